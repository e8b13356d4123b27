// The operator's server-kept private fields against the scripted test server: the
// instant-messaging accounts applied when the own profile arrives and when a field is
// fetched again, what is written back, which fields are asked for, and the preferences
// pages the host service opens.

#include "contacts/own_profile_notice.h"
#include "contacts/rizerod_store.h"
#include "core/line_escape.h"
#include "core/password_crypto.h"
#include "core/service_registry.h"
#include "platform/text/text.h"
#include "sdk/plugin_abi.h"
#include "preferences/cipher_identity.h"
#include "preferences/private_fields.h"
#include "server/session_context.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/private_fields_backend.h"
#include "testserver/rights_procedures.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/server_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::ProcTable;
using testserver::TestServer;

// The profile rows, the update notices and the "setRizerodProperty" lines must all carry this same
// id to count as the operator's own.
constexpr const char* kOwnId = "c1";
constexpr const char* kLogin = "op@example.com";

// Dictionary keys of the private fields.
constexpr const char* kProtocolsKey = "10";
constexpr const char* kAccountKey = "11";
constexpr const char* kRssKey = "12";
constexpr const char* kSipKey = "13";
constexpr const char* kVexloKey = "14";

// Key and name both matter: profile rows and written-back values carry the key, such as "11",
// while GetMyProperty is asked by name, such as "rss".
ProcTable Dictionary()
{
    // No "settings_rss", "settings_sip" or "settings_VEXLO": those are never asked for.
    return ProcTable{{{"1", "ZENTRAVO", "im", "$"},
                      {"4", "name", "text", "$"},
                      {kProtocolsKey, "protocol_accounts", "text", "$"},
                      {kAccountKey, "account_VEXLO", "text", "$"},
                      {kRssKey, "rss", "text", "$"},
                      {kSipKey, "sip", "text", "$"},
                      {kVexloKey, "VEXLO", "text", "$"}}};
}

std::string Encipher(const std::string& profile, const std::string& login,
                     const std::string& password)
{
    PasswordKeyBuffer buffer{};
    InitPasswordKeyBuffer(buffer);
    std::string result;
    EncryptPassword("ZT" + profile + login, buffer, password, result);
    return result;
}

