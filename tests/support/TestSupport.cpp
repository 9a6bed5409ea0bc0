/*
 * Helpers shared by the processor and take tests. They build the processor as the standalone does,
 * set and read parameters in their own units, run a signal through processBlock block by block,
 * make sine signals and pump the message loop. The replaced global operator new and delete go
 * through malloc and free. Each allocation reports to countAllocation, which adds to the
 * thread-local Counts only while a RealtimeViolationCounter on that thread has installed one.
 * countIo works the same way for I/O calls.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace qel::test
{

std::unique_ptr<QelHarmonizerPluginAudioProcessor> makeStandaloneProcessor()
{
    // The wrapper type is set before createPluginFilter, so the processor's constructor already
    // sees a standalone host and takes the standalone defaults.
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    return std::unique_ptr<QelHarmonizerPluginAudioProcessor> (
        static_cast<QelHarmonizerPluginAudioProcessor*> (createPluginFilter()));
}

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
    {
        if (auto* withId = dynamic_cast<juce::RangedAudioParameter*> (p); withId != nullptr && withId->getParameterID() == id)
        {
            // convertTo0to1 maps the value from the parameter's own range to the 0..1 that
            // setValueNotifyingHost expects. The first parameter with a matching ID is the one
            // set.
            withId->setValueNotifyingHost (withId->convertTo0to1 (value));
            return;
        }
    }
    ADD_FAILURE() << "no parameter " << id;
}

float getParameter (QelHarmonizerPluginAudioProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

void setVoices (juce::AudioProcessor& processor, std::array<int, 4> intervals, std::array<int, 4> cents, std::array<bool, 4> mutes)
{
    const char* letters[] = { "A", "B", "C", "D" };
    for (size_t v = 0; v < 4; ++v)
    {
        setParameter (processor, juce::String ("INTERVAL_") + letters[v], (float) intervals[v]);
        setParameter (processor, juce::String ("CENTS_") + letters[v], (float) cents[v]);
        setParameter (processor, juce::String ("MUTE_") + letters[v], mutes[v] ? 1.0f : 0.0f);
    }
}

std::vector<float> process (juce::AudioProcessor& processor, const std::vector<float>& input, int blockSize, int numChannels)
{
    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (numChannels, blockSize);
    juce::MidiBuffer midi;

    // Each block takes up to blockSize samples. With 1000 input samples and blockSize 512 the
    // blocks are 512 then 488, and setSize shrinks the buffer for the last one without
    // reallocating.
    for (size_t offset = 0; offset < input.size(); offset += (size_t) blockSize)
    {
        const int n = (int) std::min ((size_t) blockSize, input.size() - offset);
        buffer.setSize (numChannels, n, false, false, true);
        // Clearing keeps every channel but 0 silent and stops the previous block's output from
        // leaking into this one.
        buffer.clear();
        buffer.copyFrom (0, 0, input.data() + offset, n);
        midi.clear();
        processor.processBlock (buffer, midi);
        std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, output.begin() + (long) offset);
    }
    return output;
}

std::vector<float> sine (double frequency, double sampleRate, int numSamples, float amplitude)
{
    std::vector<float> s ((size_t) numSamples);
    // Sample i is amplitude·sin(2π·frequency·i / sampleRate). At a quarter of the sample rate this
    // gives 0, amplitude, 0, −amplitude.
    for (int i = 0; i < numSamples; ++i)
        s[(size_t) i] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return s;
}

juce::File testHome()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
}

namespace
{
struct Counts
{
    int allocations = 0;
    int ioCalls = 0;
};

// Null unless a RealtimeViolationCounter lives on this thread. Because it is thread_local,
// allocations made by other threads are never counted.
thread_local Counts* activeCounts = nullptr;

} // namespace

void countAllocation() noexcept
{
    if (activeCounts != nullptr)
        ++activeCounts->allocations;
}

void countIo() noexcept
{
    if (activeCounts != nullptr)
        ++activeCounts->ioCalls;
}

RealtimeViolationCounter::RealtimeViolationCounter()
{
    // new Counts() itself goes through the counting operator new. activeCounts is still null until
    // that call returns, so this allocation is not counted.
    activeCounts = new Counts();
}

RealtimeViolationCounter::~RealtimeViolationCounter()
{
    auto* c = activeCounts;
    activeCounts = nullptr;
    delete c;
}

int RealtimeViolationCounter::allocations() const { return activeCounts->allocations; }
int RealtimeViolationCounter::ioCalls() const { return activeCounts->ioCalls; }

void pumpFor (int ms)
{
    for (const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms; juce::Time::getMillisecondCounter() < end;)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is checked after each 50 ms of dispatch. With timeoutMs 200 the loop
    // dispatches at most four times, and one last check after the timeout still counts.
    for (int waited = 0; waited < timeoutMs; waited += 50)
    {
        if (condition())
            return true;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    }
    return condition();
}

} // namespace qel::test

//==============================================================================
// operator new in every build (the aligned forms are the system's: see TestSystem.cpp).
void* operator new (std::size_t size)
{
    qel::test::countAllocation();
    // A size of 0 asks malloc for one byte, so each new returns a distinct non-null pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* operator new[] (std::size_t size) { return operator new (size); }

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    qel::test::countAllocation();
    return std::malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& t) noexcept { return operator new (size, t); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
