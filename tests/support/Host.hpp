#pragma once
// A minimal host around DPF's PluginExporter for tests.
#include <cstdint>
#include <memory>
#include <vector>

#include "src/DistrhoPluginInternal.hpp"

namespace DISTRHO {
class Plugin808;
}

namespace z808test {

using DISTRHO::MidiEvent;

MidiEvent midi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2);
MidiEvent midi2(uint32_t frame, uint8_t status, uint8_t d1);
inline MidiEvent noteOn(uint32_t frame, uint8_t note, uint8_t vel = 100) { return midi(frame, 0x90, note, vel); }
inline MidiEvent noteOff(uint32_t frame, uint8_t note) { return midi(frame, 0x80, note, 0); }

class Host {
public:
    explicit Host(double sampleRate = 48000.0, uint32_t bufferSize = 256, bool activate = true);
    ~Host();

    DISTRHO::PluginExporter& plugin() { return *exporter; }
    DISTRHO::Plugin808& engine();

    // A new instance plays the first factory program; this sets every parameter to the
    // parameter table's default instead, the patch hand-worked values are worked out for.
    void useTableDefaults();

    // Renders frames into left/right (resized), with the given events.
    void run(uint32_t frames, const std::vector<MidiEvent>& events = {});
    // Renders n frames in blocks of blockSize, events only in the first block.
    void render(uint32_t frames, uint32_t blockSize, const std::vector<MidiEvent>& events = {});

    std::vector<float> left, right;

private:
    std::unique_ptr<DISTRHO::PluginExporter> exporter;
};

// The plugin's own callbacks, reached past the exporter, which refuses what a host
// must never send (indices out of range, null keys) and wraps a rate change in a reset.
void describeParameter(DISTRHO::Plugin808& p, uint32_t index, DISTRHO::Parameter& parameter);
void describeState(DISTRHO::Plugin808& p, uint32_t index, DISTRHO::State& state);
DISTRHO::String programName(DISTRHO::Plugin808& p, uint32_t index);
void loadProgram(DISTRHO::Plugin808& p, uint32_t index);
void setState(DISTRHO::Plugin808& p, const char* key, const char* value);
DISTRHO::String getState(DISTRHO::Plugin808& p, const char* key);
void sampleRateChanged(DISTRHO::Plugin808& p, double sampleRate);

// Frequency of a steady tone estimated from its upward zero crossings.
double zeroCrossingFrequency(const std::vector<float>& x, size_t begin, size_t end, double sampleRate);

} // namespace z808test
