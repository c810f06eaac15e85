#pragma once
// Standard MIDI File reader (types 0 and 1) for the render tool.
//
// Debian's one SMF library is unmaintained upstream and pulls in GLib; this reader is
// small, bounds-checks every read and has its own random-input test.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace z808render {

// One channel message (status 0x80..0xEF) at its time from the start of the song.
struct MidiMessage {
    double seconds = 0.0;
    uint8_t size = 0;  // 2 or 3
    uint8_t data[3] = {0, 0, 0};
};

struct MidiSong {
    int format = 0;
    int trackCount = 0;
    // Every channel message of every track in time order; at equal times, lower tracks
    // first and, within a track, file order.
    std::vector<MidiMessage> messages;
    // Time of the last event of any track, End of Track included.
    double lengthSeconds = 0.0;
};

// Files beyond this are refused before they are read.
inline constexpr size_t kMaxMidiFileBytes = 64u << 20;

// Parses a whole file image. On failure returns false and says why in `error`
// (lower case, no trailing period).
bool parseMidiFile(const uint8_t* data, size_t size, MidiSong& song, std::string& error);

// Reads and parses `path`.
bool readMidiFile(const std::string& path, MidiSong& song, std::string& error);

} // namespace z808render
