// The accounts wizard offscreen: the file page, choosing rows, and runs against the scripted
// test server whose answers come late and shuffled, some refused; closing the window while
// it waits, a link that goes, and a link that is not there.

#include "administration/ui/account_wizard_dlg.h"
#include "administration/ui/multi_account_wizard_dlg.h"
#include "administration/ui/users_dlg.h"

#include "contacts/rizerod_hooks.h"
#include "core/host_window.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "server/proc_manager.h"
#include "server/sign_in_handlers.h"
#include "tests/support/cut_texts.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/tab_keys.h"
#include "tests/support/temp_home.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::TestServer;

constexpr const char* kLogin = "op@example.com";
constexpr const char* kHeader =
    "Full Name,E-mail,Password,Role,Account type,Company,Job title,Department,Group\n";
// Dictionary keys.
constexpr const char* kName = "1";
constexpr const char* kNetwork = "2";
constexpr const char* kAcl = "3";
constexpr const char* kLicence = "4";
constexpr const char* kActive = "5";
constexpr const char* kDepartment = "6";
constexpr const char* kNick = "7";
constexpr const char* kEmail = "8";
constexpr const char* kList = "9";
constexpr const char* kAccountType = "10";

constexpr const char* kNotSent = "Not sent: you are not online.";
constexpr const char* kRefused =
    "Failed to create new account. Use different e-mail address and try again.";

// Counts how often the contact lists are shown again.
class CountingList final : public RizerodList
{
public:
    void FillList() override { ++refills; }
    void UpdateRizerodRow(const std::string&) override {}
    void Repopulate() override { ++refills; }
    void SaveSelection() override {}
    void RebuildColumns() override {}
    int refills = 0;
};

std::string Status(const MultiAccountWizardDlg& wizard, int row)
{
    return wizard.GetResultList()->topLevelItem(row)->text(0).toStdString();
}

// The window without a link: the file page and choosing rows.
class MultiAccountWizardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SetMessageBoxPresenter(&m_boxes);
        GetRightsManager().SetRoleName("normal", "1", false, false);
        GetRizerodStore().AddList(&m_lists);
    }
    void TearDown() override
    {
        GetRizerodStore().RemoveList(&m_lists);
        GetRizerodStore().SetPendingAdds(0);
        SetMessageBoxPresenter(nullptr);
        ProcManager::GetInstance().ClearPendingProps();
    }
    std::string Write(const std::string& text)
    {
        const std::string path =
            (m_dir.path() / ("f" + std::to_string(++m_files) + ".csv")).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    test::BoxRecorder m_boxes;
    CountingList m_lists;
    test::TempDir m_dir;
    int m_files = 0;
};

TEST_F(MultiAccountWizardTest, TheFilePageImportsOrSaysWhyNot)
{
    MultiAccountWizardDlg wizard;
    wizard.OnInitDialog();
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageFile);
    EXPECT_FALSE(wizard.GetNextButton()->isEnabled());
    EXPECT_NE(wizard.GetSampleLink()->text().toStdString().find(
                  "https://www.vexlopro.example/download/AccountsVexloPro.php"),
              std::string::npos);

    wizard.GetFileEdit()->setText(
        QString::fromStdString(Write("a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p,q\n")));
    EXPECT_TRUE(wizard.GetNextButton()->isEnabled());
    wizard.OnNext();
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageFile);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{"Failed to import data from CSV file."});
    EXPECT_TRUE(wizard.GetImportRecords().empty());

    // 150 employees: the first hundred are listed and the operator hears of the rest.
    std::string text = kHeader;
    for (int i = 1; i <= 150; ++i)
        text += "E" + std::to_string(i) + ";e" + std::to_string(i) + "@example.com;secret\n";
    wizard.GetFileEdit()->setText(QString::fromStdString(Write(text)));
    wizard.OnNext();
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    EXPECT_EQ(wizard.GetImportList()->topLevelItemCount(), 100);
    EXPECT_EQ(wizard.GetNextButton()->text().toStdString(), "Create");
    ASSERT_EQ(m_boxes.Texts().size(), 2u);
    EXPECT_EQ(m_boxes.Texts()[1], "Only the first 100 employees of the file are listed; 50 more "
                                  "lines of it were left out. Import them from a file of their "
                                  "own in a second run.");
}

// A sign-out closes the users window, and the wizard over it, while "Browse" asks for the
// file: the dialog goes with them and ends as cancelled.

// By keyboard alone: Tab from the file box reaches the link to the sample file, and Enter on
// it opens the sample's address.
TEST_F(MultiAccountWizardTest, TheSampleLinkIsReachedByTabAndFollowedWithEnter)
{
    std::vector<std::string> opened;
    const UrlOpener previous = SetUrlOpener([&opened](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    MultiAccountWizardDlg wizard;
    wizard.show();
    QLabel* link = wizard.GetSampleLink();
    wizard.GetFileEdit()->setFocus();
    for (int presses = 0; presses < 5 && wizard.focusWidget() != link; ++presses)
        test::TypeTab(wizard.focusWidget());
    EXPECT_EQ(wizard.focusWidget(), link) << "the link is reached by Tab";
    // As in any label with links, the next Tab picks the link inside it.
    test::TypeTab(link);
    EXPECT_EQ(wizard.focusWidget(), link);
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent enter(type, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(link, &enter);
    }
    SetUrlOpener(previous);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("https://www.vexlopro.example/download/AccountsVexloPro.php"),
              std::string::npos);
    wizard.reject();
}
TEST_F(MultiAccountWizardTest, ABrowseDialogWhoseWindowClosesEndsAsCancelled)
{
    const std::string file = Write(kHeader);
    auto* users = new QWidget;
    users->setAttribute(Qt::WA_DeleteOnClose);
    ASSERT_TRUE(ShowMultiAccountWizard(users));
    const QPointer<MultiAccountWizardDlg> wizard = GetMultiAccountWizard();
    ASSERT_FALSE(wizard.isNull());
    bool opened = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        opened = true;
        watch.stop();
        dialog->selectFile(QString::fromStdString(file));
        users->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
    watch.start(5);
    wizard->OnBrowse();
    watch.stop();
    EXPECT_TRUE(opened);
    EXPECT_TRUE(wizard.isNull());
    EXPECT_EQ(GetMultiAccountWizard(), nullptr);
    EXPECT_TRUE(m_boxes.Texts().empty());
}

// A file far above any employees file (a video chosen by mistake) is refused by its size
// before a line of it is read, and the operator hears why. The file is sparse: no real bytes
// are written.
TEST_F(MultiAccountWizardTest, AFileAboveTheLargestIsRefusedUnreadAndTold)
{
    MultiAccountWizardDlg wizard;
    wizard.OnInitDialog();
    const std::string path = Write(kHeader);
    std::filesystem::resize_file(path, kLargestBulkFileBytes + 1);
    wizard.GetFileEdit()->setText(QString::fromStdString(path));
    wizard.OnNext();
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageFile);
    EXPECT_EQ(m_boxes.Texts(),
              std::vector<std::string>{
                  "The employees file could not be imported: it is larger than 16 MB, far more "
                  "than any list of employees holds. Check that you chose the right CSV file, "
                  "then import it again."});
    EXPECT_TRUE(wizard.GetImportRecords().empty());
}

TEST_F(MultiAccountWizardTest, ThePagesShowTheirWholeTextsAtTheDesktopFontAndALargerOne)
{
    for (const int pointSize : {0, 14}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        MultiAccountWizardDlg wizard;
        wizard.OnInitDialog();
        wizard.show();
        for (const int page :
             {MultiAccountWizardDlg::kPageFile, MultiAccountWizardDlg::kPageChoose}) {
            if (page == MultiAccountWizardDlg::kPageChoose) {
                wizard.GetFileEdit()->setText(QString::fromStdString(
                    Write(std::string(kHeader) + "Ann;ann@example.com;secret\n;;abc\n")));
                wizard.OnNext();
            }
            QApplication::processEvents();
            ASSERT_EQ(wizard.GetPage(), page);
            for (const std::string& cut : test::CutTexts(wizard))
                ADD_FAILURE() << "page " << page << ", " << pointSize << " pt: " << cut;
            for (const std::string& cut : test::CutHeaders(wizard))
                ADD_FAILURE() << "page " << page << ", " << pointSize << " pt: " << cut;
            EXPECT_TRUE(test::FitsSmallScreen(wizard)) << pointSize;
        }
    }
}

