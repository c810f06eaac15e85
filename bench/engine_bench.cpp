// Engine throughput through DPF's exporter, printed as times faster than real time for
// the best of the passes: by the rendering thread's own processor time (what the engine
// costs, even on a busy machine) and by the wall clock (what a quiet machine gives).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "engine/Isa.hpp"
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

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor time of the best of `passes` renders of kSeconds, four voices and every effect.
double allEffectsCpuSeconds(const char* quality, int passes)
{
    Host h(kRate, kBlock);
    h.useTableDefaults();
    setAllEffects(h);
    h.plugin().setState("quality", quality);
    const std::vector<MidiEvent> notes = {noteOn(0, 36), noteOn(0, 40), noteOn(0, 43), noteOn(0, 48)};
    std::vector<float> l(kBlock), r(kBlock);
    float* outs[2] = {l.data(), r.data()};
    const uint32_t blocks = static_cast<uint32_t>(kRate * kSeconds / kBlock);
    double best = 1e30;
    for (int pass = 0; pass < passes; ++pass) {
        h.plugin().deactivate();
        h.plugin().activate();
        const double c0 = threadCpuSeconds();
        for (uint32_t b = 0; b < blocks; ++b) {
            h.plugin().run(nullptr, outs, kBlock, b == 0 ? notes.data() : nullptr, b == 0 ? 4u : 0u);
            benchmark::DoNotOptimize(l.data());
        }
        best = std::min(best, threadCpuSeconds() - c0);
    }
    return best;
}

void renderSeconds(benchmark::State& state, Load load, double rate = kRate, const char* quality = "standard")
{
    Host h(rate, kBlock);
    h.plugin().setState("quality", quality);
    // The table's defaults, the patch these figures have always been taken with, rather
    // than the first program a new instance starts on.
    h.useTableDefaults();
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
    const uint32_t blocks = static_cast<uint32_t>(rate * kSeconds / kBlock);
    // The best pass: other work on the machine only ever makes a pass slower.
    double cpu = 1e30, wall = 1e30;
    for (auto _ : state) {
        // Start each pass from silence; Decay 1 keeps the notes sounding for all 10 s.
        h.plugin().deactivate();
        h.plugin().activate();
        const double c0 = threadCpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        for (uint32_t b = 0; b < blocks; ++b) {
            if (b == 0 && !notes.empty())
                h.plugin().run(nullptr, outs, kBlock, notes.data(), static_cast<uint32_t>(notes.size()));
            else
                h.plugin().run(nullptr, outs, kBlock, nullptr, 0);
            benchmark::DoNotOptimize(l.data());
        }
        wall = std::min(wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        cpu = std::min(cpu, threadCpuSeconds() - c0);
    }
    state.counters["x_real_time_cpu"] = kSeconds / cpu;
    state.counters["x_real_time_wall"] = kSeconds / wall;
}

void BM_Idle(benchmark::State& s) { renderSeconds(s, Load::Idle); }
void BM_OneVoice(benchmark::State& s) { renderSeconds(s, Load::OneVoice); }
void BM_FourVoices(benchmark::State& s) { renderSeconds(s, Load::FourVoices); }
void BM_FourVoicesAllEffects(benchmark::State& s) { renderSeconds(s, Load::FourVoicesAllEffects); }
void BM_FourVoicesAllEffectsHigh(benchmark::State& s) { renderSeconds(s, Load::FourVoicesAllEffects, kRate, "high"); }
void BM_FourVoicesAllEffects96k(benchmark::State& s) { renderSeconds(s, Load::FourVoicesAllEffects, 96000.0); }
void BM_FourVoicesAllEffects44k1(benchmark::State& s) { renderSeconds(s, Load::FourVoicesAllEffects, 44100.0); }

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
BENCHMARK(BM_FourVoicesAllEffectsHigh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourVoicesAllEffects96k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FourVoicesAllEffects44k1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceShape)->Unit(benchmark::kMillisecond);

// Largest output difference between the vectorised library calls and the C library's
// scalar ones, four voices for 2 s.
double largestDifferenceFromScalarMath(bool allEffects, bool crush)
{
    auto render = [&](bool scalar) {
        z808::vm::scalarReference().store(scalar);
        Host h(kRate, kBlock);
        h.useTableDefaults();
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

// --isa=sse2|avx2|avx-512 renders with that instruction set instead of the best one.
bool pickIsa(int& argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--isa=", 6) != 0)
            continue;
        z808::Isa isa;
        if (!z808::isaFromName(argv[i] + 6, isa) || !z808::useIsa(isa)) {
            std::fprintf(stderr, "%s: unknown, or not on this machine\n", argv[i]);
            return false;
        }
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        --i;
    }
    return true;
}

int main(int argc, char** argv)
{
    if (!pickIsa(argc, argv))
        return 1;
    std::printf("chain built for %s\n", z808::isaName(z808::chainIsa()));
    // The crusher's quantiser turns any last-bit difference into a whole step, so it is
    // shown apart from the smooth stages.
    std::printf("largest difference from scalar library math, 4 voices for 2 s:\n"
                "  default patch: %.3g\n  every effect but crush: %.3g\n  every effect: %.3g\n",
                largestDifferenceFromScalarMath(false, false), largestDifferenceFromScalarMath(true, false),
                largestDifferenceFromScalarMath(true, true));
    // The quality "high" against "standard" by processor time, best of five passes each.
    const double standard = allEffectsCpuSeconds("standard", 5), high = allEffectsCpuSeconds("high", 5);
    std::printf("four voices, every effect, 10 s: standard %.3f s, high %.3f s of processor time: high costs "
                "%.2f times standard (goal at most 4)\n",
                standard, high, high / standard);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
