#include "shell/program_log.h"

#include "platform/text/text.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

struct Captured
{
    std::string line;
    std::uint32_t colour;
};

class ProgramLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log.SetViewSink([this](const std::string& line, std::uint32_t colour) {
            m_lines.push_back({line, colour});
        });
    }

    std::string ReadFileAsUtf8(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::u16string wide;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                                 static_cast<unsigned char>(bytes[i + 1]) << 8));
        return platform::Utf16ToUtf8(wide);
    }

    ProgramLog m_log;
    std::vector<Captured> m_lines;
};

TEST_F(ProgramLogTest, LineCarriesTimeTextAndLineEnd)
{
    EXPECT_NE(m_log.Write("Connect to host:443", kLogRed), 0);
    ASSERT_EQ(m_lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(m_lines[0].line,
                                 std::regex(R"(<\d\d:\d\d:\d\d> Connect to host:443\r\n)")));
    EXPECT_EQ(m_lines[0].colour, kLogRed);
}

TEST_F(ProgramLogTest, DisabledLogWritesNothing)
{
    test::TempDir dir;
    const std::string path = dir.str() + "/zentravo0.log";
    ASSERT_TRUE(m_log.OpenFile(path));
    m_log.SetEnabled(false);
    EXPECT_EQ(m_log.Write("hidden", kLogBlack), 0);
    EXPECT_TRUE(m_lines.empty());
    EXPECT_EQ(ReadFileAsUtf8(path), "");
}

TEST_F(ProgramLogTest, LongTextIsCutToItsFirstCharacters)
{
    // Multi-byte characters: the cut counts characters, not bytes, and never splits one.
    const std::string ten = "\xC3\xA9";
    std::string text;
    for (int i = 0; i < 10000; ++i)
        text += ten;
    GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t colour) {
        m_lines.push_back({line, colour});
    });
    EXPECT_NE(Log("%s", text.c_str()), 0);
    GetProgramLog().SetViewSink(nullptr);
    ASSERT_EQ(m_lines.size(), 1u);
    const std::string& line = m_lines[0].line;
    const std::string body = line.substr(11, line.size() - 13);
    EXPECT_EQ(platform::CountCharacters(body), kMaxLogTextChars);
    EXPECT_TRUE(platform::IsValidUtf8(body));
}

TEST_F(ProgramLogTest, FileGetsWholeLinesInUtf16FromConcurrentWriters)
{
    test::TempDir dir;
    const std::string path = dir.str() + "/zentravo0.log";
    ASSERT_TRUE(m_log.OpenFile(path));
    m_log.SetViewSink(nullptr);
    constexpr int kThreads = 4, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                m_log.Write("writer " + std::to_string(t) + " line " + std::to_string(i) +
                                " \xE2\x82\xAC",
                            kLogBlack);
        });
    for (auto& w : writers)
        w.join();
    const std::string text = ReadFileAsUtf8(path);
    const std::regex lineRe(R"(<\d\d:\d\d:\d\d> writer (\d) line (\d+) €\r\n)");
    std::vector<int> next(kThreads, 0);
    int count = 0;
    std::size_t matched = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), lineRe), end; it != end; ++it) {
        matched += it->length();
        const int t = std::stoi((*it)[1]);
        EXPECT_EQ(std::stoi((*it)[2]), next[t]++);
        ++count;
    }
    EXPECT_EQ(count, kThreads * kLines);
    EXPECT_EQ(matched, text.size()) << "bytes outside whole lines";
}

} // namespace
} // namespace vexlo
