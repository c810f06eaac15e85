// The render tool's MIDI file reader: timing, what it keeps, what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/SmfBuilder.hpp"
#include "tools/ToolRun.hpp"
#include "tools/render/MidiFile.hpp"

using z808render::MidiSong;

namespace {

bool parse(const std::vector<uint8_t>& bytes, MidiSong& song, std::string& error)
{
    return z808render::parseMidiFile(bytes.data(), bytes.size(), song, error);
}

struct Expected {
    double seconds;
    std::vector<uint8_t> message;
};

void expectMessages(const MidiSong& song, const std::vector<Expected>& expected)
{
    ASSERT_EQ(song.messages.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& m = song.messages[i];
        EXPECT_NEAR(m.seconds, expected[i].seconds, 1e-12);
        ASSERT_EQ(m.size, expected[i].message.size());
        EXPECT_EQ(std::vector<uint8_t>(m.data, m.data + m.size), expected[i].message);
    }
}

TEST(MidiFile, TempoMapOfTheFirstTrackTimesEveryTrack)
{
    smf::Track conductor;
    conductor.tempo(0, 1000000).tempo(96, 250000).end(0);  // 60 BPM, then 240 BPM at beat 1
    smf::Track a, b;
    a.at(48, {0x90, 40, 100}).at(96, {0x80, 40, 0}).end(0);
    b.at(96, {0xE0, 0x00, 0x40}).at(48, {0xC0, 7}).end(96);  // ends last, at tick 240
    MidiSong song;
    std::string error;
    ASSERT_TRUE(parse(smf::file(1, 96, {conductor, a, b}), song, error)) << error;
    EXPECT_EQ(song.format, 1);
    EXPECT_EQ(song.trackCount, 3);
    // Tick 48 = 0.5 s; from tick 96 (1 s) on, a tick is 1/384 s. At one time, the lower
    // track comes first.
    expectMessages(song, {{0.5, {0x90, 40, 100}},
                          {1.0, {0xE0, 0x00, 0x40}},
                          {1.125, {0x80, 40, 0}},
                          {1.125, {0xC0, 7}}});
    EXPECT_DOUBLE_EQ(song.lengthSeconds, 1.0 + 144.0 / 384.0);
}

TEST(MidiFile, BeatGridFollowsTempoAndTimeSignatures)
{
    // 120 BPM in 4/4 for a bar; from 2 s 80 BPM in 6/8; half-way through its second bar
    // 3/4, which starts a new bar. A time signature of no beats changes nothing.
    smf::Track conductor;
    conductor.tempo(0, 500000)
        .tempo(1920, 750000)
        .meter(0, 6, 3)
        .at(720, {0xFF, 0x58, 0x04, 0, 2, 24, 8})
        .meter(1440, 3, 2)
        .end(0);
    smf::Track notes;
    notes.at(0, {0x90, 36, 100}).at(9600, {0x80, 36, 0}).end(0);
    MidiSong song;
    std::string error;
    ASSERT_TRUE(parse(smf::file(1, 480, {conductor, notes}), song, error)) << error;

    const struct {
        double seconds;
        double bar, beat, bpm;
        int numerator, denominator;
    } cases[] = {
        {0.0, 0, 0.0, 120, 4, 4},   {1.25, 0, 2.5, 120, 4, 4},   {2.0, 1, 0.0, 160, 6, 8},
        {3.0, 1, 2.0 + 2.0 / 3.0, 160, 6, 8}, {4.25, 2, 0.0, 160, 6, 8}, {4.625, 2, 1.0, 160, 6, 8},
        {5.375, 3, 0.0, 80, 3, 4},  {8.375, 4, 1.0, 80, 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        const z808render::BeatPosition p = z808render::beatPositionAt(song.grid, c.seconds);
        EXPECT_EQ(p.bar, c.bar);
        EXPECT_NEAR(p.beat, c.beat, 1e-9);
        EXPECT_NEAR(p.beatsPerMinute, c.bpm, 1e-9);
        EXPECT_EQ(p.numerator, c.numerator);
        EXPECT_EQ(p.denominator, c.denominator);
    }
}

TEST(MidiFile, RunningStatusSysexMetaAndUnknownChunks)
{
    smf::Track t;
    t.at(0, {0x91, 36, 90})
        .at(0, {38, 91})                       // running status, three-byte
        .at(0, {0xF0, 0x03, 0x7E, 0x01, 0xF7})  // system exclusive, skipped
        .at(0, {40, 92})                       // running status survives it
        .text(0, "name")
        .at(0, {0xC2, 5})
        .at(0, {6})                            // running status, two-byte
        .at(0, {0xD3, 0x40})                   // channel pressure
        .end(10)
        .at(0, {0x90, 50, 50});                // after End of Track: not played
    std::vector<uint8_t> bytes = smf::file(0, 0xE728, {t});  // time code: 25 fps x 40 = 1 ms a tick
    // An unknown chunk before the track is skipped.
    const std::vector<uint8_t> extra = smf::chunk("XFIH", {1, 2, 3});
    bytes.insert(bytes.begin() + 14, extra.begin(), extra.end());
    MidiSong song;
    std::string error;
    ASSERT_TRUE(parse(bytes, song, error)) << error;
    expectMessages(song, {{0, {0x91, 36, 90}},
                          {0, {0x91, 38, 91}},
                          {0, {0x91, 40, 92}},
                          {0, {0xC2, 5}},
                          {0, {0xC2, 6}},
                          {0, {0xD3, 0x40}}});
    EXPECT_DOUBLE_EQ(song.lengthSeconds, 0.010);
}

TEST(MidiFile, MalformedFilesAreRefusedWithAReason)
{
    smf::Track good;
    good.at(0, {0x90, 36, 100}).end(0);
    const auto withTrack = [](std::vector<uint8_t> body) {
        smf::Track t;
        t.bytes = std::move(body);
        return smf::file(0, 96, {t});
    };
    std::vector<uint8_t> cutTrack = smf::file(0, 96, {good});
    cutTrack.pop_back();
    std::vector<uint8_t> shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 4, 0, 0, 0, 1};
    std::vector<uint8_t> missingTrack = smf::file(1, 96, {good});
    missingTrack[11] = 2;  // announces two tracks

    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        {"empty", {}, "not a standard MIDI file"},
        {"other format", {'R', 'I', 'F', 'F', 0, 0, 0, 4, 'W', 'A', 'V', 'E'}, "not a standard MIDI file"},
        {"short header", shortHeader, "header too short"},
        {"type 2", smf::file(2, 96, {good}), "MIDI file type 2 is not supported"},
        {"type 7", smf::file(7, 96, {good}), "unknown MIDI file type 7"},
        {"no tracks", smf::file(0, 96, {}), "no tracks"},
        {"zero division", smf::file(0, 0, {good}), "zero ticks per quarter note"},
        {"time code of 23 fps", smf::file(0, 0xE928, {good}), "unknown time-code division"},
        {"missing track", missingTrack, "announces 2 tracks but the file holds 1"},
        {"cut track", cutTrack, "track 1: cut off"},
        {"data without status", withTrack({0, 36, 100}), "data byte without a status"},
        {"status inside a message", withTrack({0, 0x90, 36, 0x80}), "status byte where a data byte belongs"},
        {"message cut by the chunk", withTrack({0, 0x90, 36}), "ends inside an event"},
        {"five-byte delta", withTrack({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 36, 1}), "bad or cut-off delta time"},
        {"real-time byte", withTrack({0, 0xF8}), "status byte 0xF8 is not allowed"},
        {"meta past the chunk", withTrack({0, 0xFF, 0x01, 0x09, 'a'}), "meta event runs past"},
        {"sysex past the chunk", withTrack({0, 0xF0, 0x05, 0x7E}), "system exclusive event runs past"},
        {"tempo of two bytes", withTrack({0, 0xFF, 0x51, 0x02, 0x07, 0xA1}), "tempo event of the wrong length"},
        {"tempo of zero", withTrack({0, 0xFF, 0x51, 0x03, 0, 0, 0}), "tempo of zero"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MidiSong song;
        std::string error;
        EXPECT_FALSE(parse(c.bytes, song, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

// Files at the size limit, as the tool meets them: one long track of the smallest
// events (two bytes each, with running status) is refused with the reason before its
// events are stored; one within the event limit, made up to the size limit with system
// exclusive data, renders. The tool's peak memory stays under 256 MiB either way.
TEST(MidiFile, FilesAtTheSizeLimitStayUnder256MiB)
{
    using namespace z808tooltest;
    TempDir tmp;
    const size_t limit = z808render::kMaxMidiFileBytes;
    const auto oneTrack = [&](const std::vector<uint8_t>& body) {
        std::vector<uint8_t> f = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k'};
        smf::be(f, static_cast<uint32_t>(body.size()), 4);
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    const size_t track = limit - 22;  // what the header and the chunk's own header leave

    // Built and written in a scope of their own: the tool is started by a fork of this
    // process, whose memory at that moment would count as the tool's.
    const size_t notes = z808render::kMaxMidiMessages - 1000;
    size_t sysex = 0;
    {
        std::vector<uint8_t> tiny = {0x81, 0x00, 0xC0, 0x05};  // a two-byte delta evens the length out
        tiny.reserve(track);
        while (tiny.size() + 4 < track)
            tiny.insert(tiny.end(), {0x00, 0x05});
        tiny.insert(tiny.end(), {0x00, 0xFF, 0x2F, 0x00});
        ASSERT_EQ(tiny.size(), track);
        ASSERT_TRUE(smf::write(tmp / "tiny.mid", oneTrack(tiny)));

        std::vector<uint8_t> padded = {0x00, 0x90, 36, 100};
        padded.reserve(track);
        for (size_t i = 1; i < notes; ++i)
            padded.insert(padded.end(), {0x00, 36, 100});
        sysex = track - padded.size() - 2 - 4 - 4;  // delta, F0, its length in 4 bytes, End of Track
        padded.insert(padded.end(), {0x00, 0xF0});
        smf::vlq(padded, static_cast<uint32_t>(sysex));
        ASSERT_EQ(padded.size() + sysex + 4, track) << "the length of the system exclusive data takes 4 bytes";
        padded.resize(padded.size() + sysex - 1, 0x7E);
        padded.insert(padded.end(), {0xF7, 0x00, 0xFF, 0x2F, 0x00});
        ASSERT_TRUE(smf::write(tmp / "padded.mid", oneTrack(padded)));
    }

    const ToolResult refused = runTool({"--midi", tmp / "tiny.mid", "--out", tmp / "tiny.wav"});
    std::printf("tiny events: exit %d, peak %ld KiB: %s", refused.status, refused.peakKiB, refused.err.c_str());
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("too many events"), std::string::npos) << refused.err;
    EXPECT_LT(refused.peakKiB, 256 * 1024);

    const ToolResult rendered = runTool({"--midi", tmp / "padded.mid", "--out", tmp / "padded.wav"});
    std::printf("%zu notes and %zu bytes of system exclusive: exit %d, peak %ld KiB\n", notes, sysex,
                rendered.status, rendered.peakKiB);
    EXPECT_EQ(rendered.status, 0) << rendered.err;
    EXPECT_TRUE(readWav(tmp / "padded.wav").ok);
    EXPECT_LT(rendered.peakKiB, 256 * 1024);
}

} // namespace
