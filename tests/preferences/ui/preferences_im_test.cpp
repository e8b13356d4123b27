// The "Instant messengers" page, offscreen, signed in to the scripted server with two
// network plug-ins that live in the program (as the gateway's do) and record what they are
// told: the networks listed, what the save pass stores and sends, which networks sign on
// again, "Connect" before OK, who may edit, the password reminder, and the window building
// the page only beside another protocol plug-in.

#include "preferences/ui/preferences_im.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/cplugin.h"
#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/settings/operator_store.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/ui/addin_manager_dlg.h"
#include "core/url_opener.h"
#include "platform/text/text.h"
#include "preferences/cipher_identity.h"
#include "preferences/private_fields.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// The operator's own id. SetUp stores the operator's row under it and PropertyCalls searches the
// server's lines for it, so both have to use this one constant.
constexpr const char* kMe = "me1";

// A network's protocol plug-in: answers "GetLinks" with its reminder address and records
// "Connect" (with the login and password it was handed) and "Disconnect".
class NetworkPlugin final : public CPlugin, public ProtocolPlugin
{
public:
    NetworkPlugin(std::u16string name, std::u16string description, std::u16string reminder)
        : m_name(std::move(name)), m_description(std::move(description)),
          m_reminder(std::move(reminder))
    {
        // PluginInfo holds bare pointers, so they are taken from the member strings and not from
        // the parameters, which have been moved from and end with the constructor. The members are
        // never changed afterwards, which keeps the pointers good for the plug-in's whole life.
        m_info.name = m_name.c_str();
        m_info.description = m_description.c_str();
    }

    const PluginInfo* GetPluginInfo() override { return &m_info; }
    int OnCommand(const char16_t* name, std::uintptr_t value, std::uintptr_t data) override
    {
        // A null name becomes an empty command, which matches no branch and returns 0.
        const std::u16string command = name ? name : u"";
        if (command == u"GetLinks") {
            auto* links = reinterpret_cast<ProtocolLinks*>(data);
            // The links are filled in only when the caller's structure has the size known here;
            // with another size it is left untouched.
            if (links && links->size == sizeof(ProtocolLinks)) {
                links->first = u"https://network.example/";
                // A network without a reminder address answers null, not an empty string; MSN is
                // set up this way to check the disabled link.
                links->second = m_reminder.empty() ? nullptr : m_reminder.c_str();
            }
        } else if (command == u"Connect") {
            const auto* params = reinterpret_cast<const ConnectParams*>(data);
            // A silent sign-on tells the operator nothing when the network refuses it.
            calls.push_back(std::string("Connect ") + params->login + "/" + params->password +
                            (GetReconnectFlag() ? " reconnecting" : "") +
                            (value != 0 ? " silent" : ""));
        } else if (command == u"Disconnect") {
            calls.push_back("Disconnect");
        }
        return 0;
    }

    // Commands in the order they came, "GetLinks" left out, so that tests can compare the whole
    // list and see that "Disconnect" precedes "Connect".
    std::vector<std::string> calls;

private:
    std::u16string m_name;
    std::u16string m_description;
    std::u16string m_reminder;
    PluginInfo m_info{sizeof(PluginInfo),  nullptr, nullptr, 0x01000000, u"Test", u"", u"",
                      PLUGIN_KIND_PROTOCOL};
};

// Registers a network through the manager's factory callback. The manager owns the plug-in; the
// returned pointer is borrowed and ends when the plug-in is removed. It is null if the callback
// was not run, which is why callers that need the network check it.
NetworkPlugin* AddNetwork(const std::u16string& name, const std::u16string& description,
                          const std::u16string& reminder, std::uint32_t registrationFlags = 0)
{
    NetworkPlugin* created = nullptr;
    GetPluginManager().AddProtocolPlugin([&](int id, const std::string& path) {
        auto plugin = std::make_unique<NetworkPlugin>(name, description, reminder);
        // The object is passed to its own Create because it is both the plug-in and the protocol
        // implementation.
        plugin->Create(id, plugin.get(), path);
        plugin->SetRegistrationValue(registrationFlags);
        // Taken before the move below, after which the local pointer is empty.
        created = plugin.get();
        return std::unique_ptr<Plugin>(std::move(plugin));
    });
    return created;
}

using Lines = std::vector<std::string>;

