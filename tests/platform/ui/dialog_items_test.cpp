/*
 * Checks the numeric ids that tie a dialog's widgets to lookups by number: finding a control,
 * reading and writing its text through its id, and combining a dialog id with a control id into
 * one text id. Each test builds its widgets under a QDialog on the stack, so the parent chain both
 * frees them and decides which dialog a lookup finds them in. A control has to get its id through
 * SetDlgCtrlID before a lookup can find it.
 */
#include "platform/ui/dialog_items.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

using namespace vexlo::platform::ui;

namespace {

class DialogItemsTest : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite: Qt needs an application object before the
    // first widget is made.
    static void SetUpTestSuite()
    {
        vexlo::test::EnsureQApplication();
    }
};

TEST_F(DialogItemsTest, FindsControlsAtAnyDepthButNotInsideOtherWindows)
{
    QDialog dialog;
    auto* frame = new QFrame(&dialog);
    auto* group = new QGroupBox(frame);
    // Two levels below the dialog, through the frame and the group box, so a search of direct
    // children alone would miss it.
    auto* deep = new QLineEdit(group);
    SetDlgCtrlID(deep, 100);
    auto* first = new QLabel(&dialog);
    SetDlgCtrlID(first, 200);
    auto* second = new QLabel(&dialog);
    SetDlgCtrlID(second, 200);
    // A dialog of its own inside this one: its controls are not this dialog's.
    auto* child = new QDialog(&dialog);
    auto* foreign = new QLabel(child);
    SetDlgCtrlID(foreign, 300);

    EXPECT_EQ(GetDlgItem(&dialog, 100), deep);
    EXPECT_EQ(GetDlgItem(&dialog, 200), first); // the first made wins
    EXPECT_EQ(GetDlgItem(&dialog, 300), nullptr);
    EXPECT_EQ(GetDlgItem(child, 300), foreign);
    // 0 means "no id": the group box, never given one, reads as 0, yet asking for 0 finds no
    // control.
    EXPECT_EQ(GetDlgItem(&dialog, 0), nullptr);
    EXPECT_EQ(GetDlgItem(&dialog, 999), nullptr);
    EXPECT_EQ(GetDlgItem(nullptr, 100), nullptr);
    EXPECT_EQ(GetDlgCtrlID(deep), 100);
    EXPECT_EQ(GetDlgCtrlID(group), 0);

    // Setting 0 takes the id away again, so 200 now falls to the second label.
    SetDlgCtrlID(first, 0);
    EXPECT_EQ(GetDlgItem(&dialog, 200), second);
}

TEST_F(DialogItemsTest, TextsOfEveryKindOfControlGoThroughOneCall)
{
    QDialog dialog;
    auto* label = new QLabel(&dialog);
    auto* button = new QPushButton(&dialog);
    auto* check = new QCheckBox(&dialog);
    auto* group = new QGroupBox(&dialog);
    auto* edit = new QLineEdit(&dialog);
    auto* lines = new QPlainTextEdit(&dialog);
    auto* combo = new QComboBox(&dialog);
    // Without this the combo box would refuse free text, as the fixed one below does.
    combo->setEditable(true);
    QWidget* controls[] = {label, button, check, group, edit, lines, combo};
    int id = 10;
    for (QWidget* control : controls)
        SetDlgCtrlID(control, id++);

    // The numbering restarts, so each control is asked for under the id it was given: the label is
    // 10 and gets "text 10", the combo box is 16.
    id = 10;
    for (QWidget* control : controls) {
        const QString text = QStringLiteral("text %1").arg(id);
        EXPECT_TRUE(SetDlgItemText(&dialog, id, text)) << control->metaObject()->className();
        EXPECT_EQ(GetDlgItemText(&dialog, id), text) << control->metaObject()->className();
        ++id;
    }

    auto* slider = new QSlider(&dialog);
    SetDlgCtrlID(slider, 50);
    auto* fixedCombo = new QComboBox(&dialog);
    SetDlgCtrlID(fixedCombo, 51);
    // Three reasons to refuse: the slider has no text, the combo box is not editable, and no
    // control has id 52.
    EXPECT_FALSE(SetDlgItemText(&dialog, 50, QStringLiteral("x")));
    EXPECT_FALSE(SetDlgItemText(&dialog, 51, QStringLiteral("x")));
    EXPECT_FALSE(SetDlgItemText(&dialog, 52, QStringLiteral("x")));
    EXPECT_EQ(GetDlgItemText(&dialog, 52), QString());
}

TEST_F(DialogItemsTest, DialogTextIdsNeverMeetOrdinaryStringIds)
{
    // The dialog id fills the upper 16 bits and the control id the lower 16. The product lies
    // above the signed 32-bit range, hence the unsigned literals.
    EXPECT_EQ(DialogTextId(34161, 870), 34161u * 65536u + 870u);
    EXPECT_EQ(DialogTextId(34161, 0), 34161u * 65536u);
    // 0xFFFF (the header's and splitter's id, also -1 as a 16-bit id) stays in its dialog.
    EXPECT_EQ(DialogTextId(1, 0xFFFF), DialogTextId(1, static_cast<std::uint32_t>(-1)));
    // The last id of dialog 1 is 65536 + 65535 = 131071, one below the first of dialog 2, so the
    // ranges of two dialogs cannot overlap.
    EXPECT_LT(DialogTextId(1, 0xFFFF), DialogTextId(2, 0));
    // Even the lowest id of dialog 1, 65536, lies above every 16-bit string id.
    EXPECT_GT(DialogTextId(1, 0), 0xFFFFu);
}

} // namespace
