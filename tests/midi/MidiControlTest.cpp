/*
 * Drives the processor with MIDI through processBlock and checks how it reacts: controllers 11-14
 * and 16-19 set the four voices' intervals and cents directly, note-ons and controllers are
 * published through midiActivity and the lastMidi fields, an armed learn stores the current chord
 * under the event's channel and number, and a later matching event recalls that chord. The fixture
 * prepares each processor at 48 kHz with 64-sample blocks, and sendMidi wraps messages into one
 * silent block. Further tests cover mappingsDirty and that learning and recall neither allocate
 * nor do I/O on the audio thread.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

using namespace qel::test;

namespace
{
/** One block of silence carrying the given MIDI through processBlock. */
void sendMidi (QelHarmonizerPluginAudioProcessor& p, std::initializer_list<juce::MidiMessage> messages)
{
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    int position = 0;
    // Each message gets the next sample position, so they are handled in the order given.
    for (const auto& m : messages)
        midi.addEvent (m, position++);
    p.processBlock (buffer, midi);
}

juce::MidiMessage cc (int channel, int controller, int value)
{
    return juce::MidiMessage::controllerEvent (channel, controller, value);
}

juce::MidiMessage noteOn (int channel, int note, int velocity = 100)
{
    return juce::MidiMessage::noteOn (channel, note, (juce::uint8) velocity);
}

struct MidiControl : ::testing::Test
{
    void SetUp() override
    {
        clearUserFolders();
        p = makeStandaloneProcessor();
        p->prepareToPlay (48000.0, 64);
    }

    // Reads the parameters named by the prefix followed by A, B, C and D into one array, for
    // comparing all four voices at once.
    std::array<float, 4> voiceParams (const char* prefix)
    {
        std::array<float, 4> values {};
        const char* letters[] = { "A", "B", "C", "D" };
        for (size_t v = 0; v < 4; ++v)
            values[v] = getParameter (*p, juce::String (prefix) + letters[v]);
        return values;
    }

    std::unique_ptr<QelHarmonizerPluginAudioProcessor> p;
};

/** Counts host notifications of one parameter. */
struct NotificationCounter : juce::AudioProcessorParameter::Listener
{
    // Registers in the constructor and unregisters in the destructor, so the counter must not
    // outlive its parameter.
    explicit NotificationCounter (juce::AudioProcessorParameter& p)
        : parameter (p)
    {
        parameter.addListener (this);
    }
    ~NotificationCounter() override { parameter.removeListener (this); }
    void parameterValueChanged (int, float) override { ++count; }
    void parameterGestureChanged (int, bool) override {}
    juce::AudioProcessorParameter& parameter;
    int count = 0;
};
} // namespace

TEST_F (MidiControl, ControllersSteerIntervalsAndCents)
{
    struct Case
    {
        int controller, value;
        const char* parameter;
        float expected;
    };
    // Expected values follow the CC value minus 64, clamped to ±24 semitones for intervals and ±50
    // for cents: 41 gives -23 and 71 gives 7, while 40 and 88 already sit at -24 and 24; 60 gives
    // -4 cents and 14 is clamped to -50.
    const Case cases[] = {
        { 12, 71, "INTERVAL_B", 7 },
        { 11, 0, "INTERVAL_A", -24 },
        { 11, 40, "INTERVAL_A", -24 },
        { 11, 41, "INTERVAL_A", -23 },
        { 11, 64, "INTERVAL_A", 0 },
        { 11, 88, "INTERVAL_A", 24 },
        { 11, 127, "INTERVAL_A", 24 },
        { 13, 76, "INTERVAL_C", 12 },
        { 14, 59, "INTERVAL_D", -5 },
        { 17, 0, "CENTS_B", -50 },
        { 17, 60, "CENTS_B", -4 },
        { 17, 127, "CENTS_B", 50 },
        { 16, 14, "CENTS_A", -50 },
        { 18, 114, "CENTS_C", 50 },
        { 19, 65, "CENTS_D", 1 },
    };

    for (const auto& c : cases)
    {
        sendMidi (*p, { cc (1, c.controller, c.value) });
        EXPECT_EQ (getParameter (*p, c.parameter), c.expected) << "CC " << c.controller << " value " << c.value;
    }
}

