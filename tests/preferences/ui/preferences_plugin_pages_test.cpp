// The plug-ins' preference pages, with real test plug-ins loaded: one page per plug-in
// under "Add-ons" with a control of every kind, the value records moved into the controls
// when the window opens and back on OK, and records kept apart by plug-in name.

#include "administration/rights_manager.h"
#include "contacts/rizerod_store.h"
#include "controls/task_panel.h"
#include "core/settings/operator_store.h"
#include "core/settings/preferences.h"
#include "preferences/private_fields.h"
#include "preferences/ui/preferences_control.h"
#include "preferences/ui/preferences_dlg.h"
#include "preferences/ui/preferences_page.h"
#include "server/session_context.h"
#include "platform/text/text.h"
#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLineEdit>
#include <QRadioButton>

#include <string>
#include <vector>

using namespace vexlo;

namespace {

using Texts = std::vector<std::string>;

// Follows plug-in settings through a full round trip. Plug-ins register page, item and value
// records with the plug-in manager; opening the preferences window turns them into pages and
// controls of the add-ons group, OK writes the controls' values back into the value records, and
// destroying the window leaves the records alone. Tests reach a control through the plug-in's own
// number and read the records back as tagged text. One window exists at a time, so a test closes
// it and flushes its deferred deletion before opening the next. The plug-in host is set up first
// and taken down last.
class PluginPagesTest : public test::PluginHostFixture
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        PluginHostFixture::SetUp();
        InstallPreferencesDlg();
        OperatorStore& store = GetOperatorStore();
        // The operator store outlives a test and TearDown does not empty it, so the operator is
        // added just once.
        if (!store.Find("op@example.com").Get())
            store.Add(new Operator("op@example.com"));
        store.SetCurrent("op@example.com");
        GetSessionContext().settings.SetDefaultSettings();
        GetRightsManager().ClearRights();
        RizerodStore& contacts = GetRizerodStore();
        contacts.Clear();
        contacts.StoreNewRizerod("me", {}, false);
        contacts.SetMyId("me");
    }

    void TearDown() override
    {
        // The window is closed while the plug-in host still runs, since its pages and controls
        // were built from the host's records.
        Close();
        GetRizerodStore().Clear();
        GetRizerodStore().SetMyId({});
        PluginHostFixture::TearDown();
    }

    // Opens the window and returns it; the reference is good until Close. EXPECT is used because
    // ASSERT cannot leave a function that returns a value.
    PreferencesDlg& Open()
    {
        EXPECT_TRUE(ShowPreferencesDlg(nullptr, 0, {}));
        return *GetOpenPreferencesDlg();
    }
    // May be called with no window open, as after OnOK; the flush is still needed then, because
    // the window that was confirmed may be waiting for its deletion.
    static void Close()
    {
        if (PreferencesDlg* open = GetOpenPreferencesDlg())
            open->DestroyWindow();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Keeps the window's page order, which tests rely on when they index the result. The window
    // owns the pages, so the pointers end with it.
    static std::vector<PreferencesPage*> AddonPages(const PreferencesDlg& window)
    {
        std::vector<PreferencesPage*> pages;
        for (const auto& page : window.GetPages()) {
            if (page->GetGroupId() == PreferencesPage::kAddonsGroup)
                pages.push_back(page.get());
        }
        return pages;
    }

    // A control of a plug-in's page by the plug-in's own control number.
    static PreferencesControl* Control(const PreferencesDlg& window, const std::u16string& plugin,
                                       std::uint32_t number)
    {
        // Two plug-ins may use the same control number, so both name and number are matched. The
        // manager's key for the item is unique and serves as the control's id in the window. Null
        // means no such item, or an item that got no control with an id.
        for (const auto& [key, item] : GetPluginManager().GetPreferencesItems()) {
            if (item.plugin == plugin && item.control == number)
                return window.FindControl(static_cast<int>(key));
        }
        return nullptr;
    }

    // The records of one control in the manager's order, tagged "option " or "value ", so that one
    // comparison covers content, kind and order.
    static std::vector<std::u16string> Values(const std::u16string& plugin, std::uint32_t number)
    {
        std::vector<std::u16string> values;
        for (const auto& value : GetPluginManager().GetPreferencesValues()) {
            if (value.plugin == plugin && value.control == number)
                values.push_back((value.list ? u"option " : u"value ") + value.value);
        }
        return values;
    }
};

// The one group left is the window's own; the add-ons group appears with the first plug-in page.
TEST_F(PluginPagesTest, NoPageRecordsNoAddonsGroup)
{
    PreferencesDlg& window = Open();
    EXPECT_TRUE(AddonPages(window).empty());
    EXPECT_EQ(window.GetTaskPanel()->GetGroups().size(), 1u);
}

