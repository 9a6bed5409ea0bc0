#pragma once

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <memory>
#include <ostream>
#include <vector>

namespace qel::test
{

/** One of the plug-in formats we build, as a host sees it. */
struct PluginFormatCase
{
    const char* name;
    /** The wrapper argument of the reference program. */
    const char* referenceWrapper;
    /** The functions a host looks up in the plug-in's library, in name order: its only exports. */
    const char* entryPoints;
    /** VST3 passes MIDI control changes to the plug-in through parameters of their own. */
    bool controllersAreParameters;
    /** Whether the host's parameter objects learn of values the plug-in changes itself. JUCE 7's
        VST3 host passes them on to the plug-in's edit controller only. */
    bool hostFollowsPluginParameterChanges;
};

inline std::ostream& operator<< (std::ostream& os, const PluginFormatCase& c) { return os << c.name; }

inline const PluginFormatCase vst3Format { "VST3", "vst3", "GetPluginFactory ModuleEntry ModuleExit", true, false };
inline const PluginFormatCase lv2Format { "LV2", "lv2", "lv2_descriptor lv2ui_descriptor", false, true };

/** The shared library inside the built bundle. */
juce::File builtLibrary (const PluginFormatCase& format);

/** For parameterised tests over both formats. */
inline std::string formatName (const testing::TestParamInfo<PluginFormatCase>& info) { return info.param.name; }

/** JUCE's VST3 and LV2 hosting, pointed at the bundles this build made. */
class PluginHost
{
public:
    PluginHost();

    /** Scans the built bundle of the format the way a host's plug-in scan does. */
    juce::OwnedArray<juce::PluginDescription> scan (const PluginFormatCase& format);

    /** A new instance of our plug-in in the format, or null with the host's error message. */
    std::unique_ptr<juce::AudioPluginInstance> load (const PluginFormatCase& format, juce::String& error);

private:
    juce::AudioPluginFormatManager formats;
    /** What the last scan of each format found, as a host keeps its scan results. */
    std::map<std::string, juce::PluginDescription> known;
};

/** Runs the message loop for a while: hosted plug-ins report some changes through it. */
void pumpMessages (int milliseconds);

/** Pumps the message loop until the condition holds, for at most ten seconds. */
template <typename Condition>
bool pumpUntil (Condition&& condition)
{
    for (int i = 0; i < 500 && ! condition(); ++i)
        pumpMessages (20);
    return condition();
}

/** The output of the processor run directly through the same scenario, from the reference program. */
std::vector<float> renderReference (const PluginFormatCase& format);

/** The processor's own editor, created and rendered by the reference program. */
struct ReferenceEditor
{
    bool created = false;
    juce::Rectangle<int> bounds;
    juce::Image snapshot;
    /** Empty when the editor has no "Setup" button. */
    juce::Rectangle<int> setupButton;
    juce::StringArray visibleRecButtons;
    /** The last visible button naming "Rec"; empty when there is none. */
    juce::Rectangle<int> recButton;
    /** The first-run setup panel's "Setup guides" button; empty when the panel is closed. */
    juce::Rectangle<int> guidesButton;
};

ReferenceEditor describeReferenceEditor (const PluginFormatCase& format);

/** The same once the first-run setup panel has opened in it. */
ReferenceEditor describeFirstRunEditor (const PluginFormatCase& format);

/** The hosted editor in a top-level window of the host, as a host shows it. */
std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioPluginInstance& plugin);

/** The editor of the standalone program, which the plug-in's editor must not look like. */
ReferenceEditor describeStandaloneEditor();

/** Marks the first-run setup as done in the test's HOME, through the plug-in's own settings code,
    so that an editor opened afterwards keeps its setup panel closed. */
bool markSetupDone();

} // namespace qel::test
