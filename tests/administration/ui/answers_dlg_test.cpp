// The canned responses' manager, offscreen, against the scripted test server: the commands
// by right and session, the rows read from the server's copy, editing written at once,
// the import window's choices, publishing, and picking a response for a visitor's chat.

#include "administration/rights_manager.h"
#include "administration/ui/answers_dlg.h"
#include "administration/ui/urls_dlg.h"
#include "administration/ui/web_forms_dlg.h"
#include "core/program_folders.h"
#include "core/session_services.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "tests/support/qt_app.h"
#include "tests/support/tab_keys.h"
#include "tests/support/temp_home.h"
#include "tests/testserver/sign_in_fixture.h"
#include "testserver/file_backend.h"
#include "visitors/visitors_manager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vexlo {
namespace {

using testserver::FileBackend;
using testserver::TestServer;

// Each test program writes the lists' local files in a home of its own.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

constexpr const char* kRight = "APPLICATION_OBJ_MANAGE_PREDEFS";
constexpr const char* kServerPath = "/licence/1001/xml/mesg.xml";

const std::string kOrders =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"2\">"
    "<node type=\"0\"><title><![CDATA[Orders]]></title>"
    "<node type=\"4\"><title><![CDATA[Greeting]]></title>"
    "<content><![CDATA[Hello {!Visitor_Nick}]]></content></node>"
    "<node type=\"4\"><title>Me</title><content>I am {!User_Name}</content></node>"
    "</node></root>\n";

class AnswersDlgTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        GetRightsManager().ClearRights();
        GetRightsManager().SetRight(kRight, "1");
        SetXmlImportChooser(&GetImportXmlChooser());
    }
    void TearDown() override
    {
        AnswersDlg::SetEditorRunner(nullptr);
        UrlsDlg::SetEditorRunner(nullptr);
        ImportXMLDlg::SetOpenFileChooser(nullptr);
        GetRightsManager().ClearRights();
        VisitorsManager::Instance().Clear();
        SignInFixture::TearDown();
    }

    void SignInWithFiles(const std::string& serverCopy = kOrders)
    {
        if (!serverCopy.empty())
            m_backend.PutFile(kServerPath, serverCopy);
        StartServer([&](TestServer& server) {
            server.Always(testserver::LoginRule());
            m_backend.Install(server);
        });
        UseProfile();
        ASSERT_TRUE(SignIn(&m_plugin));
        // The contact list's last answer makes the session ready; this server sends none.
        GetSessionContext().sessionReady = true;
        // The sign-in starts the rights over; this server grants them here.
        GetRightsManager().SetRight(kRight, "1");
    }

    // Opens the window as the main window would (without running it modally) and waits for
    // the list's document.
    void Open(AnswersDlg& dlg)
    {
        std::filesystem::remove(dlg.GetSerializer().GetLocalPath());
        dlg.OnInitDialog();
        ASSERT_TRUE(Settled(dlg.GetSerializer()));
    }

    bool Settled(const XMLSerializer& serializer)
    {
        return WaitUntil([&] {
            return serializer.GetPendingHandlers().empty() &&
                   (!m_plugin || m_plugin->GetTransferCount() == 0);
        });
    }

    std::string LocalFile(AnswersDlg& dlg)
    {
        std::string text;
        ReadUtf8File(dlg.GetSerializer().GetLocalPath(), text);
        return text;
    }

    FileBackend m_backend;
    ZentravoPlugin* m_plugin = nullptr;
};

