// The users window and the user account window against the scripted test server: who is
// listed and how, the account fields prepared before "Properties" opens, deleting and
// blocking, and the accounts stored for a colleague.

#include "administration/ui/account_wizard_dlg.h"
#include "administration/ui/roles_dlg.h"
#include "administration/ui/user_account_dlg.h"
#include "administration/ui/users_dlg.h"
#include "administration/ui/workgroups_dlg.h"

#include "conversations/ui/members_dlg.h"
#include "core/settings/preferences.h"
#include "core/texts.h"
#include "server/proc_manager.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/live_objects.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using testserver::ContactCall;
using testserver::TestServer;

// Olga, the operator who signs in. AddOperator compares ids with this one to decide who becomes
// administrator, and the tests use it wherever a command must spare the own user.
constexpr const char* kOwnId = "c1";
constexpr const char* kLogin = "op@example.com";
// Dictionary keys.
constexpr const char* kName = "1";
// The login is stored under the dictionary name "ZENTRAVO". A contact without a value here, such
// as c9, is not listed as an operator.
constexpr const char* kNetwork = "2";
constexpr const char* kAcl = "3";
constexpr const char* kLicence = "4";
constexpr const char* kActive = "5";
constexpr const char* kType = "6";
constexpr const char* kAccountType = "7";
constexpr const char* kDepartment = "8";
// The fields from here on are registered as "private" in SetUp. The window asks for them with
// "getPrivateProps", and Properties stays disabled until they have arrived.
constexpr const char* kSip = "20";
constexpr const char* kSettingsSip = "21";
constexpr const char* kProtocolAccounts = "22";
constexpr const char* kRss = "23";
constexpr const char* kSettingsRss = "24";

// Stands in for the message boxes: it records each text and returns a prepared answer at once, so
// no test waits for a click. Two hooks let a test change the world while a box is "open", the
// moment when rights, link or window can go away under a waiting question.
class Boxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        // Recorded before either hook runs, so the texts stand in the order in which the boxes
        // opened, even if a hook leads to another box.
        texts.push_back(request.text);
        // Something happens while the box is open; then the answer is given.
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
        // The window the box is over goes while it is open: no button was pressed.
        if (closing) {
            // The hook is emptied before it runs, so it works for one box only and a box opened
            // from inside it does not start it again.
            std::exchange(closing, nullptr)();
            // Neither IDYES nor IDNO: code that only checks for "not No" would go on with a window
            // that has just been deleted.
            return 0;
        }
        return answer;
    }
    std::vector<std::string> texts;
    // Yes by default, so a test that expects nothing to be sent proves that something other than
    // the operator's answer stopped it.
    int answer = IDYES;
    std::function<void()> closing;
    std::function<void()> whileOpen;
};

