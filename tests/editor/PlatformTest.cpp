/*
 * Exercises the embedded resources and the platform functions against real surroundings: temporary
 * folders, a changed environment, a fake xdg-open script and a private Xvfb server. The resource
 * tests read raw bytes at the offsets fixed by the TrueType and PNG formats, with size asserts
 * ahead of the reads. The link tests swap PATH for one scope. The window test does the same with
 * DISPLAY, which must name the private server before the platform code is asked about that
 * server's windows. Its last part uses the built-in icons again, as the expected contents of the
 * window's icon property.
 */
#include "editor/platform/NativeWindow.hpp"
#include "editor/Resources.hpp"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace z808;

// The casts keep the shifts unsigned; a byte of 0x80 or more shifted by 24 as an int would
// overflow. Bytes 00 01 00 00 give 0x00010000.
uint32_t be32(const unsigned char* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

std::string makeTempDir()
{
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/z808-platform-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    // The path is copied into the result before the array goes out of scope. A failure becomes an
    // empty string, which the callers assert on.
    return dir ? dir : "";
}

void removeTree(const std::string& dir)
{
    // With an error_code, remove_all reports a failure instead of throwing, so a cleanup problem
    // cannot fail a test.
    std::error_code ignored;
    if (!dir.empty())
        std::filesystem::remove_all(dir, ignored);
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv runs, because changing the environment may
        // invalidate the pointer getenv returned.
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // had_ tells a variable that was unset from one that was set but empty; the first must be
        // removed again, not set to an empty string.
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object. The callers pass literals.
    const char* name_;
    bool had_ = false;
    std::string old_;
};

// ---------------------------------------------------------------------------------------
// Built-in resources

TEST(PlatformResources, FontsAreWholeTrueTypeFiles)
{
    const res::Blob fonts[] = {
        res::fontRubikGlitch(), res::fontRubikLight(), res::fontChakraPetchBold(),
        res::fontShareTechMono(), res::fontRajdhaniBold(), res::fontRajdhaniRegular(),
    };
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const res::Blob& f = fonts[i];
        ASSERT_NE(f.data, nullptr);
        // A fatal assert, since the reads of the 12-byte header below depend on it.
        ASSERT_GE(f.size, 12u);
        EXPECT_EQ(be32(f.data), 0x00010000u);
        // The table directory, and every table it lists, lie inside the blob.
        const unsigned tables = unsigned(f.data[4]) << 8 | f.data[5];
        ASSERT_GT(tables, 0u);
        // The directory is 16 bytes per table after the header: 10 tables need 12 + 160 = 172
        // bytes. Without this check the loop could read past the blob.
        ASSERT_LE(12u + 16u * tables, f.size);
        for (unsigned t = 0; t < tables; ++t) {
            const unsigned char* rec = f.data + 12 + 16 * t;
            // Offset and length are added in 64 bits; in 32 bits a huge offset could wrap round to
            // a small sum and pass.
            EXPECT_LE(uint64_t(be32(rec + 8)) + be32(rec + 12), f.size);
        }
    }
    // Six different faces, not one file six times.
    for (int i = 0; i < 6; ++i)
        for (int j = i + 1; j < 6; ++j)
            EXPECT_FALSE(fonts[i].size == fonts[j].size
                         && std::memcmp(fonts[i].data, fonts[j].data, fonts[i].size) == 0)
                << i << " and " << j;
}

TEST(PlatformResources, LogoIsRgbaPng368x296)
{
    const res::Blob logo = res::logoPng();
    ASSERT_NE(logo.data, nullptr);
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk: length 4, type 4, data 13,
    // checksum 4. The fixed offsets below all lie inside them.
    ASSERT_GT(logo.size, 33u);
    const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    ASSERT_EQ(std::memcmp(logo.data, signature, 8), 0);
    ASSERT_EQ(std::memcmp(logo.data + 12, "IHDR", 4), 0);
    EXPECT_EQ(be32(logo.data + 16), 368u);
    EXPECT_EQ(be32(logo.data + 20), 296u);
    EXPECT_EQ(logo.data[24], 8);  // bit depth
    EXPECT_EQ(logo.data[25], 6);  // colour type: RGBA
    // The IEND chunk carries no data, so its type is followed only by the 4-byte checksum and
    // starts 8 bytes before the end.
    EXPECT_EQ(std::memcmp(logo.data + logo.size - 8, "IEND", 4), 0);
}

