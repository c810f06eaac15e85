// zundra808-render's speed: a 4-voice MIDI file against real time, and the export of
// every factory preset as a one-shot. Both run the tool's own entry point, files and all.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tools/SmfBuilder.hpp"
#include "tools/render/Cli.hpp"
#include "tools/render/MidiFile.hpp"
#include "tools/render/Render.hpp"

namespace {

constexpr int kRuns = 5;
constexpr int kBars = 30;  // at 120 BPM, 60 s

// Four-note chords, one per bar, each held for the whole bar, so four voices sound
// throughout.
std::vector<uint8_t> fourVoiceSong()
{
    static constexpr uint8_t kChords[4][4] = {{36, 43, 48, 51}, {34, 41, 46, 50}, {32, 39, 44, 48}, {31, 38, 43, 47}};
    smf::Track t;
    t.tempo(0, 500000);
    for (int bar = 0; bar < kBars; ++bar) {
        const uint8_t* chord = kChords[bar % 4];
        for (int i = 0; i < 4; ++i)
            t.at(0, {0x90, chord[i], 100});
        for (int i = 0; i < 4; ++i)
            t.at(i == 0 ? 4 * 480 : 0, {0x80, chord[i], 0});
    }
    t.end(0);
    return smf::file(0, 480, {t});
}

struct Timing {
    double wall = 1e30;  // seconds on the clock
    double cpu = 1e30;   // seconds of this process's processor time, less hurt by a busy machine
};

double cpuNow()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// Best of a few runs.
Timing timeOf(const std::function<void()>& f)
{
    Timing best;
    for (int i = 0; i < kRuns; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = cpuNow();
        f();
        best.cpu = std::min(best.cpu, cpuNow() - cpuStart);
        best.wall = std::min(best.wall, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

int runTool(std::vector<std::string> args)
{
    std::vector<const char*> argv = {"zundra808-render"};
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return z808render::runRenderTool(static_cast<int>(argv.size()), argv.data());
}

} // namespace

int main()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "z808-render-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("render_bench: temporary folder");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const std::string song = (dir / "four-voices.mid").string();
    if (!smf::write(song, fourVoiceSong())) {
        std::fprintf(stderr, "render_bench: cannot write %s\n", song.c_str());
        return 1;
    }
    // Decay at its top keeps every note at full level for the whole bar.
    const std::vector<std::string> midiArgs = {"--midi", song, "--param", "decay=1", "--tail", "0",
                                               "--out", (dir / "four-voices.wav").string()};
    const double songSeconds = kBars * 2.0;
    int failures = 0;

    // The engine alone, no file: the render loop with a sink that keeps nothing.
    z808render::MidiSong parsed;
    std::string error;
    if (!z808render::readMidiFile(song, parsed, error)) {
        std::fprintf(stderr, "render_bench: %s\n", error.c_str());
        return 1;
    }
    const z808render::Timeline timeline = z808render::songTimeline(parsed, 0.0, 48000.0);
    const Timing engineOnly = timeOf([&] {
        z808render::renderTimeline(z808render::factoryPatch(0), {{z808::kDecay, 1.0f}}, timeline, {},
                                   [](const float*, const float*, uint32_t) { return true; });
    });
    const Timing withFile = timeOf([&] { failures += runTool(midiArgs) != 0; });
    std::printf("4-voice MIDI file, %.0f s at 48 kHz in 256-frame blocks (times faster than real time):\n",
                songSeconds);
    std::printf("  render loop alone    %6.3f s  %5.0fx   (processor time %6.3f s  %5.0fx)\n", engineOnly.wall,
                songSeconds / engineOnly.wall, engineOnly.cpu, songSeconds / engineOnly.cpu);
    std::printf("  tool, to a WAV file  %6.3f s  %5.0fx   (processor time %6.3f s  %5.0fx)\n", withFile.wall,
                songSeconds / withFile.wall, withFile.cpu, songSeconds / withFile.cpu);

    const Timing exportAll = timeOf([&] {
        failures += runTool({"--all-presets", (dir / "presets").string(), "--note", "C2"}) != 0;
    });
    std::printf("All 63 factory one-shots (C2, 1 s held + 1 s tail, float WAV): %.3f s  (processor time %.3f s)\n",
                exportAll.wall, exportAll.cpu);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (failures != 0) {
        std::fprintf(stderr, "render_bench: %d runs of the tool failed\n", failures);
        return 1;
    }
    return 0;
}
