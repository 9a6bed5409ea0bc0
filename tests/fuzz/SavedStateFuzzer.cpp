// Feeds arbitrary bytes to the processor's state restore: it must never crash, hang or read out of
// bounds, and every parameter must hold a finite value afterwards.
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <cmath>
#include <cstdlib>

namespace
{
QelHarmonizerPluginAudioProcessor& processor()
{
    static auto* instance = []
    {
        static char home[] = "/tmp/qelfuzz-home-XXXXXX";
        setenv ("HOME", mkdtemp (home), 1);
        // Never shut down: the processor lives until the process ends, after JUCE's own statics.
        juce::initialiseJuce_GUI();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        return static_cast<QelHarmonizerPluginAudioProcessor*> (createPluginFilter());
    }();
    return *instance;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& p = processor();
    p.setStateInformation (data, (int) std::min<size_t> (size, 1 << 20));

    for (auto* parameter : p.getParameters())
        if (! std::isfinite (parameter->getValue()))
            std::abort();

    // Whatever was restored must save and restore again.
    juce::MemoryBlock state;
    p.getStateInformation (state);
    p.setStateInformation (state.getData(), (int) state.getSize());
    return 0;
}
