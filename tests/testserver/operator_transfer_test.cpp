// Files between operators through the test server's file proxy: both ends are the program's
// own transfer connections, joined by the proxy by their transfer id.

#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/text/text.h"
#include "server/commands.h"
#include "server/passon_handlers.h"
#include "server/thread.h"
#include "server/transfer_handler.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/tinyproxy.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_proxy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

using namespace vexlo;
using namespace vexlo::test;
using testserver::FileProxy;
using testserver::TestServer;

namespace {

std::string Binary(std::size_t size, unsigned seed = 7)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 17 + i / 251) & 0xFF);
    return bytes;
}

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The messages a transfer posts to its window, in order (main thread).
class RecordingWindows
{
public:
    RecordingWindows()
    {
        SetTransferWindowFactory([this](const std::shared_ptr<TransferHandler>& transfer) {
            auto record = std::make_shared<Record>();
            record->receiving = transfer->IsReceiving();
            m_records.push_back(record);
            return platform::CreateMessageWindow(
                [record](platform::HWND hwnd, platform::UINT message, platform::WPARAM w,
                         platform::LPARAM l) -> platform::LRESULT {
                    record->messages.push_back(message);
                    return platform::DefWindowProc(hwnd, message, w, l);
                });
        });
    }
    ~RecordingWindows() { SetTransferWindowFactory(nullptr); }

    struct Record
    {
        bool receiving = false;
        std::vector<platform::UINT> messages;
        bool Ended() const { return !messages.empty() && messages.back() == WM_TRANSFER_ENDED; }
        bool Has(platform::UINT message) const
        {
            return std::find(messages.begin(), messages.end(), message) != messages.end();
        }
    };
    const std::vector<std::shared_ptr<Record>>& Records() const { return m_records; }

private:
    std::vector<std::shared_ptr<Record>> m_records;
};

class OperatorTransferTest : public SignInFixture
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        m_files = m_dir.path() / "transfers";
        std::filesystem::create_directories(m_files);
    }

    void TearDown() override
    {
        OperatorTransfers::Instance().StopAll();
        platform::PumpMessages();
        SignInFixture::TearDown();
    }

    // Signs in against a server that is also the file proxy, named as such.
    void SignInWithProxy(const std::function<void(TestServer&)>& configure = {})
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            m_proxy.Install(server);
            if (configure)
                configure(server);
        });
        UseProfile();
        ASSERT_TRUE(SignIn(&m_plugin));
        GetSessionContext().loginInfo.fileProxy = m_server->GetAddress("localhost");
        m_params.login = "op@example.com";
        m_params.password = "secret";
        m_host = "localhost";
        m_params.serverHost = m_host.c_str();
        m_params.serverPort = static_cast<std::uint32_t>(m_server->GetPort());
    }

    // Bob, a colleague reached at bob@example.com, in the contact list as "c2".
    static RizerodStore& AddColleagueBob()
    {
        RizerodStore& store = GetRizerodStore();
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("2", "ZENTRAVO", "im", "$");
        store.StoreNewRizerod("c2", Props{{"1", "Bob"}, {"2", "bob@example.com"}}, true);
        return store;
    }

    bool AllEnded() const
    {
        for (const auto& record : m_windows.Records()) {
            if (!record->Ended())
                return false;
        }
        return OperatorTransfers::Instance().Count() == 0;
    }

    // The files of the folder (no temporary file left behind).
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_files))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    RecordingWindows m_windows;
    FileProxy m_proxy;
    ZentravoPlugin* m_plugin = nullptr;
    ConnectParams m_params;
    std::string m_host;
    std::filesystem::path m_files;
};

struct PipeCase
{
    const char* name;
    bool answerWithData; // the receiver reads the proxy's answer and file bytes together
};

class PipeTest : public OperatorTransferTest, public ::testing::WithParamInterface<PipeCase>
{
};

TEST_P(PipeTest, FortyThousandBytesArriveIdenticalInThreeBlocks)
{
    SignInWithProxy();
    m_proxy.SetAnswerWithData(GetParam().answerWithData);
    const std::string content = Binary(40000);
    const std::filesystem::path source = m_files / "report.bin";
    const std::filesystem::path target = m_files / "received.bin";
    WriteAll(source, content);
    WriteAll(target, "an older file of that name");
    const std::string id = "0123456789ABCDEF0123456789ABCDEF";

    ASSERT_TRUE(m_plugin->StartSendFile(source.string(), 40000, id, &m_params));
    ASSERT_TRUE(m_plugin->StartReceiveFile(target.string(), 40000, id, &m_params));
    ASSERT_TRUE(WaitUntil([&] { return m_windows.Records().size() == 2 && AllEnded(); }));

    EXPECT_EQ(ReadAll(target), content);
    EXPECT_EQ(m_proxy.GetPiped(id), content);
    // One block per send report, the last one cut at the size.
    EXPECT_EQ(m_proxy.GetChunkSizes(id), (std::vector<std::size_t>{16384, 16384, 7232}));
    EXPECT_EQ(FolderNames(), (std::vector<std::string>{"received.bin", "report.bin"}));
    for (const auto& record : m_windows.Records()) {
        EXPECT_TRUE(record->Has(WM_TRANSFER_ESTABLISHED));
        EXPECT_TRUE(record->Has(record->receiving ? WM_TRANSFER_RECEIVED : WM_TRANSFER_SENT));
        EXPECT_FALSE(record->Has(WM_TRANSFER_CONNECT_FAILED));
    }
    EXPECT_TRUE(m_boxes.Texts().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PipeTest,
                         ::testing::Values(PipeCase{"AnswerAlone", false},
                                           PipeCase{"AnswerWithData", true}),
                         [](const ::testing::TestParamInfo<PipeCase>& info) {
                             return std::string(info.param.name);
                         });

struct ReceiveCase
{
    const char* name;
    std::size_t offered;   // the size the receiver was told
    std::string delivered; // what the sending side delivers before it closes
    bool complete;
};

class ReceiveTest : public OperatorTransferTest, public ::testing::WithParamInterface<ReceiveCase>
{
};

TEST_P(ReceiveTest, TheFileReplacesTheTargetOnlyWhenWhole)
{
    const ReceiveCase& c = GetParam();
    SignInWithProxy();
    const std::string id = "FEDCBA9876543210FEDCBA9876543210";
    // The answer and the bytes come in one write.
    m_proxy.Offer(id, c.delivered);
    const std::filesystem::path target = m_files / "notes.txt";
    const std::string old = "the good copy";
    WriteAll(target, old);

    ASSERT_TRUE(m_plugin->StartReceiveFile(target.string(), static_cast<std::int64_t>(c.offered),
                                           id, &m_params));
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }));

    EXPECT_EQ(ReadAll(target), c.complete ? c.delivered.substr(0, c.offered) : old);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"notes.txt"});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveTest,
    ::testing::Values(ReceiveCase{"Exact", 40000, Binary(40000, 2), true},
                      // Bytes past the offered size are never written.
                      ReceiveCase{"MoreThanOffered", 1000, Binary(1500, 3), true},
                      ReceiveCase{"Interrupted", 40000, Binary(1000, 4), false}),
    [](const ::testing::TestParamInfo<ReceiveCase>& info) { return std::string(info.param.name); });

