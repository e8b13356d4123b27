// Contact changes against the scripted test server's contacts account: the procedure and
// arguments each operation sends, the store before and after the reply, and what another
// operator's connection hears; refusals, and a link that is gone.

#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_store.h"
#include "core/password_crypto.h"
#include "server/session.h"
#include "server/zentravo_protocol.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"
#include "tests/server/session_fixture.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::ContactCall;
using testserver::ObjectNotice;
using testserver::Pattern;
using testserver::TestServer;

// The id of the signed-in operator's own contact. It also stands as the sender in the notices
// these tests expect, so one constant ties the account data to what the colleague's connection
// hears.
constexpr const char* kOwnId = "c1";
// The login serves three purposes: it picks the profile to sign in with, it is the own contact's
// network value, and it is the owner the server stores for a private contact. A shared contact has
// an empty owner instead.
constexpr const char* kLogin = "op@example.com";
// Dictionary keys.
constexpr const char* kName = "1";
// The procedures carry these keys, while the store is read back by name. A change of kGroup is
// therefore expected on the wire as "2" and checked afterwards as "group".
constexpr const char* kGroup = "2";
constexpr const char* kCompany = "3";
constexpr const char* kNetwork = "4";
constexpr const char* kType = "5";
// The entry has the type "private". Changing it on the own contact still goes to the server, but
// no notice follows, although no owner is set for that contact.
constexpr const char* kStatusText = "7";

// Shared base of the tests below. It holds the scripted contacts account and a second connection
// that plays a colleague. A test starts with SignInWithColleague, acts on the store, calls Settle,
// and only then compares what the server received, since calls are answered asynchronously.
class RizerodChangesTest : public test::SignInFixture
{
protected:
    // Fills the backends before a server exists. SignInWithColleague installs them later, so the
    // sign-in downloads exactly this data. A test that needs other server data from the start has
    // to set it before that call.
    void SetUp() override
    {
        SignInFixture::SetUp();
        // The arguments begin with key, name and type. The types matter to the tests: "group" and
        // "text" entries belong to the contact data others see, and "private" ones are kept out of
        // the notices.
        m_contacts.SetDictionaryEntry(kName, "name", "text", "$");
        m_contacts.SetDictionaryEntry(kGroup, "group", "group", "$");
        m_contacts.SetDictionaryEntry(kCompany, "company", "text", "$");
        m_contacts.SetDictionaryEntry(kNetwork, "ZENTRAVO", "im", "$");
        m_contacts.SetDictionaryEntry(kType, "type", "system", "$");
        m_contacts.SetDictionaryEntry("6", "department", "text", "$");
        m_contacts.SetDictionaryEntry(kStatusText, "status_text", "private", "$");
        m_contacts.SetValue(kOwnId, kName, "Olga");
        m_contacts.SetValue(kOwnId, kNetwork, kLogin);
        m_contacts.SetValue(kOwnId, kType, "normal");
        m_contacts.SetOwnId(kOwnId);
        // Bob: shared, in "Sales". Hanna: the operator's private contact.
        m_contacts.SetValue("c2", kName, "Bob");
        // Bob is the only contact with a group, so listing the members of "Sales" gives just c2,
        // and emptying the group costs a single call.
        m_contacts.SetValue("c2", kGroup, "Sales");
        m_contacts.SetValue("c2", kType, "normal");
        m_contacts.SetValue("c3", kName, "Hanna");
        m_contacts.SetValue("c3", kType, "normal");
        m_contacts.SetOwner("c3", kLogin);
        // Pairs of id and name, separated by semicolons. The last test of the file looks the names
        // up again by their ids.
        m_contacts.SetGroupNames("7=Night shift;9=Sales desk");
        // Both edit rights are granted because the tests change private contacts such as c3 as
        // well as shared ones such as c2.
        m_rights.Grant("normal", "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS");
        m_rights.Grant("normal", "APPLICATION_OBJ_EDIT_SHARED_RIZERODS");
    }

    void TearDown() override
    {
        // The handler is created late in SignInWithColleague. If an earlier step failed, there is
        // no second connection to close.
        if (m_colleague)
            m_colleagueSession.Disconnect(true);
        // The movers are registered globally, and the one in the addition test captures a local
        // vector by reference. Left in place, it would be called in a later test with a dangling
        // reference.
        ClearRizerodIdMovers();
        SignInFixture::TearDown();
    }

    // Brings up the server, the operator and then the colleague, and returns false at the first
    // step that fails, so callers wrap it in ASSERT_TRUE. The order fixes the connection numbers:
    // the operator is connection 1, which Notices reads and Stall holds back, and the colleague is
    // the second.
    bool SignInWithColleague()
    {
        StartServer([this](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            // The rights backend relays the notices already.
            m_contacts.Install(server, false);
        });
        UseProfile(kLogin);
        // A ready session can still have calls under way. Settle drains them before the colleague
        // joins, so they do not mix with the calls a test makes.
        if (!SignIn() || !WaitUntil([] { return GetSessionContext().sessionReady; }) || !Settle())
            return false;
        m_colleague = std::make_unique<test::RecordingHandler>();
        m_colleagueSession.SetHandler(m_colleague.get(), false);
        // Both ends have to agree before a test goes on: the client has reported "connected", and
        // the server counts two connections. Otherwise a notice could be relayed before the
        // colleague is there to hear it.
        return m_colleagueSession.Connect(m_server->GetAddress("localhost"), true) &&
               m_colleague->WaitFor("connected") &&
               m_server->WaitForConnections(2, test::kServerGuard);
    }

