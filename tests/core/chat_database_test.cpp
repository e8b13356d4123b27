#include "core/chat_database.h"

#include "conversations/history_search.h"
#include "core/line_escape.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/time_helpers.h"
#include "platform/ipc/named_lock.h"
#include "server/session_context.h"
#include "tests/support/failing_writes.h"
#include "tests/support/forked_check.h"
#include "tests/support/fresh_process.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"
#include "tests/support/mapped_libraries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vexlo {
namespace {

// 2010-03-07 14:05:09 in Warsaw (CET).
constexpr std::int64_t kMarch7 = 1267967109;

// A fresh database file in a temporary folder, private chats archived, Warsaw time.
class ChatDatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (const char* tz = std::getenv("TZ"))
            m_savedTz = tz;
        setenv("TZ", "Europe/Warsaw", 1);
        tzset();
        Preferences& settings = GetSessionContext().settings;
        m_hadSetting = settings.Lookup("PrivateChatsSave", &m_savedSetting);
        settings.SetAt("PrivateChatsSave", "1");
        m_path = m_dir.str() + "/chats.db";
        ASSERT_TRUE(m_db.Open(m_path)) << m_db.LastErrorMessage();
    }

    void TearDown() override
    {
        Preferences& settings = GetSessionContext().settings;
        if (m_hadSetting)
            settings.SetAt("PrivateChatsSave", m_savedSetting);
        else
            settings.RemoveKey("PrivateChatsSave");
        if (m_savedTz)
            setenv("TZ", m_savedTz->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    std::int64_t Count(const std::string& sql)
    {
        SqliteStatement query = m_db.Prepare(sql);
        EXPECT_EQ(query.Step(), SqliteStatement::StepResult::Row) << m_db.LastErrorMessage();
        return query.ColumnInt64(0);
    }

    test::ScopedXdgHome m_home;
    test::TempDir m_dir;
    std::string m_path;
    ChatsDatabase m_db{kChatsDatabaseBusyTimeoutMs};
    std::optional<std::string> m_savedTz;
    bool m_hadSetting = false;
    std::string m_savedSetting;
};

// The database library is mapped with the first database opened, not when the program
// starts; a database that was never opened answers as a closed one without it. The tests
// before have opened databases in this process: the start is a fresh process's.
TEST(SqliteLibraryTest, TheFirstDatabaseOpenedLoadsTheDatabaseLibrary)
{
    test::ExpectInFreshProcess([] {
        EXPECT_FALSE(test::IsLibraryMapped("libsqlite3"));
        {
            SqliteDatabase closed;
            EXPECT_FALSE(closed.Prepare("select 1;").IsValid());
            EXPECT_EQ(closed.LastErrorMessage(), "Database not open");
            EXPECT_FALSE(closed.Execute("select 1;"));
            EXPECT_EQ(closed.GetPath(), "");
            EXPECT_EQ(closed.LastInsertRowId(), 0);
            closed.Close();
        }
        EXPECT_FALSE(test::IsLibraryMapped("libsqlite3"));

        test::TempDir dir;
        const std::string path = dir.str() + "/first.db";
        SqliteDatabase db;
        ASSERT_TRUE(db.Open(path)) << db.LastErrorMessage();
        EXPECT_TRUE(test::IsLibraryMapped("libsqlite3"));
        EXPECT_EQ(db.GetPath(), path);
        ASSERT_TRUE(db.Execute("create table t(x text);"));
        ASSERT_TRUE(db.Execute("insert into t values(?1);", {std::string_view("one")}));
        EXPECT_EQ(db.LastInsertRowId(), 1);
        SqliteStatement query = db.Prepare("select x from t;");
        ASSERT_EQ(query.Step(), SqliteStatement::StepResult::Row);
        EXPECT_EQ(query.ColumnText(0), "one");
        EXPECT_FALSE(db.Execute("select * from missing;"));
        EXPECT_NE(db.LastErrorMessage().find("missing"), std::string::npos)
            << db.LastErrorMessage();
    });
}

// When the database library cannot be loaded, every open fails with the reason and nothing
// else happens. The loader reads its search path when a process starts, so the case runs in
// a child started with a file that is no library first on that path.
TEST(SqliteLibraryTest, ALibraryThatCannotBeLoadedFailsEveryOpenWithTheReason)
{
    test::TempDir dir;
    const test::UnloadableLibrary library("libsqlite3.so.0");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            SqliteDatabase first;
            SqliteDatabase second;
            const bool opened =
                first.Open(dir.str() + "/first.db") || second.Open(dir.str() + "/second.db");
            const std::string prefix = "The database library libsqlite3.so.0 could not be loaded: ";
            const bool explained = first.LastErrorMessage().rfind(prefix, 0) == 0 &&
                                   second.LastErrorMessage() == first.LastErrorMessage() &&
                                   first.LastErrorMessage().size() > prefix.size();
            std::fprintf(stderr, "%s\n", first.LastErrorMessage().c_str());
            std::exit(!opened && !first.IsOpen() && !first.Prepare("select 1;").IsValid() &&
                              explained
                          ? 0
                          : 1);
        },
        ::testing::ExitedWithCode(0), "could not be loaded: .*libsqlite3.so.0");
    EXPECT_FALSE(std::filesystem::exists(dir.str() + "/first.db"));
}

TEST_F(ChatDatabaseTest, FirstMessageInsertsTheChatAndLaterOnesUpdateIt)
{
    std::string talk;
    std::int64_t chatId = 0;
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "Hello", "me;Ola;", talk, chatId, kMarch7));
    EXPECT_GT(chatId, 0);
    EXPECT_EQ(talk, "20100307140509-Ola-Hello-");
    const std::int64_t firstId = chatId;
    ASSERT_TRUE(SaveChatTranscript(m_db, "me", "Hi there", "ignored;", talk, chatId, kMarch7 + 60));
    EXPECT_EQ(chatId, firstId);
    EXPECT_EQ(talk, "20100307140509-Ola-Hello-20100307140609-me-Hi there-");

    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 0, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].chatId, std::to_string(firstId));
    EXPECT_EQ(found[0].creationDate, "2010-03-07 14:05:09");
    EXPECT_EQ(found[0].talk, talk);
    EXPECT_EQ(found[0].members, "me;Ola;"); // written once, at insert
}

TEST_F(ChatDatabaseTest, NothingIsArchivedWhenPrivateChatsAreNotSaved)
{
    GetSessionContext().settings.SetAt("PrivateChatsSave", "0");
    std::string talk = "before";
    std::int64_t chatId = 0;
    EXPECT_FALSE(SaveChatTranscript(m_db, "Ola", "Hello", "me;Ola;", talk, chatId, kMarch7));
    EXPECT_EQ(talk, "before");
    EXPECT_EQ(chatId, 0);
    bool exists = true;
    ASSERT_TRUE(m_db.TableExists("chat", exists));
    EXPECT_FALSE(exists);
}

// A history reader splits the talk at "-" and unescapes each field: names such as
// "Jean-Pierre" and texts full of escape characters must not shift the fields.
TEST_F(ChatDatabaseTest, TranscriptWithEscapeCharactersInNameAndTextRoundTrips)
{
    const std::pair<std::string, std::string> messages[] = {
        {"Jean-Pierre", "a-b ^ c & d"},
        {"<b>x</b> & co", "line one\r\nline two - &#45; &amp; %5E"},
        {"-", "-"},
    };
    std::string talk;
    std::int64_t chatId = 0;
    std::int64_t time = kMarch7;
    for (const auto& [name, text] : messages)
        ASSERT_TRUE(SaveChatTranscript(m_db, name, text, "m;", talk, chatId, time++));

    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 0, found));
    ASSERT_EQ(found.size(), 1u);
    std::vector<std::string> fields;
    std::string field;
    for (const char c : found[0].talk) {
        if (c == '-') {
            UnescapeField(field);
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    EXPECT_TRUE(field.empty()); // every entry ends with "-"
    ASSERT_EQ(fields.size(), 3 * std::size(messages));
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        EXPECT_EQ(fields[3 * i],
                  FormatLocalTime(kMarch7 + static_cast<std::int64_t>(i), "%Y%m%d%H%M%S"));
        EXPECT_EQ(fields[3 * i + 1], messages[i].first);
        EXPECT_EQ(fields[3 * i + 2], messages[i].second);
    }
}

