/*
 * Paints the keyboard module: its panel and title, a row of controls (range, glide, key tracking,
 * octave) and the keys below. drawKeyboardPanel is the entry and fixes the stacking order: panel,
 * controls, key bed, white keys, then the black keys that overlap them. Key positions, light
 * levels and hints come from the KeyboardModel, while control values, hover state and colours come
 * from the PanelContext. Nothing here changes the model. The helpers share one NanoVG state, so
 * colours, widths and the current path carry over from one to the next.
 */
#include "editor/panels/Panels.hpp"

#include <cmath>
#include <cstdio>

#include "editor/model/Buttons.hpp"
#include "editor/model/Knobs.hpp"
#include "editor/model/PanelLogic.hpp"

namespace z808::ui {

namespace {

using V = DGL::NanoVG;

constexpr int kLeftTop = V::ALIGN_LEFT | V::ALIGN_TOP;
constexpr int kCentreMiddle = V::ALIGN_CENTER | V::ALIGN_MIDDLE;
constexpr int kCentreTop = V::ALIGN_CENTER | V::ALIGN_TOP;
constexpr int kCentreBottom = V::ALIGN_CENTER | V::ALIGN_BOTTOM;

// The outlines follow these model values, but several details further down use plain numbers, such
// as the edge lines from 629 to 703 and the bevel at 672.48. Moving the keys in the model means
// adjusting those as well.
constexpr float kTop = KeyboardModel::kKeysTop;
constexpr float kWhiteBottom = KeyboardModel::kKeysBottom;
constexpr float kBlackBottom = KeyboardModel::kBlackBottom;

// Light level of a key, 0..1.
float lightOf(const KeyboardModel& k, int note)
{
    // The clamp matters to the callers: they turn the level into alphas and colour steps, and a
    // level above 1 would push components out of 0..255.
    const float l = k.keyLight(note);
    return l < 0.0f ? 0.0f : (l > 1.0f ? 1.0f : l);
}

// A colour component that moves from its unlit value by a truncated step.
int shade(int base, int range, float light)
{
    // The cast drops the fraction towards zero, whichever way the component moves. At light 0.5,
    // shade(240, -44) gives 240 - 22 = 218 and shade(248, 7) gives 248 + 3 = 251.
    return base + static_cast<int>(range * light);
}

// A fixed colour with an alpha of 0..255 (DGL takes the alpha of an integer colour as 0..1).
DGL::Color opaque(int r, int g, int b, int alpha = 255)
{
    return DGL::Color(r, g, b, alpha / 255.0f);
}

void line(V& vg, float x0, float y0, float x1, float y1, DGL::Color colour, float width)
{
    // Starting a new path discards one still being collected, so this must not be called in the
    // middle of a batched outline. The colour and width stay set afterwards.
    vg.beginPath();
    vg.moveTo(x0, y0);
    vg.lineTo(x1, y1);
    vg.strokeColor(colour);
    vg.strokeWidth(width);
    vg.stroke();
}

void drawRange(const PanelContext& c, const KeyboardModel& k)
{
    char range[40];
    k.rangeText(range, sizeof(range));
    // Face -1 makes drawText fall back to the built-in DejaVu Sans instead of one of the loaded
    // fonts.
    drawText(c, -1, 7.5f, 1.1f, kLeftTop, rgba(c.palette.textMuted, 255), 184.0f, 604.0f, range);
}

void drawOctaveButton(const PanelContext& c, float x, const char* glyph, bool hovered)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    vg.beginPath();
    vg.roundedRect(x, 601.0f, 32.0f, 18.0f, 4.0f);
    vg.fillColor(hovered ? rgbaf(p.buttonAccent, 0.14f) : rgbaf(p.buttonFace, 0.95f));
    vg.fill();
    vg.beginPath();
    // Drawn half a unit inside the fill, so the one-unit stroke lies within the button's edges.
    vg.roundedRect(x + 0.5f, 601.5f, 31.0f, 17.0f, 4.0f);
    vg.strokeColor(hovered ? rgbaf(p.buttonAccent, 1.0f) : rgbaf(p.frame, 1.0f));
    vg.strokeWidth(1.0f);
    vg.stroke();
    drawText(c, c.fonts.rajdhani, 12.0f, 1.0f, kCentreMiddle,
             hovered ? rgbaf(p.buttonAccent, 0.92f) : rgbaf(p.buttonText, 0.92f), x + 16.0f, 610.0f, glyph);
}

void drawOctaveSelector(const PanelContext& c, const KeyboardModel& k)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;

