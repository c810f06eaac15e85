/*
 * Joins the parts of the editor: host and input callbacks change a little shared state and ask for
 * a repaint, and onNanoDisplay turns that state into pixels. Values edited here go into paramCache
 * and out through sendParameter or sendIfChanged, while values the host reports come in through
 * parameterChanged. The first frame runs restoreStates, and statesRestored then switches the host
 * callbacks from merely noting values to acting on them. A change that bends the curves must call
 * markDirty, since they are worked out at the next frame and not on the spot. Drawing goes either
 * straight to the window, or through the offscreen picture with the moving pieces laid over it.
 */
#include "editor/UI808.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/Resources.hpp"
#include "editor/model/Buttons.hpp"
#include "editor/model/PanelLogic.hpp"
#include "editor/platform/NativeWindow.hpp"
#include "DistrhoPluginUtils.hpp"
#include "plugin/Plugin808.hpp"
#include "presets/FactoryBank.hpp"

// The framework's own font data and NanoVG's fallback call, which DGL does not wrap.
#include "src/Resources.hpp"
extern "C" int nvgAddFallbackFontId(NVGcontext* ctx, int baseFont, int fallbackFont);

START_NAMESPACE_DISTRHO

namespace {

constexpr uint kLeftButton = 1;

float clamp01(float v)
{
    return z808::clampParam(v);
}

} // namespace

UI808::UI808()
    : UI(980, 750, false),
      palette(z808::ui::kSkins[0]),
      drawSettings(z808::ui::parseDrawSettings(std::getenv("ZUNDRA808_DRAW")))
{
    // NaN stands for "nothing sent yet". sendIfChanged asks std::isnan about it, so before the
    // first send of a parameter the engine's own value alone decides whether a send is needed.
    std::fill(std::begin(lastSent), std::end(lastSent), std::nanf(""));
    loadSharedResources();
    // The smallest window is half the design size in both directions (980 / 2 and 750 / 2). The
    // proportions are left free and nothing is scaled by the framework, because mapping() fits the
    // design into whatever size the window has.
    setGeometryConstraints(490, 375, false, false);

    renderReferenceShape();
    customize.readSettings();

    if (standalone()) {
        library.load(0);
    } else if (const Plugin808* const p = engine()) {
        // Draw the host's session from the first frame; nothing is sent.
        for (uint32_t i = 0; i < z808::kParamCount; ++i)
            paramCache[i] = p->core().parameter(i);
        // The reference shape was rendered above, before these values were in paramCache, so both
        // curves have to be worked out again at the first frame.
        markDirty();
    }
    repaint();
}

// A substring test: the word counts wherever it stands in the format name. The answer picks
// between loading a preset at start and reading a host's session.
bool UI808::standalone()
{
    return std::strstr(getPluginFormatName(), "Standalone") != nullptr;
}

void UI808::CustomizeBridge::openLink(const char* url)
{
    z808::platform::openLink(url);
}

UI808::~UI808() = default;

// The plugin object behind this editor, reached directly rather than through the host. It can be
// null: code that dereferences it tests it first, while the static Plugin808 calls are handed the
// pointer as it is.
Plugin808* UI808::engine() const
{
    return static_cast<Plugin808*>(getPluginInstancePointer());
}

// Seconds on a clock that never runs backwards, even when the system time is set. Only differences
// mean anything, so status messages, double-clicks and idle steps must all take their times from
// here.
double UI808::monotonicNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Worked out from the window's size at every call, so nothing has to be kept up to date on a
// resize. Drawing and hit tests both use it, which keeps what is clicked in line with what is
// seen.
z808::ui::DesignMapping UI808::mapping() const
{
    return z808::ui::DesignMapping::forWindow(getWidth(), getHeight());
}

// The values are matched by position, so their order must follow PanelContext. overlayLive is
// whatever coverLivePieces last found, which is why drawFrame calls that before it draws a layer.
z808::ui::PanelContext UI808::panelContext(z808::ui::Layer layer)
{
    return z808::ui::PanelContext{
        *this, palette, paramCache, animClock, fonts, drag.param, hoverParam, hoverButton,
        hoverProfile, customize.cleanSignal(), transientMeter, heldNotes, layer, overlayLive, hostTempo,
        customize.keyTrack(),
    };
}

// The cache is written first, so the panel shows the new value even when sendIfChanged finds
// nothing to send. The index must be below kParamCount, as the range is tested only after that
// write.
void UI808::sendParameter(uint32_t index, float value)
{
    paramCache[index] = value;
    sendIfChanged(index, value);
}

// A change on its way to the engine (a host may pass it on a block later) is no value
// the engine holds: what was sent last must agree as well.
void UI808::sendIfChanged(uint32_t index, float value)
{
    if (index >= z808::kParamCount)
        return;
    // Example: the engine holds 0.5, 0.7 was sent but has not arrived, and the knob goes back to
    // 0.5. The engine's value agrees, but lastSent is 0.7, so 0.5 is sent; skipping it would let
    // the 0.7 win. Without an engine to ask, every value is sent.
    const Plugin808* const p = engine();
    if (p != nullptr && p->core().parameter(index) == value &&
        (std::isnan(lastSent[index]) || lastSent[index] == value))
        return;
    // Both marks are set before the call, so a host that reports the value back from inside
    // setParameterValue already finds them in place.
    lastSent[index] = value;
    awaitingEcho[index] = true;
    setParameterValue(index, value);
}

// The same rule as sendIfChanged, for text states: a send is skipped only when the engine holds
// this value and the last one sent, if there was one, was this value too. Without an engine the
// state is always sent.
void UI808::storeState(const char* key, const char* value)
{
    Plugin808* const p = engine();
    const auto sent = sentStates.find(key);
    if (p != nullptr && std::strcmp(Plugin808::stateValue(p, key), value) == 0 &&
        (sent == sentStates.end() || sent->second == value))
        return;
    sentStates[key] = value;
    setState(key, value);
}

