// Removing, blocking and merging contacts against the scripted test server's contacts
// account: the question the operator is asked (answered both ways), what goes to the server,
// and what a missing right or a refused change leaves behind.

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_menus.h"
#include "contacts/rizerod_store.h"
#include "conversations/chat_manager.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/proc_manager.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"
#include "tests/support/hostile_texts.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::ContactCall;
using testserver::TestServer;

// The signed-in operator's own contact. SetUp gives it the login as network id and kAccount as
// licence, and registers it as the account's own id.
constexpr const char* kOwnId = "c1";
constexpr const char* kLogin = "op@example.com";
// Licence value set on both the operator and Carl and on no other contact SetUp creates. Sharing
// it goes with Carl being treated as a colleague rather than as an ordinary shared contact.
constexpr const char* kAccount = "1001";
// Dictionary keys.
constexpr const char* kName = "1";
// These numbers are what goes to the server, so they appear in the expected calls:
// "setRizerodProperty c2 5 banned" sets the state. The store's getters are asked by the
// dictionary's names instead, such as "state" or "delete_unbanned".
constexpr const char* kNick = "2";
constexpr const char* kNetwork = "3";
constexpr const char* kType = "4";
constexpr const char* kState = "5";
constexpr const char* kDeleteUnbanned = "6";
constexpr const char* kLicence = "7";
constexpr const char* kEmail = "8";
constexpr const char* kCompany = "9";
constexpr const char* kGroup = "10";
constexpr const char* kChatGroup = "11";
constexpr const char* kConferenceKey = "12";

// Finds the item by its command id rather than its position, and tests the grayed bit alone, so
// other state bits such as a check mark don't affect the answer.
bool IsDisabled(const platform::Menu& menu, platform::UINT command)
{
    return (menu.GetMenuState(command, platform::MF_BYCOMMAND) & platform::MF_GRAYED) != 0;
}

// Message boxes answered with a set answer; the texts recorded. whileOpen runs as a box is
// shown, as whatever the program handles while a real box waits for the operator.
class AnsweringBoxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_texts.push_back(request.text);
        }
        // Runs after the lock is released: the mutex is not recursive, so a hook that read Texts()
        // or caused another box would deadlock if it were still held. The text is already recorded
        // by then, so the question counts as asked whatever the hook does.
        if (whileOpen)
            whileOpen();
        // Only Yes/No questions depend on answerYes. A box with any other buttons is acknowledged
        // with OK, so a test that answers "No" still gets past plain notices.
        return request.buttons == MB_YESNO ? (answerYes ? IDYES : IDNO) : IDOK;
    }
    // Returns a copy taken under the lock, so a caller can index and compare it without holding
    // anything. The texts pile up over the whole test; loops note the size beforehand and compare
    // just the tail.
    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_mutex);
        return m_texts;
    }

    bool answerYes = true;
    // Set right before the call under test and put back to null right after it, because the
    // lambdas capture locals and loop variables by reference.
    std::function<void()> whileOpen;

private:
    // Guards m_texts alone. The tests set answerYes and whileOpen before the call that shows a
    // box.
    std::mutex m_mutex;
    std::vector<std::string> m_texts;
};

// Shared ground for these tests. SetUp fills the scripted account, SignInWith grants rights and
// signs in, the test then acts on the store, Settle waits until the server has read everything,
// and ChangeCalls and m_boxes show what was sent and what was asked. Contact values a test needs
// from the start are set on m_contacts before SignInWith.
class RizerodActionsTest : public test::SignInFixture
{
protected:
    // Fills the account before any server runs, so a test body can still change contacts ahead of
    // signing in. The base fixture is set up first.
    void SetUp() override
    {
        SignInFixture::SetUp();
        SetMessageBoxPresenter(&m_boxes);
        // Gives each key its name and a kind: "im" for the network id, "group" for the group,
        // "text" for the rest. The store needs this mapping to answer lookups by name, as in
        // GetRizerodProperty("n1", "state") for key 5.
        for (const auto& [key, name] :
             std::vector<std::pair<const char*, const char*>>{{kName, "name"},
                                                              {kNick, "nick"},
                                                              {kNetwork, "ZENTRAVO"},
                                                              {kType, "type"},
                                                              {kState, "state"},
                                                              {kDeleteUnbanned, "delete_unbanned"},
                                                              {kLicence, "licence"},
                                                              {kEmail, "email"},
                                                              {kCompany, "company"},
                                                              {kGroup, "group"},
                                                              {kChatGroup, "chat_group_id"},
                                                              {kConferenceKey, "conference_id"}})
            m_contacts.SetDictionaryEntry(key, name,
                                          std::string(name) == "ZENTRAVO" ? "im"
                                          : std::string(name) == "group"  ? "group"
                                                                          : "text",
                                          "$");
        // The own contact needs all of the next lines: the network value ties it to the login and
        // SetOwnId marks it as the operator, which is why a broadcast can leave it out.
        Contact(kOwnId, "Olga", "normal");
        m_contacts.SetValue(kOwnId, kNetwork, kLogin);
        m_contacts.SetValue(kOwnId, kLicence, kAccount);
        m_contacts.SetOwnId(kOwnId);
        // Bob: shared. Hanna: private. Carl: a colleague. Dora: private, blocked only to
        // keep her blocked. Eve: shared and blocked.
        Contact("c2", "Bob", "normal");
        Contact("c3", "Hanna", "normal");
        // The owner is what makes a contact private. Contacts left without one, such as Bob and
        // Eve, are shared, and other rights apply to them.
        m_contacts.SetOwner("c3", kLogin);
        Contact("c4", "Carl", "normal");
        // The network id also makes Carl reachable by broadcasts and findable by that id in the
        // ban list lookup. Bob, Hanna, Dora and Eve start without one.
        m_contacts.SetValue("c4", kNetwork, "carl@example.com");
        m_contacts.SetValue("c4", kLicence, kAccount);
        Contact("c5", "Dora", "banned");
        m_contacts.SetOwner("c5", kLogin);
        // With "1" here, unblocking goes on to delete: for Dora the expected calls are
        // "setRizerodProperty c5 5 normal" and then "deleteRizerod c5". Eve has no such mark, so
        // her unblocking sends just the first kind of call.
        m_contacts.SetValue("c5", kDeleteUnbanned, "1");
        Contact("c6", "Eve", "banned");
        // Gives Eve a nick different from her name, so that a lookup of "evie" can succeed only
        // through the nick.
        m_contacts.SetValue("c6", kNick, "evie");
    }

