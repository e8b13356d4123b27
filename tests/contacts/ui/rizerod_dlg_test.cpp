// The contact window, offscreen, signed in to the scripted server's contacts account: the
// caption, pages keeping each other's edits, saves (and saves that fail while the link is
// down), one window per contact, the enable rules, navigation, pictures, vCard import and the
// colleague locks of the general page.

#include "contacts/ui/rizerod_dlg.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_hooks.h"
#include "contacts/rizerod_menus.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/all_field_page.h"
#include "contacts/ui/field_dlgs.h"
#include "contacts/ui/general_page.h"
#include "contacts/ui/rizerod_pages.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/text/text.h"
#include "platform/ui/commands.h"
#include "server/proc_manager.h"
#include "server/session_context.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"
#include "testserver/scenario.h"
#include "tests/support/cut_texts.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/live_objects.h"
#include "tests/support/pipe_writer.h"
#include "tests/support/qt_app.h"
#include "tests/support/shown_captions.h"
#include "tests/support/tab_keys.h"
#include "tests/support/temp_home.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QAction>
#include <QBuffer>
#include <QDir>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

using testserver::ContactCall;
using testserver::TestServer;

constexpr const char* kOwnId = "c1";
constexpr const char* kLogin = "op@example.com";
// The account of the sign-in's test server.
constexpr const char* kAccount = "1001";
// Dictionary keys.
constexpr const char* kName = "1";
constexpr const char* kGroup = "2";
constexpr const char* kCompany = "3";
constexpr const char* kNetwork = "4";
constexpr const char* kType = "5";
constexpr const char* kJob = "6";
constexpr const char* kEmail = "7";
constexpr const char* kLicence = "8";
constexpr const char* kVexlo = "9";
constexpr const char* kWorkphone = "10";
constexpr const char* kMobile = "11";

// Answers the window's questions as the test says and records every box.
class Answers final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        // Runs once, while this box is open.
        if (whileOpen)
            std::exchange(whileOpen, nullptr)();
        return request.buttons == MB_YESNO ? yesNo : IDOK;
    }
    int yesNo = IDNO;
    std::vector<std::string> texts;
    std::function<void()> whileOpen;
};

// A stand-in for the all-fields tab: one line showing and editing "job".
class JobPage final : public RizerodPage
{
public:
    explicit JobPage(QWidget* parent) : m_widget(new QWidget(parent)), edit(new QLineEdit(m_widget))
    {
        QObject::connect(edit, &QLineEdit::textEdited, [this] { modified = true; });
    }
    QWidget* GetWidget() override { return m_widget; }
    void Fill(const Rizerod& contact) override
    {
        edit->setText(QString::fromStdString(contact.GetProperty(kJob)));
    }
    void Save(Rizerod& contact) override { contact.SetProperty(kJob, edit->text().toStdString()); }
    bool IsModified() const override { return modified; }
    void ClearModified() override { modified = false; }

    QWidget* m_widget;
    QLineEdit* edit;
    bool modified = false;
};

class RizerodDlgTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        const std::vector<std::array<const char*, 3>> dictionary = {
            {kName, "name", "text"},       {kGroup, "group", "group"},
            {kCompany, "company", "text"}, {kNetwork, "ZENTRAVO", "im"},
            {kType, "type", "system"},     {kJob, "job", "text"},
            {kEmail, "email", "text"},     {kLicence, "licence", "system"},
            {kVexlo, "VEXLO", "im"},       {kWorkphone, "workphone", "phone"},
            {kMobile, "mobile", "phone"}};
        for (const auto& [key, name, type] : dictionary)
            m_contacts.SetDictionaryEntry(key, name, type, "$");
        const std::vector<std::array<const char*, 4>> values = {
            {kOwnId, kName, "Olga", ""},   {kOwnId, kNetwork, kLogin, ""},
            {kOwnId, kType, "normal", ""}, {"c2", kName, "Bob", ""},
            {"c2", kType, "normal", ""},   {"c2", kNetwork, "bob.customer", ""},
            {"c2", kJob, "Buyer", ""},     {"c3", kName, "Carl", ""},
            {"c3", kType, "normal", ""},   {"c3", kNetwork, "carl", ""},
            {"c4", kName, "Dora", ""},     {"c4", kType, "normal", ""}};
        for (const auto& [id, key, value, unused] : values)
            m_contacts.SetValue(id, key, value);
        m_contacts.SetOwnId(kOwnId);
        m_rights.Grant("normal", "APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS");
        m_rights.Grant("normal", "APPLICATION_OBJ_EDIT_SHARED_RIZERODS");
        StartServer([this](TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_contacts.Install(server, false);
        });
        UseProfile(kLogin);
        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
        ASSERT_TRUE(WaitUntil([] { return GetRizerodStore().HasRizerod("c4"); }));
        ASSERT_TRUE(Settle());
        // Carl is a colleague (of the signed-in account), Bob a customer of another one.
        m_account = GetSessionContext().GetAccountNumber();
        ASSERT_FALSE(m_account.empty());
        GetRizerodStore().FindRizerod("c3")->SetProperty(kLicence, m_account);
        GetRizerodStore().FindRizerod("c2")->SetProperty(kLicence, "2002");
        SetMessageBoxPresenter(&m_answers);
        InstallRizerodDlg();
    }

    void TearDown() override
    {
        std::vector<QPointer<RizerodDlg>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<RizerodDlg*>(widget))
                windows.emplace_back(window);
        }
        for (const QPointer<RizerodDlg>& window : windows)
            delete window.data();
        SetRizerodWindowFactory({});
        SetRizerodPageFactory(kRizerodAllFieldsPage, {});
        SetRizerodPageFactory(kRizerodHistoryPage, {});
        RizerodDlg::SetVCardFileChoosers({}, {});
        GeneralPage::SetPictureChooser({});
        SetAvatarUploader({});
        ClearRizerodIdMovers();
        SetMessageBoxPresenter(nullptr);
        SignInFixture::TearDown();
    }

    bool Settle()
    {
        return WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
    }

    static RizerodDlg* Window(const std::string& id)
    {
        return dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg(id));
    }
    static RizerodDlg& Open(const std::string& id, int page = kRizerodGeneralPage)
    {
        EXPECT_TRUE(GetRizerodStore().OpenRizerodDlg(id, nullptr, page));
        RizerodDlg* window = Window(id);
        EXPECT_NE(window, nullptr);
        return *window;
    }
    static int OpenWindows()
    {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<RizerodDlg*>(widget) && widget->isVisible() ? 1 : 0;
        return count;
    }
    // The change calls the server received.
    std::vector<ContactCall> Changes() const
    {
        std::vector<ContactCall> calls;
        for (const ContactCall& call : m_contacts.GetCalls()) {
            if (!call.procedure.starts_with("get"))
                calls.push_back(call);
        }
        return calls;
    }
    void LinkDown()
    {
        DisconnectServer();
        ASSERT_TRUE(WaitUntil([] { return !GetSessionContext().signedIn; }));
        // The session still counts as ready: the link broke under it.
        GetSessionContext().sessionReady = true;
        GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", "1");
        GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "1");
    }
    // Waits until the server is asked for a new contact's public values, among the lines it
    // received after the first `after`.
    bool WaitForPublicValuesAsked(std::size_t after = 0)
    {
        return WaitUntil([&] {
            const std::vector<std::string> lines = m_server->GetReceivedLines();
            return std::any_of(lines.begin() + static_cast<std::ptrdiff_t>(after), lines.end(),
                               [](const std::string& line) {
                                   return line.find("^getPublicRizerod^") != std::string::npos;
                               });
        });
    }
    // Ends the link and checks the boxes it brings, in any order.
    void ExpectToldOnceTheLinkEnds(std::vector<std::string> expected)
    {
        LinkDown();
        ASSERT_TRUE(WaitUntil([&] { return m_answers.texts.size() >= expected.size(); }))
            << ::testing::PrintToString(m_answers.texts);
        platform::PumpMessages();
        std::vector<std::string> told = m_answers.texts;
        std::sort(told.begin(), told.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(told, expected);
    }
    static QLineEdit* NameEdit(RizerodDlg& window)
    {
        return window.GetGeneralPage().Edit(GeneralPage::kNameId);
    }

    // Pictures and settings in folders of this test alone (tests run side by side).
    test::ScopedXdgHome m_home;
    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    Answers m_answers;
    std::string m_account;
};

// --- caption
// ---------------------------------------------------------------------------------------

struct CaptionCase
{
    const char* name;
    std::vector<std::pair<const char*, const char*>> values; // key, value
    bool isUser;
    const char* typed;
    const char* caption;
};

void PrintTo(const CaptionCase& c, std::ostream* os)
{
    *os << c.name;
}

class RizerodDlgCaptionTest : public RizerodDlgTest,
                              public ::testing::WithParamInterface<CaptionCase>
{
};

TEST_P(RizerodDlgCaptionTest, FollowsTheTypedNameThenTheStoredValues)
{
    const CaptionCase& c = GetParam();
    Props props;
    for (const auto& [key, value] : c.values)
        props[key] = value;
    RizerodDlg window;
    window.LoadRizerod(Rizerod("x1", props, true), c.isUser, true);
    window.Create(RizerodDlg::IDD, nullptr);
    if (c.typed)
        NameEdit(window)->setText(QString::fromUtf8(c.typed));
    EXPECT_EQ(window.windowTitle().toStdString(), c.caption);
}

INSTANTIATE_TEST_SUITE_P(
    Captions, RizerodDlgCaptionTest,
    ::testing::Values(
        CaptionCase{"StoredName",
                    {{kName, "Bob"}, {kNetwork, "bob"}},
                    false,
                    nullptr,
                    "\u2068Bob\u2069 - Rizerod"},
        CaptionCase{"TypedName", {{kName, "Bob"}}, false, "Robert", "\u2068Robert\u2069 - Rizerod"},
        CaptionCase{"EmptiedNameShowsTheStoredName",
                    {{kName, "Bob"}, {kNetwork, "bob.n"}},
                    false,
                    "",
                    "\u2068Bob\u2069 - Rizerod"},
        CaptionCase{"ThenTheNetworkId",
                    {{kNetwork, "bob.n"}, {kEmail, "b@x"}},
                    false,
                    nullptr,
                    "\u2068bob.n\u2069 - Rizerod"},
        CaptionCase{"ThenTheEmail", {{kEmail, "b@x"}}, false, nullptr, "\u2068b@x\u2069 - Rizerod"},
        CaptionCase{"NothingStored", {}, false, nullptr, " - Rizerod"},
        CaptionCase{"AUser", {{kName, "Carl"}}, true, "Carl L", "\u2068Carl L\u2069 - User"},
        CaptionCase{"AColleagueIsAUser",
                    {{kName, "Carl"}, {kNetwork, "carl"}, {kLicence, kAccount}},
                    false,
                    nullptr,
                    "\u2068Carl\u2069 - User"}));

// --- pages
// ------------------------------------------------------------------------------------------

// The general page's captions read in the operator's language.
TEST(GeneralPageTest, CaptionsComeInTheLoadedLanguage)
{
    test::EnsureQApplication();
    test::ExpectCaptionsFollowTheLanguage(
        [] {
            GeneralPage page;
            page.show();
            return test::ShownCaptions(page);
        },
        {{61781, "Full Name:"},
         {61782, "Job Title:"},
         {61783, "Company:"},
         {61784, "Group:"},
         {61785, "E-mail:"},
         {61780, "Web address:"}});
}

TEST_F(RizerodDlgTest, ATabSwitchKeepsTheEditsOfBothPages)
{
    SetRizerodPageFactory(kRizerodAllFieldsPage, [](RizerodDlg&, QWidget* parent) {
        return std::make_unique<JobPage>(parent);
    });
    RizerodDlg& window = Open("c2");
    auto* jobs = dynamic_cast<JobPage*>(window.GetPage(kRizerodAllFieldsPage));
    ASSERT_NE(jobs, nullptr);
    NameEdit(window)->setText(QStringLiteral("Robert"));
    window.GetTabs()->setCurrentIndex(3); // All Fields, as a click
    EXPECT_EQ(window.GetCurrentPage(), kRizerodAllFieldsPage);
    EXPECT_EQ(window.GetPreviousPage(), kRizerodGeneralPage);
    EXPECT_EQ(jobs->edit->text().toStdString(), "Buyer");
    jobs->edit->setText(QStringLiteral("Chief buyer"));
    window.GetTabs()->setCurrentIndex(0);
    EXPECT_EQ(NameEdit(window)->text().toStdString(), "Robert");
    EXPECT_EQ(window.GetGeneralPage().Edit(GeneralPage::kJobId)->text().toStdString(),
              "Chief buyer");
    window.GetTabs()->setCurrentIndex(3);
    EXPECT_EQ(jobs->edit->text().toStdString(), "Chief buyer");
}

