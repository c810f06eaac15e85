// Waits until a window has been drawn whole a number of times from now on, then
// optionally writes what the screen shows of it as a binary PPM; for the end-to-end
// checks. A screenshot taken only once a frame begun after an action has reached the
// screen shows that action, however slowly the program draws: the GL of the program
// under test puts every frame on the window as one image, which the X server's DAMAGE
// extension reports, and it waits for the server to take each image before it reads
// input again.
//
// Usage: window_frames WINDOW_ID FRAMES TIMEOUT_SECONDS [OUT.ppm]
// Exit status: 0 done, 1 no such window or display, 3 fewer frames than asked in time.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int failed(const char* message)
{
    std::fprintf(stderr, "window_frames: %s\n", message);
    return 1;
}

// Bits of a pixel mask as an 8-bit channel.
unsigned channel(unsigned long pixel, unsigned long mask)
{
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    const unsigned long top = mask >> shift;
    return static_cast<unsigned>(((pixel & mask) >> shift) * 255u / top);
}

bool writeShot(Display* d, Window w, const char* path)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a))
        return false;
    // The screen's pixels, as a user sees them: a GL window read back by itself can be
    // black where the screen shows the picture.
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(d, w, a.root, 0, 0, &x, &y, &child);
    XImage* image = XGetImage(d, a.root, x, y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return false;
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<size_t>(a.width) * static_cast<size_t>(a.height) * 3);
    for (int row = 0; row < a.height; ++row) {
        for (int col = 0; col < a.width; ++col) {
            const unsigned long p = XGetPixel(image, col, row);
            rgb.push_back(static_cast<unsigned char>(channel(p, image->red_mask)));
            rgb.push_back(static_cast<unsigned char>(channel(p, image->green_mask)));
            rgb.push_back(static_cast<unsigned char>(channel(p, image->blue_mask)));
        }
    }
    XDestroyImage(image);
    const std::string partial = std::string(path) + ".part";
    FILE* f = std::fopen(partial.c_str(), "wb");
    if (f == nullptr)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", a.width, a.height);
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok && std::rename(partial.c_str(), path) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fputs("usage: window_frames WINDOW_ID FRAMES TIMEOUT_SECONDS [OUT.ppm]\n", stderr);
        return 2;
    }
    const Window w = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const int wanted = std::atoi(argv[2]);
    const double timeout = std::atof(argv[3]);

    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr)
        return failed("no display");
    int damageEvent = 0, damageError = 0;
    if (!XDamageQueryExtension(d, &damageEvent, &damageError))
        return failed("the X server has no DAMAGE extension");

    // Raw rectangles: one event per drawing request, so each frame is seen, each with
    // the part of the window it covered.
    const Damage damage = XDamageCreate(d, w, XDamageReportRawRectangles);
    // The server reports the whole window once as the damage object is made: that is
    // no frame. Everything queued by the end of this round trip is dropped.
    XSync(d, True);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeout);
    int frames = 0;
    while (frames < wanted) {
        while (frames < wanted && XPending(d) > 0) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != damageEvent + XDamageNotify)
                continue;
            const auto& n = reinterpret_cast<const XDamageNotifyEvent&>(e);
            // A frame covers the whole window; the server's own exposures do not.
            if (n.area.x <= 0 && n.area.y <= 0 && n.area.x + n.area.width >= n.geometry.width
                && n.area.y + n.area.height >= n.geometry.height)
                ++frames;
        }
        if (frames >= wanted)
            break;
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        if (left <= 0) {
            std::fprintf(stderr, "window_frames: %d of %d frames in %g s\n", frames, wanted, timeout);
            XCloseDisplay(d);
            return 3;
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left * 1000) + 1);
    }

    XDamageDestroy(d, damage);
    const bool ok = argc < 5 || writeShot(d, w, argv[4]);
    XCloseDisplay(d);
    return ok ? 0 : failed("cannot take the screenshot");
}
