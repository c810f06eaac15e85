// A small VST3 host: opens the built module, checks what a DAW would show, plays a note,
// loads a program, saves the state and restores it into a second instance, or opens the
// editor on a restored session.
//
// Usage: vst3_host MODULE.so [--editor]
//   without --editor: identity, parameters, a note, a program, changes with unknown ids,
//   and the state round trip (also in pieces of every size);
//   with --editor: the editor opens on a restored session and leaves it as it was.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Check.hpp"
#include "HostWindow.hpp"
#include "Module.hpp"
#include "Z808Version.h"
#include "TimeSignatures.hpp"
#include "presets/FactoryBank.hpp"
#include "travesty/audio_processor.h"
#include "travesty/component.h"
#include "travesty/edit_controller.h"
#include "travesty/events.h"
#include "travesty/factory.h"
#include "travesty/host.h"
#include "travesty/message.h"
#include "travesty/view.h"

using namespace z808check;

namespace {

// Narrows each 16-bit unit to one char until it meets the zero unit, so the input has to be
// terminated. ASCII comes through intact (0x0041 becomes 'A'), while 0x20AC would be cut to the
// single byte 0xAC. checkParameters compares the result with the byte strings in kParams.
std::string fromUtf16(const int16_t* s)
{
    std::string out;
    for (; *s != 0; ++s)
        out += static_cast<char>(*s);
    return out;
}

// COM-style objects: the plugin holds a pointer to the vtable pointer, which is
// the first member of each host object.
template <class Self>
Self* self(void* p) { return static_cast<Self*>(p); }

// Reference counting for the heap objects, AttributeList and Message. A count starts at 1, which
// is the creator's own reference, and the object deletes itself when the count reaches 0. The
// remaining count is kept in a local because the object can no longer be read after the delete.
#define Z808_V3_REFCOUNT(Type)                                                                  \
    static uint32_t V3_API ref(void* p) { return ++self<Type>(p)->refs; }                       \
    static uint32_t V3_API unref(void* p)                                                       \
    {                                                                                           \
        const uint32_t left = --self<Type>(p)->refs;                                            \
        if (left == 0)                                                                          \
            delete self<Type>(p);                                                               \
        return left;                                                                            \
    }

// --- messages between editor and plugin, created by the host ------------------------

struct AttributeList {
    const v3_attribute_list_cpp* vtable;
    // The first reference belongs to the Message that creates the list; its destructor gives it
    // back.
    std::atomic<uint32_t> refs{1};
    // One map per value type, so the same id can hold an integer and a string at once without
    // either replacing the other.
    std::map<std::string, int64_t> ints;
    std::map<std::string, double> floats;
    // Stored with the terminating zero unit, so a stored string has at least one element; the
    // getter relies on that.
    std::map<std::string, std::vector<int16_t>> strings;
    // std::string serves as a byte container here: it is built from pointer and size, so zero
    // bytes inside a blob are kept.
    std::map<std::string, std::string> blobs;

    AttributeList() : vtable(&table) {}
    Z808_V3_REFCOUNT(AttributeList)
    static v3_result V3_API query(void* p, const v3_tuid iid, void** obj)
    {
        // A successful query hands out a new reference, which the caller has to give back with
        // unref. A failed one clears the caller's pointer.
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_attribute_list_iid)) {
            ref(p);
            *obj = p;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static const v3_attribute_list_cpp table;
};

// The entries have to stand in the order travesty declares them, as the plugin calls them by
// position: the three base functions, then a setter and a getter each for integers, floats,
// strings and binary data. The getters answer V3_INVALID_ARG for an id that was not set.
const v3_attribute_list_cpp AttributeList::table = {
    {AttributeList::query, AttributeList::ref, AttributeList::unref},
    {
        [](void* p, const char* id, int64_t v) -> v3_result { self<AttributeList>(p)->ints[id] = v; return V3_OK; },
        [](void* p, const char* id, int64_t* v) -> v3_result {
            auto& m = self<AttributeList>(p)->ints;
            // The count comes first because operator[] would insert a zero for an unknown id, and
            // the next lookup would then find it as if it had been set.
            if (!m.count(id)) return V3_INVALID_ARG;
            *v = m[id];
            return V3_OK;
        },
        [](void* p, const char* id, double v) -> v3_result { self<AttributeList>(p)->floats[id] = v; return V3_OK; },
        [](void* p, const char* id, double* v) -> v3_result {
            auto& m = self<AttributeList>(p)->floats;
            if (!m.count(id)) return V3_INVALID_ARG;
            *v = m[id];
            return V3_OK;
        },
        [](void* p, const char* id, const int16_t* s) -> v3_result {
            std::vector<int16_t> v;
            for (; *s != 0; ++s) v.push_back(*s);
            // The loop stops in front of the terminator, so it is added by hand; an empty string
            // is stored as one zero unit.
            v.push_back(0);
            self<AttributeList>(p)->strings[id] = v;
            return V3_OK;
        },
        [](void* p, const char* id, int16_t* s, uint32_t bytes) -> v3_result {
            auto& m = self<AttributeList>(p)->strings;
            // The size is given in bytes. A buffer too small for one unit is refused, since n
            // would be 0 below and s[n - 1] would write in front of the buffer.
            if (!m.count(id) || bytes < sizeof(int16_t)) return V3_INVALID_ARG;
            const std::vector<int16_t>& v = m[id];
            const size_t n = std::min<size_t>(v.size(), bytes / sizeof(int16_t));
            std::memcpy(s, v.data(), n * sizeof(int16_t));
            // Ends the text even when it had to be cut. Five letters are stored as 6 units; an
            // 8-byte buffer takes n = 4 of them, and the fourth is overwritten, leaving three
            // letters and the zero. If everything fitted, this writes zero over the zero already
            // there.
            s[n - 1] = 0;
            return V3_OK;
        },
        [](void* p, const char* id, const void* data, uint32_t size) -> v3_result {
            self<AttributeList>(p)->blobs[id] = std::string(static_cast<const char*>(data), size);
            return V3_OK;
        },
        [](void* p, const char* id, const void** data, uint32_t* size) -> v3_result {
            // The caller gets a pointer into the map's own storage, not a copy. It holds until the
            // same id is set again or the list is destroyed.
            auto& m = self<AttributeList>(p)->blobs;
            if (!m.count(id)) return V3_INVALID_ARG;
            *data = m[id].data();
            *size = static_cast<uint32_t>(m[id].size());
            return V3_OK;
        },
    },
};

// A message is an id plus one attribute list that is created with it. The plugin obtains one
// through HostApp's create_instance, fills the list, and releases the message through unref.
struct Message {
    const v3_message_cpp* vtable;
    std::atomic<uint32_t> refs{1};
    std::string id;
    AttributeList* attributes = new AttributeList;

