#include "HostScenario.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace qel::test
{
namespace
{
/** The sixteen parameters a host shows, by display name, with their ranges in their own units. */
struct ParameterRange
{
    const char* name;
    float min, max;
};

constexpr ParameterRange parameterRanges[] = {
    { "Dry/Wet", 0, 100 },
    { "Voice A Interval", -24, 24 },
    { "Voice B Interval", -24, 24 },
    { "Voice C Interval", -24, 24 },
    { "Voice D Interval", -24, 24 },
    { "Mute Voice A", 0, 1 },
    { "Mute Voice B", 0, 1 },
    { "Mute Voice C", 0, 1 },
    { "Mute Voice D", 0, 1 },
    { "Input Volume", -24, 12 },
    { "Output Volume", -24, 12 },
    { "Hear My Instrument", 0, 1 },
    { "Voice A Cents", -50, 50 },
    { "Voice B Cents", -50, 50 },
    { "Voice C Cents", -50, 50 },
    { "Voice D Cents", -50, 50 },
};

const ParameterRange& rangeOf (const juce::String& name)
{
    for (const auto& r : parameterRanges)
        if (name == r.name)
            return r;
    ADD_FAILURE() << "no range for " << name;
    return parameterRanges[0];
}

/** A hosted parameter's value in its own units (percent, semitones, cents, dB, 0/1). */
float valueOf (juce::AudioProcessor& plugin, const juce::String& name)
{
    auto* p = host::findParameter (plugin, name);
    if (p == nullptr)
    {
        ADD_FAILURE() << "the host shows no parameter " << name;
        return NAN;
    }
    const auto& r = rangeOf (name);
    return r.min + p->getValue() * (r.max - r.min);
}

void setValue (juce::AudioProcessor& plugin, const juce::String& name, float value)
{
    auto* p = host::findParameter (plugin, name);
    ASSERT_NE (p, nullptr) << name;
    const auto& r = rangeOf (name);
    p->setValueNotifyingHost ((value - r.min) / (r.max - r.min));
}

/** A fresh plug-in instance: all voices muted, nothing shifted, dry only. */
float defaultValue (const juce::String& name)
{
    return name.startsWith ("Mute") ? 1.0f : 0.0f;
}

/** What the state test saves: the scenario's settings, the control change's interval and two
    values of muted voices; everything else at its default. */
float savedValue (const juce::String& name)
{
    const std::pair<const char*, float> changed[] = { { "Mute Voice B", 0.0f },
                                                      { "Dry/Wet", 100.0f },
                                                      { "Voice B Interval", (float) host::expectedInterval },
                                                      { "Voice C Cents", -13.0f },
                                                      { "Voice D Interval", -5.0f } };
    for (const auto& [changedName, value] : changed)
        if (name == changedName)
            return value;
    return defaultValue (name);
}

/** Index of the first sample that differs, or -1 when the signals are the same. */
long firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return 0;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return (long) i;
    return -1;
}

/** Mean frequency over whole cycles between upward zero crossings; a Schmitt trigger keeps
    ripple near zero from counting twice. */
double frequencyOf (const std::vector<float>& s, size_t from, double sampleRate)
{
    std::vector<double> crossings;
    bool armed = false;
    for (size_t i = from + 1; i < s.size(); ++i)
    {
        if (s[i] < -0.05f)
            armed = true;
        if (armed && s[i - 1] < 0.0f && s[i] >= 0.0f)
        {
            crossings.push_back ((double) (i - 1) + s[i - 1] / (s[i - 1] - s[i]));
            armed = false;
        }
    }
    if (crossings.size() < 3)
        return 0.0;
    return (double) (crossings.size() - 1) / (crossings.back() - crossings.front()) * sampleRate;
}

class HostedPluginTest : public testing::TestWithParam<PluginFormatCase>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto plugin = host.load (GetParam(), error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    PluginHost host;
};

TEST_P (HostedPluginTest, ScanFindsAMonoEffectWithMidiInputAndItsParameters)
{
    const auto found = host.scan (GetParam());
    ASSERT_EQ (found.size(), 1);
    EXPECT_EQ (found[0]->name, "Qel Tessivox");
    EXPECT_EQ (found[0]->pluginFormatName, GetParam().name);
    EXPECT_EQ (found[0]->numInputChannels, 1);
    EXPECT_EQ (found[0]->numOutputChannels, 1);
    EXPECT_FALSE (found[0]->isInstrument);

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    EXPECT_EQ (plugin->getName(), "Qel Tessivox");
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 1);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 1);

    for (const auto& r : parameterRanges)
        EXPECT_FLOAT_EQ (valueOf (*plugin, r.name), defaultValue (r.name)) << r.name;

    // VST3 hosts deliver control changes through one parameter per channel and controller.
    int controllerParameters = 0;
    for (auto* p : plugin->getParameters())
        controllerParameters += p->getName (100).startsWith ("MIDI CC ") ? 1 : 0;
    EXPECT_EQ (controllerParameters >= 16 * 128, GetParam().controllersAreParameters) << controllerParameters;
}

