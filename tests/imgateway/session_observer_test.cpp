/*
 * Calls the report methods of ProxyIMSessionObserver directly and checks what comes out on two
 * sides: commands that arrive at the plug-in window registered for a network, and callbacks of the
 * observer host. A command arrives only once messages are pumped, so a test registers a plug-in,
 * reports, then pumps through Deliver and compares the records. Host callbacks are checked right
 * after the report, without pumping. The session and the observer host are shared by all tests, so
 * the fixture clears both after each one and checks that no command record stayed alive.
 */
#include "imgateway/session_observer.h"

#include "core/cplugin.h"
#include "core/plugin.h"
#include "imgateway/proxy_im_payloads.h"
#include "imgateway/proxy_im_session.h"
#include "platform/win/message.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// Texts a gateway peer may send: markup, control and format characters, a path, a long run.
const std::vector<std::u16string> kHostileTexts = {
    u"<b onclick=\"x()\">hi</b>", u"a\r\nb\tc\u0000d",        u"\u202Eevil\u202C",
    u"../../etc/passwd",          std::u16string(5000, u'x'), u"%s%n%x",
};

// One command as OnCommand saw it, copied into plain values because its payload is freed before
// the test looks. Fields a command does not fill keep their defaults, so a count of 0 can mean an
// empty list or a command without one.
struct Received
{
    std::u16string command;
    std::uintptr_t value = 0;
    std::u16string first;  // links: first link; text: sender
    std::u16string second; // links: second link; text: text
    std::int64_t time = 0;
    std::size_t count = 0; // entries of a list payload
    bool succeeded = false;
    std::uint32_t search = 0;                             // found: the search answered
    ProxyIMSearchState state = ProxyIMSearchState::Ended; // found: where the search stands
};

// A gateway network's plug-in as the host sees it: a plug-in window that records the
// commands and frees their payloads, as the real plug-in does.
class RecordingPlugin final : public CPlugin
{
public:
    // EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    RecordingPlugin() { EXPECT_EQ(CreatePluginWindow(u"GatewayObserverTest"), 0); }
    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data) override
    {
        Received r;
        r.command = name;
        r.value = value;
        // Held as a string so that the comparisons below go by characters and not by pointer.
        const std::u16string command = name;
        // The command name alone decides which payload type data is cast to. Each cast must stay
        // under its own command, or it would read one structure as another.
        if (command == kCommandOnProtocolLinks) {
            const auto* p = reinterpret_cast<const ProxyIMLinksPayload*>(data);
            r.first = p->firstLink;
            r.second = p->secondLink;
        } else if (command == kCommandOnTextMessage) {
            const auto* p = reinterpret_cast<const ProxyIMTextPayload*>(data);
            r.first = p->senderId;
            r.second = p->text;
            r.time = p->time;
        } else if (command == kCommandOnStatus) {
            r.count = reinterpret_cast<const ProxyIMBuddyStatusPayload*>(data)->buddies.size();
        } else if (command == kCommandOnRizerodsImported) {
            const auto* p = reinterpret_cast<const ProxyIMImportedPayload*>(data);
            r.count = p->contacts.size();
            r.succeeded = p->succeeded;
        } else if (command == kCommandOnRizerodsSearched) {
            const auto* p = reinterpret_cast<const ProxyIMFoundPayload*>(data);
            r.count = p->contacts.size();
            r.succeeded = p->succeeded;
            r.search = p->search;
            r.state = p->state;
        }
        // Comes after the copying, since p points into this payload. It runs for each command,
        // also for those no branch above reads, such as errors.
        FreeProxyIMPayload(data);
        received.push_back(r);
        return 0;
    }
    std::vector<Received> received;
};

class SessionObserverTest : public ::testing::Test
{
protected:
    // A baseline instead of an assumed zero, so records alive before this test do not count
    // against it.
    void SetUp() override { m_liveRecords = CountLiveHostCommandRecords(); }
    void TearDown() override
    {
        // The test body's locals are already destroyed here: the plug-in windows and the variables
        // the host callbacks capture by reference. So the registrations and the callbacks are
        // dropped before messages are pumped again. A test that registers another network has to
        // add it to this list.
        for (int network : {1, 3, 4})
            GetProxyIMSession().RemoveProtocolPlugin(network);
        SetProxyIMObserverHost({});
        platform::PumpMessages();
        EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords) << "command records leaked";
    }

    // Pumps, then hands over and clears what this plug-in recorded, so each call returns only what
    // came since the last one. The pump names no window: commands for another plug-in may arrive
    // during the same call and wait in that plug-in's own list.
    std::vector<Received> Deliver(RecordingPlugin& plugin)
    {
        platform::PumpMessages();
        auto received = plugin.received;
        plugin.received.clear();
        return received;
    }

    // The tests call it themselves, in the place of the session.
    ProxyIMSessionObserver m_observer;
    long m_liveRecords = 0;
};

