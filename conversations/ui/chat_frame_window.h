#pragma once

// The chat frame on screen: a top-level window whose tabs show chat windows, with a status
// bar. Closing a tab ends that chat's part on the server (and, for a conference, asks
// whether to leave it); closing the frame only hides it, ending every tab's talk. A tab
// holding unread lines reads so until it is looked at. Least form: no menu bar, command
// bars or placement; the frame's commands come with the full chat frame. Main thread.

#include "conversations/chat_frame.h"

#include <QMainWindow>
#include <QTimer>

#include <map>
#include <vector>

class QLabel;
class QTabWidget;

namespace vexlo {

class ChatDlgWindow;

class ChatFrameWindow final : public QMainWindow, public ChatFrame
{
    Q_OBJECT

public:
    // The status bar's network pane.
    static constexpr int kStatusPane = 35190;

    explicit ChatFrameWindow(bool shared);
    ~ChatFrameWindow() override;

    // Installs the factory that makes these frames for the chat manager.
    static void Install();

    QTabWidget* GetTabs() const { return m_tabs; }
    QLabel* GetStatusPane() const { return m_status; }
    // The chat window of a tab; null for an index out of range.
    ChatDlg* GetTabChat(int index) const;
    ChatDlgWindow* GetChatWindow(ChatDlg* dlg) const;

    // ChatFrame
    void AttachChatWindow(ChatDlg* dlg) override;
    void DetachChatWindow(ChatDlg* dlg) override;
    void DestroyChatWindow(ChatDlg* dlg) override;
    int AddTab(ChatDlg* dlg) override;
    void RemoveTab(ChatDlg* dlg) override;
    void RemoveAllTabs() override;
    void SelectTab(int index) override;
    int GetCurrentTab() const override;
    int GetTabCount() const override;
    void SetTabCaption(int index, const std::string& caption) override;
    int GetTabImage(int index) const override;
    void SetTabImage(int index, int image) override;
    void SetTitle(const std::string& title) override;
    void ShowAndActivate() override;
    void Hide() override;
    bool IsVisible() const override;
    void Destroy() override;
    bool StartTimer(int id, int periodMs) override;
    void KillTimer(int id) override;
    bool ShowsTimeStamps() const override;
    void ShowStatusPane(bool show) override;
    void ClearStatusPane() override;
    bool IsTimerRunning(int id) const;

    // The operator closes a tab (its close button).
    void CloseTab(int index);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Renumber();
    void OnCurrentChanged(int index);
    void UpdateTabLook(int index);

    QTabWidget* m_tabs = nullptr;
    QLabel* m_status = nullptr;
    std::map<ChatDlg*, ChatDlgWindow*> m_windows;
    std::vector<ChatDlg*> m_tabChats; // in tab order
    std::map<int, QTimer*> m_timers;
    std::map<ChatDlg*, int> m_images;
    bool m_blinkOn = false;
};

} // namespace vexlo
