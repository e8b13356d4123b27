#include "conversations/chat_dlg.h"
#include "conversations/chat_manager.h"
#include "conversations/ui/chat_dlg_window.h"
#include "conversations/ui/chat_frame_window.h"
#include "conversations/ui/chat_pane.h"
#include "conversations/ui/html_chat_dlg.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "server/zentravo_plugin.h"
#include "tests/support/hostile_texts.h"
#include "tests/support/qt_app.h"
#include "tests/support/recorded_boxes.h"
#include "tests/testserver/sign_in_fixture.h"
#include "visitors/visitors_manager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace vexlo;

namespace {

class RichEditTest : public test::SignInFixture
{
protected:
    void SetUp() override
    {
        test::EnsureQApplication();
        SignInFixture::SetUp();
        GetSessionContext().communicatorMode = false;
        Settings().SetAt("ChatWindowStack", "1");
        VisitorsManager::Instance().Clear();
        ChatFrameWindow::Install();
        m_edit = std::make_unique<RichEdit>();
    }
    void TearDown() override
    {
        m_edit.reset();
        ChatManager::Instance().CloseAllChatWindows();
        QApplication::processEvents();
        SetChatFrameFactory(nullptr);
        VisitorsManager::Instance().Clear();
        SignInFixture::TearDown();
    }
    static Preferences& Settings() { return GetSessionContext().settings; }

    // A visitor's chat opened in the shared frame, with its window.
    ChatDlgWindow* OpenChat(const std::string& id)
    {
        ResourceRef<Visitor> visitor = VisitorsManager::Instance().FindVisitor(id, true);
        visitor->SetProperty(id, "nick");
        VisitorsManager::Instance().AddVisitor(visitor.Get());
        Chat line;
        line.protocol = "ZENTRAVO";
        line.text = "Hello";
        line.from = id;
        line.userId = id;
        line.name = id;
        line.group = "3000";
        EXPECT_TRUE(ChatManager::Instance().HandleVisitorMessage(line));
        ChatDlg* dlg = ChatManager::Instance().OpenVisitorChat(id);
        auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
        return frame ? frame->GetChatWindow(dlg) : nullptr;
    }

    static void Press(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      const QString& text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &event);
    }

    std::unique_ptr<RichEdit> m_edit;
};

struct EnterCase
{
    const char* name;
    const char* autoenter;
    Qt::KeyboardModifiers modifiers;
    bool sends;
};

TEST_F(RichEditTest, EnterSendsOnlyWithAutoenterAndWithoutShift)
{
    const EnterCase cases[] = {
        {"Enter, autoenter on", "1", Qt::NoModifier, true},
        {"Shift+Enter, autoenter on", "1", Qt::ShiftModifier, false},
        {"Enter, autoenter off", "0", Qt::NoModifier, false},
        {"Shift+Enter, autoenter off", "0", Qt::ShiftModifier, false},
    };
    for (const EnterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Settings().SetAt("Autoenter", c.autoenter);
        RichEdit edit;
        edit.setPlainText(QStringLiteral("line"));
        edit.moveCursor(QTextCursor::End);
        int sent = 0;
        int typed = 0;
        QObject::connect(&edit, &RichEdit::sendRequested, [&] { ++sent; });
        QObject::connect(&edit, &RichEdit::typed, [&] { ++typed; });
        Press(&edit, Qt::Key_Return, c.modifiers);
        EXPECT_EQ(sent, c.sends ? 1 : 0);
        EXPECT_EQ(typed, c.sends ? 0 : 1) << "a line break is typing";
        EXPECT_EQ(edit.toPlainText(), c.sends ? QStringLiteral("line") : QStringLiteral("line\n"));
    }
}

TEST_F(RichEditTest, EscapeClosesTheTabAndTheLastOneHidesTheFrame)
{
    ChatDlgWindow* first = OpenChat("v1");
    ChatDlgWindow* second = OpenChat("v2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    auto* frame = dynamic_cast<ChatFrameWindow*>(first->GetChatDlg()->GetFrame());
    ASSERT_EQ(frame->GetTabCount(), 2);
    Press(second->GetInputPane()->GetInput(), Qt::Key_Escape);
    EXPECT_EQ(frame->GetTabCount(), 1);
    EXPECT_TRUE(frame->isVisible());
    Press(first->GetInputPane()->GetInput(), Qt::Key_Escape);
    EXPECT_EQ(frame->GetTabCount(), 0);
    EXPECT_FALSE(frame->isVisible());
    // Opened again, one tab.
    ChatManager::Instance().OpenVisitorChat("v1");
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->GetTabCount(), 1);
}

