#include "platform/RevealFile.h"

#include "platform/linux/ChildProgram.h"
#include "platform/linux/ProgramSearch.h"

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

namespace
{
Command commandFor (const juce::String& program, const juce::StringArray& arguments)
{
    const auto path = findProgramOnPath (program);
    if (path == juce::File())
        return {};

    Command command { path.getFullPathName().toStdString() };
    for (const auto& argument : arguments)
        command.push_back (argument.toStdString());
    return command;
}

/** How long the file manager has to answer before its folder is opened instead. The desktop's bus
    starts a file manager that is not running when it is first asked, and a cold start (its
    libraries and plug-ins read from a slow disk, on a busy machine) takes several seconds: given
    less, the file would be shown once it has started, and its folder opened as well. One that has
    not answered in 10 s is not coming, and the player is better served by the folder. */
constexpr int answerLimitMs = 10000;
} // namespace

// The file manager's own interface selects the file; dbus-send gives up at the limit by itself,
// and is stopped then should it hang elsewhere. The caller's thread, which is the message thread,
// waits for neither: both run apart from this process.
bool revealFile (const juce::File& file)
{
    // Commas would split the array argument; the address has none, they are percent-encoded.
    const auto showItem = commandFor ("dbus-send", { "--session", "--print-reply", "--reply-timeout=" + juce::String (answerLimitMs),
                                                     "--dest=org.freedesktop.FileManager1", "--type=method_call",
                                                     "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                                                     "array:string:" + fileUri (file), "string:" });
    const auto openFolder = commandFor ("xdg-open", { file.getParentDirectory().getFullPathName() });

    return startProgramWithFallback (showItem, answerLimitMs, openFolder);
}

} // namespace qel::platform
