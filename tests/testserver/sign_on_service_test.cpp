// The Windows-domain sign-in against a realm of the test's own: the Kerberos token client
// against the test server's sign-on service, then the whole sign-in through the server
// protocol plug-in.
#include "server/kerberos_client.h"
#include "testserver/sign_on_service.h"

#include "tests/support/kerberos_realm.h"
#include "tests/support/tls_fixture.h"
#include "tests/testserver/sign_in_fixture.h"
#include "tests/testserver/silent_sign_on_service.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

using testserver::Pattern;
using testserver::ServerLine;
using testserver::SignOnService;
using testserver::TestServer;
using testserver::When;
using vexlo::test::KerberosRealm;

[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

bool Contains(const std::vector<std::string>& list, const std::string& text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

class SignOnServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!KerberosRealm::Available())
            GTEST_SKIP() << "krb5-kdc, krb5-admin-server or krb5-user missing";
        ASSERT_TRUE(m_realm.started()) << m_realm.log();
    }

    KerberosRealm m_realm;
};

} // namespace

TEST_F(SignOnServiceTest, VerifiesTheSealedUuidOnceForTheOperator)
{
    SignOnService service({.keytab = m_realm.serviceKeytab()});
    ASSERT_TRUE(service.Start()) << service.GetError();
    EXPECT_EQ(KerberosExchange("127.0.0.1", service.GetPort(), "host/localhost", "uuid-1"), 0);
    EXPECT_EQ(KerberosExchange("localhost", service.GetPort(), "host@localhost", "uuid-2"), 0);
    EXPECT_EQ(service.GetVerified(), (std::vector<std::string>{"uuid-1", "uuid-2"}));
    EXPECT_EQ(service.GetClients(),
              (std::vector<std::string>{KerberosRealm::kOperator, KerberosRealm::kOperator}));
    EXPECT_TRUE(service.TakeVerified("uuid-1"));
    EXPECT_FALSE(service.TakeVerified("uuid-1"));
    EXPECT_FALSE(service.TakeVerified("never-sent"));
}

TEST_F(SignOnServiceTest, ASignatureOfAnotherTextFailsAfterTheMessageWasSent)
{
    SignOnService service({.keytab = m_realm.serviceKeytab(), .signInstead = "other-text"});
    ASSERT_TRUE(service.Start()) << service.GetError();
    EXPECT_EQ(KerberosExchange("127.0.0.1", service.GetPort(), "host/localhost", "uuid-1"), -1);
    // The service did unwrap the UUID: the client refused only the answer.
    EXPECT_EQ(service.GetVerified(), (std::vector<std::string>{"uuid-1"}));
}

TEST_F(SignOnServiceTest, AClientWithoutCredentialsProvesNothing)
{
    SignOnService service({.keytab = m_realm.serviceKeytab()});
    ASSERT_TRUE(service.Start()) << service.GetError();
    ::setenv("KRB5CCNAME", ("FILE:" + m_realm.folder() + "/empty-ccache").c_str(), 1);
    EXPECT_EQ(KerberosExchange("127.0.0.1", service.GetPort(), "host/localhost", "uuid-1"), -1);
    EXPECT_TRUE(service.GetVerified().empty());
}

namespace {

class DomainSignInTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        if (!KerberosRealm::Available())
            GTEST_SKIP() << "krb5-kdc, krb5-admin-server or krb5-user missing";
        ASSERT_TRUE(m_realm.started()) << m_realm.log();
        test::SignInFixture::SetUp();
    }

    KerberosRealm m_realm;
};

} // namespace

TEST_F(DomainSignInTest, SignsInAsLdapIdWithTheUuidTheServiceVerified)
{
    test::LogCapture log;
    SignOnService service({.keytab = m_realm.serviceKeytab()});
    ASSERT_TRUE(service.Start()) << service.GetError();
    StartServer([&](TestServer& server) {
        server.Always(testserver::DomainCredentialsRule(service, "host/localhost"));
        server.Always(testserver::DomainLoginRule(service));
    });
    UseProfile("operator@vexlo.test");
    GetSessionContext().settings.SetAt("UseLDAP", "1");
    ASSERT_NE(LoadServerPlugin(), nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));

    EXPECT_TRUE(log.ProgramLogContains("User authorized on Kerberos server successfully."));
    const auto login = m_server->WaitForCommand(Pattern("VAZO0001C"), test::kServerGuard);
    ASSERT_TRUE(login);
    ASSERT_GT(login->fields.size(), 2u);
    EXPECT_EQ(login->fields[1], "LDAP_ID");
    // A fresh UUID, proved to the service and used up by this login.
    EXPECT_EQ(service.GetVerified(), (std::vector<std::string>{login->fields[2]}));
    EXPECT_FALSE(login->fields[2].empty());
    EXPECT_FALSE(service.TakeVerified(login->fields[2]));
    EXPECT_EQ(ReceivedCodes(1).front(), "VAZO1001C");
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), 9), 0);
}

