#include "core/text_helpers.h"
#include "imgateway/proxy_im_protocol_plugin.h"

#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/settings/account.h"
#include "core/settings/preferences.h"
#include "core/texts.h"
#include "platform/menu/menu.h"
#include "server/session_context.h"
#include "tests/support/forked_check.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"
#include "core/program_folders.h"
#include "platform/text/text.h"
#include "imgateway/proxy_im_payloads.h"
#include "imgateway/proxy_im_session.h"
#include "imgateway/session_observer.h"
#include "platform/win/message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace vexlo {
namespace {

// One host service call as the plug-in made it, with what its record said.
struct HostCall
{
    std::u16string service;
    std::uintptr_t value = 0;
    std::u16string key; // ShowPreferencesPage
    int stripWidth = 0; // AddProtocolPlugin, UpdateProtocolPluginImageList
    int stripHeight = 0;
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
                call.value = record->value;
                if (call.service == u"MessageBox") {
                    const auto* box = reinterpret_cast<const MessageBoxRecord*>(record->data);
                    call.texts = {box->text, box->heading};
                    call.state = static_cast<std::int32_t>(box->buttons);
                    if (box->result && !answers.empty()) {
                        *box->result = answers.front();
                        answers.erase(answers.begin());
                    }
                } else if (call.service == u"ShowPreferencesPage") {
                    call.key = PluginTextView(reinterpret_cast<const char16_t*>(record->data));
                } else if (call.service == u"AddProtocolPlugin" ||
                           call.service == u"UpdateProtocolPluginImageList") {
                    const auto* registration =
                        reinterpret_cast<const ProtocolRegistration*>(record->data);
                    if (const auto* strip =
                            reinterpret_cast<const PluginImageStrip*>(registration->bitmap)) {
                        call.stripWidth = strip->width;
                        call.stripHeight = strip->height;
                    }
                } else if (call.service == u"SetProtocolStatus") {
                    call.state = reinterpret_cast<const ProtocolStatusRecord*>(record->data)->state;
                } else if (call.service == u"SetMultiBuddyStatus") {
                    const auto* const* entries =
                        reinterpret_cast<const BuddyStatusRecord* const*>(record->data);
                    for (std::size_t i = 0; i < record->value; ++i) {
                        call.buddies.push_back(*entries[i]);
                        call.texts.emplace_back(entries[i]->text);
                    }
                } else if (call.service == u"CreateInfoBar") {
                    const auto* bar = reinterpret_cast<const InfoBarRecord*>(record->data);
                    call.texts = {bar->text, bar->caption};
                } else if (call.service == u"AddBuddyInfo") {
                    const auto* info = reinterpret_cast<const BuddyInfoRecord*>(record->data);
                    call.texts = {info->address, info->name, info->group};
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

    const HostCall* Last(std::u16string_view service) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
            if (it->service == service)
                return &*it;
        }
        return nullptr;
    }

    std::vector<HostCall> calls;
    // The buttons the operator presses in the next message boxes (6 yes, 7 no).
    std::vector<std::int32_t> answers;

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

// What the network's people write reaches the host whole: a NUL in a sender's id or a text
// (which the host reads as a C string) would cut the message short, or make the sender
// another contact whose id is the part before it. It is shown as U+FFFD; every other
// character stays as it came.
TEST_F(ProxyIMPluginTest, HostileSendersAndTextsReachTheHostWhole)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::u16string hostile = platform::Utf8ToUtf16(row.text);
        std::u16string expected = hostile;
        std::replace(expected.begin(), expected.end(), u'\0', u'\uFFFD');
        host.calls.clear();

        auto message = std::make_unique<ProxyIMTextPayload>();
        message->senderId = hostile;
        message->text = hostile;
        Post(kCommandOnTextMessage, 0, std::move(message));
        const HostCall* delivered = host.Last(u"NewMessage");
        ASSERT_NE(delivered, nullptr);
        EXPECT_EQ(delivered->texts, (std::vector<std::u16string>{expected, expected, u"ICQ"}));

        auto status = std::make_unique<ProxyIMBuddyStatusPayload>();
        status->buddies = {{hostile, 1, hostile}};
        Post(kCommandOnStatus, 0, std::move(status));
        const HostCall* presence = host.Last(u"SetMultiBuddyStatus");
        ASSERT_NE(presence, nullptr);
        ASSERT_EQ(presence->buddies.size(), 1u);
        EXPECT_EQ(presence->texts, (std::vector<std::u16string>{expected}));

