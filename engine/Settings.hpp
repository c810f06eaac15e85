#pragma once
// Parameter values -> internal settings: the smoothed targets and the per-block constants.
#include <cmath>
#include <cstdint>

#include "engine/Ducker.hpp"
#include "engine/OutputStage.hpp"
#include "engine/Params.hpp"
#include "engine/PostEffects.hpp"
#include "engine/Voice.hpp"

namespace z808 {

enum SmoothedId {
    sBaseFrequency, sAmplitudeDecay, sSweepDepth, sPitchDecay, sClickDecay, sSubLevel,
    sClickLevel, sPreGain, sDriveGain, sOutputGain, sOutputLevel, sDistortion, sCrush,
    sFold, sFuzz, sWidth, sCutoff, sResonance, sLfoAmount, sPunch, sFastAttack,
    sFastRelease, sSlowAttack, sSlowRelease, sSideDepth,
    kSmoothedCount
};

// Per-step glide factor at 44.1 and 48 kHz: the single-precision 0.002 widened to double.
inline constexpr double kSmoothingFactor = 0.0020000000949949026;

// How many 48 kHz oversampled steps one step at fs stands for, for the factors that are
// fixed per step: 1 at 48 kHz and, as it always was, at 44.1 kHz; elsewhere the factors
// follow 48 kHz's time constants and corners, so a session sounds alike at every rate.
inline double stepsOf48k(double fs)
{
    return fs == 44100.0 || fs == 48000.0 ? 1.0 : 48000.0 / fs;
}

// The glide factor per step with the time constant it has at 48 kHz.
inline double smoothingFactorFor(double fs)
{
    const double r = stepsOf48k(fs);
    if (r == 1.0)
        return kSmoothingFactor;
    return -std::expm1(r * std::log1p(-kSmoothingFactor));
}

// The low end below the drive: `classic` cuts near 76 Hz (0.995 per step at 48 kHz),
// `full` keeps the sub and only takes the DC away (a 5 Hz corner).
enum class LowEnd { Classic, Full };

inline float dcCoefficientFor(double fs, LowEnd lowEnd = LowEnd::Classic)
{
    if (lowEnd == LowEnd::Full)
        return static_cast<float>(std::exp(-2.0 * 3.14159265358979323846 * 5.0 / (2.0 * fs)));
    const double r = stepsOf48k(fs);
    return r == 1.0 ? 0.995f : static_cast<float>(std::pow(0.995, r));
}

// How the chain meets aliasing: `standard` runs it at twice the sample rate; `high`
// runs the drive and everything after it several times faster again, with the curves
// in band-limited form (Antialiased.hpp), for a drive without folded-back tones.
enum class Quality { Standard, High };

// The `high` quality's rate: `factor` steps per oversampled step, so that a step is
// near 384 kHz (4 at 44.1 and 48 kHz, 2 at 88.2 and 96 kHz, 1 from there on), and the
// per-step values that follow from it, with the same corners and times as at 2 fs.
struct HighRate {
    int factor = 1;
    float piOverStepRate = 0.0f;
    float dcCoefficient = 0.995f;
    float levelAttack = 0.0f;
    float levelRelease = 0.0f;
    float haasFullDelay = 0.0f;

    static constexpr int kMaxFactor = 4;

