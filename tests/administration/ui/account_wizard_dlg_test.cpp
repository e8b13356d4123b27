// The account wizard offscreen: when "Next >" may be pressed, the steps and the summary, the
// properties a new account is created with, a refusal's refill, and a creation that cannot
// be sent.

#include "administration/ui/account_wizard_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "tests/support/cut_texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/shown_captions.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <optional>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

// Stands in for real message boxes, which would wait for a button: it records each text in order
// and answers OK at once.
class Boxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return IDOK;
    }
    std::vector<std::string> texts;
};

// Dictionary keys.
const std::pair<const char*, const char*> kFields[] = {
    {"1", "name"},  {"2", "ZENTRAVO"},   {"3", "acl"},     {"4", "account_type"},
    {"5", "group"}, {"6", "department"}, {"7", "licence"}, {"8", "active"},
    {"9", "email"}, {"10", "nick"},      {"11", "list"}};

class AccountWizardDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        // The presenter is only a pointer to a member of this fixture, so TearDown has to take it
        // out again before the fixture is destroyed.
        SetMessageBoxPresenter(&m_boxes);
        RizerodStore& store = GetRizerodStore();
        store.Clear();
        store.ClearDictionary();
        // BuildProperties names its entries by these keys, so the tests read "3" for acl and "4"
        // for account_type.
        for (const auto& [key, name] : kFields)
            store.AddDictionaryRow(key, name, "text", "$");
        GetSessionContext().loginInfo.accountNumber = "1001";
        RightsManager& rights = GetRightsManager();
        // The second argument is the role's id, which the role combo carries as item data; tests
        // pick "Night shift" with findData("2").
        rights.SetRoleName("normal", "1", false, false);
        rights.SetRoleName("Night shift", "2", false, false);
        rights.GetOrCreateRole("3"); // a role whose name never came
    }
    void TearDown() override
    {
        SetMessageBoxPresenter(nullptr);
        GetRizerodStore().Clear();
        GetRizerodStore().ClearDictionary();
        GetSessionContext().loginInfo.accountNumber.clear();
        GetRightsManager().SetCurrentRole({});
        ProcManager::GetInstance().ClearPendingProps();
    }

    // Goes through the edits themselves, so that whatever follows a change of text runs too, such
    // as switching "Next >" on or off.
    static void Fill(AccountWizardDlg& wizard, const char* name, const char* login,
                     const char* password, const char* repeat)
    {
        wizard.GetNameEdit()->setText(QString::fromUtf8(name));
        wizard.GetLoginEdit()->setText(QString::fromUtf8(login));
        wizard.GetPasswordEdit()->setText(QString::fromUtf8(password));
        wizard.GetRepeatEdit()->setText(QString::fromUtf8(repeat));
    }

    Boxes m_boxes;
};

