/*
 * Runs the options overlay: a press is turned into an item number by the band table, and the
 * item's handler changes the setting, tells the host and asks for a repaint. Choices live in two
 * places: the static shape, key hints and learned controllers go to the settings file, while host
 * sync, low end, quality, key tracking and bend range go out as host states; the skin goes to
 * both. The restore methods take values coming in and neither write the file nor store a state, so
 * loading does not count as an edit.
 */
#include "editor/model/Customize.hpp"

#include <cstdio>
#include <cstring>
#include <utility>

#include "editor/model/Palette.hpp"
#include "engine/Params.hpp"
#include "presets/UserPresetFile.hpp"

namespace z808::ui {

// The order pairs with the parked values: saved[k] belongs to kCleanParams[k].
const uint32_t kCleanParams[kCleanParamCount] = {
    kDrive, kDistortion, kCrush, kFold, kFuzz, kPunch, kSideDepth,
};

namespace {

// Rows of the press table, in design space; each band's ends are inclusive.
constexpr double kRowLeft = 699.5;
constexpr double kRowRight = 942.5;
constexpr double kLinkLeft = 697.5;
constexpr double kLinkRight = 944.5;

struct Band {
    double top, bottom;
    int item;
};
// Items 0 to 4 double as skin indices, which press() hands straight to selectSkin(). Neighbouring
// bands leave a gap of one unit, so y = 149 hits no row.
constexpr Band kRows[] = {
    {127.5, 148.5, 0}, {149.5, 170.5, 1}, {171.5, 192.5, 2}, {193.5, 214.5, 3}, {215.5, 236.5, 4},
    {251.5, 272.5, kItemStaticShape}, {273.5, 294.5, kItemKeyHints}, {295.5, 316.5, kItemCleanSignal},
    {317.5, 338.5, kItemHostSync}, {411.5, 432.5, kItemLowEnd}, {433.5, 454.5, kItemQuality},
    {455.5, 476.5, kItemKeyTrack}, {477.5, 498.5, kItemBendRange},
};
// The two links share the edge at 370.5, which counts as the profile link; 371 is already the mail
// link.
constexpr double kLinksTop = 343.5;
constexpr double kProfileBottom = 370.5;
constexpr double kLinksBottom = 390.5;

// The OPTIONS button in the header, which closes the overlay it opened.
bool onOptionsButton(double x, double y)
{
    // Same bounds as kButtonOptions in Buttons.hpp; the two must move together.
    return x >= 845.5 && x <= 950.5 && y >= 59.5 && y <= 82.5;
}

} // namespace

CustomizeModel::CustomizeModel(CustomizeHost& owner, Options options)
    : host(owner), folder(std::move(options.dataFolder))
{
}

void CustomizeModel::readSettings()
{
    // The qualified name is needed, since the method hides the free function it calls. An empty
    // folder means the user's data folder.
    settings = z808::ui::readSettings(folder.empty() ? userDataFolder() : folder);
    host.applySkin(settings.skin);
}

// An unknown name returns false and leaves the current skin in place.
bool CustomizeModel::restoreSkin(const char* name)
{
    const int index = skinIndexByName(name);
    if (index < 0)
        return false;
    setSkin(index);
    return true;
}

void CustomizeModel::restoreHostSync(const char* value)
{
    // On unless the text is exactly "0", so a null or unfamiliar value gives on. The other
    // switches restore the opposite way, to off.
    sync = value == nullptr || std::strcmp(value, "0") != 0;
}

void CustomizeModel::restoreLowEnd(const char* value)
{
    fullLow = value != nullptr && std::strcmp(value, "full") == 0;
}

void CustomizeModel::restoreQuality(const char* value)
{
    high = value != nullptr && std::strcmp(value, "high") == 0;
}

void CustomizeModel::restoreKeyTrack(const char* value)
{
    keyTracking = value != nullptr && std::strcmp(value, "1") == 0;
}

void CustomizeModel::restoreBendRange(const char* value)
{
    // Set first, so null or text matching no listed range ends at 2. The comparison is on exact
    // text: "2.0" matches nothing.
    bendSemitones = 2;
    for (const int r : kBendRanges) {
        char text[8];
        std::snprintf(text, sizeof(text), "%d", r);
        if (value != nullptr && std::strcmp(value, text) == 0)
            bendSemitones = r;
    }
}

void CustomizeModel::toggle()
{
    open = !open;
    hoverRow = kCustomizeNone;
    host.repaint();
}

void CustomizeModel::close()
{
    open = false;
    hoverRow = kCustomizeNone;
    host.repaint();
}

bool CustomizeModel::contains(double x, double y)
{
    return x >= kLeft && x <= kRight && y >= kTop && y <= kBottom;
}

// Covers the table rows only, so the links never get a hover mark. It checks no overall area;
// itemAt() does that before calling it.
int CustomizeModel::hoverRowAt(double x, double y)
{
    if (x < kRowLeft || x > kRowRight)
        return kCustomizeNone;
    for (const Band& b : kRows)
        if (y >= b.top && y <= b.bottom)
            return b.item;
    return kCustomizeNone;
}

int CustomizeModel::itemAt(double x, double y)
{
    // Only inside the area: a press below it reaches the knobs and keys under it.
    if (!contains(x, y))
        return kCustomizeNone;
    const int row = hoverRowAt(x, y);
    if (row != kCustomizeNone)
        return row;
    if (x >= kLinkLeft && x <= kLinkRight && y >= kLinksTop && y <= kLinksBottom)
        return y <= kProfileBottom ? kItemProfileLink : kItemMailLink;
    return kCustomizeNone;
}

// Returns true when the press is used up. Inside the area that holds even between rows, so nothing
// underneath reacts. Outside, the overlay closes and the press is left to the caller, except on
// the OPTIONS button: passing that one on could toggle the overlay open again.
bool CustomizeModel::press(double x, double y)
{
    if (!open)
        return false;
    if (contains(x, y)) {
        const int item = itemAt(x, y);
        if (item >= 0 && item < kSkinCount)
            selectSkin(item);
        else if (item == kItemStaticShape)
            toggleStaticShape();
        else if (item == kItemKeyHints)
            toggleKeyHints();
        else if (item == kItemCleanSignal)
            toggleCleanSignal();
        else if (item == kItemHostSync)
            toggleHostSync();
        else if (item == kItemLowEnd)
            toggleLowEnd();
        else if (item == kItemQuality)
            toggleQuality();
        else if (item == kItemKeyTrack)
            toggleKeyTrack();
        else if (item == kItemBendRange)
            stepBendRange();
        else if (item == kItemProfileLink)
            openProfile();
        else if (item == kItemMailLink)
            openMail();
        return true;
    }
    close();
    return onOptionsButton(x, y);
}

bool CustomizeModel::hoverAt(double x, double y)
{
    // Repaints only when the row changes, not on each mouse movement.
    const int row = hoverRowAt(x, y);
    if (row == hoverRow)
        return false;
    hoverRow = row;
    host.repaint();
    return true;
}

void CustomizeModel::setSkin(int index)
{
    settings.skin = index;
    host.applySkin(index);
}

void CustomizeModel::write()
{
    // Saves the whole settings struct, so a field must be changed before this call to be included.
    writeSettings(settings, folder.empty() ? userDataFolder() : folder);
}

void CustomizeModel::selectSkin(int index)
{
    if (index < 0 || index >= kSkinCount)
        return;
    // Also for the skin already current: the file, the state and the message follow.
    setSkin(index);
    // Must follow setSkin(), which puts the new index into the settings being saved.
    write();
    host.storeState("skin", kSkins[index].name);
    char text[48];
    std::snprintf(text, sizeof(text), "SKIN %s", kSkins[index].name);
    host.showStatus(text);
    host.repaint();
}

void CustomizeModel::toggleStaticShape()
{
    settings.staticShape = !settings.staticShape;
    write();
    host.showStatus(settings.staticShape ? "STATIC 808 SHAPE ON" : "STATIC 808 SHAPE OFF");
    host.repaint();
}

void CustomizeModel::toggleKeyHints()
{
    settings.keyHints = !settings.keyHints;
    write();
    host.showStatus(settings.keyHints ? "KEYBOARD HINTS ON" : "KEYBOARD HINTS OFF");
    host.repaint();
}

// Parks the listed parameters and sends zeros, or sends the parked values back. With drive at 0.4,
// switching on saves 0.4 and sends 0; switching off sends 0.4 again.
void CustomizeModel::toggleCleanSignal()
{
    if (clean) {
        // Whatever happened to these parameters meanwhile, the parked values come back.
        for (int k = 0; k < kCleanParamCount; ++k)
            host.sendParameter(kCleanParams[k], saved[k]);
        clean = false;
        host.showStatus("CLEAN SIGNAL OFF");
    } else {
        for (int k = 0; k < kCleanParamCount; ++k) {
            // Read before sending, because the send may replace the value that parameter()
            // returns.
            saved[k] = host.parameter(kCleanParams[k]);
            host.sendParameter(kCleanParams[k], 0.0f);
        }
        clean = true;
        host.showStatus("CLEAN SIGNAL ON");
    }
    host.valuesChanged();
    host.applyMatchRule();
    host.repaint();
}

void CustomizeModel::toggleHostSync()
{
    sync = !sync;
    host.storeState("hostsync", sync ? "1" : "0");
    host.showStatus(sync ? "HOST SYNC ON" : "HOST SYNC OFF");
    host.repaint();
}

void CustomizeModel::toggleLowEnd()
{
    fullLow = !fullLow;
    host.storeState("lowend", fullLow ? "full" : "classic");
    host.showStatus(fullLow ? "LOW END FULL" : "LOW END CLASSIC");
    host.repaint();
}

void CustomizeModel::toggleQuality()
{
    high = !high;
    host.storeState("quality", high ? "high" : "standard");
    host.showStatus(high ? "QUALITY HIGH" : "QUALITY STANDARD");
    host.repaint();
}

void CustomizeModel::toggleKeyTrack()
{
    keyTracking = !keyTracking;
    host.storeState("keytrack", keyTracking ? "1" : "0");
    host.showStatus(keyTracking ? "KEY TRACKING ON" : "KEY TRACKING OFF");
    // Unlike the other state switches, this one also reports changed values, so what is worked out
    // from them gets refreshed.
    host.valuesChanged();
    host.repaint();
}

void CustomizeModel::stepBendRange()
{
    // Starting from the first range makes the step wrap: the last range, or a value not listed,
    // finds no successor and keeps this. If the list were 2, 7, 12, then 7 would give 12 and 12
    // would give 2.
    int next = kBendRanges[0];
    const int count = static_cast<int>(sizeof(kBendRanges) / sizeof(kBendRanges[0]));
    for (int k = 0; k + 1 < count; ++k)
        if (kBendRanges[k] == bendSemitones)
            next = kBendRanges[k + 1];
    bendSemitones = next;
    char text[8];
    std::snprintf(text, sizeof(text), "%d", next);
    host.storeState("bendrange", text);
    char status[32];
    std::snprintf(status, sizeof(status), "BEND RANGE %d", next);
    host.showStatus(status);
    host.repaint();
}

void CustomizeModel::keepLearnedControllers(const std::string& text)
{
    // Unchanged text returns early, so repeated calls do not rewrite the file.
    if (text == settings.midiLearn)
        return;
    settings.midiLearn = text;
    write();
}

void CustomizeModel::openProfile()
{
    host.openLink(kProfileUrl);
}

void CustomizeModel::openMail()
{
    host.openLink(kMailUrl);
}

} // namespace z808::ui
