#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugin/Plugin808.hpp"
#include "support/Host.hpp"

using namespace z808test;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

const z808::Engine808& core(Host& h)
{
    return h.engine().core();
}

uint32_t at(double seconds)
{
    return static_cast<uint32_t>(std::lround(seconds * kRate));
}

MidiEvent cc(double seconds, uint8_t controller, uint8_t value)
{
    return midi(at(seconds), 0xB0, controller, value);
}

MidiEvent on(double seconds, uint8_t note)
{
    return noteOn(at(seconds), note);
}

MidiEvent off(double seconds, uint8_t note)
{
    return noteOff(at(seconds), note);
}

// Renders the events (in time order) in blocks; returns the left channel.
std::vector<float> play(Host& h, double seconds, const std::vector<MidiEvent>& events)
{
    std::vector<float> out;
    size_t next = 0;
    for (uint32_t start = 0; start < at(seconds); start += kBlock) {
        std::vector<MidiEvent> block;
        for (; next < events.size() && events[next].frame < start + kBlock; ++next) {
            block.push_back(events[next]);
            block.back().frame -= start;
        }
        h.run(kBlock, block);
        out.insert(out.end(), h.left.begin(), h.left.end());
    }
    return out;
}

double rms(const std::vector<float>& x, double from, double to)
{
    double sum = 0.0;
    for (uint32_t i = at(from); i < at(to); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / (at(to) - at(from)));
}

} // namespace

// What sounds when, for the pedal, repeated notes and the channel-mode messages. Every
// case plays from the table's default patch (a 0.8 s decay, a 60 ms release); "held"
// windows must sound as a held note does, "gone" ones must be silent.
TEST(NoteInput, PedalRepeatedNotesAndChannelModeMessages)
{
    struct Case {
        const char* what;
        std::vector<MidiEvent> events;
        std::vector<double> held, gone;  // starts of 0.1 s windows
    };
    const Case cases[] = {
        {"the same note twice, overlapping, ends at the second note-off",
         {on(0, 36), on(0.25, 36), off(0.5, 36), off(1.5, 36)}, {0.8}, {2.0}},
        {"a note released under the pedal rings until the pedal is lifted",
         {cc(0.05, 64, 127), on(0.1, 36), off(0.2, 36), cc(1.0, 64, 0)}, {0.8}, {1.5}},
        {"a key still down when the pedal lifts goes on to its note-off",
         {on(0, 36), cc(0.1, 64, 64), cc(0.3, 64, 10), off(1.2, 36)}, {0.8}, {1.7}},
        {"below 64 the pedal is up",
         {cc(0, 64, 63), on(0.05, 36), off(0.2, 36)}, {}, {0.8}},
        {"all notes off releases held keys and pedal-held notes",
         {cc(0, 64, 127), on(0.05, 36), off(0.1, 36), on(0.1, 43), cc(0.2, 123, 0)}, {}, {0.8}},
        {"after all notes off the pedal still holds a new note",
         {cc(0, 64, 127), on(0.05, 36), cc(0.2, 123, 0), on(0.3, 40), off(0.4, 40)}, {0.9}, {}},
        {"all sound off silences at once",
         {on(0, 36), on(0, 43), cc(0.3, 64, 127), cc(0.4, 120, 0)}, {0.2}, {0.41, 0.6}},
    };
    // A note held alone, for the level a held note has.
    Host alone(kRate, kBlock);
    alone.useTableDefaults();
    const std::vector<float> reference = play(alone, 2.2, {on(0, 36)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host h(kRate, kBlock);
        h.useTableDefaults();
        const std::vector<float> out = play(h, 2.2, c.events);
        for (double t : c.held)
            EXPECT_GT(rms(out, t, t + 0.1), 0.5 * rms(reference, t - 0.1, t)) << t;
        for (double t : c.gone)
            EXPECT_LT(rms(out, t, t + 0.1), 1e-3) << t;
    }
}

// Two presses of one note overlapping, as a piano roll has them: at 0.9 s the second
// still sounds as a note held alone does.
TEST(NoteInput, RepeatedNoteKeepsTheLevelOfAHeldNote)
{
    Host held(kRate, kBlock), repeated(kRate, kBlock);
    const std::vector<float> a = play(held, 1.0, {on(0, 36)});
    const std::vector<float> b = play(repeated, 1.0, {on(0, 36), on(0.25, 36), off(0.5, 36)});
    EXPECT_GT(rms(b, 0.85, 0.95), 0.5 * rms(a, 0.85, 0.95));
}

// All sound off fades: no step from one sample to the next larger than the tone's own.
TEST(NoteInput, AllSoundOffFadesWithoutAClick)
{
    Host h(kRate, kBlock);
    h.useTableDefaults();
    const std::vector<float> out = play(h, 0.5, {on(0, 36), cc(0.3, 120, 0)});
    float before = 0.0f, after = 0.0f;
    for (uint32_t i = at(0.28); i < at(0.3); ++i)
        before = std::max(before, std::fabs(out[i] - out[i - 1]));
    for (uint32_t i = at(0.3); i < at(0.31); ++i)
        after = std::max(after, std::fabs(out[i] - out[i - 1]));
    EXPECT_LT(after, 1.5f * before);
    EXPECT_FALSE(core(h).voice(0).active);
}

// A note the pedal holds, played again, starts over on its voice rather than take
// another; Glide does not slide from a note the pedal holds, only from a key held down.
TEST(NoteInput, PedalHeldNotesRestartAndAreNoLegatoKeys)
{
    Host h(kRate, kBlock);
    h.useTableDefaults();
    play(h, 0.4, {cc(0, 64, 127), on(0.01, 36), off(0.1, 36), on(0.3, 36)});
    EXPECT_EQ(core(h).voice(0).note, 36);
    EXPECT_LT(core(h).voice(0).sampleCount, static_cast<uint32_t>(2 * at(0.11)));
    EXPECT_FALSE(core(h).voice(1).active);
    EXPECT_FALSE(core(h).sustained(0));

    for (const bool keyDown : {false, true}) {
        SCOPED_TRACE(keyDown ? "key held: legato" : "held by the pedal: a new note");
        Host g(kRate, kBlock);
        g.useTableDefaults();
        g.plugin().setParameterValue(z808::kGlide, 0.3f);
        std::vector<MidiEvent> events = {cc(0, 64, 127), on(0.01, 36)};
        if (!keyDown)
            events.push_back(off(0.1, 36));
        events.push_back(on(0.2, 43));
        play(g, 0.3, events);
        EXPECT_EQ(core(g).voice(0).note, keyDown ? 43 : 36);
        EXPECT_EQ(core(g).voice(1).active, !keyDown);
    }
}
