#pragma once
// Normalised tanh distortion: amount d is both the curve's drive and its wet share.
#include <cmath>

namespace z808 {

struct Distortion {
    // Cached so a steady amount costs one tanh per step instead of two.
    float lastAmount = -1.0f;
    float k = 1.0f;
    float tanhK = 1.0f;

    float process(float y, float d)
    {
        if (!(d > 1e-4f))
            return y;
        if (d != lastAmount) {
            lastAmount = d;
            k = 15.0f * d + 1.0f;
            tanhK = std::tanh(k);
        }
        return y + (std::tanh(k * y) / tanhK - y) * d;
    }
};

} // namespace z808
