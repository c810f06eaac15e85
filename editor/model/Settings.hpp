#pragma once
// The editor's display preferences in "settings.txt" next to the user presets: skin,
// static 808 shape, keyboard hints. Plain functions over text and files.
#include <string>

namespace z808::ui {

inline constexpr const char* kSettingsHeader = "# ZUNDRA 808 settings v1";
inline constexpr const char* kSettingsFileName = "settings.txt";

struct Settings {
    int skin = 0;  // index into kSkins; NEON
    bool staticShape = true;
    bool keyHints = true;
    // The standalone's learned MIDI controllers, as the "midilearn" state holds them;
    // written only when there are some.
    std::string midiLearn;
};

std::string settingsFilePath(const std::string& folder);

// The file's four lines; an out-of-range skin is written as NEON.
std::string formatSettings(const Settings& s);

// The settings file in `folder` applied to the defaults, line by line: comments, lines
// without '=', unknown keys and unknown skin names change nothing; staticwave and
// keyhints are on only for exactly "1"; the last occurrence of a key wins. A missing or
// unreadable file (or anything but a regular file) leaves the defaults.
Settings readSettings(const std::string& folder);
Settings readSettings();

// Creates the folder when missing and replaces the file as a whole: a failed write,
// or a file there that cannot be read or written, returns false and leaves it as it was.
bool writeSettings(const Settings& s, const std::string& folder);
bool writeSettings(const Settings& s);

} // namespace z808::ui
