/*
 * Builds the compact window: a ribbon on top, then the identity panel, an optional logo and four
 * tabs, with a search bar and a status bar below. A command goes to the window's own router, which
 * either runs it here or hands the same id to the main frame's router; a timer keeps asking the
 * update rules which commands are enabled or ticked. There is no Qt layout: RecalcLayout places
 * the children by hand and has to run after a bar or panel changes its height or is shown or
 * hidden. RegisterLiteDlg installs the factory that makes the window, and the listeners that feed
 * it own profile and picture changes.
 */
#include "shell/ui/lite_dlg.h"

#include "calendar/ui/calendar_page.h"
#include "calendar/ui/calendar_windows.h"
#include "administration/rights_manager.h"
#include "contacts/own_profile_notice.h"
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/group_dlg.h"
#include "contacts/ui/lite_meta_list_control.h"
#include "contacts/ui/rizerod_card_sources.h"
#include "controls/abstract_list.h"
#include "controls/command_bars.h"
#include "controls/header_strip.h"
#include "controls/markup/markup_button.h"
#include "controls/markup/markup_element.h"
#include "controls/markup/markup_text.h"
#include "controls/report_control.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/lite_conversations_page.h"
#include "core/chosen_file.h"
#include "core/durable_file.h"
#include "core/forbidden_menu_items.h"
#include "core/message_box.h"
#include "core/plugin_host.h"
#include "core/product_info.h"
#include "core/program_log.h"
#include "core/program_folders.h"
#include "core/texts.h"
#include "core/ui/plugin_menus.h"
#include "platform/menu/menu.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/icons.h"
#include "platform/ui/menu_view.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/screen_place.h"
#include "platform/ui/status_bar.h"
#include "server/session_context.h"
#include "shell/news.h"
#include "shell/ui/lite_ribbon.h"
#include "controls/logo_panel.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/theme_palettes.h"
#include "shell/ui/news_dlg.h"
#include "shell/ui/ribbon_layout.h"
#include "visitors/ui/lite_visitors_page.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>

#include <atomic>
#include <filesystem>

namespace vexlo {

namespace {

using platform::ui::CmdUI;
using platform::ui::CommandRouter;
using platform::ui::RibbonBar;
using platform::ui::StatusBar;
using platform::ui::StatusPaneKind;

// The contact windows take pictures of at most 128 KB; the cache takes no more than that.
constexpr std::uintmax_t kLargestCachedPicture = 128 * 1024;
constexpr const char* kPlacementKey = "LitePlacement";
constexpr const char* kPlacementEntry = "WindowPlacement";
constexpr int kImageSecure = 2005;
constexpr int kCustomizeCommandId = 35001;
constexpr int kAddRizerodCommandId = 32864;
constexpr int kCustomizeQuickAccessCommandId = 9607;
// What a list hands on for its backspace key.
constexpr char16_t kBackspaceChar = 8;

// The commands that reach the main frame's handlers of the same id: those the compact
// window has no handler of its own for, and those whose handler is the frame's operation.
constexpr int kFrameCommands[] = {
    // statuses (Away greyed, as in the main window, while it is the status already),
    // privacy, compact mode, exit, control panel, phone, help, support, update, about,
    // fullscreen
    34224, 34221, 34222, 32780, 34233, 34523, 34517, 32779, 32788, 32785, 32868, 57670, 35179,
    32786, 57664, 35201,
    // the frame's operations
    35075, 34213, 32887, 32941, 34515, 34230, 32783, 32962, 32866, 34394, 34614, 32964, 35310, 325,
    35001, 9607, 34516,
    // users, roles
    34613, 34615};

// These three have handlers of this window's own in RegisterCommands, so that their dialogs open
// over it, and they are therefore absent from kFrameCommands.
constexpr int kBroadcastCommandId = 34955;
constexpr int kConferenceCommandId = 32872;
constexpr int kHistoryCommandId = 32827;

// Set as the last step of the constructor and cleared in the destructor, so code called while the
// window is still being built gets null from GetLiteDlg and not a half-made window.
std::atomic<LiteDlg*> g_liteDlg{nullptr};

Preferences& Settings()
{
    return GetSessionContext().settings;
}

// Loads the text afresh at each call and keeps nothing, so a caption set from it stays in the old
// language until someone sets it again. ReloadTexts does that after a language change.
QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

bool SessionReady()
{
    return GetSessionContext().sessionReady;
}

// Names a status code for the status pane. Codes without a case of their own read as "Online", so
// 5, 8 and 9 do, while 0 to 4 and 6 are "Offline".
QString StatusName(int status)
{
    switch (status) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
        return QStringLiteral("Offline");
    case 7:
        return QStringLiteral("Away");
    case 10:
        return QStringLiteral("Free for chat");
    case 11:
        return QStringLiteral("Free for call");
    case 12:
        return QStringLiteral("Invisible");
    default:
        return QStringLiteral("Online");
    }
}

} // namespace

// A page may be the report itself or may hold it at some depth, as findChild also searches the
// children's children. The result is null for a null page or one without a report, and goes to the
// search box as the list to filter.
ReportControl* FindPageReport(QWidget* page)
{
    if (!page)
        return nullptr;
    if (auto* report = qobject_cast<ReportControl*>(page))
        return report;
    return page->findChild<ReportControl*>();
}

// --- LiteTabControl ---------------------------------------------------------------------------

LiteTabControl::LiteTabControl(LiteDlg* owner, QWidget* parent) : QTabWidget(parent), m_owner(owner)
{
    setObjectName(QStringLiteral("lite_tabs"));
    setDocumentMode(true);
    // Each tab is as wide as its caption, so every caption reads whole ("Rizerods", not
    // "Riz..."); when the narrow window cannot hold all four, the row scrolls.
    setUsesScrollButtons(true);
    tabBar()->setElideMode(Qt::ElideNone);
    // Has to come after setDocumentMode, because QTabWidget turns the bar's expanding off when it
    // switches the document look on.
    tabBar()->setExpanding(true);
    // The bar tells of a click before it selects the tab.
    connect(tabBar(), &QTabBar::tabBarClicked, this, [this](int index) { OnTabClicking(index); });
}

// Ties the tab to its page by a key kept in the tab's data, not by position, so callers look tabs
// up with FindKey. The four keys are also the text ids of the captions: the constructor and
// ReloadTexts pass them to Text.
int LiteTabControl::AddPage(QWidget* page, const QString& caption, int key)
{
    const int index = addTab(page, caption);
    tabBar()->setTabData(index, key);
    return index;
}

// A tab that was added without a key, or an index outside the row, gives 0, so 0 can't serve as
// the key of a page.
int LiteTabControl::GetKey(int index) const
{
    const QVariant key = tabBar()->tabData(index);
    return key.isValid() ? key.toInt() : 0;
}

