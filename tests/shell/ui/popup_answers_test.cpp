// The operator's answers in the popups reach the asking operator through the server.

#include "contacts/rizerod_store.h"
#include "server/session_context.h"
#include "shell/ui/notification_popups.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

using namespace vexlo;

namespace {

struct AnswerCase
{
    const char* name;
    std::function<std::unique_ptr<PopupHandler>()> handler;
    int button;
    std::string line;
};

void PrintTo(const AnswerCase& c, std::ostream* os)
{
    *os << c.name << " (button " << c.button << ")";
}

class PopupAnswersTest : public test::SignInFixture,
                         public ::testing::WithParamInterface<AnswerCase>
{
protected:
    void SignInWithBob()
    {
        StartServer([](testserver::TestServer& server) { server.Always(testserver::LoginRule()); });
        UseProfile();
        ASSERT_TRUE(SignIn());
        RizerodStore& rizerods = GetRizerodStore();
        rizerods.SetMyId("c1");
        rizerods.AddDictionaryRow("name", "name", "text", "$");
        rizerods.AddDictionaryRow("ZENTRAVO", "ZENTRAVO", "im", "$");
        rizerods.InsertRizerod("c2", {{"name", "Bob"}, {"ZENTRAVO", "bob@example.com"}}, true);
    }
};

TEST_P(PopupAnswersTest, TheAnswerGoesToTheAskingOperator)
{
    const AnswerCase& c = GetParam();
    SignInWithBob();
    c.handler()->OnResult(c.button);
    const auto received =
        m_server->WaitForCommand(testserver::Pattern("VAZO0001P"), test::kServerGuard);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->line, c.line);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, PopupAnswersTest,
    ::testing::Values(
        AnswerCase{"VisitorTransferAccepted",
                   [] { return std::make_unique<TransferQuestion>("c2", "v1", true); }, 6,
                   "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;v1&#45;1&#45;1"},
        AnswerCase{"CallTransferDeclinedByTheCloseButton",
                   [] { return std::make_unique<TransferQuestion>("c2", "call 7", false); }, 0,
                   "VAZO0001P^bob@example.com^ZTOP0022C&#45;c1&#45;call 7&#45;0&#45;0"},
        AnswerCase{"FileOfferDeclined",
                   [] {
                       return std::make_unique<IncomingFileQuestion>("UUID1", "a.txt",
                                                                     "bob@example.com", 12);
                   },
                   7, "VAZO0001P^bob@example.com^ZTOP0011C&#45;a.txt&#45;0&#45;UUID1"}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

TEST_F(PopupAnswersTest, AnAnswerWhileTheLinkIsDownIsDropped)
{
    SignInWithBob();
    DisconnectServer();
    ASSERT_TRUE(WaitForEvent(4));
    ASSERT_TRUE(m_server->WaitForClosed(1, test::kServerGuard));
    TransferQuestion("c2", "v1", true).OnResult(6);
    IncomingFileQuestion("UUID1", "a.txt", "bob@example.com", 12).OnResult(6);
    platform::PumpMessages();
    for (const std::string& line : m_server->GetReceivedLines())
        EXPECT_NE(line.rfind("VAZO0001P", 0), 0u) << line;
}

} // namespace