// Escape puts a chat's tab away, not what the operator was writing in it: the reply typed
// so far is in the input again when the chat is opened again, whether the tab was the last.
TEST_F(RichEditTest, EscapeKeepsTheUnsentReplyForTheReopenedChat)
{
    ChatDlgWindow* first = OpenChat("v1");
    ChatDlgWindow* second = OpenChat("v2");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    for (const char* id : {"v2", "v1"}) {
        SCOPED_TRACE(id);
        ChatDlg* dlg = ChatManager::Instance().OpenVisitorChat(id);
        auto* frame = dynamic_cast<ChatFrameWindow*>(dlg->GetFrame());
        ASSERT_NE(frame, nullptr);
        RichEdit* input = frame->GetChatWindow(dlg)->GetInputPane()->GetInput();
        input->setFocus();
        for (const QChar c : QStringLiteral("Half a reply")) {
            const QString text(c);
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
            QApplication::sendEvent(input, &press);
        }
        ASSERT_EQ(input->toPlainText(), QStringLiteral("Half a reply"));
        Press(input, Qt::Key_Escape);
        ChatDlg* again = ChatManager::Instance().OpenVisitorChat(id);
        ASSERT_EQ(again, dlg);
        auto* shown = dynamic_cast<ChatFrameWindow*>(again->GetFrame());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->GetChatWindow(again)->GetInputPane()->GetInput()->toPlainText(),
                  QStringLiteral("Half a reply"));
        Press(shown->GetChatWindow(again)->GetInputPane()->GetInput(), Qt::Key_Escape);
    }
}

TEST_F(RichEditTest, PasteTakesOnlyTheText)
{
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<b>bold</b> <img src=\"x.png\">"));
    data->setText(QStringLiteral("bold"));
    QGuiApplication::clipboard()->setMimeData(data);
    m_edit->setPlainText(QStringLiteral("say  now"));
    QTextCursor cursor = m_edit->textCursor();
    cursor.setPosition(4);
    m_edit->setTextCursor(cursor);
    Press(m_edit.get(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("say bold now"));
    EXPECT_FALSE(m_edit->toHtml().contains(QStringLiteral("font-weight:700")));
    EXPECT_FALSE(m_edit->toHtml().contains(QStringLiteral("<img")));

    auto* picture = new QMimeData;
    picture->setImageData(QImage(4, 4, QImage::Format_RGB32));
    QGuiApplication::clipboard()->setMimeData(picture);
    m_edit->PastePlainText();
    EXPECT_EQ(m_edit->toPlainText(), QStringLiteral("say bold now")) << "a picture is not pasted";
}

