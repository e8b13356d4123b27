#include "conversations/ui/conversations_dlg.h"
#include "conversations/ui/lite_conversations_page.h"

#include "contacts/rizerod_menus.h"
#include "contacts/rizerod_store.h"
#include "controls/report_items.h"
#include "conversations/chat_manager.h"
#include "conversations/conversation_log.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QScrollBar>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

class BoxAnswers final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return IDNO;
    }
    std::vector<std::string> texts;
};

// The list as the log's view, over contacts c2 (Bob) and c3 (Carol).
class ConversationsDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("4", "ZENTRAVO", "im", "$");
        store.StoreNewRizerod("c2", {{"1", "Bob"}, {"4", "bob@example.com"}}, true);
        store.StoreNewRizerod("c3", {{"1", "Carol"}}, true);
        ConversationsDlg::Owner owner;
        owner.setTabCaption = [this](const QString& text) { captions.push_back(text); };
        m_list = std::make_unique<ConversationsDlg>(nullptr, owner);
        m_list->OnInitDialog();
        m_log.SetFilePath((m_dir.path() / "conversations.xml").string());
        m_log.SetView(m_list.get());
        SetMessageBoxPresenter(&m_boxes);
        m_now = QDateTime::currentSecsSinceEpoch();
    }
    void TearDown() override
    {
        SetMessageBoxPresenter(nullptr);
        SetRizerodMenuPresenter(nullptr);
        m_log.SetView(nullptr);
        m_list.reset();
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    std::vector<std::string> NamesInOrder() const
    {
        std::vector<std::string> names;
        for (const ReportRow* row : m_list->GetReport().GetRows()) {
            if (!row->IsGroupRow())
                names.push_back(row->GetRecord()
                                    ->GetItem(ConversationsDlg::kNameColumn)
                                    ->GetCaption()
                                    .toStdString());
        }
        return names;
    }

    test::TempDir m_dir;
    ConversationLog m_log;
    std::unique_ptr<ConversationsDlg> m_list;
    BoxAnswers m_boxes;
    std::vector<QString> captions;
    std::int64_t m_now = 0;
};

TEST_F(ConversationsDlgTest, CaptionCountsTheBoldRows)
{
    m_log.AddChat("c2", "ZENTRAVO", m_now - 30, "hi");
    m_log.AddConference("1030", "Order 4711", m_now - 20, "");
    m_log.AddVisitorChat("v1", "Anna", m_now - 10, "hello");
    m_log.AddCallResult("030 999", "", m_now - 5, false);
    // New rows of other kinds than a chat start read; their next update counts.
    EXPECT_EQ(m_list->GetTabCaption(), "Conversations (1)");
    m_log.AddVisitorChat("v1", "Anna", m_now - 4, "still there?");
    m_log.AddCallResult("030 999", "", m_now - 3, false);
    EXPECT_EQ(m_list->GetTabCaption(), "Conversations (3)");
    EXPECT_EQ(captions.back(), "Conversations (3)");
    EXPECT_TRUE(m_list->IsRowBold("030999"));

    m_list->OpenRow(m_list->FindRecord("visitor_v1"));
    EXPECT_EQ(m_list->GetTabCaption(), "Conversations (2)");
    EXPECT_FALSE(m_list->IsRowBold("visitor_v1"));
    captions.clear();
    UpdateLiteConversationsCaption(m_list.get()); // the language changed: the count stays
    EXPECT_EQ(captions, (std::vector<QString>{"Conversations (2)"}));

    m_list->OpenRow(m_list->FindRecord("c2"));
    m_log.RefreshEntry("030999"); // a refresh reads the row
    EXPECT_EQ(m_list->GetTabCaption(), "Conversations");
}

