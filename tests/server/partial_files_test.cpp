#include "server/partial_files.h"

#include "core/plugin_manager.h"
#include "tests/support/child_process.h"
#include "tests/support/failing_writes.h"
#include "tests/support/forked_check.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace vexlo {
namespace {

void Touch(const std::filesystem::path& path)
{
    std::ofstream(path) << "half a file";
}

// The start of another instance of the program: the number of files it removed.
VEXLO_CHILD_ROLE(StartOfAnotherInstance)
{
    return RemoveLeftoverPartialFiles();
}

// A killed run leaves its listed ".part-" files, server documents' copies and plug-in
// downloads; the next start removes them and nothing else, whatever the list says.
TEST(PartialFilesTest, TheNextStartRemovesWhatAKilledRunLeftAndNothingElse)
{
    test::ScopedXdgHome home;
    test::TempDir folder;
    const auto file = [&](const std::string& name) { return (folder.path() / name).string(); };
    // Where plug-in installations and updates are downloaded.
    const PluginManager::Folders plugins = PluginManager::GetDefaultFolders();
    const auto installed = [&](const std::string& name) { return plugins.userPlugins + name; };
    const auto staged = [&](const std::string& name) { return plugins.tempPlugins + name; };
    std::filesystem::create_directories(installed("sub"));
    struct Case
    {
        std::string path;
        bool listed;
        bool forgotten; // the transfer ended and took it off the list
        bool removed;
    };
    const Case cases[] = {
        {file("report.pdf.part-a1B2c3"), true, false, true},
        {file("photo.jpg.part-Zz9Yy8"), true, false, true},
        {file("done.txt.part-q1w2e3"), true, true, false},
        // Not a partial file's name: a tampered list never removes it.
        {file("important.txt"), true, false, false},
        {file("notes.part-toolong1"), true, false, false},
        {file("unlisted.bin.part-x1y2z3"), false, false, false},
        // A server document's copy that was on its way (a newer choice superseded it, or
        // the run was killed before it was placed).
        {file("answers.xml.download-d1E2f3"), true, false, true},
        {file("aliases.xml.download-p1p2p3"), true, true, false},
        {file("answers.xml.download-toolong1"), true, false, false},
        {installed("lib.so.download"), true, false, true},
        {staged("lib.so.download"), true, false, true},
        {installed("done.so.download"), true, true, false},
        {installed("other.so.download"), false, false, false},
        // Not a download's temporary: an installed file, a name of a suffix alone, a file
        // of a folder no download writes to.
        {installed("lib.so"), true, false, false},
        {installed(".download"), true, false, false},
        {installed("sub/lib.so.download"), true, false, false},
        {file("lib.so.download"), true, false, false},
    };
    for (const Case& c : cases) {
        Touch(c.path);
        if (c.listed)
            RegisterPartialFile(c.path);
        if (c.forgotten)
            ForgetPartialFile(c.path);
    }
    // A listed file that is already gone is passed over.
    RegisterPartialFile(file("gone.bin.part-g0g0g0"));

    EXPECT_EQ(RemoveLeftoverPartialFiles(), 5);
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(c.path), !c.removed) << c.path;
    EXPECT_FALSE(std::filesystem::exists(GetPartialFilesListPath()));
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 0);
}

// A second instance starts while this one still receives files: it leaves them, and this
// run's list, alone. The lists of runs that ended (killed, or from before each process kept
// its own) are worked through.
TEST(PartialFilesTest, AnotherInstanceLeavesTheFilesOfARunningOneAlone)
{
    test::ScopedXdgHome home;
    test::TempDir folder;
    const std::string receiving = (folder.path() / "offer.pdf.part-r1r2r3").string();
    Touch(receiving);
    RegisterPartialFile(receiving);
    // A plug-in download's temporary is named after its plug-in's file alone.
    const std::string plugins = PluginManager::GetDefaultFolders().userPlugins;
    std::filesystem::create_directories(plugins);
    const std::string downloading = plugins + "lib.so.download";
    Touch(downloading);
    RegisterPartialFile(downloading);
    const std::string ownList = GetPartialFilesListPath();

    test::ChildProcess second("StartOfAnotherInstance");
    EXPECT_EQ(second.Wait(20000), 0);
    EXPECT_TRUE(std::filesystem::exists(receiving)) << "a running transfer's file was removed";
    EXPECT_TRUE(std::filesystem::exists(downloading));
    EXPECT_TRUE(std::filesystem::exists(ownList));

    // A run killed before: its own list, and the one list that older runs shared. The killed
    // run had downloaded the same plug-in: the temporary is this instance's now.
    test::ChildProcess ended("StartOfAnotherInstance");
    const pid_t endedPid = ended.pid();
    ASSERT_EQ(ended.Wait(20000), 0);
    const std::filesystem::path lists = std::filesystem::path(ownList).parent_path();
    const std::string killed = (folder.path() / "killed.bin.part-k1k2k3").string();
    const std::string older = (folder.path() / "older.bin.part-o1o2o3").string();
    Touch(killed);
    Touch(older);
    std::ofstream(lists / ("partial-files-" + std::to_string(endedPid))) << killed << '\n'
                                                                         << downloading << '\n';
    std::ofstream(lists / "partial-files") << older << '\n';

    test::ChildProcess third("StartOfAnotherInstance");
    EXPECT_EQ(third.Wait(20000), 2);
    EXPECT_FALSE(std::filesystem::exists(killed));
    EXPECT_FALSE(std::filesystem::exists(older));
    EXPECT_TRUE(std::filesystem::exists(receiving));
    EXPECT_TRUE(std::filesystem::exists(downloading)) << "a running download's file was removed";
    EXPECT_FALSE(std::filesystem::exists(lists / "partial-files"));

    // A list under this process's own number is an earlier run's whose number came back:
    // this process's start takes it too.
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 2);
    EXPECT_FALSE(std::filesystem::exists(receiving));
    EXPECT_FALSE(std::filesystem::exists(downloading));
}

