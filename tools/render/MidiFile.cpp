#include "tools/render/MidiFile.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <queue>

#include "presets/SafeFile.hpp"

namespace z808render {

namespace {

// Reads within [p, end) only; every accessor reports running out instead of reading past.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;

    size_t left() const { return static_cast<size_t>(end - p); }

    bool byte(uint8_t& v)
    {
        if (p == end)
            return false;
        v = *p++;
        return true;
    }

    bool skip(size_t n)
    {
        if (n > left())
            return false;
        p += n;
        return true;
    }

    bool be16(uint32_t& v)
    {
        if (left() < 2)
            return false;
        v = (uint32_t(p[0]) << 8) | p[1];
        p += 2;
        return true;
    }

    bool be32(uint32_t& v)
    {
        if (left() < 4)
            return false;
        v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        p += 4;
        return true;
    }

    // Variable-length quantity: at most four bytes, so at most 0x0FFFFFFF.
    bool vlq(uint32_t& v)
    {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b;
            if (!byte(b))
                return false;
            v = (v << 7) | (b & 0x7F);
            if ((b & 0x80) == 0)
                return true;
        }
        return false;
    }
};

struct TrackEvent {
    uint64_t tick;
    uint32_t tempo;   // microseconds per quarter note for a tempo event, else 0
    uint8_t size;     // 2 or 3 for a channel message, 0 for anything else
    uint8_t data[3];
    uint8_t meter[2]; // a time signature: beats per bar and the beat's power of two; else 0
};

// Beats of a 1/128 note are the shortest a meter may count.
constexpr uint8_t kMaxBeatPower = 7;

constexpr uint32_t kDefaultTempo = 500000;  // 120 BPM until the file says otherwise

// Data bytes that follow a channel status.
int dataBytes(uint8_t status)
{
    const uint8_t h = status & 0xF0;
    return (h == 0xC0 || h == 0xD0) ? 1 : 2;
}

std::string trackError(uint32_t track, const char* what)
{
    return "malformed MIDI file: track " + std::to_string(track + 1) + ": " + what;
}

// A track's events one at a time, straight from the file image: nothing is stored for
// a track but where its reading stands.
class TrackReader {
public:
    enum class Next { Event, End, Error };

    TrackReader(Cursor chunk, uint32_t track) : c(chunk), track(track) {}

    Next next(TrackEvent& e, std::string& error)
    {
        if (ended || c.left() == 0)
            return Next::End;  // a track without End of Track ends with its chunk
        uint32_t delta;
        if (!c.vlq(delta))
            return fail(error, "bad or cut-off delta time");
        tick += delta;
        uint8_t first;
        if (!c.byte(first))
            return fail(error, "ends inside an event");
        e = TrackEvent{tick, 0, 0, {0, 0, 0}, {0, 0}};
        if (first == 0xFF) {
            uint8_t type;
            uint32_t length;
            if (!c.byte(type) || !c.vlq(length) || length > c.left())
                return fail(error, "meta event runs past the end of the track");
            if (type == 0x51) {
                if (length != 3)
                    return fail(error, "tempo event of the wrong length");
                e.tempo = (uint32_t(c.p[0]) << 16) | (uint32_t(c.p[1]) << 8) | c.p[2];
                if (e.tempo == 0)
                    return fail(error, "tempo of zero");
            } else if (type == 0x58 && length >= 2 && c.p[0] != 0 && c.p[1] <= kMaxBeatPower) {
                // A time signature that counts no beats changes nothing: the notes still play.
                e.meter[0] = c.p[0];
                e.meter[1] = c.p[1];
            }
            c.skip(length);
            // End of Track: whatever follows in the chunk is not played
            ended = type == 0x2F;
            return Next::Event;
        }
        if (first == 0xF0 || first == 0xF7) {
            uint32_t length;
            if (!c.vlq(length) || !c.skip(length))
                return fail(error, "system exclusive event runs past the end of the track");
            return Next::Event;
        }
        if (first > 0xF0) {
            char what[48];
            std::snprintf(what, sizeof(what), "status byte 0x%02X is not allowed in a file", first);
            return fail(error, what);
        }
        // Running status outlives meta and system exclusive events: the format says they
        // end it, but some writers rely on it, and a file that keeps the rule never notices.
        uint8_t status = first;
        int at = 1;
        if (first & 0x80) {
            running = first;
        } else {
            if (running == 0)
                return fail(error, "data byte without a status");
            status = running;
            e.data[at++] = first;
        }
        e.data[0] = status;
        for (; at <= dataBytes(status); ++at) {
            uint8_t d;
            if (!c.byte(d))
                return fail(error, "ends inside an event");
            if (d & 0x80)
                return fail(error, "status byte where a data byte belongs");
            e.data[at] = d;
        }
        e.size = static_cast<uint8_t>(1 + dataBytes(status));
        return Next::Event;
    }

private:
    Next fail(std::string& error, const char* what)
    {
        error = trackError(track, what);
        return Next::Error;
    }