int LiteTabControl::FindKey(int key) const
{
    for (int index = 0; index < count(); ++index)
        if (GetKey(index) == key)
            return index;
    return -1;
}

// Moves the search box to the list of the clicked tab, before the tab changes. It does nothing for
// a click beside the tabs (index -1), on the current tab, or before the search bar exists. A tab
// chosen with setCurrentIndex doesn't come through here, so for the contacts tab that the
// constructor selects, CreateSearchBar binds the report itself.
bool LiteTabControl::OnTabClicking(int index)
{
    if (index < 0 || index == currentIndex() || !m_owner)
        return true;
    FilterEdit* edit = m_owner->GetFilterEdit();
    if (!edit)
        return true;
    const int key = GetKey(index);
    // Visitors and conversations filter their own lists. The news tab falls back to the contacts,
    // so a click on it leaves the box working on the contact list.
    const int listKey =
        key == kLiteTabVisitors || key == kLiteTabConversations ? key : kLiteTabRizerods;
    // Emptied while still bound to the old list, so that list shows all its rows again.
    edit->Clear();
    edit->SetReport(FindPageReport(m_owner->GetPage(listKey)));
    return true;
}

// --- LiteDlg ----------------------------------------------------------------------------------

LiteDlg::LiteDlg(CMainFrame* frame)
    : QWidget(frame, Qt::Window), m_frame(frame), m_router(std::make_unique<CommandRouter>())
{
    setObjectName(QStringLiteral("LiteDlg"));
    // The factory hands the window out in a unique_ptr, which decides when it is deleted; Qt must
    // not delete it as well when it closes.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowIcon(platform::ui::LoadIconById(GetProductIcon()));
    setMinimumSize(kMinWidth, kMinHeight);
    setMaximumSize(kMaxExtent, kMaxExtent);
    RegisterLiteMenus();

    m_statusBar = new StatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("lite_status_bar"));
    m_statusBar->setSizeGripEnabled(false);
    m_statusBar->AddPane(kStatusPaneId, StatusPaneKind::Text, 90);

    // The order matters: the ribbon is built on the router, so the commands are registered first.
    // CreateCommandBars also runs the first RecalcLayout, while the identity panel, the tabs and
    // the search bar don't exist yet, which is why RecalcLayout tests each of its widgets for
    // null.
    RegisterCommands();
    CreateCommandBars();

    m_identity = new IdentityPanel(this, this);
    m_identity->setObjectName(QStringLiteral("identity_panel"));
    // Links and buttons in the panel's markup share one handler; the last argument tells it which
    // of the two was clicked, since they answer to different tags.
    MarkupContext& context = m_identity->GetMarkupContext();
    context.AddHandler(kHyperlinkClickEvent, [this](MarkupElement& sender, MarkupEventArgs& args) {
        OnIdentityPanelClick(sender, args, false);
    });
    context.AddHandler(kButtonClickEvent, [this](MarkupElement& sender, MarkupEventArgs& args) {
        OnIdentityPanelClick(sender, args, true);
    });

    m_logo = new LogoPanel(this);
    m_logo->setObjectName(QStringLiteral("logo_panel"));
    m_logo->hide();

    m_tabs = new LiteTabControl(this, this);
    m_visitorsPage = CreateLiteVisitorsPage(m_tabs);
    m_contactsPage = CreateLiteMetaListControl(m_tabs);
    // The page may report a caption before its tab has been added. SetTabCaption then finds no
    // tab, returns false and drops the text, and the tab starts with the plain caption given to
    // AddPage below.
    m_conversationsPage = CreateLiteConversationsPage(
        m_tabs, [this](const QString& text) { SetTabCaption(kLiteTabConversations, text); },
        [this](QChar character) { ForwardFilterChar(character); });
    m_news = new NewsDlg(m_tabs);
    m_tabs->AddPage(m_visitorsPage, Text(kLiteTabVisitors), kLiteTabVisitors);
    m_tabs->AddPage(m_contactsPage, Text(kLiteTabRizerods), kLiteTabRizerods);
    m_tabs->AddPage(m_conversationsPage, Text(kLiteTabConversations), kLiteTabConversations);
    m_tabs->AddPage(m_news, Text(kLiteTabNews), kLiteTabNews);
    // Visitors may have come before the window was made: their count goes in the tab now.
    if (auto* visitors = qobject_cast<AbstractList*>(m_visitorsPage))
        visitors->UpdateCaption();
    if (m_tabs->count() >= 2)
        m_tabs->setCurrentIndex(1);

    // Comes after the pages, because the search box is bound to the report of the contacts page as
    // soon as it is made.
    CreateSearchBar();
    ShowIdentityPanel(true);

    resize(kMinWidth, 600);
    RecalcLayout();
    m_timer = new QTimer(this);
    m_timer->setInterval(kTimerInterval);
    connect(m_timer, &QTimer::timeout, this, &LiteDlg::OnTimer);
    m_timer->start();
    // Runs when the bars and panels are in place, so the stored size replaces the starting size of
    // 600 and the layout that follows covers the whole window.
    RestorePlacement();
    g_liteDlg = this;
}

// Saves the placement first, while the window still has its geometry. The status bar is a child
// and goes with the window, so it is withdrawn from the plug-ins, but only when it is the one
// registered. In the same way g_liteDlg is cleared only if it still points at this window, so a
// newer window's entry survives.
LiteDlg::~LiteDlg()
{
    SavePlacement();
    if (GetPluginStatusBar(true) == m_statusBar)
        RegisterPluginStatusBar(true, nullptr);
    LiteDlg* expected = this;
    g_liteDlg.compare_exchange_strong(expected, nullptr);
    if (m_timer)
        m_timer->stop();
}

LiteDlg* GetLiteDlg()
{
    return g_liteDlg.load();
}

// The two stored ribbon settings are applied before minimizedChanged is connected, so restoring
// them doesn't write them straight back. Filling the tabs comes last and ends in a RecalcLayout.
void LiteDlg::CreateCommandBars()
{
    m_ribbon = new RibbonBar(*m_router, this);
    m_ribbon->setObjectName(QStringLiteral("lite_ribbon"));
    CreateLiteRibbonTabs(*m_ribbon);
    m_ribbon->SetQuickAccessBelow(Settings().GetBoolSetting("QuickAccessBelowRibbon"));
    m_ribbon->SetMinimized(Settings().GetBoolSetting("MinimizeLiteRibbonNew"));
    // The operator's choice holds for the next start.
    connect(m_ribbon, &RibbonBar::minimizedChanged, this, [this] {
        SaveRibbonState();
        RecalcLayout();
    });
    BuildRibbonTabs();
}

