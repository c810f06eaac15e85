#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/Plugin808.hpp"
#include "engine/Voice.hpp"
#include "engine/VoiceLanes.hpp"
#include "support/Host.hpp"

using namespace z808test;

namespace {

const z808::Engine808& core(Host& h)
{
    return h.engine().core();
}

// A steady step: no decay, no sweep, no click, unless a test asks for one.
z808::VoiceStep steadyStep(float frequency = 55.0f)
{
    return z808::VoiceStep{frequency, 0.0f, 0.2f, 0.0f, 1.0, 1.0, 1.0};
}

// Steps until the voice frees itself; returns its step count then (0: never within limit).
uint32_t stepsUntilFree(z808::Voice& v, const z808::VoiceBlock& b, const z808::VoiceStep& s, uint32_t limit)
{
    while (v.active && v.sampleCount < limit)
        v.step(b, s);
    return v.active ? 0 : v.sampleCount;
}

} // namespace

// 2 ms of linear attack in oversampled steps, then the decay takes over on the next step.
TEST(Voice, AttackLastsTwoMillisecondsThenDecayBegins)
{
    struct Case {
        double fs;
        uint32_t lastAttackStep;
        float peak; // lastAttackStep * 500 / (2 fs)
    };
    const Case cases[] = {
        {48000.0, 192, 1.0f},
        {96000.0, 384, 1.0f},
        {44100.0, 176, 0.9977324f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        const z808::VoiceBlock b = z808::VoiceBlock::forRate(c.fs);
        z808::VoiceStep s = steadyStep();
        s.amplitudeDecay = 0.5;
        z808::Voice v;
        v.start(36, 127);
        float previous = 0.0f;
        for (uint32_t k = 1; k <= c.lastAttackStep; ++k) {
            v.step(b, s);
            ASSERT_GT(v.amplitude, previous) << k;
            previous = v.amplitude;
        }
        EXPECT_NEAR(v.amplitude, c.peak, 2e-5f);
        v.step(b, s);
        EXPECT_NEAR(v.amplitude, 0.5f * c.peak, 1e-5f);
    }

    // The same through the host: 96 frames are 192 steps.
    Host h(48000.0);
    h.run(96, {noteOn(0, 36)});
    EXPECT_EQ(core(h).voice(0).sampleCount, 192u);
    const float peak = core(h).voice(0).amplitude;
    EXPECT_NEAR(peak, 1.0f, 2e-5f);
    h.run(1); // steps 193 and 194 decay by e^20 in 16 s
    const double q = std::exp(-20.0 / (16.0 * 96000.0));
    EXPECT_NEAR(core(h).voice(0).amplitude, peak * q * q, 1e-6);
}

TEST(Voice, NoteOnSetsRatioVelocityAndNoiseSeed)
{
    struct Case {
        uint8_t note, velocity;
        float ratio, velocityGain;
        uint32_t seed;
    };
    const Case cases[] = {
        {36, 127, 1.0f, 1.0f, 0xDE04969Du},
        {48, 64, 2.0f, 64.0f / 127.0f, 0x489E4AE9u},
        {24, 1, 0.5f, 1.0f / 127.0f, 0x736AE251u},
        {0, 100, 0.125f, 100.0f / 127.0f, 0x9E3779B9u},
        {127, 127, 191.78331f, 1.0f, 0x1BBCD888u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.note));
        z808::Voice v;
        v.start(60, 10);
        for (int k = 0; k < 500; ++k)
            v.step(z808::VoiceBlock::forRate(48000.0), steadyStep());
        v.released = true;

        v.start(c.note, c.velocity);
        EXPECT_TRUE(v.active);
        EXPECT_FALSE(v.released);
        EXPECT_EQ(v.note, c.note);
        EXPECT_EQ(v.sampleCount, 0u);
        EXPECT_EQ(v.phase, 0.0f);
        EXPECT_EQ(v.subPhase, 0.0f);
        EXPECT_EQ(v.amplitude, 0.0f);
        EXPECT_EQ(v.pitchEnvelope, 1.0f);
        EXPECT_EQ(v.clickEnvelope, 1.0f);
        EXPECT_EQ(v.releaseGain, 1.0f);
        EXPECT_FLOAT_EQ(v.pitchRatio, c.ratio);
        EXPECT_FLOAT_EQ(v.velocityGain, c.velocityGain);
        EXPECT_EQ(v.noiseState, c.seed);
    }
    // The octave ratios are exact.
    z808::Voice v;
    v.start(48, 1);
    EXPECT_EQ(v.pitchRatio, 2.0f);
    v.start(24, 1);
    EXPECT_EQ(v.pitchRatio, 0.5f);
    v.start(36, 127);
    EXPECT_EQ(v.pitchRatio, 1.0f);
    v.step(z808::VoiceBlock::forRate(48000.0), steadyStep());
    EXPECT_EQ(v.noiseState, 0x0C022758u);
}

