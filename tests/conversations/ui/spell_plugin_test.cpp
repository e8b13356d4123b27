// The spell checker plug-in (spell.so) loaded by the program's plug-in manager, checking an
// offscreen chat input against Debian's American English dictionary.

#include "conversations/ui/chat_pane.h"
#include "core/settings/preferences.h"
#include "platform/folders/folders.h"
#include "platform/registry/registry.h"
#include "platform/text/text.h"
#include "plugins/spell/spell_engine.h"
#include "plugins/spell/text_lexicon.h"
#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/failing_writes.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/cut_texts.h"
#include "tests/support/recorded_boxes.h"
#include "tests/support/fresh_process.h"
#include "tests/support/qt_app.h"
#include "tests/support/temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QContextMenuEvent>
#include <QMouseEvent>

#include <dlfcn.h>
#include <fcntl.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

using Marks = std::vector<std::pair<int, int>>;
namespace fs = std::filesystem;

constexpr const char* kSettingsKey = "Software\\ZENTRAVO\\ZENTRAVO Operator\\Spelling";

fs::path UserDictionaries()
{
    return fs::path(platform::DataFolder()) / "Dictionaries";
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// A text as an editor saves it as "Unicode": UTF-16, low byte first.
std::string Utf16Le(std::u16string_view text)
{
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Outside text a visitor or colleague may paste into the input (there is no shared table
// of such texts yet, so the spelling tests keep their own).
struct HostileRow
{
    const char* name;
    QString text;
};

std::vector<HostileRow> HostileRows()
{
    return {
        {"markup", QStringLiteral("<b>teh</b> <script>alert('teh')</script> &amp;teh;")},
        {"line ends", QStringLiteral("teh\r\nteh\rteh\n\nteh")},
        {"nul", QString::fromUtf16(u"te\0h teh", 8)},
        {"invalid utf-8", QString::fromUtf8("te\xC3\x28h \xFF\xFEteh \xED\xA0\x80x")},
        {"right-to-left override", QString::fromUtf16(u"\u202Eteh \u202Dabc\u200F teh")},
        {"lone surrogates", QString::fromUtf16(u"\xD800teh \xDC00 teh\xD83D", 11)},
        {"long word", QString(100000, QLatin1Char('x'))},
    };
}

// The dictionaries dialog on screen, or null. It is modal: the tests play the operator's
// part from inside its loop.
QDialog* ShownDictionariesDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("SpellDictionariesDialog") &&
            widget->isVisible())
            return qobject_cast<QDialog*>(widget);
    }
    return nullptr;
}

QPushButton* ButtonOf(QDialog& dialog, const QString& text)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

class SpellPluginTest : public test::PluginHostFixture
{
protected:
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        PluginHostFixture::SetUp();
        platform::Registry::Instance().DeleteKey(kSettingsKey);
        fs::remove_all(UserDictionaries());
        m_pane = std::make_unique<ChatPane>(nullptr);
        m_edit = m_pane->GetInput();
    }
    void TearDown() override
    {
        m_pane.reset();
        PluginHostFixture::TearDown();
        platform::Registry::Instance().DeleteKey(kSettingsKey);
        fs::remove_all(UserDictionaries());
    }

    void Load() { ASSERT_TRUE(GetPluginManager().LoadPluginFile(VEXLO_SPELL_PLUGIN)); }
    // Unloads the plug-in as the program's exit does.
    static void Unload()
    {
        GetPluginManager().UnloadAllPlugins();
        DestroyPluginManager();
    }
    void Reload()
    {
        Unload();
        Load();
    }

    static void Store(const char* name, std::uint32_t value)
    {
        platform::Registry::Instance().SetDword(kSettingsKey, name, value);
    }
    static void StoreText(const char* name, const char* value)
    {
        platform::Registry::Instance().SetString(kSettingsKey, name, value);
    }
    // Stored settings as a save leaves them, with auto-correct as asked.
    static void StoreSettings(bool autoCorrect)
    {
        Store("SettingsStored", 1);
        Store("SpellCheckerEnabled", 1);
        Store("IgnoreAllCapsWords", 1);
        Store("IgnoreMixedDigits", 1);
        Store("IgnoreDomainNames", 1);
        Store("ReportDoubledWords", 1);
        Store("MinSuggestDepth", 50);
        Store("AutoCorrect", autoCorrect ? 1 : 0);
    }

    // "Dictionaries..." (805) from the input's spelling menu.
    void OpenDictionariesFromTheMenu()
    {
        std::uint32_t context = 0;
        m_edit->ExpandContextMenu(QPoint(), context);
        m_edit->OnMenuChoice(805, context);
    }

    void Type(const QString& text, int caret)
    {
        m_edit->setPlainText(text);
        QTextCursor cursor = m_edit->textCursor();
        cursor.setPosition(caret);
        m_edit->setTextCursor(cursor);
    }
    void Release(int key, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(m_edit, &event);
    }
    void Click()
    {
        QMouseEvent click(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_edit->viewport(), &click);
    }
    int Caret() const { return m_edit->textCursor().position(); }

    // The menu's items from the top, as "id:text" ("-" a separator, "[title]" a pop-up).
    static std::vector<std::string> Items(const platform::Menu& menu)
    {
        std::vector<std::string> items;
        for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
            const platform::MenuItem* item = menu.ItemAt(i);
            if (item->flags & platform::MF_SEPARATOR)
                items.push_back("-");
            else if (item->subMenu)
                items.push_back("[" + item->text + "]");
            else
                items.push_back(std::to_string(item->id) + ":" + item->text);
        }
        return items;
    }

    // The operator's answer on the plug-in's page, then OK in the preferences window.
    static void ApplyPageValue(std::uint32_t control, const std::u16string& value)
    {
        for (auto& v : GetPluginManager().GetPreferencesValues()) {
            if (v.plugin == u"SpellChecker" && v.control == control && !v.list)
                v.value = value;
        }
        SendPluginCommand(u"SpellChecker", u"PreferencesChanged", 0, 0);
    }

    std::unique_ptr<ChatPane> m_pane;
    RichEdit* m_edit = nullptr;
};

// An outside text as the input shows it.
QString InputText(const test::HostileText& row)
{
    return QString::fromUtf8(row.text.data(), static_cast<qsizetype>(row.text.size()));
}

struct TriggerCase
{
    const char* name;
    std::vector<int> keys; // 0 a click
    int caret;
    Marks marks;
};

TEST_F(SpellPluginTest, WordEndsArrowsAndClicksMarkMisspeltWords)
{
    const QString text = QStringLiteral("Helo teh cat ");
    const TriggerCase cases[] = {
        {"space", {Qt::Key_Space}, 13, {{0, 4}, {5, 8}}},
        {"enter", {Qt::Key_Return}, 13, {{0, 4}, {5, 8}}},
        {"tab", {Qt::Key_Tab}, 13, {{0, 4}, {5, 8}}},
        {"backspace", {Qt::Key_Backspace}, 13, {{0, 4}, {5, 8}}},
        {"delete", {Qt::Key_Delete}, 13, {{0, 4}, {5, 8}}},
        {"a letter after a blank waits for the word's end", {Qt::Key_C}, 13, {}},
        {"an arrow without a change checks nothing", {Qt::Key_Left}, 13, {}},
        {"an arrow after a change", {Qt::Key_C, Qt::Key_Left}, 13, {{0, 4}, {5, 8}}},
        {"a click after a change", {Qt::Key_C, 0}, 13, {{0, 4}, {5, 8}}},
        {"a letter inside a word after a click", {0, Qt::Key_E}, 6, {{0, 4}, {5, 8}}},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        Load();
        Type(text, c.caret);
        for (int key : c.keys) {
            if (key == 0)
                Click();
            else
                Release(key);
        }
        EXPECT_EQ(m_edit->GetSpellMarks(), c.marks);
        EXPECT_EQ(Caret(), c.caret) << "checking leaves the caret alone";
        Unload();
        m_edit->setExtraSelections({});
    }
}

TEST_F(SpellPluginTest, LineBreaksAndLettersBeyondLatinKeepTheirPositions)
{
    Load();
    Type(QStringLiteral("Zażółć \U0001F600 teh\nthe cat\r\nwrold "), 0);
    Release(Qt::Key_Space);
    const QString plain = m_edit->toPlainText();
    const int teh = static_cast<int>(plain.indexOf(QStringLiteral("teh")));
    const int wrold = static_cast<int>(plain.indexOf(QStringLiteral("wrold")));
    const Marks marks = m_edit->GetSpellMarks();
    // "Zażółć" is no American English word either: it is marked whole, with its real range.
    EXPECT_EQ(marks, (Marks{{0, 6}, {teh, teh + 3}, {wrold, wrold + 5}}));
}

TEST_F(SpellPluginTest, AutoCorrectionReplacesEveryListedSlipAndKeepsTheCaret)
{
    StoreSettings(true);
    Load();
    // "alot" grows by one: the caret after it moves with the text.
    Type(QStringLiteral("alot of cats"), 12);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("a lot of cats"));
    EXPECT_EQ(Caret(), 13);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());

    // Several slips in one pass, with a misspelt word after them that must be marked
    // where it now stands.
    Type(QStringLiteral("teh adn alot wrold "), 19);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("the and a lot wrold "));
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{14, 19}}));
    EXPECT_EQ(Caret(), 20);

    // A caret inside the corrected word goes to the replacement's end.
    Type(QStringLiteral("alot more"), 2);
    Release(Qt::Key_Backspace);
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("a lot more"));
    EXPECT_EQ(Caret(), 5);
}

TEST_F(SpellPluginTest, WithoutAutoCorrectionTheListedSlipIsMarkedAndOffered)
{
    Load();
    Type(QStringLiteral("I saw teh cat"), 7);
    Release(Qt::Key_Space);
    ASSERT_EQ(m_edit->GetSpellMarks(), (Marks{{6, 9}}));

    std::uint32_t context = 0;
    const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(10, 10), context);
    const std::vector<std::string> items = Items(menu);
    ASSERT_GE(items.size(), 8u);
    const std::vector<std::string> top(items.begin(), items.begin() + 8);
    EXPECT_EQ(top, (std::vector<std::string>{"803:Ignore All", "802:Add Word", "-", "701:the", "-",
                                             "[Spelling]", "-", items[7]}));
    EXPECT_EQ(menu.ItemAt(7)->id, static_cast<platform::UINT>(RichEdit::kCmdCut))
        << "the input's own items follow";
    const platform::Menu* spelling = menu.ItemAt(5)->subMenu.get();
    ASSERT_NE(spelling, nullptr);
    EXPECT_EQ(Items(*spelling), (std::vector<std::string>{"806:&Check Spelling", "-",
                                                          "805:&Dictionaries", "804:&Options"}));
    EXPECT_TRUE(spelling->ItemAt(0)->flags & platform::MF_CHECKED);

    m_edit->OnMenuChoice(701, context);
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("I saw the cat"));
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
}

