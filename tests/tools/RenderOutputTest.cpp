// What zundra808-render writes, against the engine driven directly through DPF's
// exporter the way the standalone's host drives it.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Params.hpp"
#include "support/Host.hpp"
#include "tools/SmfBuilder.hpp"
#include "tools/ToolRun.hpp"
#include "tools/render/Render.hpp"

using namespace z808tooltest;
using z808test::Host;
using z808test::MidiEvent;

namespace {

// An event with its place in the whole performance. playLive overwrites the event's own frame with
// the offset inside the block, so the 0 passed to the event builders has no effect.
struct LiveEvent {
    uint64_t frame;  // absolute
    MidiEvent event;
};

struct Stereo {
    std::vector<float> left, right;
};

using ApplyPatch = std::function<void(DISTRHO::PluginExporter&)>;
using LoadsProgram = std::function<bool(const MidiEvent&)>;

// The standalone's host: a program change on the first channel loads the program
// before the block that carries it, and the message still reaches the engine.
bool hostLoadsProgram(const MidiEvent& e)
{
    // A program change has two bytes, and status 0xC0 is channel one exactly; 0xC1, the second
    // channel, does not match.
    return e.size == 2 && e.data[0] == 0xC0;
}

// A fresh engine with the patch, parameters left to settle and the engine reset before
// the first note, then played block by block.
// A host's transport at an absolute frame; none leaves the engine on its own clock.
using Transport = std::function<DISTRHO::TimePosition(uint64_t)>;

// Plays events through the exporter and returns exactly `frames` samples per channel, the expected
// signal for the tool's files. Events must be sorted by frame, since one index walks through them
// once. Block size matters to the result: program changes and transport take effect at block
// starts, so it has to equal the tool's.
Stereo playLive(double rate, uint32_t block, const ApplyPatch& setUp, const std::vector<LiveEvent>& events,
                uint64_t frames, const LoadsProgram& loads = hostLoadsProgram, const Transport& transport = {})
{
    Host h(rate, block, false);
    auto& plugin = h.plugin();
    setUp(plugin);
    std::vector<float> l(block), r(block);
    float* outs[2] = {l.data(), r.data()};
    plugin.activate();
    // The last call is shortened so that exactly kSettleFrames are run for every block size. The
    // output is overwritten later and is not kept.
    for (uint32_t done = 0; done < z808render::kSettleFrames; done += block)
        plugin.run(nullptr, outs, std::min(block, z808render::kSettleFrames - done), nullptr, 0);
    // The second activation starts the performance from a reset engine, after the parameters have
    // had time to settle.
    plugin.deactivate();
    plugin.activate();

    Stereo out;
    size_t next = 0;
    // The last block may be short: 72000 frames in blocks of 256 are 281 full blocks and one of
    // 64.
    for (uint64_t at = 0; at < frames; at += block) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, frames - at));
        std::vector<MidiEvent> blockEvents;
        // Takes the events that fall before the end of this block; `next` keeps its place between
        // blocks. An event at frame 12000 belongs to the block starting at 11776 and gets offset
        // 224.
        for (; next < events.size() && events[next].frame < at + n; ++next) {
            MidiEvent e = events[next].event;
            e.frame = static_cast<uint32_t>(events[next].frame - at);
            // Loading happens before run, so the whole block sounds with the new program, even the
            // frames ahead of the message. A change at 36000 acts from 35840, the start of its
            // block.
            if (loads(e))
                plugin.loadProgram(e.data[1]);
            blockEvents.push_back(e);
        }
        // Set before run, with the position of the block's first frame. An empty Transport tests
        // false and the plugin gets no position at all.
        if (transport)
            plugin.setTimePosition(transport(at));
        plugin.run(nullptr, outs, n, blockEvents.data(), static_cast<uint32_t>(blockEvents.size()));
        // Copies n samples, not the whole buffer, as the tail of the buffer is stale after a short
        // block.
        out.left.insert(out.left.end(), l.begin(), l.begin() + n);
        out.right.insert(out.right.end(), r.begin(), r.begin() + n);
    }
    return out;
}

// Index of the first sample that differs in either channel, or -1.
long firstDifference(const Wav& w, const Stereo& s)
{
    // A length mismatch counts as a difference at sample 0, so it cannot pass for equality, and
    // the loop below can index both signals safely.
    if (w.left.size() != s.left.size())
        return 0;
    // Exact float comparison on purpose: the tool must reproduce the engine's samples, not come
    // close to them.
    for (size_t i = 0; i < s.left.size(); ++i)
        if (w.left[i] != s.left[i] || w.right[i] != s.right[i])
            return static_cast<long>(i);
    return -1;
}

