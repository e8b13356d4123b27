/*
 * Runs the plug-in manager on real test libraries in a temporary folder tree: which files it loads
 * and in what order, the ids it gives, how staged updates are installed, and how plug-ins are
 * unloaded, even in the middle of a host call. The fixture prepares the folders; a test copies
 * libraries in, bans plug-ins or redirects folders first and then calls LoadAll, since loading
 * acts on what it finds. The server plug-in takes the first id and the libraries count on from it.
 * The settings and preference tests use local managers instead, some of them saving through a
 * registry file that another manager reads back.
 */
#include "core/plugin_manager.h"

#include "core/host_window.h"
#include "core/plugin.h"
#include "platform/registry/registry.h"
#include "platform/win/event.h"
#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/operator_locale.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace vexlo;
using namespace vexlo::test;
namespace fs = std::filesystem;

namespace {

// The tests build file paths by plain concatenation, so a folder string has to end with a slash.
std::string Slash(const fs::path& path)
{
    return path.string() + "/";
}

// Reads in binary so that libraries compare byte for byte. A file that cannot be opened gives an
// empty string and no error.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes the overload with an error code, so a failure gives an empty path instead of an exception.
std::string CurrentDirectory()
{
    std::error_code error;
    return fs::current_path(error).string();
}

// Gives each test its own folder tree and reaches the shared manager through GetPluginManager.
// Nothing is loaded until a test calls LoadAll, which leaves room to place files and change
// folders.
class PluginManagerTest : public PluginHostFixture
{
protected:
    void SetUp() override
    {
        PluginHostFixture::SetUp();
        const fs::path root = m_temp.path();
        m_folders.programPlugins = Slash(root / "program" / "Plugins");
        m_folders.program = Slash(root / "program");
        m_folders.userPlugins = Slash(root / "data" / "Plugins");
        m_folders.tempPlugins = Slash(root / "data" / "Temp" / "Plugins");
        m_folders.phone = Slash(root / "data" / "Phone");
        m_folders.tempPhone = Slash(root / "data" / "Temp" / "Phone");
        // The program folder is not in the list because creating its Plugins folder creates it as
        // well.
        for (const std::string* folder :
             {&m_folders.programPlugins, &m_folders.userPlugins, &m_folders.tempPlugins,
              &m_folders.phone, &m_folders.tempPhone})
            fs::create_directories(*folder);
    }

    // The factory leaves a pointer to the server plug-in it makes in m_server, so that member is
    // usable only after this call. The folders are handed over here, and changing m_folders later
    // has no effect on this load.
    void LoadAll()
    {
        GetPluginManager().LoadAllPlugins(RecordingServerFactory(&m_server), m_folders);
    }

    // id, file name and whether the plug-in has a window, in list order.
    struct Entry
    {
        int id;
        std::string file;
        bool window;
        // Lets a test compare the whole list in one check, so a wrong id, order or extra plug-in
        // shows up together.
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> Entries()
    {
        std::vector<Entry> entries;
        // The server plug-in's path is the program folder with its closing slash, and the file
        // name of such a path is empty. That is why its entry is expected with an empty file name.
        for (Plugin* plugin : GetPluginManager().GetPlugins())
            entries.push_back(Entry{plugin->GetId(),
                                    fs::path(plugin->GetPath()).filename().string(),
                                    plugin->GetWindow() != nullptr});
        return entries;
    }

    TempDir m_temp;
    PluginManager::Folders m_folders;
    // Does not own the plug-in. Null until LoadAll, and set again by each further LoadAll.
    RecordingProtocolPlugin* m_server = nullptr;
};

} // namespace

TEST_F(PluginManagerTest, LibraryPluginsCountOnFromTheServerPlugin)
{
    // A refused library takes no id; a banned one does, and stays listed without a window.
    CopyTestPlugin("refusing_plugin", m_folders.programPlugins, "a_refusing.so");
    const std::string banned =
        CopyTestPlugin("worker_plugin", m_folders.programPlugins, "b_worker.so");
    CopyTestPlugin("good_plugin", m_folders.programPlugins, "c_good.so");
    // The ban goes by the name the plug-in gives for itself, not by the file name b_worker.so. It
    // has to be in place before loading, which is when it is checked.
    GetPluginManager().BanPlugin(u"TestWorker");
    LogCapture log;
    LoadAll();

    // The server plug-in has 51000. The refused library comes first in name order and leaves no
    // gap, so the banned one gets 51001 and the good one 51002.
    EXPECT_EQ(Entries(), (std::vector<Entry>{{kServerPluginId, "", true},
                                             {51001, "b_worker.so", false},
                                             {51002, "c_good.so", true}}));
    ASSERT_NE(m_server, nullptr);
    EXPECT_EQ(GetPluginManager().GetServerPlugin(), static_cast<Plugin*>(m_server));
    EXPECT_EQ(m_server->GetPath(), m_folders.program);
    EXPECT_EQ(m_server->registrations, 1);
    EXPECT_TRUE(log.Has("Plugin " + banned + " not loaded, disabled by addon manager.", kLogRed));
    EXPECT_TRUE(log.Has("TestGood:loaded", kLogBlack));

    // The disabled plug-in keeps its info but is never sent anything.
    Plugin* disabled = GetPluginManager().FindPlugin(u"TestWorker");
    ASSERT_NE(disabled, nullptr);
    EXPECT_NE(disabled->GetInfo(), nullptr);
    EXPECT_EQ(PluginTextView(disabled->GetDescription()), u"Worker test plug-in");
    // Without a window there is nothing to send to: the plug-in object answers 1, not handled, and
    // the lookup by name reports false.
    EXPECT_EQ(disabled->SendCommand(u"Start", 0, 0), 1);
    EXPECT_FALSE(SendPluginCommand(u"TestWorker", u"Start", 0, 0));
    EXPECT_TRUE(GetPluginManager().IsPluginBanned(u"TestWorker"));
    EXPECT_FALSE(GetPluginManager().IsPluginBanned(nullptr));
}

TEST_F(PluginManagerTest, RefusedLibrariesAreLoggedClosedAndTakeNoId)
{
    const std::string missing = m_folders.programPlugins + "missing.so";
    const struct
    {
        // Each library fails at a different stage, and the expected line tells which: reading its
        // info, finding an entry point, or starting it.
        const char* library;
        const char* line; // "%s" stands for the path
        std::uint32_t colour;
    } cases[] = {
        {"info_null", "Internal plugin error (%s)", kLogRed},
        {"info_short", "Internal plugin error (%s)", kLogRed},
        {"info_long", "Internal plugin error (%s)", kLogRed},
        {"info_nocompany", "Internal plugin error (%s)", kLogRed},
        {"info_protocol", "Trying to load protocol plugin, skipping", kLogBlack},
        {"info_noinfo", "Failed to find plugin_info method in the plugin (%s)", kLogRed},
        {"info_nounload", "Failed to setup the plugin (%s)", kLogRed},
        {"refusing_plugin", "Failed to setup the plugin (%s)", kLogRed},
        // A C++ library whose entry point throws is refused like one that says no.
        {"throwing_info", "Internal plugin error (%s)", kLogRed},
        {"throwing_load", "Failed to setup the plugin (%s)", kLogRed},
    };
    // Loads the server plug-in into an otherwise empty list, so a list size of 1 after each
    // refusal means that nothing was added.
    LoadAll();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library);
        const std::string path = TestPluginPath(c.library);
        // A new capture for each case, so a line logged for an earlier library cannot satisfy this
        // one.
        LogCapture log;
        EXPECT_FALSE(GetPluginManager().LoadPluginFile(path));
        std::string expected = c.line;
        // The line for a protocol library names no path, so there may be nothing to replace. The 2
        // is the length of the placeholder.
        if (const auto at = expected.find("%s"); at != std::string::npos)
            expected.replace(at, 2, path);
        EXPECT_TRUE(log.Has(expected, c.colour));
        EXPECT_FALSE(IsMapped(path)) << "the library was not closed again";
        EXPECT_EQ(GetPluginManager().GetPlugins().size(), 1u);
    }
    // Files that are no library at all: missing, empty, text, a link that points at itself.
    const std::string empty = m_folders.programPlugins + "empty.so";
    const std::string text = m_folders.programPlugins + "text.so";
    const std::string loop = m_folders.programPlugins + "loop.so";
    std::ofstream(empty).close();
    std::ofstream(text) << "#!/bin/sh\necho not a library\n";
    // The target is relative to the link's own folder, so the link leads back to itself and
    // opening it fails.
    fs::create_symlink("loop.so", loop);
    for (const std::string& path : {missing, empty, text, loop}) {
        SCOPED_TRACE(path);
        LogCapture log;
        EXPECT_FALSE(GetPluginManager().LoadPluginFile(path));
        const auto lines = log.Lines();
        ASSERT_FALSE(lines.empty());
        // Searching backwards from position 0 is a test for the beginning of the line. The error
        // number that follows differs with the kind of failure, so only the text before it and the
        // path at the end are compared.
        EXPECT_EQ(lines[0].text.rfind("Failed to load plugin, LoadLibrary failed #", 0), 0u);
        EXPECT_TRUE(lines[0].text.ends_with("(" + path + ") "));
        EXPECT_EQ(lines[0].colour, kLogRed);
    }
    // Version 0 and kind 0 are fine, and none of the refusals took an id.
    const std::string zero = TestPluginPath("info_zero");
    EXPECT_TRUE(GetPluginManager().LoadPluginFile(zero));
    Plugin* plugin = GetPluginManager().FindPlugin(u"TestVariant");
    ASSERT_NE(plugin, nullptr);
    // Ten libraries and four broken files were refused before this one. The first id after the
    // server's shows that none of them used one up.
    EXPECT_EQ(plugin->GetId(), 51001);
    EXPECT_EQ(plugin->GetInfo()->version, 0u);
    EXPECT_EQ(plugin->SendCommand(u"Ping", 0, 0), 0);
    GetPluginManager().UnloadAllPlugins();
    EXPECT_FALSE(IsMapped(zero));
}

