#pragma once

#include "voice/PitchShiftVoice.h"

#include <cstdint>

namespace qel
{

/** The one door through which tests and benchmarks see inside a voice, and pick its search
    kernel. Not shipped: the plug-in has no use for any of it. */
struct PitchShiftVoiceProbe
{
    static int windowLength (const PitchShiftVoice& voice) { return voice.windowLength; }
    static int minDelay (const PitchShiftVoice& voice) { return voice.minDelay; }
    static int bufferSize (const PitchShiftVoice& voice) { return voice.line.length(); }
    static double delay (const PitchShiftVoice& voice) { return voice.tap.delay; }
    static double oldDelay (const PitchShiftVoice& voice) { return voice.oldDelay; }
    static double ratio (const PitchShiftVoice& voice) { return voice.tap.glide.ratio; }
    static int crossfadeLength (const PitchShiftVoice& voice) { return voice.tap.crossfade.crossfadeLength; }

    /** -1 when no crossfade runs, else the step of the running one (1 to its length). */
    static int crossfadePosition (const PitchShiftVoice& voice) { return voice.tap.crossfade.crossfadePos; }
    static bool isCrossfading (const PitchShiftVoice& voice) { return voice.tap.crossfade.isRunning(); }

    /** The normalised cross-correlation of the delay the last splice chose. */
    static double lastSpliceScore (const PitchShiftVoice& voice) { return voice.search.lastSpliceScore; }

    /** Splices whose search was begun in the blocks before them, since prepare(). */
    static std::int64_t splicesSearchedAhead (const PitchShiftVoice& voice) { return voice.search.splicesSearchedAhead; }

    /** Sums the splice searches have added since prepare(), each candidate's energy and its
        correlation one each per point: which block did the work. */
    static std::int64_t searchWork (const PitchShiftVoice& voice) { return voice.search.sumsAdded; }

    /** Switches the voice's search to the kernel of that width, or returns false and keeps the
        current one where the processor lacks it. */
    static bool useSearchKernel (PitchShiftVoice& voice, SearchKernelWidth width)
    {
        const auto kernel = searchKernelOfWidth (width);
        if (kernel.both == nullptr)
            return false;
        voice.search.kernel = kernel;
        return true;
    }
};

} // namespace qel
