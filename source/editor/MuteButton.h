#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qel::ui
{

/** A voice card's mute switch: a toggle pill that the look-and-feel captions "MUTED" while on. */
class MuteButton : public juce::ToggleButton
{
public:
    MuteButton()
        : juce::ToggleButton ("Mute")
    {
    }

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuteButton)
};

} // namespace qel::ui
