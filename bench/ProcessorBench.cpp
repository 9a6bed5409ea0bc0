// The whole processBlock with four active voices at 48 kHz and 128-sample blocks, as a live player runs it.
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
}

void processBlockWithFourVoices (benchmark::State& state, std::array<int, 4> intervals)
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    processor->prepareToPlay (sampleRate, blockSize);

    const char* letters[] = { "A", "B", "C", "D" };
    for (size_t v = 0; v < 4; ++v)
    {
        setParameter (*processor, juce::String ("INTERVAL_") + letters[v], (float) intervals[v]);
        setParameter (*processor, juce::String ("MUTE_") + letters[v], 0.0f);
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double phase = 0.0;
    const double budget = blockSize / sampleRate;
    double worst = 0.0, total = 0.0;
    long blocks = 0;

    // A voice-like signal: a 196 Hz tone with two overtones.
    auto fillInput = [&]
    {
        auto* in = buffer.getWritePointer (0);
        for (int i = 0; i < blockSize; ++i, phase += juce::MathConstants<double>::twoPi * 196.0 / sampleRate)
            in[i] = (float) (0.4 * std::sin (phase) + 0.15 * std::sin (2.0 * phase) + 0.08 * std::sin (3.0 * phase));
        buffer.clear (1, 0, blockSize);
    };

    // One second first, so the glides have settled and every page has been touched.
    for (int b = 0; b < (int) sampleRate / blockSize; ++b)
    {
        fillInput();
        processor->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        fillInput();
        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (buffer, midi);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

        state.SetIterationTime (seconds);
        worst = std::max (worst, seconds);
        total += seconds;
        ++blocks;
    }

    const double mean = total / (double) std::max (1L, blocks);
    state.counters["mean_budget_%"] = 100.0 * mean / budget;
    state.counters["worst_budget_%"] = 100.0 * worst / budget;
    state.counters["realtime_factor"] = budget / mean;
}
} // namespace

BENCHMARK_CAPTURE (processBlockWithFourVoices, intervals_4_7_m5_12, std::array<int, 4> { 4, 7, -5, 12 })
    ->UseManualTime()
    ->Iterations (48000)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (processBlockWithFourVoices, worst_24_24_m24_m24, std::array<int, 4> { 24, 24, -24, -24 })
    ->UseManualTime()
    ->Iterations (48000)
    ->Unit (benchmark::kMicrosecond);
