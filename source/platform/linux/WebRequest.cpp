#include "platform/WebRequest.h"

#include <curl/curl.h>

namespace qel::platform
{

namespace
{
constexpr int pollIntervalMs = 1000;
constexpr long lowSpeedBytesPerSecond = 100;

struct Body
{
    std::string text;
    size_t maxBytes = 0;
};

size_t appendToBody (char* data, size_t size, size_t count, void* userData)
{
    auto& body = *static_cast<Body*> (userData);
    const size_t bytes = size * count;

    // Returning less than was given aborts the transfer.
    if (body.text.size() + bytes > body.maxBytes)
        return 0;

    body.text.append (data, bytes);
    return bytes;
}

bool setOptions (CURL* easy, const std::string& url, Body& body, int connectTimeoutMs, int maxRedirects)
{
    const long stallSeconds = (connectTimeoutMs + 999) / 1000;

    // Without this, removing a request whose name lookup is still running waits for that lookup.
    // An older library refuses the option; such a request then ends on the checker's own thread.
    curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L);

    return curl_easy_setopt (easy, CURLOPT_URL, url.c_str()) == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https") == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, maxRedirects > 0 ? 1L : 0L) == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_MAXREDIRS, (long) maxRedirects) == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, (long) connectTimeoutMs) == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_LIMIT, lowSpeedBytesPerSecond) == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_LOW_SPEED_TIME, stallSeconds) == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, appendToBody) == CURLE_OK
           && curl_easy_setopt (easy, CURLOPT_WRITEDATA, &body) == CURLE_OK;
}

/** Runs the transfers until the one in easy ends or stopped is set; true when it ended without error. */
bool runUntilDone (CURLM* multi, CURL* easy, const std::atomic<bool>& stopped)
{
    while (! stopped)
    {
        int running = 0;
        if (curl_multi_perform (multi, &running) != CURLM_OK)
            return false;

        int queued = 0;
        while (auto* message = curl_multi_info_read (multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                return message->data.result == CURLE_OK;

        if (curl_multi_poll (multi, nullptr, 0, pollIntervalMs, nullptr) != CURLM_OK)
            return false;
    }

    return false;
}
} // namespace

// The session is the transfers' multi handle, kept for stop() until destruction.
WebRequest::~WebRequest()
{
    if (auto* m = session.load())
        curl_multi_cleanup (m);
}

void* WebRequest::sessionHandle()
{
    if (session.load() == nullptr)
        session = curl_multi_init();

    return session.load();
}

std::optional<WebRequest::Answer> WebRequest::get (const std::string& url, size_t maxBodyBytes, int connectTimeoutMs, int maxRedirects)
{
    auto* m = sessionHandle();

    // Checked after the handle is published, so a stop() either is seen here or wakes the wait below.
    if (m == nullptr || stopped)
        return std::nullopt;

    auto* easy = curl_easy_init();
    if (easy == nullptr)
        return std::nullopt;

    Body body { {}, maxBodyBytes };
    bool completed = false;
    long status = 0;

    if (setOptions (easy, url, body, connectTimeoutMs, maxRedirects) && curl_multi_add_handle (m, easy) == CURLM_OK)
    {
        completed = runUntilDone (m, easy, stopped);
        curl_multi_remove_handle (m, easy);
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &status);
    }

    curl_easy_cleanup (easy);

    if (! completed)
        return std::nullopt;

    return Answer { status, std::move (body.text) };
}

void WebRequest::stop()
{
    stopped = true;

    if (auto* m = session.load())
        curl_multi_wakeup (m);
}

} // namespace qel::platform
