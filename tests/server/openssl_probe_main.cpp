// A program of the model code alone, without OpenSSL linked (the test programs link it for
// their TLS peers, so they cannot see whether the program's code maps it): it says which of
// OpenSSL's libraries its process has mapped before and after one first use, and what that
// use gave.
//
//   openssl_probe crypto          decrypts and encrypts a stored password, digests a text
//   openssl_probe tls <port>      signs on to a TLS server on localhost:<port> (trusted
//                                 through SSL_CERT_FILE), sends "hello\n", waits for a line
//   openssl_probe tunnel <port>   connects in the clear and starts TLS on the connection, as
//                                 after a proxy's tunnel, then as tls
//
// Output, a line each: "mapped before|after <libssl 0|1> <libcrypto 0|1>", the results
// ("decrypted <text>", "failure <text the operator sees>", ...) and every program log line as
// "log <colour> <text>".

#include "core/password_crypto.h"
#include "core/program_log.h"
#include "server/handler.h"
#include "server/session.h"
#include "server/zentravo_plugin.h"
#include "tests/support/mapped_libraries.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace vexlo {
namespace {

void PrintMapped(const char* when)
{
    std::printf("mapped %s %d %d\n", when, test::IsLibraryMapped("/libssl.so") ? 1 : 0,
                test::IsLibraryMapped("/libcrypto.so") ? 1 : 0);
}

int Crypto()
{
    PasswordKeyBuffer key;
    InitPasswordKeyBuffer(key);
    PrintMapped("before");
    // As the program stored it before OpenSSL was bound on first use.
    std::string plain;
    DecryptPassword("ZTjan@example.comIM", key, "HjHFrU5aaRZE/5MkTuXOvA==", plain);
    std::printf("decrypted %s\n", plain.c_str());
    std::string stored;
    EncryptPassword("ZTjan@example.comIM", key, "password", stored);
    std::printf("encrypted %s\n", stored.c_str());
    std::printf("md5 %s\n", GetMd5String("abc").c_str());
    PrintMapped("after");
    return 0;
}

// Notes the session's first outcome.
class ProbeHandler final : public Handler
{
public:
    explicit ProbeHandler(bool tlsAfterConnect) : m_tlsAfterConnect(tlsAfterConnect) {}

    bool OnConnected() override
    {
        if (m_tlsAfterConnect) {
            GetSession()->SetTlsPeer("localhost", {});
            if (!GetSession()->StartTls()) {
                Finish("tls-failed");
                return false;
            }
        }
        GetSession()->SendText("hello\n");
        return true;
    }
    void OnConnectFailed() override { Finish("connect-failed"); }
    void OnDisconnected(int) override { Finish("disconnected"); }
    bool OnData(const char* bytes, std::size_t length) override
    {
        std::lock_guard lock(m_mutex);
        m_received.append(bytes, length);
        if (m_received.find('\n') != std::string::npos) {
            m_outcome = "received";
            m_done.notify_all();
        }
        return true;
    }

    // The outcome ("received", "connect-failed", "disconnected"; "time-out" when none came).
    std::string Wait(std::string* received)
    {
        std::unique_lock lock(m_mutex);
        m_done.wait_for(lock, std::chrono::seconds(20), [this] { return !m_outcome.empty(); });
        *received = m_received;
        return m_outcome.empty() ? "time-out" : m_outcome;
    }

private:
    void Finish(const char* outcome)
    {
        std::lock_guard lock(m_mutex);
        if (m_outcome.empty())
            m_outcome = outcome;
        m_done.notify_all();
    }

    const bool m_tlsAfterConnect;
    std::mutex m_mutex; // guards the rest
    std::condition_variable m_done;
    std::string m_outcome;
    std::string m_received;
};

int Tls(const std::string& port, bool tunnel)
{
    PrintMapped("before");
    ProbeHandler handler(tunnel);
    std::string outcome;
    std::string received;
    std::string failure;
    {
        Session session;
        session.SetHandler(&handler, false);
        session.SetTlsAfterTunnel(tunnel);
        session.Connect("localhost:" + port, !tunnel);
        outcome = handler.Wait(&received);
        session.Disconnect(true);
        failure = DescribeLinkFailure(ClassifyLinkFailure(session.GetLastFailure(), {}, 0));
    }
    std::printf("outcome %s\n", outcome.c_str());
    std::printf("received %s", received.empty() ? "\n" : received.c_str());
    std::printf("failure %s\n", failure.c_str());
    PrintMapped("after");
    return 0;
}

} // namespace
} // namespace vexlo

int main(int argc, char** argv)
{
    using namespace vexlo;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    RoutePlatformLogToProgramLog();
    GetProgramLog().SetViewSink([](const std::string& line, std::uint32_t colour) {
        std::printf("log %u %s\n", colour, line.c_str());
    });
    const std::string mode = argc > 1 ? argv[1] : "";
    int result = 2;
    if (mode == "crypto")
        result = Crypto();
    else if ((mode == "tls" || mode == "tunnel") && argc > 2)
        result = Tls(argv[2], mode == "tunnel");
    else
        std::fprintf(stderr, "usage: openssl_probe crypto | tls <port> | tunnel <port>\n");
    GetProgramLog().SetViewSink(nullptr);
    return result;
}
