#include "telephony/voip_settings.h"

#include "platform/win/message.h"
#include "tests/support/sipp_peer.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace vexlo {
namespace {

const bool kXdgHome = test::UseXdgHomeForWholeRun();

// Every event, as one line, in order.
class RecordingCallback final : public IVoIPCallback
{
public:
    void OnRegistrationState(int account, int status) override
    {
        Add("registration " + std::to_string(account) + " " + std::to_string(status));
    }
    void OnIncomingCall(int account, int call, const std::string& remote) override
    {
        Add("incoming " + std::to_string(account) + " " + std::to_string(call) + " " + remote);
    }
    void OnConnected(int, int call) override { Add("connected " + std::to_string(call)); }
    void OnHangup(int, int call, int, int reason) override
    {
        Add("hangup " + std::to_string(call) + " " + std::to_string(reason));
    }
    void OnError(int, int, const std::string&) override { Add("error"); }
    void OnBillingTimeStart(int, int call) override { Add("confirmed " + std::to_string(call)); }
    void OnRedirect(int, int call, const std::string& uri) override
    {
        Add("redirect " + std::to_string(call) + " " + uri);
    }
    void OnTransfer(int call, int status, const std::string&, bool final) override
    {
        Add("transfer " + std::to_string(call) + " " + std::to_string(status) +
            (final ? " final" : ""));
    }
    void OnLogout(int account) override { Add("logout " + std::to_string(account)); }
    void OnHoldChanged(int, int call, bool held) override
    {
        Add(std::string(held ? "held " : "resumed ") + std::to_string(call));
    }
    void OnHoldRefused(int, int call, bool hold) override
    {
        Add(std::string(hold ? "hold refused " : "resume refused ") + std::to_string(call));
    }

    std::vector<std::string> events;

private:
    void Add(const std::string& event) { events.push_back(event); }
};

class VoipEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::SetMainThread();
        callback = std::make_shared<RecordingCallback>();
        VoipSettings& settings = GetVoipSettings();
        settings.SetEngineType(2);
        std::string capture;
        std::string playback;
        settings.Start(44100, capture, playback, "Vexlo Pro", callback);
        ASSERT_TRUE(settings.IsStarted());
    }
    void TearDown() override
    {
        for (const int account : accounts)
            GetVoipSettings().logoutAccount(account);
        platform::PumpMessagesUntil([] { return false; }, 200);
    }

    bool WaitForEvent(const std::string& prefix, int timeoutMs = 10000)
    {
        return platform::PumpMessagesUntil(
            [&] {
                for (const std::string& event : callback->events)
                    if (event.rfind(prefix, 0) == 0)
                        return true;
                return false;
            },
            timeoutMs);
    }

    int Login(const test::SippPeer& registrar, const std::string& password,
              const std::string& user = "demo-vexlo")
    {
        const int id =
            GetVoipSettings().LoginAccount(user, password, "vexlo.test", registrar.address());
        if (id != -1)
            accounts.push_back(id);
        return id;
    }

    std::shared_ptr<RecordingCallback> callback;
    std::vector<int> accounts;
};

std::vector<std::pair<std::string, std::string>>
RegistrarKeys(const std::string& user = "demo-vexlo")
{
    return {{"reg_user", user}, {"reg_password", "secret"}, {"realm", "vexlo.test"}};
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST_F(VoipEngineTest, DigestRegistrationIsReportedByItsFinalCode)
{
    struct Case
    {
        const char* password;
        int status;
    };
    for (const Case& c : {Case{"secret", 200}, Case{"wrong", 403}}) {
        SCOPED_TRACE(c.password);
        callback->events.clear();
        test::SippPeer registrar("registrar.xml", RegistrarKeys());
        const int id = Login(registrar, c.password);
        ASSERT_NE(-1, id);
        ASSERT_TRUE(WaitForEvent("registration"));
        // The challenge itself is no answer: exactly one final code arrives.
        EXPECT_EQ(std::vector<std::string>{"registration " + std::to_string(id) + " " +
                                           std::to_string(c.status)},
                  callback->events);
        registrar.Wait(5000);
        const std::string messages = registrar.Messages();
        EXPECT_NE(std::string::npos, messages.find("username=\"demo-vexlo\""));
        // The next password is tried by an account of its own, not beside this one.
        ASSERT_TRUE(GetVoipSettings().logoutAccount(id));
        accounts.clear();
    }
}

// The media library's plug-ins are video ones (the program has no video), and the one
// installed with it maps Qt 5 into the program: the started engine loads none.
TEST_F(VoipEngineTest, TheStartedEngineLoadsNoMediaPlugins)
{
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps.is_open());
    std::string line;
    while (std::getline(maps, line)) {
        EXPECT_EQ(line.find("mediastreamer/plugins"), std::string::npos) << line;
        EXPECT_EQ(line.find("libQt5"), std::string::npos) << line;
    }
}

