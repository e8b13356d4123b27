// The meta-contact window offscreen: who is offered, the moves between the two boxes, and
// that the chosen ids come from the items' data, not their names.

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/group_dlg.h"
#include "contacts/ui/meta_rizerod_dlg.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

class MetaRizerodDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "type", "system", "$");
        store.AddDictionaryRow("3", "ZENTRAVO", "im", "$");
        store.AddDictionaryRow("4", "licence", "system", "$");
        store.InsertRizerod("me", {{"1", "Olga"}, {"2", "normal"}}, true);
        store.SetMyId("me");
        // Two entries named "Anna", the person Bob, a colleague Carl, a temporary entry.
        store.InsertRizerod("a1", {{"1", "Anna"}, {"2", "normal"}}, true);
        store.InsertRizerod("a2", {{"1", "Anna"}, {"2", "normal"}}, false);
        store.InsertRizerod("b1", {{"1", "Bob"}, {"2", "normal"}}, true);
        store.InsertRizerod("c1", {{"1", "Carl"}, {"2", "normal"}, {"3", "carl@x"}, {"4", "1001"}},
                            true);
        store.InsertRizerod("d1", {{"1", "Dora"}, {"2", "normal"}}, true);
        store.InsertRizerod("t1", {{"1", "Temp"}, {"2", "temporary"}}, false);
        GetSessionContext().loginInfo.accountNumber = "1001";
    }

    void TearDown() override
    {
        GetSessionContext().loginInfo.accountNumber.clear();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
    }

    static std::vector<std::string> Texts(const QListWidget* box)
    {
        std::vector<std::string> texts;
        for (int row = 0; row < box->count(); ++row)
            texts.push_back(box->item(row)->text().toStdString());
        return texts;
    }

    static void Select(QListWidget* box, int row) { box->setCurrentRow(row); }
};

TEST_F(MetaRizerodDlgTest, NeitherThePersonNorColleaguesNorTemporaryEntriesAreOffered)
{
    MetaRizerodDlg dialog;
    dialog.person = "b1";
    dialog.show();
    EXPECT_EQ(Texts(dialog.GetAllBox()), (std::vector<std::string>{"Anna", "Anna", "Dora"}));
    EXPECT_TRUE(Texts(dialog.GetChosenBox()).empty());
}

TEST_F(MetaRizerodDlgTest, TwoEntriesOfOneNameStayApart)
{
    MetaRizerodDlg dialog;
    dialog.person = "b1";
    dialog.show();
    // Both "Anna" entries across, the first back again, then the second back and forth.
    Select(dialog.GetAllBox(), 1);
    dialog.OnAdd();
    Select(dialog.GetAllBox(), 0);
    dialog.OnAdd();
    Select(dialog.GetChosenBox(), 0);
    dialog.OnRemove();
    dialog.OnCreate();
    ASSERT_EQ(dialog.chosen.size(), 1u);
    const std::string kept = dialog.chosen.front();
    EXPECT_TRUE(kept == "a1" || kept == "a2");
    // The one left in "All contacts:" is the other id.
    const QListWidget* all = dialog.GetAllBox();
    std::vector<std::string> left;
    for (int row = 0; row < all->count(); ++row)
        left.push_back(
            dialog.GetIds()[static_cast<std::size_t>(all->item(row)->data(Qt::UserRole).toInt())]);
    EXPECT_EQ(std::count(left.begin(), left.end(), kept), 0);
    EXPECT_EQ(std::count(left.begin(), left.end(), kept == "a1" ? "a2" : "a1"), 1);
}

TEST_F(MetaRizerodDlgTest, CreateWithNothingChosenChoosesNothing)
{
    MetaRizerodDlg dialog;
    dialog.person = "b1";
    dialog.show();
    // Add without a selection moves nothing.
    dialog.GetAllBox()->setCurrentItem(nullptr);
    dialog.OnAdd();
    dialog.OnCreate();
    EXPECT_TRUE(dialog.chosen.empty());
    EXPECT_EQ(dialog.result(), MetaRizerodDlg::kCreateId);
}

// The blocked contacts' list belongs to the Preferences window, which a sign-in started from
// elsewhere can close while the list is open: the list goes with it, changes nothing, and is
// not freed a second time.
TEST_F(MetaRizerodDlgTest, TheBlockedListWhoseWindowIsClosedUnderItChangesNothing)
{
    InstallRizerodActionWindows();
    QPointer<QWidget> owner = new QWidget;
    owner->show();
    QTimer::singleShot(0, [&owner] {
        EXPECT_NE(QApplication::activeModalWidget(), nullptr);
        delete owner.data();
    });
    std::vector<std::string> names = {"Dora"};
    EXPECT_FALSE(GetBanListWindow()(owner.data(), names));
    EXPECT_TRUE(owner.isNull());
    EXPECT_EQ(names, std::vector<std::string>{"Dora"});
}

// The meta-contact and group windows open over a contact list or a contact's card, whose
// window a sign-out closes while they are open: they go with it, choose nothing, and are not
// freed a second time.
TEST_F(MetaRizerodDlgTest, ChoiceWindowsWhoseOwnerClosesUnderThemChooseNothing)
{
    InstallRizerodActionWindows();
    InstallGroupWindow();
    struct Case
    {
        const char* what;
        std::function<bool(QWidget* owner)> open;
    };
    std::vector<std::string> chosen = {"unchanged"};
    GroupChoice group;
    group.name = "Friends";
    group.members = {"a1"};
    const std::vector<Case> cases = {
        {"meta contact",
         [&chosen](QWidget* owner) { return GetMetaRizerodWindow()(owner, "b1", chosen); }},
        {"group", [&group](QWidget* owner) { return GetGroupWindow()(owner, false, group); }},
        {"company", [&group](QWidget* owner) { return GetGroupWindow()(owner, true, group); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QPointer<QWidget> owner = new QWidget;
        owner->show();
        bool opened = false;
        QTimer::singleShot(0, [&owner, &opened] {
            opened = QApplication::activeModalWidget() != nullptr;
            delete owner.data();
        });
        EXPECT_FALSE(c.open(owner.data()));
        EXPECT_TRUE(opened);
        EXPECT_TRUE(owner.isNull());
    }
    EXPECT_EQ(chosen, std::vector<std::string>{"unchanged"});
    EXPECT_EQ(group.name, "Friends");
    EXPECT_EQ(group.members, std::vector<std::string>{"a1"});
}

} // namespace
} // namespace vexlo
