// Feeds arbitrary bytes to the settings-file guard, and whatever it accepts to the framework's
// properties-file reader, to every value's second parse, and to the settings writer: none of them
// may crash, hang or read out of bounds.
#include "platform/SettingsFileGuard.h"
#include "platform/SettingsFileWriter.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>
#include <unistd.h>

namespace
{
const juce::File& scratchFolder()
{
    // Never shut down or freed: the framework's statics and the exit handler outlive every run.
    static const auto* folder = []
    {
        juce::initialiseJuce_GUI();
        auto* f = new juce::File (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("qelfuzz-settings-" + juce::String (getpid())));
        f->createDirectory();
        std::atexit ([]
                     { scratchFolder().deleteRecursively(); });
        return f;
    }();
    return *folder;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (! qel::platform::isSafeSettingsText (juce::MemoryBlock (data, size)))
        return 0;

    const auto file = scratchFolder().getChildFile ("fuzz.settings");
    if (! file.replaceWithData (data, size))
        return 0;

    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    juce::PropertiesFile settings (file, options);

    for (const auto& key : settings.getAllProperties().getAllKeys())
        settings.getXmlValue (key);

    settings.setNeedsToBeSaved (true);
    qel::platform::writeSettingsFile (settings);
    return 0;
}
