// Preset names as the editor's fonts can draw them.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "editor/Resources.hpp"
#include "editor/model/GlyphCoverage.hpp"
#include "editor/model/PresetViews.hpp"
#include "presets/UserPresetFile.hpp"

using namespace z808;
using namespace z808::ui;

namespace {

GlyphCoverage coverageOf(res::Blob b)
{
    GlyphCoverage c;
    EXPECT_TRUE(c.load(b.data, b.size));
    return c;
}

// The name fonts carry the Latin accents; what they lack shows as a visible mark.
TEST(GlyphCoverage, NameFontsDrawLatinAccentsAndMarkTheRest)
{
    const GlyphCoverage glitch = coverageOf(res::fontRubikGlitch());
    std::string missing;
    for (uint32_t c = 0x20; c < 0x7F; ++c)
        if (!glitch.has(c))
            appendUtf8(missing, c);
    // Latin-1 and Latin Extended-A letters, upper case as names are stored.
    for (uint32_t c = 0xC0; c <= 0x17F; ++c)
        if (upperCaseLetter(c) == c && c != 0xD7 && !glitch.has(c))
            appendUtf8(missing, c);
    // All but one: T with cedilla comes from the DejaVu fallback the editor adds.
    EXPECT_EQ(missing, "Ţ");
    EXPECT_FALSE(glitch.has(0x2713)) << "a check mark is no letter of this face";
    EXPECT_FALSE(glitch.has(0xE000));

    NameGlyphs glyphs;
    EXPECT_EQ(glyphs.shown("ÜNÏCÖDE 808 ✓"), "ÜNÏCÖDE 808 ✓") << "no fonts known: nothing replaced";
    glyphs.add(glitch);
    const std::string shown = glyphs.shown("ÜNÏCÖDE 808 ✓");
    EXPECT_TRUE(shown == "ÜNÏCÖDE 808 □" || shown == "ÜNÏCÖDE 808 ?") << shown;
    EXPECT_EQ(glyphs.shown("CAF\xEF\xBF\xBD").substr(0, 3), "CAF");

    GlyphCoverage none;
    EXPECT_FALSE(none.load(reinterpret_cast<const unsigned char*>("not a font"), 10));
    EXPECT_FALSE(none.has('A'));
}

// Name entry: characters the fonts draw are typed, others are refused with a message;
// the 24-character limit counts characters, and Backspace takes a whole one.
TEST(GlyphCoverage, NameEntryTakesWhatTheFontsDraw)
{
    struct Host : PresetHost {
        std::string status;
        void sendParameter(uint32_t, float) override {}
        void setPresetState(const char*) override {}
        void showStatus(const char* text) override { status = text; }
        void valuesChanged() override {}
        void scrollIntoView(int) override {}
        void repaint() override {}
    } host;
    char tmpl[] = "/tmp/z808-glyphs-XXXXXX";
    const std::string folder = ::mkdtemp(tmpl);
    float cache[kParamCount] = {};
    PresetLibrary::Options options;
    options.dataFolder = folder;
    PresetLibrary lib(host, cache, options);
    PresetControls controls(lib, host);
    NameGlyphs glyphs;
    glyphs.add(coverageOf(res::fontRubikGlitch()));
    controls.setNameGlyphs(glyphs);
    lib.load(0);
    lib.save();
    ASSERT_TRUE(lib.startRename());

    for (uint32_t c : {0xFCu, uint32_t('b'), 0x142u})  // ü b ł
        EXPECT_TRUE(controls.character(c));
    EXPECT_EQ(lib.typedName(), "übł");
    host.status.clear();
    EXPECT_TRUE(controls.character(0x2713));
    EXPECT_EQ(host.status, "THAT CHARACTER CANNOT BE SHOWN");
    EXPECT_EQ(lib.typedName(), "übł");
    EXPECT_TRUE(lib.backspace());
    EXPECT_EQ(lib.typedName(), "üb");
    for (int i = 0; i < 30; ++i)
        controls.character(0xE9);
    EXPECT_EQ(characterCount(lib.typedName()), 24u);
    PresetBarTexts t;
    controls.barTexts(t, false);
    EXPECT_EQ(std::string(t.name), lib.typedName() + "_");
    lib.commitRename();
    std::string stored = "ÜB";
    for (int i = 0; i < 22; ++i)
        stored += "É";
    EXPECT_EQ(lib.currentName(), stored);
    std::filesystem::remove_all(folder);
}

} // namespace
