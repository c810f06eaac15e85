// The pump and the LFO on a host's beat: the plugin is driven through DPF's exporter
// with a time position before every block, as a plugin host does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "engine/ReferenceShape.hpp"
#include "engine/Settings.hpp"
#include "engine/SideProfile.hpp"
#include "plugin/Plugin808.hpp"
#include "support/Host.hpp"
#include "support/Patches.hpp"

using namespace z808test;
using DISTRHO::Plugin808;

namespace {

// Frames per block: a PUMP or REVERSE duck ramps for longer than one block (768 or
// 960 steps at 48 kHz, 706 or 882 at 44.1 kHz), so the steps a block's ramp has
// taken tell the step it started on.
constexpr uint32_t kBlock = 64;

struct Transport {
    bool rolling = true;
    double beat = 0.0;  // at the block's first frame, from the start of the song
    double bpm = 120.0;
};

// The time position a host hands over: bars and beats counted from 1, 4/4, 1920 ticks.
DISTRHO::TimePosition timePosition(const Transport& t)
{
    DISTRHO::TimePosition p;
    p.playing = t.rolling;
    p.bbt.valid = true;
    const double bar = std::floor(t.beat / 4.0);
    const double inBar = t.beat - 4.0 * bar;
    p.bbt.bar = static_cast<int32_t>(bar) + 1;
    p.bbt.beat = static_cast<int32_t>(std::floor(inBar)) + 1;
    p.bbt.ticksPerBeat = 1920.0;
    p.bbt.tick = (inBar - std::floor(inBar)) * 1920.0;
    p.bbt.beatsPerBar = 4.0f;
    p.bbt.beatType = 4.0f;
    p.bbt.barStartTick = bar * 4.0 * 1920.0;
    p.bbt.beatsPerMinute = t.bpm;
    return p;
}

// A PUMP patch with the sidechain all the way up and the LFO sweeping the cutoff.
Patch pump(float sideMode = 0.0f)
{
    Patch p = defaults();
    p[z808::kSideDepth] = 1.0f;
    p[z808::kSideMode] = sideMode;
    p[z808::kLfoAmt] = 0.6f;
    p[z808::kSideRate] = 0.0f;  // 30 BPM: nothing like the host's tempo
    return p;
}

void apply(Host& h, const Patch& p)
{
    for (uint32_t i = 0; i < z808::kParamCount; ++i)
        h.plugin().setParameterValue(i, p[i]);
    h.engine().core().settle();
}

struct Take {
    std::vector<float> left;
    std::vector<int64_t> onsets;    // oversampled steps where a duck started ramping
    std::vector<int64_t> expected;  // steps of the host's beat grid (first at or after each)
    int64_t steps = 0;
};

// Plays `frames` in blocks of kBlock, asking `transport` for each block's time position;
// events at absolute frames.
Take play(Host& h, const Patch& patch, uint32_t frames, const std::function<Transport(uint32_t)>& transport,
          const std::vector<MidiEvent>& events = {})
{
    const double fs = h.engine().core().sampleRate();
    const z808::DuckerSettings duck = z808::DuckerSettings::compute(
        patch[z808::kSideDepth], patch[z808::kSideRate], patch[z808::kSideRec], patch[z808::kSideMode], fs);
    const double trigger = duck.triggerPhase;
    Take take;
    size_t next = 0;
    for (uint32_t at = 0; at < frames; at += kBlock) {
        const uint32_t n = std::min(kBlock, frames - at);
        const Transport t = transport(at);
        h.plugin().setTimePosition(timePosition(t));
        std::vector<MidiEvent> block;
        for (; next < events.size() && events[next].frame < at + n; ++next) {
            block.push_back(events[next]);
            block.back().frame -= at;
        }
        h.run(n, block);
        take.left.insert(take.left.end(), h.left.begin(), h.left.end());

        const int64_t steps = 2 * static_cast<int64_t>(n);
        const double countdown = h.engine().core().ducker().countdown;
        if (countdown > duck.attackSteps - static_cast<double>(steps) - 0.5)
            take.onsets.push_back(take.steps + std::llround(countdown - duck.attackSteps) + steps);
        if (t.rolling) {
            const double inc = t.bpm / 60.0 / (2.0 * fs);
            double before = t.beat - inc;
            for (int64_t j = 0; j < steps; ++j) {
                const double here = t.beat + static_cast<double>(j) * inc;
                if (std::floor(here - trigger) > std::floor(before - trigger))
                    take.expected.push_back(take.steps + j);
                before = here;
            }
        }
        take.steps += steps;
    }
    return take;
}

// Every expected onset found within one oversampled step, and no other within [from, to).
void expectOnsetsOnTheGrid(const Take& take, int64_t from, int64_t to)
{
    std::vector<int64_t> found, wanted;
    for (int64_t o : take.onsets)
        if (o >= from && o < to)
            found.push_back(o);
    for (int64_t e : take.expected)
        if (e >= from && e < to)
            wanted.push_back(e);
    ASSERT_FALSE(wanted.empty());
    ASSERT_EQ(found.size(), wanted.size()) << "first onset at step " << (found.empty() ? -1 : found[0])
                                           << ", first beat at step " << wanted[0];
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_LE(std::llabs(found[i] - wanted[i]), 1) << "beat " << i << " at step " << wanted[i];
}

double largestStep(const std::vector<float>& x, size_t from, size_t to)
{
    double most = 0.0;
    for (size_t i = from + 1; i < to; ++i)
        most = std::max(most, std::fabs(static_cast<double>(x[i]) - x[i - 1]));
    return most;
}

uint32_t seconds(double s, double fs)
{
    return static_cast<uint32_t>(s * fs);
}

} // namespace

