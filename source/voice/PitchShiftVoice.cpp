#include "voice/PitchShiftVoice.h"

namespace qel
{

PitchShiftVoice::PitchShiftVoice()
{
    prepare (0, 0);
}

void PitchShiftVoice::prepare (int windowLength, int minDelay)
{
    this->windowLength = windowLength;
    this->minDelay = minDelay;
    line.prepare (windowLength);
    search.prepare (windowLength, minDelay);

    tap.glide.ratio = targetRatio = 1.0;
    resetState();
}

void PitchShiftVoice::resetState()
{
    line.clear();
    tap.delay = windowLength * 0.5; // the resting delay: half the window
    oldDelay = 0.0;
    tap.crossfade = { -1, minDelay };
    tap.glide.ratio = targetRatio;
    samplesDone = 0;
    lastRequest = targetRatio;
    lastRequestChanged = false;
    dropLookAhead();
}

TapMotion::Range PitchShiftVoice::tapRange() const noexcept
{
    return { exact::lowestTapDelay (minDelay), (double) windowLength };
}

inline float PitchShiftVoice::processSample (float input)
{
    line.write (input);
    const double delayDrift = 1.0 - tap.glide.next (targetRatio);
    float out = 0.0f;

    if (tap.crossfade.isRunning())
    {
        const double newTapWeight = tap.crossfade.newTapWeight();
        tap.step (delayDrift, tapRange());
        oldDelay = exact::heldBehindWriteHead (oldDelay + delayDrift);
        out = Crossfade::mix (line.readCubic (oldDelay), line.readCubic (tap.delay), newTapWeight);
    }
    else if (tap.step (delayDrift, tapRange()))
    {
        startSplice (delayDrift);
        out = line.readCubic (oldDelay);
    }
    else
    {
        out = line.readCubic (tap.delay);
    }

    line.moveWriteHead();
    ++samplesDone;
    return out;
}

void PitchShiftVoice::process (const float* input, float* output, int numSamples)
{
    // A new request moves the next splice and the taps its search reads.
    if (lookAheadState != LookAhead::off && targetRatio != aheadTarget)
        dropLookAhead();

    // While the requests change block after block (an automation lane, a knob being turned),
    // a look-ahead would be dropped in the next block before its search could be used.
    const bool requestChanged = targetRatio != lastRequest;
    const bool requestsKeepChanging = requestChanged && lastRequestChanged;
    lastRequest = targetRatio;
    lastRequestChanged = requestChanged;

    for (int i = 0; i < numSamples; ++i)
        output[i] = processSample (input[i]);

    if (! requestsKeepChanging)
        lookAhead (numSamples);
}

void PitchShiftVoice::startSplice (double delayDrift)
{
    oldDelay = tap.delay;
    lookAheadState = LookAhead::off;
    tap.delay = search.findSpliceDelay (line.view(), samplesDone, oldDelay, tap.glide.ratio, line.writePosition());
    tap.crossfade.start (Crossfade::lengthFor (delayDrift, oldDelay, minDelay, exact::minimumTapDelay));
}

//==============================================================================
/*  Every sample a splice's search reads was written well before the splice. So once the
    tap's motion, played ahead, shows when the next splice comes and from where, its search
    begins and is spread over the blocks before the splice: four voices splicing in one
    block do not each search whole there. */
bool PitchShiftVoice::playTapAhead (std::int64_t until) noexcept
{
    const auto range = tapRange();

    while (aheadAt < until)
    {
        // Once the glide has arrived (its next step changes nothing) and no crossfade runs, only
        // the delay moves, by the same drift each sample: the glide's step can be left out.
        if (! ahead.crossfade.isRunning() && ahead.glide.hasArrived (aheadTarget))
        {
            const double delayDrift = 1.0 - ahead.glide.ratio;
            for (; aheadAt < until; ++aheadAt)
                if (ahead.step (delayDrift, range))
                    return true;
            return false;
        }

        if (ahead.step (1.0 - ahead.glide.next (aheadTarget), range))
            return true;
        ++aheadAt;
    }
    return false;
}

void PitchShiftVoice::lookAhead (int numSamples) noexcept
{
    if (lookAheadState == LookAhead::searching && samplesDone > search.lastSearchedSplice())
        dropLookAhead(); // the splice it foresaw never came

    if (lookAheadState == LookAhead::off)
    {
        ahead = tap;
        aheadAt = samplesDone;
        aheadTarget = targetRatio;
        lookAheadState = LookAhead::playing;
    }

    if (lookAheadState == LookAhead::playing && playTapAhead (aheadAt + (std::int64_t) lookAheadSpeed * numSamples))
    {
        lookAheadState = LookAhead::searching;
        search.beginAhead (aheadAt, ahead.delay, ahead.glide.ratio, line.writePosAfter (aheadAt - samplesDone),
                           line.length());
    }

    search.doBlocksShare (line.view(), samplesDone, numSamples);
}

void PitchShiftVoice::dropLookAhead() noexcept
{
    search.drop();
    lookAheadState = LookAhead::off;
}

} // namespace qel
