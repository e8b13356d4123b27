/*
 * Shows the link to a chat in a read-only box, from which it can be copied to the clipboard or
 * sent as a message into the chat window that opened it. The constructor builds the controls and
 * enters the window in a map keyed by the owner's registry key, which FindFor searches.
 * OnInitDialog then adds the header and fills in the link through SetSession. Closing deletes the
 * window, and the destructor takes it out of the map.
 */
#include "conversations/ui/chat_link_dlg.h"

#include "controls/clipboard.h"
#include "conversations/chat_commands.h"
#include "conversations/chat_dlg.h"
#include "conversations/chat_window_registry.h"
#include "core/texts.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/plain_text.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>

#include <map>

namespace vexlo {

namespace {

// The open link window of each chat window, by the chat window's registry key.
std::map<std::uint32_t, ChatLinkDlg*>& OpenDialogs()
{
    static std::map<std::uint32_t, ChatLinkDlg*> dialogs;
    return dialogs;
}

template <class T> T* WithId(T* widget, int id)
{
    platform::ui::SetDlgCtrlID(widget, id);
    return widget;
}

} // namespace

ChatLinkDlg::ChatLinkDlg(ChatDlg* owner, std::string sessionId, QWidget* parent)
    : Dialog(IDD, parent), m_ownerKey(owner ? owner->GetRegistryKey() : 0), m_owner(owner),
      m_sessionId(std::move(sessionId))
{
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    const QMargins margins = layout->contentsMargins();
    // The top margin grows by the header's height so that the controls start below the header made
    // in OnInitDialog.
    layout->setContentsMargins(margins.left(), kHeaderHeight + margins.top(), margins.right(),
                               margins.bottom());
    layout->addWidget(WithId(platform::ui::NewPlainLabel(this), kTextId));
    m_link = WithId(new QPlainTextEdit(this), kLinkId);
    m_link->setReadOnly(true);
    layout->addWidget(m_link, 1);
    auto* buttons = new QHBoxLayout;
    auto* copy = WithId(new QPushButton(this), kCopyId);
    auto* paste = WithId(new QPushButton(this), kPasteId);
    auto* closeButton = WithId(new QPushButton(this), 1);
    // Without auto-default, focus on Copy or Paste does not make them the default button, so Enter
    // there still goes to Close.
    copy->setAutoDefault(false);
    paste->setAutoDefault(false);
    closeButton->setDefault(true);
    buttons->addWidget(copy);
    buttons->addWidget(paste);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    resize(478, 270);
    connect(copy, &QPushButton::clicked, this, [this] { OnCopy(); });
    connect(paste, &QPushButton::clicked, this, [this] { OnPaste(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { close(); });
    // Key 0 means there is no owner; such a window is never entered, so FindFor cannot return it.
    if (m_ownerKey != 0)
        OpenDialogs()[m_ownerKey] = this;
}

ChatLinkDlg::~ChatLinkDlg()
{
    // A later window for the same owner overwrites the entry, so the older one must erase it only
    // while it still points to itself.
    const auto it = OpenDialogs().find(m_ownerKey);
    if (it != OpenDialogs().end() && it->second == this)
        OpenDialogs().erase(it);
}

ChatLinkDlg* ChatLinkDlg::FindFor(const ChatDlg* owner)
{
    if (!owner)
        return nullptr;
    const auto it = OpenDialogs().find(owner->GetRegistryKey());
    return it == OpenDialogs().end() || it->second->m_owner != owner ? nullptr : it->second;
}

bool ChatLinkDlg::OnInitDialog()
{
    Dialog::OnInitDialog();
    CreateHeader(m_header, LoadResString(kCaptionId), kHeaderPictureId);
    // Passing the member itself only assigns it to itself; the call is made to fill the box.
    SetSession(m_sessionId);
    return true;
}

void ChatLinkDlg::SetSession(const std::string& sessionId)
{
    // An empty id keeps the earlier one, and with neither the box is left as it was.
    if (!sessionId.empty())
        m_sessionId = sessionId;
    if (!m_sessionId.empty())
        m_link->setPlainText(QString::fromStdString(BuildChatLink(m_sessionId)));
}

std::string ChatLinkDlg::GetLink() const
{
    return m_link->toPlainText().toStdString();
}

void ChatLinkDlg::OnCopy()
{
    CopyTextToClipboard(GetLink());
}

void ChatLinkDlg::OnPaste()
{
    // The chat window may have gone while the link window stayed open.
    ChatDlg* owner = GetChatWindowRegistry().Find(m_ownerKey);
    // m_owner is only compared, never dereferenced, since the chat window may be gone; the call
    // below goes through the pointer the registry returned.
    if (!owner || owner != m_owner)
        return;
    // A send that fails says so in a box with its own loop: another operator's sign-in ends
    // the session then, and this window goes with its chat window.
    const QPointer<ChatLinkDlg> self(this);
    owner->SendText(LoadResString(kCaptionId) + ": " + GetLink());
    if (self)
        close();
}

} // namespace vexlo
