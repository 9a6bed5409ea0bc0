#include "platform/WebRequest.h"

#include <juce_core/juce_core.h>

#include <windows.h>

#include <wininet.h>

namespace qel::platform
{

namespace
{
struct ScopedInternetHandle
{
    explicit ScopedInternetHandle (HINTERNET h)
        : handle (h)
    {
    }

    ~ScopedInternetHandle()
    {
        if (handle != nullptr)
            InternetCloseHandle (handle);
    }

    const HINTERNET handle;

    JUCE_DECLARE_NON_COPYABLE (ScopedInternetHandle)
};

bool isWebAddress (const std::string& url)
{
    const auto address = juce::String (url);
    return address.startsWithIgnoreCase ("http://") || address.startsWithIgnoreCase ("https://");
}

/** Every wait of the session's transfers: connecting, and each send and receive after it. */
void setTimeouts (HINTERNET session, int timeoutMs)
{
    DWORD ms = (DWORD) juce::jmax (1, timeoutMs);
    for (const DWORD option : { INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT })
        InternetSetOptionW (session, option, &ms, sizeof (ms));
}

/** Appends the body until it ends; false on an error, a stop, or a body beyond maxBytes. */
bool readBody (HINTERNET request, size_t maxBytes, const std::atomic<bool>& stopped, std::string& body)
{
    char chunk[16384];

    while (! stopped)
    {
        DWORD n = 0;
        if (! InternetReadFile (request, chunk, sizeof (chunk), &n))
            return false;

        if (n == 0)
            return true;

        if (body.size() + n > maxBytes)
            return false;

        body.append (chunk, n);
    }

    return false;
}
} // namespace

WebRequest::~WebRequest()
{
    if (auto* s = session.exchange (nullptr))
        InternetCloseHandle (s);
}

void* WebRequest::sessionHandle()
{
    if (session.load() == nullptr)
        session = InternetOpenW (L"Qel Tessivox", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);

    return session.load();
}

// The system follows redirects itself, within its own limit, and only between http and https.
std::optional<WebRequest::Answer> WebRequest::get (const std::string& url, size_t maxBodyBytes, int connectTimeoutMs, int maxRedirects)
{
    if (! isWebAddress (url))
        return std::nullopt;

    auto* s = static_cast<HINTERNET> (sessionHandle());

    // Checked after the handle is published, so a stop() either is seen here or closes the handle
    // the transfer below waits on, which ends the wait.
    if (s == nullptr || stopped)
        return std::nullopt;

    setTimeouts (s, connectTimeoutMs);

    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_COOKIES
                  | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH;
    if (maxRedirects <= 0)
        flags |= INTERNET_FLAG_NO_AUTO_REDIRECT;

    const ScopedInternetHandle request (InternetOpenUrlW (s, juce::String (url).toWideCharPointer(), nullptr, 0, flags, 0));
    if (request.handle == nullptr || stopped)
        return std::nullopt;

    DWORD status = 0;
    DWORD size = sizeof (status);
    if (! HttpQueryInfoW (request.handle, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
        return std::nullopt;

    Answer answer { (long) status, {} };
    if (! readBody (request.handle, maxBodyBytes, stopped, answer.body))
        return std::nullopt;

    return answer;
}

// Closing the session ends every transfer made through it, on whatever thread it waits.
void WebRequest::stop()
{
    stopped = true;

    if (auto* s = session.exchange (nullptr))
        InternetCloseHandle (s);
}

} // namespace qel::platform
