#pragma once

// The lower part of a chat window: the chat bar (network, typing and supervision notices),
// the operator's input field (RichEdit) and the send button. Enter sends while the frame
// sends on Enter ("Autoenter"); Shift+Enter and every other key tell the chat window that
// the operator types; Escape closes the chat's tab.
//
// RichEdit is the program's text field for chats and histories: the chat font, paste of
// plain text only, links opened with a click, the edit context menu, a find box that wraps
// once, coloured appending and printing. A spell-checker plug-in ("SpellChecker") follows
// the typing, marks misspelt words and adds its items to the context menu; it reaches the
// text through a message window of the field. Main thread.

#include "platform/menu/menu.h"
#include "platform/win/message.h"

#include <cstdint>

#include <QTextEdit>
#include <QWidget>

#include <utility>
#include <vector>

class QDialog;
class QLineEdit;
class QPagedPaintDevice;
class QPrinter;
class QPushButton;

namespace vexlo {

class ChatDlg;
class MarkupStatic;
struct ChatBarInfo;

class RichEdit final : public QTextEdit
{
    Q_OBJECT

public:
    // The edit context menu and its commands.
    static constexpr platform::UINT kContextMenuId = 241;
    enum : int {
        kCmdClear = 57632,
        kCmdCopy = 57634,
        kCmdCut = 57635,
        kCmdFind = 57636,
        kCmdPaste = 57637,
        kCmdSelectAll = 57642,
    };
    // Chat font sizes in points, normal and large ("UseChatLargeFont").
    static constexpr double kFontPoints = 9.0;
    static constexpr double kLargeFontPoints = 12.5;

    // The name of the spell-checker plug-in.
    static constexpr const char16_t* kSpellChecker = u"SpellChecker";

    explicit RichEdit(QWidget* parent = nullptr);
    ~RichEdit() override;

    // Owner's options.
    void SetContextMenuOn(bool on) { m_contextMenu = on; }
    // Key releases, clicks and the context menu go to the spell checker.
    void SetSpellEvents(bool on) { m_spellEvents = on; }
    // The spell checker offers suggestions for the word at the caret in the context menu.
    void SetSpellingSuggestions(bool on) { m_spellSuggestions = on; }
    void SetEditable(bool on);
    bool IsEditable() const { return m_editable; }
    // The input of a chat that ended (on false): it takes no typing and looks greyed as a
    // disabled field does, while its text can still be selected and copied; true: an input
    // again.
    void SetInputOpen(bool on);
    void SetClearAllowed(bool on) { m_clearAllowed = on; }
    // The most characters the edit takes (0: no limit); what is typed or pasted beyond it is
    // left out, so that the text can always be sent. A text pasted, dropped or put in by the
    // program that loses its end so says once (limitCut); a key typed at the limit does not.
    void SetMaxCharacters(int count);

    // The chat font ("Tahoma" where installed) at the size the settings ask for.
    void ApplyChatFont();
    // Adds the text at the end in that colour (and bold), keeping the format typed with;
    // the length of the whole text afterwards, 0 for an empty text.
    int AppendColoredText(const QString& text, const QColor& colour, bool bold, bool scroll);
    // Puts the clipboard's text (only text, never pictures or markup) in place of the
    // selection, as one undo step.
    void PastePlainText();
    // The context menu as it would open now, with what cannot be done disabled.
    platform::Menu BuildContextMenu() const;
    // The context menu with the spell checker's items (with spell events on); context is
    // what the plug-in wants back with its chosen item.
    platform::Menu ExpandContextMenu(const QPoint& globalPosition, std::uint32_t& context);
    // Runs a command of the context menu; false for an id it does not know.
    bool OnContextCommand(int id);
    // A chosen menu item: the field's own command, else the spell checker's.
    void OnMenuChoice(int id, std::uint32_t context);
    // The window through which a plug-in reads and changes the text (made on first use).
    platform::HWND GetPluginWindow();
    // The ranges the spell checker marked as misspelt, in order.
    std::vector<std::pair<int, int>> GetSpellMarks() const;
    // Spelling on or off (command 34177) for this field: the spell checker switches itself.
    void ToggleSpelling();
    // The check mark of command 34177: 1 or 0 as the spell checker says, -1 when none is
    // loaded (the mark is then left as it is).
    static int GetSpellingCheck();
    // The find box, made on first use.
    void ShowFind();
    QDialog* GetFindDialog() const { return m_findDialog; }
    // Finds the next match from the selection; wraps to the start of the round once, then
    // fails (with a beep) and the next search starts a new round.
    bool FindNext(const QString& text, bool down, bool matchCase, bool wholeWord);
    // Prints the whole text on the device, half an inch from each edge; false when the
    // device could not be painted on or refused a page.
    bool PrintTo(QPagedPaintDevice& device) const;
    // Asks for a printer and prints.
    void PrintContent();
    // Prints on the printer the print dialog set up; false, and the operator is told, when
    // it is no printer or could not take the job.
    bool PrintToPrinter(QPrinter& printer);

