#include "contacts/ui/description_dlg.h"

#include "contacts/rizerod_store.h"
#include "core/chat_database.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTimer>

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

// A network's own description: shown from its own property, stored there on OK and handed
// back; Cancel keeps both.
TEST_F(DescriptionDlgTest, ANetworksDescriptionIsItsOwnProperty)
{
    RizerodStore& store = GetRizerodStore();
    store.Clear();
    store.ClearDictionary();
    store.AddDictionaryRow("1", "name", "text", "$");
    store.AddDictionaryRow("2", "status_text", "private", "$");
    store.AddDictionaryRow("3", "status_text_MSN", "private", "$");
    store.InsertRizerod("me", {{"1", "Me"}, {"2", "Main text"}, {"3", "On the road"}}, true);
    store.SetMyId("me");
    struct Case
    {
        const char* name;
        bool ok;
        bool result;
        std::string handedBack;
        std::string stored;
    };
    const Case cases[] = {
        {"Cancel", false, false, "untouched", "On the road"},
        {"OK", true, true, "Back at 5", "Back at 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string shown;
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, &c, &shown] {
            auto* dialog = qobject_cast<DescriptionDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer->stop();
            timer->deleteLater();
            shown = dialog->GetTextBox()->currentText().toStdString();
            dialog->GetTextBox()->setEditText("Back at 5");
            if (c.ok)
                dialog->OnOK();
            else
                dialog->reject();
        });
        timer->start(5);
        std::string text = "untouched";
        EXPECT_EQ(EditStatusDescription("MSN", text), c.result);
        EXPECT_EQ(shown, "On the road");
        EXPECT_EQ(text, c.handedBack);
        EXPECT_EQ(store.GetMyProperty("status_text_MSN"), c.stored);
        // The main description is another text.
        EXPECT_EQ(store.GetMyProperty("status_text"), "Main text");
    }
    store.Clear();
    store.SetMyId({});
    store.ClearDictionary();
}

} // namespace
