#pragma once
// Half-band FIR filters for changing the rate by two, as the `high` quality's chain does
// on its way up from the voices and back down to the output. Linear phase, odd length
// 4T - 1: besides the centre tap of 0.5 only the taps at odd distances from it are not
// zero, so T coefficients describe the whole filter.
#include <cmath>

namespace z808 {

// The T coefficients at distances 1, 3, ..., 2T - 1 from the centre: a windowed sinc
// (Kaiser window, shape beta), scaled so that a constant passes unchanged.
template <int T>
struct HalfbandKernel {
    float h[T];

    static HalfbandKernel design(double beta)
    {
        auto i0 = [](double x) {
            double sum = 1.0, term = 1.0;
            for (int k = 1; k < 60; ++k) {
                term *= (x / (2.0 * k)) * (x / (2.0 * k));
                sum += term;
            }
            return sum;
        };
        double taps[T];
        double total = 0.0;
        const double half = 2.0 * T - 1.0;
        for (int k = 0; k < T; ++k) {
            const double d = 2.0 * k + 1.0;
            const double window = i0(beta * std::sqrt(1.0 - (d / half) * (d / half))) / i0(beta);
            taps[k] = ((k & 1) != 0 ? -1.0 : 1.0) / (3.14159265358979323846 * d) * window;
            total += taps[k];
        }
        HalfbandKernel kernel;
        for (int k = 0; k < T; ++k)
            kernel.h[k] = static_cast<float>(taps[k] * 0.25 / total);
        return kernel;
    }
};

// The three in use, each keeping what it passes (up to 20 kHz at 48 kHz) flat within
// 0.0003 dB and what would fold onto it 90 dB down: between the chain's own rate and
// twice it (passing 0.21, stopping from 0.29 of the higher rate), and the wider steps
// above (stopping from 0.40, and from 0.45 for the two above that). Designed when the
// program loads.
inline const HalfbandKernel<19> kHalfbandOutput = HalfbandKernel<19>::design(9.0);
inline const HalfbandKernel<6> kHalfbandDouble = HalfbandKernel<6>::design(10.0);
inline const HalfbandKernel<5> kHalfbandQuadruple = HalfbandKernel<5>::design(8.5);

// Longest run of input samples a filter takes at once.
inline constexpr int kHalfbandMaxRun = 1024;

// Halves the rate: 2m samples in, m out, each output at the time of the later of its
// two inputs.
template <int T>
struct HalfbandDown {
    static constexpr int kHistory = 4 * T - 2;
    float history[kHistory] = {};

    void process(const float* in, int m, const HalfbandKernel<T>& k, float* out)
    {
        float buf[kHistory + kHalfbandMaxRun];
        for (int i = 0; i < kHistory; ++i)
            buf[i] = history[i];
        for (int i = 0; i < 2 * m; ++i)
            buf[kHistory + i] = in[i];
        // The even and the odd samples apart: the centre tap takes the even ones, every
        // other tap the odd ones, so each tap goes over the outputs in one sweep.
        constexpr int half = kHistory / 2;
        float even[half + kHalfbandMaxRun / 2], odd[half + kHalfbandMaxRun / 2];
        for (int i = 0; i < half + m; ++i) {
            even[i] = buf[2 * i];
            odd[i] = buf[2 * i + 1];
        }
        for (int j = 0; j < m; ++j)
            out[j] = 0.5f * even[T + j];
        for (int t = 0; t < T; ++t) {
            const float h = k.h[t];
            const float* before = odd + T - t - 1;
            const float* after = odd + T + t;
            for (int j = 0; j < m; ++j)
                out[j] += h * (before[j] + after[j]);
        }
        for (int i = 0; i < kHistory; ++i)
            history[i] = buf[2 * m + i];
    }

    bool silent() const
    {
        for (float v : history)
            if (v != 0.0f)
                return false;
        return true;
    }
};

// Doubles the rate: m samples in, 2m out.
template <int T>
struct HalfbandUp {
    static constexpr int kHistory = 2 * T - 1;
    float history[kHistory] = {};

    void process(const float* in, int m, const HalfbandKernel<T>& k, float* out)
    {
        float buf[kHistory + kHalfbandMaxRun];
        for (int i = 0; i < kHistory; ++i)
            buf[i] = history[i];
        for (int i = 0; i < m; ++i)
            buf[kHistory + i] = in[i];
        // Each output between two inputs is the sum of the taps; each one on an input is
        // that input, delayed to the filter's centre.
        float between[kHalfbandMaxRun];
        for (int i = 0; i < m; ++i)
            between[i] = 0.0f;
        for (int t = 0; t < T; ++t) {
            const float h = k.h[t];
            const float* nearer = buf + kHistory - (T - 1 - t);
            const float* farther = buf + kHistory - (T + t);
            for (int i = 0; i < m; ++i)
                between[i] += h * (nearer[i] + farther[i]);
        }
        for (int i = 0; i < m; ++i) {
            out[2 * i] = 2.0f * between[i];
            out[2 * i + 1] = buf[kHistory + i - (T - 1)];
        }
        for (int i = 0; i < kHistory; ++i)
            history[i] = buf[m + i];
    }

    bool silent() const
    {
        for (float v : history)
            if (v != 0.0f)
                return false;
        return true;
    }
};

} // namespace z808
