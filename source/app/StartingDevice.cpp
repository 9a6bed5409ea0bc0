#include "app/StartingDevice.h"

namespace qel
{

namespace
{
const juce::String jackType ("JACK");

struct DeviceNames
{
    juce::String input, output;
};

/** Read as the framework reads a saved set-up: one name for both sides, or one per side. */
DeviceNames namesIn (const juce::XmlElement& setup)
{
    const auto both = setup.getStringAttribute ("audioDeviceName");
    return { both.isNotEmpty() ? both : setup.getStringAttribute ("audioInputDeviceName"),
             both.isNotEmpty() ? both : setup.getStringAttribute ("audioOutputDeviceName") };
}

bool listsDevices (const juce::AudioIODeviceType& type)
{
    return ! type.getDeviceNames (true).isEmpty() || ! type.getDeviceNames (false).isEmpty();
}

juce::AudioIODeviceType* runningJack (const juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    for (auto* type : types)
        if (type->getTypeName() == jackType)
            return listsDevices (*type) ? type : nullptr;
    return nullptr;
}

juce::String defaultDevice (const juce::AudioIODeviceType& type, bool input)
{
    return type.getDeviceNames (input)[type.getDefaultDeviceIndex (input)];
}

/** The type's default devices, as the audio panel stores them. */
std::unique_ptr<juce::XmlElement> defaultDevices (const juce::AudioIODeviceType& type)
{
    auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    setup->setAttribute ("deviceType", type.getTypeName());
    setup->setAttribute ("audioInputDeviceName", defaultDevice (type, true));
    setup->setAttribute ("audioOutputDeviceName", defaultDevice (type, false));
    return setup;
}
} // namespace

StartingDevice chooseStartingDevice (juce::PropertySet& settings)
{
    auto saved = settings.getXmlValue ("audioSetup");
    // The holder ignores a set-up of another form, and opens nothing for one that names no device
    // (stored while no device ran), without falling back: either counts as none.
    if (saved != nullptr && (! saved->hasTagName ("DEVICESETUP") || (namesIn (*saved).input.isEmpty() && namesIn (*saved).output.isEmpty())))
    {
        saved.reset();
        settings.removeValue ("audioSetup");
    }

    // Scanning JACK connects to a running server and never starts one.
    juce::OwnedArray<juce::AudioIODeviceType> types;
    juce::AudioDeviceManager().createAudioDeviceTypes (types);
    for (auto* type : types)
        type->scanForDevices();

    auto* jack = runningJack (types);
    if (saved != nullptr)
        return { std::move (saved), jack != nullptr ? defaultDevice (*jack, false) : juce::String() };

    if (jack != nullptr)
        settings.setValue ("audioSetup", defaultDevices (*jack).get());
    return {};
}

bool runsSavedDevice (juce::AudioDeviceManager& devices, const juce::XmlElement& saved)
{
    const auto names = namesIn (saved);
    const auto setup = devices.getAudioDeviceSetup();
    return devices.getCurrentAudioDevice() != nullptr && devices.getCurrentAudioDeviceType() == saved.getStringAttribute ("deviceType")
           && (names.input.isEmpty() || setup.inputDeviceName == names.input)
           && (names.output.isEmpty() || setup.outputDeviceName == names.output);
}

} // namespace qel
