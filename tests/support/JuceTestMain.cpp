#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Every test runs against a HOME of its own, so no real user's files are ever touched.
    char homeTemplate[] = "/tmp/qeltest-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);

    // Without a DISPLAY the X libraries try ":0", where another test's short-lived X server may sit;
    // when that server stops, the connection dies and takes the process with it. Tests that need a
    // window start their own server and name it; everything else runs without one.
    setenv ("DISPLAY", ":65000", 0);

    testing::InitGoogleTest (&argc, argv);
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = RUN_ALL_TESTS();
    }
    juce::File (home).deleteRecursively();
    return result;
}
