// The processing callback must not touch the heap. Every global operator new and
// delete of this test program is replaced here and counts while a probe is armed; on
// glibc, malloc and friends are counted too, so C-level allocations do not slip past.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "plugin/Plugin808.hpp"
#include "presets/FactoryBank.hpp"
#include "support/Host.hpp"

namespace {

// The replaced allocation functions report to note(), which counts into heapCalls while armed is
// set, and HeapProbe opens and closes that window. Both variables are global, so a call from any
// thread counts and only one probe can measure at a time. Tests build host, buffers and events
// first, then arm the probe, run the plugin and stop it before checking.
std::atomic<bool> armed{false};
std::atomic<long> heapCalls{0};

// Runs inside malloc itself, so it must never allocate. Relaxed order is enough because no other
// data is handed over through the counter.
inline void note()
{
    if (armed.load(std::memory_order_relaxed))
        heapCalls.fetch_add(1, std::memory_order_relaxed);
}

void* allocate(std::size_t n)
{
    note();
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte. Where malloc is replaced too, one new counts twice: here and in malloc.
    if (void* p = std::malloc(n != 0 ? n : 1))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t n, std::align_val_t al)
{
    note();
    // posix_memalign rejects alignments below a pointer's size, so with 8-byte pointers a request
    // for 4 becomes 8.
    const std::size_t a = static_cast<std::size_t>(al) < sizeof(void*) ? sizeof(void*) : static_cast<std::size_t>(al);
    void* p = nullptr;
    if (posix_memalign(&p, a, n != 0 ? n : 1) == 0)
        return p;
    throw std::bad_alloc();
}

void release(void* p)
{
    // Deleting null does no heap work and is not counted.
    if (p != nullptr)
        note();
    std::free(p);
}

// Counts heap calls between construction and stop().
class HeapProbe {
public:
    HeapProbe()
    {
        // Zeroed before arming, so no call counted in the new window is wiped.
        heapCalls.store(0);
        armed.store(true);
    }
    ~HeapProbe() { armed.store(false); }
    long stop()
    {
        // Disarmed before the count is read, so what the caller's EXPECT allocates stays out.
        armed.store(false);
        return heapCalls.load();
    }
};

} // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would terminate the program, so failure becomes
    // null.
    try { return allocate(n); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    try { return allocate(n); } catch (...) { return nullptr; }
}
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned(n, a); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept
{
    try { return allocateAligned(n, a); } catch (...) { return nullptr; }
}
// All forms of delete can share release(), since free() accepts blocks from both malloc and
// posix_memalign and needs neither size nor alignment.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#define Z808_COUNTS_MALLOC 1
extern "C" {
// glibc's own entry points; calling malloc from the replacement below would recurse without end.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t n) noexcept
{
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) noexcept
{
    note();
    return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) noexcept
{
    note();
    return __libc_realloc(p, n);
}
void free(void* p) noexcept
{
    if (p != nullptr)
        note();
    __libc_free(p);
}
}
#endif

using namespace z808test;

namespace {

constexpr uint32_t kMaxFrames = 8192;

// Buffers and event lists made before the probe is armed, so only the plugin is measured.
struct Fixture {
    std::vector<float> left = std::vector<float>(kMaxFrames), right = std::vector<float>(kMaxFrames);
    // Points into left and right, which must therefore be declared first and never resized.
    float* outs[2] = {left.data(), right.data()};
    std::vector<MidiEvent> chord = {noteOn(0, 36), noteOn(3, 43), midi(10, 0xE0, 0x7F, 0x7F), noteOn(20, 48),
                                    noteOn(20, 55), noteOn(40, 60), noteOff(100, 43), midi(120, 0x9F, 36, 0)};
    std::vector<MidiEvent> flood;
    std::vector<MidiEvent> disorder = {noteOn(200, 38), noteOn(50, 40), noteOff(400, 38), midi(0, 0xE0, 0, 0)};