    // The link (address with blanks removed) at a text position; empty when there is none.
    static QString FindLinkAt(const QString& text, int position);

signals:
    void sendRequested();
    void typed();
    void escapePressed();
    void linkOpened(const QString& address);
    // An insertion other than typing went beyond the most characters: its end was left out.
    void limitCut();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void CutToLimit(int position, int added);
    // Puts the text in place of the selection, as one insertion however often the document
    // reports it: a cut tells once, afterwards.
    void InsertText(const QString& text);
    // How many characters an insertion in place of the cursor's selection may add.
    int RoomFor(const QTextCursor& cursor) const;
    // The start of text that takes at most room places.
    static QString Fitting(const QString& text, int room);
    int m_maxCharacters = 0;
    // Typing goes on (a key or an input method's text): its cuts say nothing.
    bool m_typing = false;
    // An insertion goes on, and whether the limit cut it.
    bool m_inserting = false;
    bool m_insertionCut = false;
    platform::LRESULT OnPluginMessage(platform::UINT message, platform::WPARAM wParam,
                                      platform::LPARAM lParam);
    bool SendToSpellChecker(const char16_t* command, std::uintptr_t value, std::uintptr_t data);
    void MarkMisspelt(int start, int end);
    void ShowPendingMarks();
    // The marks as the spell checker left them, shown or about to be.
    QList<QTextEdit::ExtraSelection> CurrentMarks() const;

    // The marks the spell checker sends during one of its calls are shown once, when the
    // call returns: shown one by one, each lays every mark out again, and a long text full
    // of unknown words took a noticeable pause per key.
    QList<QTextEdit::ExtraSelection> m_pendingMarks;
    bool m_marksPending = false;
    int m_spellCallDepth = 0;

    bool m_contextMenu = true;
    bool m_spellEvents = false;
    bool m_spellSuggestions = false;
    platform::HWND m_pluginWindow = nullptr;
    bool m_editable = true;
    bool m_clearAllowed = false;
    QDialog* m_findDialog = nullptr;
    bool m_findRestart = true;
    int m_findRoundStart = 0;
    QPoint m_pressAt;
};

class ChatPane final : public QWidget
{
    Q_OBJECT

public:
    // The send button's command.
    static constexpr int kSendCommand = 32838;

    ChatPane(ChatDlg* dlg, QWidget* parent = nullptr);

    RichEdit* GetInput() const { return m_input; }
    QPushButton* GetSendButton() const { return m_send; }
    MarkupStatic* GetChatBar() const { return m_bar; }
    // The page the chat bar shows.
    const std::string& GetChatBarMarkup() const { return m_barMarkup; }

    std::string GetText() const;
    void SetText(const std::string& text);
    void EnableInput(bool on);
    void SetChatBar(const ChatBarInfo& info);
    // Spelling on or off (command 34177): the spell checker switches itself. Its check mark:
    // 1 or 0 as the spell checker says, -1 when none is loaded.
    void ToggleSpelling();
    int GetSpellingCheck() const;

private:
    void OnSend();

    ChatDlg* m_dlg;
    MarkupStatic* m_bar = nullptr;
    std::string m_barMarkup;
    RichEdit* m_input = nullptr;
    QPushButton* m_send = nullptr;
};

} // namespace vexlo
