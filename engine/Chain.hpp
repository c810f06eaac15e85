#pragma once
// The signal chain shared by the engine and the reference-shape renderer: ducker,
// voices, drive and saturation, distortion, LFO and low-pass, DC blocker, punch,
// crush, fold, fuzz, Haas width, leveller and output clip, then decimation.
//
// It renders a run of oversampled steps in passes: the parts that do not depend on
// the signal (clocks, envelopes, phases, filter coefficients) and the memoryless
// curves are computed for the whole run, so their library calls go several at a time;
// only the stages with feedback run step by step. Every value is computed with the
// same arithmetic, in the same order, as a step-by-step chain would.
//
// A step-by-step pass is a chain of dependent operations, timed by its latency rather
// than by its work, and the low-pass filter's chain is the longest. So stages that can
// share its loop do (the ducker's meter, and the width and leveller while Fold and Fuzz
// rest), and their chains overlap with the filter's instead of adding to it.
//
// The passes are written once for every instruction set (the template parameter V
// gives the vector math at its width); Chain.cpp builds them for each and picks one at
// run time.
#include <cstdint>
#include <cstring>

#include "engine/Antialiased.hpp"
#include "engine/Distortion.hpp"
#include "engine/Ducker.hpp"
#include "engine/Halfband.hpp"
#include "engine/Isa.hpp"
#include "engine/OutputStage.hpp"
#include "engine/PostEffects.hpp"
#include "engine/Settings.hpp"
#include "engine/SoftSaturation.hpp"
#include "engine/SvfLowpass.hpp"
#include "engine/VectorMath.hpp"
#include "engine/Voice.hpp"
#include "engine/VoiceLanes.hpp"

namespace z808 {

inline constexpr int kVoiceCount = 4;
// Oversampled steps in one run of the chain (64 output frames).
inline constexpr int kRunSteps = 128;

// The smoothed settings for each step of a run; `steady[id]` says a setting holds one
// value for the whole run, which lets the chain compute what follows from it once.
struct RunSettings {
    double value[kSmoothedCount][kRunSteps];
    bool steady[kSmoothedCount];

    void fill(int id, double v)
    {
        for (double& x : value[id])
            x = v;
        steady[id] = true;
    }
};

class Chain {
public:
    // The stages' state carried from step to step (the voices, the Haas ring and the
    // decimator aside).
    struct Stages {
        Ducker ducker;
        FilterLfo lfo;
        SvfLowpass svf;
        DcBlocker dc;
        Punch punch;
        Crusher crusher;
        Leveller leveller;
    };

    // What the `high` quality keeps besides: the filters up from the voices and down to
    // the output, and each band-limited curve's previous input.
    struct HighStages {
        HalfbandUp<6> up;
        HalfbandUp<5> upAgain;
        // Fold and fuzz go twice as fast again: the fold's corners, squared by the fuzz,
        // are what reaches furthest up.
        HalfbandUp<5> upShape;
        HalfbandDown<5> downShape;
        float saturationIn = 0.0f, saturationRoot = 1.0f;  // sqrt(1 + in^2)
        float distortionIn = 0.0f, foldIn = 0.0f, fuzzIn = 0.0f;
        struct Channel {
            float clipIn = 0.0f, clipRoot = 1.0f;
            HalfbandDown<5> down;
            HalfbandDown<6> downAgain;
            Decimator shape;  // the standard decimator's response, at 2 fs
            HalfbandDown<19> last;

            bool silent() const
            {
                return clipIn == 0.0f && down.silent() && downAgain.silent() && shape.silent() && last.silent();
            }
        } channel[2];

        bool silent() const
        {
            return up.silent() && upAgain.silent() && upShape.silent() && downShape.silent() && saturationIn == 0.0f && distortionIn == 0.0f && foldIn == 0.0f
                && fuzzIn == 0.0f && channel[0].silent() && channel[1].silent();
        }
    };

    Voice voices[kVoiceCount];
    Stages stages;
    HaasWidth haas;
    StereoDecimator decimator;
    HighStages high;
    bool wasHigh = false;  // the last run was at the `high` quality
    // Oversampled steps since the Haas ring last received a non-zero sample.
    int32_t haasZeroRun = HaasWidth::kSize;

    // Activation: silence everything; smoothing lives outside the chain.
    void reset()
    {
        for (Voice& v : voices)
            v.reset();
        stages = Stages();
        haas.clear();
        haasZeroRun = HaasWidth::kSize;
        decimator.reset();
        high = HighStages();
    }

    // True when no voice sounds and every stage that carries signal is at rest, so the
    // chain's output is exactly zero until a note starts.
    bool atRest() const
    {
        for (const Voice& v : voices)
            if (v.active)
                return false;
        const Stages& st = stages;
        return st.svf.ic1eq == 0.0f && st.svf.ic2eq == 0.0f && st.dc.in == 0.0f && st.dc.out == 0.0f
            && st.crusher.held == 0.0f && haasZeroRun >= HaasWidth::kSize
            && decimator.silent() && (!wasHigh || high.silent());
    }

    // Renders `frames` output frames (2 x frames oversampled steps, at most kRunSteps)
    // with the instruction set of chainIsa().
    void render(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames,
                float* left, float* right);

private:
    void renderSse2(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames,
                    float* left, float* right);
    void renderAvx2(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames,
                    float* left, float* right);
    void renderAvx512(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames,
                      float* left, float* right);
    void renderHighSse2(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames,
                        float* left, float* right);
    void renderHighAvx2(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames,
                        float* left, float* right);
    void renderHighAvx512(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames,
                          float* left, float* right);

