#pragma once

// A chat frame as the chat manager and the chat windows drive it: a top-level window whose
// tabs show chat windows (ChatDlg). One frame may be shared by every chat window (while
// "ChatWindowStack" is on), or a window may have a frame of its own. The frame itself is a
// window of the conversations subsystem's ui/ side, which installs the factory that makes
// frames. Main thread.

#include <functional>
#include <memory>
#include <string>

namespace vexlo {

class ChatDlg;

class ChatFrame
{
public:
    // Timers of the frame: the tab flash after a new line, and the blink of unread tabs.
    static constexpr int kFlashTimer = 1001;
    static constexpr int kBlinkTimer = 1002;
    static constexpr int kTimerPeriodMs = 900;

    explicit ChatFrame(bool shared) : m_shared(shared) {}
    virtual ~ChatFrame() = default;
    ChatFrame(const ChatFrame&) = delete;
    ChatFrame& operator=(const ChatFrame&) = delete;

    bool IsShared() const { return m_shared; }

    // Makes the frame window when needed, the chat window's own window when needed, and
    // puts the chat window into the frame (not yet as a tab).
    virtual void AttachChatWindow(ChatDlg* dlg) = 0;
    // Takes the chat window out of the frame, keeping its window (hidden, without parent)
    // for the frame it moves to.
    virtual void DetachChatWindow(ChatDlg* dlg) = 0;
    // The chat window is going away: its tab and its window go.
    virtual void DestroyChatWindow(ChatDlg* dlg) = 0;
    // Gives the chat window a tab (its tab index is set); the index.
    virtual int AddTab(ChatDlg* dlg) = 0;
    // Takes the chat window's tab away (its tab index becomes -1; later tabs move up).
    virtual void RemoveTab(ChatDlg* dlg) = 0;
    virtual void RemoveAllTabs() = 0;
    virtual void SelectTab(int index) = 0;
    // The current tab's index; -1 when there is none.
    virtual int GetCurrentTab() const = 0;
    virtual int GetTabCount() const = 0;
    virtual void SetTabCaption(int index, const std::string& caption) = 0;
    virtual int GetTabImage(int index) const = 0;
    virtual void SetTabImage(int index, int image) = 0;
    virtual void SetTitle(const std::string& title) = 0;

    virtual void ShowAndActivate() = 0;
    virtual void Hide() = 0;
    virtual bool IsVisible() const = 0;
    // Destroys the frame window and every chat window's window in it, then the frame object
    // itself: the caller's pointer is gone afterwards.
    virtual void Destroy() = 0;

    // Timers: true when it was started (not running before).
    virtual bool StartTimer(int id, int periodMs) = 0;
    virtual void KillTimer(int id) = 0;

    // Whether the lines get time stamps ("ChatWindowShowTimestamp").
    virtual bool ShowsTimeStamps() const = 0;
    // The status bar's network pane (shown only for chats on the own server).
    virtual void ShowStatusPane(bool show) = 0;
    virtual void ClearStatusPane() = 0;

    // Passes over all frames.
    virtual void LoadMenuBar() {}
    virtual void ApplyTheme() {}
    virtual void Redraw() {}
    // A main-window command for the active tab; true when the frame took it.
    virtual bool HandleForwardedCommand(int /*commandId*/) { return false; }

    // May the frame show itself (cleared while it is hidden on purpose).
    void SetMayShow(bool on) { m_mayShow = on; }
    bool GetMayShow() const { return m_mayShow; }
    // Tabs holding unread lines.
    int m_unreadTabs = 0;
    // Bring the frame forward once its flash ends.
    bool m_activateAfterFlash = false;

private:
    const bool m_shared;
    bool m_mayShow = false;
};

// Makes a new frame (shared or a window's own); installed by the windows' side.
using ChatFrameFactory = std::function<ChatFrame*(bool shared)>;
void SetChatFrameFactory(ChatFrameFactory factory);
// A new frame, or null when no factory is installed (then chat windows have no frame).
ChatFrame* CreateChatFrame(bool shared);

} // namespace vexlo
