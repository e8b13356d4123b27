#include "visitors/ui/visitors_dlg.h"

#include "visitors/ui/report_dlg.h"

#include "controls/clipboard.h"
#include "controls/report_control.h"
#include "controls/report_paint_manager.h"
#include "core/line_escape.h"
#include "core/text_helpers.h"
#include "core/time_helpers.h"
#include "core/url_encoding.h"

#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/visitors/visitors_fixture.h"

#include <QAbstractItemModel>
#include <QMenu>
#include <QPoint>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;
using vexlo::test::VisitorsFixture;

namespace {

// Both visitor lists, whose rows share the texts that many rows show alike.
class VisitorCellsTest : public VisitorsFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        VisitorsFixture::SetUp();
        VisitorsManager::Instance().SetFullList(nullptr);
        full = std::make_unique<FullVisitorsPage>();
        full->resize(900, 400);
        lite = std::make_unique<LiteVisitorsPage>();
        lite->resize(400, 400);
        GetSessionContext().signedIn = true;
        GetSessionContext().sessionReady = true;
    }
    void TearDown() override
    {
        // The session's settings outlive the test: preview lines on again, as by default.
        GetSessionContext().settings.SetIntSetting("VisitorsPreview", 1, false);
        lite.reset();
        full.reset();
        GetSessionContext().signedIn = false;
        GetSessionContext().sessionReady = false;
        VisitorsFixture::TearDown();
    }

    // The text a list shows in a visitor's cell: a cell the list leaves out reads as empty.
    static QString Cell(const VisitorsDlg& list, const std::string& id, int item)
    {
        const VisitorRecord* row = list.FindVisitorRow(Find(id).Get());
        const ReportRecordItem* cell = row ? row->GetItem(item) : nullptr;
        return cell ? cell->GetCaption() : QString();
    }
    // Shows, draws and hides both lists (a freed text or row would be read here).
    void Draw()
    {
        for (VisitorsDlg* list :
             {static_cast<VisitorsDlg*>(full.get()), static_cast<VisitorsDlg*>(lite.get())}) {
            list->RepopulateVisitors();
            list->show();
            list->GetReport().viewport()->repaint();
            list->hide();
        }
    }

    std::unique_ptr<FullVisitorsPage> full;
    std::unique_ptr<LiteVisitorsPage> lite;
};

const std::map<int, std::string> kAlike = {
    {3, "host.example.net"},
    {4, "https://shop.example.com/"},
    {11, "Anna"},
    {13, "2"},
    {25, "1;2;DE;germany;berlin;berlin;10115;Europe/Berlin;isp;dsl;Example.NET"},
};

// Two visitors show the same texts; when one of them changes, its rows in both lists show
// the new values and the other visitor's rows keep theirs.
TEST_F(VisitorCellsTest, AVisitorWhoseValuesChangeShowsTheNewValuesAndTheOtherKeepsItsOwn)
{
    Feed(Record("v1", "VAZO1001S", kAlike));
    Feed(Record("v2", "VAZO1001S", kAlike));
    const struct
    {
        int item;
        const char* before;
        const char* after;
        bool compact; // the compact list has a column for the cell
    } cases[] = {
        {1, "host.example.net", "other.example.org", true},
        {2, "Anna", "Bert", true},
        {5, "https://shop.example.com/", "https://shop.example.com/cart", true},
        {8, "Germany", "France", false},
        {9, "Berlin", "Ile-de-France", false},
        {10, "Berlin", "Paris", false},
        {12, "0", "1", true},
    };
    for (const auto& c : cases) {
        for (const char* id : {"v1", "v2"}) {
            EXPECT_EQ(Cell(*full, id, c.item).toStdString(), c.before) << c.item << id;
            EXPECT_EQ(Cell(*lite, id, c.item).toStdString(), c.compact ? c.before : "")
                << c.item << id;
        }
    }
    Draw();

    Visitor& v1 = *Find("v1");
    v1.SetProperty("other.example.org", "host");
    v1.SetProperty("Bert", "nick");
    v1.SetProperty("France", "country");
    v1.SetProperty("Ile-de-France", "region");
    v1.SetProperty("Paris", "city");
    v1.page = "https://shop.example.com/cart";
    v1.visits = 1;
    ASSERT_TRUE(full->UpdateVisitorRow(&v1));
    ASSERT_TRUE(lite->UpdateVisitorRow(&v1));
    for (const auto& c : cases) {
        EXPECT_EQ(Cell(*full, "v1", c.item).toStdString(), c.after) << c.item;
        EXPECT_EQ(Cell(*lite, "v1", c.item).toStdString(), c.compact ? c.after : "") << c.item;
        EXPECT_EQ(Cell(*full, "v2", c.item).toStdString(), c.before) << c.item;
        EXPECT_EQ(Cell(*lite, "v2", c.item).toStdString(), c.compact ? c.before : "") << c.item;
    }
    Draw();
}

