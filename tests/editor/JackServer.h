#pragma once

#include "editor/ChildProgram.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <sys/file.h>
#include <thread>
#include <vector>

namespace qel::test
{

/** A JACK server of the test's own on the dummy backend: a real audio engine without a sound card.
    It runs under a name no other process uses, is made this process's default server, and is
    stopped by its process id. */
class JackServer
{
public:
    JackServer (int sampleRate, int period, int captureChannels = 2, int playbackChannels = 2)
    {
        // One of these servers at a time on the machine, whichever test process runs it: JACK clients
        // start to fail, and now and then hang, when many servers run side by side.
        lock = open (lockPath, O_RDWR | O_CREAT, 0666);
        if (lock >= 0)
            flock (lock, LOCK_EX);

        // The machine holds only a few JACK servers at a time, shared with every other test; a
        // server that can't register stops at once and is tried again a little later.
        for (int attempt = 0; attempt < 120 && ! ready; ++attempt)
        {
            if (attempt > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (500));

            start (sampleRate, period, captureChannels, playbackChannels);
        }
    }

    ~JackServer()
    {
        for (auto& client : clients)
            stopChildProgram (client);

        stopChildProgram (pid);
        unsetenv ("JACK_DEFAULT_SERVER");

        if (lock >= 0)
            close (lock);
    }

    bool isReady() const { return ready; }

    /** Starts a JACK client program on this server; true once its ports list it as deviceName. */
    bool startClient (const juce::StringArray& args, const juce::String& deviceName)
    {
        clients.push_back (startChildProgram (args));
        return clients.back() > 0 && waitUntilListed (clients.back(), deviceName);
    }

    /** Changes the server's period, as another program on the machine may. */
    bool setBufferSize (int samples)
    {
        // Like any client, the tool can fail to connect while the machine is busy.
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            juce::ChildProcess tool;
            if (tool.start (juce::StringArray { "jack_bufsize", juce::String (samples) }) && tool.waitForProcessToFinish (20000)
                && tool.getExitCode() == 0)
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (250));
        }
        return false;
    }

private:
    void start (int sampleRate, int period, int captureChannels, int playbackChannels)
    {
        static std::atomic<int> counter { 0 };
        name = "qel-panels-" + juce::String (getpid()) + "-" + juce::String (counter++);

        // A generous client timeout: a slow client (a sanitizer build on a busy machine) is not thrown out.
        pid = startChildProgram ({ "jackd", "-n", name, "--no-realtime", "-t", "20000", "-d", "dummy", "-r", juce::String (sampleRate),
                                   "-p", juce::String (period), "-C", juce::String (captureChannels), "-P", juce::String (playbackChannels) });
        if (pid == 0)
            return;

        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);

        // Clients are only let in once the server's socket exists: a client that connects while the
        // server starts can wait for an answer forever.
        const juce::File socket ("/dev/shm/jack_" + name + "_" + juce::String ((int) getuid()) + "_0");
        for (int attempt = 0; attempt < 400 && ! socket.exists() && ! hasEnded (pid); ++attempt)
            std::this_thread::sleep_for (std::chrono::milliseconds (50));

        ready = socket.exists() && waitUntilListed (pid, "system");

        if (! ready)
            stopChildProgram (pid);
    }

    /** Whether a program's ports show up as a device before a generous deadline. */
    static bool waitUntilListed (pid_t& program, const juce::String& deviceName)
    {
        for (int attempt = 0; attempt < 400 && ! hasEnded (program); ++attempt)
        {
            std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
            jack->scanForDevices();

            if (jack->getDeviceNames (true).contains (deviceName) || jack->getDeviceNames (false).contains (deviceName))
                return true;

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        return false;
    }

    static constexpr const char* lockPath = "/tmp/qel-test-jack.lock";

    juce::String name;
    pid_t pid = 0;
    int lock = -1;
    std::vector<pid_t> clients;
    bool ready = false;
};

} // namespace qel::test
