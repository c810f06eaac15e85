// The preset file and the settings file in every situation a data folder can be found in
// on Windows, as the Linux table checks them: what is left on disk, byte for byte, and
// what the user is told. Rows of the Linux table that cannot exist here are listed at
// the end with the reason.
#include <gtest/gtest.h>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "editor/model/PresetLibrary.hpp"
#include "editor/model/Settings.hpp"
#include "presets/FactoryBank.hpp"
#include "presets/SafeFile.hpp"
#include "presets/UserPresetFile.hpp"
#include "support/PresetLines.hpp"

using namespace z808;
using namespace z808::ui;

namespace {

std::wstring wide(const std::string& s)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, nullptr, 0);
    std::wstring w(size_t(n > 0 ? n : 1), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), n);
    w.resize(w.size() - 1);
    return w;
}

void removeTree(const std::wstring& dir)
{
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = dir + L"\\" + name;
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                removeTree(path);
            else if (!DeleteFileW(path.c_str()))
                RemoveDirectoryW(path.c_str());
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    RemoveDirectoryW(dir.c_str());
}

// A fresh folder in the user's temporary folder, removed with its contents.
class ScratchDir {
public:
    ScratchDir()
    {
        wchar_t tmp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, tmp);
        static unsigned serial = 0;
        dir = std::wstring(tmp) + L"z808-files-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(serial++);
        CreateDirectoryW(dir.c_str(), nullptr);
    }
    ~ScratchDir() { removeTree(dir); }
    std::string path() const
    {
        const int n = WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string s(size_t(n), '\0');
        WideCharToMultiByte(CP_UTF8, 0, dir.c_str(), -1, s.data(), n, nullptr, nullptr);
        s.resize(s.size() - 1);
        return s;
    }

private:
    std::wstring dir;
};

std::string fileBytes(const std::string& path)
{
    std::string out;
    return readRegularFile(path, out, 1 << 20) == ReadStatus::Ok ? out : "<nothing>";
}

void putBytes(const std::string& path, const std::string& bytes)
{
    HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD done = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr);
    CloseHandle(h);
}

std::string kindAt(const std::string& path)
{
    const DWORD a = GetFileAttributesW(wide(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return "nothing";
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return "link";
    if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return "folder";
    return "file";
}

struct QuietHost : PresetHost {
    std::string status;
    void sendParameter(uint32_t, float) override {}
    void setPresetState(const char*) override {}
    void showStatus(const char* text) override { status = text; }
    void valuesChanged() override {}
    void scrollIntoView(int) override {}
    void repaint() override {}
};

struct Subject {
    const char* fileName;
    std::string userBytes, freshBytes, updatedBytes;
    std::function<std::pair<bool, std::string>(const std::string& folder)> act;
    std::string success, failure;
};

Subject presetSubject()
{
    const std::string header = std::string(kUserPresetHeader) + "\n";
    PresetEntry saved{"USER 01", {}, true, kFactoryPresets[0].genre};
    for (size_t i = 0; i < kParamCount; ++i)
        saved.values[i] = kFactoryPresets[0].values[i];
    const std::string own = header + "# my notes, kept\n" + z808test::presetLine("KEEP ME", 3) + "SHORT|0.1|0.2\n";
    return {
        "presets.txt", own, header + formatPresetLine(saved), own + formatPresetLine(saved),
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
        "SAVED USER 01", "SAVED USER 01 (FILE ERROR)",
    };
}

Subject settingsSubject()
{
    const Settings chosen{3, false, true};
    return {
        "settings.txt", "# ZUNDRA 808 settings v1\nskin=MINT\nstaticwave=1\nkeyhints=0\n",
        formatSettings(chosen), formatSettings(chosen),
        [chosen](const std::string& folder) {
            readSettings(folder);
            return std::make_pair(false, std::string(writeSettings(chosen, folder) ? "written" : "not written"));
        },
        "written", "not written",
    };
}

enum class After { Kept, Fresh, Updated, Nothing };

// What a row leaves in place while the program acts, released after.
using Holder = std::function<void()>;

struct Row {
    const char* what;
    // Makes the situation; returns the path whose bytes are checked, and may hand back
    // something to undo once the program has acted (a handle another program holds).
    std::function<std::string(const Subject&, const std::string& scratch, const std::string& data, Holder& undo)> setup;
    bool unreadable;
    bool succeeds;
    After after;
    const char* kindAfter;
};

std::vector<Row> rows()
{
    const auto userFile = [](const Subject& s, const std::string&, const std::string& data, Holder&) {
        putBytes(data + "\\" + s.fileName, s.userBytes);
        return data + "\\" + s.fileName;
    };
    // Another program has the file open and lets others read it only (as an editor or
    // a backup tool that locks what it works on).
    const auto heldOpen = [userFile](DWORD share) {
        return [userFile, share](const Subject& s, const std::string& scratch, const std::string& data, Holder& undo) {
            const std::string path = userFile(s, scratch, data, undo);
            HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            undo = [h] { CloseHandle(h); };
            return path;
        };
    };
    return {
        {"no file yet",
         [](const Subject& s, const std::string&, const std::string& data, Holder&) {
             return data + "\\" + s.fileName;
         },
         false, true, After::Fresh, "file"},
        {"the user's own file", userFile, false, true, After::Updated, "file"},
        {"a read-only file",
         [userFile](const Subject& s, const std::string& scratch, const std::string& data, Holder& undo) {
             const std::string path = userFile(s, scratch, data, undo);
             SetFileAttributesW(wide(path).c_str(), FILE_ATTRIBUTE_READONLY);
             return path;
         },
         false, false, After::Kept, "file"},
        {"a file another program holds open for reading only", heldOpen(FILE_SHARE_READ), false, false,
         After::Kept, "file"},
        {"a file another program holds open and shares with no one", heldOpen(0), true, false, After::Kept,
         "file"},
        {"a folder",
         [](const Subject& s, const std::string&, const std::string& data, Holder&) {
             CreateDirectoryW(wide(data + "\\" + s.fileName).c_str(), nullptr);
             putBytes(data + "\\" + s.fileName + "\\inside", "x");
             return std::string();
         },
         true, false, After::Nothing, "folder"},
        {"a data folder whose name is not ASCII",
         [](const Subject& s, const std::string&, const std::string& data, Holder&) {
             return data + "\\" + s.fileName;
         },
         false, true, After::Fresh, "file"},
    };
}

std::string observe(const Subject& s, const std::string& data, const std::string& watched, Holder& undo)
{
    const auto [unreadable, told] = s.act(data);
    if (undo)
        undo();
    std::string leftovers;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(wide(data + "\\*").c_str(), &found);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name.find(L".tmp-") != std::wstring::npos)
                leftovers += "temporary ";
        } while (FindNextFileW(h, &found));
        FindClose(h);
    }
    const std::string bytes = watched.empty() || kindAt(watched) == "nothing" ? "<nothing>" : fileBytes(watched);
    return std::string("unreadable ") + (unreadable ? "yes" : "no") + "\ntold " + told + "\nat the file " +
           kindAt(data + "\\" + s.fileName) + "\nleft behind " + leftovers + "\n" + bytes;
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
        ScratchDir scratch;
        const bool foreignName = std::string(r.what).find("not ASCII") != std::string::npos;
        const std::string data = scratch.path() + (foreignName ? "\\Z\xC3\xBC" "ndra \xE2\x9C\x93 \xE6\x97\xA5" : "\\data");
        ASSERT_TRUE(CreateDirectoryW(wide(data).c_str(), nullptr));
        Holder undo;
        const std::string watched = r.setup(s, scratch.path(), data, undo);
        EXPECT_EQ(observe(s, data, watched, undo), expected(s, r));
        SetFileAttributesW(wide(watched).c_str(), FILE_ATTRIBUTE_NORMAL);
    }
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

