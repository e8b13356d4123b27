// The departments against the scripted test server: member counts with the built-in names,
// a rename onto another department merging the two, a delete clearing the name, Cancel
// changing nothing, and members of another account keeping their department.

#include "administration/ui/workgroups_dlg.h"

#include "contacts/rizerod_hooks.h"
#include "core/texts.h"
#include "server/proc_manager.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using testserver::ContactCall;
using testserver::TestServer;

// Plays an operator at the departments list against a scripted server whose five contacts carry
// the departments as plain property values. Apart from the last test, which needs no server, a
// test signs in, fills the list window and acts on it. Where a department's window would open, a
// lambda in the static DepartmentRunner takes the place of the modal loop. The results are read
// from three sides: the values the server holds, the counts the list shows and the message texts
// recorded by m_answers. Writes travel asynchronously, so Settle has to come before the server's
// values are compared.
constexpr const char* kLogin = "op@example.com";
// These five strings are dictionary ids: the scripted server keys a contact's values by them,
// while the client's store is asked by the entry's name, such as "department".
constexpr const char* kName = "1";
constexpr const char* kNetwork = "2";
constexpr const char* kLicence = "3";
constexpr const char* kDepartment = "4";
constexpr const char* kAcl = "5";

// Holds the scripted server's data and the recorded message boxes for one test. The session, the
// rights manager, the procedure manager and the department runner outlive a test, so SetUp and
// TearDown put back what a test may have changed in them.
class WorkgroupsDlgTest : public test::SignInFixture
{
protected:
    // The QApplication comes first because Qt allows no widget to be created without one. The
    // current role is emptied so that a role left by an earlier test cannot supply the right to
    // manage operators before this sign-in has loaded it.
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        RegisterOwnRoleLoader();
        GetRightsManager().SetCurrentRole({});
        SetMessageBoxPresenter(&m_answers);
        // "$" is what a contact without a value of its own may read as, which is why
        // ServerDepartments turns it back into an empty string.
        m_contacts.SetDictionaryEntry(kName, "name", "text", "$");
        m_contacts.SetDictionaryEntry(kNetwork, "ZENTRAVO", "im", "$");
        m_contacts.SetDictionaryEntry(kLicence, "licence", "system", "$");
        m_contacts.SetDictionaryEntry(kDepartment, "department", "text", "$");
        m_contacts.SetDictionaryEntry(kAcl, "acl", "system", "$");
        // Only this contact has the login SignInAs uses, so the signed-in operator is Olga,
        // herself a member of "Sales".
        Add("c1", "Olga", kLogin, "Sales");
        Add("c2", "Bob", "bob@example.com", "Sales");
        Add("c3", "Cleo", "cleo@example.com", "Support");
        Add("c4", "Dan", "dan@example.com", "Support");
        // The acl value names a role. The grant at the end of SetUp is made to that role and not
        // to the contact, so a test can take the right away by changing the role alone.
        m_contacts.SetValue("c1", kAcl, "administrator");
        // A contact of another account (no own-network id) in "Sales" too.
        m_contacts.SetValue("c5", kName, "Eve");
        // Differs from the "1001" that Add writes. Eve is therefore counted in "Sales" by the list
        // but is not shown in the department's own window.
        m_contacts.SetValue("c5", kLicence, "2002");
        m_contacts.SetValue("c5", kDepartment, "Sales");
        m_contacts.SetOwnId("c1");
        m_rights.Grant("administrator", "OPERATORS_MANAGE");
    }

    // The wait for pending calls comes before the fixture's own teardown, so replies still under
    // way are handled while the server and session exist. The role is emptied last, after anything
    // the teardown could still deliver.
    void TearDown() override
    {
        // Test lambdas capture locals by reference and the runner is static, so one left in place
        // would be called with dangling references by a later test. The real modal loop is put
        // back.
        WorkgroupsDlg::DepartmentRunner() = [](WorkgroupDlg& dialog) { return dialog.DoModal(); };
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        platform::PumpMessages();
        SignInFixture::TearDown();
        GetRightsManager().SetCurrentRole({});
    }

    // Writes straight into the server's data, so contacts added before SignInAs reach the client
    // with the sign-in and cause no change notices.
    void Add(const char* id, const char* name, const char* login, const char* department)
    {
        m_contacts.SetValue(id, kName, name);
        m_contacts.SetValue(id, kNetwork, login);
        m_contacts.SetValue(id, kLicence, "1001");
        m_contacts.SetValue(id, kDepartment, department);
    }

    // Both backends are installed as the server starts, so contacts and rights can already be
    // answered during the sign-in. SignIn returning true is not enough: the lists are filled from
    // data loaded afterwards, hence the second wait for sessionReady. A failed SignIn skips that
    // wait.
    bool SignInAs()
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_contacts.Install(server, false);
        });
        UseProfile(kLogin);
        return SignIn() && WaitUntil([] { return GetSessionContext().sessionReady; });
    }

    // A department that is listed but empty has the value 0, while one that is not listed has no
    // key. Tests that expect a name to be gone therefore ask count() and not the value.
    static std::map<std::string, int> Counts(const WorkgroupsDlg& window)
    {
        std::map<std::string, int> counts;
        for (const WorkRecord& record : window.GetRecords())
            counts[record.name] = record.members;
        return counts;
    }

    // The departments the server holds now, by contact.
    std::map<std::string, std::string> ServerDepartments() const
    {
        std::map<std::string, std::string> departments;
        // The ids are fixed, so each expected map must name the five contacts, including those
        // that should not have changed.
        for (const char* id : {"c1", "c2", "c3", "c4", "c5"}) {
            const std::string value = m_contacts.GetValue(id, kDepartment);
            departments[id] = value == "$" ? std::string() : value;
        }
        return departments;
    }

    // Returns false when the calls do not finish in time. A test that expects no write needs it as
    // well, since a wrong write could otherwise arrive after the check.
    bool Settle()
    {
        return WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
    }

    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    test::AnsweredBoxes m_answers;
};

