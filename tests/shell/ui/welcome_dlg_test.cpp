// The welcome screen: its first page by product and the Vexlo wizard's setting, every page
// read cleanly, where each tag leads, the account manager's blocks by rights, "Show this
// window at startup", the Vexlo wizard with its radio buttons and boxes, and the links that
// open addresses or windows of other parts.

#include "shell/ui/welcome_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "contacts/rizerod_windows.h"
#include "controls/markup/markup_context.h"
#include "controls/markup/markup_text.h"
#include "controls/markup/markup_toggle.h"
#include "controls/markup_static.h"
#include "core/cplugin.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// Answers each box at once with IDOK, so a click in a test never waits for an operator. The texts
// pile up until a test clears them, which is why tests that compare the whole list clear it before
// the click they check.
class RecordingBoxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

// Notes which window the dialog asked for and opens none. The fixture does not install it: a test
// that needs it does so itself, and until then the dialog runs without an opener.
class RecordingWindows final : public RizerodWindowOpener
{
public:
    bool OpenProfileDlg(void*) override { return Note("profile"); }
    bool OpenUsersDlg(void*, bool) override { return Note("users"); }
    bool OpenImportRizerodsDlg(void*) override { return Note("import"); }
    bool ChatWithAdministrator() override { return Note("admin chat"); }
    std::vector<std::string> opened;

private:
    // Returns true for every request, so the dialog sees the window as opened. The order of the
    // names is the order of the requests.
    bool Note(const char* window)
    {
        opened.push_back(window);
        return true;
    }
};

