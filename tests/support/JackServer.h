#pragma once

#include "support/OwnedProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace qel::test
{

/** A JACK server of the test's own with the dummy backend: a real running audio engine without a
    sound card. It runs under a name no other test uses; programs find it through
    JACK_DEFAULT_SERVER. It and the clients started through it are stopped by their PIDs, and end
    with the test process if that dies. */
class JackServer
{
public:
    struct Settings
    {
        int sampleRate = 48000;
        int period = 128;
        int captureChannels = 2;
        int playbackChannels = 2;
    };

    /** Starts the server; check isReady() before use. logFolder receives its output (none if empty). */
    JackServer (const std::string& logFolder, Settings settings);
    explicit JackServer (const std::string& logFolder);
    ~JackServer();

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

    bool isReady() const { return ready; }
    const std::string& name() const { return serverName; }

    /** Starts a JACK client program on this server; true once it has ports under clientName. */
    bool startClient (const std::vector<std::string>& argv, const std::string& clientName);

    /** Changes the server's period, as another program on the machine may. */
    bool setBufferSize (int samples);

    /** Holds the server where it is (SIGSTOP), as a hung audio server; its clients' calls to it
        wait until resume(). */
    void pause();
    void resume();

private:
    bool start (const Settings& settings);
    bool waitForPorts (OwnedProcess& program, const std::string& clientName) const;
    OwnedProcess::Environment clientEnvironment() const;

    std::string logFolder, serverName;
    std::unique_ptr<OwnedProcess> process;
    std::vector<std::unique_ptr<OwnedProcess>> clients;
    int machineLock = -1;
    bool ready = false;
};

} // namespace qel::test
