// The pages of the user account window over a colleague's stored fields: the password mask,
// a cleared password, a network that is not enabled, and the news channels of the account
// that are shown but never stored.

#include "administration/ui/user_account_dlg.h"

#include "contacts/rizerod_store.h"
#include "core/settings/preferences.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/support/shown_captions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// The same login is stored as the colleague's field under key 2 and passed both when the account
// strings are written and when the tests read them back, so both sides work with one value.
constexpr const char* kBob = "bob@example.com";
// Built from the network registered in SetUp, id 77 and name "Jabber". The two dictionary names
// there are this text with "account_" and "settings_" in front, so a change of id or name has to
// be made in all of these places.
constexpr const char* kJabber = "proxyim_77_Jabber";

// Gives each test one colleague, c2, whose stored fields fill the pages of the dialog. No server
// is involved: the dictionary, the contact and the network are put straight into the shared store
// and session context.
class UserAccountDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        // The store is reached through a global accessor and outlives a test, so contacts and
        // dictionary rows are emptied before the known ones go in.
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        GetSessionContext().settings.AddImProtocol(77, "Jabber");
        // This is the account's own channel. It reaches the news page beside the colleague's
        // channel from field 5 and has to stay first in the list there.
        GetSessionContext().accountProperties["rss"] = "https://example.com/account.xml";
        // Keys are handed out by position: "name" gets 1, "ZENTRAVO" 2, "sip" 3, and so on to
        // "settings_proxyim_77_Jabber" with 9. The values inserted below use these numbers, so a
        // name added in the middle shifts the keys after it.
        int key = 1;
        for (const char* name :
             {"name", "ZENTRAVO", "sip", "settings_sip", "rss", "settings_rss", "protocol_accounts",
              "account_proxyim_77_Jabber", "settings_proxyim_77_Jabber"})
            store.AddDictionaryRow(std::to_string(key++), name, "private", "$");
        // The password "pw" is what the mask case expects to read back after a save that never
        // touched the edit.
        SipAccountFields sip{true, "pbx.example.com", "proxy.example.com", "201", "pw", true};
        ProtocolAccountFields jabber{"bob@jabber.example.com", "jpw", false, true, false, true};
        // Each pair is a dictionary key and its value. Key 3 and key 8 go through the production
        // writers instead of literals, so the pages load strings in the format that the program
        // itself stores.
        store.InsertRizerod("c2",
                            {{"1", "Bob"},
                             {"2", kBob},
                             {"3", WriteSipAccount(sip, kBob)},
                             {"4", "modify=1&"},
                             {"5", "https://example.com/own.xml"},
                             {"6", "modify=1"},
                             {"7", "-"},
                             {"8", WriteProtocolAccount(jabber, kBob)},
                             {"9", "modify=0&chatAnyone=1"}},
                            true);
    }
    // Takes back what SetUp put into the shared store and session context, because a network 77 or
    // an "rss" property left there would give other tests an extra page or channel.
    void TearDown() override
    {
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        GetSessionContext().settings.RemoveImProtocol(77);
        GetSessionContext().accountProperties.erase("rss");
    }
};

// Runs load, edit, Collect and Store for each case, then reads the resulting string back with
// ReadSipAccount. The page has to tell an untouched mask, which keeps "pw", from an emptied edit,
// which stores no password.
TEST_F(UserAccountDlgTest, TheMaskKeepsTheStoredPasswordAndAClearedOneIsStoredEmpty)
{
    struct Case
    {
        const char* name;
        std::string typed; // null-like: keep the edit as loaded
        // Needed because the first two cases both have an empty typed text: with keep set the edit
        // is not touched at all, without it the edit is really set to empty.
        bool keep;
        std::string stored;
    };
    const Case cases[] = {
        {"left at the mask", "", true, "pw"},
        {"cleared", "", false, ""},
        {"typed", "n3w", false, "n3w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new dialog per case, so the text typed in one case cannot reach the next and every
        // case starts from the stored fields.
        UserAccountDlg dialog;
        dialog.LoadUser("c2");
        AccountSipPage* page = dialog.GetSipPage();
        // The edit holds the mask and not "pw", so saving the edit's text as it stands would
        // replace the real password with the mask.
        EXPECT_EQ(page->GetPasswordEdit()->text().toStdString(), std::string(kPasswordMask));
        if (!c.keep)
            page->GetPasswordEdit()->setText(QString::fromStdString(c.typed));
        std::string error;
        // Collect may refuse the input, so it comes before Store, and the assertion ends the test
        // when it fails rather than checking strings made from refused fields.
        ASSERT_TRUE(page->Collect(error));
        std::string sip;
        std::string settings;
        page->Store(sip, settings);
        SipAccountFields read;
        ASSERT_TRUE(ReadSipAccount(sip, kBob, read));
        EXPECT_EQ(read.password, c.stored);
        EXPECT_EQ(read.domain, "pbx.example.com");
        EXPECT_EQ(settings, "modify=1&");
        if (c.stored.empty()) {
            // With no password the whole string can be written down: enabled flag, domain, proxy
            // and number, each closed by a semicolon, and nothing after the last one. Only the
            // "cleared" case gets here.
            EXPECT_EQ(sip, "1;pbx.example.com;proxy.example.com;201;");
        }
    }
}

// The captions, check boxes and buttons of the network, phone and news pages read in the
// operator's language.
TEST_F(UserAccountDlgTest, CaptionsComeInTheLoadedLanguage)
{
    // The helper gets a function that builds the window, not a finished window, so that the
    // captions can be created anew under the language being tested.
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            UserAccountDlg dialog;
            dialog.LoadUser("c2");
            // A missing network page is reported here under its own name, before its absence shows
            // up as captions that cannot be found.
            EXPECT_NE(dialog.GetProtocolPage(kJabber), nullptr);
            return test::ShownCaptions(dialog);
        },
        {{61797, "Account (login/number):", 634},
         {61798, "Password:", 673},
         {61798, "Password:", 857},
         {61799, "SIP domain:", 634},
         {61800, "SIP proxy address:", 673},
         {61801, "Account number:", 642},
         {61802, "RSS chanel address:"},
         {61803, "Subscribed RSS chanels:"},
         {61850, "Enable protocol"},
         {34105, "Automatically log in when connected"},
         {61851, "Allow user to change credentials at any time"},
         {61852, "Enable SIP account"},
         {61853, "Allow user to manage chanels"},
         {35222, "Add"},
         {34073, "Remove"}});
}

