#pragma once

// A scripted stand-in for the service's server: a TLS listener on loopback that speaks the
// server line protocol with the program's own protocol code (line cutting, field decoding
// and escaping of server/). Tests and the vexlo-testserver program drive it with rules:
//
//     server.Expect(When("VAZO0001C^alice@example.com").Reply("VAZO0001R^..."));
//     server.Always(When("VAZO0071C").Reply("VAZO0071R^0"));
//     server.Push("VAZO0007R^...");
//     auto login = server.WaitForCommand(Pattern("VAZO0001C"));
//
// Every received command is matched against the one-shot rules (Expect, oldest first, each
// used once), then the standing rules (Always, newest first, so a test can override a canned
// reply of a scenario). A matched rule sends its replies to the connection the command came
// on. A command that no rule answers is kept; an Expect added later takes it, so a rule may
// be set up before or after its command arrives. Faults: drop (TCP reset), orderly close,
// and stall (the server stops reading and writing, the connection stays open).
//
// It is test tooling and never part of the program.

#include "server/message.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace vexlo {
class LineCutter;
}

namespace vexlo::testserver {

using Milliseconds = std::chrono::milliseconds;

// Every open connection, for Push, Drop, Close, Stall and Ping.
inline constexpr int kAllConnections = -1;

// What a rule matches: the command code and, optionally, fields by position (compared with
// the received fields after unescaping; "*" matches anything). Fields after the last one
// given are not looked at.
class Pattern final
{
public:
    Pattern() = default;
    // The wire form of a command: "VAZO0001C^alice@example.com^*". An empty piece matches
    // "$", a field without value.
    explicit Pattern(std::string_view wireForm);

    // Field index (1 the first after the code) must equal value.
    Pattern& Field(std::size_t index, std::string value);
    bool Matches(const Fields& fields) const;
    const std::string& GetCode() const { return m_code; }

private:
    std::string m_code;
    std::vector<std::pair<std::size_t, std::string>> m_fields;
};

// One command the server received.
struct Received
{
    int connection = 0;
    // The line as it arrived (without its end) and its fields, unescaped.
    std::string line;
    Fields fields;
    // The port the server listens on ("{port}" in a reply); 0 when not known.
    int serverPort = 0;
};

// One line to send after a pause, counted from the line before it in the same batch.
struct Send
{
    Milliseconds delay{0};
    std::string line;
    // Bytes sent as they are, without a line end (a data session's file content).
    bool raw = false;
};

class TestServer;

// What happens when a command matches: lines to send back (in wire form, with
// placeholders: "{1}" is field 1 of the command, escaped again; "{now}" the local time as
// "YYYYMMDDhhmmss"), computed replies, and an action on the server.
class Rule final
{
public:
    explicit Rule(Pattern pattern = {}) : m_pattern(std::move(pattern)) {}

    Rule& Reply(std::string line) { return ReplyAfter(Milliseconds(0), std::move(line)); }
    Rule& ReplyAfter(Milliseconds delay, std::string line);
    // Replies computed from the command; sent after the fixed ones.
    Rule& Respond(std::function<std::vector<Send>(const Received&)> respond);
    // Runs after the replies were queued (e.g. Drop), on the connection's thread, or on
    // the thread that set up an Expect for a command that had come before it.
    Rule& Then(std::function<void(TestServer&, const Received&)> action);
    // Only for commands of this connection.
    Rule& OnConnection(int connection);
    // Only for connections that signed in ("VAZO0001C") with this login; such a rule wins
    // over every rule without a login, the script's expectations too.
    Rule& ForLogin(std::string login)
    {
        m_login = std::move(login);
        return *this;
    }

    const Pattern& GetPattern() const { return m_pattern; }
    const std::string& GetLogin() const { return m_login; }

private:
    friend class TestServer;