// The reply left in an ended chat's input stays as the operator wrote it: the plug-in offers
// no replacement there and corrects nothing, and the selection made to copy it stays.
TEST_F(SpellPluginTest, AnEndedChatsReplyIsNeitherCorrectedNorOfferedReplacements)
{
    StoreSettings(true);
    Load();
    // "alot" is a listed slip; the operator selects "lo" inside it to copy.
    m_edit->setPlainText(QStringLiteral("I saw alot"));
    m_pane->EnableInput(false);
    QTextCursor selection = m_edit->textCursor();
    selection.setPosition(7);
    selection.setPosition(9, QTextCursor::KeepAnchor);
    m_edit->setTextCursor(selection);
    const struct
    {
        const char* name;
        int key; // 0 a click
    } steps[] = {{"space", Qt::Key_Space}, {"click", 0}, {"arrow", Qt::Key_Right}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.key == 0)
            Click();
        else
            Release(step.key);
        EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("I saw alot"));
        EXPECT_EQ(m_edit->textCursor().selectionStart(), 7);
        EXPECT_EQ(m_edit->textCursor().selectionEnd(), 9);
    }
    std::uint32_t context = 0;
    const std::vector<std::string> items = Items(m_edit->ExpandContextMenu(QPoint(), context));
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const std::string& item) {
        return item.starts_with("70");
    })) << "no replacement offered";
}

// Checking switched back on checks every open input again, an ended chat's too; its reply
// cannot take a correction, so the slip is only marked and the selection made to copy a part
// of it stays where the operator put it.
TEST_F(SpellPluginTest, AnEndedChatsReplyRecheckedByTheSwitchStaysAsWritten)
{
    StoreSettings(true);
    Load();
    ChatPane other(nullptr);
    const struct
    {
        const char* name;
        ChatPane* switchIn;
    } ways[] = {{"switched in another chat", &other}, {"switched in the ended chat", m_pane.get()}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // Typed while the chat went on, so the plug-in knows the input.
        Type(QStringLiteral("I saw alot of it"), 0);
        Release(Qt::Key_Right);
        m_pane->EnableInput(false);
        QTextCursor selection = m_edit->textCursor();
        selection.setPosition(11);
        selection.setPosition(13, QTextCursor::KeepAnchor);
        m_edit->setTextCursor(selection);
        way.switchIn->ToggleSpelling();
        ASSERT_EQ(m_pane->GetSpellingCheck(), 0);
        way.switchIn->ToggleSpelling();
        ASSERT_EQ(m_pane->GetSpellingCheck(), 1);
        EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("I saw alot of it"));
        EXPECT_EQ(m_edit->textCursor().selectionStart(), 11);
        EXPECT_EQ(m_edit->textCursor().selectionEnd(), 13);
        EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{6, 10}})) << "the slip is shown";
        m_pane->EnableInput(true);
    }
}

TEST_F(SpellPluginTest, SuggestionsBelowEightyAreLeftOut)
{
    Load();
    Type(QStringLiteral("Helo there"), 2);
    std::uint32_t context = 0;
    platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
    std::vector<std::string> suggestions;
    for (int i = 0; i < menu.GetMenuItemCount(); ++i) {
        const platform::MenuItem* item = menu.ItemAt(i);
        if (item->id >= 701 && item->id <= 720)
            suggestions.push_back(item->text);
    }
    ASSERT_FALSE(suggestions.empty());
    EXPECT_LE(suggestions.size(), 8u);
    EXPECT_NE(std::find(suggestions.begin(), suggestions.end(), "Hello"), suggestions.end())
        << ::testing::PrintToString(suggestions);
    // What is offered is one slip away; the engine scores those 85 and two slips 70.
    for (const std::string& suggestion : suggestions) {
        SCOPED_TRACE(suggestion);
        EXPECT_LE(std::abs(static_cast<int>(suggestion.size()) - 4), 1);
    }
    // The suggestions stand last to first above the separator over "Spelling".
    EXPECT_EQ(menu.ItemAt(3)->id, 700u + suggestions.size());

    // A word nothing comes near.
    Type(QStringLiteral("qzxvbnmqzx"), 3);
    menu = m_edit->ExpandContextMenu(QPoint(), context);
    EXPECT_EQ(Items(menu)[3], "801:No Suggestions");
    EXPECT_TRUE(menu.ItemAt(3)->flags & platform::MF_GRAYED);

    // A correct word gets only the sub-menu.
    Type(QStringLiteral("there"), 2);
    menu = m_edit->ExpandContextMenu(QPoint(), context);
    EXPECT_EQ(Items(menu)[0], "[Spelling]");
    EXPECT_EQ(Items(menu)[1], "-");
}

TEST_F(SpellPluginTest, RepeatedWordIsOfferedForRemoval)
{
    Load();
    Type(QStringLiteral("the the cat"), 11);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{4, 7}}));
    Type(QStringLiteral("the the cat"), 5);
    std::uint32_t context = 0;
    const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
    EXPECT_EQ(Items(menu)[3], "701:Remove repeated word");
    m_edit->OnMenuChoice(701, context);
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("the cat"));
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
}

// A compound's parts are no words of their own: "well-known known" repeats nothing.
TEST_F(SpellPluginTest, APartOfACompoundIsNoRepeatedWord)
{
    struct CompoundCase
    {
        const char* text;
        Marks marks;
    };
    const CompoundCase cases[] = {
        {"well-known known", {}}, {"well\u2011known known", {}},
        {"known known-how", {}},  {"a well-known known known", {{19, 24}}},
        {"long long-term", {}},
    };
    Load();
    for (const CompoundCase& c : cases) {
        SCOPED_TRACE(c.text);
        Type(QString::fromUtf8(c.text), 0);
        Release(Qt::Key_Space);
        EXPECT_EQ(m_edit->GetSpellMarks(), c.marks);
    }
    // Before outside text (which may be cut at the input's limit), the menu on the
    // compound's last part offers no removal.
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        Type(QStringLiteral("well-known known ") + InputText(row), 14);
        Release(Qt::Key_Space);
        for (const auto& [start, end] : m_edit->GetSpellMarks())
            EXPECT_GE(start, 16) << "the compound stays unmarked";
        const QString text = m_edit->toPlainText();
        Type(text, 14);
        std::uint32_t context = 0;
        const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
        for (const std::string& item : Items(menu))
            EXPECT_NE(item, "701:Remove repeated word");
        EXPECT_EQ(m_edit->toPlainText(), text);
    }
}

// A text pasted from a web page holds soft hyphens where its lines might break: the word
// reads whole, is marked whole and goes into the dictionary as it reads.
// A word with an accent is the listed word whether the accent comes on its letter or after
// it as a combining mark (as some keyboards and pasted texts have it); the mark stays inside
// its word, and a word that is misspelt either way is still marked whole. A word listed with
// its combining mark is found as listed.
TEST_F(SpellPluginTest, AccentsComposedOrCombiningReadAsTheSameWord)
{
    Load();
    // "Add word" (802) for the word under the caret.
    const auto addWord = [this](const QString& word) {
        Type(word, 1);
        std::uint32_t context = 0;
        m_edit->ExpandContextMenu(QPoint(), context);
        m_edit->OnMenuChoice(802, context);
    };
    addWord(QString::fromUtf16(u"abb\u00E9"));
    addWord(QString::fromUtf16(u"adi\u00F3s"));
    addWord(QString::fromUtf16(u"qwe\u0301rty"));
    const struct
    {
        const char* label;
        QString text;
        Marks marks;
    } cases[] = {
        {"composed", QString::fromUtf16(u"abb\u00E9 adi\u00F3s "), {}},
        {"combining", QString::fromUtf16(u"abbe\u0301 adio\u0301s "), {}},
        {"combining in a capital", QString::fromUtf16(u"ABBE\u0301 Adio\u0301s "), {}},
        {"typographic apostrophe", QString::fromUtf16(u"don\u2019t abbe\u0301 "), {}},
        {"listed with its combining mark", QString::fromUtf16(u"qwe\u0301rty "), {}},
        {"misspelt with a combining mark",
         QString::fromUtf16(u"abbe\u0301x teh "),
         {{0, 6}, {7, 10}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Type(c.text, static_cast<int>(c.text.size()));
        Release(Qt::Key_Space);
        EXPECT_EQ(m_edit->GetSpellMarks(), c.marks);
    }
}

TEST_F(SpellPluginTest, ASoftHyphenKeepsAWordWhole)
{
    // One soft hyphen, and two in a row (a page's markup and its hyphenation both put one).
    const QString hyphens[] = {QString::fromUtf16(u"\u00AD"), QString::fromUtf16(u"\u00AD\u00AD")};
    Load();
    for (const QString& hyphen : hyphens) {
        SCOPED_TRACE(hyphen.size());
        const QString information = QStringLiteral("infor") + hyphen + QStringLiteral("mation");
        const QString zorblax = QStringLiteral("zor") + hyphen + QStringLiteral("blax");
        const int zorblaxStart = static_cast<int>(information.size()) + 1;
        const std::pair<int, int> zorblaxMark{zorblaxStart,
                                              zorblaxStart + static_cast<int>(zorblax.size())};
        for (const test::HostileText& row : test::HostileTexts()) {
            SCOPED_TRACE(row.name);
            Type(information + QStringLiteral(" ") + zorblax + QStringLiteral(" ") + InputText(row),
                 0);
            Release(Qt::Key_Space);
            const Marks marks = m_edit->GetSpellMarks();
            ASSERT_FALSE(marks.empty());
            EXPECT_EQ(marks.front(), zorblaxMark);
        }
        // The whole word is the one repeated, not its last part.
        Type(information + QStringLiteral(" ") + information, 0);
        Release(Qt::Key_Space);
        EXPECT_EQ(m_edit->GetSpellMarks(),
                  (Marks{{zorblaxStart, zorblaxStart + static_cast<int>(information.size())}}));
    }
    const QString zorblax = QStringLiteral("zor") + hyphens[1] + QStringLiteral("blax");
    Type(QStringLiteral("information ") + zorblax, 15);
    std::uint32_t context = 0;
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(802, context);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    EXPECT_NE(ReadAll(UserDictionaries() / "userdic.tlx").find("zorblax\ti\r\n"),
              std::string::npos);
    Reload();
    Type(QStringLiteral("zor") + hyphens[0] + QStringLiteral("blax zorblax"), 0);
    Release(Qt::Key_Space);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
}

// Something put a text into the input while the menu stood open: a suggestion goes where
// its word is still selected and over nothing else, and the operator learns why nothing
// changed.
TEST_F(SpellPluginTest, ASuggestionChosenAfterTheTextChangedGoesOnlyToItsWord)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    struct Unset
    {
        ~Unset() { SetMessageBoxPresenter(nullptr); }
    } unset;
    struct ChangeCase
    {
        const char* name;
        QString text;
        int caret;
        std::string offered; // the first suggestion
        std::function<void(RichEdit&)> change;
        QString expected;
        bool told;
    };
    const auto replaceAll = [](const QString& text, int caret) {
        return [text, caret](RichEdit& edit) {
            edit.setPlainText(text);
            QTextCursor cursor = edit.textCursor();
            cursor.setPosition(caret);
            edit.setTextCursor(cursor);
        };
    };
    const ChangeCase cases[] = {
        {"another text put in", QStringLiteral("I saw teh cat"), 7, "701:the",
         replaceAll(QStringLiteral("Hello there"), 8), QStringLiteral("Hello there"), true},
        {"the input emptied", QStringLiteral("I saw teh cat"), 7, "701:the",
         [](RichEdit& edit) { edit.clear(); }, QString(), true},
        {"a repeated word's text replaced", QStringLiteral("the the cat"), 5,
         "701:Remove repeated word", replaceAll(QStringLiteral("the cat is here"), 11),
         QStringLiteral("the cat is here"), true},
        {"text put in before the word, which moves with its selection",
         QStringLiteral("I saw teh cat"), 7, "701:the",
         [](RichEdit& edit) { QTextCursor(edit.document()).insertText(QStringLiteral("Oh, ")); },
         QStringLiteral("Oh, I saw the cat"), false},
    };
    Load();
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Type(c.text, c.caret);
        std::uint32_t context = 0;
        const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
        ASSERT_EQ(Items(menu)[3], c.offered);
        c.change(*m_edit);
        const std::size_t before = boxes.shown.size();
        m_edit->OnMenuChoice(701, context);
        EXPECT_EQ(m_edit->toPlainText(), c.expected);
        ASSERT_EQ(boxes.shown.size(), before + (c.told ? 1u : 0u));
        if (c.told) {
            EXPECT_NE(boxes.shown.back().text.find("The word was not replaced"), std::string::npos);
        }
    }
}

