// The "Accounts" page, offscreen: which profile it shows, when a password changes (only
// when typed), what an untouched page writes back, removing profiles and the default,
// address ports, a second load, and the window's OK reaching the registry.

#include "preferences/ui/preferences_account.h"

#include "core/message_box.h"
#include "core/password_crypto.h"
#include "core/settings/operator_store.h"
#include "core/settings/preferences.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "platform/registry/registry.h"
#include "preferences/private_fields.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QKeyEvent>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// The initializer runs before main, ahead of the fixture and the first use of the profile store.
// Nothing reads the value, hence maybe_unused.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

constexpr const char* kAnna = "anna@example.com";
constexpr const char* kBob = "bob@example.com";

// Tests share the store behind GetOperatorStore, so leftovers of one would show up in the next.
// Removing the ids is not enough: the default id and the operator reference are state of their own
// and are reset separately.
void EmptyProfileStore()
{
    OperatorStore& store = GetOperatorStore();
    for (const std::string& id : store.GetIds())
        store.Remove(id);
    store.SetDefaultId({});
    AssignOperatorRef(nullptr, store);
}

// The usual order in a test is: fill the store, Load a page, act on its fields, Exchange(true),
// then read the store again. A profile or current choice set after Load is not on the page, which
// is what the last test relies on.
class PreferencesAccountTest : public ::testing::Test
{
protected:
    // Qt needs a QApplication before the first widget is constructed, so it is made sure of once,
    // ahead of the tests of the suite.
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override { EmptyProfileStore(); }
    void TearDown() override
    {
        // The page goes first, so that it is not left standing over a store whose profiles are
        // being removed.
        m_page.reset();
        EmptyProfileStore();
    }

    // A stored profile; savePassword false keeps the digest but does not show it.
    static Operator* Store(const char* id, const char* password, bool savePassword)
    {
        // The raw pointer goes to the store and is not deleted here. The proxy test changes the
        // profile through the returned pointer after Add and expects the page to see it, so the
        // store has to keep this very object.
        auto* profile = new Operator(id);
        profile->SetPassword(password, true);
        profile->m_savePassword = savePassword;
        // The port differs from 443, which an address without a port gets, so a port lost on the
        // way would be noticed.
        profile->SetServerAddress("chat.example.com:8443");
        GetOperatorStore().Add(profile);
        return profile;
    }

    // Builds a new page and fills it from the store; Exchange(false) reads, Exchange(true) writes
    // back. The previous page is destroyed here, so a reference from an earlier Load must not be
    // used afterwards.
    PreferencesAccount& Load()
    {
        m_page = std::make_unique<PreferencesAccount>("Accounts", QIcon());
        m_page->Exchange(false);
        return *m_page;
    }

    // Picks a row as the operator does: the drop-down commits, then the choice is shown.
    static void Pick(PreferencesAccount& page, const char* id)
    {
        // Has to come before the index changes: the fields still belong to the profile shown until
        // now.
        page.CommitSelected();
        // The id has to be in the list. For an unknown one findText gives -1, and the box would
        // end up with no selection.
        page.profileList()->setCurrentIndex(page.profileList()->findText(id));
        // Setting the index from code does not emit the signal for a choice made by the user, so
        // the handler is called by hand.
        page.OnProfilePicked();
    }

    // Keys as the operator presses them, so the edit reports a typed change.
    static void Key(QLineEdit* edit, int key, const QString& text = {})
    {
        // A key event makes the line edit emit textEdited, while setText emits just textChanged.
        // The password depends on that difference. sendEvent delivers at once and takes no
        // ownership, so the event can live on the stack.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
    }
    // Replaces the content by keys: select all, delete, then one key press per character. With an
    // empty text just the deletion remains, which counts as an edit if the field held something
    // before.
    static void Type(QLineEdit* edit, const QString& text)
    {
        edit->selectAll();
        Key(edit, Qt::Key_Delete);
        for (const QChar c : text)
            Key(edit, 0, QString(c));
    }

    // Dereferences without a check, so the id must be stored. The result stays valid as long as
    // the store keeps the profile.
    static const Operator& Stored(const char* id) { return *GetOperatorStore().Find(id); }

