#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// The tests run in a Wine prefix of their own, whose user folders are theirs to use.
int main (int argc, char** argv)
{
    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}
