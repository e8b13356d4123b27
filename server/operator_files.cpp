// Files between operators: the session's offer and acceptance, and the plug-in's start of
// each transfer connection (server/transfer_handler.h).

#include "core/message_box.h"
#include "core/program_log.h"
#include "core/rights.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/profile_connection.h"
#include "server/rizerods_port.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "server/zentravo_plugin.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace vexlo {

namespace {

constexpr std::uint32_t kNoRightTextId = 33211;
constexpr std::uint32_t kSendFailedTextId = 32923;
constexpr std::uint32_t kNotOnlineTextId = 32922;
constexpr std::uint32_t kOpenFailedTextId = 32938;
constexpr std::uint32_t kNotSentOfflineTextId = 61479;
constexpr std::uint32_t kNotReceivedOfflineTextId = 61480;
// "The document %1 was not accepted: your colleague offered it under the number of a file
// transfer that is running now ..."
constexpr std::uint32_t kIdInUseTextId = 61584;
// "The connection to the server was lost before %1 answered your offer of the file %2. ..."
constexpr std::uint32_t kOfferCutOffTextId = 61764;

// A transfer connects to the file proxy with the profile's login and HTTP proxy.
ProfileConnection TransferConnection(const Operator& profile, const std::string& fileProxy)
{
    const FileProxyAddress address = ParseFileProxy(fileProxy);
    return ProfileConnection(profile, address.host, address.port);
}

std::int64_t FileSize(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return -1;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? -1 : static_cast<std::int64_t>(size);
}

// The file's name as text, for the operator and the colleague: a name that is no UTF-8 (a
// file named in another encoding, as the desktop hands its path over byte for byte) is read
// in the ANSI code page. A line that is no UTF-8 would not go to the server at all.
std::string FileNameOf(const std::string& path)
{
    return platform::AnsiToUtf8(std::filesystem::path(path).filename().string());
}

// Asked again after a dialog: the link may have gone while it was open, and then no
// transfer can start.
bool LinkIsUp()
{
    const ZentravoPlugin* plugin = GetZentravoPlugin();
    return plugin && plugin->IsConnected();
}

// The chosen file cannot go: the link went while the operator chose it. False.
bool TellNotSentOffline(const std::string& path)
{
    ShowMessageBox(FormatResString(kNotSentOfflineTextId, IsolateText(FileNameOf(path))), MB_OK,
                   nullptr);
    return false;
}

void TellSendFailed(const std::string& path)
{
    ShowMessageBox(FormatResString(kSendFailedTextId, IsolateText(FileNameOf(path))), MB_OK,
                   nullptr);
}

// An offer's transfer id that a running or waiting transfer holds already (the colleague
// repeated an offer, or named one of this program's transfers): a receive under it would be
// taken for the other transfer by whatever stops a transfer by its id. Told, and true.
bool RefuseIdInUse(const std::string& transferId, const std::string& shownName)
{
    if (!OperatorTransfers::Instance().IsIdInUse(transferId))
        return false;
    LogColor(kLogRed, "The file offer %s is not accepted: a transfer under that id is running",
             transferId.c_str());
    ShowMessageBox(FormatResString(kIdInUseTextId, IsolateText(shownName)), MB_OK, nullptr);
    return true;
}

enum class OfferOutcome {
    kStarted,
    kFailed,
    // The transfer's connection never started, or its offer could not be sent, and its
    // window, which the operator looks at, says so already: a box as well would tell the same
    // failure twice.
    kToldInWindow,
};

OfferOutcome OfferFile(const SessionContext& context, const std::string& rizerodId,
                       const std::string& path);

// Offers the file to each contact and counts the offers started; true when one could not
// be offered and no window of its own said so. The file is opened for each offer: once it
// cannot be (it went, it is empty, it is locked), every further offer would fail the same
// way with the same box, so none is tried.
bool OfferToEach(SessionContext& context, const std::vector<std::string>& ids,
                 const std::string& path, int& started)
{
    bool failed = false;
    for (const std::string& id : ids) {
        const OfferOutcome outcome =
            GetRizerodsPort().HasRizerod(id) ? OfferFile(context, id, path) : OfferOutcome::kFailed;
        if (outcome == OfferOutcome::kStarted) {
            ++started;
            continue;
        }
        if (outcome == OfferOutcome::kFailed)
            failed = true;
        if (FileSize(path) < 1 || !std::ifstream(path, std::ios::binary).is_open())
            break;
    }
    return failed;
}

bool MaySendFiles()
{
    if (HasRight("APPLICATION_OBJ_SEND_FILE"))
        return true;
    ShowMessageBoxById(kNoRightTextId, MB_OK, nullptr);
    return false;
}

// toldInWindow (may be null): set when the transfer failed with its window telling why.
bool StartTransfer(ZentravoPlugin& plugin, bool receiving, const std::string& path,
                   std::int64_t size, const std::string& transferId, const ConnectParams* params,
                   bool* toldInWindow = nullptr)
{
    if (!plugin.IsConnected() || !params || transferId.empty())
        return false;
    auto transfer = std::make_shared<TransferHandler>();
    if (!transfer->Open(receiving, path, transferId, size))
        return false;
    OperatorTransfers::Instance().Add(transfer);
    if (plugin.ConnectSession(params, transfer.get()))
        return true;
    // Without a thread nothing reports the end: left in the table, it would count as running
    // until sign-out.
    transfer->EndUnstarted();
    if (toldInWindow)
        *toldInWindow = transfer->GetWindow() != nullptr;
    return false;
}

OfferOutcome OfferFile(const SessionContext& context, const std::string& rizerodId,
                       const std::string& path)
{
    const std::string networkId = GetRizerodsPort().GetRizerodProperty(rizerodId, "ZENTRAVO");
    Operator* profile = GetOperatorStore().GetCurrent();
    if (networkId.empty() || networkId == "$" || !profile)
        return OfferOutcome::kFailed;
    ZentravoPlugin* plugin = GetZentravoPlugin();
    if (!plugin)
        return OfferOutcome::kFailed;
    const ProfileConnection connection = TransferConnection(*profile, context.loginInfo.fileProxy);
    const std::int64_t size = FileSize(path);
    const std::string transferId = CreateUuidString();
    bool toldInWindow = false;
    if (!StartTransfer(*plugin, false, path, size, transferId, &connection.params, &toldInWindow))
        return toldInWindow ? OfferOutcome::kToldInWindow : OfferOutcome::kFailed;
    const std::shared_ptr<TransferHandler> transfer =
        OperatorTransfers::Instance().Find(transferId, false);
    if (transfer)
        transfer->SetPeer(networkId);
    Log("Send file %s to %s", path.c_str(), networkId.c_str());
    if (SendServerCommand(
            CmdSendFileQuestion(networkId, transferId, profile->GetId(), FileNameOf(path), size)))
        return OfferOutcome::kStarted;
    // The colleague never hears of the file: its transfer would wait for their answer until
    // the sign-out.
    LogColor(kLogRed, "The offer of %s to %s could not be sent", path.c_str(), networkId.c_str());
    if (!transfer)
        return OfferOutcome::kFailed;
    transfer->StopTransfer(false);
    // Its window, already open, shows the end: a box as well would tell it twice.
    return transfer->GetWindow() ? OfferOutcome::kToldInWindow : OfferOutcome::kFailed;
}

} // namespace

