#include "shell/ui/main_frame.h"

#include "contacts/rizerod_store.h"
#include "conversations/chat_info_registry.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/chat_dlg_window.h"
#include "conversations/ui/chat_frame_window.h"
#include "conversations/ui/chat_pane.h"
#include "conversations/ui/html_chat_dlg.h"
#include "contacts/ui/lite_meta_list_control.h"
#include "controls/abstract_list.h"
#include "conversations/support_ruzaru.h"
#include "core/host_window.h"
#include "core/main_frame_messages.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/product_info.h"
#include "core/session_frame.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/ui/icons.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/status_bar.h"
#include "platform/ui/tray.h"
#include "sdk/plugin_abi.h"
#include "server/im_gateway_port.h"
#include "server/sign_in_handlers.h"
#include "shell/ui/info_popup.h"
#include "shell/ui/notification_popups.h"
#include "shell/ui/ribbon_layout.h"
#include "shell/ui/theme_palettes.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_manager.h"
#include "tests/shell/ui/main_frame_fixture.h"
#include "tests/support/hostile_texts.h"
#include "visitors/ui/lite_visitors_page.h"
#include "visitors/visitor_list.h"
#include "visitors/visitors_manager.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QGuiApplication>
#include <QScreen>

#include <atomic>
#include <cstring>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

namespace vexlo::test {
namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;
using platform::ui::RibbonControl;

constexpr platform::DWORD kGuardMs = 20000;

QString Text(std::uint32_t id)
{
    return QString::fromStdString(LoadResString(id));
}

RibbonControl* StatusButton(CMainFrame& frame)
{
    platform::ui::RibbonTab* general = frame.GetRibbon()->FindTab(kRibbonTabGeneral);
    if (!general || general->GetGroups().empty())
        return nullptr;
    return general->GetGroups().front()->FindControl(kStatusCommandId);
}

// --- creation and showing ------------------------------------------------------------------------

TEST_F(MainFrameTest, FrameOpensHiddenAndNothingButShowMainWindowShowsItTheFirstTime)
{
    CMainFrame& frame = MakeFrame();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_TRUE(frame.IsNeverShown());
    EXPECT_EQ(frame.windowTitle(), QString::fromStdString(GetProductName()));
    EXPECT_NE(frame.GetRibbon(), nullptr);
    EXPECT_EQ(frame.GetStatusBar()->GetPaneIds(), (std::vector<int>{0, kStatusPaneStatus}));
    ASSERT_NE(m_compact, nullptr);
    EXPECT_FALSE(m_compact->visible) << "the compact window is created hidden";

    // Without a saved placement the frame keeps margins of 12 % and 10 % of the screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect normal = frame.normalGeometry();
    EXPECT_EQ(normal.left() - screen.left(), screen.width() * 12 / 100);
    EXPECT_EQ(normal.top() - screen.top(), screen.height() * 10 / 100);

    frame.show();
    EXPECT_FALSE(frame.isVisible()) << "the frame stays hidden until its first real show";
    frame.ShowMainWindow(true, false);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(frame.IsNeverShown());
    frame.ShowMainWindow(false, false);
    EXPECT_FALSE(frame.isVisible());
    frame.show();
    EXPECT_TRUE(frame.isVisible()) << "after the first show the frame shows as any window";
}

// The frame was closed on a wider display that is gone: the stored place lies mostly beyond
// the screen's right edge and is wider than the screen. The first show brings the whole frame,
// title bar and its buttons included, onto the screen.
TEST_F(MainFrameTest, TheFirstShowBringsAFrameStoredOnAWiderDisplayOntoTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget closed;
    closed.setGeometry(area.right() - 100, area.top() + 20, area.width() + 200, area.height() / 2);
    const QByteArray stored = closed.saveGeometry();
    GetSessionContext().settings.GetRegistry().SetBinary(
        "MainFramePlacement", "Geometry", std::vector<std::uint8_t>(stored.begin(), stored.end()));
    CMainFrame& frame = MakeFrame();
    frame.ShowMainWindow(true, false);
    QApplication::processEvents();
    const QRect placed = frame.frameGeometry();
    EXPECT_FALSE(frame.isMaximized());
    EXPECT_TRUE(area.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
}

// The frame was hidden (to the tray, in compact mode) while the display changed: a larger one
// was unplugged or the resolution went down. When it is shown again, the whole frame, its title
// bar and the buttons at its end included, lies on the screen, whatever place or size it was
// left at.
TEST_F(MainFrameTest, ALaterShowBringsTheWholeFrameOntoTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const struct
    {
        const char* name;
        QRect left;
    } cases[] = {
        {"larger than the screen both ways", QRect(area.topLeft(), area.size() + QSize(300, 200))},
        {"wider than the screen, beyond its right edge",
         QRect(area.right() - 100, area.top() + 20, area.width() + 200, area.height() / 2)},
        {"taller than the screen, above its top",
         QRect(area.left() + 10, area.top() - 400, area.width() / 2, area.height() + 100)},
        {"on a display to the right that is gone",
         QRect(area.right() + 900, area.top() + 50, area.width() / 2, area.height() / 2)},
        {"far beyond the screens, larger than they are",
         QRect(-50000, 70000, area.width() * 3, area.height() * 3)},
    };
    CMainFrame& frame = MakeFrame();
    frame.ShowMainWindow(true, false);
    // Left maximised, the frame would fill the screen whatever its place.
    frame.showNormal();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        frame.ShowMainWindow(false, false);
        frame.setGeometry(c.left);
        frame.ShowMainWindow(true, false);
        QApplication::processEvents();
        const QRect placed = frame.frameGeometry();
        EXPECT_TRUE(frame.isVisible());
        EXPECT_TRUE(area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    }
}

// --- the parts made when needed ------------------------------------------------------------------

// The start shows only the login dialog: the frame makes no ribbon, status bar or view, also
// once the plug-ins are loaded and the login dialog is open.
TEST_F(MainFrameTest, TheStartMakesNoneOfTheFramesParts)
{
    CMainFrame& frame = MakeFrame(false, false);
    frame.CreateStatusPanes();
    frame.OnStarted();
    ASSERT_NE(m_login, nullptr);
    EXPECT_TRUE(m_login->shown);
    EXPECT_FALSE(frame.ArePartsMade());
    EXPECT_EQ(frame.findChild<platform::ui::RibbonBar*>(), nullptr);
    EXPECT_EQ(frame.findChild<platform::ui::StatusBar*>(), nullptr);
    EXPECT_EQ(m_view, nullptr);
    EXPECT_EQ(m_compact, nullptr);
}

// What the frame was told before its parts existed shows on them once they are made, whichever
// need makes them: the frame's first show, a sign-in that begins, a command that asks for them.
TEST_F(MainFrameTest, PartsMadeLaterShowWhatWasSetBeforeThem)
{
    struct Need
    {
        const char* name;
        std::function<void(CMainFrame&)> make;
    };
    const Need needs[] = {
        {"first show", [](CMainFrame& frame) { frame.ShowMainWindow(true, false); }},
        {"a sign-in begins", [](CMainFrame& frame) { frame.OnConnectionState(2); }},
        {"a command asks", [](CMainFrame& frame) { frame.GetMainView(); }},
    };
    for (const Need& need : needs) {
        SCOPED_TRACE(need.name);
        m_frame.reset();
        m_view = nullptr;
        // An empty contact list ("0/0"), whatever an earlier test of the program left.
        GetRizerodStore().Clear();
        CMainFrame& frame = MakeFrame(false, false);
        frame.CreateStatusPanes();
        frame.OnStarted();
        frame.UpdateStatusUI(kStatusAway);
        frame.SetTheme(2, false);
        frame.OnLanguageChanged();
        GetRizerodStore().UpdateOnlineCountCaption();
        ASSERT_FALSE(frame.ArePartsMade());

        need.make(frame);
        EXPECT_TRUE(frame.ArePartsMade());
        platform::ui::StatusBar* bar = frame.findChild<platform::ui::StatusBar*>();
        platform::ui::RibbonBar* ribbon = frame.findChild<platform::ui::RibbonBar*>();
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(ribbon, nullptr);
        ASSERT_NE(m_view, nullptr);
        EXPECT_EQ(frame.GetStatusBar(), bar) << "made once";
        EXPECT_EQ(frame.GetRibbon(), ribbon) << "made once";
        EXPECT_EQ(bar->GetPaneIds(), (std::vector<int>{0, kStatusPaneStatus, kStatusPaneIndicator,
                                                       kStatusPaneSecure}));
        EXPECT_EQ(bar->GetPaneTooltip(kStatusPaneSecure), Text(32787));
        EXPECT_EQ(bar->GetPaneText(platform::ui::kMessagePaneId), Text(57345));
        ASSERT_NE(StatusButton(frame), nullptr);
        EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(213));
        EXPECT_EQ(platform::ui::GetCommandImageId(kStatusCommandId), 2029);
        QWidget themed;
        ApplyThemePalette(themed, GetThemePalette(2, frame.GetColorScheme()));
        EXPECT_EQ(ribbon->palette().color(QPalette::Window),
                  themed.palette().color(QPalette::Window));
        EXPECT_EQ(bar->palette().color(QPalette::Window), themed.palette().color(QPalette::Window));
        EXPECT_EQ(m_view->tabTheme, TabThemeFor(2));
        EXPECT_EQ(m_view->captions[kViewTabRizerods],
                  QStringLiteral("%1 (0/0)").arg(Text(kViewTabRizerods)));
        // Every button is enabled as its command's rule says now (a pop-up only opens its
        // menu).
        for (platform::ui::RibbonTab* tab : ribbon->GetTabs())
            for (platform::ui::RibbonGroup* group : tab->GetGroups())
                for (const auto& control : group->GetControls()) {
                    if (control->IsManualUpdate() ||
                        control->GetKind() == platform::ui::RibbonControlKind::Popup)
                        continue;
                    EXPECT_EQ(control->IsEnabled(),
                              frame.GetRouter().QueryState(control->GetId()).enabled)
                        << control->GetId();
                }
    }
}

TEST_F(MainFrameTest, TitleNamesTheContactBeforeTheProduct)
{
    CMainFrame& frame = MakeFrame();
    const std::string id = "contact-for-title";
    GetRizerodStore().AddDictionaryRow("name", "name", "text", "$");
    GetRizerodStore().InsertRizerod(id, {{"name", "Ann Example"}}, false);
    frame.UpdateTitle(&id);
    const QString product = QString::fromStdString(GetProductName());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("\u2068Ann Example\u2069 - ") + product);
    EXPECT_EQ(m_compact->title, product) << "the compact window's title is the product's";
    frame.UpdateTitle();
    EXPECT_EQ(frame.windowTitle(), product);
    GetRizerodStore().Clear();
    GetRizerodStore().ClearDictionary();
}

