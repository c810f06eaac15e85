#pragma once
// Tempo-synced LFO, cutoff law and the trapezoidal state-variable low-pass.
#include <algorithm>
#include <cmath>

#include "engine/VectorMath.hpp"

namespace z808 {

struct FilterLfo {
    float phase = 0.0f;

    float step(float increment)
    {
        phase += increment;
        if (phase >= 1.0f)
            phase -= 1.0f;
        return vm::sin(6.2831855f * phase);
    }
};

// 50 * 400^cutoff Hz, moved by up to +-4 octaves, held in 20 Hz .. limit.
template <class V = vm::Sse2>
inline float cutoffHz(float cutoff, float lfoAmount, float lfo, float limit)
{
    float fc = vm::one<V, vm::Fn::Exp>(5.9914646f * cutoff) * vm::one<V, vm::Fn::Exp2>(4.0f * lfoAmount * lfo) * 50.0f;
    fc = std::max(fc, 20.0f);
    return std::min(fc, limit);
}

// Damping k = 1/Q: Q from 0.707 at resonance 0 to about 12 at 1.
template <class V = vm::Sse2>
inline float svfDamping(float resonance)
{
    return 1.4144272f * vm::one<V, vm::Fn::Exp>(-2.8314471f * resonance);
}

struct SvfLowpass {
    float ic1eq = 0.0f;
    float ic2eq = 0.0f;

    // The part of a step that depends only on the coefficients, for a run of steps.
    static float gain(float g, float k) { return 1.0f / ((k + g) * g + 1.0f); }

    float process(float y, float g, float k)
    {
        const float h = gain(g, k);
        return process(y, g, h, g * h);
    }

    // A step with h = gain(g, k) and gh = g * h worked out beforehand.
    float process(float y, float g, float h, float gh)
    {
        const float band = h * ic1eq + gh * (y - ic2eq);
        const float low = (g * (y - ic2eq) + ic1eq) * g * h + ic2eq;
        ic1eq = 2.0f * band - ic1eq;
        ic2eq = 2.0f * low - ic2eq;
        // Under flush-to-zero the updates of states this small underflow before they can
        // decay, which would leave them stuck near FLT_MIN for ever; let them rest instead.
        if (std::fabs(ic1eq) < 1e-24f && std::fabs(ic2eq) < 1e-24f)
            ic1eq = ic2eq = 0.0f;
        return low;
    }
};

struct DcBlocker {
    float in = 0.0f;
    float out = 0.0f;

    // r: the pole, 0.995 at 44.1 and 48 kHz (dcCoefficientFor).
    float process(float x, float r = 0.995f)
    {
        const float y = r * out - in + x;
        in = x;
        out = y;
        return y;
    }
};

} // namespace z808
