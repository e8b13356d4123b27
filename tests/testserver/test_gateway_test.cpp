// The test gateway spoken to as the program speaks to it: a client of the gateway's codec over
// TLS, trusting the test CA. The tickets come from the chat server's answer to "VAZO0078C".

#include "imgateway/agent_protocol.h"
#include "imgateway/proxy_im_session.h"
#include "imgateway/status_strip.h"
#include "server/im_gateway_port.h"
#include "server/session_context.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/scenario.h"
#include "testserver/test_gateway.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using namespace AgentProtocol;
using testserver::GatewayRule;
using testserver::GatewayWorld;
using testserver::Milliseconds;
using testserver::TestGateway;
using Clock = std::chrono::steady_clock;

// The gateway's side of the program's connection, as a test drives it.
class GatewayClient final
{
public:
    // Each handle is checked because Connect may have stopped halfway. The descriptor needs its
    // own close, since SSL_set_fd leaves its ownership with the caller.
    ~GatewayClient()
    {
        if (m_ssl)
            SSL_free(m_ssl);
        if (m_context)
            SSL_CTX_free(m_context);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Opens the TCP connection and completes the TLS handshake, or returns false. Call it once per
    // object: the destructor frees just one set of handles.
    bool Connect(int port, const std::string& caFile)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return false;
        // Bounds the handshake and every later read and write to five seconds of silence. The poll
        // in ReadSome is not enough, because SSL_read can still block on the rest of a
        // half-received TLS record.
        timeval timeout{5, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
        m_context = SSL_CTX_new(TLS_client_method());
        // A client context does not verify the server by default; with this the handshake fails
        // unless the certificate leads to the CA in caFile.
        SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(m_context, caFile.c_str(), nullptr) != 1)
            return false;
        m_ssl = SSL_new(m_context);
        SSL_set_fd(m_ssl, m_fd);
        // The socket was connected by address, so the name has to be given here: this call sends
        // it to the server in the handshake, the next one has it compared with the certificate.
        SSL_set_tlsext_host_name(m_ssl, "localhost");
        SSL_set1_host(m_ssl, "localhost");
        return SSL_connect(m_ssl) == 1;
    }

    bool Send(const APHeader& message)
    {
        // Nothing is sent when the message cannot be serialized. Otherwise the frame goes out in
        // one write, and anything but its full length counts as failure.
        Bytes bytes;
        if (!message.Serialize(bytes))
            return false;
        return SSL_write(m_ssl, bytes.data(), static_cast<int>(bytes.size())) ==
               static_cast<int>(bytes.size());
    }

    // The next message of the kind; those of other kinds before it are kept in Seen().
    APMessagePtr Receive(int kind, Milliseconds timeout = Milliseconds(5000))
    {
        // Fixed once, so messages of other kinds that arrive meanwhile do not extend the wait.
        const auto end = Clock::now() + timeout;
        for (;;) {
            // The queue is searched before the socket is read, because one read can bring several
            // messages and earlier calls leave other kinds behind. It also means that messages
            // received before a close can still be fetched after it. Order is kept within a kind,
            // but not between kinds.
            for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
                if ((*it)->kind == kind) {
                    // The pointer is copied first, since erase invalidates the iterator.
                    APMessagePtr found = *it;
                    m_pending.erase(it);
                    return found;
                }
            }
            // Null stands for a time-out, an ended connection and unreadable data alike. A true
            // from ReadSome only means that bytes came, so the queue is searched again.
            if (Clock::now() >= end || !ReadSome(end))
                return nullptr;
        }
    }

    // True when the gateway ended the connection before the time-out.
    bool WaitClosed(Milliseconds timeout = Milliseconds(5000))
    {
        const auto end = Clock::now() + timeout;
        // The flag decides and not the result of ReadSome, which is also false when nothing came
        // in time. Messages read while waiting are queued for a later Receive.
        while (!m_closed && Clock::now() < end)
            ReadSome(end);
        return m_closed;
    }

    std::size_t PendingCount() const { return m_pending.size(); }
    // Counts successful SSL_read calls, not messages: one message may take many reads, and one
    // read may bring several messages.
    int ReadCalls() const { return m_reads; }

