#include "shell/news.h"

#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/http_fixture.h"
#include "tests/support/operator_locale.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

// A panel that records what it is given, holding at most the panel's limit.
class RecordingPanel final : public NewsPanel
{
public:
    void ClearNews() override
    {
        items.clear();
        events.clear();
        ++clears;
    }
    bool AppendNewsItem(Feed feed) override
    {
        if (static_cast<int>(items.size()) >= kMaxItems)
            return false;
        feed.index = static_cast<int>(items.size());
        events.push_back("item " + feed.title);
        items.push_back(std::move(feed));
        return true;
    }
    void ShowFeedFailure(const std::string& text) override
    {
        failures.push_back(text);
        events.push_back(text);
    }

    std::vector<Feed> items;
    std::vector<std::string> failures;
    // "item " and each item's title, and the failure lines, in the order they came.
    std::vector<std::string> events;
    int clears = 0;
};

// The main thread of these tests: tasks posted by readers wait here until the test runs them.
class TaskQueue final
{
public:
    void Post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
            ++m_posted;
        }
        m_changed.notify_all();
    }
    // Runs every posted task until done holds (or the guard ends).
    bool RunUntil(const std::function<bool()>& done,
                  std::chrono::seconds guard = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + guard;
        while (!done()) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                if (!m_changed.wait_until(lock, end, [&] { return !m_tasks.empty(); }))
                    return done();
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
        return true;
    }

    void RunPending()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(m_mutex);
                if (m_tasks.empty())
                    return;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }
    int Posted()
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    int m_posted = 0;
};

std::string Rss(const std::string& channel, const std::vector<std::string>& titles,
                const std::string& encoding = "UTF-8")
{
    std::string text = "<?xml version=\"1.0\" encoding=\"" + encoding +
                       "\"?>\n<rss version=\"2.0\">"
                       "<channel><title>" +
                       channel + "</title>";
    for (const std::string& title : titles)
        text += "<item><title>" + title + "</title><link>https://example.com/" + title +
                "</link><description>About " + title + "</description></item>";
    return text + "</channel></rss>";
}

class NewsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetSessionContext().accountProperties.clear();
        // The poster keeps the queue: a reader still posting when the test ends (its notify
        // comes after the task the test waited for) must not reach a destroyed queue.
        GetNewsPanels().SetPoster(
            [queue = m_queueOwner](std::function<void()> task) { queue->Post(std::move(task)); });
        GetNewsPanels().AddPanel(&m_panel);
    }
    void TearDown() override
    {
        // Readers still running post into nothing from here on.
        GetNewsPanels().NextReload();
        GetNewsPanels().RemovePanel(&m_panel);
        GetNewsPanels().SetPoster(nullptr);
        SetNewsDownloader(nullptr);
        SetOwnFeedsSource(nullptr);
        GetSessionContext().accountProperties.clear();
    }

    std::shared_ptr<TaskQueue> m_queueOwner = std::make_shared<TaskQueue>();
    TaskQueue& m_queue = *m_queueOwner;
    RecordingPanel m_panel;
};

