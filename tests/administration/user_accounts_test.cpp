// The account values an administrator writes for a colleague, read back as the colleague's
// program reads them.

#include "administration/user_accounts.h"

#include "core/settings/operator.h"
#include "core/settings/operator_store.h"
#include "preferences/private_fields.h"
#include "core/settings/preferences.h"
#include "tests/support/hostile_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vexlo;

namespace {

constexpr const char* kBob = "bob@example.com";

// Texts a colleague or a server may put in a login or a password.
const std::vector<std::string>& HostileTexts()
{
    static const std::vector<std::string> texts = {
        "",
        " ",
        "%s%n%x",
        "<b>bold</b>&amp;",
        "..\\..\\etc/passwd",
        "\xc3\xa9l\xc3\xa8ve \xe4\xb8\xad\xe6\x96\x87",
        std::string(2000, 'x'),
        "tab\there",
        "a=b&c=d",
    };
    return texts;
}

TEST(UserAccountsTest, ProtocolAccountsReadAsTheirFlagsSay)
{
    const std::string written = WriteProtocolAccount({"bob", "s3cret"}, kBob);
    const std::string enciphered = written.substr(written.rfind(';') + 1);
    struct Case
    {
        const char* name;
        std::string text;
        bool read;
        bool signOn;
        std::string login;
        std::string password;
    };
    const Case cases[] = {
        {"flags 0: enciphered, no sign-on", "0;bob;" + enciphered, true, false, "bob", "s3cret"},
        {"flags 1: enciphered, sign-on", "1;bob;" + enciphered, true, true, "bob", "s3cret"},
        {"flags 2: plain, no sign-on", "2;bob;plain", true, false, "bob", "plain"},
        {"flags 3: plain, sign-on", "3;bob;plain", true, true, "bob", "plain"},
        {"the last field takes the rest", "3;bob;pl;ain", true, true, "bob", "pl;ain"},
        {"two fields", "1;bob", false, false, "", ""},
        {"empty", "", false, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtocolAccountFields account;
        EXPECT_EQ(ReadProtocolAccount(c.text, kBob, account), c.read);
        EXPECT_EQ(account.signOn, c.signOn);
        EXPECT_EQ(account.login, c.login);
        EXPECT_EQ(account.password, c.password);
    }
}

// The flags number comes from the server, where any program may have written it. A number
// beyond the range of int must still be read by its value: 2 or more is a plain password,
// below 2 an enciphered one, odd signs on. Both readers of the value must agree.
TEST(UserAccountsTest, AFlagsNumberBeyondIntRangeKeepsItsMeaningInBothReaders)
{
    OperatorStore& store = GetOperatorStore();
    if (!store.Find(kBob).Get())
        store.Add(new Operator(kBob));
    store.SetCurrent(kBob);
    const std::string written = WriteProtocolAccount({"bob", "s3cret"}, kBob);
    const std::string enciphered = written.substr(written.rfind(';') + 1);
    struct Case
    {
        const char* flags;
        bool plain;
        bool signOn;
    };
    const Case cases[] = {
        {"2147483647", true, true},
        {"2147483648", true, false},
        {"4294967296", true, false},
        {"4294967297", true, true},
        {"99999999999999999999", true, true},
        {"99999999999999999998", true, false},
        {"-2147483648", false, false},
        {"-2147483649", false, true},
        {"-4294967296", false, false},
        {"-99999999999999999999", false, true},
        {" +3x", true, true},
        {"", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        const std::string value = std::string(c.flags) + ";bob;" + enciphered;
        const std::string password = c.plain ? enciphered : "s3cret";
        ProtocolAccountFields account;
        ASSERT_TRUE(ReadProtocolAccount(value, kBob, account));
        EXPECT_EQ(account.signOn, c.signOn);
        EXPECT_EQ(account.password, password);
        AccountValue parsed;
        ASSERT_TRUE(ParseAccountValue(value, &parsed));
        EXPECT_EQ(parsed.signOn, c.signOn);
        EXPECT_EQ(parsed.password, password);
        EXPECT_EQ(parsed.flag >= 2, c.plain);
    }
    store.SetCurrent({});
}

TEST(UserAccountsTest, SipAccountsReadOnlyWithExactlyFiveFields)
{
    SipAccountFields written{true, "pbx.example.com", "proxy.example.com", "201", "pw", true};
    const std::string text = WriteSipAccount(written, kBob);
    EXPECT_EQ(text.substr(0, text.rfind(';') + 1), "1;pbx.example.com;proxy.example.com;201;");
    SipAccountFields read;
    ASSERT_TRUE(ReadSipAccount(text, kBob, read));
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.domain, "pbx.example.com");
    EXPECT_EQ(read.proxy, "proxy.example.com");
    EXPECT_EQ(read.number, "201");
    EXPECT_EQ(read.password, "pw");

    for (const char* wrong : {"1;pbx;proxy;201", "1;pbx;proxy;201;pw;extra", ""}) {
        SCOPED_TRACE(wrong);
        SipAccountFields untouched;
        untouched.domain = "kept";
        EXPECT_FALSE(ReadSipAccount(wrong, kBob, untouched));
        EXPECT_EQ(untouched.domain, "kept");
    }
    SipAccountFields disabled;
    ASSERT_TRUE(ReadSipAccount("0;d;p;n;", kBob, disabled));
    EXPECT_FALSE(disabled.enabled);
    EXPECT_EQ(disabled.password, "");
}

TEST(UserAccountsTest, SettingsAndTheListOfNetworksKeepTheirForms)
{
    SipAccountFields sip;
    sip.mayChange = true;
    EXPECT_EQ(WriteSipSettings(sip), "modify=1&");
    sip.mayChange = false;
    EXPECT_EQ(WriteSipSettings(sip), "modify=0&");
    ReadSipSettings("modify=1&", sip);
    EXPECT_TRUE(sip.mayChange);

    ProtocolAccountFields account;
    account.mayChatWithAnyone = true;
    EXPECT_EQ(WriteProtocolSettings(account), "modify=0&chatAnyone=1");
    ReadProtocolSettings("modify=1&chatAnyone=0", account);
    EXPECT_TRUE(account.mayChange);
    EXPECT_FALSE(account.mayChatWithAnyone);
    ReadProtocolSettings("modify=yes&chatAnyone=1", account);
    EXPECT_FALSE(account.mayChange) << "only \"1\" turns a flag on";

    EXPECT_EQ(WriteProtocolAccounts({{"VEXLO", "Vexlo"}, {"proxyim_3_ICQ", "ICQ"}}),
              "VEXLO,Vexlo;proxyim_3_ICQ,ICQ;");
    EXPECT_EQ(ReadEnabledProtocols("VEXLO,Vexlo;proxyim_3_ICQ,ICQ;"),
              (std::vector<std::string>{"VEXLO", "proxyim_3_ICQ"}));
    EXPECT_EQ(ReadEnabledProtocols("-"), (std::vector<std::string>{"-"}));
    EXPECT_TRUE(ReadEnabledProtocols("").empty());
}

// A gateway names its networks as it likes; the key holds the name. The list keeps every
// enabled network under its own key, whatever separators the name holds.
TEST(UserAccountsTest, ANetworkNamedWithTheListsSeparatorsReadsBackUnderItsKey)
{
    std::vector<std::string> names = {"Jab;ber", "Jab,ber", ";,;", "a%3Bb", "%2C%25%", "100% sure"};
    for (const test::HostileText& row : test::HostileTexts()) {
        // A gateway's name is text up to its first NUL, converted from UTF-16.
        if (row.validUtf8 && row.text.find('\0') == std::string::npos)
            names.push_back(row.text);
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 40));
        const std::string key = MakeProtocolKey(77, name);
        const std::string text =
            WriteProtocolAccounts({{"VEXLO", "Vexlo"}, {key, name}, {"proxyim_3_ICQ", "ICQ"}});
        EXPECT_EQ(ReadEnabledProtocols(text),
                  (std::vector<std::string>{"VEXLO", key, "proxyim_3_ICQ"}));
    }
    // A name without them is written as it is, as colleagues' programs read it.
    EXPECT_EQ(WriteProtocolAccounts({{"proxyim_77_100% sure", "100% sure"}}),
              "proxyim_77_100% sure,100% sure;");
}

