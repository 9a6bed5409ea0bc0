#pragma once

#include <vector>

namespace qel::bench
{
/** A sung-vowel-like tone with a gentle vibrato: what a harmonizer is fed, and what makes it splice. */
std::vector<float> voiceLikeInput (double sampleRate, double seconds);
} // namespace qel::bench
