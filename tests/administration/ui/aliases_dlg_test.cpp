// The URL alias manager and its editor, and the predefined URL addresses' manager,
// offscreen: rows read from the documents, the editor's defaults and rule, the openers'
// focus and page, the closing question, and what the managers hand over.

#include "administration/rights_manager.h"
#include "administration/ui/aliases_dlg.h"
#include "administration/ui/urls_dlg.h"
#include "core/message_box.h"
#include "core/program_folders.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "server/session_context.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"
#include "visitors/url_aliases.h"
#include "visitors/visitors_manager.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace vexlo {
namespace {

// Each test program writes the lists' local files in a home of its own.
[[maybe_unused]] const bool g_xdgHome = vexlo::test::UseXdgHomeForWholeRun();

std::string Document(const std::string& items)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root version=\"1\">" + items + "</root>\n";
}

const std::string kAliases =
    Document("<alias name=\"Shop\" invite=\"0\"><url>https://shop.example.com/*</url></alias>"
             "<alias name=\"Orders\" invite=\"1\" text=\"Need help?\" time=\"00:30\" view=\"3\">"
             "<url>https://shop.example.com/orders/*</url></alias>");

class Boxes final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        texts.push_back(request.text);
        return answer;
    }
    std::vector<std::string> texts;
    int answer = IDNO;
};

// The names of the rows the filter leaves shown, top to bottom.
std::vector<std::string> ShownNames(Aliasesdlg& dlg)
{
    std::vector<std::string> shown;
    for (int i = 0; i < dlg.GetTree()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = dlg.GetTree()->topLevelItem(i);
        if (!row->isHidden())
            shown.push_back(row->text(0).toStdString());
    }
    return shown;
}

class AliasesDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        GetRightsManager().ClearRights();
        GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_ALIAS", "1");
        GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_PREDEFS", "1");
        GetSessionContext().sessionReady = true;
        SetMessageBoxPresenter(&m_boxes);
    }
    void TearDown() override
    {
        Aliasesdlg::SetEditorRunner(nullptr);
        UrlsDlg::SetEditorRunner(nullptr);
        SetMessageBoxPresenter(nullptr);
        GetSessionContext().sessionReady = false;
        GetRightsManager().ClearRights();
        ClearAliases(GetAliasMap());
        VisitorsManager::Instance().Clear();
    }

    static QTreeWidgetItem* RowNamed(Aliasesdlg& dlg, const std::string& name)
    {
        for (int i = 0; i < dlg.GetTree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = dlg.GetTree()->topLevelItem(i);
            if (item->text(0).toStdString() == name)
                return item;
        }
        return nullptr;
    }

    Boxes m_boxes;
};

// The list keeps one alias per name (a second one of a name is merged into the first when
// read, its rule lost): OK with a name listed already, whether adding or renaming, says so
// and keeps the editor with what was typed; another name then keeps it all.
TEST_F(AliasesDlgTest, EditorRefusesANameListedAlreadyAndKeepsWhatWasTyped)
{
    const struct
    {
        const char* name;
        int command;
        const char* focused; // the row edited; null to add
        std::vector<std::string> names;
    } cases[] = {
        {"Add", kCmdListAdd, nullptr, {"Basket", "Orders", "Shop"}},
        {"Rename", kCmdListEdit, "Shop", {"Basket", "Orders"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.texts.clear();
        Aliasesdlg dlg;
        dlg.GetSerializer().Parse(kAliases);
        if (c.focused)
            dlg.GetTree()->setCurrentItem(RowNamed(dlg, c.focused));
        std::vector<std::string> seen;
        std::vector<int> results;
        Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
            if (!c.focused) {
                // A new alias: the rule's usual defaults, switched off.
                seen = {editor.GetTimeEdit()->text().toStdString(),
                        editor.GetPageViewEdit()->text().toStdString()};
                EXPECT_FALSE(editor.GetInviteCheck()->isChecked());
                EXPECT_FALSE(editor.GetTimeEdit()->isEnabled());
            }
            editor.GetNameEdit()->setText(QStringLiteral("Orders"));
            editor.GetAddressEdit()->setText(QStringLiteral("https://shop.example.com/basket/*"));
            editor.OnAddAddress();
            editor.GetInviteCheck()->setChecked(true);
            editor.GetTimeEdit()->setText(QStringLiteral("59 m : 59 s"));
            editor.GetPageViewEdit()->setText(QStringLiteral("9"));
            editor.GetPersonalCheck()->setChecked(true);
            editor.GetMessageEdit()->setText(QStringLiteral("Your basket"));
            editor.OnOK();
            results.push_back(editor.result());
            EXPECT_EQ(editor.GetTimeEdit()->text().toStdString(), "59 m : 59 s");
            EXPECT_EQ(editor.GetMessageEdit()->text().toStdString(), "Your basket");
            editor.GetNameEdit()->setText(QStringLiteral("Basket"));
            editor.OnOK();
            results.push_back(editor.result());
            return editor.result() == IDOK;
        });
        dlg.RunCommand(c.command);
        if (!c.focused) {
            EXPECT_EQ(seen, (std::vector<std::string>{"00 m : 30 s", "200"}));
        }
        EXPECT_EQ(results, (std::vector<int>{0, IDOK}));
        EXPECT_EQ(m_boxes.texts,
                  std::vector<std::string>{FormatResString(61462, IsolateText("Orders"))});
        std::vector<std::string> names;
        for (int i = 0; i < dlg.GetTree()->topLevelItemCount(); ++i)
            names.push_back(dlg.GetTree()->topLevelItem(i)->text(0).toStdString());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names);
        // The listed alias is as it was; the new name has all that was typed.
        QTreeWidgetItem* orders = RowNamed(dlg, "Orders");
        ASSERT_NE(orders, nullptr);
        EXPECT_EQ(orders->childCount(), 1);
        EXPECT_EQ(orders->text(2).toStdString(), "00:30");
        EXPECT_EQ(orders->text(3).toStdString(), "3");
        QTreeWidgetItem* basket = RowNamed(dlg, "Basket");
        ASSERT_NE(basket, nullptr);
        EXPECT_EQ(basket->text(1).toStdString(), "Your basket");
        EXPECT_EQ(basket->text(2).toStdString(), "59:59");
        EXPECT_EQ(basket->text(3).toStdString(), "9");
        ASSERT_GE(basket->childCount(), 1);
        EXPECT_EQ(basket->child(basket->childCount() - 1)->text(0).toStdString(),
                  "https://shop.example.com/basket/*");
        EXPECT_TRUE(dlg.IsModified());
        // Read back, each alias keeps its own rule.
        Aliasesdlg reread;
        reread.GetSerializer().Parse(dlg.GetSerializer().Write());
        ASSERT_NE(RowNamed(reread, "Basket"), nullptr);
        EXPECT_EQ(RowNamed(reread, "Basket")->text(2).toStdString(), "59:59");
        EXPECT_EQ(RowNamed(reread, "Orders")->text(2).toStdString(), "00:30");
    }
}