    // Every call answered, and everything sent before this point read by the server.
    bool Settle()
    {
        // Waiting for the replies is not enough, because a notice gets no reply and may still be
        // on its way. The first wait lets the replies arrive; the marker sent afterwards travels
        // behind everything already written, so once the server has recorded it, the earlier lines
        // have been read too.
        if (!WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }))
            return false;
        // The number makes each marker unique within a test ("marker1", "marker2"), so the search
        // below cannot be satisfied by the call of an earlier Settle.
        const std::string marker = "marker" + std::to_string(++m_markers);
        ProcManager::GetInstance().ExecProc(nullptr, "getRizerod", nullptr, marker);
        // The server's call record is searched for the marker as first argument. The last wait
        // then takes in the marker's own reply, so that Settle leaves no pending call behind.
        return WaitUntil([&] {
                   for (const ContactCall& call : m_contacts.GetCalls("getRizerod"))
                       if (!call.arguments.empty() && call.arguments[0] == marker)
                           return true;
                   return false;
               }) &&
               WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
    }

    // The notices the program sent to the account, in order.
    std::vector<ObjectNotice> Notices() const
    {
        // Works on the raw lines of connection 1, the operator. Lines that do not parse as an
        // object notice, such as procedure calls, are skipped; duplicates are kept, which lets a
        // test show that a notice went out just once.
        std::vector<ObjectNotice> notices;
        for (const std::string& line : m_server->GetReceivedLines(1)) {
            testserver::Received received;
            received.line = line;
            received.fields = DecodeLine(line);
            if (auto notice = testserver::ReadObjectNotice(received))
                notices.push_back(*notice);
        }
        return notices;
    }

    // The calls other than the sign-in's and the markers'.
    std::vector<ContactCall> ChangeCalls() const
    {
        std::vector<ContactCall> calls;
        for (const ContactCall& call : m_contacts.GetCalls()) {
            // Reading procedures are told apart by the prefix "get", which also drops the
            // getRizerod markers from Settle. A changing procedure whose name began with "get"
            // would be invisible to the tests.
            if (!call.procedure.starts_with("get"))
                calls.push_back(call);
        }
        return calls;
    }

    // The server's side of the data. Tests compare it with the store to show that both hold the
    // same value after the reply.
    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    // Declared before the session that is given a raw pointer to it. Members are destroyed in
    // reverse order, so the session goes first and the handler outlives it.
    std::unique_ptr<test::RecordingHandler> m_colleague;
    Session m_colleagueSession;
    int m_markers = 0;
};

// --- one operation each -------------------------------------------------------------------------

struct OperationCase
{
    // Also becomes the suffix of the generated test name, so it has to be unique in the table and
    // made of letters, digits or underscores. The rows are filled by position: moving or inserting
    // a field here shifts the meaning of the values in the table.
    const char* name;
    // Set on the server before the operation.
    const char* refuse = nullptr;
    // The link is taken down after the sign-in and before the operation. The run then checks the
    // result, the calls and the store, but not the notices.
    bool noLink = false;
    std::function<bool(RizerodStore&)> run;
    // What the operation returns at once, before a reply. It is true for a call the server goes on
    // to refuse, as in "RefusedDictionaryEntryIsNotAnnounced"; the refusal shows only in the empty
    // list of notices.
    bool result = true;
    // The change calls the server received (procedure, arguments).
    std::vector<ContactCall> calls;
    // What the store holds afterwards: contact id, property name, value.
    std::vector<std::array<std::string, 3>> after;
    // The complete list in order. An empty one means that the program must announce nothing.
    std::vector<ObjectNotice> notices;
};

// Lets the test framework print a failing row by its name; without it, the bytes of the struct
// would be dumped.
void PrintTo(const OperationCase& c, std::ostream* os)
{
    *os << c.name;
}

class RizerodOperationTest : public RizerodChangesTest,
                             public ::testing::WithParamInterface<OperationCase>
{
};

