#include "editor/EditorFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace qel::test
{
namespace
{
constexpr const char* childRoleVariable = "QEL_ON_SCREEN_CHILD";

/** A process the test started; stopped by its PID when this goes away. */
struct Spawned
{
    pid_t pid = -1;

    Spawned (std::vector<std::string> args, const std::vector<std::string>& extraEnvironment)
    {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back (a.data());
        argv.push_back (nullptr);

        std::vector<std::string> env (extraEnvironment);
        for (auto** e = environ; *e != nullptr; ++e)
            env.emplace_back (*e);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        if (posix_spawnp (&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
    }

    ~Spawned()
    {
        if (pid > 0 && waitpid (pid, nullptr, WNOHANG) == 0)
        {
            kill (pid, SIGTERM);
            waitpid (pid, nullptr, 0);
        }
    }

    int waitForExit()
    {
        int status = 0;
        if (pid <= 0 || waitpid (pid, &status, 0) != pid)
            return -1;
        pid = -1;
        return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    }
};

/** Reads the display number that Xvfb writes once it accepts connections. */
std::string readDisplayNumber (int fd)
{
    std::string number;
    for (int waited = 0; waited < 200;)
    {
        pollfd p { fd, POLLIN, 0 };
        if (poll (&p, 1, 100) <= 0)
        {
            ++waited;
            continue;
        }
        char c = 0;
        if (read (fd, &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    return number;
}

bool windowManagerRuns (const std::string& display)
{
    const auto command = "xprop -display " + display + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null";
    std::string out;
    if (auto* p = popen (command.c_str(), "r"))
    {
        char buffer[256];
        while (fgets (buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        pclose (p);
    }
    return out.find ("window id") != std::string::npos;
}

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

    if (access ("/usr/bin/Xvfb", X_OK) != 0 || access ("/usr/bin/openbox", X_OK) != 0)
        GTEST_SKIP() << "needs Xvfb and openbox";

    // A display number of our own, well away from :0, which the framework falls back to when
    // DISPLAY is unset (other tests of this run may be talking to a server there).
    std::unique_ptr<Spawned> server;
    std::string display;
    for (int attempt = 0; attempt < 20 && display.empty(); ++attempt)
    {
        const auto number = std::to_string (200 + (getpid() * 7 + attempt) % 800);
        int fds[2];
        ASSERT_EQ (pipe (fds), 0);
        server = std::make_unique<Spawned> (std::vector<std::string> { "Xvfb", ":" + number, "-displayfd", std::to_string (fds[1]),
                                                                       "-screen", "0", "1024x768x24", "-nolisten", "tcp" },
                                            std::vector<std::string> {});
        close (fds[1]);
        if (readDisplayNumber (fds[0]) == number)
            display = ":" + number;
        close (fds[0]);
    }
    ASSERT_FALSE (display.empty()) << "no Xvfb display could be started";

    Spawned windowManager ({ "openbox", "--sm-disable" }, { "DISPLAY=" + display });
    ASSERT_GT (windowManager.pid, 0);
    for (int i = 0; i < 750 && ! windowManagerRuns (display); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
    ASSERT_TRUE (windowManagerRuns (display));

    char self[4096] {};
    ASSERT_GT (readlink ("/proc/self/exe", self, sizeof self - 1), 0);
    // The X libraries that the framework loads at run time and unloads at exit keep a few
    // allocations of their own; the leak check of the window-less tests covers our code.
    const auto* asanOptions = std::getenv ("ASAN_OPTIONS");
    Spawned child ({ self, "--gtest_filter=VoiceCardOnScreen.PressingTheKnobEndsItsGlide" },
                   { "DISPLAY=" + display, std::string (childRoleVariable) + "=1",
                     "ASAN_OPTIONS=" + std::string (asanOptions != nullptr ? asanOptions : "") + ":detect_leaks=0" });
    ASSERT_GT (child.pid, 0);
    EXPECT_EQ (child.waitForExit(), 0) << "the on-screen part failed; its output is above";
}

} // namespace qel::test
