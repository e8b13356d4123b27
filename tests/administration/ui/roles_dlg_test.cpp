// The roles window and the role editor against the scripted test server: which rows may be
// deleted, where the members of a deleted or emptied role go, the administrators' right to
// manage roles, what a new role starts from, the rights hidden in communicator mode, and an
// editor that never stores rights it did not show for the role it names.

#include "administration/ui/roles_dlg.h"

#include "contacts/rizerod_store.h"
#include "conversations/ui/members_dlg.h"
#include "core/line_escape.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/ui/message_box.h"
#include "server/proc_manager.h"
#include "tests/support/answered_boxes.h"
#include "tests/support/qt_app.h"
#include "tests/support/server_lines.h"
#include "tests/support/shown_captions.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/rights_procedures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using testserver::Pattern;
using testserver::ProcTable;
using testserver::TestServer;

constexpr const char* kLogin = "op@example.com";

class RolesDlgTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        RegisterOwnRoleLoader();
        GetRightsManager().SetCurrentRole({});
        InstallRolesWindow();
        SetMessageBoxPresenter(&m_answers);
        m_backend.AddRole("Sales");
        m_backend.Grant("normal", "APPLICATION_OBJ_SEND_FILE");
        m_backend.Grant("Sales", "APPLICATION_OBJ_PHONE");
    }

    void TearDown() override
    {
        CloseWindows();
        RolesDlg::MembersRunner() = [](MembersDlg& dialog) { return dialog.DoModal(); };
        // Every call a test made is answered by then: one still pending means the scripted
        // server lacks a rule the product relies on.
        EXPECT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }))
            << "a call to the server was never answered";
        platform::PumpMessages();
        SignInFixture::TearDown();
        GetRightsManager().SetShowRolesDlg(nullptr);
        GetRightsManager().SetCurrentRole({});
    }

    static void CloseWindows()
    {
        if (RolesDlg* window = Window())
            delete window;
        platform::PumpMessages();
    }

    // The account: the operator (administrator), two colleagues in "Sales", one in
    // "normal", and an outside contact of another account that names "Sales" too.
    bool SignInAs(const std::function<void(TestServer&)>& configure = nullptr)
    {
        ProcTable dictionary{{{"1", "ZENTRAVO", "im", "$"},
                              {"2", "acl", "text", "$"},
                              {"3", "name", "text", "$"},
                              {"4", "licence", "system", "$"}}};
        ProcTable profile{{{"c1", "1", kLogin}, {"c1", "2", "administrator"}, {"c1", "4", "1001"}},
                          3};
        ProcTable contacts{{}, 3};
        const auto add = [&](const char* id, const char* acl, const char* licence) {
            if (std::string(licence) == "1001")
                contacts.rows.push_back({id, "1", std::string(id) + "@example.com"});
            contacts.rows.push_back({id, "2", acl});
            contacts.rows.push_back({id, "3", std::string("Name ") + id});
            contacts.rows.push_back({id, "4", licence});
        };
        add("c2", "Sales", "1001");
        add("c3", "Sales", "1001");
        add("c4", "normal", "1001");
        add("c9", "Sales", "2002");
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", ProcTable{}));
            server.Always(testserver::ProcRule("getRizerodDictionary", dictionary));
            server.Always(testserver::ProcRule("getMyProfile", profile));
            server.Always(testserver::ProcRule("getRizerodList", contacts));
            server.Always(testserver::ProcRule("getPrivateRizerodList", ProcTable{{}, 3}));
            server.Always(testserver::NotifyRule(0));
            server.Always(testserver::ProcRule("getGroupsNames", ProcTable{}));
            // The administrator's phone right asks for the own-network account; there is
            // none ("$"). Left unanswered, the call would stay pending past the test.
            server.Always(
                testserver::ProcRule("restoreDefaultVexloAccount", ProcTable{{{"$", "$"}}, 2}));
            server.Always(testserver::ProcRule("barrier", ProcTable{}));
            m_backend.Install(server);
            if (configure)
                configure(server);
        });
        UseProfile(kLogin);
        return SignIn() && WaitUntil([] { return GetSessionContext().sessionReady; });
    }

    static RolesDlg* Window() { return dynamic_cast<RolesDlg*>(GetRightsManager().GetRolesDlg()); }

    static std::string RoleId(const std::string& name)
    {
        std::vector<std::string> ids;
        GetRightsManager().GetRoleIds(ids);
        for (const std::string& id : ids) {
            if (GetRightsManager().GetRoleName(id, false) == name)
                return id;
        }
        return {};
    }

    static bool RightsKnown(const std::string& name)
    {
        std::vector<RoleObject> rights;
        return GetRightsManager().CountKnownRights(RoleId(name), rights) > 0;
    }

    // Every command sent before this call has reached the server when it returns.
    bool Barrier()
    {
        const std::string number = std::to_string(++m_barriers);
        ProcManager::GetInstance().ExecProc(nullptr, "barrier", nullptr, number);
        return m_server
            ->WaitForCommand(Pattern("VAZO0084C^*^barrier^" + number), test::kServerGuard)
            .has_value();
    }

    // The arguments of every call of the procedure, unescaped, in order.
    std::vector<Fields> Calls(const std::string& procedure) const
    {
        std::vector<Fields> calls;
        for (const std::string& line : m_server->GetReceivedLines()) {
            Fields fields = test::SplitServerLine(line);
            for (std::string& field : fields)
                UnescapeWideField(field);
            if (fields.size() > 2 && fields[0] == "VAZO0084C" && fields[2] == procedure)
                calls.emplace_back(fields.begin() + 3, fields.end());
        }
        return calls;
    }

    // The "acl" changes the server received: contact id and value.
    std::vector<std::pair<std::string, std::string>> AclChanges() const
    {
        std::vector<std::pair<std::string, std::string>> changes;
        for (const testserver::PropertyChange& change : m_backend.GetPropertyChanges()) {
            if (change.key == "2")
                changes.emplace_back(change.contactId, change.value);
        }
        std::sort(changes.begin(), changes.end());
        return changes;
    }

    // Every result the server sent before this call's answer has been handled when it
    // returns true: the server answers in order.
    bool RoundTrip()
    {
        class Answered final : public IDataSink
        {
        public:
            explicit Answered(std::shared_ptr<bool> done) : m_done(std::move(done)) {}
            void OnResult(const std::string&, Dataset&) override { *m_done = true; }
            void OnFailure(const std::string&) override { *m_done = true; }

        private:
            std::shared_ptr<bool> m_done;
        };
        auto done = std::make_shared<bool>(false);
        const std::string number = std::to_string(++m_barriers);
        if (!ProcManager::GetInstance().ExecProc(nullptr, "barrier", new Answered(done), number))
            return false;
        return WaitUntil([&] { return *done; });
    }

    static std::string MemberCount(const std::string& display)
    {
        QTreeWidget* list = Window()->GetList();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            if (list->topLevelItem(i)->text(0).toStdString() == display)
                return list->topLevelItem(i)->text(1).toStdString();
        }
        return "-";
    }

    // Opens the roles window with every role's rights in.
    RolesDlg* OpenWindow()
    {
        ShowRolesDlg(nullptr, false);
        RolesDlg* window = Window();
        if (window)
            WaitUntil([] { return RightsKnown("Sales") && RightsKnown("normal"); });
        return window;
    }

    static int CountRightItems(const QTreeWidget& grid)
    {
        int count = 0;
        for (int i = 0; i < grid.topLevelItemCount(); ++i)
            count += grid.topLevelItem(i)->childCount();
        return count;
    }

    // "Set assignment" on "Sales" with the chosen operators; the "acl" changes it made.
    void Assign(const std::vector<std::string>& chosen,
                const std::vector<std::pair<std::string, std::string>>& expected)
    {
        ASSERT_TRUE(SignInAs());
        RolesDlg* window = OpenWindow();
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(window->SelectRole(RoleId("Sales")));
        std::vector<std::string> offered;
        std::vector<std::string> members;
        RolesDlg::MembersRunner() = [&](MembersDlg& dialog) {
            offered = dialog.candidates;
            members = dialog.members;
            dialog.members = chosen;
            return IDOK;
        };
        window->OnSetAssignment();
        ASSERT_TRUE(Barrier());
        std::sort(offered.begin(), offered.end());
        EXPECT_EQ(offered, (std::vector<std::string>{"c1", "c2", "c3", "c4"}));
        EXPECT_EQ(members, (std::vector<std::string>{"c2", "c3"}));
        EXPECT_EQ(AclChanges(), expected);
    }

    testserver::RightsBackend m_backend;
    test::AnsweredBoxes m_answers;
    int m_barriers = 0;
};