// By keyboard: Tab in the address and in the notes goes on to the next control, types no tab
// character into them and leaves the contact unchanged; Shift+Tab comes back.
TEST_F(RizerodDlgTest, TabLeavesTheAddressAndTheNotesWithoutChangingTheContact)
{
    RizerodDlg& window = Open("c2");
    ASSERT_TRUE(window.isVisible());
    GeneralPage& page = window.GetGeneralPage();
    for (const int id : {GeneralPage::kAddressId, GeneralPage::kNotesId}) {
        SCOPED_TRACE(id);
        QPlainTextEdit* field = page.TextEdit(id);
        const QString shown = field->toPlainText();
        field->moveCursor(QTextCursor::End);
        field->setFocus();
        ASSERT_EQ(window.focusWidget(), field);
        test::TypeTab(field);
        EXPECT_NE(window.focusWidget(), field);
        EXPECT_EQ(field->toPlainText(), shown);
        EXPECT_FALSE(page.IsModified());
        test::TypeTab(window.focusWidget(), true);
        EXPECT_EQ(window.focusWidget(), field) << "Shift+Tab comes back";
    }
}

TEST_F(RizerodDlgTest, EveryTabShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    for (const auto& [pointSize, id] : {std::pair{0, "c2"}, std::pair{14, "c4"}}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        RizerodDlg& window = Open(id);
        for (int tab = 0; tab < window.GetTabs()->count(); ++tab) {
            window.GetTabs()->setCurrentIndex(tab);
            QApplication::processEvents();
            for (const std::string& cut : test::CutTexts(window))
                ADD_FAILURE() << "tab " << tab << ", " << pointSize << " pt: " << cut;
            for (const std::string& cut : test::CutHeaders(window))
                ADD_FAILURE() << "tab " << tab << ", " << pointSize << " pt: " << cut;
        }
        if (pointSize == 0) {
            EXPECT_TRUE(test::FitsSmallScreen(window));
        }
    }
}

TEST_F(RizerodDlgTest, UninstalledTabsShowAnEmptyPage)
{
    RizerodDlg& window = Open("c2", kRizerodHistoryPage);
    EXPECT_EQ(window.GetTabs()->count(), 4);
    EXPECT_EQ(window.GetTabs()->currentIndex(), 1);
    EXPECT_EQ(window.GetTabs()->tabText(1).toStdString(), "Chat History");
    EXPECT_EQ(window.GetPage(kRizerodHistoryPage), nullptr);
    EXPECT_NE(window.GetTabs()->widget(1), nullptr);
}

TEST_F(RizerodDlgTest, SaveSendsTheChangedValuesToTheServer)
{
    RizerodDlg& window = Open("c2");
    NameEdit(window)->setText(QStringLiteral("  Robert "));
    window.GetGeneralPage().Edit(GeneralPage::kJobId)->setText(QStringLiteral("Chief buyer"));
    EXPECT_TRUE(window.IsModified());
    ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(window.IsModified());
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "name"), "Robert");
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "job"), "Chief buyer");
    EXPECT_EQ(m_contacts.GetValue("c2", kName), "Robert");
    EXPECT_EQ(m_contacts.GetValue("c2", kJob), "Chief buyer");
    EXPECT_EQ(Changes().size(), 2u);
}

TEST_F(RizerodDlgTest, SaveSendsOnlyWhatTheOperatorChangedNotAColleaguesLaterChange)
{
    RizerodDlg& window = Open("c2");
    NameEdit(window)->setText(QStringLiteral("Robert"));
    // Meanwhile a colleague changes the job title; the store hears of it, the open window
    // still shows the old one.
    GetRizerodStore().FindRizerod("c2")->SetProperty(kJob, "Head of purchasing");
    ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(Settle());
    const std::vector<ContactCall> calls = Changes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].procedure, "setRizerodProperty");
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"c2", kName, "Robert"}));
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "job"), "Head of purchasing");

    // A second save from the same window sends nothing it sent before.
    window.GetGeneralPage().Edit(GeneralPage::kCompanyId)->setText(QStringLiteral("Acme"));
    ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Changes().size(), 2u);
    EXPECT_EQ(Changes()[1].arguments, (std::vector<std::string>{"c2", kCompany, "Acme"}));
}

TEST_F(RizerodDlgTest, SaveWithTheHistoryTabSelectedSendsNoUnpassedEdits)
{
    RizerodDlg& window = Open("c2");
    NameEdit(window)->setText(QStringLiteral("Robert"));
    window.SelectPage(kRizerodHistoryPage); // from code: no page data moves
    ASSERT_TRUE(window.Save());
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(Changes().empty());
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "name"), "Bob");
}

// What a box shows may differ from the stored value (cut to the box's length, bytes that are
// not UTF-8, a lone CR): a save with the boxes left as they were sends nothing, whatever the
// server or a colleague stored; what the operator changes is still sent.
TEST_F(RizerodDlgTest, ASaveWithoutAnEditSendsNothingWhateverTheStoredValues)
{
    constexpr const char* kNotes = "12";
    constexpr const char* kAddress = "13";
    constexpr const char* kWebsite = "14";
    for (const auto& [key, name] : {std::pair{kNotes, "notes"}, std::pair{kAddress, "address"},
                                    std::pair{kWebsite, "website"}}) {
        m_contacts.SetDictionaryEntry(key, name, "text", "$");
        GetRizerodStore().AddDictionaryRow(key, name, "text", "$");
    }
    // Every box of the page: the fixed ones, the group, both texts and two chosen lines.
    const std::vector<const char*> keys = {kName,  kJob,     kCompany, kGroup,   kEmail,
                                           kNotes, kAddress, kWebsite, kNetwork, kWorkphone};
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        for (const char* key : keys) {
            m_contacts.SetValue("c2", key, row.text);
            GetRizerodStore().FindRizerod("c2")->SetProperty(key, row.text);
        }
        const std::size_t before = Changes().size();
        RizerodDlg& window = Open("c2");
        ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Changes().size(), before);
        for (const char* key : keys)
            EXPECT_TRUE(m_contacts.GetValue("c2", key) == row.text) << key; // bytes, unprinted

        // A real edit is sent, and only it.
        GeneralPage& page = window.GetGeneralPage();
        const std::size_t sentBefore = Changes().size();
        page.Edit(GeneralPage::kJobId)->setText(QStringLiteral("Chief buyer"));
        page.TextEdit(GeneralPage::kNotesId)->setPlainText(QStringLiteral("first\nsecond"));
        ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(Settle());
        std::vector<std::vector<std::string>> arguments;
        for (const ContactCall& call : Changes())
            arguments.push_back(call.arguments);
        arguments.erase(arguments.begin(),
                        arguments.begin() + static_cast<std::ptrdiff_t>(sentBefore));
        std::sort(arguments.begin(), arguments.end());
        EXPECT_EQ(arguments, (std::vector<std::vector<std::string>>{
                                 {"c2", kNotes, "first\r\nsecond"}, {"c2", kJob, "Chief buyer"}}));
        EXPECT_TRUE(m_contacts.GetValue("c2", kName) == row.text);
        delete &window;
    }
}

// Notes longer than the box takes are cut to its length, and a character beyond the basic
// plane (an emoji, two UTF-16 units) across the cut goes whole: half of one would be saved
// as a character of its own.
TEST_F(RizerodDlgTest, NotesCutToTheirLengthKeepWholeCharacters)
{
    constexpr const char* kNotes = "12";
    m_contacts.SetDictionaryEntry(kNotes, "notes", "text", "$");
    GetRizerodStore().AddDictionaryRow(kNotes, "notes", "text", "$");
    const QString smile = QStringLiteral("\U0001F600");
    const qsizetype limit = GeneralPage::kNotesLimit;
    const QString accented = QStringLiteral("e\u0301");
    const QString flag = QStringLiteral("\U0001F1F8\U0001F1EA");
    const struct
    {
        const char* label;
        QString typed;
        QString kept;
    } cases[] = {
        {"an emoji across the cut goes", QString(limit - 1, u'a') + smile + u'b',
         QString(limit - 1, u'a')},
        {"an emoji that ends at the cut stays", QString(limit - 2, u'a') + smile + u'b',
         QString(limit - 2, u'a') + smile},
        {"a text of the box's length stays whole", QString(limit - 3, u'a') + smile + u'c',
         QString(limit - 3, u'a') + smile + u'c'},
        // A letter followed by its combining accent is one letter to the operator: without
        // the accent another letter would be saved.
        {"a letter and its accent across the cut go", QString(limit - 1, u'a') + accented + u'b',
         QString(limit - 1, u'a')},
        {"a letter and its accent that end at the cut stay",
         QString(limit - 2, u'a') + accented + u'b', QString(limit - 2, u'a') + accented},
        {"a flag across the cut goes", QString(limit - 2, u'a') + flag + u'b',
         QString(limit - 2, u'a')},
        // One letter under more marks than the box holds: cut among its marks rather than
        // leaving the notes empty.
        {"a letter under too many marks keeps the box's length",
         u'e' + QString(limit + 10, QChar(0x0301)), u'e' + QString(limit - 1, QChar(0x0301))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RizerodDlg& window = Open("c2");
        const std::size_t before = Changes().size();
        QPlainTextEdit* notes = window.GetGeneralPage().TextEdit(GeneralPage::kNotesId);
        notes->setPlainText(c.typed);
        EXPECT_EQ(notes->toPlainText(), c.kept);
        ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(Settle());
        const std::vector<ContactCall> calls = Changes();
        ASSERT_EQ(calls.size(), before + 1);
        EXPECT_EQ(calls.back().arguments,
                  (std::vector<std::string>{"c2", kNotes, c.kept.toStdString()}));
        delete &window;
    }
}

// An own-network id in capitals stays as the server has it only when it is the server's: one
// the page got from a card or with a new contact's first values is saved in lower case.
TEST_F(RizerodDlgTest, AnOwnNetworkIdNotTheServersIsSavedInLowerCase)
{
    struct Case
    {
        const char* name;
        std::function<RizerodDlg*()> open; // the window, the id shown on the general page
        const char* expected;
        const char* shown = "Anna.Smith";
    };
    QTemporaryDir dir;
    const std::string card = dir.filePath(QStringLiteral("anna.vcf")).toStdString();
    std::ofstream(card, std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:2.1\r\nIMPP:zentravo:Anna.Smith\r\nEND:VCARD\r\n";
    RizerodDlg::SetVCardFileChoosers([&card](QWidget*, const std::string&) { return card; }, {});
    const std::vector<Case> cases = {
        {"left as the server has it",
         [this] {
             m_contacts.SetValue("c2", kNetwork, "Anna.Smith");
             GetRizerodStore().FindRizerod("c2")->SetProperty(kNetwork, "Anna.Smith");
             return &Open("c2");
         },
         "Anna.Smith"},
        {"read from a card",
         [] {
             RizerodDlg* window = &Open("c2");
             window->RunCommand(RizerodDlg::kCmdImportVCard);
             return window;
         },
         "anna.smith"},
        {"a new contact's first value",
         [] {
             const Props first = {{kName, "Anna"}, {kNetwork, "Anna.Smith"}};
             EXPECT_TRUE(GetRizerodStore().ShowAddRizerodDialogWithProps(nullptr, first, true));
             RizerodDlg* window = nullptr;
             for (QWidget* widget : QApplication::topLevelWidgets()) {
                 auto* dlg = qobject_cast<RizerodDlg*>(widget);
                 if (dlg && GetRizerodStore().IsNewRizerod(dlg->GetRizerod()))
                     window = dlg;
             }
             return window;
         },
         "anna.smith"},
        // Last: from here on the windows have the tab of all fields.
        {"typed on the tab of all fields",
         [] {
             InstallAllFieldPage();
             RizerodDlg* window = &Open("c2");
             QTabWidget* tabs = window->GetTabs();
             for (int index = 0; index < tabs->count(); ++index) {
                 if (window->GetCurrentPage() != kRizerodAllFieldsPage)
                     tabs->setCurrentIndex(index);
             }
             RizerodPage* tab = window->GetPage(kRizerodAllFieldsPage);
             auto* page = tab ? qobject_cast<AllFieldPage*>(tab->GetWidget()) : nullptr;
             if (!page || window->GetCurrentPage() != kRizerodAllFieldsPage)
                 return static_cast<RizerodDlg*>(nullptr);
             const QTreeWidget& report = *page->GetReport();
             for (int row = 0; row < report.topLevelItemCount(); ++row) {
                 QTreeWidgetItem* item = report.topLevelItem(row);
                 if (item->data(0, AllFieldPage::kKeyRole).toString() == QLatin1String(kNetwork))
                     item->setText(1, QStringLiteral("Anna.Smith"));
             }
             tabs->setCurrentIndex(0);
             return window;
         },
         "anna.smith", "anna.smith"}, // the tab keeps a typed id in lower case itself
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        m_contacts.SetValue("c2", kNetwork, "bob.customer");
        GetRizerodStore().FindRizerod("c2")->SetProperty(kNetwork, "bob.customer");
        QPointer<RizerodDlg> window = row.open();
        ASSERT_NE(window, nullptr);
        const std::string before = window->GetRizerod().GetId();
        EXPECT_EQ(window->GetGeneralPage().Edit(643)->text().toStdString(), row.shown);
        ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(Settle());
        ASSERT_TRUE(WaitUntil([&] { return !window->IsCreating(); }));
        ASSERT_TRUE(Settle());
        const std::string id = window->GetRizerod().GetId();
        EXPECT_EQ(before == "c2", id == "c2");
        EXPECT_EQ(m_contacts.GetValue(id, kNetwork), row.expected);
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty(id, "ZENTRAVO"), row.expected);
        delete window.data();
    }
}

TEST_F(RizerodDlgTest, ANewContactIsAddedAndItsWindowTakesTheServerId)
{
    ASSERT_TRUE(GetRizerodStore().ShowAddRizerodDialog(nullptr));
    RizerodDlg* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dlg = qobject_cast<RizerodDlg*>(widget))
            window = dlg;
    ASSERT_NE(window, nullptr);
    const std::string temporaryId = window->GetRizerod().GetId();
    EXPECT_EQ(Window(temporaryId), window);
    EXPECT_TRUE(window->GetRizerod().IsShared()) << "the operator may edit shared contacts";
    NameEdit(*window)->setText(QStringLiteral("Nina"));
    ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(WaitUntil([&] { return window->GetRizerod().GetId() != temporaryId; }));
    ASSERT_TRUE(Settle());
    const std::string newId = window->GetRizerod().GetId();
    EXPECT_EQ(Window(newId), window);
    EXPECT_EQ(Window(temporaryId), nullptr);
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty(newId, "name"), "Nina");
    EXPECT_EQ(m_contacts.GetValue(newId, kName), "Nina");
}

