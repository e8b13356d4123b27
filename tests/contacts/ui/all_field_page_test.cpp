// The all-fields page, offscreen, against the scripted test server's contacts account: the
// rows it shows, in-place editing by the rights, and the field commands: a value being typed
// survives the refill after a field change, the page stops waiting once the server has
// answered a new field (added or refused), and a removed field leaves at once.

#include "contacts/ui/all_field_page.h"

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "contacts/ui/field_dlgs.h"
#include "contacts/ui/general_page.h"
#include "contacts/ui/rizerod_dlg.h"
#include "contacts/ui/rizerod_pages.h"
#include "contacts/ui/search_rizerods_dlg.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "telephony/ui/phone_number_dlg.h"
#include "testserver/contacts_backend.h"
#include "testserver/rights_procedures.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/testserver/sign_in_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QTabWidget>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexlo {
namespace {

constexpr const char* kLogin = "op@example.com";

class AnsweringBoxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        parents.push_back(request.parent);
        return answer;
    }
    int answer = platform::IDYES;
    std::vector<std::string> texts;
    std::vector<void*> parents;
};

class AllFieldPageTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        const char* entries[][3] = {
            {"1", "name", "text"},      {"4", "ZENTRAVO", "im"},    {"5", "type", "system"},
            {"6", "job", "text"},       {"7", "secret", "private"}, {"8", "team", "shared"},
            {"9", "badge", "readonly"}, {"10", "phone", "phone"},
        };
        for (const auto& entry : entries)
            m_contacts.SetDictionaryEntry(entry[0], entry[1], entry[2], "$");
        m_contacts.SetValue("c1", "1", "Olga");
        m_contacts.SetValue("c1", "4", kLogin);
        m_contacts.SetValue("c1", "5", "normal");
        m_contacts.SetOwnId("c1");
        m_contacts.SetValue("c2", "1", "Bob");
        m_contacts.SetValue("c2", "6", "Clerk");
        m_contacts.SetValue("c2", "5", "normal");
        m_rights.Grant("normal", "APPLICATION_OBJ_EDIT_SHARED_RIZERODS");
        m_rights.Grant("normal", "APPLICATION_OBJ_MANAGE_FIELDS");
        StartServer([this](testserver::TestServer& server) {
            server.Always(testserver::LoginRule());
            server.Always(testserver::ProcRule("getLicenceProperties", testserver::ProcTable{}));
            server.Always(testserver::NotifyRule(0));
            m_rights.Install(server);
            m_contacts.Install(server, false);
        });
        UseProfile(kLogin);
        ASSERT_TRUE(SignIn());
        ASSERT_TRUE(WaitUntil([] { return GetSessionContext().sessionReady; }));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        SetMessageBoxPresenter(&m_answers);
        // An entry without name or label shows nowhere.
        GetRizerodStore().AddDictionaryRow("11", "", "text", "$");
    }

    void TearDown() override
    {
        m_page.reset();
        // A window takes its own windows with it: pointers that notice.
        std::vector<QPointer<RizerodDlg>> windows;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = qobject_cast<RizerodDlg*>(widget))
                windows.emplace_back(window);
        }
        for (const QPointer<RizerodDlg>& window : windows)
            delete window.data();
        SetRizerodWindowFactory({});
        SetRizerodPageFactory(kRizerodAllFieldsPage, {});
        AllFieldPage::SetFieldDialogRunner(
            [](NewFieldDlg& dialog) { return dialog.DoModal() == NewFieldDlg::kOkId; });
        WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; });
        SignInFixture::TearDown();
    }

    AllFieldPage& Open(const std::string& id)
    {
        m_page = std::make_unique<AllFieldPage>();
        m_page->Initialize(*GetRizerodStore().FindRizerod(id));
        return *m_page;
    }

    // A field of contact c2 as both the server and the program's store hold it.
    void StoreValue(const char* key, const std::string& value)
    {
        m_contacts.SetValue("c2", key, value);
        GetRizerodStore().FindRizerod("c2")->SetProperty(key, value);
    }

    // The All Fields tab of a contact's window; null without one.
    static AllFieldPage* AllFieldsTab(RizerodDlg& window)
    {
        RizerodPage* tab = window.GetPage(kRizerodAllFieldsPage);
        return tab ? qobject_cast<AllFieldPage*>(tab->GetWidget()) : nullptr;
    }

    static std::vector<std::string> Rows(const AllFieldPage& page)
    {
        std::vector<std::string> rows;
        const QTreeWidget& report = *page.GetReport();
        for (int row = 0; row < report.topLevelItemCount(); ++row)
            rows.push_back(report.topLevelItem(row)->text(0).toStdString() + "=" +
                           report.topLevelItem(row)->text(1).toStdString());
        return rows;
    }

    static QTreeWidgetItem* RowOf(const AllFieldPage& page, const std::string& field)
    {
        const QTreeWidget& report = *page.GetReport();
        for (int row = 0; row < report.topLevelItemCount(); ++row)
            if (report.topLevelItem(row)->text(0).toStdString() == field)
                return report.topLevelItem(row);
        return nullptr;
    }

    // The field window answers OK with these values.
    static void AnswerFieldDialog(std::string name, std::string type, std::string value,
                                  NewFieldDlg* shown = nullptr)
    {
        AllFieldPage::SetFieldDialogRunner([=](NewFieldDlg& dialog) {
            if (shown) {
                shown->name = dialog.name;
                shown->typeWord = dialog.typeWord;
                shown->defaultValue = dialog.defaultValue;
            }
            dialog.name = name;
            dialog.typeWord = type;
            dialog.defaultValue = value;
            return true;
        });
    }

    testserver::ContactsBackend m_contacts;
    testserver::RightsBackend m_rights;
    AnsweringBoxes m_answers;
    std::unique_ptr<AllFieldPage> m_page;
};

