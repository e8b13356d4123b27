// The frame's enabling rules, the calendar and visitor toggles, the appearance commands and
// Default Settings.

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/rizerod_list_view.h"
#include "controls/abstract_list.h"
#include "controls/report_control.h"
#include "controls/report_paint_manager.h"
#include "core/message_box.h"
#include "conversations/ui/history_dlg.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/status_bar.h"
#include "shell/ui/customize_dlg.h"
#include "shell/news.h"
#include "shell/ui/main_frame.h"
#include "shell/ui/ribbon_layout.h"
#include "shell/ui/theme_palettes.h"
#include "tests/shell/ui/main_frame_fixture.h"
#include "tests/support/recorded_boxes.h"
#include "visitors/ui/info_dlg.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QListWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <memory>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

// --- the enabling rules ------------------------------------------------------------------

struct RuleCase
{
    // Used both as the printed value and as the test's name suffix, so it must be unique in the
    // table and hold only letters, digits and underscores.
    const char* name;
    // The four flags after the rule are handed unchanged to CommandConditions, and `enabled` is
    // the answer expected for that mix. The rows are positional, so a new field in the middle
    // would shift the meaning of every row that follows the order.
    CommandRule rule;
    bool signedIn;
    bool ready;
    bool editRizerods;
    bool manageOperators;
    bool enabled;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RuleCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class RuleTest : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(RuleTest, EnablesByTheSessionFlagsAndRights)
{
    // No frame is made: IsEnabledByRule is called with just the conditions set here. A condition
    // that is not set keeps the default of CommandConditions, so a rule that starts to read a new
    // one needs a new column in the table.
    const RuleCase& c = GetParam();
    CommandConditions conditions;
    conditions.signedIn = c.signedIn;
    conditions.sessionReady = c.ready;
    conditions.editRizerods = c.editRizerods;
    conditions.manageOperators = c.manageOperators;
    EXPECT_EQ(IsEnabledByRule(c.rule, conditions), c.enabled);
}

// Rows that expect a command to be off often set the flags the rule should ignore. S_SignedOut has
// both rights and still expects false, and C_ReadyWithoutRight and O_ReadyWithoutRight each hold
// the other rule's right, so two rights mixed up would fail. R_BetweenSignInAndReady is the one R
// row that expects false: the command is on before the sign-in and again once the session is
// ready.
INSTANTIATE_TEST_SUITE_P(
    Rules, RuleTest,
    ::testing::Values(
        RuleCase{"S_SignedOut", CommandRule::S, false, false, true, true, false},
        RuleCase{"S_SignedIn", CommandRule::S, true, false, false, false, true},
        RuleCase{"R_NotSignedIn", CommandRule::R, false, false, false, false, true},
        RuleCase{"R_BetweenSignInAndReady", CommandRule::R, true, false, false, false, false},
        RuleCase{"R_Ready", CommandRule::R, true, true, false, false, true},
        RuleCase{"C_ReadyWithRight", CommandRule::C, true, true, true, false, true},
        RuleCase{"C_ReadyWithoutRight", CommandRule::C, true, true, false, true, false},
        RuleCase{"C_RightNotReady", CommandRule::C, true, false, true, false, false},
        RuleCase{"O_ReadyWithRight", CommandRule::O, true, true, false, true, true},
        RuleCase{"O_ReadyWithoutRight", CommandRule::O, true, true, true, false, false},
        RuleCase{"O_RightNotReady", CommandRule::O, false, false, false, true, false},
        RuleCase{"A_Anything", CommandRule::A, false, false, false, false, true}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// --- "Shared calendar" -------------------------------------------------------------------

struct SharedCase
{
    const char* name;
    std::array<bool, 5> flags; // group, department, company, public, other
    // The value, 0 or 1, that the command writes to all five settings, whatever each of them held
    // before.
    int newValue;
    // The tick shown before the command runs: 0 when no flag is set, 1 when all are, 2 when they
    // are mixed.
    int check;
};

void PrintTo(const SharedCase& c, std::ostream* os)
{
    *os << c.name;
}

class SharedCalendarTest : public MainFrameTest, public ::testing::WithParamInterface<SharedCase>
{
};

// The order must match SharedCase::flags, because the test writes flag i to key i.
constexpr const char* kCalendarKeys[] = {
    "CalendarShowGroupEvents",  "CalendarShowDepartmentEvents", "CalendarShowCompanyEvents",
    "CalendarShowPublicEvents", "CalendarShowOtherEvents",
};

TEST_P(SharedCalendarTest, WritesTheFormulasValueToAllFiveFlags)
{
    const SharedCase& c = GetParam();
    const auto& f = c.flags;
    // The formula is checked by itself first, then through the command below, so a failure tells
    // whether the calculation or the command's use of it changed.
    EXPECT_EQ(SharedCalendarNewValue(f[0], f[1], f[2], f[3], f[4]), c.newValue);

    CMainFrame& frame = MakeFrame();
    Preferences& settings = GetSessionContext().settings;
    for (std::size_t i = 0; i < 5; ++i)
        settings.SetIntSetting(kCalendarKeys[i], f[i] ? 1 : 0, false);
    EXPECT_EQ(frame.GetRouter().QueryState(kCmdSharedCalendar).check, c.check);
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdSharedCalendar));
    for (const char* key : kCalendarKeys)
        EXPECT_EQ(settings.GetIntSetting(key), c.newValue) << key;
    // After the command the five flags agree, so the tick can be compared with the written value
    // and the mixed state 2 must be gone. OnlyGroupTurnsAllOn goes from 2 to 1,
    // AllButPublicTurnsAllOff from 2 to 0.
    EXPECT_EQ(frame.GetRouter().QueryState(kCmdSharedCalendar).check, c.newValue);
}

// The sums in the rows count the first three flags and take off one for each of the last two that
// is not set; a sum above zero turns all off. By the same count, no flag set gives 0 - 1 - 1 = -2
// (on) and all set gives 3 - 0 - 0 = 3 (off).
INSTANTIATE_TEST_SUITE_P(
    Cases, SharedCalendarTest,
    ::testing::Values(SharedCase{"NoneSetTurnsAllOn", {false, false, false, false, false}, 1, 0},
                      SharedCase{"AllSetTurnsAllOff", {true, true, true, true, true}, 0, 1},
                      // 1 - 1 - 1 = -1: on.
                      SharedCase{"OnlyGroupTurnsAllOn", {true, false, false, false, false}, 1, 2},
                      // 3 - 0 - 1 = 2: off.
                      SharedCase{"AllButPublicTurnsAllOff", {true, true, true, false, true}, 0, 2},
                      // 1 - 0 - 0 = 1: off.
                      SharedCase{
                          "GroupPublicOtherTurnsAllOff", {true, false, false, true, true}, 0, 2}),
    [](const ::testing::TestParamInfo<SharedCase>& info) { return std::string(info.param.name); });

// --- toggles -----------------------------------------------------------------------------

TEST_F(MainFrameTest, VisitorTogglesWriteTheirSettingAndTellTheStore)
{
    CMainFrame& frame = MakeFrame();
    Preferences& settings = GetSessionContext().settings;
    // A process-wide object, so what a toggle tells it outlasts the frame of this test.
    VisitorsManager& visitors = VisitorsManager::Instance();

    // A toggle has two effects that must agree: the stored setting, which the tick follows, and
    // the store's own flag, which decides what the lists show. Both are read after each command.
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdShowVisitorGroups));
    EXPECT_TRUE(settings.GetBoolSetting("FilterVisitorGroups"));
    EXPECT_TRUE(visitors.IsShowingGroups());
    EXPECT_EQ(frame.GetRouter().QueryState(kCmdShowVisitorGroups).check, 1);

    // The stored flag shows offline visitors: the store is told its negation as its hide
    // flag.
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdShowOfflineVisitors));
    EXPECT_TRUE(settings.GetBoolSetting("FilterVisitorStatus"));
    EXPECT_TRUE(visitors.IsShowingOfflineVisitors());
    // The second run must undo the first. The first one expects true, so the test relies on the
    // setting being off when it starts.
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdShowOfflineVisitors));
    EXPECT_FALSE(settings.GetBoolSetting("FilterVisitorStatus"));
    EXPECT_FALSE(visitors.IsShowingOfflineVisitors());

    // Both auto-invite commands flip the one setting.
    const bool autoInvite = settings.GetBoolSetting("AutoInvite");
    // The starting value is read, not assumed, so the checks are relative to it: when it was false
    // the tick must now be 1, when it was true 0. The tick is read from the ribbon's command
    // although the other one was run, since both show the same setting. Running the second one
    // brings the first value back.
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdAutoInvite));
    EXPECT_NE(settings.GetBoolSetting("AutoInvite"), autoInvite);
    EXPECT_EQ(frame.GetRouter().QueryState(kCmdAutoInviteRibbon).check, autoInvite ? 0 : 1);
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdAutoInviteRibbon));
    EXPECT_EQ(settings.GetBoolSetting("AutoInvite"), autoInvite);
}

