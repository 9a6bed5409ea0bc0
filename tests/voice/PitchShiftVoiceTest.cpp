#include "voice/PitchShiftVoice.h"
#include "voice/SearchKernels.h"
#include "support/PitchShiftVoiceProbe.h"
#include "support/PlainPitchShiftVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace
{
using Probe = qel::PitchShiftVoiceProbe;
using Kernel = qel::SearchKernelWidth;

constexpr double twoPi = 6.283185307179586;

int windowLengthFor (double sampleRate) { return (int) (sampleRate * 0.04); }
int minDelayFor (double sampleRate) { return (int) (sampleRate * 0.006); }
double ratioFor (double semitones) { return std::pow (2.0, semitones / 12.0); }

template <typename Voice>
void prepareAt (Voice& voice, double sampleRate)
{
    voice.prepare (windowLengthFor (sampleRate), minDelayFor (sampleRate));
}

/** Starts the voice at the given ratio with no glide, so the pitch is settled from the first sample. */
template <typename Voice>
void startAtRatio (Voice& voice, double ratio)
{
    voice.targetRatio = ratio;
    voice.resetState();
}

std::vector<float> sine (double frequency, double sampleRate, int length, float amplitude = 0.5f)
{
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = amplitude * (float) std::sin (twoPi * frequency * i / sampleRate);
    return out;
}

/** A sung-vowel-like tone: a fundamental with decaying harmonics. */
std::vector<float> richTone (double frequency, double sampleRate, int length)
{
    std::vector<float> out ((size_t) length, 0.0f);
    for (int h = 1; h <= 8; ++h)
        for (int i = 0; i < length; ++i)
            out[(size_t) i] += (float) (0.4 / h * std::sin (twoPi * frequency * h * i / sampleRate + 0.3 * h));
    return out;
}

std::vector<float> noise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> out ((size_t) length);
    for (auto& s : out)
        s = distribution (generator);
    return out;
}

/** A waveform that repeats exactly every 100 samples, so many candidates score alike. */
std::vector<float> exactlyPeriodic (int length)
{
    const auto cycle = richTone (441.0, 44100.0, 100);
    std::vector<float> out ((size_t) length);
    for (int i = 0; i < length; ++i)
        out[(size_t) i] = cycle[(size_t) (i % 100)];
    return out;
}

/** A sung-vowel-like tone with vibrato: it keeps the voices splicing to varied delays. */
std::vector<float> vibratoTone (double sampleRate, int length)
{
    std::vector<float> out ((size_t) length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        phase += twoPi * 196.0 * std::pow (2.0, 0.2 / 12.0 * std::sin (twoPi * 5.5 * i / sampleRate)) / sampleRate;
        double sample = 0.0;
        for (int h = 1; h <= 10; ++h)
            sample += 0.35 / h * std::sin (h * phase);
        out[(size_t) i] = (float) sample;
    }
    return out;
}

//==============================================================================
struct Splice
{
    int sample;
    double fromDelay;
    int toDelay;
    int crossfadeLength;
    double ratio;
    int expectedDelay; // what the plain voice chose in the same sample, -1 if it did not splice there
    double score;
    double expectedScore;
};

struct Run
{
    std::vector<float> output;
    std::vector<Splice> splices;
    std::vector<bool> fading;   // sample is part of a splice (its first sample or its crossfade)
    std::vector<double> delays; // the read tap's delay after each sample
    std::vector<double> ratios; // the glided ratio after each sample
};

/** Feeds the input one sample at a time and records every splice the voice makes, with the
    delay the plain voice chose in the same sample when asked to check against it. The voice
    must be fresh from a reset. */
Run runTracked (qel::PitchShiftVoice& voice, const std::vector<float>& input, bool checkAgainstReference)
{
    Run run;
    run.output.resize (input.size());
    run.fading.resize (input.size());
    run.delays.resize (input.size());
    run.ratios.resize (input.size());

    qel::PlainPitchShiftVoice plain;
    plain.prepare (Probe::windowLength (voice), Probe::minDelay (voice));
    startAtRatio (plain, voice.targetRatio);
    float plainOutput = 0.0f;

    for (size_t i = 0; i < input.size(); ++i)
    {
        const bool wasIdle = ! Probe::isCrossfading (voice);
        voice.process (&input[i], &run.output[i], 1);
        run.fading[i] = ! wasIdle || Probe::isCrossfading (voice);
        run.delays[i] = Probe::delay (voice);
        run.ratios[i] = Probe::ratio (voice);

        const int plainSplices = plain.splices();
        if (checkAgainstReference)
            plain.process (&input[i], &plainOutput, 1);

        if (wasIdle && Probe::isCrossfading (voice))
        {
            Splice s { (int) i, Probe::oldDelay (voice), (int) Probe::delay (voice), Probe::crossfadeLength (voice), Probe::ratio (voice), -1,
                       Probe::lastSpliceScore (voice), 0.0 };
            EXPECT_EQ (Probe::delay (voice), (double) s.toDelay) << "splice targets are whole samples";

            if (plain.splices() > plainSplices)
            {
                s.expectedDelay = plain.lastSpliceDelay();
                s.expectedScore = plain.lastSpliceScore();
            }
            run.splices.push_back (s);
        }
    }
    return run;
}

//==============================================================================
/** Times of upward zero crossings, interpolated between samples. A Schmitt trigger
    (the signal must dip below -hysteresis before the next crossing counts) keeps
    crossfade ripples from adding cycles that are not there. */
