#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <windows.h>

#include <cmath>
#include <set>
#include <vector>

/** The built VST3 loaded the way a Windows host loads it: a program of its own with the
    framework's Windows VST3 hosting, playing a tone through the plug-in. */
namespace qel::test
{
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480;
constexpr double toneFrequency = 220.0;

/** The plug-in this build made, or the one named by QEL_VST3_PLUGIN (the installer's test points
    it at the installed plug-in). The build gives Linux paths; under Wine the Linux root is drive Z:. */
juce::File builtPlugin()
{
    const auto installed = juce::SystemStats::getEnvironmentVariable ("QEL_VST3_PLUGIN", {});
    if (installed.isNotEmpty())
        return juce::File (installed);

    const juce::String path (QEL_VST3_LIBRARY);
    return juce::File (path.startsWithChar ('/') ? "Z:" + path.replaceCharacter ('/', '\\') : path);
}

void pumpMessages (int milliseconds) { juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds); }

/** Pumps the message loop until the condition holds, for at most twenty seconds. */
template <typename Condition>
bool pumpUntil (Condition&& condition)
{
    for (int i = 0; i < 1000 && ! condition(); ++i)
        pumpMessages (20);
    return condition();
}

juce::AudioProcessorParameter* findParameter (juce::AudioProcessor& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

/** Values in the parameter's own units: semitones from -24 to 24, percent, 0/1. */
struct Setting
{
    const char* name;
    float value, min, max;
};

/** Voice A a fifth up and unmuted, only the harmony heard. */
constexpr Setting fifthAbove[] = {
    { "Voice A Interval", 7.0f, -24.0f, 24.0f },
    { "Mute Voice A", 0.0f, 0.0f, 1.0f },
    { "Dry/Wet", 100.0f, 0.0f, 100.0f },
    { "Hear My Instrument", 0.0f, 0.0f, 1.0f },
};

float valueOf (juce::AudioProcessor& plugin, const Setting& s)
{
    auto* p = findParameter (plugin, s.name);
    return p == nullptr ? NAN : s.min + p->getValue() * (s.max - s.min);
}

bool apply (juce::AudioProcessor& plugin, const Setting& s)
{
    auto* p = findParameter (plugin, s.name);
    if (p != nullptr)
        p->setValueNotifyingHost ((s.value - s.min) / (s.max - s.min));
    return p != nullptr;
}

/** Plays the tone through the plug-in, continuing its phase from the sample given; a control change
    goes with the first block when one is given. */
std::vector<float> play (juce::AudioProcessor& plugin, int blocks, long& sample, int controller = -1, int value = 0)
{
    std::vector<float> output;
    juce::AudioBuffer<float> buffer (1, blockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < blockSize; ++i, ++sample)
            buffer.setSample (0, i, 0.5f * (float) std::sin (juce::MathConstants<double>::twoPi * toneFrequency * (double) sample / sampleRate));
        midi.clear();
        if (b == 0 && controller >= 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
        plugin.processBlock (buffer, midi);
        output.insert (output.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return output;
}

/** Mean frequency over whole cycles between upward zero crossings in the second half, where the
    voice has settled; a Schmitt trigger keeps ripple near zero from counting twice. */
double settledFrequency (const std::vector<float>& s)
{
    std::vector<double> crossings;
    bool armed = false;
    for (size_t i = s.size() / 2 + 1; i < s.size(); ++i)
    {
        if (s[i] < -0.05f)
            armed = true;
        if (armed && s[i - 1] < 0.0f && s[i] >= 0.0f)
        {
            crossings.push_back ((double) (i - 1) + s[i - 1] / (s[i - 1] - s[i]));
            armed = false;
        }
    }
    if (crossings.size() < 3)
        return 0.0;
    return (double) (crossings.size() - 1) / (crossings.back() - crossings.front()) * sampleRate;
}

double centsBetween (double frequency, double expected) { return std::abs (1200.0 * std::log2 (frequency / expected)); }

/** One second of tone. */
constexpr int secondOfBlocks = (int) sampleRate / blockSize;
const double fifthUp = toneFrequency * std::pow (2.0, 7.0 / 12.0);
const double octaveUp = toneFrequency * 2.0;

class WindowsVst3Host : public testing::Test
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, builtPlugin().getFullPathName());
        if (found.size() != 1)
        {
            ADD_FAILURE() << "the scan of " << builtPlugin().getFullPathName() << " found " << found.size() << " plug-ins";
            return {};
        }
        EXPECT_EQ (found[0]->name, "Qel Tessivox");
        juce::String error;
        auto plugin = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
        EXPECT_NE (plugin, nullptr) << error.toStdString();
        return plugin;
    }

    juce::VST3PluginFormat format;
};

