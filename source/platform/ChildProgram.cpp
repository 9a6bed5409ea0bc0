#include "platform/ChildProgram.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qel::platform
{

namespace
{
// The system's own tools, by the paths every Linux distribution has them at: the PATH a host
// hands on says where to find what the user chose, not these.
constexpr const char* setsidPath = "/usr/bin/setsid";
constexpr const char* timeoutPath = "/usr/bin/timeout";

bool canRun (const Command& command) { return ! command.empty() && ::access (command.front().c_str(), X_OK) == 0; }

/** Starts the command as a child of this process with nothing of this process's own: no signal
    blocked, every disposition the default, stdin, stdout and stderr on /dev/null and no other file
    open. The child's process id, or -1. */
pid_t spawnClean (const Command& command)
{
    std::vector<char*> argv;
    for (const auto& argument : command)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int result = posix_spawn (&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
    return result == 0 ? pid : -1;
}

/** Runs the command in a session of its own through setsid, which forks it off and ends at once:
    setsid is the only child of this process, and it is reaped here before returning. (Where the
    host ignores SIGCHLD the system reaps it, and the wait ends when it has.) */
bool startDetached (const Command& command)
{
    Command detached { setsidPath, "--fork" };
    detached.insert (detached.end(), command.begin(), command.end());

    const auto pid = spawnClean (detached);
    if (pid < 0)
        return false;

    while (::waitpid (pid, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    return true;
}

/** Arguments: timeout(1)'s path, the time limit, the number n of the fallback's words, the
    fallback, then the first program. The programs and their arguments stay data: only "$@" ever
    carries them. timeout stops the first program with SIGTERM at the limit, and with SIGKILL a
    second later, as its own child that it has not reaped yet. */
constexpr const char* fallbackScript = R"(timeout=$1 limit=$2 n=$3
shift 3
(shift "$n" && exec "$timeout" -k 1 "$limit" "$@") && exit
i=0
for word do
    [ "$i" -lt "$n" ] && set -- "$@" "$word"
    i=$((i + 1))
done
shift $(($# - n))
exec "$@"
)";
} // namespace

bool startProgram (const Command& command) { return canRun (command) && startDetached (command); }

bool startProgramWithFallback (const Command& first, int timeoutMs, const Command& fallback)
{
    if (! canRun (first))
        return startProgram (fallback);

    const auto limit = std::to_string (timeoutMs / 1000) + "." + std::to_string (1000 + timeoutMs % 1000).substr (1);
    const auto fallbackWords = canRun (fallback) ? fallback : Command();

    Command command { "/bin/sh", "-c", fallbackScript, "sh", timeoutPath, limit, std::to_string (fallbackWords.size()) };
    command.insert (command.end(), fallbackWords.begin(), fallbackWords.end());
    command.insert (command.end(), first.begin(), first.end());
    return startDetached (command);
}

} // namespace qel::platform