// Runs one row of the table: prepare the server, run the operation, let the traffic finish, then
// compare the calls, the store, the notices sent and the notices relayed.
TEST_P(RizerodOperationTest, SendsChangesAndAnnounces)
{
    const OperationCase& c = GetParam();
    ASSERT_TRUE(SignInWithColleague());
    if (c.refuse)
        m_contacts.Refuse(c.refuse);
    // The disconnect takes effect a little later. The wait makes sure the operation meets a
    // session that is signed out, not one about to be.
    if (c.noLink) {
        DisconnectServer();
        ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    }
    RizerodStore& store = GetRizerodStore();
    EXPECT_EQ(c.run(store), c.result);
    // Settle needs the server to receive a marker, which cannot happen without a link.
    if (!c.noLink) {
        ASSERT_TRUE(Settle());
    }

    const std::vector<ContactCall> calls = ChangeCalls();
    // An assertion rather than an expectation, because the loop below indexes both lists with the
    // same counter and would run past the shorter one.
    ASSERT_EQ(calls.size(), c.calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        EXPECT_EQ(calls[i].procedure, c.calls[i].procedure) << i;
        EXPECT_EQ(calls[i].arguments, c.calls[i].arguments) << i;
    }
    for (const auto& [id, name, value] : c.after)
        EXPECT_EQ(store.GetRizerodProperty(id, name), value) << id << " " << name;
    // Looks at every contact in the store, not just the one changed: a count that stayed above
    // zero would hold back that contact's next notice.
    for (const std::string& id : store.GetRizerodIds())
        EXPECT_EQ(store.FindRizerod(id)->GetPendingChanges(), 0) << id;
    if (c.noLink)
        return;
    // Compares whole lists, so a surplus notice fails as well as a missing one.
    EXPECT_EQ(Notices(), c.notices);
    // The same notices must come through to the colleague, rebuilt here as the line on the wire.
    // Only expected ones are awaited; that nothing else was sent is already shown by the
    // comparison above.
    for (const ObjectNotice& notice : c.notices)
        EXPECT_TRUE(m_colleague->WaitReceived(
            testserver::ObjectNoticeLine(notice.sender, notice.objectId, notice.kind, notice.action,
                                         notice.value) +
            "\n"));
}