// Used to show that a signal is not silent, since two silent renders would also match sample for
// sample.
float peak(const std::vector<float>& x)
{
    float p = 0.0f;
    for (float v : x)
        p = std::max(p, std::fabs(v));
    return p;
}

// Index counts from 0 while the tool's --preset numbers count from 1, so "--preset 59" pairs with
// program(58). The lambda copies its arguments and may outlive the call.
ApplyPatch program(uint32_t index, std::vector<std::pair<uint32_t, float>> params = {})
{
    return [=](DISTRHO::PluginExporter& p) {
        // The program comes first so that the single parameters override its values, as --param
        // does for --preset.
        p.loadProgram(index);
        for (const auto& [i, v] : params)
            p.setParameterValue(i, v);
    };
}

// 22 values and a genre, as the user preset file holds them.
constexpr const char* kUserPresetLine =
    "My Bass|0.3|0.8|0.5|0.7|0.2|0.9|0.5|0.6|0.5|0.8|0.6|0.1|0.2|0.3|0.4|0.2|0.3|0.7308|0.7055|0.4|0.3|0.2|3\n";
// The values of kUserPresetLine in parameter order. The closing 3 of that line is the genre and
// has no entry here.
constexpr float kUserPresetValues[z808::kParamCount] = {0.3f, 0.8f, 0.5f, 0.7f, 0.2f, 0.9f, 0.5f, 0.6f,
                                                        0.5f, 0.8f, 0.6f, 0.1f, 0.2f, 0.3f, 0.4f, 0.2f,
                                                        0.3f, 0.7308f, 0.7055f, 0.4f, 0.3f, 0.2f};

// One render described twice: as arguments for the tool, and as the rate, block, set-up and notes
// for playLive. The two halves must be kept in step by hand.
struct OneShotCase {
    const char* label;
    std::vector<std::string> args;
    double rate;
    uint32_t block;
    ApplyPatch setUp;
    uint8_t note, velocity;
    // Both in frames from the start: release is length times rate, and frames adds tail times
    // rate. At 44100 Hz, 0.25 s and 0.15 s give 11025 and 11025 + 6615 = 17640.
    uint64_t release, frames;
};

