// Entry point of the standalone: checks what the framework's host cannot do without,
// then hands over to it.
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/platform/NativeWindow.hpp"

// The framework's own main, renamed at build time.
int dpfStandaloneMain(int argc, char* argv[]);

namespace {

bool exists(const std::string& path)
{
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

// Asks libjack, quietly, whether a server answers (the host would use it first).
bool jackServerRunning()
{
    void* lib = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr)
        return false;
    using Quiet = void (*)(void (*)(const char*));
    using Open = void* (*)(const char*, int, int*, ...);
    using Close = int (*)(void*);
    auto setError = reinterpret_cast<Quiet>(dlsym(lib, "jack_set_error_function"));
    auto setInfo = reinterpret_cast<Quiet>(dlsym(lib, "jack_set_info_function"));
    auto open = reinterpret_cast<Open>(dlsym(lib, "jack_client_open"));
    auto close = reinterpret_cast<Close>(dlsym(lib, "jack_client_close"));
    bool running = false;
    if (open != nullptr && close != nullptr) {
        auto silent = [](const char*) {};
        if (setError != nullptr)
            setError(silent);
        if (setInfo != nullptr)
            setInfo(silent);
        int status = 0;
        constexpr int kNoStartServer = 0x01;
        if (void* client = open("zundra808-probe", kNoStartServer, &status)) {
            running = true;
            close(client);
        }
        if (setError != nullptr)
            setError(nullptr);
        if (setInfo != nullptr)
            setInfo(nullptr);
    }
    dlclose(lib);
    return running;
}

// Whether the native fallbacks (PulseAudio, ALSA, SDL) have anything to open.
bool nativeAudioLikely()
{
    if (std::getenv("SDL_AUDIODRIVER") != nullptr || std::getenv("PULSE_SERVER") != nullptr)
        return true;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"))
        if (exists(std::string(runtime) + "/pulse/native"))
            return true;
    if (exists("/run/user/" + std::to_string(getuid()) + "/pulse/native") || exists("/var/run/pulse/native"))
        return true;
    // An ALSA playback device.
    if (DIR* d = opendir("/dev/snd")) {
        bool found = false;
        while (const dirent* e = readdir(d)) {
            const size_t n = std::strlen(e->d_name);
            if (std::strncmp(e->d_name, "pcmC", 4) == 0 && n > 0 && e->d_name[n - 1] == 'p') {
                found = true;
                break;
            }
        }
        closedir(d);
        if (found)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    // Without a display the editor cannot open and the host would run on without one,
    // busy-waiting; say so and stop instead.
    if (!z808::platform::displayAvailable()) {
        std::fputs("ZUNDRA 808: no display to open its window on (is DISPLAY set?)\n", stderr);
        return 1;
    }
    // With nothing to play through, every audio back end would fail in turn, each with
    // its own messages; one clear line instead.
    if (!jackServerRunning() && !nativeAudioLikely()) {
        std::fputs("ZUNDRA 808: no JACK server and no audio device to play through\n", stderr);
        return 1;
    }
    // A software GL renderer allocates and frees megabytes of scratch memory each frame.
    // Left to itself the allocator hands that back to the kernel every time, and the
    // next frame pays a page fault per page to get it again: most of a frame's cost.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    z808::platform::leaveOnDisplayLoss();
    return dpfStandaloneMain(argc, argv);
}
