/*
 * Checks QelLookAndFeel by drawing stock JUCE controls and the project's MuteButton and LevelBar
 * through it and testing chosen pixels, fonts and colour ids against the palette. Most tests
 * snapshot a component onto a known backdrop, then compare pixels with pixelIs, text ink with
 * textColourIs, or lines of text with countTextBands. Sheets of all cases are passed to
 * saveForReview so a person can look at them. Each component receives the fixture's look-and-feel
 * and drops it with setLookAndFeel(nullptr) before going away. The focus test needs a real window,
 * so it reruns this executable in a child process on the display of a DesktopSession.
 */
#include "editor/LevelBar.h"
#include "editor/MuteButton.h"
#include "editor/Palette.h"
#include "editor/QelLookAndFeel.h"
#include "support/ComponentSnapshot.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

using namespace qel::test;
namespace ui = qel::ui;

namespace
{
const juce::Colour transparent { 0x00000000 };

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 3)
{
    // The check returns an AssertionResult, so EXPECT_TRUE prints the coordinates and both colours
    // on failure. The default tolerance of 3 absorbs small rounding.
    const auto actual = image.getPixelAt (x, y);
    if (colourDistance (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << describe (actual) << ", expected "
                                         << describe (expected);
}

/** The inked pixel of drawn text that lies furthest from the fill must be a blend from the fill
    towards the expected text colour (anti-aliasing only mixes the two). */
::testing::AssertionResult textColourIs (const juce::Image& image, juce::Rectangle<int> area, juce::Colour fill,
                                         juce::Colour expected)
{
    // Starting from the fill means an area with no ink leaves furthest at distance zero, which
    // fails the check below.
    juce::Colour furthest = fill;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (colourDistance (image.getPixelAt (x, y), fill) > colourDistance (furthest, fill))
                furthest = image.getPixelAt (x, y);

    // A zero span means the expected text colour equals the fill, so text could never be told
    // apart. Ink less than half way from the fill to the expected colour counts as no text at all.
    // For example, with a span of 200 the furthest pixel must be at least 100 away.
    const int span = colourDistance (fill, expected);
    if (span == 0 || colourDistance (furthest, fill) < span / 2)
        return ::testing::AssertionFailure() << "no text in " << describe (expected) << " (furthest ink "
                                             << describe (furthest) << " on " << describe (fill) << ")";

    // Coverage is how far the ink got towards the expected colour. The pixel must lie within 4 of
    // the fill blended by that fraction, so ink heading towards some other colour fails even at
    // the same distance.
    const float coverage = (float) colourDistance (furthest, fill) / (float) span;
    if (colourDistance (furthest, blended (fill, expected, coverage)) > 4)
        return ::testing::AssertionFailure() << "text ink " << describe (furthest) << " is not " << describe (expected);
    return ::testing::AssertionSuccess();
}

juce::Point<int> pixelOnCircle (juce::Point<float> centre, float radius, float angle)
{
    // The angle is measured clockwise from straight up. x uses sin, and y uses minus cos because
    // screen y grows downward, so angle 0 is directly above the centre. floor picks the pixel that
    // contains the point.
    return { (int) std::floor (centre.x + radius * std::sin (angle)), (int) std::floor (centre.y - radius * std::cos (angle)) };
}

/** Rows of a rendering that hold ink other than the background, grouped into bands. */
int countTextBands (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background)
{
    // A row counts as inked when any pixel in it differs from the background by more than 40. A
    // band starts at each inked row that follows an uninked one, so text lines separated by a
    // blank row are counted apart, while lines that touch would count as one.
    int bands = 0;
    bool inBand = false;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        bool inked = false;
        for (int x = area.getX(); x < area.getRight() && ! inked; ++x)
            inked = colourDistance (image.getPixelAt (x, y), background) > 40;
        bands += (inked && ! inBand) ? 1 : 0;
        inBand = inked;
    }
    return bands;
}

struct LookAndFeel : ::testing::Test
{
    QelLookAndFeel lookAndFeel;
};
} // namespace