TEST_F(RolesDlgTest, ListsTheRolesWithTheOperatorsOfTheOwnAccountAndNeverDeletesABuiltInOne)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(MemberCount("Sales"), "2") << "the outside contact is not counted";
    EXPECT_EQ(MemberCount(GetRoleDisplayName("normal")), "1");
    EXPECT_EQ(MemberCount(GetRoleDisplayName("administrator")), "1");
    EXPECT_FALSE(window->GetDeleteButton()->isEnabled());

    for (const char* name : {"administrator", "supervisor", "normal"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(window->SelectRole(RoleId(name)));
        EXPECT_FALSE(window->GetDeleteButton()->isEnabled());
        window->OnDelete();
    }
    ASSERT_TRUE(window->SelectRole(RoleId("Sales")));
    EXPECT_TRUE(window->GetDeleteButton()->isEnabled());
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(Calls("deleteRole").empty());
    EXPECT_TRUE(m_answers.texts.empty()) << "a built-in role is never even asked about";
}

TEST_F(RolesDlgTest, DeletingARoleMovesEveryContactThatNamedItToNormal)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    const std::string sales = RoleId("Sales");
    ASSERT_TRUE(window->SelectRole(sales));

    // "No" keeps the role and its members.
    m_answers.answer = IDNO;
    window->OnDelete();
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(Calls("deleteRole").empty());
    EXPECT_TRUE(AclChanges().empty());

    m_answers.answer = IDYES;
    window->OnDelete();
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(Calls("deleteRole"), (std::vector<Fields>{{sales}}));
    EXPECT_EQ(AclChanges(), (std::vector<std::pair<std::string, std::string>>{
                                {"c2", "normal"}, {"c3", "normal"}, {"c9", "normal"}}));
    EXPECT_FALSE(m_backend.FindRole("Sales"));
    EXPECT_EQ(MemberCount("Sales"), "-");
    EXPECT_EQ(MemberCount(GetRoleDisplayName("normal")), "3");
}

