// Server file downloads and uploads on connections of their own, end to end against the
// scripted test server's file store: the data session, raw file bytes, the completion on the
// main thread, the HTTP proxy tunnel, and the link's end stopping running transfers.

#include "core/main_frame_messages.h"
#include "core/password_crypto.h"
#include "core/program_folders.h"
#include "core/remote.h"
#include "server/remote_file.h"
#include "server/thread.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/tinyproxy.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_backend.h"
#include "testserver/scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

using testserver::FileBackend;
using testserver::TestServer;

[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// Bytes of every value, line ends and "^" among them, as a file's content may hold.
std::string Binary(std::size_t size, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Records completions with the thread they ran on.
class RecordingRemote final : public IRemote
{
public:
    void OnDownloaded(const std::string& name, bool ok) override
    {
        downloads.push_back({name, ok});
        threads.push_back(std::this_thread::get_id());
    }
    void OnUploaded(const std::string& name, bool ok) override
    {
        uploads.push_back({name, ok});
        threads.push_back(std::this_thread::get_id());
    }
    void OnAbandoned() override { ++abandoned; }

    std::vector<std::pair<std::string, bool>> downloads;
    std::vector<std::pair<std::string, bool>> uploads;
    std::vector<std::thread::id> threads;
    int abandoned = 0;
};

class FileSessionsTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        // The main window notes the pictures it hears of.
        m_host.reset();
        m_host = std::make_unique<HostWindow>([this](platform::HWND hwnd, platform::UINT message,
                                                     platform::WPARAM wParam,
                                                     platform::LPARAM lParam) -> platform::LRESULT {
            if (message == WM_AVATAR_READY) {
                m_avatarsReady.push_back(*TakeRecord<std::string>(wParam));
                return 0;
            }
            return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
        m_files = m_dir.path() / "files";
        std::filesystem::create_directories(m_files);
    }

    // Signs in against a server with the file store (and what `configure` adds).
    void SignInWithFiles(const std::function<void(TestServer&)>& configure = {})
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            m_backend.Install(server);
            if (configure)
                configure(server);
        });
        UseProfile();
        ASSERT_TRUE(SignIn(&m_plugin));
    }

    // Signs in with the file store and a contact "c42" (anna@example.com on the messenger),
    // whose picture can be asked for.
    void SignInWithContactC42()
    {
        SignInWithFiles([](TestServer& server) {
            server.Always(testserver::ProcRule(
                "getRizerodDictionary",
                testserver::ProcTable{{{"1", "name", "text", "$"}, {"4", "ZENTRAVO", "im", "$"}}}));
        });
        ASSERT_TRUE(WaitUntil([] { return !GetRizerodStore().GetDictionary().empty(); }));
        Props props;
        SetPropByFieldName("anna@example.com", "ZENTRAVO", props);
        GetRizerodStore().StoreNewRizerod("c42", props, true);
    }

    // The folder holds only these names (no temporary file left behind).
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_files))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    FileBackend m_backend;
    ZentravoPlugin* m_plugin = nullptr;
    std::filesystem::path m_files;
    std::vector<std::string> m_avatarsReady;
};

struct DownloadCase
{
    const char* name;
    std::string content;         // on the server; empty with `missing`
    bool missing = false;        // the server has no such file
    std::size_t interruptAt = 0; // the server closes after so many bytes (0: never)
    bool expectOk = true;
};

void PrintTo(const DownloadCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.content.size() << " bytes)";
}

class DownloadTest : public FileSessionsTest, public ::testing::WithParamInterface<DownloadCase>
{
};