// Only raises the flags, so many edits between two frames cost one calculation. It asks for no
// repaint; callers outside the frame do that themselves.
void UI808::markDirty()
{
    shapeDirty = true;
    duckCurveDirty = true;
}

void UI808::showStatus(const char* text, double seconds)
{
    status.show(text, monotonicNow(), seconds);
    repaint();
}

// An index outside the table leaves the palette as it is, so a bad stored skin cannot read past
// kSkins.
void UI808::applySkin(int index)
{
    if (index < 0 || index >= z808::ui::kSkinCount)
        return;
    palette = z808::ui::kSkins[index];
}

// ---------------------------------------------------------------------------------
// First frame

void UI808::registerFonts()
{
    // One row for each face: its NanoVG name, the function that gives its data, and the member of
    // `fonts` that receives its id.
    struct Face {
        const char* name;
        z808::res::Blob (*blob)();
        int* handle;
    };
    const Face faces[] = {
        {"zundra-glitch", z808::res::fontRubikGlitch, &fonts.glitch},
        {"zundra-rubik", z808::res::fontRubikLight, &fonts.rubik},
        {"zundra-chakra", z808::res::fontChakraPetchBold, &fonts.chakra},
        {"zundra-share-mono", z808::res::fontShareTechMono, &fonts.shareMono},
        {"zundra-rajdhani", z808::res::fontRajdhaniBold, &fonts.rajdhani},
        {"zundra-rajdhani-regular", z808::res::fontRajdhaniRegular, &fonts.rajdhaniRegular},
    };
    // An empty blob gets -1, which the tests on the handles below read as "no such face". The last
    // argument tells NanoVG not to free the data, as it is part of the program and not from the
    // heap.
    for (const Face& f : faces) {
        const z808::res::Blob b = f.blob();
        *f.handle = b.size > 0 ? createFontFromMemory(f.name, b.data, b.size, false) : -1;
    }

    // Preset names: the glitch face, with the framework's DejaVu Sans for the
    // characters it lacks; what neither has shows as a placeholder.
    z808::ui::NameGlyphs glyphs;
    z808::ui::GlyphCoverage coverage;
    const z808::res::Blob glitch = z808::res::fontRubikGlitch();
    if (fonts.glitch >= 0 && coverage.load(glitch.data, glitch.size))
        glyphs.add(coverage);
    // The framework's font came in with loadSharedResources in the constructor, so it is looked up
    // by name here and not loaded a second time.
    const int dejavu = findFont(NANOVG_DEJAVU_SANS_TTF);
    if (dejavu >= 0 && coverage.load(reinterpret_cast<const unsigned char*>(dpf_resources::dejavusans_ttf),
                                     dpf_resources::dejavusans_ttf_size)) {
        // The coverage is recorded even without the glitch face, but the fallback link needs a
        // valid base font. Both must name the same fonts, or the placeholder test would disagree
        // with what NanoVG can draw.
        glyphs.add(coverage);
        if (fonts.glitch >= 0)
            nvgAddFallbackFontId(getContext(), fonts.glitch, dejavu);
    }
    presetControls.setNameGlyphs(std::move(glyphs));
}

void UI808::setIcons()
{
    // Set before the attempt, so the icon is tried once and not at every frame, even when the
    // window has no native handle.
    iconsSet = true;
    const uintptr_t handle = getWindow().getNativeWindowHandle();
    if (handle != 0)
        z808::platform::setWindowIcon(handle);
}

void UI808::restoreStates()
{
    // Set first, so this runs once, and so a report from the host that arrives while the states
    // are being restored is handled as an ordinary change and not as part of the opening session.
    statesRestored = true;
    // Comes before the engine test, so the message appears even when there is no engine to restore
    // from.
    if (library.presetFileUnreadable())
        showStatus("PRESET FILE UNREADABLE");
    Plugin808* const p = engine();
    if (p == nullptr)
        return;

    customize.restoreSkin(Plugin808::stateValue(p, "skin"));

    if (standalone()) {
        library.firstDisplay(Plugin808::stateValue(p, "preset"));
    } else {
        // In a host the engine's present values are the session, whatever the "preset" state says,
        // so the library is given both and nothing is loaded over them.
        float values[z808::kParamCount];
        for (uint32_t i = 0; i < z808::kParamCount; ++i)
            values[i] = p->core().parameter(i);
        library.adopt(values, Plugin808::stateValue(p, "preset"));
    }

    // A negative result means the state holds no usable octave, and the keyboard keeps the one it
    // has.
    const int o = z808::ui::octaveFromState(Plugin808::stateValue(p, "octave"));
    if (o >= 0)
        keyboard.restoreOctave(o);
    customize.restoreHostSync(Plugin808::stateValue(p, "hostsync"));
    customize.restoreLowEnd(Plugin808::stateValue(p, "lowend"));
    customize.restoreQuality(Plugin808::stateValue(p, "quality"));
    customize.restoreKeyTrack(Plugin808::stateValue(p, "keytrack"));
    customize.restoreBendRange(Plugin808::stateValue(p, "bendrange"));
    // Key tracking, restored just above, is an input of the reference shape. The duck curve does
    // not take it, so its flag is left alone.
    shapeDirty = true;
    // The standalone starts with the controllers it learned before.
    if (standalone() && Plugin808::stateValue(p, "midilearn")[0] == '\0' && !customize.learnedControllers().empty())
        storeState("midilearn", customize.learnedControllers().c_str());
}

