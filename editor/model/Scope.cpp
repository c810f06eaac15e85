#include "editor/model/Scope.hpp"

#include <cmath>
#include <cstdio>
#include <limits>

namespace z808::ui {

namespace {

constexpr float kHoldDecay = 0.985f;       // per drawn frame, not per second
constexpr float kHoldSnap = 0.0005f;
// The silent branch tests the hold before its decay; this is the snap level divided by
// the decay, so both branches drop to zero at the same point.
constexpr float kHoldSnapBeforeDecay = 0.0005076142f;

} // namespace

float scopePlotY(float v)
{
    const float c = v < -kScopeClip ? -kScopeClip : (v > kScopeClip ? kScopeClip : v);
    return kScopeCentreY - c * kScopeHalfHeight;
}

float scopeTraceX(int i, int count)
{
    if (i >= count - 1)
        return kScopeRight;
    return kScopeLeft + static_cast<float>(i) * (kScopeRight - kScopeLeft) / static_cast<float>(count - 1);
}

float referenceShapeGain(const float* shape, int count)
{
    float largest = 0.0f;
    for (int i = 0; shape != nullptr && i < count; ++i)
        largest = std::fmax(largest, std::fabs(shape[i]));
    return largest > 1e-6f ? 0.82f / largest : 1.0f;
}

float sideCurveY(float gain)
{
    return 154.0f - gain * 14.5f;
}

float sideCurveX(int i)
{
    return 96.0f + static_cast<float>(i) * 276.0f / 255.0f;
}

int scopeGlowAlpha(double animClock)
{
    return static_cast<int>((std::sin(animClock * 8.16814) + 1.0) * 12.5 + 40.0);
}

float scopeScanOffset(double animClock)
{
    return std::fmod(static_cast<float>(animClock) * 42.0f, 166.0f);
}

int dropCollinearPoints(const float* xs, const float* ys, int n, float* outX, float* outY, float tolerance)
{
    if (xs == nullptr || ys == nullptr || n <= 0)
        return 0;
    constexpr float kOpen = std::numeric_limits<float>::infinity();
    int m = 0;
    auto keep = [&](int i) {
        outX[m] = xs[i];
        outY[m] = ys[i];
        ++m;
    };
    // From the last kept point, the slopes that pass within the tolerance of every point
    // since: a later point whose slope is in this range can replace them all.
    int anchor = 0;
    float low = -kOpen, high = kOpen;
    keep(0);
    for (int j = 1; j < n; ++j) {
        float dx = xs[j] - xs[anchor];
        if (j > anchor + 1) {
            const float slope = (ys[j] - ys[anchor]) / dx;
            if (!(dx > 0.0f) || !(slope >= low && slope <= high)) {
                keep(j - 1);
                anchor = j - 1;
                low = -kOpen;
                high = kOpen;
                dx = xs[j] - xs[anchor];
            }
        }
        if (!(dx > 0.0f)) {  // x not rising: keep the point as it is
            keep(j);
            anchor = j;
            low = -kOpen;
            high = kOpen;
            continue;
        }
        low = std::fmax(low, (ys[j] - tolerance - ys[anchor]) / dx);
        high = std::fmin(high, (ys[j] + tolerance - ys[anchor]) / dx);
    }
    if (anchor != n - 1)
        keep(n - 1);
    return m;
}

int splitAtCentre(const float* xs, const float* ys, int n, float* outX, float* outY)
{
    int m = 0;
    for (int i = 0; i < n; ++i) {
        if (i > 0) {
            const float a = ys[i - 1] - kScopeCentreY, b = ys[i] - kScopeCentreY;
            if ((a < 0.0f && b > 0.0f) || (a > 0.0f && b < 0.0f)) {
                outX[m] = xs[i - 1] + (xs[i] - xs[i - 1]) * (a / (a - b));
                outY[m] = kScopeCentreY;
                ++m;
            }
        }
        outX[m] = xs[i];
        outY[m] = ys[i];
        ++m;
    }
    return m;
}

void ReferencePath::update(const float* shape, int count)
{
    const int n = shape == nullptr || count < 2 ? 0 : (count > kScopeMaxPoints ? kScopeMaxPoints : count);
    const float e = referenceShapeGain(shape, n);
    float xs[kScopeMaxPoints];
    float ys[kScopeMaxPoints];
    for (int i = 0; i < n; ++i) {
        xs[i] = scopeTraceX(i, n);
        ys[i] = scopePlotY(shape[i] * e);
    }
    count_ = dropCollinearPoints(xs, ys, n, x_, y_);
}

void ScopeModel::update(const float* samples, int32_t count)
{
    const int n = count < 0 ? 0 : (count > kScopeCapacity ? kScopeCapacity : count);
    const bool live = samples != nullptr && n > 1;

    if (live) {
        // One read of the capture, kept in traceY_ until it is mapped: the audio thread
        // may write meanwhile, and peak and trace must describe the same picture.
        float largest = 0.0f;
        double squares = 0.0;
        for (int i = 0; i < n; ++i) {
            const float x = samples[i];
            traceY_[i] = x;
            largest = std::fmax(largest, std::fabs(x));
            squares += static_cast<double>(x) * x;
        }
        peak_ = largest;
        rms_ = static_cast<float>(std::sqrt(squares / n));
        peakHold_ = peak_ > peakHold_ ? peak_ : peakHold_ * kHoldDecay;
        if (peakHold_ < kHoldSnap)
            peakHold_ = 0.0f;
    } else {
        peak_ = 0.0f;
        rms_ = 0.0f;
        if (peakHold_ < 0.0f)
            peakHold_ = 0.0f;
        else
            peakHold_ = peakHold_ < kHoldSnapBeforeDecay ? 0.0f : peakHold_ * kHoldDecay;
    }

    // Quiet signals are magnified to 90 % of the half-height; loud ones shown as they are.
    gain_ = peak_ > 1e-6f && peak_ < 0.2f ? 0.9f / peak_ : 1.0f;

    traceCount_ = live ? n : 0;
    if (live) {
        for (int i = 0; i < n; ++i) {
            traceX_[i] = scopeTraceX(i, n);
            traceY_[i] = scopePlotY(traceY_[i] * gain_);
        }
    }
    pathCount_ = dropCollinearPoints(traceX_, traceY_, traceCount_, pathX_, pathY_);
    const int outline = dropCollinearPoints(traceX_, traceY_, traceCount_, outlineX_, outlineY_, kBodyTolerance);
    bodyCount_ = splitAtCentre(outlineX_, outlineY_, outline, bodyX_, bodyY_);

    // The hold line marks the held peak above the centre only.
    holdLineY_ = kScopeCentreY - std::fmin(peakHold_ * gain_, kScopeClip) * kScopeHalfHeight;

    std::snprintf(readout_, sizeof(readout_), "PEAK %.2f   RMS %.2f", peak_, rms_);
    std::snprintf(samples_, sizeof(samples_), "%d SAMPLES", live ? n : 0);
}

} // namespace z808::ui
