#pragma once

#include "support/OwnedProcess.h"

#include <optional>
#include <string>
#include <vector>

struct _XDisplay;

namespace qel::test
{

/** A desktop of the test's own: Xvfb on a free display number of its own (never :0), with the
    openbox window manager, so windows get real frames and close requests as on a user's desktop.
    Both are stopped by their PIDs when it goes away. */
class DesktopSession
{
public:
    /** A top-level window that the window manager manages. */
    struct Window
    {
        unsigned long id = 0;
        std::string title;
        long pid = 0;
        int x = 0, y = 0, width = 0, height = 0; // the window's own area, in screen coordinates
        int frameLeft = 0, frameTop = 0;         // the window manager's decoration around it
        bool viewable = false;
    };

    /** Starts both; check isReady() before use. logFolder receives their output (none if empty). */
    explicit DesktopSession (const std::string& logFolder);
    ~DesktopSession();

    bool isReady() const { return display != nullptr; }

    /** The value for DISPLAY, e.g. ":5". */
    const std::string& displayName() const { return name; }

    int screenWidth() const;
    int screenHeight() const;

    /** Every window the window manager manages now. */
    std::vector<Window> managedWindows();

    /** The first managed, viewable window with exactly this title, waiting up to timeoutMs. */
    std::optional<Window> waitForWindow (const std::string& title, int timeoutMs);

    /** Asks the window manager to close the window, as its close button does: the window gets
        the standard delete-window request. */
    void requestClose (unsigned long window);

    /** Asks the window manager to move the window's frame to x, y, as a user's drag does. */
    void requestMove (unsigned long window, int x, int y);

private:
    /** Starts Xvfb on this display number; the display's name, or empty if the number is taken. */
    std::string startServer (int number, const std::string& logFolder);

    std::string name;
    std::unique_ptr<OwnedProcess> server, windowManager;
    ::_XDisplay* display = nullptr;
};

} // namespace qel::test
