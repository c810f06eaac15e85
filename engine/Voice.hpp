#pragma once
// One 808 voice: swept sine, sub sine an octave below, noise click.
#include <cmath>
#include <cstdint>

#include "engine/VectorMath.hpp"

namespace z808 {

inline constexpr uint32_t kNoiseSeedIdle = 0x9E3779B9u;

// Per-block values from the sample rate.
struct VoiceBlock {
    float attackSteps = 0.0f;     // 2 ms in oversampled steps
    float attackIncrement = 0.0f; // linear rise per step
    double releaseFactor = 1.0;   // 60 ms release fade per step
    float phaseScale = 0.0f;      // Hz -> phase step, 1/(2 fs)

    static VoiceBlock forRate(double fs)
    {
        VoiceBlock b;
        const double fs2 = 2.0 * fs;
        const float inv = static_cast<float>(1.0 / fs2);
        b.attackSteps = 0.002f * static_cast<float>(fs2);
        b.attackIncrement = 499.99997f * inv;
        b.releaseFactor = std::exp(-16.666666666666668 / fs2);
        b.phaseScale = inv;
        return b;
    }
};

// Per-step values from the smoothed settings and the ducker.
struct VoiceStep {
    float frequencyBase;   // Tune frequency x pitch bend
    float sweepMinusOne;   // 7 x Pitch
    float subGain;         // 0.5 x Sub x sub duck gain
    float noiseScale;      // Click x 0.8 / 2^31
    double amplitudeDecay;
    double pitchDecay;
    double clickDecay;
};

struct Voice {
    bool active = false;
    bool released = false;
    float phase = 0.0f;
    float subPhase = 0.0f;
    float amplitude = 0.0f;
    float pitchEnvelope = 0.0f;
    float clickEnvelope = 0.0f;
    float releaseGain = 1.0f;
    float pitchRatio = 1.0f;
    float velocityGain = 1.0f;
    uint8_t note = 0;
    uint32_t sampleCount = 0;
    uint32_t noiseState = kNoiseSeedIdle;
    // A legato slide to `note`: the pitch ratio is multiplied by slideFactor on each of
    // slideSteps more steps, a straight line in semitones. The ratio goes along in
    // double so that the steps add up to the interval.
    uint32_t slideSteps = 0;
    double slideRatio = 1.0;
    double slideFactor = 1.0;

    void reset() { *this = Voice(); }

    // The frequency ratio of note n against note 36.
    static float noteRatio(uint8_t n)
    {
        return static_cast<float>(std::pow(2.0, (static_cast<int>(n) - 36) * 0.08333333333333333));
    }

    void start(uint8_t n, uint8_t velocity)
    {
        active = true;
        released = false;
        note = n;
        sampleCount = 0;
        phase = 0.0f;
        subPhase = 0.0f;
        amplitude = 0.0f;
        pitchEnvelope = 1.0f;
        clickEnvelope = 1.0f;
        releaseGain = 1.0f;
        pitchRatio = noteRatio(n);
        velocityGain = static_cast<float>(velocity) * 0.007874016f;
        noiseState = static_cast<uint32_t>(n) * 0x9E3779B1u + 0x9E3779B9u;
        slideSteps = 0;
    }

    // Legato: the note changes to n without a new start. Envelopes, click, pitch drop
    // and level go on; the pitch slides from where it is now to n over `steps` steps.
    void slideTo(uint8_t n, uint32_t steps)
    {
        note = n;
        const double from = slideSteps != 0 ? slideRatio : static_cast<double>(pitchRatio);
        slideRatio = from;
        slideFactor = std::pow(static_cast<double>(noteRatio(n)) / from, 1.0 / static_cast<double>(steps));
        slideSteps = steps;
    }

    // One step of a slide (slideSteps > 0): the pitch ratio for this step. The last one
    // lands exactly on the note's own ratio.
    float slideStep()
    {
        if (--slideSteps == 0) {
            pitchRatio = noteRatio(note);
        } else {
            slideRatio *= slideFactor;
            pitchRatio = static_cast<float>(slideRatio);
        }
        return pitchRatio;
    }

    // Adds the increment and wraps into 0..1; one subtraction suffices below 2 fs.
    static float advancePhase(float p, float inc)
    {
        p += inc;
        if (p >= 1.0f) {
            p -= 1.0f;
            if (p >= 1.0f)
                p -= std::floor(p);
        }
        return p;
    }

    // What one step yields before the oscillators are evaluated.
    struct Frame {
        float phase;    // main oscillator phase after the step
        float subPhase;
        float level;    // effective amplitude, release fade included
        float click;    // noise x click level x click envelope
    };

    // Advances envelopes, phases and noise by one oversampled step and frees the voice
    // when it has fallen silent; the sample of this step is still produced by mix().
    Frame advance(const VoiceBlock& b, const VoiceStep& s)
    {
        ++sampleCount;
        if (static_cast<float>(sampleCount) <= b.attackSteps)
            amplitude += b.attackIncrement;
        else
            amplitude = static_cast<float>(static_cast<double>(amplitude) * s.amplitudeDecay);
        pitchEnvelope = static_cast<float>(static_cast<double>(pitchEnvelope) * s.pitchDecay);
        clickEnvelope = static_cast<float>(static_cast<double>(clickEnvelope) * s.clickDecay);

        float a = amplitude;
        if (released) {
            releaseGain = static_cast<float>(static_cast<double>(releaseGain) * b.releaseFactor);
            a = amplitude * releaseGain;
        }

        const float f = (pitchEnvelope * s.sweepMinusOne + 1.0f) * pitchRatio * s.frequencyBase;
        const float inc = f * b.phaseScale;
        phase = advancePhase(phase, inc);
        subPhase = advancePhase(subPhase, 0.5f * inc);

        noiseState = noiseState * 1664525u + 1013904223u;
        const float noise = static_cast<float>(static_cast<int32_t>(noiseState));

        const Frame fr{phase, subPhase, a, noise * s.noiseScale * clickEnvelope};
        if (a < 0.0005f && clickEnvelope < 0.02f)
            active = false;
        return fr;
    }

    // The voice sample from a frame and its two oscillator values.
    float mix(const Frame& fr, float mainOsc, float subOsc, float subGain) const
    {
        return ((0.6f * mainOsc + subGain * subOsc) * fr.level + fr.click) * velocityGain;
    }

    // One oversampled step; returns the voice sample and frees the voice when silent.
    float step(const VoiceBlock& b, const VoiceStep& s)
    {
        const Frame fr = advance(b, s);
        return mix(fr, vm::sin(6.2831855f * fr.phase), vm::sin(6.2831855f * fr.subPhase), s.subGain);
    }
};

} // namespace z808
