// Random and mutated preset files through the reader, built with the address and
// undefined-behaviour sanitizers: nothing may crash, every entry read must obey the
// list's rules, a file rewritten unchanged must keep every byte, writing the entries
// anew must read the same, removing one must leave the others, and the file reader
// must agree with the text reader.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "presets/FactoryBank.hpp"
#include "presets/UserPresetFile.hpp"

using namespace z808;

namespace {

// Each failure adds to this count, printed or not, and the count decides the exit status of main.
int failures = 0;

void fail(const char* what, size_t iteration)
{
    // The increment runs before the test, so the 21st and later failures are still counted but
    // print nothing.
    if (++failures <= 20)
        std::fprintf(stderr, "input %zu: %s\n", iteration, what);
}

bool validEntry(const PresetEntry& e)
{
    // A genre of -1 passes and kGenreCount itself fails. The empty test must stay first, because
    // front() and back() need at least one character.
    if (e.name.empty() || characterCount(e.name) > kPresetNameMax || e.name.front() == ' '
        || e.name.back() == ' ' || !e.user || e.genre < -1 || e.genre >= kGenreCount)
        return false;
    // Valid UTF-8 (it encodes back to the same bytes), no control character, no '|',
    // no letter that has an upper case.
    std::string again;
    // The loop has no step of its own: nextCodePoint moves pos past what it decoded.
    for (size_t pos = 0; pos < e.name.size();) {
        const uint32_t c = nextCodePoint(e.name, pos);
        // 0x7F to 0x9F covers DEL and the second block of control characters. A letter passes only
        // if upperCaseLetter gives it back unchanged, so "A" passes and "a" does not.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == '|' || upperCaseLetter(c) != c)
            return false;
        appendUtf8(again, c);
    }
    if (again != e.name)
        return false;
    // The test is written as a negation so that NaN, for which both comparisons are false, is
    // rejected too.
    for (float v : e.values)
        if (!(v >= 0.0f && v <= 1.0f))
            return false;
    return true;
}

// Order matters: entries are compared index by index. Names and genres must be equal, and only the
// values get the tolerance.
bool sameEntries(const std::vector<PresetEntry>& a, const std::vector<PresetEntry>& b,
                 float tolerance)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].genre != b[i].genre)
            return false;
        // A NaN difference also counts as a mismatch, since it is not <= tolerance.
        for (size_t p = 0; p < kParamCount; ++p)
            if (!(std::fabs(a[i].values[p] - b[i].values[p]) <= tolerance))
                return false;
    }
    return true;
}

// Text made mostly of what the reader looks for, with the odd arbitrary byte.
std::string randomText(std::mt19937& rng)
{
    // Repeating a character raises its odds: '|' fills three places of the alphabet and so is
    // drawn three times as often as a digit.
    static const std::string alphabet = "0123456789.-+eE|||,, \t\r\n\n#infaINFNAN()xX_ ";
    std::uniform_int_distribution<int> length(0, 1400);
    std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> percent(0, 99);
    std::string s;
    const int n = length(rng);
    for (int i = 0; i < n; ++i)
        s += percent(rng) < 8 ? static_cast<char>(byte(rng)) : alphabet[pick(rng)];
    return s;
}

// Takes its text by value, so the seed file passed in stays intact for later rounds.
std::string mutate(std::string s, std::mt19937& rng)
{
    std::uniform_int_distribution<int> kind(0, 6);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> edits(1, 8);
    const int count = edits(rng);
    for (int e = 0; e < count; ++e) {
        // Rebuilt for each edit because the length changes. The upper bound is s.size(), which
        // lets insertions land at the very end; only the overwrite below has to guard against that
        // index.
        std::uniform_int_distribution<size_t> at(0, s.size());
        const size_t i = at(rng);
        switch (kind(rng)) {
        case 0:
            if (i < s.size())
                s[i] = static_cast<char>(byte(rng));
            break;
        case 1:
            s.insert(i, 1, static_cast<char>(byte(rng)));
            break;
        case 2:
            // Removes 1 to 40 bytes: a drawn 45 gives 1 + 5 = 6. erase stops at the end of the
            // text if fewer are left.
            s.erase(i, 1 + static_cast<size_t>(byte(rng)) % 40);
            break;
        case 3:
            // Doubles a stretch of up to 510 bytes, which can repeat whole lines or parts of them.
            // substr makes a copy first, so the insertion does not read from the string it is
            // changing.
            s.insert(i, s.substr(i, static_cast<size_t>(byte(rng)) * 2));
            break;
        case 4:
            s.insert(i, 500 + static_cast<size_t>(byte(rng)), ' ');
            break;
        case 5:
            s.insert(i, 1, '\0');
            break;
        default:
            s.insert(i, byte(rng) % 2 ? "|1e99|-inf|nan(q)|" : "\r\n#|");
            break;
        }
    }
    return s;
}

} // namespace

