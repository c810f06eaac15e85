#include "editor/panels/PanelContext.hpp"

namespace z808::ui {

void useFace(DGL::NanoVG& vg, int handle)
{
    if (handle >= 0)
        vg.fontFaceId(handle);
    else
        vg.fontFace(NANOVG_DEJAVU_SANS_TTF);
}

void drawModulePanel(const PanelContext& c, float x, float y, float w, float h, float r)
{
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
    if (spacing != 0.0f)
        vg.textLetterSpacing(0.0f);
}

} // namespace z808::ui
