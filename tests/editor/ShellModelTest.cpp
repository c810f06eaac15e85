// The editor shell's plain logic: design-space mapping, buttons, footer and status line,
// the idle clock and the stored octave.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "editor/model/Buttons.hpp"
#include "editor/model/DesignSpace.hpp"
#include "editor/model/Footer.hpp"
#include "editor/model/Palette.hpp"

using namespace z808::ui;

TEST(ShellModel, DesignSpaceIsScaledUniformlyAndCentred)
{
    struct Case {
        double w, h, scale, ox, oy;
    };
    const Case cases[] = {
        {980, 750, 1.0, 0.0, 0.0},
        {490, 750, 0.5, 0.0, 187.5},   // narrow window: letterboxed above and below
        {490, 375, 0.5, 0.0, 0.0},     // the smallest window
        {1960, 750, 1.0, 490.0, 0.0},  // wide window: bars left and right
        {0, 750, 1.0, -490.0, 0.0},    // degenerate: unscaled, still centred
    };
    for (const Case& c : cases) {
        const DesignMapping m = DesignMapping::forWindow(c.w, c.h);
        EXPECT_DOUBLE_EQ(m.scale, c.scale) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(m.offsetX, c.ox) << c.w << "x" << c.h;
        EXPECT_DOUBLE_EQ(m.offsetY, c.oy) << c.w << "x" << c.h;
    }
    // A pointer maps back onto the design point drawn under it.
    const DesignMapping m = DesignMapping::forWindow(490, 750);
    EXPECT_DOUBLE_EQ(m.toDesignX(0.0 + 0.5 * 105.0), 105.0);
    EXPECT_DOUBLE_EQ(m.toDesignY(187.5 + 0.5 * 340.0), 340.0);
}

TEST(ShellModel, ButtonsAreFoundByTheirInclusiveRectangles)
{
    struct Case {
        double x, y;
        int id;
    };
    const Case cases[] = {
        {103.5, 92.5, kButtonPrevious}, {132.5, 117.5, kButtonPrevious}, {133.0, 100.0, -1},
        {135.5, 100.0, kButtonName},    {620.5, 100.0, kButtonNext},     {700.5, 100.0, kButtonInit},
        {707.5, 100.0, kButtonRandom},  {800.0, 100.0, kButtonSave},     {936.5, 117.5, kButtonDelete},
        {898.0, 71.0, kButtonOptions},  {811.5, 600.5, kButtonOctaveDown}, {938.5, 619.5, kButtonOctaveUp},
        {870.0, 610.0, -1},             {103.5, 92.4, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(buttonAt(c.x, c.y), c.id) << c.x << "," << c.y;
}

TEST(ShellModel, FooterTextFollowsTyping_ThenHoverThenTheKeyHelp)
{
    char buf[160];
    footerLeftText(true, 7, buf, sizeof(buf));
    EXPECT_STREQ(buf, "TYPE A NAME   /   ENTER = CONFIRM   /   ESC = CANCEL");
    footerLeftText(false, 7, buf, sizeof(buf));
    EXPECT_STREQ(buf, "CUTOFF   /   RESONANT LOW-PASS CUTOFF");
    footerLeftText(false, 19, buf, sizeof(buf));
    EXPECT_STREQ(buf, "MODE   /   SIDECHAIN PROFILE");
    footerLeftText(false, 7, buf, sizeof(buf), 74);  // a learned controller
    EXPECT_STREQ(buf, "CC 74 -> CUTOFF   /   RESONANT LOW-PASS CUTOFF");
    footerLeftText(false, z808::kGlide, buf, sizeof(buf));
    EXPECT_STREQ(buf, "GLIDE   /   MONO LEGATO SLIDE TIME, OFF = POLY");
    for (int hover : {-1, static_cast<int>(z808::kParamCount)}) {
        footerLeftText(false, hover, buf, sizeof(buf));
        EXPECT_STREQ(buf, "PRESET NAME = GENRE LIST   /   PLAY  A W S E D F T G Y H U J K O L P ;   /   OCTAVE  Z / X");
    }
}

TEST(ShellModel, StatusLineKeeps79CharactersFor2_6Seconds)
{
    StatusLine s;
    EXPECT_EQ(s.visible(10.0), nullptr);
    const std::string longText(100, 'X');
    s.show(longText.c_str(), 10.0);
    ASSERT_NE(s.visible(10.0), nullptr);
    EXPECT_EQ(std::strlen(s.visible(10.0)), 79u);
    EXPECT_NE(s.visible(12.59), nullptr);
    EXPECT_EQ(s.visible(12.6), nullptr);  // the version line returns
    s.show("", 20.0);
    EXPECT_EQ(s.visible(20.0), nullptr);  // an empty message shows nothing
}

TEST(ShellModel, IdleClockStepsByRealTimeUnlessStalled)
{
    struct Case {
        double last, now, dt;
        float decay;
    };
    const Case cases[] = {
        {0.0, 5.0, 0.016, 0.25f},      // first tick
        {5.0, 5.02, 0.02, 0.18f},      // a normal tick
        {5.0, 7.0, 0.016, 0.25f},      // a 2 s stall advances the clock by 0.016 only
        {5.0, 5.5, 0.016, 0.25f},      // 0.5 s counts as a stall
        {5.0, 4.9, 0.016, 0.25f},      // clock stepped backwards
    };
    for (const Case& c : cases) {
        const IdleStep s = idleStep(c.last, c.now);
        EXPECT_NEAR(s.dt, c.dt, 1e-9) << c.last << " -> " << c.now;
        EXPECT_NEAR(s.glowDecay, c.decay, 1e-6f) << c.last << " -> " << c.now;
    }
}

TEST(ShellModel, StoredOctaveIsClampedAndEmptyMeansNothing)
{
    EXPECT_EQ(octaveFromState(nullptr), -1);
    EXPECT_EQ(octaveFromState(""), -1);
    EXPECT_EQ(octaveFromState("7"), 2);
    EXPECT_EQ(octaveFromState("-3"), 0);
    EXPECT_EQ(octaveFromState("1"), 1);
    EXPECT_EQ(octaveFromState("abc"), 0);  // not a number converts to 0
}

TEST(ShellModel, SkinsDifferOnlyInTheirAccents)
{
    EXPECT_EQ(skinIndexByName("NEON"), 0);
    EXPECT_EQ(skinIndexByName("FOREST"), 4);
    EXPECT_EQ(skinIndexByName("neon"), -1);  // names are case-sensitive
    EXPECT_EQ(skinIndexByName(nullptr), -1);
    const SkinPalette& neon = kSkins[0];
    const SkinPalette& mint = kSkins[1];
    EXPECT_EQ(mint.accent.r, 0);
    EXPECT_EQ(mint.accent.g, 235);
    EXPECT_EQ(mint.accent.b, 150);
    EXPECT_EQ(mint.buttonAccent.g, mint.accent.g);
    // Everything but the accents is shared.
    EXPECT_EQ(std::memcmp(&neon.backgroundTop, &mint.backgroundTop,
                          reinterpret_cast<const char*>(&neon.accent) - reinterpret_cast<const char*>(&neon.backgroundTop)),
              0);
}
