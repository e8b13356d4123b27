#pragma once

// The chat link window of a chat window: the web address through which a visitor-side web
// browser joins the chat, with buttons that copy it to the clipboard or send it into the
// chat. One per chat window, modeless; it deletes itself when closed. Main thread.

#include "controls/dialog.h"
#include "controls/header_strip.h"

#include <QPointer>

#include <cstdint>
#include <string>

class QPlainTextEdit;

namespace vexlo {

class ChatDlg;

class ChatLinkDlg final : public Dialog
{
    Q_OBJECT

public:
    static constexpr std::uint32_t IDD = 34914;
    static constexpr int kLinkId = 634;
    static constexpr int kTextId = 870;
    static constexpr int kCopyId = 34915;
    static constexpr int kPasteId = 34916;
    static constexpr std::uint32_t kCaptionId = 34917;
    static constexpr std::uint32_t kHeaderPictureId = 32894;

    // The chat window is watched through its registry key: when it is gone, "Paste to chat"
    // sends nothing.
    ChatLinkDlg(ChatDlg* owner, std::string sessionId, QWidget* parent = nullptr);
    ~ChatLinkDlg() override;

    bool OnInitDialog() override;
    // A new session id replaces the stored one; the link is built again unless the stored
    // one is empty.
    void SetSession(const std::string& sessionId);
    std::string GetLink() const;

    void OnCopy();
    void OnPaste();

    // The open link window of a chat window, or null.
    static ChatLinkDlg* FindFor(const ChatDlg* owner);

private:
    std::uint32_t m_ownerKey;
    const ChatDlg* m_owner;
    std::string m_sessionId;
    QPlainTextEdit* m_link = nullptr;
    HeaderCtrl m_header;
};

} // namespace vexlo