// Signs an administrator in to the scripted server and opens the real users window over it. The
// contacts and rights backends record what the client sends. A test usually goes through SignInAs
// and Open, acts on the window, calls Settle and then compares the recorded calls, the message
// texts and the local store.
class UsersDlgTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        RegisterOwnRoleLoader();
        // Starts with no role, so the rights a test sees are those loaded by its own sign-in and
        // not those of the test before.
        GetRightsManager().SetCurrentRole({});
        SetMessageBoxPresenter(&m_answers);
        const std::pair<const char*, const char*> entries[] = {
            {kName, "name"},
            {kNetwork, "ZENTRAVO"},
            {kAcl, "acl"},
            {kLicence, "licence"},
            {kActive, "active"},
            {kType, "type"},
            {kAccountType, "account_type"},
            {kDepartment, "department"},
            {kSip, "sip"},
            {kSettingsSip, "settings_sip"},
            {kProtocolAccounts, "protocol_accounts"},
            {kRss, "rss"},
            {kSettingsRss, "settings_rss"}};
        for (const auto& [key, name] : entries) {
            const std::string n = name;
            // Picks the dictionary type by name: "sip", "rss", "protocol_accounts" and everything
            // starting with "settings_" are private, while "licence" or "department", for example,
            // become text.
            const bool personal =
                n == "sip" || n.starts_with("settings_") || n == "rss" || n == "protocol_accounts";
            m_contacts.SetDictionaryEntry(key, name, personal ? "private" : "text", "$");
        }
        // The operators differ in the things the list has to tell apart: Cleo has active "0", Dan
        // has no account type, and Eve belongs to licence 2002 while the others share 1001.
        AddOperator("c1", "Olga", kLogin, "1001", "1", "rizerod_ruzaru");
        AddOperator("c2", "Bob", "bob@example.com", "1001", "1", "communicator");
        AddOperator("c3", "Cleo", "cleo@example.com", "1001", "0", "reseller");
        AddOperator("c4", "Dan", "dan@example.com", "1001", "1", "");
        AddOperator("c8", "Eve", "eve@example.com", "2002", "1", "rizerod_ruzaru");
        // Has the right licence but no login, so only the missing login can keep this contact out
        // of the list.
        m_contacts.SetValue("c9", kName, "Visitor without a login");
        m_contacts.SetValue("c9", kLicence, "1001");
        m_contacts.SetValue("c2", kDepartment, "Sales");
        // The third part, the proxy, is empty and no password follows the last semicolon.
        m_contacts.SetValue("c2", kSip, "1;pbx.example.com;;201;");
        m_contacts.SetValue("c2", kSettingsSip, "modify=1&");
        m_contacts.SetOwnId(kOwnId);
        m_rights.Grant("administrator", "OPERATORS_MANAGE");
        // By default the account window is cancelled without being shown. A modal loop that nobody
        // ends would hang the test.
        UsersDlg::AccountRunner() = [](UserAccountDlg&) { return IDCANCEL; };
    }

    // Undoes the test from the outside in: windows first, then the replaced runners, then requests
    // still under way, and the connection last. The base class takes the server down, so whatever
    // needs an answer has to be finished before it is called.
    void TearDown() override
    {
        if (UsersDlg* window = GetUsersWindow())
            delete window;
        CloseRolesDlg();
        platform::PumpMessages();
        GetRightsManager().SetShowRolesDlg(nullptr);
        // The runners are shared by all tests. The lambdas put there often refer to locals of a
        // test that has ended, so the real modal versions are restored here.
        RolesDlg::MembersRunner() = [](MembersDlg& dialog) { return dialog.DoModal(); };
        WorkgroupsDlg::DepartmentRunner() = [](WorkgroupDlg& dialog) { return dialog.DoModal(); };
        UsersDlg::AccountRunner() = [](UserAccountDlg& dialog) { return dialog.DoModal(); };
        // Comes before the wait below: a request the server still holds back counts as pending,
        // and without its answer the count would not reach zero.
        ReleaseHeld();
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        platform::PumpMessages();
        SignInFixture::TearDown();
        // The network belongs to the shared settings and not to the connection, so it would stay
        // after the sign-out and appear in the next test.
        GetSessionContext().settings.RemoveImProtocol(77);
        GetRightsManager().SetCurrentRole({});
    }

    void AddOperator(const char* id, const char* name, const char* login, const char* licence,
                     const char* active, const char* accountType)
    {
        m_contacts.SetValue(id, kName, name);
        m_contacts.SetValue(id, kNetwork, login);
        m_contacts.SetValue(id, kLicence, licence);
        m_contacts.SetValue(id, kActive, active);
        // Only the own user becomes administrator, so the rights granted to that role apply to the
        // person at the window and not to the colleagues in the list.
        m_contacts.SetValue(id, kAcl, std::string(id) == kOwnId ? "administrator" : "normal");
        // An empty type leaves the property unset instead of storing an empty value, which is the
        // case Dan stands for.
        if (*accountType)
            m_contacts.SetValue(id, kAccountType, accountType);
    }

    // holdSettingsSip: "getPrivateProps" of "settings_sip" waits until ReleaseHeld.
    bool SignInAs(bool holdSettingsSip = false)
    {
        // The rules are installed before the client connects, so whatever a test has put into the
        // two backends up to this call is there for the first answers. Changes made later reach
        // the client only through a notice or another request.
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_contacts.Install(server, false);
            // Eve works for another account.
            server.Always(testserver::When("VAZO0046C^eve@example.com")
                              .Reply("VAZO0046R^eve@example.com^0^2002^$"));
            if (holdSettingsSip) {
                // Catches the request for key 21 alone and sends no answer. Its second field is
                // kept because ReleaseHeld needs it to address the late reply.
                server.Always(
                    testserver::When(std::string("VAZO0084C^*^getPrivateProps^") + kSettingsSip)
                        .Then([this](TestServer&, const testserver::Received& command) {
                            // The rule and the test body both use m_held, so each access takes
                            // this lock.
                            std::lock_guard lock(m_mutex);
                            m_held.push_back(command.fields.at(1));
                        }));
            }
        });
        UseProfile(kLogin);
        // Being signed in is not enough: the windows need the session data that follows, so the
        // helper returns only when the session is ready or a wait has failed.
        if (!SignIn() || !WaitUntil([] { return GetSessionContext().sessionReady; }))
            return false;
        // A network of the gateway beside the own one.
        GetSessionContext().settings.AddImProtocol(77, "Jabber");
        // True only after the session is ready and network 77 is registered; TearDown removes that
        // network again.
        return true;
    }

    // Answers every held request with Bob's "modify=1&" and forgets it, so a second call sends
    // nothing. TearDown always calls it, which makes the early return for a missing server
    // necessary.
    void ReleaseHeld()
    {
        std::lock_guard lock(m_mutex);
        if (!m_server)
            return;
        for (const std::string& request : m_held) {
            testserver::ProcTable table{{{"c2", kSettingsSip, "modify=1&"}}, 3};
            for (const testserver::Send& line : testserver::ProcResultLines(request, table))
                m_server->Push(line.line);
        }
        m_held.clear();
    }

    // Returns null when the window is refused, so callers assert on the result before using it.
    UsersDlg* Open()
    {
        if (!ShowUsersDlg(nullptr, false))
            return nullptr;
        return GetUsersWindow();
    }

    // Reads the list as the operator sees it, keyed by the contact id kept in the first column's
    // user data. The six cells are name, login, role, account type, active and department. The map
    // makes comparisons independent of the sort order of the rows.
    static std::map<std::string, std::vector<std::string>> Rows(const UsersDlg& window)
    {
        std::map<std::string, std::vector<std::string>> rows;
        const QTreeWidget* list = window.GetList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* row = list->topLevelItem(i);
            std::vector<std::string> cells;
            for (int c = 0; c < 6; ++c)
                cells.push_back(row->text(c).toStdString());
            rows[row->data(0, Qt::UserRole).toString().toStdString()] = cells;
        }
        return rows;
    }

    // The values "setRizerodProperty" stored, by contact and key, in order.
    std::vector<std::vector<std::string>> PropertyCalls() const
    {
        // Each inner list is contact id, dictionary key and value, so {"c3", "5", "1"} means that
        // Cleo was enabled.
        std::vector<std::vector<std::string>> calls;
        for (const ContactCall& call : m_contacts.GetCalls("setRizerodProperty"))
            calls.push_back(call.arguments);
        return calls;
    }

    // Waits until the client has no request pending. It comes before checks that something was not
    // sent, since an empty list of calls proves little while work is still going on. False means
    // that the wait ran out.
    bool Settle()
    {
        return WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
    }

    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    Boxes m_answers;
    std::mutex m_mutex;
    // What ReleaseHeld needs to answer the withheld requests, one entry per request; guarded by
    // m_mutex.
    std::vector<std::string> m_held;
};

TEST_F(UsersDlgTest, ListsTheOperatorsOfTheOwnAccountOnly)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    using Row = std::vector<std::string>;
    // Known codes are shown as words: "administrator" as Administrator, "normal" as User,
    // "rizerod_ruzaru" as Live chat, active "0" as No. A type without a caption, "reseller", is
    // shown as stored. The whole map is compared, so an extra row fails as much as a missing one.
    const std::map<std::string, Row> expected = {
        {"c1", Row{"Olga", kLogin, "Administrator", "Live chat", "Yes", ""}},
        {"c2", Row{"Bob", "bob@example.com", "User", "Instant messenger", "Yes", "Sales"}},
        {"c3", Row{"Cleo", "cleo@example.com", "User", "reseller", "No", ""}},
        {"c4", Row{"Dan", "dan@example.com", "User", "", "Yes", ""}},
    };
    EXPECT_EQ(Rows(*window), expected) << "another account's operator and a contact without a "
                                          "login are never listed";

    // The button names what would happen next: Cleo is inactive and can be unblocked, Bob is
    // active and can be blocked.
    window->SelectUsers({"c3"});
    EXPECT_EQ(window->GetBlockButton()->text().toStdString(), "Unblock");
    window->SelectUsers({"c2"});
    EXPECT_EQ(window->GetBlockButton()->text().toStdString(), "Block");
}