void UI808::stateChanged(const char* key, const char* value)
{
    // A host that restores a session under an open editor: the switch shows it.
    if (key != nullptr && std::strcmp(key, "hostsync") == 0) {
        customize.restoreHostSync(value);
        repaint();
    } else if (key != nullptr && std::strcmp(key, "lowend") == 0) {
        customize.restoreLowEnd(value);
        repaint();
    } else if (key != nullptr && std::strcmp(key, "quality") == 0) {
        customize.restoreQuality(value);
        repaint();
    } else if (key != nullptr && std::strcmp(key, "keytrack") == 0) {
        customize.restoreKeyTrack(value);
        // The reference shape is rendered with key tracking as an argument, so this switch needs
        // more than the repaint the others ask for.
        shapeDirty = true;
        repaint();
    } else if (key != nullptr && std::strcmp(key, "bendrange") == 0) {
        customize.restoreBendRange(value);
        repaint();
    }
}

// ---------------------------------------------------------------------------------
// Frame

void UI808::onNanoDisplay()
{
    // Fonts, icon and states wait for the first frame, when the GL context is current and the
    // window exists. The states come last and may mark the curves dirty, which the steps further
    // down then deal with in this same frame.
    if (fonts.glitch < 0)
        registerFonts();
    if (!iconsSet)
        setIcons();
    if (!statesRestored)
        restoreStates();
    // The host's tempo paces the reference shape and the duck curve while it drives the
    // pump; a new one (or none any more) works them out again.
    const double tempo = Plugin808::hostTempo(engine());
    // An exact comparison is enough: the same tempo comes back as the same number, and any other
    // one has to redraw the curves.
    if (tempo != hostTempo) {
        hostTempo = tempo;
        markDirty();
    }
    if (shapeDirty) {
        renderReferenceShape();
        shapeDirty = false;
    }
    if (duckCurveDirty) {
        z808::computeDuckCurve(paramCache, getSampleRate(), duckCurve, hostTempo);
        duckCurveDirty = false;
        // The cached picture compares this count instead of the curve itself. Without the step the
        // new curve would be worked out but the old one would stay on screen.
        ++duckVersion;
    }

    // What the engine shows is read once per frame, so the cached picture and the frame
    // agree on it; the scope's hold decays per frame.
    frameTime = monotonicNow();
    Plugin808* const p = engine();
    scope.update(Plugin808::scopeBuffer(p), Plugin808::scopeCount(p));
    transientMeter = Plugin808::transientMeter(p);
    keyboard.heldNotes(heldNotes);
    resources.nativeWindow = getWindow().getNativeWindowHandle();
    // Has to come before drawFrame, because cachedInputs reads the logo and isTopLevel from these
    // same resources.
    z808::ui::prepareHeader(*this, resources);

    drawFrame();
    followLearning();
    // The menu goes straight onto the window after everything else, so it lies on top of all
    // layers. It is never part of the cached picture, which is why cachedInputs holds nothing
    // about it.
    drawKnobMenu();
}

// Callers pass hoverParam as it stands, and that is -1 when no knob is under the pointer; the test
// keeps such an index away from the engine.
int UI808::learnedController(int param) const
{
    return param >= 0 ? Plugin808::learnedController(engine(), param) : -1;
}

// A controller learned on the audio thread shows here; the session (and the standalone's
// settings file) keep the mapping.
void UI808::followLearning()
{
    Plugin808* const p = engine();
    if (p == nullptr)
        return;
    const std::string learned = Plugin808::stateValue(p, "midilearn");
    // Learning was asked for here and the engine is no longer waiting, so it has ended. A
    // controller number of 0 or more is announced; a negative one means none was assigned, and the
    // wait ends without a message.
    if (learnWaiting >= 0 && Plugin808::learning(p) < 0) {
        const int cc = Plugin808::learnedController(p, learnWaiting);
        if (cc >= 0) {
            char text[48];
            std::snprintf(text, sizeof(text), "CC %d -> %s", cc, z808::ui::kParamHints[learnWaiting].shortName);
            showStatus(text);
        }
        learnWaiting = -1;
    }
    // The engine's text is compared at every frame, and learnedShown is updated before the state
    // is stored, so each change is passed on once.
    if (learned != learnedShown) {
        learnedShown = learned;
        storeState("midilearn", learned.c_str());
        if (standalone())
            customize.keepLearnedControllers(learned);
        repaint();
    }
}

void UI808::drawKnobMenu()
{
    if (!knobMenu.isOpen())
        return;
    // Position and sizes are design units, so the menu needs the same transform as the panels;
    // save and restore keep it from leaking into later drawing.
    const z808::ui::DesignMapping m = mapping();
    save();
    translate(static_cast<float>(m.offsetX), static_cast<float>(m.offsetY));
    scale(static_cast<float>(m.scale), static_cast<float>(m.scale));
    const float x = knobMenu.x, y = knobMenu.y, w = z808::ui::KnobMenu::kWidth, h = z808::ui::KnobMenu::kRowHeight;
    beginPath();
    roundedRect(x, y, w, 2.0f * h, 3.0f);
    fillColor(z808::ui::rgba(palette.fieldBackground, 245));
    fill();
    strokeColor(z808::ui::rgba(palette.accent, 255));
    strokeWidth(1.0f);
    stroke();
    const bool learned = learnedController(knobMenu.param) >= 0;
    const char* labels[2] = {"LEARN", "FORGET"};
    fontFace(NANOVG_DEJAVU_SANS_TTF);
    fontSize(8.5f);
    textAlign(ALIGN_LEFT | ALIGN_MIDDLE);
    for (int i = 0; i < 2; ++i) {
        if (knobMenu.hover == i) {
            beginPath();
            rect(x + 1.0f, y + h * i + 1.0f, w - 2.0f, h - 2.0f);
            fillColor(z808::ui::rgba(palette.accent, 60));
            fill();
        }
        // LEARN can always be chosen. FORGET is bright only when the knob has a controller, and is
        // drawn muted otherwise.
        const bool usable = i == 0 || learned;
        fillColor(z808::ui::rgba(usable ? palette.textBright : palette.textMuted, usable ? 255 : 140));
        text(x + 8.0f, y + h * i + h * 0.5f, labels[i], nullptr);
    }
    restore();
}