// The same for "Add Word" and "Ignore All": they take the word the menu was opened for where
// it is still selected, never what the selection holds now (another word, a part of the
// sentence, an outside text put in), which the user dictionary would keep for good.
TEST_F(SpellPluginTest, AddWordAndIgnoreAllAfterTheTextChangedTakeOnlyTheMenusWord)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    struct Unset
    {
        ~Unset() { SetMessageBoxPresenter(nullptr); }
    } unset;
    const auto select = [](RichEdit& edit, int start, int end) {
        QTextCursor cursor = edit.textCursor();
        cursor.setPosition(start);
        cursor.setPosition(end, QTextCursor::KeepAnchor);
        edit.setTextCursor(cursor);
    };
    struct ChangeCase
    {
        const char* name;
        std::function<void(RichEdit&)> change;
    };
    // "I saw zorblax and quibbix", the menu opened on "zorblax" (6 to 13).
    const ChangeCase refused[] = {
        {"the selection moved to another flagged word",
         [&](RichEdit& edit) { select(edit, 18, 25); }},
        {"the selection widened over a part of the sentence",
         [&](RichEdit& edit) { select(edit, 2, 13); }},
        {"the input emptied", [](RichEdit& edit) { edit.clear(); }},
        {"the word typed over",
         [&](RichEdit& edit) {
             select(edit, 6, 13);
             edit.textCursor().insertText(QStringLiteral("fnord"));
             select(edit, 6, 11);
         }},
    };
    const QString sentence = QStringLiteral("I saw zorblax and quibbix");
    const fs::path file = UserDictionaries() / "userdic.tlx";
    Load();
    ASSERT_TRUE(fs::exists(file));
    const std::string stored = ReadAll(file);
    // The marks a text gets, which an ignored word would take away.
    const auto marksOf = [&](const QString& text) {
        Type(text, 0);
        Release(Qt::Key_Space);
        return m_edit->GetSpellMarks();
    };
    const Marks sentenceMarks = marksOf(sentence);
    ASSERT_EQ(sentenceMarks, (Marks{{6, 13}, {18, 25}}));
    struct Command
    {
        std::uint32_t id;
        const char* told;
    };
    const Command commands[] = {
        {802, "The word was not added to your dictionary"},
        {803, "The word was not ignored"},
    };
    const auto chooseAfter = [&](std::uint32_t command,
                                 const std::function<void(RichEdit&)>& change, const char* told) {
        Type(sentence, 8);
        std::uint32_t context = 0;
        const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
        ASSERT_EQ(Items(menu)[0], "803:Ignore All");
        change(*m_edit);
        const std::size_t before = boxes.shown.size();
        m_edit->OnMenuChoice(static_cast<int>(command), context);
        EXPECT_EQ(ReadAll(file), stored) << "nothing added to the user dictionary";
        ASSERT_EQ(boxes.shown.size(), before + 1);
        EXPECT_NE(boxes.shown.back().text.find(told), std::string::npos);
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.id);
        for (const ChangeCase& c : refused) {
            SCOPED_TRACE(c.name);
            chooseAfter(command.id, c.change, command.told);
            EXPECT_EQ(marksOf(sentence), sentenceMarks) << "neither word taken";
        }
        // An outside text put in and selected whole in place of the sentence.
        for (const test::HostileText& row : test::HostileTexts()) {
            SCOPED_TRACE(row.name);
            const QString outside = InputText(row);
            const Marks outsideMarks = marksOf(outside);
            chooseAfter(
                command.id,
                [&](RichEdit& edit) {
                    edit.setPlainText(outside);
                    edit.selectAll();
                },
                command.told);
            EXPECT_EQ(marksOf(outside), outsideMarks) << "the outside text not taken";
        }
        EXPECT_EQ(marksOf(sentence), sentenceMarks);
    }

    // Text put in before the word moves it with its selection: that word is taken, and only
    // it. "Ignore All" first, as "Add Word" would hide what it did.
    for (const Command& command : {commands[1], commands[0]}) {
        SCOPED_TRACE(command.id);
        Reload();
        Type(sentence, 8);
        std::uint32_t context = 0;
        m_edit->ExpandContextMenu(QPoint(), context);
        QTextCursor(m_edit->document()).insertText(QStringLiteral("Oh, "));
        const std::size_t before = boxes.shown.size();
        m_edit->OnMenuChoice(static_cast<int>(command.id), context);
        EXPECT_EQ(boxes.shown.size(), before);
        EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{22, 29}})) << "quibbix stays marked";
        EXPECT_EQ(marksOf(sentence), (Marks{{18, 25}}));
    }
    const std::string words = ReadAll(file);
    EXPECT_NE(words.find("zorblax\ti\r\n"), std::string::npos);
    EXPECT_EQ(words.find("quibbix"), std::string::npos);
}

TEST_F(SpellPluginTest, IgnoreAllLastsTheSessionAndAddWordLastsAcrossRestarts)
{
    Load();
    Type(QStringLiteral("zorblax and zorblax"), 2);
    std::uint32_t context = 0;
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(803, context);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty()) << "ignored everywhere";
    Reload();
    Type(QStringLiteral("zorblax and zorblax"), 0);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 7}, {12, 19}})) << "forgotten after a reload";

    Type(QStringLiteral("zorblax"), 2);
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(802, context);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    EXPECT_NE(ReadAll(UserDictionaries() / "userdic.tlx").find("zorblax\ti\r\n"),
              std::string::npos);
    Reload();
    Type(QStringLiteral("zorblax teh"), 0);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{8, 11}})) << "the added word stays accepted";
}

// Two instances of the program share the user dictionary: a word the other one added after
// this one read the file stays when this one adds its own.
TEST_F(SpellPluginTest, AddWordKeepsTheWordsAnotherInstanceAddedMeanwhile)
{
    Load();
    const fs::path file = UserDictionaries() / "userdic.tlx";
    ASSERT_TRUE(fs::exists(file));
    // The other instance's word, written as its Add Word writes it.
    std::ofstream(file, std::ios::binary | std::ios::app) << "quibbix\ti\r\n";
    Type(QStringLiteral("zorblax"), 2);
    std::uint32_t context = 0;
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(802, context);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    const std::string words = ReadAll(file);
    EXPECT_NE(words.find("zorblax\ti\r\n"), std::string::npos);
    EXPECT_NE(words.find("quibbix\ti\r\n"), std::string::npos) << "the other instance's word";
    // And this instance accepts it now.
    Type(QStringLiteral("quibbix teh"), 0);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{8, 11}}));
}

// A user dictionary the operator edited by hand: a comment, words an old editor saved in an
// 8-bit code page, a line of an unknown kind. Adding a word must not drop them.
TEST_F(SpellPluginTest, AddWordKeepsTheLinesOfAHandEditedDictionary)
{
    const std::vector<std::string> handLines = {
        "# words of the Paris desk", "caf\xE9", "na\xEFve\ti", "quibbix\tzodd", "\tinoword",
    };
    fs::create_directories(UserDictionaries());
    {
        std::ofstream file(UserDictionaries() / "userdic.tlx", std::ios::binary);
        file << "#LID 1033\r\n";
        for (const std::string& line : handLines)
            file << line << "\r\n";
        file << "plugh\r\n";
    }
    Load();
    Type(QStringLiteral("zorblax"), 2);
    std::uint32_t context = 0;
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(802, context);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    const std::string words = ReadAll(UserDictionaries() / "userdic.tlx");
    EXPECT_NE(words.find("zorblax\ti\r\n"), std::string::npos);
    EXPECT_NE(words.find("plugh\ti\r\n"), std::string::npos);
    for (const std::string& line : handLines)
        EXPECT_NE(words.find(line + "\r\n"), std::string::npos) << line;

    // What the file keeps reads back to the same file.
    spell::TextLexicon lexicon;
    lexicon.Parse(words);
    EXPECT_EQ(lexicon.Serialize(), words);
    EXPECT_EQ(lexicon.Entries().size(), 2u);
}

// A user dictionary whose file cannot be written (here its temporary file's name is taken
// by a folder, which stops even the superuser) keeps no word it could not store.
TEST_F(SpellPluginTest, AddWordThatCannotBeStoredStaysMarkedAndSaysSo)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    struct Unset
    {
        ~Unset() { SetMessageBoxPresenter(nullptr); }
    } unset;
    Load();
    const fs::path file = UserDictionaries() / "userdic.tlx";
    ASSERT_TRUE(fs::exists(file));
    const std::string before = ReadAll(file);
    fs::create_directory(UserDictionaries() / "userdic.tlx.new");
    Type(QStringLiteral("zorblax"), 2);
    std::uint32_t context = 0;
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(802, context);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 7}})) << "not taken, so still marked";
    EXPECT_EQ(ReadAll(file), before);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("The word could not be added"), std::string::npos);

    // Once the file can be written the same word is added.
    fs::remove(UserDictionaries() / "userdic.tlx.new");
    Type(QStringLiteral("zorblax"), 2);
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(802, context);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    EXPECT_NE(ReadAll(file).find("zorblax\ti\r\n"), std::string::npos);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

// A start without a usable HOME (a service, "env -i") keeps the program's data in the
// account's home folder: the operator's words go there too, and Add Word works as ever.
TEST_F(SpellPluginTest, WithoutAUsableHomeVariableTheWordsGoToTheAccountsHome)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to put a temporary folder over the account's home";
    const passwd* account = ::getpwuid(::getuid());
    ASSERT_TRUE(account && account->pw_dir && account->pw_dir[0] == '/');
    const std::string accountHome = account->pw_dir;
    // A container may refuse a mount namespace even to root.
    const pid_t probe = ::fork();
    if (probe == 0)
        ::_exit(::unshare(CLONE_NEWNS) == 0 ? 0 : 1);
    int probeStatus = 0;
    ASSERT_EQ(::waitpid(probe, &probeStatus, 0), probe);
    if (!WIFEXITED(probeStatus) || WEXITSTATUS(probeStatus) != 0)
        GTEST_SKIP() << "no mount namespace here";
    test::ExpectInFreshProcess([&] {
        // In this process alone the account's home is a temporary folder: nothing is written
        // to the real one.
        const test::TempDir home;
        ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
        ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
        ASSERT_EQ(::mount(home.str().c_str(), accountHome.c_str(), nullptr, MS_BIND, nullptr), 0)
            << std::strerror(errno);
        ::unsetenv("XDG_DATA_HOME");
        const fs::path file =
            fs::path(accountHome) / ".local/share/VexloPro/Dictionaries" / "userdic.tlx";
        struct Case
        {
            const char* name;
            const char* home; // null: unset
        };
        for (const Case& c :
             {Case{"unset", nullptr}, Case{"empty", ""}, Case{"relative", "relative/home"}}) {
            SCOPED_TRACE(c.name);
            if (c.home)
                ::setenv("HOME", c.home, 1);
            else
                ::unsetenv("HOME");
            Load();
            Type(QStringLiteral("zorblax"), 2);
            std::uint32_t context = 0;
            m_edit->ExpandContextMenu(QPoint(), context);
            m_edit->OnMenuChoice(802, context);
            EXPECT_TRUE(m_edit->GetSpellMarks().empty()) << "the word was not taken";
            EXPECT_NE(ReadAll(file).find("zorblax\ti\r\n"), std::string::npos);
            Unload();
            fs::remove_all(file.parent_path());
        }
        EXPECT_FALSE(fs::exists("relative")) << "nothing in the working folder";
    });
}

