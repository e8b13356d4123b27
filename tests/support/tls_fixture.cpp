/*
 * Gives tests the server end of loopback connections, plain or TLS, and the certificates for it.
 * TestCa makes a self-signed CA and issues server certificates as PEM files, ScopedTrustStore
 * points OpenSSL's default trust lookup at a CA file, and LoopbackServer loads an issued pair and
 * hands out each accepted connection as a LoopbackPeer. A peer's descriptor is non-blocking:
 * handshake, sending and reading try the call first and poll only when it cannot go on, until a
 * deadline passes. A peer's TLS session keeps its own reference to the server's context.
 */
#include "tests/support/tls_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace vexlo::test {

namespace {

using Clock = std::chrono::steady_clock;

int RemainingMs(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Never negative, because poll() takes a negative timeout as "wait for ever".
    return left > 0 ? static_cast<int>(left) : 0;
}

// True when fd became ready for `events` before the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        // After a signal the loop polls again with the time that is left, not the full timeout.
        // Past the deadline poll() gets 0 and still reports a descriptor that is ready now.
        const int rc = ::poll(&entry, 1, RemainingMs(deadline));
        // Also reached for a hang-up or a socket error, which poll() reports unasked; the caller's
        // next read or write then meets the actual condition.
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

// OpenSSL writes to its descriptor with write(), which raises SIGPIPE when the client has
// gone. The test's own peer turns that into an error for the calling thread only, so a
// SIGPIPE raised by the code under test still shows.
class ScopedSigpipeBlock final
{
public:
    ScopedSigpipeBlock()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The old mask is kept, so a caller that had SIGPIPE blocked already still has it blocked
        // afterwards.
        pthread_sigmask(SIG_BLOCK, &pipe, &m_old);
    }
    ~ScopedSigpipeBlock()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        const timespec none{0, 0};
        // Takes a SIGPIPE that became pending while it was blocked. Left pending, it would be
        // delivered as soon as the old mask is restored. The zero timeout makes this a check
        // without waiting.
        while (sigtimedwait(&pipe, nullptr, &none) == SIGPIPE) {
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }
    ScopedSigpipeBlock(const ScopedSigpipeBlock&) = delete;
    ScopedSigpipeBlock& operator=(const ScopedSigpipeBlock&) = delete;

private:
    sigset_t m_old;
};

void SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

void AddExtension(x509_st* cert, x509_st* issuer, int nid, const std::string& value)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The key identifiers are worked out from these two: "hash" digests the subject's public key,
    // and "keyid" copies the identifier of the issuer. The subject's key must therefore be set
    // before extensions are added.
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (!extension)
        throw std::runtime_error("cannot make certificate extension " + value);
    // The certificate takes a copy, at the end of its list (-1), so the extension made here is
    // freed here.
    X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
}

