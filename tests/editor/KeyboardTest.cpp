/*
 * Drives a KeyboardModel through computer keys, mouse positions, octave changes and light decay,
 * then checks what reached its host and what its queries report. The fixture gives each test a
 * fresh recorder and a model bound to it, so sent notes and stored octaves are compared as exact
 * ordered lists. Where set-up presses would add entries, the recorder is cleared first, so the
 * expected list holds just what the step under test sent. A new model stands at octave 0 with
 * lowest note 36, and the computer keys play 36 + 12 * octave + slot.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "editor/model/Keyboard.hpp"

using namespace z808::ui;

namespace {

// One playNote call. Velocity 0 marks a note's end, so a single list keeps starts and ends in the
// order they were sent.
struct Note {
    int note;
    int velocity;
    bool operator==(const Note& o) const { return note == o.note && velocity == o.velocity; }
};

// Found by googletest through the argument's namespace, so a failed list comparison prints entries
// such as "on 36 v100".
std::ostream& operator<<(std::ostream& os, const Note& n)
{
    return os << (n.velocity > 0 ? "on " : "off ") << n.note << " v" << n.velocity;
}

// Equality includes the velocity, so each expected start also demands exactly 100.
Note on(int note) { return {note, 100}; }
Note off(int note) { return {note, 0}; }

// Records what the keyboard sends to the engine.
struct Recorder : KeyboardHost {
    std::vector<Note> notes;
    std::vector<int> octaves;
    void playNote(uint8_t note, uint8_t velocity) override { notes.push_back({note, velocity}); }
    void storeOctave(int octave) override { octaves.push_back(octave); }
    // Forgets the records only. Keys held in the model stay held, which lets a test clear between
    // a press and its release.
    void clear()
    {
        notes.clear();
        octaves.clear();
    }
};

// The host is declared before the model because members are built in that order and the model is
// constructed from it.
struct Keyboard : testing::Test {
    Recorder host;
    KeyboardModel k{host};

    // The physical key of a character: a letter with or without Shift is one key.
    static unsigned code(char key)
    {
        // 'a' and 'A' both give 1097, while ';' gives 1059 and ':' 1058. The 1000 keeps codes away
        // from 0, which the model takes as "no physical code".
        return 1000u + static_cast<unsigned char>(key >= 'A' && key <= 'Z' ? key + ('a' - 'A') : key);
    }
    bool press(char key, unsigned mods = 0) { return send(key, mods, true); }
    bool release(char key, unsigned mods = 0) { return send(key, mods, false); }
    bool send(char key, unsigned mods, bool isPress)
    {
        // The result says whether the keyboard took the event, which is separate from whether a
        // note was sent.
        return k.computerKey(static_cast<unsigned char>(key), code(key), mods, isPress);
    }

    std::string range() const
    {
        char buf[40];
        k.rangeText(buf, sizeof(buf));
        return buf;
    }
    std::string box() const
    {
        char buf[8];
        k.octaveText(buf, sizeof(buf));
        return buf;
    }
};

// Searches the notes of the current octave setting. Null means the note is outside the three
// octaves shown: 36 is found at octave 0 but not at octave 2, which starts at 60.
const KeyRect* keyForNote(const KeyboardModel& k, int note)
{
    for (const KeyRect& r : k.whiteKeys())
        if (r.note == note)
            return &r;
    for (const KeyRect& r : k.blackKeys())
        if (r.note == note)
            return &r;
    return nullptr;
}

} // namespace

TEST_F(Keyboard, GeometryCoversThreeOctavesWithoutGaps)
{
    const auto& whites = k.whiteKeys();
    const auto& blacks = k.blackKeys();
    // These must stop the test on failure, because the loops below index 21 and 15 elements.
    ASSERT_EQ(whites.size(), 21u);
    ASSERT_EQ(blacks.size(), 15u);

    const int whiteNotes[21] = {36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71};
    const int blackNotes[15] = {37, 39, 42, 44, 46, 49, 51, 54, 56, 58, 61, 63, 66, 68, 70};
    for (int i = 0; i < 21; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(whites[i].note, whiteNotes[i]);
        EXPECT_FALSE(whites[i].black);
        // The span from 44 to 936 is shared by 21 white keys, about 42.476 each.
        EXPECT_NEAR(whites[i].width(), 892.0 / 21.0, 1e-3);
        if (i > 0)
            EXPECT_NEAR(whites[i].left, whites[i - 1].right, 1e-3);
    }
    EXPECT_FLOAT_EQ(whites.front().left, 44.0f);
    EXPECT_NEAR(whites.back().right, 936.0f, 1e-3);
    for (int i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(blacks[i].note, blackNotes[i]);
        EXPECT_TRUE(blacks[i].black);
        EXPECT_NEAR(blacks[i].width(), 0.57 * 892.0 / 21.0, 1e-3);
    }
}

TEST_F(Keyboard, GeometryBlackKeysLeanByPitchClass)
{
    const double w = 892.0 / 21.0;
    struct Case {
        int black;
        double offset;  // in white widths, from the gap between the two white keys
    };
    // C# leans left of its gap by 0.07 * 42.476, about 2.97, and G# (44) sits right on it. Note 70
    // is 46 two octaves up with the same offset, so the pattern repeats by octave.
    const Case cases[] = {{37, -0.07}, {39, 0.07}, {42, -0.06}, {44, 0.0}, {46, 0.06}, {70, 0.06}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.black);
        const KeyRect* black = keyForNote(k, c.black);
        // The semitone below a black key is always a white key, here its left neighbour.
        const KeyRect* below = keyForNote(k, c.black - 1);
        ASSERT_NE(black, nullptr);
        ASSERT_NE(below, nullptr);
        EXPECT_NEAR(black->centre(), below->right + c.offset * w, 1e-3);
    }
}

TEST_F(Keyboard, GeometryAndTextsFollowTheOctave)
{
    struct Case {
        int octave;
        const char* range;
        const char* box;
        int lowest, highest;
    };
    const Case cases[] = {
        {0, "C2 - B4 / QWERTY", "C2", 36, 71},
        {1, "C3 - B5 / QWERTY", "C3", 48, 83},
        {2, "C4 - B6 / QWERTY", "C4", 60, 95},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.octave);
        k.setOctave(c.octave);
        EXPECT_EQ(k.octave(), c.octave);
        EXPECT_EQ(range(), c.range);
        EXPECT_EQ(box(), c.box);
        EXPECT_EQ(k.whiteKeys().front().note, c.lowest);
        EXPECT_EQ(k.whiteKeys().back().note, c.highest);
        EXPECT_EQ(k.blackKeys().front().note, c.lowest + 1);
        // An octave change renumbers the keys but does not move them.
        EXPECT_FLOAT_EQ(k.whiteKeys().front().left, 44.0f);
    }
}

TEST_F(Keyboard, ComputerKeysPlayTheirSemitoneAboveTheOctaveBase)
{
    // A character's position in this string is its semitone slot: 'a' is 0, 'w' 1 and ';' 16.
    const char* keys = "awsedftgyhujkolp;";
    for (int octave = 0; octave < 3; ++octave) {
        k.setOctave(octave);
        for (int slot = 0; slot < 17; ++slot) {
            SCOPED_TRACE(testing::Message() << "octave " << octave << " key " << keys[slot]);
            host.clear();
            // The highest case is octave 2 with slot 16: 36 + 24 + 16 = 76.
            const int note = 36 + 12 * octave + slot;
            EXPECT_TRUE(press(keys[slot]));
            EXPECT_TRUE(release(keys[slot]));
            EXPECT_EQ(host.notes, (std::vector<Note>{on(note), off(note)}));
        }
    }
}

TEST_F(Keyboard, ComputerKeysAutoRepeatSendsOneNoteOn)
{
    // Repeats are still reported as taken although only the first press sends a note.
    EXPECT_TRUE(press('a'));
    EXPECT_TRUE(press('a'));
    EXPECT_TRUE(press('a'));
    EXPECT_TRUE(release('a'));
    EXPECT_TRUE(release('a'));  // a stray release is still the keyboard's
    EXPECT_EQ(host.notes, (std::vector<Note>{on(36), off(36)}));
}

TEST_F(Keyboard, ComputerKeysModifiers)
{
    // Shift and caps lock play like the plain letter.
    EXPECT_TRUE(press('A', kModShift));
    // Ends the note begun as 'A', since both characters share one physical code.
    EXPECT_TRUE(release('a'));
    // An upper-case letter without the Shift modifier is the caps lock case.
    EXPECT_TRUE(press('E'));
    EXPECT_TRUE(release('E', kModShift));
    EXPECT_EQ(host.notes, (std::vector<Note>{on(36), off(36), on(39), off(39)}));
    host.clear();

    // Shortcuts are left to others, the octave keys included.
    for (unsigned mod : {kModControl, kModAlt, kModSuper, kModControl | kModShift}) {
        // Shift alone is allowed, but it does not make a Control combination playable.
        SCOPED_TRACE(mod);
        EXPECT_FALSE(press('a', mod));
        EXPECT_FALSE(release('a', mod));
        // Without a modifier this would raise the octave; the check after the loop shows it did
        // not.
        EXPECT_FALSE(press('x', mod));
    }
    EXPECT_TRUE(host.notes.empty());
    EXPECT_EQ(k.octave(), 0);

    // Only ';' itself plays the top key; its shifted form and keys outside the map do not.
    EXPECT_FALSE(press(':'));
    EXPECT_FALSE(press('q'));
    EXPECT_FALSE(press('1'));
    EXPECT_FALSE(press('\r'));
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(Keyboard, ANoteEndsWithItsKeyWhateverIsHeldByThen)
{
    // Control pressed while "a" is held: the release is a shortcut's, but the note ends.
    press('a');
    EXPECT_TRUE(release('a', kModControl));
    // Shift pressed while ";" is held: the key is let go as ":", and found by its code.
    press(';');
    // Calls the model directly, because the helper would derive the code from ':' and get 1058,
    // not the 1059 that was pressed.
    EXPECT_TRUE(k.computerKey(':', code(';'), kModShift, false));
    EXPECT_EQ(host.notes, (std::vector<Note>{on(36), off(36), on(52), off(52)}));
    host.clear();

    // Without a physical code the character decides.
    EXPECT_TRUE(k.computerKey('d', 0, 0, true));
    // Both keys carry code 0 here, yet 's' must not end the note of 'd': two zero codes are no
    // match. The character comparison ignores case, so 'D' does end it.
    EXPECT_FALSE(k.keyReleased('s', 0));
    EXPECT_TRUE(k.keyReleased('D', 0));
    EXPECT_FALSE(k.keyReleased('d', 0));  // nothing left to end
    EXPECT_EQ(host.notes, (std::vector<Note>{on(40), off(40)}));
}

TEST_F(Keyboard, OctaveKeysClampStoreTheStateAndTakeTheEvent)
{
    EXPECT_TRUE(press('z'));  // already at the bottom
    EXPECT_TRUE(host.octaves.empty());
    // Octave keys act on the press alone, so their release is not taken.
    EXPECT_FALSE(release('z'));

    EXPECT_TRUE(press('x'));
    EXPECT_TRUE(press('X'));
    EXPECT_TRUE(press('x'));  // already at the top
    EXPECT_FALSE(release('x'));
    EXPECT_EQ(k.octave(), 2);
    // Three presses store two values: a step stopped by the limit is taken as an event but not
    // reported to the host.
    EXPECT_EQ(host.octaves, (std::vector<int>{1, 2}));

    k.octaveStep(-1);
    k.setOctave(-5);
    k.setOctave(9);
    // Starting from 2, the step gives 1, -5 is clamped to 0 and 9 to 2. The host receives the
    // clamped value, not the requested one.
    EXPECT_EQ(host.octaves, (std::vector<int>{1, 2, 1, 0, 2}));
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(Keyboard, OctaveChangeTransposesTheHeldChord)
{
    press('a');
    press('e');
    host.clear();

    EXPECT_TRUE(press('x'));
    // Held keys move in slot order, and each old note ends before its replacement starts.
    EXPECT_EQ(host.notes, (std::vector<Note>{off(36), on(48), off(39), on(51)}));
    // The argument is a slot, not a note; the result is the note that slot is sounding.
    EXPECT_EQ(k.heldKey(0), 48);
    EXPECT_EQ(k.heldKey(3), 51);
    EXPECT_EQ(k.keyLight(48), 1.0f);
    host.clear();

    // The key lets go of the note it holds now.
    release('a');
    EXPECT_EQ(host.notes, (std::vector<Note>{off(48)}));
    host.clear();

    // A refused step moves nothing.
    press('x');
    press('x');
    host.clear();
    // The model is at octave 2 and "e" is still held, so a retrigger caused by the refused step
    // would show up here.
    press('x');
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(Keyboard, OctaveChangeLeavesTheMouseNoteAlone)
{
    const KeyRect* c2 = keyForNote(k, 36);
    // The height 690 is below the black keys' lower edge, so the white key is hit.
    ASSERT_TRUE(k.mousePress(c2->centre(), 690.0));
    host.clear();
    k.setOctave(1);
    EXPECT_TRUE(host.notes.empty());
    // The mouse holds a note number, not a position: the same spot now belongs to 48, but the
    // release must end 36.
    EXPECT_EQ(k.mouseNote(), 36);
    k.mouseRelease();
    EXPECT_EQ(host.notes, (std::vector<Note>{off(36)}));
}

TEST_F(Keyboard, RestoredOctaveSendsNothingAndKeepsHeldNotes)
{
    press('a');
    host.clear();
    // Clamps like setOctave, but neither stores the value through the host nor transposes held
    // keys.
    k.restoreOctave(7);
    EXPECT_EQ(k.octave(), 2);
    EXPECT_EQ(k.whiteKeys().front().note, 60);
    EXPECT_TRUE(host.notes.empty());
    EXPECT_TRUE(host.octaves.empty());
    EXPECT_EQ(k.heldKey(0), 36);

    // The key lets go of the note it started, not the one it would play now.
    release('a');
    EXPECT_EQ(host.notes, (std::vector<Note>{off(36)}));

    k.restoreOctave(-3);
    EXPECT_EQ(k.octave(), 0);
    EXPECT_TRUE(host.octaves.empty());
}

TEST_F(Keyboard, MouseHitsBlackKeysAboveTheirLowerEdgeOnly)
{
    // C#2 covers the right end of C2 and the left end of D2.
    const KeyRect* cSharp = keyForNote(k, 37);
    const KeyRect* c2 = keyForNote(k, 36);
    ASSERT_NE(cSharp, nullptr);
    // The midpoint below lies over both keys only if they really overlap.
    ASSERT_GT(c2->right, cSharp->left);
    // C2 ends at about 86.48 and C#2 starts at about 71.40, so this is near 78.94.
    const double x = 0.5 * (cSharp->left + c2->right);  // over both keys

    struct Case {
        double x, y;
        int note;  // 0 = nothing
    };
    // The keys span 627 to 706 in height and 44 to 936 across. The black keys' lower edge falls
    // between 675.98 and 676.5, where the same x changes from 37 to 36.
    const Case cases[] = {
        {x, 650.0, 37},
        {x, 675.98, 37},
        {x, 676.5, 36},
        {cSharp->left, 640.0, 37},  // edges count
        {c2->left + 2.0, 640.0, 36},
        {x, 627.0, 37},
        {x, 706.0, 36},
        {x, 626.9, 0},
        {x, 706.1, 0},
        {43.0, 690.0, 0},
        {937.0, 690.0, 0},
        {935.5, 690.0, 71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        host.clear();
        EXPECT_EQ(k.mousePress(c.x, c.y), c.note != 0);
        EXPECT_EQ(k.mouseNote(), c.note);
        if (c.note != 0) {
            EXPECT_EQ(k.keyLight(c.note), 1.0f);
            EXPECT_TRUE(k.mouseRelease());
            EXPECT_EQ(host.notes, (std::vector<Note>{on(c.note), off(c.note)}));
        } else {
            EXPECT_TRUE(host.notes.empty());
        }
        EXPECT_EQ(k.mouseNote(), 0);
    }
    EXPECT_FALSE(k.mouseRelease());
}

TEST_F(Keyboard, MouseKeysFollowTheOctave)
{
    k.setOctave(2);
    const KeyRect& top = k.whiteKeys().back();
    // Hit testing uses the current notes: the last white key is 36 + 24 + 35 = 95.
    ASSERT_TRUE(k.mousePress(top.centre(), 700.0));
    EXPECT_EQ(k.mouseNote(), 95);
}

TEST_F(Keyboard, MousePressWithoutReleaseDoesNotLeaveANoteHanging)
{
    k.mousePress(keyForNote(k, 36)->centre(), 690.0);
    // A new press first ends the note the mouse still holds, then starts its own.
    k.mousePress(keyForNote(k, 38)->centre(), 690.0);
    k.mouseRelease();
    EXPECT_EQ(host.notes, (std::vector<Note>{on(36), off(36), on(38), off(38)}));
}

TEST_F(Keyboard, ReleaseAllLetsGoOfComputerKeysAndTheMouse)
{
    press('a');
    press('e');
    press(';');
    k.mousePress(keyForNote(k, 60)->centre(), 690.0);
    host.clear();

    k.releaseAll();
    // Computer keys are let go in slot order, then the mouse.
    EXPECT_EQ(host.notes, (std::vector<Note>{off(36), off(39), off(52), off(60)}));
    for (int slot = 0; slot < 17; ++slot)
        EXPECT_EQ(k.heldKey(slot), -1);
    EXPECT_EQ(k.mouseNote(), 0);

    // Nothing is left to release; the keys' own releases arriving later send nothing.
    host.clear();
    k.releaseAll();
    release('a');
    EXPECT_TRUE(host.notes.empty());
}

TEST_F(Keyboard, HeldNotesListsComputerKeysAndTheMouse)
{
    // Left uninitialised, so heldNotes has to write all 128 entries; the second call must likewise
    // overwrite the first result.
    bool held[128];
    k.heldNotes(held);
    for (bool h : held)
        EXPECT_FALSE(h);

    press('k');  // C3
    k.mousePress(keyForNote(k, 64)->centre(), 690.0);
    k.heldNotes(held);
    for (int n = 0; n < 128; ++n)
        EXPECT_EQ(held[n], n == 48 || n == 64) << n;
}

TEST_F(Keyboard, KeyLightsFadeAfterReleaseAndStayLitWhileHeld)
{
    press('a');
    press('s');
    release('s');
    k.mousePress(keyForNote(k, 60)->centre(), 690.0);
    k.mouseRelease();
    k.mousePress(keyForNote(k, 62)->centre(), 690.0);

    // Idle ticks at 60 Hz take 9 * 1/60 = 0.15 each: released keys are dark after 7.
    const float decay = 9.0f / 60.0f;
    k.decayLights(decay);
    // Both released keys fade from full light whether a computer key or the mouse lit them.
    EXPECT_NEAR(k.keyLight(38), 0.85f, 1e-6);
    EXPECT_NEAR(k.keyLight(60), 0.85f, 1e-6);
    // Six more ticks make seven. Six in all would leave 0.10, and the seventh must stop at exactly
    // 0 instead of going negative.
    for (int tick = 1; tick < 7; ++tick)
        k.decayLights(decay);
    for (int n : {38, 60})
        EXPECT_EQ(k.keyLight(n), 0.0f) << n;
    EXPECT_EQ(k.keyLight(36), 1.0f);
    EXPECT_EQ(k.keyLight(62), 1.0f);
    EXPECT_EQ(k.keyLight(40), 0.0f);

    // A stalled idle clock fades by a fixed step instead of jumping to dark.
    release('a');
    // The key stayed at full light while held, so its fade starts from 1.0 only now.
    k.decayLights(0.25f);
    EXPECT_FLOAT_EQ(k.keyLight(36), 0.75f);
}

TEST_F(Keyboard, HintsRunFromAOnTheBaseNoteToSemicolon)
{
    for (int octave = 0; octave < 3; ++octave) {
        SCOPED_TRACE(octave);
        k.setOctave(octave);
        const int base = 36 + 12 * octave;
        // Hints cover slots 0 to 16 only, although the drawn keys go on above them.
        EXPECT_EQ(k.hintFor(base - 1), nullptr);
        EXPECT_STREQ(k.hintFor(base), "A");
        EXPECT_STREQ(k.hintFor(base + 1), "W");
        EXPECT_STREQ(k.hintFor(base + 12), "K");
        EXPECT_STREQ(k.hintFor(base + 16), ";");
        EXPECT_EQ(k.hintFor(base + 17), nullptr);
    }
}

TEST(KeyboardNoteNames, ByPitchClass)
{
    EXPECT_STREQ(noteName(36), "C");
    EXPECT_STREQ(noteName(37), "C#");
    EXPECT_STREQ(noteName(71), "B");
    EXPECT_STREQ(noteName(70), "A#");
}
