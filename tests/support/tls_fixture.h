#pragma once

// TLS peers for tests: a certificate authority made for the test run, the server
// certificates it issues, a scope that makes OpenSSL trust it (through SSL_CERT_FILE, as
// an operator would), and a small loopback server, plain or TLS, driven by the test thread.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;
struct x509_st;
struct ssl_st;
struct ssl_ctx_st;

namespace vexlo::test {

struct CertificateFiles
{
    std::string certFile;
    std::string keyFile;
};

// A CA key and self-signed CA certificate written to <folder>/<name>-ca.pem.
class TestCa final
{
public:
    TestCa(const std::filesystem::path& folder, const std::string& name = "test");
    ~TestCa();
    TestCa(const TestCa&) = delete;
    TestCa& operator=(const TestCa&) = delete;

    const std::string& caFile() const { return m_caFile; }
    // A server certificate signed by this CA whose subject alternative names are `names`
    // (IP addresses become IP entries, everything else DNS entries).
    CertificateFiles Issue(const std::vector<std::string>& names);
    // A server certificate that names its host only in the subject's common name, without
    // subject alternative names, as old servers' certificates did.
    CertificateFiles IssueCommonNameOnly(const std::string& commonName);

private:
    CertificateFiles Write(const std::string& commonName, const std::vector<std::string>& names);

    std::filesystem::path m_folder;
    std::string m_name;
    std::string m_caFile;
    evp_pkey_st* m_key = nullptr;
    x509_st* m_cert = nullptr;
    long m_serial = 1;
};

// Makes OpenSSL's default trust store the given CA file (SSL_CERT_FILE) and an empty folder
// (SSL_CERT_DIR) for the object's lifetime, then restores both variables.
class ScopedTrustStore final
{
public:
    explicit ScopedTrustStore(const std::string& caFile);
    ~ScopedTrustStore();
    ScopedTrustStore(const ScopedTrustStore&) = delete;
    ScopedTrustStore& operator=(const ScopedTrustStore&) = delete;

private:
    std::filesystem::path m_emptyFolder;
    bool m_hadFile;
    std::string m_oldFile;
    bool m_hadDir;
    std::string m_oldDir;
};

// One accepted connection. Every call has a time-out, so a test never hangs on it.
class LoopbackPeer final
{
public:
    LoopbackPeer(int descriptor, ssl_ctx_st* tlsContext);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // Runs the server side of the TLS handshake (on a plain connection, e.g. after a
    // scripted proxy reply). False when it failed or timed out.
    bool StartTls(const CertificateFiles& certificate, int timeoutMs = 10000);
    bool Send(std::string_view bytes, int timeoutMs = 10000);
    // Reads until what was read contains `expected`, the peer closed, or the time-out
    // passed; returns everything read.
    std::string ReadUntil(std::string_view expected, int timeoutMs = 10000);
    // Reads until the peer closes; true when it did within the time-out. What arrived
    // meanwhile is added to *received.
    bool WaitClosed(int timeoutMs = 10000, std::string* received = nullptr);
    // True when something (data or a close) is waiting to be read, after waiting up to
    // timeoutMs.
    bool Readable(int timeoutMs);
    // Only the TLS closing alert; the TCP connection stays open.
    void SendTlsClose();
    // Orderly close: the TLS closing alert (when TLS is up), then FIN.
    void Close();
    // Abortive close: a TCP reset.
    void Abort();

private:
    friend class LoopbackServer;

    // >0 bytes, 0 when the peer closed, -1 on error or time-out.
    int ReadSome(char* buffer, int size, int timeoutMs);
    bool Handshake(int timeoutMs);

    int m_descriptor;
    ssl_ctx_st* m_ownContext = nullptr;
    ssl_st* m_tls = nullptr;
};

// A TCP listener on 127.0.0.1 with a port of its own; TLS when given a certificate.
class LoopbackServer final
{
public:
    struct Options
    {
        // Highest TLS version the server speaks (0: OpenSSL's default), e.g. to check that
        // the client refuses old versions.
        int maxTlsVersion = 0;
        // Listen backlog; 0 with one unaccepted client makes later connects hang.
        int backlog = 16;
    };

    LoopbackServer();
    explicit LoopbackServer(const CertificateFiles& certificate);
    LoopbackServer(const CertificateFiles& certificate, const Options& options);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return m_port; }
    // "127.0.0.1:<port>" or, with a host, "<host>:<port>".
    std::string address(const std::string& host = "127.0.0.1") const;
    // Waits up to timeoutMs for a client and, for TLS, runs the server handshake; none on
    // time-out or when the handshake failed.
    std::unique_ptr<LoopbackPeer> Accept(int timeoutMs = 10000);
    // A raw TCP accept without TLS, even on a TLS server.
    std::unique_ptr<LoopbackPeer> AcceptPlain(int timeoutMs = 10000);
    // True when a client is waiting to be accepted, after waiting up to timeoutMs.
    bool Pending(int timeoutMs);

private:
    void Listen(int backlog);

    int m_listener = -1;
    int m_port = 0;
    ssl_ctx_st* m_tlsContext = nullptr;
};

// A loopback port that nothing listens on (taken from the system, then released).
int UnusedLoopbackPort();

// A TCP socket listening on 127.0.0.1 at a port the system chose, which it writes to `port`;
// `socketFlags` adds to the socket's type (e.g. SOCK_NONBLOCK). The caller closes it. Throws
// when the system refuses.
int ListenOnLoopback(int backlog, int& port, int socketFlags = 0);

} // namespace vexlo::test
