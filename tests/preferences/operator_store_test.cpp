#include "core/settings/operator_store.h"

#include "core/password_crypto.h"
#include "core/program_log.h"
#include "core/settings/preferences.h"
#include "platform/registry/registry.h"
#include "preferences/cipher_identity.h"
#include "server/session_context.h"
#include "platform/text/text.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vexlo;

namespace {

class OperatorTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        GetSessionContext().settings.SetAt("DefaultServerAddress", kBuiltInServerHost);
        AssignOperatorRef(nullptr, GetOperatorStore());
    }
};

} // namespace

TEST_F(OperatorTest, NewProfileStartsWithTheDefaults)
{
    Operator profile("anna@example.com");
    EXPECT_EQ(profile.GetId(), "anna@example.com");
    EXPECT_EQ(profile.GetServer(), kBuiltInServerHost);
    EXPECT_EQ(profile.GetServerPort(), 443);
    EXPECT_EQ(profile.m_proxyPort, 8080);
    EXPECT_EQ(profile.m_proxyType, Operator::kDirectConnection);
    EXPECT_EQ(profile.m_status, 5);
    EXPECT_TRUE(profile.m_savePassword);
    EXPECT_EQ(profile.GetPassword(), "");
    EXPECT_EQ(profile.GetRefCount(), 0);
}

TEST_F(OperatorTest, ServerHostDefaultFollowsTheSetting)
{
    GetSessionContext().settings.SetAt("DefaultServerAddress", "chat.example.com");
    EXPECT_EQ(Operator().GetServer(), "chat.example.com");
    GetSessionContext().settings.SetAt("DefaultServerAddress", "");
    EXPECT_EQ(Operator().GetServer(), kBuiltInServerHost);
}

TEST_F(OperatorTest, AddressesSplitAtTheColon)
{
    const struct
    {
        const char* address;
        const char* host;
        int serverPort;
        int proxyPort;
        const char* joined;
    } cases[] = {
        {"chat.example.com:8443", "chat.example.com", 8443, 8443, "chat.example.com:8443"},
        {"chat.example.com", "chat.example.com", 443, 8080, nullptr},
        {"chat.example.com:", "chat.example.com", 443, 8080, nullptr},
        {"::chat.example.com:99", "chat.example.com", 99, 99, "chat.example.com:99"},
        {"chat.example.com::99", "chat.example.com", 99, 99, "chat.example.com:99"},
        {"chat.example.com:abc", "chat.example.com", 0, 0, "chat.example.com:0"},
        // No port: neither cut down to another one nor taken below zero.
        {"chat.example.com:4294967297", "chat.example.com", 0, 0, "chat.example.com:0"},
        {"chat.example.com:65536", "chat.example.com", 0, 0, "chat.example.com:0"},
        {"chat.example.com:-443", "chat.example.com", 0, 0, "chat.example.com:0"},
        {"chat.example.com:65535", "chat.example.com", 65535, 65535, "chat.example.com:65535"},
        {"", "", 443, 8080, ""},
        {":::", "", 443, 8080, ""},
        // Blanks pasted around the name are no part of it: kept, the name could not be
        // looked up and the sign-in would fail with an address that looks right.
        {" chat.example.com:8443", "chat.example.com", 8443, 8443, "chat.example.com:8443"},
        {"chat.example.com \t: 8443 ", "chat.example.com", 8443, 8443, "chat.example.com:8443"},
        {"\tchat.example.com ", "chat.example.com", 443, 8080, nullptr},
        {"   ", "", 443, 8080, ""},
    };
    for (const auto& c : cases) {
        Operator profile;
        profile.SetServerAddress(c.address);
        EXPECT_EQ(profile.GetServer(), c.host) << c.address;
        EXPECT_EQ(profile.GetServerPort(), c.serverPort) << c.address;
        profile.SetProxyAddress(c.address);
        EXPECT_EQ(profile.m_proxyHost, c.host) << c.address;
        EXPECT_EQ(profile.m_proxyPort, c.proxyPort) << c.address;
        if (c.joined) {
            EXPECT_EQ(profile.GetServerAddress(), c.joined) << c.address;
            EXPECT_EQ(profile.GetProxyAddress(), c.joined) << c.address;
        }
    }
    Operator profile;
    profile.SetServerAddress("chat.example.com");
    EXPECT_EQ(profile.GetServerAddress(), "chat.example.com:443");
    profile.SetProxyAddress("proxy.example.com");
    EXPECT_EQ(profile.GetProxyAddress(), "proxy.example.com:8080");
}