// Signs in and leaves two networks that differ on purpose: ICQ signs on automatically, has a
// reminder address and may be edited; MSN has none of these. A test loads the page, works its
// fields, saves with Exchange(true), then looks at the settings, the plug-ins' calls and the lines
// the server received.
class PreferencesIMTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        StartServer([](testserver::TestServer& server) {
            // The rules are given before the sign-in because the sign-in already needs the first.
            // The second answers each property write with an empty table, however many a test
            // causes.
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("setRizerodProperty", testserver::ProcTable{}));
        });
        UseProfile();
        ASSERT_TRUE(SignIn());
        m_icq = AddNetwork(u"ICQ", u"ICQ network", u"https://icq.example/reminder");
        m_msn = AddNetwork(u"MSN", u"MSN network", u"");
        ASSERT_NE(m_icq, nullptr);
        ASSERT_NE(m_msn, nullptr);

        RizerodStore& store = GetRizerodStore();
        // The store is shared by the whole program, so rows and dictionary are emptied before this
        // test's own are put in.
        store.Clear();
        store.ClearDictionary();
        // The dictionary ties the number used on the wire to the property's name: a write to
        // "account_ICQ" arrives as key 41. The names end in the network's key, so a new network
        // needs its own two rows to be saved.
        store.AddDictionaryRow("1", "name", "text", "$");
        store.AddDictionaryRow("41", "account_ICQ", "private", "$");
        store.AddDictionaryRow("42", "settings_ICQ", "private", "$");
        store.AddDictionaryRow("43", "account_MSN", "private", "$");
        store.AddDictionaryRow("44", "settings_MSN", "private", "$");
        // Only ICQ gets a settings row, and its "modify=1" opens the account fields. MSN has no
        // row 44, so a test that types into its fields has to set one first.
        store.InsertRizerod(kMe, {{"1", "Anna"}, {"42", "modify=1&chatAnyone=0"}}, true);
        store.SetMyId(kMe);

        // The accounts are put straight into the settings, with readable passwords, and no row 41
        // or 43 is stored. Tests about a stored value that cannot be read set that row themselves.
        Preferences::Accounts& accounts = GetSessionContext().settings.GetAccounts();
        accounts.clear();
        accounts["ICQ"] = MakeAccount("ICQ", "anna", "secret", 1);
        accounts["MSN"] = MakeAccount("MSN", "anna@msn", "other", 0);
        GetSessionContext().sessionReady = true;
        m_opened.clear();
        // Keeps a click on the reminder link from opening a browser and records the address
        // instead.
        m_previousOpener = SetUrlOpener([this](const std::string& address) {
            m_opened.push_back(address);
            return true;
        });
    }

    void TearDown() override
    {
        // The page goes first, while the settings, the store and the session it works with are
        // still there.
        m_page.reset();
        // The recording opener captures this fixture, so it must not outlive it.
        SetUrlOpener(m_previousOpener);
        GetSessionContext().settings.GetAccounts().clear();
        SignInFixture::TearDown();
        GetRizerodStore().Clear();
        GetRizerodStore().SetMyId({});
        GetRizerodStore().ClearDictionary();
    }

    // Flags of 1 tick the page's automatic sign-on box, 0 leaves it clear.
    static Account MakeAccount(const char* key, const char* login, const char* password, int flags)
    {
        Account account;
        account.protocolKey = key;
        account.login = login;
        account.password = password;
        account.flags = static_cast<std::uint8_t>(flags);
        return account;
    }

    // Builds a fresh page and fills it with Exchange(false); Exchange(true) is the save pass. Each
    // call destroys the page before it, so a reference from an earlier Load must not be used
    // afterwards.
    PreferencesIM& Load(const std::string& requested = {})
    {
        m_page = std::make_unique<PreferencesIM>("Instant messengers", QIcon(), requested);
        m_page->Exchange(false);
        return *m_page;
    }

    // Walks the rows until the page reports the wanted key. With no such network the last row
    // stays chosen, so a test should be sure that the key is listed.
    static void Pick(PreferencesIM& page, const std::string& key)
    {
        for (int row = 0; row < page.networkList()->count(); ++row) {
            page.networkList()->setCurrentIndex(row);
            if (page.SelectedKey() == key)
                break;
        }
        // Called outright, so the fields are filled whether or not changing the index from code
        // does it.
        page.ShowSelected();
    }

    // Keys as the operator presses them, so the edit reports a typed change.
    static void Type(QLineEdit* edit, const QString& text)
    {
        // Selecting all and pressing Delete empties the field first, so an empty text is a way to
        // clear it. A disabled edit would take none of these keys.
        edit->selectAll();
        QKeyEvent erase(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(edit, &erase);
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(edit, &press);
        }
    }

    // The "setRizerodProperty" calls the server got for a dictionary key, in order.
    Lines PropertyCalls(const std::string& key)
    {
        Lines calls;
        // The closing "^" makes the key match whole, so asking for "4" does not find "41". From
        // "setRizerodProperty^me1^42^modify=1" the caller gets "modify=1".
        const std::string prefix = std::string("setRizerodProperty^") + kMe + "^" + key + "^";
        // Reads everything received since the server started, so the calls add up over a test; a
        // test that loops has to count from where it stood before.
        for (const std::string& line : m_server->GetReceivedLines()) {
            const auto at = line.find(prefix);
            if (at != std::string::npos)
                calls.push_back(line.substr(at + prefix.size()));
        }
        return calls;
    }
    // Returns at once if the key was written at any earlier time, so it can wait for a first write
    // but not for a further one.
    bool WaitForCall(const std::string& key)
    {
        return WaitUntil([&] { return !PropertyCalls(key).empty(); });
    }

    static const Account& Stored(const char* key)
    {
        // A missing account throws and fails the test here, where operator[] would quietly add an
        // empty one.
        return GetSessionContext().settings.GetAccounts().at(key);
    }

    // Borrowed from the plug-in manager; a test that removes the plug-ins sets these to null.
    NetworkPlugin* m_icq = nullptr;
    NetworkPlugin* m_msn = nullptr;
    std::unique_ptr<PreferencesIM> m_page;
    Lines m_opened;
    UrlOpener m_previousOpener;
};

