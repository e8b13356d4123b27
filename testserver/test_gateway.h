#pragma once

// A scripted stand-in for the service's instant-messaging gateway: a TLS listener on a
// loopback port of its own that speaks the gateway's binary messages with the program's own
// codec (imgateway/agent_protocol.h). It plays a small world of outside networks: the
// networks it offers with their status pictures and links, the accounts it accepts, their
// buddies, answers to texts, import lists, search results and properties. The chat server
// hands out its address and the ticket it will accept (GatewayTicketRule).
//
// Tests add rules by message kind and fields; a rule that matches answers instead of the
// world:
//
//     gateway.Expect(GatewayRule(KindIMSignOn).Reply(APIMConnectionStatus(id, 2)));
//     gateway.Push(APIMTxtMessage(id, "100201", "Hello"));
//     auto signOn = gateway.WaitForMessage(KindIMSignOn);
//
// Faults: drop (TCP reset), orderly close, stall (neither reads nor writes), a frame written
// byte by byte, raw bytes.
//
// It is test tooling and never part of the program.

#include "imgateway/agent_protocol.h"
#include "testserver/test_server.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

struct ssl_ctx_st;

namespace vexlo::testserver {

class TestGateway;

// One frame (or a piece of one) to send after a pause, counted from the one before it.
struct GatewaySend
{
    Milliseconds delay{0};
    AgentProtocol::Bytes bytes;
    // Written one byte per write, with a pause between, as a slow link delivers it.
    bool byteByByte = false;
    // For the log: the message's readable form, empty for raw bytes.
    std::string description;
    // Timed from when it is queued, on its own: answers queued later do not wait for it (a
    // buddy's text a minute after the sign-on does not hold up other networks' answers).
    bool independent = false;
};

// The frames of a message (several for a long text or buddy list); empty when the codec
// refuses it.
GatewaySend Frames(const AgentProtocol::APHeader& message, Milliseconds delay = Milliseconds(0));

// One message the gateway received.
struct GatewayReceived
{
    int connection = 0;
    AgentProtocol::APMessagePtr message;
};

class GatewayRule final
{
public:
    explicit GatewayRule(int kind) : m_kind(kind) {}

    // Only messages for which this holds.
    GatewayRule& Where(std::function<bool(const AgentProtocol::APHeader&)> predicate)
    {
        m_where = std::move(predicate);
        return *this;
    }
    GatewayRule& Reply(const AgentProtocol::APHeader& message, Milliseconds delay = Milliseconds(0))
    {
        m_replies.push_back(Frames(message, delay));
        return *this;
    }
    GatewayRule& Respond(std::function<std::vector<GatewaySend>(const GatewayReceived&)> respond)
    {
        m_respond = std::move(respond);
        return *this;
    }
    // After the replies were queued, on the connection's thread.
    GatewayRule& Then(std::function<void(TestGateway&, const GatewayReceived&)> action)
    {
        m_then = std::move(action);
        return *this;
    }

private:
    friend class TestGateway;
    int m_kind;
    std::function<bool(const AgentProtocol::APHeader&)> m_where;
    std::vector<GatewaySend> m_replies;
    std::function<std::vector<GatewaySend>(const GatewayReceived&)> m_respond;
    std::function<void(TestGateway&, const GatewayReceived&)> m_then;
};

// What the gateway offers and accepts.
struct GatewayNetwork
{
    std::uint32_t id = 0;
    std::string name;
    std::string firstLink;
    std::string secondLink;
    // Answers of property questions on this network's instances.
    std::map<std::string, std::string> properties;
};

struct GatewayAccount
{
    struct Timed
    {
        Milliseconds delay{0};
        std::string from;
        std::string text;
    };
    struct Change
    {
        Milliseconds delay{0};
        AgentProtocol::BuddyStatus status;
    };

    std::uint32_t networkId = 0;
    std::string login;
    std::string password;
    // Reported when watched.
    std::vector<AgentProtocol::BuddyStatus> buddies;
    // Texts the buddies write after the sign-on.
    std::vector<Timed> says;
    // Status changes pushed after the sign-on.
    std::vector<Change> changes;
    // The answer a buddy gives to every text ("" for none).
    std::map<std::string, std::string> answers;
    std::vector<AgentProtocol::ImportedRizerod> imports;
    std::vector<AgentProtocol::FoundRizerod> found;
};

// The world of a scenario's gateway section (see scenario.h).
struct GatewayWorld
{
    std::vector<GatewayNetwork> networks;
    std::vector<GatewayAccount> accounts;
    // False with "line N: <why>" in *error (N counted within the section's lines).
    bool Parse(const std::vector<std::string>& lines, std::string* error = nullptr);
};

// The status picture the gateway sends for a network: a strip of nine 16x16 pictures (the
// plug-in's bitmap indices 0 to 8) as a 24-bit BMP, coloured after the network id.
AgentProtocol::Bytes DrawStatusStrip(std::uint32_t networkId);
// 32 lowercase hexadecimal digits.
std::string Md5Hex(const AgentProtocol::Bytes& bytes);

// A readable one-line form of a message for logs: "APAuthorize user=operator@example.com".
std::string DescribeMessage(const AgentProtocol::APHeader& message);

class TestGateway final
{
public:
    struct Options
    {
        std::string certFile;
        std::string keyFile;
        std::string host = "127.0.0.1";
        // 0: a free port.
        int port = 0;
    };
    using LogSink = std::function<void(const std::string&)>;

