#pragma once
// The editor's preset model: the factory rows followed by the user presets, the current
// preset, the genre filter shared by the bar and the list, and the operations they
// invoke. Plain C++: the editor plugs itself in through PresetHost.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "presets/FactoryBank.hpp"
#include "presets/UserPresetFile.hpp"

namespace z808::ui {

// What the library needs from the editor; UI808 forwards these to the framework.
class PresetHost {
public:
    virtual ~PresetHost() = default;
    // The framework's parameter-set call, so the engine follows paramCache.
    virtual void sendParameter(uint32_t index, float value) = 0;
    // The engine's "preset" state.
    virtual void setPresetState(const char* name) = 0;
    // The footer's status line.
    virtual void showStatus(const char* text) = 0;
    // A message that must stay longer than the usual 2.6 s.
    virtual void showStatusFor(const char* text, double /*seconds*/) { showStatus(text); }
    // paramCache changed: the reference shape and the duck curve need recomputing.
    virtual void valuesChanged() = 0;
    // A preset became current by load, save, delete or program change: the list panel,
    // when open, scrolls it into view.
    virtual void scrollIntoView(int position) = 0;
    virtual void repaint() = 0;
    // Seconds on the monotonic clock, for what lasts a few seconds (an armed DEL).
    virtual double now() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

class PresetLibrary {
public:
    static constexpr int kFirstUser = kFactoryPresetCount;

    struct Options {
        // Folder of presets.txt; empty means the user data folder of the environment,
        // resolved at each read and change, with the legacy file as a read fallback.
        std::string dataFolder;
        // Seed for the C library's generator; empty means the calendar time in seconds.
        std::function<unsigned()> seed;
        // Source of the random draws; empty means the C library's rand.
        std::function<int()> rand;
    };

    // paramCache is the editor's array of kParamCount values; it is set to the editor
    // init values here. Call load(0) once the rest of the editor is set up.
    PresetLibrary(PresetHost& host, float* paramCache, Options options = {});

    // Makes a position current and sends its values; below 0 wraps to the last entry,
    // past the end to the first.
    void load(int position);
    // The neighbour among the entries that pass the genre filter, wrapping around.
    void step(int direction);
    void init();
    void random();
    // Stores paramCache as a new user preset "USER nn".
    void save();
    // Stores paramCache into the current user preset, keeping its name and genre; on
    // any other preset it saves a new one.
    void overwrite();
    // Removes the current user preset.
    void remove();
    // Puts the last deleted preset's line back where it was and loads it. False when
    // there is nothing to undo.
    bool undoDelete();
    bool canUndoDelete() const { return undo.has_value(); }
    static constexpr double kUndoHintSeconds = 5.0;

    // Name entry. startRename refuses (false) unless the current preset is a user one.
    bool startRename();
    // Character and Backspace input: true when a name is being typed (the event is
    // then handled even if nothing changed).
    bool typeCharacter(uint32_t codePoint);
    bool backspace();
    void commitRename();
    void cancelRename();

    // The host's notifications.
    void parameterReported(uint32_t index, float value);
    void programLoaded(uint32_t index);
    // The first frame: select the preset the engine's "preset" state names, once.
    void firstDisplay(const char* presetState);
    // The first frame inside a plugin host, which restored the engine itself: take the
    // engine's values as they are (nothing is sent) and show the preset its "preset"
    // state names, marked modified when the values have moved on from it.
    void adopt(const float* values, const char* presetState);
    // Selects the preset paramCache matches, or marks it modified; also used by the
    // clean-signal switch after it changed values.
    void applyMatchRule();
    // The editor changed values itself (a knob, a side-mode button): the bar marks the
    // preset modified, factory or user alike, until the values match it again. The
    // current preset and the "preset" state stay.
    void valuesEdited();

    // Reads the preset file again when it differs from what this list was made from
    // (another program saved, renamed or deleted meanwhile) and takes its presets in,
    // keeping the current preset when the file still has it. True when it changed.
    bool reloadIfChanged();

    // The preset file was there at construction but could not be read: its presets are
    // missing from the list, and changes leave it alone.
    bool presetFileUnreadable() const { return fileUnreadable; }

    const std::vector<PresetEntry>& entries() const { return list; }
    int count() const { return static_cast<int>(list.size()); }
    int current() const { return currentPos; }
    bool hasCurrent() const { return currentPos >= 0 && currentPos < count(); }
    bool isUserPosition(int position) const { return position >= kFirstUser && position < count(); }
    // The value the shown preset holds for a parameter: the current entry's (for a
    // factory preset its program's), or what INIT or RANDOM loaded; 0 past the table.
    float shownValue(uint32_t index) const;
    // The current entry's name, or "INIT" / "RANDOM" when there is none.
    const std::string& currentName() const;
    const std::string& displayName() const { return display; }
    bool modified() const { return isModified; }
    bool renaming() const { return isRenaming; }
    const std::string& typedName() const { return typed; }

    int genreFilter() const { return filter; }
    // The filter that passes the presets of no genre ("UNSORTED").
    static constexpr int kUnsortedFilter = kGenreCount;
    // -1 for all genres, 0..10, or kUnsortedFilter; anything else means all genres.
    void setGenreFilter(int genre);
    // The open list's search: only names that hold it (in any case) pass the filter.
    void setSearch(std::string text) { query = std::move(text); queryUpper = upperCaseText(query); }
    const std::string& search() const { return query; }
    bool passesFilter(int position) const;
    // Positions that pass the filter, in list order.
    std::vector<int> filteredPositions() const;
    // Place of a position among those, or -1.
    int filteredPlace(int position) const;
    // Entries of a genre; -1 counts every entry, kUnsortedFilter those of no genre.
    int genreCount(int genre) const;

private:
    void sendAll();
    // Values that belong to no entry (INIT, RANDOM): sent, shown under `name`, modified.
    void loadUnsaved(const float* values, const char* name, const char* message);
    void follow(int position);
    // Applies one change to the preset file as it is on disk (or, when that cannot be
    // read, to the presets as listed), then takes the user presets from the result, so
    // presets another program saved meanwhile appear. `change` returns a place among
    // the user presets; returns whether the file was written.
    bool changeFile(const std::function<int(PresetFileImage&)>& change, int& place);
    void post(const char* text) { host.showStatus(text); }
    static bool matches(const float* a, const std::array<float, kParamCount>& b);

    PresetHost& host;
    float* const params;
    std::string folder;
    std::function<int()> draw;

    std::vector<PresetEntry> list;
    PresetFileImage userFile;  // the user presets as the file holds them
    bool fileUnreadable = false;
    int currentPos = 0;
    std::array<float, kParamCount> unsaved = kEditorInitValues;  // what INIT or RANDOM loaded
    std::string display = "INIT";
    bool isModified = false;
    bool isRenaming = false;
    std::string typed;
    int filter = -1;
    std::string query, queryUpper;
    bool firstDisplayDone = false;
    struct Deleted {
        PresetEntry entry;
        PresetFileImage::RemovedLine line;
    };
    std::optional<Deleted> undo;
};

} // namespace z808::ui