TEST_F(AnswersDlgTest, CommandsFollowTheRightAndTheSession)
{
    const struct
    {
        const char* name;
        bool right;
        bool signedIn;
        bool focused;
        std::vector<int> enabled;
    } cases[] = {
        {"everything",
         true,
         true,
         true,
         {kCmdListSave, kCmdListSaveToFile, kCmdListPublish, kCmdListImport, kCmdListAdd,
          kCmdListEdit, kCmdListRemove}},
        {"no focused row",
         true,
         true,
         false,
         {kCmdListSave, kCmdListSaveToFile, kCmdListPublish, kCmdListImport, kCmdListAdd}},
        {"no right", false, true, true, {}},
        {"signed out",
         true,
         false,
         true,
         {kCmdListSave, kCmdListSaveToFile, kCmdListEdit, kCmdListRemove}},
    };
    const int guarded[] = {kCmdListSave, kCmdListSaveToFile, kCmdListPublish, kCmdListImport,
                           kCmdListAdd,  kCmdListEdit,       kCmdListRemove};
    SignInWithFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GetSessionContext().sessionReady = c.signedIn;
        GetRightsManager().SetRight(kRight, c.right ? "1" : "0");
        AnswersDlg dlg;
        dlg.AddResponseRow(nullptr, "Row", "text");
        if (c.focused)
            dlg.GetTree()->setCurrentItem(dlg.GetTree()->topLevelItem(0));
        dlg.UpdateCommands();
        for (int id : guarded) {
            const bool expected =
                std::find(c.enabled.begin(), c.enabled.end(), id) != c.enabled.end();
            EXPECT_EQ(dlg.GetAction(id)->isEnabled(), expected) << id;
        }
        for (int id : {kCmdListClose, kCmdListExpandAll, kCmdListCollapseAll, kCmdListContents})
            EXPECT_TRUE(dlg.GetAction(id)->isEnabled()) << id;
    }

    // A right withdrawn while the window is open: the command says why and does nothing.
    GetRightsManager().SetRight(kRight, "0");
    AnswersDlg dlg;
    const std::size_t boxes = m_boxes.Texts().size();
    dlg.RunCommand(kCmdListSave);
    ASSERT_EQ(m_boxes.Texts().size(), boxes + 1);
    EXPECT_EQ(m_boxes.Texts().back(), LoadResString(33211));
}