TEST_F(WorkgroupsDlgTest, ListsEveryDepartmentWithItsMembersAndTheBuiltInNamesEmpty)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    // Sales is c1, c2 and c5, the contact of the other account included; Support is c3 and c4. The
    // other four names have no members and are listed all the same.
    const std::map<std::string, int> expected = {{"Sales", 3},      {"Support", 2},
                                                 {"Management", 0}, {"Production", 0},
                                                 {"Marketing", 0},  {"Accounts", 0}};
    EXPECT_EQ(Counts(window), expected);
    // Deleting means clearing the name on the members, so a built-in department with nobody in it
    // offers no Delete.
    ASSERT_TRUE(window.SelectDepartment("Management"));
    EXPECT_FALSE(window.GetDeleteButton()->isEnabled());
    ASSERT_TRUE(window.SelectDepartment("Support"));
    EXPECT_TRUE(window.GetDeleteButton()->isEnabled());
}

TEST_F(WorkgroupsDlgTest, ARenameOntoAnotherDepartmentMergesTheTwo)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    // Returns IDOK without going through OnOK, so the dialog's own checks are skipped and only
    // what the list window does with the new name is tested.
    WorkgroupsDlg::DepartmentRunner() = [](WorkgroupDlg& dialog) {
        dialog.OnInitDialog();
        dialog.name = "Sales";
        return IDOK;
    };
    ASSERT_TRUE(window.SelectDepartment("Support"));
    window.OnProperties();
    ASSERT_TRUE(Settle());
    const std::map<std::string, std::string> expected = {
        {"c1", "Sales"}, {"c2", "Sales"}, {"c3", "Sales"}, {"c4", "Sales"}, {"c5", "Sales"}};
    EXPECT_EQ(ServerDepartments(), expected);
    // Support is not a built-in name, so it leaves the list with its last member. Sales goes from
    // 3 to 5 by gaining c3 and c4.
    EXPECT_EQ(Counts(window).count("Support"), 0u);
    EXPECT_EQ(Counts(window)["Sales"], 5);
}

TEST_F(WorkgroupsDlgTest, DeletingClearsTheNameOnEveryMember)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    ASSERT_TRUE(window.SelectDepartment("Sales"));
    // m_answers is left at its default answer, which confirms the question.
    window.OnDelete();
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_answers.texts.size(), 1u);
    // The name stands between the Unicode marks U+2068 and U+2069, which isolate its writing
    // direction: a right-to-left name then cannot reorder the words around it.
    EXPECT_EQ(m_answers.texts[0], "Do you want to remove \u2068Sales\u2069 department?");
    // Eve (c5) loses the name too. A deletion covers members of other accounts, whereas OK in a
    // department's window leaves them as they are.
    const std::map<std::string, std::string> expected = {
        {"c1", ""}, {"c2", ""}, {"c3", "Support"}, {"c4", "Support"}, {"c5", ""}};
    EXPECT_EQ(ServerDepartments(), expected);
    EXPECT_EQ(Counts(window)["Sales"], 0) << "a built-in name stays listed";
}

