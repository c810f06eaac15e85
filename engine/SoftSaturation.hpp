#pragma once
// x / sqrt(1 + x^2) through the hardware reciprocal-square-root estimate and one
// Newton-Raphson step; shared by the drive stage and the output clip.
#include <cmath>
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace z808 {

inline float rsqrtEstimate(float v)
{
#if defined(__SSE__) || defined(_M_X64)
    return _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(v)));
#else
    return 1.0f / std::sqrt(v);
#endif
}

inline float rsqrtRefined(float v)
{
    const float r = rsqrtEstimate(v);
    return r * (1.5f - 0.5f * v * r * r);
}

inline float softSaturate(float x)
{
    return x * rsqrtRefined(1.0f + x * x);
}

// x[i] * gain[i] through softSaturate, times scale[i] (null: 1), for a run of values,
// four at a time where SSE is there. The packed estimate is the same per lane as the
// single one, and every other step is the same operation in the same order, so each
// result equals the one-at-a-time form.
inline void softSaturateRun(float* x, const float* gain, const float* scale, int n)
{
    int i = 0;
#if defined(__SSE__) || defined(_M_X64)
    const __m128 one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f), threeHalves = _mm_set1_ps(1.5f);
    for (; i + 4 <= n; i += 4) {
        const __m128 v = _mm_mul_ps(_mm_loadu_ps(x + i), _mm_loadu_ps(gain + i));
        const __m128 t = _mm_add_ps(one, _mm_mul_ps(v, v));
        const __m128 r = _mm_rsqrt_ps(t);
        const __m128 nr = _mm_mul_ps(r, _mm_sub_ps(threeHalves, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, t), r), r)));
        __m128 y = _mm_mul_ps(v, nr);
        if (scale != nullptr)
            y = _mm_mul_ps(y, _mm_loadu_ps(scale + i));
        _mm_storeu_ps(x + i, y);
    }
#endif
    for (; i < n; ++i) {
        const float y = softSaturate(x[i] * gain[i]);
        x[i] = scale != nullptr ? y * scale[i] : y;
    }
}

} // namespace z808
