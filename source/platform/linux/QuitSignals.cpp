#include "platform/QuitSignals.h"

#include <atomic>
#include <csignal>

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

} // namespace qel::platform