TEST_F(NewsTest, FeedsAreReadInTheOrderAccountThenOwnWithEmptyPartsDroppedAndDuplicatesKept)
{
    GetSessionContext().accountProperties["rss"] = "https://a/  https://b/";
    SetOwnFeedsSource([] { return std::string(" https://b/  https://c/ "); });
    std::mutex mutex;
    std::vector<std::string> asked;
    SetNewsDownloader([&](const std::string& url, std::string& bytes) {
        std::lock_guard lock(mutex);
        asked.push_back(url);
        bytes = Rss("Channel " + url, {"Item of " + url});
        return true;
    });
    ReloadNewsFeeds();
    EXPECT_EQ(GetNewsPanels().feeds,
              (std::vector<std::string>{"https://a/", "https://b/", "https://b/", "https://c/"}));
    ASSERT_TRUE(m_queue.RunUntil([&] { return m_panel.items.size() == 4; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(asked,
              (std::vector<std::string>{"https://a/", "https://b/", "https://b/", "https://c/"}));
    const std::vector<std::string> expected{"Item of https://a/", "Item of https://b/",
                                            "Item of https://b/", "Item of https://c/"};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_panel.items[i].title, expected[i]);
        EXPECT_EQ(m_panel.items[i].index, static_cast<int>(i));
    }
}

TEST_F(NewsTest, ReadNewsFeedKeepsTitledItemsOfATitledChannel)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool ok;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"two items", Rss("Shop", {"One", "Two"}), true, {"One", "Two"}},
        {"an item without title",
         "<rss><channel><title>Shop</title><item><title>One</title></item><item><link>x</link>"
         "</item></channel></rss>",
         true,
         {"One"}},
        {"a channel without title",
         "<rss><channel><item><title>One</title></item></channel></rss>",
         true,
         {}},
        // A title of blanks, line ends and invisible characters shows as an empty link.
        {"items titled with blanks only",
         "<rss><channel><title>Shop</title><item><title> \n\t</title></item><item><title>"
         "&#160;&#8203;&#xFEFF;</title></item><item><title> One </title></item></channel></rss>",
         true,
         {" One "}},
        // Direction marks, overrides and isolates, and a soft hyphen, show nothing either; a
        // combining mark alone shows as itself.
        {"items titled with direction controls only",
         "<rss><channel><title>Shop</title><item><title>&#x202E;</title></item><item><title>"
         "&#x200F;&#x2067;&#x2069;&#x202C;&#xAD;</title></item><item><title>&#x301;</title>"
         "</item></channel></rss>",
         true,
         {"\xCC\x81"}},
        {"a channel titled with blanks only",
         "<rss><channel><title> &#160; </title><item><title>One</title></item></channel></rss>",
         true,
         {}},
        {"no channel", "<rss></rss>", true, {}},
        {"another root", "<feed><title>Atom</title></feed>", false, {}},
        {"not xml", "Service unavailable", false, {}},
        {"nothing downloaded", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Feed> items;
        EXPECT_EQ(ReadNewsFeed(c.bytes, items), c.ok);
        std::vector<std::string> titles;
        for (const Feed& feed : items)
            titles.push_back(feed.title);
        EXPECT_EQ(titles, c.titles);
    }
}

