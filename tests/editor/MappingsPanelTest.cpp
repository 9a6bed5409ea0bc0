/*
 * Tests the editor's mappings panel against the processor's mapping table. It covers trigger and
 * chord text, layout and drawn colours, row deletion, reset, scrolling, posted closes, and
 * learning without allocation afterwards. Each fixture test loads the table from "QELMAP v1" text,
 * opens the panel through the editor, acts through button onClick handlers, and checks the table
 * entries, its revision count, the written mappings file and the panel's rows. Some panel changes
 * arrive only after pumpMessages runs the message loop, so several tests check state both before
 * and after pumping. User folders are cleared before each test and after each fixture is torn
 * down.
 */
#include "editor/MappingsPanel.h"
#include "editor/EditorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace qel::test
{
namespace
{
using MappingsPanel = QelHarmonizerPluginAudioProcessorEditor::MappingsPanel;

// Runs the JUCE dispatch loop for up to 50 ms so that posted messages, such as deferred closes and
// row refreshes, are delivered before the test checks their effect.
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

std::string mappingsText (const std::vector<std::string>& lines)
{
    // Builds loader input as the header line plus one line per entry, each ending in "\n"; for
    // example { "a", "b" } gives "QELMAP v1\na\nb\n", and an empty list gives the header alone.
    std::string text = "QELMAP v1\n";
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

MidiMapping mappingFrom (const std::string& line)
{
    // A fresh table is used so the parsed line is entry 0; at() throws if the loader accepted
    // nothing.
    MidiMappingTable table;
    table.loadFromText (mappingsText ({ line }));
    return table.entries.at (0);
}

std::vector<std::string> noteLines (int count)
{
    std::vector<std::string> lines;
    // Uses channel 1 with note numbers 0 to count - 1, so every line has a different key; each
    // line has offsets 7 4 0 -5 and mutes only voice C.
    for (int i = 0; i < count; ++i)
        lines.push_back ("note 1 " + std::to_string (i) + " 7 4 0 -5 0 0 1 0");
    return lines;
}

juce::String fileText()
{
    // Reads the mappings file as the code under test last wrote it.
    return getMappingsFile().loadFileAsString();
}

juce::String withCrLf (const std::string& text)
{
    // The written file uses CRLF line endings, so text built with "\n" is converted before
    // comparing.
    return juce::String (text).replace ("\n", "\r\n");
}

bool sameMapping (const MidiMapping& a, const MidiMapping& b)
{
    // Byte-wise comparison, so every field of the two mappings must match, including cents and
    // flags.
    return std::memcmp (&a, &b, sizeof (a)) == 0;
}

int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            // A pixel counts when each of red, green and blue lies within 23 of the target; alpha
            // is ignored. Tests treat more than 20 such pixels as evidence that text or a bar of
            // that colour is drawn in the area.
            const auto p = image.getPixelAt (x, y);
            if (std::abs (p.getRed() - colour.getRed()) < 24 && std::abs (p.getGreen() - colour.getGreen()) < 24
                && std::abs (p.getBlue() - colour.getBlue()) < 24)
                ++count;
        }
    return count;
}

void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected)
{
    // Exact ARGB match, alpha included, with the coordinates reported on failure.
    EXPECT_EQ (image.getPixelAt (x, y).getARGB(), expected.getARGB()) << "at " << x << ", " << y;
}

class MappingsPanelTest : public ::testing::Test
{
protected:
    void SetUp() override { clearUserFolders(); }
    void TearDown() override
    {
        // The fixture is destroyed before pumping, so anything the editor posted is delivered
        // after it is gone. This must not crash.
        f.reset();
        pumpMessages();
        clearUserFolders();
    }

    void open (const std::vector<std::string>& lines)
    {
        // Loads the table directly, without touching the file, then opens the panel. ASSERT_NE in
        // this void helper returns only from open(), so the calling test continues even if it
        // fails.
        f->processor->mappingTable.loadFromText (mappingsText (lines));
        f->editor->showMappingsPanel();
        ASSERT_NE (panel(), nullptr);
    }

    // Null while the panel is closed.
    MappingsPanel* panel() const { return f->editor->mappingsPanel.get(); }
    MidiMappingTable& table() const { return f->processor->mappingTable; }