        auto imported = std::make_unique<ProxyIMImportedPayload>();
        imported->succeeded = true;
        imported->contacts = {{hostile, u"", u"", u"", hostile, u"", {hostile}, u""}};
        Post(kCommandOnRizerodsImported, 0, std::move(imported));
        const HostCall* contact = host.Last(u"AddBuddyInfo");
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->texts, (std::vector<std::u16string>{expected, expected, expected}));
    }
}

// A text without a sender (a network's own notice) can open no chat: it is shown to the
// operator instead, with the network, in a box the first time and an information bar after.
// An empty one says nothing.
TEST_F(ProxyIMPluginTest, ATextWithoutASenderIsShownToTheOperator)
{
    auto empty = std::make_unique<ProxyIMTextPayload>();
    Post(kCommandOnTextMessage, 0, std::move(empty));
    EXPECT_TRUE(host.calls.empty());

    const std::u16string caption = platform::Utf8ToUtf16(LoadResString(492));
    bool first = true;
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        host.calls.clear();
        auto message = std::make_unique<ProxyIMTextPayload>();
        message->text = platform::Utf8ToUtf16(row.text);
        Post(kCommandOnTextMessage, 0, std::move(message));
        EXPECT_EQ(host.Count(u"NewMessage"), 0);
        std::u16string shown = platform::Utf8ToUtf16(row.text);
        std::replace(shown.begin(), shown.end(), u'\0', u'\uFFFD');
        std::u16string expected = platform::Utf8ToUtf16(LoadResString(61673));
        const std::size_t name = expected.find(u"%1");
        ASSERT_NE(name, std::u16string::npos);
        expected.replace(name, 2, u"\u2068ICQ\u2069");
        const std::size_t text = expected.find(u"%2");
        ASSERT_NE(text, std::u16string::npos);
        expected.replace(text, 2, platform::Utf8ToUtf16(IsolateText(platform::Utf16ToUtf8(shown))));
        const HostCall* notice = host.Last(first ? u"MessageBox" : u"CreateInfoBar");
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->texts, (std::vector<std::u16string>{expected, caption}));
        first = false;
    }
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

// A sign-on that fails, or that the gateway ends, says so, with the network and why: in a box
// the first time, in an information bar later. The network's name is the gateway's: it is
// shown as it came, set apart from the sentence, which stays whole around it. A gateway that
// refuses the program's link is said even after a silent sign-on (the one at start): nothing
// else would tell the operator that no network signs on.
TEST_F(ProxyIMPluginTest, SignOnFailuresSayWhichNetworkAndWhy)
{
    struct Case
    {
        int code;
        bool connectedFirst; // a success first: its box was the first notice
        std::uint32_t textId;
        std::uint32_t captionId;
        bool silent = false; // signed on by the program at start
    };
    const Case cases[] = {
        {ProxyIMErrorRefused, false, 35044, 35045},
        {ProxyIMErrorNoInstance, false, 61668, 35045},
        {ProxyIMErrorNoInstance, true, 61668, 35045},
        {ProxyIMErrorInstanceLost, true, 61670, 32927},
        {ProxyIMErrorInstanceLost, false, 61670, 32927},
        {ProxyIMErrorGatewayRefused, false, 61672, 35045},
        {ProxyIMErrorGatewayRefused, true, 61672, 35045},
        {ProxyIMErrorGatewayRefused, false, 61672, 35045, true},
        {ProxyIMErrorNoGateway, false, 61679, 35045, true},
        {ProxyIMErrorNoGateway, true, 61679, 35045},
        {ProxyIMErrorGatewayUnreachable, true, 61477, 35045},
    };
    std::vector<std::pair<std::string, std::string>> names{{"Plain", "Jabber"}};
    for (const test::HostileText& row : test::HostileTexts())
        names.emplace_back(row.name, row.text);
    for (const Case& c : cases) {
        for (const auto& [label, name] : names) {
            SCOPED_TRACE(testing::Message()
                         << c.code << " " << c.connectedFirst << " " << c.silent << " " << label);
            ProxyIMProtocolPlugin network(9, platform::Utf8ToUtf16(name));
            network.Initialize(51009, "/nonexistent/");
            network.CPlugin::SetHostWindow(host.Window());
            if (c.silent)
                network.OnCommand(u"Connect", 1, 0); // no parameters: only the flag
            if (c.connectedFirst)
                network.OnCommand(kCommandOnConnected, 0, 0);
            host.calls.clear();
            network.OnCommand(kCommandOnError, static_cast<std::uintptr_t>(c.code), 0);
            network.OnCommand(kCommandOnError, static_cast<std::uintptr_t>(c.code), 0);
            // The name as it came, a NUL (which would end the text) shown as U+FFFD.
            std::u16string shown = platform::Utf8ToUtf16(name);
            std::replace(shown.begin(), shown.end(), u'\0', u'\uFFFD');
            std::u16string expected = platform::Utf8ToUtf16(LoadResString(c.textId));
            const std::size_t insert = expected.find(u"%1");
            ASSERT_NE(insert, std::u16string::npos);
            expected.replace(insert, 2,
                             platform::Utf8ToUtf16(IsolateText(platform::Utf16ToUtf8(shown))));
            const std::u16string caption = platform::Utf8ToUtf16(LoadResString(c.captionId));
            std::vector<std::vector<std::u16string>> notices;
            for (const HostCall& call : host.calls) {
                if (call.service == u"MessageBox" || call.service == u"CreateInfoBar")
                    notices.push_back(call.texts);
            }
            ASSERT_EQ(notices.size(), 2u);
            for (const auto& notice : notices) {
                EXPECT_EQ(notice[0], expected);
                EXPECT_EQ(notice[1], caption);
            }
            EXPECT_EQ(host.Count(u"MessageBox"), c.connectedFirst ? 0 : 1);
            EXPECT_EQ(host.Count(u"CreateInfoBar"), c.connectedFirst ? 2 : 1);
        }
    }
}

