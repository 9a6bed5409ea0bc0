#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace qel::test
{

/** A process the test started itself. It is only ever signalled by its own PID, and is stopped
    (SIGTERM, then SIGKILL) and reaped when the object goes away. It also gets SIGTERM when the
    thread that started it ends, so a test that dies never leaves a server behind: start
    processes from the test's main thread. */
class OwnedProcess
{
public:
    /** Values to set in the child's environment; an empty optional removes the variable. */
    using Environment = std::map<std::string, std::optional<std::string>>;

    /** Starts argv[0] (looked up on PATH) with the test's environment changed by env; stdout and
        stderr go to logPath (or nowhere if it is empty). keepFd stays open in the child under the same number. Returns null
        when the program could not be started. */
    static std::unique_ptr<OwnedProcess> start (const std::vector<std::string>& argv, const Environment& env,
                                                const std::string& logPath, int keepFd = -1);

    ~OwnedProcess();

    pid_t pid() const { return processId; }
    bool isRunning();
    void sendSignal (int signal);

    /** The exit status (128 + the signal's number when a signal ended it), or nothing if the
        process still runs after timeoutMs. */
    std::optional<int> waitForExit (int timeoutMs);

    /** Runs a program to its end (at most timeoutMs) and returns its exit status and output. */
    static std::optional<int> run (const std::vector<std::string>& argv, const Environment& env,
                                   std::string* output = nullptr, int timeoutMs = 10000);

private:
    explicit OwnedProcess (pid_t pid)
        : processId (pid)
    {
    }

    pid_t processId;
    std::optional<int> exitStatus;
};

} // namespace qel::test
