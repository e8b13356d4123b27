#include "contacts/ui/description_dlg.h"

#include "core/chat_database.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

std::vector<std::string> Remembered()
{
    std::vector<std::string> values;
    GetStoredValues(kStatusDescriptions, values, GetChatsDatabase());
    std::sort(values.begin(), values.end());
    return values;
}

std::vector<std::string> Items(const QComboBox& box)
{
    std::vector<std::string> items;
    for (int at = 0; at < box.count(); ++at)
        items.push_back(box.itemText(at).toStdString());
    return items;
}

class DescriptionDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        // A database of this test's own: the cases run as parallel processes.
        ASSERT_TRUE(ReopenChatsDatabase());
        Forget();
        for (const char* text : {"Lunch", "At a meeting", "Back soon"})
            AddStoredValue(kStatusDescriptions, text, GetChatsDatabase());
    }
    void TearDown() override
    {
        Forget();
        CloseChatsDatabase();
    }
    static void Forget()
    {
        for (const std::string& value : Remembered())
            DeleteStoredValue(kStatusDescriptions, value, GetChatsDatabase());
    }

    test::ScopedXdgHome m_home;
};

TEST_F(DescriptionDlgTest, OpensWithTheTextAndTheRememberedOnesSorted)
{
    DescriptionDlg dialog;
    dialog.text = "Out until 3";
    dialog.OnInitDialog();
    EXPECT_EQ(Items(*dialog.GetTextBox()),
              (std::vector<std::string>{"At a meeting", "Back soon", "Lunch"}));
    EXPECT_EQ(dialog.GetTextBox()->currentText().toStdString(), "Out until 3");
    // Longer texts cannot be typed.
    EXPECT_EQ(dialog.GetTextBox()->lineEdit()->maxLength(), 256);
    dialog.GetTextBox()->lineEdit()->setText(QString(300, QLatin1Char('x')));
    EXPECT_EQ(dialog.GetTextBox()->currentText().size(), 256);
}

TEST_F(DescriptionDlgTest, RemovalsAndTheTextAreStoredOnlyOnOK)
{
    struct Case
    {
        const char* name;
        const char* typed; // after "Remove" of "Lunch"
        bool ok;
        std::vector<std::string> stored;
    };
    const Case cases[] = {
        {"Cancel keeps the removed text", "New one", false, {"At a meeting", "Back soon", "Lunch"}},
        {"OK stores the removal and the new text",
         "New one",
         true,
         {"At a meeting", "Back soon", "New one"}},
        {"OK with a known text stores it once", "Back soon", true, {"At a meeting", "Back soon"}},
        {"OK with an empty text stores nothing", "", true, {"At a meeting", "Back soon"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Forget();
        for (const char* text : {"Lunch", "At a meeting", "Back soon"})
            AddStoredValue(kStatusDescriptions, text, GetChatsDatabase());
        DescriptionDlg dialog;
        dialog.text = "Lunch";
        dialog.OnInitDialog();
        dialog.OnRemove();
        EXPECT_EQ(dialog.GetTextBox()->currentText().toStdString(), "");
        EXPECT_EQ(Items(*dialog.GetTextBox()),
                  (std::vector<std::string>{"At a meeting", "Back soon"}));
        dialog.GetTextBox()->setEditText(QString::fromUtf8(c.typed));
        if (c.ok) {
            dialog.OnOK();
            EXPECT_EQ(dialog.text, c.typed);
        } else {
            dialog.reject();
        }
        EXPECT_EQ(Remembered(), c.stored);
    }
}

} // namespace
