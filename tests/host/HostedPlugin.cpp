/*
 * Hosts the built VST3 and LV2 bundles through JUCE's format manager and drives a separate
 * reference program whose results the tests compare against. PluginHost::load reuses the
 * description a scan stored in known, scanning first when the format has none and giving up unless
 * exactly one plug-in was found. The reference program runs as a child process given a mode, a
 * wrapper and an output file under the test's HOME. Audio comes back as raw floats in that file;
 * editor descriptions come back as lines on standard output plus a PNG snapshot.
 */
#include "HostedPlugin.h"

#include "HostScenario.h"

namespace qel::test
{
namespace
{
// Formats are told apart by name alone, so any name other than "VST3" takes the LV2 paths.
bool isVst3 (const PluginFormatCase& format) { return juce::String (format.name) == "VST3"; }

/** The bundle folders that hold the built libraries: "Qel Tessivox.vst3" and "Qel Tessivox.lv2". */
juce::File vst3Bundle() { return builtLibrary (vst3Format).getParentDirectory().getParentDirectory().getParentDirectory(); }
juce::File lv2Bundle() { return builtLibrary (lv2Format).getParentDirectory(); }

// HOME is the per-run temporary folder that the test main sets, so reference files never land in a
// real user's folders.
juce::File testFolder() { return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})); }

/** Runs the reference program; its standard output, or nothing when it failed. */
juce::String runReference (const juce::StringArray& arguments, bool& succeeded)
{
    juce::StringArray command { QEL_HOST_REFERENCE };
    command.addArray (arguments);

    juce::ChildProcess reference;
    succeeded = false;
    if (! reference.start (command, juce::ChildProcess::wantStdOut))
        return {};

    // Reads until the child closes its output, so the whole output is collected before the wait
    // below.
    const auto output = reference.readAllProcessOutput();
    // A child still running after 60 seconds is killed and gives nothing, leaving succeeded false.
    if (! reference.waitForProcessToFinish (60000))
    {
        reference.kill();
        return {};
    }
    // Only exit code zero counts as success; the output is still returned when the code is not
    // zero.
    succeeded = reference.getExitCode() == 0;
    return output;
}
} // namespace

juce::File builtLibrary (const PluginFormatCase& format)
{
    return juce::File (isVst3 (format) ? QEL_VST3_LIBRARY : QEL_LV2_LIBRARY);
}

PluginHost::PluginHost()
{
    formats.addFormat (new juce::VST3PluginFormat());
    formats.addFormat (new juce::LV2PluginFormat());
}

juce::OwnedArray<juce::PluginDescription> PluginHost::scan (const PluginFormatCase& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    for (auto* f : formats.getFormats())
    {
        // The manager holds both formats, and only the one whose name matches the case is asked to
        // scan.
        if (f->getName() != format.name)
            continue;

        if (isVst3 (format))
        {
            f->findAllTypesForFile (found, vst3Bundle().getFullPathName());
        }
        else
        {
            // An LV2 host searches folders of bundles, then knows each plug-in by its URI.
            const auto uris = f->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle().getParentDirectory().getFullPathName()), false, false);
            // Only our URI is described, so other bundles found in the same parent folder add
            // nothing to found.
            if (uris.contains (QEL_LV2_URI))
                f->findAllTypesForFile (found, QEL_LV2_URI);
        }
    }
    // A scan that finds no match or several matches leaves any earlier entry in known as it was.
    if (found.size() == 1)
        known[format.name] = *found[0];
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> PluginHost::load (const PluginFormatCase& format, juce::String& error)
{
    // The scan runs only when no earlier scan stored this format; an unsuccessful one ends the
    // load with an error.
    if (known.count (format.name) == 0 && scan (format).size() != 1)
    {
        error = "the scan did not find the plug-in";
        return {};
    }
    return formats.createPluginInstance (known[format.name], host::sampleRate, host::blockSize, error);
}

void pumpMessages (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

std::vector<float> renderReference (const PluginFormatCase& format)
{
    const auto file = testFolder().getChildFile (juce::String ("reference-") + format.referenceWrapper + ".raw");
    bool succeeded = false;
    runReference ({ "audio", format.referenceWrapper, file.getFullPathName() }, succeeded);

    juce::MemoryBlock data;
    if (! succeeded || ! file.loadFileAsData (data))
        return {};

    // The byte count is divided by the float size, and trailing bytes short of a whole float are
    // dropped; 122880 bytes give 30720 samples, 120 blocks of 256.
    std::vector<float> samples (data.getSize() / sizeof (float));
    std::memcpy (samples.data(), data.getData(), samples.size() * sizeof (float));
    return samples;
}

namespace
{
juce::Rectangle<int> rectangleAt (const juce::StringArray& words, int first)
{
    return { words[first].getIntValue(), words[first + 1].getIntValue(), words[first + 2].getIntValue(), words[first + 3].getIntValue() };
}

ReferenceEditor describeEditorOf (const juce::String& wrapper, const juce::String& mode = "editor")
{
    const auto file = testFolder().getChildFile ("reference-" + mode + "-" + wrapper + ".png");
    bool succeeded = false;
    const auto output = runReference ({ mode, wrapper, file.getFullPathName() }, succeeded);

    ReferenceEditor editor;
    if (! succeeded)
        return editor;

    for (const auto& line : juce::StringArray::fromLines (output))
    {
        const auto words = juce::StringArray::fromTokens (line, " ", {});
        // Each output line starts with a keyword, and lines with any other keyword are ignored.
        if (words[0] == "size")
            editor.bounds = { words[1].getIntValue(), words[2].getIntValue() };
        else if (words[0] == "setup")
            editor.setupButton = rectangleAt (words, 1);
        else if (words[0] == "guides")
            editor.guidesButton = rectangleAt (words, 1);
        else if (words[0] == "rec")
        {
            editor.recButton = rectangleAt (words, 1);
            // Words from index 5 on, after the rectangle, are kept as the button's label; every
            // rec line adds a label, while recButton keeps only the last rectangle.
            editor.visibleRecButtons.add (words.joinIntoString (" ", 5));
        }
    }
    editor.snapshot = juce::ImageFileFormat::loadFrom (file);
    // created depends only on the snapshot loading, not on which lines were parsed.
    editor.created = editor.snapshot.isValid();
    return editor;
}
} // namespace

ReferenceEditor describeReferenceEditor (const PluginFormatCase& format) { return describeEditorOf (format.referenceWrapper); }

ReferenceEditor describeStandaloneEditor() { return describeEditorOf ("standalone"); }

ReferenceEditor describeFirstRunEditor (const PluginFormatCase& format) { return describeEditorOf (format.referenceWrapper, "first-run"); }

std::unique_ptr<juce::AudioProcessorEditor> openEditorWindow (juce::AudioPluginInstance& plugin)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
    if (editor != nullptr)
    {
        // A fixed position and a title bar make the editor a normal top-level window that the
        // display's window manager shows.
        editor->setTopLeftPosition (40, 40);
        editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        editor->setVisible (true);
    }
    return editor;
}

bool markSetupDone()
{
    bool succeeded = false;
    // Success here is only the reference program's exit code.
    runReference ({ "setup-done" }, succeeded);
    return succeeded;
}

} // namespace qel::test
