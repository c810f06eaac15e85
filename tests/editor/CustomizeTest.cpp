/*
 * Drives a CustomizeModel by panel coordinates and checks what it asks of its host and what it
 * leaves in a settings file. A press or hover goes into the model, which calls back into a
 * RecordingHost; the tests then compare the recorded calls, the model's getters and the bytes on
 * disk. Skin and display switches must reach the file, while clean signal, host sync and the sound
 * options must not. The restore calls take state from outside and must not store it again.
 * Coordinates are tied to the panel layout, so moving a row means changing the numbers here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "editor/model/Customize.hpp"
#include "engine/Params.hpp"

using namespace z808;
using namespace z808::ui;
namespace fs = std::filesystem;

namespace {

// Plays the editor: keeps paramCache and records every call.
struct RecordingHost : CustomizeHost {
    // Serves as both source and target: parameter() reads it and sendParameter() writes it, so a
    // value the model sends is what it reads back later.
    float params[kParamCount] = {};
    std::vector<int> skins;
    std::vector<std::pair<std::string, std::string>> states;
    std::vector<std::string> statuses;
    // Kept in call order, so a test can check the order of sends as well as their values.
    std::vector<std::pair<uint32_t, float>> sent;
    std::vector<std::vector<float>> matchedOn;  // paramCache at each match rule
    std::vector<std::string> links;
    int valuesChangedCount = 0;
    int repaints = 0;

    void applySkin(int index) override { skins.push_back(index); }
    void storeState(const char* key, const char* value) override { states.emplace_back(key, value); }
    void showStatus(const char* text) override { statuses.emplace_back(text); }
    float parameter(uint32_t index) const override { return params[index]; }
    // Stores the value before recording it, as the match rule's snapshot is taken from params and
    // has to contain values already sent.
    void sendParameter(uint32_t index, float value) override
    {
        params[index] = value;
        sent.emplace_back(index, value);
    }
    void valuesChanged() override { ++valuesChangedCount; }
    // Copies the whole array, so later sends cannot alter what an earlier match rule saw.
    void applyMatchRule() override { matchedOn.emplace_back(params, params + kParamCount); }
    void openLink(const char* url) override { links.emplace_back(url); }
    void repaint() override { ++repaints; }
};

// Reads in binary so that comparisons are byte for byte. A file that cannot be opened gives an
// empty string, not an error, so a missing file fails a comparison with expected text.
std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Each test gets its own instance, and with it a new directory and an empty host, so neither files
// nor recorded calls carry over. The host is a member and so outlives the models that tests create
// as locals and that call into it.
class CustomizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/z808-customize-XXXXXX";
        root = ::mkdtemp(tmpl);
        // Only the parent exists at this point. The data folder is deliberately left unmade, so a
        // test can tell from its absence that nothing was written.
        folder = root / "ZUNDRA808";
    }
    // Removes recursively, which also covers the test that puts a directory where the settings
    // file belongs.
    void TearDown() override { fs::remove_all(root); }

    // Reads the settings, then toggles the closed panel open, since the presses in these tests are
    // meant for an open panel. Reading can itself call applySkin, so tests that count skin calls
    // clear host.skins after this.
    CustomizeModel openModel()
    {
        CustomizeModel m(host, CustomizeModel::Options{folder.string()});
        m.readSettings();
        m.toggle();
        return m;
    }
    fs::path settingsFile() const { return folder / "settings.txt"; }

    fs::path root;
    fs::path folder;
    RecordingHost host;
};

} // namespace

TEST_F(CustomizeTest, CleanSignalParksAndRestoresExactValues)
{
    // Gives each parameter its own nonzero value with many digits: index 0 gets 0.1234567, index
    // 10 about 0.2234567. A value that was zeroed, swapped or rounded on the way back would then
    // differ.
    for (uint32_t i = 0; i < kParamCount; ++i)
        host.params[i] = 0.01f * static_cast<float>(i) + 0.1234567f;
    host.params[kDrive] = 0.7f;
    host.params[kFuzz] = 0.3f;
    float before[kParamCount];
    std::copy(host.params, host.params + kParamCount, before);
    CustomizeModel m = openModel();

    // The clean signal switch is the row centred on y 306.
    ASSERT_TRUE(m.press(800.0, 306.0));
    EXPECT_TRUE(m.cleanSignal());
    EXPECT_EQ(host.statuses.back(), "CLEAN SIGNAL ON");
    // Listed in the order the model must send them, because the loop below compares position by
    // position.
    const uint32_t parked[] = {kDrive, kDistortion, kCrush, kFold, kFuzz, kPunch, kSideDepth};
    // Asserted rather than expected, since the loop indexes seven entries and would run past the
    // end of a shorter list.
    ASSERT_EQ(host.sent.size(), 7u);
    for (size_t k = 0; k < 7; ++k)
        EXPECT_EQ(host.sent[k], std::make_pair(parked[k], 0.0f));
    // Covers the whole array, so a parameter zeroed by mistake outside the seven is caught too.
    for (uint32_t i = 0; i < kParamCount; ++i) {
        const bool isParked = std::find(std::begin(parked), std::end(parked), i) != std::end(parked);
        EXPECT_EQ(host.params[i], isParked ? 0.0f : before[i]) << "parameter " << i;
    }
    ASSERT_EQ(host.matchedOn.size(), 1u);
    EXPECT_EQ(host.matchedOn[0], std::vector<float>(host.params, host.params + kParamCount))
        << "the match rule sees the new values";
    // One notification for the whole batch of seven, not one for each parameter.
    EXPECT_EQ(host.valuesChangedCount, 1);

    // A knob moved meanwhile: switching off still brings back what was parked.
    host.params[kDrive] = 0.5f;
    // The second press must bring kDrive back to the parked 0.7, not leave the 0.5 set in between.
    // The comparison below is exact, with no tolerance.
    ASSERT_TRUE(m.press(800.0, 306.0));
    EXPECT_FALSE(m.cleanSignal());
    EXPECT_EQ(host.statuses.back(), "CLEAN SIGNAL OFF");
    for (uint32_t i = 0; i < kParamCount; ++i)
        EXPECT_EQ(host.params[i], before[i]) << "parameter " << i;
    // Switching off sends the same number again, 7 + 7 = 14, so parameters that were never parked
    // are not resent.
    EXPECT_EQ(host.sent.size(), 14u);
    EXPECT_EQ(host.matchedOn.size(), 2u);
    EXPECT_EQ(host.valuesChangedCount, 2);

    EXPECT_FALSE(fs::exists(settingsFile())) << "the switch is not remembered";
    EXPECT_TRUE(host.states.empty());
}

TEST_F(CustomizeTest, ChoosingASkinWritesStoresAndShowsEvenWhenCurrent)
{
    CustomizeModel m = openModel();
    // Drops whatever opening the panel recorded, so that the list holds only the skins chosen by
    // presses.
    host.skins.clear();

    ASSERT_TRUE(m.press(800.0, 160.0));  // MINT
    EXPECT_EQ(m.skin(), 1);
    EXPECT_EQ(host.skins, std::vector<int>{1});
    // One choice writes the complete file, including the switches that were not touched.
    EXPECT_EQ(readText(settingsFile()), "# ZUNDRA 808 settings v1\nskin=MINT\nstaticwave=1\nkeyhints=1\n");

    // With the file gone, its return after the second press proves that choosing the current skin
    // still writes.
    fs::remove(settingsFile());
    ASSERT_TRUE(m.press(800.0, 160.0));  // MINT again
    EXPECT_EQ(host.skins, (std::vector<int>{1, 1}));
    EXPECT_TRUE(fs::exists(settingsFile()));
    const std::pair<std::string, std::string> mint{"skin", "MINT"};
    EXPECT_EQ(host.states, (std::vector<std::pair<std::string, std::string>>{mint, mint}));
    EXPECT_EQ(host.statuses, (std::vector<std::string>{"SKIN MINT", "SKIN MINT"}));
    EXPECT_TRUE(m.isOpen());

    // The next editor starts on it.
    RecordingHost next;
    // A second model with its own host shares only the folder, so the skin can reach it only
    // through the file.
    CustomizeModel again(next, CustomizeModel::Options{folder.string()});
    // The panel is not toggled open here: reading alone has to apply the skin, and exactly once.
    again.readSettings();
    EXPECT_EQ(again.skin(), 1);
    EXPECT_EQ(next.skins, std::vector<int>{1});
}

TEST_F(CustomizeTest, DisplaySwitchesAreRememberedAndFailuresAreSilent)
{
    CustomizeModel m = openModel();
    ASSERT_TRUE(m.press(800.0, 262.0));
    EXPECT_FALSE(m.staticShape());
    EXPECT_EQ(host.statuses.back(), "STATIC 808 SHAPE OFF");
    ASSERT_TRUE(m.press(800.0, 284.0));
    EXPECT_FALSE(m.keyHints());
    EXPECT_EQ(host.statuses.back(), "KEYBOARD HINTS OFF");
    // Both switches are stored as 0 after two presses, and the skin keeps its default name.
    EXPECT_EQ(readText(settingsFile()), "# ZUNDRA 808 settings v1\nskin=NEON\nstaticwave=0\nkeyhints=0\n");
    ASSERT_TRUE(m.press(800.0, 262.0));
    EXPECT_EQ(host.statuses.back(), "STATIC 808 SHAPE ON");

    // A file that cannot be written changes nothing on screen.
    fs::remove(settingsFile());
    // A directory at the file's path makes the write fail even for root, whom file permissions
    // would not stop.
    fs::create_directory(settingsFile());
    ASSERT_TRUE(m.press(800.0, 284.0));
    // The switch still flips from off to on and reports it as usual, though nothing could be
    // saved.
    EXPECT_TRUE(m.keyHints());
    EXPECT_EQ(host.statuses.back(), "KEYBOARD HINTS ON");
    EXPECT_TRUE(fs::is_directory(settingsFile()));
}

TEST_F(CustomizeTest, HostSyncIsTheSessionsStateAndNotASetting)
{
    CustomizeModel m = openModel();
    EXPECT_TRUE(m.hostSync());  // a session saved without the state follows the host
    ASSERT_TRUE(m.press(800.0, 328.0));
    EXPECT_FALSE(m.hostSync());
    EXPECT_EQ(host.statuses.back(), "HOST SYNC OFF");
    ASSERT_TRUE(m.press(800.0, 328.0));
    EXPECT_EQ(host.statuses.back(), "HOST SYNC ON");
    // The value stored is the state after the press: the first press turns sync off and stores
    // "0", the second stores "1".
    EXPECT_EQ(host.states, (std::vector<std::pair<std::string, std::string>>{{"hostsync", "0"}, {"hostsync", "1"}}));
    EXPECT_FALSE(fs::exists(settingsFile()));

    // Restored from the engine: only "0" is off; nothing is stored again.
    for (const char* value : {"0", "1", "", "yes"}) {
        m.restoreHostSync(value);
        EXPECT_EQ(m.hostSync(), std::string(value) != "0") << value;
    }
    EXPECT_EQ(host.states.size(), 2u);
}

TEST_F(CustomizeTest, LinksOpenTheMakersAddresses)
{
    CustomizeModel m = openModel();
    ASSERT_TRUE(m.press(720.0, 357.0));
    // At x 698 a skin row would not react, as the hover test finds x 699 already outside; the link
    // band does.
    ASSERT_TRUE(m.press(698.0, 382.0));  // the link band is wider than the rows
    ASSERT_TRUE(m.press(944.0, 344.0));
    EXPECT_EQ(host.links, (std::vector<std::string>{kProfileUrl, kMailUrl, kProfileUrl}));
    EXPECT_EQ(std::string(kMailUrl), std::string("mailto:") + kMakerMail);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(kProfileUrl).rfind("https://", 0), 0u);
    EXPECT_TRUE(host.statuses.empty());
    EXPECT_TRUE(m.isOpen());
}

TEST_F(CustomizeTest, PressesOutsideTheRows)
{
    // Two separate results: whether press() claims the click, and whether the panel is still open
    // afterwards. The OPTIONS button claims it and closes; a click outside the panel closes it but
    // returns false, leaving the click unclaimed.
    struct Case {
        const char* what;
        double x, y;
        bool handled;
        bool staysOpen;
    };
    const Case cases[] = {
        {"between skin and switch rows", 800.0, 240.0, true, true},
        {"between the switches and the links", 800.0, 341.0, true, true},
        {"panel title", 720.0, 100.0, true, true},
        {"panel edge left of the rows", 690.0, 200.0, true, true},
        {"OPTIONS button", 900.0, 70.0, true, false},
        {"a knob left of the panel", 100.0, 400.0, false, false},
        {"below the panel in the rows' columns", 800.0, 520.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new host and model for each case, because some cases close the panel and would spoil
        // the next one.
        RecordingHost h;
        CustomizeModel m(h, CustomizeModel::Options{folder.string()});
        m.toggle();
        EXPECT_EQ(m.press(c.x, c.y), c.handled);
        EXPECT_EQ(m.isOpen(), c.staysOpen);
        EXPECT_EQ(m.hover(), kCustomizeNone);
        EXPECT_TRUE(h.statuses.empty());
        EXPECT_TRUE(h.sent.empty());
        EXPECT_TRUE(h.links.empty());
        EXPECT_TRUE(h.states.empty());
    }
    // Checked once after all the cases: not even the data folder may have been created.
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(CustomizeTest, HoverFollowsRowsAndRepaintsOnChange)
{
    CustomizeModel m = openModel();
    // Probes both sides of row edges; -1 stands for no row. Skin rows are 22 apart, with the first
    // centred on 138, so 148.5 is still row 0 and 149.5 is row 1. The gaps at 240 and 341 separate
    // the groups.
    const struct {
        double y;
        int row;
    } rows[] = {{127.5, 0}, {148.5, 0}, {149.5, 1}, {226.0, 4}, {240.0, -1},
                {251.5, 5}, {284.0, 6}, {316.5, 7}, {317.5, 8}, {338.5, 8}, {341.0, -1}, {100.0, -1}};
    for (const auto& r : rows) {
        m.hoverAt(800.0, r.y);
        EXPECT_EQ(m.hover(), r.row) << "y " << r.y;
    }
    // The left edge lies between x 699 and 700: this point is in row 0, while the one at 699
    // further down is not.
    m.hoverAt(700.0, 138.0);
    EXPECT_EQ(m.hover(), 0);
    const int repaints = host.repaints;
    // Moving within row 0 changes nothing, so hoverAt() returns false and asks for no repaint.
    EXPECT_FALSE(m.hoverAt(900.0, 140.0));
    EXPECT_EQ(host.repaints, repaints);
    EXPECT_TRUE(m.hoverAt(699.0, 138.0));
    EXPECT_EQ(m.hover(), kCustomizeNone);

    // Sets a hover first, so that closing has something to clear and reopening could wrongly bring
    // it back.
    m.hoverAt(800.0, 138.0);
    m.close();
    EXPECT_EQ(m.hover(), kCustomizeNone);
    m.toggle();
    EXPECT_EQ(m.hover(), kCustomizeNone);
}

TEST_F(CustomizeTest, EngineSkinStateOverridesWithoutWriting)
{
    CustomizeModel m = openModel();
    host.skins.clear();
    // Names match exactly, so lower case is refused. A refused name returns false and leaves the
    // host's skin alone.
    EXPECT_FALSE(m.restoreSkin("mint"));
    EXPECT_FALSE(m.restoreSkin(""));
    EXPECT_TRUE(host.skins.empty());
    EXPECT_TRUE(m.restoreSkin("JADE"));
    EXPECT_EQ(m.skin(), 3);
    EXPECT_EQ(host.skins, std::vector<int>{3});
    // A skin that came from the engine is applied but not sent back to it.
    EXPECT_TRUE(host.states.empty());
    EXPECT_FALSE(fs::exists(settingsFile()));
}

TEST_F(CustomizeTest, LowEndIsTheSessionsStateUnderSound)
{
    CustomizeModel m = openModel();
    EXPECT_FALSE(m.fullLowEnd());  // a session saved without the state sounds as before
    m.hoverAt(800.0, 422.0);
    EXPECT_EQ(m.hover(), kItemLowEnd);
    ASSERT_TRUE(m.press(800.0, 422.0));
    EXPECT_TRUE(m.fullLowEnd());
    EXPECT_EQ(host.statuses.back(), "LOW END FULL");
    ASSERT_TRUE(m.press(800.0, 422.0));
    EXPECT_EQ(host.statuses.back(), "LOW END CLASSIC");
    EXPECT_EQ(host.states,
              (std::vector<std::pair<std::string, std::string>>{{"lowend", "full"}, {"lowend", "classic"}}));
    EXPECT_FALSE(fs::exists(settingsFile()));
    // Between the credits and the row, and its heading: inside, no action.
    EXPECT_TRUE(m.press(800.0, 404.0));
    EXPECT_TRUE(m.isOpen());
    EXPECT_EQ(host.states.size(), 2u);

    // Restored from the engine: only "full" is full; nothing is stored again.
    for (const char* value : {"full", "classic", "", "FULL", "1"}) {
        // The match is exact and case-sensitive: "FULL" and "1" both give the classic sound.
        m.restoreLowEnd(value);
        EXPECT_EQ(m.fullLowEnd(), std::string(value) == "full") << value;
    }
    // Kept out of the loop because the loop builds a std::string from the value, which is
    // undefined for a null pointer.
    m.restoreLowEnd(nullptr);
    EXPECT_FALSE(m.fullLowEnd());
    EXPECT_EQ(host.states.size(), 2u);
}

TEST_F(CustomizeTest, QualityIsTheSessionsStateUnderSoundBelowLowEnd)
{
    CustomizeModel m = openModel();
    EXPECT_FALSE(m.highQuality());  // a session saved without the state sounds as before
    m.hoverAt(800.0, 444.0);
    EXPECT_EQ(m.hover(), kItemQuality);
    ASSERT_TRUE(m.press(800.0, 444.0));
    EXPECT_TRUE(m.highQuality());
    // The two sound rows are independent: switching quality leaves the low end as it was.
    EXPECT_FALSE(m.fullLowEnd());
    EXPECT_EQ(host.statuses.back(), "QUALITY HIGH");
    ASSERT_TRUE(m.press(800.0, 444.0));
    EXPECT_EQ(host.statuses.back(), "QUALITY STANDARD");
    EXPECT_EQ(host.states,
              (std::vector<std::pair<std::string, std::string>>{{"quality", "high"}, {"quality", "standard"}}));
    // Between the rows: inside, no action.
    EXPECT_TRUE(m.press(800.0, 455.0));
    EXPECT_TRUE(m.isOpen());
    EXPECT_EQ(host.states.size(), 2u);

    for (const char* value : {"high", "standard", "", "HIGH", "1"}) {
        m.restoreQuality(value);
        EXPECT_EQ(m.highQuality(), std::string(value) == "high") << value;
    }
    // A null state counts as standard, like any other text that is not "high".
    m.restoreQuality(nullptr);
    EXPECT_FALSE(m.highQuality());
    EXPECT_EQ(host.states.size(), 2u);
}

// KEY TRACKING and BEND RANGE sit under QUALITY: the session's states, off and 2 for a
// session saved without them. KEY works the reference shape out again.
TEST_F(CustomizeTest, KeyTrackingAndBendRangeAreSessionStatesUnderSound)
{
    CustomizeModel m = openModel();
    EXPECT_FALSE(m.keyTrack());
    EXPECT_EQ(m.bendRange(), 2);
    m.hoverAt(800.0, 466.0);
    EXPECT_EQ(m.hover(), kItemKeyTrack);
    ASSERT_TRUE(m.press(800.0, 466.0));
    EXPECT_TRUE(m.keyTrack());
    EXPECT_EQ(host.statuses.back(), "KEY TRACKING ON");
    EXPECT_EQ(host.valuesChangedCount, 1);
    // Called directly instead of through a press, and it must report its status just as the row
    // does.
    m.toggleKeyTrack();  // the keyboard panel's KEY
    EXPECT_EQ(host.statuses.back(), "KEY TRACKING OFF");

    // Starting from 2, each press takes the next range and the one after 24 wraps to 1, so five
    // presses return to 2.
    const char* const steps[] = {"7", "12", "24", "1", "2"};
    for (const char* s : steps) {
        ASSERT_TRUE(m.press(800.0, 488.0));
        EXPECT_EQ(host.states.back(), (std::pair<std::string, std::string>{"bendrange", s}));
        EXPECT_EQ(host.statuses.back(), std::string("BEND RANGE ") + s);
    }
    EXPECT_EQ(host.states.front(), (std::pair<std::string, std::string>{"keytrack", "1"}));
    EXPECT_FALSE(fs::exists(settingsFile()));
    // Below the last row, still inside: no action.
    EXPECT_TRUE(m.press(800.0, 502.0));
    // Two key tracking changes plus five bend steps make seven; the press at y 502 adds none.
    EXPECT_EQ(host.states.size(), 7u);

    // "11" checks that the whole text is compared, not just its first character.
    for (const char* value : {"1", "0", "", "on", "11"}) {
        m.restoreKeyTrack(value);
        EXPECT_EQ(m.keyTrack(), std::string(value) == "1") << value;
    }
    struct Range {
        const char* value;
        int semitones;
    };
    // Only an exact listed value is taken. "5" follows "1" yet gives 2, so an unknown value falls
    // back to the default instead of keeping the previous range; "12 " fails because of its
    // trailing space.
    for (const Range r : {Range{"12", 12}, Range{"24", 24}, Range{"1", 1}, Range{"5", 2}, Range{"", 2},
                          Range{"12 ", 2}, Range{nullptr, 2}}) {
        m.restoreBendRange(r.value);
        EXPECT_EQ(m.bendRange(), r.semitones) << (r.value ? r.value : "null");
    }
    EXPECT_EQ(host.states.size(), 7u);
}