TEST_F(RolesDlgTest, SetAssignmentWithNobodyChosenMovesEveryMemberToNormal)
{
    Assign({}, {{"c2", "normal"}, {"c3", "normal"}});
}

TEST_F(RolesDlgTest, SetAssignmentGivesTheRoleToTheChosenAndNormalToThoseLeftOut)
{
    Assign({"c2", "c4"}, {{"c3", "normal"}, {"c4", "Sales"}});
}

// "Set assignment" whose changes cannot go out: the link drops while the members are chosen
// (what was sent before stays, the rest is told), then with the link down no choice is
// offered at all; the list shows the members as they are.
TEST_F(RolesDlgTest, AnAssignmentThatCannotGoOutIsTold)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    const std::string sales = RoleId("Sales");
    ASSERT_TRUE(window->SelectRole(sales));
    int opened = 0;
    RolesDlg::MembersRunner() = [&](MembersDlg& dialog) {
        ++opened;
        DisconnectServer();
        EXPECT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
        dialog.members = {"c2", "c4"};
        return IDOK;
    };
    window->OnSetAssignment();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61640)});
    EXPECT_TRUE(AclChanges().empty());
    EXPECT_EQ(MemberCount("Sales"), "2");

    m_answers.texts.clear();
    ASSERT_TRUE(window->SelectRole(sales));
    window->OnSetAssignment();
    EXPECT_EQ(opened, 1) << "nothing to choose without the link";
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(61640)});
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c3", "acl"), "Sales");
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c4", "acl"), "normal");
}

// A sign-out closes the roles window while a role's members are being chosen: the choice
// goes with it and ends as cancelled; no member changes and nothing is said in the window
// that went.
TEST_F(RolesDlgTest, AMembersChoiceWhoseWindowClosesEndsAsCancelled)
{
    ASSERT_TRUE(SignInAs());
    QPointer<RolesDlg> window = OpenWindow();
    ASSERT_FALSE(window.isNull());
    ASSERT_TRUE(window->SelectRole(RoleId("Sales")));
    bool seen = false;
    RolesDlg::MembersRunner() = [&](MembersDlg& dialog) {
        dialog.members = {"c2", "c4"};
        QTimer::singleShot(0, [&] {
            seen = qobject_cast<MembersDlg*>(QApplication::activeModalWidget()) != nullptr;
            CloseRolesDlg();
        });
        return dialog.DoModal();
    };
    window->OnSetAssignment();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(window.isNull());
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(AclChanges().empty());
    EXPECT_TRUE(m_answers.texts.empty());
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c4", "acl"), "normal");
}

// A sign-out closes the roles window while the question whether to delete a role is open:
// the box goes with it, no answer was given, and nothing is deleted or said.
TEST_F(RolesDlgTest, ADeleteQuestionWhoseWindowClosesDeletesNothing)
{
    ASSERT_TRUE(SignInAs());
    QPointer<RolesDlg> window = OpenWindow();
    ASSERT_FALSE(window.isNull());
    ASSERT_TRUE(window->SelectRole(RoleId("Sales")));
    // The program's own box, which closes with the window it is over.
    platform::ui::TaskMessageBox boxes;
    SetMessageBoxPresenter(&boxes);
    bool asked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        asked = box->informativeText().toStdString() == LoadResString(34644);
        watch.stop();
        CloseRolesDlg();
    });
    watch.start(5);
    window->OnDelete();
    watch.stop();
    SetMessageBoxPresenter(&m_answers);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(window.isNull());
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(Calls("deleteRole").empty());
    EXPECT_TRUE(AclChanges().empty());
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c3", "acl"), "Sales");
    EXPECT_FALSE(RoleId("Sales").empty());
}

