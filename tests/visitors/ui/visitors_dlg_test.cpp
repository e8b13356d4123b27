#include "visitors/ui/visitors_dlg.h"

#include "controls/ban_list_dlg.h"
#include "controls/clipboard.h"
#include "controls/empty_list_page.h"
#include "controls/report_control.h"
#include "controls/report_paint_manager.h"
#include "core/popup_handler.h"
#include "core/session_frame.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "conversations/ui/history_dlg.h"
#include "visitors/ui/hidden_domains_editor.h"
#include "visitors/ui/report_dlg.h"

// Only the in-program recording plug-in is used here, no plug-in library.
#ifndef VEXLO_TEST_PLUGIN_DIR
#define VEXLO_TEST_PLUGIN_DIR ""
#endif
#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/visitors/visitors_fixture.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

using namespace vexlo;
using vexlo::test::VisitorsFixture;

namespace {

class VisitorsDlgTest : public VisitorsFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        VisitorsFixture::SetUp();
        VisitorsManager::Instance().SetFullList(nullptr);
        page = std::make_unique<FullVisitorsPage>();
        page->resize(800, 400);
        GetSessionContext().signedIn = true;
        GetSessionContext().sessionReady = true;
    }
    void TearDown() override
    {
        page.reset();
        GetSessionContext().signedIn = false;
        GetSessionContext().sessionReady = false;
        // The tests that store hidden domains open this operator's archive: a later test
        // would write its own values into it.
        CloseChatsDatabase();
        VisitorsFixture::TearDown();
    }

    VisitorRecord* Row(const std::string& id) { return page->FindVisitorRow(Find(id).Get()); }
    QString Cell(const std::string& id, int item) { return Row(id)->GetItem(item)->GetCaption(); }
    void Select(const std::string& id)
    {
        page->RepopulateVisitors();
        ASSERT_TRUE(page->SelectVisitor(id)) << id;
    }
    // The row menu's actions by command: whether each is enabled (absent ones are missing).
    std::map<int, bool> MenuOf(const std::string& id)
    {
        std::map<int, bool> items;
        std::unique_ptr<QMenu> menu = page->BuildVisitorMenu(*Find(id));
        for (QAction* action : menu->actions()) {
            if (action->data().isValid())
                items[action->data().toInt()] = action->isEnabled();
        }
        return items;
    }

    std::unique_ptr<FullVisitorsPage> page;
};

TEST_F(VisitorsDlgTest, ARowShowsTheVisitor)
{
    Feed(Record("v1", "VAZO1001S",
                {{3, "host.example.net"},
                 {4, "https://shop.example.com/"},
                 {5, "https://www.google.com/search?q=red+shoes"},
                 {6, "Mozilla/5.0 Chrome/120"},
                 {7, "20261130093000"},
                 {11, "Anna"},
                 {13, "2"},
                 {14, "0"},
                 {22, "203.0.113.7"},
                 {23, "Shoes"},
                 {25, "1;2;DE;germany;berlin;berlin;10115;Europe/Berlin;isp;dsl;Example.NET"},
                 {26, "2048"}}));
    Feed("VAZO1010S^v1^https://shop.example.com/cart^$^$^$^$");
    ASSERT_TRUE(Row("v1"));
    const struct
    {
        int item;
        const char* text;
    } cells[] = {
        {1, "host.example.net"},
        {2, "Anna"},
        {5, "https://shop.example.com/cart"},
        {7, "red shoes"},
        {8, "Germany"},
        {9, "Berlin"},
        {10, "Berlin"},
        {11, "Europe/Berlin"},
        {12, "0"},
        {13, "1"},
        {14, "2"},
        {24, "203.0.113.7"},
        {25, "example.net"},
        {26, "2048"},
    };
    for (const auto& cell : cells)
        EXPECT_EQ(Cell("v1", cell.item).toStdString(), cell.text) << cell.item;
    EXPECT_EQ(Row("v1")->GetItem(5)->GetIconIndex(), 35042) << "Chrome";
    EXPECT_EQ(Row("v1")->GetItem(8)->GetIconIndex(), GetCountryIconId("DE"));
    EXPECT_EQ(static_cast<StatusRecordItem*>(Row("v1")->GetItem(0))->GetCode(), 107);
    EXPECT_EQ(Row("v1")->GetItem(0)->GetIconIndex(), 2);
    // The page history: one child row for the page the visitor left.
    ASSERT_EQ(Row("v1")->GetChilds().GetCount(), 1);
    EXPECT_EQ(Row("v1")->GetChilds().GetAt(0)->GetItem(5)->GetCaption(),
              QStringLiteral("https://shop.example.com/"));
    ASSERT_TRUE(Row("v1")->GetItemPreview()) << "preview lines are on by default";
    EXPECT_EQ(Row("v1")->GetItemPreview()->GetCaption(),
              QStringLiteral("Keywords: \u2068red shoes\u2069 Title: \u2068Shoes\u2069\r\n"
                             "Location: \u2068Germany\u2069, \u2068Berlin\u2069, "
                             "\u2068Berlin\u2069, Time zone: \u2068Europe/Berlin\u2069 "));
}

TEST_F(VisitorsDlgTest, APageHistoryKeepsTheLastHundredAndAddsOnlyNewRows)
{
    Feed(Record("v1", "VAZO1001S", {{4, "https://a.example/0"}}));
    const auto page = [](int i) { return "https://a.example/" + std::to_string(i); };
    for (int i = 1; i <= 104; ++i)
        Feed("VAZO1010S^v1^" + page(i) + "^$^$^$^$");
    const ResourceRef<Visitor> v = Find("v1");
    ASSERT_EQ(v->visitedPages.size(), Visitor::kMaxVisitedPages);
    EXPECT_EQ(v->visitedPages.front(), page(103) + "\n") << "the newest page left first";
    EXPECT_EQ(v->visitedPages.back(), page(4) + "\n") << "the oldest pages went";

    ReportRecords& children = Row("v1")->GetChilds();
    ASSERT_EQ(children.GetCount(), 100);
    const ReportRecord* kept = children.GetAt(0);
    Feed("VAZO1010S^v1^" + page(105) + "^$^$^$^$");
    ASSERT_EQ(children.GetCount(), 100);
    EXPECT_EQ(children.GetAt(0)->GetItem(5)->GetCaption().toStdString(), page(104));
    EXPECT_EQ(children.GetAt(1), kept) << "the rows already shown stay, only the new one is added";
    EXPECT_EQ(children.GetAt(99)->GetItem(5)->GetCaption().toStdString(), page(5));
    for (int i = 0; i < children.GetCount(); ++i)
        EXPECT_EQ(children.GetAt(i)->GetItem(5)->GetCaption().toStdString(), page(104 - i)) << i;
}

