#pragma once
// Which characters a TrueType font has glyphs for, read from its character map, so
// preset names show every character the editor's fonts can draw and a visible mark
// for the others, never a blank.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace z808::ui {

class GlyphCoverage {
public:
    // Reads the Unicode character map (format 4 or 12) of a TrueType file. False, and
    // nothing covered, for data that is no such font.
    bool load(const unsigned char* data, size_t size);
    bool has(uint32_t codePoint) const;
    bool empty() const { return ranges.empty(); }

private:
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // first, last; sorted
};

// The fonts a preset name is drawn with, the first face first and its fallbacks after.
class NameGlyphs {
public:
    // No faces known (no window yet, a test): every character counts as drawable.
    void add(const GlyphCoverage& face) { faces.push_back(face); }
    bool drawable(uint32_t codePoint) const;
    // `name` with each character no face can draw replaced by kPlaceholder, or "?" when
    // the fonts cannot draw that either.
    std::string shown(std::string_view name) const;
    static constexpr uint32_t kPlaceholder = 0x25A1;  // WHITE SQUARE

private:
    std::vector<GlyphCoverage> faces;
};

} // namespace z808::ui
