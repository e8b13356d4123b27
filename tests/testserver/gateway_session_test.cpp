// The gateway session against the test gateway: the ticket, the TLS link, the
// authorization, queued requests, sign-ons, buddies, texts, the keep-alive, a refused
// authorization and a lost link.

#include "core/settings/operator_store.h"
#include "imgateway/proxy_im_session.h"
#include "platform/text/text.h"
#include "tests/server/session_fixture.h"
#include "tests/support/proxy_answers_cut_short.h"
#include "tests/support/tinyproxy.h"
#include "tests/support/temp_home.h"
#include "tests/support/tls_fixture.h"
#include "testserver/scenario.h"
#include "testserver/test_gateway.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vexlo {
namespace {

using namespace AgentProtocol;
using testserver::GatewayRule;
using testserver::Milliseconds;
using testserver::TestGateway;

bool WaitFor(const std::function<bool()>& condition, Milliseconds timeout = Milliseconds(10000))
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// What the session reports, as it reports it (on the gateway connection's thread).
class RecordingObserver : public IProxyIMSessionObserver
{
public:
    void OnConnectionState(int state) override { Add("state " + std::to_string(state)); }
    void OnProtocols(const std::vector<ProxyIMNetworkEntry>& networks) override
    {
        std::string text = "protocols";
        for (const auto& network : networks)
            text += " " + std::to_string(network.networkId);
        Add(text);
    }
    void OnProtocolStatusBitmap(int networkId, const std::vector<std::uint8_t>& bitmap) override
    {
        Add("bitmap " + std::to_string(networkId) + " " + std::to_string(bitmap.size() > 54));
    }
    void OnProtocolLinks(int networkId, const std::string& first, const std::string&) override
    {
        Add("links " + std::to_string(networkId) + " " + first);
    }
    void OnProtocolError(int networkId) override { Add("error " + std::to_string(networkId)); }
    void OnAuthorizationError(int networkId) override
    {
        Add("refused " + std::to_string(networkId));
    }
    void OnGatewayRefused(int networkId) override
    {
        Add("gateway refused " + std::to_string(networkId));
    }
    void OnNoGateway(int networkId) override { Add("no gateway " + std::to_string(networkId)); }
    void OnLinkRefused(bool noGateway) override
    {
        Add(noGateway ? "link: no gateway" : "link: refused");
    }
    void OnLinkUnreachable() override { Add("link: unreachable"); }
    void OnGatewayUnreachable(int networkId) override
    {
        Add("unreachable " + std::to_string(networkId));
    }
    void OnInstanceLost(int networkId) override { Add("lost " + std::to_string(networkId)); }
    void OnReconnecting(int networkId) override
    {
        Add("reconnecting " + std::to_string(networkId));
    }
    void OnConnected(int networkId) override { Add("connected " + std::to_string(networkId)); }
    void OnTextMessage(int networkId, const std::u16string& sender, const std::u16string& text, int,
                       int, int, int, int, std::uint32_t time) override
    {
        Add("text " + std::to_string(networkId) + " " + platform::Utf16ToUtf8(sender) + " " +
            platform::Utf16ToUtf8(text) + (time > 0 ? " dated" : ""));
    }
    void OnStatus(int networkId, const std::vector<ProxyIMBuddyStatus>& buddies) override
    {
        std::string text = "status " + std::to_string(networkId);
        for (const auto& buddy : buddies)
            text += " " + std::string(buddy.rizerodId.begin(), buddy.rizerodId.end()) + "=" +
                    std::to_string(buddy.status);
        Add(text);
    }
    void OnRizerodsImported(int networkId, bool ok,
                            const std::vector<ProxyIMImportedRizerod>& list) override
    {
        Add("imported " + std::to_string(networkId) + " " + std::to_string(ok) + " " +
            std::to_string(list.size()));
    }
    void OnRizerodsSearched(int networkId, bool ok, const std::vector<ProxyIMFoundRizerod>& list,
                            std::uint32_t search, ProxyIMSearchState state) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_searches.push_back(search);
            m_searchStates.push_back(state);
        }
        Add("found " + std::to_string(networkId) + " " + std::to_string(ok) + " " +
            std::to_string(list.size()));
    }
    void OnProtocolProperty(int networkId, bool found, const std::u16string& name,
                            const std::u16string& value) override
    {
        Add("property " + std::to_string(networkId) + " " + std::to_string(found) + " " +
            std::string(name.begin(), name.end()) + "=" + std::string(value.begin(), value.end()));
    }

    bool WaitFor(const std::string& event)
    {
        return vexlo::WaitFor([&] { return Has(event); });
    }
    bool Has(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }
    // The search each found report answered, in order.
    std::vector<std::uint32_t> Searches()
    {
        std::lock_guard lock(m_mutex);
        return m_searches;
    }
    // Where the search stood with each found report, in order.
    std::vector<ProxyIMSearchState> SearchStates()
    {
        std::lock_guard lock(m_mutex);
        return m_searchStates;
    }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    int Count(const std::string& event)
    {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
    }

private:
    void Add(std::string event)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back(std::move(event));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_events;
    std::vector<std::uint32_t> m_searches;
    std::vector<ProxyIMSearchState> m_searchStates;
};

constexpr const char* kWorld = R"(
gateway
    network 1 Vexlonet
    property VEXLO_SIP_DOMAIN sip.vexlo.example
    property VEXLO_SIP_PASSWORD sip-secret
    network 3 ICQ
    links https://icq.example/register https://icq.example/password
    account 3 demo-icq secret
    buddy 100201 online
    buddy 100202 away In a meeting
    says after 300 100201 Hello
    answer 100201 Thanks
    account 1 demo-vexlo secret
    found 9100101^Anna^Berg^annab^^^anna@example.com
)";

// A case of its own observer: the session reports to it until the case ends, also when the
// case fails half-way, and is reset before the observer goes.
class CaseSession final
{
public:
    CaseSession(ProxyIMSession& session, RecordingObserver& observer,
                RecordingObserver& fixtureObserver)
        : m_session(session), m_fixtureObserver(fixtureObserver)
    {
        m_session.SetObserver(&observer);
    }
    ~CaseSession()
    {
        m_session.Reset();
        m_session.SetObserver(&m_fixtureObserver);
    }
    CaseSession(const CaseSession&) = delete;
    CaseSession& operator=(const CaseSession&) = delete;

private:
    ProxyIMSession& m_session;
    RecordingObserver& m_fixtureObserver;
};

class GatewaySessionTest : public ::testing::Test
{
protected:
    GatewaySessionTest()
        : m_ca(m_dir.path()), m_trust(m_ca.caFile()),
          m_cert(m_ca.Issue({"localhost", "127.0.0.1"})),
          m_gateway({m_cert.certFile, m_cert.keyFile})
    {
    }

    void SetUp() override
    {
        testserver::Scenario scenario;
        std::string error;
        ASSERT_TRUE(scenario.Parse(kWorld, &error)) << error;
        testserver::GatewayWorld world;
        ASSERT_TRUE(world.Parse(scenario.GetGatewayLines(), &error)) << error;
        m_gateway.SetWorld(world);
        m_gateway.AllowTicket(0xA1A2A3A4, 0xB1B2B3B4, "operator@example.com");
        ASSERT_TRUE(m_gateway.Start()) << m_gateway.GetError();
        m_session.SetObserver(&m_observer);
        m_session.SetTicketRequester([this] {
            ++m_ticketsAsked;
            return true;
        });
        m_session.SetUserId(u"operator@example.com");
    }

    void TearDown() override
    {
        m_session.Reset();
        m_session.SetObserver(nullptr);
    }

    // The server link's answer to the ticket request.
    void AnswerTicket(std::uint32_t ticket1 = 0xA1A2A3A4, std::uint32_t ticket2 = 0xB1B2B3B4)
    {
        m_session.ConnectToProxyServer(m_gateway.GetAddress("localhost"), ticket1, ticket2);
    }

    // Makes a new profile `login` the current one, reaching the gateway through the HTTP
    // proxy on this machine's `port`: the profile, or null when the store lacks it.
    static Operator* UseProxyProfile(const std::string& login, int port)
    {
        OperatorStore& store = GetOperatorStore();
        store.Add(new Operator(login));
        store.SetCurrent(login);
        Operator* profile = store.GetCurrent();
        if (profile) {
            profile->m_proxyType = Operator::kHttpProxy;
            profile->m_proxyHost = "127.0.0.1";
            profile->m_proxyPort = port;
        }
        return profile;
    }

    static void ForgetProfile(const std::string& login)
    {
        OperatorStore& store = GetOperatorStore();
        store.SetCurrent("");
        store.Remove(login);
    }

    // The main link is up and network 3 asks to sign on: the next ticket answer dials it.
    void SignOnNetwork3()
    {
        m_session.ZentravoProtocolConnected();
        EXPECT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    }

    // The scripted proxy takes the gateway's link and reads its CONNECT request, which holds
    // `expected`: the proxy's end of the link, or null when nothing came.
    static std::unique_ptr<test::LoopbackPeer> AcceptConnect(test::LoopbackServer& proxy,
                                                             std::string_view expected)
    {
        auto peer = proxy.AcceptPlain();
        if (peer) {
            EXPECT_NE(peer->ReadUntil("\r\n\r\n").find(expected), std::string::npos);
        }
        return peer;
    }

    // A case that reported to its own observer and signed on through `login`'s proxy ends:
    // the next one starts from a session and a store without either.
    void EndProxyCase(const std::string& login)
    {
        m_session.Reset();
        m_session.SetObserver(&m_observer);
        ForgetProfile(login);
    }

    // The gateway drops the link; the session asks for a ticket, connects again with the
    // answer, and a question of network 3's picture goes there and back. The gateway
    // answers in order: once that answer is back, whatever the new link asked on its
    // authorization was answered.
    void DropAndConnectAgain()
    {
        m_gateway.Drop();
        ASSERT_TRUE(WaitFor([&] {
            return m_session.GetConnectionState() == ProxyIMSession::ConnectionStateRequestingToken;
        }));
        AnswerTicket();
        ASSERT_TRUE(WaitFor([&] {
            return m_session.GetConnectionState() == ProxyIMSession::ConnectionStateConnected;
        }));
        const int asked = m_observer.Count("bitmap 3 1");
        ASSERT_TRUE(m_session.GetProtocolStatusBitmap(3));
        ASSERT_TRUE(WaitFor([&] { return m_observer.Count("bitmap 3 1") == asked + 1; }));
    }

    // Network 1 has asked to sign on: the next ticket answer connects it; when the gateway
    // then drops the link, the session asks for a new ticket and signs it on again with it.
    void ExpectALostLinkOfNetwork1Reconnects()
    {
        AnswerTicket();
        ASSERT_TRUE(m_observer.WaitFor("connected 1"));
        m_gateway.Drop();
        ASSERT_TRUE(m_observer.WaitFor("reconnecting 1"));
        EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateRequestingToken);
        AnswerTicket();
        EXPECT_TRUE(WaitFor([&] { return m_session.IsSignedOn(1); }));
    }

    // The instance number the gateway gave the network on its latest connection (0: none).
    std::uint32_t InstanceOf(std::uint32_t network)
    {
        std::uint32_t found = 0;
        for (const auto& [id, of] : m_gateway.GetInstances(m_gateway.GetConnectionCount())) {
            if (of == network)
                found = id;
        }
        return found;
    }

    test::TempDir m_dir;
    test::TestCa m_ca;
    test::ScopedTrustStore m_trust;
    test::CertificateFiles m_cert;
    TestGateway m_gateway;
    RecordingObserver m_observer;
    std::atomic<int> m_ticketsAsked{0};
    ProxyIMSession m_session;
};

