#include "HostedPlugin.h"
#include "X11Screen.h"
#include "support/OwnedProcess.h"
#include "support/PrivateNamespaces.h"
#include "support/PrivateResolver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <iostream>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace qel::test
{
namespace
{
const char* const launchedVariable = "QEL_UNLOAD_LAUNCHED";
const char* const refusedMarker = "namespaces refused: ";
const char* const ranOnMarker = "ran on after the unload";

/** The update service on this machine, silent: a name server on 127.0.0.2 that reads queries and
    a web server on 127.0.0.1:443 that accepts connections, and neither ever answers. */
class SilentService
{
public:
    SilentService()
    {
        listening = listen (names, "127.0.0.2", 53) && listen (web, "127.0.0.1", 443) && ::listen (web, 4) == 0;
    }

    ~SilentService()
    {
        for (const int socket : { names, web, client })
            if (socket >= 0)
                ::close (socket);
    }

    bool isListening() const { return listening; }

    /** True once a name lookup or a connection has reached the service; the connection is held
        open and never answered. */
    bool waitForRequest (int timeoutMs)
    {
        pollfd incoming[] = { { names, POLLIN, 0 }, { web, POLLIN, 0 } };
        if (::poll (incoming, 2, timeoutMs) < 1)
            return false;
        if (incoming[1].revents & POLLIN)
            client = ::accept (web, nullptr, nullptr);
        return true;
    }

private:
    static bool listen (int socket, const char* host, int port)
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons ((uint16_t) port);
        return ::inet_pton (AF_INET, host, &address.sin_addr) == 1
               && ::bind (socket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0;
    }

    const int names = ::socket (AF_INET, SOCK_DGRAM, 0);
    const int web = ::socket (AF_INET, SOCK_STREAM, 0);
    int client = -1;
    bool listening = false;
};

/** The test below, in the copy of this program it starts, where the update service is silent. */
void unloadWhileAnUpdateCheckAndALauncherRun()
{
    if (! whyResolverIsShared().empty())
    {
        std::cout << refusedMarker << whyResolverIsShared() << std::endl;
        return;
    }

    // Described first: the reference's own editor checks for updates too, and must not reach the service.
    const auto reference = describeFirstRunEditor (vst3Format);
    ASSERT_FALSE (reference.guidesButton.isEmpty()) << "the reference shows no first-run setup panel";
    const auto guidesButton = RgbPixels::of (reference.snapshot).cropped (reference.guidesButton);

    SilentService service;
    ASSERT_TRUE (service.isListening());
    for (const char* proxy : { "http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY" })
        ::unsetenv (proxy);

    {
        PluginHost host;
        juce::String error;
        auto plugin = host.load (vst3Format, error);
        ASSERT_NE (plugin, nullptr) << error;

        // The editor starts the update check, which waits for an answer.
        const std::string display = std::getenv ("DISPLAY");
        x11::parkPointer (display);
        auto editor = openEditorWindow (*plugin);
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (service.waitForRequest (20000)) << "the update check never reached the service";

        // A click on the first-run panel's "Setup guides" starts the launcher, which outlives the module.
        // The click is placed in the window as the display server has it now: the host's idea of
        // where the window manager put it can lag behind on a busy machine.
        const auto window = (unsigned long) (juce::pointer_sized_uint) editor->getWindowHandle();
        std::optional<juce::Point<int>> guidesAt;
        ASSERT_TRUE (pumpUntil ([&]
                                {
                                    guidesAt = x11::captureWindow (display, window).find (guidesButton);
                                    return guidesAt.has_value(); }))
            << "the hosted window shows no Setup guides button";
        const auto click = *guidesAt + (reference.guidesButton.getCentre() - reference.guidesButton.getPosition());
        ASSERT_EQ (OwnedProcess::run ({ "xdotool", "mousemove", "--sync", "--window", std::to_string (window), std::to_string (click.x),
                                        std::to_string (click.y), "click", "1" },
                                      {}),
                   0);
        const juce::File launched (juce::SystemStats::getEnvironmentVariable (launchedVariable, {}));
        ASSERT_TRUE (pumpUntil ([&]
                                { return launched.existsAsFile(); }))
            << "the launcher never started";
    }

    // JUCE's hosting keeps every module it opened until it shuts down, whose clean-up calls the
    // module's ModuleExit and closes the library.
    juce::DeletedAtShutdown::deleteAll();
    // A name lookup left running ends on the resolver's thread after 2 s, in the web library's code,
    // and the launcher ends after 3 s.
    std::this_thread::sleep_for (std::chrono::seconds (5));
    std::cout << ranOnMarker << std::endl;
}

TEST (PluginUnload, AHostUnloadsTheModuleWhileAnUpdateCheckAndALauncherRunAndRunsOn)
{
    if (std::getenv (privateResolverVariable) != nullptr)
        return unloadWhileAnUpdateCheckAndALauncherRun();

    const juce::File home (juce::SystemStats::getEnvironmentVariable ("HOME", {}));
    const auto stubs = home.getChildFile ("stubs");
    const auto launched = home.getChildFile ("launched");
    ASSERT_TRUE (stubs.createDirectory());
    const auto launcher = stubs.getChildFile ("xdg-open");
    ASSERT_TRUE (launcher.replaceWithText ("#!/bin/sh\necho \"$@\" > '" + launched.getFullPathName() + "'\nexec /bin/sleep 3\n", false, false, "\n"));
    ASSERT_TRUE (launcher.setExecutePermission (true));
    const auto path = stubs.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {});

    const auto resolvConf = home.getChildFile ("resolv.conf");
    ASSERT_TRUE (resolvConf.replaceWithText ("nameserver 127.0.0.2\noptions timeout:2 attempts:1\n", false, false, "\n"));

    // The service's name either leads to the silent web server or is looked up in vain.
    const std::pair<const char*, const char*> cases[] = {
        { "silent web server", "127.0.0.1 localhost api.qelaudio.com\n" },
        { "stuck name lookup", "127.0.0.1 localhost\n" },
    };

    for (const auto& [name, hostsText] : cases)
    {
        SCOPED_TRACE (name);
        launched.deleteFile();
        const auto hosts = home.getChildFile ("hosts");
        ASSERT_TRUE (hosts.replaceWithText (hostsText, false, false, "\n"));

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        std::string output;
        const auto status = OwnedProcess::run (
            { self, "--gtest_filter=PluginUnload.AHostUnloadsTheModuleWhileAnUpdateCheckAndALauncherRunAndRunsOn" },
            { { privateHostsVariable, hosts.getFullPathName().toStdString() },
              { privateResolverVariable, resolvConf.getFullPathName().toStdString() },
              { launchedVariable, launched.getFullPathName().toStdString() },
              { "PATH", path.toStdString() } },
            &output, 90000);

        const juce::String text (output);
        if (text.contains (refusedMarker))
        {
            const auto why = text.fromFirstOccurrenceOf (refusedMarker, false, false).upToFirstOccurrenceOf ("\n", false, false);
            if (PrivateNamespaces::mustBeAllowed())
                FAIL() << why;
            GTEST_SKIP() << "needs a network of its own, but " << why;
        }

        SCOPED_TRACE (text);
        ASSERT_TRUE (status.has_value()) << "the host never ended";
        EXPECT_EQ (*status, 0);
        EXPECT_TRUE (text.contains (ranOnMarker));
        EXPECT_TRUE (text.contains ("[  PASSED  ] 1 test."));
    }
}

} // namespace
} // namespace qel::test