TEST_F(PluginManagerTest, AnExceptionOutOfAPluginStopsAtTheHost)
{
    LoadAll();
    const std::string unload = TestPluginPath("throwing_unload");
    const std::string command = TestPluginPath("throwing_command");
    ASSERT_TRUE(GetPluginManager().LoadPluginFile(unload));
    ASSERT_TRUE(GetPluginManager().LoadPluginFile(command));
    // A copy of the list in load order: the server plug-in, then the one that throws in unload,
    // then the one that throws on a command.
    const std::vector<Plugin*> plugins = GetPluginManager().GetPlugins();
    ASSERT_EQ(plugins.size(), 3u);
    Plugin* throwing = plugins[2];
    ASSERT_EQ(throwing->GetPath(), command);

    {
        // The command counts as not handled; the plug-in stays, and so does the program.
        LogCapture log;
        // The exception must not travel through the host's message handling. The caller gets 1,
        // the same answer as from a plug-in that does not know the command.
        EXPECT_EQ(throwing->SendCommand(u"Ping", 0, 0), 1);
        EXPECT_TRUE(log.Has("Plugin TestMisbehavingWindow4 failed in window procedure: command "
                            "refused by throwing",
                            kLogRed));
        // The neighbour still answers normally, so a failure in one plug-in does not put the
        // others out of action.
        EXPECT_EQ(plugins[1]->SendCommand(u"Ping", 0, 0), 0);
    }
    {
        // One that throws on its way out is closed, and the one after it is unloaded too.
        LogCapture log;
        // The plug-in that throws comes before the other in the list. Both libraries must be gone
        // afterwards, so the exception may neither keep its own library open nor end the loop
        // early.
        GetPluginManager().UnloadAllPlugins();
        EXPECT_TRUE(log.Has("Plugin " + unload + " failed in unload: cannot stop", kLogRed));
        EXPECT_FALSE(IsMapped(unload));
        EXPECT_FALSE(IsMapped(command));
    }
}

TEST_F(PluginManagerTest, AWindowAPluginLeavesBehindGoesBeforeItsLibrary)
{
    // Its timer would otherwise call into a library that is no longer there.
    LoadAll();
    const std::string path = TestPluginPath("leaving_window");
    ASSERT_TRUE(GetPluginManager().LoadPluginFile(path));
    Plugin* plugin = GetPluginManager().FindPlugin(u"TestMisbehaving");
    ASSERT_NE(plugin, nullptr);
    // The handle is saved now because the plug-in object no longer gives one after unloading, and
    // it is needed to ask whether the window is gone.
    const platform::HWND window = plugin->GetWindow();
    ASSERT_TRUE(platform::IsWindow(window));
    GetPluginManager().UnloadAllPlugins();
    EXPECT_FALSE(platform::IsWindow(window));
    EXPECT_FALSE(IsMapped(path));
}

TEST_F(PluginManagerTest, TheHostsWindowAnsweredByLoadOutlivesThePluginsUnload)
{
    // The library named the window it was handed as its own: what is not its own is not its
    // to leave behind, and the host still answers through it.
    LoadAll();
    const std::string path = TestPluginPath("borrowed_window");
    ASSERT_TRUE(GetPluginManager().LoadPluginFile(path));
    Plugin* plugin = GetPluginManager().FindPlugin(u"TestMisbehaving");
    ASSERT_NE(plugin, nullptr);
    const platform::HWND host = GetMainWindow();
    ASSERT_NE(host, nullptr);
    // Confirms the setup: the plug-in's window really is the host's main window. Destroying it as
    // a leftover would take away the window through which the host serves plug-ins.
    ASSERT_EQ(plugin->GetWindow(), host);
    GetPluginManager().UnloadAllPlugins();
    EXPECT_TRUE(platform::IsWindow(host));
    EXPECT_FALSE(IsMapped(path));
}

