/*
 * Reads pixels and moves the pointer on an X display, opening a short-lived connection for each
 * call that DisplayPtr closes on every return. captureWindow tolerates windows that vanish by
 * swallowing X errors while its requests run, then restoring the previous handler.
 */
#include "X11Screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

namespace qel::test::x11
{
namespace
{
struct DisplayCloser
{
    void operator() (Display* d) const { XCloseDisplay (d); }
};

using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Returning 0 ignores the error, instead of Xlib's default handler, which ends the process.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

RgbPixels captureWindow (const std::string& displayName, unsigned long window)
{
    DisplayPtr display (XOpenDisplay (displayName.c_str()));
    if (display == nullptr)
        return {};

    // A window that vanished must give an empty capture, not end the process.
    auto* previousHandler = XSetErrorHandler (ignoreErrors);
    XWindowAttributes attributes {};
    XImage* pixels = nullptr;
    // Only a viewable window is read, since XGetImage fails on an unmapped one.
    if (XGetWindowAttributes (display.get(), (Window) window, &attributes) != 0 && attributes.map_state == IsViewable)
        pixels = XGetImage (display.get(), (Window) window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height,
                            AllPlanes, ZPixmap);
    // XSync makes any error from the requests above arrive while ignoreErrors is still installed.
    XSync (display.get(), False);
    XSetErrorHandler (previousHandler);

    if (pixels == nullptr)
        return {};

    // A 24-bit TrueColor screen, as Xvfb is started with: pixel values are 0xRRGGBB.
    RgbPixels image;
    image.width = pixels->width;
    image.height = pixels->height;
    image.rgb.resize ((size_t) (image.width * image.height));
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            image.rgb[(size_t) (y * image.width + x)] = (std::uint32_t) XGetPixel (pixels, x, y) & 0xffffffu;
    XDestroyImage (pixels);
    return image;
}

void parkPointer (const std::string& displayName)
{
    DisplayPtr display (XOpenDisplay (displayName.c_str()));
    if (display == nullptr)
        return;

    // Warps the pointer to root (0, 0). XSync waits for the server, so the pointer has moved
    // before the function returns.
    XWarpPointer (display.get(), None, DefaultRootWindow (display.get()), 0, 0, 0, 0, 0, 0);
    XSync (display.get(), False);
}

} // namespace qel::test::x11
