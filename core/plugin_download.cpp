#include "core/plugin_download.h"

#include "core/message_box.h"
#include "core/plugin.h"
#include "core/program_log.h"
#include "core/session_services.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/text/text.h"
#include "platform/win/message.h"

#include <pugixml.hpp>

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace vexlo {

namespace {

// A plug-in descriptor is a few kilobytes of XML; a reply far beyond is not one.
constexpr std::size_t kPluginDescriptorByteLimit = 1024 * 1024;

std::mutex g_lock; // guards the four below
PluginInstallWindows* g_windows = nullptr;
std::optional<PluginManager::Folders> g_folders;
// The plug-ins a download works on, from its descriptor's arrival until its work is over
// (before its last word to the operator).
std::set<std::u16string> g_busyPlugins;
// The places of the files those downloads fetch: descriptors naming other plug-ins (or the
// same one in other letters) may still name a file of the same place.
std::set<std::string> g_busyFiles;
// Download threads still running, their last notice possibly already sent.
std::atomic<int> g_runningGrabs{0};

PluginInstallWindows* Windows()
{
    std::lock_guard lock(g_lock);
    return g_windows;
}

PluginManager::Folders Folders()
{
    {
        std::lock_guard lock(g_lock);
        if (g_folders)
            return *g_folders;
    }
    return PluginManager::GetDefaultFolders();
}

std::u16string ChildText(const pugi::xml_node& node, const char* name)
{
    return platform::Utf8ToUtf16(node.child(name).text().get());
}

bool IsHttps(const std::string& address)
{
    static constexpr std::string_view kScheme = "https://";
    if (address.size() <= kScheme.size())
        return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        const char c = address[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i])
            return false;
    }
    return true;
}

// Holds a plug-in's name for one download until it ends.
class BusyPlugin final
{
public:
    BusyPlugin() = default;
    BusyPlugin(const BusyPlugin&) = delete;
    BusyPlugin& operator=(const BusyPlugin&) = delete;
    ~BusyPlugin() { Release(); }

    // Lets go of the name and the files, once the download is over: its last box may wait
    // for the operator a long while, and a download of the plug-in asked meanwhile is no
    // longer in the way of this one.
    void Release()
    {
        if (!m_name)
            return;
        std::lock_guard lock(g_lock);
        g_busyPlugins.erase(*m_name);
        for (const std::string& file : m_files)
            g_busyFiles.erase(file);
        m_name.reset();
        m_files.clear();
    }

    // False, holding nothing, when another download holds the name or one of the files.
    bool Claim(const std::u16string& name, const std::set<std::string>& files)
    {
        std::lock_guard lock(g_lock);
        if (g_busyPlugins.count(name) != 0)
            return false;
        for (const std::string& file : files) {
            if (g_busyFiles.count(file) != 0)
                return false;
        }
        g_busyPlugins.insert(name);
        g_busyFiles.insert(files.begin(), files.end());
        m_name = name;
        m_files = files;
        return true;
    }

private:
    std::optional<std::u16string> m_name;
    std::set<std::string> m_files;
};

} // namespace

bool ParsePluginDescriptor(std::string_view text, PluginDescriptor& descriptor, bool* wellFormed)
{
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
    if (wellFormed)
        *wellFormed = static_cast<bool>(result);
    if (!result)
        return false;
    const pugi::xml_node plugin = document.child("root").child("plugin");
    if (!plugin)
        return false;
    PluginDescriptor read;
    read.name = ChildText(plugin, "name");
    if (read.name.empty())
        return false;
    read.displayName = ChildText(plugin, "dispname");
    if (read.displayName.empty())
        read.displayName = read.name;
    read.versionText = ChildText(plugin, "version");
    read.copyright = ChildText(plugin, "copyright");
    read.description = ChildText(plugin, "description");
    for (const pugi::xml_node file : plugin.children("file")) {
        std::u16string name = ChildText(file, "name");
        std::string url = file.child("url").text().get();
        // A pair without either is no file at all; one missing half is kept, and fails the
        // installation before anything is fetched.
        if (name.empty() && url.empty())
            continue;
        read.files[std::move(name)] = std::move(url);
    }
    descriptor = std::move(read);
    return true;
}

bool IsPlainPluginFileName(std::u16string_view name)
{
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"/\\") == std::u16string_view::npos &&
           name.find(u'\0') == std::u16string_view::npos;
}

