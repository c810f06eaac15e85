/*
 * Paints the strip along the top of the editor and prepares what it needs. prepareHeader settles
 * whether the window is top-level and loads the logo into PanelResources; drawHeader only reads
 * them, so preparation has to come first for the logo to appear. The logo's width, or 0 without
 * one, is handed on as L and pushes the emblem and the title to the right. Drawing is split by
 * Piece: the context's draws() decides which parts a call paints, so animated parts can be painted
 * apart from the steady ones.
 */
#include "editor/panels/Panels.hpp"

#include <cmath>

#include "editor/Resources.hpp"
#include "editor/model/PanelLogic.hpp"
#include "editor/platform/NativeWindow.hpp"

namespace z808::ui {

namespace {

using V = DGL::NanoVG;

constexpr int kLeftTop = V::ALIGN_LEFT | V::ALIGN_TOP;
constexpr int kRightTop = V::ALIGN_RIGHT | V::ALIGN_TOP;
constexpr int kCentreMiddle = V::ALIGN_CENTER | V::ALIGN_MIDDLE;

// The logo keeps the 368 x 296 artwork's aspect at a height of 58.
constexpr float kLogoWidth = 72.10811f;
constexpr float kLogoHeight = 58.0f;

// Returns the width the logo takes, 0 without it.
float logoWidth(const PanelResources& r)
{
    return r.logo.isValid() ? kLogoWidth : 0.0f;
}

void drawLogo(V& vg, const PanelResources& r)
{
    if (!r.logo.isValid())
        return;
    vg.beginPath();
    vg.rect(28.0f, 5.0f, kLogoWidth, kLogoHeight);
    // The pattern has the same origin and size as the rectangle, so the image fills it exactly
    // once and does not repeat. Changing one without the other would crop or tile the logo.
    vg.fillPaint(vg.imagePattern(28.0f, 5.0f, kLogoWidth, kLogoHeight, 0.0f, r.logo, 1.0f));
    vg.fill();
}

// A rounded bar standing on a square foot, as one path.
void bar(V& vg, float x, float top, float w, float h, float radius, float footY, float footH)
{
    // The foot overlaps the lower end of the rounded bar and squares off its bottom corners. This
    // needs footY + footH to equal top + h: the first bar of the emblem ends at 17.125 + 33.75 =
    // 50.875, and its foot at 47.828125 + 3.046875 = 50.875.
    vg.beginPath();
    vg.roundedRect(x, top, w, h, radius);
    vg.rect(x, footY, w, footH);
    vg.fill();
}

void drawEmblem(const PanelContext& c, float L)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const float ex = 84.0f + L;
    const float ey = 34.0f;
    // The sine is lifted to 0..2 and scaled, so pulse swings between 0.35 and 1.0 and the emblem's
    // glow never goes fully dark through the pulse alone.
    const float pulse = static_cast<float>((std::sin(3.4557521 * c.animClock) + 1.0) * 0.325 + 0.35);
    const float dim = emblemFlicker(c.animClock);

    vg.beginPath();
    vg.rect(46.0f + L, -4.0f, 76.0f, 76.0f);
    vg.fillPaint(vg.radialGradient(ex, ey, 6.0f, 43.2f, rgbaf(p.accent, pulse * 0.26f * dim), rgbaf(p.accent, 0.0f)));
    vg.fill();

    vg.fillColor(rgba(p.textBright, 255));
    bar(vg, 59.625f + L, 17.125f, 10.3125f, 33.75f, 3.046875f, 47.828125f, 3.046875f);

    static constexpr float kBarHeights[6] = {0.72f, 0.5f, 0.35f, 0.24f, 0.16f, 0.1f};
    vg.fillColor(rgba(p.accent, 255));
    for (int i = 0; i < 6; ++i) {
        const float h = 33.75f * kBarHeights[i];
        // Bars share the baseline 50.875 and step right by 56 * 0.1171875 = 6.5625, which leaves
        // 1.875 between bars 4.6875 wide. The first starts at 71.8125 + L and is 33.75 * 0.72 =
        // 24.3 high, so its top lies at 26.575.
        const float x = (152.0f + 56.0f * i) * 0.1171875f + 54.0f + L;
        bar(vg, x, 50.875f - h, 4.6875f, h, 2.34375f, 48.53125f, 2.34375f);
    }

    vg.beginPath();
    vg.circle(ex, ey, 33.6f);
    vg.strokeColor(rgba(p.accentHot, static_cast<int>(70.0f * pulse)));
    vg.strokeWidth(1.2f);
    vg.stroke();
}

// The title over its breathing glow, which "BY TELVORAN" below it sits in.
void drawTitleGlowAndName(const PanelContext& c, float G, float R, float T, float S)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    // Ranges from 0.045 to 0.1: the bracket breathes between 0.45 and 1.0 and is then cut to a
    // tenth, keeping the glow faint behind the letters.
    const float glow = static_cast<float>(((std::sin(4.3982296 * c.animClock) + 1.0) * 0.275 + 0.45) * 0.1);
    // The glow is spent 150 from its centre: the rectangle (R, 0, 300, 50) stops there,
    // sparing the software rasteriser a fifth of it on every frame.
    vg.beginPath();
    vg.rect(R, 0.0f, G + 150.0f - R, 50.0f);
    vg.fillPaint(vg.radialGradient(G, 24.0f, 10.0f, 150.0f, rgbaf(p.accent, glow), rgbaf(p.accent, 0.0f)));
    vg.fill();

