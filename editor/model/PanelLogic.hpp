#pragma once
// Decisions the header and module panels draw from, kept apart from the drawing
// so they can be tested without a window.
#include <cstddef>

namespace z808::ui {

// frac(sin((12 clock + s) 127.1) 43758.547), in single precision: the neon flicker.
float flickerHash(double animClock, float s);

// The slow breathing of the module titles' glow, 0.55..1.
float titlePulse(double animClock);

// Alpha (0..255) of the header title for the current clock.
int titleFlickerAlpha(double animClock);

// Second flicker factor D of the emblem.
float emblemFlicker(double animClock);

// Meter segment i (0..13) of a 14-segment meter at level m (0..1).
bool meterSegmentLit(float m, int i);
// How many segments are lit: they light from the top down, so this is the meter's look.
int meterSegmentsLit(float m);

// The HIT meter's level from the engine's transient meter: a third of full scale fills it.
float hitMeterLevel(float transientMeter);

// The distortion panel switches to its hot colours above 0.65.
bool distortionHot(float distortion);

// "CLEAN SIGNAL" (true) or "POST-SATURATION" (false) under the distortion knob.
bool distortionShowsClean(const float* params, bool cleanSignal);

enum class LampWord { Active, Bypass, Clean };
struct FxLamp {
    bool lit;       // lamp in accent, else unlit
    LampWord word;
};
FxLamp fxLamp(const float* params);
const char* lampWordText(LampWord w); // "ACTIVE", "BYPASS", "CLEAN"

// Side-mode buttons: label, status name and the values they write to parameters 16..19.
struct SideModeButton {
    const char* label;
    const char* statusName;
    float depth, rate, recovery, mode;
};
extern const SideModeButton kSideModeButtons[6];

// The button shown as selected for a Side Mode value (the engine's profile rule).
int selectedSideMode(float sideMode);

// The buttons' strip: 43-pixel columns from x = 620 (each column end inclusive), y 466..481.
inline constexpr double kSideModeLeft = 620.0;
inline constexpr double kSideModeColumn = 43.0;
inline constexpr double kSideModeTop = 466.0;
inline constexpr double kSideModeBottom = 481.0;

// The side-mode button column under a design-space point, or -1.
int sideModeButtonAt(double x, double y);

inline constexpr size_t kHeldNotesMaxLength = 55;

// Names of the held notes ("C4 E4"), ascending, cut once longer than 55 characters;
// returns false (and writes "NO NOTES") when none is held. buf holds 64 bytes.
bool heldNotesText(const bool* held128, char* buf, size_t size);

} // namespace z808::ui
