/*
 * Checks the panel's display and hit-test decisions: effects lamp, side mode buttons, meters,
 * held-note text and flicker levels. Each is a plain function given its values directly, so the
 * tests need no fixture and share no state. Inputs are tables of literal values placed on and
 * beside the thresholds, or long clock sweeps for the flicker. The side mode tests also compare
 * with the engine's own profiles, so that a button cannot show one profile while another sounds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>

#include "editor/model/PanelLogic.hpp"
#include "engine/Params.hpp"
#include "engine/SideProfile.hpp"

using namespace z808;
using namespace z808::ui;

namespace {

// Parameters start at zero, so each case names only what it turns up.
struct Params {
    float v[kParamCount] = {};
    // Returns the object itself to allow chaining; the case table copies the result before the
    // temporary ends.
    Params& set(ParamId p, float value)
    {
        v[p] = value;
        return *this;
    }
};

} // namespace

TEST(PanelLogic, FxLampWordAndLampFollowTheChain)
{
    struct Case {
        const char* what;
        Params params;
        bool lit;
        LampWord word;
        bool subLabelClean;
    };
    // Lamp and word are decided separately. The word is Clean when no chain stage is on, Active
    // when one is on and the lamp is lit, and Bypass when one is on but the lamp is dark. Width
    // needs more than 0.02 to light the lamp, and 0.0001 of drive or punch counts as off.
    const Case cases[] = {
        {"everything off", Params{}, false, LampWord::Clean, true},
        {"drive only", Params{}.set(kDrive, 0.4f), false, LampWord::Bypass, false},
        {"drive and a little width", Params{}.set(kDrive, 0.4f).set(kWidth, 0.05f), true, LampWord::Active, false},
        // Width is no chain stage: with nothing else on the signal still counts as clean.
        {"width only", Params{}.set(kWidth, 0.5f), true, LampWord::Clean, true},
        {"width under the threshold", Params{}.set(kDrive, 0.4f).set(kWidth, 0.02f), false, LampWord::Bypass, false},
        {"punch only", Params{}.set(kPunch, 0.5f), false, LampWord::Bypass, false},
        {"duck only", Params{}.set(kSideDepth, 0.5f), true, LampWord::Active, false},
        {"distortion only", Params{}.set(kDistortion, 0.3f), false, LampWord::Bypass, false},
        {"crush only", Params{}.set(kCrush, 0.3f), true, LampWord::Active, false},
        {"below the silence floor", Params{}.set(kDrive, 0.0001f).set(kPunch, 0.0001f), false, LampWord::Clean, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FxLamp lamp = fxLamp(c.params.v);
        EXPECT_EQ(lamp.lit, c.lit);
        EXPECT_EQ(lamp.word, c.word);
        // With the switch off, the sub-label is clean in exactly the rows whose word is Clean.
        EXPECT_EQ(distortionShowsClean(c.params.v, false), c.subLabelClean);
    }
}

TEST(PanelLogic, FxLampCleanSignalSwitchForcesTheCleanSubLabel)
{
    const Params loud = Params{}.set(kDistortion, 1.0f).set(kDrive, 1.0f);
    EXPECT_FALSE(distortionShowsClean(loud.v, false));
    EXPECT_TRUE(distortionShowsClean(loud.v, true));
}

TEST(PanelLogic, FxLampWordsAsShown)
{
    EXPECT_STREQ(lampWordText(LampWord::Active), "ACTIVE");
    EXPECT_STREQ(lampWordText(LampWord::Bypass), "BYPASS");
    EXPECT_STREQ(lampWordText(LampWord::Clean), "CLEAN");
}

TEST(PanelLogic, SideModeButtonsSelectionAgreesWithTheEngineProfile)
{
    struct Case {
        float mode;
        int button;
    };
    // 0.7 and 0.9 sit on a rounding edge: in single precision they land on 4 and 5,
    // in double they would land one button lower than the sound.
    const Case cases[] = {{0.0f, 0}, {0.09f, 0}, {0.1f, 1}, {0.2f, 1}, {0.5f, 3},
                          {0.7f, 4}, {0.9f, 5},  {1.0f, 5}, {-1.0f, 0}, {2.0f, 5}};
    // The expected buttons equal 5 * mode rounded to nearest, halves upwards, and kept within 0 to
    // 5: mode 0.5 gives 2.5 and so button 3, while -1 and 2 end on 0 and 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(selectedSideMode(c.mode), c.button);
        EXPECT_EQ(selectedSideMode(c.mode), sideProfileIndex(c.mode));
    }
}

TEST(PanelLogic, SideModeButtonsEachButtonSelectsItselfAndNamesItsProfile)
{
    for (int h = 0; h < 6; ++h) {
        SCOPED_TRACE(h);
        const SideModeButton& b = kSideModeButtons[h];
        // Modes lie 0.2 apart, so each one is at the middle of its rounding range, away from the
        // edges.
        EXPECT_FLOAT_EQ(b.mode, 0.2f * h);
        EXPECT_EQ(selectedSideMode(b.mode), h);
        EXPECT_STREQ(b.label, kSideProfiles[h].shortLabel);
        EXPECT_STREQ(b.statusName, kSideProfiles[h].longName);
    }
    // Literal texts are needed as well, because the loop would still pass if both tables changed
    // together.
    EXPECT_STREQ(kSideModeButtons[3].label, "REV");
    EXPECT_STREQ(kSideModeButtons[3].statusName, "REVERSE");
    EXPECT_STREQ(kSideModeButtons[5].statusName, "SUB CUT");
    EXPECT_FLOAT_EQ(kSideModeButtons[4].rate, 0.7807f);
    EXPECT_FLOAT_EQ(kSideModeButtons[0].depth, 0.45f);
}

TEST(PanelLogic, SideModeButtonsColumnsEndInclusively)
{
    struct Case {
        double x, y;
        int button;
    };
    // Columns are 43 wide from 620 to 878, and a shared edge belongs to the button on its left:
    // 663.0 is button 0, 663.5 is button 1. Both ends of the height range, 466 and 481, count as
    // inside.
    const Case cases[] = {
        {620.0, 470.0, 0}, {663.0, 470.0, 0}, {663.5, 470.0, 1}, {706.0, 470.0, 1}, {706.1, 470.0, 2},
        {749.0, 470.0, 2}, {792.0, 470.0, 3}, {835.0, 470.0, 4}, {835.5, 470.0, 5}, {878.0, 470.0, 5},
        {878.5, 470.0, -1}, {619.9, 470.0, -1},
        {700.0, 466.0, 1}, {700.0, 481.0, 1}, {700.0, 465.9, -1}, {700.0, 481.1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(sideModeButtonAt(c.x, c.y), c.button);
    }
}

TEST(PanelLogic, MetersSegmentsLightFromTheTop)
{
    // Draws the 14 segments as text with index 0, the top one, first.
    auto litMask = [](float m) {
        std::string s;
        for (int i = 0; i < 14; ++i)
            s += meterSegmentLit(m, i) ? '#' : '.';
        return s;
    };
    EXPECT_EQ(litMask(0.0f), "#.............");  // the top segment is always lit
    // Segment i lights once the level reaches i / 13. Here 0.5 * 13 = 6.5, so indices 0 to 6 are
    // lit, seven in all.
    EXPECT_EQ(litMask(0.5f), "#######.......");
    EXPECT_EQ(litMask(1.0f), "##############");
    EXPECT_EQ(litMask(7.0f / 13.0f), "########......");  // exactly on a segment's threshold
}

TEST(PanelLogic, MetersDistortionTurnsHotAboveSixtyFivePercent)
{
    EXPECT_FALSE(distortionHot(0.0f));
    // The limit itself is not yet hot.
    EXPECT_FALSE(distortionHot(0.65f));
    EXPECT_TRUE(distortionHot(0.66f));
    EXPECT_TRUE(distortionHot(1.0f));
}

TEST(PanelLogic, HeldNotesNamesAscendingWithOctaves)
{
    bool held[128] = {};
    char buf[64];
    // A false result still fills the buffer, so the caller can draw it either way.
    EXPECT_FALSE(heldNotesText(held, buf, sizeof buf));
    EXPECT_STREQ(buf, "NO NOTES");

    // The order follows the note index, not the order in which notes were set.
    held[64] = held[60] = true;
    EXPECT_TRUE(heldNotesText(held, buf, sizeof buf));
    EXPECT_STREQ(buf, "C4 E4");

    bool edges[128] = {};
    edges[0] = edges[1] = edges[127] = true;
    EXPECT_TRUE(heldNotesText(edges, buf, sizeof buf));
    // The octave is note / 12 - 1: 127 / 12 is 10, giving octave 9, and the remainder 7 is G.
    EXPECT_STREQ(buf, "C-1 C#-1 G9");

    // A null list is accepted and reads as no notes, replacing the earlier text.
    EXPECT_FALSE(heldNotesText(nullptr, buf, sizeof buf));
    EXPECT_STREQ(buf, "NO NOTES");
}

TEST(PanelLogic, HeldNotesStopsOnceLongerThanFiftyFiveCharacters)
{
    bool held[128];
    std::fill(std::begin(held), std::end(held), true);
    char buf[64];
    ASSERT_TRUE(heldNotesText(held, buf, sizeof buf));
    const std::string text = buf;

    // Whole entries only: "C0" left it at 55, "C#0" took it past and ended the list.
    EXPECT_EQ(text, "C-1 C#-1 D-1 D#-1 E-1 F-1 F#-1 G-1 G#-1 A-1 A#-1 B-1 C0 C#0");
    EXPECT_GT(text.size(), kHeldNotesMaxLength);
}

TEST(PanelLogic, FlickerHashIsDeterministicAndInRange)
{
    for (int k = 0; k < 20000; ++k) {
        // The added jumps of up to 6000 make the clock run back and forth and reach large values,
        // so the range check does not depend on steady time.
        const double clock = k * 0.0167 + (k % 7) * 1000.0;
        const float h = flickerHash(clock, 1.7f);
        ASSERT_GE(h, 0.0f) << clock;
        ASSERT_LE(h, 1.0f) << clock;
        // Asking twice must give the same value, so the hash cannot keep state between calls.
        ASSERT_EQ(h, flickerHash(clock, 1.7f));
    }
    // The second argument acts as a seed: different seeds separate effects that share one clock.
    EXPECT_NE(flickerHash(3.0, 1.7f), flickerHash(3.0, 4.7f));
    // A clock that went bad must not push alphas out of range.
    EXPECT_EQ(flickerHash(std::numeric_limits<double>::infinity(), 1.7f), 0.0f);
}

TEST(PanelLogic, FlickerTitleAndEmblemTakeOnlyTheirLevels)
{
    bool sawDim = false, sawFlicker = false, sawFull = false;
    for (int k = 0; k < 20000; ++k) {
        const double clock = k * 0.0167;
        const int a = titleFlickerAlpha(clock);
        // On a scale of 255, 191 is about 0.75 and 89 to 153 is about 0.35 to 0.6, the same levels
        // the emblem uses as fractions below.
        const bool dim = a == 191, full = a == 255, flicker = a >= 89 && a <= 153;
        ASSERT_TRUE(dim || full || flicker) << a << " at " << clock;
        // One clock value shows a single level, so the flags gather over the whole sweep of about
        // 334 seconds.
        sawDim |= dim;
        sawFull |= full;
        sawFlicker |= flicker;

        const float d = emblemFlicker(clock);
        // The steady levels are compared exactly; only the flicker may fall anywhere within its
        // band.
        ASSERT_TRUE(d == 1.0f || d == 0.75f || (d >= 0.35f && d <= 0.6f)) << d << " at " << clock;
    }
    // The title spends most of its time steady but does flicker on both levels.
    EXPECT_TRUE(sawFull);
    EXPECT_TRUE(sawDim);
    EXPECT_TRUE(sawFlicker);
}