private:
    // Waits until the given time for data, reads once and moves every complete message from
    // m_buffer to m_pending. True means that bytes arrived, even if they did not complete a
    // message.
    bool ReadSome(Clock::time_point end)
    {
        if (m_closed)
            return false;
        // Bytes that OpenSSL has already decrypted no longer make the socket readable, so polling
        // now could time out with data at hand.
        if (SSL_pending(m_ssl) == 0) {
            pollfd entry{m_fd, POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            // The end may have passed since the caller checked it. A negative time-out would make
            // poll wait without limit, hence the floor of 0.
            if (::poll(&entry, 1, static_cast<int>(std::max<long long>(left, 0))) <= 0)
                return false;
        }
        std::uint8_t buffer[16384];
        const int count = SSL_read(m_ssl, buffer, sizeof buffer);
        // An orderly end, a broken connection and the five-second socket time-out all end up here
        // and are final for this client.
        if (count <= 0) {
            m_closed = true;
            return false;
        }
        ++m_reads;
        // Reads do not follow message boundaries, so the bytes join whatever an earlier read left
        // over.
        m_buffer.insert(m_buffer.end(), buffer, buffer + count);
        for (;;) {
            APMessagePtr message;
            std::size_t consumed = 0;
            // There are three outcomes: false for data that is no valid frame, true without a
            // message when the frame is still incomplete, and true with a message and its length
            // in consumed.
            if (!ParseAgentPacket(m_buffer, message, consumed)) {
                ADD_FAILURE() << "the gateway sent wrong data";
                m_closed = true;
                return false;
            }
            if (!message)
                break;
            // Only the parsed frame goes. With 30 bytes buffered and 20 consumed, the last 10 stay
            // as the start of the next message.
            m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<long>(consumed));
            m_pending.push_back(message);
        }
        return true;
    }

    int m_fd = -1;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    Bytes m_buffer;
    // Parsed messages nobody has asked for yet, oldest first.
    std::vector<APMessagePtr> m_pending;
    // Once set it stays set, and ReadSome then returns false without touching the socket.
    bool m_closed = false;
    int m_reads = 0;
};

// Parses in two steps: the scenario parser picks out the gateway's lines, and the world parser
// reads them. The checks are EXPECT because the ASSERT macros cannot be used in a function that
// returns a value.
GatewayWorld WorldOf(const std::string& scenario)
{
    testserver::Scenario parsed;
    std::string error;
    EXPECT_TRUE(parsed.Parse(scenario, &error)) << error;
    GatewayWorld world;
    EXPECT_TRUE(world.Parse(parsed.GetGatewayLines(), &error)) << error;
    return world;
}

// Lines below an "account" belong to that account, so the buddies and the import are demo-icq's
// and the "found" entries demo-vexlo's. The tests compare against these values, and one of them
// replaces the text "says after 100 ", which must therefore stay in here exactly so.
constexpr const char* kWorld = R"(
keepalive 0
gateway
    network 1 Vexlonet
    property VEXLO_SIP_DOMAIN sip.vexlo.example
    network 3 ICQ
    links https://icq.example/register https://icq.example/password
    account 3 demo-icq secret
    buddy 100201 online
    buddy 100202 away In a meeting
    says after 100 100201 Hello <b>there</b> %s
    answer 100201 Thanks
    import 100201^Gustav^Berg^gus^Gustav Berg^^g@example.com^Customers
    account 1 demo-vexlo secret
    found 9100101^Anna^Berg^annab^^^anna@example.com
    found 9100102^Anders^Bergman^^^^anders@example.com
    found 9100103^Carl^Lind^^^^carl@example.com
on VAZO0071C
    send VAZO0071R^0
)";

// Runs a gateway of its own for each test, with the world above and one permitted ticket, and
// offers the steps that most tests begin with.
class TestGatewayTest : public ::testing::Test
{
protected:
    TestGatewayTest()
        : m_ca(m_dir.path()), m_cert(m_ca.Issue({"localhost", "127.0.0.1"})),
          m_gateway({m_cert.certFile, m_cert.keyFile})
    {
    }

