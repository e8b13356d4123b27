/*
 * Checks the main view and its neighbours inside one process, with no server: which tabs show,
 * when pages are made, how panels are stored and read back, what the lists save at exit, and how
 * the logo behaves. Tests put the session, rights and contact store in place first, build a view
 * on top, drive it directly or with sent mouse events, and read the result from the tab control,
 * the store or the registry. These are process-wide objects, so what one test leaves there reaches
 * the next one, and the fixtures and closing lines of tests undo it. Where saving is tested, the
 * first view or list goes out of scope before a second one reads the stored value. The last part
 * runs the same view inside the main frame.
 */
#include "contacts/ui/full_list_control.h"
#include "shell/ui/zentravo_view.h"

#include "administration/rights_manager.h"
#include "calendar/ui/calendar_page.h"
#include "contacts/rizerod_store.h"
#include "controls/logo_panel.h"
#include "controls/report_control.h"
#include "controls/report_paint_manager.h"
#include "controls/web_browser.h"
#include "conversations/support_ruzaru.h"
#include "conversations/ui/support_control.h"
#include "conversations/ui/web_browser_dlg.h"
#include "core/line_escape.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/registry/registry.h"
#include "platform/ui/webengine_setup.h"
#include "server/session_context.h"
#include "telephony/callback_manager.h"
#include "telephony/ui/callback_control.h"
#include "tests/shell/ui/main_frame_fixture.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "visitors/ui/visitors_dlg.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMouseEvent>
#include <QTabBar>
#include <QApplication>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// The engine reads its switches once, before the first page; Chromium's sandbox cannot run
// here (tests often run as root in containers).
[[maybe_unused]] const bool g_webEnginePrepared = [] {
    // This runs as a static initialiser, before main and so before a test suite creates the
    // QApplication. The switch is added ahead of the preparation because the engine looks at its
    // switches only once.
    platform::ui::AddChromiumFlag("--no-sandbox");
    platform::ui::PrepareWebEngine();
    return true;
}();

// A press and release of one button at a point of the widget.
void Click(QWidget* widget, Qt::MouseButton button, QPoint at)
{
    // The press reports its button as held, the release reports none held, as Qt does for a real
    // click. sendEvent delivers at once and leaves ownership here, so the events can live on the
    // stack and their effects are visible when this returns.
    const QPointF local(at);
    const QPointF global(widget->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

// The own contact's property as the server gives it back: sent as a field, received as one.
std::string AsServerReturnsIt(std::string value)
{
    // The value is a copy, so escaping it in place leaves the caller's text alone. Escaping and
    // then unescaping gives what a round trip through a line field does to it, without a server.
    EscapeField(value);
    std::string received;
    AppendUnescapedWideField(received, value);
    return received;
}

// Gives each test a signed-in look: an own contact "c1" in an empty store, communicator mode on,
// no rights and no account properties. A test that needs the visitors or callbacks tab has to
// switch communicator mode off before it builds its view.
class ViewTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        // The reset comes first because the store is shared by the whole process. The contact is
        // then made before it is named as the own one, which SetMyProperty and GetMyProperty work
        // on.
        ResetSession();
        RizerodStore& store = GetRizerodStore();
        store.StoreNewRizerod("c1", {}, false);
        store.SetMyId("c1");
    }
    void TearDown() override
    {
        // Editors installed by tests can capture their local variables by reference, so the editor
        // must go before another test could call it.
        SetWebFormEditor(nullptr);
        ResetSession();
    }

    static void ResetSession()
    {
        // Only the mode, account properties, rights, contacts and dictionary are put back. The
        // registry, the preferences and the visitors store are not touched, so a test that writes
        // there must undo it itself if later tests depend on it.
        SessionContext& session = GetSessionContext();
        session.communicatorMode = true;
        session.accountProperties.clear();
        GetRightsManager().ClearRights();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
    }

    // A stored panel property under a dictionary entry of its name, as the sign-in loads it.
    static void StorePanelProperty(int id, const std::string& value)
    {
        // The dictionary key is derived from the id: 33301 gives the entry "34301" named
        // "panel33301". The entry is looked up first, so storing the same panel twice changes its
        // value and adds no second entry. The value is set last, once its name is known to the
        // dictionary.
        RizerodStore& store = GetRizerodStore();
        const std::string name = "panel" + std::to_string(id);
        if (!store.FindPropertyByName(nullptr, name))
            store.AddDictionaryRow(std::to_string(1000 + id), name, "private", "$");
        store.SetMyProperty(name, value);
    }

    static std::vector<int> TabKeys(CZENTRAVOView& view)
    {
        // Walks the tabs by index, so the result keeps their order and includes hidden ones.
        // Comparing it with a list therefore checks both the presence and the position of tabs,
        // not whether they can be seen.
        std::vector<int> keys;
        for (int i = 0; i < view.GetTabControl().count(); ++i)
            keys.push_back(view.GetTabControl().GetTabKey(i));
        return keys;
    }
    static QString Caption(CZENTRAVOView& view, int key)
    {
        // The key must belong to an existing tab: FindTab answers -1 for an unknown one, and that
        // index is passed on as it is.
        FullTabControl& tabs = view.GetTabControl();
        return tabs.GetCaption(tabs.FindTab(key));
    }
};

// --- tabs ------------------------------------------------------------------------------------