TEST_P(DownloadTest, ReplacesTheLocalFileOnlyWhenTheWholeFileArrived)
{
    const DownloadCase& c = GetParam();
    const std::string remote = "/licence/7/gfx/img/logo.png";
    if (!c.missing)
        m_backend.PutFile(remote, c.content);
    if (c.interruptAt != 0)
        m_backend.SetInterrupted(remote, c.interruptAt);
    SignInWithFiles();
    const std::filesystem::path local = m_files / "logo.png";
    const std::string good = "the good copy from last time";
    WriteAll(local, good);

    RecordingRemote remoteCallback;
    ASSERT_TRUE(GetSessionContext().StartDownload(local.string(), remote, &remoteCallback));
    ASSERT_TRUE(WaitUntil([&] { return !remoteCallback.downloads.empty(); }));

    EXPECT_EQ(remoteCallback.downloads,
              (std::vector<std::pair<std::string, bool>>{{remote, c.expectOk}}));
    EXPECT_EQ(remoteCallback.threads.front(), std::this_thread::get_id());
    EXPECT_EQ(ReadAll(local), c.expectOk ? c.content : good);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"logo.png"});
    EXPECT_EQ(m_plugin->GetTransferCount(), 0u);
    const std::vector<std::string> requests = m_backend.GetRequests();
    EXPECT_EQ(requests, (std::vector<std::string>{"session op@example.com", "get " + remote}));
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadTest,
                         ::testing::Values(
                             // 40,000 bytes: the first part comes in the read of the answer line,
                             // the rest in later reads.
                             DownloadCase{"LargeBinary", Binary(40000)},
                             // The whole file in the read of the answer line.
                             DownloadCase{"WithTheAnswer", "tiny\r\n^file"},
                             DownloadCase{"EmptyOnTheServer", "", false, 0, false},
                             DownloadCase{"Missing", "", true, 0, false},
                             DownloadCase{"Interrupted", Binary(40000, 3), false, 1000, false}),
                         [](const ::testing::TestParamInfo<DownloadCase>& info) {
                             return info.param.name;
                         });

// A contact's id from the server or another network names the cached picture's file: every
// name the cache makes of an id, the longest among them, is one the download can write.
TEST_F(FileSessionsTest, EveryCachedPictureNameCanBeDownloadedInto)
{
    const std::string remote = "/licence/7/gfx/img/logo.png";
    const std::string picture = "the picture's bytes";
    m_backend.PutFile(remote, picture);
    SignInWithFiles();
    std::vector<std::string> ids;
    for (const test::HostileText& row : test::HostileTexts())
        ids.push_back(row.text);
    // Around the longest ids whose names are kept whole, in one-byte and three-byte letters.
    for (std::size_t length = 236; length <= 256; ++length)
        ids.push_back(std::string(length, 'i'));
    for (const int count : {79, 80, 83, 84}) {
        std::string wide;
        for (int i = 0; i < count; ++i)
            wide += "\xE6\x97\xA5";
        ids.push_back(wide);
    }
    for (const std::string& id : ids) {
        const std::string name = GetAvatarCacheFileName(id);
        const std::string shown = id.size() > 40 ? std::to_string(id.size()) + " bytes" : id;
        ASSERT_LE(name.size(), 255u) << shown;
        const std::filesystem::path local = m_files / name;
        RecordingRemote callback;
        ASSERT_TRUE(GetSessionContext().StartDownload(local.string(), remote, &callback)) << shown;
        ASSERT_TRUE(WaitUntil([&] { return !callback.downloads.empty(); })) << shown;
        EXPECT_TRUE(callback.downloads.front().second) << shown;
        EXPECT_EQ(ReadAll(local), picture) << shown;
        // Nothing beside it: the file arrived under its own name, in the folder.
        EXPECT_EQ(FolderNames(), std::vector<std::string>{name}) << shown;
        std::filesystem::remove(local);
    }
}

