/*
 * Checks that the processor's take writer records exactly what processBlock sends to the output,
 * and that blocks finding its lock held are dropped rather than waited on. It also checks that the
 * take is completed when the processor is destroyed, and that audioRunning follows prepareToPlay
 * and releaseResources. Each test starts from cleared user folders and a standalone processor
 * prepared at 44100 Hz with 512-sample blocks. It feeds seeded random noise and compares the take
 * read back from disk with the joined output blocks.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace qel::test
{
namespace
{

// One step of a 24-bit sample, twice over for the rounding on the way in and out.
constexpr float quantisationTolerance = 2.0f / 8388608.0f;
constexpr int blockSize = 512;

juce::AudioBuffer<float> readTake (const juce::String& path, int expectedChannels)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::FileInputStream (juce::File (path)), true));
    // An empty buffer is returned when the file is not a 24-bit WAV of the expected width. The
    // caller's sample-count assertion then fails instead of a comparison running on the wrong
    // data.
    if (reader == nullptr || (int) reader->numChannels != expectedChannels || reader->bitsPerSample != 24)
        return {};

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    return audio;
}

/** Runs one block of random input through the processor and returns what it sent to the output. */
juce::AudioBuffer<float> processBlock (QelHarmonizerPluginAudioProcessor& processor, juce::Random& random)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    buffer.clear();
    // The input is noise in −0.5..0.5 on channel 0 only; channel 1 stays silent.
    for (int i = 0; i < blockSize; ++i)
        buffer.setSample (0, i, random.nextFloat() - 0.5f);

    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    return buffer;
}

/** The output blocks one after another: what a take of the given width should hold. */
juce::AudioBuffer<float> joined (const std::vector<juce::AudioBuffer<float>>& blocks, int numChannels)
{
    juce::AudioBuffer<float> all (numChannels, (int) blocks.size() * blockSize);
    for (size_t b = 0; b < blocks.size(); ++b)
        for (int c = 0; c < numChannels; ++c)
            all.copyFrom (c, (int) b * blockSize, blocks[b], c, 0, blockSize);
    return all;
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (c, i) - b.getSample (c, i)));
    return worst;
}

void expectTakeHolds (const juce::String& path, const juce::AudioBuffer<float>& expected)
{
    const auto recorded = readTake (path, expected.getNumChannels());
    // This is an ASSERT so that maxDifference, which walks the recorded buffer's size, never reads
    // past the end of the expected one.
    ASSERT_EQ (recorded.getNumSamples(), expected.getNumSamples());
    EXPECT_LE (maxDifference (recorded, expected), quantisationTolerance);
}

class ProcessorTakeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folders are cleared before the processor is built, so no folder or take from an
        // earlier test is present.
        clearUserFolders();
        processor = makeStandaloneProcessor();
        processor->prepareToPlay (44100.0, blockSize);
    }

    void TearDown() override
    {
        processor.reset();
        clearUserFolders();
    }

    std::unique_ptr<QelHarmonizerPluginAudioProcessor> processor;
    // The fixed seed means every run feeds the same noise.
    juce::Random random { 11 };
};

TEST_F (ProcessorTakeTest, TakeRecordsTheProcessedOutput)
{
    for (const int numChannels : { 2, 1 })
    {
        SCOPED_TRACE (numChannels);
        const auto path = processor->takeWriter.start (44100.0, numChannels);
        ASSERT_TRUE (path.isNotEmpty());

        std::vector<juce::AudioBuffer<float>> outputs;
        for (int b = 0; b < 40; ++b)
            outputs.push_back (processBlock (*processor, random));
        processor->takeWriter.stop();

        const auto expected = joined (outputs, numChannels);
        // Guards against a silent output, which would also match an empty or zeroed take.
        ASSERT_GT (expected.getMagnitude (0, 0, expected.getNumSamples()), 0.1f);
        EXPECT_EQ (processor->takeWriter.samplesRecorded.load(), expected.getNumSamples());
        expectTakeHolds (path, expected);
    }
}

TEST_F (ProcessorTakeTest, BlocksProcessedWhileTheTakeIsLockedAreMissing)
{
    const auto path = processor->takeWriter.start (44100.0, 2);
    std::vector<juce::AudioBuffer<float>> kept;

    kept.push_back (processBlock (*processor, random));
    {
        // The test thread holds the take's lock for the whole life of the audio thread, so all
        // three of its blocks find the lock taken.
        const juce::SpinLock::ScopedLockType held (processor->takeWriter.lock);

        // If processBlock waited for the lock, the audio thread would never finish and the join would hang.
        std::thread audio ([&]
                           {
            for (int b = 0; b < 3; ++b)
                processBlock (*processor, random); });
        audio.join();
    }
    kept.push_back (processBlock (*processor, random));
    processor->takeWriter.stop();

    // Only the block before and the block after the lock count: 2 × 512 = 1024 samples.
    EXPECT_EQ (processor->takeWriter.samplesRecorded.load(), 2 * blockSize);
    expectTakeHolds (path, joined (kept, 2));
}

TEST_F (ProcessorTakeTest, ClosingTheProcessorCompletesTheOpenTake)
{
    const auto path = processor->takeWriter.start (44100.0, 2);
    std::vector<juce::AudioBuffer<float>> outputs;
    for (int b = 0; b < 20; ++b)
        outputs.push_back (processBlock (*processor, random));

    // Destroying the processor must close the take, so the file is complete before it is read.
    processor.reset();
    expectTakeHolds (path, joined (outputs, 2));
}

TEST_F (ProcessorTakeTest, AudioRunsOnlyBetweenPrepareAndRelease)
{
    auto fresh = makeStandaloneProcessor();
    EXPECT_FALSE (fresh->audioRunning.load());
    fresh->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (fresh->audioRunning.load());
    fresh->releaseResources();
    EXPECT_FALSE (fresh->audioRunning.load());
}

} // namespace
} // namespace qel::test