    explicit TestGateway(Options options);
    ~TestGateway();
    TestGateway(const TestGateway&) = delete;
    TestGateway& operator=(const TestGateway&) = delete;

    bool Start();
    void Stop();
    const std::string& GetError() const { return m_error; }
    int GetPort() const { return m_port; }
    std::string GetAddress(const std::string& host = "localhost") const;
    void SetLog(LogSink sink);

    // --- the world ------------------------------------------------------------------------
    void SetWorld(GatewayWorld world);
    // The one ticket the gateway authorizes with this login (ASCII case ignored); a later
    // ticket of the same login replaces it.
    void AllowTicket(std::uint32_t ticket1, std::uint32_t ticket2, std::string login);
    // Pushes the buddy's new status to every signed-on instance of the account that watches
    // it.
    void SetBuddyStatus(std::uint32_t networkId, const std::string& login,
                        const AgentProtocol::BuddyStatus& status);

    // --- rules ----------------------------------------------------------------------------
    int Expect(GatewayRule rule);
    int Always(GatewayRule rule);
    int MatchCount(int ruleId) const;

    // --- pushing and faults -----------------------------------------------------------------
    void Push(const AgentProtocol::APHeader& message, int connection = kAllConnections,
              Milliseconds delay = Milliseconds(0));
    void PushRaw(AgentProtocol::Bytes bytes, int connection = kAllConnections);
    void PushByteByByte(const AgentProtocol::APHeader& message, int connection = kAllConnections);
    void Drop(int connection = kAllConnections);
    void Close(int connection = kAllConnections);
    void Stall(bool stalled, int connection = kAllConnections);

    // --- observing --------------------------------------------------------------------------
    bool WaitForConnections(int count, Milliseconds timeout);
    int GetConnectionCount() const;
    bool IsOpen(int connection) const;
    bool WaitForClosed(int connection, Milliseconds timeout);
    // The first received message of the kind (for which `where` holds) that no earlier call
    // returned; null on time-out.
    AgentProtocol::APMessagePtr
    WaitForMessage(int kind, Milliseconds timeout = Milliseconds(5000),
                   std::function<bool(const AgentProtocol::APHeader&)> where = nullptr);
    // The instance ids the gateway gave out on the connection, with their network.
    std::map<std::uint32_t, std::uint32_t> GetInstances(int connection) const;

private:
    struct Connection;
    struct Instance
    {
        std::uint32_t networkId = 0;
        std::string login;
        std::string password;
        bool signedOn = false;
        std::vector<std::string> watched;
    };
    struct StoredRule
    {
        int id;
        bool once;
        GatewayRule rule;
        int matched = 0;
    };
    struct Ticket
    {
        std::uint32_t ticket1;
        std::uint32_t ticket2;
    };

    void AcceptLoop();
    void Serve(Connection* connection);
    void OnMessage(Connection* connection, const AgentProtocol::APMessagePtr& message);
    // The world's answer; under m_mutex.
    std::vector<GatewaySend> Play(Connection* connection, const AgentProtocol::APHeader& message,
                                  bool* closeAfter);
    const GatewayNetwork* FindNetwork(std::uint32_t id) const;
    const GatewayAccount* FindAccount(std::uint32_t networkId, const std::string& login) const;
    void Queue(Connection* connection, std::vector<GatewaySend> sends);
    std::vector<Connection*> FindConnections(int connection) const;
    void Log(const std::string& text) const;

    Options m_options;
    std::string m_error;
    int m_port = 0;
    int m_listener = -1;
    ssl_ctx_st* m_context = nullptr;
    std::thread m_acceptThread;

    mutable std::mutex m_mutex; // guards everything below
    mutable std::condition_variable m_changed;
    bool m_stopping = false;
    std::vector<std::unique_ptr<Connection>> m_connections;
    GatewayWorld m_world;
    std::map<std::string, Ticket> m_tickets; // by lower-case login
    std::deque<StoredRule> m_rules;
    int m_nextRuleId = 1;
    std::vector<GatewayReceived> m_received;
    std::vector<bool> m_taken;
    std::uint32_t m_nextInstance = 101;

    mutable std::mutex m_logMutex; // never held with m_mutex
    LogSink m_log;
};

// The chat server's rule for "VAZO0078C": keeps the ticket for the login of the connection
// that asked (ticket1 the low half of the number) and answers "VAZO0078R" with the gateway's
// address in its second field.
Rule GatewayTicketRule(TestGateway& gateway, const std::string& host = "localhost");

} // namespace vexlo::testserver
