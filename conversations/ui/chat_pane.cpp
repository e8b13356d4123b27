#include "conversations/ui/chat_pane.h"

#include "controls/find_box.h"
#include "conversations/chat_dlg.h"
#include "controls/markup/markup_text.h"
#include "controls/markup_static.h"
#include "controls/owned_dialog.h"
#include "conversations/ui/chat_cards.h"
#include "conversations/ui/chat_frame_window.h"
#include "core/message_box.h"
#include "core/plugin.h"
#include "core/plugin_manager.h"
#include "core/program_log.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/text/text.h"
#include "platform/ui/menu_view.h"
#include "server/session_context.h"
#include "server/zentravo_plugin.h"
#include "telephony/phone_manager.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace vexlo {

namespace {

constexpr std::uint32_t kSendText = 32838;
constexpr std::uint32_t kPrintDocumentText = 34371; // "Chat History"
constexpr std::uint32_t kPrintFailedText = 61702;
// "The text was cut to %1 characters ..."
constexpr std::uint32_t kInputCutText = 61492;
constexpr double kPrintMarginMm = 12.7; // half an inch

// The edit context menu, registered as its resource unless a language put its own there.
constexpr const char* kContextMenuResource = R"(
POPUP "Edit"
BEGIN
    MENUITEM "Cu&t", 57635
    MENUITEM "&Copy", 57634
    MENUITEM "&Paste", 57637
    MENUITEM "Select &All\tCtrl+A", 57642
    MENUITEM "C&lear Chat Window", 57632
    MENUITEM "&Find", 57636
END
)";

platform::Menu LoadContextMenu()
{
    std::optional<platform::Menu> menu = platform::LoadMenu(RichEdit::kContextMenuId);
    if (!menu) {
        std::string error;
        menu = platform::ParseMenuResource(kContextMenuResource, &error);
        if (!menu) {
            LogColor(kLogRed, "Menu %u: %s", RichEdit::kContextMenuId, error.c_str());
            return {};
        }
        platform::MenuResources::Instance().Register(RichEdit::kContextMenuId, *menu);
    }
    const platform::Menu* popup = menu->GetSubMenu(0);
    return popup ? *popup : platform::Menu();
}

// What a paste or a drop brings into the input: the text its source offers as text, and
// nothing else. Qt also reads a list of addresses as text, so files copied or dragged from
// the desktop would put their local paths ("file:///home/...") into the message.
std::optional<QString> OfferedText(const QMimeData* data)
{
    if (!data || !(data->hasFormat(QStringLiteral("text/plain")) ||
                   data->hasFormat(QStringLiteral("text/plain;charset=utf-8"))))
        return std::nullopt;
    return data->text();
}

bool ClipboardHasText()
{
    return OfferedText(QGuiApplication::clipboard()->mimeData()).has_value();
}

bool IsLinkStart(const QString& word)
{
    static const char* const kPrefixes[] = {"http://", "https://", "ftp://",
                                            "www.",    "mailto:",  "file://"};
    for (const char* prefix : kPrefixes) {
        if (word.startsWith(QLatin1String(prefix), Qt::CaseInsensitive) &&
            word.size() > static_cast<qsizetype>(std::strlen(prefix)))
            return true;
    }
    return false;
}

// The virtual key code the spell checker gets: the keys that end or leave a word by their
// own codes, letters and digits as themselves, any other key as a key inside a word.
std::uintptr_t VirtualKeyCode(int key)
{
    switch (key) {
    case Qt::Key_Backspace:
        return 0x08;
    case Qt::Key_Tab:
        return 0x09;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 0x0D;
    case Qt::Key_Space:
        return 0x20;
    case Qt::Key_Left:
        return 0x25;
    case Qt::Key_Up:
        return 0x26;
    case Qt::Key_Right:
        return 0x27;
    case Qt::Key_Down:
        return 0x28;
    case Qt::Key_Delete:
        return 0x2E;
    default:
        break;
    }
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<std::uintptr_t>(key);
    return 0xE5; // a key being processed into text
}

