/*
 * Runs a private X server and window manager as child processes. The constructor starts Xvfb,
 * learns its display number through a pipe, starts openbox on that display, then waits until
 * openbox announces itself on the root window. Each step runs only if the step before it
 * succeeded, and running records whether all of them did. The destructor stops the window manager
 * before the server, sending SIGTERM first and escalating to SIGKILL for a child that lingers.
 */
#include "VirtualDisplay.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qel::test
{
namespace
{
// The limit both for Xvfb to report its display and for the window manager to appear.
constexpr auto startTimeout = std::chrono::seconds (20);

/** Starts a program with its output discarded; descriptors without close-on-exec are inherited.
    The program is told to end when this process ends, however that happens. */
pid_t spawnQuietly (std::vector<std::string> args, const std::vector<std::string>& extraEnvironment)
{
    // argv and envp are built before fork, because the child may only make async-signal-safe calls
    // and so must not allocate.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    // The extra entries are listed ahead of the inherited ones.
    std::vector<std::string> environment (extraEnvironment);
    for (char** e = environ; *e != nullptr; ++e)
        environment.emplace_back (*e);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0)
        return pid;

    // The child: only async-signal-safe calls from here on.
    prctl (PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal would never come, so the child
    // gives up.
    if (getppid() != parent)
        _exit (127);
    const int devNull = open ("/dev/null", O_RDWR);
    dup2 (devNull, STDIN_FILENO);
    dup2 (devNull, STDOUT_FILENO);
    dup2 (devNull, STDERR_FILENO);
    // execvpe searches PATH. If it fails, _exit ends the child with 127 without running this
    // process's exit handlers.
    execvpe (argv[0], argv.data(), envp.data());
    _exit (127);
}

void stop (pid_t& pid)
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // Polls instead of blocking, so a child that ignores SIGTERM is killed after 10 s. waitpid
    // also reaps the child, and an error from waitpid ends the loop too.
    while (waitpid (pid, nullptr, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill (pid, SIGKILL);
            waitpid (pid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    // Resetting pid makes a second stop on the same variable do nothing.
    pid = -1;
}

/** Reads one line from fd, waiting at most until the deadline. */
std::string readLine (int fd, std::chrono::steady_clock::time_point deadline)
{
    std::string line;
    while (std::chrono::steady_clock::now() < deadline)
    {
        pollfd p { fd, POLLIN, 0 };
        // Waiting 100 ms at a time lets the deadline be checked even when nothing arrives.
        if (poll (&p, 1, 100) <= 0)
            continue;

        char c = 0;
        // Reads one byte at a time so nothing past the newline is consumed. End of file, an error
        // or a timeout all give an empty line and drop any partial text.
        const auto n = read (fd, &c, 1);
        if (n <= 0)
            break;
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}
} // namespace

VirtualDisplay::VirtualDisplay()
{
    running = startServer() && startWindowManager() && waitForWindowManager();
}

VirtualDisplay::~VirtualDisplay()
{
    stop (windowManager);
    stop (server);
}

bool VirtualDisplay::startServer()
{
    int fds[2];
    // Both ends are close-on-exec, so neither leaks into Xvfb or into later children.
    if (pipe2 (fds, O_CLOEXEC) != 0)
        return false;

    // The server picks a free display number itself and writes it to this descriptor, which the
    // server inherits (a duplicate is not close-on-exec).
    const int writeEnd = fcntl (fds[1], F_DUPFD, 3);
    // The original write end is closed now, and writeEnd once Xvfb is spawned, so only the server
    // holds a writer; if it exits, readLine sees end of file instead of waiting out the timeout.
    close (fds[1]);
    // Because F_DUPFD starts at 3, the descriptor passed with -displayfd lies above 0 to 2, which
    // the child points at /dev/null.
    server = spawnQuietly ({ "Xvfb", "-displayfd", std::to_string (writeEnd), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp" },
                           {});
    close (writeEnd);

    // No read is attempted if spawning failed; an empty number means the start failed.
    const auto number = server > 0 ? readLine (fds[0], std::chrono::steady_clock::now() + startTimeout) : std::string();
    close (fds[0]);
    if (number.empty())
        return false;

    // Example: a reported 207 gives the name ":207".
    name = ":" + number;
    return true;
}

bool VirtualDisplay::startWindowManager()
{
    // DISPLAY points openbox at the new server. A positive pid only means fork worked; it does not
    // mean openbox started.
    windowManager = spawnQuietly ({ "openbox", "--sm-disable" }, { "DISPLAY=" + name });
    return windowManager > 0;
}

bool VirtualDisplay::waitForWindowManager() const
{
    Display* display = XOpenDisplay (name.c_str());
    if (display == nullptr)
        return false;

    // A compliant window manager sets this root property to its check window, and exactly one
    // window in it counts as managed.
    const Atom check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    bool managed = false;

    while (! managed && std::chrono::steady_clock::now() < deadline)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW, &type, &format,
                                &count, &remaining, &data)
                == Success
            && count == 1)
            managed = true;
        // Xlib can allocate data even when the property is not as expected, so it is freed on
        // every round.
        if (data != nullptr)
            XFree (data);
        if (! managed)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }

    XCloseDisplay (display);
    return managed;
}

} // namespace qel::test
