#pragma once
// The four voices side by side, one per SSE lane. Every lane does what Voice::advance
// does, operation for operation and in the same precision, so each voice yields exactly
// the frames it would on its own; the voices' envelope chains simply run together.
#if defined(__SSE2__) || defined(_M_X64)
#define Z808_VOICE_LANES 1
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "engine/Isa.hpp"
#include "engine/Voice.hpp"

namespace z808 {

struct VoiceLanes {
    __m128 phase, subPhase, amplitude, pitchEnvelope, clickEnvelope, releaseGain, pitchRatio;
    __m128 released;  // all bits set in the lanes of released voices
    __m128i sampleCount, noiseState;

    // What one step yields, lane by lane.
    struct Out {
        __m128 mainArg, subArg;  // 2 pi x phase, 2 pi x sub phase
        __m128 level, click;
        int fellSilent;          // lane bits of the voices this step ends
    };

    void load(const Voice (&v)[4])
    {
        phase = _mm_setr_ps(v[0].phase, v[1].phase, v[2].phase, v[3].phase);
        subPhase = _mm_setr_ps(v[0].subPhase, v[1].subPhase, v[2].subPhase, v[3].subPhase);
        amplitude = _mm_setr_ps(v[0].amplitude, v[1].amplitude, v[2].amplitude, v[3].amplitude);
        pitchEnvelope = _mm_setr_ps(v[0].pitchEnvelope, v[1].pitchEnvelope, v[2].pitchEnvelope, v[3].pitchEnvelope);
        clickEnvelope = _mm_setr_ps(v[0].clickEnvelope, v[1].clickEnvelope, v[2].clickEnvelope, v[3].clickEnvelope);
        releaseGain = _mm_setr_ps(v[0].releaseGain, v[1].releaseGain, v[2].releaseGain, v[3].releaseGain);
        pitchRatio = _mm_setr_ps(v[0].pitchRatio, v[1].pitchRatio, v[2].pitchRatio, v[3].pitchRatio);
        released = _mm_castsi128_ps(_mm_setr_epi32(v[0].released ? -1 : 0, v[1].released ? -1 : 0,
                                                   v[2].released ? -1 : 0, v[3].released ? -1 : 0));
        sampleCount = _mm_setr_epi32(static_cast<int32_t>(v[0].sampleCount), static_cast<int32_t>(v[1].sampleCount),
                                     static_cast<int32_t>(v[2].sampleCount), static_cast<int32_t>(v[3].sampleCount));
        noiseState = _mm_setr_epi32(static_cast<int32_t>(v[0].noiseState), static_cast<int32_t>(v[1].noiseState),
                                    static_cast<int32_t>(v[2].noiseState), static_cast<int32_t>(v[3].noiseState));
    }

    // Writes lane k's moving state back to its voice.
    void store(int k, Voice& v) const
    {
        v.phase = lane(phase, k);
        v.subPhase = lane(subPhase, k);
        v.amplitude = lane(amplitude, k);
        v.pitchEnvelope = lane(pitchEnvelope, k);
        v.clickEnvelope = lane(clickEnvelope, k);
        v.releaseGain = lane(releaseGain, k);
        alignas(16) int32_t c[4], s[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(c), sampleCount);
        _mm_store_si128(reinterpret_cast<__m128i*>(s), noiseState);
        v.sampleCount = static_cast<uint32_t>(c[k]);
        v.noiseState = static_cast<uint32_t>(s[k]);
    }

