/*
 * Drives the visitor information windows through their widgets and the shared VisitorsManager,
 * then reads back report cells, window state, map pages and the stored custom panel. The common
 * fixture creates an InfoDlg; a test puts visitors into the manager, triggers ShowVisitor, OnTick
 * or a tab change, and compares what the widgets hold afterwards. Further groups let the manager
 * open real details and history windows, or replace the editor with canned answers so that a panel
 * can be edited without an operator. The manager, contact store, session context and message box
 * presenter outlive a single test, so fixtures and test bodies put them back before they end.
 */
#include "visitors/ui/info_dlg.h"

#include "administration/text_variables.h"
#include "contacts/rizerod_store.h"
#include "controls/report_control.h"
#include "controls/report_paint_manager.h"
#include "controls/web_browser.h"
#include "conversations/ui/history_dlg.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "visitors/ui/advanced_details_dlg.h"
#include "visitors/ui/client_info_dlg.h"
#include "visitors/ui/report_dlg.h"
#include "visitors/ui/visitor_windows.h"
#include "visitors/ui/visitors_dlg.h"

#include "tests/support/hostile_texts.h"
#include "tests/support/stored_places.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/visitors/visitors_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>

#include <gtest/gtest.h>
#include <QKeyEvent>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;
using vexlo::test::VisitorsFixture;

namespace {

// A registered visitor, set up by the caller.
Visitor& AddVisitor(const std::string& id, const std::function<void(Visitor&)>& setUp = {})
{
    // The new object is handed to the manager by raw pointer and is not deleted here. The
    // reference returned to the caller is good only for as long as that visitor exists.
    auto* visitor = new Visitor(id);
    // The default argument is an empty std::function, and calling one throws
    // std::bad_function_call. The set-up runs before registration, so the manager receives a
    // visitor that is already filled.
    if (setUp)
        setUp(*visitor);
    VisitorsManager::Instance().AddVisitor(visitor);
    return *visitor;
}

// Base of the window tests: it leaves an InfoDlg that shows nobody, with the QApplication and the
// visitors fixture already in place. Derived fixtures must call this SetUp first and this TearDown
// last.
class VisitorWindowsTest : public VisitorsFixture
{
protected:
    void SetUp() override
    {
        // Qt aborts when a widget is constructed without a QApplication, so this comes before
        // InfoDlg is made below.
        test::EnsureQApplication();
        VisitorsFixture::SetUp();
        // The map tests check the page the window writes, not the engine that shows it.
        SetWebBrowserModulePath("/nonexistent/libvexlo_browser.so");
        // The browser path is already set at this point, so a map shown later in the test meets
        // the nonexistent module and not a real engine.
        info = std::make_unique<InfoDlg>();
        info->resize(500, 600);
        info->Create(InfoDlg::IDD, nullptr);
    }
    void TearDown() override
    {
        // The window goes first, while the visitors it shows are still there; the base TearDown
        // runs after it.
        info.reset();
        // Empties the window functions, so that those a test registered, or the canned editor of
        // AnswerWith, do not answer in the next test.
        SetVisitorWindows({});
        VisitorsFixture::TearDown();
    }

    QString Value(int row) { return info->GetReport().GetValueText(row); }
    // The first GetReport gives the report window inside InfoDlg, the second the control that
    // holds the records. Tests use it for what Value cannot tell: icons, links, child rows and the
    // identity of a record.
    ReportControl& Report() { return info->GetReport().GetReport(); }

