#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "plugin/Plugin808.hpp"
#include "support/Host.hpp"

using namespace z808test;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 8;

const z808::Engine808& core(Host& h)
{
    return h.engine().core();
}

// Glide's slide time as documented, 0.01 x 150^v seconds, in oversampled steps.
double slideSteps(double glide)
{
    return std::round(0.01 * std::pow(150.0, glide) * 2.0 * kRate);
}

// A plain sine at the note: no sub, no drive, no distortion, an open filter, a long
// decay; Tune at its default puts note 36 at 55 Hz.
void cleanPatch(Host& h, float glide)
{
    h.useTableDefaults();
    h.plugin().setParameterValue(z808::kDecay, 1.0f);
    h.plugin().setParameterValue(z808::kSub, 0.0f);
    h.plugin().setParameterValue(z808::kDrive, 0.0f);
    h.plugin().setParameterValue(z808::kDistortion, 0.0f);
    h.plugin().setParameterValue(z808::kBoost, 0.0f);
    h.plugin().setParameterValue(z808::kCutoff, 1.0f);
    h.plugin().setParameterValue(z808::kGlide, glide);
    h.engine().core().settle();
}

double noteHz(int note)
{
    return 55.0 * std::pow(2.0, (note - 36) / 12.0);
}

// Renders `frames` in blocks of kBlock with the events at their frames; returns the left
// channel and calls `each` with the frame count rendered so far after every block.
std::vector<float> play(Host& h, uint32_t frames, const std::vector<MidiEvent>& events,
                        const std::function<void(uint32_t)>& each = {})
{
    std::vector<float> out;
    size_t next = 0;
    for (uint32_t at = 0; at < frames; at += kBlock) {
        std::vector<MidiEvent> block;
        for (; next < events.size() && events[next].frame < at + kBlock; ++next) {
            block.push_back(events[next]);
            block.back().frame -= at;
        }
        h.run(kBlock, block);
        out.insert(out.end(), h.left.begin(), h.left.end());
        if (each)
            each(at + kBlock);
    }
    return out;
}

// One cycle of the output between two upward zero crossings.
struct Cycle {
    double start, end;  // in frames
    double hz;
    float peak;
};

std::vector<Cycle> cycles(const std::vector<float>& x, size_t begin, size_t end)
{
    std::vector<Cycle> out;
    double last = -1.0;
    float peak = 0.0f;
    for (size_t i = begin + 1; i < end; ++i) {
        peak = std::max(peak, std::fabs(x[i]));
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (last >= 0.0)
                out.push_back({last, t, kRate / (t - last), peak});
            last = t;
            peak = 0.0f;
        }
    }
    return out;
}

// The largest step from one sample to the next: a click of noise is many times the
// step of a bass sine.
float largestStep(const std::vector<float>& x, size_t begin, size_t end)
{
    float m = 0.0f;
    for (size_t i = begin + 1; i < end; ++i)
        m = std::max(m, std::fabs(x[i] - x[i - 1]));
    return m;
}

} // namespace

// Note 38 held, then 45 at Glide 0.3: one voice, whose pitch moves in a straight line
// of semitones from 38 to 45 over 0.01 x 150^0.3 s (45 ms) and lands on 45 exactly;
// what is heard rises cycle by cycle with no dip in level and no new click. The
// legato note's velocity leaves the level alone. At Glide 0 the same notes start a
// second voice with its click, which the same measures find.
TEST(Glide, SlideFrom38To45IsAStraightLineInSemitonesWithoutDipOrClick)
{
    const uint32_t slideFrame = 24000;  // 0.5 s: the first note's pitch drop is over
    const std::vector<MidiEvent> notes = {noteOn(0, 38, 127), noteOn(slideFrame, 45, 30)};
    const double n = slideSteps(0.3);

    for (const float glide : {0.3f, 0.0f}) {
        SCOPED_TRACE(glide);
        Host h(kRate, kBlock);
        cleanPatch(h, glide);
        double worst = 0.0;  // semitones off the straight line
        const std::vector<float> out = play(h, 36000, notes, [&](uint32_t done) {
            if (glide == 0.0f || done <= slideFrame)
                return;
            const double steps = 2.0 * (done - slideFrame);
            const double expected = 2.0 + 7.0 * std::min(1.0, steps / n);
            worst = std::max(worst, std::fabs(12.0 * std::log2(core(h).voice(0).pitchRatio) - expected));
        });

        // The click and level around the second note-on.
        const float before = largestStep(out, slideFrame - 960, slideFrame);
        const float after = largestStep(out, slideFrame, slideFrame + 960);
        if (glide == 0.0f) {
            EXPECT_TRUE(core(h).voice(1).active);
            EXPECT_GT(after, 5.0f * before) << "a new voice starts with its click";
            continue;
        }
        EXPECT_LT(worst, 1e-4);
        EXPECT_EQ(core(h).voice(0).pitchRatio, static_cast<float>(std::pow(2.0, 9.0 / 12.0)));
        EXPECT_EQ(core(h).voice(0).note, 45);
        EXPECT_FLOAT_EQ(core(h).voice(0).velocityGain, 127.0f / 127.0f);
        for (int k = 1; k < 4; ++k)
            EXPECT_FALSE(core(h).voice(k).active) << k;
        EXPECT_LT(after, 2.0f * before) << "no new click";

        // What is heard: the first pitch up to the note-on, the second from the end of
        // the slide (and a few ms of filter and leveller), rising in between.
        const double end = slideFrame + n / 2.0;
        int between = 0;
        const std::vector<Cycle> heard = cycles(out, slideFrame - 4800, slideFrame + 7200);
        ASSERT_GT(heard.size(), 15u);
        for (size_t i = 0; i < heard.size(); ++i) {
            const Cycle& c = heard[i];
            SCOPED_TRACE(c.start);
            if (c.end <= slideFrame)
                EXPECT_NEAR(c.hz, noteHz(38), 0.005 * noteHz(38));
            else if (c.start >= end + 240.0)
                EXPECT_NEAR(c.hz, noteHz(45), 0.005 * noteHz(45));
            between += c.hz > 1.02 * noteHz(38) && c.hz < 0.98 * noteHz(45) ? 1 : 0;
            if (i > 0) {
                EXPECT_GT(c.hz, 0.998 * heard[i - 1].hz) << "the pitch only rises";
                EXPECT_GT(c.peak, 0.95f * heard[i - 1].peak) << "no dip in level";
            }
        }
        EXPECT_GE(between, 2) << "a slide, not a jump";
    }
}

