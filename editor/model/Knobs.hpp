#pragma once
// Knob layout, hit areas, drag and wheel arithmetic and value readouts: plain logic
// shared by the editor's drawing and dispatch, testable without a window.
#include <cstddef>

namespace z808::ui {

struct KnobSpot {
    int param;          // parameter index
    const char* label;  // nullptr for the two large knobs drawn by their panels
    float cx, cy;       // centre in design space
    float radius;       // hit radius
};

// In hit-test order: parameters 0..18, then 20, 21 and the small GLIDE knob in the
// keyboard panel's header row (Side Mode has no knob).
extern const KnobSpot kKnobSpots[22];

// The first knob whose hit circle contains the design-space point, or -1.
int knobAt(double x, double y);

// Where a knob is, by parameter; nullptr for Side Mode or an unknown index.
const KnobSpot* knobSpot(int param);

// A drag from a press to the release of the left button.
struct KnobDrag {
    int param = -1;
    float sensitivity = 0.005f;
    double lastY = 0.0;
    float startValue = 0.0f;
    float accum = 0.0f;

    void begin(int p, double y, float value);
    // Returns the new value for a pointer at design-space y.
    float move(double y);
    void end() { param = -1; }
    bool active() const { return param >= 0; }
};

// One wheel step on knob p from `value`; positive delta raises it. Clamped to 0..1.
float wheelStep(int p, float value, double delta);

// The readout under a standard knob, e.g. "55.0 Hz" or "45%", into buf (24 bytes is enough).
// While a host drives the tempo (hostBpm above 0) RATE shows it: "HOST 128 BPM".
void formatReadout(int p, float value, char* buf, size_t size, double hostBpm = 0.0);

} // namespace z808::ui
