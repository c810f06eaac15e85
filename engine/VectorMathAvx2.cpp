// Eight lanes of the engine's own vector maths (engine/PortableMath.hpp), for systems
// whose C library has none. This file alone is compiled for AVX2; the chain calls it
// only from its AVX2 build, on processors that have it.
#include <immintrin.h>

#include "engine/PortableMath.hpp"

namespace z808::vm {

namespace {

struct Avx2Ops {
    using F = __m256;
    using I = __m256i;
    static F set(float v) { return _mm256_set1_ps(v); }
    static I seti(int v) { return _mm256_set1_epi32(v); }
    static F add(F a, F b) { return _mm256_add_ps(a, b); }
    static F sub(F a, F b) { return _mm256_sub_ps(a, b); }
    static F mul(F a, F b) { return _mm256_mul_ps(a, b); }
    static F div(F a, F b) { return _mm256_div_ps(a, b); }
    static F min(F a, F b) { return _mm256_min_ps(a, b); }
    static F max(F a, F b) { return _mm256_max_ps(a, b); }
    static F bitAnd(F a, F b) { return _mm256_and_ps(a, b); }
    static F bitOr(F a, F b) { return _mm256_or_ps(a, b); }
    static F bitXor(F a, F b) { return _mm256_xor_ps(a, b); }
    static F andNot(F a, F b) { return _mm256_andnot_ps(a, b); }
    static F less(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_LT_OS); }
    static F greater(F a, F b) { return _mm256_cmp_ps(a, b, _CMP_GT_OS); }
    static I round(F a) { return _mm256_cvtps_epi32(a); }
    static F toFloat(I a) { return _mm256_cvtepi32_ps(a); }
    static F asFloat(I a) { return _mm256_castsi256_ps(a); }
    static I addi(I a, I b) { return _mm256_add_epi32(a, b); }
    static I subi(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I andi(I a, I b) { return _mm256_and_si256(a, b); }
    static I equal(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    template <int n> static I shiftLeft(I a) { return _mm256_slli_epi32(a, n); }
    template <int n> static I shiftRight(I a) { return _mm256_srai_epi32(a, n); }
};

} // namespace

__m256 portableSin8(__m256 x) { return portable::sin<Avx2Ops>(x); }
__m256 portableExp8(__m256 x) { return portable::exp<Avx2Ops>(x); }
__m256 portableExp2_8(__m256 x) { return portable::exp2<Avx2Ops>(x); }
__m256 portableTan8(__m256 x) { return portable::tan<Avx2Ops>(x); }
__m256 portableTanh8(__m256 x) { return portable::tanh<Avx2Ops>(x); }

} // namespace z808::vm
