#pragma once
// The sound engine without any host: parameters, smoothing, MIDI, the oversampled
// chain, decimation and the output capture. Plugin808 wraps it for DPF.
#include <atomic>
#include <cstdint>

#include "engine/Chain.hpp"
#include "engine/HostClock.hpp"
#include "engine/Params.hpp"
#include "engine/Settings.hpp"

namespace z808 {

// One entry of a block's event list, as copied from the host.
struct NoteEvent {
    uint32_t frame = 0;
    uint8_t size = 0;
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

inline constexpr uint32_t kMaxEventsPerBlock = 64;
inline constexpr int32_t kScopeSize = 4096;

class Engine808 {
public:
    explicit Engine808(double sampleRate);

    // Main thread (or any thread): lands whole at the next block.
    void setParameter(uint32_t index, float value);
    // Puts every smoothed setting at its target for the parameters as they are, so a new
    // instance's first note does not glide in from other values. Before the first block.
    void settle();
    float parameter(uint32_t index) const;

    // Ignores rates outside 1 kHz to 1.6 MHz, and NaN.
    void setSampleRate(double sampleRate);
    double sampleRate() const { return fs; }

    // Activation and deactivation: silence voices and effect states, keep the glide.
    void reset();

    // Renders one block. Events beyond the first 64 are ignored. With a usable host
    // clock the ducker and the LFO follow the host's beat; without one (null) they run
    // on from where they were, at Pump Rate's tempo.
    void process(float* left, float* right, uint32_t frames, const NoteEvent* events, uint32_t eventCount,
                 const HostClock* clock = nullptr);

    // The last kScopeSize samples of the left output, oldest first.
    const float* scopeBuffer() const { return scope + scopeStart.load(std::memory_order_acquire); }
    int32_t scopeCount() const { return scopeFilled.load(std::memory_order_relaxed); }
    float transientMeter() const { return chain.stages.punch.meter; }
    float duckMeter() const { return chain.stages.ducker.meter; }
    // The host's tempo in BPM while the last block followed it, else 0.
    double hostTempo() const { return shownTempo.load(std::memory_order_relaxed); }

    // The low cut below the drive (state "lowend"), from any thread; lands at the next block.
    void setLowEnd(LowEnd mode) { lowEnd.store(mode == LowEnd::Full ? 1 : 0, std::memory_order_relaxed); }
    LowEnd lowEndMode() const
    {
        return lowEnd.load(std::memory_order_relaxed) != 0 ? LowEnd::Full : LowEnd::Classic;
    }

    // How the chain meets aliasing (state "quality"), from any thread; lands at the next block.
    void setQuality(Quality q) { quality.store(q == Quality::High ? 1 : 0, std::memory_order_relaxed); }
    Quality qualityMode() const
    {
        return quality.load(std::memory_order_relaxed) != 0 ? Quality::High : Quality::Standard;
    }
    // Key tracking (state "keytrack"): every note at its concert pitch, Tune aside.
    // From any thread; glides in from the next block.
    void setKeyTrack(bool on) { keyTracking.store(on, std::memory_order_relaxed); }
    bool keyTrack() const { return keyTracking.load(std::memory_order_relaxed); }
    // The pitch bend's reach in semitones (state "bendrange"): 1, 2, 7, 12 or 24; any
    // other value is the usual 2. A bend held meanwhile follows at the next block.
    static bool usableBendRange(int semitones)
    {
        return semitones == 1 || semitones == 2 || semitones == 7 || semitones == 12 || semitones == 24;
    }
    void setBendRange(int semitones)
    {
        bendSemitones.store(usableBendRange(semitones) ? semitones : 2, std::memory_order_relaxed);
    }
    int bendRange() const { return bendSemitones.load(std::memory_order_relaxed); }

    // Off, the output leaves without the guard against offsets and overs (OutputGuard):
    // for measuring what the guard changes. On by default.
    void guardOutput(bool on) { guarded = on; }

