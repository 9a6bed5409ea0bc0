#include "support/TestSupport.h"

#include <gtest/gtest.h>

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
    };

    for (const auto& block : cases)
    {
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
