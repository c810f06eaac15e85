#pragma once
// The editor window: owns the editor's state, draws the frame in a fixed order and
// dispatches window events. Each area draws in its own file under panels/.
#include <map>
#include <string>

#include "DistrhoUI.hpp"
#include "editor/OffscreenPicture.hpp"
#include "editor/model/Customize.hpp"
#include "editor/model/DesignSpace.hpp"
#include "editor/model/Footer.hpp"
#include "editor/model/Keyboard.hpp"
#include "editor/model/Knobs.hpp"
#include "editor/model/Palette.hpp"
#include "editor/model/PresetLibrary.hpp"
#include "editor/model/PresetViews.hpp"
#include "editor/model/SurfaceCache.hpp"
#include "editor/panels/Panels.hpp"
#include "engine/Params.hpp"
#include "engine/ReferenceShape.hpp"

START_NAMESPACE_DISTRHO

class Plugin808;

class UI808 : public UI, private z808::ui::KeyboardHost {
public:
    UI808();
    ~UI808() override;

protected:
    bool onKeyboard(const KeyboardEvent& ev) override;
    bool onCharacterInput(const CharacterInputEvent& ev) override;
    bool onMouse(const MouseEvent& ev) override;
    bool onMotion(const MotionEvent& ev) override;
    bool onScroll(const ScrollEvent& ev) override;
    void onNanoDisplay() override;
    void parameterChanged(uint32_t index, float value) override;
    void programLoaded(uint32_t index) override;
    void stateChanged(const char* key, const char* value) override;
    void uiIdle() override;
    void uiFocus(bool focus, CrossingMode mode) override;

private:
    // The preset library and the options overlay talk back to the editor through these.
    struct PresetBridge final : z808::ui::PresetHost {
        UI808& ui;
        explicit PresetBridge(UI808& owner) : ui(owner) {}
        void sendParameter(uint32_t index, float value) override { ui.sendParameter(index, value); }
        void setPresetState(const char* name) override { ui.storeState("preset", name); }
        void showStatus(const char* text) override { ui.showStatus(text); }
        void showStatusFor(const char* text, double seconds) override { ui.showStatus(text, seconds); }
        void valuesChanged() override { ui.markDirty(); }
        void scrollIntoView(int position) override { ui.presetControls.currentChanged(position); }
        void repaint() override { ui.repaint(); }
    };
    struct CustomizeBridge final : z808::ui::CustomizeHost {
        UI808& ui;
        explicit CustomizeBridge(UI808& owner) : ui(owner) {}
        void applySkin(int index) override { ui.applySkin(index); }
        void storeState(const char* key, const char* value) override { ui.storeState(key, value); }
        void showStatus(const char* text) override { ui.showStatus(text); }
        float parameter(uint32_t index) const override { return ui.paramCache[index]; }
        void sendParameter(uint32_t index, float value) override { ui.sendParameter(index, value); }
        void valuesChanged() override { ui.markDirty(); }
        void applyMatchRule() override { ui.library.applyMatchRule(); }
        void openLink(const char* url) override;
        void repaint() override { ui.repaint(); }
    };

    // The standalone starts the engine on the first preset; inside a plugin host the
    // engine comes with a session of its own, which the editor takes as it is.
    static bool standalone();

    Plugin808* engine() const;
    static double monotonicNow();
    z808::ui::DesignMapping mapping() const;
    z808::ui::PanelContext panelContext(z808::ui::Layer layer);

    // The frame: the cached picture brought up to date and put on screen, then the live
    // pieces; or, without the picture, everything live.
    void drawFrame();
    // MIDI learn: the knob menu's press, the menu drawn over everything, and the state
    // followed from frame to frame.
    bool knobMenuPress(double x, double y);
    void drawKnobMenu();
    void followLearning();
    int learnedController(int param) const;
    // One pass over the surface in frame order, drawing the pieces of `layer`. With
    // `clip`, only the areas that reach into it.
    void drawSurface(z808::ui::Layer layer, const z808::ui::DesignRect* clip = nullptr);
    // Everything the cached picture is drawn from, now.
    z808::ui::CachedInputs cachedInputs() const;
    // How the open overlay meets each area's live pieces this frame.
    void coverLivePieces();
    // What the open overlay shows, as a hash: its rows, hover marks and switches.
    uint64_t overlayShown() const;