    drawText(c, -1, 7.0f, 0.0f, V::ALIGN_RIGHT | V::ALIGN_MIDDLE, rgba(p.textMuted, 255), 802.0f, 610.0f, "OCT");
    // The row is spaced by hand: the minus button spans 812 to 844, the box 848 to 902 and the
    // plus button 906 to 938, with 4 between neighbours.
    drawOctaveButton(c, 812.0f, "-", c.hoverButton == kButtonOctaveDown);
    drawOctaveButton(c, 906.0f, "+", c.hoverButton == kButtonOctaveUp);

    vg.beginPath();
    vg.roundedRect(848.0f, 601.0f, 54.0f, 18.0f, 4.0f);
    vg.fillColor(rgba(p.fieldBackground, 255));
    vg.fill();
    vg.beginPath();
    vg.roundedRect(848.5f, 601.5f, 53.0f, 17.0f, 4.0f);
    vg.strokeColor(rgba(p.frame, 255));
    vg.strokeWidth(1.0f);
    vg.stroke();

    char box[8];
    k.octaveText(box, sizeof(box));
    drawText(c, -1, 9.5f, 0.0f, kCentreMiddle, rgba(p.accentHot, 255), 875.0f, 610.0f, box);
}

// GLIDE: a small knob between its label and a readout box like the octave's; no halo,
// it lights up in the button colours while hovered or dragged.
void drawGlide(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const KnobSpot* k = knobSpot(kGlide);
    const float v = c.params[kGlide];
    // A drag counts as well as a hover, so the knob stays lit when the pointer leaves it while the
    // value is being dragged.
    const bool lit = c.hoverParam == kGlide || c.dragParam == kGlide;
    // Angles grow clockwise on screen from the lower left. The sweep is three quarters of a turn,
    // so a value of 0.5 gives 0.75 pi + 0.75 pi = 1.5 pi, which points straight up.
    constexpr float kStart = 0.75f * 3.14159265f, kSweep = 1.5f * 3.14159265f;

    drawText(c, -1, 7.0f, 0.0f, V::ALIGN_RIGHT | V::ALIGN_MIDDLE, rgba(lit ? p.accentHot : p.textMuted, 255),
             k->cx - k->radius - 4.0f, k->cy, k->label);

    vg.beginPath();
    vg.circle(k->cx, k->cy, k->radius - 0.5f);
    vg.fillColor(lit ? rgbaf(p.buttonAccent, 0.14f) : rgbaf(p.buttonFace, 0.95f));
    vg.fill();
    // Filling does not clear the path, so this stroke outlines the same circle without building it
    // again.
    vg.strokeColor(lit ? rgbaf(p.buttonAccent, 1.0f) : rgbaf(p.frame, 1.0f));
    vg.strokeWidth(1.0f);
    vg.stroke();
    // At zero there is no arc to show, and the plain ring drawn above is left as it is.
    if (v > 0.0f) {
        vg.beginPath();
        vg.arc(k->cx, k->cy, k->radius - 0.5f, kStart, kStart + v * kSweep, V::CW);
        vg.strokeColor(rgba(p.accent, 255));
        vg.strokeWidth(1.6f);
        vg.stroke();
    }
    // Uses the same formula as the arc's end, so the pointer meets the end of the lit arc.
    const float a = kStart + v * kSweep;
    line(vg, k->cx, k->cy, k->cx + 6.0f * std::cos(a), k->cy + 6.0f * std::sin(a),
         lit ? rgbaf(p.buttonAccent, 0.92f) : rgbaf(p.buttonText, 0.92f), 1.4f);

    // The box is placed from the knob's right edge, so it follows the knob if its spot moves. Its
    // vertical position is fixed to the row of the octave controls.
    const float box = k->cx + k->radius + 7.0f;
    vg.beginPath();
    vg.roundedRect(box, 601.0f, 60.0f, 18.0f, 4.0f);
    vg.fillColor(rgba(p.fieldBackground, 255));
    vg.fill();
    vg.beginPath();
    vg.roundedRect(box + 0.5f, 601.5f, 59.0f, 17.0f, 4.0f);
    vg.strokeColor(rgba(p.frame, 255));
    vg.strokeWidth(1.0f);
    vg.stroke();
    char readout[24];
    formatReadout(kGlide, v, readout, sizeof(readout));
    drawText(c, -1, 9.5f, 0.0f, kCentreMiddle, rgba(p.accentHot, 255), box + 30.0f, 610.0f, readout);
}

