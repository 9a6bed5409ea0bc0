#pragma once

#include "editor/ChildProgram.h"

namespace qel::test
{

/** An X server of the test's own (Xvfb, on a display number that it picks itself, so several can
    run side by side) with a window manager (openbox); both are stopped by their process ids. */
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        // Display numbers well away from :0, where programs without DISPLAY look for a server.
        for (int attempt = 0; attempt < 50 && name.isEmpty(); ++attempt)
            tryDisplay (200 + (getpid() + attempt * 7) % 700);
    }

    ~VirtualDisplay()
    {
        stopChildProgram (windowManager);
        stopChildProgram (pid);
    }

    /** The DISPLAY value for programs that should draw on it; empty when the server didn't start. */
    juce::String name;

private:
    void tryDisplay (int number)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;

        pid = startChildProgram ({ "Xvfb", ":" + juce::String (number), "-displayfd", juce::String (fds[1]), "-screen", "0",
                                   "1280x800x24", "-nolisten", "tcp" });
        close (fds[1]);

        // Xvfb writes the display number once it accepts connections, and nothing if the number is taken.
        juce::String written;
        char c = 0;
        while (pid > 0 && read (fds[0], &c, 1) == 1 && c != '\n')
            written << c;
        close (fds[0]);

        if (written == juce::String (number) && startWindowManager (":" + written))
            name = ":" + written;
        else
            stopChildProgram (pid);
    }

    bool startWindowManager (const juce::String& display)
    {
        windowManager = startChildProgram ({ "openbox", "--sm-disable" }, { "DISPLAY=" + display });

        // The manager announces itself on the root window once it runs.
        for (int attempt = 0; attempt < 400 && ! hasEnded (windowManager); ++attempt)
        {
            juce::ChildProcess probe;
            if (probe.start (juce::StringArray { "xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK" })
                && probe.readAllProcessOutput().contains ("window id"))
                return true;

            usleep (50 * 1000);
        }

        return false;
    }

    pid_t pid = 0, windowManager = 0;
};

} // namespace qel::test