// Also the library's end of the unregister (its password goes in the same turn) reaches
// nobody.
TEST_F(VoipEngineTest, RemovingAnAccountReportsTheLogoutOnlyOnce)
{
    const std::string user = "once-vexlo";
    test::SippPeer registrar("challenging_registrar.xml", RegistrarKeys(user));
    const int id = Login(registrar, "secret", user);
    ASSERT_TRUE(WaitForEvent("registration " + std::to_string(id) + " 200"));
    callback->events.clear();
    accounts.clear();
    EXPECT_TRUE(GetVoipSettings().logoutAccount(id));
    ASSERT_TRUE(platform::PumpMessagesUntil(
        [&] { return GetVoipEngine().HeldPasswords(user, "vexlo.test") == 0; }, 20000));
    EXPECT_EQ(0, registrar.Wait(10000));
    EXPECT_EQ(std::vector<std::string>{"logout " + std::to_string(id)}, callback->events);
    EXPECT_FALSE(GetVoipSettings().logoutAccount(id));
}

// A removed account unregisters, and the registrar challenges that too: the password
// answers the challenge, so the old registration ends at once, and goes after it, so the
// next operator of the program works beside none of the signed-out ones' passwords.
TEST_F(VoipEngineTest, ARemovedAccountsPasswordAnswersItsUnregisterAndGoesAfterIt)
{
    const std::string user = "leaving-vexlo";
    test::SippPeer registrar("challenging_registrar.xml", RegistrarKeys(user));
    const int id = Login(registrar, "secret", user);
    ASSERT_TRUE(WaitForEvent("registration " + std::to_string(id) + " 200"));
    accounts.clear();
    ASSERT_TRUE(GetVoipSettings().logoutAccount(id));
    EXPECT_TRUE(platform::PumpMessagesUntil(
        [&] { return GetVoipEngine().HeldPasswords(user, "vexlo.test") == 0; }, 20000));
    EXPECT_EQ(0, registrar.Wait(10000));
    const std::string messages = registrar.Messages();
    // The unregister's own challenge (its nonce) was answered, with the right password: both
    // requests were accepted.
    const std::regex answer(
        R"(Authorization:[^\r\n]*nonce="a3e19d047c6b52f8"[^\r\n]*username="leaving-vexlo")");
    EXPECT_TRUE(std::regex_search(messages, answer)) << messages;
    EXPECT_EQ(2u, Count(messages, "SIP/2.0 200 OK")) << messages;
    EXPECT_EQ(0u, Count(messages, "SIP/2.0 403")) << messages;
}

