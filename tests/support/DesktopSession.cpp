/*
 * Brings up a private X desktop for tests: the constructor starts Xvfb on a free display number,
 * connects to it and starts openbox, then waits until the window manager announces itself. The
 * session is usable only once the connection is kept in display, which isReady checks. The window
 * queries read the window manager's standard root and window properties through the small property
 * readers here. The move and close requests are client messages sent to the root window for the
 * window manager to carry out.
 */
#include "support/DesktopSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace qel::test
{

namespace
{
using Clock = std::chrono::steady_clock;

// Checks the condition every 20 ms; it is checked once more after each sleep, so a condition that
// turns true just before the deadline still counts.
bool pollUntil (int timeoutMs, const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! condition())
    {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
    return true;
}

/** Reads the display number that Xvfb writes to the pipe once it accepts connections. */
std::string readDisplayNumber (int fd, int timeoutMs)
{
    // Reads one byte at a time until a newline, so "5\n" gives "5"; a timeout or end of the pipe
    // gives an empty string, which never equals a display number.
    std::string number;
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (Clock::now() < deadline)
    {
        pollfd p { fd, POLLIN, 0 };
        if (poll (&p, 1, 100) <= 0)
            continue;
        char c = 0;
        // Read fails or returns zero once every writer has closed the pipe, for example when Xvfb
        // exits.
        if (read (fd, &c, 1) != 1)
            break;
        if (c == '\n')
            return number;
        number += c;
    }
    return {};
}

// Returns the 32-bit items of a window property (up to 1024), or an empty list when the property
// is absent or not 32-bit.
std::vector<unsigned long> cardinalProperty (Display* display, ::Window window, const char* name, Atom type)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;

    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False, type, &actualType,
                            &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        // Xlib hands 32-bit property items back as longs, so the buffer is read as unsigned long.
        if (format == 32)
            values.assign (reinterpret_cast<unsigned long*> (data), reinterpret_cast<unsigned long*> (data) + count);
        XFree (data);
    }
    return values;
}

std::string textProperty (Display* display, ::Window window, const char* name)
{
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    std::string text;

    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False, AnyPropertyType,
                            &actualType, &format, &count, &remaining, &data)
            == Success
        && data != nullptr)
    {
        if (format == 8)
            text.assign (reinterpret_cast<char*> (data), count);
        XFree (data);
    }
    return text;
}

std::string titleOf (Display* display, ::Window window)
{
    // The UTF-8 title is preferred; the older WM_NAME is the fallback when it is empty or missing.
    const auto title = textProperty (display, window, "_NET_WM_NAME");
    return title.empty() ? textProperty (display, window, "WM_NAME") : title;
}

// Installed for the whole process, so failed queries on vanished windows return an error status
// instead of ending the test.
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0; // a window may vanish between listing and querying it
}
} // namespace

