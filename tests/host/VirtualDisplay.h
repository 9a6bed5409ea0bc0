#pragma once

#include <string>
#include <sys/types.h>

namespace qel::test
{

/** An Xvfb server on a display number of its own, with openbox managing its windows, for as long
    as the object lives. Both processes are started here and stopped by their PIDs. */
class VirtualDisplay
{
public:
    VirtualDisplay();
    ~VirtualDisplay();

    VirtualDisplay (const VirtualDisplay&) = delete;
    VirtualDisplay& operator= (const VirtualDisplay&) = delete;

    /** True once the server runs and the window manager has taken the screen. */
    bool isRunning() const { return running; }

    /** The display name, such as ":7", for DISPLAY. */
    const std::string& getName() const { return name; }

private:
    bool startServer();
    bool startWindowManager();
    bool waitForWindowManager() const;

    pid_t server = -1;
    pid_t windowManager = -1;
    std::string name;
    bool running = false;
};

} // namespace qel::test
