#include "engine/Isa.hpp"

#include <strings.h>
#include <initializer_list>

namespace z808 {

namespace {

// Chosen when the program (or plugin) is loaded, so that the audio thread never runs
// the first-use initialisation of a local static, with its guard.
std::atomic<Isa> selected{bestIsa()};

} // namespace

const char* isaName(Isa isa)
{
    switch (isa) {
    case Isa::Sse2: return "SSE2";
    case Isa::Avx2: return "AVX2";
    case Isa::Avx512: return "AVX-512";
    }
    return "?";
}

bool isaFromName(const char* name, Isa& isa)
{
    for (Isa candidate : {Isa::Sse2, Isa::Avx2, Isa::Avx512}) {
        if (name != nullptr && strcasecmp(name, isaName(candidate)) == 0) {
            isa = candidate;
            return true;
        }
    }
    return false;
}

bool isaAvailable(Isa isa)
{
#if Z808_HAVE_ISA_DISPATCH
    // The compiler's run-time check also asks whether the system saves the wide registers.
    __builtin_cpu_init();
    switch (isa) {
    case Isa::Sse2: return true;
    case Isa::Avx2: return __builtin_cpu_supports("avx2");
    case Isa::Avx512:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f")
            && __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq")
            && __builtin_cpu_supports("avx512bw");
    }
    return false;
#else
    return isa == Isa::Sse2;
#endif
}

Isa bestIsa()
{
    if (isaAvailable(Isa::Avx512))
        return Isa::Avx512;
    return isaAvailable(Isa::Avx2) ? Isa::Avx2 : Isa::Sse2;
}

Isa chainIsa()
{
    return selected.load(std::memory_order_relaxed);
}

bool useIsa(Isa isa)
{
    if (!isaAvailable(isa))
        return false;
    selected.store(isa, std::memory_order_relaxed);
    return true;
}

} // namespace z808
