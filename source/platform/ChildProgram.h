#pragma once

#include <string>
#include <vector>

namespace qel::platform
{

/** A program's path and its arguments, handed to it as they are: no shell ever reads them. */
using Command = std::vector<std::string>;

/** Starts the program with stdin, stdout and stderr on /dev/null and returns at once; a thread of
    its own waits for the program to end, so it never stays behind as a zombie. False when the
    program could not be started. */
bool startProgram (const Command& command);

/** Starts first and returns at once. On a thread of its own, waits for first to end (killing it
    after timeoutMs) and, unless it succeeded (exit status 0), starts fallback. Every program
    started is waited for. False when neither program could be started. */
bool startProgramWithFallback (const Command& first, int timeoutMs, const Command& fallback);

} // namespace qel::platform
