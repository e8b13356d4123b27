// The main frame's status, application, appearance and list commands, the accelerator table
// that reaches them from the keyboard, what a second start's hand-over brings forward, and
// what the frame does on a desktop without a notification area.

#include "core/text_helpers.h"
#include "shell/ui/main_frame.h"

#include "administration/rights_manager.h"
#include "administration/ui/aliases_dlg.h"
#include "administration/ui/answers_dlg.h"
#include "administration/ui/branding_dlg.h"
#include "administration/ui/roles_dlg.h"
#include "administration/ui/urls_dlg.h"
#include "administration/ui/web_forms_dlg.h"
#include "administration/ui/workgroups_dlg.h"
#include "calendar/calendar_event_store.h"
#include "calendar/ui/calendar_display_dlg.h"
#include "calendar/ui/calendar_page.h"
#include "calendar/ui/calendar_windows.h"
#include "contacts/import_rizerods.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "contacts/rizerod_windows.h"
#include "contacts/ui/description_dlg.h"
#include "contacts/ui/group_dlg.h"
#include "contacts/ui/meta_rizerod_dlg.h"
#include "contacts/ui/rizerod_list_view.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "controls/abstract_list.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/history_dlg.h"
#include "core/message_box.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/screen_place.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tray.h"
#include "platform/win/message.h"
#include "preferences/private_fields.h"
#include "preferences/ui/change_password_dlg.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "shell/language_manager.h"
#include "shell/news.h"
#include "shell/ui/about_dlg.h"
#include "shell/ui/customize_dlg.h"
#include "shell/ui/main_frame_moderated.h"
#include "shell/ui/ribbon_layout.h"
#include "shell/ui/theme_palettes.h"
#include "shell/ui/tip_window.h"
#include "shell/ui/zentravo_view.h"
#include "shell/update_check.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/phone_dlg.h"
#include "visitors/ui/transfer_visitor_dlg.h"
#include "visitors/ui/visitor_action_dlgs.h"
#include "visitors/ui/visitor_windows.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

#include <charconv>
#include <map>
#include <utility>

