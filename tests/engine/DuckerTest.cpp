#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "engine/Ducker.hpp"
#include "engine/Params.hpp"
#include "engine/ReferenceShape.hpp"
#include "engine/Settings.hpp"
#include "engine/SideProfile.hpp"
#include "support/Host.hpp"

using namespace z808;

namespace {

constexpr float kDefaultRate = kParams[kSideRate].defaultValue;
constexpr float kDefaultRecovery = kParams[kSideRec].defaultValue;

DuckerSettings duck(float depth, float mode, double fs = 48000.0, float rate = kDefaultRate,
                    float recovery = kDefaultRecovery)
{
    return DuckerSettings::compute(depth, rate, recovery, mode, fs);
}

struct Trace {
    std::vector<float> main, sub;
    std::vector<double> envelope;
};

// Steps the ducker n times; entry i is the state after step i + 1.
Trace run(Ducker& d, const DuckerSettings& s, int n)
{
    Trace t;
    for (int i = 0; i < n; ++i) {
        t.main.push_back(d.step(s));
        t.sub.push_back(d.subGain);
        t.envelope.push_back(d.envelope);
    }
    return t;
}

// Indices of the steps where a new duck starts ramping.
std::vector<int> onsets(const std::vector<double>& env)
{
    std::vector<int> at;
    for (size_t i = 0; i < env.size(); ++i) {
        const double prev = i > 0 ? env[i - 1] : 0.0;
        const double prev2 = i > 1 ? env[i - 2] : 0.0;
        if (env[i] > prev && (i == 0 || prev <= prev2))
            at.push_back(static_cast<int>(i));
    }
    return at;
}

std::array<float, kParamCount> defaults()
{
    std::array<float, kParamCount> p;
    for (uint32_t i = 0; i < kParamCount; ++i)
        p[i] = kParams[i].defaultValue;
    return p;
}

} // namespace

