// The main frame's side of signing in and out: what a ready session finishes, sign-out and
// the per-session stores it empties, the tray icon's clicks and menu, and the command lines
// that a second start hands over.

#include "core/text_helpers.h"
#include "shell/ui/main_frame.h"

#include "administration/rights_manager.h"
#include "administration/ui/roles_dlg.h"
#include "administration/ui/users_dlg.h"
#include "calendar/calendar_event_store.h"
#include "calendar/ui/calendar_page.h"
#include "calendar/ui/calendar_windows.h"
#include "contacts/import_rizerods.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/import_rizerods_dlg.h"
#include "contacts/ui/profile_dlg.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "controls/abstract_list.h"
#include "conversations/chat_info_registry.h"
#include "conversations/chat_manager.h"
#include "conversations/conversation_log.h"
#include "conversations/support_ruzaru.h"
#include "conversations/ui/history_dlg.h"
#include "conversations/ui/transfer_dlg.h"
#include "core/chat_database.h"
#include "core/forbidden_menu_items.h"
#include "core/message_box.h"
#include "core/plugin_download.h"
#include "core/plugin_manager.h"
#include "core/protocol_services.h"
#include "core/program_log.h"
#include "core/session_frame.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "core/ui/addin_manager_dlg.h"
#include "platform/text/text.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/screen_place.h"
#include "platform/ui/tray.h"
#include "preferences/private_fields.h"
#include "server/im_gateway_port.h"
#include "server/session_context.h"
#include "server/transfer_handler.h"
#include "server/zentravo_plugin.h"
#include "shell/command_line.h"
#include "shell/idle_monitor.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/ribbon_layout.h"
#include "shell/ui/tip_window.h"
#include "shell/ui/welcome_dlg.h"
#include "shell/update_check.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/phone_dlg.h"
#include "visitors/ui/visitor_windows.h"
#include "visitors/visitors_manager.h"

#include <QCursor>
#include <QScopedValueRollback>
#include <QUrl>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo {

namespace {

using platform::UINT;

constexpr int kTrayMenuId = 8;

// A call that a link or a second start asks for.
constexpr int kCallFromLink = 2;

constexpr std::uint32_t kInstallQuestionTextId = 34308;
constexpr std::uint32_t kNoPermissionTextId = 33211;

bool IsServerConnected()
{
    const ZentravoPlugin* plugin = GetZentravoPlugin();
    return plugin && plugin->IsConnected();
}

// Signs in with the current profile unless the link is up already.
void SignInUnlessConnected()
{
    if (!IsServerConnected())
        GetSessionContext().SignIn(true, false);
}

// The open add-ons manager, or null; with forget, no longer known as the open one (it is
// going: an opening meanwhile makes a new one).
AddinManagerDlg* FindAddinManager(bool forget)
{
    Preferences& settings = GetSessionContext().settings;
    std::lock_guard lock(settings.GetAddinManagerMutex());
    AddinManagerDlg* window = settings.GetAddinManager();
    if (forget)
        settings.SetAddinManager(nullptr);
    return window;
}

// A link that the program installs a plug-in from, as opposed to a contact's id or a
// number: a scheme and a host.
bool IsUrl(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    return url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty();
}

} // namespace

// --- a ready session -------------------------------------------------------------------------

void CMainFrame::OnSessionReady()
{
    SessionContext& session = GetSessionContext();
    m_sessionLogin = GetCurrentOperatorId();
    ApplyAccountsAfterLogin(session.settings);
    ApplySettings();
    UpdateStatusUI(session.status);
    // The first ready session since start or since a sign-out.
    if (session.signedOut) {
        if (m_view)
            m_view->LoadWebPanels();
        // The main view's calendar shows the own calendar from now on.
        if (CalendarPage* calendar = GetMainCalendarPage())
            calendar->SetOwner(GetRizerodStore().GetMyId());
        ShowMainWindowAfterSignIn();
        // The welcome window, or the tip of the day when it is not due.
        const Preferences& settings = session.settings;
        if (settings.GetBoolSetting("QuickStart") ||
            settings.GetBoolSetting("ShowVexloAccountCreator"))
            ShowWelcomeWindow();
        else
            TipHolder::Instance().Show(false, this);
    }
    if (m_updateCheckPending) {
        m_updateCheckPending = false;
        if (GetRightsManager().HasRight("DASHBOARDS_VIEW_INSTALL"))
            StartUpdateCheck(true);
    }
    if (!m_pendingRemoteCommand.empty()) {
        const std::string command = std::move(m_pendingRemoteCommand);
        m_pendingRemoteCommand.clear();
        RunRemoteCommand(command);
    }
}

