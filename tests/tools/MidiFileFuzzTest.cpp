// The MIDI file reader under random and mutated input, built with the address and
// undefined-behaviour sanitizers: it must never read out of bounds, and whatever it
// accepts must be sound. A fixed seed keeps runs repeatable; the count keeps it short.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/SmfBuilder.hpp"
#include "tools/render/MidiFile.hpp"

namespace {

std::mt19937 rng(0x808);

uint32_t below(uint32_t n)
{
    return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng);
}

std::vector<uint8_t> seedType1()
{
    smf::Track conductor;
    conductor.tempo(0, 600000).text(0, "seed").tempo(480, 300000).end(0);
    smf::Track notes;
    notes.at(0, {0x90, 36, 100})
        .at(0, {43, 90})
        .at(120, {0xE0, 0x10, 0x50})
        .at(120, {0xF0, 0x03, 0x7E, 0x01, 0xF7})
        .at(240, {0x80, 36, 0})
        .at(0, {0xC0, 4})
        .at(0, {5})
        .at(480, {0xB0, 7, 100})
        .end(0);
    return smf::file(1, 480, {conductor, notes});
}

std::vector<uint8_t> seedType0()
{
    smf::Track t;
    t.at(0, {0x99, 36, 127}).at(0x0FFFFFFF, {0x89, 36, 0}).at(1, {0xD0, 3}).end(1);
    return smf::file(0, 0xE250, {t});  // time code, 30 fps
}

// A header and tracks of random events, nearly all well formed, so most inputs get
// deep into the reader; one random byte in fifty events breaks one here and there.
std::vector<uint8_t> structured()
{
    std::vector<smf::Track> tracks(1 + below(4));
    for (smf::Track& t : tracks) {
        const uint32_t n = below(40);
        uint8_t running = 0;
        for (uint32_t i = 0; i < n; ++i) {
            smf::vlq(t.bytes, below(8) == 0 ? below(0x10000000) : below(200));
            const uint32_t kind = below(50);
            if (kind < 30) {
                const bool keep = running != 0 && below(2) == 0;
                if (!keep) {
                    running = static_cast<uint8_t>(0x80 + below(0x70));
                    t.bytes.push_back(running);
                }
                const bool twoByte = (running & 0xF0) == 0xC0 || (running & 0xF0) == 0xD0;
                for (int k = twoByte ? 1 : 2; k > 0; --k)
                    t.bytes.push_back(static_cast<uint8_t>(below(0x80)));
            } else if (kind < 40) {
                t.bytes.push_back(0xFF);
                const bool tempo = below(2) == 0;
                t.bytes.push_back(static_cast<uint8_t>(tempo ? 0x51 : below(0x80)));
                const uint32_t len = tempo && below(16) != 0 ? 3 : below(6);
                smf::vlq(t.bytes, len);
                for (uint32_t k = 0; k < len; ++k)
                    t.bytes.push_back(static_cast<uint8_t>(below(256)));
            } else if (kind < 49) {
                t.bytes.push_back(below(2) ? 0xF0 : 0xF7);
                const uint32_t len = below(8);
                smf::vlq(t.bytes, len);
                for (uint32_t k = 0; k < len; ++k)
                    t.bytes.push_back(static_cast<uint8_t>(below(256)));
            } else {
                t.bytes.push_back(static_cast<uint8_t>(below(256)));
            }
        }
        if (below(4) != 0)
            t.end(below(100));
    }
    const uint16_t division = below(8) == 0 ? static_cast<uint16_t>(below(0x10000)) : static_cast<uint16_t>(1 + below(960));
    return smf::file(static_cast<uint16_t>(below(8) == 0 ? below(4) : below(2)), division, tracks);
}

// Mostly in-place edits, which keep chunk lengths true and so reach the events; now and
// then an insertion, a deletion or a cut.
void mutate(std::vector<uint8_t>& b)
{
    const uint32_t edits = 1 + below(4);
    for (uint32_t e = 0; e < edits; ++e) {
        const uint32_t kind = below(10);
        if (b.empty() && kind < 9)
            continue;
        const uint32_t at = b.empty() ? 0 : below(static_cast<uint32_t>(b.size()));
        if (kind < 4)
            b[at] ^= static_cast<uint8_t>(1u << below(8));
        else if (kind < 7)
            b[at] = static_cast<uint8_t>(below(256));
        else if (kind == 7)
            b.insert(b.begin() + at, static_cast<uint8_t>(below(256)));
        else if (kind == 8)
            b.erase(b.begin() + at);
        else
            b.resize(below(static_cast<uint32_t>(b.size()) + 1));
    }
}

// What an accepted song must satisfy whatever the input was.
bool sound(const z808render::MidiSong& s, std::string& why)
{
    double last = 0.0;
    for (const auto& m : s.messages) {
        if (!std::isfinite(m.seconds) || m.seconds < last) {
            why = "time out of order";
            return false;
        }
        last = m.seconds;
        const bool twoByte = (m.data[0] & 0xF0) == 0xC0 || (m.data[0] & 0xF0) == 0xD0;
        if (m.data[0] < 0x80 || m.data[0] > 0xEF || m.size != (twoByte ? 2 : 3) || m.data[1] > 0x7F ||
            m.data[2] > 0x7F) {
            why = "not a channel message";
            return false;
        }
    }
    if (!std::isfinite(s.lengthSeconds) || s.lengthSeconds < last) {
        why = "length before the last message";
        return false;
    }
    if (s.format < 0 || s.format > 1 || s.trackCount < 1) {
        why = "format or track count";
        return false;
    }
    return true;
}

} // namespace

int main()
{
    const std::vector<std::vector<uint8_t>> seeds = {seedType1(), seedType0()};
    int accepted = 0;
    int acceptedByKind[4] = {0, 0, 0, 0};
    constexpr int kRounds = 40000;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> input;
        switch (round % 4) {
        case 0: input = seeds[below(static_cast<uint32_t>(seeds.size()))]; mutate(input); break;
        case 1: input = structured(); break;
        case 2: input = structured(); mutate(input); break;
        default: {
            // Noise after a valid header start, so the parser gets past the first check.
            input = {'M', 'T', 'h', 'd'};
            const uint32_t n = below(96);
            for (uint32_t i = 0; i < n; ++i)
                input.push_back(static_cast<uint8_t>(below(256)));
        }
        }
        // An exact-size heap copy, so reading one byte past the end is caught.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[input.size() + (input.empty() ? 1 : 0)]);
        std::copy(input.begin(), input.end(), exact.get());
        z808render::MidiSong song;
        std::string error, why;
        const bool ok = z808render::parseMidiFile(exact.get(), input.size(), song, error);
        if (ok && !sound(song, why)) {
            std::fprintf(stderr, "round %d: accepted an unsound song: %s\n", round, why.c_str());
            return 1;
        }
        if (!ok && error.empty()) {
            std::fprintf(stderr, "round %d: refused without a reason\n", round);
            return 1;
        }
        accepted += ok;
        acceptedByKind[round % 4] += ok;
    }
    // Both outcomes must have been exercised, or the inputs are not reaching the parser.
    if (accepted == 0 || accepted == kRounds) {
        std::fprintf(stderr, "accepted %d of %d: the inputs do not exercise both outcomes\n", accepted, kRounds);
        return 1;
    }
    std::printf("%d inputs, %d accepted (mutated seeds %d, built %d, built and mutated %d, noise %d)\n", kRounds,
                accepted, acceptedByKind[0], acceptedByKind[1], acceptedByKind[2], acceptedByKind[3]);
    return 0;
}