// Everything but the pitch goes on as if no second note had come: the envelopes, the
// click's decay and the pitch drop are those of one note held alone.
TEST(Glide, ALegatoNoteLeavesTheEnvelopesAlone)
{
    Host alone(kRate, kBlock), legato(kRate, kBlock);
    for (Host* h : {&alone, &legato})
        cleanPatch(*h, 0.5f);
    play(alone, 4800, {noteOn(0, 36)});
    play(legato, 4800, {noteOn(0, 36), noteOn(40, 48, 10)});  // in the attack, under the click
    const z808::Voice& a = core(alone).voice(0);
    const z808::Voice& b = core(legato).voice(0);
    EXPECT_EQ(b.sampleCount, a.sampleCount);
    EXPECT_EQ(b.amplitude, a.amplitude);
    EXPECT_EQ(b.clickEnvelope, a.clickEnvelope);
    EXPECT_EQ(b.pitchEnvelope, a.pitchEnvelope);
    EXPECT_EQ(b.velocityGain, a.velocityGain);
    EXPECT_EQ(b.noiseState, a.noiseState);
    EXPECT_NE(b.pitchRatio, a.pitchRatio);
}

// A note that comes during a slide starts a new one from the pitch of that moment, and
// takes the whole glide time from there.
TEST(Glide, ANoteDuringASlideSlidesOnFromWhereThePitchIs)
{
    Host h(kRate, kBlock);
    cleanPatch(h, 0.5f);
    const double n = slideSteps(0.5);
    // The third note half-way through the slide, at the start of a block.
    const uint32_t second = 4800, third = second + kBlock * static_cast<uint32_t>(std::round(n / 4.0 / kBlock));
    std::vector<float> ratio;
    play(h, third + static_cast<uint32_t>(n / 2.0) + 2 * kBlock, {noteOn(0, 36), noteOn(second, 48), noteOn(third, 41)},
         [&](uint32_t) { ratio.push_back(core(h).voice(0).pitchRatio); });

    const size_t atThird = third / kBlock - 1;  // the block before the third note
    const double semitones = 12.0 * std::log2(ratio[atThird]);
    EXPECT_NEAR(semitones, 6.0, 0.02) << "half-way from 36 to 48";
    // From there in a straight line down to 41 (5 semitones) over the whole glide time.
    for (size_t k = atThird + 1; k < ratio.size(); ++k) {
        const double steps = 2.0 * kBlock * static_cast<double>(k - atThird);
        const double expected = semitones + (5.0 - semitones) * std::min(1.0, steps / n);
        EXPECT_NEAR(12.0 * std::log2(ratio[k]), expected, 1e-4) << k;
    }
    EXPECT_EQ(ratio.back(), static_cast<float>(std::pow(2.0, 5.0 / 12.0)));
}