TEST(UserAccountsTest, AClearedPasswordIsStoredEmpty)
{
    ProtocolAccountFields account{"bob", "", true, true};
    EXPECT_EQ(WriteProtocolAccount(account, kBob), "1;bob;");
    SipAccountFields sip{false, "d", "p", "n", "", false};
    EXPECT_EQ(WriteSipAccount(sip, kBob), "0;d;p;n;");
}

TEST(UserAccountsTest, APasswordWrittenForBobIsReadByBobsProgramOnly)
{
    OperatorStore& store = GetOperatorStore();
    for (const char* login : {kBob, "eve@example.com"}) {
        if (!store.Find(login).Get())
            store.Add(new Operator(login));
    }
    for (const std::string& password : HostileTexts()) {
        if (password.find_first_of("\t") != std::string::npos)
            continue; // the cipher ends a password at a control character
        SCOPED_TRACE(password.substr(0, 40));
        const std::string value = WriteProtocolAccount({"bob", password, true, true}, kBob);
        store.SetCurrent(kBob);
        AccountValue read;
        ASSERT_TRUE(ParseAccountValue(value, &read));
        EXPECT_EQ(read.password, password);
        EXPECT_TRUE(read.signOn);
        store.SetCurrent("eve@example.com");
        AccountValue other;
        ASSERT_TRUE(ParseAccountValue(value, &other));
        if (!password.empty()) {
            EXPECT_NE(other.password, password);
            // Eve's program deciphers noise, which may still read as a few letters: it must
            // be neither used nor written back in place of Bob's password.
            EXPECT_FALSE(other.deciphered);
            EXPECT_EQ(other.password, "");
        }
    }
    store.SetCurrent({});
}

TEST(UserAccountsTest, TheFieldSeparatorIsFoundWhereverItHides)
{
    for (const char* text : {";", "sip:pbx.example.com;lr", "a;", ";a"})
        EXPECT_TRUE(HasFieldSeparator(text)) << text;
    for (const std::string& text : HostileTexts())
        EXPECT_EQ(HasFieldSeparator(text), text.find(';') != std::string::npos)
            << text.substr(0, 40);
}

} // namespace
