#include "platform/ChildProgram.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qel::platform
{

namespace
{
/** The child's process id, or -1 when it could not be started (also when the path does not run). */
pid_t spawn (const Command& command)
{
    if (command.empty())
        return -1;

    std::vector<char*> argv;
    for (const auto& argument : command)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    const int result = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return result == 0 ? pid : -1;
}

/** Waits for the child to end, killing it once timeoutMs have passed (never when negative);
    true when it ended by itself with status 0. */
bool waitForChild (pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    int status = 0;

    for (;;)
    {
        const auto result = ::waitpid (pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
        if (result == pid)
            return WIFEXITED (status) && WEXITSTATUS (status) == 0;
        if (result < 0 && errno != EINTR)
            return false;

        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline)
        {
            ::kill (pid, SIGKILL);
            while (::waitpid (pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            return false;
        }

        if (result == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    }
}

/** Runs work on a thread of its own. When no thread can be made (the system is out of them) the
    work is dropped: a child then stays unreaped, which is no reason to end the program. */
void runDetached (std::function<void()> work)
{
    try
    {
        std::thread (std::move (work)).detach();
    }
    catch (const std::system_error&)
    {
    }
}
} // namespace

bool startProgram (const Command& command)
{
    const auto pid = spawn (command);
    if (pid < 0)
        return false;

    runDetached ([pid]
                 { waitForChild (pid, -1); });
    return true;
}

bool startProgramWithFallback (const Command& first, int timeoutMs, const Command& fallback)
{
    const auto pid = spawn (first);
    if (pid < 0)
        return startProgram (fallback);

    runDetached ([pid, timeoutMs, fallback]
                 {
                     if (! waitForChild (pid, timeoutMs))
                         if (const auto fallbackPid = spawn (fallback); fallbackPid >= 0)
                             waitForChild (fallbackPid, -1); });
    return true;
}

} // namespace qel::platform