// Two offers saved into the same file at once: the one that ended last would replace the
// other's file unasked (the save dialog saw no file there yet). The second receive is not
// started and the operator hears why; another file is taken as usual.
TEST_F(OperatorTransferTest, ASecondReceiveIntoTheSameFileIsRefused)
{
    SignInWithProxy();
    std::filesystem::create_directories(m_files / "sub");
    const auto receiveTwice = [&](const std::filesystem::path& first,
                                  const std::filesystem::path& second, const std::string& ids) {
        // The first colleague's end hangs half-way: that receive goes on.
        m_proxy.OfferAndStall(ids + "1", "half");
        m_proxy.Offer(ids + "2", "0123456789");
        const bool firstStarted =
            m_plugin->StartReceiveFile(first.string(), 10, ids + "1", &m_params);
        const bool secondStarted =
            firstStarted && m_plugin->StartReceiveFile(second.string(), 10, ids + "2", &m_params);
        EXPECT_TRUE(firstStarted);
        return secondStarted;
    };
    const std::filesystem::path target = m_files / "report.pdf";
    const struct
    {
        const char* name;
        std::filesystem::path second;
        bool started;
    } cases[] = {
        {"SamePath", target, false},
        {"SpeltOtherwise", m_files / "sub" / ".." / "." / "report.pdf", false},
        {"AnotherFile", m_files / "report (2).pdf", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t boxes = m_boxes.Texts().size();
        const std::string ids = "0000111122223333444455556666E" + std::to_string(n++);
        EXPECT_EQ(receiveTwice(target, c.second, ids), c.started);
        const std::vector<std::string> texts = m_boxes.Texts();
        const std::vector<std::string> shown(texts.begin() + static_cast<std::ptrdiff_t>(boxes),
                                             texts.end());
        EXPECT_EQ(shown, c.started ? std::vector<std::string>{}
                                   : std::vector<std::string>{
                                         FormatResString(61588, IsolateText("report.pdf"))});
        // The other file arrives whole while the first receive still waits.
        if (c.started) {
            ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(c.second); }));
        }
        OperatorTransfers::Instance().StopAll();
        ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }));
        // Nothing half-received is left, and only a file that came whole is there.
        const std::vector<std::string> kept =
            c.started ? std::vector<std::string>{"report (2).pdf", "sub"}
                      : std::vector<std::string>{"sub"};
        EXPECT_EQ(FolderNames(), kept);
        if (c.started)
            std::filesystem::remove(c.second);
    }
    // A colleague's name, as the save dialog proposes it, is told as its characters.
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::string name = SafeOfferedFileName(row.text);
        const std::string ids = "0000111122223333444455556666F" + std::to_string(n++);
        EXPECT_FALSE(receiveTwice(m_files / name, m_files / name, ids));
        ASSERT_FALSE(m_boxes.Texts().empty());
        EXPECT_EQ(m_boxes.Texts().back(), FormatResString(61588, IsolateText(name)));
        OperatorTransfers::Instance().StopAll();
        ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }));
    }
}

// A received file gets the mode every new file of the operator gets: a strict umask keeps
// a colleague's file private.
TEST_F(OperatorTransferTest, AReceivedFileFollowsTheUmask)
{
    SignInWithProxy();
    const struct
    {
        const char* name;
        mode_t mask;
        mode_t mode;
    } cases[] = {{"private.txt", 077, 0600}, {"shared.txt", 022, 0644}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = "0000111122223333444455556666CCC" + std::to_string(n++);
        m_proxy.Offer(id, "the content");
        const std::filesystem::path target = m_files / c.name;
        // Only while the transfer opens its file: the mask is the process's.
        const mode_t saved = ::umask(c.mask);
        const bool started = m_plugin->StartReceiveFile(target.string(), 11, id, &m_params);
        ::umask(saved);
        ASSERT_TRUE(started);
        ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }));
        EXPECT_EQ(ReadAll(target), "the content");
        struct stat status = {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, c.mode);
    }
}

TEST_F(OperatorTransferTest, AnAcceptedFileFromASilentColleagueEndsAfterAMinute)
{
    // The colleague's end never joins (or stops sending): the receiving end gives up once no
    // byte came for the limit, removes its partial file and says why.
    struct Case
    {
        const char* name;
        std::string delivered; // bytes that came before the colleague went silent
    };
    const Case cases[] = {{"nothing ever came", ""}, {"stopped half-way", Binary(1000, 5)}};
    SignInWithProxy();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClock clock;
        SetTransferTickSource(clock.Source());
        const std::string id = c.delivered.empty() ? "00000000000000000000000000000001"
                                                   : "00000000000000000000000000000002";
        if (!c.delivered.empty())
            m_proxy.OfferAndStall(id, c.delivered);
        const std::filesystem::path target = m_files / "silent.bin";
        ASSERT_TRUE(m_plugin->StartReceiveFile(target.string(), 40000, id, &m_params));
        const std::shared_ptr<TransferHandler> transfer =
            OperatorTransfers::Instance().Find(id, true);
        ASSERT_TRUE(transfer);
        // The receiving end is connected and has named the transfer to the proxy.
        ASSERT_TRUE(WaitUntil([&] {
            const std::vector<std::string> events = m_proxy.GetEvents();
            return std::find(events.begin(), events.end(), "receive " + id) != events.end() &&
                   transfer->GetBytesDone() == static_cast<std::int64_t>(c.delivered.size());
        }));
        // The bytes are stamped once the handler has taken them: the clock moves only after
        // the session has looked at it again, or the stamp could take the moved time.
        ASSERT_TRUE(clock.WaitReads(2));

        // 60 whole seconds are not more than the limit.
        clock.Advance(60999);
        ASSERT_TRUE(clock.WaitReads(2));
        platform::PumpMessages();
        EXPECT_FALSE(AllEnded());
        clock.Advance(1);
        ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }));
        EXPECT_TRUE(transfer->IsStalled());
        EXPECT_FALSE(transfer->IsComplete());
        EXPECT_EQ(FolderNames(), std::vector<std::string>{});
        SetTransferTickSource(nullptr);
    }
}

TEST_F(OperatorTransferTest, ARefusalEndsTheWaitingSender)
{
    SignInWithProxy();
    const std::filesystem::path source = m_files / "plan.txt";
    WriteAll(source, Binary(5000));
    const std::string id = "AAAABBBBCCCCDDDDEEEEFFFF00001111";
    ASSERT_TRUE(m_plugin->StartSendFile(source.string(), 5000, id, &m_params));
    ASSERT_TRUE(WaitUntil([&] {
        const auto events = m_proxy.GetEvents();
        return std::find(events.begin(), events.end(), "send " + id) != events.end();
    }));
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);

    // The colleague's answer comes relayed on the main link.
    const int link = m_server->FindSignedIn("op@example.com");
    m_server->Push(CmdSendFileAnswer("op@example.com", "plan.txt", id, 0).GetText(), link);
    ASSERT_TRUE(WaitUntil([&] { return m_windows.Records().size() == 1 && AllEnded(); }));

    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{
                  "Operator refused to receive the document: \u2068plan.txt\u2069."});
    EXPECT_FALSE(m_windows.Records().front()->Has(WM_TRANSFER_ESTABLISHED));
    // The proxy sees the sender's connection end.
    EXPECT_TRUE(WaitUntil([&] {
        const auto events = m_proxy.GetEvents();
        return std::find(events.begin(), events.end(), "closed " + id) != events.end();
    }));
}