// A language may write "%1" or "%2" in the tab's caption: they stay as written, and the count
// of unread rows is the one after them.
TEST_F(ConversationsDlgTest, ATranslatedCaptionWithFieldsKeepsThemAndTheCount)
{
    struct Translated final : LanguageTexts
    {
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            if (id == ConversationsDlg::kCaptionText)
                return "Gespraeche %1 %2";
            return std::nullopt;
        }
    };
    SetLanguageTexts(std::make_shared<Translated>());
    m_log.AddChat("c2", "ZENTRAVO", m_now - 30, "hi");
    const QString caption = m_list->GetTabCaption();
    SetLanguageTexts(nullptr);
    EXPECT_EQ(caption, QStringLiteral("Gespraeche %1 %2 (1)"));
}

// A visitor's chat that ended and whose window was closed has nothing left to open: its row
// says so instead of doing nothing. One whose window is still there shows that window.
TEST_F(ConversationsDlgTest, AVisitorChatWithoutItsWindowIsToldNotOpened)
{
    m_log.AddVisitorChat("v1", "Anna", m_now - 20, "hello");
    m_log.AddVisitorChat("v2", "Ben", m_now - 10, "bye");
    ChatManager& chats = ChatManager::Instance();
    ASSERT_NE(chats.OpenVisitorChat("v2", false), nullptr);
    const struct
    {
        const char* key;
        std::vector<std::string> told;
    } cases[] = {
        {"visitor_v1", {LoadResString(ConversationsDlg::kVisitorChatClosedText)}},
        {"visitor_v2", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        m_boxes.texts.clear();
        m_list->OpenRow(m_list->FindRecord(c.key));
        EXPECT_EQ(m_boxes.texts, c.told);
        EXPECT_EQ(chats.FindChat("v1"), nullptr) << "the ended chat was opened again";
    }
    chats.CloseAllChatWindows();
}

TEST_F(ConversationsDlgTest, RowsShowNamesNewestFirstWithPreviews)
{
    m_log.AddChat("c2", "ZENTRAVO", m_now - 300, "line one\r\nline two");
    m_log.AddChat("c3", "ZENTRAVO", m_now - 100, "newer");
    m_log.AddCallResult("555 1", "c3", m_now - 200, true);
    m_log.AddOutgoingCall("0 30 1", "", m_now - 250);
    EXPECT_EQ(NamesInOrder(), (std::vector<std::string>{"Carol", "Carol", "0 30 1", "Bob"}));
    const ReportRecord* chat = m_list->FindRecord("c2");
    ASSERT_NE(chat->GetItemPreview(), nullptr);
    EXPECT_EQ(chat->GetItemPreview()->GetCaption(), "line one line two");
    EXPECT_EQ(m_list->FindRecord("call:c3")->GetItemPreview(), nullptr) << "calls have none";

    struct Case
    {
        const char* key;
        int image;
    };
    for (const Case& c : {Case{"call:c3", 5}, Case{"0301", 7}, Case{"c2", 0}}) {
        const ReportRecord* record = m_list->FindRecord(c.key);
        ASSERT_NE(record, nullptr) << c.key;
        EXPECT_EQ(record->GetItem(ConversationsDlg::kStatusColumn)->GetIconIndex(), c.image)
            << c.key;
    }
}

TEST_F(ConversationsDlgTest, AnUpdateWithTheSameDateDoesNotRepopulate)
{
    m_log.AddChat("c2", "ZENTRAVO", m_now - 60, "first");
    const int before = m_list->GetRepopulateCount();
    m_log.AddChat("c2", "ZENTRAVO", m_now - 60, "second");
    EXPECT_EQ(m_list->GetRepopulateCount(), before);
    EXPECT_EQ(m_list->FindRecord("c2")->GetItemPreview()->GetCaption(), "second");
    m_log.AddChat("c2", "ZENTRAVO", m_now - 30, "third");
    EXPECT_EQ(m_list->GetRepopulateCount(), before + 1) << "a new date moves the row";
    const auto* date = static_cast<const ItemDate*>(
        m_list->FindRecord("c2")->GetItem(ConversationsDlg::kDateColumn));
    EXPECT_EQ(date->GetValue().toSecsSinceEpoch(), m_now - 30);
    m_list->UpdateRow("nobody", *m_log.Find("c2"), true);
    EXPECT_EQ(m_list->GetTabCaption(), "Conversations (1)")
        << "a key without a row changes nothing";
}

TEST_F(ConversationsDlgTest, DoubleClickOnACallAsksBeforeDialling)
{
    m_log.AddCallResult("030 999", "", m_now, false);
    m_log.AddCallResult("555 1", "c3", m_now, false);
    m_list->OpenRow(m_list->FindRecord("030999"));
    m_list->OpenRow(m_list->FindRecord("call:c3"));
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{
                                 "Do you want to dial \u2068030 999\u2069?",
                                 "Do you want to call \u2068Carol\u2069 (\u2068555 1\u2069)?"}));
}

