#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qel::test
{

/** An X server of the test's own (Xvfb, on a display number that it picks itself, so several can
    run side by side) with a window manager (openbox); both are stopped by their process ids. */
class VirtualDisplay
{
public:
    VirtualDisplay()
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;

        const juce::StringArray args { "Xvfb", "-displayfd", juce::String (fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp" };
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (const_cast<char*> (a.toRawUTF8()));
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addclose (&actions, fds[0]);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp (&pid, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&actions);
        close (fds[1]);

        // Xvfb writes its display number once it accepts connections.
        juce::String number;
        char c = 0;
        while (pid > 0 && read (fds[0], &c, 1) == 1 && c != '\n')
            number << c;
        close (fds[0]);

        if (number.isEmpty() || ! number.containsOnly ("0123456789"))
            return;

        if (startWindowManager (":" + number))
            name = ":" + number;
    }

    ~VirtualDisplay()
    {
        stop (windowManager);
        stop (pid);
    }

    /** The DISPLAY value for programs that should draw on it; empty when the server didn't start. */
    juce::String name;

private:
    bool startWindowManager (const juce::String& display)
    {
        const auto displayVariable = "DISPLAY=" + display;
        std::vector<char*> env;
        for (auto** e = environ; *e != nullptr; ++e)
            if (! juce::String (*e).startsWith ("DISPLAY="))
                env.push_back (*e);
        env.push_back (const_cast<char*> (displayVariable.toRawUTF8()));
        env.push_back (nullptr);

        char* argv[] = { const_cast<char*> ("openbox"), const_cast<char*> ("--sm-disable"), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp (&windowManager, "openbox", &actions, nullptr, argv, env.data()) != 0)
            windowManager = 0;
        posix_spawn_file_actions_destroy (&actions);

        // The manager announces itself on the root window once it runs.
        for (int attempt = 0; windowManager > 0 && attempt < 400; ++attempt)
        {
            juce::ChildProcess probe;
            if (probe.start (juce::StringArray { "xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK" })
                && probe.readAllProcessOutput().contains ("window id"))
                return true;

            usleep (50 * 1000);
        }

        return false;
    }

    static void stop (pid_t& process)
    {
        if (process <= 0)
            return;

        kill (process, SIGTERM);
        int status = 0;
        waitpid (process, &status, 0);
        process = 0;
    }

    pid_t pid = 0, windowManager = 0;
};

} // namespace qel::test