struct VisibilityCase
{
    // Also becomes the last part of the generated test's name, so it must be unique among the rows
    // and hold only letters, digits and underscores.
    const char* name;
    bool communicator;
    bool callbackRight;
    const char* callbackDisabled; // null: the property is not set
    // The last two fields are expectations, not settings: whether the visitors tab and the
    // callbacks tab should be visible under the conditions above.
    bool visitors;
    bool callbacks;
};

// GoogleTest finds this overload by the argument's type and uses it in failure messages; without
// it a row would be printed as raw bytes.
void PrintTo(const VisibilityCase& row, std::ostream* out)
{
    *out << row.name;
}

// Joins the session fixture with the parameter interface, so each row starts from the reset state
// and not from what the row before it set.
class TabVisibilityTest : public ViewTest, public ::testing::WithParamInterface<VisibilityCase>
{
};

// Visitors need communicator mode off. Callbacks need that too, plus the right, plus an account
// property that is not exactly "1". The calendar and contacts tabs show in each row, and the
// support tab starts hidden.
TEST_P(TabVisibilityTest, FollowsModeRightAndAccountProperty)
{
    const VisibilityCase& row = GetParam();
    SessionContext& session = GetSessionContext();
    session.communicatorMode = row.communicator;
    if (row.callbackRight)
        GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "1");
    if (row.callbackDisabled)
        session.accountProperties["callback_disabled"] = row.callbackDisabled;

    // The view is built only after the mode, right and property are set, because nothing later in
    // this test tells it to look at them again.
    CZENTRAVOView view;
    // All five built-in tabs exist whatever the row says. A tab that does not apply is hidden
    // rather than left out, so its index stays the same.
    EXPECT_EQ(TabKeys(view), (std::vector<int>{kViewTabVisitors, kViewTabRizerods, kViewTabCalendar,
                                               kViewTabCallbacks, kViewTabSupportRuzaru}));
    EXPECT_EQ(view.IsTabVisible(kViewTabVisitors), row.visitors);
    EXPECT_EQ(view.IsVisitorsTabVisible(), row.visitors);
    EXPECT_EQ(view.IsTabVisible(kViewTabCallbacks), row.callbacks);
    EXPECT_TRUE(view.IsTabVisible(kViewTabRizerods));
    EXPECT_TRUE(view.IsTabVisible(kViewTabCalendar));
    EXPECT_FALSE(view.IsTabVisible(kViewTabSupportRuzaru));
    EXPECT_EQ(view.GetTabControl().GetTabKey(view.GetTabControl().currentIndex()),
              kViewTabRizerods);
}

// The first row grants the right and sets no property, so only the mode can hide its callbacks. "1
// " with a trailing blank is not equal to "1", so that row keeps the callbacks visible, as "0"
// does.
INSTANTIATE_TEST_SUITE_P(
    Rows, TabVisibilityTest,
    ::testing::Values(
        VisibilityCase{"CommunicatorHidesVisitorsAndCallbacks", true, true, nullptr, false, false},
        VisibilityCase{"RightGrantedShowsCallbacks", false, true, nullptr, true, true},
        VisibilityCase{"NoRightHidesCallbacks", false, false, nullptr, true, false},
        VisibilityCase{"DisabledByAccountHidesCallbacks", false, true, "1", true, false},
        VisibilityCase{"OnlyExactlyOneDisables", false, true, "1 ", true, true},
        VisibilityCase{"ZeroKeepsCallbacks", false, true, "0", true, true}),
    [](const ::testing::TestParamInfo<VisibilityCase>& info) { return info.param.name; });

TEST_F(ViewTest, BuiltInPagesAreTheSubsystemsListsWithTheirCaptions)
{
    CZENTRAVOView view;
    FullTabControl& tabs = view.GetTabControl();
    // The visitor list is the visitors store's full list.
    const int visitors = tabs.FindTab(kViewTabVisitors);
    ASSERT_GE(visitors, 0);
    EXPECT_EQ(tabs.GetCaption(visitors), QStringLiteral("Online Visitors"));
    // The start makes none of the pages; a sign-in beginning makes them all.
    for (const int key : {kViewTabVisitors, kViewTabRizerods, kViewTabCalendar, kViewTabCallbacks,
                          kViewTabSupportRuzaru}) {
        EXPECT_EQ(view.GetPage(key), nullptr) << key;
        EXPECT_EQ(view.GetPageList(key), nullptr) << key;
    }
    view.MakePages();
    // qobject_cast gives null both for a page that was not made and for one of another type, so
    // the single assertion below covers the two cases.
    auto* list = qobject_cast<VisitorsDlg*>(view.GetPage(kViewTabVisitors));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(VisitorsManager::Instance().GetFullList(), list);
    // The subsystems' own lists.
    const std::map<int, const char*> captions = {{kViewTabRizerods, "Rizerods"},
                                                 {kViewTabCalendar, "Calendar"},
                                                 {kViewTabCallbacks, "Callback Request"},
                                                 {kViewTabSupportRuzaru, "Support Ruzaru"}};
    for (const auto& [key, caption] : captions) {
        const int index = tabs.FindTab(key);
        ASSERT_GE(index, 0) << key;
        EXPECT_EQ(tabs.GetCaption(index), QString::fromLatin1(caption)) << key;
        if (key == kViewTabRizerods) {
            // The contact list is built.
            EXPECT_NE(qobject_cast<FullListControl*>(view.GetPage(key)), nullptr);
            continue;
        }
        if (key == kViewTabCalendar) {
            // The main view's calendar page, waiting for the session's own id.
            auto* calendar = qobject_cast<CalendarPage*>(view.GetPage(key));
            ASSERT_NE(calendar, nullptr);
            EXPECT_EQ(GetMainCalendarPage(), calendar);
            EXPECT_TRUE(calendar->GetOwner().empty());
            continue;
        }
        if (key == kViewTabSupportRuzaru) {
            // The support centre's list is the store's view.
            auto* support = qobject_cast<SupportControl*>(view.GetPage(key));
            ASSERT_NE(support, nullptr);
            EXPECT_EQ(SupportRuzaru::Instance().GetView(), support);
            continue;
        }
        // The callback requests' list is the callback store's view.
        auto* callbacks = qobject_cast<CallbackControl*>(view.GetPage(key));
        ASSERT_NE(callbacks, nullptr) << key;
        EXPECT_EQ(GetCallbackManager().GetView(), callbacks);
        EXPECT_EQ(view.GetPageList(key), callbacks) << "the frame's Filter and Fields act on it";
    }
}

