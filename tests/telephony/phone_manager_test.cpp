#include "telephony/phone_manager.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/password_crypto.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "platform/win/message.h"
#include "preferences/cipher_identity.h"
#include "server/session_context.h"
#include "telephony/callback_manager.h"
#include "telephony/sip_library.h"
#include "telephony/voip_settings.h"
#include "tests/support/fresh_process.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/sipp_peer.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vexlo {
namespace {

const bool kXdgHome = test::UseXdgHomeForWholeRun();

constexpr const char* kProfileId = "op@example.com";

// A login profile current for the scope, as after a sign-in; none again at its end.
struct CurrentProfile
{
    CurrentProfile()
    {
        OperatorStore& store = GetOperatorStore();
        if (!store.Find(kProfileId).Get())
            store.Add(new Operator(kProfileId));
        store.SetCurrent(kProfileId);
    }
    ~CurrentProfile() { GetOperatorStore().SetCurrent({}); }
};

// A password as a profile's program stores it for the SIP login.
std::string EncipheredFor(const char* operatorId, const char* login, const char* password)
{
    PasswordKeyBuffer keys{};
    InitPasswordKeyBuffer(keys);
    std::string enciphered;
    EncryptPassword(MakeCipherIdentityFor(operatorId, login), keys, password, enciphered);
    return enciphered;
}

TEST(PhoneNumberTest, NumbersBecomeSipAddressesOnTheAccountsProxy)
{
    struct Case
    {
        const char* number;
        const char* uri;
    };
    const Case cases[] = {
        {" +48 22 555 01", "sip:00482255501@proxy.example.com"},
        {"100", "sip:100@proxy.example.com"},
        {"bob@sip.example.org", "sip:bob@sip.example.org"},
        {"+1 bob@host", "sip:001bob@host"},
        // A number as written down (the phone number window's area code, a visitor's
        // callback request) dials its digits only.
        {"+48 (22) 555-01-02", "sip:0048225550102@proxy.example.com"},
        {"022/555.01", "sip:02255501@proxy.example.com"},
        {"*21*555-01", "sip:*21*55501@proxy.example.com"},
        // A user name or an address keeps its marks.
        {"john.doe", "sip:john.doe@proxy.example.com"},
        {"ann-marie", "sip:ann-marie@proxy.example.com"},
        {"555-01@pbx.example.org", "sip:555-01@pbx.example.org"},
        // An address that names its scheme, in any letter case, keeps it and gets no
        // second one: a caller on "sips:" is called back on "sips:".
        {"sip:bob@sip.example.org", "sip:bob@sip.example.org"},
        {"SIP:bob@sip.example.org", "sip:bob@sip.example.org"},
        {"sips:bob@sip.example.org", "sips:bob@sip.example.org"},
        {"SiPs:bob@sip.example.org", "sips:bob@sip.example.org"},
        {"sips:100", "sips:100@proxy.example.com"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.uri, NormalizeSipUri(c.number, "proxy.example.com")) << c.number;
}

TEST(PhoneCallbackTest, RemoteTextIsTheDisplayNameOrTheBareAddress)
{
    struct Case
    {
        const char* info;
        const char* text;
    };
    const Case cases[] = {
        {"\"Alice\" <sip:alice@host>", "Alice"},
        {"<sip:100@host>", "100@host"},
        {"sip:100@host", "sip:100@host"},
        {"", ""},
        // The scheme in any letter case, and the secure one, leave the bare address too.
        {"<SIP:100@host>", "100@host"},
        {"<Sip:100@host>", "100@host"},
        {"<sips:100@host>", "100@host"},
        {"\"\" <SIPS:100@host>", "100@host"},
        // A caller's hostile display name passes as text, never as markup of ours.
        {"\"<b>x</b>; rm -rf /\" <sip:1@h>", "<b>x</b>; rm -rf /"},
        // A quote or a backslash of the name comes behind a backslash: the whole name.
        {"\"Ann \\\"The Boss\\\" O\\\\Neil\" <sip:1@h>", "Ann \"The Boss\" O\\Neil"},
        {"\"\\\"\" <sip:1@h>", "\""},
        // No name, or one of blanks only: the address.
        {"\"\" <sip:100@host>", "100@host"},
        {"\"   \" <sip:100@host>", "100@host"},
        {"\" \t\"<sip:100@host>", "100@host"},
        // Blanks of other kinds, line breaks and zero-width marks show no character either:
        // no-break space, ideographic space, line separator, zero-width space, CR LF, a
        // byte-order mark with a right-to-left mark.
        {"\"\xC2\xA0\" <sip:100@host>", "100@host"},
        {"\"\xE3\x80\x80\" <sip:100@host>", "100@host"},
        {"\"\xE2\x80\xA8\" <sip:100@host>", "100@host"},
        {"\"\xE2\x80\x8B\" <sip:100@host>", "100@host"},
        {"\"\r\n\" <sip:100@host>", "100@host"},
        {"\"\xEF\xBB\xBF\xE2\x80\x8F \" <sip:100@host>", "100@host"},
        // One visible character among them is a name, kept as it came.
        {"\" A\xE2\x80\x8B\xC2\xA0\" <sip:1@h>", " A\xE2\x80\x8B\xC2\xA0"},
        {"\"\xE4\xB8\x80\" <sip:1@h>", "\xE4\xB8\x80"},
        // Bytes that are no UTF-8 become U+FFFD, the rest stays.
        {"\"bad \xFF end\" <sip:1@h>", "bad \xEF\xBF\xBD end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, PhoneCallback::RemoteText(c.info)) << c.info;
}

// A call-back dials where the call came from, whatever name the caller gave: the address,
// never the name, and without "sip:", which the dialling adds again.
TEST(PhoneCallbackTest, RemoteAddressIsWhereTheCallCameFromWhateverTheName)
{
    struct Case
    {
        const char* info;
        const char* address;
    };
    const Case cases[] = {
        {"\"Alice\" <sip:alice@host>", "alice@host"},
        {"\"Alice\"<sip:alice@host>", "alice@host"},
        {"Alice Smith <sip:alice@host>", "alice@host"},
        {"<sip:100@host>", "100@host"},
        {"sip:100@host", "100@host"},
        {"\"Alice\" <sip:alice@host;user=phone>", "alice@host;user=phone"},
        {"", ""},
        // A name that looks like an address, quotes or brackets is still only the name.
        {"\"<sip:evil@elsewhere>\" <sip:1@h>", "1@h"},
        {"\"Ann \\\"The Boss\\\" <x@y>\" <sip:1@h>", "1@h"},
        {"\"\\\\\" <sip:1@h>", "1@h"},
        {"\"\" <sip:100@host>", "100@host"},
        // A name left open has no address after it.
        {"\"Alice <sip:alice@host>", ""},
        {"\"bad \xFF end\" <sip:1\xFF@h>", "1\xEF\xBF\xBD@h"},
        // The scheme in any letter case; "sips:" stays, so the call-back goes out secure.
        {"\"Alice\" <SIP:alice@host>", "alice@host"},
        {"Sip:100@host", "100@host"},
        {"\"Alice\" <sips:alice@host>", "sips:alice@host"},
        {"<SIPS:alice@host>", "sips:alice@host"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.address, PhoneCallback::RemoteAddress(c.info)) << c.info;
}

// The call-back of a missed call dials its address: the caller's own scheme, once.
TEST(PhoneCallbackTest, ACallBackDialsTheCallersSchemeOnce)
{
    struct Case
    {
        const char* info;
        const char* uri;
    };
    const Case cases[] = {
        {"\"Alice\" <sip:alice@host>", "sip:alice@host"},
        {"\"Alice\" <SIP:alice@host>", "sip:alice@host"},
        {"<Sip:100@host>", "sip:100@host"},
        {"\"Alice\" <sips:alice@host>", "sips:alice@host"},
        {"SIPS:100@host", "sips:100@host"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.uri, NormalizeSipUri(PhoneCallback::RemoteAddress(c.info), "proxy.example.com"))
            << c.info;
}

TEST(PhoneStateTest, StatesHaveTheirTextsAndCallbackStatuses)
{
    struct Case
    {
        int state;
        const char* text;
        const char* status; // null: none
    };
    const Case cases[] = {
        {0, "Logged out", "call endedbyagent"},
        {1, "Ready", nullptr},
        {2, "Not ready", "call endedbyagent"},
        {3, "Calling...", "calling"},
        {4, "Cancelled", "canceled"},
        {5, "Busy", "busy"},
        {6, "Call ended", "call endedbyagent"},
        {7, "Not found", "failed"},
        {8, "On the phone", "talking"},
        {9, "On hold", "agent onhold"},
        {10, "Transferring...", nullptr},
        {11, "Not ready", nullptr},
        {-1, "Not ready", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, PhoneManager::GetCallStateText(c.state)) << c.state;
        const char* status = PhoneManager::GetCallbackStatus(c.state);
        EXPECT_EQ(c.status ? std::string(c.status) : std::string("(none)"),
                  status ? std::string(status) : std::string("(none)"))
            << c.state;
    }
}

TEST(PhoneProvidersTest, SkypeGoesFirstOthersLastAndTheFirstIsTheDefault)
{
    PhoneManager phone;
    EXPECT_EQ(std::vector<std::string>{kBuiltInPhoneProvider}, phone.GetProviders());
    EXPECT_EQ(kBuiltInPhoneProvider, phone.GetDefaultPhone());
    EXPECT_TRUE(phone.AddProvider("Skype"));
    EXPECT_TRUE(phone.AddProvider("Other"));
    EXPECT_TRUE(phone.AddProvider("Skype"));
    EXPECT_FALSE(phone.AddProvider(""));
    EXPECT_EQ((std::vector<std::string>{"Skype", kBuiltInPhoneProvider, "Other"}),
              phone.GetProviders());
    EXPECT_EQ(kBuiltInPhoneProvider, phone.GetDefaultPhone());
    EXPECT_FALSE(phone.SetDefaultPhone("Unknown", false));
    EXPECT_EQ(kBuiltInPhoneProvider, phone.GetDefaultPhone());
    EXPECT_TRUE(phone.SetDefaultPhone("Other", false));
    EXPECT_EQ("Other", phone.GetDefaultPhone());
}

// A call the operator asked for (a link, a card, a chat's number) that the phone does not
// place, here as no account is signed in, is told with the number as it came; nothing to call
// is no failed call.
TEST(PhoneCallTellTest, ACallThatIsNotPlacedIsToldWithTheNumberAsItCame)
{
    std::vector<std::string> told;
    PhoneWindowPort port;
    port.showMessage = [&told](const std::string& text, std::uint32_t heading, bool failure) {
        told.push_back(text + "|" + std::to_string(heading) + (failure ? "|failure" : ""));
    };
    SetPhoneWindowPort(port);
    ASSERT_TRUE(GetPhoneManager().SetDefaultPhone(kBuiltInPhoneProvider, false));
    for (const test::HostileText& row : test::HostileTexts()) {
        told.clear();
        EXPECT_FALSE(MakeCallOrTell(row.text, kExternalAccount)) << row.name;
        ASSERT_EQ(told.size(), 1u) << row.name;
        EXPECT_EQ(told[0], FormatResString(61420, IsolateText(row.text)) + "|34136|failure")
            << row.name;
    }
    told.clear();
    EXPECT_FALSE(MakeCallOrTell("", kExternalAccount));
    EXPECT_FALSE(MakeCallOrTell(" \t ", kInternalAccount));
    EXPECT_TRUE(told.empty());
    SetPhoneWindowPort({});
}

// Numbers as others keep them (a contact's phone field, a list's cell, a link) that are no
// phone numbers: each would make the phone call a SIP address of their writer's choosing.
const char* const kSipAddressesAsNumbers[] = {
    "anna@evil.example",    "sip:anna@evil.example",      "sips:0301234@evil.example",
    "0301234@evil.example", "<sip:0301234@evil.example>", "+49 30 1234;maddr=evil.example",
    "030 1234?Subject=x",   "030 1234 @evil.example",     "tel:0301234",
};

// A number kept by others that is no phone number is never called: the operator is told
// why under the "Phone call" heading. A phone number as people write it still goes to the
// phone (here not placed, as no account is signed in), and nothing to call is no failure.
TEST(PhoneCallTellTest, ANumberKeptByOthersThatIsNoPhoneNumberIsNeverCalled)
{
    std::vector<std::string> told;
    PhoneWindowPort port;
    port.showMessage = [&told](const std::string& text, std::uint32_t heading, bool failure) {
        told.push_back(text + "|" + std::to_string(heading) + (failure ? "|failure" : ""));
    };
    SetPhoneWindowPort(port);
    ASSERT_TRUE(GetPhoneManager().SetDefaultPhone(kBuiltInPhoneProvider, false));
    std::vector<std::string> numbers(std::begin(kSipAddressesAsNumbers),
                                     std::end(kSipAddressesAsNumbers));
    for (const test::HostileText& row : test::HostileTexts())
        numbers.push_back(row.text);
    for (const std::string& number : numbers) {
        SCOPED_TRACE(number.substr(0, 60));
        told.clear();
        EXPECT_FALSE(CallPhoneNumberOrTell(number, kExternalAccount));
        EXPECT_EQ(told, std::vector<std::string>{FormatResString(61708, IsolateText(number)) +
                                                 "|34136|failure"});
    }
    for (const char* number : {"+49 (30) 123-45", " 030/1234 "}) {
        told.clear();
        EXPECT_FALSE(CallPhoneNumberOrTell(number, kExternalAccount));
        EXPECT_EQ(told, std::vector<std::string>{FormatResString(61420, IsolateText(number)) +
                                                 "|34136|failure"})
            << number;
    }
    told.clear();
    EXPECT_FALSE(CallPhoneNumberOrTell(" \t ", kExternalAccount));
    EXPECT_TRUE(told.empty());
    SetPhoneWindowPort({});
}

// A SIP library that cannot start (its module missing or refused) lists no sound devices: the
// operator's chosen microphone and speakers stay in the settings and in the stored file,
// never replaced by none. Once loaded the library stays for the process: a fresh one.
TEST(PhoneEngineStartTest, FailedStartKeepsTheChosenSoundDevices)
{
    test::ExpectInFreshProcess([] {
        const test::TempDir dir;
        SetSipModulePath((dir.path() / "no-such-sip-module.so").string());
        Preferences& settings = GetSessionContext().settings;
        settings.SetAt("PhoneCaptureDevice", "USB Headset: Microphone");
        settings.WriteSettingToRegistry("PhoneCaptureDevice");
        settings.SetAt("PhonePlaybackDevice", "USB Headset: Speakers");
        settings.WriteSettingToRegistry("PhonePlaybackDevice");

        GetPhoneManager().StartVoip();
        EXPECT_FALSE(GetVoipSettings().IsStarted());
        for (const auto& [key, name] :
             {std::pair<const char*, const char*>{"PhoneCaptureDevice", "USB Headset: Microphone"},
              {"PhonePlaybackDevice", "USB Headset: Speakers"}}) {
            EXPECT_EQ(settings.GetStringSetting(key), name) << key;
            EXPECT_EQ(settings.GetRegistry().GetString("Settings", key, "<none>"), name) << key;
        }
        // Every later operation tries the start again, and keeps them too.
        EXPECT_EQ(GetVoipSettings().MakeCall(0, "sip:100@example.com"), -1);
        EXPECT_EQ(GetVoipSettings().GetCaptureDevice(), "USB Headset: Microphone");
        EXPECT_EQ(GetVoipSettings().GetPlaybackDevice(), "USB Headset: Speakers");
    });
}

// The phone manager against sipp: the engine runs on this thread, so every event arrives
// while the test pumps.
class PhoneManagerSipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::SetMainThread();
        PhoneWindowPort port;
        port.showMessage = [this](const std::string& text, std::uint32_t heading, bool failure) {
            messages.push_back(text + "|" + std::to_string(heading) + (failure ? "|failure" : ""));
        };
        port.updatePhoneWindow = [this](const std::string& text, bool, bool) {
            states.push_back(text);
            return false;
        };
        port.showPhoneFailure = [this](const std::string& text) { failures.push_back(text); };
        SetPhoneWindowPort(port);
        GetPhoneManager().StartVoip();
    }
    void TearDown() override
    {
        PhoneManager& phone = GetPhoneManager();
        phone.HangUp();
        phone.LogoutAccounts(0);
        Pump(300);
        phone.Reset();
        SetPhoneWindowPort({});
    }
    static void Pump(int ms)
    {
        platform::PumpMessagesUntil([] { return false; }, static_cast<platform::DWORD>(ms));
    }
    static bool PumpUntil(const std::function<bool()>& done, int ms = 10000)
    {
        return platform::PumpMessagesUntil(done, static_cast<platform::DWORD>(ms));
    }

    // Signs the internal account on at the registrar; true once the phone is ready.
    static bool SignOnInternal(const test::SippPeer& registrar)
    {
        PhoneManager& phone = GetPhoneManager();
        SipAccount start;
        start.login = "demo-vexlo";
        phone.SetInternalAccount(start);
        phone.SetInternalSipPassword("secret");
        phone.SetInternalSipProxy(registrar.address());
        phone.SetInternalSipDomain("vexlo.test");
        return PumpUntil([&] { return phone.GetState() == kPhoneReady; });
    }

    std::vector<std::string> messages;
    std::vector<std::string> states;
    std::vector<std::string> failures;
};

// An external account as the operator's settings store it: switched on, on the domain the
// test registrar serves, at `registrar`, with the stored (enciphered) password.
std::string ExternalAccountLine(const std::string& registrar, const std::string& login,
                                const std::string& stored = {})
{
    return "1;vexlo.test;" + registrar + ";" + login + ";" + stored;
}

// What the phone window is told of an external account its registrar refused: nothing when
// the login was silent (at sign-in).
std::vector<std::string> RefusalTold(bool silent)
{
    if (silent)
        return {};
    return {"Failed to login to SIP. Bad password or account login.|35045|failure"};
}

std::vector<std::pair<std::string, std::string>> RegistrarKeys()
{
    return {{"reg_user", "demo-vexlo"}, {"reg_password", "secret"}, {"realm", "vexlo.test"}};
}

TEST_F(PhoneManagerSipTest, InternalAccountRegistersOnceTheLastGatewayAnswerArrives)
{
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    PhoneManager& phone = GetPhoneManager();
    // Each order of the three answers registers exactly at the third.
    SipAccount start;
    start.login = "demo-vexlo";
    phone.SetInternalAccount(start);
    phone.SetInternalSipPassword("secret");
    EXPECT_FALSE(phone.IsInternalRegistered());
    phone.SetInternalSipProxy(registrar.address());
    EXPECT_FALSE(phone.IsInternalRegistered());
    phone.SetInternalSipDomain("vexlo.test");
    EXPECT_TRUE(phone.IsInternalRegistered());
    EXPECT_EQ("demo-vexlo@vexlo.test", phone.GetInternalAccount().address);
    const int id = phone.GetInternalAccount().accountId;
    // A repeated answer while registered adds nothing.
    phone.SetInternalSipDomain("vexlo.test");
    EXPECT_EQ(id, phone.GetInternalAccount().accountId);
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneReady; }));
    EXPECT_TRUE(phone.AreAccountsSignedOn());
    EXPECT_EQ(std::vector<std::string>{"Ready"}, states);
}

TEST_F(PhoneManagerSipTest, ExternalRefusalIsShownOnceAndNeverWhenSilent)
{
    PhoneManager& phone = GetPhoneManager();
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        messages.clear();
        test::SippPeer registrar("refuse.xml");
        // No login profile is current: the password field stays as it was (empty).
        ASSERT_TRUE(phone.LoginExternalAccount(
            ExternalAccountLine(registrar.address(), "demo-vexlo"), silent));
        ASSERT_TRUE(PumpUntil([&] { return phone.GetExternalAccountId() == -1; }));
        // The refused account left the library with its removal: what its removal queued
        // (the logout) is all that could still say something.
        platform::PumpMessages();
        EXPECT_EQ(RefusalTold(silent), messages);
        EXPECT_FALSE(phone.IsExternalSignedOn());
    }
    // A first field other than "1", or too few fields, registers nothing and says nothing.
    EXPECT_FALSE(phone.LoginExternalAccount("0;a;b;c;d", false));
    EXPECT_FALSE(phone.LoginExternalAccount("1;a;b;c", false));
    EXPECT_TRUE(messages.empty());
}

