/*
 * Runs a TLS client over the descriptor of the plain socket. PrepareTls builds the OpenSSL context
 * and connection and ties them to the descriptor through a custom BIO; HandshakeStep must then be
 * repeated until it answers true, and after that Receive and Send carry the data. Two flags steer
 * the methods: one says that the handshake is still pending, the other that the connection is
 * broken, after which OpenSSL is not asked to read, write or shut down again. OpenSSL's error
 * queue belongs to the thread, so it is emptied before each operation whose outcome is read from
 * it. With TLS switched off in the settings, the calls behave like those of the plain socket.
 */
#include "server/ssl_socket.h"

#include "core/program_log.h"
#include "platform/crypto/openssl_library.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace vexlo {

namespace {

// The bound OpenSSL, for what runs only once it is loaded: its own calls back into the socket
// and the socket's TLS connection after PrepareTls made it.
const platform::OpenSslLibrary& Ssl()
{
    return *platform::LoadOpenSsl();
}

// Marks the connection (its app data) when the server's own certificate has no
// subjectAltName, so that the refusal can say so; the verdict stays OpenSSL's. Runs inside
// the handshake, on the session's thread.
int NoteMissingAltNames(int ok, X509_STORE_CTX* store)
{
    const platform::OpenSslLibrary& ssl = Ssl();
    // Depth 0 is the server's own certificate; those above it in the chain name no host and are
    // passed over.
    if (ssl.X509_STORE_CTX_get_error_depth(store) != 0)
        return ok;
    X509* certificate = ssl.X509_STORE_CTX_get_current_cert(store);
    auto* connection = static_cast<SSL*>(
        ssl.X509_STORE_CTX_get_ex_data(store, ssl.SSL_get_ex_data_X509_STORE_CTX_idx()));
    // The connection's own pointer serves as the mark because only null or not null counts:
    // HandshakeStep tests it when it words the refusal.
    if (certificate && connection &&
        ssl.X509_get_ext_by_NID(certificate, NID_subject_alt_name, -1) < 0)
        ssl.SetAppData(connection, connection);
    return ok;
}

// What the TLS layer reads and writes: the descriptor, preceded by bytes that arrived on
// it before TLS started (the end of a proxy's reply may already hold the server's first
// bytes). Writes use MSG_NOSIGNAL, so a peer that went away never raises SIGPIPE.
struct Channel
{
    // Borrowed: destroying the channel leaves the descriptor open, and closing it stays with the
    // socket.
    int descriptor;
    std::string prefix;
    // Bytes of prefix already handed out. With 10 bytes kept, a read of 4 moves this to 4 and
    // leaves 6 buffered.
    std::size_t offset = 0;