// Handles a press while the menu is open, and closes the menu in every case. True means the press
// was used up by one of the two rows; false lets onMouse go on with the same press.
bool UI808::knobMenuPress(double x, double y)
{
    // The row and the knob are read before close(), so nothing that close() resets can affect the
    // choice.
    const int item = knobMenu.itemAt(x, y);
    const int param = knobMenu.param;
    knobMenu.close();
    repaint();
    if (item == z808::ui::KnobMenu::kLearn) {
        Plugin808::learn(engine(), param);
        learnWaiting = param;
        char text[48];
        std::snprintf(text, sizeof(text), "LEARN %s: MOVE A CONTROLLER", z808::ui::kParamHints[param].shortName);
        showStatus(text);
        return true;
    }
    if (item == z808::ui::KnobMenu::kForget) {
        const int cc = learnedController(param);
        if (cc >= 0) {
            // The new mapping is the stored text with this knob's entry taken out. followLearning
            // sees the engine's text change afterwards and, in the standalone, writes it to the
            // settings too.
            const std::string rest = z808::ui::withoutController(Plugin808::stateValue(engine(), "midilearn"), param);
            storeState("midilearn", rest.c_str());
            char text[48];
            std::snprintf(text, sizeof(text), "CC %d FORGOTTEN", cc);
            showStatus(text);
        }
        return true;
    }
    return false;
}

void UI808::drawFrame()
{
    using z808::ui::Layer;
    const int width = static_cast<int>(getWidth());
    const int height = static_cast<int>(getHeight());
    bool fresh = false;
    // With caching switched off, prepare is not even called, so no buffers are made. If it fails,
    // the whole surface is drawn live and the frame looks the same, only at a higher cost.
    if (!drawSettings.cached || !offscreen.prepare(width, height, fresh)) {
        drawSurface(Layer::All);
        return;
    }
    // New buffers hold no drawing, so everything the cache believes to be up to date must be
    // forgotten, or the unchanged areas would stay blank.
    if (fresh)
        cachedPicture.invalidate();

    // Must precede both cachedInputs, which reads overlay and overlayLive, and the live layer,
    // which reads covers.
    coverLivePieces();
    const z808::ui::DirtyRegions dirty = cachedPicture.update(cachedInputs());
    if (!dirty.empty()) {
        const z808::ui::DesignMapping m = mapping();
        z808::ui::PixelRect rects[z808::ui::DirtyRegions::kMax];
        int count = 0;
        if (dirty.whole()) {
            rects[count++] = z808::ui::PixelRect{0, 0, width, height};
        } else {
            for (int i = 0; i < dirty.count(); ++i) {
                // Dirty regions are in design units, the buffers in pixels. A region with no
                // pixels inside the window is dropped, so count can be smaller than the number of
                // regions.
                const z808::ui::PixelRect r = z808::ui::windowPixels(dirty[i], m, width, height);
                if (!r.empty())
                    rects[count++] = r;
            }
        }
        // The clip is turned back from the pixel rectangle and not taken from the dirty region, so
        // it matches the pixels that beginRect has just cleared, rounding included. Each area
        // reaching into it is drawn again.
        offscreen.redraw(rects, count, [&](const z808::ui::PixelRect& r) {
            const z808::ui::DesignRect clip = z808::ui::designRect(r, m);
            drawSurface(Layer::Cached, &clip);
        });
    }
    // The order matters: the picture covers the whole window, the live pieces go over it, and
    // spareNextClear comes last because it closes the frame they are drawn in.
    offscreen.present();
    drawSurface(Layer::Live);
    offscreen.spareNextClear();
}

void UI808::coverLivePieces()
{
    using z808::ui::Overlay;
    // The options panel is asked first, so it decides if both were open; the mouse code keeps the
    // two from showing together.
    overlay = customize.isOpen() ? Overlay::Customize : (presetControls.listOpen() ? Overlay::PresetList : Overlay::None);
    overlayLive = false;
    for (int a = 0; a < static_cast<int>(z808::ui::Area::Count); ++a) {
        const z808::ui::DesignRect live = z808::ui::liveExtent(static_cast<z808::ui::Area>(a), hoverParam, drag.param);
        covers[a] = z808::ui::liveCover(live, overlay);
        // Becomes true as soon as one area has live pieces under the overlay and stays so for the
        // rest of the loop, hence the reset before it.
        overlayLive = overlayLive || covers[a].cover == z808::ui::Cover::Under;
    }
}