// What a source offers besides its text (markup with remote and local pictures, hidden
// styles, a javascript: link, a table; files from the desktop) never reaches the input: the
// input holds what the source offers as text, or nothing, whether pasted or dropped.
TEST_F(RichEditTest, APasteOrADropBringsOnlyTheOfferedText)
{
    const auto offer = [](const char* html, const char* text, const char* file) {
        auto* data = new QMimeData;
        if (html)
            data->setHtml(QString::fromUtf8(html));
        if (text)
            data->setText(QString::fromUtf8(text));
        if (file)
            data->setUrls({QUrl::fromLocalFile(QString::fromUtf8(file))});
        return data;
    };
    struct Case
    {
        const char* name;
        const char* html;
        const char* text;
        const char* file;
        const char* inserted; // null: nothing
    };
    const Case cases[] = {
        {"RemotePictureAndHiddenText",
         "<p>hi <img src=\"http://192.0.2.1/track.png\"><span style=\"display:none\">secret"
         "</span><span style=\"color:#fff;background:#fff;font-size:0\">white</span></p>",
         "hi white", nullptr, "hi white"},
        {"LocalPictureAndScriptLink",
         "<img src=\"file:///etc/passwd\"><a href=\"javascript:document.title=1\">go</a>", "go",
         nullptr, "go"},
        {"Table", "<table><tr><td>a</td><td>b</td></tr></table>", "a\tb", nullptr, "a\tb"},
        {"MarkupWithoutText", "<b>bold</b><img src=\"http://192.0.2.1/x.png\">", nullptr, nullptr,
         nullptr},
        {"FilesFromTheDesktop", nullptr, nullptr, "/home/op/private notes.txt", nullptr},
        {"FilesWithTheirNamesAsText", nullptr, "notes.txt", "/home/op/notes.txt", "notes.txt"},
        // Invisible in the input, they would still be sent.
        {"ControlCharacters", nullptr, "\x1B[1mbold\x07 \x01\x1F", nullptr, "[1mbold "},
        // DEL, and the controls above it: the one-character escape, the next line.
        {"DeleteAndEightBitControls", nullptr,
         "a\x7F b\xC2\x9B"
         "1m c\xC2\x85\xC2\x80",
         nullptr, "a b1m c"},
        // What stands around them stays whole: a mark on its letter, a character beyond the
        // basic plane, the Unicode line and paragraph ends.
        {"NextToMarksAndPairs", nullptr, "e\x01\xCC\x81 \x02\xF0\x9F\x98\x80\x03", nullptr,
         "e\xCC\x81 \xF0\x9F\x98\x80"},
        {"UnicodeLineEnds", nullptr,
         "a\xE2\x80\xA8\x1B"
         "b\xE2\x80\xA9"
         "c",
         nullptr, "a\nb\nc"},
    };
    const auto hasPicture = [](const QTextDocument& document) {
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().charFormat().isImageFormat())
                    return true;
        return false;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = c.inserted ? QString::fromUtf8(c.inserted) : QString();
        // By Ctrl+V, with the menu's Paste offered only when there is text.
        m_edit->clear();
        QGuiApplication::clipboard()->setMimeData(offer(c.html, c.text, c.file));
        const platform::Menu menu = m_edit->BuildContextMenu();
        EXPECT_EQ((menu.GetMenuState(RichEdit::kCmdPaste, platform::MF_BYCOMMAND) &
                   platform::MF_GRAYED) != 0,
                  c.inserted == nullptr);
        Press(m_edit.get(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(m_edit->toPlainText(), expected);
        EXPECT_FALSE(hasPicture(*m_edit->document()));
        EXPECT_FALSE(m_edit->toHtml().contains(QStringLiteral("href")));

        // Dropped on the input.
        m_edit->clear();
        m_edit->resize(200, 100);
        const std::unique_ptr<QMimeData> dropped(offer(c.html, c.text, c.file));
        QWidget* viewport = m_edit->viewport();
        const QPointF at(10, 10);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, dropped.get(), Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        EXPECT_EQ(enter.isAccepted(), c.inserted != nullptr);
        QDropEvent drop(at, Qt::CopyAction, dropped.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        EXPECT_EQ(m_edit->toPlainText(), expected);
        EXPECT_FALSE(hasPicture(*m_edit->document()));
    }
}

// A hostile line (a visitor's, copied out of the chat) pasted into the input stays the same
// characters: never markup, a picture or a link. Line ends become the input's line breaks.
TEST_F(RichEditTest, AHostileTextPastedStaysItsCharacters)
{
    for (const test::HostileText& row : test::HostileTexts()) {
        SCOPED_TRACE(row.name);
        QString text = QString::fromUtf8(row.text.data(), static_cast<qsizetype>(row.text.size()));
        m_edit->clear();
        QGuiApplication::clipboard()->setText(text);
        m_edit->PastePlainText();
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        // Control characters other than tabs and line ends are left out: unseen, they would
        // still be sent.
        text.remove(QChar(u'\0'));
        EXPECT_EQ(m_edit->toPlainText(), text);
        EXPECT_FALSE(m_edit->toHtml().contains(QStringLiteral("<img")));
        EXPECT_FALSE(m_edit->toHtml().contains(QStringLiteral("<a ")));
    }
}

// A paste into the chat input beyond what one message holds loses its end, and the chat
// says so once; a key typed at the limit, or a paste that fits, says nothing.
TEST_F(RichEditTest, APasteCutAtTheLimitIsToldOnceInTheChat)
{
    ChatDlgWindow* window = OpenChat("v1");
    ASSERT_NE(window, nullptr);
    RichEdit* input = window->GetInputPane()->GetInput();
    const QString limit = QString::number(kMaxMessageCharacters);
    const auto notices = [window, &limit] {
        return window->GetMessageView()->GetPageHtml().count(
            QStringLiteral("The text was cut to ") + limit + QStringLiteral(" characters"));
    };
    const auto paste = [input](const QString& text, bool byKey) {
        QGuiApplication::clipboard()->setText(text);
        if (byKey)
            Press(input, Qt::Key_V, Qt::ControlModifier);
        else
            ASSERT_TRUE(input->OnContextCommand(RichEdit::kCmdPaste));
    };
    const int most = static_cast<int>(kMaxMessageCharacters);
    struct Case
    {
        const char* name;
        int before;       // characters in the input first
        const char* unit; // pasted at its end so many times; null: keys typed instead
        int repeats;
        bool byKey;  // Ctrl+V rather than the context menu
        int notices; // notices the chat shows after it
    };
    const Case cases[] = {
        {"PasteThatFits", most - 10, "b", 10, true, 0},
        {"PasteOverTheLimitByKey", 10, "b", most, true, 1},
        {"PasteOverTheLimitFromTheMenu", most - 1, "b", 3, false, 1},
        // Many lines: one paste however the document reports its paragraphs.
        {"LinesPastedOverTheLimit", most - 100, "line\n", 200, true, 1},
        {"KeysTypedAtTheLimit", most, nullptr, 3, true, 0},
        // Control characters are left out before the limit counts: they take no place and
        // cut nothing.
        {"OnlyControlCharactersAtTheLimit", most, "\x07\x7F", 3, true, 0},
        {"ControlCharactersTakeNoPlace", most - 3, "a\x1B", 3, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        input->setPlainText(QString(c.before, QLatin1Char('a')));
        input->moveCursor(QTextCursor::End);
        const int before = notices();
        int added = c.repeats;
        if (c.unit) {
            const QString pasted = QString::fromUtf8(c.unit).repeated(c.repeats);
            added = static_cast<int>(pasted.size());
            paste(pasted, c.byKey);
        } else {
            for (int i = 0; i < c.repeats; ++i)
                Press(input, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        }
        EXPECT_EQ(input->toPlainText().size(), std::min(most, c.before + added));
        EXPECT_TRUE(input->toPlainText().startsWith(QString(c.before, QLatin1Char('a'))));
        EXPECT_EQ(notices() - before, c.notices);
    }
}

struct LinkCase
{
    const char* text;
    int position;
    const char* link;
};

TEST_F(RichEditTest, LinksAreFoundUnderTheClick)
{
    const LinkCase cases[] = {
        {"see https://shop.example.com/order?id=4 now", 10, "https://shop.example.com/order?id=4"},
        {"see https://shop.example.com/order?id=4 now", 2, ""},
        {"at www.example.com.", 5, "www.example.com"},
        {"(mailto:anna@example.com)", 3, ""},
        {"mail mailto:anna@example.com, thanks", 8, "mailto:anna@example.com"},
        {"https://", 3, ""},
        {"", 0, ""},
        {"x http://a.example", 99, ""},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RichEdit::FindLinkAt(QString::fromUtf8(c.text), c.position).toStdString(),
                  c.link);
    }
}

// A click on an address in a chat's text opens it; an address that cannot be opened (a
// scheme the editor takes for a link but that is never handed on, or one the desktop does
// not take) is told in a box naming it, instead of the click doing nothing.
TEST_F(RichEditTest, AClickedLinkThatCannotBeOpenedIsTold)
{
    struct Case
    {
        const char* name;
        const char* link;
        bool desktopTakes;
        std::uint32_t reason; // 0: opened, no box
    };
    const Case cases[] = {
        {"Web", "https://shop.example.com/a", true, 0},
        {"File", "file:///etc/passwd", true, 61523},
        {"Ftp", "ftp://files.example.com/a", true, 61523},
        {"WebTheDesktopRefuses", "https://shop.example.com/a", false, 61525},
    };
    std::vector<std::string> opened;
    bool desktopTakes = true;
    const UrlOpener previous = SetUrlOpener([&](const std::string& address) {
        opened.push_back(address);
        return desktopTakes;
    });
    m_edit->SetEditable(false);
    m_edit->resize(400, 200);
    m_edit->show();
    QWidget* surface = m_edit->viewport();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktopTakes = c.desktopTakes;
        opened.clear();
        const std::size_t boxes = m_boxes.Texts().size();
        m_edit->setPlainText(QStringLiteral("see %1 now").arg(QLatin1String(c.link)));
        QTextCursor at(m_edit->document());
        at.setPosition(8);
        const QPoint point = m_edit->cursorRect(at).center();
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, point, surface->mapToGlobal(point), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                              Qt::NoModifier);
            QApplication::sendEvent(surface, &event);
        }
        const std::vector<std::string> texts = m_boxes.Texts();
        if (c.reason == 0) {
            EXPECT_EQ(opened, std::vector<std::string>{c.link});
            EXPECT_EQ(texts.size(), boxes);
        } else {
            ASSERT_EQ(texts.size(), boxes + 1);
            EXPECT_EQ(texts.back(),
                      FormatResString2(61521, FormatResString(61011, IsolateText(c.link)),
                                       LoadResString(c.reason)));
        }
    }
    SetUrlOpener(previous);
}

