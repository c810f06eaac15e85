/*
 * Runs the preset bar, the open preset list and their pointer and key handling without a window.
 * start() writes a user preset file into a temporary folder, builds a PresetLibrary and a
 * PresetControls on it and loads entry 0. A test then presses, types or scrolls at fixed
 * coordinates and compares the library, the view, the recorded messages and sometimes the file.
 * Requests from the library reach the controls through the host, so the host must know the current
 * controls object. Many numbers rest on the factory bank: 63 presets, five of them ACID, shown
 * eleven rows at a time.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/model/Buttons.hpp"
#include "editor/model/Keyboard.hpp"
#include "editor/model/PresetViews.hpp"
#include "presets/FactoryBank.hpp"
#include "support/PresetLines.hpp"

using namespace z808;
using namespace z808::ui;
namespace fs = std::filesystem;

namespace {

// The editor as the library and the controls see it: the list follows the current
// preset the way UI808 wires it.
struct EditorHost : PresetHost {
    // Null until the controls exist. The library needs a host when it is built, and the controls
    // need the library, so this pointer closes the circle afterwards.
    PresetControls* controls = nullptr;
    // Messages in the order they arrived, copied into strings. start() empties the log after its
    // own load, so a test reads what its own steps posted.
    std::vector<std::string> statuses;
    int repaints = 0;

    // The empty bodies are enough because the tests read values from the parameter cache, the
    // library and the file.
    void sendParameter(uint32_t, float) override {}
    void setPresetState(const char*) override {}
    void showStatus(const char* text) override { statuses.emplace_back(text); }
    void valuesChanged() override {}
    // Hands the library's request on to the controls. This hop is how an open list follows a
    // program change or a key step.
    void scrollIntoView(int position) override
    {
        if (controls)
            controls->currentChanged(position);
    }
    void repaint() override { ++repaints; }
    double now() const override { return clock; }
    // Seconds, moved by hand. DEL stays armed for less than 3 s, and adding 2.9 or 3.0 here tries
    // both sides of that limit without waiting.
    double clock = 100.0;

    // An empty text stands for "no message so far", which is what an empty status means in the
    // tables below.
    std::string lastStatus() const { return statuses.empty() ? "" : statuses.back(); }
};

using z808test::presetLine;

// Builds n lines named U001, U002 and so on; genre -1 leaves them unsorted. User presets follow
// the 63 factory ones, so U037 sits at position 63 + 36 = 99 and the bar shows it as 100.
std::string userPresets(int n, int genre = -1)
{
    std::string s;
    char name[16];
    for (int i = 1; i <= n; ++i) {
        std::snprintf(name, sizeof name, "U%03d", i);
        s += presetLine(name, genre);
    }
    return s;
}

// Finds the first preset with exactly this name, whatever genre filter is set. A missing name is
// recorded as a failure but does not end the test, since ADD_FAILURE is not fatal; the caller goes
// on with -1.
int positionIn(const PresetLibrary& lib, const std::string& name)
{
    for (int i = 0; i < lib.count(); ++i)
        if (lib.entries()[static_cast<size_t>(i)].name == name)
            return i;
    ADD_FAILURE() << "no preset " << name;
    return -1;
}

// Centre of preset row r and of genre row g (-1 = ALL GENRES) in the open list.
constexpr double kRowX = 500.0;
// Well inside the genre column, which runs from 142 to 278. kRowX likewise lies within the rows'
// 284 to 756 and left of the scrollbar.
constexpr double kGenreX = 200.0;
// Rows are 22 high and begin at 159, so row 0 spans 159 to 181 and rowY(0) = 170 is its middle. r
// counts rows on the screen; the entry shown there depends on the scroll and the filter.
double rowY(int r) { return 160.0 + 22.0 * r + 10.0; }
double genreY(int g) { return genreRowTop(g) + 8.0; }

// googletest makes a new fixture for each test, but table tests call start() once per case, so
// that no case sees the file or library of the one before. host.clock is not reset between those
// calls; code that uses it must rely on differences.
class PresetViewsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array. folder
        // takes its own copy because the array ends with this method.
        char tmpl[] = "/tmp/z808-views-XXXXXX";
        folder = ::mkdtemp(tmpl);
    }
    void TearDown() override
    {
        // The controls were built on the library and go first; the folder goes last, when neither
        // object is left to use it.
        controls.reset();
        lib.reset();
        fs::remove_all(folder);
    }

    // A library on a user file holding these lines, with entry 0 loaded.
    void start(const std::string& userLines = "")
    {
        // Same order as in TearDown, and before the file is rewritten, so the old library is gone
        // by the time its file changes.
        controls.reset();
        lib.reset();
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before the library reads it. Opening it also empties the file, which drops
        // whatever an earlier case saved.
        std::ofstream(folder + "/presets.txt") << "# ZUNDRA 808 user presets v1\n" << userLines;
        PresetLibrary::Options options;
        options.dataFolder = folder;
        // A fixed seed keeps RND repeatable from run to run.
        options.seed = [] { return 808u; };
        lib = std::make_unique<PresetLibrary>(host, cache, options);
        controls = std::make_unique<PresetControls>(*lib, host);
        // Set before load(0), so that a scroll request made during the load finds the new
        // controls.
        host.controls = controls.get();
        lib->load(0);
        // The load above is part of the set-up; its messages and repaints must not count in a
        // test.
        host.statuses.clear();
        host.repaints = 0;
    }

    int positionOf(const std::string& name) const { return positionIn(*lib, name); }

    PresetBarTexts bar() const
    {
        PresetBarTexts t;
        presetBarTexts(*lib, t);
        return t;
    }

    // Sends one character per byte, so the text must be plain ASCII: character() takes code
    // points, and a UTF-8 letter such as é would arrive as two. The cast keeps bytes above 0x7F
    // from turning negative.
    void type(const std::string& text)
    {
        for (char ch : text)
            EXPECT_TRUE(controls->character(static_cast<unsigned char>(ch)));
    }

    std::string folder;
    EditorHost host;
    float cache[kParamCount] = {};
    std::unique_ptr<PresetLibrary> lib;
    std::unique_ptr<PresetControls> controls;
};

} // namespace

// --- The bar's texts ---------------------------------------------------------------

TEST_F(PresetViewsTest, BarTexts)
{
    struct Case {
        const char* what;
        std::string users;
        // Runs on a library that start() has just built, with MIDNIGHT TRAP at position 0 loaded.
        std::function<void(PresetLibrary&)> act;
        const char* name;
        const char* tag;  // nullptr: none
        // The place and the count refer to the filtered list, and both are padded to at least two
        // digits: 01/63, 06/06, 100/103.
        const char* position;
        // True for factory presets and for an unsaved INIT or RANDOM, where there is no user line
        // that DEL could remove.
        bool dimmed;
    } cases[] = {
        {"start-up", "", [](PresetLibrary&) {}, "MIDNIGHT TRAP", "TRAP", "TRAP  FACTORY 01/63", true},
        {"the count includes user presets", presetLine("A", 1) + presetLine("B", -1), [](PresetLibrary&) {},
         "MIDNIGHT TRAP", "TRAP", "TRAP  FACTORY 01/65", true},
        {"after INIT", "", [](PresetLibrary& l) { l.init(); }, "INIT *", nullptr, "UNSAVED", true},
        {"after RND", "", [](PresetLibrary& l) { l.random(); }, "RANDOM *", nullptr, "UNSAVED", true},
        {"a value that matches no preset", "",
         [](PresetLibrary& l) { l.parameterReported(kTune, 0.9f); }, "MIDNIGHT TRAP *", "TRAP",
         "TRAP  FACTORY 01/63", true},
        {"ACID filter", "",
         [](PresetLibrary& l) {
             // The filter changes what the bar counts, not the positions: positionIn() still gives
             // the place in the whole library, while the bar shows ACID WOBBLE as the second of
             // five.
             l.setGenreFilter(10);
             l.load(positionIn(l, "ACID WOBBLE"));
         },
         "ACID WOBBLE", "ACID", "ACID  FACTORY 02/05", true},
        {"ACID filter counts user presets of the genre", presetLine("MY ACID", 10) + presetLine("OTHER", 3),
         [](PresetLibrary& l) {
             l.setGenreFilter(10);
             l.load(positionIn(l, "MY ACID"));
         },
         "MY ACID", "ACID", "ACID  USER 06/06", false},
        {"unsorted user preset", presetLine("LOOSE", -1),
         [](PresetLibrary& l) { l.load(positionIn(l, "LOOSE")); }, "LOOSE", nullptr,
         "UNSORTED  USER 64/64", false},
        {"outside the filter reads as the first", presetLine("LOOSE", -1),
         [](PresetLibrary& l) {
             // The filter comes second here, which leaves the loaded preset out of the list. It
             // has no place among the five ACID presets, and the bar falls back to 01.
             l.load(positionIn(l, "LOOSE"));
             l.setGenreFilter(10);
         },
         "LOOSE", nullptr, "UNSORTED  USER 01/05", false},
        {"three digits", userPresets(40),
         [](PresetLibrary& l) { l.load(positionIn(l, "U037")); }, "U037", nullptr,
         "UNSORTED  USER 100/103", false},
        {"two digits below a three-digit count", userPresets(40), [](PresetLibrary&) {}, "MIDNIGHT TRAP",
         "TRAP", "TRAP  FACTORY 01/103", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.users);
        c.act(*lib);
        const PresetBarTexts t = bar();
        EXPECT_STREQ(t.name, c.name);
        if (c.tag) {
            EXPECT_STREQ(t.genreTag, c.tag);
        } else {
            EXPECT_EQ(t.genreTag, nullptr);
        }
        EXPECT_STREQ(t.position, c.position);
        EXPECT_EQ(t.deleteDimmed, c.dimmed);
        EXPECT_FALSE(t.nameHot);
    }
}

TEST_F(PresetViewsTest, BarWhileTyping)
{
    start(presetLine("MINE", 2));
    lib->load(positionOf("MINE"));
    // Renaming is refused on factory presets, so a user preset has to be current first.
    ASSERT_TRUE(lib->startRename());

    PresetBarTexts t = bar();
    EXPECT_STREQ(t.name, "TYPE NEW NAME_");
    EXPECT_TRUE(t.nameHot);
    EXPECT_EQ(t.genreTag, nullptr);
    EXPECT_STREQ(t.position, "ENTER = CONFIRM");

    type("low end");
    t = bar();
    EXPECT_STREQ(t.name, "low end_") << "shown as typed until the commit";
}

// --- List arithmetic ---------------------------------------------------------------

TEST_F(PresetViewsTest, ScrollbarThumb)
{
    // The thumb takes the visible share of the track: 236 * 11 / 63 = 41.2. The remaining 194.8 is
    // its travel while the scroll goes from 0 to 63 - 11 = 52.
    const ScrollThumb top = scrollThumb(63, 0);
    ASSERT_TRUE(top.shown);
    EXPECT_FLOAT_EQ(top.trackY, 162.0f);
    EXPECT_FLOAT_EQ(top.trackHeight, 236.0f);
    EXPECT_NEAR(top.height, 41.2, 0.01);
    EXPECT_FLOAT_EQ(top.y, 162.0f);

    const ScrollThumb bottom = scrollThumb(63, 52);
    EXPECT_FLOAT_EQ(bottom.y + bottom.height, 162.0f + 236.0f) << "the last place ends the track";

    EXPECT_FLOAT_EQ(scrollThumb(63, 99).y, bottom.y) << "a stale scroll stays on the track";
    // Eleven entries just fill the rows, so the thumb appears from twelve on.
    EXPECT_FALSE(scrollThumb(11, 0).shown);
    EXPECT_FALSE(scrollThumb(5, 0).shown);
    EXPECT_TRUE(scrollThumb(12, 0).shown);
}

// The whole part of the delta is subtracted from the scroll, and the result is held between 0 and
// the count less 11, or at 0 when everything fits. From 5 with 2.7 that gives 5 - 2 = 3; cutting
// off the difference of 2.3 instead would give 2. The case of -1e300 requires limiting the value
// before it becomes an int, which cannot hold a number of that size.
TEST_F(PresetViewsTest, WheelScroll)
{
    struct Case {
        int scroll, filtered;
        double delta;
        int expect;
    } cases[] = {
        {0, 63, -1.0, 1},    // toward the user: later entries
        {10, 63, 3.0, 7},    // away: earlier entries
        {0, 63, -0.9, 0},    // truncated toward zero
        {5, 63, 2.7, 3},
        {50, 63, -5.0, 52},  // stops at F - 11
        {2, 63, 10.0, 0},
        {0, 5, -3.0, 0},     // everything fits
        {0, 63, -1e300, 52},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wheelScroll(c.scroll, c.filtered, c.delta), c.expect)
            << c.scroll << " of " << c.filtered << " by " << c.delta;

    start();
    controls->openList();
    // A hundred notches run well past the end of the 63 entries, and the view must stop at 52.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(controls->scroll(kRowX, rowY(3), -1.0));
    EXPECT_EQ(controls->view().listScroll, 52);
    EXPECT_FALSE(controls->scroll(800.0, rowY(3), 1.0)) << "outside the panel";
    EXPECT_EQ(controls->view().listScroll, 52);

    lib->setGenreFilter(8);  // RAW: five presets
    EXPECT_TRUE(controls->scroll(kRowX, rowY(3), 1.0)) << "consumed even when nothing moves";
    controls->closeList();
    EXPECT_FALSE(controls->scroll(kRowX, rowY(3), 1.0));
}

TEST_F(PresetViewsTest, ScrollIntoView)
{
    start();
    // CLAVE is at position 57. From scroll 0, the smallest move that shows it puts it in the
    // eleventh row: 57 - 10 = 47.
    const int clave = positionOf("CLAVE");
    struct Case {
        const char* what;
        // scroll and expect count places in the filtered list, position counts in the whole
        // library. An entry above the view lands in the top row (from 30 to 12). An entry that the
        // filter hides, or a position that does not exist, leaves the scroll alone.
        int filter, scroll, position, expect;
    } cases[] = {
        {"CLAVE lands in the last row", -1, 0, clave, 47},
        {"already visible", -1, 50, clave, 50},
        {"above the view", -1, 30, 12, 12},
        {"stale scroll is clamped", -1, 60, 62, 52},
        {"not a position", -1, 20, -1, 20},
        {"past the end", -1, 20, 63, 20},
        {"outside the filter", 10, 3, clave, 3},
        {"a short filter scrolls to 0", 10, 3, positionOf("ACID SUB"), 0},
    };
    for (const Case& c : cases) {
        lib->setGenreFilter(c.filter);
        EXPECT_EQ(scrollIntoView(*lib, c.scroll, c.position), c.expect) << c.what;
    }

    // Opening the list brings the current preset into view; while open it follows.
    lib->setGenreFilter(-1);
    lib->load(clave);
    controls->openList();
    EXPECT_EQ(controls->view().listScroll, 47);
    lib->programLoaded(0);
    EXPECT_EQ(controls->view().listScroll, 0);
    controls->closeList();
    lib->programLoaded(static_cast<uint32_t>(clave));
    EXPECT_EQ(controls->view().listScroll, 0) << "a closed list keeps its place";
}

TEST_F(PresetViewsTest, HitAreas)
{
    struct Genre {
        double x, y;
        // -1 already means ALL GENRES, so a miss needs its own value, -2. Row g begins at 159 + 18
        // * (g + 1): genre 10 starts at 357 and ends just before 375, where UNSORTED begins. Both
        // side edges, 142 and 278, still belong to the column.
        int expect;
    } genres[] = {
        // Thirteen rows 18 apart: ALL GENRES, the genres, UNSORTED; all above the footer line.
        {142.0, 159.0, -1}, {278.0, 176.99, -1}, {200.0, 177.0, 0},  {200.0, 374.99, 10},
        {200.0, 375.0, PresetLibrary::kUnsortedFilter}, {200.0, 392.99, PresetLibrary::kUnsortedFilter},
        {200.0, 393.0, -2}, {200.0, 401.0, -2}, {141.9, 200.0, -2},  {278.1, 200.0, -2}, {200.0, 158.9, -2},
    };
    for (const Genre& g : genres)
        EXPECT_EQ(genreRowAt(g.x, g.y), g.expect) << g.x << "," << g.y;

    struct Row {
        double x, y;
        // The row on the screen, 0 to 10, with no regard to whether an entry is shown there. The
        // top edge 159 belongs to row 0, while the bottom edge 401 is already outside.
        int expect;
    } rows[] = {
        {284.0, 159.0, 0}, {756.0, 400.99, 10}, {500.0, 401.0, -1}, {283.9, 200.0, -1}, {756.1, 200.0, -1},
    };
    for (const Row& r : rows)
        EXPECT_EQ(presetRowAt(r.x, r.y), r.expect) << r.x << "," << r.y;

    struct Button {
        double x, y;
        // The right and bottom edges count as hits here: 442.5 and 423.5 are inside, a tenth
        // further is not. The centres, (367, 414) for RENAME CURRENT and (713, 414) for CLOSE, are
        // the points that other tests press.
        int expect;
    } buttons[] = {
        {291.5, 404.5, kListButtonRename}, {442.5, 423.5, kListButtonRename}, {442.6, 410.0, kListButtonNone},
        {677.5, 410.0, kListButtonClose},  {748.5, 423.5, kListButtonClose},  {700.0, 423.6, kListButtonNone},
    };
    for (const Button& b : buttons)
        EXPECT_EQ(listButtonAt(b.x, b.y), b.expect) << b.x << "," << b.y;
}

TEST_F(PresetViewsTest, Tags)
{
    // The third argument gives the parameter values, so FLAT has its effect amounts at zero.
    start(presetLine("FLAT", -1, 0.0f) + presetLine("LOUD", 2));
    EXPECT_STREQ(presetTag(lib->entries()[0], 0), "FACTORY");
    const int clean = positionOf("CLEAN TRAP");
    // CLEAN wins over the origin of the preset: this one is a factory preset and FLAT below is a
    // user preset, yet both show CLEAN. FACTORY and USER are left for presets with some effect
    // amount.
    EXPECT_STREQ(presetTag(lib->entries()[static_cast<size_t>(clean)], clean), "CLEAN");
    const int flat = positionOf("FLAT");
    EXPECT_STREQ(presetTag(lib->entries()[static_cast<size_t>(flat)], flat), "CLEAN") << "user presets too";
    const int loud = positionOf("LOUD");
    EXPECT_STREQ(presetTag(lib->entries()[static_cast<size_t>(loud)], loud), "USER");

    // Only the seven effect amounts decide; any one of them above 0.0001 spoils it.
    PresetEntry e = lib->entries()[static_cast<size_t>(flat)];
    // Cutoff is not an effect amount, so even its full value keeps the preset clean.
    e.values[kCutoff] = 1.0f;
    EXPECT_TRUE(isCleanPreset(e));
    // The limit itself still counts as clean; the loop below goes just above it.
    e.values[kSideDepth] = 0.0001f;
    EXPECT_TRUE(isCleanPreset(e));
    for (ParamId p : {kDrive, kDistortion, kCrush, kFold, kFuzz, kPunch, kSideDepth}) {
        // A fresh copy for each pass, so that a single amount is raised at a time and each one is
        // shown to be enough.
        PresetEntry f = e;
        f.values[p] = 0.001f;
        EXPECT_FALSE(isCleanPreset(f)) << kParams[p].symbol;
    }
}

// --- Pointer -----------------------------------------------------------------------

TEST_F(PresetViewsTest, PressInsideTheList)
{
    start(presetLine("MINE", -1));
    EXPECT_FALSE(controls->press(kRowX, rowY(0))) << "closed: nothing to take";

    controls->openList();
    // The twelfth genre row is ACID: filter, scroll reset, five rows.
    controls->scroll(kRowX, rowY(0), -4.0);
    // The scroll must be away from 0 before the genre press, or the reset to 0 would prove
    // nothing.
    ASSERT_EQ(controls->view().listScroll, 4);
    EXPECT_TRUE(controls->press(kGenreX, genreY(10)));
    EXPECT_EQ(lib->genreFilter(), 10);
    EXPECT_EQ(controls->view().listScroll, 0);
    EXPECT_TRUE(controls->listOpen());
    EXPECT_EQ(filteredCount(*lib), 5);
    // Turns a place in the filtered list into a library position. ACID has places 0 to 4, and the
    // place after them gives -1.
    EXPECT_EQ(positionAtPlace(*lib, 4), positionOf("ACID SUB"));
    EXPECT_EQ(positionAtPlace(*lib, 5), -1);

    // Row 7 lies in the panel but below the five entries. The press is still taken, so it cannot
    // reach a control that the list covers.
    EXPECT_TRUE(controls->press(kRowX, rowY(7))) << "an empty row is swallowed";
    EXPECT_TRUE(controls->listOpen());
    EXPECT_EQ(lib->current(), 0);

    EXPECT_TRUE(controls->press(kRowX, rowY(1)));
    EXPECT_EQ(lib->currentName(), "ACID WOBBLE");
    EXPECT_FALSE(controls->listOpen());

    // A scrolled row loads the entry at its place.
    controls->openList();
    // Back to ALL GENRES, where place and position are the same: scroll 10 plus row 2 loads entry
    // 12.
    controls->press(kGenreX, genreY(-1));
    controls->scroll(kRowX, rowY(0), -10.0);
    EXPECT_TRUE(controls->press(kRowX, rowY(2)));
    EXPECT_EQ(lib->current(), 12);

    // RENAME CURRENT refuses factory presets and keeps the list open.
    controls->openList();
    EXPECT_TRUE(controls->press(367.0, 414.0));
    EXPECT_EQ(host.lastStatus(), "SAVE A USER PRESET TO RENAME");
    EXPECT_TRUE(controls->listOpen());
    EXPECT_FALSE(lib->renaming());

    EXPECT_TRUE(controls->press(140.0, 125.0)) << "the panel's margin swallows";
    EXPECT_TRUE(controls->listOpen());
    EXPECT_TRUE(controls->press(713.0, 414.0));
    EXPECT_FALSE(controls->listOpen());

    lib->load(positionOf("MINE"));
    controls->openList();
    EXPECT_TRUE(controls->press(367.0, 414.0));
    EXPECT_FALSE(controls->listOpen());
    EXPECT_TRUE(lib->renaming());
}

// A press outside closes the list in each of these cases; the result only tells whether the press
// is used up or goes on to the control under it. The name field has to use it up: its button
// toggles the list, so a press passed on would open it again.
TEST_F(PresetViewsTest, PressOutsideTheList)
{
    start();
    struct Case {
        const char* what;
        double x, y;
        bool taken;
    } cases[] = {
        {"the name field only closes", 300.0, 100.0, true},
        {"the name field's right edge", 586.5, 117.5, true},
        {"\"<\" goes on to step", 120.0, 100.0, false},
        {"a knob goes on", 500.0, 550.0, false},
        {"just right of the panel", 756.6, 200.0, false},
    };
    for (const Case& c : cases) {
        // Opened anew each time, because the case before has closed it.
        controls->openList();
        EXPECT_EQ(controls->press(c.x, c.y), c.taken) << c.what;
        EXPECT_FALSE(controls->listOpen()) << c.what;
        EXPECT_EQ(controls->view().hoverGenre, kNoGenreRow);
        EXPECT_EQ(lib->current(), 0) << c.what;
    }
}

TEST_F(PresetViewsTest, Hover)
{
    start();
    EXPECT_FALSE(controls->hover(kRowX, rowY(2))) << "closed";
    EXPECT_EQ(controls->view().hoverRow, -1);

    lib->load(positionOf("CLAVE"));
    controls->openList();
    // Loading and opening may repaint as well; counting starts here.
    host.repaints = 0;
    EXPECT_TRUE(controls->hover(kRowX, rowY(2)));
    // Opening the list on CLAVE scrolled it to 47, so row 2 shows position 49.
    EXPECT_EQ(controls->view().hoverRow, 49) << "positions, not rows";
    EXPECT_EQ(host.repaints, 1);
    controls->hover(kRowX + 10.0, rowY(2) + 3.0);
    EXPECT_EQ(host.repaints, 1) << "no repaint without a change";

    // One target is lit at a time: moving to a genre clears the row, and moving on to a button
    // clears the genre.
    controls->hover(kGenreX, genreY(3));
    EXPECT_EQ(controls->view().hoverGenre, 3);
    EXPECT_EQ(controls->view().hoverRow, -1);
    controls->hover(713.0, 414.0);
    EXPECT_EQ(controls->view().hoverListButton, kListButtonClose);
    EXPECT_EQ(controls->view().hoverGenre, kNoGenreRow);
    controls->hover(367.0, 414.0);
    EXPECT_EQ(controls->view().hoverListButton, kListButtonRename);

    // The wheel moves another entry under a resting pointer.
    controls->hover(kRowX, rowY(0));
    EXPECT_EQ(controls->view().hoverRow, 47);
    // The wheel call brings the pointer's place with it, so the hovered entry can be worked out
    // again: 47 - 2 = 45 in row 0.
    controls->scroll(kRowX, rowY(0), 2.0);
    EXPECT_EQ(controls->view().hoverRow, 45);

    lib->setGenreFilter(8);
    // Genre 8 has five presets, which fill rows 0 to 4.
    controls->hover(kRowX, rowY(6));
    EXPECT_EQ(controls->view().hoverRow, -1) << "empty row";
}

// --- Keys and characters -----------------------------------------------------------

TEST_F(PresetViewsTest, ListKeys)
{
    start();
    EXPECT_FALSE(controls->takesKeys());
    EXPECT_FALSE(controls->key({kKeyCodeDown, 0})) << "closed and not typing: the note keys' turn";
    EXPECT_EQ(lib->current(), 0);

    // At scroll 0, position 10 is in the last visible row, so a single step down has to move the
    // view by one.
    lib->load(10);
    controls->openList();
    ASSERT_EQ(controls->view().listScroll, 0);
    EXPECT_TRUE(controls->takesKeys());
    EXPECT_TRUE(controls->key({kKeyCodeDown, 0}));
    EXPECT_EQ(lib->current(), 11);
    EXPECT_TRUE(controls->listOpen());
    EXPECT_EQ(controls->view().listScroll, 1) << "the list follows the step";
    EXPECT_TRUE(controls->key({kKeyCodeUp, 0}));
    EXPECT_EQ(lib->current(), 10);

    struct Case {
        unsigned key;
        // These four keys close the list either way; handled tells whether the key is used up. F1
        // and Ctrl+Z return false, so whoever sent the key can still act on it.
        bool handled;
    } closers[] = {{kKeyCodeEscape, true}, {kKeyCodeEnter, true}, {0xE000 /* F1 */, false}, {'z', false}};
    for (const Case& c : closers) {
        controls->openList();
        // Z is sent with Ctrl because a bare letter belongs to the search and would leave the list
        // open.
        EXPECT_EQ(controls->key({c.key, c.key == 'z' ? kModControl : 0u}), c.handled) << c.key;
        EXPECT_FALSE(controls->listOpen()) << c.key;
        EXPECT_EQ(lib->current(), 10);
    }
}