// A colleague's message may be empty, and a sender may have no name: the history still
// reads every line of the chat with its own time, sender and text.
TEST_F(ChatDatabaseTest, EmptyNamesAndTextsKeepTheLinesAfterThemInPlace)
{
    const std::pair<std::string, std::string> messages[] = {
        {"Ann", "first"}, {"", "no sender"}, {"Bob", ""}, {"", ""}, {"Cid", "last"},
    };
    std::string talk;
    std::int64_t chatId = 0;
    std::int64_t time = kMarch7;
    for (const auto& [name, text] : messages)
        ASSERT_TRUE(SaveChatTranscript(m_db, name, text, "m;", talk, chatId, time++));

    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 0, found));
    ASSERT_EQ(found.size(), 1u);
    const std::vector<TranscriptEntry> entries = ParseTranscript(found[0].talk);
    ASSERT_EQ(entries.size(), std::size(messages)) << found[0].talk;
    for (std::size_t i = 0; i < std::size(messages); ++i) {
        EXPECT_EQ(entries[i].stamp,
                  FormatLocalTime(kMarch7 + static_cast<std::int64_t>(i), "%Y%m%d%H%M%S"));
        std::string author = entries[i].author;
        UnescapeField(author);
        EXPECT_EQ(author.find_first_not_of(' ') == std::string::npos ? std::string() : author,
                  messages[i].first);
        EXPECT_EQ(ReadableMessage(entries[i].message), messages[i].second);
    }
}

// Every name and text reads back from the archive as it was written, also one that holds the
// old caret form "%5E;" or an escape of "%" literally (a NUL is never archived; a line end
// reads back as CR LF), and the typed text finds its chat.
TEST_F(ChatDatabaseTest, EveryTextReadsBackFromTheArchiveAsItWasWritten)
{
    std::vector<std::string> texts = {
        "%5E;",    "a%5E;b",   "%%5E;", "%5E;%5E;", "%25;",   "&#37;",  "&#37;5E;",
        "%5E%5E;", "%5E&#94;", "100%",  "%5e;",     "^%5E;^", "%5E;-x", "&amp;%5E;",
    };
    for (const test::HostileText& row : test::HostileTexts())
        texts.push_back(row.text);
    const auto expected = [](const std::string& text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\0')
                continue;
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
                out += '\r';
            out += text[i];
        }
        return out;
    };
    std::int64_t time = kMarch7;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(testing::Message() << i << ": " << texts[i].substr(0, 40));
        // Two lines, so that the text is both in the chat's row and in a later line.
        std::string talk;
        std::int64_t chatId = 0;
        const std::string member = "me;t" + std::to_string(i) + ";";
        ASSERT_TRUE(SaveChatTranscript(m_db, texts[i], texts[i], member, talk, chatId, time));
        ASSERT_TRUE(SaveChatTranscript(m_db, texts[i], texts[i], member, talk, chatId, time + 1));
        time += 86400;
        std::vector<DBChatInfo> found;
        ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "t" + std::to_string(i), 0, found));
        ASSERT_EQ(found.size(), 1u);
        const std::vector<TranscriptEntry> entries = ParseTranscript(found[0].talk);
        ASSERT_EQ(entries.size(), 2u);
        for (const TranscriptEntry& entry : entries) {
            std::string author = entry.author;
            UnescapeField(author);
            EXPECT_EQ(author, expected(texts[i]));
            EXPECT_EQ(ReadableMessage(entry.message), expected(texts[i]));
        }
        if (texts[i].size() < 1000 &&
            texts[i].find_first_of(std::string("\r\n\0", 3)) == std::string::npos) {
            ASSERT_TRUE(SearchChatTranscripts(m_db, BuildTranscriptPattern(texts[i]),
                                              "t" + std::to_string(i), 0, found));
            EXPECT_EQ(found.size(), 1u);
        }
    }
    // Archives written before keep reading as they did: their "%5E;" is the old form of "^".
    ASSERT_TRUE(m_db.Execute("insert into chat values (100000, '2009-01-01 00:00:00', "
                             "'20090101000000-a%5E;b-x%5E;y &#94; z &amp;#37;-', 'me;old;');"));
    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(m_db, BuildTranscriptPattern("x^y"), "old", 0, found));
    ASSERT_EQ(found.size(), 1u);
    const std::vector<TranscriptEntry> entries = ParseTranscript(found[0].talk);
    ASSERT_EQ(entries.size(), 1u);
    std::string author = entries[0].author;
    UnescapeField(author);
    EXPECT_EQ(author, "a^b");
    EXPECT_EQ(ReadableMessage(entries[0].message), "x^y ^ z &#37;");
}

TEST_F(ChatDatabaseTest, SixtyFourBitChatIdsAreUpdatedInPlace)
{
    ASSERT_TRUE(m_db.Execute("create table chat(chat_id INTEGER PRIMARY KEY, creation_date "
                             "timestamp, talk text, members text);"));
    ASSERT_TRUE(m_db.Execute("insert into chat values (5000000000, '2009-01-01 00:00:00', "
                             "'old', 'x;');"));
    std::string talk;
    std::int64_t chatId = 0;
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "one", "me;Ola;", talk, chatId, kMarch7));
    EXPECT_EQ(chatId, 5000000001);
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "two", "me;Ola;", talk, chatId, kMarch7 + 1));
    // The later line is stored under the chat's 64-bit id.
    ASSERT_TRUE(FlushChatTranscripts(m_db));
    EXPECT_EQ(Count("select count(*) from chat_line where chat_id=5000000001 and entry like "
                    "'%two-'"),
              1);
    EXPECT_EQ(Count("select count(*) from chat where talk='old'"), 1); // untouched
}

TEST_F(ChatDatabaseTest, SearchPagesNewestFirst)
{
    std::vector<DBChatInfo> found{DBChatInfo{}};
    EXPECT_FALSE(SearchChatTranscripts(m_db, "%", "", 0, found)); // nothing archived yet
    EXPECT_TRUE(found.empty());

    for (int i = 0; i < 30; ++i) {
        std::string talk;
        std::int64_t chatId = 0;
        ASSERT_TRUE(SaveChatTranscript(m_db, "V" + std::to_string(i), "text " + std::to_string(i),
                                       "me;V" + std::to_string(i) + ";", talk, chatId,
                                       kMarch7 + i * 3600));
    }
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 0, found));
    ASSERT_EQ(found.size(), static_cast<std::size_t>(kTranscriptPageSize));
    EXPECT_EQ(found.front().members, "me;V29;");
    EXPECT_EQ(found.back().members, "me;V5;");
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 25, found));
    ASSERT_EQ(found.size(), 5u);
    EXPECT_EQ(found.back().members, "me;V0;");
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 40, found));
    EXPECT_TRUE(found.empty());

    ASSERT_TRUE(SearchChatTranscripts(m_db, "%text 1%", "", 0, found));
    EXPECT_EQ(found.size(), 11u); // 1 and 10 to 19
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "V2;", 0, found));
    EXPECT_EQ(found.size(), 1u) << "a trailing \";\" of the member changes nothing";
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "V2", 0, found));
    ASSERT_EQ(found.size(), 1u) << "V2 is a whole member: V20 to V29 are other members";
    EXPECT_EQ(found[0].members, "me;V2;");
}

TEST_F(ChatDatabaseTest, MembersAndPatternTextsMatchLiterally)
{
    const std::string members[] = {"me;100%;", "me;a_b;", "me;O'Brien;", "me;axb;", "me;x\\y;"};
    for (const std::string& m : members) {
        std::string talk;
        std::int64_t chatId = 0;
        ASSERT_TRUE(SaveChatTranscript(m_db, "n", "50% off_now", m, talk, chatId, kMarch7));
    }
    // A member matches one whole entry of the list, its characters literally.
    const std::pair<std::string, std::size_t> searches[] = {
        {"%", 0},   {"_", 0},   {"a_b", 1}, {"O'Brien", 1}, {"x\\y", 1},
        {"'", 0},   {"me;", 5}, {"me", 5},  {"100%", 1},    {"' or '1'='1", 0},
        {"axb", 1}, {"a", 0},   {"x", 0},
    };
    std::vector<DBChatInfo> found;
    for (const auto& [text, count] : searches) {
        ASSERT_TRUE(SearchChatTranscripts(m_db, "%", text, 0, found)) << text;
        EXPECT_EQ(found.size(), count) << text;
    }
    ASSERT_TRUE(
        SearchChatTranscripts(m_db, "%" + EscapeLikePattern("50% off_") + "%", "", 0, found));
    EXPECT_EQ(found.size(), 5u);
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%" + EscapeLikePattern("5%") + "%", "", 0, found));
    EXPECT_TRUE(found.empty());
}