// A visitor who leaves takes its rows with it; the rows that showed the same texts keep
// showing them and the lists draw.
TEST_F(VisitorCellsTest, AVisitorWhoLeavesTakesItsRowsAndTheOthersKeepTheirTexts)
{
    Feed(Record("v1", "VAZO1001S", kAlike));
    Feed(Record("v2", "VAZO1001S", kAlike));
    Feed("VAZO1010S^v1^https://shop.example.com/cart^$^$^$^$");
    Draw();
    const ResourceRef<Visitor> gone = Find("v1");
    ASSERT_TRUE(gone);
    // No offline visitors kept: the visitor goes with its rows at once.
    GetSessionContext().settings.SetAt("MaxOfflineWebClients", "0");
    Feed("VAZO1009S^v1");
    Draw();
    for (VisitorsDlg* list :
         {static_cast<VisitorsDlg*>(full.get()), static_cast<VisitorsDlg*>(lite.get())}) {
        EXPECT_EQ(list->FindVisitorRow(gone.Get()), nullptr);
        EXPECT_EQ(list->GetReport().GetRowCount(), 1);
        EXPECT_EQ(Cell(*list, "v2", 1), QStringLiteral("host.example.net"));
        EXPECT_EQ(Cell(*list, "v2", 5), QStringLiteral("https://shop.example.com/"));
        EXPECT_EQ(Cell(*list, "v2", 12), QStringLiteral("0"));
    }
    EXPECT_EQ(Cell(*full, "v2", 8), QStringLiteral("Germany"));
}

// The preview line is kept only while preview lines are shown, and when they are switched
// on it shows the visitor as it is now.
TEST_F(VisitorCellsTest, PreviewLinesAreMadeWhenSwitchedOnFromTheVisitorAsItIsNow)
{
    Feed(Record("v1", "VAZO1001S", {{23, "Shoes"}}));
    full->SetPreview(false, false);
    VisitorRecord* row = full->FindVisitorRow(Find("v1").Get());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->GetItemPreview(), nullptr);
    Find("v1")->pageTitle = "Boots";
    full->SetPreview(true, false);
    ASSERT_TRUE(row->GetItemPreview());
    EXPECT_EQ(row->GetItemPreview()->GetCaption(), QStringLiteral("Title: \u2068Boots\u2069"));
    Feed(Record("v2", "VAZO1001S", {{23, "Hats"}}));
    const VisitorRecord* later = full->FindVisitorRow(Find("v2").Get());
    ASSERT_TRUE(later && later->GetItemPreview()) << "a row made while previews show has one";
    EXPECT_EQ(later->GetItemPreview()->GetCaption(), QStringLiteral("Title: \u2068Hats\u2069"));
    EXPECT_EQ(lite->FindVisitorRow(Find("v2").Get())->GetItemPreview(), nullptr);
    Draw();
    full->SetPreview(false, false);
    EXPECT_EQ(row->GetItemPreview(), nullptr);
    Draw();
}

