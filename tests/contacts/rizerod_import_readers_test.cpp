// The messenger's contact files as the import reads them: each case a small hand-written
// file and the contacts (or logged lines) it must give.

#include "contacts/rizerod_import_readers.h"

#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

// Runs the text-export reader and the contact-book reader on strings held in memory and compares
// the complete results. Most of the tests are tables: a row holds an input and the contacts it
// must give, and a loop feeds the rows through one reader under a trace naming the row. A field
// that is missing from an expected contact must therefore be missing from the result too. Book and
// Contact wrap fragments in the XML around them, so a row shows just what it is about. The last
// tests cover the limits on value length and on how many contacts are kept.
struct TextCase
{
    // Goes into SCOPED_TRACE, so a failing comparison names its row.
    const char* what;
    std::string file;
    std::vector<ImportedFields> rizerods;
    std::vector<std::string> unparsed;
};

// The names listed here come back as pieces in the contact lines. With this header,
// "Nick;Number;5150" gives the number 5150, because the first two pieces are column names.
const std::string kHeader = "Vexlo70ExportString,;Nick,;Number,;Mail,\r\n";

// Pieces count from 0: 0 and 1 are first and last name, 2 is a fallback name, 3 a shown name that
// wins over them, 4 the phone, 5 the groups, of which the first is taken. From 6 on, header names
// are skipped, then come the number and the address.
TEST(RizerodImportReadersTest, TextExportLines)
{
    // In "Ola;;;;;;Mail;;" piece 6 is a header name and piece 7 is empty, so the number falls back
    // to "Mail". The name is "Ola " with a blank at its end, because the first name, a blank and
    // an empty last name are joined. A line of five pieces is dropped silently, while one of six
    // is logged as having no number. The rows also mix the line ends \n, \r\n and \r.
    const std::vector<TextCase> cases = {
        {"seven pieces without a header: first and last name, phone, first group, number",
         "Anna;Maria;;;600100200;Friends,Work;4711\n",
         {{{"name", "Anna Maria"},
           {"mobile", "600100200"},
           {"group", "Friends"},
           {"VEXLO", "4711"}}},
         {}},
        {"a header naming the last piece leaves the line without a number: logged",
         "Vexlo70ExportString,;4711,\nAnna;Maria;;;600100200;Friends,Work;4711\n",
         {},
         {"Anna;Maria;;;600100200;Friends,Work;4711"}},
        {"header names are passed over; the piece after the number is the address",
         kHeader + "Jan;Nowak;;Johnny;;;Nick;Number;5150;jan@example.com;x\r\n",
         {{{"name", "Johnny"}, {"VEXLO", "5150"}, {"email", "jan@example.com"}}},
         {}},
        {"an empty number piece takes the piece before it",
         kHeader + "Ola;;;;;;Mail;;\r\n",
         {{{"name", "Ola "}, {"VEXLO", "Mail"}}},
         {}},
        {"an \"i\" line of seven pieces is ignored without a log line",
         "i;a;b;c;d;e;f\ni;;;Ida;;;777;\n",
         {{{"name", "Ida"}, {"VEXLO", "777"}}},
         {}},
        {"short lines and empty lines are no contact lines", "a;b;c;d;e\n\n;;;;;\n", {}, {";;;;;"}},
        {"without pieces 0, 1 and 3 piece 2 is the name; a contact without number is logged",
         ";;Kasia;;;;900\r;;Bez;;;Grp\r",
         {{{"name", "Kasia"}, {"VEXLO", "900"}}},
         {";;Bez;;;Grp"}},
        {"8-bit text is read as Windows-1252, UTF-8 as it is",
         "Zo\xEB;;;;;;301\n\xC5\x81ucja;;;;;;302\n",
         {{{"name", "Zo\xC3\xAB "}, {"VEXLO", "301"}},
          {{"name", "\xC5\x81ucja "}, {"VEXLO", "302"}}},
         {}},
        {"a header further down is an ordinary line",
         "a;b;c;d;e;f;1\n" + kHeader,
         {{{"name", "d"}, {"mobile", "e"}, {"group", "f"}, {"VEXLO", "1"}}},
         {}},
    };
    for (const TextCase& test : cases) {
        SCOPED_TRACE(test.what);
        const TextExportResult result = ReadTextExport(test.file);
        EXPECT_EQ(result.rizerods, test.rizerods);
        EXPECT_EQ(result.unparsedLines, test.unparsed);
    }
}

