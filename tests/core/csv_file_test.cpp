/*
 * Checks how a CSV reader splits text into records and fields, using files with exact bytes that
 * the tests write to a temporary folder. A test usually writes its bytes through the fixture,
 * opens a COXCsvFile on the path, settles the columns by ReadHeader or SetColumnCount(-1), and
 * then reads record by record. A false result has to be read together with GetLastError, since it
 * stands for the end of the file as well as for a broken record. Each read refills the same
 * columns, so a record is checked before the next one is read.
 */
#include "core/csv_file.h"

#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

class CsvFileTest : public ::testing::Test
{
protected:
    std::string MakeFile(const std::string& bytes)
    {
        // The count is raised before use, giving input1.csv, input2.csv and so on, so files made
        // in one test never overwrite each other.
        const std::string path = m_dir.str() + "/input" + std::to_string(++m_count) + ".csv";
        // Binary mode keeps "\r\n" as written. The stream is closed when the function returns, so
        // the bytes are in the file before a reader opens it.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
        return path;
    }

    // Stops at the stored columns as well as at count, so a reader that kept too few fields fails
    // the comparison instead of being read past its end.
    static std::vector<std::string> Data(const COXCsvFile& file, std::size_t count)
    {
        std::vector<std::string> data;
        for (std::size_t i = 0; i < count && i < file.GetColumns().size(); ++i)
            data.push_back(file.GetColumns()[i].data);
        return data;
    }

    test::TempDir m_dir;
    int m_count = 0;
};

struct RecordCase
{
    std::string line;
    std::vector<std::string> fields; // the first fields of the record
};

TEST_F(CsvFileTest, FieldsLoseOuterBlanksUnlessQuoted)
{
    const RecordCase cases[] = {
        {"a,b,c", {"a", "b", "c"}},
        {"  two words  , x", {"two words", "x"}},
        {"\"  kept  \"  ,y", {"  kept  ", "y"}},
        {"\"x\"\"y\"", {"x\"y"}},
        {"\"\"", {""}},
        {"a,,c", {"a", "", "c"}},
        {"pre \"quoted\" post,z", {"pre quoted post", "z"}},
        {"\xC5\xBC\xC3\xB3\xC5\x82w,\xE2\x82\xAC", {"\xC5\xBC\xC3\xB3\xC5\x82w", "\xE2\x82\xAC"}},
        {"a ,\tb\t\v", {"a", "b"}}, // tabs are blanks too
    };
    // Each line gets its own file and reader, so no case depends on columns left by another.
    for (const RecordCase& c : cases) {
        COXCsvFile file(MakeFile(c.line + "\n"));
        ASSERT_TRUE(file.IsOpen());
        // With -1 the record sets the number of columns itself: "a,,c" gives a GetColumnCount of
        // 3.
        file.SetColumnCount(-1);
        EXPECT_TRUE(file.ReadLine()) << c.line;
        EXPECT_EQ(file.GetLastError(), COXCsvFile::kErrorNone) << c.line;
        // Only the expected number of fields is compared here, so a surplus field shows in the
        // column count below.
        EXPECT_EQ(Data(file, c.fields.size()), c.fields) << c.line;
        EXPECT_EQ(file.GetColumnCount(), static_cast<int>(c.fields.size())) << c.line;
    }
}

TEST_F(CsvFileTest, HeaderThenRecordsIncludingAQuotedLineBreak)
{
    COXCsvFile file(MakeFile("login,name,notes\r\n"
                             "jan@x.pl,Jan,\"first line\r\nsecond, line\"\r\n"
                             "ola@x.pl,Ola,plain\r\n"));
    ASSERT_TRUE(file.ReadHeader());
    // Three names still give 16 columns. Those without a name stay empty, and so does their data
    // in the records.
    EXPECT_EQ(file.GetColumnCount(), COXCsvFile::kHeaderColumns);
    ASSERT_EQ(file.GetColumns().size(), 16u);
    EXPECT_EQ(file.GetColumns()[0].name, "login");
    EXPECT_EQ(file.GetColumns()[2].name, "notes");
    EXPECT_EQ(file.GetColumns()[3].name, "");

    ASSERT_TRUE(file.ReadLine());
    // Inside quotes the comma does not split and "\r\n" comes back as "\n" alone; the fourth,
    // empty string is a column this record does not fill.
    const std::vector<std::string> first{"jan@x.pl", "Jan", "first line\nsecond, line", ""};
    EXPECT_EQ(Data(file, 4), first);
    EXPECT_FALSE(file.HasNoSeparator());

    ASSERT_TRUE(file.ReadLine());
    const std::vector<std::string> second{"ola@x.pl", "Ola", "plain", ""};
    EXPECT_EQ(Data(file, 4), second);

    EXPECT_FALSE(file.ReadLine());
    EXPECT_EQ(file.GetLastError(), COXCsvFile::kErrorNone); // the end, not an error
}

