#pragma once

// The program's two desktop links, written as freedesktop desktop entries: the start-up
// entry in "$XDG_CONFIG_HOME/autostart/", so that the program starts with the desktop
// session while the setting "AutoStart" is on, and the "Send To" entry, an application entry
// in "$XDG_DATA_HOME/applications/" that file managers offer for any file and that starts
// the program with "/sendto" and the file. Start-up renews both on every start. Main thread.

#include <string>

namespace vexlo {

// The folders that receive the links, in place of the shell's special folders.
enum class ShortcutFolder {
    AutoStart, // "$XDG_CONFIG_HOME/autostart/"
    SendTo,    // "$XDG_DATA_HOME/applications/"
};

// The links' file name (without ".desktop"): the application's built-in name, string
// 57344. A loaded language never changes it: the entries written at start (before the
// language) and later must be the same files. The translated name is only their Name line.
std::string GetShortcutName();
// The folder's path, ending in '/'; not created.
std::string GetShortcutFolderPath(ShortcutFolder folder);

// Writes one desktop entry. The target is quoted as the desktop-entry rules ask; the
// arguments are Exec words as they stand (switches and field codes such as "%f").
class CShortcut final
{
public:
    // The word that stands for the program's own file as the target.
    static constexpr const char* kThisProgram = "_this";

    CShortcut() = default;
    ~CShortcut() = default;
    CShortcut(const CShortcut&) = delete;
    CShortcut& operator=(const CShortcut&) = delete;

    // The arguments of the next entry; empty: none.
    void SetArguments(std::string arguments) { m_arguments = std::move(arguments); }
    // Further lines of the entry (for example "MimeType=..."), each ending in '\n'.
    void SetExtraLines(std::string lines) { m_extraLines = std::move(lines); }
    // The name the desktop shows (the Name line) of the next entry; empty: the file's name.
    void SetDisplayName(std::string name) { m_displayName = std::move(name); }

    // Writes folder + name + ".desktop" (replacing an older one) with the target as the
    // program to start ("_this": the program's own file), the description as its comment
    // and the icon as its icon when they are not empty. The icon index has no meaning in a
    // desktop entry. True when the whole file was written; the folder is made when missing.
    // A name that is no plain file name (empty, ".", "..", holding '/') writes nothing.
    bool Create(const std::string& target, const std::string& name, ShortcutFolder folder,
                const std::string& description, const std::string& iconPath, int iconIndex);

private:
    std::string m_arguments;
    std::string m_extraLines;
    std::string m_displayName;
};

// Deletes folder + name + ".desktop"; true when it was deleted or was not there, false for
// a name that is no plain file name.
bool RemoveShortcut(const std::string& name, ShortcutFolder folder);

// On: writes the start-up entry, starting the program with "/nosplash"; off: removes it.
// True when the entry was written or is gone.
bool UpdateAutoStartShortcut(bool on);
// Writes the "Send To" entry: the program with "/sendto" and the file. True when written.
bool CreateSendToShortcut();

} // namespace vexlo