// KEY beside GLIDE: a switch in the octave buttons' shape, lit while on.
void drawKeyTrack(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    const bool on = c.keyTrack;
    const bool hovered = c.hoverButton == kButtonKeyTrack;
    vg.beginPath();
    vg.roundedRect(748.0f, 601.0f, 32.0f, 18.0f, 4.0f);
    // Being on wins over hovering for the fill and the text, so pointing at an active switch does
    // not make it look off. The frame below lights up for either state.
    vg.fillColor(on ? rgbaf(p.accent, 0.35f) : hovered ? rgbaf(p.buttonAccent, 0.14f) : rgbaf(p.buttonFace, 0.95f));
    vg.fill();
    vg.beginPath();
    vg.roundedRect(748.5f, 601.5f, 31.0f, 17.0f, 4.0f);
    vg.strokeColor(hovered || on ? rgbaf(p.buttonAccent, 1.0f) : rgbaf(p.frame, 1.0f));
    vg.strokeWidth(1.0f);
    vg.stroke();
    drawText(c, c.fonts.rajdhani, 10.0f, 1.0f, kCentreMiddle,
             on ? rgba(p.accentHot, 255) : hovered ? rgbaf(p.buttonAccent, 0.92f) : rgbaf(p.buttonText, 0.92f),
             764.0f, 610.0f, "KEY");
}

void drawKeyBed(const PanelContext& c)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;
    vg.beginPath();
    // The bed reaches from 624 to 708. It is painted before the keys and shows wherever they leave
    // it uncovered.
    vg.roundedRect(42.0f, 624.0f, 896.0f, 84.0f, 4.0f);
    vg.fillColor(opaque(0, 0, 0));
    vg.fill();

    vg.beginPath();
    vg.rect(44.0f, 622.0f, 892.0f, 5.0f);
    vg.fillPaint(vg.linearGradient(0.0f, 622.0f, 0.0f, 627.0f, opaque(22, 42, 18), rgbaf(p.accent, 0.55f)));
    vg.fill();
    // Centred on 626.5 with width 1, the line covers 626 to 627, the lowest row of the gradient
    // strip above it.
    line(vg, 44.0f, 626.5f, 936.0f, 626.5f, rgba(p.accent, 190), 1.0f);
}

// White key: square top, rounded lower corners.
void whiteOutline(V& vg, float x0, float x1, bool newPath = true)
{
    // With newPath false the outline is added to the path already open, which lets a caller gather
    // many keys and paint them with one call. That caller must have begun the path itself.
    if (newPath)
        vg.beginPath();
    vg.moveTo(x0, kTop);
    vg.lineTo(x1, kTop);
    vg.lineTo(x1, kWhiteBottom - 2.8f);
    vg.quadTo(x1, kWhiteBottom, x1 - 2.8f, kWhiteBottom);
    vg.lineTo(x0 + 2.8f, kWhiteBottom);
    vg.quadTo(x0, kWhiteBottom, x0, kWhiteBottom - 2.8f);
    vg.closePath();
}

