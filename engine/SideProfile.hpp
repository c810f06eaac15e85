#pragma once
// Sidechain profiles and the one rule that maps Side Mode to a profile.
// Engine, reference renderer, duck curve and editor all use sideProfileIndex()
// so they can never disagree at a boundary.

namespace z808 {

struct SideProfile {
    const char* longName;
    const char* shortLabel;
    double attackTime;   // seconds
    bool subOnly;
    double triggerPhase; // position in the beat where the duck fires
};

inline constexpr int kSideProfileCount = 6;

inline constexpr SideProfile kSideProfiles[kSideProfileCount] = {
    {"PUMP", "PUMP", 0.008, false, 0.0},
    {"KICK", "KICK", 0.001, false, 0.0},
    {"CHOP", "CHOP", 0.012, false, 0.0},
    {"REVERSE", "REV", 0.010, false, 0.5},
    {"GATE", "GATE", 0.0005, false, 0.0},
    {"SUB CUT", "SUB", 0.001, true, 0.0},
};

// Integer part of 5*v + 0.5 in single precision, clamped to 0..5.
inline int sideProfileIndex(float sideMode)
{
    const float v = 5.0f * sideMode + 0.5f;
    if (!(v >= 0.0f))
        return 0;
    if (v >= 5.0f)
        return 5;
    return static_cast<int>(v);
}

} // namespace z808
