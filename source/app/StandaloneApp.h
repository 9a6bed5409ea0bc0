#pragma once

#include "app/MainWindow.h"
#include "platform/SettingsFileWriter.h"

namespace qel
{

/** The desktop program: one instance, the plug-in in the framework's standalone window, and a
    quit (window closed, system request or termination signal) that saves the processor state,
    the device state, the window position and the settings file before it lets go of anything,
    so a device that never closes costs nothing. */
class StandaloneApp : public juce::JUCEApplication,
                      private juce::Timer
{
public:
    StandaloneApp();
    ~StandaloneApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

private:
    void timerCallback() override;
    void storeWindowPosition (juce::Point<int> position);

    juce::ApplicationProperties appProperties;
    std::unique_ptr<platform::SettingsFileSaver> settingsSaver;
    std::unique_ptr<ProgramWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE (StandaloneApp)
};

} // namespace qel
