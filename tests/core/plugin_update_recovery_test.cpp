// What the next start makes of a plug-in folder that a killed update left while it put its
// files in place: the old files wait under "<name>.previous" until every new one is in
// place, so a kill in between leaves backups without their files, or new files beside
// backups while other new files still wait as temporaries. The start puts the old version
// back whole, or, once every new file was placed, removes the backups.

#include "core/plugin_download.h"
#include "core/plugin_manager.h"
#include "server/partial_files.h"
#include "tests/support/child_process.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// A folder's entries by name: a file's bytes, "<dir>" for a folder, "-> target" for a link.
using FolderState = std::map<std::string, std::string>;

constexpr const char* kFolderMark = "<dir>";
constexpr std::string_view kLinkMark = "-> ";

void Write(const fs::path& folder, const FolderState& state)
{
    fs::create_directories(folder);
    for (const auto& [name, content] : state) {
        const fs::path path = folder / name;
        if (content == kFolderMark)
            fs::create_directories(path);
        else if (content.starts_with(kLinkMark))
            fs::create_symlink(content.substr(kLinkMark.size()), path);
        else
            std::ofstream(path, std::ios::binary) << content;
    }
}

FolderState Read(const fs::path& folder)
{
    FolderState state;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_symlink()) {
            state[name] = std::string(kLinkMark) + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            state[name] = kFolderMark;
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            state[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    }
    return state;
}

// An instance that is still running an update: it lists the download's temporary (args[0])
// as a transfer does, says so by creating args[1], and keeps running until it is killed.
VEXLO_CHILD_ROLE(InstanceUpdatingAPlugin)
{
    if (args.size() != 2)
        return 2;
    RegisterPartialFile(args[0]);
    std::ofstream(args[1]) << "listed";
    std::this_thread::sleep_for(std::chrono::minutes(2));
    return 0;
}

bool WaitForFile(const fs::path& path)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct KilledState
{
    const char* name;
    FolderState before;
    FolderState after;
    int settled;
};

std::vector<KilledState> KilledStates()
{
    return {
        {"OnlyTheOldFile", {{"a.so", "old"}}, {{"a.so", "old"}}, 0},
        {"OnlyTheBackupLeft", {{"a.so.previous", "old"}}, {{"a.so", "old"}}, 1},
        {"BackupBesideTheNewFile",
         {{"a.so", "new"}, {"a.so.previous", "old"}},
         {{"a.so", "new"}},
         1},
        {"OnlyTheNewFile", {{"a.so", "new"}}, {{"a.so", "new"}}, 0},
        {"Neither", {}, {}, 0},
        // The first file was placed, the second moved aside, then the kill: both go back.
        {"SecondFileCutOff",
         {{"a.so", "new a"}, {"a.so.previous", "old a"}, {"b.so.previous", "old b"}},
         {{"a.so", "old a"}, {"b.so", "old b"}},
         2},
        // The first file was placed, the second not yet moved aside: its temporary still
        // waits (the partial-files list removes it), and the first goes back.
        {"NextFileStillWaiting",
         {{"a.so", "new a"},
          {"a.so.previous", "old a"},
          {"b.so", "old b"},
          {"b.so.download", "new b"}},
         {{"a.so", "old a"}, {"b.so", "old b"}, {"b.so.download", "new b"}},
         1},
        // Every file was placed; the kill came while the backups were being removed.
        {"EveryFilePlaced",
         {{"a.so", "new a"},
          {"a.so.previous", "old a"},
          {"b.so", "new b"},
          {"b.so.previous", "old b"},
          {"data.txt", "data"}},
         {{"a.so", "new a"}, {"b.so", "new b"}, {"data.txt", "data"}},
         2},
        // Names an update never makes of a plain file, or that are no backup of a file: left.
        {"NamesThatAreNoBackupOfAFile",
         {{".previous", "x"},
          {"..previous", "x"},
          {"...previous", "x"},
          {"x.so.previous.previous", "x"},
          {"y.so.download.previous", "x"},
          {"d.so.previous", kFolderMark},
          {"l.so.previous", "-> /etc/hostname"},
          {"f.so", kFolderMark},
          {"f.so.previous", "x"},
          {"n.so", "-> nowhere"},
          {"n.so.previous", "x"},
          {"g.so.PREVIOUS", "x"},
          {".download", "x"},
          {"a.so", "new"},
          {"a.so.previous", "old"}},
         {{".previous", "x"},
          {"..previous", "x"},
          {"...previous", "x"},
          {"x.so.previous.previous", "x"},
          {"y.so.download.previous", "x"},
          {"d.so.previous", kFolderMark},
          {"l.so.previous", "-> /etc/hostname"},
          {"f.so", kFolderMark},
          {"f.so.previous", "x"},
          {"n.so", "-> nowhere"},
          {"n.so.previous", "x"},
          {"g.so.PREVIOUS", "x"},
          {".download", "x"},
          {"a.so", "new"}},
         1},
    };
}

class PluginUpdateRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_folders.userPlugins = (m_dir.path() / "Plugins").string() + "/";
        m_folders.tempPlugins = (m_dir.path() / "Temp" / "Plugins").string() + "/";
        fs::create_directories(m_folders.userPlugins);
        fs::create_directories(m_folders.tempPlugins);
        SetPluginInstallFolders(m_folders);
    }

    test::TempDir m_dir;
    PluginManager::Folders m_folders;
};

TEST_F(PluginUpdateRecoveryTest, KilledPlacementsEndWithOneWholeVersion)
{
    // Installations go to the plug-ins folder, updates are staged in the temporary one: a
    // kill can catch either. Another folder is never touched.
    const fs::path elsewhere = m_dir.path() / "Elsewhere";
    Write(elsewhere, {{"z.so.previous", "kept"}});
    for (const std::string& folder : {m_folders.userPlugins, m_folders.tempPlugins}) {
        for (const KilledState& state : KilledStates()) {
            SCOPED_TRACE(folder + " " + state.name);
            fs::remove_all(folder);
            Write(folder, state.before);
            EXPECT_EQ(SettleInterruptedPluginUpdates(), state.settled);
            EXPECT_EQ(Read(folder), state.after);
            EXPECT_EQ(SettleInterruptedPluginUpdates(), 0) << "settled once for all";
        }
    }
    EXPECT_EQ(Read(elsewhere), (FolderState{{"z.so.previous", "kept"}}));
}

// Plain file names a descriptor may give come back under their own names, whatever their
// characters.
TEST_F(PluginUpdateRecoveryTest, BackupsOfOutsideNamesGoBackUnderTheirOwnNames)
{
    FolderState before;
    FolderState after;
    for (const test::HostileText& row : test::HostileTexts()) {
        const std::string& name = row.text;
        if (name.find_first_of(std::string("/\\\0", 3)) != std::string::npos ||
            name.size() + 9 > 255)
            continue; // no plain file name: a download refuses it before fetching
        before[name + ".previous"] = row.name;
        after[name] = row.name;
    }
    ASSERT_GT(before.size(), 20u);
    Write(m_folders.userPlugins, before);
    EXPECT_EQ(SettleInterruptedPluginUpdates(), static_cast<int>(before.size()));
    EXPECT_EQ(Read(m_folders.userPlugins), after);
}

// The start settles the backups before it removes the temporaries the killed run listed:
// they still show that the placement was cut off.
TEST_F(PluginUpdateRecoveryTest, TheStartPutsTheOldVersionBackBeforeRemovingTemporaries)
{
    RemoveLeftoverPartialFiles(); // what earlier tests listed
    const fs::path folder = m_folders.userPlugins;
    Write(folder, {{"a.so", "new a"},
                   {"a.so.previous", "old a"},
                   {"b.so", "old b"},
                   {"b.so.download", "new b"}});
    RegisterPartialFile((folder / "b.so.download").string());
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 1);
    EXPECT_EQ(Read(folder), (FolderState{{"a.so", "old a"}, {"b.so", "old b"}}));
}

// A second instance starts while the first one is putting an update's files in place: that
// folder is the first one's, neither put back nor cleaned, while a folder a killed run left
// is settled as ever. Once the first instance is gone, its update counts as cut off.
TEST_F(PluginUpdateRecoveryTest, AStartLeavesTheUpdateOfARunningInstanceAlone)
{
    RemoveLeftoverPartialFiles(); // what earlier tests listed
    const FolderState underWay{{"a.so", "new a"},
                               {"a.so.previous", "old a"},
                               {"b.so", "old b"},
                               {"b.so.download", "new b"}};
    const fs::path updating = m_folders.tempPlugins;
    Write(updating, underWay);
    const fs::path killed = m_folders.userPlugins;
    Write(killed, {{"c.so", "new c"}, {"c.so.previous", "old c"}, {"d.so.previous", "old d"}});
    const fs::path ready = m_dir.path() / "ready";
    test::ChildProcess first("InstanceUpdatingAPlugin",
                             {(updating / "b.so.download").string(), ready.string()});
    ASSERT_TRUE(WaitForFile(ready));

    EXPECT_EQ(RemoveLeftoverPartialFiles(), 0);
    EXPECT_EQ(Read(updating), underWay) << "the running update was settled under it";
    EXPECT_EQ(Read(killed), (FolderState{{"c.so", "old c"}, {"d.so", "old d"}}));

    first.Kill();
    EXPECT_EQ(RemoveLeftoverPartialFiles(), 1);
    EXPECT_EQ(Read(updating), (FolderState{{"a.so", "old a"}, {"b.so", "old b"}}));
}

} // namespace
} // namespace vexlo