    std::unique_ptr<PreferencesAccount> m_page;
};

// The default is Anna and the current profile Bob, so the test can tell which of the two decides
// what is shown first. The current one wins.
TEST_F(PreferencesAccountTest, ShowsTheCurrentProfileAndOnlyARememberedPassword)
{
    Store(kAnna, "first", true);
    Store(kBob, "second", false);
    GetOperatorStore().SetDefaultId(kAnna);
    GetOperatorStore().SetCurrent(kBob);
    PreferencesAccount& page = Load();

    EXPECT_EQ(page.profileList()->count(), 2);
    EXPECT_EQ(page.profileList()->currentText().toStdString(), kBob);
    EXPECT_TRUE(page.passwordEdit()->text().isEmpty());
    EXPECT_FALSE(page.rememberBox()->isChecked());
    EXPECT_TRUE(page.defaultButton()->isEnabled());
    EXPECT_EQ(page.serverEdit()->text().toStdString(), "chat.example.com:8443");

    Pick(page, kAnna);
    // The edit holds the digest, not the password. This is why the page must know whether
    // something was typed: hashing the untouched text on saving would give the digest of a digest.
    EXPECT_EQ(page.passwordEdit()->text().toStdString(), GetMd5String("first"));
    EXPECT_TRUE(page.rememberBox()->isChecked());
    EXPECT_FALSE(page.defaultButton()->isEnabled()) << "the default is shown";
}

TEST_F(PreferencesAccountTest, ATypedPasswordIsCommittedAsItsDigestWhenAnotherProfileIsPicked)
{
    Store(kAnna, "first", true);
    Store(kBob, "second", true);
    GetOperatorStore().SetCurrent(kBob);
    PreferencesAccount& page = Load();

    Type(page.passwordEdit(), "changed");
    Pick(page, kAnna);
    // A commit reaches the page's own copy. The store keeps the digest of "second" until
    // Exchange(true).
    EXPECT_EQ(page.GetCopies().at(kBob)->GetPassword(), GetMd5String("changed"));
    EXPECT_EQ(page.passwordEdit()->text().toStdString(), GetMd5String("first"));
    EXPECT_EQ(Stored(kBob).GetPassword(), GetMd5String("second")) << "nothing saved yet";

    page.Exchange(true);
    EXPECT_EQ(Stored(kBob).GetPassword(), GetMd5String("changed"));
    EXPECT_EQ(Stored(kAnna).GetPassword(), GetMd5String("first"));
}

// The list also moves by its arrow keys (and the wheel) without opening: what was typed for
// the profile shown until then stays with that profile, and nothing of it goes to the other.
TEST_F(PreferencesAccountTest, WhatWasTypedStaysWithItsProfileWhenTheListMovesByKey)
{
    Store(kAnna, "first", true);
    Store(kBob, "second", true);
    GetOperatorStore().SetCurrent(kAnna);
    PreferencesAccount& page = Load();
    // The order of the rows is not assumed. If Anna is row 0, Down leads to Bob and Up back;
    // otherwise the keys are swapped, as a key pressed towards the end of the list would move
    // nothing.
    const bool annaFirst = page.profileList()->currentIndex() == 0;
    const int toBob = annaFirst ? Qt::Key_Down : Qt::Key_Up;
    const int toAnna = annaFirst ? Qt::Key_Up : Qt::Key_Down;
    const auto press = [&](int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(page.profileList(), &event);
    };

    // setText is enough for the server, whose text is taken over without having been typed. The
    // password on the next line needs real keys.
    page.serverEdit()->setText(QStringLiteral("anna.example.net:443"));
    Type(page.passwordEdit(), "typed");
    press(toBob);
    ASSERT_EQ(page.profileList()->currentText().toStdString(), kBob);
    EXPECT_EQ(page.serverEdit()->text().toStdString(), "chat.example.com:8443");
    EXPECT_EQ(page.passwordEdit()->text().toStdString(), GetMd5String("second"));

    page.serverEdit()->setText(QStringLiteral("bob.example.net:443"));
    // Neither CommitSelected nor OnProfilePicked is called in this test, so the page itself must
    // store Bob's fields and show Anna's on the key press.
    press(toAnna);
    ASSERT_EQ(page.profileList()->currentText().toStdString(), kAnna);
    EXPECT_EQ(page.serverEdit()->text().toStdString(), "anna.example.net:443");

    page.Exchange(true);
    EXPECT_EQ(Stored(kAnna).GetServerAddress(), "anna.example.net:443");
    EXPECT_EQ(Stored(kAnna).GetPassword(), GetMd5String("typed"));
    EXPECT_EQ(Stored(kBob).GetServerAddress(), "bob.example.net:443");
    EXPECT_EQ(Stored(kBob).GetPassword(), GetMd5String("second"));
}