    Pattern m_pattern;
    int m_connection = kAllConnections;
    std::string m_login;
    std::vector<Send> m_replies;
    std::function<std::vector<Send>(const Received&)> m_respond;
    std::function<void(TestServer&, const Received&)> m_then;
};

// A rule for commands that match the wire-form pattern.
inline Rule When(std::string_view pattern)
{
    return Rule(Pattern(pattern));
}

// A server line in wire form from unescaped fields, the code first (escaped as the server
// escapes them).
std::string ServerLine(std::string_view code, const std::vector<std::string>& fields = {});

// Replaces "{n}", "{now}", "{group}" and "{port}" in a reply line (see Rule).
std::string ExpandReply(std::string_view line, const Received& command);

class TestServer final
{
public:
    struct Options
    {
        // PEM files of the server's certificate (with its chain) and key.
        std::string certFile;
        std::string keyFile;
        std::string host = "127.0.0.1";
        // 0: a free port.
        int port = 0;
    };
    // Runs on a thread of its own for each accepted connection, once its TLS handshake is
    // done; the connection reads nothing until the script first waits (WaitForRule, Sleep)
    // or returns, so its first Expect sees the first command. The server waits for it when
    // it stops (its waits end then).
    using ConnectionScript = std::function<void(TestServer&, int connection)>;
    // One line of what happens ("<- 1 VAZO0001C^..." received, "-> 1 VAZO0001R^..." sent),
    // on the thread where it happens.
    using LogSink = std::function<void(const std::string&)>;

    explicit TestServer(Options options);
    // Stops the server.
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Loads the certificate, listens and accepts; false (with GetError) when it cannot.
    bool Start();
    // Closes every connection and the listener; waits for every thread. Idempotent.
    void Stop();
    const std::string& GetError() const { return m_error; }
    int GetPort() const { return m_port; }
    // "<host>:<port>" to connect to.
    std::string GetAddress(const std::string& host = "localhost") const;

    void SetLog(LogSink sink);
    // Sends "VAZO_PING" on every connection at this interval, as the service's server keeps
    // its links alive (0: never, the default).
    void SetKeepAlive(Milliseconds interval);
    // Set before Start.
    void SetConnectionScript(ConnectionScript script);

    // --- rules (any thread) -----------------------------------------------------------------
    // Answered once; returns the rule's id.
    int Expect(Rule rule);
    // Answered every time; returns the rule's id.
    int Always(Rule rule);
    // How often the rule answered.
    int MatchCount(int ruleId) const;
    // Waits until the rule answered (or its connection closed, or the server stops).
    bool WaitForRule(int ruleId, Milliseconds timeout = Milliseconds::max());
    // The same for several rules: the id of the first (in the order given) that answered;
    // 0 when none did.
    int WaitForAnyRule(const std::vector<int>& ruleIds, Milliseconds timeout = Milliseconds::max());
    // Takes a rule out: it answers nothing more and is no longer an expectation.
    void Withdraw(int ruleId);
    // True when every Expect rule has answered.
    bool AllExpectationsMet() const;

    // --- pushing and faults -----------------------------------------------------------------
    // Sends a server line (wire form, no line end) after the delay.
    void Push(std::string line, int connection = kAllConnections);
    void PushAfter(Milliseconds delay, std::string line, int connection = kAllConnections);
    // "VAZO_PING"; the answers are counted (GetPongCount).
    void Ping(int connection = kAllConnections);
    // Abortive close (TCP reset): the client sees a read error.
    void Drop(int connection = kAllConnections);
    // Orderly close: TLS close alert and FIN.
    void Close(int connection = kAllConnections);
    // While stalled the server neither reads nor writes; the client's inactivity limit ends
    // the link. Lines queued meanwhile go out after the stall.
    void Stall(bool stalled, int connection = kAllConnections);
    // A data session's upload: the next `count` bytes received on the connection are not
    // lines; once they are all there, `done` gets them (on the connection's thread). Set
    // from a rule's Then, before the bytes that follow its command are read.
    using RawReceiver = std::function<void(TestServer&, int connection, std::string bytes)>;
    void ReceiveRaw(int connection, std::size_t count, RawReceiver done);
    // From now on every byte received on the connection goes to `sink` as it arrives (on
    // the connection's thread), never as lines; a null sink ends that. Set from a rule's
    // Then, before the bytes that follow its command are read.
    void PipeReceived(int connection, RawReceiver sink);
    // Bytes sent as they are, after what is queued already.
    void PushRaw(std::string bytes, int connection);
    // Runs (on the connection's thread) once the connection has ended, either side.
    using ClosedHandler = std::function<void(TestServer&, int connection)>;
    void OnClosed(int connection, ClosedHandler handler);