    void SetUp() override
    {
        // The world and the ticket are in place before the gateway starts, so no client can meet
        // it without them.
        m_gateway.SetWorld(WorldOf(kWorld));
        m_gateway.AllowTicket(0x11111111, 0x22222222, "operator@example.com");
        ASSERT_TRUE(m_gateway.Start()) << m_gateway.GetError();
    }

    // Connected and authorized.
    void Authorize(GatewayClient& client)
    {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(client.Connect(m_gateway.GetPort(), m_ca.caFile()));
        // The login is written in another case than the permitted one, so each test that uses this
        // helper also relies on the comparison ignoring case.
        ASSERT_TRUE(client.Send(APAuthorize(0x11111111, 0x22222222, 3, "Operator@Example.com")));
        auto response =
            std::dynamic_pointer_cast<APAuthorizeResponse>(client.Receive(KindAuthorizeResponse));
        ASSERT_TRUE(response);
        ASSERT_EQ(response->result, 0);
    }

    // A new instance of the network for the account.
    std::uint32_t CreateInstance(GatewayClient& client, std::uint32_t network,
                                 const std::string& login, const std::string& password,
                                 std::uint32_t cookie)
    {
        // Returns the id the gateway gave, or 0 when it refused or did not answer. The missing
        // answer is also recorded as a failure, which tells the two apart.
        EXPECT_TRUE(client.Send(APCreateProtocolInstance(network, cookie, login, password)));
        auto created = std::dynamic_pointer_cast<APCreateProtocolInstanceResponse>(
            client.Receive(KindCreateProtocolInstanceResponse));
        EXPECT_TRUE(created);
        if (!created)
            return 0;
        // The cookie is the caller's own number for the request and has to come back unchanged.
        EXPECT_EQ(created->requestCookie, cookie);
        return created->instanceId;
    }

    // The order of these members matters: the CA is built in the directory, the certificate is
    // issued by the CA and the gateway is given the certificate's files. Destruction runs the
    // other way, so the gateway goes first.
    test::TempDir m_dir;
    test::TestCa m_ca;
    test::CertificateFiles m_cert;
    TestGateway m_gateway;
};

// A refused client still gets its answer, with result 1, before the connection is closed. An
// accepted one proves itself by having its next request served.
TEST_F(TestGatewayTest, OnlyTheTicketOfTheLoginIsAuthorized)
{
    struct Case
    {
        const char* name;
        std::uint32_t ticket1;
        std::uint32_t ticket2;
        const char* login;
        int result;
    } cases[] = {
        {"right ticket, login in another case", 0x11111111, 0x22222222, "OPERATOR@example.com", 0},
        {"wrong low half", 0x11111112, 0x22222222, "operator@example.com", 1},
        {"halves swapped", 0x22222222, 0x11111111, "operator@example.com", 1},
        {"another login", 0x11111111, 0x22222222, "ann@example.com", 1},
        {"empty login", 0x11111111, 0x22222222, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GatewayClient client;
        ASSERT_TRUE(client.Connect(m_gateway.GetPort(), m_ca.caFile()));
        ASSERT_TRUE(client.Send(APAuthorize(c.ticket1, c.ticket2, 3, c.login)));
        auto response =
            std::dynamic_pointer_cast<APAuthorizeResponse>(client.Receive(KindAuthorizeResponse));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result, c.result);
        if (c.result != 0) {
            EXPECT_TRUE(client.WaitClosed()) << "a refused client is not served further";
        } else {
            EXPECT_TRUE(client.Send(APGetAvailableProtocols()));
            EXPECT_TRUE(client.Receive(KindGetAvailableProtocolsResponse));
        }
    }
    // Nothing but the authorization is served before it.
    GatewayClient early;
    ASSERT_TRUE(early.Connect(m_gateway.GetPort(), m_ca.caFile()));
    ASSERT_TRUE(early.Send(APGetAvailableProtocols()));
    EXPECT_TRUE(early.WaitClosed());
    // WaitClosed has queued anything that came before the close, so a reply sent by mistake would
    // be found here. On a closed connection this does not wait out the 50 milliseconds.
    EXPECT_FALSE(early.Receive(KindGetAvailableProtocolsResponse, Milliseconds(50)));
}

