#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace qel::ui
{

/** The standalone program's own page for the audio interface and the MIDI inputs. */
class AudioMidiPanel : public juce::Component,
                       private juce::ChangeListener,
                       private juce::Timer
{
public:
    explicit AudioMidiPanel (juce::AudioDeviceManager&);
    ~AudioMidiPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The MIDI inputs to list; replaceable so the list can be tested on machines without MIDI devices. */
    static std::function<juce::Array<juce::MidiDeviceInfo>()> availableMidiInputs;

    std::function<void()> onClose;
    std::function<void()> onSettingsChanged;

    struct RowCaption
    {
        juce::String caption;
        juce::Rectangle<int> area;
    };

    juce::AudioDeviceManager& deviceManager;
    juce::ComboBox inputDeviceBox, inputChannelBox, outputDeviceBox, outputPairBox, bufferSizeBox;
    juce::OwnedArray<juce::ToggleButton> midiToggles;
    juce::StringArray midiIdentifiers;
    juce::Array<RowCaption> rowCaptions;
    juce::TextButton doneButton { "Done" };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;

private:
    void refresh();
    void fillDeviceBox (juce::ComboBox&, const juce::StringArray& names, const juce::String& current);
    void rebuildMidiList();
    void applyDeviceChoice (bool inputSide);
    void applyChannelChoice();
    void applyBufferChoice();
    void applySetup (const juce::AudioDeviceManager::AudioDeviceSetup&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioMidiPanel)
};

} // namespace qel::ui