    Cursor c;
    uint32_t track;
    uint64_t tick = 0;
    uint8_t running = 0;
    bool ended = false;
};

// The grid from a tempo or meter event on: a tempo in time code paces only the grid's
// beats. A meter starts a new bar, where the bar it falls in was not yet complete.
void addGridPoint(std::vector<GridPoint>& grid, double seconds, const TrackEvent& e)
{
    const GridPoint& last = grid.back();
    GridPoint g = last;
    g.seconds = seconds;
    g.quarters = last.quarters + (seconds - last.seconds) * last.quartersPerMinute / 60.0;
    if (e.tempo != 0)
        g.quartersPerMinute = 60e6 / e.tempo;
    if (e.meter[0] != 0) {
        const double bars = last.meterBar + (g.quarters - last.meterQuarters) * last.denominator / 4.0 / last.numerator;
        g.meterBar = std::ceil(bars - 1e-9);
        g.meterQuarters = g.quarters;
        g.numerator = e.meter[0];
        g.denominator = 1 << e.meter[1];
    }
    if (g.seconds == last.seconds)
        grid.back() = g;
    else
        grid.push_back(g);
}

} // namespace

BeatPosition beatPositionAt(const std::vector<GridPoint>& grid, double seconds)
{
    auto after = std::upper_bound(grid.begin(), grid.end(), seconds,
                                  [](double t, const GridPoint& g) { return t < g.seconds; });
    const GridPoint& g = after == grid.begin() ? grid.front() : *(after - 1);
    const double quarters = g.quarters + (seconds - g.seconds) * g.quartersPerMinute / 60.0;
    const double beats = (quarters - g.meterQuarters) * g.denominator / 4.0;
    const double bars = std::floor(beats / g.numerator);
    BeatPosition p;
    p.bar = g.meterBar + bars;
    p.beat = beats - bars * g.numerator;
    p.beatsPerMinute = g.quartersPerMinute * g.denominator / 4.0;
    p.numerator = g.numerator;
    p.denominator = g.denominator;
    return p;
}