// Everything the dialog reads or changes here is shared by the whole program: session, rights,
// contacts, message boxes and the URL opener. SetUp therefore puts it into a known state and
// TearDown undoes it. Tests open the window with Open, act through Click and look at the result
// with Find, Title and Stored.
class WelcomeDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Google Test calls this once per suite, and the parameterized fixtures below inherit it.
        // The static local makes them share one temporary home, which lives until the program
        // ends.
        static test::ScopedXdgHome home;
        test::EnsureQApplication();
    }

    void SetUp() override
    {
        SetMessageBoxPresenter(&m_boxes);
        // The opener that was installed before is returned and kept for TearDown. The lambda holds
        // this fixture's pointer, so it must be taken out again before the fixture is gone.
        m_previousOpener = SetUrlOpener([this](const std::string& address) {
            m_opened.push_back(address);
            return true;
        });
        SessionContext& session = GetSessionContext();
        session.SetCommunicatorMode(true);
        session.sessionReady = true;
        session.signedOut = false;
        // Start values the tests count on: with QuickStart at 1 the startup box is checked, and
        // with ShowVexloAccountCreator at 0 the wizard does not take the place of the first page.
        session.settings.SetIntSetting("QuickStart", 1, true);
        session.settings.SetIntSetting("ShowVexloAccountCreator", 0, true);
        Me({});
    }

    void TearDown() override
    {
        // The window goes first, while the presenter, the opener and the session it uses are still
        // in place. If it has already deleted itself the QPointer is null, and deleting null does
        // nothing.
        delete m_dlg.data();
        SetMessageBoxPresenter(nullptr);
        SetUrlOpener(m_previousOpener);
        SetRizerodWindowOpener(nullptr);
        GetRightsManager().ClearRights();
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        SessionContext& session = GetSessionContext();
        session.SetCommunicatorMode(false);
        session.sessionReady = false;
        session.signedOut = true;
        // Accounts stored by the connect test would otherwise still be there for tests that expect
        // no VEXLO account.
        session.settings.GetAccounts().clear();
    }

    // The own contact with these properties.
    static void Me(const Props& properties)
    {
        // Dropping the earlier contact lets a test call this again after SetUp, to give the
        // operator other rights or settings.
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        for (const char* key : {"name", "acl", "settings_VEXLO"})
            store.AddDictionaryRow(key, key, "text", "$");
        store.SetMyId("me");
        Props all = properties;
        // Set after the copy, so the name is the same in every test, even if a caller passes one.
        all["name"] = "Test Operator";
        store.InsertRizerod("me", std::move(all), false);
    }

    // Call it again only once the previous window is gone, since m_dlg is overwritten and TearDown
    // deletes just the window it points to. The check inside is EXPECT because ASSERT needs a
    // function that returns void.
    WelcomeDlg& Open()
    {
        m_dlg = new WelcomeDlg;
        EXPECT_TRUE(m_dlg->Create(WelcomeDlg::IDD, nullptr));
        m_dlg->resize(700, 560);
        Layout();
        return *m_dlg;
    }
    // Lays the page out and paints it, so that its boxes exist.
    void Layout()
    {
        m_dlg->GetPage()->UpdateLayout();
        m_dlg->GetPage()->grab();
    }
    // Searches the tree the page holds now, so a call after a click or SetMarkup sees the new
    // page. Null means either that the page has no root or that no element has the tag.
    MarkupElement* Find(const std::string& tag) const
    {
        MarkupElement* root = m_dlg->GetPage()->GetRoot();
        return root ? root->FindByTag(tag) : nullptr;
    }
    // Presses and releases the mouse on the element of the tag; false when there is none.
    bool Click(const std::string& tag)
    {
        // The bounds used below come from the layout, so a page that was just set must be laid out
        // before its elements can be hit.
        Layout();
        MarkupElement* element = Find(tag);
        if (!element)
            return false;
        const MarkupRect bounds = element->GetBounds();
        // Aims just inside the left edge at half the height: bounds with x 20, y 40 and height 16
        // give the point (23, 48).
        const MarkupPoint point{bounds.x + 3, bounds.y + bounds.height / 2};
        MarkupContext& context = m_dlg->GetPage()->GetMarkupContext();
        context.OnMouseDown(point);
        context.OnMouseUp(point);
        // True says that the element was there and got the mouse, not that it reacted. Tests check
        // the effect separately.
        return true;
    }
    // The first text of the page, its title, as laid out now.
    std::string Title()
    {
        Layout();
        // Searches depth first, each element before its children, so the topmost leading text
        // wins. The lambda is held in a std::function because it has to call itself through the
        // captured reference.
        const std::function<MarkupTextBlock*(MarkupElement&)> first =
            [&first](MarkupElement& element) -> MarkupTextBlock* {
            if (auto* block = dynamic_cast<MarkupTextBlock*>(&element))
                return block;
            for (const auto& child : element.GetChildren()) {
                if (MarkupTextBlock* found = first(*child))
                    return found;
            }
            return nullptr;
        };
        MarkupElement* root = m_dlg->GetPage()->GetRoot();
        MarkupTextBlock* block = root ? first(*root) : nullptr;
        return block ? block->GetShownText() : std::string();
    }
    // Reads what was really saved, not the value in memory. The memory value is replaced by
    // "unread" before loading, so a setting that was changed only in memory cannot pass for a
    // stored one.
    static std::string Stored(const std::string& key)
    {
        Preferences& settings = GetSessionContext().settings;
        const std::string kept = settings.GetStringSetting(key);
        settings.SetAt(key, "unread");
        settings.LoadSettingFromRegistry(key);
        const std::string stored = settings.GetStringSetting(key);
        // Puts the value in memory back, so that checking the store does not change what the
        // dialog reads next.
        settings.SetAt(key, kept);
        return stored;
    }

    // Becomes null by itself when the window is deleted, which TearDown relies on and the closing
    // test waits for.
    QPointer<WelcomeDlg> m_dlg;
    RecordingBoxes m_boxes;
    UrlOpener m_previousOpener;
    std::vector<std::string> m_opened;
};

// One start of the window. The last field is the wizard setting as stored once the window is open:
// showing the wizard turns "1" into "0", while a wizard that was asked for but not allowed leaves
// "1". The name also ends the test's name, so it may hold only letters, digits and underscores.
struct FirstPageCase
{
    const char* name;
    bool communicator;
    bool creator;       // "ShowVexloAccountCreator"
    const char* modify; // the own "settings_VEXLO"
    const char* tag;    // a tag the first page holds
    const char* creatorAfter;
};

// Google Test finds this by the argument's type, so it must stay in the same namespace as the
// struct. Failures then show the case's name instead of its raw bytes.
void PrintTo(const FirstPageCase& c, std::ostream* os)
{
    *os << c.name;
}

class WelcomeFirstPageTest : public WelcomeDlgTest,
                             public ::testing::WithParamInterface<FirstPageCase>
{
};

