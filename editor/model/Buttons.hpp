/*
 * Maps a point to a button id by walking one constant table of rectangles, so adding a button
 * takes an id and a table row.
 */
#pragma once
// The editor's fixed buttons and their hit rectangles (design space, bounds inclusive).

namespace z808::ui {

enum ButtonId {
    kButtonPrevious = 0,
    kButtonNext = 1,
    kButtonInit = 2,
    kButtonRandom = 3,
    kButtonSave = 4,
    kButtonDelete = 5,
    kButtonOctaveDown = 6,
    kButtonOctaveUp = 7,
    kButtonName = 8,
    kButtonOptions = 9,
    kButtonKeyTrack = 10,
};

struct ButtonRect {
    int id;
    double x0, x1, y0, y1;
};

// Rows are not in id order, so search by id instead of indexing. No two rectangles overlap; if two
// did, the earlier row would win.
inline constexpr ButtonRect kButtons[] = {
    {kButtonPrevious, 103.5, 132.5, 92.5, 117.5},
    {kButtonName, 135.5, 586.5, 92.5, 117.5},
    {kButtonNext, 591.5, 620.5, 92.5, 117.5},
    {kButtonInit, 635.5, 700.5, 92.5, 117.5},
    {kButtonRandom, 707.5, 764.5, 92.5, 117.5},
    {kButtonSave, 771.5, 844.5, 92.5, 117.5},
    {kButtonDelete, 851.5, 936.5, 92.5, 117.5},
    {kButtonOptions, 845.5, 950.5, 59.5, 82.5},
    {kButtonOctaveDown, 811.5, 844.5, 600.5, 619.5},
    {kButtonOctaveUp, 905.5, 938.5, 600.5, 619.5},
    {kButtonKeyTrack, 747.5, 780.5, 600.5, 619.5},
};

// The button under a design-space point, or -1.
inline int buttonAt(double x, double y)
{
    // At y = 100, x = 132.5 still hits PREVIOUS, while 134 lies in the gap before NAME and gives
    // -1.
    for (const ButtonRect& b : kButtons)
        if (x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1)
            return b.id;
    return -1;
}

} // namespace z808::ui