void LiteDlg::CreateSearchBar()
{
    m_searchBar = new ToolBar(this);
    m_searchBar->SetName(QStringLiteral("Search"));
    m_searchBar->setObjectName(QStringLiteral("lite_search_bar"));
    m_searchBar->setMovable(false);
    m_searchBar->setFloatable(false);
    m_filterCtrl = new FilterEditCtrl(FindPageReport(m_contactsPage), true, m_searchBar);
    m_filterCtrl->GetEdit()->setObjectName(QStringLiteral("lite_filter_edit"));
    // Typing here switches the contact headings off (and emptying the box back on): the
    // contact lists fill again, or a heading that does not match would hide its contacts.
    m_filterCtrl->GetEdit()->onGroupsShownChanged = [] { GetRizerodStore().RefreshLists(); };
    // Lifts the width limits the box may have been made with, so that it takes the room left
    // beside the clear button and shrinks with a narrow window.
    m_filterCtrl->GetEdit()->setMinimumWidth(0);
    m_filterCtrl->GetEdit()->setMaximumWidth(QWIDGETSIZE_MAX);
    m_filterCtrl->GetEdit()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_searchBar->addAction(m_filterCtrl);
    // The button is the router's own action for the command, so a click runs the handler set in
    // RegisterCommands. Without an icon it would be blank, hence the cross as its text.
    QAction* clear = m_router->GetAction(kClearFilterCommandId);
    clear->setIcon(platform::ui::GetCommandIcon(kClearFilterCommandId));
    if (clear->icon().isNull())
        clear->setText(QStringLiteral("\u2715"));
    m_searchBar->addAction(clear);
}

// Null until CreateSearchBar has run, so callers that may come earlier, such as a tab click or a
// forwarded character, have to test the result.
FilterEdit* LiteDlg::GetFilterEdit() const
{
    return m_filterCtrl ? m_filterCtrl->GetEdit() : nullptr;
}

QWidget* LiteDlg::GetPage(int key) const
{
    switch (key) {
    case kLiteTabVisitors:
        return m_visitorsPage;
    case kLiteTabRizerods:
        return m_contactsPage;
    case kLiteTabConversations:
        return m_conversationsPage;
    case kLiteTabNews:
        return m_news;
    default:
        return nullptr;
    }
}

// Runs the command in the frame's router under the same id; without a frame nothing happens. Both
// routers thus share one set of ids, and a command sent on this way must have its handler in the
// frame.
void LiteDlg::ForwardToFrame(int id)
{
    if (m_frame)
        m_frame->GetRouter().Execute(id);
}

