// A small CLAP host: opens the built module, checks what a DAW would show, plays a note,
// saves the state and restores it into a second instance, or opens the editor on a
// restored session.
//
// Usage: clap_host MODULE.clap [--editor]
//   without --editor: identity, parameters, a note, the state round trip (also in pieces
//   of every size), and events with unknown ids or of another event space;
//   with --editor: the editor opens on a restored session and leaves it as it was;
//   with --smoke: load, a note, the editor opened and closed, unload (for valgrind);
//   with --threads: automation on an audio thread while the editor's timer runs (for
//   ThreadSanitizer);
//   with --render FILE: the note alone, its samples written to FILE.

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Check.hpp"
#include "HostWindow.hpp"
#include "Module.hpp"
#include "Z808Version.h"
#include "TimeSignatures.hpp"
#include "clap/entry.h"
#include "clap/ext/audio-ports.h"
#include "clap/ext/gui.h"
#include "clap/ext/note-ports.h"
#include "clap/ext/params.h"
#include "clap/ext/state.h"
#include "clap/ext/timer-support.h"
#include "clap/plugin-factory.h"

using namespace z808check;

namespace {

// --- the host the plugin sees ------------------------------------------------------

struct Timers {
    // Ids handed out and not yet unregistered. The host has no clock of its own: the editor checks
    // walk this list and call on_timer for what they find, and checkEditor expects it empty once
    // the editor is destroyed.
    std::vector<clap_id> ids;
    // Only counts up, so an id given back by unregisterTimer is not handed out again and a late
    // unregister cannot hit a newer timer.
    clap_id next = 1;
} timers;

// The requested period is ignored. A registered timer fires whenever the window pump runs the
// callback passed to it, so an editor cannot rely on its interval here.
bool registerTimer(const clap_host_t*, uint32_t, clap_id* id)
{
    *id = timers.next++;
    timers.ids.push_back(*id);
    return true;
}

bool unregisterTimer(const clap_host_t*, clap_id id)
{
    for (auto it = timers.ids.begin(); it != timers.ids.end(); ++it)
        if (*it == id) {
            // Erasing invalidates the iterator, so the function leaves at once instead of going on
            // with the loop.
            timers.ids.erase(it);
            return true;
        }
    // An id that is unknown, or was already unregistered, is reported as a failure and changes
    // nothing.
    return false;
}

const clap_host_timer_support_t hostTimers = {registerTimer, unregisterTimer};
// Resize, show and hide requests from the plugin are refused with false, so the editor has to work
// at the size the host window was made for.
const clap_host_gui_t hostGui = {
    [](const clap_host_t*) {},
    [](const clap_host_t*, uint32_t, uint32_t) { return false; },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*) { return false; },
    [](const clap_host_t*, bool) {},
};
// The last entry is the plugin's request for a flush. It does nothing, so parameters are flushed
// just where a check calls Instance::flush.
const clap_host_params_t hostParams = {
    [](const clap_host_t*, clap_param_rescan_flags) {},
    [](const clap_host_t*, clap_id, clap_param_clear_flags) {},
    [](const clap_host_t*) {},
};

// The plugin learns here what the host can do. Anything but timers, GUI and parameters gets
// nullptr, so the plugin also has to run under a host that lacks the other extensions.
const void* hostExtension(const clap_host_t*, const char* id)
{
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0)
        return &hostTimers;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0)
        return &hostGui;
    if (std::strcmp(id, CLAP_EXT_PARAMS) == 0)
        return &hostParams;
    return nullptr;
}

// The three empty functions take the plugin's requests for a restart, for processing and for a
// main-thread callback. None is acted on, so a plugin that waits for one of them would wait for
// good.
const clap_host_t host = {
    CLAP_VERSION_INIT, nullptr, "z808 test host", "z808", "", "1.0",
    hostExtension,
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
    [](const clap_host_t*) {},
};

// --- event lists -------------------------------------------------------------------

struct InEvents {
    std::vector<clap_event_note_t> notes;
    std::vector<clap_event_midi_t> midi;
    std::vector<clap_event_param_value_t> params;
    // Kept as 64-bit words rather than bytes so that the storage is aligned well enough to be read
    // back through an event header pointer.
    std::vector<std::vector<uint64_t>> other;  // any other event, as its bytes
    // Points into the four vectors above. Adding an event may reallocate them, so these pointers
    // hold only until the next addition; flush and process rebuild them through sort just before
    // use.
    std::vector<const clap_event_header_t*> order;
    clap_input_events_t list{this, size, get};

    template <class Event>
    void add(const Event& e)
    {
        // Rounds the size up to whole words: an event of 20 bytes takes (20 + 7) / 8 = 3 words, 24
        // bytes. The vector starts zeroed, so the spare bytes are zero.
        other.emplace_back((sizeof(e) + 7) / 8);
        std::memcpy(other.back().data(), &e, sizeof(e));
    }

