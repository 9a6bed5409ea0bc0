#include "processor/UpdateChecker.h"

#include "processor/UpdateResponse.h"

namespace qel
{

const char* const UpdateChecker::defaultServiceBase = "https://api.qelaudio.com";
const char* const UpdateChecker::downloadBase = "https://downloads.qelaudio.com";
const char* const UpdateChecker::currentVersion = "1.5.1";

namespace
{
constexpr juce::int64 checkIntervalMs = 24 * 60 * 60 * 1000;
constexpr int connectionTimeoutMs = 10000;
constexpr int readChunkBytes = 4096;
} // namespace

UpdateChecker::UpdateChecker (juce::String base)
    : juce::Thread ("Qel UpdateChecker")
    , serviceBase (std::move (base))
{
}

UpdateChecker::~UpdateChecker()
{
    signalThreadShouldExit();

    {
        const juce::ScopedLock sl (lock);

        if (activeRequest != nullptr)
            activeRequest->cancel();
    }

    // The request is cancelled, so run() ends soon; waiting without a limit means the
    // thread is never killed half-way through the network library.
    waitForThreadToExit (-1);
}

void UpdateChecker::checkIfDue()
{
    const auto now = juce::Time::currentTimeMillis();

    {
        const juce::ScopedLock sl (lock);

        // A clock set back before the last check also counts as not due.
        if (lastCheckMs != 0 && now - lastCheckMs < checkIntervalMs)
            return;

        lastCheckMs = now;
    }

    startThread (juce::Thread::Priority::low);
}

void UpdateChecker::run()
{
    const auto url = updateDownloadUrl (fetchAnswer(), currentVersion, downloadBase);

    if (url.empty())
        return;

    {
        const juce::ScopedLock sl (lock);
        downloadUrl = juce::String::fromUTF8 (url.data(), (int) url.size());
    }

    updateAvailable = true;
}

std::string UpdateChecker::fetchAnswer()
{
    juce::WebInputStream request (juce::URL (serviceBase + "/api/plugin/latest"), false);
    request.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (5);

    {
        const juce::ScopedLock sl (lock);

        // Checked under the lock, so a destructor that has already looked for a request to cancel
        // is never followed by a new one starting.
        if (threadShouldExit())
            return {};

        activeRequest = &request;
    }

    auto answer = request.connect (nullptr) && request.getStatusCode() == 200 ? readAnswer (request) : std::string();

    const juce::ScopedLock sl (lock);
    activeRequest = nullptr;
    return answer;
}

std::string UpdateChecker::readAnswer (juce::WebInputStream& request)
{
    std::string answer;
    char chunk[readChunkBytes];

    while (! threadShouldExit())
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

} // namespace qel