TEST_F(TestGatewayTest, NetworksPicturesLinksAndProperties)
{
    GatewayClient client;
    Authorize(client);
    ASSERT_TRUE(client.Send(APGetAvailableProtocols()));
    auto offered = std::dynamic_pointer_cast<APGetAvailableProtocolsResponse>(
        client.Receive(KindGetAvailableProtocolsResponse));
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->protocols, (std::vector<ProtocolEntry>{{1, "Vexlonet"}, {3, "ICQ"}}));

    // The picture comes when asked, and again only when the caller's digest differs.
    ASSERT_TRUE(client.Send(APGetProtocolStatusBitmap(3)));
    auto picture = std::dynamic_pointer_cast<APGetProtocolStatusBitmapResponse>(
        client.Receive(KindGetProtocolStatusBitmapResponse));
    ASSERT_TRUE(picture);
    // A BMP file starts with a 14-byte file header and a 40-byte info header, so only more than 54
    // bytes leave room for pixels.
    ASSERT_GT(picture->bitmap.size(), 54u);
    EXPECT_EQ(picture->bitmap[0], 'B');
    EXPECT_EQ(picture->bitmap[1], 'M');
    // The program reads it as nine square status images, transparent round the dot.
    StatusStripPixels strip;
    ASSERT_TRUE(ReadStatusStrip(picture->bitmap, strip));
    EXPECT_EQ(strip.width, 9 * 16);
    EXPECT_EQ(strip.height, 16);
    EXPECT_EQ(strip.pixels.front(), 0xFFFF00FFu);
    // The pixels lie row by row, 144 to a row. 8 * 144 skips eight rows, 8 * 16 skips eight images
    // and the last 8 goes to the middle: index 1288 is the centre of the ninth image.
    EXPECT_NE(strip.pixels[8 * 16 + 8 * 144 + 8], 0xFFFF00FFu);
    const std::string digest = testserver::Md5Hex(picture->bitmap);
    EXPECT_EQ(digest.size(), 32u);
    // Both requests go out before anything is read. One picture may come back, for the digest that
    // differs; a second one would be caught by the 200-millisecond Receive below.
    ASSERT_TRUE(client.Send(APGetProtocolStatusBitmapMd5(3, digest)));
    ASSERT_TRUE(client.Send(APGetProtocolStatusBitmapMd5(3, std::string(32, '0'))));
    auto changed = std::dynamic_pointer_cast<APGetProtocolStatusBitmapResponse>(
        client.Receive(KindGetProtocolStatusBitmapResponse));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->bitmap, picture->bitmap);
    EXPECT_FALSE(client.Receive(KindGetProtocolStatusBitmapResponse, Milliseconds(200)))
        << "the same digest gets no picture";

    ASSERT_TRUE(client.Send(APGetProtocolLinks(3)));
    auto links = std::dynamic_pointer_cast<APGetProtocolLinksResponse>(
        client.Receive(KindGetProtocolLinksResponse));
    ASSERT_TRUE(links);
    EXPECT_EQ(links->firstLink, "https://icq.example/register");
    EXPECT_EQ(links->secondLink, "https://icq.example/password");

    // A property-only instance of the own network.
    const std::uint32_t properties =
        CreateInstance(client, 1, "demo-vexlo", "secret", 1 | PropertyInstanceFlag);
    // The flag travels in the request cookie together with the network's number. Such an instance
    // answers property requests without a sign-on.
    ASSERT_NE(properties, 0u);
    for (auto [name, found, value] :
         std::initializer_list<std::tuple<const char*, bool, const char*>>{
             {"VEXLO_SIP_DOMAIN", true, "sip.vexlo.example"}, {"VEXLO_SIP_PROXY", false, ""}}) {
        // A property the world does not define is answered too, with found false and an empty
        // value, so the caller need not wait for a time-out.
        ASSERT_TRUE(client.Send(APIMGetProtocolProperty(properties, name)));
        auto answer =
            std::dynamic_pointer_cast<APIMProtocolProperty>(client.Receive(KindIMProtocolProperty));
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->propertyName, name);
        EXPECT_EQ(answer->found, found);
        EXPECT_EQ(answer->propertyValue, value);
    }
    // A network it does not offer gets no instance.
    EXPECT_EQ(CreateInstance(client, 9, "x", "y", 9), 0u);
    // An instance it never gave out is unknown.
    ASSERT_TRUE(client.Send(APIMSignOn(4242, GatewayStatusOnline, "")));
    auto unknown =
        std::dynamic_pointer_cast<APIMUnknownInstance>(client.Receive(KindIMUnknownInstance));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->instanceId, 4242u);
}