TEST_F(RolesDlgTest, TheAdministratorsKeepTheRightToManageRolesAndTheirName)
{
    ASSERT_TRUE(SignInAs());
    m_backend.Grant("administrator", "APPLICATION_OBJ_MANAGE_ROLE", false);
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->OpenRoleEditor(RoleId("administrator"));
    RoleDlg* editor = window->GetRoleEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return editor->FindRightItem("APPLICATION_OBJ_MANAGE_ROLE"); }));
    QTreeWidgetItem* manage = editor->FindRightItem("APPLICATION_OBJ_MANAGE_ROLE");
    EXPECT_EQ(manage->checkState(0), Qt::Checked);
    EXPECT_FALSE(manage->flags() & Qt::ItemIsUserCheckable);
    EXPECT_TRUE(editor->IsNameReadOnly());
    EXPECT_FALSE(editor->GetNameEdit()->isEnabled());
}

TEST_F(RolesDlgTest, TheEditorsNameCaptionComesInTheLoadedLanguage)
{
    ASSERT_TRUE(SignInAs());
    test::ExpectCaptionsFollowTheLanguage(
        [this] {
            std::vector<test::ShownCaption> shown;
            RolesDlg* window = OpenWindow();
            EXPECT_NE(window, nullptr);
            if (window) {
                window->OpenRoleEditor(RoleId("Sales"));
                if (RoleDlg* editor = window->GetRoleEditor())
                    shown = test::ShownCaptions(*editor);
            }
            CloseWindows();
            return shown;
        },
        {{61777, "Name:"}});
}

TEST_F(RolesDlgTest, ANewRoleStartsFromTheNormalRightsAndIsStoredWithThem)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    window->OnNewRole();
    RoleDlg* editor = window->GetRoleEditor();
    ASSERT_NE(editor, nullptr);
    QTreeWidgetItem* sendFile = editor->FindRightItem("APPLICATION_OBJ_SEND_FILE");
    ASSERT_NE(sendFile, nullptr);
    EXPECT_EQ(sendFile->checkState(0), Qt::Checked);
    EXPECT_EQ(editor->FindRightItem("APPLICATION_OBJ_PHONE")->checkState(0), Qt::Unchecked);

    // A name another role has, and no name, keep the editor open.
    for (const char* name : {"", "Sales"}) {
        SCOPED_TRACE(name);
        m_answers.texts.clear();
        editor->GetNameEdit()->setText(QString::fromUtf8(name));
        editor->OnOK();
        ASSERT_EQ(window->GetRoleEditor(), editor);
        ASSERT_EQ(m_answers.texts.size(), 1u);
    }
    editor->GetNameEdit()->setText(QStringLiteral("Night shift"));
    editor->OnOK();
    ASSERT_TRUE(WaitUntil([&] { return m_backend.FindRole("Night shift").has_value(); }));
    ASSERT_TRUE(Barrier());
    ASSERT_TRUE(
        WaitUntil([&] { return m_backend.IsGranted("Night shift", "APPLICATION_OBJ_SEND_FILE"); }));
    EXPECT_FALSE(m_backend.IsGranted("Night shift", "APPLICATION_OBJ_PHONE"));
}

// The editor closes only once what it holds has gone out: a rename onto another role's name
// and changes that cannot be sent (the link is down) keep it open with what was set, and say
// why; so does a deletion that cannot be sent.
TEST_F(RolesDlgTest, ChangesThatWereNotStoredKeepTheEditorOpenAndAreSaidSo)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    const std::string sales = RoleId("Sales");
    window->OpenRoleEditor(sales);
    RoleDlg* editor = window->GetRoleEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->FindRightItem("APPLICATION_OBJ_SEND_FILE"), nullptr);

    editor->GetNameEdit()->setText(QStringLiteral("normal"));
    editor->OnOK();
    ASSERT_EQ(window->GetRoleEditor(), editor);
    EXPECT_EQ(m_answers.texts, (std::vector<std::string>{LoadResString(34673)}));
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(Calls("updateRole").empty());
    EXPECT_EQ(GetRightsManager().GetRoleName(sales, false), "Sales");

    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    struct Case
    {
        const char* what;
        const char* name;
        bool grant;
    };
    for (const Case& change :
         {Case{"a rename", "Night shift", false}, Case{"a right granted", "Sales", true},
          Case{"both", "Night shift", true}}) {
        SCOPED_TRACE(change.what);
        m_answers.texts.clear();
        editor->GetNameEdit()->setText(QString::fromUtf8(change.name));
        editor->FindRightItem("APPLICATION_OBJ_SEND_FILE")
            ->setCheckState(0, change.grant ? Qt::Checked : Qt::Unchecked);
        editor->OnOK();
        ASSERT_EQ(window->GetRoleEditor(), editor);
        ASSERT_EQ(m_answers.texts.size(), 1u);
        EXPECT_NE(m_answers.texts[0].find("could not be stored"), std::string::npos)
            << m_answers.texts[0];
        EXPECT_EQ(editor->GetNameEdit()->text().toStdString(), change.name);
        EXPECT_EQ(GetRightsManager().GetRoleName(sales, false), "Sales");
    }

    // A new role that cannot be created keeps its editor too.
    window->OnNewRole();
    editor = window->GetRoleEditor();
    ASSERT_NE(editor, nullptr);
    m_answers.texts.clear();
    editor->GetNameEdit()->setText(QStringLiteral("Weekend"));
    editor->OnOK();
    ASSERT_EQ(window->GetRoleEditor(), editor);
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_NE(m_answers.texts[0].find("could not be stored"), std::string::npos);
    EXPECT_TRUE(RoleId("Weekend").empty());

    // Nor does a role go without a word when its deletion cannot be sent.
    editor->reject();
    platform::PumpMessages();
    m_answers.texts.clear();
    ASSERT_TRUE(window->SelectRole(sales));
    window->OnDelete();
    ASSERT_EQ(m_answers.texts.size(), 2u) << "the question, then why nothing happened";
    EXPECT_NE(m_answers.texts[1].find("could not be deleted"), std::string::npos)
        << m_answers.texts[1];
    EXPECT_EQ(GetRightsManager().GetRoleName(sales, false), "Sales");
}

