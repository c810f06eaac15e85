/*
 * Picks the build of the chain that renders each run, first by quality and then by chainIsa().
 * Control passes from render() to one of six thin members, which hand their arguments unchanged to
 * renderWith or renderHighWith in the header. All of them work on the same voices, stages and Haas
 * ring, so sounding notes carry on across a change of quality.
 */
#include "engine/Chain.hpp"

namespace z808 {

// Takes 1 to 64 frames: 64 make 128 oversampled steps, which fill the kRunSteps arrays, and the
// high path reads in[count - 1], so it needs at least one step.
void Chain::render(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames, float* left,
                   float* right)
{
    // Each quality starts from a clean slate of its own when it takes over.
    if (b.high != wasHigh) {
        // Set before rendering because atRest() counts the high filters only while this is true.
        // The standard path never drains them, so counting their leftovers would keep the chain
        // from resting.
        wasHigh = b.high;
        if (b.high)
            high = HighStages();
        else
            decimator.reset();
    }
    if (b.high) {
#if Z808_HAVE_ISA_DISPATCH && Z808_HAVE_LIBMVEC
        switch (chainIsa()) {
        case Isa::Avx512: renderHighAvx512(s, b, pitchBend, frames, left, right); return;
        case Isa::Avx2: renderHighAvx2(s, b, pitchBend, frames, left, right); return;
        // Leaves the switch for the shared SSE2 call below, which also serves builds without
        // dispatch.
        case Isa::Sse2: break;
        }
#elif Z808_HAVE_ISA_DISPATCH && Z808_HAVE_LANES8
        // Avx512 passes this test too and runs the AVX2 build, since renderHighAvx512 is not
        // defined in this configuration.
        if (chainIsa() != Isa::Sse2) {
            renderHighAvx2(s, b, pitchBend, frames, left, right);
            return;
        }
#endif
        renderHighSse2(s, b, pitchBend, frames, left, right);
        return;
    }
#if Z808_HAVE_ISA_DISPATCH && Z808_HAVE_LIBMVEC
    switch (chainIsa()) {
    case Isa::Avx512: renderAvx512(s, b, pitchBend, frames, left, right); return;
    case Isa::Avx2: renderAvx2(s, b, pitchBend, frames, left, right); return;
    case Isa::Sse2: break;
    }
#elif Z808_HAVE_ISA_DISPATCH && Z808_HAVE_LANES8
    // Without a vector math library the widest lanes of our own are AVX2's.
    if (chainIsa() != Isa::Sse2) {
        renderAvx2(s, b, pitchBend, frames, left, right);
        return;
    }
#endif
    renderSse2(s, b, pitchBend, frames, left, right);
}

// Each build inlines the whole chain, so every pass is compiled for its instruction set.
// The arithmetic stays the same in all three: the engine is compiled with
// -ffp-contract=off, so no multiply and add are fused into one rounding.
__attribute__((flatten)) void Chain::renderSse2(const RunSettings& s, const BlockConstants& b, float pitchBend,
                                                int frames, float* left, float* right)
{
    renderWith<vm::Sse2>(s, b, pitchBend, frames, left, right);
}

#if Z808_HAVE_ISA_DISPATCH && (Z808_HAVE_LIBMVEC || Z808_HAVE_LANES8)
// This condition joins the two under which render() calls the function; narrowing it would leave
// one of those calls without a definition.
Z808_TARGET_AVX2 __attribute__((flatten)) void Chain::renderAvx2(const RunSettings& s, const BlockConstants& b,
                                                                 float pitchBend, int frames, float* left,
                                                                 float* right)
{
    renderWith<vm::Avx2>(s, b, pitchBend, frames, left, right);
}
#endif

#if Z808_HAVE_ISA_DISPATCH && Z808_HAVE_LIBMVEC
Z808_TARGET_AVX512 __attribute__((flatten)) void Chain::renderAvx512(const RunSettings& s, const BlockConstants& b,
                                                                     float pitchBend, int frames, float* left,
                                                                     float* right)
{
    renderWith<vm::Avx512>(s, b, pitchBend, frames, left, right);
}
#endif

__attribute__((flatten)) void Chain::renderHighSse2(const RunSettings& s, const BlockConstants& b, float pitchBend,
                                                    int frames, float* left, float* right)
{
    // At factor 4, 64 frames become 512 steps through the curves and 1024 through fold and fuzz,
    // all in local arrays, so the calling thread's stack needs room for them.
    renderHighWith<vm::Sse2>(s, b, pitchBend, frames, left, right);
}

#if Z808_HAVE_ISA_DISPATCH && (Z808_HAVE_LIBMVEC || Z808_HAVE_LANES8)
Z808_TARGET_AVX2 __attribute__((flatten)) void Chain::renderHighAvx2(const RunSettings& s, const BlockConstants& b,
                                                                     float pitchBend, int frames, float* left,
                                                                     float* right)
{
    renderHighWith<vm::Avx2>(s, b, pitchBend, frames, left, right);
}
#endif

#if Z808_HAVE_ISA_DISPATCH && Z808_HAVE_LIBMVEC
// Must keep the same condition as the Avx512 cases in render(), its only caller.
Z808_TARGET_AVX512 __attribute__((flatten)) void Chain::renderHighAvx512(const RunSettings& s,
                                                                         const BlockConstants& b, float pitchBend,
                                                                         int frames, float* left, float* right)
{
    renderHighWith<vm::Avx512>(s, b, pitchBend, frames, left, right);
}
#endif

} // namespace z808
