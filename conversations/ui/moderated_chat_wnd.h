#pragma once

// The windows of the moderated chats: the list of chats to join (ModeratedChatsDlg), a
// room's window (ModeratedChatWnd: the conversation view, the questions list, the
// participants list and the input pane, docked), and the reason asked when a room is
// stopped (ModeratedDropDlg). InstallModeratedChatWindows hands their makers to the chat
// info registry. Main thread.

#include "controls/abstract_list.h"
#include "controls/dialog.h"
#include "controls/header_strip.h"
#include "conversations/chat_info_registry.h"
#include "conversations/moderated_chat.h"

#include <QMainWindow>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QPushButton;
class QTimer;
class QTextEdit;
class QToolButton;
class QLineEdit;

namespace vexlo {

class RichEdit;

// The report of the chats in the list dialog.
class ModeratedChatsReport final : public AbstractList
{
    Q_OBJECT

public:
    explicit ModeratedChatsReport(QWidget* parent = nullptr);
    void CreateReport() override;
    std::string GetLayoutName() const override { return {}; }
    void CreateColumns();
};

class ModeratedChatsDlg final : public Dialog, public ModeratedChatsList
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34268;
    static constexpr int kReportId = 844;
    static constexpr int kJoinId = 636;

    explicit ModeratedChatsDlg(QWidget* parent = nullptr);
    ~ModeratedChatsDlg() override;
    bool OnInitDialog() override;

    void AddRow(const ChatInfo& info) override;
    void RemoveAllRows() override;
    void RefreshTexts() override;
    void Raise() override;
    void Destroy() override;
    void* GetHandle() override { return static_cast<QWidget*>(this); }

    // "VAZO0065C" for the chat of the row last clicked; false when none, or when it could
    // not be sent (a box then says so). While the chat's join is on its way it is not sent
    // again (a box says it still waits): the second would be answered as a room already
    // moderated, the operator's own.
    bool JoinChat();
    void JoinRefused(const std::string& chatId) override { m_joining.erase(chatId); }
    void JoinsUnanswered() override { m_joining.clear(); }
    void SelectChat(const std::string& chatId) { m_selected = chatId; }
    const std::string& GetSelectedChat() const { return m_selected; }

    ModeratedChatsReport* GetReport() const { return m_report; }
    QPushButton* GetJoinButton() const { return m_join; }

    // "%Y-%m-%d %H:%M:%S" of a 14-digit time; "$" and unreadable ones empty; a text of
    // another length as it is.
    static QString FormatChatTime(const std::string& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    HeaderCtrl m_header;
    QLabel* m_prompt = nullptr;
    ModeratedChatsReport* m_report = nullptr;
    QPushButton* m_join = nullptr;
    QPushButton* m_close = nullptr;
    std::string m_selected;
    bool m_destroyed = false;
    std::set<std::string> m_joining; // the chats whose join was sent and not answered
};

// The questions of a moderated room.
class ModeratedListControl final : public AbstractList
{
    Q_OBJECT

public:
    ModeratedListControl(ModeratedChat& room, QWidget* parent = nullptr);
    void CreateReport() override;
    std::string GetLayoutName() const override { return {}; }
    std::string GetListName() const override { return "ModeratedMessagesList"; }
    void Reload() override;
    // The rows again from the room's questions.
    void FillRows();
    void AcceptQuestion(int index);
    void RemoveQuestion(int index);
    ModeratedChat& GetRoom() { return m_room; }
    // Whether a click or double click may pass on the question at this index: one mouse
    // gesture passes on one question at most, and only the one its press was on.
    bool MayPassOn(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A question the moderator picked, told by what it is: a visitor may send one line twice
    // in a second, and two questions alike in all they hold are told apart by their place
    // among them.
    struct Pick
    {
        ModeratedQuestion question;
        int twin = 0; // how many like it come before it
    };
    struct Picks
    {
        std::optional<Pick> focused;
        std::vector<Pick> selected;
        // The question first in view when the list is scrolled down: an answer above it
        // would otherwise put another in its place.
        std::optional<Pick> firstShown;
    };
    Picks TakePicks();
    void FillRows(const Picks& picks);

    ModeratedChat& m_room;
    bool m_pressed = false;
    // The question under the last press (none when it hit no row) and whether that gesture
    // already passed a question on.
    std::optional<ModeratedQuestion> m_pressedQuestion;
    bool m_gestureActed = false;
};

// The participants of a room.
class ModeratedVisitorsControl final : public AbstractList
{
    Q_OBJECT

public:
    ModeratedVisitorsControl(ModeratedChat& room, QWidget* parent = nullptr);
    void CreateReport() override;
    std::string GetLayoutName() const override { return {}; }
    std::string GetListName() const override { return "ModeratedClientsList"; }
    void Reload() override;
    // A row for a known visitor (its nick, bold red when VIP) or contact (its name, bold
    // blue); nobody else gets one, and an id gets one row.
    bool AddParticipant(const std::string& memberId);
    void RemoveParticipant(const std::string& memberId);
    bool HasParticipant(const std::string& memberId) const;
    ModeratedChat& GetRoom() { return m_room; }

private:
    ModeratedChat& m_room;
};

class ModeratedDropDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34293;
    static constexpr int kReasonId = 822;

