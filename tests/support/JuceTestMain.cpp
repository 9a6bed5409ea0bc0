#include "support/TestSupport.h"

#if QEL_TEST_PRIVATE_MACHINE_FOLDERS
#include "support/PrivateMachineFolders.h"
#endif
#if QEL_TEST_PRIVATE_RESOLVER
#include "support/PrivateResolver.h"
#endif

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    // The namespaces a test program asks for come first, while the process has a single thread:
    // the kernel refuses a user namespace to a process with more.
#if QEL_TEST_PRIVATE_MACHINE_FOLDERS
    qel::test::makeMachineFoldersPrivate();
#endif
#if QEL_TEST_PRIVATE_RESOLVER
    qel::test::usePrivateResolverWhenNamed();
#endif

    // Every test runs against a HOME of its own, so no real user's files are ever touched.
    const auto home = qel::test::makeTestHome();
    if (home == juce::File())
        return 2;

    int result = 0;
    {
        // Before the tests are listed: a list of test cases can build a processor, which starts a
        // timer, and the framework's timer thread only ever starts once a message manager exists.
        juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }
    home.deleteRecursively();
    return result;
}
