/*
 * Identifiers shared by the parameter layout and the processor's handle cache; each four-element
 * array is indexed by voice, 0 to 3, in the same order as voices A to D.
 */
#pragma once

namespace qel::ParameterIds
{

inline constexpr const char* dryWet = "DRYWET";
inline constexpr const char* intervals[4] = { "INTERVAL_A", "INTERVAL_B", "INTERVAL_C", "INTERVAL_D" };
inline constexpr const char* mutes[4] = { "MUTE_A", "MUTE_B", "MUTE_C", "MUTE_D" };
inline constexpr const char* inputGain = "INPUT_GAIN";
inline constexpr const char* outputGain = "OUTPUT_GAIN";
inline constexpr const char* hearMe = "HEAR_ME";
inline constexpr const char* cents[4] = { "CENTS_A", "CENTS_B", "CENTS_C", "CENTS_D" };

} // namespace qel::ParameterIds
