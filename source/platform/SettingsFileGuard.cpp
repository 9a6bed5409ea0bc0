#include "platform/SettingsFileGuard.h"

#include "platform/LinkTarget.h"
#include "platform/OwnersRights.h"
#include "platform/RegularFileReader.h"
#include "platform/XmlTextGuard.h"

namespace qel::platform
{

namespace
{
/** Far above the largest file the program writes (a saved state holding a full mapping table). */
constexpr size_t maxSettingsFileBytes = 4 * 1024 * 1024;

bool isSafeXml (const juce::String& text)
{
    return isSafeXmlText (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** The framework's reader writes each XML value back out on one line, and that writer dereferences
    a null line ending for an element that follows text and has children of its own. The program
    never stores text and elements side by side, so any such mix is refused. */
bool mixesTextAndElements (const juce::XmlElement& element)
{
    bool hasText = false;
    bool hasElements = false;

    for (auto* child : element.getChildIterator())
    {
        if (child->isTextElement())
            hasText = true;
        else if (mixesTextAndElements (*child))
            return true;
        else
            hasElements = true;
    }

    return hasText && hasElements;
}

/** What to move aside: behind a link, the regular file it leads to, where that file lies, so the
    player's link stays and leads to the next save; a link to anything else goes itself. Nothing
    when a link on the way to the file's folder may not be followed. */
juce::File fileToSetAside (const juce::File& file)
{
    const auto end = followLinks (file);
    if (end != juce::File() && isRegularFile (end))
        return end;

    const auto folder = followLinks (file.getParentDirectory());
    return folder == juce::File() ? juce::File() : folder.getChildFile (file.getFileName());
}

} // namespace

bool isSafeSettingsText (const juce::MemoryBlock& bytes)
{
    if (! isSafeXmlText (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        return false;

    const auto root = juce::parseXMLIfTagMatches (bytes.toString(), "PROPERTIES");
    if (root == nullptr)
        return false;

    // The same value the properties-file reader would store for each entry.
    for (auto* entry : root->getChildWithTagNameIterator ("VALUE"))
    {
        if (mixesTextAndElements (*entry))
            return false;

        const auto* child = entry->getFirstChildElement();
        const auto value = child != nullptr ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                                            : entry->getStringAttribute ("val");
        if (! isSafeXml (value))
            return false;
    }

    return true;
}

bool setAsideUnsafeSettingsFile (const juce::File& file)
{
    auto outcome = FileReadOutcome::absent;
    const auto bytes = readRegularFile (file, maxSettingsFileBytes, outcome);

    if (outcome == FileReadOutcome::absent || outcome == FileReadOutcome::failed)
        return outcome == FileReadOutcome::absent;

    if (bytes.has_value() && isSafeSettingsText (*bytes))
        return true;

    // Found and moved with the rights of the tree's owner.
    const ScopedOwnersRights rights (file);
    const auto unsafe = rights.isHeld() ? fileToSetAside (file) : juce::File();
    return unsafe != juce::File() && unsafe.moveFileTo (unsafe.getSiblingFile (unsafe.getFileName() + ".bad").getNonexistentSibling());
}

} // namespace qel::platform
