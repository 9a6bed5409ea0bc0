#pragma once

#include <string_view>

namespace qel
{

/** True for an http:// or https:// address with a host, made only of characters that are safe in
    a URL: RFC 3986's, less the apostrophe and the dollar sign. No shell or launcher reads more
    into such an address than the address itself. */
bool isSafeWebUrl (std::string_view url);

} // namespace qel
