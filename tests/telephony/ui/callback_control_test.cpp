// The callback requests (CallItem, CallbackManager) and their list page (CallbackControl),
// offscreen.

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/report_paint_manager.h"
#include "core/message_box.h"
#include "core/settings/operator.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "server/session_context.h"
#include "telephony/callback_manager.h"
#include "telephony/phone_manager.h"
#include "telephony/ui/callback_control.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace vexlo {
namespace {

constexpr std::int64_t kNow = 1'800'000'000;

class CallbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "1");
        GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.SetMyId("me");
        CallbackManager& callbacks = GetCallbackManager();
        callbacks.Clear();
        callbacks.SetExpectedCount(0);
        callbacks.SetClock([this] { return now; });
        callbacks.SetNewCallbackNotifier([this](const std::string& id, int queued) {
            popups.push_back(id + ":" + std::to_string(queued));
        });
        CallbackControl::SetCaptionSink([this](const std::string& text) { caption = text; });
        GetSessionContext().settings.SetAt("UseDefaultPhoneForCallback", "1");
        // The menu's states reach the server only over a signed-in link.
        GetSessionContext().signedIn = true;
    }

    void TearDown() override
    {
        m_list.reset();
        CallbackManager& callbacks = GetCallbackManager();
        callbacks.Clear();
        callbacks.SetExpectedCount(0);
        callbacks.SetClock(nullptr);
        callbacks.SetHoldClock(nullptr);
        callbacks.SetNewCallbackNotifier(nullptr);
        CallbackControl::SetCaptionSink(nullptr);
        GetPhoneManager().SetInternalAccount({});
        // A call that could not be placed leaves the number it was for as the other end.
        GetPhoneManager().Reset();
        GetRizerodStore().SetMyId("");
        GetOperatorStore().SetCurrent({});
        GetSessionContext().signedIn = false;
    }

    static CallItem* Add(const std::string& id, const std::string& state,
                         const std::string& agent = {}, const std::string& phone = "+48 22 555",
                         const std::string& name = "Marta", const std::string& details = {})
    {
        return GetCallbackManager().AddOrUpdate(id, "phone", "", phone, name, "www.shop.example",
                                                "pl", state, agent, "", "", "", details);
    }

    CallbackControl& List()
    {
        if (!m_list) {
            m_list = std::make_unique<CallbackControl>();
            m_list->OnInitDialog();
        }
        return *m_list;
    }

    static std::vector<std::string> Cells(const CallRecord& record)
    {
        std::vector<std::string> cells;
        for (int i = 0; i < record.GetItemCount(); ++i)
            cells.push_back(record.GetItem(i)->GetCaption().toStdString());
        return cells;
    }

    // The list goes, as the main view closes its page at sign-out.
    void CloseList() { m_list.reset(); }

    std::int64_t now = kNow;
    std::vector<std::string> popups;
    std::string caption;

private:
    std::unique_ptr<CallbackControl> m_list;
};

TEST_F(CallbackTest, InitialListRaisesNoPopupAndIsDrawnWhenComplete)
{
    CallbackControl& list = List();
    GetCallbackManager().SetExpectedCount(2);
    EXPECT_FALSE(list.IsLoaded());
    Add("cb1", "queued");
    list.OnTick();
    EXPECT_EQ(list.GetReport().GetRowCount(), 0) << "not drawn while the list arrives";
    Add("cb2", "talking", "bob");
    EXPECT_TRUE(list.IsLoaded());
    list.OnTick();
    EXPECT_EQ(list.GetReport().GetRowCount(), 2);
    EXPECT_EQ(caption, "Callback Request (1)");
    EXPECT_TRUE(popups.empty()) << "neither the list nor its last request raise the popup";

    // A request after the list does, with the queued count.
    Add("cb3", "queued");
    EXPECT_EQ(popups, std::vector<std::string>{"cb3:2"});
    list.OnTick();
    EXPECT_EQ(list.GetReport().GetRowCount(), 3);
    EXPECT_EQ(caption, "Callback Request (2)");

    // A request that arrives again without a state is queued again.
    GetCallbackManager().UpdateStatus("cb2", "call endedbyagent", "", "", "");
    Add("cb2", "$");
    EXPECT_EQ(GetCallbackManager().Find("cb2")->GetProperty("state"), "queued");
}

// A server that announces more requests than it sends: the list gives up waiting ten
// seconds after the last request of the list, draws what arrived, and shows later requests
// with their popup.
TEST_F(CallbackTest, AnAnnouncedCountThatNeverArrivesReleasesTheListAfterTenSeconds)
{
    using std::chrono::seconds;
    using std::chrono::steady_clock;
    CallbackControl& list = List();
    CallbackManager& callbacks = GetCallbackManager();
    callbacks.SetExpectedCount(5);
    Add("cb1", "queued");
    const steady_clock::time_point firstRecord = steady_clock::now();
    list.OnTick(firstRecord + seconds(9));
    EXPECT_FALSE(list.IsLoaded()) << "still within the wait";
    EXPECT_EQ(list.GetReport().GetRowCount(), 0);
    Add("cb2", "talking", "bob");
    list.OnTick(steady_clock::now() + seconds(9));
    EXPECT_FALSE(list.IsLoaded()) << "each request starts the wait again";

    list.OnTick(steady_clock::now() + seconds(11));
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_TRUE(callbacks.AreListUpdatesEnabled());
    EXPECT_EQ(callbacks.GetExpectedCount(), 0);
    EXPECT_EQ(list.GetReport().GetRowCount(), 2) << "what arrived is drawn";
    EXPECT_EQ(caption, "Callback Request (1)");
    EXPECT_TRUE(popups.empty());

    // Later requests are no part of the list: they show on the next tick and raise the popup.
    Add("cb3", "queued");
    EXPECT_EQ(popups, std::vector<std::string>{"cb3:2"});
    list.OnTick(steady_clock::now() + seconds(60));
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_EQ(list.GetReport().GetRowCount(), 3);
    EXPECT_EQ(caption, "Callback Request (2)");
}