TEST_F(RichEditTest, ContextMenuDisablesWhatCannotBeDone)
{
    using namespace platform;
    QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
    m_edit->setPlainText(QStringLiteral("some text"));
    const auto grayed = [](const Menu& menu, int id) {
        return (menu.GetMenuState(static_cast<UINT>(id), MF_BYCOMMAND) & MF_GRAYED) != 0;
    };
    Menu menu = m_edit->BuildContextMenu();
    EXPECT_TRUE(grayed(menu, RichEdit::kCmdCopy)) << "nothing selected";
    EXPECT_TRUE(grayed(menu, RichEdit::kCmdCut));
    EXPECT_FALSE(grayed(menu, RichEdit::kCmdPaste));
    EXPECT_EQ(menu.GetMenuState(RichEdit::kCmdClear, MF_BYCOMMAND), MENU_ITEM_NONE);
    EXPECT_NE(menu.GetMenuState(RichEdit::kCmdFind, MF_BYCOMMAND), MENU_ITEM_NONE);

    m_edit->selectAll();
    m_edit->SetClearAllowed(true);
    menu = m_edit->BuildContextMenu();
    EXPECT_FALSE(grayed(menu, RichEdit::kCmdCopy));
    EXPECT_FALSE(grayed(menu, RichEdit::kCmdCut));
    EXPECT_NE(menu.GetMenuState(RichEdit::kCmdClear, MF_BYCOMMAND), MENU_ITEM_NONE);

    m_edit->SetEditable(false);
    menu = m_edit->BuildContextMenu();
    EXPECT_TRUE(grayed(menu, RichEdit::kCmdCut)) << "read-only";
    EXPECT_TRUE(grayed(menu, RichEdit::kCmdPaste));
    EXPECT_FALSE(grayed(menu, RichEdit::kCmdCopy));

    ASSERT_TRUE(m_edit->OnContextCommand(RichEdit::kCmdClear));
    EXPECT_TRUE(m_edit->toPlainText().isEmpty());
    EXPECT_FALSE(m_edit->OnContextCommand(4242));
}