    explicit ModeratedDropDlg(QWidget* parent = nullptr);
    bool OnInitDialog() override;
    // Read after OK.
    std::string reason;
    QLineEdit* GetEdit() const { return m_edit; }

private:
    HeaderCtrl m_header;
    QLineEdit* m_edit = nullptr;
};

class ModeratedChatWnd final : public QMainWindow, public ModeratedChatView
{
    Q_OBJECT

public:
    enum : int {
        kCmdStopChat = 32835,
        kCmdSendText = 32838,
        kCmdAutoenter = 32837,
        kCmdSaveChat = 32840,
        kCmdCloseWindow = 32839,
        kCmdClear = 57632,
        kCmdAlwaysOnTop = 32844,
        kCmdSounds = 32858,
        kCmdTimestamp = 32845,
        kCmdUndo = 57643,
        kCmdFind = 57636,
        kCmdCut = 57635,
        kCmdCopy = 57634,
        kCmdPaste = 57637,
        kCmdSelectAll = 57642,
        kCmdPreferences = 32841,
        kCmdFirstTheme = 32979,
        kCmdLastTheme = 32983,
        kCmdAddOns = 32941,
        kCmdCheckForUpdate = 32786,
        kCmdTipOfTheDay = 32964,
        kCmdReportProblem = 34213,
        kCmdContents = 32820,
        kCmdDiagnostics = 32887,
        kCmdSpelling = 34177,
    };
    // What the main window receives for Preferences.
    static constexpr int kMainPreferences = 32783;

    ModeratedChatWnd(ModeratedChat& room, QWidget* parent);
    ~ModeratedChatWnd() override;

    // --- the room's view ---------------------------------------------------------------
    void AppendLine(const ModeratedLine& line) override;
    void DropOldestLines(std::size_t count) override;
    void QuestionsChanged() override;
    void AddParticipant(const std::string& memberId) override;
    void RemoveParticipant(const std::string& memberId) override;
    void SetActive(bool active) override;
    void ShowAndRaise() override;
    bool IsShown() const override { return isVisible() && !isMinimized(); }
    void SetTitle(const std::string& title) override;
    void Alert() override;
    void ShowStatus(const std::string& text) override;
    bool AskStopReason(std::string& reason) override;
    void Refresh() override;
    void RoomDestroyed() override;
    void ShowSecurePane(bool show) override;
    QWidget* GetWindow() override { return this; }

    void SendText();
    ModeratedChat* GetRoom() const { return m_room; }
    QTextEdit* GetConversation() const;
    RichEdit* GetInput() const { return m_input; }
    QPushButton* GetSendButton() const { return m_send; }
    ModeratedListControl* GetQuestions() const { return m_questions; }
    ModeratedVisitorsControl* GetVisitors() const { return m_visitors; }
    QAction* GetAction(int command) const;
    // Whether the edit commands act on the input (else on the conversation).
    bool IsInputActive() const { return m_inputActive; }
    // Enables and checks the menu items as the room, the rights and the settings are now.
    void UpdateMenuStates();
    // The "SSL connection" indicator of the status bar.
    QLabel* GetSecurePane() const { return m_securePane; }
    // The flashing a line of the room starts (timer 1001) runs until the window is looked at.
    bool IsFlashing() const;
    void StopFlashing();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape closes the window, as its caption's close does.
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildMenus();
    // Send Text and Stop Chat follow whether the room runs.
    void EnableRoomActions(bool active);
    void SaveChat();
    void OnFlashTick();

    ModeratedChat* m_room;
    RichEdit* m_conversation = nullptr;
    RichEdit* m_input = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_close = nullptr;
    QToolButton* m_toggle = nullptr;
    QLabel* m_securePane = nullptr;
    QTimer* m_flashTimer = nullptr;
    // The task-bar entry was flashed since the flashing began: its end activates the window.
    bool m_flashed = false;
    ModeratedListControl* m_questions = nullptr;
    ModeratedVisitorsControl* m_visitors = nullptr;
    std::map<int, QAction*> m_actions;
    // The input pane was the last of the window's panes to take the focus.
    bool m_inputActive = false;
    // How many paragraphs of the view each line shown takes, oldest first.
    std::deque<int> m_lineBlocks;
};

// Hands the makers of the list and of the rooms' windows (owned by the main window) to the
// chat info registry; null removes them.
void InstallModeratedChatWindows(QWidget* mainWindow);

} // namespace vexlo
