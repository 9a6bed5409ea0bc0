#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qel::test;

namespace
{
const char* const allParameters[] = { "DRYWET", "INTERVAL_A", "INTERVAL_B", "INTERVAL_C", "INTERVAL_D", "MUTE_A", "MUTE_B",
                                      "MUTE_C", "MUTE_D", "INPUT_GAIN", "OUTPUT_GAIN", "HEAR_ME", "CENTS_A", "CENTS_B",
                                      "CENTS_C", "CENTS_D" };

juce::MemoryBlock stateOf (QelHarmonizerPluginAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

juce::MemoryBlock blockFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block;
}

/** A block with the framework's header around any text. */
juce::MemoryBlock stateBlock (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) text.size() + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

void restore (QelHarmonizerPluginAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation (block.getData(), (int) block.getSize());
}

std::vector<float> parameterValues (QelHarmonizerPluginAudioProcessor& p)
{
    std::vector<float> values;
    for (const char* id : allParameters)
        values.push_back (getParameter (p, id));
    return values;
}

/** Text nested depth levels deep inside a "Parameters" root. */
std::string nested (int depth)
{
    std::string text = "<Parameters>";
    for (int i = 1; i < depth; ++i)
        text += "<PARAM>";
    return text;
}

/** True when a prepared processor turns a sine into finite output that is not silent. */
bool stillPlays (QelHarmonizerPluginAudioProcessor& p)
{
    p.prepareToPlay (44100.0, 256);
    const auto output = process (p, sine (440.0, 44100.0, 8192), 256);
    float peak = 0.0f;
    for (const float x : output)
    {
        if (! std::isfinite (x))
            return false;
        peak = std::max (peak, std::abs (x));
    }
    return peak > 0.05f;
}

struct SavedState : ::testing::Test
{
    void SetUp() override { clearUserFolders(); }
};
} // namespace

TEST_F (SavedState, BlockLayout)
{
    auto p = makeStandaloneProcessor();
    p->mappingTable.loadFromText ("QELMAP v1\nnote 2 60 0 4 7 0 0 0 0 1\n");
    const auto block = stateOf (*p);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (std::vector<int> (bytes, bytes + 4), (std::vector<int> { 0x56, 0x43, 0x32, 0x21 }));
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const juce::String xml (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (bytes + 8)), block.getSize() - 9);
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    EXPECT_FALSE (xml.containsChar ('\n'));
    auto root = juce::parseXML (xml);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getTagName(), "Parameters");
    EXPECT_EQ (root->getStringAttribute ("midiLearnTable"), "QELMAP v1\nnote 2 60 0 4 7 0 0 0 0 1\n");
    EXPECT_EQ (root->getNumChildElements(), 16);
}

TEST_F (SavedState, RoundTripRestoresEveryParameterAndTheTable)
{
    auto source = makeStandaloneProcessor();
    const float values[] = { 37.25f, 7, -12, 4, 24, 0, 1, 0, 1, -3.5f, 6.2f, 0, 10, -20, 30, -50 };
    for (size_t i = 0; i < 16; ++i)
        setParameter (*source, allParameters[i], values[i]);
    source->mappingTable.loadFromText ("QELMAP v1\ncc 1 11 7 0 -5 12 0 1 1 0 0 0 0 10\nnote 2 60 0 4 7 0 0 0 0 1\n"
                                       "note 2 60 1 1 1 1 1 1 1 1\n");

    auto target = makeStandaloneProcessor();
    restore (*target, stateOf (*source));

    EXPECT_EQ (parameterValues (*target), parameterValues (*source));
    EXPECT_EQ (target->mappingTable.toText(), source->mappingTable.toText());
    EXPECT_FALSE (target->parameters.state.hasProperty ("midiLearnTable"));
    EXPECT_EQ (target->parameters.state.getType().toString(), "Parameters");
    EXPECT_EQ (target->savedRevision.load(), target->mappingTable.revision.load());
    EXPECT_FALSE (target->mappingsDirty.load());
}