    // One step; I picks the instructions (the AVX2 ones where the chain is built for
    // them), with the same result in every lane.
    template <Isa I = Isa::Sse2>
    Out advance(const VoiceBlock& b, const VoiceStep& s)
    {
        using Ops = std::conditional_t<I == Isa::Sse2, Sse2Ops, Avx2Ops>;
        const __m128 one = _mm_set1_ps(1.0f);
        sampleCount = _mm_add_epi32(sampleCount, _mm_set1_epi32(1));
        // A count past 2^31 (hours into a note) is long past the attack; the signed
        // conversion would call it negative.
        const __m128 inAttack = _mm_and_ps(_mm_cmple_ps(_mm_cvtepi32_ps(sampleCount), _mm_set1_ps(b.attackSteps)),
                                           _mm_castsi128_ps(_mm_cmpgt_epi32(sampleCount, _mm_set1_epi32(-1))));
        amplitude = Ops::select(inAttack, _mm_add_ps(amplitude, _mm_set1_ps(b.attackIncrement)),
                                Ops::timesDouble(amplitude, s.amplitudeDecay));
        pitchEnvelope = Ops::timesDouble(pitchEnvelope, s.pitchDecay);
        clickEnvelope = Ops::timesDouble(clickEnvelope, s.clickDecay);
        releaseGain = Ops::select(released, Ops::timesDouble(releaseGain, b.releaseFactor), releaseGain);
        const __m128 a = Ops::select(released, _mm_mul_ps(amplitude, releaseGain), amplitude);

        const __m128 f = _mm_mul_ps(
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(pitchEnvelope, _mm_set1_ps(s.sweepMinusOne)), one), pitchRatio),
            _mm_set1_ps(s.frequencyBase));
        const __m128 inc = _mm_mul_ps(f, _mm_set1_ps(b.phaseScale));
        phase = advancePhases(phase, inc);
        subPhase = advancePhases(subPhase, _mm_mul_ps(_mm_set1_ps(0.5f), inc));

        noiseState = _mm_add_epi32(Ops::times1664525(noiseState), _mm_set1_epi32(1013904223));
        const __m128 noise = _mm_cvtepi32_ps(noiseState);

        Out o;
        const __m128 twoPi = _mm_set1_ps(6.2831855f);
        o.mainArg = _mm_mul_ps(twoPi, phase);
        o.subArg = _mm_mul_ps(twoPi, subPhase);
        o.level = a;
        o.click = _mm_mul_ps(_mm_mul_ps(noise, _mm_set1_ps(s.noiseScale)), clickEnvelope);
        o.fellSilent = _mm_movemask_ps(
            _mm_and_ps(_mm_cmplt_ps(a, _mm_set1_ps(0.0005f)), _mm_cmplt_ps(clickEnvelope, _mm_set1_ps(0.02f))));
        return o;
    }

    static float lane(__m128 v, int k)
    {
        alignas(16) float x[4];
        _mm_store_ps(x, v);
        return x[k];
    }

private:
    // The lane operations in SSE2, and the same in AVX2 in fewer instructions.
    struct Sse2Ops {
        static __m128 select(__m128 mask, __m128 yes, __m128 no)
        {
            return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
        }

        // float(double(x) * d) in each lane.
        static __m128 timesDouble(__m128 x, double d)
        {
            const __m128d dd = _mm_set1_pd(d);
            const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(x), dd));
            const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), dd));
            return _mm_movelh_ps(low, high);
        }

        // The low 32 bits of each lane times 1664525 (SSE2 multiplies two lanes at a time).
        static __m128i times1664525(__m128i x)
        {
            const __m128i m = _mm_set1_epi32(1664525);
            const __m128i even = _mm_mul_epu32(x, m);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(x, 32), m);
            return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                                      _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
        }
    };

    struct Avx2Ops {
        // The masks are whole lanes of ones or zeros, so the sign bit decides alike.
        Z808_TARGET_AVX2 static __m128 select(__m128 mask, __m128 yes, __m128 no)
        {
            return _mm_blendv_ps(no, yes, mask);
        }

        Z808_TARGET_AVX2 static __m128 timesDouble(__m128 x, double d)
        {
            return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(x), _mm256_set1_pd(d)));
        }

        Z808_TARGET_AVX2 static __m128i times1664525(__m128i x)
        {
            return _mm_mullo_epi32(x, _mm_set1_epi32(1664525));
        }
    };

    // Voice::advancePhase in each lane; the second wrap (a step of a whole cycle or
    // more) is rare enough to take lane by lane.
    static __m128 advancePhases(__m128 p, __m128 inc)
    {
        const __m128 one = _mm_set1_ps(1.0f);
        p = _mm_add_ps(p, inc);
        p = _mm_sub_ps(p, _mm_and_ps(_mm_cmpge_ps(p, one), one));
        if (_mm_movemask_ps(_mm_cmpge_ps(p, one)) != 0) {
            alignas(16) float x[4];
            _mm_store_ps(x, p);
            for (float& v : x)
                if (v >= 1.0f)
                    v -= std::floor(v);
            p = _mm_load_ps(x);
        }
        return p;
    }
};

} // namespace z808
#endif
