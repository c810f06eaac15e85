#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/OutputStage.hpp"
#include "engine/Params.hpp"
#include "engine/PostEffects.hpp"
#include "engine/Settings.hpp"

using namespace z808;

namespace {

BlockConstants blockAt(double fs, float crush = 0.0f)
{
    float p[kParamCount];
    for (uint32_t i = 0; i < kParamCount; ++i)
        p[i] = kParams[i].defaultValue;
    p[kCrush] = crush;
    return BlockConstants::compute(p, fs);
}

FollowerCoefficients followersAt(double fs)
{
    return {1.0 - std::exp(-500.0 / fs), 1.0 - std::exp(-20.0 / fs),
            1.0 - std::exp(-41.666666666666664 / fs), 1.0 - std::exp(-4.166666666666667 / fs)};
}

} // namespace

TEST(PostEffects, PunchLeavesASilentInputUnchanged)
{
    const FollowerCoefficients c = followersAt(48000.0);
    Punch punch;
    // A whisper of 5e-6 keeps the slow follower under 1e-5, so full punch must not touch it.
    int changed = 0;
    for (int i = 0; i < 48000; ++i) {
        const float z = (i & 1) != 0 ? 5e-6f : -5e-6f;
        if (punch.process(z, c, 1.0f) != z)
            ++changed;
    }
    EXPECT_EQ(changed, 0);
    EXPECT_LE(punch.envSlow, 1e-5);
    EXPECT_EQ(punch.process(0.0f, c, 1.0f), 0.0f);
}

TEST(PostEffects, PunchBoostsTheOnsetRelativeToTheSlowLevel)
{
    const FollowerCoefficients c = followersAt(48000.0);
    // First step of a 0.5 step: 0.5 * (1 + (cfA - csA)/csA * 2.4) at fs 48000.
    Punch punch;
    EXPECT_NEAR(punch.process(0.5f, c, 1.0f), 13.6314782, 1e-4);
    EXPECT_NEAR(punch.meter, 0.5 * (c.fastAttack - c.slowAttack), 1e-8);

    // Punch off: the signal passes, the followers and the meter still run.
    Punch off;
    EXPECT_EQ(off.process(0.5f, c, 0.0f), 0.5f);
    EXPECT_EQ(off.process(0.5f, c, 1e-4f), 0.5f);
    EXPECT_GT(off.meter, 0.0f);
}

TEST(PostEffects, CrushQuantiserLevelsFollowTheCrushParameter)
{
    EXPECT_EQ(blockAt(48000.0, 0.0f).crushLevels, 32768.0f);  // 16 bit
    EXPECT_EQ(blockAt(48000.0, 1.0f).crushLevels, 4.0f);      // 3 bit
    EXPECT_NEAR(blockAt(48000.0, 0.5f).crushLevels, 362.038672, 1e-3);
    EXPECT_EQ(blockAt(48000.0, 1.0f).invCrushLevels, 0.25f);
}

TEST(PostEffects, CrushRoundsHalvesAwayFromZero)
{
    struct Case {
        float q, expected;
    };
    const Case cases[] = {
        {1.2f, 1.0f},   {1.5f, 2.0f},   {-1.5f, -2.0f},  {2.5f, 3.0f},         {0.5f, 1.0f},
        {-0.5f, -1.0f}, {0.49999997f, 0.0f}, {-2.4f, -2.0f}, {8388607.5f, 8388608.0f},
        {16777216.0f, 16777216.0f}, {-3e9f, -3e9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.q);
        EXPECT_EQ(roundHalfAway(c.q), c.expected);
    }
}

