#include "editor/QelLookAndFeel.h"

#include "editor/Palette.h"

QelLookAndFeel::QelLookAndFeel() = default;

void QelLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                    bool vertical, int thumbStart, int thumbSize, bool over, bool down)
{
    LookAndFeel_V4::drawScrollbar (g, bar, x, y, width, height, vertical, thumbStart, thumbSize, over, down);
}

void QelLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool over, bool down)
{
    LookAndFeel_V4::drawButtonBackground (g, b, c, over, down);
}

juce::Font QelLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return qel::ui::makeFont (600, 11.0f, 0.8f);
}

void QelLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down)
{
    LookAndFeel_V4::drawButtonText (g, b, over, down);
}

void QelLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool over, bool down)
{
    LookAndFeel_V4::drawToggleButton (g, b, over, down);
}

void QelLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int w, int h, juce::TextEditor& e)
{
    LookAndFeel_V4::fillTextEditorBackground (g, w, h, e);
}

void QelLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int w, int h, juce::TextEditor& e)
{
    LookAndFeel_V4::drawTextEditorOutline (g, w, h, e);
}

juce::Font QelLookAndFeel::getPopupMenuFont()
{
    return qel::ui::makeFont (400, 12.0f, 0.0f);
}

juce::Font QelLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

void QelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float minPos,
                                       float maxPos, const juce::Slider::SliderStyle style, juce::Slider& s)
{
    LookAndFeel_V4::drawLinearSlider (g, x, y, w, h, pos, minPos, maxPos, style, s);
}

void QelLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float pos, float start, float end,
                                       juce::Slider& s)
{
    LookAndFeel_V4::drawRotarySlider (g, x, y, w, h, pos, start, end, s);
}

juce::Font QelLookAndFeel::getSliderPopupFont (juce::Slider&)
{
    return qel::ui::makeFont (600, 12.0f, 0.8f);
}

juce::Rectangle<int> QelLookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> pos, juce::Rectangle<int> area)
{
    return LookAndFeel_V4::getTooltipBounds (text, pos, area);
}

void QelLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int w, int h)
{
    LookAndFeel_V4::drawTooltip (g, text, w, h);
}
