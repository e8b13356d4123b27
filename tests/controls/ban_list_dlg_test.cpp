/*
 * Works the dialog that edits a list of blocked texts through its real controls: text goes into
 * the edit box, buttons are clicked by id, and the rows shown, the caller's list and the added and
 * removed records are compared. Open builds the dialog over m_list, which it changes in place, and
 * captions are replaced between Open and Show. Two rules run through the tests: an entry is
 * identified by its exact text and not by how it looks, and a text stands in at most one of the
 * two records.
 */
#include "controls/ban_list_dlg.h"

#include "controls/header_strip.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QKeyEvent>

#include <list>
#include <string>
#include <vector>

using namespace vexlo;
using Texts = std::vector<std::string>;

namespace {

class BanListDlgTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        vexlo::test::EnsureQApplication();
    }

    // Shows the dialog (modeless here, so the test can work it) over the list.
    void Open(std::list<std::string> list)
    {
        // An earlier dialog still points at this list, so tests that open several in a loop
        // destroy each one before the next Open.
        m_list = std::move(list);
        m_dialog = std::make_unique<BanListDlg>(&m_list);
    }
    void Show() { m_dialog->show(); }

    QLineEdit* Edit() const
    {
        // The lookup by id yields a general widget. If the control were of another class, the cast
        // would give null.
        return qobject_cast<QLineEdit*>(m_dialog->GetDlgItem(BanListDlg::kEditId));
    }
    QListWidget* ListBox() const
    {
        return qobject_cast<QListWidget*>(m_dialog->GetDlgItem(BanListDlg::kListId));
    }
    // click() has no effect on a disabled button, so a disabled control would show up as an
    // unchanged list.
    void Click(int id) const { qobject_cast<QPushButton*>(m_dialog->GetDlgItem(id))->click(); }
    void Add(const char* text) const
    {
        Edit()->setText(QString::fromUtf8(text));
        Click(BanListDlg::kAddButtonId);
    }
    // Selects the list-box row with the text and presses the remove button.
    void Remove(const char* text) const
    {
        const auto found = ListBox()->findItems(QString::fromUtf8(text), Qt::MatchExactly);
        // A fatal assertion inside a helper leaves only the helper, so the calling test carries on
        // after this failure.
        ASSERT_EQ(found.size(), 1) << text;
        ListBox()->setCurrentItem(found.front());
        Click(BanListDlg::kRemoveButtonId);
    }
    // Gives the texts as displayed, in row order. They can differ from the stored ones, because a
    // line break is shown as a blank.
    Texts Rows() const
    {
        Texts rows;
        for (int row = 0; row < ListBox()->count(); ++row)
            rows.push_back(ListBox()->item(row)->text().toStdString());
        return rows;
    }
    // The marker keeps a missing selection apart from a selected row whose text is empty.
    std::string Selected() const
    {
        const auto selected = ListBox()->selectedItems();
        return selected.isEmpty() ? "<none>" : selected.front()->text().toStdString();
    }
    // Gives the caller's list in its own order, which need not be that of the rows: the box is
    // sorted, while a new text goes to the head of the list.
    Texts List() const { return Texts(m_list.begin(), m_list.end()); }

    // Declared before the dialog and therefore destroyed after it, since the dialog holds a
    // pointer to this list.
    std::list<std::string> m_list;
    std::unique_ptr<BanListDlg> m_dialog;
};

TEST_F(BanListDlgTest, OpensWithTheListSortedAndTheFirstSelected)
{
    // The empty entry gets no row, and sorting ignores case: Bob comes between alice and zed,
    // where a plain byte order would put the capital B first.
    Open({"zed@example.com", "", "Bob@example.com", "alice@example.com"});
    Show();

    EXPECT_EQ(Rows(), (Texts{"alice@example.com", "Bob@example.com", "zed@example.com"}));
    EXPECT_EQ(Selected(), "alice@example.com");
    EXPECT_EQ(Edit()->maxLength(), 256);
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Manage blocked contacts"));
    EXPECT_EQ(platform::ui::GetDlgItemText(m_dialog.get(), BanListDlg::kAddButtonId),
              QStringLiteral("Block Rizerod"));
    EXPECT_EQ(platform::ui::GetDlgItemText(m_dialog.get(), BanListDlg::kEditLabelId),
              QStringLiteral("Block this contact:"));
    // The header strip spans the top of the dialog under the shared header id.
    auto* header = qobject_cast<HeaderCtrl*>(m_dialog->GetDlgItem(kHeaderCtrlId));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->GetOwner(), m_dialog.get());
}

