/*
 * Turns the preset library's state into bar texts and list geometry, and turns presses, pointer
 * motion, wheel turns, keys and characters into library calls. The free functions do arithmetic on
 * what they are given; PresetControls keeps what lasts between events: the open list, its scroll,
 * a thumb drag and an armed delete. Two kinds of number run through it: a place counts the entries
 * that pass the filter, a position indexes the whole library list. Rows and scrolling work in
 * places, while loading, hover marks and the armed delete use positions, so positionAtPlace and
 * filteredPlace convert between them.
 */
#include "editor/model/PresetViews.hpp"

#include <cmath>
#include <cstdio>

#include "editor/model/Buttons.hpp"
#include "editor/model/Keyboard.hpp"

namespace z808::ui {

using namespace presetlist;

// --- The preset bar ----------------------------------------------------------------

void presetBarTexts(const PresetLibrary& lib, PresetBarTexts& out)
{
    const int current = lib.current();
    out.nameHot = lib.renaming();
    out.genreTag = nullptr;
    out.deleteDimmed = !lib.isUserPosition(current);
    out.saveLabel = "SAVE";
    out.deleteLabel = "DEL";

    // Typing a name takes over both fields and returns early, so the genre tag stays null and the
    // labels keep their defaults.
    if (lib.renaming()) {
        // Shown exactly as typed; the commit normalises it.
        const std::string& typed = lib.typedName();
        std::snprintf(out.name, sizeof out.name, "%s_", typed.empty() ? "TYPE NEW NAME" : typed.c_str());
        std::snprintf(out.position, sizeof out.position, "ENTER = CONFIRM");
        return;
    }

    std::snprintf(out.name, sizeof out.name, "%s%s", lib.currentName().c_str(), lib.modified() ? " *" : "");
    // INIT and RANDOM values belong to no entry. Leaving here also guards the index into entries()
    // below.
    if (!lib.hasCurrent()) {
        std::snprintf(out.position, sizeof out.position, "UNSAVED");
        return;
    }

    const PresetEntry& e = lib.entries()[static_cast<size_t>(current)];
    if (e.genre >= 0 && e.genre < kGenreCount)
        out.genreTag = kGenreNames[e.genre];
    // With a genre filter the place counts among that genre; a current preset of
    // another genre reads as the first.
    const int place = lib.filteredPlace(current);
    // Places count from 0 and the bar from 1, so place 4 of 63 reads 05/63.
    std::snprintf(out.position, sizeof out.position, "%s  %s %02d/%02d", genreName(e.genre),
                  lib.isUserPosition(current) ? "USER" : "FACTORY", place < 0 ? 1 : place + 1,
                  filteredCount(lib));
}

// --- The preset list: arithmetic ----------------------------------------------------

int filteredCount(const PresetLibrary& lib)
{
    // Without a search the filter is the genre alone, so the library's genre count is enough; a
    // search needs each entry tested.
    if (lib.search().empty())
        return lib.genreCount(lib.genreFilter());
    int n = 0;
    for (int i = 0; i < lib.count(); ++i)
        if (lib.passesFilter(i))
            ++n;
    return n;
}

int visibleRows(int filtered)
{
    return filtered < kRows ? (filtered < 0 ? 0 : filtered) : kRows;
}

int maxListScroll(int filtered)
{
    return filtered > kRows ? filtered - kRows : 0;
}

int positionAtPlace(const PresetLibrary& lib, int place)
{
    if (place < 0)
        return -1;
    // The place counts down only on entries that pass, because && skips the decrement for the
    // others. Place 2 therefore ends at the third passing entry, and a place past the last one
    // gives -1.
    for (int i = 0; i < lib.count(); ++i)
        if (lib.passesFilter(i) && place-- == 0)
            return i;
    return -1;
}

int nextFilteredPosition(const PresetLibrary& lib, int position)
{
    // A negative position starts at the first entry, so feeding each result back in walks the
    // filtered list from -1 until -1 returns.
    for (int i = position < 0 ? 0 : position + 1; i < lib.count(); ++i)
        if (lib.passesFilter(i))
            return i;
    return -1;
}

// The thumb's height is the visible share of the track and its top the scrolled share of the space
// left over. With 63 entries the track is 22 * 11 - 6 = 236 high and the thumb 11 * 236 / 63,
// about 41.2; at the last scroll, 52, its top is at about 356.8, so it ends at 398 with the track.
ScrollThumb scrollThumb(int filtered, int listScroll)
{
    const int v = visibleRows(filtered);
    ScrollThumb t{};
    t.shown = v < filtered;
    t.x = 751.0f;
    t.width = 2.0f;
    t.trackY = 162.0f;
    t.trackHeight = kRowPitch * static_cast<float>(v) - 6.0f;
    t.y = t.trackY;
    t.height = t.trackHeight;
    // When the entries fit, the thumb fills the track. Returning here also keeps range, the
    // divisor below, at 1 or more.
    if (!t.shown)
        return t;
    t.height = static_cast<float>(v) * t.trackHeight / static_cast<float>(filtered);
    // A stale scroll (entries deleted meanwhile) must not push the thumb off its track.
    const int range = filtered - v;
    const int s = listScroll < 0 ? 0 : (listScroll > range ? range : listScroll);
    t.y = t.trackY + static_cast<float>(s) * (t.trackHeight - t.height) / static_cast<float>(range);
    return t;
}

// The inverse of scrollThumb. It passes scroll 0 because just the track and the thumb's height
// matter here. With 63 entries, a thumb top halfway along its travel gives 0.5 * 52 = 26.
int scrollForThumb(int filtered, double thumbTop)
{
    const ScrollThumb t = scrollThumb(filtered, 0);
    if (!t.shown)
        return 0;
    const double span = static_cast<double>(t.trackHeight - t.height);
    double f = span > 0.0 ? (thumbTop - static_cast<double>(t.trackY)) / span : 0.0;
    f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
    return static_cast<int>(std::lround(f * maxListScroll(filtered)));
}

// The hit area is much wider than the 2 unit thumb, so it is easier to catch. With 11 rows shown
// it runs from y 159 to 401, the same height as the rows.
bool onScrollbar(const ScrollThumb& t, double x, double y)
{
    return t.shown && x >= 744.0 && x <= kPanelX1 && y >= t.trackY - 3.0 && y <= t.trackY + t.trackHeight + 3.0;
}

int wheelScroll(int listScroll, int filtered, double delta)
{
    // An infinite or NaN delta is dropped because NaN would pass both clamps below and reach the
    // cast to int.
    if (filtered <= kRows || !std::isfinite(delta))
        return listScroll;
    // Positive deltas move toward the first entry: from scroll 10, a delta of 2.7 gives 8, and 0.4
    // moves nothing. Clamping happens while the value is still a double, so a huge delta cannot
    // overflow the int.
    const double step = std::trunc(delta);
    const double s = static_cast<double>(listScroll) - step;
    const int m = maxListScroll(filtered);
    return s < 0.0 ? 0 : (s > m ? m : static_cast<int>(s));
}

// Scrolls by the least amount that shows the entry. From scroll 0, place 15 gives 15 - 10 = 5,
// which puts it in the bottom row; a place above the window becomes the top row.
int scrollIntoView(const PresetLibrary& lib, int listScroll, int position)
{
    const int p = lib.filteredPlace(position);
    if (p < 0)
        return listScroll;
    if (p < listScroll)
        listScroll = p;
    else if (p > listScroll + kRows - 1)
        listScroll = p - (kRows - 1);
    // The old scroll may exceed the range after entries were removed or the filter narrowed, even
    // when the entry itself is in view.
    const int m = maxListScroll(filteredCount(lib));
    if (listScroll > m)
        listScroll = m;
    else if (listScroll < 0)
        listScroll = 0;
    return listScroll;
}

namespace {

// Callers must rule out y above kHitTop first: the cast truncates toward zero, so a point just
// above the rows would count as row 0.
int rowAt(double y)
{
    return static_cast<int>((y - kHitTop) / static_cast<double>(kRowPitch));
}

bool within(double v, double lo, double hi)
{
    return v >= lo && v <= hi;
}

} // namespace

// Row 0 is ALL GENRES (-1), the last row UNSORTED, and those between are genres shifted by one: y
// 200 gives (200 - 159) / 18 = row 2, genre 1. The exclusive bottom edge keeps the row at 12 or
// less.
int genreRowAt(double x, double y)
{
    if (!within(x, 142.0, 278.0) || y < kHitTop || y >= kGenreBottom)
        return kNoGenreRow;
    const int row = static_cast<int>((y - kHitTop) / static_cast<double>(kGenrePitch));
    return row == kGenreRows - 1 ? PresetLibrary::kUnsortedFilter : row - 1;
}

// The inverse of genreRowAt: genre 1 is row 2, whose slot starts at 160 + 2 * 18 = 196.
float genreRowTop(int genre)
{
    const int row = genre == PresetLibrary::kUnsortedFilter ? kGenreRows - 1 : genre + 1;
    return kRowsTop + kGenrePitch * static_cast<float>(row);
}

// Gives a row on screen, not an entry: add listScroll and go through positionAtPlace, which
// returns -1 for an empty row. The exclusive bottom at 401 keeps the row at 10 or less.
int presetRowAt(double x, double y)
{
    if (!within(x, 284.0, 756.0) || y < kHitTop || y >= kRowsBottom)
        return -1;
    return rowAt(y);
}

// The buttons lie below kRowsBottom, so they never compete with a preset row.
int listButtonAt(double x, double y)
{
    if (!within(y, 404.5, 423.5))
        return kListButtonNone;
    if (within(x, 677.5, 748.5))
        return kListButtonClose;
    if (within(x, 291.5, 442.5))
        return kListButtonRename;
    return kListButtonNone;
}

bool insideList(double x, double y)
{
    return within(x, kPanelX0, kPanelX1) && within(y, kPanelY0, kPanelY1);
}

bool onNameField(double x, double y)
{
    return within(x, kNameX0, kNameX1) && within(y, kNameY0, kNameY1);
}

bool isCleanPreset(const PresetEntry& e)
{
    static constexpr ParamId kEffects[] = {kDrive, kDistortion, kCrush, kFold, kFuzz, kPunch, kSideDepth};
    // The negated comparison makes a NaN value count as an effect that is on.
    for (ParamId p : kEffects)
        if (!(e.values[p] <= 0.0001f))
            return false;
    return true;
}

// CLEAN wins over the origin, so a user preset with its effects off is not tagged USER.
const char* presetTag(const PresetEntry& e, int position)
{
    if (isCleanPreset(e))
        return "CLEAN";
    return position >= PresetLibrary::kFirstUser ? "USER" : "FACTORY";
}

// --- What the shell calls -----------------------------------------------------------

void PresetControls::openList()
{
    lib.reloadIfChanged();
    state.open = true;
    state.hoverRow = -1;
    state.hoverListButton = kListButtonNone;
    state.listScroll = scrollIntoView(lib, state.listScroll, lib.current());
    host.repaint();
}

// The search ends with the list, while the genre filter and the scroll stay for the next opening.
// A thumb drag is ended too, or later pointer motion would go on scrolling a closed list.
void PresetControls::closeList()
{
    state.open = false;
    scrollbarGrab = -1.0;
    if (!lib.search().empty())
        lib.setSearch("");
    state.hoverGenre = kNoGenreRow;
    state.hoverRow = -1;
    state.hoverListButton = kListButtonNone;
    host.repaint();
}

void PresetControls::currentChanged(int position)
{
    if (state.open)
        state.listScroll = scrollIntoView(lib, state.listScroll, position);
}

void PresetControls::startRename()
{
    // Checked before closing, so a refusal leaves the list open.
    if (!lib.isUserPosition(lib.current())) {
        host.showStatus("SAVE A USER PRESET TO RENAME");
        host.repaint();
        return;
    }
    // The list must close before name entry starts: key() and character() serve an open list
    // first, and the typed name would go to the search.
    closeList();
    lib.startRename();
}

// The order of the tests matters, because the scrollbar's area overlaps the right end of the
// preset rows. Testing it first keeps a press there from loading a preset.
bool PresetControls::press(double x, double y)
{
    if (!state.open)
        return false;

    const int genre = genreRowAt(x, y);
    if (genre != kNoGenreRow) {
        lib.setGenreFilter(genre);
        state.listScroll = 0;
        state.hoverRow = -1;
        host.repaint();
        return true;
    }
    const ScrollThumb thumb = scrollThumb(filteredCount(lib), state.listScroll);
    if (onScrollbar(thumb, x, y)) {
        // On the thumb it is grabbed where it was pressed; on the track it jumps there.
        const bool onThumb = y >= thumb.y && y <= thumb.y + thumb.height;
        // The grab distance is what dragScrollbar subtracts from the pointer to find the thumb's
        // top. Half the thumb's height centres it on a press elsewhere on the track.
        scrollbarGrab = onThumb ? y - thumb.y : 0.5 * thumb.height;
        dragScrollbar(y);
        return true;
    }
    const int row = presetRowAt(x, y);
    if (row >= 0) {
        // A press below the last entry finds no position; it is still taken, but loads nothing and
        // leaves the list open.
        const int position = positionAtPlace(lib, state.listScroll + row);
        if (position >= 0) {
            lib.load(position);
            closeList();
        }
        return true;
    }
    switch (listButtonAt(x, y)) {
    case kListButtonRename:
        startRename();
        return true;
    case kListButtonClose:
        closeList();
        return true;
    default:
        break;
    }
    if (insideList(x, y))
        return true;

    closeList();
    // The name field would reopen the list: closing it is all that press does.
    return onNameField(x, y);
}

// The marks start as none and are filled in just while the list is open, so a closed list clears
// them through the same comparison. Repainting on a difference alone keeps plain motion cheap.
bool PresetControls::hover(double x, double y)
{
    int genre = kNoGenreRow;
    int row = -1;
    int button = kListButtonNone;
    if (state.open) {
        genre = genreRowAt(x, y);
        const bool bar = onScrollbar(scrollThumb(filteredCount(lib), state.listScroll), x, y);
        // The scrollbar hides the row beneath it, matching press().
        const int r = bar ? -1 : presetRowAt(x, y);
        row = r >= 0 ? positionAtPlace(lib, state.listScroll + r) : -1;
        button = listButtonAt(x, y);
    }
    if (genre != state.hoverGenre || row != state.hoverRow || button != state.hoverListButton) {
        state.hoverGenre = genre;
        state.hoverRow = row;
        state.hoverListButton = button;
        host.repaint();
    }
    return state.open;
}

bool PresetControls::scroll(double x, double y, double deltaY)
{
    // Over the open panel the wheel is consumed even when the list is at its end, so it does not
    // reach controls behind it.
    if (!state.open || !insideList(x, y))
        return false;
    const int s = wheelScroll(state.listScroll, filteredCount(lib), deltaY);
    if (s != state.listScroll) {
        state.listScroll = s;
        host.repaint();
        // Another entry now lies under the pointer.
        hover(x, y);
    }
    return true;
}

void PresetControls::dragScrollbar(double y)
{
    if (!draggingScrollbar())
        return;
    const int s = scrollForThumb(filteredCount(lib), y - scrollbarGrab);
    if (s != state.listScroll) {
        state.listScroll = s;
        host.repaint();
    }
}

// Places shift when the search changes, so the scroll restarts at the top. It moves down just as
// far as the current preset needs, or stays at 0 when the search leaves that preset out.
void PresetControls::searchChanged()
{
    state.listScroll = 0;
    state.hoverRow = -1;
    state.listScroll = scrollIntoView(lib, state.listScroll, lib.current());
    host.repaint();
}

// Returns whether the key was used. The open list comes before name entry, and a key that merely
// closes the list is reported as unused.
bool PresetControls::key(KeyPress k)
{
    if (state.open) {
        const bool command = (k.mods & (kModControl | kModAlt | kModSuper)) != 0;
        switch (k.key) {
        case kKeyCodeUp:
        case kKeyCodeDown:
            lib.reloadIfChanged();
            lib.step(k.key == kKeyCodeUp ? -1 : +1);
            return true;
        case kKeyCodeEscape:
            if (!lib.search().empty()) {
                lib.setSearch("");
                searchChanged();
            } else {
                closeList();
            }
            return true;
        case kKeyCodeEnter:
            closeList();
            return true;
        case kKeyCodeBackspace:
            if (!lib.search().empty()) {
                std::string q = lib.search();
                // Removes one whole UTF-8 character: the continuation bytes (10xxxxxx) go first,
                // then the lead byte below. For C3 A9 the loop drops A9 and the last pop_back
                // drops C3. The size check leaves a byte for that final call.
                while (q.size() > 1 && (static_cast<unsigned char>(q.back()) & 0xC0u) == 0x80u)
                    q.pop_back();
                q.pop_back();
                lib.setSearch(std::move(q));
                searchChanged();
            }
            return true;
        default:
            // Printable keys search; they arrive again as characters. The window
            // system's own keys (arrows, function keys) lie from 0xE000 on.
            // Keys the window system has no code for (0) bring their text the same way.
            if (!command && (k.key == 0 || (k.key >= 0x20 && k.key != 0x7F && k.key < 0xE000)))
                return true;
            if (k.key >= kKeyCodeShift && k.key <= kKeyCodeSuperR)
                return true;  // a modifier on its way to a key
            // Closes the list, and the key plays no note either.
            closeList();
            return false;
        }
    }
    if (lib.renaming()) {
        switch (k.key) {
        case kKeyCodeEnter:
            lib.commitRename();
            return true;
        case kKeyCodeEscape:
            lib.cancelRename();
            return true;
        case kKeyCodeBackspace:
            return lib.backspace();
        default:
            // Printable keys arrive again as characters.
            return false;
        }
    }
    return false;
}

bool PresetControls::character(uint32_t codePoint)
{
    if (state.open) {
        // Control characters and values beyond Unicode's last code point are ignored, yet the
        // event counts as handled so it goes nowhere else.
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint > 0x10FFFF;
        if (!control && characterCount(lib.search()) < kPresetNameMax) {
            std::string q = lib.search();
            appendUtf8(q, codePoint);
            lib.setSearch(std::move(q));
            searchChanged();
        }
        return true;
    }
    if (!lib.renaming())
        return false;
    // Control characters skip the drawable test, so they raise no message here and the library
    // decides about them.
    const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
    if (!control && !names.drawable(codePoint)) {
        host.showStatus("THAT CHARACTER CANNOT BE SHOWN");
        host.repaint();
        return true;
    }
    return lib.typeCharacter(codePoint);
}

// The delete stays armed while the armed position is still current and the time has not run out.
// Moving to another preset by any route therefore makes it ineffective without a call to
// disarmDelete().
bool PresetControls::deleteArmed() const
{
    return armedPosition >= 0 && armedPosition == lib.current() && host.now() < armedUntil;
}

void PresetControls::disarmDelete()
{
    // An arm that has run out still holds its position, so this also clears it and repaints the
    // label.
    if (armedPosition < 0)
        return;
    armedPosition = -1;
    host.repaint();
}

// Starts from the library's plain texts and then replaces the name with its drawable form. An
// empty typed name is left alone, so the prompt from presetBarTexts remains.
void PresetControls::barTexts(PresetBarTexts& out, bool shiftHeld) const
{
    presetBarTexts(lib, out);
    // Names as the fonts can draw them.
    if (lib.renaming() && !lib.typedName().empty())
        std::snprintf(out.name, sizeof out.name, "%s_", names.shown(lib.typedName()).c_str());
    else if (!lib.renaming())
        std::snprintf(out.name, sizeof out.name, "%s%s", names.shown(lib.currentName()).c_str(),
                      lib.modified() ? " *" : "");
    if (shiftHeld && !lib.renaming() && lib.isUserPosition(lib.current()))
        out.saveLabel = "OVERWRITE";
    if (deleteArmed())
        out.deleteLabel = "SURE?";
}

// Shift is let through, as it selects overwriting; Alt or Super makes it another shortcut.
bool PresetControls::shortcut(KeyPress k)
{
    if ((k.mods & kModControl) == 0 || (k.mods & (kModAlt | kModSuper)) != 0)
        return false;
    // Control letters arrive as the letter or as its control code, depending on the window system.
    const unsigned key = k.key >= 'A' && k.key <= 'Z' ? k.key + ('a' - 'A') : k.key;
    if (key == 'z' || key == 0x1A) {
        disarmDelete();
        if (!lib.undoDelete()) {
            host.showStatus("NOTHING TO UNDO");
            host.repaint();
        }
        return true;
    }
    if (key == 's' || key == 0x13) {
        // Going through the button gives the key the same steps as a press on SAVE: disarm, commit
        // a typed name, then save or overwrite by Shift.
        barButton(kButtonSave, k.mods);
        return true;
    }
    return false;
}

bool PresetControls::barButton(int id, unsigned mods)
{
    if (id != kButtonDelete)
        disarmDelete();
    if (id == kButtonName) {
        if (lib.renaming())
            return true;
        if (state.open)
            closeList();
        else
            openList();
        return true;
    }
    if (id < kButtonPrevious || id > kButtonDelete)
        return false;
    // A name being typed is committed before the operation, while its preset is still the current
    // one.
    lib.commitRename();
    // Stepping goes through the presets as the file holds them now.
    if (id == kButtonPrevious || id == kButtonNext)
        lib.reloadIfChanged();
    switch (id) {
    case kButtonPrevious: lib.step(-1); break;
    case kButtonNext: lib.step(+1); break;
    case kButtonInit: lib.init(); break;
    case kButtonRandom: lib.random(); break;
    case kButtonSave:
        if (mods & kModShift)
            lib.overwrite();
        else
            lib.save();
        break;
    case kButtonDelete:
        if (!lib.isUserPosition(lib.current()) || deleteArmed()) {
            // Cleared before the removal: another preset may move into the same position, and a
            // leftover arm would let the next DEL delete it without asking.
            armedPosition = -1;
            lib.remove();  // or "FACTORY PRESET LOCKED"
        } else {
            armedPosition = lib.current();
            // Armed at 100.0 s, a second DEL at 102.9 s deletes; at 103.0 s the time is up and it
            // arms again. The message is shown for the same span.
            armedUntil = host.now() + kArmSeconds;
            char msg[64];
            std::snprintf(msg, sizeof msg, "DELETE %s? PRESS DEL AGAIN", lib.currentName().c_str());
            host.showStatusFor(msg, kArmSeconds);
            host.repaint();
        }
        break;
    }
    return true;
}

} // namespace z808::ui
