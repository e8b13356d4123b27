// A program killed at any moment (SIGKILL: no handler, no close) while a private chat runs
// leaves the chat database and the conversations file whole: the next start opens and
// reads both, and every line the writer had stored before the kill is there, once.

#include "contacts/rizerod_store.h"
#include "conversations/conversation_log.h"
#include "core/chat_database.h"
#include "server/session_context.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

// 2026-03-14 10:15:00 UTC; line n of a run is stamped n seconds later.
constexpr std::int64_t kFirstLineTime = 1773483300;
// Lines a writer stores at most before it waits for its kill.
constexpr int kMostLines = 20000;
// The writer waits for the conversations file every this many lines.
constexpr int kLinesPerFileFlush = 25;

// Line n of run `run`: a number that names it, then a row of the hostile texts.
std::string LineText(int run, int line)
{
    const auto& rows = test::HostileTexts();
    return "run " + std::to_string(run) + " line " + std::to_string(line) + ": " +
           rows[static_cast<std::size_t>(line) % rows.size()].text;
}

std::string ContactOf(int run)
{
    return "k" + std::to_string(run);
}

std::string MembersOf(int run)
{
    return "c1;" + ContactOf(run) + ";";
}

// The contacts of runs 0 to runs - 1, so the conversations log keeps their chats.
void StoreContacts(int runs)
{
    RizerodStore& store = GetRizerodStore();
    store.Clear();
    store.ClearDictionary();
    store.AddDictionaryRow("1", "name", "text", "$");
    for (int run = 0; run < runs; ++run)
        store.StoreNewRizerod(ContactOf(run), {{"1", "Visitor " + std::to_string(run)}}, true);
}

// The writer: stores one private chat line after another in the chat database and the
// conversations log, as the chat window does, and notes in the report file each line that
// the database holds ("d N") and each line the conversations file holds ("x N"). It runs
// until it is killed.
VEXLO_CHILD_ROLE(ArchiveWriter)
{
    const std::filesystem::path folder = args.at(0);
    const int run = std::stoi(args.at(1));
    GetSessionContext().settings.SetAt("PrivateChatsSave", "1");
    StoreContacts(run + 1);

    ChatsDatabase database(kChatsDatabaseBusyTimeoutMs);
    if (!database.Open((folder / "chats.db").string()))
        return 2;
    const std::string file = (folder / "conversations.xml").string();
    ConversationLog log;
    log.SetFilePath(file);
    if (std::filesystem::exists(file) && !log.Load(file))
        return 3;
    const std::string reportPath = (folder / ("report-" + std::to_string(run))).string();
    const int report = ::open(reportPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (report < 0)
        return 4;
    const auto note = [report](char kind, int line) {
        const std::string text = std::string(1, kind) + " " + std::to_string(line) + "\n";
        return ::write(report, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };

    std::string talk;
    std::int64_t chatId = 0;
    for (int line = 0; line < kMostLines; ++line) {
        const std::string text = LineText(run, line);
        if (!SaveChatTranscript(database, "Visitor", text, MembersOf(run), talk, chatId,
                                kFirstLineTime + line) ||
            !note('d', line))
            return 5;
        log.AddChat(ContactOf(run), "ZENTRAVO", kFirstLineTime + line, text);
        if ((line + 1) % kLinesPerFileFlush == 0 && log.Flush() && !note('x', line))
            return 5;
    }
    for (;;)
        ::pause();
}

// The last line of each kind that a run's report names; -1 for none.
struct Reported
{
    int stored = -1;
    int inFile = -1;
};

Reported ReadReport(const std::filesystem::path& path)
{
    Reported reported;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // A note torn by the kill is not a note.
        if (line.size() < 3 || in.eof())
            break;
        const int number = std::stoi(line.substr(2));
        (line[0] == 'd' ? reported.stored : reported.inFile) = number;
    }
    return reported;
}

class ArchivesKillTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Preferences& settings = GetSessionContext().settings;
        m_hadSetting = settings.Lookup("PrivateChatsSave", &m_savedSetting);
        settings.SetAt("PrivateChatsSave", "1");
        ASSERT_TRUE(m_expectedDatabase.Open(":memory:"));
    }
    void TearDown() override
    {
        Preferences& settings = GetSessionContext().settings;
        if (m_hadSetting)
            settings.SetAt("PrivateChatsSave", m_savedSetting);
        else
            settings.RemoveKey("PrivateChatsSave");
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
    }

    // The transcript of lines 0 to last of a run, as the writer built it.
    std::string ExpectedTalk(int run, int last)
    {
        std::vector<std::string>& entries = m_entries[run];
        while (static_cast<int>(entries.size()) <= last) {
            const int line = static_cast<int>(entries.size());
            std::string entry;
            std::int64_t chatId = 0;
            EXPECT_TRUE(SaveChatTranscript(m_expectedDatabase, "Visitor", LineText(run, line),
                                           MembersOf(run), entry, chatId, kFirstLineTime + line));
            entries.push_back(std::move(entry));
        }
        std::string talk;
        for (int line = 0; line <= last; ++line)
            talk += entries[static_cast<std::size_t>(line)];
        return talk;
    }

    // The message that line of a run comes back as from a file written without a kill.
    std::string MessageOfAWholeFile(int run, int line)
    {
        const std::string path = (m_scratch.path() / "conversations.xml").string();
        {
            ConversationLog written;
            written.SetFilePath(path);
            written.AddChat(ContactOf(run), "ZENTRAVO", kFirstLineTime + line, LineText(run, line));
            EXPECT_TRUE(written.Save(path));
        }
        ConversationLog read;
        read.SetFilePath(path);
        EXPECT_TRUE(read.Load(path));
        const Conversation* entry = read.Find(ContactOf(run));
        return entry ? entry->message : "(none)";
    }

    test::ScopedXdgHome m_home;
    test::TempDir m_dir;
    test::TempDir m_scratch;
    ChatsDatabase m_expectedDatabase{kChatsDatabaseBusyTimeoutMs};
    std::map<int, std::vector<std::string>> m_entries;
    bool m_hadSetting = false;
    std::string m_savedSetting;
};