TEST_F(ChatDatabaseTest, TypedWordsFindTheirEscapedTextOnly)
{
    // Each chat: its members and one message.
    const std::pair<const char*, const char*> chats[] = {
        {"me;c1;", "Call Jean-Pierre today"},
        {"me;c12;", "is a<b & b>c?"},
        {"me;c1;", "50% off_now"},
        {"me;c12;", "Jean Pierre said hi"},
    };
    std::int64_t time = kMarch7;
    for (const auto& [members, text] : chats) {
        std::string talk;
        std::int64_t chatId = 0;
        ASSERT_TRUE(SaveChatTranscript(m_db, "n", text, members, talk, chatId, time++));
    }
    struct Case
    {
        const char* words;
        const char* member;
        std::vector<std::string> texts; // the messages found, newest first
    };
    const Case cases[] = {
        {"Jean-Pierre", "", {"Call Jean-Pierre today"}},
        // The blank is any one character as shown, a hyphen too...
        {"Jean Pierre", "", {"Jean Pierre said hi", "Call Jean-Pierre today"}},
        {"a<b", "", {"is a<b & b>c?"}},
        {"& b>", "", {"is a<b & b>c?"}},
        {"%", "", {"50% off_now"}},
        {"Jean_Pierre", "", {}}, // ...but a typed "_" is itself
        {"off_", "", {"50% off_now"}},
        {"", "c1", {"50% off_now", "Call Jean-Pierre today"}},
        {"", "c12", {"Jean Pierre said hi", "is a<b & b>c?"}},
        {"Jean", "c1", {"Call Jean-Pierre today"}},
    };
    for (const Case& c : cases) {
        std::vector<DBChatInfo> found;
        ASSERT_TRUE(
            SearchChatTranscripts(m_db, BuildTranscriptPattern(c.words), c.member, 0, found))
            << c.words;
        std::vector<std::string> texts;
        for (const DBChatInfo& chat : found) {
            std::string text = chat.talk.substr(chat.talk.find("-n-") + 3);
            text.pop_back();
            UnescapeField(text);
            texts.push_back(text);
        }
        EXPECT_EQ(texts, c.texts) << "words \"" << c.words << "\", member " << c.member;
    }
    EXPECT_EQ(BuildTranscriptPattern(""), "%%");
    EXPECT_EQ(BuildTranscriptPattern("a b-"), "%a_b-%");
}

// Whether the text as shown holds the typed words: letters in any case (beyond ASCII only for
// words beyond ASCII, as LIKE does), a blank any one byte.
bool ShownTextHolds(const std::string& shown, const std::string& words)
{
    const bool ascii = std::all_of(words.begin(), words.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const auto lower = [ascii](const std::string& text) {
        if (!ascii)
            return LowerCaseText(text);
        std::string lowered = text;
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return lowered;
    };
    const std::string text = lower(shown);
    const std::string pattern = lower(words);
    for (std::size_t at = 0; at + pattern.size() <= text.size(); ++at) {
        std::size_t i = 0;
        while (i < pattern.size() && (pattern[i] == ' ' || pattern[i] == text[at + i]))
            ++i;
        if (i == pattern.size())
            return true;
    }
    return false;
}

// The typed words find the chats whose messages, as the history shows them, hold them: never
// the escapes the archive keeps in their place ("&#45;" for a hyphen, "<BR>" for a line break,
// "&lt;" for "<"), whether the words would match an escape whole, in part or across its end.
TEST_F(ChatDatabaseTest, TypedWordsMatchTheShownTextNotItsEscapes)
{
    std::vector<std::string> messages = {
        "Jean-Pierre",
        "first line\r\nsecond line",
        "is a<b?",
        "Tom & Jerry > Spike",
        "typed &#45; and &amp; and <BR> literally",
        "100% sure",
        "snake_case",
        "say \"hi\", it's",
        "Grüße-Müller",
        "brb, room 45",
        "x&y",
        "^caret",
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.text.size() < 1000)
            messages.push_back(row.text);
    }
    // A day apart: no stamp holds the digits of the words below.
    std::int64_t time = kMarch7;
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        std::string talk;
        std::int64_t chatId = 0;
        ASSERT_TRUE(SaveChatTranscript(m_db, "n", messages[i], "me;m" + std::to_string(i) + ";",
                                       talk, chatId, time))
            << i;
        time += 86400;
        // What the history page shows of the message.
        std::string escaped = messages[i];
        EscapeField(escaped);
        shown.push_back(ReadableMessage(escaped));
    }
    const std::string words[] = {
        "-",     "45",   "#45;", "&#45;", "br",    "BR>",   "<BR>",           "<",
        "lt",    "&lt;", "gt;",  ">",     "&",     "amp",   "&amp;",          "%",
        "_",     "\"",   "'",    ";",     "#",     "e-M",   "Müller",         "ße#45",
        "ÜßE-M", "^",    "#94;", "x y",   "x amp", "ine s", "line\r\nsecond", "a<b",
    };
    for (const std::string& typed : words) {
        std::set<std::string> expected;
        for (std::size_t i = 0; i < messages.size(); ++i) {
            if (ShownTextHolds(shown[i], typed))
                expected.insert("me;m" + std::to_string(i) + ";");
        }
        std::set<std::string> found;
        std::vector<DBChatInfo> page;
        for (int offset = 0;; offset += kTranscriptPageSize) {
            ASSERT_TRUE(
                SearchChatTranscripts(m_db, BuildTranscriptPattern(typed), "", offset, page))
                << typed << ": " << m_db.LastErrorMessage();
            for (const DBChatInfo& chat : page)
                EXPECT_TRUE(found.insert(chat.members).second) << typed << ": " << chat.members;
            if (page.size() < static_cast<std::size_t>(kTranscriptPageSize))
                break;
        }
        EXPECT_EQ(found, expected) << "words \"" << typed << "\"";
    }
}

// The typed words find their text whatever the case of its letters, in every script, as
// they do for ASCII letters; the blank still stands for any one character (a letter beyond
// ASCII is one), and a typed "_" or "%" is still itself.
TEST_F(ChatDatabaseTest, TypedWordsFindTheirTextInAnyLetterCase)
{
    const std::pair<const char*, const char*> chats[] = {
        {"me;c1;", "Frau Müller kommt"},
        {"me;c2;", "été 2026"},
        {"me;c3;", "ПРИВЕТ, Ωμέγα"},
        {"me;c4;", "100% ŒUVRE_X"},
    };
    std::int64_t time = kMarch7;
    for (const auto& [members, text] : chats) {
        std::string talk;
        std::int64_t chatId = 0;
        ASSERT_TRUE(SaveChatTranscript(m_db, "n", text, members, talk, chatId, time++));
    }
    struct Case
    {
        const char* words;
        std::vector<std::string> members; // of the chats found, newest first
    };
    const Case cases[] = {
        {"müller", {"me;c1;"}},
        {"MÜLLER", {"me;c1;"}},
        {"m ller", {"me;c1;"}},
        {"ÉTÉ", {"me;c2;"}},
        {"Été 2026", {"me;c2;"}},
        {"привет, ΩΜΈΓΑ", {"me;c3;"}},
        {"œuvre_x", {"me;c4;"}},
        {"œuvre x", {"me;c4;"}},
        {"œuvre-x", {}},
        {"100% œ", {"me;c4;"}},
        {"10% œ", {}},
        {"mueller", {}},
        {"", {"me;c4;", "me;c3;", "me;c2;", "me;c1;"}},
    };
    for (const Case& c : cases) {
        std::vector<DBChatInfo> found;
        ASSERT_TRUE(SearchChatTranscripts(m_db, BuildTranscriptPattern(c.words), "", 0, found))
            << c.words << ": " << m_db.LastErrorMessage();
        std::vector<std::string> members;
        for (const DBChatInfo& chat : found)
            members.push_back(chat.members);
        EXPECT_EQ(members, c.members) << "words \"" << c.words << "\"";
    }
}

