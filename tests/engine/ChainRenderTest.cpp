#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/OutputStage.hpp"
#include "engine/Params.hpp"
#include "presets/FactoryBank.hpp"
#include "support/Host.hpp"
#include "support/Patches.hpp"

using namespace z808;
using z808test::Host;
using z808test::MidiEvent;
using z808test::noteOff;
using z808test::noteOn;

namespace {

using z808test::defaults;
using z808test::everyEffectOn;
using z808test::Patch;

// The patch glides in from the parameter table's values, settled.
void setPatch(Host& h, const Patch& p)
{
    h.useTableDefaults();
    for (uint32_t i = 0; i < kParamCount; ++i)
        h.plugin().setParameterValue(i, p[i]);
}

struct Stereo {
    std::vector<float> left, right;
};

// Event frames are absolute here; each event goes to the block that holds its frame.
Stereo renderInBlocks(const Patch& p, uint32_t frames, uint32_t blockSize, const std::vector<MidiEvent>& events)
{
    Host h(48000.0, blockSize);
    setPatch(h, p);
    Stereo out;
    out.left.resize(frames);
    out.right.resize(frames);
    size_t next = 0;
    for (uint32_t at = 0; at < frames; at += blockSize) {
        const uint32_t n = std::min(blockSize, frames - at);
        std::vector<MidiEvent> block;
        while (next < events.size() && events[next].frame < at + n) {
            MidiEvent e = events[next++];
            e.frame -= at;
            block.push_back(e);
        }
        float* outs[2] = {out.left.data() + at, out.right.data() + at};
        h.plugin().run(nullptr, outs, n, block.data(), static_cast<uint32_t>(block.size()));
    }
    return out;
}

MidiEvent bend(uint32_t frame, uint8_t lsb, uint8_t msb)
{
    return z808test::midi(frame, 0xE0, lsb, msb);
}

// Worst-case gain of the decimation low-pass for a signal bounded by 1: the sum of |h|.
double decimatorPeakGain()
{
    const BiquadCoefficients c = decimatorCoefficients(48000.0);
    Decimator d;
    double sum = 0.0;
    for (int i = 0; i < 4096; ++i)
        sum += std::fabs(d.process(i == 0 ? 1.0f : 0.0f, c));
    return sum;
}

} // namespace

TEST(ChainRender, EveryFactoryProgramIsFiniteAudibleAndBoundedByOutputSquared)
{
    // Every oversampled result lies strictly inside +-Output^2 (OutputClip tests); the
    // decimation low-pass then rings on the hard edges of crushed and folded programs
    // (CLAVE peaks a third above Output^2), so the output is bounded by Output^2 times the
    // filter's peak gain, about 1.37.
    const double peakGain = decimatorPeakGain();
    ASSERT_GT(peakGain, 1.3);
    ASSERT_LT(peakGain, 1.4);
    for (int program = 0; program < kFactoryPresetCount; ++program) {
        const FactoryPreset& preset = kFactoryPresets[program];
        SCOPED_TRACE(preset.name);
        Host h(48000.0, 4096);
        h.plugin().loadProgram(program);
        h.render(4096, 4096);  // let the glide from the defaults settle
        h.render(14400, 256, {noteOn(0, 36, 127)});

        const double level = preset.values[kOutput];
        const double bound = level * level * peakGain;
        float peak = 0.0f;
        for (const std::vector<float>* channel : {&h.left, &h.right}) {
            for (float v : *channel) {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
            }
        }
        EXPECT_LT(peak, bound);
        EXPECT_GT(peak, 0.05f);
    }
}

TEST(ChainRender, WithoutPunchCrushFoldFuzzAndWidthBothChannelsAreEqual)
{
    Patch p = everyEffectOn();
    for (ParamId off : {kPunch, kCrush, kFold, kFuzz, kWidth})
        p[off] = 0.0f;
    const Stereo out = renderInBlocks(p, 24000, 256, {noteOn(0, 36, 127), noteOn(3000, 43, 90), noteOff(9000, 36)});
    EXPECT_EQ(out.left, out.right);
    float peak = 0.0f;
    for (float v : out.left)
        peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);
}

TEST(ChainRender, OutputDoesNotDependOnTheBlockSize)
{
    // Notes, note-offs and bends inside the first 4096 frames; every stage on.
    const std::vector<MidiEvent> events = {
        noteOn(0, 36, 110),   noteOn(17, 43, 80),  bend(300, 0x00, 0x60), noteOff(1000, 36),
        noteOn(1500, 31, 127), bend(2047, 0x7F, 0x7F), noteOff(2048, 43), noteOn(2049, 48, 64),
        noteOn(3000, 55, 100), noteOn(3001, 60, 100), bend(4000, 0x00, 0x40), noteOff(4095, 31),
    };
    const uint32_t frames = 3 * 4096;
    const Stereo reference = renderInBlocks(everyEffectOn(), frames, 4096, events);
    for (uint32_t blockSize : {1u, 64u, 256u}) {
        SCOPED_TRACE(blockSize);
        const Stereo out = renderInBlocks(everyEffectOn(), frames, blockSize, events);
        EXPECT_EQ(out.left, reference.left);
        EXPECT_EQ(out.right, reference.right);
    }
    EXPECT_NE(reference.left, reference.right);  // width is on
}

// While Fold and Fuzz rest at 0 the leveller runs inside the feedback loop, otherwise
// after the fold and fuzz pass. Amounts gliding below the threshold change nothing, so
// both ways must give the same output, with Width at 0 and with Width up.
TEST(ChainRender, LevellerGivesTheSameInEitherLoop)
{
    for (float width : {0.0f, 0.6f}) {
        SCOPED_TRACE(width);
        Patch resting = everyEffectOn();
        resting[kFold] = 0.0f;
        resting[kFuzz] = 0.0f;
        resting[kWidth] = width;
        Patch gliding = resting;
        gliding[kFold] = 5e-5f;  // glides up from 0 for a few seconds, never above 1e-4
        gliding[kFuzz] = 5e-5f;
        const std::vector<MidiEvent> notes = {noteOn(0, 36, 127), noteOn(5000, 43, 90), noteOff(12000, 36)};
        const Stereo a = renderInBlocks(resting, 24000, 256, notes);
        const Stereo b = renderInBlocks(gliding, 24000, 256, notes);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

TEST(ChainRender, SilentEngineOutputsExactZeros)
{
    for (const Patch& p : {defaults(), everyEffectOn()}) {
        const Stereo out = renderInBlocks(p, 48000, 256, {});
        for (size_t i = 0; i < out.left.size(); ++i) {
            ASSERT_EQ(out.left[i], 0.0f) << "frame " << i;
            ASSERT_EQ(out.right[i], 0.0f) << "frame " << i;
        }
    }
}

TEST(ChainRender, EndedNoteReturnsToExactZeros)
{
    for (const Patch& p : {defaults(), everyEffectOn()}) {
        const uint32_t frames = 4 * 48000;
        const Stereo out = renderInBlocks(p, frames, 256, {noteOn(0, 36, 127), noteOff(2400, 36)});
        size_t lastSound = 0;
        for (size_t i = 0; i < frames; ++i)
            if (out.left[i] != 0.0f || out.right[i] != 0.0f)
                lastSound = i;
        EXPECT_GT(lastSound, 2400u);
        // Released at 50 ms: the fade, the filter and the DC blocker die away within 3 s.
        EXPECT_LT(lastSound, 3u * 48000u);
    }
}
