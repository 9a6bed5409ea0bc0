/*
 * Finds the top-left corner of a window's frame by asking the X server on a private connection. It
 * translates the window's origin to root coordinates, then subtracts the left and top frame widths
 * the window manager publishes. While these calls run, a temporary error handler sets a flag
 * instead of letting X errors go to the usual handler.
 */
#include "platform/WindowFrame.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace qel::platform
{

namespace
{
struct FrameExtents
{
    long left = 0, top = 0;
};

FrameExtents frameExtentsOf (Display* display, ::Window window)
{
    FrameExtents extents;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_FRAME_EXTENTS", False), 0, 4, False, XA_CARDINAL,
                            &type, &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (format == 32 && count == 4)
        {
            const auto* values = reinterpret_cast<const long*> (data);
            // _NET_FRAME_EXTENTS lists left, right, top and bottom, so entries 0 and 2 are the
            // left and top widths.
            extents = { values[0], values[2] };
        }
        XFree (data);
    }
    return extents;
}

bool failed = false;

int noteFailure (Display*, XErrorEvent*)
{
    failed = true;
    return 0;
}
} // namespace

// Asked of the server on a connection of our own: the framework's idea of the window's position
// lags behind until it has handled the window manager's move of a newly shown window.
std::optional<juce::Point<int>> frameTopLeft (const juce::Component& window)
{
    const auto* peer = window.getPeer();
    if (peer == nullptr)
        return std::nullopt;

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return std::nullopt;

    const auto handle = (::Window) (juce::pointer_sized_uint) peer->getNativeHandle();
    failed = false;
    const auto previousHandler = XSetErrorHandler (noteFailure);

    int x = 0, y = 0;
    ::Window child = 0;
    const bool translated = XTranslateCoordinates (display, handle, DefaultRootWindow (display), 0, 0, &x, &y, &child) != 0;
    const auto extents = frameExtentsOf (display, handle);
    // Waits for the server to answer every request, so any error has reached noteFailure before
    // the old handler returns.
    XSync (display, False);

    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);

    if (! translated || failed)
        return std::nullopt;
    // Example: a client origin at (110, 130) with a left width of 10 and a top width of 30 gives a
    // frame corner at (100, 100).
    return juce::Point<int> (x - (int) extents.left, y - (int) extents.top);
}

} // namespace qel::platform