// The settings saving at exit keeps the columns of the main view's lists as the operator left
// them; a list whose tab was never opened has no columns of the operator's, and the stored
// ones stay as they are.
TEST_F(ViewTest, SavingTheListLayoutsKeepsTheShownListsColumnsAndNoOthers)
{
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    std::vector<std::uint8_t> hiddenSecond;
    {
        // A list of its own, outside any view, produces the bytes of a layout whose column 1 is
        // hidden. The second case puts them in the registry as a layout kept from earlier.
        CallbackControl list;
        list.OnInitDialog();
        list.GetReport().FindColumn(1)->SetVisible(false);
        const QByteArray state = list.GetReport().SaveState();
        hiddenSecond.assign(state.begin(), state.end());
    }
    const struct
    {
        const char* what;
        bool shown;
    } cases[] = {{"tab opened, a column hidden", true}, {"tab never opened", false}};
    // In the first case the registry starts empty, so a hidden column can come back only if the
    // view saved it. In the second the hidden column is already stored and the list is made but
    // never opened; saving that list's default columns would make column 1 visible again and fail
    // the check at the end.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        registry.DeleteValue("ListControl", "callbackpage");
        if (!c.shown)
            registry.SetBinary("ListControl", "callbackpage", hiddenSecond);
        {
            CZENTRAVOView view;
            view.resize(800, 600);
            view.MakePages();
            if (c.shown) {
                // MakePages alone only creates the list. Selecting its tab and showing the view is
                // what initialises it, and until then there are no columns to hide.
                view.ShowTab(kViewTabCallbacks, true);
                view.show();
                auto* callbacks = qobject_cast<CallbackControl*>(view.GetPage(kViewTabCallbacks));
                ASSERT_NE(callbacks, nullptr);
                ASSERT_TRUE(callbacks->IsInitialised());
                callbacks->GetReport().FindColumn(1)->SetVisible(false);
            }
            view.SaveListLayouts();
            view.hide();
        }
        // A fresh list has nothing of the old view, which is gone by now, so the state of its
        // column 1 must come from the registry value.
        CallbackControl next;
        next.OnInitDialog();
        ASSERT_GT(next.GetReport().GetColumnCount(), 1);
        EXPECT_FALSE(next.GetReport().FindColumn(1)->IsVisible());
    }
    registry.DeleteValue("ListControl", "callbackpage");
}

// Another version of the program keeps its own layouts of the main lists under the same
// names. Opening their tabs and closing the program without touching the columns leaves those
// layouts for it, whatever the program arranges in the shown lists by itself (the visitors
// grouped by their state, as the operator's setting asks).
TEST_F(ViewTest, SavingTheListLayoutsLeavesAnotherVersionsLayoutsTheOperatorDidNotChange)
{
    // Outside communicator mode the visitors tab takes part too, and it is the list that the
    // grouping below rearranges.
    GetSessionContext().communicatorMode = false;
    Preferences& settings = GetSessionContext().settings;
    platform::Registry& registry = settings.GetRegistry();
    QByteArray newerFormat;
    {
        // A real saved state serves as the base, so that only the version byte sets it apart from
        // a layout this program would write itself.
        ReportControl sample;
        sample.AddColumn(new ReportColumn(0, QStringLiteral("Column"), 80));
        newerFormat = sample.SaveState();
    }
    newerFormat[5] = 2; // the layout format's version, after the four bytes of its magic
    const std::vector<std::uint8_t> stored(newerFormat.begin(), newerFormat.end());
    const std::pair<int, const char*> lists[] = {{kViewTabVisitors, "clientlistpage"},
                                                 {kViewTabCallbacks, "callbackpage"},
                                                 {kViewTabSupportRuzaru, "customerspage"}};
    // Runs once without and once with grouping, because grouping makes the program itself
    // rearrange the visitors list, and this must not be taken for a change by the operator. The
    // three layouts are written anew in each pass, so the second does not lean on the first.
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "visitors grouped" : "visitors not grouped");
        settings.SetIntSetting("NewVisitorsColumnOrder", 1, false);
        VisitorsManager::Instance().ShowGroups(grouped);
        for (const auto& [key, name] : lists)
            registry.SetBinary("ListControl", name, stored);
        {
            CZENTRAVOView view;
            view.resize(800, 600);
            view.MakePages();
            for (const auto& [key, name] : lists)
                view.ShowTab(key, true);
            view.show();
            // The view also changes size after it is shown, so that a new width is tried as one
            // more change that did not come from the operator.
            view.resize(1000, 700);
            view.SaveListLayouts();
            view.hide();
        }
        // The comparison is byte for byte: even a rewrite with the same columns in this program's
        // own format would differ in the version and fail.
        for (const auto& [key, name] : lists)
            EXPECT_EQ(registry.GetBinary("ListControl", name), stored) << name;
    }
    // The grouping belongs to the process-wide visitors store and outlives the views, so it is
    // switched off again for the tests that follow.
    VisitorsManager::Instance().ShowGroups(false);
    for (const auto& [key, name] : lists)
        registry.DeleteValue("ListControl", name);
}

