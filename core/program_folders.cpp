#include "core/program_folders.h"
#include "core/session_services.h"

#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "platform/folders/folders.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace vexlo {

namespace {

// The longest name a folder may have (NAME_MAX of the usual file systems); an escaped value
// longer than that is shortened to kShortenedFolderName bytes.
constexpr std::size_t kLongestFolderName = 255;
constexpr std::size_t kShortenedFolderName = 200;

bool IsFolder(const std::string& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::is_directory(path, error);
}

// The user's data folder; the program's folder when that cannot be made.
std::string DataRoot()
{
    std::string root = platform::DataFolder();
    return IsFolder(root) ? root : GetExeDirectory();
}

// Creates the folder with every missing level; logs what it did, but not when the folder
// was there already.
void CreateProgramFolder(const std::string& path)
{
    if (IsFolder(path))
        return;
    std::string parent = path;
    while (parent.size() > 1 && parent.back() == '/')
        parent.pop_back();
    parent.resize(parent.rfind('/') + 1);
    if (!parent.empty() && !platform::EnsureFolder(parent)) {
        Log("Failed to create directory %s (%d)", path.c_str(), errno);
        return;
    }
    std::error_code error;
    if (std::filesystem::create_directory(path, error)) {
        // Private like every folder of ours; the parents made above are already.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
        Log("Created directory %s", path.c_str());
        return;
    }
    if (!error)
        return; // made by another thread meanwhile
    Log("Failed to create directory %s (%d)", path.c_str(), error.value());
}

// The name of the login's folder in the account's folder. That folder holds the account's
// lists ("alias.xml", "mesg.xml", ...) and pictures ("avatar.jpg", the logos) beside the login
// folders: a login spelt like one of them would take the file's name, or find it taken, and
// either the login's files or the account's would fail to be written. Such a login's last '.'
// is written "%2E", a form no file of ours and no other escaped login takes ('%' is escaped);
// every other login keeps the folder it had. A name too long for the two more bytes takes
// the shortened form, whose hash at the end is no file's extension.
std::string LoginFolderName(std::string_view login)
{
    std::string name = EscapeFolderName(login);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return name;
    const std::string extension = LowerAsciiText(name.substr(dot + 1));
    if (extension != "xml" && !IsLogoFileName(name))
        return name;
    constexpr std::string_view kEscapedDot = "%2E";
    if (name.size() + kEscapedDot.size() - 1 > kLongestFolderName)
        return EscapeFolderName(login, kEscapedDot.size() - 1);
    name.replace(dot, 1, kEscapedDot);
    return name;
}

// A login folder that an earlier version made under the login's plain name, where an account
// file belongs, moves to the login's folder with everything in it, so the login keeps its
// files and the account's file may be written. Nothing moves onto an existing folder.
void MoveFormerLoginFolder(const std::string& former, const std::string& folder)
{
    std::error_code error;
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(former, error)) ||
        std::filesystem::exists(std::filesystem::symlink_status(folder, error)))
        return;
    std::filesystem::rename(former, folder, error);
    if (error)
        Log("Failed to move directory %s to %s (%d)", former.c_str(), folder.c_str(),
            error.value());
    else
        Log("Moved directory %s to %s", former.c_str(), folder.c_str());
}

} // namespace

std::string EscapeFolderName(std::string_view name, std::size_t suffixSize)
{
    std::string escaped;
    escaped.reserve(name.size());
    for (std::size_t at = 0; at < name.size(); ++at) {
        const char c = name[at];
        if (c == '%')
            escaped += "%25";
        else if (c == '/')
            escaped += "%2F";
        else if (c == '\0')
            escaped += "%00";
        else if (c == '.' && at == 0)
            escaped += "%2E"; // neither "." nor ".." nor a hidden folder
        else
            escaped += c;
    }
    if (escaped.size() + suffixSize <= kLongestFolderName)
        return escaped;
    // The file system refuses a longer name: the folder could not be made and nothing of the
    // login's would be stored. The name keeps a readable start, cut where a character and an
    // escape begin, and stays the value's own through a hash of the whole value. It leaves
    // room for what some names get after them (a picture's ".jpg").
    std::uint64_t hash = 14695981039346656037ull;
    for (const char c : name)
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char tail[20];
    std::snprintf(tail, sizeof tail, "~%016llx", static_cast<unsigned long long>(hash));
    std::size_t cut = kShortenedFolderName - std::strlen(tail);
    while (cut > 0 && (static_cast<unsigned char>(escaped[cut]) & 0xC0) == 0x80)
        --cut;
    if (cut >= 1 && escaped[cut - 1] == '%')
        cut -= 1;
    else if (cut >= 2 && escaped[cut - 2] == '%')
        cut -= 2;
    escaped.resize(cut);
    return escaped + tail;
}

std::filesystem::path ResolvedPath(const std::string& path)
{
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(path, error);
    if (error)
        resolved = std::filesystem::absolute(path, error).lexically_normal();
    return resolved;
}

bool IsInsideFolder(const std::string& path, const std::string& folder)
{
    if (path.empty() || folder.empty() || path.find('\0') != std::string::npos)
        return false;
    const std::filesystem::path inner = ResolvedPath(path);
    const std::filesystem::path outer = ResolvedPath(folder);
    auto step = inner.begin();
    for (auto part = outer.begin(); part != outer.end(); ++part, ++step) {
        // A trailing '/' leaves an empty last part: it names no step of its own.
        if (part->empty() && std::next(part) == outer.end())
            break;
        if (step == inner.end() || *step != *part)
            return false;
    }
    return true;
}