    std::unique_ptr<InfoDlg> info;
};

// --- the report's rows ----------------------------------------------------------------------

struct ReportCase
{
    // Becomes the suffix of the test's name, so it must be unique within the suite and hold only
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // May be empty, as in the "Id" case; AddVisitor then registers the visitor unchanged.
    std::function<void(Visitor&)> setUp;
    int row;
    // The expected text without direction marks, because the test strips them from the shown value
    // before it compares.
    std::string value;
    int icon; // -2: not checked
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure messages;
// without it a case would be printed as raw bytes.
void PrintTo(const ReportCase& c, std::ostream* os)
{
    *os << c.name << " (row " << c.row << " \"" << c.value << "\")";
}

class ReportRowTest : public VisitorWindowsTest, public ::testing::WithParamInterface<ReportCase>
{
};

TEST_P(ReportRowTest, ShowsTheValueAndIcon)
{
    const ReportCase& c = GetParam();
    AddVisitor("v1", c.setUp);
    info->ShowVisitor("v1");
    ASSERT_EQ(Report().GetRecords().GetCount(), ReportDlg::kRowCount);
    // Values of several pairs hold each name and value in a direction island: the same
    // characters without the marks.
    EXPECT_EQ(test::WithoutIsolates(Value(c.row).toStdString()), c.value);
    // The sentinel has to differ from -1, which is a real expectation: the unknown authorization
    // "7" must show an empty text and the icon index -1.
    if (c.icon != -2) {
        EXPECT_EQ(Report().GetRecords().GetAt(c.row)->GetItem(1)->GetIconIndex(), c.icon);
    }
}

// Rows are addressed by zero-based index. The custom variables show the parsing:
// "=hidden&plan=gold%20plus&seat=2" splits at "&" into three pairs, the first has no name and is
// dropped, %20 becomes a space, and each remaining pair ends in "; ", which gives "plan: gold
// plus; seat: 2; " with its trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Visitors, ReportRowTest,
    ::testing::Values(
        ReportCase{"NotAuthorized", [](Visitor& v) { v.authorization = "1"; }, 9,
                   "Not authorized, no signature", 11},
        ReportCase{"Authorized", [](Visitor& v) { v.authorization = "2"; }, 9,
                   "Authorized successfully", 10},
        ReportCase{"BadAuthorization", [](Visitor& v) { v.authorization = "3"; }, 9,
                   "Bad authorization", 11},
        ReportCase{"OtherAuthorization", [](Visitor& v) { v.authorization = "7"; }, 9, "", -1},
        ReportCase{"PolishInLowerCase", [](Visitor& v) { v.language = "pl"; }, 15, "Polish", -2},
        ReportCase{"English", [](Visitor& v) { v.language = "En"; }, 15, "English", -2},
        ReportCase{"GermanIsNotNamed", [](Visitor& v) { v.language = "DE"; }, 15, "", -2},
        ReportCase{"CustomPairWithoutNameLeftOut",
                   [](Visitor& v) { v.SetCustomVariables("=hidden&plan=gold%20plus&seat=2"); }, 25,
                   "plan: gold plus; seat: 2; ", -2},
        ReportCase{"Secure", [](Visitor& v) { v.secure = true; }, 14, "Yes", -2},
        ReportCase{"Country",
                   [](Visitor& v) {
                       // SetProperty takes the value first and the property's name second. The
                       // flag is set by a separate assignment, since the row's text and its icon
                       // come from different members.
                       v.SetProperty("Poland", "country");
                       v.flagIconId = GetCountryIconId("PL");
                   },
                   5, "Poland", 5163},
        ReportCase{"Id", {}, 13, "v1", -2}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return std::string(info.param.name); });

// The invitation rows of a visitor as the server's full record gives them: the server's two
// counts may disagree (more accepted than sent), be out of range or be no numbers at all; the
// refused ones are never fewer than none and never more than the invitations shown.
TEST_F(VisitorWindowsTest, InvitationRowsFromTheServersRecord)
{
    // The two counts as the server sends them, followed by the texts expected in the three rows.
    // The inputs are strings because they may not be numbers.
    struct Case
    {
        std::string invitations;
        std::string accepted;
        const char* shownInvitations;
        const char* shownAccepted;
        const char* shownRefused;
    };
    // Refused is invitations minus accepted, held at zero or above: 5 and 2 give 3, while 2 and 5
    // would give -3 and show 0. A count that is negative, too large for an int or not a number
    // reads as 0. So -2147483648 accepted becomes 0 before the subtraction, and 2147483647 - 0
    // stays in range where the raw difference would overflow.
    std::vector<Case> cases = {
        {"5", "2", "5", "2", "3"},
        {"2", "5", "2", "5", "0"},
        {"0", "2147483647", "0", "2147483647", "0"},
        {"2147483647", "-2147483648", "2147483647", "0", "2147483647"},
        {"3", "-5", "3", "0", "3"},
        {"1", "99999999999", "1", "0", "1"},
        {"99999999999999999999999", "4", "0", "4", "0"},
        {"abc", "7", "0", "7", "0"},
        {"7", "abc", "7", "0", "7"},
    };
    // Puts each awkward text in one position and a plain 4 in the other. A text read as 0
    // invitations gives 0, 4 and 0 refused; read as 0 accepted it gives 4, 0 and 4 refused.
    for (const test::HostileText& row : test::HostileTexts()) {
        cases.push_back({row.text, "4", "0", "4", "0"});
        cases.push_back({"4", row.text, "4", "0", "4"});
    }
    int n = 0;
    for (const Case& c : cases) {
        // Cuts both texts to 40 characters to keep a failure message readable when the input is
        // very long. Starting at position 0 is valid for an empty string too.
        SCOPED_TRACE(c.invitations.substr(0, 40) + " / " + c.accepted.substr(0, 40));
        // A visitor of its own: the window builds its rows anew for another visitor.
        const std::string id = "v" + std::to_string(++n);
        // Goes through the server's record and not through AddVisitor, so the parsing of the
        // counts is tested as well. Field 15 carries the accepted count and field 16 the
        // invitations, the reverse of the order in Case.
        Feed(Record(id, "VAZO1001S", {{15, c.accepted}, {16, c.invitations}}));
        info->ShowVisitor(id);
        // Stops the test before rows are read by index, should the report be shorter than
        // expected.
        ASSERT_EQ(Report().GetRecords().GetCount(), ReportDlg::kRowCount);
        // The rows are not in the order of the calculation: 19 is accepted, 20 is invitations and
        // 21 is refused.
        EXPECT_EQ(Value(20).toStdString(), c.shownInvitations);
        EXPECT_EQ(Value(19).toStdString(), c.shownAccepted);
        EXPECT_EQ(Value(21).toStdString(), c.shownRefused);
    }
}

// An invitation left open when the chat closes counts as refused, also for a visitor whose
// server counts had more accepted invitations than invitations.
TEST_F(VisitorWindowsTest, ARefusalAfterDisagreeingCountsShowsOne)
{
    // Starts with 5 accepted of 2 invitations, which on its own shows 0 refused. After the chat
    // closes there are 3 invitations, and working out 3 - 5 afresh would still show 0, so the new
    // refusal has to be counted in a way that survives the disagreement.
    Feed(Record("v1", "VAZO1001S", {{15, "5"}, {16, "2"}}));
    const ResourceRef<Visitor> v = Find("v1");
    ASSERT_TRUE(v);
    // Marks the invitation as still open by hand; the closing message fed next is what turns it
    // into a refusal.
    v->invitationPending = true;
    Feed("VAZO1007S^v1");
    info->ShowVisitor("v1");
    EXPECT_EQ(Value(20).toStdString(), "3");
    EXPECT_EQ(Value(21).toStdString(), "1");
}

// "Last visit" is a date of the operator's locale, not the server's raw stamp; a text that
// is no stamp is shown as it came.
TEST_F(VisitorWindowsTest, TheLastVisitIsADateOfTheOperatorsLocale)
{
    // The same moment is given in two forms, compact and with separators, and both must end in the
    // same text. "2026-11-28 15:00" has no seconds, so it does not count as a stamp and passes
    // through unchanged, and an empty text stays empty. Expected dates are built with QLocale, so
    // the test does not depend on the machine's locale.
    const struct
    {
        const char* stamp;
        QString shown;
    } cases[] = {
        {"20261201101500",
         QLocale().toString(QDateTime(QDate(2026, 12, 1), QTime(10, 15)), QLocale::ShortFormat)},
        {"2026-12-01 10:15:00",
         QLocale().toString(QDateTime(QDate(2026, 12, 1), QTime(10, 15)), QLocale::ShortFormat)},
        {"2026-11-28 15:00", QStringLiteral("2026-11-28 15:00")},
        {"", QString()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stamp);
        // A new id for every stamp, because showing the same visitor again leaves the rows as they
        // are.
        const std::string id = "v" + std::to_string(++n);
        // Copied into a std::string so that the set-up function can capture it by value.
        const std::string stamp = c.stamp;
        AddVisitor(id, [stamp](Visitor& v) { v.lastVisit = stamp; });
        info->ShowVisitor(id);
        ASSERT_EQ(Report().GetRecords().GetCount(), ReportDlg::kRowCount);
        EXPECT_EQ(Value(11), c.shown);
        EXPECT_NE(Value(11), QStringLiteral("20261201101500"));
    }
}

// Every row label of the details reads whole ("Language", not "Langu..."): the label
// column is at least as wide as its longest label at the list's font, before and after the
// window shows a visitor.
TEST_F(VisitorWindowsTest, EveryRowLabelShowsWhole)
{
    AddVisitor("v1", [](Visitor& v) { v.SetProperty("pl", "language"); });
    // The empty state comes first, since the label rows exist even while nobody is shown and their
    // column must already be wide enough.
    for (const bool withVisitor : {false, true}) {
        SCOPED_TRACE(withVisitor ? "a visitor" : "nobody");
        if (withVisitor)
            info->ShowVisitor("v1");
        else
            info->Forget();
        ReportControl& report = Report();
        ASSERT_GT(report.GetColumnCount(), 0);
        const ReportColumn* labels = report.GetColumn(0);
        // The header gives the column's real width in pixels, asked for by the index the column
        // itself reports.
        const int width = report.header()->sectionSize(labels->GetIndex());
        // Measures with the font the paint manager draws the rows in; the application's default
        // font could give other widths.
        const QFontMetrics metrics(report.GetPaintManager().textFont);
        ASSERT_EQ(report.GetRecords().GetCount(), ReportDlg::kRowCount);
        for (int row = 0; row < report.GetRecords().GetCount(); ++row) {
            const QString label = report.GetRecords().GetAt(row)->GetItem(0)->GetCaption();
            // The 8 pixels stand for space around the text: a label that measures 60 needs a
            // column of at least 68.
            EXPECT_GE(width, metrics.horizontalAdvance(label) + 8) << label.toStdString();
        }
    }
}

TEST_F(VisitorWindowsTest, AddressesAreLinksOnceTheyHaveAValue)
{
    AddVisitor("v1", [](Visitor& v) {
        v.SetProperty("shop.example.com", "host");
        v.page = "https://shop.example.com/";
        // The keywords get a value on purpose: if their cell is still no link, that is due to the
        // kind of row and not to an empty text. The referrer is left unset for the opposite check.
        v.searchWords = "shoes";
    });
    info->ShowVisitor("v1");
    const auto link = [this](int row) {
        return Report().GetRecords().GetAt(row)->GetItem(1)->IsHyperlink();
    };
    EXPECT_TRUE(link(ReportDlg::kHostRow));
    EXPECT_FALSE(link(ReportDlg::kReferrerRow)) << "no referrer";
    EXPECT_FALSE(link(ReportDlg::kKeywordsRow)) << "the keywords are never a link";
    EXPECT_TRUE(link(ReportDlg::kUrlRow));
}

TEST_F(VisitorWindowsTest, HistoryIsReplacedForAnotherVisitorAndKeptByAnEmptyRefresh)
{
    // A visited page is one text, the address and the title separated by a line break, and the
    // child rows show only the address. The reference is kept because the test later empties this
    // visitor's list behind the window's back.
    Visitor& first = AddVisitor("v1", [](Visitor& v) {
        v.visitedPages = {SharedText("https://a.example/2\nTwo"),
                          SharedText("https://a.example/1\nOne")};
    });
    AddVisitor("v2", [](Visitor& v) { v.visitedPages = {SharedText("https://b.example/\n")}; });
    // The visited pages hang as child records under the URL row; the lambda collects their second
    // column from top to bottom, so order is compared too.
    const auto history = [this] {
        std::vector<std::string> pages;
        ReportRecords& children = Report().GetRecords().GetAt(ReportDlg::kUrlRow)->GetChilds();
        for (int i = 0; i < children.GetCount(); ++i)
            pages.push_back(children.GetAt(i)->GetItem(1)->GetCaption().toStdString());
        return pages;
    };
    info->ShowVisitor("v1");
    EXPECT_EQ(history(), (std::vector<std::string>{"https://a.example/2", "https://a.example/1"}));
    info->ShowVisitor("v2");
    EXPECT_EQ(history(), std::vector<std::string>{"https://b.example/"});
    info->ShowVisitor("v1");
    // Changes the visitor held by the manager directly. The window learns of it at the next tick,
    // which finds the same visitor with an empty list.
    first.visitedPages.clear();
    info->OnTick();
    EXPECT_EQ(history(), (std::vector<std::string>{"https://a.example/2", "https://a.example/1"}))
        << "a refresh without history keeps the rows shown";
}

TEST_F(VisitorWindowsTest, UpdateOnRowsOfAnotherVisitorBuildsThemFirst)
{
    AddVisitor("v1", [](Visitor& v) { v.SetProperty("one.example", "host"); });
    AddVisitor("v2", [](Visitor& v) { v.SetProperty("two.example", "host"); });
    ReportControl& report = Report();
    // Rows of no visitor, and a short list: an update must neither fill by index into them
    // nor show the other visitor's rows.
    report.GetRecords().RemoveAll();
    // The last argument asks for an update of existing rows, but the list has just been emptied.
    // FillReport has to notice this and build all kRowCount rows before it writes values.
    ReportDlg::FillReport(report, VisitorsManager::Instance().FindVisitor("v1", false).Get(), true);
    ASSERT_EQ(report.GetRecords().GetCount(), ReportDlg::kRowCount);
    EXPECT_EQ(Value(ReportDlg::kHostRow), QStringLiteral("one.example"));
    // The row count is right this time but the rows belong to v1, so the count alone cannot decide
    // whether an update is possible. Row 13 shows the id and proves that the whole set now belongs
    // to v2.
    ReportDlg::FillReport(report, VisitorsManager::Instance().FindVisitor("v2", false).Get(), true);
    EXPECT_EQ(Value(ReportDlg::kHostRow), QStringLiteral("two.example"));
    EXPECT_EQ(Value(13), QStringLiteral("v2"));
}

TEST_F(VisitorWindowsTest, TheSameVisitorTwiceRebuildsNothing)
{
    Visitor& v = AddVisitor("v1", [](Visitor& v) { v.SetProperty("one.example", "host"); });
    info->ShowVisitor("v1");
    // The address of the first record tells a refill from a rebuild: filling in place keeps the
    // record, while a rebuild puts other records in the list.
    ReportRecord* firstRow = Report().GetRecords().GetAt(0);
    v.SetProperty("", "country");
    v.SetProperty("changed.example", "host");
    // The visitor has changed but its id has not, so the call returns with the old host still
    // shown. Refreshing is left to the tick.
    info->ShowVisitor("v1");
    EXPECT_EQ(Report().GetRecords().GetAt(0), firstRow);
    EXPECT_EQ(Value(ReportDlg::kHostRow), QStringLiteral("one.example"));
    // The timer's refresh fills the rows in place.
    info->OnTick();
    EXPECT_EQ(Report().GetRecords().GetAt(0), firstRow);
    EXPECT_EQ(Value(ReportDlg::kHostRow), QStringLiteral("changed.example"));
}

TEST_F(VisitorWindowsTest, UnknownVisitorKeepsWhatTheReportShowed)
{
    AddVisitor("v1", [](Visitor& v) { v.SetProperty("one.example", "host"); });
    info->ShowVisitor("v1");
    // The window takes over the unknown id, yet the rows stay as they were because there is no
    // visitor to fill them from. The tick that follows looks up the same unknown id and must leave
    // them alone too.
    info->ShowVisitor("nobody");
    EXPECT_EQ(info->GetVisitorId(), "nobody");
    EXPECT_EQ(Value(ReportDlg::kHostRow), QStringLiteral("one.example"));
    info->OnTick();
    EXPECT_EQ(Value(ReportDlg::kHostRow), QStringLiteral("one.example"));
}

// --- the Geolocation tab --------------------------------------------------------------------

TEST_F(VisitorWindowsTest, GeolocationTabFollowsTheCountry)
{
    // A country together with both coordinates. The third visitor gets none of these, which is
    // what hides the tab.
    const auto located = [](Visitor& v) {
        v.SetProperty("Germany", "country");
        v.SetProperty("52.52", "latitude");
        v.SetProperty("13.40", "longitude");
    };
    AddVisitor("located", located);
    AddVisitor("located2", located);
    AddVisitor("nowhere");
    InfoTab& tab = info->GetTab();

    info->ShowVisitor("located");
    EXPECT_TRUE(info->IsMapTabVisible());
    EXPECT_EQ(info->GetMapWriteCount(), 0) << "no map while Client Details is selected";

    info->ShowVisitor("nowhere");
    EXPECT_FALSE(info->IsMapTabVisible());

    info->ShowVisitor("located");
    // Selecting the tab is what writes the map; showing the visitor while Client Details was
    // selected left the count at 0.
    tab.setCurrentIndex(InfoDlg::kMapTab);
    EXPECT_EQ(info->GetMapWriteCount(), 1);
    // Another visitor with a country while the map is selected: its map at once.
    info->ShowVisitor("located2");
    EXPECT_EQ(info->GetMapWriteCount(), 2);
    EXPECT_EQ(info->GetMapVisitorId(), "located2");

    // Hidden while selected: Client Details is selected.
    info->ShowVisitor("nowhere");
    // The selected tab disappears here, so the selection has to move as well; otherwise the window
    // would stay on a tab that is no longer offered.
    EXPECT_FALSE(info->IsMapTabVisible());
    EXPECT_EQ(tab.currentIndex(), InfoDlg::kDetailsTab);
}

TEST_F(VisitorWindowsTest, MapIsWrittenOncePerVisitor)
{
    AddVisitor("v1", [](Visitor& v) {
        v.SetProperty("Germany", "country");
        v.SetProperty("52.52", "latitude");
        v.SetProperty("13.40", "longitude");
    });
    info->ShowVisitor("v1");
    InfoTab& tab = info->GetTab();
    // Selects the map twice with the details in between. The second selection finds the page
    // already written for this visitor, so the count stays at 1.
    tab.setCurrentIndex(InfoDlg::kMapTab);
    tab.setCurrentIndex(InfoDlg::kDetailsTab);
    tab.setCurrentIndex(InfoDlg::kMapTab);
    EXPECT_EQ(info->GetMapWriteCount(), 1);
    EXPECT_NE(info->GetMapPage().find("Germany"), std::string::npos);
    ASSERT_NE(info->GetMapBrowser(), nullptr);
}

// One set of visitor properties and what the map page made from them must look like. The
// coordinates are texts, as the visitor's properties are.
struct MapCase
{
    const char* name;
    std::string country;
    std::string latitude;
    std::string longitude;
    // Whether the page has content, not whether a write took place: the write count is 1 for
    // either value.
    bool mapWritten;
    // A piece of text that must be absent from the page; empty means there is nothing to look for.
    std::string mustNotContain;
};

void PrintTo(const MapCase& c, std::ostream* os)
{
    *os << c.name;
}

class MapPageTest : public VisitorWindowsTest, public ::testing::WithParamInterface<MapCase>
{
};

TEST_P(MapPageTest, WritesASafePageOrNone)
{
    const MapCase& c = GetParam();
    AddVisitor("v1", [&c](Visitor& v) {
        v.SetProperty(c.country, "country");
        v.SetProperty(c.latitude, "latitude");
        v.SetProperty(c.longitude, "longitude");
    });
    info->ShowVisitor("v1");
    info->GetTab().setCurrentIndex(InfoDlg::kMapTab);
    // The write is counted even when the coordinates are refused. That is why the next check looks
    // at the page itself, which is empty in those cases.
    EXPECT_EQ(info->GetMapWriteCount(), 1);
    EXPECT_EQ(!info->GetMapPage().empty(), c.mapWritten);
    if (!c.mustNotContain.empty()) {
        EXPECT_EQ(info->GetMapPage().find(c.mustNotContain), std::string::npos);
    }
}

// The country with markup must still give a page, but without its script tag in raw form.
// "1;alert(1)" begins with a digit, so reading just the leading number would let it through; the
// whole text has to be a number. 91 is a number but lies beyond the latitude limit of 90, so it
// gives no page either.
INSTANTIATE_TEST_SUITE_P(
    Visitors, MapPageTest,
    ::testing::Values(MapCase{"Plain", "France", "48.85", "2.35", true, ""},
                      MapCase{"HostileCountry", "</script><script>alert(1)</script>", "48.85",
                              "2.35", true, "<script>alert"},
                      MapCase{"NonNumericLatitude", "France", "1;alert(1)", "2.35", false, ""},
                      MapCase{"LatitudeOutOfRange", "France", "91", "2.35", false, ""}),
    [](const ::testing::TestParamInfo<MapCase>& info) { return std::string(info.param.name); });

// Themes 5, 6 and -1 share one style, so a number outside the known range must give that style too
// and must not index past a table.
TEST(InfoTabStyleTest, ThemeGivesTheTabStyles)
{
    const struct
    {
        int theme;
        int appearance;
        int colour;
    } rows[] = {{0, 0, 1},  {1, 3, 8},   {2, 2, 4},   {3, 3, 8},
                {4, 9, 16}, {5, 10, 32}, {6, 10, 32}, {-1, 10, 32}};
    for (const auto& row : rows) {
        const InfoTabStyle style = TabStyleForTheme(row.theme);
        EXPECT_EQ(style.appearance, row.appearance) << "theme " << row.theme;
        EXPECT_EQ(style.colour, row.colour) << "theme " << row.theme;
    }
}

// --- the details window ---------------------------------------------------------------------

TEST_F(VisitorWindowsTest, DetailsWindowOpensOncePerVisitor)
{
    RegisterVisitorWindows();
    AddVisitor("v1", [](Visitor& v) {
        v.SetProperty("Anna", "nick");
        v.SetProperty("one.example", "host");
    });
    VisitorsManager& store = VisitorsManager::Instance();
    {
        // A chat window's View Profile can come after its visitor left: it says so.
        test::RecordedBoxes boxes;
        // The presenter is a plain pointer to a local object, so it is taken back before the block
        // ends and the object is destroyed.
        SetMessageBoxPresenter(&boxes);
        store.ShowVisitorDetails("nobody", nullptr);
        SetMessageBoxPresenter(nullptr);
        EXPECT_EQ(FindVisitorDetailsWindow("nobody"), nullptr);
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_NE(boxes.shown[0].text.find("has left the site"), std::string::npos);
    }

    store.ShowVisitorDetails("v1", nullptr);
    ClientInfoDlg* window = FindVisitorDetailsWindow("v1");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // The nickname stands between U+2068 and U+2069, the Unicode marks that isolate its direction,
    // so a right-to-left name cannot reorder the rest of the title.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("\u2068Anna\u2069 - details"));
    EXPECT_EQ(qobject_cast<QPushButton*>(window->GetDlgItem(ClientInfoDlg::kCloseId))->text(),
              QStringLiteral("Close"));
    EXPECT_EQ(window->GetInfo().GetVisitorId(), "v1");
    EXPECT_EQ(window->GetInfo().GetReport().GetValueText(ReportDlg::kHostRow),
              QStringLiteral("one.example"));

    // Hidden is not closed: the window still exists, so the next request must find it and show it
    // again instead of making a second one.
    window->hide();
    store.ShowVisitorDetails("v1", nullptr);
    EXPECT_EQ(FindVisitorDetailsWindow("v1"), window);
    EXPECT_TRUE(window->isVisible());

    // Closed, it is gone; the next request makes a new one.
    const auto closed = [] {
        // Qt's processEvents does not deliver deferred deletions, so they are sent explicitly
        // here. Without this the closed window would still be found and the wait would run out.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return FindVisitorDetailsWindow("v1") == nullptr;
    };
    // An unusual size, so that finding it again in the new window cannot be mistaken for the
    // default.
    window->resize(610, 480);
    window->close();
    ASSERT_TRUE(test::RunQtUntil(closed));
    store.ShowVisitorDetails("v1", nullptr);
    ASSERT_NE(FindVisitorDetailsWindow("v1"), nullptr);
    EXPECT_EQ(FindVisitorDetailsWindow("v1")->size(), QSize(610, 480))
        << "the new window takes the closed one's placement";
    // Leaves no details window open for the next test, which would otherwise find it under the
    // same id.
    FindVisitorDetailsWindow("v1")->close();
    ASSERT_TRUE(test::RunQtUntil(closed));
}

// The details window opens where the last one was closed; that place may have been on a
// display that is gone or at a larger resolution, or the stored value may be damaged. The
// window opens wholly on the screen all the same.
TEST_F(VisitorWindowsTest, TheDetailsWindowOpensOnTheScreenWhereverItWasClosed)
{
    RegisterVisitorWindows();
    AddVisitor("v1", [](Visitor& v) { v.SetProperty("Anna", "nick"); });
    // The available geometry leaves out taskbars and docks, so a window hidden partly behind one
    // would fail as well.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto closed = [] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return FindVisitorDetailsWindow("v1") == nullptr;
    };
    for (const test::StoredPlace& c : test::StoredPlacesAround(QSize(560, 620))) {
        SCOPED_TRACE(c.name);
        // Overwrites what the previous round's window stored when it closed. The value takes
        // effect because the next request makes a new window.
        GetSessionContext().settings.GetRegistry().SetBinary(
            ClientInfoDlg::kPlacementKey, ClientInfoDlg::kPlacementEntry, c.stored);
        VisitorsManager::Instance().ShowVisitorDetails("v1", nullptr);
        ClientInfoDlg* window = FindVisitorDetailsWindow("v1");
        ASSERT_NE(window, nullptr);
        // Lets the pending show and move events run, so that the frame is measured where the
        // window ends up.
        QApplication::processEvents();
        // The frame includes the title bar and borders, which geometry() leaves out; a window with
        // its title above the screen's edge would otherwise pass.
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(area.contains(frame))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        // Each round needs the window really gone. If it were still there, the next request would
        // only raise it and the stored place would not be read.
        window->close();
        ASSERT_TRUE(test::RunQtUntil(closed));
    }
}