// The click depends only on the note: a restarted voice repeats it sample for sample.
TEST(Voice, SameNoteSameClick)
{
    const z808::VoiceBlock b = z808::VoiceBlock::forRate(48000.0);
    z808::VoiceStep s = steadyStep();
    s.noiseScale = 0.35f * 3.7252903e-10f;
    s.clickDecay = std::exp(-200.0 / 48000.0);
    z808::Voice fresh, reused;
    fresh.start(40, 100);
    reused.start(52, 90);
    for (int k = 0; k < 300; ++k)
        reused.step(b, s);
    reused.start(40, 100);
    bool heard = false;
    for (int k = 0; k < 64; ++k) {
        const float x = fresh.step(b, s);
        ASSERT_EQ(x, reused.step(b, s)) << k;
        heard = heard || x != 0.0f;
    }
    EXPECT_TRUE(heard);
}

// Phase after one and two steps at 48 kHz: the sweep envelope decays before the
// frequency is taken, and the sub runs an octave below.
TEST(Voice, FrequencyFromNoteSweepAndBase)
{
    struct Case {
        uint8_t note;
        float sweepMinusOne;
        double pitchDecay;
        float base;
        double hz1, hz2; // frequency of steps 1 and 2
    };
    const Case cases[] = {
        {36, 0.0f, 1.0, 55.0f, 55.0, 55.0},
        {48, 0.0f, 1.0, 55.0f, 110.0, 110.0},
        {24, 0.0f, 1.0, 150.0f, 75.0, 75.0},
        {36, 7.0f, 1.0, 55.0f, 440.0, 440.0},
        {36, 7.0f, 0.5, 55.0f, 247.5, 151.25},
        {24, 3.0f, 0.5, 55.0f, 68.75, 48.125},
    };
    const z808::VoiceBlock b = z808::VoiceBlock::forRate(48000.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.note) << " sweep " << c.sweepMinusOne << " decay " << c.pitchDecay);
        z808::VoiceStep s = steadyStep(c.base);
        s.sweepMinusOne = c.sweepMinusOne;
        s.pitchDecay = c.pitchDecay;
        z808::Voice v;
        v.start(c.note, 100);
        v.step(b, s);
        const double p1 = c.hz1 / 96000.0;
        EXPECT_NEAR(v.phase, p1, p1 * 1e-6);
        EXPECT_NEAR(v.subPhase, 0.5 * p1, p1 * 1e-6);
        v.step(b, s);
        const double p2 = (c.hz1 + c.hz2) / 96000.0;
        EXPECT_NEAR(v.phase, p2, p2 * 1e-6);
        EXPECT_NEAR(v.subPhase, 0.5 * p2, p2 * 1e-6);
    }
}