TEST_F(AnswersDlgTest, HelpMenuOffersTheMainWindowsHelpCommands)
{
    SignInWithFiles();
    AnswersDlg dlg;
    // The Help menu, as built: the items in order, separators left out.
    const QList<QObject*> owners = dlg.GetAction(kCmdListContents)->associatedObjects();
    const auto menu = std::find_if(owners.begin(), owners.end(), [](QObject* owner) {
        return qobject_cast<QMenu*>(owner) != nullptr;
    });
    ASSERT_NE(menu, owners.end());
    const int expected[] = {kCmdListContents,       kCmdListWelcomeScreen, kCmdListTipOfTheDay,
                            kCmdListCheckForUpdate, kCmdListDiagnostics,   kCmdListReportProblem,
                            kCmdListAbout};
    std::vector<int> shown;
    for (QAction* action : qobject_cast<QMenu*>(*menu)->actions()) {
        if (action->isSeparator())
            continue;
        const auto id = std::find_if(std::begin(expected), std::end(expected),
                                     [&](int command) { return dlg.GetAction(command) == action; });
        shown.push_back(id == std::end(expected) ? 0 : *id);
    }
    EXPECT_EQ(shown, std::vector<int>(std::begin(expected), std::end(expected)));

    // Each is carried out by the main window, as from its own menu; the update check only
    // with its right, once signed in.
    GetRightsManager().SetRight("DASHBOARDS_VIEW_INSTALL", "1");
    dlg.UpdateCommands();
    for (int id : {kCmdListWelcomeScreen, kCmdListTipOfTheDay, kCmdListCheckForUpdate,
                   kCmdListDiagnostics, kCmdListReportProblem, kCmdListAbout}) {
        SCOPED_TRACE(id);
        m_mainWindowCommands.clear();
        ASSERT_TRUE(dlg.GetAction(id)->isEnabled());
        dlg.GetAction(id)->trigger();
        EXPECT_TRUE(WaitUntil([this] { return !m_mainWindowCommands.empty(); }));
        EXPECT_EQ(m_mainWindowCommands,
                  std::vector<platform::WPARAM>{static_cast<platform::WPARAM>(id)});
    }

    const struct
    {
        const char* name;
        bool right;
        bool ready;
        bool refused; // the box that says the right is missing
    } cases[] = {
        {"no right", false, true, true},
        {"not signed in", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GetRightsManager().SetRight("DASHBOARDS_VIEW_INSTALL", c.right ? "1" : "0");
        GetSessionContext().sessionReady = c.ready;
        dlg.UpdateCommands();
        EXPECT_FALSE(dlg.GetAction(kCmdListCheckForUpdate)->isEnabled());
        EXPECT_TRUE(dlg.GetAction(kCmdListAbout)->isEnabled());
        m_mainWindowCommands.clear();
        const std::size_t boxes = m_boxes.Texts().size();
        dlg.RunCommand(kCmdListCheckForUpdate);
        QApplication::processEvents();
        EXPECT_TRUE(m_mainWindowCommands.empty());
        ASSERT_EQ(m_boxes.Texts().size(), boxes + (c.refused ? 1 : 0));
        if (c.refused) {
            EXPECT_EQ(m_boxes.Texts().back(), LoadResString(33211));
        }
    }
}

TEST_F(AnswersDlgTest, ShowsTheServersCopyAndWritesEveryChange)
{
    SignInWithFiles();
    AnswersDlg dlg;
    Open(dlg);
    QTreeWidget* tree = dlg.GetTree();
    ASSERT_EQ(tree->topLevelItemCount(), 1);
    QTreeWidgetItem* orders = tree->topLevelItem(0);
    EXPECT_EQ(orders->text(0).toStdString(), "Orders");
    EXPECT_TRUE(AnswersDlg::IsGroup(orders));
    EXPECT_TRUE(orders->font(0).bold());
    EXPECT_TRUE(orders->isExpanded());
    ASSERT_EQ(orders->childCount(), 2);
    EXPECT_EQ(orders->child(0)->text(1).toStdString(), "Hello {!Visitor_Nick}");
    EXPECT_EQ(dlg.GetSerializer().GetVersion(), 2);

    // Added while a response of the group is focused: into that group, written at once.
    std::vector<std::tuple<std::string, std::string, bool>> editorAnswers = {
        {"Thanks", "Thank you - {!Visitor_Nick}", false}};
    AnswersDlg::SetEditorRunner([&](QWidget*, std::string& name, std::string& text, bool& group) {
        if (editorAnswers.empty())
            return false;
        std::tie(name, text, group) = editorAnswers.front();
        editorAnswers.erase(editorAnswers.begin());
        return true;
    });
    tree->setCurrentItem(orders->child(1));
    dlg.RunCommand(kCmdListAdd);
    ASSERT_EQ(orders->childCount(), 3);
    EXPECT_EQ(orders->child(2)->text(0).toStdString(), "Thanks");
    EXPECT_NE(LocalFile(dlg).find("<![CDATA[Thank you &#45; {!Visitor_Nick}]]>"), std::string::npos)
        << LocalFile(dlg);

    // An empty name changes nothing; a cancelled editor neither.
    editorAnswers = {{"", "ignored", false}};
    dlg.RunCommand(kCmdListAdd);
    dlg.RunCommand(kCmdListAdd);
    EXPECT_EQ(orders->childCount(), 3);

    // Edit turns a response into a group; the filter shows only what matches.
    tree->setCurrentItem(orders->child(2));
    editorAnswers = {{"Thanks group", "", true}};
    dlg.RunCommand(kCmdListEdit);
    EXPECT_TRUE(orders->child(2)->font(0).bold());
    dlg.SetFilterText("greet");
    EXPECT_FALSE(orders->isHidden());
    EXPECT_FALSE(orders->child(0)->isHidden());
    EXPECT_TRUE(orders->child(1)->isHidden());
    dlg.SetFilterText("");
    EXPECT_FALSE(orders->child(1)->isHidden());
}

// A group that holds entries made a plain entry would be written as an entry with entries
// inside, which the next read puts beside it: the group stays one, with its other changes
// kept, and the operator is told why.
TEST_F(AnswersDlgTest, AGroupWithEntriesStaysAGroupWhenEditedAsAPlainEntry)
{
    const struct
    {
        const char* name;
        bool urls;
    } cases[] = {{"canned responses", false}, {"URL addresses", true}};
    m_backend.PutFile("/licence/1001/xml/url.xml", kOrders);
    SignInWithFiles();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto editor = [](QWidget*, std::string& name, std::string& text, bool& group) {
            name = "Orders renamed";
            text = "";
            group = false;
            return true;
        };
        AnswersDlg::SetEditorRunner(editor);
        UrlsDlg::SetEditorRunner(editor);
        AnswersDlg answers;
        UrlsDlg urls;
        ListManagerDlg& dlg = c.urls ? static_cast<ListManagerDlg&>(urls) : answers;
        XMLSerializer& document =
            c.urls ? static_cast<XMLSerializer&>(urls.GetSerializer()) : answers.GetSerializer();
        std::filesystem::remove(document.GetLocalPath());
        dlg.OnInitDialog();
        ASSERT_TRUE(Settled(document));
        ASSERT_EQ(dlg.GetTree()->topLevelItemCount(), 1);
        dlg.GetTree()->setCurrentItem(dlg.GetTree()->topLevelItem(0));
        const std::size_t boxes = m_boxes.Texts().size();
        dlg.RunCommand(kCmdListEdit);
        ASSERT_EQ(m_boxes.Texts().size(), boxes + 1);
        EXPECT_EQ(m_boxes.Texts().back(), LoadResString(61629));

        // The next read of the file written: the entries are still inside the group.
        AnswersDlg answersAgain;
        UrlsDlg urlsAgain;
        ListManagerDlg& again = c.urls ? static_cast<ListManagerDlg&>(urlsAgain) : answersAgain;
        XMLSerializer& documentAgain = c.urls
                                           ? static_cast<XMLSerializer&>(urlsAgain.GetSerializer())
                                           : answersAgain.GetSerializer();
        again.OnInitDialog();
        ASSERT_TRUE(Settled(documentAgain));
        QTreeWidget* tree = again.GetTree();
        ASSERT_EQ(tree->topLevelItemCount(), 1);
        QTreeWidgetItem* orders = tree->topLevelItem(0);
        EXPECT_EQ(orders->text(0).toStdString(), "Orders renamed");
        EXPECT_TRUE(ListManagerDlg::IsGroup(orders));
        ASSERT_EQ(orders->childCount(), 2);
        EXPECT_EQ(orders->child(0)->text(0).toStdString(), "Greeting");
        EXPECT_EQ(orders->child(1)->text(0).toStdString(), "Me");
    }
}

