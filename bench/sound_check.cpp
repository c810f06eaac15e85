// The sound's figures, each as a table measured on the plugin as a host drives it:
//
//   sound_check rates        envelope and brightness at every sample rate against 48 kHz
//   sound_check clicks       high-frequency transient of a 0.2 -> 0.8 step of each parameter
//   sound_check peaks        sample peak, true peak and DC of every factory program
//   sound_check peaks-full   the same with the low end `full`
//   sound_check lowend       every factory program's peak and low end with `full`
//   sound_check aliasing     inharmonic energy of the drive stages at 1, standard and high
//   sound_check quality      every factory program at high against standard
//   sound_check dctrace P N [guarded]   the offset of program P, note N, each channel, second by second
//   sound_check keytrack     cents off concert pitch of notes 24 to 60 on every program, KEY on
//
// Each prints its table and a last line with the worst figure against its goal; the exit
// status is 1 when a goal is missed.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/Pitch.hpp"
#include "bench/Fft.hpp"
#include "engine/Params.hpp"
#include "plugin/Plugin808.hpp"
#include "presets/FactoryBank.hpp"
#include "support/Host.hpp"
#include "support/Patches.hpp"

using namespace z808test;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Takes an amplitude ratio, not a power. The floor of 1e-12 turns silence into -240 dB instead of
// minus infinity, so differences of two levels stay finite: dB(1.0) is 0, dB(0.5) about -6.02,
// dB(0.0) -240. Power figures elsewhere use 10 * log10 with floors of their own.
double dB(double x)
{
    return 20.0 * std::log10(std::max(x, 1e-12));
}

// What one render plays.
struct Take {
    double rate = 48000.0;
    // Also the grain of a parameter step: render() compares `at` with the start of a block, so an
    // `at` that is not a multiple of `block` is never applied.
    uint32_t block = 256;
    double seconds = 1.0;
    // A program of 0 or more wins over `patch`, which is then ignored.
    int program = -1;  // -1: `patch`
    Patch patch = defaults();
    uint8_t note = 36;
    uint8_t velocity = 127;
    // Key and value pairs handed to setState before the program or patch is loaded.
    std::vector<std::pair<const char*, const char*>> states;
    // A parameter set to `to` at frame `at` (a block boundary); param -1: none.
    int param = -1;
    float to = 0.0f;
    // With 0 the value is set after the program has loaded and before the note starts, which is
    // how keyTrack() overrides a preset's Decay.
    uint32_t at = 0;
    // Passed to guardOutput; peaks() renders the same take with and without it to see what the
    // guard changes.
    bool guarded = true;
};

// Both channels have the same number of frames; differenceDb() and clicks() index them with one
// counter.
struct Stereo {
    std::vector<float> left, right;
};

// Renders one take on a Host of its own, so that nothing rings over from an earlier render and two
// takes differ by their fields alone. The order is states, then program or patch, then settle and
// guard, then the blocks; the note starts at frame 0 and gets no note-off, so it is held to the
// end of the render.
Stereo render(const Take& t)
{
    Host h(t.rate, t.block);
    for (const auto& s : t.states)
        h.plugin().setState(s.first, s.second);
    if (t.program >= 0) {
        h.plugin().loadProgram(static_cast<uint32_t>(t.program));
    } else {
        for (uint32_t i = 0; i < z808::kParamCount; ++i)
            h.plugin().setParameterValue(i, t.patch[i]);
    }
    // These two calls follow the load and precede the first block, so that they act on the sound
    // about to be measured. A step at `at` comes later and is therefore not settled, which is what
    // clicks() needs.
    h.engine().core().settle();
    h.engine().core().guardOutput(t.guarded);
    const uint32_t frames = static_cast<uint32_t>(t.seconds * t.rate);
    Stereo out;
    // Sized before the loop because run() writes straight into these buffers through the pointers
    // in `outs`; a resize during the loop could leave them dangling.
    out.left.resize(frames);
    out.right.resize(frames);
    for (uint32_t at = 0; at < frames; at += t.block) {
        // The last block may be short. One second at 22050 Hz is 86 blocks of 256 frames (22016)
        // and a final one of 34.
        const uint32_t n = std::min(t.block, frames - at);
        // The change is made between two calls of run(), so the block that starts at `at` is the
        // first that can hear it.
        if (t.param >= 0 && at == t.at)
            h.plugin().setParameterValue(static_cast<uint32_t>(t.param), t.to);
        std::vector<MidiEvent> events;
        if (at == 0)
            events.push_back(noteOn(0, t.note, t.velocity));
        float* outs[2] = {out.left.data() + at, out.right.data() + at};
        h.plugin().run(nullptr, outs, n, events.data(), static_cast<uint32_t>(events.size()));
    }
    return out;
}

// RMS of each 10 ms window.
std::vector<double> envelope(const std::vector<float>& x, double rate)
{
    // Truncated to whole frames: 480 at 48 kHz, 441 at 44.1 kHz, but 220 instead of 220.5 at 22.05
    // kHz. At that rate the windows slide slowly ahead of the reference's, by about 2 ms after 99
    // of them.
    const size_t w = static_cast<size_t>(0.01 * rate);
    std::vector<double> e;
    // A remainder shorter than a window is dropped, so the RMS values are all taken over the same
    // number of frames; input shorter than one window gives an empty envelope.
    for (size_t at = 0; at + w <= x.size(); at += w) {
        double s = 0.0;
        for (size_t i = at; i < at + w; ++i)
            s += static_cast<double>(x[i]) * x[i];
        e.push_back(std::sqrt(s / static_cast<double>(w)));
    }
    return e;
}

