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

// A point of the song's beat grid where its tempo or its meter changes; the grid starts
// at 0 s with the file's defaults, 120 BPM in 4/4.
struct GridPoint {
    double seconds = 0.0;
    double quarters = 0.0;  // quarter notes from the start of the song
    double quartersPerMinute = 120.0;
    int numerator = 4;
    int denominator = 4;    // the beat's note value: 4 a quarter, 8 an eighth
    // Where the meter in force began: its first bar (counted from 0) and its quarter.
    double meterBar = 0.0;
    double meterQuarters = 0.0;
};

// Where a time of the song lies on its grid: bar and beat counted from 0, the beat a
// fraction within the bar, and the tempo in beats of the meter per minute.
struct BeatPosition {
    double bar = 0.0;
    double beat = 0.0;
    double beatsPerMinute = 120.0;
    int numerator = 4;
    int denominator = 4;
};

BeatPosition beatPositionAt(const std::vector<GridPoint>& grid, double seconds);

struct MidiSong {
    int format = 0;
    int trackCount = 0;
    // Every channel message of every track in time order; at equal times, lower tracks
    // first and, within a track, file order.
    std::vector<MidiMessage> messages;
    // Time of the last event of any track, End of Track included.
    double lengthSeconds = 0.0;
    // Tempo and meter changes in time order, from the first at 0 s.
    std::vector<GridPoint> grid{GridPoint{}};
};

// Files beyond this are refused before they are read.
inline constexpr size_t kMaxMidiFileBytes = 64u << 20;
// A file with more is refused before its events are stored (an hour at over a thousand
// messages a second): a file of the size above made of tiny events would otherwise take
// gigabytes.
inline constexpr size_t kMaxMidiMessages = 4000000;
inline constexpr size_t kMaxMidiGridChanges = 250000;

// Parses a whole file image. On failure returns false and says why in `error`
// (lower case, no trailing period).
bool parseMidiFile(const uint8_t* data, size_t size, MidiSong& song, std::string& error);

// Reads and parses `path`.
bool readMidiFile(const std::string& path, MidiSong& song, std::string& error);

} // namespace z808render
