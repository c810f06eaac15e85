/*
 * Turns clock time, meter levels, parameter values and pointer positions into what the header and
 * module panels show. Nothing is remembered between calls, so drawing may call in any order. The
 * flicker functions sample one hash at different offsets, and the clean label and the effects lamp
 * share one silence threshold over a parameter array indexed by ParamId.
 */
#include "editor/model/PanelLogic.hpp"

#include <cmath>
#include <cstdio>

#include "engine/Params.hpp"
#include "engine/SideProfile.hpp"

namespace z808::ui {

namespace {

// Beyond 2^23 a float has no fractional bits left (and NaN is caught here too).
float fracSingle(float z)
{
    // The negated comparison is what catches NaN, since comparing with it is false. floor rounds
    // down, so -0.25 gives 0.75.
    if (!(std::fabs(z) < 8388608.0f))
        return 0.0f;
    return z - std::floor(z);
}

constexpr float kSilent = 0.0001f;

// Every stage that colours the signal: all at zero means the bass comes out clean.
constexpr ParamId kColouring[] = {kDrive, kDistortion, kCrush, kFold, kFuzz, kPunch, kSideDepth};
// The saturating stages of the chain.
constexpr ParamId kChain[] = {kDrive, kDistortion, kCrush, kFold, kFuzz};

} // namespace

float flickerHash(double animClock, float s)
{
    // The sine's argument stays in double so the hash keeps its spread after hours of clock.
    const double arg = (12.0 * animClock + static_cast<double>(s)) * 127.1;
    return fracSingle(static_cast<float>(std::sin(arg) * 43758.547));
}

float titlePulse(double animClock)
{
    // The bracketed sine term runs from 0 to 2, so the result spans 0.55 to 0.225 * 2 + 0.55 =
    // 1.0.
    const double twoPi = 6.283185307179586;
    return static_cast<float>(0.225 * (std::sin(twoPi * (0.9 * animClock + 0.3)) + 1.0) + 0.55);
}

int titleFlickerAlpha(double animClock)
{
    // The deeper dip is tested first because its values also pass the 0.94 test. A second hash
    // sets its depth, from alpha 89 up to about 153.
    const float h = flickerHash(animClock, 1.7f);
    if (h > 0.985f)
        return static_cast<int>((flickerHash(animClock, 4.7f) * 0.25f + 0.35f) * 255.0f);
    if (h > 0.94f)
        return 191;
    return 255;
}

float emblemFlicker(double animClock)
{
    const float h = flickerHash(animClock, 4.1f);
    if (h > 0.985f)
        return 0.35f + 0.25f * flickerHash(animClock, 7.1f);
    if (h > 0.94f)
        return 0.75f;
    return 1.0f;
}

bool meterSegmentLit(float m, int i)
{
    // Dividing by 13 puts segment 0 at level 0 and segment 13 at full level; at m = 0.5 segments 0
    // to 6 are lit. The small slack absorbs rounding.
    return m >= static_cast<float>(i) / 13.0f - kSilent;
}

int meterSegmentsLit(float m)
{
    int n = 0;
    while (n < 14 && meterSegmentLit(m, n))
        ++n;
    return n;
}

float hitMeterLevel(float transientMeter)
{
    const float m = transientMeter * 3.0f;
    return m > 0.0f ? (m < 1.0f ? m : 1.0f) : 0.0f;
}

bool distortionHot(float distortion)
{
    return distortion > 0.65f;
}

bool distortionShowsClean(const float* params, bool cleanSignal)
{
    if (cleanSignal)
        return true;
    for (ParamId p : kColouring)
        if (params[p] > kSilent)
            return false;
    return true;
}

FxLamp fxLamp(const float* params)
{
    bool chain = false;
    for (ParamId p : kChain)
        chain = chain || params[p] > kSilent;
    // Drive and distortion are left out of this sum: drive alone at 0.5 leaves the lamp unlit with
    // the word Bypass.
    const float fxSum = params[kCrush] + params[kFold] + params[kFuzz] + params[kWidth] + params[kSideDepth];
    const bool fx = fxSum > 0.02f;
    const bool quiet = params[kPunch] <= kSilent && params[kSideDepth] <= kSilent;

    const LampWord busy = fx ? LampWord::Active : LampWord::Bypass;
    return FxLamp{fx, (!chain && quiet) ? LampWord::Clean : busy};
}

const char* lampWordText(LampWord w)
{
    switch (w) {
    case LampWord::Active: return "ACTIVE";
    case LampWord::Bypass: return "BYPASS";
    case LampWord::Clean: return "CLEAN";
    }
    return "";
}

// Names come from the engine's profile table; the parameter values are the presets the buttons load.
const SideModeButton kSideModeButtons[6] = {
    {kSideProfiles[0].shortLabel, kSideProfiles[0].longName, 0.45f, 0.7308f, 0.7055f, 0.0f},
    {kSideProfiles[1].shortLabel, kSideProfiles[1].longName, 1.0f, 0.7308f, 0.4441f, 0.2f},
    {kSideProfiles[2].shortLabel, kSideProfiles[2].longName, 1.0f, 0.7308f, 0.9343f, 0.4f},
    {kSideProfiles[3].shortLabel, kSideProfiles[3].longName, 0.6f, 0.7308f, 0.7762f, 0.6f},
    {kSideProfiles[4].shortLabel, kSideProfiles[4].longName, 1.0f, 0.7807f, 0.2859f, 0.8f},
    {kSideProfiles[5].shortLabel, kSideProfiles[5].longName, 1.0f, 0.7308f, 0.4441f, 1.0f},
};

int selectedSideMode(float sideMode)
{
    return sideProfileIndex(sideMode);
}

int sideModeButtonAt(double x, double y)
{
    if (y < kSideModeTop || y > kSideModeBottom || x < kSideModeLeft)
        return -1;
    // The first column whose end reaches x wins: 663 is still column 0, and past 878 there is
    // none.
    for (int h = 0; h < 6; ++h)
        if (x <= kSideModeLeft + kSideModeColumn * (h + 1))
            return h;
    return -1;
}

bool heldNotesText(const bool* held128, char* buf, size_t size)
{
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    if (size == 0)
        return false;
    buf[0] = '\0';
    size_t len = 0;
    bool any = false;
    // The length is tested before a name is added, so the last name goes in whole. A space and
    // name take at most 5 characters, which ends at 60 or less.
    for (int note = 0; held128 != nullptr && note < 128 && len <= kHeldNotesMaxLength; ++note) {
        if (!held128[note])
            continue;
        if (len + 1 >= size)
            break;
        const int n = std::snprintf(buf + len, size - len, any ? " %s%d" : "%s%d", kNames[note % 12], note / 12 - 1);
        if (n < 0)
            break;
        // snprintf returns the length it wanted, so after a cut name len is clamped and the next
        // pass stops.
        len += static_cast<size_t>(n);
        if (len >= size)
            len = size - 1;
        any = true;
    }
    if (!any)
        std::snprintf(buf, size, "%s", "NO NOTES");
    return any;
}

} // namespace z808::ui
