#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace qel::platform
{

/** The screen position of the top-left corner of the window manager's frame around a desktop
    window, as the display server has it now; nothing when it cannot be asked. */
std::optional<juce::Point<int>> frameTopLeft (const juce::Component& window);

} // namespace qel::platform
