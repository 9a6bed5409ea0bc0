/*
 * Checks the editor's painted output, pixel by pixel and glyph by glyph, against fixed layout
 * coordinates: status boxes, voice card frames, the learn strip and LED, the dividers and the
 * logo. The helpers read pixels from a snapshot image and glyphs recorded from a paint pass. They
 * compare those glyphs with what fittedGlyphs lays out for the expected font, text and area. Each
 * case builds a fresh EditorFixture and writes editor or processor state directly, then paints
 * without calling any timer tick, so the picture shows exactly the state the case set. Loops over
 * Flavour run every case for both the standalone and the plug-in editor.
 */
#include "editor/EditorFixture.h"

#include <gtest/gtest.h>

namespace qel::test
{
namespace
{
using Editor = QelHarmonizerPluginAudioProcessorEditor;

// The event text that cases copy into lastMidiText verbatim, so the value line must show it alone
// or after "Idle. Last: ".
const juce::String midiText = juce::String::fromUTF8 ("CH 1  \xc2\xb7  CC 12  \xc2\xb7  71");

juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

/** The text that the status box's value line shows, as drawn, and the colour it is drawn in. */
void expectValueText (const std::vector<DrawnGlyph>& glyphs, juce::Rectangle<int> box, const juce::String& text, juce::Colour colour)
{
    // The value band starts 30 px in, clear of the dot at x + 16, and 24 px down, and leaves 10 px
    // free on the right. A box at (20, 80, 220, 50) gives (50, 104, 180, 16).
    const juce::Rectangle<int> area (box.getX() + 30, box.getY() + 24, box.getWidth() - 40, 16);
    const auto drawn = glyphsIn (glyphs, area.toFloat());
    const auto font = ui::makeFont (400, 11.5f, 0.0f);

    ASSERT_FALSE (drawn.empty());
    // Glyph numbers must equal the ones fittedGlyphs lays out for the same font, text, area,
    // centred-left justification and one line. A change of weight, size or area in the editor
    // therefore fails here even when the string is right.
    EXPECT_EQ (glyphNumbers (drawn), fittedGlyphs (font, text, area, juce::Justification::centredLeft, 1));
    for (const auto& g : drawn)
    {
        EXPECT_EQ (g.colour, colour);
        // The typeface is compared by pointer, which ties every value glyph to the embedded
        // weight-400 typeface.
        EXPECT_EQ (g.font.getTypefacePtr(), ui::getEmbeddedTypeface (400));
    }
}

void expectTitle (const std::vector<DrawnGlyph>& glyphs, juce::Rectangle<int> box, const juce::String& title)
{
    // The title band runs 8 to 22 px below the box top and the value band 24 to 40 px, so glyphsIn
    // never mixes the glyphs of the two lines.
    const juce::Rectangle<int> area (box.getX() + 30, box.getY() + 8, box.getWidth() - 40, 14);
    const auto drawn = glyphsIn (glyphs, area.toFloat());
    ASSERT_FALSE (drawn.empty());
    // Titles use the same font as the card badge letters. They are dim in every state the table
    // covers.
    EXPECT_EQ (glyphNumbers (drawn), fittedGlyphs (ui::makeFont (600, 10.0f, 0.8f), title, area, juce::Justification::centredLeft, 1));
    for (const auto& g : drawn)
        EXPECT_EQ (g.colour, ui::textDim);
}

// The three looks of a status dot, each sampled differently in expectBoxLook.
enum class Dot
{
    unlit,
    lit,
    blinking
};

/** Reads a status box's outline on its left edge and its dot around (x + 16, y + h / 2). */
void expectBoxLook (const juce::Image& image, juce::Rectangle<int> box, juce::Colour outlineColour, Dot dot, juce::Colour dotColour)
{
    const auto cx = box.getX() + 16;
    const auto cy = box.getCentreY();
    // The left edge pixel must be the outline colour and the pixel 2 px further in must be badge
    // fill, so the outline is under 2 px thick on the centre row.
    EXPECT_EQ (pixel (image, box.getX(), cy), outlineColour);
    EXPECT_EQ (pixel (image, box.getX() + 2, cy), ui::badge);

    switch (dot)
    {
        // A lit dot is filled in dotColour at its centre and is back to badge fill 5 px out, so
        // its radius is under 5 px.
        case Dot::lit:
            EXPECT_EQ (pixel (image, cx, cy), dotColour);
            EXPECT_EQ (pixel (image, cx + 5, cy), ui::badge);
            break;
        // An unlit dot is a hollow ring whose stroke crosses cx + 3. Its colour is not checked,
        // which is why these rows pass {} as dotColour.
        case Dot::unlit:
            EXPECT_EQ (pixel (image, cx, cy), ui::badge);
            EXPECT_NE (pixel (image, cx + 3, cy), ui::badge);
            EXPECT_EQ (pixel (image, cx + 5, cy), ui::badge);
            break;
        // A blinking dot is accent out to at least cx + 4, so dotColour is ignored for it.
        case Dot::blinking:
            EXPECT_EQ (pixel (image, cx, cy), ui::accent);
            EXPECT_EQ (pixel (image, cx + 4, cy), ui::accent);
            break;
    }
}
} // namespace

// Each row names a box (its index into titles), a lambda that sets liveStatus, and the expected
// value text, colours and dot. An empty lambda means the fresh editor's defaults, for example
// midiSeen false for "MIDI never".
TEST (EditorPainting, StatusBoxesShowEachStateAsTheTableSays)
{
    struct Case
    {
        const char* name;
        int box;
        std::function<void (Editor&)> state;
        juce::String value;
        juce::Colour valueColour;
        juce::Colour outlineColour;
        Dot dot;
        juce::Colour dotColour;
    };
    const auto white = ui::textWhite;
    // Within a box the rows differ by one field. MIDI blinking is MIDI active plus midiBlinkTicks,
    // and idle is midiSeen without midiActive. Amber text with a lit amber dot appears only for
    // "MIDI never" and "no input".
    const Case cases[] {
        { "MIDI active", 0, [] (Editor& e)
          { e.liveStatus.midiSeen = e.liveStatus.midiActive = true; e.liveStatus.lastMidiText = midiText; },
          midiText, white, ui::accent, Dot::lit, ui::accent },
        { "MIDI blinking", 0, [] (Editor& e)
          { e.liveStatus.midiSeen = e.liveStatus.midiActive = true; e.liveStatus.lastMidiText = midiText; e.midiBlinkTicks = 2; },
          midiText, white, ui::accent, Dot::blinking, ui::accent },
        { "MIDI idle", 0, [] (Editor& e)
          { e.liveStatus.midiSeen = true; e.liveStatus.lastMidiText = midiText; },
          "Idle. Last: " + midiText,
          white,
          ui::outline,
          Dot::unlit,
          {} },
        { "MIDI never", 0, [] (Editor&) {},
          "No MIDI received. Open Setup for steps.", ui::amber, ui::outline, Dot::lit, ui::amber },
        { "input present", 1, [] (Editor& e)
          { e.liveStatus.inputKnown = e.liveStatus.inputPresent = true; },
          "Input present", white, ui::accent, Dot::lit, ui::accent },
        { "no input", 1, [] (Editor& e)
          { e.liveStatus.inputKnown = true; },
          "No audio coming in. Check the track input.", ui::amber, ui::outline, Dot::lit, ui::amber },
        { "waiting", 1, [] (Editor&) {},
          "Waiting for the host to start audio", white, ui::outline, Dot::lit, ui::textDim },
        { "one voice", 2, [] (Editor& e)
          { e.liveStatus.harmonyLive = true; e.liveStatus.liveVoices = 1; },
          "1 voice live", white, ui::accent, Dot::lit, ui::accent },
        { "two voices", 2, [] (Editor& e)
          { e.liveStatus.harmonyLive = true; e.liveStatus.liveVoices = 2; },
          "2 voices live", white, ui::accent, Dot::lit, ui::accent },
        { "bypassed", 2, [] (Editor&) {}, "Bypassed. Turn a voice up to hear it.", white, ui::outline, Dot::unlit, {} },
    };
    // Indexed by Case::box.
    const char* const titles[] { "MIDI IN", "AUDIO ENGINE", "HARMONY" };

    for (auto flavour : { Flavour::standalone, Flavour::plugin })
    {
        for (const auto& c : cases)
        {
            // The same row runs once per flavour, so the trace names both.
            SCOPED_TRACE (juce::String (c.name) + (flavour == Flavour::standalone ? " (standalone)" : " (plug-in)"));
            // A new fixture per row keeps the state of one row out of the next.
            EditorFixture f (flavour);
            auto& e = *f.editor;
            c.state (e);
            const auto box = e.getStatusBoxBounds (c.box);

            // Glyphs and pixels come from two separate paints. Nothing changes between them, so
            // both show the same state.
            const auto glyphs = recordGlyphs (e);
            expectTitle (glyphs, box, titles[c.box]);
            expectValueText (glyphs, box, c.value, c.valueColour);
            expectBoxLook (snapshot (e), box, c.outlineColour, c.dot, c.dotColour);
        }
    }
}

TEST (EditorPainting, CardFramesFollowActivityAndFlash)
{
    struct Case
    {
        bool active;
        int flashTicks;
    };
    // Quiet and active, each with and without a flash. Every case is applied to each of the four
    // cards.
    const Case cases[] { { false, 0 }, { true, 0 }, { false, 3 }, { true, 6 } };

    for (int i = 0; i < 4; ++i)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (i) + (c.active ? " active" : " quiet") + " flash " + juce::String (c.flashTicks));
            EditorFixture f;
            auto& e = *f.editor;
            e.voiceCards[(size_t) i].active = c.active;
            e.voiceCards[(size_t) i].flashTicks = c.flashTicks;