TEST_F(AccountWizardDlgTest, NextWaitsForANameAnAddressAndAMatchingPassword)
{
    struct Case
    {
        const char* name;
        const char* fullName;
        const char* login;
        const char* password;
        const char* repeat;
        bool enabled;
    };
    // The rows fix the limits: four characters are too short for a password and five are enough,
    // the repetition must match in letter case, and a name of blanks counts as none. Markup and
    // non-ASCII letters in a name are no obstacle.
    const Case cases[] = {
        {"valid", "Nina Park", "nina@example.com", "secret", "secret", true},
        {"a name of blanks", "   ", "nina@example.com", "secret", "secret", false},
        {"four characters", "Nina", "nina@example.com", "abcd", "abcd", false},
        {"five characters", "Nina", "nina@example.com", "abcde", "abcde", true},
        {"repeated otherwise", "Nina", "nina@example.com", "secret", "Secret", false},
        {"no address", "Nina", "nina", "secret", "secret", false},
        {"hostile name", "<b>%s</b>\xc3\xa9", "nina@example.com", "secret", "secret", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new wizard for each row, so the button's state comes from this row's texts alone.
        AccountWizardDlg wizard;
        wizard.OnInitDialog();
        Fill(wizard, c.fullName, c.login, c.password, c.repeat);
        EXPECT_EQ(wizard.GetNextButton()->isEnabled(), c.enabled);
    }
}

TEST_F(AccountWizardDlgTest, TheStepsLeadToASummaryAndTheLoginInLowerCase)
{
    AccountWizardDlg wizard;
    wizard.OnInitDialog();
    Fill(wizard, "Nina Park", "Nina@Example.COM", "secret", "secret");
    // Four presses lead from step 0 to step 4, the summary, where the same button reads "Finish".
    for (int step = 1; step <= 4; ++step) {
        wizard.OnNext();
        EXPECT_EQ(wizard.GetStep(), step);
    }
    // The address was typed in mixed case; the edit itself now holds the lower-case form, so the
    // summary and the operator see the same login.
    EXPECT_EQ(wizard.GetLoginEdit()->text().toStdString(), "nina@example.com");
    EXPECT_EQ(wizard.GetNextButton()->text().toStdString(), "Finish");
    // Each label has its value on the next line, behind a tab and a blank. Department and group
    // were not touched, so they show as empty and not as their placeholder texts.
    EXPECT_EQ(wizard.BuildSummary(),
              "\n Full Name:\n\t Nina Park\n Login:\n\t nina@example.com\n Account type:\n\t "
              "Vexlo Pro\n Role:\n\t User\n Department:\n\t \n Group:\n\t ");
    wizard.OnBack();
    EXPECT_EQ(wizard.GetStep(), 3);
    EXPECT_TRUE(m_boxes.texts.empty());

    // Step 0 says why it stays.
    AccountWizardDlg other;
    other.OnInitDialog();
    Fill(other, "Nina", "nina", "secret", "secret");
    // OnNext is called directly although the button is disabled for such an address, which shows
    // that the step checks its fields itself. Each of the two presses meets one wrong field and
    // gives one message.
    other.OnNext();
    Fill(other, "Nina", "nina@example.com", "abc", "abc");
    other.OnNext();
    EXPECT_EQ(other.GetStep(), 0);
    EXPECT_EQ(m_boxes.texts, (std::vector<std::string>{
                                 "Invalid e-mail address.",
                                 "Password is too short. Minimum password length is 5 characters "
                                 "long."}));
}

// The role, department and group are names from the server: each shows on its own line of
// the summary, so that none adds a line read as another label and its value.
TEST_F(AccountWizardDlgTest, TheSummaryShowsEachNameOnItsLine)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        // Only names with line breaks matter here, as the others cannot add a line to the summary.
        if (row.singleLine)
            continue;
        SCOPED_TRACE(row.name);
        std::string line = row.text;
        // The pair "\r\n" has to come first: "a\r\nb" then gives "a b", while replacing "\r" and
        // "\n" separately would leave two blanks.
        for (const char* lineBreak : {"\r\n", "\r", "\n"}) {
            for (std::size_t at = line.find(lineBreak); at != std::string::npos;
                 at = line.find(lineBreak, at + 1))
                line.replace(at, std::char_traits<char>::length(lineBreak), " ");
        }
        GetRightsManager().SetRoleName(row.text, "4", false, false);
        AccountWizardDlg wizard;
        wizard.OnInitDialog();
        Fill(wizard, "Nina Park", "nina@example.com", "secret", "secret");
        // Radio 3 is "Other:", the choice that takes its role from the combo.
        wizard.GetRoleRadio(3)->setChecked(true);
        wizard.GetRoleCombo()->setCurrentIndex(
            wizard.GetRoleCombo()->findText(QString::fromStdString(row.text)));
        // findText gives -1 when the name is not listed; without this stop, the comparison below
        // would fail for a reason that has nothing to do with line breaks.
        ASSERT_GE(wizard.GetRoleCombo()->currentIndex(), 0);
        wizard.GetDepartmentCombo()->setEditText(QString::fromStdString(row.text));
        wizard.GetGroupCombo()->setEditText(QString::fromStdString(row.text));
        EXPECT_EQ(wizard.BuildSummary(), "\n Full Name:\n\t Nina Park\n Login:\n\t nina@example.com"
                                         "\n Account type:\n\t Vexlo Pro\n Role:\n\t " +
                                             line + "\n Department:\n\t " + line +
                                             "\n Group:\n\t " + line);
    }
}