TEST_F(ArchivesKillTest, AKillAtAnyMomentLeavesBothFilesWholeWithEveryStoredLine)
{
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // Half of the kills fall while the writer starts (opening the database, reading and
    // writing back the conversations file), half while lines are stored.
    std::uniform_int_distribution<int> startKillUs(0, 60000);
    std::uniform_int_distribution<int> writeKillUs(0, 300000);
    const std::string databasePath = (m_dir.path() / "chats.db").string();
    const std::string filePath = (m_dir.path() / "conversations.xml").string();

    constexpr int kKills = 20;
    std::vector<Reported> reports;
    // What each run's transcript and conversation held at their first check: later runs
    // keep them as they are.
    std::vector<std::string> kept;
    std::vector<std::string> keptMessages;
    for (int run = 0; run < kKills; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto reportPath = m_dir.path() / ("report-" + std::to_string(run));
        {
            test::ChildProcess writer("ArchiveWriter", {m_dir.str(), std::to_string(run)});
            if (run % 2 == 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(startKillUs(random)));
            } else {
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (ReadReport(reportPath).stored < 0) {
                    ASSERT_EQ(writer.Wait(0), -1) << "the writer ended by itself";
                    ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                        << "the writer stored nothing";
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                std::this_thread::sleep_for(std::chrono::microseconds(writeKillUs(random)));
            }
            ASSERT_EQ(writer.Wait(0), -1) << "the writer ended by itself";
            writer.Kill();
        }
        reports.push_back(ReadReport(reportPath));
        kept.emplace_back();
        keptMessages.emplace_back();

        // The next start: the database opens and takes in its line journal...
        StoreContacts(run + 1);
        {
            ChatsDatabase database(kChatsDatabaseBusyTimeoutMs);
            ASSERT_TRUE(database.Open(databasePath)) << database.LastErrorMessage();
            ASSERT_TRUE(FlushChatTranscripts(database));
            for (int earlier = 0; earlier <= run; ++earlier) {
                SCOPED_TRACE("chat of run " + std::to_string(earlier));
                const Reported& reported = reports[static_cast<std::size_t>(earlier)];
                std::vector<DBChatInfo> found;
                SearchChatTranscripts(database, "%", ContactOf(earlier), 0, found);
                if (found.empty()) {
                    EXPECT_LT(reported.stored, 0) << "a stored line is lost";
                    continue;
                }
                ASSERT_EQ(found.size(), 1u);
                const std::string& talk = found[0].talk;
                std::string& first = kept[static_cast<std::size_t>(earlier)];
                if (!first.empty()) {
                    EXPECT_EQ(talk, first) << "the transcript changed after its run";
                    continue;
                }
                // Every reported line, and at most the one line stored before its note.
                const bool whole =
                    talk == ExpectedTalk(earlier, reported.stored + 1) ||
                    (reported.stored >= 0 && talk == ExpectedTalk(earlier, reported.stored));
                EXPECT_TRUE(whole)
                    << "reported " << reported.stored << ", stored " << talk.size()
                    << " bytes, expected about " << ExpectedTalk(earlier, reported.stored).size();
                first = talk;
            }
        }

        // ...and the conversations file is read as a whole.
        bool anyInFile = false;
        for (const Reported& reported : reports)
            anyInFile = anyInFile || reported.inFile >= 0;
        if (!std::filesystem::exists(filePath)) {
            EXPECT_FALSE(anyInFile) << "the conversations file is gone";
            continue;
        }
        ConversationLog log;
        ASSERT_TRUE(log.Load(filePath)) << "the conversations file does not parse";
        for (int earlier = 0; earlier <= run; ++earlier) {
            SCOPED_TRACE("conversation of run " + std::to_string(earlier));
            const Reported& reported = reports[static_cast<std::size_t>(earlier)];
            const Conversation* entry = log.Find(ContactOf(earlier));
            if (!entry) {
                EXPECT_LT(reported.inFile, 0) << "a conversation in the file is lost";
                continue;
            }
            std::string& first = keptMessages[static_cast<std::size_t>(earlier)];
            if (!first.empty()) {
                EXPECT_EQ(entry->message, first) << "the conversation changed after its run";
                continue;
            }
            // The line it holds: one the writer stored, not older than the last flush.
            const std::string prefix = "run " + std::to_string(earlier) + " line ";
            ASSERT_EQ(entry->message.rfind(prefix, 0), 0u) << entry->message;
            const int line = std::stoi(entry->message.substr(prefix.size()));
            EXPECT_GE(line, reported.inFile);
            EXPECT_LE(line, reported.stored + 1);
            EXPECT_EQ(entry->message, MessageOfAWholeFile(earlier, line));
            EXPECT_EQ(entry->time, kFirstLineTime + line);
            first = entry->message;
        }
        // Reading it back writes it back (as a start does): done before the next run.
        ASSERT_TRUE(log.Flush());
    }
    int killedWhileWriting = 0;
    for (const Reported& reported : reports)
        killedWhileWriting += reported.stored >= 0;
    RecordProperty("KillsWhileWriting", killedWhileWriting);
    EXPECT_GE(killedWhileWriting, kKills / 2) << "the kills fell while lines were stored";
}

} // namespace
} // namespace vexlo