// A listed name from outside is named in the refusal as it is, never as markup or a field;
// the alias's own name stays its own when it is edited and kept.
TEST_F(AliasesDlgTest, RefusalNamesAHostileNameAsItIs)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        // The name edit holds one line of at most its length.
        if (!row.singleLine || row.text.size() > 30000)
            continue;
        SCOPED_TRACE(row.name);
        m_boxes.texts.clear();
        Aliasesdlg dlg;
        AliasRow listed;
        listed.name = row.text;
        listed.addresses = {"https://shop.example.com/x"};
        dlg.AddAliasRow(listed);
        dlg.AddAliasRow({"Other", false, -1, -1, "", {"https://shop.example.com/y"}});
        // As the list shows it (invalid UTF-8 is shown replaced).
        const std::string shown = dlg.GetTree()->topLevelItem(0)->text(0).toStdString();
        std::vector<int> results;
        bool typed = true;
        dlg.GetTree()->setCurrentItem(RowNamed(dlg, "Other"));
        Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
            editor.GetNameEdit()->setText(QString::fromStdString(shown));
            // A name the edit cannot hold as listed cannot be typed either.
            typed = editor.GetNameEdit()->text().toStdString() == shown;
            editor.OnOK();
            results.push_back(editor.result());
            return false;
        });
        dlg.RunCommand(kCmdListEdit);
        if (!typed)
            continue;
        EXPECT_EQ(results, std::vector<int>{0});
        EXPECT_EQ(m_boxes.texts,
                  std::vector<std::string>{FormatResString(61462, IsolateText(shown))});

        // Its own name is no clash.
        m_boxes.texts.clear();
        dlg.GetTree()->setCurrentItem(dlg.GetTree()->topLevelItem(0));
        Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
            editor.OnOK();
            return editor.result() == IDOK;
        });
        dlg.RunCommand(kCmdListEdit);
        EXPECT_TRUE(m_boxes.texts.empty());
        EXPECT_EQ(dlg.GetTree()->topLevelItemCount(), 2);
        EXPECT_EQ(dlg.GetTree()->topLevelItem(0)->text(0).toStdString(), shown);
    }
}