// --- the list pages' commands --------------------------------------------------------------

class PageList final : public AbstractList
{
public:
    // Each list gets a layout name of its own, so that two lists living in one test do not share a
    // name under which a layout is kept.
    PageList(QWidget* parent, std::string layout)
        : AbstractList(parent), m_layout(std::move(layout))
    {
        // As the visitor and contact pages of the view: their filter bar can be shown.
        m_filteringAllowed = true;
    }
    // The report starts without columns; a test that needs rows adds its own column and records.
    void CreateReport() override {}
    std::string GetLayoutName() const override { return m_layout; }

private:
    std::string m_layout;
};

// Counts the refills the contact store asks of its lists.
class CountingRizerodList final : public RizerodList
{
public:
    // The other callbacks do nothing, so the counter moves for a refill alone and not for a
    // changed row or a rebuilt set of columns.
    void FillList() override { ++fills; }
    void UpdateRizerodRow(const std::string&) override {}
    void Repopulate() override {}
    void SaveSelection() override {}
    void RebuildColumns() override {}
    int fills = 0;
};

struct ListCommandCase
{
    const char* name;
    int command;
    // What the command changed, read after it ran; the tick the command shows then.
    std::function<bool(AbstractList& visitors, AbstractList& contacts)> changed;
    // A function, not a number, because the rows are built before any test runs while the tick is
    // compared after the command has run.
    std::function<int()> tick;
    // True for the commands that change how contacts are shown: the store must then refill its
    // lists exactly once. The filter bar and the field chooser must cause no refill.
    bool refills;
};