// Works in two halves: a table checks the name and number of one command at a time, then four
// reports are queued together and their payloads are checked.
TEST_F(SessionObserverTest, EachReportBecomesItsCommandForTheNetworksPlugin)
{
    RecordingPlugin icq;
    GetProxyIMSession().AddProtocolPlugin(3, icq.GetPluginWindow());

    struct Case
    {
        const char* what;
        std::function<void()> report;
        std::u16string command;
        std::uintptr_t value;
    };
    // The errors share one command and differ only in its number, 2 to 7 here; 1 belongs to the
    // lost gateway and has its own test. The remaining reports send 0.
    const std::vector<Case> cases = {
        {"instance not created", [&] { m_observer.OnProtocolError(3); }, kCommandOnError, 2},
        {"login refused", [&] { m_observer.OnAuthorizationError(3); }, kCommandOnError, 3},
        {"instance lost", [&] { m_observer.OnInstanceLost(3); }, kCommandOnError, 4},
        {"gateway refused", [&] { m_observer.OnGatewayRefused(3); }, kCommandOnError, 5},
        {"no gateway", [&] { m_observer.OnNoGateway(3); }, kCommandOnError, 6},
        {"gateway unreachable", [&] { m_observer.OnGatewayUnreachable(3); }, kCommandOnError, 7},
        {"reconnecting", [&] { m_observer.OnReconnecting(3); }, kCommandOnReconnecting, 0},
        {"connected", [&] { m_observer.OnConnected(3); }, kCommandOnConnected, 0},
        {"links", [&] { m_observer.OnProtocolLinks(3, "https://a", "https://b"); },
         kCommandOnProtocolLinks, 0},
        {"buddies",
         [&] {
             m_observer.OnStatus(3, {{u"100201", 0, u""}, {u"100202", 1, u"m"}});
         },
         kCommandOnStatus, 0},
        {"imported",
         [&] {
             m_observer.OnRizerodsImported(3, true, {{}, {}, {}});
         },
         kCommandOnRizerodsImported, 0},
        {"found",
         [&] { m_observer.OnRizerodsSearched(3, false, {}, 0, ProxyIMSearchState::Ended); },
         kCommandOnRizerodsSearched, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.report();
        const auto received = Deliver(icq);
        // Exactly one, so a report sent twice fails too. ASSERT leaves the test before received[0]
        // could be read from an empty list.
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].command, c.command);
        EXPECT_EQ(received[0].value, c.value);
    }

    // C3 A9 is the UTF-8 form of U+00E9: links come in as bytes and reach the plug-in as UTF-16.
    // The empty second link stays an empty string.
    m_observer.OnProtocolLinks(3, "https://a/\xC3\xA9", "");
    m_observer.OnStatus(3, {{u"100201", 0, u""}, {u"100202", 1, u"m"}});
    m_observer.OnRizerodsImported(3, true, {{}, {}, {}});
    // The plug-in tells an earlier search's answer by the search it carries, and from where
    // the search stands whether nobody found ends it.
    m_observer.OnRizerodsSearched(3, true, {{}, {}}, 7, ProxyIMSearchState::GoesOn);
    auto received = Deliver(icq);
    // The indexes below rely on commands arriving in the order of the reports.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].first, u"https://a/\u00E9");
    EXPECT_EQ(received[0].second, u"");
    EXPECT_EQ(received[1].count, 2u);
    EXPECT_EQ(received[2].count, 3u);
    EXPECT_TRUE(received[2].succeeded);
    EXPECT_EQ(received[3].count, 2u);
    // 7 and GoesOn differ from the defaults in Received, so neither check can pass on a field that
    // was not carried over.
    EXPECT_EQ(received[3].search, 7u);
    EXPECT_EQ(received[3].state, ProxyIMSearchState::GoesOn);
}

TEST_F(SessionObserverTest, TextsArriveUnchangedWithTheirTime)
{
    RecordingPlugin icq;
    GetProxyIMSession().AddProtocolPlugin(3, icq.GetPluginWindow());
    for (const std::u16string& text : kHostileTexts) {
        // The recorded time is the last argument, not the calendar numbers before it. 4000000000
        // is above 2147483647, so passing it through a signed 32-bit value would give -294967296.
        m_observer.OnTextMessage(3, text, text, 2026, 12, 12, 19, 30, 4000000000u);
        const auto received = Deliver(icq);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].command, kCommandOnTextMessage);
        EXPECT_EQ(received[0].first, text);
        EXPECT_EQ(received[0].second, text);
        // A 32-bit time past 2038 stays positive.
        EXPECT_EQ(received[0].time, 4000000000LL);
    }
}

