// The window-system seam on Windows: WM_SETICON for the icon, the window's style for the
// parent test, the shell for links.
#include "editor/platform/NativeWindow.hpp"

#include "editor/Resources.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace z808::platform {
namespace {

// The built-in icon whose size is nearest to `size`, at least as large when one is.
int nearestIcon(int size)
{
    int best = -1;
    for (int i = 0; i < res::appIconCount(); ++i) {
        const res::Icon icon = res::appIcon(i);
        if (!icon.argb || icon.width <= 0 || icon.height <= 0)
            continue;
        if (best < 0) {
            best = i;
            continue;
        }
        const int have = res::appIcon(best).width;
        const bool haveBigEnough = have >= size;
        const bool bigEnough = icon.width >= size;
        if (bigEnough != haveBigEnough ? bigEnough
                                       : (bigEnough ? icon.width < have : icon.width > have))
            best = i;
    }
    return best;
}

// An icon from the built-in pixels, scaled by the system to `size` when it must be.
// ARGB32 words in memory are the blue, green, red, alpha bytes a 32-bit DIB takes.
HICON makeIcon(int size)
{
    const int index = nearestIcon(size);
    if (index < 0)
        return nullptr;
    const res::Icon icon = res::appIcon(index);

    BITMAPV5HEADER h {};
    h.bV5Size = sizeof(h);
    h.bV5Width = icon.width;
    h.bV5Height = -icon.height; // top-down rows
    h.bV5Planes = 1;
    h.bV5BitCount = 32;
    h.bV5Compression = BI_BITFIELDS;
    h.bV5RedMask = 0x00FF0000;
    h.bV5GreenMask = 0x0000FF00;
    h.bV5BlueMask = 0x000000FF;
    h.bV5AlphaMask = 0xFF000000;

    HDC screen = GetDC(nullptr);
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&h), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
    ReleaseDC(nullptr, screen);
    if (!color || !bits) {
        if (color)
            DeleteObject(color);
        return nullptr;
    }
    std::memcpy(bits, icon.argb, size_t(icon.width) * size_t(icon.height) * 4);
    // With an alpha channel the mask is not used, but an icon must have one.
    HBITMAP mask = CreateBitmap(icon.width, icon.height, 1, 1, nullptr);

    ICONINFO info {};
    info.fIcon = TRUE;
    info.hbmColor = color;
    info.hbmMask = mask;
    HICON made = CreateIconIndirect(&info);
    DeleteObject(color);
    if (mask)
        DeleteObject(mask);
    if (!made || icon.width == size)
        return made;
    HICON scaled = static_cast<HICON>(CopyImage(made, IMAGE_ICON, size, size, LR_COPYFROMRESOURCE));
    if (!scaled)
        return made;
    DestroyIcon(made);
    return scaled;
}

std::wstring wide(const char* utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, out.data(), n);
    out.resize(size_t(n - 1));
    return out;
}

} // namespace

bool displayAvailable()
{
    return true;
}

void leaveOnDisplayLoss()
{
    // A Windows desktop does not go away under a running program.
}

bool setWindowIcon(uintptr_t nativeWindow)
{
    HWND window = reinterpret_cast<HWND>(nativeWindow);
    if (!window || !IsWindow(window))
        return false;
    // Made once and kept: the window refers to them for as long as it shows them, and
    // every editor of the process shows the same two.
    static std::once_flag made;
    static HICON big = nullptr, small = nullptr;
    std::call_once(made, [] {
        big = makeIcon(GetSystemMetrics(SM_CXICON));
        small = makeIcon(GetSystemMetrics(SM_CXSMICON));
    });
    if (!big && !small)
        return false;
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small ? small : big));
    if (big)
        SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    return true;
}

ParentState queryParent(uintptr_t nativeWindow)
{
    HWND window = reinterpret_cast<HWND>(nativeWindow);
    if (!window || !IsWindow(window))
        return ParentState::Unknown;
    // A host embeds the editor as a child window; a top-level one may still have an
    // owner, which is not a parent.
    if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0)
        return ParentState::Embedded;
    const HWND parent = GetAncestor(window, GA_PARENT);
    return (parent == nullptr || parent == GetDesktopWindow()) ? ParentState::TopLevel
                                                               : ParentState::Embedded;
}

bool openLink(const char* url)
{
    if (!url || !*url)
        return false;
    const std::wstring target = wide(url);
    if (target.empty())
        return false;

    // Looked up at run time: a host may run the editor where the shell is not loaded.
    HMODULE shell = GetModuleHandleW(L"shell32.dll");
    if (!shell)
        shell = LoadLibraryW(L"shell32.dll");
    if (!shell)
        return false;
    using ShellExecuteWFn = HINSTANCE(WINAPI*)(HWND, LPCWSTR, LPCWSTR, LPCWSTR, LPCWSTR, INT);
    const auto execute = reinterpret_cast<ShellExecuteWFn>(
        reinterpret_cast<void*>(GetProcAddress(shell, "ShellExecuteW")));
    if (!execute)
        return false;
    const HINSTANCE r = execute(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean the handler was started.
    return reinterpret_cast<INT_PTR>(r) > 32;
}

} // namespace z808::platform
