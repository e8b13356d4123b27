/*
 * Drives a real chat input with a spell-checker plug-in and checks which words get marked, what
 * the context menu offers and how plug-in window messages act on the text. Each test gets a fresh
 * pane from the fixture, and loads the plug-in itself when it needs one, so behaviour without a
 * checker can be tested too. Input arrives as synthetic Qt events sent straight to the widget, and
 * results are read back through the input's marks, text and selection.
 */
#include "conversations/ui/chat_pane.h"
#include "server/session_context.h"
#include "tests/core/plugins/plugin_test_support.h"
#include "tests/support/qt_app.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace vexlo;

namespace {

using Marks = std::vector<std::pair<int, int>>;

// The chat input with a spell-checker plug-in (a test library that knows the misspelt word
// "teh") loaded through the program's plug-in manager.
class SpellCheckerTest : public test::PluginHostFixture
{
protected:
    // Qt widgets need an existing QApplication, so it is ensured once before the first test builds
    // a pane.
    static void SetUpTestSuite() { test::EnsureQApplication(); }

    void SetUp() override
    {
        PluginHostFixture::SetUp();
        m_pane = std::make_unique<ChatPane>(nullptr);
        m_edit = m_pane->GetInput();
    }
    void TearDown() override
    {
        // The pane goes before the base fixture's teardown, the reverse of the order in SetUp.
        // From here on m_edit dangles.
        m_pane.reset();
        PluginHostFixture::TearDown();
    }

    void LoadSpellChecker() { ASSERT_NE(LoadTestPlugin("spell_plugin"), nullptr); }

    // Text with the caret at a position.
    void Type(const QString& text, int caret)
    {
        m_edit->setPlainText(text);
        QTextCursor cursor = m_edit->textCursor();
        cursor.setPosition(caret);
        m_edit->setTextCursor(cursor);
    }
    // Sends the release only, with no key press, so the text stays as Type left it. sendEvent
    // delivers synchronously, so marks can be checked right after the call.
    void Release(int key, const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QApplication::sendEvent(m_edit, &event);
    }

    std::unique_ptr<ChatPane> m_pane;
    // Borrowed from m_pane, which must outlive every use of it.
    RichEdit* m_edit = nullptr;
};

struct NoticeCase
{
    const char* name;
    bool spellEvents;
    int key; // 0: a left click
    // Start and end positions in the text, with the end exclusive.
    Marks marks;
};

TEST_F(SpellCheckerTest, KeysThatEndAWordAndClicksLetItMarkMisspeltWords)
{
    LoadSpellChecker();
    const NoticeCase cases[] = {
        {"space", true, Qt::Key_Space, {{6, 9}, {15, 18}}},
        {"enter", true, Qt::Key_Return, {{6, 9}, {15, 18}}},
        {"arrow", true, Qt::Key_Left, {{6, 9}, {15, 18}}},
        {"letter inside a word", true, Qt::Key_X, {}},
        {"click", true, 0, {{6, 9}, {15, 18}}},
        {"spell events off", false, Qt::Key_Space, {}},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_edit->SetSpellEvents(c.spellEvents);
        // Counting from 0, the two "teh" fill positions 6 to 8 and 15 to 17, hence {6, 9} and {15,
        // 18}. Caret 10 is just past the space after the first one.
        Type(QStringLiteral("I saw teh cat, teh end"), 10);
        if (c.key != 0) {
            Release(c.key);
        } else {
            QMouseEvent click(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2),
                              Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            // A text edit is a scroll area and takes its mouse events through the viewport, so the
            // click goes there.
            QApplication::sendEvent(m_edit->viewport(), &click);
        }
        EXPECT_EQ(m_edit->GetSpellMarks(), c.marks);
        // All cases share one input, so the extra selections are emptied before the next case.
        m_edit->setExtraSelections({});
    }
}

TEST_F(SpellCheckerTest, ContextMenuCarriesTheSpellCheckersItemsAndItsChoiceReplacesTheWord)
{
    LoadSpellChecker();
    // Caret 7 lies inside "teh", which spans 6 to 9.
    Type(QStringLiteral("I saw teh cat"), 7);
    Release(Qt::Key_Space);
    ASSERT_EQ(m_edit->GetSpellMarks(), (Marks{{6, 9}}));

    // Filled by ExpandContextMenu and handed back to OnMenuChoice with the chosen command.
    std::uint32_t context = 0;
    platform::Menu menu = m_edit->ExpandContextMenu(QPoint(10, 10), context);
    EXPECT_EQ(context, 4711u);
    platform::UINT position = 0;
    ASSERT_NE(menu.FindMenuItem(701, &position), nullptr) << "the suggestion";
    EXPECT_EQ(menu.ItemAt(static_cast<int>(position))->text, "the");
    EXPECT_NE(menu.FindMenuItem(802, &position), nullptr) << "the plug-in's own item";
    EXPECT_NE(menu.FindMenuItem(RichEdit::kCmdSelectAll, &position), nullptr)
        << "the input's own items stay";

    m_edit->OnMenuChoice(701, context);
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("I saw the cat"));
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());

    // Without suggestions only the plug-in's own items come.
    m_edit->SetSpellingSuggestions(false);
    // The choice above corrected the word, so the misspelling has to be put back.
    Type(QStringLiteral("I saw teh cat"), 7);
    menu = m_edit->ExpandContextMenu(QPoint(10, 10), context);
    EXPECT_EQ(menu.FindMenuItem(701, &position), nullptr);
    EXPECT_NE(menu.FindMenuItem(802, &position), nullptr);
    // Marks must exist before 802 is chosen, or their absence afterwards would prove nothing.
    Release(Qt::Key_Space);
    ASSERT_FALSE(m_edit->GetSpellMarks().empty());
    m_edit->OnMenuChoice(802, context);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty()) << "Ignore All";

    // The input's own commands never reach the plug-in.
    m_edit->OnMenuChoice(RichEdit::kCmdSelectAll, context);
    EXPECT_EQ(m_edit->textCursor().selectedText(), QStringLiteral("I saw teh cat"));
}

