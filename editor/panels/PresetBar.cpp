/*
 * Paints the strip between header and modules: a panel, six buttons from one table, and the preset
 * name field with its genre tag and position. All of it belongs to the Steady piece, so a pass
 * that does not draw that piece leaves at once. The table supplies geometry and default labels,
 * while the caller's texts replace the SAVE and DEL labels and decide whether DEL is dimmed. Hover
 * comes from the context's button id, matched against the same ids the table holds.
 */
#include "editor/panels/Panels.hpp"

#include "editor/model/Buttons.hpp"

namespace z808::ui {

// The model names the keys without DGL; they must be the framework's codes.
static_assert(kKeyCodeBackspace == DGL::kKeyBackspace, "Backspace code");
static_assert(kKeyCodeEscape == DGL::kKeyEscape, "Escape code");
static_assert(kKeyCodeUp == DGL::kKeyUp, "up arrow code");
static_assert(kKeyCodeDown == DGL::kKeyDown, "down arrow code");
static_assert(kKeyCodeShift == DGL::kKeyShiftL && kKeyCodeSuperR == DGL::kKeySuperR, "modifier codes");

namespace {

using V = DGL::NanoVG;

constexpr int kLeftMiddle = V::ALIGN_LEFT | V::ALIGN_MIDDLE;
constexpr int kRightMiddle = V::ALIGN_RIGHT | V::ALIGN_MIDDLE;
constexpr int kCentreMiddle = V::ALIGN_CENTER | V::ALIGN_MIDDLE;

constexpr float kButtonTop = 93.0f;
constexpr float kButtonHeight = 24.0f;
// Vertical centre shared by the bar's texts: 93 + 24 / 2 = 105.
constexpr float kTextY = 105.0f;

struct BarButton {
    int id;
    const char* label;
    float left;
    float width;
    float labelSize;
};

constexpr BarButton kBarButtons[] = {
    {kButtonPrevious, "<", 104.0f, 28.0f, 13.0f},
    {kButtonNext, ">", 592.0f, 28.0f, 13.0f},
    {kButtonInit, "INIT", 636.0f, 64.0f, 8.5f},
    {kButtonRandom, "RND", 708.0f, 56.0f, 8.5f},
    {kButtonSave, "SAVE", 772.0f, 72.0f, 8.5f},
    {kButtonDelete, "DEL", 852.0f, 84.0f, 8.5f},
};

// Dimming lowers only the outline and label alpha. Hover is tested separately, so a dimmed button
// under the pointer still takes the accent colours.
void drawButton(const PanelContext& c, const BarButton& b, bool dimmed)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const bool lit = c.hoverButton == b.id;
    const float outlineAlpha = dimmed ? 0.5f : 1.0f;
    const float labelAlpha = dimmed ? 0.52f : 0.92f;

    vg.beginPath();
    vg.roundedRect(b.left, kButtonTop, b.width, kButtonHeight, 4.0f);
    vg.fillColor(lit ? rgbaf(p.buttonAccent, 0.14f) : rgbaf(p.buttonFace, 0.95f));
    vg.fill();

    vg.beginPath();
    // Inset by half a unit so the 1-wide stroke stays inside the fill: the "<" button starts at
    // 104, its outline runs at 104.5 and covers 104 to 105.
    vg.roundedRect(b.left + 0.5f, kButtonTop + 0.5f, b.width - 1.0f, kButtonHeight - 1.0f, 4.0f);
    vg.strokeColor(rgbaf(lit ? p.buttonAccent : p.frame, outlineAlpha));
    vg.strokeWidth(1.0f);
    vg.stroke();

    drawText(c, c.fonts.rajdhani, b.labelSize, 1.0f, kCentreMiddle,
             rgbaf(lit ? p.buttonAccent : p.buttonText, labelAlpha), b.left + 0.5f * b.width, kTextY, b.label);
}

} // namespace

// The bar looks the same with the list open: the list draws over the frame after it.
void drawPresetBar(const PanelContext& c, const PresetBarTexts& t)
{
    if (!c.draws(Piece::Steady))
        return;
    V& vg = c.vg;
    const SkinPalette& p = c.palette;

    drawModulePanel(c, 28.0f, 88.0f, 924.0f, 34.0f, 7.0f);
    drawText(c, -1, 8.0f, 1.4f, kLeftMiddle, rgba(p.textMuted, 255), 42.0f, kTextY, "PRESET");

    // Each entry is taken by value because the table is constant; the label swap below changes the
    // copy only.
    for (BarButton b : kBarButtons) {
        if (b.id == kButtonSave)
            b.label = t.saveLabel;
        else if (b.id == kButtonDelete)
            b.label = t.deleteLabel;
        drawButton(c, b, b.id == kButtonDelete && t.deleteDimmed);
    }

    // The field spans 136 to 586, between "<" ending at 132 and ">" starting at 592.
    vg.beginPath();
    vg.roundedRect(136.0f, kButtonTop, 450.0f, kButtonHeight, 4.0f);
    vg.fillColor(rgbaf(p.fieldBackground, 1.0f));
    vg.fill();
    vg.beginPath();
    vg.roundedRect(136.5f, 93.5f, 449.0f, 23.0f, 4.0f);
    vg.strokeColor(c.hoverButton == kButtonName ? rgbaf(p.buttonAccent, 0.9f) : rgbaf(p.frame, 1.0f));
    vg.strokeWidth(1.0f);
    vg.stroke();

    drawText(c, c.fonts.glitch, 15.0f, 0.0f, kLeftMiddle, rgba(t.nameHot ? p.accentHot : p.accent, 255), 146.0f,
             kTextY, t.name);
    // The tag is optional: null leaves its place empty and moves nothing else.
    if (t.genreTag != nullptr)
        drawText(c, -1, 7.5f, 1.2f, kLeftMiddle, rgba(p.textMuted, 255), 430.0f, kTextY, t.genreTag);
    drawText(c, -1, 7.5f, 0.0f, kRightMiddle, rgba(p.textMuted, 255), 578.0f, kTextY, t.position);
}

} // namespace z808::ui