// The editor stays open while its role is deleted in the roles window: OK then says the role
// is gone, instead of asking again and again to retry a store that can never succeed, and
// sends nothing for it.
TEST_F(RolesDlgTest, AnEditorWhoseRoleWasDeletedSaysSo)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    const std::string sales = RoleId("Sales");
    window->OpenRoleEditor(sales);
    RoleDlg* editor = window->GetRoleEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->FindRightItem("APPLICATION_OBJ_SEND_FILE"), nullptr);
    editor->GetNameEdit()->setText(QStringLiteral("Night shift"));
    editor->FindRightItem("APPLICATION_OBJ_SEND_FILE")->setCheckState(0, Qt::Checked);

    ASSERT_TRUE(window->SelectRole(sales));
    m_answers.answer = IDYES;
    window->OnDelete();
    ASSERT_TRUE(Barrier());
    ASSERT_EQ(Calls("deleteRole"), (std::vector<Fields>{{sales}}));

    m_answers.texts.clear();
    editor->OnOK();
    ASSERT_EQ(window->GetRoleEditor(), editor);
    EXPECT_EQ(m_answers.texts, (std::vector<std::string>{LoadResString(61463)}));
    EXPECT_EQ(editor->GetNameEdit()->text().toStdString(), "Night shift");
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(Calls("updateRole").empty());
    EXPECT_TRUE(Calls("setPrivilege").empty());
}

// Another operator takes the right to manage roles away from the own role while the roles
// window and an editor are open: none of the window's commands sends anything in its name
// any more, each says why, and the editor keeps what was set.
TEST_F(RolesDlgTest, TheWindowStoresNothingOnceTheRightToManageRolesIsTaken)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    const std::string sales = RoleId("Sales");
    window->OpenRoleEditor(sales);
    RoleDlg* editor = window->GetRoleEditor();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->FindRightItem("APPLICATION_OBJ_SEND_FILE"), nullptr);
    editor->FindRightItem("APPLICATION_OBJ_SEND_FILE")->setCheckState(0, Qt::Checked);

    ASSERT_TRUE(GetRightsManager().HasRight("APPLICATION_OBJ_MANAGE_ROLE"));
    m_backend.Grant("administrator", "APPLICATION_OBJ_MANAGE_ROLE", false);
    m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
    // The own rights are loaded again, without that one.
    ASSERT_TRUE(WaitUntil([] {
        return GetRightsManager().HasRight("APPLICATION_OBJ_PHONE") &&
               !GetRightsManager().HasRight("APPLICATION_OBJ_MANAGE_ROLE");
    }));
    ASSERT_TRUE(WaitUntil([] { return RightsKnown("Sales"); }));

    int chooserOpened = 0;
    RolesDlg::MembersRunner() = [&](MembersDlg& dialog) {
        ++chooserOpened;
        dialog.members = {"c4"};
        return IDOK;
    };
    const struct
    {
        const char* command;
        std::function<void()> run;
        std::uint32_t textId;
    } cases[] = {
        {"editor OK", [&] { editor->OnOK(); }, 61667},
        {"delete",
         [&] {
             ASSERT_TRUE(window->SelectRole(sales));
             window->OnDelete();
         },
         61685},
        {"set assignment",
         [&] {
             ASSERT_TRUE(window->SelectRole(sales));
             window->OnSetAssignment();
         },
         61685},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        m_answers.texts.clear();
        c.run();
        EXPECT_EQ(m_answers.texts, std::vector<std::string>{LoadResString(c.textId)});
    }
    EXPECT_EQ(chooserOpened, 0);
    ASSERT_EQ(window->GetRoleEditor(), editor) << "the editor keeps what was set";
    EXPECT_EQ(editor->FindRightItem("APPLICATION_OBJ_SEND_FILE")->checkState(0), Qt::Checked);
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(Calls("setPrivilege").empty());
    EXPECT_TRUE(Calls("deleteRole").empty());
    EXPECT_TRUE(AclChanges().empty());
    EXPECT_FALSE(m_backend.IsGranted("Sales", "APPLICATION_OBJ_SEND_FILE"));
    EXPECT_TRUE(m_backend.FindRole("Sales").has_value());
}

