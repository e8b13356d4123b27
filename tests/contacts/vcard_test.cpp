// vCard files of a contact: hand-written cards of the 2.1 subset read into contact values,
// the card text written for a contact, and export-import round trips through real files.

#include "contacts/rizerod_store.h"
#include "contacts/vcard.h"
#include "platform/text/text.h"

#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using Values = std::map<std::string, std::string>;

// Checks the reading and writing of contact cards at two levels. The plain tests work on text in
// memory: ParseVCardText turns a card into name and value pairs, and BuildVCardText makes a card
// by asking a callback for values. The tests on the file fixture go through WriteVCardFile and
// ReadVCardFile with real files and a Rizerod, so they need the shared store's dictionary, which
// SetUp fills from the names below and TearDown clears again. Expected values follow one rule
// throughout: a lone LF comes back as CR LF, while a lone CR stays as it is.
const std::vector<std::string>& CardNames()
{
    // The place in this list decides the dictionary key SetUp hands out, counting from 100: "name"
    // is 100, "notes" 112 and "Skype" 117. ReadingKeepsWhatTheCardDoesNotCarry asks for key 117
    // directly, so a name put in before "Skype" or a changed order breaks that test.
    static const std::vector<std::string> names = {
        "name",   "first_name", "last_name", "nick",    "email",   "workphone",
        "mobile", "homephone",  "job",       "website", "company", "address",
        "notes",  "ZENTRAVO",   "VEXLO",     "ICQ",     "MSN",     "Skype"};
    return names;
}

