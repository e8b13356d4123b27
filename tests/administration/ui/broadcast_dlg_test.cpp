// The broadcast window against the scripted test server: the five kinds of target, the
// recipients each gives, who gets the text (online only, never the own contact), the private
// flag on the wire, and a refused broadcast told once.

#include "administration/ui/broadcast_dlg.h"

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "conversations/ui/members_dlg.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/tab_keys.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::TestServer;

// The login used to sign in and also stored as the network value of c1, which SetUp names the own
// contact. The two must stay equal for c1 to stand for the signed-in operator.
constexpr const char* kLogin = "op@example.com";
// Keys of the contact fields. The dictionary entries in SetUp, the values written by Add and those
// given to InsertRizerod all have to use the same key for a value to be read as the field it
// belongs to.
constexpr const char* kName = "1";
constexpr const char* kNetwork = "2";
constexpr const char* kLicence = "3";
constexpr const char* kCompany = "4";
constexpr const char* kDepartment = "5";
constexpr const char* kGroup = "6";
constexpr const char* kAcl = "7";

// Takes a copy, so the caller's list keeps its order. Used where the order of recipients is no
// part of the expectation; the expected lists are therefore written in ascending order.
std::vector<std::string> Sorted(std::vector<std::string> ids)
{
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Keeps the order of the box, so a comparison with an expected list checks the order of the
// entries as well as their texts.
std::vector<std::string> Entries(const QComboBox* box)
{
    std::vector<std::string> entries;
    for (int i = 0; i < box->count(); ++i)
        entries.push_back(box->itemText(i).toStdString());
    return entries;
}

// Each test first calls SignInAs, then replaces the runner hooks and acts on a dialog, either
// built directly or opened through the store. Contacts and rights are filled in SetUp, before the
// server that serves them is started.
class BroadcastDlgTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        // Qt widgets need an existing QApplication, so this comes before anything that could build
        // a window.
        test::EnsureQApplication();
        SignInFixture::SetUp();
        RegisterOwnRoleLoader();
        GetRightsManager().SetCurrentRole({});
        const std::pair<const char*, const char*> entries[] = {
            {kName, "name"},       {kNetwork, "ZENTRAVO"},      {kLicence, "licence"},
            {kCompany, "company"}, {kDepartment, "department"}, {kGroup, "group"},
            {kAcl, "acl"}};
        for (const auto& [key, name] : entries)
            m_contacts.SetDictionaryEntry(key, name,
                                          key == kGroup     ? "group"
                                          : key == kNetwork ? "im"
                                                            : "text",
                                          "$");
        // The expected recipients follow from these four rows: "Example Shop" gives c1, c2 and c3;
        // "Sales" gives c1 and c2; "Support" gives c4; "Night desk" gives c2 and c3. Changing a
        // row changes the expectations of the tests below.
        Add("c1", "Olga", kLogin, "Example Shop", "Sales", "");
        // The role named here has to be the one granted the broadcast right a few lines below.
        m_contacts.SetValue("c1", kAcl, "administrator");
        Add("c2", "Bob", "bob@example.com", "Example Shop", "Sales", "Night desk");
        Add("c3", "Cleo", "cleo@example.com", "Example Shop", "", "Night desk");
        Add("c4", "Dan", "dan@example.com", "", "Support", "");
        m_contacts.SetOwnId("c1");
        m_rights.Grant("administrator", "APPLICATION_OBJ_BROADCAST_MESSAGE");
        InstallBroadcastWindow();
    }
    void TearDown() override
    {
        // The runners are shared hooks, not members of one dialog. A lambda left in place by a
        // test would keep references to locals that are gone, so the modal defaults are put back.
        BroadcastDlg::Runner() = [](BroadcastDlg& dialog) { return dialog.DoModal(); };
        BroadcastDlg::MembersRunner() = [](MembersDlg& dialog) { return dialog.DoModal(); };
        SetBroadcastWindow(nullptr);
        SignInFixture::TearDown();
        GetRightsManager().SetCurrentRole({});
    }

    // An empty company, department or group is not stored at all, rather than stored as an empty
    // value. That is how c4 comes to have no company and c1 no group.
    void Add(const char* id, const char* name, const char* login, const char* company,
             const char* department, const char* group)
    {
        m_contacts.SetValue(id, kName, name);
        m_contacts.SetValue(id, kNetwork, login);
        m_contacts.SetValue(id, kLicence, "1001");
        if (*company)
            m_contacts.SetValue(id, kCompany, company);
        if (*department)
            m_contacts.SetValue(id, kDepartment, department);
        if (*group)
            m_contacts.SetValue(id, kGroup, group);
    }

    // The ASSERT macros of gtest need a function returning void, so failure is handed back as
    // false and each test asserts on the result. Every wait has to succeed before a test goes on.
    bool SignInAs()
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            // Cleo is offline.
            server.Always(testserver::When("VAZO0046C^cleo@example.com")
                              .Reply(testserver::NotifyLine("cleo@example.com", 2)));
            m_rights.Install(server);
            m_contacts.Install(server, false);
        });
        UseProfile(kLogin);
        if (!SignIn() || !WaitUntil([] { return GetSessionContext().sessionReady; }))
            return false;
        // Presences arrive after the session is ready. Without this wait an online-only broadcast
        // could be decided before Cleo is known to be offline and Bob to be online.
        const bool presences = WaitUntil(
            [] { return GetRizerodStore().IsOffline("c3") && !GetRizerodStore().IsOffline("c2"); });
        EXPECT_TRUE(presences) << GetRizerodStore().GetRizerodStatus("c2") << " "
                               << GetRizerodStore().GetRizerodStatus("c3");
        return presences;
    }

    // The messages the server received so far: recipient, text, flag.
    std::vector<std::vector<std::string>> Sent() const
    {
        // Parses the whole log again at each call and returns a new list. The log keeps growing
        // during a test, so callers remember the size beforehand and look only at what was added.
        std::vector<std::vector<std::string>> sent;
        for (const std::string& line : m_server->GetReceivedLines()) {
            if (line.rfind("VAZO0012C^", 0) != 0)
                continue;
            std::vector<std::string> fields;
            std::size_t start = 10;
            for (std::size_t end; (end = line.find('^', start)) != std::string::npos;
                 start = end + 1)
                fields.push_back(line.substr(start, end - start));
            // The last field has no separator after it, so the loop ends without taking it; in the
            // example above this adds the flag "1".
            fields.push_back(line.substr(start));
            sent.push_back(fields);
        }
        return sent;
    }

    testserver::ContactsBackend m_contacts;
    // Changed again after sign-in by the last test, which withdraws and restores a right while a
    // window is open.
    testserver::RightsBackend m_rights;
};