TEST_F(GatewaySessionTest, FirstConnectionRunsTheQueuedRequestsAndSignsOn)
{
    m_session.SetPingInterval(std::chrono::milliseconds(300));
    // Before the main link is up the request waits and no ticket is asked.
    EXPECT_TRUE(m_session.GetProtocols());
    EXPECT_TRUE(m_session.GetProtocolLinks(3));
    EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateRequestingToken);
    EXPECT_EQ(m_ticketsAsked, 0);
    m_session.ZentravoProtocolConnected();
    EXPECT_EQ(m_ticketsAsked, 1);
    bool pending = false;
    EXPECT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    const std::u16string away = u"Lunch";
    EXPECT_TRUE(m_session.ChangeStatus(3, GatewayStatusAway, &away, &pending));
    EXPECT_TRUE(pending) << "sent once the network signs on";

    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateConnected);
    EXPECT_TRUE(m_observer.Has("protocols 1 3"));
    EXPECT_TRUE(m_observer.Has("links 3 https://icq.example/register"));
    const auto offered = m_session.GetOfferedProtocols();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[1].name, u"ICQ");
    // The states in order, and the pending status went out before the plug-in heard.
    const auto events = m_observer.Events();
    std::vector<std::string> states;
    for (const std::string& event : events) {
        if (event.rfind("state ", 0) == 0)
            states.push_back(event);
    }
    EXPECT_EQ(states, (std::vector<std::string>{"state 1", "state 2", "state 3", "state 4"}));
    auto change =
        std::dynamic_pointer_cast<APIMChangeStatus>(m_gateway.WaitForMessage(KindIMChangeStatus));
    ASSERT_TRUE(change);
    EXPECT_EQ(change->status, GatewayStatusAway);
    EXPECT_EQ(change->statusText, "Lunch");

    ASSERT_TRUE(m_session.AddBuddyList(3, {u"100201", u"100202"}));
    EXPECT_TRUE(m_observer.WaitFor("status 3 100201=0 100202=1"));
    EXPECT_TRUE(m_observer.WaitFor("text 3 100201 Hello dated"));
    ASSERT_TRUE(m_session.SendTextMessage(3, u"100201", u"Hi \u00e9"));
    auto sent =
        std::dynamic_pointer_cast<APIMTxtMessage>(m_gateway.WaitForMessage(KindIMTxtMessage));
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->text, "Hi \xC3\xA9");
    EXPECT_TRUE(m_observer.WaitFor("text 3 100201 Thanks dated"));

    // A piece that ends inside a character keeps the rest; the bad bytes become U+FFFD.
    // Without a time it is dated on arrival.
    const auto instances = m_gateway.GetInstances(1);
    ASSERT_FALSE(instances.empty());
    m_gateway.Push(APIMTxtMessage(instances.rbegin()->first, "100202", "caf\xC3", 0, false));
    EXPECT_TRUE(m_observer.WaitFor("text 3 100202 caf\xEF\xBF\xBD dated"));

    // An account whose login the gateway cannot take is refused alone; ICQ stays signed on.
    EXPECT_FALSE(m_session.SignOn(1, std::u16string(129, u'x'), u"secret", 0, u""));
    EXPECT_TRUE(m_observer.Has("refused 1"));
    EXPECT_TRUE(m_session.IsSignedOn(3));
    EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateConnected);
    // A second sign-on of a network that is signed on is refused.
    EXPECT_FALSE(m_session.SignOn(3, u"demo-icq", u"secret", 0, u""));

    // The keep-alive goes out at its interval.
    EXPECT_TRUE(m_gateway.WaitForMessage(KindPing, Milliseconds(3000)));

    // Signing off closes the instance; the gateway confirms it.
    EXPECT_TRUE(m_session.SignOff(3));
    EXPECT_TRUE(m_gateway.WaitForMessage(KindIMDestroyInstance));
    EXPECT_FALSE(m_session.SignOff(3));
    EXPECT_EQ(m_session.GetProtocolStatus(3), GatewayStatusOffline);

    m_session.Reset();
    EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateDisconnected);
    EXPECT_TRUE(m_gateway.WaitForClosed(1, Milliseconds(5000)));
}

// A refused authorization ends the link for good; each network that waited to sign on hears
// why, which the link's end alone (as at a sign-out) does not say. One the operator signed
// off before is not told.
// The process's threads and open files, as the kernel lists them.
std::size_t CountEntries(const char* folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(folder, error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        ++count;
    return count;
}

// A whole day's link: a network signed on and off, a search, a property question and a
// dropped link, again and again. Once the first rounds have set up what stays, a round
// leaves no thread and no open file behind.
TEST_F(GatewaySessionTest, ADayOfDroppedLinksLeavesNoThreadsOrFilesBehind)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 1"));
    std::size_t threads = 0;
    std::size_t files = 0;
    constexpr int kWarmUp = 2;
    constexpr int kRounds = 8;
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        SCOPED_TRACE(round);
        const int found = m_observer.Count("found 1 1 1");
        ASSERT_TRUE(m_session.SearchRizerods(1, 1, 0, u"berg", u"berg"));
        ASSERT_TRUE(WaitFor([&] { return m_observer.Count("found 1 1 1") == found + 1; }));
        const int properties = m_observer.Count("property 1 1 VEXLO_SIP_DOMAIN=sip.vexlo.example");
        ASSERT_TRUE(m_session.GetProtocolProperty(1, "demo-vexlo", "secret", "VEXLO_SIP_DOMAIN"));
        ASSERT_TRUE(WaitFor([&] {
            return m_observer.Count("property 1 1 VEXLO_SIP_DOMAIN=sip.vexlo.example") ==
                   properties + 1;
        }));
        const int icq = m_observer.Count("connected 3");
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        ASSERT_TRUE(WaitFor([&] { return m_observer.Count("connected 3") == icq + 1; }));
        ASSERT_TRUE(m_session.SignOff(3));

        const int reconnecting = m_observer.Count("reconnecting 1");
        m_gateway.Drop();
        ASSERT_TRUE(
            WaitFor([&] { return m_observer.Count("reconnecting 1") == reconnecting + 1; }));
        const int connected = m_observer.Count("connected 1");
        AnswerTicket();
        ASSERT_TRUE(WaitFor([&] { return m_observer.Count("connected 1") == connected + 1; }));
        ASSERT_TRUE(WaitFor([&] { return m_session.IsSignedOn(1); }));
        if (round == kWarmUp - 1) {
            threads = CountEntries("/proc/self/task");
            files = CountEntries("/proc/self/fd");
        } else if (round >= kWarmUp) {
            // The gateway's own thread for a dropped connection may still be on its way out.
            EXPECT_TRUE(WaitFor([&] { return CountEntries("/proc/self/task") <= threads; }))
                << CountEntries("/proc/self/task") << " threads, " << threads << " after warm-up";
            EXPECT_TRUE(WaitFor([&] { return CountEntries("/proc/self/fd") <= files; }))
                << CountEntries("/proc/self/fd") << " files, " << files << " after warm-up";
        }
    }
}

TEST_F(GatewaySessionTest, RefusedAuthorizationEndsDisconnectedWithoutAnotherTicket)
{
    m_session.ZentravoProtocolConnected();
    EXPECT_TRUE(m_session.GetProtocols());
    EXPECT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    EXPECT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
    EXPECT_TRUE(m_session.SignOn(4, u"someone", u"secret", GatewayStatusOnline, u""));
    EXPECT_TRUE(m_session.SignOff(4));
    EXPECT_EQ(m_ticketsAsked, 1);
    AnswerTicket(1, 2);
    ASSERT_TRUE(WaitFor([&] {
        return m_observer.Has("state 3") &&
               m_session.GetConnectionState() == ProxyIMSession::ConnectionStateDisconnected;
    }));
    EXPECT_EQ(m_ticketsAsked, 1);
    EXPECT_FALSE(m_observer.Has("state 4"));
    EXPECT_EQ(m_observer.Count("gateway refused 3"), 1);
    EXPECT_EQ(m_observer.Count("gateway refused 1"), 1);
    EXPECT_FALSE(m_observer.Has("gateway refused 4"));

    // The refusal ended that link only: a later link that is lost is tried again.
    EXPECT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
    EXPECT_EQ(m_ticketsAsked, 2);
    ExpectALostLinkOfNetwork1Reconnects();
}

// The gateway refuses the link and the operator signs out before that link has ended (the
// sign-out ends it): the next operator's link that is lost is tried again, as any other.
TEST_F(GatewaySessionTest, ASignOutBeforeARefusedLinkEndsLeavesTheNextLinkReconnecting)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
    // The gateway's refusal is handed to the session as its link would hand it, so that the
    // sign-out comes before the link ends.
    m_gateway.Expect(GatewayRule(KindAuthorize));
    AnswerTicket();
    ASSERT_TRUE(m_gateway.WaitForMessage(KindAuthorize));
    Bytes refusal;
    ASSERT_TRUE(APAuthorizeResponse(1).Serialize(refusal));
    // The session is the handler of its own link's events (a base the program does not
    // reach from outside).
    auto& link = (Handler&)m_session; // NOLINT: a cast to the private base, on purpose
    EXPECT_FALSE(link.OnData(reinterpret_cast<const char*>(refusal.data()), refusal.size()));
    EXPECT_EQ(m_observer.Count("gateway refused 1"), 1);
    m_session.Reset();

    ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
    ExpectALostLinkOfNetwork1Reconnects();
}

// The server names no gateway for the operator: the session ends, and each network that
// waited to sign on hears why. A session that waited for nothing says nothing.
TEST_F(GatewaySessionTest, NoGatewayAddressTellsTheWaitingNetworks)
{
    for (const char* address : {"", "$"}) {
        SCOPED_TRACE(address);
        RecordingObserver observer;
        m_session.SetObserver(&observer);
        m_session.ConnectToProxyServer(address, 1, 2);
        EXPECT_TRUE(observer.Events().empty());

        m_session.ZentravoProtocolConnected();
        EXPECT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        EXPECT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
        EXPECT_TRUE(m_session.SignOn(4, u"someone", u"secret", GatewayStatusOnline, u""));
        EXPECT_TRUE(m_session.SignOff(4));
        m_session.ConnectToProxyServer(address, 1, 2);
        EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateDisconnected);
        EXPECT_EQ(observer.Count("no gateway 3"), 1);
        EXPECT_EQ(observer.Count("no gateway 1"), 1);
        EXPECT_FALSE(observer.Has("no gateway 4"));
        m_session.SetObserver(&m_observer);
    }
}

// The add-ons manager's request for the offered networks waits for a link that is refused or
// has no gateway: no network waits with it, and the session still says why before it ends.
TEST_F(GatewaySessionTest, ALinkThatCannotBeHadSaysWhyBeforeItEnds)
{
    struct Case
    {
        const char* name;
        bool withGateway; // else the server names none
        const char* reason;
    };
    const Case cases[] = {
        {"refused", true, "link: refused"},
        {"no gateway", false, "link: no gateway"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingObserver observer;
        m_session.SetObserver(&observer);
        m_session.ZentravoProtocolConnected();
        EXPECT_TRUE(m_session.GetProtocols());
        if (c.withGateway)
            AnswerTicket(1, 2);
        else
            m_session.ConnectToProxyServer("$", 1, 2);
        ASSERT_TRUE(WaitFor([&] {
            return observer.Has("state 0") &&
                   m_session.GetConnectionState() == ProxyIMSession::ConnectionStateDisconnected;
        }));
        const auto events = observer.Events();
        const auto reason = std::find(events.begin(), events.end(), c.reason);
        ASSERT_NE(reason, events.end());
        EXPECT_EQ(std::find(reason, events.end(), "state 0") - reason, 1);
        EXPECT_EQ(observer.Count("link: refused") + observer.Count("link: no gateway"), 1);
        m_session.SetObserver(&m_observer);
    }
}

// Requests made while the link is down go out once the link is authorized, once each: not
// again on every later link, and a request made twice while waiting is one request.
TEST_F(GatewaySessionTest, QueuedRequestsGoOutOnceAcrossReconnects)
{
    m_session.ZentravoProtocolConnected();
    EXPECT_TRUE(m_session.GetProtocols());
    EXPECT_TRUE(m_session.GetProtocols());
    EXPECT_TRUE(m_session.GetProtocolLinks(3));
    EXPECT_TRUE(m_session.GetProtocolLinks(3));
    EXPECT_TRUE(m_session.GetProtocolStatusBitmap(1));
    // Asked again with the checksum of the picture the gateway has, which it answers only
    // when it differs: the first question, which must be answered, is the one kept.
    EXPECT_TRUE(m_session.GetProtocolStatusBitmapMd5(
        1, testserver::Md5Hex(testserver::DrawStatusStrip(1))));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("bitmap 1 1"));
    ASSERT_TRUE(m_observer.WaitFor("links 3 https://icq.example/register"));
    ASSERT_TRUE(m_observer.WaitFor("protocols 1 3"));

    for (int link = 2; link <= 3; ++link) {
        SCOPED_TRACE(link);
        // Anything sent again on authorization would have been answered by its end.
        DropAndConnectAgain();
        if (HasFatalFailure())
            return;
    }
    EXPECT_EQ(m_observer.Count("protocols 1 3"), 1);
    EXPECT_EQ(m_observer.Count("links 3 https://icq.example/register"), 1);
    EXPECT_EQ(m_observer.Count("bitmap 1 1"), 1);
}

