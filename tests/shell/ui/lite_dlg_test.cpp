/*
 * Exercises the compact operator window, LiteDlg: its ribbon, menus, tabs, lists, identity card,
 * status bar and placement, and its work with the main frame. A test builds the window alone or,
 * through MakeFrameWithLite, inside a frame, runs commands through a CommandRouter and compares
 * widgets, menu states and stored settings. Session, rights, contact store, visitors, language
 * texts and hooks are shared by the whole process, so tests set the state they need and put much
 * of it back. Checks that need a platform or hooks of their own run in child processes and answer
 * by exit code.
 */
#include "shell/ui/lite_dlg.h"

#include "administration/rights_manager.h"
#include "administration/ui/broadcast_dlg.h"
#include "contacts/rizerod_dialogs.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/ui/group_dlg.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/rizerod_list_view.h"
#include "contacts/ui/rizerod_pages.h"
#include "conversations/ui/history_page.h"
#include "conversations/conference.h"
#include "conversations/conversation_log.h"
#include "conversations/ui/conversations_dlg.h"
#include "controls/abstract_list.h"
#include "controls/report_control.h"
#include "core/program_folders.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "server/session_context.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"
#include "contacts/rizerod_store.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/status_bar.h"
#include "preferences/ui/change_password_dlg.h"
#include "shell/ui/lite_ribbon.h"
#include "controls/logo_panel.h"
#include "shell/ui/news_dlg.h"
#include "shell/ui/theme_palettes.h"
#include "tests/shell/ui/main_frame_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/failing_writes.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QScreen>
#include <QTabBar>
#include <QStyle>
#include <QFontMetrics>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace vexlo {
namespace {

using platform::ui::CommandRouter;
using platform::ui::RibbonBar;
using platform::ui::RibbonTab;

// "caption(id id ...) caption(...)" of a tab's groups.
std::string Groups(const RibbonBar& ribbon, int tabId)
{
    // A missing tab yields a text instead of a null access, so the comparison in the test fails
    // with a readable message.
    const RibbonTab* tab = ribbon.FindTab(tabId);
    if (!tab)
        return "<no tab>";
    std::string text;
    // Groups and commands are written in the ribbon's own order, so a changed order fails the
    // comparison as much as a missing command does. A group without a caption leaves just its
    // brackets, as in "(57670 35075 32964 35213)".
    for (const auto* group : tab->GetGroups()) {
        if (!text.empty())
            text += ' ';
        text += group->GetCaption().toStdString() + "(";
        bool first = true;
        for (const auto& control : group->GetControls()) {
            text += (first ? "" : " ") + std::to_string(control->GetId());
            first = false;
        }
        text += ")";
    }
    return text;
}

// The three strings are what Groups must give for the Home, Tools and Help tabs under these
// conditions. The View tab has no field here, because the test expects the same text for it in
// every case.
struct RibbonCase
{
    const char* name;
    RibbonConditions conditions;
    std::string home;
    std::string tools;
    std::string help;
};

void PrintTo(const RibbonCase& c, std::ostream* out)
{
    *out << c.name;
}

// Starts from communicator mode and account type 1, then lets the case change what it is about.
// The change runs last, so it can also override the two starting values, as the cases with
// communicator false or account type 2 do.
RibbonConditions With(std::function<void(RibbonConditions&)> change)
{
    RibbonConditions c;
    c.communicator = true;
    c.accountType = 1;
    change(c);
    return c;
}

// The parts that many cases share. They stand above the instantiation because the case strings are
// put together from them during static initialisation, which follows the order of definition
// within one source file.
const std::string kChatsAndCalendar = "Chats(32827) Calendar(34513 34394 34504)";
const std::string kSettings = "Settings(32783 32785)";
const std::string kHelp = "(57670 35075 32964 35213) (32887 34213 57664)";

class LiteRibbonTest : public ::testing::TestWithParam<RibbonCase>
{
protected:
    // The menus are registered before a ribbon is filled, once for the whole suite, since the
    // cases differ in their conditions and not in the menus.
    static void SetUpTestSuite()
    {
        test::EnsureQApplication();
        RegisterMainFrameMenus();
        RegisterLiteMenus();
    }
};

TEST_P(LiteRibbonTest, GroupsFollowTheRightsAndTheAccount)
{
    const RibbonCase& c = GetParam();
    // The ribbon is built without a window: a fresh router, the tabs first and then their groups.
    // The outcome thus depends on the conditions alone and not on settings or session state.
    CommandRouter router;
    RibbonBar ribbon(router);
    CreateLiteRibbonTabs(ribbon);
    FillLiteRibbon(ribbon, c.conditions);
    EXPECT_EQ(Groups(ribbon, kLiteTabHome), c.home);
    EXPECT_EQ(Groups(ribbon, kLiteTabTools), c.tools);
    EXPECT_EQ(Groups(ribbon, kLiteTabHelp), c.help);
    EXPECT_EQ(Groups(ribbon, kLiteTabView),
              "Rizerods(34498 32871 32873) Window(34926 34247 59393 35020)");
    // The system button shows the file menu; the tab row its help button.
    EXPECT_NE(ribbon.GetApplicationMenu().GetMenuItemCount(), 0);
    EXPECT_NE(ribbon.FindTabRowControl(kLiteHelpButtonId), nullptr);
    EXPECT_NE(ribbon.FindQuickAccessControl(kLiteFullscreenButtonId), nullptr);
}

// The rows begin with no rights at all and then add one condition or a few, so a failing name
// points at the condition concerned. The generator uses the name as the test's suffix, which
// limits it to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rights, LiteRibbonTest,
    ::testing::Values(
        RibbonCase{"NoContactRights", With([](RibbonConditions&) {}), kChatsAndCalendar, kSettings,
                   kHelp},
        RibbonCase{"ContactsRightOnly", With([](RibbonConditions& c) { c.editRizerods = true; }),
                   "Rizerods(32864 32962 32866 35110) " + kChatsAndCalendar, kSettings, kHelp},
        RibbonCase{"ContactsRightAndManageOperators", With([](RibbonConditions& c) {
                       // The two rights together are more than their sum: 35547 takes the place of
                       // 35110 as the fourth contact command, and Settings gains 34613.
                       c.editRizerods = true;
                       c.manageOperators = true;
                   }),
                   "Rizerods(32864 32962 32866 35547) " + kChatsAndCalendar,
                   "Settings(32783 32785 34613)", kHelp},
        RibbonCase{"ManageOperatorsOnly",
                   With([](RibbonConditions& c) { c.manageOperators = true; }),
                   "Rizerods(34614) " + kChatsAndCalendar, "Settings(32783 32785 34613)", kHelp},
        RibbonCase{"UsersOnlyInCommunicatorMode", With([](RibbonConditions& c) {
                       // Outside communicator mode the right still brings 34614 to the Home tab,
                       // but 34613 disappears from Settings. Compare the row above, which differs
                       // in nothing but that mode.
                       c.manageOperators = true;
                       c.communicator = false;
                   }),
                   "Rizerods(34614) " + kChatsAndCalendar, kSettings, kHelp},
        RibbonCase{"ConferenceAndBroadcast", With([](RibbonConditions& c) {
                       // Both commands go in front of 32827, so the Chats group grows from one
                       // command to three.
                       c.createConference = true;
                       c.broadcast = true;
                   }),
                   "Chats(32872 34955 32827) Calendar(34513 34394 34504)", kSettings, kHelp},
        RibbonCase{"PhoneAddOnsAndBranding", With([](RibbonConditions& c) {
                       // The phone condition brings a group of its own ahead of Settings, while
                       // the other two conditions append 32941 and 35310 to the Settings group.
                       c.phone = true;
                       c.manageAddOns = true;
                       c.manageAccount = true;
                   }),
                   kChatsAndCalendar, "Phone(32868) Settings(32783 32785 32941 35310)", kHelp},
        RibbonCase{"UpdateForAnOrdinaryAccount",
                   With([](RibbonConditions& c) { c.installUpdates = true; }), kChatsAndCalendar,
                   kSettings, "(57670 35075 32964 35213) (32786 32887 34213 57664)"},
        RibbonCase{"NoUpdateForAccountType2", With([](RibbonConditions& c) {
                       // Account type 2 outweighs the right to install updates: the row above gets
                       // 32786 at the head of the second Help group with account type 1, and here
                       // the tab is back to kHelp.
                       c.installUpdates = true;
                       c.accountType = 2;
                   }),
                   kChatsAndCalendar, kSettings, kHelp},
        RibbonCase{"NoUpdateForAccountType8", With([](RibbonConditions& c) {
                       // Account type 8 suppresses 32786 in the same way as type 2; it has a row
                       // of its own so that dropping one of the two types from the condition is
                       // noticed.
                       c.installUpdates = true;
                       c.accountType = 8;
                   }),
                   kChatsAndCalendar, kSettings, kHelp},
        RibbonCase{"CustomerSupportWithASupportAddress",
                   With([](RibbonConditions& c) { c.hasSupportUrl = true; }), kChatsAndCalendar,
                   kSettings, "(57670 35075 32964 35213 35179) (32887 34213 57664)"}),
    [](const ::testing::TestParamInfo<RibbonCase>& info) { return info.param.name; });