    template <class V>
    void renderWith(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames,
                    float* left, float* right)
    {
        const int n = 2 * frames;
        if (atRest()) {
            renderAtRest(s, b, n);
            for (int j = 0; j < frames; ++j)
                left[j] = right[j] = 0.0f;
            return;
        }

        // The passes work on a copy of the stages, put back at the end of the run: the
        // compiler keeps a local copy in registers from step to step, where a member might
        // be changed by any store through a pointer in the same loop.
        Stages st = stages;

        // Ducker and LFO clocks. The ducker's meter is left to the feedback loop below,
        // where its latency hides behind other work.
        float mainDuck[kRunSteps], subDuck[kRunSteps], lfoPhase[kRunSteps];
        double duckEnvelope[kRunSteps];
        const bool host = st.ducker.following;
        for (int i = 0; i < n; ++i) {
            mainDuck[i] = clockStep(st, b, host, static_cast<float>(s.value[sSideDepth][i]));
            subDuck[i] = st.ducker.subGain;
            duckEnvelope[i] = st.ducker.envelope;
            lfoPhase[i] = st.lfo.phase;
        }

        float y[kRunSteps];
        renderVoices<V>(s, b, pitchBend, subDuck, n, y);
        saturate<V>(s, n, y);

        float g[kRunSteps], k[kRunSteps];
        filterCoefficients<V>(s, b, lfoPhase, n, g, k);
        float h[kRunSteps], gh[kRunSteps];
        for (int i = 0; i < n; ++i) {
            h[i] = SvfLowpass::gain(g[i], k[i]);
            gh[i] = g[i] * h[i];
        }

        // The stages with feedback, step by step, up to the crusher. The ducker's meter
        // follows here, where its latency hides behind the filter's.
        float z[kRunSteps], l[kRunSteps], r[kRunSteps];
        auto feedback = [&](int i) {
            st.ducker.followMeter(duckEnvelope[i]);
            float v = st.dc.process(st.svf.process(y[i], g[i], h[i], gh[i]), b.dcCoefficient);
            const FollowerCoefficients fc{s.value[sFastAttack][i], s.value[sFastRelease][i],
                                          s.value[sSlowAttack][i], s.value[sSlowRelease][i]};
            v = st.punch.process(v, fc, static_cast<float>(s.value[sPunch][i]));
            z[i] = st.crusher.process(v, static_cast<float>(s.value[sCrush][i]), b.crushLevels, b.invCrushLevels);
        };
        // Haas width and leveller. With Width resting at 0 the right channel is the left
        // one, and the ring only has to keep the past for when Width comes up.
        const bool mono = s.steady[sWidth] && static_cast<float>(s.value[sWidth][0]) == 0.0f;
        auto widen = [&](int i) {
            if (mono) {
                l[i] = z[i] * st.leveller.gain(z[i], b.levelAttack, b.levelRelease);
            } else {
                haas.process(z[i], static_cast<float>(s.value[sWidth][i]), b.haasFullDelay, l[i], r[i]);
                st.leveller.process(l[i], r[i], b.levelAttack, b.levelRelease);
            }
        };
        // While Fold and Fuzz rest at 0 the two go step by step in one loop, where the
        // leveller's chain overlaps with the filter's; otherwise the fold and fuzz curves
        // go a run at a time in between.
        const bool unshaped = s.steady[sFold] && !(static_cast<float>(s.value[sFold][0]) > 1e-4f)
            && s.steady[sFuzz] && !(static_cast<float>(s.value[sFuzz][0]) > 1e-4f);
        if (unshaped) {
            for (int i = 0; i < n; ++i) {
                feedback(i);
                widen(i);
            }
        } else {
            for (int i = 0; i < n; ++i)
                feedback(i);
            shape<V>(s, n, z);
            for (int i = 0; i < n; ++i)
                widen(i);
        }
        if (mono)
            haas.writeRun(z, n);

        float gain[kRunSteps], level2[kRunSteps];
        for (int i = 0; i < n; ++i) {
            gain[i] = static_cast<float>(s.value[sOutputGain][i]) * 1.3f * mainDuck[i];
            const float level = static_cast<float>(s.value[sOutputLevel][i]);
            level2[i] = level * level;
        }
        // Zero steps since the last non-zero one, saturating at the ring's size.
        int last = n - 1;
        while (last >= 0 && z[last] == 0.0f)
            --last;
        const int32_t zeros = last < 0 ? haasZeroRun + n : n - 1 - last;
        haasZeroRun = zeros < HaasWidth::kSize ? zeros : HaasWidth::kSize;

        // The output clip (outputClip) for the whole run.
        softSaturateRun(l, gain, level2, n);
        if (mono)
            std::memcpy(r, l, sizeof(float) * static_cast<size_t>(n));
        else
            softSaturateRun(r, gain, level2, n);

        decimator.processRun(l, r, frames, b.decimator, left, right);
        stages = st;
    }

    static constexpr int kHighSteps = kRunSteps * HighRate::kMaxFactor;
    static constexpr int kShapeSteps = 2 * kHighSteps;

