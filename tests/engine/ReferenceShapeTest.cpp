#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/Params.hpp"
#include "engine/ReferenceShape.hpp"
#include "support/Host.hpp"
#include "support/Patches.hpp"

using namespace z808;

namespace {

using z808test::defaults;
using z808test::everyEffectOn;
using z808test::Patch;

// Only the drive's soft clip, the low-pass, the DC blocker and the output stage act.
Patch clean(float tune)
{
    Patch p = defaults();
    p[kTune] = tune;
    p[kPitch] = 1.0f;       // starts eight times higher...
    p[kPitchDecay] = 0.0f;  // ...and settles within a few ms (2 ms time constant)
    p[kCutoff] = 1.0f;
    for (ParamId off : {kClick, kSub, kDistortion, kCrush, kFold, kFuzz, kWidth, kPunch, kSideDepth})
        p[off] = 0.0f;
    return p;
}

std::vector<float> shape(const Patch& p, double sampleRate = 48000.0)
{
    std::vector<float> out(kReferenceShapeLength);
    renderReferenceShape(p.data(), sampleRate, out.data());
    return out;
}

float peak(const std::vector<float>& x)
{
    float m = 0.0f;
    for (float v : x)
        m = std::max(m, std::fabs(v));
    return m;
}

} // namespace

TEST(ReferenceShape, TwoRendersAreIdentical)
{
    for (const Patch& p : {defaults(), everyEffectOn()}) {
        const std::vector<float> a = shape(p);
        const std::vector<float> b = shape(p);
        EXPECT_EQ(a, b);
        for (float v : a)
            ASSERT_TRUE(std::isfinite(v));
        EXPECT_GT(peak(a), 0.05f);
    }
}

TEST(ReferenceShape, Writes2048SamplesSpanning2048OverTheRate)
{
    // Pitch 0 and Tune 1: a steady 150 Hz from the first step.
    Patch p = clean(1.0f);
    p[kPitch] = 0.0f;
    for (double sr : {48000.0, 96000.0}) {
        SCOPED_TRACE(sr);
        std::vector<float> out(kReferenceShapeLength + 8, -7.0f);
        renderReferenceShape(p.data(), sr, out.data());
        for (int i = kReferenceShapeLength; i < kReferenceShapeLength + 8; ++i)
            ASSERT_EQ(out[i], -7.0f);
        // 2048 samples at 48 kHz hold 42.7 ms (6.4 cycles); at 96 kHz half of that.
        out.resize(kReferenceShapeLength);
        EXPECT_NEAR(z808test::zeroCrossingFrequency(out, 512, out.size(), sr), 150.0, 1.5);
    }
}

TEST(ReferenceShape, CleanPatchIsASineSweepingDownToTheTuneFrequency)
{
    struct Case {
        float tune;
        double hz;  // 30 x 5^tune
    };
    const Case cases[] = {{0.8f, 108.7335}, {1.0f, 150.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tune);
        const Patch p = clean(c.tune);
        const std::vector<float> out = shape(p);
        const double late = z808test::zeroCrossingFrequency(out, 1024, out.size(), 48000.0);
        const double early = z808test::zeroCrossingFrequency(out, 0, 384, 48000.0);
        EXPECT_NEAR(late, c.hz, 0.01 * c.hz);
        EXPECT_GT(early, 2.0 * late);
        EXPECT_GT(peak(out), 0.1f);
        EXPECT_LT(peak(out), 0.85f * 0.85f);

        // Settings of the stages that are off change nothing.
        Patch other = p;
        other[kSideRate] = 0.1f;
        other[kSideRec] = 0.9f;
        other[kSideMode] = 0.6f;
        EXPECT_EQ(shape(other), out);
    }
}

TEST(ReferenceShape, SubCutWithSidechainOneDucksOnlyTheSub)
{
    auto patch = [](float sub, float depth, float mode) {
        Patch p = defaults();
        p[kSub] = sub;
        p[kSideDepth] = depth;
        p[kSideMode] = mode;
        return p;
    };
    // Without a sub there is nothing for SUB CUT to duck.
    EXPECT_EQ(shape(patch(0.0f, 1.0f, 1.0f)), shape(patch(0.0f, 0.0f, 1.0f)));
    // With one it is ducked...
    EXPECT_NE(shape(patch(0.8f, 1.0f, 1.0f)), shape(patch(0.8f, 0.0f, 1.0f)));
    // ...while PUMP ducks everything.
    EXPECT_NE(shape(patch(0.0f, 1.0f, 0.0f)), shape(patch(0.0f, 0.0f, 0.0f)));
}

TEST(ReferenceShape, EqualsTheEngineRenderOfNote36AtVelocity110)
{
    for (const Patch& p : {defaults(), everyEffectOn()}) {
        z808test::Host h(48000.0);
        for (uint32_t i = 0; i < kParamCount; ++i)
            h.plugin().setParameterValue(i, p[i]);
        // Two seconds of silence let the smoothing settle; activation then resets the
        // sound but keeps the settled settings.
        h.render(96000, 4096);
        h.plugin().deactivate();
        h.plugin().activate();
        h.render(kReferenceShapeLength, 256, {z808test::noteOn(0, 36, 110)});

        const std::vector<float> ref = shape(p);
        // The smoothing settles to within a few ulps of its targets, not onto them, so
        // allow a hair of difference instead of demanding identical bits.
        for (int i = 0; i < kReferenceShapeLength; ++i)
            ASSERT_NEAR(h.left[i], ref[i], 1e-5f) << "sample " << i;
        EXPECT_GT(peak(ref), 0.05f);
    }
}
