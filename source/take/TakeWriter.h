#pragma once

#include "platform/NewFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>
#include <vector>

namespace qel
{

/** Records what the player hears to 24-bit WAV files in the music folder.

    start() and stop() run on the message thread. The audio thread only tries the lock and
    hands blocks to the threaded writer (see writeBlock), so it never waits for the disk.
*/
class TakeWriter
{
public:
    TakeWriter();
    ~TakeWriter();

    /** Opens a new take and returns its full path, or an empty string when none could be started. */
    juce::String start (double sampleRate, int numChannels);

    /** Closes the open take and returns its file (an empty File when none was open). */
    juce::File stop();

    /** Audio thread: hands one block to the open take without waiting. Blocks with fewer
        channels than the take are padded with silence from a buffer prepared beforehand. */
    void writeBlock (const float* const* channels, int numBlockChannels, int numSamples) noexcept;

    /** Message thread, outside any block: sizes the silence used to pad short blocks. */
    void prepareSilence (int maxBlockSize);

    juce::TimeSliceThread thread { "Qel take writer" };
    juce::SpinLock lock;
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
    int numChannels = 0;
    double sampleRate = 0.0;
    std::atomic<juce::int64> samplesRecorded { 0 };
    juce::String currentTakePath;

private:
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> openTake (platform::NewFile take, double rate, int channels);
    void writePadded (const float* const* channels, int numBlockChannels, int numSamples) noexcept;

    // Both are only touched under lock: the silence stands in for channels a block lacks,
    // and the pointer array (one entry per take channel) is where the padded block is assembled.
    std::vector<float> silence;
    std::vector<const float*> paddedChannels;

    JUCE_DECLARE_NON_COPYABLE (TakeWriter)
};

} // namespace qel
