// Treats arbitrary bytes as an answer of the update service. Checks that every extracted value
// comes from the answer, that version parsing agrees with the number of dots, and that the
// address the program would offer is always a clean https address.

#include "platform/SafeWebUrl.h"
#include "update/UpdateResponse.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace
{
void check (bool condition)
{
    if (! condition)
        std::abort();
}

bool hasNoUnsafeByte (std::string_view url)
{
    return std::none_of (url.begin(), url.end(), [] (char c)
                         { return (unsigned char) c <= 0x20 || (unsigned char) c >= 0x7f
                                  || std::string_view ("\"'`$\\<>{}|^").find (c) != std::string_view::npos; });
}

void checkVersion (std::string_view text)
{
    int major = 0, minor = 0, patch = 0;
    const auto trimmed = qel::trimWhitespace (text);
    const auto parses = qel::parseVersion (text, major, minor, patch);

    check (qel::trimWhitespace (trimmed) == trimmed);
    check (parses == (std::count (trimmed.begin(), trimmed.end(), '.') >= 2));
}

void checkUrl (std::string_view url)
{
    if (qel::isSafeDownloadUrl (url))
        check (url.substr (0, 8) == "https://" && url.size() > 8 && hasNoUnsafeByte (url));

    if (qel::isSafeWebUrl (url))
        check (hasNoUnsafeByte (url));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const std::string_view input (reinterpret_cast<const char*> (data), size);

    for (const auto* key : { "version", "download_url" })
    {
        const auto value = qel::extractJsonValue (input, key);
        check (input.find (value) != std::string_view::npos);
        checkVersion (value);
        checkUrl (value);
    }

    checkVersion (input);
    checkUrl (input);

    const auto offered = qel::updateDownloadUrl (input, "1.5.1", "https://downloads.qelaudio.com");
    check (offered.empty() || qel::isSafeDownloadUrl (offered));
    return 0;
}
