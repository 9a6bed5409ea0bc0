#include "platform/LinkTarget.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace qel::platform
{

namespace
{
/** As many links as the system itself follows for one name before it gives up. */
constexpr int maxLinksFollowed = 40;

/** The folder's path with every link and ".." resolved; empty when it does not exist. */
std::string physicalFolder (const std::string& folder)
{
    char resolved[PATH_MAX];
    if (::realpath (folder.empty() ? "/" : folder.c_str(), resolved) == nullptr)
        return {};

    return resolved;
}

bool readLink (const std::string& link, std::string& target)
{
    char buffer[PATH_MAX];
    const auto length = ::readlink (link.c_str(), buffer, sizeof (buffer));
    if (length <= 0 || (size_t) length >= sizeof (buffer))
        return false;

    target.assign (buffer, (size_t) length);
    return true;
}
} // namespace

juce::File followLinks (const juce::File& file)
{
    auto path = file.getFullPathName().toStdString();

    for (int followed = 0; followed <= maxLinksFollowed; ++followed)
    {
        // Resolving the folder first makes a later relative target count from where the link
        // really lies, even when ".." in it would climb out of a linked folder.
        const auto slash = path.find_last_of ('/');
        if (slash == std::string::npos)
            return {};

        auto folder = physicalFolder (path.substr (0, slash));
        if (folder.empty())
            return {};

        if (folder.back() != '/')
            folder += '/';

        path = folder + path.substr (slash + 1);

        struct stat info;
        if (::lstat (path.c_str(), &info) != 0)
            return errno == ENOENT ? juce::File (path) : juce::File();

        if (! S_ISLNK (info.st_mode))
            return juce::File (path);

        // A link someone else made is not followed: run by root with a player's HOME, the
        // program would otherwise write or move any file the player's links name.
        if (info.st_uid != ::geteuid() && info.st_uid != 0)
            return {};

        std::string target;
        if (! readLink (path, target))
            return {};

        path = target.front() == '/' ? target : folder + target;
    }

    return {};
}

} // namespace qel::platform