    Message() : vtable(&table) {}
    // Drops the message's own reference instead of deleting the list, so a list that somebody else
    // has also referenced outlives the message.
    ~Message() { AttributeList::unref(attributes); }
    Z808_V3_REFCOUNT(Message)
    static v3_result V3_API query(void* p, const v3_tuid iid, void** obj)
    {
        if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_message_iid)) {
            ref(p);
            *obj = p;
            return V3_OK;
        }
        *obj = nullptr;
        return V3_NO_INTERFACE;
    }
    static const v3_message_cpp table;
};

// The id getter and the attribute getter both lend what the message owns: no reference is added
// for the list, and the id text is valid until the id is set again or the message goes.
const v3_message_cpp Message::table = {
    {Message::query, Message::ref, Message::unref},
    {
        [](void* p) -> const char* { return self<Message>(p)->id.c_str(); },
        [](void* p, const char* id) { self<Message>(p)->id = id; },
        [](void* p) -> v3_attribute_list** { return reinterpret_cast<v3_attribute_list**>(self<Message>(p)->attributes); },
    },
};

// --- the host application, the editor's frame and its run loop ----------------------

struct NoRefs {
    // For the host objects that are globals, locals or members. Their lifetime follows C++ scope,
    // so the counts are ignored, and the constant 1 tells the plugin that the object still exists
    // after an unref.
    static uint32_t V3_API ref(void*) { return 1; }
    static uint32_t V3_API unref(void*) { return 1; }
};

// The context handed to each component in initialize. It gives the host's name and creates the
// messages that editor and plugin exchange; one global object serves all instances.
struct HostApp {
    const v3_host_application_cpp* vtable = &table;
    static const v3_host_application_cpp table;
} hostApp;