TEST_F (SavedState, BlocksThatAreNotAStateChangeNothing)
{
    auto source = makeStandaloneProcessor();
    source->mappingTable.loadFromText ("QELMAP v1\n");
    const auto good = stateOf (*source);

    juce::MemoryBlock wrongMagic (good);
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    juce::MemoryBlock zeroLength (good);
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);

    const juce::MemoryBlock cases[] = {
        juce::MemoryBlock (good.getData(), 8),
        juce::MemoryBlock (good.getData(), 3),
        wrongMagic,
        zeroLength,
        blockFromXml ("<Other midiLearnTable=\"QELMAP v1&#10;\"><PARAM id=\"DRYWET\" value=\"3\"/></Other>"),
        stateBlock ("<<<>>>"),
        // Not UTF-8: the XML parser would read past the end of the text.
        stateBlock (std::string ("<Parameters midiLearnTable=\"QELMAP v1&#10;note 1 60 ") + std::string (40, '\xff') + " 0 0\"/>"),
        stateBlock ("<Parameters><PARAM id=\"DRYWET\" value=\"\xed\xa0\x80\"/></Parameters>"), // a surrogate
        stateBlock ("<Parameters><PARAM id=\"DRYWET\" value=\"\xc0\xb1\"/></Parameters>"),     // an overlong form
        // The parser recurses once per level: this deep it overflows the stack.
        stateBlock (nested (300000)),
        stateBlock (nested (33) + "<PARAM id=\"DRYWET\" value=\"3\"/>"),
        // A character reference cut off by the end of the text makes the parser step over the end.
        stateBlock ("<Parameters>&#X"),
        stateBlock ("<Parameters a=\"&#x41\"/>"),
        stateBlock ("<Parameters a=\"&\"/>"),
        stateBlock ("<Parameters a=\"&#0;\"/>"),
        // A processing instruction inside an element makes the parser loop for ever.
        stateBlock ("<Parameters><?x?>text</Parameters>"),
        stateBlock ("<?>><!-- ?><Parameters><?x?>text</Parameters>-->"),
        // An entity name that is markup, or an entity from a document type, would add elements.
        stateBlock ("<Parameters>&<PARAM id=\"DRYWET\" value=\"3\"/>;</Parameters>"),
        stateBlock ("<!DOCTYPE Parameters [<!ENTITY e \"<PARAM id='DRYWET' value='3'/>\">]><Parameters>&e;</Parameters>"),
        // A reference that swallows the closing quote shifts every later attribute.
        stateBlock ("<Parameters><PARAM id=\"&x\" value=\"y;\"/></Parameters>"),
    };

    for (const auto& block : cases)
    {
        SCOPED_TRACE (std::string (static_cast<const char*> (block.getData()), std::min<size_t> (block.getSize(), 60)));
        auto p = makeStandaloneProcessor();
        p->mappingTable.loadFromText ("QELMAP v1\nnote 2 60 0 4 7 0 0 0 0 1\n");
        setParameter (*p, "INTERVAL_C", 5.0f);
        p->mappingsDirty = true;
        const auto before = parameterValues (*p);
        const int revision = p->mappingTable.revision.load();
        const int saved = p->savedRevision.load();

        restore (*p, block);
        EXPECT_EQ (parameterValues (*p), before);
        EXPECT_EQ (p->mappingTable.entries.size(), 1u);
        EXPECT_EQ (p->mappingTable.revision.load(), revision);
        EXPECT_EQ (p->savedRevision.load(), saved);
        EXPECT_TRUE (p->mappingsDirty.load());
        EXPECT_TRUE (stillPlays (*p));
    }
}

