#include "core/url_opener.h"

#include "core/message_box.h"
#include "core/program_log.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/operator_locale.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

// Records what would have been opened instead of starting a program, and the log lines.
class UrlOpenerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = SetUrlOpener([this](const std::string& url) {
            m_opened.push_back(url);
            return true;
        });
        GetProgramLog().SetViewSink(
            [this](const std::string& line, std::uint32_t) { m_log.push_back(line); });
    }

    void TearDown() override
    {
        GetProgramLog().SetViewSink(nullptr);
        SetUrlOpener(m_previous);
    }

    UrlOpener m_previous;
    std::vector<std::string> m_opened;
    std::vector<std::string> m_log;
};

TEST_F(UrlOpenerTest, WebAndMailAddressesAreOpened)
{
    const std::pair<std::string, std::string> cases[] = {
        {"http://example.com/a?b=c", "http://example.com/a?b=c"},
        {"HTTPS://example.com", "HTTPS://example.com"},
        {" https://exa mple.com/ ", "https://example.com/"}, // blanks are removed
        {"www.example.com", "http://www.example.com"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
    };
    for (const auto& [address, opened] : cases) {
        m_opened.clear();
        EXPECT_TRUE(OpenUrl(address)) << address;
        ASSERT_EQ(m_opened.size(), 1u) << address;
        EXPECT_EQ(m_opened[0], opened);
    }
    m_opened.clear();
    EXPECT_TRUE(OpenMailTo("a@b.pl"));
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], "mailto:a@b.pl");
}

TEST_F(UrlOpenerTest, OtherAddressesAreRefusedAndLogged)
{
    const std::string refused[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "/usr/bin/xterm",
        "-oProxyCommand=x",
        "ftp://example.com",
        "http://",
        "",
        "http://example.com/\nsecond",
        "smb://server/share",
        "example.com",
    };
    for (const std::string& address : refused) {
        m_log.clear();
        EXPECT_FALSE(OpenUrl(address)) << address;
        ASSERT_EQ(m_log.size(), 1u) << address;
        EXPECT_NE(m_log[0].find("Refused to open address"), std::string::npos);
    }
    EXPECT_TRUE(m_opened.empty());
}