TEST_F(MultiAccountWizardTest, OnlyGoodRowsCanBeChosenAndNothingChosenCreatesNothing)
{
    MultiAccountWizardDlg wizard;
    wizard.OnInitDialog();
    wizard.GetFileEdit()->setText(QString::fromStdString(Write(
        std::string(kHeader) + "Ann;ann@example.com;secret\n;;abc\nBo;bo@example.com;secret\n")));
    wizard.OnNext();
    ASSERT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    QTreeWidget* list = wizard.GetImportList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(wizard.GetSelectAllBox()->checkState(), Qt::Checked);
    EXPECT_EQ(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(list->topLevelItem(1)->flags() & Qt::ItemIsUserCheckable);
    ASSERT_EQ(list->topLevelItem(1)->childCount(), 1);
    EXPECT_EQ(list->topLevelItem(1)->child(0)->text(0).toStdString(),
              "Missing data: Full Name, E-mail, Password is too short. Minimum password "
              "length is 5 characters long. ");

    EXPECT_TRUE(wizard.GetNextButton()->isEnabled());
    wizard.SetRowChecked(0, false);
    EXPECT_FALSE(wizard.GetImportRecords()[0].checked);
    EXPECT_EQ(wizard.GetSelectAllBox()->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(wizard.GetNextButton()->isEnabled()) << "Bo is still chosen";
    // A click on the indeterminate box unchecks every row; the bad row stays out either way.
    wizard.GetSelectAllBox()->click();
    for (const DataRecord& record : wizard.GetImportRecords())
        EXPECT_FALSE(record.checked);
    EXPECT_EQ(wizard.GetSelectAllBox()->checkState(), Qt::Unchecked);
    EXPECT_FALSE(wizard.GetNextButton()->isEnabled());
    wizard.GetSelectAllBox()->click();
    EXPECT_EQ(wizard.GetSelectAllBox()->checkState(), Qt::Checked);
    EXPECT_TRUE(wizard.GetImportRecords()[0].checked);
    EXPECT_FALSE(wizard.GetImportRecords()[1].checked);
    EXPECT_TRUE(wizard.GetNextButton()->isEnabled());
    wizard.GetSelectAllBox()->click();
    EXPECT_FALSE(wizard.GetImportRecords()[0].checked);

    // With nothing chosen, Create is disabled and a run of nobody never starts: it would end
    // on the page that calls the creation completed.
    EXPECT_FALSE(wizard.GetNextButton()->isEnabled());
    m_lists.refills = 0;
    wizard.OnNext();
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    EXPECT_EQ(wizard.GetResultList()->topLevelItemCount(), 0);
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 0);
    EXPECT_EQ(m_lists.refills, 0);
    EXPECT_EQ(wizard.GetImportList()->topLevelItemCount(), 3);
    // One row checked again offers Create again.
    wizard.SetRowChecked(2, true);
    EXPECT_TRUE(wizard.GetNextButton()->isEnabled());
    // "< Back" and the same file again: the choice starts afresh, every good row chosen.
    wizard.OnBack();
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageFile);
    wizard.OnNext();
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    EXPECT_TRUE(wizard.GetNextButton()->isEnabled());
}

// A file whose every employee lacks what an account needs offers no Create at all.
TEST_F(MultiAccountWizardTest, AFileOfOnlyBadRowsOffersNoCreate)
{
    MultiAccountWizardDlg wizard;
    wizard.OnInitDialog();
    wizard.GetFileEdit()->setText(QString::fromStdString(
        Write(std::string(kHeader) + ";;abc\nAnn;not an address;secret\nBo;bo@example.com;abc\n")));
    wizard.OnNext();
    ASSERT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    ASSERT_EQ(wizard.GetImportList()->topLevelItemCount(), 3);
    EXPECT_FALSE(wizard.GetNextButton()->isEnabled());
    wizard.GetSelectAllBox()->click();
    wizard.GetSelectAllBox()->click();
    EXPECT_FALSE(wizard.GetNextButton()->isEnabled());
    wizard.OnNext();
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    EXPECT_TRUE(wizard.GetResultRecords().empty());
}

TEST_F(MultiAccountWizardTest, WithoutALinkEveryRowSaysItWasNotSent)
{
    MultiAccountWizardDlg wizard;
    wizard.OnInitDialog();
    wizard.GetFileEdit()->setText(QString::fromStdString(
        Write(std::string(kHeader) + "Ann;Ann@Example.com;secret\nBo;bo@example.com;secret\n")));
    wizard.OnNext();
    m_lists.refills = 0;
    wizard.OnNext();
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageResult);
    EXPECT_EQ(wizard.GetSubtitle()->text().toStdString(),
              "Account creation was not completed. Verify the status of the operation.");
    ASSERT_EQ(wizard.GetResultList()->topLevelItemCount(), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Status(wizard, row), "Failed");
        EXPECT_EQ(wizard.GetResultRecords()[row].preview, kNotSent);
    }
    EXPECT_EQ(wizard.GetSent(), 0);
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("ann@example.com"), nullptr);
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 0);
    EXPECT_EQ(m_lists.refills, 1);
}

// The wizard stays open as long as the operator likes: once another operator took the right
// to manage operators from the own role, Create sends no row, says why, and keeps the rows
// chosen.
TEST_F(MultiAccountWizardTest, CreateSendsNothingOnceTheRightToManageOperatorsIsTaken)
{
    MultiAccountWizardDlg wizard;
    wizard.OnInitDialog();
    wizard.GetFileEdit()->setText(QString::fromStdString(
        Write(std::string(kHeader) + "Ann;ann@example.com;secret\nBo;bo@example.com;secret\n")));
    wizard.OnNext();
    ASSERT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    GetSessionContext().signedIn = true;
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
    GetRightsManager().SetRight("OPERATORS_MANAGE", "0");
    wizard.OnNext();
    GetSessionContext().signedIn = false;
    GetRightsManager().ClearRights();
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{LoadResString(61686)});
    EXPECT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    EXPECT_TRUE(wizard.GetResultRecords().empty());
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 0);
    for (const DataRecord& record : wizard.GetImportRecords())
        EXPECT_TRUE(record.checked);
    EXPECT_TRUE(wizard.GetNextButton()->isEnabled());
}

TEST_F(MultiAccountWizardTest, HostileNamesAreShownAsTheyCame)
{
    std::string text = kHeader;
    std::vector<std::string> names;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8 || !row.singleLine || row.text.empty() ||
            row.text.find_first_of(";\"\t") != std::string::npos || row.text.front() == ' ' ||
            row.text.back() == ' ')
            continue;
        text += row.text + ";ann@example.com;secret\n";
        names.push_back(row.text);
    }
    MultiAccountWizardDlg wizard;
    wizard.OnInitDialog();
    wizard.GetFileEdit()->setText(QString::fromStdString(Write(text)));
    wizard.OnNext();
    const int shown = wizard.GetImportList()->topLevelItemCount();
    ASSERT_EQ(shown, static_cast<int>(std::min<std::size_t>(names.size(), 100)));
    for (int i = 0; i < shown; ++i) {
        // A name far longer than any shows its beginning; the row keeps it whole.
        const QString name = QString::fromStdString(names[i]);
        const QString cell = wizard.GetImportList()->topLevelItem(i)->text(1);
        EXPECT_EQ(cell, name.size() <= 256 ? name : name.left(256) + QChar(0x2026)) << i;
        EXPECT_EQ(wizard.GetImportRecords()[static_cast<std::size_t>(i)].texts[kBulkFullName],
                  names[i]);
    }
}

