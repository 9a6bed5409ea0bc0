/*
 * Runs the harmonizer's audio path. prepareToPlay sizes the voices, scratch buffers and dry delay
 * from the sample rate, and processBlock then cleans and gains the mono input, hands it to
 * processHarmony, applies output gain, meters the peak and copies channel 0 to any further output
 * before giving the block to the take writer. Parameter values are read through raw atomic
 * pointers cached once in the constructor, so no block looks parameters up by identifier. The
 * standalone build gets a stereo output and different starting dry/wet and monitoring values.
 */
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include "processor/ParameterIds.h"

#include <cmath>

bool isStandaloneWrapper()
{
    return juce::PluginHostType::jucePlugInClientCurrentWrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

namespace
{
// Reads the decibel value atomically and converts it to linear gain; -6 dB gives about 0.5.
float gainOf (const std::atomic<float>* decibels)
{
    return juce::Decibels::decibelsToGain (decibels->load());
}

// Largest absolute sample value, 0 when n is 0.
float peakOf (const float* samples, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

/** A faulty driver can deliver NaN or Inf; they would poison the voices' delay lines. */
void replaceNonFinite (float* samples, int n)
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;
}
} // namespace

juce::AudioProcessor::BusesProperties QelHarmonizerPluginAudioProcessor::makeBuses()
{
    // Standalone gets stereo; processBlock fills the second channel from the first.
    const auto output = isStandaloneWrapper() ? juce::AudioChannelSet::stereo() : juce::AudioChannelSet::mono();
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::mono(), true)
        .withOutput ("Output", output, true);
}

QelHarmonizerPluginAudioProcessor::QelHarmonizerPluginAudioProcessor (const juce::String& updateServiceBase)
    : AudioProcessor (makeBuses())
    , parameters (*this, nullptr, "Parameters", createParameterLayout())
    , updateChecker (updateServiceBase)
{
    // Must come first: everything after this dereferences the cached pointers without checks.
    cacheParameterHandles();

    if (isStandaloneWrapper())
    {
        // Values are normalised: 0.5 on the 0 to 100 dry/wet range is 50, and 1 turns hear-me on.
        parameters.getParameter (qel::ParameterIds::dryWet)->setValueNotifyingHost (0.5f);
        parameters.getParameter (qel::ParameterIds::hearMe)->setValueNotifyingHost (1.0f);
    }

    loadMappingsFile();
}

QelHarmonizerPluginAudioProcessor::~QelHarmonizerPluginAudioProcessor() = default;

void QelHarmonizerPluginAudioProcessor::cacheParameterHandles()
{
    namespace ids = qel::ParameterIds;
    params.dryWet = parameters.getRawParameterValue (ids::dryWet);
    params.inputGain = parameters.getRawParameterValue (ids::inputGain);
    params.outputGain = parameters.getRawParameterValue (ids::outputGain);
    params.hearMe = parameters.getRawParameterValue (ids::hearMe);

    for (int v = 0; v < 4; ++v)
    {
        params.intervals[(size_t) v] = parameters.getRawParameterValue (ids::intervals[v]);
        params.mutes[(size_t) v] = parameters.getRawParameterValue (ids::mutes[v]);
        params.cents[(size_t) v] = parameters.getRawParameterValue (ids::cents[v]);
        // dynamic_cast gives null if an identifier names a parameter of another type; the layout
        // makes intervals and cents ints and mutes bools.
        params.intervalParams[(size_t) v] = dynamic_cast<juce::AudioParameterInt*> (parameters.getParameter (ids::intervals[v]));
        params.muteParams[(size_t) v] = dynamic_cast<juce::AudioParameterBool*> (parameters.getParameter (ids::mutes[v]));
        params.centsParams[(size_t) v] = dynamic_cast<juce::AudioParameterInt*> (parameters.getParameter (ids::cents[v]));
    }
}

const juce::String QelHarmonizerPluginAudioProcessor::getName() const
{
    return "Qel Tessivox";
}

void QelHarmonizerPluginAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    currentSampleRate = sampleRate;
    currentBlockSize = maximumExpectedSamplesPerBlock;

    if (sampleRate > 0.0)
    {
        inputGainSmoother.reset (sampleRate, 0.03);
        outputGainSmoother.reset (sampleRate, 0.03);
    }
    // Setting both current and target starts at the stored gains instead of ramping from unity in
    // the first block.
    inputGainSmoother.setCurrentAndTargetValue (gainOf (params.inputGain));
    outputGainSmoother.setCurrentAndTargetValue (gainOf (params.outputGain));

    voices.clear();
    // At 48 kHz the window is 1920 samples and the minimum delay 288.
    const int windowLength = (int) (sampleRate * 0.04);
    const int minDelay = (int) (sampleRate * 0.006);

    // Below about 167 Hz there is no room for a crossfade: run the unprepared pass-through instead.
    if (sampleRate > 0.0 && minDelay >= 1)
    {
        for (int v = 0; v < 4; ++v)
        {
            voices.push_back (std::make_unique<qel::PitchShiftVoice>());
            voices.back()->prepare (windowLength, minDelay);
        }
    }

    // At least 4096 samples, even when the host reports a smaller maximum block.
    const auto scratchSize = (size_t) std::max (maximumExpectedSamplesPerBlock, 4096);
    for (auto* v : { &scratchIn, &scratchOut, &dryBuffer, &wetBuffer })
        v->assign (scratchSize, 0.0f);

    // Half the window, the same as each voice's starting delay of windowLength * 0.5: 1920 gives
    // 960 samples, 20 ms at 48 kHz.
    const int latency = windowLength / 2;
    if (latency != getLatencySamples())
        setLatencySamples (latency);

    if (sampleRate > 0.0)
        latencyMs = latency / sampleRate * 1000.0;

    dryDelayLength = latency;
    // The dry signal is held back by the same latency; at least one slot keeps the buffer
    // indexable when latency is 0.
    dryDelay.assign ((size_t) std::max (latency, 1), 0.0f);
    dryDelayPos = 0;

    wetRamp = 1.0f;
    autoBypassed = false;

    takeWriter.prepareSilence ((int) scratchSize);
    // Set only after every buffer is sized, so a take cannot start against an unprepared path.
    audioRunning = true;
}

void QelHarmonizerPluginAudioProcessor::releaseResources()
{
    audioRunning = false;
    voices.clear();
    scratchIn.clear();
    scratchOut.clear();
}

void QelHarmonizerPluginAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    if (n <= 0 || buffer.getNumChannels() < 1)
        return;

    // With true, events set on keyboardState from elsewhere are injected into midi before
    // processHarmony reads it.
    keyboardState.processNextMidiBuffer (midi, 0, n, true);

    // Only channel 0 is processed; any other output channel is overwritten from it below.
    float* mono = buffer.getWritePointer (0);
    replaceNonFinite (mono, n);

    // Ramps multiplicatively towards the new gain over the 30 ms set in prepareToPlay.
    inputGainSmoother.setTargetValue (gainOf (params.inputGain));
    inputGainSmoother.applyGain (mono, n);

    processHarmony (buffer, midi);

    outputGainSmoother.setTargetValue (gainOf (params.outputGain));
    outputGainSmoother.applyGain (mono, n);
    outputLevel.store (peakOf (mono, n), std::memory_order_relaxed);

    // Bounded by the buffer's channel count; in standalone stereo channel 1 becomes a copy of
    // channel 0.
    const int copies = std::min (getTotalNumOutputChannels(), buffer.getNumChannels());
    for (int c = 1; c < copies; ++c)
        buffer.copyFrom (c, 0, buffer, 0, 0, n);

    // The take receives the finished output, after output gain.
    takeWriter.writeBlock (buffer.getArrayOfReadPointers(), buffer.getNumChannels(), n);
}

bool QelHarmonizerPluginAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.getMainInputChannelSet() != juce::AudioChannelSet::mono())
        return false;

    const auto output = layouts.getMainOutputChannelSet();
    if (output == juce::AudioChannelSet::mono())
        return true;

    // Mono output is always accepted, stereo only in standalone.
    return isStandaloneWrapper() && output == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Uses the default update service address.
    return new QelHarmonizerPluginAudioProcessor();
}
