#include "editor/panels/Panels.hpp"

#include "engine/Params.hpp"
#include "engine/ReferenceShape.hpp"

namespace z808::ui {

namespace {

using V = DGL::NanoVG;

// The signal LED and the PEAK / RMS readout follow the engine; "SIG" between them does not.
void drawHeaderRow(const PanelContext& c, const ScopeModel& s)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;

    if (c.draws(Piece::ScopeSignal)) {
        if (s.signalLit()) {
            vg.beginPath();
            vg.circle(44.0f, 145.0f, 6.5f);
            vg.fillColor(rgba(p.accent, 45));
            vg.fill();
        }
        vg.beginPath();
        vg.circle(44.0f, 145.0f, 3.2f);
        vg.fillColor(s.signalLit() ? rgba(p.accent, 255) : rgba(p.unlit, 255));
        vg.fill();
    }
    if (c.draws(Piece::Steady))
        drawText(c, -1, 7.0f, 0.0f, V::ALIGN_LEFT | V::ALIGN_MIDDLE, rgba(p.textMuted, 255), 53.0f, 145.0f, "SIG");
    if (c.draws(Piece::ScopeSignal))
        drawText(c, c.fonts.shareMono, 7.0f, 0.0f, V::ALIGN_RIGHT | V::ALIGN_MIDDLE, rgba(p.textMuted, 255), 482.0f,
                 145.0f, s.readout());
}

void drawSideStrip(const PanelContext& c, const float* duckCurve)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;

    vg.beginPath();
    vg.roundedRect(96.0f, 137.0f, 276.0f, 18.0f, 3.0f);
    vg.fillColor(rgbaf(p.surfaceInset, 0.75f));
    vg.fill();
    vg.strokeColor(rgbaf(p.border, 0.35f));
    vg.strokeWidth(1.0f);
    vg.stroke();
    drawText(c, -1, 6.0f, 1.0f, V::ALIGN_LEFT | V::ALIGN_MIDDLE, rgba(p.textMuted, 120), 101.0f, 146.0f, "SIDE");

    vg.beginPath();
    for (int i = 0; i < kDuckCurveLength; ++i) {
        const float x = sideCurveX(i);
        const float y = sideCurveY(duckCurve[i]);
        if (i == 0)
            vg.moveTo(x, y);
        else
            vg.lineTo(x, y);
    }
    const bool ducking = c.params[kSideDepth] > 0.001f;
    vg.strokeColor(ducking ? rgba(p.accentHot, 235) : rgba(p.unlit, 120));
    vg.strokeWidth(ducking ? 1.6f : 1.0f);
    vg.lineCap(V::ROUND);
    vg.lineJoin(V::ROUND);
    vg.stroke();
    vg.lineCap(V::BUTT);
    vg.lineJoin(V::MITER);
}

void drawPlotAndGrid(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;

    vg.beginPath();
    vg.roundedRect(kScopeLeft, kScopeTop, 438.0f, 126.0f, 4.0f);
    vg.fillColor(rgba(p.fieldBackground, 255));
    vg.fill();
    vg.beginPath();
    vg.roundedRect(44.5f, 162.5f, 437.0f, 125.0f, 4.0f);
    vg.strokeColor(rgba(p.frame, 255));
    vg.strokeWidth(1.0f);
    vg.stroke();

    for (int k = 1; k <= 3; ++k) {
        const float y = kScopeTop + 31.5f * k;
        vg.beginPath();
        vg.moveTo(kScopeLeft, y);
        vg.lineTo(kScopeRight, y);
        vg.strokeColor(rgba(p.border, k == 2 ? 150 : 60));
        vg.stroke();
    }
    vg.beginPath();
    for (int k = 1; k <= 7; ++k) {
        const float x = kScopeLeft + 54.75f * k;
        vg.moveTo(x, kScopeTop);
        vg.lineTo(x, kScopeBottom);
    }
    vg.strokeColor(rgba(p.border, 45));
    vg.stroke();
}

// Fills the body under a trace: from the centre line at the left, along the points, back
// to the centre line at the right, in lobes that end and begin at the points on the
// centre line (see splitAtCentre). A lobe of some size is a fill of its own, which a lobe
// curving one way is filled as the convex shape it is, without a pass over the whole
// plot; small ones (noise) share a fill, so a noisy trace costs a few fills, not
// thousands.
void fillBody(V& vg, const float* xs, const float* ys, int n)
{
    constexpr int kOwnFill = 16;  // points
    int points = 0;
    vg.beginPath();
    vg.moveTo(kScopeLeft, kScopeCentreY);
    for (int i = 0; i < n; ++i) {
        vg.lineTo(xs[i], ys[i]);
        ++points;
        if (ys[i] != kScopeCentreY)
            continue;
        vg.closePath();
        if (points >= kOwnFill) {
            vg.fill();
            vg.beginPath();
            points = 0;
        }
        vg.moveTo(xs[i], ys[i]);
    }
    vg.lineTo(kScopeRight, kScopeCentreY);
    vg.closePath();
    vg.fill();
}

