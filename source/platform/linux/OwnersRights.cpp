#include "platform/OwnersRights.h"

#include "platform/LinkTarget.h"
#include "platform/linux/TreeOwner.h"

#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qel::platform
{

namespace
{
/** An id no user or group has: setfsuid and setfsgid change nothing then, and return the id in use. */
constexpr uid_t noUser = (uid_t) -1;
constexpr gid_t noGroup = (gid_t) -1;

bool setFileUser (uid_t user)
{
    ::setfsuid (user);
    return static_cast<uid_t> (::setfsuid (noUser)) == user;
}

bool setFileGroup (gid_t group)
{
    ::setfsgid (group);
    return static_cast<gid_t> (::setfsgid (noGroup)) == group;
}

/** The C library's setgroups changes the groups of every thread of the process; the system call
    itself changes only the calling thread's (on 32-bit systems, the call for 32-bit ids). */
bool setThreadGroups (const std::vector<gid_t>& groups)
{
#ifdef SYS_setgroups32
    return ::syscall (SYS_setgroups32, groups.size(), groups.data()) == 0;
#else
    return ::syscall (SYS_setgroups, groups.size(), groups.data()) == 0;
#endif
}

std::vector<gid_t> threadGroups()
{
    std::vector<gid_t> groups ((size_t) std::max (0, ::getgroups (0, nullptr)));
    const auto count = ::getgroups ((int) groups.size(), groups.data());
    groups.resize ((size_t) std::max (0, count));
    return groups;
}
} // namespace

bool hasRootsFileRights()
{
    return ::geteuid() == 0 && ::setfsuid (noUser) == 0;
}

ScopedOwnersRights::ScopedOwnersRights (const juce::File& path)
{
    // Only root reaches into trees not its own; a thread already acting for a user stays so.
    if (! hasRootsFileRights())
        return;

    const auto owner = ownerOfTree (path);
    if (! owner.has_value())
        return;

    switched = true;
    previousGroup = static_cast<unsigned int> (::setfsgid (noGroup));
    previousGroups = threadGroups();
    // The user last: leaving root's file-system id takes from the thread root's rights over files.
    held = setThreadGroups ({ owner->group }) && setFileGroup (owner->group) && setFileUser (owner->user);
}

ScopedOwnersRights::~ScopedOwnersRights()
{
    if (! switched)
        return;

    // Root's file-system id first: it gives the thread back its rights over files.
    setFileUser (0);
    setFileGroup (previousGroup);
    setThreadGroups (previousGroups);
}

} // namespace qel::platform
