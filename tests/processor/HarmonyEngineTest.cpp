/*
 * Drives the harmony engine of QelHarmonizerPluginAudioProcessor at 44.1 kHz through the shared
 * test helpers. Each test sets parameters and the four voices' intervals, cents and mutes, feeds a
 * whole signal in fixed blocks, and compares samples exactly or to 1e-6 with an expected signal.
 * The dry path lags by latency samples, so comparisons read the input at i - latency and start
 * late enough to stay in range. The published atomics autoBypassed, voiceLevels, inputLevel and
 * outputLevel are read after processing to check bypass and metering.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace qel::test;

namespace
{
constexpr double rate = 44100.0;
// 882 samples is 20 ms at 44100 Hz, the latency the lifecycle tests expect at this rate.
constexpr int latency = 882;

std::unique_ptr<QelHarmonizerPluginAudioProcessor> preparedProcessor (int blockSize = 128)
{
    auto p = makeStandaloneProcessor();
    p->prepareToPlay (rate, blockSize);
    return p;
}

std::vector<float> noise (int numSamples, float amplitude = 0.4f)
{
    // The fixed seed gives every call the same samples, so two processors fed noise of one length
    // see identical input.
    juce::Random random (7);
    std::vector<float> s ((size_t) numSamples);
    for (auto& x : s)
        x = amplitude * (2.0f * random.nextFloat() - 1.0f);
    return s;
}

/** What one voice makes of the input on its own, prepared as the processor prepares it at 44.1 kHz. */
std::vector<float> voiceAlone (const std::vector<float>& input, double semitones)
{
    qel::PitchShiftVoice voice;
    voice.prepare (1764, 264);
    // A ratio of 2^(semitones/12); +7 semitones gives about 1.498.
    voice.targetRatio = std::pow (2.0, semitones / 12.0);
    std::vector<float> out (input.size());
    voice.process (input.data(), out.data(), (int) input.size());
    return out;
}
} // namespace

// Only the first two rows bypass: all voices muted, or all at unison with zero cents. Three cents
// on C, or one +7 voice playing in slot A or B, keeps the harmony on. When bypassed, the output
// from sample 1024 on must equal the delayed input bit for bit, and every voice level must read
// zero.
TEST (HarmonyEngine, AutoBypassWhenAllMutedOrAllAtUnison)
{
    struct Case
    {
        std::array<int, 4> intervals, cents;
        std::array<bool, 4> mutes;
        bool bypassed;
    };
    const Case cases[] = {
        { { 7, 4, -5, 12 }, { 0, 0, 0, 0 }, { true, true, true, true }, true },
        { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { false, false, false, false }, true },
        { { 0, 0, 0, 0 }, { 0, 0, 3, 0 }, { false, false, false, false }, false },
        { { 7, 0, 0, 0 }, { 0, 0, 0, 0 }, { false, true, true, true }, false },
        { { 0, 7, 0, 0 }, { 0, 0, 0, 0 }, { false, true, true, true }, false },
    };

    for (const auto& c : cases)
    {
        auto p = preparedProcessor();
        setVoices (*p, c.intervals, c.cents, c.mutes);
        const auto input = noise (8192);
        const auto output = process (*p, input, 128);
        EXPECT_EQ (p->autoBypassed.load(), c.bypassed);

        if (c.bypassed)
        {
            for (size_t i = 1024; i < input.size(); ++i)
                ASSERT_EQ (output[i], input[i - latency]);
            for (auto& level : p->voiceLevels)
                EXPECT_EQ (level.load(), 0.0f);
        }
    }
}

TEST (HarmonyEngine, OneVoiceAtFullWetIsThatVoiceAlone)
{
    auto p = preparedProcessor();
    setParameter (*p, "HEAR_ME", 0.0f);
    setParameter (*p, "DRYWET", 100.0f);
    setVoices (*p, { 7, 0, 0, 0 }, { 0, 0, 0, 0 }, { false, true, true, true });

    const auto input = sine (220.0, rate, 44100);
    const auto output = process (*p, input, 128);
    const auto expected = voiceAlone (input, 7.0);

    // The dry gain at full wet is cos (pi / 2) in single precision, not quite zero.
    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (output[i], expected[i], 1e-6f) << "at " << i;

    // Muted voices still run, so their levels are measured.
    for (size_t v = 1; v < 4; ++v)
        EXPECT_NEAR (p->voiceLevels[v].load(), 0.5f, 0.01f);
}

