#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "editor/model/Scope.hpp"
#include "engine/Params.hpp"
#include "engine/ReferenceShape.hpp"

using namespace z808;
using namespace z808::ui;

namespace {

constexpr float kTop = 225.0f - 0.98f * 57.96f;  // highest y a trace reaches

// A capture holding whole sine cycles of the given peak.
std::vector<float> sine(float peak)
{
    std::vector<float> v(kScopeCapacity);
    for (int i = 0; i < kScopeCapacity; ++i)
        v[i] = peak * static_cast<float>(std::sin(2.0 * M_PI * 8.0 * i / kScopeCapacity));
    return v;
}

float highestPoint(const ScopeModel& s)
{
    return *std::min_element(s.traceY(), s.traceY() + s.traceCount());
}

} // namespace

TEST(Scope, DisplayGainMagnifiesQuietSignalsOnly)
{
    struct Case {
        float peak;
        float gain;
        float highestY;  // where the trace's top lands
    };
    const Case cases[] = {
        {0.1f, 9.0f, 225.0f - 0.9f * 57.96f},  // 90 % of the half-height
        {0.01f, 90.0f, 225.0f - 0.9f * 57.96f},
        {0.2f, 1.0f, 225.0f - 0.2f * 57.96f},  // the boundary is shown at unity
        {0.5f, 1.0f, 225.0f - 0.5f * 57.96f},
        {1.5f, 1.0f, kTop},                    // clipped at 0.98
        {1e-7f, 1.0f, 225.0f - 1e-7f * 57.96f},  // too quiet to magnify
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.peak);
        ScopeModel s;
        const std::vector<float> v = sine(c.peak);
        s.update(v.data(), kScopeCapacity);
        EXPECT_NEAR(s.peak(), c.peak, c.peak * 1e-5f);
        EXPECT_NEAR(s.gain(), c.gain, c.gain * 1e-4f);
        ASSERT_EQ(s.traceCount(), kScopeCapacity);
        EXPECT_NEAR(highestPoint(s), c.highestY, 1e-3f);
        EXPECT_EQ(s.traceHasBody(), c.peak > 1e-6f);  // a hair off the centre line is no body
        EXPECT_FLOAT_EQ(s.traceX()[0], 44.0f);
        EXPECT_FLOAT_EQ(s.traceX()[kScopeCapacity - 1], 482.0f);
    }
}

TEST(Scope, PeakAndRmsReadout)
{
    ScopeModel s;
    const std::vector<float> v = sine(0.1f);
    s.update(v.data(), kScopeCapacity);
    EXPECT_NEAR(s.rms(), 0.1f / std::sqrt(2.0f), 1e-5f);
    EXPECT_TRUE(s.signalLit());
    EXPECT_FALSE(s.idleHint(false));
    EXPECT_STREQ(s.readout(), "PEAK 0.10   RMS 0.07");
    EXPECT_STREQ(s.samples(), "4096 SAMPLES");

    // A lone negative spike: the peak is a magnitude.
    std::vector<float> spike(kScopeCapacity, 0.0f);
    spike[100] = -0.75f;
    s.update(spike.data(), kScopeCapacity);
    EXPECT_FLOAT_EQ(s.peak(), 0.75f);
    EXPECT_NEAR(s.rms(), 0.75f / 64.0f, 1e-6f);
}

TEST(Scope, NoSignalIsShownAsSilence)
{
    const std::vector<float> loud = sine(0.8f);
    struct Case {
        const char* what;
        const float* samples;
        int32_t count;
    };
    const Case cases[] = {
        {"no engine", nullptr, 0},
        {"engine not run yet", loud.data(), 0},
        {"one sample", loud.data(), 1},
        {"negative count", loud.data(), -5},
        {"count without a buffer", nullptr, kScopeCapacity},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopeModel s;
        s.update(c.samples, c.count);
        EXPECT_EQ(s.peak(), 0.0f);
        EXPECT_EQ(s.rms(), 0.0f);
        EXPECT_EQ(s.gain(), 1.0f);
        EXPECT_FALSE(s.signalLit());
        EXPECT_EQ(s.traceCount(), 0);
        EXPECT_FALSE(s.traceHasBody());
        EXPECT_FALSE(s.holdLineVisible());
        EXPECT_STREQ(s.readout(), "PEAK 0.00   RMS 0.00");
        EXPECT_STREQ(s.samples(), "0 SAMPLES");
        EXPECT_TRUE(s.idleHint(false));
        EXPECT_FALSE(s.idleHint(true));  // the reference shape replaces the hint
    }
}