// First step of note 36 at a quarter cycle per step: main sine at its peak, sub at 45
// degrees, the first noise value of the note's seed. The click follows only its own
// envelope, never the amplitude or the release fade.
TEST(Voice, SampleMixesMainSubAndClick)
{
    const z808::VoiceBlock b = z808::VoiceBlock::forRate(48000.0);
    z808::VoiceStep s = steadyStep(24000.0f);
    s.subGain = 0.4f;
    s.noiseScale = 0.35f * 3.7252903e-10f;
    s.clickDecay = 0.5;
    const double noise = static_cast<double>(static_cast<int32_t>(0x0C022758u));
    const double velocity = 100.0 / 127.0;
    const double attack = 500.0 / 96000.0;
    const double release = std::exp(-16.666666666666668 / 96000.0);
    for (bool released : {false, true}) {
        SCOPED_TRACE(released);
        z808::Voice v;
        v.start(36, 100);
        v.released = released;
        const double a = released ? attack * release : attack;
        const double expected = ((0.6 + 0.4 * std::sqrt(0.5)) * a + noise * 0.35 * 0.8 / 2147483648.0 * 0.5) * velocity;
        EXPECT_NEAR(v.step(b, s), expected, 1e-6 * expected);
    }
}

// An increment above a whole cycle must still land in 0..1 at the right place.
TEST(Voice, PhaseWrapsFullyAtExtremeFrequencies)
{
    const z808::VoiceBlock b = z808::VoiceBlock::forRate(48000.0);
    z808::Voice v;
    v.start(36, 127);
    v.step(b, steadyStep(216000.0f)); // 2.25 cycles per step
    EXPECT_NEAR(v.phase, 0.25f, 1e-5f);
    EXPECT_NEAR(v.subPhase, 0.125f, 1e-5f);
    v.step(b, steadyStep(216000.0f));
    EXPECT_NEAR(v.phase, 0.5f, 1e-5f);
    EXPECT_NEAR(v.subPhase, 0.25f, 1e-5f);

    // Through the host: highest note, Tune and Pitch at the top, bend up, low rate.
    Host h(8000.0);
    h.plugin().setParameterValue(z808::kTune, 1.0f);
    h.plugin().setParameterValue(z808::kPitch, 1.0f);
    h.plugin().setParameterValue(z808::kDecay, 1.0f);
    h.run(4000); // let the settings glide to the top first
    h.run(256, {midi(0, 0xE0, 0x7F, 0x7F), noteOn(0, 127), noteOn(0, 120)});
    for (int block = 0; block < 16; ++block) {
        h.run(512);
        for (int i = 0; i < 2; ++i) {
            const z808::Voice& voice = core(h).voice(i);
            ASSERT_TRUE(voice.active);
            ASSERT_GE(voice.phase, 0.0f);
            ASSERT_LT(voice.phase, 1.0f);
            ASSERT_GE(voice.subPhase, 0.0f);
            ASSERT_LT(voice.subPhase, 1.0f);
        }
        for (float x : h.left)
            ASSERT_TRUE(std::isfinite(x));
    }
}

// Held with Decay 0 (time constant 50 ms): a < 0.0005 after ln(2000)/20 s of decay,
// that is 192 attack steps plus 36485 decay steps at 48 kHz.
TEST(Voice, HeldVoiceFreesItselfOnceDecayed)
{
    const z808::VoiceBlock b = z808::VoiceBlock::forRate(48000.0);
    z808::VoiceStep s = steadyStep();
    s.amplitudeDecay = std::exp(-20.0 / 96000.0);
    s.clickDecay = std::exp(-200.0 / 48000.0);
    z808::Voice v;
    v.start(36, 100);
    const uint32_t freedAt = stepsUntilFree(v, b, s, 100000);
    EXPECT_NEAR(static_cast<double>(freedAt), 36677.0, 2.0);
    EXPECT_FALSE(v.released);
}

