/*
 * Two offline calculations that share only the parameter clamp and the sample-rate fallback. One
 * plays a single note through a fresh chain and output guard, block by block, and keeps the left
 * channel. The other runs no audio: it steps an attack and recovery envelope across a beat and
 * turns it into gain.
 */
#include "engine/ReferenceShape.hpp"

#include <cmath>
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/Chain.hpp"
#include "engine/DenormalGuard.hpp"
#include "engine/SideProfile.hpp"

namespace z808 {

namespace {

// Zero, negative, infinite and NaN rates all become 44100.
double usableRate(double sr)
{
    return std::isfinite(sr) && sr > 0.0 ? sr : 44100.0;
}

void clampedParams(const float* in, float* out)
{
    for (uint32_t i = 0; i < kParamCount; ++i)
        out[i] = clampParam(in[i]);
}

} // namespace

void renderReferenceShape(const float* params, double sampleRate, float* out, double hostBpm, bool keyTrack)
{
    const DenormalGuard denormals;
    const double fs = usableRate(sampleRate);
    float p[kParamCount];
    clampedParams(params, p);
    double settings[kSmoothedCount];
    computeTargets(p, fs, settings, keyTrack);
    const BlockConstants b = BlockConstants::compute(p, fs, hostBpm);

    const auto chain = std::make_unique<Chain>();
    const auto run = std::make_unique<RunSettings>();
    for (int i = 0; i < kSmoothedCount; ++i)
        run->fill(i, settings[i]);
    chain->reset();
    chain->voices[0].start(36, 110);

    std::vector<float> left(kReferenceShapeLength), right(kReferenceShapeLength);
    OutputGuard guard;
    // Each pass takes a full block, so kRunSteps / 2 must divide kReferenceShapeLength or the last
    // one runs past both vectors.
    for (int j = 0; j < kReferenceShapeLength; j += kRunSteps / 2) {
        chain->render(*run, b, 1.0f, kRunSteps / 2, left.data() + j, right.data() + j);
        guard.processBlock(left.data() + j, right.data() + j, kRunSteps / 2, fs);
    }
    std::copy(left.begin(), left.end(), out);
}

void computeDuckCurve(const float* params, double sampleRate, float* out, double hostBpm)
{
    const double sr = usableRate(sampleRate);
    const double d = clampParam(params[kSideDepth]);
    const double tempo = hostBpm > 0.0 ? hostBpm
                                       : 30.0 * static_cast<double>(std::exp(1.89712f * clampParam(params[kSideRate])));
    const double beat = 60.0 / tempo;
    const double step = beat / 256.0;
    const double recoveryMs = static_cast<double>(10.0f * std::exp(4.3820267f * clampParam(params[kSideRec])));
    const double recoverySamples = 0.001 * sr * recoveryMs;
    // The sample rate cancels out: this is the decay over one point.
    const double k = std::exp(-(beat * sr / 256.0) / recoverySamples);
    const SideProfile& profile = kSideProfiles[sideProfileIndex(clampParam(params[kSideMode]))];
    // At 120 BPM a point lasts 1.95 ms, so an 8 ms attack gives n = 4.096 and inc = 0.244: four
    // rises reach 0.977 and a fifth is capped at 1.
    const double n = profile.attackTime / step;
    const double inc = step / profile.attackTime;

    // Trigger phase 0 fires at j = 0, 0.5 at j = 127.
    double phase = 1.0 - profile.triggerPhase;
    double e = 0.0;
    double remaining = 0.0;
    for (int j = 0; j < kDuckCurveLength; ++j) {
        // Subtracting 255/256 is the usual 1/256 advance and the wrap by 1 in one step.
        if (phase >= 255.0 / 256.0) {
            phase -= 255.0 / 256.0;
            remaining = n;
        } else {
            phase += 1.0 / 256.0;
        }
        if (remaining > 0.0) {
            e = std::fmin(e + inc, 1.0);
            remaining -= 1.0;
        } else {
            e *= k;
        }
        out[j] = static_cast<float>(1.0 - d * e);
    }
}

} // namespace z808
