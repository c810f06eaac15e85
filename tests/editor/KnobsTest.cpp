#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/model/DesignSpace.hpp"
#include "editor/model/Knobs.hpp"
#include "engine/Params.hpp"

using namespace z808::ui;

namespace {

constexpr int kDistortion = 10;
constexpr int kPunch = 15;

std::string readout(int p, float v)
{
    char buf[24];
    formatReadout(p, v, buf, sizeof(buf));
    return buf;
}

} // namespace

// ---- hit circles ------------------------------------------------------------

TEST(KnobHit, RimCountsAsInsideAndJustBeyondMisses)
{
    const double dirs[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const KnobSpot& k : kKnobSpots) {
        SCOPED_TRACE(k.param);
        for (const auto& d : dirs) {
            EXPECT_EQ(knobAt(k.cx + d[0] * k.radius, k.cy + d[1] * k.radius), k.param);
            EXPECT_EQ(knobAt(k.cx + d[0] * (k.radius + 0.1), k.cy + d[1] * (k.radius + 0.1)), -1);
        }
    }
}

TEST(KnobHit, NoTwoCirclesOverlap)
{
    for (const KnobSpot& a : kKnobSpots)
        for (const KnobSpot& b : kKnobSpots) {
            if (&a == &b)
                continue;
            const double d = std::hypot(double(a.cx) - b.cx, double(a.cy) - b.cy);
            EXPECT_GT(d, double(a.radius) + b.radius) << a.param << " vs " << b.param;
        }
}

TEST(KnobHit, CirclesSitOnThePanelLayout)
{
    // Every point of the rim grabs, so a centre off by a pixel loses one side.
    auto grabsWholeRim = [](double x, double y, double r, int param) {
        return knobAt(x + r, y) == param && knobAt(x - r, y) == param && knobAt(x, y + r) == param &&
               knobAt(x, y - r) == param;
    };
    // Two rows of six at 154 px pitch, and the FX row of seven at 135 px.
    const int rows[12] = {0, 1, 2, 3, 4, 5, 6, 7, 20, 21, 8, 9};
    for (int k = 0; k < 12; ++k)
        EXPECT_TRUE(grabsWholeRim(105 + 154 * (k % 6), k < 6 ? 340 : 422, 32, rows[k])) << "row knob " << k;
    const int fx[7] = {11, 12, 13, 14, 16, 17, 18};
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(grabsWholeRim(105 + 135 * i, 534, 32, fx[i])) << "fx knob " << i;

    EXPECT_TRUE(grabsWholeRim(833, 218, 55, kDistortion));
    EXPECT_TRUE(grabsWholeRim(606, 218, 53, kPunch));
    // GLIDE sits in the keyboard panel's header row, above the keys.
    EXPECT_TRUE(grabsWholeRim(664, 610, 9, z808::kGlide));
}

TEST(KnobHit, SpotLookupByParameter)
{
    ASSERT_NE(knobSpot(20), nullptr);
    EXPECT_STREQ(knobSpot(20)->label, "RESO");
    EXPECT_STREQ(knobSpot(3)->label, "P.DROP");
    EXPECT_EQ(knobSpot(kDistortion)->label, nullptr);
    EXPECT_EQ(knobSpot(kPunch)->label, nullptr);
    EXPECT_EQ(knobSpot(19), nullptr); // Side Mode is set by its buttons
    EXPECT_EQ(knobSpot(-1), nullptr);
    EXPECT_STREQ(knobSpot(z808::kGlide)->label, "GLIDE");
    EXPECT_EQ(knobSpot(z808::kParamCount), nullptr);
}

// ---- drag -------------------------------------------------------------------

TEST(KnobDragTest, TravelAccumulatesAndOnlyTheResultIsClamped)
{
    KnobDrag d;
    d.begin(0, 500.0, 0.2f);
    EXPECT_TRUE(d.active());
    EXPECT_FLOAT_EQ(d.move(200.0), 1.0f); // up 300
    EXPECT_FLOAT_EQ(d.move(300.0), 1.0f); // back down 100
    EXPECT_NEAR(d.move(400.0), 0.7f, 1e-6); // down 200 in all
    EXPECT_NEAR(d.move(1000.0), 0.0f, 1e-6);
    d.end();
    EXPECT_FALSE(d.active());

    // A new drag starts from its own value, with nothing carried over.
    d.begin(4, 50.0, 0.6f);
    EXPECT_NEAR(d.move(50.0), 0.6f, 1e-6);
    EXPECT_NEAR(d.move(40.0), 0.65f, 1e-6);
}