// The rows come in three groups: values of a contact, deletions, and dictionary entries, followed
// by two changes over several contacts. Neighbouring rows often differ in one condition, such as
// shared c2 against private c3, which gives the same call but no notice. A deleted contact stays
// readable in the store with the type "temporary".
INSTANTIATE_TEST_SUITE_P(
    Table, RizerodOperationTest,
    ::testing::Values(
        OperationCase{"SharedValue",
                      nullptr,
                      false,
                      [](RizerodStore& s) { return s.SetRizerodProperty(kName, "c2", "Robert"); },
                      true,
                      {{"setRizerodProperty", {"c2", kName, "Robert"}}},
                      {{"c2", "name", "Robert"}},
                      {{kOwnId, "c2", "rizerod", "update", ""}}},
        OperationCase{"PrivateValueIsNotAnnounced",
                      nullptr,
                      false,
                      [](RizerodStore& s) { return s.SetRizerodProperty(kName, "c3", "Hanna I."); },
                      true,
                      {{"setRizerodProperty", {"c3", kName, "Hanna I."}}},
                      {{"c3", "name", "Hanna I."}},
                      {}},
        OperationCase{"EmptyingAValueSendsDollar",
                      nullptr,
                      false,
                      [](RizerodStore& s) { return s.SetRizerodProperty(kGroup, "c2", "$"); },
                      true,
                      {{"setRizerodProperty", {"c2", kGroup, "$"}}},
                      {{"c2", "group", ""}},
                      {{kOwnId, "c2", "rizerod", "update", ""}}},
        OperationCase{"SameValueSendsNothing",
                      nullptr,
                      false,
                      [](RizerodStore& s) { return s.SetRizerodProperty(kName, "c2", "Bob"); },
                      false,
                      {},
                      {{"c2", "name", "Bob"}},
                      {}},
        OperationCase{"PrivateTypeHasNoSinkAndNoNotice",
                      nullptr,
                      false,
                      [](RizerodStore& s) { return s.SetMyProperty("status_text", "Lunch") == 1; },
                      true,
                      {{"setRizerodProperty", {kOwnId, kStatusText, "Lunch"}}},
                      {{kOwnId, "status_text", "Lunch"}},
                      {}},
        OperationCase{"NoLinkChangesNothing",
                      nullptr,
                      true,
                      [](RizerodStore& s) { return s.SetRizerodProperty(kName, "c2", "Robert"); },
                      false,
                      {},
                      {{"c2", "name", "Bob"}},
                      {}},
        OperationCase{"DeleteShared",
                      nullptr,
                      false,
                      [](RizerodStore& s) { return s.DeleteRizerod("c2"); },
                      true,
                      {{"deleteRizerod", {"c2"}}},
                      {{"c2", "type", "temporary"}},
                      {{kOwnId, "c2", "rizerod", "delete", ""}}},
        OperationCase{"DeletePrivateIsNotAnnounced",
                      nullptr,
                      false,
                      [](RizerodStore& s) { return s.DeleteRizerod("c3"); },
                      true,
                      {{"deleteRizerod", {"c3"}}},
                      {{"c3", "type", "temporary"}},
                      {}},
        OperationCase{"DeleteWithoutLinkKeepsTheContact",
                      nullptr,
                      true,
                      [](RizerodStore& s) { return s.DeleteRizerod("c2"); },
                      false,
                      {},
                      {{"c2", "type", "normal"}},
                      {}},
        OperationCase{"NewDictionaryEntry",
                      nullptr,
                      false,
                      [](RizerodStore& s) { return s.AddDictionaryEntry("fax", "phone", "$"); },
                      true,
                      {{"addDictionaryEntry", {"fax", "phone", "$"}}},
                      {},
                      {{kOwnId, "", "property", "new", ""}}},
        OperationCase{"RefusedDictionaryEntryIsNotAnnounced",
                      "addDictionaryEntry",
                      false,
                      [](RizerodStore& s) { return s.AddDictionaryEntry("fax", "phone", "$"); },
                      true,
                      {{"addDictionaryEntry", {"fax", "phone", "$"}}},
                      {},
                      {}},
        OperationCase{"EntryKeepsItsNameWithANewType",
                      nullptr,
                      false,
                      [](RizerodStore& s) {
                          // Name and key both belong to the entry being edited, so the check for a
                          // name already in use must not count the entry itself. The next row
                          // gives key "3" the name "group", which key "2" holds: the result is
                          // false and nothing is sent.
                          return s.UpdateDictionaryEntry(kCompany, "company", "group", "$");
                      },
                      true,
                      {{"updateDictionaryEntry", {kCompany, "company", "group", "$"}}},
                      {},
                      {{kOwnId, "", "property", "update", ""}}},
        OperationCase{
            "EntryCannotTakeAnotherEntrysName",
            nullptr,
            false,
            [](RizerodStore& s) { return s.UpdateDictionaryEntry(kCompany, "group", "text", "$"); },
            false,
            {},
            {},
            {}},
        OperationCase{
            "RefusedEntryUpdateIsNotAnnounced",
            "updateDictionaryEntry",
            false,
            [](RizerodStore& s) { return s.UpdateDictionaryEntry(kCompany, "firm", "text", "$"); },
            true,
            {{"updateDictionaryEntry", {kCompany, "firm", "text", "$"}}},
            {},
            {}},
        OperationCase{"DeletedEntry",
                      nullptr,
                      false,
                      [](RizerodStore& s) { return s.DeleteDictionaryEntry(kCompany); },
                      true,
                      {{"deleteDictionaryEntry", {kCompany}}},
                      {},
                      {{kOwnId, "", "property", "delete", ""}}},
        OperationCase{"GroupDeletedEmptiesItsMembers",
                      nullptr,
                      false,
                      [](RizerodStore& s) {
                          std::vector<std::string> ids;
                          // Collects the ids first and changes them afterwards. With the data from
                          // SetUp the list is just c2.
                          s.ListRizerodsByValue("Sales", ids, "group");
                          // The empty string is sent as "$", the form an empty value has on the
                          // wire. The last argument is false, so shared contacts are changed too;
                          // the next row passes true, and there c2 is left out and the empty id is
                          // skipped.
                          return s.SetRizerodsProperty("group", ids, "", false);
                      },
                      true,
                      {{"setRizerodProperty", {"c2", kGroup, "$"}}},
                      {{"c2", "group", ""}},
                      {{kOwnId, "c2", "rizerod", "update", ""}}},
        OperationCase{
            "PrivateOnlyLeavesSharedContacts",
            nullptr,
            false,
            [](RizerodStore&
                   s) { return s.SetRizerodsProperty("group", {"c2", "c3", ""}, "Friends", true); },
            true,
            {{"setRizerodProperty", {"c3", kGroup, "Friends"}}},
            {{"c2", "group", "Sales"}, {"c3", "group", "Friends"}},
            {}}),
    [](const ::testing::TestParamInfo<OperationCase>& info) { return info.param.name; });

// --- several changes of one contact -------------------------------------------------------------

TEST_F(RizerodChangesTest, ThreeValuesOfASharedContactAnnounceOnceAfterTheLastReply)
{
    // Checks that the notice waits for the last reply of a save, however many values it covers.
    ASSERT_TRUE(SignInWithColleague());
    // The replies wait until the three calls are out.
    m_server->Stall(true, 1);
    RizerodStore& store = GetRizerodStore();
    // Edits a copy of the contact, not the one in the store. The last argument says whether the
    // contact is to be shared; true matches what c2 is already, so no change of owner is sent.
    Rizerod edited("c2", store.FindRizerod("c2")->GetProperties(), true);
    edited.SetProperty(kName, "Robert");
    edited.SetProperty(kGroup, "Support");
    edited.SetProperty(kCompany, "Example Shop");
    EXPECT_TRUE(store.SaveRizerod(edited, false));
    // One pending change for each value that differs. The store shows the new values at once,
    // while the count records that three replies are still due.
    EXPECT_EQ(store.FindRizerod("c2")->GetPendingChanges(), 3);
    EXPECT_EQ(store.GetRizerodProperty("c2", "name"), "Robert");
    m_server->Stall(false, 1);
    ASSERT_TRUE(Settle());

    EXPECT_EQ(ChangeCalls().size(), 3u);
    // The count falls from 3 to 0 as the replies come in, and the single notice belongs to the
    // moment it reaches zero. A notice per value would give three entries here.
    EXPECT_EQ(Notices(), (std::vector<ObjectNotice>{{kOwnId, "c2", "rizerod", "update", ""}}));
    EXPECT_EQ(m_contacts.GetValue("c2", kCompany), "Example Shop");
    EXPECT_EQ(store.FindRizerod("c2")->GetPendingChanges(), 0);
}

