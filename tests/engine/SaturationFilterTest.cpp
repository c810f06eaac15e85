#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/DenormalGuard.hpp"
#include "engine/Distortion.hpp"
#include "engine/OutputStage.hpp"
#include "engine/Params.hpp"
#include "engine/Settings.hpp"
#include "engine/SoftSaturation.hpp"
#include "engine/SvfLowpass.hpp"
#include "plugin/Plugin808.hpp"
#include "support/Host.hpp"

using namespace z808;

namespace {

// The hardware rsqrt estimate differs between CPUs; after one Newton step every CPU
// lands within a few parts in 1e7.
constexpr double kRsqrtTolerance = 1e-6;
constexpr double kPi = 3.14159265358979323846;

BlockConstants blockAt(double fs, float pumpRate = kParams[kSideRate].defaultValue)
{
    float p[kParamCount];
    for (uint32_t i = 0; i < kParamCount; ++i)
        p[i] = kParams[i].defaultValue;
    p[kSideRate] = pumpRate;
    return BlockConstants::compute(p, fs);
}

} // namespace

TEST(SaturationFilter, SoftSaturationHandWorkedPoints)
{
    struct Case {
        float x;
        double expected;
    };
    const Case cases[] = {
        {0.5f, 0.44721359550},   // Boost 0, Drive 0: 0.5 / sqrt(1.25)
        {66.0f, 0.99988523555},  // voice sum 4.4 x pre-gain 5 x drive 3
        {1.0f, 0.70710678119},
        {-2.0f, -0.89442719100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(softSaturate(c.x), c.expected, kRsqrtTolerance * std::fabs(c.expected));
    }
}

TEST(SaturationFilter, SoftSaturationIsOddWithSlopeOneAndStaysBelowOne)
{
    EXPECT_EQ(softSaturate(0.0f), 0.0f);
    EXPECT_NEAR(softSaturate(1e-4f) / 1e-4f, 1.0, kRsqrtTolerance);
    for (float x : {1e-6f, 1e-3f, 0.3f, 2.0f, 10.0f, 66.0f}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(softSaturate(-x), -softSaturate(x));
        EXPECT_LT(softSaturate(x), 1.0f);
        EXPECT_GT(softSaturate(x), 0.0f);
    }
}

TEST(SaturationFilter, SaturationRunEqualsOneAtATime)
{
    // Odd lengths exercise the tail after the groups of four; the values span silence,
    // tiny, ordinary and huge inputs of both signs.
    for (int n : {0, 1, 3, 4, 7, 128}) {
        std::vector<float> x(n), gain(n), scale(n);
        for (int i = 0; i < n; ++i) {
            x[i] = (i % 2 ? -1.0f : 1.0f) * std::pow(10.0f, static_cast<float>(i % 13) - 6.0f) * (i % 5 == 0 ? 0.0f : 1.0f);
            gain[i] = 0.5f + 0.37f * static_cast<float>(i % 9);
            scale[i] = 0.2f + 0.11f * static_cast<float>(i % 7);
        }
        std::vector<float> plain = x, scaled = x;
        softSaturateRun(plain.data(), gain.data(), nullptr, n);
        softSaturateRun(scaled.data(), gain.data(), scale.data(), n);
        for (int i = 0; i < n; ++i) {
            const float y = softSaturate(x[i] * gain[i]);
            ASSERT_EQ(plain[i], y) << "n " << n << " i " << i;
            ASSERT_EQ(scaled[i], outputClip(x[i], gain[i], scale[i])) << "n " << n << " i " << i;
        }
    }
}

TEST(SaturationFilter, DistortionIsANormalisedTanhMixedByItsAmount)
{
    // One instance for every case: the cached curve has to follow each new amount.
    Distortion d;
    struct Case {
        float y;
        float amount;
        double expected;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 0.99999977493},    // k = 16: tanh(8) / tanh(16)
        {0.25f, 0.2f, 0.35242106004},   // k = 4: 0.25 + (tanh(1)/tanh(4) - 0.25) * 0.2
        {-0.5f, 1.0f, -0.99999977493},
        {1.0f, 0.45f, 1.0},             // an input of 1 maps to 1 at any amount
        {0.3f, 2e-4f, 0.30001659056},   // just above the threshold: k = 1.003
        {0.3f, 1e-4f, 0.3},             // at the threshold: skipped
        {0.3f, 0.0f, 0.3},
        {0.25f, 0.2f, 0.35242106004},   // back to an earlier amount
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << " amount " << c.amount);
        const float out = d.process(c.y, c.amount);
        if (c.amount <= 1e-4f)
            EXPECT_EQ(out, c.y);
        else
            EXPECT_NEAR(out, c.expected, 1e-6);
    }
}