TEST(RenderOutput, OneShotIsTheEngineSampleForSample)
{
    TempDir tmp;
    // The user data folder is APPDATA plus "/ZUNDRA808".
    std::filesystem::create_directory(tmp / "ZUNDRA808");
    ASSERT_TRUE(writeText(tmp / "ZUNDRA808/presets.txt", std::string("# ZUNDRA 808 user presets v1\n") + kUserPresetLine));

    // Sets every parameter one by one and loads no program, so the result rests on the preset
    // line's values alone.
    const ApplyPatch userPreset = [](DISTRHO::PluginExporter& p) {
        for (uint32_t i = 0; i < z808::kParamCount; ++i)
            p.setParameterValue(i, kUserPresetValues[i]);
    };
    // The cases also cover names in another letter case, notes as names and as numbers, and a
    // block of 100 that does not divide the 17640 frames evenly.
    const std::vector<OneShotCase> cases = {
        {"factory name, overrides, odd rate and block",
         {"--preset", "hard trap", "--note", "C2", "--velocity", "110", "--length", "0.25", "--tail", "0.15",
          "--rate", "44100", "--block", "100", "--param", "width=0.6", "--param", "side_depth=0"},
         44100, 100, program(4, {{z808::kWidth, 0.6f}, {z808::kSideDepth, 0.0f}}), 36, 110, 11025, 11025 + 6615},
        {"factory number, note number, defaults",
         {"--preset", "59", "--note", "41", "--length", "0.1", "--tail", "0.3"},
         48000, 256, program(58), 41, 100, 4800, 4800 + 14400},
        {"user preset by name",
         {"--preset", "MY BASS", "--note", "A#1", "--length", "0.2", "--tail", "0.1", "--rate", "96000", "--block",
          "64"},
         96000, 64, userPreset, 34, 100, 19200, 19200 + 9600},
        {"the low end full, as the session's state",
         {"--preset", "21", "--note", "24", "--length", "0.2", "--tail", "0.1", "--low-end", "full"},
         48000, 256,
         [](DISTRHO::PluginExporter& p) {
             // The state is set before the program is loaded, so the session's setting has to
             // survive the load.
             p.setState("lowend", "full");
             p.loadProgram(20);
         },
         24, 100, 9600, 9600 + 4800},
        {"the quality high, as the session's state",
         {"--preset", "30", "--note", "60", "--length", "0.2", "--tail", "0.1", "--quality", "high"},
         48000, 256,
         [](DISTRHO::PluginExporter& p) {
             p.setState("quality", "high");
             p.loadProgram(29);
         },
         60, 100, 9600, 9600 + 4800},
        {"no preset starts on the first program; one-frame blocks",
         {"--note", "c4", "--length", "0.05", "--tail", "0.05", "--block", "1"},
         48000, 1, program(0), 60, 100, 2400, 4800},
    };
    for (const OneShotCase& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string out = tmp / "one-shot.wav";
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--out", out});
        // APPDATA leads the tool to the preset file written above instead of the one of whoever
        // runs the tests.
        const ToolResult r = runTool(args, {{"APPDATA=" + tmp.path()}});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out + r.err, "");

        const Wav w = readWav(out);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.sampleRate, static_cast<int>(c.rate));
        // No case passes --format, so this pins the default to float, which is also what makes an
        // exact comparison possible.
        EXPECT_EQ(w.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // Note-on at frame 0 and note-off at the release frame, the same two events --length
        // implies.
        const Stereo live = playLive(c.rate, c.block, c.setUp,
                                     {{0, z808test::noteOn(0, c.note, c.velocity)}, {c.release, z808test::noteOff(0, c.note)}},
                                     c.frames);
        ASSERT_EQ(w.left.size(), c.frames);
        EXPECT_EQ(firstDifference(w, live), -1);
        EXPECT_GT(peak(live.left), 0.05f);
        // Only the file asked for is there: no temporary left beside it.
        EXPECT_EQ(listDir(tmp.path()), (std::vector<std::string>{"ZUNDRA808", "one-shot.wav"}));
    }
}

// A two-track song: the tempo halves the tick length at tick 960, so ticks before it
// last 50 frames at 48 kHz and ticks after it 25.
std::vector<smf::Track> songTracks()
{
    smf::Track tempo;
    // The first argument is a delta in ticks: the tempo changes at tick 960 and the track ends at
    // 1440. At 500000 microseconds a quarter and 480 ticks, a tick lasts 1/960 s, or 50 frames.
    tempo.tempo(0, 500000).text(0, "tempo map").tempo(960, 250000).end(480);
    smf::Track notes;
    // Deltas again, so the events fall on ticks 0, 240, 480, 720, 960, 1200 and 1320. The reader
    // has to merge them with the tempo track by absolute tick to time those after 960.
    notes.at(0, {0x90, 36, 100})
        .at(240, {0xE0, 0x00, 0x50})   // bend up
        .at(240, {0x80, 36, 0})
        .at(0, {0x90, 43, 90})
        .at(0, {48, 80})               // running status
        .at(240, {0xC0, 4})            // HARD TRAP, first channel: loaded
        .at(240, {0x91, 36, 127})
        .at(0, {0x90, 43, 0})          // velocity 0 releases
        .at(240, {0xC1, 10})           // second channel: passed on, not loaded
        .at(0, {0xE0, 0x00, 0x40})     // bend back to the centre
        .at(120, {0x80, 48, 0})
        .at(0, {0x81, 36, 0})
        .end(120);
    return {tempo, notes};
}

// The same events in one track.
smf::Track songAsOneTrack()
{
    smf::Track t;
    // The tempo event now takes the 240 ticks up to tick 960 and the note after it has delta 0.
    // The third note carries its status byte, so running status is tested by the two-track form
    // alone.
    t.tempo(0, 500000)
        .at(0, {0x90, 36, 100})
        .at(240, {0xE0, 0x00, 0x50})
        .at(240, {0x80, 36, 0})
        .at(0, {0x90, 43, 90})
        .at(0, {0x90, 48, 80})
        .at(240, {0xC0, 4})
        .tempo(240, 250000)
        .at(0, {0x91, 36, 127})
        .at(0, {0x90, 43, 0})
        .at(240, {0xC1, 10})
        .at(0, {0xE0, 0x00, 0x40})
        .at(120, {0x80, 48, 0})
        .at(0, {0x81, 36, 0})
        .end(120);
    return t;
}