// Fills the router once, from the constructor. The frame's commands come first as a block, and the
// lines after the loop set the rules or handlers of some of the same ids again (32887, 35075,
// 35001 and 9607), so they have to stay below it. The lambdas that take the window capture this;
// the router belongs to the window.
void LiteDlg::RegisterCommands()
{
    CommandRouter& router = *m_router;
    for (int id : kFrameCommands) {
        router.SetHandler(id, [this, id] { ForwardToFrame(id); });
        // The frame's own rule decides; a command the frame has no handler for yet stays
        // disabled here too.
        router.SetUpdateRule(id, [this, id](CmdUI& ui) {
            if (!m_frame) {
                ui.Enable(false);
                return;
            }
            // Asks the frame's router to work out the state now, so both windows show the same
            // one. The tick is optional: it is passed on only if the frame's rule set one, which
            // leaves commands without a tick untouched.
            const platform::ui::CommandState state = m_frame->GetRouter().QueryState(id);
            ui.Enable(state.enabled);
            if (state.check)
                ui.SetCheck(*state.check);
        });
    }
    router.SetUpdateRule(32887, [](CmdUI& ui) { ui.Enable(true); });
    // "Broadcast" over this window, no contact chosen yet.
    router.SetHandler(kBroadcastCommandId,
                      [this] { GetRizerodStore().BroadcastToRizerods(this, {}); });
    router.SetUpdateRule(kBroadcastCommandId, [](CmdUI& ui) {
        ui.Enable(GetRightsManager().HasRight("APPLICATION_OBJ_BROADCAST_MESSAGE") &&
                  static_cast<bool>(GetBroadcastWindow()));
    });
    // The welcome screen, offered here once the session is ready.
    router.SetUpdateRule(35075, [this](CmdUI& ui) {
        ui.Enable(SessionReady() && m_frame && m_frame->GetRouter().QueryState(35075).enabled);
    });
    // The page number stands for the sheet's page and ShowCustomizeSheet turns it back into a
    // command: 9607 is registered with page 2, and page 2 forwards 9607 to the frame, while 35001
    // goes by way of page 0.
    for (const auto& [id, page] :
         {std::pair{kCustomizeCommandId, 0}, std::pair{kCustomizeQuickAccessCommandId, 2}}) {
        const int sheetPage = page;
        router.SetHandler(id, [this, sheetPage] { ShowCustomizeSheet(sheetPage); });
        const int frameId = id;
        router.SetUpdateRule(id, [this, frameId](CmdUI& ui) {
            ui.Enable(m_frame && m_frame->GetRouter().QueryState(frameId).enabled);
        });
    }

    router.SetHandler(kSignInCommandId, [this] {
        if (m_frame)
            m_frame->ShowLoginDialog(m_frame);
    });
    router.SetHandler(kSignOutCommandId, [this] { ForwardToFrame(kSignOutCommandId); });
    router.SetHandler(kFullModeCommandId, [this] {
        if (m_frame)
            m_frame->SetLiteMode(false, true);
    });
    // "Conference": the members dialog over this window, nobody chosen yet.
    router.SetHandler(kConferenceCommandId, [this] {
        // The right is tested here as well as in the update rule, so running the command by
        // RunCommand without the right starts nothing.
        if (GetRightsManager().HasRight("APPLICATION_OBJ_CREATE_CONFERENCE"))
            ChatManager::Instance().StartConference({}, {}, {}, this);
    });
    router.SetUpdateRule(kConferenceCommandId, [](CmdUI& ui) {
        ui.Enable(GetRightsManager().HasRight("APPLICATION_OBJ_CREATE_CONFERENCE"));
    });
    // "History": the operator's own chat history, on that page of the own contact's window.
    // Nothing to open before the own contact is in the store.
    router.SetHandler(kHistoryCommandId, [this] {
        RizerodStore& store = GetRizerodStore();
        store.OpenRizerodDlg(store.GetMyId(), this, kRizerodHistoryPage);
    });
    router.SetUpdateRule(kHistoryCommandId, [](CmdUI& ui) {
        const RizerodStore& store = GetRizerodStore();
        // Needs a signed-in session, the own contact in the store and a history page that is
        // available. The handler doesn't test these again, so this rule is what keeps the command
        // from being offered too early.
        ui.Enable(GetSessionContext().signedIn && store.HasRizerod(store.GetMyId()) &&
                  IsRizerodPageAvailable(kRizerodHistoryPage));
    });
    // "Groups": the contact groups, over this window.
    router.SetHandler(kCmdRizerodGroups, [this] {
        GroupsDlg groups(this);
        groups.DoModal();
    });
    router.SetUpdateRule(kCmdRizerodGroups,
                         [](CmdUI& ui) { ui.Enable(GetRizerodStore().CanEditRizerods()); });
    // "Add contact": a new contact in its own contact window.
    router.SetHandler(kAddRizerodCommandId,
                      [this] { GetRizerodStore().ShowAddRizerodDialog(this); });
    router.SetUpdateRule(kAddRizerodCommandId,
                         [](CmdUI& ui) { ui.Enable(GetRizerodStore().CanEditRizerods()); });
    // "Reminder": the reminders of the main view's calendar, over this window.
    router.SetHandler(kCmdCalendarReminder, [this] {
        // The calendar page is looked up at each click and not kept, as it belongs to the main
        // view and may not be there; the command is greyed while it is null.
        if (CalendarPage* page = GetMainCalendarPage())
            ShowRemindersDialog(this, page);
    });
    router.SetUpdateRule(kCmdCalendarReminder,
                         [](CmdUI& ui) { ui.Enable(GetMainCalendarPage() != nullptr); });
    router.SetUpdateRule(kCmdCalendarNewTask, [](CmdUI& ui) {
        const CalendarPage* page = GetMainCalendarPage();
        ui.Enable(GetSessionContext().signedIn && page && page->GetCalendarProviderConst() &&
                  page->CanEditEvent(nullptr));
    });
    router.SetHandler(kLiteCalendarCommandId, [this] {
        if (!m_frame)
            return;
        // Leaves the compact mode first and only then asks the frame for its main view, which may
        // be null; the calendar tab is selected in that view.
        m_frame->SetLiteMode(false, false);
        if (MainView* view = m_frame->GetMainView())
            view->ShowTab(kViewTabCalendar, true, true);
    });

    // Stores exactly 1 or 0. That matters for ShowIdentity, which ShowIdentityPanel and
    // RecalcLayout compare with 1 and don't merely test for being set.
    const auto toggle = [](const char* key) {
        Settings().SetIntSetting(key, Settings().GetBoolSetting(key) ? 0 : 1, true);
    };
    // Makes an update rule that reads the setting anew each time it runs, so the tick follows
    // changes made elsewhere. The rule keeps only the pointer to the key, so pass a string literal
    // or something else that outlives the router.
    const auto checkSetting = [](const char* key) {
        return [key](CmdUI& ui) { ui.SetCheck(Settings().GetBoolSetting(key) ? 1 : 0); };
    };
    // The contact lists' grouping and offline rows: stored, then every list rebuilds, or the
    // tick would change while the lists stayed as they were.
    router.SetHandler(kShowGroupsCommandId, [] { GetRizerodStore().ToggleShowGroups(); });
    router.SetUpdateRule(kShowGroupsCommandId, checkSetting("RizerodsShowGroups"));
    router.SetHandler(kShowOfflineCommandId, [] { GetRizerodStore().ToggleShowOffline(); });
    router.SetUpdateRule(kShowOfflineCommandId, checkSetting("RizerodsShowOffline"));
    // Both steps are needed: ShowIdentityPanel changes the content between card and strip, and
    // RecalcLayout gives the panel the height that goes with it.
    router.SetHandler(kIdentityPanelCommand, [this, toggle] {
        toggle("ShowIdentity");
        ShowIdentityPanel(false);
        RecalcLayout();
    });
    router.SetUpdateRule(kIdentityPanelCommand, checkSetting("ShowIdentity"));
    router.SetHandler(kToggleStatusBarCommandId, [this] {
        // Uses isHidden, not isVisible: a bar in a window that isn't shown is not visible, yet it
        // isn't hidden either. The toggle and its tick so stay right while the window itself is
        // hidden.
        m_statusBar->setVisible(m_statusBar->isHidden());
        RecalcLayout();
    });
    router.SetUpdateRule(kToggleStatusBarCommandId,
                         [this](CmdUI& ui) { ui.SetCheck(m_statusBar->isHidden() ? 0 : 1); });

    // Each command stands for one value of RizerodsGroupBy and is ticked when the setting equals
    // it, so they act as radio items: with 2 stored only the departments item has the tick, and
    // with a value outside 1 to 3 none has.
    const struct
    {
        int id;
        int groupBy;
    } groupings[] = {{kGroupByGroupsCommandId, 1},
                     {kGroupByDepartmentsCommandId, 2},
                     {kGroupByCompanyCommandId, 3}};
    for (const auto& grouping : groupings) {
        const int groupBy = grouping.groupBy;
        router.SetHandler(grouping.id, [groupBy] { GetRizerodStore().SetGroupBy(groupBy); });
        router.SetUpdateRule(grouping.id, [groupBy](CmdUI& ui) {
            ui.SetCheck(Settings().GetIntSetting("RizerodsGroupBy") == groupBy ? 1 : 0);
        });
    }

    router.SetRangeHandler(kFirstStyleCommandId, kLastStyleCommandId, [this](int id) {
        // The frame stores the style and applies it here; without it, only here.
        if (m_frame && m_frame->GetRouter().HasHandler(id))
            ForwardToFrame(id);
        else
            ApplyStyle(id);
    });
    router.SetRangeUpdateRule(kFirstStyleCommandId, kLastStyleCommandId, [this](CmdUI& ui) {
        ui.SetCheck(ui.GetId() == m_currentStyle ? 1 : 0);
    });

    // The Style menu's themes: the frame applies the theme to every window, this one too.
    router.SetRangeHandler(kFirstThemeCommandId, kLastThemeCommandId,
                           [this](int id) { ForwardToFrame(id); });
    router.SetRangeUpdateRule(kFirstThemeCommandId, kLastThemeCommandId, [this](CmdUI& ui) {
        // Asks for a handler before the state: a theme the frame doesn't handle is greyed here and
        // its state is never queried.
        if (!m_frame || !m_frame->GetRouter().HasHandler(ui.GetId())) {
            ui.Enable(false);
            return;
        }
        const platform::ui::CommandState state = m_frame->GetRouter().QueryState(ui.GetId());
        ui.Enable(state.enabled);
        if (state.check)
            ui.SetCheck(*state.check);
    });

    // The Language menu's items: the frame switches the language for every window.
    constexpr int kLastLanguageCommandId = kFirstLanguageCommandId + kLanguageCommandCount - 1;
    router.SetRangeHandler(kFirstLanguageCommandId, kLastLanguageCommandId,
                           [this](int id) { ForwardToFrame(id); });
    router.SetRangeUpdateRule(kFirstLanguageCommandId, kLastLanguageCommandId, [this](CmdUI& ui) {
        ui.Enable(m_frame && m_frame->GetRouter().HasHandler(ui.GetId()));
    });

    router.SetHandler(kNewsCommandId, [this] {
        ReloadNewsFeeds();
        SelectTab(kLiteTabNews);
    });
    router.SetUpdateRule(kNewsCommandId, [](CmdUI& ui) { ui.Enable(true); });
    router.SetHandler(kClearFilterCommandId, [this] {
        if (FilterEdit* edit = GetFilterEdit())
            edit->Clear();
    });
    // The help button has an id of its own in this window but runs the frame's help command, and
    // its rule below follows the state of that command.
    router.SetHandler(kLiteHelpButtonId, [this] { ForwardToFrame(kHelpCommandId); });
    router.SetUpdateRule(kLiteHelpButtonId, [this](CmdUI& ui) {
        ui.Enable(m_frame && m_frame->GetRouter().QueryState(kHelpCommandId).enabled);
    });
    router.SetUpdateRule(kFilterEditId, [](CmdUI& ui) { ui.Enable(true); });
    // Plug-in items whose ids fall here are never disabled by the framework.
    router.SetRangeUpdateRule(50000, 51000, [](CmdUI& ui) { ui.Enable(true); });
}