TEST_F (LookAndFeel, SetsItsColoursAndFonts)
{
    // Each colour id must resolve on the look-and-feel itself, with no component involved. A
    // failure prints the id in hex.
    const std::pair<int, juce::uint32> colours[] = {
        { juce::TooltipWindow::backgroundColourId, 0xff23224a },
        { juce::TooltipWindow::textColourId, 0xffffffff },
        { juce::TooltipWindow::outlineColourId, 0xff34335f },
        { juce::ScrollBar::thumbColourId, 0xff34335f },
        { juce::ScrollBar::trackColourId, 0x00000000 },
        { juce::TextEditor::backgroundColourId, 0xff0c0b25 },
        { juce::TextEditor::textColourId, 0xffffffff },
        { juce::TextEditor::outlineColourId, 0xff34335f },
        { juce::TextEditor::focusedOutlineColourId, 0xffe3fc02 },
        { juce::TextEditor::highlightColourId, 0x59e3fc02 },
        { juce::CaretComponent::caretColourId, 0xffe3fc02 },
        { juce::PopupMenu::backgroundColourId, 0xff23224a },
        { juce::PopupMenu::textColourId, 0xffffffff },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xffe3fc02 },
        { juce::PopupMenu::highlightedTextColourId, 0xff0c0b25 },
        { juce::Label::textColourId, 0xffc9cbd9 },
        { juce::Slider::textBoxTextColourId, 0xffe3fc02 },
        { juce::Slider::textBoxOutlineColourId, 0x00000000 },
        { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
    };
    for (const auto& [id, argb] : colours)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << std::hex << id;

    struct FontCase
    {
        juce::Font font;
        int weight;
        float height, kerning;
    };
    juce::TextButton tall;
    juce::Slider slider;
    // The button font is the same at heights 12 and 60, so it does not grow with the button. The
    // kerning factor is a share of the height: 0.8 / 11 at height 11 is a fixed 0.8 pixel.
    const FontCase fonts[] = {
        { lookAndFeel.getTextButtonFont (tall, 12), 600, 11.0f, 0.8f / 11.0f },
        { lookAndFeel.getTextButtonFont (tall, 60), 600, 11.0f, 0.8f / 11.0f },
        { lookAndFeel.getPopupMenuFont(), 400, 12.0f, 0.0f },
        { lookAndFeel.getSliderPopupFont (slider), 600, 12.0f, 0.8f / 12.0f },
    };
    for (const auto& f : fonts)
    {
        EXPECT_EQ (f.font.getTypefacePtr(), ui::getEmbeddedTypeface (f.weight));
        EXPECT_FLOAT_EQ (f.font.getHeight(), f.height);
        EXPECT_FLOAT_EQ (f.font.getExtraKerningFactor(), f.kerning);
    }

    juce::Label label;
    // The label font that comes back is the one the label holds (weight 700, height 17), not one
    // the look-and-feel chooses.
    label.setFont (ui::makeFont (700, 17.0f, 0.0f));
    EXPECT_EQ (lookAndFeel.getLabelFont (label).getTypefacePtr(), ui::getEmbeddedTypeface (700));
    EXPECT_FLOAT_EQ (lookAndFeel.getLabelFont (label).getHeight(), 17.0f);
}

TEST_F (LookAndFeel, TextButtonsDrawTheirStyleAndStateInCapitals)
{
    enum State
    {
        normal,
        over,
        down,
        toggledOn,
        toggledOver,
        disabled,
        ownFill,
        ownText
    };
    struct Case
    {
        int style;
        State state;
        juce::uint32 fill, outline, text;
    };
    // An outline of 0 is fully transparent, so no outline colour is laid over the edge pixel.
    const juce::uint32 none = 0;
    const Case cases[] = {
        { ui::defaultStyle, normal, 0xff1b1a3e, 0xff34335f, 0xffffffff },
        { ui::defaultStyle, over, 0xff2f2e4f, 0xff34335f, 0xffffffff },
        { ui::defaultStyle, down, 0xff2a2947, 0xff34335f, 0xffffffff },
        { ui::defaultStyle, toggledOn, 0xffe3fc02, none, 0xff0c0b25 },
        { ui::defaultStyle, disabled, 0x661b1a3e, 0xff34335f, 0x80ffffff },
        { ui::defaultStyle, ownFill, 0xff204060, 0xff34335f, 0xffffffff },
        { ui::defaultStyle, ownText, 0xff1b1a3e, 0xff34335f, 0xff40c0ff },
        { ui::primaryStyle, normal, 0xffe3fc02, none, 0xff0c0b25 },
        { ui::primaryStyle, over, 0xffe5fc19, none, 0xff0c0b25 },
        { ui::primaryStyle, down, 0xffd0e516, none, 0xff0c0b25 },
        { ui::primaryStyle, disabled, 0x66e3fc02, none, 0x800c0b25 },
        { ui::ghostStyle, normal, 0x00000000, none, 0xff8b8fa8 },
        { ui::ghostStyle, over, 0x0fffffff, none, 0xffffffff },
        { ui::ghostStyle, down, 0x0fe7e7e7, none, 0xffffffff },
        { ui::ghostStyle, toggledOn, 0xffe3fc02, none, 0xff0c0b25 },
        { ui::ghostStyle, toggledOver, 0xffe5fc19, none, 0xff0c0b25 },
        { ui::dangerStyle, normal, 0xff3a1f1f, 0x80e05252, 0xffe8a33d },
        { ui::dangerStyle, over, 0xff4b3333, 0x80e05252, 0xffe8a33d },
        { ui::dangerStyle, down, 0xff442e2e, 0x80e05252, 0xffe8a33d },
        { ui::dangerStyle, ownFill, 0xff204060, 0x80e05252, 0xffe8a33d },
        { ui::dangerStyle, toggledOn, 0xffe3fc02, none, 0xff0c0b25 },
    };

    const auto backdrop = ui::background;
    // There is one 130-pixel column per style value, and the value also indexes column[], so it
    // must be 0 to 3. Seven 36-pixel rows hold the default style's seven cases.
    juce::Image sheet (juce::Image::ARGB, 4 * 130, 7 * 36, true);
    int column[4] = {};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "style " << c.style << ", state " << c.state);
        juce::TextButton button ("Setup guides");
        button.setLookAndFeel (&lookAndFeel);
        button.setSize (120, 28);
        ui::setStyle (button, c.style);
        button.setToggleState (c.state == toggledOn || c.state == toggledOver, juce::dontSendNotification);
        button.setEnabled (c.state != disabled);
        // setState forces the hover and pressed looks without a mouse.
        if (c.state == over || c.state == toggledOver)
            button.setState (juce::Button::buttonOver);
        if (c.state == down)
            button.setState (juce::Button::buttonDown);
        if (c.state == ownFill)
            button.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff204060));
        if (c.state == ownText)
            button.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff40c0ff));

        const auto image = snapshot (button, backdrop);
        juce::Graphics (sheet).drawImageAt (image, c.style * 130, 36 * column[c.style]++);

        // Fills can be translucent, as in the disabled cases, so the expected colour is the fill
        // laid over the backdrop.
        const auto fill = blended (backdrop, juce::Colour (c.fill));
        // (3, 14) is inside the button at mid height, left of the text area and clear of the
        // rounded edge.
        EXPECT_TRUE (pixelIs (image, 3, 14, fill));
        // The edge pixel at x 0 is half covered by the fill, with the outline drawn on top.
        const auto edge = blended (blended (backdrop, juce::Colour (c.fill), 0.5f), juce::Colour (c.outline));
        EXPECT_TRUE (pixelIs (image, 0, 14, edge));
        // Ink is searched for between x 6 and 114. The text colour is laid over the fill because
        // disabled text is translucent.
        EXPECT_TRUE (textColourIs (image, { 6, 0, 108, 28 }, fill, blended (fill, juce::Colour (c.text))));

        // The caption is drawn in capitals whatever case the text is stored in.
        button.setButtonText ("SETUP GUIDES");
        // The capitals snapshot must match the first one pixel for pixel, whose caption was "Setup
        // guides".
        const auto capitals = snapshot (button, backdrop);
        for (int y = 0; y < 28; ++y)
            for (int x = 0; x < 120; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), capitals.getPixelAt (x, y)) << x << ", " << y;

        button.setLookAndFeel (nullptr);
    }
    saveForReview (sheet, "text_buttons");

    // Pressed without the mouse over it (a keyboard press): a transparent fill takes the press tint alone.
    juce::TextButton ghost ("Maps");
    ghost.setSize (120, 28);
    ui::setStyle (ghost, ui::ghostStyle);
    // drawButtonBackground is called directly with the mouse not over and the button down. In the
    // table, a ghost press with the mouse over expects a different tint.
    const auto pressed = render (120, 28, backdrop, [&] (juce::Graphics& g)
                                 { lookAndFeel.drawButtonBackground (g, ghost, {}, false, true); });
    EXPECT_TRUE (pixelIs (pressed, 3, 14, blended (backdrop, juce::Colour (0x1affffff))));
}

