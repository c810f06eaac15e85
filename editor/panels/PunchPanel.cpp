/*
 * Draws the PUNCH module: hit meter, tick ring, large knob and percent readout, all from the
 * clamped parameter except the meter, which follows the engine. The work is split by piece: the
 * title pulse and the knob's halo move with the animation clock and are tested apart from the
 * Steady parts. Within the Steady piece order matters, as the readout lies on top of the knob's
 * cap and pointer.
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
constexpr float kCx = 606.0f;
constexpr float kCy = 218.0f;

void drawHitMeter(const PanelContext& c)
{
    drawText(c, -1, 6.0f, 1.0f, V::ALIGN_LEFT | V::ALIGN_TOP, rgba(c.palette.textMuted, 255), 522.0f, 170.0f, "HIT");
    drawSegmentMeter(c, 522.0f, 8.0f, hitMeterLevel(c.transientMeter));
}

void drawRing(const PanelContext& c, float v)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    // Butt caps keep each tick exactly 4 long, from radius 46 to 50.
    vg.lineCap(V::BUTT);
    // Colour and width apply to a whole stroke, so lit and unlit ticks are gathered into one path
    // each.
    for (int lit = 1; lit >= 0; --lit) {
        vg.beginPath();
        for (int i = 0; i <= 40; ++i) {
            // The small margin keeps float rounding from leaving a tick dark when the value lands
            // on it. At v = 0.5 ticks 0 to 20 are lit and 21 to 40 are not; at v = 0 tick 0 still
            // lights.
            if ((v + 0.0001f >= 0.025f * i) != (lit == 1))
                continue;
            const float a = kStart + (0.025f * i) * kSweep;
            const float ca = std::cos(a), sa = std::sin(a);
            vg.moveTo(kCx + 46.0f * ca, kCy + 46.0f * sa);
            vg.lineTo(kCx + 50.0f * ca, kCy + 50.0f * sa);
        }
        vg.strokeColor(lit ? rgba(p.accent, 255) : rgba(p.unlit, 255));
        vg.strokeWidth(lit ? 1.8f : 1.2f);
        vg.stroke();
    }
}

void drawKnob(const PanelContext& c, float v, bool highlighted)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;

    if (highlighted && c.draws(Piece::KnobHalo)) {
        // Maps the sine to 0..1, one cycle in about 1.05 seconds. At e = 0.5 the halo has radius
        // 45 and alpha 62.
        const float e = static_cast<float>((std::sin(6.0 * c.animClock) + 1.0) / 2.0);
        vg.beginPath();
        vg.circle(kCx, kCy, 44.0f + 2.0f * e);
        vg.strokeColor(rgba(p.accent, static_cast<int>(45.0f * e + 40.0f)));
        vg.strokeWidth(4.0f);
        vg.stroke();
    }
    if (!c.draws(Piece::Steady))
        return;

    // Values follow KnobBody's field order; the closing 0 leaves the cap without a rim.
    static constexpr KnobBody kBody{36.0f, 3.0f, 3.5f, 1.5f, 2.0f, 34.96f, 140.0f / 255.0f,
                                    38.0f, -6.0f, -7.0f, 2.0f, 1.0f, 20.9f, 0.0f};
    drawKnobBody(c, kCx, kCy, v, kBody, p.accent);
    // The same scale as the ring: v = 0.5 gives 1.5 pi, straight up with y pointing down.
    drawCentrePointer(c, kCx, kCy, 27.36f, kStart + v * kSweep);
}

} // namespace

void drawPunchPanel(const PanelContext& c)
{
    const SkinPalette& p = c.palette;
    const float v = clampParam(c.params[kPunch]);
    const bool highlighted = c.dragParam == kPunch || c.hoverParam == kPunch;

    const int centreTop = V::ALIGN_CENTER | V::ALIGN_TOP;
    if (c.draws(Piece::Steady))
        drawModulePanel(c, 508.0f, 132.0f, 196.0f, 168.0f);
    if (c.draws(Piece::ModuleTitle))
        drawPulsingTitle(c, c.fonts.chakra, 15.0f, 1.2f, centreTop, titlePulse(c.animClock), kCx, 137.0f, "PUNCH");

    if (c.draws(Piece::Steady)) {
        drawHitMeter(c);
        drawRing(c, v);
    }
    // Called outside the Steady test because drawKnob checks the halo and the body separately.
    drawKnob(c, v, highlighted);
    if (!c.draws(Piece::Steady))
        return;

    char readout[8];
    // Adding 0.5 before the cast rounds to the nearest percent: 0.374 becomes 37.9 and shows
    // "37%".
    std::snprintf(readout, sizeof readout, "%d%%", static_cast<int>(100.0f * v + 0.5f));
    drawText(c, c.fonts.shareMono, 14.0f, 0.0f, V::ALIGN_CENTER | V::ALIGN_MIDDLE, rgba(p.accentHot, 255), kCx, 219.0f,
             readout);
    drawText(c, -1, 6.0f, 1.1f, centreTop, rgba(p.textMuted, 255), kCx, 286.0f, "ATTACK SHAPE");
}

} // namespace z808::ui