// Values that sign in as the operator never reach the log, whose files travel with support
// requests; everything else in the address stays readable.
TEST(UrlOpenerLogTest, SecretsInAnAddressAreMaskedForTheLog)
{
    const std::pair<std::string, std::string> cases[] = {
        {"https://panel.example.com?op_id=op%2Btest@example.com&ticket=0123abcd&set_lang=en",
         "https://panel.example.com?op_id=op%2Btest@example.com&ticket=***&set_lang=en"},
        {"https://a.example/p?TICKET=x", "https://a.example/p?TICKET=***"},
        {"https://a.example/p?password=pw&pwd=1;sessionkey=k#token=t",
         "https://a.example/p?password=***&pwd=***;sessionkey=***#token=***"},
        {"https://a.example/#/view?session_id=s&x=1",
         "https://a.example/#/view?session_id=***&x=1"},
        {"https://user:secret@a.example/p", "https://user:***@a.example/p"},
        {"https://user@a.example/p?mail=a@b.example", "https://user@a.example/p?mail=a@b.example"},
        {"https://a.example/tickets?ticketing=1&ticket=",
         "https://a.example/tickets?ticketing=1&ticket="},
        {"https://a.example/path=ticket", "https://a.example/path=ticket"},
        {"mailto:someone@example.com?subject=ticket=5",
         "mailto:someone@example.com?subject=ticket=5"},
        {"", ""},
        // Names as the server reads them: escaped letters, and every name that signs in or
        // signs requests as the operator.
        {"https://a.example/p?tick%65t=t1&pass%77ord=p1&%73id=s1&x=%74icket",
         "https://a.example/p?tick%65t=***&pass%77ord=***&%73id=***&x=%74icket"},
        {"https://a.example/p?secret=1&api_key=2&apikey=3&access_token=4&refresh_token=5",
         "https://a.example/"
         "p?secret=***&api_key=***&apikey=***&access_token=***&refresh_token=***"},
        {"https://a.example/p?auth=1&pwd=2&passwd=3&sig=4&Signature=5&client_secret=6",
         "https://a.example/p?auth=***&pwd=***&passwd=***&sig=***&Signature=***&client_secret=***"},
        {"https://a.example/p?keyword=k&monkey=m&author=a&signed=1&secrets=2&tick%6=3&%=4",
         "https://a.example/p?keyword=k&monkey=m&author=a&signed=1&secrets=2&tick%6=3&%=4"},
        // A password written unescaped, holding what would end the host part.
        {"https://user:pa/ss@a.example/p", "https://user:***@a.example/p"},
        {"https://user:pa?ss@a.example/p", "https://user:***@a.example/p"},
        {"https://user:pa#ss@a.example/p", "https://user:***@a.example/p"},
        {"https://user:a@b/c@a.example/p?mail=x@y.example",
         "https://user:***@a.example/p?mail=x@y.example"},
        {"https://user:1234@a.example/p", "https://user:***@a.example/p"},
        // A port is no password; an '@' in the path or a parameter stays.
        {"https://a.example:8080/@anna", "https://a.example:8080/@anna"},
        {"https://a.example:8080?mail=x@y.example", "https://a.example:8080?mail=x@y.example"},
        {"https://a.example/p?at=12:00&mail=x@y.example",
         "https://a.example/p?at=12:00&mail=x@y.example"},
        // The colons of an IPv6 host start no password either.
        {"https://[::1]/@anna", "https://[::1]/@anna"},
        {"https://[fe80::1]:8080/p?x@y.example", "https://[fe80::1]:8080/p?x@y.example"},
        {"https://user:pw@[::1]:8080/p", "https://user:***@[::1]:8080/p"},
    };
    for (const auto& [address, logged] : cases)
        EXPECT_EQ(AddressForLog(address), logged) << address;

    // An '@' among the parameters, before the secret ones, with a password in front: where
    // the password ends is a guess, but neither it nor a parameter's secret value may reach
    // the log whatever the guess.
    const std::string_view withAtInParameters[] = {
        "https://user:Pw9secret@a.example/p?x@y&ticket=Tk9secret",
        "https://user:Pw9secret@a.example/p?@&sid=Tk9secret",
        "https://user:Pw9secret@a.example/p#me@x;token=Tk9secret",
        "https://user:Pw9secret@a.example/p?mail=a@b&ticket=Tk9secret",
        "https://user:Pw9secret@a.example/p?mail@x.example&pass%77ord=Tk9secret#at@",
    };
    for (const std::string_view address : withAtInParameters) {
        const std::string logged = AddressForLog(address);
        EXPECT_EQ(logged.find("Pw9secret"), std::string::npos) << logged;
        EXPECT_EQ(logged.find("Tk9secret"), std::string::npos) << logged;
    }
}

TEST_F(UrlOpenerTest, TheLogNeverShowsTheControlPanelTicketButTheBoxShowsTheAddress)
{
    const std::string panel =
        "https://panel.example.com?op_id=op@example.com&ticket=5ecret0ticket&set_lang=en";
    const std::string refused = "ftp://panel.example.com?ticket=5ecret0ticket";
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    SetUrlOpener([](const std::string&) { return false; });
    m_log.clear();
    EXPECT_FALSE(OpenUrlOrShowError(panel));
    EXPECT_FALSE(OpenUrlOrShowError(refused));
    SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(m_log.size(), 2u);
    for (const std::string& line : m_log) {
        EXPECT_EQ(line.find("5ecret0ticket"), std::string::npos) << line;
        EXPECT_NE(line.find("ticket=***"), std::string::npos) << line;
    }
    EXPECT_NE(m_log[0].find("Failed to open address: "), std::string::npos);
    EXPECT_NE(m_log[1].find("Refused to open address: "), std::string::npos);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_NE(boxes.shown[0].text.find(IsolateText(panel)), std::string::npos);
    EXPECT_NE(boxes.shown[1].text.find(IsolateText(refused)), std::string::npos);
}