// The same without the list page (it is made when first shown, so nothing ticks): a request
// long after the announced list stopped arriving is a new one, with its popup, and the page
// opened later shows them all.
TEST_F(CallbackTest, AStalledListIsReleasedByALaterRequestWithoutThePage)
{
    using std::chrono::seconds;
    std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
    CallbackManager& callbacks = GetCallbackManager();
    callbacks.SetHoldClock([&at] { return at; });
    callbacks.SetExpectedCount(5);
    Add("cb1", "queued");
    at += seconds(9);
    Add("cb2", "queued");
    EXPECT_TRUE(popups.empty()) << "still within the wait";
    EXPECT_FALSE(callbacks.AreListUpdatesEnabled());

    at += seconds(11);
    Add("cb3", "queued");
    EXPECT_EQ(popups, std::vector<std::string>{"cb3:3"});
    EXPECT_TRUE(callbacks.AreListUpdatesEnabled());
    EXPECT_EQ(callbacks.GetExpectedCount(), 0);
    Add("cb4", "queued");
    EXPECT_EQ(popups, (std::vector<std::string>{"cb3:3", "cb4:4"}));

    CallbackControl& list = List();
    EXPECT_TRUE(list.IsLoaded());
    list.OnTick(at);
    EXPECT_EQ(list.GetReport().GetRowCount(), 4);
    EXPECT_EQ(caption, "Callback Request (4)");
}

// The rows on show whose record is gone: the list has no group rows, so a row without a
// record is left over.
int LeftOverRows(const ReportControl& report)
{
    return static_cast<int>(std::count_if(report.GetRows().begin(), report.GetRows().end(),
                                          [](const ReportRow* row) { return !row->GetRecord(); }));
}

// Sign-out empties the store while the list shows its rows, and the list's texts can be
// read again while a list arrives: the rows go with their records, never left empty on
// show until the next tick (or until the arriving list is complete).
TEST_F(CallbackTest, RowsGoWithTheirRecordsAtOnce)
{
    CallbackControl& list = List();
    Add("cb1", "queued");
    Add("cb2", "talking", "bob");
    list.OnTick();
    ASSERT_EQ(list.GetReport().GetRowCount(), 2);

    GetCallbackManager().Clear();
    EXPECT_EQ(list.GetReport().GetRowCount(), 0);
    list.OnTick();
    EXPECT_EQ(caption, "Callback Request (0)");

    // The next sign-in's list, and a language change while a later list arrives.
    Add("cb3", "queued");
    list.OnTick();
    ASSERT_EQ(list.GetReport().GetRowCount(), 1);
    GetCallbackManager().SetExpectedCount(2);
    list.ReloadTexts();
    EXPECT_EQ(LeftOverRows(list.GetReport()), 0);
    Add("cb4", "queued");
    Add("cb5", "queued");
    list.OnTick();
    EXPECT_EQ(list.GetReport().GetRowCount(), 3) << "the complete list is drawn";
    EXPECT_EQ(LeftOverRows(list.GetReport()), 0);
}

// A language change makes the rows anew in the new words: the requests the operator picked
// stay picked, the focus stays on its request, and the list stays where it was scrolled.
TEST_F(CallbackTest, ALanguageChangeKeepsThePicksAndTheScroll)
{
    CallbackControl& list = List();
    list.resize(500, 200);
    list.show();
    for (int i = 0; i < 40; ++i)
        Add("cb" + std::to_string(i), i % 2 ? "queued" : "talking", "bob");
    list.OnTick();
    ReportControl& report = list.GetReport();
    ASSERT_EQ(report.GetRowCount(), 40);
    const auto idOf = [](const ReportRow* row) {
        const auto* record = row ? dynamic_cast<const CallRecord*>(row->GetRecord()) : nullptr;
        return record ? record->GetId() : std::string();
    };
    report.SetFocusedRow(report.FindRow(list.FindRecord("cb25")));
    report.SelectRow(report.FindRow(list.FindRecord("cb22")), true);
    QScrollBar* scroll = report.verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 20);
    scroll->setValue(20);
    const std::string firstShown = idOf(report.GetRow(scroll->value()));
    ASSERT_FALSE(firstShown.empty());

    list.ReloadTexts();

    EXPECT_EQ(idOf(report.GetFocusedRow()), "cb25");
    std::vector<std::string> picked;
    for (const ReportRow* row : report.GetSelectedRows())
        picked.push_back(idOf(row));
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, (std::vector<std::string>{"cb22", "cb25"}));
    EXPECT_EQ(idOf(report.GetRow(scroll->value())), firstShown);
}