// A network the gateway offers twice is one network (one plug-in, one account): it is
// offered once, with the name it came with first.
TEST_F(GatewaySessionTest, ANetworkOfferedTwiceIsOfferedOnce)
{
    m_gateway.Expect(GatewayRule(KindGetAvailableProtocols)
                         .Reply(APGetAvailableProtocolsResponse(
                             {{3, "ICQ"}, {1, "Vexlonet"}, {3, "ICQ again"}, {1, "Vexlonet"}})));
    m_session.ZentravoProtocolConnected();
    EXPECT_TRUE(m_session.GetProtocols());
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("protocols 3 1"));
    EXPECT_EQ(m_observer.Count("protocols 3 1"), 1);
    const auto offered = m_session.GetOfferedProtocols();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].name, u"ICQ");
    EXPECT_EQ(offered[1].name, u"Vexlonet");
}

TEST_F(GatewaySessionTest, WrongPasswordAndALostLink)
{
    m_session.ZentravoProtocolConnected();
    EXPECT_TRUE(m_session.SignOn(3, u"demo-icq", u"guess", GatewayStatusOnline, u""));
    EXPECT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("refused 3"));
    ASSERT_TRUE(m_observer.WaitFor("connected 1"));
    EXPECT_EQ(m_session.GetProtocolStatus(3), GatewayStatusOffline);

    ASSERT_TRUE(m_session.SearchRizerods(1, 1, 0, u"berg", u"berg"));
    EXPECT_TRUE(m_observer.WaitFor("found 1 1 1"));

    // The gateway drops the link: the session waits for a new ticket and says which
    // networks reconnect.
    m_gateway.Drop();
    ASSERT_TRUE(m_observer.WaitFor("reconnecting 1"));
    EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateRequestingToken);
    EXPECT_FALSE(m_session.IsSignedOn(1));
    // The next ticket answer connects again and signs the network on again.
    AnswerTicket();
    EXPECT_TRUE(WaitFor([&] { return m_session.IsSignedOn(1); }));
}

// An observer that takes its time with each presence report, as a busy program may: the
// connection's thread then holds the session's mutex for a while with more frames behind.
class SlowObserver final : public RecordingObserver
{
public:
    void OnStatus(int networkId, const std::vector<ProxyIMBuddyStatus>& buddies) override
    {
        ++reports;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        RecordingObserver::OnStatus(networkId, buddies);
    }
    std::atomic<int> reports{0};
};

// The main thread stops the connection's thread while that thread is busy with frames
// under the session's mutex: a new ticket answer and the sign-out must both come back.
// Before, the main thread joined the thread while it held the mutex, and the thread waited
// for the mutex to handle its next frame.
TEST_F(GatewaySessionTest, StoppingTheLinkWhileItDeliversFramesNeverWaitsForEver)
{
    SlowObserver slow;
    m_session.SetObserver(&slow);
    m_session.ZentravoProtocolConnected();
    EXPECT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    ASSERT_TRUE(slow.WaitFor("connected 3"));

    for (const char* step : {"new ticket", "sign-out"}) {
        std::atomic<bool> flooding{true};
        std::thread flood([&] {
            while (flooding) {
                // The link of the first and of the second ticket.
                for (const int connection : {1, 2}) {
                    for (const auto& [instance, network] : m_gateway.GetInstances(connection)) {
                        (void)network;
                        m_gateway.Push(
                            APIMNotifyList(instance, {BuddyStatus("100201", GatewayStatusAway)}));
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const int before = slow.reports;
        ASSERT_TRUE(WaitFor([&] { return slow.reports > before + 5; })) << step;
        auto stopped = std::async(std::launch::async, [&] {
            if (std::string(step) == "new ticket")
                AnswerTicket();
            else
                m_session.Reset();
        });
        const bool returned =
            stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        flooding = false;
        flood.join();
        ASSERT_TRUE(returned) << step << " waits for the connection's thread for ever";
        if (std::string(step) == "new ticket") {
            ASSERT_TRUE(WaitFor([&] { return m_session.IsSignedOn(3); }));
        }
    }
    EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateDisconnected);
    m_session.SetObserver(&m_observer);
}

TEST_F(GatewaySessionTest, AGatewayWithAnUntrustedCertificateIsNotTalkedTo)
{
    test::TestCa stranger(m_dir.path(), "stranger");
    const test::CertificateFiles certificate = stranger.Issue({"localhost", "127.0.0.1"});
    TestGateway impostor({certificate.certFile, certificate.keyFile});
    impostor.AllowTicket(0xA1A2A3A4, 0xB1B2B3B4, "operator@example.com");
    ASSERT_TRUE(impostor.Start()) << impostor.GetError();
    m_session.ZentravoProtocolConnected();
    EXPECT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    m_session.ConnectToProxyServer(impostor.GetAddress("localhost"), 0xA1A2A3A4, 0xB1B2B3B4);
    ASSERT_TRUE(m_observer.WaitFor("reconnecting 3"));
    EXPECT_FALSE(m_observer.Has("state 3")) << "nothing is sent before the certificate holds";
    EXPECT_FALSE(impostor.WaitForMessage(KindAuthorize, Milliseconds(200)));
}

TEST_F(GatewaySessionTest, PropertyQuestionsShareOneInstancePerNetwork)
{
    m_session.ZentravoProtocolConnected();
    // Asked before the link is up: they wait, and one instance answers all three.
    for (const char* name : {"VEXLO_SIP_DOMAIN", "VEXLO_SIP_PROXY", "VEXLO_SIP_PASSWORD"})
        EXPECT_TRUE(m_session.GetProtocolProperty(1, "demo-vexlo", "secret", name));
    // An account the gateway cannot be asked about is not found; the link goes on.
    EXPECT_TRUE(m_session.GetProtocolProperty(3, std::string(129, 'l'), "secret", "X"));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("property 1 1 VEXLO_SIP_PASSWORD=sip-secret"));
    const auto events = m_observer.Events();
    std::vector<std::string> properties;
    for (const std::string& event : events) {
        if (event.rfind("property ", 0) == 0)
            properties.push_back(event);
    }
    EXPECT_EQ(properties, (std::vector<std::string>{
                              "property 3 0 =", "property 1 1 VEXLO_SIP_DOMAIN=sip.vexlo.example",
                              "property 1 0 =", "property 1 1 VEXLO_SIP_PASSWORD=sip-secret"}));
    int creations = 0;
    while (m_gateway.WaitForMessage(KindCreateProtocolInstance, Milliseconds(100)))
        ++creations;
    EXPECT_EQ(creations, 1);
    EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateConnected);

    // Asked on the open link: answered on the same instance.
    EXPECT_TRUE(m_session.GetProtocolProperty(1, "demo-vexlo", "secret", "VEXLO_SIP_DOMAIN"));
    EXPECT_TRUE(WaitFor([&] {
        const auto all = m_observer.Events();
        return std::count(all.begin(), all.end(),
                          "property 1 1 VEXLO_SIP_DOMAIN=sip.vexlo.example") == 2;
    }));
}

// A network's account questions are asked on an instance the gateway opened with that
// account: a question for another account of the network (its login changed) is not asked on
// the first account's instance, whose answers (a password among them) are that account's. The
// first account's instance is closed, whether it was open already or still being opened.
TEST_F(GatewaySessionTest, PropertyQuestionsOfAnotherAccountGetAnInstanceOfTheirOwn)
{
    m_session.ZentravoProtocolConnected();
    for (const bool stillOpening : {false, true}) {
        SCOPED_TRACE(stillOpening ? "still opening" : "open");
        RecordingObserver observer;
        CaseSession caseSession(m_session, observer, m_observer);
        ASSERT_TRUE(m_session.GetProtocols());
        AnswerTicket();
        ASSERT_TRUE(observer.WaitFor("protocols 1 3"));
        const auto createdFor = [&](const std::string& login) {
            return m_gateway.WaitForMessage(
                KindCreateProtocolInstance, Milliseconds(5000), [&](const APHeader& message) {
                    return static_cast<const APCreateProtocolInstance&>(message).login == login;
                });
        };
        if (stillOpening)
            m_gateway.Stall(true);
        ASSERT_TRUE(m_session.GetProtocolProperty(1, "demo-vexlo", "secret", "VEXLO_SIP_DOMAIN"));
        if (!stillOpening) {
            ASSERT_TRUE(observer.WaitFor("property 1 1 VEXLO_SIP_DOMAIN=sip.vexlo.example"));
        }
        ASSERT_TRUE(m_session.GetProtocolProperty(1, "new-vexlo", "secret", "VEXLO_SIP_PASSWORD"));
        m_gateway.Stall(false);
        ASSERT_TRUE(createdFor("demo-vexlo"));
        EXPECT_TRUE(createdFor("new-vexlo")) << "asked on the first account's instance";
        ASSERT_TRUE(observer.WaitFor("property 1 1 VEXLO_SIP_PASSWORD=sip-secret"));
        EXPECT_TRUE(m_gateway.WaitForMessage(KindIMDestroyInstance));
        EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateConnected);
    }
}

// The network of a property instance's answer is the number the gateway sends back. An answer
// that no question waits for (a network that asked for none, or one that has its instance)
// takes no place and no network's questions: an instance of its own is closed, a number
// another network holds stays that network's.
TEST_F(GatewaySessionTest, PropertyInstanceAnswersNoQuestionWaitsForAreNotTaken)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    ASSERT_TRUE(m_session.GetProtocolProperty(1, "demo-vexlo", "secret", "VEXLO_SIP_DOMAIN"));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    ASSERT_TRUE(m_observer.WaitFor("property 1 1 VEXLO_SIP_DOMAIN=sip.vexlo.example"));
    ASSERT_TRUE(m_gateway.WaitForMessage(KindCreateProtocolInstance));
    ASSERT_TRUE(m_gateway.WaitForMessage(KindCreateProtocolInstance));
    std::uint32_t signOnInstance = 0;
    for (const auto& [instance, network] : m_gateway.GetInstances(1)) {
        if (network == 3)
            signOnInstance = instance;
    }
    ASSERT_NE(signOnInstance, 0u);

    struct Case
    {
        const char* what;
        std::uint32_t network;
        std::uint32_t instance;
        bool closed;
    };
    const Case cases[] = {
        {"a network that asked for none", 5, 901, true},
        {"the largest network number", 0x7FFFFFFF, 903, true},
        {"a second instance for a network that has one", 1, 902, true},
        {"an error for a network that has its instance", 1, 0, false},
        {"the number of another network's sign-on", 6, signOnInstance, false},
    };
    for (const Case& c : cases)
        m_gateway.Push(
            APCreateProtocolInstanceResponse(c.instance, c.network | PropertyInstanceFlag));
    // The gateway answers in order: after the second answer it has read whatever the session
    // sent on the pushed frames.
    const auto links = [&] {
        const auto events = m_observer.Events();
        return std::count(events.begin(), events.end(), "links 3 https://icq.example/register");
    };
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(m_session.GetProtocolLinks(3));
        ASSERT_TRUE(WaitFor([&] { return links() == round; }));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.instance == 0)
            continue;
        EXPECT_EQ(static_cast<bool>(m_gateway.WaitForMessage(
                      KindIMDestroyInstance, Milliseconds(0),
                      [&](const APHeader& message) {
                          return static_cast<const APIMBase&>(message).instanceId == c.instance;
                      })),
                  c.closed);
    }
    EXPECT_TRUE(m_session.IsSignedOn(3));

    // The network's questions still go to the instance that answers them.
    ASSERT_TRUE(m_session.GetProtocolProperty(1, "demo-vexlo", "secret", "VEXLO_SIP_PASSWORD"));
    EXPECT_TRUE(m_observer.WaitFor("property 1 1 VEXLO_SIP_PASSWORD=sip-secret"));
    EXPECT_FALSE(m_observer.Has("property 1 0 ="));
    EXPECT_FALSE(m_gateway.WaitForMessage(KindCreateProtocolInstance, Milliseconds(0)))
        << "the network's instance was given up for another";
    EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateConnected);
}

