// DPF's ring buffer as the editor's notes use it: one thread writes three-byte notes
// while another reads them. Every note arrives, in order, and (built with
// ThreadSanitizer) the two threads share nothing without synchronisation.
#include <cstdio>
#include <thread>

#include "extra/RingBuffer.hpp"

int main()
{
    DISTRHO::SmallStackRingBuffer ring;
    // More notes than the buffer holds many times over, so it wraps and fills up.
    constexpr uint32_t kNotes = 300000;

    std::thread editor([&] {
        for (uint32_t i = 0; i < kNotes;) {
            const uint8_t note[3] = {0x90, static_cast<uint8_t>(i & 0x7F), static_cast<uint8_t>((i >> 7) & 0x7F)};
            // a full buffer refuses the whole note; it is sent again
            if (ring.writeCustomData(note, 3) && ring.commitWrite())
                ++i;
            else
                std::this_thread::yield();
        }
    });

    uint32_t received = 0, wrong = 0;
    while (received < kNotes) {
        uint8_t note[3];
        if (!ring.isDataAvailableForReading() || !ring.readCustomData(note, 3)) {
            std::this_thread::yield();
            continue;
        }
        if (note[0] != 0x90 || note[1] != (received & 0x7F) || note[2] != ((received >> 7) & 0x7F))
            ++wrong;
        ++received;
    }
    editor.join();
    std::printf("%u notes through the ring buffer, %u out of order or damaged\n", received, wrong);
    if (wrong != 0 || !ring.isEmpty()) {
        std::puts("FAIL");
        return 1;
    }
    std::puts("PASS");
    return 0;
}