const v3_host_application_cpp HostApp::table = {
    {
        [](void* p, const v3_tuid iid, void** obj) -> v3_result {
            if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_host_application_iid)) {
                *obj = p;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        NoRefs::ref,
        NoRefs::unref,
    },
    {
        [](void*, v3_str_128 name) -> v3_result {
            const char* text = "z808 test host";
            // The zero is copied before the loop ends, so the name arrives terminated: 14 letters
            // and spaces plus the zero take 15 of the 128 units.
            for (int i = 0;; ++i) {
                name[i] = text[i];
                if (text[i] == 0)
                    break;
            }
            return V3_OK;
        },
        [](void*, v3_tuid cid, v3_tuid iid, void** obj) -> v3_result {
            // Messages are the one kind of object this host creates, and class id and interface id
            // both have to say so. The new message already counts one reference, which passes to
            // the plugin.
            if (v3_tuid_match(cid, v3_message_iid) && v3_tuid_match(iid, v3_message_iid)) {
                *obj = new Message;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
    },
};

// A run loop without a clock or a thread: timers are stored with their interval ignored and run
// when fire() is called, which checkEditor does while it pumps the window. Event handlers are
// accepted but not kept, so this loop drives the editor through timers alone.
struct RunLoop {
    const v3_run_loop_cpp* vtable = &table;
    std::vector<v3_timer_handler**> timers;
    static const v3_run_loop_cpp table;

    void fire()
    {
        // Goes through a copy, because a timer callback may register or unregister timers, and
        // changing the live vector would invalidate the iteration over it.
        for (v3_timer_handler** t : std::vector<v3_timer_handler**>(timers))
            v3_cpp_obj(t)->on_timer(t);
    }
} runLoop;

const v3_run_loop_cpp RunLoop::table = {
    {
        [](void* p, const v3_tuid iid, void** obj) -> v3_result {
            if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_run_loop_iid)) {
                *obj = p;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        NoRefs::ref,
        NoRefs::unref,
    },
    {
        [](void*, v3_event_handler**, int) -> v3_result { return V3_OK; },
        [](void*, v3_event_handler**) -> v3_result { return V3_OK; },
        [](void* p, v3_timer_handler** h, uint64_t) -> v3_result {
            // Registrations are not merged: a handler registered twice is called twice per fire(),
            // and needs two unregister calls to disappear.
            self<RunLoop>(p)->timers.push_back(h);
            return V3_OK;
        },
        [](void* p, v3_timer_handler** h) -> v3_result {
            auto& t = self<RunLoop>(p)->timers;
            for (auto it = t.begin(); it != t.end(); ++it)
                if (*it == h) {
                    // Removes one registration and returns at once, since erase invalidates the
                    // iterator that the loop would go on to increment.
                    t.erase(it);
                    return V3_OK;
                }
            return V3_INVALID_ARG;
        },
    },
};

// The editor's link back to the host. Besides being the plugin frame, it is where the plugin asks
// for the run loop. A resize request is answered with V3_OK but leaves the host window as it is.
struct Frame {
    const v3_plugin_frame_cpp* vtable = &table;
    static const v3_plugin_frame_cpp table;
} frame;

const v3_plugin_frame_cpp Frame::table = {
    {
        [](void* p, const v3_tuid iid, void** obj) -> v3_result {
            if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_plugin_frame_iid)) {
                *obj = p;
                return V3_OK;
            }
            // The run loop is a separate object, so the pointer handed out is that of the global
            // runLoop and not of the frame.
            if (v3_tuid_match(iid, v3_run_loop_iid)) {
                *obj = &runLoop;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        NoRefs::ref,
        NoRefs::unref,
    },
    {[](void*, v3_plugin_view**, v3_view_rect*) -> v3_result { return V3_OK; }},
};

// --- streams and event lists ---------------------------------------------------------

// travesty declares no C++ shape for these two; the same layout as its others.
struct v3_bstream_cpp : v3_funknown {
    // The inherited base puts query, ref and unref first and the stream functions after them,
    // which is the order in which the plugin looks them up.
    v3_bstream stream;
};
struct v3_component_handler_cpp : v3_funknown {
    v3_component_handler handler;
};

// Reads and writes at most `piece` bytes per call, as a host streaming a project file may.
struct Stream {
    // An in-memory file for plugin state. save() lets the plugin append to data, load() fills data
    // and lets the plugin read it back.
    const v3_bstream_cpp* vtable = &table;
    std::string data;
    // The read position, kept between 0 and data.size(). Writes do not use it: they append at the
    // end.
    size_t at = 0;
    // Has to be at least 1, or a reader would never advance. With 7, a 20-byte state asked for in
    // one large read arrives as 7, 7 and 6 bytes, which a plugin passes only if it loops on the
    // count it gets back.
    size_t piece = 7;
    static const v3_bstream_cpp table;
};

const v3_bstream_cpp Stream::table = {
    {
        [](void* p, const v3_tuid iid, void** obj) -> v3_result {
            if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_bstream_iid)) {
                *obj = p;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        NoRefs::ref,
        NoRefs::unref,
    },
    {
        [](void* p, void* buffer, int32_t n, int32_t* done) -> v3_result {
            Stream* s = self<Stream>(p);
            // The smallest of the request, the piece and what is left. At the end take is 0 and
            // the call still succeeds, so the reader recognises the end by the count of 0 and not
            // by an error.
            const size_t take = std::min<size_t>({static_cast<size_t>(n), s->piece, s->data.size() - s->at});
            std::memcpy(buffer, s->data.data() + s->at, take);
            s->at += take;
            if (done != nullptr)
                *done = static_cast<int32_t>(take);
            return V3_OK;
        },
        [](void* p, void* buffer, int32_t n, int32_t* done) -> v3_result {
            Stream* s = self<Stream>(p);
            // A write can be cut short as well. The plugin learns from *done how much was taken
            // and has to send the rest itself, or the saved state will have gaps.
            const size_t take = std::min<size_t>(static_cast<size_t>(n), s->piece);
            s->data.append(static_cast<const char*>(buffer), take);
            if (done != nullptr)
                *done = static_cast<int32_t>(take);
            return V3_OK;
        },
        [](void* p, int64_t pos, int32_t mode, int64_t* result) -> v3_result {
            Stream* s = self<Stream>(p);
            // Modes other than SET and CUR count from the end of the data.
            const int64_t base = mode == V3_SEEK_SET ? 0 : mode == V3_SEEK_CUR ? static_cast<int64_t>(s->at)
                                                                              : static_cast<int64_t>(s->data.size());
            // Keeps the position inside the data, because read subtracts it from the size as an
            // unsigned number and would wrap if it were larger. With 20 bytes, -5 from the end
            // gives 15 and +10 from the end stays at 20.
            s->at = static_cast<size_t>(std::clamp<int64_t>(base + pos, 0, static_cast<int64_t>(s->data.size())));
            if (result != nullptr)
                *result = static_cast<int64_t>(s->at);
            return V3_OK;
        },
        [](void* p, int64_t* pos) -> v3_result {
            *pos = static_cast<int64_t>(self<Stream>(p)->at);
            return V3_OK;
        },
    },
};

// The note events of one block. The host builds a new list for each process call, with sample
// offsets counted from the start of that block.
struct EventList {
    const v3_event_list_cpp* vtable = &table;
    std::vector<v3_event> events;
    static const v3_event_list_cpp table;
};

const v3_event_list_cpp EventList::table = {
    {
        [](void* p, const v3_tuid iid, void** obj) -> v3_result {
            if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_event_list_iid)) {
                *obj = p;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        NoRefs::ref,
        NoRefs::unref,
    },
    {
        [](void* p) -> uint32_t { return static_cast<uint32_t>(self<EventList>(p)->events.size()); },
        [](void* p, int32_t i, v3_event* e) -> v3_result {
            *e = self<EventList>(p)->events.at(static_cast<size_t>(i));
            return V3_OK;
        },
        [](void* p, v3_event* e) -> v3_result {
            self<EventList>(p)->events.push_back(*e);
            return V3_OK;
        },
    },
};

// Parameter changes: the host's automation into the processor, and whatever the
// processor reports back.
struct Queue {
    const v3_param_value_queue_cpp* vtable = &table;
    // The parameter's VST3 id, which is not its index in kParams; Instance::params translates
    // between the two.
    v3_param_id id = 0;
    // Pairs of sample offset within the block and normalised value, in the order they were added;
    // nothing sorts them.
    std::vector<std::pair<int32_t, double>> points;
    static const v3_param_value_queue_cpp table;
};

const v3_param_value_queue_cpp Queue::table = {
    {
        [](void* p, const v3_tuid iid, void** obj) -> v3_result {
            if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_param_value_queue_iid)) {
                *obj = p;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        NoRefs::ref,
        NoRefs::unref,
    },
    {
        [](void* p) -> v3_param_id { return self<Queue>(p)->id; },
        [](void* p) -> int32_t { return static_cast<int32_t>(self<Queue>(p)->points.size()); },
        [](void* p, int32_t i, int32_t* offset, double* value) -> v3_result {
            const auto& points = self<Queue>(p)->points;
            if (i < 0 || static_cast<size_t>(i) >= points.size())
                return V3_INVALID_ARG;
            *offset = points[static_cast<size_t>(i)].first;
            *value = points[static_cast<size_t>(i)].second;
            return V3_OK;
        },
        [](void* p, int32_t offset, double value, int32_t* index) -> v3_result {
            auto& points = self<Queue>(p)->points;
            points.emplace_back(offset, value);
            if (index != nullptr)
                *index = static_cast<int32_t>(points.size() - 1);
            return V3_OK;
        },
    },
};

// The list of parameter queues for one block, used in both directions: filled by the host through
// add() as input, and filled by the plugin through the table as output.
struct ParamChanges {
    const v3_param_changes_cpp* vtable = &table;
    std::vector<Queue> queues;
    static const v3_param_changes_cpp table;

    ParamChanges() { queues.reserve(4096); }  // queue addresses must stay put
    // Appends a new queue with a single point at offset 0 and does not look for an earlier queue
    // with the same id. Two calls for one parameter therefore give two queues, and their order in
    // the list tells which came later.
    void add(v3_param_id id, double value)
    {
        queues.emplace_back();
        queues.back().id = id;
        queues.back().points.emplace_back(0, value);
    }
};

const v3_param_changes_cpp ParamChanges::table = {
    {
        [](void* p, const v3_tuid iid, void** obj) -> v3_result {
            if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_param_changes_iid)) {
                *obj = p;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        NoRefs::ref,
        NoRefs::unref,
    },
    {
        [](void* p) -> int32_t { return static_cast<int32_t>(self<ParamChanges>(p)->queues.size()); },
        [](void* p, int32_t i) -> v3_param_value_queue** {
            auto& q = self<ParamChanges>(p)->queues;
            if (i < 0 || static_cast<size_t>(i) >= q.size())
                return nullptr;
            return reinterpret_cast<v3_param_value_queue**>(&q[static_cast<size_t>(i)]);
        },
        [](void* p, v3_param_id* id, int32_t* index) -> v3_param_value_queue** {
            auto& q = self<ParamChanges>(p)->queues;
            // A parameter the plugin has already reported gets its existing queue back, so its
            // further points collect in one place.
            for (size_t i = 0; i < q.size(); ++i)
                if (q[i].id == *id) {
                    *index = static_cast<int32_t>(i);
                    return reinterpret_cast<v3_param_value_queue**>(&q[i]);
                }
            // Refuses a new queue when the reserved space is used up. Growing the vector would
            // move the queues, and the pointers already given to the plugin would dangle.
            if (q.size() == q.capacity())
                return nullptr;
            q.emplace_back();
            q.back().id = *id;
            *index = static_cast<int32_t>(q.size() - 1);
            return reinterpret_cast<v3_param_value_queue**>(&q.back());
        },
    },
};

// The host's side of parameter edits from the editor: like a DAW, it passes each one
// on to the processor at the next block.
struct ComponentHandler {
    const v3_component_handler_cpp* vtable = &table;
    // Edits wait here, in the order they were made, until Instance::process moves them into the
    // next block's changes. The begin, end and restart calls are accepted without being recorded.
    std::vector<std::pair<v3_param_id, double>> edits;
    static const v3_component_handler_cpp table;
};

const v3_component_handler_cpp ComponentHandler::table = {
    {
        [](void* p, const v3_tuid iid, void** obj) -> v3_result {
            if (v3_tuid_match(iid, v3_funknown_iid) || v3_tuid_match(iid, v3_component_handler_iid)) {
                *obj = p;
                return V3_OK;
            }
            *obj = nullptr;
            return V3_NO_INTERFACE;
        },
        NoRefs::ref,
        NoRefs::unref,
    },
    {
        [](void*, v3_param_id) -> v3_result { return V3_OK; },
        [](void* p, v3_param_id id, double value) -> v3_result {
            self<ComponentHandler>(p)->edits.emplace_back(id, value);
            return V3_OK;
        },
        [](void*, v3_param_id) -> v3_result { return V3_OK; },
        [](void*, int32_t) -> v3_result { return V3_OK; },
    },
};

// --- the plugin as the host holds it -------------------------------------------------

v3_plugin_factory** factory = nullptr;
// Filled in by checkIdentity, which therefore has to run before the first Instance is constructed.
v3_tuid classId;

// One running copy of the plugin. The constructor creates and initialises it, start() makes it
// ready for audio, and play(), block() and process() need that to have happened. It owns one
// reference to each of three interfaces and gives the plugin the address of its handler, so it
// must stay where it was built and not be copied.
struct Instance {
    v3_component** component = nullptr;
    v3_edit_controller** controller = nullptr;
    v3_audio_processor** processor = nullptr;
    // Hidden parameters are left out, so position i here corresponds to entry i of z808::kParams;
    // checkParameters verifies that the counts and the names agree.
    std::vector<v3_param_id> params;   // ids of the visible parameters, in order
    // Means something only when hasProgramParam is set, as 0 could also be a real id.
    v3_param_id programParam = 0;
    bool hasProgramParam = false;
    bool active = false;
    ComponentHandler handler;
    // Null means the host offers no transport. The pointed-to context is not owned and has to live
    // until the process call returns.
    v3_process_context* context = nullptr;  // handed to every process call

    Instance()
    {
        if (v3_cpp_obj(factory)->create_instance(factory, classId, v3_component_iid, reinterpret_cast<void**>(&component)) != V3_OK ||
            component == nullptr)
            fatal("the component could not be created");
        if (v3_cpp_obj_initialize(component, reinterpret_cast<v3_funknown**>(&hostApp)) != V3_OK)
            fatal("the component could not be initialised");
        // Controller and processor are both queried from the component, so this host needs a
        // plugin whose one component offers all three interfaces. Each query adds a reference that
        // the destructor releases.
        if (v3_cpp_obj_query_interface(component, v3_edit_controller_iid, &controller) != V3_OK || controller == nullptr)
            fatal("the component has no edit controller");
        if (v3_cpp_obj_query_interface(component, v3_audio_processor_iid, &processor) != V3_OK || processor == nullptr)
            fatal("the component has no audio processor");
        // Set before any editor can open, so that edits made there have somewhere to go.
        v3_cpp_obj(controller)->set_component_handler(controller, reinterpret_cast<v3_component_handler**>(&handler));
        const int32_t count = v3_cpp_obj(controller)->get_parameter_count(controller);
        for (int32_t i = 0; i < count; ++i) {
            v3_param_info info{};
            v3_cpp_obj(controller)->get_parameter_info(controller, i, &info);
            // Tested independently of the hidden flag, so the program parameter is found even if
            // the plugin hides it from the visible list.
            if (info.flags & V3_PARAM_PROGRAM_CHANGE) {
                programParam = info.param_id;
                hasProgramParam = true;
            }
            if (!(info.flags & V3_PARAM_IS_HIDDEN))
                params.push_back(info.param_id);
        }
    }

    ~Instance()
    {
        // Undoes start() in reverse: processing stops before the component is deactivated. An
        // instance that was never started skips both calls.
        if (active) {
            v3_cpp_obj(processor)->set_processing(processor, false);
            v3_cpp_obj(component)->set_active(component, false);
        }
        v3_cpp_obj_unref(processor);
        v3_cpp_obj_unref(controller);
        // The component is terminated while this host still holds a reference to it; that last
        // reference goes in the next step.
        v3_cpp_obj_terminate(component);
        v3_cpp_obj_unref(component);
    }

    // Takes the plugin from initialised to processing. VST3 wants buses and the process setup
    // settled while the component is inactive, so set_active follows them and set_processing comes
    // last.
    void start()
    {
        v3_speaker_arrangement stereo = V3_SPEAKER_L | V3_SPEAKER_R;
        // No input buses and one stereo output, which matches the single output bus that process()
        // supplies.
        v3_cpp_obj(processor)->set_bus_arrangements(processor, nullptr, 0, &stereo, 1);
        v3_cpp_obj(component)->activate_bus(component, V3_AUDIO, V3_OUTPUT, 0, true);
        v3_cpp_obj(component)->activate_bus(component, V3_EVENT, V3_INPUT, 0, true);
        // kBlock is announced as the largest block; the callers of process() cut their last block
        // shorter but do not exceed it.
        v3_process_setup setup{V3_REALTIME, V3_SAMPLE_32, static_cast<int32_t>(kBlock), kRate};
        if (v3_cpp_obj(processor)->setup_processing(processor, &setup) != V3_OK ||
            v3_cpp_obj(component)->set_active(component, true) != V3_OK ||
            v3_cpp_obj(processor)->set_processing(processor, true) != V3_OK)
            fatal("the plugin could not be activated");
        active = true;
    }

    // What the host's own parameter view shows.
    double shown(unsigned index) { return v3_cpp_obj(controller)->get_parameter_normalised(controller, params.at(index)); }

    // Renders `frames` frames, note 36 starting at `lead` (none if beyond), with the
    // given automation at the first frame.
    Stereo play(size_t lead, size_t frames, const std::vector<double>& automation = {})
    {
        Stereo out;
        out.left.assign(frames, 0.0f);
        out.right.assign(frames, 0.0f);
        // The buffers are rendered in pieces of kBlock, and the last piece takes the remaining
        // frames. The instance keeps its state between calls, so a second play() continues from
        // where the first one stopped.
        for (size_t at = 0; at < frames; at += kBlock) {
            const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, frames - at));
            EventList in;
            // The half-open range puts the note into exactly one block. With blocks of 512 frames,
            // a lead of 4800 would fall into the one starting at 4608, at offset 192. SIZE_MAX
            // lies beyond any block and so plays no note.
            if (lead >= at && lead < at + static_cast<size_t>(n)) {
                v3_event e{};
                e.sample_offset = static_cast<int32_t>(lead - at);
                e.type = V3_EVENT_NOTE_ON;
                e.note_on.channel = 0;
                e.note_on.pitch = 36;
                // VST3 velocities run from 0 to 1; this is MIDI velocity 100, about 0.787.
                e.note_on.velocity = 100.0f / 127.0f;
                // In VST3, -1 says that the note carries no id of its own.
                e.note_on.note_id = -1;
                in.events.push_back(e);
            }
            // The plugin writes straight into the result at this block's position, so nothing has
            // to be copied afterwards.
            float* channels[2] = {&out.left[at], &out.right[at]};
            ParamChanges changes, reported;
            // Value i goes to visible parameter i, in the first block only. A list shorter than
            // the parameters leaves the rest alone; a longer one makes params.at() throw.
            if (at == 0)
                for (size_t i = 0; i < automation.size(); ++i)
                    changes.add(params.at(i), automation[i]);
            process(n, channels, in, changes, reported);
        }
        return out;
    }

    // One silent block with the given parameter changes at its start; returns the
    // changes the processor reports back to the host, by visible parameter index.
    std::map<unsigned, double> block(const std::vector<std::pair<v3_param_id, double>>& automation)
    {
        std::vector<float> left(kBlock), right(kBlock);
        float* channels[2] = {left.data(), right.data()};
        EventList in;
        ParamChanges changes, reported;
        for (const auto& change : automation)
            changes.add(change.first, change.second);
        process(static_cast<int32_t>(kBlock), channels, in, changes, reported);
        // Translates reported ids to visible indices. Ids of hidden parameters match nothing and
        // are dropped, an empty queue does not count as a report, and of several points the last
        // one in the queue is kept.
        std::map<unsigned, double> out;
        for (const Queue& q : reported.queues)
            for (unsigned i = 0; i < params.size(); ++i)
                if (params[i] == q.id && !q.points.empty())
                    out[i] = q.points.back().second;
        return out;
    }

    // The single way into the plugin's audio call, used by play(), block() and renderSignature().
    // It describes one stereo output, attaches events, transport and both lists of changes, and
    // adds the editor's pending edits.
    void process(int32_t n, float* channels[2], EventList& in, ParamChanges& changes, ParamChanges& reported)
    {
        v3_audio_bus_buffers bus{};
        bus.num_channels = 2;
        bus.channel_buffers_32 = channels;
        v3_process_data d{};
        d.process_mode = V3_REALTIME;
        d.symbolic_sample_size = V3_SAMPLE_32;
        d.nframes = n;
        d.num_output_buses = 1;
        d.outputs = &bus;
        d.input_events = reinterpret_cast<v3_event_list**>(&in);
        d.ctx = context;
        // Edits go behind the changes the caller supplied, so for a parameter in both, the edit
        // comes later in the list.
        for (const auto& edit : handler.edits)
            changes.add(edit.first, edit.second);
        // Emptied so that each edit is delivered once; otherwise it would be repeated in every
        // later block and override newer automation.
        handler.edits.clear();
        d.input_params = reinterpret_cast<v3_param_changes**>(&changes);
        d.output_params = reinterpret_cast<v3_param_changes**>(&reported);
        if (v3_cpp_obj(processor)->process(processor, &d) != V3_OK)
            fatal("process failed");
    }

    // Returns the raw bytes the component wrote. A refusal is reported as a failure, and whatever
    // had been written up to then is still returned.
    std::string save(size_t piece = 7)
    {
        Stream s;
        s.piece = piece;
        if (v3_cpp_obj(component)->get_state(component, reinterpret_cast<v3_bstream**>(&s)) != V3_OK)
            fail("saving the state failed");
        return s.data;
    }

    void load(const std::string& data, size_t piece = 7)
    {
        // A host restores the component, then hands the same data to the controller.
        Stream s;
        s.data = data;
        s.piece = piece;
        if (v3_cpp_obj(component)->set_state(component, reinterpret_cast<v3_bstream**>(&s)) != V3_OK)
            fail("loading the state into the component failed");
        // Reading by the component has moved the position on. Without going back to the start, the
        // controller would be given what is left over instead of the whole state.
        s.at = 0;
        if (v3_cpp_obj(controller)->set_component_state(controller, reinterpret_cast<v3_bstream**>(&s)) != V3_OK)
            fail("loading the state into the controller failed");
    }
};