// Scripts a server that holds the operator's private fields and signs in against it. The settings,
// the undeciphered marks, the listeners and the host callbacks live outside the fixture, so SetUp
// and TearDown both have to reset them.
class PrivateFieldsTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        SignInFixture::SetUp();
        ClearUndecipheredAccounts();
        ForgetAccounts();
        // Registered before any sign-in: this listener is what applies the accounts when the own
        // profile arrives, so without it SignInWith would leave none in the settings.
        AddOwnProfileListener([] { ApplyProtocolAccounts(GetSessionContext().settings); });
        PrivateFieldsHost host;
        // Both callbacks count into members of this fixture, so they must be taken out again
        // before it is destroyed.
        host.reloadNews = [this] { ++m_newsReloads; };
        host.registerSipAccount = [this] { ++m_sipRegistrations; };
        SetPrivateFieldsHost(std::move(host));
    }

    void TearDown() override
    {
        // Procedures still under way are given time to finish while the session and server exist;
        // a timeout here does not fail the test.
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        platform::PumpMessages();
        SignInFixture::TearDown();
        // Removed after the base class has ended the session, so a profile arriving until then
        // still finds its listener.
        ClearOwnProfileListeners();
        // An empty host drops the two lambdas that captured this fixture.
        SetPrivateFieldsHost({});
        ClearUndecipheredAccounts();
        ForgetAccounts();
    }

    // The settings object outlives the tests: no account or protocol carries over.
    static void ForgetAccounts()
    {
        Preferences& settings = GetSessionContext().settings;
        settings.GetAccounts().clear();
        // The ids are collected first, so that no protocol is removed while the list is being
        // walked.
        std::vector<std::uint32_t> ids;
        for (const Preferences::ImProtocol& protocol : settings.GetImProtocols())
            ids.push_back(protocol.id);
        for (std::uint32_t id : ids)
            settings.RemoveImProtocol(id);
    }

    // Signs in as the operator whose profile holds the protocol list and the account value
    // (none when empty); true once the session is ready.
    bool SignInWith(const std::string& protocols, const std::string& account)
    {
        ProcTable profile{{{kOwnId, "1", kLogin}, {kOwnId, "4", "Olga"}}, 3};
        // An empty argument leaves the row out altogether, which differs from "-", the value that
        // says the list is empty.
        if (!protocols.empty())
            profile.rows.push_back({kOwnId, kProtocolsKey, protocols});
        if (!account.empty())
            profile.rows.push_back({kOwnId, kAccountKey, account});
        // The rules are in place before SignIn, because the client starts asking for the
        // dictionary and profile as part of signing in.
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule(m_loginReply));
            server.Always(testserver::ProcRule("getLicenceProperties", ProcTable{}));
            server.Always(testserver::ProcRule("getRizerodDictionary", Dictionary()));
            server.Always(testserver::ProcRule("getMyProfile", profile));
            server.Always(testserver::ProcRule("getRizerodList", ProcTable{{}, 3}));
            server.Always(testserver::ProcRule("getPrivateRizerodList", ProcTable{{}, 3}));
            server.Always(testserver::ProcRule("getGroupsNames", ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_fields.Install(server);
        });
        UseProfile(kLogin);
        // The order matters: the pending count could also be zero before the session has asked for
        // anything, so it is looked at only once the session is ready. After that the lines
        // written back during sign-in can be read with SavedValues.
        return SignIn() && WaitUntil([] { return GetSessionContext().sessionReady; }) &&
               WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
    }

    // The values of every "setRizerodProperty" the server received for the key, in order.
    std::vector<std::string> SavedValues(const std::string& key) const
    {
        std::vector<std::string> values;
        for (const std::string& line : m_server->GetReceivedLines()) {
            // The line is split before its fields are unescaped; the other way round, an escaped
            // separator inside a value would split that value.
            Fields fields = test::SplitServerLine(line);
            for (std::string& field : fields)
                UnescapeWideField(field);
            // Field 2 is the procedure name, 3 the owner, 4 the dictionary key and 5 the value.
            // The size check comes first because field 5 is read below.
            if (fields.size() > 5 && fields[0] == "VAZO0084C" &&
                fields[2] == "setRizerodProperty" && fields[3] == kOwnId && fields[4] == key)
                values.push_back(fields[5]);
        }
        return values;
    }

    static const Account* FindAccount(const std::string& key)
    {
        // The pointer returned leads into this map, so it holds only until the account is erased
        // or the accounts are cleared. A null result means that no account is stored under the
        // key.
        const Preferences::Accounts& accounts = GetSessionContext().settings.GetAccounts();
        const auto found = accounts.find(key);
        return found == accounts.end() ? nullptr : &found->second;
    }

    // Copied into the login rule by SignInWith, so a test that changes it has to do so before
    // signing in.
    testserver::LoginReply m_loginReply;
    testserver::RightsBackend m_rights;
    // Serves the private fields a test sets, also after the server has started, and remembers
    // which keys were asked for.
    testserver::PrivateFieldsBackend m_fields{kOwnId};
    // Counters rather than flags, so that a callback made twice for one notice is noticed.
    int m_newsReloads = 0;
    int m_sipRegistrations = 0;
};

// --- the account values ---------------------------------------------------------------------

struct AccountCase
{
    // Also becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::string protocols;
    std::string value; // "%ENC%" stands for "secret" enciphered under this profile and login
    // When false, no account may be stored at all, and the password and signOn of the case are not
    // looked at.
    bool applied;
    std::string password;
    bool signOn;
    int creator;           // "ShowVexloAccountCreator"; -1 when not written
    std::string savedBack; // empty: nothing written back
};

