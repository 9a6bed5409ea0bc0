/*
 * Builds a mono test tone: ten harmonics at amplitude 0.35/h on a 196 Hz fundamental whose pitch
 * swings a fifth of a semitone either way, 5.5 times a second.
 */
#include "VoiceLikeInput.h"

#include <cmath>

namespace qel::bench
{
std::vector<float> voiceLikeInput (double sampleRate, double seconds)
{
    std::vector<float> out ((size_t) (sampleRate * seconds));
    double phase = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double frequency = 196.0 * std::pow (2.0, 0.2 / 12.0 * std::sin (6.2831853 * 5.5 * (double) i / sampleRate));
        // Phase is accumulated, so the changing frequency never jumps the waveform.
        phase += 6.283185307179586 * frequency / sampleRate;
        double sample = 0.0;
        for (int h = 1; h <= 10; ++h)
            sample += 0.35 / h * std::sin (h * phase);
        out[i] = (float) sample;
    }
    return out;
}
} // namespace qel::bench
