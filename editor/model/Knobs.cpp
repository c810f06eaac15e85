/*
 * Places the knobs, turns mouse input into parameter values and writes those values as text. A
 * press is resolved by knobAt to a parameter number, which the drag, double-click, menu, wheel and
 * readout code then take as their key. Drag and wheel results are normalized values held within
 * 0..1, and formatReadout maps such a value to the unit shown. KnobDrag needs begin before move,
 * because move works from the start value and position kept there.
 */
#include "editor/model/Knobs.hpp"

#include <cmath>
#include <cstdio>

#include "engine/Params.hpp"

namespace z808::ui {

// Rows are not indexed by parameter: 19 has no knob, so the row at index 19 holds parameter 20.
// Look a parameter up with knobSpot, which returns nullptr for 19.
const KnobSpot kKnobSpots[22] = {
    {0, "TUNE", 105.0f, 340.0f, 32.0f},
    {1, "DECAY", 259.0f, 340.0f, 32.0f},
    {2, "PITCH", 413.0f, 340.0f, 32.0f},
    {3, "P.DROP", 567.0f, 340.0f, 32.0f},
    {4, "CLICK", 721.0f, 340.0f, 32.0f},
    {5, "SUB", 875.0f, 340.0f, 32.0f},
    {6, "DRIVE", 105.0f, 422.0f, 32.0f},
    {7, "CUTOFF", 259.0f, 422.0f, 32.0f},
    {8, "BOOST", 721.0f, 422.0f, 32.0f},
    {9, "OUT", 875.0f, 422.0f, 32.0f},
    {10, nullptr, 833.0f, 218.0f, 55.0f},
    {11, "CRUSH", 105.0f, 534.0f, 32.0f},
    {12, "FOLD", 240.0f, 534.0f, 32.0f},
    {13, "FUZZ", 375.0f, 534.0f, 32.0f},
    {14, "WIDTH", 510.0f, 534.0f, 32.0f},
    {15, nullptr, 606.0f, 218.0f, 53.0f},
    {16, "DUCK", 645.0f, 534.0f, 32.0f},
    {17, "RATE", 780.0f, 534.0f, 32.0f},
    {18, "REC", 915.0f, 534.0f, 32.0f},
    {20, "RESO", 413.0f, 422.0f, 32.0f},
    {21, "LFO", 567.0f, 422.0f, 32.0f},
    {22, "GLIDE", 664.0f, 610.0f, 9.0f},
};

namespace {

// This knob moves more slowly than the others, both when dragged and under the wheel.
constexpr int kDistortion = 10;

float clamp01(float v)
{
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

} // namespace

int knobAt(double x, double y)
{
    for (const KnobSpot& k : kKnobSpots) {
        const double dx = x - k.cx;
        const double dy = y - k.cy;
        const double r = k.radius;
        // Squared distances keep a point exactly on the rim inside.
        if (dx * dx + dy * dy <= r * r)
            return k.param;
    }
    return -1;
}

const KnobSpot* knobSpot(int param)
{
    for (const KnobSpot& k : kKnobSpots)
        if (k.param == param)
            return &k;
    return nullptr;
}

void KnobDrag::begin(int p, double y, float value)
{
    param = p;
    // At 0.005 a full sweep takes 200 units of travel, at 0.0035 about 286.
    sensitivity = p == kDistortion ? 0.0035f : 0.005f;
    lastY = y;
    startValue = value;
    accum = 0.0f;
}

float KnobDrag::move(double y, bool fine)
{
    // Travel accumulates from the start value and only the result is clamped, so
    // overshooting past an end and coming back does not shift the knob.
    accum += static_cast<float>(lastY - y) * (fine ? 0.1f : 1.0f);
    // Each move adds only its own travel, so switching fine on or off in mid-drag affects later
    // movement and does not make the knob jump. From 0.5, 40 units up gives 0.7, or 0.52 when
    // fine.
    lastY = y;
    return clamp01(startValue + accum * sensitivity);
}

bool KnobClicks::press(int p, double now)
{
    const bool twice = p >= 0 && p == param && now - time >= 0.0 && now - time <= kDoubleClickSeconds;
    // Forgetting the knob after a double click makes a third quick press start a new pair instead
    // of counting as another double.
    param = twice ? -1 : p;
    time = now;
    return twice;
}

void KnobMenu::open(int p, double atX, double atY)
{
    param = p;
    hover = kNone;
    // Shifts the menu left or up where needed so that it ends 2 units inside the 980 x 750 design
    // space.
    x = static_cast<float>(atX + kWidth > 978.0 ? 978.0 - kWidth : atX);
    y = static_cast<float>(atY + 2.0f * kRowHeight > 748.0 ? 748.0 - 2.0f * kRowHeight : atY);
}

int KnobMenu::itemAt(double px, double py) const
{
    if (!isOpen() || px < x || px > x + kWidth || py < y || py > y + 2.0f * kRowHeight)
        return kNone;
    // The dividing line itself belongs to the lower row.
    return py < y + kRowHeight ? kLearn : kForget;
}

std::string withoutController(const std::string& learned, int p)
{
    if (p < 0 || p >= static_cast<int>(kParamCount))
        return learned;
    // The colon is part of the match, so a symbol that merely ends with this one is not removed
    // with it.
    const std::string tail = std::string(":") + kParams[p].symbol;
    std::string out;
    size_t at = 0;
    while (at < learned.size()) {
        size_t end = learned.find(' ', at);
        if (end == std::string::npos)
            end = learned.size();
        const std::string pair = learned.substr(at, end - at);
        const bool match = pair.size() > tail.size() && pair.compare(pair.size() - tail.size(), tail.size(), tail) == 0;
        // Empty pieces from doubled spaces are dropped too, so the rebuilt list has single spaces
        // and none at either end.
        if (!pair.empty() && !match)
            out += (out.empty() ? "" : " ") + pair;
        at = end + 1;
    }
    return out;
}

float wheelStep(int p, float value, double delta)
{
    const float step = p == kDistortion ? 0.03f : 0.05f;
    return clamp01(value + static_cast<float>(delta) * step);
}

void noteName(double hz, char* buf, size_t size)
{
    if (buf == nullptr || size == 0)
        return;
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const double midi = 69.0 + 12.0 * std::log2(hz / 440.0);
    // Zero hertz gives minus infinity and a negative frequency NaN; the negated test catches both
    // before lround, which has no meaningful result for them.
    if (!(midi > -1000.0 && midi < 1000.0)) {
        std::snprintf(buf, size, "-");
        return;
    }
    const long note = std::lround(midi);
    // Cents are measured from the nearest note, so they stay within -50..50: 450 Hz is 69.39,
    // shown as "A4 +39".
    const long cents = std::lround(100.0 * (midi - static_cast<double>(note)));
    // Integer division rounds toward zero, so negative notes are shifted by 11 first: note -1
    // gives octave -2, not -1.
    const long octave = (note >= 0 ? note / 12 : (note - 11) / 12) - 1;
    const char* name = kNames[((note % 12) + 12) % 12];
    if (cents == 0)
        std::snprintf(buf, size, "%s%ld", name, octave);
    else
        std::snprintf(buf, size, "%s%ld %+ld", name, octave, cents);
}

void formatReadout(int p, float v, char* buf, size_t size, double hostBpm, bool keyTrack)
{
    if (buf == nullptr || size == 0)
        return;
    switch (p) {
    case 0: {
        // The engine's own frequency, so the note named is the one that sounds.
        const double hz = baseFrequency(clampParam(v), false);
        char note[16];
        noteName(hz, note, sizeof(note));
        if (keyTrack)
            std::snprintf(buf, size, "KEY %s", note);
        else
            std::snprintf(buf, size, "%.1f HZ %s", hz, note);
        break;
    }
    // The exponential readouts multiply the lowest value by exp(k * v), where k is the natural log
    // of highest over lowest. Here k is ln 60, so the range is 0.05 to 3 s and the middle of the
    // knob reads 0.39 s.
    case 1:
        std::snprintf(buf, size, "%.2f s", 0.05f * std::exp(4.0943446f * v));
        break;
    case 2:
        std::snprintf(buf, size, "x%.1f", 1.0f + 7.0f * v);
        break;
    case 3:
        std::snprintf(buf, size, "%.0f ms", 2.0f * std::exp(5.521461f * v));
        break;
    case 7:
        std::snprintf(buf, size, "%.0f Hz", 50.0f * std::exp(5.9914646f * v));
        break;
    case 17:
        // A known host tempo replaces the knob's own 30 to 200 BPM in the text.
        if (hostBpm > 0.0)
            std::snprintf(buf, size, "HOST %d BPM", static_cast<int>(std::lround(hostBpm)));
        else
            std::snprintf(buf, size, "%.0f BPM", 30.0f * std::exp(1.89712f * v));
        break;
    case 18:
        std::snprintf(buf, size, "%.0f ms", 10.0f * std::exp(4.3820267f * v));
        break;
    case 20:
        std::snprintf(buf, size, "%.2f Q", 0.707f * std::exp(2.8314471f * v));
        break;
    case 21:
        std::snprintf(buf, size, "%.0f %%", 100.0f * v);
        break;
    case kGlide: {
        // The engine's slide time, 0.01 x 150^v s; whole milliseconds up to 999.
        const int ms = static_cast<int>(std::lround(1000.0 * glideSeconds(v)));
        // The unit is chosen after rounding, so 999.6 ms appears as "1.00 S" and not as "1000 MS".
        if (!(v > 0.0f))
            std::snprintf(buf, size, "OFF");
        else if (ms < 1000)
            std::snprintf(buf, size, "%d MS", ms);
        else
            std::snprintf(buf, size, "%.2f S", glideSeconds(v));
        break;
    }
    default:
        // Adding 0.5 before the cast rounds to the nearest percent: 0.456 shows as 46%.
        std::snprintf(buf, size, "%d%%", static_cast<int>(100.0f * v + 0.5f));
        break;
    }
}

} // namespace z808::ui
