#include "platform/LinkTarget.h"
#include "platform/linux/TreeOwner.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qel::platform
{

namespace
{
/** As many links as the system itself follows for one name before it gives up. */
constexpr int maxLinksFollowed = 40;

bool readLink (const std::string& link, std::string& target)
{
    char buffer[PATH_MAX];
    const auto length = ::readlink (link.c_str(), buffer, sizeof (buffer));
    if (length <= 0 || (size_t) length >= sizeof (buffer))
        return false;

    target.assign (buffer, (size_t) length);
    return true;
}

/** Puts the names path is made of in front of those still to be walked, which are kept last
    first; empty names (from "//" or a trailing "/") are dropped. */
void putInFront (const std::string& path, std::vector<std::string>& namesLastFirst)
{
    std::vector<std::string> names;
    for (size_t start = 0; start <= path.size();)
    {
        const auto end = std::min (path.find ('/', start), path.size());
        if (end > start)
            names.push_back (path.substr (start, end - start));
        start = end + 1;
    }

    namesLastFirst.insert (namesLastFirst.end(), names.rbegin(), names.rend());
}

/** Run by root with a player's HOME, the program would otherwise write or move any file that a
    link someone else made, anywhere on the way, names. */
bool mayFollow (const struct stat& link)
{
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

/** Walks file's path as followLinks does; endsWalk sees each name met before it is followed or
    passed, and an empty File is returned where it says so. */
juce::File walk (const juce::File& file, const std::function<bool (const struct stat&)>& endsWalk)
{
    const auto path = file.getFullPathName().toStdString();
    if (path.empty() || path.front() != '/')
        return {};

    // Walked one name at a time, as the system walks a path: ".." leaves the folder a link led
    // into, not the one its name stood in, and a relative target counts from the link's folder.
    std::vector<std::string> namesLastFirst;
    putInFront (path, namesLastFirst);
    std::string reached; // empty for the root folder
    int linksFollowed = 0;

    while (! namesLastFirst.empty())
    {
        const auto name = std::move (namesLastFirst.back());
        namesLastFirst.pop_back();

        if (name == ".")
            continue;

        if (name == "..")
        {
            reached.erase (std::min (reached.find_last_of ('/'), reached.size()));
            continue;
        }

        const auto next = reached + "/" + name;
        struct stat info;
        if (::lstat (next.c_str(), &info) != 0)
        {
            // Only the last name may be missing: that is where the file is to be created.
            const bool isLastName = errno == ENOENT && namesLastFirst.empty();
            return isLastName ? juce::File (next) : juce::File();
        }

        if (endsWalk (info))
            return {};

        if (S_ISLNK (info.st_mode))
        {
            std::string target;
            if (! mayFollow (info) || ++linksFollowed > maxLinksFollowed || ! readLink (next, target))
                return {};

            if (target.front() == '/')
                reached.clear();

            putInFront (target, namesLastFirst);
            continue;
        }

        if (! namesLastFirst.empty() && ! S_ISDIR (info.st_mode))
            return {};

        reached = next;
    }

    return juce::File (reached.empty() ? "/" : reached);
}
} // namespace

juce::File followLinks (const juce::File& file)
{
    return walk (file, [] (const struct stat&)
                 { return false; });
}

std::optional<TreeOwner> ownerOfTree (const juce::File& file)
{
    std::optional<TreeOwner> owner;
    walk (file, [&] (const struct stat& info)
          {
              if (S_ISDIR (info.st_mode) && info.st_uid != 0)
                  owner = TreeOwner { info.st_uid, info.st_gid };
              return owner.has_value(); });
    return owner;
}

} // namespace qel::platform
