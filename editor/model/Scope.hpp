#pragma once
// The waveform scope as plain logic: what the engine's output capture looks like this
// frame (peak, RMS, decaying peak hold, display gain) and where everything lands in
// the plot. The drawing only strokes what is computed here.
#include <cmath>
#include <cstdint>

namespace z808::ui {

inline constexpr int kScopeCapacity = 4096;  // samples in the engine's capture
inline constexpr int kScopeMaxPoints = kScopeCapacity;  // longest polyline the scope draws

// Plot area in design space; the zero line sits halfway down.
inline constexpr float kScopeLeft = 44.0f;
inline constexpr float kScopeRight = 482.0f;
inline constexpr float kScopeTop = 162.0f;
inline constexpr float kScopeBottom = 288.0f;
inline constexpr float kScopeCentreY = 225.0f;

// The plot shows +-kScopeClip of full scale over kScopeHalfHeight units either side.
inline constexpr float kScopeClip = 0.98f;
inline constexpr float kScopeHalfHeight = 57.96f;  // 92 % of the half-height of 63

// Below this peak the LED is dark and the idle hint may show.
inline constexpr float kScopeSignalFloor = 0.002f;
// The hold line shows only above this held peak.
inline constexpr float kScopeHoldLineFloor = 0.01f;

// y of a displayed value: 92 % of the half-height, clipped at +-0.98.
float scopePlotY(float v);

// x of point i of a trace of count points spread across the plot (count > 1).
float scopeTraceX(int i, int count);

// Scale for the reference shape so its largest excursion reaches 0.82; 1 for silence.
float referenceShapeGain(const float* shape, int count);

// y of one point of the SIDE strip's duck curve (gain 1 = no ducking, at the top).
float sideCurveY(float gain);
// x of point i of the 256-point duck curve.
float sideCurveX(int i);

// The trace glow pulses at 1.3 Hz between alpha 40 and 65.
int scopeGlowAlpha(double animClock);
// The scan bar's offset below y 142: 42 units per second, restarting every 166.
float scopeScanOffset(double animClock);

// How far (in y, design units) a point may sit off the segment that replaces it. NanoVG
// itself merges points nearer than 0.01 of a pixel, so nothing visible changes.
inline constexpr float kStraightTolerance = 0.01f;
// The same for the outline of the faint body under the live trace: its edge stays under
// the trace's own line (1.8 wide), and the fill costs a fraction of the points.
inline constexpr float kBodyTolerance = 0.25f;

// Copies a polyline whose x rises point by point, leaving out every point that lies on
// the straight segment between the points kept either side of it (within the tolerance).
// Stroked or filled, the result draws the same picture; a silent trace of 4096 points
// becomes two. Returns the number of points written (at most n).
int dropCollinearPoints(const float* xs, const float* ys, int n, float* outX, float* outY,
                        float tolerance = kStraightTolerance);

// Copies a polyline whose x rises point by point, adding a point on the centre line
// wherever the line runs from one side of it to the other between two points. The
// trace's body then falls into lobes that each end on the centre line, and filled lobe
// by lobe it covers no pixel more than once (one polygon fanned out from its first
// point covers most of the plot many times over). Returns the number of points written
// (at most 2n - 1).
int splitAtCentre(const float* xs, const float* ys, int n, float* outX, float* outY);

// The reference shape's polyline in design space, worked out when the shape changes
// rather than every frame.
class ReferencePath {
public:
    void update(const float* shape, int count);
    int count() const { return count_; }
    const float* x() const { return x_; }
    const float* y() const { return y_; }

private:
    int count_ = 0;
    float x_[kScopeMaxPoints] = {};
    float y_[kScopeMaxPoints] = {};
};

class ScopeModel {
public:
    // Once per drawn frame, from the engine's capture. A null buffer or fewer than two
    // samples is silence; the hold keeps decaying either way.
    void update(const float* samples, int32_t count);

    float peak() const { return peak_; }
    float rms() const { return rms_; }
    float peakHold() const { return peakHold_; }
    float gain() const { return gain_; }
    bool signalLit() const { return peak_ > kScopeSignalFloor; }
    bool idleHint(bool staticShape) const { return !staticShape && peak_ < kScopeSignalFloor; }

    // The live trace; 0 points when silent.
    int traceCount() const { return traceCount_; }
    const float* traceX() const { return traceX_; }
    const float* traceY() const { return traceY_; }
    // The trace as drawn: the same picture without the points that lie on straight runs.
    int pathCount() const { return pathCount_; }
    const float* pathX() const { return pathX_; }
    const float* pathY() const { return pathY_; }
    // The outline of the body: the trace within kBodyTolerance, with a point added
    // wherever it crosses the centre line.
    int bodyCount() const { return bodyCount_; }
    const float* bodyX() const { return bodyX_; }
    const float* bodyY() const { return bodyY_; }
    // Whether the trace leaves the centre line by a visible amount.
    bool traceHasBody() const { return traceCount_ > 1 && std::fmin(peak_ * gain_, kScopeClip) * kScopeHalfHeight > 0.01f; }

    bool holdLineVisible() const { return peakHold_ > kScopeHoldLineFloor; }
    float holdLineY() const { return holdLineY_; }

    const char* readout() const { return readout_; }   // "PEAK 0.00   RMS 0.00"
    const char* samples() const { return samples_; }   // "4096 SAMPLES"

private:
    float peak_ = 0.0f;
    float rms_ = 0.0f;
    float peakHold_ = 0.0f;
    float gain_ = 1.0f;
    float holdLineY_ = kScopeCentreY;
    int traceCount_ = 0;
    float traceX_[kScopeCapacity] = {};
    float traceY_[kScopeCapacity] = {};
    int pathCount_ = 0;
    float pathX_[kScopeCapacity] = {};
    float pathY_[kScopeCapacity] = {};
    float outlineX_[kScopeCapacity] = {};
    float outlineY_[kScopeCapacity] = {};
    int bodyCount_ = 0;
    float bodyX_[2 * kScopeCapacity] = {};
    float bodyY_[2 * kScopeCapacity] = {};
    char readout_[96] = "PEAK 0.00   RMS 0.00";
    char samples_[32] = "0 SAMPLES";
};

} // namespace z808::ui
