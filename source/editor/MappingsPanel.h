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

    /** A mapping on a controller that would otherwise steer an interval or cents directly. */
    static bool isAmber (const qel::MidiMapping&);
    /** "Ch 3  C#4" for a note, "Ch 1  CC 11" for a control change. */
    static juce::String triggerText (const qel::MidiMapping&);
    /** The chord voice by voice, for example "A: +7    B: mute    C: 0 +12c    D: -5". */
    static juce::String chordText (const qel::MidiMapping&);

    struct Row : public juce::Component
    {
        Row (MappingsPanel& owner, const qel::MidiMapping& mapping);
        ~Row() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void deleteMapping();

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
    int rowWidth() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MappingsPanel)
};
