// The end of the sign-in against the scripted test server: the contact lists, the presence
// requests and their answers, and the session-ready sequence.

#include "contacts/rizerod_store.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::ProcTable;
using testserver::Received;
using testserver::TestServer;

constexpr const char* kLogin = "op@example.com";
const std::vector<std::string> kColleagues = {"anna@example.com", "bob@example.com",
                                              "cleo@example.com"};

struct LoadCase
{
    const char* name;
    // The own contact's "account_type".
    std::string accountType;
    // "RizerodsFlag" before the sign-in; "RizerodsNewFlags" is absent.
    int oldFlags = 0;
    // Presence answers pushed (of three asked for); a fourth is pushed after the end.
    int answers = 3;
    // The list settings after the sign-in.
    bool showOffline = false;
    bool showGroups = false;
    int groupBy = 2;
};

void PrintTo(const LoadCase& c, std::ostream* os)
{
    *os << c.name;
}

const LoadCase kCases[] = {
    {"ThreeAnswersEndItALateFourthChangesNothing", "normal", 0, 3, false, false, 2},
    {"AMissingAnswerEndsItAtTheWaitLimit", "normal", 0, 2, false, false, 2},
    {"CommunicatorModeAsksNoGroupsNorVisitors", "communicator", 0, 3, false, false, 2},
    {"OldFlagTwoShowsOfflineOnly", "normal", 2, 3, true, false, 2},
    {"OldFlagFourGroupsByGroup", "normal", 4, 3, false, true, 1},
};

class RizerodListLoadingTest : public test::SignInFixture,
                               public ::testing::WithParamInterface<LoadCase>
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        RizerodStore::SetStatusWaitLimit(300);
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    void TearDown() override
    {
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        platform::PumpMessages();
        SignInFixture::TearDown();
        RizerodStore::SetStatusWaitLimit(30000);
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    // Presence requests received so far.
    std::vector<std::string> Requested()
    {
        std::lock_guard lock(m_mutex);
        return m_requested;
    }

    void Start(const LoadCase& c)
    {
        ProcTable dictionary{{{"1", "ZENTRAVO", "im", "$"},
                              {"2", "name", "text", "$"},
                              {"3", "type", "system", "$"},
                              {"4", "account_type", "system", "$"},
                              {"5", "group", "group", "$"}}};
        ProcTable profile{{{"c1", "1", kLogin}, {"c1", "2", "Olga"}, {"c1", "4", c.accountType}}};
        ProcTable shared{{}, 3};
        ProcTable priv{{}, 3};
        int n = 2;
        for (const std::string& colleague : kColleagues) {
            const std::string id = "c" + std::to_string(n++);
            shared.rows.push_back({id, "1", colleague});
            shared.rows.push_back({id, "2", colleague.substr(0, colleague.find('@'))});
            shared.rows.push_back({id, "3", "normal"});
        }
        // Rows whose contact id or key is the server's "no value" (or empty) name nothing.
        shared.rows.push_back({"$", "2", "Ghost"});
        shared.rows.push_back({"", "2", "Nobody"});
        priv.rows.push_back({"$", "5", "Sales"});
        priv.rows.push_back({"c3", "$", "Stray"});
        // Listed in both: the private rows come last and decide.
        priv.rows.push_back({"c2", "5", "Sales"});
        m_shared = shared;
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", ProcTable{}));
            server.Always(testserver::ProcRule("getRizerodDictionary", dictionary));
            server.Always(testserver::ProcRule("getMyProfile", profile));
            server.Always(testserver::ProcRule("getRizerodList", shared));
            server.Always(testserver::ProcRule("getPrivateRizerodList", priv));
            server.Always(testserver::ProcRule("getGroupsNames", ProcTable{}));
            server.Always(testserver::ProcRule("getRoles", ProcTable{{{"3", "normal"}}}));
            server.Always(testserver::ProcRule("getRightsDefinition", ProcTable{{}, 4}));
            server.Always(testserver::ProcRule("setRizerodProperty", ProcTable{}));
            server.Always(testserver::ProcRule("deleteRizerod", ProcTable{}));
            server.Always(
                testserver::When("VAZO0046C").Then([this](TestServer&, const Received& command) {
                    std::lock_guard lock(m_mutex);
                    m_requested.push_back(command.fields[1]);
                }));
        });
        // Left from an earlier session: a contact the server no longer lists and a
        // temporary entry of someone who wrote.
        RizerodStore& store = GetRizerodStore();
        store.InsertRizerod("c9", {{"2", "Gone"}}, true);
        store.InsertRizerod("t1", {{"3", "temporary"}}, false);
        Preferences& settings = GetSessionContext().settings;
        settings.RemoveKey("RizerodsNewFlags");
        settings.SetIntSetting("RizerodsFlag", c.oldFlags, false);
        settings.SetIntSetting("RizerodsGroupBy", 2, false);
        settings.SetIntSetting("RizerodsShowGroups", 1, false);
        settings.SetIntSetting("RizerodsShowOffline", 1, false);
        UseProfile(kLogin);
    }

    std::mutex m_mutex;
    std::vector<std::string> m_requested;
    // The shared list as the server answers it unless a test says otherwise.
    ProcTable m_shared;
};

