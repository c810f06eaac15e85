#include "editor/panels/Panels.hpp"

#include <algorithm>

namespace z808::ui {

namespace {

constexpr float kW = 980.0f;
constexpr float kH = 750.0f;

// A soft light over the surface, fading to nothing at outerRadius. Beyond that radius
// it adds nothing, so only the octagon around its circle, within the surface, is filled:
// with a software renderer every pixel a fill covers costs, seen or not.
void fillGlow(DGL::NanoVG& vg, float cx, float cy, float innerRadius, float outerRadius, DGL::Color inner,
              DGL::Color outer)
{
    const float x0 = std::max(0.0f, cx - outerRadius), x1 = std::min(kW, cx + outerRadius);
    const float y0 = std::max(0.0f, cy - outerRadius), y1 = std::min(kH, cy + outerRadius);
    if (x1 <= x0 || y1 <= y0)
        return;
    // The octagon's corners cut the square where the circle cannot reach (r x sqrt 2
    // from the centre along each diagonal); clipped to the surface it stays convex.
    const float cut = outerRadius * (2.0f - 1.41421356f) + 1.0f;
    const float px[8] = {cx - outerRadius + cut, cx + outerRadius - cut, cx + outerRadius, cx + outerRadius,
                         cx + outerRadius - cut, cx - outerRadius + cut, cx - outerRadius, cx - outerRadius};
    const float py[8] = {cy - outerRadius, cy - outerRadius, cy - outerRadius + cut, cy + outerRadius - cut,
                         cy + outerRadius, cy + outerRadius, cy + outerRadius - cut, cy - outerRadius + cut};
    vg.beginPath();
    for (int i = 0; i < 8; ++i) {
        const float x = std::clamp(px[i], x0, x1), y = std::clamp(py[i], y0, y1);
        if (i == 0)
            vg.moveTo(x, y);
        else
            vg.lineTo(x, y);
    }
    vg.closePath();
    vg.fillPaint(vg.radialGradient(cx, cy, innerRadius, outerRadius, inner, outer));
    vg.fill();
}

void fillRect(DGL::NanoVG& vg, float x, float y, float w, float h)
{
    if (w <= 0.0f || h <= 0.0f)
        return;
    vg.beginPath();
    vg.rect(x, y, w, h);
    vg.fill();
}

} // namespace

void drawBackdrop(DGL::NanoVG& vg, float width, float height, const DesignMapping& m)
{
    // The surface's rounded rectangle is opaque and covers all but the letterbox bars and
    // its own corners, so only those are filled (with 2 pixels of overlap for its soft
    // edge); the picture is the same as one fill of the whole window.
    const float s = static_cast<float>(m.scale);
    const float left = static_cast<float>(m.offsetX) + s + 2.0f, top = static_cast<float>(m.offsetY) + s + 2.0f;
    const float right = static_cast<float>(m.offsetX) + 979.0f * s - 2.0f;
    const float bottom = static_cast<float>(m.offsetY) + 749.0f * s - 2.0f;
    const float corner = 12.0f * s + 4.0f;
    vg.fillPaint(vg.linearGradient(0.0f, 0.0f, 0.0f, height, DGL::Color(5, 8, 5), DGL::Color(0, 0, 0)));
    fillRect(vg, 0.0f, 0.0f, width, top);
    fillRect(vg, 0.0f, bottom, width, height - bottom);
    fillRect(vg, 0.0f, top, left, bottom - top);
    fillRect(vg, right, top, width - right, bottom - top);
    fillRect(vg, left, top, corner, corner);
    fillRect(vg, right - corner, top, corner, corner);
    fillRect(vg, left, bottom - corner, corner, corner);
    fillRect(vg, right - corner, bottom - corner, corner, corner);
}

void drawBackground(const PanelContext& c, PanelResources& r)
{
    if (!c.draws(Piece::Steady))
        return;
    DGL::NanoVG& vg = c.vg;
    const SkinPalette& p = c.palette;

    vg.beginPath();
    vg.roundedRect(1.0f, 1.0f, 978.0f, 748.0f, 12.0f);
    vg.fillPaint(vg.linearGradient(0.0f, 0.0f, 0.0f, kH, rgba(p.backgroundTop, 255), rgba(p.backgroundBottom, 255)));
    vg.fill();
    vg.strokeColor(rgbaf(p.border, 0.8f));
    vg.strokeWidth(1.0f);
    vg.stroke();

    vg.lineCap(DGL::NanoVG::BUTT);
    vg.beginPath();
    vg.moveTo(18.0f, 2.0f);
    vg.lineTo(962.0f, 2.0f);
    vg.strokeColor(rgba(p.accent, 180));
    vg.strokeWidth(2.0f);
    vg.stroke();

    // The two lights and the scan lines stand where the animation clock starts them: the
    // background is drawn once into the cached picture, and moving any of it would cost
    // a repaint of the whole window on every frame.
    constexpr float f = 0.5f;  // (sin(0) + 1) / 2

    // Behind the distortion knob.
    fillGlow(vg, 833.0f, 218.0f, 12.0f, 380.0f, rgbaf(p.accent, 0.055f), rgbaf(p.accent, 0.0f));

    const float ax = static_cast<float>(0.22 * kW);
    const float ay = static_cast<float>((0.30 + 0.05) * kH);
    const float aAlpha = 0.045f + 0.025f * f;
    fillGlow(vg, ax, ay, 40.0f, 330.0f, rgbaf(p.accent, aAlpha), rgbaf(p.accent, 0.0f));

    const float bx = static_cast<float>((0.78 + 0.05) * kW);
    const float by = static_cast<float>(0.68 * kH);
    const float bAlpha = 0.03f + 0.02f * (1.0f - f);
    fillGlow(vg, bx, by, 40.0f, 300.0f, rgbaf(p.accentHot, bAlpha), rgbaf(p.accentHot, 0.0f));

    // The vignette darkens outside its radius, so it covers the whole surface.
    vg.beginPath();
    vg.rect(0.0f, 0.0f, kW, kH);
    vg.fillPaint(vg.radialGradient(490.0f, 337.5f, 260.0f, 700.0f, DGL::Color(0.0f, 0.0f, 0.0f, 0.0f),
                                   DGL::Color(0.0f, 0.0f, 0.0f, 0.32f)));
    vg.fill();

    // Scan lines: a one-in-four row pattern repeated down the surface, one textured fill
    // instead of 188 rectangles.
    if (!r.scanLines.isValid()) {
        static const unsigned char rows[4 * 4] = {0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        constexpr int kNearest = 1 << 5;  // no blending between rows
        r.scanLines = vg.createImageFromRGBA(1, 4, rows, DGL::NanoVG::IMAGE_REPEAT_X | DGL::NanoVG::IMAGE_REPEAT_Y | kNearest);
    }
    if (r.scanLines.isValid()) {
        vg.beginPath();
        vg.rect(0.0f, 0.0f, kW, kH);
        vg.fillPaint(vg.imagePattern(0.0f, 0.0f, 1.0f, 4.0f, 0.0f, r.scanLines, 1.0f));
        vg.fill();
    }
}

} // namespace z808::ui