WelcomeDlg* CMainFrame::GetWelcomeWindow() const
{
    return m_welcome;
}

void CMainFrame::ShowWelcomeWindow()
{
    if (m_welcome) {
        m_welcome->showNormal();
        BringWindowToForeground(m_welcome);
        return;
    }
    m_welcome = new WelcomeDlg(this);
    m_welcome->Create(WelcomeDlg::IDD, this);
    BringWindowToForeground(m_welcome);
}

void CMainFrame::ShowMainWindowAfterSignIn()
{
    const bool compact = m_compact && GetSessionContext().settings.GetBoolSetting("LiteMode") &&
                         GetRightsManager().HasRight("APPLICATION_OBJ_COMPACT_MODE");
    if (compact) {
        hide();
        m_compact->Show(true);
        m_compact->BringToForeground();
        return;
    }
    if (m_compact)
        m_compact->Show(false);
    ShowMainWindow(true, false);
    // The session becomes ready by itself, also while a box asked something meanwhile: that
    // box stays above the frame and keeps the focus.
    platform::ui::RaiseBelowModal(*this, true);
}

// --- signing out -----------------------------------------------------------------------------

void CMainFrame::SignOut()
{
    // Asked for again (the tray's) while this one asks whether to keep changes: that
    // question stays the operator's, and one sign-out is enough.
    if (m_signingOut)
        return;
    // Chosen from the tray while a dialog, message box or menu runs its own loop: the code
    // that opened it goes on when it returns, and the sign-out closes the chat windows and
    // empties the stores that code may use. The loop ends first; the sign-out comes back.
    if (EndOpenLoopsFirst(m_signOutWait, &CMainFrame::SignOut))
        return;
    const QScopedValueRollback<bool> signingOut(m_signingOut, true);
    // The link's end below would fail an import's waiting creations and open its report over
    // the login window.
    EndWaitingImports();
    Preferences& settings = GetSessionContext().settings;
    settings.SaveWindowLayout();
    // An open preferences window asks first: what it saves on Yes includes properties of the
    // own contact, which reach the server only while the link and the own id are there.
    if (SessionFrame* frame = GetSessionFrame())
        frame->ClosePreferencesWindow();
    // So do contact windows with changes, for the same reason.
    CloseRizerodWindows(true);
    // The add-ons manager closes as its close box closes it, asking to restart when a change
    // needs it (ResetSessionState takes what stays open).
    if (AddinManagerDlg* addins = FindAddinManager(false))
        addins->close();
    DisconnectAll();
    SessionContext& session = GetSessionContext();
    session.signedOut = true;
    m_sessionLogin.clear();
    GetRizerodStore().SetMyId({});
    ResetSessionState();
    if (settings.GetBoolSetting("LiteMode") && m_compact)
        m_compact->Show(false);
    else
        hide();
    ShowLoginDialog(this);
}