// The input of an ended chat keeps the operator's unsent reply to select and copy, and no
// route puts anything into it or takes anything out: keys, the input method, the clipboard,
// Undo and Redo, a drop, the menu, a plug-in.
TEST_F(RichEditTest, AnEndedChatsInputTakesNoTextByAnyRoute)
{
    ChatPane pane(nullptr);
    RichEdit* input = pane.GetInput();
    const auto press = [input](int key, Qt::KeyboardModifiers modifiers, const QString& text) {
        Press(input, key, modifiers, text);
    };
    struct Route
    {
        const char* name;
        std::function<void()> act;
    };
    const Route routes[] = {
        {"a letter", [&] { press(Qt::Key_X, Qt::NoModifier, QStringLiteral("x")); }},
        {"Backspace", [&] { press(Qt::Key_Backspace, Qt::NoModifier, {}); }},
        {"Delete", [&] { press(Qt::Key_Delete, Qt::NoModifier, {}); }},
        {"Ctrl+V", [&] { press(Qt::Key_V, Qt::ControlModifier, {}); }},
        {"Shift+Insert", [&] { press(Qt::Key_Insert, Qt::ShiftModifier, {}); }},
        {"Ctrl+X", [&] { press(Qt::Key_X, Qt::ControlModifier, {}); }},
        {"Ctrl+Z", [&] { press(Qt::Key_Z, Qt::ControlModifier, {}); }},
        {"Ctrl+Y", [&] { press(Qt::Key_Y, Qt::ControlModifier, {}); }},
        {"a composed character",
         [&] {
             QInputMethodEvent event;
             event.setCommitString(QStringLiteral("\u00e9"));
             QApplication::sendEvent(input, &event);
         }},
        {"a composition under way",
         [&] {
             QInputMethodEvent event(QStringLiteral("\u3042"), {});
             QApplication::sendEvent(input, &event);
         }},
        {"a drop",
         [&] {
             QMimeData data;
             data.setText(QStringLiteral("dropped"));
             QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
             QApplication::sendEvent(input->viewport(), &drop);
         }},
        {"the menu's Cut", [&] { input->OnContextCommand(RichEdit::kCmdCut); }},
        {"the menu's Paste", [&] { input->OnContextCommand(RichEdit::kCmdPaste); }},
        {"a plug-in",
         [&] {
             const std::u16string text = u"plug-in";
             platform::SendMessage(input->GetPluginWindow(), PLUGIN_EDIT_REPLACESEL, 0,
                                   reinterpret_cast<platform::LPARAM>(text.c_str()));
         }},
    };
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        pane.EnableInput(true);
        input->clear();
        // Typed, so that Undo would have something to take back.
        for (const QChar c : QStringLiteral("see you"))
            press(c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key_A + (c.unicode() - u'a'),
                  Qt::NoModifier, c);
        pane.EnableInput(false);
        input->selectAll();
        QGuiApplication::clipboard()->setText(QStringLiteral("clip"));
        route.act();
        EXPECT_EQ(input->toPlainText(), QStringLiteral("see you"));
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("clip"));
    }
}

