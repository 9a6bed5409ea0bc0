#pragma once

namespace qel::platform
{

/** Makes the requests to quit that reach the program from outside its window only note that it
    was asked to quit, so the message thread can quit in order and save what a closed window saves:
    SIGTERM, SIGHUP and SIGINT on Linux, Ctrl+C and Ctrl+Break from a console on Windows (where a
    close request, a log-off or a shut-down reach the window through the framework). A second
    such request, of any of these kinds, ends the program the default way. Returns false when a
    handler could not be installed. */
bool installQuitSignalHandlers();

/** True once one of those requests has arrived. */
bool quitSignalReceived();

} // namespace qel::platform