// Escape in the details window closes it, wherever the focus is; in the full list's preview
// the same information window stays where it is.
TEST_F(VisitorWindowsTest, EscapeClosesTheDetailsWindowAndLeavesThePreview)
{
    RegisterVisitorWindows();
    AddVisitor("v1", [](Visitor& v) { v.SetProperty("Anna", "nick"); });
    VisitorsManager& store = VisitorsManager::Instance();
    // Delivers the key straight to the given widget, whatever has the focus. As Qt passes an
    // ignored key press on to the parent, it can travel from an inner control up to its window.
    const auto pressEscape = [](QWidget* target) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(target, &escape);
    };
    store.ShowVisitorDetails("v1", nullptr);
    ClientInfoDlg* window = FindVisitorDetailsWindow("v1");
    ASSERT_NE(window, nullptr);
    // The key goes to the report deep inside the window and not to the window itself, which tests
    // the way up.
    pressEscape(&window->GetInfo().GetReport());
    ASSERT_TRUE(test::RunQtUntil([] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return FindVisitorDetailsWindow("v1") == nullptr;
    }));

    store.SetFullList(nullptr);
    // Switches the preview on before the page is built; the page is then expected to come up with
    // it visible.
    GetSessionContext().settings.SetAt("VisitorsDetails", "1");
    FullVisitorsPage page;
    page.resize(800, 600);
    page.show();
    page.RepopulateVisitors();
    ASSERT_TRUE(page.SelectVisitor("v1"));
    ASSERT_TRUE(page.GetPreview()->isVisible());
    pressEscape(&page.GetPreview()->GetReport());
    EXPECT_TRUE(page.GetPreview()->isVisible());
    // The page is a local object, so the manager's full list is reset before it is destroyed.
    store.SetFullList(nullptr);
}