TEST(PostEffects, CrushOneQuantisesToQuarters)
{
    const float levels = 4.0f, inv = 0.25f;
    struct Case {
        float held, expected;
    };
    const Case cases[] = {{0.3f, 0.25f}, {0.375f, 0.5f}, {-0.375f, -0.5f}, {0.1f, 0.0f}, {0.9f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        Crusher crusher;
        crusher.process(c.held, 0.0f, levels, inv);  // off: holds the input for a clean start
        EXPECT_FLOAT_EQ(crusher.process(c.held, 1.0f, levels, inv), c.expected);
    }
}

TEST(PostEffects, CrushTakesANewSampleEveryHoldPlusOneSteps)
{
    struct Case {
        float crush;
        int period;  // integer part of 63 c^2, plus one
    };
    const Case cases[] = {{1.0f, 64}, {0.5f, 16}, {0.1f, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crush);
        Crusher crusher;
        crusher.process(-1.0f, 0.0f, 4.0f, 0.25f);
        float expectedHeld = -1.0f;
        for (int n = 1; n <= 200; ++n) {
            const float z = 0.001f * static_cast<float>(n);
            crusher.process(z, c.crush, 4.0f, 0.25f);
            if (n % c.period == 0)
                expectedHeld = z;
            ASSERT_EQ(crusher.held, expectedHeld) << "step " << n;
        }
    }
}

TEST(PostEffects, FoldReflectsAtGainSevenFPlusOne)
{
    struct Case {
        float z, fold, expected;
    };
    const Case cases[] = {
        {0.125f, 1.0f, 1.0f},    // gain 8: 0.125 reaches the top
        {0.25f, 1.0f, 0.0f},     // and folds back to 0
        {-0.125f, 1.0f, -1.0f},
        {0.625f, 1.0f, 1.0f},    // period 4/8 in z
        {-0.375f, 1.0f, 1.0f},
        {0.1f, 0.5f, 0.275f},    // gain 4.5: folded 0.45, mixed half and half
        {0.3f, 1e-4f, 0.3f},     // at the threshold: skipped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "z " << c.z << " fold " << c.fold);
        EXPECT_NEAR(wavefold(c.z, c.fold), c.expected, 1e-6);
    }
}

TEST(PostEffects, FoldRemainderMatchesTheLibrary)
{
    // Whole multiples, near-misses either side, the int limit of the quotient, values
    // whose every float is even, and what is not a number.
    const float inf = std::numeric_limits<float>::infinity();
    const float cases[] = {0.0f, 1.0f, 3.9999998f, 4.0f, 4.0000005f, 7.5f, 8.0f, -0.5f, -4.0f, -4.0000005f, -13.25f,
                           1e7f + 1.0f, -16777215.0f, 8589934592.0f, 8589935616.0f, -3e12f, 1e30f, 1e-30f, inf, -inf,
                           std::numeric_limits<float>::quiet_NaN()};
    for (float t : cases) {
        const float mine = remainderOf4(t), library = std::fmod(t, 4.0f);
        if (std::isnan(library))
            EXPECT_TRUE(std::isnan(mine)) << t;
        else
            EXPECT_EQ(mine, library) << t;  // a zero may differ in sign only
    }
    // Across the fold's working range, step by step.
    for (float t = -3000.0f; t < 3000.0f; t += 0.37f)
        ASSERT_EQ(remainderOf4(t), std::fmod(t, 4.0f)) << t;
}

TEST(PostEffects, FoldRunEqualsOneAtATime)
{
    // Amounts off, at the threshold and on, mixed within a group of four; inputs that
    // fold many times, a quotient beyond an int, and odd run lengths for the tail.
    const float amounts[] = {0.0f, 1e-4f, 0.00011f, 0.3f, 1.0f, 0.7f, 0.0f};
    for (int n : {1, 5, 128}) {
        std::vector<float> z(n), f(n);
        for (int i = 0; i < n; ++i) {
            z[i] = 0.37f * static_cast<float>(i - n / 2) * (i % 3 ? 1.0f : -0.5f);
            f[i] = amounts[i % 7];
        }
        if (n > 10)
            z[9] = 3e9f;
        std::vector<float> run = z;
        wavefoldRun(run.data(), f.data(), n);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(run[i], wavefold(z[i], f[i])) << "n " << n << " i " << i;
    }
}

TEST(PostEffects, FuzzIsAsymmetricAndMixedByItsAmount)
{
    // One instance: the cached normaliser has to follow each new amount.
    Fuzz fuzz;
    EXPECT_NEAR(fuzz.process(0.3f, 0.2f), 0.42908821, 1e-6);    // k = 5.8
    EXPECT_NEAR(fuzz.process(-0.3f, 0.2f), -0.42690617, 1e-6);  // the even term favours positive peaks
    EXPECT_EQ(fuzz.process(1.0f, 1.0f), 1.0f);
    EXPECT_NEAR(fuzz.process(0.3f, 0.2f), 0.42908821, 1e-6);
    EXPECT_EQ(fuzz.process(0.3f, 1e-4f), 0.3f);
    EXPECT_EQ(fuzz.process(-0.3f, 0.0f), -0.3f);
}

namespace {

// The ring with a poisoned float right after it, so a read past its end shows.
struct GuardedHaas {
    HaasWidth haas;
    float guard = std::numeric_limits<float>::quiet_NaN();
};

} // namespace

TEST(PostEffects, WidthOneAt48kHzDelaysTheRightChannelBy1153Steps)
{
    const float fullDelay = blockAt(48000.0).haasFullDelay;
    EXPECT_EQ(fullDelay, 1152.0f);  // 12 ms at 96 kHz

    auto g = std::make_unique<GuardedHaas>();
    int firstRight = -1;
    for (int n = 0; n < 3000; ++n) {
        float left = 0.0f, right = 0.0f;
        const float z = n == 0 ? 1.0f : 0.0f;
        g->haas.process(z, 1.0f, fullDelay, left, right);
        ASSERT_EQ(left, z);
        if (right != 0.0f) {
            ASSERT_EQ(firstRight, -1) << "second echo at " << n;
            EXPECT_EQ(right, 1.0f);
            firstRight = n;
        }
    }
    EXPECT_EQ(firstRight, 1153);
}

TEST(PostEffects, WidthZeroLeavesBothChannelsEqual)
{
    auto g = std::make_unique<GuardedHaas>();
    for (int n = 0; n < 2000; ++n) {
        float left = 0.0f, right = 0.0f;
        const float z = std::sin(0.01f * static_cast<float>(n));
        g->haas.process(z, 0.0f, 1152.0f, left, right);
        ASSERT_EQ(left, z);
        ASSERT_EQ(right, z);
    }
}

// At rest the chain only stores into the ring; the past it keeps must be the one the
// step-by-step form keeps, across the wrap too.
TEST(PostEffects, WidthRingStoresARunAsStepsWould)
{
    struct Case {
        int32_t write;
        int n;
    };
    for (const Case c : {Case{0, 1}, Case{100, 128}, Case{HaasWidth::kSize - 5, 128}, Case{HaasWidth::kSize - 1, 1}}) {
        SCOPED_TRACE(c.write);
        auto stepped = std::make_unique<GuardedHaas>();
        auto run = std::make_unique<GuardedHaas>();
        stepped->haas.write = run->haas.write = c.write;
        std::vector<float> z(c.n);
        for (int i = 0; i < c.n; ++i) {
            z[i] = 0.01f * static_cast<float>(i + 1);
            float left = 0.0f, right = 0.0f;
            stepped->haas.process(z[i], 0.0f, 1152.0f, left, right);
        }
        run->haas.writeRun(z.data(), c.n);
        EXPECT_EQ(run->haas.write, stepped->haas.write);
        EXPECT_EQ(std::vector<float>(run->haas.ring, run->haas.ring + HaasWidth::kSize),
                  std::vector<float>(stepped->haas.ring, stepped->haas.ring + HaasWidth::kSize));
        EXPECT_TRUE(std::isnan(run->guard));
    }
}

TEST(PostEffects, WidthShortDelayAtWriteIndexOneReadsInsideTheRing)
{
    // Write index 1 and a delay just above 0 (Width gliding back to 0): the read position
    // 8192 - d rounds to 8192 and has to wrap to the sample written one step ago.
    auto g = std::make_unique<GuardedHaas>();
    g->haas.ring[0] = 0.7f;
    g->haas.ring[HaasWidth::kSize - 1] = 0.3f;
    g->haas.write = 1;
    float left = 0.0f, right = 0.0f;
    g->haas.process(0.5f, 1.0f, 1e-6f, left, right);
    EXPECT_EQ(left, 0.5f);
    EXPECT_EQ(right, 0.7f);
    EXPECT_EQ(g->haas.write, 2);
}

TEST(PostEffects, WidthDelayAtVeryHighRatesStaysInsideTheRing)
{
    // At 1 MHz, 12 ms is 24000 oversampled steps, three times the ring.
    const float fullDelay = blockAt(1000000.0).haasFullDelay;
    ASSERT_GT(fullDelay, static_cast<float>(HaasWidth::kSize));

    auto g = std::make_unique<GuardedHaas>();
    int first = -1;
    float echo = 0.0f;
    for (int n = 0; n < 3 * HaasWidth::kSize; ++n) {
        float left = 0.0f, right = 0.0f;
        g->haas.process(n == 0 ? 1.0f : 0.0f, 1.0f, fullDelay, left, right);
        ASSERT_TRUE(std::isfinite(right)) << "step " << n;
        if (right != 0.0f && first < 0)
            first = n;
        echo += right;
    }
    // The whole impulse comes back once, as late as the ring allows and never at once.
    EXPECT_FLOAT_EQ(echo, 1.0f);
    EXPECT_GT(first, 8000);
    EXPECT_LE(first, HaasWidth::kSize);
}

TEST(PostEffects, LevellerSettlesAtEnvelopeTwoAndGainHalfForAnInputOfTwo)
{
    const BlockConstants b = blockAt(48000.0);
    EXPECT_NEAR(b.levelAttack, 1.0 - std::exp(-100.0 / 96000.0), 1e-9);
    EXPECT_NEAR(b.levelRelease, 1.0 - std::exp(-6.666666666666667 / 96000.0), 1e-10);

    Leveller lev;
    float left = 0.0f, right = 0.0f;
    for (int n = 0; n < 100000; ++n) {
        left = -2.0f;
        right = 2.0f;
        lev.process(left, right, b.levelAttack, b.levelRelease);
    }
    // The attack stalls a few ulps short of 2 in single precision.
    EXPECT_NEAR(lev.envelope, 2.0f, 1e-4f);
    EXPECT_NEAR(left, -1.0f, 1e-4f);
    EXPECT_NEAR(right, 1.0f, 1e-4f);

    // Below an envelope of 0.5 nothing is scaled.
    Leveller quiet;
    left = 0.4f;
    right = -0.3f;
    quiet.process(left, right, b.levelAttack, b.levelRelease);
    EXPECT_EQ(left, 0.4f);
    EXPECT_EQ(right, -0.3f);
}

TEST(PostEffects, OutputZeroIsSilenceAndOutputOneStaysInsideUnity)
{
    const float maxGain = (1.0f + 1.5f) * 1.3f;  // Boost 1, no duck
    for (float x : {0.0f, 1e-3f, -0.5f, 1.0f, -3.0f, 30.0f, -100.0f, 300.0f}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(outputClip(x, maxGain, 0.0f), 0.0f);
        const float y = outputClip(x, maxGain, 1.0f);
        EXPECT_LT(std::fabs(y), 1.0f);
        EXPECT_EQ(outputClip(-x, maxGain, 1.0f), -y);
    }
    // x / sqrt(1 + x^2) x level^2 (rsqrt estimate: 1e-6 relative).
    EXPECT_NEAR(outputClip(0.5f, 2.0f, 0.25f), 0.25 * 0.70710678, 1e-6 * 0.25);
    EXPECT_NEAR(outputClip(1.0f, 2.0f, 0.7225f), 0.7225 * 0.89442719, 1e-6 * 0.7225);
}

TEST(PostEffects, OutputGuardLeavesAQuietSoundAloneAndKeepsEverySampleAtOrBelowFullScale)
{
    // Below the knee nothing changes; above it the curve rises smoothly towards 1 and
    // never past it, whatever comes in.
    for (float x : {0.0f, 0.5f, -0.7f, 0.9f, -0.9f})
        EXPECT_EQ(OutputGuard::ceiling(x), x);
    float last = OutputGuard::kKnee;
    for (float x = 0.9001f; x < 40.0f; x *= 1.01f) {
        const float y = OutputGuard::ceiling(x);
        EXPECT_GE(y, last);
        EXPECT_LE(y, 1.0f);
        EXPECT_EQ(OutputGuard::ceiling(-x), -y);
        last = y;
    }
    EXPECT_NEAR(OutputGuard::ceiling(1.02f), 0.9 + 0.1 * (1.2 / 2.2), 1e-6);
    EXPECT_LE(OutputGuard::ceiling(std::numeric_limits<float>::infinity()), 1.0f);
    EXPECT_EQ(OutputGuard::ceiling(std::numeric_limits<float>::quiet_NaN()), 0.0f);

    // A tone without offset passes bit for bit; an offset of -40 dBFS under it is taken
    // down to the threshold within a second. (The tone fades in: the first half cycle of
    // a low note is itself an offset for a few milliseconds, which the guard sees.)
    const double fs = 48000.0, c = OutputGuard::coefficient(fs);
    OutputGuard clean, offset;
    double tail = 0.0;
    for (int i = 0; i < 96000; ++i) {
        const float fade = i < 9600 ? static_cast<float>(0.5 - 0.5 * std::cos(3.141592653589793 * i / 9600.0)) : 1.0f;
        const float tone = 0.6f * fade * std::sin(static_cast<float>(2.0 * 3.141592653589793 * 55.0 * i / fs));
        ASSERT_EQ(clean.process(0, tone, c), tone) << i;
        const float y = offset.process(0, tone + 0.01f, c);
        if (i >= 48000)
            tail += y;
    }
    EXPECT_NEAR(tail / 48000.0, OutputGuard::kDcThreshold, 2e-4);
}