// Windows editors save the export with a byte-order mark: the header is still seen (its
// column names are passed over, not taken for numbers) and UTF-16 gives the same contacts,
// with no NUL byte in any value.
TEST(RizerodImportReadersTest, TextExportWithAByteOrderMark)
{
    // The letter U+0141 has two different non-zero bytes, so reading UTF-16 in the wrong byte
    // order could not give the expected name. If the mark hid the header, "Nickname" would be
    // taken as the number instead of 70001.
    const std::u16string text = u"Vexlo70ExportString,;Nickname,;Number,;E-mail,\r\n"
                                u"Karol;Lis;;;600;Suppliers,Paper;Nickname;70001;karol@x.org\r\n"
                                u"\u0141ucja;;;;;;Nickname;70002\r\n";
    std::string utf8(platform::Utf16ToUtf8(text));
    std::string little = "\xFF\xFE";
    std::string big = "\xFE\xFF";
    for (const char16_t unit : text) {
        // Splits a code unit into its two bytes, low byte first here and high byte first for the
        // other file. U+0141 becomes 41 01 in the first and 01 41 in the second.
        little += {static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8)};
        big += {static_cast<char>(unit >> 8), static_cast<char>(unit & 0xFF)};
    }
    const std::vector<ImportedFields> expected = {
        {{"name", "Karol Lis"},
         {"mobile", "600"},
         {"group", "Suppliers"},
         {"VEXLO", "70001"},
         {"email", "karol@x.org"}},
        {{"name", "\xC5\x81ucja "}, {"VEXLO", "70002"}},
    };
    // The four files carry the same text, so one expected list serves them. The single byte added
    // to the last one must change neither the contacts nor the log.
    const std::vector<std::pair<const char*, std::string>> files = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + utf8},
        {"UTF-16 LE", little},
        {"UTF-16 BE", big},
        {"UTF-16 LE with half a character at the end", little + "\x41"},
    };
    for (const auto& [what, file] : files) {
        SCOPED_TRACE(what);
        const TextExportResult result = ReadTextExport(file);
        EXPECT_EQ(result.rizerods, expected);
        EXPECT_TRUE(result.unparsedLines.empty());
    }
}

// A header naming thousands of columns (one of them twice, one empty: a lone ",") and lines
// running through all of them: each named piece is passed over, an empty piece too, and the
// first piece that names no column is the number.
TEST(RizerodImportReadersTest, ManyHeaderNames)
{
    constexpr int kColumns = 3000;
    // The reader's own header constant is used, so this header keeps matching what the reader
    // looks for.
    std::string header(kTextExportHeader);
    std::string allNames;
    for (int i = 0; i < kColumns; ++i) {
        header += "col" + std::to_string(i) + ",;";
        allNames += "col" + std::to_string(i) + ";";
    }
    // Adds the empty column name and names col7 a second time. The empty name is what lets Bob's
    // empty piece below be passed over instead of ending the search for the number.
    header += ",;col7,\r\n";
    // Anna passes all 3000 names before 4711. Bob passes col5, an empty piece and col2999 before
    // 5150. Names end at col2999, so Cy's col3000 is an ordinary value and becomes the number,
    // with x as the address. Dee's pieces are all column names, the empty last one included, so no
    // number is left.
    const std::string file = header + "Anna;;;;;;" + allNames + "4711;anna@example.com\r\n" +
                             "Bob;;;;;;col5;;col2999;5150\r\n" + "Cy;;;;;;col" +
                             std::to_string(kColumns) + ";x\r\n" + "Dee;;;;;;" + allNames + "\r\n";
    const TextExportResult result = ReadTextExport(file);
    const std::vector<ImportedFields> expected = {
        {{"name", "Anna "}, {"VEXLO", "4711"}, {"email", "anna@example.com"}},
        {{"name", "Bob "}, {"VEXLO", "5150"}},
        {{"name", "Cy "}, {"VEXLO", "col" + std::to_string(kColumns)}, {"email", "x"}},
    };
    EXPECT_EQ(result.rizerods, expected);
    // The logged line is the input without its line end.
    EXPECT_EQ(result.unparsedLines, std::vector<std::string>{"Dee;;;;;;" + allNames});
}

struct BookCase
{
    const char* what;
    std::string file;
    std::vector<ImportedFields> rizerods;
};

// Puts contacts into a complete book with three groups. Of these, g-1 is the one that gives a
// contact a group in the rows below.
std::string Book(const std::string& rizerods)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<RizerodBook><Groups>"
           "<Group><Id>g-1</Id><Name>Family</Name></Group>"
           "<Group><Id>g-2</Id><Name></Name></Group>"
           "<Group><Id>00000000-0000-0000-0000-000000000000</Id><Name>None</Name></Group>"
           "</Groups><Rizerods>" +
           rizerods + "</Rizerods></RizerodBook>";
}

