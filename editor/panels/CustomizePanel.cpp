/*
 * Paints the open customize overlay at fixed design-space positions: drop shadow and panel first,
 * then the skin rows, display switches, credits and sound rows from top to bottom. drawCustomize()
 * is the entry point; it works out the hover colour once and hands it to the row functions, which
 * read their values from the CustomizeModel. Nothing here changes the model or keeps state between
 * calls.
 */
#include "editor/panels/Panels.hpp"

#include <cstdio>

namespace z808::ui {

namespace {

using V = DGL::NanoVG;

constexpr int kLeftMiddle = V::ALIGN_LEFT | V::ALIGN_MIDDLE;
// The order is shared with values[] in drawSwitchRows() and with the item ids counted up from
// kItemStaticShape, so a switch moved in one place has to move in all three.
constexpr const char* kSwitchLabels[4] = {"STATIC 808 SHAPE", "KEYBOARD HINTS", "CLEAN SIGNAL", "HOST SYNC"};

// The raised row base lightened by 5 % toward the bright text, per component.
DGL::Color hoverColour(const SkinPalette& p)
{
    // The uint8_t values are promoted to int, so bright - base may be negative without wrapping.
    // The 0.5 rounds to the nearest step: base 20 and bright 220 give 30.5, cut to 30. The int
    // result picks DGL::Color's 0 to 255 constructor; floats would be taken as 0 to 1.
    const auto mix = [](uint8_t base, uint8_t bright) {
        return static_cast<int>(base + 0.5 + 0.05 * (bright - base));
    };
    return DGL::Color(mix(p.surfaceRaised.r, p.textBright.r), mix(p.surfaceRaised.g, p.textBright.g),
                      mix(p.surfaceRaised.b, p.textBright.b), 255);
}

void fillRoundedRect(V& vg, float x, float y, float w, float h, float r, const DGL::Color& colour)
{
    vg.beginPath();
    vg.roundedRect(x, y, w, h, r);
    vg.fillColor(colour);
    vg.fill();
}

void fillCircle(V& vg, float cx, float cy, float r, const DGL::Color& colour)
{
    vg.beginPath();
    vg.circle(cx, cy, r);
    vg.fillColor(colour);
    vg.fill();
}

void drawDivider(const PanelContext& c, float y)
{
    V& vg = c.vg;
    vg.beginPath();
    vg.moveTo(700.0f, y);
    vg.lineTo(942.0f, y);
    vg.strokeColor(rgba(c.palette.border, 110));
    vg.strokeWidth(1.0f);
    vg.stroke();
}

// Rows are 20 high on a step of 22, the first starting at 128. Five of them end at 236, just above
// the DISPLAY heading at 245; a sixth would run to 258, into it.
void drawSkinRows(const PanelContext& c, const CustomizeModel& m, const DGL::Color& hover)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    for (int i = 0; i < kSkinCount; ++i) {
        // Each row previews its own skin, not the current palette.
        const SkinPalette& s = kSkins[i];
        const float u = 22.0f * static_cast<float>(i);
        // The current skin is tested before hover, here and for the name, so pointing at it
        // changes nothing.
        const bool current = i == m.skin();
        if (current)
            fillRoundedRect(vg, 700.0f, 128.0f + u, 242.0f, 20.0f, 3.0f, rgbaf(s.accent, 0.14f));
        else if (i == m.hover())
            fillRoundedRect(vg, 700.0f, 128.0f + u, 242.0f, 20.0f, 3.0f, hover);

        fillRoundedRect(vg, 704.0f, 132.0f + u, 16.0f, 12.0f, 3.0f, rgba(s.backgroundTop, 255));
        fillRoundedRect(vg, 706.0f, 134.0f + u, 12.0f, 8.0f, 2.0f, rgba(s.accent, 255));
        fillRoundedRect(vg, 709.0f, 137.0f + u, 6.0f, 2.0f, 1.5f, rgba(s.accentHot, 255));

        const DGL::Color name = current             ? rgba(s.accentHot, 255)
                                : i == m.hover()    ? rgba(p.textBright, 255)
                                                    : rgba(p.textMuted, 255);
        drawText(c, -1, 8.5f, 0.0f, kLeftMiddle, name, 728.0f, 138.0f + u, s.name);
        if (current)
            fillCircle(vg, 930.0f, 138.0f + u, 3.0f, name);
    }
}

void drawSwitchRows(const PanelContext& c, const CustomizeModel& m, const DGL::Color& hover)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const bool values[4] = {m.staticShape(), m.keyHints(), m.cleanSignal(), m.hostSync()};
    for (int j = 0; j < 4; ++j) {
        const float v = 22.0f * static_cast<float>(j);
        const bool hovered = m.hover() == kItemStaticShape + j;
        if (hovered)
            fillRoundedRect(vg, 700.0f, 252.0f + v, 242.0f, 20.0f, 3.0f, hover);
        drawText(c, -1, 8.5f, 0.0f, kLeftMiddle, rgba(hovered ? p.textBright : p.textMuted, 255), 708.0f,
                 262.0f + v, kSwitchLabels[j]);

        const bool on = values[j];
        fillRoundedRect(vg, 910.0f, 256.0f + v, 26.0f, 12.0f, 6.0f,
                        on ? rgbaf(p.accent, 0.55f) : rgbaf(p.surfaceInset, 1.0f));
        // The dot's two positions are the centres of the pill's round ends, 6 in from 910 and from
        // 936.
        fillCircle(vg, on ? 930.0f : 916.0f, 262.0f + v, 4.2f, rgba(on ? p.accentHot : p.textMuted, 255));
    }
}