int main()
{
    PresetFileImage seed;
    // Odd genres, -1 included since -1 % 2 is -1 and so true, share the name "#SAMPLE"; even ones
    // get names such as "sample 2". The seed thus holds repeated names, a leading '#' and
    // lower-case letters.
    for (int g = -1; g < kGenreCount; ++g)
        seed.append({g % 2 ? "#SAMPLE" : "sample " + std::to_string(g), kEditorInitValues, true, g});
    const std::string seedFile = seed.text();
    const std::string header = std::string(kUserPresetHeader) + "\n";

    char folderTemplate[] = "/tmp/z808-fuzz-XXXXXX";
    const std::string folder = ::mkdtemp(folderTemplate);
    const std::string path = folder + "/presets.txt";

    std::vector<PresetEntry> fromFile;
    // The fixed seed repeats the same inputs on each run with the same library. Later inputs
    // depend on earlier draws, so a reported input number is reached only by running the rounds
    // before it.
    std::mt19937 rng(808);
    constexpr size_t kInputs = 3000;
    for (size_t it = 0; it < kInputs; ++it) {
        const std::string input = it % 2 ? mutate(seedFile, rng) : randomText(rng);

        PresetFileImage image = PresetFileImage::parse(input);
        const std::vector<PresetEntry> parsed = image.entries();
        for (const PresetEntry& e : parsed)
            if (!validEntry(e))
                fail("entry breaks the list's rules", it);

        const std::string kept = image.text();
        // The one addition accepted is the header line in front of the input.
        if (kept != input && kept != header + input)
            fail("an unchanged file is not written back byte for byte", it);
        if (!sameEntries(parsed, PresetFileImage::parse(kept).entries(), 0.0f))
            fail("an unchanged file reads differently", it);

        PresetFileImage fresh;
        for (const PresetEntry& e : parsed)
            fresh.append(e);
        // Rounding to four decimals moves a value by at most 0.00005, as 0.12345678 to 0.1235 does
        // by about 0.000043; the extra 1e-6 leaves room for float error.
        if (!sameEntries(parsed, PresetFileImage::parse(fresh.text()).entries(), 0.00005f + 1e-6f))
            fail("write then read differs", it);

        if (!parsed.empty()) {
            const size_t victim = rng() % parsed.size();
            // The returned place may come before victim, as an equal entry can stand earlier in
            // the list: with victim 3, a result of 1 is accepted and entry 1 is dropped from the
            // expected list.
            const int place = image.remove(parsed[victim]);
            std::vector<PresetEntry> expected = parsed;
            if (place < 0 || static_cast<size_t>(place) > victim)
                fail("remove misses the preset", it);
            else
                expected.erase(expected.begin() + place);
            if (!sameEntries(expected, PresetFileImage::parse(image.text()).entries(), 0.00005f + 1e-6f))
                fail("removing one preset changes the others", it);
        }

        if (it % 16 == 0) {
            // The stream is a temporary, destroyed at the end of this statement, so the file is
            // flushed and closed before it is read back.
            std::ofstream(path, std::ios::binary | std::ios::trunc) << input;
            fromFile.clear();
            readUserPresets(fromFile, path, "");
            if (!sameEntries(parsed, fromFile, 0.0f))
                fail("file reader and text reader differ", it);
        }
    }
    std::filesystem::remove_all(folder);

    std::printf("%zu inputs, %d failures\n", kInputs, failures);
    return failures == 0 ? 0 : 1;
}
