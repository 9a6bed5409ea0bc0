/*
 * Runs a JACK test client whose process callback writes a sine to its output port on every cycle
 * and, while a recording is requested, copies input frames into a buffer. record on the test
 * thread and the callback on JACK's thread share only the buffer and the atomic target and count.
 * The target is raised only after the buffer is sized, and it is lowered before the buffer is
 * trimmed. A separate callback counts the xruns that the server reports.
 */
#include "support/JackProbe.h"

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace qel::test
{

namespace
{
jack_client_t* openClient (const std::string& clientName, const std::string& serverName)
{
    jack_status_t status {};
    // JackNoStartServer keeps JACK from starting a default server when the named one is missing;
    // the open then fails and returns null.
    return jack_client_open (clientName.c_str(), (jack_options_t) (JackNoStartServer | JackServerName), &status,
                             serverName.c_str());
}
} // namespace

JackProbe::JackProbe (const std::string& serverName, double frequency, float level)
    : amplitude (level)
{
    client = openClient ("qelprobe", serverName);
    if (client == nullptr)
        return;

    output = jack_port_register (client, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    input = jack_port_register (client, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // Radians per sample; for example, 440 Hz at 48000 Hz advances about 0.0576 each sample.
    phaseIncrement = 2.0 * M_PI * frequency / jack_get_sample_rate (client);
    // Callbacks are set before jack_activate, which is when the server starts calling them.
    jack_set_process_callback (client, &JackProbe::process, this);
    jack_set_xrun_callback (client, &JackProbe::noteXrun, this);

    if (output == nullptr || input == nullptr || jack_activate (client) != 0)
    {
        jack_client_close (client);
        // On any failure the client is closed and left null, so isOpen reports false and the port
        // calls are not used.
        client = nullptr;
    }
}

JackProbe::~JackProbe()
{
    if (client != nullptr)
    {
        // The client stops reading the server's notices before it asks to close, and a server
        // that misses cycles sends one per xrun: once the socket is full, the server waits to
        // write and never reads the request to close (seen: the test held for an hour). Without
        // the callback the server sends none.
        jack_deactivate (client);
        jack_set_xrun_callback (client, nullptr, nullptr);
        jack_client_close (client);
    }
}

double JackProbe::sampleRate() const
{
    // Gives 0 when the probe never opened.
    return client != nullptr ? (double) jack_get_sample_rate (client) : 0.0;
}

bool JackProbe::connect (const std::string& programInput, const std::string& programOutput)
{
    // Both links are needed; if the first fails, the second is not tried.
    return jack_connect (client, jack_port_name (output), programInput.c_str()) == 0
           && jack_connect (client, programOutput.c_str(), jack_port_name (input)) == 0;
}

std::vector<float> JackProbe::record (int numSamples, int timeoutMs)
{
    recording.assign ((size_t) numSamples, 0.0f);
    recorded = 0;
    // The buffer is sized and the count reset before the target is raised, so the callback only
    // writes into space that already exists.
    recordTarget = numSamples;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (recorded.load() < numSamples && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    recordTarget = 0;
    std::this_thread::sleep_for (std::chrono::milliseconds (20)); // let a running callback finish
    // Example: 48000 samples are asked for and only 30000 arrive before the deadline, so 30000 are
    // returned.
    recording.resize ((size_t) recorded.load());
    return recording;
}

std::vector<std::string> JackProbe::ports (const std::string& pattern) const
{
    std::vector<std::string> names;
    // A null type and zero flags match ports of any type and direction.
    if (const char** found = jack_get_ports (client, pattern.c_str(), nullptr, 0))
    {
        for (const char** p = found; *p != nullptr; ++p)
            names.emplace_back (*p);
        jack_free (found);
    }
    return names;
}

std::vector<std::string> JackProbe::connections (const std::string& port) const
{
    std::vector<std::string> names;
    if (auto* found = jack_port_by_name (client, port.c_str()))
        if (const char** connected = jack_port_get_all_connections (client, found))
        {
            for (const char** p = connected; *p != nullptr; ++p)
                names.emplace_back (*p);
            jack_free (connected);
        }
    return names;
}

int JackProbe::noteXrun (void* self)
{
    ++static_cast<JackProbe*> (self)->xrunCount;
    return 0;
}

int JackProbe::process (unsigned int numFrames, void* self)
{
    auto& probe = *static_cast<JackProbe*> (self);

    auto* out = static_cast<float*> (jack_port_get_buffer (probe.output, numFrames));
    for (unsigned int i = 0; i < numFrames; ++i)
    {
        out[i] = probe.amplitude * (float) std::sin (probe.phase);
        // Wrapping the phase keeps it below 2π, so the sine stays precise however long the probe
        // runs.
        probe.phase = std::fmod (probe.phase + probe.phaseIncrement, 2.0 * M_PI);
    }

    const int target = probe.recordTarget.load();
    const int done = probe.recorded.load();
    if (done < target)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (probe.input, numFrames));
        // Example: a target of 1000 with 900 done and a 128-frame cycle copies 100 frames and
        // completes the recording.
        const int n = std::min ((int) numFrames, target - done);
        std::copy (in, in + n, probe.recording.begin() + done);
        // The count is stored after the copy, so record never resizes past samples that have not
        // been written yet.
        probe.recorded = done + n;
    }
    return 0;
}

} // namespace qel::test
