#pragma once

// Installing and updating plug-ins from a plug-in descriptor (a small XML document at a web
// address naming the plug-in, its version and its files): one download thread (PluginGrab)
// per request reads the descriptor, asks the operator, downloads the files where the next
// start picks them up and reports its progress to the add-on manager.
//
// Native code is accepted only over https with a checked certificate, and only under plain
// file names that do not end as the download's temporaries or backups ("*.download",
// "*.previous") or as the add-on manager's unfinished copies. Files are downloaded under temporary
// names and renamed into place once all of them arrived, so a failure leaves nothing half-written
// and never touches a loaded library. A failed installation removes only the pending entry it added
// itself. One plug-in is downloaded by one request at a time; another request for it is turned
// back meanwhile.
//
// Threads: the download runs on its own thread; every question, box and progress report goes
// to the main thread, where the windows live, and the thread waits for it.

#include "core/plugin_manager.h"
#include "core/session_services.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vexlo {

// The progress codes the download reports to the add-on manager.
enum PluginInstallProgress : int {
    kPluginInstallCancelled = 0,
    kPluginInstallFailed = 1,
    kPluginInstallDownloading = 2,
    kPluginInstallDownloaded = 3,
    kPluginUpdateStarted = 4,
    kPluginUpdateFailed = 5,
    kPluginUpdated = 6,
};

// String ids of the download's boxes.
inline constexpr std::uint32_t kPluginFileNotDownloadedTextId = 34313; // descriptor failed
inline constexpr std::uint32_t kPluginXmlNotParsedTextId = 34242;
inline constexpr std::uint32_t kPluginNewVersionTextId = 34320; // Yes/No
inline constexpr std::uint32_t kPluginUpToDateTextId = 34325;
inline constexpr std::uint32_t kPluginAlreadyInstalledTextId = 34314;
inline constexpr std::uint32_t kPluginUpdateFailedTextId = 34322;
inline constexpr std::uint32_t kPluginUpdateDoneTextId = 34321;
// Why a file was not downloaded: a line after the failure's text.
inline constexpr std::uint32_t kPluginFileTooLargeTextId = 61473;
inline constexpr std::uint32_t kPluginFileTooSlowTextId = 61474;
// Another download of the plug-in is still on its way.
inline constexpr std::uint32_t kPluginAlreadyOnItsWayTextId = 61566;

// What a descriptor says.
struct PluginDescriptor
{
    std::u16string name;
    std::u16string displayName; // the name when the descriptor has none
    std::u16string description;
    std::u16string versionText;
    std::u16string copyright;
    // File name to store -> download address; pairs with an empty name and address both are
    // left out, a repeated name keeps its last address.
    std::map<std::u16string, std::string> files;
};

// Reads a descriptor: the first "plugin" element under the document element "root". False
// when the text is not well-formed XML (wellFormed false), or has no such element or its
// name is empty (wellFormed true).
bool ParsePluginDescriptor(std::string_view text, PluginDescriptor& descriptor,
                           bool* wellFormed = nullptr);

// A file name a descriptor may give: a plain name, not empty, without a path separator and
// not "." or "..".
bool IsPlainPluginFileName(std::u16string_view name);

// What a download's file is called until every file of the plug-in arrived: its final
// name and this.
inline constexpr const char* kPluginDownloadSuffix = ".download";

// Whether the path is one a download writes before the file is whole: "<plain name>.download"
// right in the folder installations or updates are written to. The start removes such a file
// that a run which ended meanwhile left behind, and nothing else.
bool IsPluginDownloadTemporary(const std::string& path);

// What an old file is called while the new one takes its place: its name and this.
inline constexpr const char* kPluginBackupSuffix = ".previous";

// Whether a file name is one of a plug-in file still on its way: a download's temporary or
// backup ("*.download", "*.previous"), or a copy the add-on manager has not finished ("*.copy-"
// and six characters). The start leaves such a file where it is, so a descriptor may not give
// a file such a name.
bool IsPluginFileOnItsWayName(std::string_view name);

// At start, before the temporaries of a killed run are removed (RemoveLeftoverPartialFiles
// calls it first) and before plug-ins load: settles the backups that a download cut off
// while it put its files in place left in the folders installations and updates are written
// to. Where that placement did not finish (a backup without its file beside it, or a
// temporary still waiting), every backup of the folder goes back over its file, so the
// plug-in runs whole in its old version; where it did, the backups are removed. Only regular
// files "<plain name>.previous" are touched, beside a regular file or nothing; the backup of
// a file named like a backup or a temporary is left, as it cannot be told whose it is. Each
// step is logged. A folder in foldersInUse is left alone: another instance that still runs
// is putting an update's files in place there. The number of backups put back or removed.
int SettleInterruptedPluginUpdates(const std::vector<std::string>& foldersInUse = {});

// The windows the download talks to; the add-on manager's side installs them. Called on the
// main thread.
class PluginInstallWindows
{
public:
    virtual ~PluginInstallWindows() = default;
    // Opens the add-on manager on its first tab, or brings it to the front.
    virtual void ShowAddinManager() = 0;
    // The confirmation of a new plug-in (PluginDownloadDlg); true for "Install Now".
    virtual bool ConfirmInstall(const PluginDescriptor& descriptor) = 0;
    // A progress code for the add-on manager, when it is open.
    virtual void NotifyAddinManager(const std::u16string& name, int code) = 0;
};
// Borrowed; null removes them (the download then asks nothing and installs nothing new).
void SetPluginInstallWindows(PluginInstallWindows* windows);
// The download threads still running: a thread goes on after its last notice (its link's
// clean-up), and the exit does not wait for it.
int RunningPluginGrabs();

// Where installations (userPlugins) and updates (tempPlugins) are written; the program's
// default folders unless set (tests).
void SetPluginInstallFolders(const PluginManager::Folders& folders);

// One installation or update; Start runs it on a thread of its own, which frees the object
// when done.
class PluginGrab final
{
public:
    PluginGrab(std::uint32_t installedVersion, std::string descriptorAddress);

    // False when the thread could not be started (the object is then still the caller's).
    static bool Start(std::unique_ptr<PluginGrab> grab);
    // The body; on the download thread.
    void Run();

private:
    // failure says why a file was not downloaded (None when the files arrived or the
    // failure was not the download's).
    bool Download(const PluginDescriptor& descriptor, const std::string& folder,
                  HttpFileFailure& failure);
    void Notify(int code);
    int Box(std::uint32_t textId, int buttons, bool error);

    bool m_update;
    // The plug-in manager this download lists its plug-in with: the exit frees it while the
    // thread may still run, and the download then leaves it alone.
    std::uint64_t m_manager;
    std::uint32_t m_installedVersion;
    std::string m_address;
    std::u16string m_name;
};

// Starts the download of the descriptor at the address: an update of a plug-in installed
// at that version when the version is not 0, else an installation. True when started.
bool StartPluginInstall(std::uint32_t installedVersion, const std::string& descriptorAddress);

// Whether StartPluginInstall can start anything in this build.
bool CanStartPluginInstall();

} // namespace vexlo
