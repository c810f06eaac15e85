#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/Pitch.hpp"
#include "plugin/Plugin808.hpp"
#include "presets/FactoryBank.hpp"
#include "support/Host.hpp"

using namespace z808test;

namespace {

constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 256;

// Program p's note with the "keytrack" state as given ("" leaves it unset); Decay at its
// top when `long` so the tone outlasts the pitch drop.
std::vector<float> playNote(int program, uint8_t note, const char* keyTrack, double seconds, bool longTone)
{
    Host h(kRate, kBlock);
    if (*keyTrack != '\0')
        h.plugin().setState("keytrack", keyTrack);
    h.plugin().loadProgram(static_cast<uint32_t>(program));
    if (longTone)
        h.plugin().setParameterValue(z808::kDecay, 1.0f);
    h.engine().core().settle();
    std::vector<float> out;
    const uint32_t frames = static_cast<uint32_t>(seconds * kRate);
    for (uint32_t at = 0; at < frames; at += kBlock) {
        h.run(kBlock, at == 0 ? std::vector<MidiEvent>{noteOn(0, note, 127)} : std::vector<MidiEvent>{});
        out.insert(out.end(), h.left.begin(), h.left.end());
    }
    return out;
}

} // namespace

// With KEY on each note sounds at its concert pitch, whatever the program's Tune; with
// it off note 36 sounds at Tune's frequency as before. Cents off, measured once the
// pitch drop has settled (bench/sound_check keytrack prints every program and note).
TEST(KeyTrack, NotesSoundAtConcertPitchOnAnyProgram)
{
    const int programs[] = {0, 9, 30, 62};
    const uint8_t notes[] = {24, 36, 48, 60};
    for (const int p : programs) {
        const z808::FactoryPreset& preset = z808::kFactoryPresets[p];
        const double start = std::max(0.2, z808bench::settledSeconds(preset.values[z808::kPitch],
                                                                     preset.values[z808::kPitchDecay]));
        for (const uint8_t n : notes) {
            SCOPED_TRACE(testing::Message() << preset.name << " note " << int(n));
            const std::vector<float> on = playNote(p, n, "1", start + 2.0, true);
            const size_t from = static_cast<size_t>(start * kRate);
            const double concert = z808bench::concertHz(n);
            const double heard = z808bench::fundamentalHz(on, from, on.size(), kRate, concert, 1200.0 / 2.0);
            EXPECT_NEAR(z808bench::centsBetween(heard, concert), 0.0, 1.0);
            if (n != 36)
                continue;
            const std::vector<float> off = playNote(p, n, "0", start + 2.0, true);
            const double tune = 30.0 * std::exp(preset.values[z808::kTune] * 1.6094379124341003);
            const double plain = z808bench::fundamentalHz(off, from, off.size(), kRate, tune);
            EXPECT_NEAR(z808bench::centsBetween(plain, tune), 0.0, 1.0);
        }
    }
}

// "0", a session without the state and anything but "1" play exactly as before.
TEST(KeyTrack, OffIsTheSoundAsItWasBitForBit)
{
    const std::vector<float> before = playNote(5, 41, "", 0.5, false);
    for (const char* value : {"0", "yes", "10"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(playNote(5, 41, value, 0.5, false), before);
    }
    EXPECT_NE(playNote(5, 41, "1", 0.5, false), before);
}

// The bend's reach follows "bendrange"; an unknown value is the usual 2 semitones, and
// a bend already held takes a new range at the next block.
TEST(KeyTrack, BendRangeSetsTheReachOfTheBend)
{
    struct Case {
        const char* range;
        double semitones;
    };
    const Case cases[] = {{"1", 1}, {"2", 2}, {"7", 7}, {"12", 12}, {"24", 24},
                          {"5", 2}, {"-12", 2}, {"12x", 2}, {"", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        Host h;
        h.plugin().setState("bendrange", "24");
        h.run(16, {midi(0, 0xE0, 0x00, 0x00)});
        h.plugin().setState("bendrange", c.range);
        h.run(16);
        EXPECT_FLOAT_EQ(h.engine().core().pitchBend(), static_cast<float>(std::pow(2.0, -c.semitones / 12.0)));
        h.run(16, {midi(0, 0xE0, 0x7F, 0x7F)});
        EXPECT_FLOAT_EQ(h.engine().core().pitchBend(),
                        static_cast<float>(std::pow(2.0, 8191.0 / 8192.0 * c.semitones / 12.0)));
    }
}