std::vector<double> upwardCrossings (const std::vector<float>& signal, int begin, int end, float hysteresis)
{
    std::vector<double> times;
    bool armed = false;
    for (int i = std::max (begin, 1); i < end; ++i)
    {
        const float previous = signal[(size_t) i - 1];
        const float current = signal[(size_t) i];
        if (previous < -hysteresis)
            armed = true;
        if (armed && previous < 0.0f && current >= 0.0f)
        {
            times.push_back (i - 1 + previous / (previous - current));
            armed = false;
        }
    }
    return times;
}

/** Mean frequency over whole cycles: cycles counted divided by the time they took. */
double frequencyOf (const std::vector<double>& crossings, double sampleRate)
{
    if (crossings.size() < 3)
        return 0.0;
    return (double) (crossings.size() - 1) / (crossings.back() - crossings.front()) * sampleRate;
}

double centsBetween (double measured, double expected)
{
    return 1200.0 * std::log2 (measured / expected);
}

struct Rate
{
    double sampleRate;
    int windowLength;
    int minDelay;
    int bufferSize;
    double startDelay;
};

const Rate rates[] = {
    { 44100.0, 1764, 264, 8192, 882.0 },
    { 48000.0, 1920, 288, 8192, 960.0 },
    { 96000.0, 3840, 576, 16384, 1920.0 },
};
} // namespace

//==============================================================================
#if defined(__x86_64__)
/** Asked of the processor itself, and of the system, which must save the wide registers. */
bool processorAndSystemHaveAvx2()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (! __get_cpuid (1, &a, &b, &c, &d) || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0)
        return false;

    unsigned low = 0, high = 0;
    __asm__ ("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 6) == 6 && __get_cpuid_count (7, 0, &a, &b, &c, &d) && (b & bit_AVX2) != 0;
}

// The sample-for-sample tests below compare every kernel this processor has: where it has AVX2,
// the wider kernel must be among them, on every system the voice is built for.
TEST (PitchShiftVoice, TheWiderKernelIsChosenWhereTheProcessorHasIt)
{
    const auto avx2 = qel::searchKernelOfWidth (Kernel::avx2);
    EXPECT_EQ (avx2.both != nullptr, processorAndSystemHaveAvx2());

    const auto widest = qel::widestSearchKernel();
    EXPECT_EQ (widest.both, avx2.both != nullptr ? avx2.both : qel::searchKernelOfWidth (Kernel::portable).both);
}
#endif

TEST (PitchShiftVoice, SizesFollowTheSampleRate)
{
    for (const auto& rate : rates)
    {
        SCOPED_TRACE (rate.sampleRate);
        qel::PitchShiftVoice voice;
        voice.targetRatio = 1.5;
        prepareAt (voice, rate.sampleRate);

        EXPECT_EQ (Probe::windowLength (voice), rate.windowLength);
        EXPECT_EQ (Probe::minDelay (voice), rate.minDelay);
        EXPECT_EQ (Probe::bufferSize (voice), rate.bufferSize);
        EXPECT_EQ (Probe::delay (voice), rate.startDelay);
        EXPECT_EQ (Probe::crossfadeLength (voice), rate.minDelay);
        EXPECT_EQ (Probe::crossfadePosition (voice), -1);
        EXPECT_EQ (Probe::ratio (voice), 1.0);
        EXPECT_EQ (voice.targetRatio, 1.0);
    }
}

TEST (PitchShiftVoice, UnityRatioIsAnExactDelayOfHalfTheWindow)
{
    const int blockSizes[] = { 1, 128, 517 };

    for (const auto& rate : rates)
    {
        SCOPED_TRACE (rate.sampleRate);
        qel::PitchShiftVoice voice;
        prepareAt (voice, rate.sampleRate);

        const auto input = noise ((int) rate.sampleRate, 7);
        std::vector<float> output (input.size());

        for (size_t done = 0, b = 0; done < input.size(); ++b)
        {
            const auto n = std::min ((size_t) blockSizes[b % 3], input.size() - done);
            voice.process (input.data() + done, output.data() + done, (int) n);
            EXPECT_FALSE (Probe::isCrossfading (voice));
            done += n;
        }

        const auto latency = (size_t) rate.startDelay;
        for (size_t i = 0; i < latency; ++i)
            ASSERT_EQ (output[i], 0.0f) << i;
        for (size_t i = latency; i < input.size(); ++i)
            ASSERT_EQ (output[i], input[i - latency]) << i;

        EXPECT_EQ (Probe::delay (voice), rate.startDelay);
    }
}

TEST (PitchShiftVoice, HalfSampleDelayInterpolatesWithTheFourPointCatmullRomKernel)
{
    // An odd window puts the unity-ratio tap exactly between two samples.
    qel::PitchShiftVoice voice;
    voice.prepare (1765, 264);
    ASSERT_EQ (Probe::delay (voice), 882.5);

    const auto input = noise (6000, 11);
    std::vector<float> output (input.size());
    voice.process (input.data(), output.data(), (int) input.size());

    for (size_t n = 884; n < input.size(); ++n)
    {
        const double expected = (-input[n - 884] + 9.0 * input[n - 883] + 9.0 * input[n - 882] - input[n - 881]) / 16.0;
        ASSERT_NEAR (output[n], expected, 1e-6) << n;
    }
}

