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
    for (const int option : { INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT })
        InternetSetOptionW (session, (DWORD) option, &ms, sizeof (ms));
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
/** The system's handles: one session for the requests, and the request in progress, which stop()
    closes; made by the first get and kept until the WebRequest goes. */
struct Session
{
    HINTERNET internet = nullptr;
    std::atomic<HINTERNET> transfer { nullptr };
};

/** A host may unload the plug-in while a request it stopped still ends on its own thread: the
    module holding this code stays loaded until the process ends. */
void keepThisModuleLoaded()
{
    HMODULE module = nullptr;
    GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                        reinterpret_cast<LPCWSTR> (&keepThisModuleLoaded), &module);
}

/** Ends the transfer in progress, from any thread; only one caller gets to close it. */
void closeTransfer (Session& session)
{
    if (auto* transfer = session.transfer.exchange (nullptr))
        InternetCloseHandle (transfer);
}

/** The length the answer's header promises; nothing when it promises none. */
std::optional<DWORD> promisedLength (HINTERNET request)
{
    DWORD length = 0;
    DWORD size = sizeof (length);
    if (! HttpQueryInfoW (request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &length, &size, nullptr))
        return std::nullopt;
    return length;
}

/** Where a redirect answer points, made absolute against url; empty for any other answer. */
std::string redirectTarget (HINTERNET request, DWORD status, const juce::String& url)
{
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308)
        return {};

    WCHAR location[2048] = {};
    DWORD size = sizeof (location) - sizeof (WCHAR);
    if (! HttpQueryInfoW (request, HTTP_QUERY_LOCATION, location, &size, nullptr))
        return {};

    WCHAR combined[2048] = {};
    DWORD length = (DWORD) std::size (combined) - 1;
    if (! InternetCombineUrlW (url.toWideCharPointer(), location, combined, &length, ICU_NO_ENCODE))
        return {};
    return juce::String (combined).toStdString();
}

/** Sends the request and reads the answer, or notes where a redirect points; stop() may close the
    request on another thread at any point, which makes the call in progress fail. */
std::optional<WebRequest::Answer> transfer (Session& session, const std::string& url, size_t maxBodyBytes, std::string& redirect,
                                            const std::atomic<bool>& stopped)
{
    const auto wideUrl = juce::String (url);
    URL_COMPONENTSW parts {};
    parts.dwStructSize = sizeof (parts);
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = (DWORD) -1;
    if (! InternetCrackUrlW (wideUrl.toWideCharPointer(), 0, 0, &parts) || parts.dwHostNameLength == 0)
        return std::nullopt;

    const juce::String host (parts.lpszHostName, parts.dwHostNameLength);
    const auto path = juce::String (parts.lpszUrlPath, parts.dwUrlPathLength) + juce::String (parts.lpszExtraInfo, parts.dwExtraInfoLength);

    const ScopedInternetHandle connection (InternetConnectW (session.internet, host.toWideCharPointer(), parts.nPort, nullptr, nullptr,
                                                             INTERNET_SERVICE_HTTP, 0, 0));
    if (connection.handle == nullptr)
        return std::nullopt;

    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_COOKIES
                  | INTERNET_FLAG_NO_UI | INTERNET_FLAG_NO_AUTH | INTERNET_FLAG_NO_AUTO_REDIRECT;
    if (parts.nScheme == INTERNET_SCHEME_HTTPS)
        flags |= INTERNET_FLAG_SECURE;

    auto* request = HttpOpenRequestW (connection.handle, L"GET", path.isEmpty() ? L"/" : path.toWideCharPointer(), nullptr, nullptr,
                                      nullptr, flags, 0);
    if (request == nullptr)
        return std::nullopt;

    session.transfer = request;
    std::optional<WebRequest::Answer> answer;

    // Checked after the request is published, so a stop() either is seen here or closes it.
    DWORD status = 0;
    DWORD size = sizeof (status);
    if (! stopped && HttpSendRequestW (request, nullptr, 0, nullptr, 0)
        && HttpQueryInfoW (request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr))
    {
        answer = WebRequest::Answer { (long) status, {} };
        redirect = redirectTarget (request, status, wideUrl);
        // A connection closed early ends the body as its end would: the length tells them apart.
        const auto promised = promisedLength (request);
        if (! readBody (request, maxBodyBytes, stopped, answer->body) || (promised && answer->body.size() != *promised))
            answer.reset();
    }

    closeTransfer (session);
    return answer;
}
} // namespace

WebRequest::~WebRequest()
{
    if (auto* s = static_cast<Session*> (session.exchange (nullptr)))
    {
        closeTransfer (*s);
        InternetCloseHandle (s->internet);
        delete s;
    }
}

void* WebRequest::sessionHandle()
{
    if (session.load() == nullptr)
    {
        keepThisModuleLoaded();
        if (auto* internet = InternetOpenW (L"Qel Tessivox", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0))
            session = new Session { internet };
    }

    return session.load();
}

// Redirects are followed here rather than by the system, whose own limit is not ours to set, and
// only between http and https.
std::optional<WebRequest::Answer> WebRequest::get (const std::string& url, size_t maxBodyBytes, int connectTimeoutMs, int maxRedirects)
{
    auto* s = static_cast<Session*> (isWebAddress (url) ? sessionHandle() : nullptr);
    if (s == nullptr || stopped)
        return std::nullopt;

    setTimeouts (s->internet, connectTimeoutMs);
    auto next = url;
    for (int redirects = 0;; ++redirects)
    {
        std::string redirect;
        auto answer = transfer (*s, next, maxBodyBytes, redirect, stopped);
        if (! answer || redirect.empty() || maxRedirects <= 0)
            return answer;

        if (redirects == maxRedirects || ! isWebAddress (redirect))
            return std::nullopt;
        next = redirect;
    }
}

void WebRequest::stop()
{
    stopped = true;

    if (auto* s = static_cast<Session*> (session.load()))
        closeTransfer (*s);
}

} // namespace qel::platform
