#pragma once
// The footer's texts and the status line, as plain logic.
#include <cstddef>

#include "Z808Version.h"
#include "engine/Params.hpp"

namespace z808::ui {

struct ParamHint {
    const char* shortName;
    const char* description;
};
extern const ParamHint kParamHints[kParamCount];

// The footer's left text for the current situation, into a 160-byte buffer.
// `learnedCc`: the MIDI controller the hovered knob has learned, -1 for none; it joins
// the hint ("CC 74 -> CUTOFF").
void footerLeftText(bool typingName, int hoverParam, char* buf, size_t size, int learnedCc = -1);

inline constexpr const char* kVersionLine = "ZUNDRA 808 " Z808_VERSION_SHORT " / QUELLIX SERIES";

// A message in the footer for 2.6 s of the monotonic clock.
class StatusLine {
public:
    static constexpr double kSeconds = 2.6;

    // Keeps at most 79 characters, for `seconds`.
    void show(const char* text, double now, double seconds = kSeconds);
    // The message while it lasts, else nullptr.
    const char* visible(double now) const;

private:
    char text[80] = {};
    double expiry = 0.0;
};

// The animation clock's idle step: dt is the real interval when it is between 0 and
// 0.5 s, else 0.016 s; the key-light decay is 9 dt, else 0.25.
struct IdleStep {
    double dt;
    float glowDecay;
};
IdleStep idleStep(double lastIdleTime, double now);

// A stored "octave" state as an octave 0..2, or -1 when empty (nothing to restore).
int octaveFromState(const char* value);

} // namespace z808::ui