TEST_F(VisitorWindowsTest, TheChatHistoryOfAVisitorWhoLeftStillOpens)
{
    RegisterVisitorWindows();
    // Chosen from a visitor menu that stayed open while the visitor left.
    VisitorsManager::Instance().RunVisitorMenuCommand("v9", kVisitorMenuChatHistory, nullptr);
    // The menu command returns no window, so the test searches the application's top-level
    // widgets. The cast gives null for other kinds, and the visibility check skips history windows
    // that are not shown.
    CHistoryDlg* shown = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* history = qobject_cast<CHistoryDlg*>(window); history && history->isVisible())
            shown = history;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(ShowVisitorHistory("v9", "v9", nullptr), shown) << "the window is the visitor's";
    // Closes the windows and then runs their deferred deletion at once, so the next test does not
    // find them among the top-level widgets.
    CloseHistoryWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// --- the custom visitor details editor ------------------------------------------------------

TEST_F(VisitorWindowsTest, EditorOffersTheTextVariables)
{
    // An empty name marks a new panel. The switch is set to false on purpose, so the checked box
    // further down shows that the dialog overrides it for a new panel.
    AdvancedDetailsDlg dialog;
    dialog.panelName = "";
    dialog.enabled = false;
    dialog.Create(AdvancedDetailsDlg::IDD, nullptr);
    std::vector<std::string> groups;
    ASSERT_TRUE(GetTextVariableGroups(groups, GetTextVariables()));
    QComboBox& types = *dialog.GetTypeList();
    ASSERT_EQ(types.count(), static_cast<int>(groups.size()));
    EXPECT_EQ(types.currentText().toStdString(), groups.front());
    EXPECT_TRUE(dialog.GetEnableBox()->isChecked()) << "a new panel starts enabled";
    // The texts of the template, by control id.
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Custom Visitor Details"));
    EXPECT_EQ(qobject_cast<QPushButton*>(dialog.GetDlgItem(AdvancedDetailsDlg::kOkId))->text(),
              QStringLiteral("OK"));
    EXPECT_EQ(dialog.GetEnableBox()->text(), QStringLiteral("Enable custom visitors details"));

    // The visitor group: its first variable is selected and its placeholder shown.
    types.setCurrentText(QStringLiteral("Visitor"));
    QComboBox& variables = *dialog.GetVariableList();
    std::vector<std::string> labels;
    ASSERT_TRUE(GetTextVariableLabels(GetTextVariables(), "Visitor", labels));
    ASSERT_EQ(variables.count(), static_cast<int>(labels.size()));
    EXPECT_EQ(variables.currentIndex(), 0);
    EXPECT_EQ(dialog.GetPlaceholder(), GetTextVariable(GetTextVariables(), "Visitor", labels[0]));
    // Choosing another variable by its text must refresh the placeholder through the list's change
    // signal; the test calls no update itself.
    variables.setCurrentText(QStringLiteral("Country"));
    EXPECT_EQ(dialog.GetPlaceholder(), "{!Visitor_Country}");
    // GetPlaceholder could be right while the operator sees something else, so the edit field is
    // read as well.
    EXPECT_EQ(
        qobject_cast<QLineEdit*>(dialog.GetDlgItem(AdvancedDetailsDlg::kPlaceholderId))->text(),
        QStringLiteral("{!Visitor_Country}"));
    // A new group selects its first variable again, and the placeholder follows without a choice
    // in the second list.
    types.setCurrentText(QStringLiteral("Connection"));
    EXPECT_EQ(dialog.GetPlaceholder(), "{!Server_Address}");
}