TEST_F(OperatorTransferTest, AnAcceptanceLeavesTheSenderWaiting)
{
    SignInWithProxy();
    const std::filesystem::path source = m_files / "plan.txt";
    WriteAll(source, Binary(5000));
    const std::string id = "AAAABBBBCCCCDDDDEEEEFFFF00002222";
    ASSERT_TRUE(m_plugin->StartSendFile(source.string(), 5000, id, &m_params));
    const int link = m_server->FindSignedIn("op@example.com");
    m_server->Push(CmdSendFileAnswer("op@example.com", "plan.txt", id, 1).GetText(), link);
    // A later line on the link shows that the answer was handled.
    m_server->Push("VAZO0001P^bob@example.com^ZTOP0011C&#45;x&#45;1&#45;other", link);
    platform::PumpMessagesUntil([] { return false; }, 300);
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(OperatorTransferTest, FilesThatCannotBeSentStartNothing)
{
    SignInWithProxy();
    const std::filesystem::path empty = m_files / "empty.txt";
    WriteAll(empty, "");
    const std::filesystem::path quoted = m_files / "the \"final\" plan.txt";
    WriteAll(quoted, Binary(10));
    const int connections = m_server->GetConnectionCount();

    struct Case
    {
        const char* name;
        bool receiving;
        std::string path;
        std::int64_t size;
        std::string box;
    };
    const Case cases[] = {
        {"EmptyFile", false, empty.string(), 0, "Unable to send the file. File is empty."},
        {"EmptyOffer", true, (m_files / "x.txt").string(), 0,
         "Unable to send the file. File is empty."},
        {"MissingFile", false, (m_files / "gone.txt").string(), 10,
         "Unable to open the file. Make sure it is not used by other programs."},
        // A receive names the folder's trouble, not a program that might hold the file.
        {"MissingFolder", true, (m_files / "no" / "such" / "x.txt").string(), 10,
         FormatResString2(61589, IsolateText("x.txt"), std::system_category().message(ENOENT))},
        {"FileForAFolder", true, (empty / "x.txt").string(), 10,
         FormatResString2(61589, IsolateText("x.txt"), std::system_category().message(ENOTDIR))},
    };
    for (const Case& c : cases) {
        const std::size_t before = m_boxes.Texts().size();
        const bool started = c.receiving
                                 ? m_plugin->StartReceiveFile(c.path, c.size, "ID1", &m_params)
                                 : m_plugin->StartSendFile(c.path, c.size, "ID1", &m_params);
        EXPECT_FALSE(started) << c.name;
        ASSERT_EQ(m_boxes.Texts().size(), before + 1) << c.name;
        EXPECT_EQ(m_boxes.Texts().back(), c.box) << c.name;
    }
    // A colleague's name, as the save dialog proposes it, is told as its characters.
    for (const test::HostileText& row : test::HostileTexts()) {
        const std::string name = SafeOfferedFileName(row.text);
        EXPECT_FALSE(
            m_plugin->StartReceiveFile((m_files / "no" / name).string(), 10, "ID1", &m_params))
            << row.name;
        ASSERT_FALSE(m_boxes.Texts().empty());
        EXPECT_EQ(m_boxes.Texts().back(), FormatResString2(61589, IsolateText(name),
                                                           std::system_category().message(ENOENT)))
            << row.name;
    }
    platform::PumpMessagesUntil([] { return false; }, 100);
    EXPECT_EQ(m_server->GetConnectionCount(), connections);
    EXPECT_TRUE(m_windows.Records().empty());
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 0u);
}

TEST_F(OperatorTransferTest, AProxyThatCannotBeReachedFailsToConnect)
{
    SignInWithProxy();
    const std::filesystem::path source = m_files / "a.txt";
    WriteAll(source, "abc");
    ConnectParams params = m_params;
    params.serverPort = 1; // nothing listens there
    ASSERT_TRUE(m_plugin->StartSendFile(source.string(), 3, "ID2", &params));
    ASSERT_TRUE(WaitUntil([&] { return m_windows.Records().size() == 1 && AllEnded(); }));
    EXPECT_TRUE(m_windows.Records().front()->Has(WM_TRANSFER_CONNECT_FAILED));
}

// A transfer whose connection cannot even be started (no server to connect to) ends at once:
// its window hears that it failed to connect, it leaves the table, no half-made file stays,
// and the file it would have saved into is received into as usual afterwards.
TEST_F(OperatorTransferTest, ATransferWhoseConnectionNeverStartsEndsAtOnce)
{
    SignInWithProxy();
    const std::filesystem::path source = m_files / "report.bin";
    const std::filesystem::path target = m_files / "received.bin";
    WriteAll(source, "0123456789");
    ConnectParams noServer = m_params;
    noServer.serverHost = nullptr;
    const struct
    {
        const char* name;
        bool receiving;
    } cases[] = {{"Send", false}, {"Receive", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t windows = m_windows.Records().size();
        const std::string id = std::string("0000AAAA1111BBBB2222CCCC") + c.name;
        EXPECT_FALSE(c.receiving ? m_plugin->StartReceiveFile(target.string(), 10, id, &noServer)
                                 : m_plugin->StartSendFile(source.string(), 10, id, &noServer));
        EXPECT_EQ(OperatorTransfers::Instance().Count(), 0u);
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"report.bin"});
        ASSERT_EQ(m_windows.Records().size(), windows + 1);
        const auto record = m_windows.Records().back();
        EXPECT_TRUE(WaitUntil([&] { return record->Has(WM_TRANSFER_CONNECT_FAILED); }));
    }
    const std::string id = "0000AAAA1111BBBB2222CCCCAgain";
    m_proxy.Offer(id, "abcdefghij");
    ASSERT_TRUE(m_plugin->StartReceiveFile(target.string(), 10, id, &m_params));
    ASSERT_TRUE(WaitUntil([&] { return OperatorTransfers::Instance().Count() == 0; }));
    EXPECT_EQ(ReadAll(target), "abcdefghij");
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// A receive that has put its file in place no longer holds that file, even while it waits
// for the main thread to let it go: the next offer saved there is taken, not refused.
TEST_F(OperatorTransferTest, AFileJustReceivedIsReceivedIntoAgain)
{
    SignInWithProxy();
    const std::filesystem::path target = m_files / "notes.txt";
    const std::string firstId = "0000DDDD1111EEEE2222FFFF3333AAA1";
    const std::string secondId = "0000DDDD1111EEEE2222FFFF3333AAA2";
    m_proxy.Offer(firstId, "first copy");
    ASSERT_TRUE(m_plugin->StartReceiveFile(target.string(), 10, firstId, &m_params));
    const std::shared_ptr<TransferHandler> first =
        OperatorTransfers::Instance().Find(firstId, true);
    ASSERT_TRUE(first);
    // The main thread is not pumped meanwhile, so the ended receive stays in the table.
    for (int i = 0; i < 2000 && !first->IsComplete(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(first->IsComplete());
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);
    EXPECT_EQ(ReadAll(target), "first copy");

    m_proxy.Offer(secondId, "second one");
    EXPECT_TRUE(m_plugin->StartReceiveFile(target.string(), 10, secondId, &m_params));
    ASSERT_TRUE(WaitUntil([&] { return AllEnded(); }));
    EXPECT_EQ(ReadAll(target), "second one");
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"notes.txt"});
    EXPECT_TRUE(m_boxes.Texts().empty());
}

