#include "editor/model/Keyboard.hpp"

#include <cstdio>

namespace z808::ui {

namespace {

// Semitone above the base note -> computer key (a piano row on a QWERTY layout).
constexpr char kPlayingKeys[KeyboardModel::kPlayingKeys + 1] = "awsedftgyhujkolp;";
constexpr const char* kHintLetters[KeyboardModel::kPlayingKeys] = {
    "A", "W", "S", "E", "D", "F", "T", "G", "Y", "H", "U", "J", "K", "O", "L", "P", ";",
};

// White notes at octave 0: C2 to B4.
constexpr uint8_t kWhiteNotes[KeyboardModel::kWhiteKeys] = {
    36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71,
};

// Mouse hits compare in double: 675.98 as a float lies just below the line.
constexpr double kHitTop = 627.0;
constexpr double kHitBottom = 706.0;
constexpr double kHitBlackBottom = 675.98;

constexpr float kWhiteWidth = 892.0f / 21.0f;
constexpr float kBlackHalfWidth = 12.105714f;  // 0.57 white widths in all

// Black keys lean away from their neighbours the way a piano's do: offset in white
// widths by the pitch class of the white key below.
float blackOffset(int pitchClass)
{
    switch (pitchClass) {
    case 0: return -0.07f;  // C#
    case 2: return 0.07f;   // D#
    case 5: return -0.06f;  // F#
    case 9: return 0.06f;   // A#
    default: return 0.0f;   // G#
    }
}

unsigned folded(unsigned key)
{
    return key >= 'A' && key <= 'Z' ? key + ('a' - 'A') : key;
}

int slotOf(unsigned key)
{
    for (int i = 0; i < KeyboardModel::kPlayingKeys; ++i)
        if (key == static_cast<unsigned char>(kPlayingKeys[i]))
            return i;
    return -1;
}

const KeyRect* hit(const KeyRect* keys, size_t count, double x)
{
    for (size_t i = 0; i < count; ++i)
        if (x >= keys[i].left && x <= keys[i].right)
            return &keys[i];
    return nullptr;
}

} // namespace

const char* noteName(int note)
{
    static const char* const kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    return kNames[((note % 12) + 12) % 12];
}

KeyboardModel::KeyboardModel(KeyboardHost& h)
    : host(h)
{
    heldKeys.fill(-1);
    buildKeyGeometry();
}

void KeyboardModel::buildKeyGeometry()
{
    const int shift = 12 * octaveValue;
    int b = 0;
    for (int k = 0; k < kWhiteKeys; ++k) {
        const float left = kKeysLeft + k * kWhiteWidth;
        whites[k] = KeyRect{left, 86.47619f + k * kWhiteWidth, static_cast<uint8_t>(kWhiteNotes[k] + shift), false};
        if (k + 1 < kWhiteKeys && kWhiteNotes[k + 1] - kWhiteNotes[k] > 1) {
            const float centre = whites[k].right + blackOffset(kWhiteNotes[k] % 12) * kWhiteWidth;
            blacks[b++] = KeyRect{centre - kBlackHalfWidth, centre + kBlackHalfWidth,
                                  static_cast<uint8_t>(kWhiteNotes[k] + 1 + shift), true};
        }
    }
}

void KeyboardModel::press(uint8_t note)
{
    keyLights[note] = 1.0f;
    host.playNote(note, kVelocity);
}

void KeyboardModel::release(uint8_t note)
{
    host.playNote(note, 0);
}

bool KeyboardModel::computerKey(unsigned key, unsigned keycode, unsigned modifiers, bool isPress)
{
    // Shortcuts belong to the window system and the host, not to the keyboard; but a
    // note ends with its key whatever is held by then.
    const bool shortcut = (modifiers & (kModControl | kModAlt | kModSuper)) != 0;
    if (!isPress) {
        const bool ended = keyReleased(key, keycode);
        if (shortcut)
            return ended;
        key = folded(key);
        return ended || (key != 'z' && key != 'x' && slotOf(key) >= 0);
    }
    if (shortcut)
        return false;
    key = folded(key);

    if (key == 'z' || key == 'x') {
        octaveStep(key == 'z' ? -1 : +1);
        return true;  // also at the end of the range
    }

    const int slot = slotOf(key);
    if (slot < 0)
        return false;
    const int note = baseNote() + slot;
    if (note > 127)
        return false;

    // Auto-repeat presses arrive while the slot is held and must not retrigger.
    if (heldKeys[slot] < 0) {
        heldKeys[slot] = note;
        heldKeycodes[slot] = keycode;
        press(static_cast<uint8_t>(note));
    }
    return true;
}

bool KeyboardModel::keyReleased(unsigned key, unsigned keycode)
{
    int slot = -1;
    for (int s = 0; keycode != 0 && s < kPlayingKeys && slot < 0; ++s)
        if (heldKeys[s] >= 0 && heldKeycodes[s] == keycode)
            slot = s;
    if (slot < 0)
        slot = slotOf(folded(key));
    if (slot < 0 || heldKeys[slot] < 0)
        return false;
    // The stored note, which may differ from the key's note if the octave changed meanwhile.
    release(static_cast<uint8_t>(heldKeys[slot]));
    heldKeys[slot] = -1;
    heldKeycodes[slot] = 0;
    return true;
}

void KeyboardModel::setOctave(int v)
{
    v = v < 0 ? 0 : (v > kOctaves - 1 ? kOctaves - 1 : v);
    if (v == octaveValue)
        return;
    octaveValue = v;
    buildKeyGeometry();
    host.storeOctave(v);

    // A chord held on the computer keys follows the octave while it sounds.
    for (int slot = 0; slot < kPlayingKeys; ++slot) {
        if (heldKeys[slot] < 0)
            continue;
        const int moved = baseNote() + slot;
        if (moved == heldKeys[slot] || moved > 127)
            continue;
        release(static_cast<uint8_t>(heldKeys[slot]));
        heldKeys[slot] = moved;
        press(static_cast<uint8_t>(moved));
    }
}

void KeyboardModel::restoreOctave(int v)
{
    v = v < 0 ? 0 : (v > kOctaves - 1 ? kOctaves - 1 : v);
    if (v == octaveValue)
        return;
    octaveValue = v;
    buildKeyGeometry();
}

bool KeyboardModel::mousePress(double x, double y)
{
    if (y < kHitTop || y > kHitBottom)
        return false;
    // Black keys sit on top of the white ones down to their lower edge.
    const KeyRect* key = y <= kHitBlackBottom ? hit(blacks.data(), blacks.size(), x) : nullptr;
    if (key == nullptr)
        key = hit(whites.data(), whites.size(), x);
    if (key == nullptr)
        return false;

    // A release that never arrived must not leave the old note hanging.
    if (mouseNoteValue != 0 && mouseNoteValue != key->note)
        release(mouseNoteValue);
    mouseNoteValue = key->note;
    press(key->note);
    return true;
}

bool KeyboardModel::mouseRelease()
{
    if (mouseNoteValue == 0)
        return false;
    release(mouseNoteValue);
    mouseNoteValue = 0;
    return true;
}

void KeyboardModel::releaseAll()
{
    for (int& held : heldKeys) {
        if (held < 0)
            continue;
        const int note = held;
        held = -1;
        release(static_cast<uint8_t>(note));
    }
    mouseRelease();
}

void KeyboardModel::decayLights(float decay)
{
    for (float& l : keyLights)
        if (l > 0.0f)
            l = l > decay ? l - decay : 0.0f;
    for (int held : heldKeys)
        if (held >= 0)
            keyLights[held] = 1.0f;
    if (mouseNoteValue != 0)
        keyLights[mouseNoteValue] = 1.0f;
}

void KeyboardModel::heldNotes(bool held[128]) const
{
    for (int n = 0; n < 128; ++n)
        held[n] = false;
    for (int note : heldKeys)
        if (note >= 0)
            held[note] = true;
    if (mouseNoteValue != 0)
        held[mouseNoteValue] = true;
}

const char* KeyboardModel::hintFor(int note) const
{
    const int slot = note - baseNote();
    return slot >= 0 && slot < kPlayingKeys ? kHintLetters[slot] : nullptr;
}

void KeyboardModel::rangeText(char* buf, size_t size) const
{
    const int low = baseNote();
    const int high = 71 + 12 * octaveValue;
    std::snprintf(buf, size, "%s%d - %s%d / QWERTY", noteName(low), low / 12 - 1, noteName(high), high / 12 - 1);
}

void KeyboardModel::octaveText(char* buf, size_t size) const
{
    std::snprintf(buf, size, "C%d", baseNote() / 12 - 1);
}

} // namespace z808::ui