// Letting go of the sounding note slides back to the latest note still held; letting go
// of a held note that does not sound only forgets it; letting go of the last releases
// the voice. Turning Glide up while notes are held slides the voice of the latest one.
TEST(Glide, LastNotePriority)
{
    struct Step {
        bool down;
        uint8_t note;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int voice;        // the legato voice
        uint8_t note;     // its note at the end
        bool released;
        int sounding;     // voices active at the end
        bool glideLate;   // Glide goes up after the first two notes
    } cases[] = {
        {"the sounding note up", {{true, 36}, {true, 40}, {true, 43}, {false, 43}}, 0, 40, false, 1, false},
        {"a held note up", {{true, 36}, {true, 40}, {true, 43}, {false, 40}}, 0, 43, false, 1, false},
        {"then the sounding one", {{true, 36}, {true, 40}, {true, 43}, {false, 40}, {false, 43}}, 0, 36, false, 1,
         false},
        {"every note up", {{true, 36}, {true, 40}, {false, 40}, {false, 36}}, 0, 36, true, 1, false},
        {"the first note up first", {{true, 36}, {true, 40}, {false, 36}, {false, 40}}, 0, 40, true, 1, false},
        {"Glide up with two notes held", {{true, 36}, {true, 40}, {true, 43}, {false, 43}}, 1, 40, false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host h(kRate, 64);
        cleanPatch(h, c.glideLate ? 0.0f : 0.3f);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            if (c.glideLate && i == 2)
                h.plugin().setParameterValue(z808::kGlide, 0.3f);
            const Step& s = c.steps[i];
            h.run(64, {s.down ? noteOn(0, s.note) : noteOff(0, s.note)});
        }
        EXPECT_EQ(core(h).legatoVoice(), c.voice);
        const z808::Voice& v = core(h).voice(c.voice);
        EXPECT_TRUE(v.active);
        EXPECT_EQ(v.note, c.note);
        EXPECT_EQ(v.released, c.released);
        int sounding = 0;
        for (int k = 0; k < 4; ++k)
            sounding += core(h).voice(k).active ? 1 : 0;
        EXPECT_EQ(sounding, c.sounding);
    }
}

// Notes that do not overlap never slide: each starts afresh, with its click and pitch
// drop, on the first free voice (the last one's release still rings on its own), and
// the output is the same bit for bit as at Glide 0.
TEST(Glide, NotesApartPlayAsWithoutGlide)
{
    const std::vector<MidiEvent> notes = {noteOn(0, 36), noteOff(9600, 36), noteOn(12000, 43), noteOff(21600, 43),
                                          noteOn(40000, 31)};
    std::vector<float> out[2];
    for (int g = 0; g < 2; ++g) {
        Host h(kRate, kBlock);
        h.plugin().setParameterValue(z808::kGlide, g == 0 ? 0.0f : 0.7f);
        out[g] = play(h, 48000, notes, [&](uint32_t done) {
            if (done == 12000 + kBlock) {
                EXPECT_TRUE(core(h).voice(0).released) << "the first note's release";
                EXPECT_EQ(core(h).voice(1).note, 43);
                EXPECT_EQ(core(h).voice(1).sampleCount, 2 * kBlock);
            }
        });
    }
    ASSERT_EQ(out[0].size(), out[1].size());
    for (size_t i = 0; i < out[0].size(); ++i)
        ASSERT_EQ(out[0][i], out[1][i]) << i;
}

// Pitch bend moves the slid note like any other.
TEST(Glide, PitchBendAppliesOnTopOfTheSlide)
{
    Host h(kRate, 256);
    cleanPatch(h, 0.3f);
    h.plugin().setParameterValue(z808::kPitch, 0.0f);
    h.engine().core().settle();
    h.run(256, {noteOn(0, 36)});
    h.run(256, {noteOn(0, 43), midi(0, 0xE0, 0, 0)});
    h.render(48000, 256);
    EXPECT_NEAR(zeroCrossingFrequency(h.left, 4800, 43200, kRate), noteHz(43) * std::pow(2.0, -1.0 / 6.0), 0.3);
}

// A host may send any byte as a note number: every one of them held at once, then let
// go of but the first, leaves the legato voice on that first note.
TEST(Glide, EveryNoteByteHeldAtOnce)
{
    Host h(kRate, 64);
    cleanPatch(h, 0.3f);
    for (int block = 0; block < 4; ++block) {
        std::vector<MidiEvent> events;
        for (int n = 64 * block; n < 64 * (block + 1); ++n)
            events.push_back(noteOn(0, static_cast<uint8_t>(n)));
        h.run(64, events);
    }
    EXPECT_EQ(core(h).voice(0).note, 255);
    for (int block = 3; block >= 0; --block) {
        std::vector<MidiEvent> events;
        for (int n = 64 * (block + 1) - 1; n >= 64 * block && n > 0; --n)
            events.push_back(noteOff(0, static_cast<uint8_t>(n)));
        h.run(64, events);
    }
    EXPECT_EQ(core(h).legatoVoice(), 0);
    EXPECT_EQ(core(h).voice(0).note, 0);
    EXPECT_FALSE(core(h).voice(0).released);
    h.run(64, {noteOff(0, 0)});
    EXPECT_TRUE(core(h).voice(0).released);
}