    // Read-only views for tests and tools.
    const Voice& voice(int i) const { return chain.voices[i]; }
    const Ducker& ducker() const { return chain.stages.ducker; }
    float lfoPhase() const { return chain.stages.lfo.phase; }
    int32_t stealIndex() const { return nextSteal; }
    // The voice sounds on only because the sustain pedal is down.
    bool sustained(int i) const { return pedalHeld[i]; }
    bool pedalDown() const { return pedal; }
    // The voice that the latest note started on, which slides while Glide is up; -1
    // before the first note.
    int legatoVoice() const { return legato; }
    float pitchBend() const { return bend; }
    double smoothed(int id) const { return current[id]; }
    double smoothedTarget(int id) const { return target[id]; }

private:
    void handleEvent(const NoteEvent& e);
    void noteOn(uint8_t note, uint8_t velocity);
    void noteOff(uint8_t note);
    void hold(uint8_t note);
    void letGo(uint8_t note);
    void start(int k, uint8_t note, uint8_t velocity);
    void controlChange(uint8_t controller, uint8_t value);
    void pedalUp();
    void allNotesOff();
    void allSoundOff();
    void startFade();
    void updateScope(const float* left, uint32_t frames);
    void fadeOut(const RunSettings& s, const BlockConstants& b, uint32_t frames, float* left, float* right);
    void handOver(const RunSettings& s, const BlockConstants& b, uint32_t frames, float* left, float* right);

    // How long what sounds at a transport jump, or at all sound off, takes to fade out.
    static constexpr double kJumpFadeSeconds = 0.005;
    // How long a quality change under sound takes to hand over from one path to the other.
    static constexpr double kQualityFadeSeconds = 0.01;

    std::atomic<float> params[kParamCount];
    double fs;
    // A ring written twice, at i and at i + kScopeSize, so that the last kScopeSize
    // samples always lie in one piece from scopeStart on: a block writes only its own
    // samples, and the editor still reads an ordered picture without a lock.
    float scope[2 * kScopeSize] = {};
    std::atomic<int32_t> scopeStart{0};
    std::atomic<int32_t> scopeFilled{0};
    std::atomic<double> shownTempo{0.0};
    std::atomic<int> lowEnd{0};
    std::atomic<int> quality{0};
    std::atomic<bool> keyTracking{false};
    std::atomic<int> bendSemitones{2};
    double current[kSmoothedCount];
    double target[kSmoothedCount];
    float bend = 1.0f;
    int bendValue = 8192;   // the last bend message's 14-bit value
    int bendReach = 2;      // the range `bend` was worked out with
    void applyBend();
    int32_t nextSteal = 0;
    // The notes held down, each once, the latest last: a note let go while others are
    // held slides the legato voice back to the latest of them. Room for every byte a
    // host may send as a note number, so it never overflows.
    // The same note pressed twice while the first is still down is held twice.
    uint8_t held[256] = {};
    int heldCount = 0;
    // The order voices started in, for a note-off to find the oldest of its pitch.
    uint32_t startedAt[kVoiceCount] = {};
    uint32_t starts = 0;
    bool pedalHeld[kVoiceCount] = {};
    bool pedal = false;
    int legato = -1;
    uint32_t slideSteps = 0;  // Glide this block; 0: off, the notes play polyphonically
    Chain chain;
    // The chain as it was at a transport jump, fading out over fadeLength frames.
    Chain fading;
    uint32_t fadeLength = 0;
    uint32_t fadeDone = 0;
    OutputGuard guard, fadingGuard;
    // The chain in the quality it left, playing on under the new one for handLength
    // frames: the new path starts from a clean slate, and cut in at once it would click.
    Chain leaving;
    uint32_t handLength = 0;
    uint32_t handDone = 0;
    bool guarded = true;
    RunSettings run;
};

} // namespace z808
