#include "server/kerberos_client.h"

#include "core/settings/operator_store.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"

#include "platform/kerberos/kerberos_library.h"
#include "platform/win/message.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace vexlo {

// One name lookup, shared by the thread that looks up and the exchange that waits for it;
// whichever ends last frees it (and the addresses nobody took).
struct KerberosLookup
{
    std::mutex mutex; // guards the rest
    std::condition_variable changed;
    bool finished = false;
    bool abandoned = false;
    int error = 0;
    addrinfo* found = nullptr;

    ~KerberosLookup()
    {
        if (found)
            ::freeaddrinfo(found);
    }
};

namespace {

// The bound Kerberos libraries; only for the steps after KerberosExchange found them loaded.
const platform::KerberosLibrary& Gss()
{
    return *platform::LoadKerberos();
}

// The failure of the exchange running on this thread (null outside one): the first step that
// fails names it, what fails after it only follows from it.
thread_local KerberosFailure* t_failure = nullptr;
// The stop of the exchange running on this thread (null: none can stop it).
thread_local KerberosStop* t_stop = nullptr;

void Fail(KerberosFailure::Kind kind, std::string detail = {})
{
    // What fails once a stop came (a read of the shut socket) only follows from the stop.
    if (t_stop && t_stop->IsStopped()) {
        kind = KerberosFailure::Kind::Other;
        detail = std::strerror(ECANCELED);
    }
    if (t_failure && t_failure->kind == KerberosFailure::Kind::None) {
        t_failure->kind = kind;
        t_failure->detail = std::move(detail);
    }
}

void FailWithErrno(int error)
{
    switch (error) {
    case ECONNREFUSED:
        Fail(KerberosFailure::Kind::ConnectionRefused);
        break;
    case ETIMEDOUT:
        Fail(KerberosFailure::Kind::TimedOut);
        break;
    default:
        Fail(KerberosFailure::Kind::Other, std::strerror(error));
        break;
    }
}

// True once the exchange on this thread was asked to stop; the stop is then its failure.
bool Stopped()
{
    if (!t_stop || !t_stop->IsStopped())
        return false;
    Fail(KerberosFailure::Kind::Other);
    return true;
}

void PrintGssStatus(const char* step, OM_uint32 major, OM_uint32 minor)
{
    std::fprintf(stderr, "GSS-API error %s: %x\n", step, major);
    std::string words; // GSS-API's and the mechanism's texts, in that order
    for (const auto& [code, type] : {std::pair{major, GSS_C_GSS_CODE}, {minor, GSS_C_MECH_CODE}}) {
        OM_uint32 context = 0;
        do {
            OM_uint32 status = 0;
            gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
            if (GSS_ERROR(
                    Gss().gss_display_status(&status, code, type, GSS_C_NO_OID, &context, &text)))
                break;
            std::fprintf(stderr, "GSS-API error %s: %.*s\n", step, static_cast<int>(text.length),
                         static_cast<const char*>(text.value));
            if (text.length != 0) {
                if (!words.empty())
                    words += ": ";
                words.append(static_cast<const char*>(text.value), text.length);
            }
            Gss().gss_release_buffer(&status, &text);
        } while (context != 0);
    }
    Fail(KerberosFailure::Kind::Other, words.empty() ? std::string(step) : words);
}

std::mutex g_tickLock;
std::function<std::uint32_t()> g_tick; // guarded by g_tickLock

std::uint32_t Tick()
{
    {
        std::lock_guard lock(g_tickLock);
        if (g_tick)
            return g_tick();
    }
    return platform::GetTickCount();
}

// Waits until the socket is ready for events, at most waitMs. False on a timeout or an
// error. A stop ends the wait (it shuts the socket, which wakes the poll) and answers false.
bool WaitFor(int socket, short events, int waitMs = kKerberosTimeoutMs)
{
    pollfd entry{socket, events, 0};
    for (;;) {
        if (Stopped())
            return false;
        const int rc = ::poll(&entry, 1, waitMs);
        if (rc < 0 && errno == EINTR)
            continue;
        return !Stopped() && rc > 0;
    }
}

// getaddrinfo for the exchange. One that can be stopped looks up on a thread of its own and
// leaves it behind at a stop: the system's lookup cannot be cut short, and a name server
// that does not answer would hold the stop for as long as it waits. getaddrinfo's result;
// EAI_SYSTEM with errno ECANCELED for a stop.
int LookUpHost(const std::string& host, const std::string& service, addrinfo** found)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    if (!t_stop)
        return ::getaddrinfo(host.c_str(), service.c_str(), &hints, found);
    auto lookup = std::make_shared<KerberosLookup>();
    if (!t_stop->Watch(lookup)) {
        errno = ECANCELED;
        return EAI_SYSTEM;
    }
    try {
        // Holds nothing of the exchange: only its own share and copies.
        std::thread([lookup, host, service, hints] {
            addrinfo* result = nullptr;
            const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
            std::lock_guard lock(lookup->mutex);
            lookup->error = error;
            lookup->found = result;
            lookup->finished = true;
            lookup->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the lookup runs here, as it must run somewhere.
        t_stop->Unwatch();
        return ::getaddrinfo(host.c_str(), service.c_str(), &hints, found);
    }
    bool finished = false;
    int error = 0;
    {
        std::unique_lock lock(lookup->mutex);
        lookup->changed.wait(lock, [&] { return lookup->finished || lookup->abandoned; });
        finished = lookup->finished;
        error = lookup->error;
        *found = std::exchange(lookup->found, nullptr);
    }
    t_stop->Unwatch();
    if (!finished) {
        errno = ECANCELED;
        return EAI_SYSTEM;
    }
    return error;
}

// Writes everything; stops at a write that writes nothing. The number written, or -1.
long KerberosSendAll(int socket, const char* data, std::size_t length)
{
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::send(socket, data + done, length - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            FailWithErrno(errno);
            return -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

// Reads up to length bytes until kKerberosTimeoutMs after start; a peer that closes or
// stays silent ends the reading, as does the time limit. The number read, or -1.
long KerberosReceiveAll(int socket, char* buffer, std::size_t length, std::uint32_t start)
{
    std::size_t done = 0;
    while (done < length) {
        const std::uint32_t elapsed = Tick() - start;
        if (elapsed >= static_cast<std::uint32_t>(kKerberosTimeoutMs) ||
            !WaitFor(socket, POLLIN, kKerberosTimeoutMs - static_cast<int>(elapsed))) {
            std::fprintf(stderr, "read_all select failed\n");
            Fail(KerberosFailure::Kind::TimedOut);
            break;
        }
        const ssize_t n = ::recv(socket, buffer + done, length - done, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            FailWithErrno(errno);
            return -1;
        }
        if (n == 0) {
            // The service closed the connection in the middle of the exchange.
            FailWithErrno(ECONNRESET);
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

// Resolves the host and connects, giving up after kKerberosTimeoutMs. The socket, or -1.
int KerberosOpenConnection(const std::string& host, int port)
{
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (port <= 0 || port > 65535 || LookUpHost(host, service, &found) != 0) {
        if (found)
            ::freeaddrinfo(found);
        if (Stopped())
            return -1;
        std::fprintf(stderr, "Unknown host: %s\n", host.c_str());
        Fail(KerberosFailure::Kind::HostNotFound);
        return -1;
    }
    int lastError = 0;
    int result = -1;
    for (addrinfo* a = found; a && result < 0; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            std::fprintf(stderr, "creating socket - %x\n", errno);
            continue;
        }
        // From here a stop shuts this socket: a connect still waiting ends with it.
        if (t_stop && !t_stop->Watch(fd)) {
            ::close(fd);
            break;
        }
        bool connected = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
        if (!connected && errno == EINPROGRESS) {
            int error = ETIMEDOUT;
            socklen_t size = sizeof error;
            if (WaitFor(fd, POLLOUT))
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
            connected = error == 0;
            errno = error;
        }
        if (!connected) {
            lastError = errno;
            std::fprintf(stderr, "connecting to server - %x\n", errno);
            if (t_stop)
                t_stop->Unwatch();
            ::close(fd);
            if (Stopped())
                break;
            continue;
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        result = fd;
    }
    ::freeaddrinfo(found);
    // Every address failed: the last one's error says why (all alike, as a rule). A stop
    // has said so already.
    if (result < 0 && !Stopped())
        FailWithErrno(lastError ? lastError : ECONNREFUSED);
    return result;
}

// The target name: a Kerberos principal when it holds "/", else a host-based service.
gss_name_t ImportServiceName(const std::string& serviceName)
{
    gss_buffer_desc text{serviceName.size(), const_cast<char*>(serviceName.data())};
    const gss_OID type = serviceName.find('/') != std::string::npos
                             ? static_cast<gss_OID>(*Gss().GSS_KRB5_NT_PRINCIPAL_NAME)
                             : *Gss().GSS_C_NT_HOSTBASED_SERVICE;
    OM_uint32 minor = 0;
    gss_name_t name = GSS_C_NO_NAME;
    const OM_uint32 major = Gss().gss_import_name(&minor, &text, type, &name);
    if (GSS_ERROR(major)) {
        PrintGssStatus("parsing name", major, minor);
        return GSS_C_NO_NAME;
    }
    return name;
}

// The client side of the context establishment. 0 or -1; on success *context holds it.
int KerberosCreateContext(int socket, const std::string& serviceName, OM_uint32 requestFlags,
                          gss_ctx_id_t* context, OM_uint32* returnedFlags)
{
    if (Stopped())
        return -1;
    OM_uint32 minor = 0;
    gss_OID_set_desc mechanisms{1, const_cast<gss_OID>(*Gss().gss_mech_krb5)};
    gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
    OM_uint32 major = Gss().gss_acquire_cred(&minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, &mechanisms,
                                             GSS_C_INITIATE, &credentials, nullptr, nullptr);
    if (GSS_ERROR(major)) {
        PrintGssStatus("acquiring credentials", major, minor);
        return -1;
    }
    gss_name_t target = ImportServiceName(serviceName);
    int result = -1;
    if (target != GSS_C_NO_NAME &&
        KerberosSendFrame(socket, kKerberosNoop | kKerberosContextNext, {}) == 0) {
        std::string input;
        bool haveInput = false;
        while (!Stopped()) {
            gss_buffer_desc inputToken{input.size(), input.data()};
            gss_buffer_desc outputToken = GSS_C_EMPTY_BUFFER;
            major = Gss().gss_init_sec_context(&minor, credentials, context, target,
                                               const_cast<gss_OID>(*Gss().gss_mech_krb5),
                                               requestFlags, 0, GSS_C_NO_CHANNEL_BINDINGS,
                                               haveInput ? &inputToken : GSS_C_NO_BUFFER, nullptr,
                                               &outputToken, returnedFlags, nullptr);
            if (GSS_ERROR(major)) {
                PrintGssStatus("initializing context", major, minor);
                Gss().gss_release_buffer(&minor, &outputToken);
                break;
            }
            bool sent = true;
            if (outputToken.length != 0) {
                std::printf("Sending init_sec_context token (size=%d)...",
                            static_cast<int>(outputToken.length));
                sent = KerberosSendFrame(
                           socket, kKerberosContext,
                           {static_cast<const char*>(outputToken.value), outputToken.length}) == 0;
            }
            Gss().gss_release_buffer(&minor, &outputToken);
            if (!sent)
                break;
            if (major != GSS_S_CONTINUE_NEEDED) {
                result = 0;
                break;
            }
            std::printf("continue needed...");
            int flags = 0;
            if (KerberosReceiveFrame(socket, &flags, &input) != 0)
                break;
            haveInput = true;
        }
        if (result != 0 && *context != GSS_C_NO_CONTEXT)
            Gss().gss_delete_sec_context(&minor, context, GSS_C_NO_BUFFER);
    }
    Gss().gss_release_name(&minor, &target);
    Gss().gss_release_cred(&minor, &credentials);
    return result;
}

void PrintContextFlags(OM_uint32 flags)
{
    static constexpr std::pair<OM_uint32, const char*> kTexts[] = {
        {GSS_C_DELEG_FLAG, "context flag: GSS_C_DELEG_FLAG\n"},
        {GSS_C_MUTUAL_FLAG, "context flag: GSS_C_MUTUAL_FLAG\n"},
        {GSS_C_REPLAY_FLAG, "context flag: GSS_C_REPLAY_FLAG\n"},
        {GSS_C_SEQUENCE_FLAG, "context flag: GSS_C_SEQUENCE_FLAG\n"},
        {GSS_C_CONF_FLAG, "context flag: GSS_C_CONF_FLAG \n"},
        {GSS_C_INTEG_FLAG, "context flag: GSS_C_INTEG_FLAG \n"},
    };
    for (const auto& [bit, text] : kTexts)
        if (flags & bit)
            std::fputs(text, stdout);
}

// Seals the message, sends it, and verifies the service's signature of it. 0 or -1.
int SendSealedMessage(int socket, gss_ctx_id_t context, const std::string& message)
{
    OM_uint32 minor = 0;
    gss_buffer_desc plain{message.size(), const_cast<char*>(message.data())};
    gss_buffer_desc sealed = GSS_C_EMPTY_BUFFER;
    int confidential = 0;
    OM_uint32 major =
        Gss().gss_wrap(&minor, context, 1, GSS_C_QOP_DEFAULT, &plain, &confidential, &sealed);
    if (GSS_ERROR(major) || !confidential) {
        PrintGssStatus("sealing message", major, minor);
        Gss().gss_release_buffer(&minor, &sealed);
        return -1;
    }
    const int sent = KerberosSendFrame(
        socket, kKerberosSendSignature | kKerberosEncrypted | kKerberosWrapped | kKerberosData,
        {static_cast<const char*>(sealed.value), sealed.length});
    Gss().gss_release_buffer(&minor, &sealed);
    if (sent != 0)
        return -1;
    int flags = 0;
    std::string signature;
    if (KerberosReceiveFrame(socket, &flags, &signature) != 0)
        return -1;
    gss_buffer_desc token{signature.size(), signature.data()};
    major = Gss().gss_verify_mic(&minor, context, &plain, &token, nullptr);
    if (GSS_ERROR(major)) {
        PrintGssStatus("verifying signature", major, minor);
        return -1;
    }
    std::printf("Signature verified.\n");
    return 0;
}

} // namespace

int KerberosSendFrame(int socket, int flags, std::string_view token)
{
    if (token.size() > UINT32_MAX)
        return -1;
    if (flags != 0) {
        const char byte = static_cast<char>(flags);
        if (KerberosSendAll(socket, &byte, 1) != 1) {
            std::fprintf(stderr, "sending token flags\n");
            return -1;
        }
    }
    const std::uint32_t length = htonl(static_cast<std::uint32_t>(token.size()));
    const long written = KerberosSendAll(socket, reinterpret_cast<const char*>(&length), 4);
    if (written != 4) {
        std::fprintf(stderr, "sending token length: %ld of %d bytes written\n", written, 4);
        return -1;
    }
    const long data = KerberosSendAll(socket, token.data(), token.size());
    if (data != static_cast<long>(token.size())) {
        std::fprintf(stderr, "sending token data: %ld of %zu bytes written\n", data, token.size());
        return -1;
    }
    return 0;
}

void SetKerberosTickSource(std::function<std::uint32_t()> tick)
{
    std::lock_guard lock(g_tickLock);
    g_tick = std::move(tick);
}

int KerberosReceiveFrame(int socket, int* flags, std::string* token)
{
    const std::uint32_t start = Tick();
    unsigned char bytes[4] = {};
    if (KerberosReceiveAll(socket, reinterpret_cast<char*>(bytes), 1, start) != 1) {
        std::fprintf(stderr, "reading token flags: 0 bytes read\n");
        return -1;
    }
    *flags = bytes[0];
    // A frame without flags: the byte read is the length's first.
    const std::size_t have = *flags == 0 ? 1 : 0;
    const long read =
        KerberosReceiveAll(socket, reinterpret_cast<char*>(bytes) + have, 4 - have, start);
    if (read != static_cast<long>(4 - have)) {
        std::fprintf(stderr, "reading token length: %ld of %zu bytes read\n", read, 4 - have);
        return -1;
    }
    std::uint32_t length = 0;
    std::memcpy(&length, bytes, 4);
    length = ntohl(length);
    if (length > kKerberosMaxToken) {
        std::fprintf(stderr, "reading token length: %u bytes is too long\n", length);
        return -1;
    }
    token->assign(length, '\0');
    if (KerberosReceiveAll(socket, token->data(), length, start) != static_cast<long>(length)) {
        std::fprintf(stderr, "reading token data\n");
        token->clear();
        return -1;
    }
    return 0;
}

std::string DescribeKerberosFailure(const KerberosFailure& failure)
{
    // In the link's own words for the same failures.
    using Kind = KerberosFailure::Kind;
    using Link = LinkFailure::Kind;
    switch (failure.kind) {
    case Kind::None:
        return {};
    case Kind::HostNotFound:
        return DescribeLinkFailure({Link::HostNotFound, {}});
    case Kind::ConnectionRefused:
        return DescribeLinkFailure({Link::ConnectionRefused, {}});
    case Kind::TimedOut:
        return DescribeLinkFailure({Link::TimedOut, {}});
    case Kind::LibraryMissing:
    case Kind::Other:
        return failure.detail;
    }
    return {};
}

void KerberosStop::Stop()
{
    std::shared_ptr<KerberosLookup> lookup;
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        // Wakes every wait on the socket: reads end, a connect in progress is dropped.
        if (m_socket >= 0)
            ::shutdown(m_socket, SHUT_RDWR);
        lookup = std::move(m_lookup);
    }
    if (lookup) {
        std::lock_guard lock(lookup->mutex);
        lookup->abandoned = true;
        lookup->changed.notify_all();
    }
}

bool KerberosStop::IsStopped() const
{
    std::lock_guard lock(m_lock);
    return m_stopped;
}

bool KerberosStop::Watch(int socket)
{
    std::lock_guard lock(m_lock);
    if (m_stopped)
        return false;
    m_socket = socket;
    return true;
}

bool KerberosStop::Watch(const std::shared_ptr<KerberosLookup>& lookup)
{
    std::lock_guard lock(m_lock);
    if (m_stopped)
        return false;
    m_lookup = lookup;
    return true;
}

void KerberosStop::Unwatch()
{
    std::lock_guard lock(m_lock);
    m_socket = -1;
    m_lookup.reset();
}

int KerberosExchange(const std::string& host, int port, const std::string& serviceName,
                     const std::string& message, KerberosFailure* failure, KerberosStop* stop)
{
    KerberosFailure ignored;
    KerberosFailure& why = failure ? *failure : ignored;
    why = {};
    // The exchange's steps report here, on this thread only.
    struct Reporting
    {
        Reporting(KerberosFailure* failure, KerberosStop* stop)
            : outer(t_failure), outerStop(t_stop)
        {
            t_failure = failure;
            t_stop = stop;
        }
        ~Reporting()
        {
            t_failure = outer;
            t_stop = outerStop;
        }
        KerberosFailure* outer;
        KerberosStop* outerStop;
    } reporting(&why, stop);
    if (Stopped())
        return -1;
    if (!platform::LoadKerberos()) {
        std::fprintf(stderr, "GSS-API error loading the libraries: %s\n",
                     platform::KerberosLoadError().c_str());
        Fail(KerberosFailure::Kind::LibraryMissing, platform::KerberosLoadError());
        return -1;
    }
    const int socket = KerberosOpenConnection(host, port);
    if (socket < 0)
        return -1;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    OM_uint32 flags = 0;
    int result = -1;
    if (KerberosCreateContext(socket, serviceName,
                              GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG | GSS_C_CONF_FLAG, &context,
                              &flags) == 0) {
        PrintContextFlags(flags);
        if (SendSealedMessage(socket, context, message) == 0 &&
            KerberosSendFrame(socket, kKerberosNoop, {}) == 0)
            result = 0;
        OM_uint32 minor = 0;
        const OM_uint32 major = Gss().gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (GSS_ERROR(major)) {
            PrintGssStatus("deleting context", major, minor);
            result = -1;
        }
    }
    std::fflush(stdout);
    // Let go before the close: a stop must not shut a descriptor that is someone else's now.
    if (stop)
        stop->Unwatch();
    ::close(socket);
    // A step that failed without words of its own: the service broke the exchange.
    if (result != 0)
        Fail(KerberosFailure::Kind::Other, std::strerror(EPROTO));
    return result;
}

bool KerberosSignIn(const KerberosTarget& target, std::string_view uuid, KerberosFailure* failure)
{
    Operator* profile = GetOperatorStore().GetCurrent();
    if (!profile) {
        KerberosFailure ignored;
        (failure ? *failure : ignored) = {KerberosFailure::Kind::Other, std::strerror(EINVAL)};
        return false;
    }
    return KerberosSignInAt(profile->GetServer(), target, uuid, failure);
}

bool KerberosSignInAt(const std::string& host, const KerberosTarget& target, std::string_view uuid,
                      KerberosFailure* failure, KerberosStop* stop)
{
    KerberosFailure ignored;
    KerberosFailure& why = failure ? *failure : ignored;
    why = {};
    int port = 0;
    const std::string& text = target.port;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc() || port <= 0 || port > 65535) {
        // No place to connect to: the server's reply named no usable port.
        why = {KerberosFailure::Kind::Other, std::strerror(EINVAL)};
        return false;
    }
    return KerberosExchange(host, port, target.serviceName, std::string(uuid), &why, stop) == 0;
}

} // namespace vexlo