TEST_F(OperatorTransferTest, AnAcceptedFileComesThroughTheHttpProxy)
{
    if (!test::Tinyproxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::Tinyproxy tunnel("proxyuser", "proxy-pass");
    ASSERT_TRUE(tunnel.started()) << tunnel.log();
    StartServer([&](TestServer& server) {
        server.Always(testserver::LoginRule());
        m_proxy.Install(server);
    });
    Operator* profile = UseProfile();
    profile->m_proxyType = Operator::kHttpProxy;
    profile->m_proxyHost = "127.0.0.1";
    profile->m_proxyPort = tunnel.port();
    profile->m_proxyLogin = "proxyuser";
    profile->m_proxyPassword = "proxy-pass";
    ASSERT_TRUE(SignIn(&m_plugin)) << tunnel.log();
    GetSessionContext().loginInfo.fileProxy = m_server->GetAddress("localhost");
    const std::string id = "0000111122223333444455556666AAAA";
    const std::string content = Binary(20000, 5);
    m_proxy.Offer(id, content);
    const std::filesystem::path target = m_files / "through the proxy.bin";

    ASSERT_TRUE(GetSessionContext().AcceptFile(id, target.string(), 20000));
    ASSERT_TRUE(WaitUntil([&] { return m_windows.Records().size() == 1 && AllEnded(); }))
        << tunnel.log();
    EXPECT_EQ(ReadAll(target), content);
    // The main link and the transfer, both through the tunnel with TLS inside.
    EXPECT_EQ(m_server->GetConnectionCount(), 2);
    const std::string log = tunnel.log();
    const std::string request = "CONNECT localhost:" + std::to_string(m_server->GetPort());
    std::size_t requests = 0;
    for (std::size_t at = log.find(request); at != std::string::npos;
         at = log.find(request, at + 1))
        ++requests;
    EXPECT_EQ(requests, 2u) << log;
}

TEST_F(OperatorTransferTest, TheSaveDialogProposesOnlyTheOfferedName)
{
    SignInWithProxy();
    const std::string id = "0000111122223333444455556666BBBB";
    m_proxy.Offer(id, "twelve bytes");
    std::vector<std::string> proposed;
    const std::filesystem::path target = m_files / "chosen.txt";
    GetTransferFileDialogs().chooseSaveTarget = [&](const std::string& name) {
        proposed.push_back(name);
        return target.string();
    };
    ASSERT_TRUE(GetSessionContext().ChooseAndAcceptFile(id, "../../.profile", 12));
    ASSERT_TRUE(WaitUntil([&] { return m_windows.Records().size() == 1 && AllEnded(); }));
    EXPECT_EQ(ReadAll(target), "twelve bytes");
    EXPECT_FALSE(std::filesystem::exists(m_dir.path() / ".profile"));

    // Without the link nobody is asked.
    DisconnectServer();
    ASSERT_TRUE(WaitUntil([&] { return !m_plugin->IsConnected(); }));
    EXPECT_FALSE(GetSessionContext().ChooseAndAcceptFile(id, "x.txt", 12));
    GetTransferFileDialogs().chooseSaveTarget = nullptr;
    // Without its leading dot: the file is not saved hidden.
    EXPECT_EQ(proposed, std::vector<std::string>{"profile"});
}

TEST_F(OperatorTransferTest, SendFileOffersTheFileToTheContact)
{
    SignInWithProxy();
    GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
    AddColleagueBob();
    const std::filesystem::path source = m_files / "big plan.txt";
    WriteAll(source, Binary(3000));

    EXPECT_FALSE(GetSessionContext().SendFile("nobody", source.string()));
    ASSERT_TRUE(GetSessionContext().SendFile("c2", source.string()));
    const auto offer =
        m_server->WaitForCommand(testserver::Pattern("VAZO0001P^bob@example.com"), kServerGuard);
    ASSERT_TRUE(offer);
    Fields fields = offer->fields;
    ASSERT_GE(fields.size(), 3u);
    // The nested offer: own login, transfer id, the name without folder, the size.
    const std::string nested = fields[2];
    EXPECT_EQ(nested.rfind("ZTOP0010C&#45;op@example.com&#45;", 0), 0u) << nested;
    EXPECT_NE(nested.find("&#45;big plan.txt&#45;3000"), std::string::npos) << nested;
    const std::string id =
        nested.substr(std::string("ZTOP0010C&#45;op@example.com&#45;").size(), 32);
    EXPECT_NE(OperatorTransfers::Instance().Find(id, false), nullptr);
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);
}

// A file is offered whatever its name: one that is no UTF-8 (named in another encoding, as the
// desktop's Send To hands it over byte for byte) is offered under the name read in the ANSI
// code page. An offer that cannot go out starts no transfer that waits for an answer in vain.
TEST_F(OperatorTransferTest, AFileOfAnyNameIsOfferedOrNothingWaits)
{
    SignInWithProxy();
    RizerodStore& store = AddColleagueBob();
    // Each file name with the name the colleague is offered.
    std::vector<std::pair<std::string, std::string>> names{
        {"r\xE9sum\xE9.txt", "r\u00E9sum\u00E9.txt"}};
    for (const test::HostileText& row : test::HostileTexts()) {
        // What a file name can hold.
        if (row.text.find_first_of(std::string("/\0", 2)) != std::string::npos ||
            row.text.size() >= 200)
            continue;
        // The link carries a line break as CR LF.
        std::string offered;
        for (const char c : platform::AnsiToUtf8(row.text)) {
            if (c == '\n' && (offered.empty() || offered.back() != '\r'))
                offered += '\r';
            offered += c;
        }
        names.emplace_back(row.text, offered);
    }
    for (const auto& [name, offered] : names) {
        SCOPED_TRACE(offered);
        const std::filesystem::path source = m_files / name;
        WriteAll(source, Binary(10));
        const std::size_t running = OperatorTransfers::Instance().Count();
        ASSERT_TRUE(GetSessionContext().SendFile("c2", source.string()));
        EXPECT_EQ(OperatorTransfers::Instance().Count(), running + 1);
        const auto offer = m_server->WaitForCommand(
            testserver::Pattern("VAZO0001P^bob@example.com"), kServerGuard);
        ASSERT_TRUE(offer);
        Fields fields = offer->fields;
        ASSERT_EQ(PassonHandler::Unpack(fields), 3u);
        ASSERT_EQ(fields.size(), 8u);
        EXPECT_EQ(fields[3], "ZTOP0010C");
        EXPECT_EQ(fields[6], offered);
        EXPECT_EQ(fields[7], "10");
    }

    // A colleague whose id cannot go on the link: nothing is left waiting for their answer.
    store.StoreNewRizerod("c3", Props{{"1", "Carl"}, {"2", "carl\xFF@example.com"}}, true);
    const std::filesystem::path plan = m_files / "plan.txt";
    WriteAll(plan, Binary(10));
    const std::size_t running = OperatorTransfers::Instance().Count();
    EXPECT_FALSE(GetSessionContext().SendFile("c3", plan.string()));
    EXPECT_TRUE(WaitUntil([&] { return OperatorTransfers::Instance().Count() == running; }));
}

