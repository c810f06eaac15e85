// The cached picture of the surface: which pieces are live, and which parts of the
// picture are drawn again when what it shows changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "editor/model/SurfaceCache.hpp"

using namespace z808::ui;

namespace {

struct Point {
    float x, y;
};

// Edges count as inside, so a point expected to be kept has to lie clear of a rectangle's border,
// not on it. A whole redraw covers every point without looking at the rectangles, and an empty set
// covers none.
bool covers(const DirtyRegions& d, Point p)
{
    if (d.whole())
        return true;
    for (int i = 0; i < d.count(); ++i)
        if (p.x >= d[i].x && p.x <= d[i].x + d[i].w && p.y >= d[i].y && p.y <= d[i].y + d[i].h)
            return true;
    return false;
}

// Inputs as a 980 x 750 window shows them at start-up.
CachedInputs startUp()
{
    // Fields not set here keep the defaults of CachedInputs. A case that changes one of them must
    // pick a value other than its start value, or the picture sees no change at all.
    CachedInputs in;
    in.width = 980;
    in.height = 750;
    // Key i runs from 44 + 42i to 86 + 42i, so neighbours share an edge: key 3 lies between 170
    // and 212. The last value is its light, here off.
    for (int i = 0; i < kKeysShown; ++i)
        in.keys[i] = KeyShown{44.0f + 42.0f * i, 86.0f + 42.0f * i, 0.0f};
    return in;
}

} // namespace

TEST(SurfaceCache, DrawnWholeFirstThenOnlyWhatChanged)
{
    CachedPicture picture;
    const CachedInputs in = startUp();
    // A new picture has no earlier inputs to compare with, so the first update asks for
    // everything. It also stores the inputs, which is why the same ones give an empty result right
    // after.
    EXPECT_TRUE(picture.update(in).whole());
    EXPECT_TRUE(picture.update(in).empty());

    picture.invalidate();  // the window's buffers were made again
    EXPECT_TRUE(picture.update(in).whole());

    // Whatever the whole picture is drawn from redraws all of it.
    const std::vector<std::function<void(CachedInputs&)>> everything = {
        [](CachedInputs& i) { i.width = 700; },
        [](CachedInputs& i) { i.height = 600; },
        [](CachedInputs& i) { i.skin = 1; },
        [](CachedInputs& i) { i.resources = 2; },  // the logo appeared
    };
    for (size_t n = 0; n < everything.size(); ++n) {
        SCOPED_TRACE(n);
        // Each pass starts from a fresh copy of the start-up inputs, so exactly one field differs
        // from what the picture holds.
        CachedInputs changed = in;
        everything[n](changed);
        EXPECT_TRUE(picture.update(changed).whole());
        // Going back is a change of the same field and must redraw everything too. It also leaves
        // the picture holding the start-up inputs, which the next pass relies on.
        EXPECT_TRUE(picture.update(in).whole());
    }
}