// A field holding the stores' separator is refused, and the refusal names the field as its
// caption reads in the operator's language.
TEST_F(UserAccountDlgTest, TheSeparatorRefusalNamesTheFieldInTheLoadedLanguage)
{
    // The two members are plain function pointers. The lambdas that fill them convert only because
    // they capture nothing; one that captured a local would not compile here.
    struct Case
    {
        const char* english;
        std::uint32_t captionId;
        QLineEdit* (*edit)(const UserAccountDlg&);
        bool (*collect)(const UserAccountDlg&, std::string&);
    };
    const auto sip = [](const UserAccountDlg& d, std::string& error) {
        return d.GetSipPage()->Collect(error);
    };
    const auto network = [](const UserAccountDlg& d, std::string& error) {
        return d.GetProtocolPage(kJabber)->Collect(error);
    };
    const Case cases[] = {
        {"Account (login/number)", 61797,
         [](const UserAccountDlg& d) { return d.GetProtocolPage(kJabber)->GetLoginEdit(); },
         network},
        {"SIP domain", 61799,
         [](const UserAccountDlg& d) { return d.GetSipPage()->GetDomainEdit(); }, sip},
        {"SIP proxy address", 61800,
         [](const UserAccountDlg& d) { return d.GetSipPage()->GetProxyEdit(); }, sip},
        {"Account number", 61801,
         [](const UserAccountDlg& d) { return d.GetSipPage()->GetNumberEdit(); }, sip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        // Runs the whole refusal from a new dialog and returns its message. It is called twice per
        // case, first in the default language and then with the translated caption, so both
        // messages come from the same steps.
        const auto refusal = [&c] {
            UserAccountDlg dialog;
            dialog.LoadUser("c2");
            c.edit(dialog)->setText(QStringLiteral("a;b"));
            std::string error;
            // EXPECT and not ASSERT, since the lambda returns a string and a fatal assertion can
            // only be used in a function returning void.
            EXPECT_FALSE(c.collect(dialog, error));
            return error;
        };
        // The quotes belong to the search: the message must hold "SIP domain" in quotes with no
        // colon inside them, not just the words somewhere.
        EXPECT_NE(refusal().find('"' + std::string(c.english) + '"'), std::string::npos);

        // The language's caption keeps its colon, as captions do; the message names the field.
        const std::string translated = test::TranslatedCaption(c.captionId);
        // Lasts until the end of this pass of the loop, so the next case again starts with the
        // English message.
        const test::ScopedLanguage language(
            [&c, &translated](std::uint32_t id) -> std::optional<std::string> {
                if (id == c.captionId)
                    return translated + ":";
                // Only the caption of the field under test is translated here, which ties the name
                // in the message to exactly this caption id.
                return std::nullopt;
            });
        const std::string error = refusal();
        EXPECT_NE(error.find('"' + translated + '"'), std::string::npos) << error;
        // Finding the translated name is not enough: a message that named the field in both
        // languages would pass the check above and fail here.
        EXPECT_EQ(error.find(c.english), std::string::npos) << error;
    }
}

// The login and password of a network that is switched off have to survive a load and a save. The
// second half shows that such a page still checks its input.
TEST_F(UserAccountDlgTest, ANetworkNotEnabledKeepsItsAccount)
{
    UserAccountDlg dialog;
    dialog.LoadUser("c2");
    AccountProtocolPage* page = dialog.GetProtocolPage(kJabber);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->GetEnabledCheck()->isChecked());
    EXPECT_EQ(page->GetLoginEdit()->text().toStdString(), "bob@jabber.example.com");
    std::string error;
    ASSERT_TRUE(page->Collect(error));
    std::string account;
    std::string settings;
    // Starts as true, so the false expected below can only come from Store having written it.
    bool enabled = true;
    page->Store(account, settings, enabled);
    EXPECT_FALSE(enabled);
    ProtocolAccountFields read;
    ASSERT_TRUE(ReadProtocolAccount(account, kBob, read));
    EXPECT_EQ(read.login, "bob@jabber.example.com");
    EXPECT_EQ(read.password, "jpw");
    // The setting equals the text stored under key 9, so the page has to carry the chat flag from
    // load to Store although the operator cannot see it.
    EXPECT_EQ(settings, "modify=0&chatAnyone=1") << "the chat flag has no control but is kept";

    // The enabled box is still unchecked at this point, so the separator is refused even for a
    // network that is not in use.
    page->GetLoginEdit()->setText(QStringLiteral("bob;x"));
    EXPECT_FALSE(page->Collect(error));
    EXPECT_NE(error.find(";"), std::string::npos);
}

