#pragma once
// The cached picture of the control surface in the window's GL context: drawn with NanoVG
// into an offscreen framebuffer (NanoVG's GL framebuffer utilities) and copied to the
// window at the start of every frame. editor/model/SurfaceCache.hpp decides what is in
// it and when parts of it are drawn again.
#include "NanoVG.hpp"
#include "editor/model/SurfaceCache.hpp"

struct NVGLUframebuffer;

namespace z808::ui {

class OffscreenPicture {
public:
    explicit OffscreenPicture(DGL::NanoVG& context) : vg(context) {}
    // The editor goes with its GL context current.
    ~OffscreenPicture() { release(); }

    OffscreenPicture(const OffscreenPicture&) = delete;
    OffscreenPicture& operator=(const OffscreenPicture&) = delete;

    // Buffers of the window's size, made anew (`fresh`, with nothing in them) when the
    // size changed. False when the GL cannot make them: the frame is then drawn live.
    bool prepare(int width, int height, bool& fresh);

    // Draws window pixels of the picture again, each rectangle in a NanoVG frame of its
    // own in which `paint(rect)` draws in window pixels. Called inside the window's
    // NanoVG frame before anything is drawn in it.
    template <class Paint>
    void redraw(const PixelRect* rects, int count, Paint paint)
    {
        beginRedraw();
        for (int i = 0; i < count; ++i) {
            beginRect(rects[i]);
            paint(rects[i]);
            endRect(rects[i]);
        }
        endRedraw();
    }

    // Puts the picture on the window, under whatever the frame draws next.
    void present();

    // Ends the frame's drawing so far. The framework clears the window before the next
    // frame, which present() then covers whole: the clear is left with nothing to do.
    void spareNextClear();

private:
    void beginRedraw();
    void beginRect(const PixelRect& r);
    void endRect(const PixelRect& r);
    void endRedraw();
    void release();

    DGL::NanoVG& vg;
    NVGLUframebuffer* canvas = nullptr;  // NanoVG draws here
    NVGLUframebuffer* shown = nullptr;   // the canvas upside down, in the window's pixel format
    int width = 0, height = 0;
    int failedWidth = -1, failedHeight = -1;  // the size at which the GL said no
    int windowFramebuffer = 0;
};

} // namespace z808::ui