// A visitor's browser script may report any address or title as long as a protocol line
// (4 MB). What the visitor keeps is cut at a character, marked as cut and still shown in the
// list and the report window; the page history stays within its bytes however many long
// pages the visitor opens, and an ordinary address is kept whole.
TEST_F(VisitorsDlgTest, HugePageAddressesAreCutAtACharacterAndTheHistoryStaysBounded)
{
    constexpr std::size_t kBound = Visitor::kMaxPageTextBytes;
    const std::string base = "https://shop.example.com/find?q=";
    const std::string cutMark = LoadResString(61581);
    ASSERT_FALSE(cutMark.empty());
    // Compares long texts without printing megabytes of them.
    const auto same = [](std::string_view shown, std::string_view expected) {
        if (shown == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << shown.size() << " bytes where " << expected.size() << " were expected";
    };
    const auto padded = [&base](std::size_t bytes, const std::string& tail) {
        return base + std::string(bytes - base.size() - tail.size(), 'a') + tail;
    };
    const struct
    {
        const char* name;
        std::string text;
        std::string kept; // the start kept; the whole text when it is not cut
        bool cut;
    } cases[] = {
        {"Ordinary", "https://shop.example.com/cart?id=1", "https://shop.example.com/cart?id=1",
         false},
        {"AtTheBound", padded(kBound, "\xC3\xA9"), padded(kBound, "\xC3\xA9"), false},
        // "é" takes the last byte within the bound and the first byte past it.
        {"CharacterAcrossTheBound", padded(kBound + 1, "\xC3\xA9"),
         padded(kBound + 1, "\xC3\xA9").substr(0, kBound - 1), true},
        {"FourMegabytes", base + std::string(4 << 20, 'x'),
         (base + std::string(kBound, 'x')).substr(0, kBound), true},
        {"FourMegabytesOfThreeByteCharacters",
         [] {
             std::string text;
             for (int i = 0; i < (4 << 20) / 3; ++i)
                 text += "\xE2\x82\xAC";
             return text;
         }(),
         [] {
             std::string text;
             for (std::size_t i = 0; i < kBound / 3; ++i)
                 text += "\xE2\x82\xAC";
             return text;
         }(),
         true},
        // No UTF-8 at the bound: the cut does not walk back over the whole run, which would
        // leave the address without its end and most of its start.
        {"StrayContinuationBytes", base + std::string(2 * kBound, '\x80'),
         (base + std::string(2 * kBound, '\x80')).substr(0, kBound), true},
    };
    auto report = std::make_unique<ReportDlg>();
    report->OnInitDialog();
    for (const auto& c : cases) {
        const std::string id = std::string("v-") + c.name;
        Feed(Record(id, "VAZO1001S", {{4, c.text}, {23, c.text}}));
        const ResourceRef<Visitor> v = Find(id);
        ASSERT_TRUE(v) << c.name;
        const std::string expected = c.cut ? c.kept + cutMark : c.text;
        EXPECT_TRUE(same(v->page, expected)) << c.name;
        EXPECT_TRUE(same(v->pageTitle, expected)) << c.name;
        EXPECT_EQ(platform::IsValidUtf8(v->page), platform::IsValidUtf8(c.text)) << c.name;
        // As the lists show any text: a byte that is no UTF-8 as U+FFFD.
        const std::string shown = QString::fromStdString(expected).toStdString();
        EXPECT_TRUE(same(Cell(id, 5).toStdString(), shown)) << c.name << ": the list shows it";
        report->FillReport(v.Get(), false);
        EXPECT_TRUE(same(report->GetValueText(ReportDlg::kUrlRow).toStdString(), shown))
            << c.name << ": the report window shows it";
        // The page the visitor leaves enters its history as kept.
        Feed("VAZO1010S^" + id + "^" + c.text + "^$^$^$^$");
        Feed("VAZO1010S^" + id + "^https://shop.example.com/^$^$^$^$");
        EXPECT_TRUE(same(v->visitedPages.front(), expected + "\n")) << c.name;
    }

    // Long pages one after the other: the history keeps the newest of them within its bytes.
    Feed(Record("v2", "VAZO1001S", {{4, "https://shop.example.com/"}}));
    const ResourceRef<Visitor> v2 = Find("v2");
    ASSERT_TRUE(v2);
    const auto longPage = [&base](int i) {
        return base + std::to_string(i) + std::string(1 << 20, 'y');
    };
    for (int i = 0; i < 30; ++i)
        Feed("VAZO1010S^v2^" + longPage(i) + "^$^$^$^$");
    std::size_t bytes = 0;
    for (const std::string& entry : v2->visitedPages) {
        bytes += entry.size();
        EXPECT_TRUE(platform::IsValidUtf8(entry));
    }
    EXPECT_LE(bytes, Visitor::kMaxVisitedPagesBytes);
    ASSERT_GE(v2->visitedPages.size(), 2u);
    EXPECT_TRUE(
        same(v2->visitedPages.front().str().substr(0, kBound), longPage(28).substr(0, kBound)))
        << "the newest page left comes first";
    ReportRecords& children = Row("v2")->GetChilds();
    ASSERT_EQ(children.GetCount(), static_cast<int>(v2->visitedPages.size()));
    EXPECT_TRUE(
        same(children.GetAt(0)->GetItem(5)->GetCaption().toStdString(),
             v2->visitedPages.front().str().substr(0, v2->visitedPages.front().size() - 1)));
    // Ordinary pages afterwards are kept whole, beside what is left of the long ones.
    Feed("VAZO1010S^v2^https://shop.example.com/cart^$^$^$^$");
    Feed("VAZO1010S^v2^https://shop.example.com/pay^$^$^$^$");
    EXPECT_EQ(v2->visitedPages[0], "https://shop.example.com/cart\n");
    EXPECT_TRUE(same(v2->visitedPages[1].str().substr(0, kBound), longPage(29).substr(0, kBound)));

    // Outside text within the bound is kept and shown as it was sent.
    for (const test::HostileText& hostile : test::HostileTexts()) {
        Feed(Record("v3", "VAZO1001S", {{4, hostile.text}}));
        Feed("VAZO1010S^v3^https://shop.example.com/^$^$^$^$");
        const ResourceRef<Visitor> v3 = Find("v3");
        ASSERT_TRUE(v3);
        EXPECT_EQ(v3->visitedPages.front(), hostile.text + "\n") << test::HostileTextName(hostile);
        EXPECT_EQ(Row("v3")->GetChilds().GetAt(0)->GetItem(5)->GetCaption(),
                  QString::fromUtf8(hostile.text.data(), static_cast<int>(hostile.text.size())))
            << test::HostileTextName(hostile);
        Feed("VAZO1009S^v3");
    }
}

// The referrer, the user agent and a page change's details text come from the visitor's
// browser too, each up to a protocol line (4 MB), and the visitor keeps them as long as it
// stays. They are kept as the page address is: cut at a character, marked as cut and still
// shown in the list and the report window, with the browser and the search still found.
TEST_F(VisitorsDlgTest, HugeReferrersUserAgentsAndDetailsAreCutAtACharacterAndShown)
{
    constexpr std::size_t kBound = Visitor::kMaxPageTextBytes;
    const std::string cutMark = LoadResString(61581);
    ASSERT_FALSE(cutMark.empty());
    const auto same = [](std::string_view shown, std::string_view expected) {
        if (shown == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << shown.size() << " bytes where " << expected.size() << " were expected";
    };
    const auto kept = [&](const std::string& text) {
        if (text.size() <= kBound)
            return text;
        std::size_t end = kBound;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        return text.substr(0, end) + cutMark;
    };
    const std::string euros = [] {
        std::string text = "https://shop.example.com/?r=";
        while (text.size() < (4u << 20))
            text += "\xE2\x82\xAC";
        return text;
    }();
    const struct
    {
        const char* name;
        std::string referrer;
        std::string userAgent;
        std::string searchWords;
    } cases[] = {
        {"Ordinary", "https://www.google.com/search?q=red+shoes", "Mozilla/5.0 Chrome/120",
         "red shoes"},
        {"FourMegabytes",
         "https://www.google.com/search?q=red+shoes&x=" + std::string(4 << 20, 'x'),
         "Mozilla/5.0 Chrome/120 " + std::string(4 << 20, 'y'), "red shoes"},
        {"FourMegabytesOfThreeByteCharacters", euros, "Mozilla/5.0 Chrome/120 " + euros.substr(1),
         ""},
    };
    auto report = std::make_unique<ReportDlg>();
    report->OnInitDialog();
    for (const auto& c : cases) {
        const std::string id = std::string("v-") + c.name;
        Feed(Record(id, "VAZO1001S",
                    {{4, "https://shop.example.com/"},
                     {5, c.referrer},
                     {6, c.userAgent},
                     {7, "20261130093000"}}));
        const ResourceRef<Visitor> v = Find(id);
        ASSERT_TRUE(v) << c.name;
        EXPECT_TRUE(same(v->referrer, kept(c.referrer))) << c.name;
        EXPECT_TRUE(same(v->userAgent.str(), kept(c.userAgent))) << c.name;
        EXPECT_TRUE(platform::IsValidUtf8(v->referrer)) << c.name;
        EXPECT_TRUE(platform::IsValidUtf8(v->userAgent.str())) << c.name;
        EXPECT_EQ(v->GetSearchWords(), c.searchWords) << c.name;
        EXPECT_EQ(Row(id)->GetItem(5)->GetIconIndex(), 35042) << c.name << ": Chrome";
        EXPECT_TRUE(same(Cell(id, 6).toStdString(), kept(c.referrer)))
            << c.name << ": the list shows the referrer";
        report->FillReport(v.Get(), false);
        EXPECT_TRUE(
            same(report->GetValueText(ReportDlg::kReferrerRow).toStdString(), kept(c.referrer)))
            << c.name << ": the report window shows the referrer";
        EXPECT_TRUE(
            same(report->GetValueText(ReportDlg::kBrowserRow).toStdString(), kept(c.userAgent)))
            << c.name << ": the report window shows the user agent";
        // A page change's details text, from the same browser.
        Feed("VAZO1010S^" + id + "^https://shop.example.com/cart^$^$^" + c.userAgent + "^$");
        EXPECT_TRUE(same(v->detailText.str(), kept(c.userAgent))) << c.name;
    }

    // Outside text within the bound is kept and shown as it was sent.
    for (const test::HostileText& hostile : test::HostileTexts()) {
        Feed(Record("v3", "VAZO1001S",
                    {{4, "https://shop.example.com/"},
                     {5, hostile.text},
                     {6, hostile.text},
                     {7, "20261130093000"}}));
        const ResourceRef<Visitor> v3 = Find("v3");
        ASSERT_TRUE(v3);
        const QString shown =
            QString::fromUtf8(hostile.text.data(), static_cast<int>(hostile.text.size()));
        EXPECT_EQ(v3->referrer, hostile.text) << test::HostileTextName(hostile);
        EXPECT_EQ(v3->userAgent, hostile.text) << test::HostileTextName(hostile);
        EXPECT_EQ(Cell("v3", 6), shown) << test::HostileTextName(hostile);
        report->FillReport(v3.Get(), false);
        EXPECT_EQ(report->GetValueText(ReportDlg::kReferrerRow), shown)
            << test::HostileTextName(hostile);
        EXPECT_EQ(report->GetValueText(ReportDlg::kBrowserRow), shown)
            << test::HostileTextName(hostile);
        Feed("VAZO1009S^v3");
    }
}

// Counts the frame's tray tooltip rebuilds.
class TrayTipFrame final : public SessionFrame
{
public:
    void UpdateStatusUI(int) override {}
    void ShowLoginDialog() override {}
    void SetLoginProgressText(const std::string&) override {}
    void CloseLoginDialog() override {}
    void ClosePreferencesWindow() override {}
    void OnSessionReady() override {}
    void ShowInfoPopup(std::unique_ptr<PopupHandler>, const std::string&,
                       const std::string&) override
    {
    }
    void ShowScheduledEventDlg() override {}
    void ApplyCommunicatorMode(bool) override {}
    void RefreshProtocolStatus(std::u16string_view, int) override {}
    void UpdateTrayTip() override { ++tips; }
    int tips = 0;
};

TEST_F(VisitorsDlgTest, RepopulatingTheListRebuildsTheTrayTip)
{
    TrayTipFrame frame;
    SetSessionFrame(&frame);
    Feed(Record("v1", "VAZO1001S"));
    page->RepopulateVisitors();
    EXPECT_EQ(frame.tips, 1) << "a new visitor changes the tray's visitor count";
    page->RepopulateVisitors();
    EXPECT_EQ(frame.tips, 1) << "an unchanged list leaves the tip alone";
    Feed("VAZO1009S^v1");
    page->RepopulateVisitors();
    EXPECT_EQ(frame.tips, 2);
    SetSessionFrame(nullptr);
}

TEST_F(VisitorsDlgTest, ColoursFollowStateAndCounters)
{
    Feed(Record("v1", "VAZO1001S", {{13, "3"}, {14, "0"}}));
    VisitorRecord* row = Row("v1");
    const QColor grey(150, 150, 150);
    EXPECT_EQ(row->GetItemColor(14), QColor(Qt::black)) << "chats 3";
    EXPECT_EQ(row->GetItemColor(12), grey) << "visits 0";
    EXPECT_EQ(row->GetItemColor(18), QColor(160, 0, 0));
    EXPECT_EQ(row->GetItemColor(1), QColor(Qt::black));
    Feed("VAZO1007S^v1");
    EXPECT_EQ(row->GetItemColor(18), grey) << "closed";
    Feed("VAZO1009S^v1");
    for (int item : {1, 14, 18, 23})
        EXPECT_EQ(row->GetItemColor(item), grey) << "left, item " << item;
    Find("v1")->StoreState(107);
    Find("v1")->authorization = "2";
    EXPECT_EQ(row->GetItemColor(23), QColor(0, 100, 0));
    Find("v1")->authorization = "3";
    EXPECT_EQ(row->GetItemColor(23), QColor(255, 0, 0));
}

// --- commands and menus by state -----------------------------------------------------------

struct MenuCase
{
    const char* name;
    const char* line; // what made the state
    bool canInvite;   // 32790
    int topCommand;   // the state's own item, 0 for none
    bool topEnabled;
    bool canTransfer; // 32792: only a visitor on chat with this operator
};

void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class VisitorMenuTest : public VisitorsDlgTest, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P(VisitorMenuTest, TheStateDecidesTheItems)
{
    const MenuCase& c = GetParam();
    Feed(Record("v1", "VAZO1001S", {{3, "host.example.net"}}));
    if (*c.line)
        Feed(c.line);
    Select("v1");
    EXPECT_EQ(page->IsCommandEnabled(kCmdInvite), c.canInvite);
    const std::map<int, bool> menu = MenuOf("v1");
    for (int command : {kCmdShowWindow, kCmdSuperviseChat, kCmdAcceptVisitor}) {
        if (command == c.topCommand) {
            ASSERT_TRUE(menu.count(command)) << command;
            EXPECT_EQ(menu.at(command), c.topEnabled) << command;
        } else if (!(c.topCommand == kCmdShowWindow && command == kCmdSuperviseChat)) {
            EXPECT_FALSE(menu.count(command)) << command;
        }
    }
    EXPECT_EQ(menu.at(kCmdInvite), c.canInvite);
    EXPECT_EQ(menu.at(kCmdPersonalInvite), c.canInvite);
    EXPECT_EQ(menu.at(kCmdTransfer), c.canTransfer);
    // No alias store: the visitor has no alias to show.
    EXPECT_FALSE(menu.at(kCmdShowAlias));
    EXPECT_TRUE(menu.at(kCmdChatHistory)) << "the history of any visitor, also one who left";
    EXPECT_TRUE(menu.at(kCmdHideDomain));
    EXPECT_TRUE(menu.at(kCmdManageDomains));
}

INSTANTIATE_TEST_SUITE_P(
    States, VisitorMenuTest,
    ::testing::Values(MenuCase{"Browsing", "", true, 0, false, false},
                      MenuCase{"Queued", "VAZO1002S^v1", false, kCmdAcceptVisitor, true, false},
                      MenuCase{"Chatting", "VAZO1006S^v1^A^me@example.com^$^$^1^en^1^$^$^$", true,
                               kCmdShowWindow, true, true},
                      MenuCase{"Busy", "VAZO1006S^v1^A^bob@example.com^$^$^1^en^1^$^$^$", false,
                               kCmdSuperviseChat, false, false},
                      MenuCase{"Left", "VAZO1009S^v1", false, 0, false, false}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST_F(VisitorsDlgTest, RightsDecideAcceptSuperviseAndTheRightsItems)
{
    Feed(Record("v1", "VAZO1002S"));
    Feed(Record("v2", "VAZO1006S", {{9, "bob@example.com"}}));
    GetRightsManager().SetRight("APPLICATION_OBJ_CHAT_SELECTION", "0");
    EXPECT_FALSE(MenuOf("v1").at(kCmdAcceptVisitor));
    EXPECT_FALSE(MenuOf("v1").count(kCmdStopChat));
    EXPECT_FALSE(MenuOf("v1").count(kCmdAddAlias));
    GetRightsManager().SetRight("APPLICATION_OBJ_MONITOR_CHATS", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_KICK_VISITOR", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_ALIAS", "1");
    EXPECT_TRUE(MenuOf("v2").at(kCmdSuperviseChat));
    EXPECT_TRUE(MenuOf("v1").count(kCmdStopChat));
    EXPECT_TRUE(MenuOf("v1").count(kCmdAddAlias));
}

TEST_F(VisitorsDlgTest, AliasItemsFollowTheVisitorsAliasAndTheRight)
{
    Feed(Record("v1", "VAZO1001S"));
    const struct
    {
        const char* alias;
        bool right;
        bool showAlias; // 32884
        bool addAlias;  // 34662; absent without the right
    } cases[] = {
        {"", false, false, false},
        {"", true, false, true},
        {"Shop", true, true, false},
        {"Shop", false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.alias) + (c.right ? " with right" : ""));
        Find("v1")->pageAlias = c.alias;
        GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_ALIAS", c.right ? "1" : "0");
        Select("v1");
        const std::map<int, bool> menu = MenuOf("v1");
        EXPECT_EQ(menu.at(kCmdShowAlias), c.showAlias);
        EXPECT_EQ(page->IsCommandEnabled(kCmdShowAlias), c.showAlias);
        EXPECT_EQ(menu.count(kCmdAddAlias) ? menu.at(kCmdAddAlias) : false, c.addAlias);
        EXPECT_EQ(page->IsCommandEnabled(kCmdAddAlias), c.addAlias);
    }
    GetRightsManager().ClearRights();
}

TEST_F(VisitorsDlgTest, ListViewCommandsToggleTheSettings)
{
    Preferences& settings = GetSessionContext().settings;
    settings.SetAt("FilterVisitorGroups", "0");
    settings.SetAt("FilterVisitorStatus", "1");
    Feed(Record("v1", "VAZO1001S"));
    Feed("VAZO1009S^v1");
    page->RepopulateVisitors();
    EXPECT_TRUE(page->RunCommand(kCmdShowGroups));
    EXPECT_TRUE(settings.GetBoolSetting("FilterVisitorGroups"));
    EXPECT_FALSE(page->GetReport().GetGroupsOrder().empty());
    EXPECT_TRUE(page->RunCommand(kCmdShowOffline));
    EXPECT_FALSE(settings.GetBoolSetting("FilterVisitorStatus"));
    EXPECT_FALSE(Row("v1")) << "left visitors leave the list";
    EXPECT_TRUE(page->RunCommand(kCmdShowOffline));
    EXPECT_TRUE(Row("v1"));
    EXPECT_TRUE(page->RunCommand(kCmdShowGroups));
    EXPECT_TRUE(page->GetReport().GetGroupsOrder().empty());
}

// Every sub-menu of the row menu is captioned; the last one is "List View" with the two
// switches in it.
TEST_F(VisitorsDlgTest, TheRowMenusSubMenusAreCaptioned)
{
    Feed(Record("v1", "VAZO1001S"));
    page->RepopulateVisitors();
    std::unique_ptr<QMenu> menu = page->BuildVisitorMenu(*Find("v1"));
    QMenu* last = nullptr;
    for (QAction* action : menu->actions()) {
        if (QMenu* sub = action->menu()) {
            EXPECT_FALSE(action->text().isEmpty());
            last = sub;
        }
    }
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->menuAction()->text(), QStringLiteral("List View"));
    std::vector<int> inside;
    for (QAction* action : last->actions())
        if (action->data().isValid())
            inside.push_back(action->data().toInt());
    EXPECT_EQ(inside, (std::vector<int>{kCmdShowGroups, kCmdShowOffline}));
}

TEST_F(VisitorsDlgTest, HidingADomainHidesEveryVisitorOfThatHost)
{
    Feed(Record("v1", "VAZO1001S", {{3, "same.example"}}));
    Feed(Record("v2", "VAZO1001S", {{3, "same.example"}}));
    Feed(Record("v3", "VAZO1001S", {{3, "other.example"}}));
    Select("v1");
    EXPECT_TRUE(page->RunCommand(kCmdHideDomain));
    EXPECT_FALSE(Row("v1")->IsVisible());
    EXPECT_FALSE(Row("v2")->IsVisible());
    EXPECT_TRUE(Row("v3")->IsVisible());
    EXPECT_EQ(page->GetReport().GetRowCount(), 1);
    EXPECT_EQ(VisitorsDlg::CaptionText(), QStringLiteral("Online Visitors (1)"));
}

// A language may write "%1" or "%2" in the list's caption: they stay as written, and the count
// is the one after them.
TEST_F(VisitorsDlgTest, ATranslatedCaptionWithFieldsKeepsThemAndTheCount)
{
    struct Translated final : LanguageTexts
    {
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            if (id == 33234) // the caption "Online Visitors"
                return "Besucher %1 %2";
            return std::nullopt;
        }
    };
    Feed(Record("v1", "VAZO1001S", {{3, "same.example"}}));
    SetLanguageTexts(std::make_shared<Translated>());
    const QString caption = VisitorsDlg::CaptionText();
    SetLanguageTexts(nullptr);
    EXPECT_EQ(caption, QStringLiteral("Besucher %1 %2 (1)"));
}

// "Hide domain" hides the visitor's host: a visitor whose host is not known offers nothing to
// hide, and the command is off for it rather than doing nothing without a word.
TEST_F(VisitorsDlgTest, HideDomainIsOffForAVisitorWithoutHost)
{
    Feed(Record("v1", "VAZO1001S"));
    Feed(Record("v2", "VAZO1001S", {{3, "b.example"}}));
    const struct
    {
        const char* id;
        bool enabled;
    } cases[] = {{"v1", false}, {"v2", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Select(c.id);
        EXPECT_EQ(MenuOf(c.id).at(kCmdHideDomain), c.enabled);
        EXPECT_EQ(page->IsCommandEnabled(kCmdHideDomain), c.enabled);
    }
    Select("v1");
    const std::list<std::string> before = VisitorsManager::Instance().GetHiddenDomains();
    EXPECT_FALSE(page->RunCommand(kCmdHideDomain));
    EXPECT_EQ(VisitorsManager::Instance().GetHiddenDomains(), before);
    EXPECT_TRUE(Row("v1")->IsVisible());
}

// A hidden domain is stored for the next sign-in. When the disk takes nothing, the domain is
// hidden all the same and the operator is told that it will not last; a domain stored already
// (by another instance of the program) is no failure. The editor's list fails the same way.
TEST_F(VisitorsDlgTest, AHiddenDomainThatCannotBeStoredIsTold)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    ASSERT_TRUE(ReopenChatsDatabase());
    Feed(Record("v1", "VAZO1001S", {{3, "a.example"}}));
    Feed(Record("v2", "VAZO1001S", {{3, "b.example"}}));
    Select("v1");
    bool applied = false;
    bool ran = false;
    {
        // Nothing is asserted meanwhile: the limit holds for every file of the process.
        const test::FailingWrites full(test::WriteFailure::FullDisk, {}, 0);
        applied = full.Applies();
        ran = page->RunCommand(kCmdHideDomain);
    }
    ASSERT_TRUE(applied);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(Row("v1")->IsVisible()) << "hidden for now";
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LoadResString(kHiddenDomainsNotStoredTextId));
    EXPECT_EQ(boxes.shown[0].parent, static_cast<void*>(static_cast<QWidget*>(page.get())));

    ASSERT_TRUE(AddStoredValue(kHiddenDomains, "b.example", GetChatsDatabase()));
    Select("v2");
    EXPECT_TRUE(page->RunCommand(kCmdHideDomain));
    EXPECT_FALSE(Row("v2")->IsVisible());
    EXPECT_EQ(boxes.shown.size(), 1u) << "stored already";

    bool stored = true;
    {
        const test::FailingWrites full(test::WriteFailure::FullDisk, {}, 0);
        stored = VisitorsManager::Instance().SetHiddenDomains({});
    }
    EXPECT_FALSE(stored);
    EXPECT_TRUE(Row("v2")->IsVisible()) << "shown again for now";
    SetMessageBoxPresenter(nullptr);
}

