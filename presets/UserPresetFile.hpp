#pragma once
// The user preset file "presets.txt": where it lives, how a line is read, how the list
// is written back. Plain functions over text and files, shared by the editor and tools.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Params.hpp"

namespace z808 {

// One preset in the editor's list: the factory rows first, then the user presets.
struct PresetEntry {
    std::string name;                       // normalised: upper case, 1..24 chars, no '|'
    std::array<float, kParamCount> values;  // parameter order, each 0..1
    bool user = false;
    int genre = -1;                         // 0..10, or -1 for none
};

// What the editor starts from, what INIT restores, and what fills values a preset line
// does not carry.
inline constexpr std::array<float, kParamCount> kEditorInitValues = {
    0.3766f, 0.6772f, 0.3f, 0.616f, 0.35f, 0.4f, 0.4f, 0.7f, 0.45f, 0.85f, 0.45f,
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f,
};

inline constexpr size_t kPresetNameMax = 24;
inline constexpr const char* kUserPresetHeader = "# ZUNDRA 808 user presets v1";

// The 63 factory rows as list entries, user flag clear.
void appendFactoryPresets(std::vector<PresetEntry>& list);

// First 24 bytes, a-z upper-cased, '|' and bytes outside 0x20..0x7E made spaces,
// trimmed; "USER" when nothing is left.
std::string normalisePresetName(std::string_view text);

// The folder for presets.txt and settings.txt, from APPDATA, USERPROFILE, XDG_DATA_HOME
// or HOME (first one set and not empty) plus "/ZUNDRA808"; "." when none is set.
std::string userDataFolder();
std::string presetFilePath(const std::string& folder);
std::string presetFilePath();
// APPDATA or USERPROFILE plus "/ZUNDRA/presets.txt"; empty when neither is set.
std::string legacyPresetFilePath();

// Creates the folder and any missing parent. Returns false when it is not there after.
bool createDataFolder(const std::string& folder);

// Appends one user entry per accepted line of `text` to `list`.
void parseUserPresets(std::string_view text, std::vector<PresetEntry>& list);

// Reads `path`, or `legacyPath` (when not empty) if `path` cannot be opened. A missing
// or unreadable file appends nothing.
void readUserPresets(std::vector<PresetEntry>& list, const std::string& path,
                     const std::string& legacyPath);
// The same from the environment's folder and legacy path.
void readUserPresets(std::vector<PresetEntry>& list);

// The file's text for the entries from position 63 on: the header, then one line each.
std::string formatUserPresets(const std::vector<PresetEntry>& list);

// Replaces the preset file in `folder` with the entries from position 63 on. The new
// text goes to a temporary file that is flushed and synced, then renamed over the old
// one, so any failure returns false and leaves the old file as it was.
bool writeUserPresets(const std::vector<PresetEntry>& list, const std::string& folder);
bool writeUserPresets(const std::vector<PresetEntry>& list);

// The whole-file replacement used above, for any small text file in the data folder.
bool replaceFile(const std::string& path, std::string_view content);

} // namespace z808