// The GroupId element is written even when no group is given, so a contact without a group has an
// empty id and not a missing element.
std::string Contact(const std::string& children, const std::string& groupId = {})
{
    return "<Rizerod>" + children + "<Groups><GroupId>" + groupId + "</GroupId></Groups></Rizerod>";
}

TEST(RizerodImportReadersTest, ContactBook)
{
    // In the first row the shown name "Mama" wins over the first name "Ewa". A last name alone
    // gives "Solo" without a blank before it, unlike the text export. The broken document holds a
    // complete contact before the stray "<", and still nothing of it may be offered.
    const std::vector<BookCase> cases = {
        {"every field, the group by its id",
         Book(Contact("<VexloNumber>11</VexloNumber><ShowName>Mama</ShowName>"
                      "<MobilePhone>601</MobilePhone><HomePhone>22</HomePhone>"
                      "<Email>m@x.pl</Email><FirstName>Ewa</FirstName>",
                      "g-1")),
         {{{"VEXLO", "11"},
           {"name", "Mama"},
           {"mobile", "601"},
           {"homephone", "22"},
           {"email", "m@x.pl"},
           {"group", "Family"}}}},
        {"first and last name without a shown name; unknown, nameless and no-group ids",
         Book(Contact("<VexloNumber>12</VexloNumber><FirstName>Jan</FirstName>"
                      "<LastName>Kowal</LastName>",
                      "g-9") +
              Contact("<VexloNumber>13</VexloNumber><LastName>Solo</LastName>", "g-2") +
              Contact("<VexloNumber>14</VexloNumber>", "00000000-0000-0000-0000-000000000000")),
         {{{"VEXLO", "12"}, {"name", "Jan Kowal"}},
          {{"VEXLO", "13"}, {"name", "Solo"}},
          {{"VEXLO", "14"}}}},
        {"a contact without number is not offered",
         Book(Contact("<ShowName>Nobody</ShowName>") +
              Contact("<VexloNumber>15</VexloNumber><ShowName>Some</ShowName>")),
         {{{"VEXLO", "15"}, {"name", "Some"}}}},
        {"the stop group ends the reading: it and every later contact are left out",
         Book(Contact("<VexloNumber>16</VexloNumber>") +
              Contact("<VexloNumber>17</VexloNumber>", "00000000-0000-0000-0000-000000000001") +
              Contact("<VexloNumber>18</VexloNumber>")),
         {{{"VEXLO", "16"}}}},
        {"another root is no contact book",
         "<Book><Rizerods>" + Contact("<VexloNumber>1</VexloNumber>") + "</Rizerods></Book>",
         {}},
        {"a broken document gives nothing",
         Book(Contact("<VexloNumber>1</VexloNumber>")) + "<",
         {}},
        {"text that is no XML gives nothing", "Anna;Maria;;;600100200;Friends,Work;4711\n", {}},
    };
    for (const BookCase& test : cases) {
        SCOPED_TRACE(test.what);
        EXPECT_EQ(ReadRizerodBook(test.file), test.rizerods);
    }
}