// A gateway that cannot be reached now, while the session keeps trying: the network stays
// "connecting" and says why, in a box once for a sign-on the operator asked, never in one
// for the sign-on at start or for a later outage of a sign-on that had held.
TEST_F(ProxyIMPluginTest, AGatewayThatCannotBeReachedIsSaidOncePerSignOnAsked)
{
    struct Case
    {
        const char* name;
        std::uintptr_t silent; // the "Connect" flag: signed on by the program at start
        bool connectedFirst;   // the sign-on held before the gateway went away
        bool askedAgain;       // the operator signs on again between the two reports
        int boxes;
        int bars;
    };
    const Case cases[] = {
        {"asked", 0, false, false, 1, 1},
        {"asked twice", 0, false, true, 2, 0},
        {"at start", 1, false, false, 0, 2},
        {"held, then lost", 0, true, false, 0, 2},
    };
    std::u16string expected = platform::Utf8ToUtf16(LoadResString(61477));
    const std::size_t insert = expected.find(u"%1");
    ASSERT_NE(insert, std::u16string::npos);
    expected.replace(insert, 2, u"\u2068ICQ\u2069");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProxyIMProtocolPlugin network(9, u"ICQ");
        network.Initialize(51009, "/nonexistent/");
        network.CPlugin::SetHostWindow(host.Window());
        network.OnCommand(u"Connect", c.silent, 0); // no parameters: only the flag
        if (c.connectedFirst)
            network.OnCommand(kCommandOnConnected, 0, 0);
        host.calls.clear();
        network.OnCommand(kCommandOnError, ProxyIMErrorGatewayUnreachable, 0);
        if (c.askedAgain)
            network.OnCommand(u"Connect", 0, 0);
        network.OnCommand(kCommandOnError, ProxyIMErrorGatewayUnreachable, 0);
        EXPECT_EQ(host.Count(u"MessageBox"), c.boxes);
        EXPECT_EQ(host.Count(u"CreateInfoBar"), c.bars);
        for (const HostCall& call : host.calls) {
            if (call.service == u"MessageBox" || call.service == u"CreateInfoBar") {
                EXPECT_EQ(call.texts[0], expected);
            }
        }
        // Still signing on: no failed state.
        EXPECT_EQ(host.States(), std::vector<std::int32_t>{});
    }
}

// The network's contact list as the gateway sends it: a contact listed twice (in two groups)
// is offered once, and one without an id on the network, which could never be reached there,
// not at all.
TEST_F(ProxyIMPluginTest, ImportedContactsAreOfferedOncePerId)
{
    auto imported = std::make_unique<ProxyIMImportedPayload>();
    imported->succeeded = true;
    imported->contacts = {{u"100201", u"", u"", u"gus", u"Gustav", u"", {u"Friends"}, u""},
                          {u"", u"", u"", u"", u"Nobody", u"", {u"Friends"}, u""},
                          {u"100201", u"", u"", u"gus", u"Gustav", u"", {u"Work"}, u""},
                          {u"100202", u"", u"", u"", u"Ivan", u"", {}, u""}};
    Post(kCommandOnRizerodsImported, 0, std::move(imported));
    std::vector<std::vector<std::u16string>> offered;
    for (const HostCall& call : host.calls) {
        if (call.service == u"AddBuddyInfo")
            offered.push_back(call.texts);
    }
    EXPECT_EQ(offered, (std::vector<std::vector<std::u16string>>{{u"100201", u"Gustav", u"Friends"},
                                                                 {u"100202", u"Ivan", u""}}));
}

