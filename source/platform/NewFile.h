#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace qel::platform
{

/** A file createNewFile made, and the stream that writes it. */
struct NewFile
{
    juce::File file;
    std::unique_ptr<juce::OutputStream> stream;
};

/** Creates a regular file in folder, named name + suffix or, where that is taken, name + "(2)" +
    suffix, "(3)" and so on, as File::getNonexistentChildFile names them. Anything at a name takes
    it, a link too, even one that leads nowhere: no file is ever created or opened through a link.
    Run by root in another user's tree, the file is made with that user's rights and is that
    user's (see ScopedOwnersRights). The stream writes, buffered, to the file made, whatever
    becomes of its name, and flushes to the disk on flush(). No stream when the folder cannot be
    written or no name is free. */
NewFile createNewFile (const juce::File& folder, const juce::String& name, const juce::String& suffix);

/** Removes a file made by createNewFile, with the rights it was made with. */
bool removeNewFile (const juce::File& file);

} // namespace qel::platform
