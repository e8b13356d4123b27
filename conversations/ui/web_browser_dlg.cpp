#include "conversations/ui/web_browser_dlg.h"

#include "controls/web_browser.h"
#include "conversations/chat_dlg.h"
#include "conversations/ui/chat_dlg_window.h"
#include "core/message_box.h"
#include "core/product_info.h"
#include "core/text_helpers.h"
#include "core/texts.h"
#include "core/url_opener.h"
#include "platform/ui/dialog_items.h"
#include "platform/ui/icons.h"
#include "platform/ui/plain_text.h"
#include "platform/ui/screen_place.h"
#include "server/session_context.h"

#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QShowEvent>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace vexlo {

namespace {

// A download a page started was not saved.
constexpr std::uint32_t kDownloadRefusedTextId = 61586;
// The same, for a file the page made itself on a page no web browser can open.
constexpr std::uint32_t kDownloadNowhereTextId = 61690;
// The page's engine process ended.
constexpr std::uint32_t kPageEndedTextId = 61587;

std::function<void(int)>& ProgressSink()
{
    static std::function<void(int)> sink;
    return sink;
}

// Whether the page's address is one of the panel server's. The server's address names a
// host (and maybe a path) without a closing "/": a page of another host that begins with
// the same letters ("https://panel.example.com.other.net/", "https://panel.example.com@other
// .net/") is no page of the panel's, and its windows must not reach the desktop's browser.
bool IsPanelServerPage(const std::string& page, const std::string& panel)
{
    if (panel.empty())
        return false;
    if (page.starts_with(panel)) {
        if (page.size() == panel.size() || panel.ends_with('/') || panel.ends_with(':'))
            return true;
        const char next = page[panel.size()];
        if (next == '/' || next == '?' || next == '#')
            return true;
    }
    // The engine writes the page's address in its own way: the host in small letters, no
    // port the scheme has anyway, a "/" after the host. The stored address is as the server
    // sent it ("https://Panel.Example.com:443/desk/"); the page is the panel's when it has
    // the same scheme, host and port and lies under the same path.
    const QUrl panelUrl(QString::fromStdString(panel).trimmed(), QUrl::StrictMode);
    const QUrl pageUrl(QString::fromStdString(page), QUrl::StrictMode);
    if (!panelUrl.isValid() || !pageUrl.isValid() || panelUrl.host().isEmpty() ||
        panelUrl.hasQuery() || panelUrl.hasFragment())
        return false;
    const QString scheme = panelUrl.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https")  ? 443
                            : scheme == QLatin1String("http") ? 80
                                                              : -1;
    if (pageUrl.scheme().toLower() != scheme ||
        pageUrl.host().compare(panelUrl.host(), Qt::CaseInsensitive) != 0 ||
        pageUrl.port(defaultPort) != panelUrl.port(defaultPort))
        return false;
    QString base = panelUrl.path(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString path = pageUrl.path(QUrl::FullyEncoded);
    return base.isEmpty() || path == base || path.startsWith(base + QLatin1Char('/'));
}

} // namespace

WebBrowserDlg::WebBrowserDlg(QWidget* parent, bool popup) : QWidget(parent), m_popup(popup)
{
    platform::ui::SetDlgCtrlID(this, popup ? kPopupTemplateId : kTemplateId);
    if (popup) {
        // A window of its own that goes when it is closed.
        setWindowFlags(Qt::Window);
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(QStringLiteral("Popup"));
        setWindowIcon(platform::ui::LoadIconById(GetProductIcon()));
        resize(640, 480);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void WebBrowserDlg::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The pop-up opens at its own size wherever the desktop puts it: on a screen smaller
    // than that, or placed off the screens, its title bar could be out of reach.
    if (m_popup && isWindow())
        platform::ui::KeepOnScreen(*this);
    MakeBrowser();
}

WebBrowser* WebBrowserDlg::MakeBrowser()
{
    if (m_browser || m_error)
        return m_browser;
    m_browser = CreateWebBrowser(this);
    if (m_browser) {
        platform::ui::SetDlgCtrlID(m_browser->GetWidget(), kBrowserId);
        layout()->addWidget(m_browser->GetWidget());
        WebBrowser::Events events;
        events.beforeNavigate = [this](const std::string& address) {
            // In the chat view the view takes its "chat:" links itself.
            if (m_chatView || !address.starts_with("chat:"))
                return false;
            const int command = ChatAddressCommand(address);
            if (parentWidget())
                QMetaObject::invokeMethod(
                    this, [this, command] { Q_EMIT CommandPosted(command); }, Qt::QueuedConnection);
            return true;
        };
        events.newWindow = [this](const std::string& requesting, const std::string& address) {
            OnNewWindow(requesting, address);
        };
        events.openOutside = [this](const std::string& address) {
            // Mail and other programs' addresses go through the program's checks (a
            // refused one is told in a box); after the engine's call has returned.
            QMetaObject::invokeMethod(
                this, [this, address] { OpenUrlOrShowError(address, this); }, Qt::QueuedConnection);
        };
        events.downloadRefused = [this](const std::string& name, const std::string& address) {
            OnDownloadRefused(name, address);
        };
        events.progress = [this](int percent) {
            if (percent == m_progress)
                return;
            m_progress = percent;
            if (ProgressSink())
                ProgressSink()(percent);
        };
        events.titleChanged = [this](const std::string& title) {
            if (m_popup && !title.empty())
                platform::ui::SetPlainWindowTitle(this, QString::fromStdString(title));
        };
        events.windowClosing = [this] {
            if (m_popup)
                QMetaObject::invokeMethod(
                    this, [this] { close(); }, Qt::QueuedConnection);
        };
        events.contextMenu = [this](const QPoint& screen) { return OnContextMenu(screen); };
        events.pageEnded = [this] { OnPageEnded(); };
        m_browser->SetEvents(std::move(events));
        // The view's own signal: a reload from any command brings an ended page back.
        connect(m_browser->GetWidget(), SIGNAL(loadStarted()), this, SLOT(OnLoadStarted()));
        if (m_chatView)
            m_browser->SetLinkHandler(std::move(m_onLink));
        // Made while the page is being shown: a child added now would only show later.
        m_browser->GetWidget()->show();
        if (m_htmlPending)
            m_browser->SetDocument(std::exchange(m_pendingHtml, {}));
        else if (!m_address.empty())
            m_browser->Navigate(m_address);
        m_htmlPending = false;
        Q_EMIT BrowserMade(m_browser);
        return m_browser;
    }
    m_pendingHtml.clear();
    m_htmlPending = false;
    m_error = platform::ui::NewPlainLabel(GetWebBrowserError(), this);
    m_error->setObjectName(QStringLiteral("browser_error"));
    m_error->setAlignment(Qt::AlignCenter);
    m_error->setWordWrap(true);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout()->addWidget(m_error);
    m_error->show();
    return nullptr;
}

WebBrowserDlg::~WebBrowserDlg() = default;

int WebBrowserDlg::ChatAddressCommand(const std::string& address)
{
    const std::string rest = address.substr(address.find(':') + 1);
    if (rest == "yesterday")
        return kCommandYesterday;
    if (rest == "7days")
        return kCommand7Days;
    if (rest == "30days")
        return kCommand30Days;
    return kCommandBeginning;
}

void WebBrowserDlg::SetProgressSink(std::function<void(int percent)> sink)
{
    ProgressSink() = std::move(sink);
}

void WebBrowserDlg::Navigate(const std::string& address)
{
    m_address = address;
    if (address.empty())
        return;
    if (m_browser)
        m_browser->Navigate(address);
    else if (!m_error) {
        m_pendingHtml.clear();
        m_htmlPending = false;
    }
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
    if (m_browser) {
        m_browser->SetDocument(html);
    } else if (!m_error) {
        m_pendingHtml = html;
        m_htmlPending = true;
    }
}

void WebBrowserDlg::SetChatView(std::function<void(const std::string& address)> onLink)
{
    m_chatView = true;
    if (m_browser)
        m_browser->SetLinkHandler(std::move(onLink));
    else
        m_onLink = std::move(onLink);
}

void WebBrowserDlg::OnNewWindow(const std::string& requesting, const std::string& address)
{
    const std::string panel = GetSessionContext().loginInfo.panelServer;
    if (m_chatView || IsPanelServerPage(requesting, panel)) {
        OpenUrlOrShowError(address, this);
        return;
    }
    auto* popup = new WebBrowserDlg(this, true);
    popup->Navigate(address);
    popup->show();
}

void WebBrowserDlg::OnDownloadRefused(const std::string& name, const std::string& address)
{
    // A pop-up whose first address was a file has nothing to show: left open, it would stay
    // an empty window behind the box. The box goes over the page that asked for the window.
    if (m_popup && !m_browser->HasShownPage()) {
        if (auto* opener = qobject_cast<WebBrowserDlg*>(parentWidget()))
            opener->OnDownloadRefused(name, address);
        // After the engine's call has returned.
        QMetaObject::invokeMethod(
            this, [this] { close(); }, Qt::QueuedConnection);
        return;
    }
    // A page may start downloads without end; while one box is open, the ones that follow are
    // told by it.
    if (m_downloadBoxOpen)
        return;
    m_downloadBoxOpen = true;
    // The page's server names the file and the page writes the address: both are shown as
    // text. The address of a file the page made itself ("data:", "blob:") holds the whole
    // file or opens nowhere else: the operator is sent to the page instead.
    const auto schemeOf = [](const std::string& url) {
        return QUrl(QString::fromStdString(url)).scheme().toLower();
    };
    const QString scheme = schemeOf(address);
    const bool madeByPage = scheme == QLatin1String("data") || scheme == QLatin1String("blob");
    const std::string offered = madeByPage ? GetLocation() : address;
    // A page the program wrote itself stands at "about:blank", and one a page wrote holds
    // itself in its address: no web browser gets the file from either.
    const QString offeredScheme = schemeOf(offered);
    const bool opensNowhere =
        madeByPage &&
        (offeredScheme.isEmpty() || offeredScheme == QLatin1String("about") ||
         offeredScheme == QLatin1String("data") || offeredScheme == QLatin1String("blob"));
    const std::string text =
        opensNowhere
            ? FormatResString(kDownloadNowhereTextId, IsolateText(name))
            : FormatResString2(kDownloadRefusedTextId, IsolateText(name), IsolateText(offered));
    // After the engine's call has returned; the box is this window's.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // The window may go while its box is open.
            const QPointer<WebBrowserDlg> self(this);
            ShowMessageBox(text, MB_OK, this, kInformationHeadingId, true);
            if (self)
                m_downloadBoxOpen = false;
        },
        Qt::QueuedConnection);
}

void WebBrowserDlg::OnPageEnded()
{
    // Left as it is, the browser shows an empty or frozen page and no reason.
    if (!m_pageEnded) {
        m_pageEnded = platform::ui::NewPlainLabel(
            QString::fromStdString(LoadResString(kPageEndedTextId)), this);
        m_pageEnded->setObjectName(QStringLiteral("page_ended"));
        m_pageEnded->setAlignment(Qt::AlignCenter);
        m_pageEnded->setWordWrap(true);
        m_pageEnded->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout()->addWidget(m_pageEnded);
    }
    m_browser->GetWidget()->hide();
    m_pageEnded->show();
    Q_EMIT PageEnded();
}

void WebBrowserDlg::OnLoadStarted()
{
    if (!m_pageEnded || m_pageEnded->isHidden())
        return;
    m_pageEnded->hide();
    m_browser->GetWidget()->show();
}

bool WebBrowserDlg::OnContextMenu(const QPoint& screen)
{
    if (!m_chatView)
        return false;
    for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
        if (auto* window = dynamic_cast<ChatDlgWindow*>(widget)) {
            window->ShowViewContextMenu(screen);
            return true;
        }
    }
    return false;
}

} // namespace vexlo
