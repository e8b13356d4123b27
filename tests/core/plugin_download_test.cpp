// Installing and updating plug-ins from descriptors on a local HTTPS server: the questions,
// the progress codes, the boxes, the files where the next start picks them up, and what a
// failure leaves behind.

#include "core/message_box.h"
#include "core/texts.h"
#include "core/plugin.h"
#include "core/plugin_download.h"
#include "core/text_helpers.h"
#include "core/plugin_manager.h"
#include "platform/text/text.h"
#include "platform/win/event.h"
#include "platform/win/message.h"
#include "server/http_session.h"
#include "server/partial_files.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/http_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

namespace fs = std::filesystem;

[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// The string ids of the boxes, as the test reads them.
std::string BoxName(std::uint32_t id)
{
    switch (id) {
    case kPluginFileNotDownloadedTextId:
        return "not-downloaded";
    case kPluginXmlNotParsedTextId:
        return "not-xml";
    case kPluginNewVersionTextId:
        return "new-version?";
    case kPluginUpToDateTextId:
        return "up-to-date";
    case kPluginAlreadyInstalledTextId:
        return "already-installed";
    case kPluginUpdateFailedTextId:
        return "failed";
    case kPluginUpdateDoneTextId:
        return "done";
    case kPluginAlreadyOnItsWayTextId:
        return "on-its-way";
    default:
        return std::to_string(id);
    }
}

// Answers the boxes (Yes to the update question unless told otherwise) and notes them.
class Boxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        std::function<void(const std::string&)> act;
        {
            std::lock_guard lock(m_mutex);
            texts.push_back(request.text);
            act = whileShown;
        }
        if (act)
            act(request.text);
        return request.buttons == MB_YESNO ? answer : IDOK;
    }
    std::vector<std::string> Texts()
    {
        std::lock_guard lock(m_mutex);
        return texts;
    }
    int answer = IDYES;
    std::vector<std::string> texts;
    // What the operator does while a box is open (on the main thread, as under a real box's
    // own event loop).
    std::function<void(const std::string&)> whileShown;

private:
    std::mutex m_mutex;
};

class FakeWindows final : public PluginInstallWindows
{
public:
    void ShowAddinManager() override { ++shown; }
    bool ConfirmInstall(const PluginDescriptor& descriptor) override
    {
        confirmed.push_back(descriptor);
        return install;
    }
    void NotifyAddinManager(const std::u16string& name, int code) override
    {
        codes.push_back(platform::Utf16ToUtf8(name) + ":" + std::to_string(code));
        // What the manager would see of the plug-in at that moment.
        Plugin* plugin = GetPluginManager().FindPlugin(name);
        listedAtCode.push_back(plugin != nullptr);
    }

    int shown = 0;
    bool install = true;
    std::vector<PluginDescriptor> confirmed;
    std::vector<std::string> codes;
    std::vector<bool> listedAtCode;
};

