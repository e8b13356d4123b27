#include "shell/ui/window_ports.h"

#include "administration/ui/account_wizard_dlg.h"
#include "administration/ui/answers_dlg.h"
#include "administration/ui/broadcast_dlg.h"
#include "administration/ui/multi_account_wizard_dlg.h"
#include "administration/ui/roles_dlg.h"
#include "administration/ui/web_forms_dlg.h"
#include "administration/ui/workgroups_dlg.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/description_dlg.h"
#include "contacts/ui/rizerod_card_sources.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "conversations/chat_window_services.h"
#include "conversations/ui/chat_call_links.h"
#include "core/host_window.h"
#include "core/main_frame_messages.h"
#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/ui/addin_manager_dlg.h"
#include "imgateway/proxy_im_protocol_plugin.h"
#include "imgateway/proxy_im_session.h"
#include "imgateway/session_observer.h"
#include "platform/text/text.h"
#include "preferences/ui/protocol_status_images.h"
#include "server/session_context.h"
#include "shell/layer_ports.h"
#include "shell/sounds.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/main_frame_parts.h"
#include "shell/ui/notification_popups.h"
#include "shell/ui/zentravo_view.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/callback_control.h"
#include "telephony/ui/phone_dlg.h"
#include "telephony/ui/transfer_call_dlg.h"

#include <QPointer>
#include <QString>

#include <map>

#include <memory>