// Outside texts of every kind the search box can hold (broken UTF-8, NUL, markup, other
// scripts) are archived and found by their own words in another letter case, and by
// nothing they do not hold.
TEST_F(ChatDatabaseTest, HostileTextsAreFoundByTheirOwnWordsInAnyLetterCase)
{
    std::vector<const test::HostileText*> rows;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.singleLine && row.text.size() < 1000)
            rows.push_back(&row);
    }
    std::int64_t time = kMarch7;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string talk;
        std::int64_t chatId = 0;
        ASSERT_TRUE(SaveChatTranscript(m_db, "n", "ÉTÉ " + rows[i]->text,
                                       "me;h" + std::to_string(i) + ";", talk, chatId, time++))
            << rows[i]->name;
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string member = "h" + std::to_string(i);
        std::vector<DBChatInfo> found;
        ASSERT_TRUE(SearchChatTranscripts(m_db, BuildTranscriptPattern("été " + rows[i]->text),
                                          member, 0, found))
            << rows[i]->name << ": " << m_db.LastErrorMessage();
        EXPECT_EQ(found.size(), 1u) << rows[i]->name;
        ASSERT_TRUE(SearchChatTranscripts(m_db, BuildTranscriptPattern(rows[i]->text + "Müller"),
                                          member, 0, found))
            << rows[i]->name;
        EXPECT_TRUE(found.empty()) << rows[i]->name;
    }
}

// fold_case lower-cases every script one character for one, and leaves alone what is not a
// character (broken or overlong UTF-8, surrogates) and NULL.
TEST_F(ChatDatabaseTest, FoldCaseLowersEveryScriptAndKeepsBrokenBytes)
{
    const std::pair<std::string, std::string> cases[] = {
        {"ÀÉÎÕÜ ÇŒ", "àéîõü çœ"},
        {"ΑΒΓ ЖЩЯ ԱԲ", "αβγ жщя աբ"},
        {"Mixed ASCII 123 _%\\", "mixed ascii 123 _%\\"},
        {"\xC3", "\xC3"},
        {"A\xC3(B", "a\xC3(b"},
        {"\xC0\xAF\xE0\x80\x80", "\xC0\xAF\xE0\x80\x80"},
        {"\xED\xA0\x80X", "\xED\xA0\x80x"},
        {"\xF4\x90\x80\x80Y", "\xF4\x90\x80\x80y"},
        {std::string("N\0Ü", 4), std::string("n\0ü", 4)},
        {"", ""},
    };
    for (const auto& [text, lowered] : cases) {
        SqliteStatement query = m_db.Prepare("select fold_case(?1);", {std::string_view(text)});
        ASSERT_EQ(query.Step(), SqliteStatement::StepResult::Row) << m_db.LastErrorMessage();
        EXPECT_EQ(query.ColumnText(0), lowered) << text;
    }
    EXPECT_EQ(Count("select fold_case(null) is null;"), 1);
}

TEST_F(ChatDatabaseTest, DeleteTranscripts)
{
    const std::uint64_t generation = GetChatTranscriptsGeneration();
    EXPECT_FALSE(DeleteChatTranscripts(m_db)); // no table chat
    EXPECT_EQ(GetChatTranscriptsGeneration(), generation);
    std::string talk;
    std::int64_t chatId = 0;
    ASSERT_TRUE(SaveChatTranscript(m_db, "n", "t", "m;", talk, chatId, kMarch7));
    EXPECT_TRUE(DeleteChatTranscripts(m_db));
    EXPECT_EQ(Count("select count(*) from chat"), 0);
    // Chats that hold a row id from before must start new rows.
    EXPECT_EQ(GetChatTranscriptsGeneration(), generation + 1);
}

// A delete that fails leaves the history as it was: every chat with all of its lines, those
// still waiting in the journal among them, and the operator is told it stays.
TEST_F(ChatDatabaseTest, AHistoryThatCouldNotBeDeletedStaysWhole)
{
    enum class Refusal { AnotherInstanceReads, RefusedPartWay };
    struct Case
    {
        const char* name;
        Refusal refusal;
    };
    const Case cases[] = {
        {"AnotherInstanceReadsTheArchive", Refusal::AnotherInstanceReads},
        {"TheChatsRefuseTheirDelete", Refusal::RefusedPartWay},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.str() + "/kept" + std::to_string(run++) + ".db";
        ChatsDatabase db(0);
        ASSERT_TRUE(db.Open(path)) << db.LastErrorMessage();
        std::string talk;
        std::int64_t chatId = 0;
        ASSERT_TRUE(SaveChatTranscript(db, "Ola", "first", "me;Ola;", talk, chatId, kMarch7));
        ASSERT_TRUE(FlushChatTranscripts(db));
        ASSERT_TRUE(SaveChatTranscript(db, "me", "stored", "", talk, chatId, kMarch7 + 1));
        ASSERT_TRUE(FlushChatTranscripts(db));
        ASSERT_TRUE(SaveChatTranscript(db, "Ola", "waiting", "", talk, chatId, kMarch7 + 2));
        ASSERT_TRUE(std::filesystem::exists(path + "-lines")) << "the last line waits";

        ChatsDatabase other(0);
        ASSERT_TRUE(other.Open(path)) << other.LastErrorMessage();
        std::optional<SqliteStatement> reading;
        if (c.refusal == Refusal::AnotherInstanceReads) {
            // A search of the other instance, its read still going on.
            reading = other.Prepare("select talk from chat;");
            ASSERT_EQ(reading->Step(), SqliteStatement::StepResult::Row);
        } else {
            ASSERT_TRUE(other.Execute("create trigger kept before delete on chat begin "
                                      "select raise(abort, 'kept'); end;"));
        }
        const std::uint64_t generation = GetChatTranscriptsGeneration();
        EXPECT_FALSE(DeleteChatTranscripts(db));
        EXPECT_EQ(GetChatTranscriptsGeneration(), generation) << "the chats keep their rows";
        reading.reset();
        other.Execute("drop trigger if exists kept;");

        std::vector<DBChatInfo> found;
        ASSERT_TRUE(SearchChatTranscripts(db, "%", "", 0, found)) << db.LastErrorMessage();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].talk, talk) << "every line, in order";
    }
}

TEST_F(ChatDatabaseTest, StoredValuesAreDistinctAndKeptLiterally)
{
    std::vector<std::string> values{"stale"};
    EXPECT_FALSE(GetStoredValues(kStatusDescriptions, values, m_db)); // never created
    EXPECT_TRUE(values.empty());
    EXPECT_FALSE(DeleteStoredValue(kStatusDescriptions, "x", m_db));

    EXPECT_TRUE(AddStoredValue(kStatusDescriptions, "Back at 5", m_db));
    EXPECT_FALSE(AddStoredValue(kStatusDescriptions, "Back at 5", m_db)); // not repeated
    EXPECT_FALSE(AddStoredValue(kStatusDescriptions, "", m_db));
    EXPECT_TRUE(AddStoredValue(kStatusDescriptions, "O'Brien's \"desk\"", m_db));
    EXPECT_TRUE(AddStoredValue(kStatusDescriptions, "x' or '1'='1", m_db));
    EXPECT_TRUE(AddStoredValue(kStatusDescriptions, "'); drop table chat; --", m_db));
    EXPECT_FALSE(AddStoredValue(4, "anything", m_db));

    ASSERT_TRUE(GetStoredValues(kStatusDescriptions, values, m_db));
    const std::vector<std::string> all{"Back at 5", "O'Brien's \"desk\"", "x' or '1'='1",
                                       "'); drop table chat; --"};
    EXPECT_EQ(values, all);

    EXPECT_TRUE(DeleteStoredValue(kStatusDescriptions, "x' or '1'='1", m_db));
    EXPECT_TRUE(DeleteStoredValue(kStatusDescriptions, "not stored", m_db)); // ran
    ASSERT_TRUE(GetStoredValues(kStatusDescriptions, values, m_db));
    const std::vector<std::string> left{"Back at 5", "O'Brien's \"desk\"",
                                        "'); drop table chat; --"};
    EXPECT_EQ(values, left);

    // Each kind has its own table.
    EXPECT_TRUE(AddStoredValue(kHiddenDomains, "example.com", m_db));
    ASSERT_TRUE(GetStoredValues(kHiddenDomains, values, m_db));
    EXPECT_EQ(values, std::vector<std::string>{"example.com"});
    EXPECT_EQ(Count("select count(*) from hidden_domain where domain='example.com'"), 1);
}

TEST_F(ChatDatabaseTest, ValueTableNames)
{
    const char* expected[][2] = {{"status_description", "description"},
                                 {"personal_invitations", "message"},
                                 {"last_message", "message"},
                                 {"hidden_domain", "domain"}};
    for (unsigned kind = 0; kind < 4; ++kind) {
        std::string table;
        std::string column;
        ASSERT_TRUE(GetValueTableName(kind, table, column));
        EXPECT_EQ(table, expected[kind][0]);
        EXPECT_EQ(column, expected[kind][1]);
    }
    std::string table = "x";
    std::string column = "y";
    EXPECT_FALSE(GetValueTableName(4, table, column));
    EXPECT_TRUE(table.empty());
}

