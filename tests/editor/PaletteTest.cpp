/*
 * Checks the editor's palette: its fixed colour values, fonts built from embedded faces by weight,
 * the fallback for characters those faces lack, and how cards and activity dots are painted. The
 * drawing checks render into small images over a black background with the support helper render.
 * They then probe single pixels with expectPixel, whose tolerance absorbs antialiasing, and
 * saveForReview keeps some of the images for inspection. The last check confirms that a button's
 * style round-trips through an integer component property.
 */
#include "editor/Palette.h"
#include "editor/TrueTypeCharacterMap.h"
#include "support/ComponentSnapshot.h"

#include <BinaryData.h>

#include <gtest/gtest.h>

using namespace qel::test;
namespace ui = qel::ui;

namespace
{
// An opaque black background, so any pixel a painter touches shows up as a difference from it.
const juce::Colour black { 0xff000000 };

// Passes when colourDistance between the drawn and expected colour is within tolerance; the
// default of 1 allows for rounding only, and the message reports the coordinates and both colours
// through describe.
void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 1)
{
    const auto actual = image.getPixelAt (x, y);
    EXPECT_LE (colourDistance (actual, expected), tolerance)
        << "at (" << x << ", " << y << "): " << describe (actual) << ", expected " << describe (expected);
}
} // namespace

TEST (Palette, ColoursHaveTheirValuesAndOutlineBrightIsDerivedFromOutline)
{
    // Each palette colour paired with the exact ARGB value it must hold; every entry is fully
    // opaque.
    const std::pair<juce::Colour, juce::uint32> cases[] = {
        { ui::background, 0xff0c0b25 },
        { ui::panel, 0xff13122e },
        { ui::card, 0xff1b1a3e },
        { ui::badge, 0xff23224a },
        { ui::outline, 0xff34335f },
        { ui::outlineBright, 0xff5c5b7f },
        { ui::textLight, 0xffc9cbd9 },
        { ui::textWhite, 0xffffffff },
        { ui::textDim, 0xff8b8fa8 },
        { ui::accent, 0xffe3fc02 },
        { ui::amber, 0xffe8a33d },
        { ui::recordRed, 0xffe05252 },
        { ui::dangerFill, 0xff3a1f1f },
    };
    for (const auto& [colour, argb] : cases)
        EXPECT_EQ (colour.getARGB(), argb) << describe (colour);

    // outlineBright is compared both to its ARGB row above and to outline brightened by 0.25, so
    // changing outline means updating both rows.
    EXPECT_EQ (ui::outlineBright, ui::outline.brighter (0.25f));
}

TEST (Palette, FontsUseTheEmbeddedFaceForTheirWeightWithTrackingAsKerning)
{
    // weight, height and tracking are what makeFont is asked for; servedBy is the weight of the
    // embedded face expected to answer, style its style name, and kerning the expected extra
    // kerning factor.
    struct Case
    {
        int weight;
        float height, tracking;
        int servedBy;
        const char* style;
        float kerning;
    };
    // Weights without a face of their own, such as 450 and 900 here, are served by the 400 face;
    // kerning is tracking divided by height, for example 0.8 / 10 = 0.08 and -1 / 24 ≈ -0.0417.
    const Case cases[] = {
        { 400, 12.0f, 0.0f, 400, "Regular", 0.0f },
        { 450, 12.0f, 0.0f, 400, "Regular", 0.0f },
        { 900, 12.0f, 0.0f, 400, "Regular", 0.0f },
        { 500, 13.0f, 0.0f, 500, "Medium", 0.0f },
        { 600, 11.0f, 0.8f, 600, "SemiBold", 0.8f / 11.0f },
        { 600, 10.0f, 0.8f, 600, "SemiBold", 0.08f },
        { 700, 12.0f, 0.0f, 700, "Bold", 0.0f },
        { 800, 24.0f, -1.0f, 800, "ExtraBold", -1.0f / 24.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.weight);
        const auto font = ui::makeFont (c.weight, c.height, c.tracking);
        // Typeface pointers are compared, so makeFont must hand out the very instance
        // getEmbeddedTypeface returns for that weight.
        EXPECT_EQ (font.getTypefacePtr(), ui::getEmbeddedTypeface (c.servedBy));
#if JUCE_WINDOWS
        // The framework's Windows side names a face loaded from memory by its full name, style and all.
        EXPECT_EQ (font.getTypefaceName(), juce::String ("Outfit ") + c.style);
#else
        EXPECT_EQ (font.getTypefaceName(), "Outfit");
        EXPECT_EQ (font.getTypefaceStyle(), c.style);
#endif
        EXPECT_FLOAT_EQ (font.getHeight(), c.height);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), c.kerning);
    }

    // The faces are Outfit's own outlines, not the system's sans face standing in for them.
    const auto text = juce::String ("SETUP GUIDES");
    const auto regular = ui::makeFont (400, 20.0f, 0.0f).getStringWidthFloat (text);
    // The width must differ by more than a pixel from the default font's width at the same height.
    EXPECT_GT (std::abs (regular - juce::Font (20.0f).getStringWidthFloat (text)), 1.0f);
    EXPECT_GT (ui::makeFont (800, 20.0f, 0.0f).getStringWidthFloat (text), regular);
    // Tracking of 2 at height 20 is a kerning factor of 0.1, which adds 2 pixels per character:
    // the 12 characters give regular + 24, within 0.01.
    EXPECT_NEAR (ui::makeFont (400, 20.0f, 2.0f).getStringWidthFloat (text), regular + 2.0f * text.length(), 0.01f);
}