TEST_F(UsersDlgTest, TheButtonsOnOperatorsAreEnabledOnlyWithASelectedOperator)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    // Properties is also disabled while the private fields are loading. Without this wait the
    // expectations on the first button would depend on timing.
    ASSERT_TRUE(WaitUntil([&] { return window->IsPropertiesReady(); }));
    const auto enabled = [&] {
        return std::vector<bool>{window->GetPropertiesButton()->isEnabled(),
                                 window->GetBlockButton()->isEnabled(),
                                 window->GetDeleteButton()->isEnabled()};
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false})) << "nothing selected at first";
    window->SelectUsers({"c2"});
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));
    window->SelectUsers({"c2", "c3"});
    EXPECT_EQ(enabled(), (std::vector<bool>{true, true, true}));

    // The focused row unselected (a Ctrl+click): Block and Properties would act on a row the
    // list does not show as chosen.
    window->SelectUsers({"c2"});
    // Qt keeps the current item when it is unselected, so currentItem still points to Bob while
    // nothing is selected. The commands have to go by the selection.
    window->GetList()->currentItem()->setSelected(false);
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, false}));
    // The handlers are called directly, past the disabled buttons, to show that they check the
    // selection themselves. Any question would have left a text in m_answers.
    window->OnBlock();
    window->OnDelete();
    EXPECT_TRUE(m_answers.texts.empty());
    int opened = 0;
    UsersDlg::AccountRunner() = [&](UserAccountDlg&) {
        ++opened;
        return IDCANCEL;
    };
    window->OnProperties();
    EXPECT_EQ(opened, 0);
}

TEST_F(UsersDlgTest, PropertiesWaitsForTheSipSettingsAndMissingFieldsAreCreated)
{
    ASSERT_TRUE(SignInAs(true));
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    // Waits until the request has reached the server, so the window is known to be in the loading
    // state and not just before it.
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(m_mutex);
        return !m_held.empty();
    }));
    EXPECT_FALSE(window->IsPropertiesReady());
    EXPECT_FALSE(window->GetPropertiesButton()->isEnabled());
    int opened = 0;
    UsersDlg::AccountRunner() = [&](UserAccountDlg&) {
        ++opened;
        return IDCANCEL;
    };
    window->SelectUsers({"c2"});
    // A selected operator alone does not open the window while "settings_sip" is missing; the
    // counter stays at 0 until the answer is released.
    window->OnProperties();
    EXPECT_EQ(opened, 0);

    ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return window->IsPropertiesReady(); }));
    EXPECT_TRUE(window->GetPropertiesButton()->isEnabled());
    window->OnProperties();
    EXPECT_EQ(opened, 1);

    // The network's two fields were missing: created as private entries with their defaults;
    // those the dictionary has were loaded for every operator.
    ASSERT_TRUE(Settle());
    std::vector<std::vector<std::string>> added;
    for (const ContactCall& call : m_contacts.GetCalls("addDictionaryEntry"))
        added.push_back(call.arguments);
    // The order is part of the expectation, name, type and default value for each field, with the
    // account field ahead of the settings field.
    EXPECT_EQ(added, (std::vector<std::vector<std::string>>{
                         {"account_proxyim_77_Jabber", "private", "$"},
                         {"settings_proxyim_77_Jabber", "private", "modify=1&chatAnyone=0"}}));
    std::vector<std::string> asked;
    for (const ContactCall& call : m_contacts.GetCalls("getPrivateProps"))
        asked.push_back(call.arguments.at(0));
    // The requests may go out in any order, so they are sorted before comparing. Key 21 is absent
    // since the holding rule, and not the contacts backend, received that request.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{kSip, kProtocolAccounts, kRss, kSettingsRss}))
        << "and \"settings_sip\", held above";
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "sip"), "1;pbx.example.com;;201;");
}

// Opening the window again while its fields are on their way asks nothing more. The end of
// the link loses them, and the window stays open over it: once signed in again, opening it
// asks for them anew, so "Properties" is not grey for the rest of the session.
TEST_F(UsersDlgTest, FieldsTheEndedLinkLostAreAskedForAgainWhenTheWindowIsOpenedAgain)
{
    // The held request keeps the window in its loading state for as long as the test needs, so the
    // link can be cut in the middle of it.
    ASSERT_TRUE(SignInAs(true));
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    const auto held = [this] {
        std::lock_guard lock(m_mutex);
        return m_held.size();
    };
    ASSERT_TRUE(WaitUntil([&] { return held() == 1; }));
    // With one request held and one pending, every other request has been answered. That makes the
    // count after the second ShowUsersDlg meaningful: it would be 2 if the fields were asked for
    // again.
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 1; }));
    ASSERT_TRUE(ShowUsersDlg(nullptr, false));
    EXPECT_EQ(ProcManager::GetInstance().GetPendingCount(), 1u);

    m_server->Drop();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    {
        // That request is gone with its link.
        std::lock_guard lock(m_mutex);
        // Without this the old entry would satisfy the later wait for one held request at once,
        // and ReleaseHeld would answer a request of the dead link.
        m_held.clear();
    }
    EXPECT_FALSE(window->IsPropertiesReady());
    // The client signs in again by itself after the drop. The right is waited for as well as the
    // session, since the window is only of use to an operator who may manage others.
    ASSERT_TRUE(WaitUntil([] {
        return GetSessionContext().sessionReady && GetRightsManager().HasRight("OPERATORS_MANAGE");
    }));
    ASSERT_TRUE(ShowUsersDlg(nullptr, false));
    // The window that was open all along is used again, so its own loading state has to recover; a
    // new window would hide the problem.
    ASSERT_EQ(GetUsersWindow(), window);
    ASSERT_TRUE(WaitUntil([&] { return held() == 1; }));
    ReleaseHeld();
    ASSERT_TRUE(WaitUntil([&] { return window->IsPropertiesReady(); }));
    window->SelectUsers({"c2"});
    EXPECT_TRUE(window->GetPropertiesButton()->isEnabled());
}

TEST_F(UsersDlgTest, DeletingNeverRemovesTheOwnUser)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);

    // With only the own user selected there is nothing left to delete, so the refusal is the
    // single box and no question follows.
    window->SelectUsers({kOwnId});
    window->OnDelete();
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0], "You cannot remove yourself from the license.");

    // Three are selected, but the question must speak of two and the server must be told of two:
    // the own id is taken out before the count is made.
    window->SelectUsers({kOwnId, "c3", "c4"});
    EXPECT_EQ(window->GetSelectedIds().size(), 3u);
    window->OnDelete();
    ASSERT_TRUE(Settle());
    std::vector<std::string> deleted;
    for (const ContactCall& call : m_contacts.GetCalls("deleteRizerod"))
        deleted.push_back(call.arguments.at(0));
    // The order of the deletions is not promised by this test, so the ids are sorted first.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{"c3", "c4"}));
    // The own account left out of several is told once, before the one question for the
    // others.
    ASSERT_EQ(m_answers.texts.size(), 3u);
    EXPECT_EQ(m_answers.texts[1], LoadResString(61464));
    // The third text in all: the refusal from the first part, the notice about the own account,
    // then the question with the number 2.
    EXPECT_EQ(m_answers.texts[2], FormatResString(35192, "2"));
}

