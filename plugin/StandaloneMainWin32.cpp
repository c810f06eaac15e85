// Entry point of the standalone on Windows: its command line, then the framework's host,
// with the hooks (plugin/dpf-patches/30-*) that keep the audio back-end search quiet
// and say in one line what plays. JACK comes first when libjack64.dll finds a server;
// otherwise the system's own audio through RtAudio.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DistrhoStandaloneUtils.hpp"
#include "JackBridge.hpp"
#include "Z808Version.h"

// The framework's own main, renamed at build time.
int dpfStandaloneMain(int argc, char* argv[]);

// What the native bridge opened, in words (plugin/dpf-patches/60-*).
const char* standaloneNativeAudioName();

namespace {

// A raw string, so the backslash in the settings path stands as typed; a closing parenthesis
// followed by a double quote inside the text would end it early.
constexpr const char* kHelp = R"(Usage: zundra808 [--no-connect]

ZUNDRA 808, a synthesizer for saturated, distorted 808 bass, as a program of its own.
It plays through JACK when a JACK server runs, and through the system's own audio
(WASAPI, else DirectSound) otherwise. Play it from a MIDI keyboard, or from the
computer keyboard: A W S E D F T G Y H U J K O L P ; play notes, Z and X change octave.

On start it connects its two outputs to the system's playback ports and every
hardware MIDI source to its MIDI input (with JACK), or opens every MIDI input port
(without JACK).

Options:
  --no-connect   leave its ports unconnected, to wire them yourself
  --version      print the version and exit
  -h, --help     print this help and exit

Your presets and settings are kept in %APPDATA%\ZUNDRA808.
)";

// Cleared by --no-connect in main before the host runs, and read in standaloneClientActive.
bool autoConnect = true;
// Standard output and error while the audio back ends are tried.
int savedStdout = -1, savedStderr = -1;

// Asks libjack64.dll, quietly, whether a server answers (the host would use it first).
bool jackServerRunning()
{
    HMODULE lib = LoadLibraryW(L"libjack64.dll");
    if (lib == nullptr)
        return false;
    using Quiet = void (*)(void (*)(const char*));
    using Open = void* (*)(const char*, int, int*, ...);
    using Close = int (*)(void*);
    // Functions are looked up by name at run time, so the program also starts on a machine without
    // JACK.
    const auto symbol = [lib](const char* name) { return reinterpret_cast<void*>(GetProcAddress(lib, name)); };
    auto setError = reinterpret_cast<Quiet>(symbol("jack_set_error_function"));
    auto setInfo = reinterpret_cast<Quiet>(symbol("jack_set_info_function"));
    auto open = reinterpret_cast<Open>(symbol("jack_client_open"));
    auto close = reinterpret_cast<Close>(symbol("jack_client_close"));
    bool running = false;
    // Opening and closing a client are both required for the probe; the two message hooks are
    // optional and are checked one by one.
    if (open != nullptr && close != nullptr) {
        auto silent = [](const char*) {};
        if (setError != nullptr)
            setError(silent);
        if (setInfo != nullptr)
            setInfo(silent);
        int status = 0;
        // Without this flag, opening a client may start a server, and the probe would then report
        // one that it had launched itself.
        constexpr int kNoStartServer = 0x01;
        if (void* client = open("zundra808-probe", kNoStartServer, &status)) {
            running = true;
            close(client);
        }
        // FreeLibrary drops only this reference. If something else in the process holds the
        // library, its state lasts, so the silent callbacks are taken out first.
        if (setError != nullptr)
            setError(nullptr);
        if (setInfo != nullptr)
            setInfo(nullptr);
    }
    FreeLibrary(lib);
    return running;
}

// Points the stream's descriptor at NUL and keeps a duplicate of the old one in `saved` for
// restore(). Pair the calls: a second silence() before restore() would overwrite `saved` with a
// duplicate of NUL and lose the real output.
void silence(FILE* stream, int& saved)
{
    // Text buffered so far still belongs to the real output, so it goes out before the switch.
    std::fflush(stream);
    const int fd = _fileno(stream);
    // A stream with no descriptor behind it is left alone, and `saved` keeps its value.
    if (fd < 0)
        return;
    const int null = _open("NUL", _O_WRONLY);
    saved = _dup(fd);
    if (null >= 0 && saved >= 0)
        _dup2(null, fd);
    // After _dup2 the stream's descriptor keeps NUL open by itself, so this extra one can go.
    if (null >= 0)
        _close(null);
}

