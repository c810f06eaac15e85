#pragma once
// The normalised parameters: one table shared by engine, editor and tools.
#include <cmath>
#include <cstdint>
#include <cstring>

namespace z808 {

enum ParamId : uint32_t {
    kTune, kDecay, kPitch, kPitchDecay, kClick, kSub, kDrive, kCutoff, kBoost, kOutput,
    kDistortion, kCrush, kFold, kFuzz, kWidth, kPunch, kSideDepth, kSideRate, kSideRec,
    kSideMode, kResonance, kLfoAmt, kGlide,
    kParamCount
};

struct ParamInfo {
    const char* name;
    const char* symbol;
    float defaultValue;
};

inline constexpr ParamInfo kParams[kParamCount] = {
    {"Tune", "tune", 0.376613379f},
    {"Decay", "decay", 0.677175224f},
    {"Pitch", "pitch", 0.3f},
    {"Pitch Decay", "pitch_decay", 0.615995944f},
    {"Click", "click", 0.35f},
    {"Sub", "sub", 0.4f},
    {"Drive", "drive", 0.4f},
    {"Cutoff", "cutoff", 0.7f},
    {"Boost", "boost", 0.45f},
    {"Output", "output", 0.85f},
    {"Distortion", "distortion", 0.45f},
    {"Crush", "crush", 0.0f},
    {"Fold", "fold", 0.0f},
    {"Fuzz", "fuzz", 0.0f},
    {"Width", "width", 0.0f},
    {"Punch", "punch", 0.0f},
    {"Sidechain", "side_depth", 0.0f},
    {"Pump Rate", "side_rate", 0.730736256f},
    {"Recovery", "side_rec", 0.705391049f},
    {"Side Mode", "side_mode", 0.0f},
    {"Resonance", "resonance", 0.0f},
    {"LFO", "lfo_amt", 0.0f},
    {"Glide", "glide", 0.0f},
};

// Glide's slide time in seconds, 0.01 x 150^v: 10 ms to 1.5 s, even steps in the
// knob's travel giving even ratios of time. At 0 Glide is off and notes play
// polyphonically.
inline double glideSeconds(float v)
{
    return 0.01 * std::pow(150.0, static_cast<double>(v));
}

// Note 36 (C2) at concert pitch, A4 = 440 Hz: 440 x 2^(-33/12).
inline constexpr double kConcertC2 = 65.40639132514966;

// The frequency note 36 sounds at: Tune's (30 x 5^v Hz), or with key tracking concert
// C2, so that every note sounds at its concert pitch.
inline double baseFrequency(float tune, bool keyTrack)
{
    return keyTrack ? kConcertC2 : 30.0 * std::exp(tune * 1.6094379124341003);
}

// Values outside 0..1 are clamped; NaN counts as the top of the range.
inline float clampParam(float v)
{
    if (v != v)
        return 1.0f;
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// Returns the parameter index for a symbol, or -1.
inline int paramIndexForSymbol(const char* symbol)
{
    if (symbol == nullptr)
        return -1;
    for (uint32_t i = 0; i < kParamCount; ++i)
        if (std::strcmp(kParams[i].symbol, symbol) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace z808
