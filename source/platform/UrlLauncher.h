#pragma once

#include <juce_core/juce_core.h>

namespace qel::platform
{

/** Opens url in the default browser without going through a shell.
    Only http:// and https:// addresses made of characters that are safe in a URL are opened.
    Returns false when the address is refused or no launcher could be started. */
bool openUrl (const juce::String& url);

} // namespace qel::platform