// Offline with a description keeps the network signed on at the gateway, showing the text.
// From there a status from the menu or a new description changes that sign-on, and the
// host's "Connect" signs on anew: either way one instance stays signed on with the account,
// never a forgotten one beside the new.
TEST_F(GatewaySessionTest, OfflineWithADescriptionStaysOneSignOn)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    const auto connectedCount = [&] {
        const auto events = m_observer.Events();
        return std::count(events.begin(), events.end(), "connected 3");
    };
    const auto instancesOfNetwork3 = [&] {
        int count = 0;
        for (const auto& [instance, network] : m_gateway.GetInstances(1))
            count += network == 3 ? 1 : 0;
        return count;
    };
    const auto changeSent = [&](int status, const std::string& text) {
        return static_cast<bool>(m_gateway.WaitForMessage(
            KindIMChangeStatus, Milliseconds(5000), [&](const APHeader& message) {
                const auto& change = static_cast<const APIMChangeStatus&>(message);
                return change.status == status && change.statusText == text;
            }));
    };
    enum Step { MenuOnline, NewDescription, Connect };
    for (const Step step : {MenuOnline, NewDescription, Connect}) {
        SCOPED_TRACE(step);
        const std::u16string description = u"Back at three";
        ASSERT_TRUE(m_session.ChangeStatus(3, GatewayStatusOffline, &description, nullptr));
        ASSERT_TRUE(changeSent(GatewayStatusOffline, "Back at three"));
        if (step == MenuOnline) {
            bool pending = true;
            EXPECT_TRUE(m_session.ChangeStatus(3, GatewayStatusOnline, &description, &pending));
            EXPECT_FALSE(pending);
            EXPECT_TRUE(changeSent(GatewayStatusOnline, "Back at three"));
        } else if (step == NewDescription) {
            const std::u16string later = u"Back at four";
            EXPECT_TRUE(m_session.ChangeStatus(3, GatewayStatusOffline, &later, nullptr));
            EXPECT_TRUE(changeSent(GatewayStatusOffline, "Back at four"));
        } else {
            const auto before = connectedCount();
            ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
            ASSERT_TRUE(WaitFor([&] { return connectedCount() > before; }));
        }
        EXPECT_TRUE(m_session.IsSignedOn(3));
        EXPECT_EQ(instancesOfNetwork3(), 1);
    }
}

// A network kept signed on as offline with a description whose own link breaks has no
// sign-on left: its plug-in hears that it ended, and a status chosen next signs it on anew
// instead of going to the gone instance and being taken as done.
TEST_F(GatewaySessionTest, AnOfflineSignOnWhoseLinkBreaksIsOver)
{
    for (const ConnectionStatus broken : {StatusConnectionBroken, StatusConnectingError}) {
        SCOPED_TRACE(broken);
        RecordingObserver observer;
        const CaseSession brokenCase(m_session, observer, m_observer);
        m_session.ZentravoProtocolConnected();
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        AnswerTicket();
        ASSERT_TRUE(observer.WaitFor("connected 3"));
        const std::uint32_t instance = InstanceOf(3);
        ASSERT_NE(instance, 0u);
        const std::u16string description = u"Back at three";
        ASSERT_TRUE(m_session.ChangeStatus(3, GatewayStatusOffline, &description, nullptr));
        ASSERT_TRUE(m_session.IsSignedOn(3));

        m_gateway.Push(APIMConnectionStatus(instance, broken));
        EXPECT_TRUE(observer.WaitFor("lost 3")) << "the plug-in still shows the description";
        EXPECT_FALSE(m_session.IsSignedOn(3));
        EXPECT_FALSE(m_session.SendTextMessage(3, u"100201", u"Hello?"));
        bool pending = true;
        EXPECT_FALSE(m_session.ChangeStatus(3, GatewayStatusOnline, &description, &pending))
            << "the status went to the gone instance";
        // So the plug-in signs the network on anew, and it holds.
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        EXPECT_TRUE(WaitFor([&] { return observer.Count("connected 3") == 2; }));
        EXPECT_TRUE(m_session.IsSignedOn(3));
    }
}

// Property questions still waiting at a sign-out carry the ended operator's account: they
// are answered not found then, and the next operator's link neither asks them nor hands on
// their answers.
TEST_F(GatewaySessionTest, PropertyQuestionsOfAnEndedSessionEndWithIt)
{
    m_session.ZentravoProtocolConnected();
    EXPECT_TRUE(m_session.GetProtocolProperty(1, "demo-vexlo", "secret", "VEXLO_SIP_PASSWORD"));
    m_session.Reset();
    EXPECT_TRUE(m_observer.Has("property 1 0 ="));

    // The next operator signs in and a network of his signs on.
    m_session.SetUserId(u"operator@example.com");
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    // Answered after everything the link asked before it.
    ASSERT_TRUE(m_session.GetProtocolLinks(3));
    ASSERT_TRUE(m_observer.WaitFor("links 3 https://icq.example/register"));
    EXPECT_FALSE(m_observer.Has("property 1 1 VEXLO_SIP_PASSWORD=sip-secret"));
    EXPECT_FALSE(m_gateway.WaitForMessage(
        KindCreateProtocolInstance, Milliseconds(100), [](const APHeader& message) {
            return static_cast<const APCreateProtocolInstance&>(message).login == "demo-vexlo";
        }));
}

// What a session asked the gateway and had no answer to when it ended (waiting for the link,
// or sent and not yet answered) goes with it: the next operator's link neither asks it again
// nor hands its answers to the next operator's windows, and what the ended session waited
// for is answered failed to it alone.
TEST_F(GatewaySessionTest, WhatAnEndedSessionAskedStaysOutOfTheNext)
{
    for (const bool sent : {false, true}) {
        SCOPED_TRACE(sent ? "sent on the ended link" : "waiting for the link");
        RecordingObserver ended;
        RecordingObserver next;
        const CaseSession endedCase(m_session, ended, m_observer);
        m_session.ZentravoProtocolConnected();
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        if (sent) {
            AnswerTicket();
            ASSERT_TRUE(ended.WaitFor("connected 3"));
            // The gateway reads each once and does not answer before the sign-out.
            std::vector<int> held;
            for (const int kind : {KindGetProtocolLinks, KindGetAvailableProtocols,
                                   KindIMImportRizerods, KindIMSearchRizerods})
                held.push_back(m_gateway.Expect(
                    GatewayRule(kind).Respond([](const testserver::GatewayReceived&) {
                        return std::vector<testserver::GatewaySend>{};
                    })));
            ASSERT_TRUE(m_session.ImportRizerods(3));
            // As the network's plug-in asks it: a search of its own.
            m_session.StartSearch(3);
            ASSERT_TRUE(m_session.SearchRizerods(3, 1, 0, u"berg", u"berg"));
            ASSERT_TRUE(m_session.GetProtocolLinks(3));
            ASSERT_TRUE(m_session.GetProtocols());
            ASSERT_TRUE(WaitFor([&] {
                return std::all_of(held.begin(), held.end(),
                                   [&](int rule) { return m_gateway.MatchCount(rule) == 1; });
            }));
        } else {
            ASSERT_TRUE(m_session.GetProtocolLinks(3));
            ASSERT_TRUE(m_session.GetProtocols());
        }
        m_session.Reset();
        if (sent) {
            EXPECT_EQ(ended.Count("imported 3 0 0"), 1);
            EXPECT_EQ(ended.Count("found 3 0 0"), 1);
            // The plug-in takes the failure as the search window's, which would otherwise say
            // "Searching" for ever.
            ASSERT_EQ(ended.Searches().size(), 1u);
            EXPECT_TRUE(m_session.IsCurrentSearch(3, ended.Searches().front()));
        }

        // The next operator signs in; a network of his signs on and he asks for a picture.
        m_session.SetObserver(&next);
        m_session.ZentravoProtocolConnected();
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        AnswerTicket();
        ASSERT_TRUE(next.WaitFor("connected 3"));
        ASSERT_TRUE(m_session.GetProtocolStatusBitmap(1));
        // Answered after everything the link asked before it.
        ASSERT_TRUE(next.WaitFor("bitmap 1 1"));
        for (const std::string& event : next.Events()) {
            for (const char* owed : {"links ", "protocols", "imported ", "found "})
                EXPECT_NE(event.rfind(owed, 0), 0u) << event;
        }
        EXPECT_EQ(ended.Count("links 3 https://icq.example/register"), 0);
        EXPECT_EQ(ended.Count("protocols 1 3"), 0);
    }
}

// A network's property instance is opened with its account's login and password. A sign-out
// ends the instance, and the password goes with it: the next operator at this desk runs in
// the same process.
TEST_F(GatewaySessionTest, ASignOutForgetsThePasswordsItsPropertyQuestionsWereAskedWith)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.GetProtocolProperty(1, "demo-vexlo", "secret", "VEXLO_SIP_DOMAIN"));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("property 1 1 VEXLO_SIP_DOMAIN=sip.vexlo.example"));
    ASSERT_TRUE(m_session.HoldsPropertyAccount(1));
    m_session.Reset();
    EXPECT_FALSE(m_session.HoldsPropertyAccount(1));
}

// The gateway numbers the instances of each link anew. A sign-on belongs to the link it was
// made on: when the link is restarted or lost, no network counts as signed on, no text goes
// to an old instance, and an old number that the next link gives to another network finds
// that network, never the one that had it before.
TEST_F(GatewaySessionTest, ANewLinkForgetsTheInstancesOfTheOld)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
    ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 1"));
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    ASSERT_TRUE(m_gateway.WaitForMessage(KindAuthorize));
    std::uint32_t firstOfNetwork1 = 0;
    for (const auto& [instance, network] : m_gateway.GetInstances(1)) {
        if (network == 1)
            firstOfNetwork1 = instance;
    }
    ASSERT_NE(firstOfNetwork1, 0u);
    const auto count = [&](const std::string& event) {
        const auto events = m_observer.Events();
        return std::count(events.begin(), events.end(), event);
    };
    const auto isCreateFor = [](std::uint32_t network) {
        return [network](const APHeader& message) {
            const auto& create = static_cast<const APCreateProtocolInstance&>(message);
            return create.networkId == network &&
                   (create.requestCookie & PropertyInstanceFlag) == 0;
        };
    };

    enum Step { SecondTicket, LostLink };
    for (const Step step : {SecondTicket, LostLink}) {
        SCOPED_TRACE(step);
        const auto reconnecting = count("reconnecting 1");
        if (step == SecondTicket) {
            // The server hands out the gateway again while the link is up; the new link
            // stays at its authorization.
            m_gateway.Expect(GatewayRule(KindAuthorize));
            AnswerTicket();
            ASSERT_TRUE(m_gateway.WaitForMessage(KindAuthorize));
        } else {
            // The link is lost. On the next one network 1 waits for its instance, and
            // network 3 is given the number network 1 had on the first link.
            m_gateway.Expect(GatewayRule(KindCreateProtocolInstance).Where(isCreateFor(1)));
            m_gateway.Expect(GatewayRule(KindCreateProtocolInstance)
                                 .Where(isCreateFor(3))
                                 .Reply(APCreateProtocolInstanceResponse(firstOfNetwork1, 3)));
            m_gateway.Expect(GatewayRule(KindIMSignOn)
                                 .Where([&](const APHeader& message) {
                                     return static_cast<const APIMSignOn&>(message).instanceId ==
                                            firstOfNetwork1;
                                 })
                                 .Reply(APIMConnectionStatus(firstOfNetwork1, StatusSignedOn)));
            m_gateway.Drop();
            ASSERT_TRUE(WaitFor([&] { return count("reconnecting 1") > reconnecting; }));
            AnswerTicket();
            // One more sign-on answered: network 3's.
            ASSERT_TRUE(WaitFor([&] { return count("connected 1") + count("connected 3") == 3; }));
            EXPECT_EQ(count("connected 3"), 2) << "the sign-on went to the network that had the "
                                                  "number on the old link";
            EXPECT_TRUE(m_session.IsSignedOn(3));
        }
        EXPECT_GT(count("reconnecting 1"), reconnecting);
        EXPECT_FALSE(m_session.IsSignedOn(1));
        EXPECT_FALSE(m_session.SendTextMessage(1, u"100201", u"Are you there?"))
            << "reported as sent on a link where the network is not signed on";
    }

    // Signing network 1 off closes nothing of network 3's: the number network 1 had is
    // network 3's now. The gateway answers in order, so the links' answer comes after
    // anything sent before it.
    EXPECT_TRUE(m_session.SignOff(1));
    ASSERT_TRUE(m_session.GetProtocolLinks(3));
    ASSERT_TRUE(WaitFor([&] { return count("links 3 https://icq.example/register") == 1; }));
    EXPECT_FALSE(m_gateway.WaitForMessage(KindIMDestroyInstance, Milliseconds(0)));
    EXPECT_TRUE(m_session.IsSignedOn(3));
}

