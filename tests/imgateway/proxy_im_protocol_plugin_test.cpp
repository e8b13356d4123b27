#include "imgateway/proxy_im_protocol_plugin.h"

#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "platform/text/text.h"
#include "imgateway/proxy_im_payloads.h"
#include "imgateway/proxy_im_session.h"
#include "imgateway/session_observer.h"
#include "platform/win/message.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// One host service call as the plug-in made it, with what its record said.
struct HostCall
{
    std::u16string service;
    std::int32_t state = -1;                // SetProtocolStatus
    std::vector<BuddyStatusRecord> buddies; // SetMultiBuddyStatus (texts not kept)
    std::vector<std::u16string> texts;      // buddy descriptions; message sender and text
};

// The host side: a window that records the services a plug-in calls.
class RecordingHost
{
public:
    RecordingHost()
    {
        m_window = platform::CreateMessageWindow(
            [this](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                   platform::LPARAM lParam) -> platform::LRESULT {
                if (message != WM_PLUGIN_COMMAND)
                    return platform::DefWindowProc(hwnd, message, wParam, lParam);
                const auto* record = reinterpret_cast<const PluginCommandRecord*>(lParam);
                HostCall call;
                call.service = record->name;
                if (call.service == u"SetProtocolStatus") {
                    call.state = reinterpret_cast<const ProtocolStatusRecord*>(record->data)->state;
                } else if (call.service == u"SetMultiBuddyStatus") {
                    const auto* const* entries =
                        reinterpret_cast<const BuddyStatusRecord* const*>(record->data);
                    for (std::size_t i = 0; i < record->value; ++i) {
                        call.buddies.push_back(*entries[i]);
                        call.texts.emplace_back(entries[i]->text);
                    }
                } else if (call.service == u"NewMessage") {
                    const auto* m = reinterpret_cast<const NewMessageRecord*>(record->data);
                    call.texts = {m->address, m->text, m->network};
                }
                calls.push_back(call);
                return 0;
            });
    }
    ~RecordingHost() { platform::DestroyWindow(m_window); }
    platform::HWND Window() const { return m_window; }

    std::vector<std::int32_t> States() const
    {
        std::vector<std::int32_t> states;
        for (const HostCall& call : calls) {
            if (call.service == u"SetProtocolStatus")
                states.push_back(call.state);
        }
        return states;
    }
    int Count(std::u16string_view service) const
    {
        int count = 0;
        for (const HostCall& call : calls)
            count += call.service == service;
        return count;
    }

    std::vector<HostCall> calls;

private:
    platform::HWND m_window = nullptr;
};

class ProxyIMPluginTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_liveRecords = CountLiveHostCommandRecords();
        GetProxyIMSession().SetTicketRequester([] { return false; });
        plugin = std::make_unique<ProxyIMProtocolPlugin>(3, u"ICQ");
        plugin->Initialize(51003, "/nonexistent/");
        plugin->CPlugin::SetHostWindow(host.Window());
    }
    void TearDown() override
    {
        plugin.reset();
        platform::PumpMessages();
        GetProxyIMSession().Reset();
        GetProxyIMSession().SetTicketRequester({});
        EXPECT_EQ(CountLiveHostCommandRecords(), m_liveRecords) << "command records leaked";
    }

    int Command(const char16_t* name, std::uintptr_t value = 0, std::uintptr_t data = 0)
    {
        return plugin->OnCommand(name, value, data);
    }
    // As the observer delivers it: posted, with a heap payload.
    void Post(const char16_t* name, std::uintptr_t value,
              std::unique_ptr<ProxyIMPayload> payload = nullptr)
    {
        ASSERT_TRUE(PostPluginCommand(plugin->GetPluginWindow(), name, value,
                                      reinterpret_cast<std::uintptr_t>(payload.release())));
        platform::PumpMessages();
    }

    RecordingHost host;
    std::unique_ptr<ProxyIMProtocolPlugin> plugin;
    long m_liveRecords = 0;
};

TEST_F(ProxyIMPluginTest, ItIsTheNetworksPluginUnderItsKey)
{
    EXPECT_EQ(plugin->GetKey(), u"ICQ");
    EXPECT_TRUE(plugin->IsProxyIMPlugin());
    EXPECT_EQ(GetProxyIMSession().GetProtocolPlugin(3), plugin->GetPluginWindow());
    const PluginInfo* info = plugin->GetPluginInfo();
    EXPECT_TRUE(IsValidPluginInfo(info));
    EXPECT_EQ(PluginTextView(info->description), u"ICQ");
    EXPECT_EQ(info->version, 0x1000000u);

    ProxyIMProtocolPlugin jabber(4, u"Jabber");
    EXPECT_EQ(jabber.GetKey(), u"proxyim_4_Jabber");

    // Gone: the observer finds no window for its network any more.
    plugin.reset();
    EXPECT_EQ(GetProxyIMSession().GetProtocolPlugin(3), nullptr);
}

