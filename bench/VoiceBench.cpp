/*
 * Benchmarks four harmony voices at 48 kHz in 128-sample blocks, setting the project's voice
 * beside the plain voice and SoundTouch. Each engine wrapper offers the same shape: a constructor
 * taking four intervals, process() of one input block, an output array and a static
 * reportLatency(). That shape lets fourVoices and wholeInput run any engine unchanged. Every
 * engine reads one shared ten-second input through an InputCursor. Results go out as counters:
 * mean and worst block time, their share of the block's real-time budget, ratios between engines,
 * and latency.
 */
#include "VoiceLikeInput.h"
#include "voice/PitchShiftVoice.h"
#include "support/PlainPitchShiftVoice.h"

#include <benchmark/benchmark.h>
#include <soundtouch/SoundTouch.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
// 128 / 48000 is about 2.667 ms, the time one block lasts when played; every _pct counter divides
// by it.
constexpr double blockBudgetSeconds = blockSize / sampleRate;
constexpr int voiceCount = 4;

using Intervals = std::array<double, voiceCount>;
// Picked by state.range(0), which DenseRange(0, 1) limits to 0 or 1.
const Intervals intervalSets[] = { { 4.0, 7.0, -5.0, 12.0 }, { 24.0, 24.0, -24.0, -24.0 } };

/** Ten seconds of the voice-like tone, made once. */
const std::vector<float>& voiceLikeInput()
{
    // Built on the first call and kept; ten seconds at 48 kHz is 480000 samples.
    static const auto signal = qel::bench::voiceLikeInput (sampleRate, 10);
    return signal;
}

// Hands out consecutive blocks of the shared input and starts again at zero when a whole block no
// longer fits. 480000 / 128 gives exactly 3750 blocks before it wraps, so no block is ever short.
struct InputCursor
{
    const float* next()
    {
        const auto& input = voiceLikeInput();
        if (position + blockSize > input.size())
            position = 0;
        const float* block = input.data() + position;
        position += blockSize;
        return block;
    }

    size_t position = 0;
};

// 0.04 s gives 1920 samples here; the minimum delay below is 288 samples.
int windowLength() { return (int) (sampleRate * 0.04); }
int minDelay() { return (int) (sampleRate * 0.006); }

//==============================================================================
template <typename Voice>
struct VoicesOf
{
    explicit VoicesOf (const Intervals& intervals)
    {
        for (size_t v = 0; v < voiceCount; ++v)
        {
            voices[v].prepare (windowLength(), minDelay());
            // Equal-tempered ratio: +12 gives 2.0, -5 gives about 0.749, -24 gives 0.25.
            voices[v].targetRatio = std::pow (2.0, intervals[v] / 12.0);
        }
    }

    void process (const float* input)
    {
        // All four voices write into one output array, so it ends up holding the last voice's
        // block; only the time spent counts.
        for (auto& voice : voices)
            voice.process (input, output.data(), blockSize);
    }

    /** The fixed latency the processor reports for its voices: the tap's resting delay. */
    static void reportLatency (benchmark::State& state, const Intervals&)
    {
        // 1920 / 2 = 960 samples, whatever the intervals.
        state.counters["latency_samples"] = windowLength() / 2;
    }

    std::array<Voice, voiceCount> voices;
    std::array<float, blockSize> output {};
};

using OurVoices = VoicesOf<qel::PitchShiftVoice>;
using PlainVoices = VoicesOf<qel::PlainPitchShiftVoice>; // every splice's whole search inside its own sample

struct SoundTouchVoices
{
    explicit SoundTouchVoices (const Intervals& intervals)
    {
        for (size_t v = 0; v < voiceCount; ++v)
            configure (voices[v], intervals[v]);
    }

    static void configure (soundtouch::SoundTouch& voice, double semitones)
    {
        voice.setSampleRate ((unsigned int) sampleRate);
        voice.setChannels (1);
        voice.setPitchSemiTones (semitones);
    }

    void process (const float* input)
    {
        for (auto& voice : voices)
        {
            // receiveSamples may hand back fewer than a block while SoundTouch fills its pipeline;
            // the count is not checked, since only time is measured.
            voice.putSamples (input, blockSize);
            voice.receiveSamples (output.data(), blockSize);
        }
    }

