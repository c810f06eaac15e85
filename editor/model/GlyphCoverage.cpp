/*
 * Parses a font's character map into ranges of drawable characters and uses them to filter names.
 * GlyphCoverage::load fills the ranges and sorts them, which the binary search in has depends on.
 * NameGlyphs asks its faces in turn and rebuilds a name one code point at a time. Reads go through
 * a bounds-checked reader, so a truncated font yields zeros or a failed load rather than an access
 * outside the data.
 */
#include "editor/model/GlyphCoverage.hpp"

#include <algorithm>

#include "presets/UserPresetFile.hpp"

namespace z808::ui {

namespace {

struct Reader {
    const unsigned char* data;
    size_t size;
    // Written as a subtraction because at + n could wrap around for a huge offset and pass the
    // test.
    bool ok(size_t at, size_t n) const { return at <= size && n <= size - at; }
    uint32_t u16(size_t at) const { return ok(at, 2) ? uint32_t(data[at]) << 8 | data[at + 1] : 0; }
    uint32_t u32(size_t at) const { return ok(at, 4) ? u16(at) << 16 | u16(at + 2) : 0; }
};

} // namespace

bool GlyphCoverage::load(const unsigned char* data, size_t size)
{
    ranges.clear();
    const Reader r{data, size};
    if (data == nullptr || !r.ok(0, 12))
        return false;
    // The table directory, for "cmap".
    size_t cmap = 0;
    // The directory follows a 12-byte header in records of 16 bytes, each with its tag first and
    // the table's offset at byte 8.
    const uint32_t tables = r.u16(4);
    for (uint32_t i = 0; i < tables; ++i) {
        const size_t rec = 12 + 16 * size_t(i);
        if (!r.ok(rec, 16))
            return false;
        if (r.u32(rec) == 0x636D6170u)  // "cmap"
            cmap = r.u32(rec + 8);
    }
    if (cmap == 0 || !r.ok(cmap, 4))
        return false;
    // The best Unicode subtable: full repertoire (format 12) before the BMP (format 4).
    size_t best = 0;
    uint32_t bestFormat = 0;
    const uint32_t subtables = r.u16(cmap + 2);
    for (uint32_t i = 0; i < subtables; ++i) {
        const size_t rec = cmap + 4 + 8 * size_t(i);
        if (!r.ok(rec, 8))
            return false;
        const uint32_t platform = r.u16(rec), encoding = r.u16(rec + 2);
        // Platform 0 is Unicode; platform 3 is Windows, where encoding 1 covers the BMP and 10 the
        // full repertoire.
        const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
        const size_t at = cmap + r.u32(rec + 4);
        const uint32_t format = r.u16(at);
        if (unicode && (format == 4 || format == 12) && format > bestFormat) {
            best = at;
            bestFormat = format;
        }
    }
    if (bestFormat == 12) {
        // Groups are 12 bytes: first character, last character, first glyph. The bounds test in
        // the loop ends it at the end of the data, however large the stored count is.
        const uint32_t groups = r.u32(best + 12);
        for (uint32_t g = 0; g < groups && r.ok(best + 16 + 12 * size_t(g), 12); ++g) {
            const size_t at = best + 16 + 12 * size_t(g);
            if (r.u32(at + 8) != 0)  // glyph 0 is the missing-glyph box
                ranges.emplace_back(r.u32(at), r.u32(at + 4));
        }
    } else if (bestFormat == 4) {
        // The file stores twice the segment count. Four parallel arrays follow, with 2 padding
        // bytes between the end codes and the start codes.
        const uint32_t segments = r.u16(best + 6) / 2;
        const size_t ends = best + 14, starts = ends + 2 * size_t(segments) + 2;
        const size_t deltas = starts + 2 * size_t(segments), offsets = deltas + 2 * size_t(segments);
        if (!r.ok(offsets, 2 * size_t(segments)))
            return false;
        for (uint32_t s = 0; s < segments; ++s) {
            const uint32_t first = r.u16(starts + 2 * s), last = r.u16(ends + 2 * s);
            const uint32_t delta = r.u16(deltas + 2 * s), offset = r.u16(offsets + 2 * s);
            // A start of 0xFFFF marks the closing segment, which maps no real character.
            if (first > last || first == 0xFFFF)
                continue;
            // Character by character, so that unmapped ones inside a segment stay out.
            for (uint32_t c = first; c <= last; ++c) {
                uint32_t glyph;
                if (offset == 0) {
                    // The delta works modulo 65536, so it can move down: 0x41 + 0xFFE3 wraps to
                    // glyph 0x24.
                    glyph = (c + delta) & 0xFFFFu;
                } else {
                    // The offset counts bytes from its own slot in the offsets array, hence the
                    // slot's position in the sum.
                    const size_t at = offsets + 2 * size_t(s) + offset + 2 * size_t(c - first);
                    glyph = r.u16(at);
                    if (glyph != 0)
                        glyph = (glyph + delta) & 0xFFFFu;
                }
                if (glyph == 0)
                    continue;
                // Neighbouring characters merge, so A, B and C become one range instead of three.
                if (!ranges.empty() && ranges.back().second + 1 == c)
                    ranges.back().second = c;
                else
                    ranges.emplace_back(c, c);
            }
        }
    }
    std::sort(ranges.begin(), ranges.end());
    return !ranges.empty();
}

bool GlyphCoverage::has(uint32_t c) const
{
    // The UINT32_MAX partner makes a range starting exactly at c count as not after it, so the
    // candidate is the one before the result. With 32-126 and 160-255, character 130 lands on the
    // first range and fails its upper end.
    auto it = std::upper_bound(ranges.begin(), ranges.end(), std::make_pair(c, UINT32_MAX));
    return it != ranges.begin() && c <= std::prev(it)->second;
}

bool NameGlyphs::drawable(uint32_t c) const
{
    if (faces.empty())
        return true;
    for (const GlyphCoverage& f : faces)
        if (f.has(c))
            return true;
    return false;
}

std::string NameGlyphs::shown(std::string_view name) const
{
    std::string out;
    // The loop has no step of its own; it relies on nextCodePoint moving pos forward.
    for (size_t pos = 0; pos < name.size();) {
        const uint32_t c = nextCodePoint(name, pos);
        // A space passes unchecked, since it has nothing to draw.
        if (c == ' ' || drawable(c))
            appendUtf8(out, c);
        else if (drawable(kPlaceholder))
            appendUtf8(out, kPlaceholder);
        else
            out += '?';
    }
    return out;
}

} // namespace z808::ui
