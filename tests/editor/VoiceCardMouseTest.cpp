#include "editor/EditorFixture.h"
#include "support/DesktopSession.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace qel::test
{
namespace
{
constexpr const char* childRoleVariable = "QEL_ON_SCREEN_CHILD";

/** Presses or releases the left button at a point of the editor's own window. */
void mouse (juce::Component& editor, juce::Point<int> where, bool down)
{
    editor.getPeer()->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, where.toFloat(),
                                        down ? juce::ModifierKeys::leftButtonModifier : juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                        juce::Time::currentTimeMillis());
}

void tick (QelHarmonizerPluginAudioProcessorEditor& e)
{
    int live = 0;
    bool repaintAll = false;
    e.updateVoiceDisplay (e.voiceCards[0], 0, "INTERVAL_A", "MUTE_A", "CENTS_A", live, repaintAll);
}

/** The part that needs a real window: runs in a child process whose DISPLAY is the test's own. */
void pressingTheKnobEndsItsGlide()
{
    EditorFixture f;
    auto& e = *f.editor;
    auto& card = e.voiceCards[0];
    e.addToDesktop (0);
    e.setVisible (true);
    ASSERT_NE (e.getPeer(), nullptr);
    const auto knobCentre = card.intervalKnob.getBounds().getCentre();

    setParameter (*f.processor, "INTERVAL_A", 24.0f);
    tick (e);
    tick (e);
    ASSERT_TRUE (card.animating);
    ASSERT_TRUE (card.intervalKnob.getProperties().contains (ui::displayPosProperty));

    // The press ends the glide on the next tick: the knob jumps to its value.
    mouse (e, knobCentre, true);
    ASSERT_TRUE (card.intervalKnob.isMouseButtonDown());
    tick (e);
    EXPECT_FALSE (card.animating);
    EXPECT_EQ (card.displayPos, 1.0f);
    EXPECT_FALSE (card.intervalKnob.getProperties().contains (ui::displayPosProperty));

    // A change made while the knob is held flashes the card, but the knob follows at once.
    setParameter (*f.processor, "INTERVAL_A", -12.0f);
    tick (e);
    EXPECT_EQ (card.flashTicks, 5);
    EXPECT_FALSE (card.animating);
    EXPECT_EQ (card.displayPos, 0.25f);
    EXPECT_FALSE (card.intervalKnob.getProperties().contains (ui::displayPosProperty));

    // Released, a change glides again.
    mouse (e, knobCentre, false);
    setParameter (*f.processor, "INTERVAL_A", 0.0f);
    tick (e);
    EXPECT_TRUE (card.animating);
    EXPECT_TRUE (card.intervalKnob.getProperties().contains (ui::displayPosProperty));

    e.removeFromDesktop();
}
} // namespace

TEST (VoiceCardOnScreen, PressingTheKnobEndsItsGlide)
{
    if (std::getenv (childRoleVariable) != nullptr)
    {
        pressingTheKnobEndsItsGlide();
        return;
    }

    DesktopSession desktop (testHome().getFullPathName().toStdString());
    ASSERT_TRUE (desktop.isReady());

    // The X libraries that the framework loads at run time and unloads at exit keep a few
    // allocations of their own; the leak check of the window-less tests covers our code.
    const auto* asanOptions = std::getenv ("ASAN_OPTIONS");
    const auto log = testHome().getNonexistentChildFile ("voice-card-on-screen", ".log", false);
    const auto child = OwnedProcess::start (
        { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString(),
          "--gtest_filter=VoiceCardOnScreen.PressingTheKnobEndsItsGlide" },
        { { "DISPLAY", desktop.displayName() },
          { childRoleVariable, "1" },
          { "ASAN_OPTIONS", std::string (asanOptions != nullptr ? asanOptions : "") + ":detect_leaks=0" } },
        log.getFullPathName().toStdString());
    ASSERT_NE (child, nullptr);
    // The timeout only guards against a hung child: it normally ends in seconds.
    EXPECT_EQ (child->waitForExit (300000).value_or (-1), 0) << "the on-screen part failed:\n"
                                                             << log.loadFileAsString();
}

} // namespace qel::test