// Translates a few ids and answers nullopt for the rest, for which the program keeps its built-in
// text. That is why the rebuilt Home tab below reads "Gespräche" next to an untranslated
// "Calendar".
class TestLanguage final : public LanguageTexts
{
public:
    std::optional<std::string> FindText(std::uint32_t id) const override
    {
        // The literal for 34645 is split after \xA4 because a hex escape takes in as many hex
        // digits as follow it, and the "c" of "che" is one. Unsplit, the escape would read as a
        // single value too large for a char.
        static const std::map<std::uint32_t, std::string> texts = {{34677, "Start"},
                                                                   {34674, "Ansicht"},
                                                                   {32891, "Kontakte"},
                                                                   {34645, "Gespr\xC3\xA4"
                                                                           "che"},
                                                                   {33235, "Kontakte"},
                                                                   {34091, "Suchen"},
                                                                   {35201, "Vollbild"},
                                                                   {35203, "Zum Vollbild"},
                                                                   {32787, "<b>SSL</b> %1"}};
        const auto found = texts.find(id);
        return found == texts.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

// The top rows of a contact list, a heading followed by its rows in brackets.
std::string ContactListShape(const ReportControl& contacts)
{
    std::string text;
    for (const ReportRow* row : contacts.GetTopRows()) {
        // The record's type tells a heading from a contact. One contact under a heading gives
        // "Sales[c1,] ", the same contact without headings gives "c1 ", and an empty list gives an
        // empty string; the trailing comma and blank belong to the expected texts.
        const auto* heading = dynamic_cast<GroupRecord*>(row->GetRecord());
        text += heading ? heading->GetName() : row->GetCaption().toStdString();
        if (heading) {
            text += "[";
            for (const ReportRow* child : row->GetChilds())
                text += child->GetCaption().toStdString() + ",";
            text += "]";
        }
        text += " ";
    }
    return text;
}

// The compact window on its own (no frame) or held by a frame; settings and rights as the
// frame tests leave them.
class LiteDlgTest : public test::MainFrameTest
{
protected:
    // Gives the tests a known start after the base class has made its own: identity card open,
    // contacts grouped by value 2 (departments), offline contacts hidden, ribbon not minimised. A
    // test that needs something else changes the setting before it makes the window.
    void SetUp() override
    {
        MainFrameTest::SetUp();
        RegisterMainFrameMenus();
        Settings().SetAt("ShowIdentity", "1");
        Settings().SetAt("RizerodsGroupBy", "2");
        Settings().SetAt("RizerodsShowOffline", "0");
        Settings().SetAt("MinimizeLiteRibbonNew", "0");
    }
    // The language texts are global, so they are taken back here even when a test ends early on a
    // failed assertion; a later test would otherwise compare English captions with translated
    // ones.
    void TearDown() override
    {
        SetLanguageTexts(nullptr);
        MainFrameTest::TearDown();
    }
    static Preferences& Settings() { return GetSessionContext().settings; }

    // A frame with the real compact window.
    LiteDlg& MakeFrameWithLite()
    {
        // The factory has to be in place before the frame is made, since the frame gets its
        // compact window through it. It also justifies the static_cast below: the window behind
        // the interface is the LiteDlg made here. The frame keeps ownership, so the returned
        // reference ends with it.
        SetCompactWindowFactory([](CMainFrame& frame) -> std::unique_ptr<CompactWindow> {
            return std::make_unique<LiteDlg>(&frame);
        });
        CMainFrame& frame = MakeFrame();
        return *static_cast<LiteDlg*>(frame.GetCompactWindow());
    }
};

TEST_F(LiteDlgTest, ALanguageChangeRebuildsTheRibbonWithoutDuplicates)
{
    LiteDlg dlg(nullptr);
    RibbonBar& ribbon = *dlg.GetRibbon();
    // Taken before the language changes; the view text serves below to work out what must stay the
    // same around the translated caption.
    const std::string home = Groups(ribbon, kLiteTabHome);
    const std::string view = Groups(ribbon, kLiteTabView);
    // The Fullscreen button's tool tip names the command; its description says what it does.
    const auto fullscreenTexts = [&ribbon] {
        const platform::ui::RibbonControl* button =
            ribbon.FindQuickAccessControl(kLiteFullscreenButtonId);
        return button ? button->GetTooltip() + u'|' + button->GetDescription() + u'|' +
                            button->GetWidget()->statusTip()
                      : QStringLiteral("<none>");
    };
    EXPECT_EQ(fullscreenTexts(),
              QStringLiteral("Fullscreen|Switch to fullscreen mode|Switch to fullscreen mode"));
    // The pane is added before the language changes, so the reload has to reach a pane that
    // already exists.
    dlg.AddSecureConnectionPane();
    SetLanguageTexts(std::make_shared<TestLanguage>());
    // Reloading twice is the point of the test: a rebuild that added groups without removing the
    // old ones would list them more than once in the comparisons below.
    dlg.ReloadTexts();
    dlg.ReloadTexts();
    EXPECT_EQ(ribbon.FindTab(kLiteTabHome)->GetCaption(), QStringLiteral("Start"));
    // The secure link's pane says so in the new words, as they are.
    EXPECT_EQ(dlg.GetStatusBar()->GetPaneText(LiteDlg::kSecurePaneId),
              QStringLiteral("<b>SSL</b> %1"));
    EXPECT_EQ(ribbon.FindTab(kLiteTabView)->GetCaption(), QStringLiteral("Ansicht"));
    EXPECT_EQ(Groups(ribbon, kLiteTabHome), "Gespr\xC3\xA4"
                                            "che(32827) Calendar(34513 34394 34504)");
    // Cuts the 8 letters of "Rizerods" off the old text and puts the new caption in front; the ids
    // and the Window group, which has no translation here, must come out unchanged.
    EXPECT_EQ(Groups(ribbon, kLiteTabView),
              "Kontakte" + view.substr(std::string("Rizerods").size()));
    EXPECT_EQ(home, "Chats(32827) Calendar(34513 34394 34504)");
    EXPECT_EQ(dlg.GetTabControl()->tabText(dlg.GetTabControl()->FindKey(kLiteTabRizerods)),
              QStringLiteral("Kontakte"));
    // The translated word is "Suchen"; the dots are added to it by the window.
    EXPECT_EQ(dlg.GetFilterEdit()->GetCueText(), QStringLiteral("Suchen..."));
    // The quick-access button stays through the fills and takes the new texts all the same.
    const platform::ui::RibbonControl* fullscreen =
        ribbon.FindQuickAccessControl(kLiteFullscreenButtonId);
    ASSERT_NE(fullscreen, nullptr);
    EXPECT_EQ(fullscreen->GetCaption(), QStringLiteral("Vollbild"));
    EXPECT_EQ(fullscreen->GetWidget()->text(), QStringLiteral("Vollbild"));
    EXPECT_EQ(fullscreenTexts(), QStringLiteral("Vollbild|Zum Vollbild|Zum Vollbild"));
}

TEST_F(LiteDlgTest, TheIdentityPanelIs27Or93PixelsAndTheTabsGiveWay)
{
    // Starts with the narrow strip, unlike the other tests of this fixture, so that the command
    // has the card to open.
    Settings().SetAt("ShowIdentity", "0");
    LiteDlg dlg(nullptr);
    EXPECT_EQ(dlg.GetIdentityPanel()->height(), LiteDlg::kIdentityStripHeight);
    const int tabsBefore = dlg.GetTabControl()->height();
    const int windowBefore = dlg.height();
    ASSERT_TRUE(dlg.GetRouter().Execute(kIdentityPanelCommand));
    EXPECT_EQ(Settings().GetIntSetting("ShowIdentity"), 1);
    EXPECT_EQ(dlg.GetIdentityPanel()->height(), LiteDlg::kIdentityCardHeight);
    // 66 is the card's 93 pixels less the strip's 27. The tabs give up exactly that, and the next
    // line makes sure the window keeps its outer height.
    EXPECT_EQ(dlg.GetTabControl()->height(), tabsBefore - 66);
    EXPECT_EQ(dlg.height(), windowBefore);
    EXPECT_EQ(dlg.GetRouter().QueryState(kIdentityPanelCommand).check, 1);
}

// Sends a mouse event of the left button to a point of a widget.
void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& pos)
{
    // The button that caused the event is the left one throughout, but the set of buttons held
    // down is empty on a release, as Qt reports it for real input. sendEvent delivers at once, so
    // a caller can check the effect on its next line.
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

TEST_F(LiteDlgTest, AMinimisedRibbonShowsAClickedTabsPageAsAPopup)
{
    // The program's own default: the compact window opens with a minimised ribbon.
    Settings().SetDefaultSettings();
    // Makes sure the defaults really replaced the 0 written in SetUp; otherwise the test would run
    // against an open ribbon.
    ASSERT_EQ(Settings().GetIntSetting("MinimizeLiteRibbonNew"), 1);
    LiteDlg dlg(nullptr);
    dlg.SetVisible(true);
    RibbonBar& ribbon = *dlg.GetRibbon();
    ASSERT_TRUE(ribbon.IsMinimized());
    auto* tabBar = ribbon.findChild<QTabBar*>();
    ASSERT_NE(tabBar, nullptr);
    int tools = -1;
    // The tab is looked up by the id stored as its data, because its position in the row is not
    // the same thing as its id. It stays at -1 when no tab matches, which the assertion below
    // catches before tabRect is asked.
    for (int index = 0; index < tabBar->count(); ++index) {
        if (tabBar->tabData(index).toInt() == kLiteTabTools)
            tools = index;
    }
    ASSERT_GE(tools, 0);
    EXPECT_EQ(ribbon.GetPopupPage(), nullptr);

    // A click on Tools shows its page, with its buttons, below the tab row.
    const QPoint toolsCentre = tabBar->tabRect(tools).center();
    SendMouse(tabBar, QEvent::MouseButtonPress, toolsCentre);
    SendMouse(tabBar, QEvent::MouseButtonRelease, toolsCentre);
    QWidget* popup = ribbon.GetPopupPage();
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(ribbon.GetSelectedTabId(), kLiteTabTools);
    QWidget* page = ribbon.FindTab(kLiteTabTools)->GetPage();
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(popup->isAncestorOf(page));
    // Both sides are in screen coordinates: the pop-up is a window of its own, while the tab bar's
    // position has to be mapped.
    EXPECT_GE(popup->geometry().top(), tabBar->mapToGlobal(QPoint(0, 0)).y());
    // The compact window hugs the screen's right edge: the page stays on the screen.
    const QRect area = dlg.screen()->availableGeometry();
    EXPECT_LE(popup->geometry().right(), area.right());
    EXPECT_GE(popup->geometry().left(), area.left());

    // A command of the page runs and closes the pop-up.
    platform::ui::RibbonControl* control =
        ribbon.FindTab(kLiteTabTools)->GetGroups()[0]->GetControls()[0].get();
    // The window has no frame here, so the test gives the command a handler and a rule that
    // enables it. UpdateCommandUI then carries that state to the button, since click() on a
    // disabled button does nothing.
    int ran = 0;
    dlg.GetRouter().SetHandler(control->GetId(), [&ran] { ++ran; });
    dlg.GetRouter().SetUpdateRule(control->GetId(),
                                  [](platform::ui::CmdUI& ui) { ui.Enable(true); });
    dlg.GetRouter().UpdateCommandUI();
    control->GetWidget()->click();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(ribbon.GetPopupPage(), nullptr);

    // A double click on a tab restores the ribbon and stores the choice.
    SendMouse(tabBar, QEvent::MouseButtonDblClick, toolsCentre);
    // The page has moved back from the pop-up into the ribbon, so it is visible without having the
    // pop-up as an ancestor. The setting changes too, which lets the choice last beyond this
    // window.
    EXPECT_FALSE(ribbon.IsMinimized());
    EXPECT_EQ(Settings().GetIntSetting("MinimizeLiteRibbonNew"), 0);
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(popup->isAncestorOf(page));

    // The tab row's context menu minimises it again.
    QTimer::singleShot(0, [] {
        QWidget* menu = QApplication::activePopupWidget();
        ASSERT_NE(menu, nullptr);
        auto* action = menu->findChild<QAction*>(QStringLiteral("ribbon_minimize_action"));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), QStringLiteral("Minimize the Ribbon"));
        EXPECT_FALSE(action->isChecked());
        action->trigger();
        menu->close();
    });
    // The menu is open only while this emit runs, so the timer above had to be queued first; it
    // fires inside the menu's own event loop, triggers the action and closes the menu. The two
    // checks that follow then see the result.
    emit tabBar->customContextMenuRequested(toolsCentre);
    EXPECT_TRUE(ribbon.IsMinimized());
    EXPECT_EQ(Settings().GetIntSetting("MinimizeLiteRibbonNew"), 1);
}