    static void reportLatency (benchmark::State& state, const Intervals& intervals)
    {
        int latency = 0;
        int measured = 0;
        for (const auto interval : intervals)
        {
            soundtouch::SoundTouch voice;
            configure (voice, interval);
            // Both counters report the largest value over the four intervals, as the voices run
            // side by side.
            latency = std::max (latency, voice.getSetting (SETTING_INITIAL_LATENCY));
            measured = std::max (measured, measuredLatency (interval));
        }
        state.counters["latency_samples"] = latency;
        state.counters["measured_latency_samples"] = measured;
    }

    /** Input samples fed, in whole blocks, before the start of a tone comes back out:
        the least latency a real-time host of this voice could report. */
    static int measuredLatency (double semitones)
    {
        soundtouch::SoundTouch voice;
        configure (voice, semitones);
        const auto& input = voiceLikeInput();
        std::array<float, blockSize> out {};

        // Feeds at most one second, that is 375 blocks. After each block it drains everything
        // available and returns the samples fed so far at the first output above 1e-3. For
        // example, a tone first heard after the third block gives 384. It returns -1 if nothing is
        // heard within the second.
        for (int fed = blockSize; fed <= (int) sampleRate; fed += blockSize)
        {
            voice.putSamples (input.data() + fed - blockSize, blockSize);
            for (auto received = voice.receiveSamples (out.data(), blockSize); received > 0;
                 received = voice.receiveSamples (out.data(), blockSize))
                for (unsigned int i = 0; i < received; ++i)
                    if (std::abs (out[i]) > 1e-3f)
                        return fed;
        }
        return -1;
    }

    std::array<soundtouch::SoundTouch, voiceCount> voices;
    std::array<float, blockSize> output {};
};

//==============================================================================
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Mean time of one 128-sample block of four voices, also as a share of its real-time budget. */
template <typename Engine>
void fourVoices (benchmark::State& state)
{
    const auto& intervals = intervalSets[state.range (0)];
    Engine engine (intervals);
    InputCursor cursor;

    // One second, 375 blocks, of settling before timing, so the glides have reached their target
    // ratios.
    for (int i = 0; i < (int) sampleRate / blockSize; ++i)
        engine.process (cursor.next());

    double total = 0.0;

    for (auto _ : state)
    {
        // The cursor is advanced outside the timed span, so only process() is measured.
        const float* block = cursor.next();
        const auto start = std::chrono::steady_clock::now();
        engine.process (block);
        // Keeps the compiler from dropping the work whose output is never read.
        benchmark::DoNotOptimize (engine.output.data());
        const double elapsed = secondsSince (start);

        state.SetIterationTime (elapsed);
        total += elapsed;
    }

    const double mean = total / (double) state.iterations();
    state.counters["mean_us"] = mean * 1e6;
    state.counters["mean_budget_pct"] = 100.0 * mean / blockBudgetSeconds;
    state.counters["realtime_factor"] = blockBudgetSeconds / mean;
    Engine::reportLatency (state, intervals);
}

/** The most work any one block of our four voices takes over the whole ten-second input.
    Each block is replayed a few times from a copy of the voices and its fastest replay
    counts, so a block the machine happened to interrupt does not pass for a slow one. */
void ourWorstBlock (benchmark::State& state)
{
    constexpr int replays = 5;
    const auto& intervals = intervalSets[state.range (0)];
    const int blocks = (int) voiceLikeInput().size() / blockSize;
    double worst = 0.0;

    for (auto _ : state)
    {
        // engine carries the true run from block to block; replay is only ever a scratch copy.
        OurVoices engine (intervals);
        OurVoices replay (intervals);
        InputCursor cursor;

        for (int b = 0; b < blocks; ++b)
        {
            const float* block = cursor.next();
            // 1 s is far above any block time, so the first replay always replaces it.
            double fastest = 1.0;

            for (int r = 0; r < replays; ++r)
            {
                // Copying engine's voices before each replay makes all five replays start from the
                // same state, the one before this block.
                replay.voices = engine.voices;
                const auto start = std::chrono::steady_clock::now();
                replay.process (block);
                benchmark::DoNotOptimize (replay.output.data());
                fastest = std::min (fastest, secondsSince (start));
            }

            // The block is run once more on engine itself, so the next block starts from the state
            // this one leaves.
            engine.process (block);
            worst = std::max (worst, fastest);
        }
    }

    state.counters["worst_us"] = worst * 1e6;
    state.counters["worst_budget_pct"] = 100.0 * worst / blockBudgetSeconds;
}

