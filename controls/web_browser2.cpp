#include "controls/web_browser2.h"

#include "controls/web_browser_external.h"

#include <QBuffer>
#include <QContextMenuEvent>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPrinter>

#include <QMenu>
#include <QPointer>
#include <QUrl>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

#include <memory>

#include <algorithm>
#include <deque>

namespace vexlo {

namespace {

// A text as a script string literal (JSON's quoting is valid script).
QString ScriptString(const QString& text)
{
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    // "[...]" without the brackets.
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

// "res://<program>/<name>": the pictures the program's own pages show (the chat view's
// emoticons), served from the program's HTML resources (":/html/").
constexpr char kResourceScheme[] = "res";
constexpr char kCommandScheme[] = "chat";

class ResourceSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const QString name = job->requestUrl().path().section(QLatin1Char('/'), -1);
        QFile file(QStringLiteral(":/html/") + name);
        if (name.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* buffer = new QBuffer(job);
        buffer->setData(file.readAll());
        buffer->open(QIODevice::ReadOnly);
        const QByteArray type = name.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive)
                                    ? QByteArrayLiteral("image/gif")
                                    : QByteArrayLiteral("application/octet-stream");
        job->reply(type, buffer);
    }
};

// The schemes must be known before the engine starts, so they are registered when the
// module makes its first browser, before any page exists. "chat:" links are commands of
// the program's own pages; known to the engine, a click on one is a navigation request the
// page can hand to the program (an unknown scheme would go to the desktop instead).
void RegisterProgramSchemes()
{
    static const bool registered = [] {
        QWebEngineUrlScheme resource(kResourceScheme);
        resource.setSyntax(QWebEngineUrlScheme::Syntax::Host);
        resource.setFlags(QWebEngineUrlScheme::SecureScheme);
        QWebEngineUrlScheme::registerScheme(resource);
        QWebEngineUrlScheme command(kCommandScheme);
        command.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(command);
        return true;
    }();
    (void)registered;
}

// A "chat:" address is never loaded; the handler only makes the engine ask the page.
class CommandSchemeHandler final : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
    }
};

void InstallSchemeHandlers(QWebEngineProfile* profile)
{
    if (!profile || profile->urlSchemeHandler(QByteArray(kResourceScheme)))
        return;
    profile->installUrlSchemeHandler(kResourceScheme, new ResourceSchemeHandler(profile));
    profile->installUrlSchemeHandler(kCommandScheme, new CommandSchemeHandler(profile));
}

// The address as the page wrote it, for the program to open: fully encoded, so that an
// encoded blank or line end stays encoded (a decoded blank would be dropped, or split the
// address, on its way to the desktop).
std::string AddressToOpen(const QUrl& url)
{
    return url.toString(QUrl::FullyEncoded).toStdString();
}

// Whether the engine shows the address itself. The engine hands an address of any other
// scheme to the desktop as it is, with nothing checked; the program opens those itself.
bool IsShownByEngine(const QUrl& url)
{
    static const QStringList kEngineSchemes = {
        QStringLiteral("http"),   QStringLiteral("https"),        QStringLiteral("file"),
        QStringLiteral("about"),  QStringLiteral("data"),         QStringLiteral("blob"),
        QStringLiteral("qrc"),    QStringLiteral("filesystem"),   QStringLiteral("view-source"),
        QStringLiteral("chrome"), QStringLiteral("chrome-error"), QStringLiteral("devtools"),
        QStringLiteral("ws"),     QStringLiteral("wss"),
    };
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty() || kEngineSchemes.contains(scheme))
        return true;
    // The program's own schemes, registered with the engine.
    const QByteArray name = scheme.toLatin1();
    return QWebEngineUrlScheme::schemeByName(name).name() == name;
}

// Whether the address is the computer's own (its files) or the engine's: no web page can
// open one in place, so no window of the program opens one for a web page either.
bool IsLocalAddress(const QUrl& url)
{
    static const QStringList kLocalSchemes = {
        QStringLiteral("file"),         QStringLiteral("qrc"),      QStringLiteral("view-source"),
        QStringLiteral("chrome"),       QStringLiteral("devtools"), QStringLiteral("filesystem"),
        QStringLiteral("chrome-error"),
    };
    return kLocalSchemes.contains(url.scheme().toLower());
}