// The test plug-in registers twelve items, numbered 1 to 12, on one page, which makes the second
// group.
TEST_F(PluginPagesTest, EveryKindBecomesItsControl)
{
    ASSERT_NE(LoadTestPlugin("prefs_plugin_a"), nullptr);
    PreferencesDlg& window = Open();
    const auto pages = AddonPages(window);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->GetCaption(), "Spelling A");
    EXPECT_EQ(window.GetTaskPanel()->GetGroups().size(), 2u);
    // The separator and the unknown kind find no control by id; the others do.
    struct Expected
    {
        std::uint32_t number;
        bool hasControl;
        const char* type;
    };
    // Number 3 is the separator and 12 the unknown kind; both are expected to find nothing by id.
    const Expected expected[] = {
        {1, true, "PreferencesTitle"},
        {2, true, "PreferencesSubtitle"},
        {3, false, ""},
        {4, true, "PreferencesCheckBox"},
        {5, true, "PreferencesRadio"},
        {6, true, "PreferencesCombo"},
        {7, true, "PreferencesEdit"},
        {8, true, "PreferencesEdit"},
        {9, true, "PreferencesEdit"},
        {10, true, "PreferencesTime"},
        {11, true, "PreferencesLink"},
        {12, false, ""},
    };
    for (const Expected& e : expected) {
        PreferencesControl* control = Control(window, u"TestPrefsA", e.number);
        EXPECT_EQ(control != nullptr, e.hasControl) << e.number;
        if (control) {
            // The text of type_info::name() depends on the compiler and may be mangled, so the
            // class name is searched for inside it.
            EXPECT_NE(std::string(typeid(*control).name()).find(e.type), std::string::npos)
                << e.number;
        }
    }
    // Twelve items give eleven controls: the separator is created though it has no id to find it
    // by, and the unknown kind is left out.
    EXPECT_EQ(pages[0]->GetControls().size(), 11u); // the separator included
    auto* digits = dynamic_cast<PreferencesEdit*>(Control(window, u"TestPrefsA", 8));
    auto* password = dynamic_cast<PreferencesEdit*>(Control(window, u"TestPrefsA", 9));
    // Both casts are checked before use; a null here means a control of another class.
    ASSERT_TRUE(digits && password);
    EXPECT_TRUE(digits->digitsOnly);
    EXPECT_FALSE(digits->password);
    EXPECT_TRUE(password->password);
    auto* link = dynamic_cast<PreferencesLink*>(Control(window, u"TestPrefsA", 11));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetLink().pluginName, "TestPrefsA");
    EXPECT_EQ(link->GetLink().commandName, "WordList");

    // Loaded values.
    EXPECT_EQ(Control(window, u"TestPrefsA", 4)->GetCheck(), 1);
    EXPECT_EQ(Control(window, u"TestPrefsA", 7)->GetValue(), "vexlo A");
    EXPECT_EQ(Control(window, u"TestPrefsA", 8)->GetValue(), "5");
    EXPECT_EQ(Control(window, u"TestPrefsA", 9)->GetValue(), "secret");
    EXPECT_EQ(Control(window, u"TestPrefsA", 10)->GetValue(), "90");
}

// Options and the chosen value arrive as separate records of the same control; the order of the
// options is the order of the records.
TEST_F(PluginPagesTest, RadioAndComboTakeOptionsInOrderAndSelectTheValue)
{
    ASSERT_NE(LoadTestPlugin("prefs_plugin_a"), nullptr);
    PreferencesDlg& window = Open();
    auto* radio = dynamic_cast<PreferencesRadio*>(Control(window, u"TestPrefsA", 5));
    ASSERT_NE(radio, nullptr);
    EXPECT_EQ(radio->GetOptionValues(), (Texts{"English", "Deutsch", "Francais"}));
    EXPECT_EQ(radio->GetValue(), "Deutsch");
    auto* combo = dynamic_cast<PreferencesCombo*>(Control(window, u"TestPrefsA", 6));
    ASSERT_NE(combo, nullptr);
    Texts items;
    for (int i = 0; i < combo->GetList()->count(); ++i)
        items.push_back(combo->GetList()->itemText(i).toStdString());
    EXPECT_EQ(items, (Texts{"small", "medium", "large"}));
    EXPECT_EQ(combo->GetValue(), "medium");

    // Both are moved to their last option, away from the loaded "medium" and "Deutsch", so an
    // unsaved value would show.
    combo->SetValue("large");
    radio->SetValue("Francais");
    window.OnOK();
    Close();
    // Only the value records change; the options stay as they were.
    EXPECT_EQ(Values(u"TestPrefsA", 6),
              (std::vector<std::u16string>{u"option small", u"option medium", u"option large",
                                           u"value large"}));
    EXPECT_EQ(Values(u"TestPrefsA", 5),
              (std::vector<std::u16string>{u"option English", u"option Deutsch", u"option Francais",
                                           u"value Francais"}));
    // A second window is filled from the records the first OK wrote. The count of three shows that
    // saving added no option.
    PreferencesDlg& again = Open();
    EXPECT_EQ(Control(again, u"TestPrefsA", 6)->GetValue(), "large");
    EXPECT_EQ(dynamic_cast<PreferencesCombo*>(Control(again, u"TestPrefsA", 6))->GetList()->count(),
              3);
}

