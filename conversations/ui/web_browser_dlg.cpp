#include "conversations/ui/web_browser_dlg.h"

#include "controls/web_browser.h"
#include "platform/ui/dialog_items.h"

#include <QLabel>
#include <QVBoxLayout>

namespace vexlo {

WebBrowserDlg::WebBrowserDlg(QWidget* parent) : QWidget(parent)
{
    platform::ui::SetDlgCtrlID(this, kTemplateId);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_browser = CreateWebBrowser(this);
    if (m_browser) {
        platform::ui::SetDlgCtrlID(m_browser->GetWidget(), kBrowserId);
        layout->addWidget(m_browser->GetWidget());
        return;
    }
    m_error = new QLabel(GetWebBrowserError(), this);
    m_error->setObjectName(QStringLiteral("browser_error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_error);
}

WebBrowserDlg::~WebBrowserDlg() = default;

void WebBrowserDlg::Navigate(const std::string& address)
{
    if (m_browser)
        m_browser->Navigate(address);
}

void WebBrowserDlg::Refresh()
{
    if (m_browser && m_browser->HasDocument())
        m_browser->Refresh();
}

std::string WebBrowserDlg::GetLocation() const
{
    return m_browser ? m_browser->GetLocationURL() : std::string();
}

void WebBrowserDlg::ShowHtml(const std::string& html)
{
    if (m_browser)
        m_browser->SetDocument(html);
}

void WebBrowserDlg::SetChatView(std::function<void(const std::string& address)> onLink)
{
    m_chatView = true;
    if (m_browser)
        m_browser->SetLinkHandler(std::move(onLink));
}

} // namespace vexlo