// Found by GoogleTest through the argument's namespace; a failure then shows the name of the case
// in place of the bytes of the struct.
void PrintTo(const AccountCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string Expand(std::string value)
{
    const std::string marker = "%ENC%";
    // Replaces the first marker and leaves a value without one as it is. The login is fixed, so
    // the marker suits only values whose login is "vx1": "1;vx1;%ENC%" keeps its first two fields
    // and gets "secret" enciphered as the third.
    if (const std::size_t at = value.find(marker); at != std::string::npos)
        value.replace(at, marker.size(), Encipher(kLogin, "vx1", "secret"));
    return value;
}

// Adds the parameter to the shared fixture, so these cases sign in and clean up exactly as the
// plain tests do.
class AccountValueTest : public PrivateFieldsTest, public ::testing::WithParamInterface<AccountCase>
{
};

TEST_P(AccountValueTest, AppliedWhenTheOwnProfileArrives)
{
    const AccountCase& c = GetParam();
    // Neither 0 nor 1, the two values the cases expect to be written, so a setting that was left
    // alone can be recognised.
    GetSessionContext().settings.SetIntSetting("ShowVexloAccountCreator", -1, false);
    ASSERT_TRUE(SignInWith(c.protocols, Expand(c.value)));

    const Account* account = FindAccount("VEXLO");
    // Stops the test on a mismatch, so the checks below run only on an account that was expected.
    ASSERT_EQ(account != nullptr, c.applied);
    if (account) {
        EXPECT_EQ(account->login, "vx1");
        EXPECT_EQ(account->password, c.password);
        EXPECT_EQ((account->flags & 1) != 0, c.signOn);
        // The login is also kept as the operator's own property under the network's key.
        EXPECT_EQ(GetRizerodStore().GetMyProperty("VEXLO"), "vx1");
    }
    EXPECT_EQ(GetSessionContext().settings.GetIntSetting("ShowVexloAccountCreator"), c.creator);
    const std::vector<std::string> saved = SavedValues(kAccountKey);
    if (c.savedBack.empty()) {
        EXPECT_TRUE(saved.empty());
    } else {
        // Exactly one write: applying the account must not save it again and again.
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0], Expand(c.savedBack));
    }
    // Network 1 is enabled only by the complete entry; "-" and "VEXLO," with its missing name both
    // leave it off.
    EXPECT_EQ(GetSessionContext().settings.HasImProtocol(1), c.protocols == "VEXLO,Vexlo");
}

// In these cases the first field acts as two bits: 1 asks for sign-on, and 2 goes with a plain
// password and sets the creator setting to 1. "3;vx1;secret" is applied with sign-on and saved
// back as 1 with the password enciphered; "2;vx1;pw" has no sign-on and is saved back as 0. A
// value that is already enciphered causes no write, and one with two or four fields is ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, AccountValueTest,
    ::testing::Values(
        AccountCase{"EmptyProtocolList", "-", "3;vx1;plain", false, "", false, -1, ""},
        AccountCase{"ServerCreatedSavedBackEnciphered", "VEXLO,Vexlo", "3;vx1;secret", true,
                    "secret", true, 1, "1;vx1;%ENC%"},
        AccountCase{"EncipheredUnderThisProfile", "VEXLO,Vexlo", "1;vx1;%ENC%", true, "secret",
                    true, 0, ""},
        AccountCase{"PlainWithoutSignOn", "VEXLO,Vexlo", "2;vx1;pw", true, "pw", false, 1,
                    "0;vx1;" + Encipher(kLogin, "vx1", "pw")},
        AccountCase{"TwoFieldsIgnored", "VEXLO,Vexlo", "1;vx1", false, "", false, -1, ""},
        AccountCase{"FourFieldsIgnored", "VEXLO,Vexlo", "1;vx1;a;b", false, "", false, -1, ""},
        AccountCase{"EntryWithoutName", "VEXLO,", "1;vx1;%ENC%", false, "", false, -1, ""}),
    [](const ::testing::TestParamInfo<AccountCase>& info) { return info.param.name; });

