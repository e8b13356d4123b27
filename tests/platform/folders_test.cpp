/*
 * Checks where the per-user data, config, state and runtime folders end up, and that asking for
 * one also creates it. The fixture redirects HOME, TMPDIR and the working folder into a temporary
 * folder and collects logged errors, so each test can compare exact paths and expect silence or a
 * message. A parameterised test covers each folder with its XDG variable absolute, unset, empty
 * and relative. The remaining tests cover failures, the private runtime fallback and the program's
 * own folder.
 */
#include "platform/folders/folders.h"

#include "platform/log/log.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vexlo::platform {
namespace {

namespace fs = std::filesystem;

// TearDown restores just these, so a variable that a new test changes has to be added here.
const char* const kVariables[] = {"HOME",           "TMPDIR",         "XDG_DATA_HOME",
                                  "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"};

// Mirrors the path RuntimeFolder falls back to under the fixture's TMPDIR; the user id in the name
// keeps users apart.
std::string RuntimeFallbackBase(const vexlo::test::TempDir& dir)
{
    return (dir.path() / "tmp" / ("vexlo-runtime-" + std::to_string(::getuid()))).string();
}

// Includes the set-id and sticky bits. A failed stat gives 0, so a missing folder also fails a
// comparison with 0700.
unsigned ModeOf(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Points HOME at a temporary folder, runs in it (so a relative path would land there),
// and restores the environment, the working folder and the log sink afterwards.
class FoldersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            // Copied into a string because a later setenv may invalidate what getenv returned.
            // nullopt records "unset", which TearDown must tell apart from an empty value.
            m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        m_oldCwd = fs::current_path();
        fs::current_path(m_dir.path());
        ::setenv("HOME", Home().c_str(), 1);
        // The runtime fallback lives in the temporary folder; a private one keeps tests that
        // change its owner or mode apart from each other.
        fs::create_directories(m_dir.path() / "tmp");
        ::setenv("TMPDIR", (m_dir.path() / "tmp").c_str(), 1);
        // The sink captures this fixture, so TearDown has to remove it before the object goes
        // away.
        SetLogSink([this](LogLevel level, const std::string& text) {
            if (level == LogLevel::Error)
                m_errors.push_back(text);
        });
    }