std::vector<LiveEvent> songLive()
{
    using z808test::midi;
    using z808test::midi2;
    // Frames worked out from the ticks: up to 960 it is tick times 50, after that 48000 plus 25
    // for each further tick. Tick 1200 gives 48000 + 240 * 25 = 54000, and tick 1320 gives 57000.
    return {
        {0, midi(0, 0x90, 36, 100)},      {12000, midi(0, 0xE0, 0x00, 0x50)}, {24000, midi(0, 0x80, 36, 0)},
        {24000, midi(0, 0x90, 43, 90)},   {24000, midi(0, 0x90, 48, 80)},     {36000, midi2(0, 0xC0, 4)},
        {48000, midi(0, 0x91, 36, 127)},  {48000, midi(0, 0x90, 43, 0)},      {54000, midi2(0, 0xC1, 10)},
        {54000, midi(0, 0xE0, 0x00, 0x40)}, {57000, midi(0, 0x80, 48, 0)},    {57000, midi(0, 0x81, 36, 0)},
    };
}

TEST(RenderOutput, MidiFilePlaysAsTheSameEventsSentLive)
{
    TempDir tmp;
    const uint64_t frames = 60000 + 12000;  // song end at tick 1440, then a 0.25 s tail
    const Stereo live = playLive(48000, 256, program(2), songLive(), frames);
    EXPECT_GT(peak(live.left), 0.05f);

    // The program change matters, and only the first channel's.
    const Stereo ignoringPrograms = playLive(48000, 256, program(2), songLive(), frames,
                                             [](const MidiEvent&) { return false; });
    // A second wrong host, which also obeys the program change on channel two. Both wrong renders
    // serve as controls for the checks below.
    const Stereo anyChannel = playLive(48000, 256, program(2), songLive(), frames,
                                       [](const MidiEvent& e) { return e.size == 2 && (e.data[0] & 0xF0) == 0xC0; });

    const struct {
        const char* label;
        std::vector<uint8_t> bytes;
    } files[] = {
        {"type 1, tempo in its own track", smf::file(1, 480, songTracks())},
        {"type 0", smf::file(0, 480, {songAsOneTrack()})},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.label);
        ASSERT_TRUE(smf::write(tmp / "song.mid", f.bytes));
        // --free-clock, because the live renders get no transport and run on the engine's own
        // clock.
        const ToolResult r = runTool({"--midi", tmp / "song.mid", "--preset", "SUB ZERO", "--tail", "0.25",
                                      "--free-clock", "--out", tmp / "song.wav"});
        ASSERT_EQ(r.status, 0) << r.err;
        const Wav w = readWav(tmp / "song.wav");
        ASSERT_TRUE(w.ok);
        ASSERT_EQ(w.left.size(), frames);
        EXPECT_EQ(firstDifference(w, live), -1);
        // Frame 36000 lies in the block starting at 140 * 256 = 35840. The bound also fails on -1,
        // so a render that does not differ at all is caught.
        EXPECT_GE(firstDifference(w, ignoringPrograms), 35840);  // the block that carries it
        // The second channel's change at 54000 lies in the block starting at 210 * 256 = 53760; up
        // to there both hosts agree.
        EXPECT_GE(firstDifference(w, anyChannel), 53760);
    }
}