TEST_F(PreferencesIMTest, ListsEveryNetworkButTheServersWithItsAccountAndLinks)
{
    // Registration value 1 is what hides this network. It is added before the page loads, so its
    // absence from the list comes from the flag and not from the order.
    AddNetwork(u"HIDDEN", u"Hidden network", u"", 1);
    GetSessionContext().settings.SetIntSetting("SynchronizeIMStatus", 1, false);
    // MSN was registered after ICQ, so finding it selected shows that the request was followed and
    // not just the first row taken.
    PreferencesIM& page = Load("MSN");
    EXPECT_TRUE(page.synchronizeBox()->isChecked());

    ASSERT_EQ(page.networkList()->count(), 2) << "neither the server's nor a hidden one";
    EXPECT_EQ(page.GetAccounts().count("HIDDEN"), 0u);
    EXPECT_EQ(page.SelectedKey(), "MSN") << "the requested network comes first";
    EXPECT_EQ(page.networkList()->currentText().toStdString(), "MSN network");
    EXPECT_EQ(page.loginEdit()->text().toStdString(), "anna@msn");
    EXPECT_EQ(page.passwordEdit()->text().toStdString(), "other");
    EXPECT_FALSE(page.autoLoginBox()->isChecked());
    EXPECT_FALSE(page.forgotPasswordLink()->isEnabled()) << "no reminder link";
    EXPECT_EQ(page.anyoneButton()->text().toStdString(), "anyone on MSN network");

    Pick(page, "ICQ");
    EXPECT_EQ(page.loginEdit()->text().toStdString(), "anna");
    EXPECT_TRUE(page.autoLoginBox()->isChecked());
    EXPECT_TRUE(page.forgotPasswordLink()->isEnabled());
    // Comes from "chatAnyone=0" in ICQ's settings row.
    EXPECT_TRUE(page.onlyRizerodsButton()->isChecked());
    page.forgotPasswordLink()->Click();
    EXPECT_EQ(m_opened, Lines{"https://icq.example/reminder"});
}