TEST_F(DomainSignInTest, AFailedProofLogsInRedAndEndsTheSignIn)
{
    test::LogCapture log;
    SignOnService service({.keytab = m_realm.serviceKeytab(), .signInstead = "other-text"});
    ASSERT_TRUE(service.Start()) << service.GetError();
    StartServer([&](TestServer& server) {
        server.Always(testserver::DomainCredentialsRule(service, "host/localhost"));
        server.Always(testserver::DomainLoginRule(service));
    });
    UseProfile("operator@vexlo.test");
    GetSessionContext().settings.SetAt("UseLDAP", "1");
    ASSERT_NE(LoadServerPlugin(), nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));

    ASSERT_TRUE(WaitForEvent(9));
    EXPECT_TRUE(log.ProgramLogContains("Failed to authorize on Kerberos server."));
    EXPECT_FALSE(GetSessionContext().signedIn);
    ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
    EXPECT_FALSE(Contains(ReceivedCodes(1), "VAZO0001C"));
}

// A domain sign-in that fails before the server checks anything says why: the authorization
// error (event 9) alone would read as a wrong password.
struct DomainFailureCase
{
    const char* name;
    bool withoutTicket; // the operator's credential cache is empty
    bool closedPort;    // the server names a domain port where nothing listens
    bool serverRefuses; // the server itself refuses the login after a good exchange
    KerberosFailure::Kind kind;
    const char* reasonHolds; // a piece of the reason the operator reads; "" for none
};

class DomainSignInFailureTest : public DomainSignInTest,
                                public ::testing::WithParamInterface<DomainFailureCase>
{
};

TEST_P(DomainSignInFailureTest, KeepsWhyTheDomainStepFailed)
{
    const DomainFailureCase& c = GetParam();
    SignOnService service({.keytab = m_realm.serviceKeytab()});
    ASSERT_TRUE(service.Start()) << service.GetError();
    const int port = c.closedPort ? test::UnusedLoopbackPort() : service.GetPort();
    StartServer([&](TestServer& server) {
        server.Always(
            When("VAZO1001C")
                .Reply(ServerLine("VAZO1001R", {std::to_string(port), "host/localhost"})));
        if (c.serverRefuses)
            server.Always(When("VAZO0001C^LDAP_ID").Reply(testserver::FailureLine("VAZO5001F")));
        else
            server.Always(testserver::DomainLoginRule(service));
    });
    if (c.withoutTicket)
        ::setenv("KRB5CCNAME", ("FILE:" + m_realm.folder() + "/empty-ccache").c_str(), 1);
    UseProfile("operator@vexlo.test");
    GetSessionContext().settings.SetAt("UseLDAP", "1");
    ASSERT_NE(LoadServerPlugin(), nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));

    ASSERT_TRUE(WaitForEvent(9));
    const KerberosFailure& failure = GetSessionContext().domainSignInFailure;
    EXPECT_EQ(failure.kind, c.kind);
    const std::string reason = DescribeKerberosFailure(failure);
    if (*c.reasonHolds)
        EXPECT_NE(reason.find(c.reasonHolds), std::string::npos) << reason;
    else
        EXPECT_EQ(reason, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainSignInFailureTest,
    ::testing::Values(DomainFailureCase{"NoTicket", true, false, false,
                                        KerberosFailure::Kind::Other, "credentials"},
                      DomainFailureCase{"DomainPortClosed", false, true, false,
                                        KerberosFailure::Kind::ConnectionRefused,
                                        "connection refused"},
                      DomainFailureCase{"ServerRefusesTheLogin", false, false, true,
                                        KerberosFailure::Kind::None, ""}),
    [](const ::testing::TestParamInfo<DomainFailureCase>& info) { return info.param.name; });

// --- a sign-on service that takes the token and never answers -----------------------------