void PrintTo(const ListCommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListCommandTest : public MainFrameTest, public ::testing::WithParamInterface<ListCommandCase>
{
};

// The pointer is tested first, so a list that has no chooser yet counts as not showing one. Qt
// calls a child widget visible only when its ancestors are shown too, so the tests that use this
// show the frame first.
bool ChooserShown(const AbstractList& list)
{
    return list.GetFieldChooser() && list.GetFieldChooser()->isVisible();
}

// Reads the session's settings at the moment of the call, which lets the lambdas of the table
// below look at the state after the command.
int Setting(const char* key)
{
    return GetSessionContext().settings.GetIntSetting(key);
}

TEST_P(ListCommandTest, ActsOnItsPageOrSettingAndTicksFromIt)
{
    const ListCommandCase& c = GetParam();
    CMainFrame& frame = MakeFrame();
    // Both pages exist for every row, so that a command acting on the wrong one is noticed: the
    // rows check the sibling list as well.
    PageList visitors(m_view->GetWidget(), "VisitorsTestLayout");
    PageList contacts(m_view->GetWidget(), "RizerodsTestLayout");
    visitors.OnInitDialog();
    contacts.OnInitDialog();
    m_view->pages = {{kViewTabVisitors, &visitors}, {kViewTabRizerods, &contacts}};
    frame.show();
    Preferences& settings = GetSessionContext().settings;
    // All three start at 0, so that every row begins unticked and unchanged and the checks before
    // the command hold. The grouping commands are expected to change two of them.
    settings.SetIntSetting("RizerodsShowGroups", 0, false);
    settings.SetIntSetting("RizerodsShowOffline", 0, false);
    settings.SetIntSetting("RizerodsGroupBy", 0, false);
    CountingRizerodList rizerodList;
    // The store keeps a pointer to an object on this stack, so it must be removed again before the
    // test returns.
    GetRizerodStore().AddList(&rizerodList);

    frame.GetRouter().UpdateCommandUI();
    EXPECT_TRUE(frame.GetRouter().QueryState(c.command).enabled);
    EXPECT_EQ(frame.GetRouter().QueryState(c.command).check, 0);
    // Checked before the command too; otherwise a row whose state was already set would pass
    // without the command doing anything.
    EXPECT_FALSE(c.changed(visitors, contacts));
    ASSERT_TRUE(frame.GetRouter().Invoke(c.command));
    EXPECT_TRUE(c.changed(visitors, contacts));
    frame.GetRouter().UpdateCommandUI();
    EXPECT_EQ(frame.GetRouter().QueryState(c.command).check, c.tick());
    // Exactly one refill, not one per setting: GroupByGroups changes both RizerodsShowGroups and
    // RizerodsGroupBy from 0 to 1, and the list must still be filled just once.
    EXPECT_EQ(rizerodList.fills, c.refills ? 1 : 0);
    GetRizerodStore().RemoveList(&rizerodList);
    // The view outlives the two local lists, so it has to forget them before they are destroyed.
    m_view->pages.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ListCommandTest,
    ::testing::Values(ListCommandCase{"VisitorsFilter", kCmdVisitorsFilter,
                                      [](AbstractList& v, AbstractList& r) {
                                          // The visitor command must leave the contact list's bar
                                          // closed; the contact rows below check the opposite way
                                          // round.
                                          return v.IsFilterBarVisible() && !r.IsFilterBarVisible();
                                      },
                                      [] { return 1; }, false},
                      ListCommandCase{"VisitorsFields", kCmdVisitorsFields,
                                      [](AbstractList& v, AbstractList& r) {
                                          return ChooserShown(v) && !ChooserShown(r);
                                      },
                                      [] { return 1; }, false},
                      ListCommandCase{"RizerodsFilter", kCmdRizerodsFilter,
                                      [](AbstractList& v, AbstractList& r) {
                                          return r.IsFilterBarVisible() && !v.IsFilterBarVisible();
                                      },
                                      [] { return 1; }, false},
                      ListCommandCase{"RizerodsFields", kCmdRizerodsFields,
                                      [](AbstractList& v, AbstractList& r) {
                                          return ChooserShown(r) && !ChooserShown(v);
                                      },
                                      [] { return 1; }, false},
                      ListCommandCase{"RizerodsShowGroups", kCmdRizerodsShowGroups,
                                      [](AbstractList&, AbstractList&) {
                                          return Setting("RizerodsShowGroups") == 1;
                                      },
                                      [] { return 1; }, true},
                      ListCommandCase{"RizerodsShowOffline", kCmdRizerodsShowOffline,
                                      [](AbstractList&, AbstractList&) {
                                          return Setting("RizerodsShowOffline") == 1;
                                      },
                                      [] { return 1; }, true},
                      ListCommandCase{"GroupByGroups", kCmdGroupByGroups,
                                      [](AbstractList&, AbstractList&) {
                                          // Choosing what to group by also turns the grouping on,
                                          // since the test starts with RizerodsShowGroups at 0.
                                          // The value of RizerodsGroupBy is 1 here, 2 for
                                          // departments and 3 for the company.
                                          return Setting("RizerodsShowGroups") == 1 &&
                                                 Setting("RizerodsGroupBy") == 1;
                                      },
                                      [] { return 1; }, true},
                      ListCommandCase{"GroupByDepartments", kCmdGroupByDepartments,
                                      [](AbstractList&, AbstractList&) {
                                          return Setting("RizerodsShowGroups") == 1 &&
                                                 Setting("RizerodsGroupBy") == 2;
                                      },
                                      [] { return 1; }, true},
                      ListCommandCase{"GroupByCompany", kCmdGroupByCompany,
                                      [](AbstractList&, AbstractList&) {
                                          return Setting("RizerodsShowGroups") == 1 &&
                                                 Setting("RizerodsGroupBy") == 3;
                                      },
                                      [] { return 1; }, true}),
    [](const ::testing::TestParamInfo<ListCommandCase>& info) { return info.param.name; });

// Without the page a list command would do nothing: it is disabled.
TEST_F(MainFrameTest, PageListCommandsAreDisabledWithoutTheirPage)
{
    // The fixture's view is given no pages here, so each command looks for its page and finds
    // none.
    CMainFrame& frame = MakeFrame();
    frame.GetRouter().UpdateCommandUI();
    for (int id : {kCmdVisitorsFilter, kCmdVisitorsFields, kCmdVisitorsPrint, kCmdRizerodsFilter,
                   kCmdRizerodsFields})
        EXPECT_FALSE(frame.GetRouter().QueryState(id).enabled) << id;
    // The same rule for the commands used by number in the next two tests: the visitor list's
    // advanced view and details, then the filter bar and field chooser of the callback list and of
    // the Support Ruzaru list.
    for (int id : {34138, 35376, 34936, 34937, 34607, 34608})
        EXPECT_FALSE(frame.GetRouter().QueryState(id).enabled) << id;
}

// The callback and Support Ruzaru lists' filter bar and field chooser, once their pages are
// lists.
TEST_F(MainFrameTest, CallbackAndSupportListCommandsActOnTheirPage)
{
    CMainFrame& frame = MakeFrame();
    PageList callbacks(m_view->GetWidget(), "CallbacksTestLayout");
    PageList support(m_view->GetWidget(), "SupportTestLayout");
    callbacks.OnInitDialog();
    support.OnInitDialog();
    m_view->pages = {{kViewTabCallbacks, &callbacks}, {kViewTabSupportRuzaru, &support}};
    frame.show();
    const struct
    {
        // Command ids of the list's filter bar and of its field chooser, followed by the page both
        // must act on.
        int filter;
        int fields;
        AbstractList* list;
    } rows[] = {{34936, 34937, &callbacks}, {34607, 34608, &support}};
    platform::ui::CommandRouter& router = frame.GetRouter();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.filter);
        // Updated at the start of each round, so that the second list is judged after the commands
        // of the first have run.
        router.UpdateCommandUI();
        EXPECT_TRUE(router.QueryState(row.filter).enabled);
        EXPECT_EQ(router.QueryState(row.filter).check, 0);
        ASSERT_TRUE(router.Invoke(row.filter));
        EXPECT_TRUE(row.list->IsFilterBarVisible());
        // The tick has to be right straight after the command, with no further UpdateCommandUI by
        // the caller.
        EXPECT_EQ(router.QueryState(row.filter).check, 1);
        ASSERT_TRUE(router.Invoke(row.fields));
        EXPECT_TRUE(ChooserShown(*row.list));
        EXPECT_EQ(router.QueryState(row.fields).check, 1);
    }
    m_view->pages.clear();
}

// "Advanced view" and "Details" switch the full visitor list's preview lines and details
// area, write their settings through, and the settings bring both back when applied.
TEST_F(MainFrameTest, AdvancedViewAndDetailsSwitchTheVisitorListAndAreApplied)
{
    CMainFrame& frame = MakeFrame();
    Preferences& settings = GetSessionContext().settings;
    // Set before the page exists, so that the page's first state and both ticks come from the
    // settings and not from a command.
    settings.SetIntSetting("VisitorsPreview", 1, false);
    settings.SetIntSetting("VisitorsDetails", 1, false);
    // The page has a Qt parent and is also held by this pointer. It is destroyed here, before its
    // parent, and Qt then takes it off the parent's list of children, so it is deleted once.
    auto page = std::make_unique<FullVisitorsPage>(m_view->GetWidget());
    m_view->pages = {{kViewTabVisitors, page.get()}};
    platform::ui::CommandRouter& router = frame.GetRouter();
    router.UpdateCommandUI();
    for (int id : {34138, 35376}) {
        EXPECT_TRUE(router.QueryState(id).enabled) << id;
        EXPECT_EQ(router.QueryState(id).check, 1) << id;
    }
    ASSERT_TRUE(page->IsPreviewShown());
    // The two names are easily confused: IsPreviewShown is about the preview lines that 34138
    // switches, while GetPreview is the widget of the details area that 35376 switches. The frame
    // is never shown in this test, so isHidden is asked, which tells whether the widget itself was
    // hidden; isVisible would be false either way.
    ASSERT_FALSE(page->GetPreview()->isHidden());

    ASSERT_TRUE(router.Invoke(34138));
    EXPECT_FALSE(page->IsPreviewShown());
    // Read from the registry and not from the settings object, to prove that the command stored
    // its value and did not just change it in memory.
    EXPECT_EQ(settings.GetRegistry().GetString("Settings", "VisitorsPreview"), "0");
    EXPECT_EQ(router.QueryState(34138).check, 0);
    EXPECT_TRUE(page->IsDetailsShown()) << "the details area is a setting of its own";

    ASSERT_TRUE(router.Invoke(35376));
    EXPECT_FALSE(page->IsDetailsShown());
    EXPECT_TRUE(page->GetPreview()->isHidden());
    EXPECT_EQ(settings.GetRegistry().GetString("Settings", "VisitorsDetails"), "0");
    EXPECT_EQ(router.QueryState(35376).check, 0);

    // Settings changed elsewhere (the preferences window, Default Settings) are applied.
    settings.SetIntSetting("VisitorsPreview", 1, false);
    settings.SetIntSetting("VisitorsDetails", 1, false);
    // Changing a setting does not by itself reach the page in this test; ApplySettings carries
    // both values over to it.
    frame.ApplySettings();
    EXPECT_TRUE(page->IsPreviewShown());
    EXPECT_TRUE(page->IsDetailsShown());
    EXPECT_FALSE(page->GetPreview()->isHidden());
    // The view must drop its pointer before the page is destroyed at the end of the test.
    m_view->pages.clear();
}