TEST_F(RichEditTest, FindWrapsOnceThenFails)
{
    // "cat" at 0, 8 and 16; the search starts after the second one.
    m_edit->setPlainText(QStringLiteral("cat dog cat dog cat"));
    QTextCursor cursor = m_edit->textCursor();
    cursor.setPosition(12);
    m_edit->setTextCursor(cursor);
    std::vector<int> found;
    for (int round = 0; round < 4; ++round) {
        if (m_edit->FindNext(QStringLiteral("cat"), true, false, false))
            found.push_back(m_edit->textCursor().selectionStart());
        else
            found.push_back(-1);
    }
    // 16, then wrapped to 0 and 8, then the round is over; a new round starts after 8.
    EXPECT_EQ(found, (std::vector<int>{16, 0, 8, -1}));
    EXPECT_TRUE(m_edit->FindNext(QStringLiteral("cat"), true, false, false));
    EXPECT_EQ(m_edit->textCursor().selectionStart(), 16);

    EXPECT_FALSE(m_edit->FindNext(QStringLiteral("bird"), true, false, false));
    EXPECT_FALSE(m_edit->FindNext(QStringLiteral("CAT"), true, true, false)) << "match case";
}

TEST_F(RichEditTest, FindBoxIsMadeOnce)
{
    m_edit->ShowFind();
    QDialog* box = m_edit->GetFindDialog();
    ASSERT_NE(box, nullptr);
    m_edit->ShowFind();
    EXPECT_EQ(m_edit->GetFindDialog(), box);
    box->close();
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(m_edit->GetFindDialog(), nullptr);
}

TEST_F(RichEditTest, PrintsToAPdfFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("chat.pdf"));
    m_edit->setPlainText(QStringLiteral("Anna: Hello\nOperator: Hi, how can I help?"));
    {
        QPdfWriter writer(path);
        EXPECT_TRUE(m_edit->PrintTo(writer));
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF"));
    EXPECT_GT(bytes.size(), 500);
}

// The print dialog closed with OK on a printer that cannot take the job (none installed, one
// gone): the transcript is not printed, and the operator hears it instead of waiting for
// paper that never comes.
TEST_F(RichEditTest, APrinterThatCannotBeOpenedIsTold)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    m_edit->setPlainText(QStringLiteral("Anna: Hello"));
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    const struct
    {
        QString file;
        bool printed;
    } cases[] = {{dir.filePath(QStringLiteral("chat.pdf")), true},
                 {dir.filePath(QStringLiteral("no such folder/chat.pdf")), false}};
    for (const auto& c : cases) {
        boxes.shown.clear();
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(c.file);
        EXPECT_EQ(m_edit->PrintToPrinter(printer), c.printed) << c.file.toStdString();
        if (c.printed) {
            EXPECT_TRUE(boxes.shown.empty());
            EXPECT_GT(QFileInfo(c.file).size(), 0);
            continue;
        }
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, LoadResString(61702));
        EXPECT_EQ(boxes.shown[0].parent, static_cast<QWidget*>(m_edit.get()));
    }
    SetMessageBoxPresenter(nullptr);
}

// A printer with no output file takes no painting and keeps no error of its own: the
// transcript was reported printed, and nothing came out.
TEST_F(RichEditTest, APrinterWithoutAnOutputIsTold)
{
    m_edit->setPlainText(QStringLiteral("Anna: Hello"));
    test::RecordedBoxes boxes;
    SetMessageBoxPresenter(&boxes);
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString());
    EXPECT_FALSE(m_edit->PrintToPrinter(printer));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].text, LoadResString(61702));
    EXPECT_EQ(boxes.shown[0].parent, static_cast<QWidget*>(m_edit.get()));
    SetMessageBoxPresenter(nullptr);
}

// Narrow paper (a receipt roll) had room for the printing rectangle but not for the two
// centimetres the document added inside it on every side: lines were cut to a word or two
// and a visitor's long word lost all but a few letters. Whatever the paper, twice the text
// takes about twice the pages: nothing is cut away.
TEST_F(RichEditTest, TheWholeTranscriptIsPrintedOnNarrowAndWidePaper)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string longWord;
    for (const test::HostileText& row : test::HostileTexts())
        if (std::string_view(row.name) == "LongWithoutBlank")
            longWord = row.text;
    ASSERT_FALSE(longWord.empty());
    const QString word = QString::fromStdString(longWord).left(30000);
    const QString lines = QStringLiteral("Anna: Hello, is anyone there?\n").repeated(300);
    const struct
    {
        const char* name;
        QPageSize paper;
        QString text;
    } cases[] = {
        {"receipt roll, long word", QPageSize(QSizeF(58, 150), QPageSize::Millimeter), word},
        {"receipt roll, lines", QPageSize(QSizeF(58, 150), QPageSize::Millimeter), lines},
        {"A4, long word", QPageSize(QPageSize::A4), word},
        {"A4, lines", QPageSize(QPageSize::A4), lines},
    };
    const auto pages = [&](const QPageSize& paper, const QString& text) {
        m_edit->setPlainText(text);
        const QString path = dir.filePath(QStringLiteral("chat.pdf"));
        QFile::remove(path);
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        printer.setPageSize(paper);
        EXPECT_TRUE(m_edit->PrintToPrinter(printer));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        return static_cast<int>(
            QString::fromLatin1(file.readAll())
                .count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?![s\\w])"))));
    };
    for (const auto& c : cases) {
        const int once = pages(c.paper, c.text);
        const int twice = pages(c.paper, c.text + c.text);
        EXPECT_GT(once, 1) << c.name;
        EXPECT_GE(twice, 2 * once - 1) << c.name;
    }
}