TEST_F(FileSessionsTest, APictureIsAskedForOncePerContactAndConnection)
{
    const std::string picture = Binary(5000, 11);
    m_backend.PutPicture("c42", picture);
    SignInWithContactC42();
    const std::filesystem::path local = m_files / "c42.jpg";

    SessionContext& session = GetSessionContext();
    ASSERT_TRUE(session.StartAvatarDownload("c42", local.string()));
    EXPECT_FALSE(session.StartAvatarDownload("c42", local.string()));
    ASSERT_TRUE(WaitUntil([&] { return !m_avatarsReady.empty(); }));
    EXPECT_EQ(m_avatarsReady, std::vector<std::string>{"c42"});
    EXPECT_EQ(ReadAll(local), picture);

    // A new login setup forgets what was asked for; the cached picture is current now, so
    // the server says so and nothing new is announced.
    session.requestedAvatars.clear();
    ASSERT_TRUE(session.StartAvatarDownload("c42", local.string()));
    ASSERT_TRUE(WaitUntil([&] { return m_plugin->GetTransferCount() == 0; }));
    platform::PumpMessages();
    EXPECT_EQ(m_avatarsReady.size(), 1u);
    EXPECT_EQ(ReadAll(local), picture);

    const std::vector<std::string> requests = m_backend.GetRequests();
    const std::string digest = Md5Hex(picture.data(), picture.size());
    EXPECT_EQ(requests,
              (std::vector<std::string>{"session op@example.com", "picture c42 0 anna@example.com",
                                        "session op@example.com",
                                        "picture c42 " + digest + " anna@example.com"}));
}

// The program ends (the bus's hidden window goes) while finished transfers' completions still
// wait in the main thread's queue: each requester hears that no answer will come, and the
// picture's handler, which owns itself, is freed then (the sanitizer run finds it leaked
// otherwise).
TEST_F(FileSessionsTest, CompletionsDroppedWithTheirWindowAbandonTheirRequesters)
{
    m_backend.PutPicture("c42", Binary(3000, 13));
    m_backend.PutFile("doc.xml", "<doc/>");
    SignInWithContactC42();
    platform::PumpMessages();

    RecordingRemote remoteCallback;
    SessionContext& session = GetSessionContext();
    ASSERT_TRUE(session.StartDownload((m_files / "doc.xml").string(), "doc.xml", &remoteCallback));
    ASSERT_TRUE(session.StartAvatarDownload("c42", (m_files / "c42.jpg").string()));
    // Without pumping: both transfers end and post their completions, which stay queued.
    // A transfer leaves the table just before it posts.
    const auto deadline = std::chrono::steady_clock::now() + test::kGuard;
    while (m_plugin->GetTransferCount() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(m_plugin->GetTransferCount(), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The program's end takes the bus down with its window.
    GetPluginHost().Shutdown();
    EXPECT_EQ(remoteCallback.abandoned, 1);
    platform::PumpMessages();
    EXPECT_TRUE(remoteCallback.downloads.empty());
    EXPECT_TRUE(m_avatarsReady.empty());
}

struct OversizeCase
{
    const char* name;
    bool picture;          // a contact's picture; else a server file
    std::string announced; // the size the server announces
};

void PrintTo(const OversizeCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.announced << " bytes announced)";
}

class OversizeTest : public FileSessionsTest, public ::testing::WithParamInterface<OversizeCase>
{
};

// The server announces more than a file of its kind can be and then sends bytes without end:
// the program ends the download at the announcement, and the cached copy stays as it was.
TEST_P(OversizeTest, AnAnnouncementBeyondTheKindsLimitEndsTheDownloadWithoutAByteWritten)
{
    const OversizeCase& c = GetParam();
    if (c.picture)
        SignInWithContactC42();
    else
        SignInWithFiles();
    const std::string answer =
        c.picture ? "VAZO0013R^c42^1^" + c.announced : "VAZO0027R^" + c.announced;
    m_server->Always(testserver::When(c.picture ? "VAZO0013C" : "VAZO0027C")
                         .Respond([answer](const testserver::Received&) {
                             return std::vector<testserver::Send>{
                                 {testserver::Milliseconds(0), answer, false},
                                 {testserver::Milliseconds(0), Binary(65536, 17), true}};
                         }));
    const std::filesystem::path local = m_files / (c.picture ? "c42.jpg" : "doc.xml");
    const std::string cached = "the cached copy";
    WriteAll(local, cached);

    RecordingRemote remoteCallback;
    SessionContext& session = GetSessionContext();
    if (c.picture)
        ASSERT_TRUE(session.StartAvatarDownload("c42", local.string()));
    else
        ASSERT_TRUE(session.StartDownload(local.string(), "doc.xml", &remoteCallback));
    // The server keeps the connection open: only the program can end the transfer.
    ASSERT_TRUE(WaitUntil([&] { return m_plugin->GetTransferCount() == 0; }));
    platform::PumpMessages();

    EXPECT_EQ(ReadAll(local), cached);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{local.filename().string()});
    EXPECT_TRUE(m_avatarsReady.empty());
    using Outcomes = std::vector<std::pair<std::string, bool>>;
    EXPECT_EQ(remoteCallback.downloads, (c.picture ? Outcomes() : Outcomes{{"doc.xml", false}}));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OversizeTest,
    ::testing::Values(OversizeCase{"PictureOfAGigabyte", true, "1000000000"},
                      OversizeCase{"PictureOfTheLargestNumber", true, "18446744073709551615"},
                      OversizeCase{"PictureOneByteTooLarge", true,
                                   std::to_string(DownloadFile::kMaxPictureBytes + 1)},
                      OversizeCase{"DocumentOfAGigabyte", false, "1000000000"},
                      OversizeCase{"DocumentOneByteTooLarge", false,
                                   std::to_string(DownloadFile::kMaxFileBytes + 1)}),
    [](const ::testing::TestParamInfo<OversizeCase>& info) { return info.param.name; });

TEST_F(FileSessionsTest, APictureOfTheLargestSizeIsTaken)
{
    const std::string picture = Binary(DownloadFile::kMaxPictureBytes, 19);
    m_backend.PutPicture("c42", picture);
    SignInWithContactC42();
    const std::filesystem::path local = m_files / "c42.jpg";
    ASSERT_TRUE(GetSessionContext().StartAvatarDownload("c42", local.string()));
    ASSERT_TRUE(WaitUntil([&] { return !m_avatarsReady.empty(); }));
    EXPECT_EQ(ReadAll(local), picture);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"c42.jpg"});
}

