#include "core/program_folders.h"
#include "core/session_services.h"

#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "platform/folders/folders.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace vexlo {

namespace {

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

} // namespace

std::string GetExeDirectory()
{
    return platform::ExecutableFolder();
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
    // The account and login parts go in as they are, even when empty.
    auto account = [] { return GetSessionServices().GetAccountNumber(); };
    auto login = [] { return GetCurrentOperatorId(); };
    switch (kind) {
    case kXmlFolder:
        path = dataRoot + "XML/";
        break;
    case kProtocolsFolder:
        path = GetExeDirectory() + "Protocols/";
        break;
    case kPluginsFolder:
        path = GetExeDirectory() + "Plugins/";
        break;
    case kAccountXmlFolder:
        path = dataRoot + "XML/" + account() + "/";
        break;
    case kLoginXmlFolder:
        path = dataRoot + "XML/" + account() + "/" + login() + "/";
        break;
    case kDatabaseFolder:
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
        path = GetExeDirectory() + "Sounds/";
        break;
    case kLanguagesFolder:
        path = GetExeDirectory() + "Languages/";
        break;
    case kStylesFolder:
        path = GetExeDirectory() + "Styles/";
        break;
    case kSpellingFolder:
        path = GetExeDirectory() + "Spelling/";
        break;
    case kPanelsFolder:
        path = dataRoot + "XML/" + account() + "/" + login() + "/panels/";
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
        path = GetExeDirectory() + "Updater/";
        break;
    case kDataRootFolder:
    default:
        path = dataRoot;
        break;
    }
    CreateProgramFolder(path);
    return path;
}

} // namespace vexlo