TEST(Scope, CaptureOfZerosIsAFlatTraceWithoutBody)
{
    const std::vector<float> zeros(kScopeCapacity, 0.0f);
    ScopeModel s;
    s.update(zeros.data(), kScopeCapacity);
    EXPECT_EQ(s.traceCount(), kScopeCapacity);
    EXPECT_FALSE(s.traceHasBody());
    EXPECT_EQ(s.gain(), 1.0f);
    EXPECT_FLOAT_EQ(s.traceY()[1234], 225.0f);
    EXPECT_STREQ(s.samples(), "4096 SAMPLES");
    EXPECT_TRUE(s.idleHint(false));
}

// Largest distance, in y, between any original point and the drawn polyline at its x.
float largestDeviation(const float* xs, const float* ys, int n, const float* px, const float* py, int m)
{
    float worst = 0.0f;
    int k = 0;
    for (int i = 0; i < n; ++i) {
        while (k + 1 < m - 1 && px[k + 1] < xs[i])
            ++k;
        const float span = px[k + 1] - px[k];
        const float t = span > 0.0f ? (xs[i] - px[k]) / span : 0.0f;
        worst = std::max(worst, std::fabs(ys[i] - (py[k] + t * (py[k + 1] - py[k]))));
    }
    return worst;
}

TEST(Scope, StraightRunsAreDrawnAsTheirEndsOnly)
{
    const std::vector<float> zeros(kScopeCapacity, 0.0f);
    ScopeModel s;
    s.update(zeros.data(), kScopeCapacity);
    ASSERT_EQ(s.pathCount(), 2);  // a silent trace is one straight line
    EXPECT_EQ(s.pathX()[0], 44.0f);
    EXPECT_EQ(s.pathX()[1], 482.0f);
    EXPECT_EQ(s.pathY()[1], 225.0f);

    // Silence, a note, a clipped stretch and a slow drift: straight runs of all kinds.
    std::vector<float> v(kScopeCapacity, 0.0f);
    for (int i = 1000; i < 1400; ++i)
        v[i] = 0.5f * static_cast<float>(std::sin(0.05 * i));
    for (int i = 2000; i < 2300; ++i)
        v[i] = 1.4f;
    for (int i = 3000; i < kScopeCapacity; ++i)
        v[i] = 1e-5f * static_cast<float>(i - 3000);
    s.update(v.data(), kScopeCapacity);
    EXPECT_LT(s.pathCount(), 400);
    EXPECT_EQ(s.pathX()[s.pathCount() - 1], 482.0f);
    for (int i = 1; i < s.pathCount(); ++i)
        ASSERT_GT(s.pathX()[i], s.pathX()[i - 1]);
    EXPECT_LE(largestDeviation(s.traceX(), s.traceY(), s.traceCount(), s.pathX(), s.pathY(), s.pathCount()),
              kStraightTolerance * 1.001f);

    // A ramp is one segment however many points it has.
    std::vector<float> ramp(kScopeCapacity);
    for (int i = 0; i < kScopeCapacity; ++i)
        ramp[i] = 0.9f * static_cast<float>(i) / kScopeCapacity;
    s.update(ramp.data(), kScopeCapacity);
    EXPECT_EQ(s.pathCount(), 2);

    // A zigzag turns at every point: nothing to drop.
    std::vector<float> zigzag(kScopeCapacity);
    for (int i = 0; i < kScopeCapacity; ++i)
        zigzag[i] = i % 2 ? 0.5f : -0.5f;
    s.update(zigzag.data(), kScopeCapacity);
    EXPECT_EQ(s.pathCount(), kScopeCapacity);
}

TEST(Scope, ShortAndMissingPolylines)
{
    const float xs[3] = {1.0f, 2.0f, 3.0f};
    const float ys[3] = {5.0f, 5.0f, 5.0f};
    float ox[4], oy[4];
    EXPECT_EQ(dropCollinearPoints(nullptr, ys, 3, ox, oy), 0);
    EXPECT_EQ(dropCollinearPoints(xs, ys, 0, ox, oy), 0);
    EXPECT_EQ(dropCollinearPoints(xs, ys, 1, ox, oy), 1);
    EXPECT_EQ(dropCollinearPoints(xs, ys, 2, ox, oy), 2);
    ASSERT_EQ(dropCollinearPoints(xs, ys, 3, ox, oy), 2);
    EXPECT_EQ(ox[1], 3.0f);

    // x that does not rise is kept as it is rather than divided by.
    const float sameX[4] = {1.0f, 1.0f, 2.0f, 3.0f};
    const float zig[4] = {0.0f, 5.0f, 0.0f, 5.0f};
    EXPECT_EQ(dropCollinearPoints(sameX, zig, 4, ox, oy), 4);

    ReferencePath r;
    r.update(nullptr, kReferenceShapeLength);
    EXPECT_EQ(r.count(), 0);
}