// A quoted field of the file may run over several lines (a cell of a spreadsheet holding a
// line break): its cell shows it on one line, since its rest would look like a row of its
// own; the row keeps what the file held.
TEST_F(MultiAccountWizardTest, FieldsOverSeveralLinesAreShownOnOne)
{
    std::string text = kHeader;
    std::vector<std::string> shown;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.singleLine)
            continue;
        // Name and department.
        text += "\"" + row.text + "\";ann@example.com;secret;;;;;\"" + row.text + "\"\n";
        std::string line = row.text;
        for (const char* lineBreak : {"\r\n", "\r", "\n"}) {
            for (std::size_t at = line.find(lineBreak); at != std::string::npos;
                 at = line.find(lineBreak, at + 1))
                line.replace(at, std::char_traits<char>::length(lineBreak), " ");
        }
        shown.push_back(line);
    }
    ASSERT_FALSE(shown.empty());
    MultiAccountWizardDlg wizard;
    wizard.OnInitDialog();
    wizard.GetFileEdit()->setText(QString::fromStdString(Write(text)));
    wizard.OnNext();
    ASSERT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    QTreeWidget* list = wizard.GetImportList();
    ASSERT_EQ(list->topLevelItemCount(), static_cast<int>(shown.size()));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const std::size_t at = static_cast<std::size_t>(i);
        EXPECT_EQ(list->topLevelItem(i)->text(1 + kBulkFullName).toStdString(), shown[at]) << i;
        EXPECT_EQ(list->topLevelItem(i)->text(1 + kBulkDepartment).toStdString(), shown[at]) << i;
        EXPECT_NE(wizard.GetImportRecords()[at].texts[kBulkFullName], shown[at])
            << "the row keeps the file's text";
    }
}

// A file of fields megabytes long (one endless line): each cell of the list holds a bounded
// beginning, as the list lays a cell's whole text out each time it measures or paints it;
// the rows keep their texts whole and their problems are told as for any row.
TEST_F(MultiAccountWizardTest, EndlessFieldsAreShownByTheirBeginning)
{
    constexpr std::size_t kLong = 2000000;
    const std::string name(kLong, 'n');
    const std::string address(kLong, 'e');
    const std::string password(kLong, 'p');
    // A character of two UTF-16 units just across the cut goes whole.
    const std::string emoji = std::string(255, 'x') + "\xF0\x9F\x98\x80" + std::string(10, 'y');
    MultiAccountWizardDlg wizard;
    wizard.OnInitDialog();
    wizard.GetFileEdit()->setText(QString::fromStdString(
        Write(std::string(kHeader) + name + ";" + address + ";" + password + "\n" + emoji +
              ";ann@example.com;secret;" + std::string(kLong, 'r') + "\n")));
    wizard.OnNext();
    ASSERT_EQ(wizard.GetPage(), MultiAccountWizardDlg::kPageChoose);
    QTreeWidget* list = wizard.GetImportList();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    const QString ellipsis(QChar(0x2026));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QString(256, QChar('n')) + ellipsis);
    EXPECT_EQ(list->topLevelItem(0)->text(2), QString(256, QChar('e')) + ellipsis);
    EXPECT_EQ(list->topLevelItem(0)->text(3), QString(256, QChar(0x2022)) + ellipsis);
    ASSERT_EQ(list->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->child(0)->text(0).toStdString(), "Invalid e-mail address. ");
    EXPECT_EQ(list->topLevelItem(1)->text(1), QString(255, QChar('x')) + ellipsis);
    for (int row = 0; row < 2; ++row) {
        for (int column = 1; column < list->columnCount(); ++column)
            EXPECT_LE(list->topLevelItem(row)->text(column).size(), 257) << row << "/" << column;
    }
    ASSERT_EQ(wizard.GetImportRecords().size(), 2u);
    EXPECT_EQ(wizard.GetImportRecords()[0].texts[kBulkFullName], name);
    EXPECT_EQ(wizard.GetImportRecords()[0].texts[kBulkPassword], password);
    EXPECT_EQ(wizard.GetImportRecords()[1].texts[kBulkFullName], emoji);
}

// Runs against the test server; the frame's part of the answers (WM_OPERATOR_ADDED to the
// contact store) is played by the main window here.
// Fills the single account wizard about to open with the name, the login and a password,
// and presses Finish; a wizard that stays open after it (a refusal of what was typed) is
// cancelled, so the caller's loop ends.
void FinishWizardAboutToOpen(const QString& name, const QString& login)
{
    QTimer::singleShot(0, [name, login] {
        auto* wizard = qobject_cast<AccountWizardDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(wizard, nullptr);
        wizard->GetNameEdit()->setText(name);
        wizard->GetLoginEdit()->setText(login);
        wizard->GetPasswordEdit()->setText(QStringLiteral("secret"));
        wizard->GetRepeatEdit()->setText(QStringLiteral("secret"));
        wizard->ShowStep(4);
        wizard->OnNext();
        if (QApplication::activeModalWidget() == wizard)
            wizard->reject();
    });
}

class MultiAccountWizardServerTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        m_host.reset();
        m_host = std::make_unique<HostWindow>([this](platform::HWND hwnd, platform::UINT message,
                                                     platform::WPARAM wParam,
                                                     platform::LPARAM lParam) -> platform::LRESULT {
            if (message == WM_OPERATOR_ADDED) {
                auto* login = reinterpret_cast<char*>(lParam);
                if (m_holdAnswers)
                    m_heldAnswers.emplace_back(wParam == 1, login);
                else
                    GetRizerodStore().OnOperatorAdded(wParam == 1, login);
                std::free(login);
                return 0;
            }
            return platform::DefWindowProc(hwnd, message, wParam, lParam);
        });
        RegisterOwnRoleLoader();
        GetRightsManager().SetCurrentRole({});
        const std::pair<const char*, const char*> entries[] = {
            {kName, "name"},     {kNetwork, "ZENTRAVO"},
            {kAcl, "acl"},       {kLicence, "licence"},
            {kActive, "active"}, {kDepartment, "department"},
            {kNick, "nick"},     {kEmail, "email"},
            {kList, "list"},     {kAccountType, "account_type"}};
        for (const auto& [key, name] : entries)
            m_contacts.SetDictionaryEntry(key, name, "text", "$");
        m_contacts.SetValue("c1", kName, "Olga");
        m_contacts.SetValue("c1", kNetwork, kLogin);
        m_contacts.SetValue("c1", kLicence, "1001");
        m_contacts.SetValue("c1", kAcl, "administrator");
        m_contacts.SetValue("c2", kName, "Bob");
        m_contacts.SetValue("c2", kNetwork, "bob@example.com");
        m_contacts.SetValue("c2", kLicence, "1001");
        m_contacts.SetOwnId("c1");
        m_rights.Grant("administrator", "OPERATORS_MANAGE");
        InstallMultiAccountWizard();
    }

    void TearDown() override
    {
        if (MultiAccountWizardDlg* wizard = GetMultiAccountWizard())
            delete wizard;
        if (UsersDlg* users = GetUsersWindow())
            delete users;
        GetRizerodStore().RemoveList(&m_lists);
        platform::PumpMessages();
        SignInFixture::TearDown();
        SetAccountWindows({});
        GetRightsManager().SetCurrentRole({});
    }

    bool SignInAs()
    {
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_contacts.Install(server, false);
        });
        UseProfile(kLogin);
        if (!SignIn() || !WaitUntil([] { return GetSessionContext().sessionReady; }))
            return false;
        GetRizerodStore().AddList(&m_lists);
        return true;
    }

    // The single wizard sends nina@example.com's creation, whose answer the test server holds.
    void CreateNinaWithTheSingleWizard()
    {
        FinishWizardAboutToOpen(QStringLiteral("Nina Park"), QStringLiteral("nina@example.com"));
        ASSERT_EQ(ShowAccountWizard(nullptr, nullptr), IDOK);
        ASSERT_TRUE(m_server->WaitForCommand(
            testserver::Pattern("VAZO0031C^secret^nina@example.com^*"), test::kServerGuard));
    }

    // The open wizard on page 1 with the file's employees, every good one chosen.
    MultiAccountWizardDlg* OpenWithFile(const std::string& text)
    {
        const std::string path = (m_dir.path() / "accounts.csv").string();
        std::ofstream(path, std::ios::binary) << text;
        if (!ShowMultiAccountWizard(nullptr))
            return nullptr;
        MultiAccountWizardDlg* wizard = GetMultiAccountWizard();
        wizard->GetFileEdit()->setText(QString::fromStdString(path));
        wizard->OnNext();
        return wizard->GetPage() == MultiAccountWizardDlg::kPageChoose ? wizard : nullptr;
    }

    // The server's contacts created for new accounts: login -> name.
    std::map<std::string, std::string> CreatedNames() const
    {
        std::map<std::string, std::string> names;
        for (int i = 1; i <= 200; ++i) {
            if (auto contact = m_contacts.FindContact("n" + std::to_string(i))) {
                const auto login = contact->values.find(kNetwork);
                const auto name = contact->values.find(kName);
                names[login == contact->values.end() ? "" : login->second] =
                    name == contact->values.end() ? "" : name->second;
            }
        }
        return names;
    }

    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    CountingList m_lists;
    // Answers the frame has not handled yet (a main thread busy with what came before).
    bool m_holdAnswers = false;
    // The account creations the server received for the login.
    std::size_t AccountCallsFor(const std::string& login)
    {
        std::size_t calls = 0;
        for (const testserver::ContactCall& call : m_contacts.GetCalls("VAZO0031C"))
            calls += call.arguments.size() > 1 && call.arguments[1] == login ? 1 : 0;
        return calls;
    }
    // The name kept for the login while its creation waits, "(none)" without one.
    static std::string KeptName(const std::string& login)
    {
        const Props* kept = ProcManager::GetInstance().FindPendingProps(login);
        return kept && kept->count(kName) ? kept->at(kName) : std::string("(none)");
    }

    std::vector<std::pair<bool, std::string>> m_heldAnswers;
};