// The texts a row reads from its visitor when shown (host, nick, page, referrer, search
// words) and the preview line: after a change and the row's refresh both lists show the new
// values, the other visitor with the same old values keeps them, and a list sorted by one
// of those columns orders the rows by the new text.
TEST_F(VisitorCellsTest, TextsReadFromTheVisitorFollowItsChangesAndSortByThem)
{
    std::map<int, std::string> fields = kAlike;
    fields[5] = "https://www.google.com/search?q=red+shoes";
    fields[7] = "20261130093000"; // without a last visit the referrer is not kept
    fields[23] = "Shoes";
    Feed(Record("v1", "VAZO1001S", fields));
    Feed(Record("v2", "VAZO1001S", fields));
    full->SetPreview(true, false);
    const struct
    {
        int item;
        const char* before;
        const char* after;
    } cases[] = {
        {6, "https://www.google.com/search?q=red+shoes", "https://www.google.org/?q=blue+hats"},
        {7, "red shoes", "blue hats"},
    };
    for (const auto& c : cases) {
        for (const char* id : {"v1", "v2"}) {
            EXPECT_EQ(Cell(*full, id, c.item).toStdString(), c.before) << c.item << id;
            EXPECT_EQ(Cell(*lite, id, c.item), QString()) << "no compact column " << c.item;
        }
    }
    Draw();

    Visitor& v1 = *Find("v1");
    v1.referrer = cases[0].after;
    v1.searchWords = cases[1].after;
    v1.pageTitle = "Hats";
    v1.page = "https://a.example/";
    ASSERT_TRUE(full->UpdateVisitorRow(&v1));
    ASSERT_TRUE(lite->UpdateVisitorRow(&v1));
    for (const auto& c : cases) {
        EXPECT_EQ(Cell(*full, "v1", c.item).toStdString(), c.after) << c.item;
        EXPECT_EQ(Cell(*full, "v2", c.item).toStdString(), c.before) << c.item;
    }
    EXPECT_TRUE(full->FindVisitorRow(&v1)->GetItemPreview()->GetCaption().startsWith(
        QStringLiteral("Keywords: \u2068blue hats\u2069 Title: \u2068Hats\u2069\r\n")));
    EXPECT_TRUE(full->FindVisitorRow(Find("v2").Get())
                    ->GetItemPreview()
                    ->GetCaption()
                    .startsWith(QStringLiteral(
                        "Keywords: \u2068red shoes\u2069 Title: \u2068Shoes\u2069\r\n")));

    // Sorted by the page, then by the referrer, descending: v1's new texts order it.
    for (const auto& [item, first] : {std::pair{5, "v2"}, {6, "v1"}}) {
        for (VisitorsDlg* list :
             {static_cast<VisitorsDlg*>(full.get()), static_cast<VisitorsDlg*>(lite.get())}) {
            if (list == lite.get() && !VisitorRecord::IsShownCompact(item))
                continue;
            ReportColumn* column = list->GetReport().FindColumn(item);
            ASSERT_TRUE(column) << item;
            list->GetReport().SetSortColumn(column, false);
            ReportControl::Repopulate(&list->GetReport());
            ASSERT_EQ(list->GetReport().GetRowCount(), 2);
            EXPECT_EQ(list->GetReport().GetRow(0)->GetRecord(),
                      list->FindVisitorRow(Find(first).Get()))
                << item;
        }
    }
    Draw();
}

