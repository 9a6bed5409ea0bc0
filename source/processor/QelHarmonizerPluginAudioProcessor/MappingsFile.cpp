#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include "platform/CreateFolder.h"
#include "platform/RegularFileReader.h"
#include "platform/ReplaceFileContents.h"
#include "platform/UserFolders.h"

namespace
{
/** Far above what 4096 mappings take; a larger file is not a mappings file we wrote. */
constexpr size_t maxMappingsFileBytes = 1024 * 1024;

/** After a failed write, the editor's tick retries no more often than this. */
constexpr juce::uint32 saveRetryIntervalMs = 5000;

std::string withCrLf (const std::string& text)
{
    std::string result;
    result.reserve (text.size() + text.size() / 16);
    for (const char c : text)
    {
        if (c == '\n')
            result += '\r';
        result += c;
    }
    return result;
}

} // namespace

juce::File getMappingsFile()
{
    return qel::platform::configFolder().getChildFile ("midi_mappings.qelmap");
}

void QelHarmonizerPluginAudioProcessor::loadMappingsFile()
{
    if (const auto bytes = qel::platform::readRegularFile (getMappingsFile(), maxMappingsFileBytes))
        mappingTable.loadFromText (juce::String::createStringFromData (bytes->getData(), (int) bytes->getSize()).toStdString());

    savedRevision = mappingTable.revision.load();
}

bool QelHarmonizerPluginAudioProcessor::saveMappingsFile()
{
    const auto file = getMappingsFile();
    const auto bytes = withCrLf (mappingTable.toText());
    return qel::platform::createFolder (file.getParentDirectory()) && qel::platform::replaceFileContents (file, bytes.data(), bytes.size());
}

void QelHarmonizerPluginAudioProcessor::saveMappingsIfChanged()
{
    if (lastFailedSaveMs != 0 && juce::Time::getMillisecondCounter() - lastFailedSaveMs < saveRetryIntervalMs)
        return;

    const int revision = mappingTable.revision.load();
    const bool wasDirty = mappingsDirty.exchange (false);
    if (! wasDirty && revision == savedRevision.load())
        return;

    savedRevision = revision;
    if (saveMappingsFile())
    {
        lastFailedSaveMs = 0;
        return;
    }

    // Leave the revisions apart so that a later tick tries again.
    savedRevision = revision - 1;
    lastFailedSaveMs = std::max<juce::uint32> (1, juce::Time::getMillisecondCounter());
}