// A person outside the list (a "temporary" entry, as a chat with a stranger makes) is added
// by the first save of its window; from then on the window shows a contact of the list, and
// later saves change that contact instead of adding the person again.
TEST_F(RizerodDlgTest, APersonOutsideTheListIsAddedOnceThenChanged)
{
    RizerodStore& store = GetRizerodStore();
    ASSERT_TRUE(store.InsertRizerod("t1", {{kName, "Tina"}, {kType, "temporary"}}, false));
    RizerodDlg& window = Open("t1");
    window.GetGeneralPage().Edit(GeneralPage::kJobId)->setText(QStringLiteral("Buyer"));
    ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(WaitUntil([&] { return window.GetRizerod().GetId() != "t1"; }));
    ASSERT_TRUE(Settle());
    const std::string newId = window.GetRizerod().GetId();
    EXPECT_EQ(m_contacts.GetValue(newId, kType), "normal");
    EXPECT_FALSE(store.IsTemporary(newId));

    window.GetGeneralPage().Edit(GeneralPage::kJobId)->setText(QStringLiteral("Chief buyer"));
    ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 1u);
    EXPECT_EQ(window.GetRizerod().GetId(), newId);
    EXPECT_EQ(m_contacts.GetValue(newId, kJob), "Chief buyer");
    const std::vector<ContactCall> calls = m_contacts.GetCalls("setRizerodProperty");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().arguments, (std::vector<std::string>{newId, kJob, "Chief buyer"}));
}

// The window the contact store opened for a new contact.
RizerodDlg* OpenNewContactWindow()
{
    EXPECT_TRUE(GetRizerodStore().ShowAddRizerodDialog(nullptr));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<RizerodDlg*>(widget);
        if (window && !GetRizerodStore().HasRizerod(window->GetRizerod().GetId()))
            return window;
    }
    return nullptr;
}

constexpr int kSaveCommands[] = {RizerodDlg::kCmdSave, RizerodDlg::kCmdSaveAndClose,
                                 RizerodDlg::kCmdSaveAndNew};

// Until the server has named the new contact's id, neither a second Save nor Save and Close
// sends the creation again: the contact is added once, the caption says it is being saved,
// and what was typed meanwhile stays for the next save.
TEST_F(RizerodDlgTest, ANewContactIsCreatedOnceWhileItsCreationWaits)
{
    RizerodDlg* window = OpenNewContactWindow();
    ASSERT_NE(window, nullptr);
    QPointer<RizerodDlg> alive(window);
    const std::string temporaryId = window->GetRizerod().GetId();
    NameEdit(*window)->setText(QStringLiteral("Nina"));
    ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));

    EXPECT_TRUE(window->IsCreating());
    EXPECT_NE(window->windowTitle().toStdString().find("Saving..."), std::string::npos)
        << window->windowTitle().toStdString();
    for (int command : kSaveCommands) {
        SCOPED_TRACE(command);
        EXPECT_FALSE(window->IsCommandEnabled(command));
        EXPECT_FALSE(window->RunCommand(command));
    }
    NameEdit(*window)->setText(QStringLiteral("Nina Berg"));
    EXPECT_FALSE(window->Save());
    ASSERT_TRUE(alive);

    ASSERT_TRUE(WaitUntil([&] { return window->GetRizerod().GetId() != temporaryId; }));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 1u);
    const std::string newId = window->GetRizerod().GetId();
    EXPECT_EQ(m_contacts.GetValue(newId, kName), "Nina");
    EXPECT_FALSE(window->IsCreating());
    EXPECT_EQ(window->windowTitle().toStdString().find("Saving..."), std::string::npos);
    EXPECT_TRUE(window->IsCommandEnabled(RizerodDlg::kCmdSave));
    EXPECT_TRUE(window->IsModified());
    EXPECT_EQ(NameEdit(*window)->text().toStdString(), "Nina Berg");
    EXPECT_TRUE(m_answers.texts.empty());

    // The next save changes the contact the server created.
    ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 1u);
    EXPECT_EQ(m_contacts.GetValue(newId, kName), "Nina Berg");
}

// "Save and New" moves the window on to a fresh contact while the first one's creation
// waits: the fresh contact can be saved at once, it is not the one being created.
TEST_F(RizerodDlgTest, SaveAndNewLeavesTheFreshContactSaveable)
{
    RizerodDlg* window = OpenNewContactWindow();
    ASSERT_NE(window, nullptr);
    NameEdit(*window)->setText(QStringLiteral("Nina"));
    ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSaveAndNew));
    EXPECT_FALSE(window->IsCreating());
    // As the toolbar shows them, not only as they would be asked for.
    for (int command : kSaveCommands) {
        SCOPED_TRACE(command);
        EXPECT_TRUE(window->GetRouter().GetAction(command)->isEnabled());
    }
    ASSERT_TRUE(Settle());
}

// A creation the server refused, or that the end of the link failed, leaves the contact in
// the window, marked changed and saveable again, and says so once.
TEST_F(RizerodDlgTest, AFailedCreationKeepsTheContactAndLetsTheOperatorSaveAgain)
{
    for (const bool linkEnds : {false, true}) {
        SCOPED_TRACE(linkEnds ? "the link ends" : "the server refuses");
        m_answers.texts.clear();
        if (!linkEnds)
            m_contacts.RefuseCall("addRizerod", 1);
        RizerodDlg* window = OpenNewContactWindow();
        ASSERT_NE(window, nullptr);
        const std::string temporaryId = window->GetRizerod().GetId();
        NameEdit(*window)->setText(QStringLiteral("Nina"));
        ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(window->IsCreating());
        if (linkEnds)
            LinkDown();

        ASSERT_TRUE(WaitUntil([&] { return !window->IsCreating(); }));
        EXPECT_EQ(window->GetRizerod().GetId(), temporaryId);
        EXPECT_EQ(Window(temporaryId), window);
        EXPECT_TRUE(window->IsModified()) << "closing asks before the contact is dropped";
        EXPECT_EQ(NameEdit(*window)->text().toStdString(), "Nina");
        EXPECT_EQ(window->windowTitle().toStdString().find("Saving..."), std::string::npos);
        ASSERT_EQ(m_answers.texts.size(), 1u);
        EXPECT_EQ(m_answers.texts[0].rfind("The new contact could not be created", 0), 0u)
            << m_answers.texts[0];
        for (int command : kSaveCommands)
            EXPECT_TRUE(window->IsCommandEnabled(command)) << command;
        if (linkEnds)
            break;

        ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(WaitUntil([&] { return window->GetRizerod().GetId() != temporaryId; }));
        ASSERT_TRUE(Settle());
        const std::vector<ContactCall> additions = m_contacts.GetCalls("addRizerod");
        ASSERT_EQ(additions.size(), 2u);
        EXPECT_TRUE(additions[0].refused);
        EXPECT_FALSE(additions[1].refused);
        EXPECT_EQ(m_contacts.GetValue(window->GetRizerod().GetId(), kName), "Nina");
        EXPECT_FALSE(window->IsModified());
    }
}

// The server named the new contact, then the public values that were to fill its gaps never
// came before the link ended: the contact exists all the same. The window holds it under
// the server's id, so saving again changes it rather than adding a second one, and keeps
// what was typed as changes, since none of it reached the server.
TEST_F(RizerodDlgTest, ACreationWhosePublicValuesNeverCameIsNotAddedTwice)
{
    m_server->Always(testserver::When("VAZO0084C^*^getPublicRizerod^*"));
    const Props typed = {{kName, "Nina"}, {kNetwork, "nina.n"}};
    ASSERT_TRUE(GetRizerodStore().ShowAddRizerodDialogWithProps(nullptr, typed, true));
    RizerodDlg* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dlg = qobject_cast<RizerodDlg*>(widget);
        if (dlg && GetRizerodStore().IsNewRizerod(dlg->GetRizerod()))
            window = dlg;
    }
    ASSERT_NE(window, nullptr);
    const std::string temporaryId = window->GetRizerod().GetId();
    ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(WaitForPublicValuesAsked())
        << ::testing::PrintToString(m_server->GetReceivedLines());
    EXPECT_TRUE(window->IsCreating());

    LinkDown();
    ASSERT_TRUE(WaitUntil([&] { return !window->IsCreating(); }));
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 1u);
    const std::string newId = window->GetRizerod().GetId();
    EXPECT_NE(newId, temporaryId);
    EXPECT_TRUE(m_contacts.FindContact(newId).has_value());
    EXPECT_EQ(Window(newId), window);
    EXPECT_FALSE(GetRizerodStore().IsNewRizerod(window->GetRizerod()));
    EXPECT_EQ(NameEdit(*window)->text().toStdString(), "Nina");
    EXPECT_TRUE(window->IsModified()) << "closing asks before what was typed is dropped";
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0].rfind("The contact could not be saved", 0), 0u)
        << m_answers.texts[0];
}

// Closing the window while the server has not answered its new contact's creation, with
// changes typed since: "Yes" to saving them cannot save them yet. The operator hears so, and
// the window stays with them; "No" then closes it.
TEST_F(RizerodDlgTest, ClosingWhileTheCreationWaitsSaysTheChangesCannotBeSavedYet)
{
    m_server->Always(testserver::When("VAZO0084C^*^addRizerod^*"));
    RizerodDlg* window = OpenNewContactWindow();
    ASSERT_NE(window, nullptr);
    QPointer<RizerodDlg> alive(window);
    NameEdit(*window)->setText(QStringLiteral("Nina"));
    ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(window->IsCreating());
    NameEdit(*window)->setText(QStringLiteral("Nina Berg"));
    m_answers.yesNo = IDYES;
    window->RunCommand(RizerodDlg::kCmdClose);
    platform::PumpMessages();

    ASSERT_TRUE(alive);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->IsModified());
    EXPECT_EQ(NameEdit(*window)->text().toStdString(), "Nina Berg");
    ASSERT_EQ(m_answers.texts.size(), 2u);
    EXPECT_EQ(m_answers.texts[1].rfind("Your changes were not saved yet", 0), 0u)
        << m_answers.texts[1];
    EXPECT_EQ(ProcManager::GetInstance().GetPendingCount(), 1u) << "the first creation alone";

    m_answers.yesNo = IDNO;
    window->RunCommand(RizerodDlg::kCmdClose);
    platform::PumpMessages();
    EXPECT_TRUE(!alive || !window->isVisible());
}

// A new contact window opened with the typed values, as the search offers a person of the
// own network: the server's public values of that id are fetched once the server named it.
RizerodDlg* OpenNewNetworkContactWindow(const std::string& network)
{
    std::vector<QWidget*> before;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<RizerodDlg*>(widget))
            before.push_back(widget);
    }
    EXPECT_TRUE(
        GetRizerodStore().ShowAddRizerodDialogWithProps(nullptr, {{kNetwork, network}}, true));
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* window = qobject_cast<RizerodDlg*>(widget);
        if (window && std::find(before.begin(), before.end(), widget) == before.end())
            return window;
    }
    return nullptr;
}

// The server named a new contact, then the link ended before its typed values went out after
// it. A window that still shows the contact keeps them as changes; one that left it (closed,
// or moved on to a fresh contact) holds them no more, so the operator is told, naming the
// contact, that the details must be typed again, not left believing all was saved.
TEST_F(RizerodDlgTest, ACreatedContactWhoseValuesWereLostIsToldOnceItsWindowLeftIt)
{
    m_server->Always(testserver::When("VAZO0084C^*^getPublicRizerod^*"));
    struct Case
    {
        const char* name;
        std::string typed;
        // What the operator does once the save went out (nothing when empty).
        std::function<void(RizerodDlg&)> then;
        int command;
        bool windowKeepsIt;
    };
    Answers& answers = m_answers;
    const Case cases[] = {
        {"SaveAndClose", "Nina <b>%1</b>", {}, RizerodDlg::kCmdSaveAndClose, false},
        {"ClosedAfterTheWaitNotice", "Olaf %2 \xE2\x80\xAE",
         [&answers](RizerodDlg& window) {
             NameEdit(window)->setText(QStringLiteral("Olaf Berg"));
             answers.yesNo = IDYES;
             window.RunCommand(RizerodDlg::kCmdClose);
             answers.yesNo = IDNO;
             window.RunCommand(RizerodDlg::kCmdClose);
         },
         RizerodDlg::kCmdSave, false},
        {"SaveAndNew", "Pia\nPia", {}, RizerodDlg::kCmdSaveAndNew, false},
        {"SaveKeepsTheWindow", "Rita", {}, RizerodDlg::kCmdSave, true},
    };
    std::vector<std::string> expected;
    std::vector<QPointer<RizerodDlg>> kept;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t asked = m_server->GetReceivedLines().size();
        RizerodDlg* window = OpenNewNetworkContactWindow(std::string(c.name) + ".n");
        ASSERT_NE(window, nullptr);
        NameEdit(*window)->setText(QString::fromStdString(c.typed));
        window->CollectPages();
        const std::string sent = window->GetRizerod().GetProperty(kName);
        ASSERT_TRUE(window->RunCommand(c.command));
        ASSERT_TRUE(WaitForPublicValuesAsked(asked));
        if (c.then)
            c.then(*window);
        platform::PumpMessages();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (c.windowKeepsIt) {
            kept.emplace_back(window);
            expected.push_back(LoadResString(61341));
        } else {
            expected.push_back(FormatResString(61766, IsolateText(sent)));
        }
    }
    m_answers.texts.clear();

    ExpectToldOnceTheLinkEnds(expected);
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), std::size(cases));
    for (const QPointer<RizerodDlg>& window : kept) {
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->IsModified());
    }
}