TEST_F(PluginManagerTest, OneFolderServingAsBothPluginFoldersLoadsEachLibraryOnce)
{
    // The data folder fell back to the program's folder.
    m_folders.userPlugins = m_folders.programPlugins;
    const std::string path = CopyTestPlugin("good_plugin", m_folders.programPlugins, "good.so");
    LogCapture log;
    LoadAll();
    EXPECT_EQ(Entries(),
              (std::vector<Entry>{{kServerPluginId, "", true}, {51001, "good.so", true}}));
    // A library is recognised by its path. The second pass meets a path that is already loaded,
    // logs it and goes on, so the list holds one entry and no id is lost.
    EXPECT_TRUE(log.Has("Failed to load plugin that is currently loaded (" + path + ") ", kLogRed));
}

TEST_F(PluginManagerTest, SameLibraryInTwoFoldersIsLoadedTwice)
{
    CopyTestPlugin("good_plugin", m_folders.programPlugins, "good.so");
    // Same content and file name, but a different path, so this copy counts as another library and
    // gets its own id.
    CopyTestPlugin("good_plugin", m_folders.userPlugins, "good.so");
    LoadAll();
    EXPECT_EQ(Entries(), (std::vector<Entry>{{kServerPluginId, "", true},
                                             {51001, "good.so", true},
                                             {51002, "good.so", true}}));
    // Both copies answer on their own windows.
    for (Plugin* plugin : GetPluginManager().GetPlugins()) {
        // Reset on each round, so the second copy cannot pass on the value that the first one
        // wrote.
        std::intptr_t echo = 0;
        if (plugin->GetId() == kServerPluginId)
            continue;
        // Echo answers through the pointer in the second argument: 41 goes in, and 42 is expected
        // back.
        EXPECT_EQ(plugin->SendCommand(u"Echo", 41, reinterpret_cast<std::uintptr_t>(&echo)), 0);
        EXPECT_EQ(echo, 42);
    }
}

TEST_F(PluginManagerTest, LoadOrderIsProgramPhoneThenDataFolderAfterStagedUpdates)
{
    // Taken before loading so that it can be compared afterwards. A changed directory would break
    // relative paths elsewhere in the program.
    const std::string cwd = CurrentDirectory();
    CopyTestPlugin("good_plugin", m_folders.programPlugins, "program.so");
    // The installed data-folder plug-in is an old build that fails to start; its staged
    // update is the good one.
    CopyTestPlugin("refusing_plugin", m_folders.userPlugins, "user.so");
    CopyTestPlugin("good_plugin", m_folders.tempPlugins, "user.so");
    // The phone library has its own staging folder and is expected under its exact name. It is
    // moved to the phone folder first and loaded from there as 51002.
    CopyTestPlugin("info_zero", m_folders.tempPhone, "Phone.SO");
    CopyTestPlugin("good_plugin", m_folders.phone, "other.so"); // not the phone: ignored
    LoadAll();

    // user.so can only be listed because its update was moved in before the folder was loaded. The
    // installed build refuses to start and would have left 51003 unused.
    EXPECT_EQ(Entries(), (std::vector<Entry>{{kServerPluginId, "", true},
                                             {51001, "program.so", true},
                                             {51002, "Phone.SO", true},
                                             {51003, "user.so", true}}));
    // The installed file must now hold the bytes of the good library, and the staged one must be
    // gone, or the same update would be applied again at the next start.
    EXPECT_EQ(ReadFile(m_folders.userPlugins + "user.so"), ReadFile(TestPluginPath("good_plugin")));
    EXPECT_FALSE(fs::exists(m_folders.tempPlugins + "user.so"));
    EXPECT_FALSE(fs::exists(m_folders.tempPhone + "Phone.SO"));
    EXPECT_EQ(CurrentDirectory(), cwd) << "loading moved the current directory";
}

TEST_F(PluginManagerTest, AStagedUpdateBringsTheFilesItsLibraryGoesWith)
{
    // An update of user.so came with a new data file and a file it did not have before.
    CopyTestPlugin("good_plugin", m_folders.userPlugins, "user.so");
    // An installed companion file with known content, so that a replacement can be told from a
    // file left alone.
    std::ofstream(m_folders.userPlugins + "user.dat") << "old data";
    CopyTestPlugin("good_plugin", m_folders.tempPlugins, "user.so");
    std::ofstream(m_folders.tempPlugins + "user.dat") << "new data";
    std::ofstream(m_folders.tempPlugins + "added.png") << "new picture";
    // Files still on their way: a download's temporary and backup, an unfinished copy.
    const char* const onTheirWay[] = {"next.so.download", "user.dat.previous",
                                      "other.so.copy-a1B2c3"};
    for (const char* name : onTheirWay)
        std::ofstream(m_folders.tempPlugins + name) << "unfinished";
    LoadAll();

    EXPECT_EQ(ReadFile(m_folders.userPlugins + "user.dat"), "new data");
    EXPECT_EQ(ReadFile(m_folders.userPlugins + "added.png"), "new picture");
    // Moved and not copied: the library, the replaced data file and the added picture all leave
    // the staging folder.
    for (const char* name : {"user.so", "user.dat", "added.png"})
        EXPECT_FALSE(fs::exists(m_folders.tempPlugins + name)) << name;
    for (const char* name : onTheirWay) {
        EXPECT_TRUE(fs::exists(m_folders.tempPlugins + name)) << name;
        EXPECT_FALSE(fs::exists(m_folders.userPlugins + name)) << name;
    }
}