// The stored account's password enciphered under another login profile deciphers to noise
// here, which no registrar takes: nothing registers, and the phone window says why, at
// sign-in (silent) too. The profile's own password registers.
TEST_F(PhoneManagerSipTest, ExternalPasswordOfAnotherProfileIsNotUsed)
{
    const CurrentProfile profile;
    PhoneManager& phone = GetPhoneManager();
    struct Case
    {
        const char* name;
        const char* login;
        std::string stored;
        bool silent;
        bool registers;
    };
    const Case cases[] = {
        {"AnotherProfiles", "demo-vexlo",
         EncipheredFor("other@example.com", "demo-vexlo", "secret"), true, false},
        // Deciphered here its first bytes read as text: still not the password.
        {"AnotherProfilesReadingAsText", "1001",
         EncipheredFor("other124@example.com", "1001", "secret-pass"), false, false},
        {"ThisProfiles", "demo-vexlo", EncipheredFor(kProfileId, "demo-vexlo", "secret"), true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        failures.clear();
        test::SippPeer registrar("registrar.xml", RegistrarKeys());
        EXPECT_EQ(c.registers,
                  phone.LoginExternalAccount(
                      ExternalAccountLine(registrar.address(), c.login, c.stored), c.silent));
        if (c.registers) {
            EXPECT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneReady; }));
            EXPECT_TRUE(failures.empty());
        } else {
            EXPECT_EQ(-1, phone.GetExternalAccountId());
            EXPECT_EQ(std::vector<std::string>{LoadResString(61717)}, failures);
            EXPECT_TRUE(messages.empty());
        }
        phone.LogoutAccounts(0);
        Pump(300);
        phone.Reset();
    }
}

