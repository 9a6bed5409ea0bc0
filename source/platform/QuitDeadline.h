#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

namespace qel::platform
{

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