    // The `high` quality: the clocks and the voices as in renderWith, then the voices'
    // sum goes up to the faster rate, where the drive and everything after it run with
    // their curves band-limited, and comes down through half-band filters; on the way
    // the standard decimator's own response is kept, so the two qualities sound alike.
    // Values that the settings give once per oversampled step hold for its steps.
    template <class V>
    void renderHighWith(const RunSettings& s, const BlockConstants& b, float pitchBend, int frames,
                        float* left, float* right)
    {
        const int n = 2 * frames;
        if (atRest()) {
            renderAtRest(s, b, n);
            for (int j = 0; j < frames; ++j)
                left[j] = right[j] = 0.0f;
            return;
        }
        const HighRate& hr = b.highRate;
        const int factor = hr.factor;
        const int count = n * factor;
        Stages st = stages;

        float mainDuck[kRunSteps], subDuck[kRunSteps], lfoPhase[kRunSteps];
        double duckEnvelope[kRunSteps];
        const bool host = st.ducker.following;
        for (int i = 0; i < n; ++i) {
            mainDuck[i] = clockStep(st, b, host, static_cast<float>(s.value[sSideDepth][i]));
            subDuck[i] = st.ducker.subGain;
            duckEnvelope[i] = st.ducker.envelope;
            lfoPhase[i] = st.lfo.phase;
        }

        float sum[kRunSteps];
        renderVoices<V>(s, b, pitchBend, subDuck, n, sum);
        for (int i = 0; i < n; ++i)
            sum[i] = sum[i] * static_cast<float>(s.value[sPreGain][i]) * static_cast<float>(s.value[sDriveGain][i]);
        float x[kHighSteps], y[kHighSteps];
        upsample(sum, n, factor, x);
        saturateHigh(x, count, y);
        distortHigh<V>(s, n, factor, y);

        float g[kRunSteps], k[kRunSteps];
        BlockConstants at = b;
        at.piOver2fs = hr.piOverStepRate;
        filterCoefficients<V>(s, at, lfoPhase, n, g, k);
        // The low-pass as a state-space step in double (the same filter as
        // SvfLowpass::process): each state takes two products and two sums from the
        // last, a shorter chain than the trapezoidal form's at four times the steps.
        // The punch follows once per oversampled step, at the standard's rate and
        // times: its gain moves over milliseconds and holds over the step.
        double ic1 = st.svf.ic1eq, ic2 = st.svf.ic2eq;
        const float dcPole = hr.dcCoefficient;
        float z[kHighSteps];
        for (int q = 0; q < n; ++q) {
            st.ducker.followMeter(duckEnvelope[q]);
            const double gq = g[q], hq = 1.0 / ((static_cast<double>(k[q]) + gq) * gq + 1.0), ghq = gq * hq;
            const double a11 = 2.0 * hq - 1.0, a12 = -2.0 * ghq, a22 = 1.0 - 2.0 * gq * ghq;
            const double b2 = 2.0 * gq * ghq, c2 = 1.0 - gq * ghq, d = gq * ghq;
            const int first = q * factor, end = first + factor;
            for (int i = first; i < end; ++i) {
                const double in = y[i];
                const float low = static_cast<float>(ghq * ic1 + c2 * ic2 + d * in);
                const double next1 = a11 * ic1 + a12 * ic2 - a12 * in;
                ic2 = -a12 * ic1 + a22 * ic2 + b2 * in;
                ic1 = next1;
                // The DC blocker, its input's difference taken off its own chain.
                const float dx = low - st.dc.in;
                st.dc.in = low;
                st.dc.out = dcPole * st.dc.out + dx;
                z[i] = st.dc.out;
            }
            // Let states this small rest, as SvfLowpass does, rather than linger near
            // the smallest float once stored.
            if (std::fabs(ic1) < 1e-24 && std::fabs(ic2) < 1e-24)
                ic1 = ic2 = 0.0;
            const FollowerCoefficients fc{s.value[sFastAttack][q], s.value[sFastRelease][q], s.value[sSlowAttack][q],
                                          s.value[sSlowRelease][q]};
            const float lift = st.punch.gain(z[end - 1], fc, static_cast<float>(s.value[sPunch][q]));
            const float crush = static_cast<float>(s.value[sCrush][q]);
            for (int i = first; i < end; ++i)
                z[i] = st.crusher.process(z[i] * lift, crush, b.crushLevels, b.invCrushLevels, factor);
        }
        st.svf.ic1eq = static_cast<float>(ic1);
        st.svf.ic2eq = static_cast<float>(ic2);
        if (std::fabs(st.svf.ic1eq) < 1e-24f && std::fabs(st.svf.ic2eq) < 1e-24f)
            st.svf.ic1eq = st.svf.ic2eq = 0.0f;
        {
            float shaped[kShapeSteps];
            high.upShape.process(z, count, kHalfbandQuadruple, shaped);
            foldHigh(s, n, 2 * factor, shaped);
            fuzzHigh<V>(s, n, 2 * factor, shaped);
            high.downShape.process(shaped, count, kHalfbandQuadruple, z);
        }

        // Haas width: while Width holds still, the run goes into the ring first and the
        // right channel reads it at one delay; otherwise step by step.
        const bool mono = s.steady[sWidth] && static_cast<float>(s.value[sWidth][0]) == 0.0f;
        float l[kHighSteps], r[kHighSteps];
        if (mono) {
            haas.writeRun(z, count);
        } else if (s.steady[sWidth]) {
            const float w = static_cast<float>(s.value[sWidth][0]);
            const float delay = std::min(hr.haasFullDelay * w, static_cast<float>(HaasWidth::kSize - kHighSteps - 2));
            const int32_t start = haas.write;
            haas.writeRun(z, count);
            // Read position of step i: start + i - 1 - delay, split into whole and fraction.
            float p0 = static_cast<float>(start) - 1.0f - delay;
            while (p0 < 0.0f)
                p0 += static_cast<float>(HaasWidth::kSize);
            const int32_t whole = static_cast<int32_t>(p0);
            const float frac = p0 - static_cast<float>(whole);
            for (int i = 0; i < count; ++i) {
                const float s0 = haas.ring[(whole + i) & HaasWidth::kMask];
                const float s1 = haas.ring[(whole + i + 1) & HaasWidth::kMask];
                r[i] = z[i] + w * (s0 + (s1 - s0) * frac - z[i]);
            }
        } else {
            for (int q = 0; q < n; ++q) {
                const float w = static_cast<float>(s.value[sWidth][q]);
                for (int i = q * factor; i < (q + 1) * factor; ++i)
                    haas.process(z[i], w, hr.haasFullDelay, l[i], r[i]);
            }
        }
        // The leveller follows the left channel once per oversampled step, at the
        // standard's rate and times, its gain holding over the step: it moves over
        // milliseconds, so the steps between are not heard.
        for (int q = 0; q < n; ++q) {
            const float lg = st.leveller.gain(z[(q + 1) * factor - 1], b.levelAttack, b.levelRelease);
            for (int i = q * factor; i < (q + 1) * factor; ++i)
                l[i] = z[i] * lg;
            if (!mono)
                for (int i = q * factor; i < (q + 1) * factor; ++i)
                    r[i] = r[i] * lg;
        }
        int last = count - 1;
        while (last >= 0 && z[last] == 0.0f)
            --last;
        const int32_t zeros = last < 0 ? haasZeroRun + count : count - 1 - last;
        haasZeroRun = zeros < HaasWidth::kSize ? zeros : HaasWidth::kSize;

        float gain[kRunSteps], level2[kRunSteps];
        for (int i = 0; i < n; ++i) {
            gain[i] = static_cast<float>(s.value[sOutputGain][i]) * 1.3f * mainDuck[i];
            const float level = static_cast<float>(s.value[sOutputLevel][i]);
            level2[i] = level * level;
        }
        finishHigh(high.channel[0], l, gain, level2, n, factor, b.decimator, frames, left);
        if (mono) {
            high.channel[1] = high.channel[0];
            std::memcpy(right, left, sizeof(float) * static_cast<size_t>(frames));
        } else {
            finishHigh(high.channel[1], r, gain, level2, n, factor, b.decimator, frames, right);
        }
        stages = st;
    }