// The sign-in's renewals of the own private fields try the stored account again: a password
// this computer cannot read is told once a session, not each time the window would come up
// anew; the operator's own "Connect" is always answered, and the next session tells again.
TEST_F(PhoneManagerSipTest, UnreadableExternalPasswordIsToldOnceASession)
{
    const CurrentProfile profile;
    PhoneManager& phone = GetPhoneManager();
    const std::string stored = ExternalAccountLine(
        "127.0.0.1:5", "demo-vexlo", EncipheredFor("other@example.com", "demo-vexlo", "secret"));
    const std::string otherAccount = ExternalAccountLine(
        "127.0.0.1:5", "1001", EncipheredFor("other@example.com", "1001", "secret-pass"));
    struct Step
    {
        const char* name;
        const std::string& value;
        bool silent;
        bool newSession;
        bool told;
    };
    const Step steps[] = {
        {"SignIn", stored, true, false, true},
        {"FieldsRenewed", stored, true, false, false},
        {"FieldsRenewedAgain", stored, true, false, false},
        {"Connect", stored, false, false, true},
        {"AnotherAccountStored", otherAccount, true, false, true},
        {"NextSignIn", otherAccount, true, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.newSession)
            phone.LogoutAccounts(0);
        failures.clear();
        EXPECT_FALSE(phone.LoginExternalAccount(step.value, step.silent));
        EXPECT_EQ(-1, phone.GetExternalAccountId());
        EXPECT_EQ(step.told ? std::vector<std::string>{LoadResString(61717)}
                            : std::vector<std::string>{},
                  failures);
    }
    phone.LogoutAccounts(0);
    phone.Reset();
}