DesktopSession::DesktopSession (const std::string& logFolder)
{
    // Numbers well away from :0, where programs without DISPLAY look for a server; one that is
    // taken makes Xvfb give up at once, and the next is tried.
    for (int attempt = 0; attempt < 50 && name.empty(); ++attempt)
        name = startServer (200 + (getpid() * 7 + attempt * 13) % 800, logFolder);
    if (name.empty())
        return;

    XSetErrorHandler (ignoreXErrors);
    auto* connection = XOpenDisplay (name.c_str());
    if (connection == nullptr)
        return;

    windowManager = OwnedProcess::start ({ "openbox", "--sm-disable" }, { { "DISPLAY", name } },
                                         logFolder.empty() ? logFolder : logFolder + "/openbox.log");

    // The window manager is ready once it has announced itself on the root window.
    const auto root = DefaultRootWindow (connection);
    if (windowManager == nullptr
        || ! pollUntil (20000, [&]
                        { return ! cardinalProperty (connection, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty(); }))
    {
        // display stays null here, so isReady reports false even though a server may still be
        // running.
        XCloseDisplay (connection);
        return;
    }

    // The connection is kept only after the window manager is confirmed, so a ready session always
    // has both.
    display = connection;
}

std::string DesktopSession::startServer (int number, const std::string& logFolder)
{
    int fds[2];
    // The pipe closes on exec so that other launched programs do not inherit it.
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return {};

    const auto candidate = ":" + std::to_string (number);
    server = OwnedProcess::start ({ "Xvfb", candidate, "-displayfd", std::to_string (fds[1]), "-screen", "0", "1280x800x24",
                                    "-nolisten", "tcp", "-noreset" },
                                  {}, logFolder.empty() ? logFolder : logFolder + "/xvfb.log", fds[1]);
    // Our copy of the write end is closed so that the pipe reports end of file once Xvfb exits;
    // otherwise the read would wait for the full timeout.
    close (fds[1]);
    // Xvfb writes the number once it accepts connections, and nothing if the number is taken.
    const auto written = server != nullptr ? readDisplayNumber (fds[0], 20000) : std::string();
    close (fds[0]);

    // A different or empty answer means this number was not taken, so the process is stopped and
    // the caller tries the next number.
    if (written == std::to_string (number))
        return candidate;

    server.reset();
    return {};
}

DesktopSession::~DesktopSession()
{
    // The connection is closed before the window manager and server stop, so it is never left
    // pointing at a server that is gone.
    if (display != nullptr)
        XCloseDisplay (display);
    windowManager.reset();
    server.reset();
}

int DesktopSession::screenWidth() const
{
    // Needs a ready session, because display is null otherwise.
    return DisplayWidth (display, DefaultScreen (display));
}

int DesktopSession::screenHeight() const
{
    return DisplayHeight (display, DefaultScreen (display));
}

std::vector<DesktopSession::Window> DesktopSession::managedWindows()
{
    std::vector<Window> windows;
    const auto root = DefaultRootWindow (display);

    // Windows are listed in the order the window manager reports them; each one is then queried on
    // its own.
    for (const auto id : cardinalProperty (display, root, "_NET_CLIENT_LIST", XA_WINDOW))
    {
        Window w;
        w.id = id;
        w.title = titleOf (display, id);

        if (const auto pid = cardinalProperty (display, id, "_NET_WM_PID", XA_CARDINAL); ! pid.empty())
            w.pid = (long) pid[0];

        XWindowAttributes attributes {};
        // A window can vanish after it is listed; its query fails quietly through ignoreXErrors
        // and the window is skipped.
        if (XGetWindowAttributes (display, id, &attributes) == 0)
            continue;
        ::Window child = 0;
        // Translating the window's own origin into root coordinates gives its position inside any
        // frame, on screen.
        XTranslateCoordinates (display, id, root, 0, 0, &w.x, &w.y, &child);
        w.width = attributes.width;
        w.height = attributes.height;
        w.viewable = attributes.map_state == IsViewable;

        // Frame extents come as left, right, top and bottom, so items 0 and 2 are the left and top
        // decoration.
        if (const auto extents = cardinalProperty (display, id, "_NET_FRAME_EXTENTS", XA_CARDINAL); extents.size() == 4)
        {
            w.frameLeft = (int) extents[0];
            w.frameTop = (int) extents[2];
        }
        windows.push_back (w);
    }
    return windows;
}

std::optional<DesktopSession::Window> DesktopSession::waitForWindow (const std::string& title, int timeoutMs)
{
    std::optional<Window> found;
    pollUntil (timeoutMs, [&]
               {
        // The window list is rebuilt on every poll, so windows that appear or become viewable
        // during the wait are found.
        for (const auto& w : managedWindows())
            if (w.title == title && w.viewable)
                found = w;
        return found.has_value(); });
    return found;
}

void DesktopSession::requestClose (unsigned long window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // the request comes from a pager or taskbar, as a user's click does
    // Sent to the root window with the redirect mask, so the window manager receives the request
    // instead of the window itself.
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Flushing sends the request now, since no later Xlib call may come soon enough to flush it.
    XFlush (display);
}

void DesktopSession::requestMove (unsigned long window, int x, int y)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "_NET_MOVERESIZE_WINDOW", False);
    event.xclient.format = 32;
    // Static gravity (the frame's corner), x and y given, from a pager as a user's drag is.
    event.xclient.data.l[0] = StaticGravity | (1 << 8) | (1 << 9) | (2 << 12);
    event.xclient.data.l[1] = x;
    event.xclient.data.l[2] = y;
    XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush (display);
}

} // namespace qel::test
