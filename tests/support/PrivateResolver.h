#pragma once

#include <string>

namespace qel::test
{

/** The environment variable that names the resolver configuration a test program's copy uses. */
inline constexpr const char* privateResolverVariable = "QEL_PRIVATE_RESOLVER";

/** The environment variable that may name a hosts file for that copy as well. */
inline constexpr const char* privateHostsVariable = "QEL_PRIVATE_HOSTS";

/** When privateResolverVariable names a file: puts it in place of /etc/resolv.conf (and the file
    privateHostsVariable names, if any, in place of /etc/hosts), on a network of this process's own
    where it may serve any port, so name lookups reach only the test's own name server. Called first thing in main, while the process has a single thread (see
    PrivateNamespaces). */
void usePrivateResolverWhenNamed();

/** Why no resolver of the test's own is in use (what the kernel refused, say); empty when one is.
    A program whose main did not call usePrivateResolverWhenNamed() ends here with a message. */
const std::string& whyResolverIsShared();

} // namespace qel::test
