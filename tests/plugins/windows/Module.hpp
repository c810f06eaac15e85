#pragma once
// A plugin module as the hosts load it, on Windows: LoadLibrary, and VST3's InitDll.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>

namespace z808check {

// The window API a CLAP editor is asked for, and how the host's window is given.
inline constexpr const char* kClapWindowApi = "win32";
template <class Window, class Id>
void setClapWindow(Window& w, Id id)
{
    w.win32 = reinterpret_cast<decltype(w.win32)>(id);
}

// Whether a CLAP editor needs the host's timer support here (the editor keeps time with a timer of its own window).
inline constexpr bool kClapEditorUsesHostTimers = false;

// The platform type a VST3 editor is asked to embed into.
inline constexpr const char* kVst3WindowType = "HWND";

class Module {
public:
    explicit Module(const char* path)
    {
        const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
        std::wstring wide(size_t(n > 0 ? n : 1), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
        handle = LoadLibraryW(wide.c_str());
        if (handle == nullptr)
            why = "error " + std::to_string(GetLastError());
    }
    bool ok() const { return handle != nullptr; }
    const std::string& error() const { return why; }
    void* symbol(const char* name) const
    {
        return reinterpret_cast<void*>(GetProcAddress(handle, name));
    }
    void close()
    {
        if (handle != nullptr)
            FreeLibrary(handle);
        handle = nullptr;
    }

    bool vst3Enter() const
    {
        auto entry = reinterpret_cast<bool (*)()>(symbol("InitDll"));
        return entry != nullptr && entry();
    }
    bool vst3Leave() const
    {
        auto leave = reinterpret_cast<bool (*)()>(symbol("ExitDll"));
        return leave != nullptr && leave();
    }

private:
    HMODULE handle = nullptr;
    std::string why;
};

} // namespace z808check