TEST(SaturationFilter, CutoffIsFiftyTimesFourHundredToTheCutoffHeldBetween20HzAndTheLimit)
{
    const float limit44 = blockAt(44100.0).cutoffLimit;
    const float limit22 = blockAt(22050.0).cutoffLimit;
    EXPECT_EQ(limit44, 39690.0f);
    EXPECT_EQ(limit22, 19845.0f);

    struct Case {
        float cutoff, lfoAmount, lfo, limit;
        double expected;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f, limit44, 50.0},
        {0.5f, 0.0f, 0.0f, limit44, 1000.0},
        {0.0f, 1.0f, 1.0f, limit44, 800.0},    // LFO crest: four octaves up
        {0.0f, 1.0f, -1.0f, limit44, 20.0},    // LFO trough: 3.125 Hz, held at 20 Hz
        {0.0f, 0.5f, -1.0f, limit44, 20.0},    // 12.5 Hz, held at 20 Hz
        {1.0f, 0.0f, 0.0f, limit44, 20000.0},  // under the 39690 Hz limit at 44.1 kHz
        {1.0f, 0.0f, 0.0f, limit22, 19845.0},  // at 22.05 kHz the limit applies
        {1.0f, 1.0f, 1.0f, limit44, 39690.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " lfo " << c.lfoAmount << " x " << c.lfo
                                        << " limit " << c.limit);
        EXPECT_NEAR(cutoffHz(c.cutoff, c.lfoAmount, c.lfo, c.limit), c.expected, 2e-6 * c.expected);
    }

    // The LFO's own trough, not just -1.
    FilterLfo lfo;
    lfo.phase = 0.5f;
    EXPECT_EQ(cutoffHz(0.0f, 1.0f, lfo.step(0.25f), limit44), 20.0f);
}

TEST(SaturationFilter, LfoAdvancesByTheBeatStepAndWrapsOncePerBeat)
{
    // 120, 30 and 200 BPM at 48 kHz: one cycle per beat at the oversampled rate.
    EXPECT_NEAR(blockAt(48000.0).lfoStep, 2.0 / 96000.0, 1e-6 * 2.0 / 96000.0);
    EXPECT_NEAR(blockAt(48000.0, 0.0f).lfoStep, 0.5 / 96000.0, 1e-6 * 0.5 / 96000.0);
    EXPECT_NEAR(blockAt(48000.0, 1.0f).lfoStep, (200.0 / 60.0) / 96000.0, 2e-6 * (200.0 / 60.0) / 96000.0);

    // The value is taken after the step; the phase wraps back to exactly 0.
    FilterLfo quarter;
    const float expected[] = {1.0f, 0.0f, -1.0f, 0.0f};
    for (float e : expected)
        EXPECT_NEAR(quarter.step(0.25f), e, 1e-6);
    EXPECT_EQ(quarter.phase, 0.0f);

    // Ten beats at the default tempo: ten wraps (slack for float accumulation).
    const float step = blockAt(48000.0).lfoStep;
    FilterLfo lfo;
    int wraps = 0;
    for (int i = 0; i < 504000; ++i) {
        const float before = lfo.phase;
        lfo.step(step);
        if (lfo.phase < before)
            ++wraps;
        ASSERT_GE(lfo.phase, 0.0f);
        ASSERT_LT(lfo.phase, 1.0f);
    }
    EXPECT_EQ(wraps, 10);
}