TEST_F(LiteDlgTest, BarsThatChangeMoveTheWindowsEdgeNotTheLists)
{
    LiteDlg dlg(nullptr);
    QWidget& tabs = *dlg.GetTabControl();
    // The full size is kept, not just the height, because the lists must be untouched while the
    // window's lower edge moves.
    const QSize tabsBefore = tabs.size();
    const int windowBefore = dlg.height();
    const int statusHeight = dlg.GetStatusBar()->sizeHint().height();
    ASSERT_GT(statusHeight, 0);

    ASSERT_TRUE(dlg.GetRouter().Execute(kToggleStatusBarCommandId));
    EXPECT_TRUE(dlg.GetStatusBar()->isHidden());
    EXPECT_EQ(dlg.GetRouter().QueryState(kToggleStatusBarCommandId).check, 0);
    // Hiding the bar takes its height off the window. The identity panel works the other way
    // round: there the window keeps its height and the tabs shrink.
    EXPECT_EQ(dlg.height(), windowBefore - statusHeight);
    EXPECT_EQ(tabs.size(), tabsBefore);

    const int ribbonBefore = dlg.GetRibbon()->sizeHint().height();
    dlg.GetRibbon()->SetMinimized(true);
    const int ribbonAfter = dlg.GetRibbon()->sizeHint().height();
    ASSERT_LT(ribbonAfter, ribbonBefore);
    // SetMinimized is called on the ribbon itself and not through a command of the window, so the
    // layout is asked for by hand. The expected height then loses both parts: the status bar and
    // what the ribbon saved.
    dlg.RecalcLayout();
    EXPECT_EQ(dlg.height(), windowBefore - statusHeight - (ribbonBefore - ribbonAfter));
    EXPECT_EQ(tabs.size(), tabsBefore);
    // With no logo shown, the tabs start right below the ribbon and the 93 pixel card.
    EXPECT_EQ(tabs.y(), ribbonAfter + LiteDlg::kIdentityCardHeight);

    // The status bar comes back while the ribbon is still minimised; the lists must keep their
    // size in this mixture too.
    ASSERT_TRUE(dlg.GetRouter().Execute(kToggleStatusBarCommandId));
    EXPECT_EQ(tabs.size(), tabsBefore);
}

TEST_F(LiteDlgTest, TheLogoTakes70PixelsWhileTheAccountAsksForIt)
{
    LiteDlg dlg(nullptr);
    const int tabsBefore = dlg.GetTabControl()->height();
    // The account property is read when UpdateLogoPanel is called, so changing the property alone
    // does nothing visible. The tabs give up the logo's height and get it back once the property
    // is "0".
    GetSessionContext().accountProperties["use_custom_logo"] = "1";
    dlg.UpdateLogoPanel();
    EXPECT_FALSE(dlg.GetLogoPanel()->isHidden());
    EXPECT_EQ(dlg.GetLogoPanel()->height(), LiteDlg::kLogoHeight);
    EXPECT_EQ(dlg.GetTabControl()->height(), tabsBefore - LiteDlg::kLogoHeight);
    GetSessionContext().accountProperties["use_custom_logo"] = "0";
    dlg.UpdateLogoPanel();
    EXPECT_TRUE(dlg.GetLogoPanel()->isHidden());
    EXPECT_EQ(dlg.GetTabControl()->height(), tabsBefore);
}

TEST_F(LiteDlgTest, TheLogoShowsNoPictureFromOutsideTheAccountsFolder)
{
    namespace fs = std::filesystem;
    // A red picture beside the account's folder; the server names it as the logo and as the
    // background, by a step up and through a folder of the account's.
    const fs::path folder(GetProgramFolder(kAccountXmlFolder));
    // lexically_normal folds the ".." away, so the red picture lands next to the account's folder,
    // exactly where both names tried below lead.
    const fs::path outside = (folder / ".." / "outside_logo.png").lexically_normal();
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(outside.string())));
    std::error_code error;
    // The folder "a" must exist, or "a/../../outside_logo.png" could fail to open merely because
    // one of its steps is missing, and the test would prove nothing about the refusal.
    fs::create_directories(folder / "a", error);
    QImage green(20, 20, QImage::Format_RGB32);
    green.fill(QColor(0, 255, 0));
    ASSERT_TRUE(green.save(QString::fromStdString((folder / "own_logo.png").string())));

    auto& properties = GetSessionContext().accountProperties;
    properties["use_custom_logo"] = "1";
    // With a black background, strong red or green in the panel can come from the pictures alone.
    properties["logo_alignment"] = "left";
    properties["logo_background_color"] = "#000000";
    // Looks for one pixel of nearly pure colour: the wanted channel above 200 and the other two
    // below 60. The margins leave room for pixels blended by scaling.
    const auto shows = [](const QImage& shot, bool wantRed) {
        for (int y = 0; y < shot.height(); ++y) {
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                if ((wantRed ? c.red() : c.green()) > 200 && (wantRed ? c.green() : c.red()) < 60 &&
                    c.blue() < 60)
                    return true;
            }
        }
        return false;
    };
    for (const char* name : {"../outside_logo.png", "a/../../outside_logo.png"}) {
        SCOPED_TRACE(name);
        // A name is tried once as the logo and once as the background with the other property
        // empty, so a picture that shows can be put down to one of the two ways of loading.
        for (const bool asLogo : {true, false}) {
            properties["logo_file"] = asLogo ? name : "";
            properties["logo_background_file"] = asLogo ? "" : name;
            LiteDlg dlg(nullptr);
            dlg.LoadBrandingLogo();
            dlg.UpdateLogoPanel();
            EXPECT_FALSE(shows(dlg.GetLogoPanel()->grab().toImage(), true))
                << (asLogo ? "logo" : "background");
        }
    }
    // The account's own logo is still shown.
    properties["logo_file"] = "own_logo.png";
    properties["logo_background_file"] = "";
    LiteDlg dlg(nullptr);
    dlg.LoadBrandingLogo();
    dlg.UpdateLogoPanel();
    // This counter-check gives the refusals above their meaning: a panel that drew no pictures at
    // all would pass them as well.
    EXPECT_TRUE(shows(dlg.GetLogoPanel()->grab().toImage(), false));
    // The red picture lies outside the account's folder, so it is removed separately. The error
    // code keeps a failed removal from throwing.
    fs::remove(outside, error);
}

TEST_F(LiteDlgTest, TheDefaultPlacementHugsTheScreensRightEdge)
{
    LiteDlg dlg(nullptr);
    dlg.MoveToDefaultPlacement();
    const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
    const QRect placed = dlg.geometry();
    EXPECT_EQ(placed.width(), LiteDlg::kMinWidth);
    // Leaves 30 pixels between the window and the right edge. The sums use x plus width, because
    // QRect::right() is one pixel less than that.
    EXPECT_EQ(screen.x() + screen.width() - (placed.x() + placed.width()), 30);
    // On a screen of 1920 by 1080 at the origin the window starts at 1080 / 15 = 72 and ends at
    // 1080 - 108 = 972, which makes it 900 pixels high.
    EXPECT_EQ(placed.y(), screen.height() / 15);
    EXPECT_EQ(placed.y() + placed.height(), screen.y() + screen.height() - screen.height() / 10);

    // A placement left over from a monitor that is gone is corrected when shown.
    dlg.setGeometry(screen.right() + 500, 100, LiteDlg::kMinWidth, 400);
    dlg.SetVisible(true);
    EXPECT_EQ(dlg.geometry(), placed);
}

// Two screens side by side, the second smaller, with their tops in line: below the smaller
// one lies a gap inside the virtual screen that no screen shows.
constexpr const char* kTwoScreensOfDifferentSizes =
    R"({"screens": [{"name": "large", "x": 0, "y": 0, "width": 1920, "height": 1080},)"
    R"( {"name": "small", "x": 1920, "y": 0, "width": 1280, "height": 720}]})";

// In a process of its own whose offscreen platform has the two screens of
// kTwoScreensOfDifferentSizes (args[0] names the file): 0 when the compact window shown from
// the gap below the smaller screen comes onto the nearest screen, and one on a screen or
// partly on one stays.
VEXLO_CHILD_ROLE(CompactWindowBesideASmallerScreen)
{
    // Qt reads this variable when the application object is made, so it has to be set before
    // EnsureQApplication.
    const std::string platform = "offscreen:configfile=" + args.at(0);
    setenv("QT_QPA_PLATFORM", platform.c_str(), 1);
    test::EnsureQApplication();
    // The two screens stand side by side, 1920 + 1280 = 3200 wide and as high as the larger one.
    // If the platform ignored the file the cases would mean nothing, so this ends with 9, a code
    // no case number reaches.
    if (QGuiApplication::screens().size() != 2 ||
        QGuiApplication::primaryScreen()->virtualGeometry() != QRect(0, 0, 3200, 1080))
        return 9;
    // No test fixture runs in this process, so what the window needs is set up here before the
    // first LiteDlg.
    ServiceRegistryInit();
    RegisterMainFrameMenus();
    // Where the window's frame comes to when it moves; none when it stays where it was.
    const struct
    {
        // The first window is 220 high and lies 80 pixels below the small screen but 480 right of
        // the large one, so it moves up to 720 - 220 = 500. The second is 130 below the small
        // screen and just 30 right of the large one, so it moves left until its right edge meets
        // 1920, keeping y 850.
        QRect stored;
        std::optional<QPoint> movedTo;
    } cases[] = {
        // Below the smaller screen, nearer to it than to the larger one.
        {QRect(2400, 800, LiteDlg::kMinWidth, 220), QPoint(2400, 500)},
        // Below the smaller screen's left end, nearer to the larger one.
        {QRect(1950, 850, LiteDlg::kMinWidth, 220), QPoint(1578, 850)},
        {QRect(2400, 100, LiteDlg::kMinWidth, 400), std::nullopt},
        {QRect(2400, 600, LiteDlg::kMinWidth, 400), std::nullopt},
    };
    // Counts the cases from 1, so the exit code names the case that failed and 0 is left for
    // success.
    int code = 1;
    for (const auto& c : cases) {
        LiteDlg dlg(nullptr);
        dlg.setGeometry(c.stored);
        dlg.SetVisible(true);
        // A moved window is judged by its frame, which has to fit the screen. One that stays is
        // judged by its inner geometry, which is what setGeometry was given.
        const QPoint at = c.movedTo ? dlg.frameGeometry().topLeft() : dlg.geometry().topLeft();
        if (at != c.movedTo.value_or(c.stored.topLeft())) {
            std::fprintf(stderr, "case %d shown at %d,%d\n", code, at.x(), at.y());
            return code;
        }
        ++code;
    }
    return 0;
}

TEST_F(LiteDlgTest, AWindowOnNoScreenWithinTheVirtualScreenComesOntoTheNearestOne)
{
    test::TempDir dir;
    const std::string config = (dir.path() / "screens.json").string();
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before the child starts. The folder lives until the test ends, after the wait for the
    // child.
    std::ofstream(config) << kTwoScreensOfDifferentSizes;
    test::ChildProcess child("CompactWindowBesideASmallerScreen", {config});
    EXPECT_EQ(child.Wait(60000), 0)
        << "n: case n placed wrongly; 9: the platform did not take the two screens";
}

