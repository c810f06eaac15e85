/*
 * Keeps one list of presets, the factory ones first and the user file's entries after them,
 * together with the current position and the modified and renaming states. Loading copies an entry
 * into the shared parameter cache, sends it to the host and then marks it current; values reported
 * by the host go the other way and are matched against the list. Saving, deleting, restoring,
 * overwriting and renaming all pass through one file edit that rebuilds the user part of the list.
 * After such an edit a place in the file becomes a list position by adding kFirstUser, so the
 * factory part must keep its size and order.
 */
#include "editor/model/PresetLibrary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace z808::ui {

namespace {

// Largest difference per parameter that still counts as equal: 0.0004 matches, 0.0006 does not.
constexpr double kMatchTolerance = 0.0005;

// RANDOM's draws in the order rand() is called: which parameter, and its range.
struct RandomDraw {
    int param;
    float lo;
    float span;
};
constexpr RandomDraw kRandomDraws[] = {
    {kTune, 0.20f, 0.35f},       {kDecay, 0.35f, 0.60f},   {kPitch, 0.10f, 0.60f},
    {kPitchDecay, 0.25f, 0.65f}, {kClick, 0.05f, 0.60f},   {kSub, 0.10f, 0.80f},
    {kDrive, 0.15f, 0.80f},      {kCutoff, 0.25f, 0.70f},  {kResonance, 0.0f, 0.60f},
    {kLfoAmt, 0.0f, 0.50f},      {kBoost, 0.20f, 0.60f},   {kOutput, 0.78f, 0.12f},
    {kDistortion, 0.0f, 1.00f},  {kCrush, 0.0f, 0.55f},    {kFold, 0.0f, 0.65f},
    {kFuzz, 0.0f, 0.70f},        {kWidth, 0.0f, 0.85f},    {kPunch, 0.0f, 0.70f},
    {kSideDepth, 0.0f, 0.45f},   {kSideRate, 0.0f, 1.00f}, {kSideRec, 0.0f, 1.00f},
};

} // namespace

// The host and the parameter cache are used through a reference and a pointer, not owned, so both
// must outlive the library. The cache gets the starting values here, but nothing is sent to the
// host yet.
PresetLibrary::PresetLibrary(PresetHost& h, float* paramCache, Options options)
    : host(h),
      params(paramCache),
      folder(std::move(options.dataFolder)),
      draw(options.rand ? std::move(options.rand) : std::function<int()>([] { return std::rand(); }))
{
    std::srand(options.seed ? options.seed() : static_cast<unsigned>(std::time(nullptr)));
    for (size_t i = 0; i < kParamCount; ++i)
        params[i] = kEditorInitValues[i];
    // Factory presets must go in before the user entries: positions from kFirstUser on are taken
    // to be places in the user file.
    appendFactoryPresets(list);
    const PresetFileState state = folder.empty()
        ? readUserPresetFile(presetFilePath(), legacyPresetFilePath(), userFile)
        : readUserPresetFile(presetFilePath(folder), std::string(), userFile);
    fileUnreadable = state == PresetFileState::Unreadable;
    userFile.appendEntriesTo(list);
}

// The reference points into the list or at display, so it must not be held across an edit or
// reload, which rebuilds the user entries.
const std::string& PresetLibrary::currentName() const
{
    return hasCurrent() ? list[static_cast<size_t>(currentPos)].name : display;
}

void PresetLibrary::sendAll()
{
    for (uint32_t i = 0; i < kParamCount; ++i)
        host.sendParameter(i, params[i]);
    host.valuesChanged();
}

void PresetLibrary::follow(int position)
{
    // An active genre filter moves to the genre of the preset just chosen, so that preset is not
    // hidden by it. With filter 2, a preset of genre 4 sets filter 4; one without a genre, or no
    // filter at all, changes nothing.
    const int genre = list[static_cast<size_t>(position)].genre;
    if (filter >= 0 && genre >= 0 && genre != filter)
        filter = genre;
}

// Runs one change on the user file and rebuilds the user entries from userFile, whether or not the
// write succeeded. The change reports the affected place through `place`, which keeps the caller's
// value if the change is never run. References to user entries are stale afterwards, so callers
// copy the entry they need first.
bool PresetLibrary::changeFile(const std::function<int(PresetFileImage&)>& change, int& place)
{
    const auto apply = [&](PresetFileImage& file) { place = change(file); };
    const PresetFileEdit result = folder.empty()
        ? editUserPresetFile(userDataFolder(), legacyPresetFilePath(), userFile, apply)
        : editUserPresetFile(folder, std::string(), userFile, apply);
    list.resize(kFirstUser);
    userFile.appendEntriesTo(list);
    return result == PresetFileEdit::Written;
}

