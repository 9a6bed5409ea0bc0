#include "platform/QuitSignals.h"

#include <atomic>
#include <csignal>
#include <initializer_list>

namespace qel::platform
{

namespace
{
std::atomic<bool> quitRequested { false };
static_assert (std::atomic<bool>::is_always_lock_free, "the signal handler must not take a lock");

void noteQuitSignal (int)
{
    quitRequested.store (true);
}
} // namespace

bool installQuitSignalHandlers()
{
    struct sigaction action = {};
    action.sa_handler = noteQuitSignal;
    sigemptyset (&action.sa_mask);
    // The handler is used once: a second signal finds the default action again.
    action.sa_flags = (int) (SA_RESETHAND | SA_RESTART);

    bool ok = true;
    for (const int signal : { SIGTERM, SIGHUP, SIGINT })
        ok = sigaction (signal, &action, nullptr) == 0 && ok;

    return ok;
}

bool quitSignalReceived()
{
    return quitRequested.load();
}

} // namespace qel::platform
