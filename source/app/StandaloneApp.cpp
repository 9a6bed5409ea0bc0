#include "app/StandaloneApp.h"

#include "app/MainWindow.h"
#include "platform/QuitDeadline.h"
#include "platform/QuitSignals.h"
#include "platform/SettingsFileGuard.h"
#include "platform/UserFolders.h"
#include "platform/WindowFrame.h"

namespace qel
{

namespace
{
/** The settings lie beside the mappings file. */
juce::PropertiesFile::Options settingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Qel Tessivox";
    options.filenameSuffix = ".settings";
    options.folderName = platform::settingsFolderName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    // The framework's own writer can replace a good file with a truncated one on a full disk;
    // settingsSaver writes instead, with the same delay.
    options.doNotSave = true;
    options.millisecondsBeforeSaving = 3000;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

/** True when the user's file may be written in this run: it could be read, or there was none. */
bool setAsideUnsafeSettingsFiles (juce::PropertiesFile::Options options)
{
    options.commonToAllUsers = true;
    platform::setAsideUnsafeSettingsFile (options.getDefaultFile());

    options.commonToAllUsers = false;
    return platform::setAsideUnsafeSettingsFile (options.getDefaultFile());
}

/** Where the window's position is to be stored: the framework stores the top-left of the window's
    own area, which is not where every system places a new window. */
juce::Point<int> positionToStore (const juce::Component& window)
{
    if (const auto frame = platform::frameTopLeft (window))
        return *frame;
    return window.getScreenPosition();
}

/** How long the devices may take to close at a quit. */
constexpr int teardownMs = 3000;
} // namespace

StandaloneApp::StandaloneApp()
{
    appProperties.setStorageParameters (settingsOptions());
}

StandaloneApp::~StandaloneApp() = default;

const juce::String StandaloneApp::getApplicationName()
{
    return "Qel Tessivox";
}

const juce::String StandaloneApp::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

bool StandaloneApp::moreThanOneInstanceAllowed()
{
    return false;
}

void StandaloneApp::initialise (const juce::String&)
{
    platform::installQuitSignalHandlers();

    // A settings file that cannot be read now is left as it is and never written in this run: the
    // program runs on defaults, and a passing read error costs the player nothing.
    const bool writable = setAsideUnsafeSettingsFiles (appProperties.getStorageParameters());
    auto& settings = *appProperties.getUserSettings();
    if (writable)
        settingsSaver = std::make_unique<platform::SettingsFileSaver> (settings, appProperties.getStorageParameters().millisecondsBeforeSaving);

    mainWindow = createMainWindow (getApplicationName(), settings);
    startTimer (100);
}

// A second instance is shut down without initialise having run: nothing was opened to save.
void StandaloneApp::shutdown()
{
    stopTimer();

    if (mainWindow != nullptr)
    {
        // Closing the devices can wait without end on an audio server that hangs (stopped, or
        // missing cycles), so everything is saved before, and the program ends anyway once the
        // settings are safe. The window and the holder store the same again as they go.
        const auto position = positionToStore (*mainWindow);
        storeWindowPosition (position);
        mainWindow->storeDeviceState();
        if (settingsSaver != nullptr)
            settingsSaver->saveIfNeeded();

        {
            const platform::QuitDeadline deadline (teardownMs);
            mainWindow = nullptr;
        }
        // The framework's window stores a position of its own as it goes.
        storeWindowPosition (position);
    }

    if (settingsSaver != nullptr)
        settingsSaver->saveIfNeeded();
}

void StandaloneApp::storeWindowPosition (juce::Point<int> position)
{
    auto& settings = *appProperties.getUserSettings();
    settings.setValue ("windowX", position.x);
    settings.setValue ("windowY", position.y);
}

void StandaloneApp::anotherInstanceStarted (const juce::String&)
{
}

// The window's close button does the same: juce::StandaloneFilterWindow::closeButtonPressed.
void StandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->getPluginHolder()->savePluginState();

    quit();
}

void StandaloneApp::timerCallback()
{
    if (platform::quitSignalReceived())
    {
        stopTimer();
        systemRequestedQuit();
    }
}

} // namespace qel

JUCE_CREATE_APPLICATION_DEFINE (qel::StandaloneApp)
