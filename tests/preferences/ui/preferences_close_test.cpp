// The preferences window closed by someone else (sign-out, the frame's close) after "Yes,
// save": the settings are saved as on OK, but a phone account whose fields hold the
// separator of the stored account is left as stored, and the operator is told why.

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/settings/operator_store.h"
#include "core/settings/preferences.h"
#include "preferences/private_fields.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <string>
#include <vector>

using namespace vexlo;
using platform::MessageBoxPresenter;
using platform::MessageBoxRequest;

namespace {

// Initialised for the side effect of the call, which runs during static initialisation, before
// main starts the tests; nothing reads the flag, hence maybe_unused.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

// These ids are the keys FindControl looks rows up by, so they have to match the ids the window's
// pages give their rows.
constexpr int kSoundEnabledRow = 755;
constexpr int kSipEnabledRow = 34992;
constexpr int kSipDomainRow = 34993;
constexpr int kSipProxyRow = 34994;
constexpr int kSipNumberRow = 34995;

// Answers Yes to each box and keeps its text in order of showing, so a test can check how many
// boxes came and what each one said.
class Answers final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return platform::IDYES;
    }
    std::vector<std::string> texts;
};

class PreferencesCloseTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        SetMessageBoxPresenter(&m_answers);
        InstallPreferencesDlg();
        SetPreferencesPageSource(PreferencesDlg::kAccountsPage, {});
        OperatorStore& store = GetOperatorStore();
        // The operator store outlives a single test, so the profile is added only when an earlier
        // test has not left it there.
        if (!store.Find("op@example.com").Get())
            store.Add(new Operator("op@example.com"));
        store.SetCurrent("op@example.com");
        Settings().SetDefaultSettings();
        GetSessionContext().communicatorMode = false;
        RightsManager& rights = GetRightsManager();
        rights.ClearRights();
        // The phone page is built only with this right; without it the account rows the test edits
        // would not exist.
        rights.SetRight("APPLICATION_OBJ_PHONE", "1");
        RizerodStore& contacts = GetRizerodStore();
        contacts.Clear();
        contacts.StoreNewRizerod("me", {}, false);
        contacts.SetMyId("me");
        // "modify=1" makes the account rows editable. With "modify=0" the account would not be
        // written anyway, and the test would pass without proving anything.
        contacts.SetMyProperty("settings_sip", "show=1&modify=1");
    }

    void TearDown() override
    {
        // A failed ASSERT leaves the test with its window still open; it is destroyed here before
        // the rights and contacts are cleared.
        if (PreferencesDlg* open = GetOpenPreferencesDlg())
            open->DestroyWindow();
        // No event loop runs between tests, so deletions queued with deleteLater are carried out
        // by hand.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        GetRightsManager().ClearRights();
        GetRizerodStore().Clear();
        GetRizerodStore().SetMyId({});
        GetSessionContext().communicatorMode = true;
        // The presenter is a member of this fixture, so the global pointer to it must be dropped
        // before the fixture is destroyed.
        SetMessageBoxPresenter(nullptr);
    }

    static Preferences& Settings() { return GetSessionContext().settings; }

    Answers m_answers;
};

TEST_F(PreferencesCloseTest, ASavingCloseKeepsAPhoneAccountThatWouldNotReadBackAndSaysSo)
{
    // The stored form is the on flag, domain, proxy, number and password, split by ";". The
    // password is empty here, so the text ends with a separator.
    const std::string stored = "1;sip.example.com;proxy.example.com;1001;";
    GetRizerodStore().SetMyProperty("sip", stored);
    const bool sound = Settings().GetBoolSetting("SoundEnabled");
    ASSERT_TRUE(ShowPreferencesDlg(nullptr, PreferencesDlg::kPhonePage, {}));
    PreferencesDlg* window = GetOpenPreferencesDlg();
    ASSERT_NE(window, nullptr);
    for (int id : {kSoundEnabledRow, kSipEnabledRow, kSipDomainRow, kSipProxyRow, kSipNumberRow})
        ASSERT_NE(window->FindControl(id), nullptr) << id;
    window->FindControl(kSoundEnabledRow)->SetCheck(sound ? 0 : 1);
    // Joined as it stands, this proxy would give "1;sip.example.com;sip:pbx.example.com;lr;1001;",
    // and reading that back would take "lr" for the number.
    window->FindControl(kSipProxyRow)->SetValue("sip:pbx.example.com;lr");

    ClosePreferencesDlgAsking();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // This has to be an ASSERT, as the next check reads texts[1].
    ASSERT_EQ(m_answers.texts.size(), 2u) << "the question, then why the account stayed";
    EXPECT_NE(m_answers.texts[1].find("phone account was not saved"), std::string::npos)
        << m_answers.texts[1];
    EXPECT_EQ(GetRizerodStore().GetMyProperty("sip"), stored);
    // Compared with the opposite of the value read at the start, so the check holds whichever
    // default the setting has.
    EXPECT_EQ(Settings().GetBoolSetting("SoundEnabled"), !sound) << "the rest is saved";
    EXPECT_EQ(GetOpenPreferencesDlg(), nullptr);
}

} // namespace