// The contact's name in that notice is outside text: it stays the same characters, set apart
// from the program's words, whatever it holds.
TEST_F(RizerodDlgTest, TheLostValuesNoticeIsolatesTheContactsName)
{
    m_server->Always(testserver::When("VAZO0084C^*^getPublicRizerod^*"));
    std::vector<std::string> expected;
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        const std::size_t asked = m_server->GetReceivedLines().size();
        RizerodDlg* window = OpenNewNetworkContactWindow("nina.n");
        ASSERT_NE(window, nullptr);
        NameEdit(*window)->setText(QString::fromStdString(row.text));
        window->CollectPages();
        const std::string sent = window->GetRizerod().GetProperty(kName);
        ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSaveAndClose));
        ASSERT_TRUE(WaitForPublicValuesAsked(asked));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        expected.push_back(FormatResString(61766, IsolateText(sent.empty() ? "nina.n" : sent)));
    }
    ASSERT_TRUE(m_answers.texts.empty()) << ::testing::PrintToString(m_answers.texts);

    ExpectToldOnceTheLinkEnds(expected);
}

TEST_F(RizerodDlgTest, SaveAndNewEmptiesTheWindowOnlyAfterASave)
{
    RizerodDlg& window = Open("c2");
    NameEdit(window)->setText(QStringLiteral("Robert"));
    ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSaveAndNew));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(m_contacts.GetValue("c2", kName), "Robert");
    const std::string fresh = window.GetRizerod().GetId();
    EXPECT_NE(fresh, "c2");
    EXPECT_EQ(Window(fresh), &window);
    EXPECT_EQ(Window("c2"), nullptr);
    EXPECT_FALSE(window.GetRizerod().IsShared());
    EXPECT_TRUE(NameEdit(window)->text().isEmpty());
    EXPECT_TRUE(window.GetGeneralPage().Edit(GeneralPage::kJobId)->text().isEmpty());
    EXPECT_FALSE(window.IsModified());

    NameEdit(window)->setText(QStringLiteral("Nina"));
    LinkDown();
    window.RunCommand(RizerodDlg::kCmdSaveAndNew);
    EXPECT_EQ(window.GetRizerod().GetId(), fresh);
    EXPECT_EQ(NameEdit(window)->text().toStdString(), "Nina");
    EXPECT_TRUE(window.IsModified());
}

TEST_F(RizerodDlgTest, ALineShowsThePropertyChosenForIt)
{
    RizerodDlg& window = Open("c2");
    GeneralPage& page = window.GetGeneralPage();
    EXPECT_EQ(page.SlotLabel(7)->text().toStdString(), "Mobile");
    page.Edit(637)->setText(QStringLiteral("555 0100")); // typed before the choice: kept
    std::vector<std::string> offered;
    GeneralPage::SetSlotMenuChooser([&offered](const platform::Menu& menu, QWidget*) {
        for (int i = 0; i < menu.GetMenuItemCount(); ++i)
            offered.push_back(std::to_string(menu.GetMenuItemID(i)));
        return 7u; // "email"
    });
    page.ChooseSlotProperty(7);
    GeneralPage::SetSlotMenuChooser({});
    // System entries are not offered.
    EXPECT_EQ(std::count(offered.begin(), offered.end(), kType), 0);
    EXPECT_EQ(std::count(offered.begin(), offered.end(), kEmail), 1);
    EXPECT_EQ(page.GetSlotKey(7), kEmail);
    EXPECT_EQ(page.SlotLabel(7)->text().toStdString(), "E-mail");
    EXPECT_EQ(page.Edit(637)->text().toStdString(), "555 0100");
    page.Edit(638)->setText(QStringLiteral("bob@example.com"));
    Rizerod saved("c2", {}, true);
    page.Save(saved);
    EXPECT_EQ(saved.GetProperty(kEmail), "bob@example.com");
    EXPECT_EQ(saved.GetProperty(kWorkphone), "555 0100");
    EXPECT_EQ(saved.GetProperty(kMobile), "");
}

// Two boxes showing the same property: a value typed in one wins over the other left as it
// was, whichever of them comes first; an own-network id typed so is still kept in lower case.
TEST_F(RizerodDlgTest, ATypedValueWinsOverAnUntouchedBoxOfTheSameProperty)
{
    struct Case
    {
        const char* name;
        int slot;        // the line chosen for the property
        const char* key; // the property
        int typedIn;     // the box typed in
        const char* typed;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"the e-mail line before a line chosen for it", 7, kEmail, GeneralPage::kEmailId,
         "bob@example.com", "bob@example.com"},
        {"a phone line before another chosen for it", 8, kWorkphone, 637, "555 0100", "555 0100"},
        {"an own-network line before another chosen for it", 2, kNetwork, 643, "Anna.Smith",
         "anna.smith"},
        {"a line chosen for a property before its own line", 6, kMobile, 638, "555 0199",
         "555 0199"},
    };
    for (const test::HostileText& stored : test::HostileTexts()) {
        SCOPED_TRACE(stored.name);
        for (const Case& row : cases) {
            SCOPED_TRACE(row.name);
            m_contacts.SetValue("c2", row.key, stored.text);
            GetRizerodStore().FindRizerod("c2")->SetProperty(row.key, stored.text);
            RizerodDlg& window = Open("c2");
            GeneralPage& page = window.GetGeneralPage();
            const auto key = static_cast<unsigned>(std::stoul(row.key));
            GeneralPage::SetSlotMenuChooser([key](const platform::Menu&, QWidget*) { return key; });
            page.ChooseSlotProperty(row.slot);
            GeneralPage::SetSlotMenuChooser({});
            ASSERT_EQ(page.GetSlotKey(row.slot), row.key);
            page.Edit(row.typedIn)->setText(QString::fromUtf8(row.typed));
            ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
            ASSERT_TRUE(Settle());
            EXPECT_EQ(m_contacts.GetValue("c2", row.key), row.expected);
            EXPECT_EQ(window.GetRizerod().GetProperty(row.key), row.expected);
            delete &window;
        }
    }
}

// A value that reached the window by another way than the general page's lines (a card, the
// all-fields tab, a save from there) is what a line chosen for it afterwards shows, and what
// the next save keeps: the line never brings back the value the window was opened with.
TEST_F(RizerodDlgTest, ALineChosenLaterShowsTheWindowsValueAndTheSaveKeepsIt)
{
    constexpr const char* kSkype = "98";
    m_contacts.SetDictionaryEntry(kSkype, "Skype", "im", "$");
    m_contacts.SetValue("c2", kSkype, "bob.old");
    GetRizerodStore().AddDictionaryRow(kSkype, "Skype", "im", "$");
    GetRizerodStore().FindRizerod("c2")->SetProperty(kSkype, "bob.old");
    // The all-fields tab as one line editing the Skype name.
    struct SkypePage final : RizerodPage
    {
        explicit SkypePage(QWidget* parent)
            : widget(new QWidget(parent)), edit(new QLineEdit(widget))
        {
        }
        QWidget* GetWidget() override { return widget; }
        void Fill(const Rizerod& contact) override
        {
            edit->setText(QString::fromStdString(contact.GetProperty("98")));
        }
        void Save(Rizerod& contact) override
        {
            contact.SetProperty("98", edit->text().toStdString());
        }
        bool IsModified() const override { return modified; }
        void ClearModified() override { modified = false; }
        QWidget* widget;
        QLineEdit* edit;
        bool modified = false;
    };
    SetRizerodPageFactory(kRizerodAllFieldsPage, [](RizerodDlg&, QWidget* parent) {
        return std::make_unique<SkypePage>(parent);
    });
    QTemporaryDir dir;
    const std::string card = dir.filePath(QStringLiteral("bob.vcf")).toStdString();
    std::ofstream(card, std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:2.1\r\nIMPP:skype:bob.new\r\nEND:VCARD\r\n";
    RizerodDlg::SetVCardFileChoosers([&card](QWidget*, const std::string&) { return card; }, {});

    const std::vector<std::pair<const char*, std::function<void(RizerodDlg&)>>> ways = {
        {"a card read into the window",
         [](RizerodDlg& window) { window.RunCommand(RizerodDlg::kCmdImportVCard); }},
        {"typed on the all-fields tab",
         [](RizerodDlg& window) {
             window.GetTabs()->setCurrentIndex(3);
             auto* page = dynamic_cast<SkypePage*>(window.GetPage(kRizerodAllFieldsPage));
             ASSERT_NE(page, nullptr);
             page->edit->setText(QStringLiteral("bob.new"));
             page->modified = true;
             window.GetTabs()->setCurrentIndex(0);
         }},
        {"saved from the all-fields tab",
         [this](RizerodDlg& window) {
             window.GetTabs()->setCurrentIndex(3);
             auto* page = dynamic_cast<SkypePage*>(window.GetPage(kRizerodAllFieldsPage));
             ASSERT_NE(page, nullptr);
             page->edit->setText(QStringLiteral("bob.new"));
             page->modified = true;
             ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSave));
             ASSERT_TRUE(Settle());
             window.GetTabs()->setCurrentIndex(0);
         }},
    };
    for (const auto& [way, bring] : ways) {
        SCOPED_TRACE(way);
        m_contacts.SetValue("c2", kSkype, "bob.old");
        GetRizerodStore().FindRizerod("c2")->SetProperty(kSkype, "bob.old");
        RizerodDlg& window = Open("c2");
        bring(window);
        GeneralPage& page = window.GetGeneralPage();
        GeneralPage::SetSlotMenuChooser([](const platform::Menu&, QWidget*) { return 98u; });
        page.ChooseSlotProperty(3);
        GeneralPage::SetSlotMenuChooser({});
        ASSERT_EQ(page.GetSlotKey(3), kSkype);
        EXPECT_EQ(page.Edit(GeneralPage::SlotAt(3).edit)->text().toStdString(), "bob.new");
        window.RunCommand(RizerodDlg::kCmdSave);
        ASSERT_TRUE(Settle());
        EXPECT_EQ(m_contacts.GetValue("c2", kSkype), "bob.new");
        EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "Skype"), "bob.new");
        delete &window;
    }
}

// A web address on the first line is edited in its own dialog; an id is typed in place.
TEST_F(RizerodDlgTest, TheFirstLineEditsAWebAddressInItsDialog)
{
    GetRizerodStore().AddDictionaryRow("99", "homepage", "url", "$");
    RizerodDlg& window = Open("c2");
    GeneralPage& page = window.GetGeneralPage();
    EXPECT_FALSE(page.EditFirstSlotValue()) << "the own-network id has no dialog";
    ASSERT_TRUE(page.SetSlotProperty(1, "99"));
    page.Edit(643)->setText(QStringLiteral("www.example.com"));
    for (const bool ok : {false, true}) {
        std::string shown;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, ok, &shown] {
            auto* dialog = qobject_cast<WebAddressDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            shown = dialog->GetAddressEdit()->text().toStdString();
            dialog->GetAddressEdit()->setText(QStringLiteral("https://shop.example.com"));
            if (ok)
                dialog->OnOK();
            else
                dialog->reject();
        });
        timer->start(10);
        EXPECT_EQ(page.EditFirstSlotValue(), ok);
        EXPECT_EQ(shown, "www.example.com");
        EXPECT_EQ(page.Edit(643)->text().toStdString(),
                  ok ? "https://shop.example.com" : "www.example.com");
    }
}

TEST_F(RizerodDlgTest, RemoveDeletesTheContactAndLeavesANewOneInTheWindow)
{
    RizerodDlg& window = Open("c2");
    NameEdit(window)->setText(QStringLiteral("Robert"));
    m_answers.yesNo = IDYES;
    ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdRemove));
    ASSERT_TRUE(Settle());
    const std::vector<ContactCall> calls = Changes();
    ASSERT_EQ(calls.size(), 1u) << "the removed contact's edits are not sent";
    EXPECT_EQ(calls[0].procedure, "deleteRizerod");
    EXPECT_NE(window.GetRizerod().GetId(), "c2");
    EXPECT_EQ(Window(window.GetRizerod().GetId()), &window);
    EXPECT_EQ(Window("c2"), nullptr);
    EXPECT_FALSE(window.IsModified());
    // The controls are not reloaded.
    EXPECT_EQ(NameEdit(window)->text().toStdString(), "Robert");
}