// The operator changes the columns, then the link comes back and the list is emptied and
// read again: the change is still the operator's and is what the exit keeps, whether the
// stored layout fitted this list or was another version's (a column this list lacks).
TEST_F(CallbackTest, ColumnsChangedBeforeTheListIsEmptiedAreKeptAtExit)
{
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    const auto store = [&registry](const QByteArray& bytes) {
        registry.SetBinary("ListControl", "callbackpage",
                           std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                     static_cast<std::size_t>(bytes.size())));
    };
    QByteArray fitting;
    QByteArray otherVersion;
    {
        CallbackControl& list = List();
        fitting = list.GetReport().SaveState();
        ReportControl wider;
        for (int i = 0; i < list.GetReport().GetColumnCount(); ++i)
            wider.AddColumn(new ReportColumn(list.GetReport().GetColumn(i)->GetItemIndex(),
                                             QStringLiteral("Column"), 80));
        wider.AddColumn(new ReportColumn(99, QStringLiteral("Column"), 80));
        otherVersion = wider.SaveState();
        CloseList();
    }
    const struct
    {
        const char* what;
        QByteArray stored;
    } cases[] = {{"fitting", fitting}, {"another version's", otherVersion}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.stored);
        {
            CallbackControl& list = List();
            ASSERT_TRUE(list.GetReport().FindColumn(1)->IsVisible());
            list.GetReport().FindColumn(1)->SetVisible(false);
            GetCallbackManager().Clear();
            EXPECT_FALSE(list.GetReport().FindColumn(1)->IsVisible());
            list.SaveLayout();
            CloseList();
        }
        EXPECT_FALSE(List().GetReport().FindColumn(1)->IsVisible());
        CloseList();
    }
    registry.DeleteValue("ListControl", "callbackpage");
}

// The main view makes its pages at sign-in but the callback page gets its columns only when
// it is first shown: the link coming back (or the operator signing out) before that empties
// a list of no columns, which must leave the operator's stored columns as they are.
TEST_F(CallbackTest, AListNotShownYetLeavesTheStoredColumnsWhenEmptied)
{
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    {
        CallbackControl& list = List();
        list.GetReport().FindColumn(1)->SetVisible(false);
        list.SaveLayout();
        CloseList();
    }
    const std::vector<std::uint8_t> stored = registry.GetBinary("ListControl", "callbackpage");
    ASSERT_FALSE(stored.empty());
    {
        CallbackControl page; // made, never shown
        ASSERT_EQ(page.GetReport().GetColumnCount(), 0);
        GetCallbackManager().Clear();
        EXPECT_EQ(registry.GetBinary("ListControl", "callbackpage"), stored);
        page.OnInitDialog(); // first shown
        ASSERT_GT(page.GetReport().GetColumnCount(), 1);
        EXPECT_FALSE(page.GetReport().FindColumn(1)->IsVisible());
    }
    registry.DeleteValue("ListControl", "callbackpage");
}

TEST_F(CallbackTest, EmptyListShowsItsTextAndTheCaptionWithZero)
{
    CallbackControl& list = List();
    EXPECT_EQ(list.GetReport().GetRowCount(), 0);
    EXPECT_EQ(list.GetReport().GetPaintManager().emptyText,
              QStringLiteral("There are no items to show."));
    EXPECT_EQ(caption, "Callback Request (0)");
}

TEST_F(CallbackTest, UnknownIdChangesNothingAndWithoutTheRightNothingIsStored)
{
    Add("cb1", "queued");
    EXPECT_FALSE(GetCallbackManager().SetStatus("cb9", "calling"));
    EXPECT_FALSE(GetCallbackManager().UpdateStatus("cb9", "calling", "a", "b", "c"));
    EXPECT_EQ(GetCallbackManager().GetCount(), 1);
    EXPECT_EQ(SetCallbackStatusService(u"talking", u"cb9"), 1);
    EXPECT_EQ(SetCallbackStatusService(nullptr, u"cb1"), 1);
    EXPECT_EQ(SetCallbackStatusService(u"talking", u"cb1"), 0) << "a phone plug-in's report";
    EXPECT_EQ(GetCallbackManager().Find("cb1")->GetProperty("state"), "talking");
    EXPECT_EQ(GetCallbackManager().Find("cb1")->GetProperty("agent_email"), "me");

    GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "0");
    EXPECT_EQ(Add("cb2", "queued"), nullptr);
    EXPECT_FALSE(GetCallbackManager().UpdateStatus("cb1", "rejected", "", "", ""));
    EXPECT_EQ(GetCallbackManager().Find("cb1")->GetProperty("state"), "talking");
    EXPECT_EQ(GetCallbackManager().GetCount(), 1);
}

TEST_F(CallbackTest, FinishedRequestsStayGrey)
{
    CallbackControl& list = List();
    for (const char* state :
         {"queued", "rejected", "call endedbyagent", "call endedbyvisitor", "failed"})
        Add(state, state);
    list.OnTick();
    EXPECT_EQ(list.GetReport().GetRowCount(), 5);
    for (const auto& [id, grey] :
         std::vector<std::pair<std::string, bool>>{{"queued", false},
                                                   {"rejected", true},
                                                   {"call endedbyagent", true},
                                                   {"call endedbyvisitor", true},
                                                   {"failed", false}}) {
        SCOPED_TRACE(id);
        const CallRecord* record = list.FindRecord(id);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->GetTextColor().isValid(), grey);
        if (grey) {
            EXPECT_EQ(record->GetTextColor(), QColor(150, 150, 150));
        }
    }
}

