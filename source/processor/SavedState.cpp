/*
 * Saves the parameter tree as XML, with the mapping table's text as a root property, and restores
 * both. On restore, the root tag must match the live state's type ignoring case. The table is
 * loaded and marked as saved. Missing cents or hearMe entries get values of their own.
 */
#include "processor/ParameterIds.h"
#include "processor/QelHarmonizerPluginAudioProcessor.h"

namespace
{
const juce::Identifier midiLearnTableProperty ("midiLearnTable");

bool stateHasParameterValue (const juce::ValueTree& tree, const juce::String& parameterID)
{
    for (const auto& child : tree)
        if (child.getProperty ("id").toString() == parameterID && child.hasProperty ("value"))
            return true;
    return false;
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
    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    // The live state keeps its own type name, whatever letter case the saved root had.
    xml->setTagName (parameters.state.getType().toString());
    auto tree = juce::ValueTree::fromXml (*xml);

    if (tree.hasProperty (midiLearnTableProperty))
    {
        mappingTable.loadFromText (tree.getProperty (midiLearnTableProperty).toString().toStdString());
        // Matching savedRevision and clearing mappingsDirty keeps saveMappingsIfChanged from
        // writing out the table just loaded.
        savedRevision = mappingTable.revision.load();
        mappingsDirty = false;
        tree.removeProperty (midiLearnTableProperty, nullptr);
    }

    // A voice with no saved cents value has its cents set to 0.
    for (size_t v = 0; v < 4; ++v)
        if (! stateHasParameterValue (tree, qel::ParameterIds::cents[v]))
            *params.centsParams[v] = 0;

    // This is read before replaceState takes the tree; in the standalone wrapper, a state without
    // hearMe turns it on.
    const bool hasHearMe = tree.getChildWithProperty ("id", qel::ParameterIds::hearMe).isValid();

    parameters.replaceState (tree);

    if (isStandaloneWrapper() && ! hasHearMe)
        parameters.getParameter (qel::ParameterIds::hearMe)->setValueNotifyingHost (1.0f);
}