    // Lines the events up by kind (notes, MIDI, parameter values, the rest), each kind in the
    // order of adding. Times are not compared: the lists built here hold either a single note or
    // events that are all at frame 0, and a new mix of times would have to be ordered by the
    // caller.
    void sort()
    {
        // Cleared first, so that a list sent twice does not carry its events twice.
        order.clear();
        for (auto& n : notes)
            order.push_back(&n.header);
        for (auto& m : midi)
            order.push_back(&m.header);
        for (auto& p : params)
            order.push_back(&p.header);
        // A CLAP event begins with its header, so the stored bytes can be handed out as a header
        // whatever the event's type.
        for (auto& o : other)
            order.push_back(reinterpret_cast<const clap_event_header_t*>(o.data()));
    }
    static uint32_t size(const clap_input_events_t* l)
    {
        return static_cast<uint32_t>(static_cast<InEvents*>(l->ctx)->order.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* l, uint32_t i)
    {
        return static_cast<InEvents*>(l->ctx)->order[i];
    }
};

// Builds a change for frame 0 of the block. The space argument lets checkForeignEvents send the
// same bytes under another event space.
clap_event_param_value_t paramValue(clap_id id, double value, uint16_t space = CLAP_CORE_EVENT_SPACE_ID)
{
    clap_event_param_value_t e{};
    e.header = {sizeof(e), 0, space, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // In CLAP, -1 for note, port, channel and key is the wildcard: the value is for the whole
    // parameter and not for one voice.
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

// The low four bits of the status are the channel counted from 0, so 0xB3 is a controller on
// channel 4 and 0x90 a note-on on channel 1.
clap_event_midi_t midiEvent(uint8_t status, uint8_t data1, uint8_t data2, uint16_t space)
{
    clap_event_midi_t e{};
    e.header = {sizeof(e), 0, space, CLAP_EVENT_MIDI, 0};
    e.port_index = 0;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    return e;
}

// A modulation is an offset to the parameter's value and not a new value, so an amount of 0 ends
// the one before. The wildcards make it global; a caller sets the key afterwards to aim it at one
// note.
clap_event_param_mod_t paramMod(clap_id id, double amount)
{
    clap_event_param_mod_t e{};
    e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.amount = amount;
    return e;
}

// What the plugin prints on standard error while `run` runs.
template <class Run>
std::string standardErrorOf(Run run)
{
    // Text still buffered from before would otherwise be written after the switch and be taken for
    // the plugin's output.
    std::fflush(stderr);
    FILE* file = std::tmpfile();
    // Keeps the real standard error open under a second descriptor, the only way back to it once
    // descriptor 2 is replaced.
    const int saved = dup(2);
    if (file == nullptr || saved < 0)
        fatal("cannot capture standard error");
    // Redirects the descriptor and not the stream, so text the loaded module writes by another
    // route than this program's stderr is caught as well.
    dup2(fileno(file), 2);
    run();
    // Has to come before descriptor 2 is restored, or buffered output of the run would go to the
    // terminal and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string out;
    // The redirected descriptor shares its file position with this stream, which now stands at the
    // end of what was written.
    std::rewind(file);
    // The character is held as an int so that a byte of 0xFF is not mistaken for the end of the
    // file.
    for (int c; (c = std::fgetc(file)) != EOF;)
        out += static_cast<char>(c);
    std::fclose(file);
    return out;
}

// Takes each event and drops it, answering true as if it had been queued. Instance::flush uses it,
// so what the plugin reports during a flush does not count as an edit.
const clap_output_events_t discardEvents = {nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};

// Parameter changes and gestures the plugin reports from processing: each one is an
// edit to a host, which marks its session as changed.
unsigned reportedEdits = 0;
// The parameter values reported, as (id, value).
std::vector<std::pair<clap_id, double>> reportedValues;
// Instance::process passes this list, so reports made while processing land in the two counters
// above. They add up over calls and instances; a check that reads them clears them first.
const clap_output_events_t countedEvents = {nullptr, [](const clap_output_events_t*, const clap_event_header_t* e) {
                                                // The type number means something only within its
                                                // event space, so the space is tested before the
                                                // event is read as a parameter value.
                                                if (e->space_id == CLAP_CORE_EVENT_SPACE_ID
                                                    && e->type == CLAP_EVENT_PARAM_VALUE) {
                                                    const auto* v = reinterpret_cast<const clap_event_param_value_t*>(e);
                                                    reportedValues.emplace_back(v->param_id, v->value);
                                                }
                                                // A knob turn reported as gesture begin, value and
                                                // gesture end counts as 3 edits, while a gesture
                                                // without a value still counts as 2.
                                                if (e->space_id == CLAP_CORE_EVENT_SPACE_ID &&
                                                    (e->type == CLAP_EVENT_PARAM_VALUE ||
                                                     e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                                                     e->type == CLAP_EVENT_PARAM_GESTURE_END))
                                                    ++reportedEdits;
                                                return true;
                                            }};

// Velocity runs from 0 to 1 in CLAP, so the MIDI velocity 100 used by the checks is passed as
// 100.0 / 127.0, about 0.787.
clap_event_note_t note(uint16_t type, uint32_t time, int16_t key, double velocity,
                       uint16_t space = CLAP_CORE_EVENT_SPACE_ID)
{
    clap_event_note_t e{};
    e.header = {sizeof(e), time, space, type, 0};
    e.note_id = -1;
    e.port_index = 0;
    e.channel = 0;
    e.key = key;
    e.velocity = velocity;
    return e;
}

// --- the plugin as the host holds it -------------------------------------------------

struct Instance {
    const clap_plugin_t* plugin = nullptr;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    // This pointer and the timer one may stay null, as the constructor does not insist on them;
    // the editor checks test them before use. The plugin owns what the extension pointers lead to,
    // so they end with it.
    const clap_plugin_gui_t* gui = nullptr;
    const clap_plugin_timer_support_t* timer = nullptr;
    // Null means a host without a transport. The object belongs to the caller and must live until
    // the process call returns.
    const clap_event_transport_t* transport = nullptr;  // handed to every process call
    // Set by start once processing runs, and read by the destructor to decide whether there is
    // anything to stop.
    bool active = false;

    // Creates the plugin and calls init before asking for extensions, as CLAP requires. The
    // instance is left inactive, so values and states can be set before start.
    Instance(const clap_plugin_factory_t* factory, const char* id)
    {
        plugin = factory->create_plugin(factory, &host, id);
        if (plugin == nullptr || !plugin->init(plugin))
            fatal("the plugin could not be created and initialised");
        params = static_cast<const clap_plugin_params_t*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        state = static_cast<const clap_plugin_state_t*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        gui = static_cast<const clap_plugin_gui_t*>(plugin->get_extension(plugin, CLAP_EXT_GUI));
        timer = static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        if (params == nullptr || state == nullptr)
            fatal("the plugin offers no parameters or no state");
    }

    ~Instance()
    {
        // CLAP's order of taking down: processing stops, then the plugin is deactivated, then
        // destroyed. An instance that was not started goes straight to destroy.
        if (active) {
            plugin->stop_processing(plugin);
            plugin->deactivate(plugin);
        }
        plugin->destroy(plugin);
    }

    void start()
    {
        // Promises blocks of 1 to kBlock frames, so process must not be called with more.
        // start_processing is reached only if activate succeeded.
        if (!plugin->activate(plugin, kRate, 1, kBlock) || !plugin->start_processing(plugin))
            fatal("the plugin could not be activated");
        active = true;
    }

    // Takes the parameter's index and asks the plugin for the id that goes with it, since CLAP
    // reads values by id.
    double value(unsigned index)
    {
        clap_param_info_t info{};
        params->get_info(plugin, index, &info);
        // Lies outside the range 0 to 1, so a read that fails and leaves it untouched shows up as
        // a mismatch in the callers.
        double v = -1.0;
        params->get_value(plugin, info.id, &v);
        return v;
    }

    // Events flushed outside processing, as a host's automation does while stopped.
    void flush(InEvents& in)
    {
        in.sort();
        params->flush(plugin, &in.list, &discardEvents);
    }

    // Sends all the values in one flush, the first for parameter index 0 and so on. It works
    // before start as well as after.
    void setValues(const std::vector<double>& values)
    {
        InEvents in;
        for (unsigned i = 0; i < values.size(); ++i) {
            clap_param_info_t info{};
            params->get_info(plugin, i, &info);
            in.params.push_back(paramValue(info.id, values[i]));
            // CLAP lets a plugin attach a cookie to a parameter for a faster lookup, and a host
            // may hand it back with the event. The other checks leave it null, so both ways are
            // used.
            in.params.back().cookie = info.cookie;
        }
        flush(in);
    }

    // Runs one block into the caller's two channels, which must have room for `frames` samples
    // each. The list is put in order here, so callers just add events.
    void process(InEvents& in, float* channels[2], uint32_t frames, int64_t time)
    {
        in.sort();
        // Zeroed, and the process struct below names no audio inputs, which fits the instrument
        // that checkPorts expects.
        clap_audio_buffer_t buffer{};
        buffer.data32 = channels;
        buffer.channel_count = 2;
        clap_process_t p{};
        p.steady_time = time;
        p.frames_count = frames;
        p.transport = transport;
        p.audio_outputs = &buffer;
        p.audio_outputs_count = 1;
        p.in_events = &in.list;
        p.out_events = &countedEvents;
        // Only an outright error ends the run. A status such as sleep is accepted and the next
        // block is processed all the same.
        if (plugin->process(plugin, &p) == CLAP_PROCESS_ERROR)
            fatal("process failed");
    }

    // Plays note 36 after `lead` frames and holds it for the rest of `frames`.
    Stereo play(size_t lead, size_t frames)
    {
        // The instance must have been started. The note gets no note-off, so it is still held when
        // the call returns and a later call on this instance begins with it.
        Stereo out;
        out.left.assign(frames, 0.0f);
        out.right.assign(frames, 0.0f);
        for (size_t at = 0; at < frames; at += kBlock) {
            // The last block is cut to what is left, so `frames` need not be a multiple of kBlock
            // and the plugin also gets a short block.
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, frames - at));
            InEvents in;
            // Strikes in the one block that contains `lead`, at the offset within it. With `lead`
            // SIZE_MAX no block matches, and the call merely runs the plugin without a new note.
            if (lead >= at && lead < at + n)
                in.notes.push_back(note(CLAP_EVENT_NOTE_ON, static_cast<uint32_t>(lead - at), 36, 100.0 / 127.0));
            float* channels[2] = {&out.left[at], &out.right[at]};
            process(in, channels, n, static_cast<int64_t>(at));
        }
        return out;
    }

    // The streams take and hand out at most `piece` bytes per call, as a host reading
    // or writing a project file may.
    std::string save(size_t piece = SIZE_MAX)
    {
        struct Writer {
            std::string data;
            size_t piece;
        } writer{{}, piece};
        clap_ostream_t out{&writer, [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
                               Writer* w = static_cast<Writer*>(s->ctx);
                               // Takes part of the data when asked for more than `piece`, and the
                               // count returned says so; the plugin has to come back with the
                               // rest. With a piece of 3, a write of 8 bytes needs calls that take
                               // 3, 3 and 2.
                               const size_t take = std::min<size_t>(n, w->piece);
                               w->data.append(static_cast<const char*>(b), take);
                               return static_cast<int64_t>(take);
                           }};
        // A failure is noted without stopping, and the bytes written so far are returned.
        if (!state->save(plugin, &out))
            fail("saving the state failed");
        return writer.data;
    }

    void load(const std::string& data, size_t piece = SIZE_MAX)
    {
        struct Reader {
            const std::string* data;
            size_t at;
            size_t piece;
        } reader{&data, 0, piece};
        clap_istream_t in{&reader, [](const clap_istream_t* s, void* b, uint64_t n) -> int64_t {
                              Reader* r = static_cast<Reader*>(s->ctx);
                              // The smallest of what the plugin asks for, the piece size and what
                              // is left. With 10 bytes and a piece of 3 the reads give 3, 3, 3, 1
                              // and then 0, which is CLAP's sign for the end of the stream.
                              const size_t take = std::min<size_t>({static_cast<size_t>(n), r->piece,
                                                                    r->data->size() - r->at});
                              std::memcpy(b, r->data->data() + r->at, take);
                              r->at += take;
                              return static_cast<int64_t>(take);
                          }};
        if (!state->load(plugin, &in))
            fail("loading the state failed");
    }
};

void checkIdentity(const clap_plugin_factory_t* factory)
{
    // The descriptor at index 0 is the one read here and in main, so a second plugin in the module
    // would go unchecked.
    if (factory->get_plugin_count(factory) != 1)
        fail("the module offers %u plugins, expected 1", factory->get_plugin_count(factory));
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    if (d == nullptr)
        fatal("no plugin descriptor");
    std::printf("id %s, name %s, vendor %s, version %s\n", d->id, d->name, d->vendor, d->version);
    if (std::strcmp(d->name, kName) != 0)
        fail("name is \"%s\"", d->name);
    if (std::strcmp(d->id, Z808_DOMAIN_REVERSED ".zundra808") != 0)
        fail("id is \"%s\"", d->id);
    if (d->version == nullptr || std::strcmp(d->version, Z808_VERSION) != 0)
        fail("version is \"%s\", expected " Z808_VERSION, d->version);
    if (d->url == nullptr || std::strcmp(d->url, "https://" Z808_DOMAIN "/plugins/zundra808") != 0)
        fail("home page is \"%s\"", d->url);
    bool instrument = false;
    // The features are a list of strings closed by a null pointer; a missing list is passed over
    // and then fails as not being an instrument.
    for (const char* const* f = d->features; f != nullptr && *f != nullptr; ++f)
        instrument = instrument || std::strcmp(*f, "instrument") == 0;
    if (!instrument)
        fail("the plugin does not call itself an instrument");
}

void checkPorts(Instance& a)
{
    auto* audio = static_cast<const clap_plugin_audio_ports_t*>(a.plugin->get_extension(a.plugin, CLAP_EXT_AUDIO_PORTS));
    auto* notes = static_cast<const clap_plugin_note_ports_t*>(a.plugin->get_extension(a.plugin, CLAP_EXT_NOTE_PORTS));
    if (audio == nullptr || notes == nullptr)
        fatal("no audio or note ports");
    clap_audio_port_info_t info{};
    // The second argument selects inputs when true and outputs when false. The channel count is
    // looked at last, after get has filled the info.
    if (audio->count(a.plugin, true) != 0 || audio->count(a.plugin, false) != 1 ||
        !audio->get(a.plugin, 0, false, &info) || info.channel_count != 2)
        fail("expected no audio input and one stereo output");
    if (notes->count(a.plugin, true) != 1)
        fail("expected one note input");
}

void checkParameters(Instance& a)
{
    const uint32_t count = a.params->count(a.plugin);
    // Ends the run, because the loops over parameters index z808::kParams and the expected values
    // by the same number.
    if (count != z808::kParamCount)
        fatal("%u parameters, expected %u", count, z808::kParamCount);
    for (uint32_t i = 0; i < count; ++i) {
        clap_param_info_t info{};
        if (!a.params->get_info(a.plugin, i, &info)) {
            fail("no info for parameter %u", i);
            continue;
        }
        const z808::ParamInfo& p = z808::kParams[i];
        const float start = startValue(i);
        if (std::strcmp(info.name, p.name) != 0)
            fail("parameter %u is named \"%s\", expected \"%s\"", i, info.name, p.name);
        if (info.min_value != 0.0 || info.max_value != 1.0)
            fail("parameter %s ranges %g..%g", p.name, info.min_value, info.max_value);
        // The expected value is a float and the plugin reports a double, so a small tolerance
        // allows for the conversion.
        if (std::fabs(info.default_value - start) > 1e-6)
            fail("parameter %s defaults to %g, expected %g", p.name, info.default_value, start);
        if (!(info.flags & CLAP_PARAM_IS_AUTOMATABLE))
            fail("parameter %s cannot be automated", p.name);
        if (!(info.flags & CLAP_PARAM_IS_MODULATABLE))
            fail("parameter %s cannot be modulated", p.name);
        // Must be called on an instance that has received no change yet, as main does, since the
        // current value is compared with the starting value.
        if (std::fabs(a.value(i) - start) > 1e-6)
            fail("parameter %s starts at %g, expected %g", p.name, a.value(i), start);
    }
}

// Events a host may pass on from elsewhere: ids that name no parameter, and events of
// another event space (its own type numbers). In flush and in process they change
// nothing, and the core events after them still land.
void checkForeignEvents(const clap_plugin_factory_t* factory, const char* id)
{
    const uint16_t otherSpace = 0x7A08;
    // The first id past the real ones, which takes ids to be the indices 0 to kParamCount - 1.
    // checkThreads relies on the same numbering.
    const clap_id count = static_cast<clap_id>(z808::kParamCount);
    auto foreign = [&] {
        InEvents in;
        for (clap_id unknown : {count, count + 1000, 1000u, 0xFFFFFFF0u})
            in.params.push_back(paramValue(unknown, 0.5));
        // Output and note 36 are real targets, so a plugin that skipped the test of the event
        // space would turn the level down or sound the note, and the checks below would notice.
        in.params.push_back(paramValue(z808::kOutput, 0.02, otherSpace));
        in.notes.push_back(note(CLAP_EVENT_NOTE_ON, 0, 36, 1.0, otherSpace));
        in.midi.push_back(midiEvent(0x90, 36, 100, otherSpace));
        return in;
    };
    Instance a(factory, id);
    a.start();
    // Taken before any event is sent, so that a change made by the flush or by the blocks shows
    // against it.
    std::vector<double> before;
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        before.push_back(a.value(i));

    InEvents flushed = foreign();
    a.flush(flushed);
    Stereo out;
    out.left.assign(kBlock, 0.0f);
    out.right.assign(kBlock, 0.0f);
    float* channels[2] = {out.left.data(), out.right.data()};
    // The events are sent again in each block, and the output is tested at once so that the check
    // stops at the first block that sounds.
    for (int64_t block = 0; block < 8; ++block) {
        InEvents processed = foreign();
        a.process(processed, channels, kBlock, block * kBlock);
        // No note of the core space has been sent, so the output must be exactly zero and no
        // tolerance is needed.
        if (rms(out.left, 0, kBlock) != 0.0 || rms(out.right, 0, kBlock) != 0.0)
            return fail("a note-on of another event space was played");
    }
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        if (a.value(i) != before[i])
            fail("events with unknown ids or of another space changed %s from %g to %g", z808::kParams[i].name,
                 before[i], a.value(i));

    // The foreign events come first and the real change last in the same list, so a plugin that
    // gave up on the list at an unknown event would miss it. Output goes through flush and Drive
    // through process to cover both routes.
    InEvents last = foreign();
    last.params.push_back(paramValue(z808::kOutput, 0.25));
    a.flush(last);
    InEvents lastProcessed = foreign();
    lastProcessed.params.push_back(paramValue(z808::kDrive, 0.75));
    a.process(lastProcessed, channels, kBlock, 8 * kBlock);
    // 0.25 and 0.75 are exact in a float, so the values can be compared without a tolerance.
    if (a.value(z808::kOutput) != 0.25f || a.value(z808::kDrive) != 0.75f)
        fail("a parameter change after ignored events did not land (Output %g, Drive %g)", a.value(z808::kOutput),
             a.value(z808::kDrive));
}

// The pumped patch through a transport that reports `transportAt` at each block.
Stereo renderSignature(const clap_plugin_factory_t* factory, const char* id, const TransportAt& transportAt)
{
    // A new instance for each render, so no ringing note or LFO phase passes from one signature to
    // the next. checkTimeSignatures compares renders sample by sample and depends on this.
    Instance a(factory, id);
    a.setValues(pumpedValues());
    a.start();
    Stereo out;
    out.left.assign(kSignatureFrames, 0.0f);
    out.right.assign(kSignatureFrames, 0.0f);
    // CLAP gives song positions as fixed-point integers with this factor to the beat. It is 2 to
    // the power 31, so the starting position of 1.75 quarters becomes 3758096384.
    const double factor = static_cast<double>(CLAP_BEATTIME_FACTOR);
    for (size_t at = 0; at < kSignatureFrames; at += kBlock) {
        // Asked once per block, for the position at the block's first frame; within the block the
        // plugin has to advance by the tempo itself.
        const HostTransport t = transportAt(at);
        clap_event_transport_t e{};
        e.header = {sizeof(e), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        // The time signature is flagged as present even when its numbers make no sense, so the
        // plugin has to judge the numbers and cannot go by the flag.
        e.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
                  CLAP_TRANSPORT_IS_PLAYING;
        e.song_pos_beats = static_cast<clap_beattime>(std::llround(t.quarters * factor));
        e.tempo = t.tempo;
        e.bar_start = static_cast<clap_beattime>(std::llround(t.barStart * factor));
        e.bar_number = static_cast<int32_t>(t.barNumber);
        // CLAP's fields are 16 bits wide: a negative or huge value arrives as it wraps
        e.tsig_num = static_cast<uint16_t>(t.num);
        // For example -8 arrives as 65528. In the numerator above, -3 arrives as 65533, the
        // largest int32 as 65535 and the smallest as 0.
        e.tsig_denom = static_cast<uint16_t>(t.denom);
        // The event lives for this pass of the loop only, and the pointer is set anew before each
        // process call. When the signature test asks for no transport the plugin gets null, the
        // free clock's case.
        a.transport = t.present ? &e : nullptr;
        const size_t n = std::min<size_t>(kBlock, kSignatureFrames - at);
        InEvents in;
        const size_t strike = noteInBlock(at, n);
        // noteInBlock answers `n` when no strike falls in the block, so this test also keeps the
        // event's time inside the block.
        if (strike < n)
            in.notes.push_back(note(CLAP_EVENT_NOTE_ON, static_cast<uint32_t>(strike), 36, 100.0 / 127.0));
        float* channels[2] = {&out.left[at], &out.right[at]};
        a.process(in, channels, static_cast<uint32_t>(n), static_cast<int64_t>(at));
    }
    a.transport = nullptr;
    return out;
}

// One event of every type a CLAP host may send, some of them on ports or with sizes
// the plugin does not take: in flush and in process none prints (this is the audio
// thread) or changes a parameter, and the note on port 0 plays.
void checkEveryEventType(const clap_plugin_factory_t* factory, const char* id)
{
    // Static because the SysEx event stores just a pointer to these bytes, and that pointer is
    // used after the lambda has returned.
    static const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    // Builds the full list afresh for each use. The proper note is left out of the flush and of
    // the later blocks, so it is struck once.
    auto everything = [](bool withNote) {
        InEvents in;
        if (withNote)
            in.notes.push_back(note(CLAP_EVENT_NOTE_ON, 0, 36, 100.0 / 127.0));
        clap_event_note_t elsewhere = note(CLAP_EVENT_NOTE_ON, 0, 40, 1.0);
        // checkPorts expects a single note input, so port 3 does not exist and this note must be
        // ignored.
        elsewhere.port_index = 3;
        in.notes.push_back(elsewhere);
        for (uint16_t type : {CLAP_EVENT_NOTE_CHOKE, CLAP_EVENT_NOTE_END})
            in.add(note(type, 0, 50, 0.0));
        clap_event_note_expression_t expression{};
        expression.header = {sizeof(expression), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_EXPRESSION, 0};
        expression.expression_id = CLAP_NOTE_EXPRESSION_TUNING;
        expression.note_id = -1;
        expression.key = 36;
        expression.value = 2.0;
        in.add(expression);
        // An amount of 0 is a valid modulation that leaves the sound alone. The next one is aimed
        // at key 36 alone, and the third names a parameter that does not exist.
        in.add(paramMod(z808::kDrive, 0.0));
        clap_event_param_mod_t perNote = paramMod(z808::kDrive, 0.5);
        perNote.key = 36;
        in.add(perNote);
        in.add(paramMod(z808::kParamCount + 7, 0.5));
        // A gesture with no value between its begin and end, so Output must stay where it was.
        for (uint16_t type : {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_GESTURE_END}) {
            clap_event_param_gesture_t g{};
            g.header = {sizeof(g), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            g.param_id = z808::kOutput;
            in.add(g);
        }
        // Sent as an event in the list, not through the process call's transport pointer, which
        // stays null in this check.
        clap_event_transport_t transport{};
        transport.header = {sizeof(transport), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_TRANSPORT, 0};
        transport.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE | CLAP_TRANSPORT_HAS_TIME_SIGNATURE;
        transport.tempo = 90.0;
        in.add(transport);
        clap_event_midi_t otherPort = midiEvent(0x90, 41, 100, CLAP_CORE_EVENT_SPACE_ID);
        otherPort.port_index = 2;
        in.midi.push_back(otherPort);
        clap_event_midi_sysex_t sx{};
        sx.header = {sizeof(sx), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI_SYSEX, 0};
        sx.buffer = sysex;
        sx.size = sizeof(sysex);
        in.add(sx);
        clap_event_midi2_t midi2{};
        midi2.header = {sizeof(midi2), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI2, 0};
        midi2.data[0] = 0x40903C00u;
        in.add(midi2);
        // a type of a later CLAP version, and events shorter than their type says
        clap_event_header_t later{sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID, 77, 0};
        in.add(later);
        for (uint16_t type : {CLAP_EVENT_PARAM_VALUE, CLAP_EVENT_PARAM_MOD, CLAP_EVENT_MIDI, CLAP_EVENT_NOTE_ON}) {
            // The header names a type whose struct is longer, but its size field covers the header
            // alone and no more bytes are stored. A plugin that casts by type without looking at
            // the size would read past the end.
            clap_event_header_t shortEvent{sizeof(clap_event_header_t), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
            in.add(shortEvent);
        }
        return in;
    };

    Instance a(factory, id);
    std::vector<double> before;
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        before.push_back(a.value(i));
    Stereo out;
    // Start and the blocks run inside the capture too, so text printed at activation would also
    // fail the check.
    const std::string printed = standardErrorOf([&] {
        // Flushed before start, so the list meets an inactive plugin first and a running one
        // afterwards.
        InEvents flushed = everything(false);
        a.flush(flushed);
        a.start();
        out.left.assign(8 * kBlock, 0.0f);
        out.right.assign(8 * kBlock, 0.0f);
        for (unsigned block = 0; block < 8; ++block) {
            InEvents in = everything(block == 0);
            float* channels[2] = {&out.left[block * kBlock], &out.right[block * kBlock]};
            a.process(in, channels, kBlock, static_cast<int64_t>(block) * kBlock);
        }
    });
    std::printf("CLAP: every event type in flush and 8 blocks: %zu bytes on standard error\n", printed.size());
    if (!printed.empty())
        fail("CLAP: events printed on standard error (from the audio thread): %s", printed.c_str());
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        if (a.value(i) != before[i])
            fail("CLAP: events of every type changed %s from %g to %g", z808::kParams[i].name, before[i], a.value(i));
    // Measured from the second block to the end. The comparison is negated so that a level of NaN
    // fails as well, where a plain `<=` would let it through.
    if (!(rms(out.left, kBlock, out.left.size()) > 0.01))
        fail("CLAP: the note among events of every type was not played");
}

// A host's modulation plays as the parameter's value plus the amount, kept in range,
// for as long as the host holds it; the parameter itself, as the host reads it and a
// saved state holds it, stays where it was. Each case is heard against an instance
// given the value that should play, and both take the same change at the same block.
void checkModulation(const clap_plugin_factory_t* factory, const char* id)
{
    // `value` is what the parameter is set to, `amount` the modulation on top, and `heard` the
    // plain value that should sound the same. All three are exact in a float apart from the NaN.
    struct Case {
        const char* what;
        double value, amount, heard;
        bool flushed;  // the modulation arrives through flush, before processing
    };
    // The third case would reach 0.75 + 5 = 5.75 and is held at 1.0. In the last one a NaN amount
    // must act as no modulation, so `heard` equals `value`.
    const Case cases[] = {
        {"Output 0.25 modulated by +0.5", 0.25, 0.5, 0.75, false},
        {"Output 0.75 modulated by -0.5, from flush", 0.75, -0.5, 0.25, true},
        {"Output 0.75 modulated by +5 (kept in range)", 0.75, 5.0, 1.0, false},
        {"Output 0.5 modulated by NaN (ignored)", 0.5, std::nan(""), 0.5, false},
    };
    const unsigned blocks = 96, release = 64;  // modulation ends at block 64
    for (const Case& c : cases) {
        // The first instance gets value and modulation, the second the expected sum as a plain
        // value. From here on both need the same notes at the same blocks, or the exact comparison
        // at the end means nothing.
        Instance mod(factory, id), plain(factory, id);
        mod.setValues(pumpedValues());
        plain.setValues(pumpedValues());
        InEvents start;
        start.params.push_back(paramValue(z808::kOutput, c.value));
        if (c.flushed)
            start.add(paramMod(z808::kOutput, c.amount));
        // Sent before start, so that both instances begin processing with their level in place; in
        // the flushed case the modulation has to survive activation.
        mod.flush(start);
        InEvents startPlain;
        startPlain.params.push_back(paramValue(z808::kOutput, c.heard));
        plain.flush(startPlain);
        mod.start();
        plain.start();
        Stereo a, b;
        for (Stereo* s : {&a, &b}) {
            s->left.assign(blocks * kBlock, 0.0f);
            s->right.assign(blocks * kBlock, 0.0f);
        }
        bool held = true;
        for (unsigned block = 0; block < blocks; ++block) {
            InEvents in, inPlain;
            if (block == 0) {
                in.notes.push_back(note(CLAP_EVENT_NOTE_ON, 0, 36, 100.0 / 127.0));
                inPlain.notes.push_back(note(CLAP_EVENT_NOTE_ON, 0, 36, 100.0 / 127.0));
                if (!c.flushed)
                    in.add(paramMod(z808::kOutput, c.amount));
            }
            // An amount of 0 ends the modulation, so the first instance falls back to its own
            // value; the second is moved there by a plain change. For the first case both go from
            // 0.75 to 0.25 at block 64.
            if (block == release) {
                in.add(paramMod(z808::kOutput, 0.0));
                inPlain.params.push_back(paramValue(z808::kOutput, c.value));
            }
            float* ca[2] = {&a.left[block * kBlock], &a.right[block * kBlock]};
            float* cb[2] = {&b.left[block * kBlock], &b.right[block * kBlock]};
            mod.process(in, ca, kBlock, static_cast<int64_t>(block) * kBlock);
            plain.process(inPlain, cb, kBlock, static_cast<int64_t>(block) * kBlock);
            // Block 32, halfway through the modulated stretch, where a modulation leaking into the
            // parameter or the state would show.
            if (block == release / 2) {
                // Kept for the report after the loop. The cast matches the parameter's precision,
                // since the plugin holds a float.
                held = mod.value(z808::kOutput) == static_cast<float>(c.value);
                // the saved state holds the parameter's own value, as the instance given it does
                InEvents toPlain;
                // The second instance is set to the unmodulated value for the length of the save,
                // so the two states can be compared byte for byte.
                toPlain.params.push_back(paramValue(z808::kOutput, c.value));
                plain.flush(toPlain);
                if (mod.save() != plain.save())
                    fail("CLAP: %s: the saved state holds the modulation", c.what);
                // Puts the audible value back before the next block. No block runs in between, so
                // the detour must leave no trace in the sound compared below.
                InEvents back;
                back.params.push_back(paramValue(z808::kOutput, c.heard));
                plain.flush(back);
            }
        }
        const double d = largestDifference(a, b);
        std::printf("CLAP: %s: largest difference %g from Output %g, the host reads %g\n", c.what, d, c.heard,
                    mod.value(z808::kOutput));
        // The difference must be exactly zero, which two silent renders would also give; the level
        // test rules that out, and rules out NaN.
        if (d != 0.0 || !(rms(a.left, 0, a.left.size()) > 0.01))
            fail("CLAP: %s does not sound as Output %g and then %g (largest difference %g)", c.what, c.heard, c.value, d);
        if (!held || mod.value(z808::kOutput) != static_cast<float>(c.value))
            fail("CLAP: %s: the host reads Output as %g, expected %g", c.what, mod.value(z808::kOutput), c.value);
    }
}

// Declared ahead because checkStateRoundTrip uses both.
void checkEditor(Instance& a);
void checkLearnedController(Instance& b);

// Saves a session from one instance and restores it into another, as a host reopening
// a project does. With `editor`, the editor then opens on the restored session: it must
// show it, not change it.
void checkStateRoundTrip(const clap_plugin_factory_t* factory, const char* id, bool editor, bool thorough)
{
    Instance a(factory, id);
    std::vector<double> values;
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        values.push_back(sessionValue(i));
    // The editor's states reach the engine as a session load would bring them: some
    // ("lowend", "quality") change the sound the restored instance is compared with.
    a.load(withSessionStates(a.save()));
    // Comes after the load, because a state carries the parameters too and loading it later would
    // overwrite these values.
    a.setValues(values);
    const std::string saved = withSessionStates(a.save());
    std::printf("saved state: %zu bytes\n", saved.size());
    // Left out of the editor and smoke runs, where main passes false.
    if (thorough) {
        checkStateInPieces<Instance>("CLAP", saved, factory, id);
        checkMarkerBytesInStates<Instance>("CLAP", saved, factory, id);
    }

    Instance b(factory, id);
    b.load(saved);
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        if (b.value(i) != a.value(i))
            fail("parameter %s restored as %.9g, saved %.9g", z808::kParams[i].name, b.value(i), a.value(i));
    // Saving again gives back every state and parameter the session held.
    const std::string again = b.save();
    // The closing zero byte is part of the search, so a stored value that merely begins with the
    // expected text does not match.
    for (unsigned k = 0; k < kStateCount; ++k)
        if (again.find(std::string(kStateKeys[k]) + '\0' + sessionState(k) + '\0') == std::string::npos)
            fail("state \"%s\" was not restored as \"%s\"", kStateKeys[k], sessionState(k));
    // Compares the whole state byte for byte, so entries that are added, lost or put in another
    // order fail even when each value above was right.
    if (again != saved)
        fail("the restored instance saves a different state");

    // Both start after the restore, so the session reaches the second instance while it is still
    // inactive.
    a.start();
    b.start();
    if (!editor) {
        checkSameAudio("CLAP restore", a.play(512, static_cast<size_t>(kRate)), b.play(512, static_cast<size_t>(kRate)));
        // Runs last because its sweep moves CUTOFF, which would spoil the comparison of sound.
        checkLearnedController(b);
    } else {
        // The count is shared by all instances, so it starts from zero here and covers the time
        // the editor is open and the block played after it.
        reportedEdits = 0;
        checkEditor(b);
        b.play(SIZE_MAX, kBlock);  // edits from the editor reach the plugin while it runs
        std::printf("opening the editor reported %u parameter edits\n", reportedEdits);
        if (reportedEdits != 0)
            fail("opening the editor reported %u parameter edits to the host, which marks its session as changed",
                 reportedEdits);
        const std::string after = b.save();
        // The first instance has not been near the editor, so it still holds the values the
        // session was saved with.
        for (unsigned i = 0; i < z808::kParamCount; ++i)
            if (b.value(i) != a.value(i))
                fail("opening the editor changed %s from %.9g to %.9g", z808::kParams[i].name, a.value(i), b.value(i));
        for (unsigned k = 0; k < kStateCount; ++k)
            if (after.find(std::string(kStateKeys[k]) + '\0' + sessionState(k) + '\0') == std::string::npos)
                fail("opening the editor changed state \"%s\" from \"%s\" (now %s)", kStateKeys[k],
                     sessionState(k), stateEntry(after, kStateKeys[k]).c_str());
    }
}

// An upper limit on the wait for the first frame, not a fixed delay. main raises it for the slower
// smoke run.
double editorPatience = 30.0;  // s for the editor's first frame

// The session learned controller 74 for CUTOFF: a sweep of it on channel 4 moves the
// parameter, and the plugin reports every step to the host as a parameter value. The
// sustain pedal reports nothing.
void checkLearnedController(Instance& b)
{
    // Stays invalid if no index matches, and then the comparison below fails instead of passing by
    // chance.
    clap_id cutoff = CLAP_INVALID_ID;
    for (uint32_t i = 0; i < b.params->count(b.plugin); ++i) {
        clap_param_info_t info{};
        b.params->get_info(b.plugin, i, &info);
        if (i == z808::kCutoff)
            cutoff = info.id;
    }
    float left[kBlock], right[kBlock];
    float* channels[2] = {left, right};
    reportedValues.clear();
    InEvents pedal;
    pedal.midi.push_back(midiEvent(0xB0, 64, 127, CLAP_CORE_EVENT_SPACE_ID));
    b.process(pedal, channels, kBlock, 0);
    if (!reportedValues.empty())
        fail("the sustain pedal reported %zu parameter values", reportedValues.size());
    unsigned told = 0;
    // Steps of 9 give 0, 9, 18 and so on up to 126, which makes 15 steps. The value expected at
    // 63, for example, is 63 / 127 = 0.496063.
    for (int v = 0; v <= 127; v += 9) {
        // Cleared before each step, so the single report expected below must come from this step.
        reportedValues.clear();
        InEvents in;
        in.midi.push_back(midiEvent(0xB3, 74, static_cast<uint8_t>(v), CLAP_CORE_EVENT_SPACE_ID));
        b.process(in, channels, kBlock, 0);
        double value = 0.0;
        // The count is tested first, so the element is read only when there is one. The reported
        // value and the value the host reads back must both match the controller, within the
        // rounding of a float.
        if (reportedValues.size() != 1 || reportedValues[0].first != cutoff
            || std::fabs(reportedValues[0].second - v / 127.0) > 1e-6
            || !b.params->get_value(b.plugin, cutoff, &value) || std::fabs(value - v / 127.0) > 1e-6)
            fail("controller 74 at %d: CUTOFF was not reported as %.6f (%zu values reported)", v, v / 127.0,
                 reportedValues.size());
        else
            ++told;
    }
    // 15 when the whole sweep was reported.
    std::printf("a sweep of learned controller 74 reported CUTOFF to the host %u times\n", told);
}

void checkEditor(Instance& a)
{
    // Host timers are demanded only where the editor depends on them; elsewhere a null timer
    // extension is accepted and the callback below skips it.
    if (a.gui == nullptr || (kClapEditorUsesHostTimers && a.timer == nullptr))
        fatal("no editor");
    HostWindow window(980, 750);
    if (!window.ok())
        fatal("no display for the editor");
    // The false asks for an embedded editor, not a floating window, so it needs the parent set
    // below.
    if (!a.gui->is_api_supported(a.plugin, kClapWindowApi, false) ||
        !a.gui->create(a.plugin, kClapWindowApi, false))
        fatal("the editor could not be created");
    uint32_t w = 0, h = 0;
    if (!a.gui->get_size(a.plugin, &w, &h) || w != 980 || h != 750)
        fail("editor size %ux%u, expected 980x750", w, h);
    clap_window_t parent{};
    parent.api = kClapWindowApi;
    setClapWindow(parent, window.id());
    // The parent is given before the editor is shown, as an embedded window needs somewhere to
    // appear.
    if (!a.gui->set_parent(a.plugin, &parent) || !a.gui->show(a.plugin))
        fatal("the editor could not be shown");
    // Plays the host's clock: each call fires every registered timer once. It walks a copy of the
    // list because on_timer may register or unregister timers, which would invalidate the
    // iteration.
    const auto timer = [&] {
        for (clap_id t : std::vector<clap_id>(timers.ids))
            if (a.timer != nullptr)
                a.timer->on_timer(a.plugin, t);
    };
    window.pumpUntilDrawn(editorPatience, timer);
    // A look at OPTIONS, opened and closed again
    window.click(898, 71);
    // Gives the editor time to take the click and redraw before the colours are counted.
    window.pump(0.3, timer);
    const int withOptions = window.distinctColours();
    window.click(898, 71);
    window.pump(0.3, timer);
    const int children = window.mappedChildren();
    // Counted after OPTIONS has been closed again, so it is the normal view that must have at
    // least 8 colours.
    const int colours = window.distinctColours();
    std::printf("editor: %d window(s) inside the host's, %d colours (%d with OPTIONS open)\n", children, colours,
                withOptions);
    if (children < 1)
        fail("the editor put no window into the host's");
    if (colours < 8)
        fail("the editor drew nothing (%d colours)", colours);
    a.gui->hide(a.plugin);
    a.gui->destroy(a.plugin);
    // Looked at after destroy, since the editor may keep its timers until then. One left behind
    // would later be fired for an editor that no longer exists.
    if (!timers.ids.empty())
        fail("the editor left %zu timer(s) registered", timers.ids.size());
}

// A host's two threads at once: the audio thread plays and automates every parameter
// in every block while the main thread runs the editor's timer, which takes the
// changes for the knobs. Afterwards the host reads the last values sent.
void checkThreads(const clap_plugin_factory_t* factory, const char* id)
{
    Instance a(factory, id);
    // Activated on this thread before the audio thread exists, as CLAP keeps activation to the
    // main thread.
    a.start();
    if (a.gui == nullptr || (kClapEditorUsesHostTimers && a.timer == nullptr))
        fatal("no editor");
    HostWindow window(980, 750);
    if (!window.ok())
        fatal("no display for the editor");
    clap_window_t parent{};
    parent.api = kClapWindowApi;
    setClapWindow(parent, window.id());
    if (!a.gui->create(a.plugin, kClapWindowApi, false) || !a.gui->set_parent(a.plugin, &parent) ||
        !a.gui->show(a.plugin))
        fatal("the editor could not be shown");

    std::atomic<bool> stop{false};
    // The number of blocks finished, from which this thread works out the last values sent.
    std::atomic<unsigned> blocks{0};
    // Depends on nothing but its two arguments, so both threads compute the same value without
    // sharing data. Block 20 and parameter 0 give 140 % 101 = 39, hence 0.39.
    auto valueAt = [](unsigned block, unsigned param) { return ((block * 7 + param * 13) % 101) / 100.0; };
    // Captures this function's locals by reference, so the thread has to be joined before they go
    // out of scope.
    std::thread audio([&] {
        std::vector<float> left(kBlock), right(kBlock);
        float* channels[2] = {left.data(), right.data()};
        for (unsigned block = 0; !stop.load(); ++block) {
            InEvents in;
            if (block % 64 == 0)
                in.notes.push_back(note(CLAP_EVENT_NOTE_ON, 0, 36, 100.0 / 127.0));
            for (unsigned i = 0; i < z808::kParamCount; ++i)
                in.params.push_back(paramValue(i, valueAt(block, i)));
            // Also appends to the global lists of reports, which have no lock; the main thread
            // leaves them alone while this thread runs.
            a.process(in, channels, kBlock, static_cast<int64_t>(block) * kBlock);
            // Stored after process returns, so a counted block is one whose values the plugin has
            // received.
            blocks.store(block + 1);
        }
    });
    // Runs the editor's timer for 2 seconds on this thread while blocks are processed on the
    // other.
    window.pump(2.0, [&] {
        for (clap_id t : std::vector<clap_id>(timers.ids))
            if (a.timer != nullptr)
                a.timer->on_timer(a.plugin, t);
    });
    stop.store(true);
    // The block in progress is finished first. After the join the count no longer moves and the
    // values can be read without a race.
    audio.join();
    // The count is one more than the index of the last block, which is what valueAt takes.
    const unsigned last = blocks.load() - 1;
    std::printf("CLAP: %u blocks automated while the editor ran\n", last + 1);
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        if (std::fabs(a.value(i) - valueAt(last, i)) > 1e-6)
            fail("CLAP: after the threads stopped the host reads %s as %g, the last value sent was %g",
                 z808::kParams[i].name, a.value(i), valueAt(last, i));
    a.gui->hide(a.plugin);
    a.gui->destroy(a.plugin);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        fatal("usage: clap_host MODULE.clap [--editor | --smoke | --render FILE]");
    // The mode is the second argument alone. One that is not recognised runs the full set of
    // checks, as if none had been given.
    const bool editor = argc > 2 && std::strcmp(argv[2], "--editor") == 0;
    const bool smoke = argc > 2 && std::strcmp(argv[2], "--smoke") == 0;
    const bool threads = argc > 2 && std::strcmp(argv[2], "--threads") == 0;

    Module module(argv[1]);
    if (!module.ok())
        fatal("cannot open %s: %s", argv[1], module.error().c_str());
    auto* entry = static_cast<const clap_plugin_entry_t*>(module.symbol("clap_entry"));
    // The version is tested before anything else in the entry is called, and init must succeed
    // before the factory is asked for.
    if (entry == nullptr || !clap_version_is_compatible(entry->clap_version) || !entry->init(argv[1]))
        fatal("no usable clap_entry");
    auto* factory = static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    if (factory == nullptr)
        fatal("no plugin factory");

    checkIdentity(factory);
    // The string belongs to the module, so it is used only before the entry is shut down.
    const char* id = factory->get_plugin_descriptor(factory, 0)->id;
    // Needs the file name as well; without one the run falls through to the full checks.
    if (argc > 3 && std::strcmp(argv[2], "--render") == 0) {
        // The note alone, its samples kept for a comparison with another build.
        {
            // The extra braces destroy the instance before deinit and close. Its destructor calls
            // into the module, which must still be loaded then.
            Instance a(factory, id);
            a.start();
            const Stereo s = a.play(4800, static_cast<size_t>(1.3 * kRate));
            checkNote("CLAP", s, 4800, 55.0);
            writeRender(argv[3], s);
        }
        entry->deinit();
        module.close();
        return finish();
    }
    if (threads) {
        checkThreads(factory, id);
        entry->deinit();
        module.close();
        return finish();
    }
    if (smoke) {
        // Must be set before checkEditor runs, both here and in the round trip below.
        editorPatience = 120.0;  // under valgrind
        // What a host does in a short session, kept small for a run under valgrind.
        Instance a(factory, id);
        a.start();
        a.play(256, static_cast<size_t>(0.25 * kRate));
        checkEditor(a);
        // Runs one more block without a new note after the editor is gone, so that processing is
        // seen to survive its closing.
        a.play(SIZE_MAX, kBlock);
    } else if (!editor) {
        Instance a(factory, id);
        checkPorts(a);
        checkParameters(a);
        a.start();
        checkNote("CLAP", a.play(4800, static_cast<size_t>(1.3 * kRate)), 4800, 55.0);
    }
    // Runs in the default, editor and smoke modes alike. Smoke passes false for both flags, so it
    // compares the sound of the two instances and skips the long checks of the saved bytes.
    checkStateRoundTrip(factory, id, editor, !editor && !smoke);
    if (!editor && !smoke) {
        checkForeignEvents(factory, id);
        checkEveryEventType(factory, id);
        checkModulation(factory, id);
        // Called once for the free clock, once for each signature and once more for the reference
        // of each real one; each call renders on an instance of its own.
        checkTimeSignatures("CLAP", [&](const TransportAt& t) { return renderSignature(factory, id, t); });
    }

    // The instances made above have been destroyed by now, each in its own scope, so the module
    // can be shut down and then unloaded in that order.
    entry->deinit();
    module.close();
    return finish();
}