TEST_F(ChatDatabaseTest, NotificationSettingsAreOneRowPerName)
{
    EventNotifyInfo info;
    info.name = "IncomingChat";
    info.hideTimer = 7;
    EXPECT_FALSE(LoadNotificationSetting(info, m_db)); // no table yet
    EXPECT_EQ(info.hideTimer, 7);

    EventNotifyInfo saved{"IncomingChat", true, false, 10, "/snd/it's \"ring\".wav", 3};
    ASSERT_TRUE(SaveNotificationSetting(saved, m_db));
    saved.enabled = false;
    saved.showPopup = true;
    saved.hideTimer = 20;
    saved.soundPath = "/snd/other.wav";
    saved.repeatTimer = 0;
    ASSERT_TRUE(SaveNotificationSetting(saved, m_db));
    EXPECT_EQ(Count("select count(*) from notification"), 1);

    EventNotifyInfo loaded;
    loaded.name = "IncomingChat";
    ASSERT_TRUE(LoadNotificationSetting(loaded, m_db));
    EXPECT_FALSE(loaded.enabled);
    EXPECT_TRUE(loaded.showPopup);
    EXPECT_EQ(loaded.hideTimer, 20);
    EXPECT_EQ(loaded.soundPath, "/snd/other.wav");
    EXPECT_EQ(loaded.repeatTimer, 0);

    EventNotifyInfo quoted{"it's", true, true, 1, "/a'b.wav", 2};
    ASSERT_TRUE(SaveNotificationSetting(quoted, m_db));
    EventNotifyInfo back;
    back.name = "it's";
    ASSERT_TRUE(LoadNotificationSetting(back, m_db));
    EXPECT_EQ(back.soundPath, "/a'b.wav");
    EXPECT_EQ(Count("select count(*) from notification"), 2);

    EventNotifyInfo unknown;
    unknown.name = "NoSuchEvent";
    unknown.repeatTimer = 9;
    EXPECT_TRUE(LoadNotificationSetting(unknown, m_db)); // no row: record unchanged
    EXPECT_EQ(unknown.repeatTimer, 9);
}

TEST_F(ChatDatabaseTest, NotificationTimersBeyondAnIntAreNotCutDown)
{
    // Rows written by another tool or a damaged file: a number too large for an int stays
    // as large as an int goes, as the notification window reads a typed one, rather than
    // wrapping to a short timer or to a negative one.
    constexpr int kMax = std::numeric_limits<int>::max();
    constexpr int kMin = std::numeric_limits<int>::min();
    const struct
    {
        const char* stored;
        int read;
    } cases[] = {
        {"15", 15},
        {"0", 0},
        {"'12 seconds'", 12},
        {"'never'", 0},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"4294967306", kMax},
        {"-2147483648", kMin},
        {"-4294967306", kMin},
    };
    ASSERT_TRUE(SaveNotificationSetting({"IncomingChat", true, true, 1, "", 1}, m_db));
    for (const auto& c : cases) {
        ASSERT_TRUE(m_db.Execute(std::string("update notification set hide_timer=") + c.stored +
                                 ", repeat_timer=" + c.stored + " where name='IncomingChat';"))
            << m_db.LastErrorMessage();
        EventNotifyInfo info;
        info.name = "IncomingChat";
        ASSERT_TRUE(LoadNotificationSetting(info, m_db)) << c.stored;
        EXPECT_EQ(info.hideTimer, c.read) << c.stored;
        EXPECT_EQ(info.repeatTimer, c.read) << c.stored;
    }
}

TEST_F(ChatDatabaseTest, NotificationReadErrorIsAFailure)
{
    // A table of that name that cannot answer the query.
    ASSERT_TRUE(m_db.Execute("create table notification(id INTEGER PRIMARY KEY);"));
    EventNotifyInfo info;
    info.name = "IncomingChat";
    info.hideTimer = 5;
    EXPECT_FALSE(LoadNotificationSetting(info, m_db));
    EXPECT_EQ(info.hideTimer, 5);

    m_db.Close();
    EXPECT_FALSE(LoadNotificationSetting(info, m_db));
    EXPECT_EQ(m_db.LastErrorMessage(), "Database not open");
}

TEST_F(ChatDatabaseTest, ClosedOrForeignFileFailsEveryOperation)
{
    const std::string garbage = m_dir.str() + "/not-a-db";
    {
        std::ofstream out(garbage, std::ios::binary);
        out << std::string(4096, 'x');
    }
    ChatsDatabase db(0);
    EXPECT_FALSE(db.Open(garbage));
    EXPECT_FALSE(db.IsOpen());
    std::string talk;
    std::int64_t chatId = 0;
    EXPECT_FALSE(SaveChatTranscript(db, "n", "t", "m;", talk, chatId, kMarch7));
    std::vector<DBChatInfo> found;
    EXPECT_FALSE(SearchChatTranscripts(db, "%", "", 0, found));
    EXPECT_FALSE(AddStoredValue(kLastMessages, "bye", db));
    EventNotifyInfo info{"X", true, true, 1, "", 1};
    EXPECT_FALSE(SaveNotificationSetting(info, db));
    EXPECT_FALSE(DeleteChatTranscripts(db));
}

// A search that could not read the archive must not look like an archive without chats:
// the history window would say "no items" while the operator's chats are there.
TEST_F(ChatDatabaseTest, AnUnreadableArchiveIsToldApartFromAnEmptyOne)
{
    enum class Archive { NothingYet, SomeChats, Damaged, NeverOpened };
    struct Case
    {
        const char* name;
        Archive archive;
        bool found;
        bool unreadable;
    };
    const Case cases[] = {
        {"NothingArchivedYet", Archive::NothingYet, false, false},
        {"SomeChats", Archive::SomeChats, true, false},
        {"DamagedFile", Archive::Damaged, false, true},
        {"NeverOpened", Archive::NeverOpened, false, true},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.str() + "/archive" + std::to_string(run++) + ".db";
        ChatsDatabase db(0);
        if (c.archive != Archive::NeverOpened) {
            ASSERT_TRUE(db.Open(path)) << db.LastErrorMessage();
        }
        if (c.archive == Archive::SomeChats || c.archive == Archive::Damaged) {
            // Enough chats that the table lies beyond the file's first page.
            for (int i = 0; i < 40; ++i) {
                std::string talk;
                std::int64_t chatId = 0;
                ASSERT_TRUE(SaveChatTranscript(db, "Ola", std::string(300, 'a' + i % 26), "me;Ola;",
                                               talk, chatId, kMarch7 + i));
            }
            ASSERT_TRUE(FlushChatTranscripts(db));
        }
        if (c.archive == Archive::Damaged) {
            // The first page (the header and the list of tables) stays; the chats' pages are
            // overwritten, as a failing disk or a half-copied file leaves them.
            db.Close();
            const auto size = std::filesystem::file_size(path);
            ASSERT_GT(size, 8192u);
            {
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                file.seekp(4096);
                file << std::string(size - 4096, '\x5a');
            }
            ASSERT_TRUE(db.Open(path)) << "the catalogue still reads";
        }
        std::vector<DBChatInfo> found{DBChatInfo{}};
        bool unreadable = !c.unreadable;
        EXPECT_EQ(SearchChatTranscripts(db, "%", "", 0, found, &unreadable), c.found);
        EXPECT_EQ(unreadable, c.unreadable);
        if (!c.found) {
            EXPECT_TRUE(found.empty());
        }
    }
}

TEST_F(ChatDatabaseTest, EverythingSurvivesReopening)
{
    std::string talk;
    std::int64_t chatId = 0;
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "Hi", "me;Ola;", talk, chatId, kMarch7));
    ASSERT_TRUE(AddStoredValue(kPersonalInvitations, "Can I help?", m_db));
    ASSERT_TRUE(SaveNotificationSetting({"NewWebClient", true, true, 4, "/s.wav", 2}, m_db));
    m_db.Close();

    ChatsDatabase reopened(kChatsDatabaseBusyTimeoutMs);
    ASSERT_TRUE(reopened.Open(m_path));
    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(reopened, "%", "Ola", 0, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].talk, talk);
    std::vector<std::string> values;
    ASSERT_TRUE(GetStoredValues(kPersonalInvitations, values, reopened));
    EXPECT_EQ(values, std::vector<std::string>{"Can I help?"});
    EventNotifyInfo info;
    info.name = "NewWebClient";
    ASSERT_TRUE(LoadNotificationSetting(info, reopened));
    EXPECT_TRUE(info.enabled);
    EXPECT_EQ(info.hideTimer, 4);

    // The chat goes on in the reopened database under the same row.
    ASSERT_TRUE(SaveChatTranscript(reopened, "me", "Hello", "", talk, chatId, kMarch7 + 5));
    ASSERT_TRUE(SearchChatTranscripts(reopened, "%Hello%", "", 0, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].chatId, std::to_string(chatId));
}