// The sound options, each a row with its name and its current value on the right.
void drawSoundRows(const PanelContext& c, const CustomizeModel& m, const DGL::Color& hover)
{
    const SkinPalette& p = c.palette;
    char bend[16];
    // The buffer must outlive rows, which keeps only a pointer to it. Sixteen bytes hold even the
    // longest int with its suffix: 11 + 3 characters and the terminator.
    std::snprintf(bend, sizeof(bend), "%d ST", m.bendRange());
    struct Row {
        int item;
        const char* name;
        const char* value;
        bool hot;
    };
    // Each row names its own item id, so unlike the switches these ids need not be consecutive.
    // BEND RANGE is hot for anything but 2, so 12 shows "12 ST" in the hot colour.
    const Row rows[] = {
        {kItemLowEnd, "LOW END", m.fullLowEnd() ? "FULL" : "CLASSIC", m.fullLowEnd()},
        {kItemQuality, "QUALITY", m.highQuality() ? "HIGH" : "STANDARD", m.highQuality()},
        {kItemKeyTrack, "KEY TRACKING", m.keyTrack() ? "ON" : "OFF", m.keyTrack()},
        {kItemBendRange, "BEND RANGE", bend, m.bendRange() != 2},
    };
    // The count matches rows. A fifth row would be centred at 510, below the panel's end at 504.
    for (int j = 0; j < 4; ++j) {
        const float y = 422.0f + 22.0f * static_cast<float>(j);
        const bool hovered = m.hover() == rows[j].item;
        if (hovered)
            fillRoundedRect(c.vg, 700.0f, y - 10.0f, 242.0f, 20.0f, 3.0f, hover);
        drawText(c, -1, 8.5f, 0.0f, kLeftMiddle, rgba(hovered ? p.textBright : p.textMuted, 255), 708.0f, y,
                 rows[j].name);
        drawText(c, -1, 8.5f, 0.0f, V::ALIGN_RIGHT | V::ALIGN_MIDDLE,
                 rgba(rows[j].hot ? p.accentHot : p.textMuted, 255), 936.0f, y, rows[j].value);
    }
}

void drawCredits(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const DGL::Color ink = rgba(p.accent, 235);

    vg.beginPath();
    vg.roundedRect(702.0f, 347.0f, 20.0f, 20.0f, 5.6f);
    vg.circle(712.0f, 357.0f, 4.7f);
    vg.strokeColor(ink);
    vg.strokeWidth(1.4f);
    vg.stroke();
    fillCircle(vg, 717.0f, 352.0f, 1.3f, ink);

    drawText(c, -1, 12.5f, 0.5f, kLeftMiddle, ink, 730.0f, 357.0f, kMakerHandle);
    drawText(c, -1, 11.5f, 0.5f, kLeftMiddle, rgba(p.textBright, 220), 730.0f, 379.0f, kMakerMail);
}

} // namespace

void drawCustomize(const PanelContext& c, const CustomizeModel& m)
{
    // overlayLive moves the whole overlay from the cached pass to the live one, so it is painted
    // in just one of the two.
    if (!m.isOpen() || !c.draws(Piece::Overlay, c.overlayLive))
        return;
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const DGL::Color hover = hoverColour(p);

    // The shadow sits 3 right of and 5 below the panel and is painted before it, so that it shows
    // along the right and bottom edges.
    fillRoundedRect(vg, 693.0f, 93.0f, 262.0f, 416.0f, 7.0f, DGL::Color(0, 0, 0, 255));
    drawModulePanel(c, 690.0f, 88.0f, 262.0f, 416.0f, 7.0f);

    drawText(c, c.fonts.rajdhani, 14.0f, 1.4f, kLeftMiddle, rgba(p.accent, 255), 702.0f, 101.0f, "CUSTOMIZE");
    drawText(c, -1, 7.0f, 0.0f, V::ALIGN_RIGHT | V::ALIGN_MIDDLE, rgba(p.textMuted, 255), 940.0f, 101.0f,
             kMakerName);
    drawDivider(c, 114.0f);

    drawText(c, -1, 6.5f, 0.0f, kLeftMiddle, rgba(p.textMuted, 255), 702.0f, 121.0f, "GREEN SKIN");
    drawSkinRows(c, m, hover);

    drawText(c, -1, 6.5f, 0.0f, kLeftMiddle, rgba(p.textMuted, 255), 702.0f, 245.0f, "DISPLAY");
    drawSwitchRows(c, m, hover);

    drawDivider(c, 340.0f);
    drawCredits(c);

    drawDivider(c, 396.0f);
    drawText(c, -1, 6.5f, 0.0f, kLeftMiddle, rgba(p.textMuted, 255), 702.0f, 404.0f, "SOUND");
    drawSoundRows(c, m, hover);
}

} // namespace z808::ui