    Fixture()
    {
        // Each odd step releases the note started just before it: i = 0 starts 30, i = 1 releases
        // 30. The 80 events sit on frames 0 to 79.
        for (uint8_t i = 0; i < 80; ++i)
            flood.push_back(i % 2 == 0 ? noteOn(i, 30 + i) : noteOff(i, 29 + i));
    }

    void run(Host& h, uint32_t frames, const std::vector<MidiEvent>& events = {})
    {
        // Passes the prepared list straight through; building one here would allocate while the
        // probe is armed.
        h.plugin().run(nullptr, outs, frames, events.data(), static_cast<uint32_t>(events.size()));
    }

    // A few blocks that reach every path of the callback: notes, steals, bends, releases,
    // more than 64 events, out-of-order events, empty, tiny and long blocks.
    void play(Host& h)
    {
        run(h, 256, chord);
        run(h, 256);
        run(h, 256, flood);
        run(h, 0, chord);
        // Of the events at frames 200, 50, 400 and 0, only the last lies inside this one-frame
        // block.
        run(h, 1, disorder);
        run(h, 256, disorder);
        run(h, 512);
    }
};

} // namespace

TEST(NoAlloc, ProbeSeesTheHeap)
{
    HeapProbe objects;
    // The volatile pointer keeps the compiler from dropping the unused new and delete pair.
    int* volatile p = new int(3);
    delete p;
    // At least 2, because it is 4 where malloc and free are counted as well.
    EXPECT_GE(objects.stop(), 2);
#ifdef Z808_COUNTS_MALLOC
    HeapProbe blocks;
    void* volatile m = std::malloc(24);
    std::free(m);
    EXPECT_EQ(blocks.stop(), 2);
#endif
}

TEST(NoAlloc, ProcessingAllocatesNothingWithAnyFactoryProgram)
{
    Fixture f;
    Host h(48000.0, kMaxFrames);
    for (uint32_t program = 0; program < static_cast<uint32_t>(z808::kFactoryPresetCount); ++program) {
        SCOPED_TRACE(program);
        h.plugin().loadProgram(program);
        h.plugin().deactivate();
        h.plugin().activate();
        // Armed after loading and reactivating, so only processing is measured.
        HeapProbe probe;
        f.play(h);
        EXPECT_EQ(probe.stop(), 0);
    }
}

TEST(NoAlloc, ProcessingAllocatesNothingAtTheExtremes)
{
    Fixture f;
    for (const char* quality : {"standard", "high"}) {
        for (float value : {0.0f, 1.0f}) {
            SCOPED_TRACE(testing::Message() << quality << " " << value);
            Host h(44100.0, kMaxFrames);
            h.plugin().setState("quality", quality);
            for (uint32_t i = 0; i < z808::kParamCount; ++i)
                h.plugin().setParameterValue(i, value);
            HeapProbe probe;
            // The longest block the output buffers can hold.
            f.run(h, kMaxFrames, f.chord);
            f.play(h);
            EXPECT_EQ(probe.stop(), 0);
        }
    }
}

// A MIDI program change makes the host load the program on the audio thread.
TEST(NoAlloc, ProgramLoadAllocatesNothing)
{
    Fixture f;
    Host h;
    // At 35 characters the name exceeds the in-place buffer of common std::string implementations.
    h.plugin().setState("preset", "A NAME LONG ENOUGH TO NEED THE HEAP");
    // One probe spans all the programs, so loading is counted along with processing.
    HeapProbe probe;
    for (uint32_t program = 0; program < static_cast<uint32_t>(z808::kFactoryPresetCount); ++program) {
        h.plugin().loadProgram(program);
        f.run(h, 64, f.chord);
    }
    EXPECT_EQ(probe.stop(), 0);
    // Read after stop(), so a string built for the answer is not counted.
    EXPECT_STREQ(h.plugin().getStateValue("preset").buffer(), "ACID SUB");
}
