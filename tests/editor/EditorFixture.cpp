/*
 * Builds the editor test fixture and the helpers that inspect what an editor draws. makeProcessor
 * sets the process-wide wrapper type before the processor exists. EditorFixture then builds the
 * editor over that processor and releases the two in reverse order. recordGlyphs and fittedGlyphs
 * both route painting through GlyphRecorder, a software renderer that notes each glyph's number,
 * font, colour and origin. A test can then compare what a component drew with what fitted text
 * would lay out, and check a recorded font with isFont.
 */
#include "editor/EditorFixture.h"

namespace qel::test
{

std::unique_ptr<QelHarmonizerPluginAudioProcessor> makeProcessor (Flavour flavour)
{
    // The wrapper type is a static, so it stays set after this returns. It applies to every
    // processor and editor built later, until the next call changes it.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = flavour == Flavour::standalone
                                                                   ? juce::AudioProcessor::wrapperType_Standalone
                                                                   : juce::AudioProcessor::wrapperType_VST3;
    return std::make_unique<QelHarmonizerPluginAudioProcessor> ("http://127.0.0.1:9");
}

EditorFixture::EditorFixture (Flavour flavour)
    : processor (makeProcessor (flavour))
    , editor (std::make_unique<QelHarmonizerPluginAudioProcessorEditor> (*processor))
{
    editor->stopTimer();
}

EditorFixture::~EditorFixture()
{
    // The editor holds a reference to the processor it was built over, so it is released first.
    editor.reset();
    processor.reset();
}

juce::Image snapshot (juce::Component& component)
{
    return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
}

// The search is depth first in child order, so a match nested in an earlier child wins over a
// later direct child.
juce::Button* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        // The text must match exactly, case included; a child that is not a button is still
        // searched below.
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* nested = findButton (*child, text))
            return nested;
    }
    return nullptr;
}

} // namespace qel::test

namespace qel::test
{
namespace
{
/** The software renderer, with every glyph it is asked to draw noted down. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    GlyphRecorder (const juce::Image& image, std::vector<DrawnGlyph>& out)
        : juce::LowLevelGraphicsSoftwareRenderer (image)
        , glyphs (out)
    {
    }

    void setFill (const juce::FillType& fill) override
    {
        // Keeps the colour so drawGlyph can attach it to each glyph drawn under this fill.
        colour = fill.colour;
        juce::LowLevelGraphicsSoftwareRenderer::setFill (fill);
    }

    void drawGlyph (int glyph, const juce::AffineTransform& t) override
    {
        // The origin is the transform's translation, which is where the glyph sits in the painted
        // coordinates; the font is the renderer's current one.
        glyphs.push_back ({ glyph, getFont(), colour, { t.getTranslationX(), t.getTranslationY() } });
        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyph, t);
    }

private:
    std::vector<DrawnGlyph>& glyphs;
    juce::Colour colour;
};
} // namespace

std::vector<DrawnGlyph> recordGlyphs (juce::Component& component)
{
    std::vector<DrawnGlyph> glyphs;
    // A zero-sized component still gets a 1 by 1 image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()), true);
    GlyphRecorder recorder (image, glyphs);
    juce::Graphics g (recorder);
    component.paint (g);
    return glyphs;
}

std::vector<DrawnGlyph> glyphsIn (const std::vector<DrawnGlyph>& glyphs, juce::Rectangle<float> area)
{
    std::vector<DrawnGlyph> inside;
    for (const auto& glyph : glyphs)
        if (area.contains (glyph.origin))
            inside.push_back (glyph);
    return inside;
}

std::vector<int> glyphNumbers (const std::vector<DrawnGlyph>& glyphs)
{
    std::vector<int> numbers;
    for (const auto& glyph : glyphs)
        numbers.push_back (glyph.glyph);
    return numbers;
}

std::vector<int> fittedGlyphs (const juce::Font& font, const juce::String& text, juce::Rectangle<int> area,
                               juce::Justification justification, int maxLines)
{
    juce::GlyphArrangement arrangement;
    arrangement.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                               (float) area.getHeight(), justification, maxLines);
    std::vector<DrawnGlyph> glyphs;
    // Only glyph numbers are returned, so the image's size does not matter here.
    juce::Image image (juce::Image::ARGB, 1, 1, true);
    GlyphRecorder recorder (image, glyphs);
    juce::Graphics g (recorder);
    arrangement.draw (g);
    return glyphNumbers (glyphs);
}

bool isFont (const juce::Font& font, int weight, float height, float tracking)
{
    // The kerning factor is tracking divided by height: 0.8 at height 10 gives 0.08. Zero tracking
    // is compared with zero directly, so a zero height never divides 0 by 0.
    return font.getTypefacePtr() == ui::getEmbeddedTypeface (weight) && font.getHeight() == height
           && juce::approximatelyEqual (font.getExtraKerningFactor(), tracking == 0.0f ? 0.0f : tracking / height);
}

} // namespace qel::test
