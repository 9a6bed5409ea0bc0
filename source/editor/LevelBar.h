#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace qel::ui
{

/** A small vertical meter on a 48 dB scale with a smooth fall and a held peak line. It has no
    timer: its owner feeds it and repaints it only when setLevel reports a visible change. */
class LevelBar : public juce::Component
{
public:
    LevelBar (juce::Colour fillColour, juce::Colour peakColour);
    ~LevelBar() override;

    /** Takes one linear peak gain (1 = full scale); true when the bar or its peak line moved
        by more than 0.002 of the height. Never repaints. */
    bool setLevel (float gain);

    /** The displayed level and peak line, 0 to 1 of the bar's height. */
    float getLevel() const noexcept { return level; }
    float getPeak() const noexcept { return peak; }

    void paint (juce::Graphics&) override;

private:
    const juce::Colour fillColour;
    const juce::Colour peakColour;
    float level = 0.0f;
    float peak = 0.0f;
    int holdCounter = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelBar)
};

} // namespace qel::ui
