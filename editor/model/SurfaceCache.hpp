#pragma once
// The control surface in two layers. What stays the same from one frame to the next is
// drawn once into a cached picture; each frame puts that picture on screen and then
// draws only the pieces that move with the clock or the engine's output. This file
// says which pieces those are, what the cached picture is drawn from, and which parts
// of it must be drawn again when any of that changes. It needs no window.
//
// A new control that only changes on events (a knob, a button, a text) needs no live
// drawing: its panel draws it as a steady piece, and whatever it is drawn from goes
// into CachedInputs with the region it shows in (see update() in the .cpp). A new
// parameter redraws the whole picture when it changes until paramRegion() knows where
// it shows (a knob in the knob table has its place already); a readout that shows more
// than its parameter (a tempo from the host, say) adds that to CachedInputs with its
// knob's region; a new line in an overlay adds what it shows to the overlay's hash.
// Anything that moves with the clock is a live piece.
#include <cstddef>
#include <cstdint>

#include "editor/model/DesignSpace.hpp"
#include "editor/model/Keyboard.hpp"
#include "editor/model/PanelLogic.hpp"
#include "engine/Params.hpp"

namespace z808::ui {

// Which pieces a drawing pass paints: the cached picture's, the live ones, or all of
// them in frame order (the whole frame drawn live, as a check of the split).
enum class Layer { Cached, Live, All };

// The pieces that are drawn live on every frame; Steady is everything else.
enum class Piece {
    Steady,
    Emblem,       // pulses and flickers
    HeaderTitle,  // its glow breathes and it flickers; "BY TELVORAN" sits in the glow
    ModuleTitle,  // the pulsing ghost copies and the title drawn over them
    KnobHalo,     // pulses while its knob is highlighted
    KnobText,     // label and readout: drawn over the halo while highlighted
    HotLamp,      // pulses while the distortion is hot
    ScopeSignal,  // the engine's output: LED, readout, trace, scan bar and the texts over them
    Overlay,      // the preset list and the customize panel: live while a live piece lies
                  // partly under one in a way a rectangle cannot clip (see liveCover)
};

// Whether a piece is drawn live. `active` is the piece's condition where it has one:
// the knob is highlighted (KnobText), the distortion is hot (HotLamp), a live piece lies
// partly under the overlay (Overlay).
bool drawnLive(Piece p, bool active = true);

inline bool paints(Layer layer, Piece p, bool active = true)
{
    return layer == Layer::All || (layer == Layer::Live) == drawnLive(p, active);
}

// A rectangle in design space.
struct DesignRect {
    float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;

    bool empty() const { return !(w > 0.0f && h > 0.0f); }
    bool intersects(const DesignRect& o) const;
    DesignRect united(const DesignRect& o) const;
};

// A rectangle of window pixels, x and y from the top left.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;

    bool empty() const { return w <= 0 || h <= 0; }
};

// The areas of the surface (the layout of the header and module panels), each with a
// rectangle that holds everything its steady pieces draw.
enum class Area { Header, PresetBar, Scope, Punch, Distortion, KnobRows, Fx, Keyboard, Footer, Count };
DesignRect areaRect(Area a);

// The live pieces of an area can reach this far this frame; empty where it has none. A
// standard knob's halo and texts are live only while it is highlighted (hovered or
// dragged).
DesignRect liveExtent(Area a, int hoverParam, int dragParam);

// The overlays drawn over the surface, one at a time.
enum class Overlay { None, PresetList, Customize };
// All that an overlay covers (its shadow and soft edges included), and the part it
// covers opaquely.
DesignRect overlayExtent(Overlay o);
DesignRect overlayInterior(Overlay o);

// How an open overlay meets an area's live pieces: clear of it, hidden under it, partly
// under it with the rest in one rectangle they are drawn clipped to, or partly under it
// otherwise (the overlay is then drawn live, over them).
enum class Cover { Clear, Hidden, Clipped, Under };
struct LiveCover {
    Cover cover = Cover::Clear;
    DesignRect visible;  // Clipped: where the pieces still show
};
LiveCover liveCover(const DesignRect& live, Overlay o);

// The window pixels a design rectangle covers, with a margin for antialiased edges,
// within a window of width x height.
PixelRect windowPixels(const DesignRect& r, const DesignMapping& m, int width, int height);
// The design rectangle that window pixels show.
DesignRect designRect(const PixelRect& r, const DesignMapping& m);

// One key of the on-screen keyboard as drawn: its span and its light.
struct KeyShown {
    float left = 0.0f, right = 0.0f;
    float light = 0.0f;
};

inline constexpr int kKeysShown = KeyboardModel::kWhiteKeys + KeyboardModel::kBlackKeys;

// Everything the cached picture is drawn from. Text is kept as a hash of what is shown.
struct CachedInputs {
    int width = 0, height = 0;  // window pixels
    int skin = 0;
    unsigned resources = 0;     // fonts, logo and the top-level decision, as bits
    float params[kParamCount] = {};
    int hoverParam = -1, dragParam = -1, hoverButton = -1, hoverProfile = -1;
    // Shown from the parameters elsewhere than on their knobs.
    int sideMode = 0;           // selected side-mode button
    bool ducking = false;       // SIDE lit, the SIDE curve in the hot colour
    double hostTempo = 0.0;     // RATE's readout while the host drives the tempo
    FxLamp lamp{false, LampWord::Bypass};
    bool distortionClean = false;
    int hitSegments = 0;        // lit segments of the HIT meter, which follows the engine
    // The scope's steady curves, counted up whenever they are worked out again.
    uint32_t referenceVersion = 0, duckVersion = 0;
    bool staticShape = true;
    uint64_t presetBar = 0;     // names, position and the DEL dimming
    uint64_t heldNotes = 0;     // the header's note names
    uint64_t footer = 0;        // hint and status texts
    int octave = 0;
    bool keyHints = true;
    bool keyTrack = false;      // the KEY switch and TUNE's readout
    KeyShown keys[kKeysShown] = {};  // white keys, then black keys
    Overlay overlay = Overlay::None;  // the one open, in the picture unless overlayLive
    bool overlayLive = false;
    uint64_t overlayShown = 0;        // its rows, hover marks and switches
};

// FNV-1a of a text, for CachedInputs; `seed` chains several texts.
uint64_t textHash(const char* text, uint64_t seed = 14695981039346656037ull);

// The parts of the cached picture to draw again: all of it, or a few rectangles.
class DirtyRegions {
public:
    static constexpr int kMax = 16;

    bool whole() const { return all; }
    bool empty() const { return !all && n == 0; }
    int count() const { return n; }
    const DesignRect& operator[](int i) const { return rects[i]; }

    void addWhole() { all = true; }
    // Past kMax rectangles the last one grows to take in the rest.
    void add(const DesignRect& r);

private:
    bool all = false;
    int n = 0;
    DesignRect rects[kMax];
};

class CachedPicture {
public:
    // What must be drawn again for the picture to show `now` (all of it the first time
    // and after invalidate()); `now` is what it shows from then on.
    DirtyRegions update(const CachedInputs& now);
    // The picture was lost (the window's buffers were made again).
    void invalidate() { valid = false; }

private:
    CachedInputs last;
    bool valid = false;
};

// Debug switches read from ZUNDRA808_DRAW, a comma-separated list: "live" draws every
// frame whole without the cached picture; "still" holds the animation clock at 0.
struct DrawSettings {
    bool cached = true;
    bool stillClock = false;
};
DrawSettings parseDrawSettings(const char* text);

} // namespace z808::ui
