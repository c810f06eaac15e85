// A small LV2 host on lilv: checks that every preset of the bundle sets what loading the
// same program sets, saves a session and restores it into a second instance, or opens
// the editor on a restored session.
//
// Usage: lv2_host BUNDLE_DIR [--editor]
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/data-access/data-access.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include "Check.hpp"
#include "HostWindow.hpp"
#include "presets/FactoryBank.hpp"

using namespace z808check;

namespace {

constexpr const char* kPluginUri = "https://telvoran.com/plugins/zundra808";
constexpr const char* kProgramsInterface = "http://kxstudio.sf.net/ns/lv2ext/programs#Interface";

// The programs extension DPF offers LV2 hosts (declared here: no Debian package ships it).
struct ProgramDescriptor {
    // The plugin fills this struct and the host reads it through the pointer get_program returns,
    // so the order and types of the fields are a binary contract with the plugin. No shared header
    // would catch a change made here.
    uint32_t bank;
    uint32_t program;
    const char* name;
};
struct ProgramsInterface {
    // Both calls take the plugin's own handle, as lilv_instance_get_handle gives it, and not the
    // LilvInstance around it.
    const ProgramDescriptor* (*get_program)(LV2_Handle, uint32_t index);
    void (*select_program)(LV2_Handle, uint32_t bank, uint32_t program);
};

// --- URIDs -------------------------------------------------------------------------

std::vector<std::string> uris;

// A URID is the URI's position in `uris` plus one: the first URI mapped gets 1, the second 2. Zero
// stays unused because LV2 keeps it for "no URID". Entries are not removed or reordered, so a
// number keeps its meaning for the whole run, and asking again for a known URI returns the same
// number.
LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri)
{
    for (size_t i = 0; i < uris.size(); ++i)
        if (uris[i] == uri)
            return static_cast<LV2_URID>(i + 1);
    uris.emplace_back(uri);
    return static_cast<LV2_URID>(uris.size());
}

const char* unmapUri(LV2_URID_Unmap_Handle, LV2_URID urid)
{
    // The reverse of mapUri: URID 1 is uris[0]. Zero and numbers not handed out yet give a null
    // pointer.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

// The features, the forge and the state calls all use this one table. Types are compared as plain
// numbers, so a second table would make equal URIs look different.
LV2_URID_Map map = {nullptr, mapUri};
LV2_URID_Unmap unmap = {nullptr, unmapUri};

// --- the world and the plugin ---------------------------------------------------------

struct World {
    LilvWorld* world = lilv_world_new();
    const LilvPlugin* plugin = nullptr;
    float rate = static_cast<float>(kRate);
    int32_t block = kBlock;
    // The entries point at `rate` and `block` above, and the feature list points at members of
    // this object, so a World has to stay at one address while plugins use it.
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{LV2_URID__map, &map};
    LV2_Feature unmapFeature{LV2_URID__unmap, &unmap};
    LV2_Feature optionsFeature{LV2_OPTIONS__options, nullptr};
    LV2_Feature boundedFeature{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::vector<const LV2_Feature*> features;

    // Loads just the bundle named on the command line, not the installed plugins, so the plugin
    // found is the one under test. A bad path or a bundle without the plugin ends the run here,
    // and later code can rely on `plugin` being set.
    explicit World(const char* bundle)
    {
        char* absolute = realpath(bundle, nullptr);
        if (absolute == nullptr)
            fatal("no bundle at %s", bundle);
        std::string uri = std::string("file://") + absolute;
        std::free(absolute);
        // realpath drops a trailing slash, but lilv wants a bundle's URI to end in one, since
        // relative file names in the bundle's data are resolved against it.
        if (uri.back() != '/')
            uri += '/';
        LilvNode* node = lilv_new_uri(world, uri.c_str());
        lilv_world_load_specifications(world);
        lilv_world_load_bundle(world, node);
        lilv_node_free(node);
        LilvNode* pluginUri = lilv_new_uri(world, kPluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri);
        lilv_node_free(pluginUri);
        if (plugin == nullptr)
            fatal("the bundle at %s has no %s", bundle, kPluginUri);

        const LV2_URID atomFloat = map.map(map.handle, LV2_ATOM__Float);
        const LV2_URID atomInt = map.map(map.handle, LV2_ATOM__Int);
        // The three block lengths point at the same integer, so the plugin is told one number for
        // the smallest, largest and nominal block. The last entry, all zeros, ends the list, as
        // LV2 options carry no count.
        options = {
            {LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, LV2_PARAMETERS__sampleRate), sizeof(float), atomFloat, &rate},
            {LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, LV2_BUF_SIZE__minBlockLength), sizeof(int32_t), atomInt, &block},
            {LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), atomInt, &block},
            {LV2_OPTIONS_INSTANCE, 0, map.map(map.handle, LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t), atomInt, &block},
            {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
        };
        // Taken only after the list is filled, because the assignment above allocates the storage
        // this pointer refers to.
        optionsFeature.data = options.data();
        features = {&mapFeature, &unmapFeature, &optionsFeature, &boundedFeature, nullptr};
    }

    // Instances need the world's plugin data, so they have to be gone first. The checks keep
    // theirs as locals, which end before main resets the world.
    ~World() { lilv_world_free(world); }
};