// What the operator does to a network's sign-on before the gateway has answered it holds
// once the answer comes, and the link of the other networks goes on. Ended and started again:
// the account is signed on once, and the instance of the ended sign-on is closed. Offline with
// a description: the network signs on and shows that, as it does once signed on.
TEST_F(GatewaySessionTest, WhatIsDoneBeforeASignOnIsAnsweredHolds)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.GetProtocols());
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("protocols 1 3"));
    const auto countOf = [&](const std::string& event) {
        const auto events = m_observer.Events();
        return std::count(events.begin(), events.end(), event);
    };
    enum Step { SignedOffAndOnAgain, OfflineWithADescription };
    for (const Step step : {SignedOffAndOnAgain, OfflineWithADescription}) {
        SCOPED_TRACE(step);
        // The gateway reads nothing until all of it was sent.
        m_gateway.Stall(true);
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        const std::u16string description = u"Back at three";
        if (step == SignedOffAndOnAgain) {
            ASSERT_TRUE(m_session.SignOff(3));
            ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        } else {
            bool pending = false;
            ASSERT_TRUE(m_session.ChangeStatus(3, GatewayStatusOffline, &description, &pending));
            EXPECT_TRUE(pending);
        }
        m_gateway.Stall(false);
        if (step == SignedOffAndOnAgain) {
            ASSERT_TRUE(m_gateway.WaitForMessage(KindIMDestroyInstance));
        } else {
            EXPECT_TRUE(m_gateway.WaitForMessage(
                KindIMChangeStatus, Milliseconds(5000), [](const APHeader& message) {
                    const auto& change = static_cast<const APIMChangeStatus&>(message);
                    return change.status == GatewayStatusOffline &&
                           change.statusText == "Back at three";
                }));
        }
        // The gateway answers in order: its answer to this comes after everything before.
        ASSERT_TRUE(m_session.GetProtocolLinks(3));
        ASSERT_TRUE(m_gateway.WaitForMessage(KindGetProtocolLinks));
        ASSERT_TRUE(
            WaitFor([&] { return countOf("links 3 https://icq.example/register") == step + 1; }));
        int signedOnOfNetwork3 = 0;
        for (const auto& [instance, network] : m_gateway.GetInstances(1))
            signedOnOfNetwork3 += network == 3 ? 1 : 0;
        EXPECT_EQ(signedOnOfNetwork3, 1);
        EXPECT_TRUE(m_session.IsSignedOn(3));
        EXPECT_EQ(countOf("state 1"), 1) << "the link of every network was ended";
        EXPECT_EQ(m_gateway.GetConnectionCount(), 1);
        ASSERT_TRUE(m_session.SignOff(3));
        ASSERT_TRUE(m_gateway.WaitForMessage(KindIMDestroyInstance));
    }
}

// A sign-on ended before the gateway answered it, and started again with another password:
// the answers come in order, so the first instance is the ended sign-on's. It is closed, and
// the network signs on with the password given last, not with the one it replaced.
TEST_F(GatewaySessionTest, ASignOnStartedAgainUsesThePasswordGivenLast)
{
    m_session.ZentravoProtocolConnected();
    struct Case
    {
        const char16_t* first;
        const char16_t* last;
        bool signsOn;
    };
    const Case cases[] = {
        {u"wrong", u"secret", true},
        {u"secret", u"wrong", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf16ToUtf8(c.last));
        RecordingObserver observer;
        CaseSession caseSession(m_session, observer, m_observer);
        ASSERT_TRUE(m_session.GetProtocols());
        AnswerTicket();
        ASSERT_TRUE(observer.WaitFor("protocols 1 3"));
        m_gateway.Stall(true);
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", c.first, GatewayStatusOnline, u""));
        ASSERT_TRUE(m_session.SignOff(3));
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", c.last, GatewayStatusOnline, u""));
        m_gateway.Stall(false);
        ASSERT_TRUE(observer.WaitFor(c.signsOn ? "connected 3" : "refused 3"));
        // The gateway answers in order: its answer to this comes after everything before.
        ASSERT_TRUE(m_session.GetProtocolLinks(3));
        ASSERT_TRUE(observer.WaitFor("links 3 https://icq.example/register"));
        EXPECT_EQ(m_session.IsSignedOn(3), c.signsOn);
        EXPECT_FALSE(observer.Has(c.signsOn ? "refused 3" : "connected 3"));
        if (c.signsOn) {
            int ofNetwork3 = 0;
            for (const auto& [instance, network] :
                 m_gateway.GetInstances(m_gateway.GetConnectionCount()))
                ofNetwork3 += network == 3 ? 1 : 0;
            EXPECT_EQ(ofNetwork3, 1) << "the ended sign-on's instance is closed";
        }
    }
}

TEST_F(GatewaySessionTest, EachFailedAttemptWaitsLongerForItsTicket)
{
    using namespace std::chrono_literals;
    std::atomic<std::int64_t> nowMs{1000000};
    m_session.SetClock(
        [&] { return ProxyIMSession::Clock::time_point(std::chrono::milliseconds(nowMs.load())); });
    m_session.ZentravoProtocolConnected();
    EXPECT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    ASSERT_EQ(m_ticketsAsked, 1);
    const std::string nowhere = "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort());

    // Pauses of 1, 2, 4 ... s before each next ticket, never more than 60 s.
    std::int64_t expected = 1000;
    for (int attempt = 1; attempt <= 9; ++attempt) {
        SCOPED_TRACE(attempt);
        m_session.ConnectToProxyServer(nowhere, 1, 2);
        ASSERT_TRUE(WaitFor([&] {
            return m_session.GetConnectionState() == ProxyIMSession::ConnectionStateRequestingToken;
        }));
        const int asked = m_ticketsAsked;
        nowMs += expected - 1;
        m_session.OnReconnectTimer();
        EXPECT_EQ(m_ticketsAsked, asked) << "asked before the pause was over";
        nowMs += 1;
        m_session.OnReconnectTimer();
        EXPECT_EQ(m_ticketsAsked, asked + 1);
        m_session.OnReconnectTimer();
        EXPECT_EQ(m_ticketsAsked, asked + 1) << "one ticket per pause";
        expected = std::min<std::int64_t>(expected * 2, 60000);
    }
    EXPECT_EQ(m_session.GetReconnectDelay(), 60s);

    // While the main link is down no ticket is asked; when it is back, at once.
    m_session.ConnectToProxyServer(nowhere, 1, 2);
    ASSERT_TRUE(WaitFor([&] {
        return m_session.GetConnectionState() == ProxyIMSession::ConnectionStateRequestingToken;
    }));
    m_session.ZentravoProtocolDisconnected();
    nowMs += 120000;
    const int asked = m_ticketsAsked;
    m_session.OnReconnectTimer();
    EXPECT_EQ(m_ticketsAsked, asked);
    m_session.ZentravoProtocolConnected();
    EXPECT_EQ(m_ticketsAsked, asked + 1);

    // An authorization starts the pauses again at 1 s.
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    EXPECT_EQ(m_session.GetReconnectDelay(), 1s);
}

// A gateway that cannot be reached (its port refuses the connection) is said once to what
// waits for it, the add-ons manager's request and each network waiting to sign on, while the
// session keeps trying; a request made while it stays away learns it at once; once the
// gateway has answered, a later failed attempt is said again.
TEST_F(GatewaySessionTest, AGatewayThatCannotBeReachedIsSaidOnceWhileItIsTriedAgain)
{
    std::atomic<std::int64_t> nowMs{1000000};
    m_session.SetClock(
        [&] { return ProxyIMSession::Clock::time_point(std::chrono::milliseconds(nowMs.load())); });
    m_session.ZentravoProtocolConnected();
    EXPECT_TRUE(m_session.GetProtocols());
    EXPECT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    const std::string nowhere = "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort());
    const auto failAttempt = [&] {
        m_session.ConnectToProxyServer(nowhere, 1, 2);
        ASSERT_TRUE(WaitFor([&] {
            return m_session.GetConnectionState() == ProxyIMSession::ConnectionStateRequestingToken;
        }));
    };
    failAttempt();
    EXPECT_EQ(m_observer.Count("link: unreachable"), 1);
    EXPECT_EQ(m_observer.Count("unreachable 3"), 1);
    EXPECT_EQ(m_observer.Count("state 0"), 0) << "the link is not given up";

    // Further attempts after their pauses: still trying, not said again.
    for (int attempt = 2; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        const int asked = m_ticketsAsked;
        nowMs += 60000;
        m_session.OnReconnectTimer();
        ASSERT_EQ(m_ticketsAsked, asked + 1);
        failAttempt();
    }
    EXPECT_EQ(m_observer.Count("link: unreachable"), 1);
    EXPECT_EQ(m_observer.Count("unreachable 3"), 1);

    // Asked while it stays away: told without waiting for the next attempt.
    EXPECT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
    EXPECT_EQ(m_observer.Count("unreachable 1"), 1);
    EXPECT_TRUE(m_session.GetProtocols());
    const int asked = m_ticketsAsked;
    m_session.OnReconnectTimer(); // its pause is not over: only the report
    EXPECT_EQ(m_ticketsAsked, asked);
    EXPECT_EQ(m_observer.Count("link: unreachable"), 2);
    m_session.OnReconnectTimer();
    EXPECT_EQ(m_observer.Count("link: unreachable"), 2);

    // The gateway answers: what waited goes through.
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    ASSERT_TRUE(m_observer.WaitFor("connected 1"));
    EXPECT_TRUE(m_observer.Has("protocols 1 3"));

    // A link that had answered and cannot be had again is news again.
    failAttempt();
    EXPECT_EQ(m_observer.Count("link: unreachable"), 3);
    EXPECT_EQ(m_observer.Count("unreachable 3"), 2);
    EXPECT_EQ(m_observer.Count("unreachable 1"), 2);
    EXPECT_EQ(m_observer.Count("state 0"), 0);
}

