// A fixed set of renders that covers every path of the engine, written to a file and
// compared against one written earlier: speed work on the engine must leave the sound
// bit for bit as it was. Every factory program plays a note, then a longer sequence
// steals voices, bends, changes program and moves every knob on the way, at three
// sample rates and several block sizes, in both qualities.
//
//   engine_reference write FILE [ISA]     renders and writes
//   engine_reference compare FILE [ISA]   renders and compares; exit status 1 when any sample differs
//
// ISA (sse2, avx2, avx-512) picks the instruction set the chain renders with; the
// machine's best by default.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Isa.hpp"
#include "engine/Params.hpp"
#include "presets/FactoryBank.hpp"
#include "support/Host.hpp"
#include "support/Patches.hpp"

using namespace z808test;

namespace {

struct Case {
    std::string name;
    std::vector<float> samples;  // left then right
};

// A timed parameter change, program load or quality change, between blocks.
struct Change {
    uint32_t frame;
    int param;      // -1: load program `value`; kQuality: quality high (1) or standard (0)
    float value;
};

constexpr int kQuality = -2;

void apply(Host& h, const Change& c)
{
    if (c.param == kQuality)
        h.plugin().setState("quality", c.value != 0.0f ? "high" : "standard");
    else if (c.param < 0)
        h.plugin().loadProgram(static_cast<uint32_t>(c.value));
    else
        h.plugin().setParameterValue(static_cast<uint32_t>(c.param), c.value);
}

// The same renders again at the high quality: the set's changes, after the quality.
std::vector<Change> atHigh(std::vector<Change> changes)
{
    changes.insert(changes.begin(), Change{0, kQuality, 1.0f});
    return changes;
}

std::vector<float> play(double rate, uint32_t blockSize, uint32_t frames, const Patch& patch,
                        std::vector<MidiEvent> events, std::vector<Change> changes, int program = -1)
{
    Host h(rate, blockSize);
    if (program >= 0)
        h.plugin().loadProgram(static_cast<uint32_t>(program));
    else
        for (uint32_t i = 0; i < z808::kParamCount; ++i)
            h.plugin().setParameterValue(i, patch[i]);
    std::vector<float> left(frames), right(frames);
    size_t nextEvent = 0, nextChange = 0;
    for (uint32_t at = 0; at < frames; at += blockSize) {
        const uint32_t n = std::min(blockSize, frames - at);
        while (nextChange < changes.size() && changes[nextChange].frame < at + n)
            apply(h, changes[nextChange++]);
        std::vector<MidiEvent> block;
        while (nextEvent < events.size() && events[nextEvent].frame < at + n) {
            MidiEvent e = events[nextEvent++];
            e.frame -= at;
            block.push_back(e);
        }
        float* outs[2] = {left.data() + at, right.data() + at};
        h.plugin().run(nullptr, outs, n, block.data(), static_cast<uint32_t>(block.size()));
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

MidiEvent bend(uint32_t frame, uint8_t lsb, uint8_t msb)
{
    return midi(frame, 0xE0, lsb, msb);
}

// Six notes in quick succession (two steals), bends, releases, a retrigger of a held
// note, and a burst of notes near the end that lets voices fall silent one by one.
std::vector<MidiEvent> sequence(double rate)
{
    auto at = [rate](double seconds) { return static_cast<uint32_t>(seconds * rate); };
    return {
        noteOn(at(0.0), 36, 127),  noteOn(at(0.01), 43, 90),  noteOn(at(0.02), 48, 100),
        noteOn(at(0.03), 31, 60),  noteOn(at(0.2), 55, 127),  noteOn(at(0.25), 24, 110),
        bend(at(0.3), 0x00, 0x60), noteOff(at(0.35), 43),     bend(at(0.5), 0x7F, 0x7F),
        noteOff(at(0.6), 36),      noteOn(at(0.7), 36, 80),   bend(at(0.9), 0x00, 0x00),
        noteOff(at(1.0), 55),      bend(at(1.1), 0x00, 0x40), noteOn(at(1.3), 60, 127),
        noteOff(at(1.3), 60),      noteOn(at(1.5), 40, 100),  noteOff(at(1.6), 24),
        noteOff(at(1.7), 31),      noteOff(at(1.8), 48),      noteOff(at(2.2), 40),
        noteOn(at(2.6), 36, 127),  noteOn(at(2.6), 39, 127),  noteOff(at(2.7), 36),
        noteOff(at(2.75), 39),
    };
}

// Every knob moves while notes sound, sidechain profiles are walked through, and a
// program change lands in the middle.
std::vector<Change> knobMoves(double rate)
{
    auto at = [rate](double seconds) { return static_cast<uint32_t>(seconds * rate); };
    return {
        {at(0.1), z808::kCutoff, 0.2f},     {at(0.15), z808::kResonance, 1.0f}, {at(0.2), z808::kLfoAmt, 1.0f},
        {at(0.25), z808::kSideMode, 0.6f},  {at(0.3), z808::kCrush, 0.9f},      {at(0.35), z808::kFold, 0.8f},
        {at(0.4), z808::kFuzz, 0.9f},       {at(0.45), z808::kWidth, 1.0f},     {at(0.5), z808::kPunch, 1.0f},
        {at(0.55), z808::kSideDepth, 1.0f}, {at(0.6), z808::kSideMode, 1.0f},   {at(0.65), z808::kTune, 0.9f},
        {at(0.7), z808::kPitch, 1.0f},      {at(0.75), z808::kDistortion, 0.0f}, {at(0.8), z808::kSideRate, 1.0f},
        {at(0.85), z808::kSideRec, 0.0f},   {at(0.9), -1, 26.0f},               {at(1.2), z808::kWidth, 0.0f},
        {at(1.25), z808::kCrush, 0.0f},     {at(1.3), z808::kSideDepth, 0.0f},  {at(1.35), z808::kFold, 0.0f},
        {at(1.4), z808::kFuzz, 0.0f},       {at(1.45), z808::kPunch, 0.0f},     {at(1.5), z808::kSideMode, 0.2f},
        {at(1.55), z808::kSideDepth, 0.8f}, {at(1.6), z808::kLfoAmt, 0.0f},     {at(1.65), z808::kResonance, 0.3f},
        {at(1.7), z808::kSub, 1.0f},        {at(1.75), z808::kClick, 1.0f},     {at(1.8), z808::kDecay, 0.0f},
        {at(1.9), z808::kOutput, 1.0f},     {at(2.0), z808::kBoost, 1.0f},      {at(2.1), z808::kDrive, 1.0f},
        {at(2.3), z808::kSideMode, 0.4f},   {at(2.5), z808::kWidth, 0.3f},
    };
}

std::vector<Case> renderAll()
{
    std::vector<Case> cases;
    for (int p = 0; p < z808::kFactoryPresetCount; ++p) {
        const uint32_t frames = 48000;
        cases.push_back({std::string("program ") + z808::kFactoryPresets[p].name,
                         play(48000.0, 256, frames, defaults(), {noteOn(0, 36, 127), noteOn(12000, 43, 100),
                                                                  noteOff(24000, 36), bend(30000, 0, 0x50)},
                              {}, p)});
    }
    struct Setting {
        double rate;
        uint32_t block;
    };
    for (const Setting s : {Setting{48000.0, 256}, Setting{48000.0, 1}, Setting{48000.0, 1000},
                            Setting{44100.0, 64}, Setting{96000.0, 4096}}) {
        const uint32_t frames = static_cast<uint32_t>(3.0 * s.rate);
        char name[96];
        std::snprintf(name, sizeof(name), "sequence, every effect, %.0f Hz, blocks of %u", s.rate, s.block);
        cases.push_back({name, play(s.rate, s.block, frames, everyEffectOn(), sequence(s.rate), knobMoves(s.rate))});
        std::snprintf(name, sizeof(name), "sequence, defaults, %.0f Hz, blocks of %u", s.rate, s.block);
        cases.push_back({name, play(s.rate, s.block, frames, defaults(), sequence(s.rate), {})});
    }
    // The high quality after the rest, so that an earlier file still compares the renders
    // it holds; and a quality switched back and forth under sound.
    for (const Setting s : {Setting{48000.0, 256}, Setting{44100.0, 64}, Setting{96000.0, 4096}}) {
        const uint32_t frames = static_cast<uint32_t>(3.0 * s.rate);
        char name[96];
        std::snprintf(name, sizeof(name), "high, sequence, every effect, %.0f Hz, blocks of %u", s.rate, s.block);
        cases.push_back(
            {name, play(s.rate, s.block, frames, everyEffectOn(), sequence(s.rate), atHigh(knobMoves(s.rate)))});
        std::snprintf(name, sizeof(name), "high, sequence, defaults, %.0f Hz, blocks of %u", s.rate, s.block);
        cases.push_back({name, play(s.rate, s.block, frames, defaults(), sequence(s.rate), atHigh({}))});
    }
    auto at = [](double seconds) { return static_cast<uint32_t>(seconds * 48000.0); };
    cases.push_back({"quality switched under sound, every effect, 48000 Hz, blocks of 256",
                     play(48000.0, 256, 144000, everyEffectOn(), sequence(48000.0),
                          {{at(0.1), kQuality, 1.0f}, {at(0.62), kQuality, 0.0f}, {at(1.4), kQuality, 1.0f},
                           {at(2.65), kQuality, 0.0f}})});
    return cases;
}

bool write(const char* path, const std::vector<Case>& cases)
{
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return false;
    for (const Case& c : cases) {
        const uint32_t n = static_cast<uint32_t>(c.samples.size());
        std::fwrite(&n, sizeof(n), 1, f);
        std::fwrite(c.samples.data(), sizeof(float), n, f);
    }
    return std::fclose(f) == 0;
}

int compare(const char* path, const std::vector<Case>& cases)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 2;
    }
    int differing = 0;
    double worst = 0.0;
    for (const Case& c : cases) {
        uint32_t n = 0;
        std::vector<float> old;
        if (std::fread(&n, sizeof(n), 1, f) == 1) {
            old.resize(n);
            old.resize(std::fread(old.data(), sizeof(float), n, f));
        }
        if (old.size() != c.samples.size()) {
            std::printf("%-60s length %zu, was %zu\n", c.name.c_str(), c.samples.size(), old.size());
            ++differing;
            continue;
        }
        size_t changed = 0;
        double largest = 0.0;
        for (size_t i = 0; i < old.size(); ++i) {
            if (std::memcmp(&old[i], &c.samples[i], sizeof(float)) != 0) {
                ++changed;
                largest = std::max(largest, std::fabs(static_cast<double>(old[i]) - c.samples[i]));
            }
        }
        if (changed != 0) {
            std::printf("%-60s %zu samples differ, by up to %.3g\n", c.name.c_str(), changed, largest);
            ++differing;
            worst = std::max(worst, largest);
        }
    }
    std::fclose(f);
    if (differing == 0)
        std::printf("all %zu renders bit-identical\n", cases.size());
    else
        std::printf("%d of %zu renders differ, by up to %.3g\n", differing, cases.size(), worst);
    return differing == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || argc > 4 || (std::strcmp(argv[1], "write") != 0 && std::strcmp(argv[1], "compare") != 0)) {
        std::fprintf(stderr, "usage: engine_reference write|compare FILE [sse2|avx2|avx-512]\n");
        return 2;
    }
    if (argc == 4) {
        z808::Isa isa;
        if (!z808::isaFromName(argv[3], isa)) {
            std::fprintf(stderr, "unknown instruction set %s\n", argv[3]);
            return 2;
        }
        if (!z808::useIsa(isa)) {
            std::fprintf(stderr, "this machine has no %s\n", z808::isaName(isa));
            return 2;
        }
    }
    std::printf("rendering with %s\n", z808::isaName(z808::chainIsa()));
    const std::vector<Case> cases = renderAll();
    if (std::strcmp(argv[1], "write") == 0) {
        if (!write(argv[2], cases)) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 2;
        }
        std::printf("wrote %zu renders to %s\n", cases.size(), argv[2]);
        return 0;
    }
    return compare(argv[2], cases);
}