void UI808::drawSurface(z808::ui::Layer layer, const z808::ui::DesignRect* clip)
{
    using z808::ui::Area;
    const z808::ui::DesignMapping m = mapping();
    // An area is drawn when it reaches into the clip; its live pieces where the open
    // overlay leaves them visible.
    const auto inArea = [&](Area a, auto&& draw) {
        // Without a clip every area passes this test. With one, only the areas touching it are
        // drawn, which is what makes a small change cheap.
        if (clip != nullptr && !clip->intersects(z808::ui::areaRect(a)))
            return;
        const z808::ui::LiveCover& cover = covers[static_cast<int>(a)];
        // The covers matter to the live layer alone; the other layers draw an area in full. Live
        // pieces that are Clear or Under are drawn whole, Clipped ones only where they show, and
        // those with any other cover are left out.
        if (layer != z808::ui::Layer::Live || cover.cover == z808::ui::Cover::Clear
            || cover.cover == z808::ui::Cover::Under) {
            draw();
        } else if (cover.cover == z808::ui::Cover::Clipped) {
            // The visible rectangle is in design units, and NanoVG applies the current transform
            // to it. The reset afterwards keeps the limit from cutting off the areas that follow.
            scissor(cover.visible.x, cover.visible.y, cover.visible.w, cover.visible.h);
            draw();
            resetScissor();
        }
    };

    // Drawn before the transform is set, in window pixels, because it also has to fill the margins
    // left around the design when the window has other proportions.
    if (layer != z808::ui::Layer::Live)
        z808::ui::drawBackdrop(*this, static_cast<float>(getWidth()), static_cast<float>(getHeight()), m);

    save();
    translate(static_cast<float>(m.offsetX), static_cast<float>(m.offsetY));
    scale(static_cast<float>(m.scale), static_cast<float>(m.scale));

    const z808::ui::PanelContext c = panelContext(layer);
    z808::ui::drawBackground(c, resources);
    inArea(Area::Header, [&] { z808::ui::drawHeader(c, resources); });
    inArea(Area::PresetBar, [&] {
        z808::ui::PresetBarTexts bar;
        presetControls.barTexts(bar, shiftHeld);
        z808::ui::drawPresetBar(c, bar);
    });
    inArea(Area::Scope, [&] { z808::ui::drawScope(c, scope, referencePath, duckCurve, customize.staticShape()); });
    inArea(Area::Punch, [&] { z808::ui::drawPunchPanel(c); });
    inArea(Area::Distortion, [&] { z808::ui::drawDistortionPanel(c); });
    inArea(Area::KnobRows, [&] { z808::ui::drawKnobRows(c); });
    inArea(Area::Fx, [&] { z808::ui::drawFxPanel(c); });
    inArea(Area::Keyboard, [&] { drawKeyboardPanel(c); });
    inArea(Area::Footer, [&] { drawFooter(c); });
    // The overlays come last so that they lie above the panels. They do not pass through inArea,
    // so they are called for every clip.
    z808::ui::drawPresetList(c, library, presetControls.view(), presetControls.nameGlyphs());
    z808::ui::drawCustomize(c, customize);

    restore();
}

// Collects what the cached layer depends on. Whatever that layer draws must be reflected here: a
// value left out could change without its area being drawn again.
z808::ui::CachedInputs UI808::cachedInputs() const
{
    z808::ui::CachedInputs in;
    in.width = static_cast<int>(getWidth());
    in.height = static_cast<int>(getHeight());
    in.skin = customize.skin();
    // One bit for each thing that can turn up late. With the font loaded and the logo valid but
    // isTopLevel false, the result is 1 | 2 = 3.
    in.resources = (fonts.glitch >= 0 ? 1u : 0u) | (resources.logo.isValid() ? 2u : 0u) | (resources.isTopLevel ? 4u : 0u);
    std::memcpy(in.params, paramCache, sizeof(paramCache));
    in.hoverParam = hoverParam;
    in.dragParam = drag.param;
    in.hoverButton = hoverButton;
    in.hoverProfile = hoverProfile;
    in.sideMode = z808::ui::selectedSideMode(paramCache[z808::kSideMode]);
    in.ducking = paramCache[z808::kSideDepth] > 0.001f;
    in.hostTempo = hostTempo;
    in.lamp = z808::ui::fxLamp(paramCache);
    in.distortionClean = z808::ui::distortionShowsClean(paramCache, customize.cleanSignal());
    // The meter's level can move at every frame, but only the number of lit segments is seen.
    // Comparing that number avoids redrawing for changes nobody could notice.
    in.hitSegments = z808::ui::meterSegmentsLit(z808::ui::hitMeterLevel(transientMeter));
    in.referenceVersion = referenceVersion;
    in.duckVersion = duckVersion;
    in.staticShape = customize.staticShape();

    z808::ui::PresetBarTexts bar;
    presetControls.barTexts(bar, shiftHeld);
    // The texts are chained, each hash starting from the one before, so a change in any of them
    // changes the result. The two flags then flip the lowest bits.
    in.presetBar = z808::ui::textHash(bar.saveLabel, z808::ui::textHash(bar.deleteLabel,
                       z808::ui::textHash(bar.position, z808::ui::textHash(bar.genreTag, z808::ui::textHash(bar.name)))))
                   ^ (bar.nameHot ? 1u : 0u) ^ (bar.deleteDimmed ? 2u : 0u);

    char text[160];
    z808::ui::heldNotesText(heldNotes, text, sizeof(text));
    in.heldNotes = z808::ui::textHash(text);
    z808::ui::footerLeftText(library.renaming(), hoverParam, text, sizeof(text), learnedController(hoverParam));
    // Uses frameTime as drawFooter does, so the hash changes at the very frame in which a message
    // appears or runs out.
    in.footer = z808::ui::textHash(status.visible(frameTime), z808::ui::textHash(text));

    in.overlay = overlay;
    in.overlayLive = overlayLive;
    in.overlayShown = overlayShown();

    in.octave = keyboard.octave();
    in.keyHints = customize.keyHints();
    in.keyTrack = customize.keyTrack();
    // The index runs on from the white keys into the black ones, so the order of the two loops is
    // the order of the keys in the array.
    int i = 0;
    const auto shown = [this](const z808::ui::KeyRect& k) {
        return z808::ui::KeyShown{k.left, k.right, keyboard.keyLight(k.note)};
    };
    for (const z808::ui::KeyRect& k : keyboard.whiteKeys())
        in.keys[i++] = shown(k);
    for (const z808::ui::KeyRect& k : keyboard.blackKeys())
        in.keys[i++] = shown(k);
    return in;
}

