#pragma once

// The chat frame on screen: a top-level window whose tabs show chat windows, with the chat
// menu bar (pruned by the operator's rights) and a status bar. Closing a tab ends that
// chat's part on the server (and, for a conference, asks whether to leave it); closing the
// frame only hides it, ending every tab's talk. A tab holding unread lines blinks until it
// is looked at; a frame behind other windows flashes in the task bar. The frame reopens
// where the last one was closed ("ChatWindow"/"Placement"); a second frame opens 20 pixels
// lower right of the one before. Main thread.

#include "conversations/chat_frame.h"

#include "platform/menu/menu.h"

#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QTabWidget>
#include <QTimer>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

class QLabel;

namespace vexlo {

namespace platform::ui {
class CommandRouter;
}

class ChatDlgWindow;
class ChatFrameWindow;

// The frame's tab control: a click on another tab selects it through the frame, the close
// buttons close through the frame, and every change of the tabs renumbers the chat windows.
class FrameTabControl final : public QTabWidget
{
    Q_OBJECT

public:
    explicit FrameTabControl(ChatFrameWindow* frame);

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    ChatFrameWindow* m_frame;
};

// A window's normal place as the 44 bytes stored under "ChatWindow"/"Placement": the
// structure's length, flags, show state, minimised and maximised positions and the normal
// rectangle (left, top, right, bottom), eleven 32-bit little-endian numbers.
struct WindowPlacement
{
    static constexpr std::size_t kSize = 44;
    std::uint32_t flags = 0;
    std::uint32_t showCmd = 1;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::array<std::uint8_t, kSize> Encode() const;
    // Nothing for a value of another length than 44 bytes.
    static std::optional<WindowPlacement> Decode(const std::vector<std::uint8_t>& bytes);
};

// Centres the window on the screen when any of its edges lies outside the virtual screen;
// true when it moved.
bool RuzaruWindowOnVirtualScreen(QWidget* window);

class ChatFrameWindow final : public QMainWindow, public ChatFrame
{
    Q_OBJECT

public:
    // The status bar's network pane.
    static constexpr int kStatusPane = 35190;
    // The frame's menu bar.
    static constexpr platform::UINT kMenuId = 244;
    static constexpr int kDefaultWidth = 616;
    static constexpr int kDefaultHeight = 620;
    // How far a new frame opens from the one made before it.
    static constexpr int kCascade = 20;

    explicit ChatFrameWindow(bool shared);
    ~ChatFrameWindow() override;

    // Installs the factory that makes these frames for the chat manager.
    static void Install();

    QTabWidget* GetTabs() const { return m_tabs; }
    platform::ui::CommandRouter& GetRouter() const { return *m_router; }
    // The menu bar's menu as loaded (after pruning).
    const platform::Menu& GetMenu() const { return m_menu; }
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
    // The picture a tab image stands for.
    static QIcon TabIcon(int image);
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
    void LoadMenuBar() override;
    bool HandleForwardedCommand(int commandId) override;

    // The operator closes a tab (its close button).
    void CloseTab(int index);
    void StopFlashing();
    void Renumber();
    // The chat window of the current tab, or null.
    ChatDlg* GetCurrentChatWindow() const;

    void RestorePlacement();
    void SavePlacement();
    // The place given to the next frame follows the one made before it; tests start over.
    static void ForgetLastFrame();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnCurrentChanged(int index);
    void UpdateTabLook(int index);
    void OnFlashTick();
    void RegisterCommands();
    void ToggleSetting(const char* key);
    void ClearCurrentChat();
    void FocusCurrentInput();
    // The frame was closed: what it holds only to be shown goes until it shows again.
    void ReleaseWhileClosed();

    FrameTabControl* m_tabs = nullptr;
    platform::ui::CommandRouter* m_router = nullptr;
    platform::Menu m_menu;
    bool m_flashWasActive = false;
    QLabel* m_status = nullptr;
    std::map<ChatDlg*, ChatDlgWindow*> m_windows;
    std::vector<ChatDlg*> m_tabChats; // in tab order
    std::map<int, QTimer*> m_timers;
    std::map<ChatDlg*, int> m_images;
    bool m_blinkOn = false;
};

} // namespace vexlo