TEST_F (SavedState, ValuesThatAreNotFiniteNumbersGiveTheDefault)
{
    // The others make the processor audible, so a poisoned gain would show as silence.
    const std::vector<std::pair<const char*, float>> kept = { { "INTERVAL_A", 7 }, { "MUTE_A", 0 }, { "HEAR_ME", 1 } };
    const std::vector<std::pair<const char*, float>> defaults = { { "DRYWET", 0 }, { "INPUT_GAIN", 0 }, { "OUTPUT_GAIN", 0 }, { "INTERVAL_B", 0 }, { "MUTE_B", 1 }, { "CENTS_B", 0 } };

    for (const char* bad : { "nan", "NaN", "inf", "-inf", "1e39", "-1e300" })
    {
        SCOPED_TRACE (bad);
        juce::String xml = "<Parameters>";
        for (const auto& [id, value] : kept)
            xml << "<PARAM id=\"" << id << "\" value=\"" << value << "\"/>";
        for (const auto& [id, value] : defaults)
            xml << "<PARAM id=\"" << id << "\" value=\"" << bad << "\"/>";
        xml << "</Parameters>";

        auto p = makeStandaloneProcessor();
        setVoices (*p, { 3, 3, 3, 3 }, { 9, 9, 9, 9 }, { false, false, false, false });
        setParameter (*p, "DRYWET", 80);
        restore (*p, stateBlock (xml.toStdString()));

        for (const auto& [id, value] : kept)
            EXPECT_EQ (getParameter (*p, id), value) << id;
        for (const auto& [id, value] : defaults)
            EXPECT_EQ (getParameter (*p, id), value) << id;
        EXPECT_TRUE (stillPlays (*p));

        const auto saved = stateOf (*p);
        const auto savedText = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8, (int) saved.getSize() - 9);
        EXPECT_FALSE (savedText.containsIgnoreCase ("nan"));
        EXPECT_FALSE (savedText.containsIgnoreCase ("inf"));

        auto again = makeStandaloneProcessor();
        restore (*again, saved);
        EXPECT_EQ (parameterValues (*again), parameterValues (*p));
    }
}

TEST_F (SavedState, PartialStatesFollowTheRestoreRules)
{
    struct Case
    {
        const char* xml;
        std::vector<std::pair<const char*, float>> expected;
        int entries; // -1: the table loaded from the mappings file stays
    };
    const Case cases[] = {
        // A root tag in another letter case is accepted.
        { "<parameters midiLearnTable=\"QELMAP v1&#10;cc 1 12 1 2 3 4 0 0 0 0&#10;\"><PARAM id=\"INTERVAL_A\" value=\"9\"/></parameters>",
          { { "INTERVAL_A", 9 } },
          1 },
        // Missing cents become 0; a child with an id but no value too.
        { "<Parameters><PARAM id=\"CENTS_A\" value=\"12\"/><PARAM id=\"CENTS_B\"/></Parameters>",
          { { "CENTS_A", 12 }, { "CENTS_B", 0 }, { "CENTS_C", 0 }, { "CENTS_D", 0 } },
          -1 },
        // Without a HEAR_ME child the standalone keeps it on; an explicit off stays off.
        { "<Parameters><PARAM id=\"DRYWET\" value=\"20\"/></Parameters>", { { "HEAR_ME", 1 }, { "DRYWET", 20 } }, -1 },
        { "<Parameters><PARAM id=\"HEAR_ME\" value=\"0\"/></Parameters>", { { "HEAR_ME", 0 }, { "DRYWET", 0 } }, -1 },
        // A table of only the header empties the table.
        { "<Parameters midiLearnTable=\"QELMAP v1&#10;\"/>", {}, 0 },
        // A table text that is no mappings text leaves the table as it was.
        { "<Parameters midiLearnTable=\"nonsense\"/>", {}, -1 },
    };

    getMappingsFile().getParentDirectory().createDirectory();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.xml);
        ASSERT_TRUE (getMappingsFile().replaceWithText ("QELMAP v1\nnote 1 60 0 4 7 0 0 0 0 1\nnote 1 61 0 4 7 0 0 0 0 1\n"));
        const auto fileBefore = getMappingsFile().loadFileAsString();

        auto p = makeStandaloneProcessor();
        setVoices (*p, { 0, 0, 0, 0 }, { 5, 5, 5, 5 }, { false, false, false, false });
        restore (*p, blockFromXml (c.xml));

        for (const auto& [id, value] : c.expected)
            EXPECT_EQ (getParameter (*p, id), value) << id;
        EXPECT_EQ (p->mappingTable.entries.size(), c.entries < 0 ? 2u : (size_t) c.entries);
        EXPECT_EQ (p->savedRevision.load(), p->mappingTable.revision.load());

        // Mappings that came with a state are not written to the file until the table changes.
        p->saveMappingsIfChanged();
        EXPECT_EQ (getMappingsFile().loadFileAsString(), fileBefore);
    }
}
