#pragma once
// A plugin module as the hosts load it, on Linux: dlopen, and VST3's module entry.
#include <dlfcn.h>

#include <string>

namespace z808check {

// The window API a CLAP editor is asked for, and how the host's window is given.
inline constexpr const char* kClapWindowApi = "x11";
template <class Window, class Id>
void setClapWindow(Window& w, Id id)
{
    w.x11 = id;
}

// Whether a CLAP editor needs the host's timer support here (the editor runs on the host's timers).
inline constexpr bool kClapEditorUsesHostTimers = true;

// The platform type a VST3 editor is asked to embed into.
inline constexpr const char* kVst3WindowType = "X11EmbedWindowID";

class Module {
public:
    explicit Module(const char* path) : handle(dlopen(path, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            why = dlerror();
    }
    bool ok() const { return handle != nullptr; }
    const std::string& error() const { return why; }
    void* symbol(const char* name) const { return dlsym(handle, name); }
    void close()
    {
        if (handle != nullptr)
            dlclose(handle);
        handle = nullptr;
    }

    // VST3's calls around the module's use.
    bool vst3Enter() const
    {
        auto entry = reinterpret_cast<bool (*)(void*)>(symbol("ModuleEntry"));
        return entry != nullptr && entry(handle);
    }
    bool vst3Leave() const
    {
        auto leave = reinterpret_cast<bool (*)()>(symbol("ModuleExit"));
        return leave != nullptr && leave();
    }

private:
    void* handle;
    std::string why;
};

} // namespace z808check
