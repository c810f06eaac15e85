// The "quality" state: "standard" is the sound as it always was; "high" takes the
// folded-back tones out of the drive stages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/Fft.hpp"
#include "engine/Isa.hpp"
#include "engine/Params.hpp"
#include "plugin/Plugin808.hpp"
#include "support/Host.hpp"
#include "support/Patches.hpp"

using namespace z808test;

namespace {

constexpr double kRate = 48000.0;

struct Take {
    const char* quality = nullptr;  // null: the state is never set
    Patch patch = defaults();
    uint8_t note = 36;
    uint32_t frames = 31200;
    std::vector<MidiEvent> events;
};

struct Stereo {
    std::vector<float> left, right;
};

Stereo render(const Take& t)
{
    Host h(kRate, 256);
    for (uint32_t i = 0; i < z808::kParamCount; ++i)
        h.plugin().setParameterValue(i, t.patch[i]);
    h.engine().core().settle();
    if (t.quality != nullptr)
        h.plugin().setState("quality", t.quality);
    std::vector<MidiEvent> events = t.events;
    if (events.empty())
        events.push_back(noteOn(0, t.note, 127));
    h.render(t.frames, 256, events);
    return {h.left, h.right};
}

// The four drive stages at 1, a note that holds one pitch and level.
Patch driven()
{
    Patch p = defaults();
    for (int i : {z808::kDrive, z808::kDistortion, z808::kFuzz, z808::kFold})
        p[static_cast<size_t>(i)] = 1.0f;
    p[z808::kPitch] = 0.0f;
    p[z808::kDecay] = 1.0f;
    return p;
}

// Half the note's pitch: the sub sounds an octave below it.
double subPitch(uint8_t note)
{
    const double tune = 30.0 * std::exp(static_cast<double>(z808::kParams[z808::kTune].defaultValue) * 1.6094379124341003);
    return 0.5 * tune * std::pow(2.0, (note - 36) / 12.0);
}

} // namespace

// A session without the state, or with any value but "high", plays sample for sample
// as before.
TEST(Quality, StandardIsTheSoundAsItWasWhateverElseTheStateHolds)
{
    for (const Patch& patch : {driven(), everyEffectOn()}) {
        Take t;
        t.patch = patch;
        t.frames = 24000;
        const std::vector<float> before = render(t).left;
        for (const char* value : {"standard", "HIGH", "", "1"}) {
            t.quality = value;
            EXPECT_EQ(render(t).left, before) << value;
        }
        t.quality = "high";
        EXPECT_NE(render(t).left, before);
    }
}

// The goals of the high quality at the lowest and highest notes, with every
// instruction set the chain is built for; standard's figure shows what it takes away.
TEST(Quality, HighTakesTheFoldedBackTonesOutOfTheDrive)
{
    const z808::Isa best = z808::chainIsa();
    struct Case {
        uint8_t note;
        double goal;      // dB, high
        double standard;  // dB, at least this much in standard
    };
    for (const Case& c : {Case{48, -60.0, -30.0}, Case{84, -50.0, -20.0}}) {
        for (z808::Isa isa : {z808::Isa::Sse2, z808::Isa::Avx2, z808::Isa::Avx512}) {
            if (!z808::useIsa(isa))
                continue;
            SCOPED_TRACE(testing::Message() << "note " << int(c.note) << ", " << z808::isaName(isa));
            Take t;
            t.patch = driven();
            t.note = c.note;
            t.quality = "high";
            EXPECT_LE(z808bench::inharmonicDb(render(t).left, kRate, subPitch(c.note)), c.goal);
            if (isa == best) {
                t.quality = nullptr;
                EXPECT_GE(z808bench::inharmonicDb(render(t).left, kRate, subPitch(c.note)), c.standard);
            }
        }
    }
    z808::useIsa(best);
}

// Every stage on, notes that end: high stays within full scale, and once everything
// has died away its filters come to rest at exactly zero, as standard's do.
TEST(Quality, HighStaysInRangeAndComesToRestAtExactZero)
{
    Take t;
    t.quality = "high";
    t.patch = everyEffectOn();
    t.patch[z808::kDecay] = 0.0f;
    t.frames = 144000;
    t.events = {noteOn(0, 36, 127), noteOn(0, 43, 127), noteOn(0, 60, 127), noteOff(2400, 36), noteOff(2400, 43),
                noteOff(2400, 60)};
    const Stereo h = render(t);
    float peak = 0.0f;
    for (const std::vector<float>* c : {&h.left, &h.right}) {
        for (float v : *c) {
            ASSERT_TRUE(std::isfinite(v));
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_TRUE(std::all_of(c->end() - 24000, c->end(), [](float v) { return v == 0.0f; }));
    }
    EXPECT_GT(peak, 0.1f);
    EXPECT_LE(peak, 1.0f);
}

// Switching the quality while a note holds changes the path the sound takes, not the
// sound: no click at the switch, either way. A click is measured as the largest second
// difference in the 10 ms after the switch, against the same stretch of both unswitched
// renders.
TEST(Quality, SwitchingWhileANoteHoldsDoesNotClick)
{
    constexpr uint32_t kSwitchAt = 12032;  // a block boundary
    constexpr uint32_t kFrames = 24064;
    auto roughness = [](const std::vector<float>& x, uint32_t from, uint32_t to) {
        double worst = 0.0;
        for (uint32_t k = from; k < to; ++k)
            worst = std::max(worst, std::fabs(static_cast<double>(x[k]) - 2.0 * x[k - 1] + x[k - 2]));
        return worst;
    };
    Patch held = defaults();
    held[z808::kDecay] = 1.0f;
    for (const Patch& patch : {held, driven()}) {
        for (bool toHigh : {true, false}) {
            SCOPED_TRACE(toHigh ? "standard to high" : "high to standard");
            const char* from = toHigh ? "standard" : "high";
            const char* to = toHigh ? "high" : "standard";
            auto take = [&](const char* first, const char* second) {
                Host h(kRate, 256);
                for (uint32_t i = 0; i < z808::kParamCount; ++i)
                    h.plugin().setParameterValue(i, patch[i]);
                h.engine().core().settle();
                h.plugin().setState("quality", first);
                h.render(kSwitchAt, 256, {noteOn(0, 36, 127)});
                std::vector<float> out = h.left;
                h.plugin().setState("quality", second);
                h.render(kFrames - kSwitchAt, 256);
                out.insert(out.end(), h.left.begin(), h.left.end());
                return out;
            };
            const uint32_t end = kSwitchAt + static_cast<uint32_t>(0.01 * kRate);
            const double switched = roughness(take(from, to), kSwitchAt - 2, end);
            const double steady = std::max(roughness(take(from, from), kSwitchAt - 2, end),
                                           roughness(take(to, to), kSwitchAt - 2, end));
            EXPECT_LE(switched, 1.5 * steady) << "switched " << switched << ", steady " << steady;
        }
    }
}