    // --- observing --------------------------------------------------------------------------
    // Waits until so many connections were accepted in all (handshake done).
    bool WaitForConnections(int count, Milliseconds timeout);
    int GetConnectionCount() const;
    int GetLastConnection() const;
    bool IsOpen(int connection) const;
    // The login the connection's sign-in ("VAZO0001C") named; empty before it or when gone.
    std::string GetLogin(int connection) const;
    // Some rule is kept for connections of this login (ForLogin).
    bool HasRulesForLogin(const std::string& login) const;
    // The newest open connection that signed in with the login (ASCII case ignored); 0 when
    // none.
    int FindSignedIn(std::string_view login) const;
    // Waits until the connection ended (either side).
    bool WaitForClosed(int connection, Milliseconds timeout);
    // The first received command matching the pattern that no earlier call returned.
    std::optional<Received> WaitForCommand(const Pattern& pattern, Milliseconds timeout);
    // Every line received, in order (kAllConnections: of every connection), keep-alive
    // answers and the goodbye included.
    std::vector<std::string> GetReceivedLines(int connection = kAllConnections) const;
    // Commands that no rule has answered (yet).
    std::vector<Received> GetUnanswered() const;
    int GetPongCount() const;
    bool WaitForPongs(int count, Milliseconds timeout);
    // Sleeps; false when the server stops meanwhile (for scripts).
    bool Sleep(Milliseconds duration);
    bool IsStopping() const;

private:
    struct Connection;
    struct StoredRule
    {
        int id;
        bool once;
        Rule rule;
        // Commands taken by the rule, and of those the ones whose replies are queued.
        int claimed = 0;
        int matched = 0;
    };

    void AcceptLoop();
    void Serve(Connection* connection);
    void OnLine(Connection* connection, std::string_view line);
    // Received bytes: lines, or the bytes of a raw upload in progress.
    void FeedReceived(Connection* connection, LineCutter& cutter, std::string_view bytes);
    int AddRule(Rule rule, bool once);
    // Queues the rule's replies on the command's connection, counts the rule as matched,
    // then runs its action.
    void Answer(int ruleId, const Rule& rule, const Received& command);
    // Under m_mutex.
    StoredRule* FindRule(const Received& command, const std::string& login);
    StoredRule* FindStored(int ruleId);
    std::vector<Connection*> FindConnections(int connection) const;
    // A script thread came to a wait or its end: its connection starts reading.
    void NoteScriptWaiting();
    void NoteScriptWaitingLocked();
    void Log(const std::string& text) const;

    Options m_options;
    std::string m_error;
    int m_port = 0;
    int m_listener = -1;
    ssl_ctx_st* m_context = nullptr;
    std::thread m_acceptThread;
    ConnectionScript m_script;

    mutable std::mutex m_mutex; // guards everything below
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<std::thread> m_scriptThreads;
    std::deque<StoredRule> m_rules;
    int m_nextRuleId = 1;
    std::vector<Received> m_received;
    std::vector<bool> m_taken; // by WaitForCommand, per m_received entry
    std::vector<Received> m_unanswered;
    int m_pongs = 0;
    Milliseconds m_keepAlive{0};

    mutable std::mutex m_logMutex; // guards m_log; never held with m_mutex
    LogSink m_log;
};

} // namespace vexlo::testserver
