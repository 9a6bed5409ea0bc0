#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The editor's shared visual vocabulary: the palette, the embedded fonts, the card and
    status-light painters, and the button styles that the look-and-feel reads. */
namespace qel::ui
{

inline const juce::Colour background { 0xff0c0b25 };
inline const juce::Colour panel { 0xff13122e };
inline const juce::Colour card { 0xff1b1a3e };
inline const juce::Colour badge { 0xff23224a };
inline const juce::Colour outline { 0xff34335f };
inline const juce::Colour outlineBright = outline.brighter (0.25f); // 0xff5c5b7f
inline const juce::Colour textLight { 0xffc9cbd9 };
inline const juce::Colour textWhite { 0xffffffff };
inline const juce::Colour textDim { 0xff8b8fa8 };
inline const juce::Colour accent { 0xffe3fc02 };
inline const juce::Colour amber { 0xffe8a33d };
inline const juce::Colour recordRed { 0xffe05252 };
inline const juce::Colour dangerFill { 0xff3a1f1f };

/** The looks a text button can take; stored as an integer in the "qelStyle" property. */
enum ButtonStyle
{
    defaultStyle = 0,
    primaryStyle = 1,
    ghostStyle = 2,
    dangerStyle = 3
};

/** Component property names that carry drawing hints. */
inline constexpr const char* styleProperty = "qelStyle";
inline constexpr const char* displayPosProperty = "qelDisplayPos";

/** The embedded Outfit face for 500, 600, 700 or 800; the Regular face for any other weight.
    All five faces are created together on the first call and shared from then on. */
juce::Typeface::Ptr getEmbeddedTypeface (int weight);

/** The only way the editor makes a font: an embedded face at a pixel height, with extra space of
    `tracking` pixels between characters (0 for none, negative for tighter). */
juce::Font makeFont (int weight, float height, float tracking);

/** A rounded filled card with a one-pixel outline: the highlight colour when highlighted,
    else `outline`. */
void paintCard (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize, bool highlighted,
                juce::Colour fillColour, juce::Colour highlightColour);

/** A status light: a solid 8-pixel dot in the colour when on, an empty 7-pixel `outline` ring when off. */
void paintActivityDot (juce::Graphics& g, float centreX, float centreY, juce::Colour colour, bool on);

/** Stores a ButtonStyle in the component's "qelStyle" property. */
void setStyle (juce::Component& component, int style);

/** The component's "qelStyle" value; 0 (`defaultStyle`) when it has none. */
int getStyle (const juce::Component& component);

} // namespace qel::ui