TEST_F(PrivateFieldsTest, PasswordOfAnotherProfileIsNotUsedNorWrittenBack)
{
    const std::string foreign = "1;vx1;" + Encipher("someone@else.org", "vx1", "secret");
    ASSERT_TRUE(SignInWith("VEXLO,Vexlo", foreign));

    const Account* account = FindAccount("VEXLO");
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(account->password, "");
    // Sign-on is off although the value starts with 1, as there is no password to sign on with.
    EXPECT_EQ(account->flags & 1, 0);
    EXPECT_TRUE(IsAccountUndeciphered("VEXLO"));

    // Saving the account as it is keeps the server's value.
    EXPECT_FALSE(SaveImAccount(*account));
    // A password the operator types replaces it.
    SetImAccount("VEXLO", GetSessionContext().settings, "vx1", "typed", true, true);
    // Typing a password lifts the mark, which is what lets this save through where the one before
    // was refused.
    EXPECT_FALSE(IsAccountUndeciphered("VEXLO"));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    // The single entry proves two things: the typed password was written once, and the refused
    // save sent nothing, since a write of its own would stand first in the list.
    EXPECT_EQ(SavedValues(kAccountKey),
              (std::vector<std::string>{"1;vx1;" + Encipher(kLogin, "vx1", "typed")}));
}

// The value is "number;login;password" joined with ';', so the login "vx1;x" would turn three
// fields into four.
TEST_F(PrivateFieldsTest, ALoginHoldingTheFieldSeparatorIsNeverWritten)
{
    ASSERT_TRUE(SignInWith("VEXLO,Vexlo", "3;vx1;secret"));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    // Not empty: signing in with "3;vx1;secret" has already caused one write, so the check below
    // compares with this list and does not expect an empty one.
    const std::vector<std::string> before = SavedValues(kAccountKey);
    SetImAccount("VEXLO", GetSessionContext().settings, "vx1;x", "typed", true, true);
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    EXPECT_EQ(SavedValues(kAccountKey), before) << "it would be read back as another login";
}