// The network did not give its contact list: the import window the operator opened stays
// empty, so the operator is told, with the network (its name as the gateway gave it), in a
// box the first time and an information bar after. An empty list that came is no failure.
TEST_F(ProxyIMPluginTest, AnImportTheNetworkRefusedIsToldWithTheNetwork)
{
    std::vector<std::pair<std::string, std::string>> names{{"Plain", "Jabber"}};
    for (const test::HostileText& row : test::HostileTexts())
        names.emplace_back(row.name, row.text);
    for (const auto& [label, name] : names) {
        SCOPED_TRACE(label);
        ProxyIMProtocolPlugin network(9, platform::Utf8ToUtf16(name));
        network.Initialize(51009, "/nonexistent/");
        network.CPlugin::SetHostWindow(host.Window());
        const auto reply = [&](bool succeeded) {
            auto imported = std::make_unique<ProxyIMImportedPayload>();
            imported->succeeded = succeeded;
            network.OnCommand(kCommandOnRizerodsImported, 0,
                              reinterpret_cast<std::uintptr_t>(imported.release()));
        };
        host.calls.clear();
        reply(true);
        EXPECT_TRUE(host.calls.empty());
        reply(false);
        reply(false);
        std::u16string shown = platform::Utf8ToUtf16(name);
        std::replace(shown.begin(), shown.end(), u'\0', u'\uFFFD');
        std::u16string expected = platform::Utf8ToUtf16(LoadResString(61613));
        const std::size_t insert = expected.find(u"%1");
        ASSERT_NE(insert, std::u16string::npos);
        expected.replace(insert, 2,
                         platform::Utf8ToUtf16(IsolateText(platform::Utf16ToUtf8(shown))));
        std::vector<std::vector<std::u16string>> notices;
        for (const HostCall& call : host.calls) {
            if (call.service == u"MessageBox" || call.service == u"CreateInfoBar")
                notices.push_back(call.texts);
        }
        EXPECT_EQ(notices, (std::vector<std::vector<std::u16string>>(
                               2, {expected, platform::Utf8ToUtf16(LoadResString(492))})));
        EXPECT_EQ(host.Count(u"MessageBox"), 1);
        EXPECT_EQ(host.Count(u"AddBuddyInfo"), 0);
    }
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

// --- the status menu and its commands ----------------------------------------------------------

class ProxyIMMenuTest : public ProxyIMPluginTest
{
protected:
    void SetUp() override
    {
        ProxyIMPluginTest::SetUp();
        ProxyIMPluginHost recording;
        recording.editStatusDescription = [this](const std::u16string& key, std::u16string& text) {
            edited.emplace_back(key, text);
            if (descriptionAnswer.empty())
                return false;
            text = descriptionAnswer;
            return true;
        };
        recording.addSearchResult =
            [this](const std::string& network, const std::string& rowId,
                   const std::vector<std::pair<std::string, std::string>>& properties) {
                if (!searchWindowOpen)
                    return false;
                rows.push_back({network, rowId, properties});
                return true;
            };
        recording.searchFinished = [this] { ++searchesFinished; };
        recording.searchFailed = [this](bool unanswered) {
            ++searchesFailed;
            searchesUnanswered += unanswered ? 1 : 0;
        };
        recording.restartApplication = [this] { ++restarts; };
        SetProxyIMPluginHost(std::move(recording));
    }
    void TearDown() override
    {
        SetProxyIMPluginHost({});
        Preferences& settings = GetSessionContext().settings;
        settings.GetAccounts().erase("ICQ");
        settings.RemoveImProtocol(3);
        ProxyIMPluginTest::TearDown();
    }
    void GiveAccount()
    {
        Account account;
        account.protocolKey = "ICQ";
        account.login = "demo-icq";
        account.password = "secret";
        GetSessionContext().settings.GetAccounts()["ICQ"] = account;
    }
    int Menu(unsigned command) { return Command(u"ProtocolHandler", command); }

    struct Row
    {
        std::string network;
        std::string rowId;
        std::vector<std::pair<std::string, std::string>> properties;
    };
    std::vector<std::pair<std::u16string, std::u16string>> edited;
    std::u16string descriptionAnswer;
    bool searchWindowOpen = true;
    std::vector<Row> rows;
    int searchesFinished = 0;
    int searchesFailed = 0;
    // Of those, the ones the gateway left unanswered.
    int searchesUnanswered = 0;
    int restarts = 0;
};

TEST_F(ProxyIMMenuTest, TheStatusMenuListsItsCommandsWithTheirTexts)
{
    platform::Menu menu;
    EXPECT_EQ(Command(u"GetMouseMenu", 0, reinterpret_cast<std::uintptr_t>(&menu)), 0);
    const platform::UINT expected[] = {34210, 213, 34234, 34206, 0, 34229, 0, 34207, 34208};
    ASSERT_EQ(menu.GetMenuItemCount(), static_cast<int>(std::size(expected)));
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        EXPECT_EQ(menu.GetMenuItemID(i), expected[i]) << i;
        if (expected[i]) {
            EXPECT_EQ(menu.ItemAt(i)->text, LoadResString(expected[i])) << i;
        }
    }
    EXPECT_EQ(menu.ItemAt(8)->text, "Account settings");
    EXPECT_EQ(Command(u"GetMouseMenu", 0, 0), 1) << "no menu to fill";
}

