#pragma once
// Elementwise float math for the audio path through glibc's vector math library (or,
// where there is none, four lanes of our own), at the width of the instruction set the
// chain runs with: four lanes (SSE), eight (AVX2) or
// sixteen (AVX-512). Within one width every caller (block passes and single values
// alike) goes through the same call, so a value never depends on whether it was
// computed in a batch. scalarReference() switches every width to the C library's
// scalar functions, for measuring how far the two differ and for comparing the
// instruction sets' builds with each other.
#include <atomic>
#include <cmath>

#include "engine/Isa.hpp"

#if defined(__x86_64__) && defined(__GLIBC__)
#include <immintrin.h>
#define Z808_HAVE_LIBMVEC 1
extern "C" {
__m128 _ZGVbN4v_sinf(__m128);
__m128 _ZGVbN4v_expf(__m128);
__m128 _ZGVbN4v_exp2f(__m128);
__m128 _ZGVbN4v_tanf(__m128);
__m128 _ZGVbN4v_tanhf(__m128);
Z808_TARGET_AVX2 __m256 _ZGVdN8v_sinf(__m256);
Z808_TARGET_AVX2 __m256 _ZGVdN8v_expf(__m256);
Z808_TARGET_AVX2 __m256 _ZGVdN8v_exp2f(__m256);
Z808_TARGET_AVX2 __m256 _ZGVdN8v_tanf(__m256);
Z808_TARGET_AVX2 __m256 _ZGVdN8v_tanhf(__m256);
Z808_TARGET_AVX512 __m512 _ZGVeN16v_sinf(__m512);
Z808_TARGET_AVX512 __m512 _ZGVeN16v_expf(__m512);
Z808_TARGET_AVX512 __m512 _ZGVeN16v_exp2f(__m512);
Z808_TARGET_AVX512 __m512 _ZGVeN16v_tanf(__m512);
Z808_TARGET_AVX512 __m512 _ZGVeN16v_tanhf(__m512);
}
#elif defined(__SSE2__)
// No vector math library (Windows, macOS): four lanes of our own, below.
#include <emmintrin.h>
#define Z808_HAVE_PORTABLE_LANES 1
#endif

namespace z808::vm {

inline std::atomic<bool>& scalarReference()
{
    static std::atomic<bool> flag{false};
    return flag;
}

enum class Fn { Sin, Exp, Exp2, Tan, Tanh };

inline float scalar(Fn f, float x)
{
    switch (f) {
    case Fn::Sin: return std::sin(x);
    case Fn::Exp: return std::exp(x);
    case Fn::Exp2: return std::exp2(x);
    case Fn::Tan: return std::tan(x);
    case Fn::Tanh: return std::tanh(x);
    }
    return x;
}

inline void scalarRun(Fn f, const float* in, float* out, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = scalar(f, in[i]);
}

#if Z808_HAVE_LIBMVEC
template <Fn F>
inline __m128 lanes4(__m128 x)
{
    if constexpr (F == Fn::Sin) return _ZGVbN4v_sinf(x);
    else if constexpr (F == Fn::Exp) return _ZGVbN4v_expf(x);
    else if constexpr (F == Fn::Exp2) return _ZGVbN4v_exp2f(x);
    else if constexpr (F == Fn::Tan) return _ZGVbN4v_tanf(x);
    else return _ZGVbN4v_tanhf(x);
}

template <Fn F>
Z808_TARGET_AVX2 inline __m256 lanes8(__m256 x)
{
    if constexpr (F == Fn::Sin) return _ZGVdN8v_sinf(x);
    else if constexpr (F == Fn::Exp) return _ZGVdN8v_expf(x);
    else if constexpr (F == Fn::Exp2) return _ZGVdN8v_exp2f(x);
    else if constexpr (F == Fn::Tan) return _ZGVdN8v_tanf(x);
    else return _ZGVdN8v_tanhf(x);
}

template <Fn F>
Z808_TARGET_AVX512 inline __m512 lanes16(__m512 x)
{
    if constexpr (F == Fn::Sin) return _ZGVeN16v_sinf(x);
    else if constexpr (F == Fn::Exp) return _ZGVeN16v_expf(x);
    else if constexpr (F == Fn::Exp2) return _ZGVeN16v_exp2f(x);
    else if constexpr (F == Fn::Tan) return _ZGVeN16v_tanf(x);
    else return _ZGVeN16v_tanhf(x);
}
#endif

#if Z808_HAVE_PORTABLE_LANES
// Four lanes in plain SSE2, for systems whose C library has no vector math: the
// classic single-precision forms (range reduction in two or three parts, then short
// polynomials), within a few units in the last place of the C library's results over
// the ranges the engine uses, and many times faster than calling it lane by lane.
namespace portable {

inline __m128 select(__m128 mask, __m128 a, __m128 b)
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

inline __m128 signOf(__m128 x)
{
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(int(0x80000000u))));
}