TEST_F (WindowsVst3Host, AToneComesBackAFifthUpAndControlChange11MovesIt)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (sampleRate, blockSize);
    for (const auto& s : fifthAbove)
        ASSERT_TRUE (apply (*plugin, s)) << s.name;

    long sample = 0;
    const auto fifth = play (*plugin, secondOfBlocks, sample);
    EXPECT_LT (centsBetween (settledFrequency (fifth), fifthUp), 5.0) << settledFrequency (fifth) << " Hz";

    // Control change 11 sets voice A's interval: 64 + 12 is an octave up.
    const auto octave = play (*plugin, secondOfBlocks, sample, 11, 76);
    EXPECT_LT (centsBetween (settledFrequency (octave), octaveUp), 5.0) << settledFrequency (octave) << " Hz";
    plugin->releaseResources();
}

TEST_F (WindowsVst3Host, StateSavedByTheHostComesBackInANewInstance)
{
    juce::MemoryBlock state;
    {
        auto original = load();
        ASSERT_NE (original, nullptr);
        original->prepareToPlay (sampleRate, blockSize);
        for (const auto& s : fifthAbove)
            ASSERT_TRUE (apply (*original, s)) << s.name;
        long sample = 0;
        play (*original, 10, sample, 11, 76);
        original->releaseResources();
        original->getStateInformation (state);
    }
    ASSERT_GT (state.getSize(), 0u);

    auto restored = load();
    ASSERT_NE (restored, nullptr);
    restored->setStateInformation (state.getData(), (int) state.getSize());
    restored->prepareToPlay (sampleRate, blockSize);

    // The octave the control change set, without sending it again.
    long sample = 0;
    const auto output = play (*restored, secondOfBlocks, sample);
    EXPECT_LT (centsBetween (settledFrequency (output), octaveUp), 5.0) << settledFrequency (output) << " Hz";
    for (const auto& s : fifthAbove)
        if (juce::String (s.name) != "Voice A Interval")
            EXPECT_NEAR (valueOf (*restored, s), s.value, 1e-3f) << s.name;
    restored->releaseResources();
}

TEST_F (WindowsVst3Host, ReportsHalfTheVoiceWindowAsLatencyAt48kHz)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (sampleRate, blockSize);
    long sample = 0;
    play (*plugin, 1, sample);
    // The plug-in reports a new latency through the host's message loop.
    EXPECT_TRUE (pumpUntil ([&] { return plugin->getLatencySamples() == 960; })) << plugin->getLatencySamples();
    plugin->releaseResources();
}

/** How many different colours the window shows on screen, read back as the system composes it. */
size_t coloursShownBy (HWND window, int width, int height)
{
    HDC screen = GetDC (window);
    HDC memory = CreateCompatibleDC (screen);
    HBITMAP bitmap = CreateCompatibleBitmap (screen, width, height);
    auto* previous = SelectObject (memory, bitmap);
    BitBlt (memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject (memory, previous);

    BITMAPINFO info {};
    info.bmiHeader.biSize = sizeof (info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> pixels ((size_t) (width * height));
    GetDIBits (memory, bitmap, 0, (UINT) height, pixels.data(), &info, DIB_RGB_COLORS);

    DeleteObject (bitmap);
    DeleteDC (memory);
    ReleaseDC (window, screen);

    std::set<uint32_t> colours;
    for (auto p : pixels)
        colours.insert (p & 0xffffff);
    return colours.size();
}

/** The plug-in's own window inside the host's: the first child window of the host's window. */
HWND pluginWindowIn (juce::Component& hostWindow)
{
    auto* peer = hostWindow.getPeer();
    return peer == nullptr ? nullptr : FindWindowExW ((HWND) peer->getNativeHandle(), nullptr, nullptr, nullptr);
}

TEST_F (WindowsVst3Host, EditorOpensAt720By584)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    pumpMessages (200);

    EXPECT_EQ (editor->getWidth(), 720);
    EXPECT_EQ (editor->getHeight(), 584);

    // The window the plug-in opened is on screen at that size.
    HWND window = nullptr;
    ASSERT_TRUE (pumpUntil ([&] { return (window = pluginWindowIn (*editor)) != nullptr; }));
    EXPECT_TRUE (IsWindowVisible (window));
    RECT area {};
    ASSERT_TRUE (GetClientRect (window, &area));
    EXPECT_EQ (area.right - area.left, 720);
    EXPECT_EQ (area.bottom - area.top, 584);

    // And the editor has drawn itself there: the voice cards, their text and the level bars take
    // many colours, an empty or unpainted window one or two.
    EXPECT_TRUE (pumpUntil ([&] { return coloursShownBy (window, 720, 584) > 64; })) << coloursShownBy (window, 720, 584);

    editor.reset();
    pumpMessages (100);
}

} // namespace
} // namespace qel::test

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
