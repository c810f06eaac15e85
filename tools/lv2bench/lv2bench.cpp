// Plays the same MIDI notes into two LV2 synths in one run and prints how many times
// faster than real time each renders, and their ratio. Debian's lv2bench skips DPF
// plugins: they need the options feature (block length, sample rate), offered here.
//
// Usage: lv2bench [OUR_BUNDLE [PEER_URI [SECONDS]]]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

namespace {

constexpr double kRate = 48000.0;
// Every run call renders exactly this many frames, and each audio buffer is this long.
constexpr uint32_t kBlock = 256;

// A URI's id is its index plus one, which leaves 0 free as LV2's "no id". Entries are never
// removed, so ids stay the same for both synths.
std::vector<std::string> uris;

LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

// Id 0 and ids not yet handed out give null.
const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID u) { return u >= 1 && u <= uris.size() ? uris[u - 1].c_str() : nullptr; }

LV2_URID_Map map = {nullptr, mapUri};
LV2_URID_Unmap unmap = {nullptr, unmapUri};

// The handle behind schedule and respond. Both fields are null until the synth has been
// instantiated.
struct Worker {
    LilvInstance* instance = nullptr;
    const LV2_Worker_Interface* iface = nullptr;
};

LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
{
    Worker* w = static_cast<Worker*>(h);
    // work_response is optional in LV2; without it the reply is dropped and reported as success.
    return w->iface->work_response != nullptr
        ? w->iface->work_response(lilv_instance_get_handle(w->instance), size, data)
        : LV2_WORKER_SUCCESS;
}

// Work runs at once in the calling thread: neither synth schedules any while playing notes.
LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
{
    Worker* w = static_cast<Worker*>(h);
    // True for a synth without the worker interface, and for work requested while it is still
    // being instantiated.
    if (w->iface == nullptr)
        return LV2_WORKER_ERR_UNKNOWN;
    // h is passed on as the respond handle, so replies reach the same Worker.
    return w->iface->work(lilv_instance_get_handle(w->instance), respond, h, size, data);
}