TEST_P(RizerodListLoadingTest, TheLastAnswerEndsTheSignIn)
{
    const LoadCase& c = GetParam();
    test::LogCapture log;
    Start(c);
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([this] { return Requested().size() == kColleagues.size(); }))
        << testing::PrintToString(ReceivedCodes()) << " " << Requested().size();
    RizerodStore& store = GetRizerodStore();
    EXPECT_EQ(store.GetPendingNotifies(), 3);
    EXPECT_TRUE(log.ProgramLogContains("Private contacts list downloaded."));

    for (int i = 0; i < c.answers; ++i) {
        EXPECT_FALSE(GetSessionContext().sessionReady) << "before answer " << i + 1;
        m_server->Push(testserver::NotifyLine(kColleagues[static_cast<std::size_t>(i)], 0));
        if (i + 1 < c.answers) {
            ASSERT_TRUE(WaitUntil([&] { return store.GetPendingNotifies() == 2 - i; }));
        }
    }
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    EXPECT_EQ(m_frame.sessionsReady, 1);
    EXPECT_EQ(m_frame.loginDialogsClosed, 1);
    EXPECT_EQ(store.GetLoadState(), RizerodStore::kLoadIdle);
    EXPECT_TRUE(log.ProgramLogContains("All notifies received."));
    EXPECT_TRUE(log.ProgramLogContains("Session is ready."));
    EXPECT_EQ(log.ProgramLogContains("1 status answers did not come"), c.answers == 2);

    // A late answer only counts down.
    m_server->Push(testserver::NotifyLine(kColleagues[2], 1));
    ASSERT_TRUE(WaitUntil([&] { return store.GetRizerodStatus("c4") == 7; }));
    EXPECT_EQ(m_frame.sessionsReady, 1);
    EXPECT_EQ(store.GetPendingNotifies(), 0);

    // Stale contacts are gone, the temporary entry and the own contact stay; c2 listed in
    // both lists is private.
    EXPECT_FALSE(store.HasRizerod("c9"));
    EXPECT_TRUE(store.HasRizerod("t1"));
    EXPECT_TRUE(store.HasRizerod("c1"));
    ASSERT_TRUE(store.HasRizerod("c2"));
    EXPECT_FALSE(store.FindRizerod("c2")->IsShared());
    EXPECT_TRUE(store.FindRizerod("c3")->IsShared());
    // Rows without a contact id or a key made no contact and stored nothing.
    EXPECT_EQ(store.GetRizerodIds(), (std::vector<std::string>{"c1", "c2", "c3", "c4", "t1"}));
    EXPECT_EQ(store.FindRizerod("c3")->GetProperties().count("$"), 0u);
    EXPECT_EQ(store.CountListedRizerods(), 3);

    // Commands of the end of the sign-in, in communicator mode without groups and visitors.
    ASSERT_TRUE(WaitUntil([this] {
        const auto codes = ReceivedCodes();
        return std::count(codes.begin(), codes.end(), "VAZO0072C") == 1;
    }));
    const std::vector<std::string> codes = ReceivedCodes();
    const auto has = [&](const char* code) {
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    };
    EXPECT_TRUE(has("VAZO0087C"));
    EXPECT_TRUE(has("VAZO0086C"));
    const bool communicator = c.accountType == "communicator";
    EXPECT_EQ(has("VAZO0071C"), !communicator);

    // The list settings in their present form.
    const Preferences& settings = GetSessionContext().settings;
    EXPECT_TRUE(settings.GetBoolSetting("RizerodsNewFlags"));
    EXPECT_EQ(settings.GetBoolSetting("RizerodsShowOffline"), c.showOffline);
    EXPECT_EQ(settings.GetBoolSetting("RizerodsShowGroups"), c.showGroups);
    EXPECT_EQ(settings.GetIntSetting("RizerodsGroupBy"), c.groupBy);
}