// A sign-out closes the users window while the notice that the own account is left out is
// open: nothing more is asked over the window that went, and nobody is deleted.
TEST_F(UsersDlgTest, ADeletionWhoseWindowClosesUnderItsNoticeAsksNothingMore)
{
    ASSERT_TRUE(SignInAs());
    // Turns null when the window is deleted, so the test can see that it went without touching
    // freed memory.
    QPointer<UsersDlg> window = Open();
    ASSERT_FALSE(window.isNull());
    window->SelectUsers({kOwnId, "c3"});
    // Deletes the window from inside the notice, and the box then returns 0. OnDelete is still
    // running at that moment and must not use its own window any more when it resumes.
    m_answers.closing = [&window] { delete window.data(); };
    window->OnDelete();
    EXPECT_TRUE(window.isNull());
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0], LoadResString(61464));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(m_contacts.GetCalls("deleteRizerod").empty());
    // Cleo is still known locally too, so the deletion was neither sent nor shown as done.
    EXPECT_EQ(GetRizerodStore().GetDisplayName("c3"), "Cleo");
}

// Three attempts in one test: the own user is refused without a question, Bob is kept by the
// answer No, and Cleo is enabled by the answer Yes. Only the last may reach the server.
TEST_F(UsersDlgTest, BlockingAsksAndNeverBlocksTheOwnUser)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    window->SelectUsers({kOwnId});
    window->OnBlock();
    window->SelectUsers({"c2"});
    m_answers.answer = IDNO;
    window->OnBlock();
    m_answers.answer = IDYES;
    window->SelectUsers({"c3"});
    window->OnBlock();
    ASSERT_TRUE(Settle());
    // The two escapes around the names are the Unicode isolate marks. They keep a right-to-left
    // name from reordering the rest of the sentence.
    EXPECT_EQ(m_answers.texts,
              (std::vector<std::string>{"You cannot block yourself in the license.",
                                        "Do you want to disable user \u2068Bob\u2069?",
                                        "Do you want to enable user \u2068Cleo\u2069?"}));
    // Cleo's active value was "0" and is sent as "1". There is no call for Bob, whose question was
    // answered with No, nor for the own user.
    EXPECT_EQ(PropertyCalls(), (std::vector<std::vector<std::string>>{{"c3", kActive, "1"}}));
}

// The link drops while the window is open: "Yes" to blocking or enabling a colleague sends
// nothing, and the operator is told so; the list shows them as they were.
TEST_F(UsersDlgTest, ABlockThatCannotGoOutIsToldAndChangesNothing)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    DisconnectServer();
    // The client notices the lost link a little later, so the test goes on only when it counts
    // itself as signed out.
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    // Covers both directions: Bob would be blocked and Cleo enabled.
    for (const char* id : {"c2", "c3"}) {
        SCOPED_TRACE(id);
        m_answers.texts.clear();
        const std::string before = GetRizerodStore().GetRizerodProperty(id, "active");
        window->SelectUsers({id});
        window->OnBlock();
        ASSERT_EQ(m_answers.texts.size(), 2u) << "the question, then why nothing happened";
        EXPECT_EQ(m_answers.texts[1], LoadResString(61443));
        // The local value must not run ahead of the server, or the list would show a change that
        // never went out.
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty(id, "active"), before);
    }
    EXPECT_TRUE(PropertyCalls().empty());
}

// Another operator takes the right to manage operators away from the own role while the
// window is open: deleting, blocking and opening an account's properties change nothing any
// more, and each says why.
TEST_F(UsersDlgTest, NothingIsChangedOnceTheRightToManageOperatorsIsTaken)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return window->IsPropertiesReady(); }));
    int opened = 0;
    // Returns IDOK, so a window opened by mistake would be treated as confirmed and not pass
    // unnoticed as a cancel.
    UsersDlg::AccountRunner() = [&](UserAccountDlg&) {
        ++opened;
        return IDOK;
    };

    // Makes sure that the right was there at first; otherwise the refusals below would prove
    // nothing about losing it.
    ASSERT_TRUE(GetRightsManager().HasRight("OPERATORS_MANAGE"));
    // Two steps are needed: the backend changes what the server will answer, and the pushed notice
    // makes the client load its rights again.
    m_rights.Grant("administrator", "OPERATORS_MANAGE", false);
    m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
    // The own rights are loaded again, without that one.
    ASSERT_TRUE(WaitUntil([] {
        // While the rights are being loaded a missing right may just mean "not there yet". Seeing
        // the phone right present and this one absent shows that the new set has arrived.
        return GetRightsManager().HasRight("APPLICATION_OBJ_PHONE") &&
               !GetRightsManager().HasRight("OPERATORS_MANAGE");
    }));

    const struct
    {
        const char* command;
        void (UsersDlg::*run)();
    } cases[] = {
        {"properties", &UsersDlg::OnProperties},
        {"delete", &UsersDlg::OnDelete},
        {"block", &UsersDlg::OnBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        m_answers.texts.clear();
        // Cleo is selected each time so that a command is stopped by the missing right and not by
        // an empty selection.
        window->SelectUsers({"c3"});
        (window->*c.run)();
        // Compared as a whole list: the refusal is the only text, so no question was asked before
        // it.
        EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61686)});
    }
    EXPECT_EQ(opened, 0);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(m_contacts.GetCalls("deleteRizerod").empty());
    EXPECT_TRUE(PropertyCalls().empty());
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c3", "active"), "0");
}

// The right to manage operators is taken while the question whether to block or enable a
// colleague is open: "Yes" then sends nothing and says why.
TEST_F(UsersDlgTest, ABlockWhoseRightGoesUnderItsQuestionChangesNothing)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    // Runs inside the box before the answer is returned. The right is therefore present when the
    // question opens and gone when Yes comes back, which a single check at the start of OnBlock
    // would miss.
    m_answers.whileOpen = [this] {
        m_rights.Grant("administrator", "OPERATORS_MANAGE", false);
        m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
        WaitUntil([] { return !GetRightsManager().HasRight("OPERATORS_MANAGE"); });
    };
    window->SelectUsers({"c3"});
    window->OnBlock();
    ASSERT_TRUE(Settle());
    // Confirms that the wait inside the hook really ended with the right gone; its result is not
    // checked there.
    ASSERT_FALSE(GetRightsManager().HasRight("OPERATORS_MANAGE"));
    // The question comes first and the reason for refusing second, which shows that the right was
    // checked again after the answer.
    EXPECT_EQ(m_answers.texts,
              (std::vector<std::string>{"Do you want to enable user \u2068Cleo\u2069?",
                                        LoadResString(61686)}));
    EXPECT_TRUE(PropertyCalls().empty());
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c3", "active"), "0");
}