TEST_F(ProxyIMMenuTest, WithoutAnAccountEveryCommandOpensTheAccountSettings)
{
    for (const unsigned command : {34210u, 213u, 34234u, 34206u, 34229u, 34207u, 34208u}) {
        host.calls.clear();
        EXPECT_EQ(Menu(command), 0);
        ASSERT_EQ(host.Count(u"ShowPreferencesPage"), 1) << command;
        EXPECT_EQ(host.Last(u"ShowPreferencesPage")->value, 5u);
        EXPECT_EQ(host.Last(u"ShowPreferencesPage")->key, u"ICQ");
        EXPECT_TRUE(host.States().empty()) << command;
        EXPECT_TRUE(edited.empty());
        EXPECT_EQ(GetProxyIMSession().GetProtocolStatus(3), 4) << "nothing signed on";
    }
    // An account without a login is no account.
    Account empty;
    empty.protocolKey = "ICQ";
    GetSessionContext().settings.GetAccounts()["ICQ"] = empty;
    host.calls.clear();
    Menu(34210);
    EXPECT_EQ(host.Count(u"ShowPreferencesPage"), 1);
}

TEST_F(ProxyIMMenuTest, AStatusSignsOnFirstThenChangesTheStatus)
{
    GiveAccount();
    ProxyIMSession& session = GetProxyIMSession();
    struct Step
    {
        unsigned command;
        std::vector<std::int32_t> states; // reported by this step
        int gatewayStatus;                // the session's afterwards
    };
    const Step steps[] = {
        // Not signed on: the status signs the network on.
        {34210, {3}, 0},
        // Waiting for the network: the change is kept and sent with the sign-on.
        {213, {}, 1},
        {34234, {}, 3},
        // Disconnect without a description signs off.
        {34206, {6}, 4},
        {213, {3}, 1},
    };
    for (const Step& step : steps) {
        host.calls.clear();
        EXPECT_EQ(Menu(step.command), 0);
        EXPECT_EQ(host.States(), step.states) << step.command;
        EXPECT_EQ(session.GetProtocolStatus(3), step.gatewayStatus) << step.command;
        EXPECT_EQ(host.Count(u"ShowPreferencesPage"), 0);
    }
}

TEST_F(ProxyIMMenuTest, TheDescriptionIsEditedForTheNetworkAndKept)
{
    GiveAccount();
    // A stored description applied by the settings.
    EXPECT_EQ(Command(u"SetStatusText", 0, reinterpret_cast<std::uintptr_t>(u"Back at 3")), 0);
    Menu(34229);
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].first, u"ICQ");
    EXPECT_EQ(edited[0].second, u"Back at 3");

    // Confirmed: the next edit starts from the new text.
    descriptionAnswer = u"In a meeting";
    Menu(34229);
    descriptionAnswer.clear();
    Menu(34229);
    ASSERT_EQ(edited.size(), 3u);
    EXPECT_EQ(edited[2].second, u"In a meeting");

    // With a description, Disconnect keeps the network, shown offline with the text.
    Menu(34210);
    host.calls.clear();
    Menu(34206);
    EXPECT_EQ(host.States(), (std::vector<std::int32_t>{6}));
    EXPECT_EQ(GetProxyIMSession().GetProtocolStatus(3), 4);
}

