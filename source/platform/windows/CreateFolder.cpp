#include "platform/CreateFolder.h"

namespace qel::platform
{

// The framework creates each missing folder with CreateDirectoryW, so names beyond ASCII hold;
// each user's folders are that user's own, with nothing to give away.
bool createFolder (const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    return folder.isDirectory() || (folder.createDirectory().wasOk() && folder.isDirectory());
}

} // namespace qel::platform