TEST_F(MainFrameTest, CompactModeWithoutTheRightStoresZeroAndShowsTheFrame)
{
    CMainFrame& frame = MakeFrame();
    Preferences& settings = GetSessionContext().settings;
    frame.SetLiteMode(true, false);
    EXPECT_EQ(settings.GetStringSetting("LiteMode"), "0");
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(m_compact->visible);

    Grant({"APPLICATION_OBJ_COMPACT_MODE"});
    frame.SetLiteMode(true, false);
    EXPECT_EQ(settings.GetStringSetting("LiteMode"), "1");
    EXPECT_FALSE(frame.isVisible());
    EXPECT_TRUE(m_compact->visible);

    // Neither window on screen: the choice is stored, nothing is shown.
    m_compact->visible = false;
    frame.SetLiteMode(false, false);
    EXPECT_EQ(settings.GetStringSetting("LiteMode"), "0");
    EXPECT_FALSE(frame.isVisible());
}

TEST_F(MainFrameTest, ShowBringsUpTheLoginDialogUntilASignInPassed)
{
    CMainFrame& frame = MakeFrame();
    frame.GetRouter().Execute(kShowCommandId);
    ASSERT_NE(m_login, nullptr);
    EXPECT_TRUE(m_login->shown);
    EXPECT_FALSE(frame.isVisible());
    RecordingLoginDialog* first = m_login;
    frame.GetRouter().Execute(kShowCommandId);
    EXPECT_EQ(m_login, first) << "no second login dialog";
    EXPECT_EQ(first->raised, 1);

    frame.OnProtocolEvent(5); // a sign-in passed
    GetSessionContext().signedOut = false;
    frame.GetRouter().Execute(kShowCommandId);
    EXPECT_TRUE(frame.isVisible());
}

// --- commands ------------------------------------------------------------------------------------

TEST_F(MainFrameTest, UpdateRulesOfTheFrameCommands)
{
    CMainFrame& frame = MakeFrame();
    struct Row
    {
        int command;
        bool signedIn;
        bool ready;
        std::vector<const char*> rights;
        bool enabled;
        bool signedOut = true;
        int status = kStatusOnline;
    };
    const Row rows[] = {
        {32887, false, false, {}, true},  // Diagnostics: always
        {32785, false, false, {}, false}, // Control Panel: signed in
        {32785, true, false, {}, true},
        {35179, false, false, {}, true},                        // Customer Support: always
        {57664, false, false, {}, true},                        // About
        {57670, false, false, {}, true},                        // Help
        {34213, false, false, {}, true},                        // Report a Problem
        {325, false, false, {}, true},                          // Default Settings
        {32786, true, true, {"DASHBOARDS_VIEW_INSTALL"}, true}, // Check for Update: right, ready
        {32786, true, false, {"DASHBOARDS_VIEW_INSTALL"}, false},
        {32786, true, true, {}, false},
        {35330, false, false, {}, true}, // My calendar: always
        {35315, false, false, {}, true}, // Shared calendar: always
        {32979, false, false, {}, true}, // themes and colour schemes
        {32985, false, false, {}, true},
        {32986, false, false, {}, false},
        {34633, false, false, {}, true},
        {34638, false, false, {}, true},
        {34639, false, false, {}, false},
        {39800, false, false, {}, true}, // languages
        {39979, false, false, {}, true},
        {39980, false, false, {}, false},
        // The preferences window: while the session is ready or nobody is signed in, not
        // while a sign-in is under way.
        {32783, false, false, {}, true}, // Preferences
        {32783, true, true, {}, true},
        {32783, true, false, {}, false},
        {34517, true, true, {}, true}, // Privacy
        {34517, true, false, {}, false},
        {35454, true, true, {}, true}, // Auto-invite Settings
        {35454, false, false, {}, true},
        {35454, true, false, {}, false},
        // Canned Responses: always (the window asks its right).
        {35368, false, false, {}, true},
        {35368, true, true, {"APPLICATION_OBJ_MANAGE_PREDEFS"}, true},
        {35369, false, false, {}, true}, // URL Addresses
        {35370, false, false, {}, true}, // Aliases
        {35213, true, true, {}, true},   // News: always
        {35213, false, false, {}, true},
        // Their windows come later: disabled whatever the state and rights.
        {34531, true, true, {"OPERATORS_MANAGE"}, false},
        {34012, true, true, {"APPLICATION_OBJ_MANAGE_PANEL"}, false},
        // The web forms manager: by its right.
        {35405, true, true, {"APPLICATION_OBJ_MANAGE_PANEL"}, true},
        {35405, true, true, {}, false},
        // Branding: by the right to manage the account.
        {35310, true, true, {"APPLICATION_OBJ_MANAGE_LICENCE"}, true},
        {35310, true, true, {"APPLICATION_OBJ_MANAGE_PANEL"}, false},
        // The users window: to a manager of operators once the session is ready; the roles
        // window: to whoever may manage roles.
        {34613, true, true, {"OPERATORS_MANAGE"}, true},
        {34613, true, false, {"OPERATORS_MANAGE"}, false},
        {34613, true, true, {"APPLICATION_OBJ_MANAGE_ROLE"}, false},
        {34614, true, true, {"OPERATORS_MANAGE"}, true}, // Departments: the same rule
        {34614, false, false, {"OPERATORS_MANAGE"}, false},
        {34615, true, true, {"APPLICATION_OBJ_MANAGE_ROLE"}, true},
        {34615, true, true, {"OPERATORS_MANAGE"}, false},
        // Broadcasts, the ribbon's button as the menus' command: by the right alone.
        {34955, true, true, {"APPLICATION_OBJ_BROADCAST_MESSAGE"}, true},
        {34955, false, false, {"APPLICATION_OBJ_BROADCAST_MESSAGE"}, true},
        {34955, true, true, {}, false},
        {34610, true, true, {"APPLICATION_OBJ_BROADCAST_MESSAGE"}, true},
        {34610, true, true, {"OPERATORS_MANAGE"}, false},
        // Contact search and import, from the ribbon and from the contact window: with a
        // contacts right once the session is ready.
        {32962, true, true, {"APPLICATION_OBJ_EDIT_SHARED_RIZERODS"}, true},
        {32962, true, true, {}, false},
        {34483, true, false, {"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS"}, false},
        {34483, true, true, {"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS"}, true},
        {32866, true, true, {"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS"}, true},
        {32866, true, false, {"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS"}, false},
        {34375, true, true, {"APPLICATION_OBJ_EDIT_SHARED_RIZERODS"}, true},
        {34375, true, true, {}, false},
        {34230, true, true, {}, true}, // Set Status Description: once the session is ready
        {34230, true, false, {}, false},
        {50000, false, false, {}, true}, // plug-in range
        {51000, false, false, {}, true},
        {51001, false, false, {}, false},
        {kShowCommandId, false, false, {}, true},
        {kExitCommandIdMainFrame, false, false, {}, true},
        {kCompactModeCommandId, false, false, {}, true},
        {kFullscreenCommandId, false, false, {}, true},
        {kSignInCommandId, false, false, {}, true},
        {kSignInCommandId, true, true, {}, false, false}, // signed in: nothing to sign in to
        {kSignInCommandId, true, true, {}, true, true},   // signed out again
        // Statuses: all but the current one while signed in; all while not.
        {kCmdAvailable, true, true, {}, false, false, kStatusOnline},
        {kCmdAway, true, true, {}, true, false, kStatusOnline},
        {kCmdAway, true, true, {}, false, false, kStatusAway},
        {kCmdAway, false, false, {}, true, false, kStatusAway},
        {kCmdInvisible, true, true, {}, false, false, kStatusInvisible},
        {kCmdFreeForChat, true, true, {}, false, false, kStatusFreeForChat},
        {kCmdFreeForCall, true, true, {}, false, false, kStatusFreeForCall},
        {kCmdOffline, true, true, {}, true, false},
        {kSignOutCommandId, true, true, {}, true, false},
    };
    for (const Row& row : rows) {
        GetRightsManager().ClearRights();
        for (const char* right : row.rights)
            GetRightsManager().SetRight(right, "1");
        SessionContext& session = GetSessionContext();
        session.signedIn = row.signedIn;
        session.sessionReady = row.ready;
        session.signedOut = row.signedOut;
        session.status = row.status;
        EXPECT_EQ(frame.GetRouter().QueryState(row.command).enabled, row.enabled)
            << "command " << row.command << " signed in " << row.signedIn << " ready " << row.ready
            << " signed out " << row.signedOut << " status " << row.status;
    }
}