INSTANTIATE_TEST_SUITE_P(Cases, RizerodListLoadingTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LoadCase>& info) {
                             return std::string(info.param.name);
                         });

// A new download of the list drops the wait: the limit passing later ends nothing.
TEST_F(RizerodListLoadingTest, ANewDownloadDropsTheWaitForAnswers)
{
    test::LogCapture log;
    Start(kCases[0]);
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([this] { return Requested().size() == kColleagues.size(); }))
        << testing::PrintToString(ReceivedCodes()) << " " << Requested().size();
    GetRizerodStore().DropStatusWait();
    EXPECT_EQ(GetRizerodStore().GetLoadState(), RizerodStore::kLoadIdle);
    // Longer than the limit: no end of the sign-in without the answers.
    EXPECT_FALSE(platform::PumpMessagesUntil([] { return GetSessionContext().sessionReady; }, 900));
    EXPECT_FALSE(log.ProgramLogContains("status answers did not come"));
}

// The list downloaded again while the operator's changes are on their way: the server
// answers the download, asked first, with what it held before them. A changed name, a
// cleared group and a deleted contact stay as the operator left them; the rest is taken.
TEST_F(RizerodListLoadingTest, ChangesMadeWhileTheListDownloadsAreKept)
{
    Start(kCases[0]);
    ASSERT_TRUE(SignIn());
    RizerodStore& store = GetRizerodStore();
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    ASSERT_EQ(store.GetRizerodProperty("c2", "group"), "Sales");

    store.RequestRizerodList();
    ASSERT_TRUE(store.SetRizerodPropertyByName("c3", "name", "Bobby"));
    ASSERT_TRUE(store.SetRizerodPropertyByName("c2", "group", "$"));
    ASSERT_TRUE(store.DeleteRizerod("c4"));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));

    EXPECT_EQ(store.GetRizerodProperty("c3", "name"), "Bobby");
    EXPECT_EQ(store.GetRizerodProperty("c2", "group"), "");
    EXPECT_TRUE(store.IsTemporary("c4"));
    EXPECT_EQ(store.CountListedRizerods(), 2);
    // What the operator did not change follows the server.
    EXPECT_EQ(store.GetRizerodProperty("c2", "name"), "anna");
    EXPECT_EQ(store.GetRizerodProperty("c3", "ZENTRAVO"), "bob@example.com");
    EXPECT_FALSE(store.FindRizerod("c2")->IsShared());

    // A download asked after the changes takes every value the server sends.
    store.RequestRizerodList();
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    EXPECT_EQ(store.GetRizerodProperty("c3", "name"), "bob");
    EXPECT_EQ(store.GetRizerodProperty("c2", "group"), "Sales");
    EXPECT_FALSE(store.IsTemporary("c4"));
}

// The operator renames a contact while the list downloads, and the list is asked again
// before that download has ended: the first answer is from before the change, the second
// from after it, and it holds what a colleague named the contact since. The second answer
// is taken, whatever the colleague wrote.
TEST_F(RizerodListLoadingTest, ADownloadAskedAfterAChangeTakesTheServersValue)
{
    Start(kCases[0]);
    ASSERT_TRUE(SignIn());
    RizerodStore& store = GetRizerodStore();
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));

    for (const test::HostileText& colleagueName : test::HostileTexts()) {
        // The link carries one line of UTF-8 text without NUL; line breaks come back in
        // the program's own form.
        if (!colleagueName.validUtf8 || !colleagueName.singleLine ||
            colleagueName.text.find('\0') != std::string::npos)
            continue;
        SCOPED_TRACE(colleagueName.name);
        ProcTable renamed = m_shared;
        for (std::vector<std::string>& row : renamed.rows) {
            if (row[0] == "c3" && row[1] == "2")
                row[2] = colleagueName.text;
        }
        m_server->Expect(testserver::ProcRule("getRizerodList", m_shared));
        m_server->Expect(testserver::ProcRule("getRizerodList", renamed));

        store.RequestRizerodList();
        ASSERT_TRUE(store.SetRizerodPropertyByName("c3", "name", "Bobby"));
        store.RequestRizerodList();
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));

        EXPECT_EQ(store.GetRizerodProperty("c3", "name"), colleagueName.text);
    }
}

