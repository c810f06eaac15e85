#pragma once
// Whole sets of parameter values that several engine tests play.
#include <array>
#include <cstdint>

#include "engine/Params.hpp"

namespace z808test {

using Patch = std::array<float, z808::kParamCount>;

inline Patch defaults()
{
    Patch p;
    for (uint32_t i = 0; i < z808::kParamCount; ++i)
        p[i] = z808::kParams[i].defaultValue;
    return p;
}

// Every stage audible: distortion, resonance, LFO, sidechain, punch, crush, fold, fuzz, width.
inline Patch everyEffectOn()
{
    return {0.45f, 0.5f, 0.4f, 0.5f, 0.5f, 0.7f, 0.6f, 0.6f, 0.5f, 0.8f, 0.6f,
            0.3f,  0.3f, 0.3f, 0.5f, 0.5f, 0.6f, 0.8f, 0.4f, 0.4f, 0.6f, 0.5f, 0.0f};
}

} // namespace z808test
