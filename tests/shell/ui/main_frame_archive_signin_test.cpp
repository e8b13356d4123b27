// The local chat archive as the main frame's sessions end and begin against the scripted test
// server: each operator's lines go into their own archive, and none of them is shown to the
// operator who signs in next.

#include "contacts/rizerod_store.h"
#include "core/chat_database.h"
#include "core/main_frame_messages.h"
#include "core/settings/operator_store.h"
#include "server/session_context.h"
#include "shell/ui/main_frame.h"
#include "tests/shell/ui/main_frame_server_fixture.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/server_replies.h"
#include "testserver/test_server.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo::test {
namespace {

using testserver::ProcTable;
using testserver::TestServer;

constexpr const char* kAnna = kAnnasLogin;
constexpr const char* kBen = kBensLogin;

// The talks of the archive open now, newest first (none when it cannot be read).
std::vector<std::string> ArchivedTalks()
{
    std::vector<DBChatInfo> found;
    SearchChatTranscripts(GetChatsDatabase(), "%", "", 0, found);
    std::vector<std::string> talks;
    for (const DBChatInfo& chat : found)
        talks.push_back(chat.talk);
    return talks;
}

bool AnyHolds(const std::vector<std::string>& talks, const std::string& text)
{
    return std::any_of(talks.begin(), talks.end(), [&](const std::string& talk) {
        return talk.find(text) != std::string::npos;
    });
}

// How Anna's session ends before Ben signs in: her sign-out, or her link ending with her
// session kept (Ben's sign-in on the next link ends it).
struct SessionEnd
{
    const char* name;
    std::function<void(CMainFrame&)> end;
};

class ArchiveSignInTest : public MainFrameServerFixture
{
protected:
    void BeforeTheFrameGoes() override
    {
        CloseChatsDatabase();
        for (const std::string& path : m_archives)
            std::filesystem::remove(path);
    }

    // Archives one line of a private chat into the archive the session uses now.
    static bool Archive(const std::string& sender, const std::string& text, std::int64_t time)
    {
        std::string talk;
        std::int64_t chatId = 0;
        return SaveChatTranscript(GetChatsDatabase(), sender, text, sender + ";Cleo;", talk, chatId,
                                  time);
    }

    std::vector<std::string> m_archives;
};

// Ben's sign-in never finds his own contact (the account's profile does not list him): the
// archive Anna's session used gets none of his lines and shows him none of hers, whether
// she signed out or her session was kept when her link ended.
TEST_F(ArchiveSignInTest, TheNextOperatorsLinesNeverLandInTheEndedOperatorsArchive)
{
    const std::vector<SessionEnd> ends = {
        {"sign-out", [](CMainFrame& frame) { frame.GetRouter().Execute(kSignOutCommandId); }},
        {"kept session", [](CMainFrame&) { DisconnectServer(); }},
    };
    StartAccount(false);
    ASSERT_NE(LoadServerPlugin(), nullptr);
    for (const SessionEnd& row : ends) {
        SCOPED_TRACE(row.name);
        // Told apart from the lines of the other row (without a dash, which is stored escaped).
        const std::string annas = "for Anna only " + std::to_string(&row - ends.data());
        const std::string bens = "for Ben only " + std::to_string(&row - ends.data());
        m_mainFrame.reset(static_cast<CMainFrame*>(CreateMainFrame().release()));
        ASSERT_NE(m_mainFrame, nullptr);
        m_mainFrame->MakeParts();
        // As at start: the frame hears the link's events (and, signed out, shows the login).
        m_mainFrame->OnStarted();

        UseProfile(kAnna);
        ASSERT_TRUE(GetSessionContext().SignIn(false, false));
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }))
            << testing::PrintToString(ReceivedCodes());
        ASSERT_EQ(GetRizerodStore().GetMyId(), "c1");
        const std::string annasPath = GetChatsDatabasePath();
        m_archives.push_back(annasPath);
        ASSERT_TRUE(Archive("Anna", annas, 1'300'000'000));
        ASSERT_TRUE(AnyHolds(ArchivedTalks(), annas));

        row.end(*m_mainFrame);
        ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
        const std::size_t boxes = m_boxes.Texts().size();
        UseProfile(kBen);
        ASSERT_TRUE(GetSessionContext().SignIn(false, false));
        ASSERT_TRUE(WaitUntil([&] { return m_boxes.Texts().size() > boxes; }));
        ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
        ASSERT_TRUE(GetRizerodStore().GetMyId().empty());
        m_archives.push_back(GetChatsDatabasePath());
        ASSERT_NE(m_archives.back(), annasPath);
        EXPECT_FALSE(AnyHolds(ArchivedTalks(), annas));
        Archive("Ben", bens, 1'300'000'100);
        // Had his own contact been found, his archive would hold nothing of Anna's.
        ASSERT_TRUE(ReopenChatsDatabase());
        EXPECT_FALSE(AnyHolds(ArchivedTalks(), annas));
        EXPECT_TRUE(Archive("Ben", bens + " again", 1'300'000'200));

        CloseChatsDatabase();
        GetOperatorStore().SetCurrent(kAnna);
        ASSERT_TRUE(ReopenChatsDatabase());
        const std::vector<std::string> talks = ArchivedTalks();
        EXPECT_TRUE(AnyHolds(talks, annas));
        EXPECT_FALSE(AnyHolds(talks, bens));

        // Anna's next session starts signed out, as after a start.
        if (!GetSessionContext().signedOut)
            m_mainFrame->GetRouter().Execute(kSignOutCommandId);
        m_mainFrame.reset();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace
} // namespace vexlo::test