// Looks through the factory's classes for the audio module, compares its name, version and
// categories with what is expected, and stores its class id for every later Instance.
void checkIdentity()
{
    v3_plugin_factory_2** f2 = nullptr;
    if (v3_cpp_obj_query_interface(factory, v3_plugin_factory_2_iid, &f2) != V3_OK || f2 == nullptr)
        fatal("the factory has no class info 2");
    v3_factory_info fi{};
    v3_cpp_obj(factory)->get_factory_info(factory, &fi);
    const int32_t classes = v3_cpp_obj(factory)->num_classes(factory);
    bool found = false;
    for (int32_t i = 0; i < classes; ++i) {
        v3_class_info_2 info{};
        v3_cpp_obj(f2)->get_class_info_2(f2, i, &info);
        // A factory can list other kinds of classes too; their names and ids do not matter here.
        if (std::strcmp(info.category, "Audio Module Class") != 0)
            continue;
        found = true;
        std::memcpy(classId, info.class_id, sizeof(v3_tuid));
        std::printf("class %s, vendor %s, version %s, categories %s\n", info.name, info.vendor, info.version,
                    info.sub_categories);
        if (std::strcmp(info.name, kName) != 0)
            fail("name is \"%s\"", info.name);
        if (std::strcmp(info.version, Z808_VERSION) != 0)
            fail("version is \"%s\", expected " Z808_VERSION, info.version);
        // A substring search, because the text may list several categories in one string.
        if (std::strstr(info.sub_categories, "Instrument") == nullptr)
            fail("the plugin does not call itself an instrument (%s)", info.sub_categories);
    }
    v3_cpp_obj_unref(f2);
    if (!found)
        fatal("the module offers no audio module");
}