TEST (Palette, CharactersTheFacesLackComeFromTheFallbackFace)
{
    // Code points paired with whether the regular face's character map is expected to contain
    // them.
    const std::pair<juce::juce_wchar, bool> characters[] = {
        { 'A', true },
        { 'z', true },
        { ' ', true },
        { 0xb7, true },
        { 0x2013, true },
        { 0x2014, true },
        { 0x2026, true },
        { 0x25cf, false },
        { 0x25a0, false },
        { 0xe000, false },
        { 0x1f3b5, false },
    };
    for (const auto& [c, present] : characters)
        EXPECT_EQ (ui::trueTypeHasCharacter (BinaryData::OutfitRegular_ttf, BinaryData::OutfitRegular_ttfSize, c), present)
            << std::hex << (int) c;
    // Only the first 200 bytes are passed, so the lookup has to reject a truncated font instead of
    // reading past the given size.
    EXPECT_FALSE (ui::trueTypeHasCharacter (BinaryData::OutfitRegular_ttf, 200, 'A')); // cut short
    // Bytes that are not a font at all also answer false.
    EXPECT_FALSE (ui::trueTypeHasCharacter ("not a font", 10, 'A'));

    // Outfit's own glyphs keep their widths and kerning exactly.
    const juce::Font raw (juce::Typeface::createSystemTypefaceFor (BinaryData::OutfitSemiBold_ttf, BinaryData::OutfitSemiBold_ttfSize));
    // Each width from makeFont must equal the width from a font made straight from the semibold
    // data, so the fallback arrangement leaves these glyphs unchanged.
    for (const auto* text : { "SETUP GUIDES", "AVATAR Tessivox", "To Wave" })
        EXPECT_FLOAT_EQ (ui::makeFont (600, 20.0f, 0.0f).getStringWidthFloat (text), raw.withHeight (20.0f).getStringWidthFloat (text)) << text;

    // A filled circle and square are drawn, not the face's empty box for missing characters.
    const auto glyph = [] (juce::juce_wchar c)
    {
        return render (30, 30, black, [c] (juce::Graphics& g)
                       {
            g.setColour (ui::textWhite);
            g.setFont (ui::makeFont (600, 24.0f, 0.0f));
            g.drawText (juce::String::charToString (c), 0, 0, 30, 30, juce::Justification::centred); });
    };
    // Reference rendering for a code point expected to have no glyph in either face; the next loop
    // compares against it.
    const auto missing = glyph (0xe000);
    for (const juce::juce_wchar c : { 0x25cf, 0x25a0 })
    {
        const auto image = glyph (c);
        saveForReview (image, "glyph_" + juce::String::toHexString ((int) c));
        // inked counts near-white pixels (brightness above 0.9) and different counts pixels unlike
        // the reference; each must exceed 20 of the 900.
        int inked = 0, different = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 30; ++x)
            {
                inked += image.getPixelAt (x, y).getBrightness() > 0.9f ? 1 : 0;
                different += image.getPixelAt (x, y) != missing.getPixelAt (x, y) ? 1 : 0;
            }
        EXPECT_GT (inked, 20) << std::hex << (int) c;
        EXPECT_GT (different, 20) << std::hex << (int) c;
    }
}

