#include "conversations/ui/chat_dlg_window.h"

#include "conversations/ui/chat_pane.h"
#include "conversations/ui/html_chat_dlg.h"
#include "platform/ui/dialog_items.h"
#include "visitors/visitors_manager.h"

#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace vexlo {

ChatDlgWindow::ChatDlgWindow(ChatDlg* dlg, QWidget* parent) : QWidget(parent), m_dlg(dlg)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    m_profile = new QLabel(this);
    m_profile->setObjectName(QStringLiteral("chatProfile"));
    m_profile->setTextFormat(Qt::PlainText);
    QFont bold = m_profile->font();
    bold.setBold(true);
    m_profile->setFont(bold);
    platform::ui::SetDlgCtrlID(m_profile, kProfilePane);
    layout->addWidget(m_profile);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_view = new HtmlChatDlg(dlg, dlg && dlg->IsConference(), splitter);
    platform::ui::SetDlgCtrlID(m_view, kMessagePane);
    m_pane = new ChatPane(dlg, splitter);
    platform::ui::SetDlgCtrlID(m_pane, kInputPane);
    splitter->addWidget(m_view);
    splitter->addWidget(m_pane);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({340, 110});
    splitter->setChildrenCollapsible(false);
    layout->addWidget(splitter, 1);
    setFocusProxy(m_pane->GetInput());

    if (m_dlg) {
        m_dlg->SetView(this);
        m_dlg->OnInitDialog();
        m_typingClock.setInterval(ChatDlg::kTypingTimerMs);
        connect(&m_typingClock, &QTimer::timeout, this, [this] {
            if (m_dlg)
                m_dlg->OnTimer(ChatDlg::kTypingTimer);
        });
        m_typingClock.start();
    }
}

ChatDlgWindow::~ChatDlgWindow()
{
    DestroyMessagePopup();
    if (m_dlg && m_dlg->GetView() == this)
        m_dlg->OnDestroy();
}

void ChatDlgWindow::AddMessage(const std::string& stamp, int style, bool scroll, bool inFront,
                               const std::string& author, const std::string& text)
{
    m_view->AddMessage(QString::fromStdString(stamp), style, scroll, inFront,
                       QString::fromStdString(author), QString::fromStdString(text));
}

void ChatDlgWindow::AddInfoLine(const std::string& stamp, const std::string& text)
{
    m_view->AddInfoLine(QString::fromStdString(stamp), QString::fromStdString(text));
}

void ChatDlgWindow::ShowVisitorDetails(const std::string& visitorId)
{
    if (const ResourceRef<Visitor> visitor =
            VisitorsManager::Instance().FindVisitor(visitorId, false))
        m_view->ShowVisitorDetails(*visitor);
}

void ChatDlgWindow::RenderTranscript()
{
    m_view->RenderTranscript();
}

std::string ChatDlgWindow::GetInputText() const
{
    return m_pane->GetText();
}

void ChatDlgWindow::SetInputText(const std::string& text)
{
    m_pane->SetText(text);
}

void ChatDlgWindow::EnableInput(bool on)
{
    m_pane->EnableInput(on);
}

void ChatDlgWindow::SetChatBar(const ChatBarInfo& info)
{
    m_pane->SetChatBar(info);
}

bool ChatDlgWindow::IsVisible() const
{
    return isVisible();
}

void ChatDlgWindow::Hide()
{
    hide();
}

void ChatDlgWindow::ShowMessagePopup(const std::string& from, const std::string& protocol,
                                     const std::string& text)
{
    TrayPopup::NotifyMessage(*this, from, protocol, text);
}

void ChatDlgWindow::DestroyMessagePopup()
{
    if (TrayPopup* popup = m_popup) {
        m_popup = nullptr;
        delete popup;
    }
}

void ChatDlgWindow::RefreshProfile()
{
    if (m_dlg)
        m_profile->setText(QString::fromStdString(m_dlg->GetTitle()));
}

std::string ChatDlgWindow::GetChatVisitorId() const
{
    return m_dlg ? m_dlg->GetRizerodId() : std::string();
}

std::string ChatDlgWindow::GetChatConferenceId() const
{
    return m_dlg && m_dlg->IsConference() ? m_dlg->GetGroupId() : std::string();
}

void ChatDlgWindow::focusInEvent(QFocusEvent* event)
{
    DestroyMessagePopup();
    QWidget::focusInEvent(event);
    m_pane->GetInput()->setFocus();
}

} // namespace vexlo