TEST (PitchShiftVoice, FirstHalfWindowIsSilentAfterPrepareAndAfterReset)
{
    struct Case
    {
        double ratio;
        bool resetInsteadOfPrepare;
    };
    const Case cases[] = { { 1.0, false }, { 1.0, true }, { 0.5, true }, { 0.2429, true } };
    const auto input = richTone (220.0, 44100.0, 4000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.ratio << (c.resetInsteadOfPrepare ? " after reset" : " after prepare"));
        qel::PitchShiftVoice voice;
        prepareAt (voice, 44100.0);
        std::vector<float> output (input.size());

        if (c.resetInsteadOfPrepare)
        {
            voice.targetRatio = 1.7;
            voice.process (input.data(), output.data(), (int) input.size());
            startAtRatio (voice, c.ratio);
            EXPECT_EQ (Probe::ratio (voice), c.ratio) << "the glide jumps to the requested ratio";
            EXPECT_EQ (Probe::delay (voice), 882.0);
            EXPECT_FALSE (Probe::isCrossfading (voice));
        }

        voice.process (input.data(), output.data(), (int) input.size());

        for (int i = 0; i < 882; ++i)
            ASSERT_EQ (output[(size_t) i], 0.0f) << i;

        if (c.ratio == 1.0)
        {
            EXPECT_EQ (output[882], input[0]);
        }
    }
}

TEST (PitchShiftVoice, RatioGlidesTowardsTheRequestAndTheTapFollowsIt)
{
    const double target = ratioFor (7);
    qel::PitchShiftVoice voice;
    prepareAt (voice, 44100.0);
    voice.targetRatio = target;

    const auto run = runTracked (voice, richTone (220.0, 44100.0, 4000), false);

    // A one-pole glide with a time constant of about 200 samples.
    EXPECT_NEAR ((run.ratios[199] - 1.0) / (target - 1.0), 1.0 - std::pow (0.995, 200), 1e-9);
    EXPECT_NEAR (run.ratios.back(), target, 1e-6);

    // Between splices the tap's delay falls by ratio - 1 per sample, about 0.498 here.
    int checked = 0;
    for (size_t i = 3000; i < run.delays.size(); ++i)
    {
        if (run.fading[i] || run.fading[i - 1])
            continue;
        ASSERT_NEAR (run.delays[i - 1] - run.delays[i], run.ratios[i] - 1.0, 1e-9) << i;
        ++checked;
    }
    EXPECT_GT (checked, 500);
}

TEST (PitchShiftVoice, SilenceInGivesSilenceOutAndSplicesToTheLowestCandidate)
{
    struct Case
    {
        double ratio;
        int expectedTarget; // the search window's low end at 44100 Hz
    };
    const Case cases[] = { { 4.117, 1111 }, { ratioFor (7), 1111 }, { ratioFor (-7), 270 }, { 0.2429, 270 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ratio);
        qel::PitchShiftVoice voice;
        prepareAt (voice, 44100.0);
        startAtRatio (voice, c.ratio);

        const auto run = runTracked (voice, std::vector<float> (88200, 0.0f), false);

        EXPECT_GE (run.splices.size(), 2u);
        for (const auto& s : run.splices)
            EXPECT_EQ (s.toDelay, c.expectedTarget);
        for (const auto sample : run.output)
            ASSERT_EQ (sample, 0.0f);
    }
}

TEST (PitchShiftVoice, SplicesHappenAtTheBoundsAndLandInTheSearchWindow)
{
    struct Case
    {
        double sampleRate;
        double semitones;
        int lo, hi;
    };
    const Case cases[] = {
        { 44100.0, 7.0, 1111, 1762 },
        { 44100.0, -7.0, 270, 920 },
        { 44100.0, 24.0, 1111, 1762 },
        { 44100.0, -24.0, 270, 920 },
        { 48000.0, 12.0, 1209, 1918 },
        { 48000.0, -5.0, 294, 1002 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.semitones << " semitones");
        qel::PitchShiftVoice voice;
        prepareAt (voice, c.sampleRate);
        startAtRatio (voice, ratioFor (c.semitones));
        const int minDelay = Probe::minDelay (voice);
        const int windowLength = Probe::windowLength (voice);

        const auto run = runTracked (voice, richTone (196.0, c.sampleRate, (int) c.sampleRate * 2), false);
        ASSERT_GE (run.splices.size(), 3u);

        for (const auto& s : run.splices)
        {
            EXPECT_TRUE (s.fromDelay < minDelay + 4 || s.fromDelay > windowLength) << s.fromDelay;
            EXPECT_GE (s.toDelay, c.lo);
            EXPECT_LE (s.toDelay, c.hi);

            const double step = std::abs (1.0 - s.ratio);
            const int expectedLength = step > 1.0 ? (int) std::min (std::max ((s.fromDelay - 4) / step, 16.0), (double) minDelay)
                                                  : minDelay;
            EXPECT_EQ (s.crossfadeLength, expectedLength);
        }

        // Each crossfade covers exactly its length after the splice sample, and between
        // splices the tap stays within the allowed range.
        for (size_t k = 0; k + 1 < run.splices.size(); ++k)
        {
            const auto& s = run.splices[k];
            for (int i = s.sample; i <= s.sample + s.crossfadeLength; ++i)
                ASSERT_TRUE (run.fading[(size_t) i]) << i;
            for (int i = s.sample + s.crossfadeLength + 1; i < run.splices[k + 1].sample; ++i)
            {
                ASSERT_FALSE (run.fading[(size_t) i]) << i;
                ASSERT_GE (run.delays[(size_t) i], minDelay + 4) << i;
                ASSERT_LE (run.delays[(size_t) i], windowLength) << i;
            }
        }
    }
}