// What another operator changes while the delete question or the members' choice is open:
// the own right to manage roles taken, or the role itself deleted. "Yes" or OK then changes
// nobody: members given a role that is gone would have no rights at all.
TEST_F(RolesDlgTest, AnAnswerGivenAfterTheRightOrTheRoleWentChangesNobody)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    const std::string sales = RoleId("Sales");
    ASSERT_FALSE(sales.empty());
    const auto takeRight = [&] {
        m_backend.Grant("administrator", "APPLICATION_OBJ_MANAGE_ROLE", false);
        m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
        EXPECT_TRUE(WaitUntil([] {
            return GetRightsManager().HasRight("APPLICATION_OBJ_PHONE") &&
                   !GetRightsManager().HasRight("APPLICATION_OBJ_MANAGE_ROLE");
        }));
    };
    const auto deleteRole = [&] {
        m_backend.RemoveRole("Sales");
        m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "delete", ""));
        EXPECT_TRUE(WaitUntil([] { return RoleId("Sales").empty(); }));
    };
    const struct
    {
        const char* name;
        bool assignment; // else the delete question
        std::function<void()> meanwhile;
        std::uint32_t textId;
    } cases[] = {
        {"delete, right taken", false, takeRight, 61685},
        {"assignment, right taken", true, takeRight, 61685},
        {"assignment, role deleted", true, deleteRole, 61753},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window->SelectRole(sales));
        m_answers.texts.clear();
        RolesDlg::MembersRunner() = [&](MembersDlg& dialog) {
            c.meanwhile();
            dialog.members = {"c2", "c4"};
            return IDOK;
        };
        if (c.assignment) {
            window->OnSetAssignment();
        } else {
            m_answers.whileOpen = c.meanwhile;
            window->OnDelete();
        }
        ASSERT_TRUE(Barrier());
        EXPECT_TRUE(Calls("deleteRole").empty());
        EXPECT_TRUE(AclChanges().empty());
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c3", "acl"), "Sales");
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c4", "acl"), "normal");
        ASSERT_FALSE(m_answers.texts.empty());
        EXPECT_EQ(m_answers.texts.back(), LoadResString(c.textId));
        // The right back for the next case.
        m_backend.Grant("administrator", "APPLICATION_OBJ_MANAGE_ROLE");
        m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
        ASSERT_TRUE(
            WaitUntil([] { return GetRightsManager().HasRight("APPLICATION_OBJ_MANAGE_ROLE"); }));
    }
}

// Another operator deleted the role before "Delete" was pressed (the window still listed it)
// or while its question was open: nothing is deleted, nobody moves, the operator is told that
// the role went rather than that the server could not be reached, and the window lists the
// roles as they are.
TEST_F(RolesDlgTest, DeletingARoleAnotherOperatorDeletedSaysItWentAndChangesNobody)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    const auto deleteRole = [&] {
        m_backend.RemoveRole("Sales");
        m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "delete", ""));
        EXPECT_TRUE(WaitUntil([] { return RoleId("Sales").empty(); }));
    };
    for (const bool underQuestion : {true, false}) {
        SCOPED_TRACE(underQuestion ? "under the question" : "before Delete");
        if (RoleId("Sales").empty()) {
            m_backend.AddRole("Sales");
            m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "new", ""));
            ASSERT_TRUE(WaitUntil([] { return !RoleId("Sales").empty(); }));
            window->FillList();
        }
        ASSERT_TRUE(window->SelectRole(RoleId("Sales")));
        m_answers.texts.clear();
        if (underQuestion)
            m_answers.whileOpen = deleteRole;
        else
            deleteRole();
        window->OnDelete();
        ASSERT_TRUE(Barrier());
        EXPECT_TRUE(Calls("deleteRole").empty());
        EXPECT_TRUE(AclChanges().empty());
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c3", "acl"), "Sales");
        ASSERT_FALSE(m_answers.texts.empty());
        EXPECT_EQ(m_answers.texts.back(), LoadResString(61740));
        EXPECT_EQ(MemberCount("Sales"), "-") << "the gone role is still listed";
        EXPECT_FALSE(window->GetDeleteButton()->isEnabled());
    }
}