TEST(HostSync, DucksFallOnTheHostsBeatsForATransportStartedMidBar)
{
    struct Case {
        double bpm, fs, start;  // start: beats from the song's start, mid-bar
        float sideMode;
        bool note;              // a note sounds, or the chain is at rest
    };
    const Case cases[] = {
        {140.0, 48000.0, 9.37, 0.0f, true},   // bar 3, beat 2 and a bit
        {87.0, 44100.0, 5.81, 0.0f, true},
        {87.0, 48000.0, 6.0, 0.0f, false},    // on a beat: the first duck comes at once
        {140.0, 48000.0, 9.37, 0.6f, true},   // REVERSE: on the half beats
        {87.0, 44100.0, 2.5, 0.6f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bpm << " BPM at " << c.fs << " Hz from beat " << c.start
                                        << ", side mode " << c.sideMode);
        Host h(c.fs, kBlock);
        const Patch patch = pump(c.sideMode);
        apply(h, patch);
        h.render(777, kBlock);  // the free clock somewhere in its beat
        std::vector<MidiEvent> notes;
        if (c.note)
            notes.push_back(noteOn(0, 36));
        const uint32_t frames = seconds(4.0, c.fs);
        const Take take = play(h, patch, frames, [&](uint32_t f) {
            return Transport{true, c.start + f * c.bpm / 60.0 / c.fs, c.bpm};
        }, notes);
        expectOnsetsOnTheGrid(take, 0, take.steps);
        EXPECT_EQ(Plugin808::hostTempo(&h.engine()), c.bpm);

        // The LFO: one cycle per beat, at phase 0 on every beat.
        const double last = c.start + (take.steps - 1) * c.bpm / 60.0 / (2.0 * c.fs);
        EXPECT_NEAR(h.engine().core().lfoPhase(), last - std::floor(last), 1e-5);
    }
}

