#pragma once

// The program's folders: the data root (the user's data folder, "<XDG data>/VexloPro/")
// with the account and login folders below it, and the folders that lie beside the
// program. Every path ends in '/' and is created (with every missing level) on first use.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vexlo {

// Kinds of folder for GetProgramFolder. A kind above kUpdaterFolder gives the data root.
enum ProgramFolderKind : unsigned {
    kXmlFolder = 0,               // data root "XML/"
    kProtocolsFolder = 1,         // program "Protocols/"
    kPluginsFolder = 2,           // program "Plugins/"
    kAccountXmlFolder = 3,        // data root "XML/<account>/"
    kLoginXmlFolder = 4,          // data root "XML/<account>/<login>/"
    kDatabaseFolder = 5,          // data root "DB/<account>/<login>/"
    kDataRootFolder = 6,          // the data root itself
    kLogsFolder = 7,              // "<XDG state>/VexloPro/Logs/"
    kDumpsFolder = 8,             // "<XDG state>/VexloPro/Dumps/"
    kSoundsFolder = 9,            // program "Sounds/"
    kLanguagesFolder = 10,        // program "Languages/"
    kStylesFolder = 11,           // program "Styles/"
    kSpellingFolder = 12,         // program "Spelling/"
    kPanelsFolder = 13,           // data root "XML/<account>/<login>/panels/"
    kPhoneFolder = 14,            // data root "Phone/"
    kUserPluginsFolder = 15,      // data root "Plugins/"
    kTempFolder = 16,             // data root "Temp/"
    kTempPluginsFolder = 17,      // data root "Temp/Plugins/"
    kTempPhoneFolder = 18,        // data root "Temp/Phone/"
    kTranslationsFolder = 19,     // data root "Translations/"
    kGeolocationFolder = 20,      // data root "Geolocation/"
    kProxyImProtocolsFolder = 21, // data root "ProxyIMProtocols/"
    kUpdaterFolder = 22,          // program "Updater/"
};

// The path of a folder kind, created on the way. A folder beside the program is empty (and
// nothing is made) when the program's folder is unknown. "Created directory %s" is logged when the
// folder was made, "Failed to create directory %s (%d)" (with errno) when it could not be;
// the path is returned in every case. The account and login parts are the session's
// account number and the current login profile's id, each escaped by EscapeFolderName and
// inserted even when empty. In the XML tree a login whose name could be a file of the
// account's folder (one ending in ".xml" or in a picture's extension, in any case) has its
// last '.' written "%2E" as well ("alias.xml" gets "alias%2Exml/"; one that would then be
// longer than 255 bytes is shortened the way EscapeFolderName shortens), and a folder that earlier
// versions made for it under the plain name is moved there ("Moved directory %s to %s";
// "Failed to move directory %s to %s (%d)"). A data folder that resolves outside the data root (a
// symbolic link below it) is refused: "Refused directory %s: it lies outside %s" is logged and the
// data root is returned instead. Any thread.
std::string GetProgramFolder(unsigned kind);

// One folder or file name made of a value from outside (a login, an account number, a
// contact id): '%' becomes "%25", '/' "%2F", NUL "%00" and a leading '.' "%2E", so the
// name is never "." or "..", never hidden and never more than one step. A name that would be
// longer than a file system takes (255 bytes) keeps its first bytes and ends in "~" and 16 hex
// digits of a hash of the value, 200 bytes in all, so that it can still be made. A caller
// that puts suffixSize bytes after the name (a file's extension) has it shortened already when
// the two together would be longer.
std::string EscapeFolderName(std::string_view name, std::size_t suffixSize = 0);

// The path made absolute and free of "." and ".." steps and of symbolic links as far as it
// exists: one spelling of the file it names, so a link that points elsewhere is seen for what
// it is.
std::filesystem::path ResolvedPath(const std::string& path);

// True when the path, resolved (made absolute, "." and ".." steps and the symbolic links
// of its existing part followed), lies in the folder or below it. A path holding NUL never
// does.
bool IsInsideFolder(const std::string& path, const std::string& folder);

// True for a logo's local file name the program may write into the account's folder: one
// plain step (no '/', NUL or leading '.') ending in a picture's extension (png, jpg, jpeg,
// gif, bmp, in any case).
bool IsLogoFileName(std::string_view name);

// The folder of the program file, ending in '/' (not created). Empty when it is unknown
// (logged once): never stands for the working folder.
std::string GetExeDirectory();
// The program file's name with its extension (if any).
std::string GetExeFileName();
// `name` in the program's folder; empty when the folder is unknown or the name is empty, so
// that no name relative to the working folder stands for something beside the program.
std::string PathBesideProgram(const std::string& name);

} // namespace vexlo
