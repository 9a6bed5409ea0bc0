/*
 * Draws the editor's fixed face on each repaint. paint fills the background, places the logo and
 * two divider rules, draws the three status boxes chosen from liveStatus, then the four voice
 * cards with letter badges, and finally the learn strip. Each box's wording, colour and lit state
 * follow from a small set of state flags. paintStatusBox then draws a box's frame, its dot or
 * blink, its title and its value.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

namespace
{
constexpr float cardCorner = 12.0f;
constexpr float boxCorner = 6.0f;
} // namespace

void QelHarmonizerPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    using namespace qel::ui;
    const auto w = getWidth();

    g.fillAll (background);

    // The logo is drawn only if it loaded. fillDestination scales it to cover the 44 by 44 square,
    // centred.
    if (logo.isValid())
        g.drawImage (logo, { 20.0f, 14.0f, 44.0f, 44.0f },
                     juce::RectanglePlacement (juce::RectanglePlacement::xMid | juce::RectanglePlacement::yMid
                                               | juce::RectanglePlacement::fillDestination));

    g.setColour (outline);
    g.fillRect (20, 72, w - 40, 1);

    const auto& live = liveStatus;
    // MIDI IN has three states: active (accent, lit), seen before but idle (dim, unlit, showing
    // the last message) and never seen (amber warning). The blink follows midiBlinkTicks in all
    // three.
    if (live.midiActive)
        paintStatusBox (g, getStatusBoxBounds (0), "MIDI IN", live.lastMidiText, accent, true, midiBlinkTicks > 0);
    else if (live.midiSeen)
        paintStatusBox (g, getStatusBoxBounds (0), "MIDI IN", "Idle. Last: " + live.lastMidiText, textDim, false, midiBlinkTicks > 0);
    else
        paintStatusBox (g, getStatusBoxBounds (0), "MIDI IN", "No MIDI received. Open Setup for steps.", amber, true, midiBlinkTicks > 0);

    // inputKnown false means no input reading exists yet, which the box reports as the host not
    // having started audio.
    if (live.inputKnown && live.inputPresent)
        paintStatusBox (g, getStatusBoxBounds (1), "AUDIO ENGINE", "Input present", accent, true, false);
    else if (live.inputKnown)
        paintStatusBox (g, getStatusBoxBounds (1), "AUDIO ENGINE", "No audio coming in. Check the track input.", amber, true, false);
    else
        paintStatusBox (g, getStatusBoxBounds (1), "AUDIO ENGINE", "Waiting for the host to start audio", textDim, true, false);

    if (live.harmonyLive)
        paintStatusBox (g, getStatusBoxBounds (2), "HARMONY",
                        juce::String (live.liveVoices) + (live.liveVoices == 1 ? " voice live" : " voices live"), accent, true, false);
    else
        paintStatusBox (g, getStatusBoxBounds (2), "HARMONY", "Bypassed. Turn a voice up to hear it.", textDim, false, false);

    for (int i = 0; i < (int) voiceCards.size(); ++i)
    {
        const auto& voice = voiceCards[(size_t) i];
        const auto normal = getCardBounds (i);
        const auto flashing = voice.flashTicks > 0;
        // A flashing card grows 2 px on each side and takes a fixed top and height. For example, x
        // 20 and width 160 become x 18 and width 164; jmax keeps the width from going negative.
        const auto frame = flashing ? juce::Rectangle<int> (normal.getX() - 2, 146, juce::jmax (normal.getWidth() + 4, 0), 278) : normal;
        const auto frameF = frame.toFloat();

        paintCard (g, frameF, cardCorner, voice.active, flashing ? card.brighter (0.12f) : card, accent);

        const juce::Rectangle<int> badgeArea (frame.getX() + 10, frame.getY() + 10, 18, 18);
        g.setColour (voice.active ? accent : badge);
        g.fillRoundedRectangle (badgeArea.toFloat(), 6.0f);

        g.setColour (voice.active ? background : textDim);
        g.setFont (makeFont (600, 10.0f, 0.8f));
        // i from 0 to 3 gives the letters A, B, C and D.
        g.drawText (juce::String::charToString ((juce::juce_wchar) ('A' + i)), badgeArea, juce::Justification::centred, true);
    }

    const auto learnArmed = processorRef.mappingTable.learnArmed.load();
    // The learn strip and its dot light while learn is armed. The dot also lights while harmony is
    // live.
    paintCard (g, getStripBounds().toFloat(), boxCorner, learnArmed, badge, accent);
    paintActivityDot (g, 36.0f, 452.0f, accent, learnArmed || live.harmonyLive);

    g.setColour (outline);
    g.fillRect (20, 546, w - 40, 1);
}

void QelHarmonizerPluginAudioProcessorEditor::paintStatusBox (juce::Graphics& g, juce::Rectangle<int> box, const juce::String& title,
                                                              const juce::String& value, juce::Colour statusColour, bool lit, bool blink)
{
    using namespace qel::ui;
    const auto x = box.getX();
    const auto y = box.getY();
    const auto w = box.getWidth();
    const auto h = box.getHeight();

    // The accent highlight is used only for a lit accent status, so amber warnings get a lit dot
    // but a plain frame.
    paintCard (g, box.toFloat(), boxCorner, lit && statusColour == accent, badge, accent);

    if (blink)
    {
        g.setColour (accent);
        // While blinking, a solid 12 px accent circle replaces the status dot. Its top is h/2 - 6
        // below the box top, which centres it vertically.
        g.fillEllipse ((float) (x + 10), (float) (y + h / 2 - 6), 12.0f, 12.0f);
    }
    else
    {
        paintActivityDot (g, (float) (x + 16), (float) (y + h / 2), statusColour, lit);
    }

    g.setColour (textDim);
    g.setFont (makeFont (600, 10.0f, 0.8f));
    g.drawText (title, x + 30, y + 8, w - 40, 14, juce::Justification::centredLeft, true);

    // Only amber and record-red values keep their status colour in the text; every other value is
    // drawn white.
    g.setColour (statusColour == amber || statusColour == recordRed ? statusColour : textWhite);
    g.setFont (makeFont (400, 11.5f, 0.0f));
    // One line at most, so long messages are squeezed or cut rather than wrapped.
    g.drawFittedText (value, { x + 30, y + 24, w - 40, 16 }, juce::Justification::centredLeft, 1);
}
