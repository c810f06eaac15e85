#include "plugin/Plugin808.hpp"

#include <cstdlib>
#include <cstring>

#include "engine/DenormalGuard.hpp"
#include "presets/FactoryBank.hpp"

START_NAMESPACE_DISTRHO

namespace {

struct StateInfo {
    const char* key;
    const char* label;
    const char* defaultValue;
};

constexpr StateInfo kStates[] = {
    {"skin", "Skin", ""},
    {"preset", "Preset", ""},
    {"octave", "Octave", "0"},
    // "0" lets the pump and the LFO run on Pump Rate while the host's transport rolls.
    {"hostsync", "Host Sync", "1"},
    // "full" keeps the sub that "classic" cuts below the drive.
    {"lowend", "Low End", "classic"},
    // "high" runs the drive faster and band-limited, without folded-back tones.
    {"quality", "Quality", "standard"},
    // "1": every note at its concert pitch; "0" plays note 36 at Tune's frequency.
    {"keytrack", "Key Track", "0"},
    // The pitch bend's reach in semitones: 1, 2, 7, 12 or 24.
    {"bendrange", "Bend Range", "2"},
    // Learned MIDI controllers: "74:cutoff 71:resonance".
    {"midilearn", "MIDI Learn", ""},
};
constexpr uint32_t kStateCount = sizeof(kStates) / sizeof(kStates[0]);

// The host's transport as the engine's clock for this block: only while it rolls with a
// valid bar, beat and tick (DPF counts bars and beats from 1). Beats and tempo are in the
// signature's beat unit, as every wrapper reports them; only the position within the
// beat moves the pump, so a bar count that is off after a change of meter does no harm.
bool hostClock(const TimePosition& t, z808::HostClock& clock)
{
    const TimePosition::BarBeatTick& bbt = t.bbt;
    if (!t.playing || !bbt.valid || !(bbt.ticksPerBeat > 0.0) || !(bbt.beatsPerBar > 0.0f))
        return false;
    clock.bpm = bbt.beatsPerMinute;
    clock.beat = (static_cast<double>(bbt.bar) - 1.0) * bbt.beatsPerBar + (bbt.beat - 1.0) + bbt.tick / bbt.ticksPerBeat;
    return clock.usable();
}

// What a new instance starts on, and reports as each parameter's default: LV2 hosts set
// every control to its default when they create the plugin, and "reset" in a host
// should give the sound a new instance has.
float startValue(uint32_t index)
{
    return z808::clampParam(z808::kFactoryPresets[0].values[index]);
}

// The "bendrange" state's number; anything but plain digits is 0, which the engine
// takes as its usual range.
int bendRangeOf(const char* value)
{
    int n = 0;
    for (const char* c = value; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9' || n > 1000)
            return 0;
        n = 10 * n + (*c - '0');
    }
    return n;
}

} // namespace

Plugin808::Plugin808()
    : Plugin(z808::kParamCount, z808::kFactoryPresetCount, kStateCount),
      engine(getSampleRate())
{
    for (const StateInfo& s : kStates)
        stateMap[s.key] = s.defaultValue;
    for (std::atomic<int>& c : controllerParam)
        c.store(-1, std::memory_order_relaxed);
    // A new instance plays the first factory program; a restored session sets its own
    // values afterwards. The states keep their defaults: the editor finds the program
    // by its values.
    for (uint32_t i = 0; i < z808::kParamCount; ++i)
        engine.setParameter(i, startValue(i));
    engine.settle();
}

void Plugin808::initParameter(uint32_t index, Parameter& parameter)
{
    parameter.hints = kParameterIsAutomatable;
    parameter.ranges.min = 0.0f;
    parameter.ranges.max = 1.0f;
    if (index < z808::kParamCount) {
        parameter.name = z808::kParams[index].name;
        parameter.symbol = z808::kParams[index].symbol;
        parameter.ranges.def = startValue(index);
    } else {
        parameter.name = "Unknown";
        parameter.symbol = "unknown";
        parameter.ranges.def = 0.0f;
    }
}

void Plugin808::initProgramName(uint32_t index, String& programName)
{
    programName = index < static_cast<uint32_t>(z808::kFactoryPresetCount)
        ? z808::kFactoryPresets[index].name
        : "Preset";
}

void Plugin808::initState(uint32_t index, State& state)
{
    if (index >= kStateCount)
        return;
    state.key = kStates[index].key;
    state.defaultValue = kStates[index].defaultValue;
    state.label = kStates[index].label;
}

