// "Clear private chats" on the privacy page, offscreen, against the real chats database:
// asked first, and a history that could not be deleted (its database could not be opened)
// is said so in the window, never passed over as done.

#include "administration/rights_manager.h"
#include "core/chat_database.h"
#include "core/message_box.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using namespace vexlo;
using platform::MessageBoxPresenter;
using platform::MessageBoxRequest;

namespace {

// Runs during static initialisation, before a test asks for the path of the chats database and
// deletes the file there.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// Says yes to whatever is asked, so the clear goes ahead. The tests rely on the order of the
// boxes: index 0 is the question, with its error flag off, and index 1, if there is one, is the
// failure.
class Answers final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        errors.push_back(request.error);
        return platform::IDYES;
    }
    std::vector<std::string> texts;
    std::vector<bool> errors;
};

class ClearPrivateChatsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        SetMessageBoxPresenter(&m_answers);
        GetSessionContext().settings.SetAt("PrivateChatsSave", "1");
        OperatorStore& store = GetOperatorStore();
        // The store outlives a single test, so the profile is added only when an earlier test has
        // not left it there.
        if (!store.Find("op@example.com").Get())
            store.Add(new Operator("op@example.com"));
        store.SetCurrent("op@example.com");
        GetRightsManager().ClearRights();
    }
    void TearDown() override
    {
        // Both tests end with the database open again, so it is closed here, between tests.
        CloseChatsDatabase();
        SetMessageBoxPresenter(nullptr);
    }

    Answers m_answers;
};

TEST_F(ClearPrivateChatsTest, AHistoryThatCouldNotBeDeletedIsSaidSo)
{
    struct Case
    {
        const char* name;
        bool archive; // a chat is archived first
        bool open;
        std::size_t boxes;
    };
    // The three cases share one window handler and differ in what it finds: an empty archive, one
    // chat, or one chat behind a closed database. Only the last expects a second box.
    for (const Case& c : {Case{"nothing was ever archived: only the question", false, true, 1},
                          Case{"the history is deleted: only the question", true, true, 1},
                          Case{"the database is closed: the question and why", true, false, 2}}) {
        SCOPED_TRACE(c.name);
        m_answers.texts.clear();
        m_answers.errors.clear();
        // Each case starts from an empty archive; a chat left by the case before would spoil the
        // count below. A file that does not exist is no error for remove, so the first case needs
        // no check.
        std::filesystem::remove(GetChatsDatabasePath());
        ASSERT_TRUE(ReopenChatsDatabase()) << GetChatsDatabasePath();
        if (c.archive) {
            std::string talk;
            std::int64_t row = 0;
            ASSERT_TRUE(
                SaveChatTranscript(GetChatsDatabase(), "Bob", "Hello", "c1;c2;", talk, row, 1));
        }
        // Closed only after the chat was saved, so that there is something the clear fails to
        // delete.
        if (!c.open)
            CloseChatsDatabase();
        PreferencesDlg window({}, nullptr, 0);
        // The window is never shown and no link is clicked; the handler is called directly and its
        // boxes go to m_answers.
        window.OnClearPrivateChatsLink();
        // The closed case needs the database back before its chats can be counted.
        ASSERT_TRUE(ReopenChatsDatabase());
        std::vector<DBChatInfo> left;
        SearchChatTranscripts(GetChatsDatabase(), "%", "", 0, left);
        // With the database closed the one saved chat must still be there; in the open cases
        // nothing may be left.
        EXPECT_EQ(left.size(), c.open ? 0u : 1u);
        // Fatal on a mismatch, since the lines below index into the recorded boxes.
        ASSERT_EQ(m_answers.texts.size(), c.boxes);
        EXPECT_FALSE(m_answers.errors[0]) << "the question";
        if (c.boxes == 2) {
            EXPECT_TRUE(m_answers.errors[1]);
            EXPECT_NE(m_answers.texts[1].find("could not be deleted"), std::string::npos)
                << m_answers.texts[1];
        }
    }
}

} // namespace

// Another instance of the program holds the archive (a chat of its own being written, or a
// clear of its own under way): the window says so at once instead of standing frozen for the
// database's whole busy timeout, and every chat stays with all of its lines.
TEST_F(ClearPrivateChatsTest, AnArchiveInUseElsewhereIsSaidSoAndKeptWhole)
{
    struct Case
    {
        const char* name;
        const char* lock;
    };
    // In SQLite "begin immediate" takes the write lock at once while others may still read; "begin
    // exclusive" also shuts out readers when a rollback journal is used. The clear must give up in
    // both states.
    for (const Case& c : {Case{"the other instance writes", "begin immediate;"},
                          Case{"the other instance commits", "begin exclusive;"}}) {
        SCOPED_TRACE(c.name);
        m_answers.texts.clear();
        m_answers.errors.clear();
        std::filesystem::remove(GetChatsDatabasePath());
        ASSERT_TRUE(ReopenChatsDatabase()) << GetChatsDatabasePath();
        // The same two variables go through all three saves, so the lines belong to one chat; talk
        // is compared with the stored text at the end.
        std::string talk;
        std::int64_t row = 0;
        ASSERT_TRUE(SaveChatTranscript(GetChatsDatabase(), "Bob", "Hello", "c1;c2;", talk, row, 1));
        ASSERT_TRUE(SaveChatTranscript(GetChatsDatabase(), "me", "Hi", "", talk, row, 2));
        ASSERT_TRUE(FlushChatTranscripts(GetChatsDatabase()));
        // Saved after the flush and not flushed itself, so the refused clear meets a line that is
        // still waiting.
        ASSERT_TRUE(SaveChatTranscript(GetChatsDatabase(), "Bob", "waiting", "", talk, row, 3));

        // SQLite locks between connections, so a second connection in this process can play the
        // other instance.
        SqliteDatabase other;
        ASSERT_TRUE(other.Open(GetChatsDatabasePath())) << other.LastErrorMessage();
        ASSERT_TRUE(other.Execute(c.lock)) << other.LastErrorMessage();
        {
            // The inner scope destroys the window before the rollback, so its whole life falls
            // under the lock.
            PreferencesDlg window({}, nullptr, 0);
            window.OnClearPrivateChatsLink();
        }
        // Releases the lock, without which the exclusive case would block the search below.
        ASSERT_TRUE(other.Execute("rollback;")) << other.LastErrorMessage();

        ASSERT_EQ(m_answers.texts.size(), 2u);
        EXPECT_TRUE(m_answers.errors[1]);
        EXPECT_EQ(m_answers.texts[1], LoadResString(61605));
        {
            // The timeout belongs to the connection, so it is read back from the program's own
            // one; a shorter wait left behind by the clear would show here.
            SqliteStatement wait = GetChatsDatabase().Prepare("pragma busy_timeout;");
            ASSERT_EQ(wait.Step(), SqliteStatement::StepResult::Row);
            EXPECT_EQ(wait.ColumnInt64(0), kChatsDatabaseBusyTimeoutMs)
                << "searches keep their wait";
        }
        std::vector<DBChatInfo> left;
        ASSERT_TRUE(SearchChatTranscripts(GetChatsDatabase(), "%", "", 0, left));
        ASSERT_EQ(left.size(), 1u);
        EXPECT_EQ(left[0].talk, talk) << "every line, the waiting one too";
    }
}