TEST_F (LookAndFeel, TogglePillsAreAmberWhenOnAndMuteSwitchesSayMuted)
{
    struct Case
    {
        bool on;
        juce::Button::ButtonState state;
        juce::uint32 fill, outline, text;
    };
    const Case cases[] = {
        { false, juce::Button::buttonNormal, 0x00000000, 0xff34335f, 0xff8b8fa8 },
        { false, juce::Button::buttonOver, 0x0fffffff, 0xff34335f, 0xff8b8fa8 },
        { false, juce::Button::buttonDown, 0x1affffff, 0xff34335f, 0xff8b8fa8 },
        { true, juce::Button::buttonNormal, 0xffe8a33d, 0xffe8a33d, 0xff0c0b25 },
        { true, juce::Button::buttonOver, 0xffeaab4e, 0xffe8a33d, 0xff0c0b25 },
        { true, juce::Button::buttonDown, 0xffd29437, 0xffe8a33d, 0xff0c0b25 },
    };

    const auto backdrop = ui::card;
    // Each drawing uses a 72 × 24 pill with the given toggle and mouse state, snapshotted on the
    // card colour, and the look-and-feel is released afterwards.
    const auto draw = [&] (juce::ToggleButton& button, bool on, juce::Button::ButtonState state)
    {
        button.setLookAndFeel (&lookAndFeel);
        button.setSize (72, 24);
        button.setToggleState (on, juce::dontSendNotification);
        button.setState (state);
        auto image = snapshot (button, backdrop);
        button.setLookAndFeel (nullptr);
        return image;
    };
    // Images are compared exactly, pixel for pixel, over a's size, so both must be the same size.
    const auto same = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };

    juce::Image sheet (juce::Image::ARGB, 2 * 80, 6 * 30, true);
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "on " << c.on << ", state " << c.state);
        ui::MuteButton mute;
        const auto image = draw (mute, c.on, c.state);
        juce::ToggleButton input ("Input 1");
        // Each sheet row has the MuteButton on the left and a plain ToggleButton captioned "Input
        // 1" at x 80.
        juce::Graphics (sheet).drawImageAt (image, 0, 30 * row);
        juce::Graphics (sheet).drawImageAt (draw (input, c.on, c.state), 80, 30 * row++);

        const auto fill = blended (backdrop, juce::Colour (c.fill));
        EXPECT_TRUE (pixelIs (image, 3, 12, fill));
        EXPECT_TRUE (pixelIs (image, 0, 12, blended (blended (backdrop, juce::Colour (c.fill), 0.5f), juce::Colour (c.outline))));
        // Every text colour in the table is opaque, so it is compared as it is rather than blended
        // over the fill.
        EXPECT_TRUE (textColourIs (image, { 1, 1, 70, 22 }, fill, juce::Colour (c.text)));

        juce::ToggleButton muted (c.on ? "MUTED" : "MUTE");
        // A plain toggle captioned "MUTED" when on and "MUTE" when off draws exactly like
        // MuteButton. The lower-case and upper-case captions also match, so captions are drawn in
        // capitals.
        EXPECT_TRUE (same (image, draw (muted, c.on, c.state)));
        juce::ToggleButton lowerCase ("input 1"), upperCase ("INPUT 1");
        EXPECT_TRUE (same (draw (lowerCase, c.on, c.state), draw (upperCase, c.on, c.state)));
    }
    saveForReview (sheet, "toggle_pills");

    // Toggle pills have no disabled look.
    ui::MuteButton enabled, disabled;
    disabled.setEnabled (false);
    // A disabled MuteButton draws the same as an enabled one.
    EXPECT_TRUE (same (draw (enabled, true, juce::Button::buttonNormal), draw (disabled, true, juce::Button::buttonNormal)));
}