namespace {

struct FilterRun {
    std::vector<float> out;
    float peak = 0.0f;
};

// Drives the low-pass with `input` then silence, at fixed coefficients.
FilterRun runFilter(const std::vector<float>& input, size_t silence, float fc, float resonance, double fs2)
{
    SvfLowpass f;
    const float g = std::tan(fc * static_cast<float>(kPi / fs2));
    const float k = svfDamping(resonance);
    FilterRun r;
    r.out.reserve(input.size() + silence);
    for (size_t i = 0; i < input.size() + silence; ++i) {
        const float y = f.process(i < input.size() ? input[i] : 0.0f, g, k);
        r.out.push_back(y);
        r.peak = std::max(r.peak, std::fabs(y));
    }
    return r;
}

} // namespace

TEST(SaturationFilter, LowpassRingsAtTheCutoffWithResonanceOne)
{
    EXPECT_NEAR(1.0 / svfDamping(0.0f), 0.707, 1e-6);
    EXPECT_NEAR(1.0 / svfDamping(1.0f), 11.99779, 1e-4);

    const double fs2 = 96000.0;
    const float fc = 110.0f;
    const std::vector<float> impulse{1.0f};
    const FilterRun ringing = runFilter(impulse, 9600, fc, 1.0f, fs2);
    const FilterRun plain = runFilter(impulse, 9600, fc, 0.0f, fs2);

    // Q about 12: the damped frequency is within 0.1 % of the cutoff.
    EXPECT_NEAR(z808test::zeroCrossingFrequency(ringing.out, 0, ringing.out.size(), fs2), fc, 0.005 * fc);

    // 50..100 ms after the impulse: still ringing at Q 12 (e^-1.44 at the start of the window),
    // long gone at Q 0.707 (e^-24).
    float lateRinging = 0.0f, latePlain = 0.0f;
    for (size_t i = 4800; i < 9600; ++i) {
        lateRinging = std::max(lateRinging, std::fabs(ringing.out[i]));
        latePlain = std::max(latePlain, std::fabs(plain.out[i]));
    }
    EXPECT_GT(lateRinging, 0.1f * ringing.peak);
    EXPECT_LT(latePlain, 1e-6f * plain.peak);
}

TEST(SaturationFilter, LowpassIsStableForEveryCutoffUpToTheLimit)
{
    std::vector<float> noise(4096);
    uint32_t state = 12345u;
    for (float& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(static_cast<int32_t>(state)) * 4.656613e-10f;
    }
    for (double fs : {22050.0, 44100.0, 96000.0}) {
        const float limit = blockAt(fs).cutoffLimit;
        for (float fc : {20.0f, 50.0f, 400.0f, 5000.0f, 19000.0f, limit}) {
            for (float res : {0.0f, 0.5f, 1.0f}) {
                SCOPED_TRACE(testing::Message() << "fs " << fs << " fc " << fc << " res " << res);
                const FilterRun r = runFilter(noise, 400000, std::min(fc, limit), res, 2.0 * fs);
                ASSERT_TRUE(std::isfinite(r.peak));
                EXPECT_LT(r.peak, 40.0f);
                float tail = 0.0f;
                for (size_t i = r.out.size() - 1000; i < r.out.size(); ++i)
                    tail = std::max(tail, std::fabs(r.out[i]));
                EXPECT_LT(tail, 1e-4f * r.peak);
            }
        }
    }
}

TEST(SaturationFilter, DcBlockerSettlesToZeroOnAConstantInput)
{
    for (float c : {1.0f, -0.37f, 1e-3f}) {
        SCOPED_TRACE(c);
        DcBlocker dc;
        EXPECT_EQ(dc.process(c), c);  // a step passes at once
        float y = 0.0f;
        for (int n = 1; n <= 139; ++n)
            y = dc.process(c);
        // then falls by 0.995 per oversampled step
        EXPECT_NEAR(y, c * std::pow(0.995, 139), 1e-4 * std::fabs(c));
        for (int n = 0; n < 20000; ++n)
            y = dc.process(c);
        // 0.995 out - in + x: once the decay is under half an ulp of the input it rounds
        // away, so the output rests within about 100 ulps of c (below -96 dB), not at 0.
        EXPECT_LE(std::fabs(y), 2e-5f * std::fabs(c));
    }
}