TEST_F(SpellPluginTest, CheckSpellingSwitchesMarksOffAndTheChoiceOutlivesARestart)
{
    Load();
    Type(QStringLiteral("teh cat"), 0);
    Release(Qt::Key_Space);
    ASSERT_FALSE(m_edit->GetSpellMarks().empty());
    std::uint32_t context = 0;
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(806, context);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    EXPECT_EQ(platform::Registry::Instance().GetValueType(kSettingsKey, "SpellCheckerEnabled"),
              platform::ValueType::Sz);
    EXPECT_EQ(platform::Registry::Instance().GetString(kSettingsKey, "SpellCheckerEnabled"), "0");
    EXPECT_EQ(m_pane->GetSpellingCheck(), 0);

    // Settings saved once, then the switch: the next start reads the text "0".
    Store("SettingsStored", 1);
    Reload();
    Type(QStringLiteral("teh cat"), 0);
    Release(Qt::Key_Space);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
    EXPECT_FALSE(menu.ItemAt(0)->subMenu->ItemAt(0)->flags & platform::MF_CHECKED);
    m_edit->OnMenuChoice(806, context);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 3}})) << "switched on, it checks at once";
}

// An operator who never pressed OK in the preferences window has no settings saved yet: the
// switch alone must still hold, through the options command and through a restart.
TEST_F(SpellPluginTest, CheckingSwitchedOffBeforeAnySaveStaysOff)
{
    struct AfterCase
    {
        const char* name;
        std::function<void()> then;
    };
    const AfterCase cases[] = {
        {"the options command",
         [this] {
             std::uint32_t context = 0;
             m_edit->ExpandContextMenu(QPoint(), context);
             m_edit->OnMenuChoice(804, context);
         }},
        {"a restart", [this] { Reload(); }},
    };
    for (const AfterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Unload();
        platform::Registry::Instance().DeleteKey(kSettingsKey);
        Load();
        std::uint32_t context = 0;
        m_edit->ExpandContextMenu(QPoint(), context);
        m_edit->OnMenuChoice(806, context);
        ASSERT_EQ(m_pane->GetSpellingCheck(), 0);
        c.then();
        Type(QStringLiteral("teh cat"), 0);
        Release(Qt::Key_Space);
        EXPECT_TRUE(m_edit->GetSpellMarks().empty());
        EXPECT_EQ(m_pane->GetSpellingCheck(), 0);
        // A text from the switch, a number from a full save.
        const auto& registry = platform::Registry::Instance();
        EXPECT_TRUE(registry.GetString(kSettingsKey, "SpellCheckerEnabled", "-") == "0" ||
                    registry.GetDword(kSettingsKey, "SpellCheckerEnabled", 1) == 0)
            << "stored as off";
    }
}

// Checking is one switch for every chat: switched in the preferences window or in one
// input, the marks of every open input go at once and come back when it is switched on.
TEST_F(SpellPluginTest, TheSwitchUnmarksAndMarksAgainEveryOpenInput)
{
    struct SwitchCase
    {
        const char* name;
        std::function<void(bool on)> toSwitch;
    };
    const SwitchCase switches[] = {
        {"the preferences window", [this](bool on) { ApplyPageValue(2, on ? u"1" : u"0"); }},
        {"the first input's button", [this](bool) { m_pane->ToggleSpelling(); }},
    };
    for (const SwitchCase& way : switches) {
        SCOPED_TRACE(way.name);
        Load();
        ChatPane other(nullptr);
        RichEdit* second = other.GetInput();
        second->setPlainText(QStringLiteral("wrold teh"));
        QKeyEvent space(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier);
        QApplication::sendEvent(second, &space);
        const Marks secondMarks = second->GetSpellMarks();
        ASSERT_EQ(secondMarks, (Marks{{0, 5}, {6, 9}}));
        {
            // An input closed since: the plug-in must not reach for it.
            ChatPane closed(nullptr);
            closed.GetInput()->setPlainText(QStringLiteral("teh"));
            QApplication::sendEvent(closed.GetInput(), &space);
        }
        // The first input holds every outside text of the table.
        QString outside;
        for (const test::HostileText& row : test::HostileTexts())
            outside += InputText(row) + QStringLiteral(" teh\n");
        Type(QStringLiteral("teh ") + outside + QStringLiteral("wrold"), 0);
        Release(Qt::Key_Space);
        const Marks marks = m_edit->GetSpellMarks();
        ASSERT_FALSE(marks.empty());
        const QString text = m_edit->toPlainText();

        way.toSwitch(false);
        EXPECT_EQ(m_pane->GetSpellingCheck(), 0);
        EXPECT_TRUE(m_edit->GetSpellMarks().empty());
        EXPECT_TRUE(second->GetSpellMarks().empty());

        way.toSwitch(true);
        EXPECT_EQ(m_pane->GetSpellingCheck(), 1);
        EXPECT_EQ(m_edit->GetSpellMarks(), marks);
        EXPECT_EQ(second->GetSpellMarks(), secondMarks);
        EXPECT_EQ(m_edit->toPlainText(), text) << "the text stays as it was";
        Unload();
        m_edit->setExtraSelections({});
    }
}

TEST_F(SpellPluginTest, TheDictionariesDialogEditsTheUserDictionary)
{
    Load();
    Type(QStringLiteral("zorblax teh"), 0);
    Release(Qt::Key_Space);
    ASSERT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 7}, {8, 11}}));
    // The dialog is modal: the operator's part is played from inside its loop.
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        QDialog* dialog = ShownDictionariesDialog();
        if (!dialog)
            return;
        seen = true;
        auto* files = dialog->findChild<QListWidget*>(QStringLiteral("files"));
        EXPECT_EQ(files->count(), 1);
        EXPECT_EQ(files->item(0)->text(), QStringLiteral("userdic.tlx"));
        // A name with a path is refused; a plain one is made beside the user dictionary.
        dialog->findChild<QLineEdit*>(QStringLiteral("fileName"))
            ->setText(QStringLiteral("../x.tlx"));
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Add &Dictionary"))
                button->click();
        }
        EXPECT_EQ(files->count(), 1);
        EXPECT_FALSE(dialog->findChild<QLabel*>(QStringLiteral("problem"))->text().isEmpty());
        files->setCurrentRow(0);
        dialog->findChild<QLineEdit*>(QStringLiteral("word"))->setText(QStringLiteral("zorblax"));
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("&Add Word"))
                button->click();
        }
        EXPECT_EQ(dialog->findChild<QListWidget*>(QStringLiteral("words"))->count(), 1);
        dialog->accept();
    });
    OpenDictionariesFromTheMenu();
    EXPECT_TRUE(seen);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{8, 11}})) << "the lexicons were opened again";
}

TEST_F(SpellPluginTest, TheDictionariesDialogShowsItsWholeTextsAtTheDesktopFontAndALargerOne)
{
    Load();
    for (const int pointSize : {0, 14}) {
        std::optional<test::LargerFont> font;
        if (pointSize != 0)
            font.emplace(pointSize);
        bool seen = false;
        QTimer::singleShot(0, [&seen, pointSize] {
            QDialog* dialog = ShownDictionariesDialog();
            if (!dialog)
                return;
            seen = true;
            QApplication::processEvents();
            for (const std::string& cut : test::CutTexts(*dialog))
                ADD_FAILURE() << pointSize << " pt: " << cut;
            for (const std::string& cut : test::CutHeaders(*dialog))
                ADD_FAILURE() << pointSize << " pt: " << cut;
            EXPECT_TRUE(test::FitsSmallScreen(*dialog)) << pointSize;
            dialog->accept();
        });
        OpenDictionariesFromTheMenu();
        EXPECT_TRUE(seen) << pointSize;
    }
}

// A team dictionary linked to a share that is not mounted when the operator opens the
// dialog: it cannot be read, so nothing the dialog does may write over it, and the list of
// dictionaries keeps it for when the share is back.
TEST_F(SpellPluginTest, DictionariesThatCannotBeReadAreLeftAsTheyAre)
{
    const fs::path share = UserDictionaries() / "share";
    fs::create_directories(share);
    const std::string teamWords = "#LID 1033\r\nquuxteam\ti\r\n# the desk's own words\r\n";
    std::ofstream(share / "team.tlx", std::ios::binary) << teamWords;
    fs::create_symlink(share / "team.tlx", UserDictionaries() / "team.tlx");
    fs::create_symlink(share / "other.tlx", UserDictionaries() / "other.tlx");
    StoreText("UserLexFiles", "team.tlx,userdic.tlx");
    Load();
    fs::rename(share, UserDictionaries() / "share-off");

    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        QDialog* dialog = ShownDictionariesDialog();
        if (!dialog)
            return;
        seen = true;
        auto click = [dialog](const QString& text) {
            for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
                if (button->text() == text)
                    button->click();
            }
        };
        auto* files = dialog->findChild<QListWidget*>(QStringLiteral("files"));
        auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
        EXPECT_EQ(files->count(), 2);
        if (files->count() != 2 || files->item(0)->text() != QStringLiteral("team.tlx")) {
            ADD_FAILURE() << "the team dictionary is not listed first";
            dialog->accept();
            return;
        }
        files->setCurrentRow(1);
        files->setCurrentRow(0);
        EXPECT_FALSE(problem->text().isEmpty()) << "the operator learns why no words show";

        dialog->findChild<QLineEdit*>(QStringLiteral("word"))->setText(QStringLiteral("zorblax"));
        click(QStringLiteral("&Add Word"));
        EXPECT_TRUE(fs::is_symlink(UserDictionaries() / "team.tlx")) << "not written over";
        EXPECT_FALSE(problem->text().isEmpty());

        // An unreadable file named as a new dictionary is not replaced by an empty one.
        problem->clear();
        dialog->findChild<QLineEdit*>(QStringLiteral("fileName"))
            ->setText(QStringLiteral("other.tlx"));
        click(QStringLiteral("Add &Dictionary"));
        EXPECT_TRUE(fs::is_symlink(UserDictionaries() / "other.tlx")) << "not written over";
        EXPECT_EQ(files->count(), 2);
        EXPECT_FALSE(problem->text().isEmpty());
        dialog->accept();
    });
    Type(QStringLiteral("zorblax"), 0);
    OpenDictionariesFromTheMenu();
    EXPECT_TRUE(seen);
    EXPECT_EQ(platform::Registry::Instance().GetString(kSettingsKey, "UserLexFiles"),
              "team.tlx,userdic.tlx")
        << "the unreadable dictionary stays listed";

    // The share is back: its words count again, and its file is as it was.
    fs::rename(UserDictionaries() / "share-off", share);
    Reload();
    Type(QStringLiteral("quuxteam teh"), 0);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{9, 12}}));
    EXPECT_EQ(ReadAll(share / "team.tlx"), teamWords);
}