// The literal bytes of feeds in the encodings they name: a byte order mark first, then their
// XML declaration, then the charset of the reply that brought them.
TEST_F(NewsTest, ReadNewsFeedTakesTheEncodingTheFeedNames)
{
    const std::string curly = "\xE2\x80\x9CSale\xE2\x80\x9D \xE2\x82\xAC"
                              "5 caf\xC3\xA9";
    const std::string privet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    const auto noDeclaration = [](const std::string& title) {
        return "<rss><channel><title>C</title><item><title>" + title +
               "</title></item></channel></rss>";
    };
    // Latin-1 bytes as UTF-16BE.
    const auto utf16be = [](const std::string& latin1) {
        std::string out;
        for (const char c : latin1)
            out += std::string{'\0', c};
        return out;
    };
    struct Case
    {
        const char* name;
        std::string bytes;
        std::string charset; // of the reply
        std::string title;
    };
    const Case cases[] = {
        {"Latin-1 declared", Rss("C", {"Cr\xE8me"}, "ISO-8859-1"), "", "Cr\xC3\xA8me"},
        {"Windows-1252 declared",
         Rss("C",
             {"\x93Sale\x94 \x80"
              "5 caf\xE9"},
             "windows-1252"),
         "", curly},
        // Feeds that say Latin-1 use the quotes and dashes of Windows-1252, as browsers read
        // them.
        {"Latin-1 declared with curly quotes",
         Rss("C",
             {"\x93Sale\x94 \x80"
              "5 caf\xE9"},
             "iso-8859-1"),
         "", curly},
        {"KOI8-R declared", Rss("C", {"\xF0\xD2\xC9\xD7\xC5\xD4"}, "KOI8-R"), "", privet},
        {"the reply's charset without a declaration", noDeclaration("\xCF\xF0\xE8\xE2\xE5\xF2"),
         "windows-1251", privet},
        {"the reply's quoted charset without a declaration",
         noDeclaration("\x93Sale\x94 \x80"
                       "5 caf\xE9"),
         "\"Windows-1252\"", curly},
        // A server's default charset for every reply does not turn a declared UTF-8 feed
        // into Latin-1.
        {"the declaration over the reply's charset", Rss("C", {curly}), "ISO-8859-1", curly},
        {"a byte order mark over the reply's charset",
         "\xEF\xBB\xBF" + Rss("C", {curly}, "windows-1252"), "windows-1252", curly},
        {"a set nobody knows is read as ANSI text",
         Rss("C",
             {"\x93Sale\x94 \x80"
              "5 caf\xE9"},
             "x-nobody-knows"),
         "", curly},
        {"a set name that asks the converter to transliterate",
         Rss("C",
             {"\x93Sale\x94 \x80"
              "5 caf\xE9"},
             "ASCII//TRANSLIT"),
         "", curly},
        {"UTF-8 as it is", Rss("C", {curly}), "", curly},
        // A declaration legible as ASCII cannot be in UTF-16 or UTF-32, whatever it says; nor
        // can a document whose first bytes are ASCII be, whatever the reply says.
        {"UTF-16 declared by a UTF-8 feed", Rss("C", {curly}, "UTF-16"), "", curly},
        {"UCS-4 declared by a UTF-8 feed", Rss("C", {curly}, "ucs-4"), "", curly},
        {"a UTF-16 charset for a UTF-8 feed", noDeclaration(curly), "utf-16", curly},
        {"a UTF-32LE charset for a UTF-8 feed", noDeclaration(curly), "UTF-32LE", curly},
        // A UTF-16 feed without a byte order mark is read in the byte order its first
        // characters show.
        {"UTF-16BE without a byte order mark, the reply saying UTF-16",
         utf16be(noDeclaration("caf\xE9")), "UTF-16", "caf\xC3\xA9"},
        {"bad UTF-8 declared", Rss("C", {"bad \xC3\x28 \xFF end"}), "",
         "bad \xEF\xBF\xBD( \xEF\xBF\xBD end"},
        {"bad UTF-8 without a declaration", noDeclaration("bad \xFF end"), "",
         "bad \xEF\xBF\xBD end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Feed> items;
        ASSERT_TRUE(ReadNewsFeed(c.bytes, items, c.charset));
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].title, c.title);
        EXPECT_EQ(items[0].channel, "C");
    }
}

// Titles and channel titles are the feed server's text: they come back as the same
// characters (XML turns line ends into LF; bad UTF-8 becomes U+FFFD), and a description's
// markup never survives as markup.
TEST_F(NewsTest, HostileFeedTextsComeBackAsTheirCharacters)
{
    const auto xmlEscaped = [](const std::string& text) {
        std::string out;
        for (const char c : text)
            out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
        return out;
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::string text = xmlEscaped(row.text);
        const std::string bytes =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss><channel><title>" + text +
            "</title><item><title>" + text + "</title><description>" + text +
            "</description></item></channel></rss>";
        std::vector<Feed> items;
        if (row.text.find('\0') != std::string::npos) {
            // No XML document holds a NUL: the feed is refused whole, and told as no RSS.
            EXPECT_FALSE(ReadNewsFeed(bytes, items));
            continue;
        }
        ASSERT_TRUE(ReadNewsFeed(bytes, items));
        std::string expected = platform::MakeValidUtf8(row.text);
        for (std::size_t at = 0; (at = expected.find('\r', at)) != std::string::npos;)
            expected.replace(at, expected.compare(at, 2, "\r\n") == 0 ? 2 : 1, "\n");
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].channel, expected);
        EXPECT_EQ(items[0].title, expected);
        EXPECT_TRUE(platform::IsValidUtf8(items[0].description));
        for (const char* markup : {"<script", "<img", "pwned"})
            EXPECT_EQ(items[0].description.find(markup), std::string::npos) << markup;
    }
}

TEST_F(NewsTest, DescriptionsBecomePlainTextAndLinksAreTrimmed)
{
    const std::string bytes =
        "<rss><channel><title>Shop</title><item><title>Sale</title><link>  https://x/sale \n"
        "</link><description>  &lt;p&gt;Coats &amp;amp;amp; &lt;b&gt;gloves&lt;/b&gt;&lt;/p&gt;"
        "&lt;p&gt;From Monday&lt;/p&gt;  </description></item></channel></rss>";
    std::vector<Feed> items;
    ASSERT_TRUE(ReadNewsFeed(bytes, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].description, "Coats & gloves\nFrom Monday");
    EXPECT_EQ(items[0].link, "https://x/sale");
}

