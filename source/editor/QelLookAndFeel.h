/*
 * Declares a JUCE LookAndFeel_V4 subclass that replaces how scrollbars, text and toggle buttons,
 * text fields, linear and rotary sliders and tooltips are drawn. It also replaces the fonts used
 * by buttons, labels, popup menus and slider popups. JUCE calls each override whenever a component
 * using this look-and-feel paints or lays out that element.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's one look-and-feel: four button styles, toggle pills, knobs and sliders in the
    palette's colours, a thumb-only scrollbar, rounded text fields and compact tooltips. The editor
    installs it on itself before creating any child, so every child and panel inherits it. */
class QelLookAndFeel : public juce::LookAndFeel_V4
{
public:
    QelLookAndFeel();

    /* JUCE passes in the thumb's start and size in pixels along the track, already worked out from
       the scrollbar's range, so this method only has to paint. */
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    juce::Font getPopupMenuFont() override;
    juce::Font getLabelFont (juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                           juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Font getSliderPopupFont (juce::Slider&) override;

    /* Returns the tooltip's rectangle in screen coordinates, and JUCE then calls drawTooltip with
       that rectangle's width and height. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

private:
    /* Deletes the copy operations and, in debug builds, counts live instances so that a leaked
       look-and-feel is reported at shutdown. */
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelLookAndFeel)
};