// The command without a caption hides the window the operator works in.
TEST_F(MainFrameTest, HideCommandHidesTheCompactWindowInCompactModeElseTheFrame)
{
    CMainFrame& frame = MakeFrame();
    Preferences& settings = GetSessionContext().settings;
    for (const bool lite : {false, true}) {
        SCOPED_TRACE(lite);
        settings.SetIntSetting("LiteMode", lite ? 1 : 0, false);
        frame.show();
        m_compact->visible = true;
        // Read back rather than assumed, because the compact round compares with it: there the
        // command must leave the frame exactly as it was.
        const bool frameShown = frame.isVisible();
        ASSERT_TRUE(frame.GetRouter().Invoke(34218));
        // In full mode (lite false) the frame ends hidden and the compact window stays visible. In
        // compact mode the frame keeps its state and the compact window ends hidden.
        EXPECT_EQ(frame.isVisible(), lite && frameShown);
        EXPECT_EQ(m_compact->visible, !lite);
    }
    settings.SetIntSetting("LiteMode", 0, false);
}

// --- appearance ----------------------------------------------------------------------------

class PlainList final : public AbstractList
{
public:
    explicit PlainList(QWidget* parent) : AbstractList(parent) {}
    void CreateReport() override {}
    std::string GetLayoutName() const override { return "PlainListLayout"; }
};

// The header style each theme gives the lists of the view and of the compact window.
TEST_F(MainFrameTest, EachThemeGivesTheListsItsHeaderStyleAndIsStored)
{
    CMainFrame& frame = MakeFrame();
    // The lists are owned by their parent widgets. One sits in the view and one in the compact
    // window, since a theme has to reach the lists of both.
    auto* viewList = new PlainList(m_view->GetWidget());
    auto* compactList = new PlainList(m_compact->GetWidget());
    const struct
    {
        int command;
        int headerStyle;
        // The tab look the view is given: 0 for the first theme, 6 for the rest.
        int tabTheme;
    } rows[] = {
        {32979, 0, 0}, {32980, 1, 6}, {32981, 2, 6}, {32982, 3, 6},
        {32983, 4, 6}, {32984, 3, 6}, {32985, 4, 6},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.command);
        ASSERT_TRUE(frame.GetRouter().Invoke(row.command));
        // A theme's number is the distance of its command from the first theme command, so the
        // command ids must stay consecutive and in the order of the themes.
        const int theme = row.command - kFirstThemeCommandId;
        EXPECT_EQ(viewList->GetReport().GetPaintManager().columnStyle, row.headerStyle);
        EXPECT_EQ(compactList->GetReport().GetPaintManager().columnStyle, row.headerStyle);
        EXPECT_EQ(m_view->tabTheme, row.tabTheme);
        ASSERT_FALSE(m_compact->themes.empty());
        // The compact window double records each look it is given as a pair of theme and colour
        // scheme; the last entry is the one from this command.
        EXPECT_EQ(m_compact->themes.back().first, theme);
        EXPECT_EQ(GetSessionContext().settings.GetIntSetting("Theme"), theme);
        EXPECT_EQ(frame.GetRouter().QueryState(row.command).check, 1);
        // Any theme other than the one just chosen: 32980 when the row is 32979, else 32979. It
        // must lose its tick, as the themes exclude each other.
        const int other = row.command == 32979 ? 32980 : 32979;
        EXPECT_EQ(frame.GetRouter().QueryState(other).check, 0);
    }
}

TEST_F(MainFrameTest, AColourSchemeTintsTheRibbonAndTheCompactWindowAndIsStored)
{
    CMainFrame& frame = MakeFrame();
    ASSERT_TRUE(frame.GetRouter().Invoke(kSchemeBlue));
    // Read while blue is applied, so that the next check proves the scheme changed the ribbon and
    // not just that it has some colour.
    const QColor blue = frame.GetRibbon()->palette().color(QPalette::Window);
    ASSERT_TRUE(frame.GetRouter().Invoke(kSchemeBlack));
    EXPECT_NE(frame.GetRibbon()->palette().color(QPalette::Window), blue);
    // Compared with the palette of kThemeRibbon, so this holds while the frame uses its default
    // theme; a scheme is looked up together with a theme.
    EXPECT_EQ(frame.GetRibbon()->palette().color(QPalette::Window),
              GetThemePalette(kThemeRibbon, kSchemeBlack).barBackground);
    // A change of scheme passes the current theme along with it, so the compact window gets the
    // full pair and keeps its theme.
    EXPECT_EQ(m_compact->themes.back(), std::make_pair(frame.GetTheme(), kSchemeBlack));
    EXPECT_EQ(GetSessionContext().settings.GetIntSetting("RibbonStyle"), kSchemeBlack);
    EXPECT_EQ(frame.GetRouter().QueryState(kSchemeBlack).check, 1);
    EXPECT_EQ(frame.GetRouter().QueryState(kSchemeBlue).check, 0);
}

TEST_F(MainFrameTest, TheStoredThemeIsAppliedAtCreation)
{
    // Both values are written before the frame is made, as text, because they are read during its
    // creation. No command runs here: the scheme is stored as its command id, and 34636 comes back
    // as kSchemeAqua.
    GetSessionContext().settings.SetAt("Theme", "2");
    GetSessionContext().settings.SetAt("RibbonStyle", "34636");
    CMainFrame& frame = MakeFrame();
    EXPECT_EQ(frame.GetTheme(), 2);
    EXPECT_EQ(frame.GetColorScheme(), kSchemeAqua);
    EXPECT_EQ(m_view->tabTheme, 6);
}