// Another operator puts Dan into "Sales" while the department's window is open: OK stores
// what the window showed, and Dan, never shown there, stays in "Sales".
TEST_F(WorkgroupsDlgTest, AMemberAddedElsewhereWhileTheWindowIsOpenKeepsTheDepartment)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    std::vector<std::string> shown;
    WorkgroupsDlg::DepartmentRunner() = [&](WorkgroupDlg& dialog) {
        dialog.OnInitDialog();
        // Copied before Dan is moved, so the later check proves that the window did not show him
        // when it opened.
        shown = dialog.members;
        // Changing the server's data tells the client nothing; the notice pushed next makes it
        // update c4. The wait then ensures that OK is handled with the store already ahead of the
        // window, which is the situation under test.
        m_contacts.SetValue("c4", kDepartment, "Sales");
        m_server->Push(testserver::ObjectNoticeLine("c9", "c4", "rizerod", "update", ""));
        EXPECT_TRUE(WaitUntil(
            [] { return GetRizerodStore().GetRizerodProperty("c4", "department") == "Sales"; }));
        // Bob taken out.
        std::erase(dialog.members, std::string("c2"));
        return IDOK;
    };
    ASSERT_TRUE(window.SelectDepartment("Sales"));
    window.OnProperties();
    ASSERT_TRUE(Settle());
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "c4"), 0);
    // Only Bob (c2), who was shown and then taken out, is cleared. Comparing the store's members
    // with the window's list at OK would have cleared Dan (c4) as well.
    const std::map<std::string, std::string> expected = {
        {"c1", "Sales"}, {"c2", ""}, {"c3", "Support"}, {"c4", "Sales"}, {"c5", "Sales"}};
    EXPECT_EQ(ServerDepartments(), expected);
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c4", "department"), "Sales");
}

TEST_F(WorkgroupsDlgTest, CancelChangesNothingEvenAfterMembersMoved)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    // Both moves run, so the dialog's lists really differ from how they were opened: after
    // OnAddAll the candidates are members too. Only the returned IDCANCEL may keep that from being
    // stored.
    WorkgroupsDlg::DepartmentRunner() = [](WorkgroupDlg& dialog) {
        dialog.OnInitDialog();
        dialog.OnRemoveAll();
        dialog.OnAddAll();
        return IDCANCEL;
    };
    ASSERT_TRUE(window.SelectDepartment("Sales"));
    window.OnProperties();
    window.EditDepartment(std::nullopt);
    ASSERT_TRUE(Settle());
    // Looks at the calls and not at the values, so a write that merely repeats the present
    // department would be caught too.
    EXPECT_TRUE(m_contacts.GetCalls("setRizerodProperty").empty());
}

// A department is its name: OK without one (a new department, or one whose name was erased)
// is refused with a word, and nobody is taken out of the department they are in.
TEST_F(WorkgroupsDlgTest, ADepartmentWithoutANameIsRefusedAndTakesNobodyOutOfTheirs)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    std::vector<int> results;
    // Runs once for the new department and once for "Support", with two blank names each time:
    // hence four results and four messages.
    WorkgroupsDlg::DepartmentRunner() = [&](WorkgroupDlg& dialog) {
        dialog.OnInitDialog();
        // Fills the members first, so that a blank name wrongly accepted would empty the
        // department of contacts who have one, and the check of the server's values would show it.
        dialog.OnAddAll();
        for (const char* typed : {"", "   "}) {
            dialog.GetNameEdit()->setText(QString::fromUtf8(typed));
            dialog.OnOK();
            results.push_back(dialog.result());
        }
        return dialog.result();
    };
    window.EditDepartment(std::nullopt);
    ASSERT_TRUE(window.SelectDepartment("Support"));
    window.OnProperties();
    ASSERT_TRUE(Settle());
    // result() stays 0 until something ends the dialog, so a 0 after OnOK means that the window
    // was kept open.
    EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0})) << "no OK ended the window";
    ASSERT_EQ(m_answers.texts.size(), 4u);
    for (const std::string& text : m_answers.texts)
        EXPECT_NE(text.find("department's name"), std::string::npos) << text;
    EXPECT_TRUE(m_contacts.GetCalls("setRizerodProperty").empty());
    const std::map<std::string, std::string> expected = {
        {"c1", "Sales"}, {"c2", "Sales"}, {"c3", "Support"}, {"c4", "Support"}, {"c5", "Sales"}};
    EXPECT_EQ(ServerDepartments(), expected);
}

