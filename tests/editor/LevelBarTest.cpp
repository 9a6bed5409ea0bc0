/*
 * Tests LevelBar, a meter that maps a gain onto a 48 dB scale, falls by a fixed factor per update,
 * holds its peak and then lets it fall, reports whether an update changed what it shows, and
 * paints a track, a fill and a peak line. setLevel is the only input, one call per update;
 * getLevel, getPeak, the returned flag and the painted image are what is checked. Each test builds
 * a fresh bar with the same fill and peak colours. gainFor turns a bar position back into a gain,
 * so cases can be written as positions.
 */
#include "editor/LevelBar.h"
#include "editor/Palette.h"
#include "support/ComponentSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace qel::test;
using qel::ui::LevelBar;

namespace
{
/** The gain whose position on the bar's 48 dB scale is t. */
float gainFor (float t)
{
    // Position t maps to 48t − 48 dB, and the gain is 10^(dB/20). For example, t = 0.75 gives −12
    // dB, a gain of about 0.251; t = 1 gives 1; t = 0 gives about 0.00398, the bottom of the
    // scale.
    return std::pow (10.0f, (48.0f * t - 48.0f) / 20.0f);
}

const juce::Colour fillColour = qel::ui::accent;
const juce::Colour peakColour = qel::ui::textWhite;
} // namespace

TEST (LevelBar, MapsGainToA48DecibelScale)
{
    // Gain 0.5 is about −6.02 dB, so its position is (48 − 6.02) / 48 ≈ 0.8746. Gains above 1 stop
    // at the top. 0.0039 is just under the −48 dB floor (≈ 0.00398), so it lands at 0, as do zero
    // and negative gains.
    const std::pair<float, float> cases[] = {
        { 1.0f, 1.0f },
        { 4.0f, 1.0f },
        { 0.5f, 0.874571f },
        { 0.0039f, 0.0f },
        { 0.001f, 0.0f },
        { 0.0f, 0.0f },
        { -1.0f, 0.0f },
    };
    for (const auto& [gain, position] : cases)
    {
        LevelBar bar (fillColour, peakColour);
        bar.setLevel (gain);
        EXPECT_NEAR (bar.getLevel(), position, 1e-5f) << gain;
        // A fresh bar has no earlier peak, so the first level sets the peak as well.
        EXPECT_FLOAT_EQ (bar.getPeak(), bar.getLevel()) << gain;
    }
}

TEST (LevelBar, FallsBy0Point88PerUpdateAndSnapsToZero)
{
    LevelBar bar (fillColour, peakColour);
    bar.setLevel (1.0f);

    float expected = 1.0f;
    for (int update = 1; update <= 48; ++update)
    {
        // Each silent update multiplies the previous position by 0.88. After 48 updates that is
        // 0.88^48 ≈ 0.00216, still above the 0.002 cut-off checked after the loop.
        expected *= 0.88f;
        // Even late in the fall, when the level drops by far less than 0.002 per update, the call
        // still reports a change. By the peak test's numbers, the peak is then still falling by
        // 0.012 per update; after 28 falling updates it sits near 0.664.
        EXPECT_TRUE (bar.setLevel (0.0f));
        ASSERT_FLOAT_EQ (bar.getLevel(), expected) << update;
    }
    EXPECT_GT (bar.getLevel(), 0.002f);

    bar.setLevel (0.0f); // the 49th would be below 0.002
    EXPECT_EQ (bar.getLevel(), 0.0f);
}

TEST (LevelBar, SteadyInputAlternatesBetweenItsPositionAndTheFall)
{
    LevelBar bar (fillColour, peakColour);
    const float t = 0.75f;
    // With the same gain on every update, the bar does not settle at t. It alternates between t
    // and t × 0.88 = 0.66, so each update either applies the fall or goes back to the input.
    const float sequence[] = { t, t * 0.88f, t, t * 0.88f, t };
    for (const auto expected : sequence)
    {
        bar.setLevel (gainFor (t));
        EXPECT_NEAR (bar.getLevel(), expected, 1e-5f);
    }
}

TEST (LevelBar, PeakHoldsFor20UpdatesThenFallsNoLowerThanTheLevel)
{
    LevelBar bar (fillColour, peakColour);
    bar.setLevel (1.0f);

    for (int update = 1; update <= 20; ++update)
    {
        bar.setLevel (0.0f);
        // The peak stays exactly at 1 for 20 silent updates while the level falls beneath it.
        ASSERT_EQ (bar.getPeak(), 1.0f) << update;
    }

    bar.setLevel (0.0f);
    // After the hold, the peak falls by a fixed 0.012 per update (1 → 0.988 → 0.976). This is a
    // linear step, unlike the level's proportional fall.
    EXPECT_NEAR (bar.getPeak(), 0.988f, 1e-6f);
    bar.setLevel (0.0f);
    EXPECT_NEAR (bar.getPeak(), 0.976f, 1e-6f);

    // Held close under the level: the peak follows the level down, never below it.
    LevelBar steady (fillColour, peakColour);
    steady.setLevel (1.0f);
    // The level alternates between 0.99 and 0.99 × 0.88 ≈ 0.871 while the peak comes down from 1,
    // so on every update the peak must also be checked against the higher level.
    for (int update = 0; update < 40; ++update)
    {
        steady.setLevel (gainFor (0.99f));
        ASSERT_GE (steady.getPeak(), steady.getLevel()) << update;
    }
}

