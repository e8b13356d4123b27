#pragma once

// The lower part of a chat window: the chat bar (network, typing and supervision notices),
// the operator's input field (RichEdit) and the send button. Enter sends while the frame
// sends on Enter ("Autoenter"); Shift+Enter and every other key tell the chat window that
// the operator types; Escape closes the chat's tab. Least form: the bar is one line of
// text, and the input is a plain rich-text editor without the spell checker's hooks, find
// box or context menu. Main thread.

#include <QTextEdit>
#include <QWidget>

class QLabel;
class QPushButton;

namespace vexlo {

class ChatDlg;
struct ChatBarInfo;

class RichEdit final : public QTextEdit
{
    Q_OBJECT

public:
    explicit RichEdit(QWidget* parent = nullptr);

signals:
    void sendRequested();
    void typed();
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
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
    QLabel* GetChatBar() const { return m_bar; }

    std::string GetText() const;
    void SetText(const std::string& text);
    void EnableInput(bool on);
    void SetChatBar(const ChatBarInfo& info);

private:
    void OnSend();

    ChatDlg* m_dlg;
    QLabel* m_bar = nullptr;
    RichEdit* m_input = nullptr;
    QPushButton* m_send = nullptr;
};

} // namespace vexlo
