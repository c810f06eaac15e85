// Time of one full editor frame at 980 x 750 on the current display (Xvfb with
// software GL in a test run): the editor is driven the way a host drives it, one idle
// tick at a time, and every tick repaints the whole window.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "src/DistrhoUIInternal.hpp"
#include "support/Host.hpp"

namespace {

void editParam(void*, uint32_t, bool) {}
void setParam(void* ptr, uint32_t index, float value)
{
    static_cast<DISTRHO::PluginExporter*>(ptr)->setParameterValue(index, value);
}
void setState(void* ptr, const char* key, const char* value)
{
    static_cast<DISTRHO::PluginExporter*>(ptr)->setState(key, value);
}
void sendNote(void*, uint8_t, uint8_t, uint8_t) {}
void setSize(void*, uint, uint) {}
bool fileRequest(void*, const char*) { return false; }

} // namespace

int main()
{
    if (std::getenv("DISPLAY") == nullptr) {
        std::puts("editor frame benchmark: no DISPLAY, nothing measured");
        return 0;
    }
    z808test::Host host(48000.0, 256);
    DISTRHO::UIExporter ui(&host.plugin(), 0, 48000.0, editParam, setParam, setState, sendNote, setSize,
                           fileRequest, nullptr, host.plugin().getInstancePointer());
    ui.setWindowVisible(true);

    // Warm up: fonts, logo and the first reference shape happen on the first frames.
    for (int i = 0; i < 30; ++i)
        ui.plugin_idle();

    constexpr int kFrames = 300;
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    for (int i = 0; i < kFrames; ++i)
        ui.plugin_idle();
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    std::printf("editor frame at %ux%u: %.2f ms wall, %.2f ms CPU per frame (%d frames)\n",
                ui.getWidth(), ui.getHeight(), 1000.0 * wall / kFrames, 1000.0 * cpu / kFrames, kFrames);
    return 0;
}