// The right to manage operators is taken while the question whether to delete one colleague,
// or several, is open: "Yes" then deletes nobody and says why.
TEST_F(UsersDlgTest, ADeletionWhoseRightGoesUnderItsQuestionDeletesNobody)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    const struct
    {
        const char* name;
        std::vector<std::string> users;
        std::string question;
    } cases[] = {
        {"one", {"c3"}, LoadResString(34903)},
        {"several", {"c3", "c4"}, FormatResString(35192, "2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The hook of the case before took the right away, so every case gives it back and waits
        // until the client has it.
        m_rights.Grant("administrator", "OPERATORS_MANAGE");
        m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
        ASSERT_TRUE(WaitUntil([] { return GetRightsManager().HasRight("OPERATORS_MANAGE"); }));
        m_answers.texts.clear();
        // Set anew per case because the presenter drops the hook after one box.
        m_answers.whileOpen = [this] {
            m_rights.Grant("administrator", "OPERATORS_MANAGE", false);
            m_server->Push(
                testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
            WaitUntil([] { return !GetRightsManager().HasRight("OPERATORS_MANAGE"); });
        };
        window->SelectUsers(c.users);
        window->OnDelete();
        ASSERT_TRUE(Settle());
        ASSERT_FALSE(GetRightsManager().HasRight("OPERATORS_MANAGE"));
        // One colleague and several colleagues get different questions, so both paths are run, and
        // each has to end with the refusal.
        EXPECT_EQ(m_answers.texts, (std::vector<std::string>{c.question, LoadResString(61686)}));
        EXPECT_TRUE(m_contacts.GetCalls("deleteRizerod").empty());
        for (const std::string& id : c.users)
            EXPECT_TRUE(GetRizerodStore().HasRizerod(id)) << id;
    }
}

// A colleague's login on the own network, changed in the accounts window, is the value the
// server keeps: the colleague's contact takes it once, and never gets the old one back.
TEST_F(UsersDlgTest, ANewLoginOnTheOwnNetworkIsStoredOnce)
{
    constexpr const char* kVexlo = "25";
    // Registered before the sign-in, so the client receives the entry with the dictionary and
    // Bob's stored login with it.
    m_contacts.SetDictionaryEntry(kVexlo, "VEXLO", "im", "$");
    m_contacts.SetValue("c2", kVexlo, "bob@vexlo.example.com");
    ASSERT_TRUE(SignInAs());
    GetSessionContext().settings.AddImProtocol(1, "Vexlo");
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return window->IsPropertiesReady(); }));
    // Drives the window without a modal loop: OnInitDialog fills the pages, the login is edited,
    // and OnOK saves before the runner returns the dialog's own result.
    UsersDlg::AccountRunner() = [&](UserAccountDlg& dialog) {
        dialog.OnInitDialog();
        AccountProtocolPage* own = dialog.GetProtocolPage("VEXLO");
        EXPECT_NE(own, nullptr);
        if (own)
            own->GetLoginEdit()->setText(QStringLiteral("robert@vexlo.example.com"));
        dialog.OnOK();
        return dialog.result();
    };
    window->SelectUsers({"c2"});
    window->OnProperties();
    ASSERT_TRUE(Settle());
    // TearDown removes network 77 only, so this test takes its own network 1 out again.
    GetSessionContext().settings.RemoveImProtocol(1);
    std::vector<std::string> sent;
    for (const std::vector<std::string>& call : PropertyCalls()) {
        // OK may store other fields of the account too; only the values for this login matter
        // here.
        if (call.at(1) == kVexlo)
            sent.push_back(call.at(0) + " " + call.at(2));
    }
    // Exactly one entry is allowed. A second one, whether the new login again or the old one
    // written back, would make the lists differ.
    EXPECT_EQ(sent, std::vector<std::string>{"c2 robert@vexlo.example.com"});
    EXPECT_EQ(m_contacts.GetValue("c2", kVexlo), "robert@vexlo.example.com");
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "VEXLO"), "robert@vexlo.example.com");
}

TEST_F(UsersDlgTest, TheAccountsOfABlockedColleagueAreStoredAndTheColleagueStaysBlocked)
{
    // Gives Cleo a switched-off SIP account with values of its own, so the test can see them
    // loaded into the page and then replaced.
    m_contacts.SetValue("c3", kSip, "0;old.example.com;;300;");
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return window->IsPropertiesReady(); }));
    std::vector<std::string> refusals;
    UsersDlg::AccountRunner() = [&](UserAccountDlg& dialog) {
        dialog.OnInitDialog();
        AccountSipPage* sip = dialog.GetSipPage();
        EXPECT_EQ(sip->GetDomainEdit()->text().toStdString(), "old.example.com");
        // A proxy with a parameter would come back split: refused, the window stays.
        sip->GetDomainEdit()->setText(QStringLiteral("pbx.example.com"));
        sip->GetProxyEdit()->setText(QStringLiteral("sip:pbx.example.com;lr"));
        sip->GetPasswordEdit()->setText(QStringLiteral("s3cret"));
        sip->GetEnabledCheck()->setChecked(true);
        dialog.OnOK();
        // A copy taken between the two presses of OK, so the refusal can be checked apart from the
        // message that follows the successful save.
        refusals = m_answers.texts;
        EXPECT_NE(dialog.result(), IDOK);
        sip->GetProxyEdit()->setText(QStringLiteral("sip:pbx.example.com"));
        AccountProtocolPage* jabber = dialog.GetProtocolPage("proxyim_77_Jabber");
        EXPECT_NE(jabber, nullptr);
        if (jabber) {
            jabber->GetLoginEdit()->setText(QStringLiteral("cleo@jabber.example.com"));
            jabber->GetEnabledCheck()->setChecked(true);
        }
        dialog.OnOK();
        return dialog.result();
    };
    window->SelectUsers({"c3"});
    window->OnProperties();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_NE(refusals[0].find("SIP proxy address"), std::string::npos);
    // The last text is the notice after a save, so the second OK was accepted once the parameter
    // had been taken out of the proxy.
    EXPECT_EQ(m_answers.texts.back(), "Changes will take effect after user relogin.");

    // Sorted by key to make the checks below independent of the sending order; every call is also
    // checked to be for Cleo.
    std::map<std::string, std::string> stored;
    for (const std::vector<std::string>& call : PropertyCalls()) {
        ASSERT_EQ(call.at(0), "c3");
        stored[call.at(1)] = call.at(2);
    }
    // Saving the accounts must not send the active field at all, not even with its old value.
    EXPECT_EQ(stored.count(kActive), 0u) << "the colleague stays blocked";
    EXPECT_EQ(m_contacts.GetValue("c3", kActive), "0");
    // Asserted first because reading a missing key through the map would create an empty value and
    // lead to a misleading failure.
    ASSERT_EQ(stored.count(kSip), 1u);
    SipAccountFields sip;
    ASSERT_TRUE(ReadSipAccount(stored[kSip], "cleo@example.com", sip));
    EXPECT_TRUE(sip.enabled);
    EXPECT_EQ(sip.proxy, "sip:pbx.example.com");
    EXPECT_EQ(sip.password, "s3cret");
    EXPECT_EQ(stored[kSettingsSip], "modify=0&");
    // Switching a network on adds it to this list as its internal name and its display name,
    // separated by a comma and closed by a semicolon.
    EXPECT_EQ(stored[kProtocolAccounts], "proxyim_77_Jabber,Jabber;");
    EXPECT_EQ(stored[kSettingsRss], "modify=0");
    // The colleague's program hears that its fields changed.
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0001P^cleo@example.com^*"),
                                         test::kServerGuard));
}