// The editor belongs to the window it was opened from (Preferences), which a sign-in started
// elsewhere can close while it is open: the editor goes with it, changes nothing, and is not
// freed a second time.
TEST_F(VisitorsDlgTest, TheHiddenDomainsEditorWhoseWindowIsClosedUnderItChangesNothing)
{
    // Hidden for this session whether or not the chat database takes it.
    VisitorsManager::Instance().HideDomain("a.example");
    const std::list<std::string> before = VisitorsManager::Instance().GetHiddenDomains();
    ASSERT_FALSE(before.empty());
    QPointer<QWidget> owner = new QWidget;
    owner->show();
    QTimer::singleShot(0, [&owner] {
        EXPECT_NE(QApplication::activeModalWidget(), nullptr);
        delete owner.data();
    });
    EXPECT_FALSE(ManageHiddenDomains(VisitorsManager::Instance(), owner.data()));
    EXPECT_TRUE(owner.isNull());
    EXPECT_EQ(VisitorsManager::Instance().GetHiddenDomains(), before);
}

// A visitor's host is the outside's text: hidden, it is stored, read back at the next
// sign-in as the same host, and "Show domain" in the editor shows its visitors again and takes
// it out of the stored list.
class HostileHiddenDomainTest : public VisitorsDlgTest,
                                public ::testing::WithParamInterface<test::HostileText>
{
};

