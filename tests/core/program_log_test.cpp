// The program log keeps one line per entry whatever the logged text holds: outside text
// (a visitor's name, a colleague's message) never starts a line that reads as the program's.

#include "core/program_log.h"

#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace vexlo {
namespace {

class ProgramLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line);
        });
    }
    void TearDown() override { GetProgramLog().SetViewSink(nullptr); }

    std::vector<std::string> Lines()
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

// The text after "<HH:MM:SS> " and before the line's own end; empty when the line is not
// one whole line of the log.
std::string BodyOf(const std::string& line)
{
    if (line.size() < 13 || line[0] != '<' || line.compare(9, 2, "> ") != 0 ||
        !line.ends_with("\r\n"))
        return "<not a log line>";
    const std::string body = line.substr(11, line.size() - 13);
    if (body.find_first_of("\r\n") != std::string::npos)
        return "<more than one line>";
    return body;
}

TEST_F(ProgramLogTest, EachEntryIsOneLineWhateverItsTextHolds)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        Clear();
        Log("A message from %s arrived.", row.text.c_str());
        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        const std::string body = BodyOf(lines[0]);
        EXPECT_TRUE(body.starts_with("A message from ")) << body.substr(0, 80);
        // A text longer than a line is cut at its end.
        if (row.text.size() < kMaxLogTextChars - 40) {
            EXPECT_TRUE(body.ends_with(" arrived.")) << body.substr(0, 80);
            if (row.singleLine && row.text.find('\0') == std::string::npos) {
                EXPECT_EQ(body, "A message from " + row.text + " arrived.");
            }
        }
    }
}

TEST_F(ProgramLogTest, LineBreaksInsideShowAsBlanksAndAFinalOneIsDropped)
{
    const struct
    {
        const char* text;
        const char* shown;
    } cases[] = {
        {"forged\r\n<12:00:00> Signed in as admin", "forged <12:00:00> Signed in as admin"},
        {"a\nb\rc", "a b c"},
        {"ends with its own line end\n", "ends with its own line end"},
        {"ends with two\r\n\r\n", "ends with two"},
        {"separator\xE2\x80\xA8here", "separator here"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Clear();
        LogColor(kLogRed, "%s", c.text);
        const std::vector<std::string> lines = Lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(BodyOf(lines[0]), c.shown);
    }
}

} // namespace
} // namespace vexlo