// The news page merges two sources in one list. The test adds a channel, tries to remove the
// account's one, and then checks that only the colleague's own channels are handed over for
// storing.
TEST_F(UserAccountDlgTest, TheAccountsChannelsAreShownButNeverStored)
{
    UserAccountDlg dialog;
    dialog.LoadUser("c2");
    AccountNewsPage* news = dialog.GetNewsPage();
    QListWidget* list = news->GetList();
    // One entry is the account's channel from the session context, the other is own.xml from the
    // colleague's field 5.
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->item(0)->text().toStdString(), "https://example.com/account.xml");
    // The space typed here has to become %20. The own channels are stored in one string with
    // spaces between them, so a raw space would split this address into two.
    news->GetAddressEdit()->setText(QStringLiteral("https://example.com/a b.xml"));
    news->OnAdd();
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(2)->text().toStdString(), "https://example.com/a%20b.xml");
    // The account's channel cannot be removed.
    news->GetAddressEdit()->setText(QStringLiteral("https://example.com/account.xml"));
    EXPECT_FALSE(news->GetRemoveButton()->isEnabled());
    // Called directly although the button is disabled, which shows that the handler itself also
    // leaves the account's channel alone.
    news->OnRemove();
    EXPECT_EQ(list->count(), 3);
    news->Collect();
    // Three channels are listed but two are returned: account.xml is left out, and the added one
    // follows own.xml in the order of the list.
    EXPECT_EQ(news->GetOwnChannels(), "https://example.com/own.xml https://example.com/a%20b.xml");
    EXPECT_TRUE(news->GetMayManage());
}

// The Delete key pressed in the channel list takes the channel picked there out of the own
// channels, whatever the address field holds; the account's channels stay.
TEST_F(UserAccountDlgTest, DeleteInTheChannelListRemovesThePickedOwnChannel)
{
    const struct
    {
        const char* name;
        // Row 0 is the account's channel and row 1 the colleague's own one; -1 means that no row
        // is picked. A null typed text leaves the address field as it is.
        int row;
        const char* typed;
        int countAfter;
        const char* ownChannels;
    } cases[] = {
        {"own channel", 1, nullptr, 1, ""},
        {"own channel, another address typed", 1, "https://example.com/typed.xml", 1, ""},
        {"account's channel", 0, nullptr, 2, "https://example.com/own.xml"},
        {"nothing picked", -1, nullptr, 2, "https://example.com/own.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UserAccountDlg dialog;
        dialog.LoadUser("c2");
        // The list can only get the keyboard focus when its window is shown and active and its tab
        // is the current one. The steps up to the focus assertion prepare exactly that.
        dialog.show();
        AccountNewsPage* news = dialog.GetNewsPage();
        dialog.findChild<QTabWidget*>()->setCurrentWidget(news);
        QListWidget* list = news->GetList();
        ASSERT_EQ(list->count(), 2);
        dialog.activateWindow();
        list->setFocus();
        QApplication::processEvents();
        // Checked before the key is sent, so a window that never became active fails here and not
        // as a Delete key that did nothing.
        ASSERT_EQ(QApplication::focusWidget(), list);
        if (c.row >= 0)
            list->setCurrentRow(c.row);
        else
            list->clearSelection();
        if (c.typed)
            news->GetAddressEdit()->setText(QString::fromUtf8(c.typed));
        // Sent straight to the list and handled before sendEvent returns, so the result can be
        // checked at once. Deleting row 1 takes the count from 2 to 1; on row 0 it stays 2.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(list, &press);
        EXPECT_EQ(list->count(), c.countAfter);
        EXPECT_EQ(list->item(0)->text().toStdString(), "https://example.com/account.xml");
        news->Collect();
        EXPECT_EQ(news->GetOwnChannels(), c.ownChannels);
    }
}

} // namespace