bool parseMidiFile(const uint8_t* data, size_t size, MidiSong& song, std::string& error)
{
    song = MidiSong{};
    Cursor c{data, data + size};
    if (size < 8 || std::memcmp(data, "MThd", 4) != 0) {
        error = "not a standard MIDI file";
        return false;
    }
    c.skip(4);
    uint32_t headerLength, format, tracks, division;
    if (!c.be32(headerLength) || headerLength < 6 || headerLength > c.left()) {
        error = "malformed MIDI file: header too short";
        return false;
    }
    Cursor header{c.p, c.p + headerLength};
    header.be16(format);
    header.be16(tracks);
    header.be16(division);
    c.skip(headerLength);
    if (format == 2) {
        error = "MIDI file type 2 is not supported";
        return false;
    }
    if (format > 2) {
        error = "unknown MIDI file type " + std::to_string(format);
        return false;
    }
    if (tracks == 0) {
        error = "malformed MIDI file: no tracks";
        return false;
    }

    // Seconds per tick: from the tempo for metrical time, fixed for time code.
    double ticksPerQuarter = 0.0, ticksPerSecond = 0.0;
    if (division & 0x8000) {
        const int fps = -static_cast<int8_t>(division >> 8);
        const uint32_t perFrame = division & 0xFF;
        if ((fps != 24 && fps != 25 && fps != 29 && fps != 30) || perFrame == 0) {
            error = "malformed MIDI file: unknown time-code division";
            return false;
        }
        ticksPerSecond = (fps == 29 ? 30000.0 / 1001.0 : fps) * perFrame;
    } else {
        if (division == 0) {
            error = "malformed MIDI file: zero ticks per quarter note";
            return false;
        }
        ticksPerQuarter = division;
    }

    std::vector<Cursor> chunks;
    uint32_t found = 0;
    while (found < tracks) {
        uint8_t id[4];
        uint32_t length;
        if (c.left() < 8) {
            error = "malformed MIDI file: the header announces " + std::to_string(tracks) +
                    (tracks == 1 ? " track" : " tracks") + " but the file holds " + std::to_string(found);
            return false;
        }
        std::memcpy(id, c.p, 4);
        c.skip(4);
        c.be32(length);
        if (length > c.left()) {
            error = std::memcmp(id, "MTrk", 4) == 0
                ? trackError(found, "cut off")
                : "malformed MIDI file: a chunk runs past the end of the file";
            return false;
        }
        Cursor chunk{c.p, c.p + length};
        c.skip(length);
        if (std::memcmp(id, "MTrk", 4) != 0)
            continue;  // chunks of unknown type are skipped, as the format asks
        chunks.push_back(chunk);
        ++found;
    }

    // A first reading checks every track and counts what the song will keep, so that a
    // file of millions of tiny events is refused before anything is stored, and the
    // song's lists are allocated once, at their size.
    size_t channelCount = 0, gridCount = 0;
    for (uint32_t t = 0; t < found; ++t) {
        TrackReader reader(chunks[t], t);
        TrackEvent e;
        TrackReader::Next n;
        while ((n = reader.next(e, error)) == TrackReader::Next::Event) {
            channelCount += e.size != 0;
            gridCount += e.tempo != 0 || e.meter[0] != 0;
        }
        if (n == TrackReader::Next::Error)
            return false;
    }
    if (channelCount > kMaxMidiMessages || gridCount > kMaxMidiGridChanges) {
        error = "too many events to render: " + std::to_string(channelCount) + " channel messages (at most " +
                std::to_string(kMaxMidiMessages) + ") and " + std::to_string(gridCount) +
                " tempo and time signature changes (at most " + std::to_string(kMaxMidiGridChanges) + ")";
        return false;
    }
    song.messages.reserve(channelCount);
    song.grid.reserve(gridCount + 1);

    // Then the tracks are merged as they are read: by tick, lower tracks first at equal
    // ticks and, within a track, in file order.
    std::vector<TrackReader> readers;
    std::vector<TrackEvent> pending(found);
    readers.reserve(found);
    using Key = std::pair<uint64_t, uint32_t>;  // tick, track
    std::priority_queue<Key, std::vector<Key>, std::greater<Key>> next;
    for (uint32_t t = 0; t < found; ++t) {
        readers.emplace_back(chunks[t], t);
        if (readers[t].next(pending[t], error) == TrackReader::Next::Event)
            next.emplace(pending[t].tick, t);
    }

    uint64_t segmentTick = 0;
    double segmentSeconds = 0.0;
    double secondsPerTick = ticksPerSecond > 0.0 ? 1.0 / ticksPerSecond : kDefaultTempo * 1e-6 / ticksPerQuarter;
    double seconds = 0.0;
    while (!next.empty()) {
        const uint32_t t = next.top().second;
        next.pop();
        const TrackEvent e = pending[t];
        if (readers[t].next(pending[t], error) == TrackReader::Next::Event)
            next.emplace(pending[t].tick, t);
        seconds = segmentSeconds + static_cast<double>(e.tick - segmentTick) * secondsPerTick;
        if (e.tempo != 0 && ticksPerQuarter > 0.0) {
            segmentTick = e.tick;
            segmentSeconds = seconds;
            secondsPerTick = e.tempo * 1e-6 / ticksPerQuarter;
        }
        if (e.tempo != 0 || e.meter[0] != 0)
            addGridPoint(song.grid, seconds, e);
        if (e.size != 0) {
            MidiMessage m;
            m.seconds = seconds;
            m.size = e.size;
            std::memcpy(m.data, e.data, 3);
            song.messages.push_back(m);
        }
    }
    song.format = static_cast<int>(format);
    song.trackCount = static_cast<int>(found);
    song.lengthSeconds = seconds;
    return true;
}

bool readMidiFile(const std::string& path, MidiSong& song, std::string& error)
{
    // A regular file only: a FIFO or a device would keep the tool waiting.
    std::string bytes, why;
    if (z808::readRegularFile(path, bytes, kMaxMidiFileBytes, &why) != z808::ReadStatus::Ok) {
        error = "cannot read (" + why + ")";
        return false;
    }
    return parseMidiFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), song, error);
}

} // namespace z808render