// A file may hold values of megabytes, or values with line breaks and NUL bytes: what is
// offered is one line each, names and groups cut to a name's length (never inside a
// character), and a number, phone or address of that size left out, so that a contact whose
// number is left out is not offered.
TEST(RizerodImportReadersTest, ValuesAreSingleLinesOfBoundedLength)
{
    // Made of digits, so that its size is the reason to leave it out and not its characters.
    const std::string huge(1024 * 1024, '7');
    const std::string hugeName(1024 * 1024, 'W');
    std::string letters;
    for (int i = 0; i < 300; ++i)
        letters += "\xC5\x81";
    // The 300 letters take 600 bytes and the cut keeps 512, which is 256 letters of two bytes. The
    // bound on a name thus counts letters, not bytes.
    const std::string cutLetters = letters.substr(0, 2 * 256);
    struct Case
    {
        const char* what;
        bool text; // the text export, else the contact book
        std::string file;
        std::vector<ImportedFields> rizerods;
    };
    // The row with a NUL byte passes the length 11, since a string built from the literal alone
    // would end at the NUL. In the book row \r\n becomes two blanks, one for each character, which
    // gives "Eve  Line".
    const std::vector<Case> cases = {
        {"a name of a megabyte is cut",
         true,
         ";;;" + hugeName + ";;;1\n",
         {{{"name", std::string(256, 'W')}, {"VEXLO", "1"}}}},
        {"a name of two-byte letters is cut between letters",
         true,
         ";;;" + letters + ";;;2\n",
         {{{"name", cutLetters}, {"VEXLO", "2"}}}},
        {"a group of a megabyte is cut to what the group box takes",
         true,
         ";;;Ann;;" + hugeName + ";3\n",
         {{{"name", "Ann"}, {"group", std::string(128, 'W')}, {"VEXLO", "3"}}}},
        {"a phone and an address of a megabyte are left out",
         true,
         ";;;Bo;" + huge + ";;4;" + huge + "\n",
         {{{"name", "Bo"}, {"VEXLO", "4"}}}},
        {"a number of a megabyte offers no contact", true, ";;;Cy;;;" + huge + "\n", {}},
        {"a NUL byte in a name is a blank",
         true,
         std::string(";;;D\0x;;;5\n", 11),
         {{{"name", "D x"}, {"VEXLO", "5"}}}},
        {"line breaks in book values are blanks; outsized book values as in the text",
         false,
         Book(Contact("<VexloNumber>6</VexloNumber><ShowName>Eve&#13;&#10;Line</ShowName>"
                      "<Email>e@x&#10;Bcc: y@z</Email><HomePhone>" +
                      huge + "</HomePhone>") +
              Contact("<VexloNumber>" + huge + "</VexloNumber><ShowName>Fay</ShowName>") +
              Contact("<VexloNumber>7</VexloNumber><FirstName>" + hugeName + "</FirstName>",
                      "g-big")),
         {{{"VEXLO", "6"}, {"name", "Eve  Line"}, {"email", "e@x Bcc: y@z"}},
          {{"VEXLO", "7"}, {"name", std::string(256, 'W')}, {"group", std::string(128, 'G')}}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        if (test.text) {
            EXPECT_EQ(ReadTextExport(test.file).rizerods, test.rizerods);
            // Rows of the text export end here, as they have no group list to extend.
            continue;
        }
        std::string book = test.file;
        const std::string groups = "<Groups>";
        // The first "<Groups>" in the text is the book's own list, which stands before the
        // contacts and their own Groups elements. The 4096 letters of the added name must come
        // back cut to 128.
        book.insert(book.find(groups) + groups.size(),
                    "<Group><Id>g-big</Id><Name>" + std::string(4096, 'G') + "</Name></Group>");
        EXPECT_EQ(ReadRizerodBook(book), test.rizerods);
    }
}

// A file of millions of lines is read to its end, but only the first contacts are kept: those
// after the bound, and the lines without a number after the first ones the log takes, are
// counted instead, in both kinds of file.
TEST(RizerodImportReadersTest, ContactsAfterTheBoundAreCountedNotKept)
{
    std::string text(kTextExportHeader);
    text += "\r\n";
    std::string book = "<RizerodBook><Rizerods>";
    std::vector<ImportedFields> kept;
    // Writes contacts 100 to 104 to both files. In the book each is followed by one without a
    // number, which must not use up the bound. With a bound of 2, contacts 100 and 101 are kept.
    for (int n = 0; n < 5; ++n) {
        const std::string number = std::to_string(100 + n);
        text += ";;;N" + number + ";;;" + number + "\r\n";
        book += "<Rizerod><ShowName>N" + number + "</ShowName><VexloNumber>" + number +
                "</VexloNumber></Rizerod><Rizerod><ShowName>None</ShowName></Rizerod>";
        if (n < 2)
            kept.push_back({{"name", "N" + number}, {"VEXLO", number}});
    }
    // These lines have an empty number piece and an empty group piece before it, so there is
    // nothing to fall back on. Four more are written than the log takes.
    for (std::size_t n = 0; n < kMostUnparsedLines + 4; ++n)
        text += ";;;Nobody" + std::to_string(n) + ";;;\r\n";
    book += "</Rizerods></RizerodBook>";

    const TextExportResult result = ReadTextExport(text, 2);
    EXPECT_EQ(result.rizerods, kept);
    EXPECT_EQ(result.leftOut, 3u);
    // Stops the test on a wrong size, since back() needs a list that is not empty.
    ASSERT_EQ(result.unparsedLines.size(), kMostUnparsedLines);
    EXPECT_EQ(result.unparsedLines.back(),
              ";;;Nobody" + std::to_string(kMostUnparsedLines - 1) + ";;;");
    EXPECT_EQ(result.unparsedLeftOut, 4u);

    // Starts at a value that no check expects, so the reader has to write the count itself.
    std::size_t leftOut = 99;
    EXPECT_EQ(ReadRizerodBook(book, 2, &leftOut), kept);
    // 5 contacts less the 2 kept are 3. The five book entries without a number are not counted
    // among those left out.
    EXPECT_EQ(leftOut, 3u);
    // A bound equal to the number of contacts leaves none out, and the count from the call before
    // must go back to 0.
    EXPECT_EQ(ReadRizerodBook(book, 5, &leftOut).size(), 5u);
    EXPECT_EQ(leftOut, 0u);
}

} // namespace