// Shift or Ctrl moves a tenth as far, from wherever the knob is: pressing or letting
// go of the key during a drag never makes it jump.
TEST(KnobDragTest, FineDragMovesATenthAsFar)
{
    KnobDrag d;
    d.begin(0, 500.0, 0.5f);
    EXPECT_NEAR(d.move(400.0, true), 0.55f, 1e-6);   // 100 up, fine
    EXPECT_NEAR(d.move(380.0, false), 0.65f, 1e-6);  // 20 up, coarse
    EXPECT_NEAR(d.move(480.0, true), 0.6f, 1e-6);    // 100 down, fine
}

// Two presses on one knob within 0.4 s are a double-click; a third starts afresh, and
// another knob or a slower press is no double-click.
TEST(KnobClicksTest, TwoQuickPressesOnOneKnob)
{
    struct Press {
        int param;
        double at;
        bool twice;
    };
    const Press presses[] = {{3, 1.0, false}, {3, 1.3, true}, {3, 1.5, false}, {4, 1.6, false},
                             {3, 1.7, false}, {3, 2.2, false}, {3, 2.6, true}};
    KnobClicks k;
    for (const Press& p : presses)
        EXPECT_EQ(k.press(p.param, p.at), p.twice) << p.at;
    // A press elsewhere or a drag between two quick presses: no double-click.
    EXPECT_FALSE(k.press(3, 5.0));
    k.cancel();
    EXPECT_FALSE(k.press(3, 5.1));
    EXPECT_TRUE(k.press(3, 5.2));
}

// The right-click menu: LEARN above FORGET, kept inside the design near its edges.
TEST(KnobMenuTest, ItemsAndPlacement)
{
    KnobMenu m;
    EXPECT_EQ(m.itemAt(100.0, 100.0), KnobMenu::kNone);
    m.open(z808::kCutoff, 259.0, 422.0);
    EXPECT_EQ(m.itemAt(265.0, 425.0), KnobMenu::kLearn);
    EXPECT_EQ(m.itemAt(265.0, 445.0), KnobMenu::kForget);
    EXPECT_EQ(m.itemAt(265.0, 460.0), KnobMenu::kNone);
    EXPECT_EQ(m.itemAt(250.0, 425.0), KnobMenu::kNone);
    m.open(z808::kSideRec, 975.0, 745.0);
    EXPECT_LE(m.x + KnobMenu::kWidth, 980.0f);
    EXPECT_LE(m.y + 2.0f * KnobMenu::kRowHeight, 750.0f);
    m.close();
    EXPECT_FALSE(m.isOpen());
}

TEST(KnobMenuTest, ForgetTakesOnlyThatParametersPair)
{
    EXPECT_EQ(withoutController("74:cutoff 71:resonance", z808::kCutoff), "71:resonance");
    EXPECT_EQ(withoutController("74:cutoff 71:resonance", z808::kResonance), "74:cutoff");
    EXPECT_EQ(withoutController("74:cutoff", z808::kCutoff), "");
    EXPECT_EQ(withoutController("3:pitch_decay 4:pitch", z808::kPitch), "3:pitch_decay");
    EXPECT_EQ(withoutController("3:pitch_decay", z808::kTune), "3:pitch_decay");
}

TEST(KnobDragTest, FullRangeTakes200PixelsOr286OnDistortion)
{
    struct Case {
        int param;
        double justShort, full;
    };
    const Case cases[] = {{0, 199, 200}, {kPunch, 199, 200}, {18, 199, 200}, {kDistortion, 285, 286}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.param);
        KnobDrag d;
        d.begin(c.param, 600.0, 0.0f);
        EXPECT_LT(d.move(600.0 - c.justShort), 0.999f);
        EXPECT_NEAR(d.move(600.0 - c.full), 1.0f, 1e-5);
    }
}

TEST(KnobDragTest, RangeIsInDesignPixelsWhateverTheWindowScale)
{
    // At 490 x 375 the design space is drawn at half size: 100 window pixels cover it.
    const DesignMapping m = DesignMapping::forWindow(490.0, 375.0);
    KnobDrag d;
    d.begin(1, m.toDesignY(300.0), 0.0f);
    EXPECT_NEAR(d.move(m.toDesignY(250.0)), 0.5f, 1e-5);
    EXPECT_NEAR(d.move(m.toDesignY(200.0)), 1.0f, 1e-5);
}

// ---- wheel ------------------------------------------------------------------

TEST(KnobWheel, StepsAndClamps)
{
    struct Case {
        int param;
        float from;
        double delta;
        float expected;
    };
    const Case cases[] = {
        {kDistortion, 0.99f, 1.0, 1.0f}, // not 1.02
        {kDistortion, 0.5f, 1.0, 0.53f},
        {kDistortion, 0.5f, -1.0, 0.47f},
        {kPunch, 0.5f, 1.0, 0.55f},      // the other large knob steps like a standard one
        {0, 0.5f, 1.0, 0.55f},
        {0, 0.5f, -1.0, 0.45f},
        {4, 0.02f, -1.0, 0.0f},
        {21, 0.98f, 1.0, 1.0f},
        {7, 0.5f, 2.0, 0.6f},            // several notches in one event
        {7, 0.5f, 0.5, 0.525f},          // smooth scrolling
    };
    for (const Case& c : cases)
        EXPECT_NEAR(wheelStep(c.param, c.from, c.delta), c.expected, 1e-6)
            << "param " << c.param << " from " << c.from << " delta " << c.delta;
}

