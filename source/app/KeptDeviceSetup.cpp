#include "app/KeptDeviceSetup.h"

namespace qel
{

KeptDeviceSetup::~KeptDeviceSetup()
{
    if (kept != nullptr)
        settings->setValue ("audioSetup", kept.get());
}

void KeptDeviceSetup::keep (juce::PropertySet& settingsToUse, const juce::XmlElement& setup)
{
    settings = &settingsToUse;
    kept = std::make_unique<juce::XmlElement> (setup);
}

void KeptDeviceSetup::beforeTheHolderStores()
{
    if (kept == nullptr)
        return;

    const auto stored = settings->getXmlValue ("audioSetup");
    if (stored == nullptr || ! stored->isEquivalentTo (kept.get(), false))
        kept.reset();
}

} // namespace qel
