/*
 * Provides the setup-guide helpers: recognising the host, building guide addresses and step texts,
 * and turning a LiveStatus snapshot into three live-check lines. OnboardingPanel paints the chosen
 * host's numbered steps beside those lines. The host comes from the plug-in host type when it is
 * recognised, and otherwise from the choice saved under setupDawKey. The two radio buttons call
 * setDaw, which saves the choice and repaints. The owner feeds setLiveStatus, and the onClose and
 * onOpenGuide callbacks hand the Done and Setup guides clicks back to it.
 */
#include "editor/OnboardingPanel.h"

#include "editor/Palette.h"
#include "editor/UiSettings.h"

namespace qel::ui
{
namespace
{
// A shared radio group id makes the two host buttons exclusive.
constexpr int dawRadioGroup = 101;

juce::String dawName (Daw d)
{
    // Any value other than logicPro reads as the first host.
    return d == Daw::logicPro ? "Logic Pro" : "Ableton Live";
}
} // namespace

std::optional<Daw> recogniseHost (juce::PluginHostType::HostType host)
{
    using Host = juce::PluginHostType;
    // Every listed version of the first host, plus its generic type, maps to the same guide.
    const Host::HostType abletonLiveVersions[] = { Host::AbletonLive6, Host::AbletonLive7, Host::AbletonLive8,
                                                   Host::AbletonLive9, Host::AbletonLive10, Host::AbletonLive11,
                                                   Host::AbletonLiveGeneric };

    if (std::find (std::begin (abletonLiveVersions), std::end (abletonLiveVersions), host) != std::end (abletonLiveVersions))
        return Daw::abletonLive;

    if (host == Host::AppleLogic)
        return Daw::logicPro;

    // Unrecognised hosts give an empty optional, and the panel then falls back to the saved
    // choice.
    return {};
}

juce::String setupGuideAddress (int pageIndex)
{
    // Page 0 and any index not listed below keep this first-steps anchor.
    const char* anchor = "before-you-start";

    switch (pageIndex)
    {
        case 1:
            anchor = "ableton";
            break;
        case 2:
            anchor = "logic";
            break;
        case 3:
            anchor = "troubleshooting";
            break;
        default:
            break;
    }

    // For example, page 2 yields the setup page address followed by "#logic".
    return juce::String (setupPageAddress) + "#" + anchor;
}

juce::StringArray setupSteps (Daw d)
{
    // Each branch returns four steps, in the order the player follows them.
    if (d == Daw::logicPro)
        return {
            "Create a Software Instrument track. In its Instrument slot choose AU MIDI-controlled Effects, then Qel, then Qel Tessivox. It is a MIDI-controlled effect, so it lives here rather than in an Audio FX slot.",
            "In the plugin window's header, set Side Chain to your mic input only (for example Input 1), not an audio track.",
            "Select or record-arm the instrument track so your Quorril's MIDI goes to it.",
            "Play. The MIDI light goes lime as messages arrive."
        };

    return {
        "Put Qel Tessivox on the audio track you want to harmonise (the one with your mic or instrument input).",
        "Add a MIDI track. Set MIDI From to your Quorril or controller, and MIDI To to that audio track. In the box below it, pick Qel Tessivox.",
        "Set the MIDI track's Monitor to In and record-arm it, so the MIDI reaches the plugin.",
        "Play. The MIDI light goes lime as messages arrive, and the voice cards light up as intervals change."
    };
}

std::array<LiveCheckRow, 3> liveCheckRows (const LiveStatus& s)
{
    // The MIDI line starts as the no-MIDI warning: amber, with its light on.
    LiveCheckRow midi { "MIDI", "No MIDI received", amber, true };

    // Active MIDI shows the last message text in the accent colour. MIDI that was seen earlier but
    // is idle now shows dim with its light off.
    if (s.midiActive)
        midi = { "MIDI", s.lastMidiText, accent, true };
    else if (s.midiSeen)
        midi = { "MIDI", "Seen earlier, idle now", textDim, false };

    LiveCheckRow audio { "Audio", "Engine ready", amber, true };

    // Until input presence is known, the audio line says only that the engine is ready, still in
    // amber.
    if (s.inputKnown)
        audio = s.inputPresent ? LiveCheckRow { "Audio", "Input present", accent, true }
                               : LiveCheckRow { "Audio", "No audio coming in", amber, true };

    LiveCheckRow harmony { "Harmony", "Bypassed. Turn a voice up to hear it.", textDim, false };

    // The count is pluralised: 1 gives "1 voice live" and 3 gives "3 voices live".
    if (s.harmonyLive)
        harmony = { "Harmony", juce::String (s.liveVoices) + (s.liveVoices == 1 ? " voice live" : " voices live"), accent, true };

    return { midi, audio, harmony };
}

OnboardingPanel::OnboardingPanel (juce::PluginHostType::HostType host)
{
    const auto recognised = recogniseHost (host);

    // A recognised host wins. Otherwise a stored 1 picks the second host, and any other stored
    // value picks the first.
    if (recognised.has_value())
        daw = *recognised;
    else
        daw = readUiInt (setupDawKey) == 1 ? Daw::logicPro : Daw::abletonLive;

    // Without a recognised host, the caption asks the player to pick one instead of naming one.
    detectedText = recognised.has_value() ? "Detected: " + dawName (*recognised) : juce::String ("Pick your DAW");

    for (auto* button : { &abletonButton, &logicButton })
    {
        // Clicking turns a button on, and the radio group turns the other one off.
        button->setClickingTogglesState (true);
        button->setRadioGroupId (dawRadioGroup);
        setStyle (*button, ghostStyle);
        addAndMakeVisible (*button);
    }

    // Shows the chosen host without sending a notification, before the click handlers are
    // assigned.
    abletonButton.setToggleState (daw == Daw::abletonLive, juce::dontSendNotification);
    logicButton.setToggleState (daw == Daw::logicPro, juce::dontSendNotification);
    abletonButton.onClick = [this]
    { setDaw (Daw::abletonLive); };
    logicButton.onClick = [this]
    { setDaw (Daw::logicPro); };

    setStyle (guidesButton, defaultStyle);
    guidesButton.setTooltip ("Open the Qel setup guides");
    guidesButton.onClick = [this]
    {
        // The callbacks are checked first, so the buttons do nothing until an owner sets them. The
        // guide receives the host currently shown.
        if (onOpenGuide)
            onOpenGuide (daw);
    };
    addAndMakeVisible (guidesButton);

    setStyle (doneButton, primaryStyle);
    doneButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (doneButton);
}

OnboardingPanel::~OnboardingPanel() = default;

void OnboardingPanel::setLiveStatus (const LiveStatus& s)
{
    // Compares only what paint shows. A change in sample rate, block size or latency alone does
    // not repaint.
    const bool shownChanged = s.midiSeen != liveStatus.midiSeen
                              || s.midiActive != liveStatus.midiActive
                              || s.harmonyLive != liveStatus.harmonyLive
                              || ! s.sameInputPresence (liveStatus)
                              || s.liveVoices != liveStatus.liveVoices
                              || s.lastMidiText != liveStatus.lastMidiText;
    // The snapshot is stored even when nothing repaints, so any later paint shows it as it now is.
    liveStatus = s;

    if (shownChanged)
        repaint();
}

void OnboardingPanel::setDaw (Daw d)
{
    daw = d;
    // Saved as 1 for the second host and 0 for the first, the values the constructor reads back.
    writeUiValue (setupDawKey, d == Daw::logicPro ? 1 : 0);
    repaint();
}

void OnboardingPanel::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // The host buttons end 242 pixels short of the right edge, clear of the live-check card that
    // starts 226 pixels in. Done and Setup guides sit along the bottom.
    abletonButton.setBounds (w - 444, 12, 98, 26);
    logicButton.setBounds (abletonButton.getRight() + 6, 12, 98, 26);
    doneButton.setBounds (16, h - 44, 92, 28);
    guidesButton.setBounds (doneButton.getRight() + 8, h - 44, 124, 28);
}