// The time cells show "hh:mm:ss" (hours of the day) of the seconds the five-second pass
// gave them, in both lists, and sort by the time.
TEST_F(VisitorCellsTest, TimeCellsShowHoursMinutesSecondsAndSortByTheTime)
{
    const struct
    {
        const char* id;
        std::int64_t onPage;
        std::int64_t onSite;
        const char* pageText;
        const char* siteText;
    } cases[] = {
        {"v1", 3725, 90061, "01:02:05", "01:01:01"},
        {"v2", 59, 86399, "00:00:59", "23:59:59"},
        {"v3", 0, 36000, "00:00:00", "10:00:00"},
    };
    for (const auto& c : cases) {
        Feed(Record(c.id, "VAZO1001S"));
        Visitor& v = *Find(c.id);
        // Left: the times stand still at the last time the visitor was seen.
        v.StoreState(kVisitorLeft);
        v.lastSeen = 1'000'000;
        v.pageEnteredTime = v.lastSeen - c.onPage;
        v.visitStarted = v.lastSeen - c.onSite;
        ASSERT_TRUE(full->UpdateVisitorRow(&v));
        ASSERT_TRUE(lite->UpdateVisitorRow(&v));
    }
    for (const auto& c : cases) {
        for (const VisitorsDlg* list :
             {static_cast<VisitorsDlg*>(full.get()), static_cast<VisitorsDlg*>(lite.get())}) {
            EXPECT_EQ(Cell(*list, c.id, 20).toStdString(), c.pageText) << c.id;
            EXPECT_EQ(Cell(*list, c.id, 21).toStdString(), c.siteText) << c.id;
        }
    }
    const struct
    {
        int item;
        bool ascending;
        std::vector<std::string> order;
    } sorts[] = {
        {20, true, {"v3", "v2", "v1"}},
        {20, false, {"v1", "v2", "v3"}},
        {21, true, {"v1", "v3", "v2"}},
    };
    for (const auto& sort : sorts) {
        for (VisitorsDlg* list :
             {static_cast<VisitorsDlg*>(full.get()), static_cast<VisitorsDlg*>(lite.get())}) {
            list->GetReport().SetSortColumn(list->GetReport().FindColumn(sort.item),
                                            sort.ascending);
            ReportControl::Repopulate(&list->GetReport());
            ASSERT_EQ(list->GetReport().GetRowCount(), 3);
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(list->GetReport().GetRow(i)->GetRecord(),
                          list->FindVisitorRow(Find(sort.order[static_cast<std::size_t>(i)]).Get()))
                    << sort.item << " " << i;
            }
        }
    }
    Draw();
}

// "Start time" shows the clock only within a day of the visit's start and a day-first date
// after that; both lists sort it by the time itself. The visits span more than a day of
// clock texts, so a midnight lies between two of them whatever the time of the run: their
// texts are then out of the times' order, as are the day-first dates and the mix of both.
TEST_F(VisitorCellsTest, StartTimeSortsByTheTimeNotByItsText)
{
    const std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    const struct
    {
        const char* id;
        std::int64_t ago; // seconds before the run
    } visitors[] = {
        {"v1", 60},         {"v2", 3 * 3600},         {"v3", 9 * 3600},
        {"v4", 17 * 3600},  {"v5", 24 * 3600 + 1800}, {"v6", 30 * 3600},
        {"v7", 11 * 86400}, {"v8", 40 * 86400},       {"v9", 400 * 86400},
    };
    // The server's time of entering the page, which the text is made of once.
    for (const auto& c : visitors) {
        Feed(Record(c.id, "VAZO1001S", {{8, FormatLocalTime(now - c.ago, "%Y%m%d%H%M%S")}}));
        Visitor& v = *Find(c.id);
        ASSERT_EQ(v.pageEnteredTime, now - c.ago) << c.id;
        ASSERT_TRUE(full->UpdateVisitorRow(&v));
        ASSERT_TRUE(lite->UpdateVisitorRow(&v));
    }
    // The texts stay as they were: the clock within a day, the date and clock after it.
    for (const auto& c : visitors) {
        const char* format = c.ago / 3600 >= 25 ? "%d-%m-%y %H:%M:%S" : "%H:%M:%S";
        for (const VisitorsDlg* list :
             {static_cast<VisitorsDlg*>(full.get()), static_cast<VisitorsDlg*>(lite.get())})
            EXPECT_EQ(Cell(*list, c.id, 19).toStdString(), FormatLocalTime(now - c.ago, format))
                << c.id;
    }
    const int count = static_cast<int>(std::size(visitors));
    for (const bool up : {true, false}) {
        for (VisitorsDlg* list :
             {static_cast<VisitorsDlg*>(full.get()), static_cast<VisitorsDlg*>(lite.get())}) {
            list->GetReport().SetSortColumn(list->GetReport().FindColumn(19), up);
            ReportControl::Repopulate(&list->GetReport());
            ASSERT_EQ(list->GetReport().GetRowCount(), count);
            for (int i = 0; i < count; ++i) {
                // Ascending is the earliest start first: the visitor started longest ago.
                const auto& c = visitors[static_cast<std::size_t>(up ? count - 1 - i : i)];
                EXPECT_EQ(list->GetReport().GetRow(i)->GetRecord(),
                          list->FindVisitorRow(Find(c.id).Get()))
                    << (up ? "ascending" : "descending") << " row " << i << " "
                    << Cell(*list, c.id, 19).toStdString();
            }
        }
    }
    Draw();
}

