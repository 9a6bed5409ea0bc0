#pragma once

#include "RgbPixels.h"

#include <string>

/** Reads an X display the way a user sees it, whichever copy of JUCE drew on it. */
namespace qel::test::x11
{

/** The pixels of a mapped window, including the windows embedded in it (such as a hosted
    plug-in's editor); empty when the window cannot be read. */
RgbPixels captureWindow (const std::string& displayName, unsigned long window);

/** Moves the pointer to the screen's top-left corner, so that no hover highlight shows. */
void parkPointer (const std::string& displayName);

} // namespace qel::test::x11