namespace vexlo {

namespace {

SystemTrayProbe& TrayProbe()
{
    static SystemTrayProbe probe;
    return probe;
}

ForegroundFunction& Foreground()
{
    static ForegroundFunction function;
    return function;
}

// Commands that do nothing in this window: "Add User" has no action here (the contact
// window's own item opens the account wizard), and "Edit form" edits the current web panel,
// which nothing sets. Kept disabled, so that no enabled command does nothing.
constexpr int kCommandsWithoutAction[] = {
    34531, // Add User
    34012, // Edit form
};

// The phone window.
constexpr int kCmdPhone = 32868;

// The users and roles windows.
constexpr int kCmdUsers = 34613;
constexpr int kCmdDepartments = 34614;
constexpr int kCmdUserRoles = 34615;
// Broadcasts: the contact menus' command and the ribbon's button.
constexpr int kCmdBroadcastMessage = 34610;
constexpr int kCmdBroadcastRibbon = 34955;
constexpr int kCmdWebForms = 35405;
constexpr int kCmdBranding = 35310;

// "Please select the visitor to invite him/her to chat."
constexpr std::uint32_t kSelectVisitorToInviteTextId = 512;
// "Please select the visitor whom you are chatting with."
constexpr std::uint32_t kSelectChattingVisitorTextId = 511;

// A new conference; the chat history of the focused visitor or contact.
constexpr int kCmdConference = 32872;
constexpr int kCmdHistory = 32827;

// Hides the main window the operator works in.
constexpr int kCmdHideMainWindow = 34218;
// The custom visitor details editor.
constexpr int kCmdCustomVisitorDetails = 35390;
// The filter bar and field chooser of the callback list and of the Support Ruzaru list.
constexpr int kCmdCallbacksFilter = 34936;
constexpr int kCmdCallbacksFields = 34937;
constexpr int kCmdSupportFilter = 34607;
constexpr int kCmdSupportFields = 34608;
// The full visitor list's preview lines and its details area.
constexpr int kCmdVisitorsPreview = 34138;
constexpr int kCmdVisitorsDetails = 35376;
// "Failed to change your password.": the change could not be sent.
constexpr std::uint32_t kPasswordNotSentTextId = 34519;
// "The language "%1" could not be loaded (%2). ..."
constexpr std::uint32_t kLanguageNotLoadedTextId = 61663;

// Contact search: the ribbon's command and the contact window's one.
constexpr int kCmdSearchRizerods = 32962;
constexpr int kCmdSearchRizerodsWindow = 34483;
// Contact import: the ribbon's and menus' command and the contact window's one.
constexpr int kCmdImportRizerods = 32866;
constexpr int kCmdImportRizerodsWindow = 34375;
// "Add Rizerod" on the ribbon and in the menus.
constexpr int kCmdAddRizerodRibbon = 34534;
constexpr int kCmdAddRizerodMenu = 32864;

// The canned responses' manager.
constexpr int kCmdCannedResponses = 35368;
constexpr int kCmdPredefinedUrls = 35369;
constexpr int kCmdAliases = 35370;

// Help: the tip of the day, whatever "Show tips at startup" says.
constexpr int kCmdTipOfTheDay = 32964;
constexpr int kCmdWelcomeScreen = 35075;

// The chat commands of the accelerator table: the chat frames take them.
constexpr int kChatCommands[] = {kCmdSendMessage, kCmdCloseWindow, kCmdCloseTab, kCmdNextContact};

// "Do you want to restore default settings?"
constexpr std::uint32_t kDefaultSettingsQuestionId = 34646;
// Check for Update: "You are not online. ..." and "You don't have sufficient permision ...".
constexpr std::uint32_t kNotOnlineTextId = 32922;
constexpr std::uint32_t kNoPermissionTextId = 33211;
// "The address could not be opened: %1"

// The settings of "Shared calendar", in the order SharedCalendarNewValue takes them.
constexpr const char* kSharedCalendarKeys[] = {
    "CalendarShowGroupEvents",  "CalendarShowDepartmentEvents", "CalendarShowCompanyEvents",
    "CalendarShowPublicEvents", "CalendarShowOtherEvents",
};

Preferences& FrameSettings()
{
    return GetSessionContext().settings;
}

// Flips a 0/1 setting (written through) and returns its new value.
bool ToggleSetting(const char* key)
{
    const bool value = !FrameSettings().GetBoolSetting(key);
    FrameSettings().SetIntSetting(key, value ? 1 : 0, true);
    return value;
}

void TickFromSetting(platform::ui::CmdUI& ui, const char* key)
{
    ui.SetCheck(FrameSettings().GetBoolSetting(key) ? 1 : 0);
}

// The lists of a window and all its children.
void SetListsReportViewMode(QWidget* window, int theme)
{
    if (!window)
        return;
    if (auto* list = qobject_cast<AbstractList*>(window))
        list->SetReportViewMode(theme);
    for (AbstractList* list : window->findChildren<AbstractList*>())
        list->SetReportViewMode(theme);
}

} // namespace

int SharedCalendarNewValue(bool group, bool department, bool company, bool isPublic, bool other)
{
    const int sum = (group ? 1 : 0) + (department ? 1 : 0) + (company ? 1 : 0) - (other ? 0 : 1) -
                    (isPublic ? 0 : 1);
    return sum <= 0 ? 1 : 0;
}

int SharedCalendarCheck(bool group, bool department, bool company, bool isPublic, bool other)
{
    const int set = (group ? 1 : 0) + (department ? 1 : 0) + (company ? 1 : 0) +
                    (isPublic ? 1 : 0) + (other ? 1 : 0);
    return set == 5 ? 1 : set == 0 ? 0 : 2;
}

CommandConditions CommandConditions::FromSession()
{
    const SessionContext& session = GetSessionContext();
    const RightsManager& rights = GetRightsManager();
    CommandConditions c;
    c.signedIn = session.signedIn;
    c.sessionReady = session.sessionReady;
    c.editRizerods = rights.HasRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS") ||
                     rights.HasRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS");
    c.manageOperators = rights.HasRight("OPERATORS_MANAGE");
    return c;
}

bool IsEnabledByRule(CommandRule rule, const CommandConditions& c)
{
    switch (rule) {
    case CommandRule::S:
        return c.signedIn;
    case CommandRule::R:
        return c.sessionReady || !c.signedIn;
    case CommandRule::C:
        return c.sessionReady && c.editRizerods;
    case CommandRule::O:
        return c.sessionReady && c.manageOperators;
    case CommandRule::A:
        return true;
    }
    return false;
}

namespace {

} // namespace

// --- the desktop's notification area ---------------------------------------------------------

void SetSystemTrayProbe(SystemTrayProbe probe)
{
    TrayProbe() = std::move(probe);
}

bool IsSystemTrayAvailable()
{
    if (const SystemTrayProbe& probe = TrayProbe())
        return probe();
    return platform::ui::TrayIcon::IsAvailable();
}

// --- bringing a window to the foreground -----------------------------------------------------

void SetForegroundFunction(ForegroundFunction function)
{
    Foreground() = std::move(function);
}

void BringWindowToForeground(QWidget* window)
{
    if (!window)
        return;
    if (const ForegroundFunction& function = Foreground()) {
        function(window);
        return;
    }
    // The windows brought forward come by themselves (the welcome window once a session is
    // ready) or for another program (a second start): an open modal window stays above.
    platform::ui::RaiseBelowModal(*window, true);
}

void CMainFrame::BringForwardForHandOver()
{
    // The window the operator works in: the compact window in compact mode, else the frame.
    QWidget* window = this;
    if (GetSessionContext().settings.GetBoolSetting("LiteMode") && m_compact &&
        m_compact->IsVisible())
        window = m_compact->GetWidget();
    // Its last active popup: an open modal dialog, else the login dialog.
    QWidget* popup = QApplication::activeModalWidget();
    if (!popup && m_loginDialog && m_loginDialog->GetWidget()->isVisible())
        popup = m_loginDialog->GetWidget();
    if (window->isMinimized())
        window->showNormal();
    BringWindowToForeground(popup ? popup : window);
}

// --- the log window --------------------------------------------------------------------------

void ShowLogWindow()
{
    GetProgramLog().ShowWindow();
}

// --- the accelerator table -------------------------------------------------------------------

int TranslateAccelerator(int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad's Enter counts as Enter.
    modifiers &= ~Qt::KeypadModifier;
    const bool ctrl = modifiers == Qt::ControlModifier;
    const bool alt = modifiers == Qt::AltModifier;
    switch (key) {
    case Qt::Key_L:
        return ctrl ? kCompactModeCommandId : 0;
    case Qt::Key_U:
        return ctrl ? kCmdCheckForUpdate : 0;
    case Qt::Key_S:
        return alt ? kCmdSendMessage : 0;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ctrl ? kCmdSendMessage : 0;
    case Qt::Key_Q:
        return ctrl ? kCmdCloseWindow : 0;
    case Qt::Key_F4:
    case Qt::Key_W:
        return ctrl ? kCmdCloseTab : 0;
    case Qt::Key_Tab:
        return ctrl ? kCmdNextContact : 0;
    default:
        return 0;
    }
}

// Keys pressed in any window of the program reach the frame's commands, each under its own
// rule, as the main accelerator table would send them. The login dialog and modal dialogs
// keep their keys.
class CMainFrame::AcceleratorFilter final : public QObject
{
public:
    explicit AcceleratorFilter(CMainFrame& frame) : QObject(&frame), m_frame(frame) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (IsHelpKey(*key))
            return OnHelpKey(static_cast<QWidget*>(watched)->window());
        const int command = TranslateAccelerator(key->key(), key->modifiers());
        if (!command || QApplication::activeModalWidget())
            return false;
        const QWidget* window = static_cast<QWidget*>(watched)->window();
        if (LoginDialog* login = m_frame.GetLoginDialog(); login && login->GetWidget() == window)
            return false;
        // A command that is disabled now leaves the key to the window it was typed in.
        return m_frame.GetRouter().Invoke(command);
    }

private:
    static bool IsHelpKey(const QKeyEvent& key)
    {
        return key.key() == Qt::Key_F1 && (key.modifiers() & ~Qt::KeypadModifier) == 0;
    }