// Another operator moves a member of the role to another role while its members are chosen:
// taken out of a list that still showed it, that operator keeps the role the colleague gave,
// not "normal". The others taken out go to "normal" as before.
TEST_F(RolesDlgTest, AMemberMovedElsewhereWhileChosenKeepsItsNewRole)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->SelectRole(RoleId("Sales")));
    RolesDlg::MembersRunner() = [&](MembersDlg& dialog) {
        EXPECT_EQ(dialog.members, (std::vector<std::string>{"c2", "c3"}));
        GetRizerodStore().MergeRizerodProps("c3", {{"2", "Support"}});
        dialog.members = {"c4"};
        return IDOK;
    };
    window->OnSetAssignment();
    ASSERT_TRUE(Barrier());
    EXPECT_EQ(AclChanges(), (std::vector<std::pair<std::string, std::string>>{{"c2", "normal"},
                                                                              {"c4", "Sales"}}));
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c3", "acl"), "Support");
    EXPECT_TRUE(m_answers.texts.empty());
}

TEST_F(RolesDlgTest, CommunicatorModeHidesTheNineStatisticsRights)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    int shown[2] = {};
    for (bool communicator : {false, true}) {
        GetSessionContext().communicatorMode = communicator;
        window->OpenRoleEditor(RoleId("Sales"));
        RoleDlg* editor = window->GetRoleEditor();
        ASSERT_NE(editor, nullptr);
        shown[communicator] = CountRightItems(*editor->GetGrid());
        EXPECT_EQ(editor->FindRightItem("STATISTICS_ASA") != nullptr, !communicator);
        EXPECT_NE(editor->FindRightItem("STATISTICS_SHOW_ALL_GROUPS"), nullptr);
        EXPECT_EQ(editor->FindRightItem("APPLICATION_OBJ_CHAT_LINK"), nullptr);
        editor->reject();
        platform::PumpMessages();
    }
    EXPECT_EQ(shown[0] - shown[1], 9);
    EXPECT_FALSE(IsRightShownInEditor("QUICK_START_VIEW", false));
    EXPECT_EQ(GetRightGroupName("NOT_A_RIGHT"), "");
}

TEST_F(RolesDlgTest, AnEditorStoresOnlyTheRightsItShowedForTheRoleItNames)
{
    // "Sales" gets no rights while the editor is open: it shows the categories alone.
    std::mutex mutex;
    std::vector<std::string> held;
    ASSERT_TRUE(SignInAs([&](TestServer& server) {
        server.Always(testserver::When("VAZO0084C^*^getRightsDefinition^Sales")
                          .Then([&](TestServer&, const testserver::Received& command) {
                              std::lock_guard lock(mutex);
                              held.push_back(command.fields.at(1));
                          }));
    }));
    ShowRolesDlg(nullptr, false);
    RolesDlg* window = Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([] { return RightsKnown("normal"); }));
    window->OpenRoleEditor(RoleId("Sales"));
    RoleDlg* editor = window->GetRoleEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->GetGrid()->topLevelItemCount(), 5);
    EXPECT_EQ(CountRightItems(*editor->GetGrid()), 0);

    // Handed the normal role, it shows the normal rights; what OK stores goes to "normal".
    window->OpenRoleEditor(RoleId("normal"));
    ASSERT_EQ(window->GetRoleEditor(), editor);
    QTreeWidgetItem* phone = editor->FindRightItem("APPLICATION_OBJ_PHONE");
    ASSERT_NE(phone, nullptr);
    phone->setCheckState(0, Qt::Checked);
    // Handed "Sales" again, the grid forgets the normal rights.
    window->OpenRoleEditor(RoleId("Sales"));
    EXPECT_EQ(CountRightItems(*editor->GetGrid()), 0);
    editor->OnOK();
    ASSERT_TRUE(Barrier());
    EXPECT_TRUE(Calls("setPrivilege").empty());
    EXPECT_TRUE(Calls("removePrivilege").empty());
    EXPECT_FALSE(m_backend.IsGranted("normal", "APPLICATION_OBJ_PHONE"));

    window->OpenRoleEditor(RoleId("normal"));
    editor = window->GetRoleEditor();
    ASSERT_NE(editor, nullptr);
    editor->FindRightItem("APPLICATION_OBJ_PHONE")->setCheckState(0, Qt::Checked);
    editor->OnOK();
    ASSERT_TRUE(WaitUntil([&] { return m_backend.IsGranted("normal", "APPLICATION_OBJ_PHONE"); }));
    ASSERT_TRUE(Barrier());
    for (const Fields& call : Calls("setPrivilege"))
        EXPECT_EQ(call.at(0), RoleId("normal"));

    // The held requests end with no rights, so that no call stays waiting.
    std::lock_guard lock(mutex);
    for (const std::string& request : held) {
        for (const testserver::Send& line : testserver::ProcResultLines(request, ProcTable{{}, 4}))
            m_server->Push(line.line);
    }
}