TEST_P(HostileHiddenDomainTest, IsStoredReadBackAndShownAgain)
{
    ASSERT_TRUE(ReopenChatsDatabase());
    Feed(Record("v1", "VAZO1001S", {{3, GetParam().text}}));
    const std::string host = Find("v1")->GetProperty("host");
    ASSERT_FALSE(host.empty());
    Select("v1");
    ASSERT_TRUE(page->RunCommand(kCmdHideDomain));
    EXPECT_FALSE(Row("v1")->IsVisible());

    // The next sign-in reads the stored list.
    VisitorsManager::Instance().RequestVisitorList();
    EXPECT_EQ(VisitorsManager::Instance().GetHiddenDomains(), std::list<std::string>{host});
    VisitorsManager::Instance().ApplyVisitorFilter(true);
    EXPECT_FALSE(Row("v1")->IsVisible());

    bool edited = false;
    QTimer::singleShot(0, [&edited] {
        auto* dialog = qobject_cast<BanListDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>();
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 1);
        list->setCurrentRow(0);
        dialog->OnRemove();
        EXPECT_EQ(list->count(), 0);
        edited = true;
        static_cast<QPushButton*>(dialog->GetDlgItem(BanListDlg::kCloseButtonId))->click();
    });
    EXPECT_TRUE(ManageHiddenDomains(VisitorsManager::Instance(), page.get()));
    EXPECT_TRUE(edited);
    EXPECT_TRUE(VisitorsManager::Instance().GetHiddenDomains().empty());
    EXPECT_TRUE(Row("v1")->IsVisible());
    std::vector<std::string> stored;
    GetStoredValues(kHiddenDomains, stored, GetChatsDatabase());
    EXPECT_TRUE(stored.empty()) << "the next sign-in would hide it again";
}