TEST_F(MultiAccountWizardServerTest, EveryRowSentEndsAsAnsweredThoughTheAnswersComeLateAndShuffled)
{
    m_contacts.DelayAccountAnswers(testserver::Milliseconds(300), 7);
    ASSERT_TRUE(SignInAs());
    ASSERT_TRUE(ShowUsersDlg(nullptr, false));
    const int usersBefore = static_cast<int>(GetUsersWindow()->GetListedIds().size());

    // A hundred employees: five without a password, one address twice (the second refused,
    // for the first takes it), one the account has (refused).
    std::string text = kHeader;
    std::set<std::string> expectedFailed = {"bob@example.com"};
    std::set<int> invalid = {3, 17, 40, 41, 99};
    for (int i = 1; i <= 100; ++i) {
        std::string email = "employee" + std::to_string(i) + "@example.com";
        if (i == 50)
            email = "Employee10@Example.com";
        if (i == 60)
            email = "bob@example.com";
        text += "Employee " + std::to_string(i) + ";" + email + ";" +
                (invalid.count(i) ? "" : "secret") + ";Manager;Vexlo Pro;;;Sales\n";
    }
    MultiAccountWizardDlg* wizard = OpenWithFile(text);
    ASSERT_NE(wizard, nullptr);
    m_lists.refills = 0;
    wizard->OnNext();
    EXPECT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageCreating);
    EXPECT_FALSE(wizard->GetNextButton()->isEnabled());
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 1);
    ASSERT_TRUE(WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }))
        << wizard->GetSent() << " sent, " << wizard->GetAnswered() << " answered, "
        << m_contacts.GetCalls("VAZO0031C").size() << " received";

    const std::vector<DataRecord>& results = wizard->GetResultRecords();
    ASSERT_EQ(results.size(), 95u);
    EXPECT_EQ(wizard->GetSent(), 95);
    EXPECT_EQ(wizard->GetAnswered(), 95);
    int failed = 0;
    int employee10 = 0;
    for (int row = 0; row < 95; ++row) {
        const DataRecord& record = results[static_cast<std::size_t>(row)];
        const std::string& email = record.texts[kBulkEmail];
        SCOPED_TRACE(email);
        EXPECT_TRUE(record.done);
        EXPECT_EQ(record.texts[kBulkRole], "Manager");
        bool shouldFail = expectedFailed.count(email) > 0;
        if (email == "employee10@example.com")
            shouldFail = employee10++ > 0; // the later row of the address
        EXPECT_EQ(record.valid, !shouldFail);
        EXPECT_EQ(Status(*wizard, row), shouldFail ? "Failed" : "Success");
        EXPECT_EQ(record.preview, shouldFail ? kRefused : "");
        EXPECT_EQ(ProcManager::GetInstance().FindPendingProps(email), nullptr);
        failed += shouldFail ? 1 : 0;
    }
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(wizard->GetSubtitle()->text().toStdString(),
              "Account creation completed. Verify the status of the operation.");
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{}) << "the wizard shows the answers";
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 0);
    EXPECT_EQ(m_lists.refills, 1);

    // The values of every created account reached the server, the twice-named one's too.
    ASSERT_TRUE(WaitUntil([&] { return CreatedNames().size() == 93; }));
    ASSERT_TRUE(WaitUntil([&] {
        const auto names = CreatedNames();
        for (const auto& [login, name] : names) {
            if (name.empty())
                return false;
        }
        return true;
    }));
    EXPECT_EQ(CreatedNames()["employee10@example.com"], "Employee 10");
    EXPECT_EQ(m_contacts.GetValue("n1", kAcl), "supervisor");
    // The users window lists them.
    EXPECT_EQ(static_cast<int>(GetUsersWindow()->GetListedIds().size()), usersBefore + 93);

    // "Finish" closes it.
    wizard->OnNext();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(GetMultiAccountWizard(), nullptr);
}

// The single account wizard has ended by the time the server answers: "created", or "failed"
// and the wizard again, shows over the window the operator opened it from while that window
// is open, and over the main window once it closed.
TEST_F(MultiAccountWizardServerTest, TheAccountWizardsAnswerShowsOverTheWindowItWasOpenedFrom)
{
    struct Case
    {
        const char* name;
        const char* login;
        bool created;
        bool ownerCloses;
    };
    const Case cases[] = {
        {"created", "nina@example.com", true, false},
        {"refused: the account has that address", "bob@example.com", false, false},
        {"created after the window closed", "olaf@example.com", true, true},
    };
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QWidget> owner = new QWidget;
        owner->show();
        QWidget* const ownerWindow = owner.data();
        const std::size_t before = boxes.Texts().size();
        FinishWizardAboutToOpen(QStringLiteral("Nina Park"), QString::fromUtf8(c.login));
        // A refusal opens the wizard again, over the same window; it is cancelled here.
        QWidget* reopenedOver = nullptr;
        boxes.whileOpen = [&reopenedOver, &c] {
            if (c.created)
                return;
            QTimer::singleShot(0, [&reopenedOver] {
                if (auto* again =
                        qobject_cast<AccountWizardDlg*>(QApplication::activeModalWidget())) {
                    reopenedOver = again->parentWidget();
                    again->reject();
                }
            });
        };
        ASSERT_EQ(ShowAccountWizard(nullptr, ownerWindow), IDOK);
        if (c.ownerCloses)
            delete owner.data();
        ASSERT_TRUE(WaitUntil([&] { return boxes.Texts().size() > before; }));
        platform::PumpMessages();
        boxes.whileOpen = nullptr;
        ASSERT_EQ(boxes.Texts().size(), before + 1);
        EXPECT_EQ(boxes.Texts().back(),
                  c.created ? FormatResString(34713, IsolateText(c.login)) : LoadResString(34712));
        void* const expected = c.ownerCloses ? nullptr : ownerWindow;
        EXPECT_EQ(boxes.Parents().back(), expected);
        if (!c.created) {
            EXPECT_EQ(reopenedOver, expected);
        }
        delete owner.data();
    }
    SetMessageBoxPresenter(nullptr);
}

// "< Back" after a run is for trying the failed rows again: an account the run created is
// not asked for a second time (the server would refuse it and the row would read "Failed").
TEST_F(MultiAccountWizardServerTest, ASecondRunSendsOnlyTheRowsThatFailed)
{
    ASSERT_TRUE(SignInAs());
    MultiAccountWizardDlg* wizard = OpenWithFile(
        std::string(kHeader) + "Ann;ann@example.com;secret\nBob;bob@example.com;secret\n");
    ASSERT_NE(wizard, nullptr);
    const auto sentFor = [&](const std::string& login) {
        const std::vector<testserver::ContactCall> calls = m_contacts.GetCalls("VAZO0031C");
        return std::count_if(calls.begin(), calls.end(), [&](const auto& call) {
            return call.arguments.size() > 1 && call.arguments[1] == login;
        });
    };
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        wizard->OnNext();
        ASSERT_TRUE(
            WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }));
        EXPECT_EQ(sentFor("ann@example.com"), 1);
        EXPECT_EQ(sentFor("bob@example.com"), run);
        const std::vector<DataRecord>& results = wizard->GetResultRecords();
        ASSERT_EQ(results.size(), run == 1 ? 2u : 1u);
        EXPECT_EQ(results.back().texts[kBulkEmail], "bob@example.com");
        EXPECT_EQ(Status(*wizard, static_cast<int>(results.size()) - 1), "Failed");
        if (run == 1) {
            EXPECT_EQ(Status(*wizard, 0), "Success");
        }

        wizard->OnBack();
        ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageChoose);
        const std::vector<DataRecord>& rows = wizard->GetImportRecords();
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_FALSE(rows[0].checked);
        EXPECT_EQ(rows[0].preview,
                  "The account of this employee was created in an earlier run; it is not "
                  "created again.");
        EXPECT_FALSE(wizard->GetImportList()->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable);
        EXPECT_TRUE(rows[1].checked);
        // Selecting all again does not bring the created row back.
        wizard->GetSelectAllBox()->setCheckState(Qt::Checked);
        wizard->OnSelectAll();
        EXPECT_FALSE(wizard->GetImportRecords()[0].checked);
        EXPECT_TRUE(wizard->GetNextButton()->isEnabled());
    }
}

