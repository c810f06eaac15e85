// zundra808-render's output in every situation --out can point at, and the preset file
// it reads: each row checks the exit status, the message and what is left on disk,
// byte for byte. Rows about permissions run when the suite runs as a user (CTest runs
// it as nobody too); the row about another user's file runs when it runs as root.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/FileSituations.hpp"
#include "tools/SmfBuilder.hpp"
#include "tools/ToolRun.hpp"

using namespace z808tooltest;
using z808test::fileBytes;
using z808test::kindAt;
using z808test::modeOf;
using z808test::putBytes;
using z808test::runningAsRoot;
using z808test::ScratchDir;
namespace fs = std::filesystem;

namespace {

// Shared by the renders that go through renderTo. 0.05 s with no tail at the tool's default 48 kHz
// is 2400 stereo frames, or 9600 bytes of 16-bit samples: quick to make, yet larger than the
// 4096-byte limit AFullDiskKeepsTheEarlierTake may set.
const std::vector<std::string> kRender = {"--length", "0.05", "--tail", "0", "--format", "pcm16"};
// Plain text rather than a WAV, so a partly or wholly overwritten file cannot pass for the old
// one.
const std::string kEarlierTake = "an earlier take, not to be lost\n";

std::vector<std::string> renderTo(const std::string& out, std::vector<std::string> extra = {})
{
    std::vector<std::string> args = kRender;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("--out");
    args.push_back(out);
    return args;
}

// Whom a row needs the tool to run as. Root passes permission checks, so User rows prove nothing
// under root; OtherUser rows need root to give the folder away and to run the tool as nobody.
enum class Who { Anyone, User, OtherUser };

struct Row {
    const char* what;
    Who who;
    // Makes the situation under `d`; returns --out and the path whose bytes are checked.
    std::function<std::pair<std::string, std::string>(const ScratchDir& d)> setup;
    // As the rows use it: 0 for a finished write, 1 for a write that failed, 2 for a target the
    // tool refuses.
    int status;
    const char* message;  // what follows --out on the one line of standard error, or "" for none
    const char* bytes;    // "take": the render; "kept": kEarlierTake; "nothing"
    // Kind of the --out path itself, not of the watched path: a link must still be a link after
    // its target was written.
    const char* kindAfter;
    // Mode of the watched path. Because 0 means unchecked, the mode-000 row cannot check its mode
    // here.
    unsigned modeAfter;   // 0: not checked
};

} // namespace