inline __m128 absOf(__m128 x)
{
    return _mm_and_ps(x, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF)));
}

// 2^n for whole numbers n in -126..127.
inline __m128 pow2i(__m128i n)
{
    return _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(127)), 23));
}

// e^r for |r| <= ln 2 / 2.
inline __m128 expReduced(__m128 r)
{
    __m128 y = _mm_set1_ps(1.9875691500e-4f);
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.3981999507e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(8.3334519073e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(4.1665795894e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(1.6666665459e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, r), _mm_set1_ps(5.0000001201e-1f));
    y = _mm_mul_ps(y, _mm_mul_ps(r, r));
    return _mm_add_ps(_mm_add_ps(y, r), _mm_set1_ps(1.0f));
}

inline __m128 exp(__m128 x)
{
    // Below about -87.3 the result is 0 (the engine flushes subnormals anyway).
    const __m128 tooSmall = _mm_cmplt_ps(x, _mm_set1_ps(-87.33654f));
    x = _mm_min_ps(x, _mm_set1_ps(88.37626f));
    x = _mm_max_ps(x, _mm_set1_ps(-87.33654f));
    const __m128i n = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(1.44269504088896341f)));
    const __m128 nf = _mm_cvtepi32_ps(n);
    // x - n ln 2, with ln 2 in two parts so the first product is exact.
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(nf, _mm_set1_ps(0.693359375f)));
    r = _mm_sub_ps(r, _mm_mul_ps(nf, _mm_set1_ps(-2.12194440e-4f)));
    // 2^n in two halves, so n = 128 at the top of the range does not overflow.
    const __m128i half = _mm_srai_epi32(n, 1);
    __m128 y = _mm_mul_ps(_mm_mul_ps(expReduced(r), pow2i(half)), pow2i(_mm_sub_epi32(n, half)));
    return _mm_andnot_ps(tooSmall, y);
}

inline __m128 exp2(__m128 x)
{
    const __m128 tooSmall = _mm_cmplt_ps(x, _mm_set1_ps(-126.0f));
    x = _mm_min_ps(x, _mm_set1_ps(127.999f));
    x = _mm_max_ps(x, _mm_set1_ps(-126.0f));
    const __m128i n = _mm_cvtps_epi32(x);
    const __m128 f = _mm_sub_ps(x, _mm_cvtepi32_ps(n));  // exact, |f| <= 1/2
    const __m128i half = _mm_srai_epi32(n, 1);
    const __m128 e = expReduced(_mm_mul_ps(f, _mm_set1_ps(0.693147180559945309f)));
    const __m128 y = _mm_mul_ps(_mm_mul_ps(e, pow2i(half)), pow2i(_mm_sub_epi32(n, half)));
    return _mm_andnot_ps(tooSmall, y);
}

