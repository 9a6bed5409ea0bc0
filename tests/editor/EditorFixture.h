#pragma once

#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include <memory>

namespace qel::test
{

/** The two builds of the editor, told apart by the plug-in client's wrapper type. */
enum class Flavour
{
    standalone,
    plugin
};

/** A processor of the given build flavour whose update check asks a local port that refuses
    connections, so no test depends on the network. */
std::unique_ptr<QelHarmonizerPluginAudioProcessor> makeProcessor (Flavour);

/** A processor and its editor, built the way a host or the standalone window builds them. */
struct EditorFixture
{
    explicit EditorFixture (Flavour flavour = Flavour::standalone);
    ~EditorFixture();

    std::unique_ptr<QelHarmonizerPluginAudioProcessor> processor;
    std::unique_ptr<QelHarmonizerPluginAudioProcessorEditor> editor;
};

/** The component as the player sees it, rendered off screen at scale 1. */
juce::Image snapshot (juce::Component&);

/** The first direct or nested child that is a button with exactly this text; null when there is none. */
juce::Button* findButton (juce::Component& parent, const juce::String& text);

} // namespace qel::test