// A removal that cannot go out removes nothing: the window stays on the contact with what
// was typed, and the operator is told; the same for several contacts from the lists.
TEST_F(RizerodDlgTest, ARemovalWhileTheLinkIsDownKeepsTheContactAndSaysSo)
{
    RizerodDlg& window = Open("c2");
    NameEdit(window)->setText(QStringLiteral("Robert"));
    LinkDown();
    m_answers.yesNo = IDYES;
    m_answers.texts.clear();

    window.RunCommand(RizerodDlg::kCmdRemove);
    EXPECT_EQ(window.GetRizerod().GetId(), "c2");
    EXPECT_EQ(Window("c2"), &window);
    EXPECT_TRUE(window.IsModified());
    EXPECT_EQ(NameEdit(window)->text().toStdString(), "Robert");
    EXPECT_FALSE(GetRizerodStore().IsTemporary("c2"));
    ASSERT_EQ(m_answers.texts.size(), 2u) << "the question, then why nothing happened";
    EXPECT_NE(m_answers.texts.back().find("could not be removed"), std::string::npos);

    m_answers.texts.clear();
    EXPECT_FALSE(GetRizerodStore().ConfirmDeleteRizerods({"c2", "c4"}, nullptr, false));
    EXPECT_FALSE(GetRizerodStore().IsTemporary("c2"));
    EXPECT_FALSE(GetRizerodStore().IsTemporary("c4"));
    ASSERT_EQ(m_answers.texts.size(), 2u);
    EXPECT_EQ(m_answers.texts.back().rfind("2 of the contacts could not be removed", 0), 0u)
        << m_answers.texts.back();
}

// A contact may leave the list while its window is open: a new download of the list no
// longer has it, or it is deleted from the list. Saving then adds nothing back and changes
// nothing on the server; the window keeps what was typed and says why, naming the contact
// as its own characters.
TEST_F(RizerodDlgTest, SavingAContactThatLeftTheListAddsNothingAndSaysSo)
{
    RizerodStore& store = GetRizerodStore();
    const struct
    {
        const char* name;
        const char* id;
        std::function<void()> removal;
    } cases[] = {
        {"NoLongerDownloaded", "c2",
         [&] {
             m_contacts.RemoveContact("c2");
             store.RequestRizerodList();
             ASSERT_TRUE(WaitUntil([&] { return !store.HasRizerod("c2"); }));
         }},
        {"DeletedFromTheList", "c4",
         [&] {
             ASSERT_TRUE(store.DeleteRizerod("c4"));
             ASSERT_TRUE(Settle());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RizerodDlg& window = Open(c.id);
        QPointer<RizerodDlg> alive(&window);
        NameEdit(window)->setText(QStringLiteral("Robert"));
        c.removal();
        ASSERT_TRUE(Settle());
        const std::size_t before = Changes().size();
        m_answers.texts.clear();

        for (int command : {RizerodDlg::kCmdSave, RizerodDlg::kCmdSaveAndClose}) {
            window.RunCommand(command);
            ASSERT_TRUE(Settle());
            ASSERT_TRUE(alive);
            EXPECT_TRUE(window.isVisible());
        }
        EXPECT_EQ(Changes().size(), before) << "nothing added back, nothing set";
        EXPECT_FALSE(m_contacts.FindContact(c.id).has_value());
        EXPECT_TRUE(window.IsModified());
        EXPECT_EQ(NameEdit(window)->text().toStdString(), "Robert");
        EXPECT_EQ(m_answers.texts,
                  std::vector<std::string>(2, FormatResString(61601, IsolateText("Robert"))));

        for (const test::HostileText& row : test::HostileTexts()) {
            SCOPED_TRACE(row.name);
            m_answers.texts.clear();
            NameEdit(window)->setText(QString::fromStdString(row.text));
            window.CollectPages();
            std::string shown = window.GetRizerod().GetProperty(kName);
            if (shown.empty())
                shown = window.GetRizerod().GetProperty(kNetwork);
            if (shown.empty())
                shown = "No title";
            EXPECT_FALSE(window.Save());
            EXPECT_EQ(m_answers.texts,
                      std::vector<std::string>{FormatResString(61601, IsolateText(shown))});
        }
        EXPECT_EQ(Changes().size(), before);
        // "No" lets the window go.
        m_answers.yesNo = IDNO;
        window.RunCommand(RizerodDlg::kCmdClose);
        QApplication::processEvents();
        EXPECT_FALSE(alive && alive->isVisible());
    }
}

// --- failed saves keep the work ---------------------------------------------------------------

TEST_F(RizerodDlgTest, AFailedSaveKeepsTheWindowAndItsChanges)
{
    RizerodDlg& window = Open("c2");
    NameEdit(window)->setText(QStringLiteral("Robert"));
    LinkDown();
    QPointer<RizerodDlg> alive(&window);

    ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdSaveAndClose));
    ASSERT_TRUE(alive);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.IsModified());
    ASSERT_FALSE(m_answers.texts.empty());
    EXPECT_NE(m_answers.texts.back().find("could not be saved"), std::string::npos);

    // Closing and answering "Yes" tries again; the save fails, the window stays.
    m_answers.yesNo = IDYES;
    window.RunCommand(RizerodDlg::kCmdClose);
    ASSERT_TRUE(alive);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.IsModified());
    EXPECT_EQ(NameEdit(window)->text().toStdString(), "Robert");
    EXPECT_EQ(Window("c2"), &window);

    // Moving on asks, fails and stays.
    window.RunCommand(RizerodDlg::kCmdNext);
    EXPECT_EQ(window.GetRizerod().GetId(), "c2");
    EXPECT_EQ(Window("c2"), &window);
    EXPECT_TRUE(window.IsModified());

    // "No" lets the window go without the changes.
    m_answers.yesNo = IDNO;
    window.RunCommand(RizerodDlg::kCmdClose);
    QApplication::processEvents();
    EXPECT_FALSE(alive && alive->isVisible());
    EXPECT_EQ(Window("c2"), nullptr);
}

TEST_F(RizerodDlgTest, ClosingAsksOnlyWhenTheOperatorMayEdit)
{
    {
        RizerodDlg& window = Open("c2");
        NameEdit(window)->setText(QStringLiteral("Robert"));
        m_answers.yesNo = IDYES;
        window.RunCommand(RizerodDlg::kCmdClose);
        ASSERT_TRUE(Settle());
        ASSERT_EQ(m_answers.texts.size(), 1u);
        EXPECT_EQ(m_answers.texts[0], "Do you want to save changes?");
        EXPECT_EQ(m_contacts.GetValue("c2", kName), "Robert");
    }
    m_answers.texts.clear();
    RizerodDlg& window = Open("c4");
    NameEdit(window)->setText(QStringLiteral("Dorothy"));
    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "0");
    window.RunCommand(RizerodDlg::kCmdClose);
    QApplication::processEvents();
    EXPECT_TRUE(m_answers.texts.empty());
    EXPECT_EQ(Window("c4"), nullptr);
    EXPECT_EQ(m_contacts.GetValue("c4", kName), "Dora");
}

// A sign-out while a question of the contact window is open: the sign-out closes the window
// and empties the contacts. The "Yes" given afterwards saves nothing, removes nothing and
// says nothing more over the window that went.
TEST_F(RizerodDlgTest, AQuestionWhoseWindowClosesSavesAndRemovesNothing)
{
    struct Case
    {
        const char* what;
        int command;
        const char* contact;
    };
    for (const Case& c : {Case{"closing with changes", RizerodDlg::kCmdClose, "c2"},
                          Case{"removing the contact", RizerodDlg::kCmdRemove, "c4"}}) {
        SCOPED_TRACE(c.what);
        const QPointer<RizerodDlg> window = &Open(c.contact);
        NameEdit(*window)->setText(QStringLiteral("Robert"));
        m_answers.texts.clear();
        m_answers.yesNo = IDYES;
        m_answers.whileOpen = [] {
            CloseRizerodWindows(false);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            GetRizerodStore().Clear();
        };
        window->RunCommand(c.command);
        EXPECT_TRUE(window.isNull());
        EXPECT_EQ(m_answers.texts.size(), 1u) << "the question only";
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(Changes().empty());
        // The next case's contact, as the next sign-in would bring it.
        GetRizerodStore().StoreNewRizerod("c4", {{kName, "Dora"}, {kType, "normal"}}, true);
    }
}

