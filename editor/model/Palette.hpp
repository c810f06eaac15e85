/*
 * Holds the editor's colour skins as compile-time tables and finds one by name. One helper builds
 * each palette from two accent colours and a shared set of greys, text colours and an orange
 * warning, so skins differ only in name and accents. A found index can be used on the table
 * directly; -1 cannot.
 */
#pragma once
// Skins: every colour the editor draws is a named role of the current skin.
#include <cstdint>
#include <cstring>

namespace z808::ui {

struct Rgb {
    uint8_t r, g, b;
};

struct SkinPalette {
    const char* name;
    Rgb backgroundTop, backgroundBottom, surfaceRaised, surfaceInset, border, textBright,
        textMuted, accent, accentHot, unlit, knobLight, knobDark, warning, panelTop,
        panelBottom, buttonFace, frame, buttonAccent, buttonText, fieldBackground;
};

inline constexpr int kSkinCount = 5;

namespace detail {
// The initialisers are positional: they must follow the member order of SkinPalette, or colours
// land on the wrong roles.
constexpr SkinPalette skin(const char* name, Rgb accent, Rgb accentHot)
{
    return SkinPalette{name,
                       {26, 27, 30}, {10, 11, 13}, {45, 48, 53}, {18, 19, 21}, {94, 100, 107},
                       {238, 243, 238}, {138, 145, 152}, accent, accentHot, {70, 74, 80},
                       {56, 57, 59}, {17, 18, 20}, {255, 96, 42}, {45, 48, 53}, {10, 11, 13},
                       {32, 34, 39}, {94, 100, 107}, accent, {238, 243, 238}, {18, 19, 21}};
}
} // namespace detail

// Keep as many entries as kSkinCount: a missing one would have a null name, which strcmp cannot
// take.
inline constexpr SkinPalette kSkins[kSkinCount] = {
    detail::skin("NEON", {176, 255, 62}, {212, 255, 149}),
    detail::skin("MINT", {0, 235, 150}, {115, 244, 197}),
    detail::skin("LIME", {190, 255, 40}, {219, 255, 137}),
    detail::skin("JADE", {70, 255, 130}, {153, 255, 186}),
    detail::skin("FOREST", {96, 222, 84}, {168, 237, 161}),
};

// Exact, case-sensitive match against the skin names; -1 when none matches.
inline int skinIndexByName(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int i = 0; i < kSkinCount; ++i)
        if (std::strcmp(kSkins[i].name, name) == 0)
            return i;
    return -1;
}

} // namespace z808::ui
