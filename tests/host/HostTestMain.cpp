#include "VirtualDisplay.h"
#include "support/PrivateResolver.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

namespace
{
/** A host runs with a display: hosted editors open on it. JUCE starts after the display
    exists and shuts down (closing every X connection, the plug-ins' too) before it stops. */
class HostEnvironment : public testing::Environment
{
public:
    void SetUp() override
    {
        display = std::make_unique<qel::test::VirtualDisplay>();
        ASSERT_TRUE (display->isRunning()) << "Xvfb with openbox did not start";
        setenv ("DISPLAY", display->getName().c_str(), 1);
        juceSystem = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }

    void TearDown() override
    {
        juceSystem.reset();
        display.reset();
    }

private:
    std::unique_ptr<qel::test::VirtualDisplay> display;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juceSystem;
};
} // namespace

#if defined(__SANITIZE_ADDRESS__)
// JUCE's bundled LV2 host library, lilv, does not free the search path or the plug-in classes it
// reads each time it searches for plug-ins. That is the host side's; the plug-in's leaks still count.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:lilv_world_set_option\nleak:lilv_plugin_class_new\n";
}
#endif

int main (int argc, char** argv)
{
    // First, while the process has a single thread: the kernel refuses a user namespace to a
    // process with more.
    qel::test::usePrivateResolverWhenNamed();

    // Every test runs against a HOME of its own, so no real user's files are ever touched.
    char homeTemplate[] = "/tmp/qeltest-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr)
        return 2;
    setenv ("HOME", home, 1);

    testing::InitGoogleTest (&argc, argv);
    testing::AddGlobalTestEnvironment (new HostEnvironment());
    const int result = RUN_ALL_TESTS();
    juce::File (home).deleteRecursively();
    return result;
}