// Keys are drawn in passes, one path per look, so the whole keyboard costs a few dozen
// draw calls rather than several per key; lit keys get their own fills.
void drawWhiteKeys(const PanelContext& c, const KeyboardModel& k, bool keyHints)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;

    // The halo comes first because its stroke straddles the outline: the bodies painted afterwards
    // cover the inner half, leaving about 2 units of glow outside the key.
    for (const KeyRect& key : k.whiteKeys()) {
        const float light = lightOf(k, key.note);
        if (light > 0.01f) {
            whiteOutline(vg, key.left, key.right);
            vg.strokeColor(rgba(p.accent, static_cast<int>(120.0f * light)));
            vg.strokeWidth(4.0f);
            vg.stroke();
        }
    }

    // Ivory when unlit, lime when fully lit.
    auto body = [&](float light) {
        const DGL::Color top = opaque(shade(240, -44, light), shade(248, 7, light), shade(229, -133, light));
        const DGL::Color bottom = opaque(shade(194, -128, light), shade(207, -67, light), shade(181, -173, light));
        return vg.linearGradient(0.0f, kTop, 0.0f, kWhiteBottom, top, bottom);
    };
    vg.beginPath();
    int unlit = 0;
    for (const KeyRect& key : k.whiteKeys()) {
        // The same 0.01 limit is used in the loop for lit keys below, so a key lands in exactly
        // one of the two fills. Changing it in one place would leave some keys unfilled or filled
        // twice.
        if (lightOf(k, key.note) > 0.01f)
            continue;
        whiteOutline(vg, key.left, key.right, false);
        ++unlit;
    }
    // With every key lit the path is empty, and filling it could paint leftovers of an earlier
    // fill; drawSegmentMeter guards against the same thing.
    if (unlit > 0) {
        vg.fillPaint(body(0.0f));
        vg.fill();
    }
    for (const KeyRect& key : k.whiteKeys()) {
        const float light = lightOf(k, key.note);
        if (light <= 0.01f)
            continue;
        whiteOutline(vg, key.left, key.right);
        vg.fillPaint(body(light));
        vg.fill();
    }

    // Outlines follow all the fills, since a neighbour filled later would otherwise cover part of
    // a line shared by two keys.
    vg.beginPath();
    for (const KeyRect& key : k.whiteKeys())
        whiteOutline(vg, key.left, key.right, false);
    vg.strokeColor(opaque(14, 22, 13, 235));
    vg.strokeWidth(0.9f);
    vg.stroke();

    // The shadow the key bed's edge casts on the top of each key, and each key's lit edge.
    vg.beginPath();
    for (const KeyRect& key : k.whiteKeys())
        vg.rect(key.left + 0.6f, kTop + 0.6f, key.right - key.left - 1.2f, 10.0f);
    vg.fillPaint(vg.linearGradient(0.0f, kTop, 0.0f, kTop + 10.0f, DGL::Color(0.0f, 0.0f, 0.0f, 0.2f),
                                   DGL::Color(0.0f, 0.0f, 0.0f, 0.0f)));
    vg.fill();
    vg.beginPath();
    for (const KeyRect& key : k.whiteKeys()) {
        // Each moveTo starts a separate piece, so one stroke draws all the edges without joining
        // one key to the next.
        vg.moveTo(key.left + 0.6f, 629.0f);
        vg.lineTo(key.left + 0.6f, 703.0f);
    }
    vg.strokeColor(opaque(255, 255, 255, 35));
    vg.strokeWidth(0.7f);
    vg.stroke();

    for (const KeyRect& key : k.whiteKeys()) {
        const float light = lightOf(k, key.note);
        if (light > 0.01f) {
            // A small bar near the foot of a lit key. Its alpha is the light level itself, so it
            // fades along with the key.
            vg.beginPath();
            vg.roundedRect(key.left + 4.0f, 699.0f, key.right - key.left - 8.0f, 3.5f, 1.5f);
            vg.fillColor(rgbaf(p.accent, light));
            vg.fill();
        }
        const float centre = key.centre();
        // Only notes divisible by 12 are labelled, one per octave. The number counts from -1: note
        // 60 gets 60 / 12 - 1 = 4.
        if (key.note % 12 == 0) {
            char label[8];
            std::snprintf(label, sizeof(label), "%s%d", noteName(key.note), key.note / 12 - 1);
            // Text turns darker once the key is more than half lit, to stay readable on the
            // brighter body. The hint below switches at the same level.
            drawText(c, -1, 7.0f, 0.0f, kCentreTop, light > 0.5f ? opaque(30, 42, 23, 210) : opaque(98, 112, 90, 210),
                     centre, 639.0f, label);
        }
        if (keyHints) {
            // A key without a hint yields null and is left blank, even while hints are switched
            // on.
            if (const char* hint = k.hintFor(key.note))
                drawText(c, -1, 7.5f, 0.0f, kCentreBottom, light > 0.5f ? opaque(10, 24, 5) : opaque(78, 94, 72),
                         centre, 702.0f, hint);
        }
    }
}