bool PresetLibrary::reloadIfChanged()
{
    PresetFileImage now;
    const PresetFileState state = folder.empty()
        ? readUserPresetFile(presetFilePath(), legacyPresetFilePath(), now)
        : readUserPresetFile(presetFilePath(folder), std::string(), now);
    // An unreadable file keeps the list as it is; so does one that has not changed.
    if (state == PresetFileState::Unreadable || now.text() == userFile.text())
        return false;
    std::optional<PresetEntry> was;
    // Copied before the rebuild, because the same preset may come back at another position. A
    // factory position needs no such care: the resize keeps that part.
    if (isUserPosition(currentPos))
        was = list[static_cast<size_t>(currentPos)];
    userFile = std::move(now);
    fileUnreadable = false;
    list.resize(kFirstUser);
    userFile.appendEntriesTo(list);
    if (was) {
        currentPos = -1;
        for (int i = kFirstUser; i < count(); ++i)
            if (samePreset(list[static_cast<size_t>(i)], *was)) {
                currentPos = i;
                break;
            }
        // Gone from the file: the sound stays, shown under its name as unsaved.
        if (currentPos < 0) {
            display = was->name;
            isModified = true;
            isRenaming = false;
            typed.clear();
        }
    }
    host.repaint();
    return true;
}

bool PresetLibrary::matches(const float* a, const std::array<float, kParamCount>& b)
{
    // The test is written as "not within tolerance" so that a NaN on either side counts as a
    // mismatch.
    for (size_t i = 0; i < kParamCount; ++i)
        if (!(std::fabs(static_cast<double>(a[i]) - b[i]) <= kMatchTolerance))
            return false;
    return true;
}

void PresetLibrary::setGenreFilter(int genre)
{
    // Any value outside 0..kUnsortedFilter becomes -1, which shows all genres.
    filter = (genre >= 0 && genre <= kUnsortedFilter) ? genre : -1;
}

static bool ofGenre(const PresetEntry& e, int genre)
{
    // Unsorted collects the entries whose genre lies outside 0..kGenreCount - 1, such as -1.
    if (genre == PresetLibrary::kUnsortedFilter)
        return e.genre < 0 || e.genre >= kGenreCount;
    return e.genre == genre;
}

bool PresetLibrary::passesFilter(int position) const
{
    if (position < 0 || position >= count())
        return false;
    const PresetEntry& e = list[static_cast<size_t>(position)];
    if (filter >= 0 && !ofGenre(e, filter))
        return false;
    // The name is upper-cased to meet the query, which is held in upper case, so the search
    // ignores case. Genre and search must both pass.
    return queryUpper.empty() || upperCaseText(e.name).find(queryUpper) != std::string::npos;
}

std::vector<int> PresetLibrary::filteredPositions() const
{
    std::vector<int> out;
    for (int i = 0; i < count(); ++i)
        if (passesFilter(i))
            out.push_back(i);
    return out;
}

int PresetLibrary::filteredPlace(int position) const
{
    if (!passesFilter(position))
        return -1;
    // The place is the number of passing entries before this one: if positions 2, 5 and 9 pass,
    // position 9 has place 2.
    int place = 0;
    for (int i = 0; i < position; ++i)
        if (passesFilter(i))
            ++place;
    return place;
}

int PresetLibrary::genreCount(int genre) const
{
    // Counts by genre alone; the search text has no effect here.
    if (genre < 0)
        return count();
    int n = 0;
    for (const PresetEntry& e : list)
        if (ofGenre(e, genre))
            ++n;
    return n;
}

void PresetLibrary::load(int position)
{
    if (list.empty())
        return;
    // Positions wrap round at the ends: -1 loads the last preset and count() loads the first.
    if (position < 0)
        position = count() - 1;
    else if (position >= count())
        position = 0;
    const PresetEntry& e = list[static_cast<size_t>(position)];
    for (size_t i = 0; i < kParamCount; ++i)
        params[i] = e.values[i];
    sendAll();
    // The name goes into the session at once: a host that reports no values back, and
    // a preset whose values another one also has, would otherwise never name it.
    host.setPresetState(e.name.c_str());
    // The current position is set after the send, so it stands even if the host reports values
    // back meanwhile and the match rule picks another preset with equal values.
    currentPos = position;
    isModified = false;
    isRenaming = false;
    typed.clear();
    follow(position);
    host.scrollIntoView(position);
    host.repaint();
}