// Largest difference in dB between two envelopes, over the windows where the first is
// above -60 dBFS.
double envelopeDistance(const std::vector<double>& a, const std::vector<double>& b)
{
    // The two arguments are not interchangeable: `a` is the reference and alone decides which
    // windows count. A window where `b` is silent but `a` is not counts in full, through the floor
    // in dB(). Windows past the end of the shorter envelope are ignored.
    double worst = 0.0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] > 1e-3)
            worst = std::max(worst, std::fabs(dB(b[i]) - dB(a[i])));
    return worst;
}

// Power spectrum of x[begin, begin + m) with a Hann window, zero-padded to n (a power of
// two, m <= n; m = 0: n).
std::vector<double> powerSpectrum(const std::vector<float>& x, size_t begin, size_t n, size_t m = 0)
{
    return z808bench::windowedPowerSpectrum(x, begin, m == 0 ? n : m, n, z808bench::hann);
}

// Spectral centroid in Hz of `seconds` of x from `start` seconds on.
double centroid(const std::vector<float>& x, double start, double seconds, double rate)
{
    const size_t m = static_cast<size_t>(seconds * rate);
    // The smallest power of two that holds the stretch, so the bins stay about equally wide
    // whatever the rate: 0.34 s is 16320 frames in an FFT of 16384 at 48 kHz and 65280 in 65536 at
    // 192 kHz, both 2.93 Hz a bin.
    size_t n = 1;
    while (n < m)
        n *= 2;
    const std::vector<double> p = powerSpectrum(x, static_cast<size_t>(start * rate), n, m);
    double sum = 0.0, weighted = 0.0;
    // Starts at bin 1 so that an offset does not pull the centroid down.
    for (size_t k = 1; k < p.size(); ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        // The higher rates carry bins above 20 kHz that 48 kHz largely lacks; stopping here
        // compares the same band. At 22.05 kHz the spectrum ends earlier, at 11.025 kHz.
        if (f > 20000.0)
            break;
        sum += p[k];
        weighted += p[k] * f;
    }
    // The mean frequency weighted by power. A silent stretch gives 0 instead of dividing by zero.
    return sum > 0.0 ? weighted / sum : 0.0;
}

// ---------------------------------------------------------------------------------------

const double kRates[] = {22050.0, 44100.0, 88200.0, 96000.0, 176400.0, 192000.0};