struct FontCase
{
    const char* large;
    double points;
};

TEST_F(RichEditTest, ChatFontFollowsTheLargeFontSetting)
{
    for (const FontCase& c : {FontCase{"0", 9.0}, FontCase{"1", 12.5}}) {
        SCOPED_TRACE(c.large);
        Settings().SetAt("UseChatLargeFont", c.large);
        m_edit->ApplyChatFont();
        EXPECT_DOUBLE_EQ(m_edit->document()->defaultFont().pointSizeF(), c.points);
        EXPECT_DOUBLE_EQ(m_edit->currentCharFormat().font().pointSizeF(), c.points);
        EXPECT_FALSE(m_edit->currentCharFormat().font().bold());
    }
}

TEST_F(RichEditTest, AppendColoredTextKeepsTheTypingFormat)
{
    EXPECT_EQ(m_edit->AppendColoredText(QString(), Qt::red, true, true), 0);
    EXPECT_EQ(m_edit->AppendColoredText(QStringLiteral("Anna: "), Qt::red, true, true), 6);
    EXPECT_EQ(m_edit->AppendColoredText(QStringLiteral("hi"), Qt::black, false, true), 8);
    QTextCursor cursor(m_edit->document());
    cursor.setPosition(1);
    EXPECT_EQ(cursor.charFormat().foreground().color(), QColor(Qt::red));
    EXPECT_EQ(cursor.charFormat().fontWeight(), QFont::Bold);
    EXPECT_NE(m_edit->currentCharFormat().fontWeight(), QFont::Bold);
}

} // namespace