using test::SilentSignOnService;

// A stop ends the exchange at once, whatever it waits for, and the stop is its reason: the
// service is still silent and has not hung up.
struct KerberosStopCase
{
    const char* name;
    bool beforeTheToken; // stopped before the exchange began; else while it waits for an answer
};

void PrintTo(const KerberosStopCase& c, std::ostream* os)
{
    *os << c.name;
}

class KerberosStopTest : public SignOnServiceTest,
                         public ::testing::WithParamInterface<KerberosStopCase>
{
};

TEST_P(KerberosStopTest, TheStoppedExchangeEndsWithoutWaitingForTheService)
{
    const KerberosStopCase& c = GetParam();
    SilentSignOnService service;
    KerberosStop stop;
    if (c.beforeTheToken)
        stop.Stop();
    KerberosFailure failure;
    int result = 0;
    std::thread exchange([&] {
        result = KerberosExchange("127.0.0.1", service.GetPort(), "host/localhost", "uuid-1",
                                  &failure, &stop);
    });
    if (!c.beforeTheToken) {
        ASSERT_TRUE(
            platform::PumpMessagesUntil([&] { return service.TokenArrived(); }, test::kGuardMs));
        EXPECT_FALSE(service.ClientEnded());
        stop.Stop();
        // The stop shut the connection itself: the service sees its end now.
        EXPECT_TRUE(service.ClientEnded());
    }
    exchange.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(failure.kind, KerberosFailure::Kind::Other);
    EXPECT_EQ(failure.detail, std::strerror(ECANCELED));
    EXPECT_EQ(service.TokenArrived(), !c.beforeTheToken);
}

INSTANTIATE_TEST_SUITE_P(Cases, KerberosStopTest,
                         ::testing::Values(KerberosStopCase{"BeforeTheExchange", true},
                                           KerberosStopCase{"WhileTheServiceIsSilent", false}),
                         [](const ::testing::TestParamInfo<KerberosStopCase>& info) {
                             return info.param.name;
                         });

namespace {

struct SilentSignOnServiceCase
{
    const char* name;
    bool operatorStops; // the operator ends the sign-in while the service is silent
    bool programCloses; // the program closes (the server plug-in goes) meanwhile
};

void PrintTo(const SilentSignOnServiceCase& c, std::ostream* os)
{
    *os << c.name;
}

class SilentSignOnServiceTest : public DomainSignInTest,
                                public ::testing::WithParamInterface<SilentSignOnServiceCase>
{
};

} // namespace