// Team dictionaries an editor saved as "Unicode": the dialog shows why their words are not
// listed, and neither a word added to one nor one named as a new dictionary is written over.
TEST_F(SpellPluginTest, TheDialogLeavesADictionarySavedAsUtf16AsItIs)
{
    fs::create_directories(UserDictionaries());
    const std::string teamWords = Utf16Le(u"\uFEFF#LID 1033\r\nquuxteam\r\n");
    const std::string otherWords = Utf16Le(u"quuxother\r\n");
    std::ofstream(UserDictionaries() / "team.tlx", std::ios::binary) << teamWords;
    std::ofstream(UserDictionaries() / "other.tlx", std::ios::binary) << otherWords;
    StoreText("UserLexFiles", "team.tlx,userdic.tlx");
    Load();

    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        QDialog* dialog = ShownDictionariesDialog();
        if (!dialog)
            return;
        seen = true;
        auto* files = dialog->findChild<QListWidget*>(QStringLiteral("files"));
        auto* words = dialog->findChild<QListWidget*>(QStringLiteral("words"));
        auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
        if (files->count() != 2 || files->item(0)->text() != QStringLiteral("team.tlx")) {
            ADD_FAILURE() << "the team dictionary is not listed first";
            dialog->accept();
            return;
        }
        files->setCurrentRow(1);
        files->setCurrentRow(0);
        EXPECT_EQ(words->count(), 0);
        EXPECT_FALSE(problem->text().isEmpty()) << "the operator learns why no words show";

        dialog->findChild<QLineEdit*>(QStringLiteral("word"))->setText(QStringLiteral("zorblax"));
        ButtonOf(*dialog, QStringLiteral("&Add Word"))->click();
        EXPECT_FALSE(problem->text().isEmpty());

        problem->clear();
        dialog->findChild<QLineEdit*>(QStringLiteral("fileName"))
            ->setText(QStringLiteral("other.tlx"));
        ButtonOf(*dialog, QStringLiteral("Add &Dictionary"))->click();
        EXPECT_EQ(files->count(), 2) << "taken as a dictionary";
        EXPECT_FALSE(problem->text().isEmpty());
        dialog->accept();
    });
    Type(QStringLiteral("zorblax"), 0);
    OpenDictionariesFromTheMenu();
    EXPECT_TRUE(seen);
    EXPECT_EQ(ReadAll(UserDictionaries() / "team.tlx"), teamWords);
    EXPECT_EQ(ReadAll(UserDictionaries() / "other.tlx"), otherWords);
}

// File names on this system tell capitals apart: a dictionary named like a listed one in
// other capitals is another file, added and made as any other; the same name is listed once.
TEST_F(SpellPluginTest, TheDialogAddsADictionaryNamedLikeAListedOneInOtherCapitals)
{
    fs::create_directories(UserDictionaries());
    Load();

    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        QDialog* dialog = ShownDictionariesDialog();
        if (!dialog)
            return;
        seen = true;
        auto* files = dialog->findChild<QListWidget*>(QStringLiteral("files"));
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
        QPushButton* add = ButtonOf(*dialog, QStringLiteral("Add &Dictionary"));
        fileName->setText(QStringLiteral("team.tlx"));
        add->click();
        const int listed = files->count();
        ASSERT_EQ(files->item(listed - 1)->text(), QStringLiteral("team.tlx"));
        add->click();
        EXPECT_EQ(files->count(), listed) << "the same name twice";
        fileName->setText(QStringLiteral("Team.tlx"));
        add->click();
        EXPECT_EQ(files->count(), listed + 1);
        EXPECT_EQ(files->item(files->count() - 1)->text(), QStringLiteral("Team.tlx"));
        dialog->accept();
    });
    Type(QStringLiteral("zorblax"), 0);
    OpenDictionariesFromTheMenu();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(fs::exists(UserDictionaries() / "Team.tlx"));
    EXPECT_NE(
        platform::Registry::Instance().GetString(kSettingsKey, "UserLexFiles").find("Team.tlx"),
        std::string::npos);
}

// Enter in a box of the dictionaries dialog adds what was typed there, as that box's own
// button does: never the other box's button, never closing the dialog; in an empty box it
// does nothing.
TEST_F(SpellPluginTest, EnterInADictionaryBoxAddsWhatWasTypedThere)
{
    fs::create_directories(UserDictionaries());
    Load();

    struct EnterCase
    {
        const char* name;
        const char* box;
        QString text;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString addedFile; // empty: the list of files stays as it was
        QString addedWord; // empty: the words stay as they were
    };
    const std::vector<EnterCase> cases = {
        {"Return in the word box",
         "word",
         QStringLiteral("zorblax"),
         Qt::Key_Return,
         Qt::NoModifier,
         {},
         QStringLiteral("zorblax")},
        {"keypad Enter in the word box",
         "word",
         QStringLiteral("quuxword"),
         Qt::Key_Enter,
         Qt::KeypadModifier,
         {},
         QStringLiteral("quuxword")},
        {"Return in the name box",
         "fileName",
         QStringLiteral("team.tlx"),
         Qt::Key_Return,
         Qt::NoModifier,
         QStringLiteral("team.tlx"),
         {}},
        {"Return in an empty word box", "word", QString(), Qt::Key_Return, Qt::NoModifier, {}, {}},
        {"Return in a blank name box",
         "fileName",
         QStringLiteral("  "),
         Qt::Key_Return,
         Qt::NoModifier,
         {},
         {}},
    };

    bool seen = false;
    QTimer::singleShot(0, [&seen, &cases] {
        QDialog* dialog = ShownDictionariesDialog();
        if (!dialog)
            return;
        seen = true;
        auto* files = dialog->findChild<QListWidget*>(QStringLiteral("files"));
        auto* words = dialog->findChild<QListWidget*>(QStringLiteral("words"));
        auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
        for (const EnterCase& row : cases) {
            SCOPED_TRACE(row.name);
            auto* box = dialog->findChild<QLineEdit*>(QString::fromLatin1(row.box));
            box->setText(row.text);
            box->setFocus();
            const int filesBefore = files->count();
            const int wordsBefore = words->count();
            QKeyEvent press(QEvent::KeyPress, row.key, row.modifiers);
            QApplication::sendEvent(box, &press);
            QKeyEvent release(QEvent::KeyRelease, row.key, row.modifiers);
            QApplication::sendEvent(box, &release);

            EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
            EXPECT_EQ(problem->text().toStdString(), "");
            EXPECT_EQ(files->count(), filesBefore + (row.addedFile.isEmpty() ? 0 : 1));
            if (!row.addedFile.isEmpty()) {
                EXPECT_EQ(files->item(files->count() - 1)->text(), row.addedFile);
            }
            if (row.addedWord.isEmpty()) {
                EXPECT_EQ(words->count(), row.addedFile.isEmpty() ? wordsBefore : 0);
            } else {
                EXPECT_EQ(words->count(), wordsBefore + 1);
                EXPECT_FALSE(
                    words->findItems(row.addedWord, Qt::MatchFixedString | Qt::MatchCaseSensitive)
                        .isEmpty());
                EXPECT_EQ(box->text(), QString()) << "the word was taken";
            }
        }
        dialog->accept();
    });
    Type(QStringLiteral("zorblax"), 0);
    OpenDictionariesFromTheMenu();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(fs::exists(UserDictionaries() / "team.tlx"));
    const std::string userWords = ReadAll(UserDictionaries() / "userdic.tlx");
    EXPECT_NE(userWords.find("zorblax\ti\r\n"), std::string::npos);
    EXPECT_NE(userWords.find("quuxword\ti\r\n"), std::string::npos);
}

// The user dictionary itself linked to a share that is not there, at the start or later on:
// the plug-in never puts a file of its own in the link's place, and a word it cannot add
// stays marked with a word to the operator.
TEST_F(SpellPluginTest, AUserDictionaryThatCannotBeReadIsNotReplaced)
{
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    struct Unset
    {
        ~Unset() { SetMessageBoxPresenter(nullptr); }
    } unset;
    const fs::path share = UserDictionaries() / "share";
    const fs::path link = UserDictionaries() / "userdic.tlx";
    fs::create_directories(UserDictionaries());
    fs::create_symlink(share / "userdic.tlx", link);
    Load();
    EXPECT_TRUE(fs::is_symlink(link));
    Type(QStringLiteral("zorblax"), 2);
    std::uint32_t context = 0;
    const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
    ASSERT_EQ(Items(menu)[1], "802:Add Word");
    EXPECT_TRUE(menu.ItemAt(1)->flags & platform::MF_GRAYED);

    // Once the share is there the dictionary is the operator's again, and a word added goes
    // to the share.
    fs::create_directories(share);
    std::ofstream(share / "userdic.tlx", std::ios::binary) << "#LID 1033\r\nzorblax\ti\r\n";
    Reload();
    Type(QStringLiteral("zorblax teh"), 0);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{8, 11}}));
    Type(QStringLiteral("flumox"), 2);
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(802, context);
    EXPECT_EQ(m_edit->GetSpellMarks(), Marks{}) << "taken, so no longer marked";
    EXPECT_TRUE(fs::is_symlink(link));
    const std::string words = ReadAll(share / "userdic.tlx");
    EXPECT_NE(words.find("flumox\ti\r\n"), std::string::npos);

    // The share goes away while the program runs.
    fs::rename(share, UserDictionaries() / "share-off");
    Type(QStringLiteral("quibbix"), 2);
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(802, context);
    EXPECT_TRUE(fs::is_symlink(link)) << "not written over";
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 7}})) << "not taken, so still marked";
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_NE(boxes.shown[0].text.find("The word could not be added"), std::string::npos);
    fs::rename(UserDictionaries() / "share-off", share);
    EXPECT_EQ(ReadAll(share / "userdic.tlx"), words);
}

// Names an operator types or pastes as a new dictionary: each is refused with a word, or
// made and still listed once the lexicons are opened again (the plug-in opens no name with
// a backslash or a NUL, so the dialog must not take one either).
TEST_F(SpellPluginTest, ADictionaryNameTheDialogTakesStaysListed)
{
    Load();
    QStringList names;
    for (const test::HostileText& row : test::HostileTexts())
        names << QString::fromStdString(row.text) + QStringLiteral(".tlx");
    names << QStringLiteral("team\\words.tlx") << QStringLiteral("C:\\Share\\team.tlx");
    QStringList taken;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QDialog* dialog = ShownDictionariesDialog();
        if (!dialog)
            return;
        seen = true;
        auto* files = dialog->findChild<QListWidget*>(QStringLiteral("files"));
        auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
        auto* fileName = dialog->findChild<QLineEdit*>(QStringLiteral("fileName"));
        QPushButton* add = ButtonOf(*dialog, QStringLiteral("Add &Dictionary"));
        ASSERT_NE(add, nullptr);
        for (const QString& name : names) {
            SCOPED_TRACE(name.left(40).toStdString());
            problem->clear();
            const int before = files->count();
            fileName->setText(name);
            add->click();
            if (files->count() > before)
                taken << files->item(files->count() - 1)->text();
            else
                EXPECT_FALSE(problem->text().isEmpty()) << "refused without a word";
        }
        dialog->accept();
    });
    OpenDictionariesFromTheMenu();
    ASSERT_TRUE(seen);
    EXPECT_FALSE(taken.isEmpty());
    const QStringList listed = QString::fromStdString(platform::Registry::Instance().GetString(
                                                          kSettingsKey, "UserLexFiles"))
                                   .split(QLatin1Char(','));
    for (const QString& name : taken)
        EXPECT_TRUE(listed.contains(name)) << name.left(40).toStdString() << " dropped";
    for (const fs::directory_entry& entry : fs::directory_iterator(UserDictionaries()))
        EXPECT_NE(entry.path().filename(), "before") << "a file named by half a name";
}

