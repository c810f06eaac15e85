// The preset file and the settings file in every situation a data folder can be found
// in: each row checks what is left on disk, byte for byte, and what the user is told.
// Rows about permissions run when the suite runs as a user (CTest runs it as nobody
// too); the row about another user's file runs when it runs as root.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/model/PresetLibrary.hpp"
#include "editor/model/Settings.hpp"
#include "presets/FactoryBank.hpp"
#include "support/FileSituations.hpp"
#include "support/PresetLines.hpp"

using namespace z808;
using namespace z808::ui;
using namespace z808test;
namespace fs = std::filesystem;

namespace {

struct QuietHost : PresetHost {
    std::string status;
    void sendParameter(uint32_t, float) override {}
    void setPresetState(const char*) override {}
    void showStatus(const char* text) override { status = text; }
    void valuesChanged() override {}
    void scrollIntoView(int) override {}
    void repaint() override {}
};

// One file of the data folder and how its program uses it.
struct Subject {
    const char* fileName;
    std::string userBytes;     // a file the user already has
    std::string freshBytes;    // what a write leaves where there was no file
    std::string updatedBytes;  // what a write leaves over userBytes
    // Starts the program on `folder` and makes its one change; returns whether it
    // found the file unreadable at start and what it told the user.
    std::function<std::pair<bool, std::string>(const std::string& folder)> act;
    std::string success, failure;  // the two things it can tell
};

Subject presetSubject()
{
    const std::string header = std::string(kUserPresetHeader) + "\n";
    PresetEntry saved{"USER 01", {}, true, kFactoryPresets[0].genre};
    for (size_t i = 0; i < kParamCount; ++i)
        saved.values[i] = kFactoryPresets[0].values[i];
    const std::string own = header + "# my notes, kept\n" + z808test::presetLine("KEEP ME", 3) + "SHORT|0.1|0.2\n";
    return {
        "presets.txt",
        own,
        header + formatPresetLine(saved),
        own + formatPresetLine(saved),
        [](const std::string& folder) {
            QuietHost host;
            float cache[kParamCount];
            PresetLibrary::Options options;
            options.dataFolder = folder;
            PresetLibrary library(host, cache, options);
            library.load(0);
            library.save();
            return std::make_pair(library.presetFileUnreadable(), host.status);
        },
        "SAVED USER 01",
        "SAVED USER 01 (FILE ERROR)",
    };
}

Subject settingsSubject()
{
    const Settings chosen{3, false, true};
    return {
        "settings.txt",
        "# ZUNDRA 808 settings v1\nskin=MINT\nstaticwave=1\nkeyhints=0\n",
        formatSettings(chosen),
        formatSettings(chosen),
        [chosen](const std::string& folder) {
            readSettings(folder);
            return std::make_pair(false, std::string(writeSettings(chosen, folder) ? "written" : "not written"));
        },
        "written",
        "not written",
    };
}

enum class Who {
    Anyone,
    User,       // permissions: only a user meets them
    OtherUser,  // root makes the file, nobody acts
};

enum class After {
    Kept,     // the user's bytes, untouched
    Fresh,    // a new file
    Updated,  // the user's file with the change
    Nothing,  // nothing was made
};

struct Row {
    const char* what;
    Who who;
    // Makes the situation in `data` (under `scratch`); returns the path whose bytes are
    // checked: the file, or the file a link leads to.
    std::function<std::string(const Subject&, const ScratchDir& scratch, const std::string& data)> setup;
    bool unreadable;  // presets only: reported at start
    bool succeeds;
    After after;
    const char* kindAfter;  // what stays at the file's own path
};

std::vector<Row> rows()
{
    const auto userFile = [](const Subject& s, const ScratchDir&, const std::string& data) {
        putBytes(data + "/" + s.fileName, s.userBytes);
        return data + "/" + s.fileName;
    };
    const auto withMode = [userFile](unsigned mode) {
        return [userFile, mode](const Subject& s, const ScratchDir& d, const std::string& data) {
            const std::string path = userFile(s, d, data);
            ::chmod(path.c_str(), mode);
            return path;
        };
    };
    return {
        {"no file yet", Who::Anyone,
         [](const Subject& s, const ScratchDir&, const std::string& data) { return data + "/" + s.fileName; },
         false, true, After::Fresh, "file"},
        {"the user's own file", Who::Anyone, userFile, false, true, After::Updated, "file"},
        {"a file the user may not read (mode 000)", Who::User, withMode(0), true, false, After::Kept, "file"},
        {"a read-only file (mode 444)", Who::User, withMode(0444), false, false, After::Kept, "file"},
        {"another user's file in the user's folder", Who::OtherUser,
         [userFile](const Subject& s, const ScratchDir& d, const std::string& data) {
             const std::string path = userFile(s, d, data);
             ::chmod(path.c_str(), 0644);
             return path;
         },
         false, false, After::Kept, "file"},
        {"a link to a file elsewhere", Who::Anyone,
         [](const Subject& s, const ScratchDir& d, const std::string& data) {
             fs::create_directory(d / "elsewhere");
             putBytes(d / "elsewhere/mine.txt", s.userBytes);
             fs::create_symlink(d / "elsewhere/mine.txt", data + "/" + s.fileName);
             return d / "elsewhere/mine.txt";
         },
         false, true, After::Updated, "link"},
        {"a link to nothing", Who::Anyone,
         [](const Subject& s, const ScratchDir& d, const std::string& data) {
             fs::create_symlink(d / "gone.txt", data + "/" + s.fileName);
             return d / "gone.txt";
         },
         true, false, After::Nothing, "link"},
        {"a FIFO", Who::Anyone,
         [](const Subject& s, const ScratchDir&, const std::string& data) {
             ::mkfifo((data + "/" + s.fileName).c_str(), 0600);
             return std::string();
         },
         true, false, After::Nothing, "fifo"},
        {"a device (a link to /dev/null)", Who::Anyone,
         [](const Subject& s, const ScratchDir&, const std::string& data) {
             fs::create_symlink("/dev/null", data + "/" + s.fileName);
             return std::string();
         },
         true, false, After::Nothing, "link"},
        {"a folder", Who::Anyone,
         [](const Subject& s, const ScratchDir&, const std::string& data) {
             fs::create_directory(data + "/" + s.fileName);
             putBytes(data + "/" + s.fileName + "/inside", "x");
             return std::string();
         },
         true, false, After::Nothing, "folder"},
        {"a read-only folder holding the user's writable file", Who::User,
         [userFile](const Subject& s, const ScratchDir& d, const std::string& data) {
             const std::string path = userFile(s, d, data);
             ::chmod(data.c_str(), 0555);
             return path;
         },
         false, true, After::Updated, "file"},
        {"a read-only folder without the file", Who::User,
         [](const Subject& s, const ScratchDir&, const std::string& data) {
             ::chmod(data.c_str(), 0555);
             return data + "/" + s.fileName;
         },
         false, false, After::Nothing, "nothing"},
    };
}

// Everything a row checks, gathered where the program ran (a child process).
std::string observe(const Subject& s, const std::string& data, const std::string& watched)
{
    const auto [unreadable, told] = s.act(data);
    std::string leftovers;
    for (const auto& e : fs::directory_iterator(data))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            leftovers += e.path().filename().string() + " ";
    ::chmod(watched.c_str(), 0600);  // to read a mode-000 file back
    const std::string bytes = watched.empty() || kindAt(watched) == "nothing" ? "<nothing>" : fileBytes(watched);
    return std::string("unreadable ") + (unreadable ? "yes" : "no") + "\ntold " + told + "\nat the file " +
           kindAt(data + "/" + s.fileName) + "\nleft behind " + leftovers + "\n" + bytes;
}

std::string expected(const Subject& s, const Row& r)
{
    const std::string bytes = r.after == After::Kept      ? s.userBytes
                              : r.after == After::Fresh   ? s.freshBytes
                              : r.after == After::Updated ? s.updatedBytes
                                                          : "<nothing>";
    const bool unreadable = r.unreadable && std::string(s.fileName) == "presets.txt";
    return std::string("unreadable ") + (unreadable ? "yes" : "no") + "\ntold " +
           (r.succeeds ? s.success : s.failure) + "\nat the file " + r.kindAfter + "\nleft behind \n" + bytes;
}

void runTable(const Subject& s)
{
    for (const Row& r : rows()) {
        SCOPED_TRACE(std::string(s.fileName) + ": " + r.what);
        if ((r.who == Who::User && runningAsRoot()) || (r.who == Who::OtherUser && !runningAsRoot()))
            continue;
        ScratchDir scratch;
        const std::string data = scratch / "data";
        fs::create_directory(data);
        const std::string watched = r.setup(s, scratch, data);
        if (r.who == Who::OtherUser) {
            // Root's file in a folder of nobody's, which nobody may replace but not write.
            ::chown(scratch.path().c_str(), kNobody, kNogroup);
            ::chown(data.c_str(), kNobody, kNogroup);
        }
        EXPECT_EQ(inChild([&] { return observe(s, data, watched); }, r.who == Who::OtherUser), expected(s, r));
    }

    SCOPED_TRACE(std::string(s.fileName) + ": a full disk");
    ScratchDir scratch;
    const std::string data = scratch / "data";
    fs::create_directory(data);
    const std::string path = data + "/" + s.fileName;
    const std::string seen = inChild([&] {
        makeDiskFull(data, [&] { putBytes(path, s.userBytes); }, 8);
        return observe(s, data, path);
    });
    EXPECT_EQ(seen, expected(s, {"", Who::Anyone, nullptr, false, false, After::Kept, "file"}));
}

} // namespace

TEST(PresetFileSituations, EveryCaseKeepsTheUsersBytesAndSaysWhatHappened)
{
    runTable(presetSubject());
}

TEST(SettingsFileSituations, EveryCaseKeepsTheUsersBytes)
{
    runTable(settingsSubject());
}