void CMainFrame::EndOtherOperatorsSession()
{
    SessionContext& session = GetSessionContext();
    if (session.signedOut || m_sessionLogin.empty() || GetCurrentOperatorId() == m_sessionLogin)
        return;
    Log("Signed in as %s while the session of %s was kept: it ends now.",
        GetCurrentOperatorId().c_str(), m_sessionLogin.c_str());
    session.settings.SaveWindowLayout();
    // The next ready session is a first one: the settings, accounts and panels of the new
    // login load then, and the main calendar shows its own calendar.
    session.signedOut = true;
    m_sessionLogin.clear();
    // The networks still signed on with the ended operator's accounts sign off, as at a
    // sign-out; the server's link is the new operator's and stays.
    GetImGatewayPort().Reset();
    const ZentravoPlugin* server = GetZentravoPlugin();
    for (const std::u16string& name : GetPluginManager().GetPluginNames(PLUGIN_KIND_PROTOCOL)) {
        ProtocolPlugin* plugin = FindProtocolPlugin(name);
        if (plugin && plugin != server)
            plugin->Disconnect();
    }
    GetRizerodStore().SetMyId({});
    ResetSessionState();
}

void CMainFrame::ResetSessionState()
{
    ChatManager::Instance().CloseAllChatWindows();
    // Windows that edit or show the ended session's records would act on the next one's, or
    // show them to the next operator: the own profile, the operators, the roles, contacts
    // and their import and search, visitors and transcripts. Unsaved changes cannot reach the
    // server any more.
    CloseOwnProfileDlg();
    CloseUsersDlg();
    CloseRolesDlg();
    CloseRizerodWindows(false);
    CloseImportRizerodsDlgs();
    // An import still waiting for the server's answers would report to the next operator.
    EndWaitingImports();
    // A report already shown lists the names and ids the ended operator imported.
    CloseImportReports();
    CloseSearchRizerodsDlg();
    CloseVisitorWindows();
    CloseHistoryWindows();
    // The welcome window's pages and links are the ended operator's (the account manager of
    // an administrator among them): they would open the windows above for the next one, or
    // for nobody while signed out. The next ready session shows it anew when it is due.
    if (WelcomeDlg* welcome = m_welcome) {
        m_welcome = nullptr;
        welcome->hide();
        welcome->deleteLater();
    }
    // The add-ons manager's tabs follow the ended operator's rights and its networks are that
    // operator's accounts: whoever signs in next would install, ban or enable plug-ins and
    // networks through it. A login of another operator cannot ask, so it goes without the
    // question to restart; what needs one takes effect at the next start.
    if (AddinManagerDlg* addins = FindAddinManager(true)) {
        addins->hide();
        addins->deleteLater();
    }
    // The questions the ended session asked (a colleague's transfer, a file offer) go
    // unanswered: a link that was down already reports no end of its own to close them.
    InfoPopup::DiscardSessionPopups();
    // The files between operators that it sent or received end with it: their windows name
    // the operator's files and open the one received, and an offer still waiting would go
    // out once its colleague answers, with its operator gone.
    CloseTransferWindows();
    OperatorTransfers::Instance().StopAll();
    // The reminders shown are the ended session's events: dismissing one would record it for
    // the next operator. The window fills anew when it is next shown.
    if (CRemindersDialog* reminders = GetRemindersDialog())
        reminders->hide();
    // An away the idle monitor set was the ended operator's: the next one's first input must
    // not turn an away they chose into the status the ended operator had before.
    GetIdleMonitor().ForgetAutoAway();
    // What the operator typed into the lists' filter boxes was their search (a colleague's or
    // a visitor's name): the next operator's lists would open filtered by it.
    std::vector<QWidget*> listWindows{this};
    if (CompactWindow* compact = FindCompactWindow())
        listWindows.push_back(compact->GetWidget());
    for (QWidget* window : listWindows) {
        for (FilterEdit* filter :
             window ? window->findChildren<FilterEdit*>() : QList<FilterEdit*>())
            filter->Clear();
    }
    // The recent conversations are the operator's own; the next one's come from its file.
    ConversationLog::Instance().ClearForNextOperator();
    // So are the moderated rooms and their questions: an answer would go out on the next
    // operator's link.
    ChatInfoRegistry::Instance().Clear();
    // The chat archive is the ended operator's file (the chat and history windows that wrote
    // or read it are closed above). It stays closed until the next sign-in has found its own
    // contact and opens that operator's: the next operator's lines must not go into it, nor
    // its transcripts and remembered texts be shown to them meanwhile.
    CloseChatsDatabase();
    GetRizerodStore().Clear();
    GetCalendarEventStore().Clear();
    SupportRuzaru::Instance().Clear();
    VisitorsManager::Instance().Clear();
    GetCallbackManager().Clear();
    if (m_view)
        m_view->RemoveAllWebPanels();
    SessionContext& session = GetSessionContext();
    session.requestedAvatars.clear();
    session.DropXmlVersionWaiters();
    // The networks' proxy account the server gave the ended operator: the networks' plug-ins
    // are handed it while signed on, and the next login reply brings the next operator's.
    session.loginInfo.messengerProxyLogin.clear();
    session.loginInfo.messengerProxyPassword.clear();
    // The gateway's networks are this operator's: their plug-ins go with the session.
    RemoveProtocolAccounts(session.settings);
    PhoneManager& phone = GetPhoneManager();
    phone.HangUp();
    phone.LogoutAccounts(0);
    phone.Reset();
    // The phone window stays for the program's life; its recent numbers are this operator's.
    if (PhoneDlg* phoneWindow = FindPhoneDlg())
        phoneWindow->ClearHistory();
    UpdateTrayTip();
}