TEST(RenderOutput, MidiFilePumpsOnItsOwnBeats)
{
    // 100 BPM for a bar, then 150 BPM; one long note under a full PUMP with the LFO on.
    smf::Track t;
    // 1920 ticks are four quarters: 2.4 s at 600000 microseconds each, then 1.6 s at 400000. The
    // note is therefore released at 4.0 s, frame 192000.
    t.tempo(0, 600000).at(0, {0x90, 36, 100}).tempo(1920, 400000).at(1920, {0x80, 36, 0}).end(0);
    TempDir tmp;
    ASSERT_TRUE(smf::write(tmp / "song.mid", smf::file(0, 480, {t})));
    const double rate = 48000.0;
    const uint64_t frames = static_cast<uint64_t>(rate * (2.4 + 1.6 + 0.5));
    const std::vector<LiveEvent> song = {{0, z808test::midi(0, 0x90, 36, 100)},
                                         {192000, z808test::midi(0, 0x80, 36, 0)}};
    // Must mirror the --preset and --param values in args below, or the comparisons fail for the
    // wrong reason.
    const ApplyPatch pump = program(0, {{z808::kSideDepth, 1.0f}, {z808::kSideRate, 0.0f}, {z808::kLfoAmt, 0.6f}});
    // The song's bar and beat at a block's first frame, worked out by hand.
    const Transport transport = [&](uint64_t frame) {
        const double s = static_cast<double>(frame) / rate;
        // Quarters since the start: four by 2.4 s, then 2.5 a second. At 3.2 s that is 4 + 0.8 *
        // 2.5 = 6, which the lines below turn into bar 2, beat 3, tick 0.
        const double q = s < 2.4 ? s * 100.0 / 60.0 : 4.0 + (s - 2.4) * 150.0 / 60.0;
        DISTRHO::TimePosition p;
        p.playing = true;
        p.bbt.valid = true;
        // Bars and beats count from 1, hence the + 1 here and the - 1 when the finished bars are
        // taken off for the beat.
        p.bbt.bar = static_cast<int32_t>(q / 4.0) + 1;
        p.bbt.beat = static_cast<int32_t>(q - 4.0 * (p.bbt.bar - 1)) + 1;
        p.bbt.tick = (q - std::floor(q)) * 1920.0;
        p.bbt.ticksPerBeat = 1920.0;
        p.bbt.beatsPerBar = 4.0f;
        p.bbt.beatType = 4.0f;
        // The change at 2.4 s is frame 115200, exactly the start of block 450, so no block
        // straddles two tempos.
        p.bbt.beatsPerMinute = s < 2.4 ? 100.0 : 150.0;
        return p;
    };
    const Stereo onBeats = playLive(rate, 256, pump, song, frames, hostLoadsProgram, transport);
    // Same song without a transport, both as the control for the synced render and as the expected
    // signal for --free-clock.
    const Stereo free = playLive(rate, 256, pump, song, frames);

    const std::vector<std::string> args = {"--midi", tmp / "song.mid", "--preset", "1", "--param", "side_depth=1",
                                           "--param", "side_rate=0", "--param", "lfo_amt=0.6", "--tail", "0.5"};
    const auto render = [&](const std::vector<std::string>& more) {
        std::vector<std::string> all = args;
        all.insert(all.end(), more.begin(), more.end());
        all.insert(all.end(), {"--out", tmp / "song.wav"});
        const ToolResult r = runTool(all);
        EXPECT_EQ(r.status, 0) << r.err;
        return readWav(tmp / "song.wav");
    };
    const Wav synced = render({});
    ASSERT_TRUE(synced.ok);
    EXPECT_EQ(firstDifference(synced, onBeats), -1);
    // Shows that the transport is audible with these settings; otherwise the match above would say
    // nothing about the beats.
    EXPECT_NE(firstDifference(synced, free), -1);
    // Writes over the same file; `synced` already holds its samples in memory, so the two runs can
    // be compared.
    const Wav again = render({});
    EXPECT_EQ(again.left, synced.left);
    const Wav freeClock = render({"--free-clock"});
    EXPECT_EQ(firstDifference(freeClock, free), -1);
}