void LiteDlg::ShowCustomizeSheet(int page)
{
    ForwardToFrame(page == 2 ? kCustomizeQuickAccessCommandId : kCustomizeCommandId);
}

// Entry point for running a command from outside. It goes through this window's router, so a
// handler of the window's own is used where there is one, and the frame is reached only by the
// forwarding handlers.
void LiteDlg::RunCommand(unsigned commandId)
{
    m_router->Execute(static_cast<int>(commandId));
}

// Runs the update rules at each tick and then lets the ribbon take over the new states, in that
// order, or the ribbon would lag one tick behind. The rules are therefore called again and again
// and should stay quick and free of side effects.
void LiteDlg::OnTimer()
{
    m_router->UpdateCommandUI();
    if (m_ribbon)
        m_ribbon->UpdateControls();
}

// --- showing ------------------------------------------------------------------------------------

void LiteDlg::setVisible(bool visible)
{
    // Only SetVisible (true) makes the window appear.
    if (visible && !m_showAllowed)
        return;
    // Qt's show() and showNormal() end up here, so they have no effect while m_showAllowed is
    // false. Hiding passes in either case.
    QWidget::setVisible(visible);
}

// The permission is set first, or the override of setVisible would swallow the show below. The
// place is checked before the window appears, so that it doesn't jump. A minimized window needs
// showNormal, because a plain show leaves it minimized.
void LiteDlg::SetVisible(bool show)
{
    m_showAllowed = show;
    if (!show) {
        hide();
        return;
    }
    EnsureOnScreen();
    if (isMinimized())
        showNormal();
    else
        QWidget::show();
    RecalcLayout();
    update();
}

void LiteDlg::BringToForeground()
{
    BringWindowToForeground(this);
}

// Takes the permission back as well as hiding, so a stray show() can't bring the window up again;
// that takes SetVisible(true).
void LiteDlg::HideToTray()
{
    m_showAllowed = false;
    hide();
}

void LiteDlg::closeEvent(QCloseEvent* event)
{
    // Refuses the close in both branches: the close button only puts the window away, and the
    // object lives on until its owner deletes it.
    event->ignore();
    // Without a notification area a hidden window could not be brought back.
    if (IsSystemTrayAvailable())
        HideToTray();
    else
        showMinimized();
}

void LiteDlg::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // With a notification area, minimizing means hiding to the tray. Without one the window just
    // stays minimized, which is what closeEvent counts on for its showMinimized branch.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && IsSystemTrayAvailable())
        HideToTray();
}

void LiteDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    RecalcLayout();
}

// --- layout -------------------------------------------------------------------------------------

void LiteDlg::RecalcLayout()
{
    // On a visible window the resize() below calls resizeEvent at once, which leads back here. The
    // nested call returns and the outer one goes on with the new size it already holds.
    if (m_layoutBusy)
        return;
    m_layoutBusy = true;
    // A bar that is missing or hidden counts as height 0. isHidden is used so that the heights are
    // right before the window has been shown.
    const int ribbonHeight = m_ribbon && !m_ribbon->isHidden() ? m_ribbon->sizeHint().height() : 0;
    const int searchHeight =
        m_searchBar && !m_searchBar->isHidden() ? m_searchBar->sizeHint().height() : 0;
    const int statusHeight =
        m_statusBar && !m_statusBar->isHidden() ? m_statusBar->sizeHint().height() : 0;
    // Example: with a ribbon of 120, a search bar of 26 and a status bar of 22 the margins are 120
    // above and 48 below. Hiding the status bar makes the lower one 26, so a window 700 high
    // shrinks to 678, and the area between stays 532 high.
    const QMargins margins(0, ribbonHeight, 0, searchHeight + statusHeight);
    QSize size = this->size();
    if (margins != m_margins) {
        // The content area keeps its size: the window takes up what the bars gained or lost.
        size.rwidth() +=
            (margins.left() + margins.right()) - (m_margins.left() + m_margins.right());
        size.rheight() +=
            (margins.top() + margins.bottom()) - (m_margins.top() + m_margins.bottom());
        // At the minimum or maximum size the window can't take up the whole difference, and the
        // content area absorbs the rest.
        size = size.expandedTo(minimumSize()).boundedTo(maximumSize());
        // Remembered so that the next call compares with these margins; otherwise the same
        // difference would be added to the window's size at each layout.
        m_margins = margins;
        resize(size);
    }
    const int width = size.width();
    if (m_ribbon)
        m_ribbon->setGeometry(0, 0, width, ribbonHeight);
    // Built up from the lower edge: the status bar lies at the very bottom and the search bar
    // directly above it. A hidden bar has height 0 and leaves no gap.
    if (m_statusBar)
        m_statusBar->setGeometry(0, size.height() - statusHeight, width, statusHeight);
    if (m_searchBar)
        m_searchBar->setGeometry(0, size.height() - statusHeight - searchHeight, width,
                                 searchHeight);
    int top = margins.top();
    const int inner = width - margins.left() - margins.right();
    if (m_identity) {
        // Has to use the same test as ShowIdentityPanel, or the card would be drawn in the strip's
        // height or the other way round.
        const int height = Settings().GetIntSetting("ShowIdentity") == 1 ? kIdentityCardHeight
                                                                         : kIdentityStripHeight;
        m_identity->setGeometry(margins.left(), top, inner, height);
        m_identity->update();
        top += height;
    }
    if (m_logo && !m_logo->isHidden()) {
        m_logo->setGeometry(margins.left(), top, inner, kLogoHeight);
        m_logo->update();
        top += kLogoHeight;
    }
    // The tabs get what is left between the panels and the lower bars; in a window too low for all
    // of them that would be negative, so it stops at 0.
    if (m_tabs)
        m_tabs->setGeometry(margins.left(), top, inner,
                            std::max(0, size.height() - margins.bottom() - top));
    m_layoutBusy = false;
}