// Whether the address carries its page itself ("data:").
bool IsDataAddress(const QUrl& url)
{
    return url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The browser's page: in chat-view mode it hands every link to the handler and stays.
class CWebBrowser2::Page final : public QWebEnginePage
{
public:
    explicit Page(CWebBrowser2* owner) : QWebEnginePage(owner), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        if (const auto before = m_owner->m_events.beforeNavigate;
            before && before(url.toString().toStdString()))
            return false;
        if (!IsShownByEngine(url)) {
            // Accepted, the engine would hand it to the desktop unchecked.
            m_owner->OpenOutside(AddressToOpen(url));
            return false;
        }
        if (m_owner->m_linkHandler && type == NavigationTypeLinkClicked) {
            // The handler may free this browser; the call is the last thing done here.
            auto handler = m_owner->m_linkHandler;
            handler(AddressToOpen(url));
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }

    QWebEnginePage* createWindow(WebWindowType type) override
    {
        if (!m_owner->m_linkHandler && !m_owner->m_events.newWindow)
            return QWebEnginePage::createWindow(type);
        // A page that only catches the address the new window would open; the window
        // decides where it opens. A window that is never sent anywhere (window.open('')) never
        // reports, and a page's script may ask for windows without end: only the newest few
        // still waiting are kept, an older one is closed as the page's window would be.
        std::erase_if(m_waiting, [](const QPointer<Catcher>& catcher) {
            return !catcher || catcher->HasReported();
        });
        while (m_waiting.size() >= kMaxWaitingCatchers) {
            // Not freed here: the engine may still be busy with it in this turn.
            m_waiting.front()->deleteLater();
            m_waiting.pop_front();
        }
        auto* catcher = new Catcher(m_owner, url());
        m_waiting.emplace_back(catcher);
        return catcher;
    }

    // Scripts never show message boxes.
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override
    {
        return false;
    }

private:
    class Catcher final : public QWebEnginePage
    {
    public:
        Catcher(CWebBrowser2* owner, const QUrl& requesting)
            : QWebEnginePage(owner), m_owner(owner),
              m_requesting(requesting.toString().toStdString()),
              m_fromLocalPage(IsLocalAddress(requesting))
        {
            // The page that opened the window closes it again: nothing is left to report.
            connect(this, &QWebEnginePage::windowCloseRequested, this, &QObject::deleteLater);
        }

        bool HasReported() const { return m_reported; }

    protected:
        bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
        {
            deleteLater();
            if (m_reported)
                return false;
            m_reported = true;
            const std::string address = AddressToOpen(url);
            if (!IsShownByEngine(url)) {
                // Another program's address opens no window of the program's.
                m_owner->OpenOutside(address);
            } else if (m_owner->m_linkHandler) {
                auto handler = m_owner->m_linkHandler;
                handler(address);
            } else if ((IsLocalAddress(url) || IsDataAddress(url)) && !m_fromLocalPage) {
                // A web page's window for a file would show it, with the file's rights to
                // read others; a page the web page wrote into its address (which the engine
                // never opens in a window for a web page) would show whatever it likes in a
                // window of the program's, under any title. The program's opener refuses
                // either and says why.
                m_owner->OpenOutside(address);
            } else if (m_owner->m_events.newWindow) {
                auto handler = m_owner->m_events.newWindow;
                handler(m_requesting, address);
            }
            return false;
        }

    private:
        CWebBrowser2* m_owner;
        std::string m_requesting;
        bool m_fromLocalPage;
        bool m_reported = false;
    };

    // Enough for the windows a page opens at once (each waits for its first address).
    static constexpr std::size_t kMaxWaitingCatchers = 8;

    CWebBrowser2* m_owner;
    std::deque<QPointer<Catcher>> m_waiting;
};

CWebBrowser2::CWebBrowser2(QWidget* parent, QObject* bridge, const QString& pageScript)
    : QWebEngineView(parent)
{
    setPage(new Page(this));
    InstallSchemeHandlers(page()->profile());
    // Every page of this browser reaches the external object through its own channel; the
    // channel and the script live in the page's main world, where the page's scripts run.
    m_channel = new QWebChannel(this);
    if (bridge) {
        bridge->setParent(this);
        m_channel->registerObject(QString::fromLatin1(ExternalBridge::kChannelObjectName), bridge);
    }
    page()->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    if (!pageScript.isEmpty()) {
        QWebEngineScript script;
        script.setName(QStringLiteral("vexlo-external"));
        script.setSourceCode(pageScript);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        page()->scripts().insert(script);
    }
    connect(this, &QWebEngineView::loadFinished, this, [this](bool) {
        m_hasDocument = true;
        // A finished load has no progress left to show: the indicator empties rather than
        // staying full until the next page.
        if (m_events.progress)
            m_events.progress(0);
    });
    // Pages may open windows; the window of this browser decides where they open.
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    connect(this, &QWebEngineView::loadProgress, this, [this](int percent) {
        if (m_events.progress)
            m_events.progress(std::clamp(percent, 0, 100));
    });
    connect(this, &QWebEngineView::titleChanged, this, [this](const QString& title) {
        if (m_events.titleChanged)
            m_events.titleChanged(title.toStdString());
    });
    connect(page(), &QWebEnginePage::windowCloseRequested, this, [this] {
        if (m_events.windowClosing)
            m_events.windowClosing();
    });
    connect(page(), &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                if (status != QWebEnginePage::NormalTerminationStatus && m_events.pageEnded)
                    m_events.pageEnded();
            });
    // The profile is shared by every browser of the program: each takes its own page's
    // downloads. Not taken, the engine would cancel the download without a word, and the
    // operator's click on a report's link would seem to do nothing.
    connect(page()->profile(), &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                if (!download || download->page() != page())
                    return;
                download->cancel();
                if (!m_events.downloadRefused)
                    return;
                QString name = download->suggestedFileName();
                if (name.isEmpty())
                    name = download->downloadFileName();
                auto handler = m_events.downloadRefused;
                handler(name.toStdString(), AddressToOpen(download->url()));
            });
}