TEST_F(MainFrameTest, SignInIsDisabledWhileTheNeverShownFrameHasItsLoginDialogOpen)
{
    CMainFrame& frame = MakeFrame();
    EXPECT_TRUE(frame.GetRouter().QueryState(kSignInCommandId).enabled);
    frame.ShowLoginDialog(nullptr);
    EXPECT_FALSE(frame.GetRouter().QueryState(kSignInCommandId).enabled);
    frame.ShowMainWindow(true, false);
    EXPECT_TRUE(frame.GetRouter().QueryState(kSignInCommandId).enabled);
}

TEST_F(MainFrameTest, AlwaysOnTopFlipsTheStoredSettingAndTicksFromIt)
{
    CMainFrame& frame = MakeFrame();
    Preferences& settings = GetSessionContext().settings;
    EXPECT_EQ(frame.GetRouter().QueryState(kTopMostCommandId).check, 0);
    frame.GetRouter().Execute(kTopMostCommandId);
    EXPECT_EQ(settings.GetStringSetting("TopMost"), "1");
    EXPECT_EQ(settings.GetRegistry().GetString("Settings", "TopMost"), "1") << "written through";
    EXPECT_EQ(frame.GetRouter().QueryState(kTopMostCommandId).check, 1);
    EXPECT_TRUE(frame.windowFlags() & Qt::WindowStaysOnTopHint);
    frame.GetRouter().Execute(kTopMostCommandId);
    EXPECT_EQ(frame.GetRouter().QueryState(kTopMostCommandId).check, 0);
    EXPECT_FALSE(frame.windowFlags() & Qt::WindowStaysOnTopHint);
}

// --- status --------------------------------------------------------------------------------------

TEST_F(MainFrameTest, StatusCodesShowTheirTextsAndIcons)
{
    CMainFrame& frame = MakeFrame();
    GetSessionContext().sessionReady = true;
    struct Row
    {
        int status;
        std::uint32_t paneText; // what the status pane shows
        std::uint32_t caption;  // the ribbon's status button
        int icon;               // the ribbon's and the tray's icon
    };
    const Row rows[] = {
        {5, 34210, 34210, 2112},  {7, 213, 213, 2029},      {10, 34525, 34525, 2036},
        {11, 34526, 34526, 2113}, {12, 34234, 34234, 2118}, {3, 214, 34210, 2112},
        {0, 214, 34210, 2112},    {6, 214, 34210, 2112},    {99, 34210, 34210, 2112},
    };
    for (const Row& row : rows) {
        frame.UpdateStatusUI(row.status);
        EXPECT_EQ(frame.GetStatusBar()->GetPaneText(kStatusPaneStatus), Text(row.paneText))
            << "status " << row.status;
        ASSERT_NE(StatusButton(frame), nullptr);
        EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(row.caption)) << "status " << row.status;
        EXPECT_EQ(platform::ui::GetCommandImageId(kStatusCommandId), row.icon);
        EXPECT_EQ(frame.GetTrayIcon()->GetIconId(), row.icon) << "status " << row.status;
        EXPECT_EQ(m_compact->statuses.back(), row.status);
    }

    // Before the session is ready only the ribbon and the compact window follow.
    GetSessionContext().sessionReady = false;
    frame.GetStatusBar()->SetPaneText(kStatusPaneStatus, QStringLiteral("unchanged"));
    frame.UpdateStatusUI(7);
    EXPECT_EQ(frame.GetStatusBar()->GetPaneText(kStatusPaneStatus), QStringLiteral("unchanged"));
    EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(213));
}

// --- connection state
// ------------------------------------------------------------------------------

TEST_F(MainFrameTest, ConnectionStateCodesDriveTextsProgressTrayAndSecurePane)
{
    struct Row
    {
        int code;
        std::optional<std::uint32_t> paneText;
        std::optional<std::pair<std::uint32_t, bool>> progress;
        std::optional<int> trayIcon;
        bool securePaneAfter; // the pane was visible before
    };
    const Row rows[] = {
        {1, 216, std::pair{216u, false}, 2181, true},
        {2, 20, std::pair{20u, false}, std::nullopt, true},
        {3, 417, std::nullopt, 2181, false},
        {4, 32927, std::pair{32927u, true}, 2114, false},
        {5, 20, std::pair{20u, false}, 2181, true},
        {6, 24, std::pair{24u, true}, 2114, true},
        {9, std::nullopt, std::pair{10u, true}, std::nullopt, true},
        {7, std::nullopt, std::nullopt, std::nullopt, true}, // not a code: nothing changes
    };
    for (const Row& row : rows) {
        CMainFrame& frame = MakeFrame();
        frame.CreateStatusPanes();
        frame.ShowLoginDialog(nullptr);
        ASSERT_NE(m_login, nullptr);
        platform::ui::StatusBar& bar = *frame.GetStatusBar();
        bar.SetPaneText(kStatusPaneStatus, QStringLiteral("before"));
        bar.SetPaneVisible(kStatusPaneSecure, true);
        frame.GetTrayIcon()->SetIcon(1);

        frame.OnProtocolEvent(row.code);

        EXPECT_EQ(m_compact->codes, std::vector<int>{row.code}) << "the compact window first";
        EXPECT_EQ(bar.GetPaneText(kStatusPaneStatus),
                  row.paneText ? Text(*row.paneText) : QStringLiteral("before"))
            << "code " << row.code;
        if (row.progress) {
            ASSERT_EQ(m_login->progress.size(), 1u) << "code " << row.code;
            EXPECT_EQ(m_login->progress[0].first, Text(row.progress->first));
            EXPECT_EQ(m_login->progress[0].second, row.progress->second) << "code " << row.code;
        } else {
            EXPECT_TRUE(m_login->progress.empty()) << "code " << row.code;
        }
        EXPECT_EQ(frame.GetTrayIcon()->GetIconId(), row.trayIcon.value_or(1))
            << "code " << row.code;
        EXPECT_EQ(bar.IsPaneVisible(kStatusPaneSecure), row.securePaneAfter) << "code " << row.code;
        m_frame.reset();
    }
}

TEST_F(MainFrameTest, AFailedDomainStepSaysWhyAfterTheAuthorizationError)
{
    struct Row
    {
        const char* name;
        KerberosFailure failure;
        std::string reason; // the words after the line break; empty: no second line
    };
    std::vector<Row> rows = {
        {"server refused the login", {}, ""},
        {"domain port closed",
         {KerberosFailure::Kind::ConnectionRefused, ""},
         LoadResString(61001)},
        {"domain host unknown", {KerberosFailure::Kind::HostNotFound, ""}, LoadResString(61002)},
        {"no ticket",
         {KerberosFailure::Kind::Other, "No Kerberos credentials available"},
         "No Kerberos credentials available"},
        {"library missing",
         {KerberosFailure::Kind::LibraryMissing, "libgssapi_krb5.so.2: cannot open shared object"},
         "libgssapi_krb5.so.2: cannot open shared object"},
    };
    // What GSS-API and the loader say comes from outside the program.
    for (const test::HostileText& hostile : test::HostileTexts()) {
        if (hostile.validUtf8 && hostile.singleLine)
            rows.push_back(
                {hostile.name, {KerberosFailure::Kind::Other, hostile.text}, hostile.text});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GetSessionContext().domainSignInFailure = row.failure;
        CMainFrame& frame = MakeFrame();
        frame.ShowLoginDialog(nullptr);
        ASSERT_NE(m_login, nullptr);

        frame.OnProtocolEvent(9);

        ASSERT_EQ(m_login->progress.size(), 1u);
        const QString expected =
            row.reason.empty()
                ? Text(10)
                : Text(10) + QLatin1Char('\n') +
                      Text(61475).replace(QStringLiteral("%1"), QString::fromStdString(row.reason));
        EXPECT_EQ(m_login->progress[0].first, expected);
        EXPECT_TRUE(m_login->progress[0].second);
        m_frame.reset();
    }
    GetSessionContext().domainSignInFailure = {};
}

