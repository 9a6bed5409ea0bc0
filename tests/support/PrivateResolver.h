#pragma once

#include <string>

namespace qel::test
{

/** The environment variable that names the resolver configuration a test program's copy uses. */
inline constexpr const char* privateResolverVariable = "QEL_PRIVATE_RESOLVER";

/** When privateResolverVariable names a file: puts it in place of /etc/resolv.conf, on a network
    of this process's own where it may serve port 53, so name lookups reach only the test's own
    name server. Called first thing in main, while the process has a single thread (see
    PrivateNamespaces). */
void usePrivateResolverWhenNamed();

/** Why no resolver of the test's own is in use (what the kernel refused, say); empty when one is.
    A program whose main did not call usePrivateResolverWhenNamed() ends here with a message. */
const std::string& whyResolverIsShared();

} // namespace qel::test