float Plugin808::getParameterValue(uint32_t index) const
{
    return engine.parameter(index);
}

void Plugin808::setParameterValue(uint32_t index, float value)
{
    engine.setParameter(index, value);
}

// The host may call this on the audio thread (MIDI program change), so it touches no
// map and takes no lock: the name reaches the state map on the next main-thread access.
void Plugin808::loadProgram(uint32_t index)
{
    if (index >= static_cast<uint32_t>(z808::kFactoryPresetCount))
        return;
    const z808::FactoryPreset& preset = z808::kFactoryPresets[index];
    for (uint32_t i = 0; i < z808::kParamCount; ++i)
        setParameterValue(i, z808::clampParam(preset.values[i]));
    pendingPreset.store(static_cast<int>(index), std::memory_order_release);
}

void Plugin808::applyPendingPreset() const
{
    const int p = pendingPreset.exchange(-1, std::memory_order_acq_rel);
    if (p >= 0)
        stateMap["preset"] = z808::kFactoryPresets[p].name;
    if (learnChanged.exchange(false, std::memory_order_acq_rel))
        stateMap["midilearn"] = learnText();
}

std::string Plugin808::learnText() const
{
    std::string text;
    for (int c = 0; c < 128; ++c) {
        const int p = controllerParam[c].load(std::memory_order_relaxed);
        if (p < 0 || p >= static_cast<int>(z808::kParamCount))
            continue;
        if (!text.empty())
            text += ' ';
        text += std::to_string(c) + ':' + z808::kParams[p].symbol;
    }
    return text;
}

// Pairs that do not read as a learnable controller and a known symbol are skipped.
void Plugin808::parseLearn(const char* text)
{
    int map[128];
    for (int& m : map)
        m = -1;
    const char* at = text;
    while (*at != '\0') {
        while (*at == ' ')
            ++at;
        const char* end = at;
        while (*end != '\0' && *end != ' ')
            ++end;
        const std::string pair(at, end);
        const size_t colon = pair.find(':');
        if (colon != std::string::npos && colon > 0 && colon <= 3
            && pair.find_first_not_of("0123456789") == colon) {
            const int c = std::atoi(pair.c_str());
            const int p = z808::paramIndexForSymbol(pair.c_str() + colon + 1);
            if (learnable(c) && p >= 0) {
                for (int& m : map)
                    m = m == p ? -1 : m;
                map[c] = p;
            }
        }
        at = end;
    }
    for (int c = 0; c < 128; ++c)
        controllerParam[c].store(map[c], std::memory_order_relaxed);
}

void Plugin808::learn(Plugin808* p, int param)
{
    if (p != nullptr)
        p->waitingParam.store(param >= 0 && param < static_cast<int>(z808::kParamCount) ? param : -1,
                              std::memory_order_relaxed);
}

int Plugin808::learning(const Plugin808* p)
{
    return p != nullptr ? p->waitingParam.load(std::memory_order_relaxed) : -1;
}

int Plugin808::learnedController(const Plugin808* p, int param)
{
    if (p == nullptr || param < 0)
        return -1;
    for (int c = 0; c < 128; ++c)
        if (p->controllerParam[c].load(std::memory_order_relaxed) == param)
            return c;
    return -1;
}

void Plugin808::applyControllers(const MidiEvent* events, uint32_t count)
{
    bool moved[z808::kParamCount] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const MidiEvent& m = events[i];
        const uint8_t* data = m.size > MidiEvent::kDataSize ? m.dataExt : m.data;
        if (m.size < 3 || data == nullptr || (data[0] & 0xF0) != 0xB0 || !learnable(data[1]))
            continue;
        int waiting = waitingParam.load(std::memory_order_relaxed);
        if (waiting >= 0 && waitingParam.compare_exchange_strong(waiting, -1, std::memory_order_relaxed)) {
            for (std::atomic<int>& c : controllerParam)
                if (c.load(std::memory_order_relaxed) == waiting)
                    c.store(-1, std::memory_order_relaxed);
            controllerParam[data[1]].store(waiting, std::memory_order_relaxed);
            learnChanged.store(true, std::memory_order_release);
        }
        const int p = controllerParam[data[1]].load(std::memory_order_relaxed);
        if (p < 0)
            continue;
        engine.setParameter(static_cast<uint32_t>(p), static_cast<float>(data[2] & 0x7F) / 127.0f);
        moved[p] = true;
    }
    for (uint32_t p = 0; p < z808::kParamCount; ++p)
        if (moved[p])
            requestParameterValueChange(p, engine.parameter(p));
}