TEST_F (LookAndFeel, RotaryKnobGrowsItsArcFromTheMiddleAndFollowsTheDisplayPosition)
{
    struct Case
    {
        double value;
        double displayPos; // < 0: no property
        bool enabled;
        juce::Colour arc, pointer;
    };
    const Case cases[] = {
        { 0.0, -1.0, true, ui::outline, ui::textWhite }, // no value arc: the track shows
        { 7.0, -1.0, true, ui::accent, ui::accent },
        { -7.0, -1.0, true, ui::accent, ui::accent },
        { 7.0, 0.25, true, ui::accent, ui::accent }, // gliding: drawn at 0.25, coloured by the value
        { 0.0, 0.75, true, ui::textDim, ui::textWhite },
        { 7.0, -1.0, false, ui::textDim, ui::textWhite },
    };

    const auto backdrop = ui::card;
    juce::Image sheet (juce::Image::ARGB, 6 * 85, 85, true);
    int column = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "value " << c.value << ", display " << c.displayPos << ", enabled " << c.enabled);
        juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob.setLookAndFeel (&lookAndFeel);
        knob.setRange (-24.0, 24.0, 1.0);
        knob.setSize (81, 81);
        knob.setValue (c.value, juce::dontSendNotification);
        knob.setEnabled (c.enabled);
        // When present, qelDisplayPos is a 0 to 1 proportion at which the knob is drawn, in place
        // of the value's own position.
        if (c.displayPos >= 0.0)
            knob.getProperties().set ("qelDisplayPos", c.displayPos);

        const auto image = snapshot (knob, backdrop);
        juce::Graphics (sheet).drawImageAt (image, 85 * column++, 0);
        knob.setLookAndFeel (nullptr);

        // Area (2, 2, 77, 77): radius 38.5 around (40.5, 40.5).
        const juce::Point<float> centre (40.5f, 40.5f);
        const float radius = 38.5f;
        const auto params = knob.getRotaryParameters();
        const auto start = params.startAngleRadians, end = params.endAngleRadians;
        const auto middle = start + (end - start) / 2.0f;
        // Without the property, the shown proportion comes from the value. For example, 7 in
        // −24..24 gives (7 + 24) / 48 ≈ 0.646, and −7 gives ≈ 0.354.
        const auto shown = c.displayPos >= 0.0 ? (float) c.displayPos : (float) knob.valueToProportionOfLength (c.value);
        const auto angle = start + shown * (end - start);

        const auto pointer = pixelOnCircle (centre, radius - 18.0f, angle);
        EXPECT_TRUE (pixelIs (image, pointer.x, pointer.y, c.pointer));
        // The arc grows from the middle of the sweep, so the point half way between the middle and
        // the pointer is on it. With value 0 and no display position there is no arc, so the
        // sample is taken 0.6 rad past the middle, where only the track shows.
        const auto arc = pixelOnCircle (centre, radius - 3.0f, c.value == 0.0 && c.displayPos < 0.0 ? middle + 0.6f : (angle + middle) / 2.0f);
        EXPECT_TRUE (pixelIs (image, arc.x, arc.y, c.arc));
        // Half way along the sweep, 0.2 rad before the end lies beyond every shown position in the
        // cases (the largest is 0.75), so only the outline track is there.
        const auto beyond = pixelOnCircle (centre, radius - 3.0f, end - 0.2f);
        EXPECT_TRUE (pixelIs (image, beyond.x, beyond.y, ui::outline));

        EXPECT_TRUE (pixelIs (image, 40, 1, ui::textDim));  // the centre tick reaches radius R + 2
        EXPECT_TRUE (pixelIs (image, 40, 60, ui::badge));   // body
        EXPECT_TRUE (pixelIs (image, 40, 67, ui::outline)); // the body's rim at radius R - 11
        EXPECT_TRUE (pixelIs (image, 40, 72, backdrop));    // nothing between rim and track at the bottom
    }
    saveForReview (sheet, "rotary_knobs");

    // A real value elsewhere than the shown position leaves its own place on the track plain.
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setLookAndFeel (&lookAndFeel);
    knob.setRange (-24.0, 24.0, 1.0);
    knob.setSize (81, 81);
    knob.setValue (20.0, juce::dontSendNotification);
    knob.getProperties().set ("qelDisplayPos", 0.6);
    const auto image = snapshot (knob, backdrop);
    knob.setLookAndFeel (nullptr);
    const auto params = knob.getRotaryParameters();
    // Value 20 sits at (20 + 24) / 48 = 44/48 of the sweep while the knob is drawn at 0.6. Radius
    // 35.5 is the arc radius (38.5 − 3), and there the value's own place must show only the track.
    const auto real = pixelOnCircle ({ 40.5f, 40.5f }, 35.5f, params.startAngleRadians + (44.0f / 48.0f) * (params.endAngleRadians - params.startAngleRadians));
    EXPECT_TRUE (pixelIs (image, real.x, real.y, ui::outline));
}