// The counters (visits, page views, chats, invitations) sort as numbers in both lists: a
// visitor with 9 page views comes before one with 10, not after it as the texts would.
TEST_F(VisitorCellsTest, CounterCellsSortAsNumbers)
{
    const struct
    {
        const char* id;
        std::int32_t count;
    } visitors[] = {{"v1", 10}, {"v2", 9}, {"v3", 100}, {"v4", 0}, {"v5", 21}};
    for (const auto& c : visitors) {
        Feed(Record(c.id, "VAZO1001S"));
        Visitor& v = *Find(c.id);
        v.visits = c.count;
        v.pageViews = c.count;
        v.chats = c.count;
        v.acceptedInvitations = c.count;
        v.invitations = c.count;
        v.refusedInvitations = c.count;
        ASSERT_TRUE(full->UpdateVisitorRow(&v));
        ASSERT_TRUE(lite->UpdateVisitorRow(&v));
    }
    const std::vector<std::string> ascending = {"v4", "v2", "v1", "v5", "v3"};
    for (int item = 12; item <= 17; ++item) {
        for (const bool up : {true, false}) {
            for (VisitorsDlg* list :
                 {static_cast<VisitorsDlg*>(full.get()), static_cast<VisitorsDlg*>(lite.get())}) {
                list->GetReport().SetSortColumn(list->GetReport().FindColumn(item), up);
                ReportControl::Repopulate(&list->GetReport());
                ASSERT_EQ(list->GetReport().GetRowCount(), 5);
                for (int i = 0; i < 5; ++i) {
                    const std::string& id = ascending[static_cast<std::size_t>(up ? i : 4 - i)];
                    EXPECT_EQ(list->GetReport().GetRow(i)->GetRecord(),
                              list->FindVisitorRow(Find(id).Get()))
                        << "item " << item << (up ? " ascending" : " descending") << " row " << i;
                }
            }
        }
    }
    Draw();
}

class VisitorCellsHostileTest : public VisitorCellsTest,
                                public ::testing::WithParamInterface<test::HostileText>
{
};