TEST_F(AccountWizardDlgTest, TheAccountCarriesTheChosenRoleTypeAndPlaces)
{
    AccountWizardDlg wizard;
    wizard.OnInitDialog();
    Fill(wizard, "Nina Park", "nina@example.com", "secret", "secret");
    wizard.GetRoleRadio(3)->setChecked(true);
    EXPECT_TRUE(wizard.GetRoleCombo()->isEnabled());
    wizard.GetRoleCombo()->setCurrentIndex(wizard.GetRoleCombo()->findData(QStringLiteral("2")));
    wizard.GetLiveChatRadio()->setChecked(true);
    wizard.GetGroupCombo()->setEditText(QStringLiteral("Night desk"));
    // The full name goes into both "1" and "10", the login into both "2" and "9", and "7" is the
    // session's account number. Role and type are sent as stored values, so the live chat choice
    // arrives as "rizerod_ruzaru".
    Props properties = wizard.BuildProperties();
    EXPECT_EQ(properties["3"], "Night shift");
    EXPECT_EQ(properties["4"], "rizerod_ruzaru");
    EXPECT_EQ(properties["2"], "nina@example.com");
    EXPECT_EQ(properties["9"], "nina@example.com");
    EXPECT_EQ(properties["1"], "Nina Park");
    EXPECT_EQ(properties["10"], "Nina Park");
    EXPECT_EQ(properties["7"], "1001");
    EXPECT_EQ(properties["8"], "1");
    EXPECT_EQ(properties["5"], "Night desk");
    EXPECT_EQ(properties.count("6"), 0u) << "the department placeholder is not sent";

    // A role whose name never came gives "normal".
    wizard.GetRoleCombo()->setCurrentIndex(wizard.GetRoleCombo()->findData(QStringLiteral("3")));
    EXPECT_EQ(wizard.BuildProperties()["3"], "normal");
    // Radio 2 is a fixed role: the combo is switched off, and the role still selected in it no
    // longer counts.
    wizard.GetRoleRadio(2)->setChecked(true);
    EXPECT_FALSE(wizard.GetRoleCombo()->isEnabled());
    EXPECT_EQ(wizard.BuildProperties()["3"], "administrator");
}

TEST_F(AccountWizardDlgTest, WithoutTheLinkFinishSaysWhyAndKeepsWhatWasTyped)
{
    AccountWizardDlg wizard;
    wizard.OnInitDialog();
    Fill(wizard, "Nina Park", "nina@example.com", "secret", "secret");
    // Jumps to the summary without passing the steps between, so the next OnNext is the press on
    // "Finish".
    wizard.ShowStep(4);
    wizard.OnNext();
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0],
              "You are not online. In order to use this functionality you must be logged in.");
    EXPECT_NE(wizard.result(), IDOK);
    EXPECT_EQ(wizard.GetStep(), 4);
    EXPECT_EQ(wizard.GetNameEdit()->text().toStdString(), "Nina Park");
    // Properties waiting under this login would mean that the creation was taken as sent.
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("nina@example.com"), nullptr);
}