// Needed wherever a contact's values are set or read by name, because the store resolves names
// through its dictionary. The store is shared and outlives a single test, whereas the folder
// member belongs to one fixture object, so only the dictionary has to be cleared by hand.
class VCardFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RizerodStore& store = GetRizerodStore();
        int key = 100;
        for (const std::string& name : CardNames())
            store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
    }
    void TearDown() override { GetRizerodStore().ClearDictionary(); }

    // The dictionary must already hold the names used here. A name it lacks fails the test with
    // that name in the message, but the contact is still returned with its other values.
    static Rizerod Contact(const std::string& id, const Values& values)
    {
        Rizerod contact(id, {}, true);
        for (const auto& [name, value] : values)
            EXPECT_TRUE(GetRizerodStore().SetPropsValueByName(contact, name, value)) << name;
        return contact;
    }
    // Goes from name to key and then to the value, so it works only for names the dictionary holds
    // at that moment. A test that removes a name has to ask the contact by key instead.
    static std::string Value(const Rizerod& contact, const std::string& name)
    {
        Property field;
        EXPECT_TRUE(GetRizerodStore().FindPropertyByName(&field, name)) << name;
        return contact.GetProperty(field.key);
    }
    // Uses one fixed file name, so a second call within a test replaces the card written before.
    std::string WriteBytes(const std::string& bytes)
    {
        const std::string path = (m_dir.path() / "card.vcf").string();
        // Binary mode keeps CR, LF and bytes above 0x7F as given, which the line end and code page
        // tests depend on. The stream is a temporary: it is closed at the end of this statement,
        // so the bytes are written out before the path is handed to a reader.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    static std::string ReadBytes(const std::string& path)
    {
        // A file that cannot be opened reads as an empty string here, so a missing export shows up
        // as a failed comparison and not as an error of its own.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    test::TempDir m_dir;
};

// The whole map is compared, so a value read by mistake fails a case just as a missing one does. A
// value that the card gives as empty must be listed: "N:Ann Lee" has no second part and yields
// first_name as "", while a line that is ignored yields no entry.
struct ReadCase
{
    const char* name;
    std::string card;
    Values expected; // every value read, by property name
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in
// failure messages, in place of a dump of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class VCardReadTest : public ::testing::TestWithParam<ReadCase>
{
};

TEST_P(VCardReadTest, CardLinesBecomeContactValues)
{
    const auto values = ParseVCardText(GetParam().card);
    // Has to stop the test, as the loop below dereferences the optional.
    ASSERT_TRUE(values.has_value());
    Values read;
    for (const auto& [name, value] : *values)
        read[name] = value;
    EXPECT_EQ(read, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    HandWrittenCards, VCardReadTest,
    ::testing::Values(
        ReadCase{"NameOnlyCard",
                 "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ann Lee\r\nFN:Ann Lee\r\nEND:VCARD\r\n",
                 {{"last_name", "Ann Lee"}, {"first_name", ""}, {"name", "Ann Lee"}}},
        ReadCase{"EveryLineOfTheSubset",
                 "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Smith;Anna\r\nFN:Anna Smith\r\n"
                 "NICKNAME:annie\r\nEMAIL;PREF;INTERNET:anna@example.com\r\n"
                 "TEL;WORK;VOICE:+1 555 0100\r\nTEL;CELL;VOICE:+1 555 0101\r\n"
                 "TEL;HOME;VOICE:+1 555 0102\r\nTITLE:Chemist\r\nURL;WORK:http://example.com\r\n"
                 "ORG:Acme\r\nADR;WORK:1 Main St\r\nUID:c42\r\nIMPP:zentravo:anna.smith\r\n"
                 "IMPP:vexlo:anna\r\nIMPP:icq:12345\r\nIMPP:msn:anna@msn\r\n"
                 "IMPP:skype:anna.s\r\nNOTE:likes tea\r\nEND:VCARD\r\n",
                 {{"last_name", "Smith"},
                  {"first_name", "Anna"},
                  {"name", "Anna Smith"},
                  {"nick", "annie"},
                  {"email", "anna@example.com"},
                  {"workphone", "+1 555 0100"},
                  {"mobile", "+1 555 0101"},
                  {"homephone", "+1 555 0102"},
                  {"job", "Chemist"},
                  {"website", "http://example.com"},
                  {"company", "Acme"},
                  {"address", "1 Main St"},
                  {"ZENTRAVO", "anna.smith"},
                  {"VEXLO", "anna"},
                  {"ICQ", "12345"},
                  {"MSN", "anna@msn"},
                  {"Skype", "anna.s"},
                  {"notes", "likes tea"}}},
        ReadCase{"LinesWithoutTheirParametersAreIgnored",
                 "BEGIN:VCARD\r\nTEL;WORK:1\r\nEMAIL:a@b\r\nEMAIL;PREF:c@d\r\nURL:http://x\r\n"
                 "TEL;FAX;VOICE:2\r\nEND:VCARD\r\n",
                 {}},
        ReadCase{"LowerCaseNamesAndParameters",
                 "begin:vcard\nfn:Bob\ntel;voice;home:555\nemail;internet;pref:bob@x\n"
                 "impp:SKYPE:bob.s\nend:vcard\n",
                 {{"name", "Bob"}, {"homephone", "555"}, {"email", "bob@x"}, {"Skype", "bob.s"}}},
        ReadCase{"TelephoneParameterPrecedence",
                 "BEGIN:VCARD\r\nTEL;CELL;WORK;VOICE:1\r\nTEL;CELL;HOME;VOICE:2\r\n"
                 "TEL;VOICE;CELL:3\r\nEND:VCARD\r\n",
                 {{"workphone", "1"}, {"homephone", "2"}, {"mobile", "3"}}},
        ReadCase{"OnlyTheFirstCardIsRead",
                 "FN:Before\r\nBEGIN:VCARD\r\nFN:First\r\nEND:VCARD\r\nBEGIN:VCARD\r\n"
                 "FN:Second\r\nORG:Other\r\nEND:VCARD\r\n",
                 {{"name", "First"}}},
        ReadCase{"AddressComponentsBecomeBlanks",
                 "BEGIN:VCARD\r\nADR;HOME;POSTAL:;;1 Main St;Springfield;;12345\r\nEND:VCARD\r\n",
                 {{"address", "  1 Main St Springfield  12345"}}},
        ReadCase{
            "UnescapedSemicolonsCutOtherValues",
            "BEGIN:VCARD\r\nN:;Smith;Anna\r\nORG:Acme;Sales\r\nFN:Bob;Jr\r\nEND:VCARD\r\n",
            {{"last_name", ""}, {"first_name", "Smith"}, {"company", "Acme"}, {"name", "Bob"}}},
        ReadCase{"BackslashEscapes",
                 "BEGIN:VCARD\r\nFN:A\\;B\r\nORG:C:\\\\temp\\;x;cut\r\nTITLE:line\\nbreak\r\n"
                 "NICKNAME:trailing\\\r\nADR;WORK:a\\;b;c\r\nEND:VCARD\r\n",
                 {{"name", "A;B"},
                  {"company", "C:\\temp;x"},
                  {"job", "line\r\nbreak"},
                  {"nick", "trailing\\"},
                  {"address", "a;b c"}}},
        ReadCase{"NoteAndAddressAreUnescapedFields",
                 "BEGIN:VCARD\r\nNOTE:first&#45;line<BR>second &amp\\; third\r\n"
                 "ADR;WORK:Hall &lt\\;2&gt\\;<BR>Town\r\nEND:VCARD\r\n",
                 {{"notes", "first-line\r\nsecond & third"}, {"address", "Hall <2>\r\nTown"}}},
        ReadCase{"LeadingColonsSchemesAndOddLines",
                 "BEGIN:VCARD\r\n::FN:Bob\r\nIMPP:aim:bob\r\nIMPP:nocolon\r\nX-FOO:bar\r\n"
                 "VERSION:2.1\r\nUID:ignored\r\n;\r\n:\r\nNOCOLON\r\nEND\r\n"
                 "IMPP:zentravo:a:b\r\nEND:VCARD\r\n",
                 {{"name", "Bob"}, {"ZENTRAVO", "a:b"}}},
        ReadCase{"CardWithoutEnd", "BEGIN:VCARD\r\nTITLE:Boss", {{"job", "Boss"}}},
        // Address entities as the line protocol writes them, their ";" unescaped.
        ReadCase{
            "AddressEntitiesKeepTheirSemicolons",
            "BEGIN:VCARD\r\nADR;WORK:a&#45;b &amp; c &lt;d&gt; e&#94;f;g<BR>h\r\nEND:VCARD\r\n",
            {{"address", "a-b & c <d> e^f g\r\nh"}}},
        ReadCase{
            "LaterVersionTypesAndFolding",
            "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Anna\r\n Smith\r\nTEL;TYPE=WORK:+1 555\r\n"
            "TEL;TYPE=HOME,VOICE:+1 556\r\nTEL;TYPE=CELL:+1 557\r\nTEL;TYPE=FAX:+1 558\r\n"
            "EMAIL;TYPE=INTERNET:anna@example.com\r\nEMAIL;TYPE=INTERNET:second@example.com\r\n"
            "NOTE:two\\nlines\r\nURL:http://a.example\r\nEND:VCARD\r\n",
            {{"name", "AnnaSmith"},
             {"workphone", "+1 555"},
             {"homephone", "+1 556"},
             {"mobile", "+1 557"},
             {"email", "anna@example.com"},
             {"notes", "two\r\nlines"},
             {"website", "http://a.example"}}},
        ReadCase{"Version4TelephoneAddressesAndPreference",
                 "BEGIN:VCARD\r\nVERSION:4.0\r\nTEL;VALUE=uri;TYPE=\"voice,work\":tel:+1-555\r\n"
                 "EMAIL:a@example.com\r\nEMAIL;PREF=1:b@example.com\r\nEND:VCARD\r\n",
                 {{"workphone", "+1-555"}, {"email", "b@example.com"}}},
        // A line break inside a value cannot start a property of its own.
        ReadCase{
            "EscapedLineBreaksStayInTheirValue",
            "BEGIN:VCARD\r\nTITLE:Boss\\nFN:Someone Else\r\nORG:x\\nEND:VCARD\r\n"
            "NICKNAME:after\r\nEND:VCARD\r\n",
            {{"job", "Boss\r\nFN:Someone Else"}, {"company", "x\r\nEND:VCARD"}, {"nick", "after"}}},
        ReadCase{"ByteOrderMark",
                 "\xEF\xBB\xBF"
                 "BEGIN:VCARD\r\nFN:Bom\r\nEND:VCARD\r\n",
                 {{"name", "Bom"}}},
        // Cards of older Mac programs end their lines with a lone CR.
        ReadCase{"LinesEndingInALoneCr",
                 "BEGIN:VCARD\rVERSION:3.0\rFN:Anna\r  Smith\rTEL;TYPE=CELL:+1 557\r"
                 "NOTE:a\\nb\rEND:VCARD\rFN:After\r",
                 {{"name", "Anna Smith"}, {"mobile", "+1 557"}, {"notes", "a\r\nb"}}},
        ReadCase{"LineEndsOfEveryKindInOneCard",
                 "BEGIN:VCARD\nFN:Bob\r\nORG:Acme\rTITLE:Chemist\n\rNICKNAME:bob\r\r\nEND:VCARD",
                 {{"name", "Bob"}, {"company", "Acme"}, {"job", "Chemist"}, {"nick", "bob"}}}));

TEST(VCardParseTest, LinesNotReadAreNamedOnce)
{
    // Filled in the order in which the lines first appear, and apart from the values. VERSION and
    // UID give no contact value either, yet they are not reported.
    std::vector<std::string> skipped;
    const auto values = ParseVCardText("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:A\r\nX-FOO:1\r\n"
                                       "X-FOO:2\r\nTEL;TYPE=FAX:3\r\nIMPP:aim:x\r\nUID:u\r\n"
                                       "PHOTO;ENCODING=b:AAAA\r\nEND:VCARD\r\n",
                                       &skipped);
    ASSERT_TRUE(values.has_value());
    // The two X-FOO lines give one entry. The telephone line is named with its parameter, which is
    // what tells a fax from the numbers that are read, while PHOTO is named without its encoding.
    EXPECT_EQ(skipped, (std::vector<std::string>{"X-FOO", "TEL;TYPE=FAX", "IMPP", "PHOTO"}));
}

// Cards of other programs encode non-ASCII names and multi-line notes as quoted-printable
// or base64: such a value is not stored as its encoded text ("Jos=E9") but named to the
// operator, and the lines a quoted-printable value goes on over ("=" at a line's end) are
// part of it, never lines of their own.
TEST(VCardParseTest, EncodedValuesAreNamedNotStored)
{
    std::vector<std::string> skipped;
    const auto values =
        ParseVCardText("BEGIN:VCARD\r\nVERSION:2.1\r\n"
                       "N;CHARSET=Windows-1252;ENCODING=QUOTED-PRINTABLE:M=FCller;Jos=E9\r\n"
                       "FN;ENCODING=QUOTED-PRINTABLE:Jos=E9 M=FCller\r\n"
                       "NOTE;QUOTED-PRINTABLE:first=0D=0A=\r\nTEL;CELL;VOICE:999=\r\nsecond\r\n"
                       "ORG;ENCODING=8BIT:Acme\r\nTITLE;ENCODING=b:Qm9zcw==\r\nADR;BASE64:eA==\r\n"
                       "NICKNAME:Joe\r\nEND:VCARD\r\n",
                       &skipped);
    ASSERT_TRUE(values.has_value());
    // "8BIT" does not transform the text, so ORG is stored like a plain line. Comparing the pairs
    // exactly also shows that no undecoded value slipped in beside these two.
    EXPECT_EQ(*values, (std::vector<std::pair<std::string, std::string>>{{"company", "Acme"},
                                                                         {"nick", "Joe"}}));
    // No TEL here, although the card seems to hold one. The NOTE line ends in "=", so
    // "TEL;CELL;VOICE:999=" continues it, and as that ends in "=" too, "second" still belongs to
    // the note. Reading picks up again at ORG.
    EXPECT_EQ(skipped, (std::vector<std::string>{"N", "FN", "NOTE", "TITLE", "ADR"}));
}

// A card of a great many line names the program does not read: the operator's box names a
// few of them, each short, and "…" says there were more.
TEST(VCardParseTest, ManyLinesNotReadAreNamedByAFew)
{
    std::string card = "BEGIN:VCARD\r\nFN:A\r\n";
    // The names must all differ, since repeated ones are merged and would never reach the limit.
    for (int i = 0; i < 5000; ++i)
        card += "X-" + std::to_string(i) + ":v\r\n";
    card += "END:VCARD\r\n";
    std::vector<std::string> skipped;
    ASSERT_TRUE(ParseVCardText(card, &skipped).has_value());
    // Twenty names, X-0 to X-19, and the ellipsis as the last entry.
    ASSERT_EQ(skipped.size(), 21u);
    EXPECT_EQ(skipped.front(), "X-0");
    EXPECT_EQ(skipped[19], "X-19");
    EXPECT_EQ(skipped.back(), "\u2026");

    // One name as long as a line can be is cut, at a character's start.
    const std::string longName = "X-" + std::string(57, 'A') + "\u00C4" + std::string(100000, 'B');
    skipped.clear();
    ASSERT_TRUE(
        ParseVCardText("BEGIN:VCARD\r\n" + longName + ":v\r\nEND:VCARD\r\n", &skipped).has_value());
    // "X-" and 57 letters make 59 bytes, and U+00C4 takes up the 60th and 61st. A cut after 60
    // bytes would leave half a character, so the name ends at 59 and the ellipsis follows.
    EXPECT_EQ(skipped, std::vector<std::string>{"X-" + std::string(57, 'A') + "\u2026"});
}

// Every outside text in a value comes back as the same text and nothing else: no line of
// the card is taken over by it.
TEST(VCardParseTest, HostileTextsRoundTripInEveryValue)
{
    // Covers values written with backslash escapes as well as the notes and the address, which go
    // through the line protocol's escaping first. The name's parts share one line and have their
    // own test below.
    const char* names[] = {"job", "company", "nick", "notes", "address", "website", "ZENTRAVO"};
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        for (const char* name : names) {
            // The callback answers for a single property and gives an empty string for the others,
            // so the card carries one value and its id. Anything more that comes back was made out
            // of the text itself.
            const std::string card = BuildVCardText(
                [&](std::string_view asked) { return asked == name ? row.text : std::string(); },
                "c1");
            std::vector<std::string> skipped;
            const auto values = ParseVCardText(card, &skipped);
            ASSERT_TRUE(values.has_value()) << row.name;
            // The address and the notes travel with the line protocol's escaping, which
            // leaves a NUL out.
            const bool lineEscaped =
                name == std::string_view("notes") || name == std::string_view("address");
            std::string expected;
            for (std::size_t i = 0; i < row.text.size(); ++i) {
                if (row.text[i] == '\0' && lineEscaped)
                    continue;
                // Looks at the original text, not at what was built so far: "a\nb\r\nc" becomes
                // "a\r\nb\r\nc", with a CR added only for the first break. A CR without an LF
                // passes unchanged.
                if (row.text[i] == '\n' && (i == 0 || row.text[i - 1] != '\r'))
                    expected += '\r';
                expected += row.text[i];
            }
            // Guards the front() calls below, and shows that neither the id nor the properties
            // left empty come back as values.
            ASSERT_EQ(values->size(), 1u) << row.name << " in " << name;
            EXPECT_EQ(values->front().first, name) << row.name;
            EXPECT_EQ(values->front().second, expected) << row.name << " in " << name;
            // A text that broke out of its value would leave lines the parser does not know, and
            // their names would turn up here.
            EXPECT_TRUE(skipped.empty()) << row.name << " in " << name;
        }
    }
}

// The name's parts are told by their place in the "N" line: a first name alone, a last name
// alone or both come back in their own parts, whatever they hold.
TEST(VCardParseTest, NamePartsComeBackInTheirOwnPlaces)
{
    // Says which of the two parts the contact has. The combination with neither is left out, as it
    // would put no text under test.
    struct Parts
    {
        bool first;
        bool last;
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8)
            continue;
        std::string expected;
        for (std::size_t i = 0; i < row.text.size(); ++i) {
            // The same line break rule as in the test above. A NUL is kept here, because the
            // name's parts do not use the line protocol's escaping.
            if (row.text[i] == '\n' && (i == 0 || row.text[i - 1] != '\r'))
                expected += '\r';
            expected += row.text[i];
        }
        for (const Parts parts : {Parts{true, false}, Parts{false, true}, Parts{true, true}}) {
            SCOPED_TRACE(std::string(row.name) + (parts.first ? " first" : "") +
                         (parts.last ? " last" : ""));
            const std::string card = BuildVCardText(
                [&](std::string_view asked) {
                    const bool given = (asked == "first_name" && parts.first) ||
                                       (asked == "last_name" && parts.last);
                    return given ? row.text : std::string();
                },
                "c1");
            const auto values = ParseVCardText(card);
            ASSERT_TRUE(values.has_value());
            // Both parts are expected even if one is empty, because a single "N" line yields the
            // two of them. The last name comes first, as on the line, and the comparison of
            // vectors depends on that order.
            const std::vector<std::pair<std::string, std::string>> read = {
                {"last_name", parts.last ? expected : ""},
                {"first_name", parts.first ? expected : ""}};
            EXPECT_EQ(*values, read);
        }
    }
}

// The near misses matter most: a longer value, a parameter after BEGIN, a prefix before it and a
// BEGIN with no value. An empty optional means "no card", which differs from a card with nothing
// readable: that one gives a present but empty list, as LinesWithoutTheirParametersAreIgnored
// shows.
TEST(VCardParseTest, TextWithoutABeginLineIsNoCard)
{
    for (const char* text : {"", "FN:Bob\r\nEND:VCARD\r\n", "BEGIN:VCARDS\r\n", "BEGIN;X:VCARD",
                             "XBEGIN:VCARD", "BEGIN\r\n"})
        EXPECT_FALSE(ParseVCardText(text).has_value()) << text;
}

TEST_F(VCardFileTest, WritesTheCardLinesInOrder)
{
    // The values are chosen to need escaping, and the map hands them over sorted by name, so the
    // order of lines in the file can only come from the writer.
    const Rizerod contact = Contact("c7", {{"first_name", "Anna"},
                                           {"last_name", "Smith;Jones"},
                                           {"name", "Anna Smith"},
                                           {"email", "anna@example.com"},
                                           {"mobile", "555"},
                                           {"company", "A\\B"},
                                           {"address", "1 Main St\r\nTown"},
                                           {"Skype", "anna.s"},
                                           {"notes", "tea & cake - daily"}});
    const std::string path = (m_dir.path() / "out.vcf").string();
    ASSERT_TRUE(WriteVCardFile(contact, path));
    // In the "N" line the escaped ";" belongs to the last name and the bare one separates the
    // parts. The note is escaped twice: "&" becomes "&amp;", then the ";" of that entity gets its
    // backslash, giving "&amp\;"; "-" ends up as "&#45\;" in the same way. The address turns its
    // line break into "<BR>". Properties without a value get no line.
    EXPECT_EQ(ReadBytes(path), "BEGIN:VCARD\r\nVERSION:2.1\r\n"
                               "N:Smith\\;Jones;Anna\r\n"
                               "FN:Anna Smith\r\n"
                               "EMAIL;PREF;INTERNET:anna@example.com\r\n"
                               "TEL;CELL;VOICE:555\r\n"
                               "ORG:A\\\\B\r\n"
                               "ADR;WORK:1 Main St<BR>Town\r\n"
                               "UID:c7\r\n"
                               "IMPP:skype:anna.s\r\n"
                               "NOTE:tea &amp\\; cake &#45\\; daily\r\n"
                               "END:VCARD\r\n");

    const std::string nameOnly = (m_dir.path() / "name.vcf").string();
    // An empty id leaves out the UID line, and a contact with only a full name has it written to
    // "N" as well as to "FN".
    ASSERT_TRUE(WriteVCardFile(Contact("", {{"name", "Bob"}}), nameOnly));
    EXPECT_EQ(ReadBytes(nameOnly),
              "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Bob\r\nFN:Bob\r\nEND:VCARD\r\n");
}

TEST_F(VCardFileTest, WriteFailuresAreReported)
{
    const Rizerod contact = Contact("c1", {{"name", "Bob"}});
    // Three targets that cannot become a file: no path at all, a folder that does not exist and is
    // not created on the way, and a path that is itself a folder.
    EXPECT_FALSE(WriteVCardFile(contact, ""));
    EXPECT_FALSE(WriteVCardFile(contact, (m_dir.path() / "missing" / "x.vcf").string()));
    EXPECT_FALSE(WriteVCardFile(contact, m_dir.str())); // a folder
}

// An export over an earlier card that cannot be written whole (a full disk, a folder that
// takes no new file) fails and leaves the earlier card as it was, never cut short or empty.
TEST_F(VCardFileTest, AFailedExportKeepsTheEarlierCardWhole)
{
    const std::string path = (m_dir.path() / "anna.vcf").string();
    const Rizerod earlier = Contact("c1", {{"name", "Anna"}});
    for (const test::WriteFailure failure :
         {test::WriteFailure::FullDisk, test::WriteFailure::ReadOnlyFolder}) {
        SCOPED_TRACE(test::WriteFailureName(failure));
        // Written anew in both rounds and before the failure is set up, so the comparison below
        // has a complete card to start from.
        ASSERT_TRUE(WriteVCardFile(earlier, path));
        const std::string before = ReadBytes(path);
        // The long note makes this card far bigger than the earlier one, so even a partly written
        // export would differ from the bytes kept in "before".
        const Rizerod larger = Contact("c1", {{"name", "Anna"}, {"notes", std::string(4096, 'x')}});
        {
            // Lives only in this inner block, so that reading the card back and the next round's
            // first export happen outside it. It has to come after "before" was read.
            const test::FailingWrites failing(failure, m_dir.str(), 16);
            if (!failing.Applies())
                continue; // root writes into a read-only folder
            EXPECT_FALSE(WriteVCardFile(larger, path));
        }
        EXPECT_EQ(ReadBytes(path), before);
        // The earlier card being intact is not enough: a helper file that the failed export left
        // in the folder would be found here.
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            EXPECT_EQ(entry.path().filename(), "anna.vcf") << "left behind: " << entry.path();
    }
}

// The same values are written and expected back, so a case may hold only what survives unchanged.
// A lone LF would return as CR LF. A "name" without first_name or last_name would return as a last
// name too, so the cases that set it also give at least one part.
struct RoundTripCase
{
    const char* name;
    Values values;
};

void PrintTo(const RoundTripCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the parameter through WithParamInterface because VCardFileTest already derives from
// testing::Test; TestWithParam would bring in a second Test base.
class VCardRoundTripTest : public VCardFileTest, public ::testing::WithParamInterface<RoundTripCase>
{
};

TEST_P(VCardRoundTripTest, AnExportReadsBackUnchanged)
{
    const Rizerod original = Contact("c1", GetParam().values);
    const std::string path = (m_dir.path() / "round.vcf").string();
    ASSERT_TRUE(WriteVCardFile(original, path));
    // Starts without values and under another id, so what is found afterwards can only come from
    // the file.
    Rizerod read("other", {}, false);
    ASSERT_TRUE(ReadVCardFile(read, path));
    // Goes through the full list and not just the case's own names: a value that spilled into
    // another property, such as "Boss\r\nFN:Someone Else" setting the name, fails because that
    // property was expected empty.
    for (const std::string& name : CardNames()) {
        const auto value = GetParam().values.find(name);
        EXPECT_EQ(Value(read, name), value == GetParam().values.end() ? "" : value->second) << name;
    }
    EXPECT_EQ(read.GetId(), "other"); // the card's id is not read
}

// Most cases hold text that means something in a card. A note typed as "<BR>" would read back as a
// line break if written unchanged, and a company of "x\r\nEND:VCARD" would end the card early.
// OnlyAFirstName checks that an empty last name keeps its place, so that "Anna" does not move into
// it, and that no full name is made up.
INSTANTIATE_TEST_SUITE_P(Values, VCardRoundTripTest,
                         ::testing::Values(
                             RoundTripCase{
                                 "MultiLineNoteWithHyphen",
                                 {{"first_name", "Anna"},
                                  {"last_name", "Smith"},
                                  {"notes", "call back - today\r\nthen close\r\n\r\nthe ticket"}}},
                             RoundTripCase{"SeparatorsAndBackslashes",
                                           {{"first_name", "a;b"},
                                            {"last_name", "c\\;d"},
                                            {"name", "x;y,z:w"},
                                            {"company", "Acme; Sales, Inc."},
                                            {"job", "\\\\server\\share;"},
                                            {"address", "Flat 1; 2nd floor\r\nMain St, 5: rear\\"},
                                            {"notes", "a;b\\c;;d\\\\;e\\"},
                                            {"ZENTRAVO", "id:with;odd\\chars"},
                                            {"website", "http://x.example/?a=1;b=2"}}},
                             RoundTripCase{"OnlyAFirstName", {{"first_name", "Anna"}}},
                             RoundTripCase{"NonLatinText",
                                           {{"first_name", "Анна"},
                                            {"last_name", "Шмидт"},
                                            {"name", "李小龙 🐉"},
                                            {"company", "Ωmega Straße"},
                                            {"notes", "مرحبا\r\nשלום"},
                                            {"address", "東京都 1-2-3"}}},
                             RoundTripCase{"LineBreaksInEveryValue",
                                           {{"job", "Boss\r\nFN:Someone Else"},
                                            {"company", "x\r\nEND:VCARD"},
                                            {"name", "lone\rcr"},
                                            {"nick", "ends\r"},
                                            {"first_name", "a\r\nb"},
                                            {"last_name", "c\rd"},
                                            {"notes", "lone\rcr and\r\nbreak\r"},
                                            {"address", "x\r"},
                                            {"website", "http://a.example/\r\nNOTE:x"}}},
                             RoundTripCase{"EntitiesTypedLiterally",
                                           {{"last_name", "&amp; <BR> &#45;"},
                                            {"first_name", "^caret^"},
                                            {"notes", "<BR>&lt;literal&gt;"},
                                            {"address", "&#94;"}}},
                             // A percent-encoded caret before a semicolon, which the old caret
                             // form of the line escaping reads as "^".
                             RoundTripCase{"OldCaretFormTypedLiterally",
                                           {{"notes", "50%5E;off %5E;%5E; &#37;5E;"},
                                            {"address", "%%5E;5E; &#94;%5E;^"},
                                            {"website", "https://shop.example/?q=a%5E;b"}}},
                             RoundTripCase{"EveryProperty",
                                           {{"first_name", "F"},
                                            {"last_name", "L"},
                                            {"name", "N"},
                                            {"nick", "K"},
                                            {"email", "e@x"},
                                            {"workphone", "1"},
                                            {"mobile", "2"},
                                            {"homephone", "3"},
                                            {"job", "J"},
                                            {"website", "w"},
                                            {"company", "C"},
                                            {"address", "A"},
                                            {"notes", "O"},
                                            {"ZENTRAVO", "z"},
                                            {"VEXLO", "v"},
                                            {"ICQ", "i"},
                                            {"MSN", "m"},
                                            {"Skype", "s"}}}));

// A value that is no UTF-8 (outside text stored so) is written with U+FFFD for its bad
// bytes: the card stays UTF-8, and reading it back keeps every other value's letters instead
// of taking the whole file for Windows-1252.
TEST_F(VCardFileTest, AValueThatIsNoUtf8LeavesTheOtherValuesWhole)
{
    // Letters from several scripts, which would turn into other characters if the file were
    // decoded with a one-byte code page.
    const Values others = {{"first_name", "\u0410\u043d\u043d\u0430"},
                           {"last_name", "\u0428\u043c\u0438\u0434\u0442"},
                           {"company", "\u03a9mega Stra\u00dfe"},
                           {"notes", "\u05e9\u05dc\u05d5\u05dd \U0001F409"}};
    const std::string path = (m_dir.path() / "bad.vcf").string();
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.validUtf8)
            continue;
        for (const char* name : {"name", "job", "notes"}) {
            SCOPED_TRACE(std::string(row.name) + " in " + name);
            Values values = others;
            // For "notes" this replaces one of the shared values, while "name" and "job" are added
            // to them. That is why the loop below skips the property under test.
            values[name] = row.text;
            ASSERT_TRUE(WriteVCardFile(Contact("c1", values), path));
            EXPECT_TRUE(platform::IsValidUtf8(ReadBytes(path)));
            Rizerod read("c1", {}, true);
            ASSERT_TRUE(ReadVCardFile(read, path));
            for (const auto& [other, value] : others) {
                if (other != name) {
                    EXPECT_EQ(Value(read, other), value) << other;
                }
            }
            // The bad value is not restored to its bytes: it must equal the repaired text, the
            // same as MakeValidUtf8 gives for the original.
            EXPECT_EQ(Value(read, name), platform::MakeValidUtf8(row.text));
        }
    }
}

