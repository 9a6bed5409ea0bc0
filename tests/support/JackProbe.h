#pragma once

#include <atomic>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace qel::test
{

/** A JACK client of the test's own: its output plays a steady sine from the moment it opens, and
    its input can record what another client sends it. */
class JackProbe
{
public:
    JackProbe (const std::string& serverName, double frequency, float amplitude);
    ~JackProbe();

    bool isOpen() const { return client != nullptr; }
    double sampleRate() const;

    /** Feeds the sine into programInput and listens to programOutput (full port names). */
    bool connect (const std::string& programInput, const std::string& programOutput);

    /** The next numSamples that reach the input, or fewer if they don't arrive within timeoutMs. */
    std::vector<float> record (int numSamples, int timeoutMs);

    /** How many times the server has reported a missed cycle (an xrun) since the probe opened. */
    int xruns() const { return xrunCount.load(); }

    /** Names of all ports on the server whose full name matches the regular expression. */
    std::vector<std::string> ports (const std::string& pattern) const;

    /** Full names of the ports that the port (a full name) is connected to. */
    std::vector<std::string> connections (const std::string& port) const;

private:
    static int process (unsigned int numFrames, void* self);
    static int noteXrun (void* self);

    jack_client_t* client = nullptr;
    jack_port_t* output = nullptr;
    jack_port_t* input = nullptr;
    double phaseIncrement = 0.0, phase = 0.0;
    float amplitude = 0.0f;

    std::vector<float> recording;
    std::atomic<int> recordTarget { 0 }, recorded { 0 }, xrunCount { 0 };
};

} // namespace qel::test