void linePath(V& vg, const float* xs, const float* ys, int n)
{
    vg.beginPath();
    vg.moveTo(xs[0], ys[0]);
    for (int i = 1; i < n; ++i)
        vg.lineTo(xs[i], ys[i]);
}

void drawReferenceShape(const PanelContext& c, const ReferencePath& r)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    if (r.count() < 2)
        return;

    vg.fillPaint(vg.linearGradient(0.0f, kScopeTop, 0.0f, kScopeBottom, rgbaf(p.accent, 0.10f), rgbaf(p.accent, 0.01f)));
    fillBody(vg, r.x(), r.y(), r.count());

    linePath(vg, r.x(), r.y(), r.count());
    vg.strokeColor(rgba(p.accent, 95));
    vg.strokeWidth(1.2f);
    vg.lineCap(V::ROUND);
    vg.lineJoin(V::ROUND);
    vg.stroke();
    vg.lineCap(V::BUTT);
    vg.lineJoin(V::MITER);
}

void drawLiveTrace(const PanelContext& c, const ScopeModel& s)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const int n = s.pathCount();

    // A flat trace has no body; filling it anyway leaves stencil marks along the centre
    // line that a later fill with an empty path paints.
    if (s.traceHasBody()) {
        vg.fillPaint(vg.linearGradient(0.0f, kScopeTop, 0.0f, kScopeBottom, rgbaf(p.accent, 0.16f),
                                       rgbaf(p.accent, 0.01f)));
        fillBody(vg, s.bodyX(), s.bodyY(), s.bodyCount());
    }

    // Glow and line share one path; round joins keep the wide glow free of miter spikes.
    linePath(vg, s.pathX(), s.pathY(), n);
    vg.lineCap(V::ROUND);
    vg.lineJoin(V::ROUND);
    vg.strokeColor(rgba(p.accent, scopeGlowAlpha(c.animClock)));
    vg.strokeWidth(5.0f);
    vg.stroke();
    vg.strokeColor(rgba(p.accent, 255));
    vg.strokeWidth(1.8f);
    vg.stroke();
    vg.lineCap(V::BUTT);
    vg.lineJoin(V::MITER);

    if (s.holdLineVisible()) {
        vg.beginPath();
        vg.moveTo(kScopeLeft, s.holdLineY());
        vg.lineTo(kScopeRight, s.holdLineY());
        vg.strokeColor(rgba(p.accentHot, 60));
        vg.strokeWidth(1.0f);
        vg.stroke();
    }
}

void drawScanBar(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const float s = scopeScanOffset(c.animClock);

    vg.beginPath();
    vg.rect(45.0f, 142.0f + s, 436.0f, 2.0f);
    vg.fillPaint(vg.linearGradient(0.0f, 130.0f + s, 0.0f, 154.0f + s, rgbaf(p.accentHot, 0.0f),
                                   rgbaf(p.accentHot, 0.30f)));
    vg.fill();
    vg.beginPath();
    vg.moveTo(46.0f, 142.0f + s);
    vg.lineTo(480.0f, 142.0f + s);
    vg.strokeColor(rgba(p.accentHot, 110));
    vg.strokeWidth(1.0f);
    vg.stroke();
}

} // namespace

void drawScope(const PanelContext& c, const ScopeModel& s, const ReferencePath& reference, const float* duckCurve,
               bool staticShape)
{
    const SkinPalette& p = c.palette;

    if (c.draws(Piece::Steady))
        drawModulePanel(c, 28.0f, 132.0f, 470.0f, 168.0f, 8.0f);
    drawHeaderRow(c, s);
    if (c.draws(Piece::Steady)) {
        drawSideStrip(c, duckCurve);
        drawPlotAndGrid(c);
        if (staticShape)
            drawReferenceShape(c, reference);
    }
    // The trace, and everything drawn over it.
    if (!c.draws(Piece::ScopeSignal))
        return;
    if (s.traceCount() > 1)
        drawLiveTrace(c, s);
    if (s.idleHint(staticShape))
        drawText(c, -1, 7.5f, 1.7f, V::ALIGN_CENTER | V::ALIGN_MIDDLE, rgba(p.textMuted, 175), 263.0f, 210.0f,
                 "PLAY A NOTE TO SEE THE WAVE");
    drawText(c, -1, 6.5f, 0.0f, V::ALIGN_LEFT | V::ALIGN_BOTTOM, rgba(p.textMuted, 135), 49.0f, 283.0f,
             "REAL-TIME OUTPUT");
    drawScanBar(c);
    if (staticShape)
        drawText(c, -1, 6.5f, 1.2f, V::ALIGN_LEFT | V::ALIGN_MIDDLE, rgba(p.accent, 150), 49.0f, 171.0f,
                 "808 REFERENCE SHAPE");
    drawText(c, c.fonts.shareMono, 6.5f, 0.0f, V::ALIGN_RIGHT | V::ALIGN_BOTTOM, rgba(p.textMuted, 135), 477.0f,
             283.0f, s.samples());
}

} // namespace z808::ui