    void TearDown() override
    {
        SetLogSink(nullptr);
        // Leaves the temporary folder before m_dir is destroyed.
        fs::current_path(m_oldCwd);
        for (const auto& [name, value] : m_saved) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // SetUp does not create this folder, so the functions under test have to make it along with
    // its parents.
    std::string Home() const { return m_dir.str() + "/home"; }

    test::TempDir m_dir;
    std::vector<std::string> m_errors;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
    fs::path m_oldCwd;
};

// Empty and relative values must behave like an unset variable, as the XDG rules demand.
enum class EnvValue { Absolute, Unset, Empty, Relative };

struct FolderCase
{
    // Also becomes the test's name suffix, so it must be unique and consist of letters, digits or
    // underscores.
    const char* name;
    std::string (*function)();
    const char* variable;
    EnvValue value;
    // The folder expected without a usable variable, under HOME ("" for the runtime one).
    const char* underHome;
};

const FolderCase kFolderCases[] = {
    {"DataFromXdg", DataFolder, "XDG_DATA_HOME", EnvValue::Absolute, ".local/share"},
    {"DataUnset", DataFolder, "XDG_DATA_HOME", EnvValue::Unset, ".local/share"},
    {"DataEmpty", DataFolder, "XDG_DATA_HOME", EnvValue::Empty, ".local/share"},
    {"DataRelative", DataFolder, "XDG_DATA_HOME", EnvValue::Relative, ".local/share"},
    {"ConfigFromXdg", ConfigFolder, "XDG_CONFIG_HOME", EnvValue::Absolute, ".config"},
    {"ConfigUnset", ConfigFolder, "XDG_CONFIG_HOME", EnvValue::Unset, ".config"},
    {"ConfigEmpty", ConfigFolder, "XDG_CONFIG_HOME", EnvValue::Empty, ".config"},
    {"ConfigRelative", ConfigFolder, "XDG_CONFIG_HOME", EnvValue::Relative, ".config"},
    {"StateFromXdg", StateFolder, "XDG_STATE_HOME", EnvValue::Absolute, ".local/state"},
    {"StateUnset", StateFolder, "XDG_STATE_HOME", EnvValue::Unset, ".local/state"},
    {"StateEmpty", StateFolder, "XDG_STATE_HOME", EnvValue::Empty, ".local/state"},
    {"StateRelative", StateFolder, "XDG_STATE_HOME", EnvValue::Relative, ".local/state"},
    {"RuntimeFromXdg", RuntimeFolder, "XDG_RUNTIME_DIR", EnvValue::Absolute, ""},
    {"RuntimeUnset", RuntimeFolder, "XDG_RUNTIME_DIR", EnvValue::Unset, ""},
    {"RuntimeEmpty", RuntimeFolder, "XDG_RUNTIME_DIR", EnvValue::Empty, ""},
    {"RuntimeRelative", RuntimeFolder, "XDG_RUNTIME_DIR", EnvValue::Relative, ""},
};

class FolderKindTest : public FoldersTest, public ::testing::WithParamInterface<FolderCase>
{
};

TEST_P(FolderKindTest, FollowsXdgAndCreatesTheFolder)
{
    // SetUp leaves the XDG variables as they were, so the switch below sets or clears the one
    // under test.
    const FolderCase& c = GetParam();
    // The XDG base does not exist yet: the call makes it with its parents.
    const std::string xdgBase = m_dir.str() + "/xdg/" + c.name;
    switch (c.value) {
    case EnvValue::Absolute:
        ::setenv(c.variable, xdgBase.c_str(), 1);
        break;
    case EnvValue::Unset:
        ::unsetenv(c.variable);
        break;
    case EnvValue::Empty:
        ::setenv(c.variable, "", 1);
        break;
    case EnvValue::Relative:
        ::setenv(c.variable, "relative/base", 1);
        break;
    }

    // An absolute base is used as given; otherwise the folder falls under HOME, or under the
    // temporary folder for the runtime row, whose underHome is empty.
    std::string expected;
    if (c.value == EnvValue::Absolute)
        expected = xdgBase + "/VexloPro/";
    else if (*c.underHome)
        expected = Home() + '/' + c.underHome + "/VexloPro/";
    else
        expected = RuntimeFallbackBase(m_dir) + "/VexloPro/";

    const std::string folder = c.function();
    EXPECT_EQ(folder, expected);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_FALSE(fs::exists(m_dir.path() / "relative")) << "a relative XDG value was used";
    if (c.value == EnvValue::Absolute) {
        EXPECT_EQ(ModeOf(folder), 0700u);
    } else if (!*c.underHome) {
        // In the fallback the private mode is checked on the base folder, which guards everything
        // below it.
        EXPECT_EQ(ModeOf(RuntimeFallbackBase(m_dir)), 0700u);
    }
    EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors.front());
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderKindTest, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Nothing may be cached between calls: each change of the variable shows in the next result,
// including the return to the HOME default.
TEST_F(FoldersTest, EnvironmentIsReadOnEveryCall)
{
    ::setenv("XDG_CONFIG_HOME", (m_dir.str() + "/first").c_str(), 1);
    EXPECT_EQ(ConfigFolder(), m_dir.str() + "/first/VexloPro/");
    ::setenv("XDG_CONFIG_HOME", (m_dir.str() + "/second").c_str(), 1);
    EXPECT_EQ(ConfigFolder(), m_dir.str() + "/second/VexloPro/");
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(ConfigFolder(), Home() + "/.config/VexloPro/");
}

TEST_F(FoldersTest, FolderThatCannotBeMadeIsLoggedAndItsPathReturned)
{
    // A regular file as the base makes creation fail even for root, whom missing permissions would
    // not stop.
    const std::string blocker = m_dir.str() + "/a-file";
    std::ofstream(blocker) << "x";
    ::setenv("XDG_DATA_HOME", blocker.c_str(), 1);

    // The path comes back despite the failure, so the result alone does not tell a caller that the
    // folder is missing.
    EXPECT_EQ(DataFolder(), blocker + "/VexloPro/");
    ASSERT_EQ(m_errors.size(), 1u);
    EXPECT_NE(m_errors[0].find(blocker), std::string::npos) << m_errors[0];
}

TEST_F(FoldersTest, EnsureFolderMakesParentsAndRefusesFilesInTheWay)
{
    const std::string root = m_dir.str();
    std::ofstream(root + "/file") << "x";
    // The rows share one tree and run in order: the second finds the folders made by the first.
    const struct
    {
        std::string path;
        bool ok;
    } cases[] = {
        {root + "/a/b/c", true},
        {root + "/a/b/c", true}, // already there
        {root + "/d/e/", true},
        {root + "//f///g", true},
        {"relative/h", true}, // under the working folder
        {root + "/file", false},
        {root + "/file/sub", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(EnsureFolder(c.path), c.ok);
        if (c.ok) {
            EXPECT_TRUE(fs::is_directory(c.path));
        }
    }
    // Confirms that the relative row was resolved against the working folder, which SetUp moved to
    // the root.
    EXPECT_TRUE(fs::is_directory(root + "/relative/h"));
}

TEST_F(FoldersTest, RuntimeFallbackIsMadePrivateAgain)
{
    ::unsetenv("XDG_RUNTIME_DIR");
    ASSERT_FALSE(RuntimeFolder().empty());
    // Loosens the mode of a folder the user still owns; the next call must tighten it again and go
    // on using it.
    ASSERT_EQ(::chmod(RuntimeFallbackBase(m_dir).c_str(), 0755), 0);

    EXPECT_EQ(RuntimeFolder(), RuntimeFallbackBase(m_dir) + "/VexloPro/");
    EXPECT_EQ(ModeOf(RuntimeFallbackBase(m_dir)), 0700u);
}

// A wrong mode is repaired, but a wrong owner is not: the result is then an empty string and an
// error is logged.
TEST_F(FoldersTest, RuntimeFallbackOwnedByAnotherUserIsRefused)
{
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to give the folder away";
    ::unsetenv("XDG_RUNTIME_DIR");
    const std::string base = RuntimeFallbackBase(m_dir);
    ASSERT_FALSE(RuntimeFolder().empty());
    ASSERT_EQ(::chown(base.c_str(), 4242, 4242), 0);

    const std::string folder = RuntimeFolder();
    // Given back before the checks, so the folder belongs to root again whatever they find.
    ASSERT_EQ(::chown(base.c_str(), 0, 0), 0);

    EXPECT_EQ(folder, "");
    EXPECT_FALSE(m_errors.empty());
}

TEST_F(FoldersTest, ExecutableFolderHoldsTheRunningProgram)
{
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.front(), '/');
    EXPECT_EQ(folder.back(), '/');
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // Compares the files themselves and not their spelling, so a path through a symbolic link also
    // passes. The trailing slash lets the name be appended directly.
    EXPECT_TRUE(fs::equivalent(folder + program.filename().string(), "/proc/self/exe"));
}

} // namespace
} // namespace vexlo::platform
