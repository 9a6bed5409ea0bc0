/*
 * Stress-tests the processor from two threads at once. AudioThread starts its worker in its
 * constructor and joins it in its destructor, so the inner scope bounds the concurrent phase. The
 * worker plays blocks with changing MIDI notes and controllers. Meanwhile the test thread arms
 * learning, round-trips the mapping table and the plugin state, saves mappings, copies entries,
 * reads shared atomics and starts or stops a take. Afterwards, the copied mappings and a freshly
 * loaded mappings file are checked.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

using namespace qel::test;

namespace
{
/** An audio thread that keeps playing blocks with a stream of learn, recall and control MIDI. */
class AudioThread
{
public:
    explicit AudioThread (QelHarmonizerPluginAudioProcessor& p)
        : processor (p)
        , thread ([this]
                  { run(); })
    {
    }

    ~AudioThread()
    {
        // Set before the join so run ends after its current block; without it join would wait
        // forever.
        stop = true;
        thread.join();
    }

    int blocksPlayed() const { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);
        const auto input = sine (330.0, 48000.0, 128, 0.5f);

        // The index varies each event per block: at i = 17 the note-on is channel 2, note 17, and
        // the first controller is channel 3, number 12, value 57.
        for (int i = 0; ! stop; ++i)
        {
            buffer.copyFrom (0, 0, input.data(), 128);
            buffer.clear (1, 0, 128);
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1 + i % 16, i % 128, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::controllerEvent (1 + i % 3, 11 + i % 4, 40 + i % 48), 1);
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 16 + i % 4, 20 + i % 80), 2);
            midi.addEvent (juce::MidiMessage::controllerEvent (2, 30 + i % 8, 1 + i % 100), 3);
            processor.processBlock (buffer, midi);
            ++blocks;
        }
    }

    QelHarmonizerPluginAudioProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    // Declared last because members initialise in declaration order, so processor, stop and blocks
    // exist before run starts.
    std::thread thread;
};
} // namespace

TEST (Concurrency, MessageThreadSavesRestoresAndRecordsWhileTheAudioThreadLearnsAndRecalls)
{
    clearUserFolders();
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (48000.0, 128);
    setVoices (*p, { 4, 7, -5, 12 }, { 0, 0, 0, 0 }, { false, false, false, false });

    // Lives outside the scope so the entries last copied survive the join and are checked
    // afterwards.
    std::vector<qel::MidiMapping> copy;
    {
        AudioThread audio (*p);

        for (int round = 0; round < 300; ++round)
        {
            p->mappingTable.learnArmed = true;

            const auto text = p->mappingTable.toText();
            p->mappingTable.loadFromText (text);

            juce::MemoryBlock state;
            p->getStateInformation (state);
            p->setStateInformation (state.getData(), (int) state.getSize());

            p->mappingsDirty = true;
            p->saveMappingsIfChanged();
            p->mappingTable.copyEntries (copy);

            p->midiActivity.exchange (false);
            p->mappingLearned.exchange (false);
            juce::ignoreUnused (p->inputLevel.load (std::memory_order_relaxed), p->voiceLevels[2].load (std::memory_order_relaxed),
                                p->lastMidiValue.load(), p->takeWriter.samplesRecorded.load());

            // Starts a take at rounds 0, 100 and 200 and stops it at 50, 150 and 250, so each stop
            // follows a start and yields a file.
            if (round % 100 == 0)
            {
                EXPECT_NE (p->takeWriter.start (48000.0, 2), "");
            }
            else if (round % 100 == 50)
            {
                EXPECT_TRUE (p->takeWriter.stop().existsAsFile());
            }
        }

        p->takeWriter.stop();
        EXPECT_GT (audio.blocksPlayed(), 0);
    }

    for (const auto& m : copy)
    {
        EXPECT_LE (m.kind, 1);
        EXPECT_TRUE (m.channel >= 1 && m.channel <= 16);
    }

    // Whatever the last save caught is a complete mappings file.
    auto reloaded = makeStandaloneProcessor();
    EXPECT_GT (reloaded->mappingTable.entries.size(), 0u);
}