// The failed row is mended in the file and the file read again: the account the first run
// created (its address now written in capitals) is still not asked for a second time.
TEST_F(MultiAccountWizardServerTest, AFileReadAgainDoesNotSendTheAccountsCreatedBefore)
{
    ASSERT_TRUE(SignInAs());
    MultiAccountWizardDlg* wizard = OpenWithFile(
        std::string(kHeader) + "Ann;ann@example.com;secret\nBob;bob@example.com;secret\n");
    ASSERT_NE(wizard, nullptr);
    wizard->OnNext();
    ASSERT_TRUE(WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }));
    ASSERT_EQ(Status(*wizard, 1), "Failed");

    wizard->OnBack();
    wizard->OnBack();
    ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageFile);
    std::ofstream(wizard->GetFileEdit()->text().toStdString(), std::ios::binary)
        << std::string(kHeader) + "Ann;ANN@example.com;secret\nBob;bob.b@example.com;secret\n";
    wizard->OnNext();
    ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageChoose);
    const std::vector<DataRecord>& rows = wizard->GetImportRecords();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].checked);
    EXPECT_EQ(rows[0].preview, "The account of this employee was created in an earlier run; it is "
                               "not created again.");
    EXPECT_TRUE(rows[1].checked);

    wizard->OnNext();
    ASSERT_TRUE(WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }));
    const std::vector<DataRecord>& results = wizard->GetResultRecords();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].texts[kBulkEmail], "bob.b@example.com");
    EXPECT_EQ(Status(*wizard, 0), "Success");
    std::size_t annCalls = 0;
    for (const testserver::ContactCall& call : m_contacts.GetCalls("VAZO0031C"))
        annCalls += call.arguments.size() > 1 && call.arguments[1] == "ann@example.com" ? 1 : 0;
    EXPECT_EQ(annCalls, 1u);
}

TEST_F(MultiAccountWizardServerTest, ClosingWhileAnswersAreDueResumesTheRefreshing)
{
    m_contacts.DelayAccountAnswers(testserver::Milliseconds(500));
    ASSERT_TRUE(SignInAs());
    MultiAccountWizardDlg* wizard = OpenWithFile(
        std::string(kHeader) + "Ann;ann@example.com;secret\nBo;bo@example.com;secret\n");
    ASSERT_NE(wizard, nullptr);
    m_lists.refills = 0;
    wizard->OnNext();
    ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageCreating);
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 1);
    wizard->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(GetMultiAccountWizard(), nullptr);
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 0);
    EXPECT_EQ(m_lists.refills, 1);
    // The answers that come afterwards are told one by one.
    ASSERT_TRUE(WaitUntil([&] { return m_boxes.Texts().size() == 2; }));
    std::vector<std::string> texts = m_boxes.Texts();
    std::sort(texts.begin(), texts.end());
    const std::string created =
        "New account created successfully. E-mail has been sent with login details to the user: ";
    EXPECT_EQ(texts, (std::vector<std::string>{created + "\u2068ann@example.com\u2069.",
                                               created + "\u2068bo@example.com\u2069."}));
}

// A login whose creation waits for the server's answer is not sent a second time: the
// second request would replace the details kept for the first, and the server would refuse
// one of the two. The link's end frees the login, as no answer can come any more.
TEST_F(MultiAccountWizardServerTest, ALoginWaitingForItsAccountIsNotCreatedAgainUntilTheLinkEnds)
{
    m_contacts.DelayAccountAnswers(testserver::Milliseconds(60000));
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    // Fills the wizard that opens and presses Finish; a wizard that stays open after it is
    // cancelled.
    const auto create = [&](const char* name, const char* login) {
        FinishWizardAboutToOpen(QString::fromUtf8(name), QString::fromUtf8(login));
        return ShowAccountWizard(nullptr, nullptr);
    };
    ASSERT_EQ(create("Nina Park", "nina@example.com"), IDOK);
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0031C^secret^nina@example.com^*"),
                                         test::kServerGuard));

    struct Case
    {
        const char* name;
        const char* login;
    };
    // The login is made lower case before it is compared.
    const Case again[] = {{"Nina Other", "nina@example.com"}, {"Nina Upper", "NINA@Example.com"}};
    for (const Case& c : again) {
        SCOPED_TRACE(c.login);
        const std::size_t before = boxes.Texts().size();
        EXPECT_NE(create(c.name, c.login), IDOK);
        ASSERT_EQ(boxes.Texts().size(), before + 1);
        EXPECT_EQ(boxes.Texts().back(), FormatResString(61568, IsolateText("nina@example.com")));
        EXPECT_EQ(KeptName("nina@example.com"), "Nina Park");
    }
    // Another login goes out while the first waits.
    EXPECT_EQ(create("Olaf Berg", "olaf@example.com"), IDOK);
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0031C^secret^olaf@example.com^*"),
                                         test::kServerGuard));
    EXPECT_EQ(AccountCallsFor("nina@example.com"), 1u);

    // No answer comes on an ended link: the details kept for it go, and once signed in
    // again the operator can create the account.
    m_server->Drop();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    EXPECT_EQ(KeptName("nina@example.com"), "(none)");
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("olaf@example.com"), nullptr);
    ASSERT_TRUE(WaitUntil([] {
        return GetSessionContext().sessionReady && GetRightsManager().HasRight("OPERATORS_MANAGE");
    }));
    const std::size_t boxesBefore = boxes.Texts().size();
    EXPECT_EQ(create("Nina Park", "nina@example.com"), IDOK);
    EXPECT_EQ(boxes.Texts().size(), boxesBefore);
    ASSERT_TRUE(WaitUntil([this] { return AccountCallsFor("nina@example.com") == 2; }));
    EXPECT_EQ(KeptName("nina@example.com"), "Nina Park");
    SetMessageBoxPresenter(nullptr);
}

// A refused account tried again from the wizard that reopens: the new account gets the
// details the wizard holds, not the login alone.
TEST_F(MultiAccountWizardServerTest, AnAccountTriedAgainAfterARefusalGetsItsDetails)
{
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    FinishWizardAboutToOpen(QStringLiteral("Bob Berg"), QStringLiteral("bob@example.com"));
    // The account had that address; it is gone by the time the operator tries again.
    bool sentAgain = false;
    boxes.whileOpen = [this, &sentAgain] {
        if (sentAgain)
            return;
        sentAgain = true;
        m_contacts.RemoveContact("c2");
        QTimer::singleShot(0, [] {
            auto* again = qobject_cast<AccountWizardDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(again, nullptr);
            EXPECT_EQ(again->GetNameEdit()->text().toStdString(), "Bob Berg");
            again->GetPasswordEdit()->setText(QStringLiteral("secret"));
            again->GetRepeatEdit()->setText(QStringLiteral("secret"));
            again->ShowStep(4);
            again->OnNext();
            if (QApplication::activeModalWidget() == again)
                again->reject();
        });
    };
    ASSERT_EQ(ShowAccountWizard(nullptr, nullptr), IDOK);
    const std::string created = FormatResString(34713, IsolateText("bob@example.com"));
    ASSERT_TRUE(WaitUntil([&] {
        const std::vector<std::string> texts = boxes.Texts();
        return std::find(texts.begin(), texts.end(), created) != texts.end();
    }));
    boxes.whileOpen = nullptr;
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{LoadResString(34712), created}));
    EXPECT_TRUE(WaitUntil([this] { return CreatedNames()["bob@example.com"] == "Bob Berg"; }))
        << "named " << CreatedNames()["bob@example.com"];
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("bob@example.com"), nullptr);
    SetMessageBoxPresenter(nullptr);
}