// The editor closes once a new role has gone out: a server that gives it no id must not
// leave the operator looking for a role that never came.
TEST_F(RolesDlgTest, ANewRoleTheServerDoesNotTakeIsTold)
{
    ASSERT_TRUE(SignInAs([](TestServer& server) {
        // Answered with a row that carries no id.
        server.Always(
            testserver::When("VAZO0084C^*^addRole^Unnumbered")
                .Respond([](const testserver::Received& command) {
                    return testserver::ProcResultLines(command.fields.at(1), ProcTable{{{"$"}}, 1});
                }));
    }));
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    struct Case
    {
        std::string name;
        bool refusedByName; // the server refuses every new role: no row at all
    };
    for (const Case& test : {Case{"Night shift", true}, Case{"Unnumbered", false}}) {
        SCOPED_TRACE(test.name);
        m_backend.SetRefuseNewRoles(test.refusedByName);
        m_answers.texts.clear();
        window->OpenRoleEditor(std::nullopt);
        RoleDlg* editor = window->GetRoleEditor();
        ASSERT_NE(editor, nullptr);
        editor->GetNameEdit()->setText(QString::fromStdString(test.name));
        editor->OnOK();
        ASSERT_TRUE(RoundTrip());
        EXPECT_FALSE(GetRightsManager().HasRole(test.name));
        EXPECT_EQ(m_answers.texts,
                  (std::vector<std::string>{FormatResString(61720, IsolateText(test.name))}));
    }
}

// OK of a new role's editor, then OK again in a new editor under the same name before the
// server answered: the second is told the name is taken and stays open, and the server is
// asked for the role once.
TEST_F(RolesDlgTest, ANameWhoseCreationIsOnItsWayIsTakenForASecondEditor)
{
    ASSERT_TRUE(SignInAs());
    RolesDlg* window = OpenWindow();
    ASSERT_NE(window, nullptr);
    for (int press = 0; press < 2; ++press) {
        SCOPED_TRACE(press);
        window->OpenRoleEditor(std::nullopt);
        RoleDlg* editor = window->GetRoleEditor();
        ASSERT_NE(editor, nullptr);
        editor->GetNameEdit()->setText(QStringLiteral("Night shift"));
        editor->OnOK();
    }
    EXPECT_EQ(m_answers.texts, (std::vector<std::string>{LoadResString(34673)}));
    EXPECT_NE(window->GetRoleEditor(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return GetRightsManager().HasRole("Night shift"); }));
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(Calls("addRole").size(), 1u);
    EXPECT_EQ(m_answers.texts.size(), 1u);
}

// The server answers late: a role deleted while its rights were on their way stays deleted,
// and no role without a name turns up, whose deletion would move every contact without a
// role.
TEST_F(RolesDlgTest, ADeletedRoleStaysDeletedWhenItsRightsArriveLate)
{
    std::mutex mutex;
    std::vector<std::string> held;
    ASSERT_TRUE(SignInAs([&](TestServer& server) {
        server.Always(testserver::When("VAZO0084C^*^getRightsDefinition^Sales")
                          .Then([&](TestServer&, const testserver::Received& command) {
                              std::lock_guard lock(mutex);
                              held.push_back(command.fields.at(1));
                          }));
    }));
    ShowRolesDlg(nullptr, false);
    RolesDlg* window = Window();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(WaitUntil([] { return RightsKnown("normal"); }));
    const std::string sales = RoleId("Sales");
    ASSERT_TRUE(window->SelectRole(sales));
    window->OnDelete();
    ASSERT_TRUE(Barrier());
    ASSERT_EQ(Calls("deleteRole"), (std::vector<Fields>{{sales}}));

    {
        std::lock_guard lock(mutex);
        ASSERT_FALSE(held.empty());
        const ProcTable rights{{{"General", "APPLICATION_OBJ_PHONE", "1",
                                 m_backend.GetRightId("APPLICATION_OBJ_PHONE")}},
                               4};
        for (const std::string& request : held) {
            for (const testserver::Send& line : testserver::ProcResultLines(request, rights))
                m_server->Push(line.line);
        }
    }
    ASSERT_TRUE(RoundTrip());
    EXPECT_EQ(GetRightsManager().FindRole(sales), nullptr);
    window->FillList();
    QTreeWidget* list = window->GetList();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        EXPECT_FALSE(list->topLevelItem(i)->text(0).isEmpty()) << "row " << i;
    EXPECT_FALSE(window->SelectRole(sales));
}

} // namespace
} // namespace vexlo
