// The benchmark runner, with JUCE's GUI side alive on this (the message) thread throughout.
#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // The editor writes its settings under HOME; a folder of our own keeps a real user's files untouched.
    char homeTemplate[] = "/tmp/qelbench-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);

    // No X server: everything here paints off screen, and ":0" may be someone else's short-lived one.
    setenv ("DISPLAY", ":65000", 0);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    {
        juce::ScopedJuceInitialiser_GUI juce;
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    juce::File (home).deleteRecursively();
    return 0;
}
