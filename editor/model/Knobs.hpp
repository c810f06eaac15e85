#pragma once
// Knob layout, hit areas, drag and wheel arithmetic and value readouts: plain logic
// shared by the editor's drawing and dispatch, testable without a window.
#include <cstddef>
#include <string>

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
    // Returns the new value for a pointer at design-space y; `fine` (Shift or Ctrl held)
    // moves it a tenth as far for the same travel, from where it is.
    float move(double y, bool fine = false);
    void end() { param = -1; }
    bool active() const { return param >= 0; }
};

// Two presses on the same knob within kDoubleClickSeconds make a double-click.
struct KnobClicks {
    static constexpr double kDoubleClickSeconds = 0.4;
    int param = -1;
    double time = 0.0;

    // A press on knob p at `now` (seconds); true when it completes a double-click,
    // after which the next press starts afresh.
    bool press(int p, double now);
    // A press elsewhere, or a drag that moved the knob: the next press starts afresh,
    // so two quick drags never reset the knob.
    void cancel() { param = -1; }
};

// The small menu a right-click opens on a knob: LEARN (the next MIDI controller moves
// the knob) and FORGET (its controller no longer does). Design space.
struct KnobMenu {
    static constexpr float kWidth = 74.0f, kRowHeight = 18.0f;
    enum Item { kNone = -1, kLearn = 0, kForget = 1 };

    int param = -1;      // the knob it belongs to; -1 while closed
    float x = 0.0f, y = 0.0f;  // top left, kept inside the 980 x 750 design
    int hover = kNone;

    void open(int p, double atX, double atY);
    void close() { param = -1, hover = kNone; }
    bool isOpen() const { return param >= 0; }
    int itemAt(double px, double py) const;
};

// The "midilearn" text ("74:cutoff 71:resonance") without the pair of parameter p.
std::string withoutController(const std::string& learned, int p);

// One wheel step on knob p from `value`; positive delta raises it. Clamped to 0..1.
float wheelStep(int p, float value, double delta);

// The readout under a standard knob, e.g. "55.0 HZ A1" or "45%", into buf (24 bytes is
// enough). While a host drives the tempo (hostBpm above 0) RATE shows it: "HOST 128 BPM".
// TUNE names the note its frequency is, with the cents off it ("48.3 HZ G1 -24"); with
// key tracking "KEY" stands for the frequency, which no longer sets the pitch.
void formatReadout(int p, float value, char* buf, size_t size, double hostBpm = 0.0, bool keyTrack = false);

// The note a frequency is nearest, e.g. "A1" (MIDI 33; C2 is 36) and the cents off it
// ("A1", "G1 -24", "C#2 +7"), into buf (16 bytes is enough).
void noteName(double hz, char* buf, size_t size);

} // namespace z808::ui