TEST_F(SessionObserverTest, ReportsForANetworkWithoutPluginAreDropped)
{
    // A wrongly routed report would show up here: this window stays registered for network 3
    // throughout, and network 1 pointed at the same window until its removal.
    RecordingPlugin icq;
    GetProxyIMSession().AddProtocolPlugin(3, icq.GetPluginWindow());
    // Network 4 never had a plug-in; network 1's was removed.
    GetProxyIMSession().AddProtocolPlugin(1, icq.GetPluginWindow());
    GetProxyIMSession().RemoveProtocolPlugin(1);
    for (int network : {1, 4}) {
        m_observer.OnConnected(network);
        m_observer.OnTextMessage(network, u"a", u"b", 0, 0, 0, 0, 0, 1);
        m_observer.OnStatus(network, {{u"a", 0, u""}});
        m_observer.OnRizerodsSearched(network, true, {{}}, 0, ProxyIMSearchState::Ended);
    }
    // TearDown adds the other half: the dropped reports may not leave command records alive
    // either.
    EXPECT_TRUE(Deliver(icq).empty());
}

// A network's plug-in goes (the gateway's plug-ins are removed at sign-out) while reports for
// it are still on their way: what they carried goes with them.
TEST_F(SessionObserverTest, AReportWhosePluginWentBeforeItArrivedLeavesNothingBehind)
{
    struct Case
    {
        const char* what;
        std::function<void()> report;
    };
    const std::vector<Case> cases = {
        {"links", [&] { m_observer.OnProtocolLinks(3, "https://a", "https://b"); }},
        {"text", [&] { m_observer.OnTextMessage(3, u"a", u"b", 0, 0, 0, 0, 0, 1); }},
        {"buddies",
         [&] {
             m_observer.OnStatus(3, {{u"100201", 0, u""}});
         }},
        {"imported",
         [&] {
             m_observer.OnRizerodsImported(3, true, {{}, {}});
         }},
        {"found",
         [&] { m_observer.OnRizerodsSearched(3, true, {{}}, 0, ProxyIMSearchState::Ended); }},
        {"status images",
         [&] {
             // Not an observer report but a direct post to the network's plug-in. The true result
             // shows that something was sent, so there is something to clean up.
             EXPECT_TRUE(PostProxyIMStatusImages(3, {'B', 'M'}));
         }},
    };
    // Payloads are counted apart from command records. OnCommand, which otherwise frees them, does
    // not run in this test. The count is taken once, so a leak in one case also fails the cases
    // after it.
    const long live = CountLiveProxyIMPayloads();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // On the heap so that the window can go in mid-test. The order matters: registered while
        // the report is made, removed and destroyed before the pump. Pumping any earlier would
        // deliver the command normally.
        auto icq = std::make_unique<RecordingPlugin>();
        GetProxyIMSession().AddProtocolPlugin(3, icq->GetPluginWindow());
        c.report();
        GetProxyIMSession().RemoveProtocolPlugin(3);
        icq.reset();
        platform::PumpMessages();
        EXPECT_EQ(CountLiveProxyIMPayloads(), live);
    }
}

TEST_F(SessionObserverTest, OnlyALostGatewayTellsEveryPluginAndTheHost)
{
    RecordingPlugin icq;
    RecordingPlugin vexlo;
    int downs = 0;
    ProxyIMObserverHost host;
    host.gatewayDown = [&](int) { ++downs; };
    SetProxyIMObserverHost(host);

    // Without plug-ins only the host hears of it.
    m_observer.OnConnectionState(ProxyIMSession::ConnectionStateDisconnected);
    EXPECT_EQ(downs, 1);

    GetProxyIMSession().AddProtocolPlugin(3, icq.GetPluginWindow());
    GetProxyIMSession().AddProtocolPlugin(1, vexlo.GetPluginWindow());
    // None of these four states is the disconnected one, so neither the plug-ins nor the host may
    // hear of them.
    for (int state = 1; state <= 4; ++state)
        m_observer.OnConnectionState(state);
    EXPECT_TRUE(Deliver(icq).empty());
    EXPECT_EQ(downs, 1);

    // This report names no network; each registered plug-in gets one error with the number 1, and
    // the host is called once, not once per plug-in.
    m_observer.OnConnectionState(ProxyIMSession::ConnectionStateDisconnected);
    EXPECT_EQ(downs, 2);
    for (RecordingPlugin* plugin : {&icq, &vexlo}) {
        const auto received = Deliver(*plugin);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].command, kCommandOnError);
        EXPECT_EQ(received[0].value, 1u);
    }
}