// ---- readouts ---------------------------------------------------------------

TEST(KnobReadout, EndsOfEveryScale)
{
    struct Case {
        int param;
        const char* atZero;
        const char* atOne;
    };
    const Case cases[] = {
        {0, "30.0 HZ B0 -49", "150.0 HZ D3 +37"},  {1, "0.05 s", "3.00 s"},     {2, "x1.0", "x8.0"},
        {3, "2 ms", "500 ms"},       {4, "0%", "100%"},           {7, "50 Hz", "20000 Hz"},
        {17, "30 BPM", "200 BPM"},   {18, "10 ms", "800 ms"},     {20, "0.71 Q", "12.00 Q"},
        {21, "0 %", "100 %"},        {9, "0%", "100%"},           {16, "0%", "100%"},
        {z808::kGlide, "OFF", "1.50 S"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readout(c.param, 0.0f), c.atZero) << "param " << c.param;
        EXPECT_EQ(readout(c.param, 1.0f), c.atOne) << "param " << c.param;
    }
}

TEST(KnobReadout, EngineDefaultsReadAsTheirPhysicalValues)
{
    EXPECT_EQ(readout(0, 0.376613379f), "55.0 HZ A1");
    EXPECT_EQ(readout(3, 0.615995944f), "60 ms");
    EXPECT_EQ(readout(17, 0.730736256f), "120 BPM");
    EXPECT_EQ(readout(18, 0.705391049f), "220 ms");
    EXPECT_EQ(readout(2, 0.5f), "x4.5");
}

// TUNE names the note of its frequency, with the cents off it; with KEY on the
// frequency gives way to "KEY" (the note still says what KEY off would play).
TEST(KnobReadout, TuneNamesItsNote)
{
    auto tuneFor = [](double hz) { return static_cast<float>(std::log(hz / 30.0) / std::log(5.0)); };
    struct Case {
        double hz;
        const char* off;
        const char* on;
    };
    const Case cases[] = {
        {55.0, "55.0 HZ A1", "KEY A1"},
        {48.32, "48.3 HZ G1 -24", "KEY G1 -24"},
        {z808::kConcertC2, "65.4 HZ C2", "KEY C2"},
        {69.7, "69.7 HZ C#2 +10", "KEY C#2 +10"},
        {31.2, "31.2 HZ B0 +19", "KEY B0 +19"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        char buf[24];
        z808::ui::formatReadout(0, tuneFor(c.hz), buf, sizeof(buf));
        EXPECT_STREQ(buf, c.off);
        z808::ui::formatReadout(0, tuneFor(c.hz), buf, sizeof(buf), 0.0, true);
        EXPECT_STREQ(buf, c.on);
    }
    char note[16];
    for (const double bad : {0.0, -5.0, std::nan("")}) {
        z808::ui::noteName(bad, note, sizeof(note));
        EXPECT_STREQ(note, "-");
    }
}

// GLIDE reads the engine's slide time, 0.01 x 150^v s: milliseconds below a second
// (never "1000 MS"), seconds from there.
TEST(KnobReadout, GlideTime)
{
    EXPECT_EQ(readout(z808::kGlide, 1e-6f), "10 MS");
    EXPECT_EQ(readout(z808::kGlide, 0.3f), "45 MS");
    EXPECT_EQ(readout(z808::kGlide, 0.5f), "122 MS");
    EXPECT_EQ(readout(z808::kGlide, 0.919f), "1.00 S");
    EXPECT_EQ(readout(z808::kGlide, 0.918f), "995 MS");
}

TEST(KnobReadout, RateShowsTheHostsTempoWhileTheHostDrivesIt)
{
    char buf[24];
    for (float v : {0.0f, 0.73f, 1.0f}) {
        formatReadout(17, v, buf, sizeof(buf), 128.0);
        EXPECT_STREQ(buf, "HOST 128 BPM");
    }
    formatReadout(17, 0.0f, buf, sizeof(buf), 87.5);
    EXPECT_STREQ(buf, "HOST 88 BPM");
    formatReadout(18, 0.705391049f, buf, sizeof(buf), 128.0);  // only RATE
    EXPECT_STREQ(buf, "220 ms");
}

TEST(KnobReadout, PercentagesRoundToNearest)
{
    for (int p : {4, 5, 6, 8, 11, 14}) {
        EXPECT_EQ(readout(p, 0.995f), "100%") << p;
        EXPECT_EQ(readout(p, 0.994f), "99%") << p;
        EXPECT_EQ(readout(p, 0.455f), "46%") << p;
    }
}