TEST_F(VisitorWindowsTest, EditorShowsTheStoredSwitchOfANamedPanel)
{
    // The case that matters is false: a new panel starts enabled, but a named one must keep the
    // switch it was stored with.
    for (const bool stored : {false, true}) {
        AdvancedDetailsDlg dialog;
        dialog.panelName = "CRM";
        dialog.panelHtml = "<b>{!Visitor_ID}</b>";
        dialog.enabled = stored;
        dialog.Create(AdvancedDetailsDlg::IDD, nullptr);
        EXPECT_EQ(dialog.GetEnableBox()->isChecked(), stored);
        EXPECT_EQ(dialog.GetHtmlBox()->toPlainText(), QStringLiteral("<b>{!Visitor_ID}</b>"));
        dialog.GetNameBox()->setText(QStringLiteral("CRM 2"));
        // The opposite of the stored value, so that the result cannot be right by simply leaving
        // the field untouched.
        dialog.GetEnableBox()->setChecked(!stored);
        // OK is what copies the widgets back into the dialog's public fields; until then panelName
        // and enabled hold their old values.
        dialog.OnOK();
        EXPECT_EQ(dialog.result(), AdvancedDetailsDlg::kOkId);
        EXPECT_EQ(dialog.panelName, "CRM 2");
        EXPECT_EQ(dialog.enabled, !stored);
    }
}

