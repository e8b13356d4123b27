// A file download after the Windows-domain sign-in: the data session proves the operator
// again with an exchange and a UUID of its own, against a realm of the test's own.

#include "core/remote.h"
#include "testserver/file_backend.h"
#include "testserver/sign_on_service.h"

#include "tests/support/kerberos_realm.h"
#include "tests/testserver/sign_in_fixture.h"
#include "tests/testserver/silent_sign_on_service.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::FileBackend;
using testserver::SignOnService;
using testserver::TestServer;
using vexlo::test::KerberosRealm;

[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

class Completion final : public IRemote
{
public:
    void OnDownloaded(const std::string& name, bool ok) override { results.push_back({name, ok}); }
    void OnUploaded(const std::string&, bool) override {}
    std::vector<std::pair<std::string, bool>> results;
};

class DomainFileSessionTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        if (!KerberosRealm::Available())
            GTEST_SKIP() << "krb5-kdc, krb5-admin-server or krb5-user missing";
        ASSERT_TRUE(m_realm.started()) << m_realm.log();
        test::SignInFixture::SetUp();
        ASSERT_TRUE(m_service.Start()) << m_service.GetError();
        m_backend.SetSignOnService(&m_service);
        m_backend.PutFile("/licence/1001/xml/url.xml", "<root version=\"2\"/>");
        StartServer([&](TestServer& server) {
            server.Always(testserver::DomainCredentialsRule(m_service, "host/localhost"));
            server.Always(testserver::DomainLoginRule(m_service));
            m_backend.Install(server);
        });
        UseProfile("operator@vexlo.test");
        GetSessionContext().settings.SetAt("UseLDAP", "1");
        ASSERT_NE(LoadServerPlugin(), nullptr);
        ASSERT_TRUE(GetSessionContext().SignIn(false, false));
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().signedIn; }));
        m_local = m_dir.path() / "url.xml";
    }

    KerberosRealm m_realm;
    SignOnService m_service{{.keytab = m_realm.serviceKeytab()}};
    FileBackend m_backend;
    std::filesystem::path m_local;
};

TEST_F(DomainFileSessionTest, TheDataSessionSignsOnWithAUuidOfItsOwn)
{
    Completion completion;
    ASSERT_TRUE(GetSessionContext().StartDownload(m_local.string(), "/licence/1001/xml/url.xml",
                                                  &completion));
    ASSERT_TRUE(WaitUntil([&] { return !completion.results.empty(); }));
    EXPECT_TRUE(completion.results.front().second);
    std::ifstream in(m_local, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "<root version=\"2\"/>");

    // Two proofs: the login's and the data session's, each used once.
    const std::vector<std::string> verified = m_service.GetVerified();
    ASSERT_EQ(verified.size(), 2u);
    EXPECT_NE(verified[0], verified[1]);
    EXPECT_FALSE(m_service.TakeVerified(verified[1]));
    EXPECT_EQ(m_backend.GetRequests().front(), "session LDAP_ID");
}

TEST_F(DomainFileSessionTest, AFailedProofEndsTheTransferAsFailed)
{
    test::LogCapture log;
    // The sign-on service is gone: the transfer cannot prove the operator.
    m_service.Stop();
    Completion completion;
    ASSERT_TRUE(GetSessionContext().StartDownload(m_local.string(), "/licence/1001/xml/url.xml",
                                                  &completion));
    ASSERT_TRUE(WaitUntil([&] { return !completion.results.empty(); }));
    EXPECT_FALSE(completion.results.front().second);
    EXPECT_TRUE(log.ProgramLogContains("Failed to authorize on Kerberos server."));
    EXPECT_TRUE(m_backend.GetRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(m_local));
}

TEST_F(DomainFileSessionTest, ASignOutEndsADataSessionWaitingForASilentService)
{
    test::LogCapture log;
    // The transfer's own proof goes to a service that takes the token and never answers.
    test::SilentSignOnService silent;
    GetKerberosTarget().port = std::to_string(silent.GetPort());
    Completion completion;
    ASSERT_TRUE(GetSessionContext().StartDownload(m_local.string(), "/licence/1001/xml/url.xml",
                                                  &completion));
    ASSERT_TRUE(WaitUntil([&] { return silent.TokenArrived(); }));

    // The sign-out waits for the transfer's thread: it ends the wait for the service.
    DisconnectServer();
    EXPECT_TRUE(silent.ClientEnded());
    platform::PumpMessages();
    // Nothing failed: the operator ended it.
    EXPECT_FALSE(log.ProgramLogContains("Failed to authorize on Kerberos server."));
    EXPECT_TRUE(m_backend.GetRequests().empty());
    EXPECT_FALSE(std::filesystem::exists(m_local));
}

} // namespace
} // namespace vexlo