TEST_F(CallbackTest, VisitorsTextsAreShownAsTheyCame)
{
    CallbackControl& list = List();
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8 || row.text == "$")
            continue;
        SCOPED_TRACE(row.name);
        Add("cb1", "queued", "", row.text, row.text, row.text);
        const CallRecord* record = list.FindRecord("cb1");
        ASSERT_NE(record, nullptr);
        const std::vector<std::string> cells = Cells(*record);
        EXPECT_EQ(cells[2], row.text);
        EXPECT_EQ(cells[4], row.text);
        EXPECT_EQ(cells[9], row.text);
    }
}

// A grey row draws its own cells: a name with line breaks shows on one line, as the other
// rows draw it, never as two lines clipped to the row.
TEST_F(CallbackTest, GreyCellsShowANameWithLineBreaksOnOneLine)
{
    CallbackControl& list = List();
    const ReportControl& report = list.GetReport();
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.singleLine)
            continue;
        SCOPED_TRACE(row.name);
        std::string oneLine = row.text; // each line end a blank, as a one-line cell shows it
        std::replace(oneLine.begin(), oneLine.end(), '\r', ' ');
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        Add("broken", "rejected", "", "+48 22 555", row.text);
        Add("joined", "rejected", "", "+48 22 555", oneLine);
        const auto draw = [&](const char* id) {
            const CallRecord* record = list.FindRecord(id);
            QImage image(400, 18, QImage::Format_RGB32);
            image.fill(Qt::white);
            if (!record)
                return image;
            QPainter painter(&image);
            report.GetPaintManager().DrawItemCaption(painter, report, nullptr, nullptr,
                                                     record->GetItem(4), image.rect(), false);
            return image;
        };
        ASSERT_TRUE(list.FindRecord("broken") && list.FindRecord("joined"));
        ASSERT_EQ(list.FindRecord("broken")->GetItem(4)->GetCaption().toStdString(), row.text);
        EXPECT_EQ(draw("broken"), draw("joined"));
    }
}

struct WaitCase
{
    const char* name;
    std::int64_t waited; // seconds
    const char* state;
    const char* text;
};