// Moves within the filtered sequence and wraps: with three entries, forward from place 2 goes to
// place 0. If the current preset is filtered out or there is none, forward starts at the first
// entry and back at the last. A direction of 0 counts as forward.
void PresetLibrary::step(int direction)
{
    const std::vector<int> seq = filteredPositions();
    if (seq.empty())
        return;
    const int k = static_cast<int>(seq.size());
    int target;
    const int p = hasCurrent() ? filteredPlace(currentPos) : -1;
    if (p >= 0) {
        target = p + (direction < 0 ? -1 : 1);
        if (target < 0)
            target = k - 1;
        else if (target >= k)
            target = 0;
    } else {
        target = direction < 0 ? k - 1 : 0;
    }
    load(seq[static_cast<size_t>(target)]);
}

// Gives the stored value to compare with, not the live one: from the current preset, or from the
// copy loadUnsaved kept when there is none.
float PresetLibrary::shownValue(uint32_t index) const
{
    if (index >= kParamCount)
        return 0.0f;
    return hasCurrent() ? list[static_cast<size_t>(currentPos)].values[index] : unsaved[index];
}

void PresetLibrary::loadUnsaved(const float* values, const char* name, const char* message)
{
    // The clamped values go into both arrays: params is edited from here on, while unsaved keeps
    // the starting point for shownValue.
    for (size_t i = 0; i < kParamCount; ++i)
        params[i] = unsaved[i] = clampParam(values[i]);
    sendAll();
    currentPos = -1;
    display = name;
    isModified = true;
    isRenaming = false;
    typed.clear();
    post(message);
    host.repaint();
}

void PresetLibrary::init()
{
    loadUnsaved(kEditorInitValues.data(), "INIT", "INITIALIZED");
}

void PresetLibrary::random()
{
    float values[kParamCount] = {};
    // An injected source may return anything: fold it into 0..10000 all the same.
    const auto next = [this] {
        // The remainder takes the sign of the draw, so -7 stays -7 and is then lifted to 9994.
        const int r = draw() % 10001;
        return r < 0 ? r + 10001 : r;
    };
    // Each draw scales its span: a draw of 5000 for tune gives 0.20 + 0.35 * 0.5 = 0.375.
    // Parameters not in the table stay at 0. The order of the table decides which draw each one
    // gets, so reordering it changes the result for a given seed.
    for (const RandomDraw& d : kRandomDraws)
        values[d.param] = d.lo + (d.span / 10000.0f) * static_cast<float>(next());
    // One of the first five sidechain profiles, never the sixth: 0 for r up to 2000,
    // 1 for 2001..4000, … 4 for 8001..10000. Integer arithmetic, because a float
    // product with 0.0005f rounds up at r = 2000, 4000, … and reaches 5 at 10000.
    const int r = next();
    const int profile = r == 0 ? 0 : (r - 1) / 2000;
    values[kSideMode] = 0.2f * static_cast<float>(profile);
    loadUnsaved(values, "RANDOM", "RANDOM PRESET");
}

void PresetLibrary::save()
{
    // A pending rename is finished first, while currentPos still points at the preset being
    // renamed.
    if (isRenaming)
        commitRename();

    PresetEntry e;
    for (size_t i = 0; i < kParamCount; ++i)
        e.values[i] = params[i];
    e.user = true;
    // The new preset takes the genre of the current one; without one it takes the filtered genre,
    // or -1 when the filter is off or on unsorted.
    e.genre = hasCurrent() ? list[static_cast<size_t>(currentPos)].genre : (filter < kGenreCount ? filter : -1);

    // The name is chosen against the presets as the file holds them now, so two
    // programs saving in turn never both take "USER 01".
    int place = 0;
    const bool written = changeFile(
        [&](PresetFileImage& file) {
            const std::vector<PresetEntry> taken = file.entries();
            char name[32];
            // Takes the lowest free number: with USER 01 and USER 03 in the file, the new preset
            // is USER 02. The lambda holds e by reference, so the chosen name is also there for
            // the message below.
            for (int n = 1; n <= 1000; ++n) {
                std::snprintf(name, sizeof(name), "USER %02d", n);
                const auto same = [&](const PresetEntry& p) { return p.name == name; };
                if (std::none_of(taken.begin(), taken.end(), same))
                    break;
            }
            e.name = name;
            return file.append(e);
        },
        place);
    currentPos = kFirstUser + place;
    isModified = false;
    host.scrollIntoView(currentPos);

    char msg[64];
    std::snprintf(msg, sizeof(msg), written ? "SAVED %s" : "SAVED %s (FILE ERROR)", e.name.c_str());
    post(msg);
    host.repaint();
}