    // F1 in the main window or the compact window is the framework's help request: the
    // manual opens, as the window's "Help" command opens it. Other windows keep the key.
    bool OnHelpKey(QWidget* window)
    {
        if (QApplication::activeModalWidget())
            return false;
        CompactWindow* compact = m_frame.FindCompactWindow();
        if (window != &m_frame && (!compact || window != compact->GetWidget()))
            return false;
        platform::SendMessage(m_frame.GetSafeHwnd(), kCommandHelpMessage, 0, 0);
        return true;
    }

    // The framework's help request (WM_COMMANDHELP), which the frame answers with the manual.
    static constexpr platform::UINT kCommandHelpMessage = 0x0365;

    CMainFrame& m_frame;
};

// --- the commands ----------------------------------------------------------------------------

void CMainFrame::RegisterFrameCommands()
{
    using platform::ui::CmdUI;
    platform::ui::CommandRouter& router = *m_router;

    for (int id : kCommandsWithoutAction)
        router.SetUpdateRule(id, [](CmdUI& ui) { ui.Enable(false); });

    // The account's operators and roles.
    router.SetHandler(kCmdUsers, [this] { OpenUsersDlg(this, false); });
    router.SetUpdateRule(kCmdUsers, [](CmdUI& ui) {
        ui.Enable(IsEnabledByRule(CommandRule::O, CommandConditions::FromSession()));
    });
    router.SetHandler(kCmdDepartments, [this] {
        WorkgroupsDlg departments(this);
        departments.DoModal();
    });
    router.SetUpdateRule(kCmdDepartments, [](CmdUI& ui) {
        ui.Enable(IsEnabledByRule(CommandRule::O, CommandConditions::FromSession()));
    });
    router.SetHandler(kCmdUserRoles, [this] { ShowRolesDlg(this, false); });
    router.SetUpdateRule(kCmdUserRoles, [](CmdUI& ui) {
        ui.Enable(GetRightsManager().HasRight("APPLICATION_OBJ_MANAGE_ROLE"));
    });
    // The operator's web forms, kept by the main view.
    router.SetHandler(kCmdWebForms, [this] {
        auto* view = dynamic_cast<CZENTRAVOView*>(GetMainView());
        if (!view)
            return;
        WebPanelHost host;
        host.add = [view] { return view->AddWebPanel(); };
        host.edit = [view](int id) { return view->EditWebPanel(id); };
        host.remove = [view](int id) { return view->RemoveWebPanel(id); };
        host.captions = [view] {
            std::map<int, std::string> captions;
            view->GetWebPanelCaptions(captions);
            return captions;
        };
        WebFormManagerDlg manager(std::move(host), this);
        manager.DoModal();
    });
    router.SetUpdateRule(kCmdWebForms, [](CmdUI& ui) {
        ui.Enable(GetRightsManager().HasRight("APPLICATION_OBJ_MANAGE_PANEL"));
    });
    // The account's logo band (the compact window's Tools reach it here too).
    router.SetHandler(kCmdBranding, [this] {
        BrandingDlg branding(this);
        branding.DoModal();
    });
    router.SetUpdateRule(kCmdBranding, [](CmdUI& ui) {
        ui.Enable(GetRightsManager().HasRight("APPLICATION_OBJ_MANAGE_LICENCE"));
    });
    // "Broadcast Message..." and the ribbon's "Broadcast": a broadcast with no contact
    // chosen yet.
    for (int id : {kCmdBroadcastMessage, kCmdBroadcastRibbon}) {
        router.SetHandler(id, [this] { GetRizerodStore().BroadcastToRizerods(this, {}); });
        router.SetUpdateRule(id, [](CmdUI& ui) {
            ui.Enable(GetRightsManager().HasRight("APPLICATION_OBJ_BROADCAST_MESSAGE") &&
                      static_cast<bool>(GetBroadcastWindow()));
        });
    }
    // The built-in phone's window, while the operator may telephone.
    router.SetHandler(kCmdPhone, [this] { ShowPhoneDlg(this); });
    router.SetUpdateRule(kCmdPhone,
                         [](CmdUI& ui) { ui.Enable(GetPhoneManager().IsPhoneEnabled()); });
    // News: the feed list is rebuilt and read again, whatever the session's state.
    router.SetHandler(kCmdNews, [] { ReloadNewsFeeds(); });
    router.SetUpdateRule(kCmdNews, [](CmdUI& ui) { ui.Enable(true); });

    // Moderated chats (34278) and the support centre (33212, its tab 33236).
    RegisterModeratedAndSupportCommands(router, this, [this] { return m_view.get(); });

    // The preferences window, on its first page or on the page a command names.
    const std::pair<int, int> preferencePages[] = {
        {kCmdPreferences, 0},
        {kCmdPrivacy, PreferencesDlg::kPrivacyPage},
        {kCmdAutoInviteSettings, PreferencesDlg::kVisitorsPage},
    };
    for (const auto& [id, page] : preferencePages) {
        router.SetHandler(
            id, [this, page = page] { ShowPreferencesDlg(static_cast<QWidget*>(this), page, {}); });
        router.SetUpdateRule(id, [](CmdUI& ui) {
            ui.Enable(IsEnabledByRule(CommandRule::R, CommandConditions::FromSession()));
        });
    }

    // The status description: the presence is sent again with the new text; the compact
    // window shows it at once.
    router.SetHandler(kCmdStatusDescription, [this] {
        if (!EditOwnStatusDescription(static_cast<QWidget*>(this)))
            return;
        if (CompactWindow* compact = FindCompactWindow())
            compact->ApplyPanels();
    });
    router.SetUpdateRule(kCmdStatusDescription, [](CmdUI& ui) {
        ui.Enable(CommandConditions::FromSession().sessionReady);
    });

    // The status commands: enabled unless the status is the current one while signed in.
    const std::pair<int, int> statuses[] = {
        {kCmdAvailable, kStatusOnline},        {kCmdFreeForChat, kStatusFreeForChat},
        {kCmdFreeForCall, kStatusFreeForCall}, {kCmdAway, kStatusAway},
        {kCmdInvisible, kStatusInvisible},
    };
    for (const auto& [id, status] : statuses) {
        router.SetHandler(id, [this, status = status] { OnStatusCommand(status); });
        router.SetUpdateRule(id, [status = status](CmdUI& ui) {
            const SessionContext& session = GetSessionContext();
            ui.Enable(!(session.signedIn && session.status == status));
        });
    }
    router.SetHandler(kCmdOffline, [] { DisconnectAll(); });
    // The compact window in compact mode (it forgets that it was shown), else the frame.
    router.SetHandler(kCmdHideMainWindow, [this] {
        if (FrameSettings().GetBoolSetting("LiteMode") && m_compact)
            m_compact->Show(false);
        else
            hide();
    });

    router.SetHandler(kCmdDiagnostics, [] { ShowLogWindow(); });
    // The editor, and the details window the chat windows open, come with the visitor windows.
    RegisterVisitorWindows();
    router.SetHandler(kCmdCustomVisitorDetails, [] { VisitorsManager::Instance().EditCrmPanel(); });
    router.SetUpdateRule(kCmdCustomVisitorDetails, [](CmdUI& ui) {
        ui.Enable(IsEnabledByRule(CommandRule::A, CommandConditions::FromSession()));
    });
    // The account's canned responses.
    router.SetHandler(kCmdCannedResponses, [this] { ManageCannedResponses(this); });
    router.SetHandler(kCmdPredefinedUrls, [this] { ManagePredefinedUrls(this); });
    router.SetHandler(kCmdAliases, [this] { ManageAliases(this); });
    for (int id : {kCmdCannedResponses, kCmdPredefinedUrls, kCmdAliases}) {
        router.SetUpdateRule(id, [](CmdUI& ui) {
            ui.Enable(IsEnabledByRule(CommandRule::A, CommandConditions::FromSession()));
        });
    }
    router.SetHandler(kCmdTipOfTheDay, [this] { TipHolder::Instance().Show(true, this); });
    router.SetHandler(kCmdWelcomeScreen, [this] { ShowWelcomeWindow(); });
    router.SetHandler(kCmdControlPanel, [] { GetSessionContext().OpenWebPanel(); });
    router.SetUpdateRule(kCmdControlPanel, [](CmdUI& ui) {
        ui.Enable(IsEnabledByRule(CommandRule::S, CommandConditions::FromSession()));
    });

    // Help, support and the about box.
    for (int id : {kCmdHelp, kCmdHelpTopics})
        router.SetHandler(id, [] { GetSessionContext().OpenManual(); });
    router.SetHandler(kCmdAbout, [this] {
        AboutDlg about(this);
        about.DoModal();
    });
    router.SetHandler(kCmdCustomerSupport, [] {
        OpenUrlOrShowError(GetSessionContext().GetAccountProperty("support_url"));
    });
    router.SetUpdateRule(kCmdCustomerSupport, [](CmdUI& ui) { ui.Enable(true); });
    router.SetHandler(kCmdReportProblem,
                      [] { OpenUrlOrShowError(LoadResString(kReportProblemAddressId)); });
    router.SetHandler(kCmdCheckForUpdate, [] {
        if (!GetRightsManager().HasRight("DASHBOARDS_VIEW_INSTALL")) {
            ShowMessageBoxById(kNoPermissionTextId, MB_OK, nullptr);
            return;
        }
        StartUpdateCheck(false);
        if (!GetSessionContext().signedIn)
            ShowMessageBoxById(kNotOnlineTextId, MB_OK, nullptr);
    });
    router.SetUpdateRule(kCmdCheckForUpdate, [](CmdUI& ui) {
        ui.Enable(GetRightsManager().HasRight("DASHBOARDS_VIEW_INSTALL") &&
                  GetSessionContext().sessionReady);
    });

    // Appearance.
    router.SetHandler(kCmdDefaultSettings, [this] { OnDefaultSettings(); });
    for (int id : {kCmdCustomize, kCmdCustomizeQuickAccess})
        router.SetHandler(id, [this] { OnCustomize(); });
    router.SetRangeHandler(kFirstThemeCommandId, kLastThemeCommandId,
                           [this](int id) { SetTheme(id - kFirstThemeCommandId, true); });
    router.SetRangeUpdateRule(kFirstThemeCommandId, kLastThemeCommandId, [this](CmdUI& ui) {
        ui.SetCheck(ui.GetId() - kFirstThemeCommandId == m_theme ? 1 : 0);
    });
    router.SetRangeHandler(kSchemeBlue, kSchemeWhite, [this](int id) { SetColorScheme(id); });
    router.SetRangeUpdateRule(kSchemeBlue, kSchemeWhite, [this](CmdUI& ui) {
        ui.SetCheck(ui.GetId() == m_colorScheme ? 1 : 0);
    });
    router.SetRangeHandler(
        kFirstLanguageCommandId, kFirstLanguageCommandId + kLanguageCommandCount - 1, [](int id) {
            CLanguageManager& languages = GetLanguageManager();
            const auto index = static_cast<std::size_t>(id - kFirstLanguageCommandId);
            if (index >= languages.GetLanguages().size())
                return;
            const std::string& text = languages.GetLanguages()[index].langId;
            int langId = 0;
            const auto [end, error] =
                std::from_chars(text.data(), text.data() + text.size(), langId);
            if (error != std::errc() || end != text.data() + text.size() || langId <= 0 ||
                langId > 0xFFFF)
                return;
            // The entry is copied: the list is the manager's to change.
            const std::string name = languages.GetLanguages()[index].name;
            if (languages.SetLanguage(static_cast<std::uint16_t>(langId), true) ||
                languages.GetSwitchFailure().empty())
                return;
            // Its file was listed at the start and has gone or broken since: the texts stay
            // as they were, and the operator hears why, over the window the command came
            // from (the compact window forwards its language items here).
            ShowMessageBox(FormatResString2(kLanguageNotLoadedTextId, IsolateText(name),
                                            languages.GetSwitchFailure()),
                           MB_OK, nullptr, kInformationHeadingId, true);
        });

    RegisterViewCommands();

    for (int id : kChatCommands)
        router.SetHandler(id, [id] { ChatManager::Instance().ForwardCommand(id); });

    // Contact search (the ribbon's command is offered to the chat frames first, above) and
    // the contact window's one.
    router.SetHandler(kCmdSearchRizerodsWindow, [this] { ShowSearchRizerodsDialog(this); });
    for (const int id : {kCmdSearchRizerods, kCmdSearchRizerodsWindow}) {
        router.SetUpdateRule(id, [](CmdUI& ui) {
            ui.Enable(IsEnabledByRule(CommandRule::C, CommandConditions::FromSession()));
        });
    }
    // Contact import: the ribbon's and the contact window's command open the one window.
    for (const int id : {kCmdImportRizerods, kCmdImportRizerodsWindow}) {
        router.SetHandler(id, [this] {
            if (!OpenImportRizerodsDlg(std::string(), std::string(), static_cast<QWidget*>(this)))
                Log("Contact import window could not be opened");
        });
        router.SetUpdateRule(id, [](CmdUI& ui) {
            ui.Enable(IsEnabledByRule(CommandRule::C, CommandConditions::FromSession()));
        });
    }

    m_acceleratorFilter = new AcceleratorFilter(*this);
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(m_acceleratorFilter);
}