INSTANTIATE_TEST_SUITE_P(Hostile, HostileHiddenDomainTest,
                         ::testing::ValuesIn(test::HostileTexts()),
                         [](const auto& info) { return test::HostileTextName(info.param); });

TEST_F(VisitorsDlgTest, ChatHistoryOpensTheVisitorsTranscriptWindowOnce)
{
    Feed(Record("v1", "VAZO1001S"));
    Find("v1")->SetProperty("Anna", "nick");
    EXPECT_FALSE(page->IsCommandEnabled(kCmdChatHistory)) << "no visitor selected";
    Select("v1");
    GetSessionContext().sessionReady = false;
    EXPECT_FALSE(page->IsCommandEnabled(kCmdChatHistory)) << "the session is not ready";
    EXPECT_FALSE(page->RunCommand(kCmdChatHistory));
    EXPECT_TRUE(page->findChildren<CHistoryDlg*>().isEmpty());
    GetSessionContext().sessionReady = true;
    EXPECT_TRUE(MenuOf("v1").at(kCmdChatHistory));

    ASSERT_TRUE(page->RunCommand(kCmdChatHistory));
    const QList<CHistoryDlg*> open = page->findChildren<CHistoryDlg*>();
    ASSERT_EQ(open.size(), 1);
    CHistoryDlg* dialog = open.front();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("\u2068Anna\u2069 - chat transcript"));
    EXPECT_EQ(dialog->GetClientId(), "v1");
    EXPECT_TRUE(dialog->GetClientLabel()->text().contains(QStringLiteral("Anna")));
    auto* list = dialog->GetList()->findChild<ReportControl*>();
    if (!list)
        list = qobject_cast<ReportControl*>(dialog->GetList());
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetRowCount(), 0);
    EXPECT_EQ(dialog->GetList()->objectName(), QStringLiteral("HistoryPage"));

    ASSERT_TRUE(page->RunCommand(kCmdChatHistory)) << "a second request raises the open one";
    EXPECT_EQ(page->findChildren<CHistoryDlg*>().size(), 1);
    dialog->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page->findChildren<CHistoryDlg*>().isEmpty()) << "closing deletes it";
}

