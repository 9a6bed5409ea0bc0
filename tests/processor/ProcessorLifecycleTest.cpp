/*
 * Covers the processor's identity and program reporting, the figures it publishes around
 * prepareToPlay and releaseResources, and the dry path lagging by exactly the reported latency. It
 * also covers the bus layouts accepted by the standalone and plug-in builds, the second output
 * channel mirroring the first, and the input passing scaled only by the input and output gains
 * when no voice can run.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace qel::test;

TEST (Processor, NameAndProgramSlots)
{
    auto p = makeStandaloneProcessor();
    EXPECT_EQ (p->getName(), "Qel Tessivox");
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_FALSE (p->producesMidi());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
}

TEST (Processor, PublishedFiguresBeforeAndAfterPrepare)
{
    auto p = makeStandaloneProcessor();
    // Before any prepare, the published figures are 44100 Hz, 512 samples and zero latency.
    EXPECT_EQ (p->currentSampleRate.load(), 44100.0);
    EXPECT_EQ (p->currentBlockSize.load(), 512);
    EXPECT_EQ (p->latencyMs.load(), 0.0);
    EXPECT_FALSE (p->audioRunning.load());

    struct Case
    {
        double rate;
        int block, latency;
    };
    // Latency is 20 ms at every rate: 44100 * 0.02 = 882, 48000 gives 960 and 96000 gives 1920
    // samples. One processor is prepared three times in a row, so each prepare must refresh every
    // figure.
    for (const auto c : { Case { 44100.0, 256, 882 }, Case { 48000.0, 256, 960 }, Case { 96000.0, 64, 1920 } })
    {
        p->prepareToPlay (c.rate, c.block);
        EXPECT_EQ (p->currentSampleRate.load(), c.rate);
        EXPECT_EQ (p->currentBlockSize.load(), c.block);
        EXPECT_EQ (p->getLatencySamples(), c.latency);
        EXPECT_DOUBLE_EQ (p->latencyMs.load(), 20.0);
        EXPECT_TRUE (p->audioRunning.load());
        EXPECT_FALSE (p->autoBypassed.load());
    }
    p->releaseResources();
    EXPECT_FALSE (p->audioRunning.load());
}

TEST (Processor, DryPathIsDelayedByTheReportedLatency)
{
    for (const double rate : { 44100.0, 48000.0 })
    {
        auto p = makeStandaloneProcessor();
        p->prepareToPlay (rate, 128);
        const int latency = p->getLatencySamples();

        // All voices muted: after the 10 ms fade the output is the dry input, delayed.
        std::vector<float> input (8192);
        // Seeded noise in [-0.5, 0.5), the same on every run.
        juce::Random random (1);
        for (auto& s : input)
            s = random.nextFloat() - 0.5f;
        const auto output = process (*p, input, 128);

        EXPECT_TRUE (p->autoBypassed.load());
        for (size_t i = 1024; i < input.size(); ++i)
            ASSERT_EQ (output[i], input[i - (size_t) latency]) << "at " << i;
    }
}

TEST (Processor, BusLayouts)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool standalone, plugin;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true, true },
        { Set::mono(), Set::stereo(), true, false },
        { Set::stereo(), Set::stereo(), false, false },
        { Set::stereo(), Set::mono(), false, false },
        { Set::mono(), Set::create5point1(), false, false },
    };

    // The wrapper type is a global read at construction, so a processor is built per type: two
    // output channels for standalone, one for the plug-in. Only mono to mono suits both builds,
    // and mono to stereo suits standalone alone. The type is set back to standalone after the
    // loop.
    for (const bool standalone : { true, false })
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = standalone ? juce::AudioProcessor::wrapperType_Standalone
                                                                              : juce::AudioProcessor::wrapperType_VST3;
        QelHarmonizerPluginAudioProcessor p;
        EXPECT_EQ (p.getTotalNumOutputChannels(), standalone ? 2 : 1);

        for (const auto& c : cases)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (c.in);
            layout.outputBuses.add (c.out);
            EXPECT_EQ (p.isBusesLayoutSupported (layout), standalone ? c.standalone : c.plugin)
                << c.in.getDescription() << " -> " << c.out.getDescription() << (standalone ? " standalone" : " plug-in");
        }
    }
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
}

TEST (Processor, SecondOutputChannelCarriesTheFirst)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (48000.0, 256);
    setVoices (*p, { 7, 4, -5, 12 }, { 0, 0, 0, 0 }, { false, false, false, false });

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    const auto input = sine (220.0, 48000.0, 256 * 40);
    for (int b = 0; b < 40; ++b)
    {
        // Both channels are cleared each block, so channel 1 can only match channel 0 if
        // processBlock writes it.
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + b * 256, 256);
        p->processBlock (buffer, midi);
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ (buffer.getSample (1, i), buffer.getSample (0, i));
    }
    EXPECT_GT (p->outputLevel.load(), 0.1f);
}

TEST (Processor, WithoutVoicesTheInputPassesScaledOnlyByTheGains)
{
    // Unprepared, and prepared at rates too low for a voice: both leave the harmony out.
    for (const double rate : { -1.0, 0.0, 100.0 })
    {
        auto p = makeStandaloneProcessor();
        if (rate >= 0.0)
            p->prepareToPlay (rate, 64);
        setVoices (*p, { 7, 0, 0, 0 }, { 0, 0, 0, 0 }, { false, true, true, true });
        setParameter (*p, "INPUT_GAIN", -6.0f);
        setParameter (*p, "OUTPUT_GAIN", 6.0f);

        const auto input = sine (440.0, 44100.0, 44100);
        const auto output = process (*p, input, 64);

        // Once the 30 ms gain ramps have settled, the two gains cancel.
        const float gain = juce::Decibels::decibelsToGain (-6.0f) * juce::Decibels::decibelsToGain (6.0f);
        for (size_t i = 4096; i < input.size(); ++i)
            ASSERT_NEAR (output[i], input[i] * gain, 1e-5f) << "rate " << rate << " at " << i;
        EXPECT_FALSE (p->autoBypassed.load());
    }
}