TEST_P(WelcomeFirstPageTest, FollowsTheProductAndTheWizardSetting)
{
    const FirstPageCase& c = GetParam();
    GetSessionContext().SetCommunicatorMode(c.communicator);
    // The product, this setting and the own contact must all be in place before Open, because the
    // first page is chosen while the window is created.
    GetSessionContext().settings.SetIntSetting("ShowVexloAccountCreator", c.creator ? 1 : 0, true);
    Me({{"settings_VEXLO", c.modify}});
    Open();
    EXPECT_NE(Find(c.tag), nullptr) << Title();
    EXPECT_EQ(Stored("ShowVexloAccountCreator"), c.creatorAfter);
    EXPECT_EQ(m_dlg->windowTitle().toStdString(), "Welcome screen") << "without the mnemonic";
}

// The wizard comes first only when both conditions hold. With the setting at 1 and
// "modify=1&chatAnyone=0" the page holds VexloAccount and the setting drops to "0". With
// "modify=0" or no own settings the product's normal page appears and the setting stays "1". The
// first row shows that "modify=1" is not enough when the setting is 0.
INSTANTIATE_TEST_SUITE_P(
    Pages, WelcomeFirstPageTest,
    ::testing::Values(FirstPageCase{"Communicator", true, false, "modify=1", "ComWhatsNew", "0"},
                      FirstPageCase{"CustomerChat", false, false, "", "CCWhatsNew", "0"},
                      FirstPageCase{"WizardWhenAllowed", true, true, "modify=1&chatAnyone=0",
                                    "VexloAccount", "0"},
                      FirstPageCase{"WizardNotAllowed", true, true, "modify=0", "ComWhatsNew", "1"},
                      FirstPageCase{"WizardWithoutSettings", false, true, "", "CCWhatsNew", "1"}),
    [](const ::testing::TestParamInfo<FirstPageCase>& info) { return info.param.name; });

TEST_F(WelcomeDlgTest, EveryPageReadsCleanly)
{
    WelcomeDlg& dlg = Open();
    // Granted before the list below is built, since the account manager page leaves out blocks the
    // operator has no right to, and their markup would then go unchecked.
    GetRightsManager().SetRight("OPERATORS_MANAGE", "1");
    GetRightsManager().SetRight("OPERATORS_EDIT_MY_PROFILE", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "1");
    const std::vector<std::pair<std::string, std::string>> pages = {
        {"com welcome", dlg.BuildComWelcomePage()},
        {"cc welcome", dlg.BuildCCWelcomePage()},
        {"accounts", dlg.BuildAccountsPage(false)},
        {"account manager", dlg.BuildAccountsPage(true)},
        {"com learn more", dlg.BuildComLearnMorePage()},
        {"com guide 1", dlg.BuildComGuidePage(1)},
        {"com guide 2", dlg.BuildComGuidePage(2)},
        {"com guide 3", dlg.BuildComGuidePage(3)},
        {"com guide 4", dlg.BuildComGuidePage(4)},
        {"com guide 5", dlg.BuildComGuidePage(5)},
        {"com what's new", dlg.BuildComWhatsNewPage()},
        {"cc learn more", dlg.BuildCCLearnMorePage()},
        {"cc what's new", dlg.BuildCCWhatsNewPage()},
        {"cc guide 1", dlg.BuildCCGuidePage(1)},
        {"cc guide 2", dlg.BuildCCGuidePage(2)},
        {"cc guide 3", dlg.BuildCCGuidePage(3)},
        {"cc quick start", dlg.BuildCCQuickStartPage()},
        {"vexlo account", dlg.BuildVexloAccountPage()},
        {"vexlo sign-on", dlg.BuildVexloLoginPage()},
    };
    MarkupContext& context = dlg.GetPage()->GetMarkupContext();
    for (const auto& [name, markup] : pages) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(context.SetMarkup(markup));
        // The streamed part runs only when the check fails, so front() is not called on an empty
        // list.
        EXPECT_TRUE(context.GetErrors().empty()) << context.GetErrors().front();
        // Every hole was filled: no placeholder or printf field is left.
        EXPECT_EQ(markup.find("{!"), std::string::npos);
        EXPECT_EQ(markup.find("%d"), std::string::npos);
        EXPECT_EQ(markup.find("%s"), std::string::npos);
    }
    // A number outside the guides, which run from 1 to 5 here and from 1 to 3 for the other
    // product, gives an empty page text.
    EXPECT_TRUE(dlg.BuildComGuidePage(6).empty());
    EXPECT_TRUE(dlg.BuildCCGuidePage(0).empty());
}