TEST (PitchShiftVoice, CrossfadeRampsLinearlyFromTheOldTapToTheNewOne)
{
    // An octave down from a fresh start the first splice comes when the old tap still reads
    // the silence before the input starts, while the new tap reads the steady input.
    qel::PitchShiftVoice voice;
    prepareAt (voice, 44100.0);
    startAtRatio (voice, 0.5);

    std::vector<float> input (3000, 0.0f);
    std::fill (input.begin() + 1000, input.end(), 1.0f);
    const auto run = runTracked (voice, input, false);

    ASSERT_FALSE (run.splices.empty());
    const auto& splice = run.splices.front();
    ASSERT_EQ (splice.crossfadeLength, 264);
    ASSERT_LT (splice.sample + 265, (int) input.size());

    EXPECT_EQ (run.output[(size_t) splice.sample], 0.0f) << "the splice sample is the old tap alone";
    for (int i = 1; i <= 264; ++i)
        ASSERT_FLOAT_EQ (run.output[(size_t) (splice.sample + i)], (float) (i / 264.0)) << i;
    EXPECT_EQ (run.output[(size_t) (splice.sample + 265)], 1.0f);
}

TEST (PitchShiftVoice, TwoOctavesUpShortensTheCrossfadeToWhatTheOldTapHasLeft)
{
    // An odd window puts the tap on half samples: with a step of exactly -3 it
    // falls from 882.5 to 267.5, just under the lower bound of 268.
    qel::PitchShiftVoice voice;
    voice.prepare (1765, 264);
    startAtRatio (voice, 4.0);

    const auto run = runTracked (voice, richTone (220.0, 44100.0, 400), false);

    ASSERT_FALSE (run.splices.empty());
    EXPECT_EQ (run.splices[0].sample, 204);
    EXPECT_EQ (run.splices[0].fromDelay, 267.5);
    EXPECT_EQ (run.splices[0].crossfadeLength, 87);
}

TEST (PitchShiftVoice, EverySpliceChoosesWhatTheCrossCorrelationFormulaChooses)
{
    // The voice scores its candidates with a faster arrangement of the same arithmetic; the
    // plain voice, searching plainly on the same input history, must agree at every splice,
    // including ratios whose read positions are exact and signals full of near-ties.
    const double intervals[] = { 7.0, -7.0, 12.0, -12.0, 24.0, -24.0, 24.5, 1.37 };
    const double sampleRates[] = { 44100.0, 96000.0 };
    const Kernel kernels[] = { Kernel::portable, Kernel::avx2 };
    const int length = 44100;

    for (const auto sampleRate : sampleRates)
    {
        const std::pair<std::string, std::vector<float>> signals[] = {
            { "sine", sine (233.0, sampleRate, length) },
            { "rich tone", richTone (147.0, sampleRate, length) },
            { "noise", noise (length, 3) },
            { "exactly periodic", exactlyPeriodic (length) },
        };

        for (const auto& [name, input] : signals)
        {
            for (const auto semitones : intervals)
            {
                SCOPED_TRACE (testing::Message() << sampleRate << " Hz, " << name << ", " << semitones << " semitones");
                std::vector<Splice> checked;

                // The portable kernel against the plain voice, then each wider kernel this processor has
                // against the portable one: the same delays from the same scores, bit for bit.
                for (const auto kernel : kernels)
                {
                    qel::PitchShiftVoice voice;
                    if (! Probe::useSearchKernel (voice, kernel))
                        continue;
                    prepareAt (voice, sampleRate);
                    startAtRatio (voice, ratioFor (semitones));

                    const bool againstFormula = checked.empty();
                    const auto run = runTracked (voice, input, againstFormula);
                    ASSERT_FALSE (run.splices.empty());

                    if (againstFormula)
                    {
                        for (const auto& s : run.splices)
                        {
                            ASSERT_EQ (s.toDelay, s.expectedDelay) << "splice at sample " << s.sample;
                            ASSERT_EQ (s.score, s.expectedScore) << "splice at sample " << s.sample;
                        }
                        checked = run.splices;
                        continue;
                    }

                    ASSERT_EQ (run.splices.size(), checked.size()) << "kernel " << (int) kernel;
                    for (size_t k = 0; k < checked.size(); ++k)
                    {
                        ASSERT_EQ (run.splices[k].sample, checked[k].sample) << "kernel " << (int) kernel;
                        ASSERT_EQ (run.splices[k].toDelay, checked[k].toDelay) << "kernel " << (int) kernel;
                        ASSERT_EQ (run.splices[k].score, checked[k].score) << "kernel " << (int) kernel;
                    }
                }
            }
        }
    }
}