    // The voices' sum (n oversampled steps) at `factor` times the rate.
    void upsample(const float* in, int n, int factor, float* out)
    {
        if (factor == 1) {
            std::memcpy(out, in, sizeof(float) * static_cast<size_t>(n));
        } else if (factor == 2) {
            high.up.process(in, n, kHalfbandDouble, out);
        } else {
            float twice[2 * kRunSteps];
            high.up.process(in, n, kHalfbandDouble, twice);
            high.upAgain.process(twice, 2 * n, kHalfbandQuadruple, out);
        }
    }

    // Soft saturation of x (drive applied), band-limited.
    void saturateHigh(const float* x, int count, float* y)
    {
        float root[kHighSteps];
        for (int i = 0; i < count; ++i)
            root[i] = std::sqrt(1.0f + x[i] * x[i]);
        float a = high.saturationIn, ra = high.saturationRoot;
        for (int i = 0; i < count; ++i) {
            y[i] = softSaturationMean(a, x[i], ra, root[i]);
            a = x[i];
            ra = root[i];
        }
        high.saturationIn = a;
        high.saturationRoot = ra;
    }

    // The mean of each step's input and the one before: what a band-limited stage
    // passes of its dry signal (and all it passes while it rests).
    static void dryMeans(const float* in, float before, int count, float* dry)
    {
        dry[0] = 0.5f * (before + in[0]);
        for (int i = 1; i < count; ++i)
            dry[i] = 0.5f * (in[i - 1] + in[i]);
    }

    // The tanh distortion, band-limited: with ka, kb the curve's input at the previous
    // and this step, the mean of tanh between them over tanh(k).
    template <class V>
    void distortHigh(const RunSettings& s, int n, int factor, float* y)
    {
        const int count = n * factor;
        float in[kHighSteps];
        std::memcpy(in, y, sizeof(float) * static_cast<size_t>(count));
        const float before = high.distortionIn;
        high.distortionIn = in[count - 1];
        dryMeans(in, before, count, y);
        if (s.steady[sDistortion] && !(static_cast<float>(s.value[sDistortion][0]) > 1e-4f))
            return;
        float kk[kRunSteps], norm[kRunSteps];
        for (int q = 0; q < n; ++q) {
            kk[q] = 15.0f * static_cast<float>(s.value[sDistortion][q]) + 1.0f;
            norm[q] = kk[q];
        }
        V::template apply<vm::Fn::Tanh>(norm, norm, n);
        float a[kHighSteps], b[kHighSteps], ua[kHighSteps], ub[kHighSteps], mid[kHighSteps];
        for (int q = 0; q < n; ++q) {
            for (int i = q * factor; i < (q + 1) * factor; ++i) {
                a[i] = kk[q] * (i > 0 ? in[i - 1] : before);
                b[i] = kk[q] * in[i];
            }
        }
        tanhMeansOf<V>(a, b, ua, ub, mid, count, s.steady[sDistortion]);
        for (int q = 0; q < n; ++q) {
            const float d = static_cast<float>(s.value[sDistortion][q]);
            if (!(d > 1e-4f))
                continue;
            for (int i = q * factor; i < (q + 1) * factor; ++i)
                y[i] = y[i] + (mid[i] / norm[q] - y[i]) * d;
        }
    }