// --- the tray --------------------------------------------------------------------------------

void CMainFrame::OnTrayNotify(UINT mouseMessage)
{
    switch (mouseMessage) {
    case platform::ui::WM_LBUTTONDOWN:
    case platform::ui::WM_LBUTTONDBLCLK:
        m_router->Execute(kShowCommandId);
        break;
    case platform::ui::WM_RBUTTONUP: {
        const platform::Menu menu = BuildTrayMenu();
        raise();
        const UINT chosen = platform::ui::TrackPopupMenu(menu, QCursor::pos(), this);
        if (chosen)
            RunTrayCommand(chosen);
        break;
    }
    default:
        break;
    }
}

platform::Menu CMainFrame::BuildTrayMenu() const
{
    platform::Menu menu = LoadPopupMenu(kTrayMenuId);
    menu.ModifyMenu(kShowCommandId, platform::MF_BYCOMMAND | platform::MF_DEFAULT, kShowCommandId,
                    menu.GetMenuString(kShowCommandId, platform::MF_BYCOMMAND));
    const SessionContext& session = GetSessionContext();
    if (session.signedIn) {
        UINT current = 0;
        switch (session.status) {
        case kStatusAway:
            current = kCmdAway;
            break;
        case kStatusFreeForChat:
            current = kCmdFreeForChat;
            break;
        case kStatusFreeForCall:
            current = kCmdFreeForCall;
            break;
        case kStatusOnline:
            current = kCmdAvailable;
            break;
        case kStatusInvisible:
            current = kCmdInvisible;
            break;
        default:
            break;
        }
        if (current)
            menu.EnableMenuItem(current, platform::MF_BYCOMMAND | platform::MF_GRAYED);
    }
    RemoveForbiddenMenuItems(menu);
    menu.RemoveMenu(session.signedOut ? kSignOutCommandId : kSignInCommandId,
                    platform::MF_BYCOMMAND);
    // A command whose window comes later is offered disabled, as on the ribbon.
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const UINT id = menu.GetMenuItemID(i);
        if (id != 0 && id != ~0u && !m_router->QueryState(static_cast<int>(id)).enabled)
            menu.EnableMenuItem(id, platform::MF_BYCOMMAND | platform::MF_GRAYED);
    }
    return menu;
}