    std::size_t Buffered() const { return prefix.size() - offset; }
};

bool IsRetryable(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

int ChannelWrite(BIO* bio, const char* data, int length)
{
    const platform::OpenSslLibrary& ssl = Ssl();
    ssl.BioClearRetryFlags(bio);
    auto* channel = static_cast<Channel*>(ssl.BIO_get_data(bio));
    if (!channel || length <= 0)
        return 0;
    const ssize_t count =
        ::send(channel->descriptor, data, static_cast<std::size_t>(length), MSG_NOSIGNAL);
    // The retry flag is what makes SSL_get_error answer "want write"; without it a full send
    // buffer would look like a broken connection.
    if (count < 0 && IsRetryable(errno))
        ssl.BioSetRetryWrite(bio);
    return static_cast<int>(count);
}

int ChannelRead(BIO* bio, char* data, int length)
{
    const platform::OpenSslLibrary& ssl = Ssl();
    ssl.BioClearRetryFlags(bio);
    auto* channel = static_cast<Channel*>(ssl.BIO_get_data(bio));
    if (!channel || length <= 0)
        return 0;
    // The kept bytes came first on the wire, so they go out before the descriptor is read. A short
    // answer is fine, since OpenSSL asks again for what it still needs.
    if (channel->Buffered() > 0) {
        const std::size_t count = std::min(channel->Buffered(), static_cast<std::size_t>(length));
        std::memcpy(data, channel->prefix.data() + channel->offset, count);
        channel->offset += count;
        return static_cast<int>(count);
    }
    const ssize_t count = ::recv(channel->descriptor, data, static_cast<std::size_t>(length), 0);
    if (count < 0 && IsRetryable(errno))
        ssl.BioSetRetryRead(bio);
    return static_cast<int>(count);
}

long ChannelControl(BIO* bio, int command, long, void* pointer)
{
    const platform::OpenSslLibrary& ssl = Ssl();
    auto* channel = static_cast<Channel*>(ssl.BIO_get_data(bio));
    switch (command) {
    // Nothing is held back here, so a flush has always succeeded. Answering 0 would stop the
    // handshake, which flushes its messages through this call.
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_C_GET_FD:
        if (!channel)
            return -1;
        if (pointer)
            *static_cast<int*>(pointer) = channel->descriptor;
        return channel->descriptor;
    // Reached through BIO_ctrl_pending in HasBufferedInput; this is how Receive learns of kept
    // bytes that poll cannot see.
    case BIO_CTRL_PENDING:
        return channel ? static_cast<long>(channel->Buffered()) : 0;
    default:
        return 0;
    }
}

int ChannelCreate(BIO* bio)
{
    const platform::OpenSslLibrary& ssl = Ssl();
    ssl.BIO_set_data(bio, nullptr);
    // OpenSSL refuses to read or write through a BIO that is not marked as initialised. The
    // channel itself is attached later, by PrepareTls.
    ssl.BIO_set_init(bio, 1);
    return 1;
}

int ChannelDestroy(BIO* bio)
{
    const platform::OpenSslLibrary& ssl = Ssl();
    // Runs when the connection that holds the BIO is freed. The pointer is null when no channel
    // was attached, and deleting null does nothing.
    delete static_cast<Channel*>(ssl.BIO_get_data(bio));
    ssl.BIO_set_data(bio, nullptr);
    return 1;
}

BIO_METHOD* ChannelMethod()
{
    // Built on the first call and shared by all connections; the language makes this
    // initialisation run once even when threads race for it.
    static BIO_METHOD* method = [] {
        const platform::OpenSslLibrary& ssl = Ssl();
        // The descriptor bit in the type lets OpenSSL find this BIO when it is asked for the
        // connection's descriptor, which ChannelControl then answers.
        BIO_METHOD* m = ssl.BIO_meth_new(
            ssl.BIO_get_new_index() | BIO_TYPE_SOURCE_SINK | BIO_TYPE_DESCRIPTOR, "vexlo socket");
        if (m) {
            ssl.BIO_meth_set_write(m, ChannelWrite);
            ssl.BIO_meth_set_read(m, ChannelRead);
            ssl.BIO_meth_set_ctrl(m, ChannelControl);
            ssl.BIO_meth_set_create(m, ChannelCreate);
            ssl.BIO_meth_set_destroy(m, ChannelDestroy);
        }
        return m;
    }();
    return method;
}

// The first code of the error queue as a nonzero 32-bit value, or fallback when it is empty.
int QueueError(int fallback)
{
    const platform::OpenSslLibrary& ssl = Ssl();
    // Peeking leaves the code in the queue, so QueueErrorText can still put the same error into
    // words; the callers empty the queue afterwards.
    const unsigned long code = ssl.ERR_peek_error();
    return code != 0 ? static_cast<int>(code) : fallback;
}

std::string QueueErrorText(const char* fallback)
{
    const platform::OpenSslLibrary& ssl = Ssl();
    const unsigned long code = ssl.ERR_peek_error();
    if (code == 0)
        return fallback;
    char text[256];
    ssl.ERR_error_string_n(code, text, sizeof text);
    return text;
}

bool IsIpLiteral(const std::string& host)
{
    // Room for an IPv6 address; an IPv4 address fills the first 4 bytes.
    unsigned char address[16];
    return inet_pton(AF_INET, host.c_str(), address) == 1 ||
           inet_pton(AF_INET6, host.c_str(), address) == 1;
}

// True for the outcomes that settle nothing, where the same call is to be made again later. A
// closed connection, a system error and a protocol error fall to the default.
bool IsRetryKind(int kind)
{
    switch (kind) {
    case SSL_ERROR_NONE:
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE:
    case SSL_ERROR_WANT_X509_LOOKUP:
    case SSL_ERROR_WANT_CONNECT:
    case SSL_ERROR_WANT_ACCEPT:
    case SSL_ERROR_WANT_ASYNC:
    case SSL_ERROR_WANT_ASYNC_JOB:
    case SSL_ERROR_WANT_CLIENT_HELLO_CB:
        return true;
    default:
        return false;
    }
}

} // namespace

SSLSocket::SSLSocket(int descriptor) : Socket(descriptor) {}

SSLSocket::~SSLSocket()
{
    // Must happen here and before the connection is freed: Close still needs it to send the
    // closing alert, and the base destructor would close only the descriptor. A socket that does
    // not own its descriptor sends no alert either.
    if (OwnsDescriptor())
        Close();
    // Frees the BIO and its channel along with the connection.
    if (m_connection)
        Ssl().SSL_free(m_connection);
    if (m_context)
        Ssl().SSL_CTX_free(m_context);
}

bool SSLSocket::TlsEnabled() const
{
    return SocketSettings::Get().sslType != 0;
}

bool SSLSocket::NeedsHandshake() const
{
    return TlsEnabled() && m_handshakePending;
}

bool SSLSocket::HasBufferedInput() const
{
    if (!m_connection)
        return false;
    const platform::OpenSslLibrary& ssl = Ssl();
    // Input can wait in two places: inside OpenSSL, as records read but not yet delivered, and in
    // the channel, as bytes kept from before TLS.
    return ssl.SSL_has_pending(m_connection) ||
           ssl.BIO_ctrl_pending(ssl.SSL_get_rbio(m_connection)) > 0;
}

// Makes a fresh connection for the current descriptor and forgets the outcome of an earlier one.
// It sends nothing, so it may run while the connect is still in progress. On failure it records
// the error and leaves the descriptor open; closing is up to the caller.
bool SSLSocket::PrepareTls(const std::string& verifyHost, std::string alreadyReceived)
{
    m_handshakePending = true;
    m_certificateRefused = false;
    m_handshakeFailure.clear();
    m_fatal = false;
    m_fatalError = 0;
    m_verifyHost = verifyHost;
    const platform::OpenSslLibrary* library = platform::LoadOpenSsl();
    if (!library) {
        // Told as a failed handshake's reason is: the sign-in's failure shows it (the log has
        // had its line from the loading).
        m_handshakeFailure = "the TLS library cannot be loaded: " + platform::OpenSslLoadError();
        SetError(ELIBACC);
        return false;
    }
    const platform::OpenSslLibrary& ssl = *library;
    ssl.ERR_clear_error();
    // The context is made once and serves later connects of this socket, while the connection is
    // replaced each time.
    if (!m_context) {
        m_context = ssl.SSL_CTX_new(ssl.TLS_client_method());
        if (!m_context) {
            SetError(QueueError(SSL_ERROR_SSL));
            return false;
        }
        ssl.SetMinProtoVersion(m_context, TLS1_2_VERSION);
        // Makes the handshake fail when the certificate is not accepted; a client would otherwise
        // carry on regardless.
        ssl.SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        // The system's trust store, or what SSL_CERT_FILE / SSL_CERT_DIR name instead.
        ssl.SSL_CTX_set_default_verify_paths(m_context);
        // The session offers its whole send buffer each round and keeps what was not taken,
        // so writes may be partial and the buffer may move between retries.
        ssl.SetMode(m_context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // A peer that closes without its closing alert has still closed the connection.
        ssl.SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    }
    // On a reconnect the old connection goes together with its channel, which still holds the
    // previous descriptor number.
    if (m_connection) {
        ssl.SSL_free(m_connection);
        m_connection = nullptr;
    }
    m_connection = ssl.SSL_new(m_context);
    if (!m_connection) {
        SetError(QueueError(SSL_ERROR_SSL));
        return false;
    }
    // Without a name OpenSSL would check only the chain, and a certificate issued for any other
    // host would pass.
    if (verifyHost.empty()) {
        LogColor(kLogRed, "TLS: no host name to check the server's certificate against");
        SetError(EINVAL);
        return false;
    }
    bool named;
    // An address is compared with the certificate's IP entries. It is not sent as the server name,
    // because that TLS extension carries host names only.
    if (IsIpLiteral(verifyHost)) {
        named = ssl.X509_VERIFY_PARAM_set1_ip_asc(ssl.SSL_get0_param(m_connection),
                                                  verifyHost.c_str()) == 1;
    } else {
        // Names count only in subjectAltName: a certificate that names its host only as
        // the subject's common name is refused, as browsers refuse it.
        ssl.SSL_set_hostflags(m_connection, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS |
                                                X509_CHECK_FLAG_NEVER_CHECK_SUBJECT);
        ssl.SSL_set_verify(m_connection, SSL_VERIFY_PEER, NoteMissingAltNames);
        // The first call sets the name that the certificate must match, the second the name sent
        // to the server, so that a host serving several names can choose the right certificate.
        named = ssl.SSL_set1_host(m_connection, verifyHost.c_str()) == 1 &&
                ssl.SetTlsExtHostName(m_connection, verifyHost.c_str()) == 1;
    }
    if (!named) {
        SetError(QueueError(SSL_ERROR_SSL));
        return false;
    }
    BIO* bio = ssl.BIO_new(ChannelMethod());
    if (!bio) {
        SetError(QueueError(SSL_ERROR_SSL));
        return false;
    }
    // The BIO owns the channel from here on, and ChannelDestroy deletes it. The descriptor is
    // copied, so a new one needs a new PrepareTls.
    ssl.BIO_set_data(bio, new Channel{m_descriptor, std::move(alreadyReceived)});
    // One BIO serves both directions. The connection takes it over, so it is not freed separately.
    ssl.SSL_set_bio(m_connection, bio, bio);
    ssl.SSL_set_connect_state(m_connection);
    return true;
}

// After a non-blocking connect the order is WaitConnected until true, then HandshakeStep until
// true.
bool SSLSocket::Connect(const std::string& host, int port, bool blocking)
{
    if (!Socket::Connect(host, port, blocking))
        return false;
    if (!TlsEnabled())
        return true;
    if (!PrepareTls(host, {})) {
        // Taken out before closing and recorded again after it, so the caller finds the reason
        // PrepareTls gave.
        const int error = GetError();
        Close();
        SetError(error);
        return false;
    }
    return true;
}

// Makes one attempt and returns at once on a non-blocking descriptor. False means either not
// finished yet or failed; the recorded error tells which, as none is set while the handshake is
// merely waiting.
bool SSLSocket::HandshakeStep()
{
    if (!TlsEnabled())
        return false;
    if (!m_handshakePending)
        return true;
    // Reading the error clears it, so a call after the failure records it anew and does not look
    // like a handshake in progress.
    if (m_fatal || !m_connection) {
        SetError(m_fatalError != 0 ? m_fatalError : EBADF);
        return false;
    }
    const platform::OpenSslLibrary& ssl = Ssl();
    ssl.ERR_clear_error();
    // OpenSSL does not reset errno, and an old value would be taken below for the cause of this
    // failure.
    errno = 0;
    const int result = ssl.SSL_connect(m_connection);
    if (result == 1) {
        m_handshakePending = false;
        return true;
    }
    // Saved at once, because the OpenSSL calls that follow may change errno.
    const int systemError = errno;
    const int kind = ssl.SSL_get_error(m_connection, result);
    if (IsRetryKind(kind))
        return false;

    int error;
    // Looked at first, because a refused certificate otherwise shows up only as a general protocol
    // error; this result has the precise reason.
    const long verify = ssl.SSL_get_verify_result(m_connection);
    if (verify != X509_V_OK) {
        m_certificateRefused = true;
        error = QueueError(SSL_ERROR_SSL);
        m_handshakeFailure = ssl.X509_verify_cert_error_string(verify);
        // Say why a name that looks right was refused: the operator sees this text.
        if (verify == X509_V_ERR_HOSTNAME_MISMATCH && ssl.GetAppData(m_connection) != nullptr)
            m_handshakeFailure += " (the certificate names no host in subjectAltName)";
        LogColor(kLogRed, "TLS: certificate of %s not accepted: %s", m_verifyHost.c_str(),
                 m_handshakeFailure.c_str());
    } else if (kind == SSL_ERROR_SYSCALL && systemError != 0) {
        // The connection broke underneath TLS, for example with ECONNRESET, and errno says more
        // than OpenSSL's queue.
        error = systemError;
        m_handshakeFailure = std::strerror(systemError);
        LogColor(kLogRed, "TLS: handshake with %s failed: %s", m_verifyHost.c_str(),
                 m_handshakeFailure.c_str());
    } else {
        // An empty queue gives the kind of failure instead, which is not zero here, so the
        // recorded error cannot be read as no error.
        error = QueueError(kind);
        m_handshakeFailure = QueueErrorText("connection closed by the server");
        LogColor(kLogRed, "TLS: handshake with %s failed: %s", m_verifyHost.c_str(),
                 m_handshakeFailure.c_str());
    }
    ssl.ERR_clear_error();
    // From here on Receive and Send answer -1 and Close skips the closing alert, as OpenSSL allows
    // no further use of a connection after a fatal error.
    m_fatal = true;
    m_fatalError = error;
    SetError(error);
    return false;
}

// Turns a failed SSL_read or SSL_write into the plain socket's answers: 0 to try again, -1 when
// the peer closed or the connection broke. Call it directly after the operation, with errno set to
// 0 before it, since both errno and the error queue are evaluated.
int SSLSocket::TranslateResult(int result, const char* operation)
{
    const int systemError = errno;
    const platform::OpenSslLibrary& ssl = Ssl();
    const int kind = ssl.SSL_get_error(m_connection, result);
    if (IsRetryKind(kind))
        return 0;
    // The peer's closing alert, or a stream that ended with no error anywhere. Neither records an
    // error nor marks the connection as broken, so Close can still send its own alert.
    if (kind == SSL_ERROR_ZERO_RETURN ||
        (kind == SSL_ERROR_SYSCALL && systemError == 0 && ssl.ERR_peek_error() == 0)) {
        m_peerClosed = true;
        return -1;
    }
    int error;
    if (kind == SSL_ERROR_SYSCALL && systemError != 0) {
        // A system error is recorded without a log line; the other failures are logged below with
        // OpenSSL's text.
        error = systemError;
    } else {
        error = QueueError(kind);
        const std::string reason = QueueErrorText("unknown error");
        LogColor(kLogRed, "TLS: %s on the connection to %s failed: %s", operation,
                 m_verifyHost.c_str(), reason.c_str());
    }
    ssl.ERR_clear_error();
    m_fatal = true;
    m_fatalError = error;
    SetError(error);
    return -1;
}

int SSLSocket::Receive(char* buffer, int size, int waitMs)
{
    if (!TlsEnabled())
        return Socket::Receive(buffer, size, waitMs);
    if (size <= 0)
        return 0;
    if (m_fatal || !m_connection) {
        SetError(m_fatalError != 0 ? m_fatalError : EBADF);
        return -1;
    }
    // The end of the stream is final, so OpenSSL is not asked again.
    if (m_peerClosed)
        return -1;
    // Decrypted bytes, or bytes kept from before TLS started, are not visible to the
    // descriptor's readiness.
    if (!HasBufferedInput()) {
        // If a record of 1000 bytes is read into a buffer of 400, the other 600 stay inside
        // OpenSSL. Waiting on the descriptor then could time out although data is there, so this
        // wait is skipped.
        const int ready = WaitReady(false, waitMs);
        if (ready <= 0)
            return ready;
    }
    const platform::OpenSslLibrary& ssl = Ssl();
    ssl.ERR_clear_error();
    errno = 0;
    // Can come back with nothing although the descriptor was ready, for instance when only part of
    // a record has arrived; TranslateResult makes that 0.
    const int result = ssl.SSL_read(m_connection, buffer, size);
    if (result > 0)
        return result;
    return TranslateResult(result, "read");
}

int SSLSocket::Send(const char* bytes, int length, int waitMs)
{
    if (!TlsEnabled())
        return Socket::Send(bytes, length, waitMs);
    if (length <= 0)
        return 0;
    if (m_fatal || !m_connection) {
        SetError(m_fatalError != 0 ? m_fatalError : EBADF);
        return -1;
    }
    const int ready = WaitReady(true, waitMs);
    if (ready <= 0)
        return ready;
    const platform::OpenSslLibrary& ssl = Ssl();
    ssl.ERR_clear_error();
    errno = 0;
    // May accept only part of the bytes. After an answer of 0 the caller must offer the same bytes
    // again, and no fewer, because OpenSSL may already have encrypted them into a record it still
    // has to send.
    const int result = ssl.SSL_write(m_connection, bytes, length);
    if (result > 0)
        return result;
    return TranslateResult(result, "write");
}

void SSLSocket::Close()
{
    // The closing alert is sent only over a finished handshake and an unbroken connection. A
    // second Close finds no descriptor and sends nothing.
    if (m_descriptor >= 0 && m_connection && !m_handshakePending && !m_fatal) {
        const platform::OpenSslLibrary& ssl = Ssl();
        ssl.ERR_clear_error();
        // Called once: it sends this side's alert and does not wait for the peer's, so closing is
        // not held up. Its result is ignored, and the queue is emptied after it so that later
        // calls do not find its errors.
        ssl.SSL_shutdown(m_connection);
        ssl.ERR_clear_error();
    }
    Socket::Close();
}

// Starts TLS on a connection that already exists, such as a proxy tunnel; the handshake is still
// to be run on the result. After success plain still counts as owner, so the caller must take the
// ownership from it before it is destroyed, or the descriptor is closed under the TLS socket.
std::unique_ptr<SSLSocket> SSLSocket::FromSocket(Socket* plain, const std::string& verifyHost,
                                                 std::string alreadyReceived, std::string* failure)
{
    if (!plain || SocketSettings::Get().sslType == 0)
        return nullptr;
    auto tls = std::make_unique<SSLSocket>(plain->GetDescriptor());
    tls->CopyAddresses(*plain);
    if (!tls->PrepareTls(verifyHost, std::move(alreadyReceived))) {
        // The new socket is about to be destroyed, so its error moves to plain, where the caller
        // can read it.
        plain->SetError(tls->GetError());
        if (failure)
            *failure = tls->GetHandshakeFailure();
        // The descriptor still belongs to plain, and without this the destructor of the new socket
        // would close it.
        tls->SetOwnsDescriptor(false);
        return nullptr;
    }
    return tls;
}

} // namespace vexlo