// The default opener runs "xdg-open" found on PATH; a stand-in script records its argument,
// so no browser starts.
TEST(UrlOpenerDefaultTest, DefaultOpenerRunsXdgOpenWithTheAddressAsOneArgument)
{
    test::TempDir dir;
    const std::string script = dir.str() + "/xdg-open";
    const std::string record = dir.str() + "/opened";
    {
        std::ofstream out(script);
        out << "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$#\" > \"" << record << ".tmp\" && mv \""
            << record << ".tmp\" \"" << record << "\"\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0755), 0);
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    setenv("PATH", (dir.str() + ":" + savedPath).c_str(), 1);
    const UrlOpener previous = SetUrlOpener(nullptr);

    const bool opened = OpenUrl("http://example.com/a b?x=1;y=$(id)");

    SetUrlOpener(previous);
    setenv("PATH", savedPath.c_str(), 1);
    ASSERT_TRUE(opened);
    std::string content;
    for (int i = 0; i < 1000 && content.empty(); ++i) {
        std::ifstream in(record);
        content.assign(std::istreambuf_iterator<char>(in), {});
        if (content.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(content, "http://example.com/ab?x=1;y=$(id)|1");
}

// Every failure to open tells the operator in the error box, headed as an error, naming the
// address and why; an address that opens shows nothing.
TEST(UrlOpenerBoxTest, AFailedOpenShowsOneErrorBoxWithTheReason)
{
    test::TempDir emptyPath; // no program at all on PATH: the desktop's opener cannot start
    const struct
    {
        const char* name;
        std::string address;
        std::function<bool(const std::string&)> opener; // empty: the default (xdg-open)
        std::string reason;                             // empty: it opens
    } cases[] = {
        {"Opens", "https://example.com/help", [](const std::string&) { return true; }, ""},
        {"TheDesktopRefuses", "https://example.com/help", [](const std::string&) { return false; },
         "The desktop did not take it."},
        {"NotAWebAddress", "javascript:alert(1)", [](const std::string&) { return true; },
         "Only web (http, https) and mail addresses are opened."},
        {"NoAddressSet", "  ", [](const std::string&) { return true; },
         "No address is set for it."},
        {"NoOpenerProgram", "https://example.com/help", nullptr,
         "No program to open it could be started (No such file or directory)."},
    };
    const char* oldPath = std::getenv("PATH");
    const std::string savedPath = oldPath ? oldPath : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordedBoxes boxes;
        SetMessageBoxPresenter(&boxes);
        const UrlOpener previous = SetUrlOpener(c.opener);
        setenv("PATH", emptyPath.str().c_str(), 1);
        const bool opened = OpenUrlOrShowError(c.address);
        setenv("PATH", savedPath.c_str(), 1);
        SetUrlOpener(previous);
        SetMessageBoxPresenter(nullptr);

        EXPECT_EQ(opened, c.reason.empty());
        if (c.reason.empty()) {
            EXPECT_TRUE(boxes.shown.empty());
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        const MessageBoxRequest& box = boxes.shown[0];
        EXPECT_TRUE(box.error);
        EXPECT_EQ(box.heading, "Could not open");
        EXPECT_EQ(box.text, "The address could not be opened: \u2068" + c.address +
                                "\u2069\nReason: " + c.reason);
    }
}

// What a colleague's or visitor's address holds is shown as it is: never read as inserts.
TEST(UrlOpenerBoxTest, TheAddressInTheBoxIsShownAsReceived)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    const UrlOpener previous = SetUrlOpener([](const std::string&) { return false; });
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        boxes.shown.clear();
        const std::string address = "https://x.example/" + row.text;
        EXPECT_FALSE(OpenUrlOrShowError(address));
        ASSERT_EQ(boxes.shown.size(), 1u);
        // Isolated, so that a right-to-left override in it never turns the words around it.
        EXPECT_EQ(boxes.shown[0].text.rfind(
                      "The address could not be opened: " + IsolateText(address) + "\n", 0),
                  0u);
    }
    SetUrlOpener(previous);
    SetMessageBoxPresenter(nullptr);
}

} // namespace
// Scheme and parameter names in capitals are read alike in a Turkish locale, whose C library
// keeps 'I' in capitals: a "SID" would otherwise reach the log in the clear.
TEST(UrlOpenerLocaleTest, NamesInCapitalsInATurkishLocale)
{
    test::ScopedOperatorLocale turkish("tr_TR");
    if (!turkish.Active())
        GTEST_SKIP() << "no tr_TR locale can be made here";
    EXPECT_EQ(MakeOpenableUrl("MAILTO:help@example.com"), "MAILTO:help@example.com");
    EXPECT_EQ(AddressForLog("https://example.com/?SID=s1&SESSIONID=s2&PASSWD=s3&page=2"),
              "https://example.com/?SID=***&SESSIONID=***&PASSWD=***&page=2");
}

} // namespace vexlo