// A walk through the window: the tags are clicked in order, starting from the product's first
// page. The title is compared by its start only, so whatever follows it on the page does not
// matter.
struct TagCase
{
    const char* name;
    bool communicator;
    const char* acl;
    std::vector<const char*> clicks;
    const char* title; // the start of the page's title afterwards
};

void PrintTo(const TagCase& c, std::ostream* os)
{
    *os << c.name;
}

class WelcomeTagTest : public WelcomeDlgTest, public ::testing::WithParamInterface<TagCase>
{
};

TEST_P(WelcomeTagTest, EachLinkLeadsToItsPage)
{
    const TagCase& c = GetParam();
    GetSessionContext().SetCommunicatorMode(c.communicator);
    Me({{"acl", c.acl}});
    Open();
    // Each tag has to be on the page the previous click led to. For ComGuides, ComLearnMore brings
    // the page holding ComGuide1, that one brings ComGuide2, and the last click ends at "Chats". A
    // missing tag stops the test there, because later clicks would mean nothing.
    for (const char* tag : c.clicks)
        ASSERT_TRUE(Click(tag)) << tag << " is not on the page " << Title();
    EXPECT_TRUE(Title().starts_with(c.title)) << Title();
}

// The same Accounts tag leads to two pages, depending on the own "acl": "user" gets the basics and
// "administrator" the account manager. WelcomeScreen is tried for both products, as each has its
// own welcome page.
INSTANTIATE_TEST_SUITE_P(
    Tags, WelcomeTagTest,
    ::testing::Values(
        TagCase{"ComWhatsNew", true, "", {"ComWhatsNew"}, "What's new in"},
        TagCase{"CCWhatsNew", false, "", {"CCWhatsNew"}, "What's new in"},
        TagCase{"AccountsForAUser", true, "user", {"Accounts"}, "Start working with"},
        TagCase{
            "AccountsForAnAdministrator", true, "administrator", {"Accounts"}, "Account manager"},
        TagCase{"ComLearnMore", true, "", {"ComLearnMore"}, "Learn more"},
        TagCase{"ComGuides", true, "", {"ComLearnMore", "ComGuide1", "ComGuide2"}, "Chats"},
        TagCase{"LastComGuide",
                true,
                "",
                {"ComLearnMore", "ComGuide1", "ComGuide2", "ComGuide3", "ComGuide4", "ComGuide5"},
                "The calendar"},
        TagCase{"CCLearnMoreAndGuide", false, "", {"CCLearnMore", "CCGuide1"}, "Your visitors"},
        TagCase{"CCGuides",
                false,
                "",
                {"CCLearnMore", "CCGuide1", "CCGuide2", "CCGuide3"},
                "Transfers and supervision"},
        TagCase{"CCQuickStart", false, "", {"CCQuickStart"}, "Get started in three steps"},
        TagCase{"BackToWelcome", true, "", {"ComWhatsNew", "WelcomeScreen"}, "Welcome to"},
        TagCase{"BackToWelcomeCC", false, "", {"CCLearnMore", "WelcomeScreen"}, "Welcome to"}),
    [](const ::testing::TestParamInfo<TagCase>& info) { return info.param.name; });

TEST_F(WelcomeDlgTest, TheMiddleTileNamesTheAccountManagerForAnAdministratorOnly)
{
    // The link is found by its tag, but the words of the tile are read from the text block around
    // it. An empty string means that the link was not found.
    const auto middle = [this] {
        const auto* link = dynamic_cast<MarkupHyperlink*>(Find("Accounts"));
        if (!link || !link->GetParent())
            return std::string();
        return dynamic_cast<MarkupTextBlock*>(link->GetParent())->GetShownText();
    };
    Me({{"acl", "user"}});
    Open();
    EXPECT_EQ(middle(), "Basics");
    // The first window must go before Open overwrites the pointer. A new window is needed because
    // the tile's text was settled when the first one built its page.
    delete m_dlg.data();
    Me({{"acl", "administrator"}});
    Open();
    EXPECT_EQ(middle(), "Account manager");
}

