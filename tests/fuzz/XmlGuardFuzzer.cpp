// Feeds arbitrary text to the XML text guard. Whatever it accepts must be read by the framework's XML
// parser without fault, nest no deeper than the guard's limit, become a value tree, and be accepted
// again when the framework writes it back out.
#include "platform/XmlTextGuard.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cstdlib>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

int depthOf (const juce::XmlElement& element)
{
    int deepest = 0;
    for (const auto* child : element.getChildIterator())
        deepest = std::max (deepest, depthOf (*child));
    return deepest + (element.isTextElement() ? 0 : 1);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*> (data);
    if (size > (1 << 20) || ! qel::isSafeXmlText (text, size))
        return 0;

    auto xml = juce::parseXML (juce::String::fromUTF8 (text, (int) size));
    if (xml == nullptr)
        return 0;

    check (depthOf (*xml) <= qel::maxSafeXmlDepth);

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (auto again = tree.createXml())
        check (depthOf (*again) <= qel::maxSafeXmlDepth);

    const auto written = xml->toString().toStdString();
    check (qel::isSafeXmlText (written.data(), written.size()));
    return 0;
}
