/*
 * Checks how user presets are read from text, where their folder lies, and what a change leaves in
 * the file on disk. Reader tests feed lines to parseUserPresets; folder tests set environment
 * variables and compare paths; writer tests go through appendToFile and editUserPresetFile, then
 * read the bytes back. The line tests work on a PresetFileImage in memory, where untouched lines
 * must come out byte for byte. Tests that touch the disk use a TempDir of their own, and those
 * that rely on folder variables hold an EnvGuard while paths are worked out. User entries follow
 * the factory presets in a list, so the first stands at index 63.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "presets/FactoryBank.hpp"
#include "presets/UserPresetFile.hpp"

using namespace z808;
namespace fs = std::filesystem;

namespace {

// Owns a fresh folder under /tmp for one test. The destructor deletes it with everything inside,
// also when an ASSERT leaves the test early.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the unique name over the X characters, so the template has to be a
        // writable array and not a pointer to a literal.
        char tmpl[] = "/tmp/z808-presets-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    // Returns a std::string, so a c_str() taken from the result lasts just to the end of the full
    // expression. That is enough for setenv, which copies the value.
    std::string operator/(const char* name) const { return (path / name).string(); }
};

// Sets the folder variables for one test and puts them back after it.
class EnvGuard {
public:
    EnvGuard()
    {
        // Each value is copied into a string, because the pointer from getenv need not survive
        // later changes to the environment. An unset variable is stored as nullopt, which keeps it
        // apart from one set to the empty string. Clearing all four gives each test the same
        // start, whatever the user's shell has set.
        for (const char* n : kNames) {
            const char* v = std::getenv(n);
            saved.emplace_back(n, v ? std::optional<std::string>(v) : std::nullopt);
            ::unsetenv(n);
        }
    }
    ~EnvGuard()
    {
        for (auto& [n, v] : saved) {
            if (v)
                ::setenv(n, v->c_str(), 1);
            else
                ::unsetenv(n);
        }
    }
    // A null value leaves the variable unset, which relies on an EnvGuard having cleared it first.
    // An empty string is a different case: the variable then exists with no content.
    static void set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
    }

private:
    static constexpr const char* kNames[] = {"APPDATA", "USERPROFILE", "XDG_DATA_HOME", "HOME"};
    // The name pointers refer to the literals in kNames, which live as long as the program; the
    // values are owned copies.
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// Returns the file's bytes with no line-end conversion. A file that cannot be opened gives an
// empty string, which FailedWriteKeepsTheOldFile relies on where no preset file exists before or
// after.
std::string readFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& text)
{
    // The unnamed stream closes at the end of this statement, so the text is flushed before the
    // function returns and a following read sees it whole.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<PresetEntry> parse(const std::string& text)
{
    std::vector<PresetEntry> out;
    parseUserPresets(text, out);
    return out;
}

// "|0.01|0.02|..." with n numbers.
std::string numbers(int n)
{
    // Two digits are written per number: 9 gives "|0.09" and 10 gives "|0.10". The value at index
    // i is therefore (i + 1) / 100, as expectNumberedValues assumes.
    std::string s;
    for (int i = 1; i <= n; ++i)
        s += "|0." + std::string(i < 10 ? "0" : "") + std::to_string(i);
    return s;
}

// The first `leading` values are 0.01, 0.02, …; the rest are the init values.
void expectNumberedValues(const PresetEntry& e, int leading)
{
    // With leading = 10, index 9 must hold 0.10 and index 10 the init value. A line that is short
    // of values is thus checked for its defaults too.
    for (size_t i = 0; i < kParamCount; ++i) {
        const float want = static_cast<int>(i) < leading ? 0.01f * static_cast<float>(i + 1) : kEditorInitValues[i];
        EXPECT_NEAR(e.values[i], want, 1e-6f) << "value " << i;
    }
}

// Appends the user entries of `list` (positions 63 on) to the preset file in `folder` in
// one change, as a save does.
PresetFileEdit appendToFile(const std::vector<PresetEntry>& list, const std::string& folder,
                            const std::string& legacy = "")
{
    // The loop starts after the factory presets, so a list holding nothing else appends nothing,
    // and the edit still runs. Callers get the edit's result and have to check it themselves.
    PresetFileImage image;
    return editUserPresetFile(folder, legacy, image, [&](PresetFileImage& file) {
        for (size_t i = kFactoryPresetCount; i < list.size(); ++i)
            file.append(list[i]);
    });
}

std::vector<std::string> leftoverTemporaries(const fs::path& folder)
{
    // Looks at the folder itself and not below it, and matches ".tmp" anywhere in the name. The
    // folder must exist, or the iterator throws.
    std::vector<std::string> out;
    for (const auto& f : fs::directory_iterator(folder))
        if (f.path().filename().string().find(".tmp") != std::string::npos)
            out.push_back(f.path().filename().string());
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------
// Reading

TEST(UserPresetReader, NumberCountsAndGenre)
{
    // The cases fix how a count is read. Fewer than 10 numbers is no preset; 10 to 15 are values
    // without a genre; from 16 on the last number read is the genre. Reading ends at 24, so in "23
    // values|7|5" the genre is 7 and the 5 is ignored. Genres are truncated towards zero, and one
    // outside the known range becomes -1.
    const std::string v22 = numbers(22);
    struct Case {
        const char* what;
        std::string line;
        bool accepted;
        int leading;  // values taken from the line, numbered as numbers() writes them
        int genre;
    } cases[] = {
        {"9 numbers", "A" + numbers(9), false, 0, -1},
        {"10 numbers", "A" + numbers(10), true, 10, -1},
        {"15 numbers", "A" + numbers(15), true, 15, -1},
        {"16 numbers: the last is the genre", "A" + numbers(15) + "|3", true, 15, 3},
        {"genre 12 is none", "A" + v22 + "|12", true, 22, -1},
        {"genre 3.9 truncates", "A" + v22 + "|3.9", true, 22, 3},
        {"genre -1", "A" + v22 + "|-1", true, 22, -1},
        {"genre 10.99", "A" + v22 + "|10.99", true, 22, 10},
        {"genre -0.5 truncates to 0", "A" + v22 + "|-0.5", true, 22, 0},
        {"genre nan", "A" + v22 + "|nan", true, 22, -1},
        {"genre inf", "A" + v22 + "|inf", true, 22, -1},
        {"23 numbers, as earlier versions write: Glide 0", "A" + v22 + "|7", true, 22, 7},
        {"24 numbers: the 23rd is Glide", "A" + numbers(23) + "|7", true, 23, 7},
        {"scanning stops at 24", "A" + numbers(23) + "|7|5", true, 23, 7},
        {"text stops the scan", "A" + numbers(9) + "|x" + numbers(5), false, 0, -1},
        {"comment", "#A" + numbers(22), false, 0, -1},
        {"no bar", "A 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 0.1", false, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto got = parse(c.line + "\n");
        // A failed ASSERT ends the whole test and not just this case. It has to come first, since
        // got[0] would be read from an empty vector otherwise.
        ASSERT_EQ(got.size(), c.accepted ? 1u : 0u);
        if (!c.accepted)
            continue;
        EXPECT_TRUE(got[0].user);
        EXPECT_EQ(got[0].genre, c.genre);
        expectNumberedValues(got[0], c.leading);
    }
}

TEST(UserPresetReader, SeparatorsAndNumberForms)
{
    const auto single = parse("A" + numbers(22) + "|4\n");
    ASSERT_EQ(single.size(), 1u);
    // Runs of bars, commas, spaces and tabs count as one separator, so "||" or "|\t|" does not
    // stand for an empty or zero value. Otherwise the later values would move along and the genre
    // would land in the wrong place.
    const std::string mixed =
        "A|0.01,0.02 0.03\t0.04||0.05 , 0.06|\t|0.07,,0.08  0.09|0.10|0.11|0.12|0.13|0.14"
        "|0.15|0.16|0.17|0.18|0.19|0.20|0.21|0.22||4\n";
    const auto got = parse(mixed);
    ASSERT_EQ(got.size(), 1u);
    // Exact comparison works here, as both lines spell each number with the same digits and so
    // give the same floats.
    EXPECT_EQ(got[0].values, single[0].values);
    EXPECT_EQ(got[0].genre, 4);

    // Values are held to 0..1: 1.7 becomes 1 and -0.2 becomes 0. NaN counts as a number and reads
    // as 1. In the last forms the digits and the exponent have to be taken together before the
    // limit is applied: tiny digits with e60 are still far above 1.
    struct Form {
        const char* text;
        float value;
    } forms[] = {
        {"1.7", 1.0f}, {"-0.2", 0.0f},  {"+5e-1", 0.5f},  {".25", 0.25f},  {"2.5E-1", 0.25f},
        {"1.", 1.0f},  {"-0", 0.0f},    {"nan", 1.0f},    {"NaN(x1)", 1.0f}, {"inf", 1.0f},
        {"-Infinity", 0.0f}, {"1e99", 1.0f}, {"-1e99", 0.0f}, {"1e-99", 0.0f},
        {"100000000000000000000000000000000000000000000000000", 1.0f},
        {"0.00000000000000000000000000000000000000000000000001e3", 0.0f},
        {"0.0000000000000000000000000000000000000000000000001e60", 1.0f},
    };
    for (const Form& f : forms) {
        SCOPED_TRACE(f.text);
        // The form under test plus nine numbers makes exactly the minimum of 10. If the reader did
        // not take the form as a number, the line would be refused and the size check would fail.
        const auto e = parse(std::string("A|") + f.text + numbers(9) + "\n");
        ASSERT_EQ(e.size(), 1u);
        EXPECT_FLOAT_EQ(e[0].values[0], f.value);
    }
}

TEST(UserPresetReader, Names)
{
    // A bad byte gives one U+FFFD each: in "\xE2\x9C" at the end, a character cut short, both
    // bytes are replaced, so two appear. The literals are split before the B because it is a hex
    // digit and would otherwise join the escape. A space before '#' keeps the line from being a
    // comment and is then trimmed from the name.
    struct Case {
        const char* field;
        const char* name;
    } cases[] = {
        {"  low Case  ", "LOW CASE"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCD", "ABCDEFGHIJKLMNOPQRSTUVWX"},
        {"", "USER"},
        {"     ", "USER"},
        {"A\tB", "A B"},
        {"\t\tX", "X"},
        // UTF-8: every character kept, Latin letters upper-cased, 24 characters (not bytes)
        {"café 808", "CAFÉ 808"},
        {"ÜNÏCÖDE 808 ✓", "ÜNÏCÖDE 808 ✓"},
        {"ünïcöde łódź ÿ", "ÜNÏCÖDE ŁÓDŹ Ÿ"},
        {"éééééééééééééééééééééééééééééé", "ÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉÉ"},
        // Bytes that are no UTF-8 show as U+FFFD; C1 controls are spaces.
        {"A\xFF\xC3" "B\xE2\x9C", "A��B��"},
        {"A\xC2\x85" "B\xC0\xAF", "A B��"},
        {" #HASH", "#HASH"},
        {"  #HASH", "#HASH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const auto e = parse(std::string(c.field) + numbers(22) + "\n");
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e[0].name, c.name);
    }
    // The limit of 24 characters applies before the outer spaces are trimmed. The 24 spaces use it
    // up, "LATE" is cut off, and the empty rest becomes "USER".
    EXPECT_EQ(normalisePresetName(std::string(24, ' ') + "LATE"), "USER");
    // A bar ends the name in the file, so one inside a name must not reach a line; it turns into a
    // space.
    EXPECT_EQ(normalisePresetName("a|b"), "A B");
    // The length is passed because a plain literal would end at the zero byte, leaving just "a" to
    // test.
    EXPECT_EQ(normalisePresetName(std::string("a\0b", 3)), "A B");
}

TEST(UserPresetReader, LineEndsAndLongLines)
{
    // Holds a comment, an empty line, a preset with a genre and one with 12 values, so the two
    // line-end forms are compared over skipped and accepted lines alike.
    const std::string lf = "# header\n\nONE" + numbers(22) + "|1\nTWO" + numbers(12) + "\n";
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const auto a = parse(lf);
    const auto b = parse(crlf);
    // A line made of nothing but carriage returns must count as empty and add no entry.
    const auto c = parse(lf + "\r\r\n");
    ASSERT_EQ(a.size(), 2u);
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(c.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(a[i].name, b[i].name);
        EXPECT_EQ(a[i].values, b[i].values);
        EXPECT_EQ(a[i].genre, b[i].genre);
    }
    EXPECT_EQ(parse("ONE" + numbers(22) + "|1").size(), 1u) << "last line without a line break";

    // A line of any length is one preset: a long name is cut for the list only, and the
    // line stays as it was through changes to other presets, and goes whole with its own.
    for (size_t nameLength : {24u, 440u, 511u, 600u, 5000u}) {
        SCOPED_TRACE(nameLength);
        const std::string longName(nameLength, 'x');
        const std::string longLine = longName + numbers(22) + "|3\n";
        const std::string other = "OTHER" + numbers(22) + "|1\n";
        // The source has no header, so each text expected below begins with one that the image
        // puts in front.
        const PresetFileImage image = PresetFileImage::parse(longLine + other);
        const std::vector<PresetEntry> read = image.entries();
        ASSERT_EQ(read.size(), 2u);
        EXPECT_EQ(read[0].name, std::string(24, 'X'));
        expectNumberedValues(read[0], 22);
        EXPECT_EQ(read[0].genre, 3);
        EXPECT_EQ(read[1].name, "OTHER");

        // Each change works on its own copy of the image, so the three results do not build on one
        // another.
        PresetFileImage removeOther = image;
        // A change returns the entry's place among the presets as it stood before the removal: 1
        // for the second one here.
        EXPECT_EQ(removeOther.remove(read[1]), 1);
        EXPECT_EQ(removeOther.text(), std::string(kUserPresetHeader) + "\n" + longLine);
        PresetFileImage removeLong = image;
        EXPECT_EQ(removeLong.remove(read[0]), 0);
        EXPECT_EQ(removeLong.text(), std::string(kUserPresetHeader) + "\n" + other);
        // New values keep the name as the file spells it.
        PresetEntry louder = read[0];
        // louder carries the name cut to 24 letters X, so formatPresetLine starts with 24 bytes of
        // name. substr(24) drops them and leaves the values from the first bar on, which must
        // follow the long lower-case name from the file.
        louder.values.fill(0.5f);
        PresetFileImage overwrite = image;
        EXPECT_EQ(overwrite.replaceValues(read[0], louder), 0);
        EXPECT_EQ(overwrite.text(), std::string(kUserPresetHeader) + "\n" + longName +
                                        formatPresetLine(louder).substr(24) + other);
    }

    // The file reader reads the same way.
    TempDir dir;
    // The last line ends in a bare line feed after CRLF lines, so one file mixes both, and it has
    // a name longer than the list shows with the smallest accepted count of values.
    writeFile(dir / "presets.txt", crlf + std::string(700, 'b') + numbers(10) + "\n");
    std::vector<PresetEntry> fromFile;
    readUserPresets(fromFile, dir / "presets.txt", "");
    ASSERT_EQ(fromFile.size(), 3u);
    EXPECT_EQ(fromFile[2].name, std::string(24, 'B'));
    expectNumberedValues(fromFile[2], 10);
}

// ---------------------------------------------------------------------------------
// Folders

TEST(UserPresetFolder, EnvironmentRule)
{
    // The first usable variable wins, in the order APPDATA, USERPROFILE, XDG_DATA_HOME, HOME, and
    // with none left the folder is ".". Empty and relative values are passed over: with "a/b",
    // "..", "rel" and "/h" the first three drop out and HOME gives "/h/.local/share/ZUNDRA808". A
    // drive path counts as absolute here as well. A legacy path exists just where one of the first
    // two was chosen.
    struct Case {
        const char* appdata;
        const char* userprofile;
        const char* xdg;
        const char* home;
        const char* folder;
        const char* legacy;
    } cases[] = {
        {"/a", "/u", "/x", "/h", "/a/ZUNDRA808", "/a/ZUNDRA/presets.txt"},
        {"", "/u", "/x", "/h", "/u/ZUNDRA808", "/u/ZUNDRA/presets.txt"},
        {nullptr, "/u", nullptr, nullptr, "/u/ZUNDRA808", "/u/ZUNDRA/presets.txt"},
        {"", "", "/x", "/h", "/x/ZUNDRA808", ""},
        {nullptr, nullptr, "", "/h", "/h/.local/share/ZUNDRA808", ""},
        {nullptr, nullptr, "relative", "/h", "/h/.local/share/ZUNDRA808", ""},
        // relative values are skipped alike, wherever they stand
        {"roaming", "/u", "/x", "/h", "/u/ZUNDRA808", "/u/ZUNDRA/presets.txt"},
        {"./a", "u", "/x", "/h", "/x/ZUNDRA808", ""},
        {"a/b", "..", "rel", "/h", "/h/.local/share/ZUNDRA808", ""},
        {"C:\\Users\\me\\AppData\\Roaming", "/u", "/x", "/h", "C:\\Users\\me\\AppData\\Roaming/ZUNDRA808",
         "C:\\Users\\me\\AppData\\Roaming/ZUNDRA/presets.txt"},
        {nullptr, nullptr, nullptr, "", ".", ""},
        {nullptr, nullptr, nullptr, nullptr, ".", ""},
    };
    for (const Case& c : cases) {
        // Made anew for each case, so a variable set by one case is gone before the next and a
        // null entry really means unset.
        EnvGuard env;
        EnvGuard::set("APPDATA", c.appdata);
        EnvGuard::set("USERPROFILE", c.userprofile);
        EnvGuard::set("XDG_DATA_HOME", c.xdg);
        EnvGuard::set("HOME", c.home);
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(userDataFolder(), c.folder);
        EXPECT_EQ(presetFilePath(), std::string(c.folder) + "/presets.txt");
        EXPECT_EQ(legacyPresetFilePath(), c.legacy);
    }
}

TEST(UserPresetFolder, LegacyFileIsReadAndNeverWritten)
{
    TempDir dir;
    EnvGuard env;
    EnvGuard::set("APPDATA", (dir / "roaming").c_str());
    fs::create_directories(dir.path / "roaming" / "ZUNDRA");
    const std::string legacy = dir / "roaming/ZUNDRA/presets.txt";
    const std::string legacyText = "OLD ONE" + numbers(22) + "|2\n";
    writeFile(legacy, legacyText);

    std::vector<PresetEntry> list;
    // readUserPresets adds to the list and does not clear it. With the 63 factory presets in
    // front, the legacy preset must land at index 63.
    appendFactoryPresets(list);
    readUserPresets(list);
    ASSERT_EQ(list.size(), 64u);
    EXPECT_EQ(list[63].name, "OLD ONE");

    // The first change carries the legacy presets into the preset file.
    std::vector<PresetEntry> added;
    // This list is built without "OLD ONE". If that preset is in the new file afterwards, the edit
    // itself fetched it from the legacy file.
    appendFactoryPresets(added);
    added.push_back({"NEW", kEditorInitValues, true, -1});
    ASSERT_EQ(appendToFile(added, userDataFolder(), legacyPresetFilePath()), PresetFileEdit::Written);
    const std::string current = dir / "roaming/ZUNDRA808/presets.txt";
    // The legacy line is carried over as text: it keeps its 22 values and genre and gains no Glide
    // value.
    EXPECT_EQ(readFile(current), "# ZUNDRA 808 user presets v1\n" + legacyText + formatPresetLine(added.back()));
    EXPECT_EQ(readFile(legacy), legacyText);

    // Once the preset file exists, the legacy one is no longer consulted.
    writeFile(legacy, "OTHER" + numbers(22) + "|2\n");
    // Two entries are expected, "OLD ONE" and "NEW", both from the preset file. Reading the
    // changed legacy file as well would bring in "OTHER".
    std::vector<PresetEntry> again;
    readUserPresets(again);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].name, "OLD ONE");
}

TEST(UserPresetFolder, MissingFoldersAreCreated)
{
    TempDir dir;
    EnvGuard env;
    // Not even the home folder exists yet, so several levels have to be made on the way to the
    // file.
    EnvGuard::set("HOME", (dir / "home").c_str());
    std::vector<PresetEntry> list;
    // With factory presets alone nothing is appended, yet the edit must report Written and leave a
    // regular file.
    appendFactoryPresets(list);
    ASSERT_EQ(appendToFile(list, userDataFolder()), PresetFileEdit::Written);
    EXPECT_TRUE(fs::is_regular_file(dir.path / "home/.local/share/ZUNDRA808/presets.txt"));
}

// ---------------------------------------------------------------------------------
// Writing

TEST(UserPresetWriter, LineFormat)
{
    std::vector<PresetEntry> list;
    appendFactoryPresets(list);
    list.push_back({"MY BASS", kEditorInitValues, true, 3});
    // Genre 42 is outside the known range and has to be written as -1.
    list.push_back({"EDGES", {}, true, 42});
    list.back().values.fill(0.0f);
    list.back().values[0] = 1.0f;
    // Negative zero must come out as "0.0000", without a sign.
    list.back().values[1] = -0.0f;
    // Four decimals are written, rounded and not cut: 0.12345 becomes 0.1235.
    list.back().values[2] = 0.12345f;
    // Values are limited on writing as on reading, so 2.0 is written as 1.0000.
    list.back().values[3] = 2.0f;
    PresetFileImage image;
    image.append(list[63]);
    image.append(list[64]);
    EXPECT_EQ(image.text(),
              "# ZUNDRA 808 user presets v1\n"
              "MY BASS|0.3766|0.6772|0.3000|0.6160|0.3500|0.4000|0.4000|0.7000|0.4500|0.8500"
              "|0.4500|0.0000|0.0000|0.0000|0.0000|0.0000|0.0000|0.7308|0.7055|0.0000|0.0000"
              "|0.0000|0.0000|3\n"
              "EDGES|1.0000|0.0000|0.1235|1.0000|0.0000|0.0000|0.0000|0.0000|0.0000|0.0000"
              "|0.0000|0.0000|0.0000|0.0000|0.0000|0.0000|0.0000|0.0000|0.0000|0.0000|0.0000"
              "|0.0000|0.0000|-1\n");
}

TEST(UserPresetWriter, RoundTripEveryGenreAndHashNames)
{
    TempDir dir;
    std::vector<PresetEntry> list;
    appendFactoryPresets(list);
    // A '#' in the first column makes a line a comment, so these names must be written in a form
    // that still reads as a preset. The third is exactly 24 characters long, the most a name
    // keeps.
    const char* names[] = {"#1 BASS", "#", "#23456789012345678901234", "PLAIN", "A B C"};
    for (int g = -1; g < kGenreCount; ++g) {
        PresetEntry e;
        e.name = normalisePresetName(names[(g + 1) % 5]);
        // Spreads the values over 0 to 0.99 and adds a little below the fourth decimal. For g = -1
        // and i = 1 this gives (37 - 11 + 50) % 100 = 76, so 0.76003, which is written as 0.7600.
        // The sum stays under 1, so the limit does not change it.
        for (size_t i = 0; i < kParamCount; ++i)
            e.values[i] = static_cast<float>((static_cast<int>(i) * 37 + g * 11 + 50) % 100) / 100.0f
                          + 0.00003f * static_cast<float>(i);
        e.user = true;
        e.genre = g;
        list.push_back(e);
    }
    ASSERT_EQ(appendToFile(list, dir.path.string()), PresetFileEdit::Written);

    std::vector<PresetEntry> back;
    appendFactoryPresets(back);
    readUserPresets(back, dir / "presets.txt", "");
    ASSERT_EQ(back.size(), list.size());
    for (size_t i = kFactoryPresetCount; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].name);
        EXPECT_EQ(back[i].name, list[i].name);
        EXPECT_EQ(back[i].genre, list[i].genre);
        EXPECT_TRUE(back[i].user);
        // The tolerance is half a unit of the fourth decimal, the most that rounding can move a
        // value, plus a little for float arithmetic.
        for (size_t p = 0; p < kParamCount; ++p)
            EXPECT_NEAR(back[i].values[p], list[i].values[p], 0.00005f + 1e-6f);
    }
}

// A line of an earlier version (22 values and the genre) reads with Glide 0, and is
// written back as it was with Glide put in before the genre: an earlier version reads
// the first 22 values and the last number, so the same preset either way.
TEST(UserPresetWriter, GlideGoesBeforeTheGenreSoEarlierVersionsReadTheSamePreset)
{
    // These are 22 values. With the genre that makes 23 numbers, so the last must be taken as the
    // genre and not as Glide.
    const std::string earlierValues = "|0.3766|0.6772|0.3000|0.6160|0.3500|0.4000|0.4000|0.7000|0.4500|0.8500|0.4500"
                                      "|0.1000|0.2000|0.0000|0.0000|0.0000|0.0000|0.7308|0.7055|0.0000|0.6000|0.5000";
    struct Case {
        const char* what;
        std::string line;
        float glide;
        std::string written;
    } cases[] = {
        {"an earlier line", "OLD" + earlierValues + "|2\n", 0.0f, "OLD" + earlierValues + "|0.0000|2\n"},
        {"a line with Glide", "NEW" + earlierValues + "|0.3000|2\n", 0.3f, "NEW" + earlierValues + "|0.3000|2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = parse(c.line);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].values[kGlide], c.glide);
        // 0.5000 is the last of the 22 values; it shows that reading Glide has not moved the value
        // before it.
        EXPECT_EQ(read[0].values[kLfoAmt], 0.5f);
        EXPECT_EQ(read[0].genre, 2);
        EXPECT_EQ(formatPresetLine(read[0]), c.written);
    }
}

TEST(UserPresetWriter, ReplacesThroughLinksAndKeepsPermissions)
{
    TempDir dir;
    fs::create_directories(dir.path / "real");
    // "old" has no bar and is no preset, so it also shows that a line the reader skips survives
    // the edit, below the header that is added.
    writeFile(dir / "real/presets.txt", "old\n");
    ::chmod((dir / "real/presets.txt").c_str(), 0640);
    fs::create_directories(dir.path / "data");
    fs::create_symlink(dir.path / "real/presets.txt", dir.path / "data/presets.txt");

    std::vector<PresetEntry> list;
    appendFactoryPresets(list);
    list.push_back({"X", kEditorInitValues, true, -1});
    ASSERT_EQ(appendToFile(list, dir / "data"), PresetFileEdit::Written);

    // Renaming a finished file onto the link's own path would put a plain file in place of the
    // link; the edit has to replace the file it points to.
    EXPECT_TRUE(fs::is_symlink(dir.path / "data/presets.txt"));
    EXPECT_EQ(readFile(dir / "real/presets.txt"),
              "# ZUNDRA 808 user presets v1\nold\n" + formatPresetLine(list.back()));
    struct stat st;
    ASSERT_EQ(::stat((dir / "real/presets.txt").c_str(), &st), 0);
    // A file newly made for the replacement has a mode of its own, so the old 0640 must be carried
    // over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(leftoverTemporaries(dir.path / "real").empty());
}

TEST(UserPresetWriter, FailedWriteKeepsTheOldFile)
{
    std::vector<PresetEntry> list;
    appendFactoryPresets(list);
    // Twenty lines of more than 160 bytes each come to far more than the 200 bytes allowed in the
    // last case, so the write is bound to fail part of the way.
    for (int i = 0; i < 20; ++i)
        list.push_back({"NEW " + std::to_string(i), kEditorInitValues, true, i % 11});
    const std::string oldText = "# ZUNDRA 808 user presets v1\nKEEP ME" + numbers(22) + "|5\n";

    struct Case {
        const char* what;
        // Prepares the folder and returns the folder to write to.
        std::string (*setup)(const TempDir&, const std::string&);
        // Limits the size of any file this process writes, like a full disk.
        bool limitFileSize;
    } cases[] = {
        {"folder path through a regular file",
         [](const TempDir& d, const std::string&) {
             // A folder cannot be made below a regular file, so this case fails before any preset
             // file is opened.
             writeFile(d / "plain", "x");
             return d / "plain/ZUNDRA808";
         },
         false},
        {"preset file is a folder",
         [](const TempDir& d, const std::string&) {
             // A folder with something in it cannot be replaced by a file, and its content must
             // still be there afterwards.
             fs::create_directories(d.path / "presets.txt");
             writeFile(d / "presets.txt/inside", "x");
             return d.path.string();
         },
         false},
        {"disk fills up during the write",
         [](const TempDir& d, const std::string& old) {
             writeFile(d / "presets.txt", old);
             return d.path.string();
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string folder = c.setup(dir, oldText);
        // A folder has no text to compare, so a marker stands in for it. It also differs from the
        // empty string read for a missing file.
        const auto before = fs::is_directory(dir.path / "presets.txt")
                                ? std::string("<folder>")
                                : readFile(dir / "presets.txt");

        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        // Going over the size limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error that the code under test can report.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (c.limitFileSize) {
            rlimit small = saved;
            // Lowers the soft limit alone. The hard limit stays, so the old value can be put back
            // without special rights.
            small.rlim_cur = 200;
            ::setrlimit(RLIMIT_FSIZE, &small);
        }
        // The result is kept and checked further down, so the limit and the signal handler are
        // back in place before any check can report. The limit holds for the whole process,
        // including a test log sent to a file.
        const bool ok = appendToFile(list, folder) == PresetFileEdit::Written;
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_FALSE(ok);
        const auto after = fs::is_directory(dir.path / "presets.txt")
                               ? std::string("<folder>")
                               : readFile(dir / "presets.txt");
        EXPECT_EQ(after, before);
        if (fs::is_directory(dir.path / "presets.txt")) {
            EXPECT_EQ(readFile(dir / "presets.txt/inside"), "x");
        }
        // Looks in the temporary folder and not in the folder written to, which does not exist in
        // the first case.
        EXPECT_TRUE(leftoverTemporaries(dir.path).empty());
    }
}

// ---------------------------------------------------------------------------------
// The file as lines

TEST(PresetFileLines, LinesOfTheirOwnStayInPlaceThroughEveryChange)
{
    const std::string v22 = numbers(22);
    // Lines the reader skips, and lines it takes, in the forms users and other
    // versions leave them.
    const std::string comment = "# my comment\n";
    // One number short of a preset, so the reader skips the line and the image must still keep it.
    const std::string nine = "NINE VALUES" + numbers(9) + "\n";
    const std::string words = "just some words\n";
    const std::string crlf = "WINDOWS" + v22 + "|2\r\n";
    const std::string glide = "WITH GLIDE" + v22 + "|0.75|4\n";  // a newer line: 23 values
    // Has 26 numbers, two more than are read. It still counts as a preset, and the unread numbers
    // must stay in the line when other presets change.
    const std::string wider = "WIDER" + v22 + "|0.1|0.2|0.3|5\n";
    const std::string mine = "MINE" + v22 + "|1\n";
    // With no line break here, an append has to add one first, or the new preset would become part
    // of the comment.
    const std::string last = "# no line break at the end";
    const std::string own = comment + nine + words + crlf + glide + wider + mine + last;

    const PresetFileImage read = PresetFileImage::parse(own);
    std::vector<std::string> names;
    for (const PresetEntry& e : read.entries())
        names.push_back(e.name);
    ASSERT_EQ(names, (std::vector<std::string>{"WINDOWS", "WITH GLIDE", "WIDER", "MINE"}));
    EXPECT_EQ(read.entries()[1].genre, 4) << "a 24-number line is a preset, not a skipped line";
    EXPECT_EQ(read.text(), std::string(kUserPresetHeader) + "\n" + own) << "the header comes first";

    const PresetEntry added{"ADDED", kEditorInitValues, true, 6};
    // A rename writes the line anew in the current format, so the expected text comes from
    // formatPresetLine and has a Glide value that the line "MINE" lacked.
    PresetEntry renamed = read.entries()[3];
    renamed.name = "RENAMED";
    struct Case {
        const char* what;
        std::function<int(PresetFileImage&)> change;
        // Counts presets and not lines: "MINE" is at place 3 though three skipped lines stand
        // above it. An append gives 4, the next free place, and -1 means the preset was not found.
        int place;
        std::string after;  // the file after the header
    } cases[] = {
        {"append", [&](PresetFileImage& f) { return f.append(added); }, 4,
         own + "\n" + formatPresetLine(added)},
        {"rename", [&](PresetFileImage& f) { return f.rename(read.entries()[3], "RENAMED"); }, 3,
         comment + nine + words + crlf + glide + wider + formatPresetLine(renamed) + last},
        {"remove", [&](PresetFileImage& f) { return f.remove(read.entries()[0]); }, 0,
         comment + nine + words + glide + wider + mine + last},
        {"remove a preset that is not there", [&](PresetFileImage& f) { return f.remove(added); }, -1, own},
        {"rename a preset that is not there: it is kept under the new name",
         [&](PresetFileImage& f) { return f.rename(added, "BACK"); }, 4,
         own + "\n" + formatPresetLine({"BACK", kEditorInitValues, true, 6})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, because the expected texts all start from the same file.
        PresetFileImage image = read;
        EXPECT_EQ(c.change(image), c.place);
        EXPECT_EQ(image.text(), std::string(kUserPresetHeader) + "\n" + c.after);
    }

    // A header of any version stays as it is; a file that has one gets no second.
    const std::string newer = "# ZUNDRA 808 user presets v2\n" + mine;
    EXPECT_EQ(PresetFileImage::parse(newer).text(), newer);
}

// A UTF-8 name, a lower-case one and one with bytes that are no UTF-8 keep their lines
// byte for byte through a change to another preset.
TEST(PresetFileLines, NamesOfAnyScriptStayByteForByte)
{
    const std::string utf8 = "ÜNÏCÖDE 808 ✓|0.1|0.2|0.3|0.4|0.5|0.6|0.7|0.8|0.9|1|4\n";
    const std::string lower = "ünder|0.1|0.2|0.3|0.4|0.5|0.6|0.7|0.8|0.9|1|4\n";
    const std::string latin1 = "caf\xE9|0.1|0.2|0.3|0.4|0.5|0.6|0.7|0.8|0.9|1|4\n";
    const std::string other = "OTHER|0.1|0.2|0.3|0.4|0.5|0.6|0.7|0.8|0.9|1|4\n";
    PresetFileImage image = PresetFileImage::parse(utf8 + lower + latin1 + other);
    const std::vector<PresetEntry> read = image.entries();
    ASSERT_EQ(read.size(), 4u);
    EXPECT_EQ(read[0].name, "ÜNÏCÖDE 808 ✓");
    EXPECT_EQ(read[1].name, "ÜNDER");
    // The bad byte shows as U+FFFD in the list alone. The image keeps the original byte, which the
    // comparison after the removal confirms.
    EXPECT_EQ(read[2].name, "CAF�");
    image.remove(read[3]);
    EXPECT_EQ(image.text(), std::string(kUserPresetHeader) + "\n" + utf8 + lower + latin1);
    // Written anew (a rename), a UTF-8 name reads back the same.
    EXPECT_EQ(image.rename(read[1], normalisePresetName("été")), 1);
    // Parses the text again instead of asking the image, so the new name is checked in the form
    // the file would hold.
    EXPECT_EQ(PresetFileImage::parse(image.text()).entries()[1].name, "ÉTÉ");
}
