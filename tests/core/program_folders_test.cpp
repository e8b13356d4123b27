/*
 * Checks how a folder kind becomes a path, which folders are made and logged on the way, and how
 * account and login values turn into single folder names. The fixture gives each of its tests its
 * own home and collects the program log, so a test sets the account number and current operator,
 * asks GetProgramFolder for a kind and compares the path, the disk and the log. The name and path
 * helpers are checked through tables of values. The last two tests are a pair: one starts a copy
 * of this program in a folder whose path cannot be reported, the other does its checks only inside
 * that copy.
 */
#include "core/program_folders.h"

#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/settings/notification_settings.h"
#include "core/settings/preferences.h"
#include "core/settings/operator_store.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/operator_locale.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace vexlo;
using vexlo::platform::DataFolder;
namespace fs = std::filesystem;

namespace {

// The settings object reads and writes the process-wide registry, which lives under the
// XDG config folder: keep this test program's away from the user's.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// Adds an operator only when the store holds none with this id, so a loop may make the same login
// current again and again. The store is shared by the whole process.
void MakeProfileCurrent(const std::string& id)
{
    OperatorStore& store = GetOperatorStore();
    if (!store.Find(id))
        store.Add(new Operator(id));
    store.SetCurrent(id);
}

// Account number, operator store and log sink outlive a single test, so the fixture resets them in
// TearDown; EmptyAccountAndLoginAreInsertedAsTheyAre depends on starting with neither an account
// nor a login.
class ProgramFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = std::make_unique<test::ScopedXdgHome>();
        // The sink captures this fixture, so it must be gone before the fixture is destroyed. It
        // strips the time and the line end, so tests compare only the text.
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            // "<HH:MM:SS> text\r\n"
            const std::size_t start = line.find("> ");
            // For "<12:00:00> text\r\n", start is 9: the text begins at 11, and the count is the
            // size less 13, which drops 11 characters in front and 2 at the end.
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line.substr(start + 2, line.size() - start - 4));
        });
    }

    void TearDown() override
    {
        // First of all, so that no later log line reaches m_lines through a fixture that is being
        // taken down.
        GetProgramLog().SetViewSink(nullptr);
        AssignOperatorRef(nullptr, GetOperatorStore());
        GetSessionContext().loginInfo.accountNumber.clear();
        m_home.reset();
    }

    // Returns the lines logged since the last call and leaves the list empty. Tests also call it
    // with the result ignored, to drop what their preparation logged.
    std::vector<std::string> TakeLines()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

    // Both roots end in a slash, as the paths from GetProgramFolder do, so a test can append a
    // relative part directly. They read m_home and work only between SetUp and TearDown.
    std::string DataRoot() const { return (m_home->root() / "data" / "VexloPro").string() + "/"; }
    std::string StateRoot() const { return (m_home->root() / "state" / "VexloPro").string() + "/"; }

    std::unique_ptr<test::ScopedXdgHome> m_home;
    std::mutex m_mutex;
    std::vector<std::string> m_lines; // guarded by m_mutex
};

// The root a kind is expected under: the user's data folder, the folder of the running program, or
// the user's state folder.
enum class Base { Data, Program, State };

} // namespace

