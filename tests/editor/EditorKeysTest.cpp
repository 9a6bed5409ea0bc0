/*
 * Tests the editor's computer-keyboard handling: the key-to-semitone table, octave keys and Escape
 * through keyPressed, and held notes through keyStateChanged. Held notes are checked by the note
 * events the processor emits in its next block. The fixture swaps Editor::keyIsDown for a lookup
 * in keysDown, so press and release only edit that set and then tell the editor a key state
 * changed. SetUp clears stored UI settings and modifiers before building a fresh EditorFixture.
 * TearDown puts the real key query back, so no test leaks keys or settings into the next.
 */
#include "editor/AudioMidiPanel.h"
#include "editor/EditorFixture.h"
#include "editor/MappingsPanel.h"
#include "editor/OnboardingPanel.h"
#include "editor/ProcessorFeed.h"
#include "editor/UiSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace qel::test
{
namespace
{
using Editor = QelHarmonizerPluginAudioProcessorEditor;
using Events = std::vector<std::pair<int, bool>>;

// The X key table changes only through real key events (the end-to-end test types for real);
// here the keys that are down are simply listed.
std::set<int> keysDown;
bool isListedAsDown (int keyCode)
{
    return keysDown.count (keyCode) > 0;
}

class EditorKeys : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clearing the user folders first means musical typing and the first-run state start from
        // a fresh machine's defaults.
        clearUserFolders();
        keysDown.clear();
        Editor::keyIsDown = &isListedAsDown;
        juce::ModifierKeys::currentModifiers = {};
        f = std::make_unique<EditorFixture>();
        // Prepares at 48 kHz with 256-sample blocks before any test calls runBlock.
        f->processor->prepareToPlay (48000.0, 256);
    }

    void TearDown() override
    {
        f.reset();
        // Restores the real key query so later tests in the process see the actual keyboard.
        Editor::keyIsDown = &juce::KeyPress::isKeyCurrentlyDown;
        juce::ModifierKeys::currentModifiers = {};
    }

    Editor& editor() { return *f->editor; }

    bool press (char key)
    {
        // A repeated press leaves the set unchanged, which is how the held-keys test checks that
        // key repeat does not retrigger.
        keysDown.insert (key);
        return editor().keyStateChanged (true);
    }

    bool release (char key)
    {
        keysDown.erase (key);
        return editor().keyStateChanged (false);
    }

    /** The notes that reach the processor in its next block. */
    Events nextBlockNotes() { return noteEvents (runBlock (*f->processor)); }

    // One test replaces this fixture for each of its rows, so TearDown releases whichever fixture
    // is current.
    std::unique_ptr<EditorFixture> f;
};

juce::KeyPress key (juce::juce_wchar character, int modifiers = 0)
{
    // The key code is the character itself, so 'x' and a shifted 'X' are distinct key codes.
    return juce::KeyPress ((int) character, juce::ModifierKeys (modifiers), character);
}
} // namespace

TEST_F (EditorKeys, TypingKeysMapToSemitonesFromC)
{
    // Home-row and upper-row keys give semitones 0 to 14 from C, and uppercase maps like
    // lowercase. Every other character gives -1, including one above the ASCII range whose low
    // byte matches that of 'a'.
    const std::pair<juce::juce_wchar, int> cases[] = {
        { 'a', 0 },
        { 'w', 1 },
        { 's', 2 },
        { 'e', 3 },
        { 'd', 4 },
        { 'f', 5 },
        { 't', 6 },
        { 'g', 7 },
        { 'y', 8 },
        { 'h', 9 },
        { 'u', 10 },
        { 'j', 11 },
        { 'k', 12 },
        { 'o', 13 },
        { 'l', 14 },
        { 'A', 0 },
        { 'L', 14 },
        { 'z', -1 },
        { 'x', -1 },
        { 'q', -1 },
        { '1', -1 },
        { ' ', -1 },
        { 0x161, -1 },
    };
    for (const auto& [character, semitone] : cases)
        EXPECT_EQ (Editor::keyToSemitone (character), semitone) << (int) character;
}