TEST(PlatformResources, IconsAreDecodedArgb)
{
    ASSERT_GT(res::appIconCount(), 0);
    for (int i = 0; i < res::appIconCount(); ++i) {
        SCOPED_TRACE(i);
        const res::Icon icon = res::appIcon(i);
        ASSERT_NE(icon.argb, nullptr);
        ASSERT_GT(icon.width, 0);
        ASSERT_GT(icon.height, 0);
        bool anyAlpha = false, accent = false;
        for (int p = 0; p < icon.width * icon.height; ++p) {
            anyAlpha |= (icon.argb[p] >> 24) != 0;
            // The bars' green, opaque: proves the channels are in ARGB order.
            accent |= icon.argb[p] == 0xFFB0FF3Eu;
        }
        EXPECT_TRUE(anyAlpha);
        EXPECT_TRUE(accent);
    }
    // An index just past the end or below zero yields an icon without pixels, so callers can test
    // argb instead of the range.
    EXPECT_EQ(res::appIcon(res::appIconCount()).argb, nullptr);
    EXPECT_EQ(res::appIcon(-1).argb, nullptr);
}

// ---------------------------------------------------------------------------------------
// Links

TEST(PlatformOpenLink, RejectsMissingUrl)
{
    EXPECT_FALSE(platform::openLink(nullptr));
    EXPECT_FALSE(platform::openLink(""));
}

TEST(PlatformOpenLink, FalseWhenNoHandlerOnPath)
{
    const std::string empty = makeTempDir();
    ASSERT_FALSE(empty.empty());
    {
        // An empty folder as the whole PATH hides any handler installed on the machine. The inner
        // block restores PATH before the folder is removed.
        ScopedEnv path("PATH", empty);
        EXPECT_FALSE(platform::openLink("https://example.org/"));
    }
    removeTree(empty);
}

TEST(PlatformOpenLink, PassesUrlAsOneArgumentWithoutShell)
{
    const std::string dir = makeTempDir();
    ASSERT_FALSE(dir.empty());
    const std::string out = dir + "/args", marker = dir + "/injected";
    {
        // The block closes the stream, so the script is complete on disk before it is made
        // executable and run.
        std::ofstream script(dir + "/xdg-open");
        // The script writes its argument count and first argument to a temporary name and then
        // renames it, so the polling loop below cannot read a half-written file.
        script << "#!/bin/sh\nprintf '%s\\n%s' \"$#\" \"$1\" > '" << out << ".tmp' && mv '"
               << out << ".tmp' '" << out << "'\n";
    }
    ASSERT_EQ(chmod((dir + "/xdg-open").c_str(), 0755), 0);

    // Through a shell, the space would split it and the rest would run a command.
    const std::string url = "mailto:a@b.invalid?subject=two words;touch " + marker + " $(touch " + marker + ")";
    {
        // The fake handler's folder comes first so that it wins over an installed xdg-open; the
        // system folders stay because the script needs mv.
        ScopedEnv path("PATH", dir + ":/usr/bin:/bin");
        EXPECT_TRUE(platform::openLink(url.c_str()));
    }
    std::string got;
    // The handler may still be running when openLink returns, so the result is awaited for up to
    // 500 waits of 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && got.empty(); ++i) {
        std::ifstream in(out);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            got = ss.str();
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // A count of 1 shows the URL arrived unsplit, and the missing marker file shows that neither
    // the semicolon nor the $( ) part was executed.
    EXPECT_EQ(got, "1\n" + url);
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
    removeTree(dir);
}

// ---------------------------------------------------------------------------------------
// Windows

TEST(PlatformWindow, NoHandle)
{
    EXPECT_EQ(platform::queryParent(0), platform::ParentState::Unknown);
    EXPECT_FALSE(platform::setWindowIcon(0));
}

