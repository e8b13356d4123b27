#include "shell/shortcut.h"

#include "core/program_folders.h"
#include "core/texts.h"
#include "platform/folders/folders.h"
#include "platform/text/text.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <unistd.h>

namespace vexlo {

namespace {

constexpr std::uint32_t kAppNameId = 57344; // "Vexlo Pro"
constexpr const char* kEntryExtension = ".desktop";

// Characters that need a backslash inside a quoted Exec word (the desktop-entry rules).
constexpr std::string_view kEscapedInQuotes = "\"`$\\";

// The program's path, always in double quotes (any path may hold blanks).
std::string QuoteExecWord(const std::string& word)
{
    std::string out = "\"";
    for (char c : word) {
        if (kEscapedInQuotes.find(c) != std::string_view::npos)
            out += '\\';
        out += c;
        if (c == '%')
            out += '%'; // a literal percent sign, not a field code
    }
    return out + '"';
}

// The key-file escaping of a string value: backslash and control characters.
std::string EscapeValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        case ' ':
            // A leading blank would be dropped by readers.
            out += i == 0 ? "\\s" : " ";
            break;
        default:
            // Other controls have no escape and would end or break the entry.
            if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F)
                out += c;
        }
    }
    return out;
}

// A name that stays inside the folder.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string EntryPath(const std::string& name, ShortcutFolder folder)
{
    return GetShortcutFolderPath(folder) + name + kEntryExtension;
}

std::string ProgramPath()
{
    // Empty rather than a name relative to whatever folder the desktop starts it in.
    return PathBesideProgram(GetExeFileName());
}

// True when the file holds exactly `text`.
bool FileHolds(const std::string& path, const std::string& text)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    std::string held(text.size() + 1, '\0');
    const std::size_t read = std::fread(held.data(), 1, held.size(), file);
    std::fclose(file);
    return read == text.size() && held.compare(0, read, text) == 0;
}

// Writes the text to a temporary file beside the path and renames it over the path, so a
// reader never sees half an entry.
bool WriteFileWhole(const std::string& path, const std::string& text)
{
    // Every start writes its entries: one that is already as it should be stays untouched.
    if (FileHolds(path, text))
        return true;
    const std::string temp = path + ".new";
    std::FILE* file = std::fopen(temp.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temp.c_str(), path.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

} // namespace

std::string GetShortcutName()
{
    return LoadBuiltInResString(kAppNameId);
}

std::string GetShortcutFolderPath(ShortcutFolder folder)
{
    switch (folder) {
    case ShortcutFolder::AutoStart:
        return platform::XdgConfigHome() + "autostart/";
    case ShortcutFolder::SendTo:
        return platform::XdgDataHome() + "applications/";
    }
    return {};
}

bool CShortcut::Create(const std::string& target, const std::string& name, ShortcutFolder folder,
                       const std::string& description, const std::string& iconPath, int)
{
    const std::string folderPath = GetShortcutFolderPath(folder);
    if (!IsPlainFileName(name) || !platform::EnsureFolder(folderPath))
        return false;
    const std::string& shown = m_displayName.empty() ? name : m_displayName;
    const std::string targetPath = target == kThisProgram ? ProgramPath() : target;
    if (targetPath.empty())
        return false;

    std::string exec = QuoteExecWord(targetPath);
    if (!m_arguments.empty())
        exec += ' ' + m_arguments;
    // The Name line must be UTF-8; a translation may not be.
    std::string entry = "[Desktop Entry]\n"
                        "Type=Application\n"
                        "Version=1.0\n"
                        "Name=" +
                        EscapeValue(platform::MakeValidUtf8(shown)) + "\n";
    if (!description.empty())
        entry += "Comment=" + EscapeValue(description) + "\n";
    entry += "Exec=" + EscapeValue(exec) + "\n";
    if (!iconPath.empty())
        entry += "Icon=" + EscapeValue(iconPath) + "\n";
    entry += "Terminal=false\n";
    entry += m_extraLines;
    return WriteFileWhole(EntryPath(name, folder), entry);
}

bool RemoveShortcut(const std::string& name, ShortcutFolder folder)
{
    if (!IsPlainFileName(name))
        return false;
    const std::string path = EntryPath(name, folder);
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool UpdateAutoStartShortcut(bool on)
{
    if (!on)
        return RemoveShortcut(GetShortcutName(), ShortcutFolder::AutoStart);
    CShortcut shortcut;
    shortcut.SetArguments("/nosplash");
    shortcut.SetDisplayName(LoadResString(kAppNameId));
    return shortcut.Create(CShortcut::kThisProgram, GetShortcutName(), ShortcutFolder::AutoStart,
                           {}, {}, 0);
}

bool CreateSendToShortcut()
{
    CShortcut shortcut;
    // One file per start: the running instance takes each one over the hand-over.
    shortcut.SetArguments("/sendto %f");
    // Every file type derives from application/octet-stream, so the entry is offered for
    // any file; it is no program of the desktop's menus.
    shortcut.SetExtraLines("MimeType=application/octet-stream;\nNoDisplay=true\n");
    shortcut.SetDisplayName(LoadResString(kAppNameId));
    return shortcut.Create(CShortcut::kThisProgram, GetShortcutName(), ShortcutFolder::SendTo, {},
                           {}, 0);
}

} // namespace vexlo
