#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace qel::platform
{

/** Where a new window is placed from, when the system places it by the top-left corner of the frame
    around it rather than by the window's own area: that corner's screen position now. Nothing
    when it cannot be asked, or the system places windows by their own area. */
std::optional<juce::Point<int>> frameTopLeft (const juce::Component& window);

} // namespace qel::platform
