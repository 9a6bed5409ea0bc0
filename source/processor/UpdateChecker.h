#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>

namespace qel
{

/** Asks the maker's service once a day whether a newer version exists.

    The request can be cancelled, so destroying the checker never waits for the network
    and the thread is never killed by force.
*/
class UpdateChecker : public juce::Thread
{
public:
    /** serviceBase is the scheme and host of the update service; tests point it at a local server. */
    explicit UpdateChecker (juce::String serviceBase = defaultServiceBase);
    ~UpdateChecker() override;

    /** Message thread: starts a check unless one was started in the last 24 hours. */
    void checkIfDue();

    void run() override;

    static const char* const defaultServiceBase;
    static const char* const downloadBase;
    static const char* const currentVersion;

    /** The largest answer accepted; the real one is a few hundred bytes. */
    static constexpr int maxAnswerBytes = 64 * 1024;

    std::atomic<bool> updateAvailable { false };
    juce::CriticalSection lock;
    juce::String downloadUrl;
    juce::int64 lastCheckMs = 0;

private:
    std::string fetchAnswer();
    std::string readAnswer (juce::WebInputStream&);

    const juce::String serviceBase;
    juce::WebInputStream* activeRequest = nullptr; // guarded by lock, so the destructor can cancel it

    JUCE_DECLARE_NON_COPYABLE (UpdateChecker)
};

} // namespace qel