// The external account refused once the internal one was accepted (the order of the two
// answers at sign-in is the registrars'): it is removed as after any refused first
// registration, so the library does not retry it for good and a call meant for it goes out
// on the internal account; a "Connect" is told, and the phone stays ready.
TEST_F(PhoneManagerSipTest, ExternalRefusedAfterTheInternalWasAcceptedIsRemoved)
{
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(SignOnInternal(registrar));
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        messages.clear();
        test::SippPeer refusing("refuse.xml");
        ASSERT_TRUE(phone.LoginExternalAccount(
            ExternalAccountLine(refusing.address(), "outside-vexlo"), silent));
        EXPECT_TRUE(PumpUntil([&] { return phone.GetExternalAccountId() == -1; }));
        // What the refused account's removal queued (the logout) is all that could still
        // say something.
        platform::PumpMessages();
        EXPECT_FALSE(phone.IsExternalSignedOn());
        EXPECT_EQ(RefusalTold(silent), messages);
        EXPECT_EQ(kPhoneReady, phone.GetState());
        EXPECT_TRUE(phone.AreAccountsSignedOn());
    }
    test::SippPeer callee("callee.xml");
    ASSERT_TRUE(phone.MakeCall("service@" + callee.address(), {}, kExternalAccount));
    EXPECT_EQ(kInternalAccount, phone.GetCallAccount());
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
}