TEST(Ducker, SettingsGiveTempoRecoveryAndProfileTimings)
{
    EXPECT_NEAR(duck(1, 0).tempo * 60.0, 120.0, 1e-3);
    EXPECT_NEAR(duck(1, 0, 48000.0, 0.0f).tempo * 60.0, 30.0, 1e-4);
    EXPECT_NEAR(duck(1, 0, 48000.0, 1.0f).tempo * 60.0, 200.0, 1e-3);
    EXPECT_NEAR(duck(1, 0).beatStep, 2.0 / 96000.0, 1e-6 * 2.0 / 96000.0);

    // Recovery 220 ms at the default, 10 and 800 ms at the ends: per-step factor at 96 kHz.
    EXPECT_NEAR(duck(1, 0).recoveryFactor, std::exp(-1.0 / (96.0 * 220.0)), 1e-9);
    EXPECT_NEAR(duck(1, 0, 48000.0, kDefaultRate, 0.0f).recoveryFactor, std::exp(-1.0 / (96.0 * 10.0)), 1e-9);
    EXPECT_NEAR(duck(1, 0, 48000.0, kDefaultRate, 1.0f).recoveryFactor, std::exp(-1.0 / (96.0 * 800.0)), 1e-9);

    struct Case {
        float mode;
        int profile;
        double attackSteps;  // at 48 kHz
        double triggerPhase;
        float subOnly;
    };
    const Case cases[] = {
        {0.0f, 0, 768.0, 0.0, 0.0f},  {0.2f, 1, 96.0, 0.0, 0.0f}, {0.4f, 2, 1152.0, 0.0, 0.0f},
        {0.6f, 3, 960.0, 0.5, 0.0f},  {0.8f, 4, 48.0, 0.0, 0.0f}, {1.0f, 5, 96.0, 0.0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const DuckerSettings s = duck(1, c.mode);
        EXPECT_EQ(s.profile, c.profile);
        EXPECT_NEAR(s.attackSteps, c.attackSteps, 1e-4);
        EXPECT_EQ(s.triggerPhase, c.triggerPhase);
        EXPECT_EQ(s.subOnly, c.subOnly);
    }
}

TEST(Ducker, PumpFallsToFullDuckOver8msEveryHalfSecond)
{
    const DuckerSettings s = duck(1.0f, 0.0f);
    Ducker d;
    const Trace t = run(d, s, 2 * 48000 + 100);

    // Switching on fires at once and ramps for 768 steps (8 ms at 96 kHz).
    EXPECT_NEAR(t.main[0], 1.0 - 1.0 / 768.0, 1e-6);
    EXPECT_GT(t.main[766], 0.0f);
    EXPECT_LE(t.main[767], 1e-6f);
    // Recovery: 220 ms after the deepest point the duck is down to 1/e.
    EXPECT_NEAR(t.main[767 + 21120], 1.0 - std::exp(-1.0), 1e-3);

    const std::vector<int> at = onsets(t.envelope);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_EQ(at[0], 0);
    EXPECT_NEAR(at[1], 48000, 2);  // every 0.5 s at 120 BPM
    EXPECT_NEAR(at[2], 96000, 2);

    for (float g : t.sub)
        ASSERT_EQ(g, 1.0f);
}

TEST(Ducker, KickRampLasts89StepsAt44100WithTheLastCappedAtOne)
{
    const DuckerSettings s = duck(1.0f, 0.2f, 44100.0);
    EXPECT_EQ(s.attackSteps, static_cast<double>(88.2f));
    Ducker d;
    const Trace t = run(d, s, 90);
    for (int i = 0; i < 88; ++i) {
        ASSERT_NEAR(t.envelope[i], (i + 1) / 88.2, 1e-6) << "step " << i + 1;
        ASSERT_LT(t.envelope[i], 1.0);
    }
    EXPECT_EQ(t.envelope[88], 1.0);  // step 89: 88/88.2 + 1/88.2, capped
    EXPECT_EQ(t.main[88], 0.0f);
    EXPECT_EQ(t.envelope[89], s.recoveryFactor);  // step 90 recovers
}

TEST(Ducker, FirstDuckAfterSwitchingOnComesAtTheTriggerPhase)
{
    struct Case {
        float mode;
        int expectedStep;  // index of the first ramp step after switching on, 48 kHz
    };
    const Case cases[] = {
        {0.0f, 0},      // PUMP: at once
        {0.6f, 24000},  // REVERSE: half a beat (0.25 s) later
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        Ducker d;
        const Trace off = run(d, duck(0.0f, c.mode), 1000);
        EXPECT_EQ(d.phase, 0.0);
        EXPECT_EQ(off.envelope.back(), 0.0);
        const Trace on = run(d, duck(1.0f, c.mode), 30000);
        const std::vector<int> at = onsets(on.envelope);
        ASSERT_FALSE(at.empty());
        EXPECT_NEAR(at[0], c.expectedStep, 2);
    }
}

TEST(Ducker, SubCutDucksOnlyTheSubOscillators)
{
    const DuckerSettings s = duck(1.0f, 1.0f);
    Ducker d;
    const Trace t = run(d, s, 96 + 21120 + 10);
    for (float g : t.main)
        ASSERT_EQ(g, 1.0f);
    EXPECT_LE(t.sub[95], 1e-6f);  // 1 ms ramp: 96 steps at 96 kHz
    EXPECT_NEAR(t.sub[95 + 21120], 1.0 - std::exp(-1.0), 1e-3);
}

TEST(Ducker, HalfDepthDucksToHalf)
{
    Ducker d;
    const Trace t = run(d, duck(0.5f, 0.0f), 48000);
    float deepest = 1.0f;
    for (float g : t.main)
        deepest = std::min(deepest, g);
    EXPECT_NEAR(deepest, 0.5f, 1e-6f);
    EXPECT_NEAR(t.main[767], 0.5f, 1e-6f);
}

TEST(Ducker, DepthOfExactly00001CountsAsOff)
{
    const DuckerSettings atThreshold = duck(0.0001f, 0.0f);
    EXPECT_FALSE(atThreshold.on());
    Ducker d;
    const Trace t = run(d, atThreshold, 1000);
    EXPECT_EQ(d.phase, 0.0);
    EXPECT_EQ(t.envelope.back(), 0.0);
    EXPECT_EQ(t.main.back(), 1.0f);

    const DuckerSettings above = duck(0.00011f, 0.0f);
    EXPECT_TRUE(above.on());
    Ducker e;
    run(e, above, 10);
    EXPECT_GT(e.phase, 0.0);
    EXPECT_GT(e.envelope, 0.0);
}

TEST(Ducker, WhileOffBothGainsAreOneAndTheMeterDecays)
{
    Ducker d;
    run(d, duck(1.0f, 1.0f), 96);  // SUB CUT: the sub gain is down, the meter is up
    const double phase = d.phase;
    const float meter = d.meter;
    ASSERT_GT(meter, 0.99f);
    ASSERT_LT(d.subGain, 1e-6f);

    const DuckerSettings off = duck(0.0f, 1.0f);
    EXPECT_EQ(d.step(off), 1.0f);
    EXPECT_EQ(d.subGain, 1.0f);
    EXPECT_EQ(d.envelope, 0.0);
    EXPECT_EQ(d.countdown, 0.0);
    EXPECT_EQ(d.meter, static_cast<float>(meter * 0.999));
    run(d, off, 999);
    EXPECT_NEAR(d.meter, meter * std::pow(0.999, 1000), 1e-4 * meter);
    EXPECT_EQ(d.phase, phase);  // the clock waits while off
}

TEST(Ducker, SideModeMapsToAProfileInSinglePrecision)
{
    struct Case {
        float mode;
        int profile;
    };
    // 0.7 and 0.9 sit on boundaries: in double they would give REVERSE and GATE.
    const Case cases[] = {
        {0.0f, 0}, {0.09f, 0}, {0.1f, 1}, {0.29f, 1}, {0.3f, 2}, {0.5f, 3}, {0.6f, 3},
        {0.7f, 4}, {0.8f, 4},  {0.9f, 5}, {1.0f, 5},  {-0.2f, 0}, {1.5f, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(sideProfileIndex(c.mode), c.profile);
        std::array<float, kParamCount> p = defaults();
        p[kSideMode] = c.mode;
        p[kSideDepth] = 1.0f;
        EXPECT_EQ(BlockConstants::compute(p.data(), 48000.0).ducker.profile, c.profile);
    }
}

TEST(Ducker, BoundarySideModesPlayTheSameProfileInEngineRendererAndDuckCurve)
{
    struct Pair {
        float boundary;  // 0.7 plays GATE, 0.9 SUB CUT
        float same;      // a mode safely inside that profile
        float other;     // the neighbour that double precision would pick
    };
    const Pair pairs[] = {{0.7f, 0.8f, 0.6f}, {0.9f, 1.0f, 0.8f}};
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.boundary);
        std::array<float, kParamCount> p = defaults();
        p[kSideDepth] = 1.0f;
        p[kSub] = 0.8f;
        auto withMode = [&](float mode) {
            std::array<float, kParamCount> q = p;
            q[kSideMode] = mode;
            return q;
        };

        std::array<float, kReferenceShapeLength> a, b, c;
        renderReferenceShape(withMode(pair.boundary).data(), 48000.0, a.data());
        renderReferenceShape(withMode(pair.same).data(), 48000.0, b.data());
        renderReferenceShape(withMode(pair.other).data(), 48000.0, c.data());
        EXPECT_EQ(a, b);
        EXPECT_NE(a, c);

        // Engine: the same output as the mode inside the profile.
        std::vector<float> rendered[2];
        const float modes[2] = {pair.boundary, pair.same};
        for (int k = 0; k < 2; ++k) {
            z808test::Host h(48000.0);
            const std::array<float, kParamCount> q = withMode(modes[k]);
            for (uint32_t i = 0; i < kParamCount; ++i)
                h.plugin().setParameterValue(i, q[i]);
            h.render(12000, 256, {z808test::noteOn(0, 36, 110)});
            rendered[k] = h.left;
        }
        EXPECT_EQ(rendered[0], rendered[1]);
    }

    // The duck curve: 0.7 draws GATE, not REVERSE. (SUB CUT and GATE draw alike: both hit
    // full depth within the first point.)
    std::array<float, kParamCount> p = defaults();
    p[kSideDepth] = 1.0f;
    std::array<float, kDuckCurveLength> boundary, gate, reverse;
    p[kSideMode] = 0.7f;
    computeDuckCurve(p.data(), 48000.0, boundary.data());
    p[kSideMode] = 0.8f;
    computeDuckCurve(p.data(), 48000.0, gate.data());
    p[kSideMode] = 0.6f;
    computeDuckCurve(p.data(), 48000.0, reverse.data());
    EXPECT_EQ(boundary, gate);
    EXPECT_NE(boundary, reverse);
}