// OK stores the accounts before the window goes: when they cannot be sent (the link is
// down) the window stays with what was typed and says so once, and nothing is reported as
// taking effect.
TEST_F(UsersDlgTest, AnAccountSaveThatFailsKeepsTheWindowAndItsValues)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return window->IsPropertiesReady(); }));
    // The link is cut only after the fields have arrived, since the account window would not open
    // without them.
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    const std::string before = GetRizerodStore().GetRizerodProperty("c2", "sip");
    int result = 0;
    bool visible = false;
    std::string typed;
    // The result, the visibility and the typed values are copied inside the runner, because the
    // dialog need not exist any longer once OnProperties has returned. The final IDCANCEL just
    // lets the caller go on.
    UsersDlg::AccountRunner() = [&](UserAccountDlg& dialog) {
        dialog.OnInitDialog();
        dialog.show();
        dialog.GetSipPage()->GetDomainEdit()->setText(QStringLiteral("sip.example.net"));
        dialog.GetSipPage()->GetNumberEdit()->setText(QStringLiteral("202"));
        dialog.OnOK();
        result = dialog.result();
        visible = dialog.isVisible();
        typed = dialog.GetSipPage()->GetDomainEdit()->text().toStdString() + " " +
                dialog.GetSipPage()->GetNumberEdit()->text().toStdString();
        return IDCANCEL;
    };
    window->SelectUsers({"c2"});
    window->OnProperties();

    EXPECT_NE(result, IDOK);
    EXPECT_TRUE(visible);
    EXPECT_EQ(typed, "sip.example.net 202");
    // One message and no more: the failure is not repeated for each field, and the notice about
    // changes taking effect does not follow it.
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_NE(m_answers.texts[0].find("could not be saved"), std::string::npos)
        << m_answers.texts[0];
    // The local store keeps the old SIP string, so a later opening shows what the server still has
    // and not the unsent values.
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "sip"), before);
    EXPECT_TRUE(PropertyCalls().empty());
}

// The right to manage operators is taken while a colleague's account window is open: OK
// stores nothing in its name, says why and keeps the window with what was typed.
TEST_F(UsersDlgTest, AnAccountWindowWhoseRightGoesWhileOpenStoresNothing)
{
    ASSERT_TRUE(SignInAs());
    UsersDlg* window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return window->IsPropertiesReady(); }));
    const std::string before = GetRizerodStore().GetRizerodProperty("c2", "sip");
    int result = 0;
    bool visible = false;
    UsersDlg::AccountRunner() = [&](UserAccountDlg& dialog) {
        dialog.OnInitDialog();
        dialog.show();
        dialog.GetSipPage()->GetDomainEdit()->setText(QStringLiteral("sip.example.net"));
        dialog.GetSipPage()->GetNumberEdit()->setText(QStringLiteral("202"));
        // The right was present when the window opened and is taken after the fields have been
        // edited, so only a check made by OK itself can stop the save.
        m_rights.Grant("administrator", "OPERATORS_MANAGE", false);
        m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
        // Waits for the reloaded set as a whole, with the phone right present, so OK is not
        // pressed halfway through the loading.
        EXPECT_TRUE(WaitUntil([] {
            return GetRightsManager().HasRight("APPLICATION_OBJ_PHONE") &&
                   !GetRightsManager().HasRight("OPERATORS_MANAGE");
        }));
        dialog.OnOK();
        result = dialog.result();
        visible = dialog.isVisible();
        return IDCANCEL;
    };
    window->SelectUsers({"c2"});
    window->OnProperties();

    EXPECT_NE(result, IDOK);
    EXPECT_TRUE(visible);
    // The refusal is the only text: neither a failed save nor changes taking effect is reported
    // beside it.
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61686)});
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(PropertyCalls().empty());
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "sip"), before);
}