TEST_F(AllFieldPageTest, OrdinaryFieldsAreListedAndEditedOnlyWithTheRight)
{
    AllFieldPage& page = Open("c2");
    EXPECT_EQ(Rows(page),
              (std::vector<std::string>{"Name=Bob", "Vexlo Pro=", "Job title=Clerk", "phone="}));
    EXPECT_TRUE(RowOf(page, "Job title")->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(page.GetAddButton()->isEnabled());
    EXPECT_FALSE(page.GetPropertiesButton()->isEnabled());
    RowOf(page, "Job title")->setText(1, QStringLiteral("Manager"));
    EXPECT_TRUE(page.modified);
    Props saved;
    page.Save(saved);
    EXPECT_EQ(saved["6"], "Manager");
    EXPECT_EQ(GetRizerodStore().GetRizerodProperty("c2", "job"), "Clerk")
        << "the value reaches the contact only through the window's save";
    // Only the value is typed over in place: a field's name is changed through "Properties",
    // which sends it; a name typed in the table would be shown but never stored.
    QTreeWidget* report = page.GetReport();
    for (const int column : {AllFieldPage::kFieldColumn, AllFieldPage::kDetailsColumn}) {
        SCOPED_TRACE(column);
        report->editItem(RowOf(page, "Job title"), column);
        EXPECT_EQ(report->indexWidget(report->indexFromItem(RowOf(page, "Job title"), column)) !=
                      nullptr,
                  column == AllFieldPage::kDetailsColumn);
    }

    GetRightsManager().ClearRights();
    AllFieldPage& readOnly = Open("c2");
    EXPECT_EQ(Rows(readOnly).size(), 4u) << "every value still shown";
    EXPECT_FALSE(RowOf(readOnly, "Job title")->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(readOnly.GetAddButton()->isEnabled());
    readOnly.OnAdd();
    readOnly.OnDelete();
    EXPECT_EQ(m_answers.texts,
              (std::vector<std::string>(
                  2, "You don't have sufficient permision to perform this operation.")));
    // Told over the contact's window the operator clicked in, not over the main window.
    EXPECT_EQ(m_answers.parents, (std::vector<void*>(2, &readOnly)));
}

TEST_F(AllFieldPageTest, ANewFieldAppearsOnceAnsweredAndTheTypedValuesStay)
{
    AllFieldPage& page = Open("c2");
    RowOf(page, "Job title")->setText(1, QStringLiteral("Typed, not saved"));
    AnswerFieldDialog("shoe size", "digit", "");
    page.OnAdd();
    EXPECT_TRUE(page.IsWaitingForField());
    ASSERT_TRUE(WaitUntil([&] { return !page.IsWaitingForField(); }));
    EXPECT_EQ(Rows(page),
              (std::vector<std::string>{"Name=Bob", "Vexlo Pro=", "Job title=Typed, not saved",
                                        "phone=", "shoe size="}));
    const std::vector<testserver::ContactCall> calls = m_contacts.GetCalls("addDictionaryEntry");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].arguments, (std::vector<std::string>{"shoe size", "digit", "$"}));

    // Refused by the server: the page stops waiting, says so and keeps its rows.
    m_contacts.Refuse("addDictionaryEntry");
    AnswerFieldDialog("hat size", "digit", "M");
    page.OnAdd();
    ASSERT_TRUE(WaitUntil([&] { return !page.IsWaitingForField(); }));
    EXPECT_EQ(page.GetRowCount(), 5);
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{"The server did not add the field."});
}

