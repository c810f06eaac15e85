#include "editor/model/Settings.hpp"

#include <cstdio>
#include <cstring>
#include <string_view>

#include <sys/stat.h>

#include "editor/model/Palette.hpp"
#include "presets/UserPresetFile.hpp"

namespace z808::ui {

namespace {

// The line reader's 128-byte buffer: pieces of at most 127 bytes.
constexpr size_t kPieceBytes = 127;

void applySettingsLine(std::string_view line, Settings& s)
{
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (line.empty() || line[0] == '#')
        return;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos)
        return;
    // Neither part is trimmed: " skin=MINT" has the key " skin" and is ignored.
    const std::string_view key = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);

    if (key == "skin") {
        for (int i = 0; i < kSkinCount; ++i)
            if (value == kSkins[i].name)
                s.skin = i;
    } else if (key == "staticwave") {
        s.staticShape = value == "1";
    } else if (key == "keyhints") {
        s.keyHints = value == "1";
    }
}

} // namespace

std::string settingsFilePath(const std::string& folder)
{
    return folder + "/" + kSettingsFileName;
}

std::string formatSettings(const Settings& s)
{
    const int skin = (s.skin >= 0 && s.skin < kSkinCount) ? s.skin : 0;
    std::string out = kSettingsHeader;
    out += "\nskin=";
    out += kSkins[skin].name;
    out += s.staticShape ? "\nstaticwave=1" : "\nstaticwave=0";
    out += s.keyHints ? "\nkeyhints=1\n" : "\nkeyhints=0\n";
    return out;
}

Settings readSettings(const std::string& folder)
{
    Settings s;
    if (folder.empty())
        return s;
    std::FILE* f = std::fopen(settingsFilePath(folder).c_str(), "r");
    if (f == nullptr)
        return s;
    // A folder or a device in the file's place is not a settings file.
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
        char buf[kPieceBytes + 1];
        while (std::fgets(buf, sizeof(buf), f) != nullptr)
            applySettingsLine(std::string_view(buf, std::strlen(buf)), s);
    }
    std::fclose(f);
    return s;
}

Settings readSettings()
{
    return readSettings(userDataFolder());
}

bool writeSettings(const Settings& s, const std::string& folder)
{
    // An empty folder would put the file at the root of the file system.
    if (folder.empty())
        return false;
    createDataFolder(folder);
    return replaceFile(settingsFilePath(folder), formatSettings(s));
}

bool writeSettings(const Settings& s)
{
    return writeSettings(s, userDataFolder());
}

} // namespace z808::ui