// A new instance starts on the first factory program, and reports its values as the
// defaults (so a host's "reset" and an LV2 host's start give the same sound).
void checkParameters(Instance& a)
{
    // Has to stop a mismatch before the loop, which uses the running index on kParams and on
    // a.params.
    if (a.params.size() != z808::kParamCount)
        fatal("%zu visible parameters, expected %u", a.params.size(), z808::kParamCount);
    const int32_t count = v3_cpp_obj(a.controller)->get_parameter_count(a.controller);
    // Counts visible parameters only. The loop variable i also passes over hidden ones, so it
    // cannot be used as an index into kParams.
    unsigned next = 0;
    for (int32_t i = 0; i < count; ++i) {
        v3_param_info info{};
        v3_cpp_obj(a.controller)->get_parameter_info(a.controller, i, &info);
        if (info.flags & V3_PARAM_IS_HIDDEN)
            continue;
        const unsigned index = next++;
        const z808::ParamInfo& p = z808::kParams[index];
        const float start = startValue(index);
        const std::string title = fromUtf16(info.title);
        if (title != p.name)
            fail("parameter %u is named \"%s\", expected \"%s\"", index, title.c_str(), p.name);
        if (!(info.flags & V3_PARAM_CAN_AUTOMATE))
            fail("parameter %s cannot be automated", p.name);
        // The start value is a float compared with a double, so exact equality is too strict:
        // 0.1f, for example, lies about 1.5e-9 away from 0.1.
        if (std::fabs(info.default_normalised_value - start) > 1e-6)
            fail("parameter %s defaults to %g, expected %g", p.name, info.default_normalised_value, start);
        if (std::fabs(a.shown(index) - start) > 1e-6)
            fail("the host shows %s at %g, expected %g", p.name, a.shown(index), start);
    }
    // Besides the displayed values, the saved state must hold the first factory program, although
    // this instance has not processed a block yet.
    checkSavedValues("a new instance", a.save(), z808::kFactoryPresets[0].values);
    if (!a.hasProgramParam)
        fail("no program parameter: a host cannot choose the factory programs");
}

