#pragma once
// One function per area of the control surface, called in frame order by UI808.
#include "editor/model/Customize.hpp"
#include "editor/model/DesignSpace.hpp"
#include "editor/model/Keyboard.hpp"
#include "editor/model/Scope.hpp"
#include "editor/model/PresetLibrary.hpp"
#include "editor/model/PresetViews.hpp"
#include "editor/panels/PanelContext.hpp"

namespace z808::ui {

// Images made on the first frame that can make them, and the top-level decision.
struct PanelResources {
    DGL::NanoImage logo;
    DGL::NanoImage scanLines;    // one dark row in four, repeated down the background
    bool topLevelKnown = false;
    bool isTopLevel = false;
    uintptr_t nativeWindow = 0;  // 0 until the window has a native handle
};

// The window's own gradient, behind the letterbox bars and the surface's rounded
// corners; called before the design-space transform, in window pixels.
void drawBackdrop(DGL::NanoVG& vg, float width, float height, const DesignMapping& m);
void drawBackground(const PanelContext& c, PanelResources& r);
// Makes the logo and the top-level decision, before any drawing (both change the header).
void prepareHeader(DGL::NanoVG& vg, PanelResources& r);
void drawHeader(const PanelContext& c, const PanelResources& r);
void drawPunchPanel(const PanelContext& c);
void drawDistortionPanel(const PanelContext& c);
void drawStandardKnob(const PanelContext& c, int param, float cx, float cy, const char* label);
void drawKnobRows(const PanelContext& c);
void drawFxPanel(const PanelContext& c);
void drawScope(const PanelContext& c, const ScopeModel& s, const ReferencePath& reference, const float* duckCurve,
               bool staticShape);
void drawKeyboardPanel(const PanelContext& c, const KeyboardModel& k, bool keyHints);
// Draws nothing while the overlay is closed.
void drawCustomize(const PanelContext& c, const CustomizeModel& m);
void drawPresetBar(const PanelContext& c, const PresetBarTexts& texts);
// Draws nothing while the list is closed.
void drawPresetList(const PanelContext& c, const PresetLibrary& lib, const PresetListView& v,
                    const NameGlyphs& glyphs);

} // namespace z808::ui