// A caller who gave a display name is listed by it and called back at the address the call
// came from: the question names both, as the operator is asked what is dialled.
TEST_F(ConversationsDlgTest, ANamedCallerIsCalledBackAtTheAddressTheCallCameFrom)
{
    m_log.AddCallResult("Alice Caller", "", m_now, false, "alice@sip.example");
    EXPECT_EQ(NamesInOrder(), std::vector<std::string>{"Alice Caller"});
    m_list->OpenRow(m_list->FindRecord("AliceCaller"));
    // Renewed by a later call from another address under the same name.
    m_log.AddCallResult("Alice Caller", "", m_now + 1, true, "alice@other.example");
    m_list->OpenRow(m_list->FindRecord("AliceCaller"));
    EXPECT_EQ(
        m_boxes.texts,
        (std::vector<std::string>{
            "Do you want to call \u2068Alice Caller\u2069 (\u2068alice@sip.example\u2069)?",
            "Do you want to call \u2068Alice Caller\u2069 (\u2068alice@other.example\u2069)?"}));
}

// A visitor's chat that ends or a conference that is left takes its own row only: the
// other rows keep their unread marks and the tab keeps counting them.
TEST_F(ConversationsDlgTest, RowsThatStayKeepTheirUnreadMarks)
{
    const struct
    {
        const char* name;
        std::function<void(ConversationLog&)> end;
    } cases[] = {
        {"visitor chat ended", [](ConversationLog& log) { log.RemoveVisitorEntry("v1"); }},
        {"conference left", [](ConversationLog& log) { log.RemoveConferenceEntry("1030"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_log.ClearForNextOperator();
        m_log.AddVisitorChat("v1", "Anna", m_now - 50, "hello");
        m_log.AddConference("1030", "Order 4711", m_now - 40, "");
        m_log.AddChat("c2", "ZENTRAVO", m_now - 30, "are you there?");
        m_log.AddCallResult("030 999", "", m_now - 20, false);
        m_log.AddCallResult("030 999", "", m_now - 10, false);
        m_log.AddChat("c3", "ZENTRAVO", m_now - 5, "read");
        m_list->OpenRow(m_list->FindRecord("c3"));
        ASSERT_EQ(m_list->GetTabCaption(), "Conversations (2)");
        c.end(m_log);
        EXPECT_EQ(m_list->GetReport().GetRecords().GetCount(), 4);
        EXPECT_TRUE(m_list->IsRowBold("c2"));
        EXPECT_TRUE(m_list->IsRowBold("030999")) << "the missed call";
        EXPECT_FALSE(m_list->IsRowBold("c3"));
        EXPECT_EQ(m_list->GetTabCaption(), "Conversations (2)");
    }
}

// Visitor and conference ids come from the server, contact ids with the contact list:
// keys that differ only in bytes that are not UTF-8 are still rows of their own, each
// renewed by its own events, and a row's menu is the menu of its own contact.
TEST_F(ConversationsDlgTest, EachKeyKeepsItsOwnRowWhateverItsBytes)
{
    struct Row
    {
        bool visitor;
        std::string id;
        std::string title;
        std::string key() const { return (visitor ? "visitor_" : "group_") + id; }
    };
    const auto add = [this](const Row& row, const std::string& message) {
        if (row.visitor)
            m_log.AddVisitorChat(row.id, row.title, m_now, message);
        else
            m_log.AddConference(row.id, row.title, m_now, message);
    };
    // Pairs of ids that differ in their last byte only; the second of each speaks again.
    std::vector<Row> rows;
    for (const bool visitor : {true, false}) {
        for (const test::HostileText& hostile : test::HostileTexts()) {
            for (const char* tail : {"\xFE", "\xFF"})
                rows.push_back({visitor, hostile.text + tail, "T" + std::to_string(rows.size())});
        }
    }
    for (const Row& row : rows)
        add(row, "first");
    for (std::size_t i = 1; i < rows.size(); i += 2)
        add(rows[i], "second");

    std::map<std::string, std::string> previews; // title -> preview
    for (const auto& record : m_list->GetReport().GetRecords()) {
        const std::string title =
            record->GetItem(ConversationsDlg::kNameColumn)->GetCaption().toStdString();
        EXPECT_EQ(previews.count(title), 0u) << title << " shows once";
        previews[title] = record->GetItemPreview()->GetCaption().toStdString();
    }
    ASSERT_EQ(previews.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(previews[rows[i].title], i % 2 ? "second" : "first") << rows[i].title;
        const ReportRecord* record = m_list->FindRecord(rows[i].key());
        ASSERT_NE(record, nullptr) << rows[i].title;
        EXPECT_EQ(record->GetItem(ConversationsDlg::kNameColumn)->GetCaption().toStdString(),
                  rows[i].title);
    }

    std::vector<std::string> targets;
    SetRizerodMenuPresenter(
        [&](const platform::Menu&, void*, int, int, const std::string& target) -> unsigned {
            targets.push_back(target);
            return 0;
        });
    for (const char* id : {"c\xFE", "c\xFF"}) {
        GetRizerodStore().StoreNewRizerod(id, {{"1", id}}, true);
        m_log.AddChat(id, "ZENTRAVO", m_now, "x");
    }
    m_list->ShowRowMenu(m_list->FindRecord("c\xFF"), QPoint());
    m_list->ShowRowMenu(m_list->FindRecord("c\xFE"), QPoint());
    EXPECT_EQ(targets, (std::vector<std::string>{"c\xFF", "c\xFE"}));
}

TEST_F(ConversationsDlgTest, RowsWithoutAContactDoNothing)
{
    m_log.AddChat("c3", "ZENTRAVO", m_now, "x");
    GetRizerodStore().Clear();
    m_list->OpenRow(m_list->FindRecord("c3")); // the contact is gone: no chat, no crash
    EXPECT_TRUE(m_boxes.texts.empty());

    int menus = 0;
    SetRizerodMenuPresenter(
        [&](const platform::Menu&, void*, int, int, const std::string&) -> unsigned {
            ++menus;
            return 0;
        });
    m_log.AddOutgoingCall("0 30 1", "", m_now);
    m_list->ShowRowMenu(m_list->FindRecord("0301"), QPoint());
    EXPECT_EQ(menus, 0) << "an empty ID shows no menu";
}

} // namespace

// A visitor's chat that ends fills the list again from the log: the rows of a long day are
// sorted once, not once per row, and each keeps its unread mark, its place and its key, the
// visitors' ids from the server included.
TEST_F(ConversationsDlgTest, ARefillSortsOnceAndKeepsEveryRowAndMark)
{
    std::vector<std::string> ids;
    for (int i = 0; i < 60; ++i)
        ids.push_back("v" + std::to_string(i));
    for (const test::HostileText& row : test::HostileTexts())
        ids.push_back(row.text);
    std::vector<std::string> unread;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const auto time = m_now - 10000 + static_cast<std::int64_t>(i);
        m_log.AddVisitorChat(ids[i], "Visitor " + std::to_string(i), time, "hello");
        if (i % 3 == 0) {
            m_log.AddVisitorChat(ids[i], "Visitor " + std::to_string(i), time, "still there?");
            unread.push_back("visitor_" + ids[i]);
        }
    }
    m_log.AddVisitorChat("leaving", "Leaving", m_now, "bye");
    const std::vector<std::string> namesBefore = NamesInOrder();
    const QString captionBefore = m_list->GetTabCaption();
    ASSERT_EQ(captionBefore, QStringLiteral("Conversations (%1)").arg(unread.size()));

    const int before = m_list->GetRepopulateCount();
    m_log.RemoveVisitorEntry("leaving");
    EXPECT_EQ(m_list->GetRepopulateCount(), before + 1);
    std::vector<std::string> namesAfter = namesBefore;
    namesAfter.erase(std::find(namesAfter.begin(), namesAfter.end(), "Leaving"));
    EXPECT_EQ(NamesInOrder(), namesAfter);
    EXPECT_EQ(m_list->GetTabCaption(), captionBefore);
    EXPECT_EQ(m_list->FindRecord("visitor_leaving"), nullptr);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string key = "visitor_" + ids[i];
        ASSERT_NE(m_list->FindRecord(key), nullptr) << i;
        EXPECT_EQ(m_list->IsRowBold(key), i % 3 == 0) << i;
    }
}

