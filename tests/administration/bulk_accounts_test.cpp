// The employees file of the bulk account creation: what is read, what each row's problems
// are, what is left out past the hundredth employee, and the values a new account is
// created with.

#include "administration/bulk_accounts.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace vexlo;

namespace {

// The header line is split at commas while the employee lines below it are split at semicolons.
// Its wording is not compared: a header reading just "employees" is accepted too.
constexpr const char* kHeader = "Full Name,E-mail,Password,Role\n";

// The roles go into the rights manager shared by the whole process, because the role texts of a
// row are looked up there. TearDown empties the store, its dictionary and the account number but
// not the roles; the next SetUp writes the same three ids again.
class BulkAccountsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RightsManager& rights = GetRightsManager();
        rights.SetRoleName("normal", "1", false, false);
        rights.SetRoleName("supervisor", "2", false, false);
        rights.SetRoleName("Night shift", "3", false, false);
    }
    void TearDown() override
    {
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        GetSessionContext().loginInfo.accountNumber.clear();
    }

    // The running number gives each call its own file, so one test can write many without
    // overwriting an earlier one. Binary mode keeps the line ends and odd bytes exactly as given,
    // and the unnamed stream is closed at the end of its statement, so the text is on disk before
    // the path is returned.
    std::string Write(const std::string& text)
    {
        const std::string path = (m_dir.path() / ("file" + std::to_string(++m_files))).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    test::TempDir m_dir;
    int m_files = 0;
};

// A refused file has ok false and no rows at all, while a file with a good header but no employees
// is still ok. That difference is why both values are checked in each case.
TEST_F(BulkAccountsTest, TheFileIsReadAsItsHeaderAndLinesAllow)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool ok;
        std::size_t rows;
    };
    // Letters a to q make 17 fields, one more than a header may have; a to p below make the 16
    // that still pass.
    const std::string seventeen = "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q\n";
    const std::string sixteen = "a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p\n";
    // The limit of 16 fields refuses a file only in its header; an overlong employee line still
    // counts as a row. An open quote refuses the whole file, and a line made up of separators
    // alone is skipped like a blank one. The two 100000 character lines check that a very long
    // line is handled by the same rules as a short one.
    const Case cases[] = {
        {"a header of 17 fields", seventeen + "Ann;ann@example.com;secret\n", false, 0},
        {"a header of 16 fields", sixteen + "Ann;ann@example.com;secret\n", true, 1},
        {"a header without commas", "employees\nAnn;ann@example.com;secret\n", true, 1},
        {"no employee line", kHeader, true, 0},
        {"an empty file", "", false, 0},
        {"blank lines are no employees",
         std::string(kHeader) + "\n\nAnn;ann@example.com;secret\n\n", true, 1},
        {"a line of 17 fields still counts",
         std::string(kHeader) + "Ann;ann@example.com;secret;;;;;;;;;;;;;;extra\nBo;bo@example.com;"
                                "secret\n",
         true, 2},
        {"a quote left open", std::string(kHeader) + "\"Ann;ann@example.com;secret\n", false, 0},
        {"a quoted separator", std::string(kHeader) + "\"Berg; Ann\";ann@example.com;secret\n",
         true, 1},
        {"a line of nothing but separators",
         std::string(kHeader) + std::string(100000, ';') + "\n\n\nAnn;ann@example.com;secret\n",
         true, 1},
        {"a header of nothing but commas", std::string(100000, ',') + "\nAnn;a@b.c;secret\n", false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BulkImport import = ReadBulkAccounts(Write(c.text));
        EXPECT_EQ(import.ok, c.ok);
        EXPECT_EQ(import.rows.size(), c.rows);
        // Nothing is left out here, neither for a refused file nor for one with fewer than a
        // hundred employees.
        EXPECT_EQ(import.leftOut, 0);
    }
    EXPECT_FALSE(ReadBulkAccounts("").ok);
    EXPECT_FALSE(ReadBulkAccounts((m_dir.path() / "missing.csv").string()).ok);
    EXPECT_FALSE(ReadBulkAccounts(m_dir.path().string()).ok) << "a folder is no file";
    // A pipe would hold the window until a writer came; a device would never end.
    const std::string fifo = (m_dir.path() / "pipe.csv").string();
    // Opening a pipe for reading blocks while it has no writer, and none ever comes here. A reader
    // that opened it before looking at the kind of file would therefore hang this test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(ReadBulkAccounts(fifo).ok);
    EXPECT_FALSE(ReadBulkAccounts("/dev/zero").ok);

    // The table above only counts rows, so the text itself is checked here: the quotes go, and the
    // semicolon between them stays part of the name instead of starting a new field.
    const BulkImport quoted =
        ReadBulkAccounts(Write(std::string(kHeader) + "\"Berg; Ann\";ann@example.com;secret\n"));
    ASSERT_EQ(quoted.rows.size(), 1u);
    EXPECT_EQ(quoted.rows[0].texts[kBulkFullName], "Berg; Ann");
}

