// Entry point of the standalone: its command line, the checks the framework's host
// cannot do without, then the host itself, with hooks (plugin/dpf-patches/30-*) that
// keep the audio back-end search quiet, say in one line what plays, and connect the
// ports.
#include <SDL.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Z808Version.h"
#include "DistrhoStandaloneUtils.hpp"
#include "JackBridge.hpp"
#include "editor/platform/NativeWindow.hpp"

// The framework's own main, renamed at build time.
int dpfStandaloneMain(int argc, char* argv[]);

namespace {

constexpr const char* kHelp = R"(Usage: zundra808 [--no-connect]

ZUNDRA 808, a synthesizer for saturated, distorted 808 bass, as a program of its own.
It plays through JACK when a JACK server runs (PipeWire's JACK included), and through
PulseAudio or SDL2 (ALSA) otherwise. Play it from a MIDI keyboard, or from the
computer keyboard: A W S E D F T G Y H U J K O L P ; play notes, Z and X change octave.

On start it connects its two outputs to the system's playback ports and every
hardware MIDI source to its MIDI input (with JACK), or opens every MIDI input port
(without JACK).

Options:
  --no-connect   leave its ports unconnected, to wire them yourself
  --version      print the version and exit
  -h, --help     print this help and exit

Your presets and settings are kept in ~/.local/share/ZUNDRA808; when APPDATA,
USERPROFILE or XDG_DATA_HOME is set to a full path (looked at in that order), in
ZUNDRA808 there.
)";

bool autoConnect = true;
// Standard output and error while the audio back ends are tried.
int savedStdout = -1, savedStderr = -1;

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

void silence(int stream, int& saved)
{
    std::fflush(stream == STDOUT_FILENO ? stdout : stderr);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    saved = fcntl(stream, F_DUPFD_CLOEXEC, 0);
    if (null >= 0 && saved >= 0)
        dup2(null, stream);
    if (null >= 0)
        close(null);
}

void restore(int stream, int& saved)
{
    std::fflush(stream == STDOUT_FILENO ? stdout : stderr);
    if (saved >= 0) {
        dup2(saved, stream);
        close(saved);
    }
    saved = -1;
}

std::vector<std::string> portNames(jack_client_t* client, const char* pattern, const char* type, unsigned long flags)
{
    std::vector<std::string> names;
    if (const char** ports = jackbridge_get_ports(client, pattern, type, flags)) {
        for (const char** p = ports; *p != nullptr; ++p)
            names.emplace_back(*p);
        jackbridge_free(ports);
    }
    return names;
}

// The ports of our own client of one type and direction; its name is a pattern's
// start, so what a pattern reads as special is escaped.
std::vector<std::string> ownPorts(jack_client_t* client, const char* type, unsigned long flags)
{
    std::string pattern = "^";
    for (const char* c = jackbridge_get_client_name(client); c != nullptr && *c != '\0'; ++c) {
        if (std::strchr("\\^$.|?*+()[]{}", *c) != nullptr)
            pattern += '\\';
        pattern += *c;
    }
    pattern += ":";
    return portNames(client, pattern.c_str(), type, flags);
}

// Outputs to the first playback ports in order (a mono device takes both), every
// hardware MIDI source to the MIDI input.
void connectToSystem(jack_client_t* client)
{
    const std::vector<std::string> outs = ownPorts(client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    const std::vector<std::string> playback =
        portNames(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    for (size_t i = 0; i < outs.size() && !playback.empty(); ++i)
        jackbridge_connect(client, outs[i].c_str(), playback[std::min(i, playback.size() - 1)].c_str());

    const std::vector<std::string> ins = ownPorts(client, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (!ins.empty())
        for (const std::string& source :
             portNames(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsPhysical | JackPortIsOutput))
            jackbridge_connect(client, source.c_str(), ins.front().c_str());
}

} // namespace

START_NAMESPACE_DISTRHO

void standaloneOpeningClient()
{
    // libjack and the native back ends each print their failures; one line follows.
    silence(STDOUT_FILENO, savedStdout);
    silence(STDERR_FILENO, savedStderr);
}

void standaloneClientOpened(jack_client_t* client)
{
    if (client == nullptr)
        return;  // main() says why once the host has given up
    restore(STDOUT_FILENO, savedStdout);
    restore(STDERR_FILENO, savedStderr);
    if (!isUsingNativeAudio()) {
        const char* server = std::getenv("JACK_DEFAULT_SERVER");
        std::fprintf(stderr, "ZUNDRA 808: playing through JACK server \"%s\" as \"%s\" (%u Hz)\n",
                     server != nullptr && *server != '\0' ? server : "default", jackbridge_get_client_name(client),
                     static_cast<unsigned>(jackbridge_get_sample_rate(client)));
        return;
    }
    if (SDL_WasInit(SDL_INIT_AUDIO) != 0)
        std::fprintf(stderr, "ZUNDRA 808: no JACK server; playing through SDL2 (%s)\n",
                     SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "default driver");
    else
        std::fputs("ZUNDRA 808: no JACK server; playing through PulseAudio\n", stderr);
}

void standaloneClientActive(jack_client_t* client)
{
    if (!autoConnect)
        return;
    if (!isUsingNativeAudio()) {
        connectToSystem(client);
        return;
    }
    // Without JACK the MIDI inputs are opened on request only; the request chatters.
    if (supportsMIDI()) {
        silence(STDOUT_FILENO, savedStdout);
        silence(STDERR_FILENO, savedStderr);
        requestMIDI();
        restore(STDOUT_FILENO, savedStdout);
        restore(STDERR_FILENO, savedStderr);
    }
}

END_NAMESPACE_DISTRHO

int main(int argc, char* argv[])
{
    std::vector<char*> hostArgs = {argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("ZUNDRA 808 " Z808_VERSION);
            return 0;
        }
        if (arg == "--no-connect") {
            autoConnect = false;
        } else if (arg == "embed" && i + 1 < argc) {
            // The framework's own: open inside a window a host gives by its id.
            hostArgs.push_back(argv[i]);
            hostArgs.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "ZUNDRA 808: unknown option \"%s\" (see --help)\n", argv[i]);
            return 2;
        }
    }
    hostArgs.push_back(nullptr);

    // Without a display the editor cannot open and the host would run on without one,
    // busy-waiting; say so and stop instead.
    if (!z808::platform::displayAvailable()) {
        std::fputs("ZUNDRA 808: no display to open its window on (is DISPLAY set?)\n", stderr);
        return 1;
    }
    // With nothing to play through, every audio back end would fail in turn: one line
    // that names what was looked for.
    const bool jack = jackServerRunning();
    if (!jack && !nativeAudioLikely()) {
        std::fputs("ZUNDRA 808: nothing to play through: no JACK server, no PulseAudio server and "
                   "no ALSA playback device (SDL_AUDIODRIVER picks another SDL2 driver)\n",
                   stderr);
        return 1;
    }
    // A software GL renderer allocates and frees megabytes of scratch memory each frame.
    // Left to itself the allocator hands that back to the kernel every time, and the
    // next frame pays a page fault per page to get it again: most of a frame's cost.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    z808::platform::leaveOnDisplayLoss();
    const int status = dpfStandaloneMain(static_cast<int>(hostArgs.size()) - 1, hostArgs.data());
    if (savedStderr >= 0) {
        // Every back end failed; SDL2, tried last, keeps its reason.
        restore(STDOUT_FILENO, savedStdout);
        restore(STDERR_FILENO, savedStderr);
        const char* why = SDL_GetError();
        const char* driver = std::getenv("SDL_AUDIODRIVER");
        std::string sdl = driver != nullptr ? std::string(" (SDL2 with SDL_AUDIODRIVER=") + driver : " (SDL2";
        sdl += why != nullptr && *why != '\0' ? std::string(": ") + why + ")" : ")";
        std::fprintf(stderr, "ZUNDRA 808: cannot play: %s, and neither PulseAudio nor SDL2 could open an output%s\n",
                     jack ? "JACK refused the client" : "no JACK server", sdl.c_str());
    }
    return status;
}