// Words an operator types or pastes into the dialog: each is refused with a word, or kept in
// the user dictionary and shown again as its file reads back.
TEST_F(SpellPluginTest, AWordTheDialogTakesIsInTheDictionary)
{
    Load();
    QStringList words;
    for (const test::HostileText& row : test::HostileTexts())
        words << QString::fromStdString(row.text);
    words << QStringLiteral("#hashtag");
    bool seen = false;
    QTimer::singleShot(0, [&] {
        QDialog* dialog = ShownDictionariesDialog();
        if (!dialog)
            return;
        seen = true;
        auto* files = dialog->findChild<QListWidget*>(QStringLiteral("files"));
        auto* shown = dialog->findChild<QListWidget*>(QStringLiteral("words"));
        auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
        auto* word = dialog->findChild<QLineEdit*>(QStringLiteral("word"));
        QPushButton* add = ButtonOf(*dialog, QStringLiteral("&Add Word"));
        ASSERT_NE(add, nullptr);
        files->setCurrentRow(0);
        for (const QString& text : words) {
            SCOPED_TRACE(text.left(40).toStdString());
            problem->clear();
            word->setText(text);
            const QString typed = word->text().trimmed();
            add->click();
            if (problem->text().isEmpty())
                EXPECT_FALSE(shown->findItems(typed, Qt::MatchExactly).isEmpty())
                    << "taken but not in the dictionary";
            else
                EXPECT_EQ(word->text(), text) << "refused, and the operator's text stays";
        }
        dialog->accept();
    });
    OpenDictionariesFromTheMenu();
    EXPECT_TRUE(seen);
}

TEST_F(SpellPluginTest, OptionsCommandStoresTheSettingsAndKeepsTheMarks)
{
    Load();
    Type(QStringLiteral("teh cat"), 0);
    std::uint32_t context = 0;
    m_edit->ExpandContextMenu(QPoint(), context);
    m_edit->OnMenuChoice(804, context);
    auto& registry = platform::Registry::Instance();
    EXPECT_EQ(registry.GetDword(kSettingsKey, "SettingsStored"), 1u);
    EXPECT_EQ(registry.GetDword(kSettingsKey, "MinSuggestDepth"), 50u);
    EXPECT_EQ(registry.GetDword(kSettingsKey, "ReportDoubledWords"), 1u);
    EXPECT_EQ(registry.GetDword(kSettingsKey, "AutoCorrect"), 0u);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 3}}));
}

TEST_F(SpellPluginTest, FirstRunSettingsAndThePage)
{
    Load();
    EXPECT_TRUE(platform::Registry::Instance().KeyExists(kSettingsKey));
    EXPECT_EQ(platform::Registry::Instance().GetDword(kSettingsKey, "SettingsStored"), 0u);
    auto value = [](std::uint32_t control) {
        for (const auto& v : GetPluginManager().GetPreferencesValues()) {
            if (v.plugin == u"SpellChecker" && v.control == control && !v.list)
                return platform::Utf16ToUtf8(v.value);
        }
        return std::string("(none)");
    };
    EXPECT_EQ(value(2), "1") << "checking on";
    EXPECT_EQ(value(15), "0") << "auto-correct off";
    EXPECT_EQ(value(19), "Moderately fast but accurate");
    EXPECT_EQ(value(18), "American English");
    const auto& pages = GetPluginManager().GetPreferencesPages();
    const bool titled = std::any_of(pages.begin(), pages.end(), [](const auto& page) {
        return page.second.plugin == u"SpellChecker" && page.second.title == u"Spelling";
    });
    EXPECT_TRUE(titled);

    // The operator's choices come back from the window.
    for (auto& v : GetPluginManager().GetPreferencesValues()) {
        if (v.plugin != u"SpellChecker" || v.list)
            continue;
        if (v.control == 15)
            v.value = u"1";
        if (v.control == 11)
            v.value = u"1";
        if (v.control == 19)
            v.value = u"Slow but accurate";
    }
    SendPluginCommand(u"SpellChecker", u"PreferencesChanged", 0, 0);
    auto& registry = platform::Registry::Instance();
    EXPECT_EQ(registry.GetDword(kSettingsKey, "AutoCorrect"), 1u);
    EXPECT_EQ(registry.GetDword(kSettingsKey, "CaseSensitive"), 1u);
    EXPECT_EQ(registry.GetDword(kSettingsKey, "MinSuggestDepth"), 75u);
    EXPECT_EQ(registry.GetDword(kSettingsKey, "SettingsStored"), 1u);

    // A depth of 40 shows as the middle choice; Czech titles the page in Czech.
    Store("MinSuggestDepth", 40);
    Reload();
    EXPECT_EQ(value(19), "Moderately fast but accurate");
    SendPluginCommand(u"SpellChecker", u"LanguageChanged", 1029, 0);
    // The reload made a new plug-in manager.
    const auto& newPages = GetPluginManager().GetPreferencesPages();
    const bool czech = std::any_of(newPages.begin(), newPages.end(), [](const auto& page) {
        return page.second.plugin == u"SpellChecker" && page.second.title == u"Kontrola pravopisu";
    });
    EXPECT_TRUE(czech);
}

// The language the operator chose has no dictionary installed now (a package removed, a
// desk set up anew): the page cannot offer it, yet pressing OK in the preferences window,
// for any change, keeps the choice, so that it counts again once the dictionary is back.
TEST_F(SpellPluginTest, PreferencesKeepALanguageWhoseDictionaryIsMissing)
{
    // The plug-in beside dictionaries of American and British English only.
    test::TempDir program;
    const fs::path shipped = fs::path(VEXLO_SPELL_PLUGIN).parent_path().parent_path();
    fs::create_directories(program.path() / "Plugins");
    fs::create_directories(program.path() / "Dictionaries");
    fs::copy_file(VEXLO_SPELL_PLUGIN, program.path() / "Plugins" / "spell.so");
    for (const char* name : {"ssceam2.clx", "ssceam.tlx", "sscebr2.clx", "sscebr.tlx"})
        fs::copy_file(shipped / "Dictionaries" / name, program.path() / "Dictionaries" / name);
    StoreSettings(false);
    StoreText("MainLexFiles", "sscepl2.clx,sscepl.tlx");
    ASSERT_TRUE(
        GetPluginManager().LoadPluginFile((program.path() / "Plugins" / "spell.so").string()));

    // The window's language box as OK leaves it (null: as the plug-in put it).
    auto choose = [](const char16_t* language) {
        for (auto& v : GetPluginManager().GetPreferencesValues()) {
            if (v.plugin == u"SpellChecker" && v.control == 18 && !v.list && language)
                v.value = language;
        }
        SendPluginCommand(u"SpellChecker", u"PreferencesChanged", 0, 0);
        return platform::Registry::Instance().GetString(kSettingsKey, "MainLexFiles");
    };
    EXPECT_EQ(choose(nullptr), "sscepl2.clx,sscepl.tlx") << "the page left as it was";
    EXPECT_EQ(choose(u""), "sscepl2.clx,sscepl.tlx") << "no language selected";
    // A language the page offers is still taken.
    EXPECT_EQ(choose(u"British English"), "sscebr2.clx,sscebr.tlx");
    Unload();
}

TEST_F(SpellPluginTest, APolishHostStartsWithThePolishDictionaryInItsOwnEncoding)
{
    std::string before;
    const bool had = GetSettings().Lookup("Language", &before);
    GetSettings().SetAt("Language", "1045");
    StoreSettings(true);
    Load();
    EXPECT_EQ(platform::Registry::Instance().GetString(kSettingsKey, "MainLexFiles"),
              "sscepl2.clx,sscepl.tlx");
    const auto& pages = GetPluginManager().GetPreferencesPages();
    EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [](const auto& page) {
        return page.second.plugin == u"SpellChecker" && page.second.title == u"Sprawdzanie pisowni";
    }));
    // pl_PL is ISO8859-2: its letters pass, and so does a letter it cannot hold, as a
    // misspelt word of its own rather than a Polish letter.
    Type(QStringLiteral("Zażółć gęślą jaźń wogóle źle mañ "), 0);
    Release(Qt::Key_Space);
    const QString corrected = QStringLiteral("Zażółć gęślą jaźń w ogóle źle mañ ");
    EXPECT_EQ(m_edit->toPlainText(), corrected);
    const int foreign = static_cast<int>(corrected.indexOf(QStringLiteral("mañ")));
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{foreign, foreign + 3}}));
    if (had)
        GetSettings().SetAt("Language", before);
    else
        GetSettings().RemoveKey("Language");
}

TEST_F(SpellPluginTest, UserLexiconListKeepsWhatOpensAndAddsTheUserDictionary)
{
    fs::create_directories(UserDictionaries());
    std::vector<std::string> names;
    std::string list;
    // More files than the old fixed buffers held.
    for (int i = 0; i < 30; ++i) {
        const std::string name = "team-lexicon-" + std::to_string(i) + ".tlx";
        std::ofstream(UserDictionaries() / name) << "#LID 1033\r\nquuxword" << i << "\r\n";
        list += name + ",";
        names.push_back(name);
    }
    // A file of a kind no lexicon is made of is there, yet drops out like a missing one.
    std::ofstream(UserDictionaries() / "notes.txt") << "quuxnote\r\n";
    StoreText("UserLexFiles", (list + "../escape.tlx,missing.tlx,notes.txt").c_str());
    Load();
    EXPECT_EQ(platform::Registry::Instance().GetString(kSettingsKey, "UserLexFiles"),
              list + "userdic.tlx");
    EXPECT_TRUE(fs::exists(UserDictionaries() / "userdic.tlx"));
    Type(QStringLiteral("quuxword29 "), 0);
    Release(Qt::Key_Space);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty()) << "the thirtieth lexicon is open";
}

// A dictionary named in the settings that cannot be opened is logged with its name and the
// engine's failure code: a name with "%1" or "%2" in it fills no hole meant for the code.
TEST_F(SpellPluginTest, ADictionaryThatCannotBeOpenedIsLoggedWithItsNameAndFailure)
{
    test::LogCapture log;
    fs::create_directories(UserDictionaries());
    std::vector<std::string> names;
    std::string list;
    for (const test::HostileText& row : test::HostileTexts()) {
        // The setting is a list split at commas, and each name goes into one log line.
        if (!row.validUtf8 || !row.singleLine || row.text.size() > 1000 ||
            row.text.find_first_of(std::string(",\0", 2)) != std::string::npos)
            continue;
        names.push_back(row.text + ".tlx");
        list += names.back() + ",";
    }
    StoreText("UserLexFiles", list.c_str());
    Load();
    const std::vector<test::LogCapture::Line> lines = log.Lines();
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string start = "SpellChecker:Opening user lexicon (" + name + ") failure: -";
        EXPECT_TRUE(std::any_of(
            lines.begin(), lines.end(),
            [&](const test::LogCapture::Line& line) {
                return line.text.starts_with(start) && line.text.size() > start.size() &&
                       line.text.find_first_not_of("0123456789", start.size()) == std::string::npos;
            }))
            << "not logged as it is";
    }
}