TEST_F (EditorKeys, KeyPressesChangeTheOctaveWithinLimitsAndSwallowTypingKeys)
{
    using juce::ModifierKeys;
    // The octave moves with x and z but stays within 0 to 8. Typing keys count as used without
    // changing the octave. Ctrl or Alt, non-typing keys and typing switched off all leave the key
    // unused.
    const struct
    {
        bool typing;
        int octave;
        juce::KeyPress press;
        bool used;
        int octaveAfter;
    } cases[] = {
        { true, 4, key ('x'), true, 5 },
        { true, 4, key ('z'), true, 3 },
        { true, 8, key ('x'), true, 8 },
        { true, 0, key ('z'), true, 0 },
        { true, 4, key ('X', ModifierKeys::shiftModifier), true, 5 },
        { true, 4, key ('a'), true, 4 },
        { true, 4, key ('L', ModifierKeys::shiftModifier), true, 4 },
        { true, 4, key ('q'), false, 4 },
        { true, 4, key ('1'), false, 4 },
        { true, 4, key ('a', ModifierKeys::ctrlModifier), false, 4 },
        { true, 4, key ('x', ModifierKeys::ctrlModifier), false, 4 },
        { true, 4, key ('a', ModifierKeys::altModifier), false, 4 },
        { true, 4, key ('z', ModifierKeys::altModifier), false, 4 },
        { true, 4, key (0x278), true, 5 }, // shares its low 8 bits with x
        { true, 4, key (0x261), true, 4 }, // shares its low 8 bits with a
        { false, 4, key ('x'), false, 4 },
        { false, 4, key ('a'), false, 4 },
    };

    for (const auto& c : cases)
    {
        // Each row sets typing and octave itself, so rows do not depend on one another.
        editor().setMusicalTyping (c.typing);
        editor().typingOctave = c.octave;
        EXPECT_EQ (editor().keyPressed (c.press), c.used) << c.press.getTextDescription();
        EXPECT_EQ (editor().typingOctave, c.octaveAfter) << c.press.getTextDescription();
    }
}

