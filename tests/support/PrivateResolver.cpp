#include "support/PrivateResolver.h"

#include "support/PrivateNamespaces.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace qel::test
{

namespace
{
// Set once main has looked for a named resolver.
std::optional<std::string> refusal;
} // namespace

void usePrivateResolverWhenNamed()
{
    const char* resolvConf = std::getenv (privateResolverVariable);
    if (resolvConf == nullptr)
    {
        refusal = std::string ("no resolver configuration is named in ") + privateResolverVariable;
        return;
    }
    PrivateNamespaces namespaces;
    namespaces.bindFile (resolvConf, "/etc/resolv.conf").ownNetwork();
    if (const char* hosts = std::getenv (privateHostsVariable))
        namespaces.bindFile (hosts, "/etc/hosts");
    const char* refused = namespaces.apply();
    refusal = refused == nullptr ? std::string() : PrivateNamespaces::describeRefusal (refused, errno);
}

const std::string& whyResolverIsShared()
{
    // A test program that asks without having looked in main has a fault of its own, not a kernel
    // that refuses: it must not skip its tests.
    if (! refusal.has_value())
    {
        std::fputs ("this test program does not look for a named resolver in its main\n", stderr);
        std::abort();
    }
    return *refusal;
}

} // namespace qel::test