TEST (PitchShiftVoice, ACandidateWhoseReadRoundsUnlikeItsNeighboursKeepsItsOwnRounding)
{
    // A candidate c reads at (writePos - c) - lag, and the whole number takes no part in the
    // rounding: neighbouring candidates share one fraction only while that difference keeps its
    // binade. Past a change (across a power of two, into the exact range near 0 or out of it) a
    // read with the fraction of the candidates before is a different read, though rarely a
    // different single-precision sample. So the line here is silent but for two samples: one
    // that the first candidate past such a change reads at one point, at a level where its read
    // with its own fraction and the read with its neighbours' differ, and one that the old tap
    // reads at the same point. That candidate is then the only one whose correlation is not
    // zero, and its score is the splice's. The request comes after a while at unison, as when a
    // harmony is switched on, so that the splice reads samples written since the start; how
    // long decides where the write head is at the splice, and so which change the reads cross.
    struct Case
    {
        const char* name;
        int unisonSamples;
    };
    const Case cases[] = {
        { "down across 2048", 2900 },
        { "into the exact range, down across 512", 1420 },
        { "out of the exact range, down across -512", 8663 },
        { "down across -1024", 8100 },
    };
    const double sampleRate = 44100.0;
    const double ratio = ratioFor (19.0);
    const Kernel kernels[] = { Kernel::portable, Kernel::avx2 };

    const auto fractionOf = [] (double position)
    { return position - std::floor (position); };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto play = [&] (auto& voice, const std::vector<float>& input)
        {
            prepareAt (voice, sampleRate);
            std::vector<float> output (input.size());
            voice.process (input.data(), output.data(), c.unisonSamples);
            voice.targetRatio = ratio;
            voice.process (input.data() + c.unisonSamples, output.data() + c.unisonSamples,
                           (int) input.size() - c.unisonSamples);
        };

        // When the splice comes does not depend on what the voice hears, and in silence it goes
        // to the lowest candidate.
        qel::PitchShiftVoice dry;
        play (dry, std::vector<float> ((size_t) c.unisonSamples, 0.0f));
        int spliceSample = c.unisonSamples - 1;
        for (float in = 0.0f, out = 0.0f; ! Probe::isCrossfading (dry); ++spliceSample)
            dry.process (&in, &out, 1);
        const double fromDelay = Probe::oldDelay (dry);
        const double spliceRatio = Probe::ratio (dry);
        const int lowest = (int) Probe::delay (dry);
        const int mask = Probe::bufferSize (dry) - 1;
        const int writePos = spliceSample & mask;
        ASSERT_GT (spliceRatio, 2.0) << "each sample is read at one point at most";

        // The first point, and the first coarse candidate there (every 4 from the lowest, well
        // inside the range), that reads with a fraction other than the lowest's.
        int point = -1, candidate = 0;
        for (int j = 0; j < 220 && point < 0; ++j)
        {
            const double lag = (219 - j) * spliceRatio;
            for (int m = 1; m < 48 && point < 0; ++m)
            {
                if (fractionOf ((writePos - (lowest + 4 * m)) - lag) != fractionOf ((writePos - lowest) - lag))
                {
                    point = j;
                    candidate = lowest + 4 * m;
                }
            }
        }
        ASSERT_GE (point, 0);
        const double lag = (219 - point) * spliceRatio;
        const double position = (writePos - candidate) - lag;
        const double ownFraction = fractionOf (position);
        const double sharedFraction = fractionOf ((writePos - (candidate - 4)) - lag);
        SCOPED_TRACE (testing::Message() << "candidate " << candidate << " reads at " << position << " at point " << point);

        // The sample the read weighs more; the plain voice's read between it and silence.
        const bool later = ownFraction >= 0.5;
        const auto readOf = [later] (float level, double fraction)
        {
            const float a = later ? 0.0f : level;
            const float b = later ? level : 0.0f;
            return (float) (a + (b - a) * fraction);
        };
        float level = 1e-3f;
        for (int tries = 0; tries < (1 << 24) && readOf (level, ownFraction) == readOf (level, sharedFraction); ++tries)
            level = std::nextafter (level, 1.0f);
        ASSERT_NE (readOf (level, ownFraction), readOf (level, sharedFraction));

        const double oldTapPosition = (writePos - fromDelay) - lag;
        const int heardAt[] = { (int) std::floor (position) + (later ? 1 : 0),
                                (int) std::floor (oldTapPosition) + (fractionOf (oldTapPosition) >= 0.5 ? 1 : 0) };
        std::vector<float> input ((size_t) spliceSample + 1, 0.0f);
        for (const int linePosition : heardAt)
        {
            const int depth = (writePos - linePosition) & mask;
            ASSERT_LE (depth, spliceSample);
            input[(size_t) (spliceSample - depth)] = level;
        }

        qel::PlainPitchShiftVoice plain;
        play (plain, input);
        ASSERT_EQ (plain.splices(), 1);
        ASSERT_EQ (plain.lastSpliceDelay(), candidate);

        for (const auto kernel : kernels)
        {
            qel::PitchShiftVoice voice;
            if (! Probe::useSearchKernel (voice, kernel))
                continue;
            play (voice, input);
            ASSERT_TRUE (Probe::isCrossfading (voice)) << "kernel " << (int) kernel;
            EXPECT_EQ (Probe::delay (voice), (double) candidate) << "kernel " << (int) kernel;
            EXPECT_EQ (Probe::lastSpliceScore (voice), plain.lastSpliceScore()) << "kernel " << (int) kernel;
        }
    }
}

