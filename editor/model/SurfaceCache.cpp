#include "editor/model/SurfaceCache.hpp"

#include <cmath>
#include <cstring>

#include "editor/model/Buttons.hpp"
#include "editor/model/Knobs.hpp"

namespace z808::ui {

namespace {

constexpr DesignRect kWholeSurface{0.0f, 0.0f, 980.0f, 750.0f};

// Steady pieces that show something other than their own knob.
constexpr DesignRect kSideButtons{618.0f, 464.0f, 262.0f, 19.0f};
constexpr DesignRect kSideWord{578.0f, 467.0f, 40.0f, 14.0f};
constexpr DesignRect kSideCurve{94.0f, 135.0f, 280.0f, 22.0f};
constexpr DesignRect kFxLamp{860.0f, 467.0f, 78.0f, 14.0f};
constexpr DesignRect kDistortionLabel{740.0f, 283.0f, 186.0f, 13.0f};
constexpr DesignRect kHitMeter{518.0f, 180.0f, 16.0f, 90.0f};
constexpr DesignRect kScopePlot{42.0f, 160.0f, 442.0f, 130.0f};
constexpr DesignRect kHeldNotes{600.0f, 15.0f, 352.0f, 18.0f};  // 55 characters, right-aligned at 950
constexpr DesignRect kEngineWord{840.0f, 32.0f, 114.0f, 14.0f};  // POLY 4 or MONO, right-aligned at 950
constexpr DesignRect kKeyBed{40.0f, 620.0f, 900.0f, 92.0f};
constexpr DesignRect kGlideControl{618.0f, 598.0f, 126.0f, 24.0f};  // label, knob and readout box

DesignRect grown(double x0, double y0, double x1, double y1, float by)
{
    return DesignRect{static_cast<float>(x0) - by, static_cast<float>(y0) - by, static_cast<float>(x1 - x0) + 2 * by,
                      static_cast<float>(y1 - y0) + 2 * by};
}

// A knob with its scale, label and readout; the distortion knob takes its panel with it
// (meter, lamp and ring colours follow its value).
DesignRect knobRegion(int param)
{
    if (param == kDistortion)
        return areaRect(Area::Distortion);
    if (param == kGlide)
        return kGlideControl;
    const KnobSpot* k = knobSpot(param);
    if (k == nullptr)
        return {};
    if (k->label == nullptr)  // the punch knob: its ring reaches radius 50
        return grown(k->cx - 50.0, k->cy - 50.0, k->cx + 50.0, k->cy + 50.0, 4.0f);
    return DesignRect{k->cx - 36.0f, k->cy - 41.0f, 72.0f, 83.0f};
}

// Where a parameter shows itself: its knob, or the side-mode buttons; a parameter with
// neither place (one added later) redraws everything until it is given one.
DesignRect paramRegion(int param)
{
    if (param == kSideMode)
        return kSideButtons;
    const DesignRect r = knobRegion(param);
    return r.empty() ? kWholeSurface : r;
}

DesignRect buttonRegion(int id)
{
    for (const ButtonRect& b : kButtons)
        if (b.id == id)
            return grown(b.x0, b.y0, b.x1, b.y1, 1.5f);
    return {};
}

DesignRect sideButtonRegion(int h)
{
    if (h < 0)
        return {};
    const double x = kSideModeLeft + kSideModeColumn * h;
    return grown(x, kSideModeTop, x + 41.0, kSideModeTop + 15.0, 1.5f);
}

// A key and the glow a lit one throws over its neighbours.
DesignRect keyRegion(const KeyShown& k)
{
    return DesignRect{k.left - 4.0f, kKeyBed.y, k.right - k.left + 8.0f, kKeyBed.h};
}

} // namespace

bool drawnLive(Piece p, bool active)
{
    switch (p) {
    case Piece::Steady:
        return false;
    case Piece::KnobText:
    case Piece::HotLamp:
    case Piece::Overlay:
        return active;
    default:
        return true;
    }
}

bool DesignRect::intersects(const DesignRect& o) const
{
    return !empty() && !o.empty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
}

DesignRect DesignRect::united(const DesignRect& o) const
{
    if (empty())
        return o;
    if (o.empty())
        return *this;
    const float x0 = std::fmin(x, o.x), y0 = std::fmin(y, o.y);
    const float x1 = std::fmax(x + w, o.x + o.w), y1 = std::fmax(y + h, o.y + o.h);
    return DesignRect{x0, y0, x1 - x0, y1 - y0};
}

DesignRect areaRect(Area a)
{
    switch (a) {
    case Area::Header: return {0.0f, 0.0f, 980.0f, 88.0f};
    case Area::PresetBar: return {26.0f, 86.0f, 928.0f, 38.0f};
    case Area::Scope: return {26.0f, 130.0f, 474.0f, 172.0f};
    case Area::Punch: return {506.0f, 130.0f, 200.0f, 172.0f};
    case Area::Distortion: return {712.0f, 130.0f, 242.0f, 172.0f};
    case Area::KnobRows: return {26.0f, 296.0f, 928.0f, 168.0f};
    case Area::Fx: return {26.0f, 460.0f, 928.0f, 126.0f};
    case Area::Keyboard: return {26.0f, 594.0f, 928.0f, 118.0f};
    case Area::Footer: return {0.0f, 712.0f, 980.0f, 38.0f};
    case Area::Count: break;
    }
    return {};
}

DesignRect liveExtent(Area a, int hoverParam, int dragParam)
{
    DesignRect r;
    switch (a) {
    case Area::Header: r = {40.0f, -4.0f, 480.0f, 78.0f}; break;       // emblem, title and its glow
    case Area::Scope: r = {28.0f, 132.0f, 470.0f, 178.0f}; break;      // the scan bar runs on to 308
    case Area::Punch: r = {550.0f, 132.0f, 110.0f, 140.0f}; break;     // title and halo
    case Area::Distortion: r = {778.0f, 132.0f, 170.0f, 28.0f}; break; // title and HOT lamp
    case Area::Fx: r = {40.0f, 460.0f, 100.0f, 22.0f}; break;          // title
    case Area::Keyboard: r = {40.0f, 594.0f, 104.0f, 20.0f}; break;    // title
    default: break;
    }
    const DesignRect area = areaRect(a);
    // The GLIDE knob has no live pieces: it shows its highlight in the cached picture.
    for (int p : {hoverParam, dragParam}) {
        const KnobSpot* k = p == kGlide ? nullptr : knobSpot(p);
        if (k != nullptr && k->label != nullptr && k->cx >= area.x && k->cx <= area.x + area.w && k->cy >= area.y
            && k->cy <= area.y + area.h)
            r = r.united(knobRegion(p));
    }
    return r;
}

DesignRect overlayExtent(Overlay o)
{
    // Panel and shadow (3 right, 5 down). Their soft edges cover nothing of the pixels
    // outside, so what lies beside them shows up to their exact edge.
    switch (o) {
    case Overlay::PresetList: return {136.0f, 121.0f, 623.0f, 311.0f};
    case Overlay::Customize: return {690.0f, 88.0f, 265.0f, 421.0f};
    case Overlay::None: break;
    }
    return {};
}

DesignRect overlayInterior(Overlay o)
{
    // The panel without its soft outer edge and its rounded corners' rows.
    switch (o) {
    case Overlay::PresetList: return {136.5f, 128.0f, 619.0f, 292.0f};
    case Overlay::Customize: return {690.5f, 95.0f, 261.0f, 402.0f};
    case Overlay::None: break;
    }
    return {};
}

LiveCover liveCover(const DesignRect& live, Overlay o)
{
    const DesignRect e = overlayExtent(o);
    if (live.empty() || !live.intersects(e))
        return {};
    const DesignRect in = overlayInterior(o);
    if (live.x >= in.x && live.x + live.w <= in.x + in.w && live.y >= in.y && live.y + live.h <= in.y + in.h)
        return {Cover::Hidden, {}};
    // Where the overlay spans the pieces from top to bottom (or side to side) and leaves
    // them on one side only, the rest is one rectangle.
    const float x1 = live.x + live.w, y1 = live.y + live.h, ex1 = e.x + e.w, ey1 = e.y + e.h;
    const bool spansRows = e.y <= live.y && ey1 >= y1;
    const bool spansColumns = e.x <= live.x && ex1 >= x1;
    if (spansRows && live.x < e.x && x1 <= ex1)
        return {Cover::Clipped, {live.x, live.y, e.x - live.x, live.h}};
    if (spansRows && live.x >= e.x && x1 > ex1)
        return {Cover::Clipped, {ex1, live.y, x1 - ex1, live.h}};
    if (spansColumns && live.y < e.y && y1 <= ey1)
        return {Cover::Clipped, {live.x, live.y, live.w, e.y - live.y}};
    if (spansColumns && live.y >= e.y && y1 > ey1)
        return {Cover::Clipped, {live.x, ey1, live.w, y1 - ey1}};
    return {Cover::Under, {}};
}

PixelRect windowPixels(const DesignRect& r, const DesignMapping& m, int width, int height)
{
    if (r.empty())
        return {};
    constexpr double kMargin = 2.0;  // antialiased edges spill into the next pixel
    const double x0 = std::floor(m.offsetX + m.scale * r.x - kMargin);
    const double y0 = std::floor(m.offsetY + m.scale * r.y - kMargin);
    const double x1 = std::ceil(m.offsetX + m.scale * (r.x + r.w) + kMargin);
    const double y1 = std::ceil(m.offsetY + m.scale * (r.y + r.h) + kMargin);
    auto clampTo = [](double v, int hi) { return static_cast<int>(v < 0.0 ? 0.0 : (v > hi ? hi : v)); };
    PixelRect p;
    p.x = clampTo(x0, width);
    p.y = clampTo(y0, height);
    p.w = clampTo(x1, width) - p.x;
    p.h = clampTo(y1, height) - p.y;
    return p.empty() ? PixelRect{} : p;
}

DesignRect designRect(const PixelRect& r, const DesignMapping& m)
{
    const double g = m.scale;
    return DesignRect{static_cast<float>((r.x - m.offsetX) / g), static_cast<float>((r.y - m.offsetY) / g),
                      static_cast<float>(r.w / g), static_cast<float>(r.h / g)};
}

uint64_t textHash(const char* text, uint64_t seed)
{
    uint64_t h = seed;
    for (const char* s = text != nullptr ? text : ""; *s != '\0'; ++s) {
        h ^= static_cast<unsigned char>(*s);
        h *= 1099511628211ull;
    }
    // The end of each text counts, so "AB" + "C" and "A" + "BC" differ.
    h ^= 0xffu;
    return h * 1099511628211ull;
}

void DirtyRegions::add(const DesignRect& r)
{
    if (r.empty() || all)
        return;
    if (n < kMax)
        rects[n++] = r;
    else
        rects[kMax - 1] = rects[kMax - 1].united(r);
}

DirtyRegions CachedPicture::update(const CachedInputs& now)
{
    DirtyRegions d;
    const CachedInputs& was = last;
    if (!valid || now.width != was.width || now.height != was.height || now.skin != was.skin
        || now.resources != was.resources) {
        d.addWhole();
    } else {
        // A value that moves a mark from one place to another redraws both places.
        auto moved = [&](int before, int after, DesignRect (*region)(int)) {
            if (before != after) {
                d.add(region(before));
                d.add(region(after));
            }
        };
        auto changed = [&](bool differs, const DesignRect& r) {
            if (differs)
                d.add(r);
        };

        for (int p = 0; p < static_cast<int>(kParamCount); ++p)
            changed(now.params[p] != was.params[p], paramRegion(p));
        moved(was.hoverParam, now.hoverParam, knobRegion);
        moved(was.dragParam, now.dragParam, knobRegion);
        moved(was.hoverButton, now.hoverButton, buttonRegion);
        moved(was.hoverProfile, now.hoverProfile, sideButtonRegion);
        changed(now.sideMode != was.sideMode, kSideButtons);
        changed(now.hostTempo != was.hostTempo, paramRegion(kSideRate));
        changed(now.ducking != was.ducking, kSideWord);
        changed(now.ducking != was.ducking || now.duckVersion != was.duckVersion, kSideCurve);
        changed(now.lamp.lit != was.lamp.lit || now.lamp.word != was.lamp.word, kFxLamp);
        changed(now.distortionClean != was.distortionClean, kDistortionLabel);
        changed(now.hitSegments != was.hitSegments, kHitMeter);
        changed(now.referenceVersion != was.referenceVersion || now.staticShape != was.staticShape, kScopePlot);
        changed(now.presetBar != was.presetBar, areaRect(Area::PresetBar));
        changed(now.heldNotes != was.heldNotes, kHeldNotes);
        changed((now.params[kGlide] > 0.0f) != (was.params[kGlide] > 0.0f), kEngineWord);
        changed(now.footer != was.footer, areaRect(Area::Footer));
        changed(now.octave != was.octave, areaRect(Area::Keyboard));
        changed(now.keyTrack != was.keyTrack, buttonRegion(kButtonKeyTrack).united(paramRegion(kTune)));
        changed(now.keyHints != was.keyHints, kKeyBed);
        if (now.overlay != was.overlay || now.overlayLive != was.overlayLive || now.overlayShown != was.overlayShown) {
            d.add(overlayExtent(was.overlay));
            d.add(overlayExtent(now.overlay));
        }
        for (int i = 0; i < kKeysShown; ++i) {
            const KeyShown &a = was.keys[i], &b = now.keys[i];
            if (a.left != b.left || a.right != b.right || a.light != b.light) {
                d.add(keyRegion(a));
                d.add(keyRegion(b));
            }
        }
    }
    last = now;
    valid = true;
    return d;
}

DrawSettings parseDrawSettings(const char* text)
{
    DrawSettings s;
    if (text == nullptr)
        return s;
    const char* p = text;
    while (*p != '\0') {
        const char* end = std::strchr(p, ',');
        const size_t n = end != nullptr ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n == 4 && std::strncmp(p, "live", 4) == 0)
            s.cached = false;
        else if (n == 5 && std::strncmp(p, "still", 5) == 0)
            s.stillClock = true;
        p += n;
        if (*p == ',')
            ++p;
    }
    return s;
}

} // namespace z808::ui
