#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace qel::platform
{

/** While it lives, the thread that made it acts on files with the rights of the user whose tree
    path lies in (see ownerOfTree), where this process runs as root and that user is another: the
    thread's file-system user and group, and its one supplementary group, are that user's, so the
    system itself refuses whatever that user could not do, at every step and however the tree
    changes meanwhile (a folder swapped for a link to a folder of root's, a link planted under a
    file's name). Everything it creates is that user's. Other threads keep their rights, and
    elsewhere, or for a normal user, nothing changes. */
class ScopedOwnersRights
{
public:
    explicit ScopedOwnersRights (const juce::File& path);
    ~ScopedOwnersRights();

    /** False when the rights could not be taken: nothing may then be done in the tree. */
    bool isHeld() const { return held; }

private:
    bool switched = false;
    bool held = true;
    unsigned int previousGroup = 0;
    std::vector<unsigned int> previousGroups;

    JUCE_DECLARE_NON_COPYABLE (ScopedOwnersRights)
};

/** True while this thread acts on files with root's rights: it may then give a file to any user. */
bool hasRootsFileRights();

} // namespace qel::platform
