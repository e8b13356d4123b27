#pragma once

// The TLS client socket over OpenSSL. The server's certificate chain is verified against the
// system's trust store (OpenSSL's default paths, so SSL_CERT_FILE and SSL_CERT_DIR point it
// at another CA) and against the host name the connection was made for; only TLS 1.2 and
// later are offered, with OpenSSL's default ciphers.

#include "server/socket.h"

#include <memory>
#include <string>

struct ssl_st;
struct ssl_ctx_st;

namespace vexlo {

class SSLSocket final : public Socket
{
public:
    // A socket without descriptor for a new connection, or around a connected one.
    explicit SSLSocket(int descriptor = -1);
    // Frees the TLS connection and context, then closes the descriptor when owned.
    ~SSLSocket() override;

    // Connects as Socket::Connect and prepares TLS for host (the name the certificate
    // must carry).
    bool Connect(const std::string& host, int port, bool blocking) override;
    // Reads decrypted bytes: a count, 0 when nothing is there yet (the TLS layer may need
    // another round), -1 on a fatal TLS or socket error (error recorded) and when the peer
    // closed the connection, with or without its closing alert (IsPeerClosed).
    int Receive(char* buffer, int size, int waitMs) override;
    // Writes bytes through TLS; partial writes are allowed. -1 after a fatal error.
    int Send(const char* bytes, int length, int waitMs) override;
    // One step of the client handshake; true when it is complete. A failure records its
    // error (never 0) and writes the reason to the program log.
    bool HandshakeStep() override;
    bool NeedsHandshake() const override;
    bool CertificateRefused() const override { return m_certificateRefused; }
    // Why the handshake failed, in OpenSSL's words (for a refused certificate, the
    // verification's reason); empty while it did not fail. Session's thread.
    const std::string& GetHandshakeFailure() const { return m_handshakeFailure; }
    // Sends the closing alert when the session is sound, then closes the descriptor.
    void Close() override;

    // A TLS socket on the descriptor of a connected plain socket (after a proxy tunnel),
    // with both addresses copied and TLS prepared for verifyHost. alreadyReceived holds
    // bytes that arrived on the descriptor before TLS started; the TLS layer reads them
    // first. The plain socket keeps owning the descriptor until the caller clears that.
    // None without a socket, when TLS is switched off, or when TLS cannot be prepared (the
    // error is then recorded on the plain socket, and *failure says why when TLS itself is
    // not available).
    static std::unique_ptr<SSLSocket> FromSocket(Socket* plain, const std::string& verifyHost,
                                                 std::string alreadyReceived = {},
                                                 std::string* failure = nullptr);

private:
    bool PrepareTls(const std::string& verifyHost, std::string alreadyReceived);
    // Turns a TLS read or write result of 0 or less into 0 (try again) or -1.
    int TranslateResult(int result, const char* operation);
    bool TlsEnabled() const;
    bool HasBufferedInput() const;

    ssl_ctx_st* m_context = nullptr;
    ssl_st* m_connection = nullptr;
    std::string m_verifyHost;
    bool m_handshakePending = true;
    bool m_certificateRefused = false;
    std::string m_handshakeFailure;
    // After a fatal error the TLS connection must not be used again; its error is kept so
    // that every later read reports it.
    bool m_fatal = false;
    int m_fatalError = 0;
};

} // namespace vexlo