// The exchange with a sign-on service that does not answer goes on beside the window, which
// keeps handling its queue (here: the test's checks run between its messages) while the
// service is silent. The exchange's end is then taken as the link's state allows: a failure
// ends the sign-in, and the end of a sign-in the operator stopped meanwhile changes nothing.
TEST_P(SilentSignOnServiceTest, TheWindowKeepsTurningWhileTheServiceIsSilent)
{
    const SilentSignOnServiceCase& c = GetParam();
    test::LogCapture log;
    SilentSignOnService service;
    StartServer([&](TestServer& server) {
        server.Always(When("VAZO1001C")
                          .Reply(ServerLine(
                              "VAZO1001R", {std::to_string(service.GetPort()), "host/localhost"})));
        server.Always(testserver::LoginRule());
    });
    UseProfile("operator@vexlo.test");
    GetSessionContext().settings.SetAt("UseLDAP", "1");
    ASSERT_NE(LoadServerPlugin(), nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));

    // Seen from the main thread: the token went out and the exchange has not ended.
    ASSERT_TRUE(WaitUntil([&] {
        return service.TokenArrived() && !log.ProgramLogContains("on Kerberos server") &&
               std::count(m_events.begin(), m_events.end(), 9) == 0;
    }));

    if (c.programCloses) {
        // As the program's end does: the plug-ins go, the server's with the manager.
        GetPluginManager().UnloadAllPlugins();
        DestroyPluginManager();
        // The exchange was stopped and its thread waited for: nothing of it is left to run.
        EXPECT_TRUE(service.ClientEnded());
        platform::PumpMessages();
        EXPECT_FALSE(log.ProgramLogContains("on Kerberos server"));
        EXPECT_FALSE(log.ProgramLogContains("domain sign-in of a connection that ended"));
        EXPECT_EQ(std::count(m_events.begin(), m_events.end(), 9), 0);
    } else if (c.operatorStops) {
        DisconnectServer();
        ASSERT_TRUE(WaitForEvent(4));
        // The sign-out ended the exchange's wait itself: the service never hung up.
        EXPECT_TRUE(service.ClientEnded());
        service.HangUp();
        // Its end, whichever way it is taken.
        ASSERT_TRUE(WaitUntil([&] {
            return log.ProgramLogContains("domain sign-in of a connection that ended") ||
                   log.ProgramLogContains("on Kerberos server");
        }));
        platform::PumpMessages();
        EXPECT_EQ(std::count(m_events.begin(), m_events.end(), 9), 0);
        EXPECT_FALSE(log.ProgramLogContains("Failed to authorize on Kerberos server."));
        EXPECT_EQ(m_server->GetConnectionCount(), 1);
    } else {
        service.HangUp();
        ASSERT_TRUE(WaitForEvent(9));
        EXPECT_TRUE(log.ProgramLogContains("Failed to authorize on Kerberos server."));
        ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
    }
    EXPECT_FALSE(GetSessionContext().signedIn);
    EXPECT_FALSE(Contains(ReceivedCodes(), "VAZO0001C"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentSignOnServiceTest,
    ::testing::Values(SilentSignOnServiceCase{"ServiceHangsUp", false, false},
                      SilentSignOnServiceCase{"OperatorStopsFirst", true, false},
                      SilentSignOnServiceCase{"ProgramCloses", false, true}),
    [](const ::testing::TestParamInfo<SilentSignOnServiceCase>& info) { return info.param.name; });

// --- a domain sign-in after one that was stopped -------------------------------------------

namespace {

struct SignInAfterStopCase
{
    const char* name;
    bool pluginReloaded; // the first ends with its plug-in, a new one signs in; else a sign-out
};

void PrintTo(const SignInAfterStopCase& c, std::ostream* os)
{
    *os << c.name;
}

class SignInAfterStopTest : public DomainSignInTest,
                            public ::testing::WithParamInterface<SignInAfterStopCase>
{
};

} // namespace

// The first sign-in waits for a silent service and is stopped; the next one goes to a service
// that answers and signs in, untouched by what is left of the first.
TEST_P(SignInAfterStopTest, TheNextDomainSignInSignsIn)
{
    const SignInAfterStopCase& c = GetParam();
    test::LogCapture log;
    SilentSignOnService silent;
    SignOnService service({.keytab = m_realm.serviceKeytab()});
    ASSERT_TRUE(service.Start()) << service.GetError();
    std::atomic<int> port{silent.GetPort()};
    StartServer([&](TestServer& server) {
        server.Always(When("VAZO1001C").Respond([&port](const testserver::Received&) {
            return std::vector<testserver::Send>{
                {testserver::Milliseconds(0),
                 ServerLine("VAZO1001R", {std::to_string(port.load()), "host/localhost"})}};
        }));
        server.Always(testserver::DomainLoginRule(service));
    });
    UseProfile("operator@vexlo.test");
    GetSessionContext().settings.SetAt("UseLDAP", "1");
    ASSERT_NE(LoadServerPlugin(), nullptr);
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([&] { return silent.TokenArrived(); }));

    if (c.pluginReloaded) {
        GetPluginManager().UnloadAllPlugins();
        DestroyPluginManager();
        ASSERT_NE(LoadServerPlugin(), nullptr);
    } else {
        DisconnectServer();
        ASSERT_TRUE(WaitForEvent(4));
    }
    EXPECT_TRUE(silent.ClientEnded());

    port = service.GetPort();
    ASSERT_TRUE(GetSessionContext().SignIn(false, false));
    ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));
    platform::PumpMessages();
    EXPECT_EQ(service.GetVerified().size(), 1u);
    EXPECT_TRUE(log.ProgramLogContains("User authorized on Kerberos server successfully."));
    EXPECT_FALSE(log.ProgramLogContains("Failed to authorize on Kerberos server."));
    EXPECT_EQ(std::count(m_events.begin(), m_events.end(), 9), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, SignInAfterStopTest,
                         ::testing::Values(SignInAfterStopCase{"AfterASignOut", false},
                                           SignInAfterStopCase{"WithANewPlugIn", true}),
                         [](const ::testing::TestParamInfo<SignInAfterStopCase>& info) {
                             return info.param.name;
                         });

} // namespace vexlo
