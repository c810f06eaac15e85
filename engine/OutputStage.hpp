#pragma once
// Haas widener, leveller, output clip and the decimation filter.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/SoftSaturation.hpp"

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace z808 {

struct HaasWidth {
    static constexpr int32_t kSize = 8192;
    static constexpr int32_t kMask = kSize - 1;
    // Longest delay that still reads only past samples, whatever the rate.
    static constexpr float kMaxDelay = static_cast<float>(kSize - 2);

    int32_t write = 0;
    float ring[kSize] = {};

    void clear()
    {
        write = 0;
        std::memset(ring, 0, sizeof(ring));
    }

    // fullDelay: 12 ms in oversampled steps.
    void process(float z, float w, float fullDelay, float& left, float& right)
    {
        ring[write] = z;
        const float d = std::min(fullDelay * w, kMaxDelay);
        float p = static_cast<float>(write) - 1.0f - d;
        while (p < 0.0f)
            p += static_cast<float>(kSize);
        const int32_t i = static_cast<int32_t>(p);
        const float frac = p - static_cast<float>(i);
        // p may round up to kSize itself; wrap the index rather than read past the ring.
        const float s0 = ring[i & kMask];
        const float s1 = ring[(i + 1) & kMask];
        const float delayed = s0 + (s1 - s0) * frac;
        write = (write + 1) & kMask;
        left = z;
        right = z + w * (delayed - z);
    }

    // Stores a run of n samples (n <= kSize) as n calls of process() would.
    void writeRun(const float* z, int n)
    {
        const int32_t first = n < kSize - write ? n : kSize - write;
        std::memcpy(ring + write, z, sizeof(float) * static_cast<size_t>(first));
        std::memcpy(ring, z + first, sizeof(float) * static_cast<size_t>(n - first));
        write = (write + n) & kMask;
    }
};

struct Leveller {
    float envelope = 0.0f;

    // Follows |left| and returns the gain for this step: 1 until the envelope passes 0.5.
    float gain(float left, float attack, float release)
    {
        const float a = std::fabs(left);
        const float c = envelope < a ? attack : release;
        envelope += (a - envelope) * c;
        return envelope > 0.5f ? std::sqrt(0.5f / envelope) : 1.0f;
    }

    void process(float& left, float& right, float attack, float release)
    {
        const float g = gain(left, attack, release);
        left *= g;
        right *= g;
    }
};

// Soft clip scaled by the master level squared. The chain runs it for a whole run at a
// time as softSaturateRun(x, gain, level2), which gives the same values.
inline float outputClip(float x, float gain, float level2)
{
    return softSaturate(x * gain) * level2;
}

struct BiquadCoefficients {
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Low-pass at 0.45 fs, Q 0.70710677, designed at the oversampled rate.
inline BiquadCoefficients decimatorCoefficients(double fs)
{
    const float w = static_cast<float>(2.0 * 3.14159265358979323846 * (0.45 * fs) / (2.0 * fs));
    const float alpha = 0.70710677f * std::sin(w);
    const float n = 1.0f / (1.0f + alpha);
    const float cw = std::cos(w);
    BiquadCoefficients c;
    c.b0 = 0.5f * (1.0f - cw) * n;
    c.b2 = c.b0;
    c.b1 = (1.0f - cw) * n;
    c.a1 = -2.0f * cw * n;
    c.a2 = (1.0f - alpha) * n;
    return c;
}

// Four cascaded direct-form-I sections for one channel.
struct Decimator {
    struct Section {
        float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    Section s[4];

    void reset() { *this = Decimator(); }

    float process(float x, const BiquadCoefficients& c)
    {
        for (Section& q : s) {
            const float y = c.b0 * (x + q.x2) + c.b1 * q.x1 - c.a1 * q.y1 - c.a2 * q.y2;
            q.x2 = q.x1;
            q.x1 = x;
            q.y2 = q.y1;
            q.y1 = y;
            x = y;
        }
        return x;
    }

    bool silent() const
    {
        for (const Section& q : s)
            if (q.x1 != 0.0f || q.x2 != 0.0f || q.y1 != 0.0f || q.y2 != 0.0f)
                return false;
        return true;
    }
};

// The left and right cascades side by side, one per SIMD lane; each lane computes
// exactly what Decimator::process computes for its channel. A section's previous inputs
// are the previous outputs of the section before it, so the cascade keeps only the
// first section's inputs and every section's outputs: ten registers, which a run of
// frames keeps in registers from start to end.
struct StereoDecimator {
#if defined(__SSE__) || defined(_M_X64)
    __m128 in1, in2;          // the first section's previous two inputs
    __m128 out1[4], out2[4];  // each section's previous two outputs

    StereoDecimator() { reset(); }

    void reset()
    {
        in1 = in2 = _mm_setzero_ps();
        for (int i = 0; i < 4; ++i)
            out1[i] = out2[i] = _mm_setzero_ps();
    }

    // Runs the oversampled pairs l[2j], l[2j + 1] (and r) through the cascades and keeps
    // the second result of each pair: `frames` output frames.
    void processRun(const float* l, const float* r, int frames, const BiquadCoefficients& c, float* left,
                    float* right)
    {
        const __m128 b0 = _mm_set1_ps(c.b0), b1 = _mm_set1_ps(c.b1);
        const __m128 a1 = _mm_set1_ps(c.a1), a2 = _mm_set1_ps(c.a2);
        __m128 x1 = in1, x2 = in2;
        __m128 y1a = out1[0], y2a = out2[0], y1b = out1[1], y2b = out2[1];
        __m128 y1c = out1[2], y2c = out2[2], y1d = out1[3], y2d = out2[3];
        auto section = [&](__m128 x, __m128 px1, __m128 px2, __m128& y1, __m128& y2) {
            __m128 y = _mm_mul_ps(b0, _mm_add_ps(x, px2));
            y = _mm_add_ps(y, _mm_mul_ps(b1, px1));
            y = _mm_sub_ps(y, _mm_mul_ps(a1, y1));
            y = _mm_sub_ps(y, _mm_mul_ps(a2, y2));
            y2 = y1;
            y1 = y;
            return y;
        };
        auto step = [&](int i) {
            const __m128 x = _mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i));
            const __m128 pa1 = y1a, pa2 = y2a, pb1 = y1b, pb2 = y2b, pc1 = y1c, pc2 = y2c;
            __m128 y = section(x, x1, x2, y1a, y2a);
            x2 = x1;
            x1 = x;
            y = section(y, pa1, pa2, y1b, y2b);
            y = section(y, pb1, pb2, y1c, y2c);
            return section(y, pc1, pc2, y1d, y2d);
        };
        for (int j = 0; j < frames; ++j) {
            step(2 * j);
            const __m128 y = step(2 * j + 1);
            _mm_store_ss(left + j, y);
            _mm_store_ss(right + j, _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
        }
        in1 = x1;
        in2 = x2;
        out1[0] = y1a, out2[0] = y2a, out1[1] = y1b, out2[1] = y2b;
        out1[2] = y1c, out2[2] = y2c, out1[3] = y1d, out2[3] = y2d;
    }

    bool silent() const
    {
        __m128 any = _mm_or_ps(in1, in2);
        for (int i = 0; i < 4; ++i)
            any = _mm_or_ps(any, _mm_or_ps(out1[i], out2[i]));
        // Negative zero counts as silence too.
        any = _mm_andnot_ps(_mm_set1_ps(-0.0f), any);
        return _mm_movemask_ps(_mm_cmpneq_ps(any, _mm_setzero_ps())) == 0;
    }
#else
    Decimator l, r;

    void reset() { l.reset(); r.reset(); }
    void processRun(const float* lin, const float* rin, int frames, const BiquadCoefficients& c, float* left,
                    float* right)
    {
        for (int j = 0; j < frames; ++j) {
            l.process(lin[2 * j], c);
            r.process(rin[2 * j], c);
            left[j] = l.process(lin[2 * j + 1], c);
            right[j] = r.process(rin[2 * j + 1], c);
        }
    }
    bool silent() const { return l.silent() && r.silent(); }
#endif
};

// What leaves the instrument, after decimation. The output clip turns a lopsided
// waveform into an offset that follows the note; where that offset grows past the
// threshold the excess is taken away, so a sound with less of it stays as it is. Then a
// soft ceiling from -0.9 dBFS up keeps every sample (and nearly every peak between
// samples) at or below 0 dBFS, where the decimation filter's overshoot went past it.
struct OutputGuard {
    static constexpr float kKnee = 0.9f;            // -0.92 dBFS
    static constexpr double kDcThreshold = 0.0015;  // -56.5 dBFS
    static constexpr double kDcCorner = 6.0;        // Hz, each of the four poles

    // Four one-pole low-passes in a row: a 14 Hz sub passes them at -32 dB, and an offset
    // comes through in about 0.1 s.
    double dc[2][4] = {};

    void reset() { *this = OutputGuard(); }

    static double coefficient(double fs) { return 1.0 - std::exp(-2.0 * 3.14159265358979323846 * kDcCorner / fs); }

    static float ceiling(float x)
    {
        const float a = std::fabs(x);
        if (a <= kKnee)
            return x;
        if (!(a < 3.0e38f))  // NaN or infinite: nothing a speaker should get
            return a == a ? std::copysign(1.0f, x) : 0.0f;
        const float d = 1.0f - kKnee;
        const float u = (a - kKnee) / d;
        return std::copysign(kKnee + d * (u / (1.0f + u)), x);
    }

    // The offset past the threshold taken away; the ceiling comes after.
    float removeOffset(int channel, float x, double c)
    {
        double* s = dc[channel];
        s[0] += (x - s[0]) * c;
        s[1] += (s[0] - s[1]) * c;
        s[2] += (s[1] - s[2]) * c;
        s[3] += (s[2] - s[3]) * c;
        const double e = s[3];
        if (e > kDcThreshold)
            return static_cast<float>(x - (e - kDcThreshold));
        if (e < -kDcThreshold)
            return static_cast<float>(x - (e + kDcThreshold));
        return x;
    }

    float process(int channel, float x, double c) { return ceiling(removeOffset(channel, x, c)); }

    void removeOffsets(float* left, float* right, uint32_t frames, double fs)
    {
        const double c = coefficient(fs);
        for (uint32_t j = 0; j < frames; ++j) {
            left[j] = removeOffset(0, left[j], c);
            right[j] = removeOffset(1, right[j], c);
        }
    }

    static void ceilings(float* left, float* right, uint32_t frames)
    {
        for (uint32_t j = 0; j < frames; ++j) {
            left[j] = ceiling(left[j]);
            right[j] = ceiling(right[j]);
        }
    }

    void processBlock(float* left, float* right, uint32_t frames, double fs)
    {
        removeOffsets(left, right, frames, fs);
        ceilings(left, right, frames);
    }
};

} // namespace z808
