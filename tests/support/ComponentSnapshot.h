#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

namespace qel::test
{

/** Renders a component as it paints itself, over an opaque backdrop (no display needed). */
juce::Image snapshot (juce::Component& component, juce::Colour backdrop);

/** Renders a painting function into an image of the given size over an opaque backdrop. */
juce::Image render (int width, int height, juce::Colour backdrop, const std::function<void (juce::Graphics&)>& paint);

/** Largest per-channel difference of red, green and blue (alpha ignored: snapshots are opaque). */
int colourDistance (juce::Colour a, juce::Colour b);

/** The opaque colour seen when `over` is drawn onto `under` with `coverage` (0 to 1). */
juce::Colour blended (juce::Colour under, juce::Colour over, float coverage = 1.0f);

/** "#rrggbb" for messages. */
std::string describe (juce::Colour c);

/** Writes the image as PNG into the folder named by QEL_SNAPSHOT_DIR, when that is set, so a person
    can look at what the tests rendered. */
void saveForReview (const juce::Image& image, const juce::String& name);

} // namespace qel::test