// The folder of the operator's dictionaries is out of reach for a start (a link to a share
// that is not mounted, a file in its place): nothing in it could be opened, so nothing is
// known to be gone, and their list stays for the start that reaches them again.
TEST_F(SpellPluginTest, AnUnreachableUserFolderKeepsTheListOfDictionaries)
{
    struct Unreachable
    {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Unreachable cases[] = {
        {"a link to a share not mounted",
         [](const fs::path& folder) {
             fs::create_symlink(folder.string() + "-unmounted", folder);
         }},
        {"a file in its place",
         [](const fs::path& folder) { std::ofstream(folder) << "not a folder"; }},
    };
    const fs::path folder = UserDictionaries();
    const fs::path aside = folder.string() + "-aside";
    for (const Unreachable& c : cases) {
        SCOPED_TRACE(c.name);
        Unload();
        fs::remove_all(folder);
        fs::remove_all(aside);
        fs::create_directories(folder);
        std::ofstream(folder / "team.tlx") << "#LID 1033\r\nquuxteam\r\n";
        StoreText("UserLexFiles", "team.tlx,userdic.tlx");
        Load();
        ASSERT_EQ(platform::Registry::Instance().GetString(kSettingsKey, "UserLexFiles"),
                  "team.tlx,userdic.tlx");

        Unload();
        fs::rename(folder, aside);
        c.make(folder);
        Load();
        EXPECT_EQ(platform::Registry::Instance().GetString(kSettingsKey, "UserLexFiles"),
                  "team.tlx,userdic.tlx");

        // Back in reach: the team's words count again.
        Unload();
        fs::remove(folder);
        fs::rename(aside, folder);
        Load();
        Type(QStringLiteral("quuxteam "), 0);
        Release(Qt::Key_Space);
        EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    }
}

TEST_F(SpellPluginTest, AnUnwritableUserFolderGreysAddWordAndSaysWhy)
{
    test::LogCapture log;
    fs::create_directories(UserDictionaries().parent_path());
    std::ofstream(UserDictionaries()) << "a file where the folder should be";
    Load();
    Type(QStringLiteral("zorblax"), 2);
    std::uint32_t context = 0;
    const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
    EXPECT_EQ(Items(menu)[1], "802:Add Word");
    EXPECT_TRUE(menu.ItemAt(1)->flags & platform::MF_GRAYED);
    const std::vector<test::LogCapture::Line> lines = log.Lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const test::LogCapture::Line& line) {
        return line.text.find("SpellChecker:Creating user lexicon") != std::string::npos;
    })) << "logged";
    fs::remove(UserDictionaries());
}

// The folder of the operator's dictionaries cannot be made: the dialog says so at once and
// writes no dictionary anywhere else (such as the program's working folder).
TEST_F(SpellPluginTest, WithoutItsFolderTheDictionariesDialogWritesNothingAndSaysWhy)
{
    fs::create_directories(UserDictionaries().parent_path());
    std::ofstream(UserDictionaries()) << "a file where the folder should be";
    const fs::path stray = fs::current_path() / "vexlo-stray-words.tlx";
    fs::remove(stray);
    Load();
    bool seen = false;
    QTimer::singleShot(0, [&seen] {
        QDialog* dialog = ShownDictionariesDialog();
        if (!dialog)
            return;
        seen = true;
        const auto* problem = dialog->findChild<QLabel*>(QStringLiteral("problem"));
        const QString folder = QString::fromStdString(UserDictionaries().string());
        EXPECT_TRUE(problem->text().contains(folder)) << problem->text().toStdString();
        dialog->findChild<QLabel*>(QStringLiteral("problem"))->clear();
        dialog->findChild<QLineEdit*>(QStringLiteral("fileName"))
            ->setText(QStringLiteral("vexlo-stray-words.tlx"));
        ButtonOf(*dialog, QStringLiteral("Add &Dictionary"))->click();
        EXPECT_EQ(dialog->findChild<QListWidget*>(QStringLiteral("files"))->count(), 0);
        EXPECT_TRUE(problem->text().contains(folder)) << problem->text().toStdString();
        dialog->accept();
    });
    OpenDictionariesFromTheMenu();
    EXPECT_TRUE(seen);
    EXPECT_FALSE(fs::exists(stray));
    fs::remove(stray);
    fs::remove(UserDictionaries());
}

// A message-box presenter whose boxes the chat outlives or not: `whileShown` runs while the
// box is up, as when the chat is closed from outside meanwhile.
class BoxesWhileChatCloses final : public MessageBoxPresenter
{
public:
    int Show(const MessageBoxRequest& request) override
    {
        shown.push_back(request);
        if (whileShown)
            std::exchange(whileShown, nullptr)();
        return IDOK;
    }
    std::vector<MessageBoxRequest> shown;
    std::function<void()> whileShown;
};

// Lexicons that cannot be opened: without a dictionary (its descriptor gone, or the hunspell
// dictionary it names not installed) every word goes unmarked, which reads as a text without
// slips; without a dictionary of the operator's (a share not mounted) its words are marked;
// without a folder for the user dictionary Add Word is grey. The operator is told why, once,
// at the first check; the chat may close while that box is up.
TEST_F(SpellPluginTest, LexiconsThatCannotBeOpenedAreToldAtTheFirstCheck)
{
    BoxesWhileChatCloses boxes;
    SetMessageBoxPresenter(&boxes);
    const fs::path notInstalled =
        fs::path(VEXLO_SPELL_PLUGIN).parent_path().parent_path() / "Dictionaries" / "ssceqq2.clx";
    std::ofstream(notInstalled) << "# a language whose dictionary is not installed\nqq_QQ\n";
    struct Cleanup
    {
        fs::path file;
        ~Cleanup()
        {
            SetMessageBoxPresenter(nullptr);
            fs::remove(file);
        }
    } cleanup{notInstalled};

    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"descriptor missing",
         [] { StoreText("MainLexFiles", "sscezz2.clx,ssceam.tlx"); },
         {"Spelling is not checked", "\"sscezz2.clx,ssceam.tlx\""}},
        {"dictionary not installed",
         [] { StoreText("MainLexFiles", "ssceqq2.clx,ssceam.tlx"); },
         {"Spelling is not checked", "\"ssceqq2.clx,ssceam.tlx\""}},
        {"team dictionary on a share not mounted",
         [] {
             fs::create_directories(UserDictionaries());
             fs::create_symlink(UserDictionaries() / "share" / "team.tlx",
                                UserDictionaries() / "team.tlx");
             StoreText("UserLexFiles", "team.tlx,userdic.tlx");
         },
         {"Your dictionary \"team.tlx\" could not be read"}},
        {"team dictionary saved as UTF-16",
         [] {
             fs::create_directories(UserDictionaries());
             std::ofstream(UserDictionaries() / "team.tlx", std::ios::binary)
                 << Utf16Le(u"\uFEFFquuxteam\r\nteh\r\n");
             StoreText("UserLexFiles", "team.tlx,userdic.tlx");
         },
         {"Your dictionary \"team.tlx\" could not be read"}},
        {"no folder for the user dictionary",
         [] {
             fs::create_directories(UserDictionaries().parent_path());
             std::ofstream(UserDictionaries()) << "a file where the folder should be";
         },
         {"Words cannot be added to your dictionary",
          (UserDictionaries() / "userdic.tlx").string()}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        platform::Registry::Instance().DeleteKey(kSettingsKey);
        fs::remove_all(UserDictionaries());
        boxes.shown.clear();
        row.arrange();
        Load();
        boxes.whileShown = [this] {
            m_pane.reset();
            m_edit = nullptr;
        };
        Type(QStringLiteral("teh zorblax"), 0);
        Release(Qt::Key_Space);
        ASSERT_EQ(boxes.shown.size(), 1u) << "not told";
        for (const std::string& text : row.told)
            EXPECT_NE(boxes.shown[0].text.find(text), std::string::npos) << text;
        EXPECT_FALSE(m_pane) << "the chat closed while the box was up";

        // The next chat checks without a word again.
        m_pane = std::make_unique<ChatPane>(nullptr);
        m_edit = m_pane->GetInput();
        Type(QStringLiteral("teh zorblax"), 0);
        Release(Qt::Key_Space);
        EXPECT_EQ(boxes.shown.size(), 1u) << "told once";
        Unload();
    }

    // With everything there nothing is told, and words are marked.
    platform::Registry::Instance().DeleteKey(kSettingsKey);
    fs::remove_all(UserDictionaries());
    boxes.shown.clear();
    Load();
    Type(QStringLiteral("teh zorblax"), 0);
    Release(Qt::Key_Space);
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 3}, {4, 11}}));
}

// The chat may close (its visitor's chat removed from outside) while the operator has the
// input's menu open: the menu goes with the input, nothing is chosen, and the plug-in serves
// the next chat as before.
TEST_F(SpellPluginTest, AChatClosedWhileItsMenuIsOpenTakesTheMenuAlong)
{
    Load();
    Type(QStringLiteral("teh"), 1);
    QPointer<QMenu> open;
    QTimer::singleShot(0, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(widget); menu && menu->isVisible())
                open = menu;
        }
        m_pane.reset();
        m_edit = nullptr;
    });
    RichEdit* edit = m_edit;
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(2, 2),
                            edit->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(edit, &event);
    EXPECT_FALSE(m_pane);
    EXPECT_TRUE(open.isNull()) << "the menu was open and went with the input";

    m_pane = std::make_unique<ChatPane>(nullptr);
    m_edit = m_pane->GetInput();
    Type(QStringLiteral("teh cat"), 0);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 3}}));
}

TEST_F(SpellPluginTest, HostileTextIsMarkedInsideItsBoundsAndNeverHangs)
{
    Load();
    for (const HostileRow& row : HostileRows()) {
        SCOPED_TRACE(row.name);
        Type(row.text, 0);
        Release(Qt::Key_Space);
        const int length = static_cast<int>(m_edit->toPlainText().size());
        for (const auto& [start, end] : m_edit->GetSpellMarks()) {
            EXPECT_LT(start, end) << "never an empty word";
            EXPECT_GE(start, 0);
            EXPECT_LE(end, length);
        }
        std::uint32_t context = 0;
        const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
        EXPECT_GE(menu.GetMenuItemCount(), 2);
        m_edit->OnMenuChoice(701, context);
    }
    // The long word is one word with its whole range, as far as the input's limit of one
    // message (5000 characters) keeps it.
    Type(QString(100000, QLatin1Char('x')), 0);
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->toPlainText().size(), 5000);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 5000}}));
}

TEST_F(SpellPluginTest, OldHostsAreRefusedAndAnUnloadedPlugInHearsNothing)
{
    void* library = dlopen(VEXLO_SPELL_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto info = reinterpret_cast<PluginInfoFunction>(dlsym(library, PLUGIN_EXPORT_INFO));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info(0x05050321), nullptr);
    QMessageBox* warning = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("SpellCheckerVersionWarning"))
            warning = qobject_cast<QMessageBox*>(widget);
    }
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(
        warning->text(),
        QStringLiteral("Unable to load SpellChecker plugin. It requires ver. 5.5.3.34 or later."));
    warning->close();
    const PluginInfo* first = info(0x05050322);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(info(PLUGIN_HOST_VERSION), first);
    EXPECT_EQ(first->size, sizeof(PluginInfo));
    EXPECT_EQ(std::u16string(first->name), u"SpellChecker");
    EXPECT_EQ(first->version, 0x05050005u);
    EXPECT_EQ(first->kind, 2u);
    dlclose(library);

    Load();
    Plugin* plugin = GetPluginManager().FindPlugin(u"SpellChecker");
    ASSERT_NE(plugin, nullptr);
    const platform::HWND window = plugin->GetWindow();
    EXPECT_EQ(SendPluginCommand(u"SpellChecker", u"NoSuchEvent", 0, 0), false)
        << "an unknown event is not handled";
    Unload();
    Type(QStringLiteral("teh"), 3);
    Release(Qt::Key_Space);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    EXPECT_FALSE(platform::IsWindow(window));
}

// --- the text lexicons ------------------------------------------------------------------------

