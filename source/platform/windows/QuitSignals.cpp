#include "platform/QuitSignals.h"

#include <windows.h>

#include <atomic>

namespace qel::platform
{

namespace
{
std::atomic<bool> quitRequested { false };

// Runs on a thread the system starts for the event. A close of the window, a log-off or a shut-down
// reach the program through its window and the framework; only the console's keys come here.
BOOL WINAPI noteQuitRequest (DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;

    quitRequested.store (true);

    // Used once: a second press finds the system's default, which ends the program.
    SetConsoleCtrlHandler (noteQuitRequest, FALSE);
    return TRUE;
}
} // namespace

bool installQuitSignalHandlers()
{
    return SetConsoleCtrlHandler (noteQuitRequest, TRUE) != 0;
}

bool quitSignalReceived()
{
    return quitRequested.load();
}

} // namespace qel::platform