// Follows one client through a whole session. Each Receive takes its message out of the queue, so
// the next one of the same kind is a new event and the order of the steps matters.
TEST_F(TestGatewayTest, SignOnBuddiesTextsImportAndSearch)
{
    GatewayClient client;
    Authorize(client);

    // A wrong password ends the sign-on with an authorization error.
    const std::uint32_t wrong = CreateInstance(client, 3, "demo-icq", "guess", 3);
    // The wrong password does not show when the instance is created; it is the sign-on that
    // reports it, under the id of that instance.
    ASSERT_TRUE(client.Send(APIMSignOn(wrong, GatewayStatusOnline, "")));
    auto refused =
        std::dynamic_pointer_cast<APIMConnectionStatus>(client.Receive(KindIMConnectionStatus));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->instanceId, wrong);
    EXPECT_EQ(refused->connectionStatus, StatusAuthorizationError);

    const std::uint32_t icq = CreateInstance(client, 3, "demo-icq", "secret", 3);
    ASSERT_TRUE(client.Send(APIMSignOn(icq, GatewayStatusOnline, "")));
    auto signedOn =
        std::dynamic_pointer_cast<APIMConnectionStatus>(client.Receive(KindIMConnectionStatus));
    ASSERT_TRUE(signedOn);
    EXPECT_EQ(signedOn->connectionStatus, StatusSignedOn);

    ASSERT_TRUE(client.Send(APIMAddBuddyList(icq, {"100201", "100202", "555"})));
    auto statuses = std::dynamic_pointer_cast<APIMNotifyList>(client.Receive(KindIMNotifyList));
    ASSERT_TRUE(statuses);
    // The answer keeps the order of the request. The world has no buddy 555, and it is reported as
    // offline rather than left out.
    EXPECT_EQ(statuses->buddies,
              (std::vector<BuddyStatus>{{"100201", GatewayStatusOnline, ""},
                                        {"100202", GatewayStatusAway, "In a meeting"},
                                        {"555", GatewayStatusOffline, ""}}));

    // The first buddy writes soon after the sign-on; the text passes unchanged.
    auto hello = std::dynamic_pointer_cast<APIMTxtMessage>(client.Receive(KindIMTxtMessage));
    ASSERT_TRUE(hello);
    // The world's line "says after 100 100201 Hello..." splits into a delay in milliseconds, the
    // sender and the text, which runs to the end of the line.
    EXPECT_EQ(hello->rizerodId, "100201");
    EXPECT_EQ(hello->text, "Hello <b>there</b> %s");
    EXPECT_TRUE(hello->hasTimestamp);

    // Sets off the world's "answer 100201" line. The greeting has already been taken from the
    // queue, so the next text is the reply.
    ASSERT_TRUE(client.Send(APIMTxtMessage(icq, "100201", "How can I help?", 0, false)));
    auto answer = std::dynamic_pointer_cast<APIMTxtMessage>(client.Receive(KindIMTxtMessage));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->text, "Thanks");

    // A change of a watched buddy is pushed.
    m_gateway.SetBuddyStatus(3, "demo-icq", BuddyStatus("100202", GatewayStatusOnline, ""));
    auto change = std::dynamic_pointer_cast<APIMNotifyList>(client.Receive(KindIMNotifyList));
    ASSERT_TRUE(change);
    // Only the buddy that changed is listed, not the whole watch list again.
    EXPECT_EQ(change->buddies, (std::vector<BuddyStatus>{{"100202", GatewayStatusOnline, ""}}));

    ASSERT_TRUE(client.Send(APIMImportRizerods(icq)));
    auto imported = std::dynamic_pointer_cast<APIMImportRizerodsReply>(
        client.Receive(KindIMImportRizerodsReply));
    ASSERT_TRUE(imported);
    EXPECT_TRUE(imported->succeeded);
    ASSERT_EQ(imported->contacts.size(), 1u);
    // The import line is split at "^" and empty fields count: the display name is the fifth field
    // and the group the eighth.
    EXPECT_EQ(imported->contacts[0].displayName, "Gustav Berg");
    EXPECT_EQ(imported->contacts[0].groups, (std::vector<std::string>{"Customers"}));

    const std::uint32_t vexlo = CreateInstance(client, 1, "demo-vexlo", "secret", 1);
    ASSERT_TRUE(client.Send(APIMSignOn(vexlo, GatewayStatusOnline, "")));
    ASSERT_TRUE(client.Receive(KindIMConnectionStatus));
    ASSERT_TRUE(client.Send(
        APIMSearchRizerods(vexlo, 1, 0, {"BERG", "", "", "", "", "", "", "BERG"}, false)));
    auto found = std::dynamic_pointer_cast<APIMSearchRizerodsResult>(
        client.Receive(KindIMSearchRizerodsResult));
    ASSERT_TRUE(found);
    // "BERG" finds Berg and also Bergman, so case is ignored and part of a name is enough. Carl
    // Lind is left out.
    ASSERT_EQ(found->results.size(), 2u);
    EXPECT_EQ(found->results[0].rizerodId, "9100101");
    EXPECT_EQ(found->results[1].rizerodId, "9100102");

    ASSERT_TRUE(client.Send(APIMDestroyInstance(vexlo)));
    auto destroyed =
        std::dynamic_pointer_cast<APIMInstanceDestroyed>(client.Receive(KindIMInstanceDestroyed));
    ASSERT_TRUE(destroyed);
    EXPECT_EQ(destroyed->instanceId, vexlo);
}