// A field command that fails says why in the operator's language, whatever text the
// language gives.
struct FieldFailureCase
{
    const char* name;
    bool refused;      // the server refuses the new field
    const char* field; // the row selected first, or none
    const char* typed; // the name given in the field dialog
    std::uint32_t textId;
    bool properties; // "Properties" rather than "Add..."
};

const FieldFailureCase kFieldFailureCases[] = {
    {"AddingANameInUse", false, nullptr, "job", 61538, false},
    {"AddingRefusedByTheServer", true, nullptr, "hat size", 61539, false},
    {"RenamingToANameInUse", false, "phone", "job", 61544, true},
};

class FieldFailureTest : public AllFieldPageTest,
                         public ::testing::WithParamInterface<FieldFailureCase>
{
};

TEST_P(FieldFailureTest, TheReasonComesInTheLoadedLanguage)
{
    const FieldFailureCase& c = GetParam();
    struct Language final : LanguageTexts
    {
        std::optional<std::string> FindText(std::uint32_t id) const override
        {
            if (id >= 61538 && id <= 61544)
                return "Feld " + std::to_string(id) + ": nicht geschehen";
            return std::nullopt;
        }
    };
    struct LanguageGuard
    {
        LanguageGuard() { SetLanguageTexts(std::make_shared<Language>()); }
        ~LanguageGuard() { SetLanguageTexts(nullptr); }
    } language;
    AllFieldPage& page = Open("c2");
    if (c.refused)
        m_contacts.Refuse("addDictionaryEntry");
    if (c.field)
        page.OnRowClicked(RowOf(page, c.field));
    AnswerFieldDialog(c.typed, "text", "");
    if (c.properties) {
        page.OnProperties();
    } else {
        page.OnAdd();
        ASSERT_TRUE(WaitUntil([&] { return !page.IsWaitingForField(); }));
    }
    EXPECT_EQ(m_answers.texts,
              std::vector<std::string>{"Feld " + std::to_string(c.textId) + ": nicht geschehen"});
}

