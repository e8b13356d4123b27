/*
 * Listens on TCP, accepts a Kerberos security context on each connection and builds the two
 * test-server rules that rely on the result. Start binds the socket and launches AcceptLoop, which
 * gives each accepted socket its own thread running Serve. Serve records the client name and the
 * received UUID in lists shared under m_mutex, and DomainLoginRule later claims a UUID through
 * TakeVerified. Nothing resets m_stopping, so a stopped service does not accept connections again.
 */
#include "testserver/sign_on_service.h"

#include "server/kerberos_client.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace vexlo::testserver {

namespace {

// Releases what the acceptor holds on every path.
struct AcceptorState
{
    // The release calls in the destructor need a place for their status too, so the minor code
    // lives here and is shared with Serve.
    OM_uint32 minor = 0;
    gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
    gss_name_t client = GSS_C_NO_NAME;

    ~AcceptorState()
    {
        gss_release_name(&minor, &client);
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        gss_release_cred(&minor, &credentials);
    }
};

// Copies by length because a GSSAPI buffer need not end in a zero byte. The copy lets the caller
// release the buffer right afterwards.
std::string BufferText(const gss_buffer_desc& buffer)
{
    return std::string(static_cast<const char*>(buffer.value), buffer.length);
}

} // namespace

SignOnService::SignOnService(Options options) : m_options(std::move(options)) {}

SignOnService::~SignOnService()
{
    Stop();
}

