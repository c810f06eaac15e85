// Engine throughput through DPF's exporter, printed as times faster than real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "engine/Params.hpp"
#include "engine/ReferenceShape.hpp"
#include "support/Host.hpp"

using namespace z808test;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;
constexpr uint32_t kSeconds = 10;

enum class Load { Idle, OneVoice, FourVoices, FourVoicesAllEffects };

void setAllEffects(Host& h)
{
    auto& p = h.plugin();
    p.setParameterValue(z808::kCrush, 0.3f);
    p.setParameterValue(z808::kFold, 0.4f);
    p.setParameterValue(z808::kFuzz, 0.5f);
    p.setParameterValue(z808::kWidth, 0.5f);
    p.setParameterValue(z808::kPunch, 0.5f);
    p.setParameterValue(z808::kDistortion, 0.7f);
    p.setParameterValue(z808::kResonance, 0.6f);
    p.setParameterValue(z808::kLfoAmt, 0.5f);
    p.setParameterValue(z808::kSideDepth, 0.6f);
    p.setParameterValue(z808::kDecay, 1.0f);
}

void renderSeconds(benchmark::State& state, Load load)
{
    Host h(kRate, kBlock);
    std::vector<MidiEvent> notes;
    if (load == Load::OneVoice) {
        h.plugin().setParameterValue(z808::kDecay, 1.0f);
        notes = {noteOn(0, 36)};
    } else if (load != Load::Idle) {
        if (load == Load::FourVoicesAllEffects)
            setAllEffects(h);
        else
            h.plugin().setParameterValue(z808::kDecay, 1.0f);
        notes = {noteOn(0, 36), noteOn(0, 40), noteOn(0, 43), noteOn(0, 48)};
    }
    std::vector<float> l(kBlock), r(kBlock);
    float* outs[2] = {l.data(), r.data()};
    const uint32_t blocks = static_cast<uint32_t>(kRate) * kSeconds / kBlock;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t b = 0; b < blocks; ++b) {
            // Retrigger each second so voices keep sounding.
            const bool trigger = (b * kBlock) % static_cast<uint32_t>(kRate) < kBlock;
            if (trigger && !notes.empty())
                h.plugin().run(nullptr, outs, kBlock, notes.data(), static_cast<uint32_t>(notes.size()));
            else
                h.plugin().run(nullptr, outs, kBlock, nullptr, 0);
            benchmark::DoNotOptimize(l.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / seconds;
}

void BM_Idle(benchmark::State& s) { renderSeconds(s, Load::Idle); }
void BM_OneVoice(benchmark::State& s) { renderSeconds(s, Load::OneVoice); }
void BM_FourVoices(benchmark::State& s) { renderSeconds(s, Load::FourVoices); }
void BM_FourVoicesAllEffects(benchmark::State& s) { renderSeconds(s, Load::FourVoicesAllEffects); }

void BM_ReferenceShape(benchmark::State& state)
{
    float params[z808::kParamCount];
    for (uint32_t i = 0; i < z808::kParamCount; ++i)
        params[i] = z808::kParams[i].defaultValue;
    float out[z808::kReferenceShapeLength];
    for (auto _ : state) {
        z808::renderReferenceShape(params, kRate, out);
        benchmark::DoNotOptimize(out);
    }
}

} // namespace

BENCHMARK(BM_Idle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourVoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourVoicesAllEffects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceShape)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