TEST_F(PluginManagerTest, StagedUpdateReplacesTheInstalledFileAcrossFileSystems)
{
    // Staging on another file system: rename cannot move the file there.
    struct stat shm
    {
    };
    struct stat tmp
    {
    };
    // Two paths with the same device number are on one file system, where a rename would succeed
    // and the copying path would not be tested.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(m_temp.str().c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system for the staging folder";
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/dev/shm/vexlo-staging-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path staging = pattern;
    // The staging folder lies outside the fixture's temporary folder, so it needs its own removal,
    // which also runs when an assertion ends the test early.
    struct Cleanup
    {
        fs::path path;
        ~Cleanup() { fs::remove_all(path); }
    } cleanup{staging};
    m_folders.tempPlugins = Slash(staging);

    const std::string installed =
        CopyTestPlugin("refusing_plugin", m_folders.userPlugins, "user.so");
    const std::string staged = CopyTestPlugin("good_plugin", staging, "user.so");
    // Kept to prove later that the failed update left the installed file exactly as it was.
    const std::string oldBytes = ReadFile(installed);

    // First the copy fails half-way (a file size limit; the process ignores the signal that
    // comes with it): the installed file must stay whole and the failure is logged for both
    // tries.
    {
        LogCapture log;
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored, the write returns an error that the manager can handle.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Half the size of the library, so the copy starts but cannot finish. Only the soft limit
        // is lowered, which lets the process raise it again without special rights.
        limit.rlim_cur = fs::file_size(staged) / 2;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
        LoadAll();
        ::setrlimit(RLIMIT_FSIZE, &saved);
        // Limit and signal handler belong to the whole process, so both are put back before any
        // check can write a report or a later test can write a file.
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(log.Count("Failed to move file " + staged), 2);
        EXPECT_EQ(ReadFile(installed), oldBytes) << "the installed plug-in was lost";
        EXPECT_TRUE(fs::exists(staged));
        // Counts what is in the folder. The installed library must be the only entry, which also
        // rules out a partial copy under a temporary name.
        EXPECT_EQ(
            std::distance(fs::directory_iterator(m_folders.userPlugins), fs::directory_iterator()),
            1)
            << "a half-written copy was left behind";
    }
    GetPluginManager().UnloadAllPlugins();
    // Drops the manager as well as its plug-ins, so the next LoadAll starts with a new one, as a
    // new run of the program would.
    DestroyPluginManager();

    // Without the limit the update goes through.
    LogCapture log;
    LoadAll();
    EXPECT_EQ(log.Count("Failed to move file " + staged), 0);
    // The installed library was the refusing one. Equal bytes show that this time the copy was
    // completed and put in its place.
    EXPECT_EQ(ReadFile(installed), ReadFile(TestPluginPath("good_plugin")));
    EXPECT_FALSE(fs::exists(staged));
    EXPECT_NE(GetPluginManager().FindPlugin(u"TestGood"), nullptr);
}

TEST_F(PluginManagerTest, UnloadingLeavesOnlyTheServerPlugin)
{
    const std::string path = CopyTestPlugin("good_plugin", m_folders.programPlugins, "good.so");
    LoadAll();
    ASSERT_TRUE(IsMapped(path));
    LogCapture log;
    GetPluginManager().UnloadAllPlugins();
    EXPECT_EQ(log.Count("Plugin TestGood unloaded."), 1);
    // ZENTRAVO is the server plug-in. It is not a library and stays in service, so no unload is
    // logged for it.
    EXPECT_EQ(log.Count("Plugin ZENTRAVO unloaded."), 0);
    EXPECT_EQ(log.Count("TestGood:unloading"), 0) << "a plug-in reached the host while unloading";
    EXPECT_FALSE(IsMapped(path));
    // The entry stays in the list after unloading, at its old place behind the server plug-in. Its
    // window and info are cleared because both came from a library that is no longer mapped.
    Plugin* good = GetPluginManager().GetPlugins()[1];
    EXPECT_EQ(good->GetWindow(), nullptr);
    EXPECT_EQ(good->GetInfo(), nullptr);
    // The server plug-in still takes commands.
    EXPECT_EQ(m_server->SendCommand(u"Ping", 0, 0), 0);
}

// At exit the main thread sets the closing flag and unloads without pumping; a plug-in whose
// unload joins a worker that waits in a host call must still let the unload end.
TEST_F(PluginManagerTest, UnloadEndsWhileAWorkerOfThePluginWaitsInAHostCall)
{
    const std::string path =
        CopyTestPlugin("looping_plugin", m_folders.programPlugins, "looping.so");
    LoadAll();
    ASSERT_TRUE(IsMapped(path));
    std::atomic<int> served{0};
    RegisterService(u"Test/Record",
                    [&](platform::WPARAM, platform::LPARAM, platform::LPARAM) -> platform::LRESULT {
                        ++served;
                        return 0;
                    });
    // The worker thread writes into this through the pointer sent with the command, so it must
    // outlive the worker. It does, because unloading joins the worker before this function ends.
    TestLoopResults results;
    ASSERT_TRUE(
        SendPluginCommand(u"TestLooping", u"Loop", 0, reinterpret_cast<std::uintptr_t>(&results)));
    // The worker's calls are answered while the main thread pumps.
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return results.calls.load() >= 3; }, kGuardMs));
    // The calls answered so far came back with the service's 0, so the refused value checked at
    // the end can only come from a call made after closing began.
    EXPECT_EQ(results.lastResult.load(), 0);

    // From here the main thread does not pump: the worker's next call, one that no service
    // ran for yet, waits for it.
    ASSERT_TRUE(
        WaitFor([&] { return results.inCall.load() && results.calls.load() == served.load(); }));
    // If unloading hangs, the main thread is stuck in it and no assertion can run. The watchdog
    // turns that into a message and an abort after kGuardMs.
    std::atomic<bool> unloaded{false};
    std::thread watchdog([&] {
        // Nobody sets this event. Waiting on it is a sleep of 10 ms, short enough for the loop to
        // notice the end of the unload quickly.
        platform::Event never;
        for (int waited = 0; !unloaded && waited < static_cast<int>(kGuardMs); waited += 10)
            never.Wait(10);
        if (!unloaded) {
            std::fprintf(stderr, "UnloadAllPlugins did not end\n");
            std::abort();
        }
    });
    // Must come before the unload. With the flag set, the worker's waiting call is refused instead
    // of waiting for a main thread that no longer pumps, and the join inside the unload can
    // finish.
    SetServiceRegistryClosing();
    const int servedBefore = served.load();
    GetPluginManager().UnloadAllPlugins();
    // Set before joining. Otherwise the watchdog would run to its limit and abort a test that had
    // passed.
    unloaded = true;
    watchdog.join();
    EXPECT_FALSE(IsMapped(path));
    // The worker saw its pending call end with the refusal code, so it was released by the closing
    // and not by an answer from the service.
    EXPECT_EQ(results.lastResult.load(), static_cast<int>(kHostCallRefused));
    EXPECT_EQ(served.load(), servedBefore) << "a host call ran after closing began";
}