TEST_F (LookAndFeel, HorizontalSlidersDrawABarFromZeroOrFromTheLeftEdge)
{
    struct Case
    {
        double minimum, maximum, value;
        bool enabled;
        bool hasBar;
        juce::Colour bar;
    };
    // Ranges below zero draw the bar from 0, and ranges starting at 0 draw it from the left edge.
    // Disabled, the bipolar bar turns textDim while the 0..100 one keeps the accent.
    const Case cases[] = {
        { -50.0, 50.0, 20.0, true, true, ui::accent },
        { -50.0, 50.0, -20.0, true, true, ui::accent },
        { -50.0, 50.0, 20.0, false, true, ui::textDim },
        { -50.0, 50.0, 0.0, true, false, {} },
        { 0.0, 100.0, 30.0, true, true, ui::accent },
        { 0.0, 100.0, 30.0, false, true, ui::accent },
        { 0.0, 100.0, 0.0, true, false, {} },
    };

    const auto backdrop = ui::card;
    juce::Image sheet (juce::Image::ARGB, 225, 7 * 28, true);
    int row = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.minimum << ".." << c.maximum << " at " << c.value << ", enabled " << c.enabled);
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lookAndFeel);
        slider.setRange (c.minimum, c.maximum, 1.0);
        slider.setSize (225, 24);
        slider.setValue (c.value, juce::dontSendNotification);
        slider.setEnabled (c.enabled);
        const auto image = snapshot (slider, backdrop);
        juce::Graphics (sheet).drawImageAt (image, 0, 28 * row++);
        slider.setLookAndFeel (nullptr);

        const int cy = 12;
        // thumb is the value's x position. from is the x of value 0 when the range goes below
        // zero, otherwise the left edge.
        const auto thumb = slider.getPositionOfValue (c.value);
        const auto from = c.minimum < 0.0 ? slider.getPositionOfValue (0.0) : 0.0f;
        const int t = (int) std::floor (thumb);

        EXPECT_TRUE (pixelIs (image, t, cy, ui::background));                              // centre of the thumb
        EXPECT_TRUE (pixelIs (image, t + 5, cy, ui::textWhite));                           // its white ring
        // Twelve pixels past the thumb on the side away from the bar, one row above centre, only
        // the badge-coloured track may show.
        EXPECT_TRUE (pixelIs (image, c.value < 0.0 ? t - 12 : t + 12, cy - 1, ui::badge)); // no bar beyond the thumb
        if (c.hasBar)
        {
            // The bar is sampled half way between its start and the thumb.
            EXPECT_TRUE (pixelIs (image, (int) std::floor ((thumb + from) / 2.0f), cy, c.bar));
        }

        if (c.minimum < 0.0 && c.value != 0.0)
        {
            // A 1 x 16 zero mark, whole on the pixel column under the value 0.
            ASSERT_EQ (from - std::floor (from), 0.5f);
            EXPECT_TRUE (pixelIs (image, (int) from, cy - 7, ui::textDim));
            EXPECT_TRUE (pixelIs (image, (int) from - 1, cy - 7, backdrop));
        }
    }
    saveForReview (sheet, "linear_sliders");
}

