// The web forms manager over a small stand-in for the main view's panels, and the form
// window: who is listed, "Delete..." without a focused row, the question before removing, a
// form's HTML kept as typed, and the text-variable picker.

#include "administration/ui/web_forms_dlg.h"

#include "administration/rights_manager.h"
#include "administration/text_variables.h"
#include "core/message_box.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vexlo {
namespace {

class Boxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        if (onShow)
            onShow();
        return answer;
    }
    std::vector<std::string> texts;
    int answer = IDYES;
    // Runs while a box is open.
    std::function<void()> onShow;
};

// The view's forms: id -> name; a removed form keeps its id with an empty name.
struct Panels
{
    std::map<int, std::string> forms;
    std::vector<int> removed;

    WebPanelHost Host()
    {
        WebPanelHost host;
        host.captions = [this] { return forms; };
        host.remove = [this](int id) {
            removed.push_back(id);
            forms[id].clear();
            return true;
        };
        host.add = [] { return false; };
        host.edit = [](int) { return false; };
        return host;
    }
};

class WebFormsDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SetMessageBoxPresenter(&m_boxes);
        // Signed in: the forms can go to the server.
        GetSessionContext().sessionReady = true;
    }
    void TearDown() override
    {
        GetSessionContext().sessionReady = false;
        GetSessionContext().signedIn = false;
        GetRightsManager().ClearRights();
        SetMessageBoxPresenter(nullptr);
    }

    Boxes m_boxes;
};

TEST_F(WebFormsDlgTest, DeleteAsksForTheFocusedFormAndDoesNothingWithoutOne)
{
    Panels panels;
    panels.forms = {{33301, "Shop & FAQ"}, {33302, ""}, {33303, "Orders"}};
    WebFormManagerDlg manager(panels.Host());
    manager.OnInitDialog();
    QTreeWidget* list = manager.GetList();
    ASSERT_EQ(list->topLevelItemCount(), 2) << "a removed form is not listed";
    EXPECT_FALSE(manager.GetDeleteButton()->isEnabled());

    // The list has rows but none has the focus: nothing is asked, nothing removed.
    list->setCurrentItem(nullptr);
    manager.OnDelete();
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_TRUE(panels.removed.empty());

    // "No" keeps the form.
    list->setCurrentItem(list->findItems(QStringLiteral("Orders"), Qt::MatchExactly).value(0));
    m_boxes.answer = IDNO;
    manager.OnDelete();
    EXPECT_EQ(m_boxes.texts,
              std::vector<std::string>{"Do you want to remove \u2068Orders\u2069 web form?"});
    EXPECT_TRUE(panels.removed.empty());

    m_boxes.answer = IDYES;
    manager.OnDelete();
    EXPECT_EQ(panels.removed, std::vector<int>{33303});
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Shop & FAQ");
}

// Properties and Delete act on the row the list shows selected: the keyboard selects as the
// mouse does, and a row that keeps the focus after a Ctrl+click or a refill is not chosen.
TEST_F(WebFormsDlgTest, PropertiesAndDeleteFollowTheRowShownSelected)
{
    Panels panels;
    panels.forms = {{33301, "Shop & FAQ"}, {33303, "Orders"}};
    std::vector<int> edited;
    WebPanelHost host = panels.Host();
    host.edit = [&](int id) {
        edited.push_back(id);
        return false;
    };
    WebFormManagerDlg manager(std::move(host));
    manager.OnInitDialog();
    QTreeWidget* list = manager.GetList();
    QTreeWidgetItem* orders = list->findItems(QStringLiteral("Orders"), Qt::MatchExactly).value(0);
    ASSERT_NE(orders, nullptr);
    const auto buttons = [&] {
        return std::pair{manager.GetPropertiesButton()->isEnabled(),
                         manager.GetDeleteButton()->isEnabled()};
    };
    EXPECT_EQ(buttons(), std::pair(false, false));

    list->setCurrentItem(orders);
    EXPECT_EQ(buttons(), std::pair(true, true));

    // Ctrl+click: the focus stays on the row, the selection goes.
    list->setCurrentItem(orders, 0, QItemSelectionModel::Deselect);
    ASSERT_EQ(list->currentItem(), orders);
    EXPECT_EQ(buttons(), std::pair(false, false));
    manager.OnProperties();
    manager.OnDelete();
    EXPECT_TRUE(edited.empty());
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_TRUE(panels.removed.empty());

    list->setCurrentItem(orders);
    manager.OnProperties();
    EXPECT_EQ(edited, std::vector<int>{33303});
    manager.OnDelete();
    EXPECT_EQ(panels.removed, std::vector<int>{33303});
    // The refilled list has no row selected: nothing is left to act on.
    EXPECT_EQ(buttons(), std::pair(false, false));
}