// A file offered to Bob is answered by Bob alone: another colleague's refusal, on their own
// login, neither ends the offer nor tells the operator of a refusal.
TEST_F(OperatorTransferTest, OnlyTheColleagueOfferedTheFileAnswersTheOffer)
{
    SignInWithProxy();
    AddColleagueBob();
    const std::filesystem::path source = m_files / "plan.txt";
    WriteAll(source, Binary(3000));
    ASSERT_TRUE(GetSessionContext().SendFile("c2", source.string()));
    const auto offer =
        m_server->WaitForCommand(testserver::Pattern("VAZO0001P^bob@example.com"), kServerGuard);
    ASSERT_TRUE(offer);
    ASSERT_GE(offer->fields.size(), 3u);
    const std::string head = "ZTOP0010C&#45;op@example.com&#45;";
    ASSERT_EQ(offer->fields[2].rfind(head, 0), 0u) << offer->fields[2];
    const std::string id = offer->fields[2].substr(head.size(), 32);

    const int link = m_server->FindSignedIn("op@example.com");
    m_server->Push(CmdSendFileAnswer("eve@example.com", "plan.txt", id, 0).GetText(), link);
    m_server->Push(CmdSendFileAnswer("eve@example.com", "plan.txt", id, 3).GetText(), link);
    // Bob's own answer comes after them on the link: once it is handled, so were they.
    m_server->Push(CmdSendFileAnswer("Bob@example.com", "plan.txt", id, 2).GetText(), link);
    const std::string bobs = "Failed to send the document \u2068plan.txt\u2069.\r\nUser doesn't "
                             "have you in contacts list.";
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> texts = m_boxes.Texts();
        return std::find(texts.begin(), texts.end(), bobs) != texts.end() && AllEnded();
    }));
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{bobs});
}

// A colleague's program that repeats its refusal, or answers offers that were never made, would
// open a box for each answer, one over the other: only the first answer to an offer still
// waiting is told.
TEST_F(OperatorTransferTest, RepeatedAnswersAndAnswersToNoOfferOpenNoBoxes)
{
    SignInWithProxy();
    AddColleagueBob();
    const std::string head = "ZTOP0010C&#45;op@example.com&#45;";
    const auto offerTo = [&](const std::string& name) {
        const std::filesystem::path source = m_files / name;
        WriteAll(source, Binary(3000));
        EXPECT_TRUE(GetSessionContext().SendFile("c2", source.string()));
        const auto offer = m_server->WaitForCommand(
            testserver::Pattern("VAZO0001P^bob@example.com"), kServerGuard);
        return offer && offer->fields.size() >= 3 ? offer->fields[2].substr(head.size(), 32)
                                                  : std::string();
    };
    const std::string plan = offerTo("plan.txt");
    const std::string memo = offerTo("memo.txt");
    ASSERT_FALSE(plan.empty());
    ASSERT_FALSE(memo.empty());

    const int link = m_server->FindSignedIn("op@example.com");
    for (int i = 0; i < 30; ++i) {
        m_server->Push(CmdSendFileAnswer("bob@example.com", "plan.txt", plan, 0).GetText(), link);
        m_server->Push(CmdSendFileAnswer("bob@example.com", "plan.txt", plan, 2).GetText(), link);
    }
    std::size_t unknown = 0;
    for (const HostileText& name : HostileTexts())
        m_server->Push(CmdSendFileAnswer("bob@example.com", name.text,
                                         "FFFF0000FFFF0000FFFF0000" + std::to_string(++unknown), 0)
                           .GetText(),
                       link);
    // The answer to the second offer comes last: once it is told, the others were handled.
    m_server->Push(CmdSendFileAnswer("bob@example.com", "memo.txt", memo, 0).GetText(), link);
    const std::string memoText = "Operator refused to receive the document: \u2068memo.txt\u2069.";
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> texts = m_boxes.Texts();
        return std::find(texts.begin(), texts.end(), memoText) != texts.end();
    }));
    EXPECT_EQ(m_boxes.Texts(),
              (std::vector<std::string>{
                  "Operator refused to receive the document: \u2068plan.txt\u2069.", memoText}));
}

// A colleague who signs out with an offer still open can no longer answer it: the sender's
// wait ends and they are told, while an offer to another colleague goes on waiting.
TEST_F(OperatorTransferTest, AnOfferTheColleagueLeftUnansweredAtSignOutEnds)
{
    SignInWithProxy();
    RizerodStore& store = AddColleagueBob();
    store.StoreNewRizerod("c3", Props{{"1", "Cy"}, {"2", "cy@example.com"}}, true);
    const std::filesystem::path source = m_files / "plan.txt";
    WriteAll(source, Binary(3000));
    ASSERT_TRUE(GetSessionContext().SendFile("c2", source.string()));
    ASSERT_TRUE(GetSessionContext().SendFile("c3", source.string()));
    ASSERT_TRUE(
        m_server->WaitForCommand(testserver::Pattern("VAZO0001P^cy@example.com"), kServerGuard));
    ASSERT_EQ(OperatorTransfers::Instance().Count(), 2u);

    const int link = m_server->FindSignedIn("op@example.com");
    // Someone without an offer signs out first: nothing ends, nobody is told.
    m_server->Push("VAZO0005R^dan@example.com", link);
    m_server->Push("VAZO0005R^bob@example.com", link);
    ASSERT_TRUE(WaitUntil([&] { return OperatorTransfers::Instance().Count() == 1; }));
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{"\u2068Bob\u2069 signed out before answering your offer of "
                                       "the file \u2068plan.txt\u2069. The file was not sent."});
    // Cy's offer still waits for Cy's answer.
    platform::PumpMessagesUntil([] { return false; }, 200);
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 1u);
    // The server spells Cy's login in other letters than the contact holds: the same login.
    m_server->Push("VAZO0005R^CY@Example.com", link);
    ASSERT_TRUE(WaitUntil(
        [&] { return OperatorTransfers::Instance().Count() == 0 && m_boxes.Texts().size() == 2; }));
    EXPECT_EQ(m_boxes.Texts().back(), "\u2068Cy\u2069 signed out before answering your offer of "
                                      "the file \u2068plan.txt\u2069. The file was not sent.");
}