// Black key: a trapezoid wider at the bottom; dy moves it down for its shadow.
void blackOutline(V& vg, float c, float w, float dy, bool newPath = true)
{
    // Here c is the key's centre and w its full width at the bottom. The top edge spans 0.86 of
    // that, so a key 10 wide is 8.6 wide at the top.
    const float top = kTop + dy;
    const float bottom = kBlackBottom + dy;
    if (newPath)
        vg.beginPath();
    vg.moveTo(c - 0.43f * w, top);
    vg.lineTo(c + 0.43f * w, top);
    vg.lineTo(c + 0.5f * w, bottom - 2.2f);
    vg.quadTo(c + 0.5f * w, bottom, c + 0.5f * w - 2.2f, bottom);
    vg.lineTo(c - 0.5f * w + 2.2f, bottom);
    vg.quadTo(c - 0.5f * w, bottom, c - 0.5f * w, bottom - 2.2f);
    vg.closePath();
}

void drawBlackKeys(const PanelContext& c, const KeyboardModel& k, bool keyHints)
{
    V& vg = c.vg;
    const SkinPalette& p = c.palette;

    // Shadows of all black keys go down first, one unit wider than the keys and 2.5 lower, so that
    // the bodies leave only a rim showing to the right, left and below.
    vg.beginPath();
    for (const KeyRect& key : k.blackKeys())
        blackOutline(vg, key.centre(), key.width() + 1.0f, 2.5f, false);
    vg.fillColor(opaque(0, 0, 0, 150));
    vg.fill();

    for (const KeyRect& key : k.blackKeys()) {
        const float light = lightOf(k, key.note);
        if (light > 0.01f) {
            // As with the white keys, the later body hides the inner half of this stroke, so it
            // has to stay ahead of the fills.
            blackOutline(vg, key.centre(), key.width(), 0.0f);
            vg.strokeColor(rgba(p.accent, static_cast<int>(100.0f * light)));
            vg.strokeWidth(3.5f);
            vg.stroke();
        }
    }

    // The top runs from (28, 40, 28) to (196, 255, 96), the same lit colour as a white key's top,
    // and the bottom from (4, 7, 4) to (52, 108, 0). The last blue step uses up its whole base,
    // which is why the light must not exceed 1.
    auto body = [&](float light) {
        const DGL::Color top = opaque(shade(28, 168, light), shade(40, 215, light), shade(28, 68, light));
        const DGL::Color bottom = opaque(shade(4, 48, light), shade(7, 101, light), shade(4, -4, light));
        return vg.linearGradient(0.0f, kTop, 0.0f, kBlackBottom, top, bottom);
    };
    vg.beginPath();
    int unlit = 0;
    for (const KeyRect& key : k.blackKeys()) {
        if (lightOf(k, key.note) > 0.01f)
            continue;
        blackOutline(vg, key.centre(), key.width(), 0.0f, false);
        ++unlit;
    }
    // Skips the shared fill when no resting key was collected, for the reason given for the white
    // keys.
    if (unlit > 0) {
        vg.fillPaint(body(0.0f));
        vg.fill();
    }
    for (const KeyRect& key : k.blackKeys()) {
        const float light = lightOf(k, key.note);
        if (light <= 0.01f)
            continue;
        blackOutline(vg, key.centre(), key.width(), 0.0f);
        vg.fillPaint(body(light));
        vg.fill();
    }

    vg.beginPath();
    for (const KeyRect& key : k.blackKeys())
        blackOutline(vg, key.centre(), key.width(), 0.0f, false);
    vg.strokeColor(opaque(2, 4, 2));
    vg.strokeWidth(1.0f);
    vg.stroke();

    // Top edges: dim accent on resting keys, hot on lit ones; then the lower bevel.
    for (int hot = 0; hot < 2; ++hot) {
        vg.beginPath();
        for (const KeyRect& key : k.blackKeys()) {
            // The limit is 0.5 here, not the 0.01 of the bodies: a key fading at 0.3 still has a
            // lit body but already the dim top edge. The comparison sends each key to one of the
            // two passes.
            if ((lightOf(k, key.note) > 0.5f) != (hot == 1))
                continue;
            const float cx = key.centre(), w = key.width();
            vg.moveTo(cx - 0.43f * w + 2.0f, 628.2f);
            vg.lineTo(cx + 0.43f * w - 2.0f, 628.2f);
        }
        vg.strokeColor(hot ? rgba(p.accentHot, 220) : rgba(p.accent, 65));
        vg.strokeWidth(1.0f);
        vg.stroke();
    }
    vg.beginPath();
    for (const KeyRect& key : k.blackKeys()) {
        const float cx = key.centre(), w = key.width();
        // The bevel lies near the foot, where the key is wider, so it spans 0.48 of the width to
        // either side against 0.43 at the top edge.
        vg.moveTo(cx - 0.48f * w, 672.48f);
        vg.lineTo(cx + 0.48f * w, 672.48f);
    }
    vg.strokeColor(opaque(0, 0, 0, 150));
    vg.strokeWidth(1.0f);
    vg.stroke();

    // Light bars and hints come last, so no body, outline or bevel can cover them.
    for (const KeyRect& key : k.blackKeys()) {
        const float light = lightOf(k, key.note);
        const float cx = key.centre(), w = key.width();
        if (light > 0.01f)
            line(vg, cx - 0.45f * w, 673.98f, cx + 0.45f * w, 673.98f, rgba(p.accent, static_cast<int>(200.0f * light)),
                 1.5f);
        if (keyHints) {
            if (const char* hint = k.hintFor(key.note))
                drawText(c, -1, 6.5f, 0.0f, kCentreBottom, light > 0.5f ? opaque(10, 22, 5) : opaque(136, 158, 120, 235),
                         cx, 671.98f, hint);
        }
    }
}

} // namespace