void OnboardingPanel::paint (juce::Graphics& g)
{
    paintCard (g, getLocalBounds().toFloat(), 12.0f, false, panel, accent);

    g.setColour (textWhite);
    g.setFont (makeFont (700, 16.0f, 0.0f));
    g.drawText ("Set up in your DAW", 16, 12, 300, 22, juce::Justification::centredLeft, true);

    g.setColour (textDim);
    g.setFont (makeFont (400, 10.5f, 0.0f));
    g.drawText (detectedText, 16, 34, 300, 14, juce::Justification::centredLeft, true);

    paintSteps (g);
    paintLiveCheck (g);
}

void OnboardingPanel::paintSteps (juce::Graphics& g) const
{
    // The text column runs from x 46 to 242 pixels short of the right edge, left of the live-check
    // card.
    const auto textWidth = (float) (getWidth() - 288);
    const auto steps = setupSteps (daw);
    int y = 66;

    for (int n = 1; n <= steps.size(); ++n)
    {
        const juce::Rectangle<float> badgeArea (16.0f, (float) y, 20.0f, 20.0f);
        g.setColour (badge);
        g.fillRoundedRectangle (badgeArea, 6.0f);
        g.setColour (accent);
        g.setFont (makeFont (600, 10.0f, 0.8f));
        g.drawText (juce::String (n), badgeArea, juce::Justification::centred, false);

        juce::AttributedString text;
        text.setJustification (juce::Justification::topLeft);
        text.setWordWrap (juce::AttributedString::byWord);
        text.setLineSpacing (3.0f);
        text.append (steps[n - 1], makeFont (400, 12.0f, 0.0f), textLight);

        juce::TextLayout layout;
        layout.createLayout (text, textWidth);
        layout.draw (g, { 46.0f, (float) (y + 2), textWidth, layout.getHeight() });
        // Each step's wrapped height plus 12 pixels sets where the next badge goes, so longer
        // steps push later ones down.
        y += (int) layout.getHeight() + 12;
    }
}

void OnboardingPanel::paintLiveCheck (juce::Graphics& g) const
{
    const auto w = getWidth();
    const auto h = getHeight();

    // The card runs from y 58 down to 16 pixels above the bottom.
    paintCard (g, { (float) (w - 226), 58.0f, 210.0f, (float) (h - 74) }, 6.0f, false, badge, accent);

    g.setColour (textDim);
    g.setFont (makeFont (600, 10.0f, 0.8f));
    g.drawText ("LIVE CHECK", w - 214, 66, 186, 14, juce::Justification::centredLeft, true);

    int y = 86;

    for (const auto& row : liveCheckRows (liveStatus))
    {
        paintActivityDot (g, (float) (w - 206), (float) (y + 9), row.colour, row.dotOn);

        g.setColour (textWhite);
        g.setFont (makeFont (500, 12.0f, 0.0f));
        g.drawText (row.name, w - 194, y, 170, 16, juce::Justification::centredLeft, true);

        // The value text is amber only on amber rows; every other row uses the light text colour,
        // whatever its dot colour.
        g.setColour (row.colour == amber ? amber : textLight);
        g.setFont (makeFont (400, 11.0f, 0.0f));
        g.drawFittedText (row.value, w - 194, y + 17, 166, 26, juce::Justification::topLeft, 2);

        // Rows are 44 pixels apart: a 16-pixel name and up to two fitted lines of value below it.
        y += 44;
    }
}

} // namespace qel::ui