// Set once in main before any check runs; Instance and the free functions below read it without
// testing it.
std::unique_ptr<World> world;

// --- an instance with its port buffers ------------------------------------------------

// The control input port change request extension (kx.studio) as DPF's wrapper reads it:
// the plugin asks the host to set one of its control ports.
constexpr const char* kChangeRequestUri = "http://kx.studio/ns/lv2ext/control-input-port-change-request";
struct ChangeRequest {
    void* handle;
    int (*requestChange)(void* handle, uint32_t port, float value);
};

// The plugin is given the addresses of the control values, both atom buffers and the two host
// callbacks, which hold `this`. An Instance must therefore not be copied or moved, and `controls`
// must not change size once the ports are connected.
struct Instance {
    LilvInstance* instance = nullptr;
    std::vector<float> controls;              // by port index; unused for other ports
    std::map<std::string, uint32_t> symbols;  // control port symbol -> port index
    std::vector<uint32_t> controlPorts;       // in port order
    uint32_t audioPorts[2] = {0, 0};
    uint32_t eventPort = 0;
    // LV2 atoms have to start on 64-bit boundaries, and a plain byte array promises no such
    // alignment.
    alignas(8) uint8_t sequence[8192];
    alignas(8) uint8_t replies[8192];  // the plugin's messages to its editor; not read
    uint32_t replyPort = UINT32_MAX;
    std::vector<std::vector<uint8_t>> pending;  // atoms from the editor for the next block
    LV2_Atom_Forge forge;
    bool active = false;

    // Work the plugin schedules runs at once, in the same thread, as a host without a
    // worker thread does.
    LV2_Worker_Schedule schedule{this, scheduleWork};
    LV2_Feature workerFeature{LV2_WORKER__schedule, &schedule};
    // Changes the plugin asked for, as (port, value); granted at once, as a host does
    // when the port is not automated.
    std::vector<std::pair<uint32_t, float>> requests;
    // The request is recorded before the port is checked, so even one for an unknown port can be
    // seen by a test. A granted value goes straight into `controls`, which is the memory the
    // plugin's port is connected to. Zero reports success, 2 an index outside the port list.
    ChangeRequest changeRequest{this, [](void* h, uint32_t port, float value) {
                                    Instance* i = static_cast<Instance*>(h);
                                    i->requests.emplace_back(port, value);
                                    if (port >= i->controls.size())
                                        return 2;
                                    i->controls[port] = value;
                                    return 0;
                                }};
    LV2_Feature changeFeature{kChangeRequestUri, &changeRequest};
    const LV2_Worker_Interface* worker = nullptr;

