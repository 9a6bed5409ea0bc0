#include "processor/ParameterIds.h"
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <cmath>

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

constexpr const char* voiceLetters[4] = { "A", "B", "C", "D" };

/** A linear range with a step, as the framework's own, except that a value that is not a finite
    number becomes the default: a host may send NaN, or read typed "nan" as one, and a NaN mix or
    gain would silence the output and be saved with the state. */
juce::NormalisableRange<float> finiteRange (float lo, float hi, float step, float defaultValue)
{
    const auto fallback = juce::jlimit (lo, hi, defaultValue);
    juce::NormalisableRange<float> range (
        lo,
        hi,
        [fallback] (float start, float end, float proportion)
        { return std::isfinite (proportion) ? start + (end - start) * proportion : fallback; },
        [fallback] (float start, float end, float value)
        { return ((std::isfinite (value) ? value : fallback) - start) / (end - start); },
        [fallback, step] (float start, float end, float value)
        {
            if (! std::isfinite (value))
                return fallback;
            value = start + step * std::floor ((value - start) / step + 0.5f);
            return (value <= start || end <= start) ? start : (value >= end ? end : value);
        });
    // The framework shows as many decimals as the step has.
    range.interval = step;
    return range;
}

void addFloat (Layout& layout, const char* id, const char* name, float lo, float hi, float step)
{
    constexpr float defaultValue = 0.0f;
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, name,
                                                             finiteRange (lo, hi, step, defaultValue), defaultValue));
}

void addInt (Layout& layout, const char* id, const juce::String& name, int lo, int hi)
{
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { id, 0 }, name, lo, hi, 0));
}

void addBool (Layout& layout, const char* id, const juce::String& name, bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 0 }, name, defaultValue));
}
} // namespace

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
