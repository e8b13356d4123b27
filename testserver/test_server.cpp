/*
 * Runs a TLS server that tests script: it accepts clients, cuts their bytes into lines, and
 * answers a line with the replies of the rule that matches it. An accept thread starts one thread
 * per client, and that thread alone touches the client's TLS session. Other threads reach a client
 * by queueing lines or setting flags under m_mutex, which the client's thread picks up on its next
 * pass. A received line goes from FeedReceived through OnLine and FindRule to Answer, which queues
 * the replies with due times. Waiting calls sleep on m_changed until the shared state satisfies
 * them. Callbacks run with m_mutex released.
 */
#include "testserver/test_server.h"

#include "core/line_escape.h"
#include "server/command.h"
#include "server/line_cutter.h"
#include "server/zentravo_protocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace vexlo::testserver {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kHandshakeTimeoutMs = 10000;
// How often an idle connection looks at requests (drop, close, stall, pushes, stop).
constexpr int kTickMs = 10;
// How long a new connection waits for its script to come to its first wait.
constexpr int kScriptStartMs = 2000;

// Adds O_NONBLOCK to the flags already set, so the others survive.
void SetNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL, 0);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// OpenSSL writes with write(), which raises SIGPIPE when the client has gone; a connection
// thread turns that into a write error for itself only.
void BlockSigpipeOnThisThread()
{
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

// Returns the oldest error of the calling thread's OpenSSL queue and clears the rest. The queue is
// per thread, so this has to run on the thread where the call failed.
std::string OpenSslError()
{
    const unsigned long code = ERR_get_error();
    // Zero means an empty queue, as when a handshake merely ran out of time.
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    ERR_clear_error();
    return text;
}

std::string LocalTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local = {};
    localtime_r(&now, &local);
    // Fourteen digits and the terminator need 15 bytes.
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

} // namespace

// --- Pattern ------------------------------------------------------------------------------------

Pattern::Pattern(std::string_view wireForm)
{
    const Fields fields = DecodeLine(wireForm);
    m_code = fields.front();
    for (std::size_t i = 1; i < fields.size(); ++i) {
        // A "*" field leaves no condition at all, so the command need not even have that field.
        // With the fields CODE, "*", "x", just index 2 is stored, and the code itself (index 0) is
        // kept apart in m_code.
        if (fields[i] != "*")
            m_fields.emplace_back(i, fields[i]);
    }
}

// Adds one more condition; conditions on the same index must hold together. A lone "*" given here
// is compared literally, unlike in the wire form.
Pattern& Pattern::Field(std::size_t index, std::string value)
{
    m_fields.emplace_back(index, std::move(value));
    return *this;
}

bool Pattern::Matches(const Fields& fields) const
{
    if (fields.empty() || fields.front() != m_code)
        return false;
    // Extra fields in the command do not matter, but a condition on a field the command lacks
    // fails the match.
    for (const auto& [index, value] : m_fields) {
        if (index >= fields.size())
            return false;
        // "text*" takes every field that begins with "text" (a relayed command's code).
        const bool prefix = value.size() > 1 && value.back() == '*';
        // rfind with position 0 looks at the start of the field alone: for "ab*" the field "abc"
        // gives 0 and matches, while "xab" gives npos and does not.
        if (prefix ? fields[index].rfind(value.substr(0, value.size() - 1), 0) != 0
                   : fields[index] != value)
            return false;
    }
    return true;
}

// --- Rule ---------------------------------------------------------------------------------------

Rule& Rule::ReplyAfter(Milliseconds delay, std::string line)
{
    // Repeated calls add up, and each delay counts from the reply before it. Respond and Then, by
    // contrast, keep just the last function given.
    m_replies.push_back({delay, std::move(line)});
    return *this;
}

Rule& Rule::Respond(std::function<std::vector<Send>(const Received&)> respond)
{
    m_respond = std::move(respond);
    return *this;
}

Rule& Rule::Then(std::function<void(TestServer&, const Received&)> action)
{
    m_then = std::move(action);
    return *this;
}

// Limits the rule to one connection id. Ids start at 1 in the order of acceptance, so a rule can
// name a connection that has yet to arrive.
Rule& Rule::OnConnection(int connection)
{
    m_connection = connection;
    return *this;
}

std::string ServerLine(std::string_view code, const std::vector<std::string>& fields)
{
    Command line;
    line.AddField(code);
    for (const std::string& field : fields)
        line.AddField(field);
    return line.GetText();
}

