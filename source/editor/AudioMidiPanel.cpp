/*
 * Shows and changes the audio device manager's input and output devices, input channel, output
 * pair and buffer size through five combo boxes, plus one toggle per MIDI input. refresh reads the
 * manager's current state and refills every box without notifications, so only a player's pick
 * fires onChange. Each apply method copies the current setup, changes one part and passes it to
 * applySetup. applySetup hands it to the manager and to the LateChannelRecorder for those devices,
 * reports errors, tells onSettingsChanged, then refreshes. The manager's change messages also
 * refresh the panel, and a 1.5 s timer rebuilds the MIDI list when the inputs change.
 */
#include "editor/AudioMidiPanel.h"

#include "editor/LateChannelRecorder.h"
#include "editor/Palette.h"

namespace qel::ui
{
namespace
{
// The latency is one buffer's length: 256 samples at 48000 Hz gives 256 * 1000 / 48000 = 5.33,
// shown as "5.3 ms". A rate of 0 shows 0.0 instead of dividing by zero.
juce::String bufferSizeText (int samples, double sampleRate)
{
    const auto latencyMs = sampleRate > 0.0 ? samples * 1000.0 / sampleRate : 0.0;
    return juce::String (samples) + " samples  (" + juce::String (latencyMs, 1) + " ms)";
}

/** Position of the lowest active channel, or 0 when none is active. */
int lowestActiveChannel (const juce::BigInteger& channels)
{
    // findNextSetBit gives -1 on an empty set. jmax makes that 0, so "none active" and "channel 0
    // active" select the same first item.
    return juce::jmax (0, channels.findNextSetBit (0));
}

// dontSendNotification keeps onChange from firing, which would otherwise apply the setup again and
// refresh in a loop. A position past the last item leaves the just-cleared box with nothing
// selected.
void selectPosition (juce::ComboBox& box, int position)
{
    if (position < box.getNumItems())
        box.setSelectedItemIndex (position, juce::dontSendNotification);
}
} // namespace

// Static, so replacing it changes the list for every panel, including ones already open, at their
// next poll.
std::function<juce::Array<juce::MidiDeviceInfo>()> AudioMidiPanel::availableMidiInputs = []
{ return juce::MidiInput::getAvailableDevices(); };

AudioMidiPanel::AudioMidiPanel (juce::AudioDeviceManager& dm)
    : deviceManager (dm)
{
    setOpaque (false);

    for (auto* box : { &inputDeviceBox, &inputChannelBox, &outputDeviceBox, &outputPairBox, &bufferSizeBox })
    {
        box->setColour (juce::ComboBox::backgroundColourId, card);
        box->setColour (juce::ComboBox::textColourId, textWhite);
        box->setColour (juce::ComboBox::outlineColourId, outline);
        box->setColour (juce::ComboBox::arrowColourId, accent);
        box->setColour (juce::ComboBox::focusedOutlineColourId, accent);
        addAndMakeVisible (*box);
    }

    // These fire only on a player's pick, because every refill and selection in refresh uses
    // dontSendNotification.
    inputDeviceBox.onChange = [this]
    { applyDeviceChoice (true); };
    outputDeviceBox.onChange = [this]
    { applyDeviceChoice (false); };
    inputChannelBox.onChange = [this]
    { applyChannelChoice(); };
    outputPairBox.onChange = [this]
    { applyChannelChoice(); };
    bufferSizeBox.onChange = [this]
    { applyBufferChoice(); };

    setStyle (doneButton, primaryStyle);
    doneButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (doneButton);

    // Registered before the first refresh, and removed in the destructor so no change message
    // reaches a destroyed panel.
    deviceManager.addChangeListener (this);
    refresh();
    startTimer (1500);
}

AudioMidiPanel::~AudioMidiPanel()
{
    deviceManager.removeChangeListener (this);
}

void AudioMidiPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refresh();
}

void AudioMidiPanel::timerCallback()
{
    juce::StringArray identifiers;

    // The identifiers are compared in order against those stored by the last rebuild. The toggles
    // are recreated only when the list differs, not on every 1.5 s tick.
    for (const auto& device : availableMidiInputs())
        identifiers.add (device.identifier);

    if (identifiers == midiIdentifiers)
        return;

    rebuildMidiList();
    resized();
    repaint();
}