TEST_F(ProxyIMPluginTest, RemovingTheGatewayPluginsShutsThemDown)
{
    plugin.reset();
    PluginManager& manager = GetPluginManager();
    ProxyIMProtocolPlugin* made = nullptr;
    manager.SetProxyIMPluginFactory([&made](std::uint32_t network, const std::string& name, int id,
                                            const std::string& path) -> std::unique_ptr<Plugin> {
        auto created = std::make_unique<ProxyIMProtocolPlugin>(static_cast<int>(network),
                                                               platform::Utf8ToUtf16(name));
        created->Initialize(id, path);
        made = created.get();
        return created;
    });
    ASSERT_NE(manager.AddProxyIMPlugin(3, "ICQ"), nullptr);
    ASSERT_NE(made, nullptr);
    made->CPlugin::SetHostWindow(host.Window());
    const platform::HWND window = made->GetPluginWindow();
    EXPECT_EQ(GetProxyIMSession().GetProtocolPlugin(3), window);

    manager.RemoveProxyIMPlugins();
    EXPECT_EQ(manager.FindProxyIMPlugin(3), nullptr);
    EXPECT_EQ(GetProxyIMSession().GetProtocolPlugin(3), nullptr);
    EXPECT_EQ(host.Count(u"RemoveStatusBarItem"), 1);
    // A command the observer posted just before is freed by the window, unanswered.
    EXPECT_TRUE(PostPluginCommand(window, kCommandOnConnected, 0, 0));
    platform::PumpMessages();
    manager.SetProxyIMPluginFactory({});
}

TEST_F(ProxyIMPluginTest, StatusTables)
{
    struct Case
    {
        const char16_t* command;
        int status;
        int expected;
    };
    const Case cases[] = {
        {u"GetIconIndex", 5, 8},           {u"GetIconIndex", 7, 6},
        {u"GetIconIndex", 3, 9},           {u"GetIconIndex", 12, 2},
        {u"GetIconIndex", 6, 0},           {u"GetBitmapIndex", 0, 8},
        {u"GetBitmapIndex", 0x1000000, 7}, {u"GetBitmapIndex", 1, 6},
        {u"GetBitmapIndex", 0x1000001, 5}, {u"GetBitmapIndex", 2, 4},
        {u"GetBitmapIndex", 3, 0},         {u"GetBitmapIndex", 0x1000003, 1},
        {u"GetBitmapIndex", 4, 0},         {u"GetBitmapIndex", 0x1000004, 1},
        {u"GetBitmapIndex", 99, 0},
    };
    for (const Case& c : cases) {
        std::int32_t out = -1;
        EXPECT_EQ(Command(c.command, c.status, reinterpret_cast<std::uintptr_t>(&out)), 0);
        EXPECT_EQ(out, c.expected) << c.status;
        EXPECT_EQ(Command(c.command, c.status, 0), 1) << "no out";
    }
    const int meta[][2] = {{0, 5}, {1, 7}, {2, 6}, {3, 12}, {4, 6}, {77, 6}};
    for (const auto& m : meta)
        EXPECT_EQ(Command(u"GetMetaStatus", m[0]), m[1]) << m[0];
    EXPECT_EQ(Command(u"NoSuchCommand"), 1);
}

TEST_F(ProxyIMPluginTest, FailuresReportTheirStatesAndNoticeOnceThenInAnInfoBar)
{
    // A refused login: failed, then login error; a box the first time, a bar after.
    Post(kCommandOnError, ProxyIMErrorRefused);
    EXPECT_EQ(host.States(), (std::vector<std::int32_t>{1, 0}));
    EXPECT_EQ(host.Count(u"MessageBox"), 1);
    Post(kCommandOnError, ProxyIMErrorRefused);
    EXPECT_EQ(host.Count(u"MessageBox"), 1);
    EXPECT_EQ(host.Count(u"CreateInfoBar"), 1);

    host.calls.clear();
    Post(kCommandOnError, ProxyIMErrorGatewayDown);
    EXPECT_EQ(host.States(), (std::vector<std::int32_t>{1, 1}));

    // Connected, then lost: offline; reconnecting after a success: offline, failed, connecting.
    host.calls.clear();
    Post(kCommandOnConnected, 0);
    EXPECT_TRUE(plugin->IsConnected());
    EXPECT_EQ(host.Count(u"GetBuddyList"), 1);
    Post(kCommandOnError, ProxyIMErrorInstanceLost);
    EXPECT_FALSE(plugin->IsConnected());
    Post(kCommandOnConnected, 0);
    Post(kCommandOnReconnecting, 0);
    EXPECT_EQ(host.States(), (std::vector<std::int32_t>{6, 6, 6, 6, 1, 3}));
}