// An external account of the signed-on internal account's user and domain with another
// password would replace the password the internal one answers its registrar with: it is
// refused at once, the operator who asked is told, and the internal account stays.
TEST_F(PhoneManagerSipTest, ExternalAccountOfTheInternalUserWithAnotherPasswordIsRefused)
{
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(SignOnInternal(registrar));
    for (const bool silent : {false, true}) {
        SCOPED_TRACE(silent);
        messages.clear();
        // No login profile is current: the password stays as it was (empty).
        EXPECT_FALSE(
            phone.LoginExternalAccount(ExternalAccountLine("127.0.0.1:9", "demo-vexlo"), silent));
        EXPECT_EQ(-1, phone.GetExternalAccountId());
        EXPECT_EQ(RefusalTold(silent), messages);
        EXPECT_TRUE(phone.IsInternalRegistered());
        EXPECT_EQ(kPhoneReady, phone.GetState());
    }
}

TEST_F(PhoneManagerSipTest, CallRunsThroughItsStatesAndReportsToTheCallback)
{
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(SignOnInternal(registrar));

    CallbackManager& callbacks = GetCallbackManager();
    GetRightsManager().SetRight("APPLICATION_OBJ_CALLBACK", "1");
    callbacks.AddOrUpdate("cb1", "phone", "", "100", "Visitor", "", "", "queued", "", "", "", "",
                          "");
    test::SippPeer callee("callee.xml");
    states.clear();
    ASSERT_TRUE(phone.MakeCall("service@" + callee.address(), {}, kInternalAccount, "cb1"));
    EXPECT_EQ(kPhoneCalling, phone.GetState());
    // A second call while one is in progress is refused and leaves the first alone.
    const int first = phone.GetCallId();
    EXPECT_FALSE(phone.MakeCall("other@" + callee.address()));
    EXPECT_EQ(first, phone.GetCallId());
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    EXPECT_EQ("talking", callbacks.Find("cb1")->GetProperty("state"));

    // Hold and resume: on hold by the operator, then on the phone again (never "Calling...").
    phone.Hold({}, {}, true);
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnHold; }));
    EXPECT_EQ("agent onhold", callbacks.Find("cb1")->GetProperty("state"));
    phone.Hold({}, {}, false);
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    // A late change of state would come before the call's end: the states recorded up to
    // that end below show it.
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());

    // The end of another call leaves the live one as it is.
    phone.OnCallHangup(first + 100, 0);
    EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
    EXPECT_EQ(first, phone.GetCallId());

    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
    EXPECT_EQ(-1, phone.GetCallId());
    EXPECT_EQ("call endedbyagent", callbacks.Find("cb1")->GetProperty("state"));
    EXPECT_TRUE(phone.GetCallbackId().empty());
    EXPECT_EQ((std::vector<std::string>{"Calling...", "Calling...", "On the phone", "On hold",
                                        "On the phone", "Call ended"}),
              states);
    // After the pause the phone is ready again.
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneReady; }, 6000));
    callbacks.Clear();
}