// Example: on a desktop of 1920 x 1080 starting at 0,0 the left edge is 1920 - 372 = 1548, the top
// is 1080 / 15 = 72 and the height 1080 - 108 - 72 = 900, so the window ends 108 above the lower
// edge. The width is the minimum width. Without a screen nothing changes.
void LiteDlg::MoveToDefaultPlacement()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect virtualScreen = screen->virtualGeometry();
    const int x0 = virtualScreen.x();
    const int y0 = virtualScreen.y();
    const int cx = virtualScreen.width();
    const int cy = virtualScreen.height();
    const int left = x0 + cx - 372;
    const int top = cy / 15;
    const int height = (y0 + cy) - cy / 10 - cy / 15;
    setGeometry(left, top, kMinWidth, height);
}

// Works in two steps. A window with any edge outside the whole virtual desktop goes to the default
// place: on a desktop 1920 wide, a right edge at 1925 is enough. The frame is then read again, as
// it may just have moved, and set onto a real screen if need be.
void LiteDlg::EnsureOnScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect virtualScreen = screen->virtualGeometry();
    const QRect window = frameGeometry();
    if (window.right() > virtualScreen.right() || window.left() < virtualScreen.left() ||
        window.top() < virtualScreen.top() || window.bottom() > virtualScreen.bottom())
        MoveToDefaultPlacement();
    // Within the virtual screen it can still lie on no screen at all, beside a smaller one.
    const QRect frame = frameGeometry();
    const QRect placed =
        platform::ui::MoveOntoNearestScreen(frame, platform::ui::AvailableScreenAreas());
    // Only the position is taken over, not the size. move() places a window by its frame, so the
    // corner of the frame's rectangle is the right one to pass.
    if (placed != frame)
        move(placed.topLeft());
}

void LiteDlg::RestorePlacement()
{
    const std::vector<std::uint8_t> placement =
        Settings().GetRegistry().GetBinary(kPlacementKey, kPlacementEntry);
    // Nothing stored, or bytes that Qt doesn't accept as a geometry, leads to the default place.
    if (placement.empty() ||
        !restoreGeometry(QByteArray(reinterpret_cast<const char*>(placement.data()),
                                    static_cast<qsizetype>(placement.size()))))
        MoveToDefaultPlacement();
    // Called directly because a hidden window gets its resize event only when it is shown, and the
    // children would keep their old places until then.
    RecalcLayout();
}

// The bytes are Qt's own saveGeometry format, to be handed back whole to restoreGeometry; nothing
// else here reads them.
void LiteDlg::SavePlacement()
{
    const QByteArray geometry = saveGeometry();
    Settings().GetRegistry().SetBinary(kPlacementKey, kPlacementEntry,
                                       std::vector<std::uint8_t>(geometry.begin(), geometry.end()));
}

// --- panels -------------------------------------------------------------------------------------

void LiteDlg::SelectTab(int key)
{
    const int index = m_tabs->FindKey(key);
    if (index >= 0)
        m_tabs->setCurrentIndex(index);
}

// Returns false and changes nothing when no tab has the key, as happens while the window is still
// being built.
bool LiteDlg::SetTabCaption(int key, const QString& text)
{
    const int index = m_tabs->FindKey(key);
    if (index < 0)
        return false;
    m_tabs->setTabText(index, text);
    return true;
}

// Hides the tab without removing it, so it keeps its page, key and index, and FindKey and
// SetTabCaption still reach it while it is hidden.
void LiteDlg::ShowFirstTab(bool show)
{
    const int index = m_tabs->FindKey(kLiteTabVisitors);
    if (index >= 0)
        m_tabs->setTabVisible(index, show);
}

// Lets the operator type in a list and have the search box filter it. The character is replayed as
// a key press: a letter travels as text with key 0, and character 8 becomes Key_Backspace.
void LiteDlg::ForwardFilterChar(QChar character)
{
    FilterEdit* edit = GetFilterEdit();
    if (!edit)
        return;
    // A backspace is no text the box would insert: it takes the last character back.
    const int key = character == QChar(kBackspaceChar) ? Qt::Key_Backspace : 0;
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(character));
    // Sent, not posted: the event lives on the stack and has to be dealt with before this method
    // returns. The focus moves afterwards, so the next keys go to the box directly.
    QApplication::sendEvent(edit, &press);
    edit->setFocus();
}

// Builds the panel's markup from the operator's identity as it is at this moment. Nothing updates
// it by itself, so whatever changes status, picture, style or the ShowIdentity setting has to call
// this again. The setting chooses between the full card (1) and the narrow strip.
void LiteDlg::ShowIdentityPanel(bool force)
{
    const bool card = Settings().GetIntSetting("ShowIdentity") == 1;
    const OperatorIdentity own = ReadOperatorIdentity();
    const std::string page = card ? BuildOperatorProfileMarkup(own) : BuildIdentityMarkup(own);
    m_identity->ShowRizerodAvatar(GetRizerodStore().GetMyId(), page, force, !card);
}

void LiteDlg::OnIdentityPanelClick(MarkupElement& sender, MarkupEventArgs& args, bool button)
{
    if (args.handled)
        return;
    // Marked before the work starts, because the menus below wait for the operator; another
    // handler that meets the same click finds it taken.
    args.handled = true;
    const std::string tag = sender.HasTag() ? sender.GetTag() : std::string();
    if (button) {
        if (tag == "Personalize")
            ShowPersonalizeMenu();
        return;
    }
    // The tag in the markup says what a link does. Those with the prefix "link:" are passed on
    // whole, prefix included, and a tag without a branch here is ignored.
    if (tag == "ChangeStatus")
        ShowStatusMenu();
    else if (tag == "ChangeDescription")
        ForwardToFrame(kCmdStatusDescription);
    else if (tag.starts_with("link:"))
        OpenLinkTag(tag, this);
}