TEST_F(ProxyIMMenuTest, DisablingTheNetworkAsksTwice)
{
    struct Case
    {
        std::vector<std::int32_t> answers;
        bool removed;
        int restarts;
    };
    // Not signed in, the list of enabled networks cannot be stored on the server: between
    // the two questions a box says so (answered OK, 1), as the next sign-in undoes it.
    const Case cases[] = {{{7}, false, 0}, {{6, 1, 7}, true, 0}, {{6, 1, 6}, true, 1}};
    Preferences& settings = GetSessionContext().settings;
    for (const Case& c : cases) {
        settings.AddImProtocol(3, "ICQ");
        host.calls.clear();
        host.answers = c.answers;
        restarts = 0;
        // No account needed to disable a network.
        EXPECT_EQ(Menu(34219), 0);
        EXPECT_EQ(host.Count(u"MessageBox"), static_cast<int>(c.answers.size()));
        const HostCall& first = host.calls.front();
        EXPECT_EQ(first.texts[0], u"Do you want to disable this protocol?");
        EXPECT_EQ(first.texts[1], u"Disable protocol");
        EXPECT_EQ(first.state, 4) << "yes and no";
        if (c.removed) {
            const HostCall* told = &host.calls.front();
            for (const HostCall& call : host.calls) {
                if (call.service == u"MessageBox" && &call != &host.calls.front()) {
                    told = &call;
                    break;
                }
            }
            EXPECT_EQ(platform::Utf16ToUtf8(told->texts[0]), LoadResString(61472));
            EXPECT_EQ(told->state, 0) << "OK alone";
        }
        EXPECT_EQ(settings.HasImProtocol(3), !c.removed);
        EXPECT_EQ(restarts, c.restarts);
        EXPECT_EQ(host.Count(u"ShowPreferencesPage"), 0);
    }
}

TEST_F(ProxyIMMenuTest, ImportingWithoutASignOnOffersTheAccountPage)
{
    for (const std::int32_t answer : {7, 6}) {
        host.calls.clear();
        host.answers = {answer};
        EXPECT_EQ(Command(u"ImportRizerodList"), 0);
        EXPECT_EQ(host.Count(u"ShowImportDialog"), 1);
        const HostCall* box = host.Last(u"MessageBox");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->texts[0], platform::Utf8ToUtf16(FormatResString(34942, "\u2068ICQ\u2069")));
        EXPECT_NE(box->texts[0].find(u"connect to \u2068ICQ\u2069 server"), std::u16string::npos);
        EXPECT_EQ(box->texts[1], u"Information");
        EXPECT_EQ(host.Count(u"ShowPreferencesPage"), answer == 6 ? 1 : 0);
    }
    // The menu's "Import contacts" only opens the import window.
    GiveAccount();
    host.calls.clear();
    Menu(34207);
    EXPECT_EQ(host.Count(u"ShowImportDialog"), 1);
    EXPECT_EQ(host.Count(u"MessageBox"), 0);
}

// An answer posted for a search just before the operator searched again reaches the plug-in
// after the new search started: it is not the new search's, whether it found people or failed.
TEST_F(ProxyIMMenuTest, AnEarlierSearchsAnswerDoesNotReachTheSearchWindow)
{
    struct Case
    {
        const char* what;
        bool succeeded;
        std::vector<ProxyIMFoundRizerod> contacts;
    };
    const Case cases[] = {
        {"people found", true, {{u"1", u"Anna", u"Berg", u"", u"", u""}}},
        {"failed", false, {}},
    };
    ProxyIMSession& session = GetProxyIMSession();
    const std::u16string text = u"lind";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rows.clear();
        searchesFinished = 0;
        searchesFailed = 0;
        const auto post = [&](std::uint32_t search) {
            auto payload = std::make_unique<ProxyIMFoundPayload>();
            payload->succeeded = c.succeeded;
            payload->contacts = c.contacts;
            payload->search = search;
            Post(kCommandOnRizerodsSearched, 0, std::move(payload));
        };
        const std::uint32_t earlier = session.StartSearch(3);
        // The window's next search: its request without the flag comes first.
        Command(u"SearchRizerods", reinterpret_cast<std::uintptr_t>(text.c_str()), 0);
        EXPECT_FALSE(session.IsCurrentSearch(3, earlier));
        post(earlier);
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(searchesFinished, 0);
        EXPECT_EQ(searchesFailed, 0);
        // The current search's own answer is taken.
        post(session.StartSearch(3));
        EXPECT_EQ(rows.size(), c.contacts.size());
        EXPECT_EQ(searchesFinished, c.succeeded ? 1 : 0);
        EXPECT_EQ(searchesFailed, c.succeeded ? 0 : 1);
    }
}

