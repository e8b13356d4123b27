#pragma once

// The message view of a chat window: the conversation as an HTML page in the embedded
// browser, built from the string table's HTML templates. The chat window decides what to
// show and when; the view renders it. New blocks are appended to the shown document one by
// one; the whole page is written again only at creation, after Clear, after a font change,
// after a shown transcript and when older blocks first leave. The browser is made when the
// view is first shown (a chat in a hidden window keeps its page here) and then gets the
// whole page. Main thread.

#include <QString>
#include <QWidget>

class QDialog;
class QPrinter;

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vexlo {

class ChatDlg;
class MarkupStatic;
class Visitor;
class WebBrowserDlg;

class HtmlChatDlg final : public QWidget
{
    Q_OBJECT

public:
    // Message kinds the chat window gives.
    static constexpr int kKindLocal = 0;
    static constexpr int kKindOffline = 2;

    // The strip along the bottom edge.
    static constexpr int kStripHeight = 5;

    // The blocks a view keeps (and its page shows, and saving writes) are bounded like a
    // moderated room's lines, for a visitor or colleague who writes without end: the newest
    // kMaxBlocks at most, with at most kMaxBodyBytes of page text in all (the newest block
    // stays whatever its size). Older blocks leave a bunch at a time, and a notice on top of
    // the page says so.
    static constexpr std::size_t kMaxBlocks = 5000;
    static constexpr std::size_t kMaxBodyBytes = 32 * 1024 * 1024;

    // Commands: "C&lear Chat Window" and the conference history periods ("chat:" links).
    static constexpr int kCommandClear = 57632;
    static constexpr int kCommandHistoryBeginning = 35494;
    static constexpr int kCommandHistoryYesterday = 35495;
    static constexpr int kCommandHistory7Days = 35496;
    static constexpr int kCommandHistory30Days = 35497;

    // What a conference window gives the view so that it can ask the server for older
    // messages. Each may be empty (then: no group, no first message, nothing stored).
    struct HistorySource
    {
        // The conference's chat group id.
        std::function<std::string()> chatGroup;
        // The time (seconds since 1970, local clock) of the first line shown live; 0: none.
        std::function<std::int64_t()> firstMessageTime;
        // Stores the chosen history start in the window (0: from the beginning).
        std::function<void(std::int64_t)> setHistoryStart;
    };

    // Creates the browser (chat-view mode) and the strip, builds the head and writes the
    // empty page. A conference view starts with every history link offered.
    explicit HtmlChatDlg(ChatDlg* owner, bool conference = false, QWidget* parent = nullptr);
    ~HtmlChatDlg() override;

    ChatDlg* GetOwner() const { return m_owner; }
    bool IsConference() const { return m_conference; }
    WebBrowserDlg* GetBrowserDlg() const { return m_browser; }
    MarkupStatic* GetStrip() const { return m_strip; }

    // Head = page template (font size, title) and, when any history link is offered, the
    // history-links bar.
    void BuildHead();
    // Writes head + pending + body as a new document, scrolls to the end with the flag, then
    // the pending blocks join the body.
    void Render(bool scroll);
    // Writes the html into the shown document (the whole page instead when the rewrite flag
    // is set, clearing the flag). Nothing for empty html.
    void AppendHtml(const QString& html, bool scroll);
    // An information line; nothing for an empty text. The text is shown as typed (escaped).
    void AddInfoLine(const QString& timeText, const QString& text);
    // A message block; nothing for an empty text. No author tag for an empty author. With
    // `inFront` the block waits in front of the body until the next Render.
    void AddMessage(const QString& timeText, int kind, bool scroll, bool inFront,
                    const QString& author, const QString& text);
    // The visitor's pre-chat answers and custom variables as a table.
    void ShowVisitorDetails(const Visitor& visitor);
    // Empties the view; the next append writes the whole page again.
    void Clear();
    // head + the notice of older blocks gone (once any went) + pending + body + tail.
    QString GetPageHtml() const;
    // Whether older blocks left the view since it was made or last cleared.
    bool HasDroppedBlocks() const { return m_droppedBlocks; }
    // Rebuilds the strip's markup (colour theme change).
    void RefreshStrip();

    // A closed chat keeps its hidden window for a reopen, but not its page: the engine lets
    // the page go (and with it the page's renderer process and its memory) while the view
    // keeps the conversation's text. The next show loads the page again and writes it whole,
    // with the lines that came in meanwhile. Nothing while the view is shown or has no page;
    // while the page is printing, it goes once the print is done.
    void DiscardPage();
    bool IsPageDiscarded() const { return m_discarded; }

    // A font change: the head again, the page written and scrolled to the end; the next
    // append writes the whole page.
    void ApplyFont();
    // After a transcript's lines were put in front: the head again and the page written
    // without scrolling; the next append writes the whole page.
    void RenderTranscript();

    // The rewrite flag: the next append writes the whole page.
    void SetRewrite() { m_rewrite = true; }
    bool GetRewrite() const { return m_rewrite; }

    // The history-link flags.
    bool GetHistoryBeginning() const { return m_historyBeginning; }
    bool GetHistoryYesterday() const { return m_historyYesterday; }
    bool GetHistory7Days() const { return m_history7Days; }
    bool GetHistory30Days() const { return m_history30Days; }

    void SetHistorySource(HistorySource source) { m_historySource = std::move(source); }
    // Commands 35494 to 35497: narrows the offered periods and asks the server for the
    // conference's older messages. `now` is the local time in seconds (-1: the clock).
    // False for any other command.
    bool OnHistoryCommand(int commandId, std::int64_t now = -1);
    // Commands of the view (57632 and 35494 to 35497); false for any other.
    bool OnCommand(int commandId);

    // The find box of the page (made on first use): the next match of its text is selected.
    void ShowFind();
    QDialog* GetFindDialog() const { return m_findDialog; }
    // Selects the next match in the page; done gets whether there was one (a beep when not).
    void FindNext(const QString& text, bool backward, bool matchCase,
                  std::function<void(bool found)> done = {});
    // Asks for a printer and prints the page; a failure is shown in a message box.
    void PrintContent();
    // Prints the page on the printer; done gets whether it was printed. False at once
    // without a browser.
    bool PrintTo(QPrinter* printer, std::function<void(bool ok)> done);

    // A link clicked in the page: "chat:" links run their command, any other address is
    // opened outside the program; the view itself never navigates.
    void OnLinkClicked(const QString& address);

    // The HTML of a message text: links as anchors, emoticons (when on) as pictures, the
    // rest escaped. The one-argument form reads "EnableEmoticons".
    static QString FormatText(const QString& text, bool emoticons);
    static QString FormatText(const QString& text);
    // "&", "<", ">" as entities, CR LF and LF as line breaks.
    static QString EscapeHtml(const QString& text);
    // The raw text with emoticons as pictures and the pieces between them escaped.
    static QString EscapeWithEmoticons(const QString& text);

    const QString& GetHead() const { return m_head; }
    const QString& GetBody() const { return m_body; }
    const QString& GetPending() const { return m_pending; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void OnLoadFinished(bool ok);

private:
    // Writes the html into the shown document; a clearing write (whose html is always the
    // whole page) replaces the document. Without a document yet, the whole page is written
    // once the browser has one.
    void WriteDocument(const QString& html, bool clear);
    // Adds a block (a message, a line, a table) at the end of the body and writes it.
    void AppendBlock(const QString& html, bool scroll);
    // Drops the oldest bunches of the body beyond the bounds, never the newest bunch; how
    // many went.
    std::size_t DropOldestBunches();
    bool IsBodyOverBounds() const;
    // The notice on top of the page once older blocks went; empty before.
    QString DroppedNotice() const;
    // The page as a clearing write shows it: head, lines in front, the body's blocks.
    QString WholePage() const;
    void ScrollToEnd();
    void SetAllHistoryFlags();

    ChatDlg* m_owner = nullptr;
    bool m_conference = false;
    WebBrowserDlg* m_browser = nullptr;
    QDialog* m_findDialog = nullptr;
    MarkupStatic* m_strip = nullptr;
    QString m_head;
    QString m_body;
    QString m_pending;
    QString m_tail;
    // Where each bunch of blocks starts in m_body, and how many blocks each holds.
    static constexpr int kBlocksPerBunch = 50;
    static inline const QString kBunchStart = QStringLiteral("<div class='bunch'>");
    std::vector<qsizetype> m_bunchStarts;
    std::vector<int> m_bunchBlocks;
    std::size_t m_blocks = 0; // in m_body
    // Where each block waiting in front starts in m_pending.
    std::vector<qsizetype> m_pendingStarts;
    bool m_droppedBlocks = false;
    bool m_rewrite = false;
    // The document is open for our writes (a clearing write succeeded since the last load).
    bool m_documentOpen = false;
    // A blank document was asked for; the whole page is written when it has loaded.
    bool m_waitingForDocument = false;
    bool m_scrollWhenLoaded = false;
    // The engine's process that showed the page ended: the next write loads the page anew
    // (scripts sent to the dead page would be lost).
    bool m_pageEnded = false;
    // The page was let go while the view is hidden; nothing is written until the next show.
    bool m_discarded = false;
    // Prints the engine has not answered yet; a page to let go meanwhile goes after them.
    int m_printsRunning = 0;
    bool m_discardWhenPrinted = false;
    bool m_historyBeginning = false;
    bool m_historyYesterday = false;
    bool m_history7Days = false;
    bool m_history30Days = false;
    HistorySource m_historySource;
};

} // namespace vexlo