TEST_F(ProxyIMPluginTest, ASilentSignOnThatFailsShowsNothing)
{
    Command(u"Connect", 1, 0); // no parameters: only the flag
    Post(kCommandOnError, ProxyIMErrorRefused);
    EXPECT_EQ(host.States(), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(host.Count(u"MessageBox"), 0);
    EXPECT_EQ(host.Count(u"CreateInfoBar"), 0);
}

TEST_F(ProxyIMPluginTest, BuddyStatusesBecomeOneMultiStatusCall)
{
    auto payload = std::make_unique<ProxyIMBuddyStatusPayload>();
    payload->buddies = {{u"100201", 0, u""},
                        {u"100202", 1, u"In a meeting"},
                        {u"100203", 4, u""},
                        {u"<img src=x>", 3, u"\u202Eevil"}};
    Post(kCommandOnStatus, 0, std::move(payload));
    ASSERT_EQ(host.Count(u"SetMultiBuddyStatus"), 1);
    const HostCall& call = host.calls.back();
    ASSERT_EQ(call.buddies.size(), 4u);
    const int expected[][3] = {{0, 5, 8}, {0x1000001, 7, 5}, {4, 6, 0}, {0x1000003, 12, 1}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(call.buddies[i].kind, expected[i][0]) << i;
        EXPECT_EQ(call.buddies[i].status, expected[i][1]) << i;
        EXPECT_EQ(call.buddies[i].value, expected[i][2]) << i;
    }
    EXPECT_EQ(call.texts[1], u"In a meeting");
    EXPECT_EQ(call.texts[3], u"\u202Eevil");
}

TEST_F(ProxyIMPluginTest, AMessageReachesTheHostWithItsNetwork)
{
    auto payload = std::make_unique<ProxyIMTextPayload>();
    payload->senderId = u"100201";
    payload->text = u"Hello <b>there</b>";
    payload->time = 1700000000;
    Post(kCommandOnTextMessage, 0, std::move(payload));
    ASSERT_EQ(host.Count(u"NewMessage"), 1);
    const HostCall& message = host.calls.front();
    EXPECT_EQ(message.texts,
              (std::vector<std::u16string>{u"100201", u"Hello <b>there</b>", u"ICQ"}));
    EXPECT_EQ(host.Count(u"GetBuddyList"), 1);
}

TEST_F(ProxyIMPluginTest, LinksAndEveryPayloadAreTakenAndFreed)
{
    auto links = std::make_unique<ProxyIMLinksPayload>();
    links->firstLink = u"https://a";
    links->secondLink = u"https://b";
    Post(kCommandOnProtocolLinks, 0, std::move(links));
    ProtocolLinks out{sizeof(ProtocolLinks), nullptr, nullptr};
    EXPECT_EQ(Command(u"GetLinks", 0, reinterpret_cast<std::uintptr_t>(&out)), 0);
    EXPECT_EQ(PluginTextView(out.first), u"https://b");
    EXPECT_EQ(PluginTextView(out.second), u"https://a");
    ProtocolLinks wrong{4, nullptr, nullptr};
    EXPECT_EQ(Command(u"GetLinks", 0, reinterpret_cast<std::uintptr_t>(&wrong)), 1);

    // Failed or empty lists add nothing; their payloads are freed all the same (the leak
    // checker of the sanitizer builds watches).
    auto failed = std::make_unique<ProxyIMImportedPayload>();
    failed->contacts.resize(2);
    Post(kCommandOnRizerodsImported, 0, std::move(failed));
    auto found = std::make_unique<ProxyIMFoundPayload>();
    found->succeeded = true;
    found->contacts.resize(1);
    Post(kCommandOnRizerodsSearched, 0, std::move(found));
    Post(kCommandOnStatus, 0, std::make_unique<ProxyIMBuddyStatusPayload>());
    EXPECT_EQ(host.Count(u"AddBuddyInfo"), 0);
    EXPECT_EQ(host.Count(u"SetMultiBuddyStatus"), 0);

    auto imported = std::make_unique<ProxyIMImportedPayload>();
    imported->succeeded = true;
    imported->contacts = {{u"100201", u"", u"", u"gus", u"Gustav", u"", {u"Friends"}, u""},
                          {u"100202", u"", u"", u"", u"Ivan", u"", {}, u""}};
    Post(kCommandOnRizerodsImported, 0, std::move(imported));
    EXPECT_EQ(host.Count(u"AddBuddyInfo"), 2);
}

TEST_F(ProxyIMPluginTest, SendingNeedsARecipientAndAText)
{
    EXPECT_EQ(Command(u"SendMessage", 0, reinterpret_cast<std::uintptr_t>(u"hi")), 1);
    EXPECT_EQ(Command(u"SendMessage", reinterpret_cast<std::uintptr_t>(u"100201"),
                      reinterpret_cast<std::uintptr_t>(u"")),
              1);
    // Not signed on to the network: not sent.
    EXPECT_EQ(Command(u"SendMessage", reinterpret_cast<std::uintptr_t>(u"100201"),
                      reinterpret_cast<std::uintptr_t>(u"hi")),
              1);
    // Offline by the operator: the state is reported at once.
    EXPECT_EQ(Command(u"Disconnect"), 0);
    EXPECT_EQ(host.States(), (std::vector<std::int32_t>{6}));
}

} // namespace
} // namespace vexlo