std::string Descriptor(const std::string& name, const std::string& version,
                       const std::vector<std::pair<std::string, std::string>>& files,
                       const std::string& dispname = "")
{
    std::string text = "<?xml version=\"1.0\"?><root><plugin><name>" + name + "</name>";
    if (!dispname.empty())
        text += "<dispname>" + dispname + "</dispname>";
    text += "<version>" + version + "</version><description>Does things</description>";
    for (const auto& [file, url] : files)
        text += "<file><name>" + file + "</name><url>" + url + "</url></file>";
    return text + "</plugin></root>";
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A file the server holds back until released (at the latest when the test ends), then
// refuses (or sends, when given its bytes): a download still on its way.
struct HeldFile
{
    HeldFile(test::LocalHttpServer& server, const std::string& path,
             std::optional<std::string> bytes = std::nullopt)
    {
        server.Route(path, [release = release, requested = requested,
                            bytes = std::move(bytes)](const test::HttpRequest&) {
            *requested = true;
            release->Wait(20000);
            return bytes ? test::HttpReply{200, "OK", {}, *bytes}
                         : test::HttpReply{404, "Not Found", {}, ""};
        });
    }
    ~HeldFile() { release->Set(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    std::shared_ptr<platform::Event> release = std::make_shared<platform::Event>();
    std::shared_ptr<std::atomic<bool>> requested = std::make_shared<std::atomic<bool>>(false);
};

class PluginDownloadTest : public ::testing::Test
{
protected:
    PluginDownloadTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()),
          m_https(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    void SetUp() override
    {
        platform::SetMainThread();
        SetMessageBoxPresenter(&m_boxes);
        SetPluginInstallWindows(&m_windows);
        m_folders.userPlugins = (m_dir.path() / "Plugins").string() + "/";
        m_folders.tempPlugins = (m_dir.path() / "Temp" / "Plugins").string() + "/";
        fs::create_directories(m_folders.userPlugins);
        fs::create_directories(m_folders.tempPlugins);
        SetPluginInstallFolders(m_folders);
        m_server.Route("/lib.so", [](const test::HttpRequest&) {
            return test::HttpReply{200, "OK", {}, "new library bytes"};
        });
        m_server.Route("/data.txt", [](const test::HttpRequest&) {
            return test::HttpReply{200, "OK", {}, "data"};
        });
    }

    void TearDown() override
    {
        // A download's thread goes on after its last box; one still running at the test's
        // end would be cut off with its link's objects by the process's exit.
        EXPECT_TRUE(platform::PumpMessagesUntil([] { return RunningPluginGrabs() == 0; }, 20000));
        SetPluginInstallWindows(nullptr);
        SetMessageBoxPresenter(nullptr);
        GetPluginManager().RemovePlugin(u"Sample");
    }

    void Serve(const std::string& descriptor)
    {
        m_server.Route("/sample.xml", [descriptor](const test::HttpRequest&) {
            return test::HttpReply{200, "OK", {}, descriptor};
        });
    }

    // Runs the download and waits for its last box.
    void Run(std::uint32_t installedVersion, std::size_t boxes = 1,
             const std::string& path = "/sample.xml")
    {
        ASSERT_TRUE(StartPluginInstall(installedVersion, m_server.Url(path, "localhost")));
        ASSERT_TRUE(
            platform::PumpMessagesUntil([&] { return m_boxes.Texts().size() >= boxes; }, 20000));
    }

    std::vector<std::string> BoxNames()
    {
        std::vector<std::string> names;
        for (const std::string& text : m_boxes.Texts()) {
            std::string name = text;
            for (std::uint32_t id : {kPluginFileNotDownloadedTextId, kPluginXmlNotParsedTextId,
                                     kPluginNewVersionTextId, kPluginUpToDateTextId,
                                     kPluginAlreadyInstalledTextId, kPluginUpdateFailedTextId,
                                     kPluginUpdateDoneTextId, kPluginAlreadyOnItsWayTextId}) {
                if (text == LoadResString(id))
                    name = BoxName(id);
            }
            names.push_back(name);
        }
        return names;
    }

    std::vector<std::string> Listing(const std::string& folder) const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    test::CertificateFiles m_https;
    test::LocalHttpServer m_server{m_https};
    Boxes m_boxes;
    FakeWindows m_windows;
    PluginManager::Folders m_folders;
};

TEST_F(PluginDownloadTest, AConfirmedInstallationPutsTheFilesIntoThePluginsFolder)
{
    Serve(Descriptor("Sample", "1.2",
                     {{"lib.so", m_server.Url("/lib.so", "localhost")},
                      {"data.txt", m_server.Url("/data.txt", "localhost")}}));
    Run(0);
    EXPECT_EQ(m_windows.shown, 1);
    ASSERT_EQ(m_windows.confirmed.size(), 1u);
    // Without a display name the name stands in.
    EXPECT_EQ(m_windows.confirmed[0].displayName, u"Sample");
    EXPECT_EQ(m_windows.codes, (std::vector<std::string>{":2", "Sample:2", "Sample:3"}));
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"done"});
    EXPECT_EQ(Listing(m_folders.userPlugins), (std::vector<std::string>{"data.txt", "lib.so"}));
    EXPECT_EQ(ReadAll(fs::path(m_folders.userPlugins) / "lib.so"), "new library bytes");
    EXPECT_EQ(ReadAll(GetPartialFilesListPath()).find(m_folders.userPlugins), std::string::npos)
        << "the temporaries stay listed";
    Plugin* pending = GetPluginManager().FindPlugin(u"Sample");
    ASSERT_NE(pending, nullptr);
    EXPECT_EQ(pending->GetInfo()->kind, PLUGIN_KIND_ANNOUNCED);
}

TEST_F(PluginDownloadTest, AFailingFileLeavesNothingAndRemovesOnlyThePendingEntry)
{
    // The first file arrives, the second does not: neither is left in the folder.
    Serve(Descriptor("Sample", "1.2",
                     {{"a.so", m_server.Url("/lib.so", "localhost")},
                      {"b.so", m_server.Url("/missing", "localhost")}}));
    Run(0);
    EXPECT_EQ(m_windows.codes, (std::vector<std::string>{":2", "Sample:2", "Sample:1"}));
    // The manager hears of the failure while the pending entry still exists.
    EXPECT_EQ(m_windows.listedAtCode.back(), true);
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"failed"});
    EXPECT_TRUE(Listing(m_folders.userPlugins).empty());
    EXPECT_EQ(ReadAll(GetPartialFilesListPath()).find(m_folders.userPlugins), std::string::npos)
        << "the temporaries stay listed";
    EXPECT_EQ(GetPluginManager().FindPlugin(u"Sample"), nullptr);
}