bool IsPluginFileOnItsWayName(std::string_view name)
{
    constexpr std::string_view kCopyMark = ".copy-"; // the add-on manager's, before mkstemp's six
    const std::size_t copy = name.rfind(kCopyMark);
    return name.ends_with(kPluginDownloadSuffix) || name.ends_with(kPluginBackupSuffix) ||
           (copy != std::string_view::npos && name.size() - copy == kCopyMark.size() + 6);
}

bool IsPluginDownloadTemporary(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path file(path);
    const std::string name = file.filename().string();
    constexpr std::string_view kSuffix = kPluginDownloadSuffix;
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix) ||
        !IsPlainPluginFileName(platform::Utf8ToUtf16(name.substr(0, name.size() - kSuffix.size()))))
        return false;
    const fs::path parent = file.parent_path().lexically_normal();
    const PluginManager::Folders folders = Folders();
    for (const std::string* folder : {&folders.userPlugins, &folders.tempPlugins}) {
        if (!folder->empty() && (fs::path(*folder) / "").lexically_normal() == parent / "")
            return true;
    }
    return false;
}

namespace {

// The plain file name before the suffix; empty when the name is not "<plain name><suffix>".
std::string PlainStem(const std::string& name, std::string_view suffix)
{
    if (name.size() <= suffix.size() || !name.ends_with(suffix))
        return {};
    std::string stem = name.substr(0, name.size() - suffix.size());
    return IsPlainPluginFileName(platform::Utf8ToUtf16(stem)) ? stem : std::string();
}

int SettleBackups(const std::string& folder)
{
    namespace fs = std::filesystem;
    struct Backup
    {
        fs::path backup;
        fs::path final;
        bool finalIsFile;
    };
    std::vector<Backup> backups;
    bool unfinished = false;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code statError;
        if (!fs::is_regular_file(it->symlink_status(statError)))
            continue;
        const std::string name = it->path().filename().string();
        if (!PlainStem(name, kPluginDownloadSuffix).empty()) {
            unfinished = true; // a new file still waits to be put in place
            continue;
        }
        const std::string stem = PlainStem(name, kPluginBackupSuffix);
        if (stem.empty())
            continue;
        if (stem.ends_with(kPluginBackupSuffix) || stem.ends_with(kPluginDownloadSuffix)) {
            LogColor(kLogRed, "Plug-in backup left alone: %s", it->path().string().c_str());
            continue;
        }
        const fs::path final = it->path().parent_path() / stem;
        const fs::file_status status = fs::symlink_status(final, statError);
        if (!fs::exists(status)) {
            unfinished = true; // its new file never arrived
        } else if (!fs::is_regular_file(status)) {
            LogColor(kLogRed, "Plug-in backup left alone beside a non-file: %s",
                     it->path().string().c_str());
            continue;
        }
        backups.push_back({it->path(), final, fs::exists(status)});
    }
    int settled = 0;
    for (const Backup& file : backups) {
        std::error_code failure;
        if (unfinished) {
            // Every file of an update that was cut off goes back to its old version: old and
            // new files of one plug-in never run together.
            fs::rename(file.backup, file.final, failure);
            if (failure) {
                LogColor(kLogRed, "Cannot put back the plug-in file %s (%s)",
                         file.final.string().c_str(), failure.message().c_str());
                continue;
            }
            LogColor(kLogRed, "Plug-in file %s put back: its update was cut off",
                     file.final.string().c_str());
        } else {
            if (!fs::remove(file.backup, failure) || failure) {
                LogColor(kLogRed, "Cannot remove the plug-in backup %s (%s)",
                         file.backup.string().c_str(), failure.message().c_str());
                continue;
            }
            Log("Removed the plug-in backup %s of a finished update", file.backup.string().c_str());
        }
        ++settled;
    }
    return settled;
}

} // namespace

int SettleInterruptedPluginUpdates(const std::vector<std::string>& foldersInUse)
{
    namespace fs = std::filesystem;
    const auto same = [](const std::string& a, const std::string& b) {
        return (fs::path(a) / "").lexically_normal() == (fs::path(b) / "").lexically_normal();
    };
    // A running instance's backups and temporaries look just like a killed one's: settling
    // them would put its old files back under it, or its half-placed update would stay.
    const auto inUse = [&](const std::string& folder) {
        for (const std::string& busy : foldersInUse) {
            if (same(busy, folder)) {
                Log("Plug-in folder %s left alone: another instance updates it", folder.c_str());
                return true;
            }
        }
        return false;
    };
    const PluginManager::Folders folders = Folders();
    int settled = 0;
    if (!folders.userPlugins.empty() && !inUse(folders.userPlugins))
        settled += SettleBackups(folders.userPlugins);
    if (!folders.tempPlugins.empty() && !same(folders.tempPlugins, folders.userPlugins) &&
        !inUse(folders.tempPlugins))
        settled += SettleBackups(folders.tempPlugins);
    return settled;
}