TEST(Ducker, DuckCurveStartsWithAHitAndRecoversOverTheBeat)
{
    // 120 BPM: 1.953125 ms per point; 8 ms attack = 4.096 points of 0.244140625;
    // recovery 220 ms: k = exp(-(0.5/256)/0.22) per point.
    const double k = std::exp(-(0.5 / 256.0) / 0.22);
    std::array<float, kParamCount> p = defaults();
    for (double depth : {1.0, 0.5}) {
        SCOPED_TRACE(depth);
        p[kSideDepth] = static_cast<float>(depth);
        std::array<float, kDuckCurveLength + 1> curve;
        curve.back() = -7.0f;
        computeDuckCurve(p.data(), 44100.0, curve.data());
        EXPECT_EQ(curve.back(), -7.0f);  // exactly 256 points

        const double ramp[5] = {0.244140625, 0.48828125, 0.732421875, 0.9765625, 1.0};
        for (int j = 0; j < 5; ++j)
            EXPECT_NEAR(curve[j], 1.0 - depth * ramp[j], 1e-7) << "point " << j;
        for (int j = 5; j < 255; ++j)
            ASSERT_NEAR(curve[j], 1.0 - depth * std::pow(k, j - 4), 1e-5) << "point " << j;
        // The next beat's hit lands on the last point.
        EXPECT_NEAR(curve[255], 1.0 - depth * (std::pow(k, 250) + 0.244140625), 1e-5);
    }

    p[kSideDepth] = 0.0f;
    std::array<float, kDuckCurveLength> flat;
    computeDuckCurve(p.data(), 44100.0, flat.data());
    for (float v : flat)
        EXPECT_EQ(v, 1.0f);
}