TEST_F(PluginDownloadTest, AFailureAfterTheExitFreedTheManagerLeavesManagersAlone)
{
    // The download's thread is not joined: the exit frees the manager while the file is
    // still on its way, and the file fails only then.
    const HeldFile held(m_server, "/slow.so");
    const auto& release = held.release;
    const auto& requested = held.requested;
    Serve(Descriptor("Sample", "1.2", {{"lib.so", m_server.Url("/slow.so", "localhost")}}));
    ASSERT_TRUE(StartPluginInstall(0, m_server.Url("/sample.xml", "localhost")));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return requested->load(); }, 20000));
    ASSERT_NE(GetPluginManager().FindPlugin(u"Sample"), nullptr) << "the pending entry";
    DestroyPluginManager();
    // A manager made afterwards lists a plug-in of that name the download did not add.
    ASSERT_TRUE(
        GetPluginManager().AddAbstractPlugin(u"https://other", u"Sample", u"", u"", u"1.0"));
    release->Set();
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return !m_boxes.Texts().empty(); }, 20000));
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"failed"});
    EXPECT_NE(GetPluginManager().FindPlugin(u"Sample"), nullptr);
}

// A file past the size bound, or one the server does not send, fails the installation and
// the box says which, after the usual text.
TEST_F(PluginDownloadTest, AFileOutsideTheDownloadBoundsFailsTheInstallationWithItsReason)
{
    struct SmallBounds
    {
        SmallBounds() { HttpSession::SetFileBounds({100, 1000, 1}); }
        ~SmallBounds() { HttpSession::SetFileBounds(old); }
        HttpFileBounds old = HttpSession::FileBounds();
    } small;
    const HeldFile held(m_server, "/stuck.so");
    m_server.Route("/huge.so", [](const test::HttpRequest&) {
        test::HttpReply reply{200, "OK", {}, std::string(1000, 'x')};
        reply.pieceSize = 100; // no declared length: the body is counted as it comes
        return reply;
    });
    struct Case
    {
        const char* path;
        std::uint32_t reasonId;
    };
    for (const Case c : {Case{"/huge.so", kPluginFileTooLargeTextId},
                         Case{"/stuck.so", kPluginFileTooSlowTextId}}) {
        SCOPED_TRACE(c.path);
        m_boxes.texts.clear();
        m_windows.codes.clear();
        Serve(Descriptor("Sample", "1.2",
                         {{"a.so", m_server.Url("/lib.so", "localhost")},
                          {"b.so", m_server.Url(c.path, "localhost")}}));
        Run(0);
        EXPECT_EQ(m_windows.codes, (std::vector<std::string>{":2", "Sample:2", "Sample:1"}));
        EXPECT_EQ(m_boxes.Texts(),
                  std::vector<std::string>{LoadResString(kPluginUpdateFailedTextId) + "\n" +
                                           LoadResString(c.reasonId)});
        EXPECT_TRUE(Listing(m_folders.userPlugins).empty());
        EXPECT_EQ(GetPluginManager().FindPlugin(u"Sample"), nullptr);
    }
}

// The program ends while a plug-in's files are on their way: the download's thread is not
// waited for and its temporaries stay. The next start removes them, and only them.
TEST_F(PluginDownloadTest, TemporariesTheExitCutOffAreRemovedByTheNextStart)
{
    RemoveLeftoverPartialFiles(); // what earlier tests listed
    const HeldFile held(m_server, "/slow.so");
    const auto& release = held.release;
    const auto& requested = held.requested;
    const fs::path folder = m_folders.userPlugins;
    // A file of that name that no download of the program listed.
    std::ofstream(folder / "other.so.download") << "not the program's";
    // The first file has arrived, the second is arriving when the program ends.
    Serve(Descriptor("Sample", "1.2",
                     {{"a.so", m_server.Url("/lib.so", "localhost")},
                      {"b.so", m_server.Url("/slow.so", "localhost")}}));
    ASSERT_TRUE(StartPluginInstall(0, m_server.Url("/sample.xml", "localhost")));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return requested->load(); }, 20000));
    ASSERT_EQ(Listing(m_folders.userPlugins),
              (std::vector<std::string>{"a.so.download", "b.so.download", "other.so.download"}));

    EXPECT_EQ(RemoveLeftoverPartialFiles(), 2);
    EXPECT_EQ(Listing(m_folders.userPlugins), std::vector<std::string>{"other.so.download"});

    // Here the thread goes on after all: its failure removes nothing more.
    release->Set();
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return !m_boxes.Texts().empty(); }, 20000));
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"failed"});
    EXPECT_EQ(Listing(m_folders.userPlugins), std::vector<std::string>{"other.so.download"});
}

TEST_F(PluginDownloadTest, AFailureOverAListedPluginKeepsItListed)
{
    // Listed already (at version 0): the installation goes on as an update of it, and its
    // failure leaves the entry it did not add.
    ASSERT_TRUE(GetPluginManager().AddAbstractPlugin(u"https://old", u"Sample", u"", u"", u"0.1"));
    Serve(Descriptor("Sample", "1.2", {{"b.so", m_server.Url("/missing", "localhost")}}));
    Run(0);
    EXPECT_EQ(m_windows.codes, (std::vector<std::string>{":2", "Sample:4", "Sample:1"}));
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"failed"});
    EXPECT_NE(GetPluginManager().FindPlugin(u"Sample"), nullptr);
}

