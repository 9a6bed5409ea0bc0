#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qel::test
{

/** Starts a program with its output thrown away; its process id, or 0 when it couldn't start. */
inline pid_t spawnQuietly (const juce::StringArray& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (const_cast<char*> (a.toRawUTF8()));
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const auto spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return spawned == 0 ? pid : 0;
}

inline void stopProcess (pid_t& pid)
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);
    int status = 0;
    waitpid (pid, &status, 0);
    pid = 0;
}

/** A JACK server of the test's own on the dummy backend: a real audio engine without a sound card.
    It runs under a name no other process uses, is made this process's default server, and is
    stopped by its process id. */
class JackServer
{
public:
    JackServer (int sampleRate, int period, int captureChannels = 2, int playbackChannels = 2)
    {
        static std::atomic<int> counter { 0 };
        name = "qel-panels-" + juce::String (getpid()) + "-" + juce::String (counter++);

        pid = spawnQuietly ({ "jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", juce::String (sampleRate),
                              "-p", juce::String (period), "-C", juce::String (captureChannels), "-P", juce::String (playbackChannels) });
        if (pid == 0)
            return;

        setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
        ready = waitUntilListed (pid, "system");
    }

    ~JackServer()
    {
        for (auto& client : clients)
            stopProcess (client);

        stopProcess (pid);
        unsetenv ("JACK_DEFAULT_SERVER");
    }

    bool isReady() const { return ready; }

    /** Starts a JACK client program on this server; true once its ports list it as deviceName. */
    bool startClient (const juce::StringArray& args, const juce::String& deviceName)
    {
        clients.push_back (spawnQuietly (args));
        return clients.back() > 0 && waitUntilListed (clients.back(), deviceName);
    }

private:
    /** Whether a program's ports show up as a device before a generous deadline. */
    static bool waitUntilListed (pid_t& program, const juce::String& deviceName)
    {
        for (int attempt = 0; attempt < 400; ++attempt)
        {
            std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
            jack->scanForDevices();

            if (jack->getDeviceNames (true).contains (deviceName) || jack->getDeviceNames (false).contains (deviceName))
                return true;

            int status = 0;
            if (waitpid (program, &status, WNOHANG) == program)
            {
                program = 0;
                return false;
            }

            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }

        return false;
    }

    juce::String name;
    pid_t pid = 0;
    std::vector<pid_t> clients;
    bool ready = false;
};

} // namespace qel::test