// A caller who wrote the scheme in capitals is called back: the call reaches them.
TEST_F(PhoneManagerSipTest, ACallBackToACapitalSchemeReachesTheCaller)
{
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(SignOnInternal(registrar));
    test::SippPeer callee("callee.xml");
    const std::string address =
        PhoneCallback::RemoteAddress("\"Caller\" <SIP:service@" + callee.address() + ">");
    ASSERT_TRUE(phone.MakeCall(address));
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
    // The caller's own user, not one named after the scheme.
    EXPECT_NE(std::string::npos,
              callee.Messages().find("INVITE sip:service@" + callee.address() + " SIP/2.0"));
    phone.HangUp();
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
}

TEST_F(PhoneManagerSipTest, BusyCalleeLeavesBusyForThePause)
{
    test::SippPeer registrar("registrar.xml", RegistrarKeys());
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(SignOnInternal(registrar));
    test::SippPeer busy("busy.xml");
    ASSERT_TRUE(phone.MakeCall("service@" + busy.address()));
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneBusy; }));
    EXPECT_EQ(-1, phone.GetCallId());
    ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneReady; }, 6000));
}

// The account of a call goes while the call is on (the internal account renewed by a reload
// of the contact list, the external one disconnected in the preferences): the library keeps
// the call, so the phone keeps showing it, never "Logged out" or "Ready" with Call offered
// and Hold and Transfer hidden, whether the account comes back during the call or not. The
// pause after the call's end says what the phone can do then.
TEST_F(PhoneManagerSipTest, AccountThatGoesDuringACallLeavesTheCallsState)
{
    PhoneManager& phone = GetPhoneManager();
    for (const bool renewed : {true, false}) {
        SCOPED_TRACE(renewed ? "renewed during the call" : "gone for good");
        test::SippPeer registrar("registrar.xml", RegistrarKeys());
        ASSERT_TRUE(SignOnInternal(registrar));
        test::SippPeer callee("callee.xml");
        ASSERT_TRUE(phone.MakeCall("service@" + callee.address()));
        ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneOnThePhone; }));
        const int call = phone.GetCallId();
        states.clear();

        phone.LogoutAccounts(1);
        EXPECT_FALSE(phone.AreAccountsSignedOn());
        std::unique_ptr<test::SippPeer> next;
        if (renewed) {
            next = std::make_unique<test::SippPeer>("registrar.xml", RegistrarKeys());
            phone.SetInternalSipProxy(next->address());
            ASSERT_TRUE(PumpUntil([&] { return phone.AreAccountsSignedOn(); }));
        }
        // The library reports nothing more of the removed account: what its removal queued
        // (the logout) is all that could change the phone.
        platform::PumpMessages();
        EXPECT_EQ(kPhoneOnThePhone, phone.GetState());
        EXPECT_EQ(call, phone.GetCallId());
        EXPECT_EQ(std::vector<std::string>{}, states);

        phone.HangUp();
        ASSERT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneCallEnded; }));
        // Nor did anything change it later while the call was on.
        EXPECT_EQ(std::vector<std::string>{"Call ended"}, states);
        ASSERT_TRUE(
            PumpUntil([&] { return callee.Messages().find("BYE sip:") != std::string::npos; }));
        phone.OnPhoneDlgTimer();
        EXPECT_EQ(renewed ? kPhoneReady : kPhoneNotReady, phone.GetState());
        phone.LogoutAccounts(0);
        Pump(300);
    }
}