// With the link down a department can be neither stored nor deleted: OK keeps the window
// with the name and members chosen, a deletion asks nothing, and each says why.
TEST_F(WorkgroupsDlgTest, WithTheLinkDownNothingIsTakenAndTheOperatorIsTold)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    DisconnectServer();
    // The client learns of the lost link through its event loop. Without this wait the window
    // could still act as signed in.
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    // The refill after the loss shows that the list still has its contacts: Sales keeps its 3
    // members, so the refusals below are not caused by an empty list.
    window.FillList();
    const std::map<std::string, int> counts = Counts(window);
    ASSERT_EQ(counts.at("Sales"), 3);

    std::vector<int> results;
    std::vector<std::string> kept;
    WorkgroupsDlg::DepartmentRunner() = [&](WorkgroupDlg& dialog) {
        dialog.OnInitDialog();
        dialog.GetNameEdit()->setText(QStringLiteral("Night shift"));
        dialog.OnAddAll();
        dialog.OnOK();
        results.push_back(dialog.result());
        // Read after the refused OK, to show that the typed text is still in the field for another
        // attempt.
        kept.push_back(dialog.GetNameEdit()->text().toStdString());
        return dialog.result();
    };
    window.EditDepartment(std::nullopt);
    ASSERT_TRUE(window.SelectDepartment("Support"));
    window.OnProperties();
    EXPECT_EQ(results, (std::vector<int>{0, 0})) << "no OK ended the window";
    EXPECT_EQ(kept, (std::vector<std::string>{"Night shift", "Night shift"}));

    ASSERT_TRUE(window.SelectDepartment("Sales"));
    window.OnDelete();
    // Two refused OKs give the first text twice, and the deletion gives the other one. No question
    // stands before it, because the link is checked before asking.
    EXPECT_EQ(m_answers.texts, (std::vector<std::string>{LoadResString(61636), LoadResString(61636),
                                                         LoadResString(61638)}));
    EXPECT_TRUE(m_contacts.GetCalls("setRizerodProperty").empty());
    const std::map<std::string, std::string> expected = {
        {"c1", "Sales"}, {"c2", "Sales"}, {"c3", "Support"}, {"c4", "Support"}, {"c5", "Sales"}};
    EXPECT_EQ(ServerDepartments(), expected);
    EXPECT_EQ(Counts(window), counts);
}

// The link drops while the deletion's question is open: the members keep the department,
// and "Yes" says why instead of passing for done.
TEST_F(WorkgroupsDlgTest, ADeletionWhoseLinkDropsUnderItsQuestionIsTold)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    const std::map<std::string, int> counts = Counts(window);
    // Runs while the question is showing, after the checks made before it. Waiting for signedIn to
    // fall lets the client notice the loss before the answer is returned, so the deletion has to
    // check again after "Yes".
    m_answers.whileOpen = [this] {
        DisconnectServer();
        WaitUntil([] { return !GetSessionContext().signedIn; });
    };
    ASSERT_TRUE(window.SelectDepartment("Sales"));
    window.OnDelete();
    ASSERT_FALSE(GetSessionContext().signedIn);
    EXPECT_EQ(m_answers.texts,
              (std::vector<std::string>{"Do you want to remove \u2068Sales\u2069 department?",
                                        LoadResString(61638)}));
    EXPECT_TRUE(m_contacts.GetCalls("setRizerodProperty").empty());
    EXPECT_EQ(Counts(window), counts);
}

