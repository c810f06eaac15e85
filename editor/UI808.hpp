#pragma once
// The editor window: owns the editor's state, draws the frame in a fixed order and
// dispatches window events. Each area draws in its own file under panels/.
#include "DistrhoUI.hpp"
#include "editor/model/DesignSpace.hpp"
#include "editor/model/Footer.hpp"
#include "editor/model/Keyboard.hpp"
#include "editor/model/Knobs.hpp"
#include "editor/model/Palette.hpp"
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
    void stateChanged(const char*, const char*) override {}
    void uiIdle() override;
    void uiFocus(bool focus, CrossingMode mode) override;

private:
    Plugin808* engine() const;
    static double monotonicNow();
    z808::ui::DesignMapping mapping() const;
    z808::ui::PanelContext panelContext();

    // One-time work of the first frame.
    void registerFonts();
    void setIcons();
    void restoreStates();

    // Parameter changes made by the editor, with the engine told.
    void sendParameter(uint32_t index, float value);
    void markDirty();
    void showStatus(const char* text);

    void applySkin(int index);
    void loadValues(const float* values);

    // Areas owned by the preset, scope, keyboard and options parts of the editor.
    void drawPresetBar(const z808::ui::PanelContext&) {}
    void drawScope(const z808::ui::PanelContext& c);
    void drawKeyboardPanel(const z808::ui::PanelContext& c) { z808::ui::drawKeyboardPanel(c, keyboard, keyHints); }
    void drawPresetList(const z808::ui::PanelContext&) {}
    void drawCustomize(const z808::ui::PanelContext&) {}
    bool customizePress(double, double) { return false; }
    bool customizeContains(double, double) const { return false; }
    bool presetListPress(double, double) { return false; }
    void presetListHover(double, double) {}
    void customizeHoverAt(double, double) {}
    bool presetListScroll(double, double, double) { return false; }
    bool presetListKey(const KeyboardEvent&) { return false; }
    bool nameEntryKey(const KeyboardEvent&) { return false; }
    bool nameEntryCharacter(const CharacterInputEvent&) { return false; }
    bool computerKey(const KeyboardEvent& ev);
    bool keyboardPress(double x, double y);
    void commitNameEntry() {}
    void presetButton(int) {}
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
    bool heldNotes[128] = {};
    z808::ui::KeyboardModel keyboard{*this};
    bool keyHints = true;  // display option; the options overlay will own it
    double lastIdleTime = 0.0;
    double animClock = 0.0;
    bool typingName = false;
    bool listOpen = false;
    int hoverRow = -1;
    int hoverListButton = 0;
    int hoverGenre = -2;
    z808::ui::StatusLine status;
    bool customizeOpen = false;
    int customizeHover = -1;
    int skinIndex = 0;
    z808::ui::SkinPalette palette;
    bool cleanSignal = false;
    float referenceShape[z808::kReferenceShapeLength] = {};
    bool shapeDirty = true;
    float duckCurve[z808::kDuckCurveLength] = {};
    bool duckCurveDirty = true;
    z808::ui::ScopeModel scope;
    bool staticShape = true;  // display option; the options overlay will own it
    bool iconsSet = false;
    bool statesRestored = false;
    z808::ui::HeaderResources header;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(UI808)
};

END_NAMESPACE_DISTRHO
