#pragma once
// Post-distortion effects: punch, crush, fold, fuzz.
#include <cmath>
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif
#include <cstdint>

#include "engine/VectorMath.hpp"

namespace z808 {

struct FollowerCoefficients {
    double fastAttack, fastRelease, slowAttack, slowRelease;
};

// Transient shaper: boosts the onset relative to the slow level.
struct Punch {
    double envFast = 0.0;
    double envSlow = 0.0;
    float meter = 0.0f;

    float process(float z, const FollowerCoefficients& c, float amount) { return z * gain(z, c, amount); }

    // Follows z and returns the factor for this step (1 while Punch rests).
    float gain(float z, const FollowerCoefficients& c, float amount)
    {
        const double a = std::fabs(static_cast<double>(z));
        const double cf = envFast < a ? c.fastAttack : c.fastRelease;
        const double cs = envSlow < a ? c.slowAttack : c.slowRelease;
        envFast += (a - envFast) * cf;
        envSlow += (a - envSlow) * cs;
        const double over = envFast - envSlow;
        const float transient = static_cast<float>(over > 0.0 ? over : 0.0);
        if (transient > meter)
            meter = transient;
        else
            meter = static_cast<float>(meter * 0.9995);
        if (amount > 1e-4f && envSlow > 1e-5) {
            const float ratio = static_cast<float>(transient / envSlow);
            return 1.0f + ratio * 2.4f * amount;
        }
        return 1.0f;
    }
};

// Rounds to the nearest integer, halves away from zero; large values are integers already.
inline float roundHalfAway(float q)
{
    const float m = std::fabs(q);
    if (m < 8388608.0f)
        return std::copysign(static_cast<float>(static_cast<int32_t>(m + 0.49999997f)), q);
    return q;
}

// Sample-hold and bit crusher.
struct Crusher {
    int32_t counter = 0;
    float held = 0.0f;

    // stretch: steps per oversampled step, so that a faster rate holds a sample as long.
    float process(float z, float c, float levels, float invLevels, int32_t stretch = 1)
    {
        if (!(c > 1e-4f)) {
            counter = 0;
            held = z;
            return z;
        }
        ++counter;
        const int32_t hold = (static_cast<int32_t>(c * c * 63.0f) + 1) * stretch - 1;
        if (counter > hold) {
            held = z;
            counter = 0;
        }
        const float q = roundHalfAway(held * levels);
        return z + (q * invLevels - z) * c;
    }
};

// fmod(t, 4) without the library call. t / 4 and its whole part times 4 are exact, and
// so is the difference (it is at most 4 and the two values are within a factor of two),
// so the result is fmod's whenever the whole part fits an int; only a zero may differ in
// sign, which the fold below treats alike.
inline float remainderOf4(float t)
{
    const float q = t * 0.25f;
    if (std::fabs(q) < 2147483648.0f)
        return t - 4.0f * static_cast<float>(static_cast<int32_t>(q));
    return std::fmod(t, 4.0f);
}

// Triangle wavefolder with gain 7f + 1.
inline float wavefold(float z, float f)
{
    if (!(f > 1e-4f))
        return z;
    float t = (7.0f * f + 1.0f) * z + 1.0f;
    t = remainderOf4(t);
    if (t < 0.0f)
        t += 4.0f;
    const float folded = 1.0f - std::fabs(t - 2.0f);
    return z + (folded - z) * f;
}

// The fold over a run of steps, four at a time where SSE2 is there, each result equal to
// wavefold(z[i], f[i]).
inline void wavefoldRun(float* z, const float* f, int n)
{
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f), four = _mm_set1_ps(4.0f);
    const __m128 seven = _mm_set1_ps(7.0f), quarter = _mm_set1_ps(0.25f), threshold = _mm_set1_ps(1e-4f);
    const __m128 intLimit = _mm_set1_ps(2147483648.0f), zero = _mm_setzero_ps();
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (; i + 4 <= n; i += 4) {
        const __m128 zv = _mm_loadu_ps(z + i), fv = _mm_loadu_ps(f + i);
        const __m128 on = _mm_cmpgt_ps(fv, threshold);
        if (_mm_movemask_ps(on) == 0)
            continue;
        __m128 t = _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(seven, fv), one), zv), one);
        const __m128 q = _mm_mul_ps(t, quarter);
        // A quotient beyond an int (or not a number) takes the library's way below.
        if (_mm_movemask_ps(_mm_cmplt_ps(_mm_and_ps(q, absMask), intLimit)) != 0xF) {
            for (int j = i; j < i + 4; ++j)
                z[j] = wavefold(z[j], f[j]);
            continue;
        }
        t = _mm_sub_ps(t, _mm_mul_ps(four, _mm_cvtepi32_ps(_mm_cvttps_epi32(q))));
        t = _mm_add_ps(t, _mm_and_ps(_mm_cmplt_ps(t, zero), four));
        const __m128 folded = _mm_sub_ps(one, _mm_and_ps(_mm_sub_ps(t, two), absMask));
        const __m128 y = _mm_add_ps(zv, _mm_mul_ps(_mm_sub_ps(folded, zv), fv));
        _mm_storeu_ps(z + i, _mm_or_ps(_mm_and_ps(on, y), _mm_andnot_ps(on, zv)));
    }
#endif
    for (; i < n; ++i)
        z[i] = wavefold(z[i], f[i]);
}

// Asymmetric fuzz: the even term saturates positive peaks first.
struct Fuzz {
    float lastAmount = -1.0f;
    float k = 1.0f;
    float tanhNorm = 1.0f;

    float process(float z, float u)
    {
        if (!(u > 1e-4f))
            return z;
        if (u != lastAmount) {
            lastAmount = u;
            k = 24.0f * u + 1.0f;
            tanhNorm = vm::tanh(1.45f * k);
        }
        const float y = vm::tanh((0.45f * u * z * z + z) * k) / tanhNorm;
        return z + (y - z) * u;
    }

    // The same curve over a run of n steps (n <= 128); `steady` means u[0] holds throughout.
    template <class V = vm::Sse2>
    static void processRun(float* z, const float* u, bool steady, int n)
    {
        float t[128], norm[128];
        if (steady && !(u[0] > 1e-4f))
            return;
        for (int i = 0; i < n; ++i) {
            const float k = 24.0f * u[i] + 1.0f;
            t[i] = (0.45f * u[i] * z[i] * z[i] + z[i]) * k;
            norm[i] = 1.45f * k;
        }
        V::template apply<vm::Fn::Tanh>(t, t, n);
        if (steady) {
            const float n0 = vm::one<V, vm::Fn::Tanh>(norm[0]);
            for (int i = 0; i < n; ++i)
                norm[i] = n0;
        } else {
            V::template apply<vm::Fn::Tanh>(norm, norm, n);
        }
        for (int i = 0; i < n; ++i)
            if (u[i] > 1e-4f)
                z[i] = z[i] + (t[i] / norm[i] - z[i]) * u[i];
    }
};

} // namespace z808