// Copies the line and replaces its {name} parts: {now}, {port}, {group}, or a number that picks a
// field of the command, where {0} is its code.
std::string ExpandReply(std::string_view line, const Received& command)
{
    std::string out;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t open = line.find('{', pos);
        // A missing '{' makes close npos as well, so the one test below covers both a line with no
        // more placeholders and a brace that is not closed; the rest is then copied as it stands.
        const std::size_t close = open == std::string_view::npos ? open : line.find('}', open);
        if (close == std::string_view::npos) {
            out.append(line, pos);
            break;
        }
        out.append(line, pos, open - pos);
        const std::string_view name = line.substr(open + 1, close - open - 1);
        if (name == "now") {
            out += LocalTimestamp();
        } else if (name == "port" && command.serverPort > 0) {
            // The server's own port: a reply naming the server (the file proxy of the login)
            // stays right on whatever port the server was given.
            out += std::to_string(command.serverPort);
        } else if (name == "group") {
            // A new chat group id, one more at every use (from 2001, for the whole process).
            static std::atomic<int> nextGroup{2001};
            // The counter is atomic because replies are expanded on several connection threads at
            // once, and no two may get the same id.
            out += std::to_string(nextGroup++);
        } else if (!name.empty() && name.size() < 4 &&
                   name.find_first_not_of("0123456789") == std::string_view::npos) {
            // At most three digits come here, so stoi cannot overflow: {999} is looked up, {1000}
            // stays as text. An index past the end gives '$', so {2} for a command of two fields
            // becomes '$'. A field that exists is escaped again, since the command holds it
            // decoded.
            const std::size_t index = static_cast<std::size_t>(std::stoi(std::string(name)));
            if (index < command.fields.size())
                AppendEscapedField(out, command.fields[index]);
            else
                out += '$';
        } else {
            // An unknown name stays in the reply with its braces, as does {port} when the command
            // carries no server port.
            out.append(line, open, close - open + 1);
        }
        // Continues after the closing brace, so inserted text is not scanned again: a client field
        // that contains "{now}" goes out unexpanded.
        pos = close + 1;
    }
    return out;
}

// --- connections --------------------------------------------------------------------------------

struct TestServer::Connection
{
    // One queued piece of output. A raw piece is sent without a newline and logged by size only.
    struct Outgoing
    {
        Clock::time_point due;
        std::string line;
        bool raw = false;
    };

    int id = 0;
    // Closed by Serve, on the connection's own thread.
    int fd = -1;
    std::thread thread;
    // Guarded by the server's m_mutex.
    bool open = false;
    bool established = false; // the handshake was done
    // Final once set. The entry itself stays in the server's list, so its id keeps its meaning.
    bool closed = false;
    bool dropRequested = false;
    bool closeRequested = false;
    bool stalled = false;
    // The connection's script thread, and whether it has come to its first wait (or its
    // end): until then nothing is read, so its first expectation sees the first command.
    std::thread::id scriptThread;
    // Starts true, so that a connection without a script is not held up before its first read.
    bool scriptWaiting = true;
    // Due time of the last line queued by Answer, PushAfter or PushRaw. New lines are due no
    // earlier, which keeps the queue in order even when delays differ.
    Clock::time_point lastDue{};
    std::deque<Outgoing> outgoing;
    std::vector<std::string> lines;
    // The login its sign-in ("VAZO0001C") named; empty before.
    std::string login;
    // A raw upload in progress: bytes still expected, those received, and who takes them.
    std::size_t rawRemaining = 0;
    // Filled piece by piece by FeedReceived and handed over whole when rawRemaining reaches 0.
    std::string rawBytes;
    RawReceiver rawDone;
    // Every received byte goes here, when set.
    RawReceiver pipe;
    ClosedHandler closedHandler;
};

TestServer::TestServer(Options options) : m_options(std::move(options)) {}

TestServer::~TestServer()
{
    // The threads must be joined before their std::thread objects go away, since destroying a
    // joinable one ends the process.
    Stop();
}

// Sets up the certificate and the listening socket, then starts the accept thread. On failure it
// returns false with the reason in m_error, and no thread is running.
bool TestServer::Start()
{
    m_context = SSL_CTX_new(TLS_server_method());
    if (!m_context) {
        m_error = "TLS: " + OpenSslError();
        return false;
    }
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // writeBuffer is a std::string that grows and may move between two attempts to write. Without
    // the moving-buffer mode OpenSSL would refuse a retry from another address. Partial writes let
    // SSL_write report progress before the whole buffer is out.
    SSL_CTX_set_mode(m_context,
                     SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A client that closes its socket without a TLS goodbye then counts as closed by the client,
    // not as a lost connection.
    SSL_CTX_set_options(m_context, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_use_certificate_chain_file(m_context, m_options.certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_context, m_options.keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_context) != 1) {
        m_error = "certificate " + m_options.certFile + " / key " + m_options.keyFile + ": " +
                  OpenSslError();
        return false;
    }

    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Lets a new server bind the port while connections of an earlier one still linger in
    // TIME_WAIT.
    const int yes = 1;
    ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(m_options.port));
    if (::inet_pton(AF_INET, m_options.host.c_str(), &address.sin_addr) != 1) {
        m_error = "not an IPv4 address: " + m_options.host;
        return false;
    }
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0) {
        m_error = "cannot listen on " + m_options.host + ":" + std::to_string(m_options.port) +
                  ": " + std::strerror(errno);
        ::close(m_listener);
        m_listener = -1;
        return false;
    }
    // With port 0 the system picks a free port, so the real one is read back. GetAddress and the
    // {port} placeholder use it.
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    // A client can vanish between poll and accept. On a blocking listener accept would then hang
    // and Stop could not join the accept thread.
    SetNonBlocking(m_listener);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
    return true;
}

