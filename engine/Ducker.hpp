#pragma once
// Sidechain-style ducker driven by a beat clock: its own, at Pump Rate's tempo, or a
// host's while the host's transport rolls.
#include <cmath>

#include "engine/HostClock.hpp"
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

    // A host tempo (BPM, above 0) stands in for Pump Rate's.
    static DuckerSettings compute(float depth, float rate, float recovery, float mode, double fs,
                                  double hostBpm = 0.0)
    {
        DuckerSettings d;
        const double fs2 = 2.0 * fs;
        d.depth = depth;
        d.depthF = depth;
        d.tempo = hostBpm > 0.0 ? hostBpm / 60.0 : 30.0 * static_cast<double>(std::exp(1.89712f * rate)) / 60.0;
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
    // The clock follows a host's beat this block (sync() was given one), and did so at
    // this step in beats.
    bool following = false;
    double hostStep = 0.0;

    // How far (in beats) a host's position may stray from where the clock was heading and
    // still count as the same transport rolling on, with block-to-block rounding and
    // tempo changes; further is a jump.
    static constexpr double kDrift = 1.0 / 16.0;

    void reset() { *this = Ducker(); }

    // Block start: without a clock the ducker keeps its own. With one, the next step's
    // phase is the fraction of the host's beat position. A transport rolling on crosses a
    // beat boundary when its position does (and never twice: a position that falls back
    // over one holds on the beat); a transport that starts or jumps fires only at a
    // boundary, so a duck never comes in the middle of a beat.
    void sync(const HostClock* clock, const DuckerSettings& s)
    {
        if (clock == nullptr) {
            following = false;
            return;
        }
        const double step = s.beatStep;
        const double first = clock->beat - std::floor(clock->beat);
        double next = first;
        double at = 0.0;
        if (rollsOn(*clock, &at)) {
            if (at >= 1.0)
                triggered = false;
            else if (at < 0.0)
                next = 0.0;
        } else {
            triggered = first >= s.triggerPhase + step;
        }
        phase = next - step;
        following = true;
        hostStep = step;
    }

    // Whether a host's position for the next step carries on from the clock as it was
    // following: within kDrift of where it was heading. `at` receives that position
    // counted from the start of the clock's beat (below 0 or from 1 on: over a boundary).
    bool rollsOn(const HostClock& clock, double* at = nullptr) const
    {
        if (!following)
            return false;
        const double heading = phase + hostStep;
        double drift = (clock.beat - std::floor(clock.beat)) - (heading - std::floor(heading));
        drift -= std::floor(drift + 0.5);
        if (at != nullptr)
            *at = heading + drift;
        return std::fabs(drift) < kDrift;
    }

    // One oversampled step in two parts: advance() (or follow() on a host's clock) moves
    // the clock and the envelope and returns the main duck gain (subGain follows);
    // followMeter() then takes the meter along with the envelope. The meter is a chain of
    // dependent multiplies that only the display reads, so a caller may run it later,
    // interleaved with other work.
    float advance(const DuckerSettings& s) { return advance(s, s.depthF); }

    // With the depth of this step, which glides like the other settings.
    float advance(const DuckerSettings& s, float depth)
    {
        if (!(depth > 1e-4f))
            return rest();
        tick(s.beatStep);
        return duck(s, depth);
    }

    // On a host's clock the phase runs while the ducker is off as well, and a trigger
    // point passed meanwhile counts as taken: switched on, it waits for the next one.
    float follow(const DuckerSettings& s) { return follow(s, s.depthF); }

    float follow(const DuckerSettings& s, float depth)
    {
        tick(s.beatStep);
        if (depth > 1e-4f)
            return duck(s, depth);
        if (phase >= s.triggerPhase)
            triggered = true;
        return rest();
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

private:
    void tick(float step)
    {
        phase += step;
        if (phase >= 1.0) {
            phase -= 1.0;
            triggered = false;
        }
    }

    float rest()
    {
        envelope = 0.0;
        countdown = 0.0;
        subGain = 1.0f;
        return 1.0f;
    }

    float duck(const DuckerSettings& s, float depth)
    {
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
        subGain = 1.0f - depth * e * s.subOnly;
        return 1.0f + e * (s.subOnly - 1.0f) * depth;
    }
};

} // namespace z808