TEST_F(LiteDlgTest, ThePlacementIsKeptAcrossWindows)
{
    // The inner block ends the first window, and the placement must be in the registry afterwards.
    // The second window finds it there without being told.
    QRect kept;
    {
        LiteDlg dlg(nullptr);
        dlg.setGeometry(40, 50, 400, 500);
        kept = dlg.geometry();
    }
    EXPECT_FALSE(GetSessionContext()
                     .settings.GetRegistry()
                     .GetBinary("LitePlacement", "WindowPlacement")
                     .empty());
    LiteDlg again(nullptr);
    EXPECT_EQ(again.geometry(), kept);
}

TEST_F(LiteDlgTest, OnlySetVisibleShowsTheWindow)
{
    LiteDlg dlg(nullptr);
    // A plain show() has no effect until SetVisible(true) has allowed it. SetVisible(false) takes
    // the permission back, so the show() at the end fails again.
    dlg.show();
    EXPECT_FALSE(dlg.isVisible());
    dlg.SetVisible(true);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_TRUE(dlg.IsShowAllowed());
    dlg.SetVisible(false);
    EXPECT_FALSE(dlg.isVisible());
    dlg.show();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(LiteDlgTest, TheCloseBoxHidesToTheTrayOrMinimisesWithoutOne)
{
    for (const bool tray : {true, false}) {
        SCOPED_TRACE(tray ? "tray" : "no tray");
        // The probe stands in for the desktop's answer and holds its value by copy, because it
        // stays installed after this round's variable is gone.
        SetSystemTrayProbe([tray] { return tray; });
        LiteDlg dlg(nullptr);
        dlg.SetVisible(true);
        QCloseEvent close;
        QApplication::sendEvent(&dlg, &close);
        // The event must be refused in both cases, or Qt would go on to close the window. With a
        // tray the window is hidden; without one there would be no icon to bring it back, so it is
        // minimised and remains reachable.
        EXPECT_FALSE(close.isAccepted());
        if (tray) {
            EXPECT_FALSE(dlg.isVisible());
            EXPECT_FALSE(dlg.IsShowAllowed());
        } else {
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_TRUE(dlg.isMinimized());
        }
    }
}

TEST_F(LiteDlgTest, TheFramesShowCommandBringsTheHiddenWindowBack)
{
    SetSystemTrayProbe([] { return true; });
    Grant({"APPLICATION_OBJ_COMPACT_MODE"});
    LiteDlg& dlg = MakeFrameWithLite();
    // The frame shows a working window instead of the login dialog once it counts as signed in,
    // and LiteMode 1 then makes that window the compact one. The setting is therefore written
    // before ShowMainWindowOrLogin.
    GetSessionContext().signedOut = false;
    GetSessionContext().signedIn = true;
    m_frame->OnProtocolEvent(5); // a sign-in passed
    Settings().SetAt("LiteMode", "1");
    m_frame->ShowMainWindowOrLogin(true);
    ASSERT_TRUE(dlg.isVisible());
    QCloseEvent close;
    QApplication::sendEvent(&dlg, &close);
    ASSERT_FALSE(dlg.isVisible());
    // The command goes to the frame's router while both windows are hidden. It has to bring back
    // the compact window and leave the main one hidden.
    ASSERT_TRUE(m_frame->GetRouter().Execute(kShowCommandId));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_FALSE(m_frame->isVisible());
}

TEST_F(LiteDlgTest, FullModeAndCalendarSwitchToTheMainWindow)
{
    Grant({"APPLICATION_OBJ_COMPACT_MODE"});
    LiteDlg& dlg = MakeFrameWithLite();
    GetSessionContext().signedOut = false;
    GetSessionContext().signedIn = true;
    // The two commands differ in how they store the switch: both set LiteMode to 0 in memory, but
    // only full mode has it in the registry at once. The calendar also picks a tab of the main
    // view.
    struct Case
    {
        int command;
        bool written; // LiteMode 0 is in the registry at once
        int selectedTab;
    };
    for (const Case c : {Case{kFullModeCommandId, true, 0},
                         Case{kLiteCalendarCommandId, false, kViewTabCalendar}}) {
        SCOPED_TRACE(c.command);
        // Puts the mode back for this round and writes it through to the registry. Without that,
        // the "0" stored by the first round would still be there and the calendar case could not
        // tell whether it had written one.
        Settings().SetIntSetting("LiteMode", 1, true);
        m_frame->SetLiteMode(true, true);
        m_view->selected = 0;
        ASSERT_TRUE(dlg.isVisible());
        ASSERT_TRUE(dlg.GetRouter().Invoke(c.command));
        EXPECT_EQ(Settings().GetIntSetting("LiteMode"), 0);
        EXPECT_EQ(Settings().GetRegistry().GetString("Settings", "LiteMode") == "0", c.written);
        EXPECT_FALSE(dlg.isVisible());
        EXPECT_TRUE(m_frame->isVisible());
        EXPECT_EQ(m_view->selected, c.selectedTab);
    }
}

TEST_F(LiteDlgTest, EveryLargeButtonOfBothRibbonsHasAPicture)
{
    Grant({"APPLICATION_OBJ_COMPACT_MODE"});
    LiteDlg& dlg = MakeFrameWithLite();
    for (const platform::ui::RibbonBar* ribbon : {dlg.GetRibbon(), m_frame->GetRibbon()}) {
        ASSERT_NE(ribbon, nullptr);
        // Counts the buttons that were really examined, so that a ribbon without large buttons
        // fails the test instead of passing it with nothing checked.
        int large = 0;
        for (const RibbonTab* tab : ribbon->GetTabs()) {
            for (const auto* group : tab->GetGroups()) {
                for (const auto& control : group->GetControls()) {
                    // Small buttons and check boxes are outside the rule; the loop looks at large
                    // buttons that act as commands.
                    if (control->GetStyle() != platform::ui::RibbonButtonStyle::Large ||
                        control->GetKind() == platform::ui::RibbonControlKind::CheckBox)
                        continue;
                    ++large;
                    EXPECT_FALSE(control->GetIcon().isNull())
                        << control->GetId() << " " << control->GetCaption().toStdString();
                }
            }
        }
        EXPECT_GT(large, 0);
    }
}

TEST_F(LiteDlgTest, UpdateRulesCheckTheSettingsAndFollowTheFrame)
{
    LiteDlg& dlg = MakeFrameWithLite();
    CommandRouter& router = dlg.GetRouter();
    dlg.OnTimer();
    // Grouping: only the chosen one is ticked.
    EXPECT_EQ(router.QueryState(kGroupByGroupsCommandId).check, 0);
    // The 2 written in SetUp stands for departments. Choosing the company below changes it to 3,
    // and the tick has to move with it.
    EXPECT_EQ(router.QueryState(kGroupByDepartmentsCommandId).check, 1);
    EXPECT_EQ(router.QueryState(kGroupByCompanyCommandId).check, 0);
    ASSERT_TRUE(router.Invoke(kGroupByCompanyCommandId));
    EXPECT_EQ(Settings().GetIntSetting("RizerodsGroupBy"), 3);
    EXPECT_EQ(router.QueryState(kGroupByCompanyCommandId).check, 1);
    // Show offline: ticked as the setting, toggled with write-through.
    EXPECT_EQ(router.QueryState(kShowOfflineCommandId).check, 0);
    ASSERT_TRUE(router.Invoke(kShowOfflineCommandId));
    EXPECT_EQ(router.QueryState(kShowOfflineCommandId).check, 1);
    // Reads the registry and not the settings object, to prove that the toggle was written
    // through.
    EXPECT_EQ(Settings().GetRegistry().GetString("Settings", "RizerodsShowOffline"), "1");
    // Styles: the current one is ticked; the frame's stored scheme (Black) is the first.
    EXPECT_EQ(router.QueryState(kFirstStyleCommandId + 1).check, 1);
    ASSERT_TRUE(router.Invoke(kFirstStyleCommandId));
    EXPECT_EQ(dlg.GetCurrentStyle(), kFirstStyleCommandId);
    EXPECT_EQ(router.QueryState(kFirstStyleCommandId).check, 1);
    EXPECT_EQ(router.QueryState(kFirstStyleCommandId + 1).check, 0);
    // The setting holds the style's command id itself, not an index counted from the first style.
    EXPECT_EQ(Settings().GetIntSetting("RibbonStyle"), kFirstStyleCommandId);
    // Frame commands: enabled as the frame's own, disabled where the frame has no handler.
    for (const int id : {32887, kCmdAvailable, kExitCommandIdMainFrame, 57664, 35001, 34516, 32872,
                         34955, 35110, 34613, 34701}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(router.QueryState(id).enabled,
                  m_frame->GetRouter().QueryState(id).enabled && router.HasHandler(id));
    }
    // Without these two lines the loop above would also pass if everything were disabled on both
    // sides.
    EXPECT_TRUE(router.QueryState(32887).enabled);
    EXPECT_TRUE(router.QueryState(kNewsCommandId).enabled);
}

TEST_F(LiteDlgTest, ChangePasswordOpensItsWindowWhileTheSessionIsReady)
{
    LiteDlg& dlg = MakeFrameWithLite();
    CommandRouter& router = dlg.GetRouter();
    SessionContext& session = GetSessionContext();
    session.signedIn = true;
    session.signedOut = false;
    session.sessionReady = false;
    session.accountProperties["can_change_pass"] = "1";
    EXPECT_FALSE(router.QueryState(kCmdChangePassword).enabled);
    // The menu is built anew with each call and carries the state of that moment, so it is asked
    // for again after sessionReady changes. MENU_ITEM_NONE is ruled out first, because the grey
    // bit means nothing for an item that is not there.
    const platform::UINT greyed =
        dlg.BuildPersonalizeMenu().GetMenuState(kCmdChangePassword, platform::MF_BYCOMMAND);
    ASSERT_NE(greyed, platform::MENU_ITEM_NONE);
    EXPECT_NE(greyed & platform::MF_GRAYED, 0u);
    session.sessionReady = true;
    EXPECT_TRUE(router.QueryState(kCmdChangePassword).enabled);
    EXPECT_EQ(dlg.BuildPersonalizeMenu().GetMenuState(kCmdChangePassword, platform::MF_BYCOMMAND) &
                  platform::MF_GRAYED,
              0u);
    bool seen = false;
    // Queued before the command, because Invoke does not return until the modal window is closed.
    // The flag stays false if some other window, or none, is open when the timer fires.
    QTimer::singleShot(0, [&seen] {
        if (auto* dialog = qobject_cast<ChangePasswordDlg*>(QApplication::activeModalWidget())) {
            seen = true;
            dialog->reject();
        }
    });
    EXPECT_TRUE(router.Invoke(kCmdChangePassword));
    EXPECT_TRUE(seen);
}

TEST_F(LiteDlgTest, EveryEnabledItemOfTheCompactWindowsMenusHasACommandBehindIt)
{
    LiteDlg& dlg = MakeFrameWithLite();
    CommandRouter& router = dlg.GetRouter();
    CommandRouter& frameRouter = m_frame->GetRouter();
    SessionContext& session = GetSessionContext();
    Grant({"OPERATORS_EDIT_MY_PROFILE", "APPLICATION_OBJ_COMPACT_MODE"});
    session.communicatorMode = true;
    session.accountProperties["can_change_pass"] = "1";
    // Both session states are walked, since other items are enabled before sign-in than after it.
    // The right and the account property set above bring in items that would otherwise be greyed
    // or left out.
    for (const bool ready : {false, true}) {
        session.signedIn = ready;
        session.signedOut = !ready;
        session.sessionReady = ready;
        // The identity card's menus run a choice through the compact window's commands (the
        // status menu straight through the frame's); the File menu is the ribbon's.
        struct Source
        {
            const char* name;
            platform::Menu menu;
            bool byRouter;
        };
        // Built inside the loop, so that the menus reflect the session state of this round.
        const Source sources[] = {{"Personalize", dlg.BuildPersonalizeMenu(), false},
                                  {"Status", dlg.BuildStatusMenu(), false},
                                  {"File", dlg.GetRibbon()->GetApplicationMenu(), true}};
        for (const Source& source : sources) {
            // A std::function and not a plain lambda, because it calls itself for the items of a
            // submenu.
            std::function<void(const platform::Menu&)> check = [&](const platform::Menu& menu) {
                for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
                    if (const platform::Menu* sub = menu.GetSubMenu(i)) {
                        check(*sub);
                        continue;
                    }
                    // Entries without a command of their own report 0 or ~0u, separators for
                    // example; there is nothing to look up for them.
                    const platform::UINT id = menu.GetMenuItemID(i);
                    if (id == 0 || id == ~0u)
                        continue;
                    const bool enabled = source.byRouter
                                             ? router.QueryState(static_cast<int>(id)).enabled
                                             : (menu.GetMenuState(id, platform::MF_BYCOMMAND) &
                                                platform::MF_GRAYED) == 0;
                    if (!enabled)
                        continue;
                    SCOPED_TRACE(std::string(source.name) + " " + std::to_string(id) +
                                 (ready ? " ready" : " signed out"));
                    // Handlers are demanded on both sides because a choice passes through the
                    // compact window's router into the frame's. An enabled item lacking one of
                    // them would do nothing when clicked.
                    EXPECT_TRUE(router.HasHandler(static_cast<int>(id)));
                    EXPECT_TRUE(frameRouter.HasHandler(static_cast<int>(id)));
                }
            };
            check(source.menu);
        }
    }
}