struct UploadCase
{
    const char* name;
    std::size_t size;
    bool xml;
    bool refused = false;
    bool expectOk = true;
};

void PrintTo(const UploadCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.size << " bytes" << (c.xml ? ", xml" : "") << ")";
}

class UploadTest : public FileSessionsTest, public ::testing::WithParamInterface<UploadCase>
{
};

TEST_P(UploadTest, StreamsTheFileAndReportsWhatTheServerStored)
{
    const UploadCase& c = GetParam();
    m_backend.SetRefuseUploads(c.refused);
    SignInWithFiles();
    const std::filesystem::path local = m_files / "upload.bin";
    const std::string content = Binary(c.size, 5);
    WriteAll(local, content);
    const std::string remote = "/licence/7/xml/url.xml";

    RecordingRemote remoteCallback;
    ASSERT_TRUE(GetSessionContext().StartUpload(local.string(), remote, &remoteCallback, c.xml));
    ASSERT_TRUE(WaitUntil([&] { return !remoteCallback.uploads.empty(); }));

    EXPECT_EQ(remoteCallback.uploads,
              (std::vector<std::pair<std::string, bool>>{{remote, c.expectOk}}));
    EXPECT_EQ(remoteCallback.threads.front(), std::this_thread::get_id());
    std::vector<std::string> expected{"session op@example.com"};
    if (c.size != 0)
        expected.push_back((c.xml ? "xmlput " : "put ") + remote + " " + std::to_string(c.size));
    EXPECT_EQ(m_backend.GetRequests(), expected);
    if (c.expectOk)
        EXPECT_EQ(m_backend.GetFile(remote), content);
    else
        EXPECT_EQ(m_backend.GetFile(remote), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Cases, UploadTest,
                         ::testing::Values(UploadCase{"OneByte", 1, false},
                                           // More than two blocks, the last one short.
                                           UploadCase{"ThreeBlocksXml", 40000, true},
                                           UploadCase{"ExactlyOneBlock", 16384, false},
                                           // An empty file sends no put and fails at once.
                                           UploadCase{"Empty", 0, true, false, false},
                                           UploadCase{"Refused", 3000, false, true, false}),
                         [](const ::testing::TestParamInfo<UploadCase>& info) {
                             return info.param.name;
                         });

TEST_F(FileSessionsTest, AnUploadWithoutCallbackStillCompletes)
{
    SignInWithFiles();
    test::LogCapture log;
    const std::filesystem::path local = m_files / "a.txt";
    WriteAll(local, "abc");
    ASSERT_TRUE(GetSessionContext().StartUpload(local.string(), "a.txt", nullptr, false));
    ASSERT_TRUE(
        WaitUntil([&] { return log.ProgramLogContains("Successfully uploaded file: a.txt"); }));
    EXPECT_TRUE(log.ProgramLogContains("Upload file: " + local.string()));
    EXPECT_EQ(m_backend.GetFile("a.txt"), "abc");
}

TEST_F(FileSessionsTest, NothingStartsWithoutTheLink)
{
    RecordingRemote remoteCallback;
    SessionContext& session = GetSessionContext();
    // No profile.
    EXPECT_FALSE(session.StartDownload((m_files / "x").string(), "x", &remoteCallback));
    StartServer([](TestServer& server) { server.Always(testserver::LoginRule()); });
    UseProfile();
    LoadServerPlugin();
    // A profile and the plug-in, but the link is down.
    EXPECT_FALSE(session.StartDownload((m_files / "x").string(), "x", &remoteCallback));
    EXPECT_FALSE(session.StartUpload((m_files / "x").string(), "x", &remoteCallback, true));
    platform::PumpMessages();
    EXPECT_TRUE(remoteCallback.downloads.empty());
    EXPECT_TRUE(remoteCallback.uploads.empty());
}

// The system cannot start another thread: the transfer is refused at once, instead of being
// kept with a requester that never hears back.
TEST_F(FileSessionsTest, ATransferWhoseThreadCannotStartIsRefusedAndNotKept)
{
    SignInWithFiles();
    const std::filesystem::path local = m_files / "a.txt";
    WriteAll(local, "abc");
    RecordingRemote remoteCallback;
    Thread::SetThreadCreationFailsForTest(true);
    const bool download =
        GetSessionContext().StartDownload((m_files / "b.txt").string(), "b.txt", &remoteCallback);
    const bool upload =
        GetSessionContext().StartUpload(local.string(), "a.txt", &remoteCallback, false);
    Thread::SetThreadCreationFailsForTest(false);
    EXPECT_FALSE(download);
    EXPECT_FALSE(upload);
    EXPECT_EQ(m_plugin->GetTransferCount(), 0u);
    platform::PumpMessages();
    EXPECT_TRUE(remoteCallback.downloads.empty());
    EXPECT_TRUE(remoteCallback.uploads.empty());
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"a.txt"});
}

