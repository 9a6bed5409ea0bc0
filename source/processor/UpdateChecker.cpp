#include "processor/UpdateChecker.h"

#include "processor/UpdateResponse.h"

#include <string>
#include <system_error>
#include <thread>

namespace qel
{

const char* const UpdateChecker::defaultServiceBase = "https://api.qelaudio.com";
const char* const UpdateChecker::downloadBase = "https://downloads.qelaudio.com";
const char* const UpdateChecker::currentVersion = "1.5.1";
const char* const UpdateChecker::threadName = "Qel UpdateChecker";

namespace
{
constexpr juce::int64 checkIntervalMs = 24 * 60 * 60 * 1000;
constexpr int connectionTimeoutMs = 10000;
constexpr int readChunkBytes = 4096;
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

    /** May wait for a name lookup in progress, so it never runs on the message thread. */
    void cancelRequest()
    {
        const juce::ScopedLock sl (requestLock);

        if (activeRequest != nullptr)
            activeRequest->cancel();
    }

    std::string fetchAnswer()
    {
        juce::WebInputStream request (juce::URL (serviceBase + "/api/plugin/latest"), false);
        request.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (5);

        {
            const juce::ScopedLock sl (requestLock);

            // Checked under the lock, so a cancel that has already looked for a request is never
            // followed by a new one starting.
            if (exitRequested)
                return {};

            activeRequest = &request;
        }

        auto answer = request.connect (nullptr) && request.getStatusCode() == 200 ? readAnswer (request) : std::string();

        const juce::ScopedLock sl (requestLock);
        activeRequest = nullptr;
        return answer;
    }

    std::string readAnswer (juce::WebInputStream& request)
    {
        std::string answer;
        char chunk[readChunkBytes];

        while (! exitRequested)
        {
            const auto bytesRead = request.read (chunk, readChunkBytes);

            // A transfer that broke off (or was cancelled) is no answer at all.
            if (bytesRead <= 0)
                return request.isError() ? std::string() : answer;

            answer.append (chunk, (size_t) bytesRead);

            if (answer.size() > (size_t) maxAnswerBytes)
                return {};
        }

        return {};
    }

    const juce::String serviceBase;

    std::atomic<bool> updateAvailable { false };
    juce::CriticalSection lock;
    juce::String downloadUrl;
    juce::int64 lastCheckMs = 0;
    bool checking = false;                   // guarded by lock
    juce::WaitableEvent checkEnded { true }; // signalled while no check runs

    std::atomic<bool> exitRequested { false };
    juce::CriticalSection requestLock; // held while the request is cancelled, which can take long
    juce::WebInputStream* activeRequest = nullptr;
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
    state->exitRequested = true;

    if (waitForCheckToEnd (0))
        return;

    startDetached ([s = state]
                   { s->cancelRequest(); });

    // A cancelled request normally ends within a second; one stuck in a name lookup ends later on
    // its own thread, which keeps the state alive until then.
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