// The reminder address is the network's: one that is no web address, or that the desktop
// cannot open, is said so, naming it, instead of the click doing nothing.
TEST_F(PreferencesIMTest, AReminderAddressThatCannotBeOpenedIsSaidSo)
{
    const NetworkPlugin* script = AddNetwork(u"GATE", u"Gate", u"javascript:alert(1)");
    ASSERT_NE(script, nullptr);
    // Records the message boxes instead of showing them. The presenter points at this local
    // object, so it is taken off again before the object goes.
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    Load("GATE").forgotPasswordLink()->Click();
    EXPECT_TRUE(m_opened.empty()) << "no such address is handed on";
    // Stands for a desktop that cannot open the address: ICQ's is a proper web address, so this
    // box comes from the failed opening and the first from the address itself.
    SetUrlOpener([](const std::string&) { return false; });
    Load("ICQ").forgotPasswordLink()->Click();
    SetMessageBoxPresenter(nullptr);
    ASSERT_EQ(boxes.shown.size(), 2u);
    EXPECT_NE(boxes.shown[0].text.find("javascript:alert(1)"), std::string::npos)
        << boxes.shown[0].text;
    EXPECT_NE(boxes.shown[1].text.find("https://icq.example/reminder"), std::string::npos)
        << boxes.shown[1].text;
    for (const MessageBoxRequest& box : boxes.shown)
        EXPECT_TRUE(box.error);

    // Whatever a gateway sends as the address, the click either hands on a web address or
    // says why not.
    SetUrlOpener([this](const std::string& address) {
        m_opened.push_back(address);
        return true;
    });
    boxes.shown.clear();
    SetMessageBoxPresenter(&boxes);
    int n = 0;
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        // The networks stay registered through the loop, so each gets a key of its own: HOSTILE0,
        // HOSTILE1 and so on.
        const std::u16string key = u"HOSTILE" + platform::Utf8ToUtf16(std::to_string(n++));
        ASSERT_NE(AddNetwork(key, u"Hostile", platform::Utf8ToUtf16(row.text)), nullptr);
        const std::size_t before = m_opened.size() + boxes.shown.size();
        Load(platform::Utf16ToUtf8(key)).forgotPasswordLink()->Click();
        // The sum grows by exactly one when the address was either opened or refused with a box; a
        // click that does nothing, or does both, fails.
        EXPECT_EQ(m_opened.size() + boxes.shown.size(), before + 1);
    }
    SetMessageBoxPresenter(nullptr);
}

// A gateway's network is named by the gateway: a "&" in its name is shown, never an access
// key that Alt with the next letter would press.
TEST_F(PreferencesIMTest, TheNetworksNameOnThePrivacyButtonIsShownAsItIs)
{
    struct Case
    {
        const char16_t* key;
        const char16_t* name;
        const char* shown;
    };
    // A lone "&", text that looks like HTML entities, and a doubled "&" that must be shown as two.
    const Case cases[] = {
        {u"GATE1", u"Rock & Roll", "anyone on Rock & Roll"},
        {u"GATE2", u"&lt;b&gt; &amp; &#60;", "anyone on &lt;b&gt; &amp; &#60;"},
        {u"GATE3", u"R&&D", "anyone on R&&D"},
    };
    for (const Case& c : cases)
        AddNetwork(c.key, c.name, u"");
    for (const Case& c : cases) {
        const std::string key = platform::Utf16ToUtf8(c.key);
        SCOPED_TRACE(key);
        PreferencesIM& page = Load(key);
        ASSERT_EQ(page.SelectedKey(), key);
        const QString text = page.anyoneButton()->text();
        EXPECT_TRUE(QKeySequence::mnemonic(text).isEmpty()) << text.toStdString();
        // As Qt draws a button's text: "&&" is one "&", a lone "&" marks the next letter.
        QString shown;
        // "Rock && Roll" comes out as "Rock & Roll", and "R&&&&D" as "R&&D". An "&" left single in
        // the button's text would be dropped here and fail the comparison; one at the very end has
        // no next letter and is kept.
        for (int i = 0; i < text.size(); ++i) {
            if (text[i] == QLatin1Char('&') && i + 1 < text.size())
                ++i;
            shown += text[i];
        }
        EXPECT_EQ(shown.toStdString(), c.shown);
    }
}