// A plug-in's sub-menu as a menu of the program; false when an entry is not valid. Sub-menus
// nest only so deep, so a menu that holds itself ends.
bool BuildPluginSubMenu(const PluginMenu* source, platform::Menu& target, int depth)
{
    if (!source || source->size != sizeof(PluginMenu) || depth > 8 ||
        (source->count > 0 && !source->entries))
        return false;
    for (std::uint32_t i = 0; i < source->count; ++i) {
        const PluginMenuEntry& entry = source->entries[i];
        if (entry.flags & PLUGIN_MENU_SEPARATOR) {
            target.AppendMenu(platform::MF_SEPARATOR);
            continue;
        }
        if (!entry.text)
            return false;
        if (entry.submenu) {
            platform::Menu child;
            if (!BuildPluginSubMenu(entry.submenu, child, depth + 1))
                return false;
            target.AppendMenu(platform::MF_POPUP, std::move(child),
                              platform::Utf16ToUtf8(entry.text));
            continue;
        }
        if (entry.id == 0)
            return false;
        platform::UINT flags = platform::MF_STRING;
        if (entry.flags & PLUGIN_MENU_GRAYED)
            flags |= platform::MF_GRAYED;
        if (entry.flags & PLUGIN_MENU_CHECKED)
            flags |= platform::MF_CHECKED;
        target.AppendMenu(flags, entry.id, platform::Utf16ToUtf8(entry.text));
    }
    return true;
}

// How the spell checker adds an item to the context menu about to open: at `position`, or
// at the end for 0xFFFFFFFF.
int InsertPluginMenuEntry(PluginPopupMenu* popup, std::uint32_t position,
                          const PluginMenuEntry* entry)
{
    if (!popup || popup->size != sizeof(PluginPopupMenu) || !popup->host || !entry)
        return 0;
    auto* menu = static_cast<platform::Menu*>(popup->host);
    const int count = menu->GetMenuItemCount();
    const platform::UINT at =
        position >= static_cast<std::uint32_t>(count) ? 0xFFFFFFFFu : position;
    const platform::UINT byPosition = platform::MF_BYPOSITION;
    if (entry->flags & PLUGIN_MENU_SEPARATOR)
        return menu->InsertMenu(at, byPosition | platform::MF_SEPARATOR) ? 1 : 0;
    if (!entry->text)
        return 0;
    if (entry->submenu) {
        platform::Menu child;
        if (!BuildPluginSubMenu(entry->submenu, child, 0))
            return 0;
        return menu->InsertMenu(at, byPosition | platform::MF_POPUP, std::move(child),
                                platform::Utf16ToUtf8(entry->text))
                   ? 1
                   : 0;
    }
    if (entry->id == 0)
        return 0;
    platform::UINT flags = byPosition | platform::MF_STRING;
    if (entry->flags & PLUGIN_MENU_GRAYED)
        flags |= platform::MF_GRAYED;
    if (entry->flags & PLUGIN_MENU_CHECKED)
        flags |= platform::MF_CHECKED;
    return menu->InsertMenu(at, flags, entry->id, platform::Utf16ToUtf8(entry->text)) ? 1 : 0;
}

int AppendPluginMenuEntry(PluginPopupMenu* popup, const PluginMenuEntry* entry)
{
    return InsertPluginMenuEntry(popup, 0xFFFFFFFFu, entry);
}

std::uint32_t CountPluginMenuEntries(PluginPopupMenu* popup)
{
    if (!popup || popup->size != sizeof(PluginPopupMenu) || !popup->host)
        return 0;
    return static_cast<std::uint32_t>(
        static_cast<platform::Menu*>(popup->host)->GetMenuItemCount());
}

} // namespace

RichEdit::RichEdit(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
    ApplyChatFont();
}

void RichEdit::SetMaxCharacters(int count)
{
    if (m_maxCharacters == 0 && count > 0)
        connect(document(), &QTextDocument::contentsChange, this,
                [this](int at, int, int added) { CutToLimit(at, added); });
    m_maxCharacters = count;
    CutToLimit(0, document()->characterCount() - 1);
}

void RichEdit::CutToLimit(int position, int added)
{
    // The document counts a closing paragraph mark of its own.
    const int excess = document()->characterCount() - 1 - m_maxCharacters;
    if (m_maxCharacters <= 0 || excess <= 0 || added <= 0)
        return;
    // A text set whole is reported with the document's closing paragraph mark counted in,
    // one past the last position a cursor can take: the cut ends at the text's end.
    const int end = std::min(position + added, document()->characterCount() - 1);
    int start = std::max(position, end - excess);
    // A character beyond the basic plane takes two places: it goes whole, never half.
    if (start > position && document()->characterAt(start).isLowSurrogate() &&
        document()->characterAt(start - 1).isHighSurrogate())
        --start;
    QTextCursor cut(document());
    cut.setPosition(start);
    cut.setPosition(end, QTextCursor::KeepAnchor);
    // The cut belongs to the edit that brought the excess: as an undo step of its own, Undo
    // would bring the excess back only to have it cut again, and no earlier step could ever
    // be reached. After an Undo or Redo (the document holds steps to redo) the last step is
    // not the one that brought the text, so the cut stands alone there.
    if (document()->isRedoAvailable())
        cut.beginEditBlock();
    else
        cut.joinPreviousEditBlock();
    cut.removeSelectedText();
    cut.endEditBlock();
    // A key at the limit shows itself by not appearing; a pasted text's lost end does not.
    if (m_inserting)
        m_insertionCut = true;
    else if (!m_typing)
        emit limitCut();
}