TEST(TextLexiconTest, ReadsTheLinesItKnowsAndSkipsTheRest)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        std::uint32_t language;
        std::vector<std::pair<std::u16string, std::u16string>> entries; // word, action + other
    };
    const Case cases[] = {
        {"language line and actions",
         "#LID 1045\r\nwogóle\taw ogóle\r\nżółw\r\nzły\te\r\n",
         spell::kLanguagePolish,
         {{u"wogóle", u"aw ogóle"}, {u"zły", u"e"}, {u"żółw", u"i"}}},
        {"engine value and LF ends",
         "#LID 24941\nteh\tathe\n",
         spell::kLanguageAmerican,
         {{u"teh", u"athe"}}},
        {"no language line",
         "hello\n# a comment\n\nworld\r\n",
         spell::kLanguageNone,
         {{u"hello", u"i"}, {u"world", u"i"}}},
        {"bad lines",
         "#LID x\r\nok\r\nbad\tz\r\nnoother\ta\r\n\xFF\xFE\r\n\tiempty\r\n",
         spell::kLanguageNone,
         {{u"ok", u"i"}}},
        {"a word again replaces it",
         "w\ti\r\nw\tcword\r\n",
         spell::kLanguageNone,
         {{u"w", u"cword"}}},
        {"byte order mark", "\xEF\xBB\xBFword\r\n", spell::kLanguageNone, {{u"word", u"i"}}},
        {"CR ends of an old editor",
         "#LID 1045\rwog\xC3\xB3le\taw og\xC3\xB3le\rz\xC5\x82y\te\r\rlast",
         spell::kLanguagePolish,
         {{u"last", u"i"}, {u"wogóle", u"aw ogóle"}, {u"zły", u"e"}}},
        {"a first comment that names a number",
         "# 3 desks share this list\r\nword\r\n",
         3,
         {{u"word", u"i"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spell::TextLexicon lexicon;
        lexicon.Parse(c.bytes);
        EXPECT_EQ(lexicon.Language(), c.language);
        std::vector<std::pair<std::u16string, std::u16string>> entries;
        for (const auto& [word, entry] : lexicon.Entries())
            entries.emplace_back(word, std::u16string(1, entry.action) + entry.other);
        EXPECT_EQ(entries, c.entries);
        // What the lexicon did not read as an entry or its language line is written back.
        spell::TextLexicon again;
        again.Parse(lexicon.Serialize());
        EXPECT_EQ(again.Serialize(), lexicon.Serialize());
        if (c.bytes.rfind("# ", 0) == 0) {
            const std::string comment = c.bytes.substr(0, c.bytes.find('\r'));
            EXPECT_NE(lexicon.Serialize().find(comment + "\r\n"), std::string::npos) << comment;
        }
    }
}

TEST(TextLexiconTest, WritesSortedUtf8LinesThatReadBackTheSame)
{
    spell::TextLexicon lexicon;
    lexicon.SetLanguage(spell::kLanguagePolish);
    EXPECT_TRUE(lexicon.Add(u"źdźbło", u'i'));
    EXPECT_TRUE(lexicon.Add(u"ä\U0001F600", u'i')) << "letters the old 8-bit table lost";
    EXPECT_TRUE(lexicon.Add(u"abc", u'a', u"abd"));
    EXPECT_FALSE(lexicon.Add(u"", u'i'));
    EXPECT_FALSE(lexicon.Add(u"two\nlines", u'i'));
    EXPECT_FALSE(lexicon.Add(u"tab\there", u'i'));
    EXPECT_FALSE(lexicon.Add(u"#tag", u'i')) << "it would read back as a comment";
    EXPECT_FALSE(lexicon.Add(u"word", u'q'));
    EXPECT_FALSE(lexicon.Add(u"word", u'a')) << "a change needs its other word";
    const std::string bytes = lexicon.Serialize();
    EXPECT_EQ(bytes, "#LID 28780\r\nabc\taabd\r\n\xC3\xA4\xF0\x9F\x98\x80\ti\r\n"
                     "\xC5\xBA"
                     "d\xC5\xBA"
                     "b\xC5\x82o\ti\r\n");
    spell::TextLexicon again;
    again.Parse(bytes);
    EXPECT_EQ(again.Entries().size(), 3u);
    EXPECT_EQ(again.Language(), spell::kLanguagePolish);
    EXPECT_EQ(again.Serialize(), bytes);
}

} // namespace

namespace vexlo {
namespace {

// The word files are rewritten whole: the rewrite keeps who may read them, and a file no
// word list could be is not read into memory.
TEST(WordFileTest, ARewriteKeepsThePermissionsAndAnOversizedFileIsNotRead)
{
    test::TempDir folder;
    const std::string file = (folder.path() / "userdic.tlx").string();
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0664), fs::perms(0640)}) {
        ASSERT_TRUE(spell::WriteFileBytes(file, "old\r\n"));
        fs::permissions(file, mode);
        ASSERT_TRUE(spell::WriteFileBytes(file, "#LID 30840\r\nnew\ti\r\n"));
        EXPECT_EQ(fs::status(file).permissions(), mode) << static_cast<int>(mode);
        std::string bytes;
        ASSERT_TRUE(spell::ReadFileBytes(file, bytes));
        EXPECT_EQ(bytes, "#LID 30840\r\nnew\ti\r\n");
    }

    // Sparse, so the test writes nothing of that size.
    for (const std::uintmax_t size :
         {std::uintmax_t(spell::kMaxWordFileBytes), std::uintmax_t(spell::kMaxWordFileBytes) + 1}) {
        fs::resize_file(file, size);
        std::string bytes = "unchanged";
        const bool read = spell::ReadFileBytes(file, bytes);
        EXPECT_EQ(read, size == spell::kMaxWordFileBytes) << size;
        EXPECT_EQ(bytes.size(), read ? size : std::string("unchanged").size()) << size;
    }
}

// A disk that fills up while a word file is rewritten: the rewrite fails, the old list stays
// as it was and no half-written temporary is left beside it.
TEST(WordFileTest, ARewriteCutShortByAFullDiskKeepsTheOldList)
{
    test::TempDir folder;
    const std::string file = (folder.path() / "userdic.tlx").string();
    const std::string old = "#LID 1033\r\nquuxword\ti\r\n";
    ASSERT_TRUE(spell::WriteFileBytes(file, old));
    {
        // Room for part of the new list only.
        test::FailingWrites full(test::WriteFailure::FullDisk, folder.path().string(),
                                 old.size() + 4);
        ASSERT_TRUE(full.Applies());
        EXPECT_FALSE(spell::WriteFileBytes(file, old + "zorblax\ti\r\nflimflam\ti\r\n"));
    }
    EXPECT_EQ(ReadAll(file), old);
    EXPECT_FALSE(fs::exists(file + ".new"));
}

// A word list an editor saved as "Unicode", or a binary file under a list's name: it is no
// list of UTF-8 lines, so it is not read as one, and adding a word leaves it as it was.
TEST(WordFileTest, AListThatIsNoUtf8TextIsNeitherReadNorWrittenOver)
{
    std::string bigEndian;
    for (const char16_t unit : std::u16string_view(u"\uFEFFquuxword\r\n")) {
        bigEndian.push_back(static_cast<char>(unit >> 8));
        bigEndian.push_back(static_cast<char>(unit & 0xFF));
    }
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"UTF-16 with its mark", Utf16Le(u"\uFEFF#LID 1033\r\nquuxword\r\nżółw\r\n")},
        {"UTF-16 without a mark", Utf16Le(u"quuxword\r\nteh\tathe\r\n")},
        {"UTF-16 of letters beyond Latin only", Utf16Le(u"\uFEFFżółć")},
        {"UTF-16, high byte first", bigEndian},
        {"a binary file", std::string("\x7F"
                                      "ELF\x02\x01\x01\0\0\0quuxword\n",
                                      19)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir folder;
        const std::string file = (folder.path() / "team.tlx").string();
        std::ofstream(file, std::ios::binary) << c.bytes;
        spell::SpellEngine engine;
        EXPECT_LT(engine.OpenLexicon(file), 0) << "read as a list of UTF-8 lines";
        EXPECT_LT(engine.CreateLexicon(file, spell::kLanguageAmerican), 0);
        EXPECT_EQ(ReadAll(file), c.bytes);

        // Saved so by another program after it was opened.
        ASSERT_TRUE(spell::WriteFileBytes(file, "#LID 24941\r\nquuxword\ti\r\n"));
        const int id = engine.OpenLexicon(file);
        ASSERT_GE(id, 0);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_FALSE(engine.AddToLexicon(id, u"zorblax", spell::kActionIgnore));
        EXPECT_EQ(ReadAll(file), c.bytes) << "written over";
    }
}

// Two instances of the program add a word to one user dictionary: the other adds its word
// while this one has read the file and is about to write it back. Neither word is lost
// unseen: a word the other instance was told it added is in the file.
TEST(WordFileTest, AWordAnotherInstanceAddsMeanwhileIsNotWrittenOver)
{
    test::TempDir folder;
    const std::string file = (folder.path() / "userdic.tlx").string();
    spell::SpellEngine mine;
    spell::SpellEngine other;
    const int myId = mine.CreateLexicon(file, spell::kLanguageAmerican);
    const int otherId = other.OpenLexicon(file);
    ASSERT_GE(myId, 0);
    ASSERT_GE(otherId, 0);
    bool otherAdded = false;
    spell::SetLexiconWriteObserver([&] {
        spell::SetLexiconWriteObserver(nullptr);
        otherAdded = other.AddToLexicon(otherId, u"quibbix", spell::kActionIgnore);
    });
    EXPECT_TRUE(mine.AddToLexicon(myId, u"zorblax", spell::kActionIgnore));
    spell::SetLexiconWriteObserver(nullptr);
    std::string words = ReadAll(file);
    EXPECT_NE(words.find("zorblax\ti\r\n"), std::string::npos);
    if (otherAdded) {
        EXPECT_NE(words.find("quibbix\ti\r\n"), std::string::npos) << "told added, then lost";
    }

    // Once this one is done the other adds its word to the file as it is now.
    ASSERT_TRUE(other.AddToLexicon(otherId, u"quibbix", spell::kActionIgnore));
    words = ReadAll(file);
    EXPECT_NE(words.find("zorblax\ti\r\n"), std::string::npos);
    EXPECT_NE(words.find("quibbix\ti\r\n"), std::string::npos);
}

// An instance killed while it changed a user dictionary leaves its lock file behind: the
// others still add their words.
TEST(WordFileTest, TheLockOfAKilledInstanceDoesNotKeepWordsOut)
{
    test::TempDir folder;
    const std::string file = (folder.path() / "userdic.tlx").string();
    spell::SpellEngine engine;
    const int id = engine.CreateLexicon(file, spell::kLanguageAmerican);
    ASSERT_GE(id, 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const spell::WordFileLock lock(file);
        const char held = lock.IsHeld() ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &held, 1));
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    EXPECT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(held, 'y');
    ASSERT_TRUE(fs::exists(file + ".lock")) << "the killed instance's lock file";

    EXPECT_TRUE(engine.AddToLexicon(id, u"zorblax", spell::kActionIgnore));
    EXPECT_NE(ReadAll(file).find("zorblax\ti\r\n"), std::string::npos);
}

TEST(WordFileTest, OnlyARegularFileIsReadAsAWordList)
{
    test::TempDir folder;
    const std::string pipe = (folder.path() / "userdic.tlx").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Words waiting in the pipe, and a writer that goes after a moment: a reader that took
    // the pipe for a file gets them instead of waiting for ever.
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "teh\n", 4), 4);
    std::thread closer([writer] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::close(writer);
    });
    std::string bytes = "unchanged";
    EXPECT_FALSE(spell::ReadFileBytes(pipe, bytes));
    EXPECT_EQ(bytes, "unchanged");
    closer.join();
}

} // namespace
} // namespace vexlo