// Sums up the open overlay in one number, so that any visible change in it redraws the cached
// picture. With neither overlay open it is a constant.
uint64_t UI808::overlayShown() const
{
    uint64_t h = z808::ui::textHash(nullptr);
    // XOR and then multiply, so the order of the values counts as well as the values. The
    // arithmetic is unsigned and wraps; a negative value such as a hover of -1 converts in a
    // defined way.
    const auto mix = [&h](long long v) { h = (h ^ static_cast<uint64_t>(v)) * 1099511628211ull; };
    if (customize.isOpen()) {
        mix(customize.hover());
        mix(customize.staticShape());
        mix(customize.keyHints());
        mix(customize.cleanSignal());
        mix(customize.hostSync());
        mix(customize.fullLowEnd());
        mix(customize.highQuality());
        mix(customize.keyTrack());
        mix(customize.bendRange());
    } else if (presetControls.listOpen()) {
        const z808::ui::PresetListView& v = presetControls.view();
        for (long long shown : {v.listScroll, v.hoverRow, v.hoverListButton, v.hoverGenre, library.current(),
                                library.genreFilter()})
            mix(shown);
        h = z808::ui::textHash(library.search().c_str(), h);
        // Walks through all entries, so a renamed, added or removed preset shows up here. This
        // cost arises only while the list is open.
        for (const z808::PresetEntry& e : library.entries()) {
            h = z808::ui::textHash(e.name.c_str(), h);
            mix(e.genre);
            mix(e.user);
            mix(z808::ui::isCleanPreset(e));
        }
    }
    return h;
}

void UI808::renderReferenceShape()
{
    // The qualified name picks the free function; without it the call would find this method. Both
    // the tempo and key tracking go in, so a change of either has to set shapeDirty.
    z808::renderReferenceShape(paramCache, getSampleRate(), referenceShape, hostTempo, customize.keyTrack());
    referencePath.update(referenceShape, z808::kReferenceShapeLength);
    ++referenceVersion;
}

void UI808::drawFooter(const z808::ui::PanelContext& c)
{
    if (!c.draws(z808::ui::Piece::Steady))
        return;
    beginPath();
    moveTo(28.0f, 722.0f);
    lineTo(952.0f, 722.0f);
    strokeColor(z808::ui::rgba(palette.border, 160));
    strokeWidth(1.0f);
    stroke();

    fontFace(NANOVG_DEJAVU_SANS_TTF);
    fontSize(8.2f);
    textLetterSpacing(0.8f);

    char left[160];
    // The same call with the same arguments as in cachedInputs. If the two drift apart, the footer
    // can change without being redrawn.
    z808::ui::footerLeftText(library.renaming(), hoverParam, left, sizeof(left), learnedController(hoverParam));
    textAlign(ALIGN_LEFT | ALIGN_TOP);
    fillColor(z808::ui::rgba(palette.textMuted, 255));
    text(28.0f, 728.0f, left, nullptr);

    textAlign(ALIGN_RIGHT | ALIGN_TOP);
    if (const char* message = status.visible(frameTime)) {
        fillColor(z808::ui::rgba(palette.accentHot, 255));
        text(952.0f, 728.0f, message, nullptr);
    } else {
        fillColor(z808::ui::rgba(palette.textMuted, 180));
        text(952.0f, 728.0f, z808::ui::kVersionLine, nullptr);
    }
    // Letter spacing is part of NanoVG's state and would carry over to any text drawn after the
    // footer in the same frame.
    textLetterSpacing(0.0f);
}

// ---------------------------------------------------------------------------------
// Host notifications and idle

void UI808::parameterChanged(uint32_t index, float value)
{
    if (index >= z808::kParamCount)
        return;
    if (!statesRestored) {
        // A host reporting its session before the first frame: the first frame takes
        // the session as a whole, so no preset is matched (or forgotten) value by value.
        paramCache[index] = clamp01(value);
        markDirty();
        repaint();
        return;
    }
    // Hosts tell an open editor the values again now and then: one it already shows,
    // and sent no change for, changes nothing, not even which preset is current. The
    // echo of an edit of ours runs the match rule as every reported change does.
    const bool echo = awaitingEcho[index];
    // The mark lasts for one report. After an edit to 0.3, the first report of 0.3 counts as its
    // echo and goes on to the library; a second one equals the cache, has no edit behind it, and
    // is ignored.
    awaitingEcho[index] = false;
    if (!echo && paramCache[index] == clamp01(value))
        return;
    library.parameterReported(index, value);
}

void UI808::programLoaded(uint32_t index)
{
    // Plugin hosts announce their current program when the editor opens; that is no
    // load, and the first frame takes the session (and its "preset" state) as it is.
    if (!statesRestored)
        return;
    library.programLoaded(index);
}

void UI808::uiIdle()
{
    const double now = monotonicNow();
    // The step comes from the time since the last call, so the animation follows real time and not
    // the rate at which the host calls. stillClock stops animClock, but the key lights still fade.
    const z808::ui::IdleStep s = z808::ui::idleStep(lastIdleTime, now);
    lastIdleTime = now;
    if (!drawSettings.stillClock)
        animClock += s.dt;
    keyboard.decayLights(s.glowDecay);
    // Asked for at every idle call, even when nothing changed here: the scope, the meters, the
    // tempo and the learned controllers are read only when a frame is drawn.
    repaint();
}

// Once the focus is gone, key releases go to another window, and a note still held here would
// sound on without end.
void UI808::uiFocus(bool focus, CrossingMode)
{
    if (!focus)
        releaseAllNotes();
}

// ---------------------------------------------------------------------------------
// Events