// Choosing a program in the host's program list sets the factory values.
void checkProgram(Instance& a)
{
    const int program = 26;
    const z808::FactoryPreset& preset = z808::kFactoryPresets[program];
    // Program 26 becomes 26 / 62.0, about 0.419, and program 62 would be 1.0. The divisor
    // therefore has to follow the plugin's program list if its length changes.
    v3_cpp_obj(a.controller)->set_parameter_normalised(a.controller, a.programParam, program / 62.0);
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        if (std::fabs(a.shown(i) - preset.values[i]) > 1e-6)
            fail("after choosing program %d (%s) the host shows %s = %g, expected %g", program, preset.name,
                 z808::kParams[i].name, a.shown(i), preset.values[i]);
    // The processor tells the host the new values at its next block, for hosts that
    // keep their own copy of every parameter.
    const std::map<unsigned, double> reported = a.block({});
    // A missing report counts as a failure even for a parameter whose value the program did not
    // alter, since block() returns just what this one block reported.
    for (unsigned i = 0; i < z808::kParamCount; ++i) {
        const auto it = reported.find(i);
        if (it == reported.end())
            fail("after choosing program %d the processor does not report %s", program, z808::kParams[i].name);
        else if (std::fabs(it->second - preset.values[i]) > 1e-6)
            fail("after choosing program %d the processor reports %s = %g, expected %g", program,
                 z808::kParams[i].name, it->second, preset.values[i]);
    }
    const std::string saved = a.save();
    checkSavedValues(preset.name, saved, preset.values);
    // The state stores a key and its value each followed by a zero byte. Including the zero after
    // the name keeps a longer name that merely begins the same way from matching. The zeros are
    // added as single chars because one inside a literal would end the string early.
    if (saved.find(std::string("preset") + '\0' + preset.name + '\0') == std::string::npos)
        fail("the saved state does not name the chosen program");
}

// Changes whose ids name no parameter are ignored, and the changes after them still land.
void checkUnknownIds(Instance& a)
{
    const auto before = savedParameters(a.save());
    // Stops here on a wrong count, because the loop below reads before[i] for every index up to
    // kParamCount.
    if (before.size() != z808::kParamCount)
        return fail("the saved state holds %zu parameters", before.size());
    float expected[z808::kParamCount];
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        expected[i] = static_cast<float>(before[i].second);
    // The saved values stay as they are except for this one; 0.25 is exact in a float, so it gains
    // no rounding error.
    expected[z808::kOutput] = 0.25f;
    const auto count = static_cast<v3_param_id>(v3_cpp_obj(a.controller)->get_parameter_count(a.controller));
    // Three ids that should be skipped: just past the parameter count, far past it, and near the
    // top of the 32-bit range, where it would read as -16 if taken as signed. The real change
    // stands last, so a plugin that gives up at the first unknown id misses it.
    a.block({{count, 0.5}, {count + 1000, 0.5}, {0xFFFFFFF0u, 0.5}, {a.params.at(z808::kOutput), 0.25}});
    checkSavedValues("after changes with unknown ids", a.save(), expected);
}