// Each account registers with its password, whatever its user and domain look like: a port
// in the domain, an escaped user name (the library looks for the password under the user
// unescaped). The password goes with the last account of that user and domain: a signed-in
// one keeps it until it leaves too.
TEST_F(VoipEngineTest, ARemovedAccountsPasswordGoesWhateverItsDomainAndUserLookLike)
{
    struct Case
    {
        const char* user;
        const char* domain;
    };
    for (const Case& c :
         {Case{"ported-vexlo", "vexlo.test:5070"}, Case{"esc%40aped-vexlo", "vexlo.test"},
          Case{"both%3Bvexlo", "vexlo.test:5070"}}) {
        SCOPED_TRACE(std::string(c.user) + "@" + c.domain);
        const std::vector<std::pair<std::string, std::string>> keys = {
            {"reg_user", c.user}, {"reg_password", "secret"}, {"realm", c.domain}};
        test::SippPeer leavingRegistrar("challenging_registrar.xml", keys);
        test::SippPeer stayingRegistrar("challenging_registrar.xml", keys);
        const int leaving =
            GetVoipSettings().LoginAccount(c.user, "secret", c.domain, leavingRegistrar.address());
        const int staying =
            GetVoipSettings().LoginAccount(c.user, "secret", c.domain, stayingRegistrar.address());
        ASSERT_NE(-1, leaving);
        ASSERT_NE(-1, staying);
        // The challenge is answered with the password: each account's one final code is 200.
        for (const int id : {leaving, staying}) {
            const std::string event = "registration " + std::to_string(id) + " ";
            ASSERT_TRUE(WaitForEvent(event));
            EXPECT_NE(std::find(callback->events.begin(), callback->events.end(), event + "200"),
                      callback->events.end())
                << (id == leaving ? leavingRegistrar : stayingRegistrar).Messages();
        }
        ASSERT_EQ(1, GetVoipEngine().HeldPasswords(c.user, c.domain));

        ASSERT_TRUE(GetVoipSettings().logoutAccount(leaving));
        // Its unregister ends with the password still held for the account that stays.
        EXPECT_TRUE(platform::PumpMessagesUntil(
            [&] { return Count(leavingRegistrar.Messages(), "SIP/2.0 200 OK") == 2; }, 20000))
            << leavingRegistrar.Messages();
        EXPECT_EQ(0, leavingRegistrar.Wait(10000));
        // The library takes its messages in the order they came: once an account that
        // registers after that answer is answered too, the answer has been dealt with.
        test::SippPeer laterRegistrar("registrar.xml", RegistrarKeys("later-vexlo"));
        const int later = Login(laterRegistrar, "secret", "later-vexlo");
        ASSERT_TRUE(WaitForEvent("registration " + std::to_string(later) + " "));
        EXPECT_EQ(1, GetVoipEngine().HeldPasswords(c.user, c.domain));

        ASSERT_TRUE(GetVoipSettings().logoutAccount(staying));
        EXPECT_TRUE(platform::PumpMessagesUntil(
            [&] { return GetVoipEngine().HeldPasswords(c.user, c.domain) == 0; }, 20000));
        EXPECT_EQ(2u, Count(stayingRegistrar.Messages(), "SIP/2.0 200 OK"))
            << stayingRegistrar.Messages();
    }
}

// The library holds one password per user (unescaped) and domain. An account whose user
// differs from a logged-in one's only by an escape ("look%2Dalike", "look-alike"), or the
// same user with another password, would replace that one's password and digest user: it is
// refused while that one is logged in, and registers with its own once that one has left.
TEST_F(VoipEngineTest, ALookAlikeAccountNeverAnswersWithAnotherAccountsPassword)
{
    struct Account
    {
        const char* user;
        const char* password;
    };
    struct Case
    {
        Account first;
        Account second;
    };
    for (const Case& c :
         {Case{{"look%2Dalike", "first-secret"}, {"look-alike", "second-secret"}},
          Case{{"same%2Dvexlo", "secret"}, {"same-vexlo", "secret"}},
          Case{{"twice-vexlo", "first-secret"}, {"twice-vexlo", "second-secret"}}}) {
        SCOPED_TRACE(std::string(c.first.user) + " / " + c.second.user);
        const auto registrarFor = [](const Account& a) {
            return std::make_unique<test::SippPeer>(
                "challenging_registrar.xml",
                std::vector<std::pair<std::string, std::string>>{
                    {"reg_user", a.user}, {"reg_password", a.password}, {"realm", "vexlo.test"}});
        };
        std::unique_ptr<test::SippPeer> firstRegistrar = registrarFor(c.first);
        const int first = GetVoipSettings().LoginAccount(c.first.user, c.first.password,
                                                         "vexlo.test", firstRegistrar->address());
        ASSERT_NE(-1, first);
        const int second = GetVoipSettings().LoginAccount(c.second.user, c.second.password,
                                                          "vexlo.test", "127.0.0.1:9");
        EXPECT_EQ(-1, second);
        if (second != -1) {
            ASSERT_TRUE(GetVoipSettings().logoutAccount(second));
        }
        ASSERT_TRUE(WaitForEvent("registration " + std::to_string(first) + " "));
        EXPECT_NE(std::find(callback->events.begin(), callback->events.end(),
                            "registration " + std::to_string(first) + " 200"),
                  callback->events.end())
            << firstRegistrar->Messages();
        ASSERT_TRUE(GetVoipSettings().logoutAccount(first));
        // Its unregister was answered with its own password too.
        ASSERT_TRUE(platform::PumpMessagesUntil(
            [&] { return GetVoipEngine().HeldPasswords(c.first.user, "vexlo.test") == 0; }, 20000));
        EXPECT_EQ(0, firstRegistrar->Wait(10000)) << firstRegistrar->Messages();

        // Once the first has gone, the other registers with its own user and password.
        std::unique_ptr<test::SippPeer> secondRegistrar = registrarFor(c.second);
        const int later = GetVoipSettings().LoginAccount(c.second.user, c.second.password,
                                                         "vexlo.test", secondRegistrar->address());
        ASSERT_NE(-1, later);
        const std::string event = "registration " + std::to_string(later) + " ";
        ASSERT_TRUE(WaitForEvent(event));
        EXPECT_NE(std::find(callback->events.begin(), callback->events.end(), event + "200"),
                  callback->events.end())
            << secondRegistrar->Messages();
        ASSERT_TRUE(GetVoipSettings().logoutAccount(later));
        EXPECT_TRUE(platform::PumpMessagesUntil(
            [&] { return GetVoipEngine().HeldPasswords(c.second.user, "vexlo.test") == 0; },
            20000));
    }
}