TEST_F(ChatDatabaseTest, ProcessDatabaseLivesInTheAccountAndLoginFolder)
{
    SessionContext& session = GetSessionContext();
    const std::string savedAccount = session.loginInfo.accountNumber;
    session.loginInfo.accountNumber = "8462";

    const std::string path = GetChatsDatabasePath();
    EXPECT_EQ(path.rfind(m_home.root().string(), 0), 0u) << path;
    EXPECT_NE(path.find("/DB/8462/"), std::string::npos) << path;
    EXPECT_EQ(path.substr(path.size() - 9), "/chats.db");

    ASSERT_TRUE(ReopenChatsDatabase());
    ChatsDatabase& db = GetChatsDatabase();
    EXPECT_TRUE(db.IsOpen());
    EXPECT_TRUE(AddStoredValue(kHiddenDomains, "spam.example", db));
    EXPECT_TRUE(std::filesystem::exists(path));
    CloseChatsDatabase();
    EXPECT_FALSE(GetChatsDatabase().IsOpen());
    EXPECT_FALSE(AddStoredValue(kHiddenDomains, "other.example", GetChatsDatabase()));

    ASSERT_TRUE(ReopenChatsDatabase());
    std::vector<std::string> values;
    ASSERT_TRUE(GetStoredValues(kHiddenDomains, values, GetChatsDatabase()));
    EXPECT_EQ(values, std::vector<std::string>{"spam.example"});
    CloseChatsDatabase();
    session.loginInfo.accountNumber = savedAccount;
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// Bytes this process handed to write() so far (the kernel's count).
std::int64_t BytesWritten()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    std::int64_t value = 0;
    while (io >> name >> value) {
        if (name == "wchar:")
            return value;
    }
    return -1;
}

// Bytes this process read so far (the kernel's count).
std::int64_t BytesRead()
{
    std::ifstream io("/proc/self/io");
    std::string name;
    std::int64_t value = 0;
    while (io >> name >> value) {
        if (name == "rchar:")
            return value;
    }
    return -1;
}

TEST_F(ChatDatabaseTest, ALongChatCostsTheDiskAboutItsLengthAndItsLastLineIsFound)
{
    std::string talk;
    std::int64_t chatId = 0;
    std::int64_t textBytes = 0;
    const std::int64_t before = BytesWritten();
    ASSERT_GE(before, 0);
    for (int line = 0; line < 5000; ++line) {
        std::string text = "line " + std::to_string(line) + " ";
        text.resize(100, 'x');
        textBytes += static_cast<std::int64_t>(text.size());
        ASSERT_TRUE(SaveChatTranscript(m_db, line % 2 ? "me" : "Ola", text, "me;Ola;", talk, chatId,
                                       kMarch7 + line));
    }
    const std::int64_t written = BytesWritten() - before;
    EXPECT_LT(written, 10 * textBytes) << written << " bytes written for " << textBytes;

    // The last line, which may still wait in the journal, is found by a word of it.
    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(m_db, BuildTranscriptPattern("line 4999 x"), "", 0, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].talk, talk) << "every line, in order";
    EXPECT_EQ(found[0].chatId, std::to_string(chatId));
}

// A killed program leaves the line journal beside the database, its last record possibly
// torn: the next open stores the whole records once, drops the torn one, and a record that
// had been stored already before the kill is not stored twice.
TEST_F(ChatDatabaseTest, TheLineJournalOfAKilledRunIsStoredOnceAtTheNextOpen)
{
    std::string talk;
    std::int64_t chatId = 0;
    for (int line = 0; line < 5; ++line)
        ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "hello " + std::to_string(line), "me;Ola;",
                                       talk, chatId, kMarch7 + line));
    const std::string journal = m_path + "-lines";
    ASSERT_TRUE(std::filesystem::exists(journal)) << "the lines wait in the journal";
    // The kill: the journal's last append stopped half-way, the database never closed.
    std::string kept;
    {
        std::ifstream in(journal, std::ios::binary);
        kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string torn = std::to_string(chatId) + " 999 40\nonly half of";
    std::ofstream(journal, std::ios::binary | std::ios::app) << torn;
    // A record stored before the kill and still in the journal.
    ASSERT_TRUE(FlushChatTranscripts(m_db));
    std::ofstream(journal, std::ios::binary) << kept << torn;
    m_db.Close();

    ChatsDatabase reopened(kChatsDatabaseBusyTimeoutMs);
    ASSERT_TRUE(reopened.Open(m_path));
    ASSERT_TRUE(FlushChatTranscripts(reopened));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_FALSE(std::filesystem::exists(journal + "-unread1")) << "a torn last record is dropped";
    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(reopened, "%", "", 0, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].talk, talk);
}

// The lines of the program log written while the object lives.
class LogLines final
{
public:
    LogLines()
    {
        GetProgramLog().SetViewSink(
            [this](const std::string& line, std::uint32_t) { lines.push_back(line); });
        lines.clear(); // a new sink is handed the lines kept so far
    }
    ~LogLines() { GetProgramLog().SetViewSink(nullptr); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    int Containing(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    std::vector<std::string> lines;
};

// A chat whose first line could not be stored keeps that line in its talk; the row that the
// next line inserts holds the whole talk, not only the newest line. Each failure is logged
// with the database's reason.
TEST_F(ChatDatabaseTest, TheRowInsertedAfterAFailedFirstLineHoldsTheWholeTalk)
{
    struct Case
    {
        const char* name;
        const char* reason; // in the log line
        int busyTimeoutMs;
    };
    // A lock held longer than the busy timeout: waiting out the real minute would show
    // nothing more, so that connection does not wait.
    const Case cases[] = {
        {"closed", "Database not open", kChatsDatabaseBusyTimeoutMs},
        {"locked", "database is locked", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.str() + "/" + c.name + ".db";
        ChatsDatabase db(c.busyTimeoutMs);
        ASSERT_TRUE(db.Open(path)) << db.LastErrorMessage();
        SqliteDatabase other;
        ASSERT_TRUE(other.Open(path)) << other.LastErrorMessage();
        std::int64_t time = kMarch7;
        for (const test::HostileText& row : test::HostileTexts()) {
            SCOPED_TRACE(row.name);
            if (std::string_view(c.name) == "closed")
                db.Close();
            else
                ASSERT_TRUE(other.Execute("begin exclusive;")) << other.LastErrorMessage();
            std::string talk;
            std::int64_t chatId = 0;
            {
                LogLines log;
                EXPECT_FALSE(
                    SaveChatTranscript(db, row.text, row.text, "me;v;", talk, chatId, time++));
                EXPECT_EQ(log.Containing(c.reason), 1);
            }
            EXPECT_EQ(chatId, 0);
            if (std::string_view(c.name) == "closed")
                ASSERT_TRUE(db.Open(path)) << db.LastErrorMessage();
            else
                ASSERT_TRUE(other.Execute("commit;")) << other.LastErrorMessage();
            ASSERT_TRUE(SaveChatTranscript(db, "me", "second", "me;v;", talk, chatId, time++));
            ASSERT_NE(chatId, 0);
            ASSERT_TRUE(SaveChatTranscript(db, "me", "third", "me;v;", talk, chatId, time++));
            ASSERT_TRUE(FlushChatTranscripts(db));
            SqliteStatement query = db.Prepare(
                "select talk || coalesce((select group_concat(entry, '') from chat_line where "
                "chat_line.chat_id = chat.chat_id), '') from chat where chat_id = ?1;",
                {chatId});
            ASSERT_EQ(query.Step(), SqliteStatement::StepResult::Row) << db.LastErrorMessage();
            EXPECT_EQ(query.ColumnText(0), talk) << "every line, the failed first one too";
        }
    }
}

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A journal record as AppendToJournal writes it.
std::string JournalRecord(std::int64_t chatId, std::size_t position, const std::string& entry)
{
    return std::to_string(chatId) + " " + std::to_string(position) + " " +
           std::to_string(entry.size()) + "\n" + entry + "\n";
}

// A record torn in the middle of the journal (a full disk, with lines appended after it):
// the records before it move in, the journal is not thrown away but kept under a name of its
// own, and the lines of the chat that come later are stored again.
TEST_F(ChatDatabaseTest, AJournalTornInTheMiddleIsKeptAndLaterLinesAreStored)
{
    std::string talk;
    std::int64_t chatId = 0;
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "first", "me;Ola;", talk, chatId, kMarch7));
    std::string stored = talk;
    const std::string journal = m_path + "-lines";
    std::string bytes;
    const std::string before = "20100307140510-Ola-before the tear-";
    bytes += JournalRecord(chatId, talk.size(), before);
    talk += before;
    stored += before;
    bytes += std::to_string(chatId) + " " + std::to_string(talk.size()) + " 40\nonly half of";
    talk += std::string(40, 'x');
    const std::string after = "20100307140512-Ola-after the tear-";
    bytes += JournalRecord(chatId, talk.size(), after);
    talk += after;
    std::ofstream(journal, std::ios::binary) << bytes;

    {
        LogLines log;
        ASSERT_TRUE(FlushChatTranscripts(m_db));
        EXPECT_EQ(log.Containing("kept as " + journal + "-unread1"), 1);
    }
    EXPECT_EQ(ReadBytes(journal + "-unread1"), bytes) << "the unread records are kept";
    EXPECT_FALSE(std::filesystem::exists(journal));

    ASSERT_TRUE(SaveChatTranscript(m_db, "me", "later", "", talk, chatId, kMarch7 + 10));
    stored += talk.substr(talk.rfind("20100307140519-"));
    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 0, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].talk, stored);

    // Clearing the history clears what was set aside too.
    ASSERT_TRUE(DeleteChatTranscripts(m_db));
    EXPECT_FALSE(std::filesystem::exists(journal + "-unread1"));
}