// What a visitor's browser sends reaches the cells of both lists as the same characters,
// also when another visitor sends the same text (the rows share it) and one of them
// changes it.
TEST_P(VisitorCellsHostileTest, SharedTextsStayTheSameCharacters)
{
    const test::HostileText& hostile = GetParam();
    if (hostile.text.find('^') != std::string::npos)
        GTEST_SKIP() << "the server's field separator cannot be inside a field";
    // The wire's field escapes undone, as the store keeps the text.
    std::string plain = hostile.text;
    UnescapeField(plain);
    const QString expected = QString::fromStdString(plain);
    const std::map<int, std::string> fields = {{3, hostile.text},
                                               {11, hostile.text},
                                               {4, hostile.text},
                                               {5, hostile.text},
                                               {23, hostile.text}};
    Feed(Record("v1", "VAZO1001S", fields));
    Feed(Record("v2", "VAZO1001S", fields));
    full->SetPreview(true, false);
    for (const char* id : {"v1", "v2"}) {
        const Visitor& v = *Find(id);
        EXPECT_EQ(v.GetProperty("host"), plain);
        EXPECT_EQ(v.GetProperty("nick"), plain);
        const QString page = QString::fromStdString(v.page);
        ASSERT_FALSE(page.isEmpty());
        for (const auto& [item, text] : {std::pair{1, expected}, {2, expected}, {5, page}}) {
            EXPECT_EQ(Cell(*full, id, item), text) << id << " " << item;
            EXPECT_EQ(Cell(*lite, id, item), text) << id << " " << item;
        }
        EXPECT_EQ(Cell(*full, id, 6), QString::fromStdString(v.referrer)) << id;
        EXPECT_EQ(Cell(*full, id, 7), QString::fromStdString(v.GetSearchWords())) << id;
        // The preview gives the title one line of its own: a line break shows as a blank.
        EXPECT_TRUE(full->FindVisitorRow(&v)->GetItemPreview()->GetCaption().contains(
            QString::fromStdString(TextOnOneLine(v.pageTitle))))
            << id;
    }
    Draw();
    Visitor& v1 = *Find("v1");
    v1.SetProperty(hostile.text + "!", "nick");
    ASSERT_TRUE(full->UpdateVisitorRow(&v1));
    ASSERT_TRUE(lite->UpdateVisitorRow(&v1));
    EXPECT_EQ(Cell(*full, "v1", 2), expected + QLatin1Char('!'));
    EXPECT_EQ(Cell(*lite, "v1", 2), expected + QLatin1Char('!'));
    EXPECT_EQ(Cell(*full, "v2", 2), expected);
    EXPECT_EQ(Cell(*lite, "v2", 2), expected);
    Draw();
}

// Every byte but letters and digits as %XX: the pairs' own separators ('&', '=') inside a text
// stay the text's.
std::string PercentEncoded(const std::string& text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) && c < 0x80)
            out += static_cast<char>(c);
        else
            out += {'%', kDigits[c >> 4], kDigits[c & 0xF]};
    }
    return out;
}

// Whether the words show left to right, each letter after the one before, the way the
// operator reads them, wherever they are laid out in the shown text.
::testing::AssertionResult ReadInOrder(const QString& shown, const QStringList& words)
{
    QTextLayout layout(shown);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(1e9);
    layout.endLayout();
    qreal before = -1;
    for (const QString& word : words) {
        const qsizetype at = shown.lastIndexOf(word);
        if (at < 0)
            return ::testing::AssertionFailure() << word.toStdString() << " is not shown";
        for (qsizetype i = at; i < at + word.size(); ++i) {
            const int position = static_cast<int>(i);
            const qreal x = layout.lineForTextPosition(position).cursorToX(position);
            if (x <= before)
                return ::testing::AssertionFailure()
                       << word.toStdString() << " does not read left to right";
            before = x;
        }
    }
    return ::testing::AssertionSuccess();
}