    // These window hooks are set through free functions and outlive a test body, while their
    // lambdas capture its locals by reference, so they are cleared before the base tears down. The
    // broadcast window, the online count sink and the menu presenter are not cleared here: a test
    // that sets one of those must clear it itself.
    void TearDown() override
    {
        SetBanListWindow(nullptr);
        SetMetaRizerodWindow(nullptr);
        SetConferenceEntryWindow(nullptr);
        SignInFixture::TearDown();
    }

    // Writes to the scripted account, not to the store. The contact is shared and has no network
    // id until the caller adds an owner or a network value. A value written after sign-in reaches
    // the store only once the server gives it a reason to fetch, as the pushed notice in
    // ListedAgainTest does.
    void Contact(const std::string& id, const std::string& name, const std::string& state)
    {
        m_contacts.SetValue(id, kName, name);
        m_contacts.SetValue(id, kType, "normal");
        m_contacts.SetValue(id, kState, state);
    }

    // Grants the rights, starts the server and signs in. True means the session is ready and the
    // traffic of signing in has been read, so later calls belong to the test's own actions.
    // Callers assert on it, since nothing after a failed sign-in would mean much.
    bool SignInWith(const std::vector<std::string>& rights)
    {
        for (const std::string& right : rights)
            m_rights.Grant("normal", right);
        StartServer([this](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_contacts.Install(server, false);
        });
        UseProfile(kLogin);
        // Each step runs only if the one before it succeeded, so a failed sign-in returns at once
        // instead of waiting for a session that cannot become ready.
        return SignIn() && WaitUntil([] { return GetSessionContext().sessionReady; }) && Settle();
    }

    // Every call answered, and everything sent before this point read by the server.
    bool Settle()
    {
        // No pending calls means that the answers are in, but a message sent without expecting an
        // answer would not be counted here. The marker call below covers that: once the server has
        // recorded it, what was sent earlier has been read too.
        if (!WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }))
            return false;
        // The number makes each marker unique. With a fixed text, the record of an earlier Settle
        // would satisfy the wait immediately and prove nothing about what was sent since.
        const std::string marker = "marker" + std::to_string(++m_markers);
        ProcManager::GetInstance().ExecProc(nullptr, "getRizerod", nullptr, marker);
        // Looks for the marker among the calls the server recorded, then waits once more so that
        // the marker's own answer is not still pending when the test goes on.
        return WaitUntil([&] {
                   for (const ContactCall& call : m_contacts.GetCalls("getRizerod"))
                       if (!call.arguments.empty() && call.arguments[0] == marker)
                           return true;
                   return false;
               }) &&
               WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
    }

    // The calls that change something, as "procedure arg1 arg2 ...".
    std::vector<std::string> ChangeCalls() const
    {
        // Collects in the order the server recorded, so comparing the whole vector checks the
        // order of changes too, and an unexpected extra change fails the test.
        std::vector<std::string> calls;
        for (const ContactCall& call : m_contacts.GetCalls()) {
            // Calls whose procedure starts with "get" are reads, Settle's own marker among them.
            // Skipping them keeps the expected lists down to changes.
            if (call.procedure.starts_with("get"))
                continue;
            std::string line = call.procedure;
            // Arguments are joined by single spaces, so the border between two of them is not
            // visible: "setRizerodProperty n1 1 Daily standup" has three arguments, the last one
            // with a space in it.
            for (const std::string& argument : call.arguments)
                line += " " + argument;
            calls.push_back(line);
        }
        return calls;
    }

    AnsweringBoxes m_boxes;
    // Plays the server's side of the contacts and records each call made to it. Its record is not
    // reset within a test, hence the sizes noted before a step in the tests that run several.
    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    // Count of Settle calls so far in this test; used only to number the markers.
    int m_markers = 0;
};

// Which right applies depends on the contact: shared and private entries each have their own
// editing right, a colleague needs kManage, and kBan is needed to block a shared contact but not a
// private one.
constexpr const char* kShared = "APPLICATION_OBJ_EDIT_SHARED_RIZERODS";
constexpr const char* kPrivate = "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS";
constexpr const char* kManage = "OPERATORS_MANAGE";
constexpr const char* kBan = "APPLICATION_OBJ_BAN_BUDDY";
// Compared with the whole text of the box, so it has to match the program's message character for
// character.
constexpr const char* kNoPermission =
    "You don't have sufficient permision to perform this operation.";

// One call of ConfirmDeleteRizerod: what the operator may do, whom it is asked about and how the
// question is answered, followed by the expected return value, box and server calls.
struct DeleteCase
{
    const char* name;
    std::vector<std::string> rights;
    std::string id;
    // True stands for a call from the users window, the one place where a colleague may be
    // removed.
    bool allowOperators;
    bool answerYes;
    bool result;
    // The text shown (question or message), empty for none.
    std::string shown;
    // Expected result of ChangeCalls, in order. Empty means that nothing may be changed on the
    // server.
    std::vector<std::string> calls;
};

// GoogleTest finds this overload through the argument's namespace and prints the case by name
// instead of dumping its bytes.
void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << c.name;
}

class DeleteTest : public RizerodActionsTest, public ::testing::WithParamInterface<DeleteCase>
{
};

// Settle runs before the calls are compared even where none are expected: otherwise a wrongly sent
// deletion might still be on its way and the empty list would match by accident.
TEST_P(DeleteTest, AsksByKindAndRight)
{
    const DeleteCase& c = GetParam();
    ASSERT_TRUE(SignInWith(c.rights));
    m_boxes.answerYes = c.answerYes;
    EXPECT_EQ(GetRizerodStore().ConfirmDeleteRizerod(c.id, nullptr, c.allowOperators), c.result);
    ASSERT_TRUE(Settle());
    const std::vector<std::string> texts = m_boxes.Texts();
    if (c.shown.empty())
        EXPECT_TRUE(texts.empty());
    else
        EXPECT_EQ(texts, std::vector<std::string>{c.shown});
    EXPECT_EQ(ChangeCalls(), c.calls);
}

// Without the needed right a single deletion is refused silently. Carl shows the one refusal with
// a message: with kManage but outside the users window the operator is pointed to the users
// manager, while without kManage nothing is shown even with allowOperators true. An id that isn't
// in the store also fails without a box.
const DeleteCase kDeleteCases[] = {
    {"SharedYes",
     {kShared},
     "c2",
     false,
     true,
     true,
     "Do you want to remove this contact?",
     {"deleteRizerod c2"}},
    {"SharedNo", {kShared}, "c2", false, false, false, "Do you want to remove this contact?", {}},
    {"SharedWithoutTheSharedRight", {kPrivate}, "c2", false, true, false, "", {}},
    {"PrivateWithThePrivateRight",
     {kPrivate},
     "c3",
     false,
     true,
     true,
     "Do you want to remove this contact?",
     {"deleteRizerod c3"}},
    {"ColleagueOutsideTheUsersWindow",
     {kManage, kShared},
     "c4",
     false,
     true,
     false,
     "Use users manager to remove an account.",
     {}},
    {"ColleagueWithoutTheRightToManage", {kShared}, "c4", true, true, false, "", {}},
    {"ColleagueFromTheUsersWindow",
     {kManage},
     "c4",
     true,
     true,
     true,
     "Do you want to remove this account?",
     {"deleteRizerod c4"}},
    {"Missing", {kShared, kPrivate}, "c99", false, true, false, "", {}},
};

