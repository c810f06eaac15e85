#pragma once
// The on-screen keyboard and the computer keys that play it, as plain state: what is
// held, what is lit, where the keys are. The editor draws it and carries its notes.
#include <array>
#include <cstddef>
#include <cstdint>

namespace z808::ui {

// Modifier bits as the window system reports them (the framework's values).
inline constexpr unsigned kModShift = 1u << 0;
inline constexpr unsigned kModControl = 1u << 1;
inline constexpr unsigned kModAlt = 1u << 2;
inline constexpr unsigned kModSuper = 1u << 3;

// Where the keyboard's notes and octave go.
class KeyboardHost {
public:
    // Channel 0; velocity 0 releases the note.
    virtual void playNote(uint8_t note, uint8_t velocity) = 0;
    // The "octave" state, kept by the engine across editor sessions.
    virtual void storeOctave(int octave) = 0;

protected:
    ~KeyboardHost() = default;
};

struct KeyRect {
    float left;
    float right;
    uint8_t note;
    bool black;

    float centre() const { return 0.5f * (left + right); }
    float width() const { return right - left; }
};

// Note name by pitch class: "C", "C#" ... "B".
const char* noteName(int note);

class KeyboardModel {
public:
    static constexpr int kOctaves = 3;
    static constexpr int kPlayingKeys = 17;
    static constexpr int kWhiteKeys = 21;
    static constexpr int kBlackKeys = 15;
    static constexpr uint8_t kVelocity = 100;

    // Design-space extent of the keys; black keys end at kBlackBottom.
    static constexpr float kKeysLeft = 44.0f;
    static constexpr float kKeysRight = 936.0f;
    static constexpr float kKeysTop = 627.0f;
    static constexpr float kKeysBottom = 706.0f;
    static constexpr float kBlackBottom = 675.98f;

    explicit KeyboardModel(KeyboardHost& host);

    // Computer key press or release with the character code, the code of the physical
    // key (0 where the window gives none) and the modifier mask as the window reports
    // them; true when the keyboard took the event.
    bool computerKey(unsigned key, unsigned keycode, unsigned modifiers, bool isPress);

    // A key let go, whoever has the keyboard and whatever modifiers are held now: ends
    // the note that key started. The key is found by its physical code where known
    // (Shift pressed meanwhile changes its character), else by its character. True when
    // a note ended.
    bool keyReleased(unsigned key, unsigned keycode);

    // Octave 0..2 from the Z / X keys and the "-" / "+" buttons: stores the state and
    // moves held computer keys to the new octave.
    void setOctave(int octave);
    void octaveStep(int delta) { setOctave(octaveValue + delta); }

    // The octave restored from the engine's state: no state is sent, held notes stay.
    void restoreOctave(int octave);

    // Left button on the key bed (design space); true when a key was hit.
    bool mousePress(double x, double y);
    // Left button released; true when a mouse note was let go.
    bool mouseRelease();

    // Focus loss: every held note is released.
    void releaseAll();

    // One idle tick: lights fade by decay, held notes light up again.
    void decayLights(float decay);

    int octave() const { return octaveValue; }
    int baseNote() const { return 36 + 12 * octaveValue; }
    int heldKey(int slot) const { return heldKeys[slot]; }
    uint8_t mouseNote() const { return mouseNoteValue; }
    float keyLight(int note) const { return keyLights[note]; }
    const std::array<KeyRect, kWhiteKeys>& whiteKeys() const { return whites; }
    const std::array<KeyRect, kBlackKeys>& blackKeys() const { return blacks; }

    // The notes held from the computer keys or by the mouse.
    void heldNotes(bool held[128]) const;

    // The computer key that plays a note at the current octave ("A" ... ";"), or nullptr.
    const char* hintFor(int note) const;

    // "C2 - B4 / QWERTY" and "C2"; buffers of 40 and 8 bytes are enough.
    void rangeText(char* buf, size_t size) const;
    void octaveText(char* buf, size_t size) const;

private:
    void buildKeyGeometry();
    void press(uint8_t note);
    void release(uint8_t note);

    KeyboardHost& host;
    int octaveValue = 0;
    std::array<int, kPlayingKeys> heldKeys;
    std::array<unsigned, kPlayingKeys> heldKeycodes{};  // physical key holding each slot
    uint8_t mouseNoteValue = 0;  // 0 = none; the lowest key is note 36
    std::array<float, 128> keyLights{};
    std::array<KeyRect, kWhiteKeys> whites{};
    std::array<KeyRect, kBlackKeys> blacks{};
};

} // namespace z808::ui