    // One-time work of the first frame.
    void registerFonts();
    void setIcons();
    void restoreStates();

    // Parameter changes made by the editor, with the engine told.
    void sendParameter(uint32_t index, float value);
    // A state or value the engine already holds is not sent: to a host every call is an
    // edit that marks its session as changed, and opening or looking changes nothing.
    void storeState(const char* key, const char* value);
    void sendIfChanged(uint32_t index, float value);
    // Values sent whose report back from the host is still to come, the last value and
    // state sent of each.
    bool awaitingEcho[z808::kParamCount] = {};
    float lastSent[z808::kParamCount];
    std::map<std::string, std::string> sentStates;
    void markDirty();
    void showStatus(const char* text, double seconds = z808::ui::StatusLine::kSeconds);

    void applySkin(int index);

    // Areas owned by the preset, scope, keyboard and options parts of the editor.
    // The shape from paramCache, and the path the scope draws of it.
    void renderReferenceShape();
    void drawKeyboardPanel(const z808::ui::PanelContext& c) { z808::ui::drawKeyboardPanel(c, keyboard, customize.keyHints()); }
    bool computerKey(const KeyboardEvent& ev);
    bool keyboardPress(double x, double y);
    void commitNameEntry();
    void octaveStep(int delta);
    void releaseAllNotes();

    // Where the keyboard's notes and octave go.
    void playNote(uint8_t note, uint8_t velocity) override;
    void storeOctave(int octave) override;

    void sideModePress(int h);
    void optionsPress();
    void drawFooter(const z808::ui::PanelContext& c);

    float paramCache[z808::kParamCount];
    z808::ui::FontSet fonts;
    z808::ui::KnobDrag drag;
    int hoverParam = -1;
    int hoverButton = -1;
    int hoverProfile = -1;
    bool shiftHeld = false;  // SAVE reads OVERWRITE while Shift is down
    bool heldNotes[128] = {};
    z808::ui::KeyboardModel keyboard{*this};
    double lastIdleTime = 0.0;
    double frameTime = 0.0;        // monotonic time of the frame being drawn
    float transientMeter = 0.0f;   // the engine's, as this frame shows it
    z808::ui::KnobClicks knobClicks;
    z808::ui::KnobMenu knobMenu;
    int learnWaiting = -1;          // the knob LEARN waits on a controller for, -1 for none
    std::string learnedShown;       // the "midilearn" state as the editor last saw it
    double hostTempo = 0.0;        // the host's BPM while it drives the pump, else 0
    z808::ui::Overlay overlay = z808::ui::Overlay::None;  // open this frame
    z808::ui::LiveCover covers[static_cast<int>(z808::ui::Area::Count)];
    bool overlayLive = false;      // a live piece lies under the overlay unclipped
    double animClock = 0.0;
    z808::ui::StatusLine status;
    z808::ui::SkinPalette palette;
    float referenceShape[z808::kReferenceShapeLength] = {};
    z808::ui::ReferencePath referencePath;  // the shape as the scope draws it
    bool shapeDirty = true;
    float duckCurve[z808::kDuckCurveLength] = {};
    bool duckCurveDirty = true;
    uint32_t referenceVersion = 0;  // counted up each time the shape or the duck curve
    uint32_t duckVersion = 0;       // is worked out, for the cached picture
    z808::ui::ScopeModel scope;
    bool iconsSet = false;
    bool statesRestored = false;
    z808::ui::PanelResources resources;
    PresetBridge presetBridge{*this};
    CustomizeBridge customizeBridge{*this};
    z808::ui::PresetLibrary library{presetBridge, paramCache};
    z808::ui::PresetControls presetControls{library, presetBridge};
    z808::ui::CustomizeModel customize{customizeBridge};
    const z808::ui::DrawSettings drawSettings;
    z808::ui::CachedPicture cachedPicture;
    z808::ui::OffscreenPicture offscreen{*this};

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UI808)
};

END_NAMESPACE_DISTRHO
