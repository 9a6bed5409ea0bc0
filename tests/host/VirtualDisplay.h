#pragma once

#include "support/DesktopSession.h"

namespace qel::test
{

/** The display the host tests run on: a desktop of their own (Xvfb with openbox, their output
    discarded) for as long as the object lives. */
class VirtualDisplay
{
public:
    /** True once the server runs and the window manager has taken the screen. */
    bool isRunning() const { return desktop.isReady(); }

    /** The display name, such as ":207", for DISPLAY. */
    const std::string& getName() const { return desktop.displayName(); }

private:
    DesktopSession desktop { std::string() };
};

} // namespace qel::test