void CMainFrame::RunTrayCommand(UINT command)
{
    SessionContext& session = GetSessionContext();
    switch (command) {
    case kCmdAway:
        SignInUnlessConnected();
        session.SetStatus(kStatusAway);
        break;
    case kCmdFreeForChat:
        SignInUnlessConnected();
        session.SetStatus(kStatusFreeForChat);
        break;
    case kCmdFreeForCall:
        SignInUnlessConnected();
        session.SetStatus(kStatusFreeForCall);
        break;
    case kCmdInvisible:
        SignInUnlessConnected();
        session.SetStatus(kStatusInvisible);
        break;
    case kCmdAvailable:
        // Not connected: the sign-in logs in as available, not with the stored status.
        SignInUnlessConnected();
        session.SetStatus(kStatusOnline);
        break;
    case kCmdOffline:
        // Also while a lost link waits for its next attempt: it must not come back.
        DisconnectServer();
        break;
    case kSignInCommandId:
        ShowLoginDialog(this);
        break;
    case kSignOutCommandId:
        SignOut();
        break;
    case kShowCommandId:
    case kCmdStatusDescription:
    case kCmdDiagnostics:
    case kExitCommandIdMainFrame:
    default:
        m_router->Execute(static_cast<int>(command));
        break;
    }
}

// --- handed-over commands --------------------------------------------------------------------

platform::LRESULT CMainFrame::OnCopyData(const platform::COPYDATASTRUCT* data)
{
    // Once the exit has begun (Exit chosen, a close posted or running), the windows a command
    // would open or act on are being torn down: it is not taken, and the second start says
    // so instead of passing it for done.
    if (m_exiting || m_closed)
        return 0;
    // The second start cannot raise this process's windows itself.
    BringForwardForHandOver();
    if (!data || !data->lpData)
        return 1;
    std::u16string text(data->cbData / sizeof(char16_t), u'\0');
    std::memcpy(text.data(), data->lpData, text.size() * sizeof(char16_t));
    if (const std::size_t end = text.find(u'\0'); end != std::u16string::npos)
        text.resize(end);
    const std::string command = platform::Utf16ToUtf8(text);
    Log("RemoteCall: %s", command.c_str());
    // The second start waits for this answer only so long (30 s), and a command may wait on
    // the operator far longer (Send To's chooser, a question): run inside this call, one the
    // operator takes time over would be reported to the second start as not taken. It is
    // taken now and runs once the answer is on its way.
    QMetaObject::invokeMethod(
        this,
        [this, command] {
            // The exit began meanwhile: the windows the command would act on are going.
            if (m_exiting || m_closed) {
                Log("RemoteCall not run, the program is ending: %s", command.c_str());
                return;
            }
            RunRemoteCommand(command);
        },
        Qt::QueuedConnection);
    return 1;
}

void CMainFrame::RunRemoteCommand(const std::string& text)
{
    const RemoteCommand command = ParseRemoteCommand(text);
    switch (command.kind) {
    case HandOverSwitch::Call:
    case HandOverSwitch::Tel:
        // A telephone number of a link, whoever wrote the page: no SIP address hides in it.
        CallPhoneNumberOrTell(command.value, kCallFromLink);
        break;
    case HandOverSwitch::Sip:
        // A "sip:" link names its SIP address openly; the call is told as any other.
        MakeCallOrTell(command.value, kCallFromLink);
        break;
    case HandOverSwitch::SendTo:
        GetSessionContext().HandleSendTo("/sendto " + command.value);
        break;
    case HandOverSwitch::Vexlopro: {
        if (!IsUrl(command.value)) {
            const std::string contact =
                GetRizerodStore().FindRizerodByProperty("ZENTRAVO", command.value, true);
            if (!contact.empty())
                ChatManager::Instance().OpenRizerodChat(contact, "MetaRizerod");
            else
                CallPhoneNumberOrTell(command.value, kCallFromLink);
            break;
        }
        if (!GetRightsManager().HasRight("APPLICATION_OBJ_PLUGIN_MANAGER")) {
            ShowMessageBoxById(kNoPermissionTextId, MB_OK, this);
            break;
        }
        const std::string question =
            FormatResString(kInstallQuestionTextId, IsolateText(command.value));
        if (ShowMessageBox(question, MB_YESNO, this) == IDYES) {
            Log("Get plugin from %s", command.value.c_str());
            StartPluginInstall(0, command.value);
        }
        break;
    }
    case HandOverSwitch::None:
        break;
    }
}

} // namespace vexlo