QString RichEdit::Fitting(const QString& text, int room)
{
    if (room >= text.size())
        return text;
    QString kept = text.left(std::max(room, 0));
    // Never half of a character beyond the basic plane.
    if (!kept.isEmpty() && kept.back().isHighSurrogate())
        kept.chop(1);
    return kept;
}

int RichEdit::RoomFor(const QTextCursor& cursor) const
{
    if (m_maxCharacters <= 0)
        return std::numeric_limits<int>::max();
    // The document counts a closing paragraph mark of its own; the selection gives way.
    return m_maxCharacters - (document()->characterCount() - 1) +
           (cursor.selectionEnd() - cursor.selectionStart());
}

void RichEdit::InsertText(const QString& offered)
{
    const QScopedValueRollback<bool> inserting(m_inserting, true);
    m_insertionCut = false;
    // Control characters (NUL, ESC, BEL, DEL, the one-character escape U+009B and the like)
    // show nowhere in the input, yet they would go out in the line to the visitor or
    // colleague: no key types them, so a paste or a drop does not bring them either. Tabs and
    // line ends are the text's own.
    QString text = offered;
    text.removeIf([](QChar c) {
        return c.category() == QChar::Other_Control && c != QLatin1Char('\t') &&
               c != QLatin1Char('\n') && c != QLatin1Char('\r');
    });
    QTextCursor cursor = textCursor();
    // What does not fit is left out before the text goes in (every character of it takes
    // one place in the document, a line break too): a paste lost whole leaves no undo step
    // that changes nothing.
    const int room = RoomFor(cursor);
    const QString kept = Fitting(text, room);
    if (kept.size() < text.size())
        m_insertionCut = true;
    if (!kept.isEmpty() || cursor.hasSelection()) {
        // An edit block of its own: the document would merge two pastes in a row, or a
        // paste with the paste before it, into one step that Undo takes back whole.
        cursor.beginEditBlock();
        cursor.insertText(kept);
        cursor.endEditBlock();
    }
    if (m_insertionCut) {
        m_insertionCut = false;
        emit limitCut();
    }
}

RichEdit::~RichEdit()
{
    if (m_pluginWindow)
        platform::DestroyWindow(m_pluginWindow);
}

platform::HWND RichEdit::GetPluginWindow()
{
    if (!m_pluginWindow) {
        QPointer<RichEdit> self(this);
        m_pluginWindow = platform::CreateMessageWindow(
            [self](platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam,
                   platform::LPARAM lParam) -> platform::LRESULT {
                if (message < PLUGIN_EDIT_GETTEXT || message > PLUGIN_EDIT_MARK)
                    return platform::DefWindowProc(hwnd, message, wParam, lParam);
                return self ? self->OnPluginMessage(message, wParam, lParam) : 0;
            });
    }
    return m_pluginWindow;
}

