/*
 * Holds the drawing helpers the panels have in common: font choice, panel background, text, knob
 * body and pointer, pulsing titles and the segment meter. They take palette and canvas from the
 * PanelContext and keep nothing between calls. They do change the canvas state, so letter spacing
 * and line caps are put back to 0 and BUTT where they were altered, while colours, widths and
 * fonts stay as last set. Callers should set those again before drawing on their own.
 */
#include "editor/panels/PanelContext.hpp"

#include <cmath>

#include "editor/model/PanelLogic.hpp"

namespace z808::ui {

void useFace(DGL::NanoVG& vg, int handle)
{
    // Handles of 0 and up are taken as loaded fonts. A negative one, such as the -1 some panels
    // pass, selects the built-in face by name, so text is still drawn.
    if (handle >= 0)
        vg.fontFaceId(handle);
    else
        vg.fontFace(NANOVG_DEJAVU_SANS_TTF);
}

void drawModulePanel(const PanelContext& c, float x, float y, float w, float h, float r)
{
    // Needed because the gradient colours are lifted slightly after scaling to 0..1: a blue of 255
    // would become 1.0 + 0.03 = 1.03 without it.
    auto clamp01 = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
    const Rgb t = c.palette.panelTop;
    const Rgb b = c.palette.panelBottom;
    const DGL::Color top(clamp01(t.r / 255.0f + 0.02f), clamp01(t.g / 255.0f + 0.02f), clamp01(t.b / 255.0f + 0.03f), 1.0f);
    const DGL::Color bottom(clamp01(b.r / 255.0f + 0.01f), clamp01(b.g / 255.0f), clamp01(b.b / 255.0f + 0.02f), 1.0f);
    DGL::NanoVG& vg = c.vg;
    vg.beginPath();
    vg.roundedRect(x, y, w, h, r);
    vg.fillPaint(vg.linearGradient(x, y, x, y + h, top, bottom));
    vg.fill();
    vg.beginPath();
    // Moved in by half a unit and made one unit smaller, so the frame's stroke stays within the
    // panel's rectangle.
    vg.roundedRect(x + 0.5f, y + 0.5f, w - 1.0f, h - 1.0f, r);
    vg.strokeColor(rgbaf(c.palette.frame, 1.0f));
    vg.strokeWidth(1.0f);
    vg.stroke();
}

void drawText(const PanelContext& c, int face, float size, float spacing, int align, DGL::Color color,
              float x, float y, const char* text)
{
    DGL::NanoVG& vg = c.vg;
    useFace(vg, face);
    vg.fontSize(size);
    vg.textLetterSpacing(spacing);
    vg.textAlign(align);
    vg.fillColor(color);
    vg.text(x, y, text, nullptr);
    // Spacing persists on the canvas, so it is cleared here to keep it from stretching text drawn
    // later without this helper.
    if (spacing != 0.0f)
        vg.textLetterSpacing(0.0f);
}

void drawKnobBody(const PanelContext& c, float cx, float cy, float v, const KnobBody& k, Rgb valueColour)
{
    DGL::NanoVG& vg = c.vg;
    const SkinPalette& p = c.palette;
    constexpr float kStart = 0.75f * 3.14159265358979f;
    constexpr float kSweep = 1.5f * 3.14159265358979f;

    // Round ends apply to the two arcs only. The cap is set back to BUTT after them, as ticks and
    // lines elsewhere count on flat ends.
    vg.lineCap(DGL::NanoVG::ROUND);
    vg.beginPath();
    vg.arc(cx, cy, k.arcRadius, kStart, kStart + kSweep, DGL::NanoVG::CW);
    vg.strokeColor(rgba(p.unlit, 255));
    vg.strokeWidth(k.trackWidth);
    vg.stroke();
    vg.beginPath();
    // Painted over the full track with the same start, so v from 0 to 1 covers part or all of it.
    // At 0.5 the arc ends straight up.
    vg.arc(cx, cy, k.arcRadius, kStart, kStart + v * kSweep, DGL::NanoVG::CW);
    vg.strokeColor(rgba(valueColour, 255));
    vg.strokeWidth(k.valueWidth);
    vg.stroke();
    vg.lineCap(DGL::NanoVG::BUTT);

    vg.beginPath();
    // The shadow goes under the body, which hides it except where the offset or a larger radius
    // lets it stick out.
    vg.circle(cx + k.shadowDx, cy + k.shadowDy, k.shadowRadius);
    vg.fillColor(DGL::Color(0.0f, 0.0f, 0.0f, k.shadowAlpha));
    vg.fill();

    vg.beginPath();
    vg.circle(cx, cy, k.bodyRadius);
    // The gradient's centre is shifted by its own offset while the circle stays put, which places
    // the light spot off centre. It is darkest from bodyRadius outwards, measured from that
    // shifted centre.
    vg.fillPaint(vg.radialGradient(cx + k.gradientDx, cy + k.gradientDy, k.gradientInner, k.bodyRadius,
                                   rgba(p.knobLight, 255), rgba(p.knobDark, 255)));
    vg.fill();
    vg.strokeColor(rgba(p.border, 255));
    vg.strokeWidth(k.rimWidth);
    vg.stroke();

    vg.beginPath();
    vg.circle(cx, cy, k.capRadius);
    vg.fillColor(rgba(p.surfaceInset, 235));
    vg.fill();
    // A width of 0 means the cap has no rim. The stroke reuses the cap's circle, so it must follow
    // that fill directly.
    if (k.capRimWidth > 0.0f) {
        vg.strokeColor(rgba(p.border, 255));
        vg.strokeWidth(k.capRimWidth);
        vg.stroke();
    }
}

void drawCentrePointer(const PanelContext& c, float cx, float cy, float length, float angle)
{
    DGL::NanoVG& vg = c.vg;
    vg.lineCap(DGL::NanoVG::ROUND);
    vg.beginPath();
    vg.moveTo(cx, cy);
    // The line starts at the knob's centre, so length is measured from there. Round caps add half
    // the stroke width, 1 unit, beyond the tip.
    vg.lineTo(cx + length * std::cos(angle), cy + length * std::sin(angle));
    vg.strokeColor(rgba(c.palette.accentHot, 255));
    vg.strokeWidth(2.0f);
    vg.stroke();
    vg.lineCap(DGL::NanoVG::BUTT);
}

void drawPulsingTitle(const PanelContext& c, int face, float size, float spacing, int align, float pulse,
                      float x, float y, const char* text)
{
    const SkinPalette& p = c.palette;
    // Two faint copies, shifted in opposite directions, form the glow; only their alpha follows
    // the pulse. At 0.5 they get 20 and 14. The sharp title comes last at full alpha, so it stays
    // readable at any pulse.
    drawText(c, face, size, spacing, align, rgba(p.accent, static_cast<int>(40.0f * pulse)), x + 1.5f, y + 1.5f, text);
    drawText(c, face, size, spacing, align, rgba(p.accentHot, static_cast<int>(28.0f * pulse)), x - 1.5f, y - 1.0f, text);
    drawText(c, face, size, spacing, align, rgba(p.accent, 255), x, y, text);
}

void drawSegmentMeter(const PanelContext& c, float x, float segmentWidth, float level)
{
    DGL::NanoVG& vg = c.vg;
    const SkinPalette& p = c.palette;
    // One path per colour: lit, overdriven and dark segments. An empty fill would paint
    // whatever stencil an earlier fill left behind, so a colour with no segment is skipped.
    for (int pass = 0; pass < 3; ++pass) {
        int segments = 0;
        vg.beginPath();
        for (int i = 0; i < 14; ++i) {
            const bool lit = meterSegmentLit(level, i);
            // Sorts a segment into a single pass: 2 when dark, 1 when lit from index 11 on, 0 for
            // other lit ones.
            const int kind = !lit ? 2 : (i >= 11 ? 1 : 0);
            if (kind == pass) {
                // Segments step down by 6 and are 4.2 high, leaving gaps of 1.8. Index 0 lies at
                // 184 and index 13 at 184 + 78 = 262.
                vg.roundedRect(x, 184.0f + 6.0f * i, segmentWidth, 4.2f, 1.5f);
                ++segments;
            }
        }
        if (segments == 0)
            continue;
        vg.fillColor(pass == 0 ? rgba(p.accent, 255) : pass == 1 ? rgba(p.warning, 255) : rgbaf(p.unlit, 0.55f));
        vg.fill();
    }
}

} // namespace z808::ui
