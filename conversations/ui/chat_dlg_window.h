#pragma once

// The window of a chat window (ChatDlg): the conversation's card on top (ChatProfile), the
// message view (HtmlChatDlg) and the input pane (ChatPane) below it. It is the chat window's
// view: the frame makes it when it takes the chat window, and the chat window drives it. It
// runs the typing clock (one tick a second) and owns the message popup of the chat. Main
// thread.

#include "controls/markup_static.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_notices.h"

#include <QTimer>
#include <QWidget>

namespace vexlo {

class ChatPane;
class HtmlChatDlg;

// The card on top of a chat window: whom the conversation is with, expanded (156 pixels) or
// as a bar (50 pixels); a double click switches between them.
class ChatProfile final : public MarkupStatic
{
    Q_OBJECT

public:
    static constexpr int kExpandedHeight = 156;
    static constexpr int kCollapsedHeight = 50;

    explicit ChatProfile(ChatDlg* owner, QWidget* parent = nullptr);
    // The card for the owner's conversation and size.
    static std::string BuildMarkup(const ChatDlg& owner);
    void Refresh();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ChatDlg* m_owner;
};

class ChatDlgWindow final : public QWidget, public ChatDlgView, public MessagePopupOwner
{
    Q_OBJECT

public:
    // Pane ids: the message view, the input pane and the profile card.
    static constexpr int kMessagePane = 32842;
    static constexpr int kInputPane = 32843;
    static constexpr int kProfilePane = 35021;

    // Becomes the chat window's view and takes its registry key.
    explicit ChatDlgWindow(ChatDlg* dlg, QWidget* parent = nullptr);
    ~ChatDlgWindow() override;

    ChatDlg* GetChatDlg() const { return m_dlg; }
    HtmlChatDlg* GetMessageView() const { return m_view; }
    ChatPane* GetInputPane() const { return m_pane; }
    ChatProfile* GetProfile() const { return m_profile; }

    // ChatDlgView
    void AddMessage(const std::string& stamp, int style, bool scroll, bool inFront,
                    const std::string& author, const std::string& text) override;
    void AddInfoLine(const std::string& stamp, const std::string& text) override;
    void ShowVisitorDetails(const std::string& visitorId) override;
    void RenderTranscript() override;
    std::string GetInputText() const override;
    void SetInputText(const std::string& text) override;
    void EnableInput(bool on) override;
    void SetChatBar(const ChatBarInfo& info) override;
    bool IsVisible() const override;
    void Hide() override;
    void ShowMessagePopup(const std::string& from, const std::string& protocol,
                          const std::string& text) override;
    void DestroyMessagePopup() override;
    void RefreshProfile() override;
    void ApplyChatFont() override;

    // The message view's right-click menu (241, Cut and Paste grey) at a screen position;
    // the chosen command goes to the frame's commands.
    void ShowViewContextMenu(const QPoint& screen);

    // MessagePopupOwner
    MessagePopup* GetMessagePopup() const override { return m_popup; }
    void SetMessagePopup(MessagePopup* popup) override { m_popup = popup; }
    std::string GetChatVisitorId() const override;
    std::string GetChatConferenceId() const override;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    ChatDlg* m_dlg;
    ChatProfile* m_profile = nullptr;
    HtmlChatDlg* m_view = nullptr;
    ChatPane* m_pane = nullptr;
    MessagePopup* m_popup = nullptr;
    QTimer m_typingClock;
};

} // namespace vexlo