// The right to manage operators is taken while the question whether to delete a department
// is open: "Yes" then clears nobody's department and says why.
TEST_F(WorkgroupsDlgTest, ADeletionWhoseRightGoesUnderItsQuestionChangesNothing)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    const std::map<std::string, int> counts = Counts(window);
    m_answers.whileOpen = [this] {
        // The right is withdrawn in the server's data first and announced second, so the client
        // finds the new state when the notice makes it load the role again. HasRight turning false
        // shows that it has done so.
        m_rights.Grant("administrator", "OPERATORS_MANAGE", false);
        m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
        WaitUntil([] { return !GetRightsManager().HasRight("OPERATORS_MANAGE"); });
    };
    ASSERT_TRUE(window.SelectDepartment("Sales"));
    window.OnDelete();
    ASSERT_TRUE(Settle());
    ASSERT_FALSE(GetRightsManager().HasRight("OPERATORS_MANAGE"));
    // The text differs from the one for a lost link, since here the operator is still connected
    // and only the right is missing.
    EXPECT_EQ(m_answers.texts,
              (std::vector<std::string>{"Do you want to remove \u2068Sales\u2069 department?",
                                        LoadResString(61686)}));
    EXPECT_TRUE(m_contacts.GetCalls("setRizerodProperty").empty());
    EXPECT_EQ(Counts(window), counts);
    EXPECT_EQ(ServerDepartments()["c2"], "Sales");
}

// The right to manage operators can be taken while the window is open (another operator
// changed the own role): OK in a department's window and Delete then change nothing and say
// why, while the link is up.
TEST_F(WorkgroupsDlgTest, NothingIsChangedOnceTheRightToManageOperatorsIsTaken)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    window.FillList();
    const std::map<std::string, int> counts = Counts(window);
    ASSERT_TRUE(GetRightsManager().HasRight("OPERATORS_MANAGE"));
    m_rights.Grant("administrator", "OPERATORS_MANAGE", false);
    m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
    // Unlike a right lost under an open question, this one is gone before the department's window
    // opens, so the first check of OK and of Delete must already refuse.
    ASSERT_TRUE(WaitUntil([] { return !GetRightsManager().HasRight("OPERATORS_MANAGE"); }));

    std::vector<int> results;
    WorkgroupsDlg::DepartmentRunner() = [&](WorkgroupDlg& dialog) {
        dialog.OnInitDialog();
        dialog.GetNameEdit()->setText(QStringLiteral("Night shift"));
        dialog.OnAddAll();
        dialog.OnOK();
        results.push_back(dialog.result());
        return dialog.result();
    };
    // From here the record holds only the two refusals, one from OK and one from Delete, both with
    // the same text and with no question in between.
    m_answers.texts.clear();
    window.EditDepartment(std::nullopt);
    ASSERT_TRUE(window.SelectDepartment("Sales"));
    window.OnDelete();
    EXPECT_EQ(results, std::vector<int>{0}) << "no OK ended the window";
    EXPECT_EQ(m_answers.texts,
              (std::vector<std::string>{LoadResString(61686), LoadResString(61686)}));
    EXPECT_TRUE(m_contacts.GetCalls("setRizerodProperty").empty());
    window.FillList();
    EXPECT_EQ(Counts(window), counts);
}