TEST_F(PluginDownloadTest, ALinkThatInstallsNothingLeavesTheUpdateAddressAlone)
{
    // Listed at the version the link offers: nothing is installed, and the plug-in's updates
    // still come from where they came from.
    ASSERT_TRUE(GetPluginManager().AddAbstractPlugin(u"https://old", u"Sample", u"", u"", u"0"));
    Serve(Descriptor("Sample", "0", {{"lib.so", m_server.Url("/lib.so", "localhost")}}));
    Run(0);
    EXPECT_EQ(m_windows.codes, (std::vector<std::string>{":2", "Sample:0"}));
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"already-installed"});
    EXPECT_EQ(GetPluginManager().GetPluginSettingText(u"Sample", u"UpdateUrl"),
              std::optional<std::u16string>(u"https://old"));
    EXPECT_TRUE(Listing(m_folders.userPlugins).empty());
}

// A link offering a newer version of a listed plug-in updates it in place: the link becomes
// the plug-in's update address only when its files arrived.
TEST_F(PluginDownloadTest, ALinkOfferingANewerVersionTakesTheUpdateAddressOnlyWhenItInstalls)
{
    struct Case
    {
        const char* what;
        const char* filePath;
        const char* box;
        bool takesTheLink;
    };
    for (const Case c : {Case{"file missing", "/missing", "failed", false},
                         Case{"file arrives", "/lib.so", "done", true}}) {
        SCOPED_TRACE(c.what);
        GetPluginManager().RemovePlugin(u"Sample");
        m_boxes.texts.clear();
        ASSERT_TRUE(
            GetPluginManager().AddAbstractPlugin(u"https://old", u"Sample", u"", u"", u"0.1"));
        Serve(Descriptor("Sample", "1.2", {{"lib.so", m_server.Url(c.filePath, "localhost")}}));
        Run(0);
        EXPECT_EQ(BoxNames(), std::vector<std::string>{c.box});
        const std::u16string link = platform::Utf8ToUtf16(m_server.Url("/sample.xml", "localhost"));
        EXPECT_EQ(GetPluginManager().GetPluginSettingText(u"Sample", u"UpdateUrl"),
                  std::optional<std::u16string>(c.takesTheLink ? link : u"https://old"));
    }
}

// Two links offer newer versions of a listed plug-in; the second comes while the first one's
// file is still on its way, and is turned back: its files would land where the first one's
// wait. The first then fails, and the plug-in's updates still come from where they came from.
TEST_F(PluginDownloadTest, ALinkNamingAPluginOnItsWayIsTurnedBack)
{
    ASSERT_TRUE(GetPluginManager().AddAbstractPlugin(u"https://old", u"Sample", u"", u"", u"0.1"));
    const HeldFile held(m_server, "/slow.so");
    Serve(Descriptor("Sample", "1.2", {{"lib.so", m_server.Url("/slow.so", "localhost")}}));
    ASSERT_TRUE(StartPluginInstall(0, m_server.Url("/sample.xml", "localhost")));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return held.requested->load(); }, 20000));

    // The first server answers nothing more while it holds the file: the second link is
    // served by another one.
    test::LocalHttpServer other{m_https};
    const std::string descriptor =
        Descriptor("Sample", "1.3", {{"lib.so", other.Url("/lib.so", "localhost")}});
    other.Route("/newer.xml", [descriptor](const test::HttpRequest&) {
        return test::HttpReply{200, "OK", {}, descriptor};
    });
    other.Route("/lib.so", [](const test::HttpRequest&) {
        return test::HttpReply{200, "OK", {}, "newer library bytes"};
    });
    const std::string newer = other.Url("/newer.xml", "localhost");
    ASSERT_TRUE(StartPluginInstall(0, newer));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return !m_boxes.Texts().empty(); }, 20000));
    ASSERT_EQ(BoxNames(), std::vector<std::string>{"on-its-way"});
    EXPECT_EQ(other.Requests(), 1) << "only the second link's descriptor";
    EXPECT_EQ(GetPluginManager().GetPluginSettingText(u"Sample", u"UpdateUrl"),
              std::optional<std::u16string>(
                  platform::Utf8ToUtf16(m_server.Url("/sample.xml", "localhost"))));

    held.release->Set();
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return m_boxes.Texts().size() >= 2; }, 20000));
    EXPECT_EQ(BoxNames(), (std::vector<std::string>{"on-its-way", "failed"}));
    EXPECT_EQ(m_windows.codes, (std::vector<std::string>{":2", "Sample:4", ":2", "Sample:1"}));
    EXPECT_EQ(GetPluginManager().GetPluginSettingText(u"Sample", u"UpdateUrl"),
              std::optional<std::u16string>(u"https://old"));
    EXPECT_TRUE(Listing(m_folders.userPlugins).empty());
}