// A sign-out while one of the window's file dialogs is open (a vCard to read or write, a
// picture): the dialog goes with the window and ends as cancelled; nothing is read, written
// or said.
TEST_F(RizerodDlgTest, AFileDialogWhoseWindowClosesEndsAsCancelled)
{
    const test::TempDir folder;
    const std::string card = folder.str() + "/bob.vcf";
    std::ofstream(card, std::ios::binary) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Mallory\r\n"
                                             "END:VCARD\r\n";
    struct Case
    {
        const char* what;
        std::function<void(RizerodDlg&)> run;
    };
    const Case cases[] = {
        {"import a vCard", [](RizerodDlg& w) { w.RunCommand(RizerodDlg::kCmdImportVCard); }},
        {"export a vCard", [](RizerodDlg& w) { w.RunCommand(RizerodDlg::kCmdExportVCard); }},
        {"choose a picture", [](RizerodDlg& w) { w.GetGeneralPage().OnChoosePicture(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QPointer<RizerodDlg> window = &Open("c2");
        m_answers.texts.clear();
        bool opened = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            opened = true;
            watch.stop();
            dialog->selectFile(QString::fromStdString(card));
            CloseRizerodWindows(false);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        watch.start(5);
        c.run(*window);
        watch.stop();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(window.isNull());
        EXPECT_TRUE(m_answers.texts.empty());
        EXPECT_EQ(std::filesystem::file_size(card), 49u) << "the card as it was";
    }
}

// --- one window per contact --------------------------------------------------------------------

TEST_F(RizerodDlgTest, OpeningTwiceRaisesOneWindowOnTheAskedPage)
{
    RizerodDlg& first = Open("c2");
    RizerodDlg& again = Open("c2", kRizerodCalendarPage);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(OpenWindows(), 1);
    EXPECT_EQ(first.GetCurrentPage(), kRizerodCalendarPage);
    EXPECT_EQ(first.GetTabs()->currentIndex(), 2);
    EXPECT_FALSE(GetRizerodStore().OpenRizerodDlg("nobody", nullptr, 0));
    EXPECT_FALSE(GetRizerodStore().OpenRizerodDlg("", nullptr, 0));
    EXPECT_EQ(OpenWindows(), 1);
}

TEST_F(RizerodDlgTest, MovingOntoAContactWithAWindowRaisesThatWindow)
{
    RizerodDlg& bob = Open("c2");
    RizerodDlg& carl = Open("c3");
    // Navigation is by name: Bob, Carl, Dora, Olga.
    ASSERT_EQ(bob.GetNavigation(), (std::vector<std::string>{"c2", "c3", "c4", kOwnId}));
    bob.RunCommand(RizerodDlg::kCmdNext);
    EXPECT_EQ(bob.GetRizerod().GetId(), "c2");
    EXPECT_EQ(Window("c2"), &bob);
    EXPECT_EQ(Window("c3"), &carl);
    Rizerod copy({}, {}, true);
    EXPECT_FALSE(GetRizerodStore().RebindRizerodDlg(copy, "c2", "c3"));

    // Closing one window leaves the other registered.
    bob.RunCommand(RizerodDlg::kCmdClose);
    QApplication::processEvents();
    EXPECT_EQ(Window("c2"), nullptr);
    EXPECT_EQ(Window("c3"), &carl);
}

// Escape on the tab of all fields is the window's Escape: it asks about unsaved edits and
// closes the window, instead of leaving the window with an empty tab.
TEST_F(RizerodDlgTest, EscapeOnTheTabOfAllFieldsClosesTheWindow)
{
    InstallAllFieldPage();
    RizerodDlg& window = Open("c2", kRizerodAllFieldsPage);
    ASSERT_EQ(window.GetCurrentPage(), kRizerodAllFieldsPage);
    RizerodPage* tab = window.GetPage(kRizerodAllFieldsPage);
    auto* page = tab ? qobject_cast<AllFieldPage*>(tab->GetWidget()) : nullptr;
    ASSERT_NE(page, nullptr);
    NameEdit(window)->setText(QStringLiteral("Robert"));
    ASSERT_TRUE(window.IsModified());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(page->GetReport(), &escape);
    QApplication::processEvents();
    EXPECT_EQ(m_answers.texts.size(), 1u) << "asked about the unsaved edits";
    EXPECT_EQ(Window("c2"), nullptr);
    EXPECT_TRUE(Changes().empty()) << "answered No: nothing is saved";
}

// Enter in a field neither closes the window nor presses a button the operator passed on the
// way there (with the Tab key or a click): "Change picture..." opens only when pressed.
TEST_F(RizerodDlgTest, EnterInAFieldPressesNoButton)
{
    RizerodDlg& window = Open("c2");
    int chosen = 0;
    GeneralPage::SetPictureChooser([&chosen](QWidget*) {
        ++chosen;
        return std::string();
    });
    auto* picture = window.findChild<QPushButton*>();
    ASSERT_NE(picture, nullptr);
    ASSERT_EQ(picture->text(), "Change picture...");
    picture->setFocus(Qt::TabFocusReason);
    for (QWidget* field : std::initializer_list<QWidget*>{
             NameEdit(window), window.GetGeneralPage().Edit(GeneralPage::kEmailId)}) {
        field->setFocus(Qt::TabFocusReason);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            QKeyEvent enter(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(field, &enter);
        }
    }
    QApplication::processEvents();
    EXPECT_EQ(chosen, 0);
    EXPECT_EQ(Window("c2"), &window);
}

TEST_F(RizerodDlgTest, PreviousNextAndTheDropDownMoveTheWindow)
{
    RizerodDlg& window = Open("c2");
    window.RunCommand(RizerodDlg::kCmdPrevious); // the first: nothing
    EXPECT_EQ(window.GetRizerod().GetId(), "c2");
    window.RunCommand(RizerodDlg::kCmdNext);
    EXPECT_EQ(window.GetRizerod().GetId(), "c3");
    EXPECT_EQ(Window("c3"), &window);
    EXPECT_EQ(Window("c2"), nullptr);
    EXPECT_EQ(NameEdit(window)->text().toStdString(), "Carl");
    EXPECT_EQ(window.windowTitle().toStdString(), "\u2068Carl\u2069 - User"); // a colleague

    QComboBox* combo = window.GetContactCombo();
    ASSERT_EQ(combo->count(), 4);
    EXPECT_EQ(combo->itemText(2).toStdString(), "Dora");
    emit combo->activated(3);
    EXPECT_EQ(window.GetRizerod().GetId(), kOwnId);
    window.RunCommand(RizerodDlg::kCmdNext); // the last: nothing
    EXPECT_EQ(window.GetRizerod().GetId(), kOwnId);
}

TEST_F(RizerodDlgTest, TwoWindowsCascadeByThirtyPixels)
{
    RizerodDlg& first = Open("c2");
    // At its smallest near the screen's corner, so that the cascaded one fits on the screen.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    first.resize(first.minimumSize());
    first.move(area.topLeft() + QPoint(10, 10));
    RizerodDlg& second = Open("c3");
    if (second.frameGeometry().width() < area.width()) {
        EXPECT_EQ(second.pos(), first.pos() + QPoint(30, 30));
    } else {
        // A window opens wider than the test's screen: it shrinks to the screen's width, its
        // title bar whole on the screen, and only steps down.
        EXPECT_EQ(second.pos(), QPoint(area.left(), first.y() + 30));
    }
    EXPECT_TRUE(area.contains(second.frameGeometry()));
    second.showMinimized();
    RizerodDlg& third = Open("c4");
    EXPECT_NE(third.pos(), second.pos() + QPoint(30, 30));
}

// --- the contact menus open the window ------------------------------------------------------

TEST_F(RizerodDlgTest, TheContactMenusOpenTheWindowOnTheirTabs)
{
    RizerodStore& store = GetRizerodStore();
    const auto grayed = [](const platform::Menu& menu, unsigned command) {
        return (menu.GetMenuState(command, platform::MF_BYCOMMAND) & platform::MF_GRAYED) != 0;
    };
    platform::Menu menu = store.BuildListRizerodMenu("c2");
    EXPECT_FALSE(grayed(menu, kCmdViewProfile));
    EXPECT_FALSE(grayed(menu, kCmdAddRizerod));
    EXPECT_TRUE(grayed(menu, kCmdChatHistory)) << "no chat history page yet";
    EXPECT_TRUE(grayed(menu, kCmdCalendar));

    SetRizerodPageFactory(kRizerodHistoryPage, [](RizerodDlg&, QWidget* parent) {
        return std::make_unique<JobPage>(parent);
    });
    menu = store.BuildListRizerodMenu("c2");
    EXPECT_FALSE(grayed(menu, kCmdChatHistory));
    ASSERT_TRUE(
        store.RunRizerodCommand(kCmdChatHistory, "c2", "ZENTRAVO", nullptr, kListRizerodMenuId));
    ASSERT_NE(Window("c2"), nullptr);
    EXPECT_EQ(Window("c2")->GetCurrentPage(), kRizerodHistoryPage);
    ASSERT_TRUE(
        store.RunRizerodCommand(kCmdViewProfile, "c2", "ZENTRAVO", nullptr, kListRizerodMenuId));
    EXPECT_EQ(Window("c2")->GetCurrentPage(), kRizerodGeneralPage);
    EXPECT_EQ(OpenWindows(), 1);
    SetRizerodPageFactory(kRizerodHistoryPage, {});

    // Without the windows the openings stay disabled.
    SetRizerodWindowFactory({});
    menu = store.BuildListRizerodMenu("c2");
    EXPECT_TRUE(grayed(menu, kCmdViewProfile));
    EXPECT_TRUE(grayed(menu, kCmdAddRizerod));
}

// --- the enable rules --------------------------------------------------------------------------

struct RuleCase
{
    const char* name;
    const char* contact;
    bool sessionReady;
    std::vector<std::pair<const char*, const char*>> rights;
    // 34352 new, 34349 save, 34363 import, 34353 export, 34356 remove, 34368 message,
    // 34370 document, 34369 e-mail, 34375 import contacts
    std::vector<bool> enabled;
};

void PrintTo(const RuleCase& c, std::ostream* os)
{
    *os << c.name;
}

class RizerodDlgRuleTest : public RizerodDlgTest, public ::testing::WithParamInterface<RuleCase>
{
};

TEST_P(RizerodDlgRuleTest, CommandsFollowTheirRules)
{
    const RuleCase& c = GetParam();
    RizerodDlg& window = Open(c.contact);
    GetSessionContext().sessionReady = c.sessionReady;
    for (const auto& [right, value] : c.rights)
        GetRightsManager().SetRight(right, value);
    const int commands[] = {34352, 34349, 34363, 34353, 34356, 34368, 34370, 34369, 34375};
    ASSERT_EQ(c.enabled.size(), std::size(commands));
    for (std::size_t i = 0; i < std::size(commands); ++i)
        EXPECT_EQ(window.IsCommandEnabled(commands[i]), c.enabled[i]) << commands[i];
    GetSessionContext().sessionReady = true;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RizerodDlgRuleTest,
    ::testing::Values(RuleCase{"ASharedContactWithBothRights",
                               "c2",
                               true,
                               {},
                               {true, true, true, true, true, true, false, true, true}},
                      RuleCase{"WithoutTheSharedRight",
                               "c2",
                               true,
                               {{"APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "0"}},
                               {true, false, false, true, false, true, false, true, true}},
                      RuleCase{"WithoutAnyRight",
                               "c2",
                               true,
                               {{"APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "0"},
                                {"APPLICATION_OBJ_EDIT_PRIVATE_RIZERODS", "0"}},
                               {false, false, false, true, false, true, false, true, false}},
                      RuleCase{"SessionNotReady",
                               "c2",
                               false,
                               {},
                               {false, false, false, true, false, true, false, true, false}},
                      RuleCase{"TheOwnContactWithTheProfileRight",
                               kOwnId,
                               true,
                               {{"OPERATORS_EDIT_MY_PROFILE", "1"},
                                {"APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "0"}},
                               {true, true, false, true, false, false, false, true, true}},
                      RuleCase{"TheOwnContactWithoutTheProfileRight",
                               kOwnId,
                               true,
                               {{"OPERATORS_EDIT_MY_PROFILE", "0"}},
                               {true, false, true, true, false, false, false, true, true}}));

// --- the general page ----------------------------------------------------------------------------

TEST_F(RizerodDlgTest, AColleaguesAccountLinesAreLockedACustomersAreNot)
{
    GetSessionContext().accountProperties.erase("can_change_pass");
    RizerodDlg& colleague = Open("c3");
    GeneralPage& page = colleague.GetGeneralPage();
    EXPECT_TRUE(colleague.IsUser());
    EXPECT_FALSE(page.PrivateBox()->isVisibleTo(&colleague));
    EXPECT_FALSE(page.Edit(643)->isEnabled()); // ZENTRAVO
    EXPECT_FALSE(page.Edit(644)->isEnabled()); // VEXLO
    EXPECT_FALSE(page.Edit(GeneralPage::kEmailId)->isEnabled());
    EXPECT_TRUE(page.Edit(GeneralPage::kNameId)->isEnabled());
    EXPECT_TRUE(page.Edit(637)->isEnabled());

    RizerodDlg& customer = Open("c2");
    GeneralPage& other = customer.GetGeneralPage();
    EXPECT_FALSE(customer.IsUser());
    EXPECT_TRUE(other.PrivateBox()->isVisibleTo(&customer));
    EXPECT_TRUE(other.Edit(643)->isEnabled());
    EXPECT_TRUE(other.Edit(644)->isEnabled());
    EXPECT_TRUE(other.Edit(GeneralPage::kEmailId)->isEnabled());
    EXPECT_EQ(other.Edit(643)->text().toStdString(), "bob.customer");
}

TEST_F(RizerodDlgTest, LoadingMarksNothingTypingMarksAndWithoutRightsAllIsReadOnly)
{
    RizerodDlg& window = Open("c2");
    GeneralPage& page = window.GetGeneralPage();
    EXPECT_FALSE(page.IsModified());
    EXPECT_EQ(page.GroupCombo()->currentText().toStdString(), "(Enter group name)");
    page.TextEdit(GeneralPage::kNotesId)->setPlainText(QStringLiteral("x"));
    EXPECT_TRUE(page.IsModified());

    // A capitalised network id is kept in lower case; the untouched group stays empty.
    page.Edit(643)->setText(QStringLiteral("Anna.Smith"));
    Rizerod saved("c2", {}, true);
    page.Save(saved);
    EXPECT_EQ(saved.GetProperty(kNetwork), "anna.smith");
    EXPECT_EQ(saved.GetProperty(kGroup), "");

    GetRightsManager().SetRight("APPLICATION_OBJ_EDIT_SHARED_RIZERODS", "0");
    page.Load(window.GetRizerod());
    for (int id : {GeneralPage::kNameId, GeneralPage::kEmailId, 637, 643})
        EXPECT_FALSE(page.Edit(id)->isEnabled()) << id;
    EXPECT_FALSE(page.GroupCombo()->isEnabled());
    EXPECT_FALSE(page.TextEdit(GeneralPage::kNotesId)->isEnabled());
}

struct PictureCase
{
    const char* name;
    const char* file;
    qint64 size;
    bool accepted;
    const char* refusal;
};

void PrintTo(const PictureCase& c, std::ostream* os)
{
    *os << c.name;
}

class RizerodDlgPictureTest : public RizerodDlgTest,
                              public ::testing::WithParamInterface<PictureCase>
{
};

// A JPEG padded after its end to the size.
QByteArray Jpeg(qint64 size)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

TEST_P(RizerodDlgPictureTest, APictureWaitsAsideUntilTheSaveUploadsIt)
{
    const PictureCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromUtf8(c.file));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Jpeg(c.size));
    file.close();
    // The cached picture the server has.
    const std::string cached = GetAvatarCachePath("c2");
    std::filesystem::create_directories(std::filesystem::path(cached).parent_path());
    std::ofstream(cached, std::ios::binary) << "server picture";
    std::vector<std::pair<std::string, std::string>> uploads;
    SetAvatarUploader([&uploads](const std::string& id, const std::string& from) {
        uploads.emplace_back(id, from);
        std::filesystem::copy_file(from, GetAvatarCachePath(id),
                                   std::filesystem::copy_options::overwrite_existing);
        return true;
    });

    RizerodDlg& window = Open("c2");
    GeneralPage& page = window.GetGeneralPage();
    EXPECT_EQ(page.AcceptPicture(path.toStdString()), c.accepted);
    const auto cachedBytes = [&] {
        std::ifstream in(cached, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(cachedBytes(), "server picture");
    if (!c.accepted) {
        ASSERT_EQ(m_answers.texts.size(), 1u);
        EXPECT_EQ(m_answers.texts[0], c.refusal);
        EXPECT_FALSE(page.IsModified());
        EXPECT_TRUE(page.GetPictureFile().empty());
        return;
    }
    EXPECT_TRUE(page.IsModified());
    const std::string kept = page.GetPictureFile();
    EXPECT_NE(kept, cached);
    ASSERT_TRUE(window.Save());
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0], std::make_pair(std::string("c2"), kept));
    EXPECT_EQ(cachedBytes().size(), static_cast<std::size_t>(c.size));
    EXPECT_TRUE(page.GetPictureFile().empty()) << "the next save uploads it no more";
    EXPECT_FALSE(std::filesystem::exists(kept)) << "the copy kept aside leaves the temp folder";
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, RizerodDlgPictureTest,
    ::testing::Values(
        PictureCase{"LargestAccepted", "face.jpg", 131071, true, ""},
        PictureCase{"OneByteTooBig", "face.jpg", 131072, false,
                    "This file is too big to upload. Please upload files max. 128 KB in size."},
        PictureCase{"CapitalExtension", "FACE.JPEG", 2000, true, ""},
        PictureCase{"NotAJpegByName", "face.png", 2000, false,
                    "Selected file has wrong extension. You can only set JPEG (*.jpg,*jpeg) "
                    "files as this picture."}));

// A file named like a JPEG that holds no picture is refused, and the operator hears why:
// nothing else in the window would show that the choice was not taken.
TEST_F(RizerodDlgTest, AFileThatHoldsNoPictureIsRefusedAndSaysSo)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("face.jpg")).toStdString();
    std::ofstream(path, std::ios::binary) << "no picture at all";
    RizerodDlg& window = Open("c2");
    GeneralPage& page = window.GetGeneralPage();
    EXPECT_FALSE(page.AcceptPicture(path));
    EXPECT_FALSE(page.IsModified());
    EXPECT_TRUE(page.GetPictureFile().empty());
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0].rfind(
                  "The file holds no picture that can be shown: \u2068" + path + "\u2069.", 0),
              0u)
        << m_answers.texts[0];
}

// A pipe named like a picture, with a writer ready to send a picture larger than the
// largest: refused unread with the size's text. Opening it would have held the window until
// a writer came, and its size (none) would have let anything through.
TEST_F(RizerodDlgTest, APipeNamedLikeAPictureIsRefusedUnread)
{
    QTemporaryDir dir;
    test::PipeWriter pipe(dir.filePath(QStringLiteral("face.jpg")).toStdString(),
                          Jpeg(GeneralPage::kLargestPicture + 1000).toStdString());
    ASSERT_TRUE(pipe.Made());
    RizerodDlg& window = Open("c2");
    EXPECT_FALSE(window.GetGeneralPage().AcceptPicture(pipe.Path()));
    EXPECT_FALSE(pipe.Reached()) << "the pipe was opened for reading";
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{"This file is too big to upload. Please "
                                                        "upload files max. 128 KB in size."});
    EXPECT_TRUE(window.GetGeneralPage().GetPictureFile().empty());
}

// A picture that cannot be kept (a full disk under the picture cache) or whose upload cannot
// start is not saved: the window says so and keeps it for the next save.
TEST_F(RizerodDlgTest, APictureThatCannotBeStoredKeepsTheWindowAndSaysSo)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("face.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Jpeg(3000));
    file.close();
    bool stores = false;
    std::vector<std::string> uploads;
    SetAvatarUploader([&](const std::string&, const std::string& from) {
        uploads.push_back(from);
        return stores;
    });
    RizerodDlg& window = Open("c2");
    GeneralPage& page = window.GetGeneralPage();
    ASSERT_TRUE(page.AcceptPicture(path.toStdString()));
    const std::string kept = page.GetPictureFile();

    EXPECT_FALSE(window.Save());
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_NE(m_answers.texts[0].find("could not be saved"), std::string::npos);
    EXPECT_EQ(page.GetPictureFile(), kept);
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_TRUE(window.IsModified());

    stores = true;
    EXPECT_TRUE(window.Save());
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1], kept);
    EXPECT_TRUE(page.GetPictureFile().empty());
    EXPECT_EQ(m_answers.texts.size(), 1u);
}