TEST(RenderOutput, HardTrapAtC2OpensInSoxAsTheFormatAsked)
{
    if (std::system("command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "sox is not installed";
    TempDir tmp;
    const struct {
        const char* format;
        const char* encoding;
    } cases[] = {
        {"pcm16", "16-bit Signed Integer PCM"},
        {"pcm24", "24-bit Signed Integer PCM"},
        {"float", "32-bit Floating Point PCM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string out = tmp / (std::string("hard-trap-") + c.format + ".wav");
        const ToolResult r = runTool({"--preset", "HARD TRAP", "--note", "C2", "--rate", "44100", "--format", c.format,
                                      "--out", out});
        ASSERT_EQ(r.status, 0) << r.err;
        std::string info;
        // Standard error is merged in, so a failing sox explains itself in the test's message.
        if (std::FILE* p = ::popen(("sox --i '" + out + "' 2>&1").c_str(), "r")) {
            char buf[512];
            size_t n;
            // Reads to the end before pclose, so sox can finish writing and the exit status
            // checked next is its own.
            while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
                info.append(buf, n);
            EXPECT_EQ(::pclose(p), 0) << info;
        }
        EXPECT_NE(info.find(std::string("Sample Encoding: ") + c.encoding), std::string::npos) << info;
        EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
        EXPECT_NE(info.find("Sample Rate    : 44100"), std::string::npos) << info;
        EXPECT_NE(info.find("= 88200 samples"), std::string::npos) << info;  // 1 s held, 1 s tail
        // Read through, sox has nothing to warn about (the float header's size field).
        std::string warnings;
        // The null output makes sox read through all the samples, where --i just reports on the
        // file.
        if (std::FILE* p = ::popen(("sox '" + out + "' -n 2>&1").c_str(), "r")) {
            char buf[512];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof(buf), p)) > 0)
                warnings.append(buf, n);
            EXPECT_EQ(::pclose(p), 0) << warnings;
        }
        EXPECT_EQ(warnings, "");
        // Nothing time-stamped in the header: the same render gives the same file.
        std::ifstream written(out, std::ios::binary);
        // libsndfile's PEAK chunk holds a time stamp, which would make equal renders differ. The
        // first 200 bytes are searched because it would stand in the header.
        const std::string bytes((std::istreambuf_iterator<char>(written)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.substr(0, 200).find("PEAK"), std::string::npos);
    }
    // The integer files hold the float file's signal, clipped, to within their step.
    const Wav reference = readWav(tmp / "hard-trap-float.wav");
    ASSERT_TRUE(reference.ok);
    for (const char* format : {"pcm16", "pcm24"}) {
        SCOPED_TRACE(format);
        const Wav w = readWav(tmp / (std::string("hard-trap-") + format + ".wav"));
        ASSERT_EQ(w.left.size(), reference.left.size());
        // One step of the format with full scale at 1.0: 2 to the power 15 steps for 16 bits, 2 to
        // the power 23 for 24.
        const float step = std::string(format) == "pcm16" ? 1.0f / 32768 : 1.0f / 8388608;
        float worst = 0.0f;
        // A float file can go beyond full scale and integers cannot, so the reference is clamped
        // first. A clipped +1.0 is stored as 32767/32768 in 16 bits, one step short, which the
        // bound still admits.
        for (size_t i = 0; i < w.left.size(); ++i)
            worst = std::max({worst, std::fabs(w.left[i] - std::clamp(reference.left[i], -1.0f, 1.0f)),
                              std::fabs(w.right[i] - std::clamp(reference.right[i], -1.0f, 1.0f))});
        EXPECT_LE(worst, step);
    }
}

} // namespace

// Overlapping notes in a MIDI file with --param glide: the second note slides the first
// one's voice, in the file as live, from the note where they overlap on.
TEST(RenderOutput, OverlappingMidiNotesSlideWithGlide)
{
    TempDir tmp;
    smf::Track t;  // 480 ticks a quarter at 120 BPM: a tick is 50 frames
    // Events at ticks 0, 240, 480 and 720, so at frames 0, 12000, 24000 and 36000. Note 43 starts
    // 12000 frames before 36 is released, and that overlap is what glide acts on.
    t.tempo(0, 500000)
        .at(0, {0x90, 36, 100})
        .at(240, {0x90, 43, 100})  // while 36 is held
        .at(240, {0x80, 36, 0})
        .at(240, {0x80, 43, 0})
        .end(0);
    ASSERT_TRUE(smf::write(tmp / "slide.mid", smf::file(0, 480, {t})));
    const ToolResult r = runTool({"--midi", tmp / "slide.mid", "--free-clock", "--param", "glide=0.3", "--tail", "0.25",
                                  "--out", tmp / "slide.wav"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Wav w = readWav(tmp / "slide.wav");
    ASSERT_TRUE(w.ok);

    const std::vector<LiveEvent> notes = {{0, z808test::noteOn(0, 36)},
                                          {12000, z808test::noteOn(0, 43)},
                                          {24000, z808test::noteOff(0, 36)},
                                          {36000, z808test::noteOff(0, 43)}};
    // The song ends at frame 36000 and the 0.25 s tail adds 12000.
    const uint64_t frames = 48000;
    ASSERT_EQ(w.left.size(), frames);
    EXPECT_EQ(firstDifference(w, playLive(48000, 256, program(0, {{z808::kGlide, 0.3f}}), notes, frames)), -1);
    // The same notes without glide, to show that the parameter changes the sound and from where.
    const long fromPolyphonic = firstDifference(w, playLive(48000, 256, program(0), notes, frames));
    // Nothing may differ before the second note starts, and the slide must be heard within one
    // block of it. A result of -1, no difference, fails here too.
    EXPECT_GE(fromPolyphonic, 12000);
    EXPECT_LT(fromPolyphonic, 12000 + 256);
}
