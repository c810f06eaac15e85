// zundra808-render at its edges: files past 4 GiB, which preset a name or number
// picks, folders to make, and what it says while a long render runs.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/ToolRun.hpp"
#include "tools/render/Progress.hpp"
#include "tools/render/WavFile.hpp"

using namespace z808tooltest;

namespace {

// The 4 GiB limit lowered so a short file crosses it: the writer switches to RF64
// exactly when the samples would not fit, and the file reads back whole.
TEST(RenderEdges, SamplesPastTheRiffLimitGoToRf64AndReadBackWhole)
{
    TempDir tmp;
    const struct {
        z808render::SampleFormat format;
        uint64_t frames;
        uint64_t limit;
        bool rf64;
    } cases[] = {
        {z808render::SampleFormat::Float, 1000, 8000, false},  // exactly at the limit
        {z808render::SampleFormat::Float, 1001, 8000, true},
        {z808render::SampleFormat::Pcm16, 2000, 8000, false},
        {z808render::SampleFormat::Pcm16, 48000, 8000, true},
        {z808render::SampleFormat::Pcm24, 48000, 8000, true},
        {z808render::SampleFormat::Float, 48000, z808render::kRiffDataLimit, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        const std::string path = tmp / ("f" + std::to_string(n++) + ".wav");
        z808render::WavWriter w(c.limit);
        std::string error;
        ASSERT_TRUE(w.open(path, 48000, c.format, c.frames, error)) << error;
        EXPECT_EQ(w.isRf64(), c.rf64);
        std::vector<float> left(c.frames), right(c.frames);
        for (size_t i = 0; i < c.frames; ++i) {
            left[i] = static_cast<float>(i % 200) / 400.0f;
            right[i] = -left[i];
        }
        ASSERT_TRUE(w.write(left.data(), right.data(), static_cast<uint32_t>(c.frames), error)) << error;
        ASSERT_TRUE(w.commit(error)) << error;

        const Wav back = readWav(path);
        ASSERT_TRUE(back.ok);
        EXPECT_EQ(back.format & SF_FORMAT_TYPEMASK, c.rf64 ? SF_FORMAT_RF64 : SF_FORMAT_WAV);
        ASSERT_EQ(back.left.size(), c.frames);
        EXPECT_NEAR(back.left[199], left[199], 1.0 / 32768);
        EXPECT_NEAR(back.right[c.frames - 1], right[c.frames - 1], 1.0 / 32768);
        // sox reads both containers through, warning about nothing.
        if (std::system("command -v sox >/dev/null 2>&1") == 0) {
            std::string said;
            if (std::FILE* p = ::popen(("sox '" + path + "' -n 2>&1").c_str(), "r")) {
                char buf[256];
                size_t got;
                while ((got = std::fread(buf, 1, sizeof buf, p)) > 0)
                    said.append(buf, got);
                EXPECT_EQ(::pclose(p), 0) << said;
            }
            EXPECT_EQ(said, "");
        }
    }
}

std::vector<float> samples(const std::string& path)
{
    const Wav w = readWav(path);
    return w.ok ? w.left : std::vector<float>{};
}

TEST(RenderEdges, PresetNumbersAreFactoryAndUserPresetsGoByName)
{
    TempDir tmp;
    const std::string folder = tmp / "ZUNDRA808";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Names that look like numbers, one that differs only in case, and a name twice.
    const std::string v = "|0.3|0.6|0.3|0.6|0.3|0.5|0.4|0.7|0.45|0.85|";
    ASSERT_TRUE(writeText(folder + "/presets.txt", "# ZUNDRA 808 user presets v1\n808" + v + "0.9|1\n5" + v +
                                                       "0.5|1\nSoft Bass" + v + "0.2|1\nTWIN" + v + "0.3|1\nTWIN" + v +
                                                       "0.4|1\n"));
    const std::vector<std::string> env = {"APPDATA=" + tmp.path()};
    const auto render = [&](std::vector<std::string> args, const std::string& name) {
        args.insert(args.end(), {"--length", "0.1", "--tail", "0", "--out", tmp / name});
        return runTool(args, {env});
    };

    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;  // on standard error; empty: nothing at all
    } cases[] = {
        {{"--preset", "5"}, 0, ""},
        {{"--preset", "HARD TRAP"}, 0, ""},
        {{"--user", "5"}, 0, ""},
        {{"--user", "808"}, 0, ""},
        {{"--user=soft bass"}, 0, ""},
        {{"--user", "SOFT BASS"}, 0, ""},
        {{"--preset", "808"}, 2, "--preset: number 808 is outside 1..63 (a user preset has that name: --user 808)"},
        {{"--user", "twin"}, 2,
         "--user: \"twin\" could be any of \"TWIN\" (user preset 4), \"TWIN\" (user preset 5)"},
        {{"--user", "HARD TRAP"}, 2, "--user: no user preset is called \"HARD TRAP\""},
        {{"--user", "5", "--preset", "5"}, 2, "--preset and --user NAME both pick the preset"},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const ToolResult r = render(c.args, std::to_string(n++) + ".wav");
        EXPECT_EQ(r.status, c.status);
        if (*c.message == '\0')
            EXPECT_EQ(r.err, "");
        else
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // What each one played: factory 5 is HARD TRAP, not the user preset "5".
    EXPECT_EQ(samples(tmp / "0.wav"), samples(tmp / "1.wav"));
    EXPECT_NE(samples(tmp / "0.wav"), samples(tmp / "2.wav"));
    EXPECT_NE(samples(tmp / "2.wav"), samples(tmp / "3.wav"));
    EXPECT_EQ(samples(tmp / "4.wav"), samples(tmp / "5.wav"));
    EXPECT_FALSE(samples(tmp / "4.wav").empty());

    // --user alone still adds the user presets to an export, into folders made on the way.
    const ToolResult all =
        runTool({"--all-presets", tmp / "out/a/b", "--user", "--length", "0.05", "--tail", "0"}, {env});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(listDir(tmp / "out/a/b").size(), 68u);
    const ToolResult named = runTool({"--all-presets", tmp / "x", "--user", "TWIN"}, {env});
    EXPECT_EQ(named.status, 2);
    EXPECT_NE(named.err.find("--user NAME cannot be used with --all-presets"), std::string::npos) << named.err;
}

TEST(RenderEdges, ProgressShowsOnATerminalOnceARenderTakesLong)
{
    const struct {
        bool terminal;
        std::vector<double> times;  // clock at each update, 1..n of n = times.size() blocks
        const char* expected;
    } cases[] = {
        {true, {0.5, 1.0, 1.5}, ""},                                           // done within 2 s
        {false, {1.0, 2.5, 3.0, 4.0}, ""},                                     // not a terminal
        {true, {1.0, 3.0, 3.1, 4.0}, "| 50%  0:03 left|100%  0:00 left|"},    // every 0.25 s at most
        {true, {2.0, 2.0, 2.0, 9000.0}, "| 25%  0:06 left|100%  0:00 left|"}, // after the quiet time
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        double now = 0.0;
        std::string out;
        z808render::RenderProgress p(c.terminal, [&] { return now; }, [&](const std::string& s) { out += s; });
        for (size_t i = 0; i < c.times.size(); ++i) {
            now = c.times[i];
            p.update(i + 1, c.times.size());
        }
        p.finish();
        std::string shown;  // each line as "|NN%  m:ss left", the final clear as "|"
        for (size_t at = 0; (at = out.find("\r\033[K", at)) != std::string::npos; at += 4) {
            const size_t next = out.find("\r\033[K", at + 4);
            std::string text = out.substr(at + 4, next == std::string::npos ? std::string::npos : next - at - 4);
            if (text.rfind("rendering ", 0) == 0)
                text.erase(0, 10);
            shown += "|" + text;
        }
        EXPECT_EQ(shown, c.expected) << out;
    }
    EXPECT_EQ(z808render::RenderProgress::clockTime(3723.4), "1:02:03");
    EXPECT_EQ(z808render::RenderProgress::clockTime(59.6), "1:00");

    // A short render on a terminal prints nothing at all; the help names the limits.
    TempDir tmp;
    RunOptions onTerminal;
    onTerminal.stderrOnTerminal = true;
    const ToolResult r = runTool({"--length", "0.1", "--tail", "0", "--out", tmp / "s.wav"}, onTerminal);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    const ToolResult help = runTool({"--help"});
    EXPECT_NE(help.out.find("at most one hour long"), std::string::npos);
    EXPECT_NE(help.out.find("written as RF64"), std::string::npos);
}

} // namespace
