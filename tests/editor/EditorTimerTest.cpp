/*
 * Drives the editor's timerCallback by hand, one tick at a time, usually after feeding the
 * processor blocks through runBlock, and checks what each tick derives. That covers liveStatus
 * fields, the blink and silence counters, the status line text and colour, the learn button, the
 * mappings panel, first-run handling and the update button. RepaintCounter takes the editor's
 * cached image slot so that full repaints can be counted. The EditorTimer fixture clears the user
 * folders before each test, because ticks write the mappings and settings files there. Order
 * matters throughout: the processor must be prepared and fed before the tick that is meant to read
 * it.
 */
#include "editor/EditorFixture.h"
#include "editor/MappingsPanel.h"
#include "editor/ProcessorFeed.h"
#include "editor/UiSettings.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace qel::test
{
namespace
{
using Editor = QelHarmonizerPluginAudioProcessorEditor;

// The separator placed between the fields of the last-event text.
const juce::String dot = juce::String::fromUTF8 ("\xc2\xb7");
// Status line texts are compared whole. TheStatusLineShowsTheFirstRowThatApplies shows which one
// wins when several apply.
const juce::String learnText = "MIDI Learn armed. Press a key or pad on your controller. Esc or Cancel to stop.";
const juce::String mappedText = "Mapped. Press that key any time to recall this chord.";
const juce::String typingText = juce::String::fromUTF8 ("Keyboard plays notes: A\xe2\x80\x93K from C4 \xc2\xb7 Z / X octave \xc2\xb7 Learn maps a chord to a key");
const juce::String overrideText = "A mapping overrides a Quorril CC. Open Maps to review it, or Reset to restore.";
const juce::String bypassedText = "Bypassed. All voices are at 0 or muted, so only the dry signal plays.";
const juce::String activeText = "Harmony active. It bypasses itself when all voices are at 0 or muted.";

/** Sees the editor's repaints: JUCE hands every repaint of a component to its cached image,
    the whole component through invalidateAll and a part of it through invalidate. */
struct RepaintCounter : juce::CachedComponentImage
{
    // Draws nothing; the object exists only to count calls.
    void paint (juce::Graphics&) override {}
    // Returning true lets the repaint go on to the peer as usual.
    bool invalidateAll() override
    {
        ++fullRepaints;
        return true;
    }
    // Partial repaints are not counted, so a repaint of one box alone leaves fullRepaints
    // unchanged.
    bool invalidate (const juce::Rectangle<int>&) override { return true; }
    void releaseResources() override {}

    int fullRepaints = 0;
};

RepaintCounter& countRepaints (Editor& editor)
{
    // Repaints of an invisible component are dropped before they reach the cached image, so the
    // editor must be visible.
    editor.setVisible (true);
    auto* counter = new RepaintCounter();
    editor.setCachedComponentImage (counter); // the editor owns it from here
    counter->fullRepaints = 0;                // installing it repaints once
    return *counter;
}

void tick (Editor& editor, int count = 1)
{
    for (int i = 0; i < count; ++i)
        editor.timerCallback();
}

// Reads the text colour the editor set on the status label for the current state.
juce::Colour statusColour (const Editor& editor)
{
    return editor.statusLabel.findColour (juce::Label::textColourId);
}

class EditorTimer : public ::testing::Test
{
protected:
    // Removes mapping and settings files that an earlier test's ticks may have written.
    void SetUp() override { clearUserFolders(); }
};
} // namespace

TEST_F (EditorTimer, AControlChangeLightsTheMidiBoxFor90TicksBlinksAndShowsTheEvent)
{
    EditorFixture f;
    // Prepared audio gives the editor a running sample rate to read.
    f.processor->prepareToPlay (48000.0, 256);
    tick (*f.editor);
    EXPECT_FALSE (f.editor->liveStatus.midiSeen);
    EXPECT_TRUE (f.editor->liveStatus.lastMidiText.isEmpty());

    runBlock (*f.processor, { juce::MidiMessage::controllerEvent (1, 12, 71) });
    tick (*f.editor);
    EXPECT_TRUE (f.editor->liveStatus.midiSeen);
    EXPECT_EQ (f.editor->liveStatus.lastMidiText, "CH 1  " + dot + "  CC 12  " + dot + "  71");
    // The tick that sees the event sets the blink counter to 1, and the next tick brings it to 0.
    EXPECT_EQ (f.editor->midiBlinkTicks, 1);
    tick (*f.editor);
    EXPECT_EQ (f.editor->midiBlinkTicks, 0);

    // Starts at 2 for the two ticks already run with midiActive. The loop counts further active
    // ticks, and its cap of 200 keeps a stuck flag from looping forever.
    int activeTicks = 2;
    for (int i = 0; i < 200 && f.editor->liveStatus.midiActive; ++i)
    {
        tick (*f.editor);
        activeTicks += f.editor->liveStatus.midiActive ? 1 : 0;
    }
    EXPECT_EQ (activeTicks, 90);
    // When activity ends, midiSeen and the last text remain for the idle box to show.
    EXPECT_TRUE (f.editor->liveStatus.midiSeen);
    EXPECT_EQ (f.editor->liveStatus.lastMidiText, "CH 1  " + dot + "  CC 12  " + dot + "  71");
}

// A note-on reads as channel, "note" and velocity. A controller reads as channel, CC number and
// value, with channel 16 and value 0 shown as they are.
TEST_F (EditorTimer, LastEventTextNamesNotesAndControlChanges)
{
    const struct
    {
        juce::MidiMessage message;
        juce::String text;
    } cases[] = {
        { juce::MidiMessage::noteOn (3, 60, (juce::uint8) 100), "CH 3  " + dot + "  note  " + dot + "  vel 100" },
        { juce::MidiMessage::controllerEvent (16, 19, 0), "CH 16  " + dot + "  CC 19  " + dot + "  0" },
    };

    for (const auto& c : cases)
    {
        EditorFixture f;
        f.processor->prepareToPlay (48000.0, 256);
        runBlock (*f.processor, { c.message });
        tick (*f.editor);
        EXPECT_EQ (f.editor->liveStatus.lastMidiText, c.text);
    }
}

TEST_F (EditorTimer, InputCountsAsPresentUntilThe60thSilentTick)
{
    EditorFixture f;
    f.processor->prepareToPlay (48000.0, 256);
    // runBlock's third argument sets the input level; 0.5 is clearly above silence.
    runBlock (*f.processor, {}, 0.5f);
    tick (*f.editor);
    EXPECT_TRUE (f.editor->liveStatus.inputKnown);
    EXPECT_TRUE (f.editor->liveStatus.inputPresent);

    // A peak of 1e-4 or less is silence.
    runBlock (*f.processor, {}, 0.00005f);
    // Presence holds through silent ticks 1 to 59 and drops on tick 60.
    for (int i = 1; i <= 60; ++i)
    {
        tick (*f.editor);
        EXPECT_EQ (f.editor->liveStatus.inputPresent, i < 60) << "silent tick " << i;
    }

    // 0.0002 is above the 1e-4 silence limit, so one tick brings presence back.
    runBlock (*f.processor, {}, 0.0002f);
    tick (*f.editor);
    EXPECT_TRUE (f.editor->liveStatus.inputPresent);
}

TEST_F (EditorTimer, NothingIsJudgedAboutTheInputWhileAudioIsNotRunning)
{
    EditorFixture f;
    // With no prepareToPlay the rate stays 0. Seventy ticks, more than the 60 that judge silence,
    // leave the input unknown and the silence counter at 0.
    tick (*f.editor, 70);
    EXPECT_EQ (f.editor->liveStatus.sampleRate, 0.0);
    EXPECT_FALSE (f.editor->liveStatus.inputKnown);
    EXPECT_FALSE (f.editor->liveStatus.inputPresent);
    EXPECT_EQ (f.editor->inputSilentTicks, 0);

    f.processor->prepareToPlay (48000.0, 256);
    runBlock (*f.processor);
    // After preparing and one silent block, five ticks count five silent ticks.
    tick (*f.editor, 5);
    EXPECT_EQ (f.editor->liveStatus.sampleRate, 48000.0);
    EXPECT_TRUE (f.editor->liveStatus.inputKnown);
    EXPECT_EQ (f.editor->inputSilentTicks, 5);

    // releaseResources sends the rate back to 0. Over 100 ticks the input becomes unknown and the
    // counter stays frozen at 5, neither reset nor advanced.
    f.processor->releaseResources();
    tick (*f.editor, 100);
    EXPECT_EQ (f.editor->liveStatus.sampleRate, 0.0);
    EXPECT_FALSE (f.editor->liveStatus.inputKnown);
    EXPECT_FALSE (f.editor->liveStatus.inputPresent);
    EXPECT_EQ (f.editor->inputSilentTicks, 5);
}

TEST (EditorRepaintRule, OnlyVisibleChangesOfAudioAndHarmonyRepaintTheWholeEditor)
{
    // The table sets the limits of needsFullRepaint. A latency shift of 0.04 ms is ignored and one
    // of 0.06 ms is not, a rate shift of 0.4 Hz is ignored and one of 1 Hz is not. MIDI fields and
    // block size never cause a full repaint.
    const struct
    {
        const char* change;
        std::function<void (ui::LiveStatus&)> apply;
        bool repaints;
    } cases[] = {
        { "latency +0.04 ms", [] (auto& s)
          { s.latencyMs += 0.04; },
          false },
        { "latency -0.06 ms", [] (auto& s)
          { s.latencyMs -= 0.06; },
          true },
        { "rate +0.4 Hz", [] (auto& s)
          { s.sampleRate += 0.4; },
          false },
        { "rate +1 Hz", [] (auto& s)
          { s.sampleRate += 1.0; },
          true },
        { "harmony live", [] (auto& s)
          { s.harmonyLive = true; },
          true },
        { "live voices", [] (auto& s)
          { s.liveVoices = 3; },
          true },
        { "input known", [] (auto& s)
          { s.inputKnown = false; },
          true },
        { "input present", [] (auto& s)
          { s.inputPresent = false; },
          true },
        { "MIDI fields and block size", [] (auto& s)
          {
              s.midiSeen = s.midiActive = true;
              s.lastMidiText = "x";
              s.blockSize = 64;
          },
          false },
    };

    // The base snapshot has audio running and input present. Each case changes one thing from it.
    ui::LiveStatus old;
    old.sampleRate = 48000.0;
    old.latencyMs = 20.0;
    old.inputKnown = old.inputPresent = true;
    for (const auto& c : cases)
    {
        auto now = old;
        c.apply (now);
        EXPECT_EQ (ui::needsFullRepaint (old, now), c.repaints) << c.change;
    }

    // Input presence is not compared while neither snapshot can judge it.
    ui::LiveStatus unknownA, unknownB;
    unknownB.inputPresent = true;
    EXPECT_FALSE (ui::needsFullRepaint (unknownA, unknownB));
}

TEST_F (EditorTimer, ASampleRateChangeRepaintsTheEditorOnlyBeyondHalfAHertz)
{
    EditorFixture f;
    f.processor->prepareToPlay (48000.0, 256);
    tick (*f.editor);
    // The counter goes in after the first tick, so setup repaints are not counted. A further tick
    // with nothing new must repaint nothing.
    auto& counter = countRepaints (*f.editor);
    tick (*f.editor);
    EXPECT_EQ (counter.fullRepaints, 0);

    const struct
    {
        double rate;
        int fullRepaints;
    } steps[] = { { 48000.4, 0 }, { 48000.0, 0 }, { 48001.0, 1 } };

    for (const auto& step : steps)
    {
        counter.fullRepaints = 0;
        // Preparing again with a new rate, as a host does on a rate change.
        f.processor->prepareToPlay (step.rate, 256);
        tick (*f.editor);
        EXPECT_EQ (counter.fullRepaints, step.fullRepaints) << step.rate;
    }
}

TEST_F (EditorTimer, MidiRepaintsTheWholeEditorOnlyWhenActivityStartsOrEnds)
{
    EditorFixture f;
    f.processor->prepareToPlay (48000.0, 256);
    // The input level stays at 0.5 in every block, so input presence never changes here.
    runBlock (*f.processor, {}, 0.5f);
    tick (*f.editor);
    auto& counter = countRepaints (*f.editor);

    // The modulation wheel steers nothing, and the input keeps playing: only the MIDI box has news.
    const auto controlChange = [&f] (int value)
    { runBlock (*f.processor, { juce::MidiMessage::controllerEvent (1, 1, value) }, 0.5f); };
    controlChange (71);
    tick (*f.editor);
    // The first event starts MIDI activity, which repaints the whole editor once.
    EXPECT_EQ (counter.fullRepaints, 1);

    // More events while the box is lit only repaint the box.
    for (int value = 60; value < 80; ++value)
    {
        controlChange (value);
        tick (*f.editor);
    }
    // The last event's tick is the first active tick, and these 89 ticks make it 90. The next tick
    // ends activity and gives the second full repaint, so each event restarts the window.
    tick (*f.editor, 89);
    EXPECT_EQ (counter.fullRepaints, 1);
    tick (*f.editor);
    EXPECT_EQ (counter.fullRepaints, 2);
    EXPECT_FALSE (f.editor->liveStatus.midiActive);
}

TEST_F (EditorTimer, LearningAChordShowsMappedForSixtyTicksAndSavesTheFileOnTheSameTick)
{
    EditorFixture f;
    f.processor->prepareToPlay (48000.0, 256);
    tick (*f.editor);
    // SetUp cleared the user folders, so no mappings file exists yet.
    ASSERT_FALSE (getMappingsFile().exists());

    f.editor->learnButtonClicked();
    tick (*f.editor);
    EXPECT_EQ (f.editor->statusLabel.getText(), learnText);

    // A note-on while learning is armed is learned. The same tick saves the file with a channel 1
    // note 60 line and returns the button to "Learn".
    runBlock (*f.processor, { juce::MidiMessage::noteOn (1, 60, 0.8f) });
    tick (*f.editor);
    EXPECT_TRUE (getMappingsFile().loadFileAsString().contains ("\nnote 1 60 "));
    EXPECT_EQ (f.editor->learnButton.getButtonText(), "Learn");

    // i = 1 is the learn tick itself. The mapped text must show through i = 59 and be gone at i =
    // 60, after which the line falls back to the bypassed text.
    for (int i = 1; i <= 60; ++i)
    {
        if (i > 1)
            tick (*f.editor);
        EXPECT_EQ (f.editor->statusLabel.getText() == mappedText, i < 60) << "tick " << i;
    }
    EXPECT_EQ (f.editor->statusLabel.getText(), bypassedText);
}

TEST_F (EditorTimer, AStatusMessageCountsDownUnderTheLearnTextAndIsGoneAfter150Ticks)
{
    EditorFixture f;
    f.editor->statusMessage = "Could not start recording.";
    f.editor->statusMessageTicks = 150;
    tick (*f.editor);
    EXPECT_EQ (f.editor->statusLabel.getText(), "Could not start recording.");
    EXPECT_EQ (statusColour (*f.editor), ui::amber);

    // Arming learning takes over the line, but the message keeps counting down underneath it.
    // After ticks 1 to 149 it is still set, and tick 150 clears it.
    f.editor->learnButtonClicked();
    for (int i = 2; i < 150; ++i)
    {
        tick (*f.editor);
        ASSERT_EQ (f.editor->statusLabel.getText(), learnText) << "tick " << i;
        ASSERT_EQ (statusColour (*f.editor), ui::accent);
    }
    EXPECT_TRUE (f.editor->statusMessage.isNotEmpty());
    tick (*f.editor);
    EXPECT_TRUE (f.editor->statusMessage.isEmpty());

    // Disarming now shows the active text, not the expired message.
    f.editor->learnButtonClicked();
    tick (*f.editor);
    EXPECT_EQ (f.editor->statusLabel.getText(), activeText);
}

TEST_F (EditorTimer, TheStatusLineShowsTheFirstRowThatApplies)
{
    const struct
    {
        // Rows are in priority order: message, then mapped, typing, override, and finally bypassed
        // or active. The fifth row shows that an override wins even when harmony is not bypassed.
        bool message, mapped, typing, overrideMapping, bypassed;
        juce::String text;
        juce::Colour colour;
    } rows[] = {
        { true, true, true, true, true, "Saved.", ui::amber },
        { false, true, true, true, true, mappedText, ui::accent },
        { false, false, true, true, true, typingText, ui::accent },
        { false, false, false, true, true, overrideText, ui::amber },
        { false, false, false, true, false, overrideText, ui::amber },
        { false, false, false, false, true, bypassedText, ui::textDim },
        { false, false, false, false, false, activeText, ui::textLight },
    };

    for (const auto& row : rows)
    {
        clearUserFolders(); // the mapping of an earlier row was saved to the mappings file
        EditorFixture f;
        auto& p = *f.processor;
        auto& e = *f.editor;
        p.prepareToPlay (48000.0, 256);
        // Voice 1 at 4 or 0 and all others at 0. runBlock lets the processor decide autoBypassed,
        // which is then asserted.
        setVoices (p, { row.bypassed ? 0 : 4, 0, 0, 0 }, { 0, 0, 0, 0 }, { false, false, false, false });
        runBlock (p);
        ASSERT_EQ (p.autoBypassed.load(), row.bypassed);

        if (row.overrideMapping)
        {
            // A CC 13 mapping on channel 1 counts as a voice-control override.
            ASSERT_EQ (p.mappingTable.loadFromText ("QELMAP v1\ncc 1 13 4 7 0 0 0 0 1 1\n"), 1u);
        }
        if (row.typing)
            e.setMusicalTyping (true);
        // Set directly, as the learn tick would, so no chord has to be learned.
        if (row.mapped)
            e.mappedTicks = 60;
        if (row.message)
        {
            e.statusMessage = "Saved.";
            e.statusMessageTicks = 150;
        }

        tick (e);
        EXPECT_EQ (e.statusLabel.getText(), row.text);
        EXPECT_EQ (statusColour (e), row.colour) << row.text;
    }
}

TEST_F (EditorTimer, OnlyLearnedVoiceControllersCountAsOverrides)
{
    const struct
    {
        const char* line;
        bool overrides;
    } cases[] = {
        { "cc 1 11", true },
        { "cc 5 14", true },
        { "cc 1 16", true },
        { "cc 16 19", true },
        { "cc 1 10", false },
        { "cc 1 15", false },
        { "cc 1 20", false },
        { "note 1 13", false },
    };

    for (const auto& c : cases)
    {
        MidiMappingTable table;
        ASSERT_EQ (table.loadFromText (std::string ("QELMAP v1\n") + c.line + " 4 7 0 0 0 0 1 1\n"), 1u);
        EXPECT_EQ (Editor::hasVoiceControlOverride (table), c.overrides) << c.line;
        // The scan leaves busy at 0, so it releases its hold on the table.
        EXPECT_EQ (table.busy.load(), 0);
    }
}

TEST_F (EditorTimer, TheOverrideScanHoldsTheTableWithoutAllocating)
{
    // 16 channels times numbers 20 to 127 give 1728 mappings that do not count as overrides, then
    // one CC 17 mapping on channel 16 is appended, which the scan must find.
    std::string text = "QELMAP v1\n";
    for (int channel = 1; channel <= 16; ++channel)
        for (int number = 20; number < 128; ++number)
            text += "cc " + std::to_string (channel) + " " + std::to_string (number) + " 4 7 0 0 0 0 1 1\n";
    text += "cc 16 17 4 7 0 0 0 0 1 1\n";

    MidiMappingTable table;
    ASSERT_GT (table.loadFromText (text), 1000u);

    bool found = false;
    // -1 shows if the count was never read.
    int allocations = -1;
    {
        // Scoped to the single call, so only allocations made by the scan are counted.
        RealtimeViolationCounter counter;
        found = Editor::hasVoiceControlOverride (table);
        allocations = counter.allocations();
    }
    EXPECT_TRUE (found);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (table.busy.load(), 0);
}

TEST_F (EditorTimer, TheLearnButtonBlinksEvery400MsAndReadsCancelWhileArmed)
{
    EditorFixture f;
    f.editor->learnButtonClicked();

    bool sawLit = false, sawDark = false;
    for (int i = 0; i < 200 && ! (sawLit && sawDark); ++i)
    {
        // The phase is the millisecond counter divided by 400, and even phases are lit. A tick
        // that crosses a phase boundary is skipped.
        const auto phaseBefore = juce::Time::getMillisecondCounter() / 400;
        tick (*f.editor);
        if (juce::Time::getMillisecondCounter() / 400 != phaseBefore)
            continue; // the tick straddled a phase change

        const bool lit = phaseBefore % 2 == 0;
        (lit ? sawLit : sawDark) = true;
        EXPECT_EQ (f.editor->learnButton.findColour (juce::TextButton::buttonColourId), lit ? ui::accent : ui::badge);
        EXPECT_EQ (f.editor->learnButton.findColour (juce::TextButton::textColourOffId), lit ? ui::background : ui::textWhite);
        EXPECT_EQ (f.editor->learnButton.getButtonText(), "Cancel");
        // 40 ms pauses let phases change well within the 200-iteration cap.
        juce::Thread::sleep (40);
    }
    EXPECT_TRUE (sawLit && sawDark);

    f.editor->learnButtonClicked();
    tick (*f.editor);
    EXPECT_EQ (f.editor->learnButton.getButtonText(), "Learn");
    // After cancelling, the colours are removed, not set to other values.
    EXPECT_FALSE (f.editor->learnButton.isColourSpecified (juce::TextButton::buttonColourId));
    EXPECT_FALSE (f.editor->learnButton.isColourSpecified (juce::TextButton::textColourOffId));
}

TEST_F (EditorTimer, AnOpenMappingsPanelShowsEveryChangeOfTheTableOnTheNextTick)
{
    const std::pair<const char*, std::function<void (QelHarmonizerPluginAudioProcessor&)>> changes[] = {
        { "a chord learned by MIDI", [] (QelHarmonizerPluginAudioProcessor& p)
          {
              // Arms the table directly; no editor click is involved.
              p.mappingTable.learnArmed = true;
              runBlock (p, { juce::MidiMessage::noteOn (2, 62, (juce::uint8) 100) });
          } },
        // A host restoring a saved state replaces the table without anything being learned.
        { "the table replaced", [] (QelHarmonizerPluginAudioProcessor& p)
          { p.mappingTable.loadFromText ("QELMAP v1\nnote 1 60 0 4 7 0 0 0 0 1\ncc 1 20 5 0 0 0 0 0 0 0\nnote 4 70 0 0 0 0 0 0 0 0\n"); } },
    };

    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        EditorFixture f;
        f.processor->prepareToPlay (48000.0, 256);
        // The panel starts with one row. After each change and one tick, its rows must match
        // copyEntries byte for byte and in order.
        f.processor->mappingTable.loadFromText ("QELMAP v1\ncc 3 30 1 0 0 0 0 0 0 0\n");
        f.editor->showMappingsPanel();
        auto& panel = *f.editor->mappingsPanel;
        ASSERT_EQ (panel.rows.size(), 1);

        change (*f.processor);
        tick (*f.editor);

        std::vector<MidiMapping> entries;
        f.processor->mappingTable.copyEntries (entries);
        ASSERT_GT (entries.size(), 1u);
        ASSERT_EQ (panel.rows.size(), (int) entries.size());
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ (std::memcmp (&panel.rows[(int) i]->mapping, &entries[i], sizeof (MidiMapping)), 0) << i;
    }
}