// The case name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores. So the names in this table must be unique and free of spaces, unlike those passed
// to SCOPED_TRACE in the loops further down.
INSTANTIATE_TEST_SUITE_P(Rizerods, DeleteTest, ::testing::ValuesIn(kDeleteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The list is filtered by right before the question is put, so the number in it is what will go:
// four ids are given, two pass, and the text says 2. Contacts that are filtered out cause no
// message as long as at least one remains.
TEST_F(RizerodActionsTest, DeletingSeveralCountsOnlyWhatTheRightsAllow)
{
    ASSERT_TRUE(SignInWith({kPrivate}));
    RizerodStore& store = GetRizerodStore();
    // Bob is shared, Carl a colleague: only Hanna and Dora may go.
    EXPECT_TRUE(store.ConfirmDeleteRizerods({"c2", "c3", "c4", "c5"}, nullptr, false));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Do you want to remove 2 contacts?"});
    EXPECT_EQ(ChangeCalls(), (std::vector<std::string>{"deleteRizerod c3", "deleteRizerod c5"}));
    // A deleted contact may stay in the store as a temporary entry, so this checks that Bob was
    // left as he was and not turned into one.
    EXPECT_FALSE(store.IsTemporary("c2"));
}

// Contacts asked about may go while the question is open (a colleague deleted them, a reload
// of the list dropped them): "Yes" deletes those still there, and what went is no deletion
// that failed.
TEST_F(RizerodActionsTest, DeletingSeveralWhoseContactsWentWhileAskedTellsNoFailure)
{
    ASSERT_TRUE(SignInWith({kShared, kPrivate}));
    RizerodStore& store = GetRizerodStore();
    // Both cases run in one session, so the second builds on the first: there Bob is dropped and
    // Hanna deleted, which leaves Dora and Eve for the second case.
    const struct
    {
        const char* name;
        std::vector<std::string> asked;
        std::vector<std::string> dropped;
        // False for "AllWent" because nothing was deleted, yet no failure is told: the loop
        // expects the question as the only box in both cases.
        bool result;
        std::vector<std::string> calls;
    } cases[] = {
        {"OneWent", {"c2", "c3"}, {"c2"}, true, {"deleteRizerod c3"}},
        {"AllWent", {"c5", "c6"}, {"c5", "c6"}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = m_boxes.Texts().size();
        const std::size_t sent = ChangeCalls().size();
        // Imitates a reload of the list while the box is open: the seen flags are cleared,
        // everything except the dropped ids is marked again, and RemoveStaleRizerods takes out
        // what stayed unmarked.
        m_boxes.whileOpen = [&c, &store] {
            store.ClearSeenFlags();
            for (const std::string& id : store.GetRizerodIds())
                if (std::find(c.dropped.begin(), c.dropped.end(), id) == c.dropped.end())
                    store.FindRizerod(id)->SetSeen(true);
            store.RemoveStaleRizerods();
        };
        EXPECT_EQ(store.ConfirmDeleteRizerods(c.asked, nullptr, false), c.result);
        m_boxes.whileOpen = nullptr;
        ASSERT_TRUE(Settle());
        const std::vector<std::string> texts = m_boxes.Texts();
        // Exactly one new text is allowed. The question still says 2, because it was put before
        // the contacts went; a second entry here would be a failure message.
        EXPECT_EQ(std::vector<std::string>(texts.begin() + static_cast<std::ptrdiff_t>(before),
                                           texts.end()),
                  std::vector<std::string>{"Do you want to remove 2 contacts?"});
        const std::vector<std::string> calls = ChangeCalls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<std::ptrdiff_t>(sent),
                                           calls.end()),
                  c.calls);
    }
}

// When the filter leaves nobody, the deletion of several explains itself with the permission
// message in place of the question. ConfirmDeleteRizerod, given the same single contact and
// rights, stays silent.
TEST_F(RizerodActionsTest, DeletingSeveralWithoutAnyRightTellsWhy)
{
    ASSERT_TRUE(SignInWith({kPrivate}));
    EXPECT_FALSE(GetRizerodStore().ConfirmDeleteRizerods({"c2"}, nullptr, false));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{kNoPermission});
    EXPECT_TRUE(ChangeCalls().empty());
}

// One call of BanRizerod, laid out like DeleteCase. Here a box is expected in every case, so the
// test compares against exactly one text and has no branch for silence.
struct BanCase
{
    const char* name;
    std::vector<std::string> rights;
    std::string id;
    bool answerYes;
    bool result;
    std::string shown;
    std::vector<std::string> calls;
};

void PrintTo(const BanCase& c, std::ostream* os)
{
    *os << c.name;
}

class BanTest : public RizerodActionsTest, public ::testing::WithParamInterface<BanCase>
{
};

// BanRizerod works as a toggle: the contact's present state decides whether the operator is asked
// about blocking or unblocking, and which value is sent for key 5.
TEST_P(BanTest, AsksThenSetsTheState)
{
    const BanCase& c = GetParam();
    ASSERT_TRUE(SignInWith(c.rights));
    m_boxes.answerYes = c.answerYes;
    EXPECT_EQ(GetRizerodStore().BanRizerod(c.id, nullptr), c.result);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{c.shown});
    EXPECT_EQ(ChangeCalls(), c.calls);
}

const BanCase kBanCases[] = {
    {"SharedBlocked",
     {kBan},
     "c2",
     true,
     true,
     "Do you want to block \u2068Bob\u2069?",
     {"setRizerodProperty c2 5 banned"}},
    {"SharedNotConfirmed", {kBan}, "c2", false, false, "Do you want to block \u2068Bob\u2069?", {}},
    {"SharedWithoutTheRight", {}, "c2", true, false, kNoPermission, {}},
    {"PrivateNeedsNoRight",
     {},
     "c3",
     true,
     true,
     "Do you want to block \u2068Hanna\u2069?",
     {"setRizerodProperty c3 5 banned"}},
    {"SharedUnblocked",
     {kBan},
     "c6",
     true,
     true,
     "\u2068Eve\u2069 is blocked. Do you want to unblock this contact?",
     {"setRizerodProperty c6 5 normal"}},
    // Kept only to block her: unblocking deletes her.
    {"KeptForBlockingIsDeleted",
     {},
     "c5",
     true,
     true,
     "\u2068Dora\u2069 is blocked. Do you want to unblock this contact?",
     {"setRizerodProperty c5 5 normal", "deleteRizerod c5"}},
};

