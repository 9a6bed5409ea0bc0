// The editor's work on the message thread: its 33 ms tick and a repaint of the whole window.
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"
#include "processor/ParameterIds.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 128;
constexpr double tickSeconds = 0.033;

void setParameter (QelHarmonizerPluginAudioProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.parameters.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

/** A standalone processor with voices A +4, B +7 and C -5 playing, its editor open at 720x584 and
    the editor's own timer stopped, so each benchmark runs the ticks itself. */
struct OpenEditor
{
    OpenEditor()
    {
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
        processor = std::make_unique<QelHarmonizerPluginAudioProcessor> ("http://127.0.0.1:9");
        processor->prepareToPlay (sampleRate, blockSize);

        const float intervals[] = { 4.0f, 7.0f, -5.0f };
        for (size_t v = 0; v < 3; ++v)
        {
            setParameter (*processor, qel::ParameterIds::intervals[v], intervals[v]);
            setParameter (*processor, qel::ParameterIds::mutes[v], 0.0f);
        }

        editor = std::make_unique<QelHarmonizerPluginAudioProcessorEditor> (*processor);
        editor->stopTimer();
        editor->setVisible (true);       // as in a window, so its repaints travel up as far as they can without a peer
        editor->firstRunPending = false; // a returning player: the first-run panel stays shut

        // Three seconds of ticks, so the cards' glides, the MIDI box and the input count have settled.
        for (int t = 0; t < 90; ++t)
            tick();
    }

    ~OpenEditor()
    {
        editor.reset();
        processor.reset();
    }

    /** One block of a 196 Hz tone, loud and soft in turn so the level bars move every tick. */
    void playBlock()
    {
        const double amplitude = ++blocksPlayed % 2 == 0 ? 0.5 : 0.1;
        auto* in = buffer.getWritePointer (0);
        for (int i = 0; i < blockSize; ++i, phase += juce::MathConstants<double>::twoPi * 196.0 / sampleRate)
            in[i] = (float) (amplitude * std::sin (phase));
        buffer.clear (1, 0, blockSize);
        processor->processBlock (buffer, midi);
        midi.clear();
    }

    /** Plays a block, then runs one tick and returns how long the tick alone took. */
    double tick()
    {
        playBlock();
        const auto start = std::chrono::steady_clock::now();
        editor->timerCallback();
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    std::unique_ptr<QelHarmonizerPluginAudioProcessor> processor;
    std::unique_ptr<QelHarmonizerPluginAudioProcessorEditor> editor;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    double phase = 0.0;
    int blocksPlayed = 0;
};

void reportTickShare (benchmark::State& state, double totalSeconds)
{
    const double mean = totalSeconds / (double) state.iterations();
    state.counters["mean_us"] = mean * 1e6;
    state.counters["tick_budget_pct"] = 100.0 * mean / tickSeconds;
}

/** Ticks with the voices playing and nothing changing but the levels. The block fed before each
    tick runs inside the loop but outside the measured time. */
void editorTickSteady (benchmark::State& state)
{
    OpenEditor open;
    double total = 0.0;

    for (auto _ : state)
    {
        const double seconds = open.tick();
        state.SetIterationTime (seconds);
        total += seconds;
    }

    if (open.editor->liveStatus.liveVoices != 3 || ! open.editor->liveStatus.inputPresent)
        state.SkipWithError ("the editor did not show three live voices and the input");
    reportTickShare (state, total);
}

/** Ticks that each follow a CC 12 moving voice B between +7 and +5: the MIDI box repaints and the
    card flashes and glides. The block carrying the CC runs inside the loop but outside the measured time. */
void editorTickAfterControlChange (benchmark::State& state)
{
    OpenEditor open;
    double total = 0.0;
    int value = 71;

    for (auto _ : state)
    {
        value = value == 71 ? 69 : 71;
        open.midi.addEvent (juce::MidiMessage::controllerEvent (1, 12, value), 0);
        const double seconds = open.tick();
        state.SetIterationTime (seconds);
        total += seconds;
    }

    if (open.editor->voiceCards[1].lastInterval != value - 64 || open.editor->midiBlinkTicks != 1)
        state.SkipWithError ("the control change did not reach the editor");
    reportTickShare (state, total);
}

/** The whole editor and its children painted into one image, as a repaint of everything draws
    them; the MIDI box is lit with a last event, so every status box has something to show. */
void editorFullPaint (benchmark::State& state)
{
    OpenEditor open;
    open.midi.addEvent (juce::MidiMessage::controllerEvent (1, 12, 71), 0);
    open.tick();

    juce::Image image (juce::Image::ARGB, open.editor->getWidth(), open.editor->getHeight(), true);
    juce::Graphics g (image);
    double total = 0.0;

    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        open.editor->paintEntireComponent (g, false);
        const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (seconds);
        total += seconds;
    }

    reportTickShare (state, total);
}
} // namespace

BENCHMARK (editorTickSteady)->Name ("EditorTickSteady")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (editorTickAfterControlChange)->Name ("EditorTickAfterControlChange")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (editorFullPaint)->Name ("EditorFullPaint")->UseManualTime()->Unit (benchmark::kMillisecond);
