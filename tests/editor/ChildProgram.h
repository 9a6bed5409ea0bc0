#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qel::test
{

/** Starts a program (found on PATH unless its path is given), its output going to outputFile (or thrown away). It is told to
    stop when this test process ends, so a test that dies never leaves a server behind. Extra
    environment entries ("NAME=value") replace inherited ones. Its process id, or 0 when it
    couldn't start. */
inline pid_t startChildProgram (const juce::StringArray& args, const juce::StringArray& extraEnvironment = {},
                                const juce::File& outputFile = {})
{
    auto program = juce::File::isAbsolutePath (args[0]) ? juce::File (args[0]) : juce::File();
    for (const auto& folder : juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("PATH", {}), ":", {}))
        if (program == juce::File() && juce::File::isAbsolutePath (folder) && juce::File (folder).getChildFile (args[0]).existsAsFile())
        {
            program = juce::File (folder).getChildFile (args[0]);
            break;
        }

    if (program == juce::File())
        return 0;

    // Everything the child needs is prepared here: after fork only plain system calls are safe.
    const auto path = program.getFullPathName();
    const auto output = outputFile == juce::File() ? juce::String ("/dev/null") : outputFile.getFullPathName();
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));
    argv.push_back (nullptr);

    juce::StringArray replaced, environment;
    for (const auto& e : extraEnvironment)
        replaced.add (e.upToFirstOccurrenceOf ("=", true, false));
    for (auto** e = environ; *e != nullptr; ++e)
        if (! replaced.contains (juce::String (*e).upToFirstOccurrenceOf ("=", true, false)))
            environment.add (*e);
    environment.addArray (extraEnvironment);
    std::vector<char*> envp;
    for (auto& e : environment)
        envp.push_back (const_cast<char*> (e.toRawUTF8()));
    envp.push_back (nullptr);

    const auto parent = getpid();
    const auto pid = fork();

    if (pid == 0)
    {
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (127);

        const auto out = open (output.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2 (out, 1);
        dup2 (out, 2);
        execve (path.toRawUTF8(), argv.data(), envp.data());
        _exit (127);
    }

    return pid > 0 ? pid : 0;
}

/** Asks the program to stop and waits for it. */
inline void stopChildProgram (pid_t& pid)
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);
    int status = 0;
    waitpid (pid, &status, 0);
    pid = 0;
}

/** Waits for the program to end; its exit code, or -1 when it didn't exit normally. */
inline int waitForExit (pid_t& pid)
{
    int status = 0;
    const auto ended = pid > 0 && waitpid (pid, &status, 0) == pid;
    pid = 0;
    return ended && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

/** Whether the program has ended (and is then reaped; pid becomes 0). */
inline bool hasEnded (pid_t& pid)
{
    int status = 0;
    if (pid > 0 && waitpid (pid, &status, WNOHANG) != pid)
        return false;

    pid = 0;
    return true;
}

} // namespace qel::test
