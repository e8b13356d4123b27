#include "conversations/history_search.h"

#include "core/chat_database.h"
#include "core/settings/operator_store.h"
#include "tests/conversations/chat_fixture.h"
#include "testserver/history_backend.h"
#include "testserver/server_replies.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace vexlo;
using namespace vexlo::test;

namespace {

// The pages a search shows.
class RecordingResults final : public HistoryResultsView
{
public:
    void ShowChats(const std::vector<HistoryChat>& chats) override { pages.push_back(chats); }
    std::vector<std::vector<HistoryChat>> pages;
};

// A server row: date, member ids, -, other names, visitor, -, -, transcript, conference.
std::vector<std::string> ServerRow(const std::string& stamp, const std::string& text,
                                   const std::string& date = "$")
{
    return {date == "$" ? stamp : date,
            "me@example.com;bob@example.com",
            "$",
            "Guest",
            "$",
            "$",
            "$",
            stamp.empty() ? text : stamp + "-Bob-" + text + "-",
            "$"};
}

std::vector<std::string> FirstLines(const std::vector<HistoryChat>& chats)
{
    std::vector<std::string> lines;
    for (const HistoryChat& chat : chats)
        lines.push_back(chat.firstLine);
    return lines;
}

// Signed in against the test server, whose archive the test fills; the local archive is the
// fixture's chats.db.
class HistorySearchTest : public ChatFixture
{
protected:
    void SetUp() override
    {
        ChatFixture::SetUp();
        StartServer([this](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            m_archive.Install(server);
        });
        UseProfile(kOwnLogin);
        ASSERT_TRUE(SignIn());
        platform::PumpMessages();
        LoadContacts();
        SetMessageBoxPresenter(&m_answers);
        GetSessionContext().settings.SetAt("PrivateChatsSave", "1");
        ASSERT_TRUE(ReopenChatsDatabase()) << GetChatsDatabasePath();
    }

    static Rizerod Person(const std::string& id,
                          std::initializer_list<std::pair<std::string, std::string>> values)
    {
        return Rizerod(id, Values(values), true);
    }

    // Reset and Search as the page does, then waits for the page.
    bool Find(HistorySearch& search, const std::string& words, bool onlyWithMe = false)
    {
        const std::size_t before = m_results.pages.size();
        search.Reset();
        search.Search(words, onlyWithMe);
        return WaitUntil([&] { return m_results.pages.size() > before; });
    }

    static void Archive(const std::string& members, const std::string& text, std::int64_t time)
    {
        std::string talk;
        std::int64_t chatId = 0;
        ASSERT_TRUE(
            SaveChatTranscript(GetChatsDatabase(), "Bob", text, members, talk, chatId, time));
    }

