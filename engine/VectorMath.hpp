#pragma once
// Elementwise float math for the audio path, four lanes at a time through glibc's
// vector math library. Every caller (block passes and single values alike) goes
// through these, so a value never depends on whether it was computed in a batch.
// scalarReference() switches to the C library's scalar functions, for measuring
// how far the two differ.
#include <atomic>
#include <cmath>

#if defined(__x86_64__) && defined(__GLIBC__)
#include <xmmintrin.h>
#define Z808_HAVE_LIBMVEC 1
extern "C" {
__m128 _ZGVbN4v_sinf(__m128);
__m128 _ZGVbN4v_expf(__m128);
__m128 _ZGVbN4v_exp2f(__m128);
__m128 _ZGVbN4v_tanf(__m128);
__m128 _ZGVbN4v_tanhf(__m128);
}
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

#if Z808_HAVE_LIBMVEC
template <Fn F>
inline __m128 lanes(__m128 x)
{
    if constexpr (F == Fn::Sin) return _ZGVbN4v_sinf(x);
    else if constexpr (F == Fn::Exp) return _ZGVbN4v_expf(x);
    else if constexpr (F == Fn::Exp2) return _ZGVbN4v_exp2f(x);
    else if constexpr (F == Fn::Tan) return _ZGVbN4v_tanf(x);
    else return _ZGVbN4v_tanhf(x);
}
#endif

// out[i] = f(in[i]) for i < n; in and out may be the same array.
template <Fn F>
inline void apply(const float* in, float* out, int n)
{
#if Z808_HAVE_LIBMVEC
    if (!scalarReference().load(std::memory_order_relaxed)) {
        int i = 0;
        for (; i + 4 <= n; i += 4)
            _mm_storeu_ps(out + i, lanes<F>(_mm_loadu_ps(in + i)));
        if (i < n) {
            alignas(16) float tmp[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int k = 0; i + k < n; ++k)
                tmp[k] = in[i + k];
            _mm_store_ps(tmp, lanes<F>(_mm_load_ps(tmp)));
            for (int k = 0; i + k < n; ++k)
                out[i + k] = tmp[k];
        }
        return;
    }
#endif
    for (int i = 0; i < n; ++i)
        out[i] = scalar(F, in[i]);
}

template <Fn F>
inline float one(float x)
{
    apply<F>(&x, &x, 1);
    return x;
}

inline float sin(float x) { return one<Fn::Sin>(x); }
inline float exp(float x) { return one<Fn::Exp>(x); }
inline float exp2(float x) { return one<Fn::Exp2>(x); }
inline float tan(float x) { return one<Fn::Tan>(x); }
inline float tanh(float x) { return one<Fn::Tanh>(x); }

} // namespace z808::vm