TEST(HtmlToTextTest, GivesThePlainTextOfAFragment)
{
    struct Case
    {
        const char* html;
        const char* text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a &amp;amp; b", "a & b"}, // escaped twice
        {"a &amp; b", "a & b"},
        {"<b>bold</b>face", "boldface"},
        {"one<br>two<br/>three", "one\ntwo\nthree"},
        {"<p>first</p><p>second</p>", "first\nsecond"},
        {"  many    blanks\n\there  ", "many blanks here"},
        {"&lt;tag&gt; &quot;q&quot; &#39;s&#39; &#x20AC; &euro;",
         "<tag> \"q\" 's' \xE2\x82\xAC \xE2\x82\xAC"},
        {"&unknown; stays", "&unknown; stays"},
        {"<script>alert(1)</script>shown<style>p{}</style>", "shown"},
        {"cut <a href=", "cut"},
        // A script or style left open at the end hides the rest and ends the text.
        {"shown<script>alert(1)</", "shown"},
        {"shown<style>p{}</style", "shown"},
        {"shown<script>never closed", "shown"},
        // Only the element's own closing tag, in any case, ends a script or a style.
        {"<script>a</b>alert(1)</script>shown", "shown"},
        {"<SCRIPT>a</p>b</Script >shown", "shown"},
        {"<style>a</b>p{}</STYLE>shown", "shown"},
        {"<script>a</scripts>alert(1)</script/>shown", "shown"},
        {"shown<script>a</b>never closed", "shown"},
        // A '>' inside a quoted attribute value ends no tag; a lone quote starts no value.
        {"<a title=\"x > y\" href='a>b'>Link</a> text", "Link text"},
        {"<img src=x onerror=\"alert('>')\">shown", "shown"},
        {"<script src = \"a>b\">alert(1)</script>shown", "shown"},
        {"<p class=it's>shown</p>", "shown"},
        {"shown<a title=\"never closed>", "shown"},
        {"&amp;amp;amp; &amp;&amp;", "&amp; &&"},
        // A '<' that opens no tag is text; a comment goes whole, '>' and tags in it too.
        {"5 < 10 and 20 > 15", "5 < 10 and 20 > 15"},
        {"<b>I <3 it</b>", "I <3 it"},
        {"price <= 5 <", "price <= 5 <"},
        {"a<!-- x > y <b>z</b> -->b", "ab"},
        {"shown<!-- never closed > <p>", "shown"},
        {"a<!-->b<!--->c<!---->d", "abcd"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

// Tag names in capitals are read alike in a Turkish locale, whose C library keeps 'I' in
// capitals: a feed's "<SCRIPT>" must not have its code shown as text.
TEST(HtmlToTextTest, TagsInCapitalsInATurkishLocale)
{
    test::ScopedOperatorLocale turkish("tr_TR");
    if (!turkish.Active())
        GTEST_SKIP() << "no tr_TR locale can be made here";
    const struct
    {
        const char* html;
        const char* text;
    } cases[] = {
        {"a<SCRIPT>steal()</SCRIPT>b", "ab"},
        {"a<SCRIPT>x = '</b>';</SCRIPT>b", "ab"},
        {"one</LI>two", "one\ntwo"},
        {"one<DIV>two", "one two"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HtmlToText(c.html), c.text) << c.html;
}

// A feed's description is the feed server's text: ampersands that begin no entity are looked
// at where they stand, not searched past to the text's end, so a description of a few
// megabytes of them (a CDATA section takes them raw) is read at once and kept as it is.
TEST_F(NewsTest, AmpersandsWithoutAnEntityAreKeptInADescriptionOfMegabytes)
{
    const std::string many(4 * 1024 * 1024, '&');
    struct Case
    {
        const char* name;
        std::string html;
        std::string text;
    };
    const Case cases[] = {
        {"no semicolon at all", many, many},
        {"one semicolon at the end", many + ";", many + ";"},
        {"an entity at the end", many + "&lt;", many + "<"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HtmlToText(c.html), c.text) << c.name;
        std::vector<Feed> items;
        ASSERT_TRUE(ReadNewsFeed("<rss><channel><title>T</title><item><title>x</title>"
                                 "<description><![CDATA[" +
                                     c.html + "]]></description></item></channel></rss>",
                                 items))
            << c.name;
        ASSERT_EQ(items.size(), 1u) << c.name;
        EXPECT_EQ(items[0].description, c.text) << c.name;
    }
}

TEST_F(NewsTest, ChannelsAndItemsGoToEveryPanelOnTheMainThreadOnly)
{
    RecordingPanel second;
    GetNewsPanels().AddPanel(&second);
    const int reload = GetNewsPanels().NextReload();
    ASSERT_TRUE(ParseNewsFeed(Rss("Shop", {"One", "Two"}), GetNewsPanels(), reload));
    // Nothing reached a panel before the main thread ran the posted task.
    EXPECT_TRUE(m_panel.items.empty());
    ASSERT_TRUE(m_queue.RunUntil([&] { return second.items.size() == 2; }));
    EXPECT_EQ(m_panel.items.size(), 2u);
    GetNewsPanels().RemovePanel(&second);
}

TEST_F(NewsTest, ItemsOfAnEarlierReloadAreDroppedWhileItsReaderIsSlow)
{
    GetSessionContext().accountProperties["rss"] = "https://slow/";
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    bool slowAsked = false;
    SetNewsDownloader([&](const std::string& url, std::string& bytes) {
        if (url == "https://slow/") {
            std::unique_lock lock(mutex);
            slowAsked = true;
            released.notify_all();
            released.wait(lock, [&] { return release; });
            bytes = Rss("Old", {"Stale"});
        } else {
            bytes = Rss("New", {"Fresh"});
        }
        return true;
    });
    ReloadNewsFeeds();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(released.wait_for(lock, std::chrono::seconds(20), [&] { return slowAsked; }));
    }
    GetSessionContext().accountProperties["rss"] = "https://fast/";
    ReloadNewsFeeds();
    EXPECT_EQ(m_panel.clears, 2);
    ASSERT_TRUE(m_queue.RunUntil([&] { return !m_panel.items.empty(); }));
    {
        std::lock_guard lock(mutex);
        release = true;
    }
    released.notify_all();
    // The slow reader's items are posted too, and dropped when they are run.
    ASSERT_TRUE(m_queue.RunUntil([&] { return m_queue.Posted() == 2; }));
    m_queue.RunPending();
    ASSERT_EQ(m_panel.items.size(), 1u);
    EXPECT_EQ(m_panel.items[0].title, "Fresh");
}

TEST_F(NewsTest, APanelTakesNoMoreThanItsLimit)
{
    std::vector<std::string> titles;
    for (int i = 0; i < NewsPanel::kMaxItems + 5; ++i)
        titles.push_back("T" + std::to_string(i));
    const int reload = GetNewsPanels().NextReload();
    ASSERT_TRUE(ParseNewsFeed(Rss("Many", titles), GetNewsPanels(), reload));
    ASSERT_TRUE(m_queue.RunUntil([&] { return !m_panel.items.empty(); }));
    EXPECT_EQ(m_panel.items.size(), static_cast<std::size_t>(NewsPanel::kMaxItems));
    EXPECT_EQ(m_panel.items.back().title, "T4094");
}

// The real download: an HTTPS server with its own CA, a feed in ISO-8859-1 and one that fails.
TEST_F(NewsTest, ReaderDownloadsOverHttpsAndSkipsAFeedThatFails)
{
    test::TempDir folder;
    test::TestCa ca(folder.path());
    test::ScopedTrustStore trust(ca.caFile());
    ::setenv("no_proxy", "*", 1);
    test::LocalHttpServer server(ca.Issue({"localhost", "127.0.0.1"}));
    server.Route("/latin1.xml", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.headers = {{"Content-Type", "application/rss+xml"}};
        reply.body = Rss("Caf\xE9 news", {"Cr\xE8me"}, "ISO-8859-1");
        return reply;
    });
    GetSessionContext().accountProperties["rss"] =
        server.Url("/missing.xml") + " " + server.Url("/latin1.xml");
    ReloadNewsFeeds();
    ASSERT_TRUE(
        m_queue.RunUntil([&] { return !m_panel.items.empty() && !m_panel.failures.empty(); }));
    EXPECT_EQ(m_panel.items[0].channel, "Caf\xC3\xA9 news");
    EXPECT_EQ(m_panel.items[0].title, "Cr\xC3\xA8me");
    EXPECT_EQ(server.Requests(), 2);
    // The feed that failed is named to the operator, ahead of the items that followed it.
    EXPECT_EQ(m_panel.failures, std::vector<std::string>{FormatResString(
                                    61467, IsolateText(server.Url("/missing.xml")))});
}

// A feed without a declaration, served over plain HTTP with its charset in the reply's
// Content-Type: its curly quotes and euro sign arrive as such.
TEST_F(NewsTest, ReaderTakesTheCharsetOfTheReply)
{
    ::setenv("no_proxy", "*", 1);
    test::LocalHttpServer server;
    server.Route("/cp1252.xml", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.headers = {{"Content-Type", "text/xml; charset=windows-1252"}};
        reply.body = "<rss><channel><title>Shop</title><item><title>\x93Sale\x94 \x80"
                     "5</title><description>&lt;p&gt;Caf\xE9&lt;/p&gt;</description>"
                     "</item></channel></rss>";
        return reply;
    });
    GetSessionContext().accountProperties["rss"] = server.Url("/cp1252.xml");
    ReloadNewsFeeds();
    ASSERT_TRUE(m_queue.RunUntil([&] { return !m_panel.items.empty(); }));
    EXPECT_EQ(m_panel.items[0].title, "\xE2\x80\x9CSale\xE2\x80\x9D \xE2\x82\xAC"
                                      "5");
    EXPECT_EQ(m_panel.items[0].description, "Caf\xC3\xA9");
    EXPECT_TRUE(m_panel.failures.empty());
}

// The panel shows the feeds, and the lines that name a failed one, in the order of the
// operator's list, however long each server takes: a slow first feed still comes first.
TEST_F(NewsTest, ASlowFeedStillShowsAheadOfTheFeedsAfterIt)
{
    struct Hold
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool released = false;
        std::vector<std::string> order; // the downloads, as each ends
    } hold;
    SetNewsDownloader([&hold](const std::string& url, std::string& bytes) {
        std::unique_lock lock(hold.mutex);
        if (url == "https://slow/") {
            hold.asked = true;
            hold.changed.notify_all();
            hold.changed.wait(lock, [&] { return hold.released; });
        }
        hold.order.push_back(url);
        if (url == "https://down/")
            return false;
        bytes = Rss(url == "https://slow/" ? "Slow" : "Fast", {"Item of " + url});
        return true;
    });
    GetSessionContext().accountProperties["rss"] = "https://slow/ https://down/ https://fast/";
    ReloadNewsFeeds();
    {
        std::unique_lock lock(hold.mutex);
        hold.changed.wait(lock, [&] { return hold.asked; });
        hold.released = true;
    }
    hold.changed.notify_all();
    ASSERT_TRUE(m_queue.RunUntil([&] { return m_panel.items.size() == 2; }));
    EXPECT_EQ(m_panel.items[0].title, "Item of https://slow/");
    EXPECT_EQ(m_panel.items[1].title, "Item of https://fast/");
    EXPECT_EQ(m_panel.failures,
              std::vector<std::string>{FormatResString(61467, IsolateText("https://down/"))});
    std::lock_guard lock(hold.mutex);
    EXPECT_EQ(hold.order,
              (std::vector<std::string>{"https://slow/", "https://down/", "https://fast/"}));
}

