#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qel::platform
{

/** Makes the requests to quit that reach the program from outside its window only note that it
    was asked to quit, so the message thread can quit in order and save what a closed window saves:
    SIGTERM, SIGHUP and SIGINT on Linux, Ctrl+C and Ctrl+Break from a console on Windows (where a
    close request, a log-off or a shut-down reach the window through the framework). A second
    such request, of any of these kinds, ends the program the default way. Returns false when a
    handler could not be installed. */
bool installQuitSignalHandlers();

/** True once one of those requests has arrived. */
bool quitSignalReceived();

/** Ends the program with status 0 when it still lives a while after this was made and this has
    not gone by then: for a teardown that can wait on an audio server without end, started once
    everything worth keeping is saved. */
class QuitDeadline
{
public:
    explicit QuitDeadline (int milliseconds);
    ~QuitDeadline();

private:
    void endUnlessFinishedWithin (int milliseconds);

    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread watcher;
};

} // namespace qel::platform
