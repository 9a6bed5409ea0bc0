/*
 * Draws the editor's widgets in the plugin's palette. Button background and text follow the same
 * order: the base comes from getStyle, an explicitly set button colour overrides it, the toggle
 * state overrides that, and hover, press and disabled adjust the result last. The rotary slider
 * draws from a glide position that the editor stores as a slider property, when that property is
 * set. getTooltipBounds and drawTooltip each call layoutTooltip on the same text, so the box and
 * the drawn text come from identical layouts.
 */
#include "editor/QelLookAndFeel.h"

#include "editor/MuteButton.h"
#include "editor/Palette.h"

#include <cmath>

using namespace qel::ui;

namespace
{
// White at low alpha: the hover and press tints of transparent fills.
const juce::Colour hoverTint { 0x0fffffff };
const juce::Colour pressTint { 0x1affffff };
const juce::Colour transparent { 0x00000000 };

juce::Rectangle<float> insetShape (float width, float height)
{
    // The half-pixel inset puts a 1-pixel outline on pixel centres; jmax keeps sizes under 1 pixel
    // from going negative.
    return { 0.5f, 0.5f, juce::jmax (0.0f, width - 1.0f), juce::jmax (0.0f, height - 1.0f) };
}

juce::Point<float> onCircle (juce::Point<float> centre, float radius, float angle)
{
    // Angle 0 points straight up and angles grow clockwise. Example: an angle of pi/2 gives the
    // point at radius to the right of centre.
    return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
}

void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, juce::Colour colour)
{
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, from, to, true);
    g.setColour (colour);
    // Arcs are stroked 3 pixels wide with rounded ends.
    g.strokePath (arc, juce::PathStrokeType (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

constexpr float maxTooltipWidth = 244.0f;
constexpr int maxTooltipLines = 6;

juce::TextLayout layoutTooltipText (const juce::String& text)
{
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.append (text, makeFont (400, 11.5f, 0.0f), textWhite);

    juce::TextLayout layout;
    layout.createLayout (attributed, maxTooltipWidth);
    return layout;
}

/** The tip as it is shown: wrapped at 244 pixels, and cut after six lines with an ellipsis in
    place of the sixth line's last word. The box is sized and the text drawn from this one layout,
    so the lines fill the box exactly as measured. */
juce::TextLayout layoutTooltip (const juce::String& text)
{
    auto layout = layoutTooltipText (text);
    // Text of six lines or fewer is shown as laid out.
    if (layout.getNumLines() <= maxTooltipLines)
        return layout;

    // Keeps the text up to the end of the sixth line, minus trailing space.
    const auto shown = text.substring (0, layout.getLine (maxTooltipLines - 1).stringRange.getEnd()).trimEnd();
    const auto lastSpace = shown.lastIndexOfChar (' ');
    // Replaces the last word with an ellipsis; when there is no space after the first character,
    // the ellipsis goes after the whole kept text.
    auto cut = layoutTooltipText ((lastSpace > 0 ? shown.substring (0, lastSpace) : shown) + juce::String::fromUTF8 ("\xe2\x80\xa6"));
    // If the ellipsis pushes the text onto a seventh line, the six lines are shown without it.
    return cut.getNumLines() <= maxTooltipLines ? cut : layoutTooltipText (shown);
}
} // namespace

QelLookAndFeel::QelLookAndFeel()
{
    setColour (juce::TooltipWindow::backgroundColourId, badge);
    setColour (juce::TooltipWindow::textColourId, textWhite);
    setColour (juce::TooltipWindow::outlineColourId, outline);
    setColour (juce::ScrollBar::thumbColourId, outline);
    setColour (juce::ScrollBar::trackColourId, transparent);
    setColour (juce::TextEditor::backgroundColourId, background);
    setColour (juce::TextEditor::textColourId, textWhite);
    setColour (juce::TextEditor::outlineColourId, outline);
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    // The highlight is the accent colour at alpha 0x59 out of 255.
    setColour (juce::TextEditor::highlightColourId, accent.withAlpha ((juce::uint8) 0x59));
    setColour (juce::CaretComponent::caretColourId, accent);
    setColour (juce::PopupMenu::backgroundColourId, badge);
    setColour (juce::PopupMenu::textColourId, textWhite);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, accent);
    setColour (juce::PopupMenu::highlightedTextColourId, background);
    setColour (juce::Label::textColourId, textLight);
    setColour (juce::Slider::textBoxTextColourId, accent);
    setColour (juce::Slider::textBoxOutlineColourId, transparent);
    setColour (juce::Slider::textBoxBackgroundColourId, transparent);
}

void QelLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                    bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    // Draws only the thumb, inset 2 pixels across the bar; no track is painted.
    const auto thumb = isScrollbarVertical
                           ? juce::Rectangle<int> (x + 2, thumbStartPosition, width - 4, thumbSize)
                           : juce::Rectangle<int> (thumbStartPosition, y + 2, thumbSize, height - 4);
    g.setColour (outline);
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

void QelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    auto fill = card;
    auto line = outline;

    switch (getStyle (button))
    {
        case primaryStyle:
            fill = accent;
            line = transparent;
            break;
        case ghostStyle:
            fill = transparent;
            line = transparent;
            break;
        case dangerStyle:
            fill = dangerFill;
            line = recordRed.withAlpha ((juce::uint8) 0x80);
            break;
        default:
            break;
    }

    // A colour set on the button, such as the record button's red, beats the style fill.
    if (button.isColourSpecified (juce::TextButton::buttonColourId))
        fill = button.findColour (juce::TextButton::buttonColourId);

    // A toggled-on button is always filled with the accent colour and has no outline.
    if (button.getToggleState())
    {
        fill = accent;
        line = transparent;
    }

    if (shouldDrawButtonAsHighlighted)
        fill = fill.getAlpha() == 0 ? hoverTint : fill.brighter (0.1f);

    if (shouldDrawButtonAsDown)
        fill = fill.getAlpha() == 0 ? pressTint : fill.darker (0.1f);

    if (! button.isEnabled())
        fill = fill.withAlpha ((juce::uint8) 0x66);

    const auto shape = insetShape ((float) button.getWidth(), (float) button.getHeight());
    g.setColour (fill);
    g.fillRoundedRectangle (shape, 6.0f);

    // Skips drawing a fully transparent outline.
    if (line.getAlpha() != 0)
    {
        g.setColour (line);
        g.drawRoundedRectangle (shape, 6.0f, 1.0f);
    }
}

juce::Font QelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeFont (600, 11.0f, 0.8f);
}

void QelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    auto colour = textWhite;

    switch (getStyle (button))
    {
        case primaryStyle:
            colour = background;
            break;
        case ghostStyle:
            colour = shouldDrawButtonAsHighlighted ? textWhite : textDim;
            break;
        case dangerStyle:
            colour = amber;
            break;
        default:
            break;
    }

    if (button.isColourSpecified (juce::TextButton::textColourOffId))
        colour = button.findColour (juce::TextButton::textColourOffId);

    if (button.getToggleState())
        colour = background;

    if (! button.isEnabled())
        colour = colour.withAlpha ((juce::uint8) 0x80);

    g.setColour (colour);
    g.setFont (getTextButtonFont (button, button.getHeight()));
    // Upper-case text on one line, with 6 pixels of padding on each side.
    g.drawFittedText (button.getButtonText().toUpperCase(),
                      { 6, 0, juce::jmax (0, button.getWidth() - 12), juce::jmax (0, button.getHeight()) },
                      juce::Justification::centred, 1);
}

void QelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                       bool shouldDrawButtonAsDown)
{
    const bool on = button.getToggleState();
    auto fill = on ? amber : transparent;

    if (shouldDrawButtonAsDown)
        fill = on ? amber.darker (0.1f) : pressTint;
    else if (shouldDrawButtonAsHighlighted)
        fill = on ? amber.brighter (0.1f) : hoverTint;

    const auto shape = insetShape ((float) button.getWidth(), (float) button.getHeight());
    g.setColour (fill);
    g.fillRoundedRectangle (shape, 6.0f);
    g.setColour (on ? amber : outline);
    g.drawRoundedRectangle (shape, 6.0f, 1.0f);

    // A MuteButton that is on reads "MUTED"; every other toggle shows its own text in upper case.
    const bool isMute = dynamic_cast<MuteButton*> (&button) != nullptr;
    g.setColour (on ? background : textDim);
    g.setFont (makeFont (600, 10.0f, 0.8f));
    g.drawFittedText (on && isMute ? juce::String ("MUTED") : button.getButtonText().toUpperCase(),
                      button.getLocalBounds(), juce::Justification::centred, 1);
}

void QelLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
}

void QelLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (editor.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId
                                                                   : juce::TextEditor::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 6.0f, 1.0f);
}

juce::Font QelLookAndFeel::getPopupMenuFont()
{
    return makeFont (400, 12.0f, 0.0f);
}

juce::Font QelLookAndFeel::getLabelFont (juce::Label& label)
{
    // Labels keep the font they were given instead of a shared default.
    return label.getFont();
}

void QelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                       float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle style,
                                       juce::Slider& slider)
{
    // Only horizontal linear sliders are drawn here; other styles use the base class.
    if (style != juce::Slider::LinearHorizontal)
    {
        LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        return;
    }

    const auto left = (float) x;
    const auto cy = (float) y + (float) height / 2.0f;
    const juce::Rectangle<float> track (left, cy - 3.0f, (float) width, 6.0f);
    g.setColour (badge);
    g.fillRoundedRectangle (track, 3.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (track, 3.0f, 1.0f);

    const auto minimum = slider.getMinimum();
    const auto maximum = slider.getMaximum();

    // A range symmetric about zero, such as cents from -50 to +50, gets a zero tick and a fill
    // from zero to the thumb; any other range fills from the left edge.
    if (minimum < 0.0 && maximum > 0.0 && std::abs (minimum + maximum) < 0.001)
    {
        const auto zero = slider.getPositionOfValue (0.0);
        g.setColour (textDim);
        g.fillRect (zero - 0.5f, cy - 8.0f, 1.0f, 16.0f);

        // No fill is drawn while the thumb is within half a pixel of zero.
        if (std::abs (sliderPos - zero) > 0.5f)
        {
            // The fill uses the accent colour only for an enabled slider whose value is more than
            // 0.5 away from 0.
            const bool active = std::abs (slider.getValue()) > 0.5 && slider.isEnabled();
            g.setColour (active ? accent : textDim);
            g.fillRoundedRectangle (juce::jmin (sliderPos, zero), cy - 3.0f, std::abs (sliderPos - zero), 6.0f, 3.0f);
        }
    }
    else
    {
        g.setColour (accent);
        g.fillRoundedRectangle (juce::jmin (left, sliderPos), cy - 3.0f, juce::jmax (0.0f, sliderPos - left), 6.0f, 3.0f);
    }

    g.setColour (textWhite);
    // A 16-pixel white thumb with a 6-pixel dot in the background colour.
    g.fillEllipse (sliderPos - 8.0f, cy - 8.0f, 16.0f, 16.0f);
    g.setColour (background);
    g.fillEllipse (sliderPos - 3.0f, cy - 3.0f, 6.0f, 6.0f);
}

void QelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional,
                                       float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat().reduced (2.0f);
    const auto radius = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f;
    const auto centre = area.getCentre();

    // While an interval glides, the knob shows the eased position rather than the target.
    const auto* displayPos = slider.getProperties().getVarPointer (displayPosProperty);
    // Uses the glide position while the property exists, and the slider's own proportion
    // otherwise.
    const auto position = displayPos != nullptr ? (float) static_cast<double> (*displayPos) : sliderPosProportional;
    const auto angle = rotaryStartAngle + position * (rotaryEndAngle - rotaryStartAngle);
    // The middle angle is position 0.5, which is 0 on a range symmetric about zero; the value arc
    // runs from there to the current angle.
    const auto middle = rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) / 2.0f;
    const bool active = std::abs (slider.getValue()) > 0.5 && slider.isEnabled();

    // The body circle sits 11 pixels inside the outer radius, leaving room for the arc and the
    // middle tick.
    const auto bodyRadius = radius - 11.0f;
    g.setColour (badge);
    g.fillEllipse (juce::Rectangle<float> (bodyRadius * 2.0f, bodyRadius * 2.0f).withCentre (centre));
    g.setColour (outline);
    g.drawEllipse (juce::Rectangle<float> (bodyRadius * 2.0f - 1.0f, bodyRadius * 2.0f - 1.0f).withCentre (centre), 1.0f);

    strokeArc (g, centre, radius - 3.0f, rotaryStartAngle, rotaryEndAngle, outline);

    g.setColour (textDim);
    g.drawLine ({ onCircle (centre, radius - 9.0f, middle), onCircle (centre, radius + 2.0f, middle) }, 1.5f);

    // The value arc is skipped when the pointer is at the middle.
    if (std::abs (angle - middle) > 0.001f)
        strokeArc (g, centre, radius - 3.0f, juce::jmin (angle, middle), juce::jmax (angle, middle), active ? accent : textDim);

    g.setColour (active ? accent : textWhite);
    // The pointer dot sits 18 pixels in from the outer radius.
    g.fillEllipse (juce::Rectangle<float> (6.0f, 6.0f).withCentre (onCircle (centre, radius - 18.0f, angle)));
}

juce::Font QelLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return makeFont (600, 12.0f, 0.8f);
}

juce::Rectangle<int> QelLookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                       juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText);
    // drawTooltip insets the text 8 pixels across and 4 pixels down, so the box is 2 pixels wider
    // and taller than the text.
    const auto w = (int) layout.getWidth() + 18;
    const auto h = (int) layout.getHeight() + 10;
    // The tip opens on the side of the cursor nearer the parent's centre; for example, a cursor in
    // the right half puts it to the left.
    const auto tipX = screenPos.x > parentArea.getCentreX() ? screenPos.x - w - 12 : screenPos.x + 24;
    const auto tipY = screenPos.y > parentArea.getCentreY() ? screenPos.y - h - 6 : screenPos.y + 6;

    // Finally moves the box so it lies inside the parent area.
    return juce::Rectangle<int> (tipX, tipY, w, h).constrainedWithin (parentArea);
}

void QelLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto shape = insetShape ((float) width, (float) height);
    g.setColour (badge);
    g.fillRoundedRectangle (shape, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (shape, 6.0f, 1.0f);

    layoutTooltip (text).draw (g, juce::Rectangle<int> (8, 4, juce::jmax (0, width - 16), juce::jmax (0, height - 8)).toFloat());
}
