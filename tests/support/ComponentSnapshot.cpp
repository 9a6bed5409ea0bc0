/*
 * Helpers for checking how components paint: render fills a fresh ARGB image with the backdrop and
 * runs a paint function over it, snapshot feeds a component's own painting through render, and the
 * colour helpers compare, blend and print pixels for test assertions.
 */
#include "support/ComponentSnapshot.h"

namespace qel::test
{

juce::Image render (int width, int height, juce::Colour backdrop, const std::function<void (juce::Graphics&)>& paint)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (backdrop);
    paint (g);
    return image;
}

juce::Image snapshot (juce::Component& component, juce::Colour backdrop)
{
    // A scale of 1.0 keeps one image pixel per component pixel, so positions in the snapshot match
    // the component's own coordinates.
    const auto painted = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    return render (component.getWidth(), component.getHeight(), backdrop,
                   [&] (juce::Graphics& g)
                   { g.drawImageAt (painted, 0, 0); });
}

int colourDistance (juce::Colour a, juce::Colour b)
{
    // Example: #102030 against #152a30 differs by 5, 10 and 0, so the distance is 10.
    return juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()));
}

juce::Colour blended (juce::Colour under, juce::Colour over, float coverage)
{
    return under.overlaidWith (over.withMultipliedAlpha (coverage));
}

std::string describe (juce::Colour c)
{
    return ("#" + c.toDisplayString (false)).toStdString();
}

void saveForReview (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("QEL_SNAPSHOT_DIR", {});
    if (folder.isEmpty())
        return;

    const auto file = juce::File (folder).getChildFile (name + ".png");
    // The old file is deleted first because FileOutputStream appends to a file that already
    // exists.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
}

} // namespace qel::test
