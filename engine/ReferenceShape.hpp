#pragma once
// Offline renders for the editor's scope: the patch's reference shape and the duck
// curve over one beat. Neither needs a host or an engine object.

namespace z808 {

inline constexpr int kReferenceShapeLength = 2048;
inline constexpr int kDuckCurveLength = 256;

// A host tempo (BPM, above 0) stands in for Pump Rate's in both, as in the engine while
// a host drives it.

// Note 36 at velocity 110 through the engine's own chain with settled settings;
// writes the first 2048 left output samples. With key tracking note 36 sounds at
// concert C2, as in the engine.
void renderReferenceShape(const float* params, double sampleRate, float* out, double hostBpm = 0.0,
                          bool keyTrack = false);

// Duck gain over one beat in 256 points.
void computeDuckCurve(const float* params, double sampleRate, float* out, double hostBpm = 0.0);

} // namespace z808
