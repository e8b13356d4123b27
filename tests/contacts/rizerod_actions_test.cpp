// The contact actions that need no server: the mail address handed to the desktop and the
// administrator a chat goes to.

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "server/proc_manager.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

class RizerodActionsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        int key = 1;
        for (const char* name : {"name", "email", "acl", "ZENTRAVO", "type", "state"})
            m_store.AddDictionaryRow(std::to_string(key++), name,
                                     std::string(name) == "ZENTRAVO" ? "im" : "text", "$");
    }

    void Add(const std::string& id, const std::vector<std::pair<std::string, std::string>>& values)
    {
        Props props;
        for (const auto& [name, value] : values) {
            Property field;
            ASSERT_TRUE(m_store.FindPropertyByName(&field, name));
            props[field.key] = value;
        }
        ASSERT_TRUE(m_store.InsertRizerod(id, props, true));
    }

    void Online(const std::string& id)
    {
        Uin uin;
        uin.network = "ZENTRAVO";
        uin.status = 5;
        uin.offline = false;
        m_store.SetRizerodUin(id, "ZENTRAVO", uin);
    }

    RizerodStore m_store;
};

struct MailCase
{
    const char* name;
    std::vector<std::string> emails;
    std::string address;
};

void PrintTo(const MailCase& c, std::ostream* os)
{
    *os << c.name;
}

class MailToTest : public RizerodActionsStoreTest, public ::testing::WithParamInterface<MailCase>
{
};

TEST_P(MailToTest, ValuesCannotAddHeaders)
{
    std::vector<std::string> ids;
    for (const std::string& email : GetParam().emails) {
        const std::string id = "c" + std::to_string(ids.size() + 1);
        Add(id, {{"name", id}, {"email", email}});
        ids.push_back(id);
    }
    EXPECT_EQ(m_store.BuildMailToAddress(ids), GetParam().address);
}

const MailCase kMailCases[] = {
    {"One", {"anna@example.com"}, "anna@example.com; "},
    {"SeveralEmptySkipped",
     {"anna@example.com", "", "bob@example.com"},
     "anna@example.com; bob@example.com; "},
    {"NoneAtAll", {"", ""}, ""},
    {"QuestionMarkAddsNoHeader",
     {"a@example.com?attach=/etc/passwd"},
     "a@example.com%3Fattach=/etc/passwd; "},
    {"PercentAndHash", {"100%@example.com#x"}, "100%25@example.com%23x; "},
};

INSTANTIATE_TEST_SUITE_P(Addresses, MailToTest, ::testing::ValuesIn(kMailCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RizerodActionsStoreTest, AnAdministratorOnlineIsChosenFirst)
{
    Add("a1", {{"name", "First"}, {"acl", "administrator"}, {"ZENTRAVO", "first@example.com"}});
    Add("a2", {{"name", "Second"}, {"acl", "administrator"}, {"ZENTRAVO", "second@example.com"}});
    Add("a3", {{"name", "Third"}, {"acl", "administrator "}, {"ZENTRAVO", "third@example.com"}});
    // Both offline: the last one.
    EXPECT_EQ(m_store.FindAdministratorToChat(), "a2");
    Online("a3");
    EXPECT_EQ(m_store.FindAdministratorToChat(), "a2");
    Online("a1");
    EXPECT_EQ(m_store.FindAdministratorToChat(), "a1");
}

TEST_F(RizerodActionsStoreTest, NoAdministratorNoChat)
{
    Add("c1", {{"name", "Anna"}, {"acl", "operator"}});
    EXPECT_EQ(m_store.FindAdministratorToChat(), "");
    EXPECT_FALSE(m_store.ChatWithAdministrator());
}

// A person outside the list ("temporary") is added to it while the operator is asked
// whether to block them: the entry has gone by the answer, and nothing is done with it.
TEST_F(RizerodActionsStoreTest, AnEntryThatGoesWhileTheBlockQuestionIsOpenIsLeftAlone)
{
    Add("t1", {{"name", "Visitor"}, {"type", "temporary"}});
    m_store.FindRizerod("t1")->SetShared(false);
    class AddedWhileAsked final : public MessageBoxPresenter
    {
    public:
        explicit AddedWhileAsked(RizerodStore& store) : m_store(store) {}
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            if (request.buttons != MB_YESNO)
                return IDOK;
            // The server named the new contact: the entry gives way to it.
            m_store.CompleteNewRizerod("t1", {}, "n1", {}, false, {});
            return IDYES;
        }
        std::vector<std::string> texts;

    private:
        RizerodStore& m_store;
    } boxes(m_store);
    SetMessageBoxPresenter(&boxes);
    EXPECT_FALSE(m_store.BanRizerod("t1", nullptr));
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(boxes.texts.size(), 1u) << "only the question";
    EXPECT_FALSE(m_store.HasRizerod("t1"));
    EXPECT_TRUE(m_store.HasRizerod("n1"));
}