TEST(Scope, TheBodyIsSplitWhereTheTraceCrossesTheCentreLine)
{
    // Centre line at y 225: above, across, along it, and back from below.
    const float xs[6] = {44.0f, 54.0f, 64.0f, 74.0f, 84.0f, 94.0f};
    const float ys[6] = {215.0f, 205.0f, 245.0f, 225.0f, 235.0f, 215.0f};
    float ox[11], oy[11];
    const int n = splitAtCentre(xs, ys, 6, ox, oy);
    const float wantX[8] = {44.0f, 54.0f, 59.0f, 64.0f, 74.0f, 84.0f, 89.0f, 94.0f};
    const float wantY[8] = {215.0f, 205.0f, 225.0f, 245.0f, 225.0f, 235.0f, 225.0f, 215.0f};
    ASSERT_EQ(n, 8);  // a point on the line is not doubled
    for (int i = 0; i < n; ++i) {
        EXPECT_FLOAT_EQ(ox[i], wantX[i]) << i;
        EXPECT_FLOAT_EQ(oy[i], wantY[i]) << i;
    }

    // A live trace's body has a point at every crossing.
    std::vector<float> wave(kScopeCapacity);
    for (int i = 0; i < kScopeCapacity; ++i)
        wave[i] = 0.5f * static_cast<float>(std::sin(0.01 * i + 0.1));
    ScopeModel s;
    s.update(wave.data(), kScopeCapacity);
    int crossings = 0;
    for (int i = 0; i < s.bodyCount(); ++i)
        crossings += s.bodyY()[i] == kScopeCentreY ? 1 : 0;
    EXPECT_EQ(crossings, 13);  // 0.01 i + 0.1 passes 13 multiples of pi below 41.06
    // Its outline follows the trace within a quarter of a unit, with fewer points.
    EXPECT_LT(s.bodyCount(), s.pathCount() / 2);
    EXPECT_LE(largestDeviation(s.traceX(), s.traceY(), s.traceCount(), s.bodyX(), s.bodyY(), s.bodyCount()),
              kBodyTolerance * 1.001f);
}

TEST(Scope, ReferencePathFollowsTheScaledShape)
{
    float shape[kReferenceShapeLength] = {};
    for (int i = 0; i < 600; ++i)
        shape[i] = 0.4f * static_cast<float>(std::sin(0.03 * i)) * (1.0f - i / 600.0f);
    ReferencePath r;
    r.update(shape, kReferenceShapeLength);
    EXPECT_LT(r.count(), 600);  // the silent tail is one segment
    const float e = referenceShapeGain(shape, kReferenceShapeLength);
    std::vector<float> xs(kReferenceShapeLength), ys(kReferenceShapeLength);
    for (int i = 0; i < kReferenceShapeLength; ++i) {
        xs[i] = 44.0f + i * 438.0f / 2047.0f;
        ys[i] = 225.0f - std::clamp(shape[i] * e, -0.98f, 0.98f) * 57.96f;
    }
    EXPECT_FLOAT_EQ(*std::min_element(ys.begin(), ys.end()), *std::min_element(r.y(), r.y() + r.count()));
    EXPECT_LE(largestDeviation(xs.data(), ys.data(), kReferenceShapeLength, r.x(), r.y(), r.count()),
              kStraightTolerance * 1.001f);
}

TEST(Scope, CountBeyondTheCaptureIsCut)
{
    const std::vector<float> v = sine(0.3f);
    ScopeModel s;
    s.update(v.data(), kScopeCapacity + 100);
    EXPECT_EQ(s.traceCount(), kScopeCapacity);
    EXPECT_STREQ(s.samples(), "4096 SAMPLES");
}

TEST(Scope, PeakHoldFollowsUpAndDecaysPerFrame)
{
    ScopeModel s;
    s.update(sine(0.3f).data(), kScopeCapacity);
    EXPECT_FLOAT_EQ(s.peakHold(), 0.3f);

    // A lower peak does not replace the hold, it only decays.
    s.update(sine(0.1f).data(), kScopeCapacity);
    EXPECT_FLOAT_EQ(s.peakHold(), 0.3f * 0.985f);
    // Hold line at the held peak times this frame's gain of 9, clipped at 0.98.
    EXPECT_FLOAT_EQ(s.holdLineY(), kTop);

    // A higher one snaps it up at once.
    s.update(sine(0.6f).data(), kScopeCapacity);
    EXPECT_FLOAT_EQ(s.peakHold(), 0.6f);
    EXPECT_FLOAT_EQ(s.holdLineY(), 225.0f - 0.6f * 57.96f);
}

