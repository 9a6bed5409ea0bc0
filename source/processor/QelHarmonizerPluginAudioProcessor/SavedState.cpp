#include "platform/XmlTextGuard.h"
#include "processor/ParameterIds.h"
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <cmath>
#include <limits>

namespace
{
const juce::Identifier midiLearnTableProperty ("midiLearnTable");

/** Reads the framework's XML-in-binary block with the framework's own acceptance rules, but
    refuses text the XML parser cannot read safely (it overruns some malformed text and recurses
    once per nesting level). */
std::unique_ptr<juce::XmlElement> readStateXml (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356; // "VC2!"

    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (length <= 0)
        return {};

    const int textBytes = std::min (sizeInBytes - 8, length);
    if (! qel::isSafeXmlText (bytes + 8, (size_t) textBytes))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (bytes + 8, textBytes));
}

bool stateHasParameterValue (const juce::ValueTree& tree, const juce::String& parameterID)
{
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == parameterID && child.hasProperty ("value"))
            return true;
    return false;
}

/** A value the parameters can take: finite, and within float range so the conversion is defined. */
bool isUsableParameterValue (const juce::var& value)
{
    const auto number = (double) value;
    return std::isfinite (number) && std::abs (number) <= (double) std::numeric_limits<float>::max();
}

/** Gives every parameter whose saved value is not a usable number its default instead; otherwise
    NaN would reach the audio and be saved again. */
void replaceUnusableValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& parameters)
{
    for (auto child : tree)
    {
        auto* parameter = parameters.getParameter (child.getProperty ("id").toString());
        if (parameter != nullptr && child.hasProperty ("value") && ! isUsableParameterValue (child.getProperty ("value")))
            child.setProperty ("value", parameter->convertFrom0to1 (parameter->getDefaultValue()), nullptr);
    }
}
} // namespace

void QelHarmonizerPluginAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    state.setProperty (midiLearnTableProperty, juce::String (mappingTable.toText()), nullptr);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void QelHarmonizerPluginAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto xml = readStateXml (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // The live state keeps its own type name, whatever letter case the saved root had.
    xml->setTagName (parameters.state.getType().toString());
    auto tree = juce::ValueTree::fromXml (*xml);

    if (tree.hasProperty (midiLearnTableProperty))
    {
        mappingTable.loadFromText (tree.getProperty (midiLearnTableProperty).toString().toStdString());
        savedRevision = mappingTable.revision.load();
        mappingsDirty = false;
        tree.removeProperty (midiLearnTableProperty, nullptr);
    }

    replaceUnusableValues (tree, parameters);

    for (size_t v = 0; v < 4; ++v)
        if (! stateHasParameterValue (tree, qel::ParameterIds::cents[v]))
            *params.centsParams[v] = 0;

    const bool hasHearMe = tree.getChildWithProperty ("id", qel::ParameterIds::hearMe).isValid();

    parameters.replaceState (tree);

    if (isStandaloneWrapper() && ! hasHearMe)
        parameters.getParameter (qel::ParameterIds::hearMe)->setValueNotifyingHost (1.0f);
}