void EndOffersAtLinkLoss()
{
    for (const auto& [peer, path] : OperatorTransfers::Instance().StopUnansweredOffers()) {
        Log("The offer of %s to %s ended: the link to the server was lost.", path.c_str(),
            peer.c_str());
        RizerodsPort& store = GetRizerodsPort();
        const std::string contact = store.FindRizerodByProperty("ZENTRAVO", peer, false);
        std::string name =
            contact.empty() ? std::string() : store.GetRizerodProperty(contact, "name");
        if (name.empty() || name == "$")
            name = peer;
        ShowMessageBox(
            FormatResString2(kOfferCutOffTextId, IsolateText(name), IsolateText(FileNameOf(path))),
            MB_OK, nullptr);
    }
}

TransferFileDialogs& GetTransferFileDialogs()
{
    static TransferFileDialogs dialogs;
    return dialogs;
}

bool ZentravoPlugin::StartSendFile(const std::string& localPath, std::int64_t size,
                                   const std::string& transferId, const ConnectParams* params)
{
    return StartTransfer(*this, false, localPath, size, transferId, params);
}

bool ZentravoPlugin::StartReceiveFile(const std::string& localPath, std::int64_t size,
                                      const std::string& transferId, const ConnectParams* params)
{
    return StartTransfer(*this, true, localPath, size, transferId, params);
}

bool SessionContext::SendFile(const std::string& rizerodId, const std::string& path)
{
    return OfferFile(*this, rizerodId, path) == OfferOutcome::kStarted;
}