String Plugin808::getState(const char* key) const
{
    if (key == nullptr)
        return String();
    const std::lock_guard<std::mutex> lock(stateLock);
    applyPendingPreset();
    const auto it = stateMap.find(key);
    return it != stateMap.end() ? String(it->second.c_str()) : String();
}

void Plugin808::setState(const char* key, const char* value)
{
    if (key == nullptr || value == nullptr)
        return;
    // 0xFE and 0xFF mark the fields of a saved VST3 or CLAP state and never occur in
    // UTF-8 text: such a value could not be saved, so it is refused here, the state
    // keeping what it held, rather than taken now and dropped at the next save.
    if (std::strchr(value, '\xfe') != nullptr || std::strchr(value, '\xff') != nullptr)
        return;
    const std::lock_guard<std::mutex> lock(stateLock);
    applyPendingPreset();
    stateMap[key] = value;
    if (std::strcmp(key, "hostsync") == 0)
        hostSync.store(std::strcmp(value, "0") != 0, std::memory_order_relaxed);
    else if (std::strcmp(key, "lowend") == 0)
        engine.setLowEnd(std::strcmp(value, "full") == 0 ? z808::LowEnd::Full : z808::LowEnd::Classic);
    else if (std::strcmp(key, "quality") == 0)
        engine.setQuality(std::strcmp(value, "high") == 0 ? z808::Quality::High : z808::Quality::Standard);
    else if (std::strcmp(key, "keytrack") == 0)
        engine.setKeyTrack(std::strcmp(value, "1") == 0);
    else if (std::strcmp(key, "bendrange") == 0)
        engine.setBendRange(bendRangeOf(value));
    else if (std::strcmp(key, "midilearn") == 0) {
        parseLearn(value);
        stateMap[key] = learnText();
    }
}

const float* Plugin808::scopeBuffer(const Plugin808* p)
{
    return p != nullptr ? p->engine.scopeBuffer() : nullptr;
}

int32_t Plugin808::scopeCount(const Plugin808* p)
{
    return p != nullptr ? p->engine.scopeCount() : 0;
}

float Plugin808::transientMeter(const Plugin808* p)
{
    return p != nullptr ? p->engine.transientMeter() : 0.0f;
}

double Plugin808::hostTempo(const Plugin808* p)
{
    return p != nullptr ? p->engine.hostTempo() : 0.0;
}

const char* Plugin808::stateValue(Plugin808* p, const char* key)
{
    if (p == nullptr)
        return "";
    const std::lock_guard<std::mutex> lock(p->stateLock);
    p->applyPendingPreset();
    p->scratch.clear();
    if (key != nullptr) {
        const auto it = p->stateMap.find(key);
        if (it != p->stateMap.end())
            p->scratch = it->second;
    }
    return p->scratch.c_str();
}

void Plugin808::activate()
{
    engine.reset();
}

void Plugin808::deactivate()
{
    engine.reset();
}

void Plugin808::run(const float**, float** outputs, uint32_t frames, const MidiEvent* midiEvents,
                    uint32_t midiEventCount)
{
    const z808::DenormalGuard denormals;
    applyControllers(midiEvents, midiEventCount);
    z808::NoteEvent events[z808::kMaxEventsPerBlock];
    uint32_t count = 0;
    for (uint32_t i = 0; i < midiEventCount && count < z808::kMaxEventsPerBlock; ++i) {
        const MidiEvent& m = midiEvents[i];
        const uint8_t* data = m.size > MidiEvent::kDataSize ? m.dataExt : m.data;
        z808::NoteEvent& e = events[count++];
        e.frame = m.frame;
        e.size = static_cast<uint8_t>(m.size & 0xFF);
        e.status = e.size > 0 && data != nullptr ? data[0] : 0;
        e.data1 = e.size > 1 && data != nullptr ? data[1] : 0;
        e.data2 = e.size > 2 && data != nullptr ? data[2] : 0;
    }
    z808::HostClock clock;
    const bool synced = hostSync.load(std::memory_order_relaxed) && hostClock(getTimePosition(), clock);
    engine.process(outputs[0], outputs[1], frames, events, count, synced ? &clock : nullptr);
}

void Plugin808::sampleRateChanged(double newSampleRate)
{
    engine.setSampleRate(newSampleRate);
}

Plugin* createPlugin()
{
    return new Plugin808();
}

END_NAMESPACE_DISTRHO