TEST_F(PreferencesIMTest, SavingStoresTrimmedLoginsAndReconnectsOnlyChangedNetworks)
{
    PreferencesIM& page = Load("ICQ");
    Type(page.loginEdit(), QStringLiteral("  anna.new  "));
    Type(page.passwordEdit(), QStringLiteral(" pass word "));
    page.anyoneButton()->click();
    page.Exchange(true);

    EXPECT_EQ(Stored("ICQ").login, "anna.new");
    EXPECT_EQ(Stored("ICQ").password, " pass word ") << "a password is kept as typed";
    // The two blanks before "reconnecting" are the password's own last blank and the one the
    // recorder adds. Unlike the Connect button, the save pass signs on with the reconnect flag
    // set.
    EXPECT_EQ(m_icq->calls, (Lines{"Disconnect", "Connect anna.new/ pass word  reconnecting"}));
    EXPECT_TRUE(m_msn->calls.empty()) << "an unchanged network stays as it is";

    // The server receives the writes some time after Exchange returns, so each key is waited for
    // before its value is compared.
    ASSERT_TRUE(WaitForCall("42"));
    ASSERT_TRUE(WaitForCall("44"));
    ASSERT_TRUE(WaitForCall("41"));
    ASSERT_TRUE(WaitForCall("43"));
    // As on the wire ("&" escaped).
    EXPECT_EQ(PropertyCalls("42"), Lines{"modify=1&amp;chatAnyone=1"});
    // MSN has no stored settings, so both values go out as 0. Its row is written although nothing
    // on it was changed, while the network itself is not signed on again.
    EXPECT_EQ(PropertyCalls("44"), Lines{"modify=0&amp;chatAnyone=0"});
    // The value is flags, login and enciphered password, divided by ";". Only the readable start
    // is compared: 1 for the automatic sign-on, then the login without its blanks.
    const std::string icqValue = PropertyCalls("41").at(0);
    EXPECT_EQ(icqValue.rfind("1;anna.new;", 0), 0u) << icqValue;
    EXPECT_EQ(icqValue.find("pass word"), std::string::npos) << "the password goes enciphered";
    EXPECT_EQ(PropertyCalls("43").at(0).rfind("0;anna@msn;", 0), 0u);
}

// A network whose stored account could not be read (here a login holding ";" makes four
// fields) shows none; OK on the page left so keeps the server's value.
TEST_F(PreferencesIMTest, OkKeepsAnAccountThePageCouldNotShow)
{
    // Both halves of the state are made by hand: a value with four fields on the server's side,
    // and no MSN account in the settings.
    GetRizerodStore().FindRizerod(kMe)->SetProperty("43", "1;anna;msn;x");
    GetSessionContext().settings.GetAccounts().erase("MSN");
    PreferencesIM& page = Load("ICQ");
    page.Exchange(true);
    // A later write on the same link: once it arrived, anything the save sent had as well.
    GetRizerodStore().SetMyProperty("name", "Anna B");
    ASSERT_TRUE(WaitForCall("1"));
    EXPECT_EQ(PropertyCalls("43"), Lines{});
    EXPECT_EQ(GetRizerodStore().GetMyProperty("account_MSN"), "1;anna;msn;x");
    EXPECT_FALSE(GetSessionContext().settings.GetAccounts().contains("MSN"));
    EXPECT_EQ(PropertyCalls("41").size(), 1u) << "the account shown is saved as before";
}

// Whether OK writes an empty account follows what the page showed: an account the operator
// cleared is removed also while the fields are being asked again (the settings hold none
// until they come), and one that came after the page loaded empty is not overwritten.
TEST_F(PreferencesIMTest, OkWritesAnEmptyAccountOnlyWhereThePageShowedOne)
{
    // The settings are looked at twice: shownAtLoad says whether they hold the account when the
    // page is filled, heldAtSave whether they hold it when OK is pressed. The written result has
    // to follow the first, not the second.
    struct Case
    {
        const char* name;
        bool shownAtLoad;
        bool clearedByOperator;
        bool heldAtSave;
        bool written;
    };
    const Case cases[] = {
        {"ClearedWhileAskedAgain", true, true, false, true},
        {"CameAfterAnEmptyLoad", false, false, true, false},
    };
    // The operator may edit the network's account.
    GetRizerodStore().FindRizerod(kMe)->SetProperty("44", "modify=1&chatAnyone=0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Calls of the earlier case are still in the server's list, so both counts are taken
        // before this case does anything.
        const std::size_t namesBefore = PropertyCalls("1").size();
        const std::size_t accountsBefore = PropertyCalls("43").size();
        Preferences::Accounts& accounts = GetSessionContext().settings.GetAccounts();
        const Account held = MakeAccount("MSN", "anna@msn", "other", 0);
        accounts["MSN"] = held;
        if (!c.shownAtLoad)
            accounts.erase("MSN");
        PreferencesIM& page = Load("MSN");
        if (c.clearedByOperator) {
            Type(page.loginEdit(), QString());
            Type(page.passwordEdit(), QString());
        }
        if (c.heldAtSave)
            accounts["MSN"] = held;
        else
            accounts.erase("MSN");
        page.Exchange(true);
        // A later write on the same link: once it arrived, anything the save sent had as well.
        GetRizerodStore().SetMyProperty("name", std::string("Anna ") + c.name);
        ASSERT_TRUE(WaitUntil([&] { return PropertyCalls("1").size() > namesBefore; }));
        const Lines all = PropertyCalls("43");
        const Lines calls(all.begin() + static_cast<std::ptrdiff_t>(accountsBefore), all.end());
        if (c.written) {
            EXPECT_EQ(calls.size(), 1u);
            // EXPECT_EQ lets the test go on, so the guard keeps a missing call from being indexed.
            if (!calls.empty()) {
                // Flags 0 and an empty login, the form in which a cleared account is written.
                EXPECT_EQ(calls[0].rfind("0;;", 0), 0u) << calls[0];
            }
        } else {
            EXPECT_EQ(calls, Lines{});
            EXPECT_EQ(Stored("MSN").login, "anna@msn");
        }
        m_page.reset();
    }
}