// Another operator took the right to manage operators from the own role while the wizard
// was open: Finish asks the server for nothing, says why and keeps what was typed.
TEST_F(AccountWizardDlgTest, FinishCreatesNothingOnceTheRightToManageOperatorsIsTaken)
{
    // Signed in, so that the refusal comes from the missing right and not from the missing link,
    // which has a message of its own.
    GetSessionContext().signedIn = true;
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
    GetRightsManager().SetRight("OPERATORS_MANAGE", "0");
    AccountWizardDlg wizard;
    wizard.OnInitDialog();
    Fill(wizard, "Nina Park", "nina@example.com", "secret", "secret");
    wizard.ShowStep(4);
    wizard.OnNext();
    // TearDown resets neither the sign-in nor the rights, so the test does it here, as soon as the
    // press is over.
    GetSessionContext().signedIn = false;
    GetRightsManager().ClearRights();
    // Compared through the text's id, so the check names the right message without repeating its
    // wording.
    EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(61686)});
    EXPECT_NE(wizard.result(), IDOK);
    EXPECT_EQ(wizard.GetStep(), 4);
    EXPECT_EQ(wizard.GetNameEdit()->text().toStdString(), "Nina Park");
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("nina@example.com"), nullptr);
}

TEST_F(AccountWizardDlgTest, ARefusedAccountRefillsTheWizardButNotItsPassword)
{
    AccountWizardDlg first;
    first.OnInitDialog();
    Fill(first, "Nina Park", "nina@example.com", "secret", "secret");
    first.GetRoleRadio(1)->setChecked(true);
    first.GetMessengerRadio()->setChecked(true);
    first.GetDepartmentCombo()->setEditText(QStringLiteral("Sales"));
    first.GetGroupCombo()->setEditText(QStringLiteral("Night desk"));

    AccountWizardDlg again;
    // The properties are handed over before OnInitDialog, which then shows them in the fields.
    again.LoadAccountProps(first.BuildProperties());
    again.OnInitDialog();
    EXPECT_EQ(again.GetNameEdit()->text().toStdString(), "Nina Park");
    EXPECT_EQ(again.GetLoginEdit()->text().toStdString(), "nina@example.com");
    EXPECT_TRUE(again.GetRoleRadio(1)->isChecked());
    EXPECT_TRUE(again.GetMessengerRadio()->isChecked());
    EXPECT_EQ(again.GetDepartmentCombo()->currentText().toStdString(), "Sales");
    EXPECT_EQ(again.GetGroupCombo()->currentText().toStdString(), "Night desk");
    // The password has to be typed again, twice, and until then "Next >" stays disabled even
    // though every other field is filled.
    EXPECT_TRUE(again.GetPasswordEdit()->text().isEmpty());
    EXPECT_FALSE(again.GetNextButton()->isEnabled());
}

// The role chosen under "Other:" can be gone by Finish: deleted by another administrator
// while the wizard was open, or never listed for a refused account opened again. No account
// goes out under a role the summary does not name (neither "normal" nor the first listed);
// the operator is sent back to choose it again.
TEST_F(AccountWizardDlgTest, FinishCreatesNothingUnderARoleThatIsGone)
{
    struct Case
    {
        const char* what;
        std::string givenRole; // the refused account's role; empty for a fresh wizard
        bool deletedWhileOpen; // "Night shift" is chosen, then deleted
    };
    const Case cases[] = {
        {"deleted while open", "", true},
        {"refused account's role is gone", "Gone shift", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        m_boxes.texts.clear();
        RightsManager& rights = GetRightsManager();
        // Named again for each case, because the first one ends with a role list that lacks "Night
        // shift".
        rights.SetRoleName("administrator", "0", false, false);
        rights.SetRoleName("Night shift", "2", false, false);
        AccountWizardDlg wizard;
        if (!test.givenRole.empty()) {
            // Only the role is given; the name "Gone shift" belongs to no role the manager knows.
            Props given;
            given["3"] = test.givenRole;
            wizard.LoadAccountProps(given);
        }
        wizard.OnInitDialog();
        Fill(wizard, "Nina Park", "nina@example.com", "secret", "secret");
        if (test.deletedWhileOpen) {
            wizard.GetRoleRadio(3)->setChecked(true);
            wizard.GetRoleCombo()->setCurrentIndex(
                wizard.GetRoleCombo()->findData(QStringLiteral("2")));
            // Listed again without it.
            rights.RequestRoles();
            // Plays the server's new answer: two names arrive and "Night shift" is not among them,
            // while the wizard's combo was filled from the earlier list.
            rights.SetRoleName("administrator", "0", false, false);
            rights.SetRoleName("normal", "1", false, false);
        }
        // Both cases must reach "Finish" with "Other:" still chosen; with a fixed role there would
        // be nothing missing to detect.
        ASSERT_TRUE(wizard.GetRoleRadio(3)->isChecked());
        wizard.ShowStep(4);
        wizard.OnNext();
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(61721)});
        EXPECT_NE(wizard.result(), IDOK);
        // Step 1 is where the role is chosen, so the operator lands at the choice that has to be
        // made again.
        EXPECT_EQ(wizard.GetStep(), 1);
        EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("nina@example.com"), nullptr);
        // The properties must not fall back to the first role in the list either, which would hand
        // a new account an administrator's rights.
        EXPECT_NE(wizard.BuildProperties()["3"], "administrator");
    }
}