// Uses the same value format as the sign-in cases, but through "getPrivateField". The telling case
// is "3;vx2;plain": the same kind of value is written back enciphered when it comes with the own
// profile, and must not be when it is fetched.
TEST_F(PrivateFieldsTest, FetchedAccountIsApplied)
{
    // Signs in without any account, so one found later can only come from a fetch.
    ASSERT_TRUE(SignInWith("-", ""));
    struct Case
    {
        std::string value;
        bool applied;
        std::string password;
    } cases[] = {
        {"1;vx2;" + Encipher(kLogin, "vx2", "pa55"), true, "pa55"},
        {"3;vx2;plain", true, "plain"},
        {"1;vx2", false, ""},
        {"1;vx2;" + Encipher("other", "vx2", "pa55"), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Without this, the account of the case before would still be there and hide a value that
        // was ignored.
        GetSessionContext().settings.GetAccounts().clear();
        m_fields.Set(kAccountKey, c.value);
        ProcManager::GetInstance().ExecProc(nullptr, "getPrivateField",
                                            new ImAccountHandler("VEXLO"), kAccountKey);
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        const Account* account = FindAccount("VEXLO");
        ASSERT_EQ(account != nullptr, c.applied);
        if (account) {
            // For the value enciphered under "other" the account is stored all the same, with an
            // empty password.
            EXPECT_EQ(account->password, c.password);
        }
    }
    // Fetching never writes back.
    EXPECT_TRUE(SavedValues(kAccountKey).empty());
}

// --- the accounts the network plug-ins ask for ------------------------------------------------

// Asks "GetProtocolAccount" as a network plug-in does.
platform::LRESULT AskAccount(ProtocolAccountRecord& record)
{
    // The record travels in the first LPARAM and the caller's name in the second; the answer is 1
    // when the record was filled and 0 when it was not.
    return InvokeService("GetProtocolAccount", 0, reinterpret_cast<platform::LPARAM>(&record),
                         reinterpret_cast<platform::LPARAM>(u"VEXLO"));
}

std::string Text(const char16_t* text)
{
    // A null pointer gets a text of its own, so a missing value is not mistaken for an empty one
    // and is not dereferenced.
    return text ? platform::Utf16ToUtf8(text) : "(null)";
}

TEST_F(PrivateFieldsTest, ANetworkPluginGetsItsAccountAndTheMessengerProxy)
{
    RegisterProtocolAccountService();
    // Set before signing in, as the login reply brings the proxy. The form is
    // user:password@host:port, which gives "pxuser", "pxpass", "im-proxy.example.com" and 3128
    // below.
    m_loginReply.messengerProxy = "pxuser:pxpass@im-proxy.example.com:3128";
    ASSERT_TRUE(SignInWith("VEXLO,Vexlo", Expand("1;vx1;%ENC%")));

    ProtocolAccountRecord record{};
    // The service compares this with the size it knows and refuses a record that differs, as the
    // case four bytes short shows.
    record.size = sizeof record;
    record.protocol = u"VEXLO";
    ASSERT_EQ(AskAccount(record), 1);
    EXPECT_EQ(Text(record.login), "vx1");
    EXPECT_EQ(Text(record.password), "secret");
    // Bit 1 is sign-on, taken from the leading 1 of the account value.
    EXPECT_EQ(record.flags, 1u);
    EXPECT_EQ(Text(record.proxyHost), "im-proxy.example.com");
    EXPECT_EQ(record.proxyPort, 3128u);
    EXPECT_EQ(Text(record.proxyUser), "pxuser");
    EXPECT_EQ(Text(record.proxyPassword), "pxpass");

    // The plug-in keeps the texts: asking again leaves them where they were.
    const char16_t* const login = record.login;
    ProtocolAccountRecord again = record;
    ASSERT_EQ(AskAccount(again), 1);
    // Compares addresses, not texts: unchanged texts must be handed out from the same storage,
    // because the plug-in still holds the first pointers.
    EXPECT_EQ(again.login, login);
    EXPECT_EQ(Text(login), "vx1");

    // What is no request for a kept account answers 0 and writes nothing.
    struct Refused
    {
        const char* name;
        std::uint32_t size;
        const char16_t* protocol;
    } refused[] = {
        {"unknown network", sizeof(ProtocolAccountRecord), u"MSN"},
        {"no network", sizeof(ProtocolAccountRecord), nullptr},
        {"record of another size", sizeof(ProtocolAccountRecord) - 4, u"VEXLO"},
    };
    for (const Refused& c : refused) {
        SCOPED_TRACE(c.name);
        ProtocolAccountRecord other{};
        other.size = c.size;
        other.protocol = c.protocol;
        // An arbitrary mark; if a refused request wrote to the record, 77 would be gone.
        other.proxyPort = 77;
        EXPECT_EQ(AskAccount(other), 0);
        EXPECT_EQ(other.login, nullptr);
        EXPECT_EQ(other.password, nullptr);
        EXPECT_EQ(other.proxyPort, 77u);
    }
    // A null record is refused like the others and not read.
    EXPECT_EQ(InvokeService("GetProtocolAccount", 0, 0, 0), 0);

    // A login and password of any text come back as they were stored.
    for (const test::HostileText& row : test::HostileTexts()) {
        // Text that is not valid UTF-8 cannot survive the way through UTF-16, and a NUL would end
        // the plug-in's text early, so such rows could not compare equal.
        if (!row.validUtf8 || row.text.find('\0') != std::string::npos)
            continue;
        SCOPED_TRACE(row.name);
        // Each row replaces the account under the same key, so the service has to hand out the new
        // texts even though it keeps the earlier ones. With both switches off the flags come back
        // as 0.
        SetImAccount("VEXLO", GetSessionContext().settings, row.text, row.text, false, false);
        ProtocolAccountRecord hostile{};
        hostile.size = sizeof hostile;
        hostile.protocol = u"VEXLO";
        ASSERT_EQ(AskAccount(hostile), 1);
        EXPECT_EQ(Text(hostile.login), row.text);
        EXPECT_EQ(Text(hostile.password), row.text);
        EXPECT_EQ(hostile.flags, 0u);
    }
}

// --- what is asked for --------------------------------------------------------------------

TEST_F(PrivateFieldsTest, UpdatePrivateAsksOnlyForDictionaryNames)
{
    ASSERT_TRUE(SignInWith("-", ""));
    m_fields.Set(kRssKey, "Team|https://news.example.com/feed");
    m_fields.Set(kSipKey, "sip:olga@example.com");
    // The dictionary has no "account_MSN", so this account cannot be fetched again; the update is
    // expected to drop it.
    GetSessionContext().settings.GetAccounts()["MSN"] = Account{};

    // The server relays the notice; another operator's asks for nothing.
    m_server->Push(testserver::UpdatePrivateNoticeLine("c2"));
    // Sent after the notice for "c2", so any request that one had caused would come first in the
    // list of keys.
    m_server->Push(testserver::UpdatePrivateNoticeLine(kOwnId));
    // Waits for at least two keys, not exactly two, and leaves it to the comparison below to catch
    // one too many.
    ASSERT_TRUE(WaitUntil([this] { return m_fields.GetRequestedKeys().size() >= 2; }));
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    platform::PumpMessages();

    EXPECT_EQ(m_fields.GetRequestedKeys(), (std::vector<std::string>{kRssKey, kSipKey}));
    // The stored accounts are discarded by the update, and nothing fetched puts one back.
    EXPECT_TRUE(GetSessionContext().settings.GetAccounts().empty());
    EXPECT_EQ(GetRizerodStore().GetMyProperty("rss"), "Team|https://news.example.com/feed");
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), "sip:olga@example.com");
    // One reload and one registration for two notices: the one for "c2" triggers neither.
    EXPECT_EQ(m_newsReloads, 1);
    EXPECT_EQ(m_sipRegistrations, 1);
}