TEST_F (LookAndFeel, ScrollbarShowsOnlyARoundedThumb)
{
    for (const bool vertical : { true, false })
    {
        juce::ScrollBar bar (vertical);
        bar.setLookAndFeel (&lookAndFeel);
        bar.setAutoHide (false);
        bar.setSize (vertical ? 12 : 100, vertical ? 100 : 12);
        bar.setRangeLimits (0.0, 100.0);
        // In a 0..100 range over 100 pixels, a range starting at 25 with size 50 puts the thumb
        // from 25 to 75 along the bar. Along 50 is inside it; 10 and 90 are not.
        bar.setCurrentRange (25.0, 50.0);
        const auto backdrop = ui::panel;
        const auto image = snapshot (bar, backdrop);
        saveForReview (image, vertical ? "scrollbar_vertical" : "scrollbar_horizontal");
        bar.setLookAndFeel (nullptr);

        const auto at = [&] (int along, int across)
        { return vertical ? juce::Point<int> (across, along) : juce::Point<int> (along, across); };
        const std::pair<juce::Point<int>, juce::Colour> pixels[] = {
            { at (50, 6), ui::outline },
            { at (50, 2), ui::outline },
            { at (50, 9), ui::outline },
            { at (50, 1), backdrop },
            { at (50, 10), backdrop },
            { at (10, 6), backdrop },
            { at (90, 6), backdrop },
        };
        for (const auto& [p, colour] : pixels)
            EXPECT_TRUE (pixelIs (image, p.x, p.y, colour)) << (vertical ? "vertical" : "horizontal");
    }
}

TEST_F (LookAndFeel, TextEditorsAreRoundedFieldsInTheirOwnColours)
{
    const auto backdrop = ui::card;
    for (const bool ownColours : { false, true })
    {
        juce::TextEditor editor;
        editor.setLookAndFeel (&lookAndFeel);
        editor.setSize (120, 24);
        if (ownColours)
        {
            editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff204060));
            editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff40c0ff));
        }
        const auto image = snapshot (editor, backdrop);
        saveForReview (image, ownColours ? "text_editor_own_colours" : "text_editor");
        editor.setLookAndFeel (nullptr);

        // A component's own colours must override the look-and-feel's defaults for both the fill
        // and the outline.
        const auto fill = ownColours ? juce::Colour (0xff204060) : ui::background;
        const auto line = ownColours ? juce::Colour (0xff40c0ff) : ui::outline;
        EXPECT_TRUE (pixelIs (image, 60, 12, fill));
        EXPECT_TRUE (pixelIs (image, 0, 12, line));
        EXPECT_TRUE (pixelIs (image, 119, 12, line));
        EXPECT_TRUE (pixelIs (image, 60, 0, line));
        // The rounded corner leaves (0, 0) mostly backdrop with some anti-aliased outline, hence
        // the wider tolerance of 40.
        EXPECT_TRUE (pixelIs (image, 0, 0, backdrop, 40)); // rounded corner
    }
}