TEST(Ducker, DuckCurveForReverseHitsHalfWayThroughTheBeat)
{
    std::array<float, kParamCount> p = defaults();
    p[kSideDepth] = 1.0f;
    p[kSideMode] = 0.6f;
    std::array<float, kDuckCurveLength> curve;
    computeDuckCurve(p.data(), 48000.0, curve.data());
    for (int j = 0; j < 127; ++j)
        ASSERT_EQ(curve[j], 1.0f) << "point " << j;
    // 10 ms attack over 1.953125 ms points: steps of 0.1953125.
    EXPECT_NEAR(curve[127], 1.0 - 0.1953125, 1e-7);
    EXPECT_NEAR(curve[128], 1.0 - 0.390625, 1e-7);
}

// Depth glides like the other settings: stepping it on a held note, right in a duck,
// moves the output no faster than the note itself does.
TEST(Ducker, DepthStepOnAHeldNoteGlidesWithoutAClick)
{
    const uint32_t block = 256, at = 94 * block;
    auto render = [&](bool step) {
        z808test::Host h(48000.0, block);
        h.useTableDefaults();
        h.plugin().setParameterValue(kSideDepth, 0.2f);
        h.plugin().setParameterValue(kCutoff, 0.3f);  // a round tone: a click stands out
        std::vector<float> out;
        for (uint32_t f = 0; f < 36000; f += block) {
            if (step && f == at)
                h.plugin().setParameterValue(kSideDepth, 0.8f);
            h.run(block, f == 0 ? std::vector<z808test::MidiEvent>{z808test::noteOn(0, 36, 100)}
                                : std::vector<z808test::MidiEvent>{});
            out.insert(out.end(), h.left.begin(), h.left.end());
        }
        return out;
    };
    const std::vector<float> held = render(false), stepped = render(true);
    // The step's own slope: the largest second difference of the output around the step,
    // against the same with depth held.
    auto curvature = [&](const std::vector<float>& x) {
        float worst = 0.0f;
        for (uint32_t i = at - 240; i < at + 240; ++i)
            worst = std::max(worst, std::fabs(x[i + 1] - 2.0f * x[i] + x[i - 1]));
        return worst;
    };
    EXPECT_LT(curvature(stepped), 1.5f * curvature(held));
    // and the depth does arrive
    float before = 0.0f, after = 0.0f;
    for (uint32_t i = 24000 - 2400; i < 24000; ++i)
        before = std::max(before, std::fabs(held[i]));
    for (uint32_t i = 36000 - 2400; i < 36000; ++i)
        after = std::max(after, std::fabs(stepped[i] - held[i]));
    EXPECT_GT(after, 0.05f * before);
}
