#pragma once

#include "support/DesktopSession.h"
#include "support/JackProbe.h"
#include "support/JackServer.h"
#include "support/StandaloneLauncher.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace qel::test
{

/** Each test gets its own desktop, JACK server and program HOME (and, as the whole test process
    does, its own /var/tmp and /dev/shm), and starts the real standalone program in them. */
class StandaloneTest : public ::testing::Test
{
protected:
    static constexpr const char* windowTitle = "Qel Tessivox";

    void SetUp() override;
    void TearDown() override;

    /** Starts an instance (against no JACK server at all if withJack is false). */
    std::unique_ptr<OwnedProcess> launch (bool withJack = true);

    /** The program's window once it is shown; fails the test if it doesn't appear. */
    std::optional<DesktopSession::Window> waitForMainWindow();

    /** Closes the window as the window manager's close button does; the exit status. */
    std::optional<int> quitByCloseRequest (OwnedProcess& program);

    /** Sends a signal (SIGTERM as `kill` does, SIGHUP as a session end, SIGINT as Ctrl+C); the
        exit status. */
    std::optional<int> quitBySignal (OwnedProcess& program, int signal);

    /** Plays a sine into the program's JACK input and returns what its output gives back once
        things have settled (seconds of audio at the server's rate). */
    std::vector<float> playThroughProgram (double frequency, double seconds);

    std::map<juce::String, juce::String> settings() const { return readSettings (launcher.settingsFile()); }
    bool writeProgramSettings (const std::map<juce::String, juce::String>& values) const;

    juce::File logFolder;
    std::unique_ptr<DesktopSession> desktop;
    std::unique_ptr<JackServer> jack;
    StandaloneLauncher launcher;
    int launches = 0;
};

/** A saved processor state, as the program stores it under "filterState", with these parameters
    (in their own units) changed from the standalone defaults. */
juce::String makeFilterState (const std::map<juce::String, float>& parameters);

/** A saved state block in the processor's format around any text, as "filterState" stores it. */
juce::String makeStateBlock (const juce::String& xml);

/** The parameters of a saved state as the processor restores them; empty if it doesn't decode. */
std::map<juce::String, float> decodeFilterState (const juce::String& base64State);

/** The frequency of a tone from the length of most of its periods, between rising zero crossings. */
double frequencyOfMostPeriods (const std::vector<float>& samples, double sampleRate);

double rms (const std::vector<float>& samples);

/** How far frequency is from reference, in cents; a semitone is 100. */
double centsBetween (double frequency, double reference);

} // namespace qel::test
