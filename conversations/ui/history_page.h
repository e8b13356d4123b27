#pragma once

// The chat history of one person: a search box with "Find", "Show only chats with me" (only
// with the right HISTORY_VIEW_ALL_HISTORY), the chats found on the server and in the local
// archive (newest first, grouped by date), a coloured preview of the focused chat, "Show next
// 25 chats", and the transcript window (ChatHistoryDlg) that a double-click opens. It is a
// page: the visitor's transcript window (CHistoryDlg) holds one, and a contact's details
// window embeds one as its "Chat History" tab (SetRizerod with the contact, ClearResults
// when the contact changes). Main thread.

#include "contacts/rizerod_store.h"
#include "conversations/history_search.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QMainWindow;
class QPushButton;
class QSplitter;
class QTimer;
class QToolBar;

namespace vexlo {

namespace platform::ui {
class StatusBar;
}

class ChatHistoryDlg;
class ReportControl;
class ReportRecord;
class ReportRow;
class RichEdit;

class HistoryPage final : public QWidget, public HistoryResultsView
{
    Q_OBJECT

public:
    static constexpr int kTemplateId = 32009;
    // Controls.
    static constexpr int kSearchEditId = 902;
    static constexpr int kFindId = 901;
    static constexpr int kOnlyWithMeId = 660;
    static constexpr int kReportId = 638;
    static constexpr int kNextLinkId = 35397;
    static constexpr int kPreviewId = 903;
    // The most characters the search box takes.
    static constexpr int kMaxSearchChars = 1000;
    // Items of a row.
    enum Item {
        kTranscriptItem = 0,
        kNetworkItem = 1,
        kDateItem = 2,
        kChatItem = 3,
        kMembersItem = 4,
        kConferenceItem = 5,
        kVisitorItem = 6,
    };
    // Context menu commands.
    static constexpr int kOpenCommand = 34500;
    static constexpr int kTogglePreviewCommand = 34497;
    static constexpr int kToggleGroupByCommand = 34498;

    explicit HistoryPage(QWidget* parent = nullptr);
    ~HistoryPage() override;

    // Prepares the page for the person and starts the first search.
    void SetRizerod(const Rizerod& contact, QWidget* ownerDialog = nullptr);
    // Keeps the person, empties the list ("Click 'Find' button to download chat history");
    // searches nothing.
    void ClearResults(const Rizerod& contact);
    // "Find", Enter in the search box, a click on the check box.
    void OnFind();
    // "Show next 25 chats".
    void ShowNextPage();
    void ShowChats(const std::vector<HistoryChat>& chats) override;

    // The neighbouring chat row becomes focused (Next: the row above, Previous: the row
    // below); false when there is none. serverStamps (when given): the chat's stamps are
    // by the server's clock (not a chat of the local archive).
    bool GetNextChat(std::string& date, std::string& members, std::string& transcript,
                     std::string& conferenceId, bool* serverStamps = nullptr);
    bool GetPreviousChat(std::string& date, std::string& members, std::string& transcript,
                         std::string& conferenceId, bool* serverStamps = nullptr);
    // Whether GetNextChat or GetPreviousChat has a row to go to; moves nothing.
    bool HasNextChat() const { return HasNeighbourChat(-1); }
    bool HasPreviousChat() const { return HasNeighbourChat(1); }
    // A double-click: the row's chat in the transcript window.
    void OpenChat(ReportRow* row);
    // The right-click menu of a row at a screen point.
    void ShowRowMenu(ReportRow* row, const QPoint& globalPoint);

    // Renders a transcript into a rich edit: per entry the readable stamp (the full date for
    // the first one of each day), the author and the message, in their colours. serverStamps:
    // the stamps are by the server's clock (false for a chat of the local archive).
    static void RenderTranscript(RichEdit& edit, const std::string& transcript,
                                 bool serverStamps = true);

    HistorySearch& GetSearch() { return m_search; }
    ReportControl& GetReport() const { return *m_report; }
    QLineEdit* GetSearchEdit() const { return m_searchEdit; }
    QPushButton* GetFindButton() const { return m_find; }
    QCheckBox* GetOnlyWithMe() const { return m_onlyWithMe; }
    QLabel* GetNextLink() const { return m_nextLink; }
    RichEdit* GetPreview() const { return m_preview; }
    ChatHistoryDlg* GetTranscriptWindow() const { return m_transcriptWindow; }
    bool IsPreviewShown() const;
    QWidget* GetOwnerDialog() const { return m_ownerDialog; }

private:
    friend class ChatHistoryDlg;

    void CreateColumns();
    // A row of the local archive listed before its history was cleared.
    bool IsClearedLocalChat(const ReportRecord* record) const;
    // For such a row: tells the operator the chat is gone and searches again; true then.
    bool RefreshClearedLocalChat(const ReportRecord* record);
    void RefreshPreview();
    void TogglePreview();
    void ToggleGroupBy();
    bool HasNeighbourChat(int step) const;
    bool MoveFocus(int step, std::string& date, std::string& members, std::string& transcript,
                   std::string& conferenceId, bool* serverStamps);

