#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace qel
{

/** Asks the maker's service once a day whether a newer version exists.

    The check runs on a thread of its own that shares the checker's fields. Destroying the checker
    stops the request without waiting on the network (not even for a name lookup), waits a short,
    fixed time for the check to end, and otherwise leaves it to end on its own thread, which keeps
    the shared fields alive. Nothing is ever killed by force.
*/
class UpdateChecker
{
public:
    /** serviceBase is the scheme and host of the update service; tests point it at a local server. */
    explicit UpdateChecker (juce::String serviceBase = defaultServiceBase);
    ~UpdateChecker();

    /** Message thread: starts a check unless one was started in the last 24 hours or is still running. */
    void checkIfDue();

    /** True when no check is running, waiting up to timeoutMs for a running one to end. */
    bool waitForCheckToEnd (int timeoutMs) const;

    static const char* const defaultServiceBase;
    static const char* const downloadBase;
    static const char* const currentVersion;
    static const char* const threadName;

    /** The largest answer accepted; the real one is a few hundred bytes. */
    static constexpr int maxAnswerBytes = 64 * 1024;

private:
    struct State;
    const std::shared_ptr<State> state;

public:
    // These live in the state the check's thread shares, so a check that ends late writes into live memory.
    std::atomic<bool>& updateAvailable;
    juce::CriticalSection& lock; // guards downloadUrl and lastCheckMs
    juce::String& downloadUrl;
    juce::int64& lastCheckMs;

private:
    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

} // namespace qel