// The colleague's answer, and their sign-out, come relayed on the main link: once it is lost
// the offers still waiting end and the operator is told of each, rather than wait for an
// answer that can no longer arrive.
TEST_F(OperatorTransferTest, AnOfferWaitingWhenTheLinkDropsEndsAndIsTold)
{
    SignInWithProxy();
    const std::string hostile = "%s %d %n %1 %2 %%";
    RizerodStore& store = GetRizerodStore();
    store.AddDictionaryRow("1", "name", "text", "$");
    store.AddDictionaryRow("2", "ZENTRAVO", "im", "$");
    store.StoreNewRizerod("c2", Props{{"1", hostile}, {"2", "bob@example.com"}}, true);
    const std::filesystem::path source = m_files / "plan.txt";
    WriteAll(source, Binary(3000));
    ASSERT_TRUE(GetSessionContext().SendFile("c2", source.string()));
    ASSERT_TRUE(
        m_server->WaitForCommand(testserver::Pattern("VAZO0001P^bob@example.com"), kServerGuard));
    ASSERT_EQ(OperatorTransfers::Instance().Count(), 1u);

    m_server->Drop(m_server->FindSignedIn("op@example.com"));
    ASSERT_TRUE(WaitUntil([&] { return m_windows.Records().size() == 1 && AllEnded(); }));
    ASSERT_TRUE(WaitUntil([&] { return !m_boxes.Texts().empty(); }));
    EXPECT_EQ(m_boxes.Texts().back(),
              "The connection to the server was lost before \u2068" + hostile +
                  "\u2069 answered your offer of the file \u2068plan.txt\u2069, so their answer "
                  "can no longer reach you. The file was not sent. Offer it again once you are "
                  "back online.");
    EXPECT_FALSE(m_windows.Records().front()->Has(WM_TRANSFER_ESTABLISHED));
}

// A file chosen for colleagues that does not go to one of them (no user id on the server's
// network, or the link went while the dialog was open) is named, never dropped unsaid.
TEST_F(OperatorTransferTest, AChosenFileThatDoesNotGoIsToldToTheOperator)
{
    SignInWithProxy();
    GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
    RizerodStore& store = AddColleagueBob();
    store.StoreNewRizerod("c3", Props{{"1", "Cy"}, {"2", "cy@example.com"}}, true);
    store.StoreNewRizerod("c4", Props{{"1", "Dan"}}, true);
    const std::filesystem::path plan = m_files / "big plan.txt";
    WriteAll(plan, Binary(100));
    const std::filesystem::path gone = m_files / "gone.txt";
    const std::filesystem::path empty = m_files / "empty.txt";
    WriteAll(empty, "");
    bool dropLink = false;
    std::filesystem::path file;
    GetTransferFileDialogs().chooseFileToSend = [&] {
        if (dropLink) {
            DisconnectServer();
            WaitUntil([&] { return !m_plugin->IsConnected(); });
        }
        return file.string();
    };
    const std::string failed = "Failed to send the document \u2068big plan.txt\u2069.";
    const std::string offline =
        "The document \u2068big plan.txt\u2069 was not sent: the connection to the server was "
        "lost while you chose it. Send it again once you are back online.";
    const std::string cannotOpen =
        "Unable to open the file. Make sure it is not used by other programs.";
    struct Case
    {
        const char* name;
        std::filesystem::path file;
        std::vector<std::string> ids;
        bool dropLink; // the link goes while the file is chosen
        bool result;
        std::size_t started;
        std::vector<std::string> boxes;
    };
    // The link's case last: nothing is sent after it.
    const Case cases[] = {
        {"NoUserId", plan, {"c4"}, false, false, 0, {failed}},
        {"OneOfTwoHasNoUserId", plan, {"c2", "c4"}, false, true, 1, {failed}},
        // A file that cannot be opened is told once, not once for each recipient.
        {"GoneFileToThree",
         gone,
         {"c2", "c4", "c3"},
         false,
         false,
         0,
         {cannotOpen, "Failed to send the document \u2068gone.txt\u2069."}},
        {"EmptyFileToTwo",
         empty,
         {"c2", "c3"},
         false,
         false,
         0,
         {"Unable to send the file. File is empty.",
          "Failed to send the document \u2068empty.txt\u2069."}},
        {"LinkGoneWhileChoosing", plan, {"c2"}, true, false, 0, {offline}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dropLink = c.dropLink;
        file = c.file;
        const std::size_t boxes = m_boxes.Texts().size();
        const std::size_t running = OperatorTransfers::Instance().Count();
        std::string chosen;
        const bool result = c.ids.size() == 1
                                ? GetSessionContext().ChooseAndSendFile(&chosen, c.ids.front())
                                : GetSessionContext().ChooseAndSendFileToMany(&chosen, c.ids);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(OperatorTransfers::Instance().Count(), running + c.started);
        const std::vector<std::string> shown = m_boxes.Texts();
        ASSERT_GE(shown.size(), boxes);
        EXPECT_EQ(std::vector<std::string>(shown.begin() + boxes, shown.end()), c.boxes);
    }
    GetTransferFileDialogs().chooseFileToSend = nullptr;
}

// The operator said where to save an offered file, but the link went meanwhile: no transfer
// can start, and the operator is told so instead of waiting for a file that never comes.
TEST_F(OperatorTransferTest, ASaveTargetChosenAfterTheLinkWentIsToldToTheOperator)
{
    SignInWithProxy();
    const std::string id = "0000111122223333444455556666DDDD";
    m_proxy.Offer(id, "twelve bytes");
    const std::filesystem::path target = m_files / "chosen.txt";
    GetTransferFileDialogs().chooseSaveTarget = [&](const std::string&) {
        DisconnectServer();
        WaitUntil([&] { return !m_plugin->IsConnected(); });
        return target.string();
    };
    EXPECT_FALSE(GetSessionContext().ChooseAndAcceptFile(id, "../notes.txt", 12));
    GetTransferFileDialogs().chooseSaveTarget = nullptr;
    // The name is the one proposed for saving, not the colleague's path.
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{
                  "The document \u2068notes.txt\u2069 will not be received: the connection to "
                  "the server was lost while you chose where to save it. Ask your colleague to "
                  "send it again once you are back online."});
    EXPECT_TRUE(m_windows.Records().empty());
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 0u);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{});
}

