#include "support/Host.hpp"

#include "engine/Plugin808.hpp"

namespace z808test {

MidiEvent midi(uint32_t frame, uint8_t status, uint8_t d1, uint8_t d2)
{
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
    if (exporter->isActive())
        exporter->deactivate();
}

DISTRHO::Plugin808& Host::engine()
{
    return *static_cast<DISTRHO::Plugin808*>(exporter->getInstancePointer());
}

void Host::run(uint32_t frames, const std::vector<MidiEvent>& events)
{
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    float* outs[2] = {left.data(), right.data()};
    exporter->run(nullptr, outs, frames, events.data(), static_cast<uint32_t>(events.size()));
}

void Host::render(uint32_t frames, uint32_t blockSize, const std::vector<MidiEvent>& events)
{
    std::vector<float> l(frames), r(frames);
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

double zeroCrossingFrequency(const std::vector<float>& x, size_t begin, size_t end, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    if (crossings == 0)
        return 0.0;
    return crossings * sampleRate / (last - first);
}

} // namespace z808test