TEST_F(PreferencesIMTest, ConnectThenOkSignsTheNetworkOnOnce)
{
    PreferencesIM& page = Load("ICQ");
    Type(page.loginEdit(), QStringLiteral("anna2"));
    page.connectButton()->click();

    // The password was not touched, so the one loaded with the page is used with the new login.
    EXPECT_EQ(m_icq->calls, (Lines{"Disconnect", "Connect anna2/secret"}))
        << "signed on by hand: no reconnecting of its own";
    EXPECT_FALSE(m_icq->GetReconnectFlag());
    EXPECT_EQ(Stored("ICQ").login, "anna2") << "kept in the settings object at once";

    page.Exchange(true);
    // The plug-in is called directly, without the server in between, so the count can be checked
    // as soon as Exchange returns.
    EXPECT_EQ(m_icq->calls.size(), 2u) << "OK after Connect signs on no second time";
    ASSERT_TRUE(WaitForCall("41"));
    ASSERT_EQ(PropertyCalls("41").size(), 1u) << "not on the server before OK";
    EXPECT_EQ(PropertyCalls("41").at(0).rfind("1;anna2;", 0), 0u);
}

TEST_F(PreferencesIMTest, DisconnectForgetsTheChangeAndTheAutomaticBoxFollowsTheClick)
{
    // Without "modify=1" MSN's fields are disabled, and neither the typing nor the click on the
    // box would change anything.
    GetRizerodStore().FindRizerod(kMe)->SetProperty("44", "modify=1");
    PreferencesIM& page = Load("MSN");
    Type(page.passwordEdit(), QStringLiteral("typed"));
    page.disconnectButton()->click();
    page.autoLoginBox()->click();
    page.Exchange(true);

    // The password was changed and the automatic box ticked, yet the save adds no "Connect": after
    // Disconnect the network stays off. The changes themselves are still stored, as the next two
    // checks show.
    EXPECT_EQ(m_msn->calls, Lines{"Disconnect"});
    EXPECT_EQ(Stored("MSN").password, "typed");
    EXPECT_EQ(Stored("MSN").flags, 1);
}

// An account stored from another login profile: its password cannot be read here, and it is
// written back only with a password typed. Left as it is, nothing is said; changed without
// a password, the operator is told the change is not kept; with one, it is saved.
TEST_F(PreferencesIMTest, AChangedAccountWhosePasswordCouldNotBeReadIsSaidNotSaved)
{
    PasswordKeyBuffer keys{};
    InitPasswordKeyBuffer(keys);
    std::string foreign;
    // Enciphered for another login's identity, so the signed-in operator's own cannot decipher it,
    // though the value has the right three fields.
    EncryptPassword(MakeCipherIdentityFor("someone@else.org", "anna"), keys, "secret", foreign);
    const std::string stored = "1;anna;" + foreign;
    GetRizerodStore().FindRizerod(kMe)->SetProperty("41", stored);
    // One row of operator id, dictionary key and value, given to the account handler as if the
    // server had answered. This is how the account comes to be marked as undeciphered; putting the
    // value in the store alone would not do it.
    Dataset dataset;
    dataset.columns = 3;
    dataset.rows = 1;
    dataset.cells = {kMe, "41", stored};
    ImAccountHandler("ICQ").OnResult({}, dataset);
    ASSERT_TRUE(IsAccountUndeciphered("ICQ"));
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);

    Load("ICQ").Exchange(true);
    EXPECT_TRUE(boxes.shown.empty()) << "an untouched account passes without a word";

    PreferencesIM& changed = Load("ICQ");
    EXPECT_TRUE(changed.passwordEdit()->text().isEmpty());
    EXPECT_FALSE(changed.autoLoginBox()->isChecked());
    // Ticking the box changes the account while the password field stays empty, which is the case
    // that must be reported.
    changed.autoLoginBox()->click();
    changed.Exchange(true);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, FormatResString(61561, IsolateText("ICQ network")));
    EXPECT_TRUE(boxes.shown[0].error);

    PreferencesIM& typed = Load("ICQ");
    EXPECT_TRUE(typed.autoLoginBox()->isChecked()) << "the change applies for this run";
    Type(typed.passwordEdit(), QStringLiteral("secret"));
    typed.Exchange(true);
    SetMessageBoxPresenter(nullptr);
    EXPECT_EQ(boxes.shown.size(), 1u) << "a typed password is saved without a word";
    ASSERT_TRUE(WaitForCall("41"));
    // One call in all over three saves: the untouched and the passwordless one sent no account, or
    // there would be more.
    EXPECT_EQ(PropertyCalls("41").size(), 1u) << "only the account with its password";
    EXPECT_EQ(PropertyCalls("41").at(0).rfind("1;anna;", 0), 0u);
    // The marks are kept outside the fixture and would otherwise carry over into later tests.
    ClearUndecipheredAccounts();
}