// A sign-in without a login dialog (the automatic one at start, a status chosen from the tray,
// the login again after a lost link) that ends for good opens the dialog to say why; a link that
// goes on trying, or a session whose frame shows the state, opens nothing.
TEST_F(MainFrameTest, ASignInWithoutTheDialogThatEndsForGoodOpensItToSayWhy)
{
    struct Row
    {
        const char* name;
        int code;
        bool signedOut;
        std::optional<std::uint32_t> says; // the dialog opens and shows this text, done
    };
    const Row rows[] = {
        {"automatic sign-in, wrong password", 9, true, 10u},
        {"login again after a lost link, wrong password", 9, false, 10u},
        {"automatic sign-in, server not reached", 6, true, 24u},
        {"signed in, the link's retry failed for good", 6, false, std::nullopt},
        {"automatic sign-in, tries again", 3, true, std::nullopt},
        {"taken offline by the operator", 4, true, std::nullopt},
    };
    SetSystemTrayProbe([] { return true; });
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        m_login = nullptr;
        GetSessionContext().signedOut = row.signedOut;
        CMainFrame& frame = MakeFrame();
        ASSERT_EQ(frame.GetLoginDialog(), nullptr);

        frame.OnProtocolEvent(row.code);

        if (!row.says) {
            EXPECT_EQ(frame.GetLoginDialog(), nullptr);
            m_frame.reset();
            continue;
        }
        ASSERT_NE(m_login, nullptr);
        EXPECT_EQ(frame.GetLoginDialog(), m_login);
        EXPECT_TRUE(m_login->shown);
        EXPECT_EQ(m_login->progressStarts, 1) << "only a dialog signing in shows the text";
        ASSERT_EQ(m_login->progress.size(), 1u);
        EXPECT_EQ(m_login->progress[0].first, Text(*row.says));
        EXPECT_TRUE(m_login->progress[0].second);
        m_frame.reset();
    }
}

TEST_F(MainFrameTest, SecurePaneAppearsWhenTheLoginIsSentInBothWindows)
{
    CMainFrame& frame = MakeFrame();
    frame.CreateStatusPanes();
    frame.CreateStatusPanes(); // once per process: a second call adds nothing
    EXPECT_EQ(frame.GetStatusBar()->GetPaneIds(),
              (std::vector<int>{0, kStatusPaneStatus, kStatusPaneIndicator, kStatusPaneSecure}));
    EXPECT_EQ(m_compact->statusPaneInits, 1);
    EXPECT_FALSE(frame.GetStatusBar()->IsPaneVisible(kStatusPaneSecure));
    EXPECT_EQ(frame.GetStatusBar()->GetPaneTooltip(kStatusPaneSecure), Text(32787));
    frame.OnProtocolEvent(2);
    EXPECT_TRUE(frame.GetStatusBar()->IsPaneVisible(kStatusPaneSecure));
    EXPECT_TRUE(m_compact->sslPane);
    frame.OnProtocolEvent(3);
    EXPECT_FALSE(frame.GetStatusBar()->IsPaneVisible(kStatusPaneSecure));
    EXPECT_FALSE(m_compact->sslPane);
}

TEST_F(MainFrameTest, DisconnectShowsTheStatusButtonOffline)
{
    CMainFrame& frame = MakeFrame();
    GetSessionContext().sessionReady = true;
    frame.UpdateStatusUI(kStatusAway);
    frame.OnProtocolEvent(4);
    ASSERT_NE(StatusButton(frame), nullptr);
    EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(214));
    EXPECT_EQ(platform::ui::GetCommandImageId(kStatusCommandId), 2114);
}

// While the link is being made again, the status button says so, as the status pane does:
// it no longer shows the last status.
TEST_F(MainFrameTest, ReconnectingShowsTheStatusButtonConnecting)
{
    CMainFrame& frame = MakeFrame();
    GetSessionContext().sessionReady = true;
    frame.UpdateStatusUI(kStatusOnline);
    ASSERT_NE(StatusButton(frame), nullptr);
    EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(34210));
    frame.OnProtocolEvent(3);
    EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(417));
    EXPECT_EQ(platform::ui::GetCommandImageId(kStatusCommandId), 2181);
    EXPECT_EQ(frame.GetStatusBar()->GetPaneText(kStatusPaneStatus), Text(417));
    // The next status shows again once signed in.
    frame.UpdateStatusUI(kStatusAway);
    EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(213));
}

// While the link is down nothing the server mirrors is live: the tray and the status button
// say so, and the visitor and contact lists (those open and those made meanwhile) are dimmed
// under a line saying they wait for the link, until the session is ready again.
TEST_F(MainFrameTest, WhileTheLinkIsDownTheListsAreNotLiveUntilTheSessionIsReady)
{
    const struct
    {
        int code;
        int trayIcon;
        std::uint32_t button; // the status button's caption
    } rows[] = {
        {1, 2181, 216},
        {3, 2181, 417},
        {4, 2114, 214},
        {6, 2114, 214},
    };
    std::unique_ptr<QWidget> visitors(CreateLiteVisitorsPage(nullptr));
    std::unique_ptr<QWidget> contacts(CreateLiteMetaListControl(nullptr));
    const auto notLive = [](QWidget* page) {
        auto* list = qobject_cast<AbstractList*>(page);
        return list && list->IsShownNotLive() && list->GetNotLiveBar()->text() == Text(32925) &&
               list->GetDimVeil() && !list->GetDimVeil()->isHidden() &&
               list->GetDimVeil()->geometry() == list->GetReport().geometry();
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        CMainFrame& frame = MakeFrame();
        SessionContext& session = GetSessionContext();
        session.sessionReady = true;
        session.signedIn = true;
        frame.UpdateStatusUI(kStatusOnline);
        frame.OnProtocolEvent(5);
        ASSERT_FALSE(notLive(visitors.get()));
        ASSERT_FALSE(notLive(contacts.get()));

        session.sessionReady = false;
        session.signedIn = false;
        frame.OnProtocolEvent(row.code);
        EXPECT_TRUE(notLive(visitors.get()));
        EXPECT_TRUE(notLive(contacts.get()));
        EXPECT_FALSE(AbstractList::IsServerLinkLive());
        std::unique_ptr<QWidget> later(CreateLiteVisitorsPage(nullptr));
        EXPECT_TRUE(notLive(later.get())) << "a list made while the link is down";
        EXPECT_EQ(frame.GetTrayIcon()->GetIconId(), row.trayIcon);
        ASSERT_NE(StatusButton(frame), nullptr);
        EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(row.button));

        // The link is back and the session ready: all is live, the status shows again.
        frame.OnProtocolEvent(2);
        EXPECT_TRUE(notLive(visitors.get())) << "connected is not yet ready";
        session.sessionReady = true;
        session.signedIn = true;
        frame.OnProtocolEvent(5);
        frame.UpdateStatusUI(kStatusOnline);
        EXPECT_FALSE(notLive(visitors.get()));
        EXPECT_FALSE(notLive(contacts.get()));
        EXPECT_FALSE(notLive(later.get()));
        EXPECT_TRUE(qobject_cast<AbstractList*>(visitors.get())->GetDimVeil()->isHidden());
        EXPECT_EQ(frame.GetTrayIcon()->GetIconId(), 2112);
        EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(34210));
        m_frame.reset();
    }
}

