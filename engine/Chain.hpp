#pragma once
// The per-step signal chain shared by the engine and the reference-shape renderer:
// ducker, voices, drive and saturation, distortion, LFO and low-pass, DC blocker,
// punch, crush, fold, fuzz, Haas width, leveller and output clip, then decimation.
#include "engine/Distortion.hpp"
#include "engine/Ducker.hpp"
#include "engine/OutputStage.hpp"
#include "engine/PostEffects.hpp"
#include "engine/Settings.hpp"
#include "engine/SoftSaturation.hpp"
#include "engine/SvfLowpass.hpp"
#include "engine/Voice.hpp"

namespace z808 {

inline constexpr int kVoiceCount = 4;

class Chain {
public:
    Voice voices[kVoiceCount];
    Ducker ducker;
    Distortion distortion;
    FilterLfo lfo;
    SvfLowpass svf;
    DcBlocker dc;
    Punch punch;
    Crusher crusher;
    Fuzz fuzz;
    HaasWidth haas;
    Leveller leveller;
    Decimator decimatorL, decimatorR;
    // Oversampled steps since the Haas ring last received a non-zero sample.
    int32_t haasZeroRun = HaasWidth::kSize;

    // Activation: silence everything; smoothing lives outside the chain.
    void reset()
    {
        for (Voice& v : voices)
            v.reset();
        ducker.reset();
        lfo = FilterLfo();
        svf = SvfLowpass();
        dc = DcBlocker();
        punch = Punch();
        crusher = Crusher();
        haas.clear();
        haasZeroRun = HaasWidth::kSize;
        leveller = Leveller();
        decimatorL.reset();
        decimatorR.reset();
    }

    // One oversampled step with the current settings s (smoothed or fixed).
    void step(const double* s, const BlockConstants& b, float pitchBend, float& left, float& right)
    {
        const float mainDuck = ducker.step(b.ducker);

        const VoiceStep vs{
            static_cast<float>(s[sBaseFrequency]) * pitchBend,
            static_cast<float>(s[sSweepDepth] - 1.0),
            0.5f * static_cast<float>(s[sSubLevel]) * ducker.subGain,
            static_cast<float>(s[sClickLevel]) * 3.7252903e-10f,
            s[sAmplitudeDecay],
            s[sPitchDecay],
            s[sClickDecay],
        };
        float sum = 0.0f;
        for (Voice& v : voices)
            if (v.active)
                sum += v.step(b.voice, vs);

        float y = sum * static_cast<float>(s[sPreGain]) * static_cast<float>(s[sDriveGain]);
        y = softSaturate(y);
        y = distortion.process(y, static_cast<float>(s[sDistortion]));

        const float lfoValue = lfo.step(b.lfoStep);
        const float fc = cutoffHz(static_cast<float>(s[sCutoff]), static_cast<float>(s[sLfoAmount]),
                                  lfoValue, b.cutoffLimit);
        const float g = std::tan(fc * b.piOver2fs);
        const float k = svfDamping(static_cast<float>(s[sResonance]));
        float z = dc.process(svf.process(y, g, k));

        const FollowerCoefficients fcoef{s[sFastAttack], s[sFastRelease], s[sSlowAttack], s[sSlowRelease]};
        z = punch.process(z, fcoef, static_cast<float>(s[sPunch]));
        z = crusher.process(z, static_cast<float>(s[sCrush]), b.crushLevels, b.invCrushLevels);
        z = wavefold(z, static_cast<float>(s[sFold]));
        z = fuzz.process(z, static_cast<float>(s[sFuzz]));

        haasZeroRun = z == 0.0f ? (haasZeroRun < HaasWidth::kSize ? haasZeroRun + 1 : haasZeroRun) : 0;
        haas.process(z, static_cast<float>(s[sWidth]), b.haasFullDelay, left, right);
        leveller.process(left, right, b.levelAttack, b.levelRelease);

        const float gain = static_cast<float>(s[sOutputGain]) * 1.3f * mainDuck;
        const float level = static_cast<float>(s[sOutputLevel]);
        const float level2 = level * level;
        left = outputClip(left, gain, level2);
        right = outputClip(right, gain, level2);
    }

    // True when a step with no voice sounding yields exact zeros: every stage that
    // carries signal is at rest. Clocks, counters and followers may still move.
    bool atRest() const
    {
        for (const Voice& v : voices)
            if (v.active)
                return false;
        return svf.ic1eq == 0.0f && svf.ic2eq == 0.0f && dc.in == 0.0f && dc.out == 0.0f
            && crusher.held == 0.0f && haasZeroRun >= HaasWidth::kSize
            && decimatorL.silent() && decimatorR.silent();
    }

    // The same step as step() for a chain at rest: output is exactly zero, so only the
    // parts whose state moves without signal are advanced.
    void stepAtRest(const double* s, const BlockConstants& b)
    {
        ducker.step(b.ducker);
        lfo.phase += b.lfoStep;
        if (lfo.phase >= 1.0f)
            lfo.phase -= 1.0f;
        const FollowerCoefficients fcoef{s[sFastAttack], s[sFastRelease], s[sSlowAttack], s[sSlowRelease]};
        punch.process(0.0f, fcoef, 0.0f);
        crusher.process(0.0f, static_cast<float>(s[sCrush]), b.crushLevels, b.invCrushLevels);
        haas.write = (haas.write + 1) & HaasWidth::kMask;
        float l = 0.0f, r = 0.0f;
        leveller.process(l, r, b.levelAttack, b.levelRelease);
    }
};

} // namespace z808
