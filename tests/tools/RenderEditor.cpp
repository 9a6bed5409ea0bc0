// Renders the editor of the standalone program as a player sees it, to the two PNG files named
// on the command line: the main view with three voices sounding, and the same editor with the
// learned mappings open.

#include "editor/MappingsPanel.h"
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"
#include "editor/UiSettings.h"
#include "processor/ParameterIds.h"

#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;

/** Voice B's interval comes from the control change the player sends, as with a foot controller. */
constexpr int intervals[] { 4, 0, -5, 0 };
constexpr bool mutes[] { false, false, false, true };

/** Learned chords as the mappings file keeps them: kind, channel, number, four intervals, four
    mutes and, when the chord has any, four cents. One sits on CC 12, which steers voice B. */
constexpr const char* learnedMappings = "QELMAP v1\n"
                                        "note 1 60 4 7 12 0 0 0 0 1\n"
                                        "note 1 62 3 7 -5 0 0 0 0 1 0 0 14 0\n"
                                        "note 1 64 -3 4 0 0 0 0 1 1\n"
                                        "cc 1 12 5 9 0 0 0 0 1 1\n"
                                        "cc 2 20 -12 -5 7 12 0 0 0 0\n";

void setParameter (QelHarmonizerPluginAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** About a timer tick's worth of a sung note into the input; with the control change 12 = 71
    (voice B a fifth up) first when sendControlChange is set. */
void playInto (QelHarmonizerPluginAudioProcessor& processor, double& phase, bool sendControlChange)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    for (int block = 0; block < 6; ++block)
    {
        buffer.clear();
        for (int i = 0; i < blockSize; ++i, phase += juce::MathConstants<double>::twoPi * 220.0 / sampleRate)
            buffer.setSample (0, i, 0.4f * (float) std::sin (phase));

        juce::MidiBuffer midi;
        if (block == 0 && sendControlChange)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 12, 71), 0);
        processor.processBlock (buffer, midi);
    }
}

bool writePng (QelHarmonizerPluginAudioProcessorEditor& editor, const juce::File& target)
{
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    target.deleteFile();
    juce::FileOutputStream out (target);
    if (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out))
        return true;

    std::cerr << "could not write " << target.getFullPathName() << "\n";
    return false;
}

int render (const juce::File& mainView, const juce::File& mappingsView)
{
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    QelHarmonizerPluginAudioProcessor processor ("http://127.0.0.1:9");
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    for (int i = 0; i < 4; ++i)
    {
        setParameter (processor, qel::ParameterIds::intervals[i], (float) intervals[i]);
        setParameter (processor, qel::ParameterIds::mutes[i], mutes[i] ? 1.0f : 0.0f);
    }

    // A player who has chosen the audio devices before: the first-run panel stays closed.
    qel::ui::writeUiValue (qel::ui::standaloneAudioDoneKey, true);
    QelHarmonizerPluginAudioProcessorEditor editor (processor);
    editor.stopTimer();

    double phase = 0.0;
    for (int t = 0; t < 30; ++t)
    {
        playInto (processor, phase, t % 10 == 0);
        editor.timerCallback();
    }
    if (! writePng (editor, mainView))
        return 1;

    processor.mappingTable.loadFromText (learnedMappings);
    editor.showMappingsPanel();
    for (int t = 0; t < 5; ++t)
    {
        playInto (processor, phase, false);
        editor.timerCallback();
    }
    return writePng (editor, mappingsView) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: qel_render_editor EDITOR.png MAPPINGS.png\n";
        return 2;
    }

    // Settings the editor reads and writes go to a HOME of its own, never the user's.
    char homeTemplate[] = "/tmp/qel-render-home-XXXXXX";
    const char* home = mkdtemp (homeTemplate);
    if (home == nullptr)
        return 2;
    const auto folder = juce::File::getCurrentWorkingDirectory();
    const auto mainView = folder.getChildFile (argv[1]);
    const auto mappingsView = folder.getChildFile (argv[2]);
    setenv ("HOME", home, 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        result = render (mainView, mappingsView);
    }
    juce::File (home).deleteRecursively();
    return result;
}