TEST_F(PrivateFieldsTest, ProtocolListIsSavedInOrderOrAsDash)
{
    ASSERT_TRUE(SignInWith("-", ""));
    Preferences& settings = GetSessionContext().settings;
    // With no network enabled the list is saved as "-", the same value that signs in as an empty
    // list.
    SaveProtocolAccountsList(settings);
    EXPECT_EQ(GetRizerodStore().GetMyProperty("protocol_accounts"), "-");
    settings.AddImProtocol(12, "Jabber");
    settings.AddImProtocol(1, "Vexlo");
    // An entry is key and name joined with ','. Network 1 has the key "VEXLO", while 12 gets
    // "proxyim_12_Jabber", built from its id and name. It stands first because it was added first;
    // the list is not sorted by id.
    SaveProtocolAccountsList(settings);
    EXPECT_EQ(GetRizerodStore().GetMyProperty("protocol_accounts"),
              "proxyim_12_Jabber,Jabber;VEXLO,Vexlo");
    settings.RemoveImProtocol(12);
    settings.RemoveImProtocol(1);
}

// A gateway names its networks as it likes, and the list of enabled networks joins its
// entries with ";" and key and name with ",": each network is enabled again as it was, under
// the key its account is stored with, never as a network of pieces.
TEST_F(PrivateFieldsTest, ANetworkNamedWithTheListsSeparatorsIsEnabledAgainAsItWas)
{
    ASSERT_TRUE(SignInWith("-", ""));
    Preferences& settings = GetSessionContext().settings;
    // Besides both separators, the names include "a%3Bb", which looks like an escaped ';' and has
    // to come back literally, and a lone '%' that starts no escape.
    std::vector<std::string> names = {"Jab;ber", "Jab,ber", ";,;", "a%3Bb", "100% sure"};
    for (const test::HostileText& row : test::HostileTexts()) {
        // A gateway's name is text up to its first NUL, converted from UTF-16.
        if (row.validUtf8 && row.text.find('\0') == std::string::npos)
            names.push_back(row.text);
    }
    for (const std::string& name : names) {
        // Shortened because some of the texts may be long.
        SCOPED_TRACE(name.substr(0, 40));
        ForgetAccounts();
        // An ordinary network goes first, to show that the odd name next to it does not damage its
        // entry.
        settings.AddImProtocol(1, "Vexlo");
        settings.AddImProtocol(77, name);
        SaveProtocolAccountsList(settings);
        // Forgotten a second time after saving, so what is read below can only come from the saved
        // list.
        ForgetAccounts();
        ApplyProtocolAccounts(settings);
        const std::vector<Preferences::ImProtocol>& read = settings.GetImProtocols();
        // A name cut at one of its separators would change this count; the elements are indexed
        // below, so the test stops here if it is wrong.
        ASSERT_EQ(read.size(), 2u) << GetRizerodStore().GetMyProperty("protocol_accounts");
        EXPECT_EQ(read[0].id, 1u);
        EXPECT_EQ(read[0].name, "Vexlo");
        EXPECT_EQ(read[1].id, 77u);
        EXPECT_EQ(read[1].name, name);
    }
    ForgetAccounts();
}

