/*
 * Drives the password dialog through its own controls and checks what it accepts, what it refuses
 * and what it leaves on screen. The fixture gives the current profile a known password and
 * installs a recorder for message boxes before it creates the dialog, so a refusal lands in two
 * vectors instead of a box that waits for a click. The table test types one row into the three
 * edits, clicks OK and compares the recorder, the dialog's result and its texts with that row.
 */
#include "preferences/ui/change_password_dlg.h"

#include "core/message_box.h"
#include "core/settings/operator_store.h"
#include "core/texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/shown_captions.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

using namespace vexlo;
using platform::MessageBoxPresenter;
using platform::MessageBoxRequest;

namespace {

// Initialised at namespace scope, so that the call is made ahead of the first SetUp, which already
// uses the operator store.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

constexpr const char* kProfileId = "op@example.com";
// The capital S matters: one table row types "secret-1" and expects a refusal, which needs a
// password whose case can differ.
constexpr const char* kOldPassword = "Secret-1";

// Answers at once with IDOK. Text and error flag are pushed together, so the same index in both
// vectors describes one box.
class BoxRecorder final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        errors.push_back(request.error);
        return platform::IDOK;
    }
    std::vector<std::string> texts;
    std::vector<bool> errors;
};

struct OkCase
{
    const char* name;
    const char* oldPassword;
    const char* newPassword;
    const char* confirmation;
    // The refusal's text id; 0 when the new password is accepted.
    std::uint32_t refusal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OkCase; without it a failing row would be printed as raw bytes.
void PrintTo(const OkCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChangePasswordDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { vexlo::test::EnsureQApplication(); }

    void SetUp() override
    {
        OperatorStore& store = GetOperatorStore();
        // TearDown leaves the profile in the store, so a later test in the same process may find
        // it there and must not add it twice.
        if (!store.Find(kProfileId).Get())
            store.Add(new Operator(kProfileId));
        store.SetCurrent(kProfileId);
        store.GetCurrent()->SetPassword(kOldPassword, true);
        SetMessageBoxPresenter(&m_boxes);
        m_dialog = std::make_unique<ChangePasswordDlg>();
        m_dialog->show();
    }

    void TearDown() override
    {
        // The dialog goes while the recorder is still installed. The presenter is then reset,
        // because m_boxes dies with the fixture and the pointer to it would dangle.
        m_dialog.reset();
        SetMessageBoxPresenter(nullptr);
    }

    // Null if the control is not a QLineEdit. Callers use the result unchecked, so pass ids of
    // line edits only.
    QLineEdit* Edit(int id) const { return qobject_cast<QLineEdit*>(m_dialog->GetDlgItem(id)); }
    QPushButton* Ok() const
    {
        return qobject_cast<QPushButton*>(m_dialog->GetDlgItem(ChangePasswordDlg::kOkId));
    }
    void Type(const char* oldPassword, const char* newPassword, const char* confirmation)
    {
        Edit(ChangePasswordDlg::kOldPasswordId)->setText(QString::fromUtf8(oldPassword));
        Edit(ChangePasswordDlg::kNewPasswordId)->setText(QString::fromUtf8(newPassword));
        Edit(ChangePasswordDlg::kConfirmPasswordId)->setText(QString::fromUtf8(confirmation));
    }

    BoxRecorder m_boxes;
    std::unique_ptr<ChangePasswordDlg> m_dialog;
};

// WithParamInterface adds the table row to a fixture that already derives from Test, so each row
// gets a new dialog and an empty recorder.
class ChangePasswordOkTest : public ChangePasswordDlgTest,
                             public ::testing::WithParamInterface<OkCase>
{
};

} // namespace

TEST_F(ChangePasswordDlgTest, OpensWithItsCaptionAndOkDisabled)
{
    EXPECT_EQ(m_dialog->windowTitle().toStdString(), "Change Password");
    EXPECT_FALSE(Ok()->isEnabled());
    EXPECT_EQ(Edit(ChangePasswordDlg::kNewPasswordId)->echoMode(), QLineEdit::Password);
}