TEST_F(ProxyIMMenuTest, FoundPeopleBecomeRowsOfTheSearchWindow)
{
    const auto post = [this](bool succeeded, std::vector<ProxyIMFoundRizerod> contacts,
                             ProxyIMSearchState state = ProxyIMSearchState::Ended) {
        auto payload = std::make_unique<ProxyIMFoundPayload>();
        payload->succeeded = succeeded;
        payload->contacts = std::move(contacts);
        payload->state = state;
        Post(kCommandOnRizerodsSearched, 0, std::move(payload));
    };
    struct Case
    {
        ProxyIMFoundRizerod found;
        const char* name;
    };
    const Case cases[] = {
        {{u"1", u"Anna", u"Berg", u"", u"+4670", u"anna@x"}, "Anna Berg"},
        {{u"2", u"Anna", u"", u"", u"", u""}, "Anna"},
        {{u"3", u"", u"Berg", u"", u"", u""}, "Berg"},
        {{u"4", u"", u"", u"annab", u"", u""}, "annab"},
        {{u"5", u"Anna", u"Berg", u"annab", u"", u""}, "Anna Berg (annab)"},
        {{u"6", u"Anna", u"Berg", u"Anna Berg", u"", u""}, "Anna Berg"},
    };
    std::vector<ProxyIMFoundRizerod> found;
    for (const Case& c : cases)
        found.push_back(c.found);
    post(true, found);
    ASSERT_EQ(rows.size(), std::size(cases));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto id = platform::Utf16ToUtf8(cases[i].found.rizerodId);
        EXPECT_EQ(rows[i].network, "ICQ");
        EXPECT_EQ(rows[i].rowId, "ICQ" + id);
        EXPECT_EQ(rows[i].properties, (std::vector<std::pair<std::string, std::string>>{
                                          {"name", cases[i].name},
                                          {"email", platform::Utf16ToUtf8(cases[i].found.email)},
                                          {"mobile", platform::Utf16ToUtf8(cases[i].found.mobile)},
                                          {"ICQ", id}}))
            << i;
    }
    EXPECT_EQ(searchesFinished, 1);

    // A failed answer adds nothing and ends the search as failed, saying whether the gateway
    // left it unanswered. An empty one adds nothing: it leaves the search running while more
    // answers are to come, and the last one ends it, or the window would say "Searching" for
    // ever. Entries without an id give no row: an answer of only those is one of nobody.
    const std::vector<ProxyIMFoundRizerod> none;
    const std::vector<ProxyIMFoundRizerod> withoutIds{{u"", u"Anna", u"Berg", u"", u"", u""},
                                                      {u"", u"", u"", u"annab", u"", u""}};
    struct Answer
    {
        const char* what;
        bool succeeded;
        const std::vector<ProxyIMFoundRizerod>* contacts;
        ProxyIMSearchState state;
        int finished;
        int failed;
        int unanswered;
    };
    const Answer answers[] = {
        {"failed", false, &found, ProxyIMSearchState::Ended, 0, 1, 0},
        {"left unanswered", false, &found, ProxyIMSearchState::Unanswered, 0, 1, 1},
        {"nobody found, more to come", true, &none, ProxyIMSearchState::GoesOn, 0, 0, 0},
        {"nobody found, the last answer", true, &none, ProxyIMSearchState::Ended, 1, 0, 0},
        {"entries without an id, more to come", true, &withoutIds, ProxyIMSearchState::GoesOn, 0, 0,
         0},
        {"entries without an id, the last answer", true, &withoutIds, ProxyIMSearchState::Ended, 1,
         0, 0},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.what);
        rows.clear();
        searchesFinished = 0;
        searchesFailed = 0;
        searchesUnanswered = 0;
        post(answer.succeeded, *answer.contacts, answer.state);
        EXPECT_TRUE(rows.empty());
        EXPECT_EQ(searchesFinished, answer.finished);
        EXPECT_EQ(searchesFailed, answer.failed);
        EXPECT_EQ(searchesUnanswered, answer.unanswered);
    }
    searchesFinished = 0;

    // What the network sends stays the same characters.
    std::vector<ProxyIMFoundRizerod> hostile;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.validUtf8)
            hostile.push_back({u"9", platform::Utf8ToUtf16(row.text), u"", u"", u"", u""});
    }
    post(true, hostile);
    ASSERT_EQ(rows.size(), hostile.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(platform::Utf8ToUtf16(rows[i].properties[0].second), hostile[i].firstName);

    // No search window: nothing added, nothing finished.
    rows.clear();
    searchWindowOpen = false;
    post(true, found);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(searchesFinished, 1) << "only the hostile rows' search finished";
}