// The pre-chat answers and the page's variables show as one line of pairs. Whatever one
// value holds, the pair after it still reads as sent, and the value is still shown.
TEST_P(VisitorCellsHostileTest, APairsValueLeavesThePairAfterItAsSent)
{
    const test::HostileText& hostile = GetParam();
    Feed(Record("v1", "VAZO1001S"));
    Visitor& v = *Find("v1");
    v.SetCustomVariables("a=" + PercentEncoded(hostile.text) + "&email=anna%40example.com");
    v.SetPreChatItems("q=" + PercentEncoded(hostile.text) + "&mail=anna%40example.com",
                      "q=Question&mail=Email");
    full->SetPreview(true, false);
    ASSERT_TRUE(full->UpdateVisitorRow(&v));
    ReportDlg report;
    report.OnInitDialog();
    report.FillReport(&v, false);
    // The value as the visitor keeps it from the wire.
    ASSERT_EQ(v.GetPreChatItems().size(), 2u);
    const std::string kept = v.GetPreChatItems().front().value;
    ASSERT_EQ(UrlDecode(v.GetCustomVariables().at("a")), kept);
    const QString value = QString::fromStdString(kept);
    const struct
    {
        const char* where;
        QString shown;
        QStringList neighbour;
        bool wholeValue; // false where the value is put on one line
    } places[] = {
        {"pre-chat cell", Cell(*full, "v1", 3), {"Email", "anna@example.com"}, true},
        {"variables cell", Cell(*full, "v1", 22), {"email", "anna@example.com"}, true},
        {"pre-chat row",
         report.GetValueText(ReportDlg::kPreChatRow),
         {"Email", "anna@example.com"},
         true},
        {"variables row",
         report.GetValueText(ReportDlg::kVariablesRow),
         {"email", "anna@example.com"},
         true},
        {"preview",
         full->FindVisitorRow(&v)->GetItemPreview()->GetCaption(),
         {"email", "anna@example.com"},
         false},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.where);
        EXPECT_TRUE(ReadInOrder(place.shown, place.neighbour));
        if (place.wholeValue) {
            EXPECT_TRUE(QString::fromStdString(test::WithoutIsolates(place.shown.toStdString()))
                            .contains(value));
        }
    }
}

// What the row's Copy (its context menu on the cell) puts on the clipboard; none when the
// cell is not shown.
std::optional<std::string> CopiedCell(AbstractList& list, ReportRecord* record, int item)
{
    ReportControl& shown = list.GetReport();
    ReportItemNotify notify;
    notify.row = shown.FindRow(record);
    notify.item = record ? record->GetItem(item) : nullptr;
    notify.column = shown.FindColumn(item);
    if (!notify.row || !notify.item)
        return std::optional<std::string>();
    CopyTextToClipboard("nothing yet");
    SetListMenuTracker([](QMenu&, const QPoint&) { return AbstractList::kCopyCommandId; });
    emit shown.itemRClicked(notify);
    SetListMenuTracker(nullptr);
    return GetClipboardText();
}

// Copied, the pairs read as they show: a value's own direction override stays with the value
// wherever the text is pasted, and the value is there whole.
TEST_P(VisitorCellsHostileTest, ACopiedPairCellReadsAsItShows)
{
    const test::HostileText& hostile = GetParam();
    Feed(Record("v1", "VAZO1001S"));
    Visitor& v = *Find("v1");
    v.SetCustomVariables("a=" + PercentEncoded(hostile.text) + "&email=anna%40example.com");
    v.SetPreChatItems("q=" + PercentEncoded(hostile.text) + "&mail=anna%40example.com",
                      "q=Question&mail=Email");
    ReportControl& list = full->GetReport();
    for (const int item : {3, 22})
        list.FindColumn(item)->SetVisible(true);
    ASSERT_TRUE(full->UpdateVisitorRow(&v));
    full->RepopulateVisitors();
    ReportDlg report;
    report.OnInitDialog();
    report.FillReport(&v, false);
    ASSERT_EQ(v.GetPreChatItems().size(), 2u);
    const QString value = QString::fromStdString(v.GetPreChatItems().front().value);
    const struct
    {
        const char* where;
        AbstractList* list;
        ReportRecord* record;
        int item;
        QStringList neighbour;
    } places[] = {
        {"pre-chat cell", full.get(), full->FindVisitorRow(&v), 3, {"Email", "anna@example.com"}},
        {"variables cell", full.get(), full->FindVisitorRow(&v), 22, {"email", "anna@example.com"}},
        {"pre-chat row",
         &report,
         report.GetReport().GetRecords().GetAt(ReportDlg::kPreChatRow),
         1,
         {"Email", "anna@example.com"}},
        {"variables row",
         &report,
         report.GetReport().GetRecords().GetAt(ReportDlg::kVariablesRow),
         1,
         {"email", "anna@example.com"}},
    };
    for (const auto& place : places) {
        SCOPED_TRACE(place.where);
        const std::optional<std::string> copied = CopiedCell(*place.list, place.record, place.item);
        ASSERT_TRUE(copied.has_value());
        const QString text = QString::fromStdString(*copied);
        EXPECT_TRUE(ReadInOrder(text, place.neighbour));
        EXPECT_TRUE(QString::fromStdString(test::WithoutIsolates(*copied)).contains(value));
    }
}