// --- the preferences pages ------------------------------------------------------------------

class RecordingOpener final : public PreferencesDlgOpener
{
public:
    // Stands in for the preferences window and notes each page with its search text, in the order
    // of the calls.
    void ShowPreferencesDlg(void*, int pageId, const std::string& text) override
    {
        pages.push_back(pageId);
        texts.push_back(text);
    }
    std::vector<int> pages;
    std::vector<std::string> texts;
};

TEST(PreferencesPageService, NumbersOpenTheirPages)
{
    RegisterHostServices();
    RegisterShowPreferencesPageService();
    RecordingOpener opener;
    // The service keeps a pointer to this local object, so it is taken out again before the test
    // ends.
    SetPreferencesDlgOpener(&opener);
    const std::u16string text = u"find me";
    for (int number = 0; number <= 9; ++number)
        EXPECT_EQ(InvokeService("ShowPreferencesPage", static_cast<platform::WPARAM>(number),
                                reinterpret_cast<platform::LPARAM>(text.c_str()),
                                reinterpret_cast<platform::LPARAM>(u"Caller")),
                  0);
    SetPreferencesDlgOpener(nullptr);
    // Entry n is the page for number n. Both 0 and 9 give 34081, the page that a number without
    // one of its own falls back to.
    EXPECT_EQ(opener.pages,
              (std::vector<int>{34081, 34153, 34099, 185, 753, 34101, 34482, 34088, 35211, 34081}));
    // The text is passed as UTF-16 and reaches the opener as a UTF-8 string.
    EXPECT_EQ(opener.texts.back(), "find me");
    // A number wider than an int is no page's, not the page it would be cut down to.
    opener.pages.clear();
    SetPreferencesDlgOpener(&opener);
    // Cut down to 32 bits, 0x100000003 would be 3 and open page 185, and 0xFFFFFFFF00000001 would
    // be 1 and open 34153. The other two would turn negative as an int.
    for (const std::uint64_t number :
         {0x100000003ull, 0xFFFFFFFF00000001ull, 0x80000001ull, 0xFFFFFFFFFFFFFFFFull})
        InvokeService("ShowPreferencesPage", static_cast<platform::WPARAM>(number),
                      reinterpret_cast<platform::LPARAM>(text.c_str()),
                      reinterpret_cast<platform::LPARAM>(u"Caller"));
    SetPreferencesDlgOpener(nullptr);
    EXPECT_EQ(opener.pages, (std::vector<int>{34081, 34081, 34081, 34081}));
    // Without the window nothing opens and the service still answers.
    EXPECT_FALSE(ShowPreferencesDlg(nullptr, 185, {}));
}

} // namespace
} // namespace vexlo