// An append that the disk stops part-way is cut back: the journal stays readable to its end,
// and the lines written after it are stored.
TEST_F(ChatDatabaseTest, AJournalAppendStoppedPartWayLeavesNoTornRecord)
{
    std::string talk;
    std::int64_t chatId = 0;
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "one", "me;Ola;", talk, chatId, kMarch7));
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "two", "me;Ola;", talk, chatId, kMarch7 + 1));
    const std::string journal = m_path + "-lines";
    const std::string before = ReadBytes(journal);
    ASSERT_FALSE(before.empty());
    bool saved = true;
    bool applied = false;
    {
        // Room for a part of the record only. Nothing is asserted meanwhile: the limit holds
        // for every file of the process.
        const test::FailingWrites full(test::WriteFailure::FullDisk, {}, before.size() + 10);
        applied = full.Applies();
        saved = SaveChatTranscript(m_db, "Ola", "three, cut by the disk", "me;Ola;", talk, chatId,
                                   kMarch7 + 2);
    }
    ASSERT_TRUE(applied);
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadBytes(journal), before);
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "four", "me;Ola;", talk, chatId, kMarch7 + 3));

    ASSERT_TRUE(FlushChatTranscripts(m_db));
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_FALSE(std::filesystem::exists(journal + "-unread1"));
    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 0, found));
    ASSERT_EQ(found.size(), 1u);
    const std::string third = "-Ola-three, cut by the disk-";
    EXPECT_EQ(found[0].talk.find(third), std::string::npos);
    std::string expected = talk;
    expected.erase(expected.find(third) - 14, 14 + third.size());
    EXPECT_EQ(found[0].talk, expected);
}

// Another instance of the program archives into the same database: while this one moves the
// journal (it has read it and stores its entries) the other appends a line of its own chat, or
// moves the journal itself. Whatever it appended stays for a later move: no line is lost.
TEST_F(ChatDatabaseTest, LinesAnotherInstanceAppendsWhileTheJournalMovesAreKept)
{
    struct Case
    {
        const char* name;
        bool otherMovesToo;
    };
    const Case cases[] = {
        {"appends", false},
        {"appends and moves the journal itself", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.str() + "/" + std::to_string(c.otherMovesToo) + ".db";
        const std::string journal = path + "-lines";
        ChatsDatabase mine(kChatsDatabaseBusyTimeoutMs);
        ChatsDatabase other(kChatsDatabaseBusyTimeoutMs);
        ASSERT_TRUE(mine.Open(path)) << mine.LastErrorMessage();
        ASSERT_TRUE(other.Open(path)) << other.LastErrorMessage();
        std::string myTalk;
        std::string otherTalk;
        std::int64_t myChat = 0;
        std::int64_t otherChat = 0;
        ASSERT_TRUE(
            SaveChatTranscript(mine, "Ola", "mine one", "me;Ola;", myTalk, myChat, kMarch7));
        ASSERT_TRUE(
            SaveChatTranscript(mine, "me", "mine two", "me;Ola;", myTalk, myChat, kMarch7 + 1));
        ASSERT_TRUE(SaveChatTranscript(other, "Ewa", "other one", "me;Ewa;", otherTalk, otherChat,
                                       kMarch7 + 2));
        bool otherSaved = false;
        SetChatLineMoveObserver([&] {
            SetChatLineMoveObserver(nullptr); // once: the other's own move calls it too
            otherSaved = SaveChatTranscript(other, "me", "other two", "me;Ewa;", otherTalk,
                                            otherChat, kMarch7 + 3);
            if (c.otherMovesToo) {
                EXPECT_TRUE(FlushChatTranscripts(other));
            }
        });
        EXPECT_TRUE(FlushChatTranscripts(mine));
        SetChatLineMoveObserver(nullptr);
        ASSERT_TRUE(otherSaved);

        std::vector<DBChatInfo> found;
        ASSERT_TRUE(SearchChatTranscripts(mine, "%", "", 0, found));
        ASSERT_EQ(found.size(), 2u);
        EXPECT_EQ(found[0].talk, otherTalk) << "the other instance's line was lost";
        EXPECT_EQ(found[1].talk, myTalk);
        EXPECT_FALSE(std::filesystem::exists(journal)) << "every line moved";
        EXPECT_TRUE(GetUnreadChatLineFiles(mine).empty());
    }
}

// Another instance of the program starts a chat right after this one cleared the history,
// before the clear took the cleared chats' lines out of the journal: the line it appended
// stays for a later move, and none of the cleared chats' lines comes back.
TEST_F(ChatDatabaseTest, ALineAnotherInstanceAppendsRightAfterAClearIsKept)
{
    struct Case
    {
        const char* name;
        bool linesWaiting;
        // What an instance killed in the middle of an append left at the journal's end; the
        // other instance moves the journal (and drops that part) before it appends.
        std::string torn;
    };
    const Case cases[] = {
        {"lines of the cleared chats wait in the journal", true, ""},
        {"no line waits", false, ""},
        {"a killed instance's part of a record, moved away by the other instance", false, "1 "},
    };
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.str() + "/" + std::to_string(run++) + ".db";
        const std::string journal = path + "-lines";
        ChatsDatabase mine(kChatsDatabaseBusyTimeoutMs);
        ChatsDatabase other(kChatsDatabaseBusyTimeoutMs);
        ASSERT_TRUE(mine.Open(path)) << mine.LastErrorMessage();
        ASSERT_TRUE(other.Open(path)) << other.LastErrorMessage();
        std::string myTalk;
        std::int64_t myChat = 0;
        ASSERT_TRUE(
            SaveChatTranscript(mine, "Ola", "mine one", "me;Ola;", myTalk, myChat, kMarch7));
        ASSERT_TRUE(
            SaveChatTranscript(mine, "me", "mine two", "me;Ola;", myTalk, myChat, kMarch7 + 1));
        if (!c.linesWaiting) {
            ASSERT_TRUE(FlushChatTranscripts(mine));
        }
        ASSERT_EQ(std::filesystem::exists(journal), c.linesWaiting);
        if (!c.torn.empty()) {
            std::ofstream(journal, std::ios::binary | std::ios::app) << c.torn;
        }

        std::string otherTalk;
        std::int64_t otherChat = 0;
        bool otherSaved = false;
        SetChatLineMoveObserver([&] {
            SetChatLineMoveObserver(nullptr);
            if (!c.torn.empty()) {
                EXPECT_TRUE(FlushChatTranscripts(other));
            }
            otherSaved = SaveChatTranscript(other, "Ewa", "new one", "me;Ewa;", otherTalk,
                                            otherChat, kMarch7 + 2) &&
                         SaveChatTranscript(other, "me", "new two", "me;Ewa;", otherTalk, otherChat,
                                            kMarch7 + 3);
        });
        EXPECT_TRUE(DeleteChatTranscripts(mine));
        SetChatLineMoveObserver(nullptr);
        ASSERT_TRUE(otherSaved);
        // The other's record starts as the part the killed instance left did.
        EXPECT_TRUE((std::to_string(otherChat) + " ").starts_with(c.torn));

        ASSERT_TRUE(FlushChatTranscripts(other));
        std::vector<DBChatInfo> found;
        ASSERT_TRUE(SearchChatTranscripts(mine, "%", "", 0, found));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].talk, otherTalk) << "the other instance's line was lost";
        EXPECT_FALSE(std::filesystem::exists(journal)) << "every line moved";
    }
}