INSTANTIATE_TEST_SUITE_P(Commands, FieldFailureTest, ::testing::ValuesIn(kFieldFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AllFieldPageTest, PropertiesAndDeleteChangeTheSelectedFieldKeepingTypedValues)
{
    AllFieldPage& page = Open("c2");
    page.OnProperties();
    EXPECT_TRUE(m_contacts.GetCalls("updateDictionaryEntry").empty()) << "no row selected";
    page.OnRowClicked(RowOf(page, "phone"));
    EXPECT_TRUE(page.GetPropertiesButton()->isEnabled());
    EXPECT_EQ(page.GetSelectedKey(), "10");
    RowOf(page, "Name")->setText(1, QStringLiteral("Bobby"));
    NewFieldDlg shown;
    AnswerFieldDialog("mobile", "phone", "", &shown);
    page.OnProperties();
    EXPECT_EQ(shown.name, "phone");
    EXPECT_EQ(shown.typeWord, "phone");
    EXPECT_EQ(Rows(page),
              (std::vector<std::string>{"Name=Bobby", "Vexlo Pro=", "Job title=Clerk", "mobile="}));
    ASSERT_TRUE(
        WaitUntil([&] { return m_contacts.GetCalls("updateDictionaryEntry").size() == 1; }));
    EXPECT_EQ(m_contacts.GetCalls("updateDictionaryEntry")[0].arguments,
              (std::vector<std::string>{"10", "mobile", "phone", "$"}));

    // "No" keeps the field; "Yes" removes its row at once, before the server answers.
    page.OnRowClicked(RowOf(page, "Job title"));
    m_answers.answer = platform::IDNO;
    page.OnDelete();
    EXPECT_NE(RowOf(page, "Job title"), nullptr);
    m_answers.answer = platform::IDYES;
    page.OnDelete();
    EXPECT_EQ(RowOf(page, "Job title"), nullptr);
    EXPECT_EQ(Rows(page), (std::vector<std::string>{"Name=Bobby", "Vexlo Pro=", "mobile="}));
    EXPECT_EQ(m_answers.texts, std::vector<std::string>(2, "Do you want to remove this field?"));
    ASSERT_TRUE(
        WaitUntil([&] { return m_contacts.GetCalls("deleteDictionaryEntry").size() == 1; }));
}

TEST_F(AllFieldPageTest, AsTheContactWindowsTabItShowsAndKeepsTheGeneralPagesEdits)
{
    InstallRizerodDlg();
    InstallAllFieldPage();
    ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodGeneralPage));
    RizerodDlg* window = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<RizerodDlg*>(widget))
            window = found;
    }
    ASSERT_NE(window, nullptr);
    AllFieldPage* page = AllFieldsTab(*window);
    ASSERT_NE(page, nullptr);
    window->GetGeneralPage().Edit(GeneralPage::kJobId)->setText(QStringLiteral("Buyer"));
    window->GetTabs()->setCurrentIndex(3);
    EXPECT_EQ(window->GetCurrentPage(), kRizerodAllFieldsPage);
    ASSERT_NE(RowOf(*page, "Job title"), nullptr);
    EXPECT_EQ(RowOf(*page, "Job title")->text(1).toStdString(), "Buyer");
    RowOf(*page, "Job title")->setText(1, QStringLiteral("Chief buyer"));
    window->GetTabs()->setCurrentIndex(0);
    EXPECT_EQ(window->GetGeneralPage().Edit(GeneralPage::kJobId)->text().toStdString(),
              "Chief buyer");
    // The window's search command opens the one search window.
    EXPECT_TRUE(window->RunCommand(RizerodDlg::kCmdSearch));
    ASSERT_NE(GetSearchRizerodsDlg(), nullptr);
    delete GetSearchRizerodsDlg();
}

// Saved from this tab, rows left as they were send nothing, whatever bytes the server or a
// colleague stored (shown, bytes that are not UTF-8 turn into U+FFFD); a typed value is sent.
TEST_F(AllFieldPageTest, ASaveFromTheTabWithoutAnEditSendsNothingWhateverTheStoredValues)
{
    InstallRizerodDlg();
    InstallAllFieldPage();
    const auto changes = [this] {
        std::vector<std::vector<std::string>> calls;
        for (const testserver::ContactCall& call : m_contacts.GetCalls()) {
            if (!call.procedure.starts_with("get"))
                calls.push_back(call.arguments);
        }
        return calls;
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        for (const char* key : {"1", "6", "10"}) {
            StoreValue(key, row.text);
        }
        ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodAllFieldsPage));
        auto* window = dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg("c2"));
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->GetCurrentPage(), kRizerodAllFieldsPage);
        const std::size_t before = changes().size();
        ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        EXPECT_EQ(changes().size(), before);
        for (const char* key : {"1", "6", "10"})
            EXPECT_TRUE(m_contacts.GetValue("c2", key) == row.text) << key; // bytes, unprinted

        AllFieldPage* page = AllFieldsTab(*window);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(RowOf(*page, "Job title"), nullptr);
        const std::size_t edited = changes().size();
        RowOf(*page, "Job title")->setText(1, QStringLiteral("Chief buyer"));
        ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        std::vector<std::vector<std::string>> sent = changes();
        sent.erase(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(edited));
        EXPECT_EQ(sent, (std::vector<std::vector<std::string>>{{"c2", "6", "Chief buyer"}}));
        delete window;
    }
}

