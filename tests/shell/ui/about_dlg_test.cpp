/*
 * Checks the texts the about dialog shows and that its links go through the program's replaceable
 * URL opener. The fixture installs an opener that only notes the addresses and sets a known
 * account number before a dialog is built, then restores both. Each test shows its dialog first
 * and afterwards looks up the controls by id.
 */
#include "shell/ui/about_dlg.h"

#include "core/product_info.h"
#include "core/url_opener.h"
#include "platform/ui/dialog_items.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>

#include <string>
#include <vector>

namespace vexlo {
namespace {

class AboutDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        // The lambda holds this fixture's address, so TearDown must put the previous opener back
        // before the fixture is destroyed. Returning true reports the address as opened.
        m_previousOpener = SetUrlOpener([this](const std::string& address) {
            opened.push_back(address);
            return true;
        });
        m_previousAccount = GetSessionContext().loginInfo.accountNumber;
        GetSessionContext().loginInfo.accountNumber = "1001";
    }
    void TearDown() override
    {
        SetUrlOpener(m_previousOpener);
        GetSessionContext().loginInfo.accountNumber = m_previousAccount;
    }

    static QString TextOf(const AboutDlg& about, int id)
    {
        return platform::ui::GetDlgItemText(&about, id);
    }

    std::vector<std::string> opened;

private:
    UrlOpener m_previousOpener;
    std::string m_previousAccount;
};

TEST_F(AboutDlgTest, ShowsTheProductVersionAccountAndAddresses)
{
    AboutDlg about;
    about.show();
    ASSERT_TRUE(about.IsInitialised());
    const QString product = QString::fromStdString(GetProductName());
    EXPECT_EQ(about.windowTitle(), product);
    EXPECT_EQ(TextOf(about, AboutDlg::kVersionId),
              product + " v" + QString::fromStdString(GetProgramVersionString()));
    EXPECT_EQ(TextOf(about, AboutDlg::kAccountId), QStringLiteral("1001"));
    EXPECT_EQ(TextOf(about, AboutDlg::kAccountCaptionId), QStringLiteral("Account number:"));
    EXPECT_EQ(TextOf(about, AboutDlg::kInfoGroupId), QStringLiteral("Rizerod info"));
    // The cast gives null both for a control that does not exist and for one that is not a label,
    // so the assertions below cover both.
    auto* web = qobject_cast<QLabel*>(about.GetDlgItem(AboutDlg::kWebLinkId));
    auto* mail = qobject_cast<QLabel*>(about.GetDlgItem(AboutDlg::kMailLinkId));
    ASSERT_NE(web, nullptr);
    ASSERT_NE(mail, nullptr);
    // Only containment is asked for, so the label may hold more than the bare address.
    EXPECT_TRUE(web->text().contains(QStringLiteral("https://www.vexlopro.example/")))
        << web->text().toStdString();
    EXPECT_TRUE(mail->text().contains(QStringLiteral("support@vexlopro.example")))
        << mail->text().toStdString();
    EXPECT_FALSE(mail->openExternalLinks()) << "the program's opener decides, not Qt's";
    EXPECT_NE(about.findChild<QWidget*>(), nullptr);
    EXPECT_NE(about.GetDlgItem(1), nullptr) << "the OK button";
}

TEST_F(AboutDlgTest, TheLinksOpenThroughTheProgramsOpener)
{
    AboutDlg about;
    about.show();
    auto* mail = qobject_cast<QLabel*>(about.GetDlgItem(AboutDlg::kMailLinkId));
    auto* web = qobject_cast<QLabel*>(about.GetDlgItem(AboutDlg::kWebLinkId));
    ASSERT_NE(mail, nullptr);
    ASSERT_NE(web, nullptr);
    // The signal carries just "#", so the recorded addresses must come from the dialog itself,
    // with "mailto:" put before the mail address. Mail is activated first, which gives the order
    // of the expected list.
    emit mail->linkActivated(QStringLiteral("#"));
    emit web->linkActivated(QStringLiteral("#"));
    EXPECT_EQ(opened, (std::vector<std::string>{"mailto:support@vexlopro.example",
                                                "https://www.vexlopro.example/"}));
}

} // namespace
} // namespace vexlo