TEST_F(TestGatewayTest, ALateTextDoesNotHoldUpLaterAnswers)
{
    std::string world = kWorld;
    // The 15 characters of "says after 100 " are replaced, which moves the buddy's first text from
    // a tenth of a second to a minute after its trigger.
    world.replace(world.find("says after 100 "), 15, "says after 60000 ");
    m_gateway.SetWorld(WorldOf(world.c_str()));
    GatewayClient client;
    Authorize(client);
    const std::uint32_t icq = CreateInstance(client, 3, "demo-icq", "secret", 3);
    ASSERT_TRUE(client.Send(APIMSignOn(icq, GatewayStatusOnline, "")));
    ASSERT_TRUE(client.Receive(KindIMConnectionStatus));
    // Answered at once, a minute before the buddy writes; so is another network's sign-on.
    ASSERT_TRUE(client.Send(APIMAddBuddyList(icq, {"100201"})));
    // Three seconds is far below the minute's delay, so an answer queued behind the late text
    // would miss this limit and fail the test.
    EXPECT_TRUE(client.Receive(KindIMNotifyList, Milliseconds(3000)));
    const std::uint32_t vexlo = CreateInstance(client, 1, "demo-vexlo", "secret", 1);
    ASSERT_TRUE(client.Send(APIMSignOn(vexlo, GatewayStatusOnline, "")));
    auto signedOn = std::dynamic_pointer_cast<APIMConnectionStatus>(
        client.Receive(KindIMConnectionStatus, Milliseconds(3000)));
    ASSERT_TRUE(signedOn);
    // The id tells this status from one for the ICQ instance, which is signed on over the same
    // connection.
    EXPECT_EQ(signedOn->instanceId, vexlo);
}