// A feed server on loopback that answers 200 and then trickles its body, one byte a second
// (fast enough for any stall guard), for as long as the test holds it. It serves one
// connection and says when the client has gone away.
class TricklingFeed final
{
public:
    TricklingFeed()
    {
        m_listener = test::ListenOnLoopback(1, m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~TricklingFeed()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/feed.xml"; }
    // Waits (within the guard) until the client took the connection, or left it.
    bool WaitForClient(std::chrono::seconds guard = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, guard, [&] { return m_connected; });
    }
    bool WaitForClientGone(std::chrono::seconds guard)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, guard, [&] { return m_clientGone; });
    }

private:
    void Serve()
    {
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        char request[4096];
        (void)::recv(connection, request, sizeof request, 0);
        {
            std::lock_guard lock(m_mutex);
            m_connected = true;
        }
        m_changed.notify_all();
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                                 "Connection: close\r\n\r\n<rss><channel><title>Slow</title>";
        bool open = ::send(connection, head.data(), head.size(), MSG_NOSIGNAL) > 0;
        std::unique_lock lock(m_mutex);
        while (open && !m_stop) {
            if (m_changed.wait_for(lock, std::chrono::seconds(1), [&] { return m_stop; }))
                break;
            // A byte that cannot be sent, or a read that finds the client's end, ends it.
            char ignored;
            const ssize_t read = ::recv(connection, &ignored, 1, MSG_DONTWAIT);
            open = read != 0 && ::send(connection, " ", 1, MSG_NOSIGNAL) == 1;
        }
        m_clientGone = !open;
        lock.unlock();
        m_changed.notify_all();
        ::close(connection);
    }

    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;       // guarded by m_mutex
    bool m_connected = false;  // guarded by m_mutex
    bool m_clientGone = false; // guarded by m_mutex
    std::thread m_thread;
};