TEST_F(LiteDlgTest, ACommandOfTheFrameRunsTheFramesHandler)
{
    LiteDlg& dlg = MakeFrameWithLite();
    int ran = 0;
    // The handler is replaced after the compact window was made. The count proves that the command
    // goes to the frame's router when it runs and not to a handler taken over earlier.
    m_frame->GetRouter().SetHandler(kCmdDiagnostics, [&ran] { ++ran; });
    ASSERT_TRUE(dlg.GetRouter().Invoke(kCmdDiagnostics));
    EXPECT_EQ(ran, 1);
}

TEST_F(LiteDlgTest, TheLanguageMenusItemsAreEnabledAndRunTheFramesLanguageChange)
{
    LiteDlg& dlg = MakeFrameWithLite();
    CommandRouter& router = dlg.GetRouter();
    // The range includes its end, hence the - 1. The loop tests the first, the second and the last
    // id, so a range cut one short would show.
    const int last = kFirstLanguageCommandId + kLanguageCommandCount - 1;
    for (const int id : {kFirstLanguageCommandId, kFirstLanguageCommandId + 1, last})
        EXPECT_TRUE(router.QueryState(id).enabled) << id;
    int chosen = 0;
    // The handler receives the id itself. Choosing the second language and not the first shows
    // that the id is passed on and not replaced by the start of the range.
    m_frame->GetRouter().SetRangeHandler(kFirstLanguageCommandId, last,
                                         [&chosen](int id) { chosen = id; });
    ASSERT_TRUE(router.Invoke(kFirstLanguageCommandId + 1));
    EXPECT_EQ(chosen, kFirstLanguageCommandId + 1);
}

TEST_F(LiteDlgTest, TheFilterBoxFollowsTheClickedTabsList)
{
    LiteDlg dlg(nullptr);
    LiteTabControl& tabs = *dlg.GetTabControl();
    FilterEdit& edit = *dlg.GetFilterEdit();
    ReportControl* contacts = FindPageReport(dlg.GetPage(kLiteTabRizerods));
    ASSERT_NE(contacts, nullptr);
    // The box serves the contact list from the start, because that is the tab the window opens
    // with.
    EXPECT_EQ(edit.GetReport(), contacts);
    EXPECT_EQ(tabs.currentIndex(), tabs.FindKey(kLiteTabRizerods));
    struct Case
    {
        int key;
        int list;
    };
    // The rounds build on each other: each begins on the tab the one before it selected. The news
    // tab has no list of its own, so the box goes back to the contact list there.
    for (const Case c : {Case{kLiteTabVisitors, kLiteTabVisitors},
                         Case{kLiteTabConversations, kLiteTabConversations},
                         Case{kLiteTabNews, kLiteTabRizerods}}) {
        SCOPED_TRACE(c.key);
        edit.setText(QStringLiteral("anna"));
        // Kept because the box lets go of this list during the click, yet the list's own filter
        // has to be emptied as well.
        ReportControl* before = edit.GetReport();
        EXPECT_TRUE(tabs.OnTabClicking(tabs.FindKey(c.key)));
        EXPECT_TRUE(edit.text().isEmpty());
        EXPECT_TRUE(before->GetFilterText().isEmpty()); // the old list shows all rows again
        EXPECT_EQ(edit.GetReport(), FindPageReport(dlg.GetPage(c.list)));
        // OnTabClicking is called directly, without a real click, so the change of tab that would
        // follow it is made by hand.
        tabs.setCurrentIndex(tabs.FindKey(c.key));
    }
    // Clicking the selected tab keeps the text.
    edit.setText(QStringLiteral("bob"));
    // Returning to the same tab is no change of list, so the search has to survive. The clear
    // command is the way to empty it here.
    tabs.OnTabClicking(tabs.currentIndex());
    EXPECT_EQ(edit.text(), QStringLiteral("bob"));
    ASSERT_TRUE(dlg.GetRouter().Invoke(kClearFilterCommandId));
    EXPECT_TRUE(edit.text().isEmpty());
}

TEST_F(LiteDlgTest, ACharacterTypedInAListGoesToTheFilterBox)
{
    LiteDlg dlg(nullptr);
    dlg.SetVisible(true);
    // The characters are appended in order, and the text goes on from the box to the list's own
    // filter; both ends are checked.
    dlg.ForwardFilterChar(QLatin1Char('a'));
    dlg.ForwardFilterChar(QLatin1Char('n'));
    EXPECT_EQ(dlg.GetFilterEdit()->text(), QStringLiteral("an"));
    EXPECT_EQ(FindPageReport(dlg.GetPage(kLiteTabRizerods))->GetFilterText(), QStringLiteral("an"));
}

// Over several selected conversations the list hands on every key it is given: only what is
// typed for a search reaches the filter box. Delete, Insert or a function key would otherwise
// stand in the box as ".", "-", "p" or "{" and empty the list; a backspace takes the last
// letter back.
TEST_F(LiteDlgTest, OnlyTypedLettersReachTheFilterBoxFromSelectedConversations)
{
    LiteDlg dlg(nullptr);
    dlg.SetVisible(true);
    auto* list = qobject_cast<ConversationsDlg*>(dlg.GetPage(kLiteTabConversations));
    ASSERT_NE(list, nullptr);
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // Three conversations, so that two can be selected while one is not.
    for (const char* id : {"v1", "v2", "v3"}) {
        Conversation entry;
        entry.rizerodId = id;
        entry.event = "visitor";
        entry.protocol = std::string("Visitor ") + id;
        entry.message = "hello";
        entry.time = now;
        list->AddRow(std::string("visitor_") + id, entry, false);
    }
    ReportControl& report = list->GetReport();
    std::vector<ReportRow*> rows;
    // Heading rows are left out, because the selection below has to consist of conversations.
    for (ReportRow* row : report.GetRows())
        if (!row->IsGroupRow())
            rows.push_back(row);
    ASSERT_EQ(rows.size(), 3u);
    FilterEdit& edit = *dlg.GetFilterEdit();
    // Focusing the first row selects it, and the true adds the second row to the selection instead
    // of replacing it.
    const auto selectTwo = [&report, &rows] {
        report.SetFocusedRow(rows[0]);
        report.SelectRow(rows[1], true);
    };
    // The event goes straight to the list, as if it had the focus. The text is passed separately
    // because Qt delivers the typed character apart from the key code.
    const auto press = [&report](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&report, &event);
    };
    struct Case
    {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
    };
    // The Windows key codes of these keys are printable characters too: 0x2E is ".", 0x2D is "-",
    // 0x70 is "p" and 0x7B is "{". A code handed on as if it were a character would therefore
    // appear in the box.
    const Case cases[] = {
        {"Delete", Qt::Key_Delete, Qt::NoModifier},
        {"Insert", Qt::Key_Insert, Qt::NoModifier},
        {"F1", Qt::Key_F1, Qt::NoModifier},
        {"F12", Qt::Key_F12, Qt::NoModifier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        edit.clear();
        selectTwo();
        press(c.key, c.modifiers, QString());
        EXPECT_EQ(edit.text(), QString());
        // The key must also leave the selection alone; a box that took a character and was emptied
        // again could have changed the list.
        EXPECT_EQ(report.GetSelectedRows().size(), 2u);
    }
    // Letters go on; a backspace takes the last one back.
    edit.clear();
    selectTwo();
    press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    selectTwo();
    press(Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));
    // Compared in lower case, because the test is about which keys arrive and not about how the
    // letter is written.
    EXPECT_EQ(edit.text().toLower(), QStringLiteral("an"));
    selectTwo();
    press(Qt::Key_Backspace, Qt::NoModifier, QStringLiteral("\b"));
    EXPECT_EQ(edit.text().toLower(), QStringLiteral("a"));
}

// Typing into the compact window's filter box searches the contacts, not their headings: the
// contact list fills again without them, and gets them back once the box is emptied.
TEST_F(LiteDlgTest, TheFilterBoxTakesTheHeadingsOutOfTheContactListWhileItHoldsAText)
{
    RizerodStore& store = GetRizerodStore();
    store.Clear();
    store.ClearDictionary();
    // Contact values are stored by dictionary key, and these rows say that "1" is the name and "2"
    // the department. The list takes its heading from the department, so without the second row
    // there would be no "Sales".
    store.AddDictionaryRow("1", "name", "text", "$");
    store.AddDictionaryRow("2", "department", "text", "$");
    store.InsertRizerod("c1", {{"1", "Anna"}, {"2", "Sales"}}, true);
    // The contact is not online, so it would be missing from the list without this setting.
    // Grouping by departments comes from SetUp.
    Settings().SetIntSetting("RizerodsShowOffline", 1, false);
    Settings().SetIntSetting("RizerodsShowGroups", 1, false);
    LiteDlg dlg(nullptr);
    dlg.SetVisible(true);
    ReportControl* contacts = FindPageReport(dlg.GetPage(kLiteTabRizerods));
    ASSERT_NE(contacts, nullptr);
    const auto shape = [contacts] { return ContactListShape(*contacts); };
    store.RefreshLists();
    ASSERT_EQ(shape(), "Sales[c1,] ");

    FilterEdit& edit = *dlg.GetFilterEdit();
    // The text matches the contact's name, so the contact stays while its heading goes. The list
    // must come back as it was once the box is empty, and the setting for headings, checked last,
    // must not have been touched.
    edit.setText(QStringLiteral("anna"));
    EXPECT_EQ(shape(), "c1 ");
    edit.clear();
    EXPECT_EQ(shape(), "Sales[c1,] ");
    EXPECT_TRUE(Settings().GetBoolSetting("RizerodsShowGroups"));
    store.Clear();
    store.ClearDictionary();
}

