/*
 * Accepts only an http or https address made of allowed characters whose authority holds a
 * non-empty host.
 */
#include "platform/SafeWebUrl.h"

#include <algorithm>

namespace qel
{

namespace
{
bool startsWith (std::string_view text, std::string_view prefix)
{
    return text.substr (0, prefix.size()) == prefix;
}

bool isSafeUrlChar (char c)
{
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    return alphanumeric || std::string_view ("-._~:/?#[]@!&()*+,;=%").find (c) != std::string_view::npos;
}
} // namespace

bool isSafeWebUrl (std::string_view url)
{
    // Any scheme other than these two leaves 0.
    const auto schemeLength = startsWith (url, "https://") ? 8 : startsWith (url, "http://") ? 7
                                                                                             : 0;

    if (schemeLength == 0 || ! std::all_of (url.begin(), url.end(), isSafeUrlChar))
        return false;

    const auto rest = url.substr (schemeLength);
    const auto authority = rest.substr (0, rest.find_first_of ("/?#"));
    // Without '@', rfind gives npos and npos + 1 wraps to 0, which keeps the whole authority.
    const auto hostAndPort = authority.substr (authority.rfind ('@') + 1);
    return hostAndPort.substr (0, hostAndPort.find (':')).size() > 0;
}

} // namespace qel