TEST_F(AnswersDlgTest, ImportWindowChoices)
{
    SignInWithFiles();
    AnswersDlg dlg;
    Open(dlg);
    dlg.GetTree()->clear();
    dlg.AddResponseRow(nullptr, "Unpublished", "mine");
    dlg.GetSerializer().Save();
    const std::string before = LocalFile(dlg);

    // The operator picks "from file", then cancels the file dialog: nothing happens.
    const std::string folder = GetProgramFolder(kAccountXmlFolder) + "/";
    std::string chosenFile;
    ImportXMLDlg::SetOpenFileChooser([&](QWidget*) { return chosenFile; });
    auto answerImportWindow = [](bool fromFile) {
        QTimer::singleShot(0, [fromFile] {
            auto* window = qobject_cast<ImportXMLDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->GetServerRadio()->isChecked());
            (fromFile ? window->GetFileRadio() : window->GetServerRadio())->setChecked(true);
            window->OnOK();
        });
    };
    answerImportWindow(true);
    dlg.RunCommand(kCmdListImport);
    ASSERT_TRUE(Settled(dlg.GetSerializer()));
    ASSERT_EQ(dlg.GetTree()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.GetTree()->topLevelItem(0)->text(0).toStdString(), "Unpublished");
    EXPECT_EQ(LocalFile(dlg), before);

    // A file without "root": the same, and the operator is told.
    chosenFile = folder + "wrong.xml";
    ASSERT_TRUE(WriteUtf8File(chosenFile, "<answers><node type=\"4\"/></answers>"));
    const std::size_t boxes = m_boxes.Texts().size();
    answerImportWindow(true);
    dlg.RunCommand(kCmdListImport);
    EXPECT_EQ(dlg.GetTree()->topLevelItemCount(), 1);
    EXPECT_EQ(LocalFile(dlg), before);
    ASSERT_EQ(m_boxes.Texts().size(), boxes + 1);
    EXPECT_EQ(m_boxes.Texts().back(), LoadResString(61400));

    // The server's copy replaces every row.
    answerImportWindow(false);
    dlg.RunCommand(kCmdListImport);
    ASSERT_TRUE(Settled(dlg.GetSerializer()));
    ASSERT_EQ(dlg.GetTree()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.GetTree()->topLevelItem(0)->text(0).toStdString(), "Orders");
    std::filesystem::remove(chosenFile);
}