// The panels that the first run opens are built elsewhere; what this tick itself leaves behind is
// the settings key that ends the standalone first run, and that it acts only once.
TEST_F (EditorTimer, TheFirstTickEndsTheStandaloneFirstRunInTheSettingsFile)
{
    for (auto flavour : { Flavour::standalone, Flavour::plugin })
    {
        clearUserFolders();
        EditorFixture f (flavour);
        f.editor->firstRunPending = true;
        tick (*f.editor);
        EXPECT_FALSE (f.editor->firstRunPending);
        // After the tick the settings key reads true for the standalone editor and false for the
        // plug-in.
        EXPECT_EQ (ui::readUiBool (ui::standaloneAudioDoneKey), flavour == Flavour::standalone);
    }
}

TEST_F (EditorTimer, TheUpdateButtonAppearsOnTheNextTickWithoutALayoutChange)
{
    EditorFixture f;
    tick (*f.editor);
    EXPECT_FALSE (f.editor->updateButton.isVisible());
    const auto bounds = f.editor->updateButton.getBounds();
    auto& counter = countRepaints (*f.editor);

    // Only the processor flag is set. The next tick must show the button at its old bounds with
    // exactly one full repaint.
    f.processor->updateChecker.updateAvailable = true;
    tick (*f.editor);
    EXPECT_TRUE (f.editor->updateButton.isVisible());
    EXPECT_EQ (f.editor->updateButton.getBounds(), bounds);
    EXPECT_EQ (counter.fullRepaints, 1);
}

TEST_F (EditorTimer, WithoutAStandaloneHolderTheSpeakerTestKeepsTheSubtitle)
{
    EditorFixture f;
    f.editor->subtitleLabel.setText ("subtitle", juce::dontSendNotification);
    // speakerCheckTicks counts up to 29, and the 30th tick runs the check and resets it to 0. With
    // no standalone holder the check finds no laptop speakers, shows no warning and leaves the
    // subtitle as it was.
    tick (*f.editor, 29);
    EXPECT_EQ (f.editor->speakerCheckTicks, 29);
    tick (*f.editor);
    EXPECT_EQ (f.editor->speakerCheckTicks, 0);
    EXPECT_FALSE (f.editor->usesLaptopSpeakers());
    EXPECT_FALSE (f.editor->speakerWarningShown);
    EXPECT_EQ (f.editor->subtitleLabel.getText(), "subtitle");
}

} // namespace qel::test