// A refusal that came just before the link ended reaches the frame after the end was
// handled: the wizard it opens again still holds what the operator typed.
TEST_F(MultiAccountWizardServerTest, ARefusalHandledAfterTheLinkEndedReopensTheWizardFilled)
{
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    m_holdAnswers = true;
    FinishWizardAboutToOpen(QStringLiteral("Bob Again"), QStringLiteral("bob@example.com"));
    ASSERT_EQ(ShowAccountWizard(nullptr, nullptr), IDOK);
    // The account has that address already: the server refuses it.
    ASSERT_TRUE(WaitUntil([this] { return !m_heldAnswers.empty(); }));
    m_server->Drop();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    m_holdAnswers = false;
    ASSERT_EQ(m_heldAnswers,
              (std::vector<std::pair<bool, std::string>>{{false, "bob@example.com"}}));
    std::string reopened = "(not opened)";
    QTimer::singleShot(0, [&reopened] {
        auto* again = qobject_cast<AccountWizardDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(again, nullptr);
        reopened = again->GetNameEdit()->text().toStdString() + " " +
                   again->GetLoginEdit()->text().toStdString();
        again->reject();
    });
    GetRizerodStore().OnOperatorAdded(false, "bob@example.com");
    EXPECT_EQ(reopened, "Bob Again bob@example.com");
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{LoadResString(34712)}));
    // The wizard took the values: the login is free for another try.
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("bob@example.com"), nullptr);
    SetMessageBoxPresenter(nullptr);
}

// A login whose account is still being created (by the single wizard, or by a run of a
// wizard closed before its answers came) is not sent from a file: the second request would
// replace the details kept for the first. Its row says why; the other rows go out.
TEST_F(MultiAccountWizardServerTest, ARowWhoseLoginWaitsForItsAccountIsNotSent)
{
    m_contacts.DelayAccountAnswers(testserver::Milliseconds(60000));
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    ASSERT_NO_FATAL_FAILURE(CreateNinaWithTheSingleWizard());
    MultiAccountWizardDlg* first =
        OpenWithFile(std::string(kHeader) + "Olaf Berg;olaf@example.com;secret\n");
    ASSERT_NE(first, nullptr);
    first->OnNext();
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0031C^secret^olaf@example.com^*"),
                                         test::kServerGuard));
    first->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(GetMultiAccountWizard(), nullptr);

    MultiAccountWizardDlg* wizard =
        OpenWithFile(std::string(kHeader) + "Nina Other;nina@example.com;secret\n"
                                            "Pia Lund;pia@example.com;secret\n"
                                            "Olaf Other;OLAF@Example.com;secret\n"
                                            "Nina Again;nina@example.com;secret\n");
    ASSERT_NE(wizard, nullptr);
    wizard->OnNext();
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0031C^secret^pia@example.com^*"),
                                         test::kServerGuard));
    struct Case
    {
        const char* login;
        std::size_t calls;
        const char* kept;
    };
    const Case cases[] = {{"nina@example.com", 1, "Nina Park"},
                          {"olaf@example.com", 1, "Olaf Berg"},
                          {"pia@example.com", 1, "Pia Lund"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        // The server reads the command before its handler counts the call.
        EXPECT_TRUE(WaitUntil([&] { return AccountCallsFor(c.login) >= c.calls; }));
        EXPECT_EQ(AccountCallsFor(c.login), c.calls);
        EXPECT_EQ(KeptName(c.login), c.kept);
    }
    EXPECT_EQ(wizard->GetSent(), 1);

    // The answer that will not come now ends the run. The rows not sent waited for answers
    // that will not come either: they no longer tell the operator to wait.
    m_server->Drop();
    ASSERT_TRUE(WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }));
    const std::vector<DataRecord>& results = wizard->GetResultRecords();
    ASSERT_EQ(results.size(), 4u);
    const std::string lost = LoadResString(61411);
    const std::string previews[] = {lost, lost, lost, lost};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(Status(*wizard, row), "Failed");
        ASSERT_EQ(wizard->GetResultList()->topLevelItem(row)->childCount(), 1);
        EXPECT_EQ(wizard->GetResultList()->topLevelItem(row)->child(0)->text(0).toStdString(),
                  previews[row]);
    }
    SetMessageBoxPresenter(nullptr);
}

// A row refused because its login waited for the single wizard's answer is for trying again
// once that answer came: the answer goes to the single wizard (the row has ended and must not
// take it), the row stays chosen, and the next run sends it and shows the server's answer.
TEST_F(MultiAccountWizardServerTest, ARowRefusedWhileItsLoginWaitedIsSentAgainAfterTheAnswer)
{
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    // The account has that address already: the server refuses it, and the answer waits in
    // the program's queue, the details kept for the login meanwhile.
    m_holdAnswers = true;
    FinishWizardAboutToOpen(QStringLiteral("Bob Again"), QStringLiteral("bob@example.com"));
    ASSERT_EQ(ShowAccountWizard(nullptr, nullptr), IDOK);
    ASSERT_TRUE(WaitUntil([this] { return !m_heldAnswers.empty(); }));
    ASSERT_NE(ProcManager::GetInstance().FindPendingProps("bob@example.com"), nullptr);

    MultiAccountWizardDlg* wizard =
        OpenWithFile(std::string(kHeader) + "Bob Other;bob@example.com;secret\n"
                                            "Pia Lund;pia@example.com;secret\n");
    ASSERT_NE(wizard, nullptr);
    wizard->OnNext();
    // The run's own answer comes after the single wizard's, which still waits.
    ASSERT_TRUE(WaitUntil([this] { return m_heldAnswers.size() == 2; }));
    m_holdAnswers = false;
    ASSERT_EQ(m_heldAnswers[1], std::make_pair(true, std::string("pia@example.com")));
    GetRizerodStore().OnOperatorAdded(true, "pia@example.com");
    ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageResult);
    ASSERT_EQ(wizard->GetResultRecords().size(), 2u);
    EXPECT_EQ(Status(*wizard, 0), "Failed");
    EXPECT_EQ(wizard->GetResultRecords()[0].preview, LoadResString(61570));
    EXPECT_EQ(Status(*wizard, 1), "Success");

    // The single wizard's answer arrives: it opens that wizard again, filled in.
    std::string reopened = "(not opened)";
    QTimer::singleShot(0, [&reopened] {
        auto* again = qobject_cast<AccountWizardDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(again, nullptr);
        reopened = again->GetNameEdit()->text().toStdString();
        again->reject();
    });
    GetRizerodStore().OnOperatorAdded(false, "bob@example.com");
    EXPECT_EQ(reopened, "Bob Again");
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("bob@example.com"), nullptr);
    EXPECT_EQ(wizard->GetResultRecords()[0].preview, LoadResString(61570));

    wizard->OnBack();
    ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageChoose);
    EXPECT_TRUE(wizard->GetImportRecords()[0].checked);
    EXPECT_FALSE(wizard->GetImportRecords()[1].checked);
    wizard->OnNext();
    ASSERT_TRUE(WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }));
    std::size_t bobCalls = 0;
    for (const testserver::ContactCall& call : m_contacts.GetCalls("VAZO0031C"))
        bobCalls += call.arguments.size() > 1 && call.arguments[1] == "bob@example.com" ? 1 : 0;
    EXPECT_EQ(bobCalls, 2u);
    const std::vector<DataRecord>& results = wizard->GetResultRecords();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].texts[kBulkEmail], "bob@example.com");
    EXPECT_EQ(Status(*wizard, 0), "Failed");
    EXPECT_EQ(results[0].preview, LoadResString(34712));
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("bob@example.com"), nullptr);
    SetMessageBoxPresenter(nullptr);
}