TEST_F(RizerodChangesTest, SharedToPrivateAndBack)
{
    ASSERT_TRUE(SignInWithColleague());
    RizerodStore& store = GetRizerodStore();
    // The false makes the copy private while the store still has c2 as shared. The save therefore
    // has two things to send: the owner and the new name.
    Rizerod edited("c2", store.FindRizerod("c2")->GetProperties(), false);
    edited.SetProperty(kName, "Bobby");
    ASSERT_TRUE(store.SaveRizerod(edited, false));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(store.IsPrivateRizerod("c2"));
    EXPECT_EQ(m_contacts.FindContact("c2")->owner, kLogin);
    // The owner goes first; the value and the owner give one notice: the contact left the
    // shared list.
    ASSERT_EQ(ChangeCalls().size(), 2u);
    EXPECT_EQ(ChangeCalls()[0].procedure, "updateOwnerID");
    EXPECT_EQ(Notices(), (std::vector<ObjectNotice>{{kOwnId, "c2", "rizerod", "delete", ""}}));

    // Only the list changes this time, so the save sends a single call. The server is told "$" for
    // the owner and stores an empty one, and colleagues get "update", since the contact is back in
    // the shared list.
    Rizerod back("c2", store.FindRizerod("c2")->GetProperties(), true);
    ASSERT_TRUE(store.SaveRizerod(back, false));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(store.IsPrivateRizerod("c2"));
    EXPECT_EQ(m_contacts.FindContact("c2")->owner, "");
    EXPECT_EQ(ChangeCalls().back().arguments, (std::vector<std::string>{"c2", "$"}));
    EXPECT_EQ(Notices().back(), (ObjectNotice{kOwnId, "c2", "rizerod", "update", ""}));
}

// The operator moves a contact to the other list while the lists download: the shared
// list is answered before the move, the private one after it. The contact stays in the
// list the operator put it in, and stays in the store once the download has ended.
TEST_F(RizerodChangesTest, AContactMovedWhileTheListsDownloadStaysWhereItWasPut)
{
    struct MoveCase
    {
        const char* name;
        bool toShared;
    };
    const MoveCase cases[] = {{"SharedToPrivate", false}, {"PrivateToShared", true}};
    ASSERT_TRUE(SignInWithColleague());
    RizerodStore& store = GetRizerodStore();
    // The cases share one session, so the second begins where the first ended: c2 starts shared,
    // becomes private, and is then moved back.
    for (const MoveCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The contact starts in the list it is moved out of.
        if (store.IsPrivateRizerod("c2") != c.toShared) {
            // The contact must start private exactly when it is going to be shared, hence the
            // comparison with toShared. In a normal run neither case comes in here: false meets
            // false in the first, true meets true in the second. It puts c2 back if the case
            // before left it elsewhere.
            Rizerod before("c2", store.FindRizerod("c2")->GetProperties(), !c.toShared);
            ASSERT_TRUE(store.SaveRizerod(before, false));
            ASSERT_TRUE(Settle());
        }
        ASSERT_EQ(store.IsPrivateRizerod("c2"), c.toShared);

        // Nothing is awaited between this request and the save, so the move is made while the
        // download is still open. Waiting here would remove the overlap the test is about.
        store.RequestRizerodList();
        Rizerod moved("c2", store.FindRizerod("c2")->GetProperties(), c.toShared);
        ASSERT_TRUE(store.SaveRizerod(moved, false));
        ASSERT_TRUE(Settle());
        // Answered calls alone do not prove that the download has ended, so its state is awaited
        // as well. The second Settle covers anything sent in the meantime.
        ASSERT_TRUE(WaitUntil([&] { return store.GetLoadState() == RizerodStore::kLoadIdle; }));
        ASSERT_TRUE(Settle());

        // Server and store are checked separately: an empty owner on the server means shared, and
        // the store must agree. A late list answer could otherwise drop the contact or put it back
        // in its old list.
        EXPECT_EQ(m_contacts.FindContact("c2")->owner.empty(), c.toShared);
        ASSERT_TRUE(store.HasRizerod("c2"));
        EXPECT_EQ(store.IsPrivateRizerod("c2"), !c.toShared);
    }
}

