#include "editor/AudioMidiPanel.h"
#include "editor/EditorFixture.h"
#include "editor/MappingsPanel.h"
#include "editor/OnboardingPanel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

namespace qel::test
{
namespace
{
using Editor = QelHarmonizerPluginAudioProcessorEditor;

/** Puts a stand-in browser launcher alone on PATH; it writes the address it was given to a file. */
class StubLauncher
{
public:
    StubLauncher()
        : savedPath (juce::SystemStats::getEnvironmentVariable ("PATH", {}))
    {
        folder.createDirectory();
        const auto partial = record.getFullPathName() + ".partial";
        const auto stub = folder.getChildFile ("xdg-open");
        stub.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + partial + "'\n/bin/mv '" + partial + "' '" + record.getFullPathName() + "'\n",
                              false, false, "\n");
        stub.setExecutePermission (true);
        setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~StubLauncher()
    {
        setenv ("PATH", savedPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    /** The address the launcher was started with; empty when it was not (waited for only when expected). */
    juce::String opened (bool expected) const
    {
        for (int i = 0; expected && i < 1000 && ! record.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return record.loadFileAsString();
    }

private:
    const juce::String savedPath;
    const juce::File folder = testHome().getNonexistentChildFile ("launcher", {}, false);
    const juce::File record = folder.getChildFile ("address.txt");
};

/** What the player can tell about the editor after a click, in a few words. */
juce::String outcome (Editor& e, const StubLauncher& launcher, bool launchExpected)
{
    juce::StringArray parts;
    if (e.setupPanel != nullptr)
        parts.add ("setup panel");
    if (e.mappingsPanel != nullptr)
        parts.add ("mappings panel");
    if (e.audioMidiPanel != nullptr)
        parts.add ("audio panel");
    if (e.processorRef.mappingTable.learnArmed.load())
        parts.add ("learning");
    if (e.musicalTyping)
        parts.add ("typing");
    parts.add (juce::String ((int) e.processorRef.mappingTable.entries.size()) + " mappings");
    if (e.statusMessage.isNotEmpty())
        parts.add (e.statusMessage);
    if (const auto address = launcher.opened (launchExpected); address.isNotEmpty())
        parts.add ("opened " + address);
    return parts.joinIntoString (", ");
}

struct Click
{
    const char* name;
    Flavour flavour;
    juce::TextButton Editor::*button;
    bool audioPanelOpen;
    const char* expected;
};
} // namespace

// Each button is clicked the way the player clicks it, through its click handler, so a handler
// wired to another button's action is seen.
TEST (EditorButtons, EachButtonDoesItsOwnJobAndNothingElse)
{
    const Click clicks[] = {
        { "setup guides", Flavour::plugin, &Editor::setupGuidesButton, false, "2 mappings, opened https://qelaudio.com/pages/setup#before-you-start" },
        { "rec without audio", Flavour::standalone, &Editor::recordButton, false, "2 mappings, Couldn't start recording. Check the audio device is running." },
        { "setup", Flavour::plugin, &Editor::setupButton, false, "setup panel, 2 mappings" },
        { "back from audio and MIDI", Flavour::standalone, &Editor::setupButton, true, "2 mappings" },
        { "learn", Flavour::standalone, &Editor::learnButton, false, "learning, 2 mappings" },
        { "maps", Flavour::standalone, &Editor::mapsButton, false, "mappings panel, 2 mappings" },
        { "reset", Flavour::standalone, &Editor::resetButton, false, "0 mappings" },
        { "keys", Flavour::standalone, &Editor::keysButton, false, "typing, 2 mappings" },
        { "update", Flavour::standalone, &Editor::updateButton, false, "2 mappings, opened https://qelaudio.com/download" },
    };

    for (const auto& c : clicks)
    {
        SCOPED_TRACE (c.name);
        clearUserFolders();
        StubLauncher launcher;
        juce::AudioDeviceManager devices; // outlives the panel that listens to it
        EditorFixture f (c.flavour);
        auto& e = *f.editor;
        f.processor->mappingTable.loadFromText ("QELMAP v1\nnote 1 60 0 4 7 0 0 0 0 1\ncc 1 20 5 0 0 0 0 0 0 0\n");
        {
            const juce::ScopedLock sl (f.processor->updateChecker.lock);
            f.processor->updateChecker.downloadUrl = "https://qelaudio.com/download";
        }
        // In the standalone program the setup button reads "Back" while the audio panel is open.
        if (c.audioPanelOpen)
            e.openAudioMidiPanel (devices);

        auto& button = e.*c.button;
        ASSERT_TRUE (button.onClick != nullptr);
        button.onClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        EXPECT_EQ (outcome (e, launcher, juce::String (c.expected).contains ("opened")), c.expected);
    }
    clearUserFolders();
}

} // namespace qel::test
