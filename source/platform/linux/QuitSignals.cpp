#include "platform/QuitSignals.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace qel::platform
{

namespace
{
constexpr int quitSignals[] = { SIGTERM, SIGHUP, SIGINT };

std::atomic<bool> quitRequested { false };
static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler must not take a lock");

void noteQuitSignal (int)
{
    quitRequested.store (true);

    // The handler is used once: a second signal of any of these kinds finds the default action.
    // (sigaction may be called in a signal handler.)
    struct sigaction defaultAction = {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    for (const int signal : quitSignals)
        sigaction (signal, &defaultAction, nullptr);
}
} // namespace

bool installQuitSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = noteQuitSignal;
    sigemptyset (&action.sa_mask);
    // The signal that arrives is reset as the handler starts, before the handler resets the others.
    action.sa_flags = (int) (SA_RESETHAND | SA_RESTART);

    bool ok = true;
    for (const int signal : quitSignals)
        ok = sigaction (signal, &action, nullptr) == 0 && ok;

    return ok;
}

bool quitSignalReceived()
{
    return quitRequested.load();
}

QuitDeadline::QuitDeadline (int milliseconds)
    : watcher ([this, milliseconds]
               { endUnlessFinishedWithin (milliseconds); })
{
}

void QuitDeadline::endUnlessFinishedWithin (int milliseconds)
{
    std::unique_lock<std::mutex> held (lock);
    if (done.wait_for (held, std::chrono::milliseconds (milliseconds), [this]
                       { return finished; }))
        return;

    static constexpr char notice[] = "Qel Tessivox: the audio device did not close in time; the settings were saved, quitting without it.\n";
    [[maybe_unused]] const auto written = write (STDERR_FILENO, notice, sizeof (notice) - 1);
    _exit (0);
}

QuitDeadline::~QuitDeadline()
{
    {
        const std::lock_guard<std::mutex> held (lock);
        finished = true;
    }
    done.notify_one();
    watcher.join();
}

} // namespace qel::platform