// Takes the greying from the frame's rules, so the menu agrees with the main window on which
// status can't be chosen. Without a frame the items stay as they were loaded.
void LiteDlg::GreyCurrentStatus(platform::Menu& menu) const
{
    if (!m_frame)
        return;
    for (const int id :
         {kCmdAvailable, kCmdFreeForChat, kCmdFreeForCall, kCmdAway, kCmdInvisible}) {
        if (!m_frame->GetRouter().QueryState(id).enabled)
            menu.EnableMenuItem(static_cast<platform::UINT>(id),
                                platform::MF_BYCOMMAND | platform::MF_GRAYED);
    }
}

// Made anew for each opening, since both the forbidden items and the greyed ones depend on the
// state of the moment.
platform::Menu LiteDlg::BuildStatusMenu() const
{
    platform::Menu menu = LoadPopupMenu(kStatusCommandId);
    RemoveForbiddenMenuItems(menu);
    GreyCurrentStatus(menu);
    if (!SessionReady())
        menu.EnableMenuItem(kCmdStatusDescription, platform::MF_BYCOMMAND | platform::MF_GRAYED);
    return menu;
}

void LiteDlg::ShowStatusMenu()
{
    const platform::Menu menu = BuildStatusMenu();
    const QRect panel = m_identity->geometry();
    const QPoint at = mapToGlobal(QPoint(panel.left() + 6, panel.bottom() - 2));
    // Waits until the menu is closed and gives the id chosen, or 0 when it was dismissed. The
    // choice goes straight to the frame, which owns the status commands.
    const int choice = static_cast<int>(platform::ui::TrackPopupMenu(menu, at, this));
    if (choice == kCmdStatusDescription)
        ForwardToFrame(kCmdStatusDescription);
    else if (choice != 0)
        ForwardToFrame(choice);
}

platform::Menu LiteDlg::BuildPersonalizeMenu() const
{
    platform::Menu menu = LoadPopupMenu(35019);
    RemoveForbiddenMenuItems(menu);
    GreyCurrentStatus(menu);
    const SessionContext& session = GetSessionContext();
    const auto disable = [&menu](int id) {
        menu.EnableMenuItem(static_cast<platform::UINT>(id),
                            platform::MF_BYCOMMAND | platform::MF_GRAYED);
    };
    // Item 34515 needs three things together: a ready session, the right to edit the own profile,
    // and communicator mode. The two items below need only the ready session.
    if (!session.sessionReady || !GetRightsManager().HasRight("OPERATORS_EDIT_MY_PROFILE") ||
        !session.communicatorMode)
        disable(34515);
    if (!session.sessionReady) {
        disable(34516);
        disable(kCmdStatusDescription);
    }
    return menu;
}

void LiteDlg::ShowPersonalizeMenu()
{
    const platform::Menu menu = BuildPersonalizeMenu();
    const QRect panel = m_identity->geometry();
    const QPoint at = mapToGlobal(QPoint(panel.right() - 81, panel.bottom() - 5));
    const int choice = static_cast<int>(platform::ui::TrackPopupMenu(menu, at, this));
    // Goes through this window's router, unlike the status menu, so an item with a handler of the
    // window's own is run here and others are forwarded by theirs.
    if (choice != 0)
        m_router->Execute(choice);
}

// Only hands the account's logo settings to the panel; whether the panel shows is up to
// UpdateLogoPanel. ApplyPanels therefore calls this one first, so the logo doesn't appear with old
// values.
void LiteDlg::LoadBrandingLogo()
{
    const SessionContext& session = GetSessionContext();
    m_logo->SetLink(session.GetAccountProperty("logo_url"));
    m_logo->SetLogoFile(AccountLogoPath(session.GetAccountProperty("logo_file")));
    m_logo->SetBackgroundFile(AccountLogoPath(session.GetAccountProperty("logo_background_file")));
    m_logo->SetTextColor(session.GetAccountProperty("logo_background_color"));
    m_logo->SetAlignment(session.GetAccountProperty("logo_alignment"));
}

void LiteDlg::UpdateLogoPanel()
{
    // The layout runs again only when the panel appears or disappears, since its height is fixed.
    // A panel that stays shown is just refreshed.
    if (GetSessionContext().GetAccountFlag("use_custom_logo")) {
        if (m_logo->isHidden()) {
            m_logo->show();
            RecalcLayout();
        }
        m_logo->Refresh();
    } else if (!m_logo->isHidden()) {
        m_logo->hide();
        RecalcLayout();
    }
}

// Brings all that depends on the account and session up to date in one go: logo, ribbon and
// identity panel. The layout at the end takes in whatever heights have changed.
void LiteDlg::ApplyPanels()
{
    LoadBrandingLogo();
    UpdateLogoPanel();
    BuildRibbonTabs();
    ShowIdentityPanel(false);
    RecalcLayout();
}

// --- status bar ---------------------------------------------------------------------------------

void LiteDlg::SetConnectionStateText(int code)
{
    // Kept even if the code has no text, so that ReloadTexts can set the same state again in
    // another language.
    m_connectionState = code;
    QString text;
    switch (code) {
    case 1:
        text = Text(216);
        break;
    case 2:
    case 5:
        text = Text(20);
        break;
    case 3:
        text = Text(417);
        break;
    case 4:
        text = Text(32927);
        break;
    // An unknown code leaves the text empty, and the pane then keeps what it showed before.
    default:
        break;
    }
    if (!text.isEmpty() && m_statusBar)
        m_statusBar->SetPaneText(kStatusPaneId, text);
    // The card's status picture turns offline as soon as the link goes, not at the next status.
    if (IsLinkDownCode(code))
        ShowIdentityPanel(false);
}

// Writes to the same pane as SetConnectionStateText, so the later call wins. Before the session is
// ready it does nothing, and the connection's text stays readable.
void LiteDlg::ShowStatus(int status)
{
    if (!SessionReady())
        return;
    m_statusBar->SetPaneText(kStatusPaneId, StatusName(status));
    ShowIdentityPanel(false);
}

void LiteDlg::InitStatusPanes()
{
    // Adds the pane before hiding it, because ShowSslPane does nothing for a pane that doesn't
    // exist. The pane so starts hidden until someone shows it.
    AddSecureConnectionPane();
    ShowSslPane(false);
    AddPluginStatusPanes();
}

void LiteDlg::AddPluginStatusPanes()
{
    AddProtocolStatusPanes(GetPluginHost(), *m_statusBar, true);
}

void LiteDlg::AddSecureConnectionPane()
{
    // Makes a second call harmless: the pane is added once, and later calls leave it as it is.
    if (m_statusBar->HasPane(kSecurePaneId))
        return;
    m_statusBar->AddPane(kSecurePaneId, StatusPaneKind::Icon);
    m_statusBar->SetPaneIcon(kSecurePaneId, platform::ui::LoadIconById(kImageSecure));
    m_statusBar->SetPaneText(kSecurePaneId, Text(32787));
    m_statusBar->update();
}