TEST_P (HostedPluginTest, ControlChangeThroughTheHostGivesTheProcessorsOwnOutput)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (host::sampleRate, host::blockSize);
    ASSERT_TRUE (host::applyScenarioSettings (*plugin));
    const auto hosted = host::renderScenario (*plugin, true);

    const auto reference = renderReference (GetParam());
    ASSERT_EQ (reference.size(), hosted.size());
    EXPECT_EQ (firstDifference (hosted, reference), -1);

    // The control change really moved voice B up a fifth, and the host was told.
    const double fifth = host::inputFrequency * std::pow (2.0, host::expectedInterval / 12.0);
    const auto settled = hosted.size() / 2;
    EXPECT_NEAR (1200.0 * std::log2 (frequencyOf (hosted, settled, host::sampleRate) / fifth), 0.0, 5.0);
    if (GetParam().hostFollowsPluginParameterChanges)
    {
        EXPECT_TRUE (pumpUntil ([&]
                                { return std::lround (valueOf (*plugin, "Voice B Interval")) == host::expectedInterval; }))
            << valueOf (*plugin, "Voice B Interval");
    }

    plugin->releaseResources();
}

TEST_P (HostedPluginTest, StateSavedByTheHostComesBackInANewInstance)
{
    juce::MemoryBlock state;
    {
        auto original = load();
        ASSERT_NE (original, nullptr);
        original->prepareToPlay (host::sampleRate, host::blockSize);
        ASSERT_TRUE (host::applyScenarioSettings (*original));
        // Voices C and D are muted: these change the state but not the sound.
        setValue (*original, "Voice C Cents", -13.0f);
        setValue (*original, "Voice D Interval", -5.0f);
        host::renderScenario (*original, true);
        original->releaseResources();
        original->getStateInformation (state);
    }
    ASSERT_GT (state.getSize(), 0u);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());

    // It plays the harmony without being sent the control change again.
    restored->prepareToPlay (host::sampleRate, host::blockSize);
    EXPECT_EQ (firstDifference (host::renderScenario (*restored, false), renderReference (GetParam())), -1);
    restored->releaseResources();

    // And the host shows every value as it was saved (an LV2 plug-in reports them while it runs).
    const auto allAsSaved = [&]
    {
        for (const auto& r : parameterRanges)
            if (std::abs (valueOf (*restored, r.name) - savedValue (r.name)) > 1e-3f)
                return false;
        return true;
    };
    EXPECT_TRUE (pumpUntil (allAsSaved));
    for (const auto& r : parameterRanges)
        EXPECT_NEAR (valueOf (*restored, r.name), savedValue (r.name), 1e-3f) << r.name;
}

TEST_P (HostedPluginTest, ReportsHalfTheVoiceWindowAsLatency)
{
    struct Case
    {
        double sampleRate;
        int latency;
    };
    const Case cases[] = { { 44100.0, 882 }, { 48000.0, 960 } };

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    for (const auto& c : cases)
    {
        plugin->prepareToPlay (c.sampleRate, host::blockSize);
        // VST3 reports a new latency through the host's message loop, LV2 through its latency port
        // once a block has run.
        juce::AudioBuffer<float> buffer (1, host::blockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);
        EXPECT_TRUE (pumpUntil ([&]
                                { return plugin->getLatencySamples() == c.latency; }))
            << c.sampleRate << " Hz: " << plugin->getLatencySamples();
        plugin->releaseResources();
    }
}

/** What a binary tool prints about the built library, or nothing when it failed. */
juce::String describeLibrary (const juce::String& tool, const juce::String& options, const PluginFormatCase& format)
{
    juce::ChildProcess process;
    juce::StringArray command { tool };
    command.addTokens (options, false);
    command.add (builtLibrary (format).getFullPathName());
    if (! process.start (command, juce::ChildProcess::wantStdOut))
        return {};
    const auto output = process.readAllProcessOutput();
    return process.waitForProcessToFinish (30000) && process.getExitCode() == 0 ? output : juce::String();
}

TEST_P (HostedPluginTest, LibraryExportsOnlyItsEntryPoints)
{
    // Another plug-in in the same host process must never bind to our code or data, or we to its;
    // a GCC "unique" symbol among the exports would also keep the library loaded by accident.
    const auto symbols = describeLibrary ("nm", "--dynamic --defined-only --just-symbols", GetParam());
    ASSERT_TRUE (symbols.isNotEmpty());

    auto exported = juce::StringArray::fromLines (symbols.trim());
    exported.sort (false);
    EXPECT_EQ (exported.joinIntoString (" "), GetParam().entryPoints);
}

TEST_P (HostedPluginTest, LibraryStaysLoadedOnceLoaded)
{
    // A host that unloads the library must not unmap code that a thread of the plug-in may still run.
    const auto dynamicSection = describeLibrary ("readelf", "--dynamic", GetParam());
    ASSERT_TRUE (dynamicSection.isNotEmpty());
    const auto flags = dynamicSection.fromFirstOccurrenceOf ("(FLAGS_1)", false, false).upToFirstOccurrenceOf ("\n", false, false);
    EXPECT_TRUE (flags.contains ("NODELETE")) << "FLAGS_1:" << flags;
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedPluginTest, testing::Values (vst3Format, lv2Format), formatName);

} // namespace
} // namespace qel::test