// Addresses that come from a hand-edited settings file or the "DefaultServerAddress" setting
// (the dialogs refuse IPv6 addresses) are read whole when they are IPv6 addresses, so that the
// sign-in can tell them as such instead of signing in to a host cut from them. Names and IPv4
// addresses keep their reading.
TEST_F(OperatorTest, StoredIpv6AddressesAreReadWhole)
{
    const struct
    {
        const char* address;
        const char* host;
        int serverPort; // the proxy's where it differs: 8080 for the server's 443
        const char* joined;
        bool ipv6;
    } cases[] = {
        {"::1:4443", "::1", 4443, "::1:4443", true},
        {"[::1]:4443", "::1", 4443, "::1:4443", true},
        {" [::1]:4443 ", "::1", 4443, "::1:4443", true},
        {"[::1]", "::1", 443, "::1:443", true},
        {"::1", "::1", 443, "::1:443", true},
        {"2001:db8::7", "2001:db8::7", 443, "2001:db8::7:443", true},
        {"2001:DB8::7:4443", "2001:DB8::7", 4443, "2001:DB8::7:4443", true},
        {"[fe80::1%eth0]:4443", "fe80::1%eth0", 4443, "fe80::1%eth0:4443", true},
        {"::ffff:10.0.0.1", "::ffff:10.0.0.1", 443, "::ffff:10.0.0.1:443", true},
        {"[::1]:99999", "::1", 0, "::1:0", true},
        // A colon with no port after it, or blanks around the port, as a name may have them:
        // cut at the first colon these would be host "1" or "2001", a host the address never
        // named, and the sign-in would go there.
        {"::1:", "::1", 443, "::1:443", true},
        {"2001:db8::7:", "2001:db8::7", 443, "2001:db8::7:443", true},
        {"[::1]:", "::1", 443, "::1:443", true},
        {"::1 : 4443", "::1", 4443, "::1:4443", true},
        {"::1: 4443 ", "::1", 4443, "::1:4443", true},
        // Colons alone name no host, as they never did.
        {"::", "", 443, "", false},
        {":::", "", 443, "", false},
        // Names and IPv4 addresses read as before.
        {"chat.example.com:4443", "chat.example.com", 4443, "chat.example.com:4443", false},
        {"10.0.0.1:4443", "10.0.0.1", 4443, "10.0.0.1:4443", false},
        {"cafe:8080:", "cafe", 8080, "cafe:8080", false},
        {"chat.example.com::99", "chat.example.com", 99, "chat.example.com:99", false},
        {"[chat.example.com]:4443", "[chat.example.com]", 4443, "[chat.example.com]:4443", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const bool defaultPort =
            c.serverPort == 443 && std::string_view(c.address).find("443") == std::string::npos;
        Operator profile("anna@example.com");
        profile.SetServerAddress(c.address);
        EXPECT_EQ(profile.GetServer(), c.host);
        EXPECT_EQ(profile.GetServerPort(), c.serverPort);
        EXPECT_EQ(profile.GetServerAddress(), c.joined);
        EXPECT_EQ(IsIpv6Address(profile.GetServerAddress()), c.ipv6);
        // What is written is read back the same.
        Operator again("anna@example.com");
        again.SetServerAddress(profile.GetServerAddress());
        EXPECT_EQ(again.GetServer(), c.host);
        EXPECT_EQ(again.GetServerPort(), c.serverPort);
        // The sign-in names the IPv6 address instead of trying it.
        EXPECT_EQ(profile.GetUnusableAddress(), c.ipv6 || c.serverPort == 0 ? c.joined : "");

        profile.SetProxyAddress(c.address);
        EXPECT_EQ(profile.m_proxyHost, c.host);
        EXPECT_EQ(profile.m_proxyPort, defaultPort ? 8080 : c.serverPort);
    }
    for (const char* setting : {"::1:4443", "[::1]:4443"}) {
        SCOPED_TRACE(setting);
        GetSessionContext().settings.SetAt("DefaultServerAddress", setting);
        Operator profile("anna@example.com");
        EXPECT_EQ(profile.GetServer(), "::1");
        EXPECT_EQ(profile.GetServerPort(), 4443);
        EXPECT_EQ(profile.GetUnusableAddress(), "::1:4443");
    }
}

// The proxy's host is stored on its own and read without parsing: an IPv6 host there is told
// too, while the proxy is used; a server that can be reached is not blamed for it.
TEST_F(OperatorTest, AnIpv6ProxyHostIsToldWhileTheProxyIsUsed)
{
    const struct
    {
        const char* host;
        int type;
        const char* unusable;
    } cases[] = {
        {"::1", Operator::kHttpProxy, "::1:3128"},
        {"[2001:db8::7]", Operator::kHttpProxy, "[2001:db8::7]:3128"},
        {"::1", Operator::kDirectConnection, ""},
        {"proxy.example.com", Operator::kHttpProxy, ""},
        {"10.0.0.3", Operator::kHttpProxy, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        Operator profile("anna@example.com");
        profile.SetServerAddress("chat.example.com:4443");
        profile.m_proxyType = c.type;
        profile.m_proxyHost = c.host;
        profile.m_proxyPort = 3128;
        EXPECT_EQ(profile.GetUnusableAddress(), c.unusable);
    }
}

TEST_F(OperatorTest, CopyKeepsStatusPendingPasswordAndCount)
{
    ResourceRef<Operator> held(new Operator("bob@example.com"));
    ResourceRef<Operator> heldTwice = held;
    Operator& source = *held;
    source.SetStoredPassword("0123456789abcdef0123456789abcdef");
    source.m_savePassword = false;
    source.SetServerAddress("a.example.com:1");
    source.m_proxyType = Operator::kHttpProxy;
    source.SetProxyAddress("p.example.com:3128");
    source.m_proxyLogin = "pl";
    source.m_proxyPassword = "pp";
    source.m_properties["licence"] = "4711";
    source.m_status = 7;
    source.m_pendingPassword = "pending";

    Operator copy("carol@example.com");
    copy.m_status = 12;
    copy.m_pendingPassword = "mine";
    copy.CopyFrom(source);

    EXPECT_EQ(copy.GetId(), "bob@example.com");
    EXPECT_EQ(copy.GetPassword(), source.GetPassword());
    EXPECT_FALSE(copy.m_savePassword);
    EXPECT_EQ(copy.GetServerAddress(), "a.example.com:1");
    EXPECT_EQ(copy.m_proxyType, Operator::kHttpProxy);
    EXPECT_EQ(copy.GetProxyAddress(), "p.example.com:3128");
    EXPECT_EQ(copy.m_proxyLogin, "pl");
    EXPECT_EQ(copy.m_proxyPassword, "pp");
    EXPECT_EQ(copy.m_properties, source.m_properties);
    EXPECT_EQ(copy.m_status, 12);
    EXPECT_EQ(copy.m_pendingPassword, "mine");
    EXPECT_EQ(copy.GetRefCount(), 0);
    EXPECT_EQ(source.GetRefCount(), 2);
}

TEST(OperatorStoreTest, FirstProfileBecomesDefaultAndDuplicatesAreRefused)
{
    OperatorStore store;
    EXPECT_FALSE(store.Add(nullptr));
    auto* anna = new Operator("anna@example.com");
    EXPECT_TRUE(store.Add(anna));
    EXPECT_EQ(store.GetDefaultId(), "anna@example.com");
    EXPECT_EQ(anna->GetRefCount(), 1);

    auto* twin = new Operator("anna@example.com");
    ResourceRef<Operator> holdTwin(twin);
    EXPECT_FALSE(store.Add(twin));
    EXPECT_EQ(twin->GetRefCount(), 1); // not taken by the store

    EXPECT_TRUE(store.Add(new Operator("bob@example.com")));
    EXPECT_EQ(store.GetDefaultId(), "anna@example.com");
    EXPECT_EQ(store.GetProfiles().GetCount(), 2u);
}

// A profile moves to a new key with its id; the default follows it; nothing moves onto a
// key that is taken, from one that is missing, or to an empty one.
TEST(OperatorStoreTest, RekeyMovesTheProfileAndTheDefaultOrChangesNothing)
{
    const struct
    {
        const char* name;
        const char* from;
        const char* to;
        bool moved;
    } rows[] = {
        {"default", "anna@example.com", "anna.b@example.com", true},
        {"other", "bob@example.com", "robert@example.com", true},
        {"taken", "anna@example.com", "bob@example.com", false},
        {"missing", "carol@example.com", "caroline@example.com", false},
        {"empty", "anna@example.com", "", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OperatorStore store;
        auto* anna = new Operator("anna@example.com");
        store.Add(anna);
        store.Add(new Operator("bob@example.com"));
        store.SetCurrent("anna@example.com");
        EXPECT_EQ(store.Rekey(row.from, row.to), row.moved);
        if (!row.moved) {
            EXPECT_EQ(store.GetIds(),
                      (std::vector<std::string>{"anna@example.com", "bob@example.com"}));
            EXPECT_EQ(store.GetDefaultId(), "anna@example.com");
            continue;
        }
        const ResourceRef<Operator> moved = store.Find(row.to);
        ASSERT_TRUE(moved);
        EXPECT_EQ(moved->GetId(), row.to);
        EXPECT_FALSE(store.Find(row.from));
        EXPECT_EQ(store.GetProfiles().GetCount(), 2u);
        EXPECT_EQ(store.GetDefaultId(), std::string(row.from) == "anna@example.com"
                                            ? std::string(row.to)
                                            : std::string("anna@example.com"));
        // The current profile is the same object, under its new id when it moved.
        EXPECT_EQ(store.GetCurrent(), anna);
    }
}

TEST(OperatorStoreTest, PresetDefaultIsKept)
{
    OperatorStore store;
    store.SetDefaultId("bob@example.com");
    store.Add(new Operator("anna@example.com"));
    EXPECT_EQ(store.GetDefaultId(), "bob@example.com");
}

TEST(OperatorStoreTest, SetCurrentCountsReferences)
{
    OperatorStore store;
    store.Add(new Operator("anna@example.com"));
    store.Add(new Operator("bob@example.com"));
    ResourceRef<Operator> anna = store.Find("anna@example.com");
    ResourceRef<Operator> bob = store.Find("bob@example.com");
    ASSERT_TRUE(anna && bob);
    EXPECT_EQ(anna->GetRefCount(), 2);

    store.SetCurrent("anna@example.com");
    EXPECT_EQ(store.GetCurrent(), anna.Get());
    EXPECT_EQ(anna->GetRefCount(), 3);
    store.SetCurrent("bob@example.com");
    EXPECT_EQ(anna->GetRefCount(), 2);
    EXPECT_EQ(bob->GetRefCount(), 3);
    store.SetCurrent("nobody@example.com");
    EXPECT_EQ(store.GetCurrent(), nullptr);
    EXPECT_EQ(bob->GetRefCount(), 2);
    EXPECT_FALSE(store.Find("nobody@example.com"));
}

TEST(OperatorStoreTest, AssignOperatorRefReleasesThePreviousAndKeepsTheSame)
{
    OperatorStore store;
    auto* first = new Operator("anna@example.com");
    ResourceRef<Operator> watch(first);
    AssignOperatorRef(first, store);
    EXPECT_EQ(first->GetRefCount(), 2);

    auto* second = new Operator("bob@example.com");
    AssignOperatorRef(second, store);
    EXPECT_EQ(store.GetCurrent(), second);
    EXPECT_EQ(first->GetRefCount(), 1);

    // The current profile, held by nothing else, stays alive when assigned again.
    AssignOperatorRef(second, store);
    EXPECT_EQ(store.GetCurrent(), second);
    EXPECT_EQ(second->GetRefCount(), 1);
    EXPECT_EQ(second->GetId(), "bob@example.com");
}

TEST_F(OperatorTest, CurrentIdAndCipherIdentityFollowTheCurrentProfile)
{
    OperatorStore& store = GetOperatorStore();
    AssignOperatorRef(nullptr, store);
    EXPECT_EQ(GetCurrentOperatorId(), "");
    EXPECT_EQ(MakeCipherIdentity("sip"), "ZTsip");

    if (!store.Find("anna@example.com"))
        store.Add(new Operator("anna@example.com"));
    store.SetCurrent("anna@example.com");
    EXPECT_EQ(GetCurrentOperatorId(), "anna@example.com");
    EXPECT_EQ(MakeCipherIdentity("proxyim_12_Jabber"), "ZTanna@example.comproxyim_12_Jabber");
    EXPECT_EQ(MakeCipherIdentity(""), "ZTanna@example.com");
}

// --- the registry form of the store ----------------------------------------------------------

namespace {

using vexlo::platform::Registry;

// A store of its own with a registry file of its own; the process-wide current profile and
// session status are put back afterwards.
class OperatorRegistryTest : public ::testing::Test
{
protected:
    OperatorRegistryTest() : m_registry((m_dir.path() / "registry.json").string()) {}

    void TearDown() override
    {
        AssignOperatorRef(nullptr, GetOperatorStore());
        GetSessionContext().status = kStatusOnline;
        GetProgramLog().SetViewSink(nullptr);
    }

    // A profile section as an older program (or another workstation's copy) left it.
    void WriteSection(int index, const std::string& id, int status = 5,
                      const std::string& server = "chat.example.com:443")
    {
        const std::string section = GetOperatorSectionName(index);
        m_registry.SetString(section, "ID", id);
        m_registry.SetDword(section, "SavePassword", 1);
        m_registry.SetString(section, "Password", "0123456789abcdef0123456789abcdef");
        m_registry.SetString(section, "Server", server);
        m_registry.SetDword(section, "Status", static_cast<std::uint32_t>(status));
        m_registry.SetString(section, "ProxyPassword", "proxy-secret");
    }

    // Lines of the program log while the test runs.
    std::vector<std::string>& CaptureLog()
    {
        GetProgramLog().SetViewSink(
            [this](const std::string& line, std::uint32_t) { m_log.push_back(line); });
        return m_log;
    }

    int CountLogLines(const std::string& text) const
    {
        int count = 0;
        for (const std::string& line : m_log)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    vexlo::test::TempDir m_dir;
    Registry m_registry;
    std::vector<std::string> m_log;
};

} // namespace

TEST(OperatorPasswordTest, PasswordIsKeptAsTheDigestOfTheTextOrAsGiven)
{
    const struct
    {
        const char* text;
        bool hash;
        const char* stored;
    } cases[] = {
        {"secret", true, "5ebe2294ecd0e0f08eab7690d2a6ee69"},
        {"secret", false, "secret"},
        {"", true, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        Operator profile("anna@example.com");
        profile.SetStoredPassword("something before");
        profile.SetPassword(c.text, c.hash);
        EXPECT_EQ(profile.GetPassword(), c.stored) << c.text << " " << c.hash;
    }
}

TEST_F(OperatorTest, DefaultServerAddressMayNameAPort)
{
    GetSessionContext().settings.SetAt("DefaultServerAddress", "localhost:4443");
    Operator profile("anna@example.com");
    EXPECT_EQ(profile.GetServer(), "localhost");
    EXPECT_EQ(profile.GetServerPort(), 4443);
}

TEST_F(OperatorRegistryTest, ProfilesRoundTripThroughTheRegistry)
{
    OperatorStore saved;
    auto* anna = new Operator("anna@example.com");
    anna->SetPassword("secret", true);
    anna->SetServerAddress("chat.example.com:8443");
    anna->m_proxyType = Operator::kHttpProxy;
    anna->SetProxyAddress("proxy.example.com:3128");
    anna->m_proxyLogin = "pl";
    anna->m_proxyPassword = "pp";
    anna->m_status = kStatusInvisible;
    anna->m_properties["licence"] = "4711";
    auto* bob = new Operator("12345");
    bob->SetPassword("hidden", true);
    bob->m_savePassword = false;
    saved.Add(anna);
    saved.Add(bob);
    saved.SetDefaultId("12345");
    saved.Save(m_registry);

    // Without "save password" the digest stays in memory for the session only.
    EXPECT_EQ(bob->GetPassword(), GetMd5String("hidden"));
    Registry reread(m_registry.FilePath());
    EXPECT_EQ(reread.GetString("Operators", "DefaultOperator"), "12345");
    EXPECT_EQ(reread.GetDword("Operators", "Count"), 2u);
    EXPECT_EQ(reread.GetString("Operator_0", "ID"), "12345"); // map order
    EXPECT_EQ(reread.GetString("Operator_0", "Password"), "");
    EXPECT_EQ(reread.GetString("Operator_1", "ProxyAddress"), "proxy.example.com");

    OperatorStore loaded;
    loaded.Load(reread);
    ASSERT_EQ(loaded.GetIds(), (std::vector<std::string>{"12345", "anna@example.com"}));
    const ResourceRef<Operator> a = loaded.Find("anna@example.com");
    EXPECT_TRUE(a->m_savePassword);
    EXPECT_EQ(a->GetPassword(), GetMd5String("secret"));
    EXPECT_EQ(a->GetServerAddress(), "chat.example.com:8443");
    EXPECT_EQ(a->m_proxyType, Operator::kHttpProxy);
    EXPECT_EQ(a->GetProxyAddress(), "proxy.example.com:3128");
    EXPECT_EQ(a->m_proxyLogin, "pl");
    EXPECT_EQ(a->m_proxyPassword, "pp");
    EXPECT_EQ(a->m_status, kStatusInvisible);
    EXPECT_EQ(a->m_properties.at("licence"), "4711");
    const ResourceRef<Operator> b = loaded.Find("12345");
    EXPECT_FALSE(b->m_savePassword);
    EXPECT_EQ(b->GetPassword(), "");
    EXPECT_EQ(b->m_properties.count("licence"), 0u);
    EXPECT_EQ(loaded.GetDefaultId(), "12345");
}

TEST_F(OperatorRegistryTest, LoadReadsOnlyCountedSectionsAndDropsRepeatedIds)
{
    std::vector<std::string>& log = CaptureLog();
    m_registry.SetDword("Operators", "Count", 4);
    WriteSection(0, "anna@example.com");
    WriteSection(1, "");                 // blanked: skipped
    WriteSection(2, "anna@example.com"); // the same id again
    WriteSection(3, "bob@example.com");
    WriteSection(4, "stale@example.com"); // above the count

    OperatorStore store;
    store.Load(m_registry);
    EXPECT_EQ(store.GetIds(), (std::vector<std::string>{"anna@example.com", "bob@example.com"}));
    EXPECT_EQ(CountLogLines("Settings.Error: Failed to add operator anna@example.com"), 1)
        << log.size();
    // No stored default: the first profile loaded became the default, and so current.
    EXPECT_EQ(store.GetDefaultId(), "anna@example.com");
    ASSERT_NE(store.GetCurrent(), nullptr);
    EXPECT_EQ(store.GetCurrent()->GetId(), "anna@example.com");
}

// A damaged or hostile settings file may give any count: the sections below it that exist
// are read, in their order, and the start does not look up billions of names first.
TEST_F(OperatorRegistryTest, AnyStoredCountReadsTheSectionsThatExistBelowIt)
{
    const struct
    {
        std::uint32_t count;
        std::vector<std::string> ids;
    } cases[] = {
        {0xFFFFFFFFu, {"anna@example.com", "bob@example.com", "carl@example.com"}},
        {0x80000000u, {"anna@example.com", "bob@example.com", "carl@example.com"}},
        {8, {"anna@example.com", "bob@example.com", "carl@example.com"}},
        {7, {"anna@example.com", "bob@example.com"}},
        {1, {"anna@example.com"}},
        {0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        Registry registry((m_dir.path() / ("count" + std::to_string(c.count) + ".json")).string());
        registry.SetDword("Operators", "Count", c.count);
        registry.SetString("Operator_7", "ID", "carl@example.com");
        // Spelt in another case, the name is the same section.
        registry.SetString("OPERATOR_3", "ID", "bob@example.com");
        registry.SetString("Operator_0", "ID", "anna@example.com");
        // A name the lookup never makes, and a second id after the first.
        registry.SetString("Operator_05", "ID", "zero@example.com");
        registry.SetString("Operator_9", "ID", "anna@example.com");
        OperatorStore store;
        store.Load(registry);
        EXPECT_EQ(store.GetIds(), c.ids);
        if (!c.ids.empty()) {
            EXPECT_EQ(store.GetDefaultId(), "anna@example.com");
        }
    }
}

TEST_F(OperatorRegistryTest, StoredValuesAreReadWithTheirRules)
{
    const struct
    {
        std::uint32_t status;
        const char* server;
        std::uint32_t savePassword;
        int loadedStatus;
        const char* host;
        int port;
        bool saves;
        std::int64_t storedProxyPort; // -1: none stored
        int proxyPort;
    } cases[] = {
        {7, "chat.example.com:8443", 1, 7, "chat.example.com", 8443, true, -1, 8080},
        {6, "chat.example.com", 0, 5, "chat.example.com", 443, false, -1, 8080},
        {10, "chat.example.com:", 2, 10, "chat.example.com", 443, false, -1, 8080},
        {11, "", 1, 11, "", 443, true, -1, 8080},
        {12, "h:1", 1, 12, "h", 1, true, 3128, 3128},
        {4, "h", 1, 5, "h", 443, true, -1, 8080},
        // Numbers that are no port stay none (0) instead of wrapping to another port.
        {13, "h:4294967297", 1, 5, "h", 0, true, 4294967295, 0},
        {14, "h:70000", 1, 5, "h", 0, true, 70000, 0},
    };
    for (const auto& c : cases) {
        Registry registry((m_dir.path() / ("case" + std::to_string(c.status) + ".json")).string());
        registry.SetDword("Operators", "Count", 1);
        registry.SetString("Operator_0", "ID", "anna@example.com");
        registry.SetDword("Operator_0", "Status", c.status);
        registry.SetString("Operator_0", "Server", c.server);
        registry.SetDword("Operator_0", "SavePassword", c.savePassword);
        if (c.storedProxyPort >= 0)
            registry.SetDword("Operator_0", "ProxyPort",
                              static_cast<std::uint32_t>(c.storedProxyPort));
        OperatorStore store;
        store.Load(registry);
        const ResourceRef<Operator> profile = store.Find("anna@example.com");
        ASSERT_TRUE(profile) << c.status;
        EXPECT_EQ(profile->m_status, c.loadedStatus) << c.status;
        EXPECT_EQ(profile->GetServer(), c.host) << c.server;
        EXPECT_EQ(profile->GetServerPort(), c.port) << c.server;
        EXPECT_EQ(profile->m_savePassword, c.saves) << c.savePassword;
        // Missing values read as their defaults.
        EXPECT_EQ(profile->m_proxyType, Operator::kDirectConnection);
        EXPECT_EQ(profile->m_proxyPort, c.proxyPort) << c.storedProxyPort;
    }
}

TEST_F(OperatorRegistryTest, StoredDefaultBecomesCurrentWithItsStatus)
{
    m_registry.SetDword("Operators", "Count", 2);
    m_registry.SetString("Operators", "DefaultOperator", "bob@example.com");
    WriteSection(0, "anna@example.com");
    WriteSection(1, "bob@example.com", kStatusAway);

    OperatorStore& store = GetOperatorStore();
    // The process-wide store: taken apart again below.
    store.Load(m_registry);
    ASSERT_NE(store.GetCurrent(), nullptr);
    EXPECT_EQ(store.GetCurrent()->GetId(), "bob@example.com");
    EXPECT_EQ(GetSessionContext().status, kStatusAway);

    // A second load (the profiles are in memory already) keeps the current profile.
    store.SetCurrent("anna@example.com");
    store.Load(m_registry);
    EXPECT_EQ(store.GetCurrent()->GetId(), "anna@example.com");
    for (const std::string& id : store.GetIds())
        store.Remove(id, m_registry);
    store.SetDefaultId({});
}

TEST_F(OperatorRegistryTest, DefaultNamingNoStoredProfileMakesNoneCurrent)
{
    m_registry.SetDword("Operators", "Count", 1);
    m_registry.SetString("Operators", "DefaultOperator", "gone@example.com");
    WriteSection(0, "anna@example.com");
    OperatorStore store;
    store.Load(m_registry);
    EXPECT_EQ(store.GetCurrent(), nullptr);
    EXPECT_FALSE(store.Find(store.GetDefaultId()));
}

TEST_F(OperatorRegistryTest, RemovingTheDefaultPassesItOnAndLeavesTheCurrentProfile)
{
    OperatorStore store;
    store.Add(new Operator("anna@example.com"));
    store.Add(new Operator("bob@example.com"));
    store.SetCurrent("anna@example.com");
    EXPECT_FALSE(store.Remove("carol@example.com", m_registry));

    ASSERT_TRUE(store.Remove("anna@example.com", m_registry));
    EXPECT_EQ(store.GetDefaultId(), "bob@example.com");
    EXPECT_FALSE(store.Find("anna@example.com"));
    // The current profile lives on, held by the current reference alone.
    ASSERT_NE(store.GetCurrent(), nullptr);
    EXPECT_EQ(store.GetCurrent()->GetId(), "anna@example.com");
    EXPECT_EQ(store.GetCurrent()->GetRefCount(), 1);

    ASSERT_TRUE(store.Remove("bob@example.com", m_registry));
    EXPECT_EQ(store.GetDefaultId(), "");
    store.Save(m_registry);
    EXPECT_EQ(m_registry.GetString("Operators", "DefaultOperator", "<missing>"), "");
    EXPECT_EQ(m_registry.GetDword("Operators", "Count", 99), 0u);
}

// A removed profile must not leave its secrets behind: not in its own section, and not in a
// copy that an earlier save left above the stored count.
TEST_F(OperatorRegistryTest, RemovedProfileLeavesNoPasswordInTheRegistry)
{
    OperatorStore store;
    auto* anna = new Operator("anna@example.com");
    anna->SetPassword("secret", true);
    anna->m_proxyPassword = "proxy-secret";
    store.Add(anna);
    auto* bob = new Operator("bob@example.com");
    bob->SetPassword("other", true);
    store.Add(bob);
    store.Save(m_registry);
    WriteSection(7, "anna@example.com"); // an old copy far above the count

    ASSERT_TRUE(store.Remove("anna@example.com", m_registry));
    const Registry reread(m_registry.FilePath());
    for (const std::string& section : reread.EnumSubKeys("")) {
        EXPECT_NE(reread.GetString(section, "ID"), "anna@example.com") << section;
        EXPECT_NE(reread.GetString(section, "Password"), GetMd5String("secret")) << section;
        EXPECT_NE(reread.GetString(section, "ProxyPassword"), "proxy-secret") << section;
    }
    EXPECT_FALSE(reread.KeyExists("Operator_0"));
    EXPECT_FALSE(reread.KeyExists("Operator_7"));
    EXPECT_EQ(reread.GetString("Operator_1", "ID"), "bob@example.com");

    // The next load does not bring it back, and the next save keeps exactly one section:
    // the remaining profile's own (a profile keeps its section, which another instance of
    // the program may know it by).
    OperatorStore loaded;
    loaded.Load(m_registry);
    EXPECT_EQ(loaded.GetIds(), (std::vector<std::string>{"bob@example.com"}));
    store.Save(m_registry);
    EXPECT_EQ(m_registry.EnumSubKeys(""), (std::vector<std::string>{"Operator_1", "Operators"}));
    EXPECT_EQ(m_registry.GetString("Operator_1", "ID"), "bob@example.com");
    EXPECT_EQ(m_registry.GetDword("Operators", "Count"), 2u);
}

TEST_F(OperatorRegistryTest, SaveDropsSectionsLeftAboveTheCount)
{
    WriteSection(0, "old0@example.com");
    WriteSection(1, "old1@example.com");
    WriteSection(2, "old2@example.com");
    m_registry.SetString("Other", "Value", "kept");
    OperatorStore store;
    store.Add(new Operator("anna@example.com"));
    store.Save(m_registry);
    EXPECT_EQ(m_registry.GetString("Operator_0", "ID"), "anna@example.com");
    // The old section's values that the profile does not have are gone with the section.
    EXPECT_EQ(m_registry.GetString("Operator_0", "Password"), "");
    EXPECT_FALSE(m_registry.KeyExists("Operator_1"));
    EXPECT_FALSE(m_registry.KeyExists("Operator_2"));
    EXPECT_EQ(m_registry.GetString("Other", "Value"), "kept");
}

TEST_F(OperatorRegistryTest, EditedCopiesReplaceProfilesAndMissingCopiesRemoveThem)
{
    OperatorStore store;
    store.Add(new Operator("anna@example.com"));
    store.Add(new Operator("bob@example.com"));
    store.Save(m_registry);
    OperatorStore::Copies copies;
    copies["anna@example.com"].Reset(new Operator("anna@example.com"));
    copies["anna@example.com"]->SetServerAddress("edited.example.com:1");
    copies["new@example.com"].Reset(new Operator("new@example.com"));
    OperatorStore::Copies loaded;
    loaded["anna@example.com"].Reset(new Operator("anna@example.com"));
    loaded["bob@example.com"].Reset(new Operator("bob@example.com"));

    store.ApplyEditedCopies(copies, loaded, m_registry);
    EXPECT_EQ(store.GetIds(), (std::vector<std::string>{"anna@example.com"}));
    EXPECT_EQ(store.Find("anna@example.com")->GetServerAddress(), "edited.example.com:1");
    EXPECT_FALSE(m_registry.KeyExists("Operator_1"));
}

// Two instances of the program on one login: each loaded the profiles before the other
// saved. What one of them added, edited or removed must survive the other's save.
struct TwoInstanceStep
{
    enum class Op { Add, Edit, Remove, Rekey, Save };
    int who; // 0 or 1
    Op op;
    std::string id;
    std::string arg; // Edit: the server address; Rekey: the new id
};

struct TwoInstanceCase
{
    const char* name;
    std::vector<std::string> initial; // saved before both instances load
    std::vector<TwoInstanceStep> steps;
    std::vector<std::pair<std::string, std::string>> expect; // id and server, in map order
};

TEST_F(OperatorRegistryTest, TwoInstancesKeepEachOthersProfiles)
{
    using Op = TwoInstanceStep::Op;
    const std::string def = "chat.example.com:443";
    const TwoInstanceCase cases[] = {
        {"EachAddsOne",
         {},
         {{0, Op::Add, "anna@example.com", ""},
          {0, Op::Save, "", ""},
          {1, Op::Add, "bob@example.com", ""},
          {1, Op::Save, "", ""}},
         {{"anna@example.com", def}, {"bob@example.com", def}}},
        {"EachAddsOneBesideAStoredOne",
         {"carl@example.com"},
         {{1, Op::Add, "bob@example.com", ""},
          {1, Op::Save, "", ""},
          {0, Op::Add, "anna@example.com", ""},
          {0, Op::Save, "", ""}},
         {{"anna@example.com", def}, {"bob@example.com", def}, {"carl@example.com", def}}},
        {"AnEditKeepsTheOthersNewProfile",
         {"carl@example.com"},
         {{0, Op::Add, "anna@example.com", ""},
          {0, Op::Save, "", ""},
          {1, Op::Edit, "carl@example.com", "edited.example.com:1"},
          {1, Op::Save, "", ""}},
         {{"anna@example.com", def}, {"carl@example.com", "edited.example.com:1"}}},
        {"SavingTwiceMovesNothing",
         {"carl@example.com", "dora@example.com"},
         {{0, Op::Add, "anna@example.com", ""},
          {0, Op::Save, "", ""},
          {1, Op::Add, "bob@example.com", ""},
          {1, Op::Save, "", ""},
          {0, Op::Edit, "anna@example.com", "a.example.com:2"},
          {0, Op::Save, "", ""},
          {1, Op::Save, "", ""}},
         {{"anna@example.com", "a.example.com:2"},
          {"bob@example.com", def},
          {"carl@example.com", def},
          {"dora@example.com", def}}},
        {"ARemovalKeepsTheOthersNewProfile",
         {"carl@example.com", "dora@example.com"},
         {{0, Op::Add, "anna@example.com", ""},
          {0, Op::Save, "", ""},
          {1, Op::Remove, "dora@example.com", ""},
          {1, Op::Save, "", ""}},
         {{"anna@example.com", def}, {"carl@example.com", def}}},
        // The one removes a profile and adds another, which takes the freed section; the
        // other removes the same profile by the section number it remembers.
        {"ARemovalSparesTheProfileNowInItsSection",
         {"carl@example.com", "dora@example.com"},
         {{1, Op::Remove, "dora@example.com", ""},
          {1, Op::Add, "bob@example.com", ""},
          {1, Op::Save, "", ""},
          {0, Op::Remove, "dora@example.com", ""},
          {0, Op::Save, "", ""}},
         {{"bob@example.com", def}, {"carl@example.com", def}}},
        // The login as the server spelt it replaces the typed one: the old id is not a profile
        // of the other instance and does not come back.
        {"ARekeyedProfileLeavesNoOldSection",
         {"Carl@Example.com"},
         {{0, Op::Add, "anna@example.com", ""},
          {0, Op::Save, "", ""},
          {1, Op::Rekey, "Carl@Example.com", "carl@example.com"},
          {1, Op::Save, "", ""}},
         {{"anna@example.com", def}, {"carl@example.com", def}}},
    };
    for (const TwoInstanceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (m_dir.path() / (std::string(c.name) + ".json")).string();
        {
            Registry first(path);
            OperatorStore stored;
            for (const std::string& id : c.initial) {
                auto* profile = new Operator(id);
                profile->SetServerAddress(def);
                stored.Add(profile);
            }
            stored.Save(first);
        }
        Registry registries[2] = {Registry(path), Registry(path)};
        OperatorStore stores[2];
        stores[0].Load(registries[0]);
        stores[1].Load(registries[1]);
        for (const TwoInstanceStep& step : c.steps) {
            OperatorStore& store = stores[step.who];
            switch (step.op) {
            case Op::Add: {
                auto* profile = new Operator(step.id);
                profile->SetServerAddress(def);
                EXPECT_TRUE(store.Add(profile));
                break;
            }
            case Op::Edit:
                store.Find(step.id)->SetServerAddress(step.arg);
                break;
            case Op::Remove:
                EXPECT_TRUE(store.Remove(step.id, registries[step.who]));
                break;
            case Op::Rekey:
                EXPECT_TRUE(store.Rekey(step.id, step.arg));
                break;
            case Op::Save:
                store.Save(registries[step.who]);
                break;
            }
        }
        Registry reread(path);
        OperatorStore loaded;
        loaded.Load(reread);
        std::vector<std::pair<std::string, std::string>> found;
        for (const std::string& id : loaded.GetIds())
            found.emplace_back(id, loaded.Find(id)->GetServerAddress());
        EXPECT_EQ(found, c.expect);
    }
}

// A login is outside text (typed, or spelt by the server): whatever it holds, the profile
// keeps its own section when another instance saves its profiles after it.
TEST_F(OperatorRegistryTest, HostileLoginsKeepTheirProfilesBesideAnotherInstances)
{
    int n = 0;
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::string path = (m_dir.path() / ("hostile" + std::to_string(n++))).string();
        Registry first(path);
        Registry second(path);
        OperatorStore firstStore;
        OperatorStore secondStore;
        firstStore.Load(first);
        secondStore.Load(second);
        ASSERT_TRUE(firstStore.Add(new Operator(row.text)));
        firstStore.Save(first);
        ASSERT_TRUE(secondStore.Add(new Operator("bob@example.com")));
        secondStore.Save(second);

        Registry reread(path);
        OperatorStore loaded;
        loaded.Load(reread);
        std::vector<std::string> expected = {platform::MakeValidUtf8(row.text), "bob@example.com"};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(loaded.GetIds(), expected);
    }
}
