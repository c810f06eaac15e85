#include "engine/Engine808.hpp"

#include <cmath>
#include <cstring>

namespace z808 {

namespace {

bool usableRate(double r)
{
    return std::isfinite(r) && r > 0.0;
}

} // namespace

Engine808::Engine808(double sampleRate)
    : fs(usableRate(sampleRate) ? sampleRate : 44100.0)
{
    float p[kParamCount];
    for (uint32_t i = 0; i < kParamCount; ++i) {
        p[i] = kParams[i].defaultValue;
        params[i].store(p[i], std::memory_order_relaxed);
    }
    computeTargets(p, fs, target);
    std::memcpy(current, target, sizeof(current));
    chain.reset();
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
    computeTargets(p, fs, target);
}

void Engine808::reset()
{
    chain.reset();
    bend = 1.0f;
    nextSteal = 0;
}

void Engine808::noteOn(uint8_t note, uint8_t velocity)
{
    for (Voice& v : chain.voices) {
        if (!v.active) {
            v.start(note, velocity);
            return;
        }
    }
    chain.voices[nextSteal].start(note, velocity);
    nextSteal = (nextSteal + 1) % kVoiceCount;
}

void Engine808::noteOff(uint8_t note)
{
    for (Voice& v : chain.voices)
        if (v.active && v.note == note)
            v.released = true;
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
    } else if (h == 0xE0 && e.size > 2) {
        const int value = (static_cast<int>(e.data2) << 7) | e.data1;
        bend = static_cast<float>(std::pow(2.0, (value - 8192) / 49152.0));
    }
}

void Engine808::process(float* left, float* right, uint32_t frames, const NoteEvent* events, uint32_t eventCount)
{
    float p[kParamCount];
    for (uint32_t i = 0; i < kParamCount; ++i)
        p[i] = params[i].load(std::memory_order_relaxed);
    computeTargets(p, fs, target);
    const BlockConstants b = BlockConstants::compute(p, fs);

    if (eventCount > kMaxEventsPerBlock)
        eventCount = kMaxEventsPerBlock;
    if (frames == 0) {
        updateScope(left, 0);
        return;
    }

    // Settings already at their resting point stay there: skip their glide.
    int moving[kSmoothedCount];
    int movingCount = 0;
    for (int i = 0; i < kSmoothedCount; ++i)
        if (current[i] + (target[i] - current[i]) * kSmoothingFactor != current[i])
            moving[movingCount++] = i;

    uint32_t next = 0;
    const uint32_t lastFrame = frames - 1;
    for (uint32_t j = 0; j < frames; ++j) {
        float l[2], r[2];
        bool rested = true;
        for (int k = 0; k < 2; ++k) {
            for (int m = 0; m < movingCount; ++m) {
                const int i = moving[m];
                current[i] += (target[i] - current[i]) * kSmoothingFactor;
            }
            // Events take effect at the first step of their frame; one that arrives out of
            // order, or beyond the block, is handled as soon as it is reached.
            while (next < eventCount) {
                const uint32_t at = events[next].frame < lastFrame ? events[next].frame : lastFrame;
                if (at > j)
                    break;
                handleEvent(events[next++]);
            }
            if (chain.atRest()) {
                chain.stepAtRest(current, b);
                l[k] = r[k] = 0.0f;
            } else {
                chain.step(current, b, bend, l[k], r[k]);
                rested = false;
            }
        }
        if (rested) {
            // Silent decimators fed zeros stay silent.
            left[j] = right[j] = 0.0f;
            continue;
        }
        chain.decimatorL.process(l[0], b.decimator);
        chain.decimatorR.process(r[0], b.decimator);
        left[j] = chain.decimatorL.process(l[1], b.decimator);
        right[j] = chain.decimatorR.process(r[1], b.decimator);
    }
    updateScope(left, frames);
}

void Engine808::updateScope(const float* left, uint32_t frames)
{
    const uint32_t n = frames < static_cast<uint32_t>(kScopeSize) ? frames : kScopeSize;
    if (n == 0) {
        // nothing new to show
    } else if (frames < static_cast<uint32_t>(kScopeSize)) {
        std::memmove(scope, scope + n, (kScopeSize - n) * sizeof(float));
        std::memcpy(scope + (kScopeSize - n), left, n * sizeof(float));
    } else {
        std::memcpy(scope, left + (frames - kScopeSize), kScopeSize * sizeof(float));
    }
    if (scopeFilled.load(std::memory_order_relaxed) < kScopeSize)
        scopeFilled.store(kScopeSize, std::memory_order_relaxed);
}

} // namespace z808
