/*
 * Checks the one session record that GetSessionContext() hands out, and the helpers that read it:
 * skill and account lookups, the report address, server paths and the logo check. The record lives
 * as long as the process, so what one test writes into it is still there for the next unless it is
 * cleared. Tests fill its fields directly, call the method in question and compare the answer. The
 * connection parameters tested at the end are a separate record, built fresh.
 */
#include "server/session_context.h"

#include "core/program_folders.h"
#include "core/xml_serializer.h"

#include "tests/support/counting_xml_waiter.h"
#include "tests/support/forked_check.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <sys/stat.h>

using namespace vexlo;

namespace {

// The session record's settings object uses the process-wide registry under the XDG config
// folder: keep this test program's away from the user's.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

class SessionContextTest : public ::testing::Test
{
protected:
    // Empties the skills, account properties and login data after each test; the test of the
    // starting values relies on this when it runs after others. Any other field that a test
    // changes has to be put back by that test, as the waiter test does by dropping its waiters.
    void TearDown() override
    {
        SessionContext& session = GetSessionContext();
        session.skills.clear();
        session.accountProperties.clear();
        session.loginInfo = LoginInfo();
    }
};

} // namespace

TEST_F(SessionContextTest, StartsSignedOutInCommunicatorModeWithDefaultSettings)
{
    const SessionContext& session = GetSessionContext();
    EXPECT_EQ(&session, &GetSessionContext());
    EXPECT_TRUE(session.signedOut);
    EXPECT_TRUE(session.communicatorMode);
    EXPECT_FALSE(session.signedIn);
    EXPECT_FALSE(session.sessionReady);
    EXPECT_EQ(session.status, 5);
    EXPECT_EQ(session.previousStatus, 5);
    EXPECT_EQ(session.loginStatus, 5);
    EXPECT_EQ(session.ticketType, 0);
    EXPECT_EQ(session.loginInfo.accountType, -1);
    EXPECT_EQ(session.loginInfo.timeDifference, 0);
    EXPECT_EQ(session.loginInfo.reportMailAddress, kBuiltInReportMailAddress);
    EXPECT_EQ(session.settings.GetStringSetting("Language"), "1033");
    EXPECT_TRUE(session.xmlVersionWaiters.empty());
}

using test::CountingXmlWaiter;

TEST_F(SessionContextTest, AWaiterForADocumentsVersionIsToldWhenNoAnswerWillCome)
{
    SessionContext& session = GetSessionContext();
    // The record is given plain pointers to these stack objects, so they have to be dropped from
    // it before the test returns.
    CountingXmlWaiter first, second, other;
    session.SetXmlVersionWaiter("mesg.xml", &first);
    session.SetXmlVersionWaiter("url.xml", &other);
    // Asking again for the same document replaces the first waiter, which is told once.
    session.SetXmlVersionWaiter("mesg.xml", &second);
    EXPECT_EQ(first.abandoned, 1);
    session.SetXmlVersionWaiter("mesg.xml", &second);
    EXPECT_EQ(second.abandoned, 0) << "the same waiter again is no replacement";
    // A serializer's own handler owns itself and is freed when let go (the sanitizer build
    // finds it leaked otherwise).
    session.SetXmlVersionWaiter("alias.xml", new XMLHandler(nullptr, true));

    // Every waiter still registered is told once: second and other go from 0 to 1, while first
    // stays at 1 because its replacement already told it.
    session.DropXmlVersionWaiters();
    EXPECT_TRUE(session.xmlVersionWaiters.empty());
    EXPECT_EQ(first.abandoned, 1);
    EXPECT_EQ(second.abandoned, 1);
    EXPECT_EQ(other.abandoned, 1);
    EXPECT_EQ(first.answers + second.answers + other.answers, 0);
}