// The update link clicked twice, both questions answered Yes: the second update of the
// plug-in is turned back while the first one's file is on its way (they would share its
// temporary and its place), and the add-on manager's row keeps showing the first. An update
// of another plug-in meanwhile goes ahead, and once the first ended the plug-in can be
// updated again. Whatever the descriptor calls the plug-in.
TEST_F(PluginDownloadTest, ASecondUpdateOfAPluginOnItsWayIsTurnedBack)
{
    test::LocalHttpServer other{m_https};
    other.Route("/lib.so", [](const test::HttpRequest&) {
        return test::HttpReply{200, "OK", {}, "second library bytes"};
    });
    other.Route("/other.so", [](const test::HttpRequest&) {
        return test::HttpReply{200, "OK", {}, "other plug-in bytes"};
    });
    const std::string otherDescriptor =
        Descriptor("Other", "1.3", {{"other.so", other.Url("/other.so", "localhost")}});
    other.Route("/other.xml", [otherDescriptor](const test::HttpRequest&) {
        return test::HttpReply{200, "OK", {}, otherDescriptor};
    });
    const fs::path staged = fs::path(m_folders.tempPlugins) / "lib.so";
    std::vector<test::HostileText> rows = test::HostileTexts();
    rows.insert(rows.begin(), {"Plain", "Sample", true, true});
    for (const test::HostileText& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove_all(m_folders.tempPlugins);
        m_boxes.texts.clear();
        m_windows.codes.clear();
        const std::string first = Descriptor(EscapeMarkup(row.text), "1.2",
                                             {{"lib.so", m_server.Url("/held.so", "localhost")}});
        const std::string second = Descriptor(EscapeMarkup(row.text), "1.3",
                                              {{"lib.so", other.Url("/lib.so", "localhost")}});
        PluginDescriptor read;
        // A name XML cannot carry (a NUL) makes the descriptor unreadable: nothing downloads.
        if (!ParsePluginDescriptor(first, read)) {
            EXPECT_FALSE(row.text.find('\0') == std::string::npos);
            continue;
        }
        const std::string name = platform::Utf16ToUtf8(read.name);
        Serve(first);
        other.Route("/second.xml", [second](const test::HttpRequest&) {
            return test::HttpReply{200, "OK", {}, second};
        });
        const HeldFile held(m_server, "/held.so", "first library bytes");
        ASSERT_TRUE(StartPluginInstall(0x01010000, m_server.Url("/sample.xml", "localhost")));
        ASSERT_TRUE(platform::PumpMessagesUntil([&] { return held.requested->load(); }, 20000));

        ASSERT_TRUE(StartPluginInstall(0x01010000, other.Url("/second.xml", "localhost")));
        ASSERT_TRUE(
            platform::PumpMessagesUntil([&] { return m_boxes.Texts().size() >= 2; }, 20000));
        EXPECT_EQ(BoxNames(), (std::vector<std::string>{"new-version?", "on-its-way"}));
        EXPECT_EQ(m_windows.codes, (std::vector<std::string>{":4", ":4"}));

        ASSERT_TRUE(StartPluginInstall(0x01010000, other.Url("/other.xml", "localhost")));
        ASSERT_TRUE(
            platform::PumpMessagesUntil([&] { return m_boxes.Texts().size() >= 4; }, 20000));
        EXPECT_EQ(ReadAll(fs::path(m_folders.tempPlugins) / "other.so"), "other plug-in bytes");

        held.release->Set();
        ASSERT_TRUE(
            platform::PumpMessagesUntil([&] { return m_boxes.Texts().size() >= 5; }, 20000));
        ASSERT_TRUE(platform::PumpMessagesUntil([] { return RunningPluginGrabs() == 0; }, 20000));
        EXPECT_EQ(BoxNames(), (std::vector<std::string>{"new-version?", "on-its-way",
                                                        "new-version?", "done", "done"}));
        EXPECT_EQ(m_windows.codes,
                  (std::vector<std::string>{":4", ":4", ":4", "Other:6", name + ":6"}));
        EXPECT_EQ(ReadAll(staged), "first library bytes");

        ASSERT_TRUE(StartPluginInstall(0x01010000, other.Url("/second.xml", "localhost")));
        ASSERT_TRUE(
            platform::PumpMessagesUntil([&] { return m_boxes.Texts().size() >= 7; }, 20000));
        EXPECT_EQ(m_boxes.Texts().back(), LoadResString(kPluginUpdateDoneTextId));
        EXPECT_EQ(ReadAll(staged), "second library bytes");
        EXPECT_EQ(Listing(m_folders.tempPlugins), (std::vector<std::string>{"lib.so", "other.so"}));
    }
}

