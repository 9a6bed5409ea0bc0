#include "support/PrivateMachineFolders.h"

#include "support/PrivateNamespaces.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace qel::test
{

namespace
{
// Set once main has asked for the folders.
std::optional<std::string> refusal;

const std::string& refusalOnceAsked()
{
    // A test program that uses the folders without asking for them in main has a fault of its own,
    // not a kernel that refuses: it must not skip its tests.
    if (! refusal.has_value())
    {
        std::fputs ("this test program does not make the machine folders private in its main\n", stderr);
        std::abort();
    }
    return *refusal;
}
} // namespace

void makeMachineFoldersPrivate()
{
    PrivateNamespaces folders;
    folders.emptyFolder ("/var/tmp").emptyFolder ("/dev/shm");
    const char* refused = folders.apply();
    refusal = refused == nullptr ? std::string() : PrivateNamespaces::describeRefusal (refused, errno);
}

bool machineFoldersArePrivate()
{
    return refusalOnceAsked().empty();
}

const std::string& whyMachineFoldersAreShared()
{
    return refusalOnceAsked();
}

} // namespace qel::test