// The store keeps no panel without a name: OK with an empty name would close the editor and
// drop the template typed into it. The editor stays open with what was typed and says why;
// once named, OK closes it with the same template.
TEST_F(VisitorWindowsTest, EditorKeepsATemplateWithoutANameAndSaysSo)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    // A failed ASSERT returns from the test at once, and this guard still takes the presenter
    // back. It is declared after the recorder and before the dialog, so on leaving the dialog goes
    // first, then the presenter is reset, then the recorder is destroyed.
    const struct Unset
    {
        ~Unset() { SetMessageBoxPresenter(nullptr); }
    } unset;
    AdvancedDetailsDlg dialog;
    dialog.Create(AdvancedDetailsDlg::IDD, nullptr);
    dialog.show();
    dialog.GetHtmlBox()->setPlainText(QStringLiteral("<p>{!Visitor_Nick}</p>"));
    dialog.OnOK();
    EXPECT_TRUE(dialog.isVisible()) << "the typed template stays in the open window";
    EXPECT_NE(dialog.result(), AdvancedDetailsDlg::kOkId);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LoadResString(AdvancedDetailsDlg::kNameNeededText));
    EXPECT_EQ(dialog.GetHtmlBox()->toPlainText(), QStringLiteral("<p>{!Visitor_Nick}</p>"));

    dialog.GetNameBox()->setText(QStringLiteral("CRM"));
    dialog.OnOK();
    // The count is still 1, so the accepted OK brought up no second message.
    EXPECT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(dialog.result(), AdvancedDetailsDlg::kOkId);
    EXPECT_EQ(dialog.panelName, "CRM");
    EXPECT_EQ(dialog.panelHtml, "<p>{!Visitor_Nick}</p>");
}

