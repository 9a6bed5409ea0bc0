#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include "editor/UiSettings.h"

namespace
{
// Piano layout on the home row (white keys) and the row above (black keys), from C up to the D above the next C.
constexpr char typingKeys[] = "awsedftgyhujkol";
constexpr int numTypingKeys = (int) sizeof (typingKeys) - 1;
constexpr float typingVelocity = 0.8f;

int typingNote (int semitone, int octave)
{
    return semitone + 12 * octave + 12;
}
} // namespace

bool (*QelHarmonizerPluginAudioProcessorEditor::keyIsDown) (int) = &juce::KeyPress::isKeyCurrentlyDown;

void QelHarmonizerPluginAudioProcessorEditor::learnButtonClicked()
{
    auto& armed = processorRef.mappingTable.learnArmed;
    armed.exchange (! armed.load());
}

void QelHarmonizerPluginAudioProcessorEditor::keysButtonClicked()
{
    setMusicalTyping (! musicalTyping);
}

int QelHarmonizerPluginAudioProcessorEditor::keyToSemitone (juce::juce_wchar character)
{
    if (character >= 'A' && character <= 'Z')
        character += 'a' - 'A';

    for (int i = 0; i < numTypingKeys; ++i)
        if (character == (juce::juce_wchar) typingKeys[i])
            return i;
    return -1;
}

void QelHarmonizerPluginAudioProcessorEditor::setMusicalTyping (bool on)
{
    if (! on)
        releaseTypingNotes();

    musicalTyping = on;
    keysButton.setColour (juce::TextButton::buttonColourId, on ? qel::ui::accent : qel::ui::card);
    keysButton.setColour (juce::TextButton::textColourOffId, on ? qel::ui::background : qel::ui::textWhite);
    qel::ui::writeUiValue (qel::ui::musicalTypingKey, on);

    // Off screen (while the editor is being built) the framework ignores a focus request, so a
    // later tick asks again: typing restored as on must work without a click first.
    typingFocusPending = on;
    grabPendingTypingFocus();
}

void QelHarmonizerPluginAudioProcessorEditor::grabPendingTypingFocus()
{
    // Waits until the window itself is active, so the editor never takes the focus from another
    // program, and a window the window manager has not focused yet is asked again next tick.
    auto* peer = getPeer();
    if (! typingFocusPending || ! isShowing() || peer == nullptr || ! peer->isFocused())
        return;

    typingFocusPending = false;
    grabKeyboardFocus();
}

void QelHarmonizerPluginAudioProcessorEditor::releaseTypingNotes()
{
    for (auto& slot : heldTypingNotes)
    {
        if (slot != 0)
            processorRef.keyboardState.noteOff (1, slot - 1, 0.0f);
        slot = 0;
    }
}

bool QelHarmonizerPluginAudioProcessorEditor::keyStateChanged (bool)
{
    if (! musicalTyping || isTextEditorFocused() || juce::ModifierKeys::getCurrentModifiers().isCtrlDown())
        return false;

    bool changed = false;
    for (int i = 0; i < numTypingKeys; ++i)
    {
        auto& slot = heldTypingNotes[(size_t) i];
        const bool down = keyIsDown (typingKeys[i]);

        if (down && slot == 0)
        {
            const int note = typingNote (keyToSemitone ((juce::juce_wchar) typingKeys[i]), typingOctave);
            if (note <= 127)
            {
                processorRef.keyboardState.noteOn (1, note, typingVelocity);
                slot = note + 1;
                changed = true;
            }
        }
        else if (! down && slot != 0)
        {
            processorRef.keyboardState.noteOff (1, slot - 1, 0.0f);
            slot = 0;
            changed = true;
        }
    }
    return changed;
}

bool QelHarmonizerPluginAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (musicalTyping && ! isTextEditorFocused() && ! modifiers.isCtrlDown() && ! modifiers.isAltDown())
    {
        const auto character = juce::CharacterFunctions::toLowerCase (key.getTextCharacter()) & 0xff;

        if (character == 'z' || character == 'x')
        {
            const int octave = juce::jlimit (0, 8, typingOctave + (character == 'z' ? -1 : 1));
            if (octave != typingOctave)
            {
                releaseTypingNotes();
                typingOctave = octave;
            }
            return true;
        }

        // The note itself starts in keyStateChanged; swallowing keeps the host from acting on the key.
        if (keyToSemitone (character) >= 0)
            return true;
    }

    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! modifiers.isShiftDown() && ! modifiers.isCtrlDown()
        && ! modifiers.isAltDown())
    {
        if (processorRef.mappingTable.learnArmed.exchange (false))
            return true;

        if (mappingsPanel != nullptr)
        {
            closeMappingsPanel();
            return true;
        }

        if (setupPanel != nullptr)
        {
            closeSetupPanel();
            return true;
        }
    }

    return false;
}

// The key table only learns of releases that reach this window, and while a text box has the
// focus the polling stops, so a key let go meanwhile would hold its note: end the notes whenever
// the keyboard focus leaves the editor or goes to a text box.
void QelHarmonizerPluginAudioProcessorEditor::focusLost (FocusChangeType)
{
    if (! hasKeyboardFocus (true) || isTextEditorFocused())
        releaseTypingNotes();
}

void QelHarmonizerPluginAudioProcessorEditor::focusOfChildComponentChanged (FocusChangeType cause)
{
    focusLost (cause);
}
