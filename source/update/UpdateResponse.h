#pragma once

#include <string>
#include <string_view>

namespace qel
{

/** Copy of text without leading and trailing white space (space, \t, \n, \v, \f, \r). */
std::string trimWhitespace (std::string_view text);

/** The value of "key" in a flat JSON object, found by a simple scan; empty when absent.
    A quoted value is returned as it stands (no escapes are read); an unquoted one is trimmed. */
std::string extractJsonValue (std::string_view json, std::string_view key);

/** Reads major.minor.patch leniently; numbers that overflow saturate. False with fewer than three parts. */
bool parseVersion (std::string_view text, int& major, int& minor, int& patch);

/** True when remoteVersion parses and is greater than currentVersion, field by field. */
bool isNewerVersion (std::string_view remoteVersion, std::string_view currentVersion);

/** True for an https:// address with a host, made only of characters that are safe in a URL. */
bool isSafeDownloadUrl (std::string_view url);

/** True for a version text made only of digits separated by single dots. */
bool isPlainVersion (std::string_view version);

/** The address to offer for the update service's answer, or empty when the answer announces
    nothing newer than currentVersion (or nothing that can safely be offered).
    A safe "download_url" is used as it is; otherwise the release address is built on downloadBase. */
std::string updateDownloadUrl (std::string_view answer, std::string_view currentVersion, std::string_view downloadBase);

} // namespace qel