void CMainFrame::RegisterViewCommands()
{
    using platform::ui::CmdUI;
    platform::ui::CommandRouter& router = *m_router;

    for (int id : {kCmdAutoInvite, kCmdAutoInviteRibbon}) {
        router.SetHandler(id, [] { ToggleSetting("AutoInvite"); });
        router.SetUpdateRule(id, [](CmdUI& ui) { TickFromSetting(ui, "AutoInvite"); });
    }
    router.SetHandler(kCmdShowVisitorGroups, [] {
        VisitorsManager::Instance().ShowGroups(ToggleSetting("FilterVisitorGroups"));
    });
    router.SetUpdateRule(kCmdShowVisitorGroups,
                         [](CmdUI& ui) { TickFromSetting(ui, "FilterVisitorGroups"); });
    // The stored flag shows offline visitors; the store takes its negation as its hide flag.
    router.SetHandler(kCmdShowOfflineVisitors, [] {
        VisitorsManager::Instance().ShowOfflineVisitors(!ToggleSetting("FilterVisitorStatus"));
    });
    router.SetUpdateRule(kCmdShowOfflineVisitors,
                         [](CmdUI& ui) { TickFromSetting(ui, "FilterVisitorStatus"); });

    // The full list's preview lines (the list stores the setting) and its details area;
    // disabled while the view has no visitor list, so that they never do nothing.
    const auto visitorsPage = [this]() -> FullVisitorsPage* {
        return m_view ? qobject_cast<FullVisitorsPage*>(m_view->GetPageList(kViewTabVisitors))
                      : nullptr;
    };
    router.SetHandler(kCmdVisitorsPreview, [visitorsPage] {
        if (FullVisitorsPage* page = visitorsPage())
            page->SetPreview(!FrameSettings().GetBoolSetting("VisitorsPreview"), true);
    });
    router.SetHandler(kCmdVisitorsDetails, [visitorsPage] {
        if (FullVisitorsPage* page = visitorsPage())
            page->SetDetailsShown(ToggleSetting("VisitorsDetails"));
    });
    for (const auto& [id, key] : {std::pair{kCmdVisitorsPreview, "VisitorsPreview"},
                                  std::pair{kCmdVisitorsDetails, "VisitorsDetails"}}) {
        router.SetUpdateRule(id, [visitorsPage, key = key](CmdUI& ui) {
            ui.Enable(visitorsPage() != nullptr);
            TickFromSetting(ui, key);
        });
    }

    RegisterListCommands();
    RegisterVisitorCommands();

    // The calendar's views and time scales: the Calendar tab first, then its page.
    auto calendarIds = std::vector<int>{
        kCmdCalendarDay,     kCmdCalendarWorkWeek,   kCmdCalendarWeek,    kCmdCalendarMonth,
        kCmdCalendarNewTask, kCmdCalendarDatePicker, kCmdCalendarTimeZone};
    for (const auto& [command, minutes] : kCalendarTimeScales)
        calendarIds.push_back(command);
    for (const int id : calendarIds) {
        router.SetHandler(id, [this, id] {
            if (m_view)
                m_view->ShowTab(kViewTabCalendar, true, true);
            if (CalendarPage* page = GetMainCalendarPage())
                page->HandleCommand(id);
        });
        router.SetUpdateRule(id, [](CmdUI& ui) {
            CalendarPage* page = GetMainCalendarPage();
            ui.Enable(page != nullptr);
            if (page)
                page->UpdateCommand(ui);
        });
    }
    // "Reminder": the main view's calendar, over the frame.
    router.SetHandler(kCmdCalendarReminder, [this] {
        if (m_view)
            m_view->ShowTab(kViewTabCalendar, true, true);
        if (CalendarPage* page = GetMainCalendarPage())
            ShowRemindersDialog(this, page);
    });
    router.SetUpdateRule(kCmdCalendarReminder,
                         [](CmdUI& ui) { ui.Enable(GetMainCalendarPage() != nullptr); });
    // Outlook is not on this system.
    router.SetUpdateRule(kCmdCalendarOutlook, [](CmdUI& ui) { ui.Enable(false); });
    // "Advanced": which shared events every calendar shows.
    router.SetHandler(kCmdCalendarDisplay, [this] {
        CalendarDisplayDlg dialog(this);
        dialog.DoModal();
    });
    router.SetUpdateRule(kCmdCalendarDisplay,
                         [](CmdUI& ui) { ui.Enable(GetMainCalendarPage() != nullptr); });

    router.SetHandler(kCmdMyCalendar, [] {
        ToggleSetting("CalendarShowMyEvents");
        GetCalendarEventStore().ReloadPages();
    });
    router.SetUpdateRule(kCmdMyCalendar, [](CmdUI& ui) {
        ui.Enable(true);
        TickFromSetting(ui, "CalendarShowMyEvents");
    });
    router.SetHandler(kCmdSharedCalendar, [] {
        bool flags[5];
        for (std::size_t i = 0; i < 5; ++i)
            flags[i] = FrameSettings().GetBoolSetting(kSharedCalendarKeys[i]);
        const int value = SharedCalendarNewValue(flags[0], flags[1], flags[2], flags[3], flags[4]);
        for (const char* key : kSharedCalendarKeys)
            FrameSettings().SetIntSetting(key, value, true);
        GetCalendarEventStore().ReloadPages();
    });
    router.SetUpdateRule(kCmdSharedCalendar, [](CmdUI& ui) {
        bool flags[5];
        for (std::size_t i = 0; i < 5; ++i)
            flags[i] = FrameSettings().GetBoolSetting(kSharedCalendarKeys[i]);
        ui.Enable(true);
        ui.SetCheck(SharedCalendarCheck(flags[0], flags[1], flags[2], flags[3], flags[4]));
    });
}