// A row that goes or comes above the rows in view (a visitor's chat ended, a conference left,
// a new call pushing the oldest out) leaves the others where the operator had them: the row
// picked stays picked, for the next Delete or Enter to act on, and the row first in view stays
// first, instead of the list showing others in its place; at the very top the list stays
// there, so that the row that came shows.
TEST_F(ConversationsDlgTest, RowsThatComeOrGoAboveLeaveThePickAndTheRowsInView)
{
    const struct
    {
        const char* name;
        std::function<void(ConversationLog&)> change;
    } cases[] = {
        {"visitor chat ended", [](ConversationLog& log) { log.RemoveVisitorEntry("gone"); }},
        {"conference left", [](ConversationLog& log) { log.RemoveConferenceEntry("1030"); }},
        {"a new call pushes the oldest out",
         [this](ConversationLog& log) { log.AddOutgoingCall("+1 555 0199", "", m_now); }},
    };
    m_list->resize(400, 200);
    m_list->show();
    ReportControl& report = m_list->GetReport();
    const auto keyOf = [this](const ReportRow* row) {
        for (int i = 0; row && i < m_list->GetReport().GetRecords().GetCount(); ++i) {
            ReportRecord* record = m_list->GetReport().GetRecords().GetAt(i);
            if (record == row->GetRecord())
                return record->GetItem(0)->GetCaption().toStdString();
        }
        return std::string();
    };
    for (const auto& c : cases) {
        for (const bool atTop : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (atTop ? ", at the top" : ", scrolled down"));
            m_log.ClearForNextOperator();
            // The calls of numbers the log keeps, the oldest rows.
            for (int i = 0; i < static_cast<int>(kMaxNumberCallEntries); ++i)
                m_log.AddOutgoingCall("+1 555 " + std::to_string(1000 + i), "", m_now - 2000 + i);
            for (int i = 0; i < 40; ++i)
                m_log.AddVisitorChat("v" + std::to_string(i), "Visitor " + std::to_string(i),
                                     m_now - 1000 + i, "hello");
            m_log.AddChat("c2", "ZENTRAVO", m_now - 980, "are you there?");
            m_log.AddVisitorChat("gone", "Gone", m_now - 5, "bye");
            m_log.AddConference("1030", "Order 4711", m_now - 4, "");
            report.SetFocusedRow(report.FindRow(m_list->FindRecord("c2")));
            QScrollBar* scroll = report.verticalScrollBar();
            ASSERT_GT(scroll->maximum(), 10);
            scroll->setValue(atTop ? 0 : 20);
            const std::string firstShown = keyOf(report.GetRow(report.GetTopRowIndex()));
            ASSERT_TRUE(atTop || !firstShown.empty());

            c.change(m_log);
            EXPECT_EQ(keyOf(report.GetFocusedRow()), "c2");
            const std::vector<ReportRow*> selected = report.GetSelectedRows();
            EXPECT_EQ(selected.size(), 1u);
            if (!selected.empty()) {
                EXPECT_EQ(keyOf(selected[0]), "c2");
            }
            if (atTop)
                EXPECT_EQ(report.GetTopRowIndex(), 0);
            else
                EXPECT_EQ(keyOf(report.GetRow(report.GetTopRowIndex())), firstShown);
        }
    }
}