    testserver::HistoryBackend m_archive;
    RecordingResults m_results;
};

TEST_F(HistorySearchTest, APageOfTwentyFiveKeepsTheNetworkOpen)
{
    for (int i = 0; i < 25; ++i)
        m_archive.Add("bob@example.com", ServerRow("202612011000" + std::to_string(10 + i),
                                                   "line " + std::to_string(i)));
    HistorySearch search(&m_results);
    search.SetRizerod(Person("c2", {{"ZENTRAVO", "bob@example.com"}}));
    ASSERT_TRUE(Find(search, ""));
    ASSERT_EQ(m_results.pages.back().size(), 25u);
    EXPECT_EQ(m_results.pages.back().front().firstLine, "line 24") << "newest first";
    const auto isOpen = [&](const std::string& network) {
        const std::vector<std::string>& open = search.GetOpenNetworks();
        return std::find(open.begin(), open.end(), network) != open.end();
    };
    EXPECT_TRUE(isOpen("ZENTRAVO"));

    search.NextPage();
    ASSERT_TRUE(WaitUntil([&] { return m_results.pages.size() == 2; }));
    EXPECT_TRUE(m_results.pages.back().empty());
    EXPECT_FALSE(isOpen("ZENTRAVO"));

    const std::vector<testserver::HistoryCall> calls = m_archive.GetCalls();
    ASSERT_EQ(calls.size(), 2u) << "the contact has no ICQ id: no request for that network";
    EXPECT_EQ(calls[0].procedure, "searchHistoryCheckRights");
    EXPECT_EQ(calls[0].operatorId, GetCurrentOperatorId());
    EXPECT_EQ(calls[0].person, "bob@example.com");
    EXPECT_EQ(calls[0].pattern, "%%");
    EXPECT_EQ(calls[0].offset, "0");
    EXPECT_EQ(calls[0].count, "25");
    EXPECT_EQ(calls[1].offset, "25");
}

// A chat of the next page may sort in front of chats shown already: a chat whose date does
// not read goes behind every dated one, and a server lists its chats in its own order (by
// their last line, say), not by the first stamp the list goes by. Each chat still shows, once.
TEST_F(HistorySearchTest, EachChatOfTheFollowingPagesShowsOnce)
{
    struct Case
    {
        const char* person;
        std::vector<std::string> lastRowsOfPageOne; // stamp, text
        std::vector<std::string> pageTwo;           // stamp, text
        const char* dateOfLastOnPageOne;
    };
    const Case cases[] = {
        {"undated@example.com", {"", "no date"}, {"20261130100000", "the day before"}, "soon"},
        {"lastline@example.com",
         {"20261201090000", "began first"},
         {"20261201093000", "began later, ended sooner"},
         "$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.person);
        std::vector<std::string> all;
        for (int i = 0; i < 24; ++i) {
            const std::string text = "line " + std::to_string(i);
            m_archive.Add(c.person, ServerRow("202612011000" + std::to_string(10 + i), text));
            all.push_back(text);
        }
        m_archive.Add(c.person, ServerRow(c.lastRowsOfPageOne[0], c.lastRowsOfPageOne[1],
                                          c.dateOfLastOnPageOne));
        all.push_back(c.lastRowsOfPageOne[1]);
        m_archive.Add(c.person, ServerRow(c.pageTwo[0], c.pageTwo[1]));
        all.push_back(c.pageTwo[1]);

        HistorySearch search(&m_results);
        search.SetRizerod(Person("c2", {{"ZENTRAVO", c.person}}));
        m_results.pages.clear();
        ASSERT_TRUE(Find(search, ""));
        ASSERT_EQ(m_results.pages.back().size(), 25u);
        search.NextPage();
        ASSERT_TRUE(WaitUntil([&] { return m_results.pages.size() == 2; }));
        std::vector<std::string> shown;
        for (const std::vector<HistoryChat>& page : m_results.pages) {
            for (const HistoryChat& chat : page)
                shown.push_back(chat.firstLine.empty() ? chat.transcript : chat.firstLine);
        }
        std::sort(shown.begin(), shown.end());
        std::sort(all.begin(), all.end());
        EXPECT_EQ(shown, all);
    }
}

TEST_F(HistorySearchTest, ArgumentsByNetworkCheckBoxAndPerson)
{
    HistorySearch search(&m_results);
    search.SetRizerod(Person("c2", {{"ZENTRAVO", "bob@example.com"}, {"ICQ", "4711"}}));
    ASSERT_TRUE(Find(search, "two words", true));
    search.SetRizerod(Person("c1", {{"ZENTRAVO", kOwnLogin}}));
    ASSERT_TRUE(Find(search, ""));
    const std::vector<testserver::HistoryCall> calls = m_archive.GetCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].procedure, "searchHistoryForTwo");
    EXPECT_EQ(calls[0].pattern, "%two_words%");
    EXPECT_EQ(calls[1].person, "ICQ:4711");
    EXPECT_EQ(calls[1].operatorId, GetCurrentOperatorId());
    EXPECT_EQ(calls[2].procedure, "searchHistoryCheckRights");
    EXPECT_EQ(calls[2].operatorId, kOwnLogin) << "the signed-in user searches for two as one";
    EXPECT_EQ(calls[2].person, kOwnLogin);
}