// Two updates on their way at once that would fetch a file to the same place share its
// temporary and its staged copy, whatever their descriptors call the plug-in: the second is
// turned back, and the file staged is the first one's whole.
TEST_F(PluginDownloadTest, ASecondUpdateFetchingAFileOnItsWayIsTurnedBack)
{
    struct Case
    {
        const char* what;
        const char* secondName;
    };
    const Case cases[] = {
        {"the name differing in case", "sample"},
        {"another plug-in with a file of that name", "Other"},
    };
    test::LocalHttpServer other{m_https};
    other.Route("/lib.so", [](const test::HttpRequest&) {
        return test::HttpReply{200, "OK", {}, "second library bytes"};
    });
    const fs::path staged = fs::path(m_folders.tempPlugins) / "lib.so";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_folders.tempPlugins);
        m_boxes.texts.clear();
        Serve(Descriptor("Sample", "1.2", {{"lib.so", m_server.Url("/held.so", "localhost")}}));
        const std::string second =
            Descriptor(c.secondName, "1.3", {{"lib.so", other.Url("/lib.so", "localhost")}});
        other.Route("/second.xml", [second](const test::HttpRequest&) {
            return test::HttpReply{200, "OK", {}, second};
        });
        const HeldFile held(m_server, "/held.so", "first library bytes");
        ASSERT_TRUE(StartPluginInstall(0x01010000, m_server.Url("/sample.xml", "localhost")));
        ASSERT_TRUE(platform::PumpMessagesUntil([&] { return held.requested->load(); }, 20000));

        ASSERT_TRUE(StartPluginInstall(0x01010000, other.Url("/second.xml", "localhost")));
        ASSERT_TRUE(
            platform::PumpMessagesUntil([&] { return m_boxes.Texts().size() >= 2; }, 20000));
        EXPECT_EQ(BoxNames(), (std::vector<std::string>{"new-version?", "on-its-way"}));

        held.release->Set();
        ASSERT_TRUE(platform::PumpMessagesUntil([] { return RunningPluginGrabs() == 0; }, 20000));
        EXPECT_EQ(BoxNames(), (std::vector<std::string>{"new-version?", "on-its-way", "done"}));
        EXPECT_EQ(ReadAll(staged), "first library bytes");
        EXPECT_EQ(Listing(m_folders.tempPlugins), std::vector<std::string>{"lib.so"});
    }
}

// The box that ends an update waits for the operator, and meanwhile the operator asks for
// another update of the plug-in: the first one's work is over, so the second goes ahead
// instead of being told the first is still on its way.
TEST_F(PluginDownloadTest, AnUpdateAskedWhileTheLastBoxOfAnotherIsOpenGoesAhead)
{
    struct Case
    {
        const char* what;
        const char* version;
        const char* filePath;
        std::uint32_t lastBoxId;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        {"done",
         "1.2",
         "/lib.so",
         kPluginUpdateDoneTextId,
         {"new-version?", "done", "new-version?", "done"}},
        {"failed",
         "1.2",
         "/missing",
         kPluginUpdateFailedTextId,
         {"new-version?", "failed", "new-version?", "done"}},
        {"up to date",
         "1.1",
         "/lib.so",
         kPluginUpToDateTextId,
         {"up-to-date", "new-version?", "done"}},
    };
    test::LocalHttpServer other{m_https};
    const std::string second =
        Descriptor("Sample", "1.3", {{"lib.so", other.Url("/lib.so", "localhost")}});
    other.Route("/second.xml", [second](const test::HttpRequest&) {
        return test::HttpReply{200, "OK", {}, second};
    });
    other.Route("/lib.so", [](const test::HttpRequest&) {
        return test::HttpReply{200, "OK", {}, "second library bytes"};
    });
    const fs::path staged = fs::path(m_folders.tempPlugins) / "lib.so";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_folders.tempPlugins);
        m_boxes.texts.clear();
        Serve(Descriptor("Sample", c.version, {{"lib.so", m_server.Url(c.filePath, "localhost")}}));
        bool asked = false;
        m_boxes.whileShown = [&](const std::string& text) {
            if (asked || text != LoadResString(c.lastBoxId))
                return;
            asked = true;
            ASSERT_TRUE(StartPluginInstall(0x01010000, other.Url("/second.xml", "localhost")));
            // Only the first one's thread, waiting for this box, is left.
            ASSERT_TRUE(
                platform::PumpMessagesUntil([] { return RunningPluginGrabs() == 1; }, 20000));
        };
        ASSERT_TRUE(StartPluginInstall(0x01010000, m_server.Url("/sample.xml", "localhost")));
        ASSERT_TRUE(platform::PumpMessagesUntil([] { return RunningPluginGrabs() == 0; }, 20000));
        m_boxes.whileShown = nullptr;
        EXPECT_TRUE(asked);
        EXPECT_EQ(BoxNames(), c.boxes);
        EXPECT_EQ(ReadAll(staged), "second library bytes");
    }
}

