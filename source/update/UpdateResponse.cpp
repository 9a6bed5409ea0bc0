/*
 * Turns the update service's answer into the download address to offer, by scanning the text
 * rather than parsing it as JSON. extractJsonValue pulls out one key's value, parseVersion and
 * isNewerVersion compare major.minor.patch field by field, and updateDownloadUrl chains them: an
 * older or unreadable version gives empty, a safe https "download_url" is returned unchanged, and
 * otherwise a release address is built from a plain version. The functions keep no state between
 * calls.
 */
#include "update/UpdateResponse.h"

#include "platform/SafeWebUrl.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <tuple>

namespace qel
{

namespace
{
bool isWhitespace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

size_t skipWhitespace (std::string_view text, size_t i)
{
    while (i < text.size() && isWhitespace (text[i]))
        ++i;

    return i;
}

std::string valueAt (std::string_view json, size_t i)
{
    if (i >= json.size())
        return {};

    if (json[i] == '"')
    {
        const auto close = json.find ('"', i + 1);
        // A quote that never closes yields an empty value rather than the rest of the text.
        return close == std::string_view::npos ? std::string() : std::string (json.substr (i + 1, close - i - 1));
    }

    // An unquoted value ends at the next comma, brace or newline; when none follows, the npos
    // count makes substr run to the end, so `"a": 12 }` gives "12".
    return trimWhitespace (json.substr (i, json.find_first_of (",}\n", i) - i));
}

// Like atoi, but a number too large for an int stops at the int's limit instead of wrapping.
int readLenientInt (std::string_view text)
{
    auto i = skipWhitespace (text, 0);
    const bool negative = i < text.size() && text[i] == '-';

    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        ++i;

    // The cap is one past INT_MAX so that "-2147483648" comes out as INT_MIN exactly, while
    // positive numbers stop at INT_MAX.
    constexpr int64_t cap = (int64_t) INT_MAX + 1;
    int64_t value = 0;

    for (; i < text.size() && isDigit (text[i]); ++i)
        value = std::min (cap, value * 10 + (text[i] - '0'));

    return negative ? (int) -value : (int) std::min (value, (int64_t) INT_MAX);
}

bool startsWith (std::string_view text, std::string_view prefix)
{
    return text.substr (0, prefix.size()) == prefix;
}
} // namespace

std::string trimWhitespace (std::string_view text)
{
    const auto start = skipWhitespace (text, 0);
    auto end = text.size();

    while (end > start && isWhitespace (text[end - 1]))
        --end;

    return std::string (text.substr (start, end - start));
}

std::string extractJsonValue (std::string_view json, std::string_view key)
{
    const auto needle = "\"" + std::string (key) + "\"";

    for (size_t from = 0;;)
    {
        const auto at = json.find (needle, from);

        if (at == std::string_view::npos)
            return {};

        const auto i = skipWhitespace (json, at + needle.size());

        if (i < json.size() && json[i] == ':')
            return valueAt (json, skipWhitespace (json, i + 1));

        // A match with no colon after it, such as the key's text used as a value, is skipped, and
        // the scan resumes one character past it.
        from = at + 1;
    }
}

bool parseVersion (std::string_view text, int& major, int& minor, int& patch)
{
    const auto t = trimWhitespace (text);
    const std::string_view v (t);
    const auto dot1 = v.find ('.');
    const auto dot2 = dot1 == std::string_view::npos ? dot1 : v.find ('.', dot1 + 1);

    if (dot2 == std::string_view::npos)
        return false;

    const auto dot3 = v.find ('.', dot2 + 1);
    major = readLenientInt (v.substr (0, dot1));
    minor = readLenientInt (v.substr (dot1 + 1, dot2 - dot1 - 1));
    patch = readLenientInt (v.substr (dot2 + 1, dot3 == std::string_view::npos ? dot3 : dot3 - dot2 - 1));
    return true;
}

bool isNewerVersion (std::string_view remoteVersion, std::string_view currentVersion)
{
    int current[3] {}, remote[3] {};

    if (! parseVersion (currentVersion, current[0], current[1], current[2])
        || ! parseVersion (remoteVersion, remote[0], remote[1], remote[2]))
        return false;

    // Tuples compare field by field, so 1.10.0 is newer than 1.9.9.
    return std::tie (remote[0], remote[1], remote[2]) > std::tie (current[0], current[1], current[2]);
}

bool isSafeDownloadUrl (std::string_view url)
{
    return startsWith (url, "https://") && isSafeWebUrl (url);
}

bool isPlainVersion (std::string_view version)
{
    bool partHasDigit = false;

    for (const auto c : version)
    {
        // An empty part fails, so "", ".1", "1..2" and "1." are all rejected.
        if (c == '.' && partHasDigit)
            partHasDigit = false;
        else if (isDigit (c))
            partHasDigit = true;
        else
            return false;
    }

    return partHasDigit;
}

std::string updateDownloadUrl (std::string_view answer, std::string_view currentVersion, std::string_view downloadBase)
{
    const auto version = extractJsonValue (answer, "version");

    if (! isNewerVersion (version, currentVersion))
        return {};

    auto url = extractJsonValue (answer, "download_url");

    if (isSafeDownloadUrl (url))
        return url;

    // The release address carries the version text, so only a plain one may go into it.
    if (! isPlainVersion (version))
        return {};

    // For version "2.1.0" this gives downloadBase + "/releases/v2.1.0/QelTessivox-v2.1.0.pkg".
    return std::string (downloadBase) + "/releases/v" + version + "/QelTessivox-v" + version + ".pkg";
}

} // namespace qel
