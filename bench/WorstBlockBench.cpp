// The slowest block of four voices at every sample rate and block size the standalone program
// offers, for the voice and for the plain voice (its whole straightforward splice search in the
// splice's own sample), measured in one run so the machine's noise weighs on both alike.
#include "VoiceLikeInput.h"
#include "voice/PitchShiftVoice.h"
#include "support/PlainPitchShiftVoice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <vector>

namespace
{
constexpr int voiceCount = 4;
constexpr int seconds = 11; // the first one settles the glides and is not counted
constexpr int replays = 5;

using Intervals = std::array<double, voiceCount>;
const Intervals intervalSets[] = { { 4.0, 7.0, -5.0, 12.0 }, { 24.0, 24.0, -24.0, -24.0 } };
const double sampleRates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
const int blockSizes[] = { 32, 64, 128, 256, 512, 1024 };

// How the requests move: steady, or each voice's cents swept by +-20 every block, as a host's
// automation lane or a knob on a controller does, each voice a quarter turn after the one before.
const double sweepHertz[] = { 0.0, 0.5, 5.0 };
constexpr double sweepCents = 20.0;

/** Plays the whole input once through four fresh voices and keeps each block's time where it
    is the fastest seen so far. */
template <typename Voice>
void playOnce (const std::vector<float>& input, double sampleRate, int blockSize, const Intervals& intervals,
               double sweep, std::vector<double>& fastest)
{
    std::array<Voice, voiceCount> voices;
    for (auto& voice : voices)
        voice.prepare ((int) (sampleRate * 0.04), (int) (sampleRate * 0.006));

    std::vector<float> output ((size_t) blockSize);

    for (size_t b = 0; b < fastest.size(); ++b)
    {
        const double time = (double) (b * (size_t) blockSize) / sampleRate;
        for (size_t v = 0; v < voiceCount; ++v)
        {
            const double cents = sweepCents * std::sin (6.283185307179586 * (sweep * time + 0.25 * (double) v));
            voices[v].targetRatio = std::pow (2.0, (intervals[v] + (sweep > 0.0 ? cents / 100.0 : 0.0)) / 12.0);
        }

        const float* block = input.data() + b * (size_t) blockSize;
        const auto start = std::chrono::steady_clock::now();
        for (auto& voice : voices)
            voice.process (block, output.data(), blockSize);
        benchmark::DoNotOptimize (output.data());
        const double elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        fastest[b] = std::min (fastest[b], elapsed);
    }
}

double worstAfterFirstSecond (const std::vector<double>& fastest, double sampleRate, int blockSize)
{
    const auto settled = (size_t) std::ceil (sampleRate / blockSize);
    return *std::max_element (fastest.begin() + (std::ptrdiff_t) settled, fastest.end());
}

/** Arguments: sample rate index, block size index, interval set (0: +4 +7 -5 +12, 1: +24 +24 -24 -24),
    requests (0: steady, 1: cents swept at 0.5 Hz, 2: at 5 Hz). */
void worstBlock (benchmark::State& state)
{
    const double sampleRate = sampleRates[state.range (0)];
    const int blockSize = blockSizes[state.range (1)];
    const auto& intervals = intervalSets[state.range (2)];
    const double sweep = sweepHertz[state.range (3)];
    const double budget = blockSize / sampleRate;
    const auto input = qel::bench::voiceLikeInput (sampleRate, seconds);
    const auto blocks = input.size() / (size_t) blockSize;

    std::vector<double> voice (blocks, 1.0), plain (blocks, 1.0);

    for (auto _ : state)
    {
        // The two voices take turns, so a noisy stretch of the run weighs on both.
        for (int r = 0; r < replays; ++r)
        {
            playOnce<qel::PlainPitchShiftVoice> (input, sampleRate, blockSize, intervals, sweep, plain);
            playOnce<qel::PitchShiftVoice> (input, sampleRate, blockSize, intervals, sweep, voice);
        }
    }

    const double worstVoice = worstAfterFirstSecond (voice, sampleRate, blockSize);
    const double worstPlain = worstAfterFirstSecond (plain, sampleRate, blockSize);
    state.counters["rate_hz"] = sampleRate;
    state.counters["block"] = blockSize;
    state.counters["worst_pct"] = 100.0 * worstVoice / budget;
    state.counters["plain_worst_pct"] = 100.0 * worstPlain / budget;
    state.counters["plain_over_voice"] = worstPlain / worstVoice;
}
} // namespace

// Steady requests for both chords; swept cents for the widest, where every splice costs most.
BENCHMARK (worstBlock)
    ->ArgNames ({ "rate", "block", "set", "sweep" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 3, 1), benchmark::CreateDenseRange (0, 5, 1), { 0, 1 }, { 0 } })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 3, 1), benchmark::CreateDenseRange (0, 5, 1), { 1 }, { 1, 2 } })
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
