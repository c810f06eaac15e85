#pragma once
// A stand-in for the few Google Benchmark calls the engine benchmark makes, for builds
// that have no such library (Debian has no Windows build of it). Each benchmark runs a
// fixed number of passes and prints its name, the mean time per pass and its counters.
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchmark {

enum TimeUnit { kMillisecond };

class State {
public:
    explicit State(int passes) : passes(passes) {}
    struct Iterator {
        int left;
        bool operator!=(const Iterator& o) const { return left != o.left; }
        void operator++() { --left; }
        int operator*() const { return left; }
    };
    Iterator begin() { return {passes}; }
    Iterator end() { return {0}; }
    std::map<std::string, double> counters;
    const int passes;
};

template <class T>
inline void DoNotOptimize(T const& value)
{
    asm volatile("" : : "r,m"(value) : "memory");
}

struct Registered {
    std::string name;
    std::function<void(State&)> fn;
    Registered* Unit(TimeUnit) { return this; }
};

inline std::vector<Registered*>& registry()
{
    static std::vector<Registered*> all;
    return all;
}

inline Registered* Register(const char* name, void (*fn)(State&))
{
    registry().push_back(new Registered{name, fn});
    return registry().back();
}

inline std::string& filter()
{
    static std::string f;
    return f;
}

inline void Initialize(int* argc, char** argv)
{
    for (int i = 1; i < *argc; ++i)
        if (std::string(argv[i]).rfind("--benchmark_filter=", 0) == 0)
            filter() = argv[i] + 19;
}

inline bool ReportUnrecognizedArguments(int, char**) { return false; }

inline void RunSpecifiedBenchmarks()
{
    for (Registered* r : registry()) {
        if (!filter().empty() && r->name.find(filter()) == std::string::npos)
            continue;
        State s(12);
        const auto t0 = std::chrono::steady_clock::now();
        r->fn(s);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-32s %10.1f ms", r->name.c_str(), ms / s.passes);
        for (const auto& c : s.counters)
            std::printf("  %s=%.1f", c.first.c_str(), c.second);
        std::printf("\n");
        std::fflush(stdout);
    }
}

inline void Shutdown() {}

} // namespace benchmark

#define Z808_BENCH_CAT2(a, b) a##b
#define Z808_BENCH_CAT(a, b) Z808_BENCH_CAT2(a, b)
#define BENCHMARK(fn) \
    static ::benchmark::Registered* Z808_BENCH_CAT(z808_bench_, __LINE__) = ::benchmark::Register(#fn, fn)