// An unregister the registrar refuses (403) or never answers ends all the same (failed, the
// latter when its transaction times out): the password goes then, with no answer to wait for.
TEST_F(VoipEngineTest, ARemovedAccountsPasswordGoesWhenItsUnregisterIsRefusedOrUnanswered)
{
    struct Case
    {
        const char* scenario;
        const char* user;
    };
    const std::vector<Case> cases = {{"unregister_refusing_registrar.xml", "refused-unreg"},
                                     {"unregister_ignoring_registrar.xml", "ignored-unreg"}};
    // Side by side, so that the refused one is looked at while the other still waits.
    std::vector<std::unique_ptr<test::SippPeer>> registrars;
    std::vector<int> ids;
    for (const Case& c : cases) {
        registrars.push_back(std::make_unique<test::SippPeer>(c.scenario, RegistrarKeys(c.user)));
        ids.push_back(Login(*registrars.back(), "secret", c.user));
        ASSERT_NE(-1, ids.back());
    }
    for (const int id : ids)
        ASSERT_TRUE(WaitForEvent("registration " + std::to_string(id) + " 200"));
    accounts.clear();
    for (const int id : ids)
        ASSERT_TRUE(GetVoipSettings().logoutAccount(id));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].scenario);
        EXPECT_TRUE(platform::PumpMessagesUntil(
            [&] { return GetVoipEngine().HeldPasswords(cases[i].user, "vexlo.test") == 0; },
            120000));
        // The unregister was sent and not accepted.
        const std::string messages = registrars[i]->Messages();
        EXPECT_EQ(1u, Count(messages, "SIP/2.0 200 OK")) << messages;
        EXPECT_NE(std::string::npos, messages.find("Expires: 0")) << messages;
    }
}

// An account that is not registered has no unregister to answer: its password goes with
// it, unless another logged-in account of the same user and domain still uses it.
TEST_F(VoipEngineTest, AnUnregisteredAccountsPasswordGoesWithTheLastAccountOfItsUser)
{
    const std::string user = "refused-vexlo";
    test::SippPeer registrar("registrar.xml", RegistrarKeys(user), 2);
    const int first = Login(registrar, "wrong", user);
    const int second = Login(registrar, "wrong", user);
    ASSERT_NE(-1, first);
    ASSERT_NE(-1, second);
    ASSERT_TRUE(WaitForEvent("registration " + std::to_string(first) + " 403"));
    ASSERT_TRUE(WaitForEvent("registration " + std::to_string(second) + " 403"));
    accounts.clear();
    ASSERT_EQ(1, GetVoipEngine().HeldPasswords(user, "vexlo.test"));
    ASSERT_TRUE(GetVoipSettings().logoutAccount(first));
    EXPECT_EQ(1, GetVoipEngine().HeldPasswords(user, "vexlo.test"));
    ASSERT_TRUE(GetVoipSettings().logoutAccount(second));
    EXPECT_EQ(0, GetVoipEngine().HeldPasswords(user, "vexlo.test"));
}

