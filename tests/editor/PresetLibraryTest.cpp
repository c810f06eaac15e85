/*
 * Drives a PresetLibrary through its public calls and checks four outlets: the calls a
 * RecordingHost receives, the shared parameter cache, the entry list and the user file on disk.
 * The fixture gives each test a temporary folder; start() writes the user lines there, builds the
 * library, loads entry 0 and clears the recorder, so what is recorded afterwards comes from the
 * step under test. Factory presets fill positions 0 to 62 and user presets follow from 63, which
 * the numbers in the tests rely on. Random values are made repeatable through the seed and rand
 * options. Several table-driven tests call TearDown and SetUp between cases to get an empty
 * folder.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "editor/model/PresetLibrary.hpp"
#include "presets/FactoryBank.hpp"
#include "support/PresetLines.hpp"

using namespace z808;
using namespace z808::ui;
namespace fs = std::filesystem;

namespace {

// Records what the library asks of the editor.
struct RecordingHost : PresetHost {
    // Kept in call order, so tests can check that a load sends each parameter once, by rising
    // index.
    std::vector<std::pair<uint32_t, float>> sent;
    // Names handed over for the session. An empty string is a real entry: it is what a change away
    // from the current preset reports.
    std::vector<std::string> states;
    std::vector<std::string> statuses;
    std::vector<int> scrolled;
    int valuesChangedCount = 0;
    int repaints = 0;

    void sendParameter(uint32_t index, float value) override { sent.emplace_back(index, value); }
    void setPresetState(const char* name) override { states.emplace_back(name); }
    void showStatus(const char* text) override { statuses.emplace_back(text); }
    void valuesChanged() override { ++valuesChangedCount; }
    void scrollIntoView(int position) override { scrolled.push_back(position); }
    void repaint() override { ++repaints; }

    // Called just before the action under test, so that counts and exact list comparisons cover
    // that action alone.
    void forget()
    {
        sent.clear();
        states.clear();
        statuses.clear();
        scrolled.clear();
        valuesChangedCount = 0;
        repaints = 0;
    }
    std::string lastStatus() const { return statuses.empty() ? "" : statuses.back(); }
};

using z808test::presetLine;

class PresetLibraryTest : public ::testing::Test {
protected:
    // Also called by tests directly, between table cases. It makes a new folder but leaves host
    // and cache as they were; start() brings those back to a known state.
    void SetUp() override
    {
        char tmpl[] = "/tmp/z808-library-XXXXXX";
        folder = ::mkdtemp(tmpl);
    }
    void TearDown() override
    {
        // The library goes before its folder. Until the next start() lib is null.
        lib.reset();
        fs::remove_all(folder);
    }

    // Starts the library on a user file holding these lines, and loads entry 0.
    PresetLibrary& start(const std::string& userLines = "", PresetLibrary::Options options = {})
    {
        // With no lines no file is written, so a file already in the folder stays in use. The
        // temporary stream closes at the end of the statement, before the library reads the file.
        if (!userLines.empty())
            std::ofstream(folder + "/presets.txt") << "# ZUNDRA 808 user presets v1\n" << userLines;
        // A folder set by the test wins, which is how the test for an unwritable folder gets its
        // own path in.
        if (options.dataFolder.empty())
            options.dataFolder = folder;
        // A fixed seed makes RANDOM repeatable unless a test supplies its own.
        if (!options.seed)
            options.seed = [] { return 808u; };
        lib = std::make_unique<PresetLibrary>(host, cache, std::move(options));
        // Tests therefore begin on MIDNIGHT TRAP with an unmodified sound and nothing recorded.
        lib->load(0);
        host.forget();
        return *lib;
    }

    // Returns the first match, so with two presets of one name the later one cannot be reached
    // this way.
    int positionOf(const std::string& name) const
    {
        for (int i = 0; i < lib->count(); ++i)
            if (lib->entries()[static_cast<size_t>(i)].name == name)
                return i;
        // The failure is not fatal, so the caller goes on with -1, which load() wraps round to the
        // last entry.
        ADD_FAILURE() << "no preset " << name;
        return -1;
    }

    // Parses the file afresh instead of asking the library, so a change that stayed in memory only
    // would show up.
    std::vector<PresetEntry> userFile() const
    {
        std::vector<PresetEntry> out;
        readUserPresets(out, folder + "/presets.txt", "");
        return out;
    }

    // Expects exactly one full load since the last forget(). Values are compared without tolerance
    // because they should pass through unchanged. The fatal assert leaves only this helper, not
    // the calling test.
    void expectSentValuesOf(int position)
    {
        ASSERT_EQ(host.sent.size(), kParamCount);
        for (uint32_t i = 0; i < kParamCount; ++i) {
            EXPECT_EQ(host.sent[i].first, i);
            EXPECT_EQ(host.sent[i].second, lib->entries()[static_cast<size_t>(position)].values[i]);
            EXPECT_EQ(cache[i], host.sent[i].second);
        }
    }

    std::string folder;
    RecordingHost host;
    float cache[kParamCount] = {};
    // Declared last and so destroyed first, while the host and cache it was given still exist.
    std::unique_ptr<PresetLibrary> lib;
};

} // namespace

TEST_F(PresetLibraryTest, ConstructionAndLoad)
{
    PresetLibrary::Options options;
    options.dataFolder = folder;
    // Built without start(), so the state between construction and the first load can be seen.
    std::ofstream(folder + "/presets.txt") << presetLine("MINE", 2) << presetLine("MORE", -1);
    PresetLibrary l(host, cache, options);

    // 63 factory presets plus the 2 from the file.
    ASSERT_EQ(l.count(), 65);
    // Construction fills the cache with the editor's initial values but sends nothing; the engine
    // hears of values only on a load.
    for (size_t i = 0; i < kParamCount; ++i)
        EXPECT_EQ(cache[i], kEditorInitValues[i]);
    EXPECT_EQ(l.entries()[0].name, "MIDNIGHT TRAP");
    EXPECT_FALSE(l.entries()[62].user);
    EXPECT_EQ(l.entries()[63].name, "MINE");
    EXPECT_TRUE(l.entries()[63].user);
    // -1 stands for a preset without a genre.
    EXPECT_EQ(l.entries()[64].genre, -1);
    EXPECT_TRUE(host.sent.empty());

    l.load(0);
    ASSERT_EQ(host.sent.size(), kParamCount);
    for (uint32_t i = 0; i < kParamCount; ++i)
        EXPECT_EQ(host.sent[i], std::make_pair(i, kFactoryPresets[0].values[i]));
    EXPECT_EQ(l.current(), 0);
    EXPECT_EQ(l.currentName(), "MIDNIGHT TRAP");
    EXPECT_FALSE(l.modified());
    EXPECT_EQ(host.states, std::vector<std::string>{"MIDNIGHT TRAP"}) << "loading names the preset in the session";
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_EQ(host.valuesChangedCount, 1);

    host.forget();
    // Positions wrap at both ends: with 65 entries, -1 becomes 64 and 65 becomes 0.
    l.load(-1);
    EXPECT_EQ(l.current(), 64);
    l.load(65);
    EXPECT_EQ(l.current(), 0);
}

// From a preset outside the filter, a step forward enters at the first match and a step back at
// the last. In the last case ACID SUB at 62 goes to MY ACID at 63, skips OTHER because of its
// genre, and wraps to ACID SQUELCH at 58.
TEST_F(PresetLibraryTest, Stepping)
{
    struct Case {
        const char* what;
        std::string users;
        int filter;
        const char* from;  // nullptr: after INIT
        std::vector<int> steps;
        std::vector<const char*> expect;
    } cases[] = {
        {"wraps forward", "", -1, "ACID SUB", {+1}, {"MIDNIGHT TRAP"}},
        {"wraps backward to the last user preset", presetLine("LAST", 2), -1, "MIDNIGHT TRAP",
         {-1, -1}, {"LAST", "ACID SUB"}},
        {"within DRILL", "", 1, "UK DRILL", {-1, -1}, {"DRILL SLIDE", "CLEAN DRILL"}},
        {"from a preset outside the filter", presetLine("LOOSE", -1), 0, "LOOSE", {+1},
         {"MIDNIGHT TRAP"}},
        {"backward from outside the filter", presetLine("LOOSE", -1), 0, "LOOSE", {-1},
         {"CLEAN TRAP"}},
        {"after INIT", presetLine("LAST", -1), -1, nullptr, {-1}, {"LAST"}},
        {"user presets of the genre follow the factory ones",
         presetLine("MY ACID", 10) + presetLine("OTHER", 3), 10, "ACID SUB", {+1, +1},
         {"MY ACID", "ACID SQUELCH"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.users);
        if (c.from)
            lib->load(positionOf(c.from));
        else
            lib->init();
        // Set after loading, because a load can move an active filter to the loaded preset's
        // genre.
        lib->setGenreFilter(c.filter);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            host.forget();
            lib->step(c.steps[i]);
            EXPECT_EQ(lib->currentName(), c.expect[i]);
            expectSentValuesOf(lib->current());
            EXPECT_EQ(host.states, std::vector<std::string>{c.expect[i]}) << "the session keeps the name";
        }
        EXPECT_EQ(lib->genreFilter(), c.filter);
        // A case without user lines writes no file and would otherwise inherit the presets of the
        // case before it.
        TearDown();
        SetUp();
    }
}

// A preset chosen with the arrows keeps its own name in the session, also when another
// preset has the same values, and a host reporting the values back keeps it too.
TEST_F(PresetLibraryTest, SteppingOntoATwinKeepsItsName)
{
    // Four decimals put each value at most 0.00005 from the original, well inside the matching
    // tolerance of 0.0005, so both presets match the same sound.
    std::string twin = "TWIN";
    for (float v : kFactoryPresets[62].values) {
        char buf[32];
        std::snprintf(buf, sizeof(buf), "|%.4f", static_cast<double>(v));
        twin += buf;
    }
    start(twin + "|-1\n");
    lib->load(62);
    host.forget();
    lib->step(+1);
    ASSERT_EQ(lib->currentName(), "TWIN");
    EXPECT_EQ(host.states, std::vector<std::string>{"TWIN"});
    // A search from the top would find ACID SUB at 62 first. The name stays TWIN only if the
    // current preset is tested before the others.
    for (uint32_t i = 0; i < kParamCount; ++i)
        lib->parameterReported(i, cache[i]);
    EXPECT_EQ(lib->currentName(), "TWIN");
    EXPECT_EQ(host.states.back(), "TWIN");
}

TEST_F(PresetLibraryTest, FollowRule)
{
    // The filter is moved only when one is active and the loaded preset has a genre. Filter 6
    // becomes 3 for BERLIN, stays 6 for LOOSE, and becomes 4 for program 26.
    start(presetLine("LOOSE", -1));
    lib->setGenreFilter(6);
    lib->load(positionOf("BERLIN"));
    EXPECT_EQ(lib->genreFilter(), 3) << "a genre filter follows the loaded preset";

    lib->setGenreFilter(-1);
    lib->load(positionOf("BERLIN"));
    EXPECT_EQ(lib->genreFilter(), -1) << "all genres stay all genres";

    lib->setGenreFilter(6);
    lib->load(positionOf("LOOSE"));
    EXPECT_EQ(lib->genreFilter(), 6) << "a preset without genre leaves the filter";

    lib->programLoaded(26);
    EXPECT_EQ(lib->genreFilter(), 4);
}

TEST_F(PresetLibraryTest, InitAndRandomLeaveNoCurrentPreset)
{
    start();
    lib->setGenreFilter(4);
    lib->init();
    for (size_t i = 0; i < kParamCount; ++i)
        EXPECT_EQ(cache[i], kEditorInitValues[i]);
    EXPECT_EQ(host.sent.size(), kParamCount);
    // No list entry is current, so the name comes from the action and the sound counts as modified
    // although nobody turned a knob.
    EXPECT_EQ(lib->current(), -1);
    EXPECT_EQ(lib->currentName(), "INIT");
    EXPECT_TRUE(lib->modified());
    EXPECT_EQ(lib->genreFilter(), 4);
    EXPECT_EQ(host.lastStatus(), "INITIALIZED");

    host.forget();
    lib->random();
    EXPECT_EQ(lib->currentName(), "RANDOM");
    EXPECT_TRUE(lib->modified());
    EXPECT_EQ(host.sent.size(), kParamCount);
    EXPECT_EQ(host.lastStatus(), "RANDOM PRESET");
    // These checks cover random() alone, since the recorder was cleared after init(). With no
    // preset chosen there is no name to store and no row to scroll to.
    EXPECT_TRUE(host.states.empty());
    EXPECT_TRUE(host.scrolled.empty());
}

TEST_F(PresetLibraryTest, RandomDrawOrderAndRanges)
{
    // Draw d is pushed to its maximum; every other draw gives 0.
    const struct {
        int param;
        float lo, hi;
    } draws[] = {
        {kTune, 0.20f, 0.55f},       {kDecay, 0.35f, 0.95f},  {kPitch, 0.10f, 0.70f},
        {kPitchDecay, 0.25f, 0.90f}, {kClick, 0.05f, 0.65f},  {kSub, 0.10f, 0.90f},
        {kDrive, 0.15f, 0.95f},      {kCutoff, 0.25f, 0.95f}, {kResonance, 0.0f, 0.60f},
        {kLfoAmt, 0.0f, 0.50f},      {kBoost, 0.20f, 0.80f},  {kOutput, 0.78f, 0.90f},
        {kDistortion, 0.0f, 1.0f},   {kCrush, 0.0f, 0.55f},   {kFold, 0.0f, 0.65f},
        {kFuzz, 0.0f, 0.70f},        {kWidth, 0.0f, 0.85f},   {kPunch, 0.0f, 0.70f},
        {kSideDepth, 0.0f, 0.45f},   {kSideRate, 0.0f, 1.0f}, {kSideRec, 0.0f, 1.0f},
    };
    // One run per table row. A row's own draw must reach its upper bound while the other 20 stay
    // at their lower ones, which ties each draw's place in the sequence to one parameter and
    // range.
    for (size_t d = 0; d < 21; ++d) {
        SCOPED_TRACE(d);
        PresetLibrary::Options o;
        // The counter is shared because the option holds a copy of the lambda, while the test
        // still has to read the total afterwards.
        auto n = std::make_shared<int>(0);
        o.rand = [n, d] { return (*n)++ == static_cast<int>(d) ? 10000 : 0; };
        start("", o);
        // A nonzero start value proves that RANDOM resets Glide; it would pass by accident if
        // Glide were 0 already.
        cache[kGlide] = 0.7f;
        lib->random();
        for (size_t k = 0; k < 21; ++k)
            EXPECT_NEAR(cache[draws[k].param], k == d ? draws[k].hi : draws[k].lo, 1e-6f);
        EXPECT_EQ(cache[kGlide], 0.0f) << "RANDOM plays polyphonically";
        // 21 table rows plus a last one for kSideMode. It also shows that construction and load
        // draw nothing.
        EXPECT_EQ(*n, 22) << "one draw per parameter";
        TearDown();
        SetUp();
    }

    // Five modes lie 0.2 apart, and a border value belongs to the lower one: 2000 still gives 0.0,
    // 2001 gives 0.2. Larger numbers count modulo 10001, so 10001 acts as 0 and 20001 as 10000.
    const struct {
        int r;
        float mode;
    } modes[] = {{0, 0.0f},    {2000, 0.0f}, {2001, 0.2f},  {4000, 0.2f},  {4001, 0.4f},
                 {6001, 0.6f}, {8001, 0.8f}, {10000, 0.8f}, {10001, 0.0f}, {20001, 0.8f}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.r);
        PresetLibrary::Options o;
        auto n = std::make_shared<int>(0);
        // Counts from 1, so only the 22nd draw, the mode, gets r. The others get 5000, the middle
        // of their range, hence 0.5 for kDistortion.
        o.rand = [n, r = m.r] { return ++*n == 22 ? r : 5000; };
        start("", o);
        lib->random();
        EXPECT_NEAR(cache[kSideMode], m.mode, 1e-6f);
        EXPECT_NEAR(cache[kDistortion], 0.5f, 1e-6f);
        TearDown();
        SetUp();
    }
}

TEST_F(PresetLibraryTest, RandomFollowsTheSeed)
{
    const auto randomValues = [this](unsigned seed) {
        PresetLibrary::Options o;
        o.seed = [seed] { return seed; };
        start("", o);
        lib->random();
        // Returned as a copy, because the next run overwrites the shared cache.
        return std::vector<float>(cache, cache + kParamCount);
    };
    const auto a = randomValues(1);
    const auto b = randomValues(1);
    const auto c = randomValues(2);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(PresetLibraryTest, SaveNamesAndGenres)
{
    // The gap at 02 shows that save takes the lowest free number, not one above the highest; 03 is
    // then skipped and the second save becomes USER 04.
    start(presetLine("USER 01", -1) + presetLine("USER 03", -1));
    lib->load(positionOf("RUST"));
    lib->save();
    EXPECT_EQ(lib->currentName(), "USER 02");
    EXPECT_EQ(lib->current(), lib->count() - 1);
    // The copy inherits the genre of the preset it was saved from, here RUST.
    EXPECT_EQ(lib->entries().back().genre, 4);
    EXPECT_FALSE(lib->modified());
    EXPECT_EQ(host.lastStatus(), "SAVED USER 02");
    EXPECT_EQ(host.scrolled.back(), lib->current());
    lib->save();
    EXPECT_EQ(lib->currentName(), "USER 04");

    const auto file = userFile();
    ASSERT_EQ(file.size(), 4u);
    // New presets are appended, so the file reads USER 01, USER 03, USER 02, USER 04.
    EXPECT_EQ(file[2].name, "USER 02");
    EXPECT_EQ(file[2].genre, 4);
    // The tolerance is half a unit of the fourth decimal, the rounding error of a value written
    // with four decimals.
    for (size_t i = 0; i < kParamCount; ++i)
        EXPECT_NEAR(file[2].values[i], kFactoryPresets[27].values[i], 0.00005f);

    // After RANDOM there is no preset to inherit a genre from, so the active filter supplies it;
    // with all genres shown the new preset stays without one.
    struct Case {
        const char* what;
        int filter;
        int expectGenre;
    } cases[] = {{"after RANDOM, all genres", -1, -1}, {"after RANDOM, ACID", 10, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lib->random();
        lib->setGenreFilter(c.filter);
        lib->save();
        EXPECT_EQ(lib->entries().back().genre, c.expectGenre);
    }
}

TEST_F(PresetLibraryTest, SaveWhenEveryNameIsTaken)
{
    std::string lines;
    char name[16];
    // %02d sets only a minimum width: 7 gives USER 07 and 1000 gives USER 1000, so the names 1 to
    // 1000 are all taken.
    for (int n = 1; n <= 1000; ++n) {
        std::snprintf(name, sizeof(name), "USER %02d", n);
        lines += presetLine(name, -1);
    }
    start(lines);
    lib->save();
    // The numbering stops at 1000 and accepts a duplicate there. The sound is still stored, as the
    // count of 1001 user presets shows.
    EXPECT_EQ(lib->currentName(), "USER 1000");
    EXPECT_EQ(lib->count(), 63 + 1001);
}

TEST_F(PresetLibraryTest, SaveWhileTypingCommitsTheNameFirst)
{
    start(presetLine("OLD", 2));
    lib->load(63);
    ASSERT_TRUE(lib->startRename());
    for (char ch : std::string("new"))
        lib->typeCharacter(static_cast<uint32_t>(ch));
    // The order of the two messages proves the order of the work: the open name entry is finished
    // on OLD before the copy is made and becomes current.
    lib->save();
    EXPECT_EQ(lib->entries()[63].name, "NEW");
    EXPECT_EQ(lib->currentName(), "USER 01");
    EXPECT_EQ(lib->entries()[64].genre, 2);
    ASSERT_EQ(host.statuses.size(), 2u);
    EXPECT_EQ(host.statuses[0], "PRESET RENAMED");
    EXPECT_EQ(host.statuses[1], "SAVED USER 01");
}

// The entry that moves into the freed position is loaded; if the last one was removed, the one
// before it is. With A at 63 and B at 64, deleting A lands on B, deleting B on A, and deleting a
// lone A on ACID SUB at 62.
TEST_F(PresetLibraryTest, Delete)
{
    struct Case {
        const char* what;
        std::string users;
        const char* remove;  // nullptr: after INIT
        const char* becomes;
        std::vector<std::string> fileAfter;
        const char* status;
    } cases[] = {
        {"the last of two", presetLine("A", 1, 0.1f) + presetLine("B", 2, 0.2f), "B", "A", {"A"},
         "DELETED B   /   CTRL+Z = UNDO"},
        {"the first of two", presetLine("A", 1, 0.1f) + presetLine("B", 2, 0.2f), "A", "B", {"B"},
         "DELETED A   /   CTRL+Z = UNDO"},
        {"the only one", presetLine("A", 1), "A", "ACID SUB", {}, "DELETED A   /   CTRL+Z = UNDO"},
        {"a factory preset", presetLine("A", 1), "SUB ZERO", "SUB ZERO", {"A"},
         "FACTORY PRESET LOCKED"},
        {"after INIT", presetLine("A", 1), nullptr, "INIT", {"A"}, "FACTORY PRESET LOCKED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start(c.users);
        if (c.remove)
            lib->load(positionOf(c.remove));
        else
            lib->init();
        const bool locked = std::string(c.status) == "FACTORY PRESET LOCKED";
        const int before = lib->count();
        // Drops the messages of load() and init(), so that the status and sent values below come
        // from remove().
        host.forget();
        lib->remove();
        EXPECT_EQ(lib->currentName(), c.becomes);
        EXPECT_EQ(host.lastStatus(), c.status);
        EXPECT_EQ(lib->count(), locked ? before : before - 1);
        if (locked) {
            // A refused delete must leave the engine, the list and the file untouched.
            EXPECT_TRUE(host.sent.empty());
        } else {
            expectSentValuesOf(lib->current());
            EXPECT_FALSE(lib->modified());
        }
        std::vector<std::string> names;
        for (const PresetEntry& e : userFile())
            names.push_back(e.name);
        EXPECT_EQ(names, c.fileAfter);
        TearDown();
        SetUp();
    }
}

TEST_F(PresetLibraryTest, Rename)
{
    start(presetLine("OLD", 2));
    lib->load(63);

    ASSERT_TRUE(lib->startRename());
    EXPECT_TRUE(lib->renaming());
    // Typing past the 24-character limit still returns true, so the key does not go on to
    // something else, but the character is dropped.
    for (char ch : std::string("  my|bass is a long name, longer than 24"))
        EXPECT_TRUE(lib->typeCharacter(static_cast<uint32_t>(ch)));
    EXPECT_TRUE(lib->typeCharacter(0xE9)) << "handled, though not typed";
    EXPECT_EQ(lib->typedName(), "  my|bass is a long name");
    // Backspace removes the final e. On commit the outer spaces go, the bar, which separates
    // fields in the file, becomes a space, and the letters become capitals.
    EXPECT_TRUE(lib->backspace());
    lib->commitRename();
    EXPECT_FALSE(lib->renaming());
    EXPECT_EQ(lib->currentName(), "MY BASS IS A LONG NAM");
    EXPECT_EQ(host.lastStatus(), "PRESET RENAMED");
    EXPECT_EQ(userFile()[0].name, "MY BASS IS A LONG NAM");

    // A new entry starts empty rather than with the old name, so committing at once keeps the name
    // and says so.
    lib->startRename();
    lib->commitRename();
    EXPECT_EQ(host.lastStatus(), "NAME UNCHANGED");
    EXPECT_EQ(lib->currentName(), "MY BASS IS A LONG NAM");

    host.forget();
    lib->startRename();
    lib->typeCharacter('x');
    // Cancelling discards the typed text without a status message.
    lib->cancelRename();
    EXPECT_EQ(lib->currentName(), "MY BASS IS A LONG NAM");
    EXPECT_TRUE(lib->typedName().empty());
    EXPECT_TRUE(host.statuses.empty());

    EXPECT_FALSE(lib->typeCharacter('x')) << "not typing: the key goes elsewhere";
    EXPECT_FALSE(lib->backspace());
    lib->load(0);
    EXPECT_FALSE(lib->startRename()) << "factory presets keep their names";
    EXPECT_FALSE(lib->renaming());
}

TEST_F(PresetLibraryTest, UnwritableFolderGivesFileErrorMessages)
{
    // A folder path through a regular file can never be written, even as root.
    std::ofstream(folder + "/plain") << "x";
    PresetLibrary::Options o;
    // The folder's parent is a regular file, so creating it fails. The three actions below must
    // each report that and still carry on in memory.
    o.dataFolder = folder + "/plain/ZUNDRA808";
    start("", o);

    lib->save();
    EXPECT_EQ(host.lastStatus(), "SAVED USER 01 (FILE ERROR)");
    EXPECT_EQ(lib->currentName(), "USER 01") << "the change stands in memory";
    lib->startRename();
    lib->typeCharacter('z');
    lib->commitRename();
    EXPECT_EQ(host.lastStatus(), "RENAMED (FILE ERROR)");
    EXPECT_EQ(lib->currentName(), "Z");
    lib->remove();
    EXPECT_EQ(host.lastStatus(), "DELETED Z (FILE ERROR)");
    // The only user preset is gone from the list, so the last factory preset at 62 takes over.
    EXPECT_EQ(lib->currentName(), "ACID SUB");
}

TEST_F(PresetLibraryTest, HostReportsAndMatchRule)
{
    // The cases share one library without a restart, so each of them loads its own starting preset
    // and sets its filter afterwards.
    start(presetLine("MINE", 5, 0.25f));
    const int mine = positionOf("MINE");

    struct Case {
        const char* what;
        const char* from;
        int filter;
        std::vector<std::pair<uint32_t, float>> reports;
        const char* becomes;
        bool modified;
        const char* state;
        int filterAfter;
    } cases[] = {
        {"within 0.0005 keeps the preset", "MIDNIGHT TRAP", -1, {{kTune, 0.3766f + 0.0004f}},
         "MIDNIGHT TRAP", false, "MIDNIGHT TRAP", -1},
        {"0.0006 away matches nothing", "MIDNIGHT TRAP", -1, {{kTune, 0.3766f + 0.0006f}},
         "MIDNIGHT TRAP", true, "", -1},
        {"an index beyond the table is ignored", "MIDNIGHT TRAP", -1, {{kParamCount, 0.0f}}, "MIDNIGHT TRAP",
         false, nullptr, -1},
        {"another Glide is another sound", "MIDNIGHT TRAP", -1, {{kGlide, 0.3f}}, "MIDNIGHT TRAP", true, "", -1},
        {"values of another preset select it and the filter follows", "MIDNIGHT TRAP", 1, {},
         "SUB ZERO", false, "SUB ZERO", 0},
        {"a user preset is found too", "SUB ZERO", -1, {}, "MINE", false, "MINE", -1},
        {"out of range values are clamped", "MINE", -1, {{kDrive, 7.0f}}, "MINE", true, "", -1},
    };
    // Empty reports mean: report every value of the target preset.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A report that fits no preset keeps the old name but marks it modified and clears the
        // session's name. A null state in the table means that no name may be sent at all.
        lib->load(positionOf(c.from));
        lib->setGenreFilter(c.filter);
        host.forget();
        // A copy, because the table is const and an empty list is filled in here.
        auto reports = c.reports;
        if (reports.empty()) {
            const PresetEntry& target = lib->entries()[static_cast<size_t>(positionOf(c.becomes))];
            for (uint32_t i = 0; i < kParamCount; ++i)
                reports.emplace_back(i, target.values[i]);
        }
        // Values arrive one at a time, so the first ones of another preset fit nothing; the match
        // appears only with a later report. That is why just the last recorded state is compared.
        for (const auto& [index, value] : reports)
            lib->parameterReported(index, value);
        EXPECT_EQ(lib->currentName(), c.becomes);
        EXPECT_EQ(lib->modified(), c.modified);
        EXPECT_EQ(lib->genreFilter(), c.filterAfter);
        if (c.state) {
            ASSERT_FALSE(host.states.empty());
            EXPECT_EQ(host.states.back(), c.state);
        } else {
            EXPECT_TRUE(host.states.empty());
        }
        EXPECT_TRUE(host.sent.empty()) << "reported values are not sent back";
        EXPECT_TRUE(host.scrolled.empty());
    }
    // Left over from the last case: the reported 7.0 was cut to the upper limit before it reached
    // the cache.
    EXPECT_EQ(cache[kDrive], 1.0f);

    // A found preset ends a name entry; the current one still matching does not.
    lib->load(mine);
    lib->startRename();
    // 0.25 is MINE's own value, so the current preset still matches and the open name entry
    // survives.
    lib->parameterReported(kTune, 0.25f);
    EXPECT_TRUE(lib->renaming());
    lib->parameterReported(kTune, kFactoryPresets[0].values[kTune]);
    EXPECT_TRUE(lib->renaming()) << "no match: modified, entry goes on";
    for (uint32_t i = 0; i < kParamCount; ++i)
        lib->parameterReported(i, kFactoryPresets[3].values[i]);
    EXPECT_EQ(lib->currentName(), "GHOST 808");
    EXPECT_FALSE(lib->renaming());
}

TEST_F(PresetLibraryTest, ProgramLoadedByTheHost)
{
    start(presetLine("MINE", 5));
    lib->load(positionOf("MINE"));
    lib->startRename();
    host.forget();

    // Program numbers cover the factory presets only. 63 is MINE's place in the list but no
    // program, so it is ignored just as 1000 is, and the name entry stays open.
    lib->programLoaded(63);
    lib->programLoaded(1000);
    EXPECT_EQ(lib->currentName(), "MINE");
    EXPECT_TRUE(lib->renaming());
    EXPECT_TRUE(host.states.empty());
    EXPECT_EQ(host.valuesChangedCount, 0);

    lib->setGenreFilter(0);
    // Unlike load(), this fills the cache without sending. It still ends the name entry, moves the
    // filter, names the preset in the session and scrolls to it.
    lib->programLoaded(26);
    EXPECT_EQ(lib->currentName(), "ACID RAIN");
    EXPECT_FALSE(lib->renaming());
    EXPECT_FALSE(lib->modified());
    EXPECT_EQ(lib->genreFilter(), 4);
    EXPECT_EQ(cache[kDistortion], 0.62f);
    EXPECT_EQ(cache[kSideRate], 0.7308f);
    EXPECT_TRUE(host.sent.empty()) << "the engine already holds the program";
    ASSERT_EQ(host.states.size(), 1u);
    EXPECT_EQ(host.states[0], "ACID RAIN");
    EXPECT_EQ(host.scrolled, std::vector<int>{26});
    EXPECT_EQ(host.valuesChangedCount, 1);
}

TEST_F(PresetLibraryTest, FirstDisplay)
{
    struct Case {
        const char* state;
        const char* becomes;
    } cases[] = {
        {"MINE", "MINE"},
        {"NOBODY", "MIDNIGHT TRAP"},
        {"", "MIDNIGHT TRAP"},
        {"mine", "MIDNIGHT TRAP"},
    };
    // Each case needs a new library, because only the first call has an effect. The lower-case row
    // shows that the name must match exactly.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        start(presetLine("MINE", 5));
        lib->firstDisplay(c.state);
        EXPECT_EQ(lib->currentName(), c.becomes);
        // a preset found by the name is loaded, and named (the editor sends no name the
        // engine already holds); none found, nothing is sent
        EXPECT_EQ(host.states, std::string(c.state) == "MINE" ? std::vector<std::string>{"MINE"}
                                                             : std::vector<std::string>{});
        // A name that does exist, so an ignored call is the only explanation for an unchanged
        // preset.
        lib->firstDisplay("SUB ZERO");
        EXPECT_EQ(lib->currentName(), c.becomes) << "only the first frame counts";
        TearDown();
        SetUp();
    }
}

TEST_F(PresetLibraryTest, FilterHelpers)
{
    start(presetLine("MY ACID", 10) + presetLine("LOOSE", -1));
    EXPECT_EQ(lib->genreCount(-1), 65);
    // Five factory presets at 58 to 62 plus MY ACID at 63.
    EXPECT_EQ(lib->genreCount(10), 6);
    EXPECT_EQ(lib->genreCount(8), 5);
    lib->setGenreFilter(10);
    EXPECT_EQ(lib->filteredPositions(), (std::vector<int>{58, 59, 60, 61, 62, 63}));
    // The place is an index into the filtered list: position 59 is its second item, hence 1. A
    // position outside the filter gives -1.
    EXPECT_EQ(lib->filteredPlace(59), 1);
    EXPECT_EQ(lib->filteredPlace(64), -1);
    lib->setGenreFilter(PresetLibrary::kUnsortedFilter);
    EXPECT_EQ(lib->filteredPositions(), std::vector<int>{64}) << "UNSORTED: the presets of no genre";
    EXPECT_EQ(lib->genreCount(PresetLibrary::kUnsortedFilter), 1);
    lib->setSearch("acid");
    // Search and genre filter must both accept a preset. LOOSE is the only unsorted one and does
    // not contain the text, so nothing is left.
    EXPECT_EQ(lib->filteredPositions(), std::vector<int>{});
    lib->setGenreFilter(-1);
    EXPECT_EQ(lib->filteredPositions(), (std::vector<int>{26, 51, 58, 59, 60, 61, 62, 63})) << "any part, any case";
    lib->setSearch("");
    // A number that is no genre falls back to all genres. With the search cleared too, places and
    // list positions are the same again.
    lib->setGenreFilter(12);
    EXPECT_EQ(lib->genreFilter(), -1);
    EXPECT_EQ(lib->filteredPlace(64), 64);
}

// Two editors on one data folder (two standalones, or two plugin instances in one
// project), changing presets in turn and at once: every preset either of them made
// stays, and each list follows the file.
TEST_F(PresetLibraryTest, TwoInstancesOnOneFolderLoseNothing)
{
    start(presetLine("MINE", 5, 0.1f));
    RecordingHost hostB;
    float cacheB[kParamCount] = {};
    PresetLibrary::Options options;
    options.dataFolder = folder;
    // Has its own host and cache, so the folder is the only thing the two libraries share.
    PresetLibrary b(hostB, cacheB, options);
    PresetLibrary& a = *lib;

    const auto names = [](const std::vector<PresetEntry>& entries, size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < entries.size(); ++i)
            out.push_back(entries[i].name);
        return out;
    };
    // The lambda returns nothing because ASSERT_TRUE needs a void function; a failure there leaves
    // the lambda, not the test.
    const auto rename = [](PresetLibrary& l, int position, const char* name) {
        l.load(position);
        ASSERT_TRUE(l.startRename());
        for (const char* c = name; *c != '\0'; ++c)
            l.typeCharacter(static_cast<uint32_t>(*c));
        l.commitRename();
    };
    const auto position = [](const PresetLibrary& l, const std::string& name) {
        for (int i = 0; i < l.count(); ++i)
            if (l.entries()[static_cast<size_t>(i)].name == name)
                return i;
        return -1;
    };
    using Names = std::vector<std::string>;

    a.load(0);
    a.save();
    EXPECT_EQ(host.lastStatus(), "SAVED USER 01");
    // B's list still holds only MINE. Choosing USER 02 requires reading the file again before a
    // name is picked.
    b.load(1);
    b.save();
    EXPECT_EQ(hostB.lastStatus(), "SAVED USER 02") << "the name is free in the file, not only in B's list";
    EXPECT_EQ(names(b.entries(), 63), (Names{"MINE", "USER 01", "USER 02"}));
    EXPECT_EQ(b.currentName(), "USER 02");
    EXPECT_EQ(b.current(), 65);

    rename(a, position(a, "USER 01"), "a bass");
    EXPECT_EQ(host.lastStatus(), "PRESET RENAMED");
    EXPECT_EQ(names(a.entries(), 63), (Names{"MINE", "A BASS", "USER 02"})) << "A takes in B's preset";
    EXPECT_EQ(a.currentName(), "A BASS");

    b.load(position(b, "MINE"));
    b.remove();
    EXPECT_EQ(hostB.lastStatus(), "DELETED MINE   /   CTRL+Z = UNDO");
    EXPECT_EQ(names(b.entries(), 63), (Names{"A BASS", "USER 02"})) << "B takes in A's new name";
    EXPECT_EQ(b.currentName(), "A BASS") << "the preset that took the deleted one's place";

    a.load(2);
    // USER 01 became free when A renamed it, so this save takes that name again. The file now
    // holds A BASS, USER 02, USER 01.
    a.save();
    rename(b, position(b, "USER 02"), "b bass");
    a.load(position(a, "A BASS"));
    a.remove();
    EXPECT_EQ(host.lastStatus(), "DELETED A BASS   /   CTRL+Z = UNDO");
    EXPECT_EQ(names(a.entries(), 63), (Names{"B BASS", "USER 01"}));
    EXPECT_EQ(a.currentName(), "B BASS");

    // B still lists A BASS: deleting it again changes nothing; renaming a preset the
    // other one deleted keeps it under the new name rather than losing it.
    b.load(position(b, "A BASS"));
    b.remove();
    // The undo hint is missing because this call removed nothing from the file.
    EXPECT_EQ(hostB.lastStatus(), "DELETED A BASS");
    EXPECT_EQ(names(b.entries(), 63), (Names{"B BASS", "USER 01"}));
    a.load(position(a, "USER 01"));
    b.load(position(b, "USER 01"));
    // B deletes USER 01 while A still lists it as current, which sets up the rename of a preset
    // the file no longer has.
    b.remove();
    rename(a, position(a, "USER 01"), "kept");
    EXPECT_EQ(names(a.entries(), 63), (Names{"B BASS", "KEPT"}));

    std::vector<std::string> onDisk;
    for (const PresetEntry& e : userFile())
        onDisk.push_back(e.name);
    EXPECT_EQ(onDisk, (Names{"B BASS", "KEPT"}));
    EXPECT_EQ(userFile()[0].values[0], kFactoryPresets[1].values[0]) << "B BASS was saved from preset 2";

    // At the same moment: each save waits for the other's.
    constexpr int kEach = 25;
    // Each library is used by one thread only; what is under test is the shared file. Checks wait
    // until after join(), so no recorder is read while the other thread writes to it.
    std::thread other([&] {
        for (int i = 0; i < kEach; ++i)
            b.save();
    });
    for (int i = 0; i < kEach; ++i)
        a.save();
    other.join();
    const std::vector<PresetEntry> all = userFile();
    std::vector<std::string> unique;
    for (const PresetEntry& e : all)
        unique.push_back(e.name);
    std::sort(unique.begin(), unique.end());
    // unique() drops only neighbouring duplicates, so the names are sorted first.
    unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
    // The 2 presets on disk before plus 25 from each side, 52 in all. A lost update would make the
    // total smaller.
    EXPECT_EQ(all.size(), 2u + 2 * kEach);
    EXPECT_EQ(unique.size(), all.size()) << "no two saves took the same name";
    for (const RecordingHost* h : {&host, &hostB})
        for (const std::string& s : h->statuses)
            EXPECT_EQ(s.find("FILE ERROR"), std::string::npos) << s;
}

// What a double-clicked knob goes back to: the shown preset's value, whatever the knob
// was turned to since; a factory preset's is its program's.
TEST_F(PresetLibraryTest, ShownValueIsThePresetsOwn)
{
    // The last number before the genre is Glide, 0.25, which the check of kGlide below reads back.
    PresetLibrary& l = start("MY BASS|0.3|0.6|0.3|0.6|0.3|0.5|0.4|0.7|0.45|0.85|0.4|0|0|0|0|0|0|0.7308|0.7055|0|0|0|0.25|-1\n");
    l.load(4);
    // Cache and report together imitate a turned knob. The shown value must stay that of preset 4.
    cache[kCutoff] = 0.01f;
    l.parameterReported(kCutoff, 0.01f);
    EXPECT_EQ(l.shownValue(kCutoff), z808::kFactoryPresets[4].values[kCutoff]);
    l.load(positionOf("MY BASS"));
    EXPECT_EQ(l.shownValue(kGlide), 0.25f);
    l.init();
    EXPECT_EQ(l.shownValue(kTune), kEditorInitValues[kTune]);
    l.random();
    const float drawn = cache[kDrive];
    // Only the cache is changed, so the drawn value can come back only from a copy the library
    // keeps itself.
    cache[kDrive] = drawn + 0.1f;
    EXPECT_EQ(l.shownValue(kDrive), drawn);
    // An index past the last parameter yields 0 instead of reading beyond the table.
    EXPECT_EQ(l.shownValue(kParamCount), 0.0f);
}