TEST (Palette, CardIsFilledAndOutlinedOnePixelInside)
{
    // Fill and highlight are passed in explicitly, so paintCard has to use the arguments rather
    // than fixed palette colours.
    const auto fill = ui::card;
    const auto highlight = ui::accent;
    for (const bool highlighted : { false, true })
    {
        SCOPED_TRACE (highlighted);
        const auto image = render (60, 40, black, [&] (juce::Graphics& g)
                                   { ui::paintCard (g, { 10.0f, 10.0f, 40.0f, 20.0f }, 6.0f, highlighted, fill, highlight); });
        saveForReview (image, highlighted ? "card_highlighted" : "card");

        // The outline is the highlight colour when highlighted and the palette outline otherwise.
        const auto line = highlighted ? highlight : ui::outline;
        // The card covers x 10 to 49 and y 10 to 29, so (30, 20) is well inside the fill.
        expectPixel (image, 30, 20, fill);
        // The outline runs along (0.5, 0.5, 39, 19) of the card: whole pixels 0 and 39, 0 and 19.
        expectPixel (image, 10, 20, line);
        expectPixel (image, 49, 20, line);
        expectPixel (image, 30, 10, line);
        expectPixel (image, 30, 29, line);
        // One pixel in from the left edge is already fill, which pins the stroke at one pixel
        // wide.
        expectPixel (image, 11, 20, fill);
        // Columns 9 and 50 lie just outside the card and must stay untouched.
        expectPixel (image, 9, 20, black);
        expectPixel (image, 50, 20, black);
        expectPixel (image, 10, 10, black, 40); // the rounded corner leaves the corner pixel almost empty
    }
}

TEST (Palette, ActivityDotIsASolidDotWhenOnAndAnOutlineRingWhenOff)
{
    // Paints one dot centred at (20, 20) in a 40 by 40 image.
    const auto dot = [] (juce::Colour colour, bool on)
    {
        return render (40, 40, black, [&] (juce::Graphics& g)
                       { ui::paintActivityDot (g, 20.0f, 20.0f, colour, on); });
    };

    const auto on = dot (ui::accent, true);
    // Pixels from x 17 to 22 on row 20 are filled and 15 and 24 are not, so the solid dot's radius
    // lies between about 3 and 5 pixels.
    expectPixel (on, 19, 19, ui::accent);
    expectPixel (on, 17, 20, ui::accent);
    expectPixel (on, 22, 20, ui::accent);
    expectPixel (on, 15, 20, black);
    expectPixel (on, 24, 20, black);

    // When off, the ring is drawn in the outline colour whatever colour is passed; tolerance 30
    // allows for antialiasing on the ring.
    const auto off = dot (ui::accent, false);
    saveForReview (off, "activity_dot_off");
    expectPixel (off, 19, 19, black);           // empty centre
    expectPixel (off, 20, 16, ui::outline, 30); // on the 7-pixel ring
    expectPixel (off, 16, 20, ui::outline, 30);
    expectPixel (off, 20, 13, black); // nothing beyond it

    // A different colour must give an identical off image; ASSERT_EQ stops at the first differing
    // pixel instead of reporting up to 1600 failures.
    const auto offOtherColour = dot (ui::recordRed, false);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ (off.getPixelAt (x, y), offOtherColour.getPixelAt (x, y));
}

TEST (Palette, StyleIsStoredAsAnIntegerPropertyAndDefaultsToZero)
{
    // A new button that has no style property reads as defaultStyle.
    juce::TextButton button;
    EXPECT_EQ (ui::getStyle (button), ui::defaultStyle);

    // defaultStyle comes last, so returning to the default must still leave an integer property
    // behind rather than removing it.
    for (const int style : { ui::primaryStyle, ui::ghostStyle, ui::dangerStyle, ui::defaultStyle })
    {
        ui::setStyle (button, style);
        EXPECT_EQ (ui::getStyle (button), style);
        EXPECT_TRUE (button.getProperties()["qelStyle"].isInt());
    }
}