// Each profile is shown and left again: Load shows Bob, the first Pick commits him, the second
// commits Anna, and the save handles Bob once more. Bob's edit is empty all along because his
// password is not remembered.
TEST_F(PreferencesAccountTest, AnUntouchedPageKeepsEveryDigestAndFlag)
{
    Store(kAnna, "first", true);
    Store(kBob, "second", false);
    GetOperatorStore().SetCurrent(kBob);
    PreferencesAccount& page = Load();
    Pick(page, kAnna);
    Pick(page, kBob);
    page.Exchange(true);

    EXPECT_EQ(Stored(kAnna).GetPassword(), GetMd5String("first"));
    EXPECT_TRUE(Stored(kAnna).m_savePassword);
    EXPECT_EQ(Stored(kBob).GetPassword(), GetMd5String("second"))
        << "an empty edit of a profile that does not remember its password is no change";
    EXPECT_FALSE(Stored(kBob).m_savePassword);
}

// A proxy type that only a damaged settings file holds connects directly, and is shown so:
// picked after a profile that uses a proxy, it does not take that profile's box along and
// start signing in through its own leftover proxy address.
TEST_F(PreferencesAccountTest, AProxyTypeOtherThanHttpIsShownAndKeptAsADirectConnection)
{
    for (const int type : {1, 2, 5, -1}) {
        SCOPED_TRACE(type);
        // Each round stores the same two ids again, so those of the round before have to go first.
        EmptyProfileStore();
        Operator* anna = Store(kAnna, "first", true);
        anna->m_proxyType = Operator::kHttpProxy;
        anna->SetProxyAddress("proxy.example.com:3128");
        Operator* bob = Store(kBob, "second", true);
        bob->m_proxyType = type;
        bob->SetProxyAddress("socks.example.com:1080");
        GetOperatorStore().SetCurrent(kAnna);
        PreferencesAccount& page = Load();
        ASSERT_TRUE(page.proxyBox()->isChecked());

        Pick(page, kBob);
        EXPECT_FALSE(page.proxyBox()->isChecked());
        // The page is never shown here, so isVisible would be false in either case. isHidden tells
        // whether the field itself was hidden.
        EXPECT_TRUE(page.proxyAddressEdit()->isHidden());
        page.Exchange(true);
        // The exact number is left open; what counts is that saving did not turn Bob into a user
        // of the HTTP proxy.
        EXPECT_NE(Stored(kBob).m_proxyType, Operator::kHttpProxy);
        EXPECT_EQ(Stored(kAnna).m_proxyType, Operator::kHttpProxy);
        EXPECT_EQ(Stored(kAnna).GetProxyAddress(), "proxy.example.com:3128");
        // Dropped before the next round empties the store, in the same order as in TearDown.
        m_page.reset();
    }
}

// The counterpart of the untouched empty edit: here the field held a digest and was emptied by a
// key, so the empty text is a change and is saved.
TEST_F(PreferencesAccountTest, AnEmptiedPasswordClearsIt)
{
    Store(kAnna, "first", true);
    PreferencesAccount& page = Load();
    Type(page.passwordEdit(), {});
    page.Exchange(true);
    EXPECT_TRUE(Stored(kAnna).GetPassword().empty());
}

