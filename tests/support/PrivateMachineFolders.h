#pragma once

#include <string>

namespace qel::test
{

/** Gives this test process (and everything it starts) /var/tmp and /dev/shm of its own. Programs
    keep machine-wide state there: the standalone program its single-instance lock, JACK its server
    registry (at most eight servers per machine). With them private, tests that start programs
    can run in parallel beside each other and beside anyone else on the machine.
    Called first thing in main, while the process has a single thread (see PrivateNamespaces). */
void makeMachineFoldersPrivate();

/** True when makeMachineFoldersPrivate() made them private. A program that did not call it ends
    here with a message: that is a fault of the test program, not a refusal to skip for. */
bool machineFoldersArePrivate();

/** Why the folders are not private (what the kernel refused); empty when they are. */
const std::string& whyMachineFoldersAreShared();

} // namespace qel::test