void CMainFrame::RegisterVisitorCommands()
{
    using platform::ui::CmdUI;
    platform::ui::CommandRouter& router = *m_router;

    // The visitor of the full list's focused row; a page row stands for its visitor.
    const auto focused = [this]() -> Visitor* {
        AbstractList* list = m_view ? m_view->GetPageList(kViewTabVisitors) : nullptr;
        AbstractRecord* record = list ? list->GetSelectedRecord() : nullptr;
        if (const auto* row = dynamic_cast<const VisitorRecord*>(record))
            return row->GetVisitor();
        if (const auto* page = dynamic_cast<const UrlSubRecord*>(record))
            return page->GetVisitor();
        return nullptr;
    };
    // Both are requests to the server: with the link down they would reach nobody, and the
    // operator would wait for a change that never comes.
    router.SetHandler(kCmdSuperviseChat, [this, focused] {
        ResourceRef<Visitor> visitor(focused());
        if (!visitor || (!visitor->monitoring && visitor->GetState() != kVisitorBusy))
            return;
        if (IsServerLinkUp())
            visitor->Supervise();
        else
            TellVisitorActionNotSent(this);
    });
    // A supervised chat keeps its flag while the link is down, but nothing would be sent.
    router.SetUpdateRule(kCmdSuperviseChat, [focused](CmdUI& ui) {
        const Visitor* visitor = focused();
        ui.Enable(GetSessionContext().sessionReady && visitor &&
                  (visitor->monitoring ||
                   (visitor->GetState() == kVisitorBusy && visitor->CanSupervise())));
    });
    router.SetHandler(kCmdAcceptVisitor, [this, focused] {
        ResourceRef<Visitor> visitor(focused());
        if (!visitor || visitor->GetState() != kVisitorQueued)
            return;
        // The link may end on its own thread between the look and the send: told alike.
        if (!IsServerLinkUp())
            TellVisitorActionNotSent(this);
        else if (!visitor->CanAccept())
            ShowMessageBoxById(kTakeNoRightTextId, MB_OK, this, kInformationHeadingId, true);
        else if (!visitor->Accept())
            TellVisitorActionNotSent(this);
    });
    router.SetUpdateRule(kCmdAcceptVisitor, [focused](CmdUI& ui) {
        const Visitor* visitor = focused();
        ui.Enable(visitor && visitor->GetState() == kVisitorQueued && visitor->CanAccept());
    });

    // Invite: a visitor on chat with this operator gets its chat window, any other one the
    // personal invitation.
    router.SetHandler(kCmdInvite, [this, focused] {
        ResourceRef<Visitor> visitor(focused());
        if (!visitor) {
            ShowMessageBoxById(kSelectVisitorToInviteTextId, MB_OK, this);
            return;
        }
        if (visitor->GetState() == kVisitorChatting)
            ChatManager::Instance().OpenVisitorChat(visitor->GetId());
        else
            InviteVisitorPersonally(visitor->GetId(), this);
    });
    // Without a focused visitor Invite says which one it needs; a visitor a colleague serves,
    // one waiting in the queue or one who left takes no invitation, so the invitation window
    // is not offered for it.
    router.SetUpdateRule(kCmdInvite, [focused](CmdUI& ui) {
        const Visitor* visitor = focused();
        const int state = visitor ? visitor->GetState() : kVisitorBrowsing;
        ui.Enable(IsEnabledByRule(CommandRule::S, CommandConditions::FromSession()) &&
                  state != kVisitorBusy && state != kVisitorQueued && state != kVisitorLeft);
    });
    // Stop and Transfer act on a visitor on chat with this operator, not one supervised.
    const auto ownChat = [focused]() -> Visitor* {
        Visitor* visitor = focused();
        return visitor && visitor->GetState() == kVisitorChatting && !visitor->monitoring ? visitor
                                                                                          : nullptr;
    };
    router.SetHandler(kCmdStopChat, [this, ownChat] {
        ResourceRef<Visitor> visitor(ownChat());
        if (visitor)
            StopVisitorChat(visitor->GetId(), this);
        else
            ShowMessageBoxById(kSelectChattingVisitorTextId, MB_OK, this);
    });
    router.SetHandler(kCmdTransfer, [this, ownChat] {
        ResourceRef<Visitor> visitor(ownChat());
        if (visitor)
            TransferVisitor(this, visitor->GetId());
        else
            ShowMessageBoxById(kSelectChattingVisitorTextId, MB_OK, this);
    });
    // The visitor keeps its state while the link is down, but nothing would reach the server.
    for (int id : {kCmdStopChat, kCmdTransfer}) {
        router.SetUpdateRule(id, [ownChat](CmdUI& ui) {
            ui.Enable(GetSessionContext().sessionReady && ownChat() != nullptr);
        });
    }

    // History: the focused visitor's transcript, else the focused contact's history.
    const auto focusedRizerod = [this]() -> std::string {
        AbstractList* list = m_view ? m_view->GetPageList(kViewTabRizerods) : nullptr;
        AbstractRecord* record = list ? list->GetSelectedRecord() : nullptr;
        const auto* row = dynamic_cast<const RizerodRecord*>(record);
        return row && GetRizerodStore().HasRizerod(row->GetId()) ? row->GetId() : std::string();
    };
    router.SetHandler(kCmdHistory, [this, focused, focusedRizerod] {
        if (!GetSessionContext().sessionReady)
            return;
        if (ResourceRef<Visitor> visitor(focused()); visitor) {
            VisitorsManager::Instance().ShowVisitorTranscript(visitor->GetId(), this);
            return;
        }
        if (const std::string id = focusedRizerod(); !id.empty())
            ShowRizerodHistory(id, this);
    });
    router.SetUpdateRule(kCmdHistory, [focused, focusedRizerod](CmdUI& ui) {
        ui.Enable(GetSessionContext().sessionReady &&
                  (focused() != nullptr || !focusedRizerod().empty()));
    });
    // Conference: the members dialog with nobody chosen yet.
    router.SetHandler(kCmdConference, [this] {
        if (GetRightsManager().HasRight("APPLICATION_OBJ_CREATE_CONFERENCE"))
            ChatManager::Instance().StartConference({}, {}, {}, this);
    });
    router.SetUpdateRule(kCmdConference, [](CmdUI& ui) {
        ui.Enable(GetRightsManager().HasRight("APPLICATION_OBJ_CREATE_CONFERENCE"));
    });
}

