#pragma once
// The instruction sets the chain is built for. The engine is compiled for plain x86-64
// (SSE2); the chain's render is compiled twice more, for AVX2 and for AVX-512, and the
// best one the processor and the system support is picked at run time. Only the
// functions marked with these attributes use the wider instructions; everything they
// inline is compiled for them too, while every out-of-line copy stays plain x86-64.
#include <atomic>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define Z808_HAVE_ISA_DISPATCH 1
#define Z808_TARGET_AVX2 __attribute__((target("avx2")))
#define Z808_TARGET_AVX512 __attribute__((target("avx2,avx512f,avx512vl,avx512dq,avx512bw")))
#else
#define Z808_TARGET_AVX2
#define Z808_TARGET_AVX512
#endif

namespace z808 {

enum class Isa { Sse2, Avx2, Avx512 };

const char* isaName(Isa isa);
// The instruction set named `name` ("sse2", "avx2" or "avx-512", in any case); false
// for any other name.
bool isaFromName(const char* name, Isa& isa);
bool isaAvailable(Isa isa);
Isa bestIsa();

// The instruction set the chain renders with: the best available, unless a test or a
// benchmark picks another with useIsa() (which refuses one the machine lacks).
Isa chainIsa();
bool useIsa(Isa isa);

} // namespace z808
