#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace qel::test
{
namespace
{
/** What a binary tool prints about the library, or nothing when it failed. */
juce::String describe (const juce::StringArray& command)
{
    juce::ChildProcess tool;
    if (! tool.start (command, juce::ChildProcess::wantStdOut))
        return {};
    const auto output = tool.readAllProcessOutput();
    return tool.waitForProcessToFinish (30000) && tool.getExitCode() == 0 ? output : juce::String();
}

juce::StringArray exportsOf (const PluginFormatCase& format)
{
    return juce::StringArray::fromTokens (juce::String (format.name) == "VST3" ? "GetPluginFactory ModuleEntry ModuleExit"
                                                                                 : "lv2_descriptor lv2ui_descriptor",
                                          false);
}

class PluginLibraryTest : public testing::TestWithParam<PluginFormatCase>
{
};

// Any other export lets a host bind one build's code or data to another build loaded beside it;
// a "unique" symbol among them would also keep the library loaded by accident.
TEST_P (PluginLibraryTest, ExportsOnlyItsEntryPoints)
{
    const auto path = builtLibrary (GetParam()).getFullPathName();
    const auto symbols = describe ({ "nm", "--dynamic", "--defined-only", "--just-symbols", path });
    ASSERT_TRUE (symbols.isNotEmpty()) << path;

    auto exported = juce::StringArray::fromLines (symbols.trim());
    exported.sort (false);
    EXPECT_EQ (exported.joinIntoString (" "), exportsOf (GetParam()).joinIntoString (" "));
}

// A host that unloads the library must not unmap code a thread of the plug-in may still run.
TEST_P (PluginLibraryTest, StaysLoadedOnceLoaded)
{
    const auto path = builtLibrary (GetParam()).getFullPathName();
    const auto dynamicSection = describe ({ "readelf", "--dynamic", path });
    ASSERT_TRUE (dynamicSection.isNotEmpty()) << path;

    const auto flags = dynamicSection.fromFirstOccurrenceOf ("(FLAGS_1)", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (flags.contains ("NODELETE")) << "FLAGS_1:" << flags;
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginLibraryTest, testing::Values (vst3Format, lv2Format), formatName);

} // namespace
} // namespace qel::test