// The view reads its forms anew at every sign-in: a session that ended while the manager was
// open (or under its question) takes its forms, and the next may bring other forms under the
// same ids. Properties and Delete then neither open nor remove what the row no longer shows;
// the operator is told and the list shows the forms as they are.
TEST_F(WebFormsDlgTest, ARowWhoseFormWentWithTheSessionActsOnNoOtherForm)
{
    const std::map<int, std::string> gone = {};
    const std::map<int, std::string> another = {{33301, "Night desk"}};
    struct Case
    {
        const char* name;
        bool underTheQuestion; // Delete, read again while asked; else Properties
        const std::map<int, std::string>* readAgain;
    };
    const Case cases[] = {
        {"properties, signed out", false, &gone},
        {"properties, another operator's form of that id", false, &another},
        {"delete, signed out", true, &gone},
        {"delete, another operator's form of that id", true, &another},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.texts.clear();
        Panels panels;
        panels.forms = {{33301, "Orders"}};
        std::vector<int> edited;
        WebPanelHost host = panels.Host();
        host.edit = [&](int id) {
            edited.push_back(id);
            return false;
        };
        WebFormManagerDlg manager(std::move(host));
        manager.OnInitDialog();
        manager.GetList()->setCurrentItem(manager.GetList()->topLevelItem(0));
        if (c.underTheQuestion) {
            m_boxes.onShow = [&] { panels.forms = *c.readAgain; };
            manager.OnDelete();
            m_boxes.onShow = nullptr;
        } else {
            panels.forms = *c.readAgain;
            manager.OnProperties();
        }
        EXPECT_TRUE(edited.empty());
        EXPECT_TRUE(panels.removed.empty());
        EXPECT_EQ(panels.forms, *c.readAgain);
        ASSERT_FALSE(m_boxes.texts.empty());
        EXPECT_EQ(m_boxes.texts.back(), LoadResString(61635));
        EXPECT_EQ(manager.GetRecords().size(), c.readAgain->size());
    }
}

TEST_F(WebFormsDlgTest, NamesAreListedAsTheyCame)
{
    Panels panels;
    int id = 33301;
    std::vector<std::string> names;
    for (const test::HostileText& row : test::HostileTexts()) {
        if (row.text.empty() || !row.validUtf8)
            continue;
        panels.forms[id++] = row.text;
        names.push_back(row.text);
    }
    WebFormManagerDlg manager(panels.Host());
    manager.OnInitDialog();
    std::vector<std::string> shown;
    for (const FormRecord& record : manager.GetRecords())
        shown.push_back(record.name);
    EXPECT_EQ(shown, names);
    for (int i = 0; i < manager.GetList()->topLevelItemCount(); ++i) {
        const std::string text = manager.GetList()->topLevelItem(i)->text(0).toStdString();
        EXPECT_NE(std::find(names.begin(), names.end(), text), names.end()) << text;
    }
}