    // `worker` is fetched at the end of the constructor, so work scheduled during instantiation is
    // refused, as it is when the plugin has no worker interface. Otherwise the work is finished
    // before this call returns. The same handle is passed on to respond, which leads back to this
    // Instance.
    static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        Instance* i = static_cast<Instance*>(h);
        if (i->worker == nullptr)
            return LV2_WORKER_ERR_UNKNOWN;
        return i->worker->work(lilv_instance_get_handle(i->instance), respond, h, size, data);
    }

    // Runs inside the plugin's own work call, so the response arrives before the scheduling call
    // has returned. Without a response function the data is dropped and success reported.
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        Instance* i = static_cast<Instance*>(h);
        if (i->worker->work_response != nullptr)
            return i->worker->work_response(lilv_instance_get_handle(i->instance), size, data);
        return LV2_WORKER_SUCCESS;
    }

    Instance()
    {
        // The world's list ends in a null pointer, which is left out of the copy. Kept in, it
        // would end the list before the two features added here, and the plugin would not find
        // them. A new terminator follows them.
        std::vector<const LV2_Feature*> features(world->features.begin(), world->features.end() - 1);
        features.push_back(&workerFeature);
        features.push_back(&changeFeature);
        features.push_back(nullptr);
        instance = lilv_plugin_instantiate(world->plugin, kRate, features.data());
        if (instance == nullptr)
            fatal("the plugin could not be instantiated");
        const uint32_t n = lilv_plugin_get_num_ports(world->plugin);
        // Sized once for the full port count before any port is connected. Growing it later could
        // move the floats and leave the plugin with stale addresses.
        controls.assign(n, 0.0f);
        std::vector<float> defaults(n, 0.0f);
        lilv_plugin_get_port_ranges_float(world->plugin, nullptr, nullptr, defaults.data());
        LilvNode* control = lilv_new_uri(world->world, LV2_CORE__ControlPort);
        LilvNode* audio = lilv_new_uri(world->world, LV2_CORE__AudioPort);
        LilvNode* atom = lilv_new_uri(world->world, LV2_ATOM__AtomPort);
        LilvNode* input = lilv_new_uri(world->world, LV2_CORE__InputPort);
        unsigned audioCount = 0;
        // The order of the tests matters. Control ports come first, and only inputs get a symbol,
        // so a state cannot set an output. The first two audio ports by index become left and
        // right and are connected later, block by block. An atom input takes the events, and an
        // atom port that is left over must be the reply output. Whatever matches nothing is
        // connected to null.
        for (uint32_t i = 0; i < n; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(world->plugin, i);
            if (lilv_port_is_a(world->plugin, port, control)) {
                controls[i] = defaults[i];
                lilv_instance_connect_port(instance, i, &controls[i]);
                if (lilv_port_is_a(world->plugin, port, input)) {
                    symbols[lilv_node_as_string(lilv_port_get_symbol(world->plugin, port))] = i;
                    controlPorts.push_back(i);
                }
            } else if (lilv_port_is_a(world->plugin, port, audio) && audioCount < 2) {
                audioPorts[audioCount++] = i;
            } else if (lilv_port_is_a(world->plugin, port, atom) && lilv_port_is_a(world->plugin, port, input)) {
                eventPort = i;
                lilv_instance_connect_port(instance, i, sequence);
            } else if (lilv_port_is_a(world->plugin, port, atom)) {
                replyPort = i;
                lilv_instance_connect_port(instance, i, replies);
            } else {
                lilv_instance_connect_port(instance, i, nullptr);
            }
        }
        lilv_node_free(control);
        lilv_node_free(audio);
        lilv_node_free(atom);
        lilv_node_free(input);
        lv2_atom_forge_init(&forge, &map);
        worker = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
    }

    ~Instance()
    {
        // LV2 pairs deactivate with activate. The instances in checkPresets are never started, so
        // for them this step is skipped.
        if (active)
            lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }

    // Has to come before play, since LV2 allows run only on an activated instance. Restoring needs
    // no start: the checks restore into instances that are not yet active.
    void start()
    {
        lilv_instance_activate(instance);
        active = true;
    }

    // Goes from the parameter's index to its symbol and from there to the port, so the bundle may
    // order its ports differently from kParams. The result is the live port value and not a copy.
    float& value(unsigned param) { return controls[symbolPort(z808::kParams[param].symbol)]; }

    // A MIDI message for the start of the next block.
    void queueMidi(uint8_t status, uint8_t d1, uint8_t d2)
    {
        std::vector<uint8_t> atom(sizeof(LV2_Atom) + 3);
        // The header's size counts the body alone: 3 here, while the whole atom takes 8 + 3 = 11
        // bytes.
        LV2_Atom header{3, map.map(map.handle, LV2_MIDI__MidiEvent)};
        std::memcpy(atom.data(), &header, sizeof(header));
        const uint8_t body[3] = {status, d1, d2};
        std::memcpy(atom.data() + sizeof(LV2_Atom), body, 3);
        pending.push_back(atom);
    }

    // An unknown symbol ends the run instead of returning an index, so callers can use the result
    // without a check.
    uint32_t symbolPort(const char* symbol)
    {
        auto it = symbols.find(symbol);
        if (it == symbols.end())
            fatal("no control port \"%s\"", symbol);
        return it->second;
    }

    // Renders `frames` frames with note 36 starting at `lead` (none if beyond).
    Stereo play(size_t lead, size_t frames)
    {
        Stereo out;
        out.left.assign(frames, 0.0f);
        out.right.assign(frames, 0.0f);
        const LV2_URID midiEvent = map.map(map.handle, LV2_MIDI__MidiEvent);
        // Each block builds the event sequence, resets the reply buffer, connects the audio
        // outputs and runs. The final block is cut to the frames that are left. Queued atoms go
        // into the first block only, at frame 0 and ahead of the note, because events in a
        // sequence must be in time order.
        for (size_t at = 0; at < frames; at += kBlock) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(kBlock, frames - at));
            // The event port stays connected to this buffer, so it is written afresh for each
            // block; otherwise the plugin would get the previous block's events again.
            lv2_atom_forge_set_buffer(&forge, sequence, sizeof(sequence));
            LV2_Atom_Forge_Frame frame;
            lv2_atom_forge_sequence_head(&forge, &frame, 0);
            for (const auto& atom : pending) {
                lv2_atom_forge_frame_time(&forge, 0);
                lv2_atom_forge_write(&forge, atom.data(), static_cast<uint32_t>(atom.size()));
                lv2_atom_forge_pad(&forge, static_cast<uint32_t>(atom.size()));
            }
            pending.clear();
            // The note's time counts from the start of its block. If a block were 256 frames, a
            // lead of 512 would fall into the third block at frame 0. A lead of SIZE_MAX lies in
            // no block, which is how the checks ask for a run without a note.
            if (lead >= at && lead < at + n) {
                const uint8_t note[3] = {0x90, 36, 100};
                lv2_atom_forge_frame_time(&forge, static_cast<int64_t>(lead - at));
                lv2_atom_forge_atom(&forge, 3, midiEvent);
                lv2_atom_forge_write(&forge, note, 3);
            }
            lv2_atom_forge_pop(&forge, &frame);
            // An output sequence starts each block as an empty chunk of its capacity.
            auto* reply = reinterpret_cast<LV2_Atom*>(replies);
            // 8192 bytes less the 8-byte header leave a capacity of 8184. The plugin replaces this
            // header with the size of what it wrote, so it has to be set again before each run.
            reply->size = sizeof(replies) - sizeof(LV2_Atom);
            reply->type = map.map(map.handle, LV2_ATOM__Chunk);
            // The plugin renders straight into the result, so both ports move on by one block each
            // time round.
            lilv_instance_connect_port(instance, audioPorts[0], &out.left[at]);
            lilv_instance_connect_port(instance, audioPorts[1], &out.right[at]);
            lilv_instance_run(instance, n);
        }
        return out;
    }

    // lilv calls this for port values while saving. It returns the address of the live value, so a
    // save shows what the port holds at that moment. For an unknown symbol it returns null.
    static const void* getValue(const char* symbol, void* self, uint32_t* size, uint32_t* type)
    {
        Instance* i = static_cast<Instance*>(self);
        auto it = i->symbols.find(symbol);
        if (it == i->symbols.end())
            return nullptr;
        *size = sizeof(float);
        *type = map.map(map.handle, LV2_ATOM__Float);
        return &i->controls[it->second];
    }

    // The bundle writes whole numbers as integer literals ("pset:value 0"), which lilv
    // hands over as atom:Int; hosts convert them, and so does this one.
    static void setValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type)
    {
        Instance* i = static_cast<Instance*>(self);
        auto it = i->symbols.find(symbol);
        if (it == i->symbols.end()) {
            fail("a state sets port \"%s\", which is no control input", symbol);
            return;
        }
        // A reference to the connected value: writing it is all that setting the port takes, and
        // the plugin sees it in its next run. A value of an unsupported type or the wrong size
        // leaves the port as it was and is reported.
        float& port = i->controls[it->second];
        if (type == map.map(map.handle, LV2_ATOM__Float) && size == sizeof(float))
            std::memcpy(&port, value, sizeof(float));
        else if (type == map.map(map.handle, LV2_ATOM__Double) && size == sizeof(double))
            port = static_cast<float>(*static_cast<const double*>(value));
        else if (type == map.map(map.handle, LV2_ATOM__Int) && size == sizeof(int32_t))
            port = static_cast<float>(*static_cast<const int32_t*>(value));
        else if (type == map.map(map.handle, LV2_ATOM__Long) && size == sizeof(int64_t))
            port = static_cast<float>(*static_cast<const int64_t*>(value));
        else
            fail("a state sets port \"%s\" to a value of type %s", symbol, unmapUri(nullptr, type));
    }

    // Port values come from getValue, the other states from the plugin itself. The caller owns the
    // result and frees it with lilv_state_free.
    LilvState* save()
    {
        return lilv_state_new_from_instance(world->plugin, instance, &map, nullptr, nullptr, nullptr, nullptr,
                                            getValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                            world->features.data());
    }

    // The counterpart of save: lilv hands the ports to setValue and the remaining states to the
    // plugin.
    void restore(const LilvState* state)
    {
        lilv_state_restore(state, instance, setValue, this, 0, world->features.data());
    }

    std::string text(const LilvState* state)
    {
        // lilv allocates the string, so it is copied and released with lilv_free. If writing fails
        // the text is empty, and the searches made in it then find nothing.
        char* s = lilv_state_to_string(world->world, &map, &unmap, state, "urn:z808:session", nullptr);
        std::string out = s != nullptr ? s : "";
        lilv_free(s);
        return out;
    }
};

