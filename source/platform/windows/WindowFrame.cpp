#include "platform/WindowFrame.h"

namespace qel::platform
{

// Windows places a window by its own area, as the framework stores and restores it: the frame
// around it follows.
std::optional<juce::Point<int>> frameTopLeft (const juce::Component&)
{
    return std::nullopt;
}

} // namespace qel::platform
