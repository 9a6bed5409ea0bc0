#include "app/MainWindow.h"

#include "app/StartingDevice.h"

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

/** The channels a saved set-up chose, read as the framework reads them. */
juce::AudioDeviceManager::AudioDeviceSetup savedChannels (const juce::XmlElement& saved)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.inputChannels.parseString (saved.getStringAttribute ("audioDeviceInChans", "11"), 2);
    setup.outputChannels.parseString (saved.getStringAttribute ("audioDeviceOutChans", "11"), 2);
    setup.useDefaultInputChannels = ! saved.hasAttribute ("audioDeviceInChans");
    setup.useDefaultOutputChannels = ! saved.hasAttribute ("audioDeviceOutChans");
    return setup;
}

/** Whether the device lacks a channel chosen for one side. */
bool lacks (bool useDefault, const juce::BigInteger& chosen, const juce::StringArray& channelNames)
{
    return ! useDefault && chosen.getHighestBit() >= channelNames.size();
}

/** Opens the device's default channels on each side where it lacks one the saved set-up chose, so
    the program plays, without recording them as a choice. False when it has them all. */
bool openDefaultsForLackingChannels (juce::AudioDeviceManager& devices, const juce::AudioDeviceManager::AudioDeviceSetup& saved)
{
    auto* device = devices.getCurrentAudioDevice();
    const bool inputs = lacks (saved.useDefaultInputChannels, saved.inputChannels, device->getInputChannelNames());
    const bool outputs = lacks (saved.useDefaultOutputChannels, saved.outputChannels, device->getOutputChannelNames());
    if (! inputs && ! outputs)
        return false;

    auto setup = devices.getAudioDeviceSetup();
    setup.useDefaultInputChannels = setup.useDefaultInputChannels || inputs;
    setup.useDefaultOutputChannels = setup.useDefaultOutputChannels || outputs;
    devices.setAudioDeviceSetup (setup, false);
    return true;
}

/** The framework placed the window where the settings say, or centred it on the main display. */
bool hasStoredPosition (const juce::PropertySet& settings)
{
    constexpr int absent = -100; // the framework's own marker for a missing key
    return settings.getIntValue ("windowX", absent) != absent && settings.getIntValue ("windowY", absent) != absent;
}

/** The framework builds the window on the desktop, sized for a title bar and border of its own;
    with the system's title bar the window's area is the content's alone. The window leaves the
    desktop while it changes, so the display server and the window manager only ever see it at its
    final size. A window the framework centred stays centred, one placed where the settings say
    keeps its corner. */
void useSystemTitleBar (juce::DocumentWindow& window, bool keepCorner)
{
    const auto content = window.getContentComponent()->getBounds();
    const auto bounds = window.getBounds();

    window.removeFromDesktop();
    window.setUsingNativeTitleBar (true);
    window.setBounds (keepCorner ? bounds.withSize (content.getWidth(), content.getHeight())
                                 : bounds.withSizeKeepingCentre (content.getWidth(), content.getHeight()));
    window.addToDesktop();
}

void hideOptionsButton (juce::Component& window)
{
    for (auto* child : window.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == "Options")
            button->setVisible (false);
}
} // namespace

ProgramWindow::~ProgramWindow()
{
    letGoOfDevices();
}

void ProgramWindow::storeDeviceState()
{
    getPluginHolder()->saveAudioDeviceState();
    restore();
}

std::unique_ptr<ProgramWindow> createMainWindow (const juce::String& title, juce::PropertySet& settings)
{
    addInputMuteDefault (settings);
    dropUndecodableState (settings);
    const bool hasDeviceState = settings.getXmlValue ("audioSetup") != nullptr;
    const auto start = chooseStartingDevice (settings);
    const auto* saved = start.saved.get();

    // Only the buffer size differs from the framework's default set-up.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.bufferSize = 128;

    auto window = std::make_unique<ProgramWindow> (title, juce::Colour (0xff0c0b25), &settings, false,
                                                   start.fallbackDeviceName, &setup,
                                                   juce::Array<juce::StandalonePluginHolder::PluginInOuts>(),
                                                   true);

    // The holder enables every MIDI input it has not seen before; seeding its list with the inputs
    // present now keeps the restored choice, so an input switched off stays off.
    if (hasDeviceState)
        window->getPluginHolder()->lastMidiDevices = juce::MidiInput::getAvailableDevices();

    // A saved set-up the devices cannot open as saved is kept through this start, as the player's,
    // until an audio choice of the player's replaces it.
    auto& devices = window->getPluginHolder()->deviceManager;
    window->channelChoices.onChoice = [keeper = window.get()]
    { keeper->replaced(); };
    if (saved != nullptr && ! runsSavedDevice (devices, *saved))
        window->keep (settings, *saved, devices);
    else if (saved != nullptr && openDefaultsForLackingChannels (devices, savedChannels (*saved)))
        window->keep (settings, *saved, devices);
    else if (saved != nullptr)
        window->channelChoices.restored (savedChannels (*saved));

    useSystemTitleBar (*window, hasStoredPosition (settings));
    hideOptionsButton (*window);
    window->setVisible (true);
    return window;
}

} // namespace qel