// --- presets against program load -----------------------------------------------------

LilvState* sessionState();

// Whether a saved state's text holds state k with `value`.
bool holdsState(const std::string& text, unsigned k, const char* value)
{
    // The closing bracket is part of the search, so a key that merely begins with this one does
    // not match.
    const std::string key = std::string("<urn:distrho:") + kStateKeys[k] + ">";
    const size_t at = text.find(key);
    // Skips the white space after the key and compares the value together with both quotes, hence
    // the + 2. For a value of 2 the three characters "2" have to follow; "24" fails at the closing
    // quote.
    return at != std::string::npos && text.compare(text.find_first_not_of(" \t\n", at + key.size()),
                                                   std::strlen(value) + 2, std::string("\"") + value + "\"") == 0;
}

// One instance gets each preset through lilv, the other gets the same program through the programs
// extension, and their ports are then compared. Neither is started, so the values compared are
// those that restoring and select_program write to the ports at once, without a run.
void checkPresets()
{
    LilvNode* presetClass = lilv_new_uri(world->world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(world->plugin, presetClass);
    lilv_node_free(presetClass);
    std::vector<std::string> found;
    LILV_FOREACH (nodes, it, presets)
        found.emplace_back(lilv_node_as_uri(lilv_nodes_get(presets, it)));
    lilv_nodes_free(presets);
    if (found.size() != static_cast<size_t>(z808::kFactoryPresetCount))
        fail("the bundle has %zu presets, expected %d", found.size(), z808::kFactoryPresetCount);

    // The session's own states (skin, octave, host sync) outlast every preset chosen.
    Instance byPreset, byProgram;
    // Only the preset side needs the session, because the states are checked on that instance
    // alone; the other is compared by port values.
    LilvState* session = sessionState();
    byPreset.restore(session);
    lilv_state_free(session);
    auto* programs = static_cast<const ProgramsInterface*>(
        lilv_instance_get_extension_data(byProgram.instance, kProgramsInterface));
    if (programs == nullptr)
        fatal("the plugin offers no programs to LV2 hosts");

    for (int p = 0; p < z808::kFactoryPresetCount; ++p) {
        char uri[128];
        // Presets are numbered from one with three digits: p = 0 gives preset001 and p = 9 gives
        // preset010.
        std::snprintf(uri, sizeof(uri), "%s#preset%03d", kPluginUri, p + 1);
        LilvNode* node = lilv_new_uri(world->world, uri);
        // A preset's data has to be in the world before a state can be built from it, as
        // lilv_state_new_from_world looks only at what is already loaded.
        lilv_world_load_resource(world->world, node);
        LilvState* state = lilv_state_new_from_world(world->world, &map, node);
        lilv_node_free(node);
        if (state == nullptr) {
            fail("preset %s cannot be loaded", uri);
            continue;
        }
        const ProgramDescriptor* d = programs->get_program(lilv_instance_get_handle(byProgram.instance), static_cast<uint32_t>(p));
        const char* label = lilv_state_get_label(state);
        if (d == nullptr || label == nullptr || std::strcmp(d->name, label) != 0 ||
            std::strcmp(label, z808::kFactoryPresets[p].name) != 0)
            fail("preset %d is labelled \"%s\", program \"%s\", factory preset \"%s\"", p + 1,
                 label != nullptr ? label : "(none)", d != nullptr ? d->name : "(none)", z808::kFactoryPresets[p].name);

        byPreset.restore(state);
        programs->select_program(lilv_instance_get_handle(byProgram.instance), d != nullptr ? d->bank : 0,
                                 d != nullptr ? d->program : static_cast<uint32_t>(p));
        // Compared exactly, without a tolerance: both ways should arrive at the same float. Nine
        // digits in the message are enough to tell any two floats apart.
        for (unsigned i = 0; i < z808::kParamCount; ++i)
            if (byPreset.value(i) != byProgram.value(i))
                fail("preset \"%s\" sets %s to %.9g, program load to %.9g", label, z808::kParams[i].symbol,
                     byPreset.value(i), byProgram.value(i));
        // The preset names itself in the "preset" state, as program load does.
        LilvState* saved = byPreset.save();
        const std::string text = byPreset.text(saved);
        if (text.find(std::string("\"") + z808::kFactoryPresets[p].name + "\"") == std::string::npos)
            fail("after preset \"%s\" the plugin's \"preset\" state does not name it", label);
        // The "preset" state is left out because it changes with each preset. The qualified name
        // is needed: the sessionState of this file takes no argument and hides the one that
        // returns the value of state k.
        for (unsigned k = 0; k < kStateCount; ++k)
            if (std::strcmp(kStateKeys[k], "preset") != 0 && !holdsState(text, k, z808check::sessionState(k)))
                fail("preset \"%s\" changed the session's state \"%s\":\n%s", label, kStateKeys[k], text.c_str());
        lilv_state_free(saved);
        lilv_state_free(state);
    }
    std::printf("%zu presets checked against program load\n", found.size());
}

// --- a session, saved and restored -------------------------------------------------------

// A session as a host's project file holds it: every port moved, the editor's states set.
LilvState* sessionState()
{
    // Builds the session as Turtle text and lets lilv parse it, so it passes through the same
    // restore code as a saved project. The caller frees the state.
    std::string ttl =
        "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
        "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
        "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
        "<urn:z808:session> a pset:Preset ;\n"
        "    lv2:appliesTo <" + std::string(kPluginUri) + "> ;\n    lv2:port ";
    for (unsigned i = 0; i < z808::kParamCount; ++i) {
        char line[160];
        // Nine significant digits bring a float back unchanged, which the exact comparison in
        // checkSessionHeld relies on: 0.1f is written as 0.100000001. A whole number such as 1 has
        // no decimal point and reaches setValue as an integer. The separator is put before each
        // port but the first.
        std::snprintf(line, sizeof(line), "%s[ lv2:symbol \"%s\" ; pset:value %.9g ]", i > 0 ? " , " : "",
                      z808::kParams[i].symbol, static_cast<double>(sessionValue(i)));
        ttl += line;
    }
    ttl += " ;\n    state:state [\n";
    for (unsigned k = 0; k < kStateCount; ++k)
        ttl += std::string("        <urn:distrho:") + kStateKeys[k] + "> \"" + z808check::sessionState(k) + "\" ;\n";
    ttl += "    ] .\n";
    LilvState* state = lilv_state_new_from_string(world->world, &map, ttl.c_str());
    if (state == nullptr)
        fatal("the session state does not parse:\n%s", ttl.c_str());
    return state;
}

// The ports are read from the instance, the states from `text`, so the caller has to pass the text
// of a save made from that same instance.
void checkSessionHeld(const char* what, Instance& b, const std::string& text)
{
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        if (b.value(i) != sessionValue(i))
            fail("%s: %s is %.9g, the session had %.9g", what, z808::kParams[i].symbol, b.value(i), sessionValue(i));
    for (unsigned k = 0; k < kStateCount; ++k)
        if (!holdsState(text, k, z808check::sessionState(k)))
            fail("%s: state \"%s\" is no longer \"%s\":\n%s", what, kStateKeys[k], z808check::sessionState(k), text.c_str());
}

void checkEditor(Instance& b);

// The session learned controller 74 for CUTOFF: a sweep of it moves the port through
// the host, which hears of every step; the sustain pedal asks for nothing.
void checkLearnedController(Instance& b)
{
    const uint32_t port = b.symbolPort("cutoff");
    // Cleared so that the count at the end covers this check alone. It includes the pedal message:
    // a request made for the pedal would turn 15 into 16.
    b.requests.clear();
    b.queueMidi(0xB0, 64, 127);
    b.play(SIZE_MAX, kBlock);
    // The steps are 0, 9, 18 and so on up to 126, which is 126 / 9 + 1 = 15. Each one is played in
    // its own block, so its request is there to inspect right after play. At 63 the expected value
    // is 63 / 127, about 0.496063.
    for (int v = 0; v <= 127; v += 9) {
        b.queueMidi(0xB3, 74, static_cast<uint8_t>(v));
        b.play(SIZE_MAX, kBlock);
        if (b.requests.empty() || b.requests.back().first != port || b.requests.back().second != v / 127.0f)
            fail("controller 74 at %d: the host was not asked to set CUTOFF to %.6f", v, v / 127.0);
        // The request could be right and the port still wrong if something wrote to it later in
        // the block, so the port is checked as well.
        if (b.value(z808::kCutoff) != v / 127.0f)
            fail("controller 74 at %d: CUTOFF's port holds %.6f", v, static_cast<double>(b.value(z808::kCutoff)));
    }
    if (b.requests.size() != 15)
        fail("a sweep of 15 steps made %zu change requests", b.requests.size());
    std::printf("a sweep of learned controller 74 set CUTOFF through the host %zu times\n", b.requests.size());
}

void checkStateRoundTrip(bool editor)
{
    LilvState* session = sessionState();
    Instance a;
    a.restore(session);
    a.start();
    // Both instances run a block before they are saved, so a change that running makes to a port
    // or state shows up in the comparison.
    a.play(SIZE_MAX, kBlock);
    LilvState* saved = a.save();
    const std::string savedText = a.text(saved);

    // The project reopens: a new instance gets the saved state.
    Instance b;
    b.restore(saved);
    b.start();
    b.play(SIZE_MAX, kBlock);
    LilvState* again = b.save();
    const std::string againText = b.text(again);
    checkSessionHeld("the restored instance", b, againText);
    // checkSessionHeld knows only the listed parameters and keys. Comparing the two saves as a
    // whole also finds differences in anything else the plugin stores.
    if (!lilv_state_equals(saved, again))
        fail("the restored instance saves a different state:\n%s\n---\n%s", savedText.c_str(), againText.c_str());

    if (!editor) {
        // Both instances have run exactly one block up to here, so they start level, and each
        // renders one second with the note at frame 512. The controller check has to come
        // afterwards, because it leaves CUTOFF of `b` at 126 / 127.
        checkSameAudio("LV2 restore", a.play(512, static_cast<size_t>(kRate)), b.play(512, static_cast<size_t>(kRate)));
        checkLearnedController(b);
    } else {
        checkEditor(b);
        b.play(SIZE_MAX, kBlock);  // edits from the editor reach the plugin while it runs
        LilvState* after = b.save();
        checkSessionHeld("after opening the editor", b, b.text(after));
        lilv_state_free(after);
    }
    lilv_state_free(again);
    lilv_state_free(saved);
    lilv_state_free(session);
}

// --- the editor --------------------------------------------------------------------------

void checkEditor(Instance& b)
{
    HostWindow window(980, 750);
    if (!window.ok())
        fatal("no display for the editor");
    LilvUIs* uis = lilv_plugin_get_uis(world->plugin);
    const LilvUI* ui = nullptr;
    LilvNode* x11 = lilv_new_uri(world->world, LV2_UI__X11UI);
    LILV_FOREACH (uis, it, uis)
        if (lilv_ui_is_a(lilv_uis_get(uis, it), x11))
            ui = lilv_uis_get(uis, it);
    lilv_node_free(x11);
    if (ui == nullptr)
        fatal("the plugin has no X11 editor");
    // dlopen and the editor take file paths while lilv keeps URIs. The converted strings are
    // lilv's allocations and are freed at the end.
    char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
    void* module = dlopen(binary, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
        fatal("cannot open the editor's binary %s: %s", binary, dlerror());
    auto entry = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(dlsym(module, "lv2ui_descriptor"));
    const LV2UI_Descriptor* desc = nullptr;
    // Asks for descriptors by index until the URI matches or a null ends the list. Without a
    // match, or without the entry function, `desc` is null after the loop, which the next test
    // relies on.
    for (uint32_t i = 0; entry != nullptr && (desc = entry(i)) != nullptr; ++i)
        if (std::strcmp(desc->URI, lilv_node_as_uri(lilv_ui_get_uri(ui))) == 0)
            break;
    if (desc == nullptr)
        fatal("the editor's binary does not describe it");

    // The editor runs in the same process and may reach into the plugin directly through its
    // handle and extension data. The instance must therefore outlive the editor.
    LV2_Extension_Data_Feature dataAccess{lilv_instance_get_descriptor(b.instance)->extension_data};
    LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(b.instance)};
    LV2_Feature dataFeature{LV2_DATA_ACCESS_URI, &dataAccess};
    // LV2 passes an X11 parent as the window number itself, stored in the pointer, not as the
    // address of a variable.
    LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(window.id())};
    LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
    const LV2_Feature* features[] = {&world->mapFeature, &world->unmapFeature, &world->optionsFeature,
                                     &instanceFeature, &dataFeature, &parentFeature, &idleFeature, nullptr};
    const LV2_URID eventTransfer = map.map(map.handle, LV2_ATOM__eventTransfer);
    // Every value or state written is an edit to a host, which marks its session as
    // changed: an editor opened and looked at makes none. (DPF's own request for the
    // engine's data, "__dpf_ui_data__", is the framework's greeting, not an edit.)
    struct Writer {
        Instance* b;
        LV2_URID eventTransfer;
        unsigned writes;
    } writer{&b, eventTransfer, 0};
    LV2UI_Widget widget = nullptr;
    LV2UI_Handle handle = desc->instantiate(
        desc, kPluginUri, bundle,
        [](LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer) {
            // A lambda passed as a C function pointer cannot capture, so what it needs comes in
            // through the controller pointer.
            Writer* w = static_cast<Writer*>(c);
            const char* message = static_cast<const char*>(buffer) + sizeof(LV2_Atom);
            // The greeting's 15 characters and its final zero make 16 bytes, so a longer key with
            // the same beginning still counts as a write. Protocol and size are tested first,
            // which keeps strncmp from reading a float or a short message as text.
            if (protocol != w->eventTransfer || size < sizeof(LV2_Atom) + 16 ||
                std::strncmp(message, "__dpf_ui_data__", 16) != 0)
                ++w->writes;
            // Protocol 0 is LV2's plain float for a control port. It goes to the connected value,
            // where the plugin finds it in its next run.
            if (protocol == 0 && size == sizeof(float) && port < w->b->controls.size())
                std::memcpy(&w->b->controls[port], buffer, sizeof(float));
            else if (protocol == w->eventTransfer) {
                const auto* bytes = static_cast<const uint8_t*>(buffer);
                // The bytes are copied because the buffer belongs to the editor and need not
                // outlast the call. play puts them into the next block, the greeting included.
                w->b->pending.emplace_back(bytes, bytes + size);
            }
        },
        &writer, &widget, features);
    if (handle == nullptr)
        fatal("the editor could not be created");
    // As a host does when it opens an editor: tell it every control value.
    for (uint32_t port : b.controlPorts)
        desc->port_event(handle, port, sizeof(float), 0, &b.controls[port]);
    auto* idle = static_cast<const LV2UI_Idle_Interface*>(desc->extension_data(LV2_UI__idleInterface));
    if (idle == nullptr)
        fatal("the editor has no idle interface");
    // The editor draws and handles its events in its idle call, so without this callback the
    // window would stay empty.
    window.pumpUntilDrawn(30.0, [&] { idle->idle(handle); });
    // Hosts tell an open editor the values again now and then, changed or not.
    for (uint32_t port : b.controlPorts)
        desc->port_event(handle, port, sizeof(float), 0, &b.controls[port]);
    window.pump(0.3, [&] { idle->idle(handle); });
    // A look at OPTIONS, opened and closed again
    window.click(898, 71);
    window.pump(0.3, [&] { idle->idle(handle); });
    // The second click lands on the same spot and closes what the first one opened. Writes made
    // during either step still count, as the total is read only after the last pump.
    window.click(898, 71);
    window.pump(0.3, [&] { idle->idle(handle); });
    std::printf("opening the editor wrote %u value(s) or message(s) to the host\n", writer.writes);
    if (writer.writes != 0)
        fail("opening the editor wrote %u value(s) or message(s) to the host, which marks its session as changed",
             writer.writes);
    // Measured while the editor is still alive, since cleanup takes its window away.
    const int children = window.mappedChildren();
    const int colours = window.distinctColours();
    std::printf("editor: %d window(s) inside the host's, %d colours\n", children, colours);
    if (children < 1)
        fail("the editor put no window into the host's");
    if (colours < 8)
        fail("the editor drew nothing (%d colours)", colours);
    // The order matters: cleanup is code in the module and `desc` points into it, so the module
    // can be closed only afterwards. The UI list goes last because `ui` belongs to it.
    desc->cleanup(handle);
    dlclose(module);
    lilv_free(binary);
    lilv_free(bundle);
    lilv_uis_free(uis);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        fatal("usage: lv2_host BUNDLE_DIR [--editor]");
    const bool editor = argc > 2 && std::strcmp(argv[2], "--editor") == 0;
    world = std::make_unique<World>(argv[1]);
    // With --editor the presets are skipped and the round trip opens the editor in place of the
    // audio and controller checks, so a run without the option needs no display.
    if (!editor)
        checkPresets();
    checkStateRoundTrip(editor);
    // Releases the world once the checks have returned and their instances and states are gone.
    world.reset();
    return finish();
}
