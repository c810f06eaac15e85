/*
 * Draws the parameter knobs with their tick scale, highlight rings, label and value readout.
 * drawKnobRows walks a fixed list of parameters, looks up where each one sits and passes it to
 * drawStandardKnob. That function turns the parameter's value into one angle and stacks ticks,
 * halo, body, pointer and text in that order, each only if the context's draws() asks for its
 * piece. Ticks, value arc and pointer share the same start and sweep, so they line up.
 */
#include "editor/panels/Panels.hpp"

#include "editor/model/Knobs.hpp"

#include <cmath>

namespace z808::ui {

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kStartAngle = 0.75f * kPi; // lower left; angles grow clockwise on screen
constexpr float kSweep = 1.5f * kPi;
// Eleven ticks mark ten steps of 0.1, with one at each end of the scale.
constexpr int kTickCount = 11;

struct Direction {
    float x, y;
};

// The tick directions never change; work them out once rather than every frame.
const Direction* tickDirections()
{
    // A function-level static is built on the first call and lives until the program ends, so the
    // returned pointer stays valid.
    static const struct Table {
        Direction d[kTickCount];
        Table()
        {
            for (int i = 0; i < kTickCount; ++i) {
                // Tick 5 gets 0.75 pi + 0.5 * 1.5 pi = 1.5 pi, or about (0, -1): straight up, as y
                // grows downwards.
                const float a = kStartAngle + (0.1f * static_cast<float>(i)) * kSweep;
                d[i] = {std::cos(a), std::sin(a)};
            }
        }
    } table;
    return table.d;
}

void strokeTicks(DGL::NanoVG& vg, float cx, float cy, float v, bool lit)
{
    const Direction* dir = tickDirections();
    vg.beginPath();
    for (int i = 0; i < kTickCount; ++i) {
        // Picks the ticks whose state matches lit, so two calls together cover the scale. The
        // small margin keeps rounding from dropping a tick the value has just reached. At v = 0.5
        // ticks 0 to 5 are lit; at 0 the first one still is. Colour and width are left to the
        // caller.
        if ((v + 0.0001f >= 0.1f * static_cast<float>(i)) != lit)
            continue;
        vg.moveTo(cx + 27.0f * dir[i].x, cy + 27.0f * dir[i].y);
        vg.lineTo(cx + 30.0f * dir[i].x, cy + 30.0f * dir[i].y);
    }
    vg.stroke();
}

void strokeCircle(DGL::NanoVG& vg, float cx, float cy, float r, DGL::Color color, float width)
{
    vg.beginPath();
    vg.circle(cx, cy, r);
    vg.strokeColor(color);
    vg.strokeWidth(width);
    vg.stroke();
}

} // namespace

void drawStandardKnob(const PanelContext& c, int param, float cx, float cy, const char* label)
{
    DGL::NanoVG& vg = c.vg;
    const SkinPalette& p = c.palette;
    const float v = c.params[param];
    const bool highlighted = c.dragParam == param || c.hoverParam == param;
    const float valueAngle = kStartAngle + v * kSweep;

    // Scale ticks: lit ones in one path, unlit ones in another.
    if (c.draws(Piece::Steady)) {
        vg.lineCap(DGL::NanoVG::BUTT);
        vg.strokeColor(rgba(p.accent, 165));
        vg.strokeWidth(1.4f);
        strokeTicks(vg, cx, cy, v, true);
        vg.strokeColor(rgba(p.unlit, 255));
        vg.strokeWidth(1.0f);
        strokeTicks(vg, cx, cy, v, false);
    }

    if (highlighted && c.draws(Piece::KnobHalo)) {
        // Swings between 0 and 1 and drives the two rings against each other: the inner alpha
        // rises from 40 to 85 while the outer falls from 50 to 0, and both radii grow by 2.
        const float t = static_cast<float>((std::sin(6.0 * c.animClock) + 1.0) / 2.0);
        strokeCircle(vg, cx, cy, 28.0f + 2.0f * t, rgba(p.accent, static_cast<int>(45.0f * t + 40.0f)), 4.0f);
        strokeCircle(vg, cx, cy, 31.0f + 2.0f * t, rgba(p.accentHot, static_cast<int>(50.0f * (1.0f - t))), 2.0f);
    }

    if (c.draws(Piece::Steady)) {
        static constexpr KnobBody kBody{20.0f, 3.0f, 3.5f, 1.5f, 2.0f, 20.24f, 140.0f / 255.0f,
                                        22.0f, -6.0f, -7.0f, 2.0f, 1.0f, 12.1f, 0.0f};
        drawKnobBody(c, cx, cy, v, kBody, p.accent);
        // Comes after the body, which would otherwise cover the pointer.
        drawCentrePointer(c, cx, cy, 15.84f, valueAngle);
    }

    // Label and readout lie over the halo while the knob is highlighted.
    if (!c.draws(Piece::KnobText, highlighted))
        return;
    const int centreTop = DGL::NanoVG::ALIGN_CENTER | DGL::NanoVG::ALIGN_TOP;
    // A null label leaves out the name only; the readout below is still drawn.
    if (label != nullptr)
        drawText(c, c.fonts.rajdhani, 9.0f, 1.3f, centreTop,
                 rgba(highlighted ? p.accentHot : p.textMuted, 255), cx, cy - 37.0f, label);

    char readout[24];
    formatReadout(param, v, readout, sizeof(readout), c.hostTempo, c.keyTrack);
    drawText(c, c.fonts.shareMono, 9.5f, 0.0f, centreTop,
             rgba(highlighted ? p.accentHot : p.accent, 255), cx, cy + 27.0f, readout);
}

void drawKnobRows(const PanelContext& c)
{
    DGL::NanoVG& vg = c.vg;
    if (c.draws(Piece::Steady)) {
        vg.beginPath();
        vg.moveTo(42.0f, 381.0f);
        vg.lineTo(938.0f, 381.0f);
        vg.strokeColor(rgba(c.palette.border, 130));
        vg.strokeWidth(1.0f);
        vg.stroke();
    }

    // Centres and labels come from the hit table, so what is drawn is what is grabbed.
    static constexpr int kRowParams[12] = {0, 1, 2, 3, 4, 5, 6, 7, 20, 21, 8, 9};
    for (int p : kRowParams)
        if (const KnobSpot* k = knobSpot(p))
            drawStandardKnob(c, p, k->cx, k->cy, k->label);
}

} // namespace z808::ui
