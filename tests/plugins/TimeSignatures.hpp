#pragma once
// The time signatures a host may send, and what the synced pump and LFO must make of
// them. Shared by the hosts of the formats that count their song position in quarter
// notes (VST3, CLAP).
#include <cstdint>
#include <functional>
#include <limits>

#include "Check.hpp"

namespace z808check {

struct Signature {
    int64_t num, denom;
    bool real;  // a signature a musician can set: its beats carry the pump
};

// Negative and huge values reach a format as its own integer type holds them.
inline const Signature kSignatures[] = {
    {0, 0, false},       {0, 4, false},       {4, 0, false},          {1, 8, true},
    {3, 16, true},       {5, 8, true},        {7, 8, true},           {12, 8, true},
    {13, 16, true},      {99, 1, true},       {4, 4, true},           {-3, 4, false},
    {4, -8, false},      {65535, 4, false},   {4, 65535, false},      {65535, 65535, false},
    {std::numeric_limits<int32_t>::max(), 4, false}, {std::numeric_limits<int32_t>::min(), 8, false},
};

// A rolling transport as a host reports it at the start of each block: the song
// position in quarter notes, the tempo in quarters per minute, the current bar's start
// (quarters) and 0-based number as a host that counts this signature from the start
// has them.
struct HostTransport {
    bool present = false;
    int64_t num = 4, denom = 4;
    double tempo = 120.0;
    double quarters = 0.0;
    double barStart = 0.0;
    int64_t barNumber = 0;
};

// A pumped patch with its LFO on the filter: both follow the host's beats.
inline std::vector<double> pumpedValues()
{
    std::vector<double> v;
    for (unsigned i = 0; i < z808::kParamCount; ++i)
        v.push_back(startValue(i));
    v[z808::kDecay] = 1.0;
    v[z808::kSideDepth] = 0.9;
    v[z808::kLfoAmt] = 0.8;
    v[z808::kResonance] = 0.5;
    return v;
}

// Note 36 struck every half second, at these frames in every render.
constexpr size_t kNoteEvery = 24000;
constexpr size_t kSignatureFrames = 120000;  // 2.5 s: bar lines of every real signature but 99/1

// Where in the block of `n` frames from `at` a note is struck (`n` if none).
inline size_t noteInBlock(size_t at, size_t n)
{
    const size_t next = (at + kNoteEvery - 1) / kNoteEvery * kNoteEvery;
    return next < at + n ? next - at : n;
}

// `render(transportAt)` renders kSignatureFrames frames of the pumped patch, asking
// `transportAt(frame)` for each block's transport.
using TransportAt = std::function<HostTransport(size_t frame)>;
using SignatureRender = std::function<Stereo(const TransportAt&)>;

inline TransportAt rolling(int64_t num, int64_t denom, double tempo, double start)
{
    return [=](size_t frame) {
        HostTransport t;
        t.present = true;
        t.num = num;
        t.denom = denom;
        t.tempo = tempo;
        t.quarters = start + static_cast<double>(frame) / kRate * tempo / 60.0;
        if (num > 0 && denom > 0) {
            const double bar = static_cast<double>(num) * 4.0 / static_cast<double>(denom);
            t.barNumber = static_cast<int64_t>(std::floor(t.quarters / bar));
            t.barStart = static_cast<double>(t.barNumber) * bar;
        }
        return t;
    };
}

inline double largestDifference(const Stereo& a, const Stereo& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.left.size() && i < b.left.size(); ++i)
        worst = std::fmax(worst, std::fmax(std::fabs(a.left[i] - b.left[i]), std::fabs(a.right[i] - b.right[i])));
    return worst;
}

inline bool allFinite(const Stereo& s)
{
    for (size_t i = 0; i < s.left.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i]))
            return false;
    return true;
}

// Every signature of the table: no crash and no NaN; a real one puts the pump and the
// LFO on its own beats across its bar lines, exactly as 4/4 at the same beat tempo
// does (7/8 at 117 quarters a minute sounds as 4/4 at 234); any other leaves the free
// clock running, as with no transport at all.
inline void checkTimeSignatures(const char* format, const SignatureRender& render)
{
    // A tempo that puts no beat on a sample, so rounding never moves a duck by a step.
    const double tempo = 117.0, start = 1.75;
    const Stereo free = render([](size_t) { return HostTransport{}; });
    if (!(rms(free.left, 0, free.left.size()) > 0.01))
        return fail("%s: the pumped patch renders silence", format);
    for (const Signature& s : kSignatures) {
        const Stereo out = render(rolling(s.num, s.denom, tempo, start));
        if (!allFinite(out)) {
            fail("%s: %lld/%lld renders NaN or infinity", format, static_cast<long long>(s.num),
                 static_cast<long long>(s.denom));
            continue;
        }
        if (!s.real) {
            const double d = largestDifference(out, free);
            std::printf("%s %lld/%lld: no bar information, free clock (difference %g)\n", format,
                        static_cast<long long>(s.num), static_cast<long long>(s.denom), d);
            if (d != 0.0)
                fail("%s: %lld/%lld does not leave the free clock running (difference %g)", format,
                     static_cast<long long>(s.num), static_cast<long long>(s.denom), d);
            continue;
        }
        const double scale = static_cast<double>(s.denom) / 4.0;
        const Stereo reference = render(rolling(4, 4, tempo * scale, start * scale));
        const double d = largestDifference(out, reference);
        const double fromFree = largestDifference(out, free);
        std::printf("%s %lld/%lld: difference %g from 4/4 at %g BPM, %g from the free clock\n", format,
                    static_cast<long long>(s.num), static_cast<long long>(s.denom), d, tempo * scale, fromFree);
        if (d > 1e-4)
            fail("%s: in %lld/%lld the pump and the LFO leave the host's beats (difference %g from 4/4 at %g BPM)",
                 format, static_cast<long long>(s.num), static_cast<long long>(s.denom), d, tempo * scale);
        if (!(fromFree > 1e-3))
            fail("%s: in %lld/%lld the pump does not follow the host", format, static_cast<long long>(s.num),
                 static_cast<long long>(s.denom));
    }
}

} // namespace z808check