// The pumped patch through a transport that reports `transportAt` at each block.
Stereo renderSignature(const TransportAt& transportAt)
{
    // A new instance per render, so that no sound or tempo position carries over from one
    // transport to the next. checkTimeSignatures receives this function and calls it with its own
    // transports.
    Instance a;
    a.start();
    const std::vector<double> values = pumpedValues();
    Stereo out;
    out.left.assign(kSignatureFrames, 0.0f);
    out.right.assign(kSignatureFrames, 0.0f);
    for (size_t at = 0; at < kSignatureFrames; at += kBlock) {
        const HostTransport t = transportAt(at);
        v3_process_context c{};
        // The flags tell the plugin which fields of the context it may read, so a field filled in
        // below also needs its flag here.
        c.state = V3_PROCESS_CTX_PLAYING | V3_PROCESS_CTX_PROJECT_TIME_VALID | V3_PROCESS_CTX_TEMPO_VALID |
                  V3_PROCESS_CTX_TIME_SIG_VALID | V3_PROCESS_CTX_BAR_POSITION_VALID;
        c.sample_rate = kRate;
        c.project_time_in_samples = static_cast<int64_t>(at);
        c.project_time_quarters = t.quarters;
        // Counted in quarter notes whatever the denominator is: a bar of 7/8 lasts 3.5 quarters,
        // so when counting from 0 the second bar begins at 3.5.
        c.bar_position_quarters = t.barStart;
        c.bpm = t.tempo;
        c.time_sig_numerator = static_cast<int32_t>(t.num);
        c.time_sig_denom = static_cast<int32_t>(t.denom);
        // Without a transport the plugin gets no context at all, which is different from a context
        // that says it is stopped.
        a.context = t.present ? &c : nullptr;
        const int32_t n = static_cast<int32_t>(std::min<size_t>(kBlock, kSignatureFrames - at));
        EventList in;
        const size_t strike = noteInBlock(at, static_cast<size_t>(n));
        // An offset at or beyond the block length means that no note starts in this block.
        if (strike < static_cast<size_t>(n)) {
            v3_event e{};
            e.sample_offset = static_cast<int32_t>(strike);
            e.type = V3_EVENT_NOTE_ON;
            e.note_on.pitch = 36;
            e.note_on.velocity = 100.0f / 127.0f;
            e.note_on.note_id = -1;
            in.events.push_back(e);
        }
        ParamChanges changes, reported;
        if (at == 0)
            for (size_t i = 0; i < values.size(); ++i)
                changes.add(a.params.at(i), values[i]);
        float* channels[2] = {&out.left[at], &out.right[at]};
        a.process(n, channels, in, changes, reported);
    }
    // The pointer still refers to the context of the last loop pass, which no longer exists, so it
    // is cleared.
    a.context = nullptr;
    return out;
}

// Declared ahead because checkStateRoundTrip calls both before their definitions.
void checkEditor(Instance& a);
void checkLearnedController(Instance& b);

// Saves a session from one instance and restores it into another, as a host reopening
// a project does. With `editor`, the editor then opens on the restored session: it must
// show it, not change it.
void checkStateRoundTrip(bool editor)
{
    // A session: automation has moved every parameter, the editor set its states.
    std::vector<double> automation;
    // Kept as floats because the check after the editor closes compares them exactly with the
    // saved values cast back to float.
    float session[z808::kParamCount];
    for (unsigned i = 0; i < z808::kParamCount; ++i) {
        session[i] = sessionValue(i);
        automation.push_back(session[i]);
    }
    Instance a;
    a.start();
    // The editor's states reach the engine as a session load would bring them: some
    // ("lowend", "quality") change the sound the restored instance is compared with.
    a.load(withSessionStates(a.save()));
    // One block without a note: the processor takes over the automation while no voice is struck
    // that could disturb the audio comparison later.
    a.play(SIZE_MAX, kBlock, automation);
    // The session's states are put into the text once more, so saved holds them regardless of what
    // a.save() returned. It is the reference for everything checked on the second instance.
    const std::string saved = withSessionStates(a.save());
    checkSavedValues("the session", saved, session);
    if (!editor) {
        checkStateInPieces<Instance>("VST3", saved);
        checkMarkerBytesInStates<Instance>("VST3", saved);
    }

    // The project reopens: a new instance, started, then given the saved state.
    Instance b;
    // The state is loaded into an instance that is already processing, so this also covers a load
    // while the plugin is active.
    b.start();
    b.load(saved);
    b.play(SIZE_MAX, kBlock);
    const std::string again = b.save();
    checkSavedValues("the restored instance", again, session);
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        if (std::fabs(b.shown(i) - session[i]) > 1e-6)
            fail("after restoring, the host shows %s = %g, expected %g", z808::kParams[i].name, b.shown(i), session[i]);
    for (unsigned k = 0; k < kStateCount; ++k)
        if (again.find(std::string(kStateKeys[k]) + '\0' + sessionState(k) + '\0') == std::string::npos)
            fail("state \"%s\" was not restored as \"%s\"", kStateKeys[k], sessionState(k));
    // Stricter than the checks above: the whole text must match byte for byte, including the order
    // of entries and anything the named checks do not look at.
    if (again != saved)
        fail("the restored instance saves a different state");

    if (!editor) {
        // Both instances have rendered one silent block by now, so they enter this second of audio
        // with the same history and the same note at frame 512.
        checkSameAudio("VST3 restore", a.play(512, static_cast<size_t>(kRate)), b.play(512, static_cast<size_t>(kRate)));
        // Comes after the audio comparison because the sweep moves CUTOFF on b and would make the
        // two instances sound different.
        checkLearnedController(b);
        return;
    }
    checkEditor(b);
    b.play(SIZE_MAX, kBlock);  // edits from the editor reach the processor while it runs
    const std::string after = b.save();
    const auto values = savedParameters(after);
    // Compared without tolerance: an editor that merely writes back a slightly rounded value
    // already counts as having changed the session.
    for (unsigned i = 0; i < values.size() && i < z808::kParamCount; ++i)
        if (static_cast<float>(values[i].second) != session[i])
            fail("opening the editor changed %s from %.9g to %.9g", z808::kParams[i].name, session[i], values[i].second);
    for (unsigned k = 0; k < kStateCount; ++k)
        if (after.find(std::string(kStateKeys[k]) + '\0' + sessionState(k) + '\0') == std::string::npos)
            fail("opening the editor changed state \"%s\" from \"%s\" (now %s)", kStateKeys[k], sessionState(k),
                 stateEntry(after, kStateKeys[k]).c_str());
}