// The main accelerator table: each key reaches its command under the command's own rule,
// from any window but the login dialog; the chat keys go to the chat frames.
TEST_F(MainFrameTest, AcceleratorsReachTheFramesCommands)
{
    const struct
    {
        int key;
        Qt::KeyboardModifiers modifiers;
        int command;
    } table[] = {
        {Qt::Key_L, Qt::ControlModifier, kCompactModeCommandId},
        {Qt::Key_U, Qt::ControlModifier, kCmdCheckForUpdate},
        {Qt::Key_S, Qt::AltModifier, kCmdSendMessage},
        {Qt::Key_Return, Qt::ControlModifier, kCmdSendMessage},
        {Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, kCmdSendMessage},
        {Qt::Key_Q, Qt::ControlModifier, kCmdCloseWindow},
        {Qt::Key_F4, Qt::ControlModifier, kCmdCloseTab},
        {Qt::Key_W, Qt::ControlModifier, kCmdCloseTab},
        {Qt::Key_Tab, Qt::ControlModifier, kCmdNextContact},
        {Qt::Key_S, Qt::ControlModifier, 0},
        {Qt::Key_L, Qt::NoModifier, 0},
        {Qt::Key_Tab, Qt::NoModifier, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(TranslateAccelerator(row.key, row.modifiers), row.command) << row.key;

    CMainFrame& frame = MakeFrame();
    frame.ShowMainWindow(true, false);
    std::vector<int> forwarded;
    ChatManager::Instance().SetCommandTargets({[&forwarded](int id) {
        forwarded.push_back(id);
        return true;
    }});
    std::vector<int> executed;
    QObject::connect(&frame.GetRouter(), &platform::ui::CommandRouter::commandExecuted, &frame,
                     [&executed](int id) { executed.push_back(id); });
    const auto press = [](QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &event);
    };
    // A key typed in a window of the program (an edit field in a window of its own).
    QLineEdit field;
    field.show();
    press(&field, Qt::Key_Tab, Qt::ControlModifier);
    press(&field, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(forwarded, (std::vector<int>{kCmdNextContact, kCmdCloseWindow}));
    // Without the right and a ready session the update check's rule keeps Ctrl+U from it.
    press(&field, Qt::Key_U, Qt::ControlModifier);
    EXPECT_EQ(std::count(executed.begin(), executed.end(), kCmdCheckForUpdate), 0);
    // Ctrl+L switches the mode, as the compact-mode command does (no right: the frame).
    press(&frame, Qt::Key_L, Qt::ControlModifier);
    EXPECT_EQ(std::count(executed.begin(), executed.end(), kCompactModeCommandId), 1);
    // The login dialog keeps its keys.
    frame.ShowLoginDialog(nullptr);
    ASSERT_NE(m_login, nullptr);
    forwarded.clear();
    press(m_login->GetWidget(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(forwarded.empty());
    ChatManager::Instance().SetCommandTargets({});
}

// A second start's hand-over restores a minimised window and brings it forward, or the
// dialog open over it.
TEST_F(MainFrameTest, TheHandOverRestoresAndRaisesTheWindowOrItsDialog)
{
    std::vector<QWidget*> raised;
    SetForegroundFunction([&raised](QWidget* window) { raised.push_back(window); });
    CMainFrame& frame = MakeFrame();
    frame.ShowMainWindow(true, false);
    frame.showMinimized();
    ASSERT_TRUE(frame.isMinimized());
    const std::u16string command = u"/call 0123";
    platform::COPYDATASTRUCT data{};
    data.cbData = static_cast<platform::DWORD>((command.size() + 1) * sizeof(char16_t));
    data.lpData = command.c_str();

    EXPECT_EQ(frame.OnCopyData(&data), 1);
    EXPECT_FALSE(frame.isMinimized());
    EXPECT_EQ(raised, std::vector<QWidget*>{&frame});

    // With the login dialog open, the dialog comes forward.
    frame.ShowLoginDialog(nullptr);
    ASSERT_NE(m_login, nullptr);
    m_login->GetWidget()->show();
    raised.clear();
    EXPECT_EQ(frame.OnCopyData(&data), 1);
    EXPECT_EQ(raised, std::vector<QWidget*>{m_login->GetWidget()});
}

// The status commands while not signed in: signed out, the login dialog asks first; after
// the link went down, they sign in with the chosen status.
TEST_F(MainFrameTest, StatusCommandsWhileSignedOutShowTheLoginDialogAndKeepTheStatus)
{
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    session.signedOut = true;
    session.status = kStatusAway;
    EXPECT_TRUE(frame.GetRouter().Invoke(kCmdAvailable));
    EXPECT_NE(m_login, nullptr) << "signed out: the login dialog";
    EXPECT_EQ(session.status, kStatusOnline) << "and the sign-in will log in as available";
}

TEST_F(MainFrameTest, TheEndOfASessionClosesItsQuestionPopupsUnanswered)
{
    CMainFrame& frame = MakeFrame();
    InfoPopups presenter;
    struct Counting final : PopupHandler
    {
        explicit Counting(int* answers) : answers(answers) {}
        void OnResult(int) override { ++*answers; }
        void OnClosed() override { ++*answers; }
        int* answers;
    };
    // A sign-out (the link closed), and a new sign-in after one, each end the old session.
    for (const int code : {4, 5}) {
        SCOPED_TRACE(code);
        int answers = 0;
        auto question = std::make_unique<Counting>(&answers);
        question->SetEndsWithSession(true);
        question->SetButtonSet(kPopupButtonsYesNo);
        InfoPopup* popup = ShowInfoPopup(std::move(question), "a file", "Incoming file transfer");
        ASSERT_NE(popup, nullptr);
        GetSessionContext().signedOut = true;
        frame.OnProtocolEvent(code);
        EXPECT_FALSE(popup->IsOpen());
        popup->OnItemClicked(kPopupButtonFirst);
        ASSERT_TRUE(test::RunQtUntil([popup] { return !InfoPopup::IsAlive(popup); }));
        EXPECT_EQ(answers, 0);
    }
}

TEST_F(MainFrameTest, LoginSentEmptiesTheVisitorsStoreWhileDisconnectOnlyClearsItsFlag)
{
    CMainFrame& frame = MakeFrame();
    VisitorsManager& visitors = VisitorsManager::Instance();
    visitors.Clear();
    visitors.AddVisitor(visitors.FindVisitor("v1", true).Get());
    frame.OnProtocolEvent(2);
    EXPECT_EQ(visitors.GetVisitorCount(), 0);
    EXPECT_TRUE(visitors.IsLinkUp());

    visitors.AddVisitor(visitors.FindVisitor("v2", true).Get());
    frame.OnProtocolEvent(4);
    EXPECT_EQ(visitors.GetVisitorCount(), 1) << "disconnect keeps the visitors";
    EXPECT_FALSE(visitors.IsLinkUp());
    visitors.Clear();
}

// The new-visitor popup's "Show" finds that visitor in whichever list the operator looks at:
// the compact window's list as much as the main view's.
TEST_F(MainFrameTest, ShowingAVisitorSelectsItsRowInBothVisitorLists)
{
    CMainFrame& frame = MakeFrame();
    VisitorsManager& visitors = VisitorsManager::Instance();
    visitors.Clear();
    std::unique_ptr<QWidget> compactPage(CreateLiteVisitorsPage(nullptr));
    auto* compactList = dynamic_cast<VisitorList*>(compactPage.get());
    ASSERT_NE(compactList, nullptr);
    for (const char* id : {"v1", "v2"})
        visitors.AddVisitor(visitors.FindVisitor(id, true).Get());
    compactList->RepopulateVisitors();
    const std::string shown = "v2";
    frame.ShowVisitor(&shown);
    EXPECT_EQ(m_view->selectedVisitor, "v2");
    const AbstractRecord* compactRow =
        qobject_cast<AbstractList*>(compactPage.get())->GetSelectedRecord();
    ASSERT_NE(compactRow, nullptr);
    EXPECT_EQ(compactRow->GetId(), "v2");
    visitors.Clear();
}

TEST_F(MainFrameTest, SignedInAfterSignOutDropsTheOldSessionsPanelsButAReconnectionKeepsThem)
{
    CMainFrame& frame = MakeFrame();
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.AddCustomer("c1", {});
    support.RequestList();
    GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "1");
    GetCallbackManager().AddOrUpdate("cb1", "", "", "", "", "", "", "", "", "", "", "", "");
    ASSERT_EQ(GetCallbackManager().GetCount(), 1);
    EXPECT_TRUE(frame.IsNeverSignedIn());

    GetSessionContext().signedOut = true; // the first session, or one after a sign-out
    frame.OnProtocolEvent(5);
    EXPECT_EQ(m_view->webPanelRemovals, 1);
    EXPECT_FALSE(frame.IsNeverSignedIn());
    EXPECT_EQ(support.GetCount(), 0);
    EXPECT_EQ(support.GetViewTitleCount(), 0);
    EXPECT_FALSE(support.IsListRequested()) << "marked for reloading";
    EXPECT_EQ(GetCallbackManager().GetCount(), 0);

    // The list asked for just as the link fell: the command went nowhere, yet counts as
    // asked. The operator's next command after the reconnection must ask the server again.
    frame.OnProtocolEvent(3);
    support.RequestList();
    GetSessionContext().signedOut = false; // a reconnection within the session
    frame.OnProtocolEvent(5);
    EXPECT_EQ(m_view->webPanelRemovals, 1);
    EXPECT_FALSE(support.IsListRequested()) << "asked again after the reconnection";
}

// --- closing ------------------------------------------------------------------------------------

TEST_F(MainFrameTest, CloseBoxOnlyHidesTheVisibleMainWindow)
{
    SetSystemTrayProbe([] { return true; });
    CMainFrame& frame = MakeFrame();
    frame.ShowMainWindow(true, false);
    EXPECT_FALSE(frame.close()) << "the close is refused";
    EXPECT_FALSE(frame.isVisible());
    EXPECT_FALSE(frame.IsClosing());
    EXPECT_TRUE(platform::PumpMessages()) << "the message loop goes on";
    EXPECT_FALSE(IsServiceRegistryClosing());

    // In compact mode the box hides the compact window.
    GetSessionContext().settings.SetAt("LiteMode", "1");
    frame.ShowMainWindow(true, false);
    m_compact->visible = true;
    platform::SendMessage(frame.GetSafeHwnd(), 0x0112 /* WM_SYSCOMMAND */, 0xF060 /* SC_CLOSE */,
                          0);
    EXPECT_FALSE(m_compact->visible);
    EXPECT_TRUE(frame.isVisible());
    EXPECT_TRUE(platform::PumpMessages());
}

TEST_F(MainFrameTest, WithoutATrayTheCloseBoxMinimisesInsteadOfHiding)
{
    SetSystemTrayProbe([] { return false; });
    CMainFrame& frame = MakeFrame();
    frame.ShowMainWindow(true, false);
    EXPECT_FALSE(frame.close()) << "the close is refused";
    EXPECT_TRUE(frame.isVisible()) << "nothing to bring a hidden window back from";
    EXPECT_TRUE(frame.isMinimized());
    EXPECT_FALSE(frame.IsClosing());
    EXPECT_TRUE(platform::PumpMessages());

    // The compact window's box minimises it, too.
    GetSessionContext().settings.SetAt("LiteMode", "1");
    frame.showNormal();
    m_compact->visible = true;
    m_compact->GetWidget()->show();
    platform::SendMessage(frame.GetSafeHwnd(), 0x0112 /* WM_SYSCOMMAND */, 0xF060 /* SC_CLOSE */,
                          0);
    EXPECT_TRUE(m_compact->visible);
    EXPECT_TRUE(m_compact->GetWidget()->isMinimized());
}

TEST_F(MainFrameTest, ExitRunsTheCloseSequenceInOrder)
{
    CMainFrame& frame = MakeFrame();
    SetMainFrameInterface(&frame);
    frame.ShowMainWindow(true, false);
    frame.GetRibbon()->SetMinimized(true);
    Preferences& settings = GetSessionContext().settings;
    platform::Registry& registry = settings.GetRegistry();
    settings.SetAt("ExitProbe", "42");
    registry.DeleteValue("Settings", "ExitProbe");
    // A listed plug-in, to see when the plug-ins are unloaded.
    ASSERT_TRUE(GetPluginManager().AddAbstractPlugin(u"https://updates.example/probe.xml",
                                                     u"ExitProbePlugin", u"(c)", u"probe", u"1.0"));
    ASSERT_NE(GetPluginManager().FindPlugin(u"ExitProbePlugin"), nullptr);

    std::vector<std::string> steps;
    m_view->onSaveListLayouts = [&] {
        // Step 5: the settings are saved, the plug-ins still loaded.
        steps.push_back("layout");
        EXPECT_FALSE(GetProgramLog().IsEnabled());
        EXPECT_TRUE(IsServiceRegistryClosing());
        EXPECT_FALSE(frame.isVisible());
        EXPECT_EQ(registry.GetString("Settings", "ExitProbe"), "42");
        EXPECT_NE(GetPluginManager().FindPlugin(u"ExitProbePlugin"), nullptr);
    };
    m_compact->onSaveRibbonState = [&] {
        // Step 9: the plug-ins are unloaded by now.
        steps.push_back("compact");
        EXPECT_EQ(GetPluginManager().FindPlugin(u"ExitProbePlugin"), nullptr);
    };

    platform::SendMessage(frame.GetSafeHwnd(), platform::WM_COMMAND, kExitCommandIdMainFrame, 0);
    // The command only posts the close: chosen from the compact window's File menu, the
    // menu's own code runs on after the command, so its window must still be there.
    EXPECT_FALSE(frame.IsClosing());
    EXPECT_NE(frame.GetCompactWindow(), nullptr);
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(platform::PumpMessages()) << "the posted close runs and the message loop ends";

    EXPECT_EQ(steps, (std::vector<std::string>{"layout", "compact"}));
    EXPECT_TRUE(frame.IsClosing());
    EXPECT_EQ(frame.GetCompactWindow(), nullptr) << "the compact window is destroyed";
    EXPECT_EQ(registry.GetString("Settings", "MinimizeRibbon"), "1");
    EXPECT_FALSE(registry.GetBinary("CommandBars", "State").empty());
    EXPECT_FALSE(registry.GetBinary("MainFramePlacement", "Geometry").empty());

    // A second close does nothing.
    steps.clear();
    frame.OnClose();
    EXPECT_TRUE(steps.empty());
}

// Logging out of the desktop: the session manager tells the application to quit (Qt turns
// its "die" into a quit request to the application). The program, in the tray or shown,
// ends as Exit ends it, with what the close saves saved.
TEST_F(MainFrameTest, TheDesktopSessionsQuitRequestRunsTheCloseSequence)
{
    struct Case
    {
        const char* name;
        bool tray;
        bool shown;
    };
    const Case cases[] = {
        {"hidden in the tray", true, false},
        {"shown with a tray", true, true},
        {"shown without a tray", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetSystemTrayProbe([tray = c.tray] { return tray; });
        CMainFrame& frame = MakeFrame();
        SetMainFrameInterface(&frame);
        if (c.shown)
            frame.ShowMainWindow(true, false);
        Preferences& settings = GetSessionContext().settings;
        platform::Registry& registry = settings.GetRegistry();
        settings.SetAt("ExitProbe", "7");
        registry.DeleteValue("Settings", "ExitProbe");

        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(qApp, &quit);
        // As from a signal: the exit command, then the close it posts.
        bool running = true;
        for (int turn = 0; turn < 4 && running; ++turn)
            running = platform::PumpMessages();
        EXPECT_FALSE(running) << "the close runs and the message loop ends";

        EXPECT_TRUE(frame.IsClosing());
        EXPECT_TRUE(IsServiceRegistryClosing());
        EXPECT_EQ(registry.GetString("Settings", "ExitProbe"), "7");
        EXPECT_FALSE(registry.GetBinary("MainFramePlacement", "Geometry").empty());
        TearDown();
        SetUp();
    }
}

// --- messages from other threads
// ---------------------------------------------------------------------

TEST_F(MainFrameTest, HostCallFromAWorkerThreadRunsOnTheMainThreadAndReturnsTheServiceResult)
{
    CMainFrame& frame = MakeFrame();
    EXPECT_EQ(GetMainWindow(), frame.GetSafeHwnd()) << "the frame's window is the main window";
    std::atomic<int> runs{0};
    std::atomic<bool> onMainThread{false};
    std::u16string sender;
    RegisterService(u"Test/Answer", [&](WPARAM value, LPARAM, LPARAM from) -> LRESULT {
        ++runs;
        onMainThread = platform::IsMainThread();
        sender = reinterpret_cast<const char16_t*>(from);
        return static_cast<LRESULT>(value) * 2;
    });

    const auto callFromWorker = [&](const char16_t* service, std::uintptr_t value) {
        std::atomic<bool> done{false};
        LRESULT answer = -1;
        std::thread worker([&] {
            PluginCommandRecord record{sizeof(PluginCommandRecord), service, value, 0};
            answer = platform::SendMessage(frame.GetSafeHwnd(), WM_PLUGIN_COMMAND,
                                           reinterpret_cast<WPARAM>(u"TestPlugin"),
                                           reinterpret_cast<LPARAM>(&record));
            done = true;
        });
        EXPECT_TRUE(platform::PumpMessagesUntil([&] { return done.load(); }, kGuardMs));
        worker.join();
        return answer;
    };

    EXPECT_EQ(callFromWorker(u"Test/Answer", 21), 42) << "the service's own result";
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(onMainThread.load());
    EXPECT_EQ(sender, u"TestPlugin");
    EXPECT_EQ(callFromWorker(u"Test/NoSuchService", 0), kServiceMissing);

    // Once closing has begun nothing runs and the caller is told so.
    SetServiceRegistryClosing();
    EXPECT_EQ(callFromWorker(u"Test/Answer", 21), kHostCallRefused);
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(MainFrameTest, PhoneEventIsPostedSoTheSipThreadNeverWaitsForABusyMainThread)
{
    CMainFrame& frame = MakeFrame();
    PhoneManager& phone = GetPhoneManager();
    phone.HangUp();
    // The SIP library's lock: its thread holds it while it reports the call, and the main
    // thread waits for it (as a call into the library does).
    std::timed_mutex library;
    std::atomic<bool> holding{false};
    std::atomic<bool> posted{false};
    std::thread sipThread([&] {
        std::lock_guard lock(library);
        holding = true;
        auto record = std::make_unique<PhoneEventRecord>();
        record->callId = 7;
        record->remoteAddress = "sip:visitor@example.org";
        posted = PostRecord(frame.GetSafeHwnd(), WM_PHONE_EVENT, kPhoneEventIncomingCall,
                            std::move(record));
    });
    while (!holding)
        std::this_thread::yield();
    // With a sent message both threads would wait for each other here.
    const bool acquired = library.try_lock_for(std::chrono::milliseconds(kGuardMs));
    EXPECT_TRUE(acquired);
    if (acquired)
        library.unlock();
    sipThread.join();
    ASSERT_TRUE(posted.load());
    EXPECT_EQ(phone.GetIncomingCallCount(), 0u) << "handled on the main thread, later";
    // The incoming call raises its popup; it becomes the current call only when answered.
    EXPECT_TRUE(
        platform::PumpMessagesUntil([&] { return phone.GetIncomingCallCount() == 1; }, kGuardMs));
    EXPECT_EQ(phone.GetCallId(), -1);

    auto hangUp = std::make_unique<PhoneEventRecord>();
    hangUp->callId = 7;
    ASSERT_TRUE(
        PostRecord(frame.GetSafeHwnd(), WM_PHONE_EVENT, kPhoneEventHangUp, std::move(hangUp)));
    EXPECT_TRUE(
        platform::PumpMessagesUntil([&] { return phone.GetIncomingCallCount() == 0; }, kGuardMs));

    // A window that is gone: the poster keeps (and frees) its record.
    platform::HWND gone = platform::CreateMessageWindow(platform::DefWindowProc);
    platform::DestroyWindow(gone);
    EXPECT_FALSE(PostRecord(gone, WM_PHONE_EVENT, kPhoneEventIncomingCall,
                            std::make_unique<PhoneEventRecord>()));
}

TEST_F(MainFrameTest, ImPropertiesOfTheOwnNetworkSetTheSipAccountAndOthersAreFreedUnused)
{
    CMainFrame& frame = MakeFrame();
    PhoneManager& phone = GetPhoneManager();
    phone.SetInternalSipProxy("before");
    phone.SetInternalSipDomain("before");
    const auto post = [&](std::uint32_t network, const char* name, const char* value,
                          bool found = true) {
        auto record = std::make_unique<ImPropertyRecord>();
        record->networkId = network;
        record->found = found;
        record->name = name;
        record->value = value;
        EXPECT_TRUE(PostRecord(frame.GetSafeHwnd(), WM_IM_PROPERTY, 0, std::move(record)));
        platform::PumpMessages();
    };
    post(2, "VEXLO_SIP_PROXY", "msn-proxy"); // another network
    EXPECT_EQ(phone.GetInternalSipProxy(), "before");
    post(1, "VEXLO_SIP_PROXIES", "x"); // not a property the frame knows
    EXPECT_EQ(phone.GetInternalSipProxy(), "before");
    post(1, "VEXLO_SIP_PROXY", "sip.example.org");
    post(1, "VEXLO_SIP_DOMAIN", "example.org");
    post(1, "VEXLO_SIP_PASSWORD", "secret");
    EXPECT_EQ(phone.GetInternalSipProxy(), "sip.example.org");
    EXPECT_EQ(phone.GetInternalSipDomain(), "example.org");
    EXPECT_EQ(phone.GetInternalSipPassword(), "secret");
    // A property the gateway does not have keeps what is known.
    post(1, "VEXLO_SIP_DOMAIN", "", false);
    EXPECT_EQ(phone.GetInternalSipDomain(), "example.org");
}

// The phone asked the gateway for its own account's settings and one came back missing (or
// its question ended with the gateway's link): the phone window says once why the phone
// cannot sign on. Missing answers that nobody waits for, or that come after the session
// ended, say nothing.
TEST_F(MainFrameTest, AMissingSettingOfThePhonesOwnAccountIsToldOnceInThePhoneWindow)
{
    CMainFrame& frame = MakeFrame();
    PhoneManager& phone = GetPhoneManager();
    std::vector<std::string> failures;
    // The ports the frame's windows installed stay for the tests after this one.
    const PhoneWindowPort installed = GetPhoneWindowPort();
    PhoneWindowPort port = installed;
    port.showPhoneFailure = [&failures](const std::string& text) { failures.push_back(text); };
    SetPhoneWindowPort(port);
    RizerodStore& store = GetRizerodStore();
    store.Clear();
    store.ClearDictionary();
    int key = 1;
    for (const char* name : {"name", "account_VEXLO", "vexlo_sip"})
        store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
    ASSERT_TRUE(store.InsertRizerod("me", {{"2", "3;555;pw"}}, true));
    store.SetMyId("me");
    phone.SetInternalAccount({});
    const auto missing = [&] {
        auto record = std::make_unique<ImPropertyRecord>();
        record->networkId = ProtocolIdFromKey("VEXLO");
        record->found = false;
        EXPECT_TRUE(PostRecord(frame.GetSafeHwnd(), WM_IM_PROPERTY, 0, std::move(record)));
        platform::PumpMessages();
    };
    enum Step { NothingAsked, Asked, SessionEnded };
    for (const Step step : {NothingAsked, Asked, SessionEnded}) {
        SCOPED_TRACE(step);
        failures.clear();
        if (step != NothingAsked) {
            phone.RequestInternalSipAccount(false, false);
            ASSERT_TRUE(phone.IsInternalAccountRequested());
        }
        if (step == SessionEnded)
            phone.Reset();
        // One answer for each of the three settings asked.
        for (int answer = 0; answer < 3; ++answer)
            missing();
        if (step == Asked)
            EXPECT_EQ(failures, std::vector<std::string>{LoadResString(61612)});
        else
            EXPECT_TRUE(failures.empty());
    }
    SetPhoneWindowPort(installed);
    phone.LogoutAccounts(0);
    phone.SetInternalAccount({});
    GetImGatewayPort().Reset();
    store.Clear();
    store.ClearDictionary();
}

TEST_F(MainFrameTest, ContactNoticesReachTheStoreAndUnsenderedMessagesAnswerAsAgreed)
{
    class Notices final : public RizerodStoreNotices
    {
    public:
        void OnOperatorAdded(bool accepted, const std::string& login) override
        {
            added.emplace_back(accepted, login);
        }
        void RefreshAvatar(const std::string& id) override { avatars.push_back(id); }
        int GetOnlineRizerodCount() override { return 0; }
        std::vector<std::pair<bool, std::string>> added;
        std::vector<std::string> avatars;
    } notices;
    SetRizerodStoreNotices(&notices);
    CMainFrame& frame = MakeFrame();
    platform::HWND window = frame.GetSafeHwnd();
    EXPECT_TRUE(platform::PostMessage(window, WM_OPERATOR_ADDED, 1,
                                      reinterpret_cast<LPARAM>(strdup("new@example.org"))));
    EXPECT_TRUE(PostRecord(window, WM_AVATAR_READY, 0, std::make_unique<std::string>("c42"), true));
    platform::PumpMessages();
    ASSERT_EQ(notices.added.size(), 1u);
    EXPECT_TRUE(notices.added[0].first);
    EXPECT_EQ(notices.added[0].second, "new@example.org");
    EXPECT_EQ(notices.avatars, std::vector<std::string>{"c42"});
    EXPECT_EQ(platform::SendMessage(window, platform::WM_USER + 11, 0, 0), 1);
    EXPECT_EQ(platform::SendMessage(window, platform::WM_USER + 16, 0, 0), 0);
}

TEST_F(MainFrameTest, TheSignedInSessionReachesTheFrameItRunsWith)
{
    {
        CMainFrame& frame = MakeFrame();
        SessionFrame* session = GetSessionFrame();
        ASSERT_NE(session, nullptr);
        session->ShowLoginDialog();
        ASSERT_NE(m_login, nullptr);
        session->SetLoginProgressText("Logging in...");
        ASSERT_EQ(m_login->progress.size(), 1u);
        EXPECT_EQ(m_login->progress[0].first, QStringLiteral("Logging in..."));
        session->UpdateStatusUI(kStatusAway);
        EXPECT_EQ(StatusButton(frame)->GetCaption(), Text(213));

        // The first ready session loads the panels; a later one (no sign-out) does not.
        GetSessionContext().signedOut = true;
        session->OnSessionReady();
        GetSessionContext().signedOut = false;
        session->OnSessionReady();
        EXPECT_EQ(m_view->webPanelLoads, 1);

        session->CloseLoginDialog();
        EXPECT_EQ(frame.GetLoginDialog(), nullptr);
        m_frame.reset();
    }
    EXPECT_EQ(GetSessionFrame(), nullptr) << "a frame that is gone is not reached";
}

// --- start message, events
// ---------------------------------------------------------------------------

TEST_F(MainFrameTest, StartMessageSubscribesTheFrameAndOpensTheLoginDialog)
{
    for (const char* event : {"OnEvent", "PreferencesChanged", "LanguageChanged"})
        CreateNamedEvent(event);
    CMainFrame& frame = MakeFrame();
    ASSERT_TRUE(platform::PostMessage(frame.GetSafeHwnd(), WM_APP_STARTED, 0, 0));
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return m_login != nullptr; }, kGuardMs));
    EXPECT_TRUE(m_login->shown);
    EXPECT_EQ(frame.HasTrayIcon(), platform::ui::TrayIcon::IsAvailable());
    EXPECT_EQ(frame.GetTrayIcon()->GetIconId(), 2114);

    FireEvent(FindEventByName("OnEvent"), 1, 0);
    EXPECT_EQ(frame.GetStatusBar()->GetPaneText(kStatusPaneStatus), Text(216));

    GetSessionContext().settings.SetAt("FilterVisitorGroups", "1");
    GetSessionContext().settings.SetAt("FilterVisitorStatus", "1");
    FireEvent(FindEventByName("PreferencesChanged"), 0, 0);
    EXPECT_TRUE(VisitorsManager::Instance().IsShowingGroups());
    EXPECT_FALSE(VisitorsManager::Instance().IsHidingOfflineVisitors())
        << "offline visitors show while the filter is on";

    const int relabels = m_view->relabels;
    FireEvent(FindEventByName("LanguageChanged"), 0, 0);
    EXPECT_EQ(m_view->relabels, relabels + 1);
    EXPECT_EQ(frame.GetStatusBar()->GetPaneText(platform::ui::kMessagePaneId), Text(57345));
}

// The large chat font switched in the preferences window reaches the chat windows already
// open: their input and their message view take it, as when it is switched in a chat frame.
TEST_F(MainFrameTest, PreferencesChangedGivesOpenChatWindowsTheChatFont)
{
    CreateNamedEvent("PreferencesChanged");
    Preferences& settings = GetSessionContext().settings;
    settings.SetAt("UseChatLargeFont", "0");
    CMainFrame& frame = MakeFrame();
    ASSERT_TRUE(platform::PostMessage(frame.GetSafeHwnd(), WM_APP_STARTED, 0, 0));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return m_login != nullptr; }, kGuardMs));

    const std::string id = "font-visitor";
    ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
    visitor->SetProperty(id, "nick");
    VisitorsManager::Instance().AddVisitor(visitor.Get());
    ChatDlg* dlg = ChatManager::Instance().OpenVisitorChat(id);
    ASSERT_NE(dlg, nullptr);
    auto* chatFrame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
    ASSERT_NE(chatFrame, nullptr);
    ChatDlgWindow* window = chatFrame->GetChatWindow(dlg);
    ASSERT_NE(window, nullptr);

    struct FontCase
    {
        const char* large;
        double points;
        const char* pageSize;
    };
    for (const FontCase& c :
         {FontCase{"1", 12.5, "font-size: 16px"}, FontCase{"0", 9.0, "font-size: 12px"}}) {
        SCOPED_TRACE(c.large);
        settings.SetAt("UseChatLargeFont", c.large);
        FireEvent(FindEventByName("PreferencesChanged"), 0, 0);
        EXPECT_DOUBLE_EQ(window->GetInputPane()->GetInput()->document()->defaultFont().pointSizeF(),
                         c.points);
        EXPECT_TRUE(window->GetMessageView()->GetHead().contains(QString::fromUtf8(c.pageSize)));
    }
    ChatManager::Instance().CloseAllChatWindows();
    VisitorsManager::Instance().Clear();
    settings.SetAt("UseChatLargeFont", "0");
}