// Follows a name from the characters typed to the stored entry. Enter stores it in upper case and
// at most 24 characters long. A | becomes a space, because that sign separates the fields of a
// preset line, and a name of nothing but spaces becomes USER. With no character typed, the old
// name stays.
TEST_F(PresetViewsTest, NameEntry)
{
    struct Case {
        const char* what;
        std::string typed;
        std::vector<unsigned> keys;  // after typing
        const char* name;
        const char* status;
    } cases[] = {
        {"lower case is stored upper-cased", "low end", {kKeyCodeEnter}, "LOW END", "PRESET RENAMED"},
        {"30 characters keep 24", "abcdefghijklmnopqrstuvwxyz1234", {kKeyCodeEnter}, "ABCDEFGHIJKLMNOPQRSTUVWX",
         "PRESET RENAMED"},
        {"only spaces", "   ", {kKeyCodeEnter}, "USER", "PRESET RENAMED"},
        {"a bar inside", "a|b", {kKeyCodeEnter}, "A B", "PRESET RENAMED"},
        {"nothing typed", "", {kKeyCodeEnter}, "MINE", "NAME UNCHANGED"},
        {"backspace on an empty entry", "", {kKeyCodeBackspace}, "MINE", ""},
        {"backspace erases the last", "bassx", {kKeyCodeBackspace, kKeyCodeEnter}, "BASS", "PRESET RENAMED"},
        {"escape cancels", "gone", {kKeyCodeEscape}, "MINE", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(presetLine("MINE", 2));
        // The list is closed at this point; in an open list the same character would go into the
        // search.
        EXPECT_FALSE(controls->character('a')) << "no name entry: unhandled";
        // Kept as a position, since the name is the very thing that changes. Renaming leaves the
        // entry where it is.
        const int mine = positionOf("MINE");
        lib->load(mine);
        controls->openList();
        ASSERT_TRUE(controls->press(367.0, 414.0));  // RENAME CURRENT
        ASSERT_TRUE(controls->typingName());
        EXPECT_TRUE(controls->takesKeys());
        type(c.typed);
        for (unsigned k : c.keys)
            EXPECT_TRUE(controls->key({k, 0}));
        EXPECT_EQ(lib->entries()[static_cast<size_t>(mine)].name, c.name);
        EXPECT_EQ(host.lastStatus(), c.status);
    }
}

TEST_F(PresetViewsTest, NameEntryIgnores)
{
    start(presetLine("MINE", 2));
    lib->load(positionOf("MINE"));
    ASSERT_TRUE(lib->startRename());

    // The first three are control characters: DEL, carriage return and 0x85 from the range above
    // ASCII. They count as handled but add nothing. 0xE9 is the code point of é and is kept as
    // UTF-8.
    EXPECT_TRUE(controls->character(0x7F)) << "control characters are swallowed";
    EXPECT_TRUE(controls->character('\r'));
    EXPECT_TRUE(controls->character(0x85));
    EXPECT_EQ(lib->typedName(), "");
    EXPECT_TRUE(controls->character(0xE9)) << "accented letters are typed";
    EXPECT_EQ(lib->typedName(), "é");

    // While a name is typed, a letter's key press is left unhandled, unlike in the open list,
    // where it returns true. The text comes in through character() in both cases.
    EXPECT_FALSE(controls->key({'a', 0})) << "letters come as characters and play no note";
    EXPECT_FALSE(controls->key({kKeyCodeDown, 0}));
    EXPECT_TRUE(lib->renaming());

    EXPECT_TRUE(controls->barButton(kButtonName)) << "the name field swallows the press";
    EXPECT_FALSE(controls->listOpen());
    EXPECT_TRUE(lib->renaming());
}

// --- Bar buttons -------------------------------------------------------------------

TEST_F(PresetViewsTest, BarButtons)
{
    struct Case {
        int id;
        // Each case starts on entry 0, with MINE last at position 63. Previous therefore wraps
        // round to MINE, and next goes to position 1.
        const char* name;  // current name after the press
        const char* status;
    } cases[] = {
        {kButtonPrevious, "MINE", ""},
        {kButtonNext, "SLIDE OR DIE", ""},
        {kButtonInit, "INIT", "INITIALIZED"},
        {kButtonRandom, "RANDOM", "RANDOM PRESET"},
        {kButtonSave, "USER 01", "SAVED USER 01"},
        {kButtonDelete, "MIDNIGHT TRAP", "FACTORY PRESET LOCKED"},
    };
    for (const Case& c : cases) {
        start(presetLine("MINE", -1));
        EXPECT_TRUE(controls->barButton(c.id)) << c.id;
        EXPECT_EQ(lib->currentName(), c.name) << c.id;
        EXPECT_EQ(host.lastStatus(), c.status) << c.id;
    }

    // Ids that do not belong to the bar's buttons are left unhandled.
    for (int id : {-1, 6, 7, 9, 10})
        EXPECT_FALSE(controls->barButton(id)) << id;

    EXPECT_TRUE(controls->barButton(kButtonName));
    EXPECT_TRUE(controls->listOpen());
    EXPECT_TRUE(controls->barButton(kButtonName));
    EXPECT_FALSE(controls->listOpen());
}

// A button first stores the name being typed and then does its own work, which shows in the
// messages: the rename is reported first, the button's own message last. Previous and next post
// none of their own, so for them the rename stays the last message.
TEST_F(PresetViewsTest, BarButtonsCommitTheTypedNameFirst)
{
    struct Case {
        int id;
        const char* lastStatus;
    } cases[] = {
        {kButtonPrevious, "PRESET RENAMED"}, {kButtonNext, "PRESET RENAMED"}, {kButtonInit, "INITIALIZED"},
        {kButtonRandom, "RANDOM PRESET"},    {kButtonSave, "SAVED USER 01"},  {kButtonDelete, "DELETE BASS? PRESS DEL AGAIN"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        start(presetLine("USER 01", 2) + presetLine("KEEP", 2));
        lib->load(positionOf("USER 01"));
        ASSERT_TRUE(lib->startRename());
        type("bass");

        EXPECT_TRUE(controls->barButton(c.id));
        EXPECT_FALSE(lib->renaming());
        ASSERT_FALSE(host.statuses.empty());
        EXPECT_EQ(host.statuses.front(), "PRESET RENAMED");
        EXPECT_EQ(host.lastStatus(), c.lastStatus);
        // DEL already asks about BASS, the name just stored. It deletes nothing yet, so the preset
        // stays current.
        if (c.id == kButtonDelete) {
            EXPECT_EQ(lib->currentName(), "BASS") << "the first press only arms DEL";
            continue;
        }
        EXPECT_EQ(lib->entries()[63].name, "BASS");
        // SAVE can take the name USER 01 because the rename to BASS was stored before it looked
        // for a free one. In the opposite order the name would still be in use.
        if (c.id == kButtonSave) {
            EXPECT_EQ(lib->currentName(), "USER 01") << "the freed name is taken again";
        }
    }
}

// --- DEL, UNDO and OVERWRITE --------------------------------------------------------

TEST_F(PresetViewsTest, DeleteTakesASecondPressAndUndoPutsTheLineBack)
{
    // The comment line belongs to the file's text and has to survive both the deletion and the
    // undo.
    const std::string a = "# mine\n" + presetLine("A", 1, 0.1f);
    // Spelled out by hand instead of built with presetLine, so the comparison after the undo asks
    // for this very text, however the library itself would write the values.
    const std::string b = "B|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|0.2|2\n";
    const std::string c = presetLine("C", 3, 0.3f);
    const std::string original = "# ZUNDRA 808 user presets v1\n" + a + b + c;
    // Opens the file afresh on each call, so it sees what is on disk at that moment. Binary mode
    // keeps line ends as they are for the byte comparison.
    const auto file = [&] {
        std::ifstream f(folder + "/presets.txt", std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    struct Case {
        const char* what;
        // These work on the fixture's members by reference, so they reach the controls made by the
        // latest start(), although the table was built before the loop.
        std::function<void()> between;  // after the first press on DEL
        bool deletes;
    } cases[] = {
        {"a second press deletes", [] {}, true},
        {"within 3 s", [&] { host.clock += 2.9; }, true},
        {"after 3 s it has disarmed", [&] { host.clock += 3.0; }, false},
        {"another button disarms", [&] { controls->barButton(kButtonName); controls->closeList(); }, false},
        {"Escape (the editor disarms on any key)", [&] { controls->disarmDelete(); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        start(a + b + c);
        lib->load(positionOf("B"));
        controls->barButton(kButtonDelete);
        PresetBarTexts t;
        controls->barTexts(t, false);
        EXPECT_STREQ(t.deleteLabel, "SURE?");
        EXPECT_EQ(host.lastStatus(), "DELETE B? PRESS DEL AGAIN");
        k.between();
        controls->barButton(kButtonDelete);
        // Once DEL is disarmed, the second press counts as a first one: the file is untouched, and
        // the button asks again.
        if (!k.deletes) {
            EXPECT_EQ(lib->currentName(), "B");
            EXPECT_EQ(file(), original);
            controls->barTexts(t, false);
            EXPECT_STREQ(t.deleteLabel, "SURE?") << "the press armed it again";
            continue;
        }
        // C moves up from position 65 into B's old place, 64, and becomes current. The label is
        // back at DEL, so a further press would have to arm it first.
        EXPECT_EQ(lib->currentName(), "C") << "the next one is loaded, not deleted";
        controls->barTexts(t, false);
        EXPECT_STREQ(t.deleteLabel, "DEL");
        EXPECT_EQ(file(), "# ZUNDRA 808 user presets v1\n" + a + c);
        EXPECT_EQ(host.lastStatus(), "DELETED B   /   CTRL+Z = UNDO");

        EXPECT_TRUE(controls->shortcut({'z', kModControl}));
        EXPECT_EQ(file(), original) << "the line is back where it was, byte for byte";
        EXPECT_EQ(lib->currentName(), "B");
        EXPECT_EQ(host.lastStatus(), "RESTORED B");
        // 0x1A is the control character that Ctrl+Z stands for in ASCII, and it works like 'z'.
        // The shortcut counts as handled even when there is nothing left to restore.
        EXPECT_TRUE(controls->shortcut({0x1A, kModControl}));
        EXPECT_EQ(host.lastStatus(), "NOTHING TO UNDO");
    }
    // DEL on a factory preset says so at once.
    start(a);
    // The refusal comes on the first press and leaves DEL unarmed, with no SURE? in between.
    controls->barButton(kButtonDelete);
    EXPECT_EQ(host.lastStatus(), "FACTORY PRESET LOCKED");
    EXPECT_FALSE(controls->deleteArmed());
    // Plain Z, and Ctrl with Alt, are no shortcut (Z steps the octave).
    EXPECT_FALSE(controls->shortcut({'z', 0}));
    EXPECT_FALSE(controls->shortcut({'z', kModControl | kModAlt}));
}

TEST_F(PresetViewsTest, ShiftSaveOverwritesTheShownUserPreset)
{
    start(presetLine("MINE", 4, 0.2f) + presetLine("OTHER", 1, 0.6f));
    lib->load(positionOf("MINE"));
    PresetBarTexts t;
    // The flag stands for a held Shift key. It changes the label only while a user preset is
    // shown; on a factory preset further down it stays SAVE.
    controls->barTexts(t, true);
    EXPECT_STREQ(t.saveLabel, "OVERWRITE");
    controls->barTexts(t, false);
    EXPECT_STREQ(t.saveLabel, "SAVE");

    // Writing to the cache plays the part of a turned knob, since an overwrite stores the values
    // found there.
    cache[kDrive] = 0.9f;
    controls->barButton(kButtonSave, kModShift);
    EXPECT_EQ(host.lastStatus(), "OVERWRITTEN MINE");
    EXPECT_EQ(lib->count(), 65);
    EXPECT_EQ(lib->currentName(), "MINE");
    EXPECT_FALSE(lib->modified());
    std::ifstream f(folder + "/presets.txt");
    // The extra parentheses are needed: without them this line would declare a function instead of
    // reading the file.
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The expected line keeps the name, the genre 4 and the place before OTHER. Its values are the
    // stored 0.2 except for the drive, which takes the edited 0.9.
    PresetEntry want{"MINE", {}, true, 4};
    for (size_t i = 0; i < kParamCount; ++i)
        want.values[i] = 0.2f;
    want.values[kDrive] = 0.9f;
    EXPECT_EQ(text, "# ZUNDRA 808 user presets v1\n" + formatPresetLine(want) + presetLine("OTHER", 1, 0.6f));

    // The keyboard: Ctrl+Shift+S overwrites, Ctrl+S saves anew.
    cache[kDrive] = 0.1f;
    EXPECT_TRUE(controls->shortcut({'S', kModControl | kModShift}));
    EXPECT_EQ(host.lastStatus(), "OVERWRITTEN MINE");
    EXPECT_TRUE(controls->shortcut({'s', kModControl}));
    EXPECT_EQ(host.lastStatus(), "SAVED USER 01");

    // On a factory preset there is nothing to overwrite: a new preset is saved.
    lib->load(0);
    controls->barTexts(t, true);
    EXPECT_STREQ(t.saveLabel, "SAVE");
    controls->barButton(kButtonSave, kModShift);
    EXPECT_EQ(host.lastStatus(), "SAVED USER 02");
}


TEST_F(PresetViewsTest, AnEditMarksFactoryAndUserPresetsAlike)
{
    start(presetLine("MINE", 4, 0.2f));
    for (const char* name : {"MIDNIGHT TRAP", "MINE"}) {
        SCOPED_TRACE(name);
        lib->load(positionOf(name));
        const float was = cache[kDrive];
        // Picks a value at least 0.4 away from the stored one, whatever that is, so the edit
        // cannot go unnoticed as a rounding difference.
        cache[kDrive] = was > 0.5f ? 0.1f : 0.9f;
        lib->valuesEdited();
        EXPECT_STREQ(bar().name, (std::string(name) + " *").c_str());
        EXPECT_EQ(lib->currentName(), name);
        // Putting the old value back removes the mark, so it depends on comparing the values and
        // not on whether an edit took place.
        cache[kDrive] = was;
        lib->valuesEdited();
        EXPECT_STREQ(bar().name, name) << "back on the stored values";
    }
}

// --- Search and scrollbar in the open list -------------------------------------------

TEST_F(PresetViewsTest, TypingInTheOpenListSearches)
{
    start(presetLine("my Acid Line", -1) + presetLine("ÉCLAIR", 2));
    controls->openList();
    // These key presses add nothing to the search; the text comes from the character() calls
    // below. They must still count as handled, because other keys close the list.
    for (unsigned key : {unsigned('a'), kKeyCodeShift}) {
        EXPECT_TRUE(controls->key({key, 0})) << "a letter, or Shift on its way to one, keeps the list open";
        EXPECT_TRUE(controls->listOpen());
    }
    for (char ch : std::string("aCi"))
        EXPECT_TRUE(controls->character(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lib->search(), "aCi");
    // The search ignores case and matches inside a name, so "aCi" also finds the user preset with
    // ACID in its middle.
    EXPECT_EQ(filteredCount(*lib), 8) << "seven factory presets with ACID in their names, and MY ACID LINE";
    EXPECT_EQ(lib->entries()[static_cast<size_t>(positionAtPlace(*lib, 0))].name, "ACID RAIN");
    EXPECT_EQ(controls->view().listScroll, 0);

    // Backspace takes one character, Escape the rest, a second Escape closes.
    EXPECT_TRUE(controls->key({kKeyCodeBackspace, 0}));
    EXPECT_EQ(lib->search(), "aC");
    EXPECT_TRUE(controls->key({kKeyCodeEscape, 0}));
    EXPECT_EQ(lib->search(), "");
    EXPECT_TRUE(controls->listOpen());
    // Case is ignored beyond ASCII too: the lower-case code point finds the capital in ÉCLAIR.
    controls->character(0xE9);  // é finds É
    EXPECT_EQ(filteredCount(*lib), 1);
    EXPECT_TRUE(controls->press(kRowX, rowY(0)));
    EXPECT_EQ(lib->currentName(), "ÉCLAIR");
    EXPECT_EQ(lib->search(), "") << "closing the list ends the search";
    // With no search left, the list is back to 63 factory presets and two user presets.
    EXPECT_EQ(filteredCount(*lib), 65);
}

TEST_F(PresetViewsTest, TheScrollbarDragsAndNeverLoadsARow)
{
    start();
    controls->openList();
    const ScrollThumb t = scrollThumb(63, 0);
    // A press on the thumb grabs it; dragging to the track's end shows the last rows.
    EXPECT_TRUE(controls->press(752.0, t.y + 5.0));
    EXPECT_TRUE(controls->draggingScrollbar());
    EXPECT_EQ(lib->current(), 0) << "the row under the scrollbar is not loaded";
    EXPECT_TRUE(controls->listOpen());
    // The pointer may leave the track; the thumb stops at its end.
    controls->dragScrollbar(t.trackY + t.trackHeight + 50.0);
    EXPECT_EQ(controls->view().listScroll, 52);
    // The thumb keeps the distance of 5 at which it was grabbed. Half of its free travel is
    // therefore half of the 52 places, 26.
    controls->dragScrollbar(t.y + 5.0 + 0.5 * (t.trackHeight - t.height));
    EXPECT_EQ(controls->view().listScroll, 26);
    controls->endScrollbarDrag();
    // After the drag has ended, further pointer moves must not change the scroll.
    controls->dragScrollbar(t.trackY);
    EXPECT_EQ(controls->view().listScroll, 26) << "let go, it stays";

    // A press on the track jumps the thumb there, centred on the pointer.
    EXPECT_TRUE(controls->press(751.0, t.trackY + t.trackHeight - 1.0));
    EXPECT_EQ(controls->view().listScroll, 52);
    controls->endScrollbarDrag();
    EXPECT_EQ(lib->current(), 0);
    controls->hover(752.0, rowY(3));
    EXPECT_EQ(controls->view().hoverRow, -1) << "no row lights under the scrollbar";
    // Left of it, the row loads as before.
    EXPECT_TRUE(controls->press(740.0, rowY(0)));
    EXPECT_EQ(lib->current(), 52);
}

// Two editors on one folder: the second one's list takes in what the first one saved
// when it opens and when its bar steps, and keeps its own current preset.
TEST_F(PresetViewsTest, TheListFollowsAnotherEditorsChanges)
{
    start(presetLine("OLD", 1, 0.1f));
    // The second editor has its own host, cache and controls and shares nothing but the folder.
    // The host is declared first because the library and the controls built on it are destroyed
    // before it.
    EditorHost hostB;
    float cacheB[kParamCount] = {};
    PresetLibrary::Options options;
    options.dataFolder = folder;
    PresetLibrary b(hostB, cacheB, options);
    PresetControls listB(b, hostB);
    hostB.controls = &listB;
    b.load(b.count() - 1);
    ASSERT_EQ(b.currentName(), "OLD");

    // With a factory preset current, the save adds a new user preset, which goes after OLD in the
    // file.
    lib->load(3);
    lib->save();  // USER 01, in the first editor
    listB.openList();
    EXPECT_EQ(b.count(), 65) << "opening the list reads the file again";
    EXPECT_EQ(b.currentName(), "OLD");
    listB.closeList();

    lib->load(5);
    lib->save();  // USER 02
    // The user presets are now OLD at 63, USER 01 at 64 and USER 02 at 65. The step from OLD lands
    // on USER 01, and the count of 66 shows that USER 02 was read in as well.
    listB.barButton(kButtonNext);
    EXPECT_EQ(b.currentName(), "USER 01") << "the step goes through the file as it is now";
    EXPECT_EQ(b.count(), 66);

    // The first editor deletes the preset the second one shows: it stays, unsaved.
    lib->load(positionIn(*lib, "USER 01"));
    // The first press arms DEL, the second one deletes.
    controls->barButton(kButtonDelete);
    controls->barButton(kButtonDelete);
    listB.openList();
    EXPECT_EQ(b.count(), 65);
    // The values remain in use without an entry behind them, so the bar shows the old name with
    // the mark of an unsaved preset.
    EXPECT_FALSE(b.hasCurrent());
    PresetBarTexts t;
    presetBarTexts(b, t);
    EXPECT_STREQ(t.name, "USER 01 *");
    // Opening the list has just read this state of the file, so a second look finds no change.
    EXPECT_FALSE(b.reloadIfChanged()) << "nothing new: the file is not taken in again";
}
