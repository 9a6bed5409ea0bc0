#include "update/UpdateChecker.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <iostream>

#if JUCE_WINDOWS
#include <winsock2.h>
#else
#include "support/OwnedProcess.h"
#include "support/PrivateNamespaces.h"
#include "support/PrivateResolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{
#if JUCE_WINDOWS
// Windows raises no signal at a write to a closed connection.
constexpr int noSignal = 0;
#else
constexpr int noSignal = MSG_NOSIGNAL;
#endif

/** Whether the client closed its end, without waiting for it. */
bool hungUp (juce::StreamingSocket& connection)
{
    char byte;
#if JUCE_WINDOWS
    // A peek blocks on Windows: only made once the connection has something to read, or its end.
    return connection.waitUntilReady (true, 0) == 1 && ::recv ((SOCKET) connection.getRawSocketHandle(), &byte, 1, MSG_PEEK) == 0;
#else
    // A peek that returns 0 means the peer closed its end in order. Pending data, or no data yet
    // (-1 under MSG_DONTWAIT), both count as still open, and the peek leaves any bytes unread.
    return ::recv (connection.getRawSocketHandle(), &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
#endif
}

/** A small HTTP server on 127.0.0.1 that answers every request the same way. */
class LocalHttpServer
{
public:
    // respond sends the reply, and the socket closes when handle returns. dropConnection reads the
    // request head and closes without sending a byte. neverAnswer parks the connection in serve's
    // list until the client hangs up.
    enum class Behaviour
    {
        respond,
        dropConnection,
        neverAnswer
    };

    // Port 0 lets the system pick a free port, which baseUrl reads back. If the listener cannot be
    // created, no thread starts and nothing answers.
    explicit LocalHttpServer (Behaviour b, std::string reply = {})
        : behaviour (b)
        , response (std::move (reply))
    {
        if (listener.createListener (0, "127.0.0.1"))
            serverThread = std::thread ([this]
                                        { serve(); });
    }

    // Setting stopping first lets serve and readRequestHead leave their loops within one 20 ms
    // wait, so join returns. Connections still held close when serve's vector goes out of scope.
    ~LocalHttpServer()
    {
        stopping = true;

        if (serverThread.joinable())
            serverThread.join();
    }

    juce::String baseUrl() const { return "http://127.0.0.1:" + juce::String (listener.getBoundPort()); }
    int requestCount() const { return requests; }
    int connectionsClosedByClient() const { return closedByClient; }

    // Copies the line under the mutex, because handle writes requestLine on the server thread
    // while the test reads it.
    std::string lastRequestLine() const
    {
        const std::lock_guard<std::mutex> guard (requestLineMutex);
        return requestLine;
    }

private:
    using Connection = std::unique_ptr<juce::StreamingSocket>;

    // Waits on the listener 20 ms at a time so a stop is seen promptly. After every wait, whether
    // or not a client came, the held connections are checked for hang-ups; this is how a request
    // the checker cancelled gets counted.
    void serve()
    {
        std::vector<Connection> held;

        while (! stopping)
        {
            if (listener.waitUntilReady (true, 20) == 1)
                if (Connection client { listener.waitForNextConnection() })
                    handle (std::move (client), held);

            forgetConnectionsClosedByClient (held);
        }
    }

    void handle (Connection client, std::vector<Connection>& held)
    {
        const auto head = readRequestHead (*client);

        {
            const std::lock_guard<std::mutex> guard (requestLineMutex);
            // The request line is the head up to its first CRLF, or the whole head when there is
            // none.
            requestLine = head.substr (0, head.find ("\r\n"));
        }

        // Counted even when the head came back empty or cut off, so the count includes every
        // accepted connection.
        ++requests;

        if (behaviour == Behaviour::respond)
            sendAll (*client, response);
        else if (behaviour == Behaviour::neverAnswer)
            held.push_back (std::move (client));
    }

    // Reads until the blank line that ends the headers, until the peer closes (0) or fails (<0),
    // or until the server stops. A 20 ms wait with no data just loops again, and body bytes that
    // arrive in the same reads stay in head.
    std::string readRequestHead (juce::StreamingSocket& client) const
    {
        std::string head;
        char buffer[1024];

        while (! stopping && head.find ("\r\n\r\n") == std::string::npos)
        {
            if (client.waitUntilReady (true, 20) != 1)
                continue;

            const auto n = ::recv (client.getRawSocketHandle(), buffer, (int) sizeof (buffer), 0);

            if (n <= 0)
                break;

            head.append (buffer, (size_t) n);
        }

        return head;
    }

    // Loops because send may accept only part of the data. A zero or negative result ends the loop
    // without a report, leaving the client with a short reply.
    static void sendAll (juce::StreamingSocket& client, const std::string& data)
    {
        // No signal: a client that hangs up early must not kill the test with SIGPIPE.
        for (size_t sent = 0; sent < data.size();)
        {
            const auto n = ::send (client.getRawSocketHandle(), data.data() + sent, (int) (data.size() - sent), noSignal);

            if (n <= 0)
                return;

            sent += (size_t) n;
        }
    }

    void forgetConnectionsClosedByClient (std::vector<Connection>& held)
    {
        for (auto it = held.begin(); it != held.end();)
        {
            if (hungUp (**it))
            {
                ++closedByClient;
                // erase returns the next element, so the iterator moves on only in the else
                // branch.
                it = held.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }

    const Behaviour behaviour;
    const std::string response;
    juce::StreamingSocket listener;
    // Set by the destructor and read by the server thread, so it must be atomic.
    std::atomic<bool> stopping { false };
    // Incremented on the server thread and read by the test thread.
    std::atomic<int> requests { 0 }, closedByClient { 0 };
    mutable std::mutex requestLineMutex;
    std::string requestLine;
    std::thread serverThread;
};

// Any status other than 200 gets the reason "Not Found". Content-Length counts the body given
// here, so a response cut short later still promises the full body. For example, 404 with body {}
// gives "HTTP/1.1 404 Not Found" and Content-Length: 2.
std::string httpResponse (int status, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string (status) + (status == 200 ? " OK" : " Not Found")
           + "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string (body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

// downloadUrl is inserted without quotes, so callers pass either null or a value already in
// quotes.
std::string answer (const std::string& version, const std::string& downloadUrl)
{
    return "{\"version\": \"" + version + "\", \"download_url\": " + downloadUrl + "}";
}

// A valid answer announcing 2.0.0, padded to exactly totalBytes.
std::string paddedAnswer (size_t totalBytes)
{
    // The run of x's fills whatever head and tail leave, so the whole body is exactly totalBytes
    // long.
    const std::string head = "{\"version\":\"2.0.0\",\"download_url\":null,\"padding\":\"";
    const std::string tail = "\"}";
    return head + std::string (totalBytes - head.size() - tail.size(), 'x') + tail;
}

// The response without its last bytes, while its header still promises them.
std::string cutShort (std::string response)
{
    // Drops the last three bytes, which cuts off the end of the JSON while the header still counts
    // them.
    response.resize (response.size() - 3);
    return response;
}

// Polls every 10 ms, up to 1000 times (about 10 s). It then tests once more, so a condition met
// during the last sleep still counts.
bool waitUntil (const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000 && ! condition(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    return condition();
}

// The address the checker is expected to build for 2.0.0 when the answer has no usable address of
// its own.
const std::string builtUrl2 = "https://downloads.qelaudio.com/releases/v2.0.0/QelTessivox-v2.0.0.pkg";

struct CheckCase
{
    const char* name;
    LocalHttpServer::Behaviour behaviour;
    std::string reply;
    std::string expectedUrl; // empty: no update is announced
};

// All three version strings must agree, so the checker compares against the version the build
// reports.
TEST (UpdateChecker, ComparesAgainstTheVersionThePlugInAndTheProgramReport)
{
    EXPECT_STREQ (qel::UpdateChecker::currentVersion, JucePlugin_VersionString);
    EXPECT_STREQ (JucePlugin_VersionString, QEL_PROJECT_VERSION);
}

// The installed version is 1.5.1, so "same version" and "older version" announce nothing. A body
// of exactly maxAnswerBytes is accepted, while one more byte is refused. An address containing
// shell characters is replaced by the built one.
TEST (UpdateChecker, AnnouncesOnlyANewerVersionFromAGoodAnswer)
{
    using B = LocalHttpServer::Behaviour;
    const auto maxBytes = (size_t) qel::UpdateChecker::maxAnswerBytes;
    const CheckCase cases[] = {
        { "newer, with address", B::respond, httpResponse (200, answer ("1.5.2", "\"https://cdn.example.com/QelTessivox-1.5.2.pkg\"")), "https://cdn.example.com/QelTessivox-1.5.2.pkg" },
        { "newer, no address", B::respond, httpResponse (200, answer ("1.5.2", "null")), "https://downloads.qelaudio.com/releases/v1.5.2/QelTessivox-v1.5.2.pkg" },
        { "newer, unsafe address", B::respond, httpResponse (200, answer ("2.0.0", "\"https://x/$(touch y)\"")), builtUrl2 },
        { "same version", B::respond, httpResponse (200, answer ("1.5.1", "null")), "" },
        { "older version", B::respond, httpResponse (200, answer ("1.4.9", "null")), "" },
        { "not found", B::respond, httpResponse (404, answer ("2.0.0", "null")), "" },
        { "not JSON", B::respond, httpResponse (200, "<html><body>Maintenance</body></html>"), "" },
        { "connection dropped", B::dropConnection, "", "" },
        { "body cut short", B::respond, cutShort (httpResponse (200, answer ("2.0.0", "null"))), "" },
        { "body of 64 KiB", B::respond, httpResponse (200, paddedAnswer (maxBytes)), builtUrl2 },
        { "body over 64 KiB", B::respond, httpResponse (200, paddedAnswer (maxBytes + 1)), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh server and checker for each case, so request counts start at zero and no state
        // carries over.
        LocalHttpServer server (c.behaviour, c.reply);
        qel::UpdateChecker checker (server.baseUrl());

        checker.checkIfDue();
        // An ASSERT inside the loop ends the whole test if any check is still running after 30 s.
        ASSERT_TRUE (checker.waitForCheckToEnd (30000));

        EXPECT_EQ (server.requestCount(), 1);
        EXPECT_EQ (server.lastRequestLine(), "GET /api/plugin/latest HTTP/1.1");
        EXPECT_EQ (checker.updateAvailable.load(), ! c.expectedUrl.empty());
        // The lock is held while reading downloadUrl, which the check thread writes.
        const juce::ScopedLock sl (checker.lock);
        EXPECT_EQ (checker.downloadUrl.toStdString(), c.expectedUrl);
    }
}

std::string redirectTo (const juce::String& location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location.toStdString() + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Six requests for the self-redirect means the first request plus five redirects followed, after
// which the check gives up with no update. A file address is never requested.
TEST (UpdateChecker, FollowsUpToFiveRedirectsAndOnlyToWebAddresses)
{
    using B = LocalHttpServer::Behaviour;
    // Lives across all cases. Its single request, checked at the end, comes only from the first
    // case.
    LocalHttpServer target (B::respond, httpResponse (200, answer ("2.0.0", "null")));

    struct Case
    {
        const char* name;
        std::string reply;
        std::string expectedUrl;
        int expectedRequests;
    };
    const Case cases[] = {
        { "to another server", redirectTo (target.baseUrl() + "/api/plugin/latest"), builtUrl2, 1 },
        { "to a file", redirectTo ("file:///etc/hostname"), "", 1 },
        { "to itself, for ever", redirectTo ("/api/plugin/latest"), "", 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LocalHttpServer server (B::respond, c.reply);
        qel::UpdateChecker checker (server.baseUrl());

        checker.checkIfDue();
        ASSERT_TRUE (checker.waitForCheckToEnd (30000));

        EXPECT_EQ (server.requestCount(), c.expectedRequests);
        EXPECT_EQ (checker.updateAvailable.load(), ! c.expectedUrl.empty());
        const juce::ScopedLock sl (checker.lock);
        EXPECT_EQ (checker.downloadUrl.toStdString(), c.expectedUrl);
    }

    EXPECT_EQ (target.requestCount(), 1);
}

// For its lifetime, installs itself as JUCE's current logger. Any logged message that contains
// "killing thread", in any case, sets the flag.
class ForcedKillWatcher : public juce::Logger
{
public:
    ForcedKillWatcher() { juce::Logger::setCurrentLogger (this); }
    ~ForcedKillWatcher() override { juce::Logger::setCurrentLogger (nullptr); }

    bool sawForcedKill() const { return forcedKill; }

private:
    void logMessage (const juce::String& message) override
    {
        if (message.containsIgnoreCase ("killing thread"))
            forcedKill = true;
    }

    std::atomic<bool> forcedKill { false };
};

// Destroying the checker must cancel a request the server never answers, rather than waiting out
// the network timeouts or killing the thread.
TEST (UpdateChecker, DestroyingItDuringAHangingRequestCancelsTheRequest)
{
    ForcedKillWatcher killWatcher;
    LocalHttpServer server (LocalHttpServer::Behaviour::neverAnswer);
    auto checker = std::make_unique<qel::UpdateChecker> (server.baseUrl());

    checker->checkIfDue();
    // Waiting for the server's count makes sure the request is in flight before destruction
    // starts.
    ASSERT_TRUE (waitUntil ([&]
                            { return server.requestCount() == 1; }));

    // The bound is far below the network timeouts, so a destructor that waited for them fails here.
    auto destroyed = std::async (std::launch::async, [&checker]
                                 { checker.reset(); });
    // Runs the destructor on another thread, so a hung destructor fails this assert instead of
    // blocking the test.
    ASSERT_EQ (destroyed.wait_for (std::chrono::seconds (5)), std::future_status::ready);

    if (qel::test::runsUnderWine())
    {
        EXPECT_FALSE (killWatcher.sawForcedKill());
        GTEST_SKIP() << "Wine's WinINet closes a request's connection only once the call waiting in it times out";
    }

    // A cancelled request closes its connection; a thread killed by force would leave it open.
    EXPECT_TRUE (waitUntil ([&]
                            { return server.connectionsClosedByClient() == 1; }));
    EXPECT_FALSE (killWatcher.sawForcedKill());
}

// Installed and announced versions are both 1.5.1, so only the request count shows whether a check
// ran.
TEST (UpdateChecker, ChecksAtMostOnceIn24Hours)
{
    constexpr juce::int64 dayMs = 24 * 60 * 60 * 1000;
    LocalHttpServer server (LocalHttpServer::Behaviour::respond, httpResponse (200, answer ("1.5.1", "null")));
    qel::UpdateChecker checker (server.baseUrl());

    // Sets lastCheckMs under the checker's lock, runs a check and returns the running request
    // total.
    const auto checkWithLastCheckAt = [&] (juce::int64 lastCheck)
    {
        {
            const juce::ScopedLock sl (checker.lock);
            checker.lastCheckMs = lastCheck;
        }

        checker.checkIfDue();
        EXPECT_TRUE (checker.waitForCheckToEnd (30000));
        return server.requestCount();
    };

    const auto before = juce::Time::currentTimeMillis();
    EXPECT_EQ (checkWithLastCheckAt (0), 1);
    EXPECT_GE (checker.lastCheckMs, before);

    checker.checkIfDue();
    EXPECT_TRUE (checker.waitForCheckToEnd (30000));
    EXPECT_EQ (server.requestCount(), 1);

    const auto now = juce::Time::currentTimeMillis();
    // 23 h 59 min ago is not yet due, so the count stays at 1.
    EXPECT_EQ (checkWithLastCheckAt (now - dayMs + 60000), 1);
    // A last check in the future is also not due.
    EXPECT_EQ (checkWithLastCheckAt (now + 3600000), 1); // the clock was set back
    // Exactly 24 h ago is due, so the count goes to 2 and lastCheckMs moves to the current time.
    EXPECT_EQ (checkWithLastCheckAt (now - dayMs), 2);
    EXPECT_GE (checker.lastCheckMs, now);
}

// A name server of the test's own, and threads named as Linux shows them.
#if ! JUCE_WINDOWS
/** Names of this process's threads, as the system shows them. */
std::vector<juce::String> threadNames()
{
    // Each directory under /proc/self/task is one thread, and its comm file holds that thread's
    // name.
    std::vector<juce::String> names;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        names.push_back (task.getChildFile ("comm").loadFileAsString().trim());
    return names;
}

// Set only in the child process: it marks the child run and carries the name server address.
const char* const stuckLookupServerVariable = "QEL_STUCK_LOOKUP_SERVER";
const char* const refusedMarker = "namespaces refused: ";

/** The test below, in the copy of this program it starts, whose name server is a socket that
    never answers: closes the processor while its update check waits for a name lookup. */
void closeDuringAStuckNameLookup()
{
    // If the resolver would be shared, the child prints the marker and the reason and returns
    // without testing; the parent turns that into a skip or a failure.
    if (! qel::test::whyResolverIsShared().empty())
    {
        std::cout << refusedMarker << qel::test::whyResolverIsShared() << std::endl;
        return;
    }

    const auto server = juce::SystemStats::getEnvironmentVariable (stuckLookupServerVariable, {});

    // Reads the queries and never answers; it stays open until the program has exited.
    const int dns = ::socket (AF_INET, SOCK_DGRAM, 0);
    // A UDP socket bound to port 53 on this run's address. It is only polled for a query and never
    // answers one.
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons (53);
    ASSERT_EQ (::inet_pton (AF_INET, server.toRawUTF8(), &address.sin_addr), 1);
    ASSERT_EQ (::bind (dns, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);

    // With no proxy set, the request has to look up its host name through the test's name server.
    for (const char* proxy : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
        ::unsetenv (proxy);

    auto processor = qel::test::makeStandaloneProcessor();
    processor->updateChecker.checkIfDue();

    pollfd query { dns, POLLIN, 0 };
    // Waits up to 20 s for a query to arrive, which shows the lookup has started and is now stuck.
    ASSERT_EQ (::poll (&query, 1, 20000), 1) << "no name lookup reached the test's name server";

    // The time taken by the processor's destructor is printed for the parent, which requires it to
    // be under 3000 ms.
    const auto start = std::chrono::steady_clock::now();
    processor.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start).count();
    std::cout << "destroyed in " << ms << " ms" << std::endl;

    // The name lookup is still running (on a thread the check started, which bears its name):
    // closing did not wait for it.
    const auto names = threadNames();
    // Linux keeps only the first 15 characters of a thread name, so the expected name is cut the
    // same way.
    EXPECT_NE (std::find (names.begin(), names.end(), juce::String (qel::UpdateChecker::threadName).substring (0, 15)), names.end());
}

// The parent writes a resolv.conf and reruns this same test in a child with the variable set; the
// child takes the branch below.
TEST (UpdateChecker, ClosingDuringAStuckNameLookupReturnsAtOnceAndTheProgramExitsCleanly)
{
    if (juce::SystemStats::getEnvironmentVariable (stuckLookupServerVariable, {}).isNotEmpty())
        return closeDuringAStuckNameLookup();

    // An address of this test run's own, so parallel runs never share the name server.
    const auto pid = (int) ::getpid();
    // Keeps the last octet between 1 and 254. For pid 70000: (70000 >> 8) & 0xff = 17 and 70000 %
    // 254 + 1 = 151, giving 127.53.17.151.
    const auto server = "127.53." + juce::String ((pid >> 8) & 0xff) + "." + juce::String (pid % 254 + 1);
    const auto resolvConf = qel::test::testHome().getChildFile ("resolv.conf");
    // One attempt with a 30 s timeout makes the stuck lookup outlast the child's 20 s limit.
    ASSERT_TRUE (resolvConf.replaceWithText ("nameserver " + server + "\noptions timeout:30 attempts:1\n", false, false, "\n"));

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
    std::string output;
    const auto started = std::chrono::steady_clock::now();
    // The lookup times out after 30 s; a program whose exit waited for it would still be running.
    const auto status = qel::test::OwnedProcess::run (
        { self, "--gtest_filter=UpdateChecker.ClosingDuringAStuckNameLookupReturnsAtOnceAndTheProgramExitsCleanly" },
        { { stuckLookupServerVariable, server.toStdString() }, { qel::test::privateResolverVariable, resolvConf.getFullPathName().toStdString() } },
        &output, 20000);
    // The child's status is empty if it was still running after 20000 ms.
    const auto runSeconds = std::chrono::duration_cast<std::chrono::seconds> (std::chrono::steady_clock::now() - started).count();

    const juce::String text (output);
    if (text.contains (refusedMarker))
    {
        const auto why = text.fromFirstOccurrenceOf (refusedMarker, false, false).upToFirstOccurrenceOf ("\n", false, false);
        // When private namespaces are required, a refusal fails the test; otherwise the test is
        // skipped.
        if (qel::test::PrivateNamespaces::mustBeAllowed())
            FAIL() << why;
        GTEST_SKIP() << "needs a name server of its own, but " << why;
    }

    SCOPED_TRACE (text);
    ASSERT_TRUE (status.has_value()) << "still running after " << runSeconds << " s";
    EXPECT_EQ (*status, 0);
    EXPECT_TRUE (text.contains ("[  PASSED  ] 1 test."));

    ASSERT_TRUE (text.contains ("destroyed in "));
    // getIntValue reads the leading number after the marker, which is the destruction time in
    // milliseconds.
    EXPECT_LT (text.fromFirstOccurrenceOf ("destroyed in ", false, false).getIntValue(), 3000);
}

#endif

} // namespace