// The host hears why the link ended: the reason the session gave just before its end, or the
// plain end when it gave none. A reason is not kept for a later end after a new attempt.
TEST_F(SessionObserverTest, TheHostHearsWhyTheGatewayLinkEnded)
{
    std::vector<int> codes;
    ProxyIMObserverHost host;
    host.gatewayDown = [&](int code) { codes.push_back(code); };
    SetProxyIMObserverHost(host);
    struct Case
    {
        const char* name;
        std::vector<int> refusals; // OnLinkRefused: 0 refused, 1 no gateway, -1 another state
        int code;
    };
    // In the last case OnLinkRefused(false) notes a refusal and the token request clears it, so
    // the end counts as plain. With {0, 1} the second reason replaces the first.
    const Case cases[] = {
        {"plain end", {}, ProxyIMErrorGatewayDown},
        {"refused", {0}, ProxyIMErrorGatewayRefused},
        {"no gateway", {1}, ProxyIMErrorNoGateway},
        {"the latest reason", {0, 1}, ProxyIMErrorNoGateway},
        {"a new attempt meanwhile", {0, -1}, ProxyIMErrorGatewayDown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        codes.clear();
        for (const int refusal : c.refusals) {
            if (refusal < 0)
                m_observer.OnConnectionState(ProxyIMSession::ConnectionStateRequestingToken);
            else
                m_observer.OnLinkRefused(refusal == 1);
        }
        m_observer.OnConnectionState(ProxyIMSession::ConnectionStateDisconnected);
        // The next end without a reason is a plain one again.
        m_observer.OnConnectionState(ProxyIMSession::ConnectionStateDisconnected);
        // Two ends give two codes, and the first uses up the reason: "refused" yields
        // ProxyIMErrorGatewayRefused, then ProxyIMErrorGatewayDown.
        EXPECT_EQ(codes, (std::vector<int>{c.code, ProxyIMErrorGatewayDown}));
    }
}

TEST_F(SessionObserverTest, OfferedNetworksPicturesAndPropertiesGoToTheHost)
{
    // No plug-in is registered here. The callbacks copy what they are given into these lists,
    // which are compared after all the reports.
    std::vector<std::vector<ProxyIMNetworkEntry>> offered;
    std::vector<std::pair<int, std::size_t>> pictures;
    std::vector<std::tuple<int, bool, std::string, std::string>> properties;
    ProxyIMObserverHost host;
    host.protocolsOffered = [&](const auto& list) { offered.push_back(list); };
    host.statusImages = [&](int id, const auto& bytes) { pictures.emplace_back(id, bytes.size()); };
    host.property = [&](int id, bool found, const std::string& name, const std::string& value) {
        properties.emplace_back(id, found, name, value);
    };
    int unreachable = 0;
    host.gatewayUnreachable = [&] { ++unreachable; };
    SetProxyIMObserverHost(host);

    m_observer.OnLinkUnreachable();
    EXPECT_EQ(unreachable, 1);
    m_observer.OnProtocols({{u"ICQ", 3}, {u"Vexlonet", 1}});
    // A second offer reaches the host as a list of its own and is not merged with the first.
    m_observer.OnProtocols({{u"MSN", 2}});
    m_observer.OnProtocolStatusBitmap(3, std::vector<std::uint8_t>(54, 0));
    m_observer.OnProtocolProperty(1, true, u"VEXLO_SIP_DOMAIN", u"sip.\u00E9xample");
    // A property that was not found is still passed on, with found false, so the host gets an
    // answer either way.
    m_observer.OnProtocolProperty(1, false, u"", u"");

    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].size(), 2u);
    ASSERT_EQ(offered[1].size(), 1u);
    EXPECT_EQ(offered[1][0].networkId, 2);
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0], std::make_pair(3, std::size_t{54}));
    ASSERT_EQ(properties.size(), 2u);
    // The reverse of the links: UTF-16 comes in and the host gets UTF-8, U+00E9 becoming C3 A9.
    EXPECT_EQ(properties[0], std::make_tuple(1, true, std::string("VEXLO_SIP_DOMAIN"),
                                             std::string("sip.\xC3\xA9xample")));
    EXPECT_FALSE(std::get<1>(properties[1]));
}

TEST_F(SessionObserverTest, ItUnregistersItselfOnlyWhenItIsTheSessionsObserver)
{
    // The session must not call a destroyed observer, nor lose a newer one.
    auto first = std::make_unique<ProxyIMSessionObserver>();
    ProxyIMSessionObserver second;
    // With second registered, destroying first has to leave the registration alone. It is emptied
    // by hand while second still exists, so the session keeps no pointer to a local.
    GetProxyIMSession().SetObserver(&second);
    first.reset();
    GetProxyIMSession().SetObserver(nullptr);
}

} // namespace
} // namespace vexlo