// Joins in dependency order: the accept thread adds connections, and connection threads add
// scripts, so each list is complete when its turn comes. A second call finds nothing left to join
// or free.
void TestServer::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Ends the accept and connection loops, and also wakes scripts waiting in WaitForRule,
        // WaitForAnyRule, WaitForCommand or Sleep; otherwise the joins below could wait as long as
        // those scripts do.
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
    // No new connections now; a connection thread may still start its script.
    for (auto& connection : m_connections) {
        if (connection->thread.joinable())
            connection->thread.join();
    }
    for (std::thread& script : m_scriptThreads) {
        if (script.joinable())
            script.join();
    }
    // Comes last, because connection threads create their sessions from this context.
    if (m_context) {
        SSL_CTX_free(m_context);
        m_context = nullptr;
    }
}

std::string TestServer::GetAddress(const std::string& host) const
{
    return host + ":" + std::to_string(m_port);
}

void TestServer::SetLog(LogSink sink)
{
    std::lock_guard lock(m_logMutex);
    m_log = std::move(sink);
}

// The connection loops read the interval on each pass, so a change reaches running connections
// too. Zero turns the pings off.
void TestServer::SetKeepAlive(Milliseconds interval)
{
    std::lock_guard lock(m_mutex);
    m_keepAlive = interval;
}

// Written without m_mutex although connection threads read it, so it has to be set before Start.
void TestServer::SetConnectionScript(ConnectionScript script)
{
    m_script = std::move(script);
}

// The sink runs with m_logMutex held, which keeps lines from different threads apart. It must not
// log through the server or call SetLog itself, as both need the same mutex.
void TestServer::Log(const std::string& text) const
{
    std::lock_guard lock(m_logMutex);
    if (m_log)
        m_log(text);
}

bool TestServer::IsStopping() const
{
    std::lock_guard lock(m_mutex);
    return m_stopping;
}

void TestServer::AcceptLoop()
{
    for (;;) {
        if (IsStopping())
            return;
        pollfd entry{m_listener, POLLIN, 0};
        // Notifying m_changed does not wake poll, so the timeout of 50 ms bounds how long Stop
        // waits for this thread.
        if (::poll(&entry, 1, 50) <= 0)
            continue;
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            continue;
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            ::close(fd);
            return;
        }
        auto connection = std::make_unique<Connection>();
        // The first connection gets id 1 and sits at index 0. Nothing is taken out of
        // m_connections, so connection n stays at index n - 1, and the waiting methods index the
        // list that way.
        connection->id = static_cast<int>(m_connections.size()) + 1;
        connection->fd = fd;
        Connection* raw = connection.get();
        m_connections.push_back(std::move(connection));
        // Started with m_mutex held: the new thread blocks at its first IsStopping until the
        // thread member has been assigned.
        raw->thread = std::thread([this, raw] { Serve(raw); });
    }
}