namespace vexlo {

namespace {

// "The program could not restart itself, so the change to the networks is not applied
// yet. ..."
constexpr std::uint32_t kNetworkRestartFailedTextId = 61665;

// The incoming-call popups by the handle the phone manager keeps; a popup leaves when it is
// freed.
std::map<void*, QPointer<InfoPopup>>& CallPopups()
{
    static std::map<void*, QPointer<InfoPopup>> popups;
    return popups;
}

InfoPopup* FindCallPopup(void* handle)
{
    const auto it = CallPopups().find(handle);
    return it == CallPopups().end() ? nullptr : it->second.data();
}

PhoneWindowPort MakePhoneWindowPort()
{
    PhoneWindowPort port;
    port.showIncomingCall = [](int callId, const std::string& remote) -> void* {
        // The caller's contact by name, else the address as the caller gave it.
        RizerodStore& rizerods = GetRizerodStore();
        const std::string id = rizerods.FindRizerodByPhone(remote);
        const std::string shown = id.empty() ? remote : rizerods.GetDisplayName(id);
        InfoPopup* popup = ShowIncomingCallPopup(callId, shown);
        if (popup) {
            CallPopups()[popup] = popup;
            // A popup that was answered, or closed by itself, is freed without a word to the
            // port: its handle goes with it, or every call of the day would leave one.
            QObject::connect(popup, &QObject::destroyed, [popup] { CallPopups().erase(popup); });
        }
        return popup;
    };
    port.isPopupShown = [](void* handle) {
        const InfoPopup* popup = FindCallPopup(handle);
        return popup && popup->IsOpen();
    };
    port.closePopup = [](void* handle) {
        if (InfoPopup* popup = FindCallPopup(handle))
            popup->Close();
        CallPopups().erase(handle);
    };
    port.stopSounds = [] { StopSounds(); };
    port.startBeeper = [] { StartBeeper(); };
    port.playDialSound = [] { PlayDialSound(); };
    port.playProgramSound = [](const std::string& fileName) {
        const std::string sounds = GetProgramFolder(kSoundsFolder);
        if (!sounds.empty())
            PlayProgramSoundFile(sounds + fileName);
    };
    InstallPhoneWindow(port, [] { return static_cast<QWidget*>(GetMainFrame()); });
    port.showMessage = [](const std::string& text, std::uint32_t headingId, bool failure) {
        ShowMessageBox(text, MB_OK,
                       static_cast<void*>(GetSessionContext().settings.GetPreferencesWindow()),
                       headingId, failure);
    };
    return port;
}

// Where the gateway's reports that are not a network plug-in's go. Called on the gateway's
// thread with the session's mutex held: everything is posted.
void InstallGatewayObserverHost()
{
    ProxyIMObserverHost host;
    host.gatewayDown = [](int code) {
        auto notice = std::make_unique<AddinProtocolNotice>();
        notice->fault = code == ProxyIMErrorGatewayRefused ? kAddinGatewayRefused
                        : code == ProxyIMErrorNoGateway    ? kAddinNoGateway
                                                           : kAddinGatewayLost;
        PostAddinProtocolNotice(1, std::move(notice));
    };
    host.gatewayUnreachable = [] {
        auto notice = std::make_unique<AddinProtocolNotice>();
        notice->fault = kAddinGatewayUnreachable;
        PostAddinProtocolNotice(1, std::move(notice));
    };
    host.protocolsOffered = [](const std::vector<ProxyIMNetworkEntry>& networks) {
        // The add-ons manager lists what is offered; the operator's own list of networks
        // stays as the operator made it.
        auto notice = std::make_unique<AddinProtocolNotice>();
        for (const ProxyIMNetworkEntry& network : networks) {
            if (network.networkId > 0)
                notice->networks.push_back(
                    AddinNetwork{static_cast<std::uint32_t>(network.networkId),
                                 platform::Utf16ToUtf8(network.name)});
        }
        PostAddinProtocolNotice(2, std::move(notice));
    };
    host.statusImages = [](int networkId, const std::vector<std::uint8_t>& bitmap) {
        if (networkId > 0)
            OnProtocolStatusImages(
                AddinNetworkImages{static_cast<std::uint32_t>(networkId), bitmap}, 3);
    };
    host.property = [](int networkId, bool found, const std::string& name,
                       const std::string& value) {
        auto record = std::make_unique<ImPropertyRecord>();
        record->networkId = static_cast<std::uint32_t>(networkId);
        record->found = found;
        record->name = name;
        record->value = value;
        // Dropped when the main frame does not exist.
        if (platform::HWND frame = GetMainWindow())
            PostRecord(frame, WM_IM_PROPERTY, 0, std::move(record));
    };
    SetProxyIMObserverHost(std::move(host));
    InstallProxyIMSessionObserver();

    // The add-ons manager's network tab asks the gateway through these.
    AddinGatewayRequests requests;
    requests.getProtocols = [] { GetProxyIMSession().GetProtocols(); };
    requests.getStatusImages = [](std::uint32_t networkId) {
        GetProxyIMSession().GetProtocolStatusBitmap(static_cast<int>(networkId));
    };
    SetAddinGatewayRequests(std::move(requests));
}

// What the networks' plug-ins open on the main thread: the description editor, the search
// window's rows, the restart.
void InstallGatewayPluginHost()
{
    ProxyIMPluginHost host;
    host.editStatusDescription = [](const std::u16string& key, std::u16string& text) {
        std::string edited = platform::Utf16ToUtf8(text);
        if (!EditStatusDescription(platform::Utf16ToUtf8(key), edited))
            return false;
        text = platform::Utf8ToUtf16(edited);
        return true;
    };
    host.addSearchResult = [](const std::string& network, const std::string& rowId,
                              const std::vector<std::pair<std::string, std::string>>& values) {
        SearchRizerodsDlg* search = GetSearchRizerodsDlg();
        if (!search)
            return false;
        // The window reads its properties under the dictionary's keys.
        const RizerodStore& store = GetRizerodStore();
        Props properties;
        for (const auto& [name, value] : values) {
            Property field;
            properties[store.FindPropertyByName(&field, name) ? field.key : name] = value;
        }
        search->AddResult(network, rowId, properties);
        return true;
    };
    host.searchFinished = [] {
        if (SearchRizerodsDlg* search = GetSearchRizerodsDlg())
            search->OnNetworkSearchFinished();
    };
    host.searchFailed = [](bool unanswered) {
        if (SearchRizerodsDlg* search = GetSearchRizerodsDlg())
            search->OnNetworkSearchFailed(unanswered);
    };
    host.restartApplication = [] {
        // The operator answered Yes and waits for the program to come back: a restart that
        // did not start leaves the disabled network's plug-in running until the next start.
        if (!RestartApplication())
            ShowMessageBoxById(kNetworkRestartFailedTextId, MB_OK, nullptr, kInformationHeadingId,
                               true);
    };
    SetProxyIMPluginHost(std::move(host));
}

} // namespace

std::optional<WebForm> EditWebFormInWindow(QWidget* parent, const WebForm& form)
{
    WebFormDlg dialog(parent);
    dialog.name = form.name;
    dialog.html = form.text;
    if (WebFormDlg::Runner()(dialog) != IDOK)
        return std::nullopt;
    return WebForm{dialog.name, dialog.html};
}

void InstallWindowPorts()
{
    InstallModelPorts();
    // The chat archive's search compares texts composed, as the lists' filters do: "rené"
    // finds a name stored with its accent apart, and the other way round.
    SetTextComposer([](std::string_view text) {
        return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
            .normalized(QString::NormalizationForm_C)
            .toStdString();
    });
    SetAvatarPort(&GetRizerodAvatarPort());
    Avatar::SetMenuOpener(OpenRizerodCardMenu);
    SetCallLinkPort(&GetChatCallLinks());
    InstallRolesWindow();
    InstallDepartmentWindow();
    InstallAccountWizard();
    InstallMultiAccountWizard();
    InstallBroadcastWindow();
    SetWebFormEditor(&EditWebFormInWindow);
    SetXmlImportChooser(&GetImportXmlChooser());
    SetPhoneWindowPort(MakePhoneWindowPort());
    SetCallAnswerer(
        [](int callId, bool answer, const std::string& remote, const std::string& rizerodId) {
            GetPhoneManager().AnswerIncomingCall(callId, answer, remote, rizerodId);
        });
    InstallCallTransferHook();
    InstallCallbackMenuPresenter();
    GetCallbackManager().SetNewCallbackNotifier(
        [](const std::string& id, int queued) { ShowNewCallbackPopup(id, queued); });
    CallbackControl::SetCaptionSink([](const std::string& caption) {
        if (CMainFrame* frame = GetMainFrame())
            if (MainView* view = frame->GetMainView())
                view->SetTabCaption(kViewTabCallbacks, QString::fromStdString(caption));
    });
    InstallGatewayObserverHost();
    InstallGatewayPluginHost();
    // A message of an outside network opens its contact's chat window.
    SetChatWindowServices(&GetChatWindowServicesImpl());
}

std::size_t GetIncomingCallPopupHandleCount()
{
    return CallPopups().size();
}

} // namespace vexlo