TEST_F(WebFormsDlgTest, TheFormKeepsItsHtmlAsTypedAndOffersTheVariablesCodes)
{
    TextVariables& registry = GetTextVariables();
    const TextVariables saved = registry;
    registry.clear();
    AddTextVariable("Operator", registry, "Name", "{!User_Name}");
    AddTextVariable("Operator", registry, "Login", "{!User_ID}");
    AddTextVariable("Visitor", registry, "Nick", "{!Visitor_Nick}");

    WebFormDlg form;
    form.name = "Shop & FAQ";
    form.html = "<p>Hello {!User_Name}</p>";
    form.OnInitDialog();
    EXPECT_EQ(form.GetNameEdit()->text().toStdString(), "Shop & FAQ");
    EXPECT_EQ(form.GetHtmlEdit()->toPlainText().toStdString(), "<p>Hello {!User_Name}</p>");
    EXPECT_EQ(form.GetGroupCombo()->currentText().toStdString(), "Operator");
    EXPECT_EQ(form.GetCodeEdit()->text().toStdString(), "{!User_ID}") << "the first label";
    form.GetVariableCombo()->setCurrentIndex(form.GetVariableCombo()->findText("Name"));
    EXPECT_EQ(form.GetCodeEdit()->text().toStdString(), "{!User_Name}");
    form.GetGroupCombo()->setCurrentIndex(form.GetGroupCombo()->findText("Visitor"));
    EXPECT_EQ(form.GetVariableCombo()->currentText().toStdString(), "Nick");
    EXPECT_EQ(form.GetCodeEdit()->text().toStdString(), "{!Visitor_Nick}");

    form.GetHtmlEdit()->setPlainText(QStringLiteral("<b>{!User_Name}</b>"));
    form.GetNameEdit()->setText(QStringLiteral("Desk"));
    form.OnOK();
    EXPECT_EQ(form.result(), IDOK);
    EXPECT_EQ(form.html, "<b>{!User_Name}</b>") << "the code is not expanded here";
    EXPECT_EQ(form.name, "Desk");
    registry = saved;
}

// The view keeps no form without a name: OK without one keeps the window and the HTML typed
// in it, and says what is missing.
TEST_F(WebFormsDlgTest, AFormWithoutANameIsRefusedAndKeepsWhatWasTyped)
{
    WebFormDlg form;
    form.OnInitDialog();
    form.GetHtmlEdit()->setPlainText(QStringLiteral("<p>Opening hours</p>"));
    for (const char* typed : {"", " \t "}) {
        SCOPED_TRACE(typed);
        m_boxes.texts.clear();
        form.GetNameEdit()->setText(QString::fromUtf8(typed));
        form.OnOK();
        EXPECT_NE(form.result(), IDOK);
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_NE(m_boxes.texts[0].find("name for the web form"), std::string::npos)
            << m_boxes.texts[0];
        EXPECT_EQ(form.GetHtmlEdit()->toPlainText().toStdString(), "<p>Opening hours</p>");
    }
    form.GetNameEdit()->setText(QStringLiteral("Hours"));
    form.OnOK();
    EXPECT_EQ(form.result(), IDOK);
    EXPECT_EQ(form.name, "Hours");
    EXPECT_EQ(form.html, "<p>Opening hours</p>");
}