void PresetLibrary::remove()
{
    if (!isUserPosition(currentPos)) {
        post("FACTORY PRESET LOCKED");
        host.repaint();
        return;
    }
    // A copy, because the edit rebuilds the list and the entry is still needed for undo and the
    // message.
    const PresetEntry gone = list[static_cast<size_t>(currentPos)];
    int place = -1;
    PresetFileImage::RemovedLine removed;
    const bool written = changeFile([&](PresetFileImage& file) { return file.remove(gone, &removed); }, place);
    // Only a line this change took out can go back; one another program removed first
    // is gone already.
    if (place >= 0)
        undo = Deleted{gone, removed};
    else
        undo.reset();
    // Another program may have removed it first: the same place then.
    if (place >= 0)
        currentPos = kFirstUser + place;
    // The next preset has moved into the freed position and gets loaded. If the last one was
    // deleted, the position steps back by one, onto a factory preset when no user preset is left.
    if (currentPos >= count())
        currentPos = count() - 1;
    isRenaming = false;
    typed.clear();
    host.scrollIntoView(currentPos);

    // Loading comes before the message, which names the deleted preset rather than the one now
    // loaded.
    load(currentPos);
    char msg[80];
    if (!written || !undo) {
        std::snprintf(msg, sizeof(msg), written ? "DELETED %s" : "DELETED %s (FILE ERROR)", gone.name.c_str());
        post(msg);
    } else {
        std::snprintf(msg, sizeof(msg), "DELETED %s   /   CTRL+Z = UNDO", gone.name.c_str());
        host.showStatusFor(msg, kUndoHintSeconds);
    }
    host.repaint();
}

// Brings back the latest deletion only. Returns false just when there is nothing to undo; a failed
// write still returns true and is told in the status message.
bool PresetLibrary::undoDelete()
{
    if (!undo)
        return false;
    const Deleted d = *undo;
    // Cleared before the attempt, so one deletion cannot be restored twice.
    undo.reset();
    if (isRenaming)
        commitRename();
    int place = -1;
    const bool written = changeFile([&](PresetFileImage& file) { return file.restore(d.line); }, place);
    if (place >= 0)
        load(kFirstUser + place);
    char msg[64];
    std::snprintf(msg, sizeof(msg), written ? "RESTORED %s" : "RESTORED %s (FILE ERROR)", d.entry.name.c_str());
    post(msg);
    host.repaint();
    return true;
}

void PresetLibrary::overwrite()
{
    if (isRenaming)
        commitRename();
    if (!isUserPosition(currentPos)) {
        save();
        return;
    }
    // The old entry is what the file is searched for; the new one keeps its name and genre and
    // changes only the values. The rename above must be done by now, or the old name would be
    // used.
    const PresetEntry old = list[static_cast<size_t>(currentPos)];
    PresetEntry now = old;
    for (size_t i = 0; i < kParamCount; ++i)
        now.values[i] = params[i];
    int place = 0;
    const bool written = changeFile([&](PresetFileImage& file) { return file.replaceValues(old, now); }, place);
    currentPos = kFirstUser + place;
    isModified = false;
    host.setPresetState(now.name.c_str());
    host.scrollIntoView(currentPos);
    char msg[64];
    std::snprintf(msg, sizeof(msg), written ? "OVERWRITTEN %s" : "OVERWRITTEN %s (FILE ERROR)", now.name.c_str());
    post(msg);
    host.repaint();
}

bool PresetLibrary::startRename()
{
    if (!isUserPosition(currentPos))
        return false;
    // The text starts empty, not with the present name; committing it empty leaves the name as it
    // was.
    isRenaming = true;
    typed.clear();
    host.repaint();
    return true;
}

bool PresetLibrary::typeCharacter(uint32_t c)
{
    if (!isRenaming)
        return false;
    // Control characters, surrogates and values above 0x10FFFF are not added, and the limit counts
    // characters, not bytes. The call still returns true for them, so a key pressed while renaming
    // counts as handled.
    if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) &&
        characterCount(typed) < kPresetNameMax) {
        appendUtf8(typed, c);
        host.repaint();
    }
    return true;
}

bool PresetLibrary::backspace()
{
    if (!isRenaming)
        return false;
    if (!typed.empty()) {
        // The whole last character, however many bytes it takes.
        while (typed.size() > 1 && (static_cast<unsigned char>(typed.back()) & 0xC0u) == 0x80u)
            typed.pop_back();
        typed.pop_back();
        host.repaint();
    }
    return true;
}