TEST(SurfaceCache, AChangeRedrawsWhereItShowsAndNowhereElse)
{
    struct Case {
        const char* what;
        std::function<void(CachedInputs&)> change;
        // The two lists bound the redrawn area from both sides: these points must lie in it, the
        // kept ones, often on a neighbouring control, must not.
        std::vector<Point> redrawn;
        std::vector<Point> kept;
    };
    // Points are in design units. For TUNE the area has to reach from y 304 to 376 at x 105 and
    // out to x 75 on the left, yet stop before the readout row at y 422 and before the next knob
    // checked, at x 259.
    const Case cases[] = {
        {"TUNE turned", [](CachedInputs& i) { i.params[z808::kTune] = 0.9f; },
         {{105, 340}, {105, 304}, {105, 376}, {75, 340}}, {{259, 340}, {105, 422}, {490, 600}}},
        {"distortion turned: knob, meter and lamp", [](CachedInputs& i) { i.params[z808::kDistortion] = 0.9f; },
         {{833, 218}, {734, 260}, {936, 146}}, {{606, 218}, {875, 340}}},
        {"punch turned", [](CachedInputs& i) { i.params[z808::kPunch] = 0.9f; },
         {{606, 218}, {606, 168}}, {{526, 200}, {833, 218}}},
        {"side mode", [](CachedInputs& i) { i.sideMode = 3; }, {{620, 473}, {870, 473}}, {{645, 534}}},
        {"OPTIONS hovered", [](CachedInputs& i) { i.hoverButton = 9; }, {{898, 71}}, {{668, 105}}},
        {"SUB knob hovered", [](CachedInputs& i) { i.hoverParam = z808::kSub; }, {{875, 340}, {875, 304}},
         {{721, 340}}},
        {"a side-mode button hovered", [](CachedInputs& i) { i.hoverProfile = 2; }, {{726, 473}},
         {{683, 473}, {769, 473}}},
        {"ducking", [](CachedInputs& i) { i.ducking = true; }, {{590, 474}, {200, 146}}, {{263, 225}}},
        {"the host's tempo on RATE's readout", [](CachedInputs& i) { i.hostTempo = 128.0; },
         {{780, 561}, {755, 567}, {805, 567}}, {{645, 534}, {915, 534}}},
        {"duck curve worked out again", [](CachedInputs& i) { i.duckVersion = 1; }, {{200, 146}},
         {{263, 225}}},
        {"reference shape worked out again", [](CachedInputs& i) { i.referenceVersion = 1; },
         {{263, 225}, {45, 163}}, {{200, 146}}},
        {"static shape off", [](CachedInputs& i) { i.staticShape = false; }, {{263, 225}}, {{606, 218}}},
        {"FX lamp", [](CachedInputs& i) { i.lamp = FxLamp{true, LampWord::Active}; }, {{930, 474}, {900, 474}},
         {{780, 534}}},
        {"distortion label", [](CachedInputs& i) { i.distortionClean = true; }, {{833, 290}}, {{833, 218}}},
        {"HIT meter", [](CachedInputs& i) { i.hitSegments = 5; }, {{526, 186}, {526, 264}}, {{606, 218}}},
        {"preset bar texts", [](CachedInputs& i) { i.presetBar = 7; }, {{146, 105}, {900, 105}}, {{898, 71}}},
        {"held notes", [](CachedInputs& i) { i.heldNotes = 7; }, {{940, 22}, {640, 22}}, {{898, 71}}},
        {"footer", [](CachedInputs& i) { i.footer = 7; }, {{28, 730}, {952, 730}}, {{490, 690}}},
        {"octave", [](CachedInputs& i) { i.octave = 1; }, {{875, 610}, {200, 606}, {490, 690}}, {{490, 560}}},
        {"GLIDE turned: knob and readout, not the octave", [](CachedInputs& i) { i.params[z808::kGlide] = 0.4f; },
         {{664, 610}, {640, 610}, {735, 610}}, {{875, 610}, {490, 690}}},
        {"key hints", [](CachedInputs& i) { i.keyHints = false; }, {{490, 690}}, {{875, 610}}},
        // A lit key's glow reaches over the edges of its neighbours.
        {"a key lit", [](CachedInputs& i) { i.keys[3].light = 1.0f; }, {{190, 650}, {167, 650}, {215, 707}},
         {{100, 650}, {240, 650}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A picture per case keeps the changes of one case out of the next one's comparison.
        CachedPicture picture;
        const CachedInputs before = startUp();
        // The result is dropped: this first update is a whole redraw and only sets the state that
        // the change is measured against.
        picture.update(before);
        CachedInputs after = before;
        c.change(after);
        const DirtyRegions d = picture.update(after);
        // An empty result ends the test here, since no point check could then tell anything
        // useful. A whole redraw would satisfy every redrawn point by itself, so it is ruled out
        // separately.
        ASSERT_FALSE(d.empty());
        EXPECT_FALSE(d.whole());
        for (const Point& p : c.redrawn)
            EXPECT_TRUE(covers(d, p)) << p.x << ", " << p.y;
        for (const Point& p : c.kept)
            EXPECT_FALSE(covers(d, p)) << p.x << ", " << p.y;
    }
}

TEST(SurfaceCache, AMovedMarkRedrawsWhereItWasAndWhereItIs)
{
    CachedPicture picture;
    CachedInputs in = startUp();
    in.hoverButton = 2;  // INIT
    in.dragParam = z808::kTune;
    picture.update(in);

    // Two marks move within one update. The button that loses the highlight, the one that gains it
    // and the knob that is let go all need redrawing; leaving out an old place would keep a stale
    // highlight in the picture. The next button, at x 808, stays as it is.
    in.hoverButton = 3;  // RND
    in.dragParam = -1;
    const DirtyRegions d = picture.update(in);
    for (Point p : {Point{668, 105}, Point{736, 105}, Point{105, 340}})
        EXPECT_TRUE(covers(d, p)) << p.x << ", " << p.y;
    EXPECT_FALSE(covers(d, Point{808, 105}));
}

TEST(SurfaceCache, AnOverlayHidesOrClipsTheLivePiecesUnderIt)
{
    struct Case {
        const char* what;
        Area area;
        // Index of the highlighted parameter, or -1 for none. It matters for the knob rows, whose
        // live extent is empty until a knob is highlighted or dragged.
        int hover;
        Overlay overlay;
        // Clear means the overlay leaves the piece alone, Hidden that nothing of it shows, and
        // Clipped that what shows is still one rectangle. Under is the remaining case, checked
        // after the table.
        Cover cover;
    };
    const Case cases[] = {
        {"the header beside the list", Area::Header, -1, Overlay::PresetList, Cover::Clear},
        {"the scope's left edge beside the list", Area::Scope, -1, Overlay::PresetList, Cover::Clipped},
        {"the punch panel under the list", Area::Punch, -1, Overlay::PresetList, Cover::Hidden},
        {"the distortion panel beside the list", Area::Distortion, -1, Overlay::PresetList, Cover::Clear},
        {"the distortion panel under the options", Area::Distortion, -1, Overlay::Customize, Cover::Hidden},
        {"the scope beside the options", Area::Scope, -1, Overlay::Customize, Cover::Clear},
        {"knob rows without a highlighted knob", Area::KnobRows, -1, Overlay::PresetList, Cover::Clear},
        {"a highlighted CLICK knob at the options' left edge", Area::KnobRows, z808::kClick, Overlay::Customize,
         Cover::Clipped},
        {"a highlighted SUB knob beside the list", Area::KnobRows, z808::kSub, Overlay::PresetList, Cover::Clear},
        {"a highlighted TUNE knob at the list's left edge", Area::KnobRows, z808::kTune, Overlay::PresetList,
         Cover::Clipped},
        {"no overlay", Area::Punch, -1, Overlay::None, Cover::Clear},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(liveCover(liveExtent(c.area, c.hover, -1), c.overlay).cover, c.cover);
    }
    // Pieces reaching out below and left of the options: no one rectangle.
    EXPECT_EQ(liveCover(DesignRect{670.0f, 480.0f, 40.0f, 40.0f}, Overlay::Customize).cover, Cover::Under);
    // What of the scope shows beside the list: all left of the list's edge, top to bottom
    // of the scan bar's run.
    const LiveCover scope = liveCover(liveExtent(Area::Scope, -1, -1), Overlay::PresetList);
    // The visible part keeps the scope's own left edge and ends exactly where the list begins, so
    // live drawing clipped to it can't paint over the list.
    EXPECT_FLOAT_EQ(scope.visible.x, 28.0f);
    EXPECT_FLOAT_EQ(scope.visible.x + scope.visible.w, overlayExtent(Overlay::PresetList).x);
    EXPECT_GE(scope.visible.y + scope.visible.h, 308.0f);

    // A knob's halo counts where the knob is, also while it is dragged.
    EXPECT_TRUE(liveExtent(Area::KnobRows, -1, -1).empty());
    // Dragging alone is enough to give the rows a live extent, with no knob hovered.
    EXPECT_FALSE(liveExtent(Area::KnobRows, -1, z808::kCutoff).empty());
    EXPECT_TRUE(liveExtent(Area::KnobRows, z808::kSideDepth, -1).empty());  // DUCK is in the FX panel
    EXPECT_FALSE(liveExtent(Area::Fx, z808::kSideDepth, -1).intersects(liveExtent(Area::KnobRows, -1, -1)));
}

TEST(SurfaceCache, AnOverlayIsInThePictureUntilALivePieceLiesUnderIt)
{
    CachedPicture picture;
    CachedInputs in = startUp();
    picture.update(in);
    const Point onTheList{400, 300}, beside{900, 600};

    // The steps build on each other, as all of them change the same inputs, so their order
    // matters. When the overlay turns live it has to leave the cached picture, and the area it
    // covered is drawn again without it.
    const std::vector<std::function<void(CachedInputs&)>> steps = {
        [](CachedInputs& i) { i.overlay = Overlay::PresetList; },  // opened
        [](CachedInputs& i) { i.overlayShown = 42; },              // a row hovered
        [](CachedInputs& i) { i.overlayLive = true; },             // drawn live from now on
        [](CachedInputs& i) { i.overlay = Overlay::None; },        // closed
    };
    for (size_t n = 0; n < steps.size(); ++n) {
        SCOPED_TRACE(n);
        steps[n](in);
        const DirtyRegions d = picture.update(in);
        // Each step must reach the list's area, and none may spread to the point outside it, so
        // opening or closing a list never costs a whole redraw.
        EXPECT_TRUE(covers(d, onTheList));
        EXPECT_FALSE(covers(d, beside));
    }
}

TEST(SurfaceCache, ManyChangesStayWithinSixteenRectangles)
{
    DirtyRegions d;
    // The rectangles are 5 wide and start 10 apart, so no two touch and each would need a slot of
    // its own.
    for (int i = 0; i < 20; ++i)
        d.add(DesignRect{10.0f * i, 0.0f, 5.0f, 5.0f});
    EXPECT_EQ(d.count(), DirtyRegions::kMax);
    // The last one takes in everything past the limit.
    EXPECT_FLOAT_EQ(d[DirtyRegions::kMax - 1].x, 150.0f);
    // Slot 15 starts as the rectangle at x 150 and grows to take in those up to 190 + 5 = 195,
    // which makes it 45 wide. Past the limit precision is lost, but no area.
    EXPECT_FLOAT_EQ(d[DirtyRegions::kMax - 1].w, 45.0f);

    d.add(DesignRect{});  // empty: nothing to draw
    EXPECT_EQ(d.count(), DirtyRegions::kMax);
    d.addWhole();
    EXPECT_TRUE(d.whole());
    EXPECT_FALSE(d.empty());
}

TEST(SurfaceCache, RectanglesBecomeWindowPixelsWithAMargin)
{
    struct Case {
        double w, h;
        DesignRect r;
        PixelRect expected;
    };
    // Edges are rounded outwards, then widened by 2 pixels and cut to the window. In the second
    // row 100.5 to 110.5 becomes 100 to 111, then 98 to 113, so 15 wide. In the 490 x 750 window
    // the picture is 375 high and starts at 187.5, so y 200 lands on 287.5, rounds down to 287 and
    // gives 285.
    const Case cases[] = {
        {980, 750, {100.0f, 200.0f, 50.0f, 40.0f}, {98, 198, 54, 44}},
        {980, 750, {100.5f, 200.25f, 10.0f, 10.0f}, {98, 198, 15, 15}},    // partly covered pixels count
        {980, 750, {-5.0f, 740.0f, 20.0f, 20.0f}, {0, 738, 17, 12}},       // cut at the window's edges
        {490, 750, {100.0f, 200.0f, 50.0f, 40.0f}, {48, 285, 29, 25}},     // scale 0.5, letterboxed
        {980, 750, {1200.0f, 200.0f, 50.0f, 40.0f}, {0, 0, 0, 0}},         // outside the window
    };
    for (const Case& c : cases) {
        const DesignMapping m = DesignMapping::forWindow(c.w, c.h);
        const PixelRect p = windowPixels(c.r, m, static_cast<int>(c.w), static_cast<int>(c.h));
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.r.x << "," << c.r.y);
        EXPECT_EQ(p.x, c.expected.x);
        EXPECT_EQ(p.y, c.expected.y);
        EXPECT_EQ(p.w, c.expected.w);
        EXPECT_EQ(p.h, c.expected.h);
        // Back in design space the pixels cover the rectangle.
        if (!p.empty()) {
            const DesignRect back = designRect(p, m);
            // The part left of the window was cut off, so a rectangle starting at -5 only has to
            // be covered from 0. On the right the limit is the window's width in design units, 490
            // / 0.5 = 980 for the narrow window.
            EXPECT_LE(back.x, std::max(c.r.x, 0.0f));
            EXPECT_GE(back.x + back.w, std::min(c.r.x + c.r.w, static_cast<float>(c.w / m.scale)));
        }
    }
}

TEST(SurfaceCache, OnlyWhatMovesWithTheClockOrTheEngineIsLive)
{
    EXPECT_FALSE(drawnLive(Piece::Steady));
    for (Piece p : {Piece::Emblem, Piece::HeaderTitle, Piece::ModuleTitle, Piece::KnobHalo, Piece::ScopeSignal})
        EXPECT_TRUE(drawnLive(p)) << static_cast<int>(p);
    // A knob's texts lie over its pulsing halo only while it is highlighted; the HOT
    // lamp pulses only while the distortion is hot; an overlay is live only while a live
    // piece lies under it unclipped.
    for (Piece p : {Piece::KnobText, Piece::HotLamp, Piece::Overlay}) {
        EXPECT_TRUE(drawnLive(p, true));
        EXPECT_FALSE(drawnLive(p, false));
    }
    // Each piece is drawn by exactly one of the two passes, and by the pass that draws all.
    for (Piece p : {Piece::Steady, Piece::Emblem, Piece::KnobText}) {
        for (bool active : {false, true}) {
            // Unequal means exactly one pass paints the piece: with neither it would be missing,
            // with both it would be drawn twice.
            EXPECT_NE(paints(Layer::Cached, p, active), paints(Layer::Live, p, active));
            EXPECT_TRUE(paints(Layer::All, p, active));
        }
    }
}

TEST(SurfaceCache, DrawSwitchesFromTheEnvironment)
{
    struct Case {
        const char* text;
        bool cached, still;
    };
    // The text is split at commas and only complete words count, in either order. Unknown words
    // and empty entries are passed over, so "lively" leaves the defaults, while "live" turns
    // caching off and "still" stops the clock.
    const Case cases[] = {
        {nullptr, true, false}, {"", true, false},          {"live", false, false},
        {"still", true, true},  {"live,still", false, true}, {"still,live", false, true},
        {"lively", true, false}, {"live,", false, false},    {",still", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text == nullptr ? "(unset)" : c.text);
        const DrawSettings s = parseDrawSettings(c.text);
        EXPECT_EQ(s.cached, c.cached);
        EXPECT_EQ(s.stillClock, c.still);
    }
}

// A hash can be passed on as the start of the next one. Both chained calls at the end spell ABC in
// total, so a hash that merely ran on over the characters would make them equal.
TEST(SurfaceCache, TextHashesTellTextsApart)
{
    EXPECT_EQ(textHash("MIDNIGHT TRAP"), textHash("MIDNIGHT TRAP"));
    EXPECT_NE(textHash("MIDNIGHT TRAP"), textHash("MIDNIGHT TRAP *"));
    EXPECT_EQ(textHash(nullptr), textHash(""));
    // Chained, where one text ends matters.
    EXPECT_NE(textHash("C", textHash("AB")), textHash("BC", textHash("A")));
}