TEST_F(VoipEngineTest, AnsweredCallRunsInOrderAndSendsDtmfAsInfo)
{
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    const int account = Login(registrar, "secret");
    ASSERT_TRUE(WaitForEvent("registration"));
    test::SippPeer callee("callee.xml");
    callback->events.clear();
    const int call = GetVoipSettings().MakeCall(account, "sip:service@" + callee.address());
    ASSERT_NE(-1, call);
    ASSERT_TRUE(WaitForEvent("confirmed"));
    EXPECT_TRUE(GetVoipEngine().SendDtmf(call, "12#"));
    EXPECT_TRUE(platform::PumpMessagesUntil(
        [&] { return Count(callee.Messages(), "Signal=") >= 3; }, 10000))
        << callee.Messages();
    // Whatever else was sent for the digits came before the call's end.
    GetVoipSettings().HangupCall(call, {});
    ASSERT_TRUE(WaitForEvent("hangup"));
    ASSERT_TRUE(platform::PumpMessagesUntil(
        [&] { return callee.Messages().find("BYE sip:") != std::string::npos; }, 10000));
    const std::string messages = callee.Messages();
    std::vector<std::string> signals;
    const std::regex info("INFO sip:[^]*?Content-Type: application/dtmf-relay[^]*?\r?\n\r?\n"
                          "(Signal=.\r\nDuration=160)");
    for (std::sregex_iterator it(messages.begin(), messages.end(), info), end; it != end; ++it)
        signals.push_back((*it)[1]);
    EXPECT_EQ((std::vector<std::string>{"Signal=1\r\nDuration=160", "Signal=2\r\nDuration=160",
                                        "Signal=#\r\nDuration=160"}),
              signals);
    const std::string id = std::to_string(call);
    EXPECT_EQ(
        (std::vector<std::string>{"connected " + id, "confirmed " + id, "hangup " + id + " 2"}),
        callback->events);
}

TEST_F(VoipEngineTest, HoldAndResumeAreReported)
{
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    const int account = Login(registrar, "secret");
    ASSERT_TRUE(WaitForEvent("registration"));
    test::SippPeer callee("callee.xml");
    const int call = GetVoipSettings().MakeCall(account, "sip:service@" + callee.address());
    ASSERT_TRUE(WaitForEvent("confirmed"));
    EXPECT_EQ(0, GetVoipSettings().Hold(call, true));
    ASSERT_TRUE(WaitForEvent("held"));
    EXPECT_EQ(0, GetVoipSettings().Hold(call, false));
    ASSERT_TRUE(WaitForEvent("resumed"));
    GetVoipSettings().HangupCall(call, {});
    ASSERT_TRUE(WaitForEvent("hangup"));
    EXPECT_NE(0, GetVoipSettings().Hold(call + 1000, true));
}

// The other party answers the re-INVITE of a hold or of its end with 488: the call stays as
// it was, and the refusal is reported, never a change of hold.
TEST_F(VoipEngineTest, HoldOrResumeThePeerRefusesIsReportedAndChangesNothing)
{
    struct Case
    {
        const char* scenario;
        bool holdFirst; // the peer takes the hold, then refuses its end
        const char* refused;
    };
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    const int account = Login(registrar, "secret");
    ASSERT_TRUE(WaitForEvent("registration"));
    for (const Case& c : {Case{"refusing_callee.xml", false, "hold refused "},
                          Case{"resume_refusing_callee.xml", true, "resume refused "}}) {
        SCOPED_TRACE(c.scenario);
        test::SippPeer callee(c.scenario);
        const int call = GetVoipSettings().MakeCall(account, "sip:service@" + callee.address());
        ASSERT_TRUE(WaitForEvent("confirmed"));
        if (c.holdFirst) {
            ASSERT_EQ(0, GetVoipSettings().Hold(call, true));
            ASSERT_TRUE(WaitForEvent("held"));
        }
        callback->events.clear();
        ASSERT_EQ(0, GetVoipSettings().Hold(call, !c.holdFirst));
        const std::string id = std::to_string(call);
        EXPECT_TRUE(WaitForEvent(c.refused + id));
        EXPECT_NE(callee.Messages().find("488 Not Acceptable Here"), std::string::npos);
        // The call goes on: the library takes the next request as before.
        GetVoipSettings().HangupCall(call, {});
        ASSERT_TRUE(WaitForEvent("hangup " + id));
        // Up to the call's end, the refusal was its one event.
        ASSERT_EQ(2u, callback->events.size()) << ::testing::PrintToString(callback->events);
        EXPECT_EQ(c.refused + id, callback->events[0]);
        EXPECT_EQ(0u, callback->events[1].rfind("hangup " + id + " ", 0)) << callback->events[1];
        callback->events.clear();
    }
}

TEST_F(VoipEngineTest, RefusedCallsEndWithTheirReason)
{
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    const int account = Login(registrar, "secret");
    ASSERT_TRUE(WaitForEvent("registration"));
    {
        test::SippPeer busy("busy.xml");
        callback->events.clear();
        const int call = GetVoipSettings().MakeCall(account, "sip:service@" + busy.address());
        ASSERT_TRUE(WaitForEvent("hangup"));
        EXPECT_EQ(std::vector<std::string>{"hangup " + std::to_string(call) + " 1"},
                  callback->events);
    }
    EXPECT_EQ(-1, GetVoipSettings().MakeCall(account, "not a uri"));
}

} // namespace
} // namespace vexlo
