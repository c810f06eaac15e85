/*
 * Picks the footer's wording and decides how long a message stays up. Text is formatted into
 * fixed-size buffers, where snprintf cuts what does not fit. The clock is not read here: callers
 * pass the time in, and show and visible must be given the same clock.
 */
#include "editor/model/Footer.hpp"

#include <cstdio>
#include <cstdlib>

namespace z808::ui {

// Indexed directly by parameter number, so the order of the rows must follow the parameter
// numbering.
const ParamHint kParamHints[kParamCount] = {
    {"TUNE", "BASS FREQUENCY"},
    {"DECAY", "AMPLITUDE DECAY"},
    {"PITCH", "PITCH SWEEP AMOUNT"},
    {"P.DROP", "PITCH DROP TIME"},
    {"CLICK", "TRANSIENT CLICK"},
    {"SUB", "SUB OSCILLATOR"},
    {"DRIVE", "SATURATION DRIVE"},
    {"CUTOFF", "RESONANT LOW-PASS CUTOFF"},
    {"BOOST", "PRE-GAIN BOOST"},
    {"OUT", "MASTER OUTPUT"},
    {"DIST", "POST-SATURATION DISTORTION"},
    {"CRUSH", "SAMPLE-HOLD / BIT CRUSHER"},
    {"FOLD", "TRIANGLE WAVEFOLDER"},
    {"FUZZ", "ASYMMETRIC FUZZ"},
    {"WIDTH", "HAAS STEREO WIDTH"},
    {"PUNCH", "TRANSIENT ATTACK SHAPE"},
    {"DUCK", "SIDECHAIN DUCK DEPTH"},
    {"RATE", "SIDECHAIN PUMP TEMPO"},
    {"REC", "SIDECHAIN RECOVERY TIME"},
    {"MODE", "SIDECHAIN PROFILE"},
    {"RESO", "FILTER RESONANCE"},
    {"LFO", "FILTER LFO AMOUNT"},
    {"GLIDE", "MONO LEGATO SLIDE TIME, OFF = POLY"},
};

// Typing a name outranks a hovered knob, and a parameter number outside the table falls through to
// the general help line.
void footerLeftText(bool typingName, int hoverParam, char* buf, size_t size, int learnedCc)
{
    if (typingName)
        std::snprintf(buf, size, "%s", "TYPE A NAME   /   ENTER = CONFIRM   /   ESC = CANCEL");
    else if (hoverParam >= 0 && hoverParam < static_cast<int>(kParamCount) && learnedCc >= 0)
        std::snprintf(buf, size, "CC %d -> %s   /   %s", learnedCc, kParamHints[hoverParam].shortName,
                      kParamHints[hoverParam].description);
    else if (hoverParam >= 0 && hoverParam < static_cast<int>(kParamCount))
        std::snprintf(buf, size, "%s   /   %s", kParamHints[hoverParam].shortName, kParamHints[hoverParam].description);
    else
        std::snprintf(buf, size, "%s",
                      "PRESET NAME = GENRE LIST   /   PLAY  A W S E D F T G Y H U J K O L P ;   /   OCTAVE  Z / X");
}

void StatusLine::show(const char* message, double now, double seconds)
{
    // A null message is stored as empty text, which visible treats as no message at all.
    std::snprintf(text, sizeof(text), "%s", message != nullptr ? message : "");
    expiry = now + seconds;
}

const char* StatusLine::visible(double now) const
{
    return now < expiry && text[0] != '\0' ? text : nullptr;
}

IdleStep idleStep(double lastIdleTime, double now)
{
    const double dt = now - lastIdleTime;
    // A last time of 0 means no tick has happened yet. A 0.02 s interval decays the lights by
    // 0.18; a long pause takes the fixed step instead, so the animation does not jump.
    if (lastIdleTime > 0.0 && dt > 0.0 && dt < 0.5)
        return {dt, static_cast<float>(9.0 * dt)};
    return {0.016, 0.25f};
}

int octaveFromState(const char* value)
{
    if (value == nullptr || value[0] == '\0')
        return -1;
    // Text without a leading number reads as 0 and so restores octave 0; "7" is limited to 2.
    const int o = std::atoi(value);
    return o < 0 ? 0 : (o > 2 ? 2 : o);
}

} // namespace z808::ui