// A plug-in's item on the row menu, with an in-program plug-in that records what it gets.
class VisitorRowMenuPluginTest : public VisitorsDlgTest
{
protected:
    void SetUp() override
    {
        VisitorsDlgTest::SetUp();
        DestroyPluginManager();
        ASSERT_NE(GetPluginManager().AddProtocolPlugin(test::RecordingServerFactory(&m_plugin)),
                  nullptr);
        ZTMENUITEM item{sizeof(ZTMENUITEM),  u"ZENTRAVO", 1,       u"Look up",
                        ZTMENUITEM_VISITORS, 0,           nullptr, u"LookUp"};
        ASSERT_TRUE(GetPluginHost().StoreMenuItem(&item, &m_key));
        m_plugin->onCommand = [this](const test::RecordingProtocolPlugin::Command& command) {
            if (command.name == u"LookUp")
                m_received.push_back(
                    reinterpret_cast<const PluginVisitorMenuRecord*>(command.data)->visitor);
            return 1;
        };
    }
    void TearDown() override
    {
        SetListMenuTracker(nullptr);
        GetPluginManager().UnloadAllPlugins();
        DestroyPluginManager();
        platform::PumpMessages();
        GetPluginHost().Shutdown();
        VisitorsDlgTest::TearDown();
    }

    test::RecordingProtocolPlugin* m_plugin = nullptr;
    unsigned m_key = 0;
    std::vector<std::u16string> m_received;
};

// A reconnect empties the visitors while the row menu is open: the row and the visitor it
// showed go. The plug-in item chosen in that menu still gets that visitor's id.
TEST_F(VisitorRowMenuPluginTest, AnItemChosenAfterAReconnectGetsTheVisitorsId)
{
    Feed(Record("v1", "VAZO1001S"));
    Select("v1");
    ReportItemNotify notify;
    notify.row = page->GetReport().GetFocusedRow();
    ASSERT_NE(notify.row, nullptr);
    notify.item = notify.row->GetRecord()->GetItem(0);
    notify.point = QPoint(5, 6);
    int menus = 0;
    SetListMenuTracker([&](QMenu& menu, const QPoint&) {
        ++menus;
        bool offered = false;
        for (QAction* action : menu.actions())
            offered = offered || action->data().toUInt() == m_key;
        EXPECT_TRUE(offered);
        // What the main window does when the link comes back.
        VisitorsManager::Instance().Clear();
        EXPECT_EQ(page->GetReport().GetRowCount(), 0);
        EXPECT_FALSE(Find("v1"));
        return static_cast<int>(m_key);
    });
    emit page->GetReport().itemRClicked(notify);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(m_received, std::vector<std::u16string>{u"v1"});
}

// "Advanced view": the preview lines under the rows take their height only while shown;
// the setting is written to the registry only when asked.
TEST_F(VisitorsDlgTest, PreviewLinesShowOnlyWhileSwitchedOn)
{
    Feed(Record("v1", "VAZO1001S"));
    Find("v1")->pageTitle = "Red shoes - Example Shop";
    VisitorRecord* row = Row("v1");
    ASSERT_TRUE(row);
    row->Refresh();
    page->RepopulateVisitors();
    ReportControl& report = page->GetReport();
    ASSERT_TRUE(row->GetItemPreview()) << "preview lines are on by default";
    const auto previewHeight = [&] {
        const ReportRow* shown = report.GetRow(0);
        return shown ? report.GetPaintManager().GetPreviewHeight(report, shown, 600) : -1;
    };
    Preferences& settings = GetSessionContext().settings;
    page->SetPreview(true, false);
    EXPECT_TRUE(page->IsPreviewShown());
    ASSERT_TRUE(row->GetItemPreview());
    ASSERT_FALSE(row->GetItemPreview()->GetCaption().isEmpty());
    EXPECT_GT(previewHeight(), 0);

    page->SetPreview(false, true);
    EXPECT_FALSE(page->IsPreviewShown());
    EXPECT_EQ(previewHeight(), 0);
    EXPECT_EQ(row->GetItemPreview(), nullptr) << "no preview kept while they are off";
    EXPECT_FALSE(settings.GetBoolSetting("VisitorsPreview"));
    EXPECT_EQ(settings.GetRegistry().GetString("Settings", "VisitorsPreview"), "0");

    page->SetPreview(true, false);
    EXPECT_GT(previewHeight(), 0);
    EXPECT_TRUE(settings.GetBoolSetting("VisitorsPreview"));
    EXPECT_EQ(settings.GetRegistry().GetString("Settings", "VisitorsPreview"), "0")
        << "not written when not asked";
}

// The preview shows a few lines: the visitor's keywords and page title, the custom details,
// then the place and time zone. A line break in any of the visitor's texts stays a blank on
// the line the preview gives it, so the visitor can neither push the place out of the shown
// lines nor start a line that reads as the program's.
TEST_F(VisitorsDlgTest, PreviewKeepsEachVisitorTextOnItsOwnLine)
{
    const QString location = QString::fromStdString(LoadResString(34912)) + QStringLiteral(": ");
    const auto percentEncoded = [](const std::string& text) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string out;
        for (const unsigned char c : text)
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        return out;
    };
    Feed(Record("v1", "VAZO1001S"));
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(test::HostileTextName(hostile));
        const ResourceRef<Visitor> v = Find("v1");
        ASSERT_TRUE(v);
        v->searchWords = hostile.text;
        v->pageTitle = hostile.text;
        v->SetCustomVariables("note=" + percentEncoded(hostile.text));
        for (const char* place : {"country", "region", "city", "timezone"})
            v->SetProperty(hostile.text, place);
        VisitorRecord* row = Row("v1");
        ASSERT_TRUE(row);
        row->Refresh();
        const QString preview = row->BuildPreviewText();
        const QStringList lines = preview.split(QStringLiteral("\r\n"));
        ASSERT_EQ(lines.size(), 3) << preview.left(200).toStdString();
        for (const QString& line : lines) {
            for (const QChar breaking : {QChar('\r'), QChar('\n'), QChar(0x2028), QChar(0x2029)})
                EXPECT_FALSE(line.contains(breaking)) << line.left(200).toStdString();
        }
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Keywords: ")));
        // The name and value each keep their direction to themselves: seen without the marks.
        EXPECT_TRUE(QString::fromStdString(test::WithoutIsolates(lines[1].toStdString()))
                        .contains(QStringLiteral("note: ")));
        EXPECT_TRUE(lines[2].startsWith(location)) << lines[2].left(200).toStdString();
        // The keywords and the title themselves are shown as they came.
        if (hostile.singleLine && hostile.validUtf8) {
            EXPECT_EQ(lines[0].count(QString::fromStdString(hostile.text)), 2);
        }
    }
}

