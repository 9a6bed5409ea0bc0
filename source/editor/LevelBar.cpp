/*
 * Turns a stream of linear peak gains into a meter height that falls smoothly and a peak line that
 * holds before it falls, then paints both as a rounded vertical bar. setLevel updates level, peak
 * and holdCounter, and paint only reads them. A true result from setLevel is the owner's cue to
 * repaint.
 */
#include "editor/LevelBar.h"

#include "editor/Palette.h"

#include <cmath>

namespace qel::ui
{

LevelBar::LevelBar (juce::Colour fill, juce::Colour peakLine)
    : fillColour (fill)
    , peakColour (peakLine)
{
    setInterceptsMouseClicks (false, false);
}

LevelBar::~LevelBar() = default;

bool LevelBar::setLevel (float gain)
{
    const auto previousLevel = level;
    const auto previousPeak = peak;

    // Maps gain onto a 48 dB scale. Gain 1.0 (0 dB) gives 1, and gain 0.1 (-20 dB) gives 28/48 ≈
    // 0.583. Anything at or below about 0.004 (-48 dB) clamps to 0, and zero or negative gain
    // skips the log.
    const auto target = gain > 0.0f ? juce::jlimit (0.0f, 1.0f, (20.0f * std::log10 (gain) + 48.0f) / 48.0f) : 0.0f;
    // The level rises at once but falls by 12% per call, so 0.5 followed by silence shows 0.44,
    // then about 0.387.
    level = target > previousLevel ? target : previousLevel * 0.88f;

    if (level < 0.002f)
        level = 0.0f;

    if (level >= previousPeak)
    {
        peak = level;
        // The peak then stays put for the next 20 calls that come in below it.
        holdCounter = 20;
    }
    else if (holdCounter > 0)
    {
        --holdCounter;
    }
    else
    {
        // Once the hold runs out, the peak falls 0.012 per call but never below the current level.
        peak = juce::jmax (previousPeak - 0.012f, level);
    }

    return std::abs (level - previousLevel) > 0.002f || std::abs (peak - previousPeak) > 0.002f;
}

void LevelBar::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto corner = w / 2.0f;

    g.setColour (background);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, corner);
    g.setColour (outline);
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), corner, 1.0f);

    if (level > 0.0f)
    {
        // The fill is at least as tall as the bar is wide, so both rounded ends stay whole.
        const auto f = juce::jmax (h * level, w);
        g.setColour (fillColour);
        g.fillRoundedRectangle (0.0f, h - f, w, f, corner);
    }

    if (peak > 0.0f)
    {
        g.setColour (peakColour);
        g.fillRect (0.0f, h - juce::jmax (h * peak, 2.0f), w, 2.0f);
    }
}

} // namespace qel::ui
