/*
 * Draws the open preset list over the frame: a genre column at the left, the filtered presets at
 * the right, a scrollbar and two buttons below. The filtered count is taken once and handed to the
 * rows, the scrollbar and the search heading, so they agree within a frame. Selection comes from
 * the library, hover and scroll from the view, and nothing here changes either. Painting runs back
 * to front, with shadow and panel first and each row's band before its text.
 */
#include "editor/panels/Panels.hpp"

#include <cmath>
#include <cstdio>

namespace z808::ui {

namespace {

using V = DGL::NanoVG;

constexpr int kLeftMiddle = V::ALIGN_LEFT | V::ALIGN_MIDDLE;
constexpr int kRightMiddle = V::ALIGN_RIGHT | V::ALIGN_MIDDLE;
constexpr int kCentreMiddle = V::ALIGN_CENTER | V::ALIGN_MIDDLE;

// Hovered rows: raised surface lifted 5 % toward the bright text.
DGL::Color hoverColour(const SkinPalette& p)
{
    // The bytes promote to int before subtracting, so a text darker than the surface gives a
    // negative step instead of wrapping. With a = 40 and b = 240 the result is 40 + 200 * 0.05 =
    // 50.
    auto mix = [](uint8_t a, uint8_t b) { return static_cast<int>(std::lround(a + (b - a) * 0.05)); };
    const Rgb s = p.surfaceRaised;
    const Rgb t = p.textBright;
    return DGL::Color(mix(s.r, t.r), mix(s.g, t.g), mix(s.b, t.b));
}

void line(const PanelContext& c, float x0, float y0, float x1, float y1, int alpha)
{
    V& vg = c.vg;
    vg.beginPath();
    vg.moveTo(x0, y0);
    vg.lineTo(x1, y1);
    vg.strokeColor(rgba(c.palette.border, alpha));
    vg.strokeWidth(1.0f);
    vg.stroke();
}

// Starts a path of its own, so a path the caller left open is discarded, not filled along with the
// shape.
void fillRounded(V& vg, float x, float y, float w, float h, float r, const DGL::Color& colour)
{
    vg.beginPath();
    vg.roundedRect(x, y, w, h, r);
    vg.fillColor(colour);
    vg.fill();
}

// A selected row: tinted band with the accent marker at its left edge.
void selectedBand(const PanelContext& c, float x, float y, float w, float alpha)
{
    fillRounded(c.vg, x, y, w, 20.0f, 3.0f, rgbaf(c.palette.accent, alpha));
    // The marker sits 3 below the band's top and is 14 high, which leaves 3 of the 20 free at the
    // bottom too.
    fillRounded(c.vg, x, y + 3.0f, 2.5f, 14.0f, 1.2f, rgba(c.palette.accent, 255));
}

void drawGenreColumn(const PanelContext& c, const PresetLibrary& lib, const PresetListView& v)
{
    const SkinPalette& p = c.palette;
    const DGL::Color hovered = hoverColour(p);
    char count[16];
    constexpr float band = presetlist::kGenreBand;
    // Filter values run from -1 for all genres to kUnsortedFilter, both ends included. Only the
    // values between them index kGenreNames, which is why the label below tests both ends first.
    for (int g = -1; g <= PresetLibrary::kUnsortedFilter; ++g) {
        const float y0 = genreRowTop(g);
        const bool selected = g == lib.genreFilter();
        // Selection outranks hover, so the row of the active filter keeps its look under the
        // pointer.
        const bool hot = !selected && g == v.hoverGenre;
        if (selected) {
            fillRounded(c.vg, 144.0f, y0, 132.0f, band, 3.0f, rgbaf(p.accent, 0.16f));
            fillRounded(c.vg, 144.0f, y0 + 2.0f, 2.5f, band - 4.0f, 1.2f, rgba(p.accent, 255));
        } else if (hot) {
            fillRounded(c.vg, 144.0f, y0, 132.0f, band, 3.0f, hovered);
        }

        const Rgb label = selected ? p.accentHot : (hot ? p.textBright : p.textMuted);
        drawText(c, c.fonts.chakra, 10.0f, 0.0f, kLeftMiddle, rgba(label, 255), 152.0f, y0 + 0.5f * band,
                 g < 0 ? "ALL GENRES" : g == PresetLibrary::kUnsortedFilter ? "UNSORTED" : kGenreNames[g]);
        // Sixteen bytes hold any 32-bit int: at most 11 characters and the terminator.
        std::snprintf(count, sizeof count, "%d", lib.genreCount(g));
        drawText(c, c.fonts.shareMono, 7.0f, 0.0f, kRightMiddle, rgba(p.textMuted, 170), 274.0f, y0 + 0.5f * band,
                 count);
    }
}

void drawRows(const PanelContext& c, const PresetLibrary& lib, const PresetListView& v, int filtered,
              const NameGlyphs& glyphs)
{
    const SkinPalette& p = c.palette;
    const DGL::Color hovered = hoverColour(p);
    const int rows = visibleRows(filtered);
    // Two indices are in play: a place counts within the filtered list, a position within the
    // whole library. The scroll offset is a place and is converted once; from there the loop steps
    // from match to match. Entries, the current preset and the hovered row are all compared by
    // position.
    int position = positionAtPlace(lib, v.listScroll);
    // Ends at the visible row count or at the first negative position, whichever comes first, so
    // entries() is never indexed with a negative value.
    for (int r = 0; r < rows && position >= 0; ++r, position = nextFilteredPosition(lib, position)) {
        const PresetEntry& e = lib.entries()[static_cast<size_t>(position)];
        const float y0 = presetlist::kRowsTop + presetlist::kRowPitch * static_cast<float>(r);
        const bool current = position == lib.current();
        const bool hot = !current && position == v.hoverRow;
        if (current)
            selectedBand(c, 286.0f, y0, 456.0f, 0.14f);
        else if (hot)
            fillRounded(c.vg, 286.0f, y0, 456.0f, 20.0f, 3.0f, hovered);

        const Rgb name = current ? p.accentHot : (hot ? p.textBright : p.textMuted);
        // The string from shown() lives until the end of this statement, long enough for the call
        // to read its characters. Do not keep the pointer.
        drawText(c, c.fonts.glitch, 11.0f, 0.0f, kLeftMiddle, rgba(name, 255), 296.0f, y0 + 10.0f,
                 glyphs.shown(e.name).c_str());

        const bool clean = isCleanPreset(e);
        drawText(c, c.fonts.rajdhani, 7.5f, 0.0f, kRightMiddle, clean ? rgba(p.accentHot, 220) : rgba(p.textMuted, 190),
                 742.0f, y0 + 10.0f, presetTag(e, position));
    }
}

void drawScrollbar(const PanelContext& c, int filtered, int listScroll)
{
    const ScrollThumb t = scrollThumb(filtered, listScroll);
    if (!t.shown)
        return;
    // Track first, thumb second, since they share x and width and the thumb must cover its part of
    // the track.
    fillRounded(c.vg, t.x, t.trackY, t.width, t.trackHeight, 1.0f, rgba(c.palette.unlit, 255));
    fillRounded(c.vg, t.x, t.y, t.width, t.height, 1.0f, rgba(c.palette.accent, 255));
}

// Hover and enabled are independent: a disabled button lights up too, with a fainter outline and
// label.
void drawListButton(const PanelContext& c, float x, float w, const char* label, bool lit, bool enabled)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    fillRounded(vg, x, 405.0f, w, 18.0f, 4.0f, lit ? rgbaf(p.buttonAccent, 0.14f) : rgbaf(p.buttonFace, 0.95f));
    vg.beginPath();
    vg.roundedRect(x + 0.5f, 405.5f, w - 1.0f, 17.0f, 4.0f);
    vg.strokeColor(rgbaf(lit ? p.buttonAccent : p.frame, enabled ? 1.0f : 0.5f));
    vg.strokeWidth(1.0f);
    vg.stroke();
    drawText(c, c.fonts.rajdhani, 7.5f, 1.0f, kCentreMiddle, rgbaf(lit ? p.buttonAccent : p.buttonText, enabled ? 0.92f : 0.52f),
             x + 0.5f * w, 414.0f, label);
}

} // namespace