    // The mean of tanh between a[i] and b[i], into out; ua and ub are room for tanhMeans.
    // With `chained`, each step's a is the step before's b, and so is its exponential.
    template <class V>
    static void tanhMeansOf(const float* a, const float* b, float* ua, float* ub, float* out, int count, bool chained)
    {
        for (int i = 0; i < count; ++i)
            ub[i] = -2.0f * std::fabs(b[i]);
        V::template apply<vm::Fn::Exp>(ub, ub, count);
        if (chained) {
            ua[0] = -2.0f * std::fabs(a[0]);
            V::template apply<vm::Fn::Exp>(ua, ua, 1);
            for (int i = 1; i < count; ++i)
                ua[i] = ub[i - 1];
        } else {
            for (int i = 0; i < count; ++i)
                ua[i] = -2.0f * std::fabs(a[i]);
            V::template apply<vm::Fn::Exp>(ua, ua, count);
        }
        tanhMeans(a, b, ua, ub, out, count);
    }

    // The wavefolder, band-limited.
    void foldHigh(const RunSettings& s, int n, int factor, float* z)
    {
        const int count = n * factor;
        float in[kShapeSteps];
        std::memcpy(in, z, sizeof(float) * static_cast<size_t>(count));
        const float before = high.foldIn;
        high.foldIn = in[count - 1];
        dryMeans(in, before, count, z);
        if (s.steady[sFold] && !(static_cast<float>(s.value[sFold][0]) > 1e-4f))
            return;
        float a[kShapeSteps], b[kShapeSteps], wet[kShapeSteps];
        for (int q = 0; q < n; ++q) {
            const float gain = 7.0f * static_cast<float>(s.value[sFold][q]) + 1.0f;
            for (int i = q * factor; i < (q + 1) * factor; ++i) {
                a[i] = gain * (i > 0 ? in[i - 1] : before);
                b[i] = gain * in[i];
            }
        }
        foldMeans(a, b, wet, count);
        for (int q = 0; q < n; ++q) {
            const float f = static_cast<float>(s.value[sFold][q]);
            if (!(f > 1e-4f))
                continue;
            for (int i = q * factor; i < (q + 1) * factor; ++i)
                z[i] = z[i] + (wet[i] - z[i]) * f;
        }
    }

    // The asymmetric fuzz, band-limited through its tanh: the even term goes in before
    // the mean is taken, as it shapes the tanh's input.
    template <class V>
    void fuzzHigh(const RunSettings& s, int n, int factor, float* z)
    {
        const int count = n * factor;
        float in[kShapeSteps];
        std::memcpy(in, z, sizeof(float) * static_cast<size_t>(count));
        const float before = high.fuzzIn;
        high.fuzzIn = in[count - 1];
        dryMeans(in, before, count, z);
        if (s.steady[sFuzz] && !(static_cast<float>(s.value[sFuzz][0]) > 1e-4f))
            return;
        float norm[kRunSteps];
        float a[kShapeSteps], b[kShapeSteps], ua[kShapeSteps], ub[kShapeSteps], mid[kShapeSteps];
        for (int q = 0; q < n; ++q) {
            const float u = static_cast<float>(s.value[sFuzz][q]);
            const float k = 24.0f * u + 1.0f;
            norm[q] = 1.45f * k;
            for (int i = q * factor; i < (q + 1) * factor; ++i) {
                const float p = i > 0 ? in[i - 1] : before;
                a[i] = (0.45f * u * p * p + p) * k;
                b[i] = (0.45f * u * in[i] * in[i] + in[i]) * k;
            }
        }
        V::template apply<vm::Fn::Tanh>(norm, norm, n);
        tanhMeansOf<V>(a, b, ua, ub, mid, count, s.steady[sFuzz]);
        for (int q = 0; q < n; ++q) {
            const float u = static_cast<float>(s.value[sFuzz][q]);
            if (!(u > 1e-4f))
                continue;
            for (int i = q * factor; i < (q + 1) * factor; ++i)
                z[i] = z[i] + (mid[i] / norm[q] - z[i]) * u;
        }
    }

    // One channel's output clip, band-limited, and its way down to the sample rate.
    static void finishHigh(HighStages::Channel& c, const float* x, const float* gain, const float* level2, int n,
                           int factor, const BiquadCoefficients& shape, int frames, float* out)
    {
        const int count = n * factor;
        float v[kHighSteps], root[kHighSteps], clipped[kHighSteps];
        for (int q = 0; q < n; ++q)
            for (int i = q * factor; i < (q + 1) * factor; ++i)
                v[i] = x[i] * gain[q];
        for (int i = 0; i < count; ++i)
            root[i] = std::sqrt(1.0f + v[i] * v[i]);
        float a = c.clipIn, ra = c.clipRoot;
        for (int q = 0; q < n; ++q) {
            for (int i = q * factor; i < (q + 1) * factor; ++i) {
                clipped[i] = softSaturationMean(a, v[i], ra, root[i]) * level2[q];
                a = v[i];
                ra = root[i];
            }
        }
        c.clipIn = a;
        c.clipRoot = ra;
        float at2[kRunSteps];
        if (factor == 4) {
            float twice[2 * kRunSteps];
            c.down.process(clipped, 2 * n, kHalfbandQuadruple, twice);
            c.downAgain.process(twice, n, kHalfbandDouble, at2);
        } else if (factor == 2) {
            c.downAgain.process(clipped, n, kHalfbandDouble, at2);
        } else {
            std::memcpy(at2, clipped, sizeof(float) * static_cast<size_t>(n));
        }
        for (int i = 0; i < n; ++i)
            at2[i] = c.shape.process(at2[i], shape);
        c.last.process(at2, frames, kHalfbandOutput, out);
    }