// Over a layout of another version, the operator's own column changes are kept at exit even
// when the grouping of the visitors is switched after them: switching it is no reason to
// forget what the operator did before.
TEST_F(ViewTest, SavingTheListLayoutsKeepsTheOperatorsChangesMadeBeforeTheGroupingSwitched)
{
    GetSessionContext().communicatorMode = false;
    Preferences& settings = GetSessionContext().settings;
    platform::Registry& registry = settings.GetRegistry();
    QByteArray newerFormat;
    {
        ReportControl sample;
        sample.AddColumn(new ReportColumn(0, QStringLiteral("Column"), 80));
        newerFormat = sample.SaveState();
    }
    newerFormat[5] = 2; // the layout format's version, after the four bytes of its magic
    const std::vector<std::uint8_t> stored(newerFormat.begin(), newerFormat.end());
    // Each pass switches the grouping the other way: the first starts without groups, hides column
    // 1, then groups; the second starts grouped and ends without.
    for (const bool groupedAtStart : {false, true}) {
        SCOPED_TRACE(groupedAtStart ? "grouping switched off" : "grouping switched on");
        settings.SetIntSetting("NewVisitorsColumnOrder", 1, false);
        VisitorsManager::Instance().ShowGroups(groupedAtStart);
        registry.SetBinary("ListControl", "clientlistpage", stored);
        {
            CZENTRAVOView view;
            view.resize(800, 600);
            view.MakePages();
            view.ShowTab(kViewTabVisitors, true);
            view.show();
            AbstractList* visitors = view.GetPageList(kViewTabVisitors);
            ASSERT_NE(visitors, nullptr);
            ASSERT_GT(visitors->GetReport().GetColumnCount(), 1);
            ASSERT_TRUE(visitors->GetReport().FindColumn(1)->IsVisible());
            // The column is hidden before the grouping switches, and this order is the point of
            // the test. The rearrangement that follows must not wipe out the mark that the
            // operator has changed something, or the save would leave the foreign layout in place.
            visitors->GetReport().FindColumn(1)->SetVisible(false);
            VisitorsManager::Instance().ShowGroups(!groupedAtStart);
            view.SaveListLayouts();
            view.hide();
        }
        // Differing bytes only show that something was saved. The second view below shows what:
        // with the grouping off again, it must open with column 1 still hidden.
        EXPECT_NE(registry.GetBinary("ListControl", "clientlistpage"), stored);
        VisitorsManager::Instance().ShowGroups(false);
        CZENTRAVOView next;
        next.resize(800, 600);
        next.MakePages();
        next.ShowTab(kViewTabVisitors, true);
        next.show();
        AbstractList* visitors = next.GetPageList(kViewTabVisitors);
        ASSERT_NE(visitors, nullptr);
        ASSERT_GT(visitors->GetReport().GetColumnCount(), 1);
        EXPECT_FALSE(visitors->GetReport().FindColumn(1)->IsVisible());
        next.hide();
    }
    VisitorsManager::Instance().ShowGroups(false);
    registry.DeleteValue("ListControl", "clientlistpage");
}

// A page is made when its tab is first shown: visitors that arrived before are in its list
// then, with their count in the tab, and their names (outside text) as they came.
TEST_F(ViewTest, ThePageShownFirstIsMadeThenWithTheVisitorsThatCameBefore)
{
    GetSessionContext().communicatorMode = false;
    VisitorsManager& visitors = VisitorsManager::Instance();
    // The visitors store is shared by the process, so it is emptied before the rows go in, and
    // again at the end for the next test.
    visitors.Clear();
    const std::vector<test::HostileText>& rows = test::HostileTexts();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The second argument decides what happens to an unknown id: true creates the visitor
        // here, while the loop further down passes false and only looks it up. The index in the
        // id, "v0", "v1" and so on, ties each visitor to its row of texts.
        ResourceRef<Visitor> visitor = visitors.FindVisitor("v" + std::to_string(i), true);
        // The value comes first and the property's name second, the reverse of what SetMyProperty
        // takes.
        visitor->SetProperty(rows[i].text, "nick");
        visitors.AddVisitor(visitor.Get());
    }
    CZENTRAVOView view;
    view.resize(800, 600);
    EXPECT_EQ(view.GetPage(kViewTabVisitors), nullptr);
    view.ShowTab(kViewTabVisitors, true);
    view.show();
    auto* list = qobject_cast<VisitorsDlg*>(view.GetPage(kViewTabVisitors));
    ASSERT_NE(list, nullptr) << "made when shown";
    EXPECT_EQ(VisitorsManager::Instance().GetFullList(), list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(view.GetPage(kViewTabCalendar), nullptr) << "a tab not shown stays unmade";
    FullTabControl& tabs = view.GetTabControl();
    // The expected count is asked of the store rather than taken from the number of rows, so the
    // check is that the tab and the store agree.
    EXPECT_EQ(tabs.GetCaption(tabs.FindTab(kViewTabVisitors)),
              QStringLiteral("Online Visitors (%1)").arg(visitors.GetVisitorCount(false)));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        ResourceRef<Visitor> visitor = visitors.FindVisitor("v" + std::to_string(i), false);
        ASSERT_TRUE(visitor);
        const VisitorRecord* row = list->FindVisitorRow(visitor.Get());
        ASSERT_NE(row, nullptr);
        // Item 2 of a visitor's row is the one that holds the name. It is compared with the
        // visitor's own property, so markup in a name has to appear as plain characters.
        ASSERT_NE(row->GetItem(2), nullptr);
        // The name as the visitor holds it, as plain text.
        EXPECT_EQ(row->GetItem(2)->GetCaption(),
                  QString::fromStdString(visitor->GetProperty("nick")));
    }
    view.hide();
    visitors.Clear();
}

