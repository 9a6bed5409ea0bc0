#pragma once

#include "support/TestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

namespace qel::test
{

/** While it lives, the test's HOME lets every user pass through it (mode 0711), as a HOME that
    holds a player's folders must when root runs with it; its mode, owner and group come back when
    it goes, whatever the test gave the HOME meanwhile. */
class PassableTestHome
{
public:
    PassableTestHome()
        : path (testHome().getFullPathName()),
          passable (::stat (path.toRawUTF8(), &before) == 0 && ::chmod (path.toRawUTF8(), 0711) == 0)
    {
    }

    ~PassableTestHome()
    {
        [[maybe_unused]] const auto owned = ::chown (path.toRawUTF8(), before.st_uid, before.st_gid);
        ::chmod (path.toRawUTF8(), before.st_mode & 07777);
    }

    bool isPassable() const { return passable; }

private:
    const juce::String path;
    struct stat before = {};
    const bool passable;
};

} // namespace qel::test
