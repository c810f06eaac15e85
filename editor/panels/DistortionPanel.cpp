/*
 * Draws the distortion module: heat meter, HOT lamp and one large knob with its tick ring and
 * percent readout, all derived from a single clamped parameter value. drawDistortionPanel() asks
 * the context which pieces the current pass paints; the helpers make no such check themselves.
 * Whether the value counts as hot is settled once and sets the ring's colour, the lamp's look and
 * the pass the lamp belongs to.
 */
#include "editor/panels/Panels.hpp"

#include <cmath>
#include <cstdio>

#include "editor/model/PanelLogic.hpp"
#include "engine/Params.hpp"

namespace z808::ui {

namespace {

using V = DGL::NanoVG;

constexpr float kPi = 3.14159265358979f;
constexpr float kStart = 0.75f * kPi;  // the scale starts at 7:30 and sweeps 270 degrees clockwise
constexpr float kSweep = 1.5f * kPi;
// The panel's middle: 714 + 238 / 2 = 833. drawBackground() centres a light on the same point with
// its own literals, so moving the knob means moving that light too.
constexpr float kCx = 833.0f;
constexpr float kCy = 218.0f;

void drawHeatMeter(const PanelContext& c, float v)
{
    drawText(c, -1, 6.5f, 1.0f, V::ALIGN_LEFT | V::ALIGN_TOP, rgba(c.palette.textMuted, 255), 730.0f, 170.0f, "HEAT");
    drawSegmentMeter(c, 730.0f, 9.0f, v);
}

void drawHotLamp(const PanelContext& c, bool hot)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    if (hot) {
        // f swings between 0 and 1, and the glow fades as it grows: radius 3.2 at alpha 60, 5.7 at
        // 30, 8.2 at 0. It goes under the lamp, and liveExtent() has to allow for the full 8.2.
        const float f = static_cast<float>((std::sin(7.0 * c.animClock) + 1.0) / 2.0);
        vg.beginPath();
        vg.circle(936.0f, 146.0f, 3.2f + 5.0f * f);
        vg.fillColor(rgba(p.warning, static_cast<int>(60.0f * (1.0f - f))));
        vg.fill();
    }
    vg.beginPath();
    vg.circle(936.0f, 146.0f, 3.2f);
    vg.fillColor(hot ? rgba(p.warning, 255) : rgba(p.unlit, 255));
    vg.fill();
    drawText(c, -1, 6.5f, 0.0f, V::ALIGN_RIGHT | V::ALIGN_MIDDLE, hot ? rgba(p.warning, 255) : rgba(p.textMuted, 255),
             927.0f, 146.0f, "HOT");
}

void drawRing(const PanelContext& c, float v, Rgb litColour)
{
    V& vg = c.vg;
    vg.lineCap(V::BUTT);
    // Lit and unlit ticks are gathered into one path each, so 41 ticks take two strokes.
    for (int lit = 1; lit >= 0; --lit) {
        vg.beginPath();
        for (int j = 0; j <= 40; ++j) {
            // The small margin keeps a tick lit when rounding puts it just above the value. At v =
            // 0.5 ticks 0 to 20 are lit; at v = 0 the first one still is.
            if ((0.025f * j <= v + 0.0001f) != (lit == 1))
                continue;
            const float a = kStart + j * (3.0f * kPi / 80.0f);
            const float ca = std::cos(a), sa = std::sin(a);
            vg.moveTo(kCx + 49.0f * ca, kCy + 49.0f * sa);
            vg.lineTo(kCx + 54.0f * ca, kCy + 54.0f * sa);
        }
        vg.strokeColor(lit ? rgba(litColour, 255) : rgba(c.palette.unlit, 255));
        vg.strokeWidth(lit ? 1.8f : 1.2f);
        vg.stroke();
    }
}

void drawKnob(const PanelContext& c, float v, Rgb valueColour, bool highlighted)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;

    // This ring does not pulse, so it is drawn with the steady pieces. It spans radii 55.5 to
    // 60.5, just outside the ticks, which end at 54.
    if (highlighted) {
        vg.beginPath();
        vg.circle(kCx, kCy, 58.0f);
        vg.strokeColor(rgba(p.accent, 45));
        vg.strokeWidth(5.0f);
        vg.stroke();
    }

    static constexpr KnobBody kBody{37.0f, 4.0f, 5.0f, 2.0f, 3.0f, 38.4f, 150.0f / 255.0f,
                                    40.0f, -12.0f, -14.0f, 4.0f, 1.5f, 24.8f, 1.0f};
    drawKnobBody(c, kCx, kCy, v, kBody, valueColour);

    // Screen y points down, so angles grow clockwise: v = 0.5 gives 135 + 135 = 270 degrees,
    // straight up.
    const float valueAngle = kStart + v * kSweep;
    vg.lineCap(V::ROUND);
    const float ca = std::cos(valueAngle), sa = std::sin(valueAngle);
    vg.beginPath();
    vg.moveTo(kCx + 18.4f * ca, kCy + 18.4f * sa);
    vg.lineTo(kCx + 32.0f * ca, kCy + 32.0f * sa);
    vg.strokeColor(rgba(p.accentHot, 255));
    vg.strokeWidth(2.6f);
    vg.stroke();
    vg.lineCap(V::BUTT);

    vg.beginPath();
    vg.circle(kCx + 32.0f * ca, kCy + 32.0f * sa, 2.2f);
    vg.fillColor(rgba(p.accentHot, 255));
    vg.fill();
}

} // namespace

void drawDistortionPanel(const PanelContext& c)
{
    const SkinPalette& p = c.palette;
    const float v = clampParam(c.params[kDistortion]);
    const bool highlighted = c.dragParam == kDistortion || c.hoverParam == kDistortion;
    const bool hot = distortionHot(v);
    const Rgb valueColour = hot ? p.accentHot : p.accent;

    const int centreTop = V::ALIGN_CENTER | V::ALIGN_TOP;
    if (c.draws(Piece::Steady))
        drawModulePanel(c, 714.0f, 132.0f, 238.0f, 168.0f);
    if (c.draws(Piece::ModuleTitle))
        drawPulsingTitle(c, c.fonts.chakra, 16.0f, 1.2f, centreTop, titlePulse(c.animClock), kCx, 137.0f,
                         "DISTORTION");
    if (c.draws(Piece::Steady))
        drawHeatMeter(c, v);
    // The lamp pulses while hot and rests while not.
    if (c.draws(Piece::HotLamp, hot))
        drawHotLamp(c, hot);
    if (!c.draws(Piece::Steady))
        return;

    if (distortionShowsClean(c.params, c.cleanSignal))
        drawText(c, -1, 6.5f, 1.1f, centreTop, rgba(p.accentHot, 255), kCx, 286.0f, "CLEAN SIGNAL");
    else
        drawText(c, -1, 6.5f, 1.2f, centreTop, rgba(p.textMuted, 255), kCx, 286.0f, "POST-SATURATION");

    drawRing(c, v, valueColour);
    drawKnob(c, v, valueColour, highlighted);

    char readout[8];
    // Adding 0.5 before the cut rounds to the nearest percent: 0.375 gives 38. With v at most 1
    // the longest text is "100%", which fits.
    std::snprintf(readout, sizeof readout, "%d%%", static_cast<int>(100.0f * v + 0.5f));
    drawText(c, c.fonts.shareMono, 19.0f, 0.0f, V::ALIGN_CENTER | V::ALIGN_MIDDLE, rgba(p.accentHot, 255), kCx, 219.0f,
             readout);
}

} // namespace z808::ui