TEST_F(RizerodChangesTest, ACallCutOffByTheLinkStillLetsTheContactAnnounceLater)
{
    ASSERT_TRUE(SignInWithColleague());
    // Holds the reply back, so the call is certain to be pending when it is failed below. The hold
    // is not lifted, because nothing after it needs an answer.
    m_server->Stall(true, 1);
    RizerodStore& store = GetRizerodStore();
    ASSERT_TRUE(store.SetRizerodProperty(kName, "c2", "Robert"));
    EXPECT_EQ(store.FindRizerod("c2")->GetPendingChanges(), 1);
    // The link ends before the reply: the count comes down without a notice.
    ProcManager::GetInstance().FailPendingCalls("the link ended");
    // A failed call has to count down like an answered one. If it stayed at 1, the next change
    // would raise it to 2 and its reply would bring it back only to 1, so the contact would not
    // announce again.
    EXPECT_EQ(store.FindRizerod("c2")->GetPendingChanges(), 0);
}

// --- the dictionary again -----------------------------------------------------------------------

// Another operator changed the dictionary: until the new one is here the contacts keep their
// names, a reload the link cuts off leaves the dictionary as it was, and the one that arrives
// replaces it, without the entry the server no longer has.
TEST_F(RizerodChangesTest, ADictionaryReloadKeepsTheOldOneUntilTheNewOneIsHere)
{
    ASSERT_TRUE(SignInWithColleague());
    RizerodStore& store = GetRizerodStore();
    ASSERT_EQ(store.GetRizerodProperty("c2", "name"), "Bob");

    // With the answer held back, the reload stays open, and the lookups below run in the gap
    // between asking for the new dictionary and having it.
    m_server->Stall(true, 1);
    store.LoadDictionary(false);
    EXPECT_EQ(store.GetRizerodProperty("c2", "name"), "Bob");
    EXPECT_EQ(store.GetRizerodProperty("c2", "group"), "Sales");
    // Ends the reload without an answer. The old entries must survive this, or every lookup by
    // name would come back empty until another reload succeeded.
    ProcManager::GetInstance().FailPendingCalls("the link ended");
    EXPECT_EQ(store.GetRizerodProperty("c2", "name"), "Bob");
    EXPECT_TRUE(store.FindPropertyByName(nullptr, "company"));
    m_server->Stall(false, 1);

    // Calls the procedure directly instead of going through the store, so the server loses the
    // entry while the store knows nothing of it, as if a colleague had deleted it. Settle makes
    // sure the deletion is done before the dictionary is asked for again.
    ProcManager::GetInstance().ExecProc(nullptr, "deleteDictionaryEntry", nullptr, kCompany);
    ASSERT_TRUE(Settle());
    store.LoadDictionary(false);
    ASSERT_TRUE(Settle());
    // The new dictionary replaces the old one instead of being merged into it; a merge would keep
    // "company". The name still resolves, so the contact values are readable through the new
    // entries.
    EXPECT_FALSE(store.FindPropertyByName(nullptr, "company"));
    EXPECT_EQ(store.GetRizerodProperty("c2", "name"), "Bob");
}

// --- additions ----------------------------------------------------------------------------------

TEST_F(RizerodChangesTest, AnAddedContactTakesTheServerIdAndItsWindowsMove)
{
    ASSERT_TRUE(SignInWithColleague());
    // The directory offers both a company and a name for this login, while the operator types only
    // a name. That shows the two rules together: a gap is filled, and a typed value is not
    // overwritten.
    m_contacts.SetPublicValue("dana@example.com", kCompany, "Example Shop");
    m_contacts.SetPublicValue("dana@example.com", kName, "Dana W.");
    std::vector<std::pair<std::string, std::string>> moves;
    AddRizerodIdMover(
        [&moves](const std::string& from, const std::string& to) { moves.emplace_back(from, to); });
    RizerodStore& store = GetRizerodStore();
    // A "temporary" entry the operator chats with, kept from its window.
    store.InsertRizerod("tmp-1", {{kNetwork, "dana@example.com"}, {kType, "temporary"}}, false);
    // The copy still has the type "temporary" and the id the program made up. Saving it as an
    // addition must give it the type "normal" and the id from the server.
    Rizerod edited("tmp-1", {{kNetwork, "dana@example.com"}, {kType, "temporary"}, {kName, "Dana"}},
                   false);
    edited.SetNewPassword("secret5");
    ASSERT_TRUE(store.SaveRizerod(edited, true));
    // The store learns the new id only from the reply, so its arrival marks the end of the
    // addition. "n1" is the id the test server hands out.
    ASSERT_TRUE(WaitUntil([&] { return store.HasRizerod("n1"); }));
    ASSERT_TRUE(Settle());

    EXPECT_FALSE(store.HasRizerod("tmp-1"));
    // Exactly one move, from the old id to the new one. Windows that are open on "tmp-1" depend on
    // it, as that id is gone from the store by now.
    EXPECT_EQ(moves, (std::vector<std::pair<std::string, std::string>>{{"tmp-1", "n1"}}));
    EXPECT_EQ(store.GetRizerodProperty("n1", "type"), "normal");
    // The name typed stays; the company comes from the public directory.
    EXPECT_EQ(store.GetRizerodProperty("n1", "name"), "Dana");
    EXPECT_EQ(store.GetRizerodProperty("n1", "company"), "Example Shop");
    EXPECT_EQ(m_contacts.GetValue("n1", kCompany), "Example Shop");
    EXPECT_EQ(m_contacts.FindContact("n1")->owner, kLogin);
    // The password reaches the server as an MD5 digest, not as typed.
    EXPECT_EQ(m_contacts.FindContact("n1")->passwordDigest, GetMd5String("secret5"));
    EXPECT_TRUE(Notices().empty()); // a private contact
}