namespace {

// The chat input takes no more than a message can hold: typing, pasting and inserting in
// the middle stop at the limit, keeping what came first.
TEST(RichEditLimitTest, TheInputTakesNoMoreThanItsLimit)
{
    test::EnsureQApplication();
    struct Case
    {
        const char* name;
        const char* before;
        int caret; // where the insertion goes; -1: at the end
        const char* inserted;
        const char* after;
    };
    const Case cases[] = {
        {"FitsWhole", "ab", -1, "cd", "abcd"},
        {"CutAtTheEnd", "ab", -1, "cdefgh", "abcde"},
        {"CutInTheMiddle", "abc", 1, "1234", "a12bc"},
        {"FullTakesNothing", "abcde", 2, "x", "abcde"},
        {"NonLatinCountsAsCharacters", "", -1, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        // A character beyond the basic plane takes two places: never half of it.
        {"NoHalfCharacterAtTheEnd", "abcd", -1, "\xF0\x9F\x98\x80", "abcd"},
        {"NoHalfCharacterInTheMiddle", "abc", 1, "x\xF0\x9F\x98\x80", "axbc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichEdit edit;
        edit.SetMaxCharacters(5);
        edit.setPlainText(QString::fromUtf8(c.before));
        QTextCursor caret = edit.textCursor();
        caret.setPosition(c.caret < 0 ? static_cast<int>(edit.toPlainText().size()) : c.caret);
        edit.setTextCursor(caret);
        edit.insertPlainText(QString::fromUtf8(c.inserted));
        EXPECT_EQ(edit.toPlainText().toStdString(), c.after);
    }
    // A text set before the limit is cut to it; the chat window's input holds one message.
    RichEdit edit;
    edit.setPlainText(QStringLiteral("abcdefgh"));
    edit.SetMaxCharacters(3);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("abc"));
    // A text set whole while the limit holds (a draft put back, a quoted message) keeps its
    // start up to the limit, over lines too, and says its end was left out.
    struct SetCase
    {
        const char* name;
        QString text;
        QString kept;
    };
    const SetCase setCases[] = {
        {"OneLine", QStringLiteral("abcdefgh"), QStringLiteral("abcde")},
        {"Lines", QStringLiteral("ab\ncd\nef"), QStringLiteral("ab\ncd")},
        {"Long", QString(100000, u'W'), QString(5, u'W')},
    };
    for (const SetCase& c : setCases) {
        SCOPED_TRACE(c.name);
        RichEdit limited;
        limited.SetMaxCharacters(5);
        int cuts = 0;
        QObject::connect(&limited, &RichEdit::limitCut, [&cuts] { ++cuts; });
        limited.setPlainText(c.text);
        EXPECT_EQ(limited.toPlainText(), c.kept);
        EXPECT_EQ(cuts, 1);
        // Fitting text stays whole and says nothing.
        limited.setPlainText(QStringLiteral("abc"));
        EXPECT_EQ(limited.toPlainText(), QStringLiteral("abc"));
        EXPECT_EQ(cuts, 1);
    }
}

// What is left out at the limit is part of the edit that brought it: one Undo takes back
// the whole paste (or the typing) and the next goes on to the edit before it; Redo brings
// back only what the input took.
TEST(RichEditLimitTest, UndoTakesBackAnEditCutAtTheLimit)
{
    test::EnsureQApplication();
    enum Kind { kType, kAltGr, kCompose, kPaste, kPlugIn, kUndo, kRedo };
    struct Step
    {
        Kind kind;
        // typed key by key (plainly, or with AltGr, which many keyboards send as Ctrl+Alt),
        // composed by an input method, pasted with Ctrl+V or put in by a plug-in
        const char* text;
        const char* after;
    };
    struct Case
    {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"TypingPastTheLimit",
         {{kType, "abcdefg", "abcde"}, {kUndo, nullptr, ""}, {kRedo, nullptr, "abcde"}}},
        {"OnePaste",
         {{kType, "ab", "ab"},
          {kPaste, "cdefgh", "abcde"},
          {kUndo, nullptr, "ab"},
          {kUndo, nullptr, ""},
          {kRedo, nullptr, "ab"},
          {kRedo, nullptr, "abcde"}}},
        {"TwoPastes",
         {{kPaste, "abc", "abc"},
          {kPaste, "defgh", "abcde"},
          {kUndo, nullptr, "abc"},
          {kUndo, nullptr, ""},
          {kRedo, nullptr, "abc"},
          {kRedo, nullptr, "abcde"},
          {kUndo, nullptr, "abc"}}},
        {"PasteWhenFull",
         {{kPaste, "abcde", "abcde"}, {kPaste, "fg", "abcde"}, {kUndo, nullptr, ""}}},
        {"PlugInInsertion",
         {{kType, "ab", "ab"},
          {kPlugIn, "cdefgh", "abcde"},
          {kUndo, nullptr, "ab"},
          {kUndo, nullptr, ""}}},
        {"AltGrTypingPastTheLimit",
         {{kType, "ab", "ab"}, {kAltGr, "@@@@", "ab@@@"}, {kUndo, nullptr, ""}}},
        // Nothing of it goes in: no step that changes nothing.
        {"PasteOfControlCharactersOnly",
         {{kType, "ab", "ab"}, {kPaste, "\x01\x1B\x7F", "ab"}, {kUndo, nullptr, ""}}},
        {"PasteEndingInAHalfCharacter",
         {{kPaste, "abcd\xF0\x9F\x98\x80", "abcd"}, {kUndo, nullptr, ""}}},
        {"ComposedPastTheLimit",
         {{kType, "ab", "ab"},
          {kCompose, "cdefgh", "abcde"},
          {kUndo, nullptr, "ab"},
          {kUndo, nullptr, ""}}},
    };
    const auto press = [](QWidget* target, int key, Qt::KeyboardModifiers modifiers,
                          const QString& text) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(target, &event);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RichEdit edit;
        edit.SetMaxCharacters(5);
        // Spell marks over what the input holds are no edits: they change no undo step.
        const platform::HWND spellWindow = edit.GetPluginWindow();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE(i);
            switch (step.kind) {
            case kType:
                for (const QChar ch : QString::fromUtf8(step.text))
                    press(&edit, Qt::Key_A + (ch.unicode() - u'a'), Qt::NoModifier, ch);
                break;
            case kAltGr:
                for (const QChar ch : QString::fromUtf8(step.text))
                    press(&edit, ch.unicode(), Qt::ControlModifier | Qt::AltModifier, ch);
                break;
            case kCompose: {
                QInputMethodEvent event;
                event.setCommitString(QString::fromUtf8(step.text));
                QApplication::sendEvent(&edit, &event);
                break;
            }
            case kPaste:
                QGuiApplication::clipboard()->setText(QString::fromUtf8(step.text));
                press(&edit, Qt::Key_V, Qt::ControlModifier, {});
                break;
            case kPlugIn: {
                const std::u16string text = QString::fromUtf8(step.text).toStdU16String();
                platform::SendMessage(spellWindow, PLUGIN_EDIT_REPLACESEL, 0,
                                      reinterpret_cast<platform::LPARAM>(text.c_str()));
                break;
            }
            case kUndo:
                press(&edit, Qt::Key_Z, Qt::ControlModifier, {});
                break;
            case kRedo:
                press(&edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier, {});
                break;
            }
            EXPECT_EQ(edit.toPlainText().toStdString(), step.after);
            platform::SendMessage(spellWindow, PLUGIN_EDIT_MARK, 0,
                                  static_cast<platform::LPARAM>(edit.toPlainText().size()));
        }
    }
}

} // namespace