    static HighRate forRate(double fs, float standardDc)
    {
        HighRate h;
        h.factor = fs * 8.0 <= 400000.0 ? 4 : fs * 4.0 <= 400000.0 ? 2 : 1;
        const double rate = 2.0 * fs * h.factor;
        h.piOverStepRate = static_cast<float>(3.14159265358979323846 / rate);
        h.dcCoefficient = static_cast<float>(std::pow(static_cast<double>(standardDc), 1.0 / h.factor));
        h.levelAttack = static_cast<float>(1.0 - std::exp(-100.0 / rate));
        h.levelRelease = static_cast<float>(1.0 - std::exp(-6.666666666666667 / rate));
        h.haasFullDelay = 0.012f * static_cast<float>(rate);
        return h;
    }
};

inline void computeTargets(const float* p, double fs, double* t, bool keyTrack = false)
{
    const double fs2 = 2.0 * fs;
    t[sBaseFrequency] = baseFrequency(p[kTune], keyTrack);
    t[sAmplitudeDecay] = std::exp(-20.0 / (std::exp(p[kDecay] * 4.0943445622221) * fs2));
    t[sSweepDepth] = 1.0 + 7.0 * p[kPitch];
    t[sPitchDecay] = std::exp(-500.0 / (std::exp(p[kPitchDecay] * 5.521460917862246) * fs2));
    t[sClickDecay] = std::exp(-200.0 / fs);
    t[sSubLevel] = p[kSub];
    t[sClickLevel] = p[kClick];
    t[sPreGain] = 1.0 + 4.0 * p[kBoost];
    t[sDriveGain] = 1.0 + 2.0 * p[kDrive];
    t[sOutputGain] = 1.0 + 1.5 * p[kBoost];
    t[sOutputLevel] = p[kOutput];
    t[sDistortion] = p[kDistortion];
    t[sCrush] = p[kCrush];
    t[sFold] = p[kFold];
    t[sFuzz] = p[kFuzz];
    t[sWidth] = p[kWidth];
    t[sCutoff] = p[kCutoff];
    t[sResonance] = p[kResonance];
    t[sLfoAmount] = p[kLfoAmt];
    t[sPunch] = p[kPunch];
    t[sFastAttack] = 1.0 - std::exp(-500.0 / fs);
    t[sFastRelease] = 1.0 - std::exp(-20.0 / fs);
    t[sSlowAttack] = 1.0 - std::exp(-41.666666666666664 / fs);
    t[sSlowRelease] = 1.0 - std::exp(-4.166666666666667 / fs);
    t[sSideDepth] = p[kSideDepth];
}

// Glide's slide time in oversampled steps, at least one; 0 while Glide is off.
inline uint32_t slideStepsFor(float glide, double fs)
{
    if (!(glide > 0.0f))
        return 0;
    const double steps = std::round(glideSeconds(glide) * 2.0 * fs);
    return steps < 1.0 ? 1u : static_cast<uint32_t>(steps);
}

// Values used unsmoothed for a whole block.
struct BlockConstants {
    VoiceBlock voice;
    DuckerSettings ducker;
    float crushLevels = 32768.0f;
    float invCrushLevels = 1.0f / 32768.0f;
    float lfoStep = 0.0f;       // tempo / (2 fs)
    float cutoffLimit = 0.0f;   // 0.45 * 2 fs
    float piOver2fs = 0.0f;
    float haasFullDelay = 0.0f; // 12 ms in oversampled steps
    float levelAttack = 0.0f;
    float levelRelease = 0.0f;
    float dcCoefficient = 0.995f;
    BiquadCoefficients decimator;
    bool high = false;  // Quality::High
    HighRate highRate;

    // A host tempo (BPM, above 0) paces the ducker and the LFO instead of Pump Rate.
    static BlockConstants compute(const float* p, double fs, double hostBpm = 0.0,
                                  LowEnd lowEnd = LowEnd::Classic, Quality quality = Quality::Standard)
    {
        BlockConstants b;
        const double fs2 = 2.0 * fs;
        b.voice = VoiceBlock::forRate(fs);
        b.ducker = DuckerSettings::compute(p[kSideDepth], p[kSideRate], p[kSideRec], p[kSideMode], fs, hostBpm);
        b.crushLevels = 0.5f * std::exp2(16.0f - 13.0f * p[kCrush]);
        b.invCrushLevels = 1.0f / b.crushLevels;
        b.lfoStep = static_cast<float>(b.ducker.tempo / fs2);
        b.cutoffLimit = 0.45f * static_cast<float>(fs2);
        b.piOver2fs = static_cast<float>(3.14159265358979323846 / fs2);
        b.haasFullDelay = 0.012f * static_cast<float>(fs2);
        b.levelAttack = static_cast<float>(1.0 - std::exp(-100.0 / fs2));
        b.levelRelease = static_cast<float>(1.0 - std::exp(-6.666666666666667 / fs2));
        b.dcCoefficient = dcCoefficientFor(fs, lowEnd);
        b.decimator = decimatorCoefficients(fs);
        if (quality == Quality::High) {
            b.high = true;
            b.highRate = HighRate::forRate(fs, b.dcCoefficient);
        }
        return b;
    }
};

} // namespace z808
