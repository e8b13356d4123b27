#pragma once

// Windows-domain sign-in: proving the operator's domain identity to the server's sign-on
// service and handing it a one-time UUID, which then serves as the password of "LDAP_ID".
//
// The proof is a Kerberos security context over GSSAPI (MIT krb5) with the credentials of
// the desktop session's default credential cache, on a blocking TCP connection of its own.
// Every frame, in both directions, is a flags byte (left out when 0), a big-endian 32-bit
// length and the token. Diagnostics go to the standard streams; the caller logs the outcome
// and is told why an exchange failed (KerberosFailure), for the operator.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vexlo {

struct KerberosTarget;

// Why an exchange failed, as the operator is told it: the first failure of the exchange.
struct KerberosFailure
{
    enum class Kind {
        None,
        LibraryMissing,    // detail: the loader's words
        HostNotFound,      // the domain host's name did not resolve
        ConnectionRefused, // nothing listens at the domain port
        TimedOut,          // the connect or a frame did not finish in time
        Other,             // detail: GSS-API's words (no ticket, unknown service) or the system's
    };
    Kind kind = Kind::None;
    std::string detail;
};
// The failure in the operator's words ("connection refused", "No Kerberos credentials
// available ..."); empty for none. Main thread (texts from the string table).
std::string DescribeKerberosFailure(const KerberosFailure& failure);

// Kinds of token in a frame's flags byte.
inline constexpr int kKerberosNoop = 1;
inline constexpr int kKerberosContext = 2;
inline constexpr int kKerberosData = 4;
inline constexpr int kKerberosSignature = 8;
inline constexpr int kKerberosContextNext = 16;
inline constexpr int kKerberosWrapped = 32;
inline constexpr int kKerberosEncrypted = 64;
inline constexpr int kKerberosSendSignature = 128;

// The longest token the client accepts: context tokens and signatures are a few KiB at
// most, so a longer length is a broken or hostile peer, not a token.
inline constexpr std::uint32_t kKerberosMaxToken = 64 * 1024;
// How long the connect, and each frame from its first byte to its last, wait for the
// service: a service that sends a byte now and then cannot hold the sign-in for longer.
inline constexpr int kKerberosTimeoutMs = 10000;

// Where the frames' time limit reads its millisecond tick, a 32-bit value that wraps (a
// test's clock); null: the system's.
void SetKerberosTickSource(std::function<std::uint32_t()> tick);

struct KerberosLookup;

// Ends an exchange from another thread: the exchange's waits on its service end at once (its
// connection is shut, a name lookup still running is left to end on its own) and it fails
// as stopped. The ticket's request to the realm runs inside the Kerberos libraries, within
// their own time limits: a stop takes effect after it. A stopped exchange stays stopped, and
// any later one under the same stop fails at once. Any thread.
class KerberosStop
{
public:
    KerberosStop() = default;
    KerberosStop(const KerberosStop&) = delete;
    KerberosStop& operator=(const KerberosStop&) = delete;

    void Stop();
    bool IsStopped() const;

    // The exchange's side: the connection to shut, or the lookup to leave, when a stop
    // comes; false (and nothing kept) once stopped. Each is let go before it is closed.
    bool Watch(int socket);
    void Unwatch();
    bool Watch(const std::shared_ptr<KerberosLookup>& lookup);

private:
    mutable std::mutex m_lock;
    bool m_stopped = false;                   // m_lock
    int m_socket = -1;                        // m_lock
    std::shared_ptr<KerberosLookup> m_lookup; // m_lock
};

// Sends one frame: the flags byte (unless 0), the length, the token. 0 or -1.
int KerberosSendFrame(int socket, int flags, std::string_view token);
// Receives one frame. A first byte of 0 is read as a frame without flags (that byte is the
// length's first). Refuses lengths above kKerberosMaxToken, and gives up on a frame that is
// not whole within kKerberosTimeoutMs. 0 or -1.
int KerberosReceiveFrame(int socket, int* flags, std::string* token);

// The exchange with the sign-on service at host and port: the security context for the
// service name (a name holding "/" is a Kerberos principal, any other a host-based service
// "service@host"), then the message sealed with confidentiality, then the service's
// signature of the same message verified. 0 on success, -1 on any failure (failure, when
// given, then says why). stop, when given, ends it early (ECANCELED is then the reason).
int KerberosExchange(const std::string& host, int port, const std::string& serviceName,
                     const std::string& message, KerberosFailure* failure = nullptr,
                     KerberosStop* stop = nullptr);

// The exchange with the current login profile's server host at the target's port (decimal
// text) for the target's service name, handing over the UUID text. True when it succeeded;
// false without a current profile, for a port that is not a number, or when the exchange
// failed (failure, when given, then says why). Main thread only: it reads the current
// profile (other threads take KerberosSignInAt with the host read beforehand).
bool KerberosSignIn(const KerberosTarget& target, std::string_view uuid,
                    KerberosFailure* failure = nullptr);
// The same exchange with the given server host instead of the current profile's: it reads
// nothing of the program, so any thread may run it (the main thread reads the host first).
bool KerberosSignInAt(const std::string& host, const KerberosTarget& target, std::string_view uuid,
                      KerberosFailure* failure = nullptr, KerberosStop* stop = nullptr);

} // namespace vexlo