TEST_F(ViewTest, TabOperationsFindTheKeyAndAnUnknownKeyChangesNothing)
{
    GetSessionContext().communicatorMode = false;
    CZENTRAVOView view;
    // ShowTab returns the index of the tab it found. The support tab is the fifth, so index 4, and
    // the second argument selects it as well as making it visible.
    EXPECT_EQ(view.ShowTab(kViewTabSupportRuzaru, true), 4);
    EXPECT_TRUE(view.IsTabVisible(kViewTabSupportRuzaru));
    EXPECT_EQ(view.GetTabControl().currentIndex(), 4);
    // Hiding the selected tab must also move the selection, or the view would go on showing a page
    // whose tab is gone.
    view.HideTab(kViewTabSupportRuzaru);
    EXPECT_FALSE(view.IsTabVisible(kViewTabSupportRuzaru));
    EXPECT_NE(view.GetTabControl().currentIndex(), 4);

    // An unknown key gives the tab count, 5, which is one past the last index 4. A caller has to
    // compare the result with the count before using it as an index.
    EXPECT_EQ(view.ShowTab(99999, true), 5); // the number of tabs
    view.HideTab(99999);
    view.SetTabCaption(99999, QStringLiteral("x"));
    EXPECT_FALSE(view.IsTabVisible(99999));

    view.SetTabCaption(kViewTabRizerods, QStringLiteral("Rizerods (1/2)"));
    EXPECT_EQ(Caption(view, kViewTabRizerods), QStringLiteral("Rizerods (1/2)"));
    view.UpdateTabCaptions(); // the language's texts come back for the others only
    EXPECT_EQ(Caption(view, kViewTabRizerods), QStringLiteral("Rizerods (1/2)"));
    view.SetTabCaption(kViewTabCalendar, QStringLiteral("x"));
    view.UpdateTabCaptions();
    EXPECT_EQ(Caption(view, kViewTabCalendar), QStringLiteral("Calendar"));
}

TEST_F(ViewTest, ClickOnATabAnnouncesItsKeyBeforeSelectingAndRightClicksAreSwallowed)
{
    GetSessionContext().communicatorMode = false;
    CZENTRAVOView view;
    view.resize(800, 400);
    view.show();
    // The handler records the selected index while it runs, since the order of announcing and
    // selecting cannot be seen once the click is over.
    std::vector<std::pair<int, int>> announced; // key, selected index at that moment
    view.SetTabClickHandler(
        [&](int key) { announced.emplace_back(key, view.GetTabControl().currentIndex()); });
    QTabBar* bar = view.GetTabControl().tabBar();
    const int calendar = view.GetTabControl().FindTab(kViewTabCalendar);

    // The right button must neither announce nor select: the selection stays at index 1, the
    // contacts tab the view starts on.
    Click(bar, Qt::RightButton, bar->tabRect(calendar).center());
    EXPECT_TRUE(announced.empty());
    EXPECT_EQ(view.GetTabControl().currentIndex(), 1);

    Click(bar, Qt::LeftButton, bar->tabRect(calendar).center());
    ASSERT_EQ(announced.size(), 1u);
    // The pair holds the calendar's key with index 1, so the old tab was still selected when the
    // handler ran. The main frame relies on this to change its ribbon before the page changes.
    EXPECT_EQ(announced[0], std::make_pair(kViewTabCalendar, 1));
    EXPECT_EQ(view.GetTabControl().currentIndex(), calendar);
}

// --- stored panels ---------------------------------------------------------------------------

TEST_F(ViewTest, PanelWithMarkupInItsNameAndAMultiLineBodySurvivesSaveAndLoad)
{
    // The texts hold what the storing could damage: markup characters in the name, and in the body
    // an existing entity, line ends, the "^" that separates fields in the line protocol, and a
    // literal "<BR>", which is also the mark that line ends are stored as.
    const std::string name = "A & B <shop>";
    const std::string body = "<html><body>\r\n<p>one &amp; two</p>\r\n<p>3 - 4 ^ 5</p>\r\n"
                             "<BR> stays text\r\n</body></html>";
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("16", "panel33301", "private", "$");
    {
        // This view lives only in the inner block, so the one built later can know the panel from
        // the store alone.
        CZENTRAVOView view;
        ASSERT_TRUE(view.CreateWebPanelPage(33301, name, body));
        EXPECT_EQ(view.SaveWebPanel(33301, name, body), 1);
    }
    // The server hands the value back through its line protocol.
    store.SetMyProperty("panel33301", AsServerReturnsIt(store.GetMyProperty("panel33301")));

    CZENTRAVOView view;
    view.LoadWebPanels();
    EXPECT_EQ(Caption(view, 33301), QString::fromStdString(name));
    WebBrowserDlg* page = view.FindWebPanel(33301);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetText(), body);
    // Saving what was loaded stores the same value again: no line end grows.
    const std::string stored = store.GetMyProperty("panel33301");
    view.SaveWebPanel(33301, name, page->GetText());
    EXPECT_EQ(store.GetMyProperty("panel33301"), stored);
}

