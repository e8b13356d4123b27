/*
 * Runs the HttpSession calls against real servers on loopback and against local files, and checks
 * the return value, the caller's text or file, and the log. The fixture prepares a temporary
 * folder, a certificate authority, a trust store and a certificate; a test then starts a Server
 * with common routes and may add its own. EndlessPeer plays the servers whose reply does not end
 * in reasonable time. Environment variables and the download bounds belong to the whole process,
 * so scoped objects change them and put them back for the tests that follow.
 */
#include "server/http_session.h"

#include "tests/server/session_fixture.h"
#include "tests/support/forked_check.h"
#include "tests/support/fresh_process.h"
#include "tests/support/http_fixture.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "tests/support/mapped_libraries.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

namespace vexlo {
namespace {

using test::CertificateFiles;
using test::HttpReply;
using test::HttpRequest;
using test::LogCapture;

// Reads in binary so that line ends and zero bytes can be compared. A file that cannot be opened
// also gives an empty string, so a test expecting an empty file has to check that it exists as
// well.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets an environment variable for the lifetime of the object.
class ScopedVariable final
{
public:
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        // The old value is copied before setenv runs, since the pointer from getenv may no longer
        // be valid afterwards.
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value, 1);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as a string literal does.
    const char* m_name;
    // Empty when the variable was not set before; the destructor then removes it, which is
    // different from restoring an empty value.
    std::optional<std::string> m_old;
};

// Text with multi-byte characters of every length, sent in pieces of 1001 bytes so that
// characters are cut at many piece ends.
std::string MultibyteBody()
{
    std::string body = "x";
    for (int i = 0; i < 6000; ++i)
        body += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"; // é € 😀
    return body;
}

std::string BigBody()
{
    // Since 7 and 256 share no factor, the bytes run through all 256 values before repeating. Zero
    // bytes and line ends are among them, so a transfer that treated the body as text would be
    // noticed.
    std::string body;
    for (int i = 0; body.size() < 100000; ++i)
        body += static_cast<char>(i * 7 % 256);
    return body;
}

// The content type names no charset, so the client has to judge the encoding from the body:
// "/latin1" and "/multibyte" are sent with the same header and must be decoded differently.
HttpReply Text(const std::string& body)
{
    HttpReply reply;
    reply.headers = {{"Content-Type", "text/plain"}};
    reply.body = body;
    return reply;
}

// The location may be a path on the same server, as for "/moved", or a full address on another
// one.
HttpReply Redirect(const std::string& location)
{
    HttpReply reply;
    reply.status = 302;
    reply.reason = "Found";
    reply.headers = {{"Location", location}};
    return reply;
}

// The routes every test server has.
class Server final
{
public:
    // Without a certificate the server speaks plain HTTP, with one HTTPS. No route is given for
    // "/missing", which is how the tests get a 404.
    explicit Server(const std::optional<CertificateFiles>& certificate = std::nullopt)
        : m_server(certificate)
    {
        m_server.Route("/hello", [](const HttpRequest&) { return Text("hello"); });
        m_server.Route("/moved", [](const HttpRequest&) { return Redirect("/hello"); });
        m_server.Route("/headers", [](const HttpRequest& request) {
            // Names are looked up in lower case. A header that was not sent becomes "(none)", so
            // it shows up in the compared text.
            const auto value = [&](const char* name) {
                const auto found = request.headers.find(name);
                return found == request.headers.end() ? std::string("(none)") : found->second;
            };
            return Text(value("accept") + "|" + value("user-agent"));
        });
        m_server.Route("/latin1", [](const HttpRequest&) { return Text("caf\xE9 cr\xE8me"); });
        // The length is given because a plain literal would end at the zero byte.
        m_server.Route("/zero", [](const HttpRequest&) { return Text(std::string("ab\0cd", 5)); });
        m_server.Route("/big", [](const HttpRequest&) { return Text(BigBody()); });
        m_server.Route("/multibyte", [](const HttpRequest&) {
            HttpReply reply = Text(MultibyteBody());
            // The body is one byte followed by groups of 9 (2 + 3 + 4). The first piece holds 1 +
            // 111 * 9 = 1000 bytes and one more, so it ends in the middle of "é". As 1001 leaves 2
            // when divided by 9, later cuts move on by two bytes and reach every position in a
            // group.
            reply.pieceSize = 1001;
            return reply;
        });
    }

    test::LocalHttpServer& operator*() { return m_server; }
    test::LocalHttpServer* operator->() { return &m_server; }

private:
    test::LocalHttpServer m_server;
};

class HttpSessionTest : public ::testing::Test
{
protected:
    HttpSessionTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"}))
    {
    }

