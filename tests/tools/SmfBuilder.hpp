/*
 * Builds a MIDI file image in memory, ready to be written to disk. Each Track method appends a
 * delta time and an event to that track's bytes and returns the track, so calls chain in playing
 * order. file() then wraps a header and the tracks in length-prefixed chunks. An end-of-track
 * event is present only where the caller adds it with end().
 */
#pragma once
// Builds Standard MIDI File images byte by byte, for tests and the benchmark.
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

// Seven bits per byte, highest group first, with the top bit set on all but the last byte: 200
// becomes 0x81 0x48.
inline void vlq(std::vector<uint8_t>& out, uint32_t v)
{
    // Five groups of seven bits cover any 32-bit value.
    uint8_t groups[5];
    int n = 0;
    // The body runs once even for 0, which must still give one byte.
    do {
        groups[n++] = v & 0x7F;
        v >>= 7;
    } while (v != 0);
    while (n > 1)
        out.push_back(static_cast<uint8_t>(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

inline void be(std::vector<uint8_t>& out, uint32_t v, int bytes)
{
    // Highest byte first: 480 in two bytes is 0x01 0xE0.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Track {
    std::vector<uint8_t> bytes;

    // Raw bytes after a delta time: a channel message, a running-status remainder, …
    Track& at(uint32_t delta, std::initializer_list<uint8_t> event)
    {
        vlq(bytes, delta);
        bytes.insert(bytes.end(), event);
        return *this;
    }
    Track& tempo(uint32_t delta, uint32_t microsPerQuarter)
    {
        // Three bytes hold the tempo: 500000 becomes 0x07 0xA1 0x20.
        return at(delta, {0xFF, 0x51, 0x03, uint8_t(microsPerQuarter >> 16), uint8_t(microsPerQuarter >> 8),
                          uint8_t(microsPerQuarter)});
    }
    // Time signature: beats per bar, and the beat as a power of two (2 = quarter, 3 = eighth).
    Track& meter(uint32_t delta, uint8_t beats, uint8_t power)
    {
        return at(delta, {0xFF, 0x58, 0x04, beats, power, 24, 8});
    }
    Track& text(uint32_t delta, const std::string& s)
    {
        vlq(bytes, delta);
        bytes.push_back(0xFF);
        bytes.push_back(0x01);
        vlq(bytes, static_cast<uint32_t>(s.size()));
        bytes.insert(bytes.end(), s.begin(), s.end());
        return *this;
    }
    Track& end(uint32_t delta) { return at(delta, {0xFF, 0x2F, 0x00}); }
};

inline std::vector<uint8_t> chunk(const char* id, const std::vector<uint8_t>& body)
{
    std::vector<uint8_t> out(id, id + 4);
    // The length counts the body only, not the id or itself.
    be(out, static_cast<uint32_t>(body.size()), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline std::vector<uint8_t> file(uint16_t format, uint16_t division, const std::vector<Track>& tracks)
{
    std::vector<uint8_t> header;
    be(header, format, 2);
    be(header, static_cast<uint32_t>(tracks.size()), 2);
    be(header, division, 2);
    std::vector<uint8_t> out = chunk("MThd", header);
    for (const Track& t : tracks) {
        const std::vector<uint8_t> c = chunk("MTrk", t.bytes);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

inline bool write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing flushes buffered bytes, so its failure counts too.
    return std::fclose(f) == 0 && ok;
}

} // namespace smf