INSTANTIATE_TEST_SUITE_P(Rizerods, BanTest, ::testing::ValuesIn(kBanCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A temporary entry is unknown to the server, so blocking it cannot be a change of state. It has
// to be created there first: the test server gives it the id n1, and the store's t1 gives way to
// that.
TEST_F(RizerodActionsTest, BlockingATemporaryEntryKeepsItAsAPrivateBlockedContact)
{
    ASSERT_TRUE(SignInWith({}));
    RizerodStore& store = GetRizerodStore();
    // Temporary entries are put straight into the store, so no call to the server belongs to this
    // step.
    Props values;
    values[kName] = "Stranger";
    // No own-network id: the test server reports every watched id as a colleague.
    values[kNick] = "stranger";
    values[kType] = "temporary";
    ASSERT_TRUE(store.InsertRizerod("t1", values, false));
    EXPECT_TRUE(store.BanRizerod("t1", nullptr));
    // The new id arrives with the server's answer, so the test waits for n1 to appear before
    // looking at either side.
    ASSERT_TRUE(WaitUntil([&] { return store.HasRizerod("n1"); }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_contacts.GetValue("n1", kState), "banned");
    EXPECT_EQ(m_contacts.GetValue("n1", kDeleteUnbanned), "1");
    EXPECT_EQ(m_contacts.GetValue("n1", kType), "normal");
    ASSERT_TRUE(m_contacts.FindContact("n1"));
    // The owner is the operator's login, which makes the entry private. That is why an operator
    // with no rights at all can block a stranger and later unblock them.
    EXPECT_EQ(m_contacts.FindContact("n1")->owner, kLogin);
    EXPECT_FALSE(store.HasRizerod("t1"));

    // Unblocking it later deletes it.
    EXPECT_EQ(store.GetRizerodProperty("n1", "delete_unbanned"), "1");
    EXPECT_EQ(store.GetRizerodProperty("n1", "state"), "banned");
    // The same call now unblocks, because n1 is already blocked. With delete_unbanned at "1" the
    // deletion has to be the last change sent.
    EXPECT_TRUE(store.BanRizerod("n1", nullptr));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ChangeCalls().back(), "deleteRizerod n1");
}

// The entry must be changed only once the request is on its way. With the connection gone
// BanRizerod returns false, and the state, the mark and the type are as they were when the entry
// was inserted.
TEST_F(RizerodActionsTest, BlockingATemporaryEntryThatCannotBeSentLeavesItTemporary)
{
    ASSERT_TRUE(SignInWith({}));
    RizerodStore& store = GetRizerodStore();
    Props values;
    values[kName] = "Stranger";
    values[kNick] = "stranger";
    values[kType] = "temporary";
    ASSERT_TRUE(store.InsertRizerod("t1", values, false));
    DisconnectServer();
    // Waits until the client has noticed the lost connection. Before that a send might still be
    // accepted, and the refusal under test would not take place.
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    EXPECT_FALSE(store.BanRizerod("t1", nullptr));
    EXPECT_TRUE(store.IsTemporary("t1"));
    EXPECT_EQ(store.GetRizerodProperty("t1", "state"), "")
        << "not shown as blocked while the server never heard of it";
    EXPECT_EQ(store.GetRizerodProperty("t1", "delete_unbanned"), "");
    EXPECT_EQ(store.GetRizerodProperty("t1", "type"), "temporary");
}

// One question covers the whole run and counts all three ids, including Eve, for whom nothing
// needs sending. The run then goes in the order given: c3 is blocked, c6 is skipped, c2 is refused
// with a message. What was done before the refusal stays done, although the result is false.
TEST_F(RizerodActionsTest, BlockingSeveralStopsAtTheFirstWithoutTheRight)
{
    ASSERT_TRUE(SignInWith({}));
    // Hanna is private and goes; Bob is shared and stops the run; Eve is blocked already.
    EXPECT_FALSE(GetRizerodStore().BanRizerods({"c3", "c6", "c2"}, nullptr));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::string>{"Do you want to block 3 contacts?", kNoPermission}));
    EXPECT_EQ(ChangeCalls(), std::vector<std::string>{"setRizerodProperty c3 5 banned"});
}

TEST_F(RizerodActionsTest, TheBanListSendsOnlyTheChanges)
{
    ASSERT_TRUE(SignInWith({kBan}));
    std::vector<std::string> offered;
    // The window hook gets the blocked names, edits the list in place and returns true for
    // accepted. The store works out the changes by comparing the list before and after.
    SetBanListWindow([&](void*, std::vector<std::string>& names) {
        offered = names;
        // Dora goes, Eve stays; Bob is added by name, Hanna... by nothing that matches.
        names = {"Eve", "Bob", "nobody"};
        return true;
    });
    GetRizerodStore().ShowBanList(nullptr);
    ASSERT_TRUE(Settle());
    // Both blocked contacts are offered because the operator holds kBan; without it Eve, being
    // shared, would be left out.
    EXPECT_EQ(offered, (std::vector<std::string>{"Dora", "Eve"}));
    // The removed name is unblocked first and the added one blocked next. Dora's deletion, which
    // follows from her delete_unbanned mark, comes last.
    EXPECT_EQ(ChangeCalls(),
              (std::vector<std::string>{"setRizerodProperty c5 5 normal",
                                        "setRizerodProperty c2 5 banned", "deleteRizerod c5"}));
}