// --- Default Settings ------------------------------------------------------------------------

class AnsweringBoxes final : public MessageBoxPresenter
{
public:
    explicit AnsweringBoxes(int answer) : m_answer(answer) {}
    int Show(const MessageBoxRequest& request) override
    {
        // Each question is kept, so the test can tell that exactly one was asked and with which
        // words.
        texts.push_back(request.text);
        return m_answer;
    }
    std::vector<std::string> texts;

private:
    int m_answer;
};

struct DefaultsCase
{
    const char* name;
    // What the message box returns. 0 is a box closed without a choice and must count as a
    // refusal, just like IDNO.
    int answer;
    bool reset;
};

void PrintTo(const DefaultsCase& c, std::ostream* os)
{
    *os << c.name;
}

class DefaultSettingsTest : public MainFrameTest, public ::testing::WithParamInterface<DefaultsCase>
{
};

TEST_P(DefaultSettingsTest, ResetsOnlyOnYes)
{
    const DefaultsCase& c = GetParam();
    CMainFrame& frame = MakeFrame();
    Preferences& settings = GetSessionContext().settings;
    // The three steps move the top-most flag, the theme and the invitation time away from their
    // defaults, so that a reset can be told from a command that did nothing.
    ASSERT_TRUE(frame.GetRouter().Invoke(kTopMostCommandId));
    ASSERT_TRUE(frame.GetRouter().Invoke(32979)); // "Office 2000"
    settings.SetIntSetting("AutoInviteTime", 5, true);

    AnsweringBoxes boxes(c.answer);
    SetMessageBoxPresenter(&boxes);
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdDefaultSettings));
    // Taken out before the first check, because `boxes` is a local and the presenter is shared by
    // the whole process.
    SetMessageBoxPresenter(nullptr);

    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], "Do you want to restore default settings?");
    if (c.reset) {
        // The setting and the window are checked separately: resetting the stored flag is not
        // enough, the open frame must also stop staying on top.
        EXPECT_FALSE(settings.GetBoolSetting("TopMost"));
        EXPECT_FALSE(frame.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(settings.GetIntSetting("Theme"), kThemeRibbon);
        EXPECT_EQ(frame.GetTheme(), kThemeRibbon) << "the default look is applied again";
        EXPECT_EQ(settings.GetIntSetting("AutoInviteTime"), 60);
        // The defaults were saved: they are what is read back.
        settings.LoadAll();
        EXPECT_EQ(settings.GetIntSetting("Theme"), kThemeRibbon);
    } else {
        // Without a yes nothing may change, neither the stored values nor the look of the frame.
        EXPECT_TRUE(settings.GetBoolSetting("TopMost"));
        EXPECT_EQ(settings.GetIntSetting("Theme"), kThemeOffice2000);
        EXPECT_EQ(frame.GetTheme(), kThemeOffice2000);
        EXPECT_EQ(settings.GetIntSetting("AutoInviteTime"), 5);
    }
    // The rows that refuse leave the frame on top and another theme stored; both are put back for
    // the tests that follow.
    frame.SetTopMost(false);
    settings.SetIntSetting("TopMost", 0, true);
    settings.SetIntSetting("Theme", kThemeRibbon, true);
}

INSTANTIATE_TEST_SUITE_P(Answers, DefaultSettingsTest,
                         ::testing::Values(DefaultsCase{"No", IDNO, false},
                                           DefaultsCase{"Closed", 0, false},
                                           DefaultsCase{"Yes", IDYES, true}),
                         [](const ::testing::TestParamInfo<DefaultsCase>& info) {
                             return std::string(info.param.name);
                         });

// History acts on the focused contact of the contact list; Conference follows its right.
TEST_F(MainFrameTest, HistoryOpensTheFocusedContactsHistoryWindow)
{
    CMainFrame& frame = MakeFrame();
    PageList contacts(m_view->GetWidget(), "RizerodsTestLayout");
    contacts.OnInitDialog();
    m_view->pages = {{kViewTabRizerods, &contacts}};
    GetRizerodStore().StoreNewRizerod("c7", {}, true);
    GetSessionContext().sessionReady = true;
    platform::ui::CommandRouter& router = frame.GetRouter();
    // Counts the history windows the operator can see. A window that is closed but not yet deleted
    // is still listed by Qt, and the visibility check leaves it out.
    const auto historyWindows = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<CHistoryDlg*>(widget) && widget->isVisible() ? 1 : 0;
        return count;
    };

    router.UpdateCommandUI();
    EXPECT_FALSE(router.QueryState(32827).enabled) << "nobody focused";
    ReportControl& report = contacts.GetReport();
    report.AddColumn(new ReportColumn(0, QStringLiteral("Name"), 120));
    // The record "gone" has no counterpart in the store, while "c7" was stored above. Populate
    // turns the records into rows, so it comes before GetRow; row 0 is then "gone" and row 1 "c7".
    report.AddRecord(new RizerodRecord("gone"));
    report.AddRecord(new RizerodRecord("c7"));
    report.Populate();
    report.SetFocusedRow(report.GetRow(0));
    router.UpdateCommandUI();
    EXPECT_FALSE(router.QueryState(32827).enabled) << "a contact the store does not hold";
    report.SetFocusedRow(report.GetRow(1));
    router.UpdateCommandUI();
    ASSERT_TRUE(router.QueryState(32827).enabled);
    ASSERT_TRUE(router.Invoke(32827));
    EXPECT_EQ(historyWindows(), 1);
    ASSERT_TRUE(router.Invoke(32827));
    EXPECT_EQ(historyWindows(), 1) << "one window per contact, raised again";
    // The focus stays on "c7", so the session flag is the one thing that changed and must by
    // itself disable the command.
    GetSessionContext().sessionReady = false;
    router.UpdateCommandUI();
    EXPECT_FALSE(router.QueryState(32827).enabled) << "only while the session is ready";

    // The session is no longer ready at this point and stays so, which shows that the conference
    // command follows its right alone.
    for (const bool right : {false, true}) {
        GetRightsManager().SetRight("APPLICATION_OBJ_CREATE_CONFERENCE", right ? "1" : "0");
        router.UpdateCommandUI();
        EXPECT_EQ(router.QueryState(32872).enabled, right);
    }
    GetRightsManager().ClearRights();
    // The history windows are top-level and would stay open after the frame; they are closed
    // before the store that holds their contact is emptied.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<CHistoryDlg*>(widget))
            widget->close();
    GetRizerodStore().Clear();
    m_view->pages.clear();
}

} // namespace
} // namespace vexlo::test

// --- the customise sheet's quick-access page -------------------------------------------------

