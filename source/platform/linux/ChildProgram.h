#pragma once

#include <string>
#include <vector>

namespace qel::platform
{

/** A program's path and its arguments, handed to it as they are: no shell ever parses them. */
using Command = std::vector<std::string>;

/** Starts the program and returns once its exec has succeeded or failed. It runs in a session of
    its own, as a child of the system's rather than of this process (a short-lived go-between
    starts it and is waited for here), so nothing of this process waits for it, signals it
    or has to outlive it. It starts with no signal blocked or ignored and with only stdin, stdout
    and stderr open, on /dev/null. False when the program cannot be started: no such file, not
    executable, or an exec that fails (a script whose interpreter is missing). */
bool startProgram (const Command& command);

/** Starts first as startProgram does, under a time limit of timeoutMs: unless it ends by itself
    with status 0, it is stopped at the limit and fallback runs. Exactly one of the two takes
    effect, however this process treats its children's signals: the decision is made by a shell
    beside them (timeout(1) waits for first and kills it, never this process). A limit of 0 or less
    gives first no time: fallback alone is started. False when neither program can be run; a
    fallback that fails only after the limit is not known by then. */
bool startProgramWithFallback (const Command& first, int timeoutMs, const Command& fallback);

} // namespace qel::platform