    // Each test gets a fresh fixture; looping tests reassign f so that each case starts from a new
    // editor and processor.
    std::unique_ptr<EditorFixture> f = std::make_unique<EditorFixture>();
};

// Exercises the static text helpers on parsed mappings with no editor. In each line the two
// numbers after kind and channel/number are followed by four offsets for A to D, then four mute
// flags, then optionally a further value and four cents. Notes name 60 as C4, so 0 is C-1 and 127
// is G9. In these cases amber holds only for CC 11, 14, 16 and 19.
TEST (MappingsPanelTexts, TriggerChordAndAmberFollowTheMapping)
{
    struct Case
    {
        std::string line;
        bool clearCentsFlag;
        const char* trigger;
        const char* chord;
        bool amber;
    };

    const Case cases[] = {
        { "note 3 61 7 0 0 -5 0 1 0 0", false, "Ch 3  C#4", "A: +7    B: mute    C: 0    D: -5", false },
        { "note 2 60 0 4 7 0 0 0 0 1", false, "Ch 2  C4", "A: 0    B: +4    C: +7    D: mute", false },
        { "note 1 0 0 0 0 0 0 0 0 0", false, "Ch 1  C-1", "A: 0    B: 0    C: 0    D: 0", false },
        { "note 16 127 24 -24 1 -1 0 0 0 0", false, "Ch 16  G9", "A: +24    B: -24    C: +1    D: -1", false },
        { "note 1 11 0 0 0 0 1 1 1 1", false, "Ch 1  B-1", "A: mute    B: mute    C: mute    D: mute", false },
        // Cents only where set, not muted and not 0.
        { "cc 1 11 7 0 0 -5 0 1 0 0 0 30 12 -20", false, "Ch 1  CC 11", "A: +7    B: mute    C: 0 +12c    D: -5 -20c", true },
        { "cc 1 11 7 0 0 -5 0 1 0 0 0 30 12 -20", true, "Ch 1  CC 11", "A: +7    B: mute    C: 0    D: -5", true },
        { "cc 16 14 0 0 0 0 0 0 0 0", false, "Ch 16  CC 14", "A: 0    B: 0    C: 0    D: 0", true },
        { "cc 1 16 0 0 0 0 0 0 0 0", false, "Ch 1  CC 16", "A: 0    B: 0    C: 0    D: 0", true },
        { "cc 1 19 0 0 0 0 0 0 0 0", false, "Ch 1  CC 19", "A: 0    B: 0    C: 0    D: 0", true },
        { "cc 1 10 0 0 0 0 0 0 0 0", false, "Ch 1  CC 10", "A: 0    B: 0    C: 0    D: 0", false },
        { "cc 1 15 0 0 0 0 0 0 0 0", false, "Ch 1  CC 15", "A: 0    B: 0    C: 0    D: 0", false },
        { "cc 1 20 0 0 0 0 0 0 0 0", false, "Ch 1  CC 20", "A: 0    B: 0    C: 0    D: 0", false },
    };

    for (const auto& c : cases)
    {
        auto m = mappingFrom (c.line);
        // Clearing hasCents after parsing shows that cents text follows this flag, not merely the
        // nonzero cents values still stored.
        if (c.clearCentsFlag)
            m.hasCents = 0;

        EXPECT_EQ (MappingsPanel::triggerText (m), c.trigger) << c.line;
        EXPECT_EQ (MappingsPanel::chordText (m), c.chord) << c.line;
        EXPECT_EQ (MappingsPanel::isAmber (m), c.amber) << c.line;
    }
}