// An exit can come while a plug-in's command waits in a host call that runs the event loop
// without a window (a sound played to its end, a loop of the plug-in's own): the close
// unloads the plug-ins from inside that call, which then returns into the plug-in's code.
TEST_F(PluginManagerTest, AnExitInsideAPluginsCallLeavesItsLibraryMapped)
{
    const std::string path = CopyTestPlugin("good_plugin", m_folders.programPlugins, "good.so");
    LoadAll();
    ASSERT_TRUE(IsMapped(path));
    bool mappedAfterUnload = false;
    RegisterService(u"Test/Exit",
                    [&](platform::WPARAM, platform::LPARAM, platform::LPARAM) -> platform::LRESULT {
                        // Runs while the plug-in's own function is further down the stack, waiting
                        // for this service to return.
                        GetPluginManager().UnloadAllPlugins();
                        // Has to be checked here, inside the call: this is the moment when
                        // unmapping the library would pull the code away from under the waiting
                        // plug-in.
                        mappedAfterUnload = IsMapped(path);
                        return 42;
                    });
    LogCapture log;
    // Coming back at all means the plug-in's code was still there to return into.
    EXPECT_EQ(CallAsPlugin(u"TestGood", u"Test/Exit", 0, 0), 42);
    EXPECT_TRUE(mappedAfterUnload);
    // The plug-in still counts as unloaded and is logged once, even though its library stays
    // mapped.
    EXPECT_EQ(log.Count("Plugin TestGood unloaded."), 1);
}

TEST_F(PluginManagerTest, PluginNamesComeLastListedFirst)
{
    CopyTestPlugin("good_plugin", m_folders.programPlugins, "a.so");
    CopyTestPlugin("worker_plugin", m_folders.programPlugins, "b.so");
    LoadAll();
    auto& manager = GetPluginManager();
    // A kind of 0 means no filter. The other calls give only the names of that kind, in the same
    // reversed order.
    EXPECT_EQ(manager.GetPluginNames(0),
              (std::vector<std::u16string>{u"TestWorker", u"TestGood", u"ZENTRAVO"}));
    EXPECT_EQ(manager.GetPluginNames(PLUGIN_KIND_PROTOCOL),
              std::vector<std::u16string>{u"ZENTRAVO"});
    EXPECT_EQ(manager.GetPluginNames(2), (std::vector<std::u16string>{u"TestWorker", u"TestGood"}));
    // Names are compared exactly, so another letter case finds nothing.
    EXPECT_EQ(manager.FindPlugin(u"testgood"), nullptr);
}

TEST_F(PluginManagerTest, BroadcastReachesEveryPluginWithAWindow)
{
    CopyTestPlugin("good_plugin", m_folders.programPlugins, "good.so");
    LoadAll();
    LogCapture log;
    EXPECT_TRUE(GetPluginManager().BroadcastPluginCommand(u"PreferencesChanged", 0));
    // The test plug-in logs the command with its two arguments. A count of 1 shows that the
    // broadcast reached it once and not once for each window.
    EXPECT_EQ(log.Count("TestGood:received PreferencesChanged 0 0"), 1);
    ASSERT_EQ(m_server->commands.size(), 1u);
    EXPECT_EQ(m_server->commands[0].name, u"PreferencesChanged");
}

TEST_F(PluginManagerTest, BroadcastFromAnotherThreadLetsHandlersUseTheManager)
{
    CopyTestPlugin("good_plugin", m_folders.programPlugins, "good.so");
    LoadAll();
    // A handler that looks a plug-in up takes the manager's lock on the main thread.
    Plugin* found = nullptr;
    // If the broadcast kept the manager's lock while it waited for the main thread, this lookup
    // would wait for that lock and neither thread could go on.
    m_server->onCommand = [&](const RecordingProtocolPlugin::Command&) {
        found = GetPluginManager().FindPlugin(u"TestGood");
        return 0;
    };
    LogCapture log;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        GetPluginManager().BroadcastPluginCommand(u"OnEvent", 5);
        done = true;
    });
    // The commands are delivered on the main thread, so it has to pump while the worker
    // broadcasts. Joining straight away would block both threads.
    EXPECT_TRUE(platform::PumpMessagesUntil([&] { return done.load(); }, kGuardMs));
    worker.join();
    ASSERT_EQ(m_server->commands.size(), 1u);
    EXPECT_TRUE(m_server->commands[0].onMainThread);
    EXPECT_NE(found, nullptr);
    EXPECT_EQ(log.Count("TestGood:received OnEvent 5 0"), 1);
}

TEST_F(PluginManagerTest, AnnouncedPluginIsListedUntilRemoved)
{
    LoadAll();
    auto& manager = GetPluginManager();
    // An announced plug-in has no library. It is listed with the info given here, takes the next
    // id like a loaded one, and its address is stored as its UpdateUrl setting.
    EXPECT_TRUE(manager.AddAbstractPlugin(u"http://x/a.xml", u"Fancy", u"Fancy Ltd", u"Does things",
                                          u"1.2"));
    Plugin* fancy = manager.FindPlugin(u"Fancy");
    ASSERT_NE(fancy, nullptr);
    EXPECT_EQ(fancy->GetId(), 51001);
    EXPECT_EQ(fancy->GetInfo()->kind, PLUGIN_KIND_ANNOUNCED);
    EXPECT_EQ(PluginTextView(fancy->GetInfo()->company), u"Fancy Ltd");
    EXPECT_EQ(PluginTextView(fancy->GetInfo()->product), u"Does things");
    EXPECT_EQ(manager.GetPluginSettingText(u"Fancy", u"UpdateUrl"), u"http://x/a.xml");

    // Announcing it again only moves its update address.
    EXPECT_FALSE(manager.AddAbstractPlugin(u"http://y/a.xml", u"Fancy", u"", u"", u""));
    EXPECT_EQ(manager.GetPluginSettingText(u"Fancy", u"UpdateUrl"), u"http://y/a.xml");
    EXPECT_EQ(manager.GetPlugins().size(), 2u);

    EXPECT_TRUE(manager.RemovePlugin(u"Fancy"));
    EXPECT_FALSE(manager.RemovePlugin(u"Fancy"));
    EXPECT_EQ(manager.FindPlugin(u"Fancy"), nullptr);
}

TEST_F(PluginManagerTest, ProtocolPluginsMadeLaterTakeTheNextIdAndAreRegistered)
{
    LoadAll();
    auto& manager = GetPluginManager();
    RecordingProtocolPlugin* icq = nullptr;
    std::string path;
    // Returns a maker for the given name. The inner lambda copies the name because the outer
    // call's parameter is gone by the time the manager runs it; the results go to the test's own
    // variables by reference.
    const auto factory = [&](const char16_t* name) {
        return [&, name](int id, const std::string& folder) -> std::unique_ptr<Plugin> {
            auto plugin = std::make_unique<RecordingProtocolPlugin>(name);
            // The plug-in is made complete, with its id and folder, before the manager gets it.
            // The manager chooses the id but lists the plug-in only if the maker returns one with
            // a new name.
            plugin->Create(id, plugin.get(), folder);
            icq = plugin.get();
            path = folder;
            return plugin;
        };
    };
    Plugin* added = manager.AddProtocolPlugin(factory(u"ICQ"));
    ASSERT_EQ(added, icq);
    EXPECT_EQ(added->GetId(), 51001);
    EXPECT_EQ(path, m_folders.program) << "the built-in plug-ins' path";
    EXPECT_EQ(icq->registrations, 1);
    EXPECT_NE(added->GetWindow(), nullptr);
    EXPECT_EQ(manager.GetPluginNames(PLUGIN_KIND_PROTOCOL),
              (std::vector<std::u16string>{u"ICQ", u"ZENTRAVO"}));

    // A name already listed, or nothing made: not listed, and no id taken.
    EXPECT_EQ(manager.AddProtocolPlugin(factory(u"ICQ")), nullptr);
    EXPECT_EQ(manager.AddProtocolPlugin([](int, const std::string&) { return nullptr; }), nullptr);
    // The ids go on at 51002 although two attempts failed in between.
    EXPECT_EQ(manager.AddProtocolPlugin(factory(u"MSN"))->GetId(), 51002);
    EXPECT_EQ(manager.GetPlugins().size(), 3u);
}

