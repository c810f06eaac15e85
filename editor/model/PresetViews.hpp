#pragma once
// The preset bar, the preset list panel and the name entry as plain logic: the texts the
// bar shows, the list's arithmetic and hit areas, and what each press, wheel turn, key and
// character does. Drawing lives in panels/PresetBar.cpp and panels/PresetListPanel.cpp;
// the library does the preset work.
#include <cstddef>
#include <cstdint>

#include "editor/model/GlyphCoverage.hpp"
#include "editor/model/PresetLibrary.hpp"

namespace z808::ui {

// Key codes as the window reports them (the framework's values; PresetBar.cpp checks
// them against DGL's). Enter has no name there: it arrives as the carriage return.
inline constexpr unsigned kKeyCodeBackspace = 0x08;
inline constexpr unsigned kKeyCodeEnter = 0x0D;
inline constexpr unsigned kKeyCodeEscape = 0x1B;
inline constexpr unsigned kKeyCodeUp = 0xE00D;
inline constexpr unsigned kKeyCodeDown = 0xE00F;
// Shift, Control, Alt and Super, left and right: no key of their own.
inline constexpr unsigned kKeyCodeShift = 0xE015;
inline constexpr unsigned kKeyCodeSuperR = 0xE01C;

// A key press: the event's key code and modifier mask.
struct KeyPress {
    unsigned key;
    unsigned mods;
};

// --- The preset bar ----------------------------------------------------------------

// Everything the bar writes for the library's present state.
struct PresetBarTexts {
    char name[128];        // name field: name and " *", or the typed name and "_"
    bool nameHot;          // a name is being typed: drawn in accentHot, else accent
    const char* genreTag;  // genre shown next to the name, nullptr for none
    char position[64];     // "TRAP  FACTORY 01/63", "UNSAVED", "ENTER = CONFIRM"
    bool deleteDimmed;     // the current preset is not a user preset
    const char* saveLabel;    // "SAVE", or "OVERWRITE" while Shift is held on a user preset
    const char* deleteLabel;  // "DEL", or "SURE?" while a delete waits for its second press
};
void presetBarTexts(const PresetLibrary& lib, PresetBarTexts& out);

// --- The preset list: layout --------------------------------------------------------

namespace presetlist {
inline constexpr int kRows = 11;             // preset rows shown at once
inline constexpr float kRowPitch = 22.0f;
inline constexpr float kRowsTop = 160.0f;    // slot of the first row
inline constexpr double kHitTop = 159.0;     // row n covers [159 + 22 n, 159 + 22 (n + 1))
// The genre column: ALL GENRES, the eleven genres and UNSORTED, closer together than
// the preset rows so that all thirteen end above the list's footer line.
inline constexpr int kGenreRows = 13;
inline constexpr float kGenrePitch = 18.0f;
inline constexpr float kGenreBand = 16.0f;
inline constexpr double kGenreBottom = kHitTop + kGenrePitch * kGenreRows;  // 393
inline constexpr double kRowsBottom = 401.0;

// The panel's area: presses inside are the list's, the wheel scrolls it.
inline constexpr double kPanelX0 = 135.5, kPanelX1 = 756.5, kPanelY0 = 120.5, kPanelY1 = 427.5;
// The bar's name field; a press on it closes the open list and goes no further.
inline constexpr double kNameX0 = 135.5, kNameX1 = 586.5, kNameY0 = 92.5, kNameY1 = 117.5;
} // namespace presetlist

enum ListButton { kListButtonNone = 0, kListButtonRename = 1, kListButtonClose = 2 };
inline constexpr int kNoGenreRow = -2;  // hoverGenre when no genre row is under the pointer

// Number of entries passing the genre filter (F).
int filteredCount(const PresetLibrary& lib);
// Rows shown: min(F, 11).
int visibleRows(int filtered);
// Largest first-row place: max(0, F - 11).
int maxListScroll(int filtered);
// Position of the entry at a place of the filtered sequence, or -1.
int positionAtPlace(const PresetLibrary& lib, int place);
// The next position after `position` that passes the filter, or -1.
int nextFilteredPosition(const PresetLibrary& lib, int position);

// The scrollbar, drawn only when not every entry fits.
struct ScrollThumb {
    bool shown;
    float x, width;
    float trackY, trackHeight;
    float y, height;
};
ScrollThumb scrollThumb(int filtered, int listScroll);
// listScroll for a thumb whose top is at `thumbTop`, clamped to the track.
int scrollForThumb(int filtered, double thumbTop);

// listScroll after a wheel turn: minus the delta truncated toward zero, kept in
// 0..F - 11; unchanged when every entry fits.
int wheelScroll(int listScroll, int filtered, double delta);
// listScroll that keeps `position` within the 11 rows; unchanged when the position is
// not valid or does not pass the filter.
int scrollIntoView(const PresetLibrary& lib, int listScroll, int position);

// Hit tests in design space.
// -1 "ALL GENRES", 0..10 a genre, PresetLibrary::kUnsortedFilter, or kNoGenreRow
int genreRowAt(double x, double y);
// Slot of a genre row (as genreRowAt gives it).
float genreRowTop(int genre);
// The scrollbar's hit area, when it is shown: a press there never loads a row.
bool onScrollbar(const ScrollThumb& t, double x, double y);
int presetRowAt(double x, double y);  // 0..10, or -1
int listButtonAt(double x, double y); // ListButton
bool insideList(double x, double y);
bool onNameField(double x, double y);

// "CLEAN" when drive, distortion, crush, fold, fuzz, punch and side depth are all off.
bool isCleanPreset(const PresetEntry& e);
// The row's tag: "CLEAN", "FACTORY" or "USER".
const char* presetTag(const PresetEntry& e, int position);

// --- The list's state ---------------------------------------------------------------

// The list panel's members. The genre filter is the library's; both it and listScroll
// survive closing and reopening.
struct PresetListView {
    bool open = false;
    int listScroll = 0;                    // place of the entry in the first row
    int hoverRow = -1;                     // position under the pointer, -1 for none
    int hoverListButton = kListButtonNone; // ListButton
    int hoverGenre = kNoGenreRow;          // -1 ALL GENRES, 0..10, kNoGenreRow
};

// --- What the shell calls -----------------------------------------------------------

// The bar, the list and the name entry wired to one library. Every entry point repaints
// through the host when it changes anything; the caller only forwards the event and
// uses the returned "handled".
class PresetControls {
public:
    PresetControls(PresetLibrary& library, PresetHost& editor) : lib(library), host(editor) {}

