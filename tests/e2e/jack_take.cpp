// Records JACK ports in real time into a file, for the end-to-end checks that work the
// program by hand while it plays. A Python client's process callback waits for
// Python's lock, so on a busy machine it misses periods; this one runs in libjack's
// real-time thread, touches only memory it allocated beforehand, and says whether the
// take is whole: the xruns the server reported while it ran and the periods the
// callback missed (the frame clock did not move on by one period).
//
// Usage: jack_take SECONDS MARK_SECONDS OUT.raw PORT...
// The server is JACK_DEFAULT_SERVER's. Prints "mark" once MARK_SECONDS are recorded,
// then "xruns N gaps M" at the end. OUT.raw holds each port's samples in turn, as
// 32-bit floats in the machine's order. Exit status: 0 done, 1 failed (said why).
#include <jack/jack.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Periods let pass once every port is connected, before the take begins: the new graph
// is then surely the one the server runs.
constexpr int kSettle = 4;
// Periods waited for once the take is whole: the server tells of an xrun in a later
// cycle than the one it hit.
constexpr int kAfter = 4;
constexpr double kTimeout = 20.0;

struct Take {
    jack_client_t* client = nullptr;
    std::vector<jack_port_t*> ports;
    std::vector<std::vector<float>> samples;
    size_t wanted = 0;                  // frames
    std::atomic<bool> armed{false};
    std::atomic<size_t> recorded{0};
    std::atomic<int> xruns{0};
    std::atomic<int> gaps{0};
    std::atomic<int> after{0};          // periods run since the take was whole
    // The real-time thread's own.
    int settle = kSettle;
    bool started = false;
    jack_nframes_t nextFrame = 0;
};

int process(jack_nframes_t frames, void* arg)
{
    Take& t = *static_cast<Take*>(arg);
    if (!t.armed.load(std::memory_order_acquire))
        return 0;
    const size_t at = t.recorded.load(std::memory_order_relaxed);
    if (at >= t.wanted) {
        t.after.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }
    if (!t.started) {
        for (jack_port_t* p : t.ports)
            if (jack_port_connected(p) == 0)
                return 0;
        if (t.settle-- > 0)
            return 0;
        t.started = true;
    } else if (jack_last_frame_time(t.client) != t.nextFrame) {
        t.gaps.fetch_add(1, std::memory_order_relaxed);
    }
    t.nextFrame = jack_last_frame_time(t.client) + frames;
    const size_t n = std::min<size_t>(frames, t.wanted - at);
    for (size_t c = 0; c < t.ports.size(); ++c) {
        const auto* in = static_cast<const float*>(jack_port_get_buffer(t.ports[c], frames));
        std::copy(in, in + n, t.samples[c].begin() + static_cast<std::ptrdiff_t>(at));
    }
    t.recorded.store(at + n, std::memory_order_release);
    return 0;
}

// Counted from the moment the take is armed: one in the periods let pass before it is
// counted too, which only makes a take taken again.
int xrun(void* arg)
{
    Take& t = *static_cast<Take*>(arg);
    if (t.armed.load(std::memory_order_acquire))
        t.xruns.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

int failed(const std::string& message)
{
    std::fprintf(stderr, "jack_take: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5)
        return failed("usage: jack_take SECONDS MARK_SECONDS OUT.raw PORT...");
    const double seconds = std::atof(argv[1]);
    const double markAt = std::atof(argv[2]);
    const char* path = argv[3];

    jack_status_t status;
    const std::string name = "z808-e2e-take-" + std::to_string(getpid());
    Take t;
    t.client = jack_client_open(name.c_str(), JackNoStartServer, &status);
    if (t.client == nullptr)
        return failed("no JACK server (status 0x" + std::to_string(status) + ")");
    const jack_nframes_t rate = jack_get_sample_rate(t.client);
    t.wanted = static_cast<size_t>(seconds * rate);
    const size_t mark = static_cast<size_t>(markAt * rate);
    for (int i = 4; i < argc; ++i) {
        const std::string port = "in_" + std::to_string(i - 3);
        t.ports.push_back(jack_port_register(t.client, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
        if (t.ports.back() == nullptr)
            return failed("cannot register " + port);
        // Filled now, so the real-time thread never meets a fresh page.
        t.samples.emplace_back(t.wanted, 0.0f);
    }
    jack_set_process_callback(t.client, process, &t);
    jack_set_xrun_callback(t.client, xrun, &t);
    if (jack_activate(t.client) != 0)
        return failed("cannot activate");
    for (int i = 4; i < argc; ++i) {
        const int r = jack_connect(t.client, argv[i], jack_port_name(t.ports[static_cast<size_t>(i - 4)]));
        if (r != 0 && r != EEXIST)
            return failed(std::string("cannot connect ") + argv[i]);
    }
    t.armed.store(true, std::memory_order_release);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kTimeout);
    bool marked = false;
    while (t.recorded.load(std::memory_order_acquire) < t.wanted || t.after.load() < kAfter) {
        if (!marked && t.recorded.load(std::memory_order_acquire) >= mark) {
            std::printf("mark\n");
            std::fflush(stdout);
            marked = true;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return failed("recorded " + std::to_string(t.recorded.load()) + " of " + std::to_string(t.wanted)
                          + " frames in " + std::to_string(static_cast<int>(kTimeout)) + " s");
        usleep(1000);
    }
    if (!marked) {
        std::printf("mark\n");
        std::fflush(stdout);
    }
    jack_deactivate(t.client);
    jack_client_close(t.client);

    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return failed(std::string("cannot write ") + path);
    for (const auto& channel : t.samples)
        std::fwrite(channel.data(), sizeof(float), channel.size(), f);
    if (std::fclose(f) != 0)
        return failed(std::string("cannot write ") + path);
    std::printf("xruns %d gaps %d\n", t.xruns.load(), t.gaps.load());
    return 0;
}
