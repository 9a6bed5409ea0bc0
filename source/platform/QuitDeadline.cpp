/*
 * A watcher thread waits up to the given time for the destructor to set finished. If the time runs
 * out first, the process ends at once with status 0.
 */
#include "platform/QuitDeadline.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qel::platform
{

QuitDeadline::QuitDeadline (int milliseconds)
    : watcher ([this, milliseconds]
               { endUnlessFinishedWithin (milliseconds); })
{
}

void QuitDeadline::endUnlessFinishedWithin (int milliseconds)
{
    std::unique_lock<std::mutex> held (lock);
    // The predicate covers spurious wake-ups and a destructor that set finished before the wait
    // began.
    if (done.wait_for (held, std::chrono::milliseconds (milliseconds), [this]
                       { return finished; }))
        return;

    std::fputs ("Qel Tessivox: the audio device did not close in time; the settings were saved, quitting without it.\n", stderr);
    std::fflush (stderr);
    // No destructor or exit handler runs: they would wait on the same device.
    std::_Exit (0);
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
