/*
 * Starts child programs with fork and execve, tracks each by its PID, and reaps it. start builds
 * the program path, merged environment and argv and envp pointer arrays before forking, so the
 * child only redirects descriptors and execs. Once waitpid reports an exit, the object caches the
 * exit code; isRunning, sendSignal and waitForExit all go through that cache, so a reaped PID is
 * never waited on or signalled again. run wraps start with a temporary log file and reads it back
 * afterwards.
 */
#include "support/OwnedProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace qel::test
{

namespace
{
std::string findOnPath (const std::string& program)
{
    // A name with a slash is used as given, because execve does no PATH search of its own.
    if (program.find ('/') != std::string::npos)
        return program;

    const char* path = std::getenv ("PATH");
    // Without PATH, /usr/bin and then /bin are searched; the first executable candidate wins.
    std::stringstream folders (path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline (folders, folder, ':');)
    {
        const auto candidate = folder + "/" + program;
        if (access (candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    // If nothing matches, the bare name is returned; execve then fails in the child, which exits
    // with 127.
    return program;
}

std::vector<std::string> mergedEnvironment (const OwnedProcess::Environment& changes)
{
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string entry (*e);
        // Any inherited entry whose name is in changes is dropped, whether it is replaced or
        // removed: with changes {HOME: "/t", DISPLAY: empty}, both inherited entries go and only
        // "HOME=/t" is appended.
        if (changes.count (entry.substr (0, entry.find ('='))) == 0)
            result.push_back (entry);
    }
    for (const auto& [name, value] : changes)
        if (value.has_value())
            result.push_back (name + "=" + *value);
    return result;
}

std::vector<char*> pointersTo (std::vector<std::string>& strings)
{
    std::vector<char*> result;
    for (auto& s : strings)
        result.push_back (s.data());
    // execve needs a null after the last pointer. The pointers stay valid only while the strings
    // are left untouched.
    result.push_back (nullptr);
    return result;
}

int statusToCode (int status)
{
    // For example, exit(3) gives 3, and death by SIGTERM (15) gives 143.
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}
} // namespace

std::unique_ptr<OwnedProcess> OwnedProcess::start (const std::vector<std::string>& argv, const Environment& env,
                                                   const std::string& logPath, int keepFd)
{
    // Everything the child needs is prepared before fork: only async-signal-safe calls follow.
    auto args = argv;
    // at() throws std::out_of_range on an empty argv.
    const auto program = findOnPath (args.at (0));
    auto environment = mergedEnvironment (env);
    auto argPointers = pointersTo (args);
    auto envPointers = pointersTo (environment);

    // O_CLOEXEC keeps the log out of other children. The dup2 copies onto stdout and stderr do not
    // carry that flag, so they survive exec.
    const int log = open (logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log < 0)
        return nullptr;

    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The child gets SIGTERM when the thread that forked it ends.
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (127); // the test ended before the request above was in place
        const int devNull = open ("/dev/null", O_RDONLY);
        dup2 (devNull, STDIN_FILENO);
        dup2 (log, STDOUT_FILENO);
        dup2 (log, STDERR_FILENO);
        // Clearing FD_CLOEXEC lets this one descriptor survive execve under the same number.
        if (keepFd >= 0)
            fcntl (keepFd, F_SETFD, 0);
        execve (program.c_str(), argPointers.data(), envPointers.data());
        // Reached only if execve fails. _exit skips the atexit handlers and stdio buffers copied
        // from the parent.
        _exit (127);
    }

    // The parent's copy of the log is closed before pid is checked, so a failed fork does not leak
    // it.
    close (log);
    if (pid < 0)
        return nullptr;
    return std::unique_ptr<OwnedProcess> (new OwnedProcess (pid));
}

OwnedProcess::~OwnedProcess()
{
    if (! isRunning())
        return;

    // SIGTERM with 3 s to exit, then SIGKILL with up to 10 s more.
    sendSignal (SIGTERM);
    if (! waitForExit (3000).has_value())
    {
        sendSignal (SIGKILL);
        waitForExit (10000);
    }
}

bool OwnedProcess::isRunning()
{
    if (exitStatus.has_value())
        return false;

    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs. A reaped PID cannot be waited on
    // again, so the code is kept.
    if (waitpid (processId, &status, WNOHANG) == processId)
    {
        exitStatus = statusToCode (status);
        return false;
    }
    return true;
}

void OwnedProcess::sendSignal (int signal)
{
    // Checking first keeps a reaped PID, which may already belong to someone else, from being
    // signalled.
    if (isRunning())
        kill (processId, signal);
}

std::optional<int> OwnedProcess::waitForExit (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (isRunning())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        // Polls every 10 ms. A timeout of 0 still checks once.
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return exitStatus;
}

std::optional<int> OwnedProcess::run (const std::vector<std::string>& argv, const Environment& env,
                                      std::string* output, int timeoutMs)
{
    char logTemplate[] = "/tmp/qeltest-run-XXXXXX";
    // mkstemp creates the file under a unique name. Only the name is kept; start reopens it and
    // truncates it.
    const int fd = mkstemp (logTemplate);
    if (fd < 0)
        return std::nullopt;
    close (fd);

    std::optional<int> status;
    // status stays empty if start fails or the wait times out. In that case the destructor stops
    // the process at the end of this if, so the output below is final.
    if (auto process = start (argv, env, logTemplate))
        status = process->waitForExit (timeoutMs);

    if (output != nullptr)
    {
        std::ifstream in (logTemplate);
        std::stringstream text;
        text << in.rdbuf();
        *output = text.str();
    }
    unlink (logTemplate);
    return status;
}

} // namespace qel::test