// The View tab's contact commands change what the contact list shows: the list is built
// again at once, not at the next change of a contact.
TEST_F(LiteDlgTest, TheContactListCommandsRebuildTheContactListAtOnce)
{
    // The three settings describe the start, and before and after are the shapes ContactListShape
    // gives around the command. An empty string means a list with no rows.
    struct Case
    {
        const char* name;
        const char* showOffline;
        const char* showGroups;
        const char* groupBy;
        int command;
        const char* before;
        const char* after;
    };
    // The last row covers a side effect: headings are off and the grouping is 3, the company.
    // Choosing departments sets the grouping and also turns the headings on, so "c1 " becomes
    // "Sales[c1,] ".
    const Case cases[] = {
        {"ShowOffline", "0", "1", "2", kShowOfflineCommandId, "", "Sales[c1,] "},
        {"HideOffline", "1", "1", "2", kShowOfflineCommandId, "Sales[c1,] ", ""},
        {"HideGroups", "1", "1", "2", kShowGroupsCommandId, "Sales[c1,] ", "c1 "},
        {"ShowGroups", "1", "0", "2", kShowGroupsCommandId, "c1 ", "Sales[c1,] "},
        {"GroupByCompany", "1", "1", "2", kGroupByCompanyCommandId, "Sales[c1,] ", "Acme[c1,] "},
        {"GroupByDepartmentsShowsGroups", "1", "0", "3", kGroupByDepartmentsCommandId, "c1 ",
         "Sales[c1,] "},
    };
    RizerodStore& store = GetRizerodStore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The store outlives a round, so it is emptied and filled again, and the settings are
        // written before the window is made.
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "department", "text", "$");
        store.AddDictionaryRow("3", "company", "text", "$");
        store.InsertRizerod("c1", {{"1", "Anna"}, {"2", "Sales"}, {"3", "Acme"}}, true);
        Settings().SetAt("RizerodsShowOffline", c.showOffline);
        Settings().SetAt("RizerodsShowGroups", c.showGroups);
        Settings().SetAt("RizerodsGroupBy", c.groupBy);
        LiteDlg dlg(nullptr);
        dlg.SetVisible(true);
        const ReportControl* contacts = FindPageReport(dlg.GetPage(kLiteTabRizerods));
        ASSERT_NE(contacts, nullptr);
        // The list is refreshed by hand for the starting shape alone. After the command no refresh
        // is called, so the new shape can come from the command itself and from nothing else.
        store.RefreshLists();
        ASSERT_EQ(ContactListShape(*contacts), c.before);
        ASSERT_TRUE(dlg.GetRouter().Invoke(c.command));
        EXPECT_EQ(ContactListShape(*contacts), c.after);
    }
    store.Clear();
    store.ClearDictionary();
}

// F1, the help request, opens the manual from the main window and the compact window,
// wherever the focus is in them; other windows and other keys leave it alone.
TEST_F(LiteDlgTest, F1InTheMainOrTheCompactWindowOpensTheManual)
{
    LiteDlg& dlg = MakeFrameWithLite();
    ASSERT_NE(m_frame->GetMainView(), nullptr);
    QWidget otherWindow;
    int opened = 0;
    // Counts the calls instead of opening a browser. The handler refers to a local variable, so
    // the earlier opener has to be put back before the test returns.
    const UrlOpener previous = SetUrlOpener([&opened](const std::string&) {
        ++opened;
        return true;
    });
    struct Case
    {
        const char* name;
        QWidget* target;
        Qt::KeyboardModifiers modifiers;
        int opens;
    };
    // The expected count is exactly 1, which also catches a key handled twice, once by a page and
    // once by the window around it. The last two rows show that a modifier or a foreign window
    // opens nothing.
    for (const Case& c : {
             Case{"main window", m_frame.get(), Qt::NoModifier, 1},
             Case{"main view", m_frame->GetMainView()->GetWidget(), Qt::NoModifier, 1},
             Case{"compact window", &dlg, Qt::NoModifier, 1},
             Case{"compact contact list", dlg.GetPage(kLiteTabRizerods), Qt::NoModifier, 1},
             Case{"Shift+F1", m_frame.get(), Qt::ShiftModifier, 0},
             Case{"another window", &otherWindow, Qt::NoModifier, 0},
         }) {
        SCOPED_TRACE(c.name);
        opened = 0;
        QKeyEvent key(QEvent::KeyPress, Qt::Key_F1, c.modifiers);
        QApplication::sendEvent(c.target, &key);
        EXPECT_EQ(opened, c.opens);
    }
    SetUrlOpener(previous);
}

// Every item of the View tab's Style pop-up, its themes among them, is offered and acts from
// the compact window: a theme chosen there is the frame's theme, ticked in both windows.
TEST_F(LiteDlgTest, EveryItemOfTheStylePopupActsFromTheCompactWindow)
{
    LiteDlg& dlg = MakeFrameWithLite();
    CommandRouter& router = dlg.GetRouter();
    ASSERT_NE(dlg.GetRibbon(), nullptr);
    const platform::ui::RibbonControl* style = nullptr;
    // Searches the tabs for the Style control by its id, so the test does not depend on which tab
    // holds it.
    for (const RibbonTab* tab : dlg.GetRibbon()->GetTabs()) {
        if (!style)
            style = tab->FindControl(34926);
    }
    ASSERT_NE(style, nullptr);
    std::vector<int> themes;
    std::function<void(const platform::Menu&)> check = [&](const platform::Menu& menu) {
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            if (const platform::Menu* sub = menu.GetSubMenu(i)) {
                check(*sub);
                continue;
            }
            // The cast turns the ~0u of an entry without a command into -1, so both values that
            // are not commands can be skipped as int.
            const int id = static_cast<int>(menu.GetMenuItemID(i));
            if (id == 0 || id == -1)
                continue;
            SCOPED_TRACE(id);
            EXPECT_TRUE(router.QueryState(id).enabled);
            if (id >= kFirstThemeCommandId && id <= kLastThemeCommandId)
                themes.push_back(id);
        }
    };
    check(style->GetMenu());
    ASSERT_FALSE(themes.empty());
    // A theme's number is its distance from the first theme id, so the third theme item is theme
    // 2. The tick is read from both routers because the two windows share the frame's theme.
    for (const int id : themes) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(router.Invoke(id));
        EXPECT_EQ(m_frame->GetTheme(), id - kFirstThemeCommandId);
        EXPECT_EQ(router.QueryState(id).check, 1);
        EXPECT_EQ(m_frame->GetRouter().QueryState(id).check, 1);
    }
}

TEST_F(LiteDlgTest, TheCustomiseCommandsOpenTheFramesSheetOnTheirPage)
{
    LiteDlg& dlg = MakeFrameWithLite();
    std::vector<int> ran;
    // Both handlers write into one list, so the final comparison checks which commands ran, how
    // often and in which order.
    for (const int id : {35001, 9607})
        m_frame->GetRouter().SetHandler(id, [&ran, id] { ran.push_back(id); });
    ASSERT_TRUE(dlg.GetRouter().Invoke(35001));
    ASSERT_TRUE(dlg.GetRouter().Invoke(9607));
    // Asking for page 2 has to end in the frame's command 9607, the same one that was invoked
    // directly before it; hence 9607 appears twice.
    dlg.ShowCustomizeSheet(2);
    EXPECT_EQ(ran, (std::vector<int>{35001, 9607, 9607}));
}

