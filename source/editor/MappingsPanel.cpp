/*
 * Shows the processor's learned MIDI mappings as a scrolling list, one Row per mapping naming its
 * trigger and the chord for the four voices, each with a delete button, plus buttons to close the
 * panel or reset to defaults. refresh copies the mapping table's entries, rebuilds every Row
 * inside rowHolder and sizes it for the viewport. resized calls refresh, so the rows follow the
 * panel's width. Deleting a row erases it from the table, bumps the table's revision, asks the
 * processor to save, and schedules a refresh on the message thread.
 */
#include "editor/MappingsPanel.h"

#include <vector>

using MappingsPanel = QelHarmonizerPluginAudioProcessorEditor::MappingsPanel;

namespace
{
// Rows are 32 pixels tall and start every 36, which leaves a 4-pixel gap between them.
constexpr int rowHeight = 32;
constexpr int rowPitch = 36;

juce::String signedNumber (int value)
{
    // Only positive values get a "+": 7 gives "+7", 0 gives "0", and -5 gives "-5".
    return (value > 0 ? "+" : "") + juce::String (value);
}

} // namespace

MappingsPanel::MappingsPanel (QelHarmonizerPluginAudioProcessorEditor& e)
    : editor (e)
{
    qel::ui::setStyle (closeButton, qel::ui::defaultStyle);
    closeButton.onClick = [this]
    { editor.closeMappingsPanel(); };
    addAndMakeVisible (closeButton);

    qel::ui::setStyle (resetDefaultsButton, qel::ui::dangerStyle);
    resetDefaultsButton.onClick = [this]
    { editor.resetMappingsToDefaults(); };
    addAndMakeVisible (resetDefaultsButton);

    viewport.setViewedComponent (&rowHolder, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (8);
    addAndMakeVisible (viewport);

    setOpaque (false);
}

MappingsPanel::~MappingsPanel() = default;

bool MappingsPanel::isAmber (const qel::MidiMapping& m)
{
    // Only control changes numbered 11 to 14 or 16 to 19 are amber; CC 15 and every note trigger
    // are not.
    return m.kind == qel::MidiMapping::controlChange && ((m.number >= 11 && m.number <= 14) || (m.number >= 16 && m.number <= 19));
}

juce::String MappingsPanel::triggerText (const qel::MidiMapping& m)
{
    static const char* const noteNames[] = { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    const auto channel = "Ch " + juce::String ((int) m.channel) + "  ";

    if (m.kind == qel::MidiMapping::controlChange)
        return channel + "CC " + juce::String ((int) m.number);

    // The octave is the note number / 12 - 1, so note 61 reads "C#4" and note 60 reads "C4".
    return channel + noteNames[m.number % 12] + juce::String ((int) m.number / 12 - 1);
}

juce::String MappingsPanel::chordText (const qel::MidiMapping& m)
{
    juce::StringArray parts;

    // Always four voices, lettered A to D as 'A' + v.
    for (int v = 0; v < 4; ++v)
    {
        auto part = juce::String::charToString ((juce::juce_wchar) ('A' + v)) + ": ";

        if (m.mutes[v] != 0)
        {
            part << "mute";
        }
        else
        {
            part << signedNumber (m.intervals[v]);

            // Cents appear only when the mapping carries cents and that voice's offset is
            // non-zero.
            if (m.hasCents != 0 && m.cents[v] != 0)
                part << " " << signedNumber (m.cents[v]) << "c";
        }

        parts.add (part);
    }

    return parts.joinIntoString ("    ");
}

int MappingsPanel::rowWidth() const
{
    // Keeps 14 pixels of the viewport's width clear, next to its 8-pixel vertical scroll bar, but
    // never goes below 100.
    return juce::jmax (viewport.getWidth() - 14, 100);
}

void MappingsPanel::refresh()
{
    // Clearing the OwnedArray deletes the old rows, and deleting a component also takes it out of
    // rowHolder.
    rows.clear();

    std::vector<qel::MidiMapping> mappings;
    // Rows are built from a copy of the entries, and each Row keeps its own copy of its mapping.
    editor.processorRef.mappingTable.copyEntries (mappings);

    hasAmberRows = false;
    const int width = rowWidth();
    int y = 0;

    for (const auto& m : mappings)
    {
        // The flag decides whether paint shows the amber hint above the list.
        hasAmberRows = hasAmberRows || isAmber (m);
        auto row = std::make_unique<Row> (*this, m);
        rowHolder.addAndMakeVisible (*row);
        row->setBounds (0, y, width, rowHeight);
        y += rowPitch;
        rows.add (row.release());
    }

    // An empty table gives rowHolder a height of 1 rather than 0.
    rowHolder.setSize (width, juce::jmax (y, 1));
    // Repaints so the empty-state text or the amber hint matches the new rows.
    repaint();
}

void MappingsPanel::paint (juce::Graphics& g)
{
    const auto w = getWidth();

    qel::ui::paintCard (g, getLocalBounds().toFloat(), 12.0f, false, qel::ui::panel, qel::ui::accent);

    g.setColour (qel::ui::textWhite);
    g.setFont (qel::ui::makeFont (700, 16.0f, 0.0f));
    g.drawText ("Learned mappings", 18, 12, 260, 22, juce::Justification::centredLeft, true);

    g.setFont (qel::ui::makeFont (400, 11.5f, 0.0f));

    // The empty message takes priority; the amber hint shows only when there are rows and at least
    // one of them is amber.
    if (rows.isEmpty())
    {
        g.setColour (qel::ui::textDim);
        g.drawFittedText ("No mappings yet.\nSet the knobs to a chord, click Learn, then press a key on your controller.",
                          18, 50, w - 36, 44, juce::Justification::topLeft, 3, 0.0f);
    }
    else if (hasAmberRows)
    {
        g.setColour (qel::ui::amber);
        g.drawText ("Amber rows override the Quorril's live control of that CC. Delete them to restore it.",
                    18, 34, w - 36, 14, juce::Justification::centredLeft, true);
    }
}

void MappingsPanel::resized()
{
    const auto w = getWidth();
    // The buttons are anchored to the right edge, with reset 8 pixels left of close; the viewport
    // fills the rest below the title.
    closeButton.setBounds (w - 82, 12, 64, 24);
    resetDefaultsButton.setBounds (closeButton.getX() - 188, 12, 180, 24);
    viewport.setBounds (14, 54, w - 28, getHeight() - 66);
    // Rebuilds the rows at the new width. This is also how rows first appear, since the
    // constructor builds none.
    refresh();
}

MappingsPanel::Row::Row (MappingsPanel& o, const qel::MidiMapping& m)
    : owner (o)
    , mapping (m)
{
    qel::ui::setStyle (deleteButton, qel::ui::dangerStyle);
    deleteButton.setColour (juce::TextButton::textColourOffId, qel::ui::textWhite);
    deleteButton.setTooltip ("Delete this mapping");
    deleteButton.onClick = [this]
    { deleteMapping(); };
    addAndMakeVisible (deleteButton);
}

MappingsPanel::Row::~Row() = default;

void MappingsPanel::Row::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();

    qel::ui::paintCard (g, getLocalBounds().toFloat(), 6.0f, false, qel::ui::badge, qel::ui::accent);

    if (isAmber (mapping))
    {
        g.setColour (qel::ui::amber);
        // A thin amber stripe on the left edge marks rows that take over a CC.
        g.fillRoundedRectangle (0.0f, 6.0f, 4.0f, (float) (h - 12), 2.0f);
    }

    g.setColour (qel::ui::textWhite);
    g.setFont (qel::ui::makeFont (500, 12.0f, 0.0f));
    g.drawText (triggerText (mapping), 14, 0, 110, h, juce::Justification::centredLeft, true);

    g.setColour (qel::ui::textLight);
    g.setFont (qel::ui::makeFont (400, 11.5f, 0.0f));
    g.drawText (chordText (mapping), 130, 0, w - 172, h, juce::Justification::centredLeft, true);
}

void MappingsPanel::Row::resized()
{
    // A 26 by 22 delete button, centred vertically near the row's right edge.
    deleteButton.setBounds (getWidth() - 32, (getHeight() - 22) / 2, 26, 22);
}

void MappingsPanel::Row::deleteMapping()
{
    auto& processor = owner.editor.processorRef;

    // The revision moves even when the mapping had already gone, so the file and the panel catch up.
    processor.mappingTable.eraseFirst (mapping.key());
    processor.mappingTable.revision.fetch_add (1);
    processor.saveMappingsIfChanged();

    // The refresh deletes this row, so it runs after the click, and only if the panel still exists.
    juce::MessageManager::callAsync ([panel = juce::Component::SafePointer<MappingsPanel> (&owner)]
                                     {
                                         if (panel != nullptr)
                                             panel->refresh(); });
}
