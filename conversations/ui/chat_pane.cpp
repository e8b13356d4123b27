#include "conversations/ui/chat_pane.h"

#include "conversations/chat_dlg.h"
#include "core/texts.h"
#include "server/session_context.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vexlo {

namespace {

constexpr std::uint32_t kIsTypingText = 2182;
constexpr std::uint32_t kSendText = 32838;
constexpr std::uint32_t kSupervisedChatText = 35355;

} // namespace

RichEdit::RichEdit(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
}

void RichEdit::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !(event->modifiers() & Qt::ShiftModifier) &&
        GetSessionContext().settings.GetBoolSetting("Autoenter")) {
        emit sendRequested();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    QTextEdit::keyPressEvent(event);
    if (!event->text().isEmpty() || enter || event->key() == Qt::Key_Backspace ||
        event->key() == Qt::Key_Delete)
        emit typed();
}

ChatPane::ChatPane(ChatDlg* dlg, QWidget* parent) : QWidget(parent), m_dlg(dlg)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_bar = new QLabel(this);
    m_bar->setObjectName(QStringLiteral("chatBar"));
    layout->addWidget(m_bar);
    auto* row = new QHBoxLayout;
    m_input = new RichEdit(this);
    m_input->setObjectName(QStringLiteral("chatInput"));
    m_input->setMinimumHeight(70);
    row->addWidget(m_input, 1);
    m_send = new QPushButton(QString::fromStdString(LoadResString(kSendText)), this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    row->addWidget(m_send, 0, Qt::AlignBottom);
    layout->addLayout(row, 1);

    connect(m_send, &QPushButton::clicked, this, &ChatPane::OnSend);
    connect(m_input, &RichEdit::sendRequested, this, &ChatPane::OnSend);
    connect(m_input, &RichEdit::typed, this, [this] {
        if (m_dlg)
            m_dlg->OnLocalTyping();
    });
    connect(m_input, &RichEdit::escapePressed, this, [this] {
        if (m_dlg)
            m_dlg->CloseTab();
    });
    SetChatBar(ChatBarInfo());
}

void ChatPane::OnSend()
{
    if (m_dlg)
        m_dlg->OnSend();
    m_input->setFocus();
}

std::string ChatPane::GetText() const
{
    return m_input->toPlainText().toStdString();
}

void ChatPane::SetText(const std::string& text)
{
    m_input->setPlainText(QString::fromStdString(text));
    m_input->moveCursor(QTextCursor::End);
}

void ChatPane::EnableInput(bool on)
{
    m_input->setEnabled(on);
    m_send->setEnabled(on);
}

void ChatPane::SetChatBar(const ChatBarInfo& info)
{
    QStringList parts;
    if (info.contactChat && !info.network.empty())
        parts << QString::fromStdString(info.network).toHtmlEscaped();
    if (info.supervised)
        parts << QString::fromStdString(LoadResString(kSupervisedChatText));
    if (info.typing)
        parts << QStringLiteral("<b>%1</b> %2")
                     .arg(QString::fromStdString(info.typingName).toHtmlEscaped(),
                          QString::fromStdString(LoadResString(kIsTypingText)).toHtmlEscaped());
    if (!info.callParty.empty())
        parts << QString::fromStdString(info.callParty).toHtmlEscaped();
    m_bar->setText(parts.join(QStringLiteral(" &nbsp; ")));
}

} // namespace vexlo