// A popup's "Show" focuses the visitor's row, or the first of its page rows while they
// show; a visitor whose row the operator collapsed is focused on its own row all the same.
TEST_F(VisitorsDlgTest, SelectingAVisitorFindsItsRowWhetherItsPagesShowOrNot)
{
    Feed(Record("v1", "VAZO1001S"));
    Feed(Record("v2", "VAZO1001S", {{4, "https://shop.example.com/"}}));
    Feed("VAZO1010S^v2^https://shop.example.com/cart^$^$^$^$");
    page->RepopulateVisitors();
    ReportControl& report = page->GetReport();
    const auto rowOf = [&report](const ReportRecord* record) -> ReportRow* {
        for (ReportRow* row : report.GetRows())
            if (row && row->GetRecord() == record)
                return row;
        return nullptr;
    };
    ASSERT_GT(Row("v2")->GetChilds().GetCount(), 0);
    const struct
    {
        const char* id;
        bool expanded;
        bool pageRowFocused;
    } cases[] = {
        {"v1", true, false},
        {"v2", true, true},
        {"v2", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.id) + (c.expanded ? " expanded" : " collapsed"));
        ReportRow* own = rowOf(Row(c.id));
        ASSERT_TRUE(own);
        if (own->HasChildren())
            report.SetRowExpanded(own, c.expanded);
        ASSERT_TRUE(page->SelectVisitor(c.id));
        const ReportRow* focused = report.GetFocusedRow();
        ASSERT_TRUE(focused);
        if (c.pageRowFocused) {
            EXPECT_EQ(focused->GetParentRow(), own);
            EXPECT_EQ(focused->GetRecord(), Row(c.id)->GetChilds().GetAt(0));
        } else {
            EXPECT_EQ(focused, own);
        }
    }
}

// With the rows grouped by state, a popup's "Show" for a visitor whose group the operator
// collapsed opens that group and focuses the visitor (or its first page row), instead of
// leaving the list as it was with nothing focused.
TEST_F(VisitorsDlgTest, SelectingAVisitorOpensTheCollapsedGroupItsRowIsIn)
{
    GetSessionContext().settings.SetAt("FilterVisitorGroups", "0");
    Feed(Record("v1", "VAZO1001S"));
    Feed(Record("v2", "VAZO1001S", {{4, "https://shop.example.com/"}}));
    Feed("VAZO1010S^v2^https://shop.example.com/cart^$^$^$^$");
    ASSERT_TRUE(page->RunCommand(kCmdShowGroups));
    page->RepopulateVisitors();
    ReportControl& report = page->GetReport();
    const auto collapseGroups = [&report] {
        for (ReportRow* top : report.GetTopRows()) {
            if (top->IsGroupRow())
                report.SetRowExpanded(top, false);
        }
    };
    const struct
    {
        const char* id;
        bool pageRowFocused;
    } cases[] = {
        {"v1", false},
        {"v2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        collapseGroups();
        const ReportRecord* own = Row(c.id);
        ASSERT_TRUE(own);
        ASSERT_EQ(report.GetRowIndex(report.FindRow(own)), -1) << "hidden in its group";
        ASSERT_TRUE(page->SelectVisitor(c.id));
        const ReportRow* focused = report.GetFocusedRow();
        ASSERT_TRUE(focused);
        EXPECT_GE(report.GetRowIndex(focused), 0);
        if (c.pageRowFocused)
            EXPECT_EQ(focused->GetRecord(), Row(c.id)->GetChilds().GetAt(0));
        else
            EXPECT_EQ(focused->GetRecord(), own);
    }
    EXPECT_FALSE(page->SelectVisitor("nobody"));
    // The grouping is a setting of the session, which the next tests share.
    EXPECT_TRUE(page->RunCommand(kCmdShowGroups));
    EXPECT_FALSE(GetSessionContext().settings.GetBoolSetting("FilterVisitorGroups"));
}

// The visitor the full list names to the rest of the program (the web panels' and the
// add-ons' visitor fields) is the focused row's, whether that is the visitor's own row or
// one of its page rows; with nothing focused, none.
TEST_F(VisitorsDlgTest, TheSelectedVisitorIsTheFocusedRowsOrItsPageRowsVisitor)
{
    Feed(Record("v1", "VAZO1001S"));
    Feed(Record("v2", "VAZO1001S", {{4, "https://shop.example.com/"}}));
    Feed("VAZO1010S^v2^https://shop.example.com/cart^$^$^$^$");
    page->RepopulateVisitors();
    ReportControl& report = page->GetReport();
    const VisitorList* list = VisitorsManager::Instance().GetFullList();
    ASSERT_EQ(list, page.get());
    ASSERT_GT(Row("v2")->GetChilds().GetCount(), 0);
    for (const char* id : {"v1", "v2"}) {
        SCOPED_TRACE(id);
        ASSERT_TRUE(page->SelectVisitor(id));
        EXPECT_EQ(list->GetSelectedVisitorId(), id);
    }
    ASSERT_NE(report.GetFocusedRow()->GetParentRow(), nullptr) << "v2's page row is focused";
    report.ClearSelection();
    EXPECT_EQ(list->GetSelectedVisitorId(), "");
}

// --- pacing --------------------------------------------------------------------------------

TEST_F(VisitorsDlgTest, ManyVisitorsRepopulateLessOften)
{
    for (int i = 0; i < 120; ++i)
        Feed(Record("v" + std::to_string(i), "VAZO1001S"));
    page->OnTick(); // the first tick repopulates and sets the period
    EXPECT_EQ(page->GetRepopulationPeriod(), 3);
    EXPECT_EQ(page->GetReport().GetRowCount(), 120);
    Feed(Record("late", "VAZO1001S"));
    page->OnTick();
    page->OnTick();
    EXPECT_TRUE(page->IsDirty()) << "two ticks later the new row still waits";
    EXPECT_EQ(page->GetReport().GetRowCount(), 120);
    page->OnTick();
    EXPECT_FALSE(page->IsDirty());
    EXPECT_EQ(page->GetReport().GetRowCount(), 121);
}

// A day of visitors: each comes, moves on to another page and leaves. Once the offline list
// holds as many as it keeps, each further visitor pushes the oldest out: the store, the
// list's rows and the list's objects stay as they are.
TEST_F(VisitorsDlgTest, VisitorsWhoComeAndGoLeaveNothingBehindOnceTheOfflineListIsFull)
{
    GetSessionContext().settings.SetAt("MaxOfflineWebClients", "100"); // the program's default
    int next = 0;
    const auto visitors = [&](int count) {
        for (int i = 0; i < count; ++i, ++next) {
            const std::string id = "v" + std::to_string(next);
            Feed(Record(id, "VAZO1001S", {{4, "https://shop.example.com/"}}));
            Feed("VAZO1010S^" + id + "^https://shop.example.com/cart^$^$^$^$");
            Feed("VAZO1009S^" + id);
        }
        page->RepopulateVisitors();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    visitors(120);
    const int stored = VisitorsManager::Instance().GetVisitorCount(true);
    const int rows = page->GetReport().GetRowCount();
    const qsizetype objects = page->findChildren<QObject*>().size();
    EXPECT_EQ(stored, 100);
    visitors(60);
    EXPECT_EQ(VisitorsManager::Instance().GetVisitorCount(true), stored);
    EXPECT_EQ(page->GetReport().GetRowCount(), rows);
    EXPECT_EQ(page->findChildren<QObject*>().size(), objects);
}

TEST_F(VisitorsDlgTest, TheInitialListShowsInOnePiece)
{
    QTabWidget tabs;
    FullVisitorsPage* tabPage = page.release();
    tabs.addTab(tabPage, QStringLiteral("Online Visitors"));
    page.reset(tabPage);
    Feed("VAZO0071R^2");
    Feed(Record("v1", "VAZO1001S"));
    page->OnTick();
    EXPECT_EQ(page->GetReport().GetRowCount(), 0) << "held while visitors are expected";
    Feed(Record("v2", "VAZO1001S"));
    page->OnTick();
    EXPECT_EQ(page->GetReport().GetRowCount(), 2);
    EXPECT_EQ(tabs.tabText(0), QStringLiteral("Online Visitors (2)"));
    tabs.removeTab(0);
    page->setParent(nullptr);
}

TEST_F(VisitorsDlgTest, TheCompactListHasNoPageRowsNorFlags)
{
    LiteVisitorsPage lite;
    Feed(Record("v1", "VAZO1001S", {{4, "https://a/"}, {25, "1;2;DE;germany"}}));
    Feed("VAZO1010S^v1^https://a/b^$^$^$^$");
    VisitorRecord* row = lite.FindVisitorRow(Find("v1").Get());
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->HasChildren());
    EXPECT_EQ(row->GetItem(8), nullptr) << "no country cell, so no flag";
    EXPECT_EQ(lite.GetReport().GetColumnCount(), 17);
    EXPECT_TRUE(Row("v1")->HasChildren()) << "the full list has them";
}

// The full list and the visitor report window show the same pictures from one list, read
// once; either may go first and the other keeps its pictures. The compact list keeps the
// state pictures only.
TEST_F(VisitorsDlgTest, TheFullListAndTheReportWindowShareTheirPictures)
{
    auto report = std::make_unique<ReportDlg>();
    report->resize(400, 600);
    report->OnInitDialog();
    ReportControl& full = page->GetReport();
    ASSERT_TRUE(full.GetImageList());
    EXPECT_EQ(report->GetReport().GetImageList(), full.GetImageList());

    const struct
    {
        const char* what;
        int index;
    } pictures[] = {
        {"a state", 2},
        {"a browser", 35042},
        {"a search engine", 2142},
        {"a country's flag", GetCountryIconId("DE")},
    };
    for (const auto& picture : pictures) {
        const QPixmap* shown = full.GetImage(picture.index);
        ASSERT_NE(shown, nullptr) << picture.what;
        EXPECT_EQ(report->GetReport().GetImage(picture.index), shown) << picture.what;
    }
    EXPECT_EQ(full.GetImage(GetCountryIconId("DE"))->size(), QSize(16, 11));

    LiteVisitorsPage lite;
    EXPECT_NE(lite.GetReport().GetImage(2), nullptr);
    EXPECT_EQ(lite.GetReport().GetImage(GetCountryIconId("DE")), nullptr);
    EXPECT_NE(lite.GetReport().GetImageList(), full.GetImageList());

    // The full list goes: the report window still shows the visitor's flag.
    const QPixmap flag = *full.GetImage(GetCountryIconId("DE"));
    page.reset();
    Feed(Record("v1", "VAZO1001S", {{25, "1;2;DE;germany"}}));
    report->FillReport(Find("v1").Get(), false);
    const int icon =
        report->GetReport().GetRecords().GetAt(ReportDlg::kCountryRow)->GetItem(1)->GetIconIndex();
    EXPECT_EQ(icon, GetCountryIconId("DE"));
    const QPixmap* kept = report->GetReport().GetImage(icon);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->toImage(), flag.toImage());
    report->show();
    QCoreApplication::processEvents();
    EXPECT_FALSE(report->grab().isNull());

    // With both gone the pictures go too; the next list reads them anew.
    report.reset();
    page = std::make_unique<FullVisitorsPage>();
    ASSERT_NE(page->GetReport().GetImage(GetCountryIconId("DE")), nullptr);
    EXPECT_EQ(page->GetReport().GetImage(GetCountryIconId("DE"))->toImage(), flag.toImage());
}