TEST(HostSync, TempoChangesBetweenBlocksKeepTheDucksOnTheBeat)
{
    const double fs = 48000.0;
    Host h(fs, kBlock);
    const Patch patch = pump();
    apply(h, patch);
    // The host's tempo moves every 0.7 s; its position carries on from the last block.
    const double tempos[] = {120.0, 151.0, 96.5, 174.0, 88.0};
    Transport last{true, 3.2, tempos[0]};
    uint32_t lastFrame = 0;
    const Take take = play(h, patch, seconds(3.5, fs), [&](uint32_t f) {
        last.beat += (f - lastFrame) * last.bpm / 60.0 / fs;
        last.bpm = tempos[f / seconds(0.7, fs)];
        lastFrame = f;
        return last;
    }, {noteOn(0, 36)});
    expectOnsetsOnTheGrid(take, 0, take.steps);
    for (float x : take.left)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(HostSync, StopRunsFreeFromThePhaseAndAStartElsewhereWaitsForTheNextBeat)
{
    const double fs = 48000.0, bpm = 128.0;
    Host h(fs, kBlock);
    const Patch patch = pump();
    apply(h, patch);
    const uint32_t stop = seconds(1.5, fs), restart = seconds(2.2, fs), end = seconds(3.7, fs);
    const double relocated = 37.4;  // bar 10, beat 2 and a bit
    double phaseAtStop = -1.0, phaseAfterStop = -1.0;
    const Take take = play(h, patch, end, [&](uint32_t f) {
        if (f == stop)
            phaseAtStop = h.engine().core().ducker().phase;
        if (f == stop + kBlock)
            phaseAfterStop = h.engine().core().ducker().phase;
        if (f < stop)
            return Transport{true, f * bpm / 60.0 / fs, bpm};
        if (f < restart)
            return Transport{false, 0.0, bpm};
        return Transport{true, relocated + (f - restart) * bpm / 60.0 / fs, bpm};
    }, {noteOn(0, 36)});

    expectOnsetsOnTheGrid(take, 0, 2 * stop);
    expectOnsetsOnTheGrid(take, 2 * restart, take.steps);
    // Stopped, the clock goes on from the host's phase at Pump Rate's tempo.
    const double freeStep = z808::DuckerSettings::compute(1.0f, patch[z808::kSideRate], patch[z808::kSideRec], 0.0f, fs)
                                .beatStep;
    double expected = phaseAtStop + 2 * kBlock * freeStep;
    expected -= std::floor(expected);
    EXPECT_NEAR(phaseAfterStop, expected, 1e-9);
    EXPECT_EQ(Plugin808::hostTempo(&h.engine()), bpm);

    // No click at either change larger than the steepest step while rolling with ducks.
    for (float x : take.left)
        ASSERT_TRUE(std::isfinite(x));
    const double rolling = largestStep(take.left, seconds(0.2, fs), stop);
    EXPECT_LE(largestStep(take.left, stop - 200, stop + 2000), rolling);
    EXPECT_LE(largestStep(take.left, restart - 200, restart + 2000), 1.1 * rolling);
}

TEST(HostSync, APositionThatFallsBackOverABeatDoesNotFireItTwice)
{
    // Hosts round their positions: here each block after the one that crossed beat 5
    // is reported a little behind where the last one ended.
    for (double jitter : {0.0005, 0.004, 0.03}) {
        SCOPED_TRACE(jitter);
        const double fs = 48000.0, bpm = 120.0, inc = bpm / 60.0 / fs;
        Host h(fs, kBlock);
        const Patch patch = pump();
        apply(h, patch);
        const Take take = play(h, patch, seconds(1.0, fs), [&](uint32_t f) {
            const double beat = 4.9 + f * inc;
            return Transport{true, beat >= 5.0 && beat < 5.0 + jitter + kBlock * inc ? beat - jitter : beat, bpm};
        }, {noteOn(0, 36)});
        std::vector<int64_t> near;
        for (int64_t o : take.onsets)
            if (std::llabs(o - std::llround(0.1 / inc * 2.0)) < 10000)
                near.push_back(o);
        EXPECT_EQ(near.size(), 1u);
    }
}

TEST(HostSync, TheSameSongRendersTheSameWhateverCameBefore)
{
    // Two instances that sat in different states before the transport started: their
    // free clocks elsewhere in the beat, other notes played and gone, the voice to
    // steal next elsewhere. A bounce of the same song must not tell them apart.
    const double fs = 48000.0, bpm = 96.0;
    const Patch patch = everyEffectOn();
    const std::vector<MidiEvent> song = {noteOn(0, 36), noteOff(20000, 36), noteOn(30000, 43), noteOn(30000, 39),
                                         noteOn(45000, 31)};
    auto bounce = [&](uint32_t idle, const std::vector<MidiEvent>& before, const char* hostSync) {
        Host h(fs, kBlock);
        apply(h, patch);
        h.plugin().setState("hostsync", hostSync);
        h.render(idle, kBlock, before);
        h.render(seconds(3.0, fs), kBlock);  // everything dies out
        return play(h, patch, seconds(2.0, fs), [&](uint32_t f) {
            return Transport{true, 8.0 + f * bpm / 60.0 / fs, bpm};
        }, song).left;
    };
    const std::vector<MidiEvent> chord = {noteOn(0, 40), noteOn(0, 41), noteOn(0, 42), noteOn(0, 43), noteOn(0, 44),
                                          noteOff(100, 40), noteOff(100, 41), noteOff(100, 42), noteOff(100, 43),
                                          noteOff(100, 44)};
    const std::vector<float> a = bounce(5000, {}, "1");
    const std::vector<float> b = bounce(37777, chord, "1");
    EXPECT_EQ(a, b);

    // On its own clock the same two differ: the test tells the two apart.
    EXPECT_NE(bounce(5000, {}, "0"), bounce(37777, chord, "0"));

    // A host bounces the song again straight after a pass that ended with notes still
    // ringing: the transport jumps back while rolling, what rang fades out over 5 ms, and
    // under it and from then on the second take is the first.
    Host h(fs, kBlock);
    apply(h, patch);
    const auto take = [&] {
        return play(h, patch, seconds(2.0, fs), [&](uint32_t f) {
            return Transport{true, 8.0 + f * bpm / 60.0 / fs, bpm};
        }, song).left;
    };
    const std::vector<float> first = take();
    EXPECT_GT(std::fabs(first.back()), 0.01f) << "the song still sounds when the pass ends";
    const std::vector<float> second = take();
    const size_t fade = static_cast<size_t>(0.005 * fs);
    EXPECT_TRUE(std::equal(second.begin() + fade, second.end(), first.begin() + fade));
    EXPECT_NE(second, first);
    EXPECT_EQ(first, a);
}

// A loop whose length is not whole beats, or a locate while playing: what sounds fades out
// in a few milliseconds before the clean start instead of stopping dead at the block.
TEST(HostSync, AJumpWhileRollingFadesWhatSoundsInsteadOfCuttingIt)
{
    const double fs = 48000.0, bpm = 120.0;
    for (const uint32_t block : {kBlock, 256u, 1000u}) {
        SCOPED_TRACE(block);
        Host h(fs, block);
        h.useTableDefaults();
        h.plugin().setParameterValue(z808::kCutoff, 0.3f);  // a round tone: a step stands out
        h.engine().core().settle();
        const uint32_t jump = 24000 - 24000 % block;
        std::vector<float> out;
        for (uint32_t at = 0; at < 36000; at += block) {
            const double beat = at < jump ? 3.0 + at * bpm / 60.0 / fs : 17.37 + (at - jump) * bpm / 60.0 / fs;
            h.plugin().setTimePosition(timePosition(Transport{true, beat, bpm}));
            h.run(block, at == 0 ? std::vector<MidiEvent>{noteOn(0, 36, 127)} : std::vector<MidiEvent>{});
            out.insert(out.end(), h.left.begin(), h.left.end());
        }
        // The note's own largest step from sample to sample, against the largest over the jump.
        const double own = largestStep(out, jump - 4800, jump);
        EXPECT_GT(own, 1e-3);
        EXPECT_LT(largestStep(out, jump - 1, jump + 480), 1.1 * own);
        // Gone after the fade: the new start has no notes.
        EXPECT_GT(std::fabs(out[jump + 48]), 0.0f);
        for (size_t i = jump + 240; i < jump + 480; ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
    }
}

TEST(HostSync, WithoutAUsableHostClockTheSoundIsTheFreeClocksOwn)
{
    const double fs = 48000.0;
    const Patch patch = everyEffectOn();
    auto render = [&](const std::function<void(Host&)>& transport) {
        Host h(fs, 256);
        apply(h, patch);
        std::vector<float> out;
        for (int b = 0; b < 200; ++b) {
            transport(h);
            h.run(256, b == 0 ? std::vector<MidiEvent>{noteOn(0, 36)} : std::vector<MidiEvent>{});
            out.insert(out.end(), h.left.begin(), h.left.end());
        }
        return out;
    };
    const std::vector<float> free = render([](Host&) {});
    EXPECT_EQ(Plugin808::hostTempo(nullptr), 0.0);

    struct Case {
        const char* what;
        DISTRHO::TimePosition position;
        const char* hostSync;
    };
    const DISTRHO::TimePosition rolling = timePosition({true, 2.25, 140.0});
    auto changed = [&](auto edit) {
        DISTRHO::TimePosition p = rolling;
        edit(p);
        return p;
    };
    const Case cases[] = {
        {"host sync off", rolling, "0"},
        {"transport stopped", changed([](DISTRHO::TimePosition& p) { p.playing = false; }), "1"},
        {"no bar and beat", changed([](DISTRHO::TimePosition& p) { p.bbt.valid = false; }), "1"},
        {"tempo 0", changed([](DISTRHO::TimePosition& p) { p.bbt.beatsPerMinute = 0.0; }), "1"},
        {"tempo NaN", changed([](DISTRHO::TimePosition& p) { p.bbt.beatsPerMinute = std::nan(""); }), "1"},
        {"tempo 10^6", changed([](DISTRHO::TimePosition& p) { p.bbt.beatsPerMinute = 1e6; }), "1"},
        {"no ticks per beat", changed([](DISTRHO::TimePosition& p) { p.bbt.ticksPerBeat = 0.0; }), "1"},
        {"tick NaN", changed([](DISTRHO::TimePosition& p) { p.bbt.tick = std::nan(""); }), "1"},
        // signatures an LV2 or JACK host may pass on as they are
        {"0 beats a bar", changed([](DISTRHO::TimePosition& p) { p.bbt.beatsPerBar = 0.0f; }), "1"},
        {"-3 beats a bar", changed([](DISTRHO::TimePosition& p) { p.bbt.beatsPerBar = -3.0f; }), "1"},
        {"NaN beats a bar", changed([](DISTRHO::TimePosition& p) { p.bbt.beatsPerBar = std::nanf(""); }), "1"},
        {"infinite beats a bar",
         changed([](DISTRHO::TimePosition& p) { p.bbt.beatsPerBar = std::numeric_limits<float>::infinity(); }), "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host* seen = nullptr;
        const std::vector<float> out = render([&](Host& h) {
            if (seen != &h) {
                h.plugin().setState("hostsync", c.hostSync);
                seen = &h;
            }
            h.plugin().setTimePosition(c.position);
            EXPECT_EQ(Plugin808::hostTempo(&h.engine()), 0.0);
        });
        EXPECT_EQ(out, free);
    }
}

TEST(HostSync, TheSwitchIsAStateThatIsOnByDefault)
{
    Host h;
    EXPECT_STREQ(h.plugin().getStateValue("hostsync").buffer(), "1");
    const Patch patch = pump();
    apply(h, patch);
    h.plugin().setTimePosition(timePosition({true, 0.5, 100.0}));
    h.run(256);
    EXPECT_EQ(Plugin808::hostTempo(&h.engine()), 100.0);

    h.plugin().setState("hostsync", "0");
    EXPECT_STREQ(h.plugin().getStateValue("hostsync").buffer(), "0");
    h.run(256);
    EXPECT_EQ(Plugin808::hostTempo(&h.engine()), 0.0);

    h.plugin().setState("hostsync", "1");
    h.run(256);
    EXPECT_EQ(Plugin808::hostTempo(&h.engine()), 100.0);
}

TEST(HostSync, TheScopesShapeAndDuckCurveTakeTheHostsTempo)
{
    // Pump Rate at 30 BPM and a host tempo draw what Pump Rate at the host's tempo draws.
    const Patch atHost = pump();
    Patch atRate = pump();
    struct Case {
        double bpm;
        float rate;  // Pump Rate giving that tempo
    };
    for (const Case& c : {Case{120.0, std::log(4.0f) / 1.89712f}, Case{200.0, 1.0f}}) {
        SCOPED_TRACE(c.bpm);
        atRate[z808::kSideRate] = c.rate;
        std::vector<float> a(z808::kDuckCurveLength), b(z808::kDuckCurveLength);
        z808::computeDuckCurve(atHost.data(), 48000.0, a.data(), c.bpm);
        z808::computeDuckCurve(atRate.data(), 48000.0, b.data());
        for (int j = 0; j < z808::kDuckCurveLength; ++j)
            ASSERT_NEAR(a[j], b[j], 1e-5) << "point " << j;

        // The LFO sweeps the shape's filter at the host's pace.
        std::vector<float> shape(z808::kReferenceShapeLength), same(z808::kReferenceShapeLength),
            free(z808::kReferenceShapeLength);
        z808::renderReferenceShape(atHost.data(), 48000.0, shape.data(), c.bpm);
        z808::renderReferenceShape(atRate.data(), 48000.0, same.data());
        z808::renderReferenceShape(atHost.data(), 48000.0, free.data());
        double apart = 0.0, fromFree = 0.0;
        for (int j = 0; j < z808::kReferenceShapeLength; ++j) {
            apart = std::max(apart, std::fabs(static_cast<double>(shape[j]) - same[j]));
            fromFree = std::max(fromFree, std::fabs(static_cast<double>(shape[j]) - free[j]));
        }
        EXPECT_LT(apart, 1e-4);
        EXPECT_GT(fromFree, 1e-3);
    }
}