void PrintTo(const WaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaitingTimeTest : public CallbackTest, public ::testing::WithParamInterface<WaitCase>
{
};

TEST_P(WaitingTimeTest, IsShownAsDaysHoursAndMinutes)
{
    const WaitCase& c = GetParam();
    CallItem* item = Add("cb1", c.state);
    ASSERT_NE(item, nullptr);
    now = kNow + c.waited;
    EXPECT_EQ(FormatWaitingTime(*item, now), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Times, WaitingTimeTest,
    ::testing::Values(WaitCase{"JustNow", 0, "queued", "0 min"},
                      WaitCase{"Minutes", 59 * 60 + 59, "queued", "59 min"},
                      WaitCase{"Hours", 2 * 3600 + 5 * 60, "queued", "2h 5 min"},
                      WaitCase{"Days", 86400 + 3 * 3600 + 4 * 60, "queued", "1d 3h 4 min"},
                      WaitCase{"DaysNoHours", 2 * 86400 + 60, "queued", "2d 0h 1 min"},
                      WaitCase{"LeftTheQueueAtOnce", 600, "talking", ""}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.name; });

// A request is dated when it arrives unless the server gives a time that reads: a new one with
// a date that does not read has waited no time yet, not since 1970; a known one keeps its own.
TEST_F(CallbackTest, ADateThatDoesNotReadDatesANewRequestNow)
{
    CallbackManager& callbacks = GetCallbackManager();
    const char* const dates[] = {"yesterday", "$x", "2026-13-45 99:99:99"};
    for (const char* date : dates) {
        CallItem* item = callbacks.AddOrUpdate(std::string("cb-") + date, "phone", "", "+48 22 555",
                                               "Marta", "", "", "queued", "", "", "", date, "");
        ASSERT_NE(item, nullptr) << date;
        EXPECT_EQ(item->requestTime, kNow) << date;
        EXPECT_EQ(FormatWaitingTime(*item, kNow + 3 * 60), "3 min") << date;
    }
    CallItem* known = Add("cb1", "queued");
    ASSERT_NE(known, nullptr);
    now = kNow + 600;
    callbacks.AddOrUpdate("cb1", "phone", "", "+48 22 555", "Marta", "", "", "queued", "", "", "",
                          "yesterday", "");
    EXPECT_EQ(known->requestTime, kNow);
}

TEST_F(CallbackTest, WaitingTimeStopsWhenTheRequestLeavesTheQueue)
{
    CallItem* item = Add("cb1", "queued");
    now = kNow + 7 * 60;
    EXPECT_EQ(FormatWaitingTime(*item, now), "7 min");
    GetCallbackManager().UpdateStatus("cb1", "talking", "", "", "");
    now = kNow + 50 * 60;
    EXPECT_EQ(FormatWaitingTime(*item, now), "7 min");
}

// Sorted by the request's date or by how long it waited, the rows follow the times, not the
// texts: "12-01-2026" comes after "02-12-2025", and "9 min" before "10 min" and "1h 5 min".
TEST_F(CallbackTest, DateAndWaitingColumnsSortByTheTimes)
{
    CallbackControl& list = List();
    CallbackManager& callbacks = GetCallbackManager();
    const struct
    {
        const char* id;
        const char* date;
    } dated[] = {
        {"d3", "20260112080000"},
        {"d1", "20251202100000"},
        {"d4", "20260201003000"},
        {"d2", "20260101090000"},
    };
    for (const auto& d : dated) {
        ASSERT_NE(callbacks.AddOrUpdate(d.id, "phone", "", "+48 22 555", "Marta", "", "", "talking",
                                        "", "", "", d.date, ""),
                  nullptr)
            << d.id;
    }
    // Queued requests arrive (undated) one after another and have waited, at the end, as
    // long as the table says; a request that never queued has no waiting time.
    const std::int64_t end = kNow + 3 * 86400;
    const struct
    {
        const char* id;
        std::int64_t waited;
        const char* text;
    } waiting[] = {
        {"w4", 2 * 86400 + 60, "2d 0h 1 min"},
        {"w3", 65 * 60, "1h 5 min"},
        {"w2", 10 * 60, "10 min"},
        {"w1", 9 * 60, "9 min"},
    };
    for (const auto& w : waiting) {
        now = end - w.waited;
        ASSERT_NE(Add(w.id, "queued"), nullptr) << w.id;
    }
    now = end;
    callbacks.RefreshWaitingTimes();
    list.OnTick();
    ReportControl& report = list.GetReport();
    ASSERT_EQ(report.GetRowCount(), 8);
    for (const auto& w : waiting)
        EXPECT_EQ(Cells(*list.FindRecord(w.id))[7], w.text) << w.id;

    const auto order = [&](int item, bool ascending) {
        report.SetSortColumn(report.FindColumn(item), ascending);
        ReportControl::Repopulate(&report);
        std::vector<std::string> ids;
        for (int i = 0; i < report.GetRowCount(); ++i) {
            const auto* record = dynamic_cast<const CallRecord*>(report.GetRow(i)->GetRecord());
            ids.push_back(record ? record->GetId() : std::string());
        }
        return ids;
    };
    // The dated requests came before the undated ones, which arrived at their own times.
    EXPECT_EQ(order(1, true),
              (std::vector<std::string>{"d1", "d2", "d3", "d4", "w4", "w3", "w2", "w1"}));
    EXPECT_EQ(order(1, false),
              (std::vector<std::string>{"w1", "w2", "w3", "w4", "d4", "d3", "d2", "d1"}));
    // The requests without a waiting time go before the waiting ones (after them descending).
    const std::vector<std::string> up = order(7, true);
    ASSERT_EQ(up.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(up.begin() + 4, up.end()),
              (std::vector<std::string>{"w1", "w2", "w3", "w4"}));
    const std::vector<std::string> down = order(7, false);
    ASSERT_EQ(down.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(down.begin(), down.begin() + 4),
              (std::vector<std::string>{"w4", "w3", "w2", "w1"}));
}

// --- the request's menu --------------------------------------------------------------------

struct MenuCase
{
    const char* name;
    const char* state;
    const char* agent; // "" none, "me" the own user id, "profile" the own login profile
    bool useDefaultPhone;
    bool registered;
    const char* phone;
    const char* callText; // the first item's text
    const char* holdText;
    bool call, hangup, hold, reject;
};

void PrintTo(const MenuCase& c, std::ostream* os)
{
    *os << c.name;
}

class CallbackMenuTest : public CallbackTest, public ::testing::WithParamInterface<MenuCase>
{
};

TEST_P(CallbackMenuTest, OffersWhatTheStateAllows)
{
    const MenuCase& c = GetParam();
    GetSessionContext().settings.SetAt("UseDefaultPhoneForCallback", c.useDefaultPhone ? "1" : "0");
    SipAccount internal;
    internal.registered = c.registered;
    GetPhoneManager().SetInternalAccount(internal);
    // The operator's own changes name the login profile.
    if (!GetOperatorStore().Find("op@example.com").Get())
        GetOperatorStore().Add(new Operator("op@example.com"));
    GetOperatorStore().SetCurrent("op@example.com");
    const std::string agent = std::string(c.agent) == "profile" ? GetCurrentOperatorId() : c.agent;
    Add("cb1", c.state, agent, c.phone);
    const std::optional<platform::Menu> menu = GetCallbackManager().BuildMenu("cb1");
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->GetMenuString(kCallbackMenuCall, platform::MF_BYCOMMAND), c.callText);
    EXPECT_EQ(menu->GetMenuString(kCallbackMenuHold, platform::MF_BYCOMMAND), c.holdText);
    const auto enabled = [&](unsigned command) {
        return (menu->GetMenuState(command, platform::MF_BYCOMMAND) & platform::MF_GRAYED) == 0;
    };
    EXPECT_EQ(enabled(kCallbackMenuCall), c.call);
    EXPECT_EQ(enabled(kCallbackMenuHangup), c.hangup);
    EXPECT_EQ(enabled(kCallbackMenuHold), c.hold);
    EXPECT_EQ(enabled(kCallbackMenuReject), c.reject);
}

INSTANTIATE_TEST_SUITE_P(
    States, CallbackMenuTest,
    ::testing::Values(MenuCase{"QueuedWithPhone", "queued", "", true, true, "+48 22", "Call",
                               "Hold", true, false, false, true},
                      MenuCase{"QueuedPhoneSettingOff", "queued", "", false, true, "+48 22",
                               "Accept", "Hold", true, false, false, true},
                      MenuCase{"QueuedNotRegistered", "queued", "", true, false, "+48 22", "Accept",
                               "Hold", true, false, false, true},
                      MenuCase{"QueuedWithoutNumber", "queued", "", true, true, "", "Accept",
                               "Hold", true, false, false, true},
                      MenuCase{"CallingOwn", "calling", "me", true, true, "+48 22", "Call", "Hold",
                               false, true, false, false},
                      MenuCase{"HeldOwn", "agent onhold", "me", true, true, "+48 22", "Call",
                               "Unhold", false, true, true, false},
                      MenuCase{"TalkingOwn", "talking", "me", true, true, "+48 22", "Call", "Hold",
                               false, true, true, false},
                      MenuCase{"TalkingOwnProfile", "talking", "profile", true, true, "+48 22",
                               "Call", "Hold", false, true, true, false},
                      // The server's lists may spell the own login with capitals.
                      MenuCase{"TalkingOwnProfileInCapitals", "talking", "OP@Example.COM", true,
                               true, "+48 22", "Call", "Hold", false, true, true, false},
                      MenuCase{"HeldOwnInCapitals", "agent onhold", "Me", true, true, "+48 22",
                               "Call", "Unhold", false, true, true, false},
                      MenuCase{"TalkingOtherLikeTheProfile", "talking", "op@example.co", true, true,
                               "+48 22", "Call", "Hold", false, false, false, false},
                      MenuCase{"TalkingOther", "talking", "bob", true, true, "+48 22", "Call",
                               "Hold", false, false, false, false},
                      MenuCase{"VisitorHoldOther", "visitor onhold", "bob", true, true, "+48 22",
                               "Call", "Hold", false, false, false, false},
                      MenuCase{"BusyOther", "busy", "bob", true, true, "+48 22", "Call", "Hold",
                               true, false, false, true},
                      MenuCase{"Busy", "busy", "", true, true, "+48 22", "Call", "Hold", true,
                               false, false, true},
                      MenuCase{"Rejected", "rejected", "", true, true, "+48 22", "Call", "Hold",
                               true, false, false, false},
                      MenuCase{"Unknown", "something", "", false, false, "+48 22", "Accept", "Hold",
                               true, false, false, false}),
    [](const ::testing::TestParamInfo<MenuCase>& info) { return info.param.name; });

TEST_F(CallbackTest, WithoutAPhoneTheMenuOnlyReportsTheState)
{
    GetSessionContext().settings.SetAt("UseDefaultPhoneForCallback", "0");
    CallbackManager& callbacks = GetCallbackManager();
    const auto state = [&] { return callbacks.Find("cb1")->GetProperty("state"); };
    Add("cb1", "queued");
    callbacks.RunMenuCommand("cb1", kCallbackMenuHangup);
    EXPECT_EQ(state(), "queued") << "a command the menu does not offer does nothing";
    callbacks.RunMenuCommand("cb1", kCallbackMenuCall);
    EXPECT_EQ(state(), "calling");
    EXPECT_EQ(callbacks.Find("cb1")->GetProperty("agent_email"), "me");
    callbacks.RunMenuCommand("cb1", kCallbackMenuHangup);
    EXPECT_EQ(state(), "call endedbyagent");
    callbacks.UpdateStatus("cb1", "talking", "", "", "");
    callbacks.RunMenuCommand("cb1", kCallbackMenuHold);
    EXPECT_EQ(state(), "agent onhold");
    callbacks.RunMenuCommand("cb1", kCallbackMenuHold);
    EXPECT_EQ(state(), "talking");
    callbacks.UpdateStatus("cb1", "busy", "", "", "");
    callbacks.RunMenuCommand("cb1", kCallbackMenuReject);
    EXPECT_EQ(state(), "rejected");
}

// The menu's "Call" that the phone does not place leaves the request queued and says so;
// its "Accept" (no number the phone can call) takes the request.
TEST_F(CallbackTest, CallThePhoneDoesNotPlaceIsToldAndAcceptTakesTheRequest)
{
    std::vector<std::string> told;
    // The program's windows as the test program installed them come back afterwards.
    struct Restore
    {
        PhoneWindowPort installed = GetPhoneWindowPort();
        ~Restore() { SetPhoneWindowPort(installed); }
    } restore;
    PhoneWindowPort port;
    port.showMessage = [&told](const std::string& text, std::uint32_t heading, bool failure) {
        told.push_back(text + "|" + std::to_string(heading) + (failure ? "|failure" : ""));
    };
    SetPhoneWindowPort(port);
    SipAccount internal;
    internal.registered = true; // no account of the engine behind it: no call is placed
    GetPhoneManager().SetInternalAccount(internal);
    CallbackManager& callbacks = GetCallbackManager();
    ASSERT_TRUE(callbacks.IsPhoneUsable());
    const auto state = [&](const char* id) { return callbacks.Find(id)->GetProperty("state"); };

    Add("cb1", "queued", "", "+48 22 555");
    callbacks.RunMenuCommand("cb1", kCallbackMenuCall);
    EXPECT_EQ(state("cb1"), "queued");
    EXPECT_EQ(told, std::vector<std::string>{
                        "The call to \xE2\x81\xA8+48 22 555\xE2\x81\xA9 could not be placed: "
                        "check the number, and end the call in progress first if there is one."
                        "|34236|failure"});

    told.clear();
    Add("cb2", "queued", "", "");
    const std::optional<platform::Menu> menu = callbacks.BuildMenu("cb2");
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->GetMenuString(kCallbackMenuCall, platform::MF_BYCOMMAND), "Accept");
    callbacks.RunMenuCommand("cb2", kCallbackMenuCall);
    EXPECT_EQ(state("cb2"), "calling");
    EXPECT_EQ(callbacks.Find("cb2")->GetProperty("agent_email"), "me");
    EXPECT_TRUE(told.empty());
}