TEST_F(CsvFileTest, SeparatorMayChangeAfterTheHeader)
{
    COXCsvFile file(MakeFile("a,b\nx;\"y;z\"\n"));
    ASSERT_TRUE(file.ReadHeader());
    // The header is already split at its comma, so the new separator applies from the next record
    // on; the quoted one is still plain text.
    file.SetSeparator(u';');
    ASSERT_TRUE(file.ReadLine());
    const std::vector<std::string> expected{"x", "y;z"};
    EXPECT_EQ(Data(file, 2), expected);
}

TEST_F(CsvFileTest, RecordWithMoreFieldsThanColumnsFailsButKeepsThem)
{
    std::string header;
    std::string record;
    // Builds "h1,...,h17" and "v1,...,v17", one field more than the 16 columns of a header.
    for (int i = 1; i <= 17; ++i) {
        header += (i > 1 ? "," : "") + std::string("h") + std::to_string(i);
        record += (i > 1 ? "," : "") + std::string("v") + std::to_string(i);
    }
    {
        COXCsvFile file(MakeFile("h1,h2\n" + record + "\n"));
        ASSERT_TRUE(file.ReadHeader());
        EXPECT_FALSE(file.ReadLine());
        EXPECT_EQ(file.GetLastError(), COXCsvFile::kErrorTooManyFields);
        // The columns grow from 16 to 17 to keep the surplus field, although the read reports
        // failure.
        ASSERT_EQ(file.GetColumns().size(), 17u);
        EXPECT_EQ(file.GetColumns()[16].data, "v17");
    }
    {
        COXCsvFile file(MakeFile(header + "\n"));
        EXPECT_FALSE(file.ReadHeader()); // more than 16 names
        EXPECT_EQ(file.GetColumnCount(), 17);
    }
}

// One endless line of separators: its fields are counted, but only so many are kept, and
// the next record clears only what it has to, so that a file of one such line and a million
// short ones is read in time and memory of its size.
TEST_F(CsvFileTest, ALineOfCountlessFieldsKeepsABoundedNumber)
{
    // The loop adds "x," 199,999 times and "last" makes the 200,000th field.
    constexpr std::size_t kFields = 200000;
    std::string line;
    for (std::size_t i = 1; i < kFields; ++i)
        line += "x,";
    COXCsvFile file(MakeFile("h1,h2\n" + line + "last\na,b\n"));
    ASSERT_TRUE(file.ReadHeader());
    EXPECT_FALSE(file.ReadLine());
    EXPECT_EQ(file.GetLastError(), COXCsvFile::kErrorTooManyFields);
    // The count covers the whole line while storage stops at kMaxStoredColumns, so the last column
    // kept holds an "x" and not "last".
    EXPECT_EQ(file.GetColumnCount(), static_cast<int>(kFields));
    EXPECT_EQ(file.GetColumns().size(), COXCsvFile::kMaxStoredColumns);
    EXPECT_EQ(file.GetFilledColumns(), COXCsvFile::kMaxStoredColumns);
    EXPECT_EQ(file.GetColumns().back().data, "x");

    ASSERT_TRUE(file.ReadLine());
    EXPECT_EQ(file.GetFilledColumns(), 2u);
    const std::vector<std::string> second{"a", "b", "", ""};
    EXPECT_EQ(Data(file, 4), second);
    EXPECT_EQ(file.GetColumns().back().data, "") << "what the long line left is cleared";
}

TEST_F(CsvFileTest, FileEndingInsideQuotesIsAnError)
{
    COXCsvFile file(MakeFile("a,\"open field\nstill open"));
    file.SetColumnCount(-1);
    EXPECT_FALSE(file.ReadLine());
    EXPECT_EQ(file.GetLastError(), COXCsvFile::kErrorOpenQuote);
    // Each line read inside the quotes gets a "\n", the last one too, though the file ends without
    // one.
    const std::vector<std::string> kept{"a", "open field\nstill open\n"};
    EXPECT_EQ(Data(file, 2), kept);
    EXPECT_FALSE(file.HasNoSeparator());
}

TEST_F(CsvFileTest, NoSeparatorFlagAndEmptyLines)
{
    COXCsvFile file(MakeFile("single\n\na,b\n"));
    file.SetColumnCount(-1);
    ASSERT_TRUE(file.ReadLine());
    EXPECT_TRUE(file.HasNoSeparator());
    EXPECT_EQ(file.GetColumns()[0].data, "single");
    ASSERT_TRUE(file.ReadLine()); // an empty line is one empty field
    EXPECT_TRUE(file.HasNoSeparator());
    EXPECT_EQ(file.GetColumns()[0].data, "");
    // The records read so far had one field each and a read leaves its own count behind, so -1 is
    // set again before the wider "a,b".
    file.SetColumnCount(-1);
    ASSERT_TRUE(file.ReadLine());
    EXPECT_FALSE(file.HasNoSeparator());
}

TEST_F(CsvFileTest, EmptyOrMissingFileReadsNothing)
{
    COXCsvFile empty(MakeFile(""));
    // An empty file is simply at its end: the header read fails, but no error is set.
    EXPECT_FALSE(empty.ReadHeader());
    EXPECT_EQ(empty.GetLastError(), COXCsvFile::kErrorNone);

    COXCsvFile missing(m_dir.str() + "/missing.csv");
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_FALSE(missing.ReadLine());
}

} // namespace
} // namespace vexlo
