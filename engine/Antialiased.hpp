#pragma once
// The chain's curves in band-limited form, for the `high` quality: each step yields the
// curve's mean over the straight line from the previous input to this one (the
// difference of its antiderivative over the difference of the inputs) instead of its
// value at this input. The mean smooths the corners and steps that the curves put in
// the signal, whose harmonics would otherwise run on past half the rate and fold back
// as tones that are not the note's. It delays by half a step, so a stage mixes it with
// the mean of its dry input, as the curve y = x would give.
#include <cmath>
#include <cstdint>

namespace z808 {

// x / sqrt(1 + x^2) between a and b, given sa = sqrt(1 + a^2) and sb = sqrt(1 + b^2):
// (sb - sa) / (b - a) = (a + b) / (sa + sb), without the cancellation of the first form.
inline float softSaturationMean(float a, float b, float sa, float sb)
{
    return (a + b) / (sa + sb);
}

// log cosh x - |x| = log(1 + u) - log 2 with u = e^(-2|x|), through
// log(1 + u) = 2 atanh(u / (2 + u)), a fast series for 0 < u <= 1.
inline float logCoshExcess(float u)
{
    const float s = u / (2.0f + u);
    const float s2 = s * s;
    float p = 1.0f / 15.0f;
    p = p * s2 + 1.0f / 13.0f;
    p = p * s2 + 1.0f / 11.0f;
    p = p * s2 + 1.0f / 9.0f;
    p = p * s2 + 1.0f / 7.0f;
    p = p * s2 + 1.0f / 5.0f;
    p = p * s2 + 1.0f / 3.0f;
    p = p * s2 + 1.0f;
    return 2.0f * s * p - 0.69314718f;
}

// tanh from u = e^(-2|x|): (1 - u) / (1 + u) with the sign of x.
inline float tanhOf(float x, float u)
{
    return std::copysign((1.0f - u) / (1.0f + u), x);
}

// tanh between a[i] and b[i] for a run: (log cosh b - log cosh a) / (b - a), from
// ua = e^(-2|a|) and ub = e^(-2|b|). Inputs this close take the mean of tanh at both
// ends instead, where the difference would be mostly rounding (the two differ by less
// than 1e-5 there). Written without branches, so that the compiler works on several
// steps at once.
inline void tanhMeans(const float* a, const float* b, const float* ua, const float* ub, float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        const float d = b[i] - a[i];
        const float close = static_cast<float>(std::fabs(d) < 0.01f);  // 1 or 0
        const float full = ((std::fabs(b[i]) - std::fabs(a[i])) + (logCoshExcess(ub[i]) - logCoshExcess(ua[i])))
            / (d + close * (1.0f - d));
        const float ends = 0.5f * (tanhOf(a[i], ua[i]) + tanhOf(b[i], ub[i]));
        out[i] = ends * close + full * (1.0f - close);
    }
}

// v + 1 brought into -2..2 by whole periods of 4: the nearest multiple goes through
// the 1.5 x 2^52 rounding trick, plain arithmetic for |v| < 2^50 (beyond, the fold of
// such a signal is noise in any case).
inline double foldPhase(double v)
{
    constexpr double kRound = 6755399441055744.0;
    const double t = v + 1.0;
    const double periods = (t * 0.25 + kRound) - kRound;
    return t - 4.0 * periods;
}

// The wavefolder's curve over v (v = gain x input): a triangle of period 4 through 0,
// 1 at v = 1 and -1 at v = -1, the same as wavefold's; |u| - 1 over u = foldPhase(v).
inline double foldTriangle(double v)
{
    return std::fabs(foldPhase(v)) - 1.0;
}

// Its antiderivative, 0 at v = 0: periodic, since the triangle's mean is 0.
inline double foldTriangleIntegral(double v)
{
    const double u = foldPhase(v);
    return 0.5 * u * std::fabs(u) - u + 0.5;
}

// The triangle between a[i] and b[i] for a run, in double: the antiderivative is
// periodic, so its rounding does not shrink with the step. Written without branches,
// so that the compiler works on several steps at once.
inline void foldMeans(const float* a, const float* b, float* out, int n)
{
    for (int i = 0; i < n; ++i) {
        const double va = a[i], vb = b[i];
        const double d = vb - va;
        const double close = static_cast<float>(std::fabs(b[i] - a[i]) < 1e-6f);  // 1 or 0
        const double full = (foldTriangleIntegral(vb) - foldTriangleIntegral(va)) / (d + close * (1.0 - d));
        const double mid = foldTriangle(0.5 * (va + vb));
        out[i] = static_cast<float>(mid * close + full * (1.0 - close));
    }
}

} // namespace z808
