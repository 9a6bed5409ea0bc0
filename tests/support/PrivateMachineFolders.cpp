#include "support/PrivateMachineFolders.h"

#include "support/PrivateNamespaces.h"

#include <cerrno>

namespace qel::test
{

namespace
{
std::string makeMachineFoldersPrivate()
{
    PrivateNamespaces folders;
    folders.emptyFolder ("/var/tmp").emptyFolder ("/dev/shm");
    const char* refused = folders.apply();
    return refused == nullptr ? std::string() : PrivateNamespaces::describeRefusal (refused, errno);
}

// Static initialisation runs before main, while the process still has a single thread, which
// entering the namespaces requires.
const std::string refusal = makeMachineFoldersPrivate();
} // namespace

bool machineFoldersArePrivate()
{
    return refusal.empty();
}

const std::string& whyMachineFoldersAreShared()
{
    return refusal;
}

} // namespace qel::test