bool SignOnService::Start()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    socklen_t size = sizeof address;
    // inet_pton takes a dotted IPv4 address, so a host name such as "localhost" ends in the error
    // branch. getsockname overwrites address with the bound one, which is how port 0 becomes a
    // real number in m_port.
    if (::inet_pton(AF_INET, m_options.host.c_str(), &address.sin_addr) != 1 ||
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        m_error = "sign-on service: cannot listen on " + m_options.host + ":" +
                  std::to_string(m_options.port);
        ::close(m_listener);
        // With -1 here, a later Stop neither shuts down nor closes a descriptor number that may by
        // then belong to something else.
        m_listener = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

void SignOnService::Stop()
{
    // The threads are joined from this local list without m_mutex, because each of them takes the
    // mutex to remove its socket before it ends.
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_stopping = true;
        // Shutting the listener down wakes accept4; closing it waits until the accept thread has
        // ended, so the number cannot be reused under that thread.
        if (m_listener >= 0)
            ::shutdown(m_listener, SHUT_RDWR);
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    {
        // AcceptLoop has ended by now, so no thread can be added after the swap.
        std::lock_guard lock(m_mutex);
        threads.swap(m_threads);
    }
    for (std::thread& thread : threads)
        thread.join();
    if (m_listener >= 0)
        ::close(m_listener);
    m_listener = -1;
}

void SignOnService::AcceptLoop()
{
    for (;;) {
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        // Held until the socket and its thread are both stored, so Stop sees either both or
        // neither, and the new thread cannot look for its socket before it is in the list.
        std::lock_guard lock(m_mutex);
        if (m_stopping || socket < 0) {
            if (socket >= 0)
                ::close(socket);
            if (m_stopping)
                return;
            continue;
        }
        m_sockets.push_back(socket);
        m_threads.emplace_back([this, socket] {
            Serve(socket);
            // Erasing and closing happen under one lock. Otherwise Stop could shut down a
            // descriptor number that was already closed and given out again.
            std::lock_guard lock(m_mutex);
            m_sockets.erase(std::find(m_sockets.begin(), m_sockets.end(), socket));
            ::close(socket);
        });
    }
}

void SignOnService::Serve(int socket)
{
    AcceptorState state;
    OM_uint32 major = 0;
    // The store points into m_options, which outlives this thread because Stop joins it. With
    // GSS_C_NO_NAME the credentials are not tied to one principal of the keytab.
    gss_key_value_element_desc keytab{"keytab", m_options.keytab.c_str()};
    gss_key_value_set_desc store{1, &keytab};
    major = gss_acquire_cred_from(&state.minor, GSS_C_NO_NAME, GSS_C_INDEFINITE, GSS_C_NO_OID_SET,
                                  GSS_C_ACCEPT, &store, &state.credentials, nullptr, nullptr);
    if (GSS_ERROR(major))
        return;
    int flags = 0;
    std::string token;
    // The announce frame, then the context tokens until the context is complete.
    if (KerberosReceiveFrame(socket, &flags, &token) != 0 ||
        flags != (kKerberosNoop | kKerberosContextNext))
        return;
    do {
        if (KerberosReceiveFrame(socket, &flags, &token) != 0 || flags != kKerberosContext)
            return;
        gss_buffer_desc input{token.size(), token.data()};
        gss_buffer_desc output = GSS_C_EMPTY_BUFFER;
        // Frees the name of an earlier round before the next call overwrites the handle.
        gss_release_name(&state.minor, &state.client);
        major = gss_accept_sec_context(&state.minor, &state.context, state.credentials, &input,
                                       GSS_C_NO_CHANNEL_BINDINGS, &state.client, nullptr, &output,
                                       nullptr, nullptr, nullptr);
        const std::string reply = output.length ? BufferText(output) : std::string();
        gss_release_buffer(&state.minor, &output);
        // The reply goes out before the result is checked, so a client whose token was refused
        // still receives the error token, if there is one.
        if (!reply.empty() && KerberosSendFrame(socket, kKerberosContext, reply) != 0)
            return;
        if (GSS_ERROR(major))
            return;
    } while (major == GSS_S_CONTINUE_NEEDED);

    gss_buffer_desc clientName = GSS_C_EMPTY_BUFFER;
    // A name that cannot be displayed does not end the exchange; the client is then missing from
    // GetClients.
    if (!GSS_ERROR(gss_display_name(&state.minor, state.client, &clientName, nullptr))) {
        std::lock_guard lock(m_mutex);
        m_clients.push_back(BufferText(clientName));
    }
    gss_release_buffer(&state.minor, &clientName);

    // The sealed UUID: it must come wrapped with confidentiality.
    if (KerberosReceiveFrame(socket, &flags, &token) != 0 || !(flags & kKerberosWrapped))
        return;
    gss_buffer_desc sealed{token.size(), token.data()};
    gss_buffer_desc plain = GSS_C_EMPTY_BUFFER;
    int confidential = 0;
    major = gss_unwrap(&state.minor, state.context, &sealed, &plain, &confidential, nullptr);
    const std::string uuid = GSS_ERROR(major) ? std::string() : BufferText(plain);
    gss_release_buffer(&state.minor, &plain);
    if (GSS_ERROR(major) || !confidential || uuid.empty() || !(flags & kKerberosSendSignature))
        return;

    // Only the signed text is replaced. With signInstead set to "x" and a received "abc", the
    // signature covers "x" while "abc" is recorded.
    std::string signed_ = m_options.signInstead.value_or(uuid);
    gss_buffer_desc text{signed_.size(), signed_.data()};
    gss_buffer_desc signature = GSS_C_EMPTY_BUFFER;
    major = gss_get_mic(&state.minor, state.context, GSS_C_QOP_DEFAULT, &text, &signature);
    const std::string mic = GSS_ERROR(major) ? std::string() : BufferText(signature);
    gss_release_buffer(&state.minor, &signature);
    if (mic.empty())
        return;
    {
        // Recorded before the signature is sent, so a client that logs in as soon as it has the
        // signature finds its UUID here.
        std::lock_guard lock(m_mutex);
        m_verified.push_back(uuid);
    }
    if (KerberosSendFrame(socket, kKerberosSignature, mic) != 0)
        return;
    // The client's close frame (or its end of the connection).
    KerberosReceiveFrame(socket, &flags, &token);
}

// m_verified keeps its entries and m_taken marks the used ones. A second call with the same UUID
// fails at the insert, even if the UUID was verified twice.
bool SignOnService::TakeVerified(const std::string& uuid)
{
    std::lock_guard lock(m_mutex);
    if (std::find(m_verified.begin(), m_verified.end(), uuid) == m_verified.end())
        return false;
    return m_taken.insert(uuid).second;
}

std::vector<std::string> SignOnService::GetVerified() const
{
    std::lock_guard lock(m_mutex);
    return m_verified;
}

std::vector<std::string> SignOnService::GetClients() const
{
    std::lock_guard lock(m_mutex);
    return m_clients;
}

// The port is put into the reply while the rule is built, so the service must have started before
// this call.
Rule DomainCredentialsRule(const SignOnService& service, const std::string& principal)
{
    return When("VAZO1001C")
        .Reply(ServerLine("VAZO1001R", {std::to_string(service.GetPort()), principal}));
}

// The rule keeps a reference to the service, which must outlive it, but its own copy of the reply
// line. A login with fewer than three fields yields an empty UUID, which Serve does not record, so
// it gets the failure line.
Rule DomainLoginRule(SignOnService& service, const LoginReply& reply)
{
    const std::string accepted = reply.Line();
    return When("VAZO0001C^LDAP_ID").Respond([&service, accepted](const Received& command) {
        const std::string uuid = command.fields.size() > 2 ? command.fields[2] : std::string();
        if (!service.TakeVerified(uuid))
            return std::vector<Send>{{Milliseconds(0), FailureLine("VAZO5001F")}};
        return std::vector<Send>{{Milliseconds(0), ExpandReply(accepted, command)}};
    });
}

} // namespace vexlo::testserver