// The session learned controller 74 for CUTOFF. A host sends controllers as the
// parameters the controller's MIDI mapping names; a sweep of 74 on channel 4 moves
// CUTOFF, and the processor reports every step back to the host. The pedal reports nothing.
void checkLearnedController(Instance& b)
{
    v3_midi_mapping** mapping = nullptr;
    if (v3_cpp_obj_query_interface(b.controller, v3_midi_mapping_iid, &mapping) != V3_OK || mapping == nullptr) {
        fail("the controller has no MIDI mapping");
        return;
    }
    v3_param_id cutoffCc = 0, pedal = 0;
    // Channels count from 0 here, so 3 is MIDI channel 4. The other arguments are event bus 0 and
    // controller 74.
    v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 0, 3, 74, &cutoffCc);
    v3_cpp_obj(mapping)->get_midi_controller_assignment(mapping, 0, 0, 64, &pedal);
    // The two ids are plain numbers and stay usable after the interface is released.
    v3_cpp_obj_unref(mapping);
    // Controller 64 is the sustain pedal. The block must come back without any report, which shows
    // that a controller message does not cause reports by itself.
    if (!b.block({{pedal, 1.0}}).empty())
        fail("the sustain pedal reported parameter changes");
    unsigned told = 0;
    // Fifteen steps, from 0 to 126.
    for (int v = 0; v <= 127; v += 9) {
        // The extra 0.25 shows that the value is brought back to a whole controller step. For v =
        // 9 the plugin receives 9.25 / 127, about 0.07283, and must report 9 / 127, about 0.07087;
        // both rounding and truncating give 9, while passing the raw value through misses by about
        // 0.002.
        const std::map<unsigned, double> reported = b.block({{cutoffCc, (v + 0.25) / 127.0}});
        const auto it = reported.find(z808::kCutoff);
        if (it == reported.end() || std::fabs(it->second - v / 127.0) > 1e-6)
            fail("controller 74 at %d: CUTOFF was not reported as %.6f", v, v / 127.0);
        else
            ++told;
    }
    std::printf("a sweep of learned controller 74 reported CUTOFF to the host %u times\n", told);
}

// Takes one editor through its whole life: create, frame, attach, draw, remove, release. The
// caller compares the saved state afterwards; this function looks at the window and the timers.
void checkEditor(Instance& a)
{
    HostWindow window(980, 750);
    if (!window.ok())
        fatal("no display for the editor");
    v3_plugin_view** view = v3_cpp_obj(a.controller)->create_view(a.controller, "editor");
    if (view == nullptr)
        fatal("the plugin has no editor");
    if (v3_cpp_obj(view)->is_platform_type_supported(view, kVst3WindowType) != V3_TRUE)
        fatal("the editor cannot embed into an X11 window");
    // The frame comes before attached() because the editor gets the run loop through it, and
    // without a run loop it has nowhere to register its timers.
    v3_cpp_obj(view)->set_frame(view, reinterpret_cast<v3_plugin_frame**>(&frame));
    v3_view_rect rect{};
    v3_cpp_obj(view)->get_size(view, &rect);
    if (rect.right - rect.left != 980 || rect.bottom - rect.top != 750)
        fail("editor size %dx%d, expected 980x750", rect.right - rect.left, rect.bottom - rect.top);
    // The X11 window id itself travels in the pointer argument; it is not the address of a
    // variable holding the id.
    if (v3_cpp_obj(view)->attached(view, reinterpret_cast<void*>(window.id()), kVst3WindowType) != V3_OK)
        fatal("the editor could not be attached");
    // The callback fires the registered timers during pumping, so the editor gets its turn to run
    // while the window waits for a picture.
    window.pumpUntilDrawn(30.0, [] { runLoop.fire(); });
    const int children = window.mappedChildren();
    const int colours = window.distinctColours();
    std::printf("editor: %d window(s) inside the host's, %d colours\n", children, colours);
    if (children < 1)
        fail("the editor put no window into the host's");
    // An empty or plainly filled window shows very few colours, so a minimum of 8 tells a drawn
    // editor from a blank one.
    if (colours < 8)
        fail("the editor drew nothing (%d colours)", colours);
    v3_cpp_obj(view)->removed(view);
    // Checked after removed(), when the editor should have unregistered everything. A handler left
    // in the list would be called by the next fire() although its view may be gone.
    if (!runLoop.timers.empty())
        fail("the editor left %zu timer(s) registered", runLoop.timers.size());
    // Detaches the view from the frame before the host gives up its reference.
    v3_cpp_obj(view)->set_frame(view, nullptr);
    v3_cpp_obj_unref(view);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 2)
        fatal("usage: vst3_host MODULE [--editor | --render FILE]");
    const bool editor = argc > 2 && std::strcmp(argv[2], "--editor") == 0;

    // The code behind every plugin interface lives in this module, so it has to stay open until
    // the last instance and the factory are released.
    Module module(argv[1]);
    if (!module.ok())
        fatal("cannot open %s: %s", argv[1], module.error().c_str());
    auto getFactory = reinterpret_cast<v3_plugin_factory** (*)()>(module.symbol("GetPluginFactory"));
    if (getFactory == nullptr)
        fatal("the module lacks GetPluginFactory");
    // The module's entry call has to succeed before the factory is requested; vst3Leave is its
    // counterpart on both ways out.
    if (!module.vst3Enter())
        fatal("the module's entry call is missing or failed");
    factory = getFactory();
    if (factory == nullptr)
        fatal("no plugin factory");

    checkIdentity();
    if (argc > 3 && std::strcmp(argv[2], "--render") == 0) {
        // The note alone, its samples kept for a comparison with another build.
        {
            // The inner braces end the instance's life before the factory is released and the
            // module closed; its destructor still calls into the plugin.
            Instance a;
            a.start();
            const Stereo s = a.play(4800, static_cast<size_t>(1.3 * kRate));
            checkNote("VST3", s, 4800, 55.0);
            writeRender(argv[3], s);
        }
        v3_cpp_obj_unref(factory);
        module.vst3Leave();
        module.close();
        return finish();
    }
    if (!editor) {
        // The order matters on this shared instance: the parameter checks want it new and not yet
        // started, the note is checked on the first program before checkProgram selects another,
        // and checkUnknownIds takes whatever state it finds as its baseline.
        Instance a;
        checkParameters(a);
        a.start();
        checkNote("VST3", a.play(4800, static_cast<size_t>(1.3 * kRate)), 4800, 55.0);
        checkProgram(a);
        checkUnknownIds(a);
        // Independent of instance a, since renderSignature builds its own for each render.
        checkTimeSignatures("VST3", renderSignature);
    }
    checkStateRoundTrip(editor);

    // Teardown mirrors the start: the factory is released, then the module's exit call runs, and
    // the library is closed last because the first two still execute its code.
    v3_cpp_obj_unref(factory);
    module.vst3Leave();
    module.close();
    return finish();
}
