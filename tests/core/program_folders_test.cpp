#include "core/program_folders.h"

#include "core/program_log.h"
#include "core/settings/operator_store.h"
#include "platform/folders/folders.h"
#include "server/session_context.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace vexlo;
namespace fs = std::filesystem;

namespace {

// The settings object reads and writes the process-wide registry, which lives under the
// XDG config folder: keep this test program's away from the user's.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

void MakeProfileCurrent(const std::string& id)
{
    OperatorStore& store = GetOperatorStore();
    if (!store.Find(id))
        store.Add(new Operator(id));
    store.SetCurrent(id);
}

class ProgramFoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_home = std::make_unique<test::ScopedXdgHome>();
        GetProgramLog().SetViewSink([this](const std::string& line, std::uint32_t) {
            // "<HH:MM:SS> text\r\n"
            const std::size_t start = line.find("> ");
            std::lock_guard lock(m_mutex);
            m_lines.push_back(line.substr(start + 2, line.size() - start - 4));
        });
    }

    void TearDown() override
    {
        GetProgramLog().SetViewSink(nullptr);
        AssignOperatorRef(nullptr, GetOperatorStore());
        GetSessionContext().loginInfo.accountNumber.clear();
        m_home.reset();
    }

    std::vector<std::string> TakeLines()
    {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_lines, {});
    }

    std::string DataRoot() const { return (m_home->root() / "data" / "VexloPro").string() + "/"; }
    std::string StateRoot() const { return (m_home->root() / "state" / "VexloPro").string() + "/"; }

    std::unique_ptr<test::ScopedXdgHome> m_home;
    std::mutex m_mutex;
    std::vector<std::string> m_lines; // guarded by m_mutex
};

enum class Base { Data, Program, State };

} // namespace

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
    ASSERT_FALSE(program.empty());
    std::vector<std::string> madeBesideProgram;
    for (const auto& c : cases) {
        const std::string base = c.base == Base::Data    ? DataRoot()
                                 : c.base == Base::State ? StateRoot()
                                                         : program;
        const std::string expected = base + c.rest;
        const bool existed = fs::exists(expected);
        const std::string path = GetProgramFolder(c.kind);
        EXPECT_EQ(path, expected) << "kind " << c.kind;
        EXPECT_EQ(path.back(), '/') << "kind " << c.kind;
        EXPECT_TRUE(fs::is_directory(path)) << "kind " << c.kind;
        if (c.base == Base::Program && !existed)
            madeBesideProgram.push_back(path);
    }
    for (const std::string& path : madeBesideProgram)
        fs::remove(path);
}

TEST_F(ProgramFoldersTest, EmptyAccountAndLoginAreInsertedAsTheyAre)
{
    EXPECT_EQ(GetProgramFolder(kLoginXmlFolder), DataRoot() + "XML///");
    EXPECT_EQ(GetProgramFolder(kPanelsFolder), DataRoot() + "XML///panels/");
    EXPECT_TRUE(fs::is_directory(DataRoot() + "XML///panels/"));
}

TEST_F(ProgramFoldersTest, CreationIsLoggedOnceAndAnExistingFolderLogsNothing)
{
    TakeLines();
    const std::string path = GetProgramFolder(kTempPluginsFolder);
    EXPECT_EQ(TakeLines(), (std::vector<std::string>{"Created directory " + path}));
    EXPECT_EQ(GetProgramFolder(kTempPluginsFolder), path);
    EXPECT_TRUE(TakeLines().empty());
}

TEST_F(ProgramFoldersTest, FolderThatCannotBeMadeIsLoggedAndStillReturned)
{
    GetProgramFolder(kDataRootFolder);
    // A file where the folder should be.
    std::ofstream(DataRoot() + "Temp") << "in the way";
    TakeLines();
    const std::string path = GetProgramFolder(kTempPhoneFolder);
    EXPECT_EQ(path, DataRoot() + "Temp/Phone/");
    const auto lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Failed to create directory " + path + " (", 0), 0u) << lines[0];
    EXPECT_EQ(lines[0].back(), ')');
}

TEST_F(ProgramFoldersTest, ProgramKindStillMakesTheDataFolderFirst)
{
    ASSERT_FALSE(fs::exists(DataRoot()));
    EXPECT_EQ(GetProgramFolder(kSoundsFolder), GetExeDirectory() + "Sounds/");
    EXPECT_TRUE(fs::is_directory(DataRoot()));
}

TEST_F(ProgramFoldersTest, UnusableDataFolderFallsBackToTheProgramFolder)
{
    // The data home is a file, so no data folder can be made below it.
    const fs::path blocker = m_home->root() / "not-a-folder";
    std::ofstream(blocker) << "file";
    ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);
    EXPECT_EQ(GetProgramFolder(kDataRootFolder), GetExeDirectory());
}

TEST(ExecutableTest, FolderAndFileNameNameTheRunningProgram)
{
    const std::string folder = GetExeDirectory();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_EQ(GetExeFileName(), "core_tests");
    EXPECT_TRUE(fs::is_regular_file(folder + GetExeFileName()));
}