TEST_F (EditorKeys, EscapeDisarmsLearnFirstThenClosesTheMappingsThenTheSetupPanel)
{
    auto& e = editor();
    auto& armed = f->processor->mappingTable.learnArmed;
    const auto escape = juce::KeyPress (juce::KeyPress::escapeKey);

    e.mappingsPanel = std::make_unique<Editor::MappingsPanel> (e);
    e.setupPanel = std::make_unique<ui::OnboardingPanel>();
    // Learning is armed and both panels are open, so three Escape presses are needed to clear
    // everything.
    e.learnButtonClicked();
    ASSERT_TRUE (armed.load());

    // Shift-Escape is not taken as Escape and leaves learning armed.
    EXPECT_FALSE (e.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (armed.load());

    EXPECT_TRUE (e.keyPressed (escape));
    EXPECT_FALSE (armed.load());
    EXPECT_NE (e.mappingsPanel, nullptr);

    EXPECT_TRUE (e.keyPressed (escape)); // closes the mappings panel
    // The test drops each panel itself after its Escape, so the next press finds the next layer.
    e.mappingsPanel.reset();
    EXPECT_TRUE (e.keyPressed (escape)); // closes the setup panel
    e.setupPanel.reset();

    // Escape never closes the audio-and-MIDI panel.
    juce::AudioDeviceManager deviceManager;
    e.audioMidiPanel = std::make_unique<ui::AudioMidiPanel> (deviceManager);
    EXPECT_FALSE (e.keyPressed (escape));
    e.audioMidiPanel.reset();

    // Musical typing doesn't change what Escape does.
    e.setMusicalTyping (true);
    e.learnButtonClicked();
    EXPECT_TRUE (e.keyPressed (escape));
    EXPECT_FALSE (armed.load());
}

TEST_F (EditorKeys, HeldKeysSoundTheirNotesUntilReleased)
{
    editor().setMusicalTyping (true);
    EXPECT_TRUE (press ('a'));
    EXPECT_TRUE (press ('k'));
    EXPECT_FALSE (press ('k')); // key repeat does not retrigger

    const auto block = runBlock (*f->processor);
    // Semitones 0 and 12 in the starting octave 4 give notes 60 and 72.
    EXPECT_EQ (noteEvents (block), (Events { { 60, true }, { 72, true } }));
    for (const auto event : block)
        EXPECT_EQ (event.getMessage().getVelocity(), 102);
    // Typing notes carry velocity 102, and the processor records that as its last MIDI value.
    EXPECT_EQ (f->processor->lastMidiValue.load(), 102);

    EXPECT_TRUE (release ('a'));
    EXPECT_EQ (nextBlockNotes(), (Events { { 60, false } }));
    // Only the released key ends; 72 is still on, on channel 1.
    EXPECT_TRUE (f->processor->keyboardState.isNoteOn (1, 72));
}

TEST_F (EditorKeys, NotesFollowTheOctaveAndAKeyStillHeldPlaysInTheNewOctave)
{
    // Note is 12 × (octave + 1) + semitone: octave 0 with l (semitone 14) gives 26, and octave 8
    // with l gives 122.
    const struct
    {
        int octave;
        char key;
        int note;
    } cases[] = { { 0, 'a', 12 }, { 0, 'l', 26 }, { 4, 'a', 60 }, { 4, 'l', 74 }, { 8, 'a', 108 }, { 8, 'l', 122 } };

    editor().setMusicalTyping (true);
    for (const auto& c : cases)
    {
        editor().typingOctave = c.octave;
        press (c.key);
        EXPECT_EQ (nextBlockNotes(), (Events { { c.note, true } })) << c.octave << c.key;
        release (c.key);
        // The release block is drained so the next row sees only its own note-on.
        nextBlockNotes();
    }

    editor().typingOctave = 4;
    press ('a');
    nextBlockNotes();
    // An octave change while a is held ends 60 at once. The next key-state change, with a still
    // listed down, sounds it again at 72 in octave 5.
    EXPECT_TRUE (editor().keyPressed (key ('x')));
    EXPECT_EQ (nextBlockNotes(), (Events { { 60, false } }));
    EXPECT_TRUE (editor().keyStateChanged (false));
    EXPECT_EQ (nextBlockNotes(), (Events { { 72, true } }));
}

TEST_F (EditorKeys, HeldNotesEndOnTypingOffOctaveChangeFocusLossAndClose)
{
    const struct
    {
        const char* what;
        std::function<void (std::unique_ptr<Editor>&)> act;
    } cases[] = {
        { "typing off", [] (auto& e)
          { e->keysButtonClicked(); } },
        { "octave down", [] (auto& e)
          { e->keyPressed (key ('z')); } },
        { "focus loss", [] (auto& e)
          { e->focusLost (juce::Component::focusChangedByMouseClick); } },
        { "editor closed", [] (auto& e)
          { e.reset(); } },
    };

    for (const auto& c : cases)
    {
        // Each row builds a new fixture, since the closing row destroys its editor.
        f = std::make_unique<EditorFixture>();
        f->processor->prepareToPlay (48000.0, 256);
        editor().setMusicalTyping (true);
        press ('a');
        press ('d');
        nextBlockNotes();

        // The lambda gets the owning pointer itself, so the closing case can reset the editor
        // while the processor lives on.
        c.act (f->editor);
        EXPECT_EQ (nextBlockNotes(), (Events { { 60, false }, { 64, false } })) << c.what;
        EXPECT_FALSE (f->processor->keyboardState.isNoteOn (1, 60)) << c.what;
        // Leaves nothing listed down for the next row's fresh editor.
        keysDown.clear();
    }
}

TEST_F (EditorKeys, CtrlStopsTypingButShiftAndAltDoNot)
{
    const struct
    {
        int modifiers;
        bool plays;
    } cases[] = { { juce::ModifierKeys::ctrlModifier, false }, { juce::ModifierKeys::shiftModifier, true }, { juce::ModifierKeys::altModifier, true } };

    editor().setMusicalTyping (true);
    for (const auto& c : cases)
    {
        // The static current modifiers are set only around the press and cleared before the
        // release, so every release counts.
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (c.modifiers);
        EXPECT_EQ (press ('a'), c.plays);
        EXPECT_EQ (nextBlockNotes().size(), c.plays ? 1u : 0u);
        juce::ModifierKeys::currentModifiers = {};
        release ('a');
        nextBlockNotes();
    }

    editor().setMusicalTyping (false);
    EXPECT_FALSE (press ('a'));
    EXPECT_TRUE (nextBlockNotes().empty());
}

TEST_F (EditorKeys, TheKeysButtonSwitchesTypingColoursAndTheStoredChoice)
{
    const struct
    {
        bool on;
        juce::Colour button, text;
    } cases[] = { { true, ui::accent, ui::background }, { false, ui::card, ui::textWhite } };

    for (const auto& c : cases)
    {
        // Clicks only when the state differs, so each row checks the state it asks for, starting
        // from typing off.
        if (editor().musicalTyping != c.on)
            editor().keysButtonClicked();
        EXPECT_EQ (editor().musicalTyping, c.on);
        // The choice is also written to the UI settings.
        EXPECT_EQ (ui::readUiBool (ui::musicalTypingKey), c.on);
        EXPECT_EQ (editor().keysButton.findColour (juce::TextButton::buttonColourId), c.button);
        EXPECT_EQ (editor().keysButton.findColour (juce::TextButton::textColourOffId), c.text);
    }
}

TEST_F (EditorKeys, TheLearnButtonTogglesLearning)
{
    auto& armed = f->processor->mappingTable.learnArmed;
    editor().learnButtonClicked();
    EXPECT_TRUE (armed.load());
    editor().learnButtonClicked();
    EXPECT_FALSE (armed.load());
}

} // namespace qel::test
