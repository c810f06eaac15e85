#pragma once
// The host's side of an embedded editor on Windows: a top-level window to put it in,
// and a look at what the editor drew there.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>

namespace z808check {

class HostWindow {
public:
    HostWindow(unsigned width, unsigned height)
    {
        WNDCLASSW wc {};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"z808TestHost";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, L"z808TestHost", L"z808 test host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                 0, 0, int(width), int(height), nullptr, nullptr, wc.hInstance, nullptr);
        if (window != nullptr)
            ShowWindow(window, SW_SHOWNORMAL);
    }

    ~HostWindow()
    {
        if (window != nullptr)
            DestroyWindow(window);
    }

    bool ok() const { return window != nullptr; }
    uintptr_t id() const { return reinterpret_cast<uintptr_t>(window); }

    // Calls idle every 16 ms for the given time, as a host's GUI loop would.
    void pump(double seconds, const std::function<void()>& idle)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }

    // A left click at (x, y) of the editor's window, as the window system delivers one.
    void click(int x, int y)
    {
        HWND editor = GetWindow(window, GW_CHILD);
        if (editor == nullptr)
            return;
        const LPARAM at = MAKELPARAM(x, y);
        PostMessageW(editor, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(editor, WM_LBUTTONUP, 0, at);
    }

    // Calls idle as pump() does until the editor has put a window into ours and drawn
    // in it, up to `limit` seconds: its first frame takes longer on a busy machine.
    void pumpUntilDrawn(double limit, const std::function<void()>& idle)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
        while (std::chrono::steady_clock::now() < end) {
            pump(0.1, idle);
            if (mappedChildren() >= 1 && distinctColours() >= kDrawnColours)
                return;
        }
    }

    // Distinct colours of a window the editor has drawn in (see distinctColours()).
    static constexpr int kDrawnColours = 8;

    // Visible child windows the plugin put into ours.
    int mappedChildren() const
    {
        int mapped = 0;
        for (HWND c = GetWindow(window, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT))
            if (IsWindowVisible(c))
                ++mapped;
        return mapped;
    }

    // Distinct colours on a coarse grid of the window, as the screen shows it (the
    // window's own drawing surface leaves out the children the editor drew in).
    int distinctColours() const
    {
        RECT r {};
        GetClientRect(window, &r);
        POINT origin {0, 0};
        ClientToScreen(window, &origin);
        HDC screen = GetDC(nullptr);
        std::set<COLORREF> colours;
        for (int y = 0; y < r.bottom; y += 7)
            for (int x = 0; x < r.right; x += 7)
                colours.insert(GetPixel(screen, origin.x + x, origin.y + y));
        ReleaseDC(nullptr, screen);
        return static_cast<int>(colours.size());
    }

private:
    HWND window = nullptr;
};

} // namespace z808check