// With the amplitude gone after the attack and Click at 0, the click envelope alone
// keeps the voice until it falls below 0.02: ln(50)/(200/48000) = 938.9 steps.
TEST(Voice, ClickEnvelopeHoldsASilentVoice)
{
    const z808::VoiceBlock b = z808::VoiceBlock::forRate(48000.0);
    z808::VoiceStep s = steadyStep();
    s.amplitudeDecay = 0.0;
    s.clickDecay = std::exp(-200.0 / 48000.0);
    z808::Voice v;
    v.start(36, 100);
    for (int k = 0; k < 193; ++k)
        v.step(b, s);
    while (v.active) {
        ASSERT_EQ(v.step(b, s), 0.0f) << v.sampleCount;
        ASSERT_LE(v.sampleCount, 1000u);
    }
    EXPECT_EQ(v.sampleCount, 939u);
}

// Without decay, the 60 ms release fade alone reaches 0.0005 after ln(2000)·0.06 s:
// 43782 steps at 48 kHz, about 0.46 s.
TEST(Voice, ReleaseFadeFreesTheVoice)
{
    const z808::VoiceBlock b = z808::VoiceBlock::forRate(48000.0);
    z808::VoiceStep s = steadyStep();
    s.clickDecay = std::exp(-200.0 / 48000.0);
    z808::Voice v;
    v.start(36, 100);
    for (int k = 0; k < 192; ++k)
        v.step(b, s);
    v.released = true;
    const uint32_t freedAt = stepsUntilFree(v, b, s, 100000);
    EXPECT_NEAR(static_cast<double>(freedAt), 192.0 + 43782.0, 3.0);
    // The release scales the effective level only; the envelope keeps its own course.
    EXPECT_NEAR(v.amplitude, 1.0f, 2e-5f);
}

TEST(Voice, PitchBendFactors)
{
    struct Case {
        uint8_t lsb, msb;
        float factor;
    };
    const Case cases[] = {
        {0x7F, 0x7F, static_cast<float>(std::pow(2.0, 8191.0 / 49152.0))},
        {0x00, 0x00, static_cast<float>(std::pow(2.0, -1.0 / 6.0))},
        {0x00, 0x40, 1.0f},
        {0x00, 0x60, static_cast<float>(std::pow(2.0, 1.0 / 12.0))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.lsb) << "/" << int(c.msb));
        Host h;
        h.run(16, {midi(0, 0xE3, 0x10, 0x10), midi(5, 0xE0, c.lsb, c.msb)});
        EXPECT_EQ(core(h).pitchBend(), c.factor);
        // A bend without its second data byte is not a bend.
        h.run(16, {midi2(0, 0xE0, 0x7F)});
        EXPECT_EQ(core(h).pitchBend(), c.factor);
    }
    EXPECT_NEAR(std::pow(2.0, 8191.0 / 49152.0), 1.1224462, 1e-7);
    EXPECT_NEAR(std::pow(2.0, -1.0 / 6.0), 0.8908987, 1e-7);
}

// Bend applies at once to a voice that is already sounding: two semitones down from
// 55 Hz is 49.0 Hz.
TEST(Voice, BendRetunesASoundingNote)
{
    Host h(48000.0);
    h.plugin().setParameterValue(z808::kPitch, 0.0f);
    h.run(4096); // let Pitch glide to 0
    h.run(256, {noteOn(0, 36)});
    h.render(48000, 256, {midi(0, 0xE0, 0, 0)});
    EXPECT_NEAR(zeroCrossingFrequency(h.left, 4800, 43200, 48000.0), 55.0 * std::pow(2.0, -1.0 / 6.0), 0.3);
}