platform::LRESULT RichEdit::OnPluginMessage(platform::UINT message, platform::WPARAM wParam,
                                            platform::LPARAM lParam)
{
    const int length = static_cast<int>(toPlainText().size());
    const auto clamp = [length](std::intptr_t at) {
        return static_cast<int>(std::clamp<std::intptr_t>(at, 0, length));
    };
    switch (message) {
    case PLUGIN_EDIT_GETTEXT: {
        auto* text = reinterpret_cast<PluginText*>(lParam);
        if (!text || !AssignPluginText(text, toPlainText().toStdU16String()))
            return 0;
        return length;
    }
    case PLUGIN_EDIT_GETSEL: {
        const QTextCursor cursor = textCursor();
        if (auto* start = reinterpret_cast<std::int32_t*>(wParam))
            *start = cursor.selectionStart();
        if (auto* end = reinterpret_cast<std::int32_t*>(lParam))
            *end = cursor.selectionEnd();
        return 1;
    }
    case PLUGIN_EDIT_SETSEL: {
        QTextCursor cursor = textCursor();
        cursor.setPosition(clamp(static_cast<std::intptr_t>(wParam)));
        cursor.setPosition(clamp(lParam), QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        return 1;
    }
    case PLUGIN_EDIT_REPLACESEL: {
        const auto* text = reinterpret_cast<const char16_t*>(lParam);
        if (!text || !m_editable)
            return 0;
        // A step of its own, which a cut at the limit joins (the document merges plain
        // insertions into the typing around them, where a cut cannot follow).
        QTextCursor cursor = textCursor();
        cursor.beginEditBlock();
        cursor.insertText(QString::fromStdU16String(text));
        cursor.endEditBlock();
        return 1;
    }
    case PLUGIN_EDIT_MARK:
        MarkMisspelt(clamp(static_cast<std::intptr_t>(wParam)), clamp(lParam));
        return 1;
    default:
        return 0;
    }
}

QList<QTextEdit::ExtraSelection> RichEdit::CurrentMarks() const
{
    return m_marksPending ? m_pendingMarks : extraSelections();
}

void RichEdit::MarkMisspelt(int start, int end)
{
    if (!m_marksPending) {
        m_pendingMarks = extraSelections();
        m_marksPending = true;
    }
    if (end <= start) {
        m_pendingMarks.clear();
    } else {
        QTextEdit::ExtraSelection mark;
        mark.cursor = QTextCursor(document());
        mark.cursor.setPosition(start);
        mark.cursor.setPosition(end, QTextCursor::KeepAnchor);
        mark.format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        mark.format.setUnderlineColor(Qt::red);
        m_pendingMarks.append(mark);
    }
    // A mark sent outside a call of this input's (the plug-in's own menu command) shows at
    // once.
    if (m_spellCallDepth == 0)
        ShowPendingMarks();
}

void RichEdit::ShowPendingMarks()
{
    if (!m_marksPending)
        return;
    m_marksPending = false;
    setExtraSelections(std::exchange(m_pendingMarks, {}));
}

std::vector<std::pair<int, int>> RichEdit::GetSpellMarks() const
{
    std::vector<std::pair<int, int>> ranges;
    for (const QTextEdit::ExtraSelection& mark : CurrentMarks()) {
        if (mark.cursor.hasSelection())
            ranges.emplace_back(mark.cursor.selectionStart(), mark.cursor.selectionEnd());
    }
    return ranges;
}

bool RichEdit::SendToSpellChecker(const char16_t* command, std::uintptr_t value,
                                  std::uintptr_t data)
{
    const QPointer<RichEdit> self(this);
    ++m_spellCallDepth;
    const bool sent = SendPluginCommand(kSpellChecker, command, value, data);
    if (!self)
        return sent;
    if (--m_spellCallDepth == 0)
        ShowPendingMarks();
    return sent;
}

void RichEdit::SetEditable(bool on)
{
    m_editable = on;
    setReadOnly(!on);
}

void RichEdit::SetInputOpen(bool on)
{
    SetEditable(on);
    if (on) {
        setPalette(QPalette());
        return;
    }
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QPalette look = palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Text}) {
        const QColor greyed = look.color(QPalette::Disabled, role);
        look.setColor(QPalette::Active, role, greyed);
        look.setColor(QPalette::Inactive, role, greyed);
    }
    setPalette(look);
}

void RichEdit::ApplyChatFont()
{
    QFont font = this->font();
    if (QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive))
        font.setFamily(QStringLiteral("Tahoma"));
    font.setBold(false);
    font.setPointSizeF(GetSessionContext().settings.GetBoolSetting("UseChatLargeFont")
                           ? kLargeFontPoints
                           : kFontPoints);
    setFont(font);
    document()->setDefaultFont(font);
    QTextCharFormat format;
    format.setFont(font);
    format.setFontWeight(QFont::Normal);
    mergeCurrentCharFormat(format);
}

int RichEdit::AppendColoredText(const QString& text, const QColor& colour, bool bold, bool scroll)
{
    if (text.isEmpty())
        return 0;
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    const QTextCharFormat before = currentCharFormat();
    QTextCharFormat format = before;
    format.setForeground(colour);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    cursor.insertText(text, format);
    setCurrentCharFormat(before);
    if (scroll)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    return static_cast<int>(toPlainText().size());
}

