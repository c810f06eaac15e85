#include "presets/UserPresetFile.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "presets/FactoryBank.hpp"

namespace z808 {

namespace {

constexpr size_t kMaxNumbers = 24;
// The C library's line reading with a 512-byte buffer: pieces of at most 511 bytes.
constexpr size_t kPieceBytes = 511;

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

// One piece of the file, as the line reader hands it over.
void parsePiece(std::string_view s, std::vector<PresetEntry>& list)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    if (s.empty() || s[0] == '#')
        return;
    const size_t bar = s.find('|');
    if (bar == std::string_view::npos)
        return;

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
        return;

    PresetEntry e;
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
    list.push_back(std::move(e));
}

bool isDirectory(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t w = ::write(fd, data, size);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        data += w;
        size -= static_cast<size_t>(w);
    }
    return true;
}

// Makes the rename itself durable; a failure here cannot undo it, so it is not reported.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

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

std::string normalisePresetName(std::string_view text)
{
    std::string name(text.substr(0, kPresetNameMax));
    for (char& c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 'a' && u <= 'z')
            c = static_cast<char>(u - 'a' + 'A');
        else if (u < 0x20 || u > 0x7E || u == '|')
            c = ' ';
    }
    const size_t first = name.find_first_not_of(' ');
    if (first == std::string::npos)
        return "USER";
    const size_t last = name.find_last_not_of(' ');
    return name.substr(first, last - first + 1);
}

std::string userDataFolder()
{
    if (const char* v = envValue("APPDATA"))
        return std::string(v) + "/ZUNDRA808";
    if (const char* v = envValue("USERPROFILE"))
        return std::string(v) + "/ZUNDRA808";
    // The data-home convention holds relative paths invalid, so such a value is skipped.
    if (const char* v = envValue("XDG_DATA_HOME"); v != nullptr && v[0] == '/')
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
    const char* v = envValue("APPDATA");
    if (v == nullptr)
        v = envValue("USERPROFILE");
    return v != nullptr ? std::string(v) + "/ZUNDRA/presets.txt" : std::string();
}

bool createDataFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    // The data-home fallback may sit under folders a fresh account does not have yet.
    for (size_t slash = folder.find('/', 1); slash != std::string::npos;
         slash = folder.find('/', slash + 1))
        ::mkdir(folder.substr(0, slash).c_str(), 0700);
    ::mkdir(folder.c_str(), 0700);
    return isDirectory(folder);
}

void parseUserPresets(std::string_view text, std::vector<PresetEntry>& list)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t len = text.size() - pos < kPieceBytes ? text.size() - pos : kPieceBytes;
        const size_t nl = text.substr(pos, len).find('\n');
        if (nl != std::string_view::npos)
            len = nl + 1;
        std::string_view piece = text.substr(pos, len);
        pos += len;
        // The line reader's buffer is a C string: a NUL byte ends the piece.
        const size_t nul = piece.find('\0');
        if (nul != std::string_view::npos)
            piece = piece.substr(0, nul);
        parsePiece(piece, list);
    }
}

void readUserPresets(std::vector<PresetEntry>& list, const std::string& path,
                     const std::string& legacyPath)
{
    // Only regular files count as opened: a folder or a device in the way is skipped.
    const auto openRegular = [](const std::string& p) -> std::FILE* {
        if (p.empty())
            return nullptr;
        std::FILE* f = std::fopen(p.c_str(), "r");
        if (f == nullptr)
            return nullptr;
        struct stat st;
        if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
            std::fclose(f);
            return nullptr;
        }
        return f;
    };

    std::FILE* f = openRegular(path);
    if (f == nullptr)
        f = openRegular(legacyPath);
    if (f == nullptr)
        return;
    char buf[kPieceBytes + 1];
    while (std::fgets(buf, sizeof(buf), f) != nullptr)
        parsePiece(std::string_view(buf, std::strlen(buf)), list);
    std::fclose(f);
}

void readUserPresets(std::vector<PresetEntry>& list)
{
    readUserPresets(list, presetFilePath(), legacyPresetFilePath());
}

std::string formatUserPresets(const std::vector<PresetEntry>& list)
{
    std::string out = kUserPresetHeader;
    out += '\n';
    for (size_t i = kFactoryPresetCount; i < list.size(); ++i) {
        const PresetEntry& e = list[i];
        const std::string name = normalisePresetName(e.name);
        // A leading space keeps the line from reading as a comment; the reader drops it.
        if (name[0] == '#')
            out += ' ';
        out += name;
        for (float v : e.values) {
            // Locale-independent "%.4f"; adding 0 turns -0 into 0.
            char num[16];
            const std::to_chars_result r = std::to_chars(
                num, num + sizeof(num), clampParam(v) + 0.0f, std::chars_format::fixed, 4);
            out += '|';
            out.append(num, r.ptr);
        }
        const int genre = (e.genre >= 0 && e.genre < kGenreCount) ? e.genre : -1;
        out += '|';
        out += std::to_string(genre);
        out += '\n';
    }
    return out;
}

bool replaceFile(const std::string& path, std::string_view content)
{
    // Replace what a symlink names, as writing in place would, not the link itself.
    std::string target = path;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
            target = real;
            std::free(real);
        }
    }
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);

    // The temporary file sits in the same folder so the rename stays on one file system.
    static std::atomic<unsigned> serial{0};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    struct stat old;
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);

    bool ok = writeAll(fd, content.data(), content.size());
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    syncFolder(folder);
    return true;
}

bool writeUserPresets(const std::vector<PresetEntry>& list, const std::string& folder)
{
    // An empty folder would put the file at the root of the file system.
    if (folder.empty())
        return false;
    createDataFolder(folder);
    return replaceFile(presetFilePath(folder), formatUserPresets(list));
}

bool writeUserPresets(const std::vector<PresetEntry>& list)
{
    return writeUserPresets(list, userDataFolder());
}

} // namespace z808