int RunningPluginGrabs()
{
    return g_runningGrabs.load();
}

void SetPluginInstallWindows(PluginInstallWindows* windows)
{
    std::lock_guard lock(g_lock);
    g_windows = windows;
}

void SetPluginInstallFolders(const PluginManager::Folders& folders)
{
    std::lock_guard lock(g_lock);
    g_folders = folders;
}

// --- PluginGrab ------------------------------------------------------------------------------

PluginGrab::PluginGrab(std::uint32_t installedVersion, std::string descriptorAddress)
    : m_update(installedVersion != 0), m_manager(GetPluginManagerGeneration()),
      m_installedVersion(installedVersion), m_address(std::move(descriptorAddress))
{
}

bool PluginGrab::Start(std::unique_ptr<PluginGrab> grab)
{
    if (!grab)
        return false;
    PluginGrab* raw = grab.get();
    try {
        ++g_runningGrabs;
        std::thread([raw] {
            {
                std::unique_ptr<PluginGrab> owned(raw);
                owned->Run();
            }
            --g_runningGrabs;
        }).detach();
    } catch (const std::system_error&) {
        --g_runningGrabs;
        return false;
    }
    grab.release();
    return true;
}

void PluginGrab::Notify(int code)
{
    const std::u16string name = m_name;
    platform::RunOnMainThread([name, code]() -> platform::LRESULT {
        if (PluginInstallWindows* windows = Windows())
            windows->NotifyAddinManager(name, code);
        return 0;
    });
}

int PluginGrab::Box(std::uint32_t textId, int buttons, bool error)
{
    return static_cast<int>(platform::RunOnMainThread([=]() -> platform::LRESULT {
        return ShowMessageBoxById(textId, buttons, nullptr, kInformationHeadingId, error);
    }));
}