// Carries a connection from handshake to close on its own thread. Handlers reached from here, such
// as a rule's Then, run on this thread too, so a slow one holds up the connection's reads and
// writes.
void TestServer::Serve(Connection* connection)
{
    BlockSigpipeOnThisThread();
    const int id = connection->id;
    SSL* ssl = SSL_new(m_context);
    SSL_set_fd(ssl, connection->fd);

    // The handshake, bounded in time so that a client that never speaks TLS cannot keep us.
    bool handshakeDone = false;
    const auto handshakeEnd = Clock::now() + std::chrono::milliseconds(kHandshakeTimeoutMs);
    while (!IsStopping() && Clock::now() < handshakeEnd) {
        const int result = SSL_accept(ssl);
        if (result == 1) {
            handshakeDone = true;
            break;
        }
        const int error = SSL_get_error(ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
            break;
        // Waits in short ticks for the direction OpenSSL asked for, so that a stop request is
        // noticed during the handshake.
        pollfd entry{connection->fd,
                     static_cast<short>(error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
        ::poll(&entry, 1, kTickMs);
    }
    if (!handshakeDone) {
        Log("== " + std::to_string(id) + " TLS handshake failed: " + OpenSslError());
        SSL_free(ssl);
        ::close(connection->fd);
        {
            std::lock_guard lock(m_mutex);
            connection->closed = true;
        }
        m_changed.notify_all();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        connection->open = true;
        connection->established = true;
        if (m_script && !m_stopping) {
            // Cleared before the script thread exists, so the wait below cannot pass before the
            // script reports.
            connection->scriptWaiting = false;
            m_scriptThreads.emplace_back([this, connection] {
                m_script(*this, connection->id);
                // A script that returns without waiting for anything releases the connection here.
                NoteScriptWaiting();
            });
            // Assigned under the lock that NoteScriptWaiting also takes, so the script thread
            // cannot look for its own id before it is stored.
            connection->scriptThread = m_scriptThreads.back().get_id();
        }
    }
    m_changed.notify_all();
    Log("== " + std::to_string(id) + " connected");
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(kScriptStartMs),
                           [&] { return connection->scriptWaiting || m_stopping; });
    }

    LineCutter cutter;
    std::string writeBuffer;
    enum class End { PeerClosed, Dropped, Closed, Stopped, Failed } end = End::Failed;
    char buffer[16384];
    std::vector<std::string> sentLines;
    auto lastPing = Clock::now();
    // One pass checks the flags, moves due lines into writeBuffer, reads what has come, writes
    // what the socket takes, then sleeps until input or the next due time. The lock covers just
    // the first two steps.
    for (;;) {
        bool stalled;
        int waitMs = kTickMs;
        // Lines taken from the queue in the last pass are logged here, with m_mutex released,
        // because the log sink is the caller's code.
        for (const std::string& line : sentLines)
            Log("-> " + std::to_string(id) + " " + line);
        sentLines.clear();
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                end = End::Stopped;
                break;
            }
            if (connection->dropRequested) {
                end = End::Dropped;
                break;
            }
            stalled = connection->stalled;
            const auto now = Clock::now();
            if (m_keepAlive.count() > 0 && !stalled && now - lastPing >= m_keepAlive) {
                // Goes to the end of the queue, so a ping waits behind lines that are due later
                // than now.
                connection->outgoing.push_back({now, "VAZO_PING"});
                lastPing = now;
            }
            // Stops at the first line not yet due, so nothing overtakes it.
            while (!stalled && !connection->outgoing.empty() &&
                   connection->outgoing.front().due <= now) {
                const Connection::Outgoing& next = connection->outgoing.front();
                sentLines.push_back(next.raw ? "[" + std::to_string(next.line.size()) + " bytes]"
                                             : next.line);
                writeBuffer += next.line;
                if (!next.raw)
                    writeBuffer += '\n';
                connection->outgoing.pop_front();
            }
            if (!connection->outgoing.empty() && !stalled) {
                const auto due = connection->outgoing.front().due - now;
                // Rounded up so that poll does not wake just before the line is due and spin: 2.3
                // ms left gives 3. The upper bound keeps the flags checked, so 25 ms left gives
                // 10.
                waitMs = std::clamp(
                    static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due).count()), 0,
                    kTickMs);
            }
            // Close lets bytes already in writeBuffer go out first. Lines whose due time lies
            // ahead do not hold it back; they are discarded with the queue.
            if (connection->closeRequested && writeBuffer.empty() && !stalled) {
                end = End::Closed;
                break;
            }
        }
        if (stalled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            continue;
        }

        bool peerClosed = false;
        bool failed = false;
        // Reads until OpenSSL wants more input. Decrypted bytes can wait inside the session where
        // poll does not see them, so stopping earlier could leave a command lying there.
        for (;;) {
            const int count = SSL_read(ssl, buffer, sizeof buffer);
            if (count > 0) {
                FeedReceived(connection, cutter,
                             std::string_view(buffer, static_cast<std::size_t>(count)));
                continue;
            }
            const int error = SSL_get_error(ssl, count);
            if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE)
                break;
            if (error == SSL_ERROR_ZERO_RETURN)
                peerClosed = true;
            else
                failed = true;
            // SSL_get_error also looks at the thread's error queue, so old entries would spoil the
            // verdict on a later call.
            ERR_clear_error();
            break;
        }
        while (!failed && !peerClosed && !writeBuffer.empty()) {
            const int count =
                SSL_write(ssl, writeBuffer.data(), static_cast<int>(writeBuffer.size()));
            if (count > 0) {
                // Drops just the part that was accepted. What remains is tried again in this loop,
                // or on a later pass once the socket is writable.
                writeBuffer.erase(0, static_cast<std::size_t>(count));
                continue;
            }
            const int error = SSL_get_error(ssl, count);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                failed = true;
                ERR_clear_error();
            }
            break;
        }
        if (peerClosed || failed) {
            end = peerClosed ? End::PeerClosed : End::Failed;
            break;
        }
        // Asks for POLLOUT only while output is left over; an idle socket is nearly always
        // writable and poll would return at once.
        pollfd entry{connection->fd,
                     static_cast<short>(POLLIN | (writeBuffer.empty() ? 0 : POLLOUT)), 0};
        ::poll(&entry, 1, waitMs);
    }

    // A pass that ended the loop under the lock may have taken lines that are not logged yet.
    for (const std::string& line : sentLines)
        Log("-> " + std::to_string(id) + " " + line);

    // A last line without its end: the client's goodbye is written that way.
    if (!cutter.GetPending().empty())
        OnLine(connection, cutter.GetPending());

    switch (end) {
    case End::Dropped: {
        // A linger time of zero makes close() reset the connection instead of ending it in order,
        // so the client sees an abrupt loss. It has to be set before the close.
        const linger reset{1, 0};
        ::setsockopt(connection->fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        Log("== " + std::to_string(id) + " dropped");
        break;
    }
    case End::Closed:
    case End::Stopped:
        // Sends the TLS goodbye and then ends the write side, without waiting for the client's own
        // goodbye.
        SSL_shutdown(ssl);
        ::shutdown(connection->fd, SHUT_WR);
        Log("== " + std::to_string(id) + " closed");
        break;
    case End::PeerClosed:
        Log("== " + std::to_string(id) + " closed by the client");
        break;
    case End::Failed:
        Log("== " + std::to_string(id) + " connection lost");
        break;
    }
    SSL_free(ssl);
    ::close(connection->fd);
    ClosedHandler closedHandler;
    {
        std::lock_guard lock(m_mutex);
        connection->open = false;
        connection->closed = true;
        connection->outgoing.clear();
        connection->pipe = nullptr;
        // Taken out in the same locked step that sets closed. OnClosed therefore either stores its
        // handler before this point, or sees closed and calls it itself.
        closedHandler = std::move(connection->closedHandler);
        connection->closedHandler = nullptr;
    }
    m_changed.notify_all();
    if (closedHandler)
        closedHandler(*this, id);
}