void AudioMidiPanel::resized()
{
    const auto w = getWidth();
    doneButton.setBounds (w - 96, 14, 80, 28);

    // The captions are rebuilt at each layout and only drawn by paint. Rows sit at y = 60, 100,
    // 140, 180 and 220. The boxes end at w - 268, clear of the MIDI column that starts at w - 236.
    rowCaptions.clearQuick();
    const char* captions[] = { "INPUT DEVICE", "INPUT", "OUTPUT DEVICE", "OUTPUT", "BUFFER" };
    juce::ComboBox* boxes[] = { &inputDeviceBox, &inputChannelBox, &outputDeviceBox, &outputPairBox, &bufferSizeBox };

    for (int row = 0; row < 5; ++row)
    {
        const auto y = 60 + 40 * row;
        rowCaptions.add ({ captions[row], { 16, y, 92, 28 } });
        boxes[row]->setBounds (108, y, w - 376, 28);
    }

    for (int i = 0; i < midiToggles.size(); ++i)
        midiToggles[i]->setBounds (w - 228, 84 + 26 * i, 204, 24);
}

void AudioMidiPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    paintCard (g, getLocalBounds().toFloat(), 12.0f, false, panel, accent);

    g.setColour (textWhite);
    g.setFont (makeFont (700, 16.0f, 0.0f));
    g.drawText ("Audio & MIDI", 16, 12, 300, 22, juce::Justification::centredLeft, true);

    g.setColour (textDim);
    g.setFont (makeFont (400, 10.5f, 0.0f));
    g.drawText ("Changes apply straight away and are remembered.", 16, 34, 340, 14, juce::Justification::centredLeft, true);

    g.setFont (makeFont (600, 10.0f, 0.8f));
    for (const auto& row : rowCaptions)
        g.drawText (row.caption, row.area, juce::Justification::centredLeft, true);

    g.setColour (badge);
    // The MIDI column's background, 220 wide, runs from y 56 to 16 px above the bottom. The
    // toggles laid out in resized sit inside it.
    g.fillRoundedRectangle ((float) (w - 236), 56.0f, 220.0f, (float) (h - 72), 6.0f);

    g.setColour (textDim);
    g.drawText ("MIDI IN", w - 224, 64, 196, 14, juce::Justification::centredLeft, true);

    if (midiToggles.isEmpty())
    {
        g.setColour (amber);
        g.setFont (makeFont (400, 11.5f, 0.0f));
        g.drawFittedText ("No MIDI devices found. Plug one in.", w - 224, 86, 196, 32, juce::Justification::topLeft, 2);
    }
}

// If there is no device type, the two device boxes keep their old items. If there is no open
// device, the channel and buffer boxes stay empty.
void AudioMidiPanel::refresh()
{
    auto* type = deviceManager.getCurrentDeviceTypeObject();
    auto* device = deviceManager.getCurrentAudioDevice();
    const auto setup = deviceManager.getAudioDeviceSetup();

    if (type != nullptr)
    {
        fillDeviceBox (inputDeviceBox, type->getDeviceNames (true), setup.inputDeviceName);
        fillDeviceBox (outputDeviceBox, type->getDeviceNames (false), setup.outputDeviceName);
    }

    inputChannelBox.clear (juce::dontSendNotification);
    outputPairBox.clear (juce::dontSendNotification);
    bufferSizeBox.clear (juce::dontSendNotification);

    if (device != nullptr)
    {
        const auto inputNames = device->getInputChannelNames();

        // Item ids start at 1 because a ComboBox treats id 0 as no item. An item's position
        // therefore equals its channel index.
        for (int k = 0; k < inputNames.size(); ++k)
            inputChannelBox.addItem (inputNames[k], k + 1);

        selectPosition (inputChannelBox, lowestActiveChannel (device->getActiveInputChannels()));

        const auto outputNames = device->getOutputChannelNames();

        // Channels are paired 0+1, 2+3 and so on. With three outputs the items are "first +
        // second" and then the third alone.
        for (int k = 0; k < outputNames.size(); k += 2)
            outputPairBox.addItem (k + 1 < outputNames.size() ? outputNames[k] + " + " + outputNames[k + 1] : outputNames[k],
                                   k / 2 + 1);

        // The pair holding the lowest active output: with channel 3 active, 3 / 2 selects pair 1.
        selectPosition (outputPairBox, lowestActiveChannel (device->getActiveOutputChannels()) / 2);

        const auto sampleRate = device->getCurrentSampleRate();

        // Each item's id is the buffer size itself, so setSelectedId can pick the current size and
        // applyBufferChoice reads it back. A current size not in the list leaves nothing selected.
        for (const auto size : device->getAvailableBufferSizes())
            bufferSizeBox.addItem (bufferSizeText (size, sampleRate), size);

        bufferSizeBox.setSelectedId (device->getCurrentBufferSizeSamples(), juce::dontSendNotification);
        bufferSizeBox.setTooltip ("Lower is faster. If you hear crackles, pick a bigger number.");
    }

    rebuildMidiList();
    resized();
    repaint();
}

