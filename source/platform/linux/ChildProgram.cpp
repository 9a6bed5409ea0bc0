#include "platform/linux/ChildProgram.h"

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
// The system's own tool, by the path every Linux distribution has it at: the PATH a host hands on
// says where to find what the user chose, not this.
constexpr const char* timeoutPath = "/usr/bin/timeout";

bool canRun (const Command& command) { return ! command.empty() && ::access (command.front().c_str(), X_OK) == 0; }

/** How posix_spawn starts a child with nothing of this process's own: no signal blocked, every
    disposition the default, stdin, stdout and stderr on /dev/null and no other file open. Made
    before the go-between starts, which allocates nothing. */
class CleanStart
{
public:
    CleanStart()
    {
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclosefrom_np (&actions, STDERR_FILENO + 1);

        sigset_t none, all;
        sigemptyset (&none);
        sigfillset (&all);
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setsigmask (&attributes, &none);
        posix_spawnattr_setsigdefault (&attributes, &all);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }

    ~CleanStart()
    {
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
    }

    CleanStart (const CleanStart&) = delete;
    CleanStart& operator= (const CleanStart&) = delete;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
};

/** Runs the command in a session of its own, as a child of the system's rather than of this
    process: a go-between leaves this process's session, starts the program and ends at once, and is
    reaped here before returning. (Where the host ignores SIGCHLD the system reaps it, and the wait
    ends when it has.) The go-between is made by vfork: it shares this process's memory, so no copy
    of a host's memory is made however large it is, and this thread goes on only once it has ended.
    It calls only setsid, posix_spawn and _exit, with every signal blocked, so no handler of this
    process runs in it. posix_spawn returns only once the program's exec has succeeded or failed,
    and the go-between leaves that result where this thread reads it. False when the program could
    not be started, for whatever reason its exec gave. */
bool startDetached (const Command& command)
{
    std::vector<char*> argv;
    for (const auto& argument : command)
        argv.push_back (const_cast<char*> (argument.c_str()));
    argv.push_back (nullptr);

    const CleanStart start;
    volatile int error = -1;

    sigset_t all, saved;
    sigfillset (&all);
    pthread_sigmask (SIG_SETMASK, &all, &saved);
    const auto goBetween = ::vfork();
    if (goBetween == 0)
    {
        ::setsid();
        pid_t pid = -1;
        error = posix_spawn (&pid, argv[0], &start.actions, &start.attributes, argv.data(), environ);
        ::_exit (0);
    }
    pthread_sigmask (SIG_SETMASK, &saved, nullptr);

    while (goBetween > 0 && ::waitpid (goBetween, nullptr, 0) < 0 && errno == EINTR)
    {
    }
    return goBetween > 0 && error == 0;
}

/** Arguments: timeout(1)'s path, the time limit, the number n of the fallback's words, the
    fallback, then the first program. The programs and their arguments stay data: only "$@" ever
    carries them. timeout stops the first program with SIGTERM at the limit, and with SIGKILL a
    second later, as its own child that it has not reaped yet, and reaps it before it ends itself.
    (Without --foreground it would send the SIGKILL to its whole process group, itself included,
    and leave the program to whoever adopts it.) */
constexpr const char* fallbackScript = R"(timeout=$1 limit=$2 n=$3
shift 3
(shift "$n" && exec "$timeout" --foreground -k 1 "$limit" "$@") && exit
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
    // No time at all leaves the first program no chance to answer (and timeout(1) reads 0 as none).
    if (timeoutMs <= 0 || ! canRun (first))
        return startProgram (fallback);

    const auto limit = std::to_string (timeoutMs / 1000) + "." + std::to_string (1000 + timeoutMs % 1000).substr (1);
    const auto fallbackWords = canRun (fallback) ? fallback : Command();

    Command command { "/bin/sh", "-c", fallbackScript, "sh", timeoutPath, limit, std::to_string (fallbackWords.size()) };
    command.insert (command.end(), fallbackWords.begin(), fallbackWords.end());
    command.insert (command.end(), first.begin(), first.end());
    return startDetached (command);
}

} // namespace qel::platform
