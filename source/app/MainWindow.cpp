#include "app/MainWindow.h"

namespace qel
{

namespace
{
/** The framework decodes a saved state by first allocating the byte count written before the
    '.', so a count that reads as negative or larger than the text could carry would end the
    program at every start. Its own encoder writes plain decimal digits. */
bool hasPlausibleByteCount (const juce::String& base64State)
{
    if (! base64State.containsChar ('.'))
        return true; // the holder skips it without decoding

    const auto count = base64State.upToFirstOccurrenceOf (".", false, false);
    return count.isNotEmpty() && count.length() <= 10 && count.containsOnly ("0123456789")
           && count.getLargeIntValue() <= base64State.length();
}

/** The holder reads the key as a boolean defaulting to true (input muted); an empty value reads
    as false, so the input is live on a first start. A value already there is kept. */
void addInputMuteDefault (juce::PropertySet& settings)
{
    if (! settings.containsKey ("shouldMuteInput"))
        settings.setValue ("shouldMuteInput", (const juce::XmlElement*) nullptr);
}

void dropUndecodableState (juce::PropertySet& settings)
{
    if (! hasPlausibleByteCount (settings.getValue ("filterState")))
        settings.removeValue ("filterState");
}

void hideOptionsButton (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
            button->setVisible (false);
}
} // namespace

std::unique_ptr<juce::StandaloneFilterWindow> createMainWindow (const juce::String& title, juce::PropertySet& settings)
{
    addInputMuteDefault (settings);
    dropUndecodableState (settings);
    const bool hasDeviceState = settings.getXmlValue ("audioSetup") != nullptr;

    // Only the buffer size differs from the framework's default set-up.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.bufferSize = 128;

    auto window = std::make_unique<juce::StandaloneFilterWindow> (title, juce::Colour (0xff0c0b25), &settings, false,
                                                                  juce::String(), &setup,
                                                                  juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                                  true);

    // The holder enables every MIDI input it has not seen before; seeding its list with the inputs
    // present now keeps the restored choice, so an input switched off stays off.
    if (hasDeviceState)
        window->getPluginHolder()->lastMidiDevices = juce::MidiInput::getAvailableDevices();

    window->setUsingNativeTitleBar (true);
    hideOptionsButton (*window);
    window->setVisible (true);
    return window;
}

} // namespace qel
