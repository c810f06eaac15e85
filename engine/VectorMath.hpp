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
// No vector math library (Windows, macOS on Intel): lanes of our own, below.
#include <immintrin.h>
#include "engine/PortableMath.hpp"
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
// Four lanes in plain SSE2, through the same forms as the eight AVX2 lanes of
// VectorMathAvx2.cpp (engine/PortableMath.hpp), so both widths give the same bits.
struct Sse2Ops {
    using F = __m128;
    using I = __m128i;
    static F set(float v) { return _mm_set1_ps(v); }
    static I seti(int v) { return _mm_set1_epi32(v); }
    static F add(F a, F b) { return _mm_add_ps(a, b); }
    static F sub(F a, F b) { return _mm_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm_mul_ps(a, b); }
    static F div(F a, F b) { return _mm_div_ps(a, b); }
    static F min(F a, F b) { return _mm_min_ps(a, b); }
    static F max(F a, F b) { return _mm_max_ps(a, b); }
    static F bitAnd(F a, F b) { return _mm_and_ps(a, b); }
    static F bitOr(F a, F b) { return _mm_or_ps(a, b); }
    static F bitXor(F a, F b) { return _mm_xor_ps(a, b); }
    static F andNot(F a, F b) { return _mm_andnot_ps(a, b); }
    static F less(F a, F b) { return _mm_cmplt_ps(a, b); }
    static F greater(F a, F b) { return _mm_cmpgt_ps(a, b); }
    static I round(F a) { return _mm_cvtps_epi32(a); }
    static F toFloat(I a) { return _mm_cvtepi32_ps(a); }
    static F asFloat(I a) { return _mm_castsi128_ps(a); }
    static I addi(I a, I b) { return _mm_add_epi32(a, b); }
    static I subi(I a, I b) { return _mm_sub_epi32(a, b); }
    static I andi(I a, I b) { return _mm_and_si128(a, b); }
    static I equal(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    template <int n> static I shiftLeft(I a) { return _mm_slli_epi32(a, n); }
    template <int n> static I shiftRight(I a) { return _mm_srai_epi32(a, n); }
};

template <Fn F>
inline __m128 lanes4(__m128 x)
{
    if constexpr (F == Fn::Sin) return portable::sin<Sse2Ops>(x);
    else if constexpr (F == Fn::Exp) return portable::exp<Sse2Ops>(x);
    else if constexpr (F == Fn::Exp2) return portable::exp2<Sse2Ops>(x);
    else if constexpr (F == Fn::Tan) return portable::tan<Sse2Ops>(x);
    else return portable::tanh<Sse2Ops>(x);
}

#if Z808_HAVE_ISA_DISPATCH
// Eight lanes, compiled for AVX2 in a file of their own (VectorMathAvx2.cpp).
Z808_TARGET_AVX2 __m256 portableSin8(__m256 x);
Z808_TARGET_AVX2 __m256 portableExp8(__m256 x);
Z808_TARGET_AVX2 __m256 portableExp2_8(__m256 x);
Z808_TARGET_AVX2 __m256 portableTan8(__m256 x);
Z808_TARGET_AVX2 __m256 portableTanh8(__m256 x);

template <Fn F>
Z808_TARGET_AVX2 inline __m256 lanes8(__m256 x)
{
    if constexpr (F == Fn::Sin) return portableSin8(x);
    else if constexpr (F == Fn::Exp) return portableExp8(x);
    else if constexpr (F == Fn::Exp2) return portableExp2_8(x);
    else if constexpr (F == Fn::Tan) return portableTan8(x);
    else return portableTanh8(x);
}
#define Z808_HAVE_LANES8 1
#endif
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

#if Z808_HAVE_LIBMVEC || Z808_HAVE_LANES8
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
#endif

#if Z808_HAVE_LIBMVEC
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

#if Z808_HAVE_LIBMVEC || Z808_HAVE_LANES8
struct Avx2 {
    static constexpr Isa isa = Isa::Avx2;
    template <Fn F>
    Z808_TARGET_AVX2 static void apply(const float* in, float* out, int n)
    {
        apply8<F>(in, out, n);
    }
};
#endif

#if Z808_HAVE_LIBMVEC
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