TEST_F(RizerodChangesTest, ABulkAdditionEndsWhenItsReplyIsMalformedOrRefused)
{
    ASSERT_TRUE(SignInWithColleague());
    RizerodStore& store = GetRizerodStore();
    // Announces two additions. Each one has to count itself off, even when it fails, because the
    // lists wait for the count to reach zero.
    store.SetPendingAdds(2);
    m_contacts.Refuse("addRizerod"); // an empty table: no id
    ASSERT_TRUE(store.AddRizerodWithProps("", "", {{kName, "A"}}, true, "", false, true));
    ASSERT_TRUE(Settle());
    // The call was sent, so the addition returned true, and the reply without an id still takes
    // the count from 2 to 1.
    EXPECT_EQ(store.GetPendingAdds(), 1);
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    // Without a link there will be no reply to count the addition off. The call returns false and
    // must lower the count itself, here from 1 to 0 at once.
    store.SetPendingAdds(1);
    EXPECT_FALSE(store.AddRizerodWithProps("", "", {{kName, "B"}}, true, "", false, true));
    EXPECT_EQ(store.GetPendingAdds(), 0);
}

// Counts the refills of a list.
class FillCounter final : public RizerodList
{
public:
    // Only full refills are counted. The other overrides are empty, so row updates do not disturb
    // the numbers.
    void FillList() override { ++fills; }
    void UpdateRizerodRow(const std::string&) override {}
    void Repopulate() override {}
    void SaveSelection() override {}
    void RebuildColumns() override {}
    int fills = 0;
};

TEST_F(RizerodChangesTest, ABulkAdditionFillsTheListsAndCountsOnceAtItsEnd)
{
    ASSERT_TRUE(SignInWithColleague());
    RizerodStore& store = GetRizerodStore();
    FillCounter list;
    store.AddList(&list);
    int counts = 0;
    SetOnlineCountSink([&counts](int, int) { ++counts; });
    // With two additions announced, the first reply leaves the count at 1. Neither it nor the
    // presence change after it may refill the list or report the online count; the second reply
    // brings the count to 0 and releases both, once.
    store.SetPendingAdds(2);
    ASSERT_TRUE(store.AddRizerodWithProps("", "", {{kName, "A"}}, true, "", false, true));
    ASSERT_TRUE(Settle());
    // A change the link brings in the middle waits too.
    store.ResetNetworkPresence("ICQ");
    EXPECT_EQ(list.fills, 0);
    EXPECT_EQ(counts, 0);
    ASSERT_TRUE(store.AddRizerodWithProps("", "", {{kName, "B"}}, true, "", false, true));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(store.GetPendingAdds(), 0);
    EXPECT_EQ(list.fills, 1);
    EXPECT_EQ(counts, 1);

    // A link that goes in the middle of one ends it with one refill.
    store.SetPendingAdds(1);
    store.ResetNetworkPresence("ICQ");
    EXPECT_EQ(list.fills, 1);
    store.SetPendingAdds(0);
    EXPECT_EQ(list.fills, 2);
    // The sink and the list are locals of this test, while the store lives on. Both are detached
    // before they go out of scope.
    SetOnlineCountSink(nullptr);
    store.RemoveList(&list);
}

// --- the own password ---------------------------------------------------------------------------

struct PasswordCase
{
    const char* name;
    std::string password;
    bool refused;
    // Both the return value of ChangePassword and whether a call reaches the server. A password
    // that is turned down locally is false here and shows no message.
    bool sent;
    const char* message; // empty: none
    bool profileChanges;
};

void PrintTo(const PasswordCase& c, std::ostream* os)
{
    *os << c.name;
}

class PasswordTest : public RizerodChangesTest, public ::testing::WithParamInterface<PasswordCase>
{
};

TEST_P(PasswordTest, ChangesTheProfileOnlyWhenTheServerConfirms)
{
    const PasswordCase& c = GetParam();
    ASSERT_TRUE(SignInWithColleague());
    if (c.refused)
        m_contacts.Refuse("updatePassword");
    const std::string before = GetOperatorStore().GetCurrent()->GetPassword();
    EXPECT_EQ(GetRizerodStore().ChangePassword(c.password), c.sent);
    if (c.sent) {
        // Sending is not success: the profile keeps the old password until the reply. Changing it
        // earlier would leave a wrong one behind after a refusal.
        EXPECT_EQ(GetOperatorStore().GetCurrent()->GetPassword(), before);
    }
    ASSERT_TRUE(Settle());

    const std::vector<ContactCall> calls = m_contacts.GetCalls("updatePassword");
    if (c.sent) {
        ASSERT_EQ(calls.size(), 1u);
        // The server gets the own contact id and the digest of the password. The profile stores
        // the same digest once the change is confirmed.
        EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{kOwnId, GetMd5String(c.password)}));
    } else {
        EXPECT_TRUE(calls.empty());
    }
    EXPECT_EQ(GetOperatorStore().GetCurrent()->GetPassword(),
              c.profileChanges ? GetMd5String(c.password) : before);
    const std::vector<std::string> texts = m_boxes.Texts();
    if (*c.message)
        EXPECT_EQ(texts, (std::vector<std::string>{c.message}));
    else
        EXPECT_TRUE(texts.empty());
}