// The forms are kept with the own contact on the server: with the link down, OK keeps the
// form's window with what was typed and a deletion keeps the form, each saying why.
TEST_F(WebFormsDlgTest, WithTheLinkDownNothingIsStoredOrDeletedAndTheOperatorIsTold)
{
    GetSessionContext().sessionReady = false;
    WebFormDlg form;
    form.OnInitDialog();
    form.GetNameEdit()->setText(QStringLiteral("Hours"));
    form.GetHtmlEdit()->setPlainText(QStringLiteral("<p>Opening hours</p>"));
    form.OnOK();
    EXPECT_NE(form.result(), IDOK);
    EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(61636)});
    EXPECT_EQ(form.GetNameEdit()->text().toStdString(), "Hours");
    EXPECT_EQ(form.GetHtmlEdit()->toPlainText().toStdString(), "<p>Opening hours</p>");
    EXPECT_EQ(form.name, "") << "the caller takes nothing";

    m_boxes.texts.clear();
    Panels panels;
    panels.forms = {{33301, "Orders"}};
    WebFormManagerDlg manager(panels.Host());
    manager.OnInitDialog();
    manager.GetList()->setCurrentItem(manager.GetList()->topLevelItem(0));
    manager.OnDelete();
    EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(61637)});
    EXPECT_TRUE(panels.removed.empty());
    EXPECT_EQ(manager.GetList()->topLevelItemCount(), 1);

    // Back online, the same OK stores.
    GetSessionContext().sessionReady = true;
    form.OnOK();
    EXPECT_EQ(form.result(), IDOK);
    EXPECT_EQ(form.html, "<p>Opening hours</p>");
}

// Another operator takes the right to manage web forms from the own role while the windows
// are open: no form is added, opened for editing, removed or stored any more, and each
// command says why; the form window keeps what was typed.
TEST_F(WebFormsDlgTest, NothingIsStoredOrRemovedOnceTheRightToManageWebFormsIsTaken)
{
    constexpr const char* kRight = "APPLICATION_OBJ_MANAGE_PANEL";
    GetSessionContext().signedIn = true;
    GetRightsManager().SetRight("APPLICATION_OBJ_PHONE", "1");
    GetRightsManager().SetRight(kRight, "0");
    Panels panels;
    panels.forms = {{33301, "Orders"}};
    std::vector<std::string> calls;
    WebPanelHost host = panels.Host();
    host.add = [&] {
        calls.push_back("add");
        return false;
    };
    host.edit = [&](int) {
        calls.push_back("edit");
        return false;
    };
    WebFormManagerDlg manager(std::move(host));
    manager.OnInitDialog();
    QTreeWidget* list = manager.GetList();
    const struct
    {
        const char* command;
        std::function<void()> run;
    } cases[] = {
        {"new", [&] { manager.OnNew(); }},
        {"properties", [&] { manager.OnProperties(); }},
        {"double click", [&] { manager.EditForm(33301); }},
        {"delete", [&] { manager.OnDelete(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        m_boxes.texts.clear();
        list->setCurrentItem(list->topLevelItem(0));
        c.run();
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(61680)});
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(panels.removed.empty());

    // Taken while the question was open: the answer "Yes" removes nothing either.
    GetRightsManager().SetRight(kRight, "1");
    m_boxes.texts.clear();
    m_boxes.onShow = [&] { GetRightsManager().SetRight(kRight, "0"); };
    list->setCurrentItem(list->topLevelItem(0));
    manager.OnDelete();
    m_boxes.onShow = nullptr;
    ASSERT_EQ(m_boxes.texts.size(), 2u) << "the question, then why nothing happened";
    EXPECT_EQ(m_boxes.texts[1], LoadResString(61680));
    EXPECT_TRUE(panels.removed.empty());
    EXPECT_EQ(list->topLevelItemCount(), 1);

    m_boxes.texts.clear();
    WebFormDlg form;
    form.OnInitDialog();
    form.GetNameEdit()->setText(QStringLiteral("Hours"));
    form.GetHtmlEdit()->setPlainText(QStringLiteral("<p>Opening hours</p>"));
    form.OnOK();
    EXPECT_NE(form.result(), IDOK);
    EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(61681)});
    EXPECT_EQ(form.name, "") << "the caller takes nothing";
    EXPECT_EQ(form.GetHtmlEdit()->toPlainText().toStdString(), "<p>Opening hours</p>");

    // With the right back, the same OK stores.
    GetRightsManager().SetRight(kRight, "1");
    form.OnOK();
    EXPECT_EQ(form.result(), IDOK);
    EXPECT_EQ(form.name, "Hours");
}

} // namespace
} // namespace vexlo