namespace vexlo::test {
namespace {

// The command ids in the order they stand on the bar; the tests compare that order, not just the
// set.
std::vector<int> QuickAccessOf(const CMainFrame& frame)
{
    std::vector<int> ids;
    for (const auto& control : frame.GetRibbon()->GetQuickAccessControls())
        ids.push_back(control->GetId());
    return ids;
}

void SelectCommand(QListWidget& list, int id)
{
    for (int row = 0; row < list.count(); ++row) {
        // The id of a command is kept in the item's user data, so the search does not depend on
        // the caption or the language. When the id is not in the list the current row stays as it
        // was, and a following OnAdd would act on that row.
        if (list.item(row)->data(Qt::UserRole).toInt() == id)
            list.setCurrentRow(row);
    }
}

TEST(CustomizeDlgTest, AddsOnceRemovesAndResetsToTheDefaultSet)
{
    EnsureQApplication();
    // Four commands are offered. The bar starts with 32779, which is also the default set, so the
    // reset further down must bring back exactly that one.
    CustomizeDlg sheet({32783, 32817, 32779, 32788}, {32779}, {32779});
    EXPECT_EQ(sheet.GetCommandList()->count(), 4);
    SelectCommand(*sheet.GetCommandList(), 32817);
    sheet.OnAdd();
    sheet.OnAdd(); // once only
    SelectCommand(*sheet.GetCommandList(), 32788);
    sheet.OnAdd();
    // Added commands go to the end in the order they were added, not in the order of the offered
    // list: 32779 was there, then 32817 and 32788. The second OnAdd for 32817 left no duplicate.
    EXPECT_EQ(sheet.GetQuickAccess(), (std::vector<int>{32779, 32817, 32788}));
    sheet.GetQuickAccessList()->setCurrentRow(0);
    sheet.OnRemove();
    EXPECT_EQ(sheet.GetQuickAccess(), (std::vector<int>{32817, 32788}));
    sheet.OnReset();
    EXPECT_EQ(sheet.GetQuickAccess(), std::vector<int>{32779});
    sheet.GetQuickAccessList()->setCurrentRow(0);
    sheet.OnRemove();
    // The list is empty after the first removal, so this call must cope with having no row to
    // take.
    sheet.OnRemove(); // nothing left to remove
    EXPECT_TRUE(sheet.GetQuickAccess().empty());
}

// Runs `act` on the customise sheet once it is open, then ends it with `result`.
void WhenSheetOpens(std::function<void(CustomizeDlg&)> act, int result, bool* seen)
{
    *seen = false;
    // Call this before the command that opens the sheet: the command does not return until the
    // sheet is closed, so the timer has to reach it from inside the sheet's own event loop.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act, result, seen] {
        // The timer keeps firing until the active modal window is the sheet; before that the cast
        // gives null and nothing happens. If the sheet never opens, `seen` stays false, which is
        // what the callers check.
        if (auto* sheet = qobject_cast<CustomizeDlg*>(QApplication::activeModalWidget())) {
            *seen = true;
            act(*sheet);
            sheet->done(result);
            // The timer's own signal is being handled, so it is deleted later from the event loop
            // and not on the spot.
            timer->deleteLater();
        }
    });
    timer->start(5);
}

TEST_F(MainFrameTest, TheChosenQuickAccessBarIsShownKeptAndForgottenByDefaultSettings)
{
    // The default set is the compact mode command, which is left off the bar without this right.
    // Anything saved earlier is forgotten as well, so that the default is what the frame starts
    // with.
    Grant({"APPLICATION_OBJ_COMPACT_MODE"});
    ForgetQuickAccess();
    CMainFrame& frame = MakeFrame();
    frame.FillRibbon();
    ASSERT_EQ(QuickAccessOf(frame), std::vector<int>{kCompactModeCommandId}) << "the default set";

    // Cancel changes nothing.
    bool seen = false;
    WhenSheetOpens(
        [](CustomizeDlg& sheet) {
            SelectCommand(*sheet.GetCommandList(), kTopMostCommandId);
            sheet.OnAdd();
        },
        QDialog::Rejected, &seen);
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdCustomize));
    EXPECT_TRUE(seen);
    EXPECT_EQ(QuickAccessOf(frame), std::vector<int>{kCompactModeCommandId});
    // A false result means that nothing is saved, so the default set still applies. A cancelled
    // sheet must not store even an unchanged bar.
    EXPECT_FALSE(LoadQuickAccess());

    WhenSheetOpens(
        [](CustomizeDlg& sheet) {
            SelectCommand(*sheet.GetCommandList(), kTopMostCommandId);
            sheet.OnAdd();
        },
        QDialog::Accepted, &seen);
    // The other command for the same sheet, so both ways of opening it are covered, one cancelled
    // and one accepted.
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdCustomizeQuickAccess));
    EXPECT_TRUE(seen);
    const std::vector<int> chosen = {kCompactModeCommandId, kTopMostCommandId};
    EXPECT_EQ(QuickAccessOf(frame), chosen);
    EXPECT_EQ(LoadQuickAccess(), chosen);
    // A refill (a sign-in, a language) keeps it.
    frame.FillRibbon();
    EXPECT_EQ(QuickAccessOf(frame), chosen);

    // Both the saved bar and the one on screen must go back; the default then shows again without
    // another FillRibbon by the test.
    frame.ResetToolbars();
    EXPECT_FALSE(LoadQuickAccess());
    EXPECT_EQ(QuickAccessOf(frame), std::vector<int>{kCompactModeCommandId});
}