// Dry and wet gains are cos and sin of dryWet/100 times pi/2, so at 50 both are about 0.7071 and
// the expected gain is about 1.414. With HEAR_ME on, the dry gain stays 1 and only the wet gain
// follows the sine. The table treats the wet bus, with both unison voices playing, as one delayed
// copy of the input.
TEST (HarmonyEngine, EqualPowerMixAndHearMe)
{
    struct Case
    {
        float dryWet;
        bool hearMe;
        float gain; // of the input, with two voices at unison that are its delayed copy
    };
    // 1.5707964f is pi/2 rounded to float, so the cases keep float rounding: cos (1.5707964f) is
    // tiny but not zero.
    const float c45 = std::cos (0.5f * 1.5707964f), s45 = std::sin (0.5f * 1.5707964f);
    const Case cases[] = {
        { 0.0f, false, 1.0f },
        { 50.0f, false, c45 + s45 },
        { 100.0f, false, std::cos (1.5707964f) + 1.0f },
        { 0.0f, true, 1.0f },
        { 50.0f, true, 1.0f + s45 },
        { 100.0f, true, 1.0f + 1.0f },
    };

    for (const auto& c : cases)
    {
        auto p = preparedProcessor();
        setParameter (*p, "DRYWET", c.dryWet);
        setParameter (*p, "HEAR_ME", c.hearMe ? 1.0f : 0.0f);
        // A and B at unison play; C holds +7 so the harmony is not bypassed, but it is muted.
        setVoices (*p, { 0, 0, 7, 0 }, { 0, 0, 0, 0 }, { false, false, true, true });

        const auto input = noise (8192, 0.2f);
        const auto output = process (*p, input, 128);
        for (size_t i = 2048; i < input.size(); ++i)
            ASSERT_NEAR (output[i], c.gain * input[i - latency], 1e-6f) << "mix " << c.dryWet << " hear me " << c.hearMe;
    }
}

// Full wet with HEAR_ME adds dry 1 and wet 1 on a constant 0.9 input, about 1.8, which must come
// out as exactly 1.0 with no sample beyond full scale.
TEST (HarmonyEngine, MixIsClippedToFullScale)
{
    auto p = preparedProcessor();
    setParameter (*p, "DRYWET", 100.0f);
    setParameter (*p, "HEAR_ME", 1.0f);
    setVoices (*p, { 0, 7, 0, 0 }, { 0, 0, 0, 0 }, { false, true, true, true });

    const std::vector<float> input (4096, 0.9f);
    const auto output = process (*p, input, 128);
    EXPECT_EQ (output.back(), 1.0f);
    for (const float s : output)
        ASSERT_LE (std::abs (s), 1.0f);
}

// Muting the last playing voice must set autoBypassed within the same 512-sample block and fade
// the harmony over 10 ms, which is 441 samples. Sample 439 still differs, and from 443 on the
// block is the delayed input exactly. After one more block every voice level reads zero.
TEST (HarmonyEngine, FadesOutOverTenMillisecondsThenSitsInSettledBypass)
{
    auto p = preparedProcessor (512);
    setParameter (*p, "HEAR_ME", 0.0f);
    setParameter (*p, "DRYWET", 100.0f);
    setVoices (*p, { 7, 0, 0, 0 }, { 0, 0, 0, 0 }, { false, true, true, true });
    const auto input = noise (3 * 44100);
    process (*p, std::vector<float> (input.begin(), input.begin() + 44100), 512);

    setVoices (*p, { 7, 0, 0, 0 }, { 0, 0, 0, 0 }, { true, true, true, true });
    const std::vector<float> block (input.begin() + 44100, input.begin() + 44100 + 512);
    const auto faded = process (*p, block, 512);
    EXPECT_TRUE (p->autoBypassed.load());

    // 441 samples of fade; from then on only the delayed dry signal is heard.
    EXPECT_NE (faded[439], input[44100 + 439 - latency]);
    for (size_t i = 443; i < 512; ++i)
        ASSERT_EQ (faded[i], input[44100 + i - latency]) << "at " << i;
    EXPECT_GT (p->voiceLevels[0].load(), 0.0f); // still fading: the voices ran

    process (*p, std::vector<float> (512, 0.1f), 512);
    for (auto& level : p->voiceLevels)
        EXPECT_EQ (level.load(), 0.0f);
}