void CWebBrowser2::OpenOutside(const std::string& address)
{
    // Either may free this browser; the call is the last thing done here.
    if (m_linkHandler) {
        auto handler = m_linkHandler;
        handler(address);
    } else if (m_events.openOutside) {
        auto handler = m_events.openOutside;
        handler(address);
    }
}

void CWebBrowser2::SetEvents(Events events)
{
    m_events = std::move(events);
    // A window with a menu of its own gets every right click.
    if (m_events.contextMenu)
        setContextMenuPolicy(Qt::DefaultContextMenu);
}

void CWebBrowser2::contextMenuEvent(QContextMenuEvent* event)
{
    if (m_events.contextMenu && m_events.contextMenu(event->globalPos())) {
        event->accept();
        return;
    }
    // Without the window's own menu the chat view offers copying alone.
    if (m_linkHandler) {
        QMenu::exec(actions(), event->globalPos(), nullptr, this);
        event->accept();
        return;
    }
    QWebEngineView::contextMenuEvent(event);
}

void CWebBrowser2::ExecCommand(int command)
{
    if (command == kCommandCopy)
        triggerPageAction(QWebEnginePage::Copy);
    else if (command == kCommandSelectAll)
        triggerPageAction(QWebEnginePage::SelectAll);
}

CWebBrowser2::~CWebBrowser2() = default;

void CWebBrowser2::Navigate(const std::string& url)
{
    setUrl(QUrl(QString::fromStdString(url)));
}

std::string CWebBrowser2::GetLocationURL() const
{
    return url().toString().toStdString();
}

void CWebBrowser2::Refresh()
{
    reload();
}

bool CWebBrowser2::CanGoBack() const
{
    return history()->canGoBack();
}

bool CWebBrowser2::HasShownPage() const
{
    // Only a page the engine has shown enters the history: a download leaves none.
    return history()->count() > 0;
}

bool CWebBrowser2::CanGoForward() const
{
    return history()->canGoForward();
}

void CWebBrowser2::GoBack()
{
    back();
}

void CWebBrowser2::GoForward()
{
    forward();
}

void CWebBrowser2::Stop()
{
    stop();
}

void CWebBrowser2::SetDocument(const std::string& html)
{
    // "about:blank" as the base keeps the page's relative addresses from pointing into the
    // program's resources.
    setHtml(QString::fromStdString(html), QUrl(QStringLiteral("about:blank")));
}

bool CWebBrowser2::WriteHtml(const std::string& html, bool clear)
{
    if (clear)
        ResetDocument();
    if (!m_hasDocument)
        return false;
    RunScript(
        QStringLiteral("document.write(%1);").arg(ScriptString(QString::fromStdString(html))));
    return true;
}

void CWebBrowser2::ResetDocument()
{
    if (!m_hasDocument) {
        Navigate("about:blank");
        return;
    }
    // Reopening the document empties it and keeps it open, so the writes that follow add
    // up. A reload here would throw the reopened document away again, so none is made.
    RunScript(QStringLiteral("document.close(); document.open('text/html');"));
}