// Longer than the time the reader gives one feed, so that a test waits out a feed that
// never finishes; only a broken reader makes a test wait this long.
constexpr std::chrono::seconds kBeyondAFeedsTime(100);

// A feed whose server sends a byte now and then, forever, is given up after a while and
// told, and the feeds after it are read: it does not hold up the operator's list.
TEST_F(NewsTest, AFeedThatNeverFinishesIsToldAndTheNextOneRead)
{
    ::setenv("no_proxy", "*", 1);
    TricklingFeed slow;
    test::LocalHttpServer server;
    server.Route("/next.xml", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.body = Rss("Shop", {"Next"});
        return reply;
    });
    GetSessionContext().accountProperties["rss"] = slow.Url() + " " + server.Url("/next.xml");
    ReloadNewsFeeds();
    ASSERT_TRUE(m_queue.RunUntil([&] { return m_panel.events.size() == 2; }, kBeyondAFeedsTime));
    // The failure line, then the next feed's items: the list's order.
    EXPECT_EQ(m_panel.events, (std::vector<std::string>{
                                  FormatResString(61467, IsolateText(slow.Url())), "item Next"}));
}

// A reload while such a feed is read shows the new list at once; the old reader, once it
// gives the feed up, shows nothing and reads no further.
TEST_F(NewsTest, AReloadWhileAFeedNeverFinishesDropsTheOldReadersLines)
{
    ::setenv("no_proxy", "*", 1);
    TricklingFeed slow;
    test::LocalHttpServer server;
    server.Route("/old.xml", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.body = Rss("Old", {"Stale"});
        return reply;
    });
    server.Route("/new.xml", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.body = Rss("New", {"Fresh"});
        return reply;
    });
    GetSessionContext().accountProperties["rss"] = slow.Url() + " " + server.Url("/old.xml");
    ReloadNewsFeeds();
    ASSERT_TRUE(slow.WaitForClient());
    GetSessionContext().accountProperties["rss"] = server.Url("/new.xml");
    ReloadNewsFeeds();
    ASSERT_TRUE(m_queue.RunUntil([&] { return !m_panel.items.empty(); }));
    // The old reader gives the feed up, and posts its failure line, which is dropped.
    ASSERT_TRUE(slow.WaitForClientGone(kBeyondAFeedsTime));
    ASSERT_TRUE(m_queue.RunUntil([&] { return m_queue.Posted() == 2; }));
    m_queue.RunPending();
    ASSERT_EQ(m_panel.items.size(), 1u);
    EXPECT_EQ(m_panel.items[0].title, "Fresh");
    EXPECT_TRUE(m_panel.failures.empty());
    EXPECT_EQ(server.Requests(), 1) << "the old reader read on after a newer reload";
}

