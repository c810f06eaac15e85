#pragma once
// The host's side of an embedded editor on X11: a top-level window to put it in, and a
// look at what the editor drew there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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
        display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return;
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
        XStoreName(display, window, "z808 test host");
        XMapWindow(display, window);
        XSync(display, False);
    }

    ~HostWindow()
    {
        if (display == nullptr)
            return;
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }

    bool ok() const { return display != nullptr; }
    uintptr_t id() const { return static_cast<uintptr_t>(window); }

    // Calls idle every 16 ms for the given time, as a host's GUI loop would.
    void pump(double seconds, const std::function<void()>& idle)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            while (XPending(display) > 0) {
                XEvent e;
                XNextEvent(display, &e);
            }
            idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    }

    // A left click at (x, y) of the editor's window, as the X server hands one over.
    void click(int x, int y)
    {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count) || count == 0)
            return;
        const Window editor = children[0];
        XFree(children);
        for (int type : {ButtonPress, ButtonRelease}) {
            XEvent e{};
            e.xbutton.type = type;
            e.xbutton.display = display;
            e.xbutton.window = editor;
            e.xbutton.root = root;
            e.xbutton.x = x;
            e.xbutton.y = y;
            e.xbutton.button = Button1;
            e.xbutton.same_screen = True;
            e.xbutton.state = type == ButtonRelease ? Button1Mask : 0;
            XSendEvent(display, editor, True, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &e);
        }
        XFlush(display);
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

    // Mapped child windows the plugin put into ours.
    int mappedChildren() const
    {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count))
            return 0;
        int mapped = 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable)
                ++mapped;
        }
        if (children != nullptr)
            XFree(children);
        return mapped;
    }

    // Distinct colours on a coarse grid of the window: an empty or single-colour
    // window has one or two, a drawn editor many.
    int distinctColours() const
    {
        XWindowAttributes a;
        XGetWindowAttributes(display, window, &a);
        XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0;
        std::set<unsigned long> colours;
        for (int y = 0; y < a.height; y += 7)
            for (int x = 0; x < a.width; x += 7)
                colours.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
        return static_cast<int>(colours.size());
    }

private:
    Display* display = nullptr;
    Window window = 0;
};

} // namespace z808check