// A saved command hidden while its right is missing is not offered in the sheet; the
// operator's edit of the rest must not drop it, so it comes back with the right.
TEST_F(MainFrameTest, EditingTheQuickAccessBarKeepsCommandsHiddenForAMissingRight)
{
    // The hidden command stands last here, so each case also shows where it ends up among the ones
    // the operator edits.
    const std::vector<int> stored = {kTopMostCommandId, kCompactModeCommandId};
    // `other` is a second command the sheet offers, found when it opens.
    struct Case
    {
        const char* edit;
        std::function<void(CustomizeDlg&, int other)> act;
        // Takes `other` as an argument because its id is not known until the sheet has opened.
        std::function<std::vector<int>(int other)> saved;
    };
    const Case cases[] = {
        {"OK without a change", [](CustomizeDlg&, int) {},
         [](int) {
             return std::vector<int>{kTopMostCommandId, kCompactModeCommandId};
         }},
        {"one added",
         [](CustomizeDlg& sheet, int other) {
             SelectCommand(*sheet.GetCommandList(), other);
             sheet.OnAdd();
         },
         [](int other) {
             // The new command goes after the hidden one: the sheet shows top-most and `other`,
             // but the saved bar is top-most, compact mode, `other`.
             return std::vector<int>{kTopMostCommandId, kCompactModeCommandId, other};
         }},
        {"the one before it removed, another added",
         [](CustomizeDlg& sheet, int other) {
             // Row 0 is the top-most command, the single one the sheet lists, since the hidden one
             // is not offered. Its removal leaves the compact mode command first in the saved bar,
             // followed by the added one.
             sheet.GetQuickAccessList()->setCurrentRow(0);
             sheet.OnRemove();
             SelectCommand(*sheet.GetCommandList(), other);
             sheet.OnAdd();
         },
         [](int other) {
             return std::vector<int>{kCompactModeCommandId, other};
         }},
        {"reset to the default set", [](CustomizeDlg& sheet, int) { sheet.OnReset(); },
         [](int) { return std::vector<int>{kCompactModeCommandId}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        // Rights granted at the end of the previous round must go before the new frame fills its
        // bar, or the command would not be hidden.
        GetRightsManager().ClearRights(); // the compact mode's right is missing
        SaveQuickAccess(stored);
        CMainFrame& frame = MakeFrame();
        frame.FillRibbon();
        ASSERT_EQ(QuickAccessOf(frame), std::vector<int>{kTopMostCommandId});

        int other = 0;
        bool seen = false;
        WhenSheetOpens(
            [&c, &other](CustomizeDlg& sheet) {
                const QListWidget& list = *sheet.GetCommandList();
                // Takes the first offered command that is not already on the bar and stops there;
                // 0 means none was found, which the check after the sheet reports.
                for (int row = 0; row < list.count() && other == 0; ++row) {
                    const int id = list.item(row)->data(Qt::UserRole).toInt();
                    if (id != kTopMostCommandId)
                        other = id;
                }
                c.act(sheet, other);
            },
            QDialog::Accepted, &seen);
        ASSERT_TRUE(frame.GetRouter().Invoke(kCmdCustomize));
        ASSERT_TRUE(seen);
        ASSERT_NE(other, 0) << "the sheet offers a second command";
        // Worked out after the command has returned, because `other` is filled in while the sheet
        // is open.
        const std::vector<int> saved = c.saved(other);
        EXPECT_EQ(LoadQuickAccess(), saved);

        // The right returns: so does the command, in its place.
        Grant({"APPLICATION_OBJ_COMPACT_MODE"});
        frame.FillRibbon();
        // With the right back, the bar on screen must equal the saved one in content and order,
        // which shows that the command was kept in its place and not appended again.
        EXPECT_EQ(QuickAccessOf(frame), saved);
    }
    // The saved bar outlives the frame, so it is removed for the tests that follow.
    ForgetQuickAccess();
}

TEST_F(MainFrameTest, AStoredQuickAccessBarLosesWhatTheRightsNoLongerAllow)
{
    // The right of the compact mode is not granted in this test. Neither that command nor the id
    // 99999 may reach the bar, and the one between them must still be shown.
    SaveQuickAccess({kCompactModeCommandId, kTopMostCommandId, 99999});
    CMainFrame& frame = MakeFrame();
    frame.FillRibbon();
    EXPECT_EQ(QuickAccessOf(frame), std::vector<int>{kTopMostCommandId});
    ForgetQuickAccess();
}

} // namespace
} // namespace vexlo::test

// --- help and support addresses -----------------------------------------------------------

namespace vexlo::test {
namespace {

class RecordingBoxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        // The text is kept and the box is answered with OK at once, so no real window stops the
        // test.
        texts.push_back(request.text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

// Without a focused visitor, Invite says which visitor it needs and Stop and Transfer
// stay disabled.
TEST_F(MainFrameTest, VisitorCommandsWithoutAFocusedVisitorSaySoAndOpenNothing)
{
    RecordingBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    session.signedIn = true;
    frame.GetRouter().UpdateCommandUI();
    // Invite stays enabled without a selection so that it can explain what it needs, whereas Stop
    // and Transfer are simply off.
    EXPECT_TRUE(frame.GetRouter().QueryState(kCmdInvite).enabled);
    for (int id : {kCmdStopChat, kCmdTransfer})
        EXPECT_FALSE(frame.GetRouter().QueryState(id).enabled) << id;
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdInvite));
    EXPECT_EQ(boxes.texts,
              (std::vector<std::string>{"Please select the visitor to invite him/her to chat."}));
    session.signedIn = false;
    SetMessageBoxPresenter(nullptr);
}

// With a focused visitor, the visitor commands are offered only when they can act: Invite
// not for a visitor a colleague serves, one waiting in the queue or one who left (the
// invitation window would open and its text be dropped without a word); Stop, Transfer and
// Supervise not while the link is down (the visitor keeps its state, but nothing would be
// sent).
TEST_F(MainFrameTest, VisitorCommandsAreOfferedOnlyWhenTheyCanActOnTheFocusedVisitor)
{
    CMainFrame& frame = MakeFrame();
    VisitorsManager& visitors = VisitorsManager::Instance();
    // The visitor store is shared by the process, so visitors left by another test are removed
    // first.
    visitors.Clear();
    // The argument is the store's hide flag, so false keeps visitors who left in the list. The
    // last row needs that: it selects the visitor after its state became kVisitorLeft.
    visitors.ShowOfflineVisitors(false);
    auto page = std::make_unique<FullVisitorsPage>(m_view->GetWidget());
    m_view->pages = {{kViewTabVisitors, page.get()}};
    visitors.AddVisitor(visitors.FindVisitor("v1", true).Get());
    const struct
    {
        const char* name;
        int state;
        // Tells the two kVisitorBusy situations apart: false is a visitor served by a colleague,
        // true one this operator supervises. Supervise is offered just for the second.
        bool monitoring;
        // Sets the signed-in and the ready flag together; a half-open session is not covered by
        // these rows.
        bool linkUp;
        bool invite;
        bool stopAndTransfer;
        bool supervise;
    } cases[] = {
        {"browsing", kVisitorBrowsing, false, true, true, false, false},
        {"on chat with this operator", kVisitorChatting, false, true, true, true, false},
        {"on chat with this operator, the link down", kVisitorChatting, false, false, false, false,
         false},
        {"served by a colleague", kVisitorBusy, false, true, false, false, false},
        {"supervised by this operator", kVisitorBusy, true, true, false, false, true},
        {"supervised by this operator, the link down", kVisitorBusy, true, false, false, false,
         false},
        {"waiting in the queue", kVisitorQueued, false, true, false, false, false},
        {"left", kVisitorLeft, false, true, false, false, false},
    };
    SessionContext& session = GetSessionContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        session.signedIn = c.linkUp;
        session.sessionReady = c.linkUp;
        // The same visitor is used for all rows. The false argument asks for the existing one,
        // where the call above passed true to get a visitor into the emptied store.
        const ResourceRef<Visitor> visitor = visitors.FindVisitor("v1", false);
        visitor->StoreState(c.state);
        visitor->monitoring = c.monitoring;
        // The list is rebuilt after the state changed and the visitor selected again, so that the
        // commands judge a row that shows the new state.
        page->RepopulateVisitors();
        ASSERT_TRUE(page->SelectVisitor("v1"));
        platform::ui::CommandRouter& router = frame.GetRouter();
        EXPECT_EQ(router.QueryState(kCmdInvite).enabled, c.invite);
        for (int id : {kCmdStopChat, kCmdTransfer})
            EXPECT_EQ(router.QueryState(id).enabled, c.stopAndTransfer) << id;
        EXPECT_EQ(router.QueryState(kCmdSuperviseChat).enabled, c.supervise);
    }
    // The order matters: the view forgets the page, the page is destroyed, and the visitors its
    // rows show are removed last.
    m_view->pages.clear();
    page.reset();
    visitors.Clear();
}