void RichEdit::PastePlainText()
{
    if (const std::optional<QString> text = OfferedText(QGuiApplication::clipboard()->mimeData()))
        InsertText(*text);
}

bool RichEdit::canInsertFromMimeData(const QMimeData* source) const
{
    return OfferedText(source).has_value();
}

void RichEdit::insertFromMimeData(const QMimeData* source)
{
    // Whatever the route (keys, menu, dropping), only the text arrives: no pictures, no
    // formatting of the page it was copied from.
    if (const std::optional<QString> text = OfferedText(source))
        InsertText(*text);
}

QString RichEdit::FindLinkAt(const QString& text, int position)
{
    if (position < 0 || position > text.size())
        return {};
    int begin = position;
    while (begin > 0 && !text[begin - 1].isSpace())
        --begin;
    int end = position;
    while (end < text.size() && !text[end].isSpace())
        ++end;
    if (begin == end)
        return {};
    QString word = text.mid(begin, end - begin);
    // Sentence marks after an address are not part of it.
    while (!word.isEmpty() && QStringLiteral(".,;:!?)]'\"").contains(word.back()))
        word.chop(1);
    if (!IsLinkStart(word) || position - begin > word.size())
        return {};
    word.remove(QLatin1Char(' '));
    return word;
}

void RichEdit::mousePressEvent(QMouseEvent* event)
{
    m_pressAt = event->pos();
    QTextEdit::mousePressEvent(event);
}

void RichEdit::keyReleaseEvent(QKeyEvent* event)
{
    // A text that takes no typing (an ended chat's unsent reply) is left to the operator as
    // it stands: a correction there would fail and only move the selection made to copy it.
    if (m_spellEvents && m_editable) {
        // The plug-in may tell the operator something in a box of its own, and the chat may
        // close (and this input go) while that box is up.
        const QPointer<RichEdit> self(this);
        SendToSpellChecker(u"OnKeyUp", VirtualKeyCode(event->key()),
                           reinterpret_cast<std::uintptr_t>(GetPluginWindow()));
        if (!self)
            return;
    }
    QTextEdit::keyReleaseEvent(event);
}

void RichEdit::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_spellEvents && m_editable) {
        const QPointer<RichEdit> self(this);
        SendToSpellChecker(u"OnLButtonUp", 0, reinterpret_cast<std::uintptr_t>(GetPluginWindow()));
        if (!self)
            return;
    }
    if (event->button() == Qt::LeftButton &&
        (event->pos() - m_pressAt).manhattanLength() < QApplication::startDragDistance() &&
        !textCursor().hasSelection()) {
        const QTextCursor at = cursorForPosition(event->pos());
        const QString link = FindLinkAt(toPlainText(), at.position());
        if (!link.isEmpty()) {
            // A link that cannot be opened (another scheme, no program for it) is told.
            if (OpenUrlOrShowError(link.toStdString(), this))
                emit linkOpened(link);
            return;
        }
    }
    QTextEdit::mouseReleaseEvent(event);
}

platform::Menu RichEdit::BuildContextMenu() const
{
    using namespace platform;
    Menu menu = LoadContextMenu();
    const bool selection = textCursor().hasSelection();
    if (!selection) {
        menu.EnableMenuItem(kCmdCopy, MF_BYCOMMAND | MF_GRAYED);
        menu.EnableMenuItem(kCmdCut, MF_BYCOMMAND | MF_GRAYED);
    }
    if (!m_editable || !ClipboardHasText())
        menu.EnableMenuItem(kCmdPaste, MF_BYCOMMAND | MF_GRAYED);
    if (!m_editable)
        menu.EnableMenuItem(kCmdCut, MF_BYCOMMAND | MF_GRAYED);
    if (!m_clearAllowed)
        menu.RemoveMenu(kCmdClear, MF_BYCOMMAND);
    return menu;
}

void RichEdit::contextMenuEvent(QContextMenuEvent* event)
{
    if (!m_contextMenu) {
        event->ignore();
        return;
    }
    // A right click outside the selection moves the caret there first.
    const int position = cursorForPosition(event->pos()).position();
    QTextCursor cursor = textCursor();
    if (position < cursor.selectionStart() || position > cursor.selectionEnd() ||
        !cursor.hasSelection()) {
        cursor.setPosition(position);
        setTextCursor(cursor);
    }
    std::uint32_t context = 0;
    const platform::Menu menu = ExpandContextMenu(event->globalPos(), context);
    // The chat may close while its menu is open: a choice then has no input to act on.
    const QPointer<RichEdit> self(this);
    const auto choice =
        static_cast<int>(platform::ui::TrackPopupMenu(menu, event->globalPos(), this));
    if (!self)
        return;
    OnMenuChoice(choice, context);
}

