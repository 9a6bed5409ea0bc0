#include "editor/EditorFixture.h"

namespace qel::test
{

std::unique_ptr<QelHarmonizerPluginAudioProcessor> makeProcessor (Flavour flavour)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = flavour == Flavour::standalone
                                                                   ? juce::AudioProcessor::wrapperType_Standalone
                                                                   : juce::AudioProcessor::wrapperType_VST3;
    return std::make_unique<QelHarmonizerPluginAudioProcessor> ("http://127.0.0.1:9");
}

EditorFixture::EditorFixture (Flavour flavour)
    : processor (makeProcessor (flavour))
    , editor (std::make_unique<QelHarmonizerPluginAudioProcessorEditor> (*processor))
{
}

EditorFixture::~EditorFixture()
{
    editor.reset();
    processor.reset();
}

juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* nested = findButton (*child, text))
            return nested;
    }
    return nullptr;
}

} // namespace qel::test