// A name added to the list blocks only a contact the operator may block: one that stands for
// nobody, or for a shared contact without the right to block those, changes nothing and is
// named to the operator, who saw it listed as blocked. A shared contact that is blocked
// already needs no change and no word.
TEST_F(RizerodActionsTest, AddedBanNamesThatBlockNobodyAreTold)
{
    ASSERT_TRUE(SignInWith({}));
    struct Case
    {
        const char* name;
        bool mayBlockShared;
        std::vector<std::string> kept;
        std::vector<std::string> calls;
        std::vector<std::string> told;
    };
    // The cases share one session and build on each other. The first blocks Hanna, so in the
    // second her name is no change and only Bob is blocked. By the third all four are blocked, and
    // neither a call nor a box is due. "nobody" is entered twice in the first case but told once.
    const Case cases[] = {
        {"without the right",
         false,
         {"Dora", "Bob", "Hanna", "Eve", "nobody", "nobody"},
         {"setRizerodProperty c3 5 banned"},
         {"Bob", "nobody"}},
        {"with the right",
         true,
         {"Dora", "Hanna", "Eve", "Bob", "han"},
         {"setRizerodProperty c2 5 banned"},
         {"han"}},
        {"every name found", true, {"Dora", "Hanna", "Eve", "Bob"}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Changes the right in the running session, so the cases can follow one another without
        // signing in again.
        GetRightsManager().SetRight(kBan, c.mayBlockShared ? "1" : "0");
        SetBanListWindow([&c](void*, std::vector<std::string>& names) {
            names = c.kept;
            return true;
        });
        const std::size_t callsBefore = ChangeCalls().size();
        const std::size_t boxesBefore = m_boxes.Texts().size();
        GetRizerodStore().ShowBanList(nullptr);
        ASSERT_TRUE(Settle());
        const std::vector<std::string> calls = ChangeCalls();
        EXPECT_EQ(std::vector<std::string>(calls.begin() + callsBefore, calls.end()), c.calls);
        const std::vector<std::string> boxes = m_boxes.Texts();
        // With nothing to tell, no box at all may appear, not even one with an empty list.
        if (c.told.empty()) {
            EXPECT_EQ(boxes.size(), boxesBefore);
            continue;
        }
        // Builds the expected list as the program shows it: each name isolated on its own and
        // joined by ", ", so that one name cannot affect how the next is displayed.
        std::string names;
        for (const std::string& name : c.told)
            names += (names.empty() ? "" : ", ") + IsolateText(name);
        EXPECT_EQ(std::vector<std::string>(boxes.begin() + boxesBefore, boxes.end()),
                  std::vector<std::string>{FormatResString(61700, names)});
    }
    // A pasted name is told as the same characters, set apart from the program's words.
    for (const test::HostileText& row : test::HostileTexts()) {
        // Each text is added to the names already offered, so nobody is unblocked and the text
        // itself is the single name that matches no contact. The right is still on from the last
        // case above.
        SCOPED_TRACE(row.name);
        SetBanListWindow([&row](void*, std::vector<std::string>& names) {
            names.push_back(row.text);
            return true;
        });
        const std::size_t boxesBefore = m_boxes.Texts().size();
        GetRizerodStore().ShowBanList(nullptr);
        const std::vector<std::string> boxes = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(boxes.begin() + boxesBefore, boxes.end()),
                  std::vector<std::string>{FormatResString(61700, IsolateText(row.text))});
    }
}

// Eve is blocked but shared, and without kBan the operator could not unblock her, so she isn't
// offered. Returning false stands for a cancelled window, after which nothing may be sent.
TEST_F(RizerodActionsTest, TheBanListWithoutTheRightOffersOnlyPrivateContacts)
{
    ASSERT_TRUE(SignInWith({}));
    std::vector<std::string> offered;
    SetBanListWindow([&](void*, std::vector<std::string>& names) {
        offered = names;
        return false;
    });
    GetRizerodStore().ShowBanList(nullptr);
    ASSERT_TRUE(Settle());
    EXPECT_EQ(offered, std::vector<std::string>{"Dora"});
    EXPECT_TRUE(ChangeCalls().empty());
}

// Covers one hit by each route: "evie" is Eve's nick, "Hanna" a name, and Carl's network id is
// found although the case differs. "han" is only the beginning of a name, and a partial match
// counts as none, given back as an empty id.
TEST_F(RizerodActionsTest, AddedBanNamesMatchNameThenNickThenNetworkId)
{
    ASSERT_TRUE(SignInWith({kBan}));
    RizerodStore& store = GetRizerodStore();
    EXPECT_EQ(store.FindRizerodForBanName("evie"), "c6");
    EXPECT_EQ(store.FindRizerodForBanName("CARL@example.com"), "c4");
    EXPECT_EQ(store.FindRizerodForBanName("Hanna"), "c3");
    EXPECT_EQ(store.FindRizerodForBanName("han"), "");
}

TEST_F(RizerodActionsTest, AMetaContactTakesTheValuesBeforeTheEntriesGo)
{
    // Hanna has both an address and a company, Bob only a company. So one value is missing and
    // gets taken over, and one is in conflict and must not be.
    m_contacts.SetValue("c3", kEmail, "hanna@example.com");
    m_contacts.SetValue("c3", kCompany, "Other");
    m_contacts.SetValue("c2", kCompany, "Acme");
    ASSERT_TRUE(SignInWith({kShared, kPrivate}));
    std::string person;
    SetMetaRizerodWindow([&](void*, const std::string& id, std::vector<std::string>& chosen) {
        person = id;
        // Carl is chosen too, though a colleague's entry may not be merged away. The question must
        // leave him out and no deletion may follow for him.
        chosen = {"c3", "c4"};
        return true;
    });
    int counts = 0;
    SetOnlineCountSink([&counts](int, int) { ++counts; });
    GetRizerodStore().CreateMetaRizerod(nullptr, "c2");
    ASSERT_TRUE(Settle());
    // The sink captures a local counter by reference, so it is removed before the test goes on.
    SetOnlineCountSink(nullptr);
    EXPECT_EQ(person, "c2");
    EXPECT_EQ(
        m_boxes.Texts(),
        std::vector<std::string>{"\u2068\"Hanna\"\u2069 will be merged into \u2068Bob\u2069 and "
                                 "removed from the "
                                 "contacts. Do you want to continue?"})
        << "asked first, naming only the entry that goes";
    EXPECT_GE(counts, 1) << "the tab's count follows the removal";
    // Carl is a colleague and stays; Bob keeps his company and gains Hanna's address.
    EXPECT_EQ(ChangeCalls(), (std::vector<std::string>{"setRizerodProperty c2 8 hanna@example.com",
                                                       "deleteRizerod c3"}));
    EXPECT_EQ(m_contacts.GetValue("c2", kCompany), "Acme");
}