TEST_F(AliasesDlgTest, EditorStoresTheTimeAndKeepsAnAliasWithoutRuleWithoutOne)
{
    Aliasesdlg dlg;
    dlg.GetSerializer().Parse(kAliases);
    // "Shop" has no rule: it opens with the box off and OK keeps it so.
    dlg.GetTree()->setCurrentItem(RowNamed(dlg, "Shop")->child(0));
    Aliasesdlg::SetEditorRunner([](EditAliasDlg& editor) {
        EXPECT_EQ(editor.GetNameEdit()->text().toStdString(), "Shop");
        EXPECT_FALSE(editor.GetInviteCheck()->isChecked());
        EXPECT_EQ(editor.GetAddressList()->topLevelItemCount(), 1);
        editor.OnOK();
        return true;
    });
    dlg.RunCommand(kCmdListEdit);
    QTreeWidgetItem* shop = RowNamed(dlg, "Shop");
    EXPECT_EQ(shop->text(2).toStdString(), "");
    EXPECT_EQ(shop->text(3).toStdString(), "");
    EXPECT_EQ(shop->childCount(), 1);

    // "Orders": 02:05 and a page count of 7, message switched off.
    dlg.GetTree()->setCurrentItem(RowNamed(dlg, "Orders"));
    Aliasesdlg::SetEditorRunner([](EditAliasDlg& editor) {
        EXPECT_TRUE(editor.GetInviteCheck()->isChecked());
        EXPECT_TRUE(editor.GetPersonalCheck()->isChecked());
        EXPECT_EQ(editor.GetTimeEdit()->text().toStdString(), "00 m : 30 s");
        editor.GetTimeEdit()->setText(QStringLiteral("02 m : 05 s"));
        editor.GetPageViewEdit()->setText(QStringLiteral("7"));
        editor.GetPersonalCheck()->setChecked(false);
        EXPECT_FALSE(editor.GetMessageEdit()->isEnabled());
        editor.OnOK();
        EXPECT_EQ(editor.time, 125);
        return true;
    });
    dlg.RunCommand(kCmdListEdit);
    const std::string written = dlg.GetSerializer().Write();
    EXPECT_NE(written.find("<alias name=\"Shop\" invite=\"0\">"), std::string::npos) << written;
    EXPECT_NE(written.find("<alias name=\"Orders\" invite=\"1\" text=\"\" time=\"02:05\" "
                           "view=\"7\">"),
              std::string::npos)
        << written;
    // The write put the rows into the store.
    std::int32_t view = 0;
    std::int64_t time = 0;
    bool invite = false;
    std::string text;
    ASSERT_TRUE(GetAlias(GetAliasMap(), "Orders", view, time, invite, text));
    EXPECT_EQ(time, 125);
    EXPECT_EQ(view, 7);
}

// The time field shows two digits of minutes, but a stored time may have more: it shows
// whole, and OK without touching it stores the time that was there.
TEST_F(AliasesDlgTest, EditorKeepsAStoredTimeOfAnyLength)
{
    constexpr std::int64_t kLongest = std::numeric_limits<std::int64_t>::max();
    const struct
    {
        const char* stored;
        const char* shown;
        const char* typed; // null: OK without touching the field
        std::int64_t seconds;
    } cases[] = {
        {"00:30", "00 m : 30 s", nullptr, 30},
        {"99:59", "99 m : 59 s", nullptr, 99 * 60 + 59},
        {"100:00", "100 m : 00 s", nullptr, 100 * 60},
        {"120:00", "120 m : 00 s", nullptr, 120 * 60},
        {"1000:05", "1000 m : 05 s", nullptr, 1000 * 60 + 5},
        {"120:00", "120 m : 00 s", "045 m : 10 s", 45 * 60 + 10},
        // The longest time a file can give, and more minutes typed than it holds.
        {"153722867280912931:00", "153722867280912930 m : 07 s", nullptr, kLongest},
        {"153722867280912931:00", "153722867280912930 m : 07 s", "999999999999999999 m : 00 s",
         kLongest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " " + (c.typed ? c.typed : ""));
        Aliasesdlg dlg;
        dlg.GetSerializer().Parse(Document(
            std::string("<alias name=\"Orders\" invite=\"1\" text=\"\" time=\"") + c.stored +
            "\" view=\"3\"><url>https://shop.example.com/orders/*</url></alias>"));
        dlg.GetTree()->setCurrentItem(RowNamed(dlg, "Orders"));
        std::string shown;
        std::int64_t stored = -1;
        Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
            shown = editor.GetTimeEdit()->text().toStdString();
            if (c.typed)
                editor.GetTimeEdit()->setText(QString::fromLatin1(c.typed));
            editor.OnOK();
            stored = editor.time;
            return editor.result() == IDOK;
        });
        dlg.RunCommand(kCmdListEdit);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(stored, c.seconds);
        EXPECT_NE(dlg.GetSerializer().Write().find("time=\"" +
                                                   AliasesSerializer::FormatTime(c.seconds) + "\""),
                  std::string::npos)
            << dlg.GetSerializer().Write();
    }
}

// A page count typed larger than the rule holds is the largest, not 0, which would invite
// every visitor at the first page.
TEST_F(AliasesDlgTest, EditorReadsAPageCountTooLargeAsTheLargest)
{
    Aliasesdlg dlg;
    dlg.GetSerializer().Parse(kAliases);
    dlg.GetTree()->setCurrentItem(RowNamed(dlg, "Orders"));
    std::int32_t stored = 0;
    Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
        editor.GetPageViewEdit()->setText(QStringLiteral("5000000000"));
        editor.OnOK();
        stored = editor.pageView;
        return editor.result() == IDOK;
    });
    dlg.RunCommand(kCmdListEdit);
    EXPECT_EQ(stored, std::numeric_limits<std::int32_t>::max());
}