TEST_F(PluginManagerTest, BannedListAndSettingsSurviveTheRegistry)
{
    const std::string file = m_temp.str() + "/registry.json";
    {
        // This registry and its manager live in a scope of their own, so they are gone before the
        // same file is opened again below and the second pair sees only what was stored.
        platform::Registry registry(file);
        PluginManager manager;
        // A new ban goes to the front, so Beta followed by Alpha is stored as Alpha, Beta. Banning
        // Beta again must not move it forward.
        manager.BanPlugin(u"Beta");
        manager.BanPlugin(u"Alpha");
        manager.BanPlugin(u"Beta"); // already banned: stays where it is
        manager.SetPluginSettingText(u"Żółw", u"colour", u"grün");
        // An empty key is accepted in memory and left out when saving, but it still counts and
        // takes a position.
        manager.SetPluginSettingText(u"Żółw", u"", u"skipped");
        manager.SetPluginSettingText(u"Żółw", u"size", u"12");
        manager.SetPluginSettingText(u"", u"lost", u"x");
        manager.SavePluginSettings(&registry);

        // The layout others read: counts include the skipped entries, positions too.
        EXPECT_EQ(registry.GetDword("BannedPlugins", "Count"), 2u);
        EXPECT_EQ(registry.GetString("BannedPlugins", "Plugin_0"), "Alpha");
        EXPECT_EQ(registry.GetString("BannedPlugins", "Plugin_1"), "Beta");
        EXPECT_EQ(registry.GetDword("Plugins", "Count"), 2u);
        EXPECT_FALSE(registry.KeyExists("Plugin_0")); // the nameless plug-in
        EXPECT_EQ(registry.GetString("Plugin_1", "Name"), "Żółw");
        // Positions follow the sorted names, not the order of the calls. The empty key sorts first
        // and uses up position 0, so colour is entry 1, size is entry 2 and the count is 3. In the
        // same way the nameless plug-in takes Plugin_0.
        EXPECT_EQ(registry.GetDword("Plugin_1", "Count"), 3u);
        EXPECT_EQ(registry.GetString("Plugin_1", "Key_1"), "colour");
        EXPECT_EQ(registry.GetString("Plugin_1", "Value_1"), "grün");
        EXPECT_EQ(registry.GetString("Plugin_1", "Key_2"), "size");
        EXPECT_EQ(registry.GetValueType("Plugin_1", "Key_0"), platform::ValueType::None);
    }
    platform::Registry registry(file);
    // What reading finds: the banned list replaced (blanks and repeats dropped), each stored
    // plug-in's settings replaced, other plug-ins' settings kept.
    registry.SetDword("BannedPlugins", "Count", 4);
    registry.SetString("BannedPlugins", "Plugin_2", "");
    registry.SetString("BannedPlugins", "Plugin_3", "Alpha");
    PluginManager manager;
    // Three values set before loading show what it does to them: Gamma goes because the banned
    // list is replaced, stale goes because that plug-in is in the file, and kept stays because
    // Other is not.
    manager.BanPlugin(u"Gamma");
    manager.SetPluginSettingText(u"Żółw", u"stale", u"1");
    manager.SetPluginSettingText(u"Other", u"kept", u"yes");
    manager.LoadPluginSettings(&registry);
    EXPECT_EQ(manager.GetBannedPlugins(), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
    EXPECT_EQ(manager.GetPluginSettingText(u"Żółw", u"colour"), u"grün");
    EXPECT_EQ(manager.GetPluginSettingText(u"Żółw", u"size"), u"12");
    EXPECT_EQ(manager.GetPluginSettingText(u"Żółw", u"stale"), std::nullopt);
    EXPECT_EQ(manager.GetPluginSettingText(u"Żółw", u""), std::nullopt);
    EXPECT_EQ(manager.GetPluginSettingText(u"Other", u"kept"), u"yes");
    EXPECT_TRUE(manager.UnbanPlugin(u"Alpha"));
    EXPECT_FALSE(manager.UnbanPlugin(u"Alpha"));
    manager.LoadPluginSettings(nullptr); // nothing happens without a registry
    EXPECT_EQ(manager.GetBannedPlugins(), std::vector<std::u16string>{u"Beta"});
}

// A count spoiled in the file (edited by hand, written by another tool) must not empty the
// lists: the next save would store them empty for good.
TEST_F(PluginManagerTest, ACountOfAnotherFormStillReadsTheListsEntries)
{
    const struct
    {
        const char* name;
        // Writes a damaged Count into the given section. It runs on a file that has just been
        // saved properly, so only the count is wrong and the entries are whole.
        std::function<void(platform::Registry&, const std::string&)> spoil;
    } cases[] = {
        {"text", [](platform::Registry& r, const std::string& s) { r.SetString(s, "Count", "x"); }},
        {"number as text",
         [](platform::Registry& r, const std::string& s) { r.SetString(s, "Count", "2"); }},
        {"negative",
         [](platform::Registry& r, const std::string& s) { r.SetDword(s, "Count", 0xFFFFFFFFu); }},
        {"huge",
         [](platform::Registry& r, const std::string& s) { r.SetDword(s, "Count", 4000000u); }},
        {"bytes",
         [](platform::Registry& r, const std::string& s) {
             // Holds the right number but as raw bytes, so reading it as a number must not be
             // taken for granted.
             const std::uint8_t bytes[] = {2, 0, 0, 0};
             r.SetBinary(s, "Count", bytes);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = m_temp.str() + "/spoiled-" + c.name + ".json";
        {
            platform::Registry registry(file);
            PluginManager manager;
            // The newest ban comes first.
            manager.BanPlugin(u"Beta");
            manager.BanPlugin(u"Alpha");
            manager.SetPluginSettingText(u"Żółw", u"colour", u"grün");
            manager.SetPluginSettingText(u"Żółw", u"size", u"12");
            manager.SavePluginSettings(&registry);
            // The three counts that loading depends on: the bans, the list of plug-ins and the
            // settings of the one plug-in. With no nameless plug-in here, that one is stored as
            // Plugin_0.
            for (const std::string section : {"BannedPlugins", "Plugins", "Plugin_0"})
                c.spoil(registry, section);
        }
        platform::Registry registry(file);
        PluginManager manager;
        manager.LoadPluginSettings(&registry);
        EXPECT_EQ(manager.GetBannedPlugins(), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
        EXPECT_EQ(manager.GetPluginSettingText(u"Żółw", u"colour"), u"grün");
        EXPECT_EQ(manager.GetPluginSettingText(u"Żółw", u"size"), u"12");

        // Saved again, the lists are whole and their counts numbers once more.
        manager.SavePluginSettings(&registry);
        EXPECT_EQ(registry.GetDword("BannedPlugins", "Count"), 2u);
        PluginManager again;
        again.LoadPluginSettings(&registry);
        EXPECT_EQ(again.GetBannedPlugins(), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
        EXPECT_EQ(again.GetPluginSettingText(u"Żółw", u"size"), u"12");
    }
}

// Entry names of such a file are found in any letter case, as the file's own lookup finds
// them, and alike in an operator's Turkish locale, which lower-cases no 'I'.
TEST_F(PluginManagerTest, EntriesNamedInCapitalsAreReadInATurkishLocale)
{
    // Changes the locale for this scope only. Where the system has no Turkish locale the object is
    // not active, and the test would prove nothing.
    test::ScopedOperatorLocale turkish("tr_TR");
    if (!turkish.Active())
        GTEST_SKIP() << "no tr_TR locale can be made here";
    platform::Registry registry(m_temp.str() + "/capitals.json");
    // A count that is no number makes the manager look for the entries by name, and that search is
    // where the letter case matters.
    registry.SetString("BannedPlugins", "Count", "x");
    registry.SetString("BannedPlugins", "PLUGIN_0", "Alpha");
    registry.SetString("BannedPlugins", "PLUGIN_1", "Beta");
    registry.SetString("Plugins", "Count", "x");
    registry.SetString("PLUGIN_0", "Name", "Spell");
    // This count is a proper number, so the settings of the plug-in are read by position, while
    // the plug-in itself still has to be found under its capitals.
    registry.SetDword("PLUGIN_0", "Count", 1);
    registry.SetString("PLUGIN_0", "Key_0", "size");
    registry.SetString("PLUGIN_0", "Value_0", "12");
    PluginManager manager;
    manager.LoadPluginSettings(&registry);
    EXPECT_EQ(manager.GetBannedPlugins(), (std::vector<std::u16string>{u"Alpha", u"Beta"}));
    EXPECT_EQ(manager.GetPluginSettingText(u"Spell", u"size"), u"12");
}

TEST_F(PluginManagerTest, PreferencePagesAndControlsAreCopiesKeptByPluginAndNumber)
{
    PluginManager manager;
    std::u16string title = u"General";
    ZTPREFERENCESPAGE page{sizeof(ZTPREFERENCESPAGE), u"Spell", 1, title.c_str(), 7};
    EXPECT_TRUE(manager.StorePreferencesPage(&page));
    // The record still points at the string's old buffer, which the assignment may have released.
    // Its title is therefore replaced before the record is used again.
    title = u"changed by the caller";
    page.page = 2;
    page.title = nullptr;
    EXPECT_TRUE(manager.StorePreferencesPage(&page));
    // Back to page 1 with a new title and icon. The stored page keeps its key, 60000, and page 2
    // stays at 60001.
    page.page = 1;
    page.title = u"Renamed";
    page.icon = 9;
    EXPECT_TRUE(manager.StorePreferencesPage(&page)); // same plug-in and number: updated
    page.plugin = nullptr;
    EXPECT_FALSE(manager.StorePreferencesPage(&page));

    const auto& pages = manager.GetPreferencesPages();
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages.at(60000).title, u"Renamed");
    EXPECT_EQ(pages.at(60000).icon, 9u);
    EXPECT_EQ(pages.at(60001).page, 2u);
    EXPECT_EQ(pages.at(60001).title, std::nullopt);

    // A control is known by plug-in and control number, here Spell and 5. The page number is not
    // part of it, so the second call below updates this entry instead of adding one.
    ZTPREFERENCESITEM item{sizeof(ZTPREFERENCESITEM), u"Spell", 1, 5, u"Check", 3, 1, 0, u"Toggle"};
    EXPECT_TRUE(manager.StorePreferencesItem(&item));
    item.page = 2; // a control re-added on another page keeps its first page
    item.text = nullptr;
    item.type = 6;
    EXPECT_TRUE(manager.StorePreferencesItem(&item));
    const auto& items = manager.GetPreferencesItems();
    // Controls are numbered apart from the pages: both maps start at 60000.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items.at(60000).page, 1u);
    EXPECT_EQ(items.at(60000).type, 6u);
    EXPECT_EQ(items.at(60000).text, std::nullopt);
    EXPECT_EQ(items.at(60000).command, u"Toggle");
}

TEST_F(PluginManagerTest, ThousandPagesAndControlsAtMost)
{
    PluginManager manager;
    // Pages and controls each have their own limit, so both can be filled to the last entry in the
    // same loop.
    for (std::uint32_t n = 0; n < kMaxPreferenceEntries; ++n) {
        ZTPREFERENCESPAGE page{sizeof(ZTPREFERENCESPAGE), u"Spell", n, nullptr, 0};
        ZTPREFERENCESITEM item{
            sizeof(ZTPREFERENCESITEM), u"Spell", 0, n, nullptr, 0, 0, 0, nullptr};
        ASSERT_TRUE(manager.StorePreferencesPage(&page));
        ASSERT_TRUE(manager.StorePreferencesItem(&item));
    }
    // Number 5000 is new and would need one entry more than allowed. The last key handed out stays
    // at 60999.
    ZTPREFERENCESPAGE page{sizeof(ZTPREFERENCESPAGE), u"Spell", 5000, nullptr, 0};
    ZTPREFERENCESITEM item{sizeof(ZTPREFERENCESITEM), u"Spell", 0, 5000, nullptr, 0, 0, 0, nullptr};
    EXPECT_FALSE(manager.StorePreferencesPage(&page));
    EXPECT_FALSE(manager.StorePreferencesItem(&item));
    EXPECT_EQ(manager.GetPreferencesPages().rbegin()->first, 60999u);
    // Updating a stored one still works at the limit.
    page.page = 3;
    EXPECT_TRUE(manager.StorePreferencesPage(&page));
}

TEST_F(PluginManagerTest, PreferenceValuesAndListsOfAControl)
{
    PluginManager manager;
    // A pair is either the value of a control or one entry of its list, told apart by the flag.
    // The text pointer is not const, so the strings below are passed through data().
    auto pair = [](const char16_t* plugin, std::uint32_t control, bool list, char16_t* value) {
        return PreferencesPair{sizeof(PreferencesPair), plugin, control, PluginText{value},
                               static_cast<std::uint8_t>(list)};
    };
    std::u16string a = u"a", b = u"b", c = u"c", d = u"d";
    auto value = pair(u"Spell", 5, false, a.data());
    auto first = pair(u"Spell", 5, true, b.data());
    auto second = pair(u"Spell", 5, true, c.data());
    auto replaced = pair(u"Spell", 5, false, d.data());
    EXPECT_TRUE(manager.SetPreferenceValue(&value));
    EXPECT_TRUE(manager.SetPreferenceValue(&first));
    EXPECT_TRUE(manager.SetPreferenceValue(&second)); // a list entry is always appended
    EXPECT_TRUE(manager.SetPreferenceValue(&replaced));
    // Four calls leave three pairs: d took the place of a, while b and c stand side by side as
    // list entries.
    EXPECT_EQ(manager.GetPreferencesValues().size(), 3u);

    // The query starts without a text and receives one. Asked for a list entry, it gets the first,
    // b.
    PreferencesPair query = pair(u"Spell", 5, true, nullptr);
    EXPECT_TRUE(manager.GetPreferenceValue(&query));
    EXPECT_EQ(PluginTextView(query.value.text), u"b");
    // The same query now asks for the value. It already holds a text from the call before, which
    // the manager replaces with d.
    query.list = 0;
    EXPECT_TRUE(manager.GetPreferenceValue(&query));
    EXPECT_EQ(PluginTextView(query.value.text), u"d");
    query.control = 6;
    EXPECT_FALSE(manager.GetPreferenceValue(&query));
    EXPECT_EQ(PluginTextView(query.value.text), u"d"); // untouched when nothing was found
    // The text in the query belongs to the caller, so the last one has to be released here.
    plugin_text_free(&query.value);

    auto remove = pair(u"Spell", 5, false, nullptr);
    EXPECT_TRUE(manager.RemovePreferenceValue(&remove)); // value and list pairs alike
    EXPECT_TRUE(manager.GetPreferencesValues().empty());
    EXPECT_FALSE(manager.RemovePreferenceValue(&remove));
}

TEST(ParseVersionTextTest, PacksFourNumbersOneBytePerPart)
{
    // The first part goes into the highest byte, and an absent part is 0. Empty parts are skipped,
    // so 1..2 equals 1.2 and .7 starts with 7, but a part that is no number keeps its place as 0,
    // as in x.3. Only the low byte counts: 300 is 0x12C and gives 0x2C. A fifth part is dropped.
    const struct
    {
        const char16_t* text;
        std::uint32_t version;
    } cases[] = {
        {u"1.2", 0x01020000},       {u"1..2", 0x01020000},  {u"1.2.3.4", 0x01020304},
        {u"1.2.3.4.5", 0x01020304}, {u"300.1", 0x2C010000}, {u"", 0},
        {u"6.0.0.2", 0x06000002},   {u".7", 0x07000000},    {u"x.3", 0x00030000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseVersionText(c.text), c.version) << platform::Utf16ToUtf8(c.text);
}

TEST_F(PluginManagerTest, ANetworksPluginComesFromTheGatewaysFactoryOnce)
{
    LoadAll();
    PluginManager& manager = GetPluginManager();
    {
        // Without the gateway no network gets a plug-in, and the log says why.
        LogCapture log;
        EXPECT_EQ(manager.AddProxyIMPlugin(12, "Jabber"), nullptr);
        EXPECT_EQ(log.Count("No plug-in for the network Jabber (12): the instant-messaging "
                            "gateway is not available."),
                  1);
        EXPECT_EQ(manager.FindProxyIMPlugin(12), nullptr);
    }
    // The arguments of one call to the factory, kept so that the test can tell which calls were
    // made and which id each was offered.
    struct Made
    {
        std::uint32_t network;
        std::string name;
        int id;
        std::string path;
    };
    std::vector<Made> made;
    manager.SetProxyIMPluginFactory([&made](std::uint32_t network, const std::string& name, int id,
                                            const std::string& path) -> std::unique_ptr<Plugin> {
        // Recorded before the check for Broken, so an attempt that yields nothing is counted too.
        made.push_back({network, name, id, path});
        if (name == "Broken")
            return nullptr;
        auto plugin = std::make_unique<RecordingProtocolPlugin>(
            vexlo::platform::Utf8ToUtf16("proxyim_" + std::to_string(network) + "_" + name));
        plugin->Create(id, plugin.get(), path);
        return plugin;
    });
    Plugin* jabber = manager.AddProxyIMPlugin(12, "Jabber");
    ASSERT_NE(jabber, nullptr);
    // Asked again for the same network: the listed plug-in, nothing made.
    EXPECT_EQ(manager.AddProxyIMPlugin(12, "Jabber"), jabber);
    EXPECT_EQ(manager.AddProxyIMPlugin(13, "Broken"), nullptr);
    Plugin* skype = manager.AddProxyIMPlugin(14, "Skype");
    ASSERT_NE(skype, nullptr);

    // Jabber, Broken and Skype. The repeated request for network 12 was answered from the list and
    // did not reach the factory.
    ASSERT_EQ(made.size(), 3u);
    // The next ids after the server plug-in, the failed one taking none; the program folder.
    EXPECT_EQ(made[0].id, kServerPluginId + 1);
    // Broken was second and got no plug-in, so Skype, the third call, is offered the id straight
    // after Jabber's.
    EXPECT_EQ(made[2].id, kServerPluginId + 2);
    EXPECT_EQ(made[0].path, m_folders.program);
    EXPECT_EQ(jabber->GetId(), kServerPluginId + 1);
    EXPECT_EQ(manager.FindProxyIMPlugin(12), jabber);
    EXPECT_EQ(manager.FindProxyIMPlugin(13), nullptr);
    EXPECT_EQ(manager.FindPlugin(u"proxyim_14_Skype"), skype);

    // A removed plug-in is no network's any more.
    EXPECT_TRUE(manager.RemovePlugin(u"proxyim_12_Jabber"));
    // The link from network to plug-in must go together with the plug-in, or the lookup would
    // return a pointer to one that has been removed.
    EXPECT_EQ(manager.FindProxyIMPlugin(12), nullptr);
    // The factory refers to the local vector made, and the shared manager may live longer than
    // this function, so the factory is taken out before the vector ends.
    manager.SetProxyIMPluginFactory({});
}
