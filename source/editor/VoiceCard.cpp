/*
 * Names a semitone interval by its size and direction. For example, 7 gives "5th up", and -19
 * takes names[19 - 13] to give "octave + 5th down". 0 gives "unison", and 24 or more gives "2
 * octaves".
 */
#include "editor/VoiceCard.h"

#include <cstdlib>

juce::String qel::ui::intervalName (int semitones)
{
    static const char* const names[] = { "minor 2nd", "major 2nd", "minor 3rd", "major 3rd", "4th", "tritone",
                                         "5th", "minor 6th", "major 6th", "minor 7th", "major 7th", "octave" };
    const auto m = std::abs (semitones);

    if (m == 0)
        return "unison";

    juce::String name;
    if (m <= 12)
        name = names[m - 1];
    else if (m <= 23)
        name = "octave + " + juce::String (names[m - 13]);
    else
        name = "2 octaves";

    return name + (semitones > 0 ? " up" : " down");
}