    // The order of these members matters, because they are built as declared: the authority needs
    // the folder, the trust store needs the authority's file, and the certificate is issued by the
    // authority. Destruction runs backwards, so the folder goes after everything that uses it.
    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    CertificateFiles m_cert;
    // A proxy configured on the machine must not stand between the test and its server.
    ScopedVariable m_noProxy{"no_proxy", "*"};
    LogCapture m_log;
};

TEST_F(HttpSessionTest, GetStringAppendsTheDecodedBodyOfA200Reply)
{
    Server server;
    struct Case
    {
        const char* path;
        bool ok;
        std::string body;
    };
    // The single byte E9 must come back as C3 A9, its UTF-8 form, while a body that already is
    // UTF-8 stays unchanged even when characters are cut between pieces. A zero byte does not end
    // the text.
    const Case cases[] = {
        {"/hello", true, "hello"},
        {"/moved", true, "hello"},
        {"/missing", false, ""},
        {"/latin1", true, "caf\xC3\xA9 cr\xC3\xA8me"},
        {"/multibyte", true, MultibyteBody()},
        {"/zero", true, std::string("ab\0cd", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The text starts filled so that appending can be told from replacing, and so that a
        // failed request is seen to add nothing, not even the server's error page.
        std::string text = "before:";
        EXPECT_EQ(HttpSession::GetString(server->Url(c.path), text), c.ok);
        EXPECT_EQ(text, "before:" + c.body);
    }
}

TEST_F(HttpSessionTest, GetBytesAppendsTheBodyUndecoded)
{
    Server server;
    const test::TempDir folder;
    struct Case
    {
        std::string url;
        bool ok;
        std::string body;
    };
    const Case cases[] = {
        {server->Url("/latin1"), true, "caf\xE9 cr\xE8me"},
        {server->Url("/multibyte"), true, MultibyteBody()},
        {server->Url("/moved"), true, "hello"},
        {server->Url("/missing"), false, ""},
        {"file://" + folder.str() + "/any.txt", false, ""},
        {"ftp://127.0.0.1/x", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::string bytes = "before:";
        // The limit of 1 MiB plays no part here: the largest body has 1 + 6000 * 9 = 54001 bytes.
        EXPECT_EQ(HttpSession::GetBytes(c.url, bytes, 1 << 20), c.ok);
        EXPECT_EQ(bytes, "before:" + c.body);
    }
}

// The web transfer library and the many it brings are mapped with the first transfer, not
// when the program starts; the first transfer works as any other, a local file's as well as
// a server's. The tests before have made transfers in this process: the start is a fresh
// process's.
TEST_F(HttpSessionTest, TheFirstTransferLoadsTheTransferLibrary)
{
    test::ExpectInFreshProcess([this] {
        // Has to stay ahead of the first transfer, which is what maps the library.
        EXPECT_FALSE(test::IsLibraryMapped("libcurl"));
        Server server;
        std::string text;
        EXPECT_TRUE(HttpSession::GetString(server->Url("/hello"), text));
        EXPECT_EQ(text, "hello");
        EXPECT_TRUE(test::IsLibraryMapped("libcurl"));
        const std::string path = m_dir.str() + "/lines.txt";
        std::ofstream(path, std::ios::binary) << "a\r\nb";
        // GetString appends, so the earlier "hello" must be removed before the next comparison.
        text.clear();
        EXPECT_TRUE(HttpSession::GetString("file://" + path, text));
        EXPECT_EQ(text, "ab");
        EXPECT_FALSE(m_log.ProgramLogContains("Web transfers are not available"))
            << m_log.ProgramLog();
    });
}

TEST_F(HttpSessionTest, RequestCarriesAcceptAndUserAgent)
{
    Server server;
    std::string text;
    ASSERT_TRUE(HttpSession::GetString(server->Url("/headers"), text));
    // The comparison is exact: both headers must be present and hold nothing else.
    EXPECT_EQ(text, "text/*|ZentravoApplication");
}

TEST_F(HttpSessionTest, GetFileWritesTheWholeBody)
{
    Server server;
    const std::string path = m_dir.str() + "/package.bin";
    ASSERT_TRUE(HttpSession::GetFile(server->Url("/big"), path));
    EXPECT_EQ(ReadFile(path), BigBody());
    EXPECT_TRUE(m_log.ProgramLogContains("HttpSession.Info: Status Code is 200\r\n"));
}

TEST_F(HttpSessionTest, GetFileOnAMissingDocumentLeavesAnEmptyFileAndLogsTheStatus)
{
    Server server;
    // An older file is put in place to show that GetFile empties its target even when the download
    // then fails. A caller must go by the return value, not by the file being there.
    const std::string path = m_dir.str() + "/descriptor.xml";
    {
        std::ofstream old(path);
        old << "old content";
    }
    EXPECT_FALSE(HttpSession::GetFile(server->Url("/missing"), path));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(ReadFile(path), "");
    EXPECT_TRUE(m_log.ProgramLogContains("HttpSession.Error: Exiting with Exception(404)"));
}

TEST_F(HttpSessionTest, GetFileThatCannotCreateItsFileAsksNothing)
{
    Server server;
    const std::string path = m_dir.str() + "/no-such-folder/file.bin";
    EXPECT_FALSE(HttpSession::GetFile(server->Url("/big"), path));
    EXPECT_TRUE(m_log.ProgramLogContains("WriteData: Error creating file " + path + "\r\n"));
    // The target file is opened before the request is sent, so a path that cannot be created costs
    // the server nothing.
    EXPECT_EQ(server->Requests(), 0);
}

TEST_F(HttpSessionTest, UnreachableServerIsLogged)
{
    // Nothing listens on this port, so the connection is refused at once; libcurl reports that as
    // error 7.
    const std::string url = "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/x";
    EXPECT_FALSE(HttpSession::GetFile(url, m_dir.str() + "/x"));
    EXPECT_TRUE(m_log.ProgramLogContains("HttpSession.Error 7, ")) << m_log.ProgramLog();
    std::string text;
    EXPECT_FALSE(HttpSession::GetString(url, text));
}

TEST_F(HttpSessionTest, HttpsIsVerifiedAgainstTheTrustStoreAndHostName)
{
    test::TestCa stranger(m_dir.path(), "stranger");
    struct Case
    {
        const char* name;
        CertificateFiles certificate;
        std::string host;
        bool ok;
    };
    // The host must be among the certificate's alternative names. One that gives it only as the
    // common name is refused, though the trusted authority issued it.
    const Case cases[] = {
        {"trusted certificate for the host", m_cert, "localhost", true},
        {"certificate for another host", m_ca.Issue({"other.example"}), "localhost", false},
        {"certificate from an untrusted CA", stranger.Issue({"localhost"}), "localhost", false},
        {"certificate naming the host only as its common name",
         m_ca.IssueCommonNameOnly("localhost"), "localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server(c.certificate);
        // A fresh capture for each row, so that the error of an earlier row cannot satisfy the
        // check of a later one.
        LogCapture log;
        std::string text;
        EXPECT_EQ(HttpSession::GetString(server->Url("/hello", c.host), text), c.ok);
        EXPECT_EQ(text, c.ok ? "hello" : "");
        const std::string path = m_dir.str() + "/https.bin";
        EXPECT_EQ(HttpSession::GetFile(server->Url("/big", c.host), path), c.ok);
        if (!c.ok) {
            // Error 60 is libcurl's code for a peer certificate that failed verification. It shows
            // that the request failed for this reason and not because the server was out of reach.
            EXPECT_TRUE(log.ProgramLogContains("HttpSession.Error 60, ")) << log.ProgramLog();
        }
    }
}

TEST_F(HttpSessionTest, HttpsNeverFollowsARedirectToPlainHttp)
{
    Server plain;
    Server secure(m_cert);
    const std::string target = plain->Url("/hello");
    secure->Route("/elsewhere", [&](const HttpRequest&) { return Redirect(target); });
    std::string text;
    EXPECT_FALSE(HttpSession::GetString(secure->Url("/elsewhere", "localhost"), text));
    // No request may reach the plain server at all; fetching the reply and then discarding it
    // would already have left the encrypted connection.
    EXPECT_EQ(plain->Requests(), 0);
}

TEST_F(HttpSessionTest, FileUrlJoinsTheLinesWithoutLineEnds)
{
    const std::string path = m_dir.str() + "/news feed.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << "first\r\nsecond\nthird\r\n";
    }
    std::string text = ">";
    // The space in the file name is written as "%20", so this passes only if the address is
    // decoded before the file is opened.
    EXPECT_TRUE(HttpSession::GetString("file://" + path.substr(0, path.find(' ')) + "%20" +
                                           path.substr(path.find(' ') + 1),
                                       text));
    // Both kinds of line end vanish and nothing takes their place, so words at the ends of lines
    // run together.
    EXPECT_EQ(text, ">firstsecondthird");
    std::string untouched = "same";
    EXPECT_FALSE(HttpSession::GetString("file://" + m_dir.str() + "/missing.txt", untouched));
    EXPECT_EQ(untouched, "same");
    // The file exists, yet GetFile refuses the address: local files can be read through GetString
    // only.
    EXPECT_FALSE(HttpSession::GetFile("file://" + path, m_dir.str() + "/copy.txt"));
}

// A local address whose name stands for a pipe, a device or a folder names no document: it
// is refused at once and the text is left as it was, never held at the opening nor read
// without end.
TEST_F(HttpSessionTest, AFileUrlOfWhatIsNoFileIsRefusedAtOnce)
{
    int made = 0;
    for (const test::NoFile& c : test::kNoFiles) {
        SCOPED_TRACE(c.name);
        // A name a file address carries as it is.
        const std::string path = m_dir.str() + "/feed" + std::to_string(++made) + ".txt";
        c.make(path);
        // Opening a pipe that has no writer can block for ever, so the call runs in a child
        // process with a time limit. The result 0 means that the child finished in time and its
        // check held.
        EXPECT_EQ(test::RunInChild(c.seconds,
                                   [&] {
                                       std::string text = "same";
                                       return !HttpSession::GetString("file://" + path, text) &&
                                              text == "same";
                                   }),
                  0);
    }
}

TEST_F(HttpSessionTest, OtherSchemesAndBrokenUrlsAreRefused)
{
    // The cases cover an unsupported scheme, text that is no address, an empty one, and a scheme
    // without a host.
    for (const std::string url : {"ftp://127.0.0.1/file", "not a url", "", "http://"}) {
        SCOPED_TRACE(url);
        std::string text = "same";
        EXPECT_FALSE(HttpSession::GetString(url, text));
        EXPECT_EQ(text, "same");
        EXPECT_FALSE(HttpSession::GetFile(url, m_dir.str() + "/x"));
    }
}

// A plain HTTP peer on loopback that answers 200 and then sends body bytes until the client
// goes away or a guard amount is reached; it counts what it sent. A trickling peer sends one
// byte at a time with a pause between them.
class EndlessPeer final
{
public:
    // Ends the peer even if the client never stops reading, so that a failing test finishes
    // instead of hanging.
    static constexpr std::uint64_t kGuard = 256ull * 1024 * 1024;
    // 400 bytes with a pause of 50 ms after each take at least 20 seconds, long enough to tell a
    // client that gave up early from one that waited.
    static constexpr std::uint64_t kTrickleGuard = 400;

    explicit EndlessPeer(bool trickle = false) : m_trickle(trickle)
    {
        // Listening starts before the thread does, so the port is known and a client can connect
        // even if Serve has not reached accept yet.
        m_listener = test::ListenOnLoopback(1, m_port);
        m_thread = std::thread([this] { Serve(); });
    }
    // Shutting the listener down wakes an accept that no client ever answered. The socket is
    // closed only after the join, so the thread cannot use a descriptor number that has been given
    // away again.
    ~EndlessPeer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/feed"; }
    std::uint64_t Sent() const { return m_sent; }
    std::uint64_t Guard() const { return m_trickle ? kTrickleGuard : kGuard; }

private:
    void Serve()
    {
        // One connection is accepted in the peer's lifetime, so each object serves a single
        // transfer.
        const int connection = ::accept(m_listener, nullptr, nullptr);
        if (connection < 0)
            return;
        char request[4096];
        (void)::recv(connection, request, sizeof request, 0);
        // There is no Content-Length, and the body lasts until the connection closes. The client
        // cannot refuse it by a declared size and has to count what arrives.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                                 "Connection: close\r\n\r\n";
        (void)::send(connection, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string chunk(m_trickle ? 1 : 64 * 1024, 'x');
        while (m_sent < Guard()) {
            // MSG_NOSIGNAL turns writing to a connection the client has closed into an error
            // return; otherwise SIGPIPE would end the whole test process.
            const ssize_t n = ::send(connection, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            m_sent += static_cast<std::uint64_t>(n);
            if (m_trickle)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::close(connection);
    }

    bool m_trickle;
    int m_listener = -1;
    int m_port = 0;
    // Atomic because the test reads the count while the serving thread may still be adding to it.
    std::atomic<std::uint64_t> m_sent{0};
    std::thread m_thread;
};

// Takes the number after the six characters of "VmRSS:"; atol skips the blanks before it and stops
// at the unit. Gives 0 if the line is not found.
long ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

TEST(HttpSessionLimitTest, ABodyThatNeverEndsIsCutAtTheLimitAndDropped)
{
    constexpr std::size_t kLimit = 1024 * 1024;
    EndlessPeer peer;
    LogCapture log;
    const long before = ResidentKilobytes();
    std::string bytes = "before:";
    EXPECT_FALSE(HttpSession::GetBytes(peer.Url(), bytes, kLimit));
    // The part received before the limit was passed is thrown away too, so the caller never sees a
    // truncated reply.
    EXPECT_EQ(bytes, "before:");
    // Compared with the guard and not with the limit, because the peer also counts bytes that were
    // still in the socket buffers when the client left.
    EXPECT_LT(peer.Sent(), EndlessPeer::kGuard) << "the client read on to the peer's guard";
    // The memory held for the reply stays near the limit, not near what the peer offered.
    EXPECT_LT(ResidentKilobytes() - before, 32 * 1024);
    EXPECT_TRUE(log.ProgramLogContains("the reply passed 1048576 bytes and was dropped"))
        << log.ProgramLog();
}

// Small file bounds for one test, the program's own ones again afterwards.
class ScopedFileBounds final
{
public:
    // The old bounds are saved before the body sets the new ones; the other way round, the small
    // bounds would be the ones restored.
    explicit ScopedFileBounds(const HttpFileBounds& bounds) : m_old(HttpSession::FileBounds())
    {
        HttpSession::SetFileBounds(bounds);
    }
    ~ScopedFileBounds() { HttpSession::SetFileBounds(m_old); }

private:
    HttpFileBounds m_old;
};

TEST(HttpSessionLimitTest, FileDownloadsAreBoundForPluginPackages)
{
    // These are the program's own bounds even after other tests in the process, because
    // ScopedFileBounds puts them back.
    const HttpFileBounds bounds = HttpSession::FileBounds();
    EXPECT_EQ(bounds.maxBytes, 256u * 1024 * 1024);
    // A rate no plug-in package server falls under for a minute unless it is stuck.
    EXPECT_EQ(bounds.minBytesPerSecond, 1024);
    EXPECT_EQ(bounds.slowSeconds, 60);
}

TEST_F(HttpSessionTest, GetFileEndsADownloadPastItsBoundsAndSaysWhy)
{
    constexpr std::uint64_t kLimit = 64 * 1024;
    // Allows 65536 bytes, and a rate below 1000 bytes a second for one second. The trickling peer
    // sends at most 20 bytes a second, so it is cut off after about a second.
    ScopedFileBounds small({kLimit, 1000, 1});
    Server server;
    server->Route("/small", [](const HttpRequest&) { return Text("small"); });
    EndlessPeer endless;
    EndlessPeer trickling(true);
    struct Case
    {
        const char* name;
        std::string url;
        bool ok;
        HttpFileFailure failure;
        const char* logged;
    };
    // The body of "/big" has 100000 bytes, so it passes the limit of 65536. It must end with the
    // same failure and log line as a body of unknown length.
    const Case cases[] = {
        {"body within the bounds", server->Url("/small"), true, HttpFileFailure::None,
         "Status Code is 200"},
        {"declared length past the limit", server->Url("/big"), false, HttpFileFailure::TooLarge,
         "the file passed 65536 bytes and was dropped"},
        {"body that never ends", endless.Url(), false, HttpFileFailure::TooLarge,
         "the file passed 65536 bytes and was dropped"},
        {"body that trickles", trickling.Url(), false, HttpFileFailure::TooSlow,
         "HttpSession.Error 28, "},
        {"missing document", server->Url("/missing"), false, HttpFileFailure::Other,
         "Exiting with Exception(404)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        // All rows write to the same path. GetFile empties the file first, so the size checked
        // below comes from the current row.
        const std::string path = m_dir.str() + "/plugin.so.download";
        // Starts as Other so that the successful row proves that GetFile also reports None,
        // instead of leaving the variable alone.
        HttpFileFailure failure = HttpFileFailure::Other;
        EXPECT_EQ(HttpSession::GetFile(c.url, path, &failure), c.ok);
        EXPECT_EQ(failure, c.failure);
        // The file is still there after a failed download, and what was written to it stays within
        // the limit.
        EXPECT_LE(std::filesystem::file_size(path), kLimit);
        EXPECT_TRUE(log.ProgramLogContains(c.logged)) << log.ProgramLog();
    }
    EXPECT_LT(endless.Sent(), endless.Guard()) << "the client read on to the peer's guard";
    EXPECT_LT(trickling.Sent(), trickling.Guard()) << "the client waited for the whole trickle";
}

} // namespace
} // namespace vexlo
