#include "conversations/ui/html_chat_dlg.h"

#include "controls/markup_static.h"
#include "conversations/ui/web_browser_dlg.h"

namespace vexlo {

HtmlChatDlg::HtmlChatDlg(ChatDlg* owner, bool conference, QWidget* parent)
    : QWidget(parent), m_owner(owner), m_conference(conference)
{
    m_browser = new WebBrowserDlg(this);
    m_strip = new MarkupStatic(this);
    m_tail = QStringLiteral("</body></html>\r\n");
}

HtmlChatDlg::~HtmlChatDlg() = default;

void HtmlChatDlg::BuildHead() {}
void HtmlChatDlg::Render(bool) {}
void HtmlChatDlg::AppendHtml(const QString&, bool) {}
void HtmlChatDlg::AddInfoLine(const QString&, const QString&) {}
void HtmlChatDlg::AddMessage(const QString&, int, bool, bool, const QString&, const QString&) {}
void HtmlChatDlg::ShowVisitorDetails(const Visitor&) {}
void HtmlChatDlg::Clear() {}
QString HtmlChatDlg::GetPageHtml() const
{
    return m_head + m_pending + m_body + m_tail;
}
void HtmlChatDlg::RefreshStrip() {}
void HtmlChatDlg::ApplyFont() {}
void HtmlChatDlg::RenderTranscript() {}
bool HtmlChatDlg::OnHistoryCommand(int, std::int64_t)
{
    return false;
}
bool HtmlChatDlg::OnCommand(int)
{
    return false;
}
void HtmlChatDlg::OnLinkClicked(const QString&) {}
QString HtmlChatDlg::FormatText(const QString& text, bool)
{
    return EscapeHtml(text);
}
QString HtmlChatDlg::FormatText(const QString& text)
{
    return EscapeHtml(text);
}
QString HtmlChatDlg::EscapeHtml(const QString& text)
{
    return text.toHtmlEscaped();
}
QString HtmlChatDlg::EscapeWithEmoticons(const QString& text)
{
    return EscapeHtml(text);
}
void HtmlChatDlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
}
void HtmlChatDlg::WriteDocument(const QString&, bool) {}
void HtmlChatDlg::ScrollToEnd() {}
void HtmlChatDlg::SetAllHistoryFlags() {}

} // namespace vexlo