TEST_F(ChangePasswordDlgTest, CaptionsComeInTheLoadedLanguage)
{
    vexlo::test::ExpectCaptionsFollowTheLanguage(
        [] {
            ChangePasswordDlg dialog;
            dialog.show();
            return vexlo::test::ShownCaptions(dialog);
        },
        {{61804, "Old password:"}, {61805, "New password:"}, {61806, "Confirm new password:"}});
}

TEST_F(ChangePasswordDlgTest, OkIsEnabledOnlyWhileAllThreeEditsHoldText)
{
    struct Step
    {
        const char* oldPassword;
        const char* newPassword;
        const char* confirmation;
        bool enabled;
    };
    // The steps run in order on one dialog. The fifth enables OK, and the sixth empties the
    // confirmation again to prove that OK is also switched back off.
    const Step steps[] = {
        {"a", "", "", false},  {"a", "b", "", false}, {"", "b", "c", false},
        {"a", "", "c", false}, {"a", "b", "c", true}, {"a", "b", "", false},
    };
    for (const Step& step : steps) {
        Type(step.oldPassword, step.newPassword, step.confirmation);
        EXPECT_EQ(Ok()->isEnabled(), step.enabled)
            << step.oldPassword << "|" << step.newPassword << "|" << step.confirmation;
    }
}

TEST_P(ChangePasswordOkTest, AcceptsOrTellsWhyNot)
{
    const OkCase& c = GetParam();
    Type(c.oldPassword, c.newPassword, c.confirmation);
    // A click on a disabled button does nothing, so every table row needs three non-empty texts.
    ASSERT_TRUE(Ok()->isEnabled());
    Ok()->click();
    if (c.refusal == 0) {
        EXPECT_TRUE(m_boxes.texts.empty());
        EXPECT_EQ(m_dialog->GetNewPassword(), c.newPassword);
        EXPECT_EQ(m_dialog->result(), ChangePasswordDlg::kOkId);
        EXPECT_FALSE(m_dialog->isVisible());
        return;
    }
    EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(c.refusal)});
    EXPECT_EQ(m_boxes.errors, std::vector<bool>{true});
    EXPECT_TRUE(m_dialog->GetNewPassword().empty());
    EXPECT_TRUE(m_dialog->isVisible());
    // The texts stay as typed, to be mended.
    EXPECT_EQ(Edit(ChangePasswordDlg::kNewPasswordId)->text().toStdString(), c.newPassword);
    EXPECT_EQ(Edit(ChangePasswordDlg::kConfirmPasswordId)->text().toStdString(), c.confirmation);
}

// The rows also pin the order of the checks: old password, then length, then match. "wrong",
// "abc", "xyz" breaks all three and is told about the old password; "newpw" with "new" is short
// and different and is told about the length. Five characters are the minimum: "newpw" passes and
// "abcd" does not.
INSTANTIATE_TEST_SUITE_P(
    Table, ChangePasswordOkTest,
    ::testing::Values(
        OkCase{"Accepted", kOldPassword, "newpw", "newpw", 0},
        // Characters count, not bytes: five letters of two bytes each are enough, four not.
        OkCase{"FiveNonAsciiLettersAccepted", kOldPassword, "äöüßé", "äöüßé", 0},
        OkCase{"FourNonAsciiLettersTooShort", kOldPassword, "äöüß", "äöüß",
               ChangePasswordDlg::kPasswordTooShortTextId},
        OkCase{"OldPasswordInAnotherCase", "secret-1", "newpw", "newpw",
               ChangePasswordDlg::kOldPasswordInvalidTextId},
        OkCase{"WrongOldPasswordWinsOverTheRest", "wrong", "abc", "xyz",
               ChangePasswordDlg::kOldPasswordInvalidTextId},
        OkCase{"NewPasswordOfFourCharacters", kOldPassword, "abcd", "abcd",
               ChangePasswordDlg::kPasswordTooShortTextId},
        OkCase{"ShortConfirmation", kOldPassword, "newpw", "new",
               ChangePasswordDlg::kPasswordTooShortTextId},
        OkCase{"ConfirmationDiffersInCase", kOldPassword, "NewPass", "newpass",
               ChangePasswordDlg::kPasswordsDontMatchTextId}),
    [](const auto& info) { return std::string(info.param.name); });
