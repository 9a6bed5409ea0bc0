#include "HostScenario.h"
#include "HostedPlugin.h"
#include "X11Screen.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <thread>

namespace qel::test
{
namespace
{
/** Calls processBlock again and again on a thread of its own, paced roughly like a sound card. */
class AudioThread
{
public:
    explicit AudioThread (juce::AudioProcessor& p)
        : processor (p)
        , thread ([this]
                  { run(); })
    {
    }

    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    int blocks() const { return count.load(); }
    bool allFinite() const { return finite.load(); }
    float peak() const { return loudest.load(); }

private:
    void run()
    {
        const auto input = host::scenarioInput();
        juce::AudioBuffer<float> buffer (1, host::blockSize);
        juce::MidiBuffer midi;
        size_t offset = 0;

        while (running)
        {
            buffer.copyFrom (0, 0, input.data() + offset, host::blockSize);
            midi.clear();
            processor.processBlock (buffer, midi);

            for (int i = 0; i < host::blockSize; ++i)
            {
                const auto s = buffer.getSample (0, i);
                if (! std::isfinite (s))
                    finite = false;
                loudest = std::max (loudest.load(), std::abs (s));
            }
            offset = (offset + (size_t) host::blockSize) % input.size();
            ++count;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    juce::AudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<int> count { 0 };
    std::atomic<bool> finite { true };
    std::atomic<float> loudest { 0.0f };
    std::thread thread;
};

/** The host's window shows the editor as the editor draws itself: the same main colour, and more
    than that one colour when the editor draws more. */
bool showsAsDrawn (const RgbPixels& shown, const RgbPixels& drawn)
{
    return ! shown.isEmpty() && shown.mostCommonColour() == drawn.mostCommonColour()
           && (shown.numColours() > 1) == (drawn.numColours() > 1);
}

class HostedEditorTest : public testing::TestWithParam<PluginFormatCase>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> loadAndPrepare()
    {
        juce::String error;
        auto plugin = host.load (GetParam(), error);
        EXPECT_NE (plugin, nullptr) << error;
        if (plugin != nullptr)
        {
            plugin->prepareToPlay (host::sampleRate, host::blockSize);
            EXPECT_TRUE (host::applyScenarioSettings (*plugin));
        }
        return plugin;
    }

    RgbPixels capture (juce::Component& window) const
    {
        return x11::captureWindow (display, (unsigned long) (juce::pointer_sized_uint) window.getWindowHandle());
    }

    PluginHost host;
    const std::string display = std::getenv ("DISPLAY");
};

TEST_P (HostedEditorTest, OpensAtTheEditorsSizeAndClosesWhileAudioRuns)
{
    const auto reference = describeReferenceEditor (GetParam());
    ASSERT_TRUE (reference.created);

    auto plugin = loadAndPrepare();
    ASSERT_NE (plugin, nullptr);
    AudioThread audio (*plugin);
    {
        auto editor = openEditorWindow (*plugin);
        ASSERT_NE (editor, nullptr);
        EXPECT_TRUE (pumpUntil ([&]
                                { return editor->getLocalBounds() == reference.bounds; }))
            << editor->getLocalBounds().toString() << " instead of " << reference.bounds.toString();

        // The plug-in's own drawing shows in the host's window.
        const auto drawn = RgbPixels::of (reference.snapshot);
        EXPECT_TRUE (pumpUntil ([&]
                                { return showsAsDrawn (capture (*editor), drawn); }));

        const int whileOpen = audio.blocks();
        EXPECT_TRUE (pumpUntil ([&]
                                { return audio.blocks() > whileOpen + 10; }));
    }

    const int afterClose = audio.blocks();
    EXPECT_TRUE (pumpUntil ([&]
                            { return audio.blocks() > afterClose + 10; }));
    audio.stop();
    EXPECT_TRUE (audio.allFinite());
    EXPECT_GT (audio.peak(), 0.1f);
    plugin->releaseResources();
}

TEST_P (HostedEditorTest, ShowsSetupAndNoRecordButton)
{
    // The hosted editor lives in the plug-in's own copy of JUCE, whose components the host cannot
    // walk. So the processor's editor is walked and rendered by the reference program, and the
    // hosted editor must show the same Setup button, pixel for pixel, and nothing where the
    // standalone program shows its Rec button.
    const auto reference = describeReferenceEditor (GetParam());
    ASSERT_TRUE (reference.created);
    EXPECT_TRUE (reference.visibleRecButtons.isEmpty()) << reference.visibleRecButtons.joinIntoString (", ");
    ASSERT_FALSE (reference.setupButton.isEmpty());

    const auto standalone = describeStandaloneEditor();
    ASSERT_TRUE (standalone.created);
    ASSERT_FALSE (standalone.recButton.isEmpty());
    const auto drawn = RgbPixels::of (reference.snapshot);
    const auto emptyHeader = drawn.cropped (standalone.recButton);
    ASSERT_EQ (emptyHeader.numColours(), 1u) << "the plug-in's own drawing shows something where Rec would be";

    // A returning player's editor: the first-run setup panel would turn Setup into Back.
    ASSERT_TRUE (markSetupDone());
    auto plugin = loadAndPrepare();
    ASSERT_NE (plugin, nullptr);
    x11::parkPointer (display);
    auto editor = openEditorWindow (*plugin);
    ASSERT_NE (editor, nullptr);

    const auto setupButton = drawn.cropped (reference.setupButton);
    RgbPixels shown;
    std::optional<juce::Point<int>> setupAt;
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                shown = capture (*editor);
                                setupAt = shown.find (setupButton);
                                return setupAt.has_value(); }))
        << "the hosted window shows no Setup button as at " << reference.setupButton.toString();

    const auto editorAt = *setupAt - reference.setupButton.getPosition();
    const auto recArea = shown.cropped (standalone.recButton + editorAt);
    EXPECT_EQ (recArea.numColours(), 1u) << "something shows at " << standalone.recButton.toString();
    EXPECT_EQ (recArea.mostCommonColour(), emptyHeader.mostCommonColour());
}

INSTANTIATE_TEST_SUITE_P (Formats, HostedEditorTest, testing::Values (vst3Format, lv2Format), formatName);

} // namespace
} // namespace qel::test