// A network whose sign-on keeps failing before it holds (its servers do not answer) is
// signed on again after a pause that doubles, not in a loop as fast as the gateway answers;
// a sign-on that holds starts the pauses again, and its later failure is retried at once.
TEST_F(GatewaySessionTest, ANetworkThatKeepsFailingIsSignedOnAgainAfterAPause)
{
    std::atomic<std::int64_t> nowMs{1000000};
    m_session.SetClock(
        [&] { return ProxyIMSession::Clock::time_point(std::chrono::milliseconds(nowMs.load())); });
    std::atomic<bool> unreachable{true};
    m_gateway.Always(GatewayRule(KindIMSignOn)
                         .Where([&](const APHeader&) { return unreachable.load(); })
                         .Respond([](const testserver::GatewayReceived& received) {
                             const auto& signOn = static_cast<const APIMSignOn&>(*received.message);
                             return std::vector<testserver::GatewaySend>{testserver::Frames(
                                 APIMConnectionStatus(signOn.instanceId, StatusConnectingError))};
                         }));
    const auto countOf = [&](const std::string& event) {
        const auto events = m_observer.Events();
        return std::count(events.begin(), events.end(), event);
    };
    // Whether the gateway got another sign-on of the network: it answers in order, so once
    // the links' answer is back it has read everything sent before.
    int links = 0;
    const auto anotherCreate = [&] {
        EXPECT_TRUE(m_session.GetProtocolLinks(3));
        ++links;
        EXPECT_TRUE(
            WaitFor([&] { return countOf("links 3 https://icq.example/register") == links; }));
        return static_cast<bool>(
            m_gateway.WaitForMessage(KindCreateProtocolInstance, Milliseconds(0)));
    };

    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    // The first failure is retried at once; the second waits.
    ASSERT_TRUE(m_gateway.WaitForMessage(KindCreateProtocolInstance));
    ASSERT_TRUE(m_gateway.WaitForMessage(KindCreateProtocolInstance));
    ASSERT_TRUE(WaitFor([&] { return countOf("reconnecting 3") == 2; }));
    EXPECT_FALSE(anotherCreate()) << "signed on again at once after failing twice";
    std::int64_t pause = 1000;
    for (int attempt = 3; attempt <= 5; ++attempt) {
        SCOPED_TRACE(attempt);
        nowMs += pause - 1;
        m_session.OnReconnectTimer();
        EXPECT_FALSE(anotherCreate()) << "before the pause was over";
        nowMs += 1;
        m_session.OnReconnectTimer();
        ASSERT_TRUE(m_gateway.WaitForMessage(KindCreateProtocolInstance));
        ASSERT_TRUE(WaitFor([&] { return countOf("reconnecting 3") == attempt; }));
        pause *= 2;
    }

    // The network answers again: the sign-on holds, and a later break is retried at once.
    unreachable = false;
    nowMs += pause;
    m_session.OnReconnectTimer();
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    std::uint32_t instance = 0;
    for (const auto& [id, network] : m_gateway.GetInstances(1)) {
        if (network == 3)
            instance = id;
    }
    m_gateway.Push(APIMConnectionStatus(instance, StatusConnectionBroken));
    ASSERT_TRUE(WaitFor([&] { return countOf("connected 3") == 2; }));
    EXPECT_TRUE(m_session.IsSignedOn(3));
}

// A property question is answered, if only "not found", when the gateway cannot answer it:
// the gateway cannot be reached, refuses the link, or says that the network of the
// question's instance is down or refuses its account, or that it knows no such instance.
// Left waiting, its asker would wait without a word. A later question on the link that goes
// on opens a new instance and is answered.
TEST_F(GatewaySessionTest, PropertyQuestionsEndWhenTheGatewayCannotAnswerThem)
{
    enum Fault { Unreachable, LinkRefused, NetworkDown, LinkBroken, AccountRefused, Unknown };
    struct Case
    {
        Fault fault;
        int status; // the gateway's word on the property instance
    };
    const Case cases[] = {
        {Unreachable, 0},
        {LinkRefused, 0},
        {NetworkDown, StatusConnectingError},
        {LinkBroken, StatusConnectionBroken},
        {AccountRefused, StatusAuthorizationError},
        {Unknown, 0},
    };
    const std::string nowhere = "127.0.0.1:" + std::to_string(test::UnusedLoopbackPort());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        RecordingObserver observer;
        const CaseSession endCase(m_session, observer, m_observer);
        m_session.ZentravoProtocolConnected();
        std::atomic<std::uint32_t> propertyInstance{0};
        const bool onInstance = c.fault != Unreachable && c.fault != LinkRefused;
        if (onInstance) {
            // The first question is not answered; the gateway speaks of its instance instead.
            m_gateway.Expect(GatewayRule(KindIMGetProtocolProperty)
                                 .Respond([&, c](const testserver::GatewayReceived& received) {
                                     const std::uint32_t instance =
                                         static_cast<const APIMBase&>(*received.message).instanceId;
                                     propertyInstance = instance;
                                     if (c.fault == Unknown)
                                         return std::vector<testserver::GatewaySend>{
                                             testserver::Frames(APIMUnknownInstance(instance))};
                                     return std::vector<testserver::GatewaySend>{testserver::Frames(
                                         APIMConnectionStatus(instance, c.status))};
                                 }));
        }
        for (const char* name : {"VEXLO_SIP_DOMAIN", "VEXLO_SIP_PASSWORD"})
            ASSERT_TRUE(m_session.GetProtocolProperty(1, "demo-vexlo", "secret", name));
        if (c.fault == Unreachable) {
            m_session.ConnectToProxyServer(nowhere, 1, 2);
            ASSERT_TRUE(observer.WaitFor("link: unreachable"));
        } else if (c.fault == LinkRefused) {
            AnswerTicket(1, 2);
        } else {
            AnswerTicket();
        }
        EXPECT_TRUE(WaitFor([&] { return observer.Count("property 1 0 =") == 2; }))
            << "a question left waiting";
        EXPECT_FALSE(observer.Has("property 1 1 VEXLO_SIP_PASSWORD=sip-secret"))
            << "an answer taken for another question";
        if (onInstance) {
            if (c.fault != Unknown) {
                EXPECT_TRUE(m_gateway.WaitForMessage(
                    KindIMDestroyInstance, Milliseconds(5000),
                    [&](const APHeader& message) {
                        return static_cast<const APIMBase&>(message).instanceId ==
                               propertyInstance.load();
                    }))
                    << "the instance of a network that is down stays open";
            }
            ASSERT_TRUE(
                m_session.GetProtocolProperty(1, "demo-vexlo", "secret", "VEXLO_SIP_DOMAIN"));
            EXPECT_TRUE(observer.WaitFor("property 1 1 VEXLO_SIP_DOMAIN=sip.vexlo.example"));
            EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateConnected);
        }
    }
}

// A request of the add-ons manager sent on the link, whose link drops before the gateway
// answers it, is asked again on the next link, once: the gateway forgot it with the link.
TEST_F(GatewaySessionTest, RequestsTheDroppedLinkDidNotAnswerAreAskedOnTheNext)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.GetProtocolStatusBitmap(3));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("bitmap 3 1"));
    // The gateway reads these and never answers them on this link.
    const int rules[] = {m_gateway.Expect(GatewayRule(KindGetAvailableProtocols)),
                         m_gateway.Expect(GatewayRule(KindGetProtocolLinks)),
                         m_gateway.Expect(GatewayRule(KindGetProtocolStatusBitmap))};
    ASSERT_TRUE(m_session.GetProtocols());
    ASSERT_TRUE(m_session.GetProtocolLinks(3));
    ASSERT_TRUE(m_session.GetProtocolStatusBitmap(1));
    ASSERT_TRUE(WaitFor([&] {
        return std::all_of(std::begin(rules), std::end(rules),
                           [&](int rule) { return m_gateway.MatchCount(rule) == 1; });
    }));
    const char* const answers[] = {"protocols 1 3", "links 3 https://icq.example/register",
                                   "bitmap 1 1"};
    for (int link = 2; link <= 3; ++link) {
        SCOPED_TRACE(link);
        DropAndConnectAgain();
        if (HasFatalFailure())
            return;
        for (const char* answer : answers)
            EXPECT_EQ(m_observer.Count(answer), 1) << answer;
    }
}

// The network's contact list and a search asked on a sign-on that ends before they come
// (the link drops, the network's connection breaks or refuses the account, the gateway ends
// or forgets the instance) are answered as failed, once: the import window and the search
// window the operator opened would wait for them without a word. An answer that came is not
// given again.
TEST_F(GatewaySessionTest, AnImportOrSearchWhoseSignOnEndsBeforeItsAnswerIsAnsweredFailed)
{
    enum End {
        LinkDropped,
        ConnectionBroken,
        AccountRefused,
        InstanceDestroyed,
        UnknownInstance,
        SignedOff,
        NoGatewayNamed,
    };
    for (const End end : {LinkDropped, ConnectionBroken, AccountRefused, InstanceDestroyed,
                          UnknownInstance, SignedOff, NoGatewayNamed}) {
        SCOPED_TRACE(end);
        RecordingObserver observer;
        const CaseSession endCase(m_session, observer, m_observer);
        m_session.ZentravoProtocolConnected();
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        AnswerTicket();
        ASSERT_TRUE(observer.WaitFor("connected 3"));
        ASSERT_TRUE(m_session.ImportRizerods(3));
        ASSERT_TRUE(observer.WaitFor("imported 3 1 0"));
        // The gateway reads the next one and never answers it.
        std::atomic<std::uint32_t> instance{0};
        const int rule =
            m_gateway.Expect(GatewayRule(KindIMImportRizerods)
                                 .Respond([&](const testserver::GatewayReceived& received) {
                                     instance =
                                         static_cast<const APIMBase&>(*received.message).instanceId;
                                     return std::vector<testserver::GatewaySend>{};
                                 }));
        ASSERT_TRUE(m_session.ImportRizerods(3));
        ASSERT_TRUE(WaitFor([&] { return m_gateway.MatchCount(rule) == 1; }));
        const int searchRule = m_gateway.Expect(GatewayRule(KindIMSearchRizerods));
        ASSERT_TRUE(m_session.SearchRizerods(3, 1, 0, u"berg", u"berg"));
        ASSERT_TRUE(WaitFor([&] { return m_gateway.MatchCount(searchRule) == 1; }));
        switch (end) {
        case LinkDropped:
            m_gateway.Drop();
            break;
        case ConnectionBroken:
            m_gateway.Push(APIMConnectionStatus(instance, StatusConnectionBroken));
            break;
        case AccountRefused:
            m_gateway.Push(APIMConnectionStatus(instance, StatusAuthorizationError));
            break;
        case InstanceDestroyed:
            m_gateway.Push(APIMInstanceDestroyed(instance));
            break;
        case UnknownInstance:
            m_gateway.Push(APIMUnknownInstance(instance));
            break;
        case SignedOff:
            ASSERT_TRUE(m_session.SignOff(3));
            break;
        case NoGatewayNamed:
            // The server names no gateway any more: the session ends with every sign-on.
            m_session.ConnectToProxyServer("", 0, 0);
            break;
        }
        EXPECT_TRUE(observer.WaitFor("imported 3 0 0")) << "the import window waits for ever";
        EXPECT_TRUE(observer.WaitFor("found 3 0 0")) << "the search window waits for ever";
        if (end == SignedOff || end == NoGatewayNamed) {
            // Ended here, on this thread: nothing of that sign-on can come any more.
            EXPECT_EQ(observer.Count("imported 3 0 0"), 1);
            EXPECT_EQ(observer.Count("found 3 0 0"), 1);
            continue;
        }
        if (end == LinkDropped) {
            AnswerTicket();
            ASSERT_TRUE(WaitFor([&] { return observer.Count("connected 3") == 2; }));
        }
        // The gateway answers in order: once this is back, anything more would have come.
        ASSERT_TRUE(m_session.GetProtocolLinks(3));
        ASSERT_TRUE(observer.WaitFor("links 3 https://icq.example/register"));
        EXPECT_EQ(observer.Count("imported 3 0 0"), 1);
        EXPECT_EQ(observer.Count("imported 3 1 0"), 1);
        EXPECT_EQ(observer.Count("found 3 0 0"), 1);
    }
}