// Passes bytes to the pipe, to a raw upload or to the line cutter, in that order of precedence.
// The choice is made again for each piece, because handling a line may change it. If the input is
// "A\nXYZ" and the rule for A calls ReceiveRaw for 3 bytes in its Then, the first turn takes "A\n"
// and the second gives "XYZ" to the upload.
void TestServer::FeedReceived(Connection* connection, LineCutter& cutter, std::string_view bytes)
{
    while (!bytes.empty()) {
        std::size_t raw;
        RawReceiver pipe;
        {
            std::lock_guard lock(m_mutex);
            raw = connection->rawRemaining;
            pipe = connection->pipe;
        }
        if (pipe) {
            Log("<- " + std::to_string(connection->id) + " [" + std::to_string(bytes.size()) +
                " bytes]");
            pipe(*this, connection->id, std::string(bytes));
            return;
        }
        if (raw > 0) {
            // An upload may span several reads: with 5000 bytes expected and 3000 here, 2000 stay
            // expected for the next call. Bytes beyond the upload go round the loop as lines.
            const std::size_t count = std::min(raw, bytes.size());
            RawReceiver done;
            std::string complete;
            {
                std::lock_guard lock(m_mutex);
                connection->rawBytes.append(bytes.substr(0, count));
                connection->rawRemaining -= count;
                if (connection->rawRemaining == 0) {
                    // The state is reset before the receiver runs, so the receiver can ask for
                    // another upload straight away.
                    complete.swap(connection->rawBytes);
                    done = std::move(connection->rawDone);
                    connection->rawDone = nullptr;
                }
            }
            bytes.remove_prefix(count);
            if (done) {
                Log("<- " + std::to_string(connection->id) + " [" +
                    std::to_string(complete.size()) + " bytes]");
                done(*this, connection->id, std::move(complete));
            }
            continue;
        }
        // Line by line, so that an upload announced by a line takes the bytes after it.
        const std::size_t end = bytes.find('\n');
        const std::size_t take = end == std::string_view::npos ? bytes.size() : end + 1;
        cutter.Feed(bytes.substr(0, take), [&](std::string_view line) {
            OnLine(connection, line);
            return true;
        });
        bytes.remove_prefix(take);
    }
}

// Switches the connection to collecting count bytes. A second call replaces an upload in progress
// and discards what it had gathered.
void TestServer::ReceiveRaw(int connection, std::size_t count, RawReceiver done)
{
    // FeedReceived acts on an upload only while bytes are expected, so an empty one is reported
    // here, on the caller's thread.
    if (count == 0) {
        if (done)
            done(*this, connection, {});
        return;
    }
    std::lock_guard lock(m_mutex);
    for (Connection* target : FindConnections(connection)) {
        target->rawRemaining = count;
        target->rawBytes.clear();
        target->rawDone = done;
    }
}

// The sink also gets what is left of a buffer being processed, from the bytes after the current
// line. An empty sink brings back line handling.
void TestServer::PipeReceived(int connection, RawReceiver sink)
{
    std::lock_guard lock(m_mutex);
    for (Connection* target : FindConnections(connection))
        target->pipe = sink;
}

void TestServer::PushRaw(std::string bytes, int connection)
{
    {
        std::lock_guard lock(m_mutex);
        for (Connection* target : FindConnections(connection)) {
            target->lastDue = std::max(target->lastDue, Clock::now());
            target->outgoing.push_back({target->lastDue, bytes, true});
        }
    }
    m_changed.notify_all();
}

// Keeps one handler per connection, a later one replacing the earlier. For a connection already
// closed the handler runs at once on the caller's thread; an unknown id does nothing.
void TestServer::OnClosed(int connection, ClosedHandler handler)
{
    bool closedAlready = false;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& target : m_connections) {
            if (target->id != connection)
                continue;
            if (target->closed)
                closedAlready = true;
            else
                target->closedHandler = handler;
        }
    }
    if (closedAlready && handler)
        handler(*this, connection);
}

