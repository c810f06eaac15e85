/*
 * Drives the plugin from tests through DPF's PluginExporter: MIDI events built here go into a run,
 * and the audio comes out in the left and right buffers, which the frequency estimate can then
 * measure. A Host sets DPF's global buffer size and sample rate before it creates the exporter,
 * since the plugin picks them up while being constructed. The free functions near the end bypass
 * the exporter and call the plugin's protected callbacks directly.
 */
#include "support/Host.hpp"

#include "plugin/Plugin808.hpp"

namespace z808test {

MidiEvent midi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2)
{
    // Zeroes the fields not set below as well.
    MidiEvent e{};
    e.frame = frame;
    e.size = 3;
    e.data[0] = status;
    e.data[1] = d1;
    e.data[2] = d2;
    return e;
}

MidiEvent midi2(uint32_t frame, uint8_t status, uint8_t d1)
{
    MidiEvent e = midi(frame, status, d1, 0);
    e.size = 2;
    return e;
}

Host::Host(double sampleRate, uint32_t bufferSize, bool activate)
{
    DISTRHO::d_nextBufferSize = bufferSize;
    DISTRHO::d_nextSampleRate = sampleRate;
    exporter = std::make_unique<DISTRHO::PluginExporter>(nullptr, nullptr, nullptr, nullptr);
    if (activate)
        exporter->activate();
}

Host::~Host()
{
    // A test may have started the host inactive or deactivated it itself, so the state is checked
    // first.
    if (exporter->isActive())
        exporter->deactivate();
}

void Host::useTableDefaults()
{
    for (uint32_t i = 0; i < z808::kParamCount; ++i)
        exporter->setParameterValue(i, z808::kParams[i].defaultValue);
    // Comes after the loop so that it acts on the new values.
    engine().core().settle();
}

DISTRHO::Plugin808& Host::engine()
{
    return *static_cast<DISTRHO::Plugin808*>(exporter->getInstancePointer());
}

void Host::run(uint32_t frames, const std::vector<MidiEvent>& events)
{
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    // Taken after both assigns, which may move the buffers.
    float* outs[2] = {left.data(), right.data()};
    exporter->run(nullptr, outs, frames, events.data(), static_cast<uint32_t>(events.size()));
}

void Host::render(uint32_t frames, uint32_t blockSize, const std::vector<MidiEvent>& events)
{
    std::vector<float> l(frames), r(frames);
    // With 1000 frames in blocks of 256, the last block has 232. blockSize must be above 0, or the
    // loop never advances. Event frames count from the start of the first block.
    for (uint32_t at = 0; at < frames; at += blockSize) {
        const uint32_t n = std::min(blockSize, frames - at);
        float* outs[2] = {l.data() + at, r.data() + at};
        if (at == 0)
            exporter->run(nullptr, outs, n, events.data(), static_cast<uint32_t>(events.size()));
        else
            exporter->run(nullptr, outs, n, nullptr, 0);
    }
    left.swap(l);
    right.swap(r);
}

namespace {

// Protected callbacks become reachable through pointers to members named in a subclass.
struct Callbacks : DISTRHO::Plugin808 {
    using Self = DISTRHO::Plugin808;
    // Naming the member through Callbacks satisfies the protected access check, while the pointer
    // still applies to a plain Plugin808; no Callbacks object is ever made.
    static void describeParameter(Self& p, uint32_t i, DISTRHO::Parameter& r) { (p.*&Callbacks::initParameter)(i, r); }
    static void describeState(Self& p, uint32_t i, DISTRHO::State& r) { (p.*&Callbacks::initState)(i, r); }
    static void programName(Self& p, uint32_t i, DISTRHO::String& r) { (p.*&Callbacks::initProgramName)(i, r); }
    static void load(Self& p, uint32_t i) { (p.*&Callbacks::loadProgram)(i); }
    static void set(Self& p, const char* k, const char* v) { (p.*&Callbacks::setState)(k, v); }
    static DISTRHO::String get(Self& p, const char* k) { return (p.*&Callbacks::getState)(k); }
    static void rate(Self& p, double r) { (p.*&Callbacks::sampleRateChanged)(r); }
};

} // namespace

void describeParameter(DISTRHO::Plugin808& p, uint32_t index, DISTRHO::Parameter& parameter)
{
    Callbacks::describeParameter(p, index, parameter);
}

void describeState(DISTRHO::Plugin808& p, uint32_t index, DISTRHO::State& state)
{
    Callbacks::describeState(p, index, state);
}

DISTRHO::String programName(DISTRHO::Plugin808& p, uint32_t index)
{
    DISTRHO::String name;
    Callbacks::programName(p, index, name);
    return name;
}

void loadProgram(DISTRHO::Plugin808& p, uint32_t index)
{
    Callbacks::load(p, index);
}

void setState(DISTRHO::Plugin808& p, const char* key, const char* value)
{
    Callbacks::set(p, key, value);
}

DISTRHO::String getState(DISTRHO::Plugin808& p, const char* key)
{
    return Callbacks::get(p, key);
}

void sampleRateChanged(DISTRHO::Plugin808& p, double sampleRate)
{
    Callbacks::rate(p, sampleRate);
}

double zeroCrossingFrequency(const std::vector<float>& x, size_t begin, size_t end, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        // Strictly below zero, then zero or above: a sample of exactly 0 is counted once.
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            // Places the crossing between two samples on a straight line: -0.25 followed by 0.75
            // gives (i - 1) + 0.25.
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            // The first crossing only marks the start, so crossings counts whole periods. Eleven
            // crossings 100 samples apart at 48000 Hz give 10 * 48000 / 1000 = 480 Hz.
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    // Fewer than two upward crossings span no period, and the division below would be by zero.
    if (crossings == 0)
        return 0.0;
    return crossings * sampleRate / (last - first);
}

} // namespace z808test