// A private X server for one test, picked by the server itself (-displayfd), stopped by
// its pid when the test ends.
class PrivateXServer {
public:
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child keeps only the write end, whose number it gets on its command line.
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = { "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-terminate",
                               "-screen", "0", "320x240x24", nullptr };
        const int err = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent must drop its copy of the write end; otherwise a server that dies early would
        // never cause an end of file on the pipe.
        close(fds[1]);
        if (err != 0) {
            // pid_ is not meaningful after a failed spawn, and the destructor acts on any positive
            // value.
            pid_ = -1;
            close(fds[0]);
            return false;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        char c = 0;
        // The 15 second limit applies to each wait for a byte. Timeout, end of file and newline
        // all end the loop; the bytes 9, 9, newline make the name :99.
        while (poll(&p, 1, 15000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
            return false;
        name_ = ":" + number;
        return true;
    }
    ~PrivateXServer()
    {
        // The guard matters: kill with -1 would signal every process this user may signal. waitpid
        // then reaps the child so that no zombie remains.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

bool xvfbOnPath()
{
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/Xvfb").c_str(), X_OK) == 0)
            return true;
    return false;
}

// Last in the file: the seam keeps its display connection for the life of the process.
TEST(PlatformWindow, IconAndParentOnXvfb)
{
    if (!xvfbOnPath())
        GTEST_SKIP() << "Xvfb is not installed";
    // Declared before the DISPLAY override, so the variable is restored first and the server
    // stopped afterwards.
    PrivateXServer server;
    ASSERT_TRUE(server.start());
    ScopedEnv display("DISPLAY", server.name());

    Display* d = XOpenDisplay(server.name().c_str());
    ASSERT_NE(d, nullptr);
    const Window root = DefaultRootWindow(d);
    const Window top = XCreateSimpleWindow(d, root, 0, 0, 100, 80, 0, 0, 0);
    const Window child = XCreateSimpleWindow(d, top, 0, 0, 50, 40, 0, 0, 0);
    // What a reparenting window manager makes of a top-level: a frame holding the
    // client, which carries WM_STATE.
    const Window frame = XCreateSimpleWindow(d, root, 0, 0, 120, 100, 0, 0, 0);
    const Window managed = XCreateSimpleWindow(d, frame, 4, 20, 100, 80, 0, 0, 0);
    const Atom wmState = XInternAtom(d, "WM_STATE", False);
    // Xlib takes format-32 property data as an array of long, even where long has 64 bits.
    const long state[2] = { 1 /* NormalState */, 0 };
    XChangeProperty(d, managed, wmState, wmState, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    // An id that was valid once but no longer names a window. Xlib's default error handler would
    // end the process on it, so both calls below must cope with the error themselves.
    const Window gone = XCreateSimpleWindow(d, root, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(d, gone);
    // Xlib buffers requests. Without this round trip the platform code, on its own connection,
    // could ask about windows the server has not created yet.
    XSync(d, False);

    EXPECT_EQ(platform::queryParent(top), platform::ParentState::TopLevel);
    EXPECT_EQ(platform::queryParent(child), platform::ParentState::Embedded);
    EXPECT_EQ(platform::queryParent(managed), platform::ParentState::TopLevel);
    EXPECT_EQ(platform::queryParent(gone), platform::ParentState::Unknown);

    ASSERT_TRUE(platform::setWindowIcon(top));
    EXPECT_FALSE(platform::setWindowIcon(gone));

    // The property is one flat list: width, height, then the pixels row by row for each icon in
    // turn. A 16x16 icon would take 2 + 256 values.
    std::vector<uint32_t> expected;
    for (int i = 0; i < res::appIconCount(); ++i) {
        const res::Icon icon = res::appIcon(i);
        expected.push_back(uint32_t(icon.width));
        expected.push_back(uint32_t(icon.height));
        expected.insert(expected.end(), icon.argb, icon.argb + icon.width * icon.height);
    }

    const Atom netWmIcon = XInternAtom(d, "_NET_WM_ICON", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in 32-bit units. The 16 extra leave room to notice a property that is
    // too long, and a nonzero rest in after would reveal one longer still.
    ASSERT_EQ(XGetWindowProperty(d, top, netWmIcon, 0, long(expected.size()) + 16, False, XA_CARDINAL,
                                 &type, &format, &count, &after, &data),
              Success);
    EXPECT_EQ(type, XA_CARDINAL);
    EXPECT_EQ(format, 32);
    EXPECT_EQ(after, 0u);
    ASSERT_EQ(count, expected.size());
    // Format-32 data comes back as longs.
    const long* values = reinterpret_cast<const long*>(data);
    // Counting differences gives one failure line instead of one per pixel. The cast drops the
    // upper half of a 64-bit long, which may hold copies of the sign bit.
    size_t mismatches = 0;
    for (size_t i = 0; i < count; ++i)
        mismatches += (uint32_t(values[i]) != expected[i]);
    EXPECT_EQ(mismatches, 0u);
    XFree(data);
    XCloseDisplay(d);
}

} // namespace