TEST_F(PreferencesAccountTest, RemovingTheDefaultMakesTheFirstRemainingOneTheDefault)
{
    Store(kAnna, "first", true);
    Store(kBob, "second", true);
    Store("carl@example.com", "third", true);
    GetOperatorStore().SetDefaultId(kBob);
    GetOperatorStore().SetCurrent(kBob);
    PreferencesAccount& page = Load();

    page.OnRemoveAccount();
    // The page keeps its own pending default. The store still has Bob at this point and follows
    // with Exchange(true).
    EXPECT_EQ(page.GetDefaultId(), kAnna);
    EXPECT_EQ(page.profileList()->count(), 2);
    EXPECT_EQ(page.profileList()->currentText().toStdString(), kAnna);
    EXPECT_FALSE(page.defaultButton()->isEnabled());

    page.Exchange(true);
    EXPECT_FALSE(GetOperatorStore().Find(kBob));
    EXPECT_EQ(GetOperatorStore().GetDefaultId(), kAnna);
}

TEST_F(PreferencesAccountTest, RemovingTheLastProfileDisablesTheFieldsAndEmptiesTheStore)
{
    Store(kAnna, "first", true);
    GetOperatorStore().SetDefaultId(kAnna);
    PreferencesAccount& page = Load();
    EXPECT_FALSE(page.removeButton()->isEnabled()) << "the only profile";

    // The proxy is switched on first so that the removal has something to reset: the box must end
    // up unchecked and the address hidden, not just disabled.
    page.proxyBox()->setChecked(true);
    page.ProxyChanged();
    // The button is disabled for the only profile, but the handler called directly still removes
    // it. That is how the page gets to the state without profiles.
    page.OnRemoveAccount();
    for (QWidget* field : std::vector<QWidget*>{
             page.profileList(), page.passwordEdit(), page.rememberBox(), page.defaultButton(),
             page.removeButton(), page.serverEdit(), page.proxyBox()})
        EXPECT_FALSE(field->isEnabled()) << field->objectName().toStdString();
    EXPECT_FALSE(page.proxyBox()->isChecked());
    EXPECT_TRUE(page.proxyAddressEdit()->isHidden());

    page.Exchange(true);
    EXPECT_TRUE(GetOperatorStore().GetIds().empty());
    EXPECT_TRUE(GetOperatorStore().GetDefaultId().empty());
}

TEST_F(PreferencesAccountTest, AnEmptyStoreShowsDisabledFields)
{
    PreferencesAccount& page = Load();
    EXPECT_EQ(page.profileList()->count(), 0);
    EXPECT_FALSE(page.passwordEdit()->isEnabled());
    EXPECT_FALSE(page.proxyBox()->isEnabled());
    // Saving with no profile shown must neither fail nor invent a default.
    page.Exchange(true);
    EXPECT_TRUE(GetOperatorStore().GetDefaultId().empty());
}

TEST_F(PreferencesAccountTest, ASecondLoadListsEveryProfileOnce)
{
    Store(kAnna, "first", true);
    Store(kBob, "second", true);
    PreferencesAccount& page = Load();
    Type(page.serverEdit(), "dropped.example.com");
    // Reads the store again into the same page. The list and the copies are rebuilt, giving 2
    // entries and not 4, and the server typed before is dropped.
    page.Exchange(false);
    EXPECT_EQ(page.profileList()->count(), 2);
    EXPECT_EQ(page.GetCopies().size(), 2u);
    page.Exchange(true);
    EXPECT_EQ(Stored(kAnna).GetServer(), "chat.example.com");
}