TEST (PitchShiftVoice, ShiftedSineLandsOnTheTargetPitchWithinOneCent)
{
    struct Case
    {
        double sampleRate;
        double semitones;
    };
    const Case cases[] = { { 44100.0, 7.0 }, { 44100.0, -12.0 }, { 44100.0, 24.0 }, { 48000.0, 7.0 }, { 48000.0, -12.0 }, { 48000.0, 24.0 } };
    const double inputFrequency = 440.0;
    const int seconds = 3;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.semitones << " semitones");
        const double expected = inputFrequency * ratioFor (c.semitones);

        qel::PitchShiftVoice voice;
        prepareAt (voice, c.sampleRate);
        startAtRatio (voice, ratioFor (c.semitones));

        const int settle = Probe::windowLength (voice);
        const int length = settle + seconds * (int) c.sampleRate;
        const auto run = runTracked (voice, sine (inputFrequency, c.sampleRate, length), false);
        ASSERT_GE (run.splices.size(), (size_t) seconds);

        // Between two splices the tap glides at a constant speed: the purest view of the pitch.
        size_t longest = 0;
        for (size_t k = 1; k + 1 < run.splices.size(); ++k)
            if (run.splices[k + 1].sample - run.splices[k].sample > run.splices[longest + 1].sample - run.splices[longest].sample)
                longest = k;
        const int calmBegin = run.splices[longest].sample + run.splices[longest].crossfadeLength + 1;
        const int calmEnd = run.splices[longest + 1].sample;
        const auto calm = upwardCrossings (run.output, calmBegin, calmEnd, 0.1f);
        ASSERT_GE (calm.size(), 4u);
        EXPECT_NEAR (centsBetween (frequencyOf (calm, c.sampleRate), expected), 0.0, 1.0);

        // Over whole seconds the splices are included: every cycle they add or lose counts.
        const auto whole = upwardCrossings (run.output, settle, length, 0.1f);
        EXPECT_NEAR (centsBetween (frequencyOf (whole, c.sampleRate), expected), 0.0, 1.0);
        EXPECT_GE (whole.back() - whole.front(), (seconds - 0.02) * c.sampleRate);

        // The splices are seamless: no dip in level and no step steeper than the tone's own.
        const double period = c.sampleRate / expected;
        const int window = (int) std::ceil (period) + 1;
        float quietestPeak = 1.0f, steepestStep = 0.0f;
        for (int begin = settle; begin + window <= length; begin += window)
        {
            float peak = 0.0f;
            for (int i = begin; i < begin + window; ++i)
            {
                peak = std::max (peak, std::abs (run.output[(size_t) i]));
                steepestStep = std::max (steepestStep, std::abs (run.output[(size_t) i] - run.output[(size_t) i - 1]));
            }
            quietestPeak = std::min (quietestPeak, peak);
        }
        EXPECT_GT (quietestPeak, 0.9f * 0.5f);
        EXPECT_LT (steepestStep, 1.2 * 0.5 * twoPi / period);
    }
}

TEST (PitchShiftVoice, VoiceWithoutRoomForACrossfadeStaysFinite)
{
    struct Case
    {
        int windowLength;
        int minDelay;
    };
    const Case cases[] = { { 0, 0 }, { 1, 0 }, { 6, 0 }, { 40, 0 }, { -3, -1 } };
    const double ratios[] = { 4.117, 1.0, 0.2429 };
    const auto input = richTone (30.0, 1000.0, 2000);

    for (const auto& c : cases)
    {
        for (const auto ratio : ratios)
        {
            SCOPED_TRACE (testing::Message() << c.windowLength << "/" << c.minDelay << " at " << ratio);
            qel::PitchShiftVoice voice;
            voice.prepare (c.windowLength, c.minDelay);
            EXPECT_GE (Probe::bufferSize (voice), 1);
            startAtRatio (voice, ratio);

            std::vector<float> output (input.size(), 1234.0f);
            voice.process (input.data(), output.data(), (int) input.size());
            for (const auto sample : output)
                ASSERT_TRUE (std::isfinite (sample) && std::abs (sample) < 10.0f) << sample;
        }
    }
}

TEST (PitchShiftVoice, UnpreparedVoiceIsSafeToRun)
{
    qel::PitchShiftVoice voice;
    voice.targetRatio = 2.0;
    const auto input = sine (100.0, 1000.0, 500);
    std::vector<float> output (input.size());
    voice.process (input.data(), output.data(), (int) input.size());
    for (const auto sample : output)
        ASSERT_TRUE (std::isfinite (sample));
}