TEST_F(WelcomeDlgTest, TheAccountManagerShowsTheBlocksTheRightsAllow)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> rights;
        bool communicator;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    // ConnectToIM is expected in every row, so it depends on none of these rights. The last row
    // holds the profile right but is not in communicator mode, and EditProfile must still be
    // missing.
    const Case cases[] = {
        {"none", {}, true, {"ConnectToIM"}, {"EditProfile", "AddUser", "ImportRizerods"}},
        {"all",
         {"OPERATORS_EDIT_MY_PROFILE", "OPERATORS_MANAGE", "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS"},
         true,
         {"EditProfile", "AddUser", "ConnectToIM", "ImportRizerods"},
         {}},
        {"profile needs communicator mode",
         {"OPERATORS_EDIT_MY_PROFILE"},
         false,
         {"ConnectToIM"},
         {"EditProfile"}},
    };
    WelcomeDlg& dlg = Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Rights of the row before would otherwise carry over. One window serves all rows, because
        // the page is built again after the rights and the mode are set.
        GetRightsManager().ClearRights();
        for (const char* right : c.rights)
            GetRightsManager().SetRight(right, "1");
        GetSessionContext().SetCommunicatorMode(c.communicator);
        dlg.GetPage()->SetMarkup(dlg.BuildAccountsPage(true));
        for (const char* tag : c.present)
            EXPECT_NE(Find(tag), nullptr) << tag;
        for (const char* tag : c.absent)
            EXPECT_EQ(Find(tag), nullptr) << tag;
    }
}

TEST_F(WelcomeDlgTest, ShowAtStartupIsWrittenAtOnce)
{
    Open();
    auto* box = dynamic_cast<MarkupToggleButton*>(Find("ShowAtStartup"));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->IsChecked());
    // The setting goes from 1 to 0 and back to 1 with the two clicks, and is read from the store
    // while the window is still open: saving does not wait for the window to close.
    ASSERT_TRUE(Click("ShowAtStartup"));
    EXPECT_EQ(Stored("QuickStart"), "0");
    ASSERT_TRUE(Click("ShowAtStartup"));
    EXPECT_EQ(Stored("QuickStart"), "1");
    // A page built again shows the stored state.
    GetSessionContext().settings.SetIntSetting("QuickStart", 0, true);
    m_dlg->GetPage()->SetMarkup(m_dlg->BuildComWelcomePage());
    EXPECT_FALSE(dynamic_cast<MarkupToggleButton*>(Find("ShowAtStartup"))->IsChecked());
}

TEST_F(WelcomeDlgTest, TheWizardGoesBackToWelcomeUnlessAnAccountIsChosen)
{
    WelcomeDlg& dlg = Open();
    dlg.GetPage()->SetMarkup(dlg.BuildVexloAccountPage());
    ASSERT_TRUE(Click("VexloAccount")); // the new-account option is the default
    EXPECT_TRUE(Title().starts_with("Welcome to")) << Title();

    // The click before left the wizard for the welcome page, so the wizard page is set again
    // before its options can be tried.
    dlg.GetPage()->SetMarkup(dlg.BuildVexloAccountPage());
    ASSERT_TRUE(Click("ExistingVexloAccount"));
    EXPECT_TRUE(dlg.IsExistingAccount());
    ASSERT_TRUE(Click("NewVexloAccount"));
    EXPECT_FALSE(dlg.IsExistingAccount());
    ASSERT_TRUE(Click("ExistingVexloAccount"));
    ASSERT_TRUE(Click("VexloAccount"));
    EXPECT_NE(Find("LogIntoVexlo"), nullptr);
    // Going back from the sign-on page also resets the choice: the existing account was selected,
    // yet afterwards the new-account option counts again.
    ASSERT_TRUE(Click("VexloWizard"));
    EXPECT_FALSE(dlg.IsExistingAccount());
    EXPECT_NE(Find("NewVexloAccount"), nullptr);
}