TEST(PartialFilesTest, APathWithALineBreakIsNeverListed)
{
    test::ScopedXdgHome home;
    test::TempDir folder;
    // A file that another transfer is still receiving.
    const std::string victim = (folder.path() / "keep.bin.part-abcdef").string();
    Touch(victim);
    // Read back line by line, this name would list the victim.
    RegisterPartialFile((folder.path() / "offered\n").string() + victim);
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 0);
    EXPECT_TRUE(std::filesystem::exists(victim));
}

// A list that cannot be rewritten (a read-only folder, a full disk) stays as it was: the
// files still listed are removed at the next start, never forgotten by an emptied list.
class PartialFilesFailureTest : public ::testing::TestWithParam<test::WriteFailure>
{
};

TEST_P(PartialFilesFailureTest, AFailedRewriteKeepsTheListWhole)
{
    test::ScopedXdgHome home;
    test::TempDir folder;
    const std::string first = (folder.path() / "a.bin.part-aaaaaa").string();
    const std::string second = (folder.path() / "b.bin.part-bbbbbb").string();
    Touch(first);
    Touch(second);
    RegisterPartialFile(first);
    RegisterPartialFile(second);
    const std::string listPath = GetPartialFilesListPath();
    const auto read = [&] {
        std::ifstream in(listPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string before = read();
    {
        test::FailingWrites failing(GetParam(),
                                    std::filesystem::path(listPath).parent_path().string());
        if (!failing.Applies())
            GTEST_SKIP() << "writes into a read-only folder succeed for this user";
        ForgetPartialFile(first);
    }
    EXPECT_EQ(read(), before);
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 2);
    EXPECT_FALSE(std::filesystem::exists(second));
}

// A full disk that takes only part of an entry: the list keeps its whole entries, and the
// entries listed once there is room again are read back as they were written.
TEST(PartialFilesTest, AnEntryCutShortByAFullDiskLeavesTheOtherEntriesWhole)
{
    test::ScopedXdgHome home;
    test::TempDir folder;
    const auto file = [&](const std::string& name) { return (folder.path() / name).string(); };
    const std::string before = file("before.bin.part-aaaaaa");
    const std::string cut = file("cut.bin.part-bbbbbb");
    const std::string after = file("after.bin.part-cccccc");
    for (const std::string& path : {before, cut, after})
        Touch(path);
    RegisterPartialFile(before);
    const std::string listPath = GetPartialFilesListPath();
    const auto read = [&] {
        std::ifstream in(listPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string whole = read();
    {
        // Room for a few bytes of the next entry, not for all of it.
        test::FailingWrites full(test::WriteFailure::FullDisk, folder.path().string(),
                                 whole.size() + 5);
        ASSERT_TRUE(full.Applies());
        RegisterPartialFile(cut);
    }
    EXPECT_EQ(read(), whole);
    RegisterPartialFile(after);
    EXPECT_EQ(read(), whole + after + '\n');
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 2);
    EXPECT_FALSE(std::filesystem::exists(before));
    EXPECT_FALSE(std::filesystem::exists(after));
}

// A list whose last entry an earlier run could not finish: a new entry starts on a line of
// its own and is still removed at the next start.
TEST(PartialFilesTest, AnEntryAfterAnUnfinishedLineIsStillRemoved)
{
    test::ScopedXdgHome home;
    test::TempDir folder;
    const std::string path = (folder.path() / "next.bin.part-dddddd").string();
    Touch(path);
    std::filesystem::create_directories(
        std::filesystem::path(GetPartialFilesListPath()).parent_path());
    std::ofstream(GetPartialFilesListPath(), std::ios::binary)
        << (folder.path() / "unfin").string();
    RegisterPartialFile(path);
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 1);
    EXPECT_FALSE(std::filesystem::exists(path));
}

INSTANTIATE_TEST_SUITE_P(Failures, PartialFilesFailureTest,
                         ::testing::Values(test::WriteFailure::ReadOnlyFolder,
                                           test::WriteFailure::FullDisk),
                         [](const ::testing::TestParamInfo<test::WriteFailure>& info) {
                             return std::string(test::WriteFailureName(info.param));
                         });

// Whatever stands under a list's name (a pipe, a device, a folder) lists no file: the start
// and a transfer's end go on at once, never held at its opening nor filling memory from it.
// Each kind stands under the names of this run's own list, of a list another running
// instance keeps, and of the older runs' shared list.
TEST(PartialFilesTest, WhatIsNoListUnderAListsNameHoldsNothing)
{
    test::ScopedXdgHome home;
    const std::filesystem::path temp =
        std::filesystem::path(GetPartialFilesListPath()).parent_path();
    std::filesystem::create_directories(temp);
    const std::string partial = (temp / "report.pdf.part-a1B2c3").string();
    for (const test::NoFile& c : test::kNoFiles) {
        SCOPED_TRACE(c.name);
        // The parent's list is, for the child, the list of an instance still running.
        c.make(GetPartialFilesListPath());
        c.make((temp / "partial-files").string());
        EXPECT_EQ(test::RunInChild(c.seconds,
                                   [&] {
                                       c.make(GetPartialFilesListPath());
                                       ForgetPartialFile(partial);
                                       return RemoveLeftoverPartialFiles() == 0;
                                   }),
                  0);
        for (const auto& entry : std::filesystem::directory_iterator(temp))
            std::filesystem::remove(entry.path());
    }
}

} // namespace
} // namespace vexlo