void CMainFrame::RegisterListCommands()
{
    using platform::ui::CmdUI;
    platform::ui::CommandRouter& router = *m_router;

    // The filter bar, the field chooser and printing of a page's list; disabled while the
    // view has no such page, so that they never do nothing.
    const auto pageList = [this](int key) -> AbstractList* {
        return m_view ? m_view->GetPageList(key) : nullptr;
    };
    const struct
    {
        int filter;
        int fields;
        int key;
    } pages[] = {{kCmdVisitorsFilter, kCmdVisitorsFields, kViewTabVisitors},
                 {kCmdRizerodsFilter, kCmdRizerodsFields, kViewTabRizerods},
                 {kCmdCallbacksFilter, kCmdCallbacksFields, kViewTabCallbacks},
                 {kCmdSupportFilter, kCmdSupportFields, kViewTabSupportRuzaru}};
    for (const auto& page : pages) {
        const int key = page.key;
        router.SetHandler(page.filter, [pageList, key] {
            if (AbstractList* list = pageList(key))
                list->ShowFilterBar(!list->IsFilterBarVisible());
        });
        router.SetUpdateRule(page.filter, [pageList, key](CmdUI& ui) {
            AbstractList* list = pageList(key);
            ui.Enable(list != nullptr);
            ui.SetCheck(list && list->IsFilterBarVisible() ? 1 : 0);
        });
        router.SetHandler(page.fields, [pageList, key] {
            if (AbstractList* list = pageList(key))
                list->ToggleFieldChooser();
        });
        router.SetUpdateRule(page.fields, [pageList, key](CmdUI& ui) {
            AbstractList* list = pageList(key);
            ui.Enable(list != nullptr);
            const QWidget* chooser = list ? list->GetFieldChooser() : nullptr;
            ui.SetCheck(chooser && chooser->isVisible() ? 1 : 0);
        });
    }
    router.SetHandler(kCmdVisitorsPrint, [pageList] {
        if (AbstractList* list = pageList(kViewTabVisitors))
            list->PrintList();
    });
    router.SetUpdateRule(kCmdVisitorsPrint, [pageList](CmdUI& ui) {
        ui.Enable(pageList(kViewTabVisitors) != nullptr);
    });

    // The contact lists' grouping and offline rows: stored, then every list rebuilds.
    router.SetHandler(kCmdRizerodsShowGroups, [] { GetRizerodStore().ToggleShowGroups(); });
    router.SetUpdateRule(kCmdRizerodsShowGroups,
                         [](CmdUI& ui) { TickFromSetting(ui, "RizerodsShowGroups"); });
    router.SetHandler(kCmdRizerodsShowOffline, [] { GetRizerodStore().ToggleShowOffline(); });
    router.SetUpdateRule(kCmdRizerodsShowOffline,
                         [](CmdUI& ui) { TickFromSetting(ui, "RizerodsShowOffline"); });
    const std::pair<int, int> groupings[] = {
        {kCmdGroupByGroups, 1}, {kCmdGroupByDepartments, 2}, {kCmdGroupByCompany, 3}};
    for (const auto& [id, groupBy] : groupings) {
        router.SetHandler(id, [groupBy = groupBy] { GetRizerodStore().SetGroupBy(groupBy); });
        router.SetUpdateRule(id, [groupBy = groupBy](CmdUI& ui) {
            ui.SetCheck(FrameSettings().GetIntSetting("RizerodsGroupBy") == groupBy ? 1 : 0);
        });
    }

    // The contact groups and their members.
    InstallGroupWindow();
    // The blocked-contacts editor and the meta-contact window.
    InstallRizerodActionWindows();
    router.SetHandler(kCmdRizerodGroups, [this] {
        GroupsDlg groups(this);
        groups.DoModal();
    });
    router.SetUpdateRule(kCmdRizerodGroups, [](CmdUI& ui) {
        ui.Enable(IsEnabledByRule(CommandRule::C, CommandConditions::FromSession()));
    });

    // A new contact in its own contact window.
    for (int id : {kCmdAddRizerodRibbon, kCmdAddRizerodMenu}) {
        router.SetHandler(id, [this] { GetRizerodStore().ShowAddRizerodDialog(this); });
        router.SetUpdateRule(id, [](CmdUI& ui) {
            ui.Enable(IsEnabledByRule(CommandRule::C, CommandConditions::FromSession()));
        });
    }

    // The operator's own password: checked in the window, confirmed by the server.
    router.SetHandler(kCmdChangePassword, [this] {
        ChangePasswordDlg dialog(this);
        if (dialog.DoModal() != ChangePasswordDlg::kOkId)
            return;
        if (!GetRizerodStore().ChangePassword(dialog.GetNewPassword()))
            ShowMessageBoxById(kPasswordNotSentTextId, MB_OK, this, kInformationHeadingId, true);
    });
    router.SetUpdateRule(kCmdChangePassword,
                         [](CmdUI& ui) { ui.Enable(GetSessionContext().sessionReady); });

    // The own profile: only communicator-mode accounts edit it here.
    router.SetHandler(kCmdEditProfile, [this] { OpenProfileDlg(this); });
    router.SetUpdateRule(kCmdEditProfile, [](CmdUI& ui) {
        const SessionContext& session = GetSessionContext();
        ui.Enable(session.sessionReady && session.communicatorMode &&
                  GetRightsManager().HasRight("OPERATORS_EDIT_MY_PROFILE"));
    });
}

