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

} // namespace z808