// Renders `seconds` of a bass line (a note every half second, held 0.4 s) and returns
// the time it took, in seconds.
double render(LilvWorld* world, const char* uri, double seconds)
{
    LilvNode* node = lilv_new_uri(world, uri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), node);
    // The node served only for the lookup; the plugin belongs to the world.
    lilv_node_free(node);
    if (plugin == nullptr) {
        std::fprintf(stderr, "lv2bench: %s is not installed\n", uri);
        std::exit(1);
    }

    // The options hold pointers to these two variables, which therefore have to live as long as
    // the instance.
    float rate = static_cast<float>(kRate);
    int32_t block = kBlock;
    const LV2_URID atomFloat = map.map(map.handle, LV2_ATOM__Float);
    const LV2_URID atomInt = map.map(map.handle, LV2_ATOM__Int);
    // Minimum, maximum and nominal length are equal because the block size never varies. The
    // zeroed entry ends the list.
    LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &rate},
        {LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt, &block},
        {LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &block},
        {LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), atomInt, &block},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    // The features need the worker's address before an instance exists, so its fields are filled
    // in after instantiation.
    Worker worker;
    LV2_Worker_Schedule sched{&worker, schedule};
    LV2_Feature mapF{LV2_URID__map, &map}, unmapF{LV2_URID__unmap, &unmap}, optF{LV2_OPTIONS__options, options},
        boundF{LV2_BUF_SIZE__boundedBlockLength, nullptr}, workF{LV2_WORKER__schedule, &sched};
    const LV2_Feature* features[] = {&mapF, &unmapF, &optF, &boundF, &workF, nullptr};

    LilvInstance* instance = lilv_plugin_instantiate(plugin, kRate, features);
    if (instance == nullptr) {
        std::fprintf(stderr, "lv2bench: %s could not be instantiated\n", uri);
        std::exit(1);
    }
    worker.instance = instance;
    // Null when the synth has no worker interface, which schedule checks for.
    worker.iface = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));

    const uint32_t ports = lilv_plugin_get_num_ports(plugin);
    // Starts each control at its default. The vector must not be resized later, since the ports
    // keep pointers into it.
    std::vector<float> controls(ports, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, controls.data());
    // Growing the outer vector moves the inner ones but not their samples, so pointers already
    // connected stay valid.
    std::vector<std::vector<float>> audio;
    // Atoms need 8-byte alignment. All atom inputs share one buffer and all atom outputs the
    // other.
    alignas(8) static uint8_t input[8192], output[8192];
    LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
    LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
    LilvNode* atomClass = lilv_new_uri(world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
    bool haveEvents = false;
    for (uint32_t i = 0; i < ports; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        if (lilv_port_is_a(plugin, port, controlClass)) {
            // Only NaN differs from itself; lilv gives NaN for a port without a default.
            if (controls[i] != controls[i])
                controls[i] = 0.0f;
            lilv_instance_connect_port(instance, i, &controls[i]);
        } else if (lilv_port_is_a(plugin, port, audioClass)) {
            audio.emplace_back(kBlock, 0.0f);
            lilv_instance_connect_port(instance, i, audio.back().data());
        } else if (lilv_port_is_a(plugin, port, atomClass)) {
            const bool in = lilv_port_is_a(plugin, port, inputClass);
            lilv_instance_connect_port(instance, i, in ? input : output);
            haveEvents = haveEvents || in;
        } else {
            lilv_instance_connect_port(instance, i, nullptr);
        }
    }
    lilv_node_free(controlClass);
    lilv_node_free(audioClass);
    lilv_node_free(atomClass);
    lilv_node_free(inputClass);
    // Without an event input no notes would arrive, and the timing would measure silence.
    if (!haveEvents) {
        std::fprintf(stderr, "lv2bench: %s has no event input\n", uri);
        std::exit(1);
    }

    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &map);
    const LV2_URID midiEvent = map.map(map.handle, LV2_MIDI__MidiEvent);
    const LV2_URID chunk = map.map(map.handle, LV2_ATOM__Chunk);
    // Rendering goes in whole blocks, so the last may pass the end: 1 s is 48000 frames, or 187.5
    // blocks, and 188 are run.
    const uint64_t total = static_cast<uint64_t>(seconds * kRate);
    // In frames: a note starts every 24000 and ends 19200 after its start.
    const uint64_t period = static_cast<uint64_t>(0.5 * kRate), held = static_cast<uint64_t>(0.4 * kRate);
    static const uint8_t notes[4] = {36, 36, 43, 39};

    // Loading and port setup stay outside the measured time; building the events is inside it,
    // equally for both synths.
    lilv_instance_activate(instance);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t at = 0; at < total; at += kBlock) {
        // Starts again at the front of the buffer, so the previous block's events are not played
        // twice.
        lv2_atom_forge_set_buffer(&forge, input, sizeof(input));
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_sequence_head(&forge, &frame, 0);
        // Looks for note starts and ends in this block. Frame 24000 falls in the block that begins
        // at 23808, so its note-on is stamped 192.
        for (uint64_t f = at; f < at + kBlock; ++f) {
            const uint64_t phase = f % period;
            if (phase != 0 && phase != held)
                continue;
            // A note-on and its note-off lie in the same period, so both pick the same note:
            // frames 24000 and 43200 both give index 1.
            const uint8_t note = notes[(f / period) % 4];
            const uint8_t msg[3] = {static_cast<uint8_t>(phase == 0 ? 0x90 : 0x80), note, 100};
            // The order is fixed by the sequence format: time, atom header, then the three MIDI
            // bytes, which the forge pads to 8.
            lv2_atom_forge_frame_time(&forge, static_cast<int64_t>(f - at));
            lv2_atom_forge_atom(&forge, 3, midiEvent);
            lv2_atom_forge_write(&forge, msg, 3);
        }
        lv2_atom_forge_pop(&forge, &frame);
        // Before each run an output atom port announces its free space as a chunk, here 8184
        // bytes. The synth may overwrite this header with its own events, so it is set again for
        // every block.
        auto* out = reinterpret_cast<LV2_Atom*>(output);
        out->size = sizeof(output) - sizeof(LV2_Atom);
        out->type = chunk;
        lilv_instance_run(instance, kBlock);
    }
    // The time is taken before deactivation and cleanup.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
    return elapsed;
}

} // namespace

int main(int argc, char* argv[])
{
    const char* ours = argc > 1 ? argv[1] : Z808_DEFAULT_BUNDLE;
    const char* peer = argc > 2 ? argv[2] : "http://distrho.sf.net/plugins/Nekobi";
    const double seconds = argc > 3 ? std::atof(argv[3]) : 20.0;

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all(world);  // the peer, installed system-wide
    // A file URI needs an absolute path. realpath allocates the result, hence the free below.
    char* absolute = realpath(ours, nullptr);
    if (absolute == nullptr) {
        std::fprintf(stderr, "lv2bench: no bundle at %s\n", ours);
        return 1;
    }
    // LV2 bundle URIs end in a slash, and realpath returns none.
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, (std::string(absolute) + "/").c_str());
    std::free(absolute);
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);

    std::printf("%g s at %g Hz in blocks of %u, a note every 0.5 s\n", seconds, kRate, kBlock);
    // One after the other in the same process, with the same notes, rate and block size.
    const double zundra = render(world, "https://telvoran.com/plugins/zundra808", seconds);
    const double other = render(world, peer, seconds);
    // 20 s rendered in 0.1 s is 200 x real time.
    std::printf("ZUNDRA 808  %8.1f x real time (%.3f s)\n", seconds / zundra, zundra);
    std::printf("%-11s %8.1f x real time (%.3f s)\n", "peer", seconds / other, other);
    // The length cancels out, leaving our time over the peer's: 0.2 s against 0.1 s gives 2.00, so
    // above 1 the peer is faster.
    std::printf("peer / ZUNDRA 808 speed ratio: %.2f\n", (seconds / other) / (seconds / zundra));
    std::printf("(peer: %s)\n", peer);
    lilv_world_free(world);
    return 0;
}