TEST(Voice, StealingRotatesAndIgnoresReleasedVoices)
{
    Host h;
    h.run(64, {noteOn(0, 40), noteOn(0, 41), noteOn(0, 42), noteOn(0, 43), noteOff(0, 43)});
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(core(h).voice(i).note, 40 + i);
    EXPECT_EQ(core(h).stealIndex(), 0);

    // The released voice 3 is still sounding, so the fifth note steals voice 0.
    h.run(64, {noteOn(10, 44)});
    EXPECT_EQ(core(h).voice(0).note, 44);
    EXPECT_EQ(core(h).voice(0).sampleCount, 108u);
    EXPECT_FALSE(core(h).voice(0).released);
    EXPECT_TRUE(core(h).voice(3).released);
    EXPECT_EQ(core(h).stealIndex(), 1);

    h.run(64, {noteOn(0, 45)});
    EXPECT_EQ(core(h).voice(1).note, 45);
    EXPECT_EQ(core(h).stealIndex(), 2);

    // Same note again: no search for it, it takes the next voice in rotation.
    h.run(64, {noteOn(0, 45), noteOn(0, 46), noteOn(0, 47)});
    EXPECT_EQ(core(h).voice(2).note, 45);
    EXPECT_EQ(core(h).voice(3).note, 46);
    EXPECT_EQ(core(h).voice(0).note, 47);
    EXPECT_EQ(core(h).stealIndex(), 1);
}

TEST(Voice, FreedVoiceIsReusedBeforeStealing)
{
    Host h;
    h.run(64, {noteOn(0, 40), noteOn(0, 41), noteOn(0, 42), noteOn(0, 43), noteOn(0, 44), noteOff(0, 42)});
    ASSERT_EQ(core(h).stealIndex(), 1);
    h.render(28800, 256); // 0.6 s: the released voice has faded out, the held ones ring on
    EXPECT_FALSE(core(h).voice(2).active);
    EXPECT_TRUE(core(h).voice(0).active);
    EXPECT_TRUE(core(h).voice(1).active);
    EXPECT_TRUE(core(h).voice(3).active);

    h.run(64, {noteOn(0, 50)});
    EXPECT_EQ(core(h).voice(2).note, 50);
    EXPECT_EQ(core(h).voice(2).sampleCount, 128u);
    EXPECT_EQ(core(h).stealIndex(), 1);
    h.run(64, {noteOn(0, 51)});
    EXPECT_EQ(core(h).voice(1).note, 51);
    EXPECT_EQ(core(h).stealIndex(), 2);
}