// OK on a window whose plug-in page was left as it was gives each plug-in its value back as it
// came: also one its options do not hold, one they hold in another case, and outside text.
TEST_F(PluginPagesTest, OkGivesUntouchedValuesBackAsTheyCame)
{
    struct Case
    {
        std::string name;
        std::uint32_t control;
        std::u16string value;
    };
    // None of these can be shown as it stands: the radio has no "Italiano", the combo has "medium"
    // in lower case, and a check box holds 1 or 0. Writing back what the control shows would alter
    // each of them.
    std::vector<Case> cases = {
        {"RadioValueNotAnOption", 5, u"Italiano"},
        {"ComboValueInOtherCase", 6, u"MEDIUM"},
        {"CheckValueOtherThanOneOrZero", 4, u"2"},
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        // Value records are UTF-16, so a text that is not valid UTF-8 could not be converted there
        // and back without loss.
        if (row.validUtf8)
            cases.push_back({row.name, 7, platform::Utf8ToUtf16(row.text)});
    }
    // Loaded once for the whole loop, so values set in earlier rounds stay in the records:
    // "Italiano" is still there when the combo's round runs.
    ASSERT_NE(LoadTestPlugin("prefs_plugin_a"), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The value is planted in the record before the window opens, as if the plug-in had
        // supplied it. Options are skipped, since changing them would change what the control
        // offers.
        for (auto& value : GetPluginManager().GetPreferencesValues()) {
            if (value.plugin == u"TestPrefsA" && value.control == c.control && !value.list)
                value.value = c.value;
        }
        Open().OnOK();
        Close();
        const std::vector<std::u16string> values = Values(u"TestPrefsA", c.control);
        ASSERT_FALSE(values.empty());
        // The value record follows the options, so it is the last entry; a control without options
        // has it as the sole one.
        EXPECT_TRUE(values.back() == u"value " + c.value);
    }
}

// Both plug-ins use the same control numbers, so a lookup by number alone would mix them up.
TEST_F(PluginPagesTest, TwoPluginsWithTheSameNumbersAreKeptApart)
{
    ASSERT_NE(LoadTestPlugin("prefs_plugin_a"), nullptr);
    ASSERT_NE(LoadTestPlugin("prefs_plugin_b"), nullptr);
    PreferencesDlg& window = Open();
    const auto pages = AddonPages(window);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->GetCaption(), "Spelling A");
    EXPECT_EQ(pages[1]->GetCaption(), "Spelling B");
    EXPECT_EQ(pages[0]->GetControls().size(), pages[1]->GetControls().size());
    EXPECT_EQ(pages[0]->GetControls().front()->GetText(), "Spelling A");
    EXPECT_EQ(pages[1]->GetControls().front()->GetText(), "Spelling B");
    EXPECT_EQ(Control(window, u"TestPrefsA", 7)->GetValue(), "vexlo A");
    EXPECT_EQ(Control(window, u"TestPrefsB", 7)->GetValue(), "vexlo B");

    // The changes cross over: number 7 in B and number 4 in A. The four checks below would catch a
    // value that landed in the wrong plug-in in either direction.
    Control(window, u"TestPrefsB", 7)->SetValue("changed B");
    Control(window, u"TestPrefsA", 4)->SetCheck(0);
    window.OnOK();
    Close();
    EXPECT_EQ(Values(u"TestPrefsA", 7), (std::vector<std::u16string>{u"value vexlo A"}));
    EXPECT_EQ(Values(u"TestPrefsB", 7), (std::vector<std::u16string>{u"value changed B"}));
    EXPECT_EQ(Values(u"TestPrefsA", 4), (std::vector<std::u16string>{u"value 0"}));
    EXPECT_EQ(Values(u"TestPrefsB", 4), (std::vector<std::u16string>{u"value 1"}));
}

// Destroying the window without OnOK is the cancel; the edited text goes with the control.
TEST_F(PluginPagesTest, CancelKeepsTheValueRecords)
{
    ASSERT_NE(LoadTestPlugin("prefs_plugin_a"), nullptr);
    PreferencesDlg& window = Open();
    Control(window, u"TestPrefsA", 7)->SetValue("never saved");
    window.DestroyWindow();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Values(u"TestPrefsA", 7), (std::vector<std::u16string>{u"value vexlo A"}));
}

