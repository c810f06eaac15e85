#include "engine/Engine808.hpp"

#include <cmath>
#include <cstring>

namespace z808 {

namespace {

// Rates a host can really run at; anything else (1e-300 from a confused host gives NaN
// coefficients) keeps the rate the engine had.
constexpr double kLowestRate = 1000.0;
constexpr double kHighestRate = 1.6e6;

bool usableRate(double r)
{
    return r >= kLowestRate && r <= kHighestRate;
}

} // namespace

Engine808::Engine808(double sampleRate)
    : fs(usableRate(sampleRate) ? sampleRate : 44100.0)
{
    for (uint32_t i = 0; i < kParamCount; ++i)
        params[i].store(kParams[i].defaultValue, std::memory_order_relaxed);
    settle();
    chain.reset();
}

void Engine808::settle()
{
    float p[kParamCount];
    for (uint32_t i = 0; i < kParamCount; ++i)
        p[i] = params[i].load(std::memory_order_relaxed);
    computeTargets(p, fs, target, keyTrack());
    std::memcpy(current, target, sizeof(current));
    for (int i = 0; i < kSmoothedCount; ++i)
        run.fill(i, current[i]);
}

void Engine808::setParameter(uint32_t index, float value)
{
    if (index < kParamCount)
        params[index].store(clampParam(value), std::memory_order_relaxed);
}

float Engine808::parameter(uint32_t index) const
{
    return index < kParamCount ? params[index].load(std::memory_order_relaxed) : 0.0f;
}

void Engine808::setSampleRate(double sampleRate)
{
    if (!usableRate(sampleRate))
        return;
    fs = sampleRate;
    float p[kParamCount];
    for (uint32_t i = 0; i < kParamCount; ++i)
        p[i] = params[i].load(std::memory_order_relaxed);
    computeTargets(p, fs, target, keyTrack());
}

void Engine808::reset()
{
    chain.reset();
    guard.reset();
    fadeLength = fadeDone = 0;
    handLength = handDone = 0;
    shownTempo.store(0.0, std::memory_order_relaxed);
    bend = 1.0f;
    bendValue = 8192;
    nextSteal = 0;
    heldCount = 0;
    legato = -1;
    pedal = false;
    for (bool& p : pedalHeld)
        p = false;
}

// A key pressed again while its first press is still down is held twice, and its two
// voices end one note-off each. When the list is full the oldest press makes room.
void Engine808::hold(uint8_t note)
{
    if (heldCount == static_cast<int>(sizeof(held))) {
        --heldCount;
        for (int k = 0; k < heldCount; ++k)
            held[k] = held[k + 1];
    }
    held[heldCount++] = note;
}

// Takes the oldest press of the note off the list.
void Engine808::letGo(uint8_t note)
{
    int k = 0;
    while (k < heldCount && held[k] != note)
        ++k;
    if (k == heldCount)
        return;
    for (--heldCount; k < heldCount; ++k)
        held[k] = held[k + 1];
}

void Engine808::start(int k, uint8_t note, uint8_t velocity)
{
    chain.voices[k].start(note, velocity);
    startedAt[k] = ++starts;
    pedalHeld[k] = false;
    legato = k;
}

// Held notes are tracked whatever Glide is, so that turning it up while notes are held
// slides from the one that sounds. A note held only by the pedal is no held key.
void Engine808::noteOn(uint8_t note, uint8_t velocity)
{
    const bool legatoNote = heldCount > 0;
    hold(note);
    if (slideSteps != 0 && legatoNote && legato >= 0) {
        Voice& v = chain.voices[legato];
        if (v.active && !v.released && !pedalHeld[legato]) {
            v.slideTo(note, slideSteps);
            return;
        }
    }
    // A note the pedal holds, played again, starts over on its own voice.
    for (int k = 0; k < kVoiceCount; ++k) {
        const Voice& v = chain.voices[k];
        if (pedalHeld[k] && v.active && v.note == note) {
            start(k, note, velocity);
            return;
        }
    }
    for (int k = 0; k < kVoiceCount; ++k) {
        if (!chain.voices[k].active) {
            start(k, note, velocity);
            return;
        }
    }
    start(nextSteal, note, velocity);
    nextSteal = (nextSteal + 1) % kVoiceCount;
}

// One note-off ends one voice: the oldest of its pitch still held, so two presses of
// the same note overlapping in a piano roll each end at their own note-off.
void Engine808::noteOff(uint8_t note)
{
    letGo(note);
    int oldest = -1;
    for (int k = 0; k < kVoiceCount; ++k) {
        const Voice& v = chain.voices[k];
        if (v.active && !v.released && !pedalHeld[k] && v.note == note
            && (oldest < 0 || startedAt[k] - startedAt[oldest] > 0x80000000u))
            oldest = k;
    }
    if (oldest < 0)
        return;
    Voice& v = chain.voices[oldest];
    // With Glide up, the legato voice goes back to the latest note still held.
    if (slideSteps != 0 && heldCount > 0 && oldest == legato)
        v.slideTo(held[heldCount - 1], slideSteps);
    else if (pedal)
        pedalHeld[oldest] = true;
    else
        v.released = true;
}

void Engine808::pedalUp()
{
    pedal = false;
    for (int k = 0; k < kVoiceCount; ++k) {
        if (pedalHeld[k])
            chain.voices[k].released = true;
        pedalHeld[k] = false;
    }
}

// Every note ends as at its note-off, the pedal's too; the pedal itself stays down.
void Engine808::allNotesOff()
{
    heldCount = 0;
    for (int k = 0; k < kVoiceCount; ++k) {
        chain.voices[k].released = true;
        pedalHeld[k] = false;
    }
}

// Everything sounding, effect tails too, fades out within a few milliseconds.
void Engine808::allSoundOff()
{
    startFade();
    heldCount = 0;
    legato = -1;
    for (bool& p : pedalHeld)
        p = false;
}

void Engine808::startFade()
{
    fading = chain;
    fadingGuard = guard;
    fadeLength = static_cast<uint32_t>(std::lround(kJumpFadeSeconds * fs));
    if (fadeLength == 0)
        fadeLength = 1;
    fadeDone = 0;
    chain.reset();
    guard.reset();
}

void Engine808::controlChange(uint8_t controller, uint8_t value)
{
    if (controller == 64) {
        if (value >= 64)
            pedal = true;
        else if (pedal)
            pedalUp();
    } else if (controller == 123) {
        allNotesOff();
    } else if (controller == 120) {
        allSoundOff();
    }
}

// 8192 steps of the bend reach bendReach semitones: 49152 per octave at 2.
void Engine808::applyBend()
{
    bend = static_cast<float>(std::pow(2.0, (bendValue - 8192) / (98304.0 / bendReach)));
}

void Engine808::handleEvent(const NoteEvent& e)
{
    if (e.size < 2)
        return;
    const uint8_t h = e.status & 0xF0;
    if (h == 0x90 && e.size > 2 && e.data2 != 0) {
        noteOn(e.data1, e.data2);
    } else if (h == 0x80 || h == 0x90) {
        noteOff(e.data1);
    } else if (h == 0xB0 && e.size > 2) {
        controlChange(e.data1, e.data2);
    } else if (h == 0xE0 && e.size > 2) {
        bendValue = (static_cast<int>(e.data2) << 7) | e.data1;
        applyBend();
    }
}

void Engine808::process(float* left, float* right, uint32_t frames, const NoteEvent* events, uint32_t eventCount,
                        const HostClock* clock)
{
    float p[kParamCount];
    for (uint32_t i = 0; i < kParamCount; ++i)
        p[i] = params[i].load(std::memory_order_relaxed);
    computeTargets(p, fs, target, keyTrack());
    if (clock != nullptr && !clock->usable())
        clock = nullptr;
    const BlockConstants b = BlockConstants::compute(p, fs, clock != nullptr ? clock->bpm : 0.0, lowEndMode(),
                                                    qualityMode());
    slideSteps = slideStepsFor(p[kGlide], fs);
    if (bendRange() != bendReach) {
        bendReach = bendRange();
        applyBend();
    }

    if (eventCount > kMaxEventsPerBlock)
        eventCount = kMaxEventsPerBlock;
    if (frames == 0) {
        updateScope(left, 0);
        return;
    }
    // The sound starts from a clean slate, as activation does, where the transport jumps
    // while rolling (a host's bounce or loop starts its range over), or starts while
    // nothing sounds: what came before (notes still ringing at the end of the last pass,
    // or inaudible leftovers such as the duck envelope, followers still decaying, the
    // voice to steal next) would make two renders of the same song differ. A transport
    // started under sound that still rings carries it on rather than cut it off. A note
    // still held at a jump (a loop that is not whole beats long, a locate while playing)
    // fades out over a few milliseconds on a copy of the chain, laid over the clean
    // start, rather than stop dead. Released notes are let go at once, as before: a host
    // that bounces a range again resolves its notes at the end of the first pass, and the
    // second pass must start as the first did.
    const Ducker& clockNow = chain.stages.ducker;
    if (clock != nullptr && !clockNow.rollsOn(*clock) && (clockNow.following || chain.atRest())) {
        bool holding = false;
        for (const Voice& v : chain.voices)
            holding = holding || (v.active && !v.released);
        if (holding) {
            startFade();
        } else {
            chain.reset();
            guard.reset();
            handDone = handLength;
        }
        nextSteal = 0;
    }
    chain.stages.ducker.sync(clock, b.ducker);
    shownTempo.store(clock != nullptr ? clock->bpm : 0.0, std::memory_order_relaxed);

    // A setting at its resting point stays there for the block: no glide to compute.
    const double smoothing = smoothingFactorFor(fs);
    int moving[kSmoothedCount];
    int movingCount = 0;
    for (int i = 0; i < kSmoothedCount; ++i) {
        if (current[i] + (target[i] - current[i]) * smoothing != current[i]) {
            moving[movingCount++] = i;
            run.steady[i] = false;
        } else if (!run.steady[i] || run.value[i][0] != current[i]) {
            run.fill(i, current[i]);
        }
    }

    if (b.high != chain.wasHigh && !chain.atRest()) {
        leaving = chain;
        handLength = static_cast<uint32_t>(std::lround(kQualityFadeSeconds * fs));
        if (handLength == 0)
            handLength = 1;
        handDone = 0;
    }

    uint32_t next = 0;
    const uint32_t lastFrame = frames - 1;
    auto frameOf = [&](uint32_t e) { return events[e].frame < lastFrame ? events[e].frame : lastFrame; };
    uint32_t j = 0;
    while (j < frames) {
        // Events take effect at the first step of their frame; one that arrives out of
        // order, or beyond the block, is handled as soon as it is reached.
        while (next < eventCount && frameOf(next) <= j)
            handleEvent(events[next++]);
        uint32_t end = j + kRunSteps / 2 < frames ? j + kRunSteps / 2 : frames;
        if (next < eventCount && frameOf(next) < end)
            end = frameOf(next);
        const int steps = static_cast<int>(2 * (end - j));
        for (int m = 0; m < movingCount; ++m) {
            const int i = moving[m];
            double v = current[i];
            const double t = target[i];
            for (int k = 0; k < steps; ++k) {
                v += (t - v) * smoothing;
                run.value[i][k] = v;
            }
            current[i] = v;
        }
        chain.render(run, b, bend, static_cast<int>(end - j), left + j, right + j);
        if (handDone < handLength)
            handOver(run, b, end - j, left + j, right + j);
        if (guarded)
            guard.removeOffsets(left + j, right + j, end - j, fs);
        if (fadeDone < fadeLength)
            fadeOut(run, b, end - j, left + j, right + j);
        if (guarded)
            OutputGuard::ceilings(left + j, right + j, end - j);
        j = end;
    }
    updateScope(left, frames);
}

// A raised cosine from 1 at frame 0 down to 0 at frame `length`.
static float falling(uint32_t frame, uint32_t length)
{
    const double w = 3.14159265358979323846 / static_cast<double>(length);
    return static_cast<float>(0.5 + 0.5 * std::cos(w * static_cast<double>(frame)));
}

// Adds the next frames of the chain that was sounding at a jump, under a raised-cosine
// fade from full to nothing over fadeLength frames.
void Engine808::fadeOut(const RunSettings& s, const BlockConstants& b, uint32_t frames, float* left, float* right)
{
    float l[kRunSteps / 2], r[kRunSteps / 2];
    const uint32_t n = frames < fadeLength - fadeDone ? frames : fadeLength - fadeDone;
    fading.render(s, b, bend, static_cast<int>(n), l, r);
    if (guarded)
        fadingGuard.removeOffsets(l, r, n, fs);
    for (uint32_t k = 0; k < n; ++k) {
        const float g = falling(fadeDone + k + 1, fadeLength);
        left[k] += l[k] * g;
        right[k] += r[k] * g;
    }
    fadeDone += n;
}

// Lays the new quality's first frames, fading in, over the old path's, fading out: the
// two gains always sum to one.
void Engine808::handOver(const RunSettings& s, const BlockConstants& b, uint32_t frames, float* left, float* right)
{
    BlockConstants old = b;
    old.high = leaving.wasHigh;
    if (old.high)
        old.highRate = HighRate::forRate(fs, b.dcCoefficient);
    float l[kRunSteps / 2], r[kRunSteps / 2];
    const uint32_t n = frames < handLength - handDone ? frames : handLength - handDone;
    leaving.render(s, old, bend, static_cast<int>(n), l, r);
    for (uint32_t k = 0; k < n; ++k) {
        const float g = falling(handDone + k + 1, handLength);
        left[k] = left[k] * (1.0f - g) + l[k] * g;
        right[k] = right[k] * (1.0f - g) + r[k] * g;
    }
    handDone += n;
}

void Engine808::updateScope(const float* left, uint32_t frames)
{
    const int32_t n = frames < static_cast<uint32_t>(kScopeSize) ? static_cast<int32_t>(frames) : kScopeSize;
    if (n > 0) {
        const float* newest = left + (frames - static_cast<uint32_t>(n));
        int32_t at = scopeStart.load(std::memory_order_relaxed);
        // Where the oldest samples were, in both copies, up to the end of the first.
        const int32_t first = n < kScopeSize - at ? n : kScopeSize - at;
        std::memcpy(scope + at, newest, static_cast<size_t>(first) * sizeof(float));
        std::memcpy(scope + at + kScopeSize, newest, static_cast<size_t>(first) * sizeof(float));
        std::memcpy(scope, newest + first, static_cast<size_t>(n - first) * sizeof(float));
        std::memcpy(scope + kScopeSize, newest + first, static_cast<size_t>(n - first) * sizeof(float));
        at = (at + n) % kScopeSize;
        scopeStart.store(at, std::memory_order_release);
    }
    if (scopeFilled.load(std::memory_order_relaxed) < kScopeSize)
        scopeFilled.store(kScopeSize, std::memory_order_relaxed);
}

} // namespace z808