// An instance killed while it held the journal's lock does not keep the others from
// archiving: the lock goes with its process.
TEST_F(ChatDatabaseTest, TheJournalLockOfAKilledInstanceDoesNotBlockTheLines)
{
    std::string talk;
    std::int64_t chatId = 0;
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "one", "me;Ola;", talk, chatId, kMarch7));
    const std::string lockName = GetChatLinesLockName(m_db);
    ASSERT_FALSE(lockName.empty());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        platform::NamedLock lock(lockName);
        const char held = lock.TryLock() ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &held, 1));
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 'y');
    {
        // While the other instance lives, the lock is its own.
        platform::NamedLock probe(lockName);
        EXPECT_FALSE(probe.TryLock());
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);

    LogLines log;
    ASSERT_TRUE(SaveChatTranscript(m_db, "me", "two", "me;Ola;", talk, chatId, kMarch7 + 1));
    EXPECT_EQ(log.Containing("without its lock"), 0);
    ASSERT_TRUE(FlushChatTranscripts(m_db));
    std::vector<DBChatInfo> found;
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 0, found));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].talk, talk);
}

// A database that takes no lines for a while (locked by another program, or refusing them)
// is not tried again at every later line: each try reads the whole journal and may wait for
// the lock. The failure is told, every line stays in the journal meanwhile, and the lines
// move in, in order, once the database takes them again.
TEST_F(ChatDatabaseTest, AFailedMoveOfTheJournalIsNotTriedAgainAtEveryLine)
{
    struct Case
    {
        const char* name;
        int busyTimeoutMs;
    };
    // The lock is held past any busy timeout: waiting out the real minute would show nothing
    // more, so that connection does not wait. A table that refuses lines fails at once with
    // the program's own wait.
    const Case cases[] = {
        {"locked", 0},
        {"refusing", kChatsDatabaseBusyTimeoutMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.str() + "/" + c.name + ".db";
        const std::string journal = path + "-lines";
        ChatsDatabase db(c.busyTimeoutMs);
        ASSERT_TRUE(db.Open(path)) << db.LastErrorMessage();
        SqliteDatabase other;
        ASSERT_TRUE(other.Open(path)) << other.LastErrorMessage();
        std::string talk;
        std::int64_t chatId = 0;
        std::int64_t time = kMarch7;
        const auto save = [&](int line) {
            return SaveChatTranscript(db, line % 2 ? "me" : "Ola", "line " + std::to_string(line),
                                      "me;Ola;", talk, chatId, time++);
        };
        ASSERT_TRUE(save(0));
        ASSERT_TRUE(save(1));
        ASSERT_TRUE(FlushChatTranscripts(db));
        if (std::string_view(c.name) == "locked")
            ASSERT_TRUE(other.Execute("begin immediate;")) << other.LastErrorMessage();
        else
            ASSERT_TRUE(other.Execute("create trigger refuse before insert on chat_line begin "
                                      "select raise(abort, 'no lines taken'); end;"))
                << other.LastErrorMessage();

        LogLines log;
        // A move is tried at the latest with a whole batch of lines waiting.
        int line = 2;
        bool saved = true;
        while (saved && line < 2 + kPendingTranscriptLines)
            saved = save(line++);
        EXPECT_FALSE(saved) << "the failed move is told";
        EXPECT_EQ(log.Containing(journal), 1);
        {
            SqliteStatement wait = db.Prepare("pragma busy_timeout;");
            ASSERT_EQ(wait.Step(), SqliteStatement::StepResult::Row);
            EXPECT_EQ(wait.ColumnInt64(0), c.busyTimeoutMs) << "searches keep their wait";
        }

        const std::size_t waiting = ReadBytes(journal).size();
        const std::int64_t before = BytesRead();
        ASSERT_GE(before, 0);
        std::size_t lastAt = 0;
        for (const int last = line + 100; line < last;) {
            lastAt = talk.size();
            EXPECT_TRUE(save(line++));
        }
        EXPECT_LT(BytesRead() - before, static_cast<std::int64_t>(2 * waiting))
            << "the journal of " << waiting << " bytes was read again at every line";
        EXPECT_EQ(log.Containing(journal), 1);
        EXPECT_NE(ReadBytes(journal).find(talk.substr(lastAt)), std::string::npos)
            << "the lines wait in the journal";

        if (std::string_view(c.name) == "locked")
            ASSERT_TRUE(other.Execute("rollback;")) << other.LastErrorMessage();
        else
            ASSERT_TRUE(other.Execute("drop trigger refuse;")) << other.LastErrorMessage();
        std::vector<DBChatInfo> found;
        ASSERT_TRUE(SearchChatTranscripts(db, "%", "", 0, found)) << db.LastErrorMessage();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].talk, talk) << "every line, in order";
        EXPECT_FALSE(std::filesystem::exists(journal));
    }
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// Whatever stands under the line journal's name (a pipe, a device, a folder) is no journal:
// a later line is told as not archived (never taken by a device that keeps nothing), the
// search still finds the archived chats and the history is still cleared, at once, never
// held at the journal's opening nor filling memory from it.
TEST_F(ChatDatabaseTest, WhatIsNoJournalUnderItsNameHoldsNeitherSearchNorClear)
{
    for (const test::NoFile& c : test::kNoFiles) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.str() + "/" + std::string(c.name) + ".db";
        ChatsDatabase db(kChatsDatabaseBusyTimeoutMs);
        ASSERT_TRUE(db.Open(path)) << db.LastErrorMessage();
        std::string talk;
        std::int64_t chatId = 0;
        ASSERT_TRUE(SaveChatTranscript(db, "Ola", "hello there", "me;Ola;", talk, chatId, kMarch7));
        c.make(path + "-lines");
        EXPECT_EQ(
            test::RunInChild(c.seconds,
                             [&] {
                                 std::vector<DBChatInfo> rows;
                                 return !SaveChatTranscript(db, "me", "a later line", "me;Ola;",
                                                            talk, chatId, kMarch7 + 1) &&
                                        SearchChatTranscripts(db, BuildTranscriptPattern("hello"),
                                                              "", 0, rows) &&
                                        rows.size() == 1 && DeleteChatTranscripts(db);
                             }),
            0);
    }
}

} // namespace
} // namespace vexlo

namespace vexlo {
namespace {

// A journal that grew large (a database that took no lines for long) is still the journal:
// clearing the history takes its lines with the chats rather than leaving them on the disk.
// The large record is a hole in the file: it costs no disk.
TEST_F(ChatDatabaseTest, ALargeJournalIsClearedWithTheHistory)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Half a gigabyte read twice, and the sanitizers' shadow on top, beside the whole suite
    // running at once: the plain build checks this case.
    GTEST_SKIP() << "too large for a sanitizer build";
#endif
    std::string talk;
    std::int64_t chatId = 0;
    ASSERT_TRUE(SaveChatTranscript(m_db, "Ola", "hello there", "me;Ola;", talk, chatId, kMarch7));
    ASSERT_TRUE(FlushChatTranscripts(m_db));
    ASSERT_TRUE(
        SaveChatTranscript(m_db, "me", "a private line", "me;Ola;", talk, chatId, kMarch7 + 1));
    const std::string journal = m_path + "-lines";
    ASSERT_TRUE(std::filesystem::exists(journal)) << "the line waits in the journal";
    const std::uintmax_t length = std::uintmax_t{257} * 1024 * 1024;
    std::ofstream(journal, std::ios::binary | std::ios::app)
        << chatId << " " << talk.size() << " " << length << "\n";
    const std::uintmax_t recordStart = std::filesystem::file_size(journal);
    std::filesystem::resize_file(journal, recordStart + length);
    std::ofstream(journal, std::ios::binary | std::ios::app) << "\n";

    EXPECT_TRUE(DeleteChatTranscripts(m_db));
    EXPECT_FALSE(std::filesystem::exists(journal)) << "the cleared chat's lines stayed";
    std::vector<DBChatInfo> rows;
    ASSERT_TRUE(SearchChatTranscripts(m_db, "%", "", 0, rows));
    EXPECT_TRUE(rows.empty());
}

} // namespace
} // namespace vexlo