// Compares renders at the other rates with one at 48 kHz, first for the resting patch over seven
// notes, then for the factory programs. The exit status rests on the envelopes above 48 kHz; the
// 44.1 kHz figures are summed up apart, and 22.05 kHz appears in the tables without entering a
// worst figure.
int rates()
{
    // Effects at rest: what is left is voice, drive-free saturation, filter and DC blocker.
    Patch rest = defaults();
    for (int p : {z808::kDrive, z808::kDistortion, z808::kCrush, z808::kFold, z808::kFuzz, z808::kPunch,
                  z808::kWidth, z808::kBoost})
        rest[static_cast<size_t>(p)] = 0.0f;

    std::printf("Envelope (RMS in 10 ms windows) against 48 kHz, effects at rest: largest difference in dB\n");
    std::printf("%-6s", "note");
    for (double r : kRates)
        std::printf(" %9.1f", r / 1000.0);
    std::printf("\n");
    double worstRest = 0.0, rest44 = 0.0;
    for (uint8_t note = 24; note <= 48; note += 4) {
        Take t;
        t.patch = rest;
        t.note = note;
        const std::vector<double> ref = envelope(render(t).left, 48000.0);
        std::printf("%-6d", note);
        for (double r : kRates) {
            t.rate = r;
            const double d = envelopeDistance(ref, envelope(render(t).left, r));
            std::printf(" %9.3f", d);
            if (r > 48000.0)
                worstRest = std::max(worstRest, d);
            else if (r == 44100.0)
                rest44 = std::max(rest44, d);
        }
        std::printf("\n");
        t.rate = 48000.0;
    }

    std::printf("\nFactory programs at note 36: envelope difference in dB / centroid difference in %%\n");
    std::printf("%-26s", "program");
    for (double r : kRates)
        std::printf(" %13.1f", r / 1000.0);
    std::printf("\n");
    double worstProgram = 0.0, worstCentroid = 0.0, program44 = 0.0;
    for (int p = 0; p < z808::kFactoryPresetCount; ++p) {
        Take t;
        t.program = p;
        const std::vector<float> refL = render(t).left;
        const std::vector<double> ref = envelope(refL, 48000.0);
        // Measured from 0.1 s to 0.44 s, past the attack, and on the left channel like the
        // envelopes.
        const double refC = centroid(refL, 0.1, 0.34, 48000.0);
        std::printf("%-26s", z808::kFactoryPresets[p].name);
        for (double r : kRates) {
            t.rate = r;
            const std::vector<float> x = render(t).left;
            const double d = envelopeDistance(ref, envelope(x, r));
            // Relative to the reference, in percent: a centroid of 103 Hz against 100 Hz prints as
            // +3.0.
            const double c = 100.0 * (centroid(x, 0.1, 0.34, r) / refC - 1.0);
            std::printf("  %5.2f/%+5.1f", d, c);
            if (r > 48000.0) {
                worstProgram = std::max(worstProgram, d);
                worstCentroid = std::max(worstCentroid, std::fabs(c));
            } else if (r == 44100.0) {
                program44 = std::max(program44, d);
            }
        }
        std::printf("\n");
    }
    std::printf("\n44.1 kHz keeps its own arithmetic (a low cut near 70 Hz): effects at rest %.3f dB, factory "
                "programs %.3f dB\n",
                rest44, program44);
    std::printf("worst, 88.2 to 192 kHz: effects at rest %.3f dB (goal 0.3), factory programs %.3f dB (goal 1), "
                "centroid %.1f%%\n",
                worstRest, worstProgram, worstCentroid);
    // The centroid is printed for information and has no goal, so it cannot fail the run.
    return worstRest <= 0.3 && worstProgram <= 1.0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------

// Fourth-order Butterworth high-pass (two biquads) at fc.
std::vector<double> highPass(const std::vector<float>& x, double fc, double rate)
{
    // The two sections run in series over `y` in place: the second filters what the first left
    // there. Their Q values multiply to 0.7071, which puts the combined response 3 dB down at fc.
    std::vector<double> y(x.begin(), x.end());
    for (double q : {0.54119610, 1.3065630}) {
        // Bilinear-transform biquad; fc has to lie below half the rate. The coefficients are
        // divided by a0 here so that the loop below needs no division.
        const double w = 2.0 * kPi * fc / rate, alpha = std::sin(w) / (2.0 * q), c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double b0 = (1.0 + c) / 2.0 / a0, b1 = -(1.0 + c) / a0, b2 = b0;
        const double a1 = -2.0 * c / a0, a2 = (1.0 - alpha) / a0;
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (double& v : y) {
            const double o = b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            // The order matters: the older values move back before the newer ones replace them,
            // and x1 takes the input before `v` is overwritten with the output.
            x2 = x1, x1 = v, y2 = y1, y1 = o;
            v = o;
        }
    }
    return y;
}

// `end` must be greater than `begin` and within x; an empty range would divide zero by zero.
double meanSquare(const std::vector<double>& x, size_t begin, size_t end)
{
    double s = 0.0;
    for (size_t i = begin; i < end; ++i)
        s += x[i] * x[i];
    return s / static_cast<double>(end - begin);
}

// Separates a click from an ordinary change of sound by rendering the note three times for a
// parameter: stepping from 0.2 to 0.8, held at 0.2 and held at 0.8. High-frequency energy around
// the step that neither held render has is counted as the click. This is done for two tones, and
// the worst result of both tables decides the exit status.
int clicks()
{
    const double rate = 48000.0;
    const uint32_t block = 256;
    // A whole number of blocks, as render() needs to apply the step: frame 24064, or 0.501 s.
    const uint32_t at = 94 * block;  // about 0.5 s into the note
    // 240 frames on either side of the step. The 0.7 s renders have 33600 frames, so the window's
    // end at 24304 lies well inside.
    const size_t half = static_cast<size_t>(0.005 * rate);
    std::printf("A held note 36; one parameter steps 0.2 -> 0.8 at a block boundary, the others at the table's\n"
                "defaults. High-frequency energy (above 5 kHz) in the 10 ms around the step, in dBFS: of the\n"
                "render with the step, of the renders held at 0.2 and at 0.8, of the difference between the\n"
                "render with the step and the one held at 0.2 (a change of sound shows there as well as a\n"
                "click), and the transient the step adds beyond the larger of the two held renders.\n");
    // Shared by both tables, since the lambda captures it by reference. It starts above the -240
    // dB that stands for no added energy, so a parameter without a transient does not become the
    // worst.
    double worst = -200.0;
    std::string worstName;
    auto table = [&](const char* title, const std::function<void(Patch&)>& tone) {
        std::printf("\n%s\n%-12s %9s %9s %9s %9s %9s\n", title, "parameter", "step", "at 0.2", "at 0.8", "step-0.2",
                    "added");
        for (uint32_t p = 0; p < z808::kParamCount; ++p) {
            auto take = [&](float from, int param, float to) {
                Take t;
                t.seconds = 0.7;
                t.note = 36;
                t.velocity = 100;
                // The tone goes first and the tested parameter second, so that the test value wins
                // where both set the same one: in the bright table the Cutoff row starts from 0.2,
                // not 1.
                tone(t.patch);
                t.patch[p] = from;
                t.param = param;
                t.to = to;
                t.at = at;
                const Stereo s = render(t);
                // The whole render is filtered and the 10 ms cut out afterwards, which keeps the
                // filter's own start-up, half a second earlier, out of the measurement.
                return std::make_pair(highPass(s.left, 5000.0, rate), highPass(s.right, 5000.0, rate));
            };
            auto energy = [&](const std::pair<std::vector<double>, std::vector<double>>& x) {
                // Mean of the two channels' mean squares, so a power; the dB conversions below use
                // 10 * log10.
                return 0.5 * (meanSquare(x.first, at - half, at + half) + meanSquare(x.second, at - half, at + half));
            };
            const auto stepped = take(0.2f, static_cast<int>(p), 0.8f);
            // A param of -1 makes render() skip the step, and `to` is then unused.
            const auto held = take(0.2f, -1, 0.0f);
            const double step = energy(stepped);
            const double low = energy(held);
            const double high = energy(take(0.8f, -1, 0.0f));
            // A copy that only provides the right sizes; the loop overwrites it with the
            // sample-by-sample difference.
            auto difference = held;
            for (size_t i = 0; i < difference.first.size(); ++i) {
                difference.first[i] = stepped.first[i] - held.first[i];
                difference.second[i] = stepped.second[i] - held.second[i];
            }
            const double diff = energy(difference);
            // A subtraction of powers. With 3e-7 for the step and 1e-7 and 2e-7 for the held
            // renders, 1e-7 is added, or -70 dB. The larger held render is taken off because the
            // sound may rightly become brighter by the step; a negative result counts as none and
            // prints as -240.
            const double added = std::max(step - std::max(low, high), 0.0);
            const double addedDb = 10.0 * std::log10(std::max(added, 1e-24));
            std::printf("%-12s %9.1f %9.1f %9.1f %9.1f %9.1f\n", z808::kParams[p].symbol,
                        10.0 * std::log10(step + 1e-24), 10.0 * std::log10(low + 1e-24),
                        10.0 * std::log10(high + 1e-24), 10.0 * std::log10(diff + 1e-24), addedDb);
            if (addedDb > worst) {
                worst = addedDb;
                worstName = z808::kParams[p].symbol;
            }
        }
    };
    table("A bright tone: the low-pass open at Cutoff 1, so that the note reaches above 5 kHz.",
          [](Patch& patch) { patch[z808::kCutoff] = 1.0f; });
    table("A round tone: no drive, distortion or boost, Cutoff 0.2 (a click stands out of the note).",
          [](Patch& patch) {
              patch[z808::kDrive] = 0.0f;
              patch[z808::kDistortion] = 0.0f;
              patch[z808::kBoost] = 0.0f;
              patch[z808::kCutoff] = 0.2f;
          });
    std::printf("\nworst added transient %.1f dBFS (%s), goal below -60 dBFS\n", worst, worstName.c_str());
    return worst < -60.0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------

// Peak of the signal between the samples: 8 times oversampled through a windowed sinc.
double truePeak(const std::vector<float>& x)
{
    const int over = 8, taps = 32;  // taps on each side
    // The interpolation kernel at a spacing of one eighth of a sample, from -32 to +32 samples: 8
    // * 2 * 32 + 1 = 513 values with the centre at index 256.
    std::vector<double> kernel(static_cast<size_t>(over * 2 * taps + 1));
    for (int i = -over * taps; i <= over * taps; ++i) {
        const double t = static_cast<double>(i) / over;
        // `t` is in samples. The sinc is 1 at the centre, where the formula would divide by zero,
        // and zero at the other whole samples, so the interpolated curve passes through the
        // samples themselves.
        const double sinc = i == 0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
        // A raised cosine that would reach zero at 33 samples, one past the end, so that the
        // outermost values still carry a little weight and the sinc fades out without an edge.
        const double w = 0.5 + 0.5 * std::cos(kPi * t / (taps + 1));
        kernel[static_cast<size_t>(i + over * taps)] = sinc * w;
    }
    double peak = 0.0;
    for (float v : x)
        peak = std::max(peak, std::fabs(static_cast<double>(v)));
    // Between two samples well below the peak the signal cannot reach it: look only near it.
    const double near = 0.5 * peak;
    // Signed, because the index `j` below runs below zero near the start.
    const int n = static_cast<int>(x.size());
    for (int i = 0; i + 1 < n; ++i) {
        if (std::fabs(x[static_cast<size_t>(i)]) < near && std::fabs(x[static_cast<size_t>(i + 1)]) < near)
            continue;
        // Phase 0 is left out: it is the sample itself, already in `peak`.
        for (int ph = 1; ph < over; ++ph) {
            double s = 0.0;
            // 32 samples on each side of the point between i and i + 1. The kernel index stays in
            // range: it runs from 1 (phase 1, k = 32) to 511 (phase 7, k = -31).
            for (int k = -taps + 1; k <= taps; ++k) {
                const int j = i + k;
                // Samples beyond either end count as silence.
                if (j < 0 || j >= n)
                    continue;
                s += x[static_cast<size_t>(j)] * kernel[static_cast<size_t>((ph - k * over) + over * taps)];
            }
            peak = std::max(peak, std::fabs(s));
        }
    }
    return peak;
}

// Largest DC over any one-second stretch (in steps of 0.1 s): the mean under a Hann
// window, so that a bass note's own cycles (a sub at 14 Hz) do not pass for an offset.
double worstDc(const std::vector<float>& x, double rate)
{
    // One second of frames. A signal shorter than that has no window to measure and yields 0.
    const size_t w = static_cast<size_t>(rate), hop = static_cast<size_t>(0.1 * rate);
    std::vector<double> hann(w);
    double norm = 0.0;
    for (size_t i = 0; i < w; ++i) {
        // The half-frame offset centres the window on its stretch, so that it is symmetric.
        hann[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * (static_cast<double>(i) + 0.5) / static_cast<double>(w));
        // Dividing by the sum of the weights makes a constant 0.01 come out as 0.01.
        norm += hann[i];
    }
    double worst = 0.0;
    // A render of 3 s gives 21 overlapping windows, starting at 0.0 to 2.0 s.
    for (size_t at = 0; at + w <= x.size(); at += hop) {
        double s = 0.0;
        for (size_t i = 0; i < w; ++i)
            s += hann[i] * x[at + i];
        // The magnitude is taken of the finished mean, not of the samples, so that the halves of a
        // cycle still cancel.
        worst = std::max(worst, std::fabs(s / norm));
    }
    return worst;
}

// Linear amplitudes, converted to dB where they are compared or printed. As a running worst, its
// fields may come from different programs and notes.
struct PeakRow {
    double peak = 0.0, truePeak = 0.0, dc = 0.0;
    // The limits in linear terms: a sample above 1.0, a true peak above about 1.035, a DC above
    // about 0.0032. peaks() spells out the same three when it counts misses, so a change of limit
    // has to be made in both places.
    bool exceeds() const { return peak > 1.0 || dB(truePeak) > 0.3 || dB(dc) > -50.0; }
};

// Energy of a - b against the energy of b, in dB.
double differenceDb(const Stereo& a, const Stereo& b)
{
    // `b` is the reference and must be at least as long as `a`. Both channels go into one sum. The
    // floors keep the logarithm finite, so identical renders give a very low figure instead of
    // minus infinity.
    double d = 0.0, e = 0.0;
    for (size_t i = 0; i < a.left.size(); ++i) {
        d += std::pow(a.left[i] - b.left[i], 2) + std::pow(a.right[i] - b.right[i], 2);
        e += std::pow(b.left[i], 2) + std::pow(b.right[i], 2);
    }
    return 10.0 * std::log10(std::max(d, 1e-30) / std::max(e, 1e-30));
}

// Takes the worse channel for each figure, so a fault on one side alone still shows.
PeakRow measurePeaks(const Stereo& s, double rate)
{
    PeakRow r;
    for (const std::vector<float>* c : {&s.left, &s.right}) {
        for (float v : *c)
            r.peak = std::max(r.peak, std::fabs(static_cast<double>(v)));
        r.truePeak = std::max(r.truePeak, truePeak(*c));
        r.dc = std::max(r.dc, worstDc(*c, rate));
    }
    return r;
}

// Renders each program and note twice, with the output guard and without. The guarded render is
// held to the goals; the raw one shows what the guard had to deal with. `states` goes into both
// renders, which lets main() use one function for the classic and the full low end.
int peaks(const std::vector<std::pair<const char*, const char*>>& states, const char* title)
{
    std::printf("%s\nEvery factory program, a held note at velocity 127 for 3 s, 48 kHz: sample peak (dBFS),\n"
                "true peak (dBTP, 8x oversampled), DC (dBFS, the largest Hann-weighted mean over any second),\n"
                "and the difference the output guard makes (dB against the signal; '*' where the render\n"
                "without it exceeded a goal).\n\n",
                title);
    std::printf("%-22s %s\n", "program",
                "note 24: peak  true    DC   diff | note 36: peak  true    DC   diff | note 48: peak  true    DC   diff");
    PeakRow worst, before;
    int overs = 0, trueOvers = 0, dcOvers = 0;
    double worstClean = -300.0;
    for (int p = 0; p < z808::kFactoryPresetCount; ++p) {
        std::printf("%-22.22s", z808::kFactoryPresets[p].name);
        for (uint8_t note : {24, 36, 48}) {
            Take t;
            t.program = p;
            t.note = note;
            t.seconds = 3.0;
            t.states = states;
            const Stereo out = render(t);
            // The one field that changes between the two renders, so `diff` shows the guard's work
            // alone.
            t.guarded = false;
            const Stereo raw = render(t);
            const PeakRow r = measurePeaks(out, t.rate);
            const PeakRow r0 = measurePeaks(raw, t.rate);
            const double diff = differenceDb(out, raw);
            std::printf(" %6.2f %5.2f %5.1f %6.1f%s|", dB(r.peak), dB(r.truePeak), dB(r.dc), diff,
                        r0.exceeds() ? "*" : " ");
            // Where the raw render already met the limits the guard had nothing to correct, so the
            // difference there is the cost to a sound that needed none. It is reported but does
            // not affect the exit status.
            if (!r0.exceeds())
                worstClean = std::max(worstClean, diff);
            worst.peak = std::max(worst.peak, r.peak);
            worst.truePeak = std::max(worst.truePeak, r.truePeak);
            worst.dc = std::max(worst.dc, r.dc);
            before.peak = std::max(before.peak, r0.peak);
            before.truePeak = std::max(before.truePeak, r0.truePeak);
            before.dc = std::max(before.dc, r0.dc);
            overs += r.peak > 1.0 ? 1 : 0;
            trueOvers += dB(r.truePeak) > 0.3 ? 1 : 0;
            dcOvers += dB(r.dc) > -50.0 ? 1 : 0;
        }
        std::printf("\n");
    }
    std::printf("\nwithout the guard: sample peak %.2f dBFS, true peak %.2f dBTP, DC %.1f dBFS\n", dB(before.peak),
                dB(before.truePeak), dB(before.dc));
    // The 189 is fixed text, three notes on 63 programs, and does not follow a change in the
    // number of presets.
    std::printf("worst of 189: sample peak %.2f dBFS (%d above 0), true peak %.2f dBTP (%d above +0.3), "
                "DC %.1f dBFS (%d above -50); largest difference where nothing exceeded %.1f dB\n",
                dB(worst.peak), overs, dB(worst.truePeak), trueOvers, dB(worst.dc), dcOvers, worstClean);
    return overs == 0 && trueOvers == 0 && dcOvers == 0 ? 0 : 1;
}

// Energy of x below (or above) fc, through the fourth-order Butterworth high-pass.
double bandEnergy(const std::vector<float>& x, double fc, double rate, bool above)
{
    // The energy below fc is what the high-pass takes away from the whole. At fc itself half the
    // power falls on each side, so the split is gradual. The clamp keeps a tiny negative remainder
    // from reaching a logarithm.
    const std::vector<double> h = highPass(x, fc, rate);
    double all = 0.0, high = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        all += static_cast<double>(x[i]) * x[i];
        high += h[i] * h[i];
    }
    return above ? high : std::max(all - high, 0.0);
}

// Renders each program and note with the classic and the full low end. The peaks cover both
// channels, the band levels the left one. The sample peak alone has a goal; the other figures show
// that the low end grows while the range above 300 Hz stays put.
int lowEnd()
{
    std::printf("Low end full against classic: every factory program, a held note at velocity 127 for 3 s,\n"
                "48 kHz. Sample peak and true peak with full; the level below 120 Hz and the level above\n"
                "300 Hz, full against classic (dB).\n\n");
    std::printf("%-22s %s\n", "program",
                "note 24: peak  true  <120 >300 | note 36: peak  true  <120 >300 | note 48: peak  true  <120 >300");
    double worstPeak = 0.0, worstTrue = 0.0, worstAbove = -300.0;
    for (int p = 0; p < z808::kFactoryPresetCount; ++p) {
        std::printf("%-22.22s", z808::kFactoryPresets[p].name);
        for (uint8_t note : {24, 36, 48}) {
            Take t;
            t.program = p;
            t.note = note;
            t.seconds = 3.0;
            // Rendered before `states` is set, so this is the sound without the `lowend` state.
            const Stereo classic = render(t);
            t.states = {{"lowend", "full"}};
            const Stereo full = render(t);
            const PeakRow r = measurePeaks(full, t.rate);
            const double low = 10.0 * std::log10(bandEnergy(full.left, 120.0, t.rate, false)
                                                 / std::max(bandEnergy(classic.left, 120.0, t.rate, false), 1e-30));
            const double above = 10.0 * std::log10(std::max(bandEnergy(full.left, 300.0, t.rate, true), 1e-30)
                                                   / std::max(bandEnergy(classic.left, 300.0, t.rate, true), 1e-30));
            std::printf(" %6.2f %5.2f %5.1f %5.1f |", dB(r.peak), dB(r.truePeak), low, above);
            worstPeak = std::max(worstPeak, r.peak);
            worstTrue = std::max(worstTrue, r.truePeak);
            // The magnitude, so that a loss above 300 Hz counts as much as a gain.
            worstAbove = std::max(worstAbove, std::fabs(above));
        }
        std::printf("\n");
    }
    std::printf("\nworst of 189 with full: sample peak %.2f dBFS (goal at most 0), true peak %.2f dBTP, "
                "largest level change above 300 Hz %.1f dB\n",
                dB(worstPeak), dB(worstTrue), worstAbove);
    return worstPeak <= 1.0 ? 0 : 1;
}

// ---------------------------------------------------------------------------------------

// The table's defaults with the four drive stages at 1 and no pitch sweep, so that the
// note holds one pitch from 0.3 s on.
Patch drivenPatch()
{
    Patch p = defaults();
    for (int i : {z808::kDrive, z808::kDistortion, z808::kFuzz, z808::kFold})
        p[static_cast<size_t>(i)] = 1.0f;
    p[z808::kPitch] = 0.0f;
    // Keeps the note sounding through the 0.3 to 0.6 s that the analysis looks at.
    p[z808::kDecay] = 1.0f;
    return p;
}

double aliasing(uint8_t note, const char* quality, const Patch& patch, double rate = 48000.0)
{
    Take t;
    t.rate = rate;
    t.patch = patch;
    t.note = note;
    // Just past the end of the analysed stretch, which closes at 0.6 s.
    t.seconds = 0.65;
    t.states = {{"quality", quality}};
    // exp(1.6094...) is 5, so this is 30 * 5^Tune: 30 Hz at Tune 0 and 150 Hz at Tune 1. It has to
    // agree with the pitch the engine plays, or true harmonics would be counted as aliasing.
    const double tune = 30.0 * std::exp(static_cast<double>(patch[z808::kTune]) * 1.6094379124341003);
    // The sub sounds an octave below: the note's harmonics are those of half its pitch.
    const double spacing = 0.5 * tune * std::pow(2.0, (note - 36) / 12.0);
    return z808bench::inharmonicDb(render(t).left, rate, spacing);
}

// Prints four tables, of which the first alone decides the exit status, and there only the column
// for high; standard stands beside it for comparison. The others show where the aliasing comes
// from: the rate, one stage by itself, or the mix without one stage.
int aliasingTable()
{
    std::printf("Inharmonic (aliased) energy against the whole signal, dB: Drive, Distortion, Fuzz and Fold at 1,\n"
                "the other parameters at the table's defaults but Pitch 0 and Decay 1; a held note at velocity 127, 48 kHz,\n"
                "Blackman-Harris FFT over 0.3 to 0.6 s, energy more than 15 Hz from every harmonic of the sub.\n\n");
    std::printf("%-6s %10s %10s %8s\n", "note", "standard", "high", "goal");
    bool met = true;
    for (uint8_t note : {48, 60, 72, 84}) {
        const double standard = aliasing(note, "standard", drivenPatch());
        const double high = aliasing(note, "high", drivenPatch());
        // The lowest note has the stricter goal.
        const double goal = note == 48 ? -60.0 : -50.0;
        std::printf("%-6d %10.1f %10.1f %8.0f\n", note, standard, high, goal);
        met = met && high <= goal;
    }
    std::printf("\nHigh at other rates (the FFT over the whole band up to half the rate):\n%-12s", "rate");
    for (uint8_t note : {48, 60, 72, 84})
        std::printf(" %7d", note);
    std::printf("\n");
    for (double rate : {44100.0, 96000.0}) {
        std::printf("%-12.1f", rate / 1000.0);
        for (uint8_t note : {48, 60, 72, 84})
            std::printf(" %7.1f", aliasing(note, "high", drivenPatch(), rate));
        std::printf("\n");
    }
    std::printf("\nEach stage alone at 1 (the others at 0), high:\n%-12s", "stage");
    for (uint8_t note : {48, 60, 72, 84})
        std::printf(" %7d", note);
    std::printf("\n");
    for (int stage : {z808::kDrive, z808::kDistortion, z808::kFuzz, z808::kFold}) {
        // Starts from the driven patch and resets the four stages, so that Pitch 0 and Decay 1
        // stay in force; the harmonic analysis needs the steady pitch.
        Patch p = drivenPatch();
        for (int i : {z808::kDrive, z808::kDistortion, z808::kFuzz, z808::kFold})
            p[static_cast<size_t>(i)] = i == stage ? 1.0f : 0.0f;
        std::printf("%-12s", z808::kParams[stage].symbol);
        for (uint8_t note : {48, 60, 72, 84})
            std::printf(" %7.1f", aliasing(note, "high", p));
        std::printf("\n");
    }
    std::printf("\nAll four but one (that one at 0), high:\n");
    for (int stage : {z808::kDrive, z808::kDistortion, z808::kFuzz, z808::kFold}) {
        Patch p = drivenPatch();
        p[static_cast<size_t>(stage)] = 0.0f;
        std::printf("no %-9s", z808::kParams[stage].symbol);
        for (uint8_t note : {48, 60, 72, 84})
            std::printf(" %7.1f", aliasing(note, "high", p));
        std::printf("\n");
    }
    std::printf("\nhigh %s the goals (at most -60 dB at note 48, -50 dB at 60 to 84)\n", met ? "meets" : "misses");
    return met ? 0 : 1;
}

// The lag (in frames, 0 to 64) by which `later` best matches `earlier`: the high
// quality's half-band filters delay it by about half a millisecond.
size_t lagOf(const std::vector<float>& earlier, const std::vector<float>& later)
{
    size_t best = 0;
    double bestSum = -1e300;
    // Leaves room for the largest lag, so that `i + lag` stays inside `later` and the sums at all
    // lags have the same number of terms. Both inputs need more than 64 frames, since the
    // subtraction is unsigned.
    const size_t n = std::min(earlier.size(), later.size()) - 64;
    for (size_t lag = 0; lag <= 64; ++lag) {
        double sum = 0.0;
        for (size_t i = 0; i < n; ++i)
            sum += static_cast<double>(earlier[i]) * later[i + lag];
        // A strict comparison, so equal sums keep the smallest lag; two silent inputs give 0.
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// `x` without its first `lag` frames.
std::vector<float> advanced(const std::vector<float>& x, size_t lag)
{
    // `lag` may not exceed the length of x. The result is shorter by `lag` frames, which can cost
    // its envelope the last window.
    return std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(lag), x.end());
}

// One program's envelopes at both qualities, window by window.
int qualityTrace(int program)
{
    // The rest stays at the defaults: note 36 for 1 s at 48 kHz. A negative number makes render()
    // play the default patch.
    Take t;
    t.program = program;
    const std::vector<float> standardLeft = render(t).left;
    t.states = {{"quality", "high"}};
    const std::vector<float> highLeft = render(t).left;
    const size_t lag = lagOf(standardLeft, highLeft);
    std::printf("high lags by %zu frames\n", lag);
    const std::vector<double> standard = envelope(standardLeft, t.rate);
    const std::vector<double> high = envelope(advanced(highLeft, lag), t.rate);
    // Stops at the shorter envelope: with any lag above 0 the advanced one has 99 full windows
    // against 100.
    for (size_t i = 0; i < std::min(standard.size(), high.size()); ++i)
        std::printf("%4zu ms  standard %7.2f dBFS  high %7.2f dBFS  %+6.2f dB\n", 10 * i, dB(standard[i]), dB(high[i]),
                    dB(high[i]) - dB(standard[i]));
    // A trace for reading, with no goal to miss.
    return 0;
}

int qualityTable()
{
    std::printf("High against standard: every factory program, note 36 at velocity 127 for 1 s, 48 kHz.\n"
                "The delay of high's half-band filters (found by correlation, in frames), the largest\n"
                "envelope difference (RMS in 10 ms windows, dB) with high advanced by that delay and\n"
                "without, and the spectral centroid's difference over 0.1 to 0.44 s (%%).\n\n");
    std::printf("%-26s %5s %8s %9s %9s\n", "program", "lag", "env dB", "unaligned", "centroid");
    double worstEnvelope = 0.0, worstCentroid = 0.0;
    for (int p = 0; p < z808::kFactoryPresetCount; ++p) {
        Take t;
        t.program = p;
        const std::vector<float> standard = render(t).left;
        t.states = {{"quality", "high"}};
        const std::vector<float> high = render(t).left;
        const size_t lag = lagOf(standard, high);
        // Aligned first, because a delay of a fraction of a millisecond already shifts a steep
        // attack within its 10 ms window and would pass for a change of level. The unaligned
        // figure is printed beside it and has no goal.
        const double e = envelopeDistance(envelope(standard, t.rate), envelope(advanced(high, lag), t.rate));
        const double unaligned = envelopeDistance(envelope(standard, t.rate), envelope(high, t.rate));
        const double c = 100.0 * (centroid(high, 0.1, 0.34, t.rate) / centroid(standard, 0.1, 0.34, t.rate) - 1.0);
        std::printf("%-26s %5zu %8.2f %9.2f %+8.1f%%\n", z808::kFactoryPresets[p].name, lag, e, unaligned, c);
        worstEnvelope = std::max(worstEnvelope, e);
        worstCentroid = std::max(worstCentroid, std::fabs(c));
    }
    std::printf("\nworst: envelope %.2f dB (goal 0.5), centroid %.1f%% (goal 5)\n", worstEnvelope, worstCentroid);
    // Unlike in rates(), the centroid has a goal here and can fail the run.
    return worstEnvelope <= 0.5 && worstCentroid <= 5.0 ? 0 : 1;
}

// Every factory program, notes 24 to 60 with KEY on: the fundamental against concert
// pitch, measured over 2 s once the pitch drop has settled (Decay at its top, so the
// tone lasts that long). The last column is note 36 with KEY off against C2, as before.
int keyTrack()
{
    std::printf("Key tracking: cents off concert pitch (A4 = 440 Hz), every factory program, notes 24 to 60,\n"
                "velocity 127, 48 kHz; the fundamental over 2 s (four cycles of the pump and the LFO) from when the pitch drop is within 0.05 cent,\n"
                "Decay at 1. Last column: note 36 with KEY off, cents from C2.\n\n");
    std::printf("%-22s", "program");
    for (int n = 24; n <= 60; ++n)
        std::printf(" %5d", n);
    std::printf(" | KEY off\n");
    double worst = 0.0;
    int over = 0, offOver = 0;
    for (int p = 0; p < z808::kFactoryPresetCount; ++p) {
        const z808::FactoryPreset& preset = z808::kFactoryPresets[p];
        std::printf("%-22.22s", preset.name);
        // A program with a slow pitch drop is measured later, and none before 0.2 s, so the sweep
        // does not bend the measured pitch.
        const double start =
            std::max(0.2, z808bench::settledSeconds(preset.values[z808::kPitch], preset.values[z808::kPitchDecay]));
        Take t;
        t.program = p;
        t.seconds = start + 2.0;
        // Replaces the preset's own Decay at frame 0, after the program has loaded and before the
        // note is sent.
        t.param = z808::kDecay;
        t.to = 1.0f;
        t.at = 0;
        // One pass more than there are notes: 61 is not played but stands for the last column,
        // note 36 with KEY off.
        for (int n = 24; n <= 61; ++n) {
            const bool on = n <= 60;
            t.note = static_cast<uint8_t>(on ? n : 36);
            t.states = {{"keytrack", on ? "1" : "0"}};
            const Stereo s = render(t);
            const size_t from = static_cast<size_t>(start * t.rate);
            const double c2 = z808bench::concertHz(36);
            if (on) {
                const double target = z808bench::concertHz(n);
                const double cents = z808bench::centsBetween(
                    z808bench::fundamentalHz(s.left, from, s.left.size(), t.rate, target), target);
                std::printf(" %+5.2f", cents);
                worst = std::max(worst, std::fabs(cents));
                // Counted in either direction, sharp or flat. The total it is set against is 37
                // notes, 24 to 60, for each program.
                over += std::fabs(cents) > 1.0 ? 1 : 0;
            } else {
                // Where Tune puts note 36, then the pitch heard there.
                const double tune = 30.0 * std::exp(preset.values[z808::kTune] * 1.6094379124341003);
                const double heard = z808bench::fundamentalHz(s.left, from, s.left.size(), t.rate, tune);
                const double cents = z808bench::centsBetween(heard, c2);
                std::printf(" | %+6.0f", cents);
                // Reported only: with KEY off the pitch follows the preset's Tune, so being off C2
                // is no miss.
                offOver += std::fabs(cents) > 1.0 ? 1 : 0;
            }
        }
        std::printf("\n");
    }
    std::printf("\nKEY on: worst %.2f cents off concert pitch, %d of %d notes more than 1 cent off (goal 0).\n"
                "KEY off: %d of %d programs sound C2 more than 1 cent off it.\n",
                worst, over, 37 * z808::kFactoryPresetCount, offOver, z808::kFactoryPresetCount);
    return over == 0 ? 0 : 1;
}

} // namespace

// Picks one measurement by its name and returns its status: 0 when the goals are met or there are
// none, 1 when one is missed, 2 for an unknown or incomplete command.
int main(int argc, char** argv)
{
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "rates")
        return rates();
    if (what == "clicks")
        return clicks();
    if (what == "peaks")
        return peaks({}, "Peaks and DC, low end classic.");
    if (what == "peaks-full")
        return peaks({{"lowend", "full"}}, "Peaks and DC, low end full.");
    if (what == "lowend")
        return lowEnd();
    if (what == "aliasing")
        return aliasingTable();
    // With a program number it prints that program's trace; without one, the table over the whole
    // bank.
    if (what == "quality")
        return argc > 2 ? qualityTrace(std::atoi(argv[2])) : qualityTable();
    if (what == "keytrack")
        return keyTrack();
    // Needs both the program and the note; with fewer arguments it falls through to the usage text
    // and status 2.
    if (what == "dctrace" && argc > 3) {
        Take t;
        t.program = std::atoi(argv[2]);
        t.note = static_cast<uint8_t>(std::atoi(argv[3]));
        t.seconds = 3.0;
        // The presence of a further argument turns the guard on, whatever the word is.
        t.guarded = argc > 4;
        const Stereo s = render(t);
        // One second at the default rate of Take, which this command leaves unchanged; the 4800
        // below is 0.1 s, so 3 s give 21 lines.
        const size_t w = 48000;
        for (size_t at = 0; at + w <= s.left.size(); at += 4800) {
            double m = 0.0, r = 0.0, n = 0.0;
            for (size_t i = 0; i < w; ++i) {
                // The window of worstDc(), but the mean keeps its sign here, so that the direction
                // of an offset and its drift over time can be read for each channel.
                const double h = 0.5 - 0.5 * std::cos(2.0 * kPi * (i + 0.5) / w);
                m += h * s.left[at + i], r += h * s.right[at + i], n += h;
            }
            std::printf("%.1f s  left %+.5f (%.1f dBFS)  right %+.5f (%.1f dBFS)\n", at / 48000.0, m / n,
                        dB(std::fabs(m / n)), r / n, dB(std::fabs(r / n)));
        }
        return 0;
    }
    std::fprintf(stderr, "usage: sound_check rates|clicks|peaks|peaks-full|lowend|aliasing|quality|dctrace|keytrack\n");
    return 2;
}