// The wizard opens over the operators' list or a contact's window, which a sign-out closes
// while the wizard is open: the wizard goes with it, ends as cancelled and is not freed a
// second time.
TEST_F(AccountWizardDlgTest, AWizardWhoseWindowClosesUnderItEndsAsCancelled)
{
    // The QPointer turns null when the widget is deleted, so the last check can tell that the
    // owner is gone without touching freed memory.
    QPointer<QWidget> owner = new QWidget;
    owner->show();
    // A timer of 0 ms waits for an event loop, and the next one to run is the wizard's own modal
    // loop. The owner is therefore deleted while ShowAccountWizard is still on the stack, and its
    // child wizard goes with it.
    QTimer::singleShot(0, [&owner] {
        EXPECT_NE(qobject_cast<AccountWizardDlg*>(QApplication::activeModalWidget()), nullptr);
        delete owner.data();
    });
    EXPECT_NE(ShowAccountWizard(nullptr, owner.data()), IDOK);
    EXPECT_TRUE(owner.isNull());
}

} // namespace

// The captions of the places and summary steps read in the operator's language.
TEST_F(AccountWizardDlgTest, CaptionsComeInTheLoadedLanguage)
{
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            // Built inside the lambda so that each call makes a new wizard, which takes its
            // captions from the language loaded at that moment.
            AccountWizardDlg wizard;
            return test::ShownCaptions(wizard);
        },
        {{61834, "Department:"}, {61784, "Group:"}, {61890, "Summary:"}});
}

TEST_F(AccountWizardDlgTest, EveryStepShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    // 0 stands for the desktop's own font, for which no larger font is set up.
    for (const int pointSize : {0, 14}) {
        // Declared before the wizard, so it is destroyed after it and the larger font lasts for
        // the wizard's whole life.
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        AccountWizardDlg wizard;
        wizard.OnInitDialog();
        wizard.show();
        QApplication::processEvents();
        Fill(wizard, "Nina Park", "nina@example.com", "secret", "secret");
        for (int step = 0; step <= 4; ++step) {
            // Lets the pending layout and paint events run, as sizes measured before them could
            // belong to the previous step.
            QApplication::processEvents();
            // If a step refused to move on, the same page would be measured again and the later
            // ones missed without notice.
            ASSERT_EQ(wizard.GetStep(), step);
            for (const std::string& cut : test::CutTexts(wizard))
                ADD_FAILURE() << "step " << step << ", " << pointSize << " pt: " << cut;
            for (const std::string& cut : test::CutHeaders(wizard))
                ADD_FAILURE() << "step " << step << ", " << pointSize << " pt: " << cut;
            EXPECT_TRUE(test::FitsSmallScreen(wizard)) << pointSize;
            // On step 4 the same call would be "Finish" and try to create the account.
            if (step < 4)
                wizard.OnNext();
        }
    }
}
