// The automatic update check at the first session-ready. The test program has no updater
// beside it, so each check that starts shows itself as the log line "Updater not found.".

#include "core/program_log.h"
#include "server/session_context.h"
#include "shell/ui/main_frame.h"
#include "tests/shell/ui/main_frame_fixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

class UpdateCheckFrameTest : public MainFrameTest
{
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            std::lock_guard lock(m_logMutex);
            m_checks += line.find("> Updater not found.") != std::string::npos ? 1 : 0;
        });
    }
    void TearDown() override
    {
        GetProgramLog().SetViewSink(nullptr);
        MainFrameTest::TearDown();
    }
    int Checks()
    {
        std::lock_guard lock(m_logMutex);
        return m_checks;
    }

    std::mutex m_logMutex;
    int m_checks = 0;
};

struct ReadyCase
{
    const char* name;
    bool right;
    int accountType;
    int checks; // over two ready sessions with a sign-out between them
};

void PrintTo(const ReadyCase& c, std::ostream* os)
{
    *os << c.name;
}

class UpdateCheckOnReadyTest : public UpdateCheckFrameTest,
                               public ::testing::WithParamInterface<ReadyCase>
{
};

TEST_P(UpdateCheckOnReadyTest, RunsOncePerProcessWithTheRight)
{
    const ReadyCase& c = GetParam();
    CMainFrame& frame = MakeFrame();
    SessionContext& session = GetSessionContext();
    session.loginInfo.accountType = c.accountType;
    if (c.right)
        Grant({"DASHBOARDS_VIEW_INSTALL"});
    session.signedOut = true;
    frame.OnSessionReady();
    EXPECT_EQ(Checks(), c.checks);
    // A reconnection, then a sign-out and a new sign-in: no second check.
    session.signedOut = false;
    frame.OnSessionReady();
    session.signedOut = true;
    frame.OnSessionReady();
    EXPECT_EQ(Checks(), c.checks);
}

INSTANTIATE_TEST_SUITE_P(Cases, UpdateCheckOnReadyTest,
                         ::testing::Values(ReadyCase{"WithTheRight", true, 1, 1},
                                           ReadyCase{"WithoutTheRight", false, 1, 0},
                                           ReadyCase{"AccountTypeTwo", true, 2, 0},
                                           ReadyCase{"AccountTypeEight", true, 8, 0}),
                         [](const ::testing::TestParamInfo<ReadyCase>& info) {
                             return info.param.name;
                         });

// The right arrives with the first ready session; a frame whose first ready session lacked
// it does not check later either.
TEST_F(UpdateCheckFrameTest, RightGrantedAfterTheFirstReadySessionStartsNoCheck)
{
    CMainFrame& frame = MakeFrame();
    GetSessionContext().signedOut = true;
    frame.OnSessionReady();
    Grant({"DASHBOARDS_VIEW_INSTALL"});
    frame.OnSessionReady();
    EXPECT_EQ(Checks(), 0);
}

} // namespace
} // namespace vexlo::test
