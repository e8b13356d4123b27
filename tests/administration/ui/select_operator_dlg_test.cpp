#include "administration/ui/select_operator_dlg.h"

#include "contacts/rizerod_store.h"
#include "controls/header_strip.h"
#include "controls/markup/markup_text.h"
#include "platform/ui/plain_text.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

constexpr const char* kAccount = "5";

class SelectOperatorDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        GetRizerodStore().Clear();
        GetSessionContext().loginInfo.accountNumber = kAccount;
        RizerodStore& store = GetRizerodStore();
        int key = 900;
        for (const auto& [name, type] : std::vector<std::pair<const char*, const char*>>{
                 {"name", "text"}, {"ZENTRAVO", "im"}, {"licence", "system"}})
            store.AddDictionaryRow(std::to_string(key++), name, type, "$");
        // Colleagues of the account online and offline, one of another account, oneself.
        Add("c-bob", "Bob", "bob@example.com", kAccount, false);
        Add("c-cleo", "Cleo", "cleo@example.com", kAccount, true);
        Add("c-eve", "Eve", "eve@example.com", "2048", false);
        Add("c-dan", "Dan", "dan@example.com", kAccount, false);
        Add("c-me", "Me", "me@example.com", kAccount, false);
        store.SetMyId("c-me");
    }
    void TearDown() override
    {
        GetRizerodStore().Clear();
        GetSessionContext().loginInfo.accountNumber.clear();
    }

    static void Add(const std::string& id, const std::string& name, const std::string& login,
                    const std::string& licence, bool offline)
    {
        RizerodStore& store = GetRizerodStore();
        store.InsertRizerod(id, {{"900", name}, {"901", login}, {"902", licence}}, true);
        Uin uin;
        uin.network = "ZENTRAVO";
        uin.userId = login;
        uin.status = offline ? 6 : 5; // 6: offline
        uin.offline = offline;
        store.SetRizerodUin(id, "ZENTRAVO", uin);
    }

    static std::vector<std::string> Names(const QListWidget& list)
    {
        std::vector<std::string> names;
        for (int row = 0; row < list.count(); ++row)
            names.push_back(list.item(row)->text().toStdString());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SelectOperatorDlgTest, ListsTheOnlineColleaguesOfTheAccountAndSendsTheChosenOne)
{
    SelectOperatorDlg dialog;
    dialog.fileName = "plan.txt";
    dialog.OnInitDialog();
    EXPECT_EQ(Names(*dialog.GetList()), (std::vector<std::string>{"Bob", "Dan"}));

    // Without a selection "Send" is disabled, keeps the window open and chooses nobody.
    EXPECT_FALSE(dialog.GetSendButton()->isEnabled());
    dialog.OnSend();
    EXPECT_TRUE(dialog.chosenId.empty());
    EXPECT_FALSE(dialog.result() == SelectOperatorDlg::kSendId);

    QListWidget& list = *dialog.GetList();
    const auto rowOf = [&](const char* name) {
        for (int row = 0; row < list.count(); ++row) {
            if (list.item(row)->text() == QString::fromUtf8(name))
                return row;
        }
        return -1;
    };
    // The focus alone chooses nobody: the list puts it on a row when it gets the keyboard,
    // and a Ctrl+click takes the selection off the row it stays on.
    list.setCurrentRow(rowOf("Bob"), QItemSelectionModel::NoUpdate);
    EXPECT_FALSE(dialog.GetSendButton()->isEnabled());
    dialog.OnSend();
    EXPECT_TRUE(dialog.chosenId.empty());
    list.setCurrentRow(rowOf("Bob"));
    list.item(rowOf("Bob"))->setSelected(false);
    EXPECT_FALSE(dialog.GetSendButton()->isEnabled());
    dialog.OnSend();
    EXPECT_TRUE(dialog.chosenId.empty());
    EXPECT_FALSE(dialog.result() == SelectOperatorDlg::kSendId);

    list.setCurrentRow(rowOf("Dan"));
    EXPECT_TRUE(dialog.GetSendButton()->isEnabled());
    dialog.OnSend();
    EXPECT_EQ(dialog.chosenId, "c-dan");
}

// Colleagues' names are as they typed them: each is listed as its characters on one line, so
// that no part of one looks like another colleague to send the document to.
TEST_F(SelectOperatorDlgTest, NamesAreListedOnOneLineEach)
{
    std::vector<std::string> expected = {"Bob", "Dan"};
    int n = 0;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        std::string line = row.text;
        for (const char* lineBreak : {"\r\n", "\r", "\n"}) {
            for (std::size_t at = line.find(lineBreak); at != std::string::npos;
                 at = line.find(lineBreak, at + 1))
                line.replace(at, std::char_traits<char>::length(lineBreak), " ");
        }
        const std::string id = "h" + std::to_string(n++);
        Add("c-" + id, row.text + id, id + "@example.com", kAccount, false);
        expected.push_back(line + id);
    }
    std::sort(expected.begin(), expected.end());
    SelectOperatorDlg dialog;
    dialog.OnInitDialog();
    EXPECT_EQ(Names(*dialog.GetList()), expected);
}

// The header band says what the title bar says: a title holding "[*]" (a colleague's name in
// it) heads the dialog with one "[*]", not the doubled form the window keeps for the mark.
TEST_F(SelectOperatorDlgTest, TheHeaderShowsTheTitleAsTheTitleBarDoes)
{
    struct Title
    {
        std::string label;
        std::string text;
    };
    std::vector<Title> titles = {
        {"MarkAlone", "[*]"},
        {"MarkInName", "Send to Ann [*] Lee"},
        {"TwoMarks", "[*][*]"},
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        // What the title bar cannot show as given (a second line, bytes that are no text)
        // is the title helpers' own matter.
        if (row.validUtf8 && row.singleLine && row.text.find('\0') == std::string::npos)
            titles.push_back({row.name, row.text});
    }
    for (const Title& title : titles) {
        SCOPED_TRACE(title.label);
        SelectOperatorDlg dialog;
        platform::ui::SetPlainWindowTitle(&dialog, QString::fromStdString(title.text));
        dialog.OnInitDialog();
        auto* header = qobject_cast<HeaderCtrl*>(dialog.GetDlgItem(kHeaderCtrlId));
        ASSERT_NE(header, nullptr);
        header->resize(4000, kHeaderHeight);
        header->UpdateLayout();
        std::vector<std::string> shown;
        const std::function<void(MarkupElement&)> collect = [&](MarkupElement& element) {
            if (auto* block = dynamic_cast<MarkupTextBlock*>(&element))
                shown.push_back(block->GetShownText());
            for (const auto& child : element.GetChildren())
                collect(*child);
        };
        ASSERT_NE(header->GetRoot(), nullptr);
        collect(*header->GetRoot());
        ASSERT_EQ(shown.size(), 1u);
        // The band is one line (a tab shows as a blank) and cuts what passes its right edge.
        std::string expected = title.text;
        std::replace(expected.begin(), expected.end(), '\t', ' ');
        const std::string ellipsis = "\xE2\x80\xA6";
        if (shown[0].ends_with(ellipsis) && !expected.ends_with(ellipsis)) {
            const std::string kept = shown[0].substr(0, shown[0].size() - ellipsis.size());
            EXPECT_TRUE(!kept.empty() && expected.starts_with(kept)) << shown[0];
        } else {
            EXPECT_EQ(shown[0], expected);
        }
    }
}

} // namespace