// The open list of moderated chats takes the new language's texts with the frame.
TEST_F(MainFrameTest, LanguageChangeRelabelsTheModeratedChatsList)
{
    struct RecordingList final : ModeratedChatsList
    {
        void AddRow(const ChatInfo&) override {}
        void RemoveAllRows() override {}
        void RefreshTexts() override { ++refreshes; }
        void Raise() override {}
        void Destroy() override { ChatInfoRegistry::Instance().ListClosed(this); }
        void* GetHandle() override { return nullptr; }
        int refreshes = 0;
    } list;
    CreateNamedEvent("LanguageChanged");
    CMainFrame& frame = MakeFrame();
    ASSERT_TRUE(platform::PostMessage(frame.GetSafeHwnd(), WM_APP_STARTED, 0, 0));
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return m_login != nullptr; }, kGuardMs));
    ChatInfoRegistry& registry = ChatInfoRegistry::Instance();
    registry.SetListFactory([&](void*) -> ModeratedChatsList* { return &list; });
    registry.ShowModeratedChats(nullptr);
    ASSERT_EQ(registry.GetList(), &list);
    // The contact lists are filled again: their "Other contacts" heading takes the new text.
    struct FillCounter final : RizerodList
    {
        void FillList() override { ++fills; }
        void UpdateRizerodRow(const std::string&) override {}
        void Repopulate() override {}
        void SaveSelection() override {}
        void RebuildColumns() override {}
        int fills = 0;
    } contacts;
    GetRizerodStore().AddList(&contacts);
    FireEvent(FindEventByName("LanguageChanged"), 0, 0);
    GetRizerodStore().RemoveList(&contacts);
    EXPECT_EQ(list.refreshes, 1);
    EXPECT_EQ(contacts.fills, 1);
    list.Destroy();
    registry.SetListFactory(nullptr);
}