// Properties and Delete act on the department the list shows selected, never on a row that
// only has the focus (a tab into the list, a Ctrl+arrow or a Ctrl+click leave it on a row
// that is not selected), and are disabled without a selection; a refill keeps the selection
// and selects nothing new.
TEST_F(WorkgroupsDlgTest, PropertiesAndDeleteActOnTheSelectedDepartmentOnly)
{
    ASSERT_TRUE(SignInAs());
    struct Case
    {
        const char* name;
        const char* selected; // none: nothing selected
        const char* focused;
        const char* acted; // none: the buttons are disabled and do nothing
    };
    // The second case tells selection and focus apart: "Support" is selected while "Sales" has the
    // focus, so acting on the current row would open and name "Sales".
    const Case cases[] = {
        {"FocusWithoutSelection", nullptr, "Sales", nullptr},
        {"SelectionAwayFromTheFocus", "Support", "Sales", "Support"},
        {"FocusOnTheSelectedRow", "Sales", "Sales", "Sales"},
    };
    // Delete gets as far as its question, which shows the department it would act on, and "No"
    // leaves the members in place for the following cases.
    m_answers.answer = IDNO;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkgroupsDlg window;
        window.OnInitDialog();
        EXPECT_FALSE(window.GetPropertiesButton()->isEnabled());
        EXPECT_FALSE(window.GetDeleteButton()->isEnabled());
        QTreeWidget* list = window.GetList();
        if (c.selected) {
            ASSERT_TRUE(window.SelectDepartment(c.selected));
        }
        const QList<QTreeWidgetItem*> focused =
            list->findItems(QString::fromUtf8(c.focused), Qt::MatchExactly, 0);
        ASSERT_EQ(focused.size(), 1);
        // NoUpdate moves the current row without touching the selection. The plain setCurrentItem
        // would select the row as well and make the cases alike.
        list->setCurrentItem(focused[0], 0, QItemSelectionModel::NoUpdate);
        // The same checks run twice on one window, because FillList must bring the selection back
        // and must not select the focused row when nothing was selected.
        for (const bool refilled : {false, true}) {
            SCOPED_TRACE(refilled ? "after a refill" : "as set");
            if (refilled)
                window.FillList();
            EXPECT_EQ(window.GetPropertiesButton()->isEnabled(), c.acted != nullptr);
            EXPECT_EQ(window.GetDeleteButton()->isEnabled(), c.acted != nullptr);
            std::vector<std::string> opened;
            WorkgroupsDlg::DepartmentRunner() = [&](WorkgroupDlg& dialog) {
                // The list window sets the name before it calls the runner, so it can be read here
                // without OnInitDialog.
                opened.push_back(dialog.name);
                return IDCANCEL;
            };
            window.OnProperties();
            // Emptied on each pass, since the texts pile up and the comparison below expects this
            // pass's question alone.
            m_answers.texts.clear();
            window.OnDelete();
            const std::vector<std::string> none;
            EXPECT_EQ(opened, c.acted ? std::vector<std::string>{c.acted} : none);
            EXPECT_EQ(m_answers.texts,
                      c.acted
                          ? std::vector<std::string>{"Do you want to remove \u2068" +
                                                     std::string(c.acted) + "\u2069 department?"}
                          : none);
        }
    }
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(m_contacts.GetCalls("setRizerodProperty").empty());
}

// A department lives only on its members: a name given to nobody (a new department, or an
// empty one renamed) would be stored nowhere and be gone once the window closed. OK says so
// and keeps the window; an empty built-in name kept as it is, or a name given to a member,
// closes it.
TEST_F(WorkgroupsDlgTest, ANameGivenToNobodyIsRefusedWithAWord)
{
    ASSERT_TRUE(SignInAs());
    struct Case
    {
        const char* name;
        std::optional<std::string> opened; // none: "New..."
        const char* typed;
        const char* added; // a candidate moved to the members first
        bool refused;
    };
    // The cases share one window and one server. The single case that stores something stands
    // last, so the refused ones start from the unchanged departments.
    const Case cases[] = {
        {"NewWithNobody", std::nullopt, "Night shift", nullptr, true},
        {"EmptyBuiltInRenamed", "Management", "Board", nullptr, true},
        {"EmptyBuiltInKept", "Management", "Management", nullptr, false},
        {"NewWithAMember", std::nullopt, "Night shift", "Bob", false},
    };
    WorkgroupsDlg window;
    window.OnInitDialog();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_answers.texts.clear();
        // The record of calls grows over the cases, so a case that must store nothing is compared
        // with the count from before it.
        const std::size_t calls = m_contacts.GetCalls("setRizerodProperty").size();
        // Neither 0 nor IDOK, so a runner that was never called cannot pass for a refusal or for
        // an accepted OK.
        int result = -1;
        WorkgroupsDlg::DepartmentRunner() = [&](WorkgroupDlg& dialog) {
            dialog.OnInitDialog();
            if (c.added) {
                QTreeWidget* candidates = dialog.GetCandidateList();
                // OnAdd moves the rows selected in the candidate list, so Bob's row is selected
                // first, as a click would do.
                for (QTreeWidgetItem* row :
                     candidates->findItems(QString::fromUtf8(c.added), Qt::MatchExactly, 0))
                    row->setSelected(true);
                dialog.OnAdd();
            }
            dialog.GetNameEdit()->setText(QString::fromUtf8(c.typed));
            dialog.OnOK();
            result = dialog.result();
            return result;
        };
        window.EditDepartment(c.opened);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(result, c.refused ? 0 : IDOK);
        EXPECT_EQ(m_answers.texts, c.refused ? std::vector<std::string>{LoadResString(61494)}
                                             : std::vector<std::string>{});
        // Leaves out only NewWithAMember, the one case that has to write. Keeping "Management"
        // under its own name closes with IDOK and still sends nothing.
        if (c.refused || !c.added) {
            EXPECT_EQ(m_contacts.GetCalls("setRizerodProperty").size(), calls);
        }
    }
    // Bob moves from "Sales" to "Night shift": a contact holds one department value, so giving him
    // the new name takes him out of the old one.
    const std::map<std::string, std::string> expected = {{"c1", "Sales"},
                                                         {"c2", "Night shift"},
                                                         {"c3", "Support"},
                                                         {"c4", "Support"},
                                                         {"c5", "Sales"}};
    EXPECT_EQ(ServerDepartments(), expected);
    EXPECT_EQ(Counts(window)["Night shift"], 1);
    EXPECT_EQ(Counts(window).count("Board"), 0u);
}