// Kinds are given as plain numbers here, so renumbering a folder constant fails this test even
// where the code that uses the constant still compiles.
TEST_F(ProgramFoldersTest, EveryKindResolvesBelowItsBase)
{
    GetSessionContext().loginInfo.accountNumber = "4711";
    MakeProfileCurrent("anna@example.com");
    const struct
    {
        unsigned kind;
        Base base;
        const char* rest;
    } cases[] = {
        {0, Base::Data, "XML/"},
        {1, Base::Program, "Protocols/"},
        {2, Base::Program, "Plugins/"},
        {3, Base::Data, "XML/4711/"},
        {4, Base::Data, "XML/4711/anna@example.com/"},
        {5, Base::Data, "DB/4711/anna@example.com/"},
        {6, Base::Data, ""},
        {7, Base::State, "Logs/"},
        {8, Base::State, "Dumps/"},
        {9, Base::Program, "Sounds/"},
        {10, Base::Program, "Languages/"},
        {11, Base::Program, "Styles/"},
        {12, Base::Program, "Spelling/"},
        {13, Base::Data, "XML/4711/anna@example.com/panels/"},
        {14, Base::Data, "Phone/"},
        {15, Base::Data, "Plugins/"},
        {16, Base::Data, "Temp/"},
        {17, Base::Data, "Temp/Plugins/"},
        {18, Base::Data, "Temp/Phone/"},
        {19, Base::Data, "Translations/"},
        {20, Base::Data, "Geolocation/"},
        {21, Base::Data, "ProxyIMProtocols/"},
        {22, Base::Program, "Updater/"},
        {23, Base::Data, ""}, // above the table: the data root itself
        {1000, Base::Data, ""},
    };
    const std::string program = GetExeDirectory();
    // An empty program folder would turn the expected paths of the program kinds into relative
    // ones, so the test stops here.
    ASSERT_FALSE(program.empty());
    std::vector<std::string> madeBesideProgram;
    for (const auto& c : cases) {
        const std::string base = c.base == Base::Data    ? DataRoot()
                                 : c.base == Base::State ? StateRoot()
                                                         : program;
        const std::string expected = base + c.rest;
        // Must be asked before GetProgramFolder, which makes the folder. Kind 9 expects "Sounds/"
        // beside the program; only if it was missing before does the test remove it again.
        const bool existed = fs::exists(expected);
        const std::string path = GetProgramFolder(c.kind);
        EXPECT_EQ(path, expected) << "kind " << c.kind;
        EXPECT_EQ(path.back(), '/') << "kind " << c.kind;
        EXPECT_TRUE(fs::is_directory(path)) << "kind " << c.kind;
        if (c.base == Base::Program && !existed)
            madeBesideProgram.push_back(path);
    }
    // Folders beside the program lie outside the test's home and would stay behind. fs::remove
    // does not delete a folder that holds something.
    for (const std::string& path : madeBesideProgram)
        fs::remove(path);
}

TEST_F(ProgramFoldersTest, EmptyAccountAndLoginAreInsertedAsTheyAre)
{
    // Empty values still leave their slashes: "XML/", then nothing and "/", then nothing and "/"
    // again, which gives "XML///".
    EXPECT_EQ(GetProgramFolder(kLoginXmlFolder), DataRoot() + "XML///");
    EXPECT_EQ(GetProgramFolder(kPanelsFolder), DataRoot() + "XML///panels/");
    EXPECT_TRUE(fs::is_directory(DataRoot() + "XML///panels/"));
}