// What is typed into the two address fields, followed by the host and port expected in the stored
// profile for each.
struct AddressCase
{
    const char* name;
    const char* server;
    const char* proxy;
    std::string host;
    int port;
    std::string proxyHost;
    int proxyPort;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AddressCase. Failures then name the case instead of dumping its bytes.
void PrintTo(const AddressCase& c, std::ostream* os)
{
    *os << c.name;
}

class AccountAddressTest : public PreferencesAccountTest,
                           public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(AccountAddressTest, AddressesGetTheirPorts)
{
    const AddressCase& c = GetParam();
    Store(kAnna, "first", true);
    PreferencesAccount& page = Load();
    Type(page.serverEdit(), c.server);
    // Checking the box from code is followed by ProxyChanged, so that the page reacts as it would
    // to the operator's click.
    page.proxyBox()->setChecked(true);
    page.ProxyChanged();
    Type(page.proxyAddressEdit(), c.proxy);
    Type(page.proxyLoginEdit(), " login ");
    page.Exchange(true);

    const Operator& stored = Stored(kAnna);
    EXPECT_EQ(stored.GetServer(), c.host);
    EXPECT_EQ(stored.GetServerPort(), c.port);
    EXPECT_EQ(stored.m_proxyType, Operator::kHttpProxy);
    EXPECT_EQ(stored.m_proxyHost, c.proxyHost);
    EXPECT_EQ(stored.m_proxyPort, c.proxyPort);
    EXPECT_EQ(stored.m_proxyLogin, " login ") << "kept as typed";
}

// Without a port the server gets 443 and the proxy 8080. In the last case the server falls back to
// what Store set, port 8443, while the proxy had no address before and so keeps an empty host with
// 8080. The lambda uses the name as test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Ports, AccountAddressTest,
    ::testing::Values(AddressCase{"WithPorts", "srv.example.com:9000", "proxy.local:3128",
                                  "srv.example.com", 9000, "proxy.local", 3128},
                      AddressCase{"WithoutPorts", "srv.example.com", "proxy.local",
                                  "srv.example.com", 443, "proxy.local", 8080},
                      // A port that cannot be stored leaves the stored address (the
                      // window's OK refuses it first; a save on closing keeps it).
                      AddressCase{"NonNumericPorts", "srv.example.com:abc", "proxy.local:x",
                                  "chat.example.com", 8443, "", 8080}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// Stands in for real message boxes, which would block an offscreen run: it records the text and
// answers at once with the preset button.
class Boxes final : public platform::MessageBoxPresenter
{
public:
    int Show(const platform::MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return answer;
    }
    int answer = platform::IDOK;
    std::vector<std::string> texts;
};

// An address whose port the profile would read as 0 is never taken silently: the list does
// not leave the profile until it is corrected (its drop-down does not open, a key moves it
// back), the window's OK stays on the page, and a save on closing keeps the stored address;
// each time the operator is told which address and why.
TEST_F(PreferencesAccountTest, AnAddressWhosePortCannotBeStoredIsRefusedWithTheReason)
{
    Boxes boxes;
    SetMessageBoxPresenter(&boxes);
    Store(kAnna, "first", true);
    Store(kBob, "second", true);
    GetOperatorStore().SetCurrent(kAnna);
    InstallPreferencesDlg();
    InstallPreferencesAccountPage();
    // Opens on the general page on purpose, so that finding the accounts page shown after OnOK
    // proves the window switched to it. EXPECT is used because ASSERT cannot return from a lambda
    // that yields a value.
    const auto open = [] {
        EXPECT_TRUE(ShowPreferencesDlg(nullptr, PreferencesDlg::kGeneralPage, {}));
        return GetOpenPreferencesDlg();
    };
    const auto pageOf = [](PreferencesDlg& window) {
        return dynamic_cast<PreferencesAccount*>(window.FindPage(PreferencesAccount::kPageId));
    };
    // "refused" is the address the message must name, which is the proxy's in two of the rows.
    // There the server is valid and is still saved on closing, so savedServer is the new one.
    // 70000 fails because ports end at 65535.
    const struct
    {
        const char* server;
        bool proxy;
        const char* proxyAddress;
        const char* refused;
        const char* savedServer; // by a save on closing
        // These message ids serve the rows with a bad port. The two rows whose address has several
        // colons bring their own pair.
        std::uint32_t refusedId = 61653;
        std::uint32_t notSavedId = 61654;
    } cases[] = {
        {"srv.example.com:abc", false, "", "srv.example.com:abc", "chat.example.com:8443"},
        {"srv.example.com:70000", false, "", "srv.example.com:70000", "chat.example.com:8443"},
        {"srv.example.com:9000", true, "proxy.local:0", "proxy.local:0", "srv.example.com:9000"},
        {"[::1]:4443", false, "", "[::1]:4443", "chat.example.com:8443", 61502, 61512},
        {"srv.example.com:9000", true, "fe80::1:3128", "fe80::1:3128", "srv.example.com:9000",
         61502, 61512},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refused);
        boxes.texts.clear();
        PreferencesDlg* window = open();
        ASSERT_NE(window, nullptr);
        PreferencesAccount* page = pageOf(*window);
        ASSERT_NE(page, nullptr);
        const std::string told = FormatResString(c.refusedId, IsolateText(c.refused));

        Type(page->serverEdit(), c.server);
        page->proxyBox()->setChecked(c.proxy);
        page->ProxyChanged();
        Type(page->proxyAddressEdit(), c.proxyAddress);
        // Done without Pick, which would commit first: here the choice itself has to run into the
        // refusal and put the list back to Anna.
        page->profileList()->setCurrentIndex(page->profileList()->findText(kBob));
        page->OnProfilePicked();
        EXPECT_EQ(page->profileList()->currentText().toStdString(), kAnna);
        EXPECT_EQ(page->serverEdit()->text().toStdString(), c.server) << "kept as typed";
        page->profileList()->showPopup();
        // One message from the attempted pick and one from the drop-down.
        EXPECT_EQ(boxes.texts, (std::vector<std::string>{told, told}));
        page->profileList()->hidePopup();

        boxes.texts.clear();
        window->OnOK();
        EXPECT_EQ(boxes.texts, std::vector<std::string>{told});
        EXPECT_EQ(GetOpenPreferencesDlg(), window) << "the window stays";
        EXPECT_EQ(window->GetShownPage(), PreferencesAccount::kPageId);
        // OK is all or nothing: even in the rows where just the proxy is wrong, the valid new
        // server is not stored.
        EXPECT_EQ(Stored(kAnna).GetServerAddress(), "chat.example.com:8443");

        // Closed from outside with "Yes, save": the rest is saved, the address is not.
        boxes.texts.clear();
        boxes.answer = platform::IDYES;
        // A harmless change that shows the rest of the page is saved although an address is left
        // out.
        Type(page->proxyLoginEdit(), "saved");
        ClosePreferencesDlgAsking();
        boxes.answer = platform::IDOK;
        // No event loop runs here, so deferred deletions are delivered by hand. The next round
        // then starts with a new window; the old window and page pointers are not used again.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(boxes.texts.size(), 2u) << "the question, then the address";
        EXPECT_EQ(boxes.texts[1], FormatResString(c.notSavedId, IsolateText(c.refused)));
        EXPECT_EQ(Stored(kAnna).GetServerAddress(), c.savedServer);
        EXPECT_EQ(Stored(kAnna).m_proxyHost, "");
        EXPECT_EQ(Stored(kAnna).m_proxyLogin, "saved");
        // Puts back what this round saved, so the next row starts from the same profile. The proxy
        // host needs no reset, as it was never stored.
        ResourceRef<Operator> anna = GetOperatorStore().Find(kAnna);
        anna->SetServerAddress("chat.example.com:8443");
        anna->m_proxyLogin.clear();
        anna->m_proxyType = Operator::kDirectConnection;
    }
    // Takes back what the test installed. The presenter is a local object, so the pointer to it
    // must not outlast this function.
    SetPreferencesPageSource(PreferencesDlg::kAccountsPage, {});
    SetMessageBoxPresenter(nullptr);
}

TEST_F(PreferencesAccountTest, TheWindowsOkWritesTheProfilesIntoTheRegistry)
{
    Store(kAnna, "first", true);
    Store(kBob, "second", true);
    GetOperatorStore().SetDefaultId(kAnna);
    GetOperatorStore().SetCurrent(kAnna);
    InstallPreferencesDlg();
    InstallPreferencesAccountPage();
    ASSERT_TRUE(ShowPreferencesDlg(nullptr, PreferencesAccount::kPageId, {}));
    PreferencesDlg* window = GetOpenPreferencesDlg();
    ASSERT_NE(window, nullptr);
    auto* page = dynamic_cast<PreferencesAccount*>(window->FindPage(PreferencesAccount::kPageId));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(window->GetShownPage(), PreferencesAccount::kPageId);

    Pick(*page, kBob);
    // Makes Bob, the profile shown, the default on the page; the store learns of it through OnOK.
    page->OnDefaultAccount();
    Type(page->serverEdit(), "other.example.com:7000");
    window->OnOK();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetPreferencesPageSource(PreferencesDlg::kAccountsPage, {});

    EXPECT_EQ(GetOperatorStore().GetDefaultId(), kBob);
    // OnOK brings the changes into the store; the settings are then saved explicitly before the
    // registry is read.
    GetSessionContext().settings.SaveAll();
    platform::Registry& registry = GetSessionContext().settings.GetRegistry();
    EXPECT_EQ(registry.GetString("Operators", "DefaultOperator", ""), kBob);
    bool found = false;
    // Two profiles mean sections 0 and 1. Which one is Bob's is not assumed, so it is looked up by
    // its ID.
    for (int i = 0; i < 2; ++i) {
        const std::string section = GetOperatorSectionName(i);
        if (registry.GetString(section, "ID", "") == kBob) {
            found = true;
            EXPECT_EQ(registry.GetString(section, "Server", ""), "other.example.com:7000");
        }
    }
    // Without this the test would pass even if no section held Bob, since the server check in the
    // loop would not run.
    EXPECT_TRUE(found);
}

} // namespace