TEST_F (MidiControl, HandledEventsArePublishedOnceAndOthersAreNot)
{
    sendMidi (*p, { cc (3, 12, 71) });
    EXPECT_TRUE (p->midiActivity.exchange (false));
    EXPECT_EQ (p->lastMidiNumber.load(), 12);
    EXPECT_EQ (p->lastMidiChannel.load(), 3);
    EXPECT_EQ (p->lastMidiValue.load(), 71);
    EXPECT_EQ (getParameter (*p, "INTERVAL_B"), 7.0f);

    sendMidi (*p, { noteOn (16, 60, 90) });
    EXPECT_TRUE (p->midiActivity.exchange (false));
    // Notes publish -1 as the number and their velocity as the value.
    EXPECT_EQ (p->lastMidiNumber.load(), -1);
    EXPECT_EQ (p->lastMidiChannel.load(), 16);
    EXPECT_EQ (p->lastMidiValue.load(), 90);

    // Velocity-0 note-ons, note-offs and other messages are ignored altogether.
    sendMidi (*p, { noteOn (2, 61, 0), juce::MidiMessage::noteOff (2, 62), juce::MidiMessage::pitchWheel (2, 100),
                    juce::MidiMessage::programChange (2, 3), juce::MidiMessage::aftertouchChange (2, 60, 10) });
    EXPECT_FALSE (p->midiActivity.exchange (false));
    // The earlier note's channel and velocity remain, showing nothing was published.
    EXPECT_EQ (p->lastMidiChannel.load(), 16);
    EXPECT_EQ (p->lastMidiValue.load(), 90);

    // Controllers outside 11-14 and 16-19 are only published.
    const auto intervals = voiceParams ("INTERVAL_");
    const auto cents = voiceParams ("CENTS_");
    sendMidi (*p, { cc (1, 15, 100), cc (1, 20, 100) });
    EXPECT_TRUE (p->midiActivity.exchange (false));
    EXPECT_EQ (p->lastMidiNumber.load(), 20);
    EXPECT_EQ (voiceParams ("INTERVAL_"), intervals);
    EXPECT_EQ (voiceParams ("CENTS_"), cents);
}

TEST_F (MidiControl, LearningUnderAControllerNeedsAValueAboveZero)
{
    setVoices (*p, { 3, 4, 7, 12 }, { 0, 5, 0, -5 }, { false, false, true, false });
    p->mappingTable.learnArmed = true;

    // A controller at value 0 is not learned; learning stays armed for the next event.
    sendMidi (*p, { cc (1, 12, 0) });
    EXPECT_TRUE (p->mappingTable.learnArmed.load());
    EXPECT_FALSE (p->mappingLearned.load());
    EXPECT_TRUE (p->mappingTable.entries.empty());
    EXPECT_EQ (getParameter (*p, "INTERVAL_B"), -24.0f); // still steers its voice

    setParameter (*p, "INTERVAL_B", 4.0f);
    sendMidi (*p, { cc (1, 12, 100) });
    EXPECT_FALSE (p->mappingTable.learnArmed.load());
    EXPECT_TRUE (p->mappingLearned.exchange (false));
    // Had the event steered, value 100 would give 100 - 64 = 36, clamped to 24.
    EXPECT_EQ (getParameter (*p, "INTERVAL_B"), 4.0f); // not steered by the learning event
    // The learned line holds kind, channel and number, then the four intervals, the four mutes as
    // 0 or 1, and the four cents, all taken from setVoices.
    EXPECT_EQ (p->mappingTable.toText(), "QELMAP v1\ncc 1 12 3 4 7 12 0 0 1 0 0 5 0 -5\n");
}

TEST_F (MidiControl, AMappedControllerRecallsItsChordAndNeverSteersDirectly)
{
    setVoices (*p, { 3, 4, 7, 12 }, { 0, 5, 0, -5 }, { false, false, true, false });
    p->mappingTable.learnArmed = true;
    sendMidi (*p, { cc (1, 12, 100) });

    setVoices (*p, { 0, 1, 2, 3 }, { 1, 1, 1, 1 }, { true, true, true, true });
    sendMidi (*p, { cc (1, 12, 0) }); // value 0: nothing at all
    // Value 0 on the mapped controller neither recalls nor steers, so the voices keep what
    // setVoices just gave them.
    EXPECT_EQ (voiceParams ("INTERVAL_"), (std::array<float, 4> { 0, 1, 2, 3 }));
    EXPECT_EQ (voiceParams ("MUTE_"), (std::array<float, 4> { 1, 1, 1, 1 }));

    // Any value above zero recalls, even 1, and the cents come back along with intervals and
    // mutes.
    sendMidi (*p, { cc (1, 12, 1) });
    EXPECT_EQ (voiceParams ("INTERVAL_"), (std::array<float, 4> { 3, 4, 7, 12 }));
    EXPECT_EQ (voiceParams ("MUTE_"), (std::array<float, 4> { 0, 0, 1, 0 }));
    EXPECT_EQ (voiceParams ("CENTS_"), (std::array<float, 4> { 0, 5, 0, -5 }));

    // The same controller on another channel is another trigger: it steers directly.
    sendMidi (*p, { cc (2, 12, 70) });
    // 70 - 64 gives the 6 semitones of a direct change.
    EXPECT_EQ (getParameter (*p, "INTERVAL_B"), 6.0f);
}

