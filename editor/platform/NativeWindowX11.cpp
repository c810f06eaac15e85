// The window-system seam on Linux: X11 for the icon and the parent test, xdg-open for links.
#include "editor/platform/NativeWindow.hpp"

#include "editor/Resources.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace z808::platform {
namespace {

// Our own connection, opened on first use and kept: the framework's connection is not
// reachable from here, and window ids are valid across connections to the same server.
std::mutex gMutex;

Display* display()
{
    static Display* const d = XOpenDisplay(nullptr);
    return d;
}

// Xlib's default error handler ends the process; a stale or foreign window id must
// only make the call fail. The handler is process-wide, so it is swapped in around our
// own requests and errors on other connections go on to whatever was there before.
XErrorHandler gPreviousHandler = nullptr;
bool gXError = false;

int trapError(Display* d, XErrorEvent* e)
{
    if (d == display()) {
        gXError = true;
        return 0;
    }
    return gPreviousHandler ? gPreviousHandler(d, e) : 0;
}

class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : d_(d)
    {
        XSync(d_, False); // earlier errors are not ours to report
        gXError = false;
        gPreviousHandler = XSetErrorHandler(trapError);
    }
    ~ErrorTrap() { XSetErrorHandler(gPreviousHandler); }

    // Waits for the server to have handled every request so far; true if one failed.
    bool failed()
    {
        XSync(d_, False);
        return gXError;
    }

private:
    Display* d_;
};

bool hasProperty(Display* d, Window w, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType,
                                          &type, &format, &count, &after, &data);
    if (data)
        XFree(data);
    return status == Success && type != None;
}

bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    // posix_spawnp searches this default when PATH is unset.
    const std::string dirs = path ? path : "/bin:/usr/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = dirs.find(':', start);
        std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (dir.empty())
            dir = ".";
        const std::string file = dir + "/" + program;
        if (::access(file.c_str(), X_OK) == 0)
            return true;
        if (end == std::string::npos)
            return false;
        start = end + 1;
    }
}

} // namespace

bool setWindowIcon(uintptr_t nativeWindow)
{
    if (nativeWindow == 0)
        return false;
    std::lock_guard<std::mutex> lock(gMutex);
    Display* d = display();
    if (!d)
        return false;

    // One request must carry every size: leave out the largest ones if the server
    // cannot take them (only without BIG-REQUESTS). Units are 4-byte words.
    long room = XExtendedMaxRequestSize(d);
    if (room == 0)
        room = XMaxRequestSize(d);
    room -= 8; // the request's own header

    // _NET_WM_ICON is CARDINAL/32; Xlib wants format-32 data as longs, whatever their width.
    std::vector<long> data;
    for (int i = 0; i < res::appIconCount(); ++i) {
        const res::Icon icon = res::appIcon(i);
        if (!icon.argb || icon.width <= 0 || icon.height <= 0)
            continue;
        const long pixels = long(icon.width) * icon.height;
        if (long(data.size()) + 2 + pixels > room)
            continue;
        data.push_back(icon.width);
        data.push_back(icon.height);
        for (long p = 0; p < pixels; ++p)
            data.push_back(long(icon.argb[p]));
    }
    if (data.empty())
        return false;

    ErrorTrap trap(d);
    const Atom netWmIcon = XInternAtom(d, "_NET_WM_ICON", False);
    XChangeProperty(d, Window(nativeWindow), netWmIcon, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
    // Synced rather than only flushed: the window manager may read it straight away,
    // and a bad window id shows up here.
    return !trap.failed();
}

ParentState queryParent(uintptr_t nativeWindow)
{
    if (nativeWindow == 0)
        return ParentState::Unknown;
    std::lock_guard<std::mutex> lock(gMutex);
    Display* d = display();
    if (!d)
        return ParentState::Unknown;

    ErrorTrap trap(d);
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    const Status ok = XQueryTree(d, Window(nativeWindow), &root, &parent, &children, &count);
    if (children)
        XFree(children);
    if (!ok || trap.failed())
        return ParentState::Unknown;
    if (parent == root)
        return ParentState::TopLevel;

    // A reparenting window manager puts every top-level window inside a frame of its
    // own, so a parent alone does not mean embedded. The manager marks the windows it
    // manages with WM_STATE, which a window embedded in a host never gets.
    const Atom wmState = XInternAtom(d, "WM_STATE", True);
    if (wmState != None && hasProperty(d, Window(nativeWindow), wmState) && !trap.failed())
        return ParentState::TopLevel;
    return ParentState::Embedded;
}

bool openLink(const char* url)
{
    if (!url || !*url || url[0] == '-') // a leading dash would read as an option
        return false;
    if (!onPath("xdg-open"))
        return false;

    posix_spawnattr_t attr;
    if (posix_spawnattr_init(&attr) != 0)
        return false;
    // The handler starts with a clean signal state, not the audio host's.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGCHLD);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // A browser started from here must not keep the audio and MIDI devices open.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif

    char* const argv[] = { const_cast<char*>("xdg-open"), const_cast<char*>(url), nullptr };
    pid_t pid = 0;
    const int err = posix_spawnp(&pid, "xdg-open", &actions, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (err != 0)
        return false;

    // Reaped in the background so the editor never waits on the desktop.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

void leaveOnDisplayLoss()
{
    XSetIOErrorHandler([](Display*) -> int {
        static const char kMessage[] = "ZUNDRA 808: lost the connection to the display\n";
        const ssize_t written = ::write(2, kMessage, sizeof(kMessage) - 1);
        (void)written;
        ::_exit(1);
    });
}

bool displayAvailable()
{
    Display* const d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return false;
    XCloseDisplay(d);
    return true;
}

} // namespace z808::platform
