#pragma once

#include <string>
#include <vector>

namespace qel::test
{

/** A view of the machine that only one process, and the programs it starts afterwards, share:
    a mount namespace of its own, where folders are replaced by empty ones and files by others,
    and if asked a network of its own. Root (or anyone allowed to) gets the namespaces directly;
    any other user gets them inside a user namespace of its own in which it keeps its user and
    group ids, so what it creates stays its own and its programs find each other's files under the
    same owner. */
class PrivateNamespaces
{
public:
    PrivateNamespaces();

    /** An empty folder that anyone may write to (a tmpfs) in place of path. */
    PrivateNamespaces& emptyFolder (const std::string& path);

    /** The file at source in place of the file at target. */
    PrivateNamespaces& bindFile (const std::string& source, const std::string& target);

    /** A network of its own with only the loopback interface, on which any port may be used. */
    PrivateNamespaces& ownNetwork();

    /** Moves the calling process into the namespaces. The process must have a single thread: call
        it first thing in main, and not between fork and exec (a sanitizer's runtime may add a
        thread to a forked child). Null on success; otherwise what the kernel refused, with errno
        saying why. */
    const char* apply() const noexcept;

    /** Says what apply() reported as refused, with errno's meaning and where to look. */
    static std::string describeRefusal (const char* refused, int error);

    /** True where a test must fail rather than skip when the kernel refuses it namespaces: as
        root, and in CI (CI=true), where a skip could hide a regression. */
    static bool mustBeAllowed();

private:
    struct Mount
    {
        std::string source, target, type, options;
        unsigned long flags;
    };

    bool enterUserNamespace (int flags) const noexcept;

    std::string userMap, groupMap;
    std::vector<Mount> mounts;
    bool network = false;
};

} // namespace qel::test