            const auto image = snapshot (e);
            // Cards start 173 px apart, so card 0 is at x 20 and card 3 at x 539. A card is 160
            // wide and its frame spans y 148 to 421, so card 3 ends at x 699, like the strip and
            // dividers.
            const auto x = 20 + i * 173;
            // A flash grows the frame 2 px on every side. Card 2 (x 366) flashing has its left
            // edge at 364, its right edge at 528, its top at 146 and its bottom at 423.
            const auto grow = c.flashTicks > 0 ? 2 : 0;
            const auto edge = c.active ? ui::accent : ui::outline;
            // This raw value equals ui::card.brighter (0.12f), as FlashColourIsTheCardBrightened
            // checks.
            const auto fill = c.flashTicks > 0 ? juce::Colour (0xff333252) : ui::card;

            EXPECT_EQ (pixel (image, x - grow, 285), edge);
            EXPECT_EQ (pixel (image, x - grow + 160 + 2 * grow, 285), edge);
            EXPECT_EQ (pixel (image, x + 60, 148 - grow), edge);
            EXPECT_EQ (pixel (image, x + 60, 421 + grow), edge);
            // The pixel 2 px inside the edge is fill and the pixel 1 px outside is background, so
            // the stroke is under 2 px wide and nothing is drawn outside it.
            EXPECT_EQ (pixel (image, x - grow + 2, 285), fill);
            EXPECT_EQ (pixel (image, x - grow - 1, 285), ui::background);