void drawPresetList(const PanelContext& c, const PresetLibrary& lib, const PresetListView& v,
                    const NameGlyphs& glyphs)
{
    if (!v.open || lib.count() == 0 || !c.draws(Piece::Overlay, c.overlayLive))
        return;
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const int filtered = filteredCount(lib);

    // An opaque black copy of the panel, shifted 3 right and 5 down. The panel covers the rest,
    // leaving a hard shadow along the right and bottom edges.
    fillRounded(vg, 139.0f, 126.0f, 620.0f, 306.0f, 7.0f, DGL::Color(0, 0, 0));
    drawModulePanel(c, 136.0f, 121.0f, 620.0f, 306.0f, 7.0f);

    drawText(c, c.fonts.chakra, 13.0f, 1.2f, kLeftMiddle, rgba(p.accent, 255), 148.0f, 133.0f, "PRESET LIST");
    char counter[48];
    // Positions below kFirstUser count as factory presets and the remainder as user ones, so
    // kFirstUser + 3 entries read "3 USER". Both numbers ignore the filter.
    std::snprintf(counter, sizeof counter, "%d FACTORY / %d USER", PresetLibrary::kFirstUser,
                  lib.count() - PresetLibrary::kFirstUser);
    drawText(c, -1, 7.0f, 0.0f, kRightMiddle, rgba(p.textMuted, 255), 744.0f, 133.0f, counter);

    line(c, 146.0f, 145.0f, 746.0f, 145.0f, 110);
    drawText(c, -1, 6.5f, 0.0f, kLeftMiddle, rgba(p.textMuted, 255), 146.0f, 152.0f, "GENRE");
    drawGenreColumn(c, lib, v);

    line(c, 280.0f, 159.0f, 280.0f, 401.0f, 90);
    const int filter = lib.genreFilter();
    // Both special filters are ruled out before genreName() is asked, so it receives only real
    // genre numbers.
    const char* heading = filter < 0 ? "ALL PRESETS" : filter == PresetLibrary::kUnsortedFilter ? "UNSORTED" : genreName(filter);
    if (lib.search().empty()) {
        drawText(c, -1, 6.5f, 0.0f, kLeftMiddle, rgba(p.textMuted, 255), 290.0f, 152.0f, heading);
    } else {
        // The search, as typed, and how many it finds.
        char found[192];
        // The size limit cuts an overlong search to fit the buffer, terminator included.
        std::snprintf(found, sizeof found, "%s  /  SEARCH \"%s\"  /  %d FOUND", heading,
                      glyphs.shown(lib.search()).c_str(), filtered);
        drawText(c, -1, 6.5f, 0.0f, kLeftMiddle, rgba(p.accentHot, 255), 290.0f, 152.0f, found);
    }
    drawRows(c, lib, v, filtered, glyphs);
    drawScrollbar(c, filtered, v.listScroll);

    line(c, 146.0f, 401.0f, 746.0f, 401.0f, 110);
    // RENAME acts on the loaded preset, not the hovered row, so it looks enabled only while that
    // one is a user preset.
    drawListButton(c, 292.0f, 150.0f, "RENAME CURRENT", v.hoverListButton == kListButtonRename,
                   lib.isUserPosition(lib.current()));
    drawListButton(c, 678.0f, 70.0f, "CLOSE", v.hoverListButton == kListButtonClose, true);
    drawText(c, -1, 6.5f, 0.0f, kLeftMiddle, rgba(p.textMuted, 180), 450.0f, 414.0f, "CLICK A PRESET TO LOAD  /  TYPE TO SEARCH");
}

} // namespace z808::ui