// Records the line and claims a rule in one locked step, so two connections cannot both take the
// same one-time rule. The answer follows after the lock is released.
void TestServer::OnLine(Connection* connection, std::string_view line)
{
    Received command{connection->id, std::string(line), DecodeLine(line), m_port};
    Log("<- " + std::to_string(connection->id) + " " + command.line);
    std::optional<Rule> answer;
    int ruleId = 0;
    {
        std::lock_guard lock(m_mutex);
        connection->lines.push_back(command.line);
        m_received.push_back(command);
        // m_taken runs parallel to m_received, index for index, and both must grow together.
        m_taken.push_back(false);
        // Stored before the rules are searched, so the sign-in line itself can already match a
        // rule made for that login.
        if (command.fields.front() == "VAZO0001C" && command.fields.size() > 1)
            connection->login = command.fields[1];
        // Pongs are counted and kept in m_received, but they use up no rule and are not listed as
        // unanswered.
        if (command.fields.front() == "VAZO_PONG") {
            ++m_pongs;
        } else if (StoredRule* rule = FindRule(command, connection->login)) {
            ++rule->claimed;
            ruleId = rule->id;
            // A copy, because the rule list can grow or lose this rule while the answer is being
            // made.
            answer = rule->rule;
        } else {
            m_unanswered.push_back(command);
        }
    }
    m_changed.notify_all();
    if (answer)
        Answer(ruleId, *answer, command);
}

bool TestServer::HasRulesForLogin(const std::string& login) const
{
    // A rule without a login has an empty m_login, which an empty argument would wrongly equal.
    if (login.empty())
        return false;
    std::lock_guard lock(m_mutex);
    for (const StoredRule& stored : m_rules)
        if (stored.rule.m_login == login)
            return true;
    return false;
}

// Picks the rule that answers a command; the caller must hold m_mutex, and the pointer lasts until
// m_rules changes. After the login's own rules come unused one-time rules, oldest first, then
// standing rules, newest first. With two Expect rules and one Always rule on the same pattern, and
// no login rules, the first command gets the older Expect, the second the newer, the third the
// Always.
TestServer::StoredRule* TestServer::FindRule(const Received& command, const std::string& login)
{
    auto applies = [&](const StoredRule& stored) {
        const int only = stored.rule.m_connection;
        const std::string& ruleLogin = stored.rule.m_login;
        return (only == kAllConnections || only == command.connection) &&
               (ruleLogin.empty() || ruleLogin == login) &&
               stored.rule.m_pattern.Matches(command.fields);
    };
    // The rules of the connection's login first, the newest of them winning.
    if (!login.empty()) {
        for (auto it = m_rules.rbegin(); it != m_rules.rend(); ++it) {
            if (!it->rule.m_login.empty() && applies(*it) && (!it->once || it->claimed == 0))
                return &*it;
        }
    }
    for (StoredRule& stored : m_rules) {
        if (stored.once && stored.claimed == 0 && applies(stored))
            return &stored;
    }
    for (auto it = m_rules.rbegin(); it != m_rules.rend(); ++it) {
        if (!it->once && applies(*it))
            return &*it;
    }
    return nullptr;
}

// Builds the replies and queues them; must be called without m_mutex, since Respond and Then are
// the caller's code. Fixed replies come first and have their placeholders expanded; lines from
// Respond follow as they are.
void TestServer::Answer(int ruleId, const Rule& rule, const Received& command)
{
    std::vector<Send> sends;
    for (const Send& reply : rule.m_replies)
        sends.push_back({reply.delay, ExpandReply(reply.line, command)});
    if (rule.m_respond) {
        for (Send& reply : rule.m_respond(command))
            sends.push_back(std::move(reply));
    }
    {
        std::lock_guard lock(m_mutex);
        for (Connection* target : FindConnections(command.connection)) {
            // Delays count from the line before, and lines keep their order.
            auto due = Clock::now();
            for (const Send& send : sends) {
                due += send.delay;
                // Delays of 100 and 50 ms give due times of 100 and 150 ms from now. If a line due
                // in 200 ms is already queued, both become due at 200 ms, behind it.
                target->lastDue = std::max(target->lastDue, due);
                target->outgoing.push_back({target->lastDue, send.line, send.raw});
            }
        }
        // Counted only now: a script that waits for this rule acts after the replies.
        if (StoredRule* stored = FindStored(ruleId))
            ++stored->matched;
    }
    m_changed.notify_all();
    // Runs after the replies are queued, so lines it pushes come behind them, even behind delayed
    // ones.
    if (rule.m_then)
        rule.m_then(*this, command);
}

// The caller must hold m_mutex. The pointers outlive growth of the list, because each connection
// is allocated on its own.
std::vector<TestServer::Connection*> TestServer::FindConnections(int connection) const
{
    std::vector<Connection*> found;
    for (const auto& candidate : m_connections) {
        // Also connections still in their handshake: what is asked of them happens once it
        // is done.
        if (!candidate->closed && (connection == kAllConnections || candidate->id == connection))
            found.push_back(candidate.get());
    }
    return found;
}

