#include "preferences/operator_store.h"

#include "preferences/cipher_identity.h"
#include "preferences/preferences.h"
#include "server/session_context.h"

#include <gtest/gtest.h>

#include <string>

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
        {"", "", 443, 8080, ""},
        {":::", "", 443, 8080, ""},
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