TEST_F (MappingsPanelTest, RowsShowTheTableInOrderOverThePanelArea)
{
    open ({ "note 3 61 7 0 0 -5 0 1 0 0", "cc 1 11 7 0 0 -5 0 1 0 0", "cc 2 20 1 2 3 4 0 0 0 0" });

    EXPECT_EQ (panel()->getBounds(), juce::Rectangle<int> (20, 148, 680, 322));
    const auto& children = f->editor->getChildren();
    // Every child added after the panel must be always on top, so nothing lies between the panel
    // and the controls drawn over it.
    for (int i = children.indexOf (panel()) + 1; i < children.size(); ++i)
        EXPECT_TRUE (children[i]->isAlwaysOnTop()) << "above the panel: child " << i;
    EXPECT_EQ (f->editor->mapsButton.getButtonText(), "Back");
    EXPECT_EQ (panel()->closeButton.getBounds(), juce::Rectangle<int> (598, 12, 64, 24));
    EXPECT_EQ (panel()->resetDefaultsButton.getBounds(), juce::Rectangle<int> (410, 12, 180, 24));
    EXPECT_EQ (ui::getStyle (panel()->resetDefaultsButton), ui::dangerStyle);
    EXPECT_EQ (panel()->viewport.getBounds(), juce::Rectangle<int> (14, 54, 652, 256));
    EXPECT_FALSE (panel()->isOpaque());

    ASSERT_EQ (panel()->rows.size(), 3);
    EXPECT_TRUE (panel()->hasAmberRows);
    // Rows are spaced 36 pixels apart and are 32 high, so three rows give a holder height of 3 ×
    // 36 = 108.
    EXPECT_EQ (panel()->rowHolder.getBounds(), juce::Rectangle<int> (0, 0, 638, 108));

    for (int i = 0; i < 3; ++i)
    {
        auto* row = panel()->rows[i];
        EXPECT_TRUE (sameMapping (row->mapping, table().entries[(size_t) i])) << i;
        EXPECT_EQ (row->getParentComponent(), &panel()->rowHolder);
        EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (0, 36 * i, 638, 32)) << i;
        EXPECT_EQ (row->deleteButton.getBounds(), juce::Rectangle<int> (606, 5, 26, 22));
        EXPECT_EQ (row->deleteButton.getTooltip(), "Delete this mapping");
        EXPECT_EQ (ui::getStyle (row->deleteButton), ui::dangerStyle);
    }
}

TEST_F (MappingsPanelTest, PixelsShowFillOutlineAmberBarsAndTheRightNote)
{
    struct Case
    {
        std::vector<std::string> lines;
        bool amberNote, emptyNote;
    };

    const Case cases[] = {
        { { "cc 1 11 7 0 0 -5 0 1 0 0", "note 1 11 0 0 0 0 0 0 0 0" }, true, false },
        { { "cc 1 15 7 0 0 -5 0 1 0 0", "note 1 11 0 0 0 0 0 0 0 0" }, false, false },
        { {}, false, true },
    };

    for (const auto& c : cases)
    {
        // The panel stays open across cases, so the table is emptied and reloaded and refresh()
        // rebuilds the rows before each snapshot.
        f->editor->resetMappingsToDefaults();
        table().loadFromText (mappingsText (c.lines));
        f->editor->showMappingsPanel();
        panel()->refresh();

        const auto image = snapshot (*panel());
        const int w = image.getWidth(), h = image.getHeight();
        // Probe points: the bottom centre is panel fill and the left and top edges are outline.
        // The title band starts at y 12, the amber note band at y 34, and the empty-table note at
        // y 50.
        expectPixel (image, w / 2, h - 4, ui::panel);
        expectPixel (image, 0, h / 2, ui::outline);
        expectPixel (image, w / 2, 0, ui::outline);
        EXPECT_GT (countPixelsNear (image, { 18, 12, 260, 22 }, ui::textWhite), 20);
        // The amber note appears only when some row is amber; CC 15 is not amber, so the second
        // case has none.
        EXPECT_EQ (countPixelsNear (image, { 18, 34, w - 36, 14 }, ui::amber) > 20, c.amberNote);
        if (c.emptyNote)
        {
            EXPECT_GT (countPixelsNear (image, { 18, 50, w - 36, 44 }, ui::textDim), 20);
        }

        for (auto* row : panel()->rows)
        {
            const auto rowImage = snapshot (*row);
            const bool amber = MappingsPanel::isAmber (row->mapping);
            expectPixel (rowImage, row->getWidth() - 38, 4, ui::badge);
            expectPixel (rowImage, row->getWidth() / 2, 0, ui::outline);
            // The left bar of each row takes the amber colour for amber mappings and the badge
            // colour otherwise.
            expectPixel (rowImage, 2, 16, amber ? ui::amber : ui::badge);
            EXPECT_GT (countPixelsNear (rowImage, { 14, 0, 110, 32 }, ui::textWhite), 20);
            EXPECT_GT (countPixelsNear (rowImage, { 130, 0, row->getWidth() - 172, 32 }, ui::textLight), 20);
        }
    }
}

