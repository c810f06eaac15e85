#pragma once
// Flush-to-zero and denormals-are-zero for the scope of a render, restored afterwards,
// so the engine behaves the same under every host.
#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace z808 {

class DenormalGuard {
public:
#if defined(__SSE__) || defined(_M_X64)
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040u); }
    ~DenormalGuard() { _mm_setcsr(saved); }

private:
    unsigned int saved;
#else
    DenormalGuard() {}
#endif
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};

} // namespace z808