// The operator searches again while the network still owes an earlier search's answer. The
// answers carry no search number: the earlier one is dropped when it comes, and only then does
// the new search go out, so what reaches the search window is the new search's, whether the
// earlier one found people or failed.
TEST_F(GatewaySessionTest, AnEarlierSearchsAnswerIsNotTakenForTheNextSearch)
{
    struct Case
    {
        const char* what;
        bool succeeded;
        std::vector<FoundRizerod> found;
    };
    const Case cases[] = {
        {"people found", true, {{"9200001", "Old"}, {"9200002", "Older"}}},
        {"failed", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingObserver observer;
        const CaseSession searchCase(m_session, observer, m_observer);
        m_session.ZentravoProtocolConnected();
        ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
        AnswerTicket();
        ASSERT_TRUE(observer.WaitFor("connected 1"));
        // The gateway reads the first search and answers it only when the test says.
        std::atomic<std::uint32_t> instance{0};
        const int slow =
            m_gateway.Expect(GatewayRule(KindIMSearchRizerods)
                                 .Respond([&](const testserver::GatewayReceived& received) {
                                     instance =
                                         static_cast<const APIMBase&>(*received.message).instanceId;
                                     return std::vector<testserver::GatewaySend>{};
                                 }));
        m_session.StartSearch(1);
        ASSERT_TRUE(m_session.SearchRizerods(1, 256, 0, u"old", u"old"));
        ASSERT_TRUE(WaitFor([&] { return m_gateway.MatchCount(slow) == 1; }));
        const std::uint32_t current = m_session.StartSearch(1);
        ASSERT_TRUE(m_session.SearchRizerods(1, 256, 0, u"anna", u"anna"));
        ASSERT_TRUE(m_session.SearchRizerods(1, 1, 0, u"anna", u"anna"));
        m_gateway.Push(APIMSearchRizerodsResult(instance, c.succeeded, "x", c.found));
        // Each kind of the new search finds the one Anna of the network.
        ASSERT_TRUE(WaitFor([&] { return observer.Count("found 1 1 1") == 2; }));
        EXPECT_EQ(observer.Count("found 1 1 2"), 0);
        EXPECT_EQ(observer.Count("found 1 0 0"), 0);
        EXPECT_EQ(observer.Searches(), (std::vector<std::uint32_t>{current, current}));
    }

    // The earlier answer never comes and the sign-on ends: the new search, held back, is told
    // failed, once.
    RecordingObserver observer;
    const CaseSession endCase(m_session, observer, m_observer);
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    ASSERT_TRUE(observer.WaitFor("connected 1"));
    const int silent = m_gateway.Expect(
        GatewayRule(KindIMSearchRizerods).Respond([](const testserver::GatewayReceived&) {
            return std::vector<testserver::GatewaySend>{};
        }));
    m_session.StartSearch(1);
    ASSERT_TRUE(m_session.SearchRizerods(1, 256, 0, u"old", u"old"));
    ASSERT_TRUE(WaitFor([&] { return m_gateway.MatchCount(silent) == 1; }));
    const std::uint32_t current = m_session.StartSearch(1);
    ASSERT_TRUE(m_session.SearchRizerods(1, 256, 0, u"anna", u"anna"));
    ASSERT_TRUE(m_session.SignOff(1));
    EXPECT_EQ(observer.Count("found 1 0 0"), 1);
    EXPECT_EQ(observer.Searches(), (std::vector<std::uint32_t>{current}));
}

// The gateway never answers a search: the search window is told it failed once the wait is
// over, not left at "Searching" until the sign-on ends, and whether the search went out or was
// held behind an earlier one. The operator searches again: should the lost answer still come,
// it is dropped, and the new search's answer is the new search's.
TEST_F(GatewaySessionTest, ASearchTheGatewayNeverAnswersIsToldFailedAndTheNextOneWorks)
{
    struct Case
    {
        const char* what;
        // A second search starts while the first is owed, and waits behind it.
        bool heldBehindAnother;
    };
    const Case cases[] = {{"sent", false}, {"held behind an earlier search", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingObserver observer;
        const CaseSession searchCase(m_session, observer, m_observer);
        std::atomic<std::int64_t> nowMs{1000000};
        m_session.SetClock([&] {
            return ProxyIMSession::Clock::time_point(std::chrono::milliseconds(nowMs.load()));
        });
        m_session.ZentravoProtocolConnected();
        ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
        AnswerTicket();
        ASSERT_TRUE(observer.WaitFor("connected 1"));
        std::atomic<std::uint32_t> instance{0};
        const int silent =
            m_gateway.Expect(GatewayRule(KindIMSearchRizerods)
                                 .Respond([&](const testserver::GatewayReceived& received) {
                                     instance =
                                         static_cast<const APIMBase&>(*received.message).instanceId;
                                     return std::vector<testserver::GatewaySend>{};
                                 }));
        std::uint32_t waiting = m_session.StartSearch(1);
        ASSERT_TRUE(m_session.SearchRizerods(1, 256, 0, u"old", u"old"));
        ASSERT_TRUE(WaitFor([&] { return m_gateway.MatchCount(silent) == 1; }));
        if (c.heldBehindAnother) {
            nowMs += 60000;
            waiting = m_session.StartSearch(1);
            ASSERT_TRUE(m_session.SearchRizerods(1, 256, 0, u"anna", u"anna"));
        }

        nowMs += std::chrono::milliseconds(ProxyIMSession::kSearchAnswerWait).count() - 1;
        m_session.OnReconnectTimer();
        EXPECT_EQ(observer.Count("found 1 0 0"), 0) << "told before the wait was over";
        nowMs += 1;
        m_session.OnReconnectTimer();
        EXPECT_EQ(observer.Count("found 1 0 0"), 1) << "the search window waits for ever";
        EXPECT_EQ(observer.Searches(), (std::vector<std::uint32_t>{waiting}));
        // The network's searches wait behind the lost answer from now on: the failure says
        // why, so the window can tell the operator to sign on to it again.
        EXPECT_EQ(observer.SearchStates(),
                  (std::vector<ProxyIMSearchState>{ProxyIMSearchState::Unanswered}));
        nowMs += std::chrono::milliseconds(ProxyIMSession::kSearchAnswerWait).count();
        m_session.OnReconnectTimer();
        EXPECT_EQ(observer.Count("found 1 0 0"), 1) << "told twice";

        // The operator searches again; the lost answer comes late, with people the new
        // search did not ask for.
        const std::uint32_t current = m_session.StartSearch(1);
        ASSERT_TRUE(m_session.SearchRizerods(1, 256, 0, u"anna", u"anna"));
        m_gateway.Push(APIMSearchRizerodsResult(instance, true, "x",
                                                {{"9200001", "Old"}, {"9200002", "Older"}}));
        ASSERT_TRUE(observer.WaitFor("found 1 1 1"));
        EXPECT_EQ(observer.Count("found 1 1 2"), 0);
        EXPECT_EQ(observer.Searches(), (std::vector<std::uint32_t>{waiting, current}));
    }
}

// Each answer of a search says whether more are to come: the last one ends the search, though
// it found nobody, or a window that searched only the network would say "Searching" for ever.
// A search of one kind ends with its one answer.
TEST_F(GatewaySessionTest, ASearchsLastAnswerEndsItThoughItFoundNobody)
{
    using State = ProxyIMSearchState;
    struct Case
    {
        const char* what;
        // The kinds asked, and what the gateway answers each: found people or not.
        std::vector<std::vector<FoundRizerod>> answers;
        std::vector<State> states;
    };
    const Case cases[] = {
        {"two kinds, nobody found", {{}, {}}, {State::GoesOn, State::Ended}},
        {"two kinds, the first finds one",
         {{{"9200001", "Anna"}}, {}},
         {State::GoesOn, State::Ended}},
        {"one kind, nobody found", {{}}, {State::Ended}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingObserver observer;
        const CaseSession searchCase(m_session, observer, m_observer);
        m_session.ZentravoProtocolConnected();
        ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
        AnswerTicket();
        ASSERT_TRUE(observer.WaitFor("connected 1"));
        // The gateway reads the searches and answers them when the test says.
        std::atomic<std::uint32_t> instance{0};
        std::vector<int> silent;
        for (std::size_t kind = 0; kind < c.answers.size(); ++kind)
            silent.push_back(m_gateway.Expect(
                GatewayRule(KindIMSearchRizerods)
                    .Respond([&](const testserver::GatewayReceived& received) {
                        instance = static_cast<const APIMBase&>(*received.message).instanceId;
                        return std::vector<testserver::GatewaySend>{};
                    })));
        const std::uint32_t current = m_session.StartSearch(1);
        for (std::size_t kind = 0; kind < c.answers.size(); ++kind)
            ASSERT_TRUE(m_session.SearchRizerods(1, kind == 0 ? 256 : 1, 0, u"anna", u"anna"));
        ASSERT_TRUE(WaitFor([&] {
            return std::all_of(silent.begin(), silent.end(),
                               [&](int rule) { return m_gateway.MatchCount(rule) == 1; });
        }));
        for (std::size_t kind = 0; kind < c.answers.size(); ++kind) {
            m_gateway.Push(APIMSearchRizerodsResult(instance, true, "x", c.answers[kind]));
            ASSERT_TRUE(WaitFor([&] { return observer.Searches().size() == kind + 1; }));
        }
        EXPECT_EQ(observer.SearchStates(), c.states);
        EXPECT_EQ(observer.Searches(), std::vector<std::uint32_t>(c.answers.size(), current));
    }
}

// A gateway that hands out again the number another network's sign-on holds: the number stays
// that network's. The sign-on or question it was given for fails (or, given to a sign-on
// already ended, is not closed), and the other network's texts, its sign-on and its lost link
// stay its own.
TEST_F(GatewaySessionTest, AnInstanceNumberAnotherNetworkHoldsStaysThatNetworks)
{
    enum Given { ToASignOn, ToAPropertyQuestion, ToASignOnEndedMeanwhile };
    for (const Given given : {ToASignOn, ToAPropertyQuestion, ToASignOnEndedMeanwhile}) {
        SCOPED_TRACE(given);
        RecordingObserver observer;
        const CaseSession givenCase(m_session, observer, m_observer);
        m_session.ZentravoProtocolConnected();
        ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
        AnswerTicket();
        ASSERT_TRUE(observer.WaitFor("connected 3"));
        const std::uint32_t held = InstanceOf(3);
        ASSERT_NE(held, 0u);
        const std::uint32_t cookie = given == ToAPropertyQuestion ? 1u | PropertyInstanceFlag : 1u;
        const auto isCreate = [cookie](const APHeader& message) {
            return static_cast<const APCreateProtocolInstance&>(message).requestCookie == cookie;
        };
        if (given == ToASignOnEndedMeanwhile) {
            // The answer comes only after the sign-on it was asked for has ended.
            m_gateway.Expect(GatewayRule(KindCreateProtocolInstance).Where(isCreate));
            ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
            ASSERT_TRUE(
                m_gateway.WaitForMessage(KindCreateProtocolInstance, Milliseconds(5000), isCreate));
            ASSERT_TRUE(m_session.SignOff(1));
            m_gateway.Push(APCreateProtocolInstanceResponse(held, cookie));
        } else {
            m_gateway.Expect(GatewayRule(KindCreateProtocolInstance)
                                 .Where(isCreate)
                                 .Reply(APCreateProtocolInstanceResponse(held, cookie)));
        }
        if (given == ToASignOn) {
            ASSERT_TRUE(m_session.SignOn(1, u"demo-vexlo", u"secret", GatewayStatusOnline, u""));
            EXPECT_TRUE(observer.WaitFor("error 1")) << "the sign-on took another network's number";
            EXPECT_FALSE(m_session.IsSignedOn(1));
            EXPECT_FALSE(m_session.SignOff(1));
        } else if (given == ToAPropertyQuestion) {
            ASSERT_TRUE(
                m_session.GetProtocolProperty(1, "demo-vexlo", "secret", "VEXLO_SIP_DOMAIN"));
            EXPECT_TRUE(observer.WaitFor("property 1 0 ="))
                << "the question went to another network's instance";
        }

        m_gateway.Push(APIMTxtMessage(held, "100201", "Still there?"));
        EXPECT_TRUE(observer.WaitFor("text 3 100201 Still there? dated"));
        EXPECT_EQ(observer.Count("text 1 100201 Still there? dated"), 0);
        // The other network's link drops: it is that network's to sign on again, not an end
        // of what was given the number.
        m_gateway.Push(APIMConnectionStatus(held, StatusConnectionBroken));
        EXPECT_TRUE(observer.WaitFor("reconnecting 3"));
        EXPECT_TRUE(WaitFor([&] { return observer.Count("connected 3") == 2; }));
        EXPECT_FALSE(m_gateway.WaitForMessage(
            KindIMDestroyInstance, Milliseconds(0),
            [held](const APHeader& message) {
                return static_cast<const APIMBase&>(message).instanceId == held;
            }))
            << "the other network's sign-on was closed";
    }
}

// The contact list is taken only as the answer to the import asked: one nobody asked for, or
// the same answer again, would open the import window unasked or fill it twice.
TEST_F(GatewaySessionTest, AContactListNoImportWaitsForIsNotTaken)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    const std::uint32_t instance = InstanceOf(3);
    ASSERT_NE(instance, 0u);
    ImportedRizerod contact;
    contact.rizerodId = "100299";
    contact.nickname = "stranger";
    const APIMImportRizerodsReply unasked(instance, true, {contact});
    const APIMImportRizerodsReply unaskedFailure(instance, false, {});

    const auto answeredSoFar = [&] {
        // The gateway answers in order: once this is back, the pushed frames were read.
        const auto links = m_observer.Count("links 3 https://icq.example/register");
        EXPECT_TRUE(m_session.GetProtocolLinks(3));
        EXPECT_TRUE(WaitFor(
            [&] { return m_observer.Count("links 3 https://icq.example/register") == links + 1; }));
    };
    m_gateway.Push(unasked);
    m_gateway.Push(unaskedFailure);
    answeredSoFar();
    EXPECT_EQ(m_observer.Count("imported 3 1 1"), 0) << "a list nobody asked for was taken";
    EXPECT_EQ(m_observer.Count("imported 3 0 0"), 0) << "a failure nobody asked for was told";

    ASSERT_TRUE(m_session.ImportRizerods(3));
    ASSERT_TRUE(m_observer.WaitFor("imported 3 1 0"));
    m_gateway.Push(unasked);
    answeredSoFar();
    EXPECT_EQ(m_observer.Count("imported 3 1 0"), 1);
    EXPECT_EQ(m_observer.Count("imported 3 1 1"), 0) << "the answer came twice";
}

// A sign-on state the program does not know ends neither the sign-on nor the link every
// network shares.
TEST_F(GatewaySessionTest, AnUnknownSignOnStateKeepsTheLink)
{
    m_session.ZentravoProtocolConnected();
    ASSERT_TRUE(m_session.SignOn(3, u"demo-icq", u"secret", GatewayStatusOnline, u""));
    AnswerTicket();
    ASSERT_TRUE(m_observer.WaitFor("connected 3"));
    const std::uint32_t instance = InstanceOf(3);
    ASSERT_NE(instance, 0u);
    Bytes frame;
    ASSERT_TRUE(APIMConnectionStatus(instance, StatusSignedOn).Serialize(frame));
    ASSERT_GE(frame.size(), 2u);
    // The state is the frame's last field: a code no state has.
    frame[frame.size() - 2] = 0x00;
    frame[frame.size() - 1] = 0x63;
    m_gateway.PushRaw(frame);
    // The gateway answers in order: once this is back, the pushed frame was read.
    ASSERT_TRUE(m_session.GetProtocolLinks(3));
    EXPECT_TRUE(m_observer.WaitFor("links 3 https://icq.example/register"))
        << "the link ended at the unknown state";
    EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateConnected);
    EXPECT_TRUE(m_session.IsSignedOn(3));
    EXPECT_FALSE(m_observer.Has("reconnecting 3"));
    m_gateway.Push(APIMTxtMessage(instance, "100201", "Still here"));
    EXPECT_TRUE(m_observer.WaitFor("text 3 100201 Still here dated"));
}

TEST_F(GatewaySessionTest, ThroughTheProfilesHttpProxy)
{
    if (!test::Tinyproxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::Tinyproxy proxy("proxyuser", "proxy-pass");
    ASSERT_TRUE(proxy.started()) << proxy.log();
    const std::string login = "gateway-proxy@example.com";
    Operator* profile = UseProxyProfile(login, proxy.port());
    ASSERT_TRUE(profile);
    profile->m_proxyLogin = "proxyuser";
    profile->m_proxyPassword = "proxy-pass";

    SignOnNetwork3();
    AnswerTicket();
    const bool connected = m_observer.WaitFor("connected 3");
    ForgetProfile(login);
    ASSERT_TRUE(connected) << proxy.log();
    EXPECT_NE(proxy.log().find("CONNECT"), std::string::npos) << proxy.log();
    // The proxy's password is the signed-out operator's: the next one at this desk runs in
    // the same process.
    EXPECT_TRUE(m_session.HoldsProxyAccount());
    m_session.Reset();
    EXPECT_FALSE(m_session.HoldsProxyAccount());
}

// The server names the gateway's address; through the profile's proxy its host and port
// become the tunnel's target. An address that names no port (none, one beyond any port, one
// that cut down to an int would be the gateway's real port) or no host leads nowhere: the
// waiting networks hear that the gateway cannot be reached, and no link is made elsewhere.
TEST_F(GatewaySessionTest, AGatewayAddressWithoutHostOrPortLeadsNowhereThroughTheProxy)
{
    if (!test::Tinyproxy::Available())
        GTEST_SKIP() << "tinyproxy is not installed";
    test::Tinyproxy proxy;
    ASSERT_TRUE(proxy.started()) << proxy.log();
    const std::string login = "gateway-proxy@example.com";
    ASSERT_TRUE(UseProxyProfile(login, proxy.port()));

    const std::string address = m_gateway.GetAddress("localhost");
    const std::string port = address.substr(address.rfind(':') + 1);
    const std::string wrapped = std::to_string(std::stoll(port) + (1LL << 32));
    const std::vector<std::string> addresses = {
        "localhost:" + wrapped, "localhost:99999", "localhost:", "localhost", ":" + port,
    };
    for (const std::string& named : addresses) {
        SCOPED_TRACE(named);
        RecordingObserver observer;
        m_session.SetObserver(&observer);
        SignOnNetwork3();
        m_session.ConnectToProxyServer(named, 0xA1A2A3A4, 0xB1B2B3B4);
        EXPECT_TRUE(observer.WaitFor("link: unreachable"));
        EXPECT_TRUE(observer.Has("unreachable 3"));
        EXPECT_FALSE(observer.Has("connected 3"));
        m_session.Reset();
        m_session.SetObserver(&m_observer);
    }
    ForgetProfile(login);
}

// A proxy that turns the gateway's link away (credentials missing or wrong, or the gateway
// not allowed) answers every attempt alike: dialled again after each pause for as long as
// the operator stays signed in, it would be sent the same credentials until it locks the
// account. The link ends as when the gateway itself refuses it, and the waiting network
// hears so; a proxy that fails in another way is tried again.
TEST_F(GatewaySessionTest, AProxyThatDeniesTheLinkIsNotDialledAgain)
{
    struct Case
    {
        const char* reply;
        bool retried;
    };
    const Case cases[] = {
        {"HTTP/1.1 407 Proxy Authentication Required\r\n"
         "Proxy-Authenticate: Basic realm=\"proxy\"\r\n\r\n",
         false},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Digest "
         "realm=\"proxy\", nonce=\"abc\"\r\nProxy-Authenticate: NTLM\r\n"
         "Proxy-Authenticate: Negotiate\r\n\r\n",
         false},
        {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", false},
        {"HTTP/1.0 401 Unauthorized\r\n\r\n", false},
        {"HTTP/1.1 403 Forbidden\r\n\r\n", false},
        {"HTTP/1.1 502 Bad Gateway\r\n\r\n", true},
        {"HTTP/1.1 503 Service Unavailable\r\n\r\n", true},
    };
    const std::string login = "gateway-proxy@example.com";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        test::LoopbackServer proxy; // plain: answers the CONNECT itself
        Operator* profile = UseProxyProfile(login, proxy.port());
        ASSERT_TRUE(profile);
        profile->m_proxyLogin = "proxyuser";
        profile->m_proxyPassword = "wrong:pass\u00e9";
        RecordingObserver observer;
        m_session.SetObserver(&observer);
        SignOnNetwork3();
        AnswerTicket();
        auto peer = AcceptConnect(proxy, "Proxy-Authorization: Basic ");
        ASSERT_TRUE(peer);
        ASSERT_TRUE(peer->Send(c.reply));
        if (c.retried) {
            EXPECT_TRUE(observer.WaitFor("reconnecting 3"));
            EXPECT_EQ(m_session.GetConnectionState(),
                      ProxyIMSession::ConnectionStateRequestingToken);
        } else {
            EXPECT_TRUE(observer.WaitFor("gateway refused 3"));
            EXPECT_TRUE(WaitFor([&] {
                return m_session.GetConnectionState() ==
                       ProxyIMSession::ConnectionStateDisconnected;
            }));
            EXPECT_FALSE(observer.Has("reconnecting 3"));
        }
        EndProxyCase(login);
    }
}

// A proxy that closes the gateway's link before its answer to CONNECT is whole never let the
// link reach the gateway: the log names the proxy, and the link is tried again as after a
// proxy that refused it for a passing reason.
TEST_F(GatewaySessionTest, AProxyThatClosesBeforeItsAnswerIsWholeIsNamedAndRetried)
{
    const std::string login = "gateway-proxy-close@example.com";
    for (const test::ProxyAnswerCutShort& c : test::ProxyAnswersCutShort()) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        test::LoopbackServer proxy; // plain: answers the CONNECT itself
        ASSERT_TRUE(UseProxyProfile(login, proxy.port()));
        RecordingObserver observer;
        m_session.SetObserver(&observer);
        SignOnNetwork3();
        AnswerTicket();
        auto peer = AcceptConnect(proxy, "CONNECT ");
        ASSERT_TRUE(peer);
        if (!c.sent.empty()) {
            ASSERT_TRUE(peer->Send(c.sent));
        }
        peer->Close();
        EXPECT_TRUE(observer.WaitFor("reconnecting 3"));
        EXPECT_EQ(m_session.GetConnectionState(), ProxyIMSession::ConnectionStateRequestingToken);
        EXPECT_TRUE(WaitFor([&] {
            return log.ProgramLogContains("the connection to the proxy ended before the proxy "
                                          "answered in full; the gateway was not reached");
        })) << log.ProgramLog();
        EndProxyCase(login);
    }
}