TEST_F(ProgramFoldersTest, CreationIsLoggedOnceAndAnExistingFolderLogsNothing)
{
    // Drops whatever was logged earlier, so the exact comparison below sees only the lines of the
    // one call.
    TakeLines();
    const std::string path = GetProgramFolder(kTempPluginsFolder);
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"Created directory " + path}));
    // The second call finds the folder on disk, so it gives the same path and adds no line.
    EXPECT_EQ(GetProgramFolder(kTempPluginsFolder), path);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(ProgramFoldersTest, FolderThatCannotBeMadeIsLoggedAndStillReturned)
{
    // The data root has to exist first, or the file that blocks "Temp" could not be written into
    // it.
    GetProgramFolder(kDataRootFolder);
    // A file where the folder should be.
    std::ofstream(DataRoot() + "Temp") << "in the way";
    TakeLines();
    const std::string path = GetProgramFolder(kTempPhoneFolder);
    // The caller gets the composed path although nothing was made there, so a returned path is no
    // proof that the folder exists.
    EXPECT_EQ(path, DataRoot() + "Temp/Phone/");
    const auto lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 finds the text only at the very start, so this tests a prefix. What
    // stands between the brackets is left open; only the closing one is checked below.
    EXPECT_EQ(lines[0].rfind("Failed to create directory " + path + " (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].back(), ')');
}

TEST_F(ProgramFoldersTest, ProgramKindStillMakesTheDataFolderFirst)
{
    // Without this check a data folder left from earlier would let the last expectation pass,
    // whatever the call did.
    ASSERT_FALSE(fs::exists(DataRoot()));
    EXPECT_EQ(GetProgramFolder(kSoundsFolder), GetExeDirectory() + "Sounds/");
    EXPECT_TRUE(fs::is_directory(DataRoot()));
}

TEST_F(ProgramFoldersTest, UnusableDataFolderFallsBackToTheProgramFolder)
{
    // The data home is a file, so no data folder can be made below it.
    const fs::path blocker = m_home->root() / "not-a-folder";
    // A regular file cannot have entries below it, so making any folder under this path fails. The
    // variable is pointed at it after SetUp, so the call has to look up the data home anew.
    std::ofstream(blocker) << "file";
    ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    EXPECT_EQ(GetProgramFolder(kDataRootFolder), GetExeDirectory());
}

TEST(ExecutableTest, FolderAndFileNameNameTheRunningProgram)
{
    const std::string folder = GetExeDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    // This is the file name of the test program itself; renaming the program means changing it
    // here too.
    EXPECT_EQ(GetExeFileName(), "core_tests");
    EXPECT_TRUE(fs::is_regular_file(folder + GetExeFileName()));
}

namespace {

// Every entry below the folder, as paths relative to it, leaving out the data folder and
// the settings (the login profile is kept in the registry there).
std::vector<std::string> EntriesBelow(const fs::path& folder, const fs::path& dataFolder)
{
    std::vector<std::string> entries;
    std::error_code error;
    // The overloads with an error code end the walk at a failure instead of throwing, so the list
    // then holds what was found up to there.
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->path() == dataFolder || it->path() == folder / "config") {
            // Skipping the entry alone would still let the next increment descend into it, so the
            // descent is switched off before moving on.
            it.disable_recursion_pending();
            continue;
        }
        entries.push_back(fs::relative(it->path(), folder).string());
    }
    // Directories are listed in no fixed order; sorting lets two snapshots be compared directly.
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace

TEST(EscapeFolderNameTest, ValuesBecomeOnePlainStep)
{
    // Only a leading dot is escaped, which is enough to keep "." and ".." from being steps: ".."
    // becomes "%2E." while "a.b." stays. The percent sign is escaped as well, so the value "%2E"
    // cannot end up with the name of ".". The value with a zero byte needs its length given, or it
    // would end at "a".
    const struct
    {
        std::string value;
        std::string name;
    } cases[] = {
        {"anna@example.com", "anna@example.com"}, // ordinary logins keep their folders
        {"4711", "4711"},
        {"", ""},
        {".", "%2E"},
        {"..", "%2E."},
        {"../x", "%2E.%2Fx"},
        {"/abs", "%2Fabs"},
        {"a/b", "a%2Fb"},
        {"100%", "100%25"},
        {"a.b.", "a.b."},
        {std::string("a\0b", 3), "a%00b"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapeFolderName(c.value), c.name) << c.value;
}

TEST_F(ProgramFoldersTest, AccountAndLoginFromOutsideNeverLeaveTheDataFolder)
{
    std::vector<std::string> values = {"../x",      "/abs",
                                       "a/b",       "..",
                                       ".",         std::string("a\0b", 3),
                                       "x.desktop", "../../../config/autostart"};
    for (const test::HostileText& row : test::HostileTexts())
        values.push_back(row.text);
    // Makes the data folder before the first snapshot, so that its own creation does not show up
    // as a difference at the end.
    GetProgramFolder(kDataRootFolder);
    // DataRoot() ends in a slash and the walk's paths do not; parent_path drops the slash so that
    // EntriesBelow recognises the folder and skips it.
    const fs::path dataRoot = fs::path(DataRoot()).parent_path();
    const std::vector<std::string> before = EntriesBelow(m_home->root(), dataRoot);
    // The four kinds whose paths contain the account, and all but the first of them the login too.
    const unsigned kinds[] = {kAccountXmlFolder, kLoginXmlFolder, kDatabaseFolder, kPanelsFolder};
    for (const std::string& value : values) {
        // Each value is tried in both places with an ordinary one in the other, so a failure names
        // the place that let it through.
        for (const bool asAccount : {true, false}) {
            GetSessionContext().loginInfo.accountNumber = asAccount ? value : "4711";
            MakeProfileCurrent(asAccount ? "anna@example.com" : value);
            for (const unsigned kind : kinds) {
                const std::string path = GetProgramFolder(kind);
                const std::string where = "kind " + std::to_string(kind) +
                                          (asAccount ? " account " : " login ") +
                                          value.substr(0, 40);
                // Two different checks: this one resolves the path, the next compares plain text,
                // which also makes it right to cut the root off by its length below.
                EXPECT_TRUE(IsInsideFolder(path, DataRoot())) << where << ": " << path;
                EXPECT_EQ(path.rfind(DataRoot(), 0), 0u) << where;
                // No step of the composed path climbs, whatever the value held.
                for (const fs::path& step : fs::path(path.substr(DataRoot().size())))
                    EXPECT_NE(step, "..") << where;
            }
        }
    }
    // Paths that look right are not enough: a folder made anywhere else in the test's home would
    // appear in the second snapshot.
    EXPECT_EQ(EntriesBelow(m_home->root(), dataRoot), before);
}

TEST(EscapeFolderNameTest, ANameTooLongForTheFileSystemIsShortenedAndStaysDistinct)
{
    const std::string longest(255, 'a'); // as long as a name may be: kept as it is
    EXPECT_EQ(EscapeFolderName(longest), longest);
    // One slash becomes "%2F", so 100 bytes grow to 300: the limit of 255 has to be applied to the
    // escaped name, not to the value.
    const std::string slashes(100, '/'); // short, but three times as long escaped
    std::string accents;
    for (int i = 0; i < 200; ++i)
        accents += "\xC3\xA9"; // "é", two bytes each
    // The pairs differ only at their ends: 256 times 'a' and 255 times 'a' with a "b" share their
    // first 255 bytes. Cutting alone would give both the same name, and two accounts would share
    // one folder.
    const std::vector<std::string> values = {std::string(256, 'a'),
                                             std::string(255, 'a') + "b",
                                             std::string(100000, 'W'),
                                             std::string(100000, 'W') + "x",
                                             slashes,
                                             slashes + "/",
                                             accents};
    std::vector<std::string> names;
    for (const std::string& value : values) {
        // A shortened name may have at most 251 bytes, since 4 more must still fit into 255. A
        // value that needs no shortening may use all 255, as the check of longest shows.
        const std::string name = EscapeFolderName(value);
        const std::string shown =
            value.substr(0, 20) + "... (" + std::to_string(value.size()) + ")";
        // Room is left for what the program adds to some names (a picture's ".jpg").
        EXPECT_LE(name.size() + 4, 255u) << shown;
        EXPECT_EQ(name.find('/'), std::string::npos) << shown;
        EXPECT_NE(name.front(), '.') << shown;
        EXPECT_EQ(EscapeFolderName(value), name) << shown << ": the same name every time";
        // Cut where a character begins, so the name's start reads as the value's.
        EXPECT_TRUE(platform::IsValidUtf8(name) || !platform::IsValidUtf8(value)) << shown;
        names.push_back(name);
    }
    // Equal names end up side by side after sorting, so one pass over neighbours finds any two
    // values that got the same name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
}

TEST_F(ProgramFoldersTest, AVeryLongLoginOrAccountStillGetsItsFolders)
{
    // The longest logins kept whole, among them ones named like an account file, whose
    // folder name is longer than the login.
    std::vector<std::string> logins = {
        std::string(300, 'l') + "@example.com", std::string(255, 'l'),
        std::string(250, 'l') + ".xml",         std::string(251, 'l') + ".xml",
        std::string(250, 'l') + ".jpeg",        std::string(251, 'l') + ".PNG",
    };
    for (const test::HostileText& row : test::HostileTexts())
        logins.push_back(row.text);
    // 100 slashes escape to 300 bytes, so the account's step needs shortening just as the long
    // logins do.
    const std::string accountValue(100, '/');
    const unsigned kinds[] = {kAccountXmlFolder, kLoginXmlFolder, kDatabaseFolder, kPanelsFolder};
    for (const bool longAccount : {false, true}) {
        for (const std::string& login : logins) {
            GetSessionContext().loginInfo.accountNumber = longAccount ? accountValue : "4711";
            MakeProfileCurrent(longAccount ? "anna@example.com" : login);
            for (const unsigned kind : kinds) {
                const std::string path = GetProgramFolder(kind);
                std::error_code error;
                // With an error code, a path the system refuses as too long counts as no folder
                // and fails the expectation instead of throwing.
                EXPECT_TRUE(fs::is_directory(path, error)) << "kind " << kind << ": " << path;
                EXPECT_TRUE(IsInsideFolder(path, DataRoot())) << path;
            }
            // With the long account the login is fixed and does not come from the list, so further
            // rounds would repeat the same check.
            if (longAccount)
                break;
        }
    }
}

TEST_F(ProgramFoldersTest, ALinkInTheDataFolderPointingOutIsRefused)
{
    GetSessionContext().loginInfo.accountNumber = "4711";
    MakeProfileCurrent("anna@example.com");
    const fs::path outside = m_home->root() / "outside";
    fs::create_directories(outside);
    fs::create_directories(DataRoot() + "XML");
    // The composed path reads as lying below the data root, and only following the link shows that
    // "XML/4711" leads outside. A comparison of text would miss it.
    fs::create_directory_symlink(outside, DataRoot() + "XML/4711");
    TakeLines();

    // The data root is returned in place of the refused folder, and the next line checks that
    // nothing was made behind the link.
    EXPECT_EQ(GetProgramFolder(kLoginXmlFolder), DataRoot());
    EXPECT_TRUE(fs::is_empty(outside));
    const auto lines = TakeLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Refused directory " + DataRoot() +
                            "XML/4711/anna@example.com/: it lies "
                            "outside " +
                            DataRoot());
}

TEST(IsInsideFolderTest, ResolvesDotStepsBeforeComparing)
{
    const test::TempDir dir;
    const std::string folder = dir.str() + "/data/";
    fs::create_directories(folder);
    // The folder is "data" in the temporary folder. From there "XML/../../outside/" climbs one
    // step too many and ends beside it, although "XML" need not exist for that to be seen. A path
    // not yet made still counts as inside, so a file can be checked before it is written.
    const struct
    {
        std::string path;
        bool inside;
    } cases[] = {
        {folder, true},
        {folder + "XML/4711/", true},
        {folder + "not/yet/made/file.db", true},
        {folder + "XML/../../outside/", false},
        {folder + "..", false},
        {dir.str() + "/database/", false}, // a sibling sharing the prefix
        {"/etc/passwd", false},
        {folder + std::string("a\0b", 3), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsInsideFolder(c.path, folder), c.inside) << c.path;
}

TEST(LogoFileNameTest, OnlyAPlainPictureNameMayBeWritten)
{
    // The name must end in a picture extension and have something before it, so ".png" alone
    // fails, as does "logo.png " with its trailing blank. The value with the zero byte has its
    // length, 14, given: it ends in ".png", but C functions would read it as "a".
    const struct
    {
        std::string name;
        bool allowed;
    } cases[] = {
        {"example-shop-logo.png", true},
        {"logo.JPG", true},
        {"logo.jpeg", true},
        {"logo.gif", true},
        {"logo.bmp", true},
        {"evil.desktop", false},
        {"x.desktop", false},
        {"run.sh", false},
        {"logo.png.desktop", false},
        {"logo.png ", false},
        {"logo", false},
        {".png", false},
        {"..", false},
        {".", false},
        {"../x.png", false},
        {"a/b.png", false},
        {"/abs.png", false},
        {std::string("a\0.desktop.png", 14), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsLogoFileName(c.name), c.allowed) << c.name;
}

// An extension in capitals is the same picture in a Turkish locale, whose C library keeps
// 'I' in capitals.
TEST(LogoFileNameTest, ExtensionsInCapitalsInATurkishLocale)
{
    test::ScopedOperatorLocale turkish("tr_TR");
    if (!turkish.Active())
        GTEST_SKIP() << "no tr_TR locale can be made here";
    EXPECT_TRUE(IsLogoFileName("logo.GIF"));
    EXPECT_TRUE(IsLogoFileName("logo.JPG"));
    EXPECT_FALSE(IsLogoFileName("logo.DESKTOP"));
}

namespace {

// True only for a regular file with exactly this content, so a folder that has taken the file's
// name counts as a failure. The extra brackets around the first iterator keep the line from being
// read as a function declaration.
bool HoldsText(const fs::path& file, const std::string& text)
{
    if (!fs::is_regular_file(file))
        return false;
    std::ifstream in(file);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return held == text;
}

} // namespace

// The account's folder holds its lists and pictures beside the login folders: whichever of
// a login folder and an account file is made first, the other must still be made, and a
// login folder that took a file's name before keeps its files.
TEST_F(ProgramFoldersTest, LoginFolderNeverTakesTheNameOfAnAccountFile)
{
    // Only the last dot is escaped, and only before an extension an account file may have:
    // "Shop.Logo.JPEG" becomes "Shop.Logo%2EJPEG", while "list.xmlx" stays. A login that already
    // reads "alias%2Exml" gets "alias%252Exml", so it cannot share the folder of "alias.xml".
    const struct
    {
        std::string login;
        std::string folder; // the login's folder name in the account's folder
        bool fileName;      // whether the login could name a file of the account's folder
    } cases[] = {
        {"alias.xml", "alias%2Exml", true},
        {"mesg.xml", "mesg%2Exml", true},
        {"url.XML", "url%2EXML", true},
        {"avatar.jpg", "avatar%2Ejpg", true},
        {"example-shop-logo.png", "example-shop-logo%2Epng", true},
        {"Shop.Logo.JPEG", "Shop.Logo%2EJPEG", true},
        {"a.gif", "a%2Egif", true},
        {"b.bmp", "b%2Ebmp", true},
        // Ordinary logins keep the folders they have.
        {"anna@example.com", "anna@example.com", false},
        {"john.smith", "john.smith", false},
        {"list.xmlx", "list.xmlx", false},
        {"alias%2Exml", "alias%252Exml", false},
    };
    // Raised before each part below, so every part starts with an account folder that nothing has
    // touched yet.
    int account = 0;
    for (const auto& c : cases) {
        const std::string label = "login " + c.login;
        // Reads the account number at each call, so the same lambda follows the changes of account
        // within one round.
        const auto accountFolder = [&] {
            return DataRoot() + "XML/" + GetSessionContext().loginInfo.accountNumber + "/";
        };
        MakeProfileCurrent(c.login);

        // The account file is there first.
        GetSessionContext().loginInfo.accountNumber = std::to_string(++account);
        if (c.fileName)
            std::ofstream(GetProgramFolder(kAccountXmlFolder) + c.login) << "account file";
        EXPECT_EQ(GetProgramFolder(kLoginXmlFolder), accountFolder() + c.folder + "/") << label;
        EXPECT_TRUE(fs::is_directory(GetProgramFolder(kPanelsFolder))) << label;
        EXPECT_TRUE(std::ofstream(GetProgramFolder(kLoginXmlFolder) + "reminders.txt") << "r")
            << label;
        if (c.fileName) {
            EXPECT_TRUE(HoldsText(accountFolder() + c.login, "account file")) << label;
        }

        // The login folder is there first.
        GetSessionContext().loginInfo.accountNumber = std::to_string(++account);
        const std::string login = GetProgramFolder(kLoginXmlFolder);
        EXPECT_TRUE(fs::is_directory(login)) << label;
        if (c.fileName) {
            // Opening the file fails if a folder already has this name, so this is where a login
            // folder made under the plain name would show.
            EXPECT_TRUE(std::ofstream(accountFolder() + c.login) << "account file") << label;
            EXPECT_TRUE(HoldsText(accountFolder() + c.login, "account file")) << label;
        }

        // A folder made under the plain name before moves with what it holds.
        if (!c.fileName)
            continue;
        GetSessionContext().loginInfo.accountNumber = std::to_string(++account);
        // Made directly on disk, without GetProgramFolder, to stand for a folder that still has
        // the unescaped name.
        fs::create_directories(accountFolder() + c.login + "/panels");
        std::ofstream(accountFolder() + c.login + "/reminders.txt") << "kept";
        TakeLines();
        // Asks for the panels folder, one step below the login folder: the whole login folder has
        // to move first, and "panels" comes along with it. That is why the log below holds the
        // move alone and no line about a created folder.
        EXPECT_EQ(GetProgramFolder(kPanelsFolder), accountFolder() + c.folder + "/panels/")
            << label;
        EXPECT_TRUE(HoldsText(accountFolder() + c.folder + "/reminders.txt", "kept")) << label;
        EXPECT_FALSE(fs::exists(accountFolder() + c.login)) << label;
        EXPECT_EQ(TakeLines(),
                  (std::vector<std::string>{"Moved directory " + accountFolder() + c.login +
                                            "/ to " + accountFolder() + c.folder + "/"}))
            << label;
    }
}

// --- The program's folder unknown --------------------------------------------------------

namespace {

// Set in a copy of this test program run from a folder whose path the system cannot report.
constexpr const char* kUnknownFolderChild = "VEXLO_TEST_UNKNOWN_PROGRAM_FOLDER";

// A folder tree deeper than the system reports as a path (PATH_MAX), made and removed one
// step at a time, since no full path to it can be used.
class DeepFolder
{
public:
    // 25 steps of 200 letters with their slashes make 5025 characters, more than the 4096 of
    // PATH_MAX on Linux. Each step is made and opened relative to the descriptor of the one above,
    // so no call needs the long path. If a step fails the constructor just stops, and Ready()
    // tells.
    DeepFolder()
    {
        std::string base = (fs::temp_directory_path() / "vexlo-deep-XXXXXX").string();
        if (!::mkdtemp(base.data()))
            return;
        // Set only once the folder exists, so the destructor does not try to remove a name that
        // was never made.
        m_base = base;
        m_fds.push_back(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const std::string step(200, 'd');
        for (int level = 0; level < 25 && m_fds.back() >= 0; ++level) {
            if (::mkdirat(m_fds.back(), step.c_str(), 0700) != 0)
                return;
            m_fds.push_back(
                ::openat(m_fds.back(), step.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
    }

    ~DeepFolder()
    {
        const std::string step(200, 'd');
        if (m_fds.back() >= 0)
            ::unlinkat(m_fds.back(), "program", 0);
        // From the deepest folder upwards, because a folder can be removed only when it is empty,
        // and through the parent's descriptor, which is therefore still open at that moment. The
        // base has no parent here and is removed by its path.
        for (std::size_t at = m_fds.size(); at-- > 0;) {
            if (m_fds[at] < 0)
                continue;
            ::close(m_fds[at]);
            if (at > 0 && m_fds[at - 1] >= 0)
                ::unlinkat(m_fds[at - 1], step.c_str(), AT_REMOVEDIR);
        }
        if (!m_base.empty())
            ::rmdir(m_base.c_str());
    }

    // 26 descriptors: the base folder and the 25 steps below it. The last one is checked too,
    // since a failed open is stored as a negative number.
    bool Ready() const { return m_fds.size() == 26 && m_fds.back() >= 0; }
    int Fd() const { return m_fds.back(); }

private:
    std::string m_base;
    std::vector<int> m_fds;
};

} // namespace

// Run only in the copy started below: there the program's folder cannot be read.
TEST(ProgramFolderUnknownChild, NothingBesideTheProgramStandsForTheWorkingFolder)
{
    if (!std::getenv(kUnknownFolderChild))
        GTEST_SKIP() << "runs in the copy started by ProgramFolderUnknown";
    test::ScopedXdgHome home;
    EXPECT_EQ(GetExeDirectory(), "");
    // An unknown program folder must give an empty path. Appending the name to it would give
    // "Sounds/", a relative path that means the working folder.
    for (unsigned kind : {kProtocolsFolder, kPluginsFolder, kSoundsFolder, kLanguagesFolder,
                          kStylesFolder, kSpellingFolder, kUpdaterFolder})
        EXPECT_EQ(GetProgramFolder(kind), "") << "kind " << kind;
    const PluginManager::Folders folders = PluginManager::GetDefaultFolders();
    EXPECT_EQ(folders.programPlugins, "");
    EXPECT_EQ(folders.program, "");
    // The data folders stay where they belong.
    EXPECT_EQ(GetProgramFolder(kUserPluginsFolder), DataFolder() + "Plugins/");
    // The default sounds name no file at all rather than one of the working folder's.
    platform::Registry registry(DataFolder() + "registry.json");
    Preferences settings(registry);
    for (const auto& [key, value] : settings.GetSettings()) {
        if (key.rfind("Sound_", 0) == 0) {
            EXPECT_EQ(value, "") << key;
        }
    }
    SetDefaultNotifications(settings);
    // With no notifications the loop below would check nothing and still pass.
    ASSERT_FALSE(settings.GetNotifications().empty());
    for (const auto& [name, info] : settings.GetNotifications())
        EXPECT_EQ(info.soundPath, "") << name;
}

TEST(ProgramFolderUnknown, CopyInADeepFolderUsesNothingOfTheWorkingFolder)
{
    // Declared first and so destroyed last in this test, when it also removes the copied program.
    DeepFolder deep;
    ASSERT_TRUE(deep.Ready());
    {
        // The copy's bytes are read through /proc/self/exe, which opens the running program
        // whatever it is called.
        std::ifstream in("/proc/self/exe", std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        ASSERT_FALSE(bytes.empty());
        // Written relative to the deep folder's descriptor. The descriptor for writing must be
        // closed before the start below, as Linux refuses to execute a file that is open for
        // writing.
        const int out =
            ::openat(deep.Fd(), "program", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0700);
        ASSERT_GE(out, 0);
        ASSERT_EQ(::write(out, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(out);
    }
    // Opened again for reading only, because fexecve starts a program from a descriptor; there is
    // no usable path to give to an ordinary exec call.
    const int program = ::openat(deep.Fd(), "program", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(program, 0);
    std::string working = (fs::temp_directory_path() / "vexlo-working-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(working.data()));

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The child leaves with _exit, so it does not run the exit handlers and buffered output it
        // inherited from the parent. The codes 90 and 91 tell a failed change of folder from a
        // failed start. The variable is set in the child alone and leaves the parent's environment
        // as it was.
        if (::chdir(working.c_str()) != 0)
            ::_exit(90);
        ::setenv(kUnknownFolderChild, "1", 1);
        // The argument list takes pointers to writable characters, so the texts are arrays and not
        // literals. The filter limits the copy to the one test meant for it.
        char name[] = "program";
        char filter[] = "--gtest_filter=ProgramFolderUnknownChild.*";
        char* argv[] = {name, filter, nullptr};
        ::fexecve(program, argv, environ);
        ::_exit(91);
    }
    ::close(program);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    // A test program returns 0 only when none of its tests failed, so this carries the child's
    // expectations over to this test.
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(working))
        left.push_back(entry.path().filename().string());
    // The copy ran with this folder as its working folder; an entry here would mean that a
    // relative path was used to make something. Comparing lists shows the names of such entries on
    // failure.
    EXPECT_EQ(left, std::vector<std::string>{});
    fs::remove_all(working);
}