TEST_F (MappingsPanelTest, DeleteErasesTheFirstOfTwoEqualKeysThenRewritesAndRefreshes)
{
    // Entries 0 and 2 share the key cc 1 20 and differ only in offset A. Clicking row 2 removes
    // entry 0, the first entry with an equal key, not the clicked entry.
    open ({ "cc 1 20 1 0 0 0 0 0 0 0", "note 1 60 0 4 7 0 0 0 0 1", "cc 1 20 2 0 0 0 0 0 0 0" });
    const int revision = table().revision;

    panel()->rows[2]->deleteButton.onClick();

    ASSERT_EQ (table().entries.size(), 2u);
    EXPECT_TRUE (sameMapping (table().entries[0], mappingFrom ("note 1 60 0 4 7 0 0 0 0 1")));
    EXPECT_TRUE (sameMapping (table().entries[1], mappingFrom ("cc 1 20 2 0 0 0 0 0 0 0")));
    // One delete bumps the revision once and rewrites the file with the remaining entries.
    EXPECT_EQ (table().revision, revision + 1);
    EXPECT_EQ (fileText(), withCrLf (mappingsText ({ "note 1 60 0 4 7 0 0 0 0 1", "cc 1 20 2 0 0 0 0 0 0 0" })));
    EXPECT_EQ (panel()->rows.size(), 3); // the row being clicked is not deleted under its own handler

    pumpMessages();
    // The row refresh was posted, so the rows change only after the loop runs.
    ASSERT_EQ (panel()->rows.size(), 2);
    EXPECT_TRUE (sameMapping (panel()->rows[1]->mapping, table().entries[1]));
}

TEST_F (MappingsPanelTest, DeleteRemovesExactlyTheClickedRowsMapping)
{
    const std::vector<std::string> lines = { "note 1 60 0 4 7 0 0 0 0 1", "cc 2 20 1 0 0 0 0 0 0 0", "note 3 64 5 0 0 0 0 0 0 0",
                                             "cc 4 21 0 0 12 0 0 0 0 0" };

    for (size_t clicked = 0; clicked < lines.size(); ++clicked)
    {
        SCOPED_TRACE (clicked);
        // A new fixture for each clicked position, so every case deletes from the same four
        // distinct keys.
        f = std::make_unique<EditorFixture>();
        open (lines);

        panel()->rows[(int) clicked]->deleteButton.onClick();
        pumpMessages();

        auto kept = lines;
        kept.erase (kept.begin() + (long) clicked);
        ASSERT_EQ (table().entries.size(), kept.size());
        ASSERT_EQ (panel()->rows.size(), (int) kept.size());
        for (size_t i = 0; i < kept.size(); ++i)
        {
            EXPECT_TRUE (sameMapping (table().entries[i], mappingFrom (kept[i]))) << i;
            EXPECT_TRUE (sameMapping (panel()->rows[(int) i]->mapping, mappingFrom (kept[i]))) << i;
        }
        EXPECT_EQ (fileText(), withCrLf (mappingsText (kept)));
    }
}

TEST_F (MappingsPanelTest, DeletingARowWhoseMappingVanishedStillCountsWritesAndRefreshes)
{
    open ({ "cc 1 20 1 0 0 0 0 0 0 0" });
    // The panel still shows cc 1 20, but the table now holds only note 5 70. Deleting the file
    // afterwards checks that the delete rewrites it.
    table().loadFromText (mappingsText ({ "note 5 70 0 0 0 0 0 0 0 0" }));
    f->processor->saveMappingsIfChanged();
    ASSERT_TRUE (getMappingsFile().deleteFile());
    const int revision = table().revision;

    // No entry matches the row's key, so nothing is removed, yet the revision still rises and the
    // file is written again.
    panel()->rows[0]->deleteButton.onClick();

    EXPECT_EQ (table().entries.size(), 1u);
    EXPECT_EQ (table().revision, revision + 1);
    EXPECT_EQ (fileText(), withCrLf (mappingsText ({ "note 5 70 0 0 0 0 0 0 0 0" })));

    pumpMessages();
    ASSERT_EQ (panel()->rows.size(), 1);
    // After the refresh the row shows the table's entry: note 70 on channel 5, with 60 as C4, is
    // A#4.
    EXPECT_EQ (MappingsPanel::triggerText (panel()->rows[0]->mapping), "Ch 5  A#4");
}

