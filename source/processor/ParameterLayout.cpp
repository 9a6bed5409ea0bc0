/*
 * Builds the host-visible parameters from the shared identifiers through three helpers, each
 * giving the parameter version 0 in its ID. Per-voice groups are added in loops that index the
 * identifier array and voiceLetters with the same v, so an identifier and its display name always
 * refer to the same voice.
 */
#include "processor/ParameterIds.h"
#include "processor/QelHarmonizerPluginAudioProcessor.h"

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

constexpr const char* voiceLetters[4] = { "A", "B", "C", "D" };

void addFloat (Layout& layout, const char* id, const char* name, float lo, float hi, float step)
{
    // Linear range (skew 1) with default 0: unity gain for the two volumes, since 0 dB converts to
    // 1, and a fully dry start for dry/wet.
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                             juce::NormalisableRange<float> (lo, hi, step, 1.0f), 0.0f));
}

void addInt (Layout& layout, const char* id, const juce::String& name, int lo, int hi)
{
    // Every integer parameter starts at 0, so voices start with no interval and no cents offset.
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, lo, hi, 0));
}

void addBool (Layout& layout, const char* id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, defaultValue));
}
} // namespace

// Parameters appear to the host in the order they are added here.
juce::AudioProcessorValueTreeState::ParameterLayout QelHarmonizerPluginAudioProcessor::createParameterLayout()
{
    namespace ids = qel::ParameterIds;
    Layout layout;

    addFloat (layout, ids::dryWet, "Dry/Wet", 0.0f, 100.0f, 0.01f);

    for (int v = 0; v < 4; ++v)
        addInt (layout, ids::intervals[v], juce::String ("Voice ") + voiceLetters[v] + " Interval", -24, 24);

    for (int v = 0; v < 4; ++v)
        addBool (layout, ids::mutes[v], juce::String ("Mute Voice ") + voiceLetters[v], true);

    addFloat (layout, ids::inputGain, "Input Volume", -24.0f, 12.0f, 0.1f);
    addFloat (layout, ids::outputGain, "Output Volume", -24.0f, 12.0f, 0.1f);
    addBool (layout, ids::hearMe, "Hear My Instrument", false);

    for (int v = 0; v < 4; ++v)
        addInt (layout, ids::cents[v], juce::String ("Voice ") + voiceLetters[v] + " Cents", -50, 50);

    return layout;
}