// x less the nearest multiple j of pi/2 (three parts, the first two products exact);
// j comes back for the quadrant.
inline __m128 reduceHalfPi(__m128 x, __m128i& j)
{
    j = _mm_cvtps_epi32(_mm_mul_ps(x, _mm_set1_ps(0.636619772367581343f)));
    const __m128 jf = _mm_cvtepi32_ps(j);
    __m128 r = _mm_sub_ps(x, _mm_mul_ps(jf, _mm_set1_ps(1.5703125f)));
    r = _mm_sub_ps(r, _mm_mul_ps(jf, _mm_set1_ps(4.837512969970703125e-4f)));
    return _mm_sub_ps(r, _mm_mul_ps(jf, _mm_set1_ps(7.54978995489188216e-8f)));
}

// sin and cos of |r| <= pi/4.
inline __m128 sinReduced(__m128 r)
{
    const __m128 z = _mm_mul_ps(r, r);
    __m128 y = _mm_set1_ps(-1.9515295891e-4f);
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_set1_ps(8.3321608736e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_set1_ps(-1.6666654611e-1f));
    return _mm_add_ps(_mm_mul_ps(_mm_mul_ps(y, z), r), r);
}

inline __m128 cosReduced(__m128 r)
{
    const __m128 z = _mm_mul_ps(r, r);
    __m128 y = _mm_set1_ps(2.443315711809948e-5f);
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_set1_ps(-1.388731625493765e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_set1_ps(4.166664568298827e-2f));
    y = _mm_mul_ps(_mm_mul_ps(y, z), z);
    y = _mm_sub_ps(y, _mm_mul_ps(z, _mm_set1_ps(0.5f)));
    return _mm_add_ps(y, _mm_set1_ps(1.0f));
}

inline __m128 sin(__m128 x)
{
    __m128i j;
    const __m128 r = reduceHalfPi(x, j);
    const __m128 useCos = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(j, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    const __m128 y = select(useCos, cosReduced(r), sinReduced(r));
    // Quadrants 2 and 3 are the negatives of 0 and 1.
    const __m128 flip = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(j, _mm_set1_epi32(2)), 30));
    return _mm_xor_ps(y, flip);
}

inline __m128 tan(__m128 x)
{
    __m128i j;
    const __m128 r = reduceHalfPi(x, j);
    const __m128 z = _mm_mul_ps(r, r);
    __m128 y = _mm_set1_ps(9.38540185543e-3f);
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_set1_ps(3.11992232697e-3f));
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_set1_ps(2.44301354525e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_set1_ps(5.34112807005e-2f));
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_set1_ps(1.33387994085e-1f));
    y = _mm_add_ps(_mm_mul_ps(y, z), _mm_set1_ps(3.33331568548e-1f));
    y = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(y, z), r), r);
    // Odd quadrants: tan(r + pi/2) = -1 / tan(r).
    const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(j, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    return select(odd, _mm_div_ps(_mm_set1_ps(-1.0f), y), y);
}

inline __m128 tanh(__m128 x)
{
    const __m128 a = absOf(x);
    // Small values: an odd polynomial; larger ones: 1 - 2 / (e^2|x| + 1), which is 1
    // in single precision beyond 9.
    const __m128 z = _mm_mul_ps(x, x);
    __m128 p = _mm_set1_ps(-5.70498872745e-3f);
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(2.06390887954e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(-5.37397155531e-2f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.33314422036e-1f));
    p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(-3.33332819422e-1f));
    p = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(p, z), x), x);
    const __m128 e = exp(_mm_mul_ps(_mm_min_ps(a, _mm_set1_ps(9.0f)), _mm_set1_ps(2.0f)));
    __m128 big = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_div_ps(_mm_set1_ps(2.0f), _mm_add_ps(e, _mm_set1_ps(1.0f))));
    big = _mm_or_ps(big, signOf(x));
    return select(_mm_cmpgt_ps(a, _mm_set1_ps(0.625f)), big, p);
}

} // namespace portable

