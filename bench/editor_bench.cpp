// The editor's per-frame costs outside drawing: the renders a parameter change
// triggers (reference shape, duck curve) and the scope's analysis of one capture.
#include <benchmark/benchmark.h>

#include <cmath>

#include "editor/model/Scope.hpp"
#include "engine/Params.hpp"
#include "engine/ReferenceShape.hpp"

namespace {

// Times the shape render, the duck curve and the scope update alone and then back to back, so the
// combined figure can be set against its parts. All four loops read one constant input set, built
// on first use, and write to buffers or a scope of their own. The macros at the end register the
// functions before main starts.
constexpr double kRate = 48000.0;

struct Inputs {
    float params[z808::kParamCount];
    float capture[z808::ui::kScopeCapacity];

    Inputs()
    {
        for (uint32_t i = 0; i < z808::kParamCount; ++i)
            params[i] = z808::kParams[i].defaultValue;
        // Has to follow the loop, which would otherwise put the default back.
        params[z808::kSideDepth] = 0.6f;
        // A steady sine peaking at 0.7: 0.0072 rad per sample x 48000 / 2 pi is about 55 Hz, one
        // cycle every 873 samples.
        for (int i = 0; i < z808::ui::kScopeCapacity; ++i)
            capture[i] = 0.7f * static_cast<float>(std::sin(0.0072 * i));
    }
};

const Inputs& inputs()
{
    static const Inputs in;
    return in;
}

void BM_ReferenceShape(benchmark::State& state)
{
    float out[z808::kReferenceShapeLength];
    for (auto _ : state) {
        z808::renderReferenceShape(inputs().params, kRate, out);
        // Makes the compiler treat the array as read, so the render can't be dropped as dead code.
        benchmark::DoNotOptimize(out);
    }
}

void BM_DuckCurve(benchmark::State& state)
{
    float out[z808::kDuckCurveLength];
    for (auto _ : state) {
        z808::computeDuckCurve(inputs().params, kRate, out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_ScopeUpdate(benchmark::State& state)
{
    // Static, so the scope's state carries over between passes and repeated calls of this
    // function.
    static z808::ui::ScopeModel scope;
    for (auto _ : state) {
        scope.update(inputs().capture, z808::ui::kScopeCapacity);
        benchmark::DoNotOptimize(scope.traceY());
    }
}

// A frame after a knob moved: both renders and the scope's analysis.
void BM_FrameAfterParameterChange(benchmark::State& state)
{
    static z808::ui::ScopeModel scope;
    float shape[z808::kReferenceShapeLength];
    float duck[z808::kDuckCurveLength];
    for (auto _ : state) {
        z808::renderReferenceShape(inputs().params, kRate, shape);
        z808::computeDuckCurve(inputs().params, kRate, duck);
        scope.update(inputs().capture, z808::ui::kScopeCapacity);
        // Each result gets its own sink, as an unused one could be optimised away and its cost
        // lost from the sum.
        benchmark::DoNotOptimize(shape);
        benchmark::DoNotOptimize(duck);
        benchmark::DoNotOptimize(scope.traceY());
    }
}

} // namespace

BENCHMARK(BM_ReferenceShape)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DuckCurve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScopeUpdate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAfterParameterChange)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