TEST_F(ProxyIMMenuTest, ANetworkWithoutItsPictureShowsTheProgramsOwn)
{
    // A network no picture was ever stored for.
    ProxyIMProtocolPlugin network(77, u"Test");
    network.Initialize(51077, "/nonexistent/");
    network.CPlugin::SetHostWindow(host.Window());
    network.Register();
    const HostCall* registration = host.Last(u"AddProtocolPlugin");
    ASSERT_NE(registration, nullptr);
    EXPECT_EQ(registration->stripHeight, 16);
    EXPECT_EQ(registration->stripWidth, 160);

    // Each index the plug-in answers has its own picture; online and away differ.
    const StatusStripPixels strip = DefaultStatusStrip();
    const auto centre = [&strip](int image) {
        return strip.pixels[8 * static_cast<std::size_t>(strip.width) + image * 16 + 4];
    };
    for (int image = 0; image < 10; ++image)
        EXPECT_NE(centre(image), 0xFFFF00FFu) << image << " is empty";
    EXPECT_NE(centre(8), centre(6));
    EXPECT_NE(centre(8), centre(0));
    EXPECT_NE(centre(9), centre(8));
    EXPECT_EQ(strip.pixels.front(), 0xFFFF00FFu) << "the corners stay transparent";
}

// Whatever stands under the stored picture's name (a pipe, a device, a folder) is no picture:
// the network registers at once with the program's own, never held at its opening nor
// filling memory from it.
TEST_F(ProxyIMMenuTest, WhatIsNoPictureUnderItsNameHoldsNoRegistration)
{
    test::ScopedXdgHome home;
    const std::filesystem::path folder = GetProgramFolder(kProxyImProtocolsFolder);
    std::filesystem::create_directories(folder);
    const std::string stored = (folder / "status_77.bmp").string();
    for (const test::NoFile& c : test::kNoFiles) {
        SCOPED_TRACE(c.name);
        c.make(stored);
        EXPECT_EQ(test::RunInChild(c.seconds,
                                   [&] {
                                       ProxyIMProtocolPlugin network(77, u"Test");
                                       network.Initialize(51077, "/nonexistent/");
                                       network.CPlugin::SetHostWindow(host.Window());
                                       network.Register();
                                       const HostCall* registration =
                                           host.Last(u"AddProtocolPlugin");
                                       return registration && registration->stripWidth == 160 &&
                                              registration->stripHeight == 16;
                                   }),
                  0);
        std::filesystem::remove(stored);
    }
}

TEST_F(ProxyIMMenuTest, TheGatewaysPictureReachesTheNetworksPanes)
{
    // A 32x16 24-bit strip: two pictures.
    std::vector<std::uint8_t> bmp(54 + 32 * 16 * 3, 0x40);
    const auto put32 = [&bmp](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<std::uint32_t>(bmp.size()));
    put32(6, 0);
    put32(10, 54);
    put32(14, 40);
    put32(18, 32);
    put32(22, 16);
    bmp[26] = 1;
    bmp[27] = 0;
    bmp[28] = 24;
    bmp[29] = 0;
    for (std::size_t at = 30; at < 54; ++at)
        bmp[at] = 0;
    auto payload = std::make_unique<ProxyIMStatusImagesPayload>();
    payload->bitmap = bmp;
    Post(kCommandOnStatusImages, 0, std::move(payload));
    const HostCall* update = host.Last(u"UpdateProtocolPluginImageList");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->stripWidth, 32);
    EXPECT_EQ(update->stripHeight, 16);

    // Bytes that are no picture change nothing.
    host.calls.clear();
    auto broken = std::make_unique<ProxyIMStatusImagesPayload>();
    broken->bitmap = {'B', 'M', 1, 2, 3};
    Post(kCommandOnStatusImages, 0, std::move(broken));
    EXPECT_EQ(host.Count(u"UpdateProtocolPluginImageList"), 0);
}

} // namespace
} // namespace vexlo
