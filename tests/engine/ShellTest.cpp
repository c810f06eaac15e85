/*
 * Drives the plugin as a host would and checks what crosses the boundary: descriptions, stored
 * parameters and states, activation, sample rates and event timing. Tests feed blocks and events
 * through the Host fixture, then compare its left and right outputs or look into the engine
 * through core(), whose voices, smoothed values and targets show what audio alone would hide.
 * Tests that need a plugin build their own Host, so no state passes between them. The engine takes
 * two steps per frame, so voice counts and glide exponents are twice the frame counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "plugin/Plugin808.hpp"
#include "engine/SideProfile.hpp"
#include "presets/FactoryBank.hpp"
#include "support/Host.hpp"

using namespace z808test;

// Hosts commonly find a plugin in a saved session by its unique ID or label, so a changed value
// here can break existing projects. The ID packs four characters with 'Z' in the highest byte.
TEST(Shell, IdentityAsTheHostSeesIt)
{
    Host h;
    auto& p = h.plugin();
    EXPECT_STREQ(p.getName(), "ZUNDRA 808");
    EXPECT_STREQ(p.getLabel(), "zundra808");
    EXPECT_STREQ(p.getMaker(), "Telvoran");
    EXPECT_STREQ(p.getDescription(), "Saturated, distorted 808 bass synthesizer.");
    EXPECT_EQ(p.getVersion(), 0x20100u);
    EXPECT_EQ(p.getUniqueId(), ('Z' << 24) | ('n' << 16) | ('D' << 8) | '8');
    EXPECT_EQ(p.getParameterCount(), 23u);
    EXPECT_EQ(p.getProgramCount(), 63u);
    EXPECT_EQ(p.getStateCount(), 9u);
}

TEST(Shell, DefaultPatchPlaysNote36At55Hz)
{
    Host h(48000.0);
    // A fresh Host starts on the first factory program, so the table's own defaults have to be
    // loaded before they can be heard.
    h.useTableDefaults();
    h.render(48000, 256, {noteOn(0, 36, 100)});
    // The window runs from 0.25 s to 0.75 s, past the attack and the early pitch sweep, and holds
    // about 27 cycles of 55 Hz.
    const double f = zeroCrossingFrequency(h.left, 12000, 36000, 48000.0);
    EXPECT_NEAR(f, 55.0, 0.3);
    // Width is 0 in the table, so both channels must match bit for bit, not just closely.
    for (size_t i = 0; i < h.left.size(); ++i)
        ASSERT_EQ(h.left[i], h.right[i]);
}

namespace {

// The reference is const: a test can inspect the engine, but has to change it through the plugin's
// interface or callbacks.
const z808::Engine808& core(Host& h)
{
    return h.engine().core();
}

// One expected parameter; its position in the array is the parameter index that the host uses.
struct ParamRow {
    const char* name;
    const char* symbol;
    // Compared exactly with the parameter table, not with the default the host is told, which
    // comes from the first factory program.
    float def;
};

// Names and symbols as the host must see them, and the parameter table's defaults.
constexpr ParamRow kExpectedParams[23] = {
    {"Tune", "tune", 0.376613379f},
    {"Decay", "decay", 0.677175224f},
    {"Pitch", "pitch", 0.3f},
    {"Pitch Decay", "pitch_decay", 0.615995944f},
    {"Click", "click", 0.35f},
    {"Sub", "sub", 0.4f},
    {"Drive", "drive", 0.4f},
    {"Cutoff", "cutoff", 0.7f},
    {"Boost", "boost", 0.45f},
    {"Output", "output", 0.85f},
    {"Distortion", "distortion", 0.45f},
    {"Crush", "crush", 0.0f},
    {"Fold", "fold", 0.0f},
    {"Fuzz", "fuzz", 0.0f},
    {"Width", "width", 0.0f},
    {"Punch", "punch", 0.0f},
    {"Sidechain", "side_depth", 0.0f},
    {"Pump Rate", "side_rate", 0.730736256f},
    {"Recovery", "side_rec", 0.705391049f},
    {"Side Mode", "side_mode", 0.0f},
    {"Resonance", "resonance", 0.0f},
    {"LFO", "lfo_amt", 0.0f},
    {"Glide", "glide", 0.0f},
};

constexpr double kGlide = 0.0020000000949949026;

// Voices as (active ? sampleCount : -1), with the released flags.
struct VoiceSnapshot {
    // Oversampled steps since the note started; -1 marks a free voice, which a count of 0 could
    // not.
    int64_t count[4];
    bool released[4];
};

// Reads all four voices at once. The released flag of an inactive voice is reported as false, so
// whatever an ended note left there cannot upset a comparison.
VoiceSnapshot snapshot(Host& h)
{
    VoiceSnapshot s{};
    for (int i = 0; i < 4; ++i) {
        const z808::Voice& v = core(h).voice(i);
        s.count[i] = v.active ? static_cast<int64_t>(v.sampleCount) : -1;
        s.released[i] = v.active && v.released;
    }
    return s;
}

bool allFinite(const std::vector<float>& x)
{
    for (float v : x)
        if (!std::isfinite(v))
            return false;
    return true;
}

} // namespace

TEST(Shell, ParameterDescriptions)
{
    Host h;
    auto& p = h.plugin();
    for (uint32_t i = 0; i < 23; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(p.getParameterName(i).buffer(), kExpectedParams[i].name);
        EXPECT_STREQ(p.getParameterSymbol(i).buffer(), kExpectedParams[i].symbol);
        EXPECT_EQ(p.getParameterRanges(i).min, 0.0f);
        EXPECT_EQ(p.getParameterRanges(i).max, 1.0f);
        // The table default and the default announced to the host are two separate values, checked
        // here and below against different sources.
        EXPECT_EQ(z808::kParams[i].defaultValue, kExpectedParams[i].def);
        EXPECT_EQ(p.getParameterHints(i), DISTRHO::kParameterIsAutomatable);
        // A new instance plays the first factory program, and hosts are told its values
        // as the defaults (an LV2 host sets every control to its default at start).
        EXPECT_EQ(p.getParameterRanges(i).def, z808::kFactoryPresets[0].values[i]);
        EXPECT_EQ(p.getParameterValue(i), z808::kFactoryPresets[0].values[i]);
    }
    // ... and is settled on them: its first note does not glide in from other values.
    for (int id = 0; id < z808::kSmoothedCount; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(core(h).smoothed(id), core(h).smoothedTarget(id));
    }
    // The loop above would also pass if value and target were wrong together; this ties one of
    // them to the preset itself.
    EXPECT_NEAR(core(h).smoothed(z808::sWidth), z808::kFactoryPresets[0].values[z808::kWidth], 1e-7);

    // An index beyond the table still gets a complete, harmless record.
    DISTRHO::Parameter extra;
    // Each field starts with something other than the expected result, so a field that the
    // callback skips shows up as a failure.
    extra.hints = 0xFF;
    extra.ranges.min = -3.0f;
    extra.ranges.max = 7.0f;
    extra.ranges.def = 0.5f;
    // Index 23 is the first one past the table, whose last entry is 22.
    describeParameter(h.engine(), 23, extra);
    EXPECT_STREQ(extra.name.buffer(), "Unknown");
    EXPECT_STREQ(extra.symbol.buffer(), "unknown");
    EXPECT_EQ(extra.ranges.min, 0.0f);
    EXPECT_EQ(extra.ranges.max, 1.0f);
    EXPECT_EQ(extra.ranges.def, 0.0f);
    EXPECT_EQ(extra.hints, DISTRHO::kParameterIsAutomatable);
}

TEST(Shell, StateDescriptions)
{
    Host h;
    auto& p = h.plugin();
    const char* keys[9] = {"skin",    "preset",   "octave",    "hostsync", "lowend",
                           "quality", "keytrack", "bendrange", "midilearn"};
    const char* labels[9] = {"Skin",    "Preset",    "Octave",     "Host Sync", "Low End",
                             "Quality", "Key Track", "Bend Range", "MIDI Learn"};
    const char* defaults[9] = {"", "", "0", "1", "classic", "standard", "0", "2", ""};
    for (uint32_t i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(p.getStateKey(i).buffer(), keys[i]);
        EXPECT_STREQ(p.getStateLabel(i).buffer(), labels[i]);
        EXPECT_STREQ(p.getStateDefaultValue(i).buffer(), defaults[i]);
        EXPECT_EQ(p.getStateHints(i), 0u);
        EXPECT_TRUE(p.getStateDescription(i).isEmpty());
    }

    // Unlike a parameter, a state index past the table must leave the record as it was, with no
    // placeholder written.
    DISTRHO::State untouched;
    untouched.key = "keep";
    untouched.label = "Keep";
    describeState(h.engine(), 9, untouched);
    EXPECT_STREQ(untouched.key.buffer(), "keep");
    EXPECT_STREQ(untouched.label.buffer(), "Keep");
}

// Out-of-range input is stored as the nearer limit, and the stored value is what the host reads
// back. NaN compares false with everything, so the way the clamp is written decides where it
// lands; here it must be 1, never NaN.
TEST(Shell, ParameterSetClampsIntoRange)
{
    struct Case {
        float in, stored;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {1.5f, 1.0f}, {-0.2f, 0.0f}, {std::nanf(""), 1.0f}, {inf, 1.0f}, {-inf, 0.0f},
        {0.25f, 0.25f}, {0.0f, 0.0f}, {1.0f, 1.0f},
    };
    Host h;
    // A sample of the table: Tune, Output, Side Mode and LFO. Side Mode picks a profile, yet 0.25
    // must come back as 0.25 and not snapped to a step.
    for (uint32_t index : {0u, 9u, 19u, 21u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "index " << index << " value " << c.in);
            h.plugin().setParameterValue(index, c.in);
            EXPECT_EQ(h.plugin().getParameterValue(index), c.stored);
        }
    }
}

// The pairs around 0.1, 0.3 and 0.9 show that each of these thresholds belongs to the profile
// above it: 0.29 is still KICK, while 0.3 is CHOP.
TEST(Shell, SideModeThresholds)
{
    struct Case {
        float mode;
        const char* profile;
    };
    const Case cases[] = {
        {0.0f, "PUMP"}, {0.09f, "PUMP"}, {0.1f, "KICK"}, {0.29f, "KICK"}, {0.3f, "CHOP"},
        {0.6f, "REVERSE"}, {0.7f, "GATE"}, {0.89f, "GATE"}, {0.9f, "SUB CUT"}, {1.0f, "SUB CUT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const int index = z808::sideProfileIndex(c.mode);
        // These two assertions end the test on a bad index, before it is used to read the profile
        // table.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, z808::kSideProfileCount);
        EXPECT_STREQ(z808::kSideProfiles[index].longName, c.profile);
    }
}

TEST(Shell, StatesStoreAnyKeyAndIgnoreNulls)
{
    Host h;
    auto& p = h.plugin();
    EXPECT_STREQ(p.getStateValue("skin").buffer(), "");
    EXPECT_STREQ(p.getStateValue("preset").buffer(), "");
    EXPECT_STREQ(p.getStateValue("octave").buffer(), "0");
    EXPECT_STREQ(p.getStateValue("never-set").buffer(), "");

    // This key is not among the nine declared states, yet it must be stored and returned like
    // them.
    p.setState("mood", "dark");
    EXPECT_STREQ(p.getStateValue("mood").buffer(), "dark");
    p.setState("octave", "-2");
    EXPECT_STREQ(p.getStateValue("octave").buffer(), "-2");

    // The exporter filters nulls, so reach the plugin's own callbacks.
    setState(h.engine(), nullptr, "x");
    // A null value must not erase or reset the key: the "-2" stored above has to survive.
    setState(h.engine(), "octave", nullptr);
    EXPECT_STREQ(getState(h.engine(), "octave").buffer(), "-2");
    EXPECT_STREQ(getState(h.engine(), nullptr).buffer(), "");
    // "x" was passed as a value with a null key, so it must not turn up as a key either.
    EXPECT_STREQ(p.getStateValue("x").buffer(), "");
}

// A jump in a parameter glides about 63% of the way in 5.2 ms: 500 oversampled steps
// (250 frames) at 44.1 and 48 kHz, and 48 kHz's time at every other rate. The target
// moves only when a block starts.
TEST(Shell, ParameterJumpGlidesIndependentlyOfSampleRate)
{
    // Checks the premise of the test first: 500 steps of kGlide cover 1 - e^-1.001, about 0.6325
    // of the distance.
    ASSERT_NEAR(1.0 - std::pow(1.0 - kGlide, 500), 0.6325, 0.0005);
    struct Case {
        double fs;
        uint32_t frames;  // 250 frames of 48 kHz's time, or 250 frames at 44.1 kHz
    };
    for (const Case c : {Case{22050.0, 115}, Case{44100.0, 250}, Case{48000.0, 250}, Case{96000.0, 500},
                         Case{192000.0, 1000}}) {
        const double fs = c.fs;
        SCOPED_TRACE(fs);
        // At the two base rates the factor must be kGlide exactly. Elsewhere it is taken from the
        // engine and checked below by its decay per second.
        const double k = fs == 44100.0 || fs == 48000.0 ? kGlide : z808::smoothingFactorFor(fs);
        if (fs == 44100.0 || fs == 48000.0)
            EXPECT_EQ(z808::smoothingFactorFor(fs), kGlide);
        else  // the same time constant in seconds as at 48 kHz
            EXPECT_NEAR(std::log1p(-k) * 2.0 * fs, std::log1p(-kGlide) * 96000.0, 1e-9);
        // Two steps per frame: 250 frames at 48 kHz are 500 steps and leave about 0.3675 of the
        // jump.
        const double remaining = std::pow(1.0 - k, 2.0 * c.frames);
        // 250 frames of 48 kHz's time are 114.84 frames at 22.05 kHz. Rounding to 115 shifts the
        // covered share slightly, so this tight check leaves that rate out.
        if (fs != 22050.0)
            EXPECT_NEAR(1.0 - remaining, 0.6325, 0.0005);
        Host h(fs);
        h.useTableDefaults();
        const double startTune = core(h).smoothed(z808::sBaseFrequency);
        const double startDecay = core(h).smoothed(z808::sAmplitudeDecay);
        EXPECT_EQ(startTune, core(h).smoothedTarget(z808::sBaseFrequency));
        EXPECT_NEAR(startTune, 55.0, 1e-4);

        h.plugin().setParameterValue(z808::kTune, 1.0f);
        h.plugin().setParameterValue(z808::kDecay, 0.0f);
        // Setting a parameter only stores it. The engine picks up the new target when the next
        // block starts, so at this point it must still be the old one.
        EXPECT_EQ(core(h).smoothedTarget(z808::sBaseFrequency), startTune);

        h.run(c.frames);
        const double tuneTarget = core(h).smoothedTarget(z808::sBaseFrequency);
        const double decayTarget = core(h).smoothedTarget(z808::sAmplitudeDecay);
        // Tune at 1 means 150 Hz. Decay at 0 means a fall by e^20 in one second, spread over 2 fs
        // steps.
        EXPECT_NEAR(tuneTarget, 150.0, 1e-9);
        EXPECT_NEAR(decayTarget, std::exp(-20.0 / (2.0 * fs)), 1e-15);

        const double tune = core(h).smoothed(z808::sBaseFrequency);
        const double decay = core(h).smoothed(z808::sAmplitudeDecay);
        // The distance to the target shrinks by the computed share: at 48 kHz, 150 - 95 × 0.3675
        // is about 115.1 Hz. The tolerance is scaled by the same 95 Hz.
        EXPECT_NEAR(tune, tuneTarget + (startTune - tuneTarget) * remaining, 1e-9 * 95.0);
        // Both decay factors lie very close to 1, about 0.0002 apart at 48 kHz, so the progress is
        // compared as a share of the jump, not as a raw difference.
        EXPECT_NEAR((decay - startDecay) / (decayTarget - startDecay), 1.0 - remaining, 1e-7);
    }
}

// Host a gets an empty block and b does not; they must then stay identical. Hosts may send such
// blocks, for example to flush parameters.
TEST(Shell, ZeroFrameBlockChangesNothing)
{
    Host a, b;
    a.run(64, {noteOn(0, 36)});
    b.run(64, {noteOn(0, 36)});

    // The value 7 marks the buffers, so even a single sample written by the empty block would be
    // seen.
    float left[4] = {7, 7, 7, 7}, right[4] = {7, 7, 7, 7};
    float* outs[2] = {left, right};
    // Each event would leave a trace if it were handled: a second voice, a bend away from 1, and a
    // released first voice.
    const std::vector<MidiEvent> events = {noteOn(0, 50), midi(0, 0xE0, 0, 0), noteOff(0, 36)};
    a.plugin().run(nullptr, outs, 0, events.data(), static_cast<uint32_t>(events.size()));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(left[i], 7.0f);
        EXPECT_EQ(right[i], 7.0f);
    }
    EXPECT_FALSE(core(a).voice(1).active);
    EXPECT_FALSE(core(a).voice(0).released);
    EXPECT_EQ(core(a).pitchBend(), 1.0f);
    // Still the 64 frames of the first block at two steps each.
    EXPECT_EQ(core(a).voice(0).sampleCount, 128u);
    for (int id = 0; id < z808::kSmoothedCount; ++id)
        EXPECT_EQ(core(a).smoothed(id), core(b).smoothed(id));

    // The sound carries on exactly as if the empty block had never come.
    a.run(1024);
    b.run(1024);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

TEST(Shell, OnlyTheFirst64EventsOfABlockAreHandled)
{
    std::vector<MidiEvent> events;
    // Controller messages have no effect on the voices but do use up places in the limit of 64.
    for (int i = 0; i < 63; ++i)
        events.push_back(midi(0, 0xB0, 7, 100));
    // This is event 64, the last one to be handled. The next note, 41, would start voice 1 if the
    // limit were one higher.
    events.push_back(noteOn(0, 40));
    for (uint8_t n = 41; n <= 46; ++n)
        events.push_back(noteOn(0, n));
    ASSERT_EQ(events.size(), 70u);

    Host h;
    h.run(32, events);
    EXPECT_TRUE(core(h).voice(0).active);
    EXPECT_EQ(core(h).voice(0).note, 40);
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(core(h).voice(i).active) << i;
}

// The host announces 48 kHz only at construction: the engine must take the rate from
// there, or Tune and Decay come out scaled.
TEST(Shell, RateTakenAtConstruction)
{
    Host h(48000.0);
    h.useTableDefaults();
    EXPECT_EQ(core(h).sampleRate(), 48000.0);
    EXPECT_NEAR(core(h).smoothed(z808::sBaseFrequency), 55.0, 1e-4);
    const double factor = core(h).smoothed(z808::sAmplitudeDecay);
    EXPECT_NEAR(factor, std::exp(-20.0 / (16.0 * 96000.0)), 1e-12);
    // Falls by e^20 in 16 s.
    EXPECT_NEAR(-20.0 / (std::log(factor) * 96000.0), 16.0, 1e-3);

    // One second in: 192 attack steps, then 95808 decay steps of that factor.
    h.render(48000, 256, {noteOn(0, 36)});
    // The exponent is -1.2475, so the envelope should stand near 0.287.
    EXPECT_NEAR(core(h).voice(0).amplitude, std::exp(-20.0 * 95808.0 / (16.0 * 96000.0)), 3e-4);
}

TEST(Shell, ActivationSilencesAtOnceButKeepsTheGlide)
{
    Host h;
    h.plugin().setParameterValue(z808::kWidth, 1.0f); // fills the Haas delay
    // Two voices and a full downward bend give the activation something to clear.
    h.run(2048, {noteOn(0, 36), noteOn(0, 43), midi(0, 0xE0, 0, 0)});
    h.plugin().setParameterValue(z808::kTune, 1.0f);
    h.run(100);
    const double gliding = core(h).smoothed(z808::sBaseFrequency);
    // The glide must be under way here; a value already at its target could not show whether
    // activation keeps it or jumps.
    ASSERT_GT(gliding, 60.0);
    ASSERT_LT(gliding, 140.0);

    h.plugin().deactivate();
    h.plugin().activate();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(core(h).voice(i).active) << i;
    EXPECT_EQ(core(h).pitchBend(), 1.0f);
    EXPECT_EQ(core(h).stealIndex(), 0);
    EXPECT_EQ(core(h).smoothed(z808::sBaseFrequency), gliding);

    // Silence has to hold from the first frame, so neither the voices nor the delay may leave a
    // tail.
    h.run(256);
    for (uint32_t j = 0; j < 256; ++j) {
        ASSERT_EQ(h.left[j], 0.0f) << j;
        ASSERT_EQ(h.right[j], 0.0f) << j;
    }
    // Parameter values survive activation, so the glide goes on towards 150 Hz from where it
    // stood: 256 frames are 512 steps and leave about 0.359 of the distance.
    EXPECT_NEAR(core(h).smoothed(z808::sBaseFrequency),
                150.0 + (gliding - 150.0) * std::pow(1.0 - kGlide, 512), 1e-6);
}

// A rejected rate must leave no trace: a receives it, b does not, and both must go on bit for bit
// alike. The values 999 and 1.6e6 + 1 lie just outside the accepted range, and NaN must be turned
// down although it compares false with both limits.
TEST(Shell, UnusableSampleRatesAreIgnored)
{
    const double bad[] = {0.0, -48000.0, std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(), 1e-300, 1e-10, 1.0, 999.0,
                          1.6e6 + 1.0, 1e9, 1e300};
    for (double rate : bad) {
        SCOPED_TRACE(rate);
        Host a, b;
        const std::vector<MidiEvent> start = {noteOn(0, 36), midi(10, 0xE0, 0, 0x50)};
        a.run(512, start);
        b.run(512, start);
        sampleRateChanged(a.engine(), rate);
        EXPECT_EQ(core(a).sampleRate(), 48000.0);
        // Targets are compared before the next block, since a rate change can move them at once.
        for (int id = 0; id < z808::kSmoothedCount; ++id)
            EXPECT_EQ(core(a).smoothedTarget(id), core(b).smoothedTarget(id)) << id;

        a.run(4096, {noteOn(0, 48)});
        b.run(4096, {noteOn(0, 48)});
        // Equality alone would accept infinities that appear in both outputs, so finiteness is
        // checked separately.
        EXPECT_TRUE(allFinite(a.left));
        EXPECT_TRUE(allFinite(a.right));
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);

        // Constructed at such a rate (DPF complains on stderr), the engine still plays
        // at some usable one.
        Host c(rate);
        EXPECT_TRUE(std::isfinite(core(c).sampleRate()));
        EXPECT_GT(core(c).sampleRate(), 0.0);
        for (int id = 0; id < z808::kSmoothedCount; ++id)
            EXPECT_TRUE(std::isfinite(core(c).smoothed(id))) << id;
        c.run(2048, {noteOn(0, 36)});
        EXPECT_TRUE(allFinite(c.left));
        EXPECT_TRUE(allFinite(c.right));
    }
}

// Both ends of the range are inclusive, and they must work by either route: as a change to a
// running engine and as the rate at construction.
TEST(Shell, SampleRatesFrom1kHzTo1600kHzAreUsed)
{
    for (double rate : {1000.0, 1.6e6}) {
        SCOPED_TRACE(rate);
        Host h(48000.0);
        sampleRateChanged(h.engine(), rate);
        EXPECT_EQ(core(h).sampleRate(), rate);
        Host c(rate);
        EXPECT_EQ(core(c).sampleRate(), rate);
        c.run(2048, {noteOn(0, 36)});
        EXPECT_TRUE(allFinite(c.left));
        EXPECT_TRUE(allFinite(c.right));
    }
}

TEST(Shell, SampleRateChangeRetargetsWithoutReset)
{
    Host h(48000.0);
    h.useTableDefaults();
    h.run(512, {noteOn(0, 36)});
    sampleRateChanged(h.engine(), 96000.0);
    EXPECT_EQ(core(h).sampleRate(), 96000.0);
    // No block has run since the change, so the targets must move right away. The amplitude factor
    // applies per oversampled step and divides by 192000, while the click factor is built on the
    // plain rate of 96000.
    EXPECT_NEAR(core(h).smoothedTarget(z808::sAmplitudeDecay), std::exp(-20.0 / (16.0 * 192000.0)), 1e-12);
    EXPECT_NEAR(core(h).smoothedTarget(z808::sClickDecay), std::exp(-200.0 / 96000.0), 1e-15);
    // The glide and the voice are left alone.
    EXPECT_NEAR(core(h).smoothed(z808::sAmplitudeDecay), std::exp(-20.0 / (16.0 * 96000.0)), 1e-12);
    EXPECT_TRUE(core(h).voice(0).active);
    // 512 frames at two steps each; a restarted voice would show 0.
    EXPECT_EQ(core(h).voice(0).sampleCount, 1024u);
}

// Events land at the first step of their frame; one that comes out of order is handled
// where it is reached, one beyond the block at its last frame, and neither holds up the
// events behind it. A voice's step count shows the frame its note started on.
TEST(Shell, EventTiming)
{
    struct Case {
        const char* what;
        std::vector<MidiEvent> events;
        // A count is twice the frames left in the block: a note at frame 100 of 256 gives 312, and
        // one at frame 255 gives 2.
        VoiceSnapshot expected;
    };
    const Case cases[] = {
        {"in order", {noteOn(0, 36), noteOn(100, 38), noteOn(255, 40)},
         {{512, 312, 2, -1}, {false, false, false, false}}},
        {"same frame, list order", {noteOn(7, 36), noteOn(7, 38)},
         {{498, 498, -1, -1}, {false, false, false, false}}},
        {"out of order", {noteOn(100, 36), noteOn(50, 38)},
         {{312, 312, -1, -1}, {false, false, false, false}}},
        {"out of order, then in order", {noteOn(100, 36), noteOn(50, 38), noteOn(200, 40)},
         {{312, 312, 112, -1}, {false, false, false, false}}},
        {"note-off behind an out-of-order event", {noteOn(0, 36), noteOn(20, 38), noteOn(10, 40), noteOff(30, 36)},
         {{512, 472, 472, -1}, {true, false, false, false}}},
        {"at the frame count", {noteOn(256, 36)}, {{2, -1, -1, -1}, {false, false, false, false}}},
        {"far beyond", {noteOn(0, 36), noteOn(100000, 38), noteOff(300, 36)},
         {{512, 2, -1, -1}, {true, false, false, false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Host h;
        h.run(256, c.events);
        const VoiceSnapshot got = snapshot(h);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got.count[i], c.expected.count[i]) << "voice " << i;
            EXPECT_EQ(got.released[i], c.expected.released[i]) << "voice " << i;
        }
        // Nothing is carried into the next block.
        h.run(256);
        const VoiceSnapshot next = snapshot(h);
        // A voice that is sounding gains exactly 512 steps. An event handled a second time would
        // restart a voice and reset its count, or wake a free one.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(next.count[i], c.expected.count[i] < 0 ? -1 : c.expected.count[i] + 512) << "voice " << i;
    }
}
