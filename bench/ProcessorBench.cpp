// The whole processBlock with four active voices at 48 kHz and 128-sample blocks, as a live player runs it.
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double blockBudgetSeconds = blockSize / sampleRate;

using Intervals = std::array<int, 4>;
const Intervals intervalSets[] = { { 4, 7, -5, 12 }, { 24, 24, -24, -24 } };

void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->getParameterID() == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (value));
}

/** A standalone processor with four voices playing, fed a voice-like tone: 196 Hz with two overtones. */
struct LivePlayer
{
    explicit LivePlayer (const Intervals& intervals)
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        processor.reset (createPluginFilter());
        processor->prepareToPlay (sampleRate, blockSize);

        const char* letters[] = { "A", "B", "C", "D" };
        for (size_t v = 0; v < 4; ++v)
        {
            setParameter (*processor, juce::String ("INTERVAL_") + letters[v], (float) intervals[v]);
            setParameter (*processor, juce::String ("MUTE_") + letters[v], 0.0f);
        }

        // One second first, so the glides have settled and every page has been touched.
        for (int b = 0; b < (int) sampleRate / blockSize; ++b)
            playBlock();
    }

    /** Plays one block and returns how long processBlock took. */
    double playBlock()
    {
        auto* in = buffer.getWritePointer (0);
        for (int i = 0; i < blockSize; ++i, phase += juce::MathConstants<double>::twoPi * 196.0 / sampleRate)
            in[i] = (float) (0.4 * std::sin (phase) + 0.15 * std::sin (2.0 * phase) + 0.08 * std::sin (3.0 * phase));
        buffer.clear (1, 0, blockSize);

        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (buffer, midi);
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    juce::ScopedJuceInitialiser_GUI juceInit;
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    double phase = 0.0;
};

void processBlockMean (benchmark::State& state)
{
    LivePlayer player (intervalSets[state.range (0)]);
    double total = 0.0;

    for (auto _ : state)
    {
        const double seconds = player.playBlock();
        state.SetIterationTime (seconds);
        total += seconds;
    }

    const double mean = total / (double) state.iterations();
    state.counters["mean_us"] = mean * 1e6;
    state.counters["mean_budget_pct"] = 100.0 * mean / blockBudgetSeconds;
    state.counters["realtime_factor"] = blockBudgetSeconds / mean;
}

/** The slowest block over ten seconds. The same deterministic run is played five times and each
    block's fastest playing counts, so a block the machine happened to interrupt does not pass
    for a slow one. */
void processBlockWorst (benchmark::State& state)
{
    constexpr int runs = 5;
    const int blocks = (int) (10 * sampleRate) / blockSize;
    std::vector<double> fastest ((size_t) blocks, 1.0);

    for (auto _ : state)
    {
        for (int r = 0; r < runs; ++r)
        {
            LivePlayer player (intervalSets[state.range (0)]);
            for (auto& t : fastest)
                t = std::min (t, player.playBlock());
        }
    }

    const double worst = *std::max_element (fastest.begin(), fastest.end());
    state.counters["worst_us"] = worst * 1e6;
    state.counters["worst_budget_pct"] = 100.0 * worst / blockBudgetSeconds;
}
} // namespace

// Argument 0: intervals +4 +7 -5 +12; argument 1: the worst case +24 +24 -24 -24.
BENCHMARK (processBlockMean)->ArgName ("set")->DenseRange (0, 1)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockWorst)->ArgName ("set")->DenseRange (0, 1)->Iterations (1)->Unit (benchmark::kMillisecond);
