#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// Not self-contained: it needs the modules above first.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

namespace qel
{

/** Builds the program's window: the framework's standalone window with its holder (devices, the
    processor and its saved state from settings), switched to the system's title bar, the
    framework's options button hidden, and shown. settings must outlive the window. */
std::unique_ptr<juce::StandaloneFilterWindow> createMainWindow (const juce::String& title, juce::PropertySet& settings);

} // namespace qel
