#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "editor/model/PresetLibrary.hpp"
#include "plugin/Plugin808.hpp"
#include "support/Host.hpp"

using namespace z808;
using namespace z808::ui;

namespace {

struct QuietHost : PresetHost {
    void sendParameter(uint32_t, float) override {}
    void setPresetState(const char*) override {}
    void showStatus(const char*) override {}
    void valuesChanged() override {}
    void scrollIntoView(int) override {}
    void repaint() override {}
};

} // namespace

// An editor opened on a new plugin instance in a DAW takes the engine's values as they
// are. They are the first factory program's, so it shows that preset, unmodified.
TEST(NewInstance, EditorShowsTheFirstProgramUnmodified)
{
    z808test::Host h;
    float values[kParamCount];
    for (uint32_t i = 0; i < kParamCount; ++i)
        values[i] = h.plugin().getParameterValue(i);

    char tmpl[] = "/tmp/z808-new-instance-XXXXXX";
    const std::string folder = ::mkdtemp(tmpl);
    QuietHost host;
    float cache[kParamCount] = {};
    PresetLibrary::Options options;
    options.dataFolder = folder;
    PresetLibrary lib(host, cache, options);
    lib.adopt(values, DISTRHO::Plugin808::stateValue(&h.engine(), "preset"));
    EXPECT_EQ(lib.currentName(), "MIDNIGHT TRAP");
    EXPECT_FALSE(lib.modified());
    std::filesystem::remove_all(folder);
}