void PluginGrab::Run()
{
    Notify(m_update ? kPluginUpdateStarted : kPluginInstallDownloading);

    // Native code comes only from a server whose certificate was checked.
    std::string text;
    if (!IsHttps(m_address) ||
        !GetSessionServices().HttpGetBytes(m_address, text, kPluginDescriptorByteLimit)) {
        LogColor(kLogRed, "Plug-in descriptor not downloaded: %s",
                 AddressForLog(m_address).c_str());
        Box(kPluginFileNotDownloadedTextId, MB_OK, true);
        return;
    }
    PluginDescriptor descriptor;
    bool wellFormed = false;
    if (!ParsePluginDescriptor(text, descriptor, &wellFormed)) {
        if (!wellFormed)
            Box(kPluginXmlNotParsedTextId, MB_OK, true);
        return;
    }
    // Two downloads of one plug-in write the same temporaries and backups: one could put the
    // other's half-written library in place, or take the files the other just placed for its
    // backups. So do two whose files have one place, whatever their descriptors call the
    // plug-in. The second is turned back, and says nothing to the add-on manager, whose row
    // shows the first one's progress.
    const PluginManager::Folders folders = Folders();
    const std::string& folder = m_update ? folders.tempPlugins : folders.userPlugins;
    std::set<std::string> places;
    for (const auto& [file, url] : descriptor.files)
        places.insert((std::filesystem::path(folder) / platform::Utf16ToUtf8(file))
                          .lexically_normal()
                          .string());
    BusyPlugin busy;
    if (!busy.Claim(descriptor.name, places)) {
        LogColor(kLogRed, "Plug-in download refused: another one of that plug-in is on its way");
        Box(kPluginAlreadyOnItsWayTextId, MB_OK, false);
        return;
    }
    m_name = descriptor.name;
    const std::uint32_t offered = ParseVersionText(descriptor.versionText);
    bool pendingAdded = false;
    // The listed plug-in's update address before this link named it (a link that installs
    // nothing gives it back).
    std::optional<std::u16string> keptAddress;

    if (m_update) {
        if (m_installedVersion >= offered) {
            Notify(kPluginInstallCancelled);
            busy.Release();
            Box(kPluginUpToDateTextId, MB_OK, false);
            return;
        }
        if (Box(kPluginNewVersionTextId, MB_YESNO, false) != IDYES) {
            Notify(kPluginInstallCancelled);
            return;
        }
    } else {
        const bool confirmed = platform::RunOnMainThread([&descriptor]() -> platform::LRESULT {
                                   PluginInstallWindows* windows = Windows();
                                   return windows && windows->ConfirmInstall(descriptor) ? 1 : 0;
                               }) != 0;
        if (!confirmed) {
            Notify(kPluginInstallCancelled);
            return;
        }
        const std::u16string address = platform::Utf8ToUtf16(m_address);
        std::optional<std::uint32_t> listedVersion;
        if (!UsePluginManager(m_manager, [&](PluginManager& manager) {
                keptAddress = manager.GetPluginSettingText(descriptor.name, u"UpdateUrl");
                pendingAdded =
                    manager.AddAbstractPlugin(address, descriptor.name, descriptor.copyright,
                                              descriptor.description, descriptor.versionText);
                const Plugin* listed = pendingAdded ? nullptr : manager.FindPlugin(descriptor.name);
                if (const PluginInfo* info = listed ? listed->GetInfo() : nullptr)
                    listedVersion = info->version;
                // A listed plug-in that this link does not update keeps the address its updates
                // come from: any link naming it would otherwise become its update source.
                if (!pendingAdded && (!listedVersion || *listedVersion >= offered))
                    manager.SetPluginSettingText(descriptor.name, u"UpdateUrl",
                                                 keptAddress.value_or(std::u16string()));
            }))
            return; // the manager is gone: the program is ending
        if (pendingAdded) {
            Notify(kPluginInstallDownloading);
        } else if (!listedVersion || *listedVersion >= offered) {
            Notify(kPluginInstallCancelled);
            busy.Release();
            Box(kPluginAlreadyInstalledTextId, MB_OK, false);
            return;
        } else {
            m_installedVersion = *listedVersion;
            Notify(kPluginUpdateStarted);
        }
    }

    HttpFileFailure failure = HttpFileFailure::None;
    if (Download(descriptor, folder, failure)) {
        Notify(m_update ? kPluginUpdated : kPluginInstallDownloaded);
        busy.Release();
        Box(kPluginUpdateDoneTextId, MB_OK, false);
        return;
    }
    // The add-on manager lets go of a pending row first; then only the entry this
    // installation added goes: an installed plug-in's library stays loaded and listed.
    Notify(m_update ? kPluginUpdateFailed : kPluginInstallFailed);
    if (pendingAdded) {
        UsePluginManager(m_manager, [&descriptor](PluginManager& manager) {
            manager.RemovePlugin(descriptor.name);
        });
    } else if (!m_update) {
        // A link that offered a newer version of a listed plug-in and installed nothing: its
        // updates still come from where the installed version came from, not from a link
        // whose files never arrived. Another link that named the plug-in while this one's
        // files were on their way keeps the address it set.
        const std::u16string address = platform::Utf8ToUtf16(m_address);
        UsePluginManager(m_manager, [&](PluginManager& manager) {
            if (manager.GetPluginSettingText(descriptor.name, u"UpdateUrl") == address)
                manager.SetPluginSettingText(descriptor.name, u"UpdateUrl",
                                             keptAddress.value_or(std::u16string()));
        });
    }
    // Only now, with the pending entry gone and the update address given back: another
    // download of the plug-in would otherwise add its entry for this one to remove.
    busy.Release();
    // A bound the download passed is named after the usual text: the program log is not
    // where the operator looks.
    const std::uint32_t reasonId = failure == HttpFileFailure::TooLarge  ? kPluginFileTooLargeTextId
                                   : failure == HttpFileFailure::TooSlow ? kPluginFileTooSlowTextId
                                                                         : 0;
    if (!reasonId) {
        Box(kPluginUpdateFailedTextId, MB_OK, true);
        return;
    }
    platform::RunOnMainThread([reasonId]() -> platform::LRESULT {
        const std::string shown =
            LoadResString(kPluginUpdateFailedTextId) + "\n" + LoadResString(reasonId);
        return ShowMessageBox(shown, MB_OK, nullptr, kInformationHeadingId, true);
    });
}