void LiteDlg::ShowSslPane(bool show)
{
    if (m_statusBar->HasPane(kSecurePaneId))
        m_statusBar->SetPaneVisible(kSecurePaneId, show);
}

// --- texts, ribbon, style
// -------------------------------------------------------------------------

void LiteDlg::ReloadTexts()
{
    BuildRibbonTabs();
    // First the connection, then the status: both fill one pane, so with a ready session the
    // status is what remains, and without one the connection's text does.
    SetConnectionStateText(m_connectionState);
    ShowStatus(GetSessionContext().status);
    if (m_statusBar && m_statusBar->HasPane(kSecurePaneId))
        m_statusBar->SetPaneText(kSecurePaneId, Text(32787));
    if (FilterEdit* edit = GetFilterEdit())
        edit->SetCueText(Text(34091) + QStringLiteral("..."));
    // Only these two captions are set from their keys. The conversations and the news set theirs
    // through their own functions below, and the visitors' plain caption is at once replaced by
    // the one with the count.
    for (int key : {kLiteTabVisitors, kLiteTabRizerods})
        SetTabCaption(key, Text(static_cast<std::uint32_t>(key)));
    // "Online Visitors (n)": the count stays, in the new language's words.
    if (auto* visitors = qobject_cast<AbstractList*>(m_visitorsPage))
        visitors->UpdateCaption();
    UpdateLiteConversationsCaption(m_conversationsPage);
    UpdateNewsTabCaption();
    update();
}

// Reads the conditions from the session at each call, so it has to run again when session or
// language change. The new content may need another height, hence the layout after it.
void LiteDlg::BuildRibbonTabs()
{
    if (!m_ribbon)
        return;
    FillLiteRibbon(*m_ribbon, RibbonConditions::FromSession());
    RecalcLayout();
    update();
}

// Stores both ribbon states together, as 1 or 0, under the keys that CreateCommandBars reads at
// the next start.
void LiteDlg::SaveRibbonState()
{
    if (!m_ribbon)
        return;
    Settings().SetIntSetting("QuickAccessBelowRibbon", m_ribbon->IsQuickAccessBelow() ? 1 : 0,
                             true);
    Settings().SetIntSetting("MinimizeLiteRibbonNew", m_ribbon->IsMinimized() ? 1 : 0, true);
}

void LiteDlg::ApplyStyle(int styleCommand)
{
    // The six styles are colour schemes of our own; the window manager draws the caption.
    update();
    ShowIdentityPanel(false);
    // Serves the tick in the style commands, whose rule compares each id with it.
    m_currentStyle = styleCommand;
}

// The theme sets the look of the tabs. The colour scheme counts only if it is one of the style
// commands; with any other value the current style and its tick stay.
void LiteDlg::SetTheme(int theme, int colorScheme)
{
    SetTabAppearance(theme);
    if (colorScheme >= kFirstStyleCommandId && colorScheme <= kLastStyleCommandId)
        ApplyStyle(colorScheme);
}

// Translates a theme number into an appearance and a colour set. Themes 1 and 3 share one pair.
// Theme 2 gives 2 and 4 and so the framed tabs; theme 5 falls to the default, 10 and 32, and is
// the kind that gets the document look.
void LiteDlg::SetTabAppearance(int theme)
{
    switch (theme) {
    case 0:
        m_tabAppearance = 0;
        m_tabColorSet = 1;
        break;
    case 1:
    case 3:
        m_tabAppearance = 3;
        m_tabColorSet = 8;
        break;
    case 2:
        m_tabAppearance = 2;
        m_tabColorSet = 4;
        break;
    case 4:
        m_tabAppearance = 9;
        m_tabColorSet = 16;
        break;
    default:
        m_tabAppearance = 10;
        m_tabColorSet = 32;
        break;
    }
    // Our tab strip has two looks: the document look for the 2007 appearance, frames else.
    m_tabs->setDocumentMode(m_tabAppearance == 10);
    update();
    RecalcLayout();
}

// --- installation
// ---------------------------------------------------------------------------------

void RegisterLiteDlg()
{
    // The functions installed here capture nothing and look up the frame, the window and the store
    // when they are called, so they can be set before any of these exists and stay valid when the
    // window is deleted.
    SetCompactWindowFactory([](CMainFrame& frame) -> std::unique_ptr<CompactWindow> {
        return std::make_unique<LiteDlg>(&frame);
    });
    SetOwnFeedsSource([] { return GetRizerodStore().GetMyProperty("rss"); });
    // The own feeds are known once the own profile has been applied.
    AddOwnProfileListener([] { ReloadNewsFeeds(); });
    // The operator's own picture arrived or changed: the identity panel shows it again.
    AddAvatarListener([](const std::string& id) {
        CMainFrame* frame = GetMainFrame();
        // Pictures of other contacts are none of the panel's business. The compact window may not
        // exist, so the cast below is tested before use.
        if (id.empty() || id != GetRizerodStore().GetMyId() || !frame)
            return;
        if (auto* compact = dynamic_cast<LiteDlg*>(frame->FindCompactWindow()))
            compact->ShowIdentityPanel(true);
    });
    // A picture chosen in a contact window goes into the cache at once, so the windows show
    // it before the upload has finished, and to the server from there: the window removes
    // the copy it chose as soon as the save returns.
    SetAvatarUploader([](const std::string& id, const std::string& path) {
        // Returns false when there is no place in the cache or no picture was given, before
        // anything is written or sent.
        const std::string cached = GetAvatarCachePath(id);
        if (cached.empty() || path.empty())
            return false;
        // If the chosen file is the cached one there is nothing to copy, and it is uploaded as it
        // is.
        if (cached != path) {
            // Written beside and renamed over: a full disk leaves the cached picture whole
            // rather than cut, and the save is told it failed.
            std::string bytes;
            // A picture over 128 * 1024 = 131072 bytes, one that can't be read and one that can't
            // be written all end the same way: a line in the log and false, with no upload
            // started.
            if (ReadChosenFile(path, kLargestCachedPicture, bytes) != ChosenFileRead::kRead ||
                !WriteFileDurably(cached, bytes)) {
                Log("The picture %s could not be cached as %s", path.c_str(), cached.c_str());
                return false;
            }
        }
        // The result says whether the upload could be started. If not, the new picture
        // nevertheless stays in the cache, as nothing here puts the old one back.
        return GetSessionContext().StartUpload(cached, GetAvatarFileName(id), nullptr, false);
    });
}

} // namespace vexlo