TEST(RenderOutputSituations, EveryCaseKeepsTheUsersFilesAndSaysWhatHappened)
{
    // One good render supplies the bytes for the "take" rows, which therefore also rely on equal
    // arguments giving equal files.
    ScratchDir reference;
    ASSERT_EQ(runTool(renderTo(reference / "take.wav")).status, 0);
    const std::string take = fileBytes(reference / "take.wav");
    // Keeps an empty or header-only file from becoming the reference.
    ASSERT_GT(take.size(), 1000u);

    // Builds a setup for a given mode. The mode is captured by value because the inner lambda
    // outlives this call, and the bytes go in before the chmod, since an ordinary user could not
    // write them after mode 000 or 444.
    const auto earlier = [](unsigned mode) {
        return [mode](const ScratchDir& d) {
            putBytes(d / "take.wav", kEarlierTake);
            ::chmod((d / "take.wav").c_str(), mode);
            return std::make_pair(d / "take.wav", d / "take.wav");
        };
    };
    const Row rows[] = {
        {"no file yet", Who::Anyone, [](const ScratchDir& d) { return std::make_pair(d / "take.wav", d / "take.wav"); },
         0, "", "take", "file", 0},
        {"an earlier take (mode 640)", Who::Anyone, earlier(0640), 0, "", "take", "file", 0640},
        {"a file the user may not read or write (mode 000)", Who::User, earlier(0), 1,
         ": cannot write (Permission denied)", "kept", "file", 0},
        {"a read-only take (mode 444)", Who::User, earlier(0444), 1, ": cannot write (Permission denied)",
         "kept", "file", 0444},
        {"another user's take in the user's folder", Who::OtherUser, earlier(0644), 1,
         ": cannot write (Permission denied)", "kept", "file", 0644},
        {"a link to a take elsewhere", Who::Anyone,
         [](const ScratchDir& d) {
             fs::create_directory(d / "takes");
             putBytes(d / "takes/07.wav", kEarlierTake);
             ::chmod((d / "takes/07.wav").c_str(), 0604);
             // The link target is relative to the link's own folder, so it resolves inside the
             // scratch directory whatever the working directory is. The row then expects new bytes
             // and the old mode 604 at the target.
             fs::create_symlink("takes/07.wav", d / "take.wav");
             return std::make_pair(d / "take.wav", d / "takes/07.wav");
         },
         0, "", "take", "link", 0604},
        {"a link to nothing", Who::Anyone,
         [](const ScratchDir& d) {
             // Neither the target nor its folder exists. Watching the target shows that nothing
             // was created through the link.
             fs::create_symlink("takes/gone.wav", d / "take.wav");
             return std::make_pair(d / "take.wav", d / "takes/gone.wav");
         },
         1, ": cannot write (broken symbolic link)", "nothing", "link", 0},
        {"a folder", Who::Anyone,
         [](const ScratchDir& d) {
             fs::create_directory(d / "take.wav");
             // An empty watched path means there are no bytes to compare; the kind check still
             // shows that the folder is there.
             return std::make_pair(d / "take.wav", std::string());
         },
         1, ": cannot write (is a directory)", "nothing", "folder", 0},
        {"/dev/null", Who::Anyone, [](const ScratchDir&) { return std::make_pair(std::string("/dev/null"), std::string()); },
         0, "", "nothing", "device", 0},
        {"/dev/full", Who::Anyone, [](const ScratchDir&) { return std::make_pair(std::string("/dev/full"), std::string()); },
         1, ": cannot write (No space left on device)", "nothing", "device", 0},
        {"a read-only folder holding the user's writable take", Who::User,
         [](const ScratchDir& d) {
             // Mode 555 forbids creating or renaming entries in the folder, but the take inside
             // stays writable. The expected success therefore needs a write into the existing
             // file.
             fs::create_directory(d / "locked");
             putBytes(d / "locked/take.wav", kEarlierTake);
             ::chmod((d / "locked").c_str(), 0555);
             return std::make_pair(d / "locked/take.wav", d / "locked/take.wav");
         },
         0, "", "take", "file", 0},
        {"a read-only folder without the file", Who::User,
         [](const ScratchDir& d) {
             // Same folder mode as the row above, but here the file would have to be created,
             // which the folder forbids.
             fs::create_directory(d / "locked");
             ::chmod((d / "locked").c_str(), 0555);
             return std::make_pair(d / "locked/take.wav", d / "locked/take.wav");
         },
         1, ": cannot write (Permission denied)", "nothing", "nothing", 0},
        {"the user preset file", Who::Anyone,
         [](const ScratchDir& d) {
             // The run sets APPDATA to the scratch directory, which makes this very path the user
             // preset file.
             fs::create_directories(d / "ZUNDRA808");
             putBytes(d / "ZUNDRA808/presets.txt", kEarlierTake);
             return std::make_pair(d / "ZUNDRA808/presets.txt", d / "ZUNDRA808/presets.txt");
         },
         2, " is the user preset file; choose another file to write", "kept", "file", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        if ((r.who == Who::User && runningAsRoot()) || (r.who == Who::OtherUser && !runningAsRoot()))
            continue;
        // A new directory per row, so neither files nor modes carry over to the next one.
        ScratchDir d;
        const auto [out, watched] = r.setup(d);
        RunOptions options{{"APPDATA=" + d.path()}};
        // The folder goes to nobody but the take inside stays root's. Nobody could replace the
        // file by a rename, yet cannot write to it, and the row expects the refusal.
        if (r.who == Who::OtherUser) {
            ::chown(d.path().c_str(), z808test::kNobody, z808test::kNogroup);
            options.asNobody = true;
        }
        const ToolResult result = runTool(renderTo(out), options);
        EXPECT_EQ(result.status, r.status);
        EXPECT_EQ(result.out, "");
        if (*r.message == '\0') {
            EXPECT_EQ(result.err, "");
        } else {
            // One line: the program, the path as given, what happened.
            EXPECT_EQ(result.err, "zundra808-render: " + out + r.message + "\n");
        }
        const std::string expect = std::string(r.bytes) == "take" ? take
                                   : std::string(r.bytes) == "kept" ? kEarlierTake
                                                                    : "<nothing>";
        // Has to come before the chmod below, which changes the mode being checked.
        if (r.modeAfter != 0) {
            EXPECT_EQ(modeOf(watched), r.modeAfter);
        }
        ::chmod(watched.c_str(), 0600);  // to read a mode-000 file back
        // The empty path is tested first, so folder and device rows end at "<nothing>" without a
        // file being read.
        EXPECT_EQ(watched.empty() || kindAt(watched) == "nothing" ? "<nothing>" : fileBytes(watched), expect);
        EXPECT_EQ(kindAt(out), r.kindAfter);
        // A temporary file must not stay behind, whether the render succeeded or failed.
        for (const std::string& name : listDir(d.path()))
            EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
    }
}

TEST(RenderOutputSituations, AFifoGetsTheWholeTake)
{
    ScratchDir d;
    ASSERT_EQ(runTool(renderTo(d / "take.wav")).status, 0);
    ASSERT_EQ(::mkfifo((d / "pipe.wav").c_str(), 0600), 0);
    std::string heard;
    // Opening a FIFO for writing normally waits for a reader, so the listener starts before the
    // tool runs. It reads until the writing side is closed.
    std::thread listener([&] { heard = fileBytes(d / "pipe.wav"); });
    const ToolResult r = runTool(renderTo(d / "pipe.wav"));
    // The join must precede the comparison: until then the other thread may still be writing to
    // heard.
    listener.join();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(heard, fileBytes(d / "take.wav"));
    // Still a FIFO, so the take went through it and did not replace it with a regular file.
    EXPECT_EQ(kindAt(d / "pipe.wav"), "fifo");
}

TEST(RenderOutputSituations, NeverOverItsOwnMidiInput)
{
    ScratchDir d;
    smf::Track t;
    t.at(0, {0x90, 36, 100}).at(96, {0x80, 36, 0}).end(0);
    ASSERT_TRUE(smf::write(d / "song.mid", smf::file(0, 480, {t})));
    const std::string song = fileBytes(d / "song.mid");
    fs::create_symlink("song.mid", d / "link.wav");
    // Three spellings of one file: its plain path, a symbolic link and a path with "/./" in it.
    // Comparing path strings would catch just the first.
    for (const std::string& out : {d / "song.mid", d / "link.wav", d.path() + "/./song.mid"}) {
        SCOPED_TRACE(out);
        const ToolResult r = runTool({"--midi", d / "song.mid", "--tail", "0", "--out", out});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "zundra808-render: " + out + " is the MIDI file it renders; choose another file to write\n");
        EXPECT_EQ(fileBytes(d / "song.mid"), song);
    }
}