void CWebBrowser2::ScrollToEnd()
{
    if (!m_hasDocument)
        return;
    RunScript(QStringLiteral("if (document.body) window.scrollBy(0, document.body.scrollHeight);"));
}

void CWebBrowser2::RemoveElements(const std::string& selector, int count)
{
    if (!m_hasDocument || count <= 0)
        return;
    RunScript(QStringLiteral("(function(){var e=document.querySelectorAll(%1);"
                             "for(var i=0;i<e.length&&i<%2;++i)e[i].remove();})();")
                  .arg(ScriptString(QString::fromStdString(selector)), QString::number(count)));
}

void CWebBrowser2::FindText(const QString& text, bool backward, bool matchCase,
                            std::function<void(bool found)> done)
{
    QWebEnginePage::FindFlags flags;
    if (backward)
        flags |= QWebEnginePage::FindBackward;
    if (matchCase)
        flags |= QWebEnginePage::FindCaseSensitively;
    page()->findText(text, flags, [done = std::move(done)](const QWebEngineFindTextResult& result) {
        if (done)
            done(result.numberOfMatches() > 0);
    });
}

void CWebBrowser2::Print(QPrinter* printer, std::function<void(bool ok)> done)
{
    if (!printer) {
        if (done)
            done(false);
        return;
    }
    // One answer per call: the connection goes with its first signal.
    auto connection = std::make_shared<QMetaObject::Connection>();
    const auto finish = [connection, done = std::move(done)](bool ok) {
        QObject::disconnect(*connection);
        if (done)
            done(ok);
    };
    if (printer->outputFormat() == QPrinter::PdfFormat && !printer->outputFileName().isEmpty()) {
        *connection = connect(page(), &QWebEnginePage::pdfPrintingFinished, this,
                              [finish](const QString&, bool ok) { finish(ok); });
        page()->printToPdf(printer->outputFileName(), printer->pageLayout());
        return;
    }
    *connection = connect(this, &QWebEngineView::printFinished, this, finish);
    QWebEngineView::print(printer);
}

bool CWebBrowser2::IsDocumentWindow(const QObject* window) const
{
    return window && m_hasDocument && window == page();
}

bool CWebBrowser2::SetPageDiscarded(bool discarded)
{
    using State = QWebEnginePage::LifecycleState;
    QWebEnginePage* shown = page();
    if (!shown)
        return false;
    if (!discarded) {
        if (shown->lifecycleState() != State::Active)
            shown->setLifecycleState(State::Active);
        return shown->lifecycleState() == State::Active;
    }
    // The engine refuses to let a shown page go.
    if (!m_hasDocument || isVisible())
        return false;
    shown->setLifecycleState(State::Discarded);
    return shown->lifecycleState() == State::Discarded;
}

void CWebBrowser2::SetLinkHandler(std::function<void(const std::string& address)> handler)
{
    m_linkHandler = std::move(handler);
    // The page's own menu would offer to reload or leave the written document; in chat-view
    // mode it offers copying alone.
    if (m_linkHandler) {
        setContextMenuPolicy(m_events.contextMenu ? Qt::DefaultContextMenu
                                                  : Qt::ActionsContextMenu);
        addAction(pageAction(QWebEnginePage::Copy));
        addAction(pageAction(QWebEnginePage::SelectAll));
    } else {
        setContextMenuPolicy(Qt::DefaultContextMenu);
        removeAction(pageAction(QWebEnginePage::Copy));
        removeAction(pageAction(QWebEnginePage::SelectAll));
    }
}

void CWebBrowser2::RunScript(const QString& script)
{
    page()->runJavaScript(script, QWebEngineScript::MainWorld);
}

} // namespace vexlo

// The module's entry points (web_browser.h); exceptions never leave them.
extern "C" __attribute__((visibility("default"))) int vexlo_web_browser_module_version()
{
    return vexlo::kWebBrowserModuleVersion;
}

extern "C" __attribute__((visibility("default"))) vexlo::WebBrowser*
vexlo_create_web_browser(QWidget* parent, QObject* bridge, const QString& pageScript)
{
    try {
        vexlo::RegisterProgramSchemes();
        return new vexlo::CWebBrowser2(parent, bridge, pageScript);
    } catch (...) {
        return nullptr;
    }
}