// The aliases window opens over the visitor list, which can go while the window, or an
// alias's editor opened from it, is open: they go with it and are not freed a second time.
TEST_F(AliasesDlgTest, WindowsWhoseListGoesUnderThemEndAsCancelled)
{
    for (const bool editing : {false, true}) {
        SCOPED_TRACE(editing ? "the editor open" : "the list open");
        QPointer<QWidget> owner = new QWidget;
        owner->show();
        bool editorSeen = false;
        QTimer::singleShot(0, [&] {
            auto* list = qobject_cast<Aliasesdlg*>(QApplication::activeModalWidget());
            ASSERT_NE(list, nullptr);
            if (!editing) {
                delete owner.data();
                return;
            }
            QTimer::singleShot(0, [&] {
                editorSeen =
                    qobject_cast<EditAliasDlg*>(QApplication::activeModalWidget()) != nullptr;
                delete owner.data();
            });
            list->RunCommand(kCmdListAdd);
        });
        ManageAliases(owner.data());
        EXPECT_TRUE(owner.isNull());
        EXPECT_EQ(editorSeen, editing);
    }
}

// "Remove" asks a question that names no row and writes the list at once: it may take only
// the rows the operator sees selected, never the focused row alone nor one the filter hides.
TEST_F(AliasesDlgTest, RemoveTakesOnlyTheRowsShownAsSelected)
{
    const struct
    {
        const char* name;
        const char* focused;
        bool selected;
        const char* filter;
        std::vector<std::string> left;
    } cases[] = {
        {"focused, not selected", "Orders", false, "", {"Shop", "Orders"}},
        {"selected, hidden by the filter", "Shop", true, "orders", {"Shop", "Orders"}},
        {"selected and shown", "Orders", true, "orders", {"Shop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.texts.clear();
        m_boxes.answer = IDYES;
        Aliasesdlg dlg;
        dlg.GetSerializer().Parse(kAliases);
        QTreeWidget* tree = dlg.GetTree();
        tree->setCurrentItem(RowNamed(dlg, c.focused), 0,
                             c.selected ? QItemSelectionModel::ClearAndSelect
                                        : QItemSelectionModel::Clear);
        dlg.SetFilterText(c.filter);
        dlg.UpdateCommands();
        const bool removes = c.left.size() < 2;
        EXPECT_EQ(dlg.GetAction(kCmdListRemove)->isEnabled(), removes);
        dlg.RunCommand(kCmdListRemove);
        EXPECT_EQ(m_boxes.texts.size(), removes ? 1U : 0U);
        std::vector<std::string> left;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            left.push_back(tree->topLevelItem(i)->text(0).toStdString());
        EXPECT_EQ(left, c.left);
    }
}

// An accented letter may come as one character or as the letter followed by a combining
// accent, in the stored list or in what the operator types: the filter finds it either way,
// in either case.
TEST_F(AliasesDlgTest, FilterFindsAccentedLettersHoweverTheyAreComposed)
{
    const struct
    {
        const char* label;
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {
        {"composed typed, composed stored", "\u00FCber", {"\u00DCber uns"}},
        {"decomposed typed, composed stored", "u\u0308ber", {"\u00DCber uns"}},
        {"capital decomposed typed", "U\u0308BER", {"\u00DCber uns"}},
        {"composed typed, decomposed stored", "caf\u00E9", {"Cafe\u0301 Ni\u00F1o"}},
        {"capital composed typed, decomposed stored", "CAF\u00C9", {"Cafe\u0301 Ni\u00F1o"}},
        {"decomposed typed, each stored form", "n\u0303", {"Cafe\u0301 Ni\u00F1o", "Pin\u0303a"}},
        {"the bare letter is another letter", "uber", {}},
    };
    Aliasesdlg dlg;
    dlg.GetSerializer().Parse(Document(
        "<alias name=\"\u00DCber uns\" invite=\"0\"><url>https://x.example/a</url></alias>"
        "<alias name=\"Cafe\u0301 Ni\u00F1o\" invite=\"0\"><url>https://x.example/c</url></alias>"
        "<alias name=\"Pin\u0303a\" invite=\"0\"><url>https://x.example/p</url></alias>"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        dlg.GetFilterEdit()->setText(QString::fromUtf8(c.filter));
        EXPECT_EQ(ShownNames(dlg), c.shown);
    }
}

// The filter ignores letter case in every script the lists are written in, not only in
// English: an operator typing "über" must find "Über uns".
TEST_F(AliasesDlgTest, FilterIgnoresLetterCaseBeyondAscii)
{
    const struct
    {
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {
        {"", {"Shop", "Über uns", "ΚΑΤΆΣΤΗΜΑ", "Заказы"}},
        {"SHOP", {"Shop"}},
        {"über", {"Über uns"}},
        {"ÜBER UNS", {"Über uns"}},
        {"κατάστημα", {"ΚΑΤΆΣΤΗΜΑ"}},
        {"заКАЗ", {"Заказы"}},
        {"uber", {}},
    };
    Aliasesdlg dlg;
    dlg.GetSerializer().Parse(
        Document("<alias name=\"Shop\" invite=\"0\"><url>https://shop.example.com/*</url></alias>"
                 "<alias name=\"Über uns\" invite=\"0\"><url>https://x.example/about</url></alias>"
                 "<alias name=\"ΚΑΤΆΣΤΗΜΑ\" invite=\"0\"><url>https://x.example/gr</url></alias>"
                 "<alias name=\"Заказы\" invite=\"0\"><url>https://x.example/ru</url></alias>"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // Typed into the window's filter box, as the operator does.
        dlg.GetFilterEdit()->setText(QString::fromUtf8(c.filter));
        EXPECT_EQ(ShownNames(dlg), c.shown);
    }
    // A name from outside, typed as the filter, finds its row: the filter is plain text,
    // never a pattern.
    for (const test::HostileText& row : test::HostileTexts()) {
        if (!row.validUtf8 || !row.singleLine || row.text.empty() || row.text.size() > 30000)
            continue;
        SCOPED_TRACE(row.name);
        Aliasesdlg hostile;
        hostile.AddAliasRow({"Shop", false, -1, -1, "", {"https://shop.example.com/*"}});
        hostile.AddAliasRow({row.text, false, -1, -1, "", {"https://x.example/"}});
        ASSERT_EQ(hostile.GetTree()->topLevelItemCount(), 2);
        QTreeWidgetItem* named = hostile.GetTree()->topLevelItem(1);
        hostile.GetFilterEdit()->setText(named->text(0));
        EXPECT_FALSE(named->isHidden());
    }
}

// The filter reads as the other lists' filters do: blanks only part words, and each word must
// be found in some column of the row. A stray blank typed into the box (or a blank left
// before a word) must not empty the list.
TEST_F(AliasesDlgTest, FilterWordsAreFoundInAnyColumnAndBlanksAloneHideNothing)
{
    const struct
    {
        const char* filter;
        std::vector<std::string> shown;
    } cases[] = {
        {" ", {"Shop", "Über uns", "50% off_[x]"}},
        {"   ", {"Shop", "Über uns", "50% off_[x]"}},
        {" shop ", {"Shop"}},
        {"über  uns", {"Über uns"}},
        {"uns über", {"Über uns"}},
        {"shop welcome", {"Shop"}},
        {"shop hello", {}},
        {"% _[", {"50% off_[x]"}},
        {"%", {"50% off_[x]"}},
        {"_", {"50% off_[x]"}},
        {".*", {}},
    };
    Aliasesdlg dlg;
    dlg.GetSerializer().Parse(Document(
        "<alias name=\"Shop\" invite=\"1\" text=\"Welcome\" time=\"00:30\" view=\"3\">"
        "<url>https://shop.example.com/*</url></alias>"
        "<alias name=\"Über uns\" invite=\"0\"><url>https://x.example/about</url></alias>"
        "<alias name=\"50% off_[x]\" invite=\"0\"><url>https://x.example/sale</url></alias>"));
    ASSERT_EQ(dlg.GetTree()->topLevelItemCount(), 3);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("filter \"") + c.filter + "\"");
        dlg.GetFilterEdit()->setText(QString::fromUtf8(c.filter));
        EXPECT_EQ(ShownNames(dlg), c.shown);
    }
}

TEST_F(AliasesDlgTest, ShowAliasFocusesItsRowAmongMany)
{
    std::string items;
    for (int i = 0; i < 2000; ++i)
        items += "<alias name=\"Alias " + std::to_string(i) + "\" invite=\"0\"><url>https://x/" +
                 std::to_string(i) + "</url></alias>";
    Aliasesdlg dlg;
    dlg.resize(600, 400);
    dlg.SetAliasToSelect("Alias 1987");
    dlg.GetSerializer().Parse(Document(items));
    QTreeWidgetItem* current = dlg.GetTree()->currentItem();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text(0).toStdString(), "Alias 1987");
    EXPECT_TRUE(current->isExpanded());
}

TEST_F(AliasesDlgTest, AddAliasForUrlListsThePage)
{
    Aliasesdlg dlg;
    dlg.SetManageMode(false);
    dlg.SetAddressToAdd("https://shop.example.com/orders/4711");
    std::vector<std::string> listed;
    Aliasesdlg::SetEditorRunner([&](EditAliasDlg& editor) {
        for (int i = 0; i < editor.GetAddressList()->topLevelItemCount(); ++i)
            listed.push_back(editor.GetAddressList()->topLevelItem(i)->text(0).toStdString());
        editor.GetNameEdit()->setText(QStringLiteral("Order 4711"));
        editor.OnOK();
        return true;
    });
    dlg.GetSerializer().Parse(kAliases);
    // The editor opens once the read is over.
    QCoreApplication::sendPostedEvents(&dlg);
    EXPECT_EQ(listed, (std::vector<std::string>{"https://shop.example.com/orders/4711"}));
    ASSERT_NE(RowNamed(dlg, "Order 4711"), nullptr);
}

// Closing with changes asks whether to save them; when the right to manage the aliases went
// while the window was open, they cannot be saved and the operator is told so instead.
TEST_F(AliasesDlgTest, ClosingWithChangesAsks)
{
    const struct
    {
        const char* name;
        bool right;
        bool change;
        int answer;
        std::uint32_t box; // the text shown on closing; 0: none
        bool saved;
    } cases[] = {
        {"unchanged", true, false, IDYES, 0, false},
        {"changed, No", true, true, IDNO, 34719, false},
        {"changed, Yes", true, true, IDYES, 34719, true},
        {"no right", false, true, IDYES, 61497, false},
        {"unchanged, no right", false, false, IDYES, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Aliasesdlg dlg;
        std::remove(dlg.GetSerializer().GetLocalPath().c_str());
        dlg.GetSerializer().Parse(kAliases);
        if (c.change) {
            Aliasesdlg::SetEditorRunner([](EditAliasDlg& editor) {
                editor.GetNameEdit()->setText(QStringLiteral("New"));
                editor.OnOK();
                return true;
            });
            dlg.RunCommand(kCmdListAdd);
        }
        GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_ALIAS", c.right ? "1" : "0");
        m_boxes.texts.clear();
        m_boxes.answer = c.answer;
        dlg.OnOK();
        EXPECT_EQ(!m_boxes.texts.empty(), c.box != 0);
        if (c.box) {
            EXPECT_EQ(m_boxes.texts.front(), LoadResString(c.box));
        }
        std::string text;
        EXPECT_EQ(ReadUtf8File(dlg.GetSerializer().GetLocalPath(), text), c.saved);
        GetRightsManager().SetRight("APPLICATION_OBJ_MANAGE_ALIAS", "1");
    }
}

// The lists drop an alias or an address without a name: OK with the name erased says so
// and keeps the editor with what was typed, instead of closing as if it had been kept.
TEST_F(AliasesDlgTest, EditorsRefuseAnEntryWithoutANameAndKeepWhatWasTyped)
{
    struct Case
    {
        const char* name;
        // Opens the editor, types into it with no name, presses OK, then gives a name and
        // presses OK again; the results of both and whether the typed text survived.
        std::function<std::vector<int>(std::string& kept)> run;
    };
    const Case cases[] = {
        {"Alias",
         [](std::string& kept) {
             EditAliasDlg editor;
             editor.name = "Shop";
             editor.OnInitDialog();
             editor.GetNameEdit()->clear();
             editor.GetAddressEdit()->setText(QStringLiteral("https://shop.example.com/new/*"));
             editor.OnAddAddress();
             editor.OnOK();
             std::vector<int> results{editor.result()};
             kept = editor.GetAddressList()->topLevelItem(0)->text(0).toStdString();
             editor.GetNameEdit()->setText(QStringLiteral("New shop"));
             editor.OnOK();
             results.push_back(editor.result());
             EXPECT_EQ(editor.name, "New shop");
             return results;
         }},
        {"Address",
         [](std::string& kept) {
             EditUrlsDlg editor;
             editor.name = "Order";
             editor.OnInitDialog();
             editor.GetNameEdit()->clear();
             editor.GetAddressEdit()->setPlainText(QStringLiteral("https://shop.example.com/new"));
             editor.OnOK();
             std::vector<int> results{editor.result()};
             kept = editor.GetAddressEdit()->toPlainText().toStdString();
             editor.GetNameEdit()->setText(QStringLiteral("New order"));
             editor.OnOK();
             results.push_back(editor.result());
             EXPECT_EQ(editor.name, "New order");
             EXPECT_EQ(editor.address, "https://shop.example.com/new");
             return results;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_boxes.texts.clear();
        std::string kept;
        EXPECT_EQ(c.run(kept), (std::vector<int>{0, IDOK}));
        EXPECT_EQ(m_boxes.texts, std::vector<std::string>{LoadResString(61496)});
        EXPECT_NE(kept.find("https://shop.example.com/new"), std::string::npos) << kept;
    }
}

TEST_F(AliasesDlgTest, UrlManagerHandsOverWhatIsStored)
{
    UrlsDlg dlg;
    dlg.SetManageMode(false);
    dlg.GetSerializer().Parse(
        Document("<node type=\"0\"><title>Help pages</title><content>folder text</content>"
                 "<node type=\"4\"><title>Order</title>"
                 "<content>https://shop.example.com/orders?visitor={!Visitor_ID}</content></node>"
                 "</node>"));
    QTreeWidgetItem* folder = dlg.GetTree()->topLevelItem(0);
    ASSERT_NE(folder, nullptr);
    EXPECT_TRUE(folder->font(0).bold());
    dlg.GetTree()->setCurrentItem(folder->child(0));
    dlg.OnOK();
    EXPECT_EQ(dlg.GetSelection(), "https://shop.example.com/orders?visitor={!Visitor_ID}");
    dlg.GetTree()->setCurrentItem(folder);
    dlg.OnOK();
    EXPECT_EQ(dlg.GetSelection(), "folder text");
}

// In select mode OK hands over only the row the operator sees selected: a row that only has
// the focus, or one the filter hides, gives nothing (its text would replace what was typed in
// the chat's input).
TEST_F(AliasesDlgTest, UrlManagerHandsOverOnlyTheRowShownSelected)
{
    struct Case
    {
        const char* name;
        bool selected;
        const char* filter;
        std::string expected;
    };
    const Case cases[] = {
        {"FocusWithoutSelection", false, "", ""},
        {"SelectedButHiddenByTheFilter", true, "nothing matches this", ""},
        {"Selected", true, "", "https://shop.example.com/orders"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UrlsDlg dlg;
        dlg.SetManageMode(false);
        dlg.GetSerializer().Parse(Document(
            "<node type=\"4\"><title>Order</title>"
            "<content>https://shop.example.com/orders</content></node>"
            "<node type=\"4\"><title>Help</title><content>https://shop.example.com/help</content>"
            "</node>"));
        QTreeWidget* tree = dlg.GetTree();
        tree->setCurrentItem(tree->topLevelItem(1));
        tree->setCurrentItem(tree->topLevelItem(0), 0,
                             c.selected ? QItemSelectionModel::ClearAndSelect
                                        : QItemSelectionModel::Clear);
        dlg.SetFilterText(c.filter);
        dlg.OnOK();
        EXPECT_EQ(dlg.GetSelection(), c.expected);
    }
}

TEST_F(AliasesDlgTest, UrlManagerFollowsTheCannedResponsesRight)
{
    const struct
    {
        const char* right;
        bool enabled;
    } cases[] = {
        {"APPLICATION_OBJ_MANAGE_PREDEFS", true},
        {"APPLICATION_OBJ_MANAGE_URL", false},
    };
    for (const auto& c : cases) {
        GetRightsManager().ClearRights();
        GetRightsManager().SetRight(c.right, "1");
        UrlsDlg dlg;
        dlg.UpdateCommands();
        EXPECT_EQ(dlg.GetAction(kCmdListAdd)->isEnabled(), c.enabled) << c.right;
        EXPECT_EQ(dlg.GetAction(kCmdListSave)->isEnabled(), c.enabled) << c.right;
    }
}

// A save that fails (a read-only folder, a full disk) is shown once, the old file stays as it
// was and the window keeps its rows and its changes; once writes work again the same save
// goes through.
class ListSaveFailureTest : public AliasesDlgTest,
                            public ::testing::WithParamInterface<test::WriteFailure>
{
protected:
    void SetUp() override
    {
        AliasesDlgTest::SetUp();
        SetXmlImportChooser(&m_chooser);
    }
    void TearDown() override
    {
        SetXmlImportChooser(nullptr);
        AliasesDlgTest::TearDown();
    }

    static std::string Read(const std::string& path)
    {
        std::string text;
        ReadUtf8File(path, text);
        return text;
    }

    class ExportChooser final : public XmlImportChooser
    {
    public:
        bool ChooseImport(void*, std::string&) override { return false; }
        bool ChooseExport(void*, std::string& fileName) override
        {
            fileName = path;
            return true;
        }
        std::string path;
    } m_chooser;
};

TEST_P(ListSaveFailureTest, ClosingQuestionKeepsTheWindowAndItsChanges)
{
    Aliasesdlg dlg;
    const std::string path = dlg.GetSerializer().GetLocalPath();
    dlg.GetSerializer().Parse(kAliases);
    ASSERT_TRUE(dlg.GetSerializer().Save());
    const std::string before = Read(path);
    Aliasesdlg::SetEditorRunner([](EditAliasDlg& editor) {
        editor.GetNameEdit()->setText(QStringLiteral("New"));
        editor.OnOK();
        return true;
    });
    dlg.RunCommand(kCmdListAdd);
    ASSERT_TRUE(dlg.IsModified());
    m_boxes.answer = IDYES;
    {
        test::FailingWrites failing(GetParam(), GetProgramFolder(kAccountXmlFolder));
        if (!failing.Applies())
            GTEST_SKIP() << "writes into a read-only folder succeed for this user";
        m_boxes.texts.clear();
        dlg.OnOK();
    }
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_EQ(m_boxes.texts[0], LoadResString(34719));
    EXPECT_EQ(m_boxes.texts[1], FormatResString(61346, IsolateText(path)));
    EXPECT_EQ(dlg.result(), 0) << "the window stays open";
    EXPECT_TRUE(dlg.IsModified());
    EXPECT_NE(RowNamed(dlg, "New"), nullptr);
    EXPECT_EQ(Read(path), before);

    m_boxes.texts.clear();
    dlg.OnOK();
    EXPECT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_FALSE(dlg.IsModified());
    EXPECT_NE(Read(path).find("\"New\""), std::string::npos) << Read(path);
}

TEST_P(ListSaveFailureTest, SaveAndChangesWrittenAtOnceAreReported)
{
    UrlsDlg dlg;
    const std::string path = dlg.GetSerializer().GetLocalPath();
    dlg.GetSerializer().Parse(Document("<node type=\"4\"><title>Shop</title>"
                                       "<content>https://shop.example.com/</content></node>"));
    ASSERT_TRUE(dlg.GetSerializer().Save());
    const std::string before = Read(path);
    UrlsDlg::SetEditorRunner([](QWidget*, std::string& name, std::string& address, bool& folder) {
        name = "Orders";
        address = "https://shop.example.com/orders";
        folder = false;
        return true;
    });
    const int commands[] = {kCmdListSave, kCmdListAdd};
    for (const int command : commands) {
        SCOPED_TRACE(command);
        const int rows = dlg.GetTree()->topLevelItemCount();
        {
            test::FailingWrites failing(GetParam(), GetProgramFolder(kAccountXmlFolder));
            if (!failing.Applies())
                GTEST_SKIP() << "writes into a read-only folder succeed for this user";
            m_boxes.texts.clear();
            dlg.RunCommand(command);
        }
        ASSERT_EQ(m_boxes.texts.size(), 1u);
        EXPECT_EQ(m_boxes.texts[0], FormatResString(61346, IsolateText(path)));
        EXPECT_EQ(Read(path), before);
        EXPECT_EQ(dlg.GetTree()->topLevelItemCount(), rows + (command == kCmdListAdd ? 1 : 0));
    }
    m_boxes.texts.clear();
    dlg.RunCommand(kCmdListSave);
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_NE(Read(path).find("shop.example.com/orders"), std::string::npos) << Read(path);
}

TEST_P(ListSaveFailureTest, ExportOverAnOlderFileIsReportedAndKeepsIt)
{
    const test::TempDir folder;
    m_chooser.path = folder.str() + "/exported.xml";
    ASSERT_TRUE(WriteUtf8File(m_chooser.path, kAliases));
    Aliasesdlg dlg;
    dlg.GetSerializer().Parse(
        Document("<alias name=\"Other\" invite=\"0\"><url>https://other.example/</url></alias>"));
    {
        test::FailingWrites failing(GetParam(), folder.str());
        if (!failing.Applies())
            GTEST_SKIP() << "writes into a read-only folder succeed for this user";
        m_boxes.texts.clear();
        dlg.RunCommand(kCmdListSaveToFile);
    }
    ASSERT_EQ(m_boxes.texts.size(), 1u);
    EXPECT_EQ(m_boxes.texts[0], FormatResString(61346, IsolateText(m_chooser.path)));
    EXPECT_EQ(Read(m_chooser.path), kAliases);

    m_boxes.texts.clear();
    dlg.RunCommand(kCmdListSaveToFile);
    EXPECT_TRUE(m_boxes.texts.empty());
    EXPECT_NE(Read(m_chooser.path).find("\"Other\""), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Failures, ListSaveFailureTest,
                         ::testing::Values(test::WriteFailure::ReadOnlyFolder,
                                           test::WriteFailure::FullDisk),
                         [](const ::testing::TestParamInfo<test::WriteFailure>& info) {
                             return std::string(test::WriteFailureName(info.param));
                         });

// Publishing that cannot start (no connection to send it on) says so instead of nothing, and
// the version goes back.
TEST_F(AliasesDlgTest, PublishThatCannotStartIsReported)
{
    Aliasesdlg dlg;
    dlg.GetSerializer().Parse(kAliases);
    m_boxes.answer = IDYES;
    m_boxes.texts.clear();
    dlg.RunCommand(kCmdListPublish);
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_EQ(m_boxes.texts[1], LoadResString(466));
    EXPECT_EQ(dlg.GetSerializer().GetVersion(), 1);
}

// A list whose version is already the largest number there is (a server's copy says so) is
// not published with a version wrapped below every copy: the operator is told why.
TEST_F(AliasesDlgTest, PublishOfAVersionThatCannotBeRaisedIsReported)
{
    constexpr int kTop = std::numeric_limits<int>::max();
    std::string document = kAliases;
    const std::string first = "version=\"1\"";
    document.replace(document.find(first), first.size(),
                     "version=\"" + std::to_string(kTop) + "\"");
    Aliasesdlg dlg;
    dlg.GetSerializer().Parse(document);
    ASSERT_EQ(dlg.GetSerializer().GetVersion(), kTop);
    m_boxes.answer = IDYES;
    m_boxes.texts.clear();
    dlg.RunCommand(kCmdListPublish);
    ASSERT_EQ(m_boxes.texts.size(), 2u);
    EXPECT_NE(m_boxes.texts[1].find("was not published"), std::string::npos) << m_boxes.texts[1];
    EXPECT_EQ(dlg.GetSerializer().GetVersion(), kTop);
}

} // namespace
} // namespace vexlo
