#include "editor/Palette.h"

#include "editor/TrueTypeCharacterMap.h"

#include <BinaryData.h>

namespace qel::ui
{
namespace
{
/** An embedded face that takes the characters it lacks (the editor's ● and ■) from the system's
    fallback face, as other faces do, instead of drawing them as empty boxes. */
class EmbeddedFace : public juce::CustomTypeface
{
public:
    EmbeddedFace (const char* fontData, int numBytes)
        : data (fontData)
        , size ((size_t) numBytes)
        , face (juce::Typeface::createSystemTypefaceFor (data, size))
    {
        setCharacteristics (face->getName(), face->getStyle(), face->getAscent(), 0);
    }

    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        if (! trueTypeHasCharacter (data, size, character))
            return false;

        addGlyphsFromOtherTypeface (*face, character, 1);
        return true;
    }

private:
    const char* const data;
    const size_t size;
    const juce::Typeface::Ptr face;
};

/** The five embedded faces, parsed together once. Deleted when JUCE shuts down, so nothing is
    left alive past the leak checks (a later request parses them again). */
class EmbeddedTypefaces : private juce::DeletedAtShutdown
{
public:
    EmbeddedTypefaces()
        : regular (load (BinaryData::OutfitRegular_ttf, BinaryData::OutfitRegular_ttfSize))
        , medium (load (BinaryData::OutfitMedium_ttf, BinaryData::OutfitMedium_ttfSize))
        , semiBold (load (BinaryData::OutfitSemiBold_ttf, BinaryData::OutfitSemiBold_ttfSize))
        , bold (load (BinaryData::OutfitBold_ttf, BinaryData::OutfitBold_ttfSize))
        , extraBold (load (BinaryData::OutfitExtraBold_ttf, BinaryData::OutfitExtraBold_ttfSize))
    {
    }

    ~EmbeddedTypefaces() override { clearSingletonInstance(); }

    juce::Typeface::Ptr forWeight (int weight) const
    {
        switch (weight)
        {
            case 500:
                return medium;
            case 600:
                return semiBold;
            case 700:
                return bold;
            case 800:
                return extraBold;
            default:
                return regular;
        }
    }

    JUCE_DECLARE_SINGLETON (EmbeddedTypefaces, false)

private:
    static juce::Typeface::Ptr load (const char* data, int size) { return new EmbeddedFace (data, size); }

    const juce::Typeface::Ptr regular, medium, semiBold, bold, extraBold;
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypefaces)
} // namespace

juce::Typeface::Ptr getEmbeddedTypeface (int weight)
{
    return EmbeddedTypefaces::getInstance()->forWeight (weight);
}

juce::Font makeFont (int weight, float height, float tracking)
{
    const auto face = getEmbeddedTypeface (weight);
    // A face that failed to parse has no name; the default sans face still gives readable text.
    auto font = (face != nullptr && face->getName().isNotEmpty() ? juce::Font (face) : juce::Font()).withHeight (height);

    if (tracking != 0.0f)
        font = font.withExtraKerningFactor (tracking / height);

    return font;
}

void paintCard (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize, bool highlighted,
                juce::Colour fillColour, juce::Colour highlightColour)
{
    g.setColour (fillColour);
    g.fillRoundedRectangle (bounds, cornerSize);

    g.setColour (highlighted ? highlightColour : outline);
    g.drawRoundedRectangle ({ bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                              juce::jmax (0.0f, bounds.getHeight() - 1.0f) },
                            cornerSize, 1.0f);
}

void paintActivityDot (juce::Graphics& g, float centreX, float centreY, juce::Colour colour, bool on)
{
    if (on)
    {
        g.setColour (colour);
        g.fillEllipse (centreX - 4.0f, centreY - 4.0f, 8.0f, 8.0f);
        return;
    }

    g.setColour (outline);
    g.drawEllipse (centreX - 3.5f, centreY - 3.5f, 7.0f, 7.0f, 1.5f);
}

void setStyle (juce::Component& component, int style)
{
    component.getProperties().set (styleProperty, style);
}

int getStyle (const juce::Component& component)
{
    return static_cast<int> (component.getProperties().getWithDefault (styleProperty, 0));
}

} // namespace qel::ui