TEST_F(FileSessionsTest, TheLinksEndStopsARunningTransfer)
{
    SignInWithFiles([](TestServer& server) {
        // The file request of this name is never answered.
        server.Expect(testserver::When("VAZO0027C^never"));
    });
    const std::filesystem::path local = m_files / "never";
    WriteAll(local, "kept");
    RecordingRemote remoteCallback;
    ASSERT_TRUE(GetSessionContext().StartDownload(local.string(), "never", &remoteCallback));
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0027C"), test::kServerGuard));
    EXPECT_EQ(m_plugin->GetTransferCount(), 1u);

    DisconnectServer();
    EXPECT_EQ(m_plugin->GetTransferCount(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return !remoteCallback.downloads.empty(); }));
    EXPECT_EQ(remoteCallback.downloads,
              (std::vector<std::pair<std::string, bool>>{{"never", false}}));
    EXPECT_EQ(ReadAll(local), "kept");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"never"});
}

TEST_F(FileSessionsTest, ADownloadGoesThroughTheHttpProxy)
{
    if (!test::Tinyproxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::Tinyproxy proxy("proxyuser", "proxy-pass");
    ASSERT_TRUE(proxy.started()) << proxy.log();
    const std::string content = Binary(20000, 9);
    m_backend.PutFile("doc.xml", content);
    StartServer([&](TestServer& server) {
        server.Always(testserver::LoginRule());
        m_backend.Install(server);
    });
    Operator* profile = UseProfile();
    profile->m_proxyType = Operator::kHttpProxy;
    profile->m_proxyHost = "127.0.0.1";
    profile->m_proxyPort = proxy.port();
    profile->m_proxyLogin = "proxyuser";
    profile->m_proxyPassword = "proxy-pass";
    ASSERT_TRUE(SignIn(&m_plugin)) << proxy.log();

    const std::filesystem::path local = m_files / "doc.xml";
    RecordingRemote remoteCallback;
    ASSERT_TRUE(GetSessionContext().StartDownload(local.string(), "doc.xml", &remoteCallback));
    ASSERT_TRUE(WaitUntil([&] { return !remoteCallback.downloads.empty(); })) << proxy.log();
    EXPECT_TRUE(remoteCallback.downloads.front().second);
    EXPECT_EQ(ReadAll(local), content);
    // The main link and the transfer, both through the proxy.
    EXPECT_EQ(m_server->GetConnectionCount(), 2);
}

TEST_F(FileSessionsTest, TheDemoAccountDownloadsItsCustomLogoOnce)
{
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    ASSERT_GT(m_backend.LoadFolder(VEXLO_TESTSERVER_SCENARIOS "files"), 0);
    StartServer([&](TestServer& server) {
        m_backend.Install(server);
        scenario.Install(server);
    });
    UseProfile("operator@example.com");
    ASSERT_TRUE(SignIn(&m_plugin));
    const std::string remote = "/licence/1001/gfx/img/example-shop-logo.png";
    const std::filesystem::path local =
        std::filesystem::path(GetProgramFolder(kAccountXmlFolder)) / "example-shop-logo.png";
    ASSERT_TRUE(WaitUntil(
        [&] { return std::filesystem::exists(local) && m_plugin->GetTransferCount() == 0; }));
    EXPECT_EQ(ReadAll(local), m_backend.GetFile(remote));
    EXPECT_EQ(GetSessionContext().GetAccountProperty("logo_file"), "example-shop-logo.png");

    // The copy matches the account's digest now: the branding step asks for no logo. Only
    // the logo's requests are counted: the demo's sign-in may still fetch pictures and
    // documents of its own meanwhile.
    const auto logoRequests = [&] {
        const std::vector<std::string> requests = m_backend.GetRequests();
        return std::count_if(requests.begin(), requests.end(), [](const std::string& request) {
            return request.rfind("get ", 0) == 0 && request.find("logo") != std::string::npos;
        });
    };
    const auto before = logoRequests();
    EXPECT_EQ(before, 1);
    GetSessionContext().UpdateCustomLogo();
    platform::PumpMessages();
    EXPECT_EQ(logoRequests(), before);
}

// A picture the server does not have: the band is no longer shown here, and nothing tells
// the server to end the account's branding.
TEST_F(FileSessionsTest, ALogoThatCannotBeDownloadedHidesTheBandAndSendsNothing)
{
    class Frame final : public SessionFrame
    {
    public:
        void RefreshLogoPanel() override
        {
            shown.push_back(GetSessionContext().GetAccountFlag("use_custom_logo"));
        }
        void UpdateStatusUI(int) override {}
        void ShowLoginDialog() override {}
        void SetLoginProgressText(const std::string&) override {}
        void CloseLoginDialog() override {}
        void ClosePreferencesWindow() override {}
        void OnSessionReady() override {}
        void ShowInfoPopup(std::unique_ptr<PopupHandler>, const std::string&,
                           const std::string&) override
        {
        }
        void ShowScheduledEventDlg() override {}
        void ApplyCommunicatorMode(bool) override {}
        void RefreshProtocolStatus(std::u16string_view, int) override {}
        std::vector<bool> shown;
    } frame;
    SetSessionFrame(&frame);
    StartServer([&](TestServer& server) {
        server.Always(testserver::LoginRule());
        server.Always(testserver::ProcRule(
            "getLicenceProperties",
            testserver::ProcTable{{{"use_custom_logo", "1"},
                                   {"logo_name", "/licence/1001/gfx/img/gone.png"},
                                   {"logo_md5", "0123456789abcdef0123456789abcdef"}},
                                  2}));
        m_backend.Install(server);
    });
    UseProfile();
    ASSERT_TRUE(SignIn(&m_plugin));
    ASSERT_TRUE(WaitUntil([&] { return !frame.shown.empty() && !frame.shown.back(); }));
    EXPECT_FALSE(GetSessionContext().GetAccountFlag("use_custom_logo"));
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::path(GetProgramFolder(kAccountXmlFolder)) / "gone.png"));
    for (const std::string& line : m_server->GetReceivedLines())
        EXPECT_EQ(line.find("setLicenceProperty"), std::string::npos) << line;
    SetSessionFrame(nullptr);
}