platform::Menu RichEdit::ExpandContextMenu(const QPoint& globalPosition, std::uint32_t& context)
{
    platform::Menu menu = BuildContextMenu();
    context = 0;
    if (!m_spellEvents)
        return menu;
    PluginPopupMenu popup{sizeof(PluginPopupMenu), &menu, &AppendPluginMenuEntry,
                          &InsertPluginMenuEntry, &CountPluginMenuEntries};
    const PluginPoint cursor{globalPosition.x(), globalPosition.y()};
    SpellExpandMenuRecord record{
        sizeof(SpellExpandMenuRecord), GetPluginWindow(), &popup, &cursor, 0,
        // No replacement is offered for a text that takes none.
        static_cast<std::uint8_t>(m_spellSuggestions && m_editable ? 1 : 0)};
    SendToSpellChecker(u"ExpandMenu", 0, reinterpret_cast<std::uintptr_t>(&record));
    context = record.context;
    return menu;
}

void RichEdit::OnMenuChoice(int id, std::uint32_t context)
{
    // Nothing chosen, or the separator's id.
    if (id == 0 || id == -1 || id == 57696 || OnContextCommand(id))
        return;
    SpellSelectionRecord record{sizeof(SpellSelectionRecord), GetPluginWindow(), context,
                                static_cast<std::uint32_t>(id)};
    SendToSpellChecker(u"SpellingSellection", 0, reinterpret_cast<std::uintptr_t>(&record));
}

bool RichEdit::OnContextCommand(int id)
{
    switch (id) {
    case kCmdClear:
        clear();
        return true;
    case kCmdCopy:
        copy();
        return true;
    case kCmdCut:
        if (m_editable)
            cut();
        return true;
    case kCmdFind:
        ShowFind();
        return true;
    case kCmdPaste:
        if (m_editable)
            PastePlainText();
        return true;
    case kCmdSelectAll:
        selectAll();
        return true;
    default:
        return false;
    }
}

void RichEdit::ShowFind()
{
    const QString title = QString::fromStdString(LoadResString(kCmdFind)).remove('&');
    if (ShowFindBox(m_findDialog, this, title, QStringLiteral("findDialog"), true,
                    [this](const FindRequest& request) {
                        FindNext(request.text, request.down, request.matchCase, request.wholeWord);
                    }))
        m_findRestart = true;
}

bool RichEdit::FindNext(const QString& text, bool down, bool matchCase, bool wholeWord)
{
    QTextDocument::FindFlags flags;
    if (!down)
        flags |= QTextDocument::FindBackward;
    if (matchCase)
        flags |= QTextDocument::FindCaseSensitively;
    if (wholeWord)
        flags |= QTextDocument::FindWholeWords;
    const QTextCursor selection = textCursor();
    const int length = static_cast<int>(toPlainText().size());
    if (m_findRestart) {
        m_findRoundStart = down ? selection.selectionStart() : selection.selectionEnd();
        m_findRestart = false;
    }
    int from;
    if (selection.hasSelection())
        from = down ? selection.selectionStart() + 1 : std::max(selection.selectionStart(), 0);
    else
        from = selection.position();
    // After a wrap the round ends where it began.
    const int limit = m_findRoundStart >= 0 ? (down ? length : 0) : length + m_findRoundStart;
    const auto within = [&](const QTextCursor& match, int lo, int hi) {
        return !match.isNull() && match.selectionStart() >= lo && match.selectionEnd() <= hi;
    };
    QTextCursor match = document()->find(text, from, flags);
    if (text.isEmpty())
        match = QTextCursor();
    bool found = down ? within(match, from, limit) : within(match, limit, from);
    if (!found && !text.isEmpty() && m_findRoundStart > 0) {
        match = document()->find(text, down ? 0 : length, flags);
        found = down ? within(match, 0, m_findRoundStart) : within(match, m_findRoundStart, length);
        m_findRoundStart -= length;
    }
    if (found) {
        setTextCursor(match);
        return true;
    }
    m_findRestart = true;
    QApplication::beep();
    return false;
}