// The server's copy an import asked for arrives while a response is in the editor: the row
// the editor was opened on went with the rest, and OK must neither write into it nor pass
// for kept.
TEST_F(AnswersDlgTest, AnEditWhoseRowTheServersCopyReplacedIsToldAndNotKept)
{
    SignInWithFiles();
    AnswersDlg dlg;
    Open(dlg);
    dlg.GetTree()->clear();
    dlg.AddResponseRow(nullptr, "Unpublished", "mine");
    dlg.GetSerializer().Save();

    QTimer::singleShot(0, [] {
        auto* window = qobject_cast<ImportXMLDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        window->GetServerRadio()->setChecked(true);
        window->OnOK();
    });
    dlg.RunCommand(kCmdListImport);
    dlg.GetTree()->setCurrentItem(dlg.GetTree()->topLevelItem(0));
    ASSERT_EQ(dlg.GetTree()->currentItem()->text(0).toStdString(), "Unpublished");
    AnswersDlg::SetEditorRunner([&](QWidget*, std::string& name, std::string& text, bool&) {
        EXPECT_TRUE(Settled(dlg.GetSerializer()));
        name = "Edited";
        text = "changed";
        return true;
    });
    const std::size_t boxes = m_boxes.Texts().size();
    dlg.RunCommand(kCmdListEdit);

    ASSERT_EQ(dlg.GetTree()->topLevelItemCount(), 1);
    EXPECT_EQ(dlg.GetTree()->topLevelItem(0)->text(0).toStdString(), "Orders");
    EXPECT_EQ(dlg.GetTree()->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(LocalFile(dlg).find("Edited"), std::string::npos);
    ASSERT_EQ(m_boxes.Texts().size(), boxes + 1);
    EXPECT_NE(m_boxes.Texts().back().find("were not kept"), std::string::npos);
}

TEST_F(AnswersDlgTest, PublishAsksThenUploadsOneAboveTheServer)
{
    SignInWithFiles();
    AnswersDlg dlg;
    Open(dlg);
    // The recorder answers OK, which is not Yes: nothing goes out.
    dlg.RunCommand(kCmdListPublish);
    EXPECT_EQ(m_boxes.Texts().back(), LoadResString(994));
    EXPECT_EQ(dlg.GetSerializer().GetVersion(), 2);
    // Answered Yes twice: +2, and each time the success box.
    class YesBoxes final : public MessageBoxPresenter
    {
    public:
        int Show(const MessageBoxRequest& request) override
        {
            texts.push_back(request.text);
            return IDYES;
        }
        std::vector<std::string> texts;
    } yes;
    SetMessageBoxPresenter(&yes);
    dlg.RunCommand(kCmdListPublish);
    ASSERT_TRUE(Settled(dlg.GetSerializer()));
    dlg.RunCommand(kCmdListPublish);
    ASSERT_TRUE(Settled(dlg.GetSerializer()));
    ASSERT_TRUE(WaitUntil([&] { return yes.texts.size() >= 4; }));
    SetMessageBoxPresenter(&m_boxes);
    EXPECT_EQ(yes.texts[1], "Data exported successfully.");
    EXPECT_EQ(dlg.GetSerializer().GetVersion(), 4);
    int version = 0;
    ScanXmlVersion(*m_backend.GetFile(kServerPath), version);
    EXPECT_EQ(version, 4);
}

TEST_F(AnswersDlgTest, SelectModePicksTheResponseForTheChatsVisitor)
{
    SignInWithFiles();
    ResourceRef<Visitor> anna = VisitorsManager::Instance().FindVisitor("v-anna", true);
    anna->SetProperty("Anna", "nick");
    VisitorsManager::Instance().AddVisitor(anna.Get());

    AnswersDlg dlg;
    dlg.SetManageMode(false);
    Open(dlg);
    // A double click on a group opens or closes it and picks nothing: the list stays open.
    QTreeWidgetItem* orders = dlg.GetTree()->topLevelItem(0);
    dlg.GetTree()->setCurrentItem(orders);
    emit dlg.GetTree()->itemDoubleClicked(orders, 0);
    EXPECT_NE(dlg.result(), IDOK);
    QTreeWidgetItem* first = orders->child(0);
    dlg.GetTree()->setCurrentItem(first);
    // A double click in select mode is OK.
    emit dlg.GetTree()->itemDoubleClicked(first, 0);
    EXPECT_EQ(dlg.GetResponseText(), "Hello {!Visitor_Nick}");
    EXPECT_EQ(dlg.GetSelection("v-anna"), "Hello Anna");
    EXPECT_EQ(dlg.GetSelection(""), "Hello ");
}

// The list drops a response without a name: OK with the name erased says so and keeps the
// editor with the text typed, instead of closing as if it had been kept.
TEST_F(AnswersDlgTest, EditorRefusesAResponseWithoutANameAndKeepsTheText)
{
    EditAnswerDlg editor;
    editor.name = "Greeting";
    editor.text = "Hello";
    editor.OnInitDialog();
    editor.GetNameEdit()->clear();
    editor.GetTextEdit()->setPlainText(QStringLiteral("A long answer typed with care"));
    editor.OnOK();
    EXPECT_NE(editor.result(), IDOK);
    EXPECT_EQ(m_boxes.Texts(), std::vector<std::string>{LoadResString(61496)});
    EXPECT_EQ(editor.GetTextEdit()->toPlainText(), QStringLiteral("A long answer typed with care"));
    editor.GetNameEdit()->setText(QStringLiteral("Care"));
    editor.OnOK();
    EXPECT_EQ(editor.result(), IDOK);
    EXPECT_EQ(editor.name, "Care");
    EXPECT_EQ(editor.text, "A long answer typed with care");
}

TEST_F(AnswersDlgTest, EditorOffersTheVisitorsNickFirst)
{
    EditAnswerDlg editor;
    editor.name = "Greeting";
    editor.group = true;
    editor.OnInitDialog();
    EXPECT_EQ(editor.GetGroupCombo()->currentText().toStdString(), LoadResString(34033));
    EXPECT_EQ(editor.GetVariableCombo()->currentText().toStdString(), LoadResString(34042));
    EXPECT_EQ(editor.GetCodeEdit()->text().toStdString(), "{!Visitor_Nick}");
    EXPECT_TRUE(editor.GetGroupCheck()->isChecked());
    editor.GetGroupCombo()->setCurrentText(QString::fromStdString(LoadResString(34031)));
    EXPECT_EQ(editor.GetCodeEdit()->text().toStdString(), "{!Licence_ID}");
    editor.GetNameEdit()->setText(QStringLiteral("Renamed"));
    editor.OnOK();
    EXPECT_EQ(editor.name, "Renamed");
}

// An operator going through an editor by keyboard: Tab in its multi-line text goes on to the
// next control, as in every other field, and puts no tab character into the response, the
// address or the page that visitors get; OK is reached by Tab, and Shift+Tab comes back.
TEST_F(AnswersDlgTest, TabLeavesTheEditorsMultiLineTextsWithoutTypingIntoThem)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<Dialog>(QPlainTextEdit*&)> open;
    };
    const Case cases[] = {
        {"canned response",
         [](QPlainTextEdit*& field) {
             auto editor = std::make_unique<EditAnswerDlg>();
             editor->name = "Greeting";
             field = editor->GetTextEdit();
             return std::unique_ptr<Dialog>(std::move(editor));
         }},
        {"URL address",
         [](QPlainTextEdit*& field) {
             auto editor = std::make_unique<EditUrlsDlg>();
             editor->name = "Order";
             field = editor->GetAddressEdit();
             return std::unique_ptr<Dialog>(std::move(editor));
         }},
        {"web form page",
         [](QPlainTextEdit*& field) {
             auto editor = std::make_unique<WebFormDlg>();
             editor->name = "Shop";
             field = editor->GetHtmlEdit();
             return std::unique_ptr<Dialog>(std::move(editor));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPlainTextEdit* field = nullptr;
        const std::unique_ptr<Dialog> dialog = c.open(field);
        dialog->show();
        field->setPlainText(QStringLiteral("https://shop.example.com/"));
        field->moveCursor(QTextCursor::End);
        field->setFocus();
        ASSERT_EQ(dialog->focusWidget(), field);
        QPushButton* ok = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("OK"))
                ok = button;
        ASSERT_NE(ok, nullptr);

        test::TypeTab(field);
        EXPECT_EQ(field->toPlainText(), QStringLiteral("https://shop.example.com/"));
        EXPECT_NE(dialog->focusWidget(), field);
        for (int presses = 0; presses < 20 && dialog->focusWidget() != ok; ++presses)
            test::TypeTab(dialog->focusWidget());
        EXPECT_EQ(dialog->focusWidget(), ok) << "OK is reached by Tab";

        field->setFocus();
        test::TypeTab(field);
        test::TypeTab(dialog->focusWidget(), true);
        EXPECT_EQ(dialog->focusWidget(), field) << "Shift+Tab comes back to the text";
        EXPECT_EQ(field->toPlainText(), QStringLiteral("https://shop.example.com/"));
        dialog->reject();
    }
}

