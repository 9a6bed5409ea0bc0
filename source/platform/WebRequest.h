#pragma once

#include <atomic>
#include <optional>
#include <string>

namespace qel::platform
{

/** One HTTP or HTTPS GET, made on the calling thread, that any other thread can stop at once.

    Stopping never waits on the network, not even for a name lookup in progress: on Linux the
    lookup is left to end on the system resolver's own thread (stopping a request through the
    framework's web stream waits for such a lookup, 10 to 30 seconds with a name server that never
    answers); on Windows the request in progress is closed, which ends the system's wait in it.
*/
class WebRequest
{
public:
    WebRequest() = default;
    ~WebRequest();

    struct Answer
    {
        long status = 0;
        std::string body;
    };

    /** Fetches url, following up to maxRedirects redirects (http and https only). Nothing when the
        transfer failed or was stopped, when connecting took longer than connectTimeoutMs, when the
        transfer then stalled for as long, or when the body grew beyond maxBodyBytes. */
    std::optional<Answer> get (const std::string& url, size_t maxBodyBytes, int connectTimeoutMs, int maxRedirects);

    /** Any thread, never blocks: a get in progress returns at once with nothing, and later ones do nothing. */
    void stop();

private:
    void* sessionHandle();

    std::atomic<bool> stopped { false };
    std::atomic<void*> session { nullptr }; // the system's handle for the transfers, made by the first get

    WebRequest (const WebRequest&) = delete;
    WebRequest& operator= (const WebRequest&) = delete;
};

} // namespace qel::platform