TEST_F (MappingsPanelTest, ResetLeavesOnlyTheHeaderInTheFileAndDisarmsLearning)
{
    // The editor's reset button handler and the panel's reset button must behave the same.
    const std::function<void (EditorFixture&)> ways[] = {
        [] (EditorFixture& e)
        { e.editor->resetButtonClicked(); },
        [] (EditorFixture& e)
        { e.editor->mappingsPanel->resetDefaultsButton.onClick(); },
    };

    for (const auto& reset : ways)
    {
        f = std::make_unique<EditorFixture>();
        open ({ "cc 1 11 1 0 0 0 0 0 0 0", "note 1 60 0 4 7 0 0 0 0 1" });
        table().learnArmed = true;
        const int revision = table().revision;

        reset (*f);

        EXPECT_TRUE (table().entries.empty());
        EXPECT_FALSE (table().learnArmed);
        EXPECT_EQ (table().revision, revision + 1);
        // Header only, with CRLF.
        EXPECT_EQ (fileText(), "QELMAP v1\r\n");
        EXPECT_EQ (panel()->rows.size(), 0); // refreshed at once, not posted
        EXPECT_FALSE (panel()->hasAmberRows);

        // An empty table is reset all the same: counted and written again.
        ASSERT_TRUE (getMappingsFile().deleteFile());
        reset (*f);
        // A second reset on an already empty table still counts one revision and recreates the
        // deleted file.
        EXPECT_EQ (table().revision, revision + 2);
        EXPECT_EQ (fileText(), "QELMAP v1\r\n");
    }
}

TEST_F (MappingsPanelTest, MoreRowsThanFitScrollVertically)
{
    struct Case
    {
        int rows, holderHeight;
        bool scrollBar;
    };

    // Holder height is 36 per row, with a minimum of 1 for an empty table. Seven rows need 252
    // pixels and fit the 256-pixel viewport; twenty need 720 and scroll.
    for (const auto& c : { Case { 0, 1, false }, Case { 7, 252, false }, Case { 20, 720, true } })
    {
        f = std::make_unique<EditorFixture>();
        open (noteLines (c.rows));

        EXPECT_EQ (panel()->rowHolder.getHeight(), c.holderHeight) << c.rows;
        EXPECT_EQ (panel()->viewport.getVerticalScrollBar().isVisible(), c.scrollBar) << c.rows;
        EXPECT_FALSE (panel()->viewport.getHorizontalScrollBar().isVisible());
        if (c.scrollBar)
        {
            EXPECT_EQ (panel()->viewport.getVerticalScrollBar().getWidth(), 8);
        }
    }
}

TEST_F (MappingsPanelTest, ClosesArePostedAndHarmlessOnceTheEditorIsGone)
{
    auto& editor = *f->editor;
    // The first click opens the panel. The second asks to close it, but the close is posted, so
    // the panel and the "Back" label remain until the loop runs.
    editor.mapsButtonClicked();
    auto* opened = panel();
    ASSERT_NE (opened, nullptr);
    editor.mapsButtonClicked(); // open again is no-op; this one closes
    EXPECT_EQ (panel(), opened);
    EXPECT_EQ (editor.mapsButton.getButtonText(), "Back");
    pumpMessages();
    EXPECT_EQ (panel(), nullptr);
    EXPECT_EQ (editor.mapsButton.getButtonText(), "Maps");

    editor.showMappingsPanel();
    opened = panel();
    editor.showMappingsPanel();
    EXPECT_EQ (panel(), opened);
    // Two close requests are pending at once; one pump removes the panel once.
    panel()->closeButton.onClick();
    editor.closeMappingsPanel(); // a second request while closing
    EXPECT_EQ (panel(), opened);
    pumpMessages();
    EXPECT_EQ (panel(), nullptr);
    EXPECT_EQ (editor.mapsButton.getButtonText(), "Maps");

    // A pending close and a pending row refresh, then the editor goes away first.
    open ({ "cc 1 20 1 0 0 0 0 0 0 0", "note 1 60 0 4 7 0 0 0 0 1" });
    // The delete changes the table at once and posts a row refresh, and the close is also posted.
    // The editor is then destroyed before either message runs, and pumping must survive that.
    panel()->rows[0]->deleteButton.onClick();
    editor.closeMappingsPanel();
    f->editor.reset();
    pumpMessages();
    EXPECT_EQ (table().entries.size(), 1u);
}

