// --key-track: the note asked for is the note heard, and the preset export says which.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/Pitch.hpp"
#include "tools/ToolRun.hpp"
#include "tools/render/Cli.hpp"

using namespace z808tooltest;

// MIDNIGHT TRAP's Tune puts C2 at A1 (55 Hz); with --key-track C2 sounds C2, and F#1
// F#1. Measured past the pitch drop, which is over well within 0.5 s.
TEST(RenderKeyTrack, TheNoteAskedForIsTheNoteHeard)
{
    TempDir tmp;
    struct Case {
        std::vector<std::string> args;
        double hz;
    };
    const Case cases[] = {
        {{"--note", "C2"}, 55.0},
        {{"--note", "C2", "--key-track"}, z808bench::concertHz(36)},
        {{"--note", "F#1", "--key-track"}, z808bench::concertHz(30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::vector<std::string> args = c.args;
        for (const char* a : {"--length", "2.5", "--tail", "0", "--out"})
            args.push_back(a);
        args.push_back(tmp / "note.wav");
        const ToolResult r = runTool(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const Wav w = readWav(tmp / "note.wav");
        ASSERT_TRUE(w.ok);
        ASSERT_GE(w.left.size(), 120000u);
        const double heard = z808bench::fundamentalHz(w.left, 24000, 120000, w.sampleRate, c.hz);
        EXPECT_NEAR(z808bench::centsBetween(heard, c.hz), 0.0, 1.0);
    }
}

TEST(RenderKeyTrack, ThePresetExportNamesTheNote)
{
    TempDir tmp;
    const ToolResult r =
        runTool({"--all-presets", tmp / "f", "--key-track", "--note", "F#1", "--length", "0.05", "--tail", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(tmp / "f"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names.size(), 63u);
    EXPECT_EQ(names.front(), "01-midnight-trap-f#1.wav");
    EXPECT_EQ(names.back(), "63-acid-sub-f#1.wav");

    EXPECT_EQ(z808render::noteFileName(0), "c-1");
    EXPECT_EQ(z808render::noteFileName(36), "c2");
    EXPECT_EQ(z808render::noteFileName(127), "g9");
}
