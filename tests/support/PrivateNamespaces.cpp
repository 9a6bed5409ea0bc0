#include "support/PrivateNamespaces.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qel::test
{

namespace
{
bool writeFile (const char* path, const std::string& text) noexcept
{
    const int fd = open (path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write (fd, text.data(), text.size()) == (ssize_t) text.size();
    const int error = errno;
    close (fd);
    errno = error;
    return written;
}

bool bringUpLoopback() noexcept
{
    const int fd = socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request {};
    std::memcpy (request.ifr_name, "lo", 3);
    request.ifr_flags = IFF_UP | IFF_LOOPBACK | IFF_RUNNING;
    const bool up = ioctl (fd, SIOCSIFFLAGS, &request) == 0;
    const int error = errno;
    close (fd);
    errno = error;
    return up;
}

std::string identityMap (unsigned id)
{
    return std::to_string (id) + " " + std::to_string (id) + " 1";
}
} // namespace

PrivateNamespaces::PrivateNamespaces()
    : userMap (identityMap (getuid()))
    , groupMap (identityMap (getgid()))
{
}

PrivateNamespaces& PrivateNamespaces::emptyFolder (const std::string& path)
{
    mounts.push_back ({ "tmpfs", path, "tmpfs", "mode=1777", MS_NOSUID | MS_NODEV });
    return *this;
}

PrivateNamespaces& PrivateNamespaces::bindFile (const std::string& source, const std::string& target)
{
    mounts.push_back ({ source, target, {}, {}, MS_BIND });
    return *this;
}

PrivateNamespaces& PrivateNamespaces::ownNetwork()
{
    network = true;
    return *this;
}

bool PrivateNamespaces::enterUserNamespace (int flags) const noexcept
{
    // The maps hold ids read before: inside, until they are written, this process is nobody.
    // The group map can only be written once setgroups is denied.
    return unshare (CLONE_NEWUSER | flags) == 0 && writeFile ("/proc/self/uid_map", userMap)
           && writeFile ("/proc/self/setgroups", "deny") && writeFile ("/proc/self/gid_map", groupMap);
}

const char* PrivateNamespaces::apply() const noexcept
{
    const int flags = CLONE_NEWNS | (network ? CLONE_NEWNET : 0);
    if (unshare (flags) != 0 && ! enterUserNamespace (flags))
        return network ? "a user, mount and network namespace of its own" : "a user and mount namespace of its own";

    // Ports below 1024 are opened to every user of this network: after exec, a user who is not
    // root no longer holds the capabilities it had in its own user namespace.
    if (network && ! bringUpLoopback())
        return "a loopback interface in its network namespace";
    if (network && ! writeFile ("/proc/sys/net/ipv4/ip_unprivileged_port_start", "0"))
        return "every port to every user of its network namespace";

    // Nothing mounted here propagates back to the machine's namespace.
    if (mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "private mount propagation";

    for (const auto& m : mounts)
        if (mount (m.source.c_str(), m.target.c_str(), m.type.empty() ? nullptr : m.type.c_str(), m.flags,
                   m.options.empty() ? nullptr : m.options.c_str())
            != 0)
            return m.type.empty() ? "a file bound in place of another" : "an empty folder in place of another";
    return nullptr;
}

std::string PrivateNamespaces::describeRefusal (const char* refused, int error)
{
    // Where a developer can look to allow it.
    const char* hint = error == ENOSPC  ? " (sysctl user.max_user_namespaces is 0 or reached)"
                       : error == EPERM ? " (sysctl kernel.unprivileged_userns_clone, or a container's seccomp rules)"
                                        : "";
    return std::string ("the kernel refuses this user ") + refused + ": " + std::strerror (error) + hint;
}

bool PrivateNamespaces::mustBeAllowed()
{
    const char* ci = std::getenv ("CI");
    return geteuid() == 0 || (ci != nullptr && std::strcmp (ci, "true") == 0);
}

} // namespace qel::test
