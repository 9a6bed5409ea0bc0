#include "update/UpdateChecker.h"

#include "platform/WebRequest.h"
#include "update/UpdateResponse.h"

#include <string>
#include <system_error>
#include <thread>

namespace qel
{

const char* const UpdateChecker::defaultServiceBase = "https://api.qelaudio.com";
const char* const UpdateChecker::downloadBase = "https://downloads.qelaudio.com";
// One version for the plug-in, the program and the update check: the project's, set in CMake.
const char* const UpdateChecker::currentVersion = JucePlugin_VersionString;
const char* const UpdateChecker::threadName = "Qel UpdateChecker";

namespace
{
constexpr juce::int64 checkIntervalMs = 24 * 60 * 60 * 1000;
constexpr int connectionTimeoutMs = 10000;
constexpr int maxRedirects = 5;
constexpr int maxSystemThreadNameBytes = 15;

/** How long the destructor waits for a check it has asked to stop: well below any network time-out. */
constexpr int shutdownWaitMs = 2000;

/** Starts a detached thread; false when the system could not start one. */
template <typename Function>
bool startDetached (Function&& function)
{
    try
    {
        std::thread (std::forward<Function> (function)).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        return false;
    }
}
} // namespace

struct UpdateChecker::State
{
    explicit State (juce::String base)
        : serviceBase (std::move (base))
    {
        checkEnded.signal();
    }

    void check()
    {
        juce::Thread::setCurrentThreadName (juce::String (threadName).substring (0, maxSystemThreadNameBytes));

        const auto url = updateDownloadUrl (fetchAnswer(), currentVersion, downloadBase);

        const juce::ScopedLock sl (lock);

        if (! url.empty())
        {
            downloadUrl = juce::String::fromUTF8 (url.data(), (int) url.size());
            updateAvailable = true;
        }

        checking = false;
        checkEnded.signal();
    }

    std::string fetchAnswer()
    {
        const auto url = (serviceBase + "/api/plugin/latest").toStdString();
        const auto answer = request.get (url, (size_t) maxAnswerBytes, connectionTimeoutMs, maxRedirects);
        return answer.has_value() && answer->status == 200 ? answer->body : std::string();
    }

    const juce::String serviceBase;

    std::atomic<bool> updateAvailable { false };
    juce::CriticalSection lock;
    juce::String downloadUrl;
    juce::int64 lastCheckMs = 0;
    bool checking = false;                   // guarded by lock
    juce::WaitableEvent checkEnded { true }; // signalled while no check runs

    platform::WebRequest request;
};

UpdateChecker::UpdateChecker (juce::String base)
    : state (std::make_shared<State> (std::move (base)))
    , updateAvailable (state->updateAvailable)
    , lock (state->lock)
    , downloadUrl (state->downloadUrl)
    , lastCheckMs (state->lastCheckMs)
{
}

UpdateChecker::~UpdateChecker()
{
    // Stopping never blocks and a stopped check ends at once; should it not, it ends later on its
    // own thread, which keeps the state alive until then.
    state->request.stop();
    state->checkEnded.wait (shutdownWaitMs);
}

void UpdateChecker::checkIfDue()
{
    const auto now = juce::Time::currentTimeMillis();
    const juce::ScopedLock sl (lock);

    // A clock set back before the last check also counts as not due.
    if (lastCheckMs != 0 && now - lastCheckMs < checkIntervalMs)
        return;

    lastCheckMs = now;

    if (state->checking)
        return;

    state->checking = true;
    state->checkEnded.reset();

    if (! startDetached ([s = state]
                         { s->check(); }))
    {
        state->checking = false;
        state->checkEnded.signal();
    }
}

bool UpdateChecker::waitForCheckToEnd (int timeoutMs) const
{
    return state->checkEnded.wait (timeoutMs);
}

} // namespace qel
