#pragma once
// Offline rendering through DPF's plugin exporter around Plugin808, the same object
// every host wrapper drives, so a render is the engine's own output sample for sample.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Params.hpp"
#include "tools/render/MidiFile.hpp"

namespace z808render {

struct EngineSettings {
    double sampleRate = 48000.0;
    uint32_t blockSize = 256;
    // The instance's "lowend" state: "classic" or "full".
    std::string lowEnd = "classic";
    // The instance's "quality" state: "standard" or "high".
    std::string quality = "standard";
    // The instance's "keytrack" state: every note at its concert pitch.
    bool keyTrack = false;
};

// The sound a render starts from: a factory program, loaded as a host loads it, or a
// set of values such as a user preset.
struct Patch {
    std::string name;
    int program = -1;  // 0..62, or -1 to use `values`
    std::array<float, z808::kParamCount> values{};
};

Patch factoryPatch(int program);

struct ParamOverride {
    uint32_t index;
    float value;
};

// A MIDI message at an absolute frame of the render.
struct TimedMessage {
    uint64_t frame = 0;
    uint8_t size = 0;
    uint8_t data[3] = {0, 0, 0};
};

struct Timeline {
    std::vector<TimedMessage> messages;  // in frame order
    uint64_t frames = 0;                 // length of the render
    // The song's beat grid, handed to the engine as a host's rolling transport from
    // frame 0 on; empty, the engine keeps its own clock.
    std::vector<GridPoint> grid;
};

// Renders longer than this are refused.
inline constexpr double kMaxRenderSeconds = 3600.0;

// Note-on (channel 1) at frame 0, note-off after `lengthSeconds`, then `tailSeconds`
// more, all rounded to the nearest frame.
Timeline oneShotTimeline(uint8_t note, uint8_t velocity, double lengthSeconds, double tailSeconds,
                         double sampleRate);

// Every channel message of the song at its nearest frame; the render runs to the
// song's end plus `tailSeconds`. The song's beat grid comes along unless `freeClock`.
Timeline songTimeline(const MidiSong& song, double tailSeconds, double sampleRate, bool freeClock = false);

// Frames settled before the timeline starts: the engine glides every parameter change
// (about 0.2% of the way per oversampled step), and 24576 steps take any jump below
// double precision.
inline constexpr uint32_t kSettleFrames = 12288;

// Receives each rendered block; returns false to stop the render.
using BlockSink = std::function<bool(const float* left, const float* right, uint32_t frames)>;

// Builds a fresh engine at the settings' rate, applies the patch and then the
// overrides, runs kSettleFrames of silence so the parameters reach their values,
// resets the engine (voices, filters, ducker clock) and renders the timeline in blocks
// of the settings' size, each with the grid's time position when there is one. A program change (status 0xC0, two bytes, program below 63)
// loads that factory program before the block that carries it, as the standalone's
// host does; every message also reaches the engine as it came, up to 512 per block.
// Returns false when the sink stopped it.
bool renderTimeline(const Patch& patch, const std::vector<ParamOverride>& overrides,
                    const Timeline& timeline, const EngineSettings& settings, const BlockSink& sink);

} // namespace z808render