// While the window is open the login dialog may sign in (after the link dropped): it stores
// a new profile, or a new password for a stored one, and makes that login the default, and
// only then is the window asked to close. Saved with "Yes", the page writes back what the
// operator changed on it, not the values it loaded over the ones stored meanwhile.
TEST_F(PreferencesAccountTest, ProfilesChangedElsewhereWhileTheWindowIsOpenAreKept)
{
    Store(kAnna, "first", true);
    Store(kBob, "second", true);
    GetOperatorStore().SetDefaultId(kAnna);
    GetOperatorStore().SetCurrent(kAnna);
    PreferencesAccount& page = Load();
    Type(page.serverEdit(), "edited.example.com:9000");

    // From here on the store changes behind the loaded page, whose copies still hold the old
    // values.
    GetOperatorStore().Find(kBob)->SetPassword("typed at sign-in", true);
    // The profile edited on the page changed too: its password went through "Change
    // Password" meanwhile, and the sign-in noted the account number.
    GetOperatorStore().Find(kAnna)->SetStoredPassword(GetMd5String("changed meanwhile"));
    // A field the page offers no edit for; writing back the whole copy would lose it.
    GetOperatorStore().Find(kAnna)->m_properties["licence"] = "4711";
    auto* carl = new Operator("carl@example.com");
    carl->SetPassword("third", true);
    GetOperatorStore().Add(carl);
    // The page was loaded with Anna as default and the operator did not touch that, so the save
    // must leave Bob in place.
    GetOperatorStore().SetDefaultId(kBob);

    page.Exchange(true);
    EXPECT_EQ(Stored(kAnna).GetServerAddress(), "edited.example.com:9000") << "the page's edit";
    EXPECT_EQ(Stored(kAnna).GetPassword(), GetMd5String("changed meanwhile"));
    EXPECT_EQ(Stored(kAnna).m_properties,
              (std::map<std::string, std::string>{{"licence", "4711"}}));
    EXPECT_EQ(Stored(kBob).GetPassword(), GetMd5String("typed at sign-in"));
    // Checked with ASSERT because Stored on the next line dereferences the result.
    ASSERT_TRUE(GetOperatorStore().Find("carl@example.com"));
    EXPECT_EQ(Stored("carl@example.com").GetPassword(), GetMd5String("third"));
    EXPECT_EQ(GetOperatorStore().GetDefaultId(), kBob);

    // What the operator did change on the page still goes through: a removal and a new
    // default.
    PreferencesAccount& again = Load();
    // Anna is not the default at this point, so her removal does not move it. The new default
    // comes from the explicit choice of Carl below.
    Pick(again, kAnna);
    again.OnRemoveAccount();
    Pick(again, "carl@example.com");
    again.OnDefaultAccount();
    again.Exchange(true);
    EXPECT_FALSE(GetOperatorStore().Find(kAnna));
    EXPECT_EQ(GetOperatorStore().GetDefaultId(), "carl@example.com");
}