// The pre-chat answers and the page's variables, shown as one line of pairs: the operator
// finds a visitor by what the cell reads ("Email: anna"), and Copy gives the text as it reads,
// with none of the invisible marks that keep each value's direction to itself (a pasted
// address would not work with them).
TEST_F(VisitorCellsTest, PairCellsAreFoundAndCopiedAsTheyRead)
{
    Feed(Record("v1", "VAZO1001S"));
    Feed(Record("v2", "VAZO1001S"));
    Visitor& v = *Find("v1");
    v.SetPreChatItems("mail=anna%40example.com&name=Anna%20Berg", "mail=Email&name=Name");
    v.SetCustomVariables("plan=gold&email=anna%40example.com");
    ReportControl& report = full->GetReport();
    // The operator shows both columns (the list hides them at first).
    for (const int item : {3, 22})
        report.FindColumn(item)->SetVisible(true);
    ASSERT_TRUE(full->UpdateVisitorRow(&v));
    full->RepopulateVisitors();
    const struct
    {
        const char* filter;
        bool found;
    } filters[] = {
        {"Email: anna", true},        {"email: anna@example.com; Name: Anna Berg;", true},
        {"plan: gold; email:", true}, {"Name: Anna", true},
        {"Email: bert", false},       {"plan: silver", false},
    };
    for (const auto& c : filters) {
        SCOPED_TRACE(c.filter);
        report.SetFilterText(QString::fromUtf8(c.filter));
        report.Populate();
        EXPECT_EQ(report.FindRow(full->FindVisitorRow(&v)) != nullptr, c.found);
        EXPECT_EQ(report.FindRow(full->FindVisitorRow(Find("v2").Get())), nullptr);
    }
    report.SetFilterText(QString());
    report.Populate();

    ReportDlg info;
    info.OnInitDialog();
    info.FillReport(&v, false);
    const auto copied = CopiedCell;
    const std::string preChat = "Email: anna@example.com; Name: Anna Berg; ";
    const std::string variables = "email: anna@example.com; plan: gold; ";
    EXPECT_EQ(copied(*full, full->FindVisitorRow(&v), 3), preChat) << "pre-chat cell";
    EXPECT_EQ(copied(*full, full->FindVisitorRow(&v), 22), variables) << "variables cell";
    EXPECT_EQ(copied(info, info.GetReport().GetRecords().GetAt(ReportDlg::kPreChatRow), 1), preChat)
        << "pre-chat row";
    EXPECT_EQ(copied(info, info.GetReport().GetRecords().GetAt(ReportDlg::kVariablesRow), 1),
              variables)
        << "variables row";
}

INSTANTIATE_TEST_SUITE_P(Texts, VisitorCellsHostileTest, ::testing::ValuesIn(test::HostileTexts()),
                         [](const auto& info) { return test::HostileTextName(info.param); });

} // namespace