            // Badge at (frame x + 10, frame y + 10), 18 square; its letter centred in it.
            EXPECT_EQ (pixel (image, x - grow + 12, 148 - grow + 19), c.active ? ui::accent : ui::badge);

            // Exactly one glyph lies in the badge square: the letter 'A' + i, so A to D.
            const auto glyphs = glyphsIn (recordGlyphs (e), juce::Rectangle<int> (x - grow + 10, 148 - grow + 10, 18, 18).toFloat());
            ASSERT_EQ (glyphs.size(), 1u);
            EXPECT_EQ (glyphNumbers (glyphs), fittedGlyphs (ui::makeFont (600, 10.0f, 0.8f), juce::String::charToString ((juce::juce_wchar) ('A' + i)),
                                                            { x - grow + 10, 148 - grow + 10, 18, 18 }, juce::Justification::centred, 1));
            // An active card inverts the badge: an accent square with a background-coloured letter
            // instead of a badge square with a dim letter.
            EXPECT_EQ (glyphs[0].colour, c.active ? ui::background : ui::textDim);
        }
    }
}

TEST (EditorPainting, FlashColourIsTheCardBrightened)
{
    // Pins the hard-coded flash colour to the palette, so changing ui::card alone fails here.
    EXPECT_EQ (ui::card.brighter (0.12f), juce::Colour (0xff333252));
}