TEST_F(MainFrameTest, NewsReadsTheFeedsAgainSignedInOrNot)
{
    CMainFrame& frame = MakeFrame();
    for (const bool ready : {false, true}) {
        GetSessionContext().signedIn = ready;
        GetSessionContext().sessionReady = ready;
        // Compared with the number before the command, since the counter is shared and may already
        // have moved in another test.
        const int before = GetNewsPanels().CurrentReload();
        EXPECT_TRUE(frame.GetRouter().Invoke(kCmdNews)) << ready;
        EXPECT_GT(GetNewsPanels().CurrentReload(), before) << ready;
    }
}

TEST_F(MainFrameTest, SupportAndReportAProblemOpenTheirAddressesWithoutBlanks)
{
    std::vector<std::string> opened;
    // The opener is shared by the whole process and this one refers to a local vector, so the
    // previous one is kept and set again at the end. Returning true reports a successful open.
    const UrlOpener previous = SetUrlOpener([&opened](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    RecordingBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();

    session.accountProperties["support_url"] = " https://support.example/ help ";
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdCustomerSupport));
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdReportProblem));
    EXPECT_EQ(opened, (std::vector<std::string>{"https://support.example/help",
                                                "https://www.vexlopro.example/report-a-problem/"}));
    EXPECT_TRUE(boxes.texts.empty());

    // An address that must not be opened is refused, and the operator is told which.
    session.accountProperties["support_url"] = "javascript:alert(1)";
    ASSERT_TRUE(frame.GetRouter().Invoke(kCmdCustomerSupport));
    // Still the two addresses from before: the refused one must not get as far as the opener.
    EXPECT_EQ(opened.size(), 2u);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // The address stands between the Unicode characters U+2068 and U+2069, which isolate its
    // writing direction so that it cannot reorder the words around it. They are part of the
    // expected text.
    EXPECT_EQ(boxes.texts[0],
              "The address could not be opened: \u2068javascript:alert(1)\u2069\nReason: "
              "Only web (http, https) and mail addresses are opened.");

    SetMessageBoxPresenter(nullptr);
    SetUrlOpener(previous);
}

// Every way the operator asks the frame to open a page (help, support, the control panel)
// says why when it fails, in the error box; when it opens, no box shows.
TEST_F(MainFrameTest, EveryFailedOpenOfTheFrameShowsOneErrorBoxWithTheReason)
{
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    session.accountProperties["support_url"] = "https://support.example/";
    session.loginInfo.panelServer = "https://panel.example";
    const struct
    {
        const char* name;
        std::function<void()> invoke;
    } entries[] = {
        {"Help", [&] { frame.GetRouter().Invoke(kCmdHelp); }},
        {"HelpTopics", [&] { frame.GetRouter().Invoke(kCmdHelpTopics); }},
        {"HelpKey", [&] { platform::SendMessage(frame.GetSafeHwnd(), 0x0365, 0, 0); }},
        {"CustomerSupport", [&] { frame.GetRouter().Invoke(kCmdCustomerSupport); }},
        {"ReportProblem", [&] { frame.GetRouter().Invoke(kCmdReportProblem); }},
        {"ControlPanel",
         [&] {
             // The panel is opened with a ticket, so the entry fills in one before it reports a
             // granted request with OpenTicketUrl(true). The server part of the address comes from
             // loginInfo, set at the top of the test.
             session.ticket = "0123456789abcdef";
             session.ticketType = 1;
             session.OpenTicketUrl(true);
         }},
    };
    // Every entry runs twice, with an opener that reports success and then with one that reports
    // failure.
    for (const bool opens : {true, false}) {
        for (const auto& entry : entries) {
            SCOPED_TRACE(std::string(entry.name) + (opens ? " opens" : " fails"));
            int calls = 0;
            const UrlOpener previous = SetUrlOpener([&](const std::string&) {
                ++calls;
                return opens;
            });
            test::RecordedBoxes boxes;
            SetMessageBoxPresenter(&boxes);
            entry.invoke();
            // Both hooks point at locals of this round, so they are taken out before the first
            // check that can leave the test.
            SetMessageBoxPresenter(nullptr);
            SetUrlOpener(previous);
            // One request opens one page, also when it fails: there is no second try behind the
            // operator's back.
            EXPECT_EQ(calls, 1);
            if (opens) {
                EXPECT_TRUE(boxes.shown.empty());
                continue;
            }
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_TRUE(boxes.shown[0].error);
            EXPECT_EQ(boxes.shown[0].heading, "Could not open");
            // The opener gives back just a bool, so this reason is the frame's own wording for a
            // plain failure. The address part of the text differs by entry, so only the reason is
            // looked for.
            EXPECT_NE(boxes.shown[0].text.find("Reason: The desktop did not take it."),
                      std::string::npos)
                << boxes.shown[0].text;
        }
    }
    // The server refusing the panel is a failure to open as well, with its own reason.
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    // The false argument is a refused ticket. The box has the same heading as the failures above,
    // but the whole text is compared because it names no address.
    session.OpenTicketUrl(false);
    SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].error);
    EXPECT_EQ(boxes.shown[0].heading, "Could not open");
    EXPECT_EQ(boxes.shown[0].text, "Failed to open control panel.\nReason: The server did not "
                                   "grant access to the control panel.");
    // The session is shared by the tests, so the ticket and the login data set here are cleared.
    session.ticket.clear();
    session.ticketType = 0;
    session.loginInfo = LoginInfo();
}

// Under every scheme a disabled command's caption must look disabled, also on the dark ones.
TEST(ThemePaletteTest, DisabledTextDiffersFromEnabledTextUnderEveryScheme)
{
    EnsureQApplication();
    // Walks the ids from the first scheme to the last, so the scheme constants must stay
    // consecutive with blue first and white last.
    for (int scheme = kSchemeBlue; scheme <= kSchemeWhite; ++scheme) {
        SCOPED_TRACE(scheme);
        // A new widget for each scheme, so that no colour of the scheme before it can remain in
        // the palette.
        QWidget window;
        ApplyThemePalette(window, GetThemePalette(kThemeRibbon, scheme));
        const QPalette& palette = window.palette();
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText}) {
            // Two ways to fail: disabled text in the colour of enabled text looks usable, and
            // disabled text in the colour of the window's background cannot be seen. Both are
            // checked for captions on the window and on buttons.
            EXPECT_NE(palette.color(QPalette::Disabled, role),
                      palette.color(QPalette::Active, role));
            EXPECT_NE(palette.color(QPalette::Disabled, role),
                      palette.color(QPalette::Active, QPalette::Window));
        }
    }
}

} // namespace
} // namespace vexlo::test