bool UI808::onMouse(const MouseEvent& ev)
{
    const z808::ui::DesignMapping m = mapping();
    const double x = m.toDesignX(ev.pos.getX());
    const double y = m.toDesignY(ev.pos.getY());
    // A right-click on a knob opens its LEARN / FORGET menu; any press closes it.
    if (ev.press && knobMenu.isOpen() && (ev.button == kLeftButton || ev.button == kMouseButtonRight)) {
        // A press beside the menu closes it and then counts as an ordinary press. A right-click on
        // another knob therefore closes this menu and opens the next in one go.
        if (knobMenuPress(x, y))
            return true;
    }
    if (ev.button == kMouseButtonRight && ev.press && !drag.active() && !customize.isOpen()
        && !presetControls.listOpen()) {
        const int knob = z808::ui::knobAt(x, y);
        if (knob >= 0) {
            knobMenu.open(knob, x, y);
            repaint();
            return true;
        }
    }
    if (ev.button != kLeftButton)
        return false;
    shiftHeld = (ev.mod & kModifierShift) != 0;
    // A press away from the knobs comes between two clicks, so they no longer make a double-click.
    if (ev.press && z808::ui::knobAt(x, y) < 0)
        knobClicks.cancel();
    // A press anywhere but on DEL calls off a delete waiting for its second press.
    if (ev.press && !(z808::ui::buttonAt(x, y) == z808::ui::kButtonDelete && !presetControls.listOpen() &&
                      !customize.isOpen()))
        presetControls.disarmDelete();

    // A release ends one thing at most, asked in this order: the scrollbar, a knob, a note. The
    // overlays are not consulted, so what was begun before is still ended properly.
    if (!ev.press) {
        if (presetControls.draggingScrollbar()) {
            presetControls.endScrollbarDrag();
            return true;
        }
        if (drag.active()) {
            // Closes the gesture opened when the drag began. Hosts record automation between the
            // two calls, so each opening needs its closing.
            editParameter(static_cast<uint32_t>(drag.param), false);
            drag.end();
            repaint();
            return true;
        }
        if (keyboard.mouseRelease()) {
            repaint();
            return true;
        }
        return false;
    }

    // Inside the options overlay, or on OPTIONS, the press ends there; elsewhere the
    // overlay closes and the press goes on.
    if (customize.isOpen() && customize.press(x, y))
        return true;
    // The same for the preset list, which closes itself on a press outside it.
    if (presetControls.listOpen() && presetControls.press(x, y))
        return true;

    // This strip belongs to the side mode buttons. buttonAt is not asked inside it, and the side
    // buttons are not asked outside it.
    const bool sideStrip = y >= 466.0 && y <= 481.0;
    if (!sideStrip) {
        const int b = z808::ui::buttonAt(x, y);
        if (b >= 0) {
            hoverParam = -1;
            hoverButton = b;
            if (b == z808::ui::kButtonOptions) {
                commitNameEntry();
                optionsPress();
            } else if (b == z808::ui::kButtonOctaveDown || b == z808::ui::kButtonOctaveUp) {
                commitNameEntry();
                octaveStep(b == z808::ui::kButtonOctaveUp ? +1 : -1);
            } else if (b == z808::ui::kButtonKeyTrack) {
                commitNameEntry();
                customize.toggleKeyTrack();
            } else {
                // The bar's buttons commit a typed name themselves (the name field does not).
                presetControls.barButton(b, ev.mod);
                if (presetControls.listOpen())
                    customize.close();  // the two overlays never show together
            }
            return true;
        }
    } else {
        const int h = z808::ui::sideModeButtonAt(x, y);
        if (h >= 0) {
            sideModePress(h);
            return true;
        }
    }

    hoverParam = -1;
    hoverButton = -1;
    commitNameEntry();
    const int knob = z808::ui::knobAt(x, y);
    if (knob >= 0 && knobClicks.press(knob, monotonicNow())) {
        // A double-click: back to the value the shown preset holds.
        editParameter(static_cast<uint32_t>(knob), true);
        // The value goes out inside a gesture of its own, since the first click's drag has already
        // closed its gesture. The match rule then runs, because going back to the preset's value
        // may make the values equal to the preset again.
        sendParameter(static_cast<uint32_t>(knob), library.shownValue(static_cast<uint32_t>(knob)));
        editParameter(static_cast<uint32_t>(knob), false);
        library.applyMatchRule();
        markDirty();
        repaint();
        return true;
    }
    if (knob >= 0) {
        // The drag starts from the cached value, so the knob does not jump when it is pressed.
        drag.begin(knob, y, paramCache[knob]);
        editParameter(static_cast<uint32_t>(knob), true);
        repaint();
        return true;
    }
    return keyboardPress(x, y);
}

bool UI808::onMotion(const MotionEvent& ev)
{
    const z808::ui::DesignMapping m = mapping();
    const double x = m.toDesignX(ev.pos.getX());
    const double y = m.toDesignY(ev.pos.getY());

    const bool shift = (ev.mod & kModifierShift) != 0;
    if (shift != shiftHeld) {
        shiftHeld = shift;
        repaint();
    }
    if (presetControls.draggingScrollbar()) {
        presetControls.dragScrollbar(y);
        return true;
    }
    if (drag.active()) {
        // Shift and Control both ask drag.move for its second mode, and this is read anew at each
        // move, so a key pressed halfway through a drag takes effect.
        const float v = drag.move(y, (ev.mod & (kModifierShift | kModifierControl)) != 0);
        // More than a hand's tremble (a few pixels): a drag, not the first half of a
        // double-click.
        if (std::fabs(v - drag.startValue) > 3.0f * drag.sensitivity)
            knobClicks.cancel();
        sendParameter(static_cast<uint32_t>(drag.param), v);
        library.valuesEdited();
        markDirty();
        repaint();
        return true;
    }

    const int profile = z808::ui::sideModeButtonAt(x, y);
    if (profile != hoverProfile) {
        hoverProfile = profile;
        repaint();
    }
    if (knobMenu.isOpen()) {
        const int item = knobMenu.itemAt(x, y);
        if (item != knobMenu.hover) {
            knobMenu.hover = item;
            repaint();
        }
    }
    // With the options open, the hover on the knobs and buttons beneath stays as it was.
    if (customize.isOpen()) {
        customize.hoverAt(x, y);
        return false;
    }
    if (presetControls.hover(x, y))
        return false;
    int button = z808::ui::buttonAt(x, y);
    int param = -1;
    // A button wins over a knob at the same spot, so this code never leaves both hovers set.
    if (button < 0)
        param = z808::ui::knobAt(x, y);
    if (button != hoverButton || param != hoverParam) {
        hoverButton = button;
        hoverParam = param;
        repaint();
    }
    return false;
}