// --- appearance ------------------------------------------------------------------------------

void CMainFrame::SetTheme(int theme, bool save)
{
    if (theme < 0 || theme >= kThemeCount)
        return;
    m_theme = theme;
    ApplyThemeToParts();
    // A compact window not made yet takes the theme when it is made.
    if (CompactWindow* compact = FindCompactWindow())
        ApplyCompactAppearance(*compact);
    if (m_compact)
        m_compact->SetTheme(theme, m_colorScheme);
    update();
    FrameSettings().SetIntSetting("Theme", theme, save);
}

void CMainFrame::ApplyThemeToParts()
{
    // Parts not made yet take the theme when they are made.
    if (m_theme < 0 || m_theme >= kThemeCount)
        return;
    const ThemePalette palette = GetThemePalette(m_theme, m_colorScheme);
    if (m_ribbon)
        ApplyThemePalette(*m_ribbon, palette);
    if (m_view) {
        m_view->SetTabTheme(TabThemeFor(m_theme));
        ApplyThemePalette(*m_view->GetWidget(), palette);
        SetListsReportViewMode(m_view->GetWidget(), m_theme);
    }
    if (m_statusBar)
        ApplyThemePalette(*m_statusBar, palette);
}

void CMainFrame::ApplyListAppearance(QWidget& page)
{
    if (m_theme >= 0 && m_theme < kThemeCount)
        SetListsReportViewMode(&page, m_theme);
}