TEST_F(WelcomeDlgTest, ConnectNeedsBothTextsAndStoresTheAccount)
{
    WelcomeDlg& dlg = Open();
    dlg.GetPage()->SetMarkup(dlg.BuildVexloLoginPage());
    Layout();
    // Both boxes are plain QLineEdits, so they are told apart by echo mode: "Password" picks the
    // hidden one, and any other tag the normal one. The cast on the last return is needed because
    // all returns of a lambda must give the same type.
    const auto box = [this](const char* tag) {
        for (QLineEdit* edit : m_dlg->GetPage()->findChildren<QLineEdit*>()) {
            if (edit->echoMode() ==
                (std::string(tag) == "Password" ? QLineEdit::Password : QLineEdit::Normal))
                return edit;
        }
        return static_cast<QLineEdit*>(nullptr);
    };
    ASSERT_TRUE(box("Number") && box("Password"));

    struct Case
    {
        const char* number;
        const char* password;
    };
    // Both empty, then each one empty alone: every row must give exactly one message and store
    // nothing.
    for (const Case& c : {Case{"", ""}, Case{"", "secret"}, Case{"12345", ""}}) {
        box("Number")->setText(c.number);
        box("Password")->setText(c.password);
        m_boxes.texts.clear();
        ASSERT_TRUE(Click("LogIntoVexlo"));
        EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{LoadResString(35250)}))
            << c.number << "/" << c.password;
        EXPECT_NE(Find("LogIntoVexlo"), nullptr) << "the page stays";
        EXPECT_EQ(GetSessionContext().settings.GetAccounts().count("VEXLO"), 0u);
    }

    // An overlong number is shortened, not refused: of the 200 sevens typed, 127 are stored, and
    // no message appears.
    box("Number")->setText(QString(200, QLatin1Char('7')));
    box("Password")->setText("secret");
    m_boxes.texts.clear();
    ASSERT_TRUE(Click("LogIntoVexlo"));
    EXPECT_TRUE(m_boxes.texts.empty());
    const auto& accounts = GetSessionContext().settings.GetAccounts();
    // An ASSERT, because at() below would throw if the account were missing.
    ASSERT_EQ(accounts.count("VEXLO"), 1u);
    EXPECT_EQ(accounts.at("VEXLO").login, std::string(127, '7'));
    EXPECT_EQ(accounts.at("VEXLO").password, "secret");
    EXPECT_EQ(accounts.at("VEXLO").flags, 1);
    EXPECT_TRUE(Title().starts_with("Welcome to")) << Title();
}

// An account is kept on the server as fields joined by ";": a number holding one could not
// be kept there and would be gone at the next sign-in. It is refused before anything is
// stored, and the operator hears why, the page staying for a corrected number.
TEST_F(WelcomeDlgTest, ConnectRefusesANumberThatCouldNotBeKept)
{
    WelcomeDlg& dlg = Open();
    dlg.GetPage()->SetMarkup(dlg.BuildVexloLoginPage());
    Layout();
    // The separator in the middle, alone and at the end. Each has to be refused with a message of
    // its own, different from the one for missing texts.
    for (const char* number : {"123;45", ";", "12345;"}) {
        SCOPED_TRACE(number);
        for (QLineEdit* edit : dlg.GetPage()->findChildren<QLineEdit*>())
            edit->setText(edit->echoMode() == QLineEdit::Password ? "secret" : number);
        m_boxes.texts.clear();
        ASSERT_TRUE(Click("LogIntoVexlo"));
        EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{LoadResString(61737)}));
        EXPECT_NE(Find("LogIntoVexlo"), nullptr) << "the page stays";
        EXPECT_EQ(GetSessionContext().settings.GetAccounts().count("VEXLO"), 0u);
    }
}

// The network's protocol plug-in as the welcome window connects it: records "Connect" with
// the login and whether it would still sign on again by itself.
class VexloNetworkPlugin final : public CPlugin, public ProtocolPlugin
{
public:
    const PluginInfo* GetPluginInfo() override { return &m_info; }
    int OnCommand(const char16_t* name, std::uintptr_t, std::uintptr_t data) override
    {
        if (name && std::u16string(name) == u"Connect") {
            // The data argument carries a pointer as an integer. The login is copied into a string
            // here, so the record does not depend on the parameters after the call.
            const auto* params = reinterpret_cast<const ConnectParams*>(data);
            // The flag is read during the call itself, so the suffix shows whether it was still
            // set when the connection was asked for, not just afterwards.
            calls.push_back(std::string("Connect ") + params->login +
                            (GetReconnectFlag() ? " reconnecting" : ""));
        }
        return 0;
    }

    std::vector<std::string> calls;

private:
    PluginInfo m_info{sizeof(PluginInfo),  u"VEXLO", u"Vexlo", 0x01000000, u"Test", u"", u"",
                      PLUGIN_KIND_PROTOCOL};
};