bool PluginGrab::Download(const PluginDescriptor& descriptor, const std::string& folder,
                          HttpFileFailure& failure)
{
    failure = HttpFileFailure::None;
    namespace fs = std::filesystem;
    // Every name and address is checked before anything is fetched. A name of a file still
    // on its way is refused too: its file would stand where another file of the plug-in waits
    // or is kept meanwhile, the placement or the next start would remove it, and a staged
    // update's file of that name would never be moved in, while the update was reported done.
    for (const auto& [name, url] : descriptor.files) {
        if (!IsPlainPluginFileName(name) || IsPluginFileOnItsWayName(platform::Utf16ToUtf8(name)) ||
            !IsHttps(url)) {
            LogColor(kLogRed, "Plug-in file refused: \"%s\" from \"%s\"",
                     platform::Utf16ToUtf8(name).c_str(), url.c_str());
            return false;
        }
    }
    std::error_code error;
    fs::create_directories(folder, error);
    // Temporary names first: a loaded library is replaced only by a rename, and a failure
    // leaves nothing half-written. Each is listed while it may exist: the thread is not
    // waited for when the program ends, and the next start removes what it left.
    std::vector<std::pair<std::string, std::string>> arrived; // temporary, final
    auto forget = [&arrived] {
        for (const auto& [temporary, final] : arrived)
            GetSessionServices().ForgetPartialFile(temporary);
    };
    auto discard = [&arrived, &forget] {
        std::error_code ignored;
        for (const auto& [temporary, final] : arrived)
            fs::remove(temporary, ignored);
        forget();
    };
    for (const auto& [name, url] : descriptor.files) {
        const std::string final = (fs::path(folder) / platform::Utf16ToUtf8(name)).string();
        const std::string temporary = final + kPluginDownloadSuffix;
        arrived.emplace_back(temporary, final);
        GetSessionServices().RegisterPartialFile(temporary);
        if (!GetSessionServices().HttpGetFile(url, temporary, &failure)) {
            LogColor(kLogRed, "Plug-in file not downloaded: %s", AddressForLog(url).c_str());
            discard();
            return false;
        }
    }
    // Each old file waits under a backup name until every new one is in place: when a later
    // file cannot be placed, the files placed before it give way to their old versions again,
    // so the plug-in never runs with old and new files mixed.
    struct Placed
    {
        std::string final;
        std::string backup; // empty when there was no old file
    };
    std::vector<Placed> placed;
    auto restore = [&placed] {
        std::error_code ignored;
        for (auto it = placed.rbegin(); it != placed.rend(); ++it) {
            fs::remove(it->final, ignored);
            if (!it->backup.empty())
                fs::rename(it->backup, it->final, ignored);
        }
    };
    for (const auto& [temporary, final] : arrived) {
        std::string backup;
        std::error_code probe;
        error.clear();
        if (fs::exists(fs::symlink_status(final, probe))) {
            backup = final + kPluginBackupSuffix;
            fs::rename(final, backup, error);
        }
        if (!error) {
            placed.push_back({final, backup});
            fs::rename(temporary, final, error);
        }
        if (error) {
            LogColor(kLogRed, "Plug-in file not put in place: %s (%s)", final.c_str(),
                     error.message().c_str());
            restore();
            discard();
            return false;
        }
    }
    forget();
    std::error_code ignored;
    for (const Placed& file : placed) {
        if (!file.backup.empty())
            fs::remove(file.backup, ignored);
    }
    return true;
}

bool StartPluginInstall(std::uint32_t installedVersion, const std::string& descriptorAddress)
{
    // Native code comes only from a server whose certificate is checked.
    if (!IsHttps(descriptorAddress)) {
        LogColor(kLogRed, "Plug-in descriptor refused (not https): %s",
                 AddressForLog(descriptorAddress).c_str());
        platform::RunOnMainThread([]() -> platform::LRESULT {
            return ShowMessageBoxById(kPluginFileNotDownloadedTextId, MB_OK, nullptr,
                                      kInformationHeadingId, true);
        });
        return false;
    }
    auto grab = std::make_unique<PluginGrab>(installedVersion, descriptorAddress);
    platform::RunOnMainThread([]() -> platform::LRESULT {
        if (PluginInstallWindows* windows = Windows())
            windows->ShowAddinManager();
        return 0;
    });
    return PluginGrab::Start(std::move(grab));
}

bool CanStartPluginInstall()
{
    return true;
}

} // namespace vexlo