// The last two rows mark the lower limit: four characters send nothing, five are enough. The five
// letters take ten bytes in UTF-8, and the digest is formed from those bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, PasswordTest,
    ::testing::Values(
        PasswordCase{"Confirmed", "n3w-pass", false, true, "Password changed successfully.", true},
        PasswordCase{"Refused", "n3w-pass", true, true, "Failed to change your password.", false},
        PasswordCase{"FourCharactersSendNothing", "abcd", false, false, "", false},
        PasswordCase{"FiveLettersOfTwoBytesEach", "äöüßé", false, true,
                     "Password changed successfully.", true}),
    [](const ::testing::TestParamInfo<PasswordCase>& info) { return info.param.name; });

TEST_F(RizerodChangesTest, APasswordChangeCutOffByTheLinkTellsTheOperator)
{
    ASSERT_TRUE(SignInWithColleague());
    m_server->Stall(true, 1);
    const std::string before = GetOperatorStore().GetCurrent()->GetPassword();
    // True means only that the call went out. When it is cut off, the operator sees the same
    // message as after a refusal, and the profile stays as it was.
    ASSERT_TRUE(GetRizerodStore().ChangePassword("n3w-pass"));
    ProcManager::GetInstance().FailPendingCalls("the link ended");
    EXPECT_EQ(m_boxes.Texts(), (std::vector<std::string>{"Failed to change your password."}));
    EXPECT_EQ(GetOperatorStore().GetCurrent()->GetPassword(), before);
}

// A second change sent before the first one's answer (the dialog opened again at once over a
// slow link): each answer stands for its own password. The profile keeps the password the
// server took last, or the next sign-in would send one the server does not hold.
TEST_F(RizerodChangesTest, TwoPasswordChangesInFlightKeepThePasswordTheServerTook)
{
    const struct
    {
        // Counted from 1 within the pair. With none refused, the second password is the last one
        // taken; if call 2 is refused, the first one stays; if call 1 is refused, the second still
        // counts.
        int refusedCall; // 0: none
        const char* kept;
    } cases[] = {{0, "second-pass"}, {2, "first-pass"}, {1, "second-pass"}};
    ASSERT_TRUE(SignInWithColleague());
    const std::string before = GetOperatorStore().GetCurrent()->GetPassword();
    int calls = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusedCall);
        // Puts the old password back, so a case cannot pass on what the one before it left in the
        // profile.
        GetOperatorStore().GetCurrent()->SetStoredPassword(before);
        // The server counts updatePassword calls over the whole test, so those already made are
        // added: the second case refuses call 2 + 2 = 4, the third call 4 + 1 = 5.
        if (c.refusedCall)
            m_contacts.RefuseCall("updatePassword", calls + c.refusedCall);
        const std::size_t told = m_boxes.Texts().size();
        ASSERT_TRUE(GetRizerodStore().ChangePassword("first-pass"));
        // No wait stands between the two calls, so the second leaves before the first answer has
        // been handled.
        ASSERT_TRUE(GetRizerodStore().ChangePassword("second-pass"));
        calls += 2;
        // The boxes add up over the cases. Two more than before means that both answers were
        // handled, one message for each, and only then is the profile final.
        ASSERT_TRUE(WaitUntil([&] { return m_boxes.Texts().size() == told + 2; }));
        EXPECT_EQ(GetOperatorStore().GetCurrent()->GetPassword(), GetMd5String(c.kept));
    }
}

// --- operator groups --------------------------------------------------------------------------

TEST_F(RizerodChangesTest, TheOperatorGroupsArriveAtTheEndOfTheSignIn)
{
    ASSERT_TRUE(SignInWithColleague());
    const RizerodStore& store = GetRizerodStore();
    // The group names may arrive after SignInWithColleague has returned. An unknown id gives an
    // empty name, so the wait lasts until "7" has one.
    ASSERT_TRUE(WaitUntil([&] { return !store.GetGroupNameById("7").empty(); }));
    EXPECT_EQ(store.GetGroupNameById("9"), "Sales desk");
    // The server's list has no id "0"; the store answers for it with a name of its own. Other ids
    // without an entry, and the empty id, give an empty string.
    EXPECT_EQ(store.GetGroupNameById("0"), "All operators");
    EXPECT_EQ(store.GetGroupNameById("8"), "");
    EXPECT_EQ(store.GetGroupNameById(""), "");
}

} // namespace
} // namespace vexlo
