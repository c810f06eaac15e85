/*
 * Turns one note or a parsed MIDI song into messages stamped with frames, then plays them through
 * a plugin instance and hands each stereo block to a callback. The timeline builders turn seconds
 * into frames with one rounding rule, and renderTimeline walks the result once, so messages must
 * stay in frame order. Each render builds its own plugin, but rate and block size reach it through
 * DPF globals, so two renders must not set them at the same time.
 */
#include "tools/render/Render.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "presets/FactoryBank.hpp"
#include "src/DistrhoPluginInternal.hpp"
#include "tools/render/MidiFile.hpp"

namespace z808render {

namespace {

uint64_t toFrames(double seconds, double sampleRate)
{
    // Rounds to the nearest frame: truncating would put a product such as 4409.9999 a whole frame
    // early.
    return static_cast<uint64_t>(std::llround(seconds * sampleRate));
}

// The standalone's host takes at most this many events into one block.
constexpr uint32_t kHostEventsPerBlock = 512;

// A rolling transport at `seconds` into the song, as a host hands it over.
DISTRHO::TimePosition transportAt(const std::vector<GridPoint>& grid, double seconds, uint64_t frame)
{
    constexpr double kTicksPerBeat = 1920.0;
    const BeatPosition b = beatPositionAt(grid, seconds);
    DISTRHO::TimePosition t;
    t.playing = true;
    t.frame = frame;
    t.bbt.valid = true;
    // The grid counts bars and beats from 0, the transport from 1. At 1.25 s of 120 BPM in 4/4,
    // b.beat is 2.5, which gives bar 1, beat 3, tick 960.
    t.bbt.bar = static_cast<int32_t>(b.bar) + 1;
    t.bbt.beat = static_cast<int32_t>(b.beat) + 1;
    t.bbt.tick = (b.beat - std::floor(b.beat)) * kTicksPerBeat;
    t.bbt.barStartTick = b.bar * b.numerator * kTicksPerBeat;
    t.bbt.beatsPerBar = static_cast<float>(b.numerator);
    t.bbt.beatType = static_cast<float>(b.denominator);
    t.bbt.ticksPerBeat = kTicksPerBeat;
    // Counted in the meter's own beats: 120 quarters a minute in 6/8 arrive here as 240.
    t.bbt.beatsPerMinute = b.beatsPerMinute;
    return t;
}

} // namespace

Patch factoryPatch(int program)
{
    // The index is used unchecked, so it must be one that kFactoryPresets holds. As program is
    // set, renderTimeline loads by number and does not read the values copied here.
    Patch p;
    p.name = z808::kFactoryPresets[program].name;
    p.program = program;
    std::copy(std::begin(z808::kFactoryPresets[program].values),
              std::end(z808::kFactoryPresets[program].values), p.values.begin());
    return p;
}

Timeline oneShotTimeline(uint8_t note, uint8_t velocity, double lengthSeconds, double tailSeconds,
                         double sampleRate)
{
    Timeline t;
    const uint64_t release = toFrames(lengthSeconds, sampleRate);
    t.frames = release + toFrames(tailSeconds, sampleRate);
    t.messages.push_back({0, 3, {0x90, note, velocity}});
    // Like the editor's keyboard: status 0x80 with velocity 0. A release that falls on
    // the end of the render would never be handled, so it is left out.
    if (release < t.frames)
        t.messages.push_back({release, 3, {0x80, note, 0}});
    return t;
}

Timeline songTimeline(const MidiSong& song, double tailSeconds, double sampleRate, bool freeClock)
{
    Timeline t;
    // An empty grid is what makes renderTimeline send no time position.
    if (!freeClock)
        t.grid = song.grid;
    t.messages.reserve(song.messages.size());
    for (const MidiMessage& m : song.messages) {
        TimedMessage e;
        e.frame = toFrames(m.seconds, sampleRate);
        e.size = m.size;
        std::memcpy(e.data, m.data, sizeof(e.data));
        t.messages.push_back(e);
    }
    t.frames = toFrames(song.lengthSeconds, sampleRate) + toFrames(tailSeconds, sampleRate);
    return t;
}

bool renderTimeline(const Patch& patch, const std::vector<ParamOverride>& overrides,
                    const Timeline& timeline, const EngineSettings& settings, const BlockSink& sink)
{
    using DISTRHO::MidiEvent;
    // A block of 0 would keep both loops below from ever advancing.
    const uint32_t block = std::max<uint32_t>(1, settings.blockSize);

    // The exporter reads the rate and block size from these when it builds the plugin.
    DISTRHO::d_nextBufferSize = block;
    DISTRHO::d_nextSampleRate = settings.sampleRate;
    DISTRHO::PluginExporter plugin(nullptr, nullptr, nullptr, nullptr);
    plugin.setState("lowend", settings.lowEnd.c_str());
    plugin.setState("quality", settings.quality.c_str());
    plugin.setState("keytrack", settings.keyTrack ? "1" : "0");

    if (patch.program >= 0)
        plugin.loadProgram(static_cast<uint32_t>(patch.program));
    else
        for (uint32_t i = 0; i < z808::kParamCount; ++i)
            plugin.setParameterValue(i, patch.values[i]);
    // Applied after the patch so that they win over it; for a repeated index the last one stands.
    // They are not applied again after a program change in the timeline.
    for (const ParamOverride& o : overrides)
        plugin.setParameterValue(o.index, o.value);

    std::vector<float> left(block), right(block);
    float* outs[2] = {left.data(), right.data()};

    plugin.activate();
    for (uint32_t done = 0; done < kSettleFrames; done += block)
        plugin.run(nullptr, outs, std::min(block, kSettleFrames - done), nullptr, 0);
    plugin.deactivate();
    plugin.activate();

    std::vector<MidiEvent> events;
    events.reserve(kHostEventsPerBlock);
    size_t next = 0;
    const uint32_t programCount = plugin.getProgramCount();
    for (uint64_t start = 0; start < timeline.frames; start += block) {
        // The last block is cut to fit: 1000 frames in blocks of 256 end with one of 232.
        const uint32_t frames = static_cast<uint32_t>(std::min<uint64_t>(block, timeline.frames - start));
        events.clear();
        // next carries over between blocks, so each message is visited at most once. With blocks
        // of 256, a message at frame 300 waits for the second block and gets offset 44.
        for (; next < timeline.messages.size() && timeline.messages[next].frame < start + frames; ++next) {
            const TimedMessage& m = timeline.messages[next];
            // Messages past the limit are dropped, not moved to the next block, and a program
            // change among them is not loaded either.
            if (events.size() == kHostEventsPerBlock)
                continue;
            if (m.size == 2 && m.data[0] == 0xC0 && m.data[1] < programCount)
                plugin.loadProgram(m.data[1]);
            MidiEvent e{};
            e.frame = static_cast<uint32_t>(m.frame - start);
            e.size = m.size;
            std::memcpy(e.data, m.data, m.size);
            events.push_back(e);
        }
        // Taken once, at the block's first frame, so a tempo or meter change inside a block shows
        // from the next one.
        if (!timeline.grid.empty())
            plugin.setTimePosition(transportAt(timeline.grid, static_cast<double>(start) / settings.sampleRate, start));
        plugin.run(nullptr, outs, frames, events.data(), static_cast<uint32_t>(events.size()));
        // The same two buffers serve every block, so a sink must copy whatever it wants to keep.
        if (!sink(left.data(), right.data(), frames)) {
            plugin.deactivate();
            return false;
        }
    }
    plugin.deactivate();
    return true;
}

} // namespace z808render
