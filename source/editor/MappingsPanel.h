#pragma once

#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

/** The learned mappings, one row each, with delete and reset. */
class QelHarmonizerPluginAudioProcessorEditor::MappingsPanel : public juce::Component
{
public:
    explicit MappingsPanel (QelHarmonizerPluginAudioProcessorEditor&);
    ~MappingsPanel() override;

    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;

    struct Row : public juce::Component
    {
        Row (MappingsPanel& owner, const qel::MidiMapping& mapping);
        ~Row() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        MappingsPanel& owner;
        qel::MidiMapping mapping;
        juce::TextButton deleteButton { "X" };
    };

    QelHarmonizerPluginAudioProcessorEditor& editor;
    juce::TextButton closeButton { "Close" };
    juce::TextButton resetDefaultsButton { "Reset to Qel defaults" };
    juce::Viewport viewport;
    juce::Component rowHolder;
    juce::OwnedArray<Row> rows;
    bool hasAmberRows = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingsPanel)
};