// Adds a rule and returns its id. Only a one-time rule looks back at unanswered commands, oldest
// first; a standing rule applies to commands that come later.
int TestServer::AddRule(Rule rule, bool once)
{
    std::optional<Received> waiting;
    Rule copy;
    int id;
    {
        std::lock_guard lock(m_mutex);
        id = m_nextRuleId++;
        m_rules.push_back({id, once, std::move(rule)});
        StoredRule& stored = m_rules.back();
        // A command that arrived before its expectation was set up is answered now.
        for (auto it = m_unanswered.begin(); once && it != m_unanswered.end(); ++it) {
            const int only = stored.rule.m_connection;
            if ((only == kAllConnections || only == it->connection) &&
                stored.rule.m_pattern.Matches(it->fields)) {
                waiting = *it;
                m_unanswered.erase(it);
                // Claimed before the lock is released, so a command arriving meanwhile cannot use
                // the same rule.
                ++stored.claimed;
                copy = stored.rule;
                break;
            }
        }
    }
    m_changed.notify_all();
    if (waiting)
        Answer(id, copy, *waiting);
    return id;
}

TestServer::StoredRule* TestServer::FindStored(int ruleId)
{
    for (StoredRule& stored : m_rules) {
        if (stored.id == ruleId)
            return &stored;
    }
    return nullptr;
}

int TestServer::Expect(Rule rule)
{
    return AddRule(std::move(rule), true);
}

int TestServer::Always(Rule rule)
{
    return AddRule(std::move(rule), false);
}

// Counts commands whose replies have been queued, not those merely claimed. A withdrawn or unknown
// rule gives 0.
int TestServer::MatchCount(int ruleId) const
{
    std::lock_guard lock(m_mutex);
    for (const StoredRule& stored : m_rules) {
        if (stored.id == ruleId)
            return stored.matched;
    }
    return 0;
}

// Finds the connection whose script runs on the calling thread and lets it begin reading. Called
// from another thread it changes nothing, so tests can use the same waiting methods. The caller
// must hold m_mutex.
void TestServer::NoteScriptWaitingLocked()
{
    const auto self = std::this_thread::get_id();
    for (const auto& connection : m_connections) {
        if (connection->scriptThread == self && !connection->scriptWaiting) {
            connection->scriptWaiting = true;
            m_changed.notify_all();
        }
    }
}

void TestServer::NoteScriptWaiting()
{
    std::lock_guard lock(m_mutex);
    NoteScriptWaitingLocked();
}

// Returns true only when the rule has been answered. The wait also ends if the rule is withdrawn,
// the server stops, or the connection the rule is bound to has closed.
bool TestServer::WaitForRule(int ruleId, Milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    NoteScriptWaitingLocked();
    auto done = [&] {
        const StoredRule* stored = FindStored(ruleId);
        if (!stored || stored->matched > 0 || m_stopping)
            return true;
        const int only = stored->rule.m_connection;
        if (only == kAllConnections)
            return false;
        // A rule bound to connection 5 while 3 exist keeps waiting, since that connection may
        // still come.
        return only >= 1 && static_cast<std::size_t>(only) <= m_connections.size() &&
               m_connections[static_cast<std::size_t>(only) - 1]->closed;
    };
    // wait_for adds the timeout to the current time, which would overflow with the largest value,
    // so that value means waiting without limit.
    if (timeout == Milliseconds::max())
        m_changed.wait(lock, done);
    else
        m_changed.wait_for(lock, timeout, done);
    // Looked up again, because the rule may have been withdrawn during the wait.
    const StoredRule* stored = FindStored(ruleId);
    return stored && stored->matched > 0;
}

int TestServer::WaitForAnyRule(const std::vector<int>& ruleIds, Milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    NoteScriptWaitingLocked();
    // The order of ruleIds decides, not the order of the answers: for {7, 4} with both answered
    // the result is 7. Zero means none is.
    const auto answered = [&] {
        for (const int id : ruleIds) {
            if (const StoredRule* stored = FindStored(id); stored && stored->matched > 0)
                return id;
        }
        return 0;
    };
    auto done = [&] {
        if (answered() != 0 || m_stopping)
            return true;
        for (const int id : ruleIds) {
            const StoredRule* stored = FindStored(id);
            if (!stored)
                continue;
            const int only = stored->rule.m_connection;
            if (only == kAllConnections)
                return false;
            return only >= 1 && static_cast<std::size_t>(only) <= m_connections.size() &&
                   m_connections[static_cast<std::size_t>(only) - 1]->closed;
        }
        return true;
    };
    if (timeout == Milliseconds::max())
        m_changed.wait(lock, done);
    else
        m_changed.wait_for(lock, timeout, done);
    return answered();
}

// An answer already under way works on its own copy and is still sent. Threads waiting for the
// rule are woken and find it gone.
void TestServer::Withdraw(int ruleId)
{
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_rules, [ruleId](const StoredRule& stored) { return stored.id == ruleId; });
    }
    m_changed.notify_all();
}

// Standing rules and withdrawn ones do not count, so a server without rules gives true.
bool TestServer::AllExpectationsMet() const
{
    std::lock_guard lock(m_mutex);
    return std::all_of(m_rules.begin(), m_rules.end(),
                       [](const StoredRule& stored) { return !stored.once || stored.matched > 0; });
}

void TestServer::Push(std::string line, int connection)
{
    PushAfter(Milliseconds(0), std::move(line), connection);
}