bool UI808::onScroll(const ScrollEvent& ev)
{
    const z808::ui::DesignMapping m = mapping();
    const double x = m.toDesignX(ev.pos.getX());
    const double y = m.toDesignY(ev.pos.getY());

    presetControls.disarmDelete();
    if (presetControls.scroll(x, y, ev.delta.getY()))
        return true;

    const int knob = z808::ui::knobAt(x, y);
    if (knob < 0)
        return false;
    const float v = z808::ui::wheelStep(knob, paramCache[knob], ev.delta.getY());
    paramCache[knob] = v;
    editParameter(static_cast<uint32_t>(knob), true);
    // The gesture is opened before the value goes out and closed right after, so each wheel step
    // is complete in itself. A step that leaves the value where it was sends nothing if the engine
    // agrees.
    sendIfChanged(static_cast<uint32_t>(knob), v);
    editParameter(static_cast<uint32_t>(knob), false);
    library.valuesEdited();
    markDirty();
    repaint();
    return true;
}

bool UI808::onKeyboard(const KeyboardEvent& ev)
{
    // Does not return: Shift alone changes the labels of the preset bar but still goes through the
    // rest as a key.
    if (ev.key == kKeyShiftL || ev.key == kKeyShiftR) {
        shiftHeld = ev.press;
        repaint();
    }
    // Any key calls off an armed DEL (a modifier alone is no key); Escape does only that.
    const bool modifier = ev.key >= kKeyShiftL && ev.key <= kKeySuperR;
    if (ev.press && !modifier && presetControls.deleteArmed()) {
        presetControls.disarmDelete();
        if (ev.key == kKeyEscape)
            return true;
    }
    // The options panel, the preset list and the name entry own the keyboard while they
    // are open, but a note key held since before they opened still ends its note.
    if (!ev.press && (customize.isOpen() || presetControls.takesKeys())) {
        if (keyboard.keyReleased(ev.key, ev.keycode))
            repaint();
        return false;
    }
    if (customize.isOpen()) {
        // Releases have returned above, so only presses get here. Escape closes the panel; other
        // keys are left to the host.
        if (ev.key != kKeyEscape)
            return false;
        customize.close();
        repaint();
        return true;
    }
    if (presetControls.takesKeys())
        return presetControls.key({ev.key, ev.mod});
    if (ev.press && presetControls.shortcut({ev.key, ev.mod}))
        return true;
    return computerKey(ev);
}

bool UI808::onCharacterInput(const CharacterInputEvent& ev)
{
    return presetControls.character(ev.character);
}

// ---------------------------------------------------------------------------------
// Panel actions

void UI808::commitNameEntry()
{
    if (library.renaming())
        library.commitRename();
}

void UI808::sideModePress(int h)
{
    const z808::ui::SideModeButton& b = z808::ui::kSideModeButtons[h];
    paramCache[z808::kSideDepth] = b.depth;
    paramCache[z808::kSideRate] = b.rate;
    paramCache[z808::kSideRec] = b.recovery;
    // Each button stands for a step of 0.2, so h = 3 stores 0.6. selectedSideMode reads the stored
    // value back to find the button, so the two must use the same steps.
    paramCache[z808::kSideMode] = 0.2f * static_cast<float>(h);
    // All parameters are offered, but sendIfChanged drops those the engine already has. When
    // editor and engine agree, no more than the four values set above go out.
    for (uint32_t i = 0; i < z808::kParamCount; ++i)
        sendIfChanged(i, paramCache[i]);
    library.valuesEdited();
    char text[48];
    std::snprintf(text, sizeof(text), "SIDE %s", b.statusName);
    showStatus(text);
    markDirty();
    repaint();
}

void UI808::optionsPress()
{
    // After the toggle the list is closed in either case, so the two overlays do not end up open
    // together.
    customize.toggle();
    if (presetControls.listOpen())
        presetControls.closeList();
    repaint();
}

// ---------------------------------------------------------------------------------
// Keyboard

bool UI808::computerKey(const KeyboardEvent& ev)
{
    const bool handled = keyboard.computerKey(ev.key, ev.keycode, ev.mod, ev.press);
    if (handled)
        repaint();
    return handled;
}

bool UI808::keyboardPress(double x, double y)
{
    if (!keyboard.mousePress(x, y))
        return false;
    repaint();
    return true;
}

void UI808::octaveStep(int delta)
{
    keyboard.octaveStep(delta);
    repaint();
}

void UI808::releaseAllNotes()
{
    keyboard.releaseAll();
    repaint();
}

void UI808::playNote(uint8_t note, uint8_t velocity)
{
    // Sent on the first channel, counted from 0. A velocity of 0 ends the note, so starting and
    // stopping share this one call.
    sendNote(0, note, velocity);
}

void UI808::storeOctave(int value)
{
    // Stored as plain decimal text, which octaveFromState reads at the next start. snprintf keeps
    // the text within the buffer and terminated.
    char text[8];
    std::snprintf(text, sizeof(text), "%d", value);
    storeState("octave", text);
}

UI* createUI()
{
    // Ownership passes to the framework, which deletes the editor when its window closes.
    return new UI808();
}

END_NAMESPACE_DISTRHO
