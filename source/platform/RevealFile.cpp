#include "platform/RevealFile.h"

#include "platform/ProgramSearch.h"

namespace qel::platform
{

juce::String fileUri (const juce::File& file)
{
    static constexpr const char* hex = "0123456789ABCDEF";
    juce::String uri ("file://");

    for (const auto* p = file.getFullPathName().toRawUTF8(); *p != 0; ++p)
    {
        const auto c = (unsigned char) *p;

        if (juce::CharacterFunctions::isLetterOrDigit ((char) c) && c < 0x80)
            uri << (char) c;
        else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
            uri << (char) c;
        else
            uri << '%' << hex[c >> 4] << hex[c & 15];
    }

    return uri;
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
/** The file manager's own interface selects the file; it answers within a moment or not at all. */
bool showItemOverDBus (const juce::File& file)
{
    const auto dbusSend = findProgramOnPath ("dbus-send");

    if (dbusSend == juce::File())
        return false;

    // Commas would split the array argument; the address has none, they are percent-encoded.
    juce::ChildProcess process;
    const juce::StringArray command { dbusSend.getFullPathName(), "--session", "--print-reply", "--reply-timeout=2000",
                                      "--dest=org.freedesktop.FileManager1", "--type=method_call",
                                      "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                      "array:string:" + fileUri (file), "string:" };

    return process.start (command, 0) && process.waitForProcessToFinish (3000) && process.getExitCode() == 0;
}

bool openFolder (const juce::File& folder)
{
    const auto launcher = findProgramOnPath ("xdg-open");

    if (launcher == juce::File())
        return false;

    juce::ChildProcess process;
    return process.start (juce::StringArray { launcher.getFullPathName(), folder.getFullPathName() }, 0);
}
} // namespace

bool revealFile (const juce::File& file)
{
    return showItemOverDBus (file) || openFolder (file.getParentDirectory());
}
#else
bool revealFile (const juce::File& file)
{
    // Explorer and Finder select the file themselves, without a shell.
    file.revealToUser();
    return true;
}
#endif

} // namespace qel::platform