void drawKeyboardPanel(const PanelContext& c, const KeyboardModel& k, bool keyHints)
{
    V& vg = c.vg;
    if (c.draws(Piece::Steady))
        drawModulePanel(c, 28.0f, 596.0f, 924.0f, 114.0f);
    if (c.draws(Piece::ModuleTitle))
        drawPulsingTitle(c, c.fonts.shareMono, 13.0f, 1.4f, kLeftTop, titlePulse(c.animClock), 44.0f, 597.0f,
                         "KEYBOARD");
    // The title is the only animated piece, so a call that draws nothing steady ends here. Key
    // lights and hover colours belong to the steady piece and change on screen only when that is
    // drawn again.
    if (!c.draws(Piece::Steady))
        return;
    drawRange(c, k);
    drawGlide(c);
    drawKeyTrack(c);
    drawOctaveSelector(c, k);

    // The cap style is shared state, and the key lines rely on flat ends to stop exactly at their
    // coordinates. Round caps would let them run past the keys.
    vg.lineCap(V::BUTT);
    drawKeyBed(c);
    drawWhiteKeys(c, k, keyHints);
    drawBlackKeys(c, k, keyHints);

    // Painted after the keys, this strip covers the last two units of the bed, 706 to 708, and
    // whatever key edges reach into them.
    vg.beginPath();
    vg.roundedRect(44.0f, 706.0f, 892.0f, 2.0f, 1.0f);
    vg.fillColor(opaque(4, 7, 4));
    vg.fill();
}

} // namespace z808::ui
