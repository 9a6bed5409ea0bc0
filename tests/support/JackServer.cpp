#include "support/JackServer.h"

#include "support/PrivateMachineFolders.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace qel::test
{

namespace
{
using Clock = std::chrono::steady_clock;
constexpr auto startTimeout = std::chrono::seconds (20);

/** JACK prints connection failures on stderr; while a server starts they are expected. */
void quietErrors (const char*) {}

bool exists (const std::string& path)
{
    return access (path.c_str(), F_OK) == 0;
}

/** Whether the server lists a port of clientName. */
bool hasPorts (const std::string& serverName, const std::string& clientName)
{
    jack_status_t status {};
    auto* client = jack_client_open ("qelready", (jack_options_t) (JackNoStartServer | JackServerName), &status,
                                     serverName.c_str());
    if (client == nullptr)
        return false;

    bool found = false;
    if (const char** ports = jack_get_ports (client, ("^" + clientName + ":").c_str(), nullptr, 0))
    {
        found = ports[0] != nullptr;
        jack_free (ports);
    }
    jack_client_close (client);
    return found;
}
} // namespace

JackServer::JackServer (const std::string& folder, Settings settings)
    : logFolder (folder)
{
    // JACK keeps its server registry in /dev/shm, with room for eight servers, and its clients start
    // to fail (and now and then hang) when many servers share it. A test process with a /dev/shm of
    // its own has a registry to itself; otherwise one of these servers runs on the machine at a time.
    if (! machineFoldersArePrivate())
    {
        machineLock = open ("/tmp/qel-test-jack.lock", O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
        if (machineLock >= 0)
            flock (machineLock, LOCK_EX);
    }

    jack_set_error_function (quietErrors);

    // A server that finds the registry full (others on the machine) stops at once; it is tried
    // again a little later.
    for (int attempt = 0; attempt < 120 && ! ready; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (500));
        ready = start (settings);
    }
}

JackServer::JackServer (const std::string& folder)
    : JackServer (folder, Settings())
{
}

JackServer::~JackServer()
{
    clients.clear();
    process.reset();
    if (machineLock >= 0)
        close (machineLock);
}

bool JackServer::start (const Settings& settings)
{
    static std::atomic<int> counter { 0 };
    serverName = "qeltest-" + std::to_string (getpid()) + "-" + std::to_string (counter++);

    // A generous client timeout: a slow client (a sanitizer build on a busy machine) is not thrown out.
    process = OwnedProcess::start ({ "jackd", "-n", serverName, "--no-realtime", "-t", "20000", "-d", "dummy", "-r",
                                     std::to_string (settings.sampleRate), "-p", std::to_string (settings.period), "-C",
                                     std::to_string (settings.captureChannels), "-P", std::to_string (settings.playbackChannels) },
                                   {}, logFolder.empty() ? logFolder : logFolder + "/jackd-" + serverName + ".log");
    if (process == nullptr)
        return false;

    // Clients are only let in once the server's socket exists: a client that connects while the
    // server starts can wait for an answer forever.
    const auto socket = "/dev/shm/jack_" + serverName + "_" + std::to_string (getuid()) + "_0";
    const auto deadline = Clock::now() + startTimeout;
    while (! exists (socket) && process->isRunning() && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));

    if (exists (socket) && waitForPorts (*process, "system"))
        return true;

    process.reset();
    return false;
}

bool JackServer::startClient (const std::vector<std::string>& argv, const std::string& clientName)
{
    auto client = OwnedProcess::start (argv, clientEnvironment(), logFolder.empty() ? logFolder : logFolder + "/" + clientName + ".log");
    if (client == nullptr)
        return false;

    const bool listed = waitForPorts (*client, clientName);
    clients.push_back (std::move (client));
    return listed;
}

bool JackServer::setBufferSize (int samples)
{
    // Like any client, the tool can fail to connect while the machine is busy.
    for (int attempt = 0; attempt < 20; ++attempt)
    {
        if (OwnedProcess::run ({ "jack_bufsize", std::to_string (samples) }, clientEnvironment(), nullptr, 20000) == 0)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
    }
    return false;
}

void JackServer::pause()
{
    if (process != nullptr)
        process->sendSignal (SIGSTOP);
}

void JackServer::resume()
{
    if (process != nullptr)
        process->sendSignal (SIGCONT);
}

bool JackServer::waitForPorts (OwnedProcess& program, const std::string& clientName) const
{
    const auto deadline = Clock::now() + startTimeout;
    while (program.isRunning() && Clock::now() < deadline)
    {
        if (hasPorts (serverName, clientName))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

OwnedProcess::Environment JackServer::clientEnvironment() const
{
    return { { "JACK_DEFAULT_SERVER", serverName }, { "JACK_NO_START_SERVER", "1" } };
}

} // namespace qel::test