// The server's answer to an account creation: the bulk wizard takes its own logins; other
// answers are told, a failure opens the account wizard again, which takes the login's
// pending values; they go in every case but for a creation the wizard sent anew.
TEST(OperatorAddedTest, AnswersReachTheOperatorOrTheWizards)
{
    class Boxes final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDOK;
        }
        std::vector<std::string> texts;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    struct Case
    {
        const char* name;
        bool success;
        std::string login;
        bool bulkTakes;
        std::vector<std::string> texts;
        std::vector<std::string> wizards;
        // The wizard opened again creates the account anew under the same login.
        bool sentAgain = false;
    };
    const Case cases[] = {
        {"Created",
         true,
         "ann@example.org",
         false,
         {"New account created successfully. E-mail has been sent with login details to the "
          "user: \u2068ann@example.org\u2069."},
         {}},
        {"Refused",
         false,
         "ann@example.org",
         false,
         {"Failed to create new account. Use different e-mail address and try again."},
         {"ann@example.org"}},
        {"RefusedAndSentAgain",
         false,
         "ann@example.org",
         false,
         {"Failed to create new account. Use different e-mail address and try again."},
         {"ann@example.org"},
         true},
        {"TakenByTheBulkWizard", false, "bulk@example.org", true, {}, {}},
        {"NoLogin", true, "", false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.texts.clear();
        std::vector<std::string> wizards;
        AccountWindows windows;
        windows.takeBulkAnswer = [&c](const std::string& login, bool) {
            return c.bulkTakes && login == c.login;
        };
        windows.showAccountWizard = [&wizards, &c](const std::string& login, void*) {
            // The wizard is filled from the values still pending, and takes them.
            ProcManager& procs = ProcManager::GetInstance();
            EXPECT_NE(procs.FindPendingProps(login), nullptr);
            procs.RemovePendingProps(login);
            wizards.push_back(login);
            if (c.sentAgain)
                procs.AddPendingProps(login, {{"1", "Ann again"}});
        };
        SetAccountWindows(std::move(windows));
        ProcManager::GetInstance().AddPendingProps("ann@example.org", {{"1", "Ann"}});
        ProcManager::GetInstance().AddPendingProps("bulk@example.org", {{"1", "Bulk"}});
        GetRizerodStore().OnOperatorAdded(c.success, c.login);
        EXPECT_EQ(boxes.texts, c.texts);
        EXPECT_EQ(wizards, c.wizards);
        // Kept only for a creation sent again, whose answer is still to come.
        if (!c.login.empty()) {
            const Props* kept = ProcManager::GetInstance().FindPendingProps(c.login);
            EXPECT_EQ(kept != nullptr, c.sentAgain);
            if (kept) {
                EXPECT_EQ(kept->at("1"), "Ann again");
            }
        }
        ProcManager::GetInstance().ClearPendingProps();
    }
    SetAccountWindows({});
    SetMessageBoxPresenter(nullptr);
}

} // namespace
} // namespace vexlo
