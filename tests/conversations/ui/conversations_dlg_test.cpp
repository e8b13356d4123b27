#include "conversations/ui/conversations_dlg.h"
#include "conversations/ui/lite_conversations_page.h"

#include "contacts/rizerod_menus.h"
#include "contacts/rizerod_store.h"
#include "controls/report_items.h"
#include "conversations/conversation_log.h"
#include "core/message_box.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QDateTime>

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