// Adds an own contact to the window fixture, because the custom panel is kept as a property of
// that contact. No real editor opens in these tests; AnswerWith supplies its result.
class CrmPanelTest : public VisitorWindowsTest
{
protected:
    void SetUp() override
    {
        VisitorWindowsTest::SetUp();
        RizerodStore& contacts = GetRizerodStore();
        contacts.Clear();
        contacts.InsertRizerod("c1", {}, true);
        contacts.SetMyId("c1");
        // The manager keeps its panel from one test to the next. Loading an element with an empty
        // name empties it, so a test starts with no panel.
        VisitorsManager::Instance().LoadCrmPanel(BuildCrmPanelXml("", false, ""));
    }
    void TearDown() override
    {
        GetRizerodStore().Clear();
        VisitorWindowsTest::TearDown();
    }
    // The editor as the operator leaves it: these values, then OK.
    static void AnswerWith(std::string name, std::string html, bool enabled)
    {
        // The editor function runs later, inside EditCrmPanel, when the parameters are gone; the
        // statics keep the values until then. A second call replaces the first answer.
        static std::string s_name;
        static std::string s_html;
        static bool s_enabled;
        s_name = std::move(name);
        s_html = std::move(html);
        s_enabled = enabled;
        // The first function, which is not needed here, stays null. The second stands for the
        // editor: it changes the panel through its reference parameters, and true means OK.
        SetVisitorWindows({nullptr, [](std::string& n, std::string& h, bool& e) {
                               n = s_name;
                               h = s_html;
                               e = s_enabled;
                               return true;
                           }});
    }
};

TEST_F(CrmPanelTest, OkWithoutANameStoresNothing)
{
    // The editor's own check for a name is bypassed here, so this shows that EditCrmPanel itself
    // also refuses a panel without one.
    AnswerWith("", "<p>x</p>", true);
    VisitorsManager::Instance().EditCrmPanel();
    EXPECT_EQ(GetRizerodStore().GetMyProperty("crm_panel"), "");
    EXPECT_EQ(VisitorsManager::Instance().GetCrmPanelHtml(), "");
}

TEST_F(CrmPanelTest, PanelRoundTripsThroughTheOwnContact)
{
    // Gathers what XML escaping can damage: both kinds of quotes, an ampersand, a caret, an entity
    // that must stay an entity, and a CR LF pair that an XML parser would reduce to one line feed
    // if it were written raw. The comparison at the end is exact.
    const std::string html = "<div class=\"crm\" title='a & b'>{!Visitor_Nick} ^ -1 &lt;x&gt;"
                             "</div>\r\n<p>second line</p>";
    AnswerWith("CRM & more", html, true);
    VisitorsManager& store = VisitorsManager::Instance();
    store.EditCrmPanel();
    // Not signed in here, OK keeps the panel for this run only; what it would store is its
    // element.
    EXPECT_EQ(GetRizerodStore().GetMyProperty("crm_panel"), "");
    const std::string stored = BuildCrmPanelXml(store.GetCrmPanelName(), store.IsCrmPanelEnabled(),
                                                store.GetCrmPanelHtml());
    EXPECT_EQ(stored.find("^"), std::string::npos) << "the HTML is stored escaped";

    // Another run: the sign-in puts the own contact's value back, and the panel is read from
    // it.
    ASSERT_EQ(GetRizerodStore().SetMyProperty("crm_panel", stored), 1);
    // Empties the panel first, so the values checked below can only come from the stored text and
    // not from the edit above.
    store.LoadCrmPanel(BuildCrmPanelXml("", false, ""));
    store.LoadCrmPanel(GetRizerodStore().GetMyProperty("crm_panel"));
    EXPECT_EQ(store.GetCrmPanelName(), "CRM & more");
    EXPECT_EQ(store.GetCrmPanelHtml(), html);
    EXPECT_TRUE(store.IsCrmPanelEnabled());

    // What cannot be read changes nothing.
    store.LoadCrmPanel("<crm_panel Name=\"broken\"");
    // An empty text differs from an element with an empty name: the element clears the panel, as
    // the load above relies on, while an empty text leaves it as it is.
    store.LoadCrmPanel("");
    EXPECT_EQ(store.GetCrmPanelName(), "CRM & more");
}

// The panel's HTML is read back with the old "%5E;" still taken for "^": a literal one, as
// in a percent-encoded address of a link, comes back as typed at the next sign-in.
TEST(CrmPanelXmlTest, ALiteralOldCaretFormReadsBackAsTyped)
{
    // The second text already contains escapes such as &#94; and &#37;5E;. They must come back as
    // those characters, so escaping has to cover the ampersand as well and be undone exactly once.
    for (const std::string html :
         {"<a href=\"https://crm.example/?q={!Visitor_Nick}%5E;x\">%5E;%5E;</a>",
          "%5E; ^ &#94; &#37;5E; %25"}) {
        SCOPED_TRACE(html);
        std::string name;
        std::string read;
        bool enabled = false;
        ASSERT_TRUE(ParseCrmPanelXml(BuildCrmPanelXml("CRM", true, html), name, enabled, read));
        EXPECT_EQ(read, html);
    }
}