// A colleague offers a file under the id of a transfer that runs already: a receive of
// theirs, or a file this operator is sending. The offer is refused to them at once, and an
// offer of that id shown before is not received when accepted (the operator hears why): a
// second transfer under one id would be the one found by whatever stops the first by its id.
TEST_F(OperatorTransferTest, AnOfferUnderAnIdInUseIsRefusedAndLeavesTheRunningTransfer)
{
    SignInWithProxy();
    AddColleagueBob();
    const std::string bob = "bob@example.com";
    const int link = m_server->FindSignedIn("op@example.com");

    // Bob's file comes half-way and his end hangs: the receive runs.
    const std::string receiving = "0000111122223333444455556666A001";
    m_proxy.OfferAndStall(receiving, "half");
    ASSERT_TRUE(GetSessionContext().AcceptFile(receiving, (m_files / "bobs.txt").string(), 10));
    const std::shared_ptr<TransferHandler> receive =
        OperatorTransfers::Instance().Find(receiving, true);
    ASSERT_TRUE(receive);
    ASSERT_TRUE(WaitUntil([&] { return receive->GetBytesDone() == 4; }));
    // This operator offers Bob a file: the send waits for his answer.
    const std::filesystem::path source = m_files / "plan.txt";
    WriteAll(source, Binary(3000));
    ASSERT_TRUE(GetSessionContext().SendFile("c2", source.string()));
    const auto offer =
        m_server->WaitForCommand(testserver::Pattern("VAZO0001P^" + bob), kServerGuard);
    ASSERT_TRUE(offer);
    ASSERT_GE(offer->fields.size(), 3u);
    const std::string head = "ZTOP0010C&#45;op@example.com&#45;";
    ASSERT_EQ(offer->fields[2].rfind(head, 0), 0u) << offer->fields[2];
    const std::string sending = offer->fields[2].substr(head.size(), 32);
    const std::shared_ptr<TransferHandler> send =
        OperatorTransfers::Instance().Find(sending, false);
    ASSERT_TRUE(send);

    std::vector<std::string> shown;
    GetRelayHooks().incomingFile = [&shown](const std::string&, const std::string&, std::int64_t,
                                            const std::string& transferId) {
        shown.push_back(transferId);
    };
    const std::string fresh = "0000111122223333444455556666A002";
    for (const std::string& id : {receiving, sending, fresh})
        m_server->Push(CmdSendFileQuestion(bob, id, bob, "a.txt", 10).GetText(), link);
    // The offers are handled in order: once the last one shows, the others were handled.
    ASSERT_TRUE(WaitUntil([&] { return !shown.empty(); }));
    GetRelayHooks().incomingFile = nullptr;
    EXPECT_EQ(shown, std::vector<std::string>{fresh});
    const auto refused = [&](const std::string& id) {
        const std::vector<std::string> lines = m_server->GetReceivedLines();
        return std::find(lines.begin(), lines.end(),
                         CmdSendFileAnswer(bob, "a.txt", id, 0).GetText()) != lines.end();
    };
    EXPECT_TRUE(WaitUntil([&] { return refused(sending); }));
    // The repeat of the offer being received is answered nothing: Bob's end knows that id by
    // the send of the file coming in, which a "no" would end. Lines arrive in order, so a
    // refusal of it would be here by now.
    EXPECT_FALSE(refused(receiving));
    EXPECT_FALSE(refused(fresh));
    EXPECT_TRUE(m_boxes.Texts().empty());

    // Offers of these ids that were shown before: accepting one starts no second transfer
    // under the id, and the name the save dialog would have proposed tells which.
    int asked = 0;
    GetTransferFileDialogs().chooseSaveTarget = [&](const std::string& name) {
        ++asked;
        return (m_files / name).string();
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        for (const std::string& id : {receiving, sending}) {
            EXPECT_FALSE(GetSessionContext().ChooseAndAcceptFile(id, row.text, 10));
            ASSERT_FALSE(m_boxes.Texts().empty());
            EXPECT_EQ(m_boxes.Texts().back(),
                      FormatResString(61584, IsolateText(SafeOfferedFileName(row.text))));
        }
    }
    GetTransferFileDialogs().chooseSaveTarget = nullptr;
    EXPECT_EQ(asked, 0);
    // Accepted into a place chosen otherwise, the same.
    EXPECT_FALSE(GetSessionContext().AcceptFile(sending, (m_files / "other.txt").string(), 10));
    EXPECT_EQ(m_boxes.Texts().back(), FormatResString(61584, IsolateText("other.txt")));

    // The two transfers go on, alone under their ids; no other file was begun.
    EXPECT_EQ(OperatorTransfers::Instance().Count(), 2u);
    EXPECT_FALSE(receive->HasEnded());
    EXPECT_FALSE(send->HasEnded());
    EXPECT_EQ(m_windows.Records().size(), 2u);
    EXPECT_EQ(FolderNames().size(), 2u) << "the plan and the first receive's partial file";
}

// A file offered whose transfer connection cannot even start (no thread for it): its window
// says that it failed to connect, and that is all the operator is told; only a transfer
// without a window to tell it is named in a box. No offer goes to the colleague.
TEST_F(OperatorTransferTest, ASendThatNeverStartsIsToldOnceInItsWindow)
{
    SignInWithProxy();
    GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
    RizerodStore& store = AddColleagueBob();
    store.StoreNewRizerod("c3", Props{{"1", "Cy"}, {"2", "cy@example.com"}}, true);
    const std::filesystem::path plan = m_files / "big plan.txt";
    WriteAll(plan, Binary(100));
    GetTransferFileDialogs().chooseFileToSend = [&] { return plan.string(); };
    struct Case
    {
        const char* name;
        std::function<bool()> send; // true when the call says a transfer started
        std::size_t windows;        // each says that it failed to connect
        bool withWindows;
        std::vector<std::string> boxes;
    };
    const std::string failed = "Failed to send the document \u2068big plan.txt\u2069.";
    // The case without windows last: it takes the windows away.
    const Case cases[] = {
        {"ChosenForOne",
         [] {
             std::string chosen;
             return GetSessionContext().ChooseAndSendFile(&chosen, "c2");
         },
         1,
         true,
         {}},
        {"ChosenForTwo",
         [] {
             std::string chosen;
             return GetSessionContext().ChooseAndSendFileToMany(&chosen, {"c2", "c3"});
         },
         2,
         true,
         {}},
        {"Dropped",
         [&] { return GetSessionContext().SendFiles({"c2"}, {plan.string()}) > 0; },
         1,
         true,
         {}},
        {"Desktop",
         [&] {
             GetTransferFileDialogs().chooseOperatorForFile = [](const std::string&,
                                                                 std::string& id) {
                 id = "c2";
                 return true;
             };
             GetSessionContext().HandleSendTo("/sendto " + plan.string());
             GetTransferFileDialogs().chooseOperatorForFile = nullptr;
             return false;
         },
         1,
         true,
         {}},
        {"WithoutWindow",
         [] {
             std::string chosen;
             return GetSessionContext().ChooseAndSendFile(&chosen, "c2");
         },
         0,
         false,
         {failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withWindows)
            SetTransferWindowFactory(nullptr);
        const std::size_t windows = m_windows.Records().size();
        const std::size_t boxes = m_boxes.Texts().size();
        Thread::SetThreadCreationFailsForTest(true);
        const bool started = c.send();
        Thread::SetThreadCreationFailsForTest(false);
        EXPECT_FALSE(started);
        EXPECT_EQ(OperatorTransfers::Instance().Count(), 0u);
        ASSERT_EQ(m_windows.Records().size(), windows + c.windows);
        for (std::size_t i = windows; i < m_windows.Records().size(); ++i) {
            const auto record = m_windows.Records()[i];
            EXPECT_TRUE(WaitUntil([&] { return record->Has(WM_TRANSFER_CONNECT_FAILED); }));
        }
        const std::vector<std::string> shown = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(boxes),
                                           shown.end()),
                  c.boxes);
    }
    GetTransferFileDialogs().chooseFileToSend = nullptr;
    // A line sent now arrives after any offer would have: none went out.
    Command marker;
    marker.AddField("VAZO9999T");
    ASSERT_TRUE(SendServerCommand(marker));
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO9999T"), kServerGuard));
    for (const std::string& line : m_server->GetReceivedLines())
        EXPECT_NE(line.rfind("VAZO0001P", 0), 0u) << line;
}

