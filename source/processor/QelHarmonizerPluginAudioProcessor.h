#pragma once

#include "mapping/MidiMappingTable.h"
#include "voice/PitchShiftVoice.h"
#include "take/TakeWriter.h"
#include "update/UpdateChecker.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

/** True when the plug-in client runs as the standalone program. */
bool isStandaloneWrapper();

/** The mappings file in the user's configuration folder. */
juce::File getMappingsFile();

/** The four-voice harmonizer: mono in, the dry signal mixed with four pitch-shifted voices out. */
class QelHarmonizerPluginAudioProcessor : public juce::AudioProcessor
{
public:
    /** updateServiceBase is where the update check asks; tests point it at a local address. */
    explicit QelHarmonizerPluginAudioProcessor (const juce::String& updateServiceBase = qel::UpdateChecker::defaultServiceBase);
    ~QelHarmonizerPluginAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    void processHarmony (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    void handleMidi (const juce::MidiBuffer& midi);
    qel::VoicePreset capturePreset() const;
    void applyPreset (const qel::VoicePreset& preset);

    void loadMappingsFile();
    /** Writes the table to the mappings file now; false when the file could not be written
        completely (the old file is then left as it was). */
    bool saveMappingsFile();
    void saveMappingsIfChanged();

    juce::MidiKeyboardState keyboardState;
    qel::TakeWriter takeWriter;
    juce::AudioProcessorValueTreeState parameters;

    std::atomic<bool> midiActivity { false };
    std::atomic<int> lastMidiNumber { -1 };
    std::atomic<int> lastMidiChannel { -1 };
    std::atomic<int> lastMidiValue { -1 };
    std::atomic<double> currentSampleRate { 44100.0 };
    std::atomic<int> currentBlockSize { 512 };
    std::atomic<double> latencyMs { 0.0 };
    std::atomic<bool> autoBypassed { false };
    /** True between prepareToPlay and releaseResources: a take can only start while audio runs. */
    std::atomic<bool> audioRunning { false };

    // Written by the audio thread once per block, read by the editor: relaxed atomics.
    std::atomic<float> inputLevel { 0.0f };
    std::atomic<float> outputLevel { 0.0f };
    std::array<std::atomic<float>, 4> voiceLevels {};

    qel::MidiMappingTable mappingTable;
    std::atomic<bool> mappingLearned { false };
    std::atomic<bool> mappingsDirty { false };
    std::atomic<int> savedRevision { 0 };
    qel::UpdateChecker updateChecker;

private:
    struct ParameterHandles
    {
        std::atomic<float>* dryWet = nullptr;
        std::atomic<float>* inputGain = nullptr;
        std::atomic<float>* outputGain = nullptr;
        std::atomic<float>* hearMe = nullptr;
        std::array<std::atomic<float>*, 4> intervals {}, mutes {}, cents {};
        std::array<juce::AudioParameterInt*, 4> intervalParams {}, centsParams {};
        std::array<juce::AudioParameterBool*, 4> muteParams {};
    };

    static BusesProperties makeBuses();
    void cacheParameterHandles();
    float delayDry (float input) noexcept;
    void handleNoteOn (int channel, int note, int velocity);
    void handleControlChange (int channel, int controller, int value);
    void applyDirectControl (int controller, int value);

    ParameterHandles params;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> inputGainSmoother { 1.0f };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative> outputGainSmoother { 1.0f };

    std::vector<std::unique_ptr<qel::PitchShiftVoice>> voices;
    std::vector<float> scratchIn, scratchOut;
    std::vector<float> dryBuffer, wetBuffer;
    float wetRamp = 1.0f;
    bool bypassSettled = false;
    int warmupSamples = 0;
    std::vector<float> dryDelay;
    int dryDelayPos = 0;
    int dryDelayLength = 0;

    /** Mappings file writes that failed are retried, but not on every editor tick. */
    juce::uint32 lastFailedSaveMs = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QelHarmonizerPluginAudioProcessor)
};