TEST_F(CrmPanelTest, EditorStartsFromThePanelAndCancelKeepsIt)
{
    AnswerWith("Panel", "<i>1</i>", false);
    VisitorsManager& store = VisitorsManager::Instance();
    store.EditCrmPanel();
    // Static so that the lambda, which captures nothing, can write to it. It is emptied by hand
    // because it would keep its content if the test ran twice in one process.
    static std::vector<std::string> seen;
    seen.clear();
    // Plays an operator who changes the name and then cancels. The function receives the current
    // panel in its parameters, and the changed name must be dropped because it returns false.
    SetVisitorWindows({nullptr, [](std::string& n, std::string& h, bool& e) {
                           seen = {n, h, e ? "1" : "0"};
                           n = "changed";
                           return false;
                       }});
    store.EditCrmPanel();
    EXPECT_EQ(seen, (std::vector<std::string>{"Panel", "<i>1</i>", "0"}));
    EXPECT_EQ(store.GetCrmPanelName(), "Panel");
}

// What the operator hears after OK in the editor: the own contact knows the panel's property
// (as after its first store), and either holds the panel already or not, with no server
// behind the session to take a change, or with the session ended as the link dropped.
struct CrmStoreCase
{
    const char* name;
    std::string storedName; // the panel the own contact holds
    std::string editedName; // the panel after OK
    // Set in the session context before the edit; the fixture's TearDown puts it back to false.
    bool sessionReady;
    // Whether a message box is expected after OK.
    bool toldNotStored;
};

void PrintTo(const CrmStoreCase& c, std::ostream* os)
{
    *os << c.name;
}

// Adds recorded message boxes to the panel fixture. The recorder is a member, so it exists for as
// long as the presenter points to it.
class CrmPanelStoreTest : public CrmPanelTest, public ::testing::WithParamInterface<CrmStoreCase>
{
protected:
    void SetUp() override
    {
        CrmPanelTest::SetUp();
        SetMessageBoxPresenter(&boxes);
    }
    void TearDown() override
    {
        // Undoes what a case leaves in shared objects: the presenter, the ready session and the
        // dictionary row. The base TearDown clears the contacts and the window functions.
        SetMessageBoxPresenter(nullptr);
        GetSessionContext().sessionReady = false;
        GetRizerodStore().ClearDictionary();
        CrmPanelTest::TearDown();
    }
    test::RecordedBoxes boxes;
};

TEST_P(CrmPanelStoreTest, OnlyAPanelThatDidNotReachTheServerIsReportedNotStored)
{
    const CrmStoreCase& c = GetParam();
    const std::string html = "<p>{!Visitor_Nick}</p>";
    RizerodStore& contacts = GetRizerodStore();
    contacts.AddDictionaryRow("77", "crm_panel", "private", "$");
    // The sign-in restores the own contact's panel, then the session is ready.
    const std::string stored = BuildCrmPanelXml(c.storedName, true, html);
    ASSERT_EQ(contacts.SetMyProperty("crm_panel", stored), 1);
    VisitorsManager& store = VisitorsManager::Instance();
    store.LoadCrmPanel(stored);
    GetSessionContext().sessionReady = c.sessionReady;

    AnswerWith(c.editedName, html, true);
    store.EditCrmPanel();
    // The edited panel stays in use for this run whether or not it could be stored; only the
    // message differs.
    EXPECT_EQ(store.GetCrmPanelName(), c.editedName);
    ASSERT_EQ(boxes.shown.size(), c.toldNotStored ? 1u : 0u);
    if (c.toldNotStored) {
        EXPECT_EQ(boxes.shown[0].text, LoadResString(61270));
        // Nothing passes for stored: a later OK of the same panel is told again.
        EXPECT_EQ(contacts.GetMyProperty("crm_panel"), stored);
    }
}

// The first case has no server either, but the element built after OK equals the one the contact
// holds, so nothing needs sending and nobody is told. With "CRM 2" the element differs, and the
// change fails with the session ready as well as with the session ended.
INSTANTIATE_TEST_SUITE_P(
    Cases, CrmPanelStoreTest,
    ::testing::Values(CrmStoreCase{"OkWithoutAChange", "CRM", "CRM", true, false},
                      CrmStoreCase{"ChangeWithoutALink", "CRM", "CRM 2", true, true},
                      CrmStoreCase{"ChangeWithTheLinkDown", "CRM", "CRM 2", false, true}),
    [](const ::testing::TestParamInfo<CrmStoreCase>& info) { return info.param.name; });

// --- the full list's preview ----------------------------------------------------------------

TEST_F(VisitorWindowsTest, PreviewShowsTheFocusedVisitor)
{
    VisitorsManager::Instance().SetFullList(nullptr);
    GetSessionContext().settings.SetAt("VisitorsDetails", "1");
    FullVisitorsPage page;
    page.resize(800, 600);
    page.show();
    AddVisitor("v1", [](Visitor& v) { v.SetProperty("one.example", "host"); });
    AddVisitor("v2", [](Visitor& v) { v.SetProperty("two.example", "host"); });
    page.RepopulateVisitors();
    ASSERT_NE(page.GetPreview(), nullptr);
    EXPECT_TRUE(page.GetPreview()->isVisible());
    // The list ends above the preview, so the two do not overlap and no row is covered.
    EXPECT_LE(page.GetReport().geometry().bottom(), page.GetPreview()->geometry().top());

    ASSERT_TRUE(page.SelectVisitor("v2"));
    EXPECT_EQ(page.GetPreview()->GetVisitorId(), "v2");
    EXPECT_EQ(page.GetPreview()->GetReport().GetValueText(ReportDlg::kHostRow),
              QStringLiteral("two.example"));

    // The list's tick refreshes the preview in place.
    VisitorsManager::Instance().FindVisitor("v2", false)->SetProperty("new.example", "host");
    page.OnTick();
    EXPECT_EQ(page.GetPreview()->GetReport().GetValueText(ReportDlg::kHostRow),
              QStringLiteral("new.example"));

    // Cleared, the preview forgets the visitor; the next repopulation shows the first row.
    page.Clear();
    EXPECT_EQ(page.GetPreview()->GetVisitorId(), "");
    // The stale mark sets a preview emptied by Clear apart from one that shows a visitor, and
    // tells the next repopulation to fill it.
    EXPECT_TRUE(page.IsPreviewStale());

    page.SetDetailsShown(false);
    EXPECT_FALSE(page.GetPreview()->isVisible());
    // With the preview hidden its space goes back to the list, which then takes the page's full
    // height.
    EXPECT_EQ(page.GetReport().geometry().height(), page.height());
    VisitorsManager::Instance().SetFullList(nullptr);
}

} // namespace