// right grants the protocols right, settings is the text stored under key 44, and editable is what
// the account fields should then be.
struct EditCase
{
    const char* name;
    bool right;
    const char* settings;
    bool editable;
};

// Found by GoogleTest when it prints a parameter; without it a failure would show the structure's
// bytes.
void PrintTo(const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

class PreferencesIMEditTest : public PreferencesIMTest,
                              public ::testing::WithParamInterface<EditCase>
{
};

TEST_P(PreferencesIMEditTest, TheAccountIsEditableWithTheRightOrModify)
{
    const EditCase& c = GetParam();
    if (c.right)
        GetRightsManager().SetRight(PreferencesIM::kProtocolsRight, "1");
    // Set before Load, because the fields are enabled or disabled when the page is filled.
    GetRizerodStore().FindRizerod(kMe)->SetProperty("44", c.settings);
    PreferencesIM& page = Load("MSN");
    for (QWidget* field :
         std::vector<QWidget*>{page.loginEdit(), page.passwordEdit(), page.autoLoginBox()})
        EXPECT_EQ(field->isEnabled(), c.editable);
    // Adding a messenger follows the right alone: in "ModifyOne" the fields are open but this link
    // stays disabled.
    EXPECT_EQ(page.addMessengerLink()->isEnabled(), c.right);
}

// The four cases show that either the right or "modify=1" is enough, and that "chatAnyone=1" opens
// nothing. The names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Rights, PreferencesIMEditTest,
    ::testing::Values(EditCase{"NeitherRightNorModify", false, "", false},
                      EditCase{"ModifyZero", false, "modify=0&chatAnyone=1", false},
                      EditCase{"ModifyOne", false, "modify=1", true},
                      EditCase{"ProtocolsRight", true, "modify=0", true}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(PreferencesIMTest, AddInstantMessengerOpensTheAddOnsNetworksOnlyWithTheRight)
{
    Preferences& settings = GetSessionContext().settings;
    PreferencesIM& page = Load();
    page.addMessengerLink()->Click();
    EXPECT_EQ(settings.GetAddinManager(), nullptr);

    GetRightsManager().SetRight(PreferencesIM::kProtocolsRight, "1");
    // The same page is used, loaded before the right was given: the click looks the right up
    // afresh.
    page.addMessengerLink()->Click();
    // A guarded pointer turns null if the dialog is deleted elsewhere, so the delete at the end
    // cannot hit it twice.
    QPointer<AddinManagerDlg> manager = settings.GetAddinManager();
    ASSERT_FALSE(manager.isNull());
    EXPECT_TRUE(manager->isVisible());
    EXPECT_EQ(manager->GetTabs().GetTabKey(manager->GetTabs().currentIndex()),
              AddinManagerDlg::kNetworkTabKey);
    delete manager.data();
}

TEST_F(PreferencesIMTest, WithoutACurrentProfileOnlyTheSynchronizationIsStored)
{
    PreferencesIM& page = Load("ICQ");
    Type(page.loginEdit(), QStringLiteral("someone"));
    page.synchronizeBox()->setChecked(true);
    // The profile is taken away after the page was filled and edited, so the save pass itself has
    // to notice that there is none.
    GetOperatorStore().SetCurrent({});
    page.Exchange(true);

    EXPECT_EQ(Stored("ICQ").login, "anna");
    EXPECT_TRUE(m_icq->calls.empty());
    EXPECT_TRUE(GetSessionContext().settings.GetBoolSetting("SynchronizeIMStatus"));
    // A later write on the same link: once it arrived, anything the save sent had as well.
    GetRizerodStore().SetMyProperty("name", "Anna B");
    ASSERT_TRUE(WaitForCall("1"));
    // Nothing of the network is sent, neither account nor privacy, and the typed login is dropped.
    EXPECT_TRUE(PropertyCalls("41").empty());
    EXPECT_TRUE(PropertyCalls("42").empty());
}

TEST_F(PreferencesIMTest, TheWindowBuildsThePageBesideAnotherProtocolPlugin)
{
    InstallPreferencesDlg();
    InstallPreferencesIMPage();
    // The third argument names the network to show; the check of SelectedKey below proves that it
    // travels through the window to the page.
    ASSERT_TRUE(ShowPreferencesDlg(nullptr, PreferencesIM::kPageId, "MSN"));
    PreferencesDlg* window = GetOpenPreferencesDlg();
    ASSERT_NE(window, nullptr);
    auto* page = dynamic_cast<PreferencesIM*>(window->FindPage(PreferencesIM::kPageId));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window->GetShownPage(), PreferencesIM::kPageId);
    EXPECT_EQ(page->SelectedKey(), "MSN");
    // Its item in the window's list has the page's picture, as the other pages' have.
    EXPECT_FALSE(page->GetIcon().isNull());
    window->DestroyWindow();
    // Deferred deletions wait for an event loop, which does not run here. Sending them by hand
    // ends the first window before the plug-ins are removed and a second one is opened.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The server's plug-in alone: no page.
    ASSERT_TRUE(GetPluginManager().RemovePlugin(u"ICQ"));
    ASSERT_TRUE(GetPluginManager().RemovePlugin(u"MSN"));
    // The removed plug-ins must not be reached through the fixture any more.
    m_icq = m_msn = nullptr;
    // Asking for a page that is not built still opens the window, just without that page.
    ASSERT_TRUE(ShowPreferencesDlg(nullptr, PreferencesIM::kPageId, {}));
    window = GetOpenPreferencesDlg();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->FindPage(PreferencesIM::kPageId), nullptr);
    window->DestroyWindow();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The page source is set for the whole program, so it is cleared again for the tests that
    // follow.
    SetPreferencesPageSource(PreferencesDlg::kInstantMessengersPage, {});
}

