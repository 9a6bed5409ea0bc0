// Runs the plug-in's processor directly, created as the given wrapper creates it, and writes what
// the host tests compare the hosted bundles with:
//   qel_host_reference audio <vst3|lv2> <file>  the scenario's output as raw 32-bit floats
//   qel_host_reference editor <vst3|lv2|standalone> <png>
//                                               the editor's snapshot; prints its size, the bounds of
//                                               its "Setup" button and of its visible buttons naming "Rec"
//   qel_host_reference first-run <vst3|lv2> <png>
//                                               the same once the first-run setup panel has opened,
//                                               with the bounds of its "Setup guides" button too
//   qel_host_reference setup-done               marks the first-run setup as done in HOME's settings,
//                                               as a player who has been through it has them
#include "HostScenario.h"
#include "editor/UiSettings.h"

#include <juce_audio_plugin_client/utility/juce_CreatePluginFilter.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

namespace
{
std::unique_ptr<juce::AudioProcessor> createAs (const juce::String& format)
{
    if (format == "vst3")
        return juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_VST3);
    if (format == "lv2")
        return juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_LV2);
    if (format == "standalone")
        return juce::createPluginFilterOfType (juce::AudioProcessor::wrapperType_Standalone);
    return {};
}

int writeAudio (juce::AudioProcessor& processor, const juce::File& file)
{
    processor.setPlayConfigDetails (1, 1, qel::host::sampleRate, qel::host::blockSize);
    processor.prepareToPlay (qel::host::sampleRate, qel::host::blockSize);
    if (! qel::host::applyScenarioSettings (processor))
        return 1;

    const auto output = qel::host::renderScenario (processor, true);
    processor.releaseResources();
    return file.replaceWithData (output.data(), output.size() * sizeof (float)) ? 0 : 1;
}

bool isVisibleWithin (const juce::Component& editor, const juce::Component* c)
{
    for (; c != nullptr && c != &editor; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

void describeButtons (juce::Component& editor, juce::Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* text = dynamic_cast<juce::TextButton*> (child); text != nullptr && text->getButtonText() == "Setup")
        {
            const auto r = editor.getLocalArea (text->getParentComponent(), text->getBounds());
            std::cout << "setup " << r.getX() << ' ' << r.getY() << ' ' << r.getWidth() << ' ' << r.getHeight() << '\n';
        }
        if (auto* text = dynamic_cast<juce::TextButton*> (child);
            text != nullptr && text->getButtonText() == "Setup guides" && isVisibleWithin (editor, text))
        {
            const auto r = editor.getLocalArea (text->getParentComponent(), text->getBounds());
            std::cout << "guides " << r.getX() << ' ' << r.getY() << ' ' << r.getWidth() << ' ' << r.getHeight() << '\n';
        }
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && isVisibleWithin (editor, button) && button->getButtonText().contains ("Rec"))
        {
            const auto r = editor.getLocalArea (button->getParentComponent(), button->getBounds());
            std::cout << "rec " << r.getX() << ' ' << r.getY() << ' ' << r.getWidth() << ' ' << r.getHeight() << ' '
                      << button->getButtonText() << '\n';
        }
        describeButtons (editor, *child);
    }
}

int writeEditor (juce::AudioProcessor& processor, const juce::File& file, bool firstRun)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
    if (editor == nullptr)
        return 1;

    // The setup panel opens on the editor's first timer tick.
    if (firstRun)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (500);

    std::cout << "size " << editor->getWidth() << ' ' << editor->getHeight() << '\n';
    describeButtons (*editor, *editor);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    juce::FileOutputStream out (file);
    const bool written = out.openedOk() && out.setPosition (0) && out.truncate().wasOk()
                         && juce::PNGImageFormat().writeImageToStream (image, out);
    editor.reset();
    return written ? 0 : 1;
}

int markSetupDone()
{
    qel::ui::writeUiValue (qel::ui::onboardingDoneKey, true);
    return qel::ui::readUiBool (qel::ui::onboardingDoneKey) ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceSystem;
    const juce::String mode (argc > 1 ? argv[1] : "");
    if (mode == "setup-done" && argc == 2)
        return markSetupDone();
    if (argc != 4)
        return 2;

    auto processor = createAs (argv[2]);
    if (processor == nullptr)
        return 2;

    const juce::File file (argv[3]);
    if (mode == "audio")
        return writeAudio (*processor, file);
    if (mode == "editor" || mode == "first-run")
        return writeEditor (*processor, file, mode == "first-run");
    return 2;
}