// A chosen picture that cannot be copied aside (a full disk, a temporary folder that cannot be
// written) is refused with why: calling it too big sent the operator looking for a smaller
// picture that would fail the same way.
TEST_F(RizerodDlgTest, APictureThatCannotBeKeptAsideSaysTheFolderCannotBeWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("face.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Jpeg(3000));
    file.close();
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QByteArray oldTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    RizerodDlg& window = Open("c2");
    GeneralPage& page = window.GetGeneralPage();
    for (const test::WriteFailure failure :
         {test::WriteFailure::FullDisk, test::WriteFailure::ReadOnlyFolder}) {
        SCOPED_TRACE(test::WriteFailureName(failure));
        m_answers.texts.clear();
        bool accepted = true;
        {
            const test::FailingWrites failing(failure, temp.path().toStdString(), 1000);
            if (!failing.Applies())
                continue;
            accepted = page.AcceptPicture(path.toStdString());
        }
        EXPECT_FALSE(accepted);
        ASSERT_EQ(m_answers.texts.size(), 1u);
        EXPECT_EQ(m_answers.texts[0].rfind("The picture could not be kept for saving: \u2068" +
                                               temp.path().toStdString() + "\u2069",
                                           0),
                  0u)
            << m_answers.texts[0];
        EXPECT_FALSE(page.IsModified());
        EXPECT_TRUE(page.GetPictureFile().empty());
        EXPECT_TRUE(QDir(temp.path()).entryList(QDir::Files).isEmpty())
            << "a part-written copy is left behind: "
            << QDir(temp.path()).entryList(QDir::Files).join(QLatin1Char(' ')).toStdString();
    }
    if (oldTemp.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
}

TEST_F(RizerodDlgTest, ClosingWithoutSavingLeavesTheCachedPicture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("face.jpg"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Jpeg(3000));
    file.close();
    const std::string cached = GetAvatarCachePath("c2");
    std::filesystem::remove(cached);
    RizerodDlg& window = Open("c2");
    ASSERT_TRUE(window.GetGeneralPage().AcceptPicture(path.toStdString()));
    const std::string first = window.GetGeneralPage().GetPictureFile();
    ASSERT_TRUE(window.GetGeneralPage().AcceptPicture(path.toStdString()));
    const std::string second = window.GetGeneralPage().GetPictureFile();
    EXPECT_FALSE(std::filesystem::exists(first)) << "a second choice drops the first copy";
    ASSERT_TRUE(std::filesystem::exists(second));
    m_answers.yesNo = IDNO;
    window.RunCommand(RizerodDlg::kCmdClose);
    QApplication::processEvents();
    EXPECT_FALSE(std::filesystem::exists(cached));
    EXPECT_FALSE(std::filesystem::exists(second)) << "nothing is left in the temp folder";
    EXPECT_TRUE(std::filesystem::exists(path.toStdString())) << "the operator's own file stays";
}

// --- a new contact's creation: its picture, and a failure its window no longer shows ---------

// Points the temp folder at a fresh one while it lives: the pictures kept aside for a save
// show there, apart from other tests' files.
class ScopedTempFolder final
{
public:
    ScopedTempFolder()
    {
        if (const char* old = std::getenv("TMPDIR"))
            m_old = old;
        ::setenv("TMPDIR", m_dir.str().c_str(), 1);
    }
    ~ScopedTempFolder()
    {
        if (m_old)
            ::setenv("TMPDIR", m_old->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    std::vector<std::string> Files() const
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
            files.push_back(entry.path().filename().string());
        return files;
    }

private:
    test::TempDir m_dir;
    std::optional<std::string> m_old;
};

// One upload: the contact's id and the picture's bytes as the uploader read them (empty when
// the file was gone).
struct Upload
{
    std::string id;
    std::string bytes;
};

class RizerodDlgCreationTest : public RizerodDlgTest
{
protected:
    void SetUp() override
    {
        RizerodDlgTest::SetUp();
        if (HasFatalFailure())
            return;
        const QByteArray bytes = Jpeg(3000);
        m_pictureBytes = bytes.toStdString();
        m_picture = (m_home.root() / "face.jpg").string();
        std::ofstream(m_picture, std::ios::binary) << m_pictureBytes;
        SetAvatarUploader([this](const std::string& id, const std::string& path) {
            std::ifstream in(path, std::ios::binary);
            m_uploads.push_back({id, std::string(std::istreambuf_iterator<char>(in),
                                                 std::istreambuf_iterator<char>())});
            return true;
        });
    }

    // A new contact's window with the picture chosen and the name typed.
    RizerodDlg* NewContact(const QString& name)
    {
        RizerodDlg* window = OpenNewContactWindow();
        if (!window)
            return nullptr;
        EXPECT_TRUE(window->GetGeneralPage().AcceptPicture(m_picture));
        NameEdit(*window)->setText(name);
        return window;
    }
    // Windows closed by a command are gone, with the pictures they kept.
    static void DeleteClosedWindows()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The next call of the procedure ends the link instead of being answered.
    void DropLinkAt(const char* procedure)
    {
        testserver::Pattern pattern("VAZO0084C");
        pattern.Field(2, procedure);
        m_server->Expect(testserver::Rule(std::move(pattern))
                             .Then([](TestServer& server, const testserver::Received& command) {
                                 server.Drop(command.connection);
                             }));
    }

    ScopedTempFolder m_temp;
    std::string m_picture;
    std::string m_pictureBytes;
    std::vector<Upload> m_uploads;
};

// The server names a new contact's id only after the save returned, whichever save command
// it was: the picture is uploaded then, whole, under that id, and no copy of it is left.
TEST_F(RizerodDlgCreationTest, ANewContactsPictureIsUploadedOnceTheServerNamedIt)
{
    for (int command : kSaveCommands) {
        SCOPED_TRACE(command);
        m_uploads.clear();
        RizerodDlg* window = NewContact(QStringLiteral("Nina"));
        ASSERT_NE(window, nullptr);
        QPointer<RizerodDlg> alive(window);
        ASSERT_TRUE(window->RunCommand(command));
        ASSERT_TRUE(WaitUntil([&] { return !m_uploads.empty(); }));
        ASSERT_TRUE(Settle());
        ASSERT_EQ(m_uploads.size(), 1u);
        const std::string newId = m_uploads[0].id;
        EXPECT_TRUE(GetRizerodStore().HasRizerod(newId));
        EXPECT_EQ(m_contacts.GetValue(newId, kName), "Nina");
        EXPECT_EQ(m_uploads[0].bytes, m_pictureBytes);
        if (command == RizerodDlg::kCmdSave) {
            ASSERT_TRUE(alive);
            EXPECT_EQ(window->GetRizerod().GetId(), newId);
            EXPECT_TRUE(window->GetGeneralPage().GetPictureFile().empty())
                << "the next save uploads it no more";
            NameEdit(*window)->setText(QStringLiteral("Nina Berg"));
            ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
            ASSERT_TRUE(Settle());
            EXPECT_EQ(m_contacts.GetValue(newId, kName), "Nina Berg");
            EXPECT_EQ(m_uploads.size(), 1u);
        }
        DeleteClosedWindows();
        EXPECT_EQ(m_temp.Files(), std::vector<std::string>{});
    }
}

// A creation the server refused leaves the picture in the window: saving again sends it.
TEST_F(RizerodDlgCreationTest, ACreationSavedAgainAfterAFailureStillCarriesThePicture)
{
    m_contacts.RefuseCall("addRizerod", 1);
    RizerodDlg* window = NewContact(QStringLiteral("Nina"));
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(WaitUntil([&] { return !window->IsCreating(); }));
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_TRUE(m_uploads.empty());
    const std::string kept = window->GetGeneralPage().GetPictureFile();
    ASSERT_FALSE(kept.empty());
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(m_temp.Files().size(), 1u) << "only the window's own picture";

    ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(WaitUntil([&] { return !m_uploads.empty(); }));
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_uploads.size(), 1u);
    EXPECT_EQ(m_uploads[0].id, window->GetRizerod().GetId());
    EXPECT_EQ(m_uploads[0].bytes, m_pictureBytes);
    EXPECT_EQ(m_contacts.GetCalls("addRizerod").size(), 2u);
    EXPECT_EQ(m_temp.Files(), std::vector<std::string>{});
}

// Save and Close leaves no window for the contact, Save and New shows another one: a
// creation that then fails is told naming the contact, and nothing of it is kept.
TEST_F(RizerodDlgCreationTest, ACreationFailingAfterItsWindowLeftItIsToldNamingTheContact)
{
    struct Case
    {
        const char* name;
        int command;
        bool linkEnds; // else the server refuses
    };
    // The link ends last: the session does not come back within the test.
    const Case cases[] = {{"SaveAndCloseRefused", RizerodDlg::kCmdSaveAndClose, false},
                          {"SaveAndNewRefused", RizerodDlg::kCmdSaveAndNew, false},
                          {"SaveAndCloseLinkEnds", RizerodDlg::kCmdSaveAndClose, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_answers.texts.clear();
        RizerodDlg* window = NewContact(QStringLiteral("Nina <b>%1</b>"));
        ASSERT_NE(window, nullptr);
        QPointer<RizerodDlg> alive(window);
        const std::string temporaryId = window->GetRizerod().GetId();
        if (c.linkEnds)
            DropLinkAt("addRizerod");
        else
            m_contacts.Refuse("addRizerod");
        ASSERT_TRUE(window->RunCommand(c.command));
        ASSERT_TRUE(WaitUntil([&] { return !m_answers.texts.empty(); }));
        m_contacts.Refuse("addRizerod", false);
        EXPECT_EQ(m_answers.texts,
                  std::vector<std::string>{FormatResString(61493, IsolateText("Nina <b>%1</b>"))});
        EXPECT_TRUE(m_uploads.empty());
        EXPECT_FALSE(GetRizerodStore().HasRizerod(temporaryId));
        if (c.command == RizerodDlg::kCmdSaveAndNew) {
            ASSERT_TRUE(alive);
            EXPECT_NE(window->GetRizerod().GetId(), temporaryId);
            EXPECT_TRUE(NameEdit(*window)->text().isEmpty());
            EXPECT_FALSE(window->IsModified());
            delete window;
        }
        DeleteClosedWindows();
        EXPECT_EQ(Window(temporaryId), nullptr);
        EXPECT_EQ(m_temp.Files(), std::vector<std::string>{}) << "no picture is left aside";
    }
}

// The name in that notice is outside text: it stays the same characters, set apart from the
// program's words, whatever it holds.
TEST_F(RizerodDlgCreationTest, TheFailureNoticeIsolatesTheContactsName)
{
    m_contacts.Refuse("addRizerod");
    RizerodDlg* window = OpenNewContactWindow();
    ASSERT_NE(window, nullptr);
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        m_answers.texts.clear();
        NameEdit(*window)->setText(QString::fromStdString(row.text));
        window->CollectPages();
        const std::string sent = window->GetRizerod().GetProperty(kName);
        ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSaveAndNew));
        ASSERT_TRUE(WaitUntil([&] { return !m_answers.texts.empty(); }));
        const std::string shown = sent.empty() ? std::string("No title") : sent;
        EXPECT_EQ(m_answers.texts,
                  std::vector<std::string>{FormatResString(61493, IsolateText(shown))});
    }
}