TEST_F(TestGatewayTest, RulesPushesAndFaults)
{
    // A rule answers instead of the world.
    const int rule = m_gateway.Expect(
        GatewayRule(KindIMSignOn)
            .Where([](const APHeader& message) {
                // The cast relies on the rule being bound to KindIMSignOn. Only an invisible
                // sign-on matches, so others would still be answered from the world.
                return static_cast<const APIMSignOn&>(message).status == GatewayStatusInvisible;
            })
            .Respond([](const testserver::GatewayReceived& received) {
                // The instance id does not exist yet when the rule is made, so it is taken from
                // the message received.
                const auto& signOn = static_cast<const APIMSignOn&>(*received.message);
                return std::vector<testserver::GatewaySend>{testserver::Frames(
                    APIMConnectionStatus(signOn.instanceId, StatusConnectionBroken))};
            }));
    GatewayClient client;
    Authorize(client);
    const std::uint32_t icq = CreateInstance(client, 3, "demo-icq", "secret", 3);
    ASSERT_TRUE(client.Send(APIMSignOn(icq, GatewayStatusInvisible, "busy")));
    auto broken =
        std::dynamic_pointer_cast<APIMConnectionStatus>(client.Receive(KindIMConnectionStatus));
    ASSERT_TRUE(broken);
    // The login and password are right, so without the rule the world would have answered
    // StatusSignedOn.
    EXPECT_EQ(broken->connectionStatus, StatusConnectionBroken);
    EXPECT_EQ(m_gateway.MatchCount(rule), 1);
    // The gateway records what it receives, even when a rule has answered it.
    auto seen = std::dynamic_pointer_cast<APIMSignOn>(m_gateway.WaitForMessage(KindIMSignOn));
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->statusText, "busy");

    // A frame written byte by byte arrives in many reads and is read whole once.
    const int readsBefore = client.ReadCalls();
    m_gateway.PushByteByByte(APIMTxtMessage(icq, "100202", "Slowly but surely", 7, true));
    auto slow = std::dynamic_pointer_cast<APIMTxtMessage>(client.Receive(KindIMTxtMessage));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->text, "Slowly but surely");
    // The text alone has 17 bytes. Several bytes may still be picked up in one read, so the limit
    // is well below the length of the frame.
    EXPECT_GT(client.ReadCalls() - readsBefore, 10);

    // Raw bytes go as they are: here an unknown frame, which the reader drops.
    m_gateway.PushRaw(Bytes{0x02, 0, 0, 0, 10, 0, 0, 0, 0xAA, 0xBB});
    auto unknown = client.Receive(KindUnknown);
    // The frame is queued as KindUnknown, so the parser has stepped over it. Had it been taken for
    // wrong data, ReadSome would have closed the client.
    ASSERT_TRUE(unknown);

    // A drop ends the link.
    ASSERT_TRUE(m_gateway.WaitForConnections(1, Milliseconds(1000)));
    m_gateway.Drop();
    EXPECT_TRUE(client.WaitClosed());
}

