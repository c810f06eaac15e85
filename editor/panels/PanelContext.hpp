#pragma once
// What every panel's drawing reads: the NanoVG context, the palette, the editor's
// parameter copy and the interaction state. Panels keep no state of their own.
#include "NanoVG.hpp"
#include "editor/model/Palette.hpp"
#include "editor/model/SurfaceCache.hpp"

namespace z808::ui {

// NanoVG font handles; -1 = not registered, drawn in the framework's face instead.
struct FontSet {
    int glitch = -1;
    int rubik = -1;
    int chakra = -1;
    int shareMono = -1;
    int rajdhani = -1;
    int rajdhaniRegular = -1;
};

struct PanelContext {
    DGL::NanoVG& vg;
    const SkinPalette& palette;
    const float* params;       // paramCache: every parameter, 0..1
    double animClock;          // seconds
    const FontSet& fonts;
    int dragParam;             // -1 when no knob is dragged
    int hoverParam;            // -1 when no knob is hovered
    int hoverButton;           // button id of the dispatch table, -1 for none
    int hoverProfile;          // side-mode button under the pointer, -1 for none
    bool cleanSignal;
    float transientMeter;      // engine's punch meter, 0 without an engine
    const bool* heldNotes;     // 128 entries: notes held from the computer keyboard or mouse
    Layer layer;               // the pieces this pass draws
    bool overlayLive;          // an open overlay is drawn live this frame (Piece::Overlay)
    double hostTempo;          // BPM while the host drives the pump, else 0
    bool keyTrack;             // KEY: notes at concert pitch, TUNE shows "KEY"

    // Whether this pass draws a piece (SurfaceCache.hpp says which pieces are live).
    bool draws(Piece p, bool active = true) const { return paints(layer, p, active); }
};

// A palette role with an alpha of 0..255.
inline DGL::Color rgba(Rgb c, int alpha)
{
    // DGL takes the alpha of an integer colour as 0..1.
    return DGL::Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f,
                      (alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha)) / 255.0f);
}

// A palette role with an alpha of 0..1.
inline DGL::Color rgbaf(Rgb c, float alpha)
{
    return DGL::Color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, alpha < 0.0f ? 0.0f : (alpha > 1.0f ? 1.0f : alpha));
}

// Selects a face by handle, falling back to the framework's DejaVu Sans.
void useFace(DGL::NanoVG& vg, int handle);

// The shared module-panel look: gradient body and a one-pixel frame.
void drawModulePanel(const PanelContext& c, float x, float y, float w, float h, float r = 8.0f);

// Text helpers: face, size, spacing, alignment and colour in one call; spacing reset after.
void drawText(const PanelContext& c, int face, float size, float spacing, int align, DGL::Color color,
              float x, float y, const char* text);

// A module title with its two pulsing ghost copies; (x, y) places the title itself.
void drawPulsingTitle(const PanelContext& c, int face, float size, float spacing, int align, float pulse,
                      float x, float y, const char* text);

// A 14-segment column meter (HIT, HEAT) at x with segments of the given width; the top
// segments past 10 glow in the warning colour.
void drawSegmentMeter(const PanelContext& c, float x, float segmentWidth, float level);

// The sizes of a knob's body; the standard knob and the two large ones differ only here.
struct KnobBody {
    float arcRadius, trackWidth, valueWidth;
    float shadowDx, shadowDy, shadowRadius, shadowAlpha;  // alpha 0..1
    float bodyRadius, gradientDx, gradientDy, gradientInner, rimWidth;
    float capRadius, capRimWidth;                          // no cap rim when 0
};

// Track and value arcs (round caps, left set to butt), drop shadow, shaded body and cap
// of a knob at (cx, cy) for value v, the value arc in valueColour.
void drawKnobBody(const PanelContext& c, float cx, float cy, float v, const KnobBody& k, Rgb valueColour);

// A pointer from the knob's centre out to `length` at `angle`, 2 wide with round caps.
void drawCentrePointer(const PanelContext& c, float cx, float cy, float length, float angle);

} // namespace z808::ui