TEST_F(HistorySearchTest, LocalArchiveMatchesTypedTextAndWholeMembers)
{
    Archive("c1;c7;", "Ask Jean-Pierre", LocalTime(2026, 3, 1, 9, 0, 0));
    Archive("c1;c77;", "a<b holds", LocalTime(2026, 3, 2, 9, 0, 0));
    Archive("c1;c7;", "so a<b too", LocalTime(2026, 3, 3, 9, 0, 0));
    HistorySearch search(&m_results);
    // No network id: nothing goes to the server, and the local page still shows.
    search.SetRizerod(Person("c7", {}));
    struct Case
    {
        const char* words;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {"so a<b too", "Ask Jean-Pierre"}},
        {"Jean-Pierre", {"Ask Jean-Pierre"}},
        {"a<b", {"so a<b too"}},
        {"a_b", {}},
        {"%", {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Find(search, c.words)) << c.words;
        EXPECT_EQ(FirstLines(m_results.pages.back()), c.lines) << c.words;
    }
    EXPECT_TRUE(m_archive.GetCalls().empty());
    const HistoryChat& chat = search.GetResults().front();
    EXPECT_EQ(chat.networkCode, 1);
    EXPECT_EQ(chat.members, "Me Operator, c7");
    EXPECT_EQ(chat.conferenceId.rfind("Private", 0), 0u);
    EXPECT_FALSE(search.IsLocalMore());
}