x509_st* MakeCertificate(evp_pkey_st* key, const std::string& commonName, x509_st* issuer,
                         evp_pkey_st* issuerKey, long serial, bool isCa,
                         const std::vector<std::string>& names)
{
    X509* cert = X509_new();
    // The field counts from zero: 2 stands for X.509 version 3, the one that has extensions.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
    // Valid from one hour ago until 2 * 24 * 3600 = 172800 seconds, two days, from now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 2L * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* subject = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // Without an issuer the certificate names itself as issuer and is signed with its own key.
    X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
    x509_st* signer = issuer ? issuer : cert;
    // Comes before the authority identifier: in a self-signed certificate the signer is this same
    // certificate, and the next extension takes the identifier from it.
    AddExtension(cert, signer, NID_subject_key_identifier, "hash");
    AddExtension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (isCa) {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        AddExtension(cert, signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        AddExtension(cert, signer, NID_ext_key_usage, "serverAuth");
        std::string alt;
        for (const std::string& name : names) {
            unsigned char address[16];
            const bool ip = inet_pton(AF_INET, name.c_str(), address) == 1 ||
                            inet_pton(AF_INET6, name.c_str(), address) == 1;
            alt += (alt.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + name;
        }
        // With no names the extension is left out altogether, which is what IssueCommonNameOnly()
        // relies on.
        if (!alt.empty())
            AddExtension(cert, signer, NID_subject_alt_name, alt);
    }
    // Signing comes last because the signature covers everything set above; a later change would
    // make it invalid.
    if (X509_sign(cert, issuerKey ? issuerKey : key, EVP_sha256()) <= 0)
        throw std::runtime_error("cannot sign certificate");
    return cert;
}

void WritePem(const std::string& path, x509_st* cert, evp_pkey_st* key)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        throw std::runtime_error("cannot write " + path);
    // Writes one or the other: the key is used only when there is no certificate. It goes out
    // without a cipher, so no passphrase is needed to load it.
    const bool ok =
        cert ? PEM_write_X509(file, cert) == 1
             : PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(file);
    if (!ok)
        throw std::runtime_error("cannot write " + path);
}

ssl_ctx_st* MakeServerContext(const CertificateFiles& certificate, int maxVersion)
{
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    if (!context)
        throw std::runtime_error("cannot make a TLS server context");
    if (SSL_CTX_use_certificate_file(context, certificate.certFile.c_str(), SSL_FILETYPE_PEM) !=
            1 ||
        SSL_CTX_use_PrivateKey_file(context, certificate.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(context);
        throw std::runtime_error("cannot load " + certificate.certFile);
    }
    // 0 keeps the library's default versions. Any other value is an OpenSSL version constant, such
    // as TLS1_2_VERSION, and becomes the highest version, with TLS 1.0 as the lowest.
    if (maxVersion != 0) {
        // Old versions need the lowest security level to be spoken at all.
        SSL_CTX_set_security_level(context, 0);
        SSL_CTX_set_cipher_list(context, "DEFAULT:@SECLEVEL=0");
        SSL_CTX_set_min_proto_version(context, TLS1_VERSION);
        SSL_CTX_set_max_proto_version(context, maxVersion);
    }
    return context;
}

// Keeps "not set" apart from "set to an empty text": a variable that was absent is removed again.
void SetVariable(const char* name, bool had, const std::string& value)
{
    if (had)
        ::setenv(name, value.c_str(), 1);
    else
        ::unsetenv(name);
}

} // namespace

// --- TestCa --------------------------------------------------------------------------------

TestCa::TestCa(const std::filesystem::path& folder, const std::string& name)
    : m_folder(folder), m_name(name)
{
    m_key = EVP_EC_gen("P-256");
    if (!m_key)
        throw std::runtime_error("cannot make a CA key");
    m_cert = MakeCertificate(m_key, "VexloPro " + name + " CA", nullptr, nullptr, 1, true, {});
    m_caFile = (m_folder / (name + "-ca.pem")).string();
    WritePem(m_caFile, m_cert, nullptr);
}

TestCa::~TestCa()
{
    X509_free(m_cert);
    EVP_PKEY_free(m_key);
}

CertificateFiles TestCa::Issue(const std::vector<std::string>& names)
{
    // The first name is also the common name, and all names become alternative names. An empty
    // list gives the common name "server" and no alternative names.
    return Write(names.empty() ? "server" : names.front(), names);
}

CertificateFiles TestCa::IssueCommonNameOnly(const std::string& commonName)
{
    return Write(commonName, {});
}

CertificateFiles TestCa::Write(const std::string& commonName, const std::vector<std::string>& names)
{
    EVP_PKEY* key = EVP_EC_gen("P-256");
    if (!key)
        throw std::runtime_error("cannot make a server key");
    // The serial is part of the file names too, so a further certificate from this CA does not
    // overwrite an earlier one: a CA named "a" writes serial 5 to a-server-5.pem and
    // a-server-5.key.
    const long serial = ++m_serial;
    X509* cert = MakeCertificate(key, commonName, m_cert, m_key, serial, false, names);
    const std::string base = (m_folder / (m_name + "-server-" + std::to_string(serial))).string();
    CertificateFiles files{base + ".pem", base + ".key"};
    WritePem(files.certFile, cert, nullptr);
    WritePem(files.keyFile, nullptr, key);
    X509_free(cert);
    EVP_PKEY_free(key);
    return files;
}

// --- ScopedTrustStore ----------------------------------------------------------------------

ScopedTrustStore::ScopedTrustStore(const std::string& caFile)
{
    const char* oldFile = std::getenv("SSL_CERT_FILE");
    m_hadFile = oldFile != nullptr;
    // Copied into a string, since the pointer from getenv() need not survive the setenv() below.
    m_oldFile = oldFile ? oldFile : "";
    const char* oldDir = std::getenv("SSL_CERT_DIR");
    m_hadDir = oldDir != nullptr;
    m_oldDir = oldDir ? oldDir : "";
    // OpenSSL looks in a certificate folder as well as in the file. A folder without certificates
    // keeps the system's own ones out, so that only caFile counts.
    m_emptyFolder = std::filesystem::path(caFile).parent_path() / "empty-cert-dir";
    std::filesystem::create_directories(m_emptyFolder);
    ::setenv("SSL_CERT_FILE", caFile.c_str(), 1);
    ::setenv("SSL_CERT_DIR", m_emptyFolder.c_str(), 1);
}

ScopedTrustStore::~ScopedTrustStore()
{
    SetVariable("SSL_CERT_FILE", m_hadFile, m_oldFile);
    SetVariable("SSL_CERT_DIR", m_hadDir, m_oldDir);
}

// --- LoopbackPeer --------------------------------------------------------------------------

LoopbackPeer::LoopbackPeer(int descriptor, ssl_ctx_st* tlsContext) : m_descriptor(descriptor)
{
    // The timeouts depend on this: on a blocking descriptor a single read or write could last past
    // its deadline.
    SetNonBlocking(m_descriptor);
    // Without a context the connection starts plain, and StartTls() can turn it into TLS later.
    if (tlsContext) {
        m_tls = SSL_new(tlsContext);
        SSL_set_fd(m_tls, m_descriptor);
        SSL_set_accept_state(m_tls);
    }
}

LoopbackPeer::~LoopbackPeer()
{
    // SSL_set_fd() does not hand over the descriptor, so SSL_free() leaves it open and it is
    // closed separately below, unless Close() or Abort() has already set it to -1.
    if (m_tls)
        SSL_free(m_tls);
    if (m_ownContext)
        SSL_CTX_free(m_ownContext);
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool LoopbackPeer::Handshake(int timeoutMs)
{
    ScopedSigpipeBlock noSigpipe;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // SSL_get_error() also looks at this thread's error queue. An entry left by an earlier
        // call would make a plain "try again" look like a failure, so the queue is emptied before
        // each TLS call.
        ERR_clear_error();
        const int rc = SSL_accept(m_tls);
        if (rc == 1)
            return true;
        const int kind = SSL_get_error(m_tls, rc);
        // The session says which direction it waits for; polling for the wrong one could sleep
        // until the deadline although the handshake could go on.
        short events;
        if (kind == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (kind == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        else
            return false;
        if (!WaitFor(m_descriptor, events, deadline))
            return false;
    }
}

bool LoopbackPeer::StartTls(const CertificateFiles& certificate, int timeoutMs)
{
    // A peer has one TLS session at most; an existing one is left as it is.
    if (m_tls)
        return false;
    // This context belongs to the peer and is freed with it, unlike the server's context given to
    // the constructor. Certificate files that cannot be loaded throw here instead of returning
    // false.
    m_ownContext = MakeServerContext(certificate, 0);
    m_tls = SSL_new(m_ownContext);
    SSL_set_fd(m_tls, m_descriptor);
    SSL_set_accept_state(m_tls);
    return Handshake(timeoutMs);
}

bool LoopbackPeer::Send(std::string_view bytes, int timeoutMs)
{
    ScopedSigpipeBlock noSigpipe;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!bytes.empty()) {
        int written;
        short events = POLLOUT;
        if (m_tls) {
            ERR_clear_error();
            // OpenSSL wants an unfinished write repeated with the same data. That holds here,
            // because `bytes` only moves on after a successful write.
            written = SSL_write(m_tls, bytes.data(), static_cast<int>(bytes.size()));
            if (written <= 0) {
                const int kind = SSL_get_error(m_tls, written);
                // A TLS write may have to read first, for example for a protocol message of the
                // client, so the poll direction can turn round.
                if (kind == SSL_ERROR_WANT_READ)
                    events = POLLIN;
                else if (kind != SSL_ERROR_WANT_WRITE)
                    return false;
            }
        } else {
            written =
                static_cast<int>(::send(m_descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL));
            // A full send buffer or an interrupting signal is no failure; both go on to the wait
            // below.
            if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return false;
        }
        // The deadline is looked at only when nothing could be written, so data that the socket
        // takes at once is sent even with a timeout of 0.
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (!WaitFor(m_descriptor, events, deadline))
            return false;
    }
    return true;
}

// Returns the number of bytes read, 0 when the client has ended its stream, and -1 on an error as
// well as on a timeout.
int LoopbackPeer::ReadSome(char* buffer, int size, int timeoutMs)
{
    ScopedSigpipeBlock noSigpipe;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        short events = POLLIN;
        if (m_tls) {
            ERR_clear_error();
            const int rc = SSL_read(m_tls, buffer, size);
            if (rc > 0)
                return rc;
            const int kind = SSL_get_error(m_tls, rc);
            // The client sent its TLS close message; the TCP connection itself may still be open.
            if (kind == SSL_ERROR_ZERO_RETURN)
                return 0;
            // A system-level failure that left nothing in OpenSSL's queue counts as the end of the
            // stream; what remains is an error.
            if (kind == SSL_ERROR_WANT_WRITE)
                events = POLLOUT;
            else if (kind != SSL_ERROR_WANT_READ)
                return kind == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 ? 0 : -1;
        } else {
            const ssize_t rc = ::recv(m_descriptor, buffer, static_cast<std::size_t>(size), 0);
            if (rc >= 0)
                return static_cast<int>(rc);
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                return -1;
        }
        if (!WaitFor(m_descriptor, events, deadline))
            return -1;
    }
}

std::string LoopbackPeer::ReadUntil(std::string_view expected, int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string received;
    char buffer[16384];
    // Searches everything received so far, so text split over two reads is found. The result may
    // hold more than `expected`, or lack it after a timeout or close, so callers have to check. An
    // empty `expected` returns at once without reading.
    while (received.find(expected) == std::string::npos) {
        const int count = ReadSome(buffer, sizeof buffer, RemainingMs(deadline));
        if (count <= 0)
            break;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    return received;
}

bool LoopbackPeer::WaitClosed(int timeoutMs, std::string* received)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[16384];
    for (;;) {
        // Data sent before the close has to be read off first, since the end of the stream only
        // shows after it.
        const int count = ReadSome(buffer, sizeof buffer, RemainingMs(deadline));
        if (count == 0)
            return true;
        if (count < 0)
            return Clock::now() < deadline; // a reset is a close too
        if (received)
            received->append(buffer, static_cast<std::size_t>(count));
    }
}

bool LoopbackPeer::Readable(int timeoutMs)
{
    // Decrypted bytes waiting inside OpenSSL have already left the socket, so poll() would not
    // report them.
    if (m_tls && SSL_pending(m_tls) > 0)
        return true;
    // The end of the stream makes the descriptor readable too, so true does not promise data.
    return WaitFor(m_descriptor, POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

void LoopbackPeer::SendTlsClose()
{
    ScopedSigpipeBlock noSigpipe;
    // OpenSSL refuses a shutdown before the handshake is complete. The single call sends the close
    // message without waiting for the client's answer, and the TCP connection stays open.
    if (m_tls && SSL_is_init_finished(m_tls)) {
        ERR_clear_error();
        SSL_shutdown(m_tls);
    }
}

void LoopbackPeer::Close()
{
    ScopedSigpipeBlock noSigpipe;
    if (m_tls && SSL_is_init_finished(m_tls)) {
        ERR_clear_error();
        SSL_shutdown(m_tls);
    }
    // The shutdown ends the stream even if a forked child still holds a copy of the descriptor,
    // where close() alone would not. The -1 keeps the destructor from closing a number that may be
    // in use again.
    if (m_descriptor >= 0) {
        ::shutdown(m_descriptor, SHUT_WR);
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

void LoopbackPeer::Abort()
{
    if (m_descriptor >= 0) {
        // Lingering switched on with zero seconds makes close() drop unsent data and reset the
        // connection, where Close() ends it in order. No TLS close message is sent either.
        const linger reset{1, 0};
        ::setsockopt(m_descriptor, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(m_descriptor);
        m_descriptor = -1;
    }
}

// --- LoopbackServer ------------------------------------------------------------------------

LoopbackServer::LoopbackServer()
{
    Listen(16);
}

LoopbackServer::LoopbackServer(const CertificateFiles& certificate)
    : LoopbackServer(certificate, Options{})
{
}

LoopbackServer::LoopbackServer(const CertificateFiles& certificate, const Options& options)
{
    m_tlsContext = MakeServerContext(certificate, options.maxTlsVersion);
    Listen(options.backlog);
}

LoopbackServer::~LoopbackServer()
{
    if (m_listener >= 0)
        ::close(m_listener);
    // Only drops the server's reference; peers still alive keep the context through their
    // sessions.
    if (m_tlsContext)
        SSL_CTX_free(m_tlsContext);
}

void LoopbackServer::Listen(int backlog)
{
    m_listener = ListenOnLoopback(backlog, m_port);
}

std::string LoopbackServer::address(const std::string& host) const
{
    return host + ":" + std::to_string(m_port);
}

bool LoopbackServer::Pending(int timeoutMs)
{
    // The listener is readable once a connection is queued. The kernel completes the TCP
    // connection by itself, so a client can be connected before it is accepted here.
    return WaitFor(m_listener, POLLIN, Clock::now() + std::chrono::milliseconds(timeoutMs));
}

std::unique_ptr<LoopbackPeer> LoopbackServer::AcceptPlain(int timeoutMs)
{
    if (!Pending(timeoutMs))
        return nullptr;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<LoopbackPeer>(fd, nullptr);
}

std::unique_ptr<LoopbackPeer> LoopbackServer::Accept(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!Pending(timeoutMs))
        return nullptr;
    const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return nullptr;
    auto peer = std::make_unique<LoopbackPeer>(fd, m_tlsContext);
    // The handshake gets what the wait left over: after 300 of 1000 ms, about 700. When it fails
    // the peer is destroyed, which closes the connection, and the caller sees the same null as for
    // a timeout. Without a context the peer is plain, as from AcceptPlain().
    if (m_tlsContext && !peer->Handshake(RemainingMs(deadline)))
        return nullptr;
    return peer;
}

int ListenOnLoopback(int backlog, int& port, int socketFlags)
{
    // Close-on-exec keeps programs started by a test from holding the port open; the caller's
    // flags are added to it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | socketFlags, 0);
    if (fd < 0)
        throw std::runtime_error("cannot make a listening socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port was left at 0, so bind() picks a free one and getsockname() tells which. `port` is
    // written only when all three calls succeed.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot listen on loopback");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// The port is held only while the socket is bound and may be taken by another process after the
// return, so a caller that binds it later must be ready to try again.
int UnusedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace vexlo::test
