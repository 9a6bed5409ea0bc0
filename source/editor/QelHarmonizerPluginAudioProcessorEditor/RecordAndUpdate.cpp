/*
 * Drives the record button and the update button. toggleRecording switches the processor's take
 * writer between idle and recording, and it treats a non-empty current take path as meaning a take
 * is running. updateRecordButton then redraws the button from that same path and from the writer's
 * sample counter. The timer calls updateRecordButton again while a take runs, so the elapsed time
 * keeps counting. The update button copies the download address under the update checker's lock
 * before it opens it.
 */
#include "editor/QelHarmonizerPluginAudioProcessorEditor.h"

#include "platform/RevealFile.h"
#include "platform/UrlLauncher.h"

namespace
{
/** "m:ss" of a running take; minutes are not split into hours. */
juce::String elapsedText (juce::int64 samples, double sampleRate)
{
    // Truncates to whole seconds, and a zero or negative rate gives 0:00. Example: 100,000 samples
    // at 48,000 Hz is 2.08 s, which reads as "0:02"; 125 s reads as "2:05".
    const auto seconds = (juce::int64) (sampleRate > 0.0 ? (double) samples / sampleRate : 0.0);
    return juce::String (seconds / 60) + ":" + juce::String (seconds % 60).paddedLeft ('0', 2);
}
} // namespace

void QelHarmonizerPluginAudioProcessorEditor::updateRecordButton()
{
    const auto& takes = processorRef.takeWriter;

    if (takes.currentTakePath.isEmpty())
    {
        recordButton.setButtonText (juce::String::fromUTF8 ("\xe2\x97\x8f Rec"));
        // Removing the colours lets the look-and-feel's own button style apply again.
        recordButton.removeColour (juce::TextButton::buttonColourId);
        recordButton.removeColour (juce::TextButton::textColourOffId);
        return;
    }

    recordButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xa0 Stop ") + elapsedText (takes.samplesRecorded.load(), takes.sampleRate));
    recordButton.setColour (juce::TextButton::buttonColourId, qel::ui::recordRed);
    recordButton.setColour (juce::TextButton::textColourOffId, qel::ui::textWhite);
}

void QelHarmonizerPluginAudioProcessorEditor::toggleRecording()
{
    auto& takes = processorRef.takeWriter;

    if (takes.currentTakePath.isNotEmpty())
    {
        const auto file = takes.stop();

        // When the stop yields a file with no path or no file on disk, nothing is revealed and no
        // message is set.
        if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        {
            qel::platform::revealFile (file);
            statusMessage = "Saved: Music > Qel Tessivox > " + file.getFileName();
            // The timer counts this down once per 33 ms tick, so the message stays about five
            // seconds.
            statusMessageTicks = 150;
        }
    }
    else
    {
        // The framework reports a sample rate before any device runs; a take would then hold nothing.
        const double rate = processorRef.audioRunning ? processorRef.getSampleRate() : 0.0;
        // Passes at least one channel, even when the processor reports none.
        const int channels = juce::jmax (1, processorRef.getTotalNumOutputChannels());

        // An empty path from start means no take began; with a rate of 0 that is the expected
        // result.
        if (takes.start (rate, channels).isEmpty())
        {
            statusMessage = "Couldn't start recording. Check the audio device is running.";
            statusMessageTicks = 150;
        }
    }

    // Runs on both branches, so the button matches whatever state the writer actually ended in.
    updateRecordButton();
}

void QelHarmonizerPluginAudioProcessorEditor::recordButtonClicked()
{
    toggleRecording();
}

void QelHarmonizerPluginAudioProcessorEditor::updateButtonClicked()
{
    juce::String url;
    {
        // The lock is held only while the string is copied, and the launcher runs after it is
        // released.
        const juce::ScopedLock sl (processorRef.updateChecker.lock);
        url = processorRef.updateChecker.downloadUrl;
    }

    // The launcher refuses anything but a clean web address; a browser that fails shows nothing.
    qel::platform::openUrl (url);
}
