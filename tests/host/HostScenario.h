#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <vector>

/** What the hosted bundles and the processor run directly both go through, so their outputs can
    be compared sample for sample: a sine into voice B alone, fully wet, and control change 12
    with value 71 (voice B up a fifth) in the first block. Both programs compile this against
    their own copy of JUCE. */
namespace qel::host
{

constexpr double sampleRate = 44100.0;
constexpr int blockSize = 256;
constexpr int numBlocks = 120;
constexpr double inputFrequency = 220.0;
constexpr int intervalController = 12;
constexpr int intervalValue = 71;
constexpr int expectedInterval = intervalValue - 64;

struct ParameterSetting
{
    const char* name;
    float normalised;
};

/** Set through the parameter interface after prepareToPlay and before the first block. */
constexpr ParameterSetting scenarioSettings[] = {
    { "Mute Voice B", 0.0f },
    { "Dry/Wet", 1.0f },
    { "Hear My Instrument", 0.0f },
};

inline juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* p : processor.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

/** False when a parameter of the scenario is missing. */
inline bool applyScenarioSettings (juce::AudioProcessor& processor)
{
    for (const auto& s : scenarioSettings)
    {
        auto* p = findParameter (processor, s.name);
        if (p == nullptr)
            return false;
        p->setValueNotifyingHost (s.normalised);
    }
    return true;
}

inline std::vector<float> scenarioInput()
{
    std::vector<float> input ((size_t) (numBlocks * blockSize));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * inputFrequency * (double) i / sampleRate);
    return input;
}

/** Runs the scenario's input through a prepared processor on one channel; the control change
    goes with the first block when sendControlChange is set. Returns the output. */
inline std::vector<float> renderScenario (juce::AudioProcessor& processor, bool sendControlChange)
{
    const auto input = scenarioInput();
    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;

    for (int b = 0; b < numBlocks; ++b)
    {
        const auto offset = (size_t) (b * blockSize);
        buffer.copyFrom (0, 0, input.data() + offset, blockSize);
        midi.clear();
        if (b == 0 && sendControlChange)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, intervalController, intervalValue), 0);
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize, output.begin() + (long) offset);
    }
    return output;
}

} // namespace qel::host
