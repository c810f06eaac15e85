/*
 * Checks the static accessors that expose a running plugin to its editor: the scope, the transient
 * meter and the state lookup. Tests run blocks through Host and compare the scope with the left
 * output those blocks returned. The scope holds the newest 4096 samples, oldest first, with zeros
 * in front until enough have arrived. The last tests cover null engines and the order in which
 * program loads and explicit state changes take effect.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/Plugin808.hpp"
#include "support/Host.hpp"

using namespace z808test;
using DISTRHO::Plugin808;

namespace {

constexpr int kScope = 4096;

// Copies the samples, so a picture taken before a block can still be compared after it. The buffer
// must not be null.
std::vector<float> scopeOf(Host& h)
{
    const float* s = Plugin808::scopeBuffer(&h.engine());
    return std::vector<float>(s, s + kScope);
}

// Looks at begin up to but not including end. It guards the comparisons below, which silence on
// both sides would pass without proving anything.
bool anyNonZero(const std::vector<float>& x, size_t begin, size_t end)
{
    for (size_t i = begin; i < end; ++i)
        if (x[i] != 0.0f)
            return true;
    return false;
}

} // namespace

TEST(Telemetry, EmptyScopeBeforeTheFirstBlock)
{
    Host h;
    EXPECT_EQ(Plugin808::scopeCount(&h.engine()), 0);
    // A count of 0 does not mean a missing buffer: for a live engine it is there and zeroed from
    // the start.
    ASSERT_NE(Plugin808::scopeBuffer(&h.engine()), nullptr);
    EXPECT_EQ(scopeOf(h), std::vector<float>(kScope, 0.0f));
    EXPECT_EQ(Plugin808::transientMeter(&h.engine()), 0.0f);
}

TEST(Telemetry, BlockOf256ShiftsIntoTheEnd)
{
    Host h;
    h.run(256, {noteOn(0, 36)});
    ASSERT_TRUE(anyNonZero(h.left, 0, 256));
    const std::vector<float> first = h.left;
    std::vector<float> expected(kScope, 0.0f);
    // The 256 samples fill positions 3840 to 4095; everything before them stays zero.
    std::copy(first.begin(), first.end(), expected.end() - 256);
    EXPECT_EQ(scopeOf(h), expected);
    // The count jumps to full size after one short block, so it tells that the scope is in use,
    // not how many samples have arrived.
    EXPECT_EQ(Plugin808::scopeCount(&h.engine()), kScope);

    h.run(256);
    // The run above has replaced h.left, which is why the first block was kept; it now sits 256
    // places earlier.
    std::copy(first.begin(), first.end(), expected.end() - 512);
    std::copy(h.left.begin(), h.left.end(), expected.end() - 256);
    EXPECT_EQ(scopeOf(h), expected);
}

TEST(Telemetry, LongBlockKeepsItsLast4096Frames)
{
    Host h(48000.0, 8192);
    h.run(8192, {noteOn(0, 36)});
    ASSERT_TRUE(anyNonZero(h.left, 4096, 8192));
    // The first half of the block must be dropped, leaving frames 4096 to 8191.
    EXPECT_EQ(scopeOf(h), std::vector<float>(h.left.begin() + 4096, h.left.end()));
    EXPECT_EQ(Plugin808::scopeCount(&h.engine()), kScope);
}

TEST(Telemetry, ZeroFrameBlockOnlyMarksTheScopeFilled)
{
    Host fresh;
    fresh.run(0);
    EXPECT_EQ(Plugin808::scopeCount(&fresh.engine()), kScope);
    EXPECT_EQ(scopeOf(fresh), std::vector<float>(kScope, 0.0f));

    Host h;
    h.run(1000, {noteOn(0, 36)});
    const std::vector<float> before = scopeOf(h);
    // With no frames there is nothing to shift in, and the note must not disturb the picture
    // either.
    h.run(0, {noteOn(0, 48)});
    EXPECT_EQ(scopeOf(h), before);
    EXPECT_EQ(Plugin808::scopeCount(&h.engine()), kScope);
}

// Whatever the block sizes, the scope is the last 4096 samples of the left output.
TEST(Telemetry, ScopeIsTheRecentLeftOutputForAnyBlockSizes)
{
    Host h(48000.0, 8192);
    h.plugin().setParameterValue(z808::kWidth, 1.0f); // left differs from right
    // Starts with the zeros that the empty scope holds, so even the first block of 256 has 4096
    // samples to be compared with.
    std::vector<float> history(kScope, 0.0f);
    bool first = true;
    // The sizes cover blocks shorter than the scope, exactly as long, longer, and empty, in mixed
    // order.
    for (uint32_t frames : {256u, 1u, 4095u, 0u, 4096u, 5000u, 3u, 8192u, 17u}) {
        SCOPED_TRACE(frames);
        h.run(frames, first ? std::vector<MidiEvent>{noteOn(0, 36), noteOn(0, 43)} : std::vector<MidiEvent>{});
        first = false;
        history.insert(history.end(), h.left.begin(), h.left.end());
        EXPECT_EQ(scopeOf(h), std::vector<float>(history.end() - kScope, history.end()));
    }
    // Confirms that the channels really differ; otherwise a scope fed from the right output would
    // pass as well.
    EXPECT_NE(h.left, h.right);
}

// Many blocks of sizes that do not divide the capture: its start comes round to every
// kind of position, and the picture is still the last 4096 samples in order.
TEST(Telemetry, ScopeStaysInOrderRoundAfterRound)
{
    Host h(48000.0, 4096);
    std::vector<float> history;
    for (int block = 0; block < 40; ++block) {
        // Three blocks add up to 5428 frames, which moves the start by 1332 positions modulo 4096
        // in each round.
        const uint32_t frames = block % 3 == 0 ? 1000u : (block % 3 == 1 ? 333u : 4095u);
        h.run(frames, block == 0 ? std::vector<MidiEvent>{noteOn(0, 36)} : std::vector<MidiEvent>{});
        history.insert(history.end(), h.left.begin(), h.left.end());
        // The first two blocks give only 1333 samples, so comparing begins with the third.
        if (history.size() >= kScope)
            ASSERT_EQ(scopeOf(h), std::vector<float>(history.end() - kScope, history.end())) << "block " << block;
    }
}

TEST(Telemetry, ActivationKeepsTheScopeAndClearsTheMeter)
{
    Host h;
    h.plugin().setParameterValue(z808::kPunch, 1.0f); // drives the transient meter
    h.run(2048, {noteOn(0, 36)});
    EXPECT_GT(Plugin808::transientMeter(&h.engine()), 0.0f);
    const std::vector<float> before = scopeOf(h);

    h.plugin().deactivate();
    h.plugin().activate();
    // The meter describes sound that activation has cut off, so it returns to 0, while the scope
    // keeps its last picture until new blocks arrive.
    EXPECT_EQ(Plugin808::transientMeter(&h.engine()), 0.0f);
    EXPECT_EQ(scopeOf(h), before);
    EXPECT_EQ(Plugin808::scopeCount(&h.engine()), kScope);
}

TEST(Telemetry, StateLookup)
{
    Host h;
    Plugin808* e = &h.engine();
    EXPECT_STREQ(Plugin808::stateValue(e, "skin"), "");
    EXPECT_STREQ(Plugin808::stateValue(e, "preset"), "");
    EXPECT_STREQ(Plugin808::stateValue(e, "octave"), "0");
    EXPECT_STREQ(Plugin808::stateValue(e, "never-set"), "");
    EXPECT_STREQ(Plugin808::stateValue(e, nullptr), "");

    h.plugin().setState("skin", "ember");
    h.plugin().setState("custom", "42");
    EXPECT_STREQ(Plugin808::stateValue(e, "skin"), "ember");
    EXPECT_STREQ(Plugin808::stateValue(e, "custom"), "42");
    // The last lookup replaces the previous value: a missing key must not leak "42".
    EXPECT_STREQ(Plugin808::stateValue(e, "missing"), "");
}

TEST(Telemetry, NullEngineGivesNeutralValues)
{
    EXPECT_EQ(Plugin808::scopeBuffer(nullptr), nullptr);
    EXPECT_EQ(Plugin808::scopeCount(nullptr), 0);
    EXPECT_EQ(Plugin808::transientMeter(nullptr), 0.0f);
    // A state lookup yields a readable string even without an engine, whereas the scope pointer is
    // null and has to be checked by its user.
    ASSERT_NE(Plugin808::stateValue(nullptr, "skin"), nullptr);
    EXPECT_STREQ(Plugin808::stateValue(nullptr, "skin"), "");
    EXPECT_STREQ(Plugin808::stateValue(nullptr, nullptr), "");
}

// A program load may come from the audio thread; the name must still reach both the
// editor's lookup and the host's state, in the order things happened.
TEST(Telemetry, PresetStateFollowsProgramLoads)
{
    Host h;
    Plugin808* e = &h.engine();
    h.plugin().loadProgram(4);
    EXPECT_STREQ(Plugin808::stateValue(e, "preset"), "HARD TRAP");
    EXPECT_STREQ(h.plugin().getStateValue("preset").buffer(), "HARD TRAP");

    h.plugin().loadProgram(26);
    // Setting another key after a load must not lose or overwrite the program's name.
    h.plugin().setState("skin", "ember");
    EXPECT_STREQ(h.plugin().getStateValue("preset").buffer(), "ACID RAIN");

    h.plugin().loadProgram(0);
    // The later action wins in both directions: here the name set by hand replaces the loaded one,
    // and below a load replaces the name set by hand.
    h.plugin().setState("preset", "MY BASS");
    EXPECT_STREQ(Plugin808::stateValue(e, "preset"), "MY BASS");

    h.plugin().setState("preset", "MY BASS");
    // 62 is the last of the 63 programs.
    h.plugin().loadProgram(62);
    EXPECT_STREQ(Plugin808::stateValue(e, "preset"), "ACID SUB");
}