// Acts once on the dialog of the class when it is the active modal window.
template <class Dlg> void WhenOpen(std::function<void(Dlg&)> act)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<Dlg*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start(5);
}

// Runs the list's command once the list is open, and closes the chat window once the window
// that the command opens is.
template <class List, class Inner>
void RunThenClose(int command, const std::function<void(QDialog&)>& close)
{
    WhenOpen<List>([command, close](List& list) {
        WhenOpen<Inner>(close);
        list.RunCommand(command);
    });
}

// The lists a chat window opens belong to it; the window may close while a list, or a
// window the list opened, is open (a sign-out): they go with it and end as cancelled, and
// nothing is put in the chat that went.
TEST_F(AnswersDlgTest, ListsOfAChatWindowThatClosesEndAsCancelled)
{
    SignInWithFiles();
    QWidget* window = nullptr;
    const std::function<void(QDialog&)> closing = [&window](QDialog&) { delete window; };
    struct Case
    {
        const char* name;
        std::function<void()> watch;
        std::function<std::string()> run;
    };
    const auto canned = [&] { return ChooseCannedResponse(window, "v-anna"); };
    const auto urls = [&] { return ChoosePredefinedUrl(window); };
    const Case cases[] = {
        {"canned responses", [&] { WhenOpen<AnswersDlg>(closing); }, canned},
        {"predefined URLs", [&] { WhenOpen<UrlsDlg>(closing); }, urls},
        {"canned response editor",
         [&] { RunThenClose<AnswersDlg, EditAnswerDlg>(kCmdListAdd, closing); }, canned},
        {"URL editor", [&] { RunThenClose<UrlsDlg, EditUrlsDlg>(kCmdListAdd, closing); }, urls},
        {"import window", [&] { RunThenClose<AnswersDlg, ImportXMLDlg>(kCmdListImport, closing); },
         canned},
        {"import window's file dialog",
         [&] {
             RunThenClose<AnswersDlg, ImportXMLDlg>(kCmdListImport, [&](QDialog& import) {
                 WhenOpen<QFileDialog>(closing);
                 auto& window = static_cast<ImportXMLDlg&>(import);
                 window.GetFileRadio()->setChecked(true);
                 window.OnOK();
             });
         },
         canned},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window = new QWidget;
        window->show();
        c.watch();
        EXPECT_EQ(c.run(), "");
    }
}

} // namespace
} // namespace vexlo