TEST_F(PluginDownloadTest, AFileThatCannotBePlacedPutsTheOldFilesBack)
{
    // An older version is installed: two files. The second cannot be moved aside (its
    // backup name is taken by a folder), so the first, already replaced, gets its old
    // bytes back and nothing of the new version stays.
    ASSERT_TRUE(GetPluginManager().AddAbstractPlugin(u"https://old", u"Sample", u"", u"", u"0.1"));
    const fs::path folder = m_folders.userPlugins;
    std::ofstream(folder / "a.so") << "old a";
    std::ofstream(folder / "b.so") << "old b";
    fs::create_directories(folder / "b.so.previous" / "taken");
    Serve(Descriptor("Sample", "1.2",
                     {{"a.so", m_server.Url("/lib.so", "localhost")},
                      {"b.so", m_server.Url("/data.txt", "localhost")}}));
    Run(0);
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"failed"});
    EXPECT_EQ(ReadAll(folder / "a.so"), "old a");
    EXPECT_EQ(ReadAll(folder / "b.so"), "old b");
    EXPECT_EQ(Listing(m_folders.userPlugins),
              (std::vector<std::string>{"a.so", "b.so", "b.so.previous"}))
        << "no downloads nor backups left behind";
}

TEST_F(PluginDownloadTest, ReplacedFilesLeaveNoBackups)
{
    ASSERT_TRUE(GetPluginManager().AddAbstractPlugin(u"https://old", u"Sample", u"", u"", u"0.1"));
    const fs::path folder = m_folders.userPlugins;
    std::ofstream(folder / "a.so") << "old a";
    Serve(Descriptor("Sample", "1.2",
                     {{"a.so", m_server.Url("/lib.so", "localhost")},
                      {"b.so", m_server.Url("/data.txt", "localhost")}}));
    Run(0);
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"done"});
    EXPECT_EQ(ReadAll(folder / "a.so"), "new library bytes");
    EXPECT_EQ(Listing(m_folders.userPlugins), (std::vector<std::string>{"a.so", "b.so"}));
}

struct RefusedCase
{
    const char* name;
    std::string fileName;
    bool plainHttpUrl;
};

void PrintTo(const RefusedCase& c, std::ostream* out)
{
    *out << c.name << " \"" << c.fileName << "\"";
}