// The registrar refuses to renew an account it took (its password changed on the server):
// calls no longer reach the operator on it, so the phone no longer says "Ready", nor after
// the pause of an ended call.
TEST_F(PhoneManagerSipTest, RefusedRenewalLeavesThePhoneNotReady)
{
    test::SippPeer registrar("lost_registrar.xml", RegistrarKeys());
    PhoneManager& phone = GetPhoneManager();
    ASSERT_TRUE(SignOnInternal(registrar));
    states.clear();
    ASSERT_TRUE(
        PumpUntil([&] { return registrar.Messages().find("403 Forbidden") != std::string::npos; }));
    EXPECT_TRUE(PumpUntil([&] { return phone.GetState() == kPhoneNotReady; }));
    EXPECT_FALSE(phone.AreAccountsSignedOn());
    EXPECT_EQ(std::vector<std::string>{"Not ready"}, states);
    phone.OnPhoneDlgTimer();
    EXPECT_EQ(kPhoneNotReady, phone.GetState());
}

// The internal account's data as the own contact keeps them.
class InternalAccountRequestTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        int key = 1;
        for (const char* name : {"name", "type", "VEXLO", "account_VEXLO", "vexlo_sip"})
            store.AddDictionaryRow(std::to_string(key++), name, "text", "$");
        Set({{"name", "Olga"}, {"type", "normal"}});
        store.SetMyId("me");
        GetPhoneManager().SetInternalAccount({});
    }
    void TearDown() override
    {
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        GetPhoneManager().SetInternalAccount({});
    }
    static void Set(const std::vector<std::pair<std::string, std::string>>& values)
    {
        RizerodStore& store = GetRizerodStore();
        Props props;
        if (const Rizerod* own = store.FindRizerod("me"))
            props = own->GetProperties();
        for (const auto& [name, value] : values) {
            Property field;
            ASSERT_TRUE(store.FindPropertyByName(&field, name)) << name;
            props[field.key] = value;
        }
        store.Clear();
        ASSERT_TRUE(store.InsertRizerod("me", props, true));
        store.SetMyId("me");
    }
};