// What a proxy connection left behind is no reason for a later direct one: a gateway that breaks
// off TLS is not logged as a proxy that never answered.
TEST_F(GatewaySessionTest, ADirectLinkAfterAProxyThatClosedIsNotBlamedOnTheProxy)
{
    const std::string login = "gateway-proxy-then-direct@example.com";
    test::LoopbackServer proxy; // plain: answers the CONNECT itself
    Operator* profile = UseProxyProfile(login, proxy.port());
    ASSERT_TRUE(profile);
    RecordingObserver observer;
    m_session.SetObserver(&observer);
    SignOnNetwork3();
    {
        test::LogCapture log;
        AnswerTicket();
        auto peer = AcceptConnect(proxy, "CONNECT ");
        ASSERT_TRUE(peer);
        peer->Close();
        ASSERT_TRUE(observer.WaitFor("reconnecting 3"));
        ASSERT_TRUE(WaitFor([&] { return log.ProgramLogContains("the gateway was not reached"); }))
            << log.ProgramLog();
    }
    test::LogCapture log;
    test::LoopbackServer plain; // no TLS: the session's handshake fails
    profile->m_proxyType = Operator::kDirectConnection;
    profile->m_proxyHost.clear();
    profile->m_proxyPort = 0;
    m_session.ConnectToProxyServer(plain.address("localhost"), 0xA1A2A3A4, 0xB1B2B3B4);
    auto peer = plain.AcceptPlain();
    ASSERT_TRUE(peer);
    EXPECT_TRUE(peer->Send("HTTP/1.1 400 Bad Request\r\n\r\n"));
    ASSERT_TRUE(WaitFor([&] {
        return m_session.GetConnectionState() == ProxyIMSession::ConnectionStateRequestingToken;
    }));
    ASSERT_TRUE(WaitFor([&] { return log.ProgramLogContains("Proxy IM: error"); }))
        << log.ProgramLog();
    EXPECT_FALSE(log.ProgramLogContains("the gateway was not reached")) << log.ProgramLog();
    EndProxyCase(login);
}

} // namespace
} // namespace vexlo