    // One step of the ducker's and the LFO's clock, which is the host's beat while
    // the ducker follows one (Ducker::sync) and runs at Pump Rate's tempo otherwise.
    // Returns the main duck gain.
    static float clockStep(Stages& st, const BlockConstants& b, bool host, float depth)
    {
        if (host) {
            // One cycle per beat, in phase with the host's bar.
            const float gain = st.ducker.follow(b.ducker, depth);
            st.lfo.phase = static_cast<float>(st.ducker.phase);
            return gain;
        }
        const float gain = st.ducker.advance(b.ducker, depth);
        st.lfo.phase += b.lfoStep;
        if (st.lfo.phase >= 1.0f)
            st.lfo.phase -= 1.0f;
        return gain;
    }

    // At rest the output is exactly zero: only what moves without signal advances.
    void renderAtRest(const RunSettings& s, const BlockConstants& b, int n)
    {
        Stages& st = stages;
        const bool host = st.ducker.following;
        for (int i = 0; i < n; ++i) {
            clockStep(st, b, host, static_cast<float>(s.value[sSideDepth][i]));
            st.ducker.followMeter(st.ducker.envelope);
            const FollowerCoefficients fc{s.value[sFastAttack][i], s.value[sFastRelease][i],
                                          s.value[sSlowAttack][i], s.value[sSlowRelease][i]};
            st.punch.process(0.0f, fc, 0.0f);
            st.crusher.process(0.0f, static_cast<float>(s.value[sCrush][i]), b.crushLevels, b.invCrushLevels);
            float l = 0.0f, r = 0.0f;
            st.leveller.process(l, r, b.levelAttack, b.levelRelease);
        }
        haas.write = (haas.write + n) & HaasWidth::kMask;
    }

    // The per-step values the voices take, worked out for the whole run at once, where
    // the conversions go several at a time. frequencyBase is the note-independent part
    // of each step's frequency: Tune times the pitch bend.
    struct VoiceSteps {
        float frequencyBase[kRunSteps], sweepMinusOne[kRunSteps], subGain[kRunSteps], noiseScale[kRunSteps];
        const double* amplitudeDecay;
        const double* pitchDecay;
        const double* clickDecay;

        VoiceSteps(const RunSettings& s, float pitchBend, const float* subDuck, int n)
            : amplitudeDecay(s.value[sAmplitudeDecay]), pitchDecay(s.value[sPitchDecay]),
              clickDecay(s.value[sClickDecay])
        {
            for (int i = 0; i < n; ++i) {
                frequencyBase[i] = static_cast<float>(s.value[sBaseFrequency][i]) * pitchBend;
                sweepMinusOne[i] = static_cast<float>(s.value[sSweepDepth][i] - 1.0);
                subGain[i] = 0.5f * static_cast<float>(s.value[sSubLevel][i]) * subDuck[i];
                noiseScale[i] = static_cast<float>(s.value[sClickLevel][i]) * 3.7252903e-10f;
            }
        }

        VoiceStep operator[](int i) const
        {
            return VoiceStep{frequencyBase[i], sweepMinusOne[i], subGain[i], noiseScale[i],
                             amplitudeDecay[i], pitchDecay[i], clickDecay[i]};
        }
    };

    // The voices' sum for each step of the run. One voice takes the plain path; more
    // advance side by side, one per SSE lane (one after another without SSE): each
    // voice's envelopes are a chain of dependent multiplies, and side by side the chains
    // overlap.
    template <class V>
    void renderVoices(const RunSettings& s, const BlockConstants& b, float pitchBend,
                      const float* subDuck, int n, float* sum)
    {
        for (int i = 0; i < n; ++i)
            sum[i] = 0.0f;
        int count = 0;
        for (const Voice& v : voices)
            count += v.active ? 1 : 0;
        if (count == 0)
            return;
        const VoiceSteps steps(s, pitchBend, subDuck, n);
        alignas(16) float ratios[kRunSteps][kVoiceCount];
        if (slideRatios(n, ratios)) {
            renderVoicesWith<V, true>(b, steps, ratios, count, n, sum);
            return;
        }
        renderVoicesWith<V, false>(b, steps, ratios, count, n, sum);
    }

    // With Slide, each voice takes its pitch ratio for each step from `ratios`.
    template <class V, bool Slide>
    void renderVoicesWith(const BlockConstants& b, const VoiceSteps& steps, const float (*ratios)[kVoiceCount],
                          int count, int n, float* sum)
    {
        if (count == 1) {
            renderOneVoice<V, Slide>(b, steps, ratios, n, sum);
            return;
        }
#if defined(Z808_VOICE_LANES)
        renderVoiceLanes<V, Slide>(b, steps, ratios, n, sum);
#else
        renderVoicesOneByOne<V, Slide>(b, steps, ratios, n, sum);
#endif
    }

    // While a voice slides, every voice's pitch ratio for each step of the run, worked
    // out before the voices go; false, at no cost per step, while none slides.
    bool slideRatios(int n, float (*ratios)[kVoiceCount])
    {
        bool sliding = false;
        for (const Voice& v : voices)
            sliding = sliding || (v.active && v.slideSteps != 0);
        if (!sliding)
            return false;
        for (int k = 0; k < kVoiceCount; ++k) {
            Voice& v = voices[k];
            for (int i = 0; i < n; ++i)
                ratios[i][k] = v.active && v.slideSteps != 0 ? v.slideStep() : v.pitchRatio;
        }
        return true;
    }

