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

// A close request from outside (taskkill, an installer or updater closing the program) is posted
// to every top-level window of the process, the framework's hidden ones too. Those would pass it on
// to the system, which destroys them: with its message window gone, the framework could no longer
// run the quit that the main window's close starts, and the program would hang. Here they note it
// as a request to quit instead, and stay.
LRESULT CALLBACK keepHiddenWindowsOnClose (int code, WPARAM action, LPARAM message)
{
    auto* m = reinterpret_cast<MSG*> (message);
    if (code == HC_ACTION && action == PM_REMOVE && m->message == WM_CLOSE && m->hwnd != nullptr && ! IsWindowVisible (m->hwnd))
    {
        quitRequested.store (true);
        m->message = WM_NULL;
    }
    return CallNextHookEx (nullptr, code, action, message);
}
} // namespace

bool installQuitSignalHandlers()
{
    // Called on the message thread, whose windows the hook watches.
    const bool closeNoted = SetWindowsHookExW (WH_GETMESSAGE, keepHiddenWindowsOnClose, nullptr, GetCurrentThreadId()) != nullptr;
    return SetConsoleCtrlHandler (noteQuitRequest, TRUE) != 0 && closeNoted;
}

bool quitSignalReceived()
{
    return quitRequested.load();
}

} // namespace qel::platform
