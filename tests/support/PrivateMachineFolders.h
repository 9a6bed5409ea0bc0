#pragma once

#include <string>

namespace qel::test
{

/** True when this test process (and everything it starts) has /var/tmp and /dev/shm of its own,
    set up before main while the process had one thread (see PrivateNamespaces). Programs keep
    machine-wide state there: the standalone program its single-instance lock, JACK its server
    registry (at most eight servers per machine). With them private, tests that start programs
    can run in parallel beside each other and beside anyone else on the machine. */
bool machineFoldersArePrivate();

/** What the kernel refused when the folders are not private; empty when they are. */
const std::string& whyMachineFoldersAreShared();

} // namespace qel::test