    // One voice, worked on as a local copy: its envelope chains stay in registers
    // instead of going through memory from step to step.
    template <class V, bool Slide>
    void renderOneVoice(const BlockConstants& b, const VoiceSteps& steps, const float (*ratios)[kVoiceCount], int n,
                        float* sum)
    {
        Voice* slot = voices;
        while (!slot->active)
            ++slot;
        const int lane = static_cast<int>(slot - voices);
        Voice v = *slot;
        Voice::Frame fr[kRunSteps];
        float mainArg[kRunSteps], subArg[kRunSteps];
        int end = n;
        for (int i = 0; i < n; ++i) {
            if constexpr (Slide)
                v.pitchRatio = ratios[i][lane];
            const VoiceStep vs = steps[i];
            const Voice::Frame f = v.advance(b.voice, vs);
            fr[i] = f;
            mainArg[i] = 6.2831855f * f.phase;
            subArg[i] = 6.2831855f * f.subPhase;
            if (!v.active) {  // fell silent: this step is its last
                end = i + 1;
                break;
            }
        }
        *slot = v;
        V::template apply<vm::Fn::Sin>(mainArg, mainArg, end);
        V::template apply<vm::Fn::Sin>(subArg, subArg, end);
        for (int i = 0; i < end; ++i)
            sum[i] += v.mix(fr[i], mainArg[i], subArg[i], steps.subGain[i]);
    }

#if !defined(Z808_VOICE_LANES)
    template <class V, bool Slide>
    void renderVoicesOneByOne(const BlockConstants& b, const VoiceSteps& steps, const float (*ratios)[kVoiceCount],
                              int n, float* sum)
    {
        Voice* sounding[kVoiceCount];
        int lane[kVoiceCount];
        int count = 0;
        for (int k = 0; k < kVoiceCount; ++k)
            if (voices[k].active) {
                lane[count] = k;
                sounding[count++] = &voices[k];
            }

        Voice::Frame fr[kVoiceCount][kRunSteps];
        float mainArg[kVoiceCount][kRunSteps], subArg[kVoiceCount][kRunSteps];
        int end[kVoiceCount];
        for (int k = 0; k < count; ++k)
            end[k] = n;
        int left = count;
        for (int i = 0; i < n && left > 0; ++i) {
            const VoiceStep vs = steps[i];
            for (int k = 0; k < count; ++k) {
                if (i >= end[k])
                    continue;
                Voice& v = *sounding[k];
                if constexpr (Slide)
                    v.pitchRatio = ratios[i][lane[k]];
                const Voice::Frame f = v.advance(b.voice, vs);
                fr[k][i] = f;
                mainArg[k][i] = 6.2831855f * f.phase;
                subArg[k][i] = 6.2831855f * f.subPhase;
                if (!v.active) {  // fell silent: this step is its last
                    end[k] = i + 1;
                    --left;
                }
            }
        }

        // Voices add up in the same order as they are numbered.
        for (int k = 0; k < count; ++k) {
            const Voice& v = *sounding[k];
            V::template apply<vm::Fn::Sin>(mainArg[k], mainArg[k], end[k]);
            V::template apply<vm::Fn::Sin>(subArg[k], subArg[k], end[k]);
            for (int i = 0; i < end[k]; ++i)
                sum[i] += v.mix(fr[k][i], mainArg[k][i], subArg[k][i], steps.subGain[i]);
        }
    }
#endif

#if defined(Z808_VOICE_LANES)
    template <class V, bool Slide>
    void renderVoiceLanes(const BlockConstants& b, const VoiceSteps& steps, const float (*ratios)[kVoiceCount], int n,
                          float* sum)
    {
        static_assert(kVoiceCount == 4, "one voice per SSE lane");
        int live = 0;  // lane bits of the voices still sounding
        int end[kVoiceCount];
        for (int k = 0; k < kVoiceCount; ++k) {
            end[k] = voices[k].active ? n : 0;
            live |= voices[k].active ? 1 << k : 0;
        }

        VoiceLanes lanes;
        lanes.load(voices);
        alignas(16) float mainArg[kRunSteps][4], subArg[kRunSteps][4], level[kRunSteps][4], click[kRunSteps][4];
        for (int i = 0; i < n && live != 0; ++i) {
            if constexpr (Slide)
                lanes.pitchRatio = _mm_load_ps(ratios[i]);
            const VoiceStep vs = steps[i];
            const VoiceLanes::Out o = lanes.advance<V::isa>(b.voice, vs);
            _mm_store_ps(mainArg[i], o.mainArg);
            _mm_store_ps(subArg[i], o.subArg);
            _mm_store_ps(level[i], o.level);
            _mm_store_ps(click[i], o.click);
            // A voice that falls silent keeps the state of this, its last step.
            if (const int ending = o.fellSilent & live) {
                for (int k = 0; k < kVoiceCount; ++k) {
                    if (ending & (1 << k)) {
                        lanes.store(k, voices[k]);
                        voices[k].active = false;
                        end[k] = i + 1;
                    }
                }
                live &= ~ending;
            }
        }
        for (int k = 0; k < kVoiceCount; ++k)
            if (live & (1 << k))
                lanes.store(k, voices[k]);

        // Voices add up in the same order as they are numbered.
        if (end[0] == n && end[1] == n && end[2] == n && end[3] == n) {
            mixFourVoices<V>(mainArg, subArg, level, click, steps.subGain, n, sum);
            return;
        }
        for (int k = 0; k < kVoiceCount; ++k) {
            const int m = end[k];
            if (m == 0)
                continue;
            float mainOsc[kRunSteps], subOsc[kRunSteps];
            for (int i = 0; i < m; ++i) {
                mainOsc[i] = mainArg[i][k];
                subOsc[i] = subArg[i][k];
            }
            V::template apply<vm::Fn::Sin>(mainOsc, mainOsc, m);
            V::template apply<vm::Fn::Sin>(subOsc, subOsc, m);
            const Voice& v = voices[k];
            for (int i = 0; i < m; ++i)
                sum[i] += v.mix(Voice::Frame{0.0f, 0.0f, level[i][k], click[i][k]}, mainOsc[i], subOsc[i],
                                steps.subGain[i]);
        }
    }
    // Four voices sounding through the whole run: the sines go in place, and four steps
    // at a time the voices' samples are mixed side by side, then turned so that each
    // step's sum is 0 + voice 0 + voice 1 + voice 2 + voice 3, as one voice at a time.
    template <class V>
    void mixFourVoices(float (*mainArg)[4], float (*subArg)[4], const float (*level)[4], const float (*click)[4],
                       const float* subGain, int n, float* sum) const
    {
        V::template apply<vm::Fn::Sin>(&mainArg[0][0], &mainArg[0][0], 4 * n);
        V::template apply<vm::Fn::Sin>(&subArg[0][0], &subArg[0][0], 4 * n);
        const __m128 velocity = _mm_setr_ps(voices[0].velocityGain, voices[1].velocityGain, voices[2].velocityGain,
                                            voices[3].velocityGain);
        const __m128 mainGain = _mm_set1_ps(0.6f);
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            __m128 m[4];
            for (int j = 0; j < 4; ++j) {
                const __m128 osc = _mm_add_ps(_mm_mul_ps(mainGain, _mm_load_ps(mainArg[i + j])),
                                              _mm_mul_ps(_mm_set1_ps(subGain[i + j]), _mm_load_ps(subArg[i + j])));
                m[j] = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(osc, _mm_load_ps(level[i + j])), _mm_load_ps(click[i + j])),
                                  velocity);
            }
            _MM_TRANSPOSE4_PS(m[0], m[1], m[2], m[3]);
            __m128 total = _mm_add_ps(_mm_setzero_ps(), m[0]);
            total = _mm_add_ps(total, m[1]);
            total = _mm_add_ps(total, m[2]);
            _mm_storeu_ps(sum + i, _mm_add_ps(total, m[3]));
        }
        for (; i < n; ++i)
            for (int k = 0; k < kVoiceCount; ++k)
                sum[i] += voices[k].mix(Voice::Frame{0.0f, 0.0f, level[i][k], click[i][k]}, mainArg[i][k],
                                        subArg[i][k], subGain[i]);
    }