// Both chosen entries are private and would go, so the question lists them in the order chosen,
// each in quotes, with one pair of isolate marks around the whole list.
TEST_F(RizerodActionsTest, AMetaContactAnsweredNoChangesNothing)
{
    m_contacts.SetValue("c3", kEmail, "hanna@example.com");
    ASSERT_TRUE(SignInWith({kShared, kPrivate}));
    SetMetaRizerodWindow([&](void*, const std::string&, std::vector<std::string>& chosen) {
        chosen = {"c3", "c5"};
        return true;
    });
    m_boxes.answerYes = false;
    GetRizerodStore().CreateMetaRizerod(nullptr, "c2");
    ASSERT_TRUE(Settle());
    // Stops the test here if the number is wrong, because the next check reads the first element.
    ASSERT_EQ(m_boxes.Texts().size(), 1u);
    EXPECT_NE(m_boxes.Texts()[0].find(
                  "\u2068\"Hanna\", \"Dora\"\u2069 will be merged into \u2068Bob\u2069"),
              std::string::npos)
        << m_boxes.Texts()[0];
    EXPECT_TRUE(ChangeCalls().empty());
    EXPECT_TRUE(GetRizerodStore().HasRizerod("c3"));

    // A colleague's name is quoted in the question exactly as it is, whatever it holds.
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        // Renames Hanna in the store alone, so no call goes out and the check for an empty list
        // after the loop stays valid. Every question is still answered "No", which keeps c3 there
        // for the next text.
        GetRizerodStore().FindRizerod("c3")->SetProperty(kName, row.text);
        const std::size_t asked = m_boxes.Texts().size();
        GetRizerodStore().CreateMetaRizerod(nullptr, "c2");
        ASSERT_EQ(m_boxes.Texts().size(), asked + 1);
        const std::string question = m_boxes.Texts().back();
        // An rfind starting at position 0 can match only at the very beginning, so this demands
        // that the question starts with the quoted, isolated names.
        EXPECT_EQ(question.rfind(IsolateText("\"" + row.text + "\", \"Dora\"") +
                                     " will be merged into \u2068Bob\u2069 and",
                                 0),
                  0u)
            << question;
    }
    EXPECT_TRUE(ChangeCalls().empty());
}

