#pragma once
// The customize overlay as plain logic: where its rows are, what a press or the pointer
// does there, the skin and the two display options it keeps in the settings file,
// CLEAN SIGNAL, which parks the seven dirt parameters at 0 and gives them back, HOST
// SYNC, the session's "hostsync" state, and under SOUND the session's sound options
// (LOW END, the "lowend" state; QUALITY, "quality"; KEY TRACKING, "keytrack"; BEND RANGE,
// "bendrange"). The editor plugs itself in through CustomizeHost; the
// drawing reads this model.
#include <cstdint>
#include <string>

#include "Z808Version.h"
#include "editor/model/Settings.hpp"

namespace z808::ui {

// What the overlay needs from the editor.
class CustomizeHost {
public:
    virtual ~CustomizeHost() = default;
    // Makes skin 0..4 current: its index and a copy of its colours in the palette.
    virtual void applySkin(int index) = 0;
    // The framework's state call ("skin").
    virtual void storeState(const char* key, const char* value) = 0;
    // The footer's status line.
    virtual void showStatus(const char* text) = 0;
    // The editor's copy of a parameter (paramCache).
    virtual float parameter(uint32_t index) const = 0;
    // Sets paramCache and requests the change from the engine.
    virtual void sendParameter(uint32_t index, float value) = 0;
    // paramCache changed: the reference shape and the duck curve need recomputing.
    virtual void valuesChanged() = 0;
    // The preset library's match rule over paramCache (it stores the "preset" state).
    virtual void applyMatchRule() = 0;
    // The desktop's handler for a web or mail address; nothing when there is none.
    virtual void openLink(const char* url) = 0;
    virtual void repaint() = 0;
};

// What the overlay shows about its maker, and where the two links lead.
inline constexpr const char* kMakerName = "TELVORAN";
inline constexpr const char* kMakerHandle = "@telvoran";
inline constexpr const char* kMakerMail = "hello@" Z808_DOMAIN;
inline constexpr const char* kProfileUrl = "https://" Z808_DOMAIN "/";
inline constexpr const char* kMailUrl = "mailto:hello@" Z808_DOMAIN;

// Parameters CLEAN SIGNAL parks, in the order it visits them: drive, distortion, crush,
// fold, fuzz, punch, sidechain depth.
inline constexpr int kCleanParamCount = 7;
extern const uint32_t kCleanParams[kCleanParamCount];

// Items of the overlay; 0..4 are the skin rows in table order.
enum CustomizeItem : int {
    kCustomizeNone = -1,
    kItemStaticShape = 5,
    kItemKeyHints = 6,
    kItemCleanSignal = 7,
    kItemHostSync = 8,
    kItemProfileLink = 9,
    kItemMailLink = 10,
    kItemLowEnd = 11,
    kItemQuality = 12,
    kItemKeyTrack = 13,
    kItemBendRange = 14,
};

// The bend ranges BEND RANGE steps through, in semitones.
inline constexpr int kBendRanges[] = {1, 2, 7, 12, 24};

class CustomizeModel {
public:
    // Design-space area of the overlay; a press in it never reaches other controls.
    static constexpr double kLeft = 689.5;
    static constexpr double kRight = 952.5;
    static constexpr double kTop = 87.5;
    static constexpr double kBottom = 504.5;

    struct Options {
        // Folder of settings.txt; empty means the user data folder of the environment,
        // resolved at each read and write.
        std::string dataFolder;
    };

    explicit CustomizeModel(CustomizeHost& host, Options options = {});

    // Construction: reads the settings file and applies its skin (NEON without one).
    void readSettings();
    // First frame: the engine's "skin" state wins when it names a skin exactly. No state
    // is stored and the file is not written. True when it applied.
    bool restoreSkin(const char* name);
    // The engine's "hostsync" state, at the first frame or when the host restores it:
    // anything but "0" is on. Nothing is stored.
    void restoreHostSync(const char* value);
    // The engine's "lowend" state likewise: only "full" is full.
    void restoreLowEnd(const char* value);
    // The engine's "quality" state likewise: only "high" is high.
    void restoreQuality(const char* value);
    // "keytrack": only "1" is on. "bendrange": one of kBendRanges, else 2.
    void restoreKeyTrack(const char* value);
    void restoreBendRange(const char* value);

    // The OPTIONS button: opens or closes, clearing the hover.
    void toggle();
    // Escape, or a press elsewhere: closes, clearing the hover.
    void close();

    // A left-button press while open (design space). Inside the area: the item's
    // action, or nothing; on the OPTIONS button: closes. Both are handled (true).
    // Anywhere else: closes and returns false, so the press goes on to other controls.
    bool press(double x, double y);
    // Pointer motion while open: the hovered skin or switch row; true when it changed
    // (a repaint has then been requested).
    bool hoverAt(double x, double y);

    static bool contains(double x, double y);
    // The item a press at (x, y) acts on, kCustomizeNone for none.
    static int itemAt(double x, double y);
    // The row the pointer highlights: a skin row or a switch row, else kCustomizeNone.
    static int hoverRowAt(double x, double y);

    // The actions. Skin, static shape and hints write the settings file; a failed write
    // is silent and the choice still holds.
    void selectSkin(int index);
    void toggleStaticShape();
    void toggleKeyHints();
    void toggleCleanSignal();
    void toggleHostSync();
    void toggleLowEnd();
    void toggleQuality();
    // Also the KEY switch in the keyboard panel. The reference shape follows.
    void toggleKeyTrack();
    // To the next range of kBendRanges, from 24 back to 1.
    void stepBendRange();
    // The standalone's learned controllers in the settings file, kept across restarts.
    const std::string& learnedControllers() const { return settings.midiLearn; }
    void keepLearnedControllers(const std::string& text);
    void openProfile();
    void openMail();

    bool isOpen() const { return open; }
    int hover() const { return hoverRow; }
    int skin() const { return settings.skin; }
    bool staticShape() const { return settings.staticShape; }
    bool keyHints() const { return settings.keyHints; }
    bool cleanSignal() const { return clean; }
    bool hostSync() const { return sync; }
    bool fullLowEnd() const { return fullLow; }
    bool highQuality() const { return high; }
    bool keyTrack() const { return keyTracking; }
    int bendRange() const { return bendSemitones; }
    // The values parked by CLEAN SIGNAL, in kCleanParams order.
    const float* cleanSaved() const { return saved; }

private:
    void write();
    void setSkin(int index);

    CustomizeHost& host;
    std::string folder;
    Settings settings;
    bool open = false;
    int hoverRow = kCustomizeNone;
    bool clean = false;
    bool sync = true;
    bool fullLow = false;
    bool high = false;
    bool keyTracking = false;
    int bendSemitones = 2;
    float saved[kCleanParamCount] = {};
};

} // namespace z808::ui
