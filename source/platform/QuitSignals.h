#pragma once

namespace qel::platform
{

/** Makes SIGTERM, SIGHUP and SIGINT only note that the program was asked to quit, so the message
    thread can quit in order and save what a closed window saves. A second such signal, of any of
    the three kinds, ends the program the default way. Returns false when a handler could not be
    installed. */
bool installQuitSignalHandlers();

/** True once one of those signals has arrived. */
bool quitSignalReceived();

} // namespace qel::platform
