/*
 * Launches the program with a saved state that puts voice A a fifth up, fully wet, with the dry
 * instrument off. It then checks that a 220 Hz input comes out loud enough and shifted.
 */
#include "app/StandaloneTest.h"

#include <cmath>

using namespace qel::test;

using ProgramAudio = StandaloneTest;

TEST_F (ProgramAudio, ASavedHarmonyIsHeardOnTheProgramsOutput)
{
    // Voice A a fifth up, fully wet, without the dry instrument.
    ASSERT_TRUE (writeProgramSettings (
        { { "filterState", makeFilterState ({ { "MUTE_A", 0.0f }, { "INTERVAL_A", 7.0f }, { "DRYWET", 100.0f }, { "HEAR_ME", 0.0f } }) } }));

    auto program = launch();
    ASSERT_TRUE (waitForMainWindow().has_value());

    const auto output = playThroughProgram (220.0, 1.0);
    ASSERT_GT (rms (output), 0.05);
    // 220 × 2^(7/12) ≈ 329.6 Hz, so the output must lie within 25 cents of that.
    EXPECT_LT (centsBetween (frequencyOfMostPeriods (output, 48000.0), 220.0 * std::pow (2.0, 7.0 / 12.0)), 25.0);

    EXPECT_EQ (quitByCloseRequest (*program), 0);
}