TEST_F(VisitorsDlgTest, TheCompactListKeepsTheTextsOfItsOwnColumnsOnly)
{
    LiteVisitorsPage lite;
    Feed(Record("v1", "VAZO1001S",
                {{3, "host.example.net"},
                 {4, "https://shop.example.com/"},
                 {5, "https://www.example.org/?q=red+shoes"},
                 {11, "Anna"},
                 {13, "2"},
                 {21, "k=v"},
                 {22, "203.0.113.7"},
                 {23, "Shoes"},
                 {25, "1;2;DE;germany;berlin;berlin;10115;Europe/Berlin;isp;dsl;Example.NET"},
                 {26, "2048"}}));
    Feed("VAZO1003S^v1^bob@example.com^$");
    VisitorRecord* compact = lite.FindVisitorRow(Find("v1").Get());
    ASSERT_TRUE(compact);
    std::vector<int> columnItems;
    for (int i = 0; i < lite.GetReport().GetColumnCount(); ++i)
        columnItems.push_back(lite.GetReport().GetColumn(i)->GetItemIndex());
    for (int item = 0; item < VisitorRecord::kItemCount; ++item) {
        const bool column =
            std::find(columnItems.begin(), columnItems.end(), item) != columnItems.end();
        EXPECT_EQ(VisitorRecord::IsShownCompact(item), column) << item;
        // What the compact list shows is what the full list shows; the rest is not kept.
        const ReportRecordItem* cell = compact->GetItem(item);
        EXPECT_EQ(cell != nullptr, column) << "a cell only for a column: " << item;
        EXPECT_EQ(cell ? cell->GetCaption() : QString(), column ? Cell("v1", item) : QString())
            << item;
    }
    EXPECT_FALSE(Cell("v1", 8).isEmpty()) << "the full list keeps the country";
    EXPECT_EQ(compact->GetItemPreview(), nullptr) << "the compact list shows no previews";
    page->SetPreview(true, false);
    lite.RepopulateVisitors();
    EXPECT_EQ(compact->GetItemPreview(), nullptr);
    ASSERT_TRUE(Row("v1")->GetItemPreview());
    EXPECT_FALSE(Row("v1")->GetItemPreview()->GetCaption().isEmpty());
    // It still sorts and groups by its cells.
    lite.RepopulateVisitors();
    ASSERT_FALSE(lite.GetReport().GetRows().empty());
}

} // namespace

// The visitor list shows its status icon first, a cell without text: Copy from the menu the
// menu key opens takes the row's first text, not an empty text over the clipboard.
TEST_F(VisitorsDlgTest, CopyFromTheMenuKeysMenuTakesTheRowsFirstText)
{
    Feed(Record("v1", "VAZO1001S", {{4, "https://shop.example.com/"}}));
    page->show();
    page->RepopulateVisitors();
    ReportControl& report = page->GetReport();
    page->activateWindow();
    report.setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(page->SelectVisitor("v1"));
    ASSERT_TRUE(Row("v1")->GetItem(report.GetVisibleColumns().front()->GetItemIndex()));
    ASSERT_TRUE(Row("v1")
                    ->GetItem(report.GetVisibleColumns().front()->GetItemIndex())
                    ->GetCaption()
                    .isEmpty())
        << "the first shown cell has no text";
    int menus = 0;
    SetListMenuTracker([&menus](QMenu&, const QPoint&) {
        ++menus;
        return static_cast<int>(kCmdCopy);
    });
    CopyTextToClipboard("nothing yet");
    QContextMenuEvent key(QContextMenuEvent::Keyboard, QPoint(), QPoint());
    QApplication::sendEvent(report.window()->windowHandle(), &key);
    SetListMenuTracker(nullptr);
    EXPECT_EQ(menus, 1);
    EXPECT_EQ(GetClipboardText(), std::optional<std::string>("https://shop.example.com/"));
}