// The delay runs from now, but the line does not overtake earlier ones: with a line due in 500 ms,
// a push after 100 ms also goes out at 500.
void TestServer::PushAfter(Milliseconds delay, std::string line, int connection)
{
    {
        std::lock_guard lock(m_mutex);
        for (Connection* target : FindConnections(connection)) {
            target->lastDue = std::max(target->lastDue, Clock::now() + delay);
            target->outgoing.push_back({target->lastDue, line});
        }
    }
    m_changed.notify_all();
}

void TestServer::Ping(int connection)
{
    Push("VAZO_PING", connection);
}

// Sets a flag that the connection's thread checks on each pass, before it looks at a stall, so a
// stalled connection can be dropped. Queued output is lost.
void TestServer::Drop(int connection)
{
    std::lock_guard lock(m_mutex);
    for (Connection* target : FindConnections(connection))
        target->dropRequested = true;
}

// Unlike a drop, this takes effect on a stalled connection only once the stall ends.
void TestServer::Close(int connection)
{
    std::lock_guard lock(m_mutex);
    for (Connection* target : FindConnections(connection))
        target->closeRequested = true;
}

// A stalled connection neither reads nor writes and sends no keep-alive pings. Lines that fall due
// meanwhile stay queued and go out together when it ends.
void TestServer::Stall(bool stalled, int connection)
{
    std::lock_guard lock(m_mutex);
    for (Connection* target : FindConnections(connection))
        target->stalled = stalled;
}

bool TestServer::WaitForConnections(int count, Milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        int established = 0;
        // Counts connections that ever finished their handshake, including those closed since.
        for (const auto& connection : m_connections)
            established += connection->established;
        return established >= count;
    });
}

int TestServer::GetConnectionCount() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

// Ids are given in sequence, so the number of accepted connections is also the newest id; 0 means
// none yet.
int TestServer::GetLastConnection() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

std::string TestServer::GetLogin(int connection) const
{
    std::lock_guard lock(m_mutex);
    const std::vector<Connection*> found = FindConnections(connection);
    return found.empty() || connection == kAllConnections ? std::string() : found.front()->login;
}

// Compares without regard to case and returns the newest connection still open with that login, or
// 0. An empty login is refused, since connections that have not signed in hold an empty one.
int TestServer::FindSignedIn(std::string_view login) const
{
    const auto same = [login](const std::string& other) {
        return other.size() == login.size() &&
               std::equal(other.begin(), other.end(), login.begin(), [](char a, char b) {
                   // tolower is undefined for negative values, which a plain char gives for bytes
                   // above 127 where it is signed.
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    };
    std::lock_guard lock(m_mutex);
    int newest = 0;
    for (const auto& candidate : m_connections) {
        if (!candidate->closed && !login.empty() && same(candidate->login))
            newest = candidate->id;
    }
    return newest;
}

bool TestServer::IsOpen(int connection) const
{
    std::lock_guard lock(m_mutex);
    // Also true during the handshake, since a connection counts as closed only after its thread
    // has ended it.
    return !FindConnections(connection).empty() && connection != kAllConnections;
}

bool TestServer::WaitForClosed(int connection, Milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] {
        // An id not accepted yet counts as not closed, so the wait goes on until that connection
        // has come and gone.
        return connection >= 1 && static_cast<std::size_t>(connection) <= m_connections.size() &&
               m_connections[static_cast<std::size_t>(connection) - 1]->closed;
    });
}

// Returns the oldest matching command not yet handed out, including ones received before the call.
// Commands answered by a rule are found as well. Two equal calls give two different commands.
std::optional<Received> TestServer::WaitForCommand(const Pattern& pattern, Milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    std::optional<Received> found;
    m_changed.wait_for(lock, timeout, [&] {
        for (std::size_t i = 0; i < m_received.size(); ++i) {
            if (!m_taken[i] && pattern.Matches(m_received[i].fields)) {
                // The predicate marks the command itself, under the lock, so two waiting threads
                // cannot both get it.
                m_taken[i] = true;
                found = m_received[i];
                return true;
            }
        }
        return m_stopping;
    });
    return found;
}

std::vector<std::string> TestServer::GetReceivedLines(int connection) const
{
    std::lock_guard lock(m_mutex);
    std::vector<std::string> lines;
    for (const Received& received : m_received) {
        if (connection == kAllConnections || received.connection == connection)
            lines.push_back(received.line);
    }
    return lines;
}

// A copy of the commands that found no rule, less those a later Expect has picked up.
std::vector<Received> TestServer::GetUnanswered() const
{
    std::lock_guard lock(m_mutex);
    return m_unanswered;
}

int TestServer::GetPongCount() const
{
    std::lock_guard lock(m_mutex);
    return m_pongs;
}

// The count is the total since the server began, so to await a new pong pass GetPongCount() + 1.
bool TestServer::WaitForPongs(int count, Milliseconds timeout)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, timeout, [&] { return m_pongs >= count; });
}

// Returns true after the full duration and false as soon as the server stops. Called in a script,
// it also counts as the script's first wait and lets the connection start reading.
bool TestServer::Sleep(Milliseconds duration)
{
    std::unique_lock lock(m_mutex);
    NoteScriptWaitingLocked();
    return !m_changed.wait_for(lock, duration, [&] { return m_stopping; });
}

} // namespace vexlo::testserver