// A sign-out closes the users window while a colleague's account window is open over it:
// the account window goes with it and ends as cancelled, nothing is stored, and nothing is
// said in the window that went.
TEST_F(UsersDlgTest, AnAccountWindowWhoseWindowClosesEndsAsCancelled)
{
    ASSERT_TRUE(SignInAs());
    QPointer<UsersDlg> window = Open();
    ASSERT_FALSE(window.isNull());
    ASSERT_TRUE(WaitUntil([&] { return window->IsPropertiesReady(); }));
    bool seen = false;
    UsersDlg::AccountRunner() = [&](UserAccountDlg& dialog) {
        // A timer of zero waits for the event loop, so it fires only after DoModal has started its
        // own. That is how the test closes the users window while the account window is really
        // modal.
        QTimer::singleShot(0, [&] {
            // Records that the account window was the active modal one at that moment; otherwise
            // the test could pass without ever having had it open.
            seen = qobject_cast<UserAccountDlg*>(QApplication::activeModalWidget()) != nullptr;
            CloseUsersDlg();
        });
        return dialog.DoModal();
    };
    window->SelectUsers({"c2"});
    window->OnProperties();
    EXPECT_TRUE(seen);
    // The users window is deleted while its own OnProperties is still on the stack, so that method
    // must touch no member after the dialog returns.
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(GetUsersWindow(), nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(m_answers.texts.empty());
    EXPECT_TRUE(PropertyCalls().empty());
}

// The account is created by one command and its fields are stored by later ones, once the server
// has given the contact an id. In between, the wizard's choices wait in ProcManager under the
// login. The test follows one creation that works and one that is refused.
TEST_F(UsersDlgTest, TheWizardsChoicesReachTheServerWithTheNewAccount)
{
    ASSERT_TRUE(SignInAs());
    const auto create = [](const char* login) {
        AccountWizardDlg wizard;
        wizard.OnInitDialog();
        wizard.GetNameEdit()->setText(QStringLiteral("Nina Park"));
        wizard.GetLoginEdit()->setText(QString::fromUtf8(login));
        wizard.GetPasswordEdit()->setText(QStringLiteral("secret"));
        wizard.GetRepeatEdit()->setText(QStringLiteral("secret"));
        wizard.GetRoleRadio(1)->setChecked(true);
        // Goes straight to the last step, with the fields of the earlier ones already filled, so
        // that OnNext finishes the wizard.
        wizard.ShowStep(4);
        wizard.OnNext();
        return wizard.result();
    };
    EXPECT_EQ(create("Nina@Example.com"), IDOK);
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0031C^secret^nina@example.com^*"),
                                         test::kServerGuard));
    // The command above only shows that the creation was asked for. The fields follow after the
    // reply, so Settle alone could return before they are sent.
    ASSERT_TRUE(WaitUntil([&] {
        for (const std::vector<std::string>& call : PropertyCalls()) {
            if (call.at(0) == "n1" && call.at(1) == kName)
                return true;
        }
        return false;
    }));
    ASSERT_TRUE(Settle());
    std::map<std::string, std::string> stored;
    for (const std::vector<std::string>& call : PropertyCalls()) {
        EXPECT_EQ(call.at(0), "n1");
        stored[call.at(1)] = call.at(2);
    }
    EXPECT_EQ(stored[kName], "Nina Park");
    // The value stored for the role radio 1 that was chosen in the wizard.
    EXPECT_EQ(stored[kAcl], "supervisor");
    EXPECT_EQ(stored[kLicence], "1001");
    EXPECT_EQ(stored[kActive], "1");
    EXPECT_EQ(m_contacts.GetValue("n1", kName), "Nina Park") << "kept for the next sign-in";
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("n1", "name"), "Nina Park");
    // The waiting choices are gone once they have been used, so they cannot be applied a second
    // time.
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("nina@example.com"), nullptr);

    // A login the account has is refused: nothing stored, the choices kept for the wizard.
    EXPECT_EQ(create("bob@example.com"), IDOK);
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0031C^secret^bob@example.com^*"),
                                         test::kServerGuard));
    ASSERT_TRUE(Settle());
    platform::PumpMessages();
    EXPECT_NE(ProcManager::GetInstance().FindPendingProps("bob@example.com"), nullptr);
    // Still only calls for n1, so the refused creation wrote none of its choices over the existing
    // Bob.
    for (const std::vector<std::string>& call : PropertyCalls())
        EXPECT_EQ(call.at(0), "n1");
}

// Finds a role's id by its present name and returns an empty string when no role has it. The tests
// look the id up again for each step, because a renamed role is found only under its new name.
std::string RoleId(const std::string& name)
{
    std::vector<std::string> ids;
    GetRightsManager().GetRoleIds(ids);
    for (const std::string& id : ids) {
        if (GetRightsManager().GetRoleName(id, false) == name)
            return id;
    }
    return {};
}

// The roles and departments windows change an operator's role and department, which the
// users window lists: an open users window shows each change at once, not the value from
// before it.
TEST_F(UsersDlgTest, TheListShowsTheRolesAndDepartmentsTheOtherWindowsChanged)
{
    m_rights.AddRole("Sales");
    m_rights.Grant("administrator", "APPLICATION_OBJ_MANAGE_ROLE");
    ASSERT_TRUE(SignInAs());
    InstallRolesWindow();
    UsersDlg* users = Open();
    ASSERT_NE(users, nullptr);
    ShowRolesDlg(nullptr, false);
    auto* roles = dynamic_cast<RolesDlg*>(GetRightsManager().GetRolesDlg());
    ASSERT_NE(roles, nullptr);
    // The editor and the assignment need the role's rights, which arrive after the window has
    // opened.
    ASSERT_TRUE(WaitUntil([] {
        std::vector<RoleObject> rights;
        return GetRightsManager().CountKnownRights(RoleId("Sales"), rights) > 0;
    }));
    WorkgroupsDlg departments;
    departments.OnInitDialog();
    // Replaces the window for choosing members: it puts Bob in and confirms at once. TearDown
    // restores the real one.
    RolesDlg::MembersRunner() = [](MembersDlg& dialog) {
        dialog.members = {"c2"};
        return IDOK;
    };
    WorkgroupsDlg::DepartmentRunner() = [](WorkgroupDlg& dialog) {
        dialog.name = "Night shift";
        dialog.members = {"c2"};
        return IDOK;
    };
    const std::string normal = GetRoleDisplayName("normal");
    // One step with the role and department Bob must have after it. The steps build on each other,
    // so their order matters: the rename needs the role from the first step, and the deletions
    // need what was made before.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::string role;
        std::string department;
    };
    // Bob starts with the department "Sales" and is then given a role of the same name. The rename
    // to "Field sales" must therefore change the role column alone, and deleting the role brings
    // back the normal one.
    const Step steps[] = {
        {"Bob is given the role",
         [&] {
             ASSERT_TRUE(roles->SelectRole(RoleId("Sales")));
             roles->OnSetAssignment();
         },
         "Sales", "Sales"},
        {"the role is renamed",
         [&] {
             roles->OpenRoleEditor(RoleId("Sales"));
             RoleDlg* editor = roles->GetRoleEditor();
             ASSERT_NE(editor, nullptr);
             editor->GetNameEdit()->setText(QStringLiteral("Field sales"));
             editor->OnOK();
         },
         "Field sales", "Sales"},
        {"the role is deleted",
         [&] {
             ASSERT_TRUE(roles->SelectRole(RoleId("Field sales")));
             roles->OnDelete();
         },
         normal, "Sales"},
        {"Bob is put into a new department", [&] { departments.EditDepartment(std::nullopt); },
         normal, "Night shift"},
        {"the department is deleted",
         [&] {
             ASSERT_TRUE(departments.SelectDepartment("Night shift"));
             departments.OnDelete();
         },
         normal, ""},
    };
    // The starting point is checked, so the first step is known to change something.
    ASSERT_EQ(Rows(*users).at("c2")[2], normal);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(Settle());
        // The store is checked before the list. A failure here means the change never arrived; a
        // failure below means the window did not follow it.
        ASSERT_EQ(GetRizerodStore().GetRizerodProperty("c2", "department"), step.department);
        const std::vector<std::string> row = Rows(*users).at("c2");
        EXPECT_EQ(row[2], step.role);
        EXPECT_EQ(row[5], step.department);
    }
}

