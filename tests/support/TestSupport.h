#pragma once

#include "processor/QelHarmonizerPluginAudioProcessor.h"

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

/** Makes a temporary folder for the whole process and points HOME at it; the test main calls it
    before anything else reads HOME. An empty File when it cannot. */
juce::File makeTestHome();

/** The temporary HOME that the test main sets up for the whole process. */
juce::File testHome();

/** The folder that holds the user's own folders, Music among them: the test HOME on Linux, the
    user's profile on Windows. */
juce::File userHome();

/** Whether this Windows program runs under Wine rather than on Windows; false on Linux. */
bool runsUnderWine();

/** Removes the folders where the program keeps its settings, mappings and takes. */
void clearUserFolders();

/** Runs the message loop for ms milliseconds. */
void pumpFor (int ms);

/** Runs the message loop until condition holds, for timeoutMs at most; whether it holds. */
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs);

/** While alive, a save over the file fails the way it most often does on this system: on Linux
    every write of the process stops a few bytes past the file's present size, as on a full disk;
    on Windows another program holds the file open without sharing it. */
class ScopedFailingSave
{
public:
    explicit ScopedFailingSave (const juce::File& file);
    ~ScopedFailingSave();

private:
    struct Cause;
    std::unique_ptr<Cause> cause;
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

/** Counted for the RealtimeViolationCounter of the calling thread, if it has one. */
void countAllocation() noexcept;
void countIo() noexcept;

} // namespace qel::test