TEST_F(InternalAccountRequestTest, MalformedDataRegisterNothing)
{
    PhoneManager& phone = GetPhoneManager();
    struct Case
    {
        const char* account;
        const char* cache;
        bool gatewayAsked;
    };
    const Case cases[] = {
        {"3;555", "vexlo.test;proxy;x", false},      // two fields: a restore, when allowed
        {"3;555;pw;x", "vexlo.test;proxy;x", false}, // four fields
        {"3;;pw", "vexlo.test;proxy;x", false},      // no login
        {"3;555;pw", "vexlo.test;proxy", true},      // a short cache: the gateway is asked
        // The session before asked the gateway, the phone never started: its sign-out leaves
        // no request standing, which would keep a refused registration from asking again.
        {"3;;next", "vexlo.test;proxy", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        phone.SetInternalAccount({});
        phone.LogoutAccounts(0);
        Set({{"account_VEXLO", c.account}, {"vexlo_sip", c.cache}});
        phone.RequestInternalSipAccount(false, false);
        EXPECT_FALSE(phone.IsInternalRegistered());
        EXPECT_EQ(c.gatewayAsked, phone.IsInternalAccountRequested());
        if (c.gatewayAsked) {
            EXPECT_EQ("555", phone.GetInternalAccount().login);
        }
    }
}

// A cached password enciphered under another login profile is not registered with: the
// gateway is asked for the account's settings again, as when nothing was cached.
TEST_F(InternalAccountRequestTest, CachedPasswordOfAnotherProfileAsksTheGateway)
{
    const CurrentProfile profile;
    PhoneManager& phone = GetPhoneManager();
    phone.LogoutAccounts(0);
    Set({{"account_VEXLO", "3;555;pw"},
         {"vexlo_sip",
          "vexlo.test;127.0.0.1:9;" + EncipheredFor("other@example.com", "555", "secret")}});
    phone.RequestInternalSipAccount(false, false);
    EXPECT_FALSE(phone.IsInternalRegistered());
    EXPECT_TRUE(phone.IsInternalAccountRequested());
    EXPECT_TRUE(phone.GetInternalAccount().password.empty());
    phone.LogoutAccounts(0);
}

TEST_F(InternalAccountRequestTest, RestoredAccountIsKeptAndAskedFor)
{
    PhoneManager& phone = GetPhoneManager();
    phone.LogoutAccounts(0);
    phone.RestoreVexloAccount("$", "pw");
    phone.RestoreVexloAccount("555", "");
    EXPECT_TRUE(GetRizerodStore().GetMyProperty("account_VEXLO").empty());
    EXPECT_TRUE(phone.GetInternalAccount().login.empty());
    phone.RestoreVexloAccount("555", "pw");
    EXPECT_EQ("3;555;pw", GetRizerodStore().GetMyProperty("account_VEXLO"));
    EXPECT_EQ("555", GetRizerodStore().GetMyProperty("VEXLO"));
    EXPECT_TRUE(phone.IsInternalAccountRequested());
    EXPECT_EQ("555", phone.GetInternalAccount().login);
}

} // namespace
} // namespace vexlo