class RefusedFileTest : public PluginDownloadTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedFileTest, FailsTheInstallationBeforeAnyFileIsFetched)
{
    const RefusedCase& c = GetParam();
    const std::string url =
        c.plainHttpUrl ? "http://localhost:1/lib.so" : m_server.Url("/lib.so", "localhost");
    Serve(Descriptor("Sample", "1.2",
                     {{"ok.so", m_server.Url("/lib.so", "localhost")}, {c.fileName, url}}));
    const int before = m_server.Requests();
    Run(0);
    // Only the descriptor was fetched.
    EXPECT_EQ(m_server.Requests(), before + 1);
    EXPECT_EQ(m_windows.codes.back(), "Sample:1");
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"failed"});
    EXPECT_TRUE(Listing(m_folders.userPlugins).empty());
    EXPECT_TRUE(fs::is_empty(m_dir.path() / "Temp" / "Plugins"));
    EXPECT_FALSE(fs::exists(m_dir.path() / "x"));
    EXPECT_EQ(GetPluginManager().FindPlugin(u"Sample"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedFileTest,
    ::testing::Values(RefusedCase{"UpOneFolder", "../x", false},
                      RefusedCase{"Separator", "sub/x.so", false},
                      RefusedCase{"DotDot", "..", false}, RefusedCase{"EmptyName", "", false},
                      // Named as ok.so's own temporary and backup.
                      RefusedCase{"TemporaryName", "ok.so.download", false},
                      RefusedCase{"BackupName", "ok.so.previous", false},
                      // Named as the add-on manager's unfinished copy:
                      // a staged update would never move it in.
                      RefusedCase{"UnfinishedCopyName", "ok.so.copy-a1B2c3", false},
                      RefusedCase{"PlainHttpFile", "http.so", true}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

struct UpdateCase
{
    const char* name;
    std::uint32_t installed;
    int answer;
    std::vector<std::string> codes;
    std::vector<std::string> boxes;
    bool staged;
};

void PrintTo(const UpdateCase& c, std::ostream* out)
{
    *out << c.name << " installed " << std::hex << c.installed;
}

class UpdateTest : public PluginDownloadTest, public ::testing::WithParamInterface<UpdateCase>
{
};

TEST_P(UpdateTest, ComparesVersionsAndStagesTheNewFiles)
{
    const UpdateCase& c = GetParam();
    m_boxes.answer = c.answer;
    Serve(Descriptor("Sample", "1.2", {{"lib.so", m_server.Url("/lib.so", "localhost")}}));
    Run(c.installed, c.boxes.size());
    // A declined update reports its code after the question.
    ASSERT_TRUE(platform::PumpMessagesUntil(
        [&] { return m_windows.codes.size() >= c.codes.size(); }, 20000));
    EXPECT_EQ(m_windows.codes, c.codes);
    EXPECT_EQ(BoxNames(), c.boxes);
    EXPECT_TRUE(m_windows.confirmed.empty());
    EXPECT_EQ(fs::exists(fs::path(m_folders.tempPlugins) / "lib.so"), c.staged);
    EXPECT_TRUE(Listing(m_folders.userPlugins).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateTest,
    ::testing::Values(
        UpdateCase{"Newer", 0x01010000, IDYES, {":4", "Sample:6"}, {"new-version?", "done"}, true},
        UpdateCase{"Declined", 0x01010000, IDNO, {":4", "Sample:0"}, {"new-version?"}, false},
        UpdateCase{"UpToDate", 0x01020000, IDYES, {":4", "Sample:0"}, {"up-to-date"}, false},
        UpdateCase{
            "InstalledIsNewer", 0x02000000, IDYES, {":4", "Sample:0"}, {"up-to-date"}, false}),
    [](const ::testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

TEST_F(PluginDownloadTest, DescriptorFailuresTellTheOperator)
{
    const struct
    {
        const char* name;
        std::string path;  // on the server
        std::string reply; // descriptor text
        std::vector<std::string> boxes;
    } cases[] = {
        {"NotThere", "/nothing.xml", "", {"not-downloaded"}},
        {"NotXml", "/sample.xml", "<root><plugin>", {"not-xml"}},
    };
    for (const auto& c : cases) {
        m_boxes.texts.clear();
        Serve(c.reply);
        Run(0, 1, c.path);
        EXPECT_EQ(BoxNames(), c.boxes) << c.name;
    }
    // Well-formed but without a usable plug-in: nothing to say.
    m_boxes.texts.clear();
    m_windows.codes.clear();
    Serve("<root><other/></root>");
    ASSERT_TRUE(StartPluginInstall(0, m_server.Url("/sample.xml", "localhost")));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return !m_windows.codes.empty(); }, 20000));
    platform::PumpMessagesUntil([] { return false; }, 300);
    EXPECT_TRUE(m_boxes.Texts().empty());
    EXPECT_EQ(m_windows.codes, std::vector<std::string>{":2"});
}

TEST_F(PluginDownloadTest, APlainHttpDescriptorIsRefusedAtOnce)
{
    EXPECT_FALSE(StartPluginInstall(0, "http://localhost:1/sample.xml"));
    EXPECT_EQ(BoxNames(), std::vector<std::string>{"not-downloaded"});
    EXPECT_EQ(m_windows.shown, 0);
}

TEST_F(PluginDownloadTest, CancelledConfirmationChangesNothing)
{
    m_windows.install = false;
    Serve(Descriptor("Sample", "1.2", {{"lib.so", m_server.Url("/lib.so", "localhost")}},
                     "Sample Display"));
    ASSERT_TRUE(StartPluginInstall(0, m_server.Url("/sample.xml", "localhost")));
    ASSERT_TRUE(platform::PumpMessagesUntil([&] { return m_windows.codes.size() >= 2; }, 20000));
    EXPECT_EQ(m_windows.codes, (std::vector<std::string>{":2", "Sample:0"}));
    ASSERT_EQ(m_windows.confirmed.size(), 1u);
    EXPECT_EQ(m_windows.confirmed[0].displayName, u"Sample Display");
    EXPECT_EQ(GetPluginManager().FindPlugin(u"Sample"), nullptr);
    EXPECT_TRUE(Listing(m_folders.userPlugins).empty());
}

TEST(PluginDescriptorTest, ReadsTheFirstPluginAndItsFiles)
{
    PluginDescriptor descriptor;
    bool wellFormed = false;
    ASSERT_TRUE(ParsePluginDescriptor(
        "<root><plugin><name>N</name><version>2.0</version>"
        "<file><name>a</name><url>https://x/1</url></file>"
        "<file><name>a</name><url>https://x/2</url></file>"
        "<file><name></name><url></url></file></plugin><plugin><name>Other</name></plugin></root>",
        descriptor, &wellFormed));
    EXPECT_TRUE(wellFormed);
    EXPECT_EQ(descriptor.name, u"N");
    EXPECT_EQ(descriptor.displayName, u"N");
    EXPECT_EQ(descriptor.versionText, u"2.0");
    // A repeated name keeps its last address; an empty pair is no file.
    EXPECT_EQ(descriptor.files, (std::map<std::u16string, std::string>{{u"a", "https://x/2"}}));

    EXPECT_FALSE(
        ParsePluginDescriptor("<root><plugin><name/></plugin></root>", descriptor, &wellFormed));
    EXPECT_TRUE(wellFormed);
    EXPECT_FALSE(ParsePluginDescriptor("<root>", descriptor, &wellFormed));
    EXPECT_FALSE(wellFormed);
}

} // namespace
} // namespace vexlo