TEST (LevelBar, ReportsOnlyChangesAboveTwoThousandthsOfTheHeight)
{
    struct Case
    {
        float from, to;
        bool visible;
    };
    // Positions here are bar positions, so 0.5 → 0.5021 rises by 0.0021 and shows, while 0.5019
    // does not. A steady 0.5 first falls by 0.5 × 0.12 = 0.06. From 0.01 the fall is 0.0012 with
    // the peak held, too little to show. From 0.05 it is 0.006.
    const Case cases[] = {
        { 0.5f, 0.5021f, true },
        { 0.5f, 0.5019f, false },
        { 0.5f, 0.5f, true }, // a steady input falls first
        { 0.0f, 0.0021f, true },
        { 0.0f, 0.0019f, false },
        { 0.01f, 0.0f, false }, // 0.0012 of fall, peak held
        { 0.05f, 0.0f, true },
    };
    for (const auto& c : cases)
    {
        LevelBar bar (fillColour, peakColour);
        // gainFor(0) sits right on the −48 dB floor, so position 0 is passed as a plain zero gain
        // instead.
        bar.setLevel (c.from > 0.0f ? gainFor (c.from) : 0.0f);
        EXPECT_EQ (bar.setLevel (c.to > 0.0f ? gainFor (c.to) : 0.0f), c.visible) << c.from << " -> " << c.to;
    }

    LevelBar silent (fillColour, peakColour);
    // Silence on a bar that has never moved changes nothing, so nothing is reported.
    EXPECT_FALSE (silent.setLevel (0.0f));
}

TEST (LevelBar, PaintsTrackFillAndPeakLineAndIgnoresTheMouse)
{
    const auto track = qel::ui::background;
    const auto line = qel::ui::outline;
    struct Pixel
    {
        int x, y;
        juce::Colour colour;
    };
    struct Case
    {
        int width, height;
        float position;
        std::vector<Pixel> pixels;
    };
    // The fill height is position × bar height. 0.5 × 100 gives 50 rows from y 50. 0.05 × 50 gives
    // 2.5 rows, yet the fill is drawn as tall as the bar is wide. 0.01 × 50 gives half a row,
    // which the peak line still keeps inside the bar.
    const Case cases[] = {
        // Fill (0, 50, 10, 50); peak line (0, 50, 10, 2).
        { 10, 100, 0.5f, { { 5, 47, track }, { 0, 25, line }, { 5, 75, fillColour }, { 0, 75, fillColour }, { 0, 50, peakColour }, { 9, 51, peakColour }, { 5, 52, fillColour } } },
        // 2.5 pixels of level: the fill is as tall as the bar is wide, (0, 44, 6, 6).
        { 6, 50, 0.05f, { { 3, 42, track }, { 3, 45, fillColour }, { 0, 20, line } } },
        // The peak line never leaves the bar: (0, 48, 6, 2).
        { 6, 50, 0.01f, { { 3, 42, track }, { 3, 45, fillColour }, { 0, 48, peakColour }, { 5, 49, peakColour } } },
        // Silence: the track alone, no fill and no peak line at the bottom.
        { 6, 50, 0.0f, { { 3, 42, track }, { 3, 45, track }, { 3, 47, track }, { 0, 20, line } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        LevelBar bar (fillColour, peakColour);
        bar.setSize (c.width, c.height);
        bar.setLevel (c.position > 0.0f ? gainFor (c.position) : 0.0f);
        // The bar is drawn over a backdrop that none of its expected colours matches, so a pixel
        // it leaves unpainted shows as the backdrop and fails its check.
        const auto image = snapshot (bar, juce::Colour (0xff7f0000));
        saveForReview (image, "level_bar_" + juce::String (c.position));

        // A tolerance of 1 allows only a rounding difference from the expected palette colour.
        for (const auto& p : c.pixels)
            EXPECT_LE (colourDistance (image.getPixelAt (p.x, p.y), p.colour), 1)
                << "(" << p.x << ", " << p.y << ") " << describe (image.getPixelAt (p.x, p.y)) << " expected " << describe (p.colour);
    }

    LevelBar bar (fillColour, peakColour);
    bool clicksSelf = true, clicksChildren = true;
    // Both flags start as true, so false values can only come from the bar's own settings.
    bar.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_FALSE (clicksChildren);
}