TEST(RenderOutputSituations, AFullDiskKeepsTheEarlierTake)
{
    ScratchDir d;
    const std::string folder = d / "disk";
    fs::create_directory(folder);
    // The callback hands back a single string, so status, message, folder listing and file bytes
    // are packed into it and compared in one go below.
    const std::string seen = z808test::inChild([&] {
        const bool realDisk = z808test::makeDiskFull(folder, [&] { putBytes(folder + "/take.wav", kEarlierTake); }, 0);
        RunOptions options;
        // Without a small disk, a size limit on the tool's files stands in for it.
        options.maxFileBytes = realDisk ? 0 : 4096;
        const ToolResult r = runTool(renderTo(folder + "/take.wav"), options);
        std::string left;
        for (const std::string& name : listDir(folder))
            left += name + " ";
        return std::to_string(r.status) + "\n" + r.err + left + "\n" + fileBytes(folder + "/take.wav");
    });
    // realDisk is local to the callback; the filler file in the listing tells out here which of
    // the two set-ups ran.
    const bool mounted = seen.find(".filler") != std::string::npos;
    // The exact listing also rules out a leftover partial file. Without the small disk the 9600
    // bytes of samples run into the 4096-byte limit, hence "File too large".
    EXPECT_EQ(seen, std::string("1\nzundra808-render: ") + folder + "/take.wav: cannot write (" +
                        (mounted ? "No space left on device" : "File too large") + ")\n" +
                        (mounted ? ".filler " : "") + "take.wav \n" + kEarlierTake);
}

TEST(RenderOutputSituations, AnUnreadablePresetFileIsNamedOnce)
{
    // Three things at the preset path that cannot be read as a file. A FIFO without a writer would
    // hold up a plain blocking open, so the tool must get past it without waiting.
    for (const char* kind : {"fifo", "folder", "link to nothing"}) {
        SCOPED_TRACE(kind);
        ScratchDir d;
        fs::create_directories(d / "ZUNDRA808");
        const std::string presets = d / "ZUNDRA808/presets.txt";
        if (std::string(kind) == "fifo")
            ::mkfifo(presets.c_str(), 0600);
        else if (std::string(kind) == "folder")
            fs::create_directory(presets);
        else
            fs::create_symlink("gone.txt", presets);
        const ToolResult r = runTool({"--list"}, {{"APPDATA=" + d.path()}});
        EXPECT_EQ(r.status, 0);
        // One line per factory preset and nothing else; the warning belongs on standard error.
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 63);
        EXPECT_EQ(r.err, "zundra808-render: warning: " + presets + " cannot be read; its user presets are left out\n");
        // The first two labels are also the names kindAt returns; the link needs translating.
        // Whatever stood at the path must be left as it was.
        EXPECT_EQ(kindAt(presets), std::string(kind) == "link to nothing" ? "link" : kind);
    }
}
