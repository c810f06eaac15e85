#pragma once
// The user preset file "presets.txt": where it lives, how a line is read, and how one
// change at a time is written back. Plain functions over text and files, shared by the
// editor and tools.
#include <array>
#include <cstdint>
#include <functional>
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
    0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.7308f, 0.7055f, 0.0f, 0.0f, 0.0f, 0.0f,
};

inline constexpr size_t kPresetNameMax = 24;
inline constexpr const char* kUserPresetHeader = "# ZUNDRA 808 user presets v1";

// The 63 factory rows as list entries, user flag clear.
void appendFactoryPresets(std::vector<PresetEntry>& list);

// First 24 characters (UTF-8), letters upper-cased (ASCII and the Latin accented
// ones), '|' and control characters made spaces, bytes that are no UTF-8 made U+FFFD,
// trimmed; "USER" when nothing is left.
std::string normalisePresetName(std::string_view text);

// The next character of UTF-8 text at `pos`, advancing it; U+FFFD for a byte that
// starts no valid sequence (then one byte is taken).
uint32_t nextCodePoint(std::string_view text, size_t& pos);
void appendUtf8(std::string& out, uint32_t codePoint);
// The upper-case letter of a lower-case one (ASCII, Latin-1 and Latin Extended-A), else c.
uint32_t upperCaseLetter(uint32_t c);
// Whole text upper-cased so, for comparing names regardless of case.
std::string upperCaseText(std::string_view text);
// Characters (code points) in UTF-8 text.
size_t characterCount(std::string_view text);

// The folder for presets.txt and settings.txt, from APPDATA, USERPROFILE, XDG_DATA_HOME
// (first one set to an absolute path) plus "/ZUNDRA808", or HOME plus
// "/.local/share/ZUNDRA808"; "." when none is set.
std::string userDataFolder();
std::string presetFilePath(const std::string& folder);
std::string presetFilePath();
// APPDATA or USERPROFILE (absolute) plus "/ZUNDRA/presets.txt"; empty when neither is.
std::string legacyPresetFilePath();

// Creates the folder and any missing parent. Returns false when it is not there after.
bool createDataFolder(const std::string& folder);

// A line as the C library's line reader hands it over through a buffer of
// pieceBytes + 1 bytes: pieces of at most `pieceBytes` bytes, each cut at its first NUL.
template <class PieceFn>
void forEachLinePiece(std::string_view line, size_t pieceBytes, PieceFn piece)
{
    for (size_t pos = 0; pos < line.size(); pos += pieceBytes) {
        std::string_view p = line.substr(pos, pieceBytes);
        const size_t nul = p.find('\0');
        piece(nul == std::string_view::npos ? p : p.substr(0, nul));
    }
}
// The lines of `text`, each with its line feed (the last one may have none).
template <class LineFn>
void forEachLine(std::string_view text, LineFn line)
{
    for (size_t pos = 0; pos < text.size();) {
        const size_t nl = text.find('\n', pos);
        const size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
        line(text.substr(pos, end - pos));
        pos = end;
    }
}

// The layout of one preset line, kept here alone: the name, the values, the genre.
// The line for `e`, line break included.
std::string formatPresetLine(const PresetEntry& e);
// Two entries are the same stored preset when their names and their values as the
// file writes them are equal.
bool samePreset(const PresetEntry& a, const PresetEntry& b);

// Appends one user entry per accepted line of `text` to `list`.
void parseUserPresets(std::string_view text, std::vector<PresetEntry>& list);

// The preset file as its lines. A line the reader took keeps the presets it gave; every
// line is written back as it was read unless one of its presets changed, so comments,
// lines the reader skipped and lines of a newer version survive every rewrite, in place.
class PresetFileImage {
public:
    static PresetFileImage parse(std::string_view text);
    // The file's text, starting with the header line.
    std::string text() const;
    // The presets in file order.
    std::vector<PresetEntry> entries() const;
    void appendEntriesTo(std::vector<PresetEntry>& list) const;

    // Each returns the preset's place among entries() after the change.
    int append(const PresetEntry& e);
    // The first preset that is samePreset as `e` takes the name; when there is none, `e`
    // is appended under it.
    int rename(const PresetEntry& e, const std::string& newName);
    // Removes the first preset that is samePreset as `e`; returns the place it had, or -1.
    // `removed`, when given, receives what restore() needs to put its line back.
    struct RemovedLine {
        size_t index = 0;  // among the file's lines
        std::string text;  // as it was, line break included
    };
    int remove(const PresetEntry& e, RemovedLine* removed = nullptr);
    // Puts a removed line back at its index (or the end, when the file has become
    // shorter); returns the place of its preset, or -1 when it holds none.
    int restore(const RemovedLine& line);
    // The first preset that is samePreset as `e` takes the values of `with` (its name
    // and genre stay); when there is none, `with` is appended.
    int replaceValues(const PresetEntry& e, const PresetEntry& with);

private:
    struct Line {
        std::string text;                  // as read or written, line break included
        std::vector<PresetEntry> presets;  // what the reader took from it
    };
    // The line found by place among entries(); returns the index within its presets.
    size_t locate(int place, Line*& line);
    int find(const PresetEntry& e) const;
    static void regenerate(Line& line);

    std::vector<Line> lines;
};

enum class PresetFileState {
    Missing,     // no preset file (and no legacy file)
    Read,
    Unreadable,  // the preset file is there but cannot be read
};

// Reads the preset file at `path`; when it is missing or unreadable, the legacy file
// (when `legacyPath` is not empty) in its place. Unreadable also when the preset file is
// missing and the legacy file is there but cannot be read.
PresetFileState readUserPresetFile(const std::string& path, const std::string& legacyPath,
                                   PresetFileImage& image);
// The same, appending the presets to `list`.
PresetFileState readUserPresets(std::vector<PresetEntry>& list, const std::string& path,
                                const std::string& legacyPath);
// The same from the environment's folder and legacy path.
PresetFileState readUserPresets(std::vector<PresetEntry>& list);

enum class PresetFileEdit {
    Written,
    Unreadable,  // the file there could not be read, so it was left alone
    NotWritten,  // no folder, another program kept the lock, or the write failed
};

// Applies one change to the preset file in `folder` as it is on disk now, so that
// programs sharing the folder never undo each other's changes: takes the lock beside
// it, reads it again (the legacy file when it is missing), lets `change` edit that,
// writes it back safely and releases the lock. On return `image` holds the edited
// file. When the file cannot be read or the lock cannot be had, `change` edits `image`
// as given instead and nothing is written.
PresetFileEdit editUserPresetFile(const std::string& folder, const std::string& legacyPath,
                                  PresetFileImage& image,
                                  const std::function<void(PresetFileImage&)>& change);

} // namespace z808