    const PresetListView& view() const { return state; }
    bool listOpen() const { return state.open; }
    bool typingName() const { return lib.renaming(); }

    // Opens the list with the current preset scrolled into view; closes it.
    void openList();
    void closeList();

    // The library's PresetHost::scrollIntoView: keeps a new current preset visible
    // while the list is open; ignored while it is closed.
    void currentChanged(int position);

    // Left-button press in design space while the list is open. True when the list took
    // it (inside the panel, or on the bar's name field, which only closes the list).
    // False when the list was closed or the press lies elsewhere: the list is then
    // closed and the press goes on to the rest of the editor.
    bool press(double x, double y);

    // Pointer motion. While the list is open it updates the row, genre and button
    // marks and returns true: the editor's own hover marks stay as they are. While it
    // is closed it clears any stale marks and returns false.
    bool hover(double x, double y);

    // Wheel: true (consumed) while the list is open and the pointer is over it.
    bool scroll(double x, double y, double deltaY);

    // A press on the scrollbar (through press()) grabs the thumb, or jumps it to the
    // pointer; pointer motion then drags it until the button is let go.
    bool draggingScrollbar() const { return scrollbarGrab >= 0.0; }
    void dragScrollbar(double y);
    void endScrollbarDrag() { scrollbarGrab = -1.0; }

    // True while the list or the name entry owns the keyboard: key events, presses and
    // releases alike, then go to key() (presses) or nowhere (releases), never to the
    // note keys.
    bool takesKeys() const { return state.open || lib.renaming(); }

    // A key press while takesKeys(). List open: up and down step through the filter,
    // Escape and Enter close it (handled), typing searches (letters, digits, space and
    // the like arrive again as characters; Backspace erases, Escape clears the search
    // before it closes the list), any other key closes it (not handled).
    // Name entry: Enter commits, Escape cancels, Backspace erases (handled); any other
    // key is not handled.
    bool key(KeyPress k);

    // Character input: the open list's search takes it; otherwise it is handled
    // whenever a name is being typed; a character the name
    // fonts can draw is appended while fewer than 24 are typed, any other one is
    // refused with a status message.
    bool character(uint32_t codePoint);

    // The fonts names are drawn with; until set, every character counts as drawable.
    void setNameGlyphs(NameGlyphs glyphs) { names = std::move(glyphs); }
    const NameGlyphs& nameGlyphs() const { return names; }

    // A press on a bar button (ids 0 "<", 1 ">", 2 INIT, 3 RND, 4 SAVE, 5 DEL, 8 name
    // field). The operations first commit a name being typed; the name field opens or
    // closes the list, and does nothing while a name is typed. False for other ids.
    // SAVE with Shift (mods) overwrites the current user preset. DEL on a user preset
    // only arms the delete; a second DEL within kArmSeconds deletes.
    bool barButton(int id, unsigned mods = 0);

    // DEL's first press arms it; Escape or any other action disarms it.
    static constexpr double kArmSeconds = 3.0;
    bool deleteArmed() const;
    // Any action but a press on DEL: the armed delete is called off.
    void disarmDelete();

    // Editor-wide keys while neither the list nor the name entry has the keyboard:
    // Ctrl+Z undoes the last delete, Ctrl+S saves, Ctrl+Shift+S overwrites. True when
    // the key was one of them.
    bool shortcut(KeyPress k);

    // The bar's texts with the controls' own marks (armed DEL, Shift on SAVE).
    void barTexts(PresetBarTexts& out, bool shiftHeld) const;

private:
    void startRename();
    void searchChanged();
    NameGlyphs names;
    double scrollbarGrab = -1.0;  // pointer's distance below the thumb's top while dragging
    int armedPosition = -1;
    double armedUntil = 0.0;

    PresetLibrary& lib;
    PresetHost& host;
    PresetListView state;
};

} // namespace z808::ui