#endif

    // Drive, soft saturation and the tanh distortion: memoryless, so done as a run.
    template <class V>
    static void saturate(const RunSettings& s, int n, float* y)
    {
        float drive[kRunSteps];
        for (int i = 0; i < n; ++i) {
            y[i] *= static_cast<float>(s.value[sPreGain][i]);
            drive[i] = static_cast<float>(s.value[sDriveGain][i]);
        }
        softSaturateRun(y, drive, nullptr, n);
        float d[kRunSteps];
        for (int i = 0; i < n; ++i)
            d[i] = static_cast<float>(s.value[sDistortion][i]);
        Distortion::processRun<V>(y, d, s.steady[sDistortion], n);
    }

    template <class V>
    void filterCoefficients(const RunSettings& s, const BlockConstants& b, const float* lfoPhase,
                            int n, float* g, float* k)
    {
        const bool noLfo = s.steady[sLfoAmount] && s.value[sLfoAmount][0] == 0.0;
        if (noLfo && s.steady[sCutoff]) {
            // 2^(4 x 0 x lfo) is exactly 1: the cutoff does not move in this run.
            const float fc = cutoffHz<V>(static_cast<float>(s.value[sCutoff][0]), 0.0f, 0.0f, b.cutoffLimit);
            const float g0 = vm::one<V, vm::Fn::Tan>(fc * b.piOver2fs);
            for (int i = 0; i < n; ++i)
                g[i] = g0;
        } else {
            float lfo[kRunSteps], e[kRunSteps];
            for (int i = 0; i < n; ++i) {
                lfo[i] = 6.2831855f * lfoPhase[i];
                e[i] = 5.9914646f * static_cast<float>(s.value[sCutoff][i]);
            }
            V::template apply<vm::Fn::Sin>(lfo, lfo, n);
            V::template apply<vm::Fn::Exp>(e, e, n);
            for (int i = 0; i < n; ++i)
                lfo[i] = 4.0f * static_cast<float>(s.value[sLfoAmount][i]) * lfo[i];
            V::template apply<vm::Fn::Exp2>(lfo, lfo, n);
            for (int i = 0; i < n; ++i) {
                float fc = e[i] * lfo[i] * 50.0f;
                fc = fc > 20.0f ? fc : 20.0f;
                fc = fc < b.cutoffLimit ? fc : b.cutoffLimit;
                g[i] = fc * b.piOver2fs;
            }
            V::template apply<vm::Fn::Tan>(g, g, n);
        }
        if (s.steady[sResonance]) {
            const float k0 = svfDamping<V>(static_cast<float>(s.value[sResonance][0]));
            for (int i = 0; i < n; ++i)
                k[i] = k0;
        } else {
            for (int i = 0; i < n; ++i)
                k[i] = -2.8314471f * static_cast<float>(s.value[sResonance][i]);
            V::template apply<vm::Fn::Exp>(k, k, n);
            for (int i = 0; i < n; ++i)
                k[i] = 1.4144272f * k[i];
        }
    }

    // Fold and fuzz: memoryless, so done as a run.
    template <class V>
    static void shape(const RunSettings& s, int n, float* z)
    {
        float f[kRunSteps];
        for (int i = 0; i < n; ++i)
            f[i] = static_cast<float>(s.value[sFold][i]);
        wavefoldRun(z, f, n);
        for (int i = 0; i < n; ++i)
            f[i] = static_cast<float>(s.value[sFuzz][i]);
        Fuzz::processRun<V>(z, f, s.steady[sFuzz], n);
    }
};

} // namespace z808
