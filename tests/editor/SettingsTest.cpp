/*
 * Runs the settings reader and writer against real files, each test working in its own temporary
 * folder that is deleted when the test ends. Reader tests put raw text into settings.txt and
 * compare the parsed fields, with skin 0 and both flags on as the values left when nothing usable
 * is found. Writer tests compare the exact bytes on disk, read them back, and count folder entries
 * to catch leftovers. The last test makes writing fail and expects the earlier file to survive.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "editor/model/Settings.hpp"

using namespace z808::ui;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array rather
        // than a pointer to a literal.
        char tmpl[] = "/tmp/z808-settings-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
    std::string str() const { return path.string(); }
};

void writeText(const fs::path& file, const std::string& text)
{
    // The unnamed stream closes at the end of this statement, so the text is flushed before a
    // reader opens the file. Binary mode keeps CR LF as given.
    std::ofstream(file, std::ios::binary) << text;
}

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Counts direct entries only, subfolders and hidden files included; the iterator itself skips "."
// and "..".
int entryCount(const fs::path& folder)
{
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        (void)e;
        ++n;
    }
    return n;
}

void expectSettings(const Settings& s, int skin, bool staticShape, bool keyHints)
{
    EXPECT_EQ(s.skin, skin);
    EXPECT_EQ(s.staticShape, staticShape);
    EXPECT_EQ(s.keyHints, keyHints);
}

} // namespace

TEST(SettingsFile, MissingFileOrFolderKeepsDefaults)
{
    TempDir dir;
    expectSettings(readSettings(dir.str()), 0, true, true);
    expectSettings(readSettings(dir.str() + "/not-there"), 0, true, true);
    // A folder where the file should be is not a settings file.
    fs::create_directory(dir.path / "settings.txt");
    expectSettings(readSettings(dir.str()), 0, true, true);
}

TEST(SettingsFile, ReaderCases)
{
    struct Case {
        const char* what;
        std::string text;
        int skin;
        bool staticShape;
        bool keyHints;
    };
    // The reader takes at most 127 characters as one line, so with exactly 127 of junk the next
    // piece starts at "skin=LIME" and selects skin 2.
    const std::string longJunk(127, 'x');
    // Expected values are the defaults 0, true, true with the text's lines applied in order, so a
    // repeated key ends at its last value: staticwave 0 and then 1 gives true.
    const Case cases[] = {
        {"staticwave true is off", "staticwave=true\n", 0, false, true},
        {"staticwave 01 is off", "staticwave=01\n", 0, false, true},
        {"empty value is off", "keyhints=\n", 0, true, false},
        {"exactly 1 is on", "staticwave=0\nkeyhints=0\nstaticwave=1\n", 0, true, false},
        {"lower-case skin keeps the previous one", "skin=MINT\nskin=jade\n", 1, true, true},
        {"upper-case skin selects it", "skin=JADE\n", 3, true, true},
        {"leading space makes another key", " skin=MINT\n", 0, true, true},
        {"value is not trimmed", "skin=MINT \nkeyhints= 1\n", 0, true, false},
        {"comment and lines without '=' skipped", "#skin=MINT\nskin\nLIME\n", 0, true, true},
        {"last line without line end", "skin=FOREST", 4, true, true},
        {"CR LF", "# ZUNDRA 808 settings v1\r\nskin=FOREST\r\nstaticwave=0\r\nkeyhints=1\r\n", 4, false, true},
        {"LF", "# ZUNDRA 808 settings v1\nskin=FOREST\nstaticwave=0\nkeyhints=1\n", 4, false, true},
        {"a long line's tail reads as a line", longJunk + "skin=LIME\n", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeText(dir.path / "settings.txt", c.text);
        expectSettings(readSettings(dir.str()), c.skin, c.staticShape, c.keyHints);
    }
}

TEST(SettingsFile, WriteCreatesFolderAndReadsBack)
{
    TempDir dir;
    // Neither "data" nor the folder below it exists yet, so the writer has to create both levels.
    const std::string folder = dir.str() + "/data/ZUNDRA808";
    ASSERT_TRUE(writeSettings(Settings{}, folder));
    EXPECT_EQ(readText(folder + "/settings.txt"),
              "# ZUNDRA 808 settings v1\nskin=NEON\nstaticwave=1\nkeyhints=1\n");

    for (int skin = 0; skin < 5; ++skin) {
        for (int flags = 0; flags < 4; ++flags) {
            // Bit 0 is staticShape and bit 1 is keyHints, so flags = 2 gives false, true; with
            // five skins that makes 20 combinations, each replacing the previous file.
            const Settings s{skin, (flags & 1) != 0, (flags & 2) != 0};
            ASSERT_TRUE(writeSettings(s, folder));
            expectSettings(readSettings(folder), s.skin, s.staticShape, s.keyHints);
        }
    }
    EXPECT_EQ(entryCount(folder), 1) << "no temporary file left behind";
}

// The standalone's learned controllers: a line of its own, only when there are some.
TEST(SettingsFile, LearnedControllersHaveALineOfTheirOwn)
{
    TempDir dir;
    Settings s;
    s.midiLearn = "74:cutoff 71:resonance";
    ASSERT_TRUE(writeSettings(s, dir.str()));
    EXPECT_EQ(readText(dir.str() + "/settings.txt"),
              "# ZUNDRA 808 settings v1\nskin=NEON\nstaticwave=1\nkeyhints=1\nmidilearn=74:cutoff 71:resonance\n");
    EXPECT_EQ(readSettings(dir.str()).midiLearn, "74:cutoff 71:resonance");
    // With the text empty again the whole midilearn line must vanish, not stay behind as a key
    // without a value.
    s.midiLearn.clear();
    ASSERT_TRUE(writeSettings(s, dir.str()));
    EXPECT_EQ(readText(dir.str() + "/settings.txt"), "# ZUNDRA 808 settings v1\nskin=NEON\nstaticwave=1\nkeyhints=1\n");
}

TEST(SettingsFile, FailedWriteLeavesPreviousFile)
{
    TempDir dir;
    // Differs from the settings written later in all three of skin, staticShape and keyHints, so a
    // partial overwrite would show.
    const Settings old{3, false, true};
    ASSERT_TRUE(writeSettings(old, dir.str()));
    const std::string before = readText(dir.path / "settings.txt");

    // Root ignores permissions, not the file-size limit: the new text cannot be written.
    rlimit saved;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit tiny = saved;
    // Eight bytes is less than the header line alone. Only the soft limit drops, so it can be
    // raised again without privileges.
    tiny.rlim_cur = 8;
    // Exceeding the limit raises SIGXFSZ, which by default ends the process; ignored, the write
    // just returns an error.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    // The result is stored and checked later, so the limit is lifted before a failed expectation
    // has to write its report.
    const bool written = writeSettings(Settings{1, true, false}, dir.str());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(readText(dir.path / "settings.txt"), before);
    expectSettings(readSettings(dir.str()), 3, false, true);
    EXPECT_EQ(entryCount(dir.path), 1) << "no temporary file left behind";

    // A folder in the file's place stays as it is.
    TempDir other;
    fs::create_directory(other.path / "settings.txt");
    EXPECT_FALSE(writeSettings(old, other.str()));
    EXPECT_TRUE(fs::is_directory(other.path / "settings.txt"));
    EXPECT_EQ(entryCount(other.path), 1);
}
