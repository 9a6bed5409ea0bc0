#include "support/PrivateMachineFolders.h"

#include <sched.h>
#include <sys/mount.h>

namespace qel::test
{

namespace
{
bool makeMachineFoldersPrivate()
{
    // A mount namespace of our own, with nothing propagating back to the machine's.
    return unshare (CLONE_NEWNS) == 0
           && mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
           && mount ("tmpfs", "/var/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0
           && mount ("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") == 0;
}

// Static initialisation runs before main, while the process still has a single thread, which
// leaving the mount namespace requires.
const bool foldersArePrivate = makeMachineFoldersPrivate();
} // namespace

bool machineFoldersArePrivate()
{
    return foldersArePrivate;
}

} // namespace qel::test