// What a button shows of its text: "&&" as '&', a lone '&' marking the access key.
QString ShownButtonText(const QString& text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // "Save && Send" gives "Save & Send", while "&Options" gives "Options" and a '&' at the
        // end gives nothing. In a pair the index steps onto the second '&' and the loop then
        // passes it, so "&&&&" counts as two.
        if (text[i] == u'&') {
            if (i + 1 < text.size() && text[i + 1] == u'&')
                shown += text[++i];
            continue;
        }
        shown += text[i];
    }
    return shown;
}

// The same characters on one line: each line end and tab a blank.
QString OnOneLine(QString text)
{
    // The pair goes first: replaced one by one, "\r\n" would turn into two blanks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (const char16_t c : {u'\r', u'\n', u'\t'})
        text.replace(QChar(c), QChar(u' '));
    return text;
}

// A plug-in names its settings in its own words ("Save & Send"): its check boxes and options
// show them as they are, with no access key taken from a '&' in them.
TEST_F(PluginPagesTest, CheckBoxesAndOptionsShowThePluginsWordsAsTheyAre)
{
    struct Row
    {
        std::string name;
        std::u16string text;
    };
    // Covers a '&' between blanks, at the start, inside a word, doubled and at the end, the places
    // where button text treats it differently.
    std::vector<Row> rows = {
        {"Ampersand", u"Save & Send"}, {"AccessKeyLike", u"&Options"}, {"AmpersandInWord", u"AT&T"},
        {"DoubleAmpersand", u"A&&B"},  {"TrailingAmpersand", u"Q&"},
    };
    for (const test::HostileText& row : test::HostileTexts()) {
        std::u16string text = platform::Utf8ToUtf16(row.text);
        // The plug-in hands over a zero-ended text: a NUL ends it.
        text.resize(std::u16string_view(text.c_str()).size());
        rows.push_back({row.name, text});
    }
    PluginManager& manager = GetPluginManager();
    const char16_t* plugin = u"TestLiteral";
    // Each row gets a page of its own with a check box and a radio. Control numbers are derived
    // from the page so that they never meet: row 0 has page 1 with controls 2 and 3, row 1 has
    // page 2 with 4 and 5.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto page = static_cast<std::uint32_t>(i + 1);
        ZTPREFERENCESPAGE record{sizeof(ZTPREFERENCESPAGE), plugin, page, u"Words", 0};
        ASSERT_TRUE(manager.StorePreferencesPage(&record));
        // The records carry pointers into rows, which is complete by now; adding to it inside this
        // loop could move the texts.
        const char16_t* text = rows[i].text.c_str();
        ZTPREFERENCESITEM box{
            sizeof(ZTPREFERENCESITEM), plugin, page, 2 * page, text, 3, 0, 0, nullptr};
        ZTPREFERENCESITEM radio{
            sizeof(ZTPREFERENCESITEM), plugin, page, 2 * page + 1, u"Choice", 4, 0, 1, nullptr};
        ASSERT_TRUE(manager.StorePreferencesItem(&box));
        ASSERT_TRUE(manager.StorePreferencesItem(&radio));
        // Filed under the radio's number, so this text becomes the label of its single button.
        PreferencesPair option{sizeof(PreferencesPair), plugin, 2 * page + 1,
                               PluginText{rows[i].text.data()}, 1};
        ASSERT_TRUE(manager.SetPreferenceValue(&option));
    }
    PreferencesDlg& window = Open();
    const auto pages = AddonPages(window);
    // The pages come in the order they were stored, so pages[i] belongs to rows[i].
    ASSERT_EQ(pages.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        const std::string text = platform::Utf16ToUtf8(rows[i].text);
        const auto boxes = pages[i]->findChildren<QCheckBox*>();
        const auto options = pages[i]->findChildren<QRadioButton*>();
        // Exactly one of each, so the first element is the control made from this row and not a
        // stray one.
        ASSERT_EQ(boxes.size(), 1);
        ASSERT_EQ(options.size(), 1);
        // A check box shows its text up to the first line feed (the rest is its tip).
        const QString label = QString::fromStdString(SplitControlText(text).label);
        for (const auto& [button, original] :
             {std::pair<QAbstractButton*, QString>{boxes[0], label},
              {options[0], QString::fromStdString(text)}}) {
            // Undoes Qt's reading of '&' and compares with the plug-in's words: "A&&B" has to
            // reach the button as "A&&&&B" to be shown with both signs. Line ends and tabs count
            // as blanks on the expected side.
            EXPECT_EQ(ShownButtonText(button->text()).toStdString(),
                      OnOneLine(original).toStdString());
            EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty()) << "no access key";
        }
    }
}

} // namespace
