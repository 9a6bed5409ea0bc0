/*
 * Renders the harmony in place on channel 0. It meters the input, handles MIDI and reads the four
 * voices' interval, cents and mute settings. It then mixes the delayed dry signal with the summed
 * unmuted voices. A ramp carried between blocks in wetRamp fades the wet path in and out, so
 * entering or leaving auto-bypass never jumps. Once that ramp has reached zero in bypass, the
 * voices are reset once and only the delayed dry signal passes.
 */
#include "processor/QelHarmonizerPluginAudioProcessor.h"

#include <cmath>

namespace
{
float peakOf (const float* samples, int n)
{
    float peak = 0.0f;
    for (int i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (samples[i]));
    return peak;
}

/** Keeps the engine's output within full scale; NaN compares false, so it is caught first. */
float clipToFullScale (float x)
{
    if (! std::isfinite (x))
        return 0.0f;
    return x < -1.0f ? -1.0f : std::min (x, 1.0f);
}

int nearestInt (const std::atomic<float>* value)
{
    return (int) std::lround (value->load());
}

bool isOn (const std::atomic<float>* value)
{
    return value->load() > 0.5f;
}
} // namespace

float QelHarmonizerPluginAudioProcessor::delayDry (float input) noexcept
{
    if (dryDelayLength < 1)
        return input;

    // Reading before writing makes each sample come out exactly dryDelayLength calls later; a
    // length below 1 passes the input straight through.
    const float delayed = dryDelay[(size_t) dryDelayPos];
    dryDelay[(size_t) dryDelayPos] = input;
    if (++dryDelayPos >= dryDelayLength)
        dryDelayPos = 0;
    return delayed;
}

void QelHarmonizerPluginAudioProcessor::processHarmony (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    if (n < 1)
        return;

    float* io = buffer.getWritePointer (0);
    currentBlockSize = n;
    inputLevel.store (peakOf (io, n), std::memory_order_relaxed);

    handleMidi (midi);

    // With fewer than four voices, the block is left as it came in, after metering and MIDI.
    if (voices.size() < 4)
        return;

    int intervals[4], cents[4];
    bool mutes[4];
    bool allZero = true, allMuted = true;
    for (size_t v = 0; v < 4; ++v)
    {
        intervals[v] = nearestInt (params.intervals[v]);
        cents[v] = nearestInt (params.cents[v]);
        mutes[v] = isOn (params.mutes[v]);
        allZero = allZero && intervals[v] == 0 && cents[v] == 0;
        allMuted = allMuted && mutes[v];
    }

    const bool autoBypass = allZero || allMuted;
    autoBypassed = autoBypass;

    const double sampleRate = currentSampleRate;
    // This is the ramp increment for a 10 ms fade: at 48000 Hz it is 1/480, about 0.00208 per
    // sample.
    const float step = sampleRate > 0.0 ? (float) (1.0 / (sampleRate * 0.01)) : 0.01f;

    // Leaving settled bypass holds the wet target at 0 for another dryDelayLength samples.
    if (! autoBypass && bypassSettled)
        warmupSamples = dryDelayLength;

    const float target = (autoBypass || warmupSamples > 0) ? 0.0f : 1.0f;

    if (autoBypass && wetRamp <= 0.0f)
    {
        if (! bypassSettled)
        {
            for (auto& voice : voices)
                voice->resetState();
            bypassSettled = true;
        }

        for (int k = 0; k < n; ++k)
            io[k] = clipToFullScale (delayDry (io[k]));

        for (auto& level : voiceLevels)
            level.store (0.0f, std::memory_order_relaxed);
        return;
    }

    bypassSettled = false;
    if (warmupSamples > 0)
        warmupSamples = std::max (0, warmupSamples - n);

    int activeVoices = 0;
    for (size_t v = 0; v < 4; ++v)
    {
        // Interval 12 with 0 cents gives a ratio of 2; interval 24 with +50 cents clamps to 24.5
        // semitones, a ratio of about 4.12.
        const double semitones = juce::jlimit (-24.5, 24.5, cents[v] / 100.0 + intervals[v]);
        voices[v]->targetRatio = std::pow (2.0, semitones / 12.0);
        activeVoices += mutes[v] ? 0 : 1;
    }

    const float mix = params.dryWet->load() / 100.0f;
    // Equal-power law: a mix of 50 gives cos and sin of pi/4, 0.707 each. With two unmuted voices,
    // wetGain is 0.354; hearMe keeps the dry at unity.
    const float dryGain = isOn (params.hearMe) ? 1.0f : std::cos (mix * 1.5707964f);
    const float wetGain = activeVoices >= 1 ? std::sin (mix * 1.5707964f) / (float) activeVoices : 0.0f;

    // The buffers are sized once in prepareToPlay; a longer block is rendered in pieces of that
    // size, which gives exactly the same samples because every stage runs sample by sample.
    const int chunk = (int) scratchIn.size();
    float levels[4] = {};
    float r = wetRamp;

    for (int offset = 0; offset < n; offset += chunk)
    {
        const int m = std::min (chunk, n - offset);
        float* out = io + offset;

        for (int k = 0; k < m; ++k)
        {
            scratchIn[(size_t) k] = out[k];
            dryBuffer[(size_t) k] = delayDry (out[k]);
            wetBuffer[(size_t) k] = 0.0f;
        }

        for (size_t v = 0; v < 4; ++v)
        {
            voices[v]->process (scratchIn.data(), scratchOut.data(), m);
            // Muted voices still run and are metered; only their output is left out of the wet
            // sum. Each level keeps the peak across all chunks.
            levels[v] = std::max (levels[v], peakOf (scratchOut.data(), m));

            if (! mutes[v])
                for (int k = 0; k < m; ++k)
                    wetBuffer[(size_t) k] += scratchOut[(size_t) k];
        }

        for (int k = 0; k < m; ++k)
        {
            // Moves r one step per sample towards target without overshooting; at r = 0 the output
            // is the delayed dry signal alone.
            r = target > r ? r + std::min (target - r, step) : r - std::min (r - target, step);
            const float dry = dryBuffer[(size_t) k];
            out[k] = clipToFullScale (r * (wetGain * wetBuffer[(size_t) k] + dryGain * dry) + (1.0f - r) * dry);
        }
    }

    wetRamp = r;
    for (size_t v = 0; v < 4; ++v)
        voiceLevels[v].store (levels[v], std::memory_order_relaxed);
}