TEST_F(WelcomeDlgTest, ConnectClearsTheNetworksOwnReconnecting)
{
    // The plug-in manager owns the plug-in; this pointer is only for looking at it and is valid
    // until the plug-ins are unloaded at the end.
    VexloNetworkPlugin* network = nullptr;
    GetPluginManager().AddProtocolPlugin([&](int id, const std::string& path) {
        auto plugin = std::make_unique<VexloNetworkPlugin>();
        plugin->Create(id, plugin.get(), path);
        network = plugin.get();
        return std::unique_ptr<Plugin>(std::move(plugin));
    });
    ASSERT_NE(network, nullptr);
    // The flag has to be set at the start, or finding it cleared at the end would prove nothing.
    ASSERT_TRUE(network->GetReconnectFlag());
    WelcomeDlg& dlg = Open();
    dlg.GetPage()->SetMarkup(dlg.BuildVexloLoginPage());
    Layout();
    for (QLineEdit* edit : dlg.GetPage()->findChildren<QLineEdit*>())
        edit->setText(edit->echoMode() == QLineEdit::Password ? "secret" : "12345");
    ASSERT_TRUE(Click("LogIntoVexlo"));
    // Exactly one call without " reconnecting": the flag was cleared before Connect was sent, and
    // Connect was sent once.
    EXPECT_EQ(network->calls, std::vector<std::string>{"Connect 12345"});
    EXPECT_FALSE(network->GetReconnectFlag());
    // Comes after the last use of the pointer, and keeps this plug-in out of later tests.
    GetPluginManager().UnloadAllPlugins();
}

TEST_F(WelcomeDlgTest, LinksOpenTheirAddressesAndWindows)
{
    RecordingWindows windows;
    WelcomeDlg& dlg = Open();
    // Sets the page anew for each link, so a check does not depend on where the link before it
    // led.
    const auto on = [&](const std::string& markup, const char* tag) {
        dlg.GetPage()->SetMarkup(markup);
        EXPECT_TRUE(Click(tag)) << tag;
    };
    on(dlg.BuildComLearnMorePage(), "Tutorials");
    on(dlg.BuildCCGuidePage(3), "SuperviseVideo");
    on(dlg.BuildCCQuickStartPage(), "CodeVideo");
    EXPECT_EQ(m_opened, (std::vector<std::string>{LoadResString(34867), LoadResString(35361),
                                                  LoadResString(34899)}));

    // The test page needs a current login profile.
    m_opened.clear();
    // With no current profile the link is still on the page and can be clicked, but no address is
    // opened.
    GetOperatorStore().SetCurrent("");
    on(dlg.BuildCCQuickStartPage(), "TestPage");
    EXPECT_TRUE(m_opened.empty());

    // Without the windows' part the operator is told; with it the window opens.
    GetRightsManager().SetRight("OPERATORS_EDIT_MY_PROFILE", "1");
    GetRightsManager().SetRight("OPERATORS_MANAGE", "1");
    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", "1");
    // No window opener is installed yet, so the click ends in a message. The same click after the
    // opener is set reaches the window instead.
    on(dlg.BuildAccountsPage(true), "EditProfile");
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{LoadResString(61012)}));
    SetRizerodWindowOpener(&windows);
    on(dlg.BuildAccountsPage(true), "EditProfile");
    on(dlg.BuildAccountsPage(true), "AddUser");
    on(dlg.BuildAccountsPage(true), "ImportRizerods");
    on(dlg.BuildAccountsPage(false), "AdminChat");
    EXPECT_EQ(windows.opened,
              (std::vector<std::string>{"profile", "users", "import", "admin chat"}));
    // Still the one message from before the opener was installed, so none of the four windows led
    // to another.
    EXPECT_EQ(m_boxes.texts.size(), 1u);
}

TEST_F(WelcomeDlgTest, CloseAndEscapeEndTheWindow)
{
    for (bool escape : {false, true}) {
        Open();
        if (escape)
            m_dlg->OnCancel();
        else
            ASSERT_TRUE(Click("Close"));
        // The window may be deleted only once events are handled, so the Qt loop runs until the
        // pointer is null. This also clears the way for the next round's Open.
        ASSERT_TRUE(test::RunQtUntil([this] { return m_dlg.isNull(); }))
            << (escape ? "escape" : "close");
    }
}

} // namespace
} // namespace vexlo