TEST_F(BroadcastDlgTest, EachTypeOffersItsTargetsAndGivesTheirContacts)
{
    ASSERT_TRUE(SignInAs());
    std::vector<std::string> recipients;
    // The dialog works on this vector itself: it changes with each choice of type or target, so
    // the checks below read it without pressing Send.
    BroadcastDlg dialog(recipients);
    dialog.OnInitDialog();
    EXPECT_EQ(
        Entries(dialog.GetTypeList()),
        (std::vector<std::string>{"Public", "Company", "Department", "Group", "Selected users"}));
    struct Case
    {
        int type;
        std::vector<std::string> targets;
        bool enabled;
        std::vector<std::string> recipients; // for the first target
    };
    // "Public" leaves out the own contact c1, while company and department still list it. Such a
    // c1 is dropped only at sending, which the next test checks.
    const Case cases[] = {
        {BroadcastDlg::kPublic, {"All users"}, false, {"c2", "c3", "c4"}},
        // A contact without a company is not offered an empty entry.
        {BroadcastDlg::kCompany, {"Example Shop"}, true, {"c1", "c2", "c3"}},
        {BroadcastDlg::kDepartment, {"Sales", "Support"}, true, {"c1", "c2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        dialog.GetTypeList()->setCurrentIndex(c.type);
        EXPECT_EQ(Entries(dialog.GetTargetList()), c.targets);
        EXPECT_EQ(dialog.GetTargetList()->isEnabled(), c.enabled);
        EXPECT_EQ(Sorted(recipients), c.recipients);
    }
    // The loop ended on the department type, so index 1 is "Support", carried by Dan alone.
    dialog.GetTargetList()->setCurrentIndex(1);
    EXPECT_EQ(recipients, std::vector<std::string>{"c4"});

    // Groups: the built-in ones too, which nobody carries: Send says so.
    dialog.GetTypeList()->setCurrentIndex(BroadcastDlg::kGroup);
    const std::vector<std::string> groups = Entries(dialog.GetTargetList());
    ASSERT_GE(groups.size(), 2u);
    EXPECT_EQ(groups.front(), "Night desk");
    EXPECT_EQ(Sorted(recipients), (std::vector<std::string>{"c2", "c3"}));
    dialog.GetTargetList()->setCurrentIndex(1);
    EXPECT_TRUE(recipients.empty());
    // No text has been typed either. The single box expected shows that missing recipients are
    // told ahead of a missing message.
    dialog.OnSend();
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{
                                   "You must select at least one contact to send this message."});
    EXPECT_NE(dialog.result(), IDOK);

    // "Selected users" after another type keeps that type's recipients.
    dialog.GetTypeList()->setCurrentIndex(BroadcastDlg::kDepartment);
    dialog.GetTypeList()->setCurrentIndex(BroadcastDlg::kSelected);
    // Coming back to the department type starts again at its first entry, "Sales", although
    // "Support" was the last one picked there.
    EXPECT_EQ(Sorted(recipients), (std::vector<std::string>{"c1", "c2"}));
    EXPECT_FALSE(dialog.GetTargetList()->isEnabled());
    EXPECT_EQ(Entries(dialog.GetTargetList()).size(), 1u);

    // Members... picks by hand: the type becomes "Selected users".
    BroadcastDlg::MembersRunner() = [](MembersDlg& picker) {
        EXPECT_EQ(picker.caption, "Broadcast");
        // Deliberately not in ascending order: the recipients are compared unsorted below, and the
        // target entry has to read "Dan, Bob" in the same order.
        picker.members = {"c4", "c2"};
        return IDOK;
    };
    dialog.GetTypeList()->setCurrentIndex(BroadcastDlg::kPublic);
    dialog.OnMembers();
    EXPECT_EQ(dialog.type, BroadcastDlg::kSelected);
    EXPECT_EQ(recipients, (std::vector<std::string>{"c4", "c2"}));
    EXPECT_EQ(Entries(dialog.GetTargetList()), std::vector<std::string>{"Dan, Bob"});
}

TEST_F(BroadcastDlgTest, TheTextReachesTheChosenColleaguesAsTheOptionsSay)
{
    ASSERT_TRUE(SignInAs());
    struct Case
    {
        const char* name;
        std::vector<std::string> chosen;
        bool onlineOnly;
        bool privateFlag;
        std::vector<std::vector<std::string>> sent;
        std::vector<std::string> boxes; // what the operator is told
    };
    const Case cases[] = {
        {"everybody chosen, the own contact skipped",
         {"c1", "c2", "c3"},
         false,
         true,
         {{"bob@example.com", "Hello", "1"}, {"cleo@example.com", "Hello", "1"}},
         {}},
        // Cleo, offline, is left out, and the operator is told she did not get it.
        {"online only",
         {"c2", "c3"},
         true,
         false,
         {{"bob@example.com", "Hello", "0"}},
         {FormatResString2(61540, "1", IsolateText("Cleo"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages and boxes add up over the cases, so both counts are taken first and only the
        // later entries are compared.
        const std::size_t before = Sent().size();
        const std::size_t boxesBefore = m_boxes.Texts().size();
        // Stands in for the modal run: BroadcastToRizerods hands its dialog to this function and
        // goes by the result. It runs within that call, while the captured case still exists.
        BroadcastDlg::Runner() = [&c](BroadcastDlg& dialog) {
            dialog.OnInitDialog();
            // Opened over a selection: "Selected users" with their names.
            EXPECT_EQ(dialog.GetTypeList()->currentIndex(), BroadcastDlg::kSelected);
            dialog.GetMessageEdit()->setPlainText(QStringLiteral("Hello"));
            dialog.GetOnlineOnlyBox()->setChecked(c.onlineOnly);
            dialog.GetPrivateBox()->setChecked(c.privateFlag);
            dialog.OnSend();
            return dialog.result();
        };
        GetRizerodStore().BroadcastToRizerods(nullptr, c.chosen);
        ASSERT_TRUE(WaitUntil([&] { return Sent().size() >= before + c.sent.size(); }));
        // One copy is kept because each call returns a new vector, and the two iterators below
        // must belong to the same one.
        const std::vector<std::vector<std::string>> all = Sent();
        EXPECT_EQ(std::vector<std::vector<std::string>>(all.begin() + before, all.end()), c.sent);
        const std::vector<std::string> boxes = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(boxes.begin() + boxesBefore, boxes.end()), c.boxes);
    }
    // Counted once for both remaining parts: the refused text adds one box and the empty message a
    // second, hence the "+ 2" further down.
    const std::size_t boxesBefore = m_boxes.Texts().size();

    // A text the link refuses (too long) is told once for the whole broadcast.
    BroadcastDlg::Runner() = [](BroadcastDlg& dialog) {
        dialog.OnInitDialog();
        dialog.GetMessageEdit()->setPlainText(QString(5001, QChar('x')));
        dialog.OnSend();
        return dialog.result();
    };
    GetRizerodStore().BroadcastToRizerods(nullptr, {"c2", "c3", "c4"});
    const std::vector<std::string> refusedBoxes = m_boxes.Texts();
    EXPECT_EQ(std::vector<std::string>(refusedBoxes.begin() + boxesBefore, refusedBoxes.end()),
              std::vector<std::string>{
                  "Failed to send message. Ensure you are online and try again please."});

    // Send before anything was typed: nothing can go out, and the window says so instead of
    // closing as if the message had been sent.
    const std::size_t before = Sent().size();
    // Already differs from IDOK, so that check alone would pass if no window had run; the box
    // count after it shows that one did.
    int result = -1;
    BroadcastDlg::Runner() = [&result](BroadcastDlg& dialog) {
        dialog.OnInitDialog();
        dialog.OnSend();
        result = dialog.result();
        return result;
    };
    GetRizerodStore().BroadcastToRizerods(nullptr, {"c2", "c3"});
    EXPECT_NE(result, IDOK);
    ASSERT_EQ(m_boxes.Texts().size(), boxesBefore + 2);
    EXPECT_EQ(m_boxes.Texts().back(), LoadResString(61498));
    EXPECT_EQ(Sent().size(), before);
}

// By keyboard alone: Tab in the message goes on to the options and to Send, and puts no tab
// character into what the colleagues get; Space on Send sends the text as typed.
TEST_F(BroadcastDlgTest, TabLeavesTheMessageForSendWithoutTypingIntoIt)
{
    ASSERT_TRUE(SignInAs());
    const std::size_t before = Sent().size();
    BroadcastDlg::Runner() = [](BroadcastDlg& dialog) {
        // Tab moves the focus only among visible widgets, so the dialog has to be shown, though
        // without a modal loop.
        dialog.show();
        QPlainTextEdit* message = dialog.GetMessageEdit();
        message->setPlainText(QStringLiteral("Hello"));
        // With the cursor at the end, a tab typed into the message would follow "Hello" and show
        // up in the text the server receives.
        message->moveCursor(QTextCursor::End);
        message->setFocus();
        test::TypeTab(message);
        EXPECT_EQ(dialog.focusWidget(), dialog.GetOnlineOnlyBox());
        test::TypeTab(dialog.focusWidget(), true);
        EXPECT_EQ(dialog.focusWidget(), message) << "Shift+Tab comes back to the message";
        test::TypeTab(message);
        auto* send = qobject_cast<QPushButton*>(dialog.GetDlgItem(IDOK));
        // The bound makes an unreachable Send fail the check below instead of looping forever.
        for (int presses = 0; presses < 10 && dialog.focusWidget() != send; ++presses)
            test::TypeTab(dialog.focusWidget());
        EXPECT_EQ(dialog.focusWidget(), send) << "Send is reached by Tab";
        // A Qt push button goes down on the press of Space and clicks on its release, so both
        // events are needed.
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent space(type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
            QApplication::sendEvent(dialog.focusWidget(), &space);
        }
        return dialog.result();
    };
    GetRizerodStore().BroadcastToRizerods(nullptr, {"c2"});
    ASSERT_TRUE(WaitUntil([&] { return Sent().size() > before; }));
    const std::vector<std::vector<std::string>> all = Sent();
    // The private box was not touched, so the flag goes out as "0".
    EXPECT_EQ(std::vector<std::vector<std::string>>(all.begin() + before, all.end()),
              (std::vector<std::vector<std::string>>{{"bob@example.com", "Hello", "0"}}));
}

// Company, department and group names are contact values any colleague who edits the
// contacts may write, in any bytes: each "To:" entry reaches the contacts of its own name,
// also one that is not UTF-8 (shown with U+FFFD), and "Members..." starts from them.
TEST_F(BroadcastDlgTest, AnyNameOfACompanyDepartmentOrGroupReachesItsOwnContacts)
{
    ASSERT_TRUE(SignInAs());
    RizerodStore& store = GetRizerodStore();
    int index = 0;
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        // Gives each round its own ids, "h1a" and "h1b" for the first text. Contacts of earlier
        // rounds stay in the store, so a name that reached another round's contacts would show as
        // extra recipients.
        const std::string n = std::to_string(++index);
        const std::vector<std::string> members = {"h" + n + "a", "h" + n + "b"};
        for (const std::string& id : members)
            store.InsertRizerod(id,
                                {{kName, "Member " + id},
                                 {kLicence, "1001"},
                                 {kCompany, hostile.text},
                                 {kDepartment, hostile.text},
                                 {kGroup, hostile.text}},
                                false);
        std::vector<std::string> recipients;
        BroadcastDlg dialog(recipients);
        dialog.OnInitDialog();
        for (const int type :
             {BroadcastDlg::kCompany, BroadcastDlg::kDepartment, BroadcastDlg::kGroup}) {
            SCOPED_TRACE(type);
            dialog.GetTypeList()->setCurrentIndex(type);
            QComboBox* targets = dialog.GetTargetList();
            // The conversion replaces bytes that are not UTF-8 with U+FFFD, which is how the entry
            // is shown. Matching by case keeps apart names that differ only in that.
            const int entry = targets->findText(QString::fromStdString(hostile.text),
                                                Qt::MatchExactly | Qt::MatchCaseSensitive);
            ASSERT_GE(entry, 0);
            targets->setCurrentIndex(entry);
            // Selecting an entry that is already current gives no change signal, so the handler is
            // called directly.
            dialog.OnTargetChanged();
            EXPECT_EQ(Sorted(recipients), members);
            std::vector<std::string> offered;
            BroadcastDlg::MembersRunner() = [&offered](MembersDlg& picker) {
                offered = picker.members;
                // Cancelled, since only the members the picker starts with matter here.
                return IDCANCEL;
            };
            dialog.OnMembers();
            EXPECT_EQ(Sorted(offered), members);
        }
    }
}

// Another operator takes the right to broadcast from the own role while the window is open:
// Send sends nothing, says why and keeps the window with what was typed; with the right back,
// the same Send goes out.
TEST_F(BroadcastDlgTest, NothingIsSentOnceTheRightToBroadcastIsTaken)
{
    ASSERT_TRUE(SignInAs());
    const std::size_t before = Sent().size();
    const std::size_t boxesBefore = m_boxes.Texts().size();
    // Changes the right on the server, pushes a notice that the role was updated and waits until
    // the rights manager has the new state. Sending before that would still go by the old right.
    const auto reloadRights = [&](bool granted) {
        m_rights.Grant("administrator", "APPLICATION_OBJ_BROADCAST_MESSAGE", granted);
        m_server->Push(testserver::ObjectNoticeLine("c2", "", "roles", "update", "administrator"));
        return WaitUntil([granted] {
            return GetRightsManager().HasRight("APPLICATION_OBJ_BROADCAST_MESSAGE") == granted;
        });
    };
    int refusedResult = -1;
    std::string kept;
    BroadcastDlg::Runner() = [&](BroadcastDlg& dialog) {
        dialog.OnInitDialog();
        dialog.GetMessageEdit()->setPlainText(QStringLiteral("Hello"));
        EXPECT_TRUE(reloadRights(false));
        dialog.OnSend();
        refusedResult = dialog.result();
        kept = dialog.GetMessageEdit()->toPlainText().toStdString();
        EXPECT_TRUE(reloadRights(true));
        // The text is not typed again, so the message that arrives is the one kept from the
        // refused attempt.
        dialog.OnSend();
        return dialog.result();
    };
    GetRizerodStore().BroadcastToRizerods(nullptr, {"c2"});
    EXPECT_NE(refusedResult, IDOK);
    EXPECT_EQ(kept, "Hello");
    const std::vector<std::string> boxes = m_boxes.Texts();
    // Guards the index below: the first box since the start of the test must exist before it is
    // read.
    ASSERT_GE(boxes.size(), boxesBefore + 1);
    EXPECT_EQ(boxes[boxesBefore], LoadResString(61687));
    ASSERT_TRUE(WaitUntil([&] { return Sent().size() >= before + 1; }));
    const std::vector<std::vector<std::string>> all = Sent();
    EXPECT_EQ(std::vector<std::vector<std::string>>(all.begin() + before, all.end()),
              (std::vector<std::vector<std::string>>{{"bob@example.com", "Hello", "0"}}))
        << "once, after the right came back";
}

} // namespace
} // namespace vexlo
