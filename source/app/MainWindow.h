#pragma once

#include <juce_audio_utils/juce_audio_utils.h>

// Not self-contained: it needs the modules above first.
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "app/KeptDeviceSetup.h"
#include "editor/LateChannelRecorder.h"

#include <memory>

namespace qel
{

/** The framework's window, which keeps the record of the pending channel choice true while it
    lives (its members go before the base deletes the holder and its devices): the choice restored
    at the start, then each made in the audio panel, which outlives none of them. It also keeps a
    saved set-up that the start could not open stored through the quit (its first base goes after
    the framework's window, which deletes the holder, and the holder stores its record). */
class ProgramWindow : public KeptDeviceSetup,
                      public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;
    ~ProgramWindow() override;

    /** Stores what the quit stores of the devices, while they may still hang: the device state,
        with a kept set-up in place of what plays. */
    void storeDeviceState();

    ui::LateChannelRecorder channelChoices { getPluginHolder()->deviceManager, [holder = getPluginHolder()]
                                             { holder->saveAudioDeviceState(); } };
};

/** Builds the program's window: the framework's standalone window with its holder (devices, the
    processor and its saved state from settings), switched to the system's title bar, the
    framework's options button hidden, and shown. settings must outlive the window. */
std::unique_ptr<ProgramWindow> createMainWindow (const juce::String& title, juce::PropertySet& settings);

} // namespace qel