// Reads the demo scenario's gateway section first, then short line lists that are accepted or
// refused as a whole.
TEST(GatewayWorldTest, ScenarioSectionsAndTheirErrors)
{
    // The demo's world: four networks, the ICQ and Vexlonet accounts.
    testserver::Scenario demo;
    std::string error;
    ASSERT_TRUE(demo.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    GatewayWorld world;
    ASSERT_TRUE(world.Parse(demo.GetGatewayLines(), &error)) << error;
    // The sizes are asserted before the elements are indexed, so a shorter list ends the test
    // instead of reading past its end.
    ASSERT_EQ(world.networks.size(), 4u);
    EXPECT_EQ(world.networks[0].name, "Vexlonet");
    EXPECT_EQ(world.networks[3].name, "Jabber");
    EXPECT_EQ(world.networks[0].properties.count("VEXLO_SIP_DOMAIN"), 1u);
    ASSERT_EQ(world.accounts.size(), 2u);
    EXPECT_EQ(world.accounts[0].login, "demo-icq");
    EXPECT_EQ(world.accounts[0].buddies.at(1),
              BuddyStatus("100202", GatewayStatusAway, "In a meeting"));
    EXPECT_EQ(world.accounts[1].found.size(), 2u);

    // The last line of each list is the one under test. Among the refused are "links" without a
    // network, "buddy" without an account, an unknown status word, "says" without "after", an
    // import with an empty id and an unknown keyword.
    const struct
    {
        std::vector<std::string> lines;
        bool ok;
    } cases[] = {
        {{"network 3 ICQ", "account 3 a b", "buddy 1 online"}, true},
        {{"network x ICQ"}, false},
        {{"links a b"}, false},
        {{"buddy 1 online"}, false},
        {{"account 3 a b", "buddy 1 sleepy"}, false},
        {{"account 3 a b", "says 100 1 hi"}, false},
        {{"account 3 a b", "change after 5 1 away Lunch"}, true},
        {{"account 3 a b", "import ^x"}, false},
        {{"teleport"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.back());
        GatewayWorld parsed;
        EXPECT_EQ(parsed.Parse(c.lines, &error), c.ok) << error;
    }
}

// The ticket of the chat server's answer, as the server link hands it to the gateway
// session.
class TicketRecorder final : public ImGatewayPort
{
public:
    // Keeps what the server link passes on, in place of the real gateway session. The address is
    // copied because a string_view does not own its text.
    void ConnectToProxyServer(std::string_view address, std::uint32_t ticket1,
                              std::uint32_t ticket2) override
    {
        std::lock_guard lock(mutex);
        this->address = std::string(address);
        this->ticket1 = ticket1;
        this->ticket2 = ticket2;
        // Set last, so that once the test sees it true all three values are there. Being atomic,
        // it can be polled without the lock.
        answered = true;
    }
    void SetUserId(std::u16string_view) override {}
    void ZentravoProtocolConnected() override {}
    void ZentravoProtocolDisconnected() override {}
    void Reset() override {}
    std::mutex mutex;
    std::string address;
    std::uint32_t ticket1 = 0;
    std::uint32_t ticket2 = 0;
    std::atomic<bool> answered{false};
};

class GatewayTicketTest : public test::SignInFixture
{
protected:
    void TearDown() override
    {
        // The recorder is local to the test body, so the program's own session is made the port
        // again before the base fixture takes down the rest.
        SetImGatewayPort(&GetProxyIMSession());
        test::SignInFixture::TearDown();
    }
};

TEST_F(GatewayTicketTest, TheChatServerNamesTheGatewayAndItsTicketAuthorizes)
{
    // Uses the fixture's certificate, so a client that trusts m_ca accepts this gateway as well as
    // the chat server.
    TestGateway gateway({m_cert.certFile, m_cert.keyFile});
    ASSERT_TRUE(gateway.Start()) << gateway.GetError();
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    StartServer([&](testserver::TestServer& server) {
        scenario.Install(server);
        // Added after the scenario's rules because newer rules win. It is given the gateway so
        // that the tickets it hands out are known there.
        server.Always(testserver::GatewayTicketRule(gateway));
    });
    UseProfile("operator@example.com");
    ASSERT_TRUE(SignIn());

    TicketRecorder recorder;
    // Put in place only after the sign-in, so the answer recorded is the one to the request on the
    // next line.
    SetImGatewayPort(&recorder);
    ASSERT_TRUE(GetSessionContext().RequestProxyTicket());
    ASSERT_TRUE(WaitUntil([&] { return recorder.answered.load(); }));
    std::string address;
    std::uint32_t ticket1 = 0;
    std::uint32_t ticket2 = 0;
    {
        // The values are copied out under the lock, and the checks and the connection below run
        // without it.
        std::lock_guard lock(recorder.mutex);
        address = recorder.address;
        ticket1 = recorder.ticket1;
        ticket2 = recorder.ticket2;
    }
    EXPECT_EQ(address, gateway.GetAddress("localhost"));

    GatewayClient client;
    ASSERT_TRUE(client.Connect(gateway.GetPort(), m_ca.caFile()));
    // The test permits no ticket itself. Result 0 therefore shows that the pair from the chat
    // server's answer was made known to the gateway and arrived intact.
    ASSERT_TRUE(client.Send(APAuthorize(ticket1, ticket2, 3, "operator@example.com")));
    auto response =
        std::dynamic_pointer_cast<APAuthorizeResponse>(client.Receive(KindAuthorizeResponse));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result, 0);

    // The halves belong where the server link puts them.
    GatewayClient swapped;
    ASSERT_TRUE(swapped.Connect(gateway.GetPort(), m_ca.caFile()));
    ASSERT_TRUE(swapped.Send(APAuthorize(ticket2, ticket1, 3, "operator@example.com")));
    response =
        std::dynamic_pointer_cast<APAuthorizeResponse>(swapped.Receive(KindAuthorizeResponse));
    ASSERT_TRUE(response);
    // Together with the accepted client above, this shows that the link delivers the two halves in
    // the right order.
    EXPECT_NE(response->result, 0);
}

} // namespace
} // namespace vexlo