// Rows past the limit are not turned into records but are still counted, so that 150 employees
// give 100 rows and leftOut 50.
TEST_F(BulkAccountsTest, AfterTheHundredthEmployeeTheRestIsCountedNotDropped)
{
    std::string text = kHeader;
    for (int i = 1; i <= 150; ++i)
        text +=
            "Employee " + std::to_string(i) + ";e" + std::to_string(i) + "@example.com;secret\n";
    const BulkImport import = ReadBulkAccounts(Write(text));
    ASSERT_TRUE(import.ok);
    // This has to stop the test on a mismatch, since front() and back() below are undefined on an
    // empty vector.
    ASSERT_EQ(import.rows.size(), 100u);
    EXPECT_EQ(import.rows.front().texts[kBulkFullName], "Employee 1");
    EXPECT_EQ(import.rows.back().texts[kBulkFullName], "Employee 100");
    EXPECT_EQ(import.leftOut, 50);

    // Exactly a hundred: nothing left out.
    text = kHeader;
    for (int i = 1; i <= 100; ++i)
        text += "E;e" + std::to_string(i) + "@example.com;secret\n";
    EXPECT_EQ(ReadBulkAccounts(Write(text)).leftOut, 0);
}

// MakeImportRecord gathers a row's problems in the preview text, and a row is valid exactly when
// that text is empty. CanCreateAccount is asked about the same texts and must come to the same
// answer.
TEST_F(BulkAccountsTest, EachRowShowsItsProblemsAndOnlyAGoodRowIsChosen)
{
    struct Case
    {
        const char* name;
        BulkTexts texts;
        bool valid;
        std::string preview;
    };
    // Just these three fields are needed for a valid row; the others stay empty and cause no
    // message.
    const auto texts = [](const char* name, const char* email, const char* password) {
        BulkTexts t;
        t[kBulkFullName] = name;
        t[kBulkEmail] = email;
        t[kBulkPassword] = password;
        return t;
    };
    // The row is complete apart from the login under test, so any problem shown comes from that
    // login. The Vexlonet login is written last and would replace the value if that field were
    // passed in.
    const auto withLogin = [&](int field, const char* login) {
        BulkTexts t = texts("Ann", "ann@example.com", "secret");
        t[field] = login;
        t[kBulkVexlonet] = "ann";
        return t;
    };
    // Messages are simply appended to one another, so each carries its own trailing blank, and the
    // list of missing fields ends in a comma and a blank.
    const std::string tooShort =
        "Password is too short. Minimum password length is 5 characters long. ";
    // An empty field is reported as missing and not a second time as invalid or too short: three
    // empty fields give one "Missing data" message. The password limit lies between "abcd",
    // refused, and "abcde", accepted.
    const Case cases[] = {
        {"complete", texts("Ann", "ann@example.com", "secret"), true, ""},
        {"no address, a short password", texts("Ann", "", "abc"), false,
         "Missing data: E-mail, " + tooShort},
        {"nothing at all", texts("", "", ""), false, "Missing data: Full Name, E-mail, Password, "},
        {"a bad address", texts("Ann", "ann.example.com", "secret"), false,
         "Invalid e-mail address. "},
        {"five characters", texts("Ann", "ann@example.com", "abcde"), true, ""},
        {"four characters", texts("Ann", "ann@example.com", "abcd"), false, tooShort},
        // A network login is stored between ";": one holding it would be read back split.
        {"a network login with the separator", withLogin(kBulkIcq, "12345;secret"), false,
         "The value of \"ICQ\" cannot contain \";\": the account would not be read back as it "
         "was typed. "},
        {"network logins without it", withLogin(kBulkAim, "ann.aim"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DataRecord record = MakeImportRecord(c.texts);
        EXPECT_EQ(record.valid, c.valid);
        // A valid row starts out checked and a faulty one unchecked.
        EXPECT_EQ(record.checked, c.valid);
        EXPECT_FALSE(record.result);
        EXPECT_EQ(record.preview, c.preview);
        EXPECT_EQ(CanCreateAccount(record.texts), c.valid);
    }
}

// Account types are matched with exact case and roles without regard to case. The lower-case type
// therefore falls back to "Vexlo Pro", while "NIGHT SHIFT" is found and stays as typed. An unknown
// role such as "Cook" becomes "User".
TEST_F(BulkAccountsTest, TypesAndRolesBecomeWhatTheAccountGets)
{
    struct Case
    {
        const char* type;
        const char* role;
        const char* shownType;
        const char* shownRole;
        const char* kind;
        const char* roleName;
    };
    const Case cases[] = {
        {"Vexlo Pro", "User", "Vexlo Pro", "User", "communicator", "normal"},
        {"ZENTRAVO Rizerod Ruzaru", "manager", "ZENTRAVO Rizerod Ruzaru", "manager",
         "rizerod_ruzaru", "supervisor"},
        {"zentravo rizerod ruzaru", "NIGHT SHIFT", "Vexlo Pro", "NIGHT SHIFT", "communicator",
         "Night shift"},
        {"", "Cook", "Vexlo Pro", "User", "communicator", "normal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.role);
        BulkTexts texts;
        texts[kBulkAccountType] = c.type;
        texts[kBulkRole] = c.role;
        // Name, address and password are empty, so this row is not valid, yet its type and role
        // are settled all the same.
        const DataRecord record = MakeImportRecord(texts);
        EXPECT_EQ(record.texts[kBulkAccountType], c.shownType);
        EXPECT_EQ(record.texts[kBulkRole], c.shownRole);
        // Both conversions start from the record's texts and not from the raw ones, so the
        // fallbacks are already in place: "Cook" turns into "User" and that into "normal".
        EXPECT_EQ(BulkAccountKind(record.texts[kBulkAccountType]), c.kind);
        EXPECT_EQ(BulkRoleName(record.texts[kBulkRole]), c.roleName);
    }
}

// Values are stored under the key that the dictionary gives for a name, so a name it does not know
// cannot be sent.
TEST_F(BulkAccountsTest, TheNewAccountsValuesGoUnderTheDictionarysKeys)
{
    RizerodStore& store = GetRizerodStore();
    const char* names[] = {"name",         "nick",          "ZENTRAVO", "email",
                           "acl",          "licence",       "list",     "active",
                           "account_type", "company",       "group",    "mobile",
                           "VEXLO",        "account_VEXLO", "ICQ",      "account_ICQ"};
    // Keys are handed out in list order, "name" getting "1" and "account_ICQ" getting "16".
    int key = 1;
    for (const char* name : names)
        store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
    // The new account takes its licence from the account number of the session, not from the file.
    GetSessionContext().loginInfo.accountNumber = "1001";
    BulkTexts texts;
    texts[kBulkFullName] = "Ann Berg";
    texts[kBulkEmail] = "Ann.Berg@Example.COM";
    texts[kBulkPassword] = "secret";
    texts[kBulkRole] = "Manager";
    texts[kBulkAccountType] = "ZENTRAVO Rizerod Ruzaru";
    texts[kBulkCompany] = "Example Shop";
    texts[kBulkVexlonet] = "1001234";
    texts[kBulkMsn] = "ann@example.net"; // the dictionary has no "MSN": left out
    texts[kBulkJob] = "";
    const Props props = BuildBulkAccountProps(texts);
    // Two markers keep apart a name missing from the dictionary and a known name for which no
    // value was built.
    const auto value = [&](const char* name) {
        Property field;
        if (!store.FindPropertyByName(&field, name))
            return std::string("<unknown>");
        const auto found = props.find(field.key);
        return found == props.end() ? std::string("<none>") : found->second;
    };
    EXPECT_EQ(value("name"), "Ann Berg");
    EXPECT_EQ(value("nick"), "Ann Berg");
    EXPECT_EQ(value("ZENTRAVO"), "ann.berg@example.com");
    EXPECT_EQ(value("email"), "ann.berg@example.com");
    EXPECT_EQ(value("acl"), "supervisor");
    EXPECT_EQ(value("account_type"), "rizerod_ruzaru");
    EXPECT_EQ(value("licence"), "1001");
    EXPECT_EQ(value("list"), "1");
    EXPECT_EQ(value("active"), "1");
    EXPECT_EQ(value("company"), "Example Shop");
    EXPECT_EQ(value("group"), "<none>") << "an empty field is not sent";
    EXPECT_EQ(value("VEXLO"), "1001234");
    // A login is also stored in a longer form, "0;" before it and ";" after it, which is why a
    // login may not contain a semicolon itself.
    EXPECT_EQ(value("account_VEXLO"), "0;1001234;");
    EXPECT_EQ(value("ICQ"), "<none>");
    // Of the 16 names, mobile, group, ICQ and account_ICQ get no value, which leaves 12. The count
    // also catches values stored under a key that is not looked up above.
    EXPECT_EQ(props.size(), 12u);
}

// A quoted field of the file may run over several lines: the new account's values are sent
// as one line each, since every list and chat shows them so, where a line break would start
// a line that looks like another operator's.
TEST_F(BulkAccountsTest, ValuesOverSeveralLinesAreSentAsOneLine)
{
    RizerodStore& store = GetRizerodStore();
    const char* names[] = {"name",       "nick",  "company", "job",
                           "department", "group", "VEXLO",   "account_VEXLO"};
    int key = 1;
    for (const char* name : names)
        store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.singleLine)
            continue;
        SCOPED_TRACE(row.name);
        std::string line = row.text;
        // The pair has to be replaced first: "a\r\nb" becomes "a b", whereas starting with "\r"
        // alone would leave two blanks.
        for (const char* lineBreak : {"\r\n", "\r", "\n"}) {
            for (std::size_t at = line.find(lineBreak); at != std::string::npos;
                 at = line.find(lineBreak, at + 1))
                line.replace(at, std::char_traits<char>::length(lineBreak), " ");
        }
        BulkTexts texts;
        texts[kBulkEmail] = "ann@example.com";
        texts[kBulkPassword] = "secret";
        for (int field :
             {kBulkFullName, kBulkCompany, kBulkJob, kBulkDepartment, kBulkGroup, kBulkVexlonet})
            texts[field] = row.text;
        const Props props = BuildBulkAccountProps(texts);
        for (const char* name : names) {
            Property field;
            ASSERT_TRUE(store.FindPropertyByName(&field, name));
            const auto found = props.find(field.key);
            // The iterator is dereferenced next, so a missing value must end the test here.
            ASSERT_NE(found, props.end()) << name;
            EXPECT_EQ(found->second,
                      std::string(name) == "account_VEXLO" ? "0;" + line + ";" : line)
                << name;
        }
    }
}

TEST_F(BulkAccountsTest, HostileNamesAreKeptAsTheyCame)
{
    std::string text = kHeader;
    std::vector<std::string> expected;
    for (const test::HostileText& row : test::HostileTexts()) {
        // The file's own syntax (separators, quotes, line ends) is not the point here.
        if (!row.validUtf8 || !row.singleLine || row.text.find_first_of(";\"") != std::string::npos)
            continue;
        // Texts that are empty, have a blank at either end or hold a tab are left out, so this
        // test says nothing about how the reader treats those.
        const std::string trimmed = row.text;
        if (trimmed.empty() || trimmed.front() == ' ' || trimmed.back() == ' ' ||
            trimmed.find('\t') != std::string::npos)
            continue;
        text += row.text + ";ann@example.com;secret\n";
        expected.push_back(row.text);
    }
    const BulkImport import = ReadBulkAccounts(Write(text));
    ASSERT_TRUE(import.ok);
    // The list of texts may grow past the limit of a hundred employees; the rows then stop there,
    // and the loop compares just those that were read.
    ASSERT_EQ(import.rows.size(), std::min<std::size_t>(expected.size(), 100));
    for (std::size_t i = 0; i < import.rows.size(); ++i)
        EXPECT_EQ(import.rows[i].texts[kBulkFullName], expected[i]);
}

} // namespace