void SessionContext::HandleSendTo(const std::string& commandLine)
{
    // The desktop hands a file over at any time. Off line no rights are loaded, so the right
    // would be refused whatever the operator's role: being off line is the reason to tell.
    if (!signedIn) {
        ShowMessageBoxById(kNotOnlineTextId, MB_OK, nullptr);
        return;
    }
    if (!MaySendFiles())
        return;
    constexpr std::string_view kSwitch = "/sendto";
    const std::size_t at = commandLine.find(kSwitch);
    if (at == std::string::npos)
        return;
    // The switch is followed by one separator, then the path, quoted or not.
    const std::size_t start = at + kSwitch.size() + 1;
    std::string path = start < commandLine.size() ? commandLine.substr(start) : std::string();
    // The desktop quotes a path with blanks; a file whose own name holds a double quote is
    // taken as it is named, quoted or not.
    const auto isFile = [](const std::string& name) {
        std::error_code error;
        return std::filesystem::is_regular_file(name, error);
    };
    if (!isFile(path)) {
        if (path.size() > 2 && path.front() == '"' && path.back() == '"' &&
            isFile(path.substr(1, path.size() - 2)))
            path = path.substr(1, path.size() - 2);
        else
            std::erase(path, '"');
    }
    if (path.empty())
        return;
    const auto& choose = GetTransferFileDialogs().chooseOperatorForFile;
    std::string rizerodId;
    if (!choose || !choose(path, rizerodId) || rizerodId.empty())
        return;
    if (FileSize(path) < 1) {
        ShowMessageBoxById(kOpenFailedTextId, MB_OK, nullptr);
        return;
    }
    if (OfferFile(*this, rizerodId, path) == OfferOutcome::kFailed)
        TellSendFailed(path);
}

bool SessionContext::ChooseAndSendFile(std::string* outFileName, std::string rizerodId)
{
    if (!MaySendFiles())
        return false;
    if (!GetRizerodsPort().HasRizerod(rizerodId) || !signedIn)
        return false;
    const auto& choose = GetTransferFileDialogs().chooseFileToSend;
    const std::string path = choose ? choose() : std::string();
    if (path.empty())
        return false;
    if (!LinkIsUp())
        return TellNotSentOffline(path);
    // The contact may have been removed while the operator chose the file.
    if (!GetRizerodsPort().HasRizerod(rizerodId)) {
        TellSendFailed(path);
        return false;
    }
    if (outFileName)
        *outFileName = path;
    const OfferOutcome outcome = OfferFile(*this, rizerodId, path);
    if (outcome == OfferOutcome::kFailed)
        TellSendFailed(path);
    return outcome == OfferOutcome::kStarted;
}

bool SessionContext::ChooseAndSendFileToMany(std::string* outFileName,
                                             const std::vector<std::string>& ids)
{
    if (!MaySendFiles())
        return false;
    if (ids.empty() || !signedIn)
        return false;
    const auto& choose = GetTransferFileDialogs().chooseFileToSend;
    const std::string path = choose ? choose() : std::string();
    if (path.empty())
        return false;
    if (!LinkIsUp())
        return TellNotSentOffline(path);
    if (outFileName)
        *outFileName = path;
    int started = 0;
    if (OfferToEach(*this, ids, path, started))
        TellSendFailed(path);
    return started > 0;
}

int SessionContext::SendFiles(const std::vector<std::string>& rizerodIds,
                              const std::vector<std::string>& paths)
{
    if (rizerodIds.empty() || paths.empty() || !MaySendFiles() || !signedIn)
        return 0;
    int started = 0;
    for (const std::string& path : paths) {
        if (OfferToEach(*this, rizerodIds, path, started))
            TellSendFailed(path);
    }
    return started;
}

bool SessionContext::AcceptFile(const std::string& transferId, const std::string& path,
                                std::int64_t size)
{
    Operator* profile = GetOperatorStore().GetCurrent();
    // An empty offer reaches the transfer, which tells the operator so.
    if (!profile || size < 0 || path.empty())
        return false;
    ZentravoPlugin* plugin = GetZentravoPlugin();
    if (!plugin)
        return false;
    if (RefuseIdInUse(transferId, FileNameOf(path)))
        return false;
    const ProfileConnection connection = TransferConnection(*profile, loginInfo.fileProxy);
    return plugin->StartReceiveFile(path, size, transferId, &connection.params);
}

bool SessionContext::ChooseAndAcceptFile(std::string transferId, std::string offeredName,
                                         std::int64_t size)
{
    // Without the link no transfer can start: the operator is not asked where to save.
    const ZentravoPlugin* plugin = GetZentravoPlugin();
    if (!plugin || !plugin->IsConnected())
        return false;
    const std::string proposed = SafeOfferedFileName(offeredName);
    // Not asked where to save a file that could not be received.
    if (RefuseIdInUse(transferId, proposed))
        return false;
    const auto& choose = GetTransferFileDialogs().chooseSaveTarget;
    const std::string path = choose ? choose(proposed) : std::string();
    if (path.empty())
        return false;
    // The link went while the operator chose where to save: the colleague's offer is lost.
    if (!LinkIsUp()) {
        ShowMessageBox(FormatResString(kNotReceivedOfflineTextId, IsolateText(proposed)), MB_OK,
                       nullptr);
        return false;
    }
    return AcceptFile(transferId, path, size);
}

} // namespace vexlo