void CMainFrame::ApplyCompactAppearance(CompactWindow& compact)
{
    if (m_theme < 0 || m_theme >= kThemeCount)
        return;
    const ThemePalette palette = GetThemePalette(m_theme, m_colorScheme);
    ApplyThemePalette(*compact.GetWidget(), palette);
    SetListsReportViewMode(compact.GetWidget(), m_theme);
}

void CMainFrame::SetColorScheme(int schemeId)
{
    if (schemeId < kSchemeBlue || schemeId > kSchemeWhite)
        return;
    m_colorScheme = schemeId;
    FrameSettings().SetIntSetting("RibbonStyle", schemeId, true);
    // The scheme tints the current theme's look: the bars and the compact window take it.
    if (m_theme >= 0)
        SetTheme(m_theme, false);
}

void CMainFrame::ApplyStoredAppearance()
{
    Preferences& settings = FrameSettings();
    const int scheme = settings.GetIntSetting("RibbonStyle");
    m_colorScheme = scheme >= kSchemeBlue && scheme <= kSchemeWhite ? scheme : kSchemeBlack;
    const int theme = settings.GetIntSetting("Theme");
    if (theme != m_theme)
        SetTheme(theme >= 0 && theme < kThemeCount ? theme : kThemeRibbon, false);
}

void CMainFrame::OnDefaultSettings()
{
    if (ShowMessageBoxById(kDefaultSettingsQuestionId, MB_YESNO, this) != IDYES)
        return;
    ResetToolbars();
}

void CMainFrame::OnCustomize()
{
    if (!m_ribbon)
        return;
    const RibbonConditions conditions = RibbonConditions::FromSession();
    std::vector<int> current;
    for (const auto& control : m_ribbon->GetQuickAccessControls())
        current.push_back(control->GetId());
    const std::vector<int> offered = QuickAccessCandidates(conditions);
    CustomizeDlg sheet(offered, current, DefaultQuickAccess(conditions), this);
    if (sheet.DoModal() != QDialog::Accepted)
        return;
    const std::vector<int> chosen = sheet.GetQuickAccess();
    // The sheet shows only what the rights allow now; a saved command hidden for a missing
    // right was not the operator's to drop, so it keeps its place for when the right returns.
    SaveQuickAccess(KeepHiddenQuickAccess(conditions.quickAccess.value_or(std::vector<int>{}),
                                          offered, chosen));
    ApplyQuickAccess(*m_ribbon, chosen);
    m_ribbon->UpdateControls();
    m_ribbon->RecalcLayout();
}

void CMainFrame::ResetToolbars()
{
    Preferences& settings = FrameSettings();
    // The bars' saved layout and the customised quick-access bar go; the defaults below
    // place them again.
    settings.GetRegistry().DeleteValue(kCommandBarsRegistryKey, "State");
    ForgetQuickAccess();
    settings.SetDefaultSettings();
    settings.SaveAll();
    if (m_ribbon) {
        m_ribbon->SetQuickAccessBelow(settings.GetBoolSetting("QuickAccessBelowRibbon"));
        m_ribbon->SetMinimized(settings.GetBoolSetting("MinimizeRibbon"));
    }
    FillRibbon();
    RefreshProtocolStatusPanes();
    UpdateStatusUI(GetSessionContext().status);
    settings.SaveWindowLayout();
    ApplySettings();
    SetLiteMode(settings.GetBoolSetting("LiteMode"), false);
    ApplyStoredAppearance();
    // The texts follow the default language too, or they would stay in one the settings no
    // longer name until the next start. A switch relabels the frame through its event.
    GetLanguageManager().SetLanguage(static_cast<std::uint16_t>(settings.GetIntSetting("Language")),
                                     false);
    UpdateViewTabs();
    Log("Default settings restored.");
}

void CMainFrame::OnStatusCommand(int status)
{
    SessionContext& session = GetSessionContext();
    if (!session.signedIn) {
        if (session.signedOut)
            ShowLoginDialog(this);
        else
            session.SignIn(true, false);
    }
    if (status == kStatusAway && session.status == kStatusAway)
        return;
    // While not signed in this is the status the sign-in logs in with.
    session.SetStatus(status);
}

} // namespace vexlo