// The transfer started, but its offer cannot go on the link (the colleague's id is no valid
// UTF-8): the transfer ends, and its window, which the operator looks at, says so; a box as
// well would tell the same failure twice. Without a window the box tells it.
TEST_F(OperatorTransferTest, AnOfferThatCannotGoOutIsToldOnce)
{
    SignInWithProxy();
    GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
    RizerodStore& store = AddColleagueBob();
    store.StoreNewRizerod("c3", Props{{"1", "Carl"}, {"2", "carl\xFF@example.com"}}, true);
    const std::filesystem::path plan = m_files / "plan.txt";
    WriteAll(plan, Binary(10));
    GetTransferFileDialogs().chooseFileToSend = [&] { return plan.string(); };
    const std::string failed = "Failed to send the document \u2068plan.txt\u2069.";
    const struct
    {
        const char* name;
        std::function<void()> send;
        bool withWindow;
    } cases[] = {
        {"Chosen",
         [] {
             std::string chosen;
             EXPECT_FALSE(GetSessionContext().ChooseAndSendFile(&chosen, "c3"));
         },
         true},
        {"ChosenForTwo",
         [] {
             std::string chosen;
             EXPECT_FALSE(GetSessionContext().ChooseAndSendFileToMany(&chosen, {"c3"}));
         },
         true},
        {"Dropped", [&] { EXPECT_EQ(GetSessionContext().SendFiles({"c3"}, {plan.string()}), 0); },
         true},
        {"Desktop",
         [&] {
             GetTransferFileDialogs().chooseOperatorForFile = [](const std::string&,
                                                                 std::string& id) {
                 id = "c3";
                 return true;
             };
             GetSessionContext().HandleSendTo("/sendto " + plan.string());
             GetTransferFileDialogs().chooseOperatorForFile = nullptr;
         },
         true},
        // Last: it takes the windows away.
        {"WithoutWindow",
         [] {
             std::string chosen;
             EXPECT_FALSE(GetSessionContext().ChooseAndSendFile(&chosen, "c3"));
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.withWindow)
            SetTransferWindowFactory(nullptr);
        const std::size_t windows = m_windows.Records().size();
        const std::size_t boxes = m_boxes.Texts().size();
        c.send();
        ASSERT_EQ(m_windows.Records().size(), windows + (c.withWindow ? 1 : 0));
        if (c.withWindow) {
            const auto record = m_windows.Records().back();
            EXPECT_TRUE(WaitUntil([&] { return record->Ended(); }));
        }
        EXPECT_TRUE(WaitUntil([] { return OperatorTransfers::Instance().Count() == 0; }));
        const std::vector<std::string> shown = m_boxes.Texts();
        EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(boxes),
                                           shown.end()),
                  c.withWindow ? std::vector<std::string>{} : std::vector<std::string>{failed});
    }
    GetTransferFileDialogs().chooseFileToSend = nullptr;
}

// The desktop's "/sendto" hand-over: the picked colleague gets the offer of the file.
TEST_F(OperatorTransferTest, TheDesktopsFileGoesToThePickedColleague)
{
    std::vector<std::string> asked;
    std::string pick;
    GetTransferFileDialogs().chooseOperatorForFile = [&](const std::string& path, std::string& id) {
        asked.push_back(path);
        id = pick;
        return !pick.empty();
    };
    // Before the sign-in the operator is told so, whether or not rights are known: off line
    // none are loaded, which says nothing of what the operator may do.
    for (const bool rightsLoaded : {false, true}) {
        SCOPED_TRACE(rightsLoaded ? "rights loaded" : "no rights loaded");
        GetRightsManager().ClearRights();
        if (rightsLoaded)
            GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
        const std::size_t boxes = m_boxes.Texts().size();
        GetSessionContext().HandleSendTo("/sendto /tmp/x.txt");
        ASSERT_EQ(m_boxes.Texts().size(), boxes + 1) << "before the sign-in";
        EXPECT_EQ(m_boxes.Texts().back(),
                  "You are not online. In order to use this functionality you must be logged in.");
        EXPECT_TRUE(asked.empty());
    }

    SignInWithProxy();
    // The sign-in loaded the operator's own rights.
    GetRightsManager().SetRight("APPLICATION_OBJ_SEND_FILE", "1");
    AddColleagueBob();
    const std::filesystem::path plan = m_files / "big plan.txt";
    WriteAll(plan, Binary(100));
    const std::filesystem::path empty = m_files / "empty.txt";
    WriteAll(empty, "");
    const std::filesystem::path quoted = m_files / "the \"final\" plan.txt";
    WriteAll(quoted, Binary(10));

    struct Case
    {
        const char* name;
        std::string line;
        std::string pick;
        std::vector<std::string> asked; // what the picker was asked about
        std::string box;                // the message shown; empty: none
        bool offered;
    };
    const Case cases[] = {
        {"QuotedPath", "/sendto \"" + plan.string() + "\"", "c2", {plan.string()}, "", true},
        {"Cancelled", "/sendto " + plan.string(), "", {plan.string()}, "", false},
        {"EmptyFile",
         "/sendto " + empty.string(),
         "c2",
         {empty.string()},
         "Failed to open the file.",
         false},
        {"NoPath", "/sendto", "c2", {}, "", false},
        {"OnlyQuotes", "/sendto \"\"", "c2", {}, "", false},
        {"QuotesInTheName", "/sendto " + quoted.string(), "c2", {quoted.string()}, "", true},
        {"QuotedNameWithQuotes",
         "/sendto \"" + quoted.string() + "\"",
         "c2",
         {quoted.string()},
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked.clear();
        pick = c.pick;
        const std::size_t boxes = m_boxes.Texts().size();
        const std::size_t running = OperatorTransfers::Instance().Count();
        GetSessionContext().HandleSendTo(c.line);
        EXPECT_EQ(asked, c.asked);
        if (c.box.empty()) {
            EXPECT_EQ(m_boxes.Texts().size(), boxes);
        } else {
            ASSERT_EQ(m_boxes.Texts().size(), boxes + 1);
            EXPECT_EQ(m_boxes.Texts().back(), c.box);
        }
        EXPECT_EQ(OperatorTransfers::Instance().Count(), running + (c.offered ? 1u : 0u));
    }
    const auto offer =
        m_server->WaitForCommand(testserver::Pattern("VAZO0001P^bob@example.com"), kServerGuard);
    ASSERT_TRUE(offer);
    ASSERT_GE(offer->fields.size(), 3u);
    EXPECT_NE(offer->fields[2].find("&#45;big plan.txt&#45;100"), std::string::npos);
    GetTransferFileDialogs().chooseOperatorForFile = nullptr;
}

} // namespace

namespace {

// The demo's offer names a file of the demo's folder with its exact size.
TEST(DemoOfferTest, TheOfferedSizeIsTheFilesSize)
{
    std::ifstream in(VEXLO_TESTSERVER_SCENARIOS "demo.scenario");
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::string head = "ZTOP0010C&#45;bob@example.com&#45;";
    const std::size_t at = text.find(head);
    ASSERT_NE(at, std::string::npos);
    std::string rest = text.substr(at + head.size(), text.find('\n', at) - at - head.size());
    std::vector<std::string> values;
    for (std::size_t pos; (pos = rest.find("&#45;")) != std::string::npos;) {
        values.push_back(rest.substr(0, pos));
        rest.erase(0, pos + 5);
    }
    values.push_back(rest);
    ASSERT_EQ(values.size(), 3u) << text.substr(at, 200);
    EXPECT_EQ(values[0].size(), 32u);
    const std::filesystem::path file =
        std::filesystem::path(VEXLO_TESTSERVER_SCENARIOS "files/transfers") / values[1];
    EXPECT_EQ(std::to_string(std::filesystem::file_size(file)), values[2]);
}

} // namespace