void PresetLibrary::commitRename()
{
    if (!isRenaming)
        return;
    isRenaming = false;
    if (!isUserPosition(currentPos)) {
        typed.clear();
        host.repaint();
        return;
    }
    if (typed.empty()) {
        post("NAME UNCHANGED");
    } else {
        // The old entry is copied because the edit rebuilds the list, and its position is set
        // again from the place the rename reports.
        const PresetEntry old = list[static_cast<size_t>(currentPos)];
        const std::string name = normalisePresetName(typed);
        typed.clear();
        int place = 0;
        const bool written =
            changeFile([&](PresetFileImage& file) { return file.rename(old, name); }, place);
        currentPos = kFirstUser + place;
        post(written ? "PRESET RENAMED" : "RENAMED (FILE ERROR)");
    }
    host.repaint();
}

void PresetLibrary::cancelRename()
{
    isRenaming = false;
    typed.clear();
    host.repaint();
}

void PresetLibrary::applyMatchRule()
{
    // The current preset is tried first, so it keeps its name when an earlier entry has the same
    // values.
    if (hasCurrent() && matches(params, list[static_cast<size_t>(currentPos)].values)) {
        isModified = false;
        host.setPresetState(list[static_cast<size_t>(currentPos)].name.c_str());
        return;
    }
    for (int i = 0; i < count(); ++i) {
        if (matches(params, list[static_cast<size_t>(i)].values)) {
            currentPos = i;
            isModified = false;
            isRenaming = false;
            typed.clear();
            follow(i);
            host.setPresetState(list[static_cast<size_t>(i)].name.c_str());
            return;
        }
    }
    // With no match the position stays, so the preset's name is still shown, now as modified,
    // while the host's stored name is emptied.
    isModified = true;
    host.setPresetState("");
}

void PresetLibrary::valuesEdited()
{
    // Compares with the current preset only and never switches to another; without a current
    // preset the sound counts as modified. Repaints only when the state flips.
    const bool moved = !hasCurrent() || !matches(params, list[static_cast<size_t>(currentPos)].values);
    if (moved != isModified) {
        isModified = moved;
        host.repaint();
    }
}

void PresetLibrary::parameterReported(uint32_t index, float value)
{
    if (index >= kParamCount)
        return;
    // The value is stored but not sent back. The match rule runs on every report, so a preset
    // arriving one parameter at a time can show as modified until its last differing value is in.
    params[index] = clampParam(value);
    host.valuesChanged();
    applyMatchRule();
    host.repaint();
}

void PresetLibrary::programLoaded(uint32_t index)
{
    // The same index is used for the factory table and the list, which holds because the factory
    // presets come first.
    if (index >= static_cast<uint32_t>(kFactoryPresetCount) || index >= list.size())
        return;
    const int position = static_cast<int>(index);
    // The engine already holds these values: nothing is sent back.
    for (size_t i = 0; i < kParamCount; ++i)
        params[i] = clampParam(kFactoryPresets[index].values[i]);
    currentPos = position;
    isModified = false;
    isRenaming = false;
    typed.clear();
    follow(position);
    host.scrollIntoView(position);
    host.valuesChanged();
    host.setPresetState(list[index].name.c_str());
    host.repaint();
}

void PresetLibrary::firstDisplay(const char* presetState)
{
    if (firstDisplayDone)
        return;
    // Set before the name is looked at, so a later call does nothing even if this one finds no
    // preset.
    firstDisplayDone = true;
    if (presetState == nullptr || presetState[0] == '\0')
        return;
    for (int i = 0; i < count(); ++i)
        if (list[static_cast<size_t>(i)].name == presetState) {
            load(i);
            return;
        }
}

// Takes over values the host already has, so unlike firstDisplay it sends none. A known name wins
// even when the values differ, and the preset then shows as modified.
void PresetLibrary::adopt(const float* values, const char* presetState)
{
    firstDisplayDone = true;
    for (size_t i = 0; i < kParamCount; ++i)
        params[i] = clampParam(values[i]);
    host.valuesChanged();
    if (presetState != nullptr && presetState[0] != '\0') {
        for (int i = 0; i < count(); ++i) {
            if (list[static_cast<size_t>(i)].name == presetState) {
                currentPos = i;
                isModified = !matches(params, list[static_cast<size_t>(i)].values);
                follow(i);
                host.repaint();
                return;
            }
        }
    }
    // No name to go by: show what the values match, without touching the state.
    for (int i = 0; i < count(); ++i) {
        if (matches(params, list[static_cast<size_t>(i)].values)) {
            currentPos = i;
            isModified = false;
            follow(i);
            host.repaint();
            return;
        }
    }
    isModified = true;
    host.repaint();
}

} // namespace z808::ui