struct SharedLogoCase
{
    const char* name;
    std::string backgroundRemote;
    std::string expectedBackgroundFile;
};

void PrintTo(const SharedLogoCase& c, std::ostream* out)
{
    *out << c.name;
}

class SharedLogoFileTest : public FileSessionsTest,
                           public ::testing::WithParamInterface<SharedLogoCase>
{
};

// The server names both pictures of the band so that they land in one local file: one
// download at most goes to it, and a second picture never takes the first one's file.
TEST_P(SharedLogoFileTest, TwoLogoPicturesNeverShareOneLocalFile)
{
    const SharedLogoCase& c = GetParam();
    const std::string logoRemote = "/licence/1001/gfx/img/shared.png";
    m_backend.PutFile(logoRemote, "the logo's bytes");
    m_backend.PutFile("/licence/1001/gfx/bg/shared.png", "the background's bytes");
    StartServer([&](TestServer& server) {
        server.Always(testserver::LoginRule());
        server.Always(testserver::ProcRule(
            "getLicenceProperties",
            testserver::ProcTable{{{"use_custom_logo", "1"},
                                   {"logo_name", logoRemote},
                                   {"logo_md5", "0123456789abcdef0123456789abcdef"},
                                   {"logo_background_name", c.backgroundRemote},
                                   {"logo_background_md5", "0123456789abcdef0123456789abcdef"}},
                                  2}));
        m_backend.Install(server);
    });
    UseProfile();
    ASSERT_TRUE(SignIn(&m_plugin));
    const auto gets = [&] {
        const std::vector<std::string> requests = m_backend.GetRequests();
        return std::count_if(requests.begin(), requests.end(), [](const std::string& request) {
            return request.rfind("get ", 0) == 0;
        });
    };
    // Both downloads are in the table before either asks for its file.
    ASSERT_TRUE(WaitUntil([&] { return gets() > 0 && m_plugin->GetTransferCount() == 0; }));
    EXPECT_EQ(gets(), 1);
    const std::filesystem::path local =
        std::filesystem::path(GetProgramFolder(kAccountXmlFolder)) / "shared.png";
    EXPECT_EQ(ReadAll(local), "the logo's bytes");
    const SessionContext& session = GetSessionContext();
    EXPECT_EQ(session.GetAccountProperty("logo_file"), "shared.png");
    EXPECT_EQ(session.GetAccountProperty("logo_background_file"), c.expectedBackgroundFile);
}

INSTANTIATE_TEST_SUITE_P(Cases, SharedLogoFileTest,
                         ::testing::Values(SharedLogoCase{"TheSamePicture",
                                                          "/licence/1001/gfx/img/shared.png",
                                                          "shared.png"},
                                           SharedLogoCase{"AnotherPictureOfTheSameName",
                                                          "/licence/1001/gfx/bg/shared.png", ""}),
                         [](const ::testing::TestParamInfo<SharedLogoCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace vexlo
