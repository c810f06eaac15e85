#pragma once
// What a host's rolling transport says for one block: its tempo and where the block's
// first frame lies on its beat grid. With it the ducker and the filter LFO take the
// host's beat instead of Pump Rate's.
#include <cmath>

namespace z808 {

struct HostClock {
    double bpm = 0.0;
    double beat = 0.0;  // beats from the start of the song

    // A tempo above 1000 BPM (or NaN) is no host's: the clock then runs free, rather
    // than let a step pass several beats at once.
    bool usable() const { return bpm > 0.0 && bpm <= 1000.0 && std::isfinite(beat); }
};

} // namespace z808