TEST_F(MainFrameTest, ViewTabsFollowTheModeAndTheCallbackRight)
{
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    struct Row
    {
        bool communicator;
        bool callbackRight;
        const char* callbackDisabled;
        bool visitors;
        bool callbacks;
    };
    const Row rows[] = {
        {false, true, "0", true, true},
        {false, true, "1", true, false},
        {false, false, "0", true, false},
        {true, true, "0", false, false},
    };
    for (const Row& row : rows) {
        session.communicatorMode = row.communicator;
        GetRightsManager().ClearRights();
        if (row.callbackRight)
            Grant({"APPLICATION_OBJ_CALLBACK"});
        session.accountProperties["callback_disabled"] = row.callbackDisabled;
        m_view->tabs[kViewTabVisitors] = true;
        m_view->selected = 0;
        frame.UpdateViewTabs();
        EXPECT_EQ(m_view->IsTabVisible(kViewTabVisitors), row.visitors);
        EXPECT_EQ(m_view->IsTabVisible(kViewTabCallbacks), row.callbacks);
        EXPECT_EQ(m_compact->firstTab, !row.communicator);
        const int selected = row.communicator ? kViewTabRizerods : 0;
        EXPECT_EQ(m_view->selected, selected) << "communicator " << row.communicator;
    }
}