// Learning must reach every distinct trigger after the table was emptied, thinned or replaced,
// and the audio thread must still allocate nothing while it learns.
TEST_F (MappingsPanelTest, AfterResetDeleteOrLoadEveryKeyCanBeLearnedWithoutAllocating)
{
    // Fills the table to maxLoadedEntries with one repeated key: note on channel 1, number 0.
    const std::vector<std::string> sameKeyEveryLine (MidiMappingTable::maxLoadedEntries, "note 1 0 0 0 0 0 0 0 0 0");
    // Two kinds (note and CC) × 16 channels × 128 numbers gives 4096 keys, the set the loop below
    // plays.
    constexpr size_t distinctKeys = 2 * 16 * 128;

    struct Case
    {
        const char* name;
        std::function<void (EditorFixture&)> change;
        size_t entriesAfterLearning;
    };

    const Case cases[] = {
        { "reset", [] (EditorFixture& e)
          { e.editor->resetMappingsToDefaults(); },
          distinctKeys },
        { "delete rows", [] (EditorFixture& e)
          {
              e.editor->showMappingsPanel();
              // The rows are not refreshed between the two clicks. Both rows carry the same key,
              // so each click removes the first remaining equal entry, leaving maxLoadedEntries -
              // 2.
              e.editor->mappingsPanel->rows[0]->deleteButton.onClick();
              e.editor->mappingsPanel->rows[1]->deleteButton.onClick();
              pumpMessages();
          },
          MidiMappingTable::maxLoadedEntries - 2 + distinctKeys - 1 },
        { "load", [] (EditorFixture& e)
          { e.processor->mappingTable.loadFromText (mappingsText ({ "cc 1 11 0 0 0 0 0 0 0 0" })); },
          distinctKeys },
        { "load full", [&] (EditorFixture& e)
          { e.processor->mappingTable.loadFromText (mappingsText (sameKeyEveryLine)); },
          MidiMappingTable::maxLoadedEntries + distinctKeys - 1 },
    };

    for (const auto& c : cases)
    {
        f = std::make_unique<EditorFixture>();
        auto& p = *f->processor;
        p.mappingTable.loadFromText (mappingsText (sameKeyEveryLine));
        c.change (*f);
        // Block size 32 matches the 2 × 32 buffer used below.
        p.prepareToPlay (48000.0, 32);

        juce::AudioBuffer<float> buffer (2, 32);
        juce::MidiBuffer midi;
        // Space is reserved before the counting scope, so adding one event per block inside it
        // need not grow the buffer.
        midi.ensureSize (256);
        const int revision = p.mappingTable.revision;
        {
            // Counts allocations and I/O calls while in scope; both are expected to be zero after
            // all 4096 blocks.
            RealtimeViolationCounter counter;
            for (int kind = 0; kind < 2; ++kind)
                for (int channel = 1; channel <= 16; ++channel)
                    for (int number = 0; number < 128; ++number)
                    {
                        buffer.clear();
                        midi.clear();
                        midi.addEvent (kind == 0 ? juce::MidiMessage::noteOn (channel, number, (juce::uint8) 100)
                                                 : juce::MidiMessage::controllerEvent (channel, number, 99),
                                       0);
                        // Re-armed before every block. The revision check afterwards expects
                        // exactly one change per block.
                        p.mappingTable.learnArmed = true;
                        p.processBlock (buffer, midi);
                    }
            EXPECT_EQ (counter.allocations(), 0) << c.name;
            EXPECT_EQ (counter.ioCalls(), 0) << c.name;
        }

        // One revision per played key, whether the key was new or already present.
        EXPECT_EQ (p.mappingTable.revision - revision, (int) distinctKeys) << c.name;
        EXPECT_EQ (p.mappingTable.entries.size(), c.entriesAfterLearning) << c.name;
        p.releaseResources();
    }
}

} // namespace
} // namespace qel::test