TEST_F(BanListDlgTest, CallerTextsReplaceTheDialogsOwn)
{
    Open({});
    m_dialog->SetCaption(LoadResString(35501));
    m_dialog->SetAddButtonText(LoadResString(35502));
    m_dialog->SetRemoveButtonText(LoadResString(35503));
    m_dialog->SetEditLabel(LoadResString(35504) + ":");
    m_dialog->SetListLabel(LoadResString(35505) + ":");
    Show();

    // The close button's text is not replaced above, so it must keep the dialog's own wording.
    const std::pair<int, const char*> expected[] = {
        {BanListDlg::kAddButtonId, "Hide domain"},
        {BanListDlg::kRemoveButtonId, "Show domain"},
        {BanListDlg::kEditLabelId, "Hide this domain:"},
        {BanListDlg::kListLabelId, "Hidden domains:"},
        {BanListDlg::kCloseButtonId, "Close"},
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ(platform::ui::GetDlgItemText(m_dialog.get(), id), QString::fromUtf8(text)) << id;
    EXPECT_EQ(m_dialog->windowTitle(), QStringLiteral("Manage hidden domains"));
    EXPECT_TRUE(ListBox()->selectedItems().isEmpty());
}

TEST_F(BanListDlgTest, AddedTextGoesToTheHeadOfTheListAndIsSelected)
{
    Open({"b.example"});
    Show();
    // This text sorts before b.example as well, so the head of the list and the first row coincide
    // here.
    Add("a.example");

    EXPECT_EQ(List(), (Texts{"a.example", "b.example"}));
    EXPECT_EQ(Rows(), (Texts{"a.example", "b.example"}));
    EXPECT_EQ(Selected(), "a.example");
    EXPECT_TRUE(Edit()->text().isEmpty());
    EXPECT_EQ(m_dialog->GetAdded(), Texts{"a.example"});
    EXPECT_TRUE(m_dialog->GetRemoved().empty());
}

TEST_F(BanListDlgTest, AddingATextAlreadyListedOnlySelectsIt)
{
    Open({"alpha", "beta", "gamma"});
    Show();
    Add("beta");

    // The entry also keeps its place: a listed text is not moved to the head as a new one would
    // be.
    EXPECT_EQ(List(), (Texts{"alpha", "beta", "gamma"}));
    EXPECT_EQ(Rows(), (Texts{"alpha", "beta", "gamma"}));
    EXPECT_EQ(Selected(), "beta");
    EXPECT_TRUE(Edit()->text().isEmpty());
    EXPECT_TRUE(m_dialog->GetAdded().empty());
}

// The row that an added text selects is the one the remove button then takes out: it is the
// row of that very text, not the first one that only looks alike (another case, or a line
// break shown as a blank).
TEST_F(BanListDlgTest, AddingAListedTextSelectsItsOwnRowForRemoving)
{
    // In the first case a search that ignores case would stop at "Example.com" and remove the
    // wrong entry. In the third both entries look alike on screen, so only the stored bytes tell
    // them apart. In the last, "bob" is also the beginning of the other entry.
    const struct
    {
        std::list<std::string> list;
        const char* added;
        Texts left;
    } cases[] = {
        {{"Example.com", "example.com"}, "example.com", {"Example.com"}},
        {{"bob@EXAMPLE.com", "Bob@example.com"}, "Bob@example.com", {"bob@EXAMPLE.com"}},
        {{"a\nb.example", "a b.example"}, "a b.example", {"a\nb.example"}},
        {{"bob", "bob.example"}, "bob", {"bob.example"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.added);
        Open(c.list);
        Show();
        Add(c.added);
        EXPECT_EQ(ListBox()->selectedItems().size(), 1);
        Click(BanListDlg::kRemoveButtonId);
        EXPECT_EQ(List(), c.left);
        EXPECT_EQ(m_dialog->GetRemoved(), Texts{c.added});
        EXPECT_TRUE(m_dialog->GetAdded().empty());
        m_dialog.reset();
    }
}

TEST_F(BanListDlgTest, EmptyEditAddsNothing)
{
    Open({"alpha"});
    Show();
    Add("");
    EXPECT_EQ(List(), Texts{"alpha"});
    EXPECT_TRUE(m_dialog->GetAdded().empty());
}

TEST_F(BanListDlgTest, AddThenRemoveLeavesTheTextOnlyAmongTheRemoved)
{
    Open({"keep"});
    Show();
    Add("new");
    Remove("new");

    EXPECT_EQ(List(), Texts{"keep"});
    // Removing withdraws the earlier added record, yet the text is still recorded as removed
    // although it was not in the list at the start.
    EXPECT_TRUE(m_dialog->GetAdded().empty());
    EXPECT_EQ(m_dialog->GetRemoved(), Texts{"new"});
}

TEST_F(BanListDlgTest, RemoveThenAddLeavesTheTextOnlyAmongTheAdded)
{
    Open({"old", "other"});
    Show();
    Remove("old");
    // After a removal the selection moves to a remaining row, so the remove button has something
    // to act on.
    EXPECT_EQ(Selected(), "other");
    Add("old");
    Remove("other");
    Add("old"); // already there again: no second entry anywhere

    EXPECT_EQ(List(), Texts{"old"});
    // The records are not a comparison with the opening list: "old" was there from the start and
    // still counts as added, because that was the last thing done to it.
    EXPECT_EQ(m_dialog->GetAdded(), Texts{"old"});
    EXPECT_EQ(m_dialog->GetRemoved(), Texts{"other"});
}

TEST_F(BanListDlgTest, RemovingTheLastItemLeavesNoSelection)
{
    Open({"only"});
    Show();
    Remove("only");

    EXPECT_EQ(ListBox()->count(), 0);
    EXPECT_TRUE(ListBox()->selectedItems().isEmpty());
    // Without a selection the remove button does nothing.
    Click(BanListDlg::kRemoveButtonId);
    // The click without a selection must not record the text a second time either.
    EXPECT_EQ(m_dialog->GetRemoved(), Texts{"only"});
}

TEST_F(BanListDlgTest, EnterInTheEditBoxAddsItsText)
{
    Open({});
    Show();
    Edit()->setFocus();
    for (const QChar c : QStringLiteral("typed.example")) {
        // The key code is 0 because the line edit inserts the text carried by the event, whichever
        // key it names.
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(Edit(), &key);
    }
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(Edit(), &enter);

    EXPECT_EQ(List(), Texts{"typed.example"});
    EXPECT_EQ(m_dialog->GetAdded(), Texts{"typed.example"});
    // Return must be used up by the edit box. In a dialog it commonly presses the default button,
    // which could close the window.
    EXPECT_TRUE(m_dialog->isVisible());
}

TEST_F(BanListDlgTest, CloseEndsTheDialog)
{
    Open({"x"});
    // DoModal blocks until the dialog ends, so the click is queued beforehand and delivered once
    // the dialog's event loop runs. Clicking after DoModal would never be reached.
    QMetaObject::invokeMethod(
        m_dialog.get(), [this] { Click(BanListDlg::kCloseButtonId); }, Qt::QueuedConnection);
    EXPECT_EQ(m_dialog->DoModal(), 1);
}

// Hidden domains come from visitors' hosts: whatever a text holds, it is one row on one line,
// and removing that row takes out exactly its bytes.
TEST_F(BanListDlgTest, AnyTextIsOneRowOnOneLineAndIsRemovedByItsBytes)
{
    for (const test::HostileText& hostile : test::HostileTexts()) {
        SCOPED_TRACE(hostile.name);
        Open({hostile.text, "other.example"});
        Show();
        ASSERT_EQ(ListBox()->count(), 2);
        int row = -1;
        for (int i = 0; i < ListBox()->count(); ++i) {
            const QString shown = ListBox()->item(i)->text();
            // Besides carriage return and line feed, U+2028 and U+2029 are the Unicode line and
            // paragraph separators, which also start a new line when text is laid out.
            for (const QChar lineBreak : {QChar(u'\r'), QChar(u'\n'), QChar(0x2028), QChar(0x2029)})
                EXPECT_FALSE(shown.contains(lineBreak)) << i;
            // The row is found by not being the other one, since its displayed text may differ
            // from the bytes stored.
            if (shown != QStringLiteral("other.example"))
                row = i;
        }
        ASSERT_NE(row, -1);
        ListBox()->setCurrentRow(row);
        Click(BanListDlg::kRemoveButtonId);

        EXPECT_EQ(List(), Texts{"other.example"});
        // The record must hold the original bytes. Taking the displayed text instead would lose
        // any character replaced for display.
        EXPECT_EQ(m_dialog->GetRemoved(), Texts{hostile.text});
        m_dialog.reset();
    }
}

} // namespace
