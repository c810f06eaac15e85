#pragma once
// Sidechain-style ducker driven by an internal beat clock.
#include <cmath>

#include "engine/SideProfile.hpp"

namespace z808 {

struct DuckerSettings {
    double depth = 0.0;
    float depthF = 0.0f;
    double tempo = 2.0;             // beats per second
    double attackSteps = 0.0;       // A, single precision value
    float rampIncrement = 0.0f;     // 1/A
    double recoveryFactor = 1.0;
    float beatStep = 0.0f;          // tempo / (2 fs)
    double triggerPhase = 0.0;
    float subOnly = 0.0f;           // S: 1 for SUB CUT
    int profile = 0;

    bool on() const { return depthF > 1e-4f; }

    static DuckerSettings compute(float depth, float rate, float recovery, float mode, double fs)
    {
        DuckerSettings d;
        const double fs2 = 2.0 * fs;
        d.depth = depth;
        d.depthF = depth;
        d.tempo = 30.0 * static_cast<double>(std::exp(1.89712f * rate)) / 60.0;
        const float recoveryMs = 10.0f * std::exp(4.3820267f * recovery);
        const double recoveryCoef = 1.0 - std::exp(-1.0 / (0.001 * fs2 * recoveryMs));
        d.recoveryFactor = 1.0 - static_cast<double>(static_cast<float>(recoveryCoef));
        d.profile = sideProfileIndex(mode);
        const SideProfile& p = kSideProfiles[d.profile];
        const float a = static_cast<float>(p.attackTime * fs2);
        d.attackSteps = a;
        d.rampIncrement = 1.0f / a;
        d.beatStep = static_cast<float>(d.tempo / fs2);
        d.triggerPhase = p.triggerPhase;
        d.subOnly = p.subOnly ? 1.0f : 0.0f;
        return d;
    }
};

struct Ducker {
    double phase = 0.0;
    double envelope = 0.0;
    double countdown = 0.0;
    bool triggered = false;
    float subGain = 1.0f;
    float meter = 0.0f;

    void reset() { *this = Ducker(); }

    // One oversampled step in two parts: advance() moves the clock and the envelope and
    // returns the main duck gain (subGain follows); followMeter() then takes the meter
    // along with the envelope. The meter is a chain of dependent multiplies that only
    // the display reads, so a caller may run it later, interleaved with other work.
    float advance(const DuckerSettings& s)
    {
        if (!s.on()) {
            envelope = 0.0;
            countdown = 0.0;
            subGain = 1.0f;
            return 1.0f;
        }
        phase += s.beatStep;
        if (phase >= 1.0) {
            phase -= 1.0;
            triggered = false;
        }
        if (!triggered && phase >= s.triggerPhase) {
            triggered = true;
            countdown = s.attackSteps;
        }
        if (countdown > 0.0) {
            countdown -= 1.0;
            envelope = std::fmin(envelope + s.rampIncrement, 1.0);
        } else {
            envelope *= s.recoveryFactor;
        }
        const float e = static_cast<float>(envelope);
        subGain = 1.0f - s.depthF * e * s.subOnly;
        return 1.0f + e * (s.subOnly - 1.0f) * s.depthF;
    }

    // `env` is the envelope after that step's advance(); switched off it is 0 and the
    // meter just decays.
    void followMeter(double env)
    {
        if (env > meter)
            meter = static_cast<float>(env);
        else
            meter = static_cast<float>(meter * 0.999);
    }

    float step(const DuckerSettings& s)
    {
        const float gain = advance(s);
        followMeter(envelope);
        return gain;
    }
};

} // namespace z808
