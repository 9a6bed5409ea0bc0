#include "platform/ReplaceFileContents.h"

namespace qel::platform
{

bool replaceFileContents (const juce::File& target, const void* data, size_t numBytes)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temp.getFile());
        if (! out.openedOk() || ! out.write (data, numBytes))
            return false;
        out.flush();
        if (out.getStatus().failed())
            return false;
    }

    // A short write in the stream's final flush is not reported by its status; the size is.
    if (temp.getFile().getSize() != (juce::int64) numBytes)
        return false;

    return temp.overwriteTargetFileWithTemporary();
}

} // namespace qel::platform