TEST (EditorPainting, StripAndLedFollowLearnAndHarmony)
{
    struct Case
    {
        bool learnArmed;
        bool harmonyLive;
        juce::Colour outline;
        bool ledLit;
    };
    // The strip outline follows learnArmed only. The LED lights when learning is armed or harmony
    // is live.
    const Case cases[] {
        { false, false, ui::outline, false },
        { false, true, ui::outline, true },
        { true, false, ui::accent, true },
        { true, true, ui::accent, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.learnArmed ? "armed" : "not armed") + (c.harmonyLive ? ", live" : ", bypassed"));
        EditorFixture f;
        f.processor->mappingTable.learnArmed = c.learnArmed;
        f.editor->liveStatus.harmonyLive = c.harmonyLive;
        // liveVoices is kept consistent with harmonyLive.
        f.editor->liveStatus.liveVoices = c.harmonyLive ? 1 : 0;

        const auto image = snapshot (*f.editor);
        // The strip spans x 20 to 699 with its top edge at y 434. Row 452 crosses both side edges
        // and the LED.
        EXPECT_EQ (pixel (image, 20, 452), c.outline);
        EXPECT_EQ (pixel (image, 699, 452), c.outline);
        EXPECT_EQ (pixel (image, 300, 434), c.outline);
        EXPECT_EQ (pixel (image, 22, 452), ui::badge);
        EXPECT_EQ (pixel (image, 36, 452), c.ledLit ? ui::accent : ui::badge);
        // x 39 is never badge fill, so the LED's rim shows even while it is dark.
        EXPECT_NE (pixel (image, 39, 452), ui::badge);
    }
}

TEST (EditorPainting, BackgroundDividersAndLogo)
{
    for (auto flavour : { Flavour::standalone, Flavour::plugin })
    {
        EditorFixture f (flavour);
        const auto image = snapshot (*f.editor);

        // The dividers at y 72 and y 546 span exactly x 20 to 699 and are one pixel high: the rows
        // above and below are background at x 300.
        for (int y : { 72, 546 })
        {
            EXPECT_EQ (pixel (image, 20, y), ui::outline);
            EXPECT_EQ (pixel (image, 699, y), ui::outline);
            EXPECT_EQ (pixel (image, 19, y), ui::background);
            EXPECT_EQ (pixel (image, 700, y), ui::background);
            EXPECT_EQ (pixel (image, 300, y - 1), ui::background);
            EXPECT_EQ (pixel (image, 300, y + 1), ui::background);
        }
        EXPECT_EQ (pixel (image, 5, 5), ui::background);
        EXPECT_EQ (pixel (image, 710, 300), ui::background);

        // The logo's bright bars lie in (20, 14, 44, 44), and nothing is drawn around it.
        int brightPixels = 0;
        for (int y = 14; y < 58; ++y)
            for (int x = 20; x < 64; ++x)
                brightPixels += pixel (image, x, y).getBrightness() > 0.5f ? 1 : 0;
        // More than 150 of the 1936 pixels in the logo square must have a brightness over 0.5.
        EXPECT_GT (brightPixels, 150);
        // Rows 12 and 60, 2 px outside the logo square and 6 px wider on each side, stay
        // background.
        for (int x = 14; x < 70; ++x)
        {
            EXPECT_EQ (pixel (image, x, 12), ui::background);
            EXPECT_EQ (pixel (image, x, 60), ui::background);
        }
    }
}

} // namespace qel::test
