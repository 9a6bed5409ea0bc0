#pragma once

#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include <memory>
#include <vector>

namespace qel::test
{

/** The two builds of the editor, told apart by the plug-in client's wrapper type. */
enum class Flavour
{
    standalone,
    plugin
};

/** A processor of the given build flavour whose update check asks a local port that refuses
    connections, so no test depends on the network. */
std::unique_ptr<QelHarmonizerPluginAudioProcessor> makeProcessor (Flavour);

/** A processor and its editor, built the way a host or the standalone window builds them. The
    editor's own 33 ms timer is stopped: tests tick it themselves, so pumping the message loop
    for a posted call never runs a tick (the first of which would open the first-run panel). */
struct EditorFixture
{
    explicit EditorFixture (Flavour flavour = Flavour::standalone);
    ~EditorFixture();

    std::unique_ptr<QelHarmonizerPluginAudioProcessor> processor;
    std::unique_ptr<QelHarmonizerPluginAudioProcessorEditor> editor;
};

/** The component as the player sees it, rendered off screen at scale 1. */
juce::Image snapshot (juce::Component&);

/** The first direct or nested child that is a button with exactly this text; null when there is none. */
juce::Button* findButton (juce::Component& parent, const juce::String& text);

} // namespace qel::test

namespace qel::test
{

/** One glyph drawn by a paint call, in the painted component's own coordinates. */
struct DrawnGlyph
{
    int glyph;
    juce::Font font;
    juce::Colour colour;
    juce::Point<float> origin;
};

/** Runs the component's own paint (not its children's) onto an image of its size and records every
    glyph drawn, with its font, colour and origin. */
std::vector<DrawnGlyph> recordGlyphs (juce::Component&);

/** The glyphs drawn with their origin inside the area, in drawing order. */
std::vector<DrawnGlyph> glyphsIn (const std::vector<DrawnGlyph>&, juce::Rectangle<float> area);

/** The glyph numbers of the glyphs, in order. */
std::vector<int> glyphNumbers (const std::vector<DrawnGlyph>&);

/** The glyph numbers that drawFittedText lays out for the text in the area on at most maxLines lines
    (whitespace left out), for comparison with glyphNumbers of what was drawn. */
std::vector<int> fittedGlyphs (const juce::Font&, const juce::String&, juce::Rectangle<int> area,
                               juce::Justification, int maxLines);

/** True when the font is the embedded face of that weight at that height and tracking. */
bool isFont (const juce::Font&, int weight, float height, float tracking);

} // namespace qel::test
