#pragma once
// The pitch a note is heard at: its fundamental, found as the peak of a Hann-windowed
// spectrum near where it is expected. Distortion's overtones and the sub an octave
// below lie far from the peak, so they do not move it.
#include <cmath>
#include <cstddef>
#include <vector>

namespace z808bench {

// Magnitude of the spectrum of an already windowed run at hz.
inline double spectrumAt(const std::vector<double>& y, double rate, double hz)
{
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    // The rotation goes by recurrence, renormalised now and then.
    double c = 1.0, s = 0.0;
    const double dc = std::cos(w), ds = std::sin(w);
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < y.size(); ++i) {
        re += y[i] * c;
        im -= y[i] * s;
        const double c2 = c * dc - s * ds;
        s = s * dc + c * ds;
        c = c2;
        if ((i & 1023) == 1023) {
            const double r = 1.0 / std::sqrt(c * c + s * s);
            c *= r, s *= r;
        }
    }
    return std::sqrt(re * re + im * im);
}

// The frequency of the strongest peak of x[begin, end) within `reach` cents of
// `expected`, to about a hundredth of a cent for a steady tone.
inline double fundamentalHz(const std::vector<float>& x, size_t begin, size_t end, double rate, double expected,
                            double reach = 60.0)
{
    std::vector<double> y(end - begin);
    const double n = static_cast<double>(y.size());
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = x[begin + i] * (0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * (i + 0.5) / n));
    double best = -1.0, bestCents = 0.0;
    double from = -reach, to = reach, step = 5.0;
    for (int pass = 0; pass < 4; ++pass) {
        for (double c = from; c <= to + 1e-9; c += step) {
            const double m = spectrumAt(y, rate, expected * std::pow(2.0, c / 1200.0));
            if (m > best)
                best = m, bestCents = c;
        }
        from = bestCents - step, to = bestCents + step, step /= 10.0;
    }
    return expected * std::pow(2.0, bestCents / 1200.0);
}

inline double centsBetween(double hz, double reference)
{
    return 1200.0 * std::log2(hz / reference);
}

inline double concertHz(int note)
{
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

// When the pitch drop of a patch has come within 0.05 cent of the note: the drop is
// 7 x Pitch x e^(-t / tau), tau = 250^PitchDecay / 500 s.
inline double settledSeconds(float pitch, float pitchDecay)
{
    const double depth = 7.0 * pitch;
    const double tau = std::pow(250.0, static_cast<double>(pitchDecay)) / 500.0;
    const double limit = std::pow(2.0, 0.05 / 1200.0) - 1.0;
    return depth > limit ? tau * std::log(depth / limit) : 0.0;
}

} // namespace z808bench