// The local archive keeps a hyphen as "&#45;" and a line break as "<BR>": the words typed find
// the chats whose text, as shown, holds them, page by page, not the chats whose stored escapes
// hold them.
TEST_F(HistorySearchTest, LocalPagesHoldOnlyChatsWhoseShownTextHoldsTheWords)
{
    // A day apart, at 09:00: no stamp holds the words below. The chats that only look like a
    // match in their stored form are the newest, so they would fill the first page.
    const std::int64_t first = LocalTime(2026, 1, 1, 9, 0, 0);
    std::vector<std::string> rooms;
    for (int i = 0; i < 26; ++i) {
        rooms.push_back("room 45 no. " + std::to_string(i));
        Archive("c1;c7;", rooms.back(), first + i * 86400);
    }
    for (int i = 26; i < 56; ++i)
        Archive("c1;c7;", "a-b\r\nc <x", first + i * 86400);
    std::reverse(rooms.begin(), rooms.end()); // newest first
    HistorySearch search(&m_results);
    search.SetRizerod(Person("c7", {}));
    struct Case
    {
        const char* words;
        std::vector<std::string> lines; // of both pages
    };
    const Case cases[] = {
        {"45", rooms}, {"room 45", rooms}, {"br", {}}, {"lt", {}}, {"#", {}}, {";", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        m_results.pages.clear();
        ASSERT_TRUE(Find(search, c.words));
        search.NextPage();
        ASSERT_TRUE(WaitUntil([&] { return m_results.pages.size() == 2; }));
        EXPECT_LE(m_results.pages.front().size(), 25u);
        std::vector<std::string> lines = FirstLines(m_results.pages.front());
        const std::vector<std::string> more = FirstLines(m_results.pages.back());
        lines.insert(lines.end(), more.begin(), more.end());
        EXPECT_EQ(lines, c.lines);
    }
}

// A text pasted into the search box from several lines (shown there as one line, its breaks
// as blanks) finds the chats that hold its lines in that order, in both archives: neither
// keeps a line break as it was pasted, so a pattern holding one would never find anything.
TEST_F(HistorySearchTest, ASearchTextOfSeveralLinesFindsItsLinesInOrder)
{
    Archive("c1;c2;", "Where is order 42?", LocalTime(2026, 3, 1, 9, 0, 0));
    Archive("c1;c2;", "first line\r\nsecond line", LocalTime(2026, 3, 2, 9, 0, 0));
    m_archive.Add("bob@example.com", ServerRow("20261201100000", "Is order 42 out?"));
    m_archive.Add("bob@example.com", ServerRow("20261202100000", "first line<BR>second line"));
    HistorySearch search(&m_results);
    search.SetRizerod(Person("c2", {{"ZENTRAVO", "bob@example.com"}}));
    struct Case
    {
        const char* words;
        const char* serverPattern;
        std::vector<std::string> lines; // server's (newer) first, then the local archive's
    };
    const std::vector<std::string> both = {"first line second line", "first line second line"};
    const Case cases[] = {
        {"order\r\n42", "%order%42%", {"Is order 42 out?", "Where is order 42?"}},
        {"first line\r\nsecond line", "%first_line%second_line%", both},
        {"first line\nsecond line\n", "%first_line%second_line%", both},
        {"\r\nfirst line\r\rsecond line", "%first_line%second_line%", both},
        {"second line\nfirst line", "%second_line%first_line%", {}},
        {"\r\n",
         "%%",
         {"first line second line", "Is order 42 out?", "first line second line",
          "Where is order 42?"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        const std::size_t calls = m_archive.GetCalls().size();
        ASSERT_TRUE(Find(search, c.words));
        EXPECT_EQ(FirstLines(m_results.pages.back()), c.lines);
        ASSERT_EQ(m_archive.GetCalls().size(), calls + 1);
        EXPECT_EQ(m_archive.GetCalls().back().pattern, c.serverPattern);
    }
}

TEST_F(HistorySearchTest, LateAnswersOfAnOlderSearchAreIgnored)
{
    m_archive.Add("bob@example.com", ServerRow("20261201100000", "apple pie"));
    m_archive.Add("bob@example.com", ServerRow("20261201110000", "banana split"));
    HistorySearch search(&m_results);
    search.SetRizerod(Person("c2", {{"ZENTRAVO", "bob@example.com"}}));
    search.Reset();
    search.Search("apple", false); // its answer is still on the way...
    ASSERT_TRUE(Find(search, "banana"));
    // The link keeps the order of the answers: once a later search's page is there, the
    // apple answer has been read as well.
    RecordingResults probeResults;
    HistorySearch probe(&probeResults);
    probe.SetRizerod(Person("c2", {{"ZENTRAVO", "bob@example.com"}}));
    probe.Reset();
    probe.Search("cherry", false);
    ASSERT_TRUE(WaitUntil([&] { return !probeResults.pages.empty(); }));
    ASSERT_EQ(m_archive.GetCalls().size(), 3u);
    EXPECT_EQ(FirstLines(search.GetResults()), (std::vector<std::string>{"banana split"}));
    EXPECT_EQ(m_results.pages.size(), 1u) << "only the newer search shows a page";
}

// A server answer that breaks off (a row that does not fit its table) fails the call: the
// run says the server's chats are missing instead of passing for a person without them.
TEST_F(HistorySearchTest, AServerSearchThatFailsIsMarkedNotTakenForNoChats)
{
    m_archive.Add("bob@example.com", ServerRow("20261201100000", "whole row"));
    HistorySearch search(&m_results);
    search.SetRizerod(Person("c2", {{"ZENTRAVO", "bob@example.com"}}));
    ASSERT_TRUE(Find(search, ""));
    EXPECT_FALSE(search.IsServerFailed()) << "a whole answer";

    std::vector<std::string> cut = ServerRow("20261201110000", "cut row");
    cut.pop_back();
    m_archive.Add("bob@example.com", std::move(cut));
    ASSERT_TRUE(Find(search, ""));
    EXPECT_TRUE(search.IsServerFailed());
    EXPECT_EQ(FirstLines(m_results.pages.back()), (std::vector<std::string>{"whole row"}))
        << "what came before the break is kept";

    // A new run starts unmarked.
    m_archive.Add("carl@example.com", ServerRow("20261201100000", "Carl's"));
    search.SetRizerod(Person("c3", {{"ZENTRAVO", "carl@example.com"}}));
    ASSERT_TRUE(Find(search, ""));
    EXPECT_FALSE(search.IsServerFailed());
}

TEST_F(HistorySearchTest, EqualDatesKeepArrivalOrderAndUnreadableDatesGoLast)
{
    m_archive.Add("bob@example.com", ServerRow("", "no stamp", "soon"));
    m_archive.Add("bob@example.com", ServerRow("20261201100000", "first of two"));
    m_archive.Add("bob@example.com", ServerRow("20261201100000", "second of two"));
    m_archive.Add("bob@example.com", ServerRow("20261130100000", "the day before"));
    m_archive.Add("bob@example.com", ServerRow("", "dated by the row", "2026-12-02 08:00:00"));
    HistorySearch search(&m_results);
    search.SetRizerod(Person("c2", {{"ZENTRAVO", "bob@example.com"}}));
    ASSERT_TRUE(Find(search, ""));
    EXPECT_EQ(
        FirstLines(m_results.pages.back()),
        (std::vector<std::string>{"", "first of two", "second of two", "the day before", ""}));
    const std::vector<HistoryChat>& chats = m_results.pages.back();
    EXPECT_EQ(chats.front().transcript, "dated by the row");
    EXPECT_EQ(chats.back().transcript, "no stamp");
    EXPECT_FALSE(chats.back().dateValid);
    EXPECT_EQ(chats[1].members, "Me Operator, Bob, Guest");
    EXPECT_EQ(chats[1].networkCode, 0);
}

TEST_F(HistorySearchTest, ServerRowsByTheirFields)
{
    HistorySearch search;
    search.Reset();
    search.AddServerRow({"20261201100000", "bob@example.com", "$", "$", "v9", "$", "$"}, "ICQ");
    EXPECT_TRUE(search.GetResults().empty()) << "a row of seven fields is skipped";
    EXPECT_EQ(search.GetReceived(), 0);
    search.AddServerRow({"20261201100000", "bob@example.com;bob@example.com;c2", "$", "$", "v9",
                         "$", "$", "20261201100000-Bob-  Hi&#45;there<BR>you-"},
                        "ICQ");
    ASSERT_EQ(search.GetResults().size(), 1u);
    const HistoryChat& chat = search.GetResults().front();
    EXPECT_EQ(chat.conferenceId, "") << "a row without field 8";
    EXPECT_EQ(chat.visitorId, "v9");
    EXPECT_EQ(chat.members, "Bob, Bob") << "a repeated id once; the contact id c2 resolves too";
    EXPECT_EQ(chat.firstLine, "Hi-there you");
    EXPECT_EQ(chat.networkCode, 3);
    EXPECT_EQ(search.GetReceived(), 1);
    for (const auto& [network, code] : std::vector<std::pair<std::string, int>>{
             {"ZENTRAVO", 0}, {"VEXLO", 2}, {"MSN", 4}, {"proxyim_4_AIM", 5}, {"icq", 0}})
        EXPECT_EQ(HistorySearch::NetworkCode(network), code) << network;
}

TEST(TranscriptTest, EntriesAreCutAtRunsOfDashes)
{
    const std::vector<TranscriptEntry> entries =
        ParseTranscript("20261201100000-Ann-Hi--20261201100001---Bob-Yo-20261201");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].stamp, "20261201100001");
    EXPECT_EQ(entries[1].author, "Bob");
    EXPECT_EQ(entries[1].message, "Yo");
    EXPECT_TRUE(ParseTranscript("").empty());
    EXPECT_EQ(HistorySearch::MakeServerPattern("a b"), "%a_b%");
}

} // namespace