// While the operator is asked, the person may go: its temporary id replaced by the server's
// one, or dropped by a reload of the list. Yes then merges nothing into the gone person.
TEST_F(RizerodActionsTest, AMetaContactWhosePersonWentWhileAskedChangesNothing)
{
    m_contacts.SetValue("c3", kEmail, "hanna@example.com");
    ASSERT_TRUE(SignInWith({kShared, kPrivate}));
    SetMetaRizerodWindow([&](void*, const std::string&, std::vector<std::string>& chosen) {
        chosen = {"c3"};
        return true;
    });
    RizerodStore& store = GetRizerodStore();
    // Two ways to lose c2 while the box is open. In the first it is completed under the id c92, as
    // happens when a new contact gets its final id. In the second only c3 is marked as seen, so
    // the cleanup drops c2 along with the other unmarked entries.
    const struct
    {
        const char* name;
        std::function<void()> meanwhile;
    } cases[] = {
        {"ReplacedByItsServerId",
         [&store] { store.CompleteNewRizerod("c2", "", "c92", {}, true, ""); }},
        {"DroppedByAReload",
         [&store] {
             store.ClearSeenFlags();
             store.FindRizerod("c3")->SetSeen(true);
             store.RemoveStaleRizerods();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case has taken c2 out of the store, so it is put back for the second. This
        // touches the store only, which keeps the list of changes empty.
        if (!store.HasRizerod("c2"))
            store.InsertRizerod("c2", {{kName, "Bob"}, {kType, "normal"}}, true);
        const std::size_t asked = m_boxes.Texts().size();
        m_boxes.whileOpen = [&c, &store] {
            c.meanwhile();
            // Checks that the hook really removed the person. Without this, a hook that did
            // nothing would leave the test proving nothing about the case.
            EXPECT_FALSE(store.HasRizerod("c2"));
        };
        store.CreateMetaRizerod(nullptr, "c2");
        m_boxes.whileOpen = nullptr;
        ASSERT_TRUE(Settle());
        EXPECT_EQ(m_boxes.Texts().size(), asked + 1) << "the operator was asked";
        EXPECT_TRUE(ChangeCalls().empty());
        // Hanna would have been deleted by a completed merge, so her presence shows that the "Yes"
        // was dropped as a whole, not only the copying of values.
        EXPECT_TRUE(store.HasRizerod("c3"));
        EXPECT_FALSE(store.HasRizerod("c2"));
    }
}

TEST_F(RizerodActionsTest, AConferenceIsKeptRenamedAndRemovedAsAContactEntry)
{
    m_contacts.SetValue("c2", kGroup, "Sales");
    ASSERT_TRUE(SignInWith({kPrivate}));
    RizerodStore& store = GetRizerodStore();
    EXPECT_FALSE(store.NewConferenceRizerod(nullptr, "g42", "Standup")) << "no window yet";
    // With no entry for the conference there is nothing to rename, so the command is grayed. Once
    // n1 exists the same menu offers it.
    EXPECT_TRUE(IsDisabled(store.BuildConferenceMenu("", true), kCmdEditName));

    std::vector<ConferenceEntryChoice> offered;
    ConferenceEntryChoice answer{"Team standup", "Meetings", {}};
    bool accept = true;
    SetConferenceEntryWindow([&](void*, ConferenceEntryChoice& choice) {
        // Recorded before the answer is written in, so the list holds what the program offered and
        // not what the test replied.
        offered.push_back(choice);
        if (accept) {
            choice.name = answer.name;
            choice.group = answer.group;
        }
        return accept;
    });
    EXPECT_FALSE(store.NewConferenceRizerod(nullptr, "", "Standup")) << "no chat group";
    // This cancelled call is the first to open the window. The refusal for a missing chat group
    // comes before any window, which is why the count further down is 2: one cancelled, one
    // accepted.
    accept = false;
    EXPECT_FALSE(store.NewConferenceRizerod(nullptr, "g42", "Standup"));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(ChangeCalls().empty()) << "a cancelled window sends nothing";

    // The chat manager knows the conference under its key.
    ChatManager::Instance().SetConferenceRizerod("k7", "g42");
    accept = true;
    ASSERT_TRUE(store.NewConferenceRizerod(nullptr, "g42", "Standup"));
    ASSERT_TRUE(WaitUntil([&] { return store.HasRizerod("n1"); }));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].name, "Standup") << "the conference's title is offered as the name";
    EXPECT_NE(std::find(offered[1].groups.begin(), offered[1].groups.end(), "Sales"),
              offered[1].groups.end());
    EXPECT_EQ(m_contacts.FindContact("n1")->owner, kLogin) << "a private entry";
    EXPECT_EQ(m_contacts.GetValue("n1", kName), "Team standup");
    EXPECT_EQ(m_contacts.GetValue("n1", kGroup), "Meetings");
    EXPECT_EQ(m_contacts.GetValue("n1", kChatGroup), "g42");
    EXPECT_EQ(m_contacts.GetValue("n1", kConferenceKey), "k7");
    EXPECT_EQ(store.FindConferenceRizerod("g42"), "n1");
    EXPECT_EQ(store.GetRizerodChatGroupId("n1"), "g42");
    EXPECT_TRUE(store.IsConferenceRizerod("n1"));

    // "Edit Name": only what changed goes out.
    EXPECT_FALSE(IsDisabled(store.BuildConferenceMenu("n1", true), kCmdEditName));
    // The name differs from the stored one and the group is the same, so exactly one call is
    // expected, for key 1. Sending the group again would show up as a second one.
    answer = {"Daily standup", "Meetings", {}};
    const std::size_t before = ChangeCalls().size();
    // Stands in for the operator's click: instead of showing the menu it returns the command at
    // once.
    SetRizerodMenuPresenter([](const platform::Menu&, void*, int, int, const std::string&) {
        return static_cast<unsigned>(kCmdEditName);
    });
    // The menu is opened by chat group, not by contact id; the store finds n1 for g42 itself.
    store.ShowConferenceMenu("g42", nullptr, true, 0, 0);
    SetRizerodMenuPresenter(nullptr);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(offered.size(), 3u);
    EXPECT_EQ(offered[2].name, "Team standup");
    EXPECT_EQ(offered[2].group, "Meetings");
    const std::vector<std::string> calls = ChangeCalls();
    const std::vector<std::string> edits(calls.begin() + static_cast<long>(before), calls.end());
    EXPECT_EQ(edits, std::vector<std::string>{"setRizerodProperty n1 1 Daily standup"});

    // Bob is an ordinary contact and must be refused here. The later check on the last change
    // would not show a wrong deletion of c2 sent before that of n1.
    EXPECT_FALSE(store.DeleteRizerodAndRefresh("c2")) << "not a conference entry";
    EXPECT_TRUE(store.DeleteRizerodAndRefresh("n1"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(ChangeCalls().back(), "deleteRizerod n1");
}

// A "temporary" entry stays in the store until sign-out, holding the person's own-network
// id: the listed contact that has the person now must still get their presence and be the
// one their messages name, whichever of the two comes first in id order.
struct ListedAgainCase
{
    const char* name;
    // The person's own-network id.
    std::string networkId;
    // True: the operator removed the person and added them again. False: the person
    // wrote before being listed (a temporary entry under the network id) and a colleague then
    // added them as a shared contact.
    bool removedAndAdded;
};

void PrintTo(const ListedAgainCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListedAgainTest : public RizerodActionsTest,
                        public ::testing::WithParamInterface<ListedAgainCase>
{
};

// Builds two entries with the same network id, a temporary one and a listed one, then sends a
// presence for that id. The listed entry has to come online and has to be the one found by the id.
TEST_P(ListedAgainTest, TheListedContactTakesThePresenceAndTheMessages)
{
    const ListedAgainCase& c = GetParam();
    if (c.removedAndAdded)
        m_contacts.SetValue("c2", kNetwork, c.networkId);
    ASSERT_TRUE(SignInWith({kShared, kPrivate, kManage}));
    RizerodStore& store = GetRizerodStore();
    std::string shadow;
    std::string listed;
    if (c.removedAndAdded) {
        // The deletion leaves c2 in the store as a temporary entry, which is asserted below.
        // Adding Bob anew then creates n1 next to it.
        shadow = "c2";
        // Bob's presence names him an operator of the account: removed from the users window.
        ASSERT_TRUE(store.ConfirmDeleteRizerod(shadow, nullptr, true));
        ASSERT_TRUE(store.AddRizerodWithProps({}, CreateUuidString(),
                                              {{kName, "Bob"}, {kNetwork, c.networkId}}, true, {},
                                              false, false));
        listed = "n1";
    } else {
        shadow = c.networkId;
        ASSERT_TRUE(store.InsertRizerod(
            shadow, {{kNetwork, c.networkId}, {kType, "temporary"}, {kName, "Abe"}}, false));
        // Changes only the server's side; the pushed notice on behalf of Carl is what makes the
        // store fetch n9.
        m_contacts.SetValue("n9", kName, "Abe");
        m_contacts.SetValue("n9", kType, "normal");
        m_contacts.SetValue("n9", kNetwork, c.networkId);
        m_server->Push(testserver::ObjectNoticeLine("c4", "n9", "rizerod", "update", ""));
        listed = "n9";
    }
    ASSERT_TRUE(WaitUntil([&] { return store.HasRizerod(listed); }));
    ASSERT_TRUE(Settle());
    ASSERT_LT(shadow, listed) << "the temporary entry comes first in id order";
    ASSERT_TRUE(store.IsTemporary(shadow));

    m_server->Push(testserver::NotifyLine(c.networkId, 0));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(store.IsOfflineOn("ZENTRAVO", listed)) << "the listed contact is online";
    // Asked with both values of the last argument, since the listed contact must win either way.
    EXPECT_EQ(store.FindRizerodByProperty("ZENTRAVO", c.networkId, true), listed);
    EXPECT_EQ(store.FindRizerodByProperty("ZENTRAVO", c.networkId, false), listed);
}

const ListedAgainCase kListedAgainCases[] = {
    {"RemovedAndAddedAgain", "bob@example.com", true},
    {"WroteBeforeAColleagueListedThem", "abe@example.com", false},
};

INSTANTIATE_TEST_SUITE_P(Cases, ListedAgainTest, ::testing::ValuesIn(kListedAgainCases),
                         [](const ::testing::TestParamInfo<ListedAgainCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(RizerodActionsTest, ABroadcastReachesTheChosenContactsButTheOperator)
{
    m_contacts.SetValue("c2", kNetwork, "bob@example.com");
    m_contacts.SetValue("c6", kNetwork, "eve@example.com");
    ASSERT_TRUE(SignInWith({"APPLICATION_OBJ_BROADCAST_MESSAGE"}));
    std::vector<std::vector<std::string>> offered;
    BroadcastChoice answer;
    SetBroadcastWindow([&](void*, BroadcastChoice& choice) {
        offered.push_back(choice.recipients);
        // Copies the answer as it is at the moment of the call, so the test can change it between
        // broadcasts without setting the hook again.
        choice = answer;
        return true;
    });
    const auto messages = [this] {
        std::vector<std::string> lines;
        for (const std::string& line : m_server->GetReceivedLines())
            if (line.starts_with("VAZO0012C^"))
                lines.push_back(line);
        return lines;
    };

    // Bob and Carl get it; the operator never; Hanna has no id on any network.
    answer = {{kOwnId, "c2", "c3", "c4"}, "Hello all", false, true};
    GetRizerodStore().BroadcastToRizerods(nullptr, {"c2", "c4"});
    // Waits for at least two, settles, and then demands exactly two. The later check catches a
    // surplus message to the operator that might arrive after the first two.
    ASSERT_TRUE(WaitUntil([&] { return messages().size() >= 2; }));
    ASSERT_TRUE(Settle());
    // The contacts passed to the call are only a preselection. The message goes to whoever the
    // window returns, which here includes Hanna and the operator as well.
    EXPECT_EQ(offered, (std::vector<std::vector<std::string>>{{"c2", "c4"}}));
    const std::vector<std::string> sent = messages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[0].starts_with("VAZO0012C^bob@example.com^Hello all^")) << sent[0];
    EXPECT_TRUE(sent[1].starts_with("VAZO0012C^carl@example.com^Hello all^")) << sent[1];
    // Hanna did not get it, and the operator is told so.
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{FormatResString2(61540, "1", IsolateText("Hanna"))});

    // Only online ones: Eve, blocked, counts as offline and gets it only without the option.
    answer = {{"c6"}, "Hi", true, false};
    GetRizerodStore().BroadcastToRizerods(nullptr, {});
    ASSERT_TRUE(Settle());
    // Still the two messages of the first broadcast. Settle has run by now, so a message to Eve
    // would already have been read by the server.
    EXPECT_EQ(messages().size(), 2u);
    answer.onlineOnly = false;
    GetRizerodStore().BroadcastToRizerods(nullptr, {});
    ASSERT_TRUE(WaitUntil([&] { return messages().size() == 3; }));
    EXPECT_TRUE(messages()[2].starts_with("VAZO0012C^eve@example.com^Hi^")) << messages()[2];
    SetBroadcastWindow(nullptr);
}

// A broadcast that goes to nobody (everyone chosen offline with "online only", nobody with
// an address, only the operator) says so once instead of passing as sent.
TEST_F(RizerodActionsTest, ABroadcastThatReachesNobodySaysSo)
{
    m_contacts.SetValue("c5", kNetwork, "dora@example.com");
    m_contacts.SetValue("c6", kNetwork, "eve@example.com");
    ASSERT_TRUE(SignInWith({"APPLICATION_OBJ_BROADCAST_MESSAGE"}));
    struct Case
    {
        const char* name;
        BroadcastChoice choice;
    };
    // Each case leaves no recipient for a different reason: Dora and Eve are blocked and count as
    // offline, Hanna has no network id, and the operator is left out of broadcasts.
    const Case cases[] = {
        {"all offline, online only", {{"c5", "c6"}, "Hi", true, false}},
        {"no address", {{"c3"}, "Hi", false, false}},
        {"only the operator", {{kOwnId}, "Hi", false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetBroadcastWindow([&](void*, BroadcastChoice& choice) {
            choice = c.choice;
            return true;
        });
        const std::size_t before = m_boxes.Texts().size();
        GetRizerodStore().BroadcastToRizerods(nullptr, {});
        ASSERT_TRUE(Settle());
        // Looks through everything received since the start, which works because no case in this
        // test may send a message.
        for (const std::string& line : m_server->GetReceivedLines())
            EXPECT_FALSE(line.starts_with("VAZO0012C^")) << line;
        const std::vector<std::string> texts = m_boxes.Texts();
        ASSERT_EQ(texts.size(), before + 1);
        EXPECT_EQ(texts.back(), LoadResString(61534));
    }
    SetBroadcastWindow(nullptr);
}

// A broadcast that reaches only some of the chosen colleagues names the others once, instead
// of passing for sent to all.
TEST_F(RizerodActionsTest, ABroadcastThatReachesOnlySomeNamesTheOthers)
{
    m_contacts.SetValue("c2", kNetwork, "bob@example.com");
    m_contacts.SetValue("c6", kNetwork, "eve@example.com");
    ASSERT_TRUE(SignInWith({"APPLICATION_OBJ_BROADCAST_MESSAGE"}));
    // The number of messages expected on the server, followed by the count and the names the box
    // must give for those left out.
    struct Case
    {
        const char* name;
        BroadcastChoice choice;
        std::size_t reached;
        const char* count;
        std::string names;
    };
    // In the last case c3, c2, c6, c3 are chosen with online only: Bob gets the message, Hanna has
    // no id and Eve is offline. So one message goes out and the box says 2, with Hanna named once,
    // at her first place, and then Eve.
    const Case cases[] = {
        {"no address", {{"c2", "c3"}, "Hi", false, false}, 1, "1", IsolateText("Hanna")},
        {"offline with online only", {{"c6", "c4"}, "Hi", true, false}, 1, "1", IsolateText("Eve")},
        {"both, each named once, in the order chosen",
         {{"c3", "c2", "c6", "c3"}, "Hi", true, false},
         1,
         "2",
         IsolateText("Hanna") + ", " + IsolateText("Eve")},
    };
    const auto messages = [this] {
        std::size_t count = 0;
        for (const std::string& line : m_server->GetReceivedLines())
            count += line.starts_with("VAZO0012C^") ? 1 : 0;
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetBroadcastWindow([&](void*, BroadcastChoice& choice) {
            choice = c.choice;
            return true;
        });
        const std::size_t before = messages();
        const std::size_t boxes = m_boxes.Texts().size();
        GetRizerodStore().BroadcastToRizerods(nullptr, {});
        // Waits for the expected number on top of the earlier cases' messages; the check after
        // Settle then rules out any more.
        ASSERT_TRUE(WaitUntil([&] { return messages() >= before + c.reached; }));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(messages(), before + c.reached);
        const std::vector<std::string> texts = m_boxes.Texts();
        ASSERT_EQ(texts.size(), boxes + 1);
        EXPECT_EQ(texts.back(), FormatResString2(61540, c.count, c.names));
    }
    SetBroadcastWindow(nullptr);
}

// Three contacts with a network id are chosen and each send fails, yet one box has to do for all
// of them. Settle is not used after the disconnect, because its marker could no longer reach the
// server.
TEST_F(RizerodActionsTest, ARefusedBroadcastSaysSoOnce)
{
    m_contacts.SetValue("c2", kNetwork, "bob@example.com");
    m_contacts.SetValue("c6", kNetwork, "eve@example.com");
    ASSERT_TRUE(SignInWith({"APPLICATION_OBJ_BROADCAST_MESSAGE"}));
    SetBroadcastWindow([&](void*, BroadcastChoice& choice) {
        choice = {{"c2", "c4", "c6"}, "Hello all", false, false};
        return true;
    });
    // The link is gone: every send is refused.
    DisconnectServer();
    GetRizerodStore().BroadcastToRizerods(nullptr, {});
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{LoadResString(513)});
    SetBroadcastWindow(nullptr);
}

// The right is checked before the window opens, so the operator doesn't write a message that
// cannot be sent. The hook notes that it was called and would have accepted.
TEST_F(RizerodActionsTest, ABroadcastNeedsItsRight)
{
    ASSERT_TRUE(SignInWith({kShared}));
    bool opened = false;
    SetBroadcastWindow([&](void*, BroadcastChoice&) { return opened = true; });
    GetRizerodStore().BroadcastToRizerods(nullptr, {"c2"});
    EXPECT_FALSE(opened);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{kNoPermission});
    SetBroadcastWindow(nullptr);
}

} // namespace
} // namespace vexlo