void restore(FILE* stream, int& saved)
{
    // Flushed while NUL is still in place, so that text buffered during the silence is dropped and
    // does not appear after the switch.
    std::fflush(stream);
    if (saved >= 0) {
        _dup2(saved, _fileno(stream));
        _close(saved);
    }
    // Marks the stream as not silenced: another restore() then changes no descriptor, and main()
    // reads this value as a sign of success.
    saved = -1;
}

// Copies the names, so the array from JACK can be freed here. A null array gives an empty list,
// and a null `pattern` filters by type and flags alone.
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

// Port patterns are regular expressions, so special characters in the client name are escaped: a
// client named a.b gives ^a\.b: as the pattern. The caret and the colon hold the match to the
// whole client name, so that "synth" does not also pick up the ports of "synth2".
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

void connectToSystem(jack_client_t* client)
{
    const std::vector<std::string> outs = ownPorts(client, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    // Flags are seen from the JACK graph: a playback port takes audio in, so it counts as an
    // input, and a hardware MIDI source counts as an output.
    const std::vector<std::string> playback =
        portNames(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | JackPortIsInput);
    // Pairs ports by index and repeats the last playback port when there are too few: two outputs
    // go to ports 0 and 1 of a larger set, but both to port 0 if it is the only one. The empty()
    // test also keeps size() - 1 from wrapping round.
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
    // Both streams stay silenced on return; standaloneClientOpened restores them once there is a
    // client, otherwise main() does.
    silence(stdout, savedStdout);
    silence(stderr, savedStderr);
}

void standaloneClientOpened(jack_client_t* client)
{
    if (client == nullptr)
        return;  // main() says why once the host has given up
    // Must come before the messages below, which would otherwise go to NUL.
    restore(stdout, savedStdout);
    restore(stderr, savedStderr);
    if (isUsingNativeAudio())
        std::fprintf(stderr, "ZUNDRA 808: no JACK server; playing through %s\n", standaloneNativeAudioName());
    else
        std::fputs("ZUNDRA 808: playing through JACK\n", stderr);
}

void standaloneClientActive(jack_client_t* client)
{
    if (!autoConnect)
        return;
    if (!isUsingNativeAudio()) {
        connectToSystem(client);
        return;
    }
    if (supportsMIDI()) {
        // Uses the same two variables as the opening stage, which standaloneClientOpened has
        // already reset to -1. They are restored at once, so main() does not take this silence for
        // a failed start.
        silence(stdout, savedStdout);
        silence(stderr, savedStderr);
        requestMIDI();
        restore(stdout, savedStdout);
        restore(stderr, savedStderr);
    }
}

END_NAMESPACE_DISTRHO

int main(int argc, char* argv[])
{
    // Only the program name and an "embed" pair reach the host; the other options are handled
    // here.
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
            // Both words are passed on, and ++i keeps the value from being read as an option.
            // "embed" as the last word has no value and is refused as unknown.
            hostArgs.push_back(argv[i]);
            hostArgs.push_back(argv[++i]);
        } else {
            std::fprintf(stderr, "ZUNDRA 808: unknown option \"%s\" (see --help)\n", argv[i]);
            return 2;
        }
    }
    // Ends the list with a null, as argv does, and the count passed below leaves it out:
    // "--no-connect embed 5" makes four entries and a count of 3.
    hostArgs.push_back(nullptr);

    // Does not choose the back end; it only picks the wording of the failure message below.
    const bool jack = jackServerRunning();
    const int status = dpfStandaloneMain(static_cast<int>(hostArgs.size()) - 1, hostArgs.data());
    // Still holding a saved descriptor means that standaloneClientOpened never got a client, so
    // the output is brought back before the reason is printed.
    if (savedStderr >= 0) {
        restore(stdout, savedStdout);
        restore(stderr, savedStderr);
        std::fprintf(stderr, "ZUNDRA 808: cannot play: %s, and no audio output could be opened "
                             "through WASAPI or DirectSound\n",
                     jack ? "JACK refused the client" : "no JACK server");
    }
    return status;
}
