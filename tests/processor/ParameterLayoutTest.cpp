/*
 * Checks the sixteen parameters as a host sees them: order, IDs, names, ranges, steps, skew and
 * defaults against layoutRows, the different starting values of the standalone build, clamping by
 * setParameter, and the handling of host values that are not numbers. Plug-in instances are built
 * with the global wrapper type set to VST3, and the type is set back to standalone afterwards
 * because every test in the process shares it.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace
{
// One row per parameter: start and end are the range limits, step the snapping interval, and
// defaultValue is in real units, not normalised.
struct ParameterRow
{
    const char* id;
    const char* name;
    float start, end, step, defaultValue;
};

// The host sees the parameters in this order.
const ParameterRow layoutRows[] = {
    { "DRYWET", "Dry/Wet", 0, 100, 0.01f, 0 },
    { "INTERVAL_A", "Voice A Interval", -24, 24, 1, 0 },
    { "INTERVAL_B", "Voice B Interval", -24, 24, 1, 0 },
    { "INTERVAL_C", "Voice C Interval", -24, 24, 1, 0 },
    { "INTERVAL_D", "Voice D Interval", -24, 24, 1, 0 },
    { "MUTE_A", "Mute Voice A", 0, 1, 1, 1 },
    { "MUTE_B", "Mute Voice B", 0, 1, 1, 1 },
    { "MUTE_C", "Mute Voice C", 0, 1, 1, 1 },
    { "MUTE_D", "Mute Voice D", 0, 1, 1, 1 },
    { "INPUT_GAIN", "Input Volume", -24, 12, 0.1f, 0 },
    { "OUTPUT_GAIN", "Output Volume", -24, 12, 0.1f, 0 },
    { "HEAR_ME", "Hear My Instrument", 0, 1, 1, 0 },
    { "CENTS_A", "Voice A Cents", -50, 50, 1, 0 },
    { "CENTS_B", "Voice B Cents", -50, 50, 1, 0 },
    { "CENTS_C", "Voice C Cents", -50, 50, 1, 0 },
    { "CENTS_D", "Voice D Cents", -50, 50, 1, 0 },
};

// The wrapper type only needs to be VST3 while the processor is constructed. Restoring standalone
// right after keeps processors built later in the standalone configuration.
std::unique_ptr<QelHarmonizerPluginAudioProcessor> makePluginProcessor()
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
    auto processor = std::make_unique<QelHarmonizerPluginAudioProcessor>();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    return processor;
}
} // namespace

using qel::test::getParameter;
using qel::test::setParameter;

TEST (ParameterLayout, SixteenParametersInHostOrderWithRangesStepsAndDefaults)
{
    auto processor = makePluginProcessor();
    const auto& params = processor->getParameters();
    ASSERT_EQ (params.size(), 16);

    for (int i = 0; i < 16; ++i)
    {
        const auto& row = layoutRows[i];
        SCOPED_TRACE (row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), row.id);
        // The length limit of 100 is above every name in the table, so each name comes back whole.
        EXPECT_EQ (p->getName (100), row.name);
        EXPECT_EQ (p->getLabel(), "");
        EXPECT_TRUE (p->isAutomatable());
        const auto& range = p->getNormalisableRange();
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.step);
        EXPECT_EQ (range.skew, 1.0f);
        // The default is held normalised, so it is converted back to real units before the
        // comparison.
        EXPECT_FLOAT_EQ (p->convertFrom0to1 (p->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ (getParameter (*processor, row.id), row.defaultValue);
    }
}

TEST (ParameterLayout, StandaloneStartsWithHalfMixAndHearMeOn)
{
    auto processor = qel::test::makeStandaloneProcessor();
    EXPECT_FLOAT_EQ (getParameter (*processor, "DRYWET"), 50.0f);
    EXPECT_FLOAT_EQ (getParameter (*processor, "HEAR_ME"), 1.0f);
    for (const char* id : { "MUTE_A", "MUTE_B", "MUTE_C", "MUTE_D" })
        EXPECT_FLOAT_EQ (getParameter (*processor, id), 1.0f) << id;
}

TEST (ParameterLayout, StepsAndLimitsOfTheRanges)
{
    auto processor = makePluginProcessor();
    struct Case
    {
        const char* id;
        float set, expected;
    };
    // INTERVAL_B at 40 and CENTS_B at -80 lie past their ranges and must clamp to 24 and -50. The
    // fractional rows check that values survive the 0.01 and 0.1 steps within 1e-4.
    const Case cases[] = {
        { "DRYWET", 37.25f, 37.25f },
        { "INPUT_GAIN", -3.3f, -3.3f },
        { "OUTPUT_GAIN", 11.9f, 11.9f },
        { "INTERVAL_A", -24, -24 },
        { "INTERVAL_D", 24, 24 },
        { "INTERVAL_B", 40, 24 },
        { "CENTS_A", -50, -50 },
        { "CENTS_C", 50, 50 },
        { "CENTS_B", -80, -50 },
    };
    for (const auto& c : cases)
    {
        setParameter (*processor, c.id, c.set);
        EXPECT_NEAR (getParameter (*processor, c.id), c.expected, 1e-4) << c.id;
    }
}

// NaN, negated NaN and what getValueForText makes of "nan" texts must reset DRYWET and both gains
// to the parameter default, 0 for all three, even though the standalone starts DRYWET at 50.
// Infinite values must leave a finite value, and the output must stay audible. The saved state
// must not contain the text nan.
TEST (ParameterLayout, AValueThatIsNotANumberFromTheHostBecomesTheDefault)
{
    auto processor = qel::test::makeStandaloneProcessor();
    processor->prepareToPlay (48000.0, 256);
    const auto tone = qel::test::sine (220.0, 48000.0, 4800);
    // Each call processes 4800 more samples of the tone and returns the loudest sample of the
    // second half, skipping the first 2400.
    const auto loudest = [&]
    {
        const auto out = qel::test::process (*processor, tone, 256);
        return *std::max_element (out.begin() + 2400, out.end(), [] (float a, float b)
                                  { return std::abs (a) < std::abs (b); });
    };
    ASSERT_GT (std::abs (loudest()), 0.1f);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const char* id : { "DRYWET", "INPUT_GAIN", "OUTPUT_GAIN" })
    {
        auto* p = processor->parameters.getParameter (id);

        for (const float hostValue : { nan, -nan, p->getValueForText ("nan"), p->getValueForText ("-nan %") })
        {
            SCOPED_TRACE (juce::String (id) + " given " + juce::String (hostValue));
            p->setValueNotifyingHost (hostValue);
            EXPECT_FLOAT_EQ (getParameter (*processor, id), 0.0f);
            EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue());
        }
        EXPECT_GT (std::abs (loudest()), 0.1f) << id << " silenced the output";
        p->setValueNotifyingHost (p->getValueForText ("inf"));
        EXPECT_TRUE (std::isfinite (getParameter (*processor, id))) << id;
        p->setValueNotifyingHost (inf);
        EXPECT_TRUE (std::isfinite (getParameter (*processor, id))) << id;
        // Resets the parameter so the next ID is tested with this one back at its default.
        p->setValueNotifyingHost (p->getDefaultValue());
    }

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    EXPECT_FALSE (state.toString().containsIgnoreCase ("nan"));
}
