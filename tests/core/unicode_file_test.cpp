/*
 * Checks UnicodeFile against real files in a temporary directory, where the strings passed in and
 * out are UTF-8 whatever the encoding on disk. The constructor flag picks UTF-16 or byte text.
 * Plain binary streams make the input files and inspect the output, so a mistake shared by
 * UnicodeFile's reader and writer cannot cancel itself out. Tests that inspect their output close
 * the writer first, by scope or by Close, because written text is buffered.
 */
#include "core/unicode_file.h"

#include "tests/support/failing_writes.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace vexlo {
namespace {

class UnicodeFileTest : public ::testing::Test
{
protected:
    std::string PathOf(const std::string& name) const { return m_dir.str() + "/" + name; }

    void WriteBytes(const std::string& path, const std::string& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }

    std::string ReadBytes(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The empty braces become a default-constructed iterator, which marks end of stream. A
        // file that failed to open therefore yields an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<std::string> ReadAllLines(const std::string& path, bool utf16, bool textMode)
    {
        UnicodeFile file(utf16);
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. After a failed
        // open ReadString returns false, so the result is simply empty.
        EXPECT_TRUE(file.Open(path, UnicodeFile::Mode::Read, textMode));
        std::vector<std::string> lines;
        std::string line;
        while (file.ReadString(line))
            lines.push_back(line);
        return lines;
    }

    // GoogleTest builds a new fixture for each test, so file names cannot clash between tests.
    test::TempDir m_dir;
};

TEST_F(UnicodeFileTest, Utf16WritesOneByteOrderMarkThenLittleEndianText)
{
    const std::string path = PathOf("chat.txt");
    {
        UnicodeFile file(true);
        ASSERT_TRUE(file.Open(path, UnicodeFile::Mode::Write));
        EXPECT_TRUE(file.WriteString("A\xC4\x85"));            // "Aą"
        EXPECT_TRUE(file.WriteString("\r\n\xF0\x9F\x98\x80")); // CR LF and U+1F600
    }
    // The length is explicit because the text contains NUL bytes: 2 for the mark, 2 each for A,
    // U+0105, CR and LF, and 4 for the surrogate pair D83D DE00. The literal is split after \xFE
    // because the A would otherwise be read as another hex digit.
    EXPECT_EQ(ReadBytes(path), std::string("\xFF\xFE"
                                           "A\x00\x05\x01\r\x00\n\x00\x3D\xD8\x00\xDE",
                                           14));
    // Appending to the file later adds no second mark.
    {
        UnicodeFile file(true);
        ASSERT_TRUE(file.Open(path, UnicodeFile::Mode::Append));
        EXPECT_TRUE(file.WriteString("z"));
    }
    const std::string bytes = ReadBytes(path);
    EXPECT_EQ(bytes.size(), 16u);
    EXPECT_EQ(bytes.substr(14), std::string("z\x00", 2));
}

TEST_F(UnicodeFileTest, Utf16LinesReadBackWithAndWithoutByteOrderMark)
{
    const std::string withBom = PathOf("bom.txt");
    {
        UnicodeFile file(true);
        ASSERT_TRUE(file.Open(withBom, UnicodeFile::Mode::Write));
        // Covers CR LF, a bare LF, an empty line, a lone CR that stays in its line, and a last
        // line without a terminator.
        file.WriteString("first \xC5\xBC\r\nsecond\n\nlast\rx");
    }
    const std::vector<std::string> expected{"first \xC5\xBC", "second", "", "last\rx"};
    EXPECT_EQ(ReadAllLines(withBom, true, false), expected);

    // The same text without a mark: the first character is not taken for one.
    const std::string bytes = ReadBytes(withBom);
    const std::string noBom = PathOf("nobom.txt");
    WriteBytes(noBom, bytes.substr(2));
    EXPECT_EQ(ReadAllLines(noBom, true, false), expected);

    // Big-endian with its mark.
    std::string bigEndian = "\xFE\xFF";
    // Starts after the two-byte mark and swaps each pair, so 66 00 becomes 00 66.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        bigEndian += bytes[i + 1];
        bigEndian += bytes[i];
    }
    const std::string be = PathOf("be.txt");
    WriteBytes(be, bigEndian);
    EXPECT_EQ(ReadAllLines(be, true, false), expected);
}

TEST_F(UnicodeFileTest, Utf16FileWithOddLengthEndsInReplacementCharacter)
{
    const std::string path = PathOf("odd.txt");
    WriteBytes(path, std::string("\xFF\xFE"
                                 "a\x00"
                                 "b",
                                 5));
    // The complete unit 61 00 gives "a"; the single byte left over becomes U+FFFD, which is EF BF
    // BD in UTF-8.
    const std::vector<std::string> expected{"a\xEF\xBF\xBD"};
    EXPECT_EQ(ReadAllLines(path, true, false), expected);
}

TEST_F(UnicodeFileTest, AnsiLinesKeepEmptyLinesAndEndAtEndOfFile)
{
    const std::string path = PathOf("ansi.txt");
    {
        UnicodeFile file;
        ASSERT_TRUE(file.Open(path, UnicodeFile::Mode::Write));
        EXPECT_TRUE(file.WriteString("one\r\n\ntw\xC3\xB3\r\nlast"));
    }
    EXPECT_EQ(ReadBytes(path), "one\r\n\ntw\xC3\xB3\r\nlast"); // written as UTF-8
    // Without text mode only the LF is removed, so the CR stays. UTF-16 reading drops it even with
    // textMode false.
    const std::vector<std::string> binary{"one\r", "", "tw\xC3\xB3\r", "last"};
    EXPECT_EQ(ReadAllLines(path, false, false), binary);
    const std::vector<std::string> text{"one", "", "tw\xC3\xB3", "last"};
    EXPECT_EQ(ReadAllLines(path, false, true), text);
}

TEST_F(UnicodeFileTest, AnsiFileFromWindowsIsReadAsWindows1252)
{
    const std::string path = PathOf("cp1252.txt");
    WriteBytes(path, "caf\xE9 \x80\r\n");
    // E9 followed by a space is not valid UTF-8. Byte 80 tells Windows-1252 from Latin-1: it is
    // the euro sign in the former and a control code in the latter. The final CR LF adds no empty
    // line.
    const std::vector<std::string> expected{"caf\xC3\xA9 \xE2\x82\xAC"};
    EXPECT_EQ(ReadAllLines(path, false, true), expected);
}

TEST_F(UnicodeFileTest, EmptyFileGivesNoLineAndMissingFileDoesNotOpen)
{
    const std::string path = PathOf("empty.txt");
    WriteBytes(path, "");
    EXPECT_TRUE(ReadAllLines(path, false, false).empty());
    EXPECT_TRUE(ReadAllLines(path, true, false).empty());

    UnicodeFile missing;
    EXPECT_FALSE(missing.Open(PathOf("no/such.txt"), UnicodeFile::Mode::Read));
    std::string line = "stale";
    EXPECT_FALSE(missing.ReadString(line));
    EXPECT_FALSE(missing.WriteString("x"));
}

// Text is buffered: a full disk shows only when the file closes, and Close must say so.
TEST_F(UnicodeFileTest, CloseReportsBytesThatCouldNotBeWritten)
{
    const std::string path = PathOf("full.txt");
    UnicodeFile file;
    ASSERT_TRUE(file.Open(path, UnicodeFile::Mode::Write));
    {
        // Created after Open and destroyed at the end of the block, so the failure covers just the
        // write and the close, not the reopening below.
        test::FailingWrites full(test::WriteFailure::FullDisk, m_dir.str());
        ASSERT_TRUE(full.Applies());
        EXPECT_TRUE(file.WriteString("more than nothing"));
        EXPECT_FALSE(file.Close());
    }
    // A failed Close still leaves the object closed, and the error is not reported a second time.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_TRUE(file.Close()) << "nothing open";

    ASSERT_TRUE(file.Open(path, UnicodeFile::Mode::Write));
    EXPECT_TRUE(file.WriteString("written"));
    EXPECT_TRUE(file.Close());
    // An exact match also shows that the text lost earlier does not resurface when the same object
    // is reused.
    EXPECT_EQ(ReadBytes(path), "written");
}

} // namespace
} // namespace vexlo