TEST_F(WorkgroupsDlgTest, MembersOfAnotherAccountAreNotShownAndKeepTheirDepartment)
{
    ASSERT_TRUE(SignInAs());
    WorkgroupsDlg window;
    window.OnInitDialog();
    std::vector<std::string> shown;
    std::vector<std::string> offered;
    WorkgroupsDlg::DepartmentRunner() = [&](WorkgroupDlg& dialog) {
        dialog.OnInitDialog();
        // Reads the rows of the list widget, which hold names, so this is what the operator sees.
        // The candidates further down are compared by contact id.
        QTreeWidget* members = dialog.GetMemberList();
        for (int i = 0; i < members->topLevelItemCount(); ++i) {
            shown.push_back(members->topLevelItem(i)->text(0).toStdString());
            if (members->topLevelItem(i)->text(0) == QStringLiteral("Bob"))
                members->topLevelItem(i)->setSelected(true);
        }
        dialog.OnRemove();
        offered = dialog.candidates;
        return IDOK;
    };
    ASSERT_TRUE(window.SelectDepartment("Sales"));
    window.OnProperties();
    ASSERT_TRUE(Settle());
    std::sort(shown.begin(), shown.end());
    // Two rows, although the departments list counts 3 in "Sales": Eve is missing here. Both
    // results are sorted because their order is not what is tested.
    EXPECT_EQ(shown, (std::vector<std::string>{"Bob", "Olga"}));
    std::sort(offered.begin(), offered.end());
    // Bob (c2) is among the candidates once removed, beside c3 and c4 from "Support". Eve (c5) is
    // not offered, so she cannot be moved from here.
    EXPECT_EQ(offered, (std::vector<std::string>{"c2", "c3", "c4"}));
    // OK clears c2 alone. Eve was not among the members shown, yet her absence from the list is
    // not taken as a removal.
    const std::map<std::string, std::string> expected = {
        {"c1", "Sales"}, {"c2", ""}, {"c3", "Support"}, {"c4", "Support"}, {"c5", "Sales"}};
    EXPECT_EQ(ServerDepartments(), expected);
}

// The department window opens over a contact list or a contact's card, whose window a sign-out
// closes while it is open: it goes with it, chooses nothing, and is not freed a second time.
TEST_F(WorkgroupsDlgTest, ADepartmentWindowWhoseOwnerClosesUnderItChoosesNothing)
{
    // Puts the real department window behind GetDepartmentWindow, so this test runs the true modal
    // loop and not a lambda in its place.
    InstallDepartmentWindow();
    GroupChoice choice;
    choice.name = "Sales";
    choice.members = {"c1"};
    // A QPointer becomes null when its object is deleted, which lets the test see that the owner
    // has gone without touching freed memory.
    QPointer<QWidget> owner = new QWidget;
    owner->show();
    bool opened = false;
    // A timer of 0 ms fires once events are processed, here inside the modal loop of the call
    // below. That call blocks until the window is gone, so the captured references stay valid.
    QTimer::singleShot(0, [&owner, &opened] {
        // Noted before the owner is deleted, as proof that the window was really open; a call that
        // returned false without opening anything would otherwise pass.
        opened = QApplication::activeModalWidget() != nullptr;
        delete owner.data();
    });
    EXPECT_FALSE(GetDepartmentWindow()(owner.data(), choice));
    EXPECT_TRUE(opened);
    EXPECT_TRUE(owner.isNull());
    // A false return must leave the caller's choice as it was passed in, with both name and
    // members intact.
    EXPECT_EQ(choice.name, "Sales");
    EXPECT_EQ(choice.members, std::vector<std::string>{"c1"});
}

} // namespace
} // namespace vexlo