// --- vCard ---------------------------------------------------------------------------------------

TEST_F(RizerodDlgTest, AnImportShowsTheCardAndAsksBeforeClosing)
{
    QTemporaryDir dir;
    const std::string card = dir.filePath(QStringLiteral("bob.vcf")).toStdString();
    std::ofstream(card, std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Robert Smith\r\nTITLE:Chief buyer\r\nEND:VCARD\r\n";
    RizerodDlg::SetVCardFileChoosers([&card](QWidget*, const std::string&) { return card; }, {});
    RizerodDlg& window = Open("c2");
    window.GetGeneralPage().Edit(GeneralPage::kCompanyId)->setText(QStringLiteral("Acme"));
    window.RunCommand(RizerodDlg::kCmdImportVCard);
    GeneralPage& page = window.GetGeneralPage();
    EXPECT_EQ(NameEdit(window)->text().toStdString(), "Robert Smith");
    EXPECT_EQ(page.Edit(GeneralPage::kJobId)->text().toStdString(), "Chief buyer");
    EXPECT_EQ(page.Edit(GeneralPage::kCompanyId)->text().toStdString(), "Acme")
        << "what was typed before stays";
    EXPECT_TRUE(window.IsModified());
    EXPECT_TRUE(Changes().empty()) << "nothing is saved until a save command";

    m_answers.yesNo = IDYES;
    window.RunCommand(RizerodDlg::kCmdClose);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_EQ(m_answers.texts[0], "Do you want to save changes?");
    EXPECT_EQ(m_contacts.GetValue("c2", kName), "Robert Smith");
    EXPECT_EQ(m_contacts.GetValue("c2", kJob), "Chief buyer");
}

TEST_F(RizerodDlgTest, ExportWritesTheWindowsCopyAndReportsAFailure)
{
    QTemporaryDir dir;
    std::string target = dir.filePath(QStringLiteral("out.vcf")).toStdString();
    std::string offered;
    RizerodDlg::SetVCardFileChoosers({}, [&](QWidget*, const std::string& name) {
        offered = name;
        return target;
    });
    RizerodDlg& window = Open("c2");
    NameEdit(window)->setText(QStringLiteral("Robert; Jr"));
    window.RunCommand(RizerodDlg::kCmdExportVCard);
    EXPECT_EQ(offered, "Bob");
    std::ifstream in(target, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("FN:Robert\\; Jr\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("UID:c2\r\n"), std::string::npos);
    EXPECT_TRUE(m_answers.texts.empty());

    target = dir.filePath(QStringLiteral("missing/out.vcf")).toStdString();
    window.RunCommand(RizerodDlg::kCmdExportVCard);
    ASSERT_EQ(m_answers.texts.size(), 1u);
    EXPECT_NE(m_answers.texts[0].find("could not be written"), std::string::npos);
}

// The contact's name is outside text: the save dialog is offered a plain, visible file name
// (in its own folder), never a path or a hidden file.
TEST_F(RizerodDlgTest, ExportOffersAPlainFileNameWhateverTheContactsName)
{
    std::vector<std::string> names = {"a/../b", "../../../../home/op/.config/autostart/x",
                                      ".hidden", "..", "dir\\..\\x"};
    for (const test::HostileText& row : test::HostileTexts())
        names.push_back(row.text);
    std::string offered;
    RizerodDlg::SetVCardFileChoosers({}, [&](QWidget*, const std::string& name) {
        offered = name;
        return std::string(); // cancelled
    });
    for (const std::string& name : names) {
        SCOPED_TRACE(name.substr(0, 80));
        GetRizerodStore().FindRizerod("c2")->SetProperty(kName, name);
        offered = "not asked";
        RizerodDlg& window = Open("c2");
        window.RunCommand(RizerodDlg::kCmdExportVCard);
        delete &window;
        ASSERT_FALSE(offered.empty());
        EXPECT_NE(offered, "not asked");
        EXPECT_NE(offered.front(), '.');
        EXPECT_EQ(offered.find_first_of("/\\"), std::string::npos) << offered;
        EXPECT_TRUE(platform::IsValidUtf8(offered));
        EXPECT_EQ(std::count_if(offered.begin(), offered.end(),
                                [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
                  0);
    }
    EXPECT_TRUE(m_answers.texts.empty());
}

// --- the demo
// -------------------------------------------------------------------------------------

class RizerodDlgDemoTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        InstallRizerodDlg();
    }
    void TearDown() override
    {
        for (const std::string id : {"c2", "c9"})
            delete dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg(id));
        SetRizerodWindowFactory({});
        ClearRizerodIdMovers();
        SignInFixture::TearDown();
    }
};

TEST_F(RizerodDlgDemoTest, AColleaguesLinesAreLockedACustomersAreNot)
{
    testserver::Scenario scenario;
    std::string error;
    ASSERT_TRUE(scenario.Load(VEXLO_TESTSERVER_SCENARIOS "demo.scenario", &error)) << error;
    StartServer([&](TestServer& server) { scenario.Install(server); });
    UseProfile("operator@example.com");
    ASSERT_TRUE(SignIn());
    ASSERT_TRUE(WaitUntil([] {
        return GetSessionContext().sessionReady && GetRizerodStore().HasRizerod("c9") &&
               GetRizerodStore().CanEditRizerods();
    }));
    RizerodStore& store = GetRizerodStore();
    ASSERT_TRUE(store.OpenRizerodDlg("c2", nullptr, kRizerodGeneralPage));
    ASSERT_TRUE(store.OpenRizerodDlg("c9", nullptr, kRizerodGeneralPage));
    auto* bob = dynamic_cast<RizerodDlg*>(store.FindRizerodDlg("c2"));
    auto* ivan = dynamic_cast<RizerodDlg*>(store.FindRizerodDlg("c9"));
    ASSERT_TRUE(bob && ivan);
    EXPECT_EQ(bob->windowTitle().toStdString(), "\u2068Bob Colleague\u2069 - User");
    EXPECT_EQ(ivan->windowTitle().toStdString(), "\u2068Ivan Petrov\u2069 - Rizerod");
    GeneralPage& colleague = bob->GetGeneralPage();
    GeneralPage& customer = ivan->GetGeneralPage();
    EXPECT_EQ(colleague.Edit(643)->text().toStdString(), "bob@example.com");
    EXPECT_FALSE(colleague.Edit(643)->isEnabled());
    EXPECT_TRUE(customer.Edit(643)->isEnabled());
    // The demo account lets its operators change their e-mail.
    EXPECT_TRUE(colleague.Edit(GeneralPage::kEmailId)->isEnabled());
    EXPECT_TRUE(colleague.Edit(GeneralPage::kNameId)->isEnabled());
    EXPECT_TRUE(customer.Edit(GeneralPage::kNameId)->isEnabled());
    EXPECT_EQ(customer.Edit(GeneralPage::kCompanyId)->text().toStdString(), "Partner GmbH");
}

// Every command that mails a contact opens its stored address encoded, alone: an address
// cannot add headers, attachments or a second recipient to the mail program's call.
TEST_F(RizerodDlgTest, EveryMailCommandOpensTheEncodedAddressAlone)
{
    struct Case
    {
        const char* name;
        std::string email;
        std::string opened;
    };
    const Case cases[] = {
        {"Plain", "bob@example.com", "mailto:bob@example.com"},
        {"Attachment", "a@b.com?attach=/etc/passwd", "mailto:a@b.com%3Fattach=/etc/passwd"},
        {"HeaderAfterLineBreak", "a@b.com\r\nBcc:x@y", "mailto:a@b.com%0D%0ABcc:x@y"},
        {"PercentAndHash", "100%@b.com#x", "mailto:100%25@b.com%23x"},
    };
    using Entry = std::function<void()>;
    const std::pair<const char*, Entry> entries[] = {
        {"contact window",
         [] {
             RizerodDlg& window = Open("c2");
             // The window works on its own copy: show it the stored contact again.
             window.LoadRizerod(*GetRizerodStore().FindRizerod("c2"), false, false);
             window.RunCommand(RizerodDlg::kCmdSendEmail);
         }},
        {"contact menu",
         [] {
             GetRizerodStore().RunRizerodCommand(kCmdSendEmail, "c2", "ZENTRAVO", nullptr,
                                                 kListRizerodMenuId);
         }},
        {"chat window",
         [] {
             ChatDlg* chat = ChatManager::Instance().OpenRizerodChat("c2", "ZENTRAVO", false);
             ASSERT_NE(chat, nullptr);
             chat->OnEmail();
         }},
    };
    std::vector<std::string> opened;
    const UrlOpener previous = SetUrlOpener([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    for (const Case& c : cases) {
        GetRizerodStore().FindRizerod("c2")->SetProperty(kEmail, c.email);
        for (const auto& [where, run] : entries) {
            opened.clear();
            run();
            EXPECT_EQ(opened, std::vector<std::string>{c.opened}) << c.name << " from " << where;
        }
        opened.clear();
        GetRizerodStore().EmailRizerods({"c2"});
        // The list form of several contacts (its closing blank trimmed by the opener).
        EXPECT_EQ(opened, std::vector<std::string>{c.opened + ";"}) << c.name << " to several";
    }
    SetUrlOpener(previous);
}

// A mail program that cannot be started is told, whichever command mailed the contact: the
// operator would otherwise wait for a message window that never comes.
TEST_F(RizerodDlgTest, AMailProgramThatCannotStartIsTold)
{
    GetRizerodStore().FindRizerod("c2")->SetProperty(kEmail, "bob@example.com");
    using Entry = std::function<void()>;
    const std::pair<const char*, Entry> entries[] = {
        {"contact window",
         [] {
             RizerodDlg& window = Open("c2");
             window.LoadRizerod(*GetRizerodStore().FindRizerod("c2"), false, false);
             window.RunCommand(RizerodDlg::kCmdSendEmail);
         }},
        {"contact menu",
         [] {
             GetRizerodStore().RunRizerodCommand(kCmdSendEmail, "c2", "ZENTRAVO", nullptr,
                                                 kListRizerodMenuId);
         }},
        {"several contacts",
         [] { GetRizerodStore().RunMultiRizerodCommand(kCmdSendEmail, {"c2"}, nullptr); }},
    };
    std::size_t tried = 0;
    const UrlOpener previous = SetUrlOpener([&tried](const std::string&) {
        ++tried;
        return false;
    });
    for (const auto& [where, run] : entries) {
        SCOPED_TRACE(where);
        m_answers.texts.clear();
        const std::size_t before = tried;
        run();
        EXPECT_EQ(tried, before + 1);
        EXPECT_EQ(m_answers.texts.size(), 1u);
        if (m_answers.texts.empty())
            continue;
        EXPECT_EQ(m_answers.texts[0].rfind("The address could not be opened: ", 0), 0u)
            << m_answers.texts[0];
        EXPECT_NE(m_answers.texts[0].find("bob@example.com"), std::string::npos)
            << m_answers.texts[0];
    }
    SetUrlOpener(previous);
}

// The server named the new contact, then the link ended before its values and its picture
// could follow: the picture stays in the window with the values, so that saving again once
// connected sends it to that contact rather than dropping it.
TEST_F(RizerodDlgCreationTest, APictureWhoseContactLostItsValuesStaysForTheNextSave)
{
    m_server->Always(testserver::When("VAZO0084C^*^getPublicRizerod^*"));
    RizerodDlg* window = OpenNewNetworkContactWindow("nina.n");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->GetGeneralPage().AcceptPicture(m_picture));
    NameEdit(*window)->setText(QStringLiteral("Nina"));
    const std::string chosen = window->GetGeneralPage().GetPictureFile();
    ASSERT_FALSE(chosen.empty());
    ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
    ASSERT_TRUE(WaitForPublicValuesAsked());

    LinkDown();
    ASSERT_TRUE(WaitUntil([&] { return !window->IsCreating(); }));
    EXPECT_FALSE(GetRizerodStore().IsNewRizerod(window->GetRizerod()));
    EXPECT_TRUE(window->IsModified());
    EXPECT_EQ(window->GetGeneralPage().GetPictureFile(), chosen);
}

// The operator opens and closes contact windows all day, on each of their tabs: once the first
// rounds have made what stays for the program's life, a round leaves no object, widget, open
// file or thread behind.
TEST_F(RizerodDlgTest, ContactWindowsOpenedAndClosedAllDayLeaveNothingBehind)
{
    const auto round = [] {
        for (const int page : {kRizerodGeneralPage, kRizerodAllFieldsPage, kRizerodHistoryPage}) {
            for (const char* id : {"c2", "c3"}) {
                RizerodDlg& window = Open(id, page);
                QCoreApplication::processEvents();
                ASSERT_TRUE(window.RunCommand(RizerodDlg::kCmdClose));
                platform::PumpMessages();
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                ASSERT_EQ(Window(id), nullptr);
            }
        }
        ASSERT_EQ(OpenWindows(), 0);
    };
    ASSERT_NO_FATAL_FAILURE(test::ExpectRoundsLeaveNothingBehind(round));
}

} // namespace
} // namespace vexlo