TEST_F (MidiControl, NotesLearnAndRecallPerChannel)
{
    setVoices (*p, { 0, 4, 7, 0 }, { 0, 0, 0, 0 }, { false, false, false, true });
    p->mappingTable.learnArmed = true;
    sendMidi (*p, { noteOn (2, 60) });
    EXPECT_TRUE (p->mappingLearned.exchange (false));
    EXPECT_FALSE (p->mappingTable.learnArmed.load());

    setVoices (*p, { 1, 1, 1, 1 }, { 0, 0, 0, 0 }, { true, true, true, true });
    sendMidi (*p, { noteOn (1, 60) }); // another channel: nothing stored there
    EXPECT_EQ (voiceParams ("INTERVAL_"), (std::array<float, 4> { 1, 1, 1, 1 }));

    sendMidi (*p, { juce::MidiMessage::noteOff (2, 60), noteOn (2, 60, 0) }); // never triggers
    EXPECT_EQ (voiceParams ("INTERVAL_"), (std::array<float, 4> { 1, 1, 1, 1 }));

    // Velocity 1 is enough to recall the chord stored under channel 2, note 60.
    sendMidi (*p, { noteOn (2, 60, 1) });
    EXPECT_EQ (voiceParams ("INTERVAL_"), (std::array<float, 4> { 0, 4, 7, 0 }));
    EXPECT_EQ (voiceParams ("MUTE_"), (std::array<float, 4> { 0, 0, 0, 1 }));
}

TEST_F (MidiControl, AChordWithoutCentsLeavesCentsAndUnchangedMutesAlone)
{
    // A ten-field line carries intervals and mutes but no cents, so recall here must leave the
    // cents alone.
    ASSERT_EQ (p->mappingTable.loadFromText ("QELMAP v1\nnote 1 64 5 0 -7 0 1 1 0 1\n"), 1u);
    setVoices (*p, { 0, 0, 0, 0 }, { 10, -20, 30, -40 }, { true, true, false, true });

    // Only interval C changes, from 0 to -7; the counters show that parameters already at the
    // stored value get no host notification.
    NotificationCounter muteA (*p->parameters.getParameter ("MUTE_A"));
    NotificationCounter muteC (*p->parameters.getParameter ("MUTE_C"));
    NotificationCounter intervalB (*p->parameters.getParameter ("INTERVAL_B"));
    NotificationCounter intervalC (*p->parameters.getParameter ("INTERVAL_C"));

    sendMidi (*p, { noteOn (1, 64) });
    EXPECT_EQ (voiceParams ("INTERVAL_"), (std::array<float, 4> { 5, 0, -7, 0 }));
    EXPECT_EQ (voiceParams ("CENTS_"), (std::array<float, 4> { 10, -20, 30, -40 }));
    EXPECT_EQ (muteA.count, 0);
    EXPECT_EQ (muteC.count, 0);
    EXPECT_EQ (intervalB.count, 0);
    EXPECT_EQ (intervalC.count, 1);
}

TEST_F (MidiControl, MappingsDirtyFollowsTheRevisionUntilTheFileCatchesUp)
{
    sendMidi (*p, {});
    // With nothing learned the revision equals savedRevision and the flag stays down.
    EXPECT_FALSE (p->mappingsDirty.load());

    p->mappingTable.learnArmed = true;
    sendMidi (*p, { noteOn (1, 50) });
    EXPECT_TRUE (p->mappingsDirty.exchange (false)); // set in the block that learned

    sendMidi (*p, {});
    EXPECT_TRUE (p->mappingsDirty.exchange (false)); // the file has not caught up yet

    // Once the save brings savedRevision up to the revision, the next block leaves the flag unset.
    p->saveMappingsIfChanged();
    EXPECT_EQ (p->savedRevision.load(), p->mappingTable.revision.load());
    sendMidi (*p, {});
    EXPECT_FALSE (p->mappingsDirty.load());
}

TEST_F (MidiControl, LearningAndRecallDoNotAllocateOnTheAudioThread)
{
    setVoices (*p, { 3, 4, 7, 12 }, { 0, 0, 0, 0 }, { false, false, false, false });
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    // Reserving room up front keeps the test's own addEvent calls from allocating inside the
    // counted loop.
    midi.ensureSize (1024);
    sendMidi (*p, {});

    RealtimeViolationCounter counter;
    for (int i = 0; i < 200; ++i)
    {
        buffer.clear();
        midi.clear();
        // Learning is re-armed every block, so the first event of each block learns.
        p->mappingTable.learnArmed = true;
        midi.addEvent (i % 2 == 0 ? noteOn (1 + i % 16, i % 128) : cc (1 + i % 16, i % 128, 99), 0);
        midi.addEvent (noteOn (1 + (i / 2) % 16, (i / 2) % 128), 1); // recall something learned earlier
        midi.addEvent (cc (1, 12, 70), 2);
        p->processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.allocations(), 0);
    EXPECT_EQ (counter.ioCalls(), 0);

    // Relearning a key already present does not add an entry, so the table size equals the number
    // of distinct kind, channel and number triples used above.
    std::set<std::tuple<bool, int, int>> keys;
    for (int i = 0; i < 200; ++i)
        keys.insert ({ i % 2 == 0, 1 + i % 16, i % 128 });
    EXPECT_EQ (p->mappingTable.entries.size(), keys.size());
}