TEST_F(MainFrameTest, RibbonTabsFollowTheViewTabs)
{
    GetSessionContext().communicatorMode = false;
    Grant({"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS"});
    CMainFrame& frame = MakeFrame();
    platform::ui::RibbonBar& ribbon = *frame.GetRibbon();
    ribbon.FindTab(kRibbonTabWebForm)->SetVisible(true);

    frame.SyncRibbonTab(kViewTabRizerods);
    EXPECT_EQ(frame.GetRibbonContext(), 2);
    EXPECT_EQ(ribbon.GetSelectedTabId(), kRibbonTabRizerods);
    EXPECT_FALSE(ribbon.FindTab(kRibbonTabWebForm)->IsVisible());
    frame.SyncRibbonTab(kViewTabCalendar);
    EXPECT_EQ(frame.GetRibbonContext(), 4);
    EXPECT_EQ(ribbon.GetSelectedTabId(), kRibbonTabCalendar);
    frame.SyncRibbonTab(kViewTabCallbacks);
    EXPECT_EQ(frame.GetRibbonContext(), 0);
    EXPECT_EQ(ribbon.GetSelectedTabId(), kRibbonTabGeneral);
    frame.SyncRibbonTab(4711); // not a view tab
    EXPECT_EQ(frame.GetRibbonContext(), 0);

    GetSessionContext().communicatorMode = true;
    frame.SyncRibbonTab(kViewTabRizerods);
    EXPECT_EQ(frame.GetRibbonContext(), 0) << "contacts are the general view of the messenger";

    // And the other way: a ribbon tab selects its view tab.
    ribbon.SelectTab(kRibbonTabCalendar);
    EXPECT_EQ(m_view->selected, kViewTabCalendar);
    ribbon.SelectTab(kRibbonTabGeneral);
    EXPECT_EQ(m_view->selected, kViewTabRizerods);
    GetSessionContext().communicatorMode = false;
    ribbon.SelectTab(kRibbonTabCalendar);
    ribbon.SelectTab(kRibbonTabGeneral);
    EXPECT_EQ(m_view->selected, kViewTabVisitors);
}

TEST(TrayTipTest, TooltipListsWhatTheModeAndRightsOffer)
{
    struct Row
    {
        bool communicator;
        bool callbacks;
        const char* expected;
    };
    const Row rows[] = {
        {false, true, "Product\nOnline Visitors (3)\nCallback Request (2)\nRizerods (5)"},
        {false, false, "Product\nOnline Visitors (3)\nRizerods (5)"},
        {true, true, "Product\nRizerods (5)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(BuildTrayTip(QStringLiteral("Product"), row.communicator, 3, row.callbacks, 2, 5),
                  QString::fromLatin1(row.expected));
}

// A language file's captions are outside text: a "%1" or "%2" in one stays as written, and
// the counts stand beside it, in the tray tip and on the Rizerods tab.
TEST_F(MainFrameTest, CaptionsOfALanguageKeepTheirWordsAndTheCountsBesideThem)
{
    struct Translated final : LanguageTexts
    {
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            if (id == kViewTabVisitors || id == kViewTabCallbacks || id == kViewTabRizerods)
                return caption;
            return std::nullopt;
        }
        std::string caption;
    };
    struct Restore
    {
        ~Restore() { SetLanguageTexts(nullptr); }
    } restore;
    // The frame takes the contact store's online count for the Rizerods tab.
    MakeFrame();
    GetRizerodStore().Clear();
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        SCOPED_TRACE(row.name);
        auto translated = std::make_shared<Translated>();
        translated->caption = row.text;
        SetLanguageTexts(translated);
        const std::string& caption = row.text;
        EXPECT_EQ(BuildTrayTip(QStringLiteral("Product"), false, 3, true, 2, 5).toStdString(),
                  "Product\n" + caption + " (3)\n" + caption + " (2)\n" + caption + " (5)");
        GetRizerodStore().UpdateOnlineCountCaption();
        EXPECT_EQ(m_view->captions[kViewTabRizerods].toStdString(), caption + " (0/0)");
    }
}

// --- a picture for people to look at -------------------------------------------------------------

TEST_F(MainFrameTest, ScreenshotOfTheMainFrame)
{
    GetSessionContext().communicatorMode = false;
    Grant({"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", "OPERATORS_MANAGE", "APPLICATION_OBJ_PHONE",
           "MODERATED CHAT_VIEW", "APPLICATION_OBJ_COMPACT_MODE", "DASHBOARDS_VIEW_INSTALL",
           "APPLICATION_OBJ_BROADCAST_MESSAGE", "APPLICATION_OBJ_CREATE_CONFERENCE"});
    GetSessionContext().sessionReady = true;
    GetSessionContext().signedIn = true;
    CMainFrame& frame = MakeFrame();
    frame.CreateStatusPanes();
    frame.OnProtocolEvent(2);
    frame.UpdateStatusUI(kStatusOnline);
    frame.resize(1100, 640);
    frame.ShowMainWindow(true, false);
    frame.showNormal();
    frame.resize(1100, 640);
    frame.GetRouter().UpdateCommandUI();
    QApplication::processEvents();
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/main_frame.png");
    EXPECT_TRUE(frame.grab().save(path));
}

} // namespace
} // namespace vexlo::test