// The low cut sits where it does at 48 kHz at every rate but 44.1 kHz, which keeps its
// 0.995 per step (70 Hz); `full` moves it down to 5 Hz.
TEST(SaturationFilter, DcBlockerCornerFollowsFortyEightKilohertz)
{
    auto cornerHz = [](float r, double fs) { return -std::log(static_cast<double>(r)) * 2.0 * fs / (2.0 * kPi); };
    EXPECT_EQ(dcCoefficientFor(48000.0), 0.995f);
    EXPECT_EQ(dcCoefficientFor(44100.0), 0.995f);
    const double at48 = cornerHz(0.995f, 48000.0);
    EXPECT_NEAR(at48, 76.6, 0.1);
    for (double fs : {22050.0, 88200.0, 96000.0, 176400.0, 192000.0, 384000.0}) {
        SCOPED_TRACE(fs);
        EXPECT_NEAR(cornerHz(dcCoefficientFor(fs), fs), at48, 0.01 * at48);
        EXPECT_NEAR(cornerHz(dcCoefficientFor(fs, LowEnd::Full), fs), 5.0, 0.05);
    }
    EXPECT_NEAR(cornerHz(dcCoefficientFor(44100.0, LowEnd::Full), 44100.0), 5.0, 0.05);
}

TEST(SaturationFilter, LowpassComesToRestAtExactZeroUnderFlushToZero)
{
    // The host runs the engine with flush-to-zero; tiny states must not get stuck there,
    // or a silent engine would never be at rest again.
    const DenormalGuard ftz;
    struct Case {
        float fc, res;
    };
    const Case cases[] = {{50.0f, 0.0f}, {2833.0f, 0.0f}, {2833.0f, 1.0f}, {20000.0f, 0.0f}, {20000.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fc " << c.fc << " res " << c.res);
        SvfLowpass f;
        DcBlocker dc;
        const float g = std::tan(c.fc * static_cast<float>(kPi / 96000.0));
        const float k = svfDamping(c.res);
        float out = 0.0f;
        for (int i = 0; i < 100000; ++i)
            out = dc.process(f.process(i == 0 ? 1.0f : 0.0f, g, k));
        EXPECT_EQ(f.ic1eq, 0.0f);
        EXPECT_EQ(f.ic2eq, 0.0f);
        EXPECT_EQ(out, 0.0f);
    }
}

// The "lowend" state: "full" keeps the sub the classic cut takes away; a session without
// the state, or with any other value, sounds as before, sample for sample.
TEST(SaturationFilter, LowEndStateFullKeepsTheSubAndClassicIsTheDefault)
{
    auto render = [](const char* lowEnd) {
        z808test::Host h(48000.0, 256);
        h.useTableDefaults();
        h.plugin().setParameterValue(kDrive, 0.0f);
        h.plugin().setParameterValue(kDistortion, 0.0f);
        h.plugin().setParameterValue(kBoost, 0.0f);
        h.engine().core().settle();
        if (lowEnd != nullptr)
            h.plugin().setState("lowend", lowEnd);
        h.render(48000, 256, {z808test::noteOn(0, 36, 100)});
        return h.left;
    };
    const std::vector<float> plain = render(nullptr);
    EXPECT_EQ(render("classic"), plain);
    EXPECT_EQ(render("FULL"), plain);
    const std::vector<float> full = render("full");
    // The 55 Hz note and its 27.5 Hz sub lose about 4 and 10 dB to the classic cut.
    auto energy = [](const std::vector<float>& x) {
        double e = 0.0;
        for (size_t i = 9600; i < 48000; ++i)
            e += static_cast<double>(x[i]) * x[i];
        return e;
    };
    EXPECT_GT(10.0 * std::log10(energy(full) / energy(plain)), 2.0);
    for (float v : full)
        ASSERT_LE(std::fabs(v), 1.0f);
}