    HistorySearch m_search;
    std::optional<Rizerod> m_contact;
    QPointer<QWidget> m_ownerDialog;
    QPointer<ChatHistoryDlg> m_transcriptWindow;
    QLineEdit* m_searchEdit = nullptr;
    QPushButton* m_find = nullptr;
    QCheckBox* m_onlyWithMe = nullptr;
    ReportControl* m_report = nullptr;
    QLabel* m_nextLink = nullptr;
    RichEdit* m_preview = nullptr;
    QSplitter* m_splitter = nullptr;
    bool m_selectFirst = false;
    // The failed read of the local archive was told in a box during this run.
    bool m_archiveFailureTold = false;
    // The same for a failed search of the server.
    bool m_serverFailureTold = false;
    // The lines the archive kept aside were told while the page lived.
    bool m_unreadLinesTold = false;
    // The same for the lines that wait to move into the archive.
    bool m_waitingLinesTold = false;
};

// One found chat in full: date, conference id, members and the transcript, with previous and
// next chat of its page, find, print and "Save As..." (UTF-8 text without byte-order mark).
// Modeless; one per page, reused for later chats; deleted when closed. Where the operator
// left its toolbar (shown or hidden, the side it docks at) is kept under "HistoryBar" when
// the window closes and taken again by the next one.
class ChatHistoryDlg final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kTemplateId = 571;
    static constexpr int kTranscriptId = 903;
    static constexpr int kDateId = 904;
    static constexpr int kConferenceId = 807;
    static constexpr int kMembersId = 905;
    // Menu and toolbar commands.
    static constexpr int kSaveAsCommand = 34491;
    static constexpr int kPrintCommand = 34511;
    static constexpr int kCloseCommand = 34492;
    static constexpr int kSearchCommand = 34493;
    static constexpr int kCopyCommand = 34496;
    static constexpr int kNextChatCommand = 34494;
    static constexpr int kPreviousChatCommand = 34495;
    static constexpr int kToolbarCommand = 59392;
    // The registry key the command-bar layout is kept under.
    static constexpr const char* kBarLayoutKey = "HistoryBar";
    // How often the commands' enabled and checked states follow the window and its page.
    static constexpr int kStateRefreshMs = 500;
    // The application's help commands, carried out by the main window: contents, welcome
    // screen, tip of the day, check for update, report a problem, diagnostics, about.
    static constexpr int kHelpCommands[] = {32820, 35075, 32964, 32786, 34213, 32887, 57664};

    // The save dialog: the path chosen (empty: cancelled); tests install their own.
    using SaveFileChooser = std::function<std::string(QWidget* owner, const QString& proposed)>;
    static void SetSaveFileChooser(SaveFileChooser chooser);

    explicit ChatHistoryDlg(HistoryPage* owner, QWidget* parent = nullptr);
    ~ChatHistoryDlg() override;

    void ShowChat(const std::string& date, const std::string& members,
                  const std::string& transcript, const std::string& conferenceId,
                  bool serverStamps = true);
    // Runs a command of the menu or the toolbar; false when it is not one.
    bool OnCommand(int id);
    // Writes the transcript's text to the file (UTF-8, no byte-order mark, CR LF line ends);
    // false when it could not be written.
    bool SaveTranscript(const std::string& path) const;
    // The owner page went away.
    void DetachOwner() { m_owner = nullptr; }

    HistoryPage* GetOwner() const { return m_owner; }
    RichEdit* GetTranscript() const { return m_transcript; }
    QLabel* GetDateField() const { return m_date; }
    QLabel* GetConferenceField() const { return m_conference; }
    QLabel* GetMembersField() const { return m_members; }
    QToolBar* GetToolbar() const { return m_toolbar; }
    // Enables and checks the bars' commands as the window and its page are now (the
    // refresh timer runs it).
    void UpdateCommandState();
    // The transcript's text as saved.
    std::string GetTranscriptText() const;

    // Escape, the window's close button and "Close" alike keep the bars' layout.
    void reject() override;

private:
    void ShowNeighbour(bool next);
    void LoadBarLayout();
    void SaveBarLayout() const;

    HistoryPage* m_owner;
    RichEdit* m_transcript = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_conference = nullptr;
    QLabel* m_members = nullptr;
    QToolBar* m_toolbar = nullptr;
    QMainWindow* m_bars = nullptr;
    platform::ui::StatusBar* m_statusBar = nullptr;
    QTimer* m_stateTimer = nullptr;
};

// Puts the page on the contact window's "Chat History" tab (windows made afterwards).
void InstallRizerodHistoryTab();

} // namespace vexlo
