#include "core/url_opener.h"

#include "core/program_log.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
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

} // namespace
} // namespace vexlo