TEST (PitchShiftVoice, OutputIsSampleForSampleThatOfThePlainVoiceWhateverTheBlocksAndRequests)
{
    // The voice searches ahead of its splices; the plain voice searches in the splice's own
    // sample. Changes land at block starts, as the harmony engine makes them: some while a
    // search is under way or a crossfade runs. A reset is what a mute that settles the bypass does.
    struct Change
    {
        double atSeconds;
        double semitones;
        bool reset;
    };
    struct Case
    {
        const char* name;
        std::vector<int> blocks; // block sizes, repeated
        std::vector<Change> changes;
        int mostSearchedAtTheSplice; // splices whose search could not begin in the blocks before them
    };
    const auto alternatingEvery = [] (double seconds, double a, double b)
    {
        std::vector<Change> changes;
        for (int k = 0; k * seconds < 1.2; ++k)
            changes.push_back ({ k * seconds, k % 2 == 0 ? a : b, false });
        return changes;
    };
    // Changes that come often enough may each cost one search at its splice; the others none.
    const auto alternating = alternatingEvery (1024 / 44100.0, -24.0, -23.99);
    const Case cases[] = {
        { "+24 in 32-sample blocks", { 32 }, { { 0.0, 24.0, false } }, 0 },
        { "-24 in 1024-sample blocks", { 1024 }, { { 0.0, -24.0, false } }, 0 },
        { "+7 and 13 cents in mixed blocks", { 37, 128, 1, 500 }, { { 0.0, 7.13, false } }, 0 },
        { "-5 less 13 cents, +12, -24.5 and +4 and 1 cent", { 64 }, { { 0.0, -5.13, false }, { 0.23, 12.0, false }, { 0.46, -24.5, false }, { 0.69, 4.01, false }, { 0.92, 24.5, false } }, 0 },
        { "+24 nudged by a cent every 288 samples", { 32 }, { { 0.0, 24.0, false }, { 0.1, 23.99, false }, { 0.1065, 24.0, false }, { 0.113, 23.99, false }, { 0.1195, 24.0, false }, { 0.126, 23.99, false }, { 0.1325, 24.0, false }, { 0.139, 23.99, false }, { 0.1455, 24.0, false } }, 0 },
        { "-24 and a cent less by turns, every 1024 samples at 44.1 kHz", { 1024 }, alternating, (int) alternating.size() },
        { "muted and unmuted", { 128 }, { { 0.0, 7.0, false }, { 0.35, -12.0, true }, { 0.7, 24.0, true }, { 0.9, 24.0, true } }, 0 },
    };

    const Kernel kernels[] = { Kernel::portable, Kernel::avx2 };

    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        const int length = (int) (1.2 * sampleRate);
        const auto input = vibratoTone (sampleRate, length);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << sampleRate << " Hz, " << c.name);
            // One voice for each way of summing the search this processor has, all against one plain voice.
            std::vector<qel::PitchShiftVoice> voices;
            for (const auto kernel : kernels)
            {
                qel::PitchShiftVoice voice;
                if (Probe::useSearchKernel (voice, kernel))
                    voices.push_back (voice);
            }
            for (auto& voice : voices)
                prepareAt (voice, sampleRate);

            qel::PlainPitchShiftVoice plain;
            prepareAt (plain, sampleRate);
            std::vector<float> expected (input.size());
            std::vector<float> output (input.size());

            size_t nextChange = 0;
            for (int done = 0, b = 0; done < length; ++b)
            {
                for (; nextChange < c.changes.size() && c.changes[nextChange].atSeconds * sampleRate <= done; ++nextChange)
                {
                    const auto& change = c.changes[nextChange];
                    if (change.reset)
                        plain.resetState();
                    plain.targetRatio = ratioFor (change.semitones);

                    for (auto& voice : voices)
                    {
                        if (change.reset)
                            voice.resetState();
                        voice.targetRatio = plain.targetRatio;
                    }
                }

                const int n = std::min (c.blocks[(size_t) b % c.blocks.size()], length - done);
                plain.process (input.data() + done, expected.data() + done, n);

                for (size_t v = 0; v < voices.size(); ++v)
                {
                    voices[v].process (input.data() + done, output.data() + done, n);
                    for (int i = done; i < done + n; ++i)
                        ASSERT_EQ (output[(size_t) i], expected[(size_t) i]) << "kernel " << v << ", sample " << i;
                }
                done += n;
            }

            ASSERT_GE (plain.splices(), 10);
            for (const auto& voice : voices)
            {
                EXPECT_LE (plain.splices() - Probe::splicesSearchedAhead (voice), c.mostSearchedAtTheSplice);
            }
        }
    }
}

TEST (PitchShiftVoice, NoBlockCarriesMoreThanItsShareOfASplicesSearch)
{
    // Four voices splicing in one block must not each search whole there: a search is spread
    // over the samples before its splice, so a block of one sample or of 32 does a small part of
    // one. A block that ends just before a splice is the tightest case. Half of a search's sums
    // (the correlations) need the reference, the old tap's samples; a tap shifting up reads them
    // from the newest input, so they come in only over the last (lowest tap + the reference's
    // span) samples before its splice, and a block takes its part of that half. The other half
    // (the energies) needs only the candidates' samples, in long before: a small part per block.
    // An eighth of a search covers what a block cannot split: the fine pass, a last run of a group.
    struct Case
    {
        double sampleRate;
        double semitones;
        int blockSize;
        double seconds;
    };
    const Case cases[] = {
        { 44100.0, 24.0, 1, 0.5 },
        { 44100.0, -24.0, 1, 0.5 },
        { 96000.0, 24.0, 32, 0.5 },
        { 96000.0, -24.0, 32, 0.5 },
        { 48000.0, 1.0, 64, 5.0 },
        { 48000.0, 1.0, 128, 5.0 },
        { 48000.0, 1.0, 256, 5.0 },
        { 48000.0, 2.0, 64, 3.0 },
        { 48000.0, 2.0, 128, 3.0 },
        { 48000.0, 2.0, 256, 3.0 },
        { 48000.0, 7.0, 64, 1.0 },
        { 48000.0, 7.0, 128, 1.0 },
        { 48000.0, 7.0, 256, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.semitones << " semitones in blocks of " << c.blockSize);
        qel::PitchShiftVoice voice;
        prepareAt (voice, c.sampleRate);
        voice.targetRatio = ratioFor (c.semitones);

        const auto input = vibratoTone (c.sampleRate, (int) (c.sampleRate * c.seconds));
        std::vector<float> output ((size_t) c.blockSize);
        std::int64_t mostInABlock = 0;
        int splices = 0;

        for (size_t done = 0; done + (size_t) c.blockSize <= input.size(); done += (size_t) c.blockSize)
        {
            const auto before = Probe::searchWork (voice);
            const bool wasIdle = ! Probe::isCrossfading (voice);
            voice.process (input.data() + done, output.data(), c.blockSize);
            mostInABlock = std::max (mostInABlock, Probe::searchWork (voice) - before);
            splices += wasIdle && Probe::isCrossfading (voice) ? 1 : 0;
        }

        ASSERT_GE (splices, 10);
        const double lateSpan = Probe::minDelay (voice) + 4 + 219.0 * ratioFor (c.semitones);
        const double share = 0.5 * c.blockSize / lateSpan + 1.0 / 8.0;
        EXPECT_LE ((double) mostInABlock, share * (double) Probe::searchWork (voice) / splices)
            << "a block carried " << (double) mostInABlock * splices / (double) Probe::searchWork (voice) << " of a search";
    }
}