// Rows of the Linux table with no counterpart here, and why:
// - a link to a file elsewhere, a link to nothing: making links needs a privilege an
//   ordinary Windows account does not have (followed when present, as on Linux);
// - a FIFO: Windows pipes live in their own name space, never in a folder;
// - a device (a link to /dev/null): devices such as NUL are not files of a folder;
// - a file the user may not read, another user's file, a read-only folder: these are
//   access-control lists on Windows, which Wine does not enforce;
// - a full disk: needs a volume of its own.

TEST(SafeFileWin32, DevicesAreNotReadAsFilesNorReplaced)
{
    std::string content, why;
    EXPECT_EQ(readRegularFile("NUL", content, 1024, &why), ReadStatus::Unreadable);
    EXPECT_EQ(why, "not a regular file");
    EXPECT_FALSE(writeFileSafely("NUL", "x", &why));
}

TEST(SafeFileWin32, NestedDataFoldersAreCreatedWithEitherSeparator)
{
    ScratchDir scratch;
    const std::string nested = scratch.path() + "\\one/two\\ZUNDRA808";
    EXPECT_TRUE(createDataFolder(nested));
    EXPECT_EQ(kindAt(nested), "folder");
    EXPECT_TRUE(writeFileSafely(nested + "/presets.txt", "abc"));
    EXPECT_EQ(fileBytes(nested + "\\presets.txt"), "abc");
}

TEST(SafeFileWin32, AChangeWaitsForTheLockAnotherProgramHolds)
{
    ScratchDir scratch;
    const std::string lockPath = scratch.path() + "\\presets.txt.lock";
    {
        ChangeLock first(lockPath, 100);
        ASSERT_TRUE(first.usable());
        const auto start = std::chrono::steady_clock::now();
        ChangeLock second(lockPath, 100);
        EXPECT_FALSE(second.usable());
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    }
    ChangeLock again(lockPath, 100);
    EXPECT_TRUE(again.usable());

    // An edit while another program holds the lock writes nothing and says so.
    PresetFileImage image;
    const PresetFileEdit edit = editUserPresetFile(scratch.path(), "", image, [](PresetFileImage&) {});
    EXPECT_EQ(edit, PresetFileEdit::NotWritten);
    EXPECT_EQ(kindAt(scratch.path() + "\\presets.txt"), "nothing");
}

TEST(SafeFileWin32, TheDataFolderComesFromAppDataThenUserProfile)
{
    const auto set = [](const char* name, const char* value) { SetEnvironmentVariableA(name, value); _putenv_s(name, value ? value : ""); };
    set("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
    set("USERPROFILE", "C:\\Users\\u");
    EXPECT_EQ(userDataFolder(), "C:\\Users\\u\\AppData\\Roaming/ZUNDRA808");
    set("APPDATA", "");
    EXPECT_EQ(userDataFolder(), "C:\\Users\\u/ZUNDRA808");
}
