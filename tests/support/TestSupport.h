#pragma once

#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <sys/resource.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace qel::test
{

/** Builds the processor the way the standalone holder does, so the standalone defaults apply. */
std::unique_ptr<QelHarmonizerPluginAudioProcessor> makeStandaloneProcessor();

/** Sets a parameter in its own units (dB, semitones, percent, 0/1), notifying the host. */
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value);

/** The raw value of a parameter in its own units. */
float getParameter (QelHarmonizerPluginAudioProcessor& processor, const juce::String& id);

/** Sets intervals, cents and mutes of all four voices. */
void setVoices (juce::AudioProcessor& processor, std::array<int, 4> intervals, std::array<int, 4> cents, std::array<bool, 4> mutes);

/** Runs input through processBlock in blocks of blockSize on numChannels channels (the input in
    channel 0, the others zero); returns channel 0 of the output. */
std::vector<float> process (juce::AudioProcessor& processor, const std::vector<float>& input, int blockSize, int numChannels = 2);

/** A sine of the given frequency and amplitude. */
std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude = 0.5f);

/** The temporary HOME that the test main sets up for the whole process. */
juce::File testHome();

/** Removes the program's configuration and music folders under the test HOME. */
void clearUserFolders();

/** Runs the message loop for ms milliseconds. */
void pumpFor (int ms);

/** Runs the message loop until condition holds, for timeoutMs at most; whether it holds. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** Makes every file write of this process stop at a size limit, as a full disk would; the
    signal that would end the process is ignored, so the write comes up short instead. */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (rlim_t bytes);
    ~ScopedFileSizeLimit();

private:
    rlimit previous {};
    void (*previousHandler) (int) = nullptr;
};

/** Counts heap allocations and file or network I/O calls made by the current thread while alive.
    Library calls are counted only in builds without sanitizers (which own malloc themselves);
    operator new is counted in every build. */
class RealtimeViolationCounter
{
public:
    RealtimeViolationCounter();
    ~RealtimeViolationCounter();

    int allocations() const;
    int ioCalls() const;

    /** True when malloc and the I/O calls are watched as well as operator new. */
    static bool watchesLibraryCalls();
};

} // namespace qel::test