// A value still being typed in its cell (the cell's editor open) is the operator's edit: the
// save keys and buttons send it, and closing or moving on asks about it, instead of dropping
// it with the window or the contact it belonged to.
TEST_F(AllFieldPageTest, AValueStillBeingTypedInItsCellIsSavedOrAskedAbout)
{
    InstallRizerodDlg();
    InstallAllFieldPage();
    struct Case
    {
        const char* name;
        int command;
        bool asks;
    };
    const Case cases[] = {
        {"Save", RizerodDlg::kCmdSave, false},
        {"Save and Close", RizerodDlg::kCmdSaveAndClose, false},
        {"Close", RizerodDlg::kCmdClose, true},
        {"Next contact", RizerodDlg::kCmdNext, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        StoreValue("6", "Clerk");
        m_answers.texts.clear();
        ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodAllFieldsPage));
        QPointer<RizerodDlg> window =
            dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg("c2"));
        ASSERT_NE(window, nullptr);
        AllFieldPage* page = AllFieldsTab(*window);
        ASSERT_NE(page, nullptr);
        QTreeWidget* report = page->GetReport();
        report->editItem(RowOf(*page, "Job title"), 1);
        auto* editor = qobject_cast<QLineEdit*>(
            report->indexWidget(report->indexFromItem(RowOf(*page, "Job title"), 1)));
        ASSERT_NE(editor, nullptr);
        editor->setText(QStringLiteral("Chief buyer"));

        window->RunCommand(row.command);
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        EXPECT_EQ(m_answers.texts.size(), row.asks ? 1u : 0u);
        EXPECT_EQ(m_contacts.GetValue("c2", "6"), "Chief buyer");
        delete window.data();
        QApplication::processEvents();
    }

    // The session ends: what was not saved goes with the window, without a question.
    m_answers.texts.clear();
    ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodAllFieldsPage));
    QPointer<RizerodDlg> window = dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg("c2"));
    ASSERT_NE(window, nullptr);
    AllFieldPage* page = AllFieldsTab(*window);
    ASSERT_NE(page, nullptr);
    page->GetReport()->editItem(RowOf(*page, "Job title"), 1);
    auto* editor = qobject_cast<QLineEdit*>(page->GetReport()->indexWidget(
        page->GetReport()->indexFromItem(RowOf(*page, "Job title"), 1)));
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Buyer"));
    CloseRizerodWindows(false);
    QApplication::processEvents();
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    EXPECT_TRUE(m_answers.texts.empty());
    EXPECT_FALSE(window && window->isVisible());
    EXPECT_EQ(m_contacts.GetValue("c2", "6"), "Chief buyer");
}

// A cell opened on a value from the server and left as it was is no edit, whatever the
// value's bytes: the save sends nothing and the server keeps the value.
TEST_F(AllFieldPageTest, ACellOpenedAndLeftAsItWasSendsNothing)
{
    InstallRizerodDlg();
    InstallAllFieldPage();
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        StoreValue("6", row.text);
        ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodAllFieldsPage));
        QPointer<RizerodDlg> window =
            dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg("c2"));
        ASSERT_NE(window, nullptr);
        AllFieldPage* page = AllFieldsTab(*window);
        ASSERT_NE(page, nullptr);
        const std::size_t before = m_contacts.GetCalls().size();
        page->GetReport()->editItem(RowOf(*page, "Job title"), 1);
        ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        EXPECT_FALSE(page->modified);
        EXPECT_EQ(m_contacts.GetCalls().size(), before);
        EXPECT_TRUE(m_contacts.GetValue("c2", "6") == row.text); // bytes, unprinted
        delete window.data();
        QApplication::processEvents();
    }
}

// Own-network ids are compared without regard to case: one typed on this tab and saved from it
// goes out in lower case, as from the general page. One left as the server has it (whatever its
// bytes) stays as it is, and so does a typed value of another field.
TEST_F(AllFieldPageTest, AnOwnNetworkIdTypedAndSavedFromTheTabGoesOutInLowerCase)
{
    InstallRizerodDlg();
    InstallAllFieldPage();
    struct Case
    {
        std::string name;
        std::string stored; // the own-network id the server has
        const char* field;  // the row typed in
        const char* typed;
        std::string network; // what the server has afterwards
        const char* job;
    };
    std::vector<Case> cases = {
        {"an own-network id typed", "bob.customer", "Vexlo Pro", "Anna.Smith", "anna.smith",
         "Clerk"},
        {"another field typed", "Bob.Customer", "Job title", "Chief Buyer", "Bob.Customer",
         "Chief Buyer"},
    };
    for (const test::HostileText& row : test::HostileTexts())
        cases.push_back({row.name, row.text, "Job title", "Chief Buyer", row.text, "Chief Buyer"});
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        StoreValue("4", row.stored);
        StoreValue("6", "Clerk");
        ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodAllFieldsPage));
        auto* window = dynamic_cast<RizerodDlg*>(GetRizerodStore().FindRizerodDlg("c2"));
        ASSERT_NE(window, nullptr);
        ASSERT_EQ(window->GetCurrentPage(), kRizerodAllFieldsPage);
        AllFieldPage* page = AllFieldsTab(*window);
        ASSERT_NE(page, nullptr);
        ASSERT_NE(RowOf(*page, row.field), nullptr);
        RowOf(*page, row.field)->setText(1, QString::fromUtf8(row.typed));
        ASSERT_TRUE(window->RunCommand(RizerodDlg::kCmdSave));
        ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
        EXPECT_TRUE(m_contacts.GetValue("c2", "4") == row.network); // bytes, unprinted
        EXPECT_TRUE(GetRizerodStore().FindRizerod("c2")->GetProperty("4") == row.network);
        EXPECT_EQ(m_contacts.GetValue("c2", "6"), row.job);
        delete window;
    }
}