// A run ended with a row told to wait for the single wizard's answer; then the link ends, and
// that answer with it. The row says so, and choosing it again once signed in sends it.
TEST_F(MultiAccountWizardServerTest, ARowWaitingForAnAnswerTheLinkTookSaysSoAndIsSentAgain)
{
    m_contacts.DelayAccountAnswers(testserver::Milliseconds(60000));
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    ASSERT_NO_FATAL_FAILURE(CreateNinaWithTheSingleWizard());
    MultiAccountWizardDlg* wizard =
        OpenWithFile(std::string(kHeader) + "Nina Other;nina@example.com;secret\n");
    ASSERT_NE(wizard, nullptr);
    wizard->OnNext();
    ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageResult);
    ASSERT_EQ(wizard->GetResultRecords().size(), 1u);
    EXPECT_EQ(wizard->GetResultRecords()[0].preview, LoadResString(61570));

    m_server->Drop();
    const std::string lost = LoadResString(61411);
    EXPECT_TRUE(WaitUntil([&] { return wizard->GetResultRecords()[0].preview == lost; }))
        << wizard->GetResultRecords()[0].preview;
    ASSERT_EQ(wizard->GetResultList()->topLevelItem(0)->childCount(), 1);
    EXPECT_EQ(wizard->GetResultList()->topLevelItem(0)->child(0)->text(0).toStdString(), lost);

    ASSERT_TRUE(WaitUntil([] {
        return GetSessionContext().sessionReady && GetRightsManager().HasRight("OPERATORS_MANAGE");
    }));
    wizard->OnBack();
    ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageChoose);
    wizard->OnNext();
    EXPECT_TRUE(WaitUntil([this] { return AccountCallsFor("nina@example.com") == 2; }));
    EXPECT_EQ(KeptName("nina@example.com"), "Nina Other");
    SetMessageBoxPresenter(nullptr);
}

// The server refused a row just before the link ended, and the refusal is handled after the
// run gave the row up. It opens no empty account wizard: an open wizard shows it in the row;
// once the wizard is closed, the account wizard opens filled with the row's details.
TEST_F(MultiAccountWizardServerTest, ARefusalHandledAfterTheRunGaveTheRowUpIsNotLost)
{
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    struct Case
    {
        const char* name;
        bool closeWizard;
        const char* reopened;
        std::vector<std::string> boxes;
        const char* preview;
    };
    const Case cases[] = {
        {"wizard open", false, "(not opened)", {}, kRefused},
        {"wizard closed", true, "Bob Other bob@example.com", {kRefused}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed in again after the link the case before dropped.
        ASSERT_TRUE(WaitUntil([] {
            return GetSessionContext().sessionReady &&
                   GetRightsManager().HasRight("OPERATORS_MANAGE");
        }));
        test::BoxRecorder boxes;
        SetMessageBoxPresenter(&boxes);
        m_heldAnswers.clear();
        m_holdAnswers = true;
        // The account has that address already: the server refuses it.
        MultiAccountWizardDlg* wizard =
            OpenWithFile(std::string(kHeader) + "Bob Other;bob@example.com;secret\n");
        ASSERT_NE(wizard, nullptr);
        wizard->OnNext();
        ASSERT_TRUE(WaitUntil([this] { return !m_heldAnswers.empty(); }));
        m_server->Drop();
        ASSERT_TRUE(
            WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }));
        EXPECT_EQ(wizard->GetResultRecords()[0].preview, LoadResString(61411));
        m_holdAnswers = false;
        ASSERT_EQ(m_heldAnswers,
                  (std::vector<std::pair<bool, std::string>>{{false, "bob@example.com"}}));
        if (c.closeWizard) {
            wizard->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_EQ(GetMultiAccountWizard(), nullptr);
        }
        std::string reopened = "(not opened)";
        QTimer::singleShot(0, [&reopened] {
            auto* again = qobject_cast<AccountWizardDlg*>(QApplication::activeModalWidget());
            if (!again)
                return;
            reopened = again->GetNameEdit()->text().toStdString() + " " +
                       again->GetLoginEdit()->text().toStdString();
            again->reject();
        });
        GetRizerodStore().OnOperatorAdded(false, "bob@example.com");
        QApplication::processEvents();
        EXPECT_EQ(reopened, c.reopened);
        EXPECT_EQ(boxes.Texts(), c.boxes);
        if (c.preview) {
            ASSERT_EQ(GetMultiAccountWizard(), wizard);
            EXPECT_EQ(Status(*wizard, 0), "Failed");
            ASSERT_EQ(wizard->GetResultList()->topLevelItem(0)->childCount(), 1);
            EXPECT_EQ(wizard->GetResultList()->topLevelItem(0)->child(0)->text(0).toStdString(),
                      c.preview);
            wizard->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("bob@example.com"), nullptr);
        SetMessageBoxPresenter(nullptr);
    }
}

// The server created a row's account just before the link ended, and the answer is handled
// after the run gave the row up: the row says it was created, as for an answer in time, and
// the file's row is not offered again. The open wizard tells it; no box does.
TEST_F(MultiAccountWizardServerTest, AnAccountCreatedJustBeforeTheLinkEndedShowsAsCreated)
{
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    m_holdAnswers = true;
    MultiAccountWizardDlg* wizard =
        OpenWithFile(std::string(kHeader) + "Carol New;carol@example.com;secret\n");
    ASSERT_NE(wizard, nullptr);
    wizard->OnNext();
    ASSERT_TRUE(WaitUntil([this] { return !m_heldAnswers.empty(); }));
    m_server->Drop();
    ASSERT_TRUE(WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }));
    ASSERT_EQ(wizard->GetResultRecords()[0].preview, LoadResString(61411));
    m_holdAnswers = false;
    ASSERT_EQ(m_heldAnswers,
              (std::vector<std::pair<bool, std::string>>{{true, "carol@example.com"}}));

    const int refills = m_lists.refills;
    GetRizerodStore().OnOperatorAdded(true, "carol@example.com");
    QApplication::processEvents();
    EXPECT_EQ(Status(*wizard, 0), "Success");
    EXPECT_EQ(wizard->GetResultRecords()[0].preview, "");
    EXPECT_EQ(wizard->GetResultList()->topLevelItem(0)->childCount(), 0);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_GT(m_lists.refills, refills) << "the new colleague is not listed";
    EXPECT_FALSE(wizard->GetImportRecords()[0].checked);
    EXPECT_EQ(wizard->GetImportRecords()[0].preview, LoadResString(61712));
    SetMessageBoxPresenter(nullptr);
}

// A row the run gave up on learns its outcome after all: the result page's subtitle follows
// the rows, as when the page first showed. Only a row still without its outcome keeps it at
// "not completed".
TEST_F(MultiAccountWizardServerTest, TheResultSubtitleFollowsTheRowsALateAnswerCompletes)
{
    const std::string completed = LoadResString(35153);
    const std::string notCompleted = LoadResString(61413);
    ASSERT_TRUE(SignInAs());
    struct Case
    {
        const char* name;
        const char* file;
        std::size_t sent;
        // The answer handled after the run gave its rows up.
        bool created;
        const char* login;
        const std::string& subtitle;
    };
    const Case cases[] = {
        {"the only row created", "Carol New;carol@example.com;secret\n", 1, true,
         "carol@example.com", completed},
        // The account has that address already: the server refuses it.
        {"the only row refused", "Bob Other;bob@example.com;secret\n", 1, false, "bob@example.com",
         completed},
        {"another row still without its outcome",
         "Dora New;dora@example.com;secret\nEmil New;emil@example.com;secret\n", 2, true,
         "dora@example.com", notCompleted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Signed in again after the link the case before dropped.
        ASSERT_TRUE(WaitUntil([] {
            return GetSessionContext().sessionReady &&
                   GetRightsManager().HasRight("OPERATORS_MANAGE");
        }));
        m_heldAnswers.clear();
        m_holdAnswers = true;
        MultiAccountWizardDlg* wizard = OpenWithFile(std::string(kHeader) + c.file);
        ASSERT_NE(wizard, nullptr);
        wizard->OnNext();
        ASSERT_TRUE(WaitUntil([&] { return m_heldAnswers.size() == c.sent; }));
        m_server->Drop();
        ASSERT_TRUE(
            WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }));
        EXPECT_EQ(wizard->GetSubtitle()->text().toStdString(), notCompleted);
        m_holdAnswers = false;

        GetRizerodStore().OnOperatorAdded(c.created, c.login);
        QApplication::processEvents();
        EXPECT_EQ(Status(*wizard, 0), c.created ? "Success" : "Failed");
        EXPECT_EQ(wizard->GetSubtitle()->text().toStdString(), c.subtitle);
        wizard->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_EQ(GetMultiAccountWizard(), nullptr);
    }
}