TEST(Scope, PeakHoldFadesToZeroAfterTheSoundStops)
{
    // Silence comes either as a capture of zeros or as no capture at all; both fade
    // the hold by 1.5 % a frame, hide the line at 0.01 and snap to 0 below 0.0005.
    const std::vector<float> zeros(kScopeCapacity, 0.0f);
    ScopeModel quiet, gone;
    const std::vector<float> v = sine(0.5f);
    quiet.update(v.data(), kScopeCapacity);
    gone.update(v.data(), kScopeCapacity);

    float expected = quiet.peakHold();
    int lineFrames = 0;
    int frames = 0;
    while (quiet.peakHold() > 0.0f && frames < 10000) {
        quiet.update(zeros.data(), kScopeCapacity);
        gone.update(nullptr, 0);
        ++frames;
        expected *= 0.985f;
        SCOPED_TRACE(frames);
        ASSERT_EQ(quiet.peakHold(), gone.peakHold());
        if (expected < 0.0005f) {
            EXPECT_EQ(quiet.peakHold(), 0.0f);
            break;
        }
        EXPECT_FLOAT_EQ(quiet.peakHold(), expected);
        EXPECT_EQ(quiet.holdLineVisible(), expected > 0.01f);
        lineFrames += quiet.holdLineVisible() ? 1 : 0;
    }
    // 0.5 x 0.985^k: above 0.01 for k up to 258, above 0.0005 up to 458.
    EXPECT_EQ(lineFrames, 258);
    EXPECT_EQ(frames, 458);
    EXPECT_EQ(gone.peakHold(), 0.0f);

    // Once at zero it stays there.
    gone.update(nullptr, 0);
    EXPECT_EQ(gone.peakHold(), 0.0f);
}

TEST(Scope, PeakBelowTheSnapLevelHoldsNothing)
{
    std::vector<float> v(kScopeCapacity, 0.0f);
    v[7] = 0.0004f;
    ScopeModel s;
    s.update(v.data(), kScopeCapacity);
    EXPECT_FLOAT_EQ(s.peak(), 0.0004f);
    EXPECT_EQ(s.peakHold(), 0.0f);
    EXPECT_FALSE(s.signalLit());
    EXPECT_TRUE(s.idleHint(false));
}

TEST(Scope, ReferenceShapeFillsTo82PercentOrStaysAtUnity)
{
    float shape[kReferenceShapeLength] = {};
    EXPECT_EQ(referenceShapeGain(shape, kReferenceShapeLength), 1.0f);
    EXPECT_EQ(referenceShapeGain(nullptr, 0), 1.0f);
    shape[300] = -0.4f;
    shape[900] = 0.2f;
    EXPECT_FLOAT_EQ(referenceShapeGain(shape, kReferenceShapeLength), 0.82f / 0.4f);
    EXPECT_FLOAT_EQ(scopeTraceX(kReferenceShapeLength - 1, kReferenceShapeLength), 482.0f);
}

TEST(Scope, SideCurveIsFlatAtTheTopWithoutDucking)
{
    float params[kParamCount] = {};
    params[kSideRate] = 0.7308f;
    params[kSideRec] = 0.7055f;
    float curve[kDuckCurveLength];
    computeDuckCurve(params, 48000.0, curve);
    for (int i = 0; i < kDuckCurveLength; ++i)
        ASSERT_FLOAT_EQ(sideCurveY(curve[i]), 139.5f) << i;
    EXPECT_FLOAT_EQ(sideCurveX(0), 96.0f);
    EXPECT_FLOAT_EQ(sideCurveX(kDuckCurveLength - 1), 372.0f);
}

TEST(Scope, GlowPulseAndScanBarFollowTheClock)
{
    int lowest = 1000, highest = -1;
    for (int i = 0; i < 2000; ++i) {
        const int a = scopeGlowAlpha(i * 0.001);
        lowest = std::min(lowest, a);
        highest = std::max(highest, a);
    }
    EXPECT_EQ(lowest, 40);
    EXPECT_GE(highest, 64);
    EXPECT_EQ(scopeGlowAlpha(0.5 * M_PI / 8.16814), 65);

    EXPECT_FLOAT_EQ(scopeScanOffset(0.0), 0.0f);
    EXPECT_FLOAT_EQ(scopeScanOffset(1.0), 42.0f);
    EXPECT_NEAR(scopeScanOffset(4.0), 168.0f - 166.0f, 1e-4f);  // restarts at the top
    for (int i = 0; i < 5000; ++i) {
        const float s = scopeScanOffset(i * 0.0137);
        ASSERT_GE(s, 0.0f);
        ASSERT_LT(s, 166.0f);
    }
}