TEST_F(SpellCheckerTest, SpellingSwitchAndItsCheckMark)
{
    EXPECT_EQ(m_pane->GetSpellingCheck(), -1) << "no spell checker: the mark is left alone";
    // Without a checker this changes nothing: the state still reads 1 once the plug-in is loaded
    // below.
    m_pane->ToggleSpelling();
    Type(QStringLiteral("teh"), 3);
    Release(Qt::Key_Space);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
    // Starts at a nonzero value so that the 0 expected below must have been written by the call.
    std::uint32_t context = 1;
    const platform::Menu menu = m_edit->ExpandContextMenu(QPoint(), context);
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(menu.GetMenuItemCount(), m_edit->BuildContextMenu().GetMenuItemCount());

    LoadSpellChecker();
    EXPECT_EQ(m_pane->GetSpellingCheck(), 1);
    // The text is still the "teh" typed before loading; a new key release is enough to get it
    // marked.
    Release(Qt::Key_Space);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{0, 3}}));
    m_pane->ToggleSpelling();
    EXPECT_EQ(m_pane->GetSpellingCheck(), 0);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty()) << "switched off, the marks go";
    Release(Qt::Key_Space);
    EXPECT_TRUE(m_edit->GetSpellMarks().empty());
}

TEST_F(SpellCheckerTest, PlugInMessagesStayInsideTheText)
{
    Type(QStringLiteral("abc"), 0);
    const platform::HWND window = m_edit->GetPluginWindow();
    ASSERT_NE(window, nullptr);
    // The end is clamped to the text length: 1 to 99 in "abc" becomes 1 to 3.
    EXPECT_EQ(platform::SendMessage(window, PLUGIN_EDIT_SETSEL, 1, 99), 1);
    std::int32_t start = -1;
    std::int32_t end = -1;
    platform::SendMessage(window, PLUGIN_EDIT_GETSEL, reinterpret_cast<platform::WPARAM>(&start),
                          reinterpret_cast<platform::LPARAM>(&end));
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 3);
    // Marks are clamped likewise, so 2 to 50 becomes {2, 3}.
    platform::SendMessage(window, PLUGIN_EDIT_MARK, 2, 50);
    EXPECT_EQ(m_edit->GetSpellMarks(), (Marks{{2, 3}}));
    // The message fills in the text pointer and returns the length, 3 without the terminator. The
    // buffer is released with plugin_text_free once it has been compared.
    PluginText text{nullptr};
    EXPECT_EQ(platform::SendMessage(window, PLUGIN_EDIT_GETTEXT, 0,
                                    reinterpret_cast<platform::LPARAM>(&text)),
              3);
    EXPECT_EQ(std::u16string(text.text), u"abc");
    plugin_text_free(&text);
    // A read-only field is not changed.
    m_edit->SetEditable(false);
    // The selection is still 1 to 3, so a replacement that went through would leave "ax".
    EXPECT_EQ(platform::SendMessage(window, PLUGIN_EDIT_REPLACESEL, 0,
                                    reinterpret_cast<platform::LPARAM>(u"x")),
              0);
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("abc"));
}

} // namespace
