/*
 * Holds a copy of a saved audio set-up and writes it back under the settings' "audioSetup" key on
 * each device-manager change and at destruction, taking the MIDI choices from whatever record is
 * stored there then. keep starts listening, replaced drops the copy, letGoOfDevices stops
 * listening.
 */
#include "app/KeptDeviceSetup.h"

namespace qel
{

namespace
{
/** What the device manager records of the MIDI devices, beside the audio set-up. */
bool isMidiChoice (const juce::XmlElement& child)
{
    return child.hasTagName ("MIDIINPUT");
}

const char* const midiOutputAttributes[] = { "defaultMidiOutput", "defaultMidiOutputDevice" };

/** The audio part of kept with the MIDI part of stored. */
std::unique_ptr<juce::XmlElement> withMidiChoices (const juce::XmlElement& kept, const juce::XmlElement& stored)
{
    auto merged = std::make_unique<juce::XmlElement> (kept);
    // Strips the kept MIDI record first, so the stored one replaces it rather than adding to it.
    merged->deleteAllChildElementsWithTagName ("MIDIINPUT");
    for (const auto* name : midiOutputAttributes)
        merged->removeAttribute (name);

    for (const auto* child : stored.getChildIterator())
        if (isMidiChoice (*child))
            merged->addChildElement (new juce::XmlElement (*child));
    for (const auto* name : midiOutputAttributes)
        if (stored.hasAttribute (name))
            merged->setAttribute (name, stored.getStringAttribute (name));
    return merged;
}
} // namespace

KeptDeviceSetup::~KeptDeviceSetup()
{
    letGoOfDevices();
    restore();
}

void KeptDeviceSetup::keep (juce::PropertySet& settingsToUse, const juce::XmlElement& setup, juce::AudioDeviceManager& devicesPlaying)
{
    // Drops an earlier registration, so a second keep leaves this listening to one manager only.
    letGoOfDevices();
    settings = &settingsToUse;
    kept = std::make_unique<juce::XmlElement> (setup);
    devices = &devicesPlaying;
    devices->addChangeListener (this);
}

void KeptDeviceSetup::replaced()
{
    kept.reset();
    letGoOfDevices();
}

void KeptDeviceSetup::restore()
{
    if (kept == nullptr)
        return;

    const auto stored = settings->getXmlValue ("audioSetup");
    // With nothing stored, the kept set-up goes back as it is, its own MIDI choices included.
    const auto restored = stored != nullptr ? withMidiChoices (*kept, *stored) : std::make_unique<juce::XmlElement> (*kept);
    // Writes only when the merged record differs, so a restore on every change leaves an unchanged
    // setting alone.
    if (stored == nullptr || ! stored->isEquivalentTo (restored.get(), false))
        settings->setValue ("audioSetup", restored.get());
}

void KeptDeviceSetup::letGoOfDevices()
{
    if (devices != nullptr)
        devices->removeChangeListener (this);
    devices = nullptr;
}

void KeptDeviceSetup::changeListenerCallback (juce::ChangeBroadcaster*)
{
    restore();
}

} // namespace qel
