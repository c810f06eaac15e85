#pragma once
// DPF glue around Engine808: identity, parameter table, programs and states.
#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "DistrhoPlugin.hpp"
#include "engine/Engine808.hpp"

START_NAMESPACE_DISTRHO

class Plugin808 : public Plugin {
public:
    Plugin808();

    // Telemetry for the editor, which may hold a null engine before it is connected.
    static const float* scopeBuffer(const Plugin808* engine);
    static int32_t scopeCount(const Plugin808* engine);
    static float transientMeter(const Plugin808* engine);
    // The host's tempo in BPM while the pump follows it, else 0.
    static double hostTempo(const Plugin808* engine);
    // The pointer stays valid until the next call.
    static const char* stateValue(Plugin808* engine, const char* key);
    // MIDI learn: the next control change (other than 64, 120 and 123) moves parameter
    // `param` from then on; -1 stops waiting. The mapping lands in the "midilearn" state.
    static void learn(Plugin808* engine, int param);
    static int learning(const Plugin808* engine);
    // The controller that moves a parameter, or -1.
    static int learnedController(const Plugin808* engine, int param);

    // Controllers that keep their own meaning and are never learned.
    static bool learnable(int controller) { return controller >= 0 && controller < 128 && controller != 64
                                                   && controller != 120 && controller != 123; }

    const z808::Engine808& core() const { return engine; }
    z808::Engine808& core() { return engine; }

protected:
    const char* getLabel() const override { return "zundra808"; }
    const char* getDescription() const override { return "Saturated, distorted 808 bass synthesizer."; }
    const char* getMaker() const override { return "Telvoran"; }
    const char* getHomePage() const override { return DISTRHO_PLUGIN_URI; }
    const char* getLicense() const override { return "Proprietary"; }
    uint32_t getVersion() const override
    {
        return d_version(Z808_VERSION_MAJOR, Z808_VERSION_MINOR, Z808_VERSION_MICRO);
    }
    int64_t getUniqueId() const override { return d_cconst('Z', 'n', 'D', '8'); }

    void initParameter(uint32_t index, Parameter& parameter) override;
    void initProgramName(uint32_t index, String& programName) override;
    void initState(uint32_t index, State& state) override;

    float getParameterValue(uint32_t index) const override;
    void setParameterValue(uint32_t index, float value) override;
    void loadProgram(uint32_t index) override;
    String getState(const char* key) const override;
    void setState(const char* key, const char* value) override;

    void activate() override;
    void deactivate() override;
    void run(const float**, float** outputs, uint32_t frames, const MidiEvent* midiEvents,
             uint32_t midiEventCount) override;
    void sampleRateChanged(double newSampleRate) override;

private:
    // Main-thread side of the state map; folds in a program load and a learned
    // controller from the audio thread.
    void applyPendingPreset() const;
    // "74:cutoff 71:resonance": controller and parameter symbol, by controller.
    std::string learnText() const;
    void parseLearn(const char* text);
    // Control changes of a block: learning, and moving the learned parameters, which
    // the host is told of.
    void applyControllers(const MidiEvent* events, uint32_t count);

    mutable std::mutex stateLock;
    mutable std::map<std::string, std::string> stateMap;
    std::string scratch;
    // Program loaded on the audio thread, waiting to become the "preset" state (-1: none).
    mutable std::atomic<int> pendingPreset{-1};
    // The "hostsync" state as the audio thread reads it.
    std::atomic<bool> hostSync{true};
    // Learned controllers: the parameter each moves, or -1.
    std::atomic<int> controllerParam[128];
    std::atomic<int> waitingParam{-1};
    mutable std::atomic<bool> learnChanged{false};
    z808::Engine808 engine;

    DISTRHO_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Plugin808)
};

END_NAMESPACE_DISTRHO