TEST_F(ViewTest, StoredValueIsThePanelElementWithAnEscapedBody)
{
    // The body is escaped twice and the name once. "x<y>" first becomes "x&lt;y&gt;", then the
    // line end becomes "<BR>", and writing the XML escapes it all again, giving
    // "x&amp;lt;y&amp;gt;&lt;BR&gt;z". A "<BR>" typed by the operator ends up as
    // "&amp;lt;BR&amp;gt;" and so stays distinct from a line end.
    EXPECT_EQ(FormatWebPanel(33302, "A & B", "x<y>\r\nz"),
              "<panel><id>33302</id><name>A &amp; B</name><html>1</html>"
              "<body>x&amp;lt;y&amp;gt;&lt;BR&gt;z</body></panel>");
}

struct ParseCase
{
    const char* name;
    const char* value;
    // Without a value the row expects the parser to refuse the text, and the caption, body and url
    // below are then not looked at.
    std::optional<int> id;
    const char* caption;
    const char* body;
    const char* url;
};

void PrintTo(const ParseCase& row, std::ostream* out)
{
    *out << row.name << ": " << row.value;
}

class ParseWebPanelTest : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ParseWebPanelTest, ReadsTheElementThenUnescapesOnlyTheBody)
{
    const ParseCase& row = GetParam();
    const std::optional<StoredWebPanel> panel = ParseWebPanel(row.value);
    // Both sides must agree on whether there is a panel at all before its parts are compared; a
    // row that is rightly refused ends just after this.
    ASSERT_EQ(panel.has_value(), row.id.has_value());
    if (!panel)
        return;
    EXPECT_EQ(panel->id, *row.id);
    EXPECT_EQ(panel->name, row.caption);
    EXPECT_EQ(panel->body, row.body);
    EXPECT_EQ(panel->url, row.url);
}

