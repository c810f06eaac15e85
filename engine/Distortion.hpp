#pragma once
// Normalised tanh distortion: amount d is both the curve's drive and its wet share.
#include "engine/VectorMath.hpp"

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
            tanhK = vm::tanh(k);
        }
        return y + (vm::tanh(k * y) / tanhK - y) * d;
    }

    // The same curve over a run of n steps (n <= 128); `steady` means d[0] holds throughout.
    template <class V = vm::Sse2>
    static void processRun(float* y, const float* d, bool steady, int n)
    {
        float t[128], kk[128];
        if (steady) {
            if (!(d[0] > 1e-4f))
                return;
            const float k0 = 15.0f * d[0] + 1.0f;
            const float tk = vm::one<V, vm::Fn::Tanh>(k0);
            for (int i = 0; i < n; ++i)
                t[i] = k0 * y[i];
            V::template apply<vm::Fn::Tanh>(t, t, n);
            for (int i = 0; i < n; ++i)
                y[i] = y[i] + (t[i] / tk - y[i]) * d[0];
            return;
        }
        for (int i = 0; i < n; ++i) {
            kk[i] = 15.0f * d[i] + 1.0f;
            t[i] = kk[i] * y[i];
        }
        V::template apply<vm::Fn::Tanh>(t, t, n);
        V::template apply<vm::Fn::Tanh>(kk, kk, n);
        for (int i = 0; i < n; ++i)
            if (d[i] > 1e-4f)
                y[i] = y[i] + (t[i] / kk[i] - y[i]) * d[i];
    }
};

} // namespace z808
