#include <gtest/gtest.h>

#include <cmath>

#include "engine/Plugin808.hpp"
#include "support/Host.hpp"

using namespace z808test;

TEST(Shell, IdentityAsTheHostSeesIt)
{
    Host h;
    auto& p = h.plugin();
    EXPECT_STREQ(p.getName(), "ZUNDRA 808");
    EXPECT_STREQ(p.getLabel(), "zundra808");
    EXPECT_STREQ(p.getMaker(), "Telvoran");
    EXPECT_STREQ(p.getDescription(), "Saturated, distorted 808 bass synthesizer.");
    EXPECT_EQ(p.getVersion(), 0x20100u);
    EXPECT_EQ(p.getUniqueId(), ('Z' << 24) | ('n' << 16) | ('D' << 8) | '8');
    EXPECT_EQ(p.getParameterCount(), 22u);
    EXPECT_EQ(p.getProgramCount(), 63u);
    EXPECT_EQ(p.getStateCount(), 3u);
}

TEST(Shell, DefaultPatchPlaysNote36At55Hz)
{
    Host h(48000.0);
    h.render(48000, 256, {noteOn(0, 36, 100)});
    const double f = zeroCrossingFrequency(h.left, 12000, 36000, 48000.0);
    EXPECT_NEAR(f, 55.0, 0.3);
    for (size_t i = 0; i < h.left.size(); ++i)
        ASSERT_EQ(h.left[i], h.right[i]);
}