bool IsLogoFileName(std::string_view name)
{
    // A plain name in the account's folder, never hidden, "." or "..", and a picture: the
    // desktop must not find an entry or a script of the server's choosing there.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos)
        return false;
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string extension = LowerAsciiText(name.substr(dot + 1));
    for (const char* picture : {"png", "jpg", "jpeg", "gif", "bmp"}) {
        if (extension == picture)
            return true;
    }
    return false;
}

std::string GetExeDirectory()
{
    std::string folder = platform::ExecutableFolder();
    static std::atomic<bool> told{false};
    if (folder.empty() && !told.exchange(true))
        Log("The program's folder is unknown: nothing beside the program is loaded or run.");
    return folder;
}

std::string PathBesideProgram(const std::string& name)
{
    const std::string folder = GetExeDirectory();
    return folder.empty() || name.empty() ? std::string() : folder + name;
}

std::string GetExeFileName()
{
    std::error_code error;
    const auto target = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::string() : target.filename().string();
}

std::string GetProgramFolder(unsigned kind)
{
    const std::string dataRoot = DataRoot();
    std::string path;
    // The account and login parts come from the server and the login dialog: each becomes
    // one folder name, escaped, even when empty.
    auto account = [] { return EscapeFolderName(GetSessionServices().GetAccountNumber()); };
    auto login = [] { return EscapeFolderName(GetCurrentOperatorId()); };
    // The login's folder in the XML tree, and the one an earlier version may have made for
    // it under the plain name (empty when the two are the same).
    std::string loginXmlFolder;
    std::string formerLoginXmlFolder;
    auto inLoginXmlFolder = [&](const char* rest) {
        const std::string id = GetCurrentOperatorId();
        const std::string accountFolder = dataRoot + "XML/" + account() + "/";
        loginXmlFolder = accountFolder + LoginFolderName(id) + "/";
        if (LoginFolderName(id) != EscapeFolderName(id))
            formerLoginXmlFolder = accountFolder + EscapeFolderName(id) + "/";
        return loginXmlFolder + rest;
    };
    switch (kind) {
    case kXmlFolder:
        path = dataRoot + "XML/";
        break;
    case kProtocolsFolder:
        path = PathBesideProgram("Protocols/");
        break;
    case kPluginsFolder:
        path = PathBesideProgram("Plugins/");
        break;
    case kAccountXmlFolder:
        path = dataRoot + "XML/" + account() + "/";
        break;
    case kLoginXmlFolder:
        path = inLoginXmlFolder("");
        break;
    case kDatabaseFolder:
        // Only login folders lie in an account's database folder: no file to clash with.
        path = dataRoot + "DB/" + account() + "/" + login() + "/";
        break;
    case kLogsFolder: {
        // Logs belong to the user's state folder, the data root serving when that fails.
        const std::string state = platform::StateFolder();
        path = (IsFolder(state) ? state : dataRoot) + "Logs/";
        break;
    }
    case kDumpsFolder: {
        // Crash reports lie beside the logs in the user's state folder.
        const std::string state = platform::StateFolder();
        path = (IsFolder(state) ? state : dataRoot) + "Dumps/";
        break;
    }
    case kSoundsFolder:
        path = PathBesideProgram("Sounds/");
        break;
    case kLanguagesFolder:
        path = PathBesideProgram("Languages/");
        break;
    case kStylesFolder:
        path = PathBesideProgram("Styles/");
        break;
    case kSpellingFolder:
        path = PathBesideProgram("Spelling/");
        break;
    case kPanelsFolder:
        path = inLoginXmlFolder("panels/");
        break;
    case kPhoneFolder:
        path = dataRoot + "Phone/";
        break;
    case kUserPluginsFolder:
        path = dataRoot + "Plugins/";
        break;
    case kTempFolder:
        path = dataRoot + "Temp/";
        break;
    case kTempPluginsFolder:
        path = dataRoot + "Temp/Plugins/";
        break;
    case kTempPhoneFolder:
        path = dataRoot + "Temp/Phone/";
        break;
    case kTranslationsFolder:
        path = dataRoot + "Translations/";
        break;
    case kGeolocationFolder:
        path = dataRoot + "Geolocation/";
        break;
    case kProxyImProtocolsFolder:
        path = dataRoot + "ProxyIMProtocols/";
        break;
    case kUpdaterFolder:
        path = PathBesideProgram("Updater/");
        break;
    case kDataRootFolder:
    default:
        path = dataRoot;
        break;
    }
    if (path.compare(0, dataRoot.size(), dataRoot) == 0 && !IsInsideFolder(path, dataRoot)) {
        // Escaped names cannot climb out; a link planted in the data folder could.
        Log("Refused directory %s: it lies outside %s", path.c_str(), dataRoot.c_str());
        path = dataRoot;
    } else if (!formerLoginXmlFolder.empty() && IsInsideFolder(formerLoginXmlFolder, dataRoot)) {
        MoveFormerLoginFolder(formerLoginXmlFolder, loginXmlFolder);
    }
    if (!path.empty())
        CreateProgramFolder(path);
    return path;
}

} // namespace vexlo