// The contact's window closes at a sign-out, also while one of its pages' dialogs is open:
// the dialog goes with it and ends as cancelled; nothing is sent, and nothing is told in
// the window that went.
TEST_F(AllFieldPageTest, ADialogOfAContactWindowClosedBySignOutEndsAsCancelled)
{
    InstallRizerodDlg();
    InstallAllFieldPage();
    struct Case
    {
        const char* name;
        std::function<void(RizerodDlg&, AllFieldPage&)> run;
    };
    const Case cases[] = {
        {"new field", [](RizerodDlg&, AllFieldPage& page) { page.OnAdd(); }},
        {"field properties",
         [](RizerodDlg&, AllFieldPage& page) {
             page.OnRowClicked(RowOf(page, "phone"));
             page.OnProperties();
         }},
        {"phone number",
         [](RizerodDlg& window, AllFieldPage&) {
             GeneralPage& general = window.GetGeneralPage();
             ASSERT_TRUE(general.SetSlotProperty(1, "10"));
             EXPECT_FALSE(general.EditFirstSlotValue());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodGeneralPage));
        QPointer<RizerodDlg> window;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* found = qobject_cast<RizerodDlg*>(widget))
                window = found;
        }
        ASSERT_FALSE(window.isNull());
        AllFieldPage* page = AllFieldsTab(*window);
        ASSERT_NE(page, nullptr);
        // The sign-out, once the dialog is open.
        bool opened = false;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* open = QApplication::activeModalWidget();
            if (!qobject_cast<NewFieldDlg*>(open) && !qobject_cast<PhoneNumberDlg*>(open))
                return;
            opened = true;
            watch.stop();
            CloseRizerodWindows(false);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        watch.start(5);
        c.run(*window, *page);
        watch.stop();
        EXPECT_TRUE(opened);
        EXPECT_TRUE(window.isNull()) << "the window closed";
    }
    EXPECT_TRUE(m_contacts.GetCalls("addDictionaryEntry").empty());
    EXPECT_TRUE(m_contacts.GetCalls("updateDictionaryEntry").empty());
    EXPECT_EQ(m_answers.texts, std::vector<std::string>{});
}

// The sign-out comes while the question of "Delete" is open: the window and its page go, the
// field stays on the server, and nothing more is said.
TEST_F(AllFieldPageTest, AFieldWhoseWindowClosedDuringTheQuestionIsNotRemoved)
{
    InstallRizerodDlg();
    InstallAllFieldPage();
    ASSERT_TRUE(GetRizerodStore().OpenRizerodDlg("c2", nullptr, kRizerodGeneralPage));
    QPointer<RizerodDlg> window;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* found = qobject_cast<RizerodDlg*>(widget))
            window = found;
    }
    ASSERT_FALSE(window.isNull());
    AllFieldPage* page = AllFieldsTab(*window);
    ASSERT_NE(page, nullptr);
    page->OnRowClicked(RowOf(*page, "Job title"));
    class SignOutBoxes final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            CloseRizerodWindows(false);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return platform::IDYES;
        }
        std::vector<std::string> texts;
    } boxes;
    SetMessageBoxPresenter(&boxes);
    page->OnDelete();
    SetMessageBoxPresenter(&m_answers);
    EXPECT_TRUE(window.isNull()) << "the window closed";
    EXPECT_EQ(boxes.texts, std::vector<std::string>{"Do you want to remove this field?"});
    ASSERT_TRUE(WaitUntil([] { return ProcManager::GetInstance().GetPendingCount() == 0; }));
    EXPECT_TRUE(m_contacts.GetCalls("deleteDictionaryEntry").empty());
    Property job;
    EXPECT_TRUE(GetRizerodStore().FindPropertyByName(&job, "job"));
}

} // namespace
} // namespace vexlo