// A visitor's phone that is no phone number (a SIP address, URI parameters or headers, any
// other outside text) is never dialled: the phone would call wherever the visitor's text
// points. The request stays queued and the operator is told why, with the text as it came.
// A number written with its usual separators is dialled.
TEST_F(CallbackTest, PhoneThatIsNoNumberIsNeverDialledAndIsTold)
{
    std::vector<std::pair<std::string, bool>> told;
    struct Restore
    {
        PhoneWindowPort installed = GetPhoneWindowPort();
        ~Restore() { SetPhoneWindowPort(installed); }
    } restore;
    PhoneWindowPort port;
    port.showMessage = [&told](const std::string& text, std::uint32_t heading, bool failure) {
        told.emplace_back(text, heading == 34236 && failure);
    };
    SetPhoneWindowPort(port);
    SipAccount internal;
    internal.registered = true; // no account of the engine behind it: nothing goes out
    PhoneManager& phone = GetPhoneManager();
    phone.SetInternalAccount(internal);
    CallbackManager& callbacks = GetCallbackManager();
    ASSERT_TRUE(callbacks.IsPhoneUsable());

    std::vector<std::pair<std::string, std::string>> phones = {
        {"Address", "bob@evil.example"},
        {"SipUri", "sip:100@evil.example"},
        {"NumberAtHost", "+48 22 555@127.0.0.1:5070"},
        {"UriParameter", "0048225550;maddr=evil.example"},
        {"UriHeaders", "0048225550?Call-Info=evil"},
        {"NameAddress", "<sip:100@evil.example>"},
        {"Hash", "#31#0048225550"},
        {"PlusInside", "0048+225550"},
        {"NoDigit", "+ - ( )"},
    };
    for (const test::HostileText& row : test::HostileTexts())
        if (row.validUtf8)
            phones.emplace_back(row.name, row.text);
    int n = 0;
    for (const auto& [name, text] : phones) {
        SCOPED_TRACE(name);
        const std::string id = "cb" + std::to_string(++n);
        told.clear();
        phone.Reset();
        Add(id, "queued", "", text);
        ASSERT_EQ(callbacks.Find(id)->GetProperty("phone"), text);
        callbacks.RunMenuCommand(id, kCallbackMenuCall);
        EXPECT_EQ(callbacks.Find(id)->GetProperty("state"), "queued");
        EXPECT_EQ(phone.GetRemoteUri(), "") << "dialled";
        ASSERT_EQ(told.size(), 1u);
        EXPECT_TRUE(told[0].second);
        EXPECT_NE(test::WithoutIsolates(told[0].first).find(text), std::string::npos)
            << told[0].first;
        EXPECT_NE(told[0].first.find("not a phone number"), std::string::npos) << told[0].first;
    }

    // A number with its separators goes to the phone (which, without an account of the
    // engine, cannot place it and says so).
    told.clear();
    phone.Reset();
    Add("number", "queued", "", " +48 (22) 555-01.02/3 ");
    callbacks.RunMenuCommand("number", kCallbackMenuCall);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].first.find("could not be placed"), std::string::npos) << told[0].first;
}