// Names, roles and departments come from the server as other administrators typed them:
// each is listed as its own characters on one line of its row (a line break in one would
// show its rest as a row of another operator), in the users, departments and roles windows.
TEST_F(UsersDlgTest, OutsideNamesAreListedOnOneLine)
{
    struct Listed
    {
        // The id ties a row to its text, text is what the server holds, and shown is what the
        // lists should make of it.
        std::string id;
        std::string text;
        std::string shown;
    };
    std::vector<Listed> listed;
    int n = 0;
    for (const test::HostileText& row : test::HostileTexts()) {
        // The link leaves a NUL out of every field; a text that is not UTF-8 shows with
        // replacement characters.
        if (!row.validUtf8 || row.text.find('\0') != std::string::npos)
            continue;
        std::string shown = row.text;
        // The pair has to come first: "a\r\nb" becomes "a b" with one space, while replacing the
        // single characters first would leave two.
        for (const char* lineBreak : {"\r\n", "\r", "\n"}) {
            for (std::size_t at = shown.find(lineBreak); at != std::string::npos;
                 at = shown.find(lineBreak, at + 1))
                shown.replace(at, std::char_traits<char>::length(lineBreak), " ");
        }
        // The counter moves only for texts that are used, so the ids run from h0 without gaps.
        const std::string id = "h" + std::to_string(n++);
        // Each text is a name, a role and a department: made unique per operator.
        const std::string text = row.text + id;
        listed.push_back({id, text, shown + id});
        m_contacts.SetValue(id, kName, text);
        m_contacts.SetValue(id, kNetwork, id + "@example.com");
        m_contacts.SetValue(id, kLicence, "1001");
        m_contacts.SetValue(id, kActive, "1");
        m_contacts.SetValue(id, kAcl, text);
        m_contacts.SetValue(id, kDepartment, text);
        m_rights.AddRole(text);
    }
    ASSERT_TRUE(SignInAs());
    UsersDlg* users = Open();
    ASSERT_NE(users, nullptr);
    // Copied before the other two windows open, so the rows are those the users window drew by
    // itself.
    const std::map<std::string, std::vector<std::string>> rows = Rows(*users);
    WorkgroupsDlg departments;
    departments.OnInitDialog();
    ShowRolesDlg(nullptr, false);
    auto* roles = dynamic_cast<RolesDlg*>(GetRightsManager().GetRolesDlg());
    ASSERT_NE(roles, nullptr);
    const auto cells = [](const QTreeWidget* list) {
        std::vector<std::string> texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts.push_back(list->topLevelItem(i)->text(0).toStdString());
        return texts;
    };
    const std::vector<std::string> departmentCells = cells(departments.GetList());
    const std::vector<std::string> roleCells = cells(roles->GetList());
    // Departments and roles are looked up by text, since their lists have no contact id to go by
    // and may hold other entries as well.
    const auto has = [](const std::vector<std::string>& texts, const std::string& text) {
        return std::find(texts.begin(), texts.end(), text) != texts.end();
    };
    for (const Listed& each : listed) {
        SCOPED_TRACE(each.id);
        // Asserted first because at() would throw for an id that is not listed, for instance when
        // a text had broken its row.
        ASSERT_EQ(rows.count(each.id), 1u);
        const std::vector<std::string>& row = rows.at(each.id);
        EXPECT_EQ(row[0], each.shown) << "name";
        EXPECT_EQ(row[2], each.shown) << "role";
        EXPECT_EQ(row[5], each.shown) << "department";
        EXPECT_TRUE(has(departmentCells, each.shown)) << "departments window";
        EXPECT_TRUE(has(roleCells, each.shown)) << "roles window";
    }
}

// The administrator opens the users window and the roles window, with a role's editor, and
// closes them, again and again in one signed-in session: after the first rounds, a round
// leaves no object, widget, open file or thread behind.
TEST_F(UsersDlgTest, UsersAndRolesWindowsOpenedAndClosedAllDayLeaveNothingBehind)
{
    m_rights.AddRole("Sales");
    m_rights.Grant("administrator", "APPLICATION_OBJ_MANAGE_ROLE");
    ASSERT_TRUE(SignInAs());
    InstallRolesWindow();
    // One round opens and closes both windows as an operator would, and checks that each object is
    // gone before the next step. The helper repeats it and looks for whatever adds up.
    const auto round = [&] {
        QPointer<UsersDlg> users = Open();
        ASSERT_FALSE(users.isNull());
        // The pointer is tested inside the wait because events are handled there, and the window
        // could go while they are.
        ASSERT_TRUE(WaitUntil([&] { return users && users->IsPropertiesReady(); }));
        users->SelectUsers({"c2"});
        users->close();
        platform::PumpMessages();
        // Qt carries out deleteLater only when its event loop gets to it. Sending these events by
        // hand makes the window disappear within the round instead of at some later time.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(users.isNull());
        ASSERT_EQ(GetUsersWindow(), nullptr);

        ShowRolesDlg(nullptr, false);
        QPointer<RolesDlg> roles = dynamic_cast<RolesDlg*>(GetRightsManager().GetRolesDlg());
        ASSERT_FALSE(roles.isNull());
        ASSERT_TRUE(WaitUntil([] {
            std::vector<RoleObject> rights;
            return GetRightsManager().CountKnownRights(RoleId("Sales"), rights) > 0;
        }));
        roles->OpenRoleEditor(RoleId("Sales"));
        QPointer<RoleDlg> editor = roles->GetRoleEditor();
        ASSERT_FALSE(editor.isNull());
        editor->reject();
        platform::PumpMessages();
        roles->close();
        platform::PumpMessages();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(roles.isNull());
        // The editor must go along with the roles window; one that survived its rejection would
        // add an object in every round.
        ASSERT_TRUE(editor.isNull());
        // Requests still pending would also count as left behind, so a round ends only when they
        // are answered.
        ASSERT_TRUE(Settle());
    };
    // A fatal assertion inside the round only leaves the lambda. This wrapper ends the test for
    // it, so the last check does not run after a failed round.
    ASSERT_NO_FATAL_FAILURE(test::ExpectRoundsLeaveNothingBehind(round));
    EXPECT_TRUE(m_answers.texts.empty()) << testing::PrintToString(m_answers.texts);
}

} // namespace
} // namespace vexlo
