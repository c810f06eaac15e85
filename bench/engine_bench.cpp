// Engine throughput through DPF's exporter, printed as times faster than real time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/Params.hpp"
#include "engine/ReferenceShape.hpp"
#include "engine/VectorMath.hpp"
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
        // Start each pass from silence; Decay 1 keeps the notes sounding for all 10 s.
        h.plugin().deactivate();
        h.plugin().activate();
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t b = 0; b < blocks; ++b) {
            if (b == 0 && !notes.empty())
                h.plugin().run(nullptr, outs, kBlock, notes.data(), static_cast<uint32_t>(notes.size()));
            else
                h.plugin().run(nullptr, outs, kBlock, nullptr, 0);
            benchmark::DoNotOptimize(l.data());
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["times_faster_than_real_time"] = kSeconds * static_cast<double>(state.iterations()) / seconds;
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

BENCHMARK(BM_Idle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneVoice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourVoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourVoicesAllEffects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceShape)->Unit(benchmark::kMillisecond);

// Largest output difference between the vectorised library calls and the C library's
// scalar ones, four voices for 2 s.
double largestDifferenceFromScalarMath(bool allEffects, bool crush)
{
    auto render = [&](bool scalar) {
        z808::vm::scalarReference().store(scalar);
        Host h(kRate, kBlock);
        if (allEffects)
            setAllEffects(h);
        if (!crush)
            h.plugin().setParameterValue(z808::kCrush, 0.0f);
        h.render(static_cast<uint32_t>(kRate) * 2, kBlock,
                 {noteOn(0, 36), noteOn(0, 40), noteOn(0, 43), noteOn(0, 48)});
        z808::vm::scalarReference().store(false);
        std::vector<float> both = h.left;
        both.insert(both.end(), h.right.begin(), h.right.end());
        return both;
    };
    const std::vector<float> fast = render(false);
    const std::vector<float> reference = render(true);
    double largest = 0.0;
    for (size_t i = 0; i < fast.size(); ++i)
        largest = std::max(largest, static_cast<double>(std::fabs(fast[i] - reference[i])));
    return largest;
}

} // namespace

int main(int argc, char** argv)
{
    // The crusher's quantiser turns any last-bit difference into a whole step, so it is
    // shown apart from the smooth stages.
    std::printf("largest difference from scalar library math, 4 voices for 2 s:\n"
                "  default patch: %.3g\n  every effect but crush: %.3g\n  every effect: %.3g\n",
                largestDifferenceFromScalarMath(false, false), largestDifferenceFromScalarMath(true, false),
                largestDifferenceFromScalarMath(true, true));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