/** Seconds the engine takes for the whole ten-second input after one second of settling. */
template <typename Engine>
double wholeInput (const Intervals& intervals)
{
    Engine engine (intervals);
    InputCursor cursor;
    const int blocks = (int) voiceLikeInput().size() / blockSize;

    for (int b = 0; b < (int) sampleRate / blockSize; ++b)
        engine.process (cursor.next());

    const auto start = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
        engine.process (cursor.next());
    benchmark::DoNotOptimize (engine.output.data());
    // Mean seconds per block over the 3750 blocks, the same measure fourVoices reports.
    return secondsSince (start) / blocks;
}

/** Mean block of the voice, of the plain voice and of SoundTouch, taking turns in one run; each
    one's fastest pass over the input counts, so a busy stretch of a shared machine does not. */
void meansInOneRun (benchmark::State& state)
{
    constexpr int passes = 5;
    const auto& intervals = intervalSets[state.range (0)];
    double ours = 1.0, plain = 1.0, soundTouch = 1.0;

    for (auto _ : state)
    {
        for (int p = 0; p < passes; ++p)
        {
            // The three engines take turns within each pass, so a slow stretch of the machine
            // tends to hit all of them alike; the minimum of five passes is kept.
            plain = std::min (plain, wholeInput<PlainVoices> (intervals));
            ours = std::min (ours, wholeInput<OurVoices> (intervals));
            soundTouch = std::min (soundTouch, wholeInput<SoundTouchVoices> (intervals));
        }
    }

    state.counters["ours_pct"] = 100.0 * ours / blockBudgetSeconds;
    state.counters["plain_pct"] = 100.0 * plain / blockBudgetSeconds;
    state.counters["soundtouch_pct"] = 100.0 * soundTouch / blockBudgetSeconds;
    // Below 1 means the first-named engine took less time per block.
    state.counters["ours_over_plain"] = ours / plain;
    state.counters["ours_over_soundtouch"] = ours / soundTouch;
    state.counters["plain_over_soundtouch"] = plain / soundTouch;
}

void voicePerSample (benchmark::State& state)
{
    // Times a single voice with default real time, so cursor.next() is inside the measured span
    // here.
    qel::PitchShiftVoice voice;
    voice.prepare (windowLength(), minDelay());
    voice.targetRatio = std::pow (2.0, (double) state.range (0) / 12.0);
    InputCursor cursor;
    std::array<float, blockSize> output {};

    for (auto _ : state)
    {
        voice.process (cursor.next(), output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
    }

    // The counter counts samples processed; kIsRate divides that by the elapsed time, and kInvert
    // turns the result into seconds per sample.
    state.counters["per_sample"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (voicePerSample)->ArgName ("semitones")->Arg (4)->Arg (7)->Arg (-5)->Arg (12)->Arg (24)->Arg (-24);

// Argument 0: intervals +4 +7 -5 +12; argument 1: the worst case +24 +24 -24 -24.
BENCHMARK_TEMPLATE (fourVoices, OurVoices)->ArgName ("set")->DenseRange (0, 1)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (fourVoices, PlainVoices)->ArgName ("set")->DenseRange (0, 1)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_TEMPLATE (fourVoices, SoundTouchVoices)->ArgName ("set")->DenseRange (0, 1)->UseManualTime()->Unit (benchmark::kMicrosecond);
// One iteration suffices: the function repeats its own work five times and keeps the minimum.
BENCHMARK (meansInOneRun)->ArgName ("set")->DenseRange (0, 1)->Iterations (1)->Unit (benchmark::kMillisecond);
// One iteration, as every block is already replayed five times inside.
BENCHMARK (ourWorstBlock)->ArgName ("set")->DenseRange (0, 1)->Iterations (1)->Unit (benchmark::kMillisecond);
