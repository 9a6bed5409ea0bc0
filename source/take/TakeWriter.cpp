#include "take/TakeWriter.h"

#include "platform/CreateFolder.h"
#include "platform/NewFile.h"
#include "platform/UserFolders.h"

#include <algorithm>

namespace qel
{

namespace
{
constexpr int minSilenceSamples = 4096;
constexpr int fifoSamplesPerChannel = 131072;
} // namespace

TakeWriter::TakeWriter()
    : silence ((size_t) minSilenceSamples, 0.0f)
{
    thread.startThread();
}

TakeWriter::~TakeWriter()
{
    stop();
}

juce::String TakeWriter::start (double newSampleRate, int newNumChannels)
{
    stop();

    if (newSampleRate <= 0.0 || newNumChannels < 1)
        return {};

    const auto music = platform::musicFolder();
    if (music == juce::File())
        return {};

    // Run by root with a player's HOME, the folder and the take are made the player's, so the
    // player can still record, and keep or delete the take.
    const auto folder = music.getChildFile ("Qel Tessivox");
    if (! platform::createFolder (folder))
        return {};

    const auto time = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    auto take = platform::createNewFile (folder, "Take " + time, ".wav");
    const auto file = take.file;

    auto newWriter = openTake (std::move (take), newSampleRate, newNumChannels);
    if (newWriter == nullptr)
        return {};

    std::vector<const float*> newPointers ((size_t) newNumChannels, nullptr);
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        writer = std::move (newWriter);
        paddedChannels.swap (newPointers);
        numChannels = newNumChannels;
        samplesRecorded = 0;
        sampleRate = newSampleRate;
    }

    currentTakePath = file.getFullPathName();
    return currentTakePath;
}

std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> TakeWriter::openTake (platform::NewFile take, double rate, int channels)
{
    if (take.stream == nullptr)
        return {};

    std::unique_ptr<juce::AudioFormatWriter> wav (juce::WavAudioFormat().createWriterFor (take.stream.get(), rate, (unsigned int) channels, 24, {}, 0));

    // The writer owns the stream only once it exists; without one, leave no empty take behind.
    if (wav == nullptr)
    {
        take.stream.reset();
        platform::removeNewFile (take.file);
        return {};
    }
    take.stream.release();

    auto threaded = std::make_unique<juce::AudioFormatWriter::ThreadedWriter> (wav.release(), thread, fifoSamplesPerChannel);

    // Rewriting the header about once a second keeps a take readable up to then if the program dies.
    threaded->setFlushInterval (std::max (1, juce::roundToInt (rate)));
    return threaded;
}

juce::File TakeWriter::stop()
{
    std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> closing;
    {
        const juce::SpinLock::ScopedLockType sl (lock);
        closing.swap (writer);
    }

    // Deleting the threaded writer drains what is buffered and completes the file on this thread.
    closing.reset();

    const juce::File result (currentTakePath);
    currentTakePath.clear();
    return result;
}

void TakeWriter::writeBlock (const float* const* channels, int numBlockChannels, int numSamples) noexcept
{
    const juce::SpinLock::ScopedTryLockType tryLock (lock);

    if (! tryLock.isLocked() || writer == nullptr || numSamples < 1 || numBlockChannels < 1)
        return;

    // The threaded writer reads one pointer per take channel, so a narrower block must not be passed as it is.
    if (numBlockChannels < numChannels)
    {
        writePadded (channels, numBlockChannels, numSamples);
        return;
    }

    if (writer->write (channels, numSamples))
        samplesRecorded += numSamples;
}

void TakeWriter::writePadded (const float* const* channels, int numBlockChannels, int numSamples) noexcept
{
    const int chunkSize = (int) silence.size();

    for (int done = 0; done < numSamples;)
    {
        const int n = std::min (chunkSize, numSamples - done);

        for (int c = 0; c < numChannels; ++c)
            paddedChannels[(size_t) c] = c < numBlockChannels ? channels[c] + done : silence.data();

        if (! writer->write (paddedChannels.data(), n))
            return;

        samplesRecorded += n;
        done += n;
    }
}

void TakeWriter::prepareSilence (int maxBlockSize)
{
    std::vector<float> zeros ((size_t) std::max (maxBlockSize, minSilenceSamples), 0.0f);

    // Blocks do not run while the processor is prepared, so the lock is never contended here;
    // taking it keeps the swap safe for any other caller too. The old buffer is freed after release.
    const juce::SpinLock::ScopedLockType sl (lock);
    silence.swap (zeros);
}

} // namespace qel