// The answer a row was told to wait for came: a link that ends afterwards took nothing from
// the row, which goes on saying what it said.
TEST_F(MultiAccountWizardServerTest, ARowWhoseAwaitedAnswerCameKeepsItsReasonAfterALinkDrop)
{
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    test::BoxRecorder boxes;
    SetMessageBoxPresenter(&boxes);
    m_holdAnswers = true;
    FinishWizardAboutToOpen(QStringLiteral("Bob Again"), QStringLiteral("bob@example.com"));
    ASSERT_EQ(ShowAccountWizard(nullptr, nullptr), IDOK);
    ASSERT_TRUE(WaitUntil([this] { return !m_heldAnswers.empty(); }));
    m_holdAnswers = false;
    MultiAccountWizardDlg* wizard =
        OpenWithFile(std::string(kHeader) + "Bob Other;bob@example.com;secret\n");
    ASSERT_NE(wizard, nullptr);
    wizard->OnNext();
    ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageResult);
    const std::string waits = LoadResString(61570);
    EXPECT_EQ(wizard->GetResultRecords()[0].preview, waits);

    QTimer::singleShot(0, [] {
        if (auto* again = qobject_cast<AccountWizardDlg*>(QApplication::activeModalWidget()))
            again->reject();
    });
    GetRizerodStore().OnOperatorAdded(false, "bob@example.com");
    ASSERT_EQ(boxes.Texts(), (std::vector<std::string>{kRefused}));

    m_server->Drop();
    ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
    ASSERT_TRUE(WaitUntil([] {
        return GetSessionContext().sessionReady && GetRightsManager().HasRight("OPERATORS_MANAGE");
    }));
    EXPECT_EQ(wizard->GetResultRecords()[0].preview, waits);
    SetMessageBoxPresenter(nullptr);
}

// A row the link's end left without an answer had no answer on its way. The login's next
// answer, once signed in again, is the single wizard's: a refusal is told in its box and opens
// that wizard again with what the operator typed, a creation is told in its box, and the bulk
// row keeps saying no answer came. So too when that answer is read just before the link ends
// once more and reaches the frame signed out, as the bulk row's own late answer would.
TEST_F(MultiAccountWizardServerTest, ALaterAnswerForALostRowsLoginGoesToTheSingleWizard)
{
    ASSERT_TRUE(SignInAs());
    InstallAccountWizard();
    struct Case
    {
        const char* what;
        const char* fileRow;
        const char* login;
        const char* typedName;
        bool linkEndsFirst;
        std::string reopened;
        std::vector<std::string> boxes;
    };
    const Case cases[] = {
        // The account has that address already: the server refuses it.
        {"refused",
         "Bob Other;bob@example.com;secret\n",
         "bob@example.com",
         "Bob Again",
         false,
         "Bob Again bob@example.com",
         {kRefused}},
        {"created",
         "Carol New;carol@example.com;secret\n",
         "carol@example.com",
         "Carol Again",
         false,
         "(not opened)",
         {FormatResString(34713, IsolateText("carol@example.com"))}},
        {"refused, handled after the link ended",
         "Bob Other;bob@example.com;secret\n",
         "bob@example.com",
         "Bob Again",
         true,
         "Bob Again bob@example.com",
         {kRefused}},
        {"created, handled after the link ended",
         "Dana New;dana@example.com;secret\n",
         "dana@example.com",
         "Dana Again",
         true,
         "(not opened)",
         {FormatResString(34713, IsolateText("dana@example.com"))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Signed in again after the link the case before dropped.
        ASSERT_TRUE(WaitUntil([] {
            return GetSessionContext().sessionReady &&
                   GetRightsManager().HasRight("OPERATORS_MANAGE");
        }));
        m_contacts.DelayAccountAnswers(testserver::Milliseconds(60000));
        test::BoxRecorder boxes;
        SetMessageBoxPresenter(&boxes);
        MultiAccountWizardDlg* wizard = OpenWithFile(std::string(kHeader) + c.fileRow);
        ASSERT_NE(wizard, nullptr);
        wizard->OnNext();
        ASSERT_TRUE(m_server->WaitForCommand(
            testserver::Pattern(std::string("VAZO0031C^secret^") + c.login + "^*"),
            test::kServerGuard));
        m_server->Drop();
        ASSERT_TRUE(
            WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }));
        const std::string lost = LoadResString(61411);
        EXPECT_EQ(wizard->GetResultRecords()[0].preview, lost);
        // The creation went with the link: the login is free on the server again.
        for (int n = 1; n < 10; ++n) {
            const std::string id = "n" + std::to_string(n);
            if (m_contacts.GetValue(id, kNetwork) == c.login)
                m_contacts.RemoveContact(id);
        }

        ASSERT_TRUE(WaitUntil([] {
            return GetSessionContext().sessionReady &&
                   GetRightsManager().HasRight("OPERATORS_MANAGE");
        }));
        m_contacts.DelayAccountAnswers(testserver::Milliseconds(0));
        m_heldAnswers.clear();
        m_holdAnswers = c.linkEndsFirst;
        FinishWizardAboutToOpen(QString::fromUtf8(c.typedName), QString::fromUtf8(c.login));
        ASSERT_EQ(ShowAccountWizard(nullptr, nullptr), IDOK);
        std::string reopened = "(not opened)";
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (auto* again = qobject_cast<AccountWizardDlg*>(QApplication::activeModalWidget())) {
                reopened = again->GetNameEdit()->text().toStdString() + " " +
                           again->GetLoginEdit()->text().toStdString();
                again->reject();
            }
        });
        watch.start(0);
        // The answer is read, and the link ends before the frame handles it.
        if (c.linkEndsFirst) {
            ASSERT_TRUE(WaitUntil([this] { return !m_heldAnswers.empty(); }));
            m_server->Drop();
            ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
            m_holdAnswers = false;
            ASSERT_EQ(m_heldAnswers.size(), 1u);
            ASSERT_EQ(m_heldAnswers[0].second, c.login);
            GetRizerodStore().OnOperatorAdded(m_heldAnswers[0].first, c.login);
        }
        const bool answered =
            WaitUntil([&] { return !boxes.Texts().empty() || reopened != "(not opened)"; });
        watch.stop();
        EXPECT_TRUE(answered) << "the answer was told nowhere";
        EXPECT_EQ(reopened, c.reopened);
        EXPECT_EQ(boxes.Texts(), c.boxes);
        EXPECT_EQ(Status(*wizard, 0), "Failed");
        EXPECT_EQ(wizard->GetResultRecords()[0].preview, lost);
        EXPECT_EQ(ProcManager::GetInstance().FindPendingProps(c.login), nullptr);
        SetMessageBoxPresenter(nullptr);
        wizard->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(MultiAccountWizardServerTest, ALostLinkEndsTheRunForTheRowsStillWaiting)
{
    m_contacts.DelayAccountAnswers(testserver::Milliseconds(60000));
    ASSERT_TRUE(SignInAs());
    MultiAccountWizardDlg* wizard =
        OpenWithFile(std::string(kHeader) + "Ann;ann@example.com;secret\n");
    ASSERT_NE(wizard, nullptr);
    wizard->OnNext();
    ASSERT_EQ(wizard->GetPage(), MultiAccountWizardDlg::kPageCreating);
    ASSERT_TRUE(m_server->WaitForCommand(testserver::Pattern("VAZO0031C^secret^ann@example.com^*"),
                                         test::kServerGuard));
    m_server->Drop();
    ASSERT_TRUE(WaitUntil([&] { return wizard->GetPage() == MultiAccountWizardDlg::kPageResult; }))
        << wizard->GetSent() << " sent, " << wizard->GetAnswered() << " answered, "
        << m_contacts.GetCalls("VAZO0031C").size() << " received";
    ASSERT_EQ(wizard->GetResultRecords().size(), 1u);
    EXPECT_EQ(Status(*wizard, 0), "Failed");
    EXPECT_EQ(wizard->GetResultRecords()[0].preview,
              "No answer came: the connection to the server ended. Check the user list before "
              "trying again.");
    EXPECT_EQ(wizard->GetSubtitle()->text().toStdString(),
              "Account creation was not completed. Verify the status of the operation.");
    EXPECT_EQ(ProcManager::GetInstance().FindPendingProps("ann@example.com"), nullptr);
    EXPECT_EQ(GetRizerodStore().GetPendingAdds(), 0);
}

} // namespace
} // namespace vexlo