// An account or privacy changed and saved while the session is not ready reaches only the
// local copy: the page names the network for the window's message. An untouched network, or
// a ready session, is not named.
TEST_F(PreferencesIMTest, AChangeSavedWithoutSessionNamesTheNetwork)
{
    struct Case
    {
        const char* name;
        bool sessionReady;
        bool changeLogin;
        bool changePrivacy;
        Lines noted;
    };
    const Case cases[] = {
        {"LoginOffline", false, true, false, Lines{"ICQ network"}},
        {"PrivacyOffline", false, false, true, Lines{"ICQ network"}},
        {"UnchangedOffline", false, false, false, Lines{}},
        {"ChangedWithSessionReady", true, true, true, Lines{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetSessionContext().sessionReady = true;
        PreferencesIM& page = Load("ICQ");
        // The session is ready while the page loads and drops only for the save, as when the link
        // is lost with the window open.
        GetSessionContext().sessionReady = c.sessionReady;
        // The settings keep the login from one case to the next, so each case types one of its
        // own; a repeated login would count as unchanged.
        const std::string login = std::string("anna.") + c.name;
        if (c.changeLogin)
            Type(page.loginEdit(), QString::fromStdString(login));
        // Clicks whichever button is not chosen. An earlier case may have left the privacy
        // switched, and clicking a fixed button could then change nothing.
        if (c.changePrivacy)
            (page.anyoneButton()->isChecked() ? page.onlyRizerodsButton() : page.anyoneButton())
                ->click();
        Lines noted;
        {
            // Gathers the labels noted while it exists, so it has to surround the save, and they
            // are copied out before its scope ends.
            ServerKeptCollection collection;
            page.Exchange(true);
            noted = collection.GetLabels();
        }
        GetSessionContext().sessionReady = true;
        EXPECT_EQ(noted, c.noted);
        if (c.changeLogin) {
            EXPECT_EQ(Stored("ICQ").login, login) << "kept on this computer";
        }
    }
}

} // namespace
} // namespace vexlo
