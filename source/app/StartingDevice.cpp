#include "app/StartingDevice.h"

namespace qel
{

namespace
{
const juce::String jackType ("JACK");

struct DeviceNames
{
    juce::String type, input, output;
};

/** Read as the framework reads a saved set-up: one name for both sides, or one per side. */
DeviceNames namesIn (const juce::XmlElement& setup)
{
    const auto both = setup.getStringAttribute ("audioDeviceName");
    return { setup.getStringAttribute ("deviceType"), both.isNotEmpty() ? both : setup.getStringAttribute ("audioInputDeviceName"),
             both.isNotEmpty() ? both : setup.getStringAttribute ("audioOutputDeviceName") };
}

bool listsDevices (const juce::AudioIODeviceType& type)
{
    return ! type.getDeviceNames (true).isEmpty() || ! type.getDeviceNames (false).isEmpty();
}

juce::AudioIODeviceType* findType (const juce::OwnedArray<juce::AudioIODeviceType>& types, const juce::String& name)
{
    for (auto* type : types)
        if (type->getTypeName() == name)
            return type;
    return nullptr;
}

bool isListed (const juce::OwnedArray<juce::AudioIODeviceType>& types, const DeviceNames& names)
{
    const auto* type = findType (types, names.type);
    const auto listed = [type] (bool input, const juce::String& name)
    { return name.isEmpty() || type->getDeviceNames (input).contains (name); };

    return type != nullptr && (names.input.isNotEmpty() || names.output.isNotEmpty()) && listed (true, names.input)
           && listed (false, names.output);
}

/** What the framework opens when it chooses: the first type that lists a device. */
juce::AudioIODeviceType* frameworksChoice (const juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    for (auto* type : types)
        if (listsDevices (*type))
            return type;
    return nullptr;
}

juce::AudioIODeviceType* runningJack (const juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    auto* jack = findType (types, jackType);
    return jack != nullptr && listsDevices (*jack) ? jack : nullptr;
}

juce::String defaultDevice (const juce::AudioIODeviceType& type, bool input)
{
    return type.getDeviceNames (input)[type.getDefaultDeviceIndex (input)];
}

/** The type's default devices on their default channels, at the rate and buffer the program asks
    for on a first start; the MIDI inputs in setup stay as they are. */
void useDefaultDevices (juce::XmlElement& setup, const juce::AudioIODeviceType& type)
{
    for (const auto* attribute : { "audioDeviceName", "audioDeviceRate", "audioDeviceBufferSize", "audioDeviceInChans", "audioDeviceOutChans" })
        setup.removeAttribute (attribute);

    setup.setAttribute ("deviceType", type.getTypeName());
    setup.setAttribute ("audioInputDeviceName", defaultDevice (type, true));
    setup.setAttribute ("audioOutputDeviceName", defaultDevice (type, false));
}
} // namespace

std::unique_ptr<juce::XmlElement> chooseStartingDevice (juce::PropertySet& settings)
{
    auto saved = settings.getXmlValue ("audioSetup");
    if (saved != nullptr && ! saved->hasTagName ("DEVICESETUP"))
        saved.reset(); // the holder ignores it too

    // Scanning JACK connects to a running server and never starts one.
    juce::OwnedArray<juce::AudioIODeviceType> types;
    juce::AudioDeviceManager().createAudioDeviceTypes (types);
    for (auto* type : types)
        type->scanForDevices();

    if (saved != nullptr && isListed (types, namesIn (*saved)))
        return saved;

    auto* chosen = runningJack (types);
    if (chosen == nullptr)
        chosen = frameworksChoice (types);

    // Nothing to open, or a first start on ALSA, which the framework opens without being told.
    if (chosen == nullptr || (saved == nullptr && chosen->getTypeName() != jackType))
        return nullptr;

    auto setup = saved != nullptr ? std::move (saved) : std::make_unique<juce::XmlElement> ("DEVICESETUP");
    useDefaultDevices (*setup, *chosen);
    settings.setValue ("audioSetup", setup.get());
    return nullptr;
}

bool keepSavedDeviceIfOpen (juce::AudioDeviceManager& devices, const juce::XmlElement& kept)
{
    const auto names = namesIn (kept);
    const auto setup = devices.getAudioDeviceSetup();
    const bool opened = devices.getCurrentAudioDevice() != nullptr && devices.getCurrentAudioDeviceType() == names.type
                        && (names.input.isEmpty() || setup.inputDeviceName == names.input)
                        && (names.output.isEmpty() || setup.outputDeviceName == names.output);

    if (opened || devices.getCurrentAudioDeviceType() == jackType || runningJack (devices.getAvailableDeviceTypes()) == nullptr)
        return opened;

    // With a device still open the framework waits 1.5 s before it changes type.
    devices.closeAudioDevice();
    devices.setCurrentAudioDeviceType (jackType, true);
    return false;
}

} // namespace qel