namespace
{
/** A random run's input: stretches of a tone at a random pitch and level, of noise and of
    silence. Silence before a splice sends it to the lowest candidate, and a tone far below the
    voice's range often puts the best match at or past an end of the candidates: the edges of
    the search's range and of the tap's room to move. */
std::vector<float> randomStretches (std::mt19937& random, double sampleRate, int length)
{
    std::vector<float> out ((size_t) length, 0.0f);
    std::uniform_int_distribution<int> kinds (0, 2);
    std::uniform_int_distribution<int> stretchLengths (200, 6000);
    std::uniform_real_distribution<double> octaves (std::log2 (20.0), std::log2 (900.0));
    std::uniform_real_distribution<double> levels (0.05, 1.0);
    std::uniform_real_distribution<double> unit (-1.0, 1.0);

    for (int begin = 0; begin < length;)
    {
        const int end = std::min (length, begin + stretchLengths (random));
        const int kind = kinds (random);
        const double frequency = std::exp2 (octaves (random)), level = levels (random);

        for (int i = begin; i < end; ++i)
        {
            if (kind == 1)
                for (int h = 1; h <= 6; ++h)
                    out[(size_t) i] += (float) (level / (2 * h) * std::sin (twoPi * frequency * h * i / sampleRate + h));
            else if (kind == 2)
                out[(size_t) i] = (float) (level * 0.5 * unit (random));
        }
        begin = end;
    }
    return out;
}

/** Plays one random run through the plain voice and through a voice on each search kernel this
    processor has, and returns where the first output sample differs (or an empty string). */
std::string firstDifferenceInRandomRun (unsigned seed)
{
    std::mt19937 random (seed);
    const double sampleRates[] = { 44100.0, 48000.0, 88200.0, 96000.0 };
    const double sampleRate = sampleRates[std::uniform_int_distribution<int> (0, 3) (random)];
    const int length = (int) (0.3 * sampleRate);
    const auto input = randomStretches (random, sampleRate, length);

    // Requests anywhere in the harmonizer's range, often at its ends. After a splice, often a
    // jump to the other end in the very next block: a tap that has just landed low and then
    // races towards the write head over its crossfade must still be held behind it, as the
    // plain voice holds it (at the higher rates the glide is fast enough to get there).
    std::uniform_real_distribution<double> anyInterval (-24.5, 24.5);
    std::uniform_real_distribution<double> chance (0.0, 1.0);
    const auto randomRequest = [&]
    {
        const double farIntervals[] = { -24.5, -24.0, 24.0, 24.5 };
        return chance (random) < 0.5 ? farIntervals[std::uniform_int_distribution<int> (0, 3) (random)] : anyInterval (random);
    };
    const int longestBlock = chance (random) < 0.5 ? 32 : 512;
    std::uniform_int_distribution<int> blockSizes (1, longestBlock);

    std::vector<std::pair<Kernel, qel::PitchShiftVoice>> voices;
    for (const auto kernel : { Kernel::portable, Kernel::avx2 })
    {
        qel::PitchShiftVoice voice;
        if (Probe::useSearchKernel (voice, kernel))
            voices.emplace_back (kernel, voice);
    }
    qel::PlainPitchShiftVoice plain;
    prepareAt (plain, sampleRate);
    for (auto& voice : voices)
        prepareAt (voice.second, sampleRate);

    std::vector<float> expected ((size_t) length), output ((size_t) length);
    double semitones = 0.0;
    int splicesSeen = 0;

    for (int done = 0; done < length;)
    {
        const bool justSpliced = plain.splices() > splicesSeen;
        splicesSeen = plain.splices();
        const bool reset = chance (random) < 0.003;

        if (justSpliced && chance (random) < 0.75)
            semitones = (semitones < 0.0 ? 1.0 : -1.0) * std::uniform_real_distribution<double> (22.0, 24.5) (random);
        else if (done == 0 || reset || chance (random) < 0.02)
            semitones = randomRequest();

        if (reset)
            plain.resetState();
        plain.targetRatio = ratioFor (semitones);
        for (auto& voice : voices)
        {
            if (reset)
                voice.second.resetState();
            voice.second.targetRatio = plain.targetRatio;
        }

        const int n = std::min (blockSizes (random), length - done);
        plain.process (input.data() + done, expected.data() + done, n);
        for (auto& [kernel, voice] : voices)
        {
            voice.process (input.data() + done, output.data() + done, n);
            for (int i = done; i < done + n; ++i)
                if (output[(size_t) i] != expected[(size_t) i])
                {
                    std::ostringstream where;
                    where << (kernel == Kernel::avx2 ? "AVX2" : "portable") << " kernel at " << sampleRate << " Hz, sample " << i << ": " << output[(size_t) i]
                          << " where the plain voice gives " << expected[(size_t) i];
                    return where.str();
                }
        }
        done += n;
    }
    return {};
}
} // namespace

TEST (PitchShiftVoice, RandomRequestsBlocksAndJumpsAfterSplicesGiveThePlainVoicesOutput)
{
    // The sample-for-sample test above, with the requests, the blocks and the input drawn at
    // random. Each run draws its own seed from this fixed one; a failure names both, and
    // firstDifferenceInRandomRun (run seed) replays that run alone.
    constexpr unsigned seed = 27;
    constexpr int runs = 150;
    std::mt19937 seeds (seed);

    for (int run = 0; run < runs; ++run)
    {
        const unsigned runSeed = seeds();
        const auto difference = firstDifferenceInRandomRun (runSeed);
        ASSERT_TRUE (difference.empty()) << "run " << run << " of seed " << seed << " (run seed " << runSeed << "): " << difference;
    }
}
