#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qel::test;

namespace
{
/** Runs blocks through the processor and counts what the audio thread must never do. */
void expectSteadyStateIsRealtimeSafe (QelHarmonizerPluginAudioProcessor& p, double rate, int blockSize, int numBlocks,
                                      const std::function<void (juce::MidiBuffer&, int)>& addMidi = {})
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    const auto input = sine (196.0, rate, blockSize * numBlocks, 0.6f);

    auto runBlock = [&] (int b)
    {
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + (size_t) b * (size_t) blockSize, blockSize);
        midi.clear();
        if (addMidi)
            addMidi (midi, b);
        p.processBlock (buffer, midi);
    };

    // Warm up: glides, splices and the fade settle, the framework's lazy state is created.
    for (int b = 0; b < numBlocks / 2; ++b)
        runBlock (b);

    RealtimeViolationCounter counter;
    for (int b = numBlocks / 2; b < numBlocks; ++b)
        runBlock (b);

    EXPECT_EQ (counter.allocations(), 0) << rate << " Hz, " << blockSize << " samples";
    EXPECT_EQ (counter.ioCalls(), 0) << rate << " Hz, " << blockSize << " samples";
}
} // namespace

TEST (Realtime, ProcessBlockNeitherAllocatesNorTouchesFilesAtCommonRatesAndSizes)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const int blockSize : { 32, 64, 128, 256, 512, 1024 })
        {
            auto p = makeStandaloneProcessor();
            p->prepareToPlay (rate, blockSize);
            setVoices (*p, { 4, 7, -5, 12 }, { 0, 10, 0, -10 }, { false, false, false, false });
            // Three seconds, so every voice splices several times while counted.
            expectSteadyStateIsRealtimeSafe (*p, rate, blockSize, (int) (3.0 * rate) / blockSize);
        }
    }
}

TEST (Realtime, BlocksLongerThanPreparedAreProcessedWithoutAllocating)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (48000.0, 256);
    setVoices (*p, { 24, 24, -24, -24 }, { 0, 0, 0, 0 }, { false, false, false, false });
    expectSteadyStateIsRealtimeSafe (*p, 48000.0, 10000, 20);
}

TEST (Realtime, MidiControlAndBypassChangesDoNotAllocate)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (48000.0, 128);
    setVoices (*p, { 4, 7, -5, 12 }, { 0, 0, 0, 0 }, { false, false, false, false });

    // For half of every 100 blocks MIDI steers intervals and cents; for the other half it holds every
    // voice at unison, so the engine runs through fade-out, settled bypass, warm-up and fade-in.
    expectSteadyStateIsRealtimeSafe (*p, 48000.0, 128, 2000, [] (juce::MidiBuffer& midi, int b)
                                     {
        const bool steer = b % 100 < 50;
        for (int v = 0; v < 4; ++v)
        {
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 11 + v, steer ? 52 + (b + v) % 24 : 64), v);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 16 + v, steer ? 40 + (b + v) % 48 : 64), 10 + v);
        }
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 20); // unmapped: nothing recalled
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), 30); });
}

TEST (Realtime, TheCounterSeesAllocationsAndFileWrites)
{
    RealtimeViolationCounter counter;
    auto vector = std::make_unique<std::vector<float>> (16);
    EXPECT_GE (counter.allocations(), 2);

    if (RealtimeViolationCounter::watchesLibraryCalls())
    {
        juce::HeapBlock<float> block (64); // JUCE's own buffers go through malloc
        EXPECT_GE (counter.allocations(), 3);

        const auto file = testHome().getChildFile ("counter-check.txt");
        EXPECT_TRUE (file.replaceWithText ("x"));
        EXPECT_GE (counter.ioCalls(), 2);
        file.deleteFile();
    }
}
