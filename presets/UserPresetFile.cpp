#include "presets/UserPresetFile.hpp"

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "presets/FactoryBank.hpp"
#include "presets/SafeFile.hpp"

namespace z808 {

namespace {

constexpr size_t kMaxNumbers = 24;

// An environment variable that is set and not empty, else nullptr.
const char* envValue(const char* name)
{
    const char* v = std::getenv(name);
    return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

bool isNumberSeparator(char c)
{
    return c == '\t' || c == ' ' || c == ',' || c == '|';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Case-insensitive match of a lower-case word at p.
bool startsWithWord(const char* p, const char* end, const char* word)
{
    for (; *word != '\0'; ++p, ++word) {
        if (p == end)
            return false;
        char c = *p;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != *word)
            return false;
    }
    return true;
}

// from_chars reports a value beyond float's range without a value: decide between
// infinity and zero from the decimal exponent of the first significant digit.
float outOfRangeValue(const char* digits, const char* end, bool negative)
{
    long lead = 0;
    bool seen = false;
    bool fraction = false;
    const char* p = digits;
    for (; p != end && (isDigit(*p) || *p == '.'); ++p) {
        if (*p == '.') {
            fraction = true;
            continue;
        }
        if (!seen && *p != '0') {
            seen = true;
            if (fraction)
                lead -= 1;
        } else if (seen && !fraction) {
            lead += 1;
        } else if (!seen && fraction) {
            lead -= 1;
        }
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool minus = false;
        if (p != end && (*p == '+' || *p == '-'))
            minus = *p++ == '-';
        long e = 0;
        for (; p != end && isDigit(*p); ++p)
            if (e < 1000000)
                e = e * 10 + (*p - '0');
        lead += minus ? -e : e;
    }
    const float magnitude = (seen && lead > 0) ? std::numeric_limits<float>::infinity() : 0.0f;
    return negative ? -magnitude : magnitude;
}

// A decimal floating-point number at p, as the C library's conversion reads it but
// independent of the locale (a host may have set one with a decimal comma). Advances
// p past it; returns false, leaving p, when no number starts there.
bool scanNumber(const char*& p, const char* end, float& out)
{
    const char* q = p;
    bool negative = false;
    if (q != end && (*q == '+' || *q == '-'))
        negative = *q++ == '-';

    if (startsWithWord(q, end, "inf")) {
        q += 3;
        if (startsWithWord(q, end, "inity"))
            q += 5;
        out = negative ? -std::numeric_limits<float>::infinity()
                       : std::numeric_limits<float>::infinity();
        p = q;
        return true;
    }
    if (startsWithWord(q, end, "nan")) {
        q += 3;
        if (q != end && *q == '(') {
            const char* r = q + 1;
            while (r != end && (std::isalnum(static_cast<unsigned char>(*r)) || *r == '_'))
                ++r;
            if (r != end && *r == ')')
                q = r + 1;
        }
        out = std::numeric_limits<float>::quiet_NaN();
        p = q;
        return true;
    }

    const char* digits = q;
    size_t count = 0;
    for (; q != end && isDigit(*q); ++q)
        ++count;
    if (q != end && *q == '.')
        for (++q; q != end && isDigit(*q); ++q)
            ++count;
    if (count == 0)
        return false;
    if (q != end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        if (e != end && (*e == '+' || *e == '-'))
            ++e;
        if (e != end && isDigit(*e)) {
            while (e != end && isDigit(*e))
                ++e;
            q = e;
        }
    }

    // from_chars takes no '+', so convert from the digits and apply the sign here.
    float value = 0.0f;
    const std::from_chars_result r = std::from_chars(digits, q, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        out = outOfRangeValue(digits, q, negative);
    else
        out = negative ? -value : value;
    p = q;
    return true;
}

// One whole line, however long: the preset it gives, if any.
bool parseLine(std::string_view s, PresetEntry& e)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    if (s.empty() || s[0] == '#')
        return false;
    const size_t bar = s.find('|');
    if (bar == std::string_view::npos)
        return false;

    std::string_view name = s.substr(0, bar);
    // The writer puts a space before a name that starts with '#' so that the line is
    // not a comment; drop it before the 24-byte cut so such a name keeps every byte.
    if (name.size() >= 2 && name[0] == ' ' && name[1] == '#')
        name.remove_prefix(1);

    float numbers[kMaxNumbers];
    size_t n = 0;
    const char* p = s.data() + bar + 1;
    const char* const end = s.data() + s.size();
    while (n < kMaxNumbers) {
        while (p != end && isNumberSeparator(*p))
            ++p;
        if (p == end || !scanNumber(p, end, numbers[n]))
            break;
        ++n;
    }
    if (n < 10)
        return false;

    e.name = normalisePresetName(name);
    e.values = kEditorInitValues;
    e.user = true;
    e.genre = -1;
    size_t valueCount = n;
    if (n >= 16) {
        valueCount = std::min<size_t>(n - 1, kParamCount);
        const float g = numbers[n - 1];
        // Truncated toward zero; NaN and anything outside 0..10 mean no genre.
        if (g > -1.0f && g < static_cast<float>(kGenreCount))
            e.genre = static_cast<int>(g);
    }
    for (size_t i = 0; i < valueCount; ++i)
        e.values[i] = clampParam(numbers[i]);
    return true;
}

// The values as the file writes them: "|%.4f" each, independent of the locale.
std::string formatValues(const PresetEntry& e)
{
    std::string out;
    for (float v : e.values) {
        char num[16];
        // Adding 0 turns -0 into 0.
        const std::to_chars_result r =
            std::to_chars(num, num + sizeof(num), clampParam(v) + 0.0f, std::chars_format::fixed, 4);
        out += '|';
        out.append(num, r.ptr);
    }
    return out;
}

bool isHeader(std::string_view line)
{
    // Any version of the header: a newer one stays as it is.
    return line.rfind("# ZUNDRA 808 user presets", 0) == 0;
}

// The preset file is small and read whole; anything larger is not one.
constexpr size_t kMaxPresetFileBytes = 64u << 20;

// How long a change waits for another program's change to the same file.
constexpr int kLockPatienceMs = 3000;

} // namespace

void appendFactoryPresets(std::vector<PresetEntry>& list)
{
    for (const FactoryPreset& f : kFactoryPresets) {
        PresetEntry e;
        e.name = f.name;
        for (size_t i = 0; i < kParamCount; ++i)
            e.values[i] = f.values[i];
        e.user = false;
        e.genre = f.genre;
        list.push_back(std::move(e));
    }
}

uint32_t nextCodePoint(std::string_view s, size_t& pos)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b = byte(pos);
    size_t n = 0;
    uint32_t c = 0;
    uint32_t least = 0;
    if (b < 0x80) {
        ++pos;
        return b;
    } else if (b >= 0xC2 && b <= 0xDF) {
        n = 1, c = b & 0x1Fu, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 2, c = b & 0x0Fu, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 3, c = b & 0x07u, least = 0x10000;
    } else {
        ++pos;
        return 0xFFFD;
    }
    if (pos + n >= s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (size_t i = 1; i <= n; ++i) {
        if ((byte(pos + i) & 0xC0u) != 0x80u) {
            ++pos;
            return 0xFFFD;
        }
        c = c << 6 | (byte(pos + i) & 0x3Fu);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++pos;
        return 0xFFFD;
    }
    pos += n + 1;
    return c;
}

void appendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

uint32_t upperCaseLetter(uint32_t c)
{
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)  // à..þ but not ÷
        return c - 0x20;
    if (c == 0xFF)
        return 0x178;  // ÿ
    // Latin Extended-A pairs: upper case first, lower case second, except in the two
    // runs that start on an odd code point.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
        return (c & 1u) ? c - 1 : c;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
        return (c & 1u) ? c : c - 1;
    return c;
}

std::string upperCaseText(std::string_view text)
{
    std::string out;
    for (size_t pos = 0; pos < text.size();)
        appendUtf8(out, upperCaseLetter(nextCodePoint(text, pos)));
    return out;
}

size_t characterCount(std::string_view text)
{
    size_t n = 0;
    for (size_t pos = 0; pos < text.size(); ++n)
        nextCodePoint(text, pos);
    return n;
}

std::string normalisePresetName(std::string_view text)
{
    std::string name;
    size_t pos = 0;
    for (size_t n = 0; n < kPresetNameMax && pos < text.size(); ++n) {
        uint32_t c = nextCodePoint(text, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '|')
            c = ' ';
        appendUtf8(name, upperCaseLetter(c));
    }
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return "USER";
    const size_t last = name.find_last_not_of(' ');
    return name.substr(first, last - first + 1);
}

// A folder from the environment counts only when it is absolute ("/...", or "C:\..." and
// "\\server\..." where those are paths): a relative one would put the user's files
// under whatever folder the host happens to run in.
static const char* absoluteEnvValue(const char* name)
{
    const char* v = envValue(name);
    if (v == nullptr)
        return nullptr;
    const bool drive = std::isalpha(static_cast<unsigned char>(v[0])) && v[1] == ':' && (v[2] == '\\' || v[2] == '/');
    return v[0] == '/' || (v[0] == '\\' && v[1] == '\\') || drive ? v : nullptr;
}

std::string userDataFolder()
{
    if (const char* v = absoluteEnvValue("APPDATA"))
        return std::string(v) + "/ZUNDRA808";
    if (const char* v = absoluteEnvValue("USERPROFILE"))
        return std::string(v) + "/ZUNDRA808";
    if (const char* v = absoluteEnvValue("XDG_DATA_HOME"))
        return std::string(v) + "/ZUNDRA808";
    if (const char* v = envValue("HOME"))
        return std::string(v) + "/.local/share/ZUNDRA808";
    return ".";
}

std::string presetFilePath(const std::string& folder)
{
    return folder + "/presets.txt";
}

std::string presetFilePath()
{
    return presetFilePath(userDataFolder());
}

std::string legacyPresetFilePath()
{
    const char* v = absoluteEnvValue("APPDATA");
    if (v == nullptr)
        v = absoluteEnvValue("USERPROFILE");
    return v != nullptr ? std::string(v) + "/ZUNDRA/presets.txt" : std::string();
}

bool createDataFolder(const std::string& folder)
{
    // The data-home fallback may sit under folders a fresh account does not have yet.
    return !folder.empty() && createFolders(folder);
}

PresetFileImage PresetFileImage::parse(std::string_view text)
{
    PresetFileImage image;
    forEachLine(text, [&](std::string_view raw) {
        Line line;
        line.text = raw;
        // Whole lines: a name of any length must not spill into a preset of its own.
        PresetEntry e;
        if (parseLine(raw, e))
            line.presets.push_back(std::move(e));
        image.lines.push_back(std::move(line));
    });
    return image;
}

std::string PresetFileImage::text() const
{
    std::string out;
    if (lines.empty() || !isHeader(lines.front().text)) {
        out = kUserPresetHeader;
        out += '\n';
    }
    for (const Line& line : lines) {
        // A last line without its line break gets one when more follows.
        if (!out.empty() && out.back() != '\n')
            out += '\n';
        out += line.text;
    }
    return out;
}

void PresetFileImage::appendEntriesTo(std::vector<PresetEntry>& list) const
{
    for (const Line& line : lines)
        list.insert(list.end(), line.presets.begin(), line.presets.end());
}

std::vector<PresetEntry> PresetFileImage::entries() const
{
    std::vector<PresetEntry> list;
    appendEntriesTo(list);
    return list;
}

int PresetFileImage::find(const PresetEntry& e) const
{
    int place = 0;
    for (const Line& line : lines)
        for (const PresetEntry& p : line.presets) {
            if (samePreset(p, e))
                return place;
            ++place;
        }
    return -1;
}

size_t PresetFileImage::locate(int place, Line*& found)
{
    for (Line& line : lines) {
        if (static_cast<size_t>(place) < line.presets.size()) {
            found = &line;
            return static_cast<size_t>(place);
        }
        place -= static_cast<int>(line.presets.size());
    }
    found = nullptr;
    return 0;
}

void PresetFileImage::regenerate(Line& line)
{
    line.text.clear();
    for (const PresetEntry& e : line.presets)
        line.text += formatPresetLine(e);
}

int PresetFileImage::append(const PresetEntry& e)
{
    int place = 0;
    for (const Line& line : lines)
        place += static_cast<int>(line.presets.size());
    Line line;
    line.presets.push_back(e);
    line.presets.back().user = true;
    regenerate(line);
    lines.push_back(std::move(line));
    return place;
}

int PresetFileImage::rename(const PresetEntry& e, const std::string& newName)
{
    const int place = find(e);
    if (place < 0) {
        PresetEntry renamed = e;
        renamed.name = newName;
        return append(renamed);
    }
    Line* line = nullptr;
    const size_t i = locate(place, line);
    line->presets[i].name = newName;
    regenerate(*line);
    return place;
}

int PresetFileImage::remove(const PresetEntry& e, RemovedLine* removed)
{
    const int place = find(e);
    if (place < 0)
        return -1;
    Line* line = nullptr;
    const size_t i = locate(place, line);
    if (removed != nullptr) {
        removed->index = static_cast<size_t>(line - lines.data());
        removed->text = line->text;
    }
    line->presets.erase(line->presets.begin() + static_cast<long>(i));
    regenerate(*line);
    return place;
}

int PresetFileImage::restore(const RemovedLine& removed)
{
    Line line;
    line.text = removed.text;
    PresetEntry e;
    if (parseLine(line.text, e))
        line.presets.push_back(std::move(e));
    // Never above the header: a file that had none has been given one since.
    size_t at = std::min(removed.index, lines.size());
    if (at == 0 && !lines.empty() && isHeader(lines.front().text))
        at = 1;
    int place = 0;
    for (size_t i = 0; i < at; ++i)
        place += static_cast<int>(lines[i].presets.size());
    const bool holdsPreset = !line.presets.empty();
    lines.insert(lines.begin() + static_cast<long>(at), std::move(line));
    return holdsPreset ? place : -1;
}

int PresetFileImage::replaceValues(const PresetEntry& e, const PresetEntry& with)
{
    const int place = find(e);
    if (place < 0)
        return append(with);
    Line* line = nullptr;
    const size_t i = locate(place, line);
    const size_t oldBar = line->text.find('|');
    const std::string spelled = oldBar == std::string::npos ? std::string() : line->text.substr(0, oldBar);
    line->presets[i].values = with.values;
    regenerate(*line);
    // New values under the name as the file spells it (longer than the list shows it,
    // or in lower case), when that still reads as the same name.
    std::string_view name = spelled;
    if (name.size() >= 2 && name[0] == ' ' && name[1] == '#')
        name.remove_prefix(1);
    const size_t bar = line->text.find('|');
    if (line->presets.size() == 1 && !spelled.empty() && bar != std::string::npos &&
        normalisePresetName(name) == line->presets[i].name)
        line->text = spelled + line->text.substr(bar);
    return place;
}

void parseUserPresets(std::string_view text, std::vector<PresetEntry>& list)
{
    PresetFileImage::parse(text).appendEntriesTo(list);
}

std::string formatPresetLine(const PresetEntry& e)
{
    const std::string name = normalisePresetName(e.name);
    // A leading space keeps the line from reading as a comment; the reader drops it.
    std::string out = name[0] == '#' ? " " + name : name;
    out += formatValues(e);
    const int genre = (e.genre >= 0 && e.genre < kGenreCount) ? e.genre : -1;
    out += '|';
    out += std::to_string(genre);
    out += '\n';
    return out;
}

bool samePreset(const PresetEntry& a, const PresetEntry& b)
{
    return a.name == b.name && formatValues(a) == formatValues(b);
}

PresetFileState readUserPresetFile(const std::string& path, const std::string& legacyPath,
                                   PresetFileImage& image)
{
    std::string text;
    ReadStatus status = readRegularFile(path, text, kMaxPresetFileBytes);
    const ReadStatus own = status;
    if (status != ReadStatus::Ok && !legacyPath.empty())
        status = readRegularFile(legacyPath, text, kMaxPresetFileBytes);
    image = PresetFileImage::parse(text);
    if (own == ReadStatus::Unreadable || status == ReadStatus::Unreadable)
        return PresetFileState::Unreadable;
    return status == ReadStatus::Ok ? PresetFileState::Read : PresetFileState::Missing;
}

PresetFileState readUserPresets(std::vector<PresetEntry>& list, const std::string& path,
                                const std::string& legacyPath)
{
    PresetFileImage image;
    const PresetFileState state = readUserPresetFile(path, legacyPath, image);
    image.appendEntriesTo(list);
    return state;
}

PresetFileState readUserPresets(std::vector<PresetEntry>& list)
{
    return readUserPresets(list, presetFilePath(), legacyPresetFilePath());
}

PresetFileEdit editUserPresetFile(const std::string& folder, const std::string& legacyPath,
                                  PresetFileImage& image,
                                  const std::function<void(PresetFileImage&)>& change)
{
    // An empty folder would put the file at the root of the file system.
    if (folder.empty()) {
        change(image);
        return PresetFileEdit::NotWritten;
    }
    createDataFolder(folder);
    const std::string path = presetFilePath(folder);
    const ChangeLock lock(path + ".lock", kLockPatienceMs);
    if (!lock.usable()) {
        change(image);
        return PresetFileEdit::NotWritten;
    }
    PresetFileImage current;
    if (readUserPresetFile(path, legacyPath, current) == PresetFileState::Unreadable) {
        change(image);
        return PresetFileEdit::Unreadable;
    }
    change(current);
    image = std::move(current);
    return writeFileSafely(path, image.text()) ? PresetFileEdit::Written : PresetFileEdit::NotWritten;
}

} // namespace z808