TEST_F(SessionContextTest, AnySkillMatchesNonEmptyPiecesExactly)
{
    SessionContext& session = GetSessionContext();
    session.skills = {"sales", "support"};
    // The list is cut at commas and each piece is compared as it stands, with case and blanks
    // counting: "x,,support," gives x, an empty piece, support and another empty piece, and
    // support matches.
    const struct
    {
        const char* list;
        bool expected;
    } cases[] = {
        {"", false},       {",,", false},         {"sales", true},
        {",,sales", true}, {"x,,support,", true}, {"Sales", false},
        {"sal", false},    {"sales ", false},     {"billing,other", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(session.HasAnySkill(c.list), c.expected) << '"' << c.list << '"';

    // An empty piece finds no match even when the skills themselves hold an empty string.
    session.skills = {""};
    EXPECT_FALSE(session.HasAnySkill(",,"));
}

TEST_F(SessionContextTest, AccountPropertiesAndFlags)
{
    SessionContext& session = GetSessionContext();
    EXPECT_EQ(session.GetAccountProperty("support_url"), "");
    EXPECT_FALSE(session.GetAccountFlag("calendar"));
    EXPECT_FALSE(session.HasSupportUrl());

    session.accountProperties["support_url"] = "";
    session.accountProperties["calendar"] = "1";
    session.accountProperties["can_change_pass"] = "01";
    // A value stored under the empty name stays out of reach: the lookup below still gives an
    // empty string.
    session.accountProperties[""] = "empty key";
    EXPECT_TRUE(session.HasSupportUrl()); // present, whatever its value
    EXPECT_TRUE(session.GetAccountFlag("calendar"));
    EXPECT_FALSE(session.GetAccountFlag("can_change_pass")); // exactly "1"
    EXPECT_EQ(session.GetAccountProperty(""), "");
    EXPECT_FALSE(session.GetAccountFlag("never stored"));
}

// Whatever stands under a logo's name in the account's folder (a pipe, a device, a folder)
// is no picture: the check of the logos at the sign-in goes on at once, never held at its
// opening nor filling memory from it.
TEST_F(SessionContextTest, WhatIsNoPictureUnderALogosNameHoldsNoSignIn)
{
    const std::filesystem::path folder = GetProgramFolder(kAccountXmlFolder);
    std::filesystem::create_directories(folder);
    const std::string logo = (folder / "logo.png").string();
    SessionContext& session = GetSessionContext();
    session.accountProperties["use_custom_logo"] = "1";
    session.accountProperties["logo_file"] = "logo.png";
    session.accountProperties["logo_name"] = "/licence/1001/gfx/img/logo.png";
    session.accountProperties["logo_md5"] = "0123456789abcdef0123456789abcdef";
    for (const test::NoFile& c : test::kNoFiles) {
        SCOPED_TRACE(c.name);
        // Each kind is made at the very path the logo settings point to, and removed afterwards so
        // that the next kind can take its place. The check runs in a child process with a time
        // limit for the kind, so a blocked opening fails this case instead of hanging the whole
        // test program.
        c.make(logo);
        EXPECT_EQ(test::RunInChild(c.seconds,
                                   [&] {
                                       GetSessionContext().UpdateCustomLogo();
                                       return true;
                                   }),
                  0);
        std::filesystem::remove(logo);
    }
}

TEST_F(SessionContextTest, ReportAddressFallsBackToTheBuiltInOne)
{
    SessionContext& session = GetSessionContext();
    // An empty address and a lone "$" both count as not set.
    const struct
    {
        const char* stored;
        std::string expected;
    } cases[] = {
        {"", kBuiltInReportMailAddress},
        {"$", kBuiltInReportMailAddress},
        {"reports@example.com", "reports@example.com"},
    };
    for (const auto& c : cases) {
        session.loginInfo.reportMailAddress = c.stored;
        EXPECT_EQ(GetReportMailAddress(), c.expected) << c.stored;
    }
}

TEST_F(SessionContextTest, ServerPathsNameTheAccount)
{
    GetSessionContext().loginInfo.accountNumber = "4711";
    EXPECT_EQ(GetSessionContext().GetAccountNumber(), "4711");
    EXPECT_EQ(GetServerXmlPath("url.xml"), "/licence/4711/xml/url.xml");
    EXPECT_EQ(GetServerImagePath("logo.png"), "/licence/4711/gfx/img/logo.png");
}

TEST(ConnectParamsTest, RecordCarriesItsOwnSizeAndTheFixedFlag)
{
    ConnectParams params;
    EXPECT_EQ(params.size, sizeof(ConnectParams));
    EXPECT_EQ(params.flag, 1);
    EXPECT_EQ(params.proxyHost, nullptr);
    EXPECT_EQ(params.proxyPort, 0u);
}
