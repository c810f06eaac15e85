#include "editor/model/Settings.hpp"

#include <string_view>

#include "editor/model/Palette.hpp"
#include "presets/SafeFile.hpp"
#include "presets/UserPresetFile.hpp"

namespace z808::ui {

namespace {

// The line reader's 128-byte buffer: pieces of at most 127 bytes.
constexpr size_t kPieceBytes = 127;
// Far more than four lines need; anything larger is not a settings file.
constexpr size_t kMaxSettingsBytes = 1u << 20;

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
    } else if (key == "midilearn") {
        s.midiLearn = std::string(value);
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
    if (!s.midiLearn.empty() && s.midiLearn.find('\n') == std::string::npos)
        out += "midilearn=" + s.midiLearn + "\n";
    return out;
}

Settings readSettings(const std::string& folder)
{
    Settings s;
    std::string text;
    if (folder.empty() || readRegularFile(settingsFilePath(folder), text, kMaxSettingsBytes) != ReadStatus::Ok)
        return s;
    forEachLine(text, [&](std::string_view line) {
        forEachLinePiece(line, kPieceBytes, [&](std::string_view piece) { applySettingsLine(piece, s); });
    });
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
    // A file there that cannot be read is not ours to replace.
    const std::string path = settingsFilePath(folder);
    std::string old;
    if (readRegularFile(path, old, kMaxSettingsBytes) == ReadStatus::Unreadable)
        return false;
    return writeFileSafely(path, formatSettings(s));
}

bool writeSettings(const Settings& s)
{
    return writeSettings(s, userDataFolder());
}

} // namespace z808::ui
