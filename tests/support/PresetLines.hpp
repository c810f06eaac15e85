#pragma once
// A line of the user preset file: the name, every parameter's value at `fill`, and the genre.
#include <cstdio>
#include <string>

#include "engine/Params.hpp"

namespace z808test {

inline std::string presetLine(const std::string& name, int genre, float fill = 0.5f)
{
    std::string s = name;
    char buf[32];
    for (size_t i = 0; i < z808::kParamCount; ++i) {
        std::snprintf(buf, sizeof(buf), "|%.4f", static_cast<double>(fill));
        s += buf;
    }
    return s + "|" + std::to_string(genre) + "\n";
}

} // namespace z808test
