// Renders the editor as a player sees it, with a few voices sounding and some MIDI seen,
// to the PNG file named on the command line.

#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"
#include "processor/ParameterIds.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
void setParameter (juce::AudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = dynamic_cast<QelHarmonizerPluginAudioProcessor&> (processor).parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** A sung note into the input, with a CC 12 = 71 (voice B a fifth up) in the first block. */
void playInto (QelHarmonizerPluginAudioProcessor& processor, double sampleRate, int blockSize)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    double phase = 0.0;

    for (int block = 0; block < 40; ++block)
    {
        buffer.clear();
        for (int i = 0; i < blockSize; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 220.0 / sampleRate)
            buffer.setSample (0, i, 0.4f * (float) std::sin (phase));

        juce::MidiBuffer midi;
        if (block == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 12, 71), 0);
        processor.processBlock (buffer, midi);
    }
}

void tick (QelHarmonizerPluginAudioProcessorEditor& editor)
{
    editor.timerCallback();
    int liveVoices = 0;
    bool needsRepaint = false;
    for (int i = 0; i < 4; ++i)
        editor.updateVoiceDisplay (editor.voiceCards[(size_t) i], i, qel::ParameterIds::intervals[i], qel::ParameterIds::mutes[i],
                                   qel::ParameterIds::cents[i], liveVoices, needsRepaint);
}

int render (const juce::File& target)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    QelHarmonizerPluginAudioProcessor processor ("http://127.0.0.1:9");

    const double sampleRate = 48000.0;
    const int blockSize = 256;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    const int intervals[] { 4, 0, -5, 0 };
    const int cents[] { 0, 0, 12, 0 };
    const bool mutes[] { false, false, false, true };
    for (int i = 0; i < 4; ++i)
    {
        setParameter (processor, qel::ParameterIds::intervals[i], (float) intervals[i]);
        setParameter (processor, qel::ParameterIds::cents[i], (float) cents[i]);
        setParameter (processor, qel::ParameterIds::mutes[i], mutes[i] ? 1.0f : 0.0f);
    }

    QelHarmonizerPluginAudioProcessorEditor editor (processor);
    for (int t = 0; t < 30; ++t)
    {
        playInto (processor, sampleRate, blockSize);
        tick (editor);
    }

    // Only the timer fills the live status; show what it reports for the CC that was played.
    if (! editor.liveStatus.midiSeen)
    {
        auto& live = editor.liveStatus;
        live.midiSeen = live.midiActive = true;
        live.lastMidiText = juce::String::fromUTF8 ("CH 1  \xc2\xb7  CC 12  \xc2\xb7  71");
        live.sampleRate = sampleRate;
        live.inputKnown = live.inputPresent = true;
        live.harmonyLive = true;
        live.liveVoices = 3;
    }

    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    target.deleteFile();
    juce::FileOutputStream out (target);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
    {
        std::cerr << "could not write " << target.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: qel_render_editor OUTPUT.png\n";
        return 2;
    }

    // Settings the editor reads and writes go to a HOME of its own, never the user's.
    char homeTemplate[] = "/tmp/qel-render-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr)
        return 2;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    setenv ("HOME", home, 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = render (target);
    }
    juce::File (home).deleteRecursively();
    return result;
}