// Without parts the full name fills the first place of the "N" line, its semicolon escaped, so it
// is read as one last name. An unescaped ";" would have split it into "Ann" and " Lee".
TEST_F(VCardFileTest, ANameWithoutItsPartsReadsBackAsLastName)
{
    const std::string path = (m_dir.path() / "name.vcf").string();
    ASSERT_TRUE(WriteVCardFile(Contact("c1", {{"name", "Ann; Lee"}}), path));
    Rizerod read("c1", {}, true);
    ASSERT_TRUE(ReadVCardFile(read, path));
    EXPECT_EQ(Value(read, "last_name"), "Ann; Lee");
    EXPECT_EQ(Value(read, "first_name"), "");
    EXPECT_EQ(Value(read, "name"), "Ann; Lee");
}

TEST_F(VCardFileTest, ReadingKeepsWhatTheCardDoesNotCarry)
{
    // Built while the dictionary still knows "Skype"; after the change below the value could no
    // longer be set by name.
    Rizerod contact = Contact("c1", {{"name", "Old"}, {"job", "Chemist"}, {"Skype", "keep"}});
    GetRizerodStore().ClearDictionary();
    int key = 100;
    for (const std::string& name : CardNames()) {
        if (name != "Skype") // a name the dictionary lacks is not stored
            GetRizerodStore().AddDictionaryRow(std::to_string(key), name, "text", "$");
        // Counts on for the name that is left out too, so that the remaining names get the keys
        // under which the contact already stores its values. With other keys "Chemist" would seem
        // lost.
        ++key;
    }
    ASSERT_TRUE(ReadVCardFile(
        contact, WriteBytes("BEGIN:VCARD\r\nFN:New\r\nIMPP:skype:other\r\nEND:VCARD\r\n")));
    // The card's line replaces the old value, while the job, which the card does not mention,
    // stays. Reading merges into the contact and does not reset it.
    EXPECT_EQ(Value(contact, "name"), "New");
    EXPECT_EQ(Value(contact, "job"), "Chemist");
    EXPECT_EQ(contact.GetProperty("117"), "keep"); // Skype's key
}