// Covers the three ids that the card and visitor tests need and answers nullopt for the rest.
// 35083 is the text that invites a description, so a card that fell back to it would be noticed in
// either language.
class GermanTexts final : public LanguageTexts
{
public:
    std::optional<std::string> FindText(std::uint32_t id) const override
    {
        static const std::map<std::uint32_t, std::string> texts = {
            {33234, "Besucher online"}, {35083, "Nachricht an alle"}, {34210, "Verf\xC3\xBCgbar"}};
        const auto found = texts.find(id);
        return found == texts.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

// The operator's own status description, stored as the server keys it (the dictionary
// names key "12" "status_text"), is shown on the card once signed in, and stays there
// through a language change and a new status; only an empty one shows the invitation.
TEST_F(LiteDlgTest, TheCardShowsTheStoredStatusDescriptionAndKeepsItThroughALanguageChange)
{
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("1", "name", "text", "$");
    store.AddDictionaryRow("12", "status_text", "private", "$");
    // Makes "me" the operator's own contact; the card takes the description from that contact's
    // value under key "12".
    store.SetMyId("me");
    store.InsertRizerod("me", {{"1", "Ann"}, {"12", "back at 3 & <soon>"}}, false);
    SessionContext& session = GetSessionContext();
    session.signedIn = true;
    session.sessionReady = true;
    // Loaded while no translation is set, so it holds the built-in text that the card must not
    // show here.
    const std::string placeholder = LoadResString(35083);
    for (const char* showIdentity : {"1", "0"}) { // the card, then the strip
        SCOPED_TRACE(showIdentity);
        Settings().SetAt("ShowIdentity", showIdentity);
        LiteDlg dlg(nullptr);
        const auto page = [&dlg] { return dlg.GetIdentityPanel()->GetShownPage(); };
        dlg.UpdateStatus(kStatusOnline);
        // The panel's page is markup, so "&" and the angle brackets have to appear escaped.
        // Unescaped, "<soon>" would be read as a tag and vanish from the card.
        EXPECT_NE(page().find("back at 3 &amp; &lt;soon&gt;"), std::string::npos) << page();
        EXPECT_EQ(page().find(placeholder), std::string::npos);

        SetLanguageTexts(std::make_shared<GermanTexts>());
        dlg.OnLanguageChanged();
        EXPECT_NE(page().find("back at 3 &amp; &lt;soon&gt;"), std::string::npos) << page();
        // The language goes back before the status changes, so the last check of the round and the
        // next round start with the built-in texts.
        SetLanguageTexts(nullptr);
        dlg.OnLanguageChanged();

        dlg.UpdateStatus(kStatusAway);
        EXPECT_NE(page().find("back at 3 &amp; &lt;soon&gt;"), std::string::npos) << page();
    }
    // Without a description the card invites one.
    store.Clear();
    store.SetMyId("me");
    store.InsertRizerod("me", {{"1", "Ann"}}, false);
    Settings().SetAt("ShowIdentity", "1");
    LiteDlg dlg(nullptr);
    dlg.UpdateStatus(kStatusOnline);
    EXPECT_NE(dlg.GetIdentityPanel()->GetShownPage().find(placeholder), std::string::npos);
    // The session and the store are shared with other tests, so the sign-in, the contact, the
    // dictionary and the own id are all taken back.
    session.signedIn = false;
    session.sessionReady = false;
    store.Clear();
    store.ClearDictionary();
    store.SetMyId({});
}

// A language change keeps the live count in "Online Visitors (n)".
TEST_F(LiteDlgTest, ALanguageChangeKeepsTheVisitorCountInTheVisitorsTab)
{
    VisitorsManager& visitors = VisitorsManager::Instance();
    visitors.Clear();
    // The true makes FindVisitor create the entry, since the manager has just been cleared.
    // AddVisitor then takes it into the list of visitors.
    for (const char* id : {"v1", "v2"})
        visitors.AddVisitor(visitors.FindVisitor(id, true).Get());
    const int count = visitors.GetVisitorCount(false);
    LiteDlg dlg(nullptr);
    LiteTabControl& tabs = *dlg.GetTabControl();
    const auto caption = [&tabs] { return tabs.tabText(tabs.FindKey(kLiteTabVisitors)); };
    // Writes the caption with its count before the language changes. Without it there would be no
    // number to lose, and the test could not tell whether it was kept.
    qobject_cast<AbstractList*>(tabs.widget(tabs.FindKey(kLiteTabVisitors)))->UpdateCaption();
    ASSERT_EQ(caption(), QStringLiteral("Online Visitors (%1)").arg(count));

    SetLanguageTexts(std::make_shared<GermanTexts>());
    dlg.OnLanguageChanged();
    EXPECT_EQ(caption(), QStringLiteral("Besucher online (%1)").arg(count));
    SetLanguageTexts(nullptr);
    dlg.OnLanguageChanged();
    EXPECT_EQ(caption(), QStringLiteral("Online Visitors (%1)").arg(count));
    visitors.Clear();
}

// The start shows only the login dialog: the compact window is made when a sign-in begins
// (or when it is first shown), and then shows what the frame and the visitors told before.
TEST_F(LiteDlgTest, TheCompactWindowIsMadeWhenNeededWithWhatCameBeforeIt)
{
    VisitorsManager& visitors = VisitorsManager::Instance();
    visitors.Clear();
    // Sets the factory itself instead of using MakeFrameWithLite, because that helper asks for the
    // compact window at once and so would create it.
    SetCompactWindowFactory([](CMainFrame& frame) -> std::unique_ptr<CompactWindow> {
        return std::make_unique<LiteDlg>(&frame);
    });
    struct Case
    {
        const char* name;
        std::function<void(CMainFrame&)> need; // what makes the window
    };
    const Case cases[] = {
        {"a sign-in begins", [](CMainFrame& frame) { frame.OnProtocolEvent(1); }},
        {"the window is shown", [](CMainFrame& frame) { frame.GetCompactWindow()->Show(true); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMainFrame& frame = MakeFrame(false);
        // FindCompactWindow looks without creating, whereas GetCompactWindow makes the window when
        // there is none. Using the wrong one here would defeat the test.
        ASSERT_EQ(frame.FindCompactWindow(), nullptr) << "made at start";
        frame.UpdateTitle();
        const QString title = frame.windowTitle();
        // Visitors that arrive before the window exists.
        for (const char* id : {"v1", "v2", "v3"})
            visitors.AddVisitor(visitors.FindVisitor(id, true).Get());
        // A theme, the status panes and the status never make it.
        frame.SetTheme(2, false);
        frame.CreateStatusPanes();
        frame.UpdateStatusUI(kStatusAway);
        ASSERT_EQ(frame.FindCompactWindow(), nullptr);

        // From here on the window exists, and it must show what happened earlier: the title, theme
        // 2, and three visitors both in the caption and in the list.
        c.need(frame);
        auto* lite = dynamic_cast<LiteDlg*>(frame.FindCompactWindow());
        ASSERT_NE(lite, nullptr);
        EXPECT_EQ(lite->windowTitle(), title);
        // The theme set before it existed.
        EXPECT_EQ(lite->palette().color(QPalette::Window),
                  GetThemePalette(2, frame.GetColorScheme()).barBackground);
        LiteTabControl& tabs = *lite->GetTabControl();
        auto* list = qobject_cast<AbstractList*>(tabs.widget(tabs.FindKey(kLiteTabVisitors)));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(tabs.tabText(tabs.FindKey(kLiteTabVisitors)),
                  QStringLiteral("Online Visitors (3)"));
        EXPECT_EQ(list->GetReport().GetRecords().GetCount(), 3);
        // One window: asking again gives the same one.
        EXPECT_EQ(frame.GetCompactWindow(), lite);
        // The second case adds the same three visitors to a new frame and again expects the count
        // 3.
        visitors.Clear();
    }
}

// "Show" on a visitor's popup brings the visitor forward in the compact window too: its
// visitors tab, with that visitor's row chosen.
TEST_F(LiteDlgTest, ShowingAVisitorChoosesTheirRowInTheCompactList)
{
    VisitorsManager& visitors = VisitorsManager::Instance();
    visitors.Clear();
    LiteDlg& dlg = MakeFrameWithLite();
    for (const char* id : {"v1", "v2", "v3"})
        visitors.AddVisitor(visitors.FindVisitor(id, true).Get());
    auto* list = qobject_cast<VisitorsDlg*>(dlg.GetPage(kLiteTabVisitors));
    ASSERT_NE(list, nullptr);
    list->RepopulateVisitors(); // as its timer does
    // Two visitors in turn, so that a row focused by chance does not pass for the right one. The
    // second round also covers the call while the visitors tab is already in front.
    for (const std::string id : {"v2", "v3"}) {
        SCOPED_TRACE(id);
        m_frame->ShowVisitor(&id);
        LiteTabControl& tabs = *dlg.GetTabControl();
        EXPECT_EQ(tabs.currentIndex(), tabs.FindKey(kLiteTabVisitors));
        const ReportRow* focused = list->GetReport().GetFocusedRow();
        ASSERT_NE(focused, nullptr);
        // The row is identified by its record's id and not by its position, since the order of the
        // list is not what this test is about.
        const auto* record = dynamic_cast<const AbstractRecord*>(focused->GetRecord());
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetId(), id);
    }
    visitors.Clear();
}

// While the link is down the card's status picture is the offline one, not the last status.
TEST_F(LiteDlgTest, TheCardsStatusPictureIsOfflineWhileTheLinkIsDown)
{
    SessionContext& session = GetSessionContext();
    LiteDlg dlg(nullptr);
    // The page names its picture by number, so searching for that number as text is enough: 34224
    // is the one expected while online and 34523 the one for offline.
    const auto picture = [&dlg](unsigned id) {
        return dlg.GetIdentityPanel()->GetShownPage().find(std::to_string(id)) != std::string::npos;
    };
    for (const int code : {1, 3, 4, 6}) {
        SCOPED_TRACE(code);
        // Brings the link up again for the next code, and the assertion below makes sure the
        // online picture really was there before it is expected to go.
        session.signedIn = true;
        session.sessionReady = true;
        session.status = kStatusOnline;
        dlg.UpdateStatus(kStatusOnline);
        ASSERT_TRUE(picture(34224));
        // What the link does when it goes: not signed in any more, then the code.
        session.signedIn = false;
        session.sessionReady = false;
        dlg.OnConnectionState(code);
        EXPECT_TRUE(picture(34523));
        EXPECT_FALSE(picture(34224));
    }
}

TEST_F(LiteDlgTest, TabCaptionsAndSelectionGoByKey)
{
    LiteDlg dlg(nullptr);
    LiteTabControl& tabs = *dlg.GetTabControl();
    ASSERT_EQ(tabs.count(), 4);
    EXPECT_EQ(tabs.GetKey(0), kLiteTabVisitors);
    EXPECT_EQ(tabs.GetKey(3), kLiteTabNews);
    EXPECT_EQ(tabs.widget(3), dlg.GetNewsPanel());
    EXPECT_TRUE(dlg.SetTabCaption(kLiteTabVisitors, QStringLiteral("Online Visitors (3)")));
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("Online Visitors (3)"));
    // A key without a tab reports false, and selecting one leaves the current tab alone: index 1,
    // the contacts the window opens with.
    EXPECT_FALSE(dlg.SetTabCaption(12345, QStringLiteral("x")));
    dlg.SelectTab(12345);
    EXPECT_EQ(tabs.currentIndex(), 1);
    // The command must reach the news panel, which stands at index 3 as the checks above
    // established.
    ASSERT_TRUE(dlg.GetRouter().Invoke(kNewsCommandId));
    EXPECT_EQ(tabs.currentIndex(), 3);
}

// Each tab of the narrow window shows its caption whole at the default font ("Rizerods", not
// "Riz..."), with the counts the captions carry; a row wider than the window scrolls.
TEST_F(LiteDlgTest, EveryTabShowsItsCaptionWhole)
{
    LiteDlg dlg(nullptr);
    dlg.show();
    // The narrowest the window gets.
    dlg.resize(LiteDlg::kMinWidth, dlg.height());
    LiteTabControl& tabs = *dlg.GetTabControl();
    for (const QString& visitors :
         {QStringLiteral("Online Visitors"), QStringLiteral("Online Visitors (128)")}) {
        SCOPED_TRACE(visitors.toStdString());
        ASSERT_TRUE(dlg.SetTabCaption(kLiteTabVisitors, visitors));
        // The tab row is laid out again when its pending events run; the widths read before that
        // would belong to the previous caption.
        QApplication::processEvents();
        // A window that had grown to make room would pass the width checks without showing that a
        // narrow one copes.
        ASSERT_EQ(dlg.width(), LiteDlg::kMinWidth);
        QTabBar* bar = tabs.tabBar();
        // The space is the padding the style puts around a tab's text. A caption 60 pixels wide
        // with a padding of 24, for instance, needs a tab of at least 84.
        const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        const QFontMetrics metrics(bar->font());
        for (int i = 0; i < tabs.count(); ++i) {
            EXPECT_GE(bar->tabRect(i).width(), metrics.horizontalAdvance(tabs.tabText(i)) + space)
                << tabs.tabText(i).toStdString();
        }
    }
}

TEST_F(LiteDlgTest, TheStatusBarShowsTheConnectionAndTheStatus)
{
    LiteDlg dlg(nullptr);
    const auto pane = [&dlg] { return dlg.GetStatusBar()->GetPaneText(LiteDlg::kStatusPaneId); };
    struct Case
    {
        int code;
        const char* text;
    };
    // The codes are not in numerical order, so a text cannot come from counting up. Code 5 stands
    // last because its "Logging in..." is the text the next check expects to find unchanged.
    for (const Case c :
         {Case{1, "Connecting..."}, Case{2, "Logging in..."}, Case{7, "Logging in..."},
          Case{4, "Disconnected"}, Case{3, "Connecting..."}, Case{5, "Logging in..."}}) {
        dlg.SetConnectionStateText(c.code);
        EXPECT_EQ(pane(), QString::fromLatin1(c.text)) << c.code;
    }
    dlg.ShowStatus(7); // not ready yet: unchanged
    EXPECT_EQ(pane(), QStringLiteral("Logging in..."));
    // Once the session is ready the same status 7 that was ignored above changes the pane. In the
    // table, 0 and 6 share the text "Offline".
    GetSessionContext().sessionReady = true;
    for (const auto& [status, text] : std::map<int, const char*>{{0, "Offline"},
                                                                 {6, "Offline"},
                                                                 {7, "Away"},
                                                                 {10, "Free for chat"},
                                                                 {11, "Free for call"},
                                                                 {12, "Invisible"},
                                                                 {5, "Online"}}) {
        dlg.ShowStatus(status);
        EXPECT_EQ(pane(), QString::fromLatin1(text)) << status;
    }
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// "Broadcast" of the compact window's ribbon and of the main window's, and the frame's
// "Broadcast Message...": the broadcast window over the window, nobody chosen yet.
TEST_F(LiteDlgTest, BroadcastOfBothWindowsOpensTheWindowWithNobodyChosen)
{
    LiteDlg& dlg = MakeFrameWithLite();
    std::vector<void*> parents;
    // Takes the place of the real broadcast window, notes which window it was to open over and
    // returns false, so no dialog has to be closed by the test.
    SetBroadcastWindow([&parents](void* parent, BroadcastChoice& choice) {
        EXPECT_TRUE(choice.recipients.empty());
        parents.push_back(parent);
        return false;
    });
    // The right is missing at first, so both windows must refuse the command; granting it has to
    // enable the command without rebuilding either window.
    GetRightsManager().ClearRights();
    EXPECT_FALSE(dlg.GetRouter().QueryState(34955).enabled);
    EXPECT_FALSE(m_frame->GetRouter().QueryState(34955).enabled);
    GetRightsManager().SetRight("APPLICATION_OBJ_BROADCAST_MESSAGE", "1");
    EXPECT_TRUE(dlg.GetRouter().QueryState(34955).enabled);
    EXPECT_TRUE(dlg.GetRouter().Invoke(34955));
    EXPECT_TRUE(m_frame->GetRouter().Invoke(34955));
    EXPECT_TRUE(m_frame->GetRouter().Invoke(34610));
    // The compact window passes itself as the parent, while both commands of the frame pass the
    // frame. The order of the list follows the three calls above.
    EXPECT_EQ(parents,
              (std::vector<void*>{static_cast<void*>(&dlg), static_cast<void*>(m_frame.get()),
                                  static_cast<void*>(m_frame.get())}));
    GetRightsManager().ClearRights();
    // Puts the real window back. The recording hook refers to a local list that ends with this
    // test.
    InstallBroadcastWindow();
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

constexpr int kConferenceButton = 32872;
constexpr int kHistoryButton = 32827;

// Stands in for the dialogs that ask for conference members. It notes the parent and copies the
// members, since the choice belongs to the caller, and returns false without opening a window.
class RecordingMembersChoice final : public ConferenceDialogs
{
public:
    bool ChooseMembers(MembersChoice& choice, QWidget* parent) override
    {
        parents.push_back(parent);
        members.push_back(choice.members);
        return false;
    }
    bool AskName(const std::string&, std::string&, QWidget*) override { return false; }

    std::vector<QWidget*> parents;
    std::vector<std::vector<std::string>> members;
};

// The compact window's Conference, History and Groups act from the compact window, over it,
// and are enabled exactly while they can: Conference with its right (the members window with
// nobody chosen), History once signed in with the own contact loaded (the operator's own
// chat history, on that page of the own contact's window), Groups while the session is ready
// with a contacts right.
TEST_F(LiteDlgTest, ConferenceHistoryAndGroupsActOverTheCompactWindow)
{
    LiteDlg& dlg = MakeFrameWithLite();
    CommandRouter& router = dlg.GetRouter();
    SessionContext& session = GetSessionContext();
    RizerodStore& store = GetRizerodStore();
    GetRightsManager().ClearRights();

    // Conference.
    RecordingMembersChoice choices;
    // The installed dialogs are kept and put back right after the one command that needs the
    // recorder, before the recorder goes out of scope and before later steps can reach it.
    ConferenceDialogs* const installed = GetConferenceDialogs();
    SetConferenceDialogs(&choices);
    EXPECT_FALSE(router.QueryState(kConferenceButton).enabled) << "without its right";
    GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", "1");
    ASSERT_TRUE(router.QueryState(kConferenceButton).enabled);
    EXPECT_TRUE(router.Invoke(kConferenceButton));
    SetConferenceDialogs(installed);
    // This is an assertion and not an expectation, because front() on the next line needs at least
    // one entry.
    ASSERT_EQ(choices.parents, std::vector<QWidget*>{&dlg});
    EXPECT_TRUE(choices.members.front().empty()) << "nobody chosen yet";

    // History, in the contact window and on the history page the frame installs.
    store.SetMyId("me");
    session.signedIn = true;
    session.signedOut = false;
    // Being signed in is not enough: the own id is known, but no contact with that id is in the
    // store yet.
    EXPECT_FALSE(router.QueryState(kHistoryButton).enabled) << "the own contact is not loaded";
    store.StoreNewRizerod("me", {}, true);
    // The second contact is there to be left alone; the check further down makes sure that no
    // window was opened for it.
    store.StoreNewRizerod("c1", {}, true);
    ASSERT_TRUE(router.QueryState(kHistoryButton).enabled);
    EXPECT_TRUE(router.Invoke(kHistoryButton));
    auto* window = dynamic_cast<RizerodDlg*>(store.FindRizerodDlg("me"));
    ASSERT_NE(window, nullptr) << "the own contact's window";
    EXPECT_EQ(window->GetCurrentPage(), kRizerodHistoryPage);
    EXPECT_EQ(window->parentWidget(), &dlg);
    EXPECT_EQ(store.FindRizerodDlg("c1"), nullptr);
    window->close();
    // An empty factory takes the history page away, and the command must go with it. The page is
    // installed again before signing out, so the last refusal can be put down to the sign-out
    // alone.
    SetRizerodPageFactory(kRizerodHistoryPage, {});
    EXPECT_FALSE(router.QueryState(kHistoryButton).enabled) << "no history page to show";
    InstallRizerodHistoryTab();
    session.signedIn = false;
    session.signedOut = true;
    EXPECT_FALSE(router.QueryState(kHistoryButton).enabled) << "signed out";

    // Groups.
    session.signedIn = true;
    session.signedOut = false;
    session.sessionReady = true;
    EXPECT_FALSE(router.QueryState(kCmdRizerodGroups).enabled) << "without a contacts right";
    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", "1");
    ASSERT_TRUE(router.QueryState(kCmdRizerodGroups).enabled);
    QWidget* groupsParent = nullptr;
    // The groups window is modal, so the timer has to be queued before the command. The parent is
    // read before reject() closes the window.
    QTimer::singleShot(0, [&groupsParent] {
        if (auto* groups = qobject_cast<GroupsDlg*>(QApplication::activeModalWidget())) {
            groupsParent = groups->parentWidget();
            groups->reject();
        }
    });
    EXPECT_TRUE(router.Invoke(kCmdRizerodGroups));
    EXPECT_EQ(groupsParent, &dlg);
    // The right is still granted here, so the refusal comes from the session alone.
    session.sessionReady = false;
    EXPECT_FALSE(router.QueryState(kCmdRizerodGroups).enabled) << "before the session is ready";

    GetRightsManager().ClearRights();
    store.Clear();
    store.SetMyId("");
}

// Away in the compact window (its File menu and the identity card's menus) is offered as in
// the main window: not while it is the operator's status.
TEST_F(LiteDlgTest, AwayIsGreyedWhileTheOperatorIsAway)
{
    LiteDlg& dlg = MakeFrameWithLite();
    CommandRouter& router = dlg.GetRouter();
    SessionContext& session = GetSessionContext();
    session.signedIn = true;
    session.signedOut = false;
    // An item that is missing from the menu counts as not offered, so it is ruled out before the
    // grey bit is looked at.
    const auto cardOffers = [](const platform::Menu& menu, int id) {
        const platform::UINT state =
            menu.GetMenuState(static_cast<platform::UINT>(id), platform::MF_BYCOMMAND);
        return state != platform::MENU_ITEM_NONE && (state & platform::MF_GRAYED) == 0;
    };
    // Online and free for chat offer Away, away does not. The same answer is asked of four places:
    // both routers and both menus of the identity card.
    for (const int status : {kStatusOnline, kStatusAway, kStatusFreeForChat}) {
        SCOPED_TRACE(status);
        session.status = status;
        const bool offered = status != kStatusAway;
        EXPECT_EQ(router.QueryState(kCmdAway).enabled, offered);
        EXPECT_EQ(m_frame->GetRouter().QueryState(kCmdAway).enabled, offered);
        EXPECT_EQ(cardOffers(dlg.BuildStatusMenu(), kCmdAway), offered);
        EXPECT_EQ(cardOffers(dlg.BuildPersonalizeMenu(), kCmdAway), offered);
        // Available follows the same rule for its own status: it is greyed while the operator is
        // online and offered in the other two cases.
        EXPECT_EQ(cardOffers(dlg.BuildStatusMenu(), kCmdAvailable), status != kStatusOnline);
    }
}

// A picture chosen in a contact window goes into the cache through the compact window's
// uploader. In a process of its own, whose hooks no other test shares: 0 when a disk that
// fills up during the copy leaves the cached picture as it was and the save is told.
VEXLO_CHILD_ROLE(CachePictureOnAFullDisk)
{
    // Comes first, because it installs the uploader that GetAvatarUploader hands out below.
    RegisterLiteDlg();
    const std::string cached = GetAvatarCachePath("c9");
    const std::filesystem::path folder = std::filesystem::path(cached).parent_path();
    std::filesystem::create_directories(folder);
    // Both files are complete on disk before writes begin to fail, so what is tested is the copy
    // and not the preparation.
    std::ofstream(cached, std::ios::binary) << "server picture";
    const std::string chosen = (folder / "chosen.jpg").string();
    std::ofstream(chosen, std::ios::binary) << std::string(3000, 'p');
    bool uploaded = true;
    {
        // The chosen picture has 3000 bytes against the 1000 given here, so the disk fills up in
        // the middle of the copy. The block ends the failure before the result is read back.
        test::FailingWrites failing(test::WriteFailure::FullDisk, folder.string(), 1000);
        // Where such failures cannot be brought about, the child ends with 3 so that the run does
        // not pass for a success.
        if (!failing.Applies())
            return 3;
        uploaded = GetAvatarUploader()("c9", chosen);
    }
    std::ifstream in(cached, std::ios::binary);
    const std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A wrong report comes first, with code 1. After that the content decides: anything but the
    // old text, even a shortened one, gives 2.
    if (uploaded)
        return 1;
    return kept == "server picture" ? 0 : 2;
}

TEST(LiteDlgPictureCacheTest, AFullDiskLeavesTheCachedPictureWholeAndTheSaveIsTold)
{
    // The child's exit code is the whole result. It may take up to 60 seconds, and the message
    // explains the two codes that concern the copy.
    test::ChildProcess child("CachePictureOnAFullDisk");
    EXPECT_EQ(child.Wait(60000), 0) << "1: told as stored; 2: the cached picture was cut";
}

} // namespace
} // namespace vexlo