// The link ending while the answers are awaited ends the wait: the limit passing later
// makes no session ready on a dead link.
TEST_F(RizerodListLoadingTest, ALostLinkDropsTheWaitForAnswers)
{
    test::LogCapture log;
    Start(kCases[0]);
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([this] { return Requested().size() == kColleagues.size(); }))
        << testing::PrintToString(ReceivedCodes()) << " " << Requested().size();
    ASSERT_EQ(GetRizerodStore().GetLoadState(), RizerodStore::kLoadWaiting);
    m_server->Stop();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    EXPECT_EQ(GetRizerodStore().GetLoadState(), RizerodStore::kLoadIdle);
    // Longer than the limit: no end of the sign-in without a link.
    EXPECT_FALSE(platform::PumpMessagesUntil([] { return GetSessionContext().sessionReady; }, 900));
    EXPECT_FALSE(log.ProgramLogContains("Session is ready."));
    EXPECT_FALSE(log.ProgramLogContains("status answers did not come"));
    EXPECT_EQ(m_frame.sessionsReady, 0);
    EXPECT_EQ(m_frame.loginDialogsClosed, 0);
}

} // namespace
// A login the account's profile does not list (a domain principal, say) cannot finish the
// sign-in: it ends, and the operator is told why, instead of "Logging in..." for ever.
TEST_F(RizerodListLoadingTest, ALoginTheProfileDoesNotListEndsTheSignInSayingWhy)
{
    test::LogCapture log;
    Start(kCases[0]);
    UseProfile("principal@vexlo.test");
    ASSERT_NE(LoadServerPlugin(), nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([this] { return !m_boxes.Texts().empty(); }));
    const std::string text = m_boxes.Texts().front();
    EXPECT_NE(text.find("principal@vexlo.test"), std::string::npos) << text;
    EXPECT_TRUE(
        log.ProgramLogContains("User principal@vexlo.test is not in the account's profile."));
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    EXPECT_FALSE(GetSessionContext().sessionReady);
    EXPECT_EQ(m_frame.sessionsReady, 0);
}

// The login named in that box may be a principal the domain gave: a direction override or a
// format field in it stays inside the name, and the sentence around it reads as written.
TEST_F(RizerodListLoadingTest, ALoginNotInTheProfileIsNamedApartFromTheSentence)
{
    Start(kCases[0]);
    ASSERT_NE(LoadServerPlugin(), nullptr);
    const std::string told = LoadResString(61582);
    const std::size_t hole = told.find("%1");
    ASSERT_NE(hole, std::string::npos);
    for (const test::HostileText& row : test::HostileTexts()) {
        const std::string_view name = row.name;
        if (name != "RightToLeftOverride" && name != "PrintfFields")
            continue;
        SCOPED_TRACE(test::HostileTextName(row));
        const std::string login = row.text + "@vexlo.test";
        UseProfile(login);
        const std::size_t boxes = m_boxes.Texts().size();
        ASSERT_TRUE(GetSessionContext().SignIn(false, false));
        ASSERT_TRUE(WaitUntil([&] { return m_boxes.Texts().size() > boxes; }));
        const std::string text = m_boxes.Texts().back();
        EXPECT_EQ(text.substr(0, hole), told.substr(0, hole)) << text;
        EXPECT_EQ(text.substr(text.size() - (told.size() - hole - 2)), told.substr(hole + 2))
            << text;
        // The name whole, between the marks that keep its direction to itself.
        EXPECT_EQ(text.substr(hole, 3), "\u2068") << text;
        EXPECT_NE(text.find(login + "\u2069"), std::string::npos) << text;
        ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    }
}

} // namespace vexlo