TEST(Voice, NoteOffForms)
{
    struct Case {
        const char* what;
        MidiEvent message;
    };
    const Case cases[] = {
        {"note-off", midi(10, 0x80, 40, 64)},
        {"two-byte note-off", midi2(10, 0x80, 40)},
        {"note-on with velocity 0", midi(10, 0x90, 40, 0)},
        {"two-byte note-on", midi2(10, 0x90, 40)},
        {"note-off on channel 16", midi(10, 0x8F, 40, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host h;
        h.run(64, {noteOn(0, 40), c.message});
        EXPECT_TRUE(core(h).voice(0).active);
        EXPECT_TRUE(core(h).voice(0).released);
        EXPECT_FALSE(core(h).voice(1).active);
    }
}

TEST(Voice, OtherMessagesAreIgnored)
{
    MidiEvent single = midi(0, 0x90, 40, 100);
    single.size = 1;
    MidiEvent empty = midi(0, 0x90, 41, 100);
    empty.size = 0;
    const std::vector<MidiEvent> noise = {
        midi(1, 0xB0, 7, 0),   midi(1, 0xB0, 121, 0), midi2(1, 0xC0, 4), midi2(1, 0xD0, 90),
        midi(1, 0xA0, 36, 90), midi(1, 0xF2, 1, 2),   single,            empty,
    };
    Host h;
    h.run(64, {noteOn(0, 36)});
    const float tune = h.plugin().getParameterValue(z808::kTune);
    h.run(64, noise);
    EXPECT_TRUE(core(h).voice(0).active);
    EXPECT_FALSE(core(h).voice(0).released);
    EXPECT_FALSE(core(h).voice(1).active);
    EXPECT_EQ(core(h).pitchBend(), 1.0f);
    EXPECT_EQ(h.plugin().getParameterValue(z808::kTune), tune);
}

// Channels are ignored: the same note on two channels takes two voices, and a note-off
// on any channel releases the oldest voice holding it and nothing else.
TEST(Voice, NoteOffReleasesTheOldestVoiceHoldingTheNote)
{
    Host h;
    h.run(64, {noteOn(0, 40), midi(0, 0x93, 40, 90), noteOn(0, 41)});
    ASSERT_EQ(core(h).voice(0).note, 40);
    ASSERT_EQ(core(h).voice(1).note, 40);

    h.run(64, {noteOff(0, 50), midi(0, 0x80, 39, 0)});
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(core(h).voice(i).active) << i;
        EXPECT_FALSE(core(h).voice(i).released) << i;
    }
    EXPECT_FALSE(core(h).voice(3).active);

    h.run(64, {midi(0, 0x8A, 40, 0)});
    EXPECT_TRUE(core(h).voice(0).released);
    EXPECT_FALSE(core(h).voice(1).released);
    EXPECT_FALSE(core(h).voice(2).released);
    h.run(64, {midi(0, 0x80, 40, 0)});
    EXPECT_TRUE(core(h).voice(1).released);
    EXPECT_FALSE(core(h).voice(2).released);
}

#if defined(Z808_VOICE_LANES)
// The four-lane form against the one-voice form, frame by frame, bit for bit: voices in
// the attack, decaying, released, swept through a whole cycle per step, and falling
// silent part-way.
TEST(Voice, LanesAdvanceExactlyAsSingleVoices)
{
    using z808::Voice;
    const z808::VoiceBlock block = z808::VoiceBlock::forRate(48000.0);
    Voice single[4];
    single[0].start(36, 127);
    single[1].start(60, 40);
    single[1].released = true;
    single[2].start(24, 100);
    single[2].sampleCount = 500;
    single[2].amplitude = 0.00051f;
    single[2].clickEnvelope = 0.01f;  // silent within a few steps
    single[3].start(127, 90);
    single[3].pitchRatio = 40.0f;     // more than a cycle per step
    Voice laneVoices[4];
    for (int k = 0; k < 4; ++k)
        laneVoices[k] = single[k];

    z808::VoiceLanes lanes;
    lanes.load(laneVoices);
    bool live[4] = {true, true, true, true};
    for (int step = 0; step < 3000; ++step) {
        const z808::VoiceStep vs{55.0f * (1.0f + 0.001f * (step % 7)), 6.0f, 0.4f, 0.8f / 2147483648.0f,
                                 0.99995 - 1e-6 * (step % 5), 0.9993, 0.995};
        const z808::VoiceLanes::Out o = lanes.advance(block, vs);
        for (int k = 0; k < 4; ++k) {
            if (!live[k])
                continue;
            const Voice::Frame f = single[k].advance(block, vs);
            ASSERT_EQ(z808::VoiceLanes::lane(o.mainArg, k), 6.2831855f * f.phase) << k << " " << step;
            ASSERT_EQ(z808::VoiceLanes::lane(o.subArg, k), 6.2831855f * f.subPhase) << k << " " << step;
            ASSERT_EQ(z808::VoiceLanes::lane(o.level, k), f.level) << k << " " << step;
            ASSERT_EQ(z808::VoiceLanes::lane(o.click, k), f.click) << k << " " << step;
            ASSERT_EQ((o.fellSilent >> k) & 1, single[k].active ? 0 : 1) << k << " " << step;
            if (!single[k].active) {
                lanes.store(k, laneVoices[k]);
                live[k] = false;
            }
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (live[k])
            lanes.store(k, laneVoices[k]);
        EXPECT_EQ(laneVoices[k].phase, single[k].phase) << k;
        EXPECT_EQ(laneVoices[k].releaseGain, single[k].releaseGain) << k;
        EXPECT_EQ(laneVoices[k].noiseState, single[k].noiseState) << k;
        EXPECT_EQ(laneVoices[k].sampleCount, single[k].sampleCount) << k;
    }
    EXPECT_FALSE(live[2]);  // the nearly silent voice ended
}
#endif