// In "a\nb\r\nc\n" the two lone line feeds gain a carriage return and the existing pair is left
// alone, giving "a\r\nb\r\nc\r\n". An id of "12x" is refused outright, not read as 12. An empty
// name is how a removed panel is stored, so it counts as no panel even though its id is valid.
INSTANTIATE_TEST_SUITE_P(
    Rows, ParseWebPanelTest,
    ::testing::Values(
        ParseCase{"LineBreaksOfTheBodyStayLines",
                  "<panel><id>33301</id><name>N</name><body>a&lt;BR&gt;b&lt;BR&gt;c</body></panel>",
                  33301, "N", "a\r\nb\r\nc", ""},
        ParseCase{"LoneLineFeedsBecomeCrLfAndPairsStay",
                  "<panel><id>1</id><name>N</name><body>a\nb\r\nc\n</body></panel>", 1, "N",
                  "a\r\nb\r\nc\r\n", ""},
        ParseCase{"AmpersandInTheName",
                  "<panel><id>2</id><name>Shop &amp; FAQ</name><body>x</body></panel>", 2,
                  "Shop & FAQ", "x", ""},
        ParseCase{"AddressPanel", "<panel><id>3</id><name>W</name><url>example.com</url></panel>",
                  3, "W", "", "example.com"},
        ParseCase{"RemovedPanelHasNoName",
                  "<panel><id>4</id><name></name><html>1</html><body></body></panel>", std::nullopt,
                  "", "", ""},
        ParseCase{"NoId", "<panel><name>N</name><body>x</body></panel>", std::nullopt, "", "", ""},
        ParseCase{"IdNotANumber", "<panel><id>12x</id><name>N</name></panel>", std::nullopt, "", "",
                  ""},
        ParseCase{"NotXml", "panel", std::nullopt, "", "", ""},
        ParseCase{"OldUnescapedFormIsNotXml",
                  "&lt;panel&gt;&lt;id&gt;5&lt;/id&gt;&lt;name&gt;N&lt;/name&gt;&lt;/panel&gt;",
                  std::nullopt, "", "", ""},
        ParseCase{"OtherElement", "<form><id>6</id><name>N</name></form>", std::nullopt, "", "",
                  ""}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

TEST(RedirectPageTest, AddsTheSchemeWhereNoneAndKeepsTheAddressInsideItsString)
{
    EXPECT_EQ(BuildRedirectPage("example.com/faq"),
              "<html><script>document.location = \"http://example.com/faq\"</script></html>");
    EXPECT_EQ(BuildRedirectPage("https://example.com/"),
              "<html><script>document.location = \"https://example.com/\"</script></html>");
    EXPECT_EQ(BuildRedirectPage("http://example.com/"),
              "<html><script>document.location = \"http://example.com/\"</script></html>");
    // A quote would end the script's string and "</script>" would end the element, so the quote
    // becomes %22 and the angle brackets %3C and %3E. The semicolons and parentheses do no harm
    // inside the string and stay.
    EXPECT_EQ(BuildRedirectPage("x.com/\";alert(1);\"</script>"),
              "<html><script>document.location = "
              "\"http://x.com/%22;alert(1);%22%3C/script%3E\"</script></html>");
}

TEST_F(ViewTest, CancelOrEmptyNameAddsAndEditsNothing)
{
    CZENTRAVOView view;
    SetWebFormEditor(nullptr);
    EXPECT_FALSE(view.AddWebPanel()); // no web-form dialog
    // The editor hands out this variable by reference, so one handler plays two answers: first no
    // value, as when the form is cancelled, then a form with a body but an empty name.
    std::optional<WebForm> answer;
    SetWebFormEditor([&](QWidget*, const WebForm&) { return answer; });
    EXPECT_FALSE(view.AddWebPanel());
    answer = WebForm{"", "<p>x</p>"};
    EXPECT_FALSE(view.AddWebPanel());
    // The last id must not move on a refused panel, or a cancelled form would use up an id.
    EXPECT_EQ(view.GetLastPanelId(), CZENTRAVOView::kFirstPanelId);
    EXPECT_EQ(TabKeys(view).size(), 5u);
    EXPECT_FALSE(view.EditWebPanel(33301));
}

TEST_F(ViewTest, SecondCreateWithTheSameIdUpdatesInsteadOfAddingATab)
{
    CZENTRAVOView view;
    ASSERT_TRUE(view.CreateWebPanelPage(33310, "First", "<p>1</p>"));
    // The page is remembered so that the later comparison can show the second call changed this
    // very page rather than replacing it.
    WebBrowserDlg* page = view.FindWebPanel(33310);
    ASSERT_TRUE(view.CreateWebPanelPage(33310, "Second", "<p>2</p>"));
    EXPECT_EQ(view.FindWebPanel(33310), page);
    EXPECT_EQ(TabKeys(view).size(), 6u);
    EXPECT_EQ(Caption(view, 33310), QStringLiteral("Second"));
    EXPECT_EQ(page->GetText(), "<p>2</p>");
    // An empty name is refused, and so is an empty body. An empty name would also be stored in the
    // form that reads back as a removed panel.
    EXPECT_FALSE(view.CreateWebPanelPage(33311, "", "<p>x</p>"));
    EXPECT_FALSE(view.CreateWebPanelPage(33311, "Name", ""));
    // A built-in tab's key has no page to update.
    EXPECT_FALSE(view.CreateWebPanelPage(kViewTabCalendar, "Name", "<p>x</p>"));
}

TEST_F(ViewTest, AddressPanelIsShownThroughItsRedirectPage)
{
    // This record has a url and no body, so the page can only show something if loading turns the
    // address into a redirect page.
    StorePanelProperty(33301,
                       "<panel><id>33301</id><name>Web</name><url>example.com</url></panel>");
    CZENTRAVOView view;
    view.LoadWebPanels();
    WebBrowserDlg* page = view.FindWebPanel(33301);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetText(), BuildRedirectPage("example.com"));
}

TEST_F(ViewTest, BrowserCommandsIgnoreTabsThatAreNotPanels)
{
    CZENTRAVOView view;
    ASSERT_TRUE(view.CreateWebPanelPage(33301, "P", "<p>x</p>"));
    // The calendar is selected while a panel exists in another tab, so a command that reached for
    // any panel instead of the selected one would have something to act on.
    view.ShowTab(kViewTabCalendar, true);
    // Nothing to act on: none of these may touch a page.
    view.WebBack();
    view.WebForward();
    view.WebStop();
    view.WebRefresh();
    view.WebHome();
    EXPECT_EQ(view.FindWebPanel(33301)->GetText(), "<p>x</p>");
}

// The module is loaded once per process, so its absence is tried in a program of its own.
TEST(ViewWithoutBrowserTest, PanelSaysWhyItCannotShowAndTheProgramGoesOn)
{
    // The threadsafe style starts the test program again for the child instead of only forking it,
    // so a browser module already loaded by an earlier test is not carried over. The module path
    // set in the child does not reach this process either.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports through its exit code alone: 0 if the panel's page was made and its error
    // label names the path that failed. Creating the page succeeds without the module, because the
    // browser is not needed until the panel is shown.
    EXPECT_EXIT(
        {
            test::EnsureQApplication();
            SetWebBrowserModulePath("/nonexistent/libvexlo_browser.so");
            CZENTRAVOView view;
            view.resize(600, 400);
            view.show();
            const bool made = view.CreateWebPanelPage(33301, "P", "<p>x</p>");
            // The browser is tried when the panel is first shown.
            view.ShowTab(33301, true);
            WebBrowserDlg* page = view.FindWebPanel(33301);
            const bool explained = page && !page->GetBrowser() && page->GetErrorLabel() &&
                                   page->GetErrorLabel()->text().contains(
                                       QStringLiteral("/nonexistent/libvexlo_browser.so"));
            std::exit(made && explained ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// --- the logo -------------------------------------------------------------------------------

TEST(LogoPanelTest, ClickOpensTheLinkWithoutBlanksAndAnEmptyLinkNothing)
{
    test::EnsureQApplication();
    std::vector<std::string> opened;
    // SetUrlOpener returns the opener it replaces. That one is put back at the end, since the
    // lambda refers to a local list that is gone once the test returns.
    const UrlOpener previous = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    LogoPanel panel;
    panel.resize(200, 60);
    // No link has been set yet, so the click must not reach the opener, not even with an empty
    // address.
    panel.OnClick();
    EXPECT_TRUE(opened.empty());
    panel.SetLink(" https://www.example .com/ shop ");
    Click(&panel, Qt::LeftButton, QPoint(10, 10));
    Click(&panel, Qt::RightButton, QPoint(10, 10));
    EXPECT_EQ(opened, std::vector<std::string>{"https://www.example.com/shop"});
    SetUrlOpener(previous);
}

TEST(LogoPanelTest, RefreshShowsTheLogoPageAndClearShowsNothing)
{
    test::EnsureQApplication();
    LogoPanel panel;
    panel.SetAlignment("right");
    panel.SetTextColor("#102030");
    panel.Refresh();
    EXPECT_NE(panel.GetRoot(), nullptr);
    panel.Clear();
    EXPECT_EQ(panel.GetRoot(), nullptr);
}

} // namespace

// --- in the main frame ---------------------------------------------------------------------------

namespace vexlo::test {
namespace {

// Takes over the frame's fixture and replaces only the view, so these tests cover the wiring
// between the frame and the real view.
class ViewInFrameTest : public MainFrameTest
{
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // This comes after the base class has set up and before a test calls MakeFrame, so that
        // the frame it makes is given this view.
        RegisterMainView(); // the program's view instead of the recording one
    }
};

TEST_F(ViewInFrameTest, FrameShowsTheViewAndItsTabClicksAndBrowserCommandsArrive)
{
    GetSessionContext().communicatorMode = false;
    CMainFrame& frame = MakeFrame();
    // The cast gives null if the frame was built with another kind of view, which would mean the
    // registration did not take effect.
    auto* view = dynamic_cast<CZENTRAVOView*>(frame.GetMainView());
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(frame.centralWidget()->isAncestorOf(view));

    // A click on the Calendar tab takes the ribbon to the calendar context first.
    view->resize(800, 400);
    view->show();
    QTabBar* bar = view->GetTabControl().tabBar();
    Click(bar, Qt::LeftButton,
          bar->tabRect(view->GetTabControl().FindTab(kViewTabCalendar)).center());
    EXPECT_EQ(frame.GetRibbonContext(), 4);

    // The browser commands reach the selected panel.
    for (int id = 34023; id <= 34027; ++id)
        EXPECT_TRUE(frame.GetRouter().HasHandler(id)) << id;
    // The panel is created and selected before the command is executed, because the commands act
    // on the selected tab and ignore one that is not a panel.
    ASSERT_TRUE(view->CreateWebPanelPage(33301, "P", "<p>x</p>"));
    view->ShowTab(33301, true);
    EXPECT_TRUE(frame.GetRouter().Execute(34027));
    EXPECT_EQ(view->FindWebPanel(33301)->GetText(), "<p>x</p>");
}

// After a language change the Support Ruzaru list speaks the new language, and its tab keeps
// the count of customers beside the new caption.
TEST_F(ViewInFrameTest, ALanguageChangeRelabelsTheSupportListAndKeepsItsTabsCount)
{
    // Puts a marker before the built-in text, so a translated caption can be told from one left
    // over. It reads the built-in texts because the texts in force would be this object itself.
    struct Translated final : LanguageTexts
    {
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            return "[pl] " + LoadBuiltInResString(id);
        }
    };
    // A failed ASSERT returns from the test at once, so the language and the support store are put
    // back by a destructor, which runs on that way out too.
    struct Restore
    {
        ~Restore()
        {
            SetLanguageTexts(nullptr);
            SupportRuzaru::Instance().Clear();
        }
    } restore;
    CMainFrame& frame = MakeFrame();
    auto* view = dynamic_cast<CZENTRAVOView*>(frame.GetMainView());
    ASSERT_NE(view, nullptr);
    view->MakePages();
    auto* list = qobject_cast<SupportControl*>(view->GetPageList(kViewTabSupportRuzaru));
    ASSERT_NE(list, nullptr);
    SupportRuzaru& support = SupportRuzaru::Instance();
    support.Clear();
    // Two customers make the count visible in the caption as " (2)" once the list has been filled.
    for (const char* id : {"c1", "c2"})
        ASSERT_TRUE(support.AddCustomer(id, {}));
    support.FillList(false);
    const auto caption = [view] {
        const FullTabControl& tabs = view->GetTabControl();
        return tabs.GetCaption(tabs.FindTab(kViewTabSupportRuzaru)).toStdString();
    };
    ASSERT_EQ(caption(), LoadResString(kViewTabSupportRuzaru) + " (2)");

    // The new texts must be in force before the frame is told, since it takes its captions from
    // them while it relabels.
    SetLanguageTexts(std::make_shared<Translated>());
    frame.OnLanguageChanged();
    // The caption is built again as the translated text followed by the count. Relabelling with
    // the bare text would lose the " (2)" until the list was next filled.
    EXPECT_EQ(caption(), "[pl] " + LoadBuiltInResString(kViewTabSupportRuzaru) + " (2)");
    ASSERT_NE(list->GetReport().GetColumn(1), nullptr);
    EXPECT_EQ(list->GetReport().GetColumn(1)->GetCaption().toStdString(),
              "[pl] " + LoadBuiltInResString(251));
}

} // namespace
} // namespace vexlo::test