// The request changes while its menu is open: the command chosen is not done on the request
// as it is now, and the operator is told why. What changes: another operator takes it, it
// leaves the list, the phone comes (the "Accept" chosen would place a call) or goes (the
// "Call" chosen would take the request without one).
TEST_F(CallbackTest, ChoiceTheRequestChangedUnderIsNotDoneAndIsTold)
{
    struct Boxes final : MessageBoxPresenter
    {
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDOK;
        }
        std::vector<std::string> texts;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    struct Restore
    {
        ~Restore()
        {
            SetMessageBoxPresenter(nullptr);
            GetCallbackManager().SetMenuPresenter(nullptr);
        }
    } restore;
    CallbackManager& callbacks = GetCallbackManager();
    PhoneManager& phone = GetPhoneManager();
    const auto registered = [&phone](bool on) {
        SipAccount internal;
        internal.registered = on; // no account of the engine behind it: nothing goes out
        phone.SetInternalAccount(internal);
    };
    struct Case
    {
        const char* name;
        bool phoneWhenShown;
        unsigned command;
        std::function<void()> whileOpen;
        const char* stateAfter; // none: the request is gone
    };
    const Case cases[] = {
        {"TakenByAnother", false, kCallbackMenuCall,
         [&] { callbacks.UpdateStatus("cb1", "talking", "bob", "Bob", ""); }, "talking"},
        {"LeftTheList", false, kCallbackMenuReject, [&] { callbacks.Clear(); }, nullptr},
        {"PhoneCame", false, kCallbackMenuCall, [&] { registered(true); }, "queued"},
        {"PhoneWent", true, kCallbackMenuCall, [&] { registered(false); }, "queued"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        callbacks.Clear();
        callbacks.SetExpectedCount(0);
        phone.Reset();
        registered(c.phoneWhenShown);
        boxes.texts.clear();
        Add("cb1", "queued");
        ASSERT_EQ(callbacks.IsPhoneUsable(), c.phoneWhenShown);
        callbacks.SetMenuPresenter([&c](const platform::Menu&, void*, int, int) {
            c.whileOpen();
            return c.command;
        });
        callbacks.ShowMenu("cb1", nullptr, 10, 10);
        EXPECT_EQ(boxes.texts, std::vector<std::string>{LoadResString(61593)});
        if (c.stateAfter) {
            ASSERT_NE(callbacks.Find("cb1"), nullptr);
            EXPECT_EQ(callbacks.Find("cb1")->GetProperty("state"), c.stateAfter);
        } else {
            EXPECT_EQ(callbacks.Find("cb1"), nullptr);
        }
        EXPECT_EQ(phone.GetRemoteUri(), "") << "dialled";
    }
}

// A language is loaded while a request's menu is open: every text of the menu changes, but
// the request offers what it did, so the command chosen is done and no box comes.
TEST_F(CallbackTest, ChoiceStandsWhenOnlyTheLanguageChangedUnderIt)
{
    struct Boxes final : MessageBoxPresenter
    {
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDOK;
        }
        std::vector<std::string> texts;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    struct Translated final : LanguageTexts
    {
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            return "[pl] " + LoadBuiltInResString(id);
        }
    };
    struct Restore
    {
        ~Restore()
        {
            SetLanguageTexts(nullptr);
            SetMessageBoxPresenter(nullptr);
            GetCallbackManager().SetMenuPresenter(nullptr);
        }
    } restore;
    struct Case
    {
        const char* name;
        const char* state;
        unsigned command; // without a phone: "Accept", "Reject", "Hold", "Take back"
        const char* stateAfter;
    };
    const Case cases[] = {
        {"Accept", "queued", kCallbackMenuCall, "calling"},
        {"Reject", "queued", kCallbackMenuReject, "rejected"},
        {"Hold", "talking", kCallbackMenuHold, "agent onhold"},
        {"TakeBack", "agent onhold", kCallbackMenuHold, "talking"},
    };
    CallbackManager& callbacks = GetCallbackManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLanguageTexts(nullptr);
        callbacks.Clear();
        boxes.texts.clear();
        Add("cb1", c.state, "me");
        ASSERT_FALSE(callbacks.IsPhoneUsable());
        std::string shownText;
        callbacks.SetMenuPresenter([&](const platform::Menu& menu, void*, int, int) {
            shownText = menu.GetMenuString(c.command, platform::MF_BYCOMMAND);
            SetLanguageTexts(std::make_shared<Translated>());
            return c.command;
        });
        callbacks.ShowMenu("cb1", nullptr, 10, 10);
        ASSERT_NE(callbacks.BuildMenu("cb1"), std::nullopt);
        EXPECT_NE(callbacks.BuildMenu("cb1")->GetMenuString(c.command, platform::MF_BYCOMMAND),
                  shownText)
            << "the language changed the texts";
        EXPECT_EQ(boxes.texts, std::vector<std::string>{});
        ASSERT_NE(callbacks.Find("cb1"), nullptr);
        EXPECT_EQ(callbacks.Find("cb1")->GetProperty("state"), c.stateAfter);
    }
}

// Sign-out closes the list while a request's menu is open on it: the menu goes with the list,
// nothing chosen runs, and the request is left as it was.
TEST_F(CallbackTest, ListClosedWhileTheMenuIsOpen)
{
    struct Restore
    {
        ~Restore() { GetCallbackManager().SetMenuPresenter(nullptr); }
    } restore;
    InstallCallbackMenuPresenter();
    CallbackControl& list = List();
    Add("cb1", "queued");
    list.OnTick();
    CallRecord* record = list.FindRecord("cb1");
    ASSERT_NE(record, nullptr);

    bool closed = false;
    QTimer::singleShot(0, [&] {
        closed = true;
        CloseList();
    });
    // Should the menu outlive the list, it is closed rather than left waiting for a choice.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    ReportItemNotify notify;
    notify.point = QPoint(10, 10);
    record->OnContextMenu(&notify, &list);
    EXPECT_TRUE(closed);
    EXPECT_EQ(FindCallbackControl(), nullptr);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    ASSERT_NE(GetCallbackManager().Find("cb1"), nullptr);
    EXPECT_EQ(GetCallbackManager().Find("cb1")->GetProperty("state"), "queued");
}

} // namespace
} // namespace vexlo