bool RichEdit::PrintTo(QPagedPaintDevice& device) const
{
    device.setPageMargins(QMarginsF(kPrintMarginMm, kPrintMarginMm, kPrintMarginMm, kPrintMarginMm),
                          QPageLayout::Millimeter);
    const std::unique_ptr<QTextDocument> copy(document()->clone());
    // Laid out by pages of the printing rectangle itself, at the printer's resolution: left
    // unpaginated, the copy was given two centimetres more on every side, which left no width
    // for the lines on narrow paper (a receipt roll) and cut what did not fit away.
    copy->documentLayout()->setPaintDevice(&device);
    const QSizeF page(device.width(), device.height());
    copy->setPageSize(page);
    // Painted here rather than by the document, which says nothing when the device cannot be
    // painted on (a printer without an output file keeps no error of its own either).
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    const int pages = std::max(1, copy->pageCount());
    for (int index = 0; index < pages; ++index) {
        if (index > 0 && !device.newPage())
            return false;
        const QRectF view(0, index * page.height(), page.width(), page.height());
        painter.save();
        painter.translate(0, -view.top());
        painter.setClipRect(view);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = view;
        // Text in the screen's colours may be white: paper takes black.
        context.palette.setColor(QPalette::Text, Qt::black);
        copy->documentLayout()->draw(&painter, context);
        painter.restore();
    }
    return painter.end();
}

void RichEdit::PrintContent()
{
    QPrinter printer;
    printer.setDocName(QString::fromStdString(LoadResString(kPrintDocumentText)));
    // The chat window may close while the dialog is open (a sign-out) and takes the dialog,
    // and this input, with it.
    OwnedDialog dialog(new QPrintDialog(&printer, this));
    dialog->setOption(QAbstractPrintDialog::PrintSelection, false);
    dialog->setOption(QAbstractPrintDialog::PrintPageRange, false);
    dialog->setOption(QAbstractPrintDialog::PrintToFile, false);
    if (dialog.Run() != QDialog::Accepted)
        return;
    PrintToPrinter(printer);
}

bool RichEdit::PrintToPrinter(QPrinter& printer)
{
    // A printer that cannot be opened (none installed, one gone) also keeps the error.
    if (printer.isValid() && PrintTo(printer) && printer.printerState() != QPrinter::Error)
        return true;
    Log("The text could not be printed.");
    ShowMessageBoxById(kPrintFailedText, 0, this);
    return false;
}

void RichEdit::ToggleSpelling()
{
    // Switched on, the whole text is checked again: its marks show together, not one by one.
    SendToSpellChecker(u"ChangeSpellCheckEnable", 0,
                       reinterpret_cast<std::uintptr_t>(GetPluginWindow()));
}

int RichEdit::GetSpellingCheck()
{
    if (!GetPluginManager().FindPlugin(kSpellChecker))
        return -1;
    PluginCommandState state{sizeof(PluginCommandState), -1};
    SendPluginCommand(kSpellChecker, u"OnUpdateSpelling", 0,
                      reinterpret_cast<std::uintptr_t>(&state));
    return state.check;
}

void RichEdit::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier) &&
        GetSessionContext().settings.GetBoolSetting("Autoenter")) {
        emit sendRequested();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    {
        // A paste by key (Ctrl+V, Shift+Insert) is an insertion of its own all the same.
        const QScopedValueRollback<bool> typing(m_typing, true);
        // Typed characters that do not fit never go in: the document merges typing into
        // one undo step that a cut afterwards could not join, so Undo would only bring
        // them back to be cut again.
        const QString text = event->text();
        const int room = RoomFor(textCursor());
        // A shortcut (Ctrl or Meta held) is the field's own command, whatever its text; with
        // Alt too it is AltGr on many keyboards, which types its character.
        const bool shortcut =
            event->modifiers().testAnyFlags(Qt::ControlModifier | Qt::MetaModifier) &&
            !event->modifiers().testFlag(Qt::AltModifier);
        const bool printable =
            !shortcut && !text.isEmpty() &&
            std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
        if (printable && m_editable && !isReadOnly() && room < text.size()) {
            const QString kept = Fitting(text, room);
            if (!kept.isEmpty()) {
                QKeyEvent fitting(event->type(), event->key(), event->modifiers(), kept,
                                  event->isAutoRepeat(), static_cast<ushort>(event->count()));
                QTextEdit::keyPressEvent(&fitting);
            }
            event->accept();
        } else {
            QTextEdit::keyPressEvent(event);
        }
    }
    if (!event->text().isEmpty() || enter || event->key() == Qt::Key_Backspace ||
        event->key() == Qt::Key_Delete)
        emit typed();
}

void RichEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // The text control lets a composition in past read-only (it only asks for a selectable
    // text): a character composed as the chat ended would replace the unsent reply there.
    if (isReadOnly()) {
        event->ignore();
        return;
    }
    const QScopedValueRollback<bool> typing(m_typing, true);
    QTextEdit::inputMethodEvent(event);
}

ChatPane::ChatPane(ChatDlg* dlg, QWidget* parent) : QWidget(parent), m_dlg(dlg)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_bar = new MarkupStatic(this);
    m_bar->setObjectName(QStringLiteral("chatBar"));
    m_bar->setFixedHeight(26);
    layout->addWidget(m_bar);
    // The bar's network link opens the network chooser of the chat.
    m_bar->GetMarkupContext().AddHandler(kHyperlinkClickEvent,
                                         [this](MarkupElement& sender, MarkupEventArgs& args) {
                                             if (args.handled || !m_dlg || !sender.HasTag())
                                                 return;
                                             if (sender.GetTag() == "hangup") {
                                                 args.handled = true;
                                                 GetPhoneManager().HangUp();
                                                 return;
                                             }
                                             if (sender.GetTag() != "ChangeProtocol")
                                                 return;
                                             args.handled = true;
                                             m_dlg->OnProtocolMenu();
                                         });
    auto* row = new QHBoxLayout;
    m_input = new RichEdit(this);
    m_input->SetMaxCharacters(static_cast<int>(kMaxMessageCharacters));
    m_input->setObjectName(QStringLiteral("chatInput"));
    m_input->SetSpellEvents(true);
    m_input->SetSpellingSuggestions(true);
    m_input->setMinimumHeight(70);
    row->addWidget(m_input, 1);
    m_send = new QPushButton(QString::fromStdString(LoadResString(kSendText)), this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    row->addWidget(m_send, 0, Qt::AlignBottom);
    layout->addLayout(row, 1);

    connect(m_send, &QPushButton::clicked, this, &ChatPane::OnSend);
    // Enter in the input of an ended chat sends nothing, as its greyed Send button does.
    connect(m_input, &RichEdit::sendRequested, this, [this] {
        if (m_input->IsEditable())
            OnSend();
    });
    // The operator is told in the chat that the rest of a pasted text is not in the input.
    connect(m_input, &RichEdit::limitCut, this, [this] {
        if (m_dlg)
            m_dlg->AddSystemLine(
                FormatResString(kInputCutText, std::to_string(kMaxMessageCharacters)));
    });
    connect(m_input, &RichEdit::typed, this, [this] {
        if (m_dlg && m_input->IsEditable())
            m_dlg->OnLocalTyping();
    });
    connect(m_input, &RichEdit::escapePressed, this, [this] {
        if (!m_dlg)
            return;
        // Through the frame, which hides itself when its last tab goes.
        if (auto* frame = dynamic_cast<ChatFrameWindow*>(m_dlg->GetFrame()))
            frame->CloseTab(m_dlg->GetTabIndex());
    });
    SetChatBar(ChatBarInfo());
}

void ChatPane::OnSend()
{
    // A send that fails says so in a box with its own loop: another operator's sign-in ends
    // the session then, and this pane goes with its chat window.
    const QPointer<ChatPane> self(this);
    if (m_dlg)
        m_dlg->OnSend();
    if (self)
        m_input->setFocus();
}

std::string ChatPane::GetText() const
{
    return m_input->toPlainText().toStdString();
}

void ChatPane::SetText(const std::string& text)
{
    m_input->setPlainText(QString::fromStdString(text));
    m_input->moveCursor(QTextCursor::End);
}

void ChatPane::EnableInput(bool on)
{
    // An ended chat (the visitor left or went to a colleague, the last member left) takes no
    // more typing and sends nothing, but a reply the operator had half typed stays where it
    // can still be selected and copied: a disabled field would show it and lock it away.
    m_input->SetInputOpen(on);
    m_send->setEnabled(on);
}

void ChatPane::ToggleSpelling()
{
    m_input->ToggleSpelling();
}

int ChatPane::GetSpellingCheck() const
{
    return RichEdit::GetSpellingCheck();
}

void ChatPane::SetChatBar(const ChatBarInfo& info)
{
    m_barMarkup = BuildChatHeaderMarkup(info.contactChat && !info.network.empty(), info.statusImage,
                                        info.network, info.typing, info.typingName, info.callParty,
                                        info.supervised);
    m_bar->SetMarkup(m_barMarkup);
}

} // namespace vexlo
