#include <gtest/gtest.h>

#include <string>

#include "plugin/Plugin808.hpp"
#include "support/Host.hpp"

using namespace z808test;

namespace {

MidiEvent cc(uint32_t frame, uint8_t controller, uint8_t value, uint8_t channel = 0)
{
    return midi(frame, static_cast<uint8_t>(0xB0 | channel), controller, value);
}

std::string learned(Host& h)
{
    return h.plugin().getStateValue("midilearn").buffer();
}

} // namespace

// LEARN waits for the next controller; from then on it moves the parameter over its whole
// range, on any channel. The pedal and the channel-mode messages are never learned.
TEST(MidiLearn, TheNextControllerMovesTheParameter)
{
    Host h;
    DISTRHO::Plugin808::learn(&h.engine(), z808::kCutoff);
    h.run(16, {cc(0, 64, 127), cc(1, 120, 0), cc(2, 123, 0)});
    EXPECT_EQ(DISTRHO::Plugin808::learning(&h.engine()), z808::kCutoff);
    EXPECT_EQ(learned(h), "");

    h.run(16, {cc(3, 74, 0)});
    EXPECT_EQ(DISTRHO::Plugin808::learning(&h.engine()), -1);
    EXPECT_EQ(learned(h), "74:cutoff");
    EXPECT_EQ(DISTRHO::Plugin808::learnedController(&h.engine(), z808::kCutoff), 74);
    for (const int v : {0, 1, 64, 126, 127}) {
        h.run(16, {cc(0, 74, static_cast<uint8_t>(v), 5)});
        EXPECT_FLOAT_EQ(h.plugin().getParameterValue(z808::kCutoff), v / 127.0f) << v;
    }
    // Other controllers leave it alone.
    h.run(16, {cc(0, 75, 10)});
    EXPECT_FLOAT_EQ(h.plugin().getParameterValue(z808::kCutoff), 1.0f);

    // Learning it again moves it to the new controller; another parameter takes 74 over.
    DISTRHO::Plugin808::learn(&h.engine(), z808::kCutoff);
    h.run(16, {cc(0, 71, 30)});
    EXPECT_EQ(learned(h), "71:cutoff");
    DISTRHO::Plugin808::learn(&h.engine(), z808::kResonance);
    h.run(16, {cc(0, 71, 30)});
    EXPECT_EQ(learned(h), "71:resonance");
}

// The state as a session or the editor sets it: pairs that are no learnable controller
// and known symbol are dropped, one controller per parameter, written back in order.
TEST(MidiLearn, StateKeepsOnlyUsablePairs)
{
    struct Case {
        const char* value;
        const char* kept;
    };
    const Case cases[] = {
        {"", ""},
        {"74:cutoff", "74:cutoff"},
        {"71:resonance 1:tune", "1:tune 71:resonance"},
        {"64:cutoff 120:drive 123:fuzz 128:fold -1:sub", ""},
        {"74:nothing x:tune 7: :drive 7:drive:x 12tune", ""},
        {"20:cutoff 21:cutoff", "21:cutoff"},
        {"  5:glide   6:decay ", "5:glide 6:decay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Host h;
        h.plugin().setState("midilearn", c.value);
        EXPECT_EQ(learned(h), c.kept);
    }
    Host h;
    h.plugin().setState("midilearn", "74:cutoff");
    h.run(16, {cc(0, 74, 0)});
    EXPECT_FLOAT_EQ(h.plugin().getParameterValue(z808::kCutoff), 0.0f);
    h.plugin().setState("midilearn", "");
    h.run(16, {cc(0, 74, 127)});
    EXPECT_FLOAT_EQ(h.plugin().getParameterValue(z808::kCutoff), 0.0f);
}