// A feed that redirects to itself is given up and told, and the feeds after it are read.
TEST_F(NewsTest, AFeedThatRedirectsInALoopIsToldAndTheNextOneRead)
{
    ::setenv("no_proxy", "*", 1);
    test::LocalHttpServer server;
    const std::string loop = server.Url("/loop.xml");
    server.Route("/loop.xml", [loop](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.status = 302;
        reply.reason = "Found";
        reply.headers = {{"Location", loop}};
        return reply;
    });
    server.Route("/next.xml", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.body = Rss("Shop", {"Next"});
        return reply;
    });
    GetSessionContext().accountProperties["rss"] = loop + " " + server.Url("/next.xml");
    ReloadNewsFeeds();
    ASSERT_TRUE(
        m_queue.RunUntil([&] { return !m_panel.items.empty() && !m_panel.failures.empty(); }));
    EXPECT_EQ(m_panel.items[0].title, "Next");
    EXPECT_EQ(m_panel.failures,
              std::vector<std::string>{FormatResString(61467, IsolateText(loop))});
}

// The program ends while a feed's server holds its reply: the reader's download is stopped
// and the reader ends within the end's wait, without reading, logging or telling anything
// more (the texts, the log and the download library are released right after).
TEST_F(NewsTest, TheEndOfTheProgramStopsAReaderWhoseFeedIsHeld)
{
    ::setenv("no_proxy", "*", 1);
    struct Hold
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool asked = false;
        bool released = false;
        void Release()
        {
            {
                std::lock_guard lock(mutex);
                released = true;
            }
            changed.notify_all();
        }
    } hold;
    std::string logged;
    std::mutex logMutex;
    GetProgramLog().SetViewSink([&](const std::string& line, std::uint32_t) {
        std::lock_guard lock(logMutex);
        logged += line;
    });
    test::LocalHttpServer server;
    // The server's one thread waits in the held reply: released before the server ends.
    struct ReleaseAtEnd
    {
        Hold& hold;
        ~ReleaseAtEnd() { hold.Release(); }
    } releaseAtEnd{hold};
    server.Route("/held.xml", [&hold](const test::HttpRequest&) {
        std::unique_lock lock(hold.mutex);
        hold.asked = true;
        hold.changed.notify_all();
        hold.changed.wait(lock, [&] { return hold.released; });
        test::HttpReply reply;
        reply.body = Rss("Held", {"Late"});
        return reply;
    });
    server.Route("/next.xml", [](const test::HttpRequest&) {
        test::HttpReply reply;
        reply.body = Rss("Next", {"Item"});
        return reply;
    });
    GetSessionContext().accountProperties["rss"] =
        server.Url("/held.xml") + " " + server.Url("/next.xml");
    ReloadNewsFeeds();
    {
        std::unique_lock lock(hold.mutex);
        hold.changed.wait(lock, [&] { return hold.asked; });
    }
    // The bound is far beyond the second a stop takes, and far below the minute after
    // which a stalled download gives up by itself.
    EXPECT_TRUE(EndNewsReaders(std::chrono::seconds(20)));
    m_queue.RunPending();
    EXPECT_EQ(m_queue.Posted(), 0);
    EXPECT_TRUE(m_panel.failures.empty());
    EXPECT_EQ(server.Requests(), 1) << "no feed is read after the end";
    {
        std::lock_guard lock(logMutex);
        EXPECT_EQ(logged.find("News feed"), std::string::npos) << logged;
    }
    GetProgramLog().SetViewSink(nullptr);
}

// Readers started after an end (as in a later test, or a program that goes on) read as
// ever: the end stops only the readers that ran then.
TEST_F(NewsTest, AReaderStartedAfterAnEndReadsItsFeeds)
{
    EndNewsReaders(std::chrono::milliseconds(0));
    SetNewsDownloader([](const std::string& url, std::string& bytes) {
        bytes = Rss("Shop", {"Item of " + url});
        return true;
    });
    GetSessionContext().accountProperties["rss"] = "https://one/";
    ReloadNewsFeeds();
    ASSERT_TRUE(m_queue.RunUntil([&] { return !m_panel.items.empty(); }));
    EXPECT_EQ(m_panel.items[0].title, "Item of https://one/");
}

} // namespace
} // namespace vexlo