void AudioMidiPanel::fillDeviceBox (juce::ComboBox& box, const juce::StringArray& names, const juce::String& current)
{
    box.clear (juce::dontSendNotification);

    for (int i = 0; i < names.size(); ++i)
        box.addItem (names[i], i + 1);

    // A name not found gives indexOf -1, so the first device is shown selected, but nothing is
    // applied until the player picks.
    selectPosition (box, juce::jmax (0, names.indexOf (current)));
}

void AudioMidiPanel::rebuildMidiList()
{
    const auto devices = availableMidiInputs();
    midiIdentifiers.clear();
    // Clearing the OwnedArray deletes the old buttons. Each new toggle's lambda keeps a pointer
    // that stays valid only until the next rebuild.
    midiToggles.clear();

    for (const auto& device : devices)
    {
        auto* toggle = midiToggles.add (std::make_unique<juce::ToggleButton> (device.name));
        toggle->setToggleState (deviceManager.isMidiInputDeviceEnabled (device.identifier), juce::dontSendNotification);
        toggle->onClick = [this, toggle, identifier = device.identifier]
        {
            // No refresh here: the device manager's change message rebuilds the list after this click.
            deviceManager.setMidiInputDeviceEnabled (identifier, toggle->getToggleState());

            if (onSettingsChanged)
                onSettingsChanged();
        };
        addAndMakeVisible (toggle);
        midiIdentifiers.add (device.identifier);
    }
}

void AudioMidiPanel::applyDeviceChoice (bool inputSide)
{
    auto setup = deviceManager.getAudioDeviceSetup();

    if (inputSide)
        setup.inputDeviceName = inputDeviceBox.getText();
    else
        setup.outputDeviceName = outputDeviceBox.getText();

    // Default channels let the manager choose channels for the new device instead of reusing the
    // old device's bits.
    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    applySetup (setup);
}

void AudioMidiPanel::applyChannelChoice()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    // A box with no selection gives -1, taken as position 0. Output pair 1 sets bit 2, and bit 3
    // only when the device has at least four outputs.
    const auto input = juce::jmax (0, inputChannelBox.getSelectedItemIndex());
    const auto pair = juce::jmax (0, outputPairBox.getSelectedItemIndex());

    setup.inputChannels.clear();
    setup.inputChannels.setBit (input);
    setup.outputChannels.clear();
    setup.outputChannels.setBit (2 * pair);

    if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && 2 * pair + 1 < device->getOutputChannelNames().size())
        setup.outputChannels.setBit (2 * pair + 1);

    // False so the manager opens exactly these bits rather than its defaults.
    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    applySetup (setup);
}

void AudioMidiPanel::applyBufferChoice()
{
    auto setup = deviceManager.getAudioDeviceSetup();
    setup.bufferSize = bufferSizeBox.getSelectedId();
    applySetup (setup);
}

void AudioMidiPanel::applySetup (const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    // True records the setup as the chosen one. The recorder is told even when an error comes
    // back, and the message box is async so this handler returns at once.
    const auto error = deviceManager.setAudioDeviceSetup (setup, true);

    if (auto* recorder = LateChannelRecorder::forDevices (deviceManager))
        recorder->chosen (setup);

    if (error.isNotEmpty())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Audio device", error);

    if (onSettingsChanged)
        onSettingsChanged();

    // Refreshes last so the boxes show what the device actually opened, which can differ from the
    // request.
    refresh();
}

} // namespace qel::ui
