#pragma once
// Power spectra for the sound measurements: a radix-2 FFT, and the share of a held
// note's energy that lies away from its harmonics (folded-back tones).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace z808bench {

constexpr double kSpectrumPi = 3.14159265358979323846;

// In place; a.size() is a power of two.
inline void fft(std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * kSpectrumPi / static_cast<double>(len));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w = 1.0;
            for (size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

// |X(k)|^2 for k < n/2 of x[begin, begin + m) times `window(i, m)`, zero-padded to n
// (a power of two, m <= n); samples past the end of x count as 0.
template <class Window>
std::vector<double> windowedPowerSpectrum(const std::vector<float>& x, size_t begin, size_t m, size_t n, Window window)
{
    std::vector<std::complex<double>> a(n);
    for (size_t i = 0; i < m; ++i)
        a[i] = begin + i < x.size() ? window(i, m) * static_cast<double>(x[begin + i]) : 0.0;
    fft(a);
    std::vector<double> p(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
        p[k] = std::norm(a[k]);
    return p;
}

inline double hann(size_t i, size_t m)
{
    return 0.5 - 0.5 * std::cos(2.0 * kSpectrumPi * static_cast<double>(i) / static_cast<double>(m));
}

// Four-term Blackman-Harris: side lobes 92 dB down, for energy far below the harmonics.
inline double blackmanHarris(size_t i, size_t m)
{
    const double t = 2.0 * kSpectrumPi * static_cast<double>(i) / static_cast<double>(m);
    return 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
}

// Energy more than 15 Hz (the window's main lobe) from every multiple of `spacing` Hz,
// against all of it, in dB, over 0.3 to 0.6 s of x, zero-padded to twice the next power
// of two.
inline double inharmonicDb(const std::vector<float>& x, double rate, double spacing)
{
    const size_t begin = static_cast<size_t>(0.3 * rate), m = static_cast<size_t>(0.3 * rate);
    size_t n = 1;
    while (n < m)
        n *= 2;
    n *= 2;
    const std::vector<double> p = windowedPowerSpectrum(x, begin, m, n, blackmanHarris);
    double all = 0.0, away = 0.0;
    for (size_t k = 0; k < p.size(); ++k) {
        const double f = static_cast<double>(k) * rate / static_cast<double>(n);
        all += p[k];
        if (std::fabs(f - std::round(f / spacing) * spacing) > 15.0)
            away += p[k];
    }
    return 10.0 * std::log10(std::max(away, 1e-30) / std::max(all, 1e-30));
}

} // namespace z808bench