namespace
{
// This variable being set marks the child run of the on-screen test.
constexpr const char* focusChildVariable = "QEL_FOCUS_ON_SCREEN_CHILD";

/** The part that needs a real window for the keyboard focus: runs in a child process whose
    DISPLAY is the test's own. */
void focusedTextEditorHasTheAccentOutline()
{
    QelLookAndFeel lookAndFeel;
    juce::Component window;
    juce::TextEditor editor;
    editor.setLookAndFeel (&lookAndFeel);
    editor.setBounds (20, 18, 120, 24);
    window.setSize (160, 60);
    window.addAndMakeVisible (editor);
    window.addToDesktop (0);
    window.setVisible (true);

    // The window manager gives the new window the focus a moment later.
    for (int i = 0; i < 200 && ! editor.hasKeyboardFocus (true); ++i)
    {
        window.toFront (true);
        editor.grabKeyboardFocus();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    ASSERT_TRUE (editor.hasKeyboardFocus (true));

    // The focused outline is checked on the top, bottom and right edges, with the inside still the
    // background fill.
    const auto image = snapshot (editor, ui::card);
    saveForReview (image, "text_editor_focused");
    EXPECT_TRUE (pixelIs (image, 60, 12, ui::background));
    EXPECT_TRUE (pixelIs (image, 60, 0, ui::accent));
    EXPECT_TRUE (pixelIs (image, 60, 23, ui::accent));
    EXPECT_TRUE (pixelIs (image, 119, 12, ui::accent));

    // The window leaves the desktop before the editor drops the look-and-feel and both are
    // destroyed.
    window.removeFromDesktop();
    editor.setLookAndFeel (nullptr);
}
} // namespace

TEST (LookAndFeelOnScreen, AFocusedTextEditorHasTheAccentOutline)
{
    // In the child, only the on-screen part runs, on the display the parent passed in.
    if (std::getenv (focusChildVariable) != nullptr)
    {
        focusedTextEditorHasTheAccentOutline();
        return;
    }

    DesktopSession desktop (testHome().getFullPathName().toStdString());
    ASSERT_TRUE (desktop.isReady());

    // The X libraries keep a few allocations of their own until exit; the window-less tests
    // check our code for leaks.
    const auto* asanOptions = std::getenv ("ASAN_OPTIONS");
    const auto log = testHome().getNonexistentChildFile ("focus-on-screen", ".log", false);
    // This same executable is rerun, filtered to this one test, with DISPLAY, the marker variable
    // and ASAN_OPTIONS with detect_leaks=0 appended. Its output goes to a log file that is printed
    // if it fails.
    const auto child = OwnedProcess::start (
        { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
          "--gtest_filter=LookAndFeelOnScreen.AFocusedTextEditorHasTheAccentOutline" },
        { { "DISPLAY", desktop.displayName() },
          { focusChildVariable, "1" },
          { "ASAN_OPTIONS", std::string (asanOptions != nullptr ? asanOptions : "") + ":detect_leaks=0" } },
        log.getFullPathName().toStdString());
    ASSERT_NE (child, nullptr);
    // The timeout only guards against a hung child: it normally ends in seconds.
    EXPECT_EQ (child->waitForExit (300000).value_or (-1), 0) << "the on-screen part failed:\n"
                                                             << log.loadFileAsString();
}

TEST_F (LookAndFeel, TooltipsSitBesideTheMouseAwayFromTheNearestEdgesAndWrap)
{
    const juce::Rectangle<int> parent (0, 0, 720, 584);
    const juce::String shortTip ("Record");
    struct Case
    {
        juce::Point<int> mouse;
        bool left, above;
    };
    // In a 720 × 584 parent the centre is (360, 292). A mouse in the right half puts the tip to
    // its left, and a mouse in the lower half puts it above.
    const Case cases[] = {
        { { 600, 500 }, true, true },
        { { 100, 100 }, false, false },
        { { 600, 100 }, true, false },
        { { 100, 500 }, false, true },
        { { 360, 292 }, false, false }, // exactly at the centre counts as upper left
    };
    for (const auto& c : cases)
    {
        const auto r = lookAndFeel.getTooltipBounds (shortTip, c.mouse, parent);
        EXPECT_EQ (r.getHeight(), 21); // one line of 11.5 pixels, plus 10
        EXPECT_GT (r.getWidth(), 18 + 20);
        // On the left, the tip ends 12 pixels before the mouse; on the right, it starts 24 pixels
        // after it. Above, it ends 6 pixels over the mouse; below, it starts 6 pixels under it.
        EXPECT_EQ (r.getX(), c.left ? c.mouse.x - r.getWidth() - 12 : c.mouse.x + 24) << c.mouse.toString();
        EXPECT_EQ (r.getY(), c.above ? c.mouse.y - r.getHeight() - 6 : c.mouse.y + 6) << c.mouse.toString();
    }

    const juce::String longTip ("CHOOSE WHICH HOST THE SETUP GUIDE SHOWS AND OPEN THE MATCHING PAGE IN YOUR BROWSER "
                                "TO ROUTE THE CONTROLLER TO THE PLUGIN TRACK");
    const auto wrapped = lookAndFeel.getTooltipBounds (longTip, { 100, 100 }, parent);
    // The long tip is wrapped, so it is at most 262 pixels wide and at least two lines tall (2 ×
    // 11 + 10 = 32). It also stays inside the parent.
    EXPECT_LE (wrapped.getWidth(), 244 + 18);
    EXPECT_GE (wrapped.getHeight(), 2 * 11 + 10);
    EXPECT_TRUE (parent.contains (wrapped));

    const juce::Rectangle<int> small (0, 0, 200, 60);
    // Even with the mouse near the corner of a 200 × 60 parent, the bounds are kept inside it.
    EXPECT_TRUE (small.contains (lookAndFeel.getTooltipBounds (longTip, { 190, 55 }, small)));

    // Painted at its own size, the wrapped tip shows every line; a much longer one is cut to 6 lines.
    const auto paintTip = [&] (const juce::String& text, juce::Rectangle<int> bounds)
    {
        return render (bounds.getWidth(), bounds.getHeight(), ui::card,
                       [&] (juce::Graphics& g)
                       { lookAndFeel.drawTooltip (g, text, bounds.getWidth(), bounds.getHeight()); });
    };
    const auto tip = paintTip (longTip, wrapped);
    saveForReview (tip, "tooltip_wrapped");
    // The tip is filled with the badge colour and edged with the outline colour.
    EXPECT_TRUE (pixelIs (tip, 3, wrapped.getHeight() / 2, ui::badge));
    EXPECT_TRUE (pixelIs (tip, 0, wrapped.getHeight() / 2, ui::outline));
    // The line count follows from the height: three lines give (int) (3 × 11.5) + 10 = 44, and (44
    // − 10) / 11 = 3. The area is inset 8 pixels across and 2 down so the outline is not counted.
    EXPECT_EQ (countTextBands (tip, { 8, 2, wrapped.getWidth() - 16, wrapped.getHeight() - 4 }, ui::badge),
               (wrapped.getHeight() - 10) / 11);

    const auto veryLong = longTip + " " + longTip + " " + longTip + " " + longTip;
    const auto tall = lookAndFeel.getTooltipBounds (veryLong, { 100, 100 }, parent);
    const auto tallTip = paintTip (veryLong, tall);
    saveForReview (tallTip, "tooltip_six_lines");
    // Six lines give (int) (6 × 11.5) + 10 = 79, however much more text there is.
    EXPECT_EQ (tall.getHeight(), (int) (6 * 11.5f) + 10);
    EXPECT_EQ (countTextBands (tallTip, { 8, 2, tall.getWidth() - 16, tall.getHeight() - 4 }, ui::badge), 6);
}

TEST_F (LookAndFeel, TheEditorsCaptionsFitTheirButtonsUnsqueezed)
{
    struct Case
    {
        const char* text;
        int width, height, style;
        bool on;
    };
    const Case cases[] = {
        { "Setup guides", 118, 26, ui::ghostStyle, false },
        { "\xe2\x97\x8f Rec", 96, 26, ui::defaultStyle, false },
        { "Setup", 72, 50, ui::defaultStyle, false },
        { "Audio & MIDI", 104, 50, ui::defaultStyle, false },
        { "Keys", 56, 26, ui::defaultStyle, true },
        { "Learn", 68, 26, ui::defaultStyle, false },
        { "Maps", 52, 26, ui::defaultStyle, false },
        { "Reset", 58, 26, ui::defaultStyle, false },
        { "Hear me", 90, 20, ui::defaultStyle, true },
        { "Update available", 134, 22, ui::defaultStyle, false },
    };

    // Everything at its size in the editor, for a person to look at (QEL_SNAPSHOT_DIR).
    juce::Component sheet;
    sheet.setLookAndFeel (&lookAndFeel);
    sheet.setSize (720, 400);
    juce::OwnedArray<juce::Component> children;
    const auto add = [&] (juce::Component* c, juce::Rectangle<int> bounds)
    {
        children.add (c);
        sheet.addAndMakeVisible (c);
        c->setBounds (bounds);
    };

    int x = 10, y = 10;
    for (const auto& c : cases)
    {
        const auto caption = juce::String::fromUTF8 (c.text);
        juce::TextButton measured;
        const auto font = lookAndFeel.getTextButtonFont (measured, c.height);
        // The caption is measured in capitals, as it is drawn, in the font for the button's
        // height. It must fit the width minus 12, matching the 6-pixel margins of the text area in
        // the text-button test.
        EXPECT_LE (font.getStringWidthFloat (caption.toUpperCase()), (float) (c.width - 12)) << caption;

        auto* button = new juce::TextButton (caption);
        ui::setStyle (*button, c.style);
        button->setToggleState (c.on, juce::dontSendNotification);
        // This button is given the amber fill and background-coloured text.
        if (caption == "Update available")
        {
            button->setColour (juce::TextButton::buttonColourId, ui::amber);
            button->setColour (juce::TextButton::textColourOffId, ui::background);
        }
        // Buttons are laid out left to right and wrap to a new row 60 pixels lower before passing
        // x 710.
        if (x + c.width > 710)
        {
            x = 10;
            y += 60;
        }
        add (button, { x, y, c.width, c.height });
        x += c.width + 8;
    }

    // Two of each control are added: the first at rest (off or 0), the second showing a value.
    for (int i = 0; i < 2; ++i)
    {
        auto* mute = new ui::MuteButton();
        mute->setToggleState (i == 1, juce::dontSendNotification);
        add (mute, { 10 + 80 * i, 170, 72, 24 });

        auto* knob = new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        knob->setRange (-24.0, 24.0, 1.0);
        knob->setValue (i == 0 ? 0.0 : 7.0, juce::dontSendNotification);
        add (knob, { 180 + 100 * i, 140, 92, 92 });

        auto* cents = new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        cents->setRange (-50.0, 50.0, 1.0);
        cents->setValue (i == 0 ? 0.0 : -12.0, juce::dontSendNotification);
        add (cents, { 390, 160 + 40 * i, 145, 26 });

        auto* gain = new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
        gain->setRange (-24.0, 24.0, 0.1);
        gain->setValue (i == 0 ? 0.0 : -6.0, juce::dontSendNotification);
        add (gain, { 560 + 60 * i, 160, 48, 40 });

        auto* bar = new qel::ui::LevelBar (ui::accent, ui::textWhite);
        bar->setLevel (i == 0 ? 0.5f : 0.05f);
        add (bar, { 680 + 14 * i, 150, 6, 60 });
    }

    auto* mix = new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    mix->setRange (0.0, 100.0, 1.0);
    mix->setValue (50.0, juce::dontSendNotification);
    add (mix, { 94, 250, 532, 30 });

    const juce::String keysTip ("Play notes from your computer keyboard: A W S E D F T G Y H U J K = C to C, Z / X = octave. "
                                "Use with Learn to map chords to keys.");
    // The tooltip is drawn straight onto the snapshot at (10, 300) at its computed size, with no
    // tooltip window.
    const auto tipBounds = lookAndFeel.getTooltipBounds (keysTip, { 400, 100 }, sheet.getLocalBounds());
    auto image = snapshot (sheet, ui::background);
    {
        juce::Graphics g (image);
        g.setOrigin ({ 10, 300 });
        lookAndFeel.drawTooltip (g, keysTip, tipBounds.getWidth(), tipBounds.getHeight());
    }
    saveForReview (image, "editor_controls");

    // The sheet lets go of its children and the look-and-feel here. The OwnedArray deletes the
    // children when it goes out of scope.
    sheet.removeAllChildren();
    sheet.setLookAndFeel (nullptr);
}