    drawText(c, c.fonts.rubik, 34.0f, 1.6f, kLeftTop, rgba(p.accent, titleFlickerAlpha(c.animClock)), T, 4.0f,
             "ZUNDRA 808");
    drawText(c, c.fonts.chakra, 9.5f, 2.2f, kLeftTop, rgba(p.accentHot, 255), S, 46.0f, "BY TELVORAN");
}

void drawTitle(const PanelContext& c, bool topLevel, float L)
{
    const SkinPalette& p = c.palette;
    // Without the emblem the title moves left into its place.
    const float shift = topLevel ? 0.0f : -78.0f;
    // The four positions move together, so the title, its shadow and the glow keep their spacing.
    // Without a logo the title starts at 128 in a top-level window and at 128 - 78 = 50 in an
    // embedded one.
    const float T = 128.0f + L + shift;
    const float S = 130.0f + L + shift;
    const float G = 218.0f + L + shift;
    const float R = 120.0f + L + shift;

    // Steady is tested twice in this function because of the stacking: when one call draws both
    // pieces, this dim copy must go down before the glow and the bright title that cover it.
    if (c.draws(Piece::Steady))
        drawText(c, c.fonts.rubik, 34.0f, 1.6f, kLeftTop, rgba(p.accent, 26), S, 6.0f, "ZUNDRA 808");

    if (c.draws(Piece::HeaderTitle))
        drawTitleGlowAndName(c, G, R, T, S);
    if (c.draws(Piece::Steady))
        drawText(c, c.fonts.rajdhaniRegular, 8.5f, 2.4f, kLeftTop, rgba(p.textMuted, 255), S, 61.0f,
                 "SATURATED 808 / DISTORTION ENGINE");
}

void drawRightColumn(const PanelContext& c)
{
    const SkinPalette& p = c.palette;
    char notes[64];
    // The buffer is drawn whatever the result, so heldNotesText has to leave printable text in it
    // even when it returns false; the result only picks the colour.
    const bool any = heldNotesText(c.heldNotes, notes, sizeof notes);
    drawText(c, c.fonts.shareMono, 10.5f, 0.0f, kRightTop, any ? rgba(p.accent, 255) : rgba(p.textMuted, 255), 950.0f,
             18.0f, notes);

    // With Glide up the notes play one at a time, sliding.
    const bool mono = c.params[z808::kGlide] > 0.0f;
    drawText(c, c.fonts.rajdhani, 8.0f, 0.0f, kRightTop, rgba(p.textMuted, 255), 950.0f, 34.0f,
             mono ? "MONO / 808 ENGINE" : "POLY 4 / 808 ENGINE");
    drawText(c, c.fonts.rajdhani, 8.0f, 0.0f, kRightTop, rgba(p.textMuted, 255), 950.0f, 48.0f, "TELVORAN");
}

void drawOptionsButton(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const bool hovered = c.hoverButton == 9;

    vg.beginPath();
    vg.roundedRect(846.0f, 60.0f, 104.0f, 22.0f, 4.0f);
    vg.fillColor(hovered ? rgbaf(p.buttonAccent, 0.14f) : rgbaf(p.buttonFace, 0.95f));
    vg.fill();

    vg.beginPath();
    // The frame is inset by half a unit because a stroke is centred on its path: at width 1 it
    // then covers 846 to 847 and stays within the filled button.
    vg.roundedRect(846.5f, 60.5f, 103.0f, 21.0f, 4.0f);
    vg.strokeColor(hovered ? rgbaf(p.buttonAccent, 1.0f) : rgbaf(p.frame, 1.0f));
    vg.strokeWidth(1.0f);
    vg.stroke();

    drawText(c, c.fonts.rajdhani, 7.5f, 1.0f, kCentreMiddle,
             hovered ? rgbaf(p.buttonAccent, 0.92f) : rgbaf(p.buttonText, 0.92f), 898.0f, 71.0f, "OPTIONS");
}

} // namespace

void prepareHeader(DGL::NanoVG& vg, PanelResources& r)
{
    // Decided once the window exists; a query that cannot tell counts as having no parent.
    if (!r.topLevelKnown && r.nativeWindow != 0) {
        r.isTopLevel = platform::queryParent(r.nativeWindow) != platform::ParentState::Embedded;
        r.topLevelKnown = true;
    }
    // Loading is attempted on each call until the logo is valid. With no image data it stays
    // invalid, and the header is laid out as if the logo had no width.
    if (!r.logo.isValid()) {
        const res::Blob png = res::logoPng();
        if (png.data != nullptr && png.size > 0)
            r.logo = vg.createImageFromMemory(png.data, png.size, V::IMAGE_GENERATE_MIPMAPS);
    }
}

void drawHeader(const PanelContext& c, const PanelResources& r)
{
    const float L = logoWidth(r);
    if (c.draws(Piece::Steady))
        drawLogo(c.vg, r);
    if (r.isTopLevel && c.draws(Piece::Emblem))
        drawEmblem(c, L);
    // Called without a check, as drawTitle mixes steady and animated parts and tests the pieces
    // itself.
    drawTitle(c, r.isTopLevel, L);
    if (c.draws(Piece::Steady)) {
        drawRightColumn(c);
        drawOptionsButton(c);
    }
}

} // namespace z808::ui