// One contact goes through all the failing reads and is checked at the end, so a change made by
// any of them would show.
TEST_F(VCardFileTest, FilesThatHoldNoCardChangeNothing)
{
    Rizerod contact = Contact("c1", {{"name", "Old"}});
    EXPECT_FALSE(ReadVCardFile(contact, ""));
    EXPECT_FALSE(ReadVCardFile(contact, (m_dir.path() / "missing.vcf").string()));
    EXPECT_FALSE(ReadVCardFile(contact, WriteBytes("FN:New\r\nEND:VCARD\r\n")));
    // A pipe (that would hold the window until a writer came) and a device are not read.
    const std::string fifo = (m_dir.path() / "pipe.vcf").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until a writer opens it, and "/dev/zero" never
    // reaches an end, so a reader that did not turn them down would hang the test instead of
    // failing it.
    EXPECT_FALSE(ReadVCardFile(contact, fifo));
    EXPECT_FALSE(ReadVCardFile(contact, "/dev/zero"));
    EXPECT_EQ(Value(contact, "name"), "Old");
}

// A lone 0xE9 before CR is not valid UTF-8, which is what leads the reader to the one-byte code
// page for the file. The expected values are the UTF-8 forms: 0xE9 becomes C3 A9, and 0x80, the
// euro sign in Windows-1252, becomes E2 82 AC. In Latin-1 that byte would be a control character,
// so the job tells the two code pages apart.
TEST_F(VCardFileTest, FilesMadeOnWindowsAreReadAsWindows1252)
{
    Rizerod contact("c1", {}, true);
    // "José", "Müller & Söhne" and a euro sign in the one-byte code page.
    ASSERT_TRUE(ReadVCardFile(contact, WriteBytes("BEGIN:VCARD\r\nFN:Jos\xE9\r\n"
                                                  "ORG:M\xFCller & S\xF6hne\r\nTITLE:\x80 "
                                                  "buyer\r\nEND:VCARD\r\n")));
    EXPECT_EQ(Value(contact, "name"), "Jos\xC3\xA9");
    EXPECT_EQ(Value(contact, "company"), "M\xC3\xBCller & S\xC3\xB6hne");
    EXPECT_EQ(Value(contact, "job"), "\xE2\x82\xAC buyer");
}

} // namespace
} // namespace vexlo
