#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/Isa.hpp"
#include "engine/Params.hpp"
#include "engine/VectorMath.hpp"
#include "support/Host.hpp"
#include "support/Patches.hpp"

using namespace z808;
using z808test::Host;
using z808test::noteOff;
using z808test::noteOn;
using z808test::Patch;

namespace {

// The chain's instruction set and the library switch for one test, restored after it.
class Dispatch : public ::testing::Test {
protected:
    void TearDown() override
    {
        useIsa(bestIsa());
        vm::scalarReference().store(false);
    }

    static std::vector<Isa> available()
    {
        std::vector<Isa> out;
        for (Isa isa : {Isa::Sse2, Isa::Avx2, Isa::Avx512})
            if (isaAvailable(isa))
                out.push_back(isa);
        return out;
    }

    // Notes that overlap, steal and end, a bend, and a knob turned mid-way: every pass,
    // the one-voice and four-voice paths, steady and gliding settings.
    static std::vector<float> render(Isa isa, const Patch& p)
    {
        EXPECT_TRUE(useIsa(isa));
        Host h(48000.0, 256);
        for (uint32_t i = 0; i < kParamCount; ++i)
            h.plugin().setParameterValue(i, p[i]);
        std::vector<float> out;
        auto keep = [&] {
            out.insert(out.end(), h.left.begin(), h.left.end());
            out.insert(out.end(), h.right.begin(), h.right.end());
        };
        h.render(9000, 256, {noteOn(0, 36, 127)});
        keep();
        h.render(9000, 100, {noteOn(0, 43), noteOn(10, 48), noteOn(20, 31), noteOn(30, 55), noteOff(40, 36),
                              z808test::midi(50, 0xE0, 0x00, 0x70)});
        keep();
        h.plugin().setParameterValue(kCutoff, 0.2f);
        h.plugin().setParameterValue(kWidth, 0.0f);
        h.render(30000, 333);
        keep();
        return out;
    }
};

Patch everyEffectButCrush()
{
    Patch p = z808test::everyEffectOn();
    p[kCrush] = 0.0f;  // its quantiser turns a last-bit difference into a whole step
    return p;
}

} // namespace

TEST_F(Dispatch, TheBestInstructionSetIsTheDefault)
{
    EXPECT_EQ(chainIsa(), bestIsa());
    EXPECT_TRUE(isaAvailable(Isa::Sse2));
    EXPECT_TRUE(isaAvailable(bestIsa()));
}

// With the same library functions under them, the builds for every instruction set do
// the same arithmetic in the same order: nothing fused, nothing reordered.
TEST_F(Dispatch, EveryInstructionSetRendersTheSameWithTheSameLibrary)
{
    vm::scalarReference().store(true);
    for (const Patch& p : {z808test::defaults(), z808test::everyEffectOn()}) {
        const std::vector<float> reference = render(Isa::Sse2, p);
        for (Isa isa : available()) {
            SCOPED_TRACE(isaName(isa));
            EXPECT_EQ(render(isa, p), reference);
        }
    }
}

// With its own vector library each build stays within the library's own rounding of
// the plain build.
TEST_F(Dispatch, EveryInstructionSetStaysCloseWithItsOwnLibrary)
{
    for (const Patch& p : {z808test::defaults(), everyEffectButCrush()}) {
        const std::vector<float> reference = render(Isa::Sse2, p);
        for (Isa isa : available()) {
            SCOPED_TRACE(isaName(isa));
            const std::vector<float> out = render(isa, p);
            ASSERT_EQ(out.size(), reference.size());
            double largest = 0.0;
            for (size_t i = 0; i < out.size(); ++i)
                largest = std::max(largest, std::fabs(static_cast<double>(out[i]) - reference[i]));
            EXPECT_LT(largest, 1e-4);
        }
    }
}

TEST_F(Dispatch, AMissingInstructionSetIsRefused)
{
    for (Isa isa : {Isa::Avx2, Isa::Avx512}) {
        if (isaAvailable(isa))
            continue;
        EXPECT_FALSE(useIsa(isa));
        EXPECT_EQ(chainIsa(), bestIsa());
    }
}
