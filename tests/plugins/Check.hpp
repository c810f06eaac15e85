#pragma once
// What the format loaders share: failure reporting, the expected identity and states,
// and a cheap look at the rendered sound.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Params.hpp"
#include "presets/FactoryBank.hpp"

namespace z808check {

inline int failures = 0;

inline void fail(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("FAIL: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    ++failures;
}

// Stops at once: later checks make no sense without what this one needed.
[[noreturn]] inline void fatal(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::fputs("FAIL: ", stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    va_end(args);
    std::exit(1);
}

inline int finish()
{
    if (failures == 0) {
        std::puts("PASS");
        return 0;
    }
    std::fprintf(stderr, "%d check(s) failed\n", failures);
    return 1;
}

constexpr double kRate = 48000.0;
constexpr unsigned kBlock = 256;
constexpr const char* kName = "ZUNDRA 808";
constexpr unsigned kVersion = 0x20100;
constexpr unsigned kStateCount = 9;
constexpr const char* kStateKeys[kStateCount] = {"skin",    "preset",   "octave",    "hostsync", "lowend",
                                                 "quality", "keytrack", "bendrange", "midilearn"};

// A new instance starts on the first factory program.
inline float startValue(unsigned index)
{
    return z808::kFactoryPresets[0].values[index];
}

// Values a session could hold that no default or factory program has: a host that
// drops or rounds any of them is caught.
inline float sessionValue(unsigned index)
{
    return 0.0137f + 0.0431f * static_cast<float>(index);
}
inline const char* sessionState(unsigned index)
{
    static const char* const values[kStateCount] = {"ember", "MY BASS 7", "2", "0", "full",
                                                    "high",  "1",         "12", "74:cutoff"};
    return values[index];
}

// DPF saves a VST3 or CLAP state as NUL-separated fields, each state key followed by
// its value. The states are the editor's to set and neither format has a host call for
// them, so a session's values are written into a saved state as a project file holds it.
inline std::string withStates(const std::string& saved,
                              const std::vector<std::pair<std::string, std::string>>& states)
{
    std::vector<std::string> fields;
    size_t at = 0;
    while (at <= saved.size()) {
        const size_t end = saved.find('\0', at);
        fields.push_back(saved.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    for (const auto& state : states) {
        bool found = false;
        for (size_t i = 0; i + 1 < fields.size() && !found; ++i)
            if (fields[i] == state.first) {
                fields[i + 1] = state.second;
                found = true;
            }
        if (!found)
            fail("the saved state has no \"%s\" entry", state.first.c_str());
    }
    std::string out;
    for (size_t i = 0; i < fields.size(); ++i)
        out += (i > 0 ? std::string(1, '\0') : std::string()) + fields[i];
    return out;
}

inline std::string withSessionStates(const std::string& saved)
{
    std::vector<std::pair<std::string, std::string>> states;
    for (unsigned k = 0; k < kStateCount; ++k)
        states.emplace_back(kStateKeys[k], sessionState(k));
    return withStates(saved, states);
}

// "key = value" of one state in a saved state, for messages.
inline std::string stateEntry(const std::string& saved, const char* key)
{
    const std::string begin = std::string(key) + '\0';
    const size_t at = saved.find(begin);
    if (at == std::string::npos)
        return "absent";
    const size_t end = saved.find('\0', at + begin.size());
    return "\"" + saved.substr(at + begin.size(), end - at - begin.size()) + "\"";
}

// The parameter values a saved state holds, by symbol, as the plugin held them.
inline std::vector<std::pair<std::string, double>> savedParameters(const std::string& saved)
{
    std::vector<std::pair<std::string, double>> out;
    const std::string begin = std::string("__dpf_parameters_begin__") + '\0';
    size_t at = saved.find(begin);
    if (at == std::string::npos)
        return out;
    at += begin.size();
    while (at < saved.size()) {
        const size_t keyEnd = saved.find('\0', at);
        if (keyEnd == std::string::npos)
            break;
        const std::string key = saved.substr(at, keyEnd - at);
        if (key == "__dpf_parameters_end__")
            break;
        const size_t valueEnd = saved.find('\0', keyEnd + 1);
        if (valueEnd == std::string::npos)
            break;
        out.emplace_back(key, std::atof(saved.substr(keyEnd + 1, valueEnd - keyEnd - 1).c_str()));
        at = valueEnd + 1;
    }
    return out;
}

// Compares every parameter value of a saved state with the expected ones, in table order.
inline void checkSavedValues(const char* what, const std::string& saved, const float* expected)
{
    const auto values = savedParameters(saved);
    if (values.size() != z808::kParamCount) {
        fail("%s: the saved state holds %zu parameters, expected %u", what, values.size(), z808::kParamCount);
        return;
    }
    for (unsigned i = 0; i < z808::kParamCount; ++i) {
        if (values[i].first != z808::kParams[i].symbol)
            fail("%s: saved parameter %u is \"%s\", expected \"%s\"", what, i, values[i].first.c_str(),
                 z808::kParams[i].symbol);
        else if (static_cast<float>(values[i].second) != expected[i])
            fail("%s: %s is %.9g, expected %.9g", what, z808::kParams[i].symbol, values[i].second,
                 static_cast<double>(expected[i]));
    }
}

// A host may hand the state over, and take it back, in pieces of any size. `Instance`
// is a format host's plugin instance, made from `args`, with load(data, piece) and
// save(piece).
template <class Instance, class... Args>
void checkStateInPieces(const char* format, const std::string& saved, Args&&... args)
{
    std::vector<size_t> lost;
    for (size_t piece = 1; piece <= saved.size(); ++piece) {
        Instance b(args...);
        b.load(saved, piece);
        if (b.save(piece) != saved)
            lost.push_back(piece);
    }
    if (lost.empty()) {
        std::printf("%s: the %zu-byte state survives every piece size from 1 to %zu\n", format, saved.size(),
                    saved.size());
        return;
    }
    std::string sizes;
    for (size_t i = 0; i < lost.size() && i < 12; ++i)
        sizes += (i > 0 ? ", " : "") + std::to_string(lost[i]);
    fail("%s: the state handed over in pieces came back different for %zu of %zu piece sizes (%s%s)", format,
         lost.size(), saved.size(), sizes.c_str(), lost.size() > 12 ? ", ..." : "");
}

// A state value holding a byte the saved format uses as a marker (0xFF, 0xFE; neither
// occurs in UTF-8 text) must not make the next saved state unloadable: the parameters
// and the other states come back. Such a value is refused on load, so what the instance
// holds after the load is what it saves: every state is still there, as it was.
template <class Instance, class... Args>
void checkMarkerBytesInStates(const char* format, const std::string& saved, Args&&... args)
{
    for (unsigned k = 0; k < kStateCount; ++k) {
        std::string after;
        {
            Instance b(args...);
            b.load(withStates(saved, {{kStateKeys[k], std::string(sessionState(k)) + "\xfe"}}));
            after = b.save();
        }
        const std::string entry = stateEntry(after, kStateKeys[k]);
        Instance c(args...);
        c.load(after);
        const std::string reloaded = stateEntry(c.save(), kStateKeys[k]);
        if (entry == "absent" || entry.find('\xfe') != std::string::npos || reloaded != entry)
            fail("%s: a \"%s\" state ending in 0xFE: the instance saved %s, and the session reopened holds %s",
                 format, kStateKeys[k], entry.c_str(), reloaded.c_str());
    }
    const auto values = savedParameters(saved);
    for (const char* value : {"x\xffy", "\xff", "\xfe", "x\xfe"}) {
        std::string again;
        {
            Instance b(args...);
            b.load(withStates(saved, {{"skin", value}}));
            again = b.save();
        }
        Instance c(args...);
        c.load(again);
        const std::string restored = c.save();
        if (savedParameters(restored) != values)
            fail("%s: after a \"skin\" state of %zu byte(s) with a marker byte, the saved state lost its parameters",
                 format, std::strlen(value));
        for (unsigned k = 1; k < 3; ++k)
            if (stateEntry(restored, kStateKeys[k]) != stateEntry(saved, kStateKeys[k]))
                fail("%s: after a \"skin\" state with a marker byte, state \"%s\" came back as %s", format,
                     kStateKeys[k], stateEntry(restored, kStateKeys[k]).c_str());
    }
}

struct Stereo {
    std::vector<float> left, right;
};

// The samples as little-endian 32-bit floats, left and right interleaved, for a
// comparison with another build's render of the same notes.
inline void writeRender(const char* path, const Stereo& s)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr)
        return fail("cannot write %s", path);
    for (size_t i = 0; i < s.left.size(); ++i) {
        const float frame[2] = {s.left[i], s.right[i]};
        std::fwrite(frame, sizeof(float), 2, f);
    }
    if (std::fclose(f) != 0)
        fail("cannot write %s", path);
}

inline double rms(const std::vector<float>& x, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Strongest component between 20 and 200 Hz: a Hann-windowed scan on a 0.25 Hz grid
// over a decimated copy, enough to tell 55 Hz from its neighbours.
inline double strongestFrequency(const std::vector<float>& x, size_t from, size_t to, double rate)
{
    const size_t factor = 16;
    std::vector<double> d;
    for (size_t i = from; i + factor <= to; i += factor) {
        double s = 0.0;
        for (size_t k = 0; k < factor; ++k)
            s += x[i + k];
        d.push_back(s / factor);
    }
    const double r = rate / factor;
    const size_t n = d.size();
    for (size_t i = 0; i < n; ++i)
        d[i] *= 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
    double best = 0.0, bestMag = -1.0;
    for (double f = 20.0; f <= 200.0; f += 0.25) {
        double re = 0.0, im = 0.0;
        const double w = 2.0 * M_PI * f / r;
        for (size_t i = 0; i < n; ++i) {
            re += d[i] * std::cos(w * static_cast<double>(i));
            im -= d[i] * std::sin(w * static_cast<double>(i));
        }
        const double mag = re * re + im * im;
        if (mag > bestMag) {
            bestMag = mag;
            best = f;
        }
    }
    return best;
}

// A held note 36 must come out of both outputs at the tune's pitch (55 Hz for the
// default program) after the sweep has settled.
inline void checkNote(const char* what, const Stereo& s, size_t noteAt, double expectedHz)
{
    const size_t from = noteAt + static_cast<size_t>(0.3 * kRate);
    const size_t to = s.left.size();
    double before = 0.0;
    for (size_t i = 0; i < noteAt; ++i)
        before = std::fmax(before, std::fmax(std::fabs(s.left[i]), std::fabs(s.right[i])));
    if (before > 1e-6)
        fail("%s: output before the note is not silent (peak %g)", what, before);
    const std::vector<float>* channels[2] = {&s.left, &s.right};
    for (int c = 0; c < 2; ++c) {
        const double level = rms(*channels[c], from, to);
        const double hz = strongestFrequency(*channels[c], from, to, kRate);
        std::printf("%s: output %d rms %.3f, strongest %.2f Hz (expected %.2f)\n", what, c + 1, level,
                    hz, expectedHz);
        if (!(level > 0.05))
            fail("%s: output %d is nearly silent (rms %g)", what, c + 1, level);
        if (std::fabs(hz / expectedHz - 1.0) > 0.01)
            fail("%s: output %d plays %.2f Hz, expected %.2f", what, c + 1, hz, expectedHz);
    }
}

inline void checkSameAudio(const char* what, const Stereo& a, const Stereo& b)
{
    if (a.left.size() != b.left.size() || a.right.size() != b.right.size()) {
        fail("%s: renders of different lengths", what);
        return;
    }
    double worst = 0.0;
    for (size_t i = 0; i < a.left.size(); ++i)
        worst = std::fmax(worst, std::fmax(std::fabs(a.left[i] - b.left[i]),
                                           std::fabs(a.right[i] - b.right[i])));
    std::printf("%s: largest difference %g over %zu frames\n", what, worst, a.left.size());
    if (worst > 0.0)
        fail("%s: the restored instance sounds different (largest difference %g)", what, worst);
    if (!(rms(a.left, 0, a.left.size()) > 0.01))
        fail("%s: the compared renders are silent", what);
}

} // namespace z808check