template <Fn F>
inline __m128 lanes4(__m128 x)
{
    if constexpr (F == Fn::Sin) return portable::sin(x);
    else if constexpr (F == Fn::Exp) return portable::exp(x);
    else if constexpr (F == Fn::Exp2) return portable::exp2(x);
    else if constexpr (F == Fn::Tan) return portable::tan(x);
    else return portable::tanh(x);
}
#endif

// out[i] = f(in[i]) for i < n, four lanes at a time; in and out may be the same array.
template <Fn F>
inline void apply(const float* in, float* out, int n)
{
#if Z808_HAVE_LIBMVEC || Z808_HAVE_PORTABLE_LANES
    if (!scalarReference().load(std::memory_order_relaxed)) {
        int i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, lanes4<F>(_mm_loadu_ps(in + i)));
        if (i < n) {
            alignas(16) float tmp[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = 0; i + k < n; ++k)
                tmp[k] = in[i + k];
            _mm_store_ps(tmp, lanes4<F>(_mm_load_ps(tmp)));
            for (int k = 0; i + k < n; ++k)
                out[i + k] = tmp[k];
        }
        return;
    }
#endif
    scalarRun(F, in, out, n);
}

#if Z808_HAVE_LIBMVEC
// The same at eight lanes.
template <Fn F>
Z808_TARGET_AVX2 inline void apply8(const float* in, float* out, int n)
{
    if (scalarReference().load(std::memory_order_relaxed)) {
        scalarRun(F, in, out, n);
        return;
    }
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, lanes8<F>(_mm256_loadu_ps(in + i)));
    if (i < n) {
        alignas(32) float tmp[8] = {};
        for (int k = 0; i + k < n; ++k)
            tmp[k] = in[i + k];
        _mm256_store_ps(tmp, lanes8<F>(_mm256_load_ps(tmp)));
        for (int k = 0; i + k < n; ++k)
            out[i + k] = tmp[k];
    }
}

// The same at sixteen lanes; the last part goes through a masked load and store.
template <Fn F>
Z808_TARGET_AVX512 inline void apply16(const float* in, float* out, int n)
{
    if (scalarReference().load(std::memory_order_relaxed)) {
        scalarRun(F, in, out, n);
        return;
    }
    int i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(out + i, lanes16<F>(_mm512_loadu_ps(in + i)));
    if (i < n) {
        const __mmask16 m = static_cast<__mmask16>((1u << (n - i)) - 1u);
        _mm512_mask_storeu_ps(out + i, m, lanes16<F>(_mm512_maskz_loadu_ps(m, in + i)));
    }
}
#endif

// The library at the width of each instruction set, for code written once for all three.
struct Sse2 {
    static constexpr Isa isa = Isa::Sse2;
    template <Fn F>
    static void apply(const float* in, float* out, int n)
    {
        vm::apply<F>(in, out, n);
    }
};

#if Z808_HAVE_LIBMVEC
struct Avx2 {
    static constexpr Isa isa = Isa::Avx2;
    template <Fn F>
    Z808_TARGET_AVX2 static void apply(const float* in, float* out, int n)
    {
        apply8<F>(in, out, n);
    }
};

struct Avx512 {
    static constexpr Isa isa = Isa::Avx512;
    template <Fn F>
    Z808_TARGET_AVX512 static void apply(const float* in, float* out, int n)
    {
        apply16<F>(in, out, n);
    }
};
#endif

// One value through the width's own padded call.
template <class V, Fn F>
inline float one(float x)
{
    V::template apply<F>(&x, &x, 1);
    return x;
}

inline float sin(float x) { return one<Sse2, Fn::Sin>(x); }
inline float exp(float x) { return one<Sse2, Fn::Exp>(x); }
inline float exp2(float x) { return one<Sse2, Fn::Exp2>(x); }
inline float tan(float x) { return one<Sse2, Fn::Tan>(x); }
inline float tanh(float x) { return one<Sse2, Fn::Tanh>(x); }

} // namespace z808::vm
