// zundra808-render as a user runs it: refusals, whole files or none, the preset export.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tools/SmfBuilder.hpp"
#include "tools/ToolRun.hpp"
#include "tools/render/Cli.hpp"

using namespace z808tooltest;

namespace {

// Counts newline characters, so text without a final newline comes out one short. An expected
// count of 1 therefore also demands that the message ends its line.
size_t lineCount(const std::string& s)
{
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

// Each case runs the tool as a process of its own. Status 2 marks a fault in the command line
// itself; status 1 marks arguments that are well formed but name a file or folder that cannot be
// used.
TEST(RenderCli, BadInputIsRefusedInOneLineAndWritesNothing)
{
    TempDir tmp;
    const std::string in = tmp / "in";
    // Kept apart from the inputs, so an empty listing of this folder proves that a refused run
    // left nothing, under whatever name.
    const std::string out = tmp / "out";
    std::filesystem::create_directory(in);
    std::filesystem::create_directory(out);
    smf::Track t;
    t.at(0, {0x90, 36, 100}).at(480, {0x80, 36, 0}).end(0);
    const std::vector<uint8_t> good = smf::file(1, 480, {t});
    // The track chunk still announces its full length, so the reader finds five bytes fewer than
    // promised and reports the track as cut off.
    std::vector<uint8_t> cut(good.begin(), good.end() - 5);
    ASSERT_TRUE(smf::write(in + "/cut.mid", cut));
    ASSERT_TRUE(smf::write(in + "/type2.mid", smf::file(2, 480, {t})));
    ASSERT_TRUE(writeText(in + "/text.mid", "this is not a MIDI file\n"));
    const std::string wav = out + "/x.wav";

    const struct {
        std::vector<std::string> args;
        int status;
        const char* message;
    } cases[] = {
        {{"--preset", "NO SUCH PRESET", "--out", wav}, 2, "unknown preset \"NO SUCH PRESET\""},
        {{"--preset", "0", "--out", wav}, 2, "number 0 is outside 1..63"},
        {{"--preset", "64", "--out", wav}, 2, "number 64 is outside 1..63"},
        {{"--param", "warmth=0.5", "--out", wav}, 2, "unknown parameter \"warmth\""},
        {{"--param", "drive=1.5", "--out", wav}, 2, "--param drive: \"1.5\" is not a value from 0 to 1"},
        {{"--param", "drive=-0.1", "--out", wav}, 2, "\"-0.1\" is not a value from 0 to 1"},
        {{"--param", "drive=nan", "--out", wav}, 2, "\"nan\" is not a value from 0 to 1"},
        {{"--param", "drive", "--out", wav}, 2, "\"drive\" is not SYMBOL=VALUE"},
        {{"--note", "H2", "--out", wav}, 2, "--note: \"H2\" is not a note name"},
        {{"--note", "G#9", "--out", wav}, 2, "--note: \"G#9\""},
        {{"--velocity", "0", "--out", wav}, 2, "--velocity: \"0\" is not a whole number from 1 to 127"},
        {{"--length", "-1", "--out", wav}, 2, "--length: \"-1\""},
        {{"--length", "0", "--tail", "0", "--out", wav}, 2, "nothing to render"},
        {{"--rate", "1000", "--out", wav}, 2, "--rate: \"1000\""},
        {{"--block", "0", "--out", wav}, 2, "--block: \"0\""},
        {{"--format", "mp3", "--out", wav}, 2, "\"mp3\" is not pcm16, pcm24 or float"},
        {{"--low-end", "deep", "--out", wav}, 2, "--low-end: \"deep\" is not classic or full"},
        {{"--quality", "best", "--out", wav}, 2, "--quality: \"best\" is not standard or high"},
        {{"--loud", "--out", wav}, 2, "unknown option \"--loud\""},
        {{"--note", "C2"}, 2, "--out FILE.wav is required"},
        {{"--midi", in + "/cut.mid", "--note", "C2", "--out", wav}, 2, "cannot be used with --midi"},
        {{"--free-clock", "--out", wav}, 2, "--free-clock only applies to --midi"},
        {{"--all-presets", out, "--out", wav}, 2, "--out cannot be used with --all-presets"},
        {{"--user", "--out", wav}, 2, "--user only applies to --all-presets"},
        {{"--midi", in + "/missing.mid", "--out", wav}, 1, "missing.mid: cannot read (No such file or directory)"},
        {{"--midi", in + "/cut.mid", "--out", wav}, 1, "cut.mid: malformed MIDI file: track 1: cut off"},
        {{"--midi", in + "/text.mid", "--out", wav}, 1, "text.mid: not a standard MIDI file"},
        {{"--midi", in + "/type2.mid", "--out", wav}, 1, "MIDI file type 2 is not supported"},
        {{"--out", out + "/no/such/folder/x.wav"}, 1, "x.wav: cannot write (No such file or directory)"},
        {{"--out", out}, 1, "cannot write (is a directory)"},
        {{"--all-presets", in + "/text.mid/sub"}, 1, "text.mid/sub: cannot create the folder (Not a directory)"},
        {{"--all-presets", in + "/text.mid"}, 1, "text.mid: not a folder"},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& a : c.args)
            line += a + " ";
        SCOPED_TRACE(line);
        const ToolResult r = runTool(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "starts with" test.
        EXPECT_EQ(r.err.rfind("zundra808-render: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        // Looked at after every case, so a stray file is blamed on the arguments that made it and
        // cannot pass unseen into the next case.
        EXPECT_EQ(listDir(out), std::vector<std::string>{});
    }
}

// Two seconds at the default 48 kHz is 96000 stereo frames, at least 384000 bytes even in 16 bits,
// so the 100000-byte limit strikes well after writing has begun.
TEST(RenderCli, AFailedWriteLeavesNoFileBehind)
{
    TempDir tmp;
    // The file-size limit makes the write fail half-way, as a full disk would.
    const ToolResult r = runTool({"--length", "2", "--out", tmp / "big.wav"}, {{}, 100000});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("big.wav: cannot write (File too large)"), std::string::npos) << r.err;
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    // The whole folder is compared, not just big.wav, so a partial file left under a temporary
    // name fails too.
    EXPECT_EQ(listDir(tmp.path()), std::vector<std::string>{});
}

TEST(RenderCli, AnInterruptedRenderLeavesNoFileBehind)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        TempDir tmp;
        // An hour at 384 kHz in small blocks: far longer than the wait below.
        const pid_t pid = startTool({"--length", "3599", "--tail", "1", "--rate", "384000", "--block", "16", "--out",
                                     tmp / "long.wav"});
        // Must stop the test here: kill() with 0 would signal this process's own group, and with
        // -1 every process it may signal.
        ASSERT_GT(pid, 0);
        // Wait for the temporary file to hold some audio.
        bool writing = false;
        // Up to 1000 waits of 10 ms give a slow machine about ten seconds, while a quick one
        // leaves the loop as soon as audio is on disk.
        for (int i = 0; i < 1000 && !writing; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // Looks at whatever name appears, so the test does not depend on what the temporary
            // file is called.
            for (const std::string& name : listDir(tmp.path()))
                writing = writing || std::filesystem::file_size(tmp / name) > 65536;
        }
        // Not an ASSERT: returning here would skip the kill and the wait below and leave an
        // hour-long render running.
        EXPECT_TRUE(writing);
        ::kill(pid, sig);
        // 130 for SIGINT and 143 for SIGTERM. Waiting also orders the steps: the folder may be
        // listed only once the tool has ended and had its chance to clean up.
        EXPECT_EQ(waitTool(pid), 128 + sig);
        EXPECT_EQ(listDir(tmp.path()), std::vector<std::string>{});
    }
}

struct PresetFiles {
    std::vector<std::string> names;
    // Each bad file has already been reported by name; the count lets the caller assert on the
    // folder as a whole.
    size_t bad = 0;
};

// Every file of the folder must be a stereo WAV of the expected length, finite and
// audible.
PresetFiles checkPresetFiles(const std::string& dir, size_t frames)
{
    PresetFiles r;
    r.names = listDir(dir);
    for (const std::string& name : r.names) {
        const Wav w = readWav(dir + "/" + name);
        float peak = 0.0f;
        // Starts from the read result, so an unreadable file fails even though it has no samples
        // to loop over.
        bool finite = w.ok;
        for (size_t i = 0; i < w.left.size(); ++i) {
            finite = finite && std::isfinite(w.left[i]) && std::isfinite(w.right[i]);
            // A NaN compares false and so never becomes the peak, which is why finiteness is
            // tracked separately.
            peak = std::max({peak, std::fabs(w.left[i]), std::fabs(w.right[i])});
        }
        if (!finite || w.left.size() != frames || peak < 0.01f) {
            // Records the failure and carries on, so one run names every bad file.
            ADD_FAILURE() << name << ": ok " << w.ok << ", frames " << w.left.size() << ", peak " << peak;
            ++r.bad;
        }
    }
    return r;
}

TEST(RenderCli, AllPresetsWritesOneFinitePlayingFilePerPreset)
{
    TempDir tmp;
    // User presets whose names must not turn into paths.
    std::filesystem::create_directory(tmp / "ZUNDRA808");
    // Everything that follows the name on a preset line, newline included, so each "name + values"
    // below is one complete preset: four in all.
    const std::string values = "|0.3|0.6|0.3|0.6|0.3|0.5|0.4|0.7|0.45|0.85|0.4|0|0|0|0|0|0|0.7308|0.7055|0|0|0|-1\n";
    ASSERT_TRUE(writeText(tmp / "ZUNDRA808/presets.txt",
                          "# ZUNDRA 808 user presets v1\n../../Escape" + values + "a/b:c*?" + values + "  .  " +
                              values + "MY BASS" + values));
    // Points the tool at the presets written above, so those of whoever runs the test cannot
    // change the counts.
    const std::vector<std::string> env = {"APPDATA=" + tmp.path()};
    // 0.15 s of note and 0.1 s of tail at 48 kHz: 7200 + 4800 = 12000 frames.
    const size_t frames = 7200 + 4800;

    {
        SCOPED_TRACE("factory presets");
        const ToolResult r = runTool({"--all-presets", tmp / "factory", "--length", "0.15", "--tail", "0.1"}, {env});
        ASSERT_EQ(r.status, 0) << r.err;
        // Not on a terminal: no progress line.
        EXPECT_EQ(r.out + r.err, "");
        const PresetFiles files = checkPresetFiles(tmp / "factory", frames);
        // Must hold before the fixed indexes below are used. They rely on the listing being sorted
        // by name: preset 5 is at index 4.
        ASSERT_EQ(files.names.size(), 63u);
        EXPECT_EQ(files.bad, 0u);
        EXPECT_EQ(files.names.front(), "01-midnight-trap.wav");
        EXPECT_EQ(files.names[4], "05-hard-trap.wav");
        EXPECT_EQ(files.names[15], "16-punchy-90s.wav");
        EXPECT_EQ(files.names.back(), "63-acid-sub.wav");
    }
    {
        SCOPED_TRACE("with user presets, on a terminal");
        RunOptions options{env};
        options.stderrOnTerminal = true;
        const ToolResult r =
            runTool({"--all-presets", tmp / "all/", "--user", "--length", "0.15", "--tail", "0.1", "--format", "pcm16"},
                    options);
        ASSERT_EQ(r.status, 0) << r.err;
        // 63 factory presets and 4 user presets make 67, and the user presets come last.
        EXPECT_NE(r.err.find("[67/67] MY BASS"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("67 files written"), std::string::npos) << r.err;
        const PresetFiles files = checkPresetFiles(tmp / "all", frames);
        ASSERT_EQ(files.names.size(), 67u);
        EXPECT_EQ(files.bad, 0u);
        // "user-" sorts after the digits, so these are the last four. Path characters become
        // hyphens, and a name with nothing usable in it, "  .  ", becomes "preset"; the number in
        // front keeps such names apart.
        EXPECT_EQ(std::vector<std::string>(files.names.end() - 4, files.names.end()),
                  (std::vector<std::string>{"user-01-escape.wav", "user-02-a-b-c.wav", "user-03-preset.wav",
                                            "user-04-my-bass.wav"}));
    }
    // Nothing was written outside the folders given.
    EXPECT_EQ(listDir(tmp.path()), (std::vector<std::string>{"ZUNDRA808", "all", "factory"}));
    EXPECT_EQ(listDir(tmp / "ZUNDRA808"), std::vector<std::string>{"presets.txt"});
}

TEST(RenderCli, HelpShowsExamplesAndListNamesThePresets)
{
    const ToolResult help = runTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Examples:"), std::string::npos);
    EXPECT_NE(help.out.find("zundra808-render --preset \"HARD TRAP\" --note C2 --out"), std::string::npos);
    EXPECT_EQ(help.err, "");

    // A folder without a preset file, so the list holds the 63 factory presets alone.
    TempDir empty;
    const ToolResult list = runTool({"--list"}, {{"APPDATA=" + empty.path()}});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(lineCount(list.out), 63u);
    EXPECT_NE(list.out.find(" 5  HARD TRAP"), std::string::npos) << list.out;
}

// The expected numbers follow 12 x (octave + 1) + semitone: C2 is 12 x 3 + 0 = 36, and B#3 is 12 x
// 4 + 12 = 60. The range is judged after the accidental is applied: G9 is 127 but G#9 would be
// 128, and Cb-1 would be -1, so both are refused.
TEST(RenderCli, NoteNames)
{
    const struct {
        const char* text;
        int note;  // -1: refused
    } cases[] = {
        {"C2", 36}, {"c2", 36}, {"C4", 60}, {"A4", 69}, {"C#2", 37}, {"Db2", 37}, {"Bb1", 34}, {"B#3", 60},
        {"C-1", 0}, {"G9", 127}, {"0", 0}, {"127", 127}, {"36", 36},
        {"G#9", -1}, {"Cb-1", -1}, {"128", -1}, {"H2", -1}, {"C", -1}, {"C2x", -1}, {"C--1", -1},
        {"", -1}, {"-1", -1}, {"C100", -1}, {"0036", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int note = -1;
        const bool ok = z808render::parseNoteName(c.text, note);
        EXPECT_EQ(ok, c.note >= 0);
        // The note is compared only on success; what a refusal leaves in it is not part of the
        // contract tested here.
        if (ok) {
            EXPECT_EQ(note, c.note);
        }
    }
}

// Letters are lowered, each run of other characters becomes one hyphen, and none stays at either
// end: "../../ETC/PASSWD" loses its leading run and keeps one hyphen for the inner slash. An empty
// result falls back to "preset".
TEST(RenderCli, SafeFileNames)
{
    const struct {
        const char* name;
        const char* file;
    } cases[] = {
        {"HARD TRAP", "hard-trap"}, {"RAW KICK 909", "raw-kick-909"}, {"../../ETC/PASSWD", "etc-passwd"},
        {"  A  B  ", "a-b"}, {"...", "preset"}, {"", "preset"}, {"A\\B\"C<D>E", "a-b-c-d-e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(z808render::safeFileName(c.name), c.file) << c.name;
}

} // namespace