// A fresh processor has all voices muted, so 4096 samples settle it in bypass. Unmuting voice A
// must clear autoBypassed at once, yet the next seven 128-sample blocks stay exactly the delayed
// dry signal and the eighth does not.
TEST (HarmonyEngine, LeavingASettledBypassWarmsUpForSevenBlocksThenFadesIn)
{
    auto p = preparedProcessor (128);
    setParameter (*p, "HEAR_ME", 0.0f);
    setParameter (*p, "DRYWET", 100.0f);
    const auto input = noise (44100);
    process (*p, std::vector<float> (input.begin(), input.begin() + 4096), 128); // fresh: all muted, settles

    setVoices (*p, { 7, 0, 0, 0 }, { 0, 0, 0, 0 }, { false, true, true, true });
    for (int b = 0; b < 8; ++b)
    {
        const size_t start = 4096 + (size_t) b * 128;
        const auto out = process (*p, std::vector<float> (input.begin() + (long) start, input.begin() + (long) start + 128), 128);
        EXPECT_FALSE (p->autoBypassed.load());

        const bool dryOnly = b < 7;
        bool allDry = true;
        for (size_t i = 0; i < 128; ++i)
            allDry = allDry && out[i] == input[start + i - latency];
        EXPECT_EQ (allDry, dryOnly) << "block " << b;
    }
}

TEST (HarmonyEngine, OutputGainGlidesOverThirtyMilliseconds)
{
    auto p = preparedProcessor (64);
    const std::vector<float> dc (8192, 0.5f);
    process (*p, dc, 64);

    setParameter (*p, "OUTPUT_GAIN", -6.0f);
    const auto out = process (*p, dc, 64);
    const float target = 0.5f * juce::Decibels::decibelsToGain (-6.0f);
    const int ramp = (int) std::floor (rate * 0.03); // 1323 samples

    EXPECT_GT (out[(size_t) ramp / 2], target + 0.01f);
    EXPECT_LT (out[(size_t) ramp / 2], 0.5f - 0.01f);
    for (int i = 1; i < ramp; ++i)
        ASSERT_LE (out[(size_t) i], out[(size_t) i - 1]);
    for (size_t i = (size_t) ramp; i < out.size(); ++i)
        ASSERT_NEAR (out[i], target, 1e-6f);
    EXPECT_NEAR (p->outputLevel.load(), target, 1e-6f);
    EXPECT_NEAR (p->inputLevel.load(), 0.5f, 1e-6f);
}

// The processor prepared for 256-sample blocks must match, bit for bit, one prepared for 12000
// when both get three 12000-sample blocks with all four voices playing.
TEST (HarmonyEngine, ABlockLongerThanPreparedGivesTheSameOutput)
{
    auto small = preparedProcessor (256);
    auto large = makeStandaloneProcessor();
    large->prepareToPlay (rate, 12000);

    for (auto* p : { small.get(), large.get() })
    {
        setParameter (*p, "HEAR_ME", 0.0f);
        setParameter (*p, "DRYWET", 70.0f);
        setVoices (*p, { 7, -12, 4, 24 }, { 0, 10, 0, -20 }, { false, false, false, false });
    }

    const auto input = noise (36000);
    EXPECT_EQ (process (*small, input, 12000), process (*large, input, 12000));
}

// NaN, +inf and -inf are placed in turn at 3000, 8000, 13000 and so on, chosen by (i / 5000) % 3,
// while the clean copy has 0 at those places. Identical output means each non-finite sample acts
// as a zero everywhere.
TEST (HarmonyEngine, NonFiniteInputNeverReachesTheOutputOrTheVoices)
{
    auto clean = preparedProcessor (256);
    auto dirty = preparedProcessor (256);
    for (auto* p : { clean.get(), dirty.get() })
    {
        setParameter (*p, "DRYWET", 60.0f);
        setVoices (*p, { 7, -5, 12, 3 }, { 0, 0, 0, 0 }, { false, false, false, false });
    }

    auto input = noise (44100);
    auto poisoned = input;
    const float bad[] = { std::nanf (""), INFINITY, -INFINITY };
    for (size_t i = 3000; i < poisoned.size(); i += 5000)
    {
        poisoned[i] = bad[(i / 5000) % 3];
        input[i] = 0.0f;
    }

    const auto expected = process (*clean, input, 256);
    const auto output = process (*dirty, poisoned, 256);
    for (size_t i = 0; i < output.size(); ++i)
    {
        ASSERT_TRUE (std::isfinite (output[i])) << "at " << i;
        ASSERT_LE (std::abs (output[i]), 1.0f);
        ASSERT_EQ (output[i], expected[i]) << "at " << i;
    }
}
